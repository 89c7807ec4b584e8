#!/usr/bin/env python3
"""Session tests of stepping through open items and selected objects, the settings exchange, symbol and text
relocation, multi-line texts, the navigation service and 3D walls. Scenes are built with editverbs and
exverbs; expected values come from the formulas here (and GEOS through shapely for inside tests)."""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

from shapely.geometry import Point, Polygon

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edit_tests import P, check, check_like_reference, dumps, main as run_case, results, run  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def xdumps(out):
    """Every ExDump of the output: a dict from element names to their settings."""
    found, cur = [], None
    for l in out.splitlines():
        if l == "xdump:":
            cur = {}
        elif l == "end xdump":
            found.append(cur)
            cur = None
        elif cur is not None:
            m = re.match(r"xstring (\S+) (\d+) (\d+):(.*)", l)
            if m:
                v = m.group(4).split()
                cur[m.group(1)] = {"kind": "string", "dky": int(m.group(2)), "dka": int(m.group(3)),
                                   "points": [(float(v[i]), float(v[i + 1]), float(v[i + 2]), int(v[i + 3]),
                                               int(v[i + 4]), int(v[i + 5])) for i in range(0, len(v), 6)]}
                continue
            m = re.match(r"xtext (\S+): (\S+) (\S+) (\S+) (\S+) dky (\d+) dka (\d+) font (\d+) size (\d+) mode (\d+) "
                         r"flags (\d+) len (\S+) prev (\d) (\S+)$", l)
            if m:
                g = m.groups()
                cur[g[0]] = {"kind": "text", "x": float(g[1]), "y": float(g[2]), "z": float(g[3]),
                             "angle": float(g[4]), "dky": int(g[5]), "dka": int(g[6]), "font": int(g[7]),
                             "size": int(g[8]), "mode": int(g[9]), "flags": int(g[10]), "length": float(g[11]),
                             "prev": int(g[12]),
                             "content": "" if g[13] == "-" else g[13].replace("\\n", "\n").replace("\\s", " ")}
                continue
            m = re.match(r"xsymbol (\S+): (\S+) (\S+) (\S+) (-?\d+)", l)
            if m:
                cur[m.group(1)] = {"kind": "symbol", "x": float(m.group(2)), "y": float(m.group(3)),
                                   "angle": float(m.group(4)), "number": int(m.group(5))}
    return found


def opens(out):
    return re.findall(r"^open: (.*)$", out, re.M)


def check_undo_x(out, what):
    """The last four ExDumps: before, changed, undone (equal to before), redone (equal to changed)."""
    d = xdumps(out)
    check(len(d) >= 4, "%s: %d dumps" % (what, len(d)), out)
    before, changed, undone, redone = d[-4:]
    check(undone == before, "%s: undo does not give back the state before" % what, out)
    check(redone == changed, "%s: redo does not give the changed state again" % what, out)
    check(changed != before, "%s: nothing changed" % what, out)
    return before, changed


def undo_script(cmd):
    return "ExDump\n" + cmd + "ExDump\nEdUndo\nExDump\nEdRedo\nExDump\n"


# ---- Stepping through elements and points ----

SCENE = ("EdString 0 0 3 10 0 1 20 0 1\nEdText 1 1 0 250 1 0 eins\nEdText 2 2 0 250 1 0 zwei\n"
         "EdSymbol 5 5 0 3\nEdString 100 0 3 110 0 1\n")


def open_items():
    base = SCENE + "EdOpen 0 0 0\n"
    cases = [  # command, result, open object, element, point afterwards
        ("OpenElement 2", 0, "Probe.0.1"),
        ("OpenElement 2 TEXT", 0, "Probe.0.2"),
        ("OpenElement 1 SYMBOL", 0, "Probe.0.3"),
        ("OpenElement 1 string", 0, "Probe.0.0"),
        ("OpenElement 3 TEXT", 1, "Probe.0.0"),   # two texts only: the open element stays
        ("OpenElement 9", 1, "Probe.0.0"),
        ("OpenElement 0", 1, "Probe.0.0"),
        ("OpenElement -2", 1, "Probe.0.0"),
        ("OpenElement drei", 1, "Probe.0.0"),
    ]
    for cmd, res, element in cases:
        out = run(base + "EdRun %s\nExOpen\n" % cmd)
        check(results(out) == [res], "%s: result %s" % (cmd, results(out)), out)
        check(opens(out)[-1].split()[:2] == ["Probe.0", element], "%s: open %s" % (cmd, opens(out)), out)
        check(("Nummer muss eine ganze Zahl" in out) == (cmd.split()[1] in ("0", "-2", "drei")), "%s: message 2" % cmd, out)
    out = run(base + "ExClear\nEdRun OpenElement 1\n")
    check(results(out) == [1] and "Kein (offenes) Objekt" in out, "no open object", out)
    for cmd in ("OpenElement", "OpenElement HELP", "OpenPoint", "OpenPoint /h"):
        out = run(base + "EdRun %s\nExOpen\n" % cmd)
        check(results(out) == [0] and "öffnet" in out, "help of %s" % cmd, out)
        check(opens(out)[-1] == "Probe.0 Probe.0.0 Probe.0.0.0", "help changes nothing: %s" % cmd, out)

    cases = [  # the open point before (index), command, result, open point afterwards
        (0, "OpenPoint 2", 0, "Probe.0.0.1"),
        (0, "OpenPoint last", 0, "Probe.0.0.2"),
        (0, "OpenPoint NEXT", 0, "Probe.0.0.1"),
        (2, "OpenPoint PREV", 0, "Probe.0.0.1"),
        (2, "OpenPoint NEXT", 0, "-"),            # past the end: no open point
        (0, "OpenPoint PREV", 0, "-"),
        (1, "OpenPoint 4", 1, "Probe.0.0.1"),     # three points only: the open point stays
        (1, "OpenPoint 0", 1, "Probe.0.0.1"),
    ]
    for before, cmd, res, point in cases:
        out = run(SCENE + "EdOpen 0 0 %d\nEdRun %s\nExOpen\n" % (before, cmd))
        check(results(out) == [res], "%s from %d: result %s" % (cmd, before, results(out)), out)
        check(opens(out)[-1].split()[2] == point, "%s from %d: open %s" % (cmd, before, opens(out)), out)
    out = run(SCENE + "EdOpen 0 0\nEdRun OpenPoint NEXT\nEdRun OpenPoint 1\nExOpen\n")
    check(results(out) == [1, 0] and "Kein (offener) Punkt" in out, "NEXT without open point", out)
    check(opens(out)[-1].split()[2] == "Probe.0.0.0", "then the first point", out)
    out = run(SCENE + "EdOpen 0\nEdRun OpenPoint 1\n")
    check(results(out) == [1] and "Kein offenes Element" in out, "no open element", out)
    out = run(SCENE + "EdRun Redraw\nEdRun Redraw ASYNC\nEdRun Redraw HELP\n")
    check(results(out) == [0, 0, 0] and "zeichnet die Ansicht neu" in out, "Redraw", out)


# ---- Stepping through selected objects ----

def open_selected():
    base = SCENE + "EdString 200 0 3 210 5 1\nEdKeys 7 9\nEdSelect 0 2 1\nEdOpen 0\n"
    # NEXT opens the selected objects in list order, then message 5 and 1.
    out = run(base + "EdRun OpenSelectedObject NEXT\nExOpen\n" * 4)
    check(results(out) == [0, 0, 0, 1], "NEXT results %s" % results(out), out)
    got = [o.split()[0] for o in opens(out)]
    check(got == ["Probe.0", "Probe.2", "Probe.1", "Probe.1"], "NEXT order %s" % got, out)
    check("Das letzte ausgewählte Objekt ist erreicht" in out, "message 5", out)
    # /RESTART starts with the first again.
    out = run(base + "EdRun OpenSelectedObject NEXT\nEdRun OpenSelectedObject NEXT\nEdRun OpenSelectedObject NEXT /RESTART\nExOpen\n")
    check(opens(out)[-1].split()[0] == "Probe.0", "restart", out)
    # Asked: no, no, yes opens the third; each shown object is described (position, keys, element counts).
    out = run(base + "EdRun OpenSelectedObject\nn\nn\nj\nExOpen\n")
    check(results(out) == [0] and opens(out)[-1].split()[0] == "Probe.1", "asked walk %s" % opens(out), out)
    check(out.count("Dieses Objekt öffnen?") == 3, "three questions", out)
    check("Objekt 3 im Plan Probe" in out and " 7\n 9\n" in out, "description of the third object", out)
    check("Linien 1, Symbole 1, Texte 2, Informationen 0, Punktelemente 0, andere 0" in out, "counts", out)
    out = run(base + "EdRun OpenSelectedObject SILENT\nj\n")
    check("im Plan" not in out and "Linien" not in out, "SILENT describes nothing", out)
    # No to all: the list runs out, 1; DESELECT takes the declined objects out of the selection.
    out = run(base + "EdRun OpenSelectedObject DESELECT\nn\nj\nExSelected\n")
    check(results(out) == [0] and "selected: Probe.2 Probe.1" in out, "DESELECT", out)
    out = run(base + "EdRun OpenSelectedObject\nn\nn\nn\nExOpen\n")
    check(results(out) == [1] and opens(out)[-1].split()[0] == "Probe.0", "all declined", out)
    # A cancel clears the walk: the next call starts again with the first selected object.
    out = run(base + "EdRun OpenSelectedObject NEXT\nEdRun OpenSelectedObject\na\nEdRun OpenSelectedObject NEXT\nExOpen\n")
    check(results(out) == [0, 1, 0] and opens(out)[-1].split()[0] == "Probe.0", "after a cancel", out)
    # An object opened by hand: the walk goes on after the last one shown ...
    out = run(base + "EdRun OpenSelectedObject NEXT\nEdOpen 1\nEdRun OpenSelectedObject NEXT\nExOpen\n")
    check(opens(out)[-1].split()[0] == "Probe.2", "after an object opened by hand", out)
    # ... or with the first selected object when that one was deselected meanwhile.
    out = run(base + "EdRun OpenSelectedObject NEXT\nEdSelect 1 0\nEdOpen 1\nEdRun OpenSelectedObject NEXT\nExOpen\n")
    check(opens(out)[-1].split()[0] == "Probe.1", "follower deselected %s" % opens(out), out)
    # Deleted meanwhile: the walk never touches the old handle.
    out = run(base + "EdRun OpenSelectedObject NEXT\nEdOpen 2\nEdRun DeleteObject\nj\nEdOpen 1\nEdRun OpenSelectedObject NEXT\nExOpen\n")
    check(opens(out)[-1].split()[0] == "Probe.0" and results(out)[-1] == 0, "follower deleted %s" % opens(out), out)
    # ZOOM: the window on the object's extent with the margin of SYSTEM.Umgebung.
    # ZOOM: the window on the object's extent with the margin of SYSTEM.Umgebung; the shown object is marked
    # while the question stands.
    scene = "EdString 0 0 3 10 0 1 20 5 1\nEdSelect 0\n"
    out = run(scene + "EdVar SYSTEM.Umgebung 3\nExDisplayLog\nEdRun OpenSelectedObject ZOOM\nj\nExView\nExDisplayLog\n")
    check(results(out) == [0] and "view: 10.000000 2.500000 13.000000 5.500000" in out, "zoom", out)
    log = out.split("display log:")[-1]
    check(log.index("highlight 4 2") < log.index("zoom -2 13.000000 5.500000") < log.index("highlight 4 0"), "marks", out)
    out = run(scene + "ExDisplayLog\nEdRun OpenSelectedObject NEXT\nExDisplayLog\n")
    check("highlight" not in out.split("display log:")[-1] and "zoom" not in out.split("display log:")[-1],
          "NEXT neither marks nor zooms", out)
    # An object without extent is not zoomed to (core error 468) but still opened.
    out = run("EdString 0 0 3 1 1 1\nEdString\nEdSelect 1\nExDisplayLog\nEdRun OpenSelectedObject ZOOM NEXT\nExOpen\nExDisplayLog\n")
    check(results(out) == [0] and "keine gültige Ausdehnung" in out and opens(out)[-1].split()[0] == "Probe.1", "empty extent", out)
    check("zoom" not in out.split("display log:")[-1], "no zoom for an empty extent", out)
    out = run(base + "EdRun OpenSelectedObject HELP\n")
    check(results(out) == [0] and "zeigt die ausgewählten Objekte" in out, "help", out)
    out = run(SCENE + "EdSelect\nEdRun OpenSelectedObject NEXT\n")
    check(results(out) == [1], "empty selection", out)


# ---- Symbol and text relocation ----

def ring(pts):
    return "EdString %s\n" % " ".join("%.12g %.12g %d" % (x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(pts + [pts[0]]))


SQUARE = [(0, 0), (100, 0), (100, 100), (0, 100)]


def relocate_symbol():
    def symbol_after(pts, at, switches="", extra=""):
        out = run(ring(pts) + "EdSymbol %g %g 0 4\n" % at + extra + "EdOpen 0\nEdRun RelocateSymPosition %s\nExDump\n" % switches)
        return out, xdumps(out)[-1]["Probe.0.1"]

    # 5 from an edge of a 100 x 100 square: 5 < sqrt(10000) * 0.1, so to the centre; 20 from it stays.
    for at, tol, want in (((5, 50), "", (50, 50)), ((50, 97), "", (50, 50)), ((20, 50), "", (20, 50)),
                          ((5, 50), "TOL/0.01", (5, 50)), ((5, 50), "TOL/0.3", (50, 50))):
        out, sym = symbol_after(SQUARE, at, tol)
        check(results(out) == [0] and abs(sym["x"] - want[0]) < 1e-9 and abs(sym["y"] - want[1]) < 1e-9,
              "square, symbol at %s %s: %s" % (at, tol, sym), out)
    out = run(ring(SQUARE) + "EdSymbol 5 50 0 4\nEdOpen 0\n" + undo_script("EdRun RelocateSymPosition DEBUG\n"))
    check_undo_x(out, "RelocateSymPosition")
    check(re.search(r"Objekt PTR_[0-9a-f]+: Symbol wurde verschoben\n    #P 50.000000 50.000000\n"
                    r"    Fla 10000.000000, Min Abstand 10.000000, Abstand vorher 5.000000, Abstand nachher 50.000000", out),
          "trace", out)
    # An L whose extent centre lies outside: the mean of its points after the first, when inside (GEOS says).
    ell = [(0, 0), (50, 0), (100, 0), (100, 45), (10, 45), (10, 100), (0, 100)]
    poly = Polygon(ell)
    mean = (sum(x for x, _ in ell[1:] + [ell[0]]) / 7, sum(y for _, y in ell[1:] + [ell[0]]) / 7)
    check(not poly.contains(Point(50, 50)) and poly.contains(Point(*mean)), "the L fixture")
    tol = 0.04
    minimum = math.sqrt(poly.area) * tol
    check(2 < minimum < poly.exterior.distance(Point(*mean)), "the L fixture distances")
    out, sym = symbol_after(ell, (50, 2), "TOL/%g" % tol)
    check(abs(sym["x"] - mean[0]) < 1e-9 and abs(sym["y"] - mean[1]) < 1e-9, "L: to the mean %s %s" % (sym, mean), out)
    # A thin symmetric L: centre and mean both outside, the symbol stays.
    thin = [(0, 0), (100, 0), (100, 10), (10, 10), (10, 100), (0, 100)]
    check(not Polygon(thin).contains(Point(50, 50)), "thin L fixture")
    out, sym = symbol_after(thin, (50, 2), "TOL/0.5")
    check((sym["x"], sym["y"]) == (50, 2), "thin L: stays %s" % sym, out)
    # Objects that do not fit are passed over: two symbols, a symbol outside, an open string.
    for what, script in (("two symbols", ring(SQUARE) + "EdSymbol 5 50 0 4\nEdSymbol 60 60 0 4\n"),
                         ("outside", ring(SQUARE) + "EdSymbol -5 50 0 4\n"),
                         ("open string", "EdString 0 0 3 100 0 1 100 100 1 0 100 1\nEdSymbol 5 50 0 4\n")):
        out = run(script + "EdOpen 0\nExDump\nEdRun RelocateSymPosition\nExDump\n")
        check(results(out) == [0] and xdumps(out)[0] == xdumps(out)[1], what, out)
    # The selection: each object for itself.
    out = run(ring(SQUARE) + "EdSymbol 5 50 0 4\n" + ring([(200, 0), (300, 0), (300, 100), (200, 100)]) +
              "EdSymbol 298 50 0 4\nEdSelect 0 1\nEdRun RelocateSymPosition SELECTIONLIST\nExDump\n")
    d = xdumps(out)[-1]
    check((d["Probe.0.1"]["x"], d["Probe.1.1"]["x"]) == (50, 250), "selection %s" % d, out)
    out = run(ring(SQUARE) + "EdSymbol 5 50 0 4\nExClear\nEdRun RelocateSymPosition\n")
    check(results(out) == [1] and "Kein (offenes) Objekt" in out, "no open object", out)
    out = run(ring(SQUARE) + "EdSymbol 5 50 0 4\nEdReadOnly\nEdOpen 0\nEdRun RelocateSymPosition\nExDump\n")
    check(xdumps(out)[-1]["Probe.0.1"]["x"] == 5 and "nicht schreibbar" in out, "read-only plan", out)
    out = run("EdRun RelocateSymPosition HELP\n")
    check(results(out) == [0] and "zentrale Stelle" in out, "help", out)


def text_row(xs, dky=1, y=0, leader=None):
    """One object per text; each text 4 long and 0.5 high (size 50000) at (x, y); with `leader` a leader string
    ending at the text's reference point."""
    script = ""
    for x in xs:
        if leader:
            script += "EdString %g %g 3 %g %g 1 %g %g 1\n" % (x, y - 5, x, y - 2, x, y)
        else:
            script += "EdString 1000 1000 3 1001 1000 1\n"
        script += "ExText %g %g 0 50000 1 1 0 %d 4 T%g\n" % (x, y, dky, x)
    return script + "EdSelect %s\n" % " ".join(str(i) for i in range(len(xs)))


def text_xs(d, n):
    return [round(d["Probe.%d.1" % i]["x"], 9) for i in range(n)]


def relocate_text():
    cases = [  # positions, switches, positions afterwards
        ([0, 3, 6], "", [0, 4.1, 8.2]),
        ([0, 3, 6], "SPACE/0", [0, 4, 8]),
        ([6, 0, 3], "", [6, -2.2, 1.9]),               # the row runs from the first text to the second: westwards
        ([0, 3, 6], "FUNCTION/DOWN", [-2.2, 1.9, 6]),
        ([0, 3, 10, 13], "FUNCTION/UP", [0, 4.1, 10, 14.1]),
        ([0, 3, 10, 13], "FUNCTION/DOWN", [-1.1, 3, 8.9, 13]),
        ([0, 3, 10, 13], "FUNCTION/INNER", [0, 4.1, 8.9, 13]),
        ([0, 3, 6], "FUNCTION/VERTICAL", [0, 3, 6]),
        ([0, 3], "", [0, 3]),                          # two texts: dropped while rows need three, never spread
        ([0, 5, 10], "", [0, 5, 10]),                  # no overlap
    ]
    for xs, sw, want in cases:
        out = run(text_row(xs) + "EdRun RelocateTextPosition %s\nExDump\n" % sw)
        got = text_xs(xdumps(out)[-1], len(xs))
        check(results(out) == [0] and all(abs(g - w) < 1e-6 for g, w in zip(got, want)),
              "%s %s: %s, want %s" % (xs, sw, got, want), out)
        # GEOS: after a spreading function no two frames overlap any more.
        if "VERTICAL" not in sw and len(xs) > 2:
            boxes = [Polygon([(x, 0), (x + 4, 0), (x + 4, 0.5), (x, 0.5)]) for x in got]
            worst = max(boxes[i].intersection(boxes[j]).area for i in range(len(boxes)) for j in range(i + 1, len(boxes)))
            check(worst < 1e-9, "%s %s: frames still overlap (%g)" % (xs, sw, worst), out)
    # A row along a slanted line moves along it.
    a = math.radians(30)
    script = "".join("EdString 1000 1000 3 1001 1000 1\nExText %.12g %.12g %.12g 50000 1 1 0 1 4 T\n"
                     % (t * math.cos(a), t * math.sin(a), a) for t in (0, 3, 6)) + "EdSelect 0 1 2\n"
    out = run(script + "EdRun RelocateTextPosition SPACE/0\nExDump\n")
    d = xdumps(out)[-1]
    for i, t in enumerate((0, 4, 8)):
        got = (d["Probe.%d.1" % i]["x"], d["Probe.%d.1" % i]["y"])
        check(abs(got[0] - t * math.cos(a)) < 1e-6 and abs(got[1] - t * math.sin(a)) < 1e-6, "slanted %d %s" % (i, got), out)
    # One undo step.
    out = run(text_row([0, 3, 6]) + undo_script("EdRun RelocateTextPosition\n"))
    check_undo_x(out, "RelocateTextPosition")
    # The leader ends move with their texts; POLYLINE takes the point before the end along.
    for mode, second in (("", -2), ("ANKERMODE/LINE", -2), ("ANKERMODE/POLYLINE", None)):
        out = run(text_row([0, 3, 6], leader=True) + "EdRun RelocateTextPosition ANKER %s\nExDump\n" % mode)
        d = xdumps(out)[-1]
        for i, x in enumerate((0, 4.1, 8.2)):
            pts = d["Probe.%d.0" % i]["points"]
            x0 = (0, 3, 6)[i]
            check(abs(pts[2][0] - x) < 1e-6 and pts[2][1] == 0 and pts[0][0] == x0, "anchor %s %d: %s" % (mode, i, pts), out)
            check(abs(pts[1][0] - (x if second is None else x0)) < 1e-6, "neighbour %s %d: %s" % (mode, i, pts), out)
    out = run(text_row([0, 3, 6], leader=True) + "EdRun RelocateTextPosition\nExDump\n")
    check([p[0] for p in xdumps(out)[-1]["Probe.1.0"]["points"]] == [3, 3, 3], "no ANKER: leaders stay", out)
    # Filters: DKY and DKA on the texts, KEY on the objects; a text that fails a filter does not hide the
    # later texts of its object.
    one = ("EdString 1000 1000 3 1001 1000 1\n" + "".join("ExText %g %g 0 50000 1 1 0 %d 4 T\n" % (x, y, k)
           for x, y, k in ((0, 0, 5), (0, 50, 9), (3, 0, 5), (6, 0, 5))) + "EdKeys 12\nEdSelect 0\n")
    for sw, want in (("DKY/5", [0, 0, 4.1, 8.2]), ("DKY/5 KEY/12", [0, 0, 4.1, 8.2]), ("DKY/5 KEY/13", [0, 0, 3, 6]),
                     ("DKY/9", [0, 0, 3, 6]), ("DKY/5 DKA/1", [0, 0, 3, 6])):
        out = run(one + "EdRun RelocateTextPosition %s\nExDump\n" % sw)
        d = xdumps(out)[-1]
        got = [round(d["Probe.0.%d" % k]["x"], 9) for k in (1, 2, 3, 4)]
        check(got == want, "filter %s: %s" % (sw, got), out)
    # PTR/ names the texts instead of the selection; a bad handle is refused.
    out = run(text_row([0, 3, 6, 9]) + "EdSelect\nExRunElements 0.1 1.1 2.1 -- RelocateTextPosition SPACE/0 PTR/#1,#2,#3\nExDump\n")
    check(text_xs(xdumps(out)[-1], 4) == [0, 4, 8, 9], "PTR %s" % text_xs(xdumps(out)[-1], 4), out)
    out = run(text_row([0, 3, 6]) + "ExDump\nEdRun RelocateTextPosition PTR/PTR_1234,zz\nExDump\n")
    check(results(out) == [1] and xdumps(out)[0] == xdumps(out)[1], "bad PTR", out)
    out = run(text_row([0, 3, 6]) + "EdReadOnly\nExDump\nEdRun RelocateTextPosition\nExDump\n")
    check(xdumps(out)[0] == xdumps(out)[1] and "nicht schreibbar" in out, "read-only plan", out)
    out = run("EdRun RelocateTextPosition HELP\n")
    check(results(out) == [0] and "auseinander" in out, "help", out)


# ---- Multi-line texts and text re-placing ----

def texts_of(d, obj=0):
    return [v for k, v in sorted(d.items(), key=lambda kv: int(kv[0].split(".")[2])) if k.startswith("Probe.%d." % obj) and v["kind"] == "text"]


def multiline_text():
    base = "EdString 1000 1000 3 1001 1000 1\nEdVar DisplayTextscale 1000\nExParameter 538 150\n"
    # size 500 at text scale 1000 with a line spacing of 150 %: lines 7.5 apart, downwards across the text.
    out = run(base + "ExText 10 20 0 500 35 3 1 7 0 eins\\nzwei\\ndrei\n" + undo_script("EdRun ExplodeMultilineText\n"))
    before, after = check_undo_x(out, "ExplodeMultilineText")
    got = texts_of(after)
    check([t["content"] for t in got] == ["eins", "zwei", "drei"], "lines %s" % got, out)
    for i, t in enumerate(got):
        check(abs(t["x"] - 10) < 1e-9 and abs(t["y"] - (20 - 7.5 * i)) < 1e-9, "line %d at %s" % (i, t), out)
        check((t["dky"], t["font"], t["size"], t["mode"], t["flags"]) == (7, 3, 500, 35, 1), "settings kept %s" % t, out)
    # Turned by 90 degrees the lines step in +x.
    out = run(base + "ExText 10 20 1.5707963267948966 500 1 3 0 7 0 a\\nb\nEdRun ExplodeMultilineText\nExDump\n")
    got = texts_of(xdumps(out)[-1])
    check(abs(got[1]["x"] - 17.5) < 1e-6 and abs(got[1]["y"] - 20) < 1e-6, "turned %s" % got, out)
    # Without "DisplayTextscale" the scale of the open plan, else of the first plan (both 1000 here).
    for plan in ("EdOpenPlan\n", ""):
        out = run(plan + "EdString 1000 1000 3 1001 1000 1\nExParameter 538 150\nExText 10 20 0 500 1 1 0 1 0 a\\nb\n"
                  "EdRun ExplodeMultilineText\nExDump\n")
        check(abs(texts_of(xdumps(out)[-1])[1]["y"] - 12.5) < 1e-9, "default text scale %r" % plan, out)
    # A content ending in a line break gives a last empty text; CRLF breaks count once; no break: unchanged.
    out = run(base + "ExText 0 0 0 500 1 1 0 1 0 a\\nb\\n\nEdRun ExplodeMultilineText\nExDump\n")
    check([t["content"] for t in texts_of(xdumps(out)[-1])] == ["a", "b", ""], "trailing break", out)
    out = run(base + "ExText 0 0 0 500 1 1 0 1 0 ohne\nExDump\nEdRun ExplodeMultilineText\nExDump\n")
    check(results(out) == [0] and xdumps(out)[0] == xdumps(out)[1], "no break", out)
    # fixposition: the block centred across the lines on the middle of the source's corners 1 and 4
    # (base start and top start; a text is size * 0.00001 high in its outline).
    for angle in (0.0, math.radians(30)):
        out = run(base + "ExText 10 20 %.17g 500 1 1 0 1 0 a\\nb\\nc\nEdRun ExplodeMultilineText /fixposition\nExDump\n" % angle)
        got = texts_of(xdumps(out)[-1])
        down = (math.cos(angle - math.pi / 2), math.sin(angle - math.pi / 2))
        # Local u along "down" from M: the corners of line i span u from 7.5 i - h/2 to 7.5 i + h/2 before the
        # centring, so the block's middle lies 7.5 lines down; every line moves up by that.
        for i, t in enumerate(got):
            want = (10 + (7.5 * i - 7.5) * down[0], 20 + (7.5 * i - 7.5) * down[1])
            check(abs(t["x"] - want[0]) < 1e-6 and abs(t["y"] - want[1]) < 1e-6, "fixposition %g line %d: %s want %s" % (angle, i, t, want), out)
    # A long first line is kept whole: nothing is lost when the source text goes.
    long = "x" * 1500
    out = run(base + "ExText 0 0 0 500 1 1 0 1 0 %s\\nende\nEdRun ExplodeMultilineText\nExDump\n" % long)
    check([t["content"] for t in texts_of(xdumps(out)[-1])] == [long, "ende"], "long line", out)
    # The selection: every text of every selected object; the open element must be a text otherwise.
    sel = (base + "ExText 0 0 0 500 1 1 0 1 0 a\\nb\nExText 50 0 0 500 1 1 0 1 0 c\\nd\n"
           "EdString 2000 0 3 2001 0 1\nExText 0 90 0 500 1 1 0 1 0 e\\nf\nEdSelect 0\n")
    out = run(sel + "EdRun ExplodeMultilineText /SELECTIONLIST\nExDump\n")
    d = xdumps(out)[-1]
    check([t["content"] for t in texts_of(d)] == ["a", "b", "c", "d"] and
          [t["content"] for t in texts_of(d, 1)] == ["e\nf"], "selection %s" % d, out)
    out = run(sel + "EdOpen 0 0\nEdRun ExplodeMultilineText\n")
    check(results(out) == [1] and "Das offene Element ist kein Text" in out, "no open text", out)
    # HELP only shows the help.
    out = run(base + "ExText 0 0 0 500 1 1 0 1 0 a\\nb\nExDump\nEdRun ExplodeMultilineText HELP\nExDump\n")
    check(results(out) == [0] and "Zeilenumbrüchen" in out and xdumps(out)[0] == xdumps(out)[1], "help", out)
    out = run(base + "ExText 0 0 0 500 1 1 0 1 0 a\\nb\nEdReadOnly\nExDump\nEdRun ExplodeMultilineText\nExDump\n")
    check(results(out) == [1] and xdumps(out)[0] == xdumps(out)[1] and "nicht schreibbar" in out, "read-only", out)


def qxb():
    # Ten characters, size 500, plan scale 1000, font 3, no text metrics: 10 * 150 * 500 * 1000 * 3.90625e-8 * 1.4.
    L = 10 * 150 * 500 * 1000 * 3.90625e-8 * 1.4
    check(abs(L - 41.015625) < 1e-12, "the length formula")
    cases = [  # mode, offset along the text, new mode
        (1, L + 2, 1), (2, 1, 1), (3, L / 2 + 1, 1), (4, 0.75 * L + 1, 1), (5, 0.25 * L + 1, 1), (0x13, L / 2 + 1, 0x11),
        (6, 0, 6)]
    a = math.radians(30)
    for mode, along, newmode in cases:
        out = run("EdOpenPlan\nEdString 1000 1000 3 1001 1000 1\nEdInfo EBJR 1987\n"
                  "ExText 10 20 %.17g 500 %d 3 0 7 0 0123456789\nEdSelect 0\n" % (a, mode) +
                  undo_script("EdRun QXB_EBJR2LT\n"))
        before, after = check_undo_x(out, "QXB_EBJR2LT mode %d" % mode)
        got = texts_of(after)
        check(len(got) == 2 and got[1]["content"] == "%EBJR%" and got[1]["flags"] == 1 and got[1]["mode"] == newmode,
              "mode %d: %s" % (mode, got), out)
        want = (10 + along * math.cos(a), 20 + along * math.sin(a))
        check(abs(got[1]["x"] - want[0]) < 1e-6 and abs(got[1]["y"] - want[1]) < 1e-6, "mode %d at %s, want %s" % (mode, got[1], want), out)
        check((got[1]["dky"], got[1]["font"], got[1]["size"]) == (7, 3, 500), "settings %s" % got[1], out)
    # Each run adds one more behind every text that is not itself "%EBJR%"; objects without EBJR get none.
    out = run("EdOpenPlan\nEdString 1000 1000 3 1001 1000 1\nEdInfo EBJR 1987\nExText 10 20 0 500 1 3 0 7 0 abc\n"
              "EdString 1000 1000 3 1001 1000 1\nExText 10 20 0 500 1 3 0 7 0 abc\nEdSelect 0 1\n"
              "EdRun QXB_EBJR2LT\nEdRun QXB_EBJR2LT\nExDump\n")
    d = xdumps(out)[-1]
    check([t["content"] for t in texts_of(d)] == ["abc", "%EBJR%", "%EBJR%"] and len(texts_of(d, 1)) == 1, "twice %s" % d, out)
    out = run("EdRun QXB_EBJR2LT\nEdRun QXB_TextPos\n")
    check(out.count("Kein offener Plan") == 2, "no open plan", out)

    cases = [  # mode, shift along, shift across (up), new mode
        (4, 0, 0, 1), (5, 0, 0, 2), (0x20 | 3, 0, 0, 0x28 | 3), (0x10 | 3, 0, 0, 0x08 | 3), (1, L / 4, 0, 1),
        (2, -L / 4, 0, 2), (0x28 | 3, 0, 1.25, 0x28 | 3), (0x08 | 3, 0, -1.25, 0x08 | 3), (3, 0, 0, 3),
        (0x28 | 1, L / 4, 1.25, 0x28 | 1), (0x20 | 4, 0, 0, 0x28 | 1)]
    for mode, along, up, newmode in cases:
        out = run("EdOpenPlan\nEdString 1000 1000 3 1001 1000 1\nExText 10 20 %.17g 500 %d 3 0 7 0 0123456789\n" % (a, mode) +
                  "ExDump\nEdRun QXB_TextPos\nExDump\n")
        t = texts_of(xdumps(out)[-1])[0]
        # A quarter of the text height in plan units: 500 * 0.00001 * 0.25 at the plan scale 1000.
        want = (10 + along * math.cos(a) - up * math.sin(a), 20 + along * math.sin(a) + up * math.cos(a))
        check(t["mode"] == newmode and abs(t["x"] - want[0]) < 1e-6 and abs(t["y"] - want[1]) < 1e-6,
              "TextPos mode %d: %s, want %s %s" % (mode, t, want, newmode), out)
    out = run("EdOpenPlan\nEdString 1000 1000 3 1001 1000 1\nExText 10 20 0 500 4 3 0 7 0 abc\n" + undo_script("EdRun QXB_TextPos\n"))
    check_undo_x(out, "QXB_TextPos")


# ---- Settings exchange ----

EX_CLASSES = ('ClassInitStructures Test KEYS "Test"\n'
              'ClassCreate "Zaun" "5" "" SILENT\n'
              'AddAttribut ELN.P12 Mauer ID/db_ClassObjectByName(Zaun)\n'
              'AddAttribut ELV.P12 3 ID/db_ClassObjectByName(Zaun)\n'
              'AddAttribut ELN.T15 Mauer ID/db_ClassObjectByName(Zaun)\n'
              'AddAttribut ELV.T15 "4 | 800 | 2 | x |A|" ID/db_ClassObjectByName(Zaun)\n'
              'AddAttribut ELN.S20 Mauer ID/db_ClassObjectByName(Zaun)\n'
              'ClassCreate "Baum" "6" "" SILENT\n'
              'AddAttribut ELN.P40 Mauer ID/db_ClassObjectByName(Baum)\n')
# Object 0 (class Zaun): a string of DKY 1 with heights 12.0, 12.9, 13.0, -0.5, 0.7, a second string of DKY 2,
# a text and an attribute text of DKY 1, a symbol 3. Object 1 (class Baum): a string and a text of DKY 1,
# a symbol 3. Object 2 is not selected.
EX_SCENE = (EX_CLASSES + "EdString 0 0 3 10 0 1 20 0 1 30 0 1 40 0 1\nEdKeys 5\n"
            + "".join("EdOpen 0 0 %d\nEdSetPoint %d 0 %s\n" % (i, 10 * i, z) for i, z in enumerate(("12", "12.9", "13", "-0.5", "0.7")))
            + "EdString OBJ/0 DKY/2 0 5 3 10 5 1\nExText 0 10 0 500 1 1 0 1 0 Text\nExText 0 20 0 500 1 1 1 1 0 %EBJR%\n"
            "EdSymbol 5 5 0 3\n"
            "EdString 100 0 3 110 0 1\nEdKeys 6\nExText 100 10 0 500 1 1 0 1 0 Baum\nEdSymbol 105 5 0 3\n"
            "EdString 200 0 3 210 0 1\nExText 200 10 0 500 1 1 0 1 0 Rest\nEdSelect 0 1\n")


def settings(d):
    """The exchanged settings in a compact form: per element name its key fields."""
    out = {}
    for k, v in d.items():
        if v["kind"] == "string":
            out[k] = (v["dky"], v["dka"], tuple(p[2] for p in v["points"]))
        elif v["kind"] == "text":
            out[k] = (v["dky"], v["dka"], v["font"], v["mode"], v["size"])
        else:
            out[k] = (v["number"],)
    return out


def exchange():
    def exchanged(cmd, answers=""):
        out = run(EX_SCENE + "ExDump\nEdRun ExchangeGlobalSettings %s\n%sExDump\n" % (cmd, answers))
        d = xdumps(out)
        return out, settings(d[0]), settings(d[-1])

    def changes(before, after):
        return {k: after[k] for k in after if after[k] != before[k]}

    Z = (12.0, 12.9, 13.0, -0.5, 0.7)
    cases = [  # switches, answers, result, the elements changed with their new settings
        ("SET/DKY NEW/7", "", 0, {"Probe.0.0": (7, 0, Z), "Probe.0.1": (7, 0, (0.0, 0.0)), "Probe.0.2": (7, 0, 1, 1, 500),
                                  "Probe.0.3": (7, 0, 1, 1, 500), "Probe.1.0": (7, 0, (0.0, 0.0)), "Probe.1.1": (7, 0, 1, 1, 500)}),
        ("SET/dky MOD/0 NEW/7", "", 0, None),                       # the same: 0 selects all four kinds
        ("SET/DKY MOD/1 NEW/7", "", 0, {"Probe.0.0": (7, 0, Z), "Probe.0.1": (7, 0, (0.0, 0.0)), "Probe.1.0": (7, 0, (0.0, 0.0))}),
        ("SET/DKY MOD/1 OLD/2 NEW/7", "", 0, {"Probe.0.1": (7, 0, (0.0, 0.0))}),
        ("SET/DKY MOD/4 NEW/7", "", 0, {"Probe.0.2": (7, 0, 1, 1, 500), "Probe.1.1": (7, 0, 1, 1, 500)}),
        ("SET/DKY MOD/8 NEW/7", "", 0, {"Probe.0.3": (7, 0, 1, 1, 500)}),
        ("SET/DKY MOD/16 NEW/7", "", 0, {}),
        ("SET/DKY MOD/-1 NEW/7", "", 0, {}),
        ("SET/SYM MOD/1 NEW/9", "j\n", 0, {"Probe.0.4": (9,), "Probe.1.2": (9,)}),
        ("SET/SYM MOD/1 NEW/9", "n\n", 0, {}),
        ("SET/SYM OLD/4 NEW/9", "", 0, {}),
        ("SET/TXI MOD/1 NEW/750", "j\n", 0, {"Probe.0.2": (1, 0, 1, 1, 750), "Probe.0.3": (1, 0, 1, 1, 750), "Probe.1.1": (1, 0, 1, 1, 750)}),
        ("SET/TXM MOD/12 NEW/4", "", 0, {"Probe.0.2": (1, 0, 4, 1, 500), "Probe.0.3": (1, 0, 4, 1, 500), "Probe.1.1": (1, 0, 4, 1, 500)}),
        ("SET/MOD NEW/0", "", 0, {"Probe.0.2": (1, 0, 1, 0, 500), "Probe.0.3": (1, 0, 1, 0, 500), "Probe.1.1": (1, 0, 1, 0, 500)}),
        # Heights: the whole part cut towards zero is looked up in the list; texts and symbols stay.
        ("SET/Z OLD/12 NEW/5", "", 0, {"Probe.0.0": (1, 0, (5.0, 5.0, 13.0, -0.5, 0.7))}),
        ("SET/Z OLD/0 NEW/5", "", 0, {"Probe.0.0": (1, 0, (12.0, 12.9, 13.0, 5.0, 5.0)), "Probe.0.1": (2, 0, (5.0, 5.0)),
                                     "Probe.1.0": (1, 0, (5.0, 5.0))}),
        ("SET/Z OLD/12-13 NEW/-1.25", "", 0, {"Probe.0.0": (1, 0, (-1.25, -1.25, -1.25, -0.5, 0.7))}),
        ("SET/Z MOD/4 OLD/12 NEW/5", "", 0, {}),
        # A name: each object's own class decides; objects whose class lacks it stay.
        ("SET/DKY NEW/Mauer", "", 0, {"Probe.0.0": (12, 0, Z), "Probe.0.1": (12, 0, (0.0, 0.0)), "Probe.0.2": (15, 0, 1, 1, 500),
                                     "Probe.0.3": (15, 0, 1, 1, 500), "Probe.1.0": (40, 0, (0.0, 0.0))}),
        ("SET/DKA MOD/1 NEW/Mauer", "", 0, {"Probe.0.0": (1, 3, Z), "Probe.0.1": (2, 3, (0.0, 0.0))}),
        ("SET/TXI MOD/4 NEW/Mauer", "", 0, {"Probe.0.2": (1, 0, 1, 1, 800)}),
        ("SET/MOD MOD/4 NEW/Mauer", "", 0, {"Probe.0.2": (1, 0, 1, 0, 500)}),   # the name's leading number, 0
        ("SET/SYM NEW/Mauer", "", 0, {"Probe.0.4": (20,)}),
        # Asked values.
        ("MOD/1 NEW/7", "bla\ndky\n", 0, {"Probe.0.0": (7, 0, Z), "Probe.0.1": (7, 0, (0.0, 0.0)), "Probe.1.0": (7, 0, (0.0, 0.0))}),
        ("NEW/7", "\n", 0, {}),
        ("SET/DKY MOD/ask NEW/7", "-1\n1\n", 0, {"Probe.0.0": (7, 0, Z), "Probe.0.1": (7, 0, (0.0, 0.0)), "Probe.1.0": (7, 0, (0.0, 0.0))}),
        ("SET/DKY MOD/ASK NEW/7", "#CON\n", 1, {}),
        ("SET/DKY MOD/1 OLD/ask NEW/7", "2\n", 0, {"Probe.0.1": (7, 0, (0.0, 0.0))}),
        ("SET/DKY MOD/1", "8\n", 0, {"Probe.0.0": (8, 0, Z), "Probe.0.1": (8, 0, (0.0, 0.0)), "Probe.1.0": (8, 0, (0.0, 0.0))}),
        ("SET/DKY MOD/1 NEW/ask", "\n", 1, {}),
        # Values that do not fit are refused before anything changes.
        ("SET/DKY NEW/70000", "", 1, {}),
        ("SET/DKY NEW/-3", "", 1, {}),
        ("SET/Z OLD/12 NEW/hoch", "", 1, {}),
        ("SET/Z OLD/x12 NEW/1", "", 1, {}),
    ]
    first_all = None
    for cmd, answers, res, want in cases:
        out, before, after = exchanged(cmd, answers)
        got = changes(before, after)
        if want is None:
            want = first_all
        if cmd == "SET/DKY NEW/7":
            first_all = want
        check(results(out) == [res], "%s: result %s" % (cmd, results(out)), out)
        check(got == want, "%s: changed %s\nwant %s" % (cmd, got, want), out)
    out, _, _ = exchanged("SET/DKY MOD/16 NEW/7")
    check("Ungültige Elementauswahl" in out, "message 105", out)
    out, _, _ = exchanged("SET/SYM MOD/1 NEW/9", "j\n")
    check("Trotzdem weiter?" in out and "werden ersetzt" in out, "question 11 and notice 12", out)
    out, _, _ = exchanged("SET/DKY NEW/7 SILENT")
    check("werden ersetzt" not in out, "SILENT", out)
    out = run(EX_SCENE + undo_script("EdRun ExchangeGlobalSettings SET/DKY NEW/7\n"))
    check_undo_x(out, "ExchangeGlobalSettings")
    out = run(EX_SCENE + "EdReadOnly\nExDump\nEdRun ExchangeGlobalSettings SET/DKY NEW/7\nExDump\n")
    check(xdumps(out)[0] == xdumps(out)[1] and "nicht schreibbar" in out, "read-only plan", out)
    out = run("EdRun ExchangeGlobalSettings -h\n")
    check(results(out) == [0] and "ersetzt eine" in out, "help", out)


# ---- Navigation and 3D walls ----

def navigation():
    def nav(cmd, answers="", service="ExNavService\n", before=""):
        return run(before + service + "EdRun Navigation %s\n%s" % (cmd, answers))

    def sent(out):
        return re.findall(r"nav (start|stop|code .*|request .*)$", out, re.M)

    out = nav("maptrip STARTNAVI", service="ExNavService none\n")
    check(results(out) == [1] and "Der Dienst MAPTRIP ist nicht verfügbar" in out and not sent(out), "no service",
          out)
    cases = [  # command, result, what the service got
        ("maptrip STARTNAVI", 0, ["start", "code 3 0"]),
        ("MAPTRIP startnavi", 0, ["start", "code 3 0"]),
        ("maptrip FRONT", 0, ["start", "code 17 0", "code 18 0"]),
        ("maptrip OPENADDRESSINPUT", 0, ["start", "code 24 0"]),
        ("maptrip MINIMIZE", 0, ["start", "code 17 0"]),
        ("maptrip STARTSIMULATION", 0, ["start", "code 4 0"]),
        ("maptrip RESTART", 0, ["start", "code 7 0"]),
        ("maptrip STOP", 0, ["stop"]),
        ("tomtom STARTNAVI", 0, []),
        ("maptrip", 0, []),
        ("maptrip HELP", 0, []),
        ("maptrip GETPOS Bahnhof", "GETPOS Bahnhof", ["start", "request GETPOS [GETPOS Bahnhof]"]),
        ("maptrip ADDADDRESS Berlin Hauptstrasse", "ADDADDRESS Berlin Hauptstrasse",
         ["start", "request ADDADDRESS [ADDADDRESS Berlin Hauptstrasse]"]),
        ("maptrip GETPOS", 1, []),
        ("maptrip ADDADDRESS Berlin", 1, []),
        ("maptrip FLY", 1, []),
    ]
    for cmd, res, want in cases:
        out = nav(cmd)
        check(results(out) == [res], "%s: result %s" % (cmd, results(out)), out)
        check(sent(out) == want, "%s: sent %s" % (cmd, sent(out)), out)
    out = nav("maptrip")
    check("steuert das Navigationsprogramm" in out, "help", out)
    out = nav("maptrip GETPOS")
    check("Falsche oder zu wenige Argumente" in out, "108", out)
    out = nav("maptrip STARTNAVI", service="ExNavService 421\n")
    check(results(out) == [1] and sent(out) == ["start"] and "kann nicht gestartet werden" in out, "start fails", out)

    way = [  # answers, variables and scene before, result, request text
        (P(1, 2) + P(3, 4) + "#CON\n", "", "WAYPOINTS 0 #P 1 2;1 #P 3 4"),
        ("Berlin\nHamburg\nMuenchen\n#CON\n", "", "WAYPOINTS 0 Berlin;1 Hamburg;2 Muenchen"),
        ("#CON\n" + P(3, 4) + "#CON\n", "ExTextVar GPS-Pos 10\\s20\n", "WAYPOINTS 0 #P 10 20;1 #P 3 4"),
        ("Berlin\n#CON\n#CON\n", "EdString 12.7 34.2 3 20 40 1\n", "WAYPOINTS 0 Berlin;1 #P 12 34"),
        ("#CON\n#CON\n#CON\n", "ExTextVar GPS-Pos 10\\s20\nEdString 12.7 34.2 3 20 40 1\n", "WAYPOINTS 0 #P 10 20;1 #P 12 34"),
        ("#CON\n", "", 1),
        ("Berlin\n#CON\n", "", 1),
    ]
    for answers, before, want in way:
        out = nav("maptrip WAYPOINTS", answers, before=before)
        check(results(out) == [want], "waypoints %r: %s" % (answers, results(out)), out)
        if want == 1:
            check("request" not in out, "nothing sent", out)
        else:
            check(sent(out) == ["start", "request WAYPOINTS [%s]" % want], "waypoints sent %s" % sent(out), out)
    out = nav("maptrip WAYPOINTS", "#CON\n")
    check("Keine GPS-Position bekannt" in out, "message 6", out)
    out = nav("maptrip WAYPOINTS", "Berlin\n#CON\n")
    check("Kein (offener) Punkt" in out, "core error 107", out)


def navigation_device():
    # The core's service with the stand-in it starts: the device keeps the route and answers its position.
    import edit_tests

    def session(script, gps=None):
        a = edit_tests.ARGS
        with tempfile.TemporaryDirectory() as tmp:
            env = dict(os.environ)
            env.pop("TERVALO_MAPTRIP_GPS", None)
            env.update({"TERVALO_PLUGINS": a.plugins, "TERVALO_DATA": a.data, "HOME": tmp, "LC_ALL": "C.UTF-8",
                        "XDG_CONFIG_HOME": os.path.join(tmp, "config")})
            if gps:
                env["TERVALO_MAPTRIP_GPS"] = gps
            # The stand-in writes to the session's error output: the run ends only when it has gone too.
            p = subprocess.run([a.bin, "w.wfl"], input=(script + "EOJ\n").encode(), cwd=tmp, env=env,
                               capture_output=True, timeout=60)
            out, err = p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")
            check(p.returncode == 0, "session ended with %d" % p.returncode, out + err)
            return out, re.findall(r"^MapTrip: (.*)$", err, re.M)

    nav = "EdRun Navigation maptrip %s\n"
    out, shown = session(nav % "GETPOS WGS84" + nav % "STARTNAVI" +
                         nav % "WAYPOINTS" + P(10, 20) + P(30, 40) + "#CON\n" +
                         nav % "STARTSIMULATION" + nav % "GETPOS WGS84" +
                         nav % "WAYPOINTS" + "#CON\n" + P(5, 6) + "#CON\n" +
                         nav % "ADDADDRESS Berlin Hauptstrasse" + nav % "FRONT" + nav % "OPENADDRESSINPUT" +
                         nav % "RESTART" + nav % "GETPOS WGS84" + nav % "STOP" + nav % "STOP" + nav % "MINIMIZE")
    want = ["", 0, "WAYPOINTS 0 #P 10 20;1 #P 30 40", 0, "10 20", "WAYPOINTS 0 #P 10 20;1 #P 5 6",
            "ADDADDRESS Berlin Hauptstrasse", 0, 0, 0, "", 0, 0, 0]
    check(results(out) == want, "results %s" % results(out), out)
    check("Navigationsprogramm: Kein Ziel eingegeben" in out, "the device's refusal is shown", out)
    check(shown == ["Gestartet", "Route mit 2 Wegpunkten bis #P 30 40", "Simulation von #P 10 20 nach #P 30 40",
                    "Route mit 2 Wegpunkten bis #P 5 6", "Ziel 1: Berlin Hauptstrasse", "Fenster minimiert",
                    "Fenster im Vordergrund", "Adresseingabe geöffnet", "Neu gestartet", "Beendet", "Gestartet",
                    "Fenster minimiert"], "device %s" % shown, out)
    # A receiver's position; the session's end ends the stand-in.
    out, shown = session(nav % "GETPOS WGS84" + nav % "WAYPOINTS" + "#CON\n" + "Bahnhof\n#CON\n" +
                         nav % "STARTSIMULATION", gps="477410.5 5578450")
    check(results(out) == ["477410.5 5578450", "WAYPOINTS 0 #P 477410.5 5578450;1 Bahnhof", 0], "gps %s" % results(out),
          out)
    check(shown == ["Gestartet", "Route mit 2 Wegpunkten bis Bahnhof",
                    "Simulation von #P 477410.5 5578450 nach Bahnhof"], "gps device %s" % shown, out)


def wall3d():
    base = "EdString 100 100 3 110 100 1\nEdOpen 0\n"
    out = run(base + undo_script("EdRun AddWall3D\n" + P(0, 0) + P(4, 3)))
    before, after = check_undo_x(out, "AddWall3D")
    wall = after["Probe.0.1"]
    check(results(out) == [0] and (wall["dky"], wall["dka"]) == (10, 0), "wall %s" % wall, out)
    want = [(0, 0, 0, 3), (4, 3, 0, 1), (4, 3, 2.5, 1), (0, 0, 2.5, 1), (0, 0, 0, 1)]
    check([p[:4] for p in wall["points"]] == want and all(p[4:] == (0, 0) for p in wall["points"]), "ring %s" % wall, out)
    check("Ersten Punkt zeigen" in out, "prompt STR 114", out)
    out = run(base + "EdVar DKY 7\nEdVar DKA 2\nEdVar PCL 3\nEdVar PSY 5\nEdRun AddWall3D SILENT\n" + P(1, 1) + P(2, 1) + "ExDump\n")
    wall = xdumps(out)[-1]["Probe.0.1"]
    check((wall["dky"], wall["dka"]) == (7, 2) and all(p[4:] == (5, 3) for p in wall["points"]), "variables %s" % wall, out)
    check("Ersten Punkt zeigen" not in out, "SILENT", out)
    for answers in ("#CON\n", P(0, 0) + "#CON\n"):
        out = run(base + "ExDump\nEdRun AddWall3D\n" + answers + "ExDump\n")
        check(results(out) == [0] and xdumps(out)[0] == xdumps(out)[1], "break off %r" % answers, out)
    out = run(base + "ExClear\nEdRun AddWall3D\n" + P(0, 0) + P(1, 1))
    check(results(out) == [104], "no open object %s" % results(out), out)
    out = run(base + "EdReadOnly\nExDump\nEdRun AddWall3D\n" + P(0, 0) + P(1, 1) + "ExDump\n")
    check(results(out) == [1] and xdumps(out)[0] == xdumps(out)[1] and "nicht schreibbar" in out, "read-only", out)


# ---- The drawing, looked at ----

def picture():
    # A symbol moved off the edge of its square, a row of texts spread with their leaders, a text split into
    # lines and a wall seen from above, printed through the plot driver and compared with the kept picture.
    tmp = tempfile.mkdtemp(prefix="tervalo-ex-")
    png = os.path.join(tmp, "ex.png")
    try:
        row = "".join("EdString DKY/2 %d 72 3 %d 75 1\nExText %d 75 0 300 1 1 0 1 10 %s\n" % (x, x, x, w)
                      for x, w in ((10, "Nord"), (14, "Mitte"), (18, "Sued")))
        script = ("LoadTable SY kataster ANSWER/j SILENT\nEdPlan Probe 0 0 120 80\n" + ring([(10, 10), (50, 10), (50, 50), (10, 50)]) +
                  "EdSymbol 12 30 0 1\nEdOpen 0\nEdRun RelocateSymPosition\n" + row +
                  "EdSelect 1 2 3\nEdRun RelocateTextPosition ANKER\nEdVar DisplayTextscale 1000\nExParameter 538 150\n"
                  "EdString DKY/1 70 60 3 71 60 1\nExText 70 60 0 300 1 1 0 1 0 Zeile\\seins\\nZeile\\szwei\\nZeile\\sdrei\n"
                  "EdRun ExplodeMultilineText\nEdString DKY/3 60 20 3 60 21 1\nEdRun AddWall3D SILENT\n" + P(70, 15) + P(110, 25) +
                  "SetFullRange\nZoomOut 1.1\n"
                  "Print /batch WIDTH/800 DRIVER/PNG PLOTTER/%s /USEWINDOW /OVERWRITE\nDigitalisiert\n\n\n" % png)
        out = run(script)
        check(results(out)[:4] == [0] * 4, "scene results %s" % results(out), out)
        check(os.path.exists(png), "no picture", out)
        reference = os.path.join(HERE, "reference", "relocation.png")
        size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True).stdout.split()
        check(size[0] == "800", "picture width %s" % size, out)
        check_like_reference(png, reference, out, height=int(size[1]))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


CASES = {f.__name__: f for f in (open_items, open_selected, relocate_symbol, relocate_text, multiline_text, qxb, exchange,
                                   navigation, navigation_device, wall3d, picture)}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
