#!/usr/bin/env python3
"""Session tests of digitising and annotation: the launcher runs command scripts whose positions are "#P x y"
lines (and "#L", "#R", "#C" for the other ways, "#P code 12 9" for a function); the work file dumped afterwards
is compared with values computed here from textbook geometry, never from the program's own code, and the plan
the commands made is rendered and compared with a kept reference picture."""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "editing"))
import edit_tests  # noqa: E402  one session runner for the session tests
from edit_tests import Failure, check  # noqa: E402

EPS = 1e-6
HERE = os.path.dirname(os.path.abspath(__file__))


def run(script):
    return edit_tests.run(script)


def dumps(out):
    """Every dump: a dict of element names ("Plan.0.1") to their fields."""
    found, cur = [], None
    for l in out.splitlines():
        if l == "dump:":
            cur = {}
            continue
        if l == "end dump":
            found.append(cur)
            cur = None
            continue
        if cur is None:
            continue
        m = re.match(r"string (\S+) dky (\d+) dka (\d+) dim (-?\d+) colour (\S+) (\S+) (\S+) (\S+) (\S+):(.*)", l)
        if m:
            v = m.group(10).split()
            pts = [tuple(float(v[i + j]) if j < 3 else int(v[i + j]) for j in range(7)) for i in range(0, len(v), 7)]
            cur[m.group(1)] = {"kind": "string", "dky": int(m.group(2)), "dka": int(m.group(3)),
                               "dim": int(m.group(4)), "colour": tuple(int(m.group(i)) for i in range(5, 10)),
                               "points": pts}
            continue
        m = re.match(r"text (\S+) dky (\d+) dka (\d+) font (\d+) size (\d+) mode (\d+) flags (\d+) at (\S+) (\S+) (\S+) "
                     r"angle (\S+) length (\S+) base (\d) previous (\d) colour (\S+) (\S+) (\S+) (\S+) (\S+) "
                     r"content \[(.*)\]$", l)
        if m:
            g = m.groups()
            cur[g[0]] = {"kind": "text", "dky": int(g[1]), "dka": int(g[2]), "font": int(g[3]), "size": int(g[4]),
                         "mode": int(g[5]), "attribute": int(g[6]), "x": float(g[7]), "y": float(g[8]),
                         "z": float(g[9]), "angle": float(g[10]), "length": float(g[11]), "base": int(g[12]),
                         "previous": int(g[13]), "colour": tuple(int(x) for x in g[14:19]), "content": g[19]}
            continue
        m = re.match(r"symbol (\S+) number (-?\d+) at (\S+) (\S+) (\S+) angle (\S+)", l)
        if m:
            cur[m.group(1)] = {"kind": "symbol", "number": int(m.group(2)), "x": float(m.group(3)),
                               "y": float(m.group(4)), "z": float(m.group(5)), "angle": float(m.group(6))}
            continue
        m = re.match(r"textbuffer \[(.*)\]$", l)
        if m:
            cur["textbuffer"] = m.group(1)
            continue
        m = re.match(r"open element (\d+) point (\d)", l)
        if m:
            cur["open"] = (int(m.group(1)), int(m.group(2)))
    return found


def last_dump(out):
    d = dumps(out)
    check(d, "no dump", out)
    return d[-1]


def results(out):
    return [int(x) if re.match(r"-?\d+$", x) else x for x in re.findall(r"(?:^|: )result(?: text)?: \[?([^\]\n]*)\]?", out, re.M)]


def P(x, y, kind=None):
    return "#P %.12g %.12g\n" % (x, y) if kind is None else "#%s %.12g %.12g\n" % (kind, x, y)


def F(code):
    """A function input: its code with row 12."""
    return "#P %d 12 9\n" % code


def near(a, b, eps=EPS):
    return all(abs(p - q) <= eps for p, q in zip(a, b))


def string_points(d, name, out=""):
    check(name in d and d[name]["kind"] == "string", "no string %s in %s" % (name, sorted(d)), out)
    return d[name]["points"]


def same_points(got, want, what, out="", eps=EPS):
    """want: (x, y, code) or (x, y, code, psy, pcl)."""
    check(len(got) == len(want), "%s: %d points, want %d:\n%s\nagainst\n%s" % (what, len(got), len(want), got, want), out)
    for g, w in zip(got, want):
        check(near(g[:2], w[:2], eps), "%s: %s, want %s (all %s)" % (what, g, w, got), out)
        check(g[3] == w[2], "%s: link code of %s, want %d (all %s)" % (what, g, w[2], got), out)
        if len(w) > 3:
            check((g[4], g[5]) == (w[3], w[4]), "%s: symbol and class of %s, want %s" % (what, g, w[3:]), out)


PLAN = "AnPlan Plan 1000 0 0 100 100\n"


def digitise(switches, lines, before=PLAN):
    return before + "EdRun AddString %s\n%s\nAnDump\nAnLog\n" % (switches, "".join(lines))


# ---- Class element definitions ----

CLASSES = ('ClassInitStructures Test KEYS "Test"\n'
           'ClassCreate "Zaun" "5" "" SILENT\n'
           'AddAttribut ELN.P5 Zaun ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut ELN.P12 Mauer ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut ELV.P12 3 ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut eln.P7 Weg ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut ELN.P_FKT9 Hecke ID/db_ClassObjectByName(Zaun)\n')


def class_definitions():
    # A string kind without its area key keeps the DKA of the variables; with "ELV.P" it gives it; the name
    # compares case-blind; a qualified name carries its number after the qualifier.
    for name, dky, dka in (("Zaun", 5, 4), ("MAUER", 12, 3), ("hecke", 9, 4)):
        out = run(PLAN + CLASSES + "AnObject 5\nAnVar DKA 4\n" +
                  "EdRun AddString NAME/%s\n%s%s\nAnDump\n" % (name, P(0, 0), P(10, 0, "L")))
        check(results(out) == [0], "AddString NAME/%s result" % name, out)
        s = last_dump(out)["Plan.1.0"]
        check((s["dky"], s["dka"]) == (dky, dka), "NAME/%s: keys %s" % (name, (s["dky"], s["dka"])), out)
    # A definition under a prefix in lower case is none; an object without a class has none at all.
    out = run(PLAN + CLASSES + "AnObject 5\nEdRun AddString NAME/Weg\n" + P(0, 0) + "\nAnDump\n")
    check(results(out) == [2] and "Linienart Weg ist in der Klasse nicht definiert" in out, "lower-case prefix", out)
    check("Plan.1.0" not in last_dump(out), "nothing created", out)
    out = run(PLAN + CLASSES + "AnObject 77\nEdRun AddString NAME/Zaun\n" + P(0, 0) + "\nAnDump\n")
    check(results(out) == [2] and "Klasse fehlt" in out, "object without class", out)


# ---- String digitising ----

def add_string_points():
    # Straight, jump and C points by their ways; the variables give the keys, the switches win over them.
    out = run(digitise("DKA/2 PSY/4 PCL/6", [P(0, 0), P(10, 0, "L"), P(20, 0), P(20, 10, "C"), P(20, 10, "L")],
                       PLAN + "AnVar DKY 3\nAnVar DKA 8\n"))
    check(results(out) == [0], "result", out)
    check("Der Punkt ist gleich dem Endpunkt" in out, "the end point again is refused", out)
    s = last_dump(out)["Plan.0.0"]
    check((s["dky"], s["dka"]) == (3, 2), "keys %s" % ((s["dky"], s["dka"]),), out)
    same_points(s["points"], [(0, 0, 3, 4, 6), (10, 0, 1, 4, 6), (20, 0, 3, 4, 6), (20, 10, 4, 4, 6)], "points", out)
    check("Punkt 5 zeigen" in out and "Ersten Punkt zeigen" in out, "prompts", out)
    # Without variables DKY is 10; a start point on the command line ("#P x y" or two numbers) is the first point.
    for start in ("#P 5 5", "5 5"):
        out = run(digitise(start, [P(15, 5, "L")]))
        s = last_dump(out)["Plan.0.0"]
        check(s["dky"] == 10, "default DKY", out)
        same_points(s["points"], [(5, 5, 3), (15, 5, 1)], "start point " + start, out)
    # One point is no string: discarded (message 4, result 1); with FORCE it stays, and FORCE takes the end
    # point again.
    out = run(digitise("", [P(1, 1)]))
    check(results(out) == [1] and "weniger als zwei Punkten" in out, "one point discarded", out)
    check("Plan.0.0" not in last_dump(out), "string deleted", out)
    out = run(digitise("FORCE", [P(1, 1), P(1, 1, "L")]))
    check(results(out) == [0], "FORCE result", out)
    same_points(string_points(last_dump(out), "Plan.0.0"), [(1, 1, 3), (1, 1, 1)], "FORCE", out)
    # Back onto the first point ends the input: the lines after it are commands again.
    out = run(digitise("", [P(0, 0), P(10, 0, "L"), P(10, 10, "L"), P(0, 0, "L"), "AnShowVar ModeRPT\n"]))
    same_points(string_points(last_dump(out), "Plan.0.0"), [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 0, 1)], "closed", out)
    check("var ModeRPT = 0" in out, "the closing ended the input", out)
    # CONTINUEATCLOSE goes on after the string closed.
    out = run(digitise("CONTINUEATCLOSE", [P(0, 0), P(10, 0, "L"), P(0, 0, "L"), P(0, 10, "L")]))
    same_points(string_points(last_dump(out), "Plan.0.0"), [(0, 0, 3), (10, 0, 1), (0, 0, 1), (0, 10, 1)],
                "continued at close", out)
    # The first input of another way is taken as a jump point, with message 115.
    out = run(digitise("", [P(3, 3, "L"), P(6, 3, "L")]))
    check("immer ein Sprungpunkt" in out, "message 115", out)
    same_points(string_points(last_dump(out), "Plan.0.0"), [(3, 3, 3), (6, 3, 1)], "first point a jump", out)


def arc_centre(a, b, c):
    """Centre of the circle through three points (textbook determinant form)."""
    d = 2 * (a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1]))
    ux = ((a[0] ** 2 + a[1] ** 2) * (b[1] - c[1]) + (b[0] ** 2 + b[1] ** 2) * (c[1] - a[1]) + (c[0] ** 2 + c[1] ** 2) * (a[1] - b[1])) / d
    uy = ((a[0] ** 2 + a[1] ** 2) * (c[0] - b[0]) + (b[0] ** 2 + b[1] ** 2) * (a[0] - c[0]) + (c[0] ** 2 + c[1] ** 2) * (b[0] - a[0])) / d
    return ux, uy


def add_string_arcs():
    # Right after the first point (link code 3) an arc input starts a three-point arc: middle, then end.
    out = run(digitise("", [P(0, 0), P(5, 5, "R"), P(10, 0, "R")]))
    check("Bogenendpunkt zeigen" in out, "prompt for the arc's end", out)
    same_points(string_points(last_dump(out), "Plan.0.0"), [(0, 0, 3), (5, 5, 2), (10, 0, 2)], "three-point arc", out)
    # A tangent arc after a straight piece, a semicircle on a horizontal chord: the middle straight above the
    # centre.
    out = run(digitise("", [P(10, -10), P(10, 0, "L"), P(0, 0, "R")]))
    same_points(string_points(last_dump(out), "Plan.0.0"), [(10, -10, 3), (10, 0, 1), (5, 5, 2), (0, 0, 2)],
                "semicircle", out)
    # A general tangent arc: the circle through E, G, Q touches the piece's direction at E, and G halves the arc.
    E, Q = (10.0, 0.0), (20.0, 6.0)
    out = run(digitise("", [P(0, 0), P(*E, "L"), P(*Q, "R")]))
    pts = string_points(last_dump(out), "Plan.0.0")
    check(len(pts) == 4 and pts[2][3] == 2 and pts[3][3] == 2, "tangent arc points %s" % pts, out)
    G = pts[2][:2]
    c = arc_centre(E, G, Q)
    check(abs((c[0] - E[0]) * 1.0 + (c[1] - E[1]) * 0.0) < 1e-6, "the radius at E is normal to the direction", out)
    check(abs(math.dist(c, G) - math.dist(c, Q)) < 1e-6 and abs(math.dist(G, E) - math.dist(G, Q)) < 1e-6,
          "G halves the arc", out)
    check(G[0] > E[0], "the arc leaves E forwards", out)
    # A tangent arc after an arc: the clockwise half circle (0,0)-(5,5)-(10,0) goes on into (20,0) as an S.
    out = run(digitise("", [P(0, 0), P(5, 5, "R"), P(10, 0, "R"), P(20, 0, "R")]))
    same_points(string_points(last_dump(out), "Plan.0.0"),
                [(0, 0, 3), (5, 5, 2), (10, 0, 2), (15, -5, 2), (20, 0, 2)], "arc after arc", out)
    # Function 10 asks an arc through three points at the end point, also after a straight piece; the end
    # point entered again does the same.
    for first in (F(10), P(10, 0, "R")):
        out = run(digitise("", [P(0, 0), P(10, 0, "L"), first, P(15, 5), P(20, 0, "L")]))
        check("als Bogenpunkt (R) genommen" in out, "message 118", out)
        same_points(string_points(last_dump(out), "Plan.0.0"), [(0, 0, 3), (10, 0, 1), (15, 5, 2), (20, 0, 2)],
                    "three-point arc at E", out)
    # An arc that cannot be formed (the target straight ahead) is dropped; the input goes on.
    out = run(digitise("", [P(0, 0), P(10, 0, "L"), P(20, 0, "R"), P(10, 5, "L")]))
    check("Bogen nicht konstruierbar" in out, "message 124", out)
    same_points(string_points(last_dump(out), "Plan.0.0"), [(0, 0, 3), (10, 0, 1), (10, 5, 1)], "arc dropped", out)
    # A tangent arc that closes the string ends the input even with CONTINUEATCLOSE; a three-point arc does not.
    out = run(digitise("CONTINUEATCLOSE", [P(0, 0), P(10, 0, "L"), P(10, 10, "L"), P(0, 0, "R"), "AnShowVar ModeRPT\n"]))
    pts = string_points(last_dump(out), "Plan.0.0", out)
    check("var ModeRPT" in out and len(pts) == 5 and near(pts[3][:2], (-50 ** 0.5, 10 + 50 ** 0.5)),
          "a tangent arc that closes ends the input: %s" % pts, out)
    out = run(digitise("", [P(0, 0), P(5, 5, "R"), P(0, 0, "R"), P(0, -5, "L")]))
    same_points(string_points(last_dump(out), "Plan.0.0"), [(0, 0, 3), (5, 5, 2), (0, 0, 2), (0, -5, 1)],
                "three-point arc back to the start goes on", out)
    # With the link table of the polygon selection every point after the first is straight, symbol and class 0.
    out = run(digitise("PSY/3 PCL/2 LINK/3,1,0,0,2,1,0,0,4,1,0,0", [P(0, 0), P(5, 5, "R"), P(10, 0, "C"), P(10, 5)]))
    same_points(string_points(last_dump(out), "Plan.0.0"),
                [(0, 0, 3, 0, 0), (5, 5, 1, 0, 0), (10, 0, 1, 0, 0), (10, 5, 1, 0, 0)], "link table", out)
    # -1 in a row keeps a value.
    out = run(digitise("PSY/3 PCL/2 LINKS/1,4,-1,7", [P(0, 0), P(5, 5, "L")]))
    same_points(string_points(last_dump(out), "Plan.0.0"), [(0, 0, 3, 3, 2), (5, 5, 4, 3, 7)], "link row with -1", out)


def add_string_functions():
    # Function 4 right after an arc takes both arc points back; the positions are shown.
    out = run(digitise("", [P(0, 0), P(10, 0, "L"), F(10), P(15, 5), P(20, 0, "R"), F(4), P(10, 10, "L")]))
    same_points(string_points(last_dump(out), "Plan.0.0"), [(0, 0, 3), (10, 0, 1), (10, 10, 1)], "take back arc", out)
    # Taking back past the first point says so and leaves nothing half-written; function 5 deletes all.
    out = run(digitise("FORCE", [P(0, 0), P(10, 0, "L"), F(4), F(4), F(4), P(5, 5), P(6, 6, "L")]))
    check("Kein Punkt mehr zum Zur" in out, "take back past the first point", out)
    same_points(string_points(last_dump(out), "Plan.0.0"), [(5, 5, 3), (6, 6, 1)], "after emptying", out)
    out = run(digitise("", [P(0, 0), P(10, 0, "L"), P(10, 10, "L"), F(5), P(3, 3, "L"), P(1, 1), P(2, 1, "L")]))
    check("immer ein Sprungpunkt" in out, "an empty string wants a jump point", out)
    same_points(string_points(last_dump(out), "Plan.0.0"), [(1, 1, 3), (2, 1, 1)], "delete all", out)
    # Function 11 closes with a straight piece and ends; an unknown code is refused and the input goes on.
    out = run(digitise("", [P(0, 0), P(10, 0, "L"), F(7), P(10, 10, "L"), F(11), "AnShowVar ModeRPT\n"]))
    check("Unbekannte Funktion" in out and "var ModeRPT" in out, "unknown function, close ends", out)
    same_points(string_points(last_dump(out), "Plan.0.0"), [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 0, 1)], "close", out)
    # Function 14 follows the line network from the last point to a picked knot, with PSY and PCL.
    net = PLAN + "EdRun AddString\n%s%s%s\nAnObject\n" % (P(20, 0), P(20, 10, "L"), P(30, 10, "L"))
    out = run(net + "EdRun AddString PSY/2 PCL/1\n%s%s%s%s%s\nAnDump\n" % (
        P(0, 0), P(20, 0, "L"), F(14), P(30, 10), P(30, 20, "L")))
    same_points(string_points(last_dump(out), "Plan.1.0"),
                [(0, 0, 3), (20, 0, 1), (20, 10, 1, 2, 1), (30, 10, 1, 2, 1), (30, 20, 1)], "network followed", out)
    # A knot the network does not reach: message 126, the input goes on.
    out = run(net + "EdRun AddString\n%s%s%s%s\nAnDump\n" % (P(50, 50), P(60, 50, "L"), F(14), P(30, 10)))
    check("Kein Weg entlang der Linien" in out, "no path", out)
    # The status bar texts of the input-event handler come while the input runs, and only then.
    out = run(digitise("", [P(0, 0), "#EVENT 3 2 17\n", P(1, 0, "L"), "#EVENT 3 3 0\n"]) + "AnEvent 3 2 16\n")
    check('command WindowSetMenuEntry -2 MENU_ART_STATUSBAR "9" "Bogen: Endpunkt zeigen" 0 ""' in out, "status text", out)
    check('MENU_ART_STATUSBAR "9" " " 0 ""' in out, "status cleared", out)
    check("event callbacks: 0" in out, "handler removed at the end", out)


def add_string_continue():
    base = PLAN + "EdRun AddString\n%s%s\n" % (P(0, 0), P(10, 0, "L"))
    # The open point on the first point: new points go in front, the string keeps its direction.
    out = run(base + "AnOpen 0 0 0\nEdRun AddString old\n%s%s\nAnDump\n" % (P(0, 10, "L"), P(-10, 10, "L")))
    same_points(string_points(last_dump(out), "Plan.0.0"), [(-10, 10, 3), (0, 10, 1), (0, 0, 1), (10, 0, 1)],
                "continued at the start", out)
    # An arc at the start is a three-point arc: the former first point gets code 2.
    out = run(base + "AnOpen 0 0 0\nEdRun AddString old\n%s%s\nAnDump\n" % (P(-5, 5, "R"), P(-10, 0, "R")))
    same_points(string_points(last_dump(out), "Plan.0.0"), [(-10, 0, 3), (-5, 5, 2), (0, 0, 2), (10, 0, 1)],
                "arc at the start", out)
    # Take back at the start removes the first point; the new first point becomes a jump point.
    out = run(base + "AnOpen 0 0 0\nEdRun AddString old FORCE\n%s%s\nAnDump\n" % (P(-10, 0, "L"), F(4)))
    same_points(string_points(last_dump(out), "Plan.0.0"), [(0, 0, 3), (10, 0, 1)], "take back at the start", out)
    # The open point on the last point appends; no open point: the first position decides the nearer end.
    out = run(base + "AnOpen 0 0 -1\nEdRun AddString old\n%s\nAnDump\n" % P(20, 0, "L"))
    same_points(string_points(last_dump(out), "Plan.0.0"), [(0, 0, 3), (10, 0, 1), (20, 0, 1)], "appended", out)
    out = run(base + "AnOpen 0 0\nEdRun AddString old\n%s\nAnDump\n" % P(-3, 0, "L"))
    same_points(string_points(last_dump(out), "Plan.0.0"), [(-3, 0, 3), (0, 0, 1), (10, 0, 1)], "nearer end", out)
    # The continued string is one undo step with its new points.
    out = run(base + "AnOpen 0 0 -1\nEdRun AddString old\n%s\nAnDump\nEdUndo\nAnDump\n" % P(20, 0, "L"))
    same_points(string_points(dumps(out)[-1], "Plan.0.0"), [(0, 0, 3), (10, 0, 1)], "undone", out)
    # "old" needs an open string.
    out = run(base + "AnClose\nEdRun AddString old\n")
    check(results(out)[-1] == 2 and "Kein offenes Element" in out, "old without element", out)
    out = run(base + "EdRun AddText Hallo TXI/100 /1POINT\n%s%s\nEdRun AddString old\n" % (P(1, 1), P(2, 1)))
    check(results(out)[-1] == 2 and "keine Linie" in out, "old on a text", out)


def add_string_raster():
    """"old" on an open raster: four corner inputs, stored in the order given as jump points, or none at all."""
    base = PLAN + "AddRasterFile karte.tif FORMAT/TIF FLAGS/9\n"
    corners = [(1, 2), (41, 2), (41, 32), (1, 32)]
    out = run(base + "EdRun AddString old SILENT\n%s\nAnDump\n" % "".join(P(x, y) for x, y in corners))
    check(results(out) == [0], "raster digitising result", out)
    m = re.search(r"^raster Plan\.0\.0:(.*)$", out, re.M)
    check(m is not None, "raster dumped", out)
    v = m.group(1).split()
    pts = [(float(v[i]), float(v[i + 1]), int(v[i + 3])) for i in range(0, len(v), 6)]
    check(pts[-4:] == [(x, y, 3) for x, y in corners], "four corners as jump points: %s" % pts, out)
    before = len(pts) - 4
    # A break-off before the fourth corner stores nothing.
    out = run(base + "EdRun AddString old SILENT\n%s#CON\nAnDump\n" % "".join(P(x, y) for x, y in corners[:3]))
    m = re.search(r"^raster Plan\.0\.0:(.*)$", out, re.M)
    check(m is not None and len(m.group(1).split()) == 6 * before, "nothing stored on break-off", out)


def add_string_switches():
    # The colour list of the polygon selection: colour 65280, attribute 50, line type 1.
    out = run(digitise("COLOR/0,255,0,50,1 DKA/7 lateDKA", [P(0, 0), P(10, 0, "L")]))
    s = last_dump(out)["Plan.0.0"]
    check(s["colour"] == (-1, 6, 65280, 50, 1), "colour %s" % (s["colour"],), out)
    check(s["dka"] == 7, "lateDKA sets the area key at the end", out)
    # DIM/3: three-dimensional from the start; without it the first height other than 0 switches it on.
    out = run(digitise("DIM/3", [P(0, 0), P(10, 0, "L")]))
    s = last_dump(out)["Plan.0.0"]
    check(s["dim"] == 1 and all(p[6] == 1 for p in s["points"]), "DIM/3: %s" % s, out)
    out = run(digitise("", [P(0, 0), P(10, 0, "L")]))
    check(all(p[6] == 0 for p in last_dump(out)["Plan.0.0"]["points"]), "2-D", out)
    out = run(digitise("Z/5", [P(0, 0), P(10, 0, "L")]))
    pts = last_dump(out)["Plan.0.0"]["points"]
    check(all(p[6] == 1 and p[2] == 5.0 for p in pts), "height 5 makes the points 3-D: %s" % pts, out)
    # CLOSEAREA closes with a straight piece to the first point, its height included; CloseAreaDka only with a DKA.
    out = run(digitise("CLOSEAREA Z/2", [P(0, 0), P(10, 0, "L"), P(10, 10, "L")]))
    pts = last_dump(out)["Plan.0.0"]["points"]
    same_points(pts, [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 0, 1)], "CLOSEAREA", out)
    check(pts[-1][2] == 2.0, "the closing point keeps the height", out)
    for dka, n in ((0, 3), (4, 4)):
        out = run(digitise("CloseAreaDka DKA/%d" % dka, [P(0, 0), P(10, 0, "L"), P(10, 10, "L")]))
        check(len(last_dump(out)["Plan.0.0"]["points"]) == n, "CloseAreaDka with DKA %d" % dka, out)
    # SILENT: no prompts.
    out = run(digitise("SILENT", [P(0, 0), P(10, 0, "L")]))
    check("zeigen" not in out, "silent", out)


def add_string_refusals():
    out = run(PLAN + "AnNoPlan\nEdRun AddString\n" + P(0, 0) + P(1, 1, "L") + "\nAnDump\n")
    check(results(out)[0] == 2 and "Kein (offenes) Objekt" in out, "no open object", out)
    check(all(v.get("kind") != "string" for v in last_dump(out).values() if isinstance(v, dict)), "nothing made", out)
    out = run(PLAN + "EdRun AddString HELP\n")
    check(results(out) == [1] and "digitalisiert eine Linie" in out, "help", out)
    out = run(PLAN + "EdRun AddString ID/PTR_1234\n")
    check(results(out) == [2], "a dead handle as target", out)


# ---- Text placement ----

def texts(d):
    return {k: v for k, v in d.items() if isinstance(v, dict) and v.get("kind") == "text"}


def text_of(d, name, out=""):
    check(name in d and d[name]["kind"] == "text", "no text %s in %s" % (name, sorted(d)), out)
    return d[name]


def add_text(switches, lines, before=PLAN):
    return before + "EdRun AddText %s\n%s\nAnDump\n" % (switches, "".join(lines))


def add_text_modes():
    # A pick's way gives the justification: #P left, #R right, #C centre; /1POINT takes the direction from the
    # position to the second point.
    for way, mode in ((None, 1), ("R", 2), ("C", 3)):
        out = run(add_text("Hallo TXI/250 DKY/4 /1POINT", [P(10, 10, way), P(10, 20)]))
        check(results(out) == [0], "result", out)
        t = text_of(last_dump(out), "Plan.0.0", out)
        check((t["content"], t["size"], t["dky"], t["mode"]) == ("Hallo", 250, 4, mode), "text %s" % t, out)
        check(near((t["x"], t["y"], t["angle"]), (10, 10, math.pi / 2), 1e-6), "position and angle %s" % t, out)
        check(last_dump(out)["open"] == (14, 1), "the text open with its point", out)
    # A third point: its bearing from the second; by #R turned a quarter more.
    out = run(add_text("Hallo TXI/250", [P(0, 0), P(10, 0), P(10, 10)]))
    check(near((text_of(last_dump(out), "Plan.0.0")["angle"],), (math.pi / 2,)), "third point", out)
    out = run(add_text("Hallo TXI/250", [P(0, 0), P(10, 0), P(10, 10, "R")]))
    check(near((text_of(last_dump(out), "Plan.0.0")["angle"],), (math.pi,)), "third point of way 2", out)
    # /HORIZONT: the reference direction; ALPHA/ in degrees; POS/c with REFX and REFY needs no pick.
    out = run(add_text("Hallo TXI/250 /HORIZONT", [P(1, 1)], PLAN + "EdVar HOR2 0.5\n"))
    check(near((text_of(last_dump(out), "Plan.0.0")["angle"],), (0.5,)), "reference direction", out)
    out = run(add_text("Hallo TXI/250 POS/c REFX/5 REFY/6 ALPHA/90", []))
    t = text_of(last_dump(out), "Plan.0.0", out)
    check(t["mode"] == 3 and near((t["x"], t["y"], t["angle"]), (5, 6, math.pi / 2)), "REFX REFY ALPHA POS %s" % t, out)
    out = run(add_text("Hallo TXI/250 POS/x REFX/5 REFY/6 ALPHA/90", []))
    check(text_of(last_dump(out), "Plan.0.0")["mode"] == 1, "another letter keeps the justification", out)
    # ABS/ moves the text across its direction.
    out = run(add_text("Hallo TXI/250 ABS/2 /1POINT", [P(10, 10), P(20, 10)]))
    t = text_of(last_dump(out), "Plan.0.0", out)
    check(near((t["x"], t["y"]), (10, 12)), "ABS %s" % t, out)
    # The size asked: two points 2.5 apart at text scale 1000 give TXI 250; a typed size is taken as it is.
    out = run(add_text("Hallo /1POINT", [P(0, 0), P(2.5, 0), P(10, 10), P(20, 10)]))
    check("Texthöhe TXI = 250" in out and text_of(last_dump(out), "Plan.0.0")["size"] == 250, "size from points", out)
    out = run(add_text("Hallo /1POINT DKY/ask", ["-1\n", "5\n", "300\n", P(10, 10), P(20, 10)]))
    t = text_of(last_dump(out), "Plan.0.0", out)
    check((t["dky"], t["size"]) == (5, 300), "asked values %s" % t, out)
    # MULTI: further texts continue the first.
    out = run(add_text("Hallo TXI/250 MULTI /1POINT", [P(0, 0), P(10, 0), P(0, 5), P(10, 5), P(0, 10), P(10, 10)]))
    d = last_dump(out)
    check(len(texts(d)) == 3 and d["Plan.0.2"]["previous"] == 1 and d["Plan.0.0"]["previous"] == 0, "MULTI", out)
    # The colour list; ATX turns the words into attribute names.
    out = run(add_text("name,flur TXI/250 ATX COLOR/255,0,0,20,0 /1POINT", [P(0, 0), P(10, 0)]))
    t = text_of(last_dump(out), "Plan.0.0", out)
    check(t["content"] == "%NAME%%FLUR%" and t["attribute"] == 1, "attribute form %s" % t, out)
    check(t["colour"] == (-1, 6, 0xFF0000, 20, 0), "text colour %s" % (t["colour"],), out)
    out = run(add_text("%NAME% TXI/250 ATX /1POINT", [P(0, 0), P(10, 0)]))
    check(text_of(last_dump(out), "Plan.0.0")["content"] == "%NAME%", "percent sign stays", out)
    # A typed content when none was given.
    out = run(add_text("TXI/250 /1POINT", ["Grenzweg\n", P(0, 0), P(10, 0)]))
    check(text_of(last_dump(out), "Plan.0.0")["content"] == "Grenzweg", "typed content", out)


def add_text_references():
    # REFPoint on a symbol: its position and angle, OFFSETX 100 at text scale 1000 one unit along it.
    sym = PLAN + "EdRun SymbolParallel 3 ANGLE/90\n%s" % P(20, 20)
    out = run(sym + "EdRun AddText Hallo TXI/250 REFPoint OFFSETX/100 OFFSETALPHA/90\nAnDump\n")
    t = text_of(last_dump(out), "Plan.0.1", out)
    check(near((t["x"], t["y"], t["angle"]), (19, 20, math.pi)), "REFPoint on a symbol %s" % t, out)
    # On a string: the open point and the direction of the next piece.
    base = PLAN + "EdRun AddString\n%s%s%s\n" % (P(0, 0), P(10, 0, "L"), P(10, 10, "L"))
    out = run(base + "AnOpen 0 0 1\nEdRun AddText Hallo TXI/250 REFLine OFFSETY/100\nAnDump\n")
    t = text_of(last_dump(out), "Plan.0.1", out)
    check(near((t["x"], t["y"], t["angle"]), (9, 0, math.pi / 2)), "REFLine on a string %s" % t, out)
    # A base line: the foot on the piece plus ABS towards the pick; a vertical piece is a base line too.
    for pick, want in (((5, 3), (5, 1, 0)), ((12, 5), (11, 5, math.pi / 2))):
        out = run(base + "AnOpen 0 0\nEdRun AddText Hallo TXI/250 baseline ABS/1\n%s\nAnDump\n" % P(*pick))
        t = text_of(last_dump(out), "Plan.0.1", out)
        check(near((t["x"], t["y"], t["angle"]), want), "base line at %s: %s" % (pick, t), out)
    out = run(PLAN + "EdRun AddText Hallo TXI/250 baseline\n")
    check(results(out) == [1] and "baseline muss eine Linie" in out, "base line without a string", out)
    # The base-line link where the plan asks for it (plan flag 0x20).
    out = run("AnPlan Plan 1000 0 0 100 100 32\nEdRun AddString\n%s%s\n" % (P(0, 0), P(10, 0, "L")) +
              "AnOpen 0 0\nEdRun AddText Hallo TXI/250 baseline\n%s\nAnDump\n" % P(5, 1))
    check(text_of(last_dump(out), "Plan.0.1", out)["base"] == 1, "base-line link", out)
    # Along a string: picked at the top of a half circle the tangent, turned for reading, is 2π.
    arc = PLAN + "EdRun AddString\n%s%s%s\n" % (P(0, 0), P(5, 5, "R"), P(10, 0, "R"))
    out = run(arc + "AnOpen 0 0\nEdRun AddText Hallo TXI/250 REFStringA RUBBERBAND\n%s\nAnDump\n" % P(5, 6))
    t = text_of(last_dump(out), "Plan.0.1", out)
    check(near((t["x"], t["y"]), (5, 5)) and abs(t["angle"] - 2 * math.pi) < 1e-5, "along the arc %s" % t, out)
    check(len(texts(last_dump(out))) == 1, "the preview is gone", out)
    # Along a straight piece running right to left: turned by π to read.
    back = PLAN + "EdRun AddString\n%s%s\n" % (P(10, 0), P(0, 0, "L"))
    out = run(back + "AnOpen 0 0\nEdRun AddText Hallo TXI/250 REFStringA\n%s\nAnDump\n" % P(4, 1, "C"))
    t = text_of(last_dump(out), "Plan.0.1", out)
    check(near((t["x"], t["y"]), (4, 0)) and abs(math.remainder(t["angle"], 2 * math.pi)) < 1e-5 and t["mode"] == 3,
          "along a straight piece %s" % t, out)
    # /IDENTIFY with /FITIN: the string's length is the fixed length; the string is deleted when confirmed.
    for answer, left in (("n", True), ("j", False)):
        out = run(base + "AnOpen 0 0\nEdRun AddText Hallo TXI/250 /IDENTIFY /FITIN ALPHA/0\n%s%s\nAnDump\n" % (
            P(0, 5), answer))
        d = last_dump(out)
        t = [v for v in texts(d).values()][0]
        check(t["length"] == 20.0, "fitted length %s" % t, out)
        check(any(v.get("kind") == "string" for v in d.values() if isinstance(v, dict)) == left,
              "string kept or deleted on %s" % answer, out)
    # /FITIN between two points needs the character tables.
    out = run(add_text("Hallo TXI/100 /FITIN", [P(0, 0), P(20, 0)]))
    check(results(out) == [1] and "Keine Zeichensatztabelle" in out, "FITIN without tables", out)
    out = run(add_text("Hallo TXI/100 /FITIN", [P(0, 0), P(0, 0), P(20, 0)], PLAN + "LoadTable CH normal 0 ANSWER/j SILENT\n"))
    t = text_of(last_dump(out), "Plan.0.0", out)
    check("zu nahe" in out and t["length"] == 20.0 and near((t["angle"],), (0,)), "FITIN %s" % t, out)


def add_text_classes_and_tables():
    classes = ('ClassInitStructures Test KEYS "Test"\nClassCreate "Flur" "5" "" SILENT\n'
               'AddAttribut ELN.T5 Nummer ID/db_ClassObjectByName(Flur)\n'
               'AnClassInfo Flur ELV.T5\n2 | 500 | 1 | x |A|"Flur Nr"\n'
               'AddAttribut ELN.T6 nummer ID/db_ClassObjectByName(Flur)\n'
               'AddAttribut ELN.T8 Titel ID/db_ClassObjectByName(Flur)\n'
               'AnClassInfo Flur ELV.T8\n1|300|0|x| |\n'
               'AddAttribut ELN.S_FKT7 Baum ID/db_ClassObjectByName(Flur)\n')
    out = run(PLAN + classes + "AnObject 5\n" +
              "EdRun AddText NAME/NUMMER /1POINT\n%s%s\nAnDump\n" % (P(0, 0), P(10, 0)))
    t = text_of(last_dump(out), "Plan.1.0", out)
    check((t["dky"], t["dka"], t["size"], t["font"], t["attribute"], t["content"]) == (5, 2, 500, 1, 1, "%FLUR%%NR%"),
          "class text kind: the first of two names equal but for case, with its quoted content %s" % t, out)
    out = run(PLAN + classes + "AnObject 5\nEdRun AddText Haus NAME/Titel /1POINT\n%s%s\nAnDump\n" % (P(0, 0), P(10, 0)))
    t = text_of(last_dump(out), "Plan.1.0", out)
    # A blank mark and no content: not expanding; the content given counts as the kind's content, so the
    # text is an attribute text.
    check((t["dky"], t["dka"], t["size"], t["attribute"], t["content"]) == (8, 1, 300, 1, "%HAUS%"), "blank mark %s" % t, out)
    out = run(PLAN + classes + "AnObject 5\nEdRun AddText Haus NAME/Fehlt\n")
    check(results(out) == [1] and "Textart Fehlt ist in der Klasse nicht definiert" in out, "unknown text kind", out)
    # The symbol kind under a qualified name: BAUM gives 7.
    out = run(PLAN + classes + "AnObject 5\nEdRun SymbolHorizontal NAME/BAUM X/1 Y/2\nAnDump\n")
    check(last_dump(out)["Plan.1.0"]["number"] == 7, "class symbol", out)
    out = run(PLAN + classes + "AnObject 5\nEdRun SymbolHorizontal NAME/Eiche X/1 Y/2\n")
    check(results(out) == [2], "unknown symbol kind", out)
    # A text table: the entry by number, placeholders exchanged from it.
    tmp = tempfile.mkdtemp()
    try:
        with open(os.path.join(tmp, "strassen.TEX"), "w", encoding="cp1252") as f:
            f.write("! Straßen\n12   Lindenweg  \n0 null\nabc\n13\n20 Am Anger\n21 Birkenallee\n22 Dorfstraße\n")
        load = PLAN + "InitializeParameter PLM$TABLES_TEX %s/\nLoadTable TX strassen ANSWER/j\n" % tmp
        out = run(load + "EdRun AddText TEX/12 TXI/250 /1POINT\n%s%s\nAnDump\n" % (P(0, 0), P(10, 0)))
        check(text_of(last_dump(out), "Plan.0.0", out)["content"] == "Lindenweg", "text table entry", out)
        # The lines 3 ("0 null") and 4 ("abc") have no number; line 5 holds only its number and goes quietly.
        reported = re.findall(r"Zeile (\d+): keine Eintragsnummer", out)
        check(reported == ["3", "4"], "lines without a number: %s" % reported, out)
        out = run(load + "EdRun AddText TEX/99 TXI/250\n")
        check(results(out) == [1] and "Eintrag 99 der Texttabelle ist leer" in out, "empty entry", out)
        # Placeholders: "&3" with BUFFER 0 gives three, stacked across the direction; SwapTextBase goes on.
        ph = load + "AnVar SwapTextBase 4\nEdRun AddText &3 BUFFER/0 TXI/100 /1POINT\n%s%s\n" % (P(10, 10), P(20, 10))
        out = run(ph + "AnShowVar SwapTextBase\nAnDump\n")
        d = last_dump(out)
        got = sorted((v["content"], round(v["x"], 6), round(v["y"], 6)) for v in texts(d).values())
        check(got == [("SWT5", 10, 10), ("SWT6", 10, 11), ("SWT7", 10, 12)], "placeholders %s" % got, out)
        check("var SwapTextBase = 8" in out, "SwapTextBase", out)
        out = run(load + "EdRun AddText &3 TXI/100\n")
        check(results(out) == [1] and "passen nicht zusammen" in out, "placeholders need BUFFER other than 1", out)
        # A sequence from 6 with entry 20: SWT6 gets entry 20, SWT7 entry 21; SWT5 stays.
        out = run(ph + "EdRun SwapText SEQ/6 TEX/20\nAnDump\n")
        got = sorted(v["content"] for v in texts(last_dump(out)).values())
        check(got == ["Am Anger", "Birkenallee", "SWT5"], "sequence %s" % got, out)
        # A placeholder picked and answered; a pick on nothing is refused; typed numbers are placeholders.
        out = run(ph + "EdRun SwapText /LOOP ZOOM/50\n%s%sNeu\n7\nSieben\n\n\nAnDump\n" % (P(50, 50), P(10, 11)))
        got = sorted(v["content"] for v in texts(last_dump(out)).values())
        check(got == ["Neu", "SWT5", "Sieben"] and "kein Platzhaltertext" in out, "picked %s" % got, out)
        out = run(ph + "EdRun SwapText 9\n")
        check("Kein Platzhalter SWT9" in out, "unknown placeholder", out)
        out = run(PLAN + "EdRun SwapText 1\n")
        check(results(out) == [1] and "Keine Platzhaltertexte" in out, "no placeholders", out)
        out = run(ph + "EdRun SwapText /SINGLE 5\nAlle\nAnDump\n")
        check(sorted(v["content"] for v in texts(last_dump(out)).values()) == ["Alle", "SWT6", "SWT7"],
              "single text for one pick", out)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    # Placeholders numbered 2 and 10: 2 first in a sequence.
    out = run(PLAN + "AnVar SwapTextBase 9\nEdRun AddText &1 BUFFER/0 TXI/100 /1POINT\n%s%s\n" % (P(0, 0), P(1, 0)) +
              "AnVar SwapTextBase 1\nEdRun AddText &1 BUFFER/0 TXI/100 /1POINT\n%s%s\n" % (P(5, 0), P(6, 0)) +
              "EdRun SwapText SEQ\nzwei\n\nAnDump\n")
    check(sorted(v["content"] for v in texts(last_dump(out)).values()) == ["SWT10", "zwei"], "2 before 10", out)


def add_text_refusals():
    for switches in ("Hallo TEX/3 TXI/100", "Hallo /HORIZONT /1POINT TXI/100", "Hallo /FITIN /HORIZONT",
                     "Hallo BUFFER/-1 /IDENTIFY TXI/100", "SWAPTEXT/2 TXI/100"):
        out = run(PLAN + "EdRun AddText %s\nAnDump\n" % switches)
        check(results(out) == [1] and "passen nicht zusammen" in out, "combination " + switches, out)
        check(not texts(last_dump(out)), "nothing placed: " + switches, out)
    out = run(PLAN + "AnNoPlan\nEdRun AddText Hallo TXI/100\n")
    check(results(out) == [1] and "Kein (offenes) Objekt" in out, "no object", out)
    out = run(PLAN + "EdRun AddText Hallo TXI/100 ALPHA/abc\n" + P(1, 1) + "AnDump\n")
    check(results(out) == [1] and "Ungültiger Winkel" in out and not texts(last_dump(out)), "bad ALPHA", out)
    out = run(PLAN + "EdRun AddText -h\n")
    check(results(out) == [1] and "setzt einen Text" in out, "help", out)
    # A typed text beyond 2048 characters, and characters the loaded character table lacks, are refused whole.
    out = run(add_text("TXI/100 /1POINT", ["x" * 2049 + "\n", P(0, 0), P(1, 0)]))
    check(results(out) == [1] and "länger als 2048 Zeichen" in out and not texts(last_dump(out)), "too long", out)
    out = run(add_text("Preis€ TXI/100 TXM/0 /1POINT", [P(0, 0), P(1, 0)], PLAN + "LoadTable CH normal 0 ANSWER/j SILENT\n"))
    check(results(out) == [1] and "nicht hat" in out and not texts(last_dump(out)), "missing glyph", out)
    out = run(add_text("Weg TXI/100 TXM/0 /1POINT", [P(0, 0), P(1, 0)], PLAN + "LoadTable CH normal 0 ANSWER/j SILENT\n"))
    check(results(out) == [0], "known glyphs", out)
    # A cancelled position leaves nothing, and the undo step holds the text.
    out = run(PLAN + "EdRun AddText Hallo TXI/100\n#CON\nAnDump\n")
    check(results(out) == [1] and not texts(last_dump(out)), "cancelled", out)
    out = run(add_text("Hallo TXI/100 /1POINT", [P(0, 0), P(1, 0)]) + "EdUndo\nAnDump\n")
    check(not texts(dumps(out)[-1]), "undone", out)


# ---- Symbol placement ----

def symbols(d):
    return [v for v in d.values() if isinstance(v, dict) and v.get("kind") == "symbol"]


def symbol_placement():
    # EndSymbols: along the arc at the start (clockwise: the tangent points up), along the last piece at the end.
    out = run(digitise("", [P(0, 0), P(5, 5, "R"), P(10, 0, "R"), P(20, 0, "L")]) +
              "AnOpen 0 0\nEdRun EndSymbols STARTSYMBOL/3 ENDSYMBOL/1\nAnDump\n")
    s = sorted(symbols(last_dump(out)), key=lambda v: v["x"])
    check(len(s) == 2 and s[0]["number"] == 3 and s[1]["number"] == 1, "two symbols %s" % s, out)
    check(near((s[0]["x"], s[0]["y"], s[0]["angle"]), (0, 0, math.pi / 2), 1e-6), "start %s" % s[0], out)
    check(near((s[1]["x"], s[1]["y"], s[1]["angle"]), (20, 0, 0), 1e-6), "end %s" % s[1], out)
    check(last_dump(out)["open"][0] == 8, "the string open again", out)
    # A vertical first piece: π/2 up, 3π/2 down; asked numbers; an empty answer places nothing.
    out = run(digitise("", [P(0, 10), P(0, 0, "L")]) + "AnOpen 0 0\nEdRun EndSymbols\n3\n1\nAnDump\n")
    s = sorted(symbols(last_dump(out)), key=lambda v: -v["y"])
    check(near((s[0]["angle"], s[1]["angle"]), (3 * math.pi / 2, 3 * math.pi / 2), 1e-6), "vertical %s" % s, out)
    out = run(digitise("", [P(0, 10), P(0, 0, "L")]) + "AnOpen 0 0\nEdRun EndSymbols\n\nAnDump\n")
    check(results(out)[-1] == 1 and not symbols(last_dump(out)), "empty answer", out)
    out = run(digitise("FORCE", [P(3, 3), P(3, 3, "L")]) + "AnOpen 0 0\nEdRun EndSymbols STARTSYMBOL/3 ENDSYMBOL/3\nAnDump\n")
    check(all(v["angle"] == 0.0 for v in symbols(last_dump(out))), "coincident points give 0, not NaN", out)
    out = run("EdRun EndSymbols STARTSYMBOL/3 ENDSYMBOL/3\n")
    check(results(out) == [1] and "Kein (offener) Plan" in out, "no plan", out)
    # SymbolHorizontal: X and Y place without a prompt, in the reference direction, with the height Z.
    out = run(PLAN + "EdVar HOR2 0.3\nEdVar Z 4\nEdRun SymbolHorizontal 5 X/10 Y/20\nAnDump\n")
    s = symbols(last_dump(out))
    check(len(s) == 1 and near((s[0]["x"], s[0]["y"], s[0]["z"], s[0]["angle"]), (10, 20, 4, 0.3), 1e-6), "FHO %s" % s, out)
    check("Symbolposition zeigen" not in out and last_dump(out)["open"] == (16, 0), "no prompt, open symbol", out)
    out = run(PLAN + "EdRun SymbolHorizontal 5 X/10\n%s\nAnDump\n" % P(3, 4))
    check("Symbolposition zeigen" in out and near((symbols(last_dump(out))[0]["x"],), (3,)), "only X prompts", out)
    out = run(PLAN + "EdRun SymbolHorizontal abc\n")
    check(results(out) == [1] and "Keine Symbolnummer" in out, "zero refused", out)
    # A compound symbol: the definition's elements copied, scaled by the plan, turned and moved.
    out = run(PLAN + "AnSymbolDef 7\nEdVar HOR2 1.5707963267948966\nEdRun SymbolHorizontal -7 X/50 Y/50\nAnDump\n")
    pts = string_points(last_dump(out), "Plan.0.0", out)
    check(near(pts[0][:2], (52, 48), 1e-6) and near(pts[6][:2], (50, 54), 1e-6), "compound symbol %s" % pts, out)
    out = run(PLAN + "EdRun SymbolHorizontal -8 X/50 Y/50\n")
    check(results(out) == [1] and "Zusammengesetztes Symbol" in out, "compound missing: failure", out)
    # SymbolParallel: at the open string's last point with the direction from the previous point, OFFSETX.
    base = PLAN + "EdRun AddString\n%s%s\n" % (P(0, 0), P(0, 10, "L"))
    out = run(base + "AnOpen 0 0 -1\nEdRun SymbolParallel 3 REFPoint OFFSETX/100\nAnDump\n")
    s = symbols(last_dump(out))[0]
    check(near((s["x"], s["y"], s["angle"]), (0, 11, math.pi / 2), 1e-6), "REFPoint last point %s" % s, out)
    for switches, lines, want in (("ANGLE/45", [P(1, 1)], math.pi / 4), ("HORIZONTAL", [P(1, 1)], 0.25),
                                  ("2POINTS", [P(1, 1), P(1, 5)], math.pi / 2),
                                  ("", [P(1, 1), P(5, 5), P(5, 1)], 3 * math.pi / 2),
                                  ("", [P(1, 1), "#CON\n"], 0.25),
                                  ("", [P(1, 1), P(1, 4), "#CON\n"], (0.25 - math.pi / 2) % (2 * math.pi))):
        out = run(PLAN + "EdVar HOR2 0.25\nEdRun SymbolParallel 3 %s\n%sAnDump\n" % (switches, "".join(lines)))
        s = symbols(last_dump(out))
        check(len(s) == 1 and near((s[0]["x"], s[0]["y"], s[0]["angle"]), (1, 1, want), 1e-6),
              "SymbolParallel %s %s: %s" % (switches, lines, s), out)
    out = run(PLAN + "EdRun SymbolParallel NAME/Eiche\n")
    check(results(out) == [2] and "weder in der Klasse" in out, "name neither kind nor number", out)
    out = run(PLAN + "EdRun SymbolParallel 3\n#CON\nAnDump\n")
    check(results(out) == [1] and not symbols(last_dump(out)), "cancelled position", out)


# ---- Text editing ----

ONE_TEXT = PLAN + "EdRun AddText Hallo TXI/250 /1POINT\n%s%s" % (P(10, 10), P(20, 10))


def text_editing():
    out = run(ONE_TEXT + "EdRun ReplaceTextHeight 500\nEdRun ReplaceTextFace 2\nAnDump\nEdUndo\nAnDump\n")
    d = dumps(out)
    t = text_of(d[-2], "Plan.0.0", out)
    check((t["size"], t["font"]) == (500, 2), "size and font %s" % t, out)
    check(text_of(d[-1], "Plan.0.0")["font"] == 0, "the face undone on its own", out)
    out = run(ONE_TEXT + "EdRun ReplaceTextHeight abc\nAnDump\n")
    check(results(out)[-1] == 1 and "setzt die Höhe" in out and text_of(last_dump(out), "Plan.0.0")["size"] == 250,
          "a size that does not read", out)
    out = run(ONE_TEXT + "EdRun ReplaceTextHeight\n320\nAnDump\n")
    check("bisher 250" in out and text_of(last_dump(out), "Plan.0.0")["size"] == 320, "typed size", out)
    out = run(PLAN + "EdRun ReplaceTextHeight 300\n")
    check(results(out) == [1] and "Kein offenes Element" in out, "no open element", out)
    out = run(PLAN + "EdRun AddString\n%s%s\nEdRun ReplaceTextFace 1\n" % (P(0, 0), P(1, 0, "L")))
    check(results(out)[-1] == 1 and "kein Text" in out, "not a text", out)
    # FIXPOSITION: left to centre moves the reference point half the text's length along its direction, left to
    # right the whole length; the same justification moves nothing; without FIXPOSITION only the mode changes.
    tables = PLAN + "LoadTable CH normal 0 ANSWER/j SILENT\nEdRun AddText Hallo TXI/250 /1POINT\n%s%s" % (P(10, 10), P(10, 20))
    moved = {}
    for mode in (1, 2, 3):
        out = run(tables + "EdRun ReplaceTextMode %d FIXPOSITION\nAnDump\n" % mode)
        t = text_of(last_dump(out), "Plan.0.0", out)
        check(t["mode"] == mode and abs(t["x"] - 10) < 1e-6, "mode %d %s" % (mode, t), out)
        moved[mode] = t["y"] - 10
    check(moved[1] == 0 and moved[2] > 0 and abs(moved[3] - moved[2] / 2) < 1e-6, "shifts %s" % moved)
    out = run(tables + "EdRun ReplaceTextMode 3\nAnDump\n")
    t = text_of(last_dump(out), "Plan.0.0", out)
    check(t["mode"] == 3 and (t["x"], t["y"]) == (10, 10), "mode alone", out)
    out = run(tables + "EdRun ReplaceTextMode 3 FIXPOSITION\nEdRun ReplaceTextMode 2 FIXPOSITION\nAnDump\n")
    check(abs(text_of(last_dump(out), "Plan.0.0")["y"] - 10 - moved[2]) < 1e-6, "centre to right: another half", out)
    # ReplaceTextString: two arguments are two lines, "\r" in them a line break; typed, also into the buffer.
    out = run(ONE_TEXT + "EdRun ReplaceTextString Erste Zweite\\rDritte\nAnDump\n")
    check(text_of(last_dump(out), "Plan.0.0")["content"] == "Erste\\nZweite\\nDritte", "three lines", out)
    out = run(ONE_TEXT + "EdRun ReplaceTextString Eine\\rZeile\nAnDump\n")
    check(text_of(last_dump(out), "Plan.0.0")["content"] == "Eine\\rZeile", "one argument stays as typed", out)
    out = run(ONE_TEXT + "EdRun ReplaceTextString\nNeuer Text\nAnDump\n")
    d = last_dump(out)
    check(text_of(d, "Plan.0.0")["content"] == "Neuer Text" and d["textbuffer"] == "Neuer Text", "typed content", out)
    out = run(ONE_TEXT + "EdRun ReplaceTextString\n#P 1 1\nAnDump\n")
    check(results(out)[-1] == 1 and text_of(last_dump(out), "Plan.0.0")["content"] == "Hallo", "a position keeps it", out)
    out = run(ONE_TEXT + "EdRun AddTextToBuffer Puffertext\nAnDump\n")
    check(last_dump(out)["textbuffer"] == "Puffertext", "text into the buffer", out)


def attribute_texts():
    def scene(contents, attributes):
        lines = PLAN + "".join("EdInfo %s \"%s\"\n" % kv for kv in attributes)
        for i, c in enumerate(contents):
            lines += "EdRun AddText %s TXI/100 /1POINT\n%s%s" % (c, P(0, i), P(1, i))
        return lines
    attrs = [("NAME", "Lindenweg"), ("NR", "12"), ("ORT", "Nord")]
    for switches, content, want in (
            ("QTX/NAME", "Lindenweg", "%NAME%"),
            ("QTX/NAME", "Linden_weg", None),
            ("QTX/NR PARTIAL", "Nr.12+12", "Nr.%NR%+%NR%"),
            ("QTX/NAME,NR", "Lindenweg_12", None),
            ("QTX/NAME,NR", "12Lindenweg", "%NR%%NAME%"),
            ("QTX/NAME,NR ALL", "12Lindenweg", None),
            ("QTX/NAME,NR ALL", "Lindenweg12", "%NAME%%NR%"),
            ("QTX/NAME,NR PARTIAL", "An_Lindenweg_12", "An_%NAME%_%NR%"),
            ("QTX/NAME,NR,ORT ALL PARTIAL", "Lindenweg_12", None),
            ("QTX/NAME,NR,ORT ALL PARTIAL", "Lindenweg_12_Nord", "%NAME%_%NR%_%ORT%"),
            ("QTX/FEHLT", "Lindenweg", None)):
        out = run(scene([content], attrs) + "EdRun ReplaceTextByAttributetext %s\nAnDump\n" % switches)
        t = [v for v in texts(last_dump(out)).values()][0]
        if want is None:
            check(t["content"] == content and t["attribute"] == 0, "%s on %s stays: %s" % (switches, content, t), out)
        else:
            check(t["content"] == want and t["attribute"] == 1, "%s on %s: %s" % (switches, content, t), out)
    # IGNOREBLANKS: a value with a blank in it matches the content without it, and only then.
    spaced = [("NAME", "Linden weg")]
    out = run(scene(["Lindenweg"], spaced) + "EdRun ReplaceTextByAttributetext QTX/NAME\nAnDump\n")
    check([v for v in texts(last_dump(out)).values()][0]["attribute"] == 0, "blank matters", out)
    out = run(scene(["Lindenweg"], spaced) + "EdRun ReplaceTextByAttributetext QTX/NAME IGNOREBLANKS\nAnDump\n")
    check([v for v in texts(last_dump(out)).values()][0]["content"] == "%NAME%", "IGNOREBLANKS", out)
    # DKY/ filters; without QTX the command refuses.
    out = run(scene(["Lindenweg"], attrs) + "EdRun ReplaceTextByAttributetext QTX/NAME DKY/9\nAnDump\n")
    check([v for v in texts(last_dump(out)).values()][0]["attribute"] == 0, "other drawing key", out)
    out = run(scene(["Lindenweg"], attrs) + "EdRun ReplaceTextByAttributetext\n")
    check(results(out)[-1] == 1 and "QTX/ mit dem Attributnamen fehlt" in out, "QTX missing", out)
    # SELECTIONLIST: the texts of every selected object, and only of those (the open object is not one of them).
    two = scene(["Lindenweg"], attrs) + "AnObject\n" + scene(["Lindenweg"], attrs)[len(PLAN):]
    for select, want in (("AnSelect 0\n", {"Plan.0.3": 1, "Plan.1.3": 0}),
                         ("AnSelect 0 1\n", {"Plan.0.3": 1, "Plan.1.3": 1}),
                         ("AnSelect\n", {"Plan.0.3": 0, "Plan.1.3": 0})):
        out = run(two + select + "EdRun ReplaceTextByAttributetext QTX/NAME SELECTIONLIST\nAnDump\n")
        got = {k: v["attribute"] for k, v in texts(last_dump(out)).items()}
        check(results(out)[-1] == 0 and got == want, "SELECTIONLIST after %r: %s" % (select, got), out)
    # AddTextToBuffer from an attribute, and a missing one.
    out = run(scene(["x"], attrs) + "EdRun AddTextToBuffer LBL/NAME\nAnDump\n")
    check(last_dump(out)["textbuffer"] == "Lindenweg", "attribute into the buffer", out)
    out = run(scene(["x"], attrs) + "EdRun AddTextToBuffer\nORT\nAnDump\nEdRun AddTextToBuffer LBL/FEHLT\n")
    check(last_dump(out)["textbuffer"] == "Nord" and results(out)[-1] == 1 and "kein Attribut FEHLT" in out,
          "typed attribute name, missing attribute", out)


# ---- Trace and construction buffer ----

def trace_and_buffer():
    # DELTA 2: from the origin a move to (0.5, 0.5) adds nothing, one to (1.5, 1.0) adds a point.
    out = run(PLAN + "EdRun Trace DELTA/2 DKY/6\nAnEvent 4 0.5 0.5\nAnEvent 4 1.5 1.0\nAnEvent 4 2 1.5\n"
              "AnEvent 4 4 1\nAnDump\nEdRun Trace OFF\nAnEvent 4 9 9\n")
    s = last_dump(out)["Plan.0.0"]
    check(s["dky"] == 6 and s["dim"] == 1, "trace string %s" % s, out)
    same_points(s["points"], [(1.5, 1.0, 1), (4, 1, 1)], "traced", out)
    check(out.rstrip().endswith("event callbacks: 0"), "OFF removes the handler", out)
    # OFF after MOUSEON leaves the mouse handler registered; MOUSEOFF removes it.
    out = run(PLAN + "EdRun Trace MOUSEON\nEdRun Trace OFF\nAnEvent 0 1 1\nEdRun Trace MOUSEOFF\nAnEvent 0 1 1\n")
    check(re.findall(r"event callbacks: (\d+)", out) == ["1", "0"], "MOUSEON and OFF", out)
    # MOUSE: between two inputs, with the cursor moving meanwhile.
    out = run(PLAN + "EdRun Trace MOUSE\n%s#EVENT 0 3 0\n#EVENT 0 3 4\n%sAnDump\nAnEvent 0 5 5\n" % (P(0, 0), P(9, 9)))
    same_points(string_points(last_dump(out), "Plan.0.0", out), [(0, 0, 3), (3, 0, 1), (3, 4, 1)], "MOUSE", out)
    check("event callbacks: 0" in out, "MOUSE removes its handler", out)
    out = run("EdRun Trace\n")
    check(results(out) == [1], "no open object", out)
    # The construction buffer from the open element, the open object and the selection.
    base = PLAN + "EdRun AddString\n%s%s%s\nEdRun SymbolParallel 3 ANGLE/0\n%s" % (
        P(0, 0), P(5, 5, "R"), P(10, 0, "R"), P(20, 20))
    out = run(base + "AnOpen 0 0\nEdRun PointsToConstructionBuffer 0\nAnBuffer\n")
    check("buffer: 0.000000000 0.000000000 0.000000000 3 5.000000000 5.000000000 0.000000000 2 "
          "10.000000000 0.000000000 0.000000000 2" in out, "string points with their codes", out)
    out = run(base + "EdRun PointsToConstructionBuffer 2 1 1\nAnBuffer\n")
    got = [tuple(map(float, x.split()[:2])) for x in re.findall(r"(\S+ \S+) \S+ \d", out.split("buffer:")[-1])]
    check(got == [(0, 0), (10, 0), (20, 20)], "ends only and the symbol: %s" % got, out)
    out = run(PLAN + "EdRun AddString FORCE\n%s\nAnOpen 0 0\nEdRun PointsToConstructionBuffer 0 1\nAnBuffer\n" % P(7, 7))
    check(out.count("7.000000000 7.000000000") == 2, "one point twice", out)
    out = run(base + "EdSelect\nEdRun PointsToConstructionBuffer 1\nAnBuffer\n")
    check(results(out)[-1] == 0 and "buffer:\n" in out, "empty selection", out)
    out = run(base + "AnClose\nEdRun PointsToConstructionBuffer 0\n")
    check(results(out)[-1] == 0 and "Kein offenes Element" in out, "no element", out)
    out = run(base + "EdRun PointsToConstructionBuffer\n%s%s\nAnBuffer\n" % (P(5, 5), P(20, 20)))
    check("buffer: 5.000000000 5.000000000" in out and "20.000000000 20.000000000" in out, "picked points", out)


# ---- The plan the commands made, rendered ----

def render_plan():
    tmp = tempfile.mkdtemp(prefix="tervalo-anno-")
    png = os.path.join(tmp, "annotation.png")
    try:
        script = ("AnPlan Plan 500 0 0 100 60\nLoadTable SY kataster ANSWER/j SILENT\nAnSymbolDef 7\n"
                  # A red line with a straight piece, a tangent arc and a jump, and the symbols at its ends.
                  "EdRun AddString COLOR/200,0,0,50,0\n%s%s%s%s%s\n" % (P(5, 50), P(25, 50, "L"), P(35, 40, "R"),
                                                                       P(45, 50), P(55, 50, "L")) +
                  "AnOpen 0 0\nEdRun EndSymbols STARTSYMBOL/3 ENDSYMBOL/3\n"
                  # A closed area and a green three-point arc.
                  "AnObject\nEdRun AddString DKA/1 CLOSEAREA\n%s%s%s%s\n" % (P(5, 5), P(40, 5, "L"), P(40, 30, "L"), P(5, 30, "L")) +
                  "AnObject\nEdRun AddString COLOR/0,140,0,50,0\n%s%s%s\n" % (P(60, 10), P(75, 25, "R"), P(90, 10, "R")) +
                  # Texts in the three justifications, one turned, one along the arc.
                  "AnObject\nEdRun AddText Links TXI/400 /1POINT\n%s%s" % (P(50, 35), P(60, 35)) +
                  "EdRun AddText Mitte TXI/400 /1POINT\n%s%s" % (P(75, 35, "C"), P(85, 35)) +
                  "EdRun AddText Rechts TXI/400 /1POINT\n%s%s" % (P(95, 30, "R"), P(105, 30)) +
                  "EdRun AddText Schräg TXI/300 ALPHA/45\n%s" % P(10, 35) +
                  "AnOpen 2 0\nEdRun AddText Bogen TXI/300 REFStringA POS/c\n%s" % P(75, 26, "C") +
                  # Symbols: in the reference direction, parallel to a typed angle, a compound one.
                  "AnObject\nEdVar HOR2 0\nEdRun SymbolHorizontal 1 X/22 Y/17\n"
                  "EdRun SymbolParallel 1 ANGLE/30\n%s" % P(65, 48) +
                  "EdRun SymbolParallel -7 ANGLE/-30\n%s" % P(85, 48) +
                  "AnDump\nSetFullRange\nZoomOut 1.1\n"
                  "Print /batch WIDTH/800 DRIVER/PNG PLOTTER/%s /USEWINDOW /OVERWRITE\nDigitalisiert\n\n\n" % png)
        out = run(script)
        check(os.path.exists(png), "no picture", out)
        d = last_dump(out)
        check(len(symbols(d)) == 4 and len(texts(d)) == 5, "scene %s" % sorted(d), out)
        size = subprocess.run(["identify", "-format", "%w", png], capture_output=True, text=True).stdout
        check(size == "800", "picture width %s" % size, out)
        reference = os.path.join(HERE, "reference", "annotation.png")
        edit_tests.check_like_reference(png, reference, out)
        # The red of the digitised line and the green of the arc are in the picture.
        colours = subprocess.run(["convert", png, "-format", "%c", "histogram:info:"], capture_output=True,
                                 text=True).stdout
        check("#C80000" in colours and "#008C00" in colours, "own colours drawn", out)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


CASES = {f.__name__: f for f in (class_definitions, add_string_points, add_string_arcs, add_string_functions,
                                 add_string_continue, add_string_raster, add_string_switches, add_string_refusals, add_text_modes,
                                 add_text_references, add_text_classes_and_tables, add_text_refusals, symbol_placement,
                                 text_editing, attribute_texts, trace_and_buffer, render_plan)}

if __name__ == "__main__":
    sys.exit(edit_tests.main(CASES))
