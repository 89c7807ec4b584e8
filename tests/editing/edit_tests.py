#!/usr/bin/env python3
"""Session tests of the geometry editing commands: the launcher runs command scripts with "#P x y" positions;
the geometry dumped afterwards is compared with values computed here, from textbook formulas and with GEOS
through shapely, never from the program's own code. Every changing command is undone and redone."""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

from shapely.geometry import LineString, Point, Polygon
from shapely.ops import split

ARGS = None
EPS = 1e-6


class Failure(Exception):
    pass


def check(cond, what, out=None):
    if not cond:
        raise Failure(what + ("" if out is None else "\n--- output ---\n" + out[-6000:]))


def check_like_reference(png, reference, out, height=500, keep=True):
    """The picture against its kept reference through ImageMagick's compare: at most 0.2 % of the pixels of an
    800 pixels wide picture of `height` rows may differ beyond the fuzz. TERVALO_UPDATE_REFERENCE=1 writes the
    reference first; with `keep`, TERVALO_KEEP_PICTURE names where a copy of the picture is kept to look at."""
    if os.environ.get("TERVALO_UPDATE_REFERENCE"):
        shutil.copy(png, reference)
    if keep and os.environ.get("TERVALO_KEEP_PICTURE"):
        shutil.copy(png, os.environ["TERVALO_KEEP_PICTURE"])
    cmp = subprocess.run(["compare", "-metric", "AE", "-fuzz", "25%", png, reference, "null:"],
                         capture_output=True, text=True)
    differing = float(cmp.stderr.split()[0])
    check(differing < 0.002 * 800 * height, "%s pixels differ from %s" % (differing, reference), out)


def run(script):
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ)
        env.update({"TERVALO_PLUGINS": ARGS.plugins, "TERVALO_DATA": ARGS.data,
                    "XDG_CONFIG_HOME": os.path.join(tmp, "config"), "HOME": tmp, "LC_ALL": "C.UTF-8"})
        p = subprocess.run([ARGS.bin, "w.wfl"], input=(script + "EOJ\n").encode(), cwd=tmp, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=90)
        out = p.stdout.decode(errors="replace")
        check(p.returncode == 0, "session ended with %d: %s" % (p.returncode, p.stderr.decode()), out)
        return out


def dumps(out):
    """Every dump of the output: a dict from element names ("Probe.0.0") to their records."""
    found = []
    cur = None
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
        m = re.match(r"string (\S+) (\d+) (\d+):(.*)", l)
        if m:
            v = m.group(4).split()
            pts = [(float(v[i]), float(v[i + 1]), int(v[i + 2])) for i in range(0, len(v), 5)]
            cur[m.group(1)] = ("string", int(m.group(2)), int(m.group(3)), pts)
            continue
        m = re.match(r"(text|symbol) (\S+): (\S+) (\S+) (\S+)", l)
        if m:
            cur[m.group(2)] = (m.group(1), float(m.group(3)), float(m.group(4)), float(m.group(5)))
            continue
        m = re.match(r"object (\S+) keys:(.*)", l)
        if m:
            cur["keys " + m.group(1)] = [int(k) for k in m.group(2).split()]
            continue
        m = re.match(r"info (\S+): ([^=]*)=(.*)", l)
        if m:
            cur["info %s %s" % (m.group(1), m.group(2))] = m.group(3)
    return found


def results(out):
    return [int(x) if re.match(r"-?\d+$", x) else x for x in re.findall(r"result(?: text)?: \[?([^\]\n]*)\]?", out)]


def near(a, b, eps=EPS):
    return abs(a[0] - b[0]) <= eps and abs(a[1] - b[1]) <= eps


def pts_of(d, name):
    check(name in d and d[name][0] == "string", "no string %s in %s" % (name, sorted(d)))
    return d[name][3]


def same_points(got, want, what, out="", eps=EPS, codes=True):
    check(len(got) == len(want), "%s: %d points, want %d:\n%s\nagainst\n%s" % (what, len(got), len(want), got, want), out)
    for g, w in zip(got, want):
        check(near(g, w, eps), "%s: %s, want %s (all %s)" % (what, g, w, got), out)
        if codes and len(w) > 2:
            check(g[2] == w[2], "%s: link code of %s, want %s (all %s)" % (what, g, w[2], got), out)


def undo_redo_script(cmd):
    return cmd + "EdDump\nEdUndo\nEdDump\nEdRedo\nEdDump\n"


def check_undo(out, before, name, what):
    """The three dumps after a command: changed, undone (equal to `before`), redone (equal to the first)."""
    d = dumps(out)
    check(len(d) >= 4, "%s: %d dumps" % (what, len(d)), out)
    first, changed, undone, redone = d[-4], d[-3], d[-2], d[-1]
    check(undone == first, "%s: undo does not give back the state before\n%s\nagainst\n%s" % (what, undone, first), out)
    check(redone == changed, "%s: redo does not give the changed state again" % what, out)
    return changed


def P(x, y, status=None):
    return "#P %.12g %.12g\n" % (x, y) if status is None else "#P %.12g %.12g %d\n" % (x, y, status)


def rot(p, c, a):
    dx, dy = p[0] - c[0], p[1] - c[1]
    return (c[0] + dx * math.cos(a) - dy * math.sin(a), c[1] + dx * math.sin(a) + dy * math.cos(a))


# ---- Moving and scaling ----

def move_element():
    base = "EdString 0 0 3 10 0 1 10 10 1\nEdOpen 0 0 1\nEdDump\n"
    want = lambda dx, dy: [(0 + dx, 0 + dy, 3), (10 + dx, 0 + dy, 1), (10 + dx, 10 + dy, 1)]
    # The target wins over a shift and its turn; the open point lands on it.
    out = run(base + undo_redo_script("EdRun MoveElement X/100 Y/200 DELTA_X/5 DELTA_Y/5 ANGLE/90\n"))
    check(results(out) == [0], "result", out)
    same_points(pts_of(check_undo(out, None, "Probe.0.0", "MoveElement X/Y"), "Probe.0.0"), want(90, 200), "target", out)
    # A shift turned by 90 degrees, by ANGLE/ or ALPHA/; ANGLE/ wins over ALPHA/.
    for sw in ("ANGLE/90", "ALPHA/1.5707963267948966", "ALPHA/0.3 ANGLE/90"):
        out = run(base + "EdRun MoveElement DELTA_X/10 DELTA_Y/0 %s\nEdDump\n" % sw)
        same_points(pts_of(dumps(out)[-1], "Probe.0.0"), want(0, 10), "turned shift " + sw, out, eps=1e-9)
    # Half a shift asks for the target.
    out = run(base + "EdRun MoveElement DELTA_X/5\n" + P(50, 50) + "EdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), want(40, 50), "picked target", out)
    # A break off moves nothing; a target that is no number is refused.
    for cmd in ("EdRun MoveElement\n#CON\n", "EdRun MoveElement X/nan Y/0\n", "EdRun MoveElement DELTA_X/inf DELTA_Y/0\n"):
        out = run(base + cmd + "EdDump\n")
        check(results(out) == [1], "refused: " + cmd, out)
        check(dumps(out)[-1] == dumps(out)[0], "nothing moved: " + cmd, out)


def move_object():
    base = ("EdString 0 0 3 10 0 1\nEdText 5 5 0 250 1 0 Hallo\nEdString 100 100 3 110 100 1\n"
            "EdOpen 0 0 0\nEdSelect 0 1\nEdDump\n")
    # A picked target: the vector from the open point.
    out = run(base + undo_redo_script("EdRun MoveObject\n" + P(3, 4)))
    d = check_undo(out, None, "", "MoveObject")
    same_points(pts_of(d, "Probe.0.0"), [(3, 4, 3), (13, 4, 1)], "moved string", out)
    check(near(d["Probe.0.1"][1:3], (8, 9)), "moved text %s" % (d["Probe.0.1"],), out)
    same_points(pts_of(d, "Probe.1.0"), [(100, 100, 3), (110, 100, 1)], "other object stays", out)
    # A typed vector that is no position: the two numbers are the vector.
    out = run(base + "EdRun MoveObject\n3 4 m\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), [(3, 4, 3), (13, 4, 1)], "typed vector", out)
    out = run(base + "EdRun MoveObject\nabc\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "a typed text without two numbers", out)
    # The selection moves as a whole.
    out = run(base + "EdRun MoveObject /SELECTIONLIST\n" + P(-10, 0) + "EdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.1.0"), [(90, 100, 3), (100, 100, 1)], "selected object moved", out)
    same_points(pts_of(d, "Probe.0.0"), [(-10, 0, 3), (0, 0, 1)], "selected open object moved", out)
    # With an empty selection nothing moves and the result is 0.
    out = run(base + "EdSelect\nEdRun MoveObject /SELECTIONLIST\n" + P(-10, 0) + "EdDump\n")
    check(results(out) == [0] and dumps(out)[-1] == dumps(out)[0], "empty selection", out)


def scale_object():
    base = "EdString 0 0 3 10 0 1 10 20 1\nEdOpen 0 0 1\nEdDump\n"
    sq = [(0, 0), (10, 0), (10, 20)]

    def scaled(sx, sy, c):
        return [(c[0] + (p[0] - c[0]) * sx, c[1] + (p[1] - c[1]) * sy) for p in sq]

    cases = [("FACTOR/2 XFACTOR/3", 3, 2, (10, 0)),        # the open point stays
             ("FACTOR/2 /CENTER", 2, 2, (5, 10)),           # the middle of the extent stays
             ("XSIZE/5 YSIZE/40", 2, 2, (10, 0)),           # the last size switch counts for both
             ("XONLYSIZE/30", 3, 1, (10, 0))]
    for sw, sx, sy, c in cases:
        out = run(base + undo_redo_script("EdRun ScaleObject %s\n" % sw))
        d = check_undo(out, None, "", "ScaleObject " + sw)
        same_points(pts_of(d, "Probe.0.0"), scaled(sx, sy, c), "scale " + sw, out, codes=False)
    # No width: a size across it is refused, nothing changes.
    out = run("EdString 0 0 3 0 10 1\nEdDump\nEdRun ScaleObject XSIZE/5\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "zero width", out)


# ---- Rotating ----

def rotate_object():
    base = ("EdString 0 0 3 10 0 1\nEdText 5 5 0.5 250 1 0 Hallo\nEdString 100 100 3 110 100 1\n"
            "EdOpen 0 0 0\nEdSelect 1\nEdDump\n")
    a = math.radians(30)
    out = run(base + undo_redo_script("EdRun RotateObject XROT/2 YROT/1 ANGLE/30\n"))
    d = check_undo(out, None, "", "RotateObject")
    same_points(pts_of(d, "Probe.0.0"), [rot((0, 0), (2, 1), a), rot((10, 0), (2, 1), a)], "turned", out, codes=False)
    check(near(d["Probe.0.1"][1:3], rot((5, 5), (2, 1), a)) and abs(d["Probe.0.1"][3] - (0.5 + a)) < 1e-6,
          "text turned %s" % (d["Probe.0.1"],), out)
    same_points(pts_of(d, "Probe.1.0"), [(100, 100), (110, 100)], "other object stays", out, codes=False)
    # The selection turns, the open object (not selected) stays.
    out = run(base + "EdRun RotateObject XROT/100 YROT/100 ANGLE/90 /SELECTIONLIST\nEdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.1.0"), [(100, 100), (100, 110)], "selected turned", out, codes=False)
    same_points(pts_of(d, "Probe.0.0"), [(0, 0), (10, 0)], "open object stays", out, codes=False)
    # An angle that is no number turns nothing.
    for bad in ("nan", "inf", "abc"):
        out = run(base + "EdRun RotateObject XROT/0 YROT/0 ANGLE/%s\nEdDump\n" % bad)
        check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "ANGLE/" + bad, out)
    # One direction point: the string's direction from the centre (open point 0 0, direction to its next
    # point) becomes the direction to the point.
    out = run(base + "EdRun RotateObject /AUTO_STRING_DIRECTION /ONE_DIRECTION_POINT\n" + P(0, 5) + "EdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), [(0, 0), (0, 10)], "one direction point", out, codes=False)
    # Two direction points: the direction from the first to the second.
    out = run(base + "EdRun RotateObject /AUTO_STRING_DIRECTION\n" + P(50, 50) + P(40, 40) + "EdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), [(0, 0), rot((10, 0), (0, 0), math.radians(225))],
                "two direction points", out, codes=False)
    # Without an open point, IdentifyObject asks for the object; the knot picked is the centre.
    out = run("EdString 0 0 3 10 0 1\nEdOpen 0\nEdRun RotateObject ANGLE/90\n" + P(10, 0) + "EdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), [(10, -10), (10, 0)], "about the picked knot", out, codes=False)


def rotate_element():
    base = "EdString 0 0 3 10 0 1\nEdDump\n"
    # The reference direction (HOR2) is the target: a two-point string from its first point.
    h = math.radians(30)
    out = run(base + "EdVar HOR2 %.17g\n" % h + undo_redo_script("EdRun RotateElement /HOR\n"))
    d = check_undo(out, None, "", "RotateElement /HOR")
    same_points(pts_of(d, "Probe.0.0"), [(0, 0), (10 * math.cos(h), 10 * math.sin(h))], "to HOR2", out, codes=False)
    # Line alignment: a pick on the right of an east-running line gives west, on its left east.
    line = "EdString 0 -50 3 100 -50 1\nEdString 0 0 3 10 0 1\n"
    for side, want in ((-60, math.pi), (-40, 0.0)):
        out = run(line + "EdRun RotateElement /RUBBERBAND\n#P 50 %d 8\n#P 50 %d 3\nEdDump\n" % (side, side))
        got = pts_of(dumps(out)[-1], "Probe.1.0")
        same_points(got, [(0, 0), (10 * math.cos(want), 10 * math.sin(want))], "aligned to side %d" % side, out,
                    eps=1e-6, codes=False)
    # An angle that is no number.
    out = run(base + "EdRun RotateElement ANGLE/nan\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "ANGLE/nan", out)


def flip():
    base = "EdString 1 2 3 5 7 2 9 1 2\nEdSymbol 3 3 0.4 12\nEdOpen 0\nEdDump\n"
    out = run(base + undo_redo_script("EdRun Flip\n" + P(0, 0) + P(1, 0)))
    d = check_undo(out, None, "", "Flip")
    same_points(pts_of(d, "Probe.0.0"), [(1, -2, 3), (5, -7, 2), (9, -1, 2)], "across the x axis", out)
    check(near(d["Probe.0.1"][1:3], (3, -3)) and abs(d["Probe.0.1"][3] - 0.4) < 1e-6, "symbol NONE", out)
    # Symbol modes against an axis of 30 degrees.
    b = math.radians(30)
    for mode, want in (("SWIP", 2 * b - 0.4), ("ROTATE", 2 * b - 0.4 + math.pi)):
        out = run(base + "EdRun Flip MODE_SYMBOL/%s\n" % mode + P(0, 0) + P(math.cos(b), math.sin(b)) + "EdDump\n")
        got = dumps(out)[-1]["Probe.0.1"][3]
        check(abs(math.remainder(got - want, 2 * math.pi)) < 1e-6, "symbol %s: %s want %s" % (mode, got, want), out)
    # A mode word in lower case is refused before any axis is asked.
    out = run(base + "EdRun Flip MODE_TEXT/rotate\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "MODE_TEXT/rotate", out)
    # Equal axis points.
    out = run(base + "EdRun Flip\n" + P(2, 2) + P(2, 2) + "EdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "equal axis points", out)
    # Ending the input at the second point: the axis from the origin in the reference direction (0 here).
    out = run(base + "EdOpen 0 1\nEdRun Flip /ELEMENT\n" + P(0, 0) + "#CON\nEdDump\n")
    check(near(dumps(out)[-1]["Probe.0.1"][1:3], (3, -3)), "axis in the reference direction", out)


def beyond_the_doubles():
    """Mirrors and transformations whose result lies beyond the doubles (finite input, an image past
    1.8e308): each is refused with the core's message and result 1, and the geometry stays as it was."""
    base = "EdString 1 2 3 5 7 2 9 1 2\nEdSymbol 3 3 0.4 12\nEdText 5 5 0.5 250 1 0 Hallo\nEdOpen 0\nEdSelect 0\nEdDump\n"
    scale = "TRA,2,0,0,0,0,1,0,1e308,0"  # a Helmert fit of scale 1e308
    cases = [
        ("an axis far out", "EdRun Flip\n" + P(1e308, 0) + P(1e308, 1)),
        ("the element across a far axis", "EdOpen 0 0\nEdRun Flip /ELEMENT\n" + P(1e308, 0) + P(1e308, 1)),
        ("the selection across a far axis", "EdRun Flip /SELECTION\n" + P(-1e308, 0) + P(-1e308, 1)),
        ("a diagonal axis near the limits", "EdRun Flip\n" + P(-1.7e308, -1.7e308) + P(1.7e308, 1.7e308)),
        ("the object by a huge fit", "EdRun Transform OBJECT %s\n" % scale),
        ("the selection by a huge fit", "EdRun Transform SELECTION %s\n" % scale),
        ("the open point by a huge fit", "EdOpen 0 0 2\nEdRun Transform POINT %s\n" % scale),
        ("a coordinate pair by a huge fit", "EdRun Transform XY %s 9 0\n" % scale),
    ]
    for what, run_text in cases:
        out = run(base + run_text + "EdDump\n")
        check(results(out)[-1:] == [1], "%s: result %s" % (what, results(out)), out)
        check("Falsche oder zu wenige Argumente" in out, what + ": refused with the message", out)
        check(dumps(out)[-1] == dumps(out)[0], what + ": the geometry stays", out)


def locked_plan():
    base = "EdString 0 0 3 10 0 1\nEdReadOnly\nEdDump\n"
    for cmd in ("EdRun MoveElement X/5 Y/5\n", "EdRun MoveObject\n" + P(5, 5), "EdRun ScaleObject FACTOR/2\n",
                "EdRun RotateObject XROT/0 YROT/0 ANGLE/10\n", "EdRun RotateElement ANGLE/10\n",
                "EdRun Flip\n" + P(0, 0) + P(1, 0), "EdRun CutString X/5 Y/0 LINK/P\n", "EdRun ReverseString\n"):
        out = run(base + cmd + "EdDump\n")
        check(results(out) == [1], "refused: %s" % cmd, out)
        check(dumps(out)[-1] == dumps(out)[0], "unchanged: %s" % cmd, out)
        check("nicht schreibbar" in out or "not writable" in out, "message: %s" % cmd, out)


# ---- Cutting strings ----

def cut_string():
    base = "EdString 0 0 3 10 0 1 20 0 1\nEdInfo Name Weg\nEdKeys 3 4\nEdDump\n"
    cases = [("EdRun CutString X/15 Y/0 LINK/P\n", [(0, 0, 3), (10, 0, 1), (15, 0, 1)], [(15, 0, 3), (20, 0, 1)]),
             ("EdRun CutString X/9 Y/0.5 LINK/L\n", [(0, 0, 3), (10, 0, 1)], [(10, 0, 3), (20, 0, 1)]),
             ("EdRun CutString\n" + P(15, 0, 3), [(0, 0, 3), (10, 0, 1), (15, 0, 1)], [(15, 0, 3), (20, 0, 1)]),
             ("EdRun CutString\n" + P(11, 0, 1), [(0, 0, 3), (10, 0, 1)], [(10, 0, 3), (20, 0, 1)])]
    for cmd, first, second in cases:
        out = run(base + undo_redo_script(cmd))
        check(results(out) == [0], "result of " + cmd, out)
        d = check_undo(out, None, "", cmd)
        same_points(pts_of(d, "Probe.0.0"), first, "first part " + cmd, out)
        same_points(pts_of(d, "Probe.0.2"), second, "second part " + cmd, out)
    # At an end point the string cannot be cut; a pick with another button cuts nothing.
    for cmd in ("EdRun CutString X/20 Y/0 LINK/L\n", "EdRun CutString X/20 Y/0 LINK/P\n", "EdRun CutString\n" + P(15, 0, 2),
                "EdRun CutString X/5 Y/0\n", "EdRun CutString X/nan Y/0 LINK/P\n"):
        out = run(base + cmd + "EdDump\n")
        check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "refused: " + cmd, out)
    # The second part in a new object: with NEWOBJ the keys and attributes go along, KEYS/ adds to them;
    # KEYS/ alone gives only its keys.
    out = run(base + "EdRun CutString X/15 Y/0 LINK/P NEWOBJ KEYS/5,6\nEdDump\n")
    d = dumps(out)[-1]
    check(d["keys Probe.1"] == [3, 4, 5, 6] and d.get("info Probe.1 Name") == "Weg", "NEWOBJ KEYS/ %s" % d, out)
    same_points(pts_of(d, "Probe.1.1"), [(15, 0, 3), (20, 0, 1)], "part in the new object", out)
    out = run(base + "EdRun CutString X/15 Y/0 LINK/P KEYS/5\nEdDump\n")
    d = dumps(out)[-1]
    check(d["keys Probe.1"] == [5] and "info Probe.1 Name" not in d, "KEYS/ alone %s" % d, out)
    # Arcs: start (0 0), middle (10 10), end (20 0) about (10 0), clockwise.
    arc = "EdString 0 0 3 10 10 2 20 0 2\nEdDump\n"
    c, r = (10, 0), 10

    def on(deg):
        return (c[0] + r * math.cos(math.radians(deg)), c[1] + r * math.sin(math.radians(deg)))
    q = on(45)
    out = run(arc + undo_redo_script("EdRun CutString X/%.12f Y/%.12f LINK/P\n" % q))
    d = check_undo(out, None, "", "arc insert")
    same_points(pts_of(d, "Probe.0.0"), [(0, 0, 3), (10, 10, 2), q + (2,)], "arc first part", out)
    same_points(pts_of(d, "Probe.0.1"), [q + (3,), on(22.5) + (2,), (20, 0, 2)], "arc second part", out)
    out = run(arc + "EdRun CutString X/10 Y/10 LINK/L\nEdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.0.0"), [(0, 0, 3), on(135) + (2,), (10, 10, 2)], "middle cut first", out)
    same_points(pts_of(d, "Probe.0.1"), [(10, 10, 3), on(45) + (2,), (20, 0, 2)], "middle cut second", out)
    # An arc across the bearing 0: from (10 -10) counter-clockwise through (20 0) to (10 10).
    out = run("EdString 10 -10 3 20 0 2 10 10 2\nEdRun CutString X/20 Y/0 LINK/L\nEdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.0.0"), [(10, -10, 3), on(-45) + (2,), (20, 0, 2)], "across 0, first", out)
    same_points(pts_of(d, "Probe.0.1"), [(20, 0, 3), on(45) + (2,), (10, 10, 2)], "across 0, second", out)


def cut_at_jumps():
    out = run(undo_redo_script("EdString 0 0 3 10 0 1 20 0 3 30 0 1 40 0 3 50 0 3 60 0 1\nEdDump\n"
                               "EdRun CutAtLINK_P\n"))
    d = check_undo(out, None, "", "CutAtLINK_P")
    parts = sorted(tuple(pts_of(d, k)) for k in d if k.startswith("Probe.0."))
    want = sorted([((0, 0, 3), (10, 0, 1)), ((20, 0, 3), (30, 0, 1)), ((50, 0, 3), (60, 0, 1))])
    check(len(parts) == 3, "three parts: %s" % parts, out)
    for g, w in zip(parts, want):
        same_points(list(g), list(w), "section", out)
    same_points(pts_of(d, "Probe.0.0"), [(0, 0, 3), (10, 0, 1)], "the first section stays in the string", out)
    out = run("EdString 0 0 3 10 0 1\nEdDump\nEdRun CutAtLINK_P\nEdDump\n")
    check(dumps(out)[-1] == dumps(out)[0], "no jumps, no change", out)


# ---- Cutting areas ----

def arc_coords(a, m, b, steps=2000):
    """The arc through a, m, b as points (a excluded, b included)."""
    ax, ay = a
    bx, by = m
    cx_, cy_ = b
    d = 2 * (ax * (by - cy_) + bx * (cy_ - ay) + cx_ * (ay - by))
    ux = ((ax * ax + ay * ay) * (by - cy_) + (bx * bx + by * by) * (cy_ - ay) + (cx_ * cx_ + cy_ * cy_) * (ay - by)) / d
    uy = ((ax * ax + ay * ay) * (cx_ - bx) + (bx * bx + by * by) * (ax - cx_) + (cx_ * cx_ + cy_ * cy_) * (bx - ax)) / d
    r = math.hypot(ax - ux, ay - uy)
    t0 = math.atan2(ay - uy, ax - ux)
    tm = math.atan2(by - uy, bx - ux)
    t1 = math.atan2(cy_ - uy, cx_ - ux)
    ccw = (bx - ax) * (cy_ - ay) - (by - ay) * (cx_ - ax) > 0
    def sweep(f, t):
        v = (t - f) % (2 * math.pi)
        return v if ccw else v - 2 * math.pi
    total = sweep(t0, t1)
    return [(ux + r * math.cos(t0 + total * k / steps), uy + r * math.sin(t0 + total * k / steps)) for k in range(1, steps + 1)]


def ring_coords(pts):
    """A ring of (x, y, link code) points with arcs (middle and end point of code 2) as dense coordinates."""
    out = [pts[0][:2]]
    i = 1
    run_ = 0
    while i < len(pts):
        if pts[i][2] == 2 and i + 1 < len(pts) and pts[i + 1][2] == 2:
            out += arc_coords(out[-1], pts[i][:2], pts[i + 1][:2])
            i += 2
        else:
            out.append(pts[i][:2])
            i += 1
    return out


def area_polygons(d, plan="Probe"):
    """The areas of the dump: every closed string with an area key as a ring; rings inside another are holes."""
    rings = [Polygon(ring_coords(v[3])) for k, v in sorted(d.items()) if k.startswith(plan + ".") and v and v[0] == "string"
             and v[2] != 0 and len(v[3]) > 2]
    outers = [r for r in rings if not any(o is not r and o.contains(r) for o in rings)]
    polys = []
    for o in outers:
        holes = [r for r in rings if r is not o and o.contains(r)]
        polys.append(Polygon(o.exterior.coords, [h.exterior.coords for h in holes]))
    return polys


def same_pieces(got, want, what, out, tol=1e-3):
    check(len(got) == len(want), "%s: %d pieces, GEOS %d" % (what, len(got), len(want)), out)
    left = list(want)
    for g in sorted(got, key=lambda p: p.area):
        m = [w for w in left if abs(w.area - g.area) <= tol * max(1, w.area) * 1e-2 and g.symmetric_difference(w).area <= tol * max(1, w.area)]
        check(m, "%s: piece of area %.6f (%s) not among GEOS's %s" % (what, g.area, g.wkt[:200], [w.area for w in left]), out)
        left.remove(m[0])


def cut_area_geos():
    square = "EdString DKA/1 0 0 3 100 0 1 100 100 1 0 100 1 0 0 1\n"
    dome = "EdString DKA/1 0 0 3 100 0 1 100 50 1 50 100 2 0 50 2 0 0 1\n"
    hole = "EdString OBJ/0 DKA/1 60 10 3 70 10 1 70 20 1 60 20 1 60 10 1\nEdOpen 0 0\n"
    circle_line = [(110, 20), (80, 50), (110, 80)]
    cases = [
        ("square, straight cut", square, "EdRun CutArea\n" + P(50, -10, 3) + P(50, 110) + "#CON\n",
         Polygon([(0, 0), (100, 0), (100, 100), (0, 100)]), LineString([(50, -10), (50, 110)])),
        ("square, slanted cut", square, "EdRun CutArea\n" + P(-10, 20, 3) + P(110, 70) + "#CON\n",
         Polygon([(0, 0), (100, 0), (100, 100), (0, 100)]), LineString([(-10, 20), (110, 70)])),
        ("dome, both crossings on the arc", dome, "EdRun CutArea\n" + P(-10, 80, 3) + P(110, 80) + "#CON\n",
         Polygon([(0, 0), (100, 0), (100, 50)] + arc_coords((100, 50), (50, 100), (0, 50)) + [(0, 0)]),
         LineString([(-10, 80), (110, 80)])),
        ("dome, across arc and base", dome, "EdRun CutArea\n" + P(30, -10, 3) + P(30, 110) + "#CON\n",
         Polygon([(0, 0), (100, 0), (100, 50)] + arc_coords((100, 50), (50, 100), (0, 50)) + [(0, 0)]),
         LineString([(30, -10), (30, 110)])),
        ("square with a hole", square + hole, "EdRun CutArea\n" + P(30, -10, 3) + P(30, 110) + "#CON\n",
         Polygon([(0, 0), (100, 0), (100, 100), (0, 100)], [[(60, 10), (70, 10), (70, 20), (60, 20)]]),
         LineString([(30, -10), (30, 110)])),
        ("square, picked arc as the cutting line",
         "EdString DKY/5 110 20 3 80 50 2 110 80 2\n" + square,
         "EdRun CutArea\n" + P(80, 50, 1) + "",
         Polygon([(0, 0), (100, 0), (100, 100), (0, 100)]),
         LineString([circle_line[0]] + arc_coords(*circle_line))),
    ]
    for what, setup, cmd, poly, line in cases:
        out = run(setup + "EdDump\n" + undo_redo_script(cmd))
        check(results(out) == [0], what + ": result", out)
        d = check_undo(out, None, "", what)
        want = list(split(poly, line).geoms)
        same_pieces(area_polygons(d), want, what, out)
        # The rings are closed, and no cutting line is left behind.
        for k, v in d.items():
            if v and v[0] == "string" and v[2] != 0 and k.startswith("Probe.0"):
                check(near(v[3][0], v[3][-1], 1e-9), "%s: ring %s not closed" % (what, k), out)
        check(sum(1 for v in d.values() if v and v[0] == "string" and v[2] == 0) == (1 if "picked" in what else 0),
              what + ": a cutting line left behind", out)


def cut_area_refusals():
    square = "EdString DKA/1 0 0 3 100 0 1 100 100 1 0 100 1 0 0 1\nEdDump\n"
    cases = [("misses", P(150, -10, 3) + P(150, 110) + "#CON\n", 6),
             ("touches once", P(50, -10, 3) + P(50, 50) + "#CON\n", 6),
             ("four crossings", P(20, -10, 3) + P(20, 110) + P(80, 110) + P(80, -10) + "#CON\n", 5),
             ("three crossings", P(20, -10, 3) + P(20, 110) + P(80, 50) + "#CON\n", 5),
             ("break off at the second point", P(50, -10, 3) + "#CON\n", None),
             ("another button", P(50, -10, 2), None)]
    for what, answers, message in cases:
        out = run(square + "EdRun CutArea\n" + answers + "EdDump\n")
        check(results(out) == [1], what + ": result", out)
        check(dumps(out)[-1] == dumps(out)[0], what + ": unchanged", out)
    # Not an area string.
    out = run("EdString 0 0 3 100 0 1 100 100 1 0 0 1\nEdDump\nEdRun CutArea\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "no area key", out)
    # An open boundary is closed first (link code 3), and the closing stays when the cut is refused.
    out = run("EdString DKA/1 0 0 3 100 0 1 100 100 1 0 100 1\nEdRun CutArea\n" + P(150, 0, 3) + P(150, 10) + "#CON\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), [(0, 0, 3), (100, 0, 1), (100, 100, 1), (0, 100, 1), (0, 0, 3)],
                "closed", out)
    # A line through a vertex crosses once there: with the opposite side it is a cut along the diagonal.
    out = run(square + "EdRun CutArea\n" + P(-10, -10, 3) + P(110, 110) + "#CON\nEdDump\n")
    check(results(out) == [0], "diagonal through two vertices", out)
    same_pieces(area_polygons(dumps(out)[-1]), list(split(Polygon([(0, 0), (100, 0), (100, 100), (0, 100)]),
                                                          LineString([(-10, -10), (110, 110)])).geoms), "diagonal", out)


def cut_area_relocate():
    setup = ("EdString DKA/1 0 0 3 100 0 1 100 100 1 0 100 1 0 0 1\nEdText 80 50 0 250 1 0 Rechts\n"
             "EdText 20 50 0 250 1 0 Links\nEdKeys 9\nEdOpen 0 0\nEdDump\n")
    out = run(setup + undo_redo_script("EdRun CutArea NEWOBJ RELOCATE OPEN_NEW\n" + P(50, -10, 3) + P(50, 110) + "#CON\n"))
    d = check_undo(out, None, "", "RELOCATE")
    texts = {k: v for k, v in d.items() if v and v[0] == "text"}
    where = {(round(v[1]), round(v[2])): k.split(".")[1] for k, v in texts.items()}
    rings = {k.split(".")[1]: Polygon(ring_coords(v[3])) for k, v in d.items() if v and v[0] == "string"}
    for (x, y), obj in where.items():
        check(rings[obj].contains(Point(x, y)), "text at %s lies in the ring of its object" % ((x, y),), out)
    check(len(set(where.values())) == 2 and d["keys Probe.1"] == [9], "one text moved into the new object", out)
    # Without a new object RELOCATE moves nothing.
    out = run(setup + "EdRun CutArea RELOCATE\n" + P(50, -10, 3) + P(50, 110) + "#CON\nEdDump\n")
    check(all(k.startswith("Probe.0.") for k, v in dumps(out)[-1].items() if v and v[0] == "text"), "texts stay", out)


# ---- Sections, holes and reversal ----

def reverse_string():
    cases = [("0 0 3 10 0 1", [(10, 0, 3), (0, 0, 1)]),
             ("0 0 3 10 10 2 20 0 2", [(20, 0, 3), (10, 10, 2), (0, 0, 2)]),
             ("0 0 3 10 10 2 20 0 2 30 0 1", [(30, 0, 3), (20, 0, 1), (10, 10, 2), (0, 0, 2)])]
    for pts, want in cases:
        out = run("EdString %s\nEdSelect 0\nEdDump\n" % pts + undo_redo_script("EdRun ReverseString\n"))
        same_points(pts_of(check_undo(out, None, "", "reverse"), "Probe.0.0"), want, "reversed " + pts, out)
    # Not selected: reversed all the same, after the notice.
    out = run("EdString 0 0 3 10 0 1\nEdSelect\nEdRun ReverseString\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), [(10, 0, 3), (0, 0, 1)], "not selected", out)
    check("nicht ausgewählt" in out or "not selected" in out, "notice", out)


def concat_holes():
    setup = ("EdString DKA/1 0 0 3 100 0 1 100 100 1 0 0 1\nEdString OBJ/0 DKA/1 10 5 3 20 5 1 20 8 1 10 5 1\n"
             "EdString OBJ/0 DKA/1 50 10 3 60 10 1 60 20 1 50 10 1\nEdOpen 0\nEdDump\n")
    out = run(setup + undo_redo_script("EdRun ConcatHoles\n"))
    d = check_undo(out, None, "", "ConcatHoles")
    strings = [k for k, v in d.items() if v and v[0] == "string"]
    check(strings == ["Probe.0.0"], "one string left: %s" % strings, out)
    same_points(pts_of(d, "Probe.0.0"),
                [(0, 0, 3), (100, 0, 1), (100, 100, 1), (0, 0, 1), (10, 5, 3), (20, 5, 1), (20, 8, 1), (10, 5, 1),
                 (0, 0, 3), (50, 10, 3), (60, 10, 1), (60, 20, 1), (50, 10, 1), (0, 0, 3)], "holes appended", out)
    out = run("EdString DKA/1 0 0 3 100 0 1 0 0 1\nEdDump\nEdRun ConcatHoles\nEdDump\n")
    check(results(out) == [0] and dumps(out)[-1] == dumps(out)[0], "a single string", out)


def concat_sections():
    setup = "EdString 0 0 3 10 0 1\nEdString OBJ/0 20 0 3 10 0 1\nEdString OBJ/0 20 0 3 30 5 1\nEdDump\n"
    out = run(setup + undo_redo_script("EdRun ConcatSections\n"))
    d = check_undo(out, None, "", "ConcatSections")
    strings = [k for k, v in d.items() if v and v[0] == "string"]
    check(len(strings) == 1, "joined into one: %s" % strings, out)
    same_points(pts_of(d, strings[0]), [(0, 0, 3), (10, 0, 1), (20, 0, 1), (30, 5, 1)], "chain", out)
    # The selection: a failure (an object of a plan that may not be written) shows message 2 once.
    out = run("EdString 0 0 3 1 0 1\nEdString 5 0 3 6 0 1\nEdSelect 0 1\nEdReadOnly\nEdRun ConcatSections SELECTIONLIST\n")
    check(results(out) == [1], "failing selection", out)
    check(out.count("konnten nicht verbunden") + out.count("could not be joined") == 1, "message 2 once", out)


# ---- Joining strings ----

def concat_string():
    chain = "EdString 0 0 3 10 0 1\nEdString 20 0 3 30 0 1\nEdString 20 0 3 15 1 1 10 0 1\nEdDump\n"
    out = run(chain + undo_redo_script("EdRun ConcatString\n" + P(15, 1) + "j\n"))
    check(results(out) == [0], "result", out)
    d = check_undo(out, None, "", "ConcatString")
    strings = [k for k, v in d.items() if v and v[0] == "string"]
    check(len(strings) == 1, "the sources are gone: %s" % strings, out)
    same_points(pts_of(d, strings[0]), [(30, 0, 3), (20, 0, 1), (15, 1, 1), (10, 0, 1), (0, 0, 1)], "joined", out)
    # With /noDel the sources stay beside the joined string.
    out = run(chain + "EdRun ConcatString /noDel\n" + P(15, 1) + "j\nEdDump\n")
    check(sum(1 for v in dumps(out)[-1].values() if v and v[0] == "string") == 4, "sources kept", out)
    # No: nothing changes.
    out = run(chain + "EdRun ConcatString\n" + P(15, 1) + "n\nEdDump\n")
    check(dumps(out)[-1] == dumps(out)[0], "answered no", out)
    # A string taken reversed keeps its arc.
    out = run("EdString 10 0 3 5 5 2 0 0 2\nEdString 10 0 3 20 0 1\nEdRun ConcatString\n" + P(20, 0) + "j\nEdDump\n")
    d = dumps(out)[-1]
    s_ = [v for v in d.values() if v and v[0] == "string"]
    check(len(s_) == 1, "one string", out)
    same_points(s_[0][3], [(0, 0, 3), (5, 5, 2), (10, 0, 2), (20, 0, 1)], "arc reversed", out)
    # Alone: message 6, the open object unchanged.
    out = run("EdString 0 0 3 10 0 1\nEdDump\nEdRun ConcatString\n" + P(10, 0) + "EdDump\n")
    check(dumps(out)[-1] == dumps(out)[0] and ("endet eine andere" in out or "No other string" in out), "alone", out)
    # A ring of three strings is joined once around.
    out = run("EdString 0 0 3 10 0 1\nEdString 10 0 3 5 8 1\nEdString 5 8 3 2 4 1 0 0 1\nEdRun ConcatString\n"
              + P(2, 4) + "j\nEdDump\n")
    s_ = [v for v in dumps(out)[-1].values() if v and v[0] == "string"]
    check(len(s_) == 1 and len(s_[0][3]) == 5 and near(s_[0][3][0], s_[0][3][-1]), "ring once around: %s" % s_, out)
    # A branching knot stops the automatic mode on that side.
    out = run("EdString 0 0 3 10 0 1\nEdString 10 0 3 20 5 1\nEdString 10 0 3 20 -5 1\nEdString -10 0 3 -5 1 1 0 0 1\n"
              "EdRun ConcatString\n" + P(-5, 1) + "j\nEdDump\n")
    s_ = [v[3] for v in dumps(out)[-1].values() if v and v[0] == "string"]
    check([(-10, 0, 3), (-5, 1, 1), (0, 0, 1), (10, 0, 1)] in [[tuple(p) for p in x] for x in s_], "stopped at the branch: %s" % s_, out)
    # Step mode: a picked string continues one side, traced from there; the other side stays.
    out = run(chain + "EdRun ConcatString /CST\n" + P(15, 1) + P(30, 0) + "j\nEdDump\n")
    s_ = [v[3] for v in dumps(out)[-1].values() if v and v[0] == "string"]
    check(len(s_) == 2, "step mode: %s" % s_, out)
    check([(30, 0, 3), (20, 0, 1), (15, 1, 1), (10, 0, 1)] in [[tuple(p) for p in x] for x in s_], "step mode: %s" % s_, out)
    # "#CLS" follows both sides.
    out = run(chain + "EdRun ConcatString /CST\n" + P(15, 1) + "#CLS\nj\nEdDump\n")
    s_ = [v[3] for v in dumps(out)[-1].values() if v and v[0] == "string"]
    check(len(s_) == 1, "step mode, both sides: %s" % s_, out)
    same_points(s_[0], [(30, 0, 3), (20, 0, 1), (15, 1, 1), (10, 0, 1), (0, 0, 1)], "step mode, both sides", out)


def create_net():
    net = ("EdString 0 0 3 10 0 1\nEdText 5 1 0 250 1 0 Eins\nEdKeys 7\n"
           "EdString 10 0 3 20 0 1\nEdText 15 1 0 250 1 0 Zwei\nEdKeys 7\n"
           "EdString DKY/2 0 0 3 0 10 1\nEdKeys 7\n"
           "EdString DKY/2 0 0 3 -10 0 1\nEdKeys 7\nEdSelect 0 1 2 3\nEdDump\n")
    out = run(net + undo_redo_script("EdRun ConcatString connect\n"))
    check(results(out) == [0], "result", out)
    d = check_undo(out, None, "", "CreateNet")
    strings = {k: v[3] for k, v in d.items() if v and v[0] == "string"}
    check(len([k for k in d if k.startswith("keys ")]) == 3, "the emptied object is deleted: %s" % sorted(d), out)
    same_points(strings["Probe.0.0"], [(0, 0, 3), (10, 0, 1), (20, 0, 1)], "chain joined", out)
    check(sum(1 for v in d.values() if v and v[0] == "text") == 2 and all(k.startswith("Probe.0.") for k, v in d.items() if v and v[0] == "text"),
          "the texts moved along", out)
    # A symbol on the knot makes it a node.
    out = run(net.replace("EdSelect", "EdOpen 0\nEdSymbol 10 0 0 3\nEdSelect") + "EdRun ConcatString connect\nEdDump\n")
    check(dumps(out)[-1] == dumps(out)[0], "symbol at the knot", out)
    # A ring without any node is left alone.
    ring = "EdString 0 0 3 10 0 1\nEdString 10 0 3 5 8 1\nEdString 5 8 3 0 0 1\nEdSelect 0 1 2\nEdDump\n"
    out = run(ring + "EdRun ConcatString connect\nEdDump\n")
    check(dumps(out)[-1] == dumps(out)[0], "ring untouched", out)
    # Attributes: equal values join; different values, or (strict) different names, do not.
    attr = ("EdString 0 0 3 10 0 1\nEdInfo Art Weg%s\nEdString 10 0 3 20 0 1\nEdInfo Art Weg%s\n"
            "EdString DKY/2 0 0 3 0 10 1\nEdSelect 0 1 2\nEdDump\n")
    for a, b, sw, joined in (("", "", "", True), ("", "x", "", False), ("\\nEdInfo Breite 3", "", "", False),
                              ("\\nEdInfo Breite 3", "", " force", True)):
        script = attr.replace("%s", a.replace("\\n", "\n"), 1).replace("%s", b.replace("\\n", "\n"), 1)
        out = run(script + "EdRun ConcatString connect JOINQTX/Art%s\nEdDump\n" % sw)
        n = sum(1 for v in dumps(out)[-1].values() if v and v[0] == "string")
        check(n == (2 if joined else 3), "attributes %r %r %r: %d strings" % (a, b, sw, n), out)
        if "Breite" in a and not sw:
            check("Fehlend Breite" in out, "the missing name is listed", out)
    # Without strings in the selection: message 111.
    out = run("EdString 0 0 3 1 0 1\nEdSelect\nEdRun ConcatString connect\n")
    check(results(out) == [1], "empty selection", out)


# ---- Joining across plan borders ----

def connect_plans():
    setup = ("EdPlan A 0 0 100 100\nEdString 50 50 3 98 52 1\nEdPlan B 100 0 200 100\nEdString 103 48 3 150 50 1\n"
             "EdDump\n")
    picks = "EdRun ConnectPlanElements\n" + P(50, 50) + P(150, 50)
    for method, m in ((1, (100, 50.4)), (2, (100, 50)), (3, (100, 48)), (4, (100, 52))):
        out = run(setup + undo_redo_script(picks + "%d\n" % method))
        check(results(out) == [0], "method %d: result" % method, out)
        d = check_undo(out, None, "", "method %d" % method)
        same_points(pts_of(d, "A.0.0"), [(50, 50, 3), m + (1,)], "method %d first" % method, out, eps=1e-9)
        same_points(pts_of(d, "B.0.0"), [m + (3,), (150, 50, 1)], "method %d second" % method, out, eps=1e-9)
    # Two strings of one plan: message 105 and new picks; a break off then ends with 1.
    out = run(setup + "EdRun ConnectPlanElements\n" + P(50, 50) + P(98, 52) + "#CON\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "same plan", out)
    check("selben Plan" in out or "same plan" in out, "message 105", out)
    # Plans that only touch at a corner have no common border.
    out = run("EdPlan A 0 0 100 100\nEdString 50 50 3 99 99 1\nEdPlan C 100 100 200 200\nEdString 101 101 3 150 150 1\n"
              "EdDump\nEdRun ConnectPlanElements\n" + P(50, 50) + P(150, 150) + "#CON\nEdDump\n")
    check(results(out) == [1] and ("nicht aneinander" in out or "do not touch" in out), "corner only", out)
    # A plan that may not be written: nothing moves.
    out = run(setup.replace("EdDump\n", "EdReadOnly\nEdDump\n") + picks + "1\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "read-only plan", out)


# ---- Knot moves ----

def move_knot():
    base = "EdString 0 0 3 10 0 1\nEdString 10 0 3 10 10 1\nEdString 20 20 3 30 20 1\nEdDump\n"
    # Every point at the knot goes to the new position, in one undo step.
    out = run(base + undo_redo_script("EdRun MoveKnot\n" + P(10, 0) + P(12, 3)))
    d = check_undo(out, None, "", "MoveKnot")
    same_points(pts_of(d, "Probe.0.0"), [(0, 0, 3), (12, 3, 1)], "first string's end", out)
    same_points(pts_of(d, "Probe.1.0"), [(12, 3, 3), (10, 10, 1)], "second string's start", out)
    same_points(pts_of(d, "Probe.2.0"), [(20, 20, 3), (30, 20, 1)], "other string stays", out)
    # The knot given as numbers; OBJECT moves the whole objects that meet there.
    out = run(base + "EdRun MoveKnot 10 0 /OBJECT\n" + P(11, 1) + "EdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.0.0"), [(1, 1, 3), (11, 1, 1)], "object moved", out)
    same_points(pts_of(d, "Probe.1.0"), [(11, 1, 3), (11, 11, 1)], "other object moved", out)
    # No knot there: nothing changes.
    out = run(base + "EdRun MoveKnot 5 5\n" + P(11, 1) + "EdDump\n")
    check(dumps(out)[-1] == dumps(out)[0], "no knot", out)


def circle3(a, b, c):
    """Centre and radius of the circle through three points."""
    ax, ay = a[:2]
    bx, by = b[:2]
    cx, cy = c[:2]
    d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by))
    ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d
    uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d
    return (ux, uy), math.hypot(ax - ux, ay - uy)


def connect_strings():
    from shapely.geometry import LineString, Point
    ends = "EdString 0 0 3 10 0 1\nEdString 20 20 3 20 5 1\nEdDump\n"
    picks = P(10, 0) + P(20, 5)
    # Button 1: a straight connecting string in the first string's object, one undo step for the command.
    out = run(ends + undo_redo_script("EdRun ConnectStrings\n" + picks + P(0, 0, 1) + "#CON\n"))
    d = check_undo(out, None, "", "ConnectStrings")
    same_points(pts_of(d, "Probe.0.1"), [(10, 0, 3), (20, 5, 1)], "straight connection", out)
    check("Erster Linienzug: 2D, DKY 1" in out, "first end described", out)
    # Button 2: from the nearer end (20, 5) along an arc tangent to both end lines, then straight on.
    out = run(ends + "EdRun ConnectStrings\n" + picks + P(0, 0, 2) + "#CON\nEdDump\n")
    got = pts_of(dumps(out)[-1], "Probe.0.1")
    check([c for _, _, c in got] == [3, 2, 2, 1], "fillet codes %s" % got, out)
    same_points([got[0], got[2], got[3]], [(20, 5, 3), (15, 0, 2), (10, 0, 1)], "fillet ends", out, eps=1e-9)
    centre, r = circle3(*got[:3])
    check(abs(LineString([(0, 0), (30, 0)]).distance(Point(centre)) - r) < 1e-9 and
          abs(LineString([(20, -10), (20, 30)]).distance(Point(centre)) - r) < 1e-9,
          "GEOS: the arc about %s (r %s) touches both end lines" % (centre, r), out)
    # Parallel ends facing the same way: the shorter end is extended level, a half circle bulges forward.
    out = run("EdString 0 0 3 10 0 1\nEdString 0 4 3 14 4 1\nEdRun ConnectStrings\n" + P(10, 0) + P(14, 4) +
              P(0, 0, 2) + "#CON\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.1"), [(10, 0, 3), (14, 0, 1), (16, 2, 2), (14, 4, 2)], "turn", out,
                eps=1e-9)
    # Button 2 on ends whose lines meet behind one of them: no connection, message 4.
    out = run("EdString 0 0 3 10 0 1\nEdString 5 5 3 5 20 1\nEdDump\nEdRun ConnectStrings\n" + P(10, 0) +
              P(5, 5) + P(0, 0, 2) + "#CON\nEdDump\n")
    check("nicht möglich" in out and dumps(out)[0] == dumps(out)[1], "behind an end", out)
    # Button 3: both ends moved to the meeting point; answered no, both strings stay as they were.
    out = run(ends + "EdRun ConnectStrings\n" + picks + P(0, 0, 3) + "j\n#CON\nEdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.0.0"), [(0, 0, 3), (20, 0, 1)], "first extended", out, eps=1e-9)
    same_points(pts_of(d, "Probe.1.0"), [(20, 20, 3), (20, 0, 1)], "second extended", out, eps=1e-9)
    out = run(ends + "EdRun ConnectStrings\n" + picks + P(0, 0, 3) + "n\n#CON\nEdDump\n")
    check(dumps(out)[0] == dumps(out)[-1], "declined extension", out)
    # Button 3 with a straight end and an arc end whose circle the line cuts twice: a pick half-way between
    # the previewed candidates takes the second; the arc's end moves along its circle, its middle point stays.
    arc = "EdString 0 -5 3 10 -5 1\nEdString 30 0 3 40 10 2 50 0 2\n"
    out = run(arc + "EdRun ConnectStrings\n" + P(10, -5) + P(50, 0) + P(0, 0, 3) + P(40, -5) + "j\n#CON\nEdDump\n")
    d = dumps(out)[-1]
    x = 40 + math.sqrt(75)
    same_points(pts_of(d, "Probe.0.0"), [(0, -5, 3), (x, -5, 1)], "straight end to the second crossing", out, eps=1e-9)
    same_points(pts_of(d, "Probe.1.0"), [(30, 0, 3), (40, 10, 2), (x, -5, 2)], "arc extended", out, eps=1e-9)
    # Picks on nothing and on an inner point are asked again; /undo answered no removes the connection.
    out = run("EdString 0 0 3 5 1 1 10 0 1\nEdString 20 0 3 30 0 1\nEdDump\nEdRun ConnectStrings /undo\n" +
              P(500, 500) + P(5, 1) + P(10, 0) + P(20, 0) + P(0, 0, 1) + "n\n#CON\nEdDump\n")
    check("Hier liegt kein Linienzug" in out and "kein Endpunkt" in out, "bad picks", out)
    check(dumps(out)[0] == dumps(out)[-1] and results(out) == [0], "connection not kept", out)


def line_segments():
    line = "EdString 0 0 3 10 0 1 20 0 1 30 0 1\nEdDump\n"
    a, b = "#L 5 0\n", "#L 25 0\n"
    # "D" deletes the middle piece; the outer pieces stay in the string with a jump between them. One undo
    # step; the picks in reverse order give the same pieces.
    for picks in (a + b, b + a):
        out = run(line + undo_redo_script("EdRun EditLineSegment\n" + picks + "D\n"))
        d = check_undo(out, None, "", "EditLineSegment")
        same_points(pts_of(d, "Probe.0.0"), [(0, 0, 3), (5, 0, 1), (25, 0, 3), (30, 0, 1)], "deleted", out)
        check(len([k for k in d if k.startswith("Probe.0.")]) == 1, "no other strings %s" % d, out)
    # Nothing done, confirmed with OLD/1 NEW/1: the string rebuilt with zero-length jumps at both cuts;
    # declined: the string as it was.
    out = run(line + "EdRun EditLineSegment OLD/1 NEW/1\n" + a + b + "E\nj\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), [(0, 0, 3), (5, 0, 1), (5, 0, 3), (10, 0, 1), (20, 0, 1),
                                                     (25, 0, 1), (25, 0, 3), (30, 0, 1)], "rebuilt", out)
    out = run(line + "EdRun EditLineSegment\n" + a + b + "E\nn\nEdDump\n")
    check(dumps(out)[0] == dumps(out)[-1], "declined", out)
    # COPY/3 and C/3 make three copies each, "C" one; the middle piece itself stays a string of its own.
    mid = [(5, 0, 3), (10, 0, 1), (20, 0, 1), (25, 0, 1)]
    for action, copies in (("COPY/3", 3), ("C/3", 3), ("C", 1)):
        out = run(line + "EdRun EditLineSegment\n" + a + b + action + "\nE\nEdDump\n")
        d = dumps(out)[-1]
        strings = [v[3] for k, v in d.items() if k.startswith("Probe.0.") and v[0] == "string"]
        check(len(strings) == 2 + copies and strings.count(strings[1]) == 1 + copies, "%s: %s" % (action, strings), out)
        same_points(strings[1], mid, "middle piece", out)
    # A move by two positions, and one given only by its target (the piece's first point goes there).
    out = run(line + "EdRun EditLineSegment\n" + a + b + "M\n" + P(5, 5) + P(5, 10) + "E\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.1"), [(x, y + 5, c) for x, y, c in mid], "moved", out)
    out = run(line + "EdRun EditLineSegment\n" + a + b + "M\n" + P(7, 7) + "#CON\nE\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.1"), [(x + 2, y + 7, c) for x, y, c in mid], "moved to target", out)
    # Cuts in arcs (the arc about (10, 0) through (10, 10)): in the second half, the piece before ends with the
    # old middle point and the cut, the piece after starts with the cut, a new middle point and the arc end;
    # at the middle point itself, the piece before ends with a new middle point and the old one.
    arc = "EdString 0 0 3 10 10 2 20 0 2 30 0 1\n"
    c45 = (10 + 10 * math.cos(math.pi / 4), 10 * math.sin(math.pi / 4))
    out = run(arc + "EdRun EditLineSegment OLD/3\n#L %.12g %.12g\n" % c45 + b + "E\nj\nEdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.0.1"), [(0, 0, 3), (10, 10, 2), c45 + (2,)], "before the cut", out, eps=1e-6)
    m = pts_of(d, "Probe.0.2")
    c22 = (10 + 10 * math.cos(math.pi / 8), 10 * math.sin(math.pi / 8))
    same_points(m, [c45 + (3,), c22 + (2,), (20, 0, 2), (25, 0, 1)], "after the cut", out, eps=1e-6)
    same_points(pts_of(d, "Probe.0.3"), [(25, 0, 3), (30, 0, 1)], "last piece", out)
    check(pts_of(d, "Probe.0.0") == [], "OLD/3 leaves the string empty", out)
    out = run(arc + "EdRun EditLineSegment OLD/3\n" + P(10, 10) + b + "E\nj\nEdDump\n")
    d = dumps(out)[-1]
    c135 = (10 - 10 * math.cos(math.pi / 4), 10 * math.sin(math.pi / 4))
    same_points(pts_of(d, "Probe.0.1"), [(0, 0, 3), c135 + (2,), (10, 10, 2)], "before the middle", out, eps=1e-6)
    same_points(pts_of(d, "Probe.0.2"), [(10, 10, 3), c45 + (2,), (20, 0, 2), (25, 0, 1)], "from the middle", out,
                eps=1e-6)
    # Both cuts on one arc, given in reverse order.
    out = run(arc + "EdRun EditLineSegment OLD/3\n#L %.12g %.12g\n" % c45 + "#L %.12g %.12g\n" % c135 +
              "E\nj\nEdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.0.2"), [c135 + (3,), (10, 10, 2), c45 + (2,)], "one arc", out, eps=1e-6)
    # Kept positions: DeleteLineSegment with the first pick on the string's first point leaves no piece
    # before; CopyLineSegment copies the piece into the open object; nothing kept: message 10.
    out = run(line + "EdRun IdentifyLineSegment\n" + P(0, 0) + "#L 15 0\nEdRun DeleteLineSegment\nj\nEdDump\n"
              "EdRun DeleteLineSegment\n")
    d = dumps(out)[-1]
    check([k for k in d if k.startswith("Probe.0.")] == ["Probe.0.0"], "only the piece after %s" % d, out)
    same_points(pts_of(d, "Probe.0.0"), [(15, 0, 3), (20, 0, 1), (30, 0, 1)], "piece after", out)
    check(results(out) == [0, 0, 1] and "Kein Linienabschnitt gemerkt" in out, "delete results", out)
    out = run(line + "EdRun IdentifyLineSegment\n" + a + b + "EdRun CopyLineSegment\nj\nEdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.0.0"), [(0, 0, 3), (10, 0, 1), (20, 0, 1), (30, 0, 1)], "source kept", out)
    same_points(pts_of(d, "Probe.0.1"), mid, "copy", out)
    # Equal positions are asked again; a pick off the string is not taken.
    out = run(line + "EdRun EditLineSegment\n" + a + a + a + b + "D\nEdDump\n")
    check("fallen zusammen" in out, "equal picks", out)
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), [(0, 0, 3), (5, 0, 1), (25, 0, 3), (30, 0, 1)], "after", out)


def move_symbol():
    base = "EdString 0 0 3 10 0 1\nEdSymbol 3 3 0.4 12\nEdOpen 0 1 0\nEdDump\n"
    out = run(base + undo_redo_script("EdRun MoveSymbolInteractive\n" + P(7, 8)))
    d = check_undo(out, None, "", "MoveSymbolInteractive")
    check(near(d["Probe.0.1"][1:3], (7, 8)) and abs(d["Probe.0.1"][3] - 0.4) < 1e-6, "moved %s" % (d["Probe.0.1"],), out)
    # Snapped to the line within TOL_CR and turned along it, reversed on its right side.
    for pick, angle in (((6, -0.5), math.pi), ((4, 0.5), 0.0)):
        out = run(base + "EdVar TOL_CR 2\nEdRun MoveSymbolInteractive /SNAP_L /AUTO_DIRECTION\n" + P(*pick) + "EdDump\n")
        s_ = dumps(out)[-1]["Probe.0.1"]
        check(near(s_[1:3], (pick[0], 0), 1e-9) and abs(s_[3] - angle) < 1e-6, "snapped %s: %s" % (pick, s_), out)


CASES = {n: f for n, f in list(globals().items()) if callable(f) and n in (
    "move_element", "move_object", "scale_object", "rotate_object", "rotate_element", "flip", "beyond_the_doubles",
    "locked_plan",
    "cut_string", "cut_at_jumps", "cut_area_geos", "cut_area_refusals", "cut_area_relocate", "reverse_string",
    "concat_holes", "concat_sections", "concat_string", "create_net", "connect_plans", "move_knot", "move_symbol",
    "connect_strings", "line_segments")}


def main(cases=None):
    """Runs the case named on the command line; `cases` is the table of another session test file."""
    global ARGS
    cases = cases or CASES
    ap = argparse.ArgumentParser()
    ap.add_argument("case")
    ap.add_argument("--bin", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--data", required=True)
    ARGS = ap.parse_args()
    try:
        cases[ARGS.case]()
    except Failure as e:
        print("FAIL:", e)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
