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
from edit_tests import P, check, dumps, main as run_case, results, run  # noqa: E402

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
    out = run(base + "EdRun OpenSelectedObject HELP\n")
    check(results(out) == [0] and "zeigt die ausgewählten Objekte" in out, "help", out)
    out = run(SCENE + "EdSelect\nEdRun OpenSelectedObject NEXT\n")
    check(results(out) == [1], "empty selection", out)


CASES = {f.__name__: f for f in (open_items, open_selected)}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
