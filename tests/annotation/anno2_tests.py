#!/usr/bin/env python3
"""Session tests of stationing, legends, corner symbols, pipes, replacements and character conversion: command
scripts with "#P x y" positions run in the launcher; the work file dumped afterwards is compared with values
computed here from textbook geometry, changing commands are undone and redone as one step, and refused input
leaves the work file as it was."""
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "editing"))
import edit_tests  # noqa: E402
from edit_tests import Failure, check, results, P  # noqa: E402
import anno_tests  # noqa: E402  the dump with text contents and keys

EPS = 1e-6
TWO_PI = 2 * math.pi


def run(script):
    return edit_tests.run(script)


def dumps(out):
    """The editing tests' dumps, symbols with their numbers."""
    found = edit_tests.dumps(out)
    i = -1
    for l in out.splitlines():
        if l == "dump:":
            i += 1
        m = re.match(r"symbol (\S+): (\S+) (\S+) (\S+) (-?\d+)$", l)
        if m and 0 <= i < len(found):
            found[i][m.group(1)] = ("symbol", float(m.group(2)), float(m.group(3)), float(m.group(4)), int(m.group(5)))
    return found


def check_undo(out, before, name, what):
    """The four dumps around a command: before, changed, undone (equal to before), redone (equal to changed)."""
    d = dumps(out)
    check(len(d) >= 4, "%s: %d dumps" % (what, len(d)), out)
    first, changed, undone, redone = d[-4:]
    check(undone == first, "%s: undo does not give back the state before" % what, out)
    check(redone == changed, "%s: redo does not give the changed state again" % what, out)
    return changed


def undo(cmd):
    """The state before, the command, and the states after it, after its undo and after its redo."""
    return "EdDump\n" + cmd + "EdDump\nEdUndo\nEdDump\nEdRedo\nEdDump\n"


def same_angle(a, b, eps=1e-6):
    d = (a - b) % TWO_PI
    return d < eps or TWO_PI - d < eps


def symbols(d):
    """(name, x, y, angle, number) of every symbol, in dump order."""
    return [(k, v[1], v[2], v[3], int(v[4])) for k, v in d.items() if isinstance(v, tuple) and v[0] == "symbol"]


def infos(d, name):
    return {k.split(" ", 2)[2]: v for k, v in d.items() if k.startswith("info %s " % name)}


def objects(d):
    return sorted({k.split(" ")[1] for k in d if k.startswith("keys ")}, key=lambda n: int(n.rsplit(".", 1)[1]))


# ---- Hectometre stationing ----

LINE = "EdString 0 0 3 1000 0 1\n"


def hektometrie():
    # Stations every 100 along a 1000 long string: the end point itself is no station; each symbol in an
    # object of its own with the key -1, turned by the direction less a right angle, its station as POS.
    for switches, want in (("abs/100", [100 * k for k in range(1, 10)]),
                           ("abs/100 start/50", [50 + 100 * k for k in range(10)]),
                           ("ONLY_ONE start/250", [250])):
        out = run(LINE + undo("EdRun Hektometrie %s sym/5\n" % switches))
        check(results(out) == [0] and "Abstand" not in out, "%s: result %s" % (switches, results(out)), out)
        d = check_undo(out, None, "", "Hektometrie " + switches)
        got = sorted(symbols(d), key=lambda s: s[1])
        check(len(got) == len(want), "%s: %d symbols, want %d" % (switches, len(got), len(want)), out)
        for s, w in zip(got, want):
            check(abs(s[1] - w) < EPS and abs(s[2]) < EPS and same_angle(s[3], -math.pi / 2) and s[4] == 5,
                  "%s: symbol %s, want at %s" % (switches, s, w), out)
            obj = s[0].rsplit(".", 1)[0]
            check(d["keys " + obj] == [-1], "%s: keys of %s %s" % (switches, obj, d["keys " + obj]), out)
            check(infos(d, obj) == {"POS": "%.2f" % w}, "%s: POS of %s %s" % (switches, obj, infos(d, obj)), out)
    # KEY/0: every symbol into the string's own object.
    out = run(LINE + "EdRun Hektometrie abs/300 sym/5 KEY/0\nEdDump\n")
    d = dumps(out)[-1]
    check(objects(d) == ["Probe.0"] and [s[0].rsplit(".", 1)[0] for s in symbols(d)] == ["Probe.0"] * 3,
          "KEY/0 keeps the symbols in the string's object %s" % sorted(d), out)
    # Asked values; the step prompt comes first.
    out = run(LINE + "EdRun Hektometrie KEY/0\n400\n9\nEdDump\n")
    got = symbols(dumps(out)[-1])
    check(results(out) == [0] and sorted(s[1] for s in got) == [400, 800] and {s[4] for s in got} == {9},
          "asked step and symbol %s" % got, out)
    # On a clockwise half circle about (50, 0): the station's bearing from the centre falls with the length
    # s as pi - s/50, the direction is that bearing less a right angle, the symbol one more right angle less.
    out = run("EdString 0 0 3 50 50 2 100 0 2\nEdRun Hektometrie abs/40 sym/5\nEdDump\n")
    got = sorted(symbols(dumps(out)[-1]), key=lambda s: s[1])
    check(len(got) == 3, "three stations on the arc %s" % got, out)
    for s, k in zip(got, (1, 2, 3)):
        b = math.pi - 40 * k / 50.0
        check(abs(s[1] - (50 + 50 * math.cos(b))) < 1e-6 and abs(s[2] - 50 * math.sin(b)) < 1e-6 and
              same_angle(s[3], b - math.pi, 1e-5), "arc station %d: %s" % (k, s), out)
    # RETKOORD: the first station as text, moved 2 to the right of the string; nothing placed.
    out = run(LINE + "EdRun Hektometrie abs/100 RETKOORD ord/2\nEdDump\n")
    r = results(out)[-1].split()
    check(len(r) == 3 and abs(float(r[0]) - 100) < 1e-6 and abs(float(r[1]) + 2) < 1e-6 and abs(float(r[2])) < 1e-6,
          "RETKOORD %s" % r, out)
    check(not symbols(dumps(out)[-1]), "RETKOORD places nothing", out)
    # A start beyond the string gives no station and changes nothing.
    out = run(LINE + "EdDump\nEdRun Hektometrie abs/100 start/1200 sym/5\nEdDump\n")
    check(results(out) == [0] and dumps(out)[-1] == dumps(out)[0], "start beyond the end", out)
    # Refusals: help, no string, a value that is no number, cancelled prompts; nothing is made.
    for cmd, want, text in (("EdRun Hektometrie HELP\n", 1, "Hektometrie: setzt"),
                            ("EdOpen 0\nEdRun Hektometrie abs/100 sym/5\n", 3, "Keine Linie zum Stationieren"),
                            ("EdRun Hektometrie abs/zehn sym/5\n", 1, ""),
                            ("EdRun Hektometrie sym/5\n#CON\n", 4, "Abstand der Stationen"),
                            ("EdRun Hektometrie abs/100\n\n", 5, "Symbolnummer")):
        out = run(LINE + "EdDump\n" + cmd + "EdDump\n")
        check(results(out) == [want] and text in out, "%s: result %s" % (cmd.strip(), results(out)), out)
        check(dumps(out)[-1] == dumps(out)[0], "%s: nothing made" % cmd.strip(), out)
    # Identified string.
    out = run(LINE + "EdOpen 0\nEdRun Hektometrie abs/500 sym/5 ident\n" + P(1000, 0) + "EdDump\n")
    check(results(out) == [0] and [s[1] for s in symbols(dumps(out)[-1])] == [500], "ident", out)


def hektometrie_perpendicular():
    # Two small objects beside the string and one on its extension past the end: each gets the symbol at the
    # foot of its first point (an old symbol of that number goes), the station as DIS with the resolution's
    # decimals and a text showing it; the entry "abc" ends the list, so the object after it stays unchanged.
    script = (LINE + "EdString 250.123 40 3 260 60 1\nEdSymbol 0 0 0 7\n"
              "EdString 700 -30 3 690 -50 1\nEdString 1010 5 3 1020 5 1\nEdString 500 10 3 500 20 1\n"
              "EdOpen 0 0\n" +
              undo("AxRun Hektometrie lot sym/7 text resolution/1 dky/4 "
                               "objekte/@OBJ:Probe:1@,0,@OBJ:Probe:2@,@OBJ:Probe:3@,abc,@OBJ:Probe:4@\n"))
    out = run(script)
    check(results(out)[0] == 0, "lot result %s" % results(out), out)
    d = check_undo(out, None, "", "Hektometrie lot")
    for obj, x, y, dis in (("Probe.1", 250.123, 0, "250.1"), ("Probe.2", 700, 0, "700.0"),
                           ("Probe.3", 1010, 0, "1010.0")):
        syms = [s for s in symbols(d) if s[0].startswith(obj + ".")]
        check(len(syms) == 1 and abs(syms[0][1] - x) < 1e-6 and abs(syms[0][2] - y) < 1e-6 and syms[0][4] == 7,
              "%s: symbol %s" % (obj, syms), out)
        check(infos(d, obj) == {"DIS": dis}, "%s: DIS %s" % (obj, infos(d, obj)), out)
        texts = [v for k, v in d.items() if k.startswith(obj + ".") and v[0] == "text"]
        check(len(texts) == 1 and abs(texts[0][1] - x) < 1e-6 and same_angle(texts[0][3], -math.pi / 2),
              "%s: text %s" % (obj, texts), out)
    check(not [s for s in symbols(d) if s[0].startswith("Probe.4.")] and not infos(d, "Probe.4"),
          "the object after the bad entry is untouched", out)
    # The resolution gives the decimals of DIS; one outside 0 to 6 gives two.
    for res, want in (("0", "250"), ("7", "250.12"), ("6", "250.123000")):
        out = run(LINE + "EdString 250.123 40 3 260 60 1\nEdOpen 0 0\n"
                  "AxRun Hektometrie lot sym/7 resolution/%s objekte/@OBJ:Probe:1@\nEdDump\n" % res)
        check(infos(dumps(out)[-1], "Probe.1") == {"DIS": want}, "resolution %s: %s" % (res, infos(dumps(out)[-1], "Probe.1")), out)


# ---- Symbol in a rectangle corner ----

CORNER = "EdRun PlaceSymbolInRectangleCorner SYMBOL/9 %s\n"


def perpendicular_point():
    # The foot on an L-shaped string, its station along the string and its bearing from the string's first
    # point; refused references, a text instead of a string, and the help with too few arguments.
    out = run("EdString 0 0 3 100 0 1 100 50 1\nEdOpen 0\nEdText 5 5 0 100 1 0 T\n"
              "AxRun m_perpendicularPointToString @ELEM:Probe:0:0@ 30 10\n"
              "AxRun m_perpendicularPointToString @ELEM:Probe:0:0@ 110 20\n"
              "AxRun m_perpendicularPointToString PTR_0 1 1\n"
              "AxRun m_perpendicularPointToString @ELEM:Probe:0:1@ 1 1\n"
              "AxRun m_perpendicularPointToString @ELEM:Probe:0:0@\n")
    r = results(out)
    check(len(r) == 5, "five results %s" % r, out)
    first, second = [[float(v) for v in str(t).split()] for t in r[:2]]
    check(len(first) == 4 and all(abs(a - b) < EPS for a, b in zip(first, (30, 0, 30))), "on the first piece %s" % first,
          out)
    check(len(second) == 4 and all(abs(a - b) < EPS for a, b in zip(second, (100, 20, 120))),
          "on the second piece %s" % second, out)
    # The bearing is that from the string's first point to the foot.
    check(abs(first[3]) < 1e-6 and abs(second[3] - math.atan2(20, 100)) < 1e-6,
          "bearings from the first point %s %s" % (first[3], second[3]), out)
    check(r[2:] == [1, 1, 0], "refusals and help %s" % r[2:], out)
    check("Lotfußpunkt, Station und Richtung" in out, "help text", out)


def rectangle_corner():
    # A closed 20 x 10 rectangle with a text in its centre: a long side's first corner, turned 45 degrees into
    # the rectangle; drawn clockwise, the first corner of the long side is the upper left, turned to 315.
    for ring, want in (("0 0 3 20 0 1 20 10 1 0 10 1 0 0 1", (0, 0, math.pi / 4)),
                       ("0 0 3 0 10 1 20 10 1 20 0 1 0 0 1", (0, 10, 7 * math.pi / 4))):
        out = run("EdString %s\nEdText 10 5 0 100 1 0 T\nEdOpen 0\n" % ring + undo(CORNER % ""))
        check(results(out)[0] == 0, "corner result %s" % results(out), out)
        got = symbols(check_undo(out, None, "", "corner " + ring))
        check(len(got) == 1 and abs(got[0][1] - want[0]) < EPS and abs(got[0][2] - want[1]) < EPS and
              same_angle(got[0][3], want[2]) and got[0][4] == 9, "%s: %s, want %s" % (ring, got, want), out)
    # The reflex right angle at (10, 10) of an arrowhead is no corner; its other corners are not right angles,
    # so only the last pass finds one: the tip, whose sides are longest, turned straight into the area.
    # OFFSETANGLE turns the symbol further; the DKY filter leaves out the big rectangle.
    for ring, sw, want in (("0 0 3 10 10 1 20 0 1 10 30 1 0 0 1", "", (10, 30, 3 * math.pi / 2)),
                           ("0 0 3 10 10 1 20 0 1 10 30 1 0 0 1", "OFFSETANGLE/90", (10, 30, 0)),
                           ("DKY/2 0 0 3 100 0 1 100 50 1 0 50 1 0 0 1\\nEdString OBJ/0 DKY/1 200 0 3 205 0 1 205 3 1 200 3 1 200 0 1",
                            "DKY/1", (200, 0, math.pi / 4)),
                           ("0 0 3 20 0 1 20 10 1", "", (20, 0, 3 * math.pi / 4))):
        out = run("EdString %s\nEdOpen 0\n" % ring.replace("\\n", "\n") + CORNER % sw + "EdDump\n")
        got = symbols(dumps(out)[-1])
        check(results(out) == [0] and len(got) == 1 and abs(got[0][1] - want[0]) < EPS and
              abs(got[0][2] - want[1]) < EPS and same_angle(got[0][3], want[2]),
              "%s %s: %s, want %s" % (ring, sw, got, want), out)
    # The trace under the verbose echo: a point on a straight side is dropped; the arrowhead's corners pass only
    # in the fourth pass.
    out = run("Echo /VERBOSEON\nEdString 0 0 3 10 0 1 20 0 1 20 10 1 0 10 1 0 0 1\nEdOpen 0\n" + CORNER % "" + "EdDump\n")
    got = symbols(dumps(out)[-1])
    check("Skip Geradenpunkt       10.000        0.000" in out and "Flaeche     -200.000" in out and
          len(got) == 1 and got[0][1:3] == (0, 0), "trace of the rectangle %s" % got, out)
    out = run("Echo /VERBOSEON\nEdString 0 0 3 10 10 1 20 0 1 10 30 1 0 0 1\nEdOpen 0\n" + CORNER % "")
    first_side = out.find("ist Seite")
    check(first_side > out.find("mode, npol 4 5") > out.find("mode, npol 3 5") > 0, "only pass 4 finds sides", out)
    # Refusals: without SYMBOL, without an open object; a string of two points gives no corner (result 0).
    for script, want, text in (("EdString 0 0 3 20 0 1 20 10 1 0 10 1 0 0 1\nEdOpen 0\nEdRun PlaceSymbolInRectangleCorner\n", 1,
                                "Keine Symbolnummer"),
                               ("EdString 0 0 3 20 0 1\nEdOpen 0\n" + CORNER % "", 0, ""),
                               ("EdString 0 0 3 20 0 1 20 10 1 0 10 1 0 0 1\nEdOpen 0\n" + CORNER % "TOLRIGHT/x", 1, ""),
                               ("EdString 0 0 3 20 0 1 20 10 1 0 10 1 0 0 1\n" + CORNER % "", 1, "Kein (offener) Plan"),
                               ("EdRun PlaceSymbolInRectangleCorner HELP\n", 0, "beste rechtwinklige")):
        out = run(script + "EdDump\n")
        check(results(out) == [want] and text in out and not symbols(dumps(out)[-1]),
              "%s: %s" % (script.strip(), results(out)), out)


# ---- Legend ----

CLASSES = ('ClassInitStructures Test KEYS "Test"\n'
           'ClassCreate "Zaun" "5" "" SILENT\n'
           'AddAttribut ELV.P12 3 ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut ELN.P12 Mauer ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut ELN.S20 Pfosten ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut ELV.P7 0 ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut ELN.P7 Draht ID/db_ClassObjectByName(Zaun)\n'
           'ClassCreate "Baum" "6" "" SILENT\n'
           'AddAttribut ELN.S30 Eiche ID/db_ClassObjectByName(Baum)\n'
           'ClassCreate "Leer" "8" "" SILENT\n')
# Two fences and a tree selected (an object of class "Leer" is not); the legend plan 0 0 .. 100 100.
LEGEND_SCENE = (CLASSES + "EdString 0 0 3 10 0 1\nEdKeys 5\nEdString 0 5 3 10 5 1\nEdKeys 5\n"
                "EdString 3 3 3 4 4 1\nEdKeys 6\nEdString 9 9 3 8 8 1\nEdKeys 8\nEdSelect 0 1 2\n"
                "EdPlan Legende 0 0 100 100\nEdPlan Probe\n")


def legend_rows(out, n=-1):
    d = anno_tests.dumps(out)[n]
    return {k: v for k, v in d.items() if k.startswith("Legende.")}


def undo_rows(out):
    d = anno_tests.dumps(out)
    check(len(d) >= 4, "%d dumps" % len(d), out)
    first, changed, undone, redone = d[-4:]
    check(undone == first and redone == changed, "undo and redo of the legend step", out)
    return {k: v for k, v in changed.items() if k.startswith("Legende.")}


def legend():
    out = run(LEGEND_SCENE + "AnDump\nAxRun Legend @PLAN:Legende@\nAnDump\nEdUndo\nAnDump\nEdRedo\nAnDump\n")
    check(results(out)[0] == 0, "legend result %s" % results(out), out)
    rows = undo_rows(out)
    # Row 1: the fence's area kind as a 20 x 8 rectangle, the name beside it; row 2: the tree's symbol.
    same = anno_tests.same_points
    same(anno_tests.string_points(rows, "Legende.0.0", out),
         [(0, 90, 3), (20, 90, 1), (20, 98, 1), (0, 98, 1), (0, 90, 1)], "area sample", out)
    check((rows["Legende.0.0"]["dky"], rows["Legende.0.0"]["dka"]) == (12, 3), "area sample keys", out)
    check(rows["Legende.0.1"]["content"] == "Zaun" and near2(rows["Legende.0.1"], (25, 90)) and
          rows["Legende.0.1"]["size"] == 1000, "row text %s" % rows["Legende.0.1"], out)
    check(rows["Legende.1.0"]["kind"] == "symbol" and rows["Legende.1.0"]["number"] == 30 and
          near2(rows["Legende.1.0"], (10, 84)), "symbol sample %s" % rows["Legende.1.0"], out)
    check(rows["Legende.1.1"]["content"] == "Baum" and near2(rows["Legende.1.1"], (25, 80)), "tree row", out)
    check(not any(k.startswith("Legende.2.") for k in rows), "no row for an unselected class %s" % sorted(rows), out)
    check("object Legende.0 keys: 5\n" in out and "object Legende.1 keys: 6\n" in out, "row keys", out)
    # Expanding the fence row: its three kinds as sub-rows 25 to the right, the tree row moved down 30.
    out = run(LEGEND_SCENE + "AxRun Legend @PLAN:Legende@\nAnDump\nAxRun Legend @OBJ:Legende:0@ EXPAND_COMPONENTS\n"
              "AnDump\nEdUndo\nAnDump\nEdRedo\nAnDump\n")
    check(results(out) == [0, 2], "expand result %s" % results(out), out)
    rows = undo_rows(out)
    same(anno_tests.string_points(rows, "Legende.0.2", out),
         [(25, 80, 3), (45, 80, 1), (45, 88, 1), (25, 88, 1), (25, 80, 1)], "sub-row area", out)
    check(rows["Legende.0.3"]["content"] == "Mauer" and near2(rows["Legende.0.3"], (60, 80)), "sub-row 1 text", out)
    same(anno_tests.string_points(rows, "Legende.0.4", out), [(25, 70, 3), (32, 78, 1), (38, 70, 1), (45, 78, 1)],
         "sub-row line", out)
    check(rows["Legende.0.4"]["dky"] == 7 and rows["Legende.0.5"]["content"] == "Draht", "sub-row 2", out)
    check(rows["Legende.0.6"]["number"] == 20 and near2(rows["Legende.0.6"], (35, 64)) and
          rows["Legende.0.7"]["content"] == "Pfosten", "sub-row 3", out)
    check(near2(rows["Legende.1.0"], (10, 54)) and near2(rows["Legende.1.1"], (25, 50)), "tree row moved down", out)
    # A row that was expanded already, or an object outside the legend plan, is not expanded (result 2).
    out = run(LEGEND_SCENE + "AxRun Legend @PLAN:Legende@\nAxRun Legend @OBJ:Legende:0@ EXPAND_COMPONENTS\nAnDump\n"
              "AxRun Legend @OBJ:Legende:0@ EXPAND_COMPONENTS\nAxRun Legend @OBJ:Probe:0@ EXPAND_COMPONENTS\nAnDump\n")
    check(results(out) == [0, 2, 2, 2] and anno_tests.dumps(out)[-1] == anno_tests.dumps(out)[-2], "no second expansion", out)
    # MOVE drags the legend of the open point; a break-off leaves it.
    out = run(LEGEND_SCENE + "AxRun Legend @PLAN:Legende@\nEdPlan Legende\nEdOpen 0 0 0\nEdRun Legend MOVE\n" +
              P(50, 50) + "AnDump\n")
    rows = legend_rows(out)
    check(results(out) == [0, 1] and near2(rows["Legende.1.0"], (60, 44)) and near2(rows["Legende.0.1"], (75, 50)),
          "moved by (50, -40): %s" % rows, out)
    out = run(LEGEND_SCENE + "AxRun Legend @PLAN:Legende@\nEdPlan Legende\nEdOpen 0 0 0\nAnDump\nEdRun Legend MOVE\n"
              "#CON\nAnDump\n")
    check(anno_tests.dumps(out)[-1] == anno_tests.dumps(out)[-2], "break-off moves nothing", out)
    # Refusals: no argument, no reference, MOVE without an open point.
    for cmd, want in (("EdRun Legend\n", 1), ("EdRun Legend Legende\n", 1), ("EdRun Legend PTR_0\n", 1),
                      ("AnNoPlan\nEdRun Legend MOVE\n", 1)):
        out = run(LEGEND_SCENE + "AnDump\n" + cmd + "AnDump\n")
        before, after = anno_tests.dumps(out)[0], anno_tests.dumps(out)[-1]
        before.pop("open"), after.pop("open")
        check(results(out) == [want] and after == before, cmd.strip(), out)


def near2(item, xy, eps=1e-6):
    return abs(item["x"] - xy[0]) <= eps and abs(item["y"] - xy[1]) <= eps


# ---- Positioning and connecting symbols ----

LCH = "EdRun PositionAndConnectSymbols MOD/0 NEW/0 %s\n"


def lch_symbols(d):
    return [(s[0].rsplit(".", 1)[0], round(s[1], 6), round(s[2], 6), s[3], s[4]) for s in symbols(d)]


def position_symbols():
    # ABS/0 on five points: one symbol in the middle of each piece, along it; numbers 10, 11, 12, 10.
    out = run("EdString 0 0 3 10 0 1 10 10 1 20 10 1 20 0 1\n" + undo(LCH % "ABS/0 POS/0 SYM/10 SEQ/3"))
    check(results(out)[0] == 0, "result %s" % results(out), out)
    got = lch_symbols(check_undo(out, None, "", "LCH ABS/0"))
    want = [(5, 0, 0, 10), (10, 5, math.pi / 2, 11), (15, 10, 0, 12), (20, 5, 3 * math.pi / 2, 10)]
    check(len(got) == 4 and all(g[0] == "Probe.0" and (g[1], g[2], g[4]) == (w[0], w[1], w[3]) and same_angle(g[3], w[2])
                                for g, w in zip(got, want)), "middles %s" % got, out)
    # Paper units at 1:1000: ABS/2000 is 20, POS/500 is 5; SEQ/-3 counts down; POS/0 starts at the first
    # point, and the last point itself is no place.
    for sw, xs, nums in (("ABS/2000 POS/500 SYM/10 SEQ/-3", [5, 25, 45, 65, 85], [10, 9, 8, 10, 9]),
                         ("ABS/2000 POS/0 SYM/10 SEQ/1", [0, 20, 40, 60, 80], [10] * 5)):
        out = run("EdString 0 0 3 100 0 1\n" + LCH % sw + "EdDump\n")
        got = lch_symbols(dumps(out)[-1])
        check([g[1] for g in got] == xs and [g[4] for g in got] == nums, "%s: %s" % (sw, got), out)
    # MOD/2: the string of a picked point; a pick on nothing places nothing (result 0).
    out = run("EdString 0 0 3 100 0 1\nEdString 0 50 3 100 50 1\nEdOpen 0\n"
              "EdRun PositionAndConnectSymbols ABS/5000 POS/2000 SYM/2 SEQ/1 MOD/2 NEW/0\n#P 100 50\nEdDump\n")
    got = lch_symbols(dumps(out)[-1])
    check(results(out) == [0] and [(g[0], g[1], g[2]) for g in got] == [("Probe.1", 20, 50), ("Probe.1", 70, 50)],
          "MOD/2 %s" % got, out)
    out = run("EdString 0 0 3 100 0 1\nEdOpen 0\nEdRun PositionAndConnectSymbols ABS/5000 POS/2000 SYM/2 SEQ/1 MOD/2\n"
              "#P 55 55\nEdDump\n")
    check(results(out) == [0] and not lch_symbols(dumps(out)[-1]), "MOD/2 on nothing", out)
    # Asked values in their order: spacing, position, first number, sequence, mode.
    out = run("EdString 0 0 3 100 0 1\nEdRun PositionAndConnectSymbols NEW/0\n5000\n1000\n4\n2\n0\nEdDump\n")
    got = lch_symbols(dumps(out)[-1])
    check(results(out) == [0] and [(g[1], g[4]) for g in got] == [(10, 4), (60, 5)], "asked %s" % got, out)
    # Selected objects with keys 5, 6, 7: NEW/1 one new selected object that gathers their keys, NEW/2 one per
    # string with its keys, NEW/0 each string's own object; KEY/9 replaces the keys.
    scene = ("EdString 0 0 3 100 0 1\nEdKeys 5\nEdString 0 10 3 100 10 1\nEdKeys 6\nEdString 0 20 3 100 20 1\n"
             "EdKeys 7\nEdSelect 0 1 2\n")
    sw = "ABS/5000 POS/5000 SYM/3 SEQ/1 MOD/1"
    for new, holders, keys in (("NEW/1", ["Probe.3"] * 3, {"Probe.3": [5, 6, 7]}),
                               ("NEW/2", ["Probe.3", "Probe.4", "Probe.5"], {"Probe.3": [5], "Probe.4": [6], "Probe.5": [7]}),
                               ("NEW/0", ["Probe.0", "Probe.1", "Probe.2"], {"Probe.0": [5]}),
                               ("NEW/1 KEY/9", ["Probe.3"] * 3, {"Probe.3": [9]})):
        out = run(scene + undo("EdRun PositionAndConnectSymbols %s %s\n" % (sw, new)))
        d = check_undo(out, None, "", "LCH " + new)
        got = sorted(lch_symbols(d), key=lambda g: g[2])
        check([g[0] for g in got] == holders and [g[2] for g in got] == [0, 10, 20],
              "%s: holders %s" % (new, got), out)
        for o, k in keys.items():
            check(sorted(d["keys " + o]) == k, "%s: keys of %s %s" % (new, o, d["keys " + o]), out)
    # NEW/1 when the first selected object's first element is no string: no new object; the first string's
    # object takes the symbols and the keys of the later strings' objects.
    out = run("AnPlan Probe 1000 -1000 -1000 1000 1000\nEdText 0 40 0 100 1 0 T\nEdString OBJ/0 0 0 3 100 0 1\n"
              "EdKeys 4\nEdString 0 10 3 100 10 1\nEdKeys 6\nEdSelect 0 1\n"
              "EdRun PositionAndConnectSymbols %s NEW/1\nEdDump\n" % sw)
    d = dumps(out)[-1]
    check([g[0] for g in lch_symbols(d)] == ["Probe.0", "Probe.0"] and sorted(d["keys Probe.0"]) == [4, 6] and
          "keys Probe.2" not in d, "NEW/1 after a text: %s %s" % (lch_symbols(d), d.get("keys Probe.0")), out)
    # DETACHED: a symbol of 4 half-width at 1:1000 slides forward off a crossing line; when forward finds no
    # free place below twice its length it searches backward; with no place there it goes back.
    sym = "EdString 0 0 3 100 0 1\n"
    cross = lambda x: "EdString %g -10 3 %g 1 1 %g 10 1\n" % (x, x, x)
    for crossings, pos, want in (([51], 5000, 62), ([21, 29, 37], 2000, 12), ([5, 13, 21, 29, 37], 2000, 20)):
        out = run("EdPlan Probe\n" + "AnSymbolDef 7\n" + sym + "".join(cross(x) for x in crossings) +
                  "EdOpen 0 0\nEdRun PositionAndConnectSymbols ABS/100000 POS/%d SYM/7 SEQ/1 MOD/0 NEW/0 DETACHED\nEdDump\n" % pos)
        got = lch_symbols(dumps(out)[-1])
        check(len(got) == 1 and abs(got[0][1] - want) < 1e-6 and abs(got[0][2]) < 1e-6,
              "DETACHED %s: %s, want x %s" % (crossings, got, want), out)
    # Refusals: help, a cancelled prompt, MOD/0 without an open string (nothing, result 0), a bad mode.
    for cmd, want, text in (("EdRun PositionAndConnectSymbols /h\n", 1, "PositionAndConnectSymbols: setzt"),
                            ("EdRun PositionAndConnectSymbols\n#CON\n", 1, "Abstand der Symbole"),
                            ("EdOpen 0\n" + LCH % "ABS/0 POS/0 SYM/1 SEQ/1", 0, "Keine offene Linie"),
                            ("EdRun PositionAndConnectSymbols ABS/0 POS/0 SYM/1 SEQ/1 MOD/5\n", 1, ""),
                            ("EdRun PositionAndConnectSymbols ABS/-5 POS/0 SYM/1 SEQ/1 MOD/0\n", 1, "")):
        out = run("EdString 0 0 3 100 0 1\nEdDump\n" + cmd + "EdDump\n")
        check(results(out) == [want] and text in out and dumps(out)[-1] == dumps(out)[0],
              "%s: %s" % (cmd.strip(), results(out)), out)


# ---- Pipe drawing ----

ROUTE = "EdString 0 0 3 100 0 1\nEdString 0 -0.3 3 100 -0.3 1\nEdString 0 0.3 3 100 0.3 1\nEdOpen 0\n"


def pipe_outline(d, obj):
    strings = [v for k, v in d.items() if k.startswith(obj + ".") and isinstance(v, tuple) and v[0] == "string"]
    check(len(strings) == 1, "%s: one outline, got %s" % (obj, strings))
    pts = [(round(x, 6), round(y, 6)) for x, y, _ in strings[0][3]]
    check(pts[0] == pts[-1], "closed outline %s" % pts)
    return strings[0][1], sorted(set(pts))


def pipe():
    # A pipe from 10 to 90 along the route: the walls at the half width, widened to the side line picked third
    # when it lies more than 0.1 off the centre; the inserted route points are gone again; one undo step.
    for third, abstand, lo, hi in (((50, 0), "1", -1, 1), ((50, -0.3), "1", -1.3, 1), ((50, 0.3), "1", -1, 1.3),
                                   ((50, 0), "-250", -2.5, 2.5)):
        out = run(ROUTE + undo("EdRun RohrZeichnen KEY/9 DKY/4 Abstand/%s\n%s%s%s" % (abstand, P(10, 0), P(90, 0),
                                                                                   P(*third))))
        check(results(out) == [0], "pipe result %s" % results(out), out)
        d = check_undo(out, None, "", "RohrZeichnen %s" % (third,))
        dky, pts = pipe_outline(d, "Probe.3")
        check(dky == 4 and pts == sorted([(10, lo), (90, lo), (90, hi), (10, hi)]), "%s %s: %s" % (third, abstand, pts), out)
        check(d["keys Probe.3"] == [9] and d["Probe.0.0"][3] == [(0, 0, 3), (100, 0, 1)], "route unchanged", out)
    # KEY/0 draws into the open object; a start on the route's first point inserts nothing there.
    out = run(ROUTE + "EdRun RohrZeichnen KEY/0 DKY/2\n%s%s%s1\nEdDump\n" % (P(0, 0), P(50, 0), P(20, 0)))
    d = dumps(out)[-1]
    strings = [k for k in d if k.startswith("Probe.0.")]
    check(results(out) == [0] and len(strings) == 2 and d["Probe.0.0"][3] == [(0, 0, 3), (100, 0, 1)],
          "KEY/0 into the open object %s" % sorted(d), out)
    # Refusals: a break-off at any pick or prompt, nothing at a pick, no open plan or object; nothing is left.
    for script, want, text in ((ROUTE + "EdRun RohrZeichnen KEY/9 DKY/4 Abstand/1\n%s%s#CON\n" % (P(10, 0), P(90, 0)), 1, ""),
                               (ROUTE + "EdRun RohrZeichnen KEY/9 DKY/4\n%s%s%s\n" % (P(10, 0), P(90, 0), P(50, 0)), 1,
                                "Halbe Breite"),
                               (ROUTE + "EdRun RohrZeichnen DKY/4\n\n", 1, "Objektschl"),
                               ("AnPlan Leer 1000 0 0 100 100\nEdRun RohrZeichnen KEY/9 DKY/4\n%s" % P(10, 0), 1,
                                "nichts zu finden"),
                               (ROUTE + "AnNoPlan\nEdRun RohrZeichnen KEY/9\n", 1, "Kein (offener) Plan"),
                               (ROUTE + "EdRun RohrZeichnen HELP\n", 0, "RohrZeichnen: zeichnet")):
        out = run(script + "EdDump\n")
        check(dumps(out), "no dump after " + script, out)
        d = dumps(out)[-1]
        check(results(out) == [want] and text in out and "keys Probe.3" not in d and "keys Leer.1" not in d and
              d.get("Probe.0.0", ("", 0, 0, [(0, 0, 3), (100, 0, 1)]))[3] == [(0, 0, 3), (100, 0, 1)],
              "%s: %s" % (script.strip().splitlines()[-1], results(out)), out)


# ---- Cell and symbol number replacement ----

CELL = ("AxCellDef Schacht 7 0 0 0\nAxCellDef Leer 8 0 0 0\n"
        "EdString 100 100 3 101 101 1\nEdKeys 3\nEdSymbol 50 50 0.5235987755982988 11025\nAxCellName schacht\n")


def cells():
    # The cell object is rebuilt from the definition: its reference symbol at the old place and angle, the
    # definition's string turned with it, the definition's keys and name; a second run finds its cell again.
    out = run(CELL + "EdOpen 0\n" + undo("EdRun ReplaceCell\n") + "EdRun ReplaceCell\nEdDump\n")
    check(results(out) == [1, 1], "ReplaceCell results %s" % results(out), out)
    # The four dumps around the first run come before the second run's result.
    d = check_undo(out[:out.rindex("result: 1")], None, "", "ReplaceCell")
    a = math.radians(30)
    for state in (d, dumps(out)[-1]):
        got = {k: v for k, v in state.items() if k.startswith("Probe.0.")}
        syms = [v for v in got.values() if v[0] == "symbol"]
        strings = [v for v in got.values() if v[0] == "string"]
        check(len(syms) == 1 and abs(syms[0][1] - 50) < EPS and abs(syms[0][2] - 50) < EPS and
              same_angle(syms[0][3], a) and syms[0][4] == 11025, "reference symbol %s" % got, out)
        check(len(strings) == 1 and edit_tests.near(strings[0][3][1], (50 + 2 * math.cos(a), 50 + 2 * math.sin(a))),
              "turned string %s" % strings, out)
        check(state["keys Probe.0"] == [7] and infos(state, "Probe.0") == {"NAM": "Schacht"}, "keys and name", out)
    # SELECTIONLIST: two cells and an object without a cell name give "2"; the plain object keeps its string.
    out = run(CELL + "EdString 200 200 3 201 201 1\nEdSymbol 60 60 0 11025\nAxCellName Schacht\n"
              "EdString 5 5 3 6 6 1\nEdSymbol 0 0 0 11025\nEdSelect 0 1 2\nEdRun ReplaceCell SELECTIONLIST\nEdDump\n")
    check("result text: [2]" in out, "SELECTIONLIST %s" % results(out), out)
    d = dumps(out)[-1]
    check(d["keys Probe.1"] == [7] and d["Probe.2.0"][3][0][:2] == (5, 5), "the object without a cell keeps its graphics", out)
    # Refusals: an unknown cell (error 421), no cell name, no open object; nothing changes.
    for script, want in ((CELL.replace("AxCellName schacht", "AxCellName Brunnen") + "EdOpen 0\n", 0),
                         (CELL.replace("AxCellName schacht\n", "") + "EdOpen 0\n", 0),
                         (CELL + "AnNoPlan\n", 1)):
        out = run(script + "EdDump\nEdRun ReplaceCell\nEdDump\n")
        check(results(out) == [want] and dumps(out)[-1] == dumps(out)[0], "ReplaceCell refused %s" % results(out), out)
    # ReplaceSymbolNumber: by argument (one undo step), asked with the current number, refused on a text.
    out = run("EdString 0 0 3 1 1 1\nEdSymbol 5 5 0 3\n" + undo("EdRun ReplaceSymbolNumber 42\n"))
    d = check_undo(out, None, "", "ReplaceSymbolNumber")
    check(results(out) == [0] and [s[4] for s in symbols(d)] == [42], "new number %s" % symbols(d), out)
    out = run("EdString 0 0 3 1 1 1\nEdSymbol 5 5 0 3\nEdRun ReplaceSymbolNumber\n17\nEdDump\n")
    check("Neue Nummer des Symbols 3" in out and [s[4] for s in symbols(dumps(out)[-1])] == [17], "asked", out)
    for script, want in (("EdText 1 1 0 100 1 0 T\nEdRun ReplaceSymbolNumber 5\n", 1),
                         ("EdSymbol 5 5 0 3\nEdRun ReplaceSymbolNumber zwei\n", 1),
                         ("EdOpen 0\nEdRun ReplaceSymbolNumber 5\n", 1)):
        out = run("EdString 0 0 3 1 1 1\n" + script + "EdDump\n")
        check(results(out) == [want] and all(s[4] == 3 for s in symbols(dumps(out)[-1])), script.strip(), out)


# ---- Point replacement from tables ----

def classes_of(out, name):
    """Point classes of a string in the last dump (the fifth value of each point)."""
    line = [l for l in out.splitlines() if l.startswith("string %s " % name)][-1]
    v = line.split(":", 1)[1].split()
    return [int(v[i + 4]) for i in range(0, len(v), 5)]


def replace_points():
    tmp = tempfile.mkdtemp(prefix="tervalo-rpo-")
    try:
        def table(name, text):
            with open(os.path.join(tmp, name + ".rpo"), "w") as f:
                f.write(text)
            return os.path.join(tmp, name)
        base = ("EdPlan Probe 0 0 3000 3000\nEdString 1000.03 1999.98 3 1200 1200 1\nEdString 999.99 2000.02 3 10 10 1\n"
                "EdString 1000.06 2000 3 20 20 1\nEdSymbol 1000.01 2000.01 0 4\n"
                "EdPlan Anders 4000 4000 6000 6000\nEdString 5000 5000 3 5100 5100 1\nEdPlan Probe\nEdOpen 0\n")
        t = table("eins", "1000.0 2000.0\n5000 5000\n")
        # Two points and a symbol within 0.05 move onto the pair, with the class; the point 0.06 away and the
        # point of the other plan, outside the open plan's extent, stay. One undo step.
        out = run(base + undo("EdRun ReplacePoints Name/%s TOL/0.05 CLS/5 FOO\n" % t))
        check(results(out) == [0] and "Unkown parameter: FOO" in out, "result %s" % results(out), out)
        d = check_undo(out, None, "", "ReplacePoints")
        check(d["Probe.0.0"][3][0][:2] == (1000, 2000) and d["Probe.1.0"][3][0][:2] == (1000, 2000),
              "caught points %s %s" % (d["Probe.0.0"], d["Probe.1.0"]), out)
        check(classes_of(out, "Probe.0.0") == [5, 0], "class of the caught point", out)
        check(d["Probe.2.0"][3][0][:2] == (1000.06, 2000) and d["Anders.0.0"][3][0][:2] == (5000, 5000), "not caught", out)
        check(symbols(d)[0][1:3] == (1000, 2000), "symbol caught %s" % symbols(d), out)
        check("2 Paare gelesen, 1 außerhalb des Plans, 0 ohne Treffer; 7 Punkte im Plan, 4 übrig" in out, "summary", out)
        # SAV marks the leftovers with symbol 300 in a new object with key 7; with everything caught no
        # object remains. 1.5E+02 is a number, a word of letters where an x belongs is skipped.
        out = run(base + "EdRun ReplacePoints Name/%s TOL/0.05 SAV SYM/300 KEY/7\nEdDump\n" % t)
        d = dumps(out)[-1]
        marks = sorted((s[1], s[2]) for s in symbols(d) if s[4] == 300)
        check(d.get("keys Probe.3") == [7] and marks == sorted([(1200, 1200), (10, 10), (1000.06, 2000), (20, 20)]),
              "marks %s %s" % (marks, d.get("keys Probe.3")), out)
        t2 = table("alle", "Kopf 1000 2000\n1200 1200\n10 10\n1000.06 2000\n20 20\n1.5E+02 150\n1 1\n")
        out = run(base + "EdString 150.02 150 3 1 1 1\nEdRun ReplacePoints Name/%s TOL/0.05 SAV SYM/300 KEY/7\nEdDump\n" % t2)
        d = dumps(out)[-1]
        check(not [s for s in symbols(d) if s[4] == 300] and "keys Probe.4" not in d and
              d["Probe.3.0"][3][0][:2] == (150, 150), "all caught: no marks %s" % sorted(d), out)
        # A missing y is reported with its line and reading goes on; a last word without a line break is not read.
        t3 = table("drei", "1 1\n2 2\n3 abc\n1000 2000\n1200.01 1200")
        out = run(base + "EdRun ReplacePoints Name/%s TOL/0.05\nEdDump\n" % t3)
        d = dumps(out)[-1]
        check("in Zeile 3 fehlt" in out and d["Probe.0.0"][3][0][:2] == (1000, 2000) and
              d["Probe.0.0"][3][1][:2] == (1200, 1200), "line 3 and the last word", out)
        # Refusals leave the work file as it was.
        for cmd, text in (("EdRun ReplacePoints TOL/1\n", "Kein Tabellenname"),
                          ("EdRun ReplacePoints Name/%s\n" % os.path.join(tmp, "fehlt"), "kann nicht ge"),
                          ("AnNoPlan\nEdRun ReplacePoints Name/%s\n" % t, "Kein (offener) Plan")):
            out = run(base + "EdDump\n" + cmd + "EdDump\n")
            check(results(out) == [1] and text in out and dumps(out)[-1] == dumps(out)[0], cmd.strip(), out)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# ---- Point symbol replacement ----

def point_field(out, name, index):
    """A field of each point of a string in the last dump: 3 the point symbol, 4 the class."""
    line = [l for l in out.splitlines() if l.startswith("string %s " % name)][-1]
    v = line.split(":", 1)[1].split()
    return [int(v[i + index]) for i in range(0, len(v), 5)]


SQUARE = "EdString 0 0 3 10 0 1 10 10 1 0 10 1\nEdKeys 5\nEdOpen 0 0\n"
MARKED = SQUARE + "EdRun ReplacePointSymbols /IDENTIFY 3\n#P 0 0\n8\n#P 10 0\n22\n#P 10 10\n1\n#P 0 10\n#CON\nEdSelect 0\n"


def point_symbols():
    # The open string's points all get the number, in one undo step; asked when not given; a last word that
    # is no number (SILENT) leaves it unset, so it is asked.
    out = run(SQUARE + undo("EdRun ReplacePointSymbols 7\n"))
    check_undo(out, None, "", "ReplacePointSymbols")
    check(results(out) == [0] and point_field(out, "Probe.0.0", 3) == [7, 7, 7, 7], "all points", out)
    for cmd, want in (("EdRun ReplacePointSymbols\n9\n", 9), ("EdRun ReplacePointSymbols 7 SILENT\n8\n", 8),
                      ("EdRun ReplacePointSymbols PSY/6\n", 6)):
        out = run(SQUARE + cmd + "EdDump\n")
        check(point_field(out, "Probe.0.0", 3) == [want] * 4, "%s: %s" % (cmd.strip(), point_field(out, "Probe.0.0", 3)), out)
    # Picked points: a new number after each pick, or the same with /FIX until nothing is picked (result 1).
    out = run(MARKED + "EdDump\n")
    check(results(out) == [0] and point_field(out, "Probe.0.0", 3) == [3, 8, 22, 1], "picked %s" % results(out), out)
    out = run(SQUARE + "EdRun ReplacePointSymbols /FIX /IDENTIFY 5\n#P 10 0\n#P 10 10\n\nEdDump\n")
    check(results(out) == [1] and point_field(out, "Probe.0.0", 3) == [0, 5, 5, 0], "/FIX", out)
    out = run(SQUARE + "EdOpen 0\nEdRun ReplacePointSymbols 5\nEdRun ReplacePointSymbols 5\n#CON\nEdDump\n")
    check(results(out) == [1, 1] and point_field(out, "Probe.0.0", 3) == [0] * 4, "no string, cancel", out)
    # The dialog: its number field and the run button give ReplacePointSymbols PSY/5 on the open string.
    out = run(SQUARE + "EdRun DW_ReplacePointSymbols\n41=5\n11\n\nEdDump\n")
    check("41 EDIT" in out and "22 CHECKBOX" in out and point_field(out, "Probe.0.0", 3) == [5] * 4, "dialog", out)
    # ExchangePointSymbols: item by item when both lists hold as many items (later items see the new
    # number), else every listed symbol to the first new one; the position and key filters.
    for sw, want in (("ISTPSY/1-5,8-9 SOLLPSY/20,30", [20, 30, 22, 20]),
                     ("ISTPSY/1-5,8-9 SOLLPSY/20", [20, 20, 22, 20]),
                     ("ISTPSY/1-5,20-25 SOLLPSY/20,30", [30, 8, 30, 30]),
                     ("ISTPSY/1-5,8-9 SOLLPSY/20,30 INNEN", [3, 30, 22, 1]),
                     ("ISTPSY/1-5,8-9 SOLLPSY/20,30 AUSSEN", [20, 8, 22, 20]),
                     ("ISTPSY/1-5,8-9 SOLLPSY/20,30 KEY/6", [3, 8, 22, 1]),
                     ("ISTPSY/1-5,8-9 SOLLPSY/20,30 KEY/4-6 DKY/1", [20, 30, 22, 20]),
                     ("ISTPSY/1-5,8-9 SOLLPSY/20,30 DKY/2", [3, 8, 22, 1])):
        out = run(MARKED + undo("EdRun ExchangePointSymbols %s\n" % sw))
        check_undo(out, None, "", "ExchangePointSymbols " + sw)
        check(results(out)[-1] == 0 and point_field(out, "Probe.0.0", 3) == want,
              "%s: %s" % (sw, point_field(out, "Probe.0.0", 3)), out)
    out = run(MARKED + "EdRun ExchangePointSymbols ISTPSY/1-5,8-9 SOLLPSY/20,30 SOLLPCL/4,6\nEdDump\n")
    check(point_field(out, "Probe.0.0", 4) == [4, 6, 0, 4], "classes %s" % point_field(out, "Probe.0.0", 4), out)
    # A reference symbol: only the point where a symbol 50 of the selection stands.
    out = run(MARKED + "EdSymbol 10 0 0 50\nEdRun ExchangePointSymbols ISTPSY/1-9 SOLLPSY/40 SYM/50\nEdDump\n")
    check(point_field(out, "Probe.0.0", 3) == [3, 40, 22, 1], "reference %s" % point_field(out, "Probe.0.0", 3), out)
    # Asked lists; an empty answer ends with 1 and changes nothing.
    out = run(MARKED + "EdRun ExchangePointSymbols\n1-5\n20\nEdDump\n")
    check("Alte Punktsymbole" in out and point_field(out, "Probe.0.0", 3) == [20, 8, 22, 20], "asked lists", out)
    out = run(MARKED + "EdRun ExchangePointSymbols ISTPSY/1\n\nEdDump\n")
    check(results(out)[-1] == 1 and point_field(out, "Probe.0.0", 3) == [3, 8, 22, 1], "empty answer", out)


# ---- Character conversion ----

def contents(out):
    d = anno_tests.dumps(out)[-1]
    return [v["content"] for k, v in sorted(d.items()) if isinstance(v, dict) and v["kind"] == "text"]


def exchange_characters():
    # The codes are those of Windows-1252: 196, 214, 220 are the capital umlauts; Python's cp1252 codec says
    # which characters they are, independent of the program.
    umlauts = bytes([196, 214, 220]).decode("cp1252")
    text = ("EdString 0 0 3 1 1 1\nEdText 0 0 0 100 1 0 %s\nEdText 0 5 0 100 1 0 sss\nEdText 0 9 0 100 1 0 banana\n"
            "EdOpen 0\n")
    out = run(text % (umlauts + "ber") + "AnDump\nEdRun ExchangeCharacters CODE_SOURCE/196,214,220 CODE_TARGET/65,79,85 "
              "DKY/1\nAnDump\nEdUndo\nAnDump\nEdRedo\nAnDump\n")
    d = anno_tests.dumps(out)
    check(results(out) == [0] and contents(out) == ["AOUber", "sss", "banana"], "code table %s" % contents(out), out)
    check(d[-2] == d[-4] and d[-1] == d[-3], "one undo step", out)
    # The target codes are 1252 characters too: 65 becomes the euro sign (128) and e the e-acute (233).
    out = run(text % "Aber" + "EdRun ExchangeCharacters CODE_SOURCE/65,101 CODE_TARGET/128,233 DKY/1\nAnDump\n")
    check(contents(out)[0] == bytes([128]).decode("cp1252") + "b" + bytes([233]).decode("cp1252") + "r",
          "1252 targets %s" % contents(out), out)
    # Text by text, left to right without overlaps or rescans.
    for src, tgt, want in (("ss", "s", ["Aber", "ss", "banana"]), ("a", "aa", ["Aber", "sss", "baanaanaa"]),
                           ("an", "", ["Aber", "sss", "ba"])):
        out = run(text % "Aber" + "EdRun ExchangeCharacters TEXT_SOURCE/%s TEXT_TARGET/%s DKY/1\nAnDump\n" % (src, tgt))
        check(results(out) == [0] and contents(out) == want, "%s -> %s: %s" % (src, tgt, contents(out)), out)
    # Information values: a pattern converts every one, an exact name only its own; texts of other drawing
    # keys and attribute texts are left.
    infos_script = "EdString 0 0 3 1 1 1\nEdInfo ORT Strasse\nEdInfo ZUSATZ Gasse\n"
    for sw, want in (("NAME/*", {"ORT": "Straße", "ZUSATZ": "Gaße"}), ("NAME/ORT", {"ORT": "Straße", "ZUSATZ": "Gasse"}),
                     ("NAME/[Z]*", {"ORT": "Strasse", "ZUSATZ": "Gaße"})):
        out = run(infos_script + "EdRun ExchangeCharacters TEXT_SOURCE/ss TEXT_TARGET/ß %s\nEdDump\n" % sw)
        check(infos(dumps(out)[-1], "Probe.0") == want, "%s: %s" % (sw, infos(dumps(out)[-1], "Probe.0")), out)
    out = run(text % "Aber" + "EdRun ExchangeCharacters TEXT_SOURCE/a TEXT_TARGET/o DKY/2\nAnDump\n")
    check(contents(out) == ["Aber", "sss", "banana"], "other drawing key left", out)
    # With a text open and only DKY given, that text alone.
    out = run(text % "Aber" + "EdOpen 0 2\nEdRun ExchangeCharacters TEXT_SOURCE/s TEXT_TARGET/z DKY/1\nAnDump\n")
    check(contents(out) == ["Aber", "zzz", "banana"], "the open text alone %s" % contents(out), out)
    # UNICODE2WINDOWS: UTF-8 that was taken for 1252 characters ("Ã¤" for "ä") is taken back; right UTF-8
    # and plain ASCII stay as they are; the result of the independent codec is the expectation.
    broken = "Grün".encode("utf-8").decode("cp1252")
    out = run("EdString 0 0 3 1 1 1\nEdText 0 0 0 100 1 0 %s\nEdText 0 5 0 100 1 0 Grün\nEdText 0 9 0 100 1 0 Łódź\n"
              "EdInfo ORT %s\nEdOpen 0\nEdRun ExchangeCharacters UNICODE2WINDOWS DKY/1 NAME/*\nEdDump\nAnDump\n" % (broken, broken))
    check(results(out) == [0] and contents(out) == [broken.encode("cp1252").decode("utf-8"), "Grün", "Łódź"],
          "UNICODE2WINDOWS %s" % contents(out), out)
    check(infos(dumps(out)[-2], "Probe.0") == {"ORT": "Grün"}, "information taken back", out)
    # Refusals, each with its message, before anything is changed.
    for sw, text_ in (("CODE_SOURCE/196 DKY/1", "CODE_TARGET/ fehlt"),
                      ("CODE_SOURCE/196,214 CODE_TARGET/65 DKY/1", "verschieden lang"),
                      ("DKY/1", "TEXT_SOURCE/ oder CODE_SOURCE/ fehlt"), ("TEXT_SOURCE/ TEXT_TARGET/x DKY/1", "ist leer"),
                      ("TEXT_SOURCE/a DKY/1", "TEXT_TARGET/ fehlt"), ("TEXT_SOURCE/a TEXT_TARGET/b NAME/", "NAME/ ist leer"),
                      ("TEXT_SOURCE/a TEXT_TARGET/b", "NAME/ oder DKY/ fehlt")):
        out = run(text % "Aber" + "AnDump\nEdRun ExchangeCharacters %s\nAnDump\n" % sw)
        check(results(out) == [1] and text_ in out and anno_tests.dumps(out)[-1] == anno_tests.dumps(out)[0],
              "%s: %s" % (sw, results(out)), out)


# ---- The drawing, looked at ----

def render_legend_stationing():
    # A fence line with a tangent arc stationed every 10 with symbol 3, a tree object, and their legend with the
    # fence row expanded, printed through the plot driver and compared with the kept picture.
    tmp = tempfile.mkdtemp(prefix="tervalo-anno2-")
    png = os.path.join(tmp, "legend.png")
    try:
        script = (CLASSES.replace("ELN.S20 Pfosten", "ELN.S3 Pfosten") + "LoadTable SY kataster ANSWER/j SILENT\n"
                  "EdPlan Probe 0 0 130 100\nEdPlan Legende 140 0 240 100\nEdPlan Probe\n"
                  "EdString DKY/7 10 10 3 40 50 1 60 70 2 80 50 2 110 10 1\nEdKeys 5\nEdOpen 0 0\n"
                  "EdRun Hektometrie abs/10 sym/3 KEY/0\n"
                  "EdString DKY/1 20 80 3 30 90 1\nEdKeys 6\nEdSymbol 25 85 0 1\nEdSelect 0 1\n"
                  "AxRun Legend @PLAN:Legende@\nAxRun Legend @OBJ:Legende:0@ EXPAND_COMPONENTS\n"
                  "AnDump\nSetFullRange\nZoomOut 1.1\n"
                  "Print /batch WIDTH/800 DRIVER/PNG PLOTTER/%s /USEWINDOW /OVERWRITE\nDigitalisiert\n\n\n" % png)
        out = run(script)
        check(results(out)[:3] == [0, 0, 2], "scene results %s" % results(out), out)
        check(os.path.exists(png), "no picture", out)
        reference = os.path.join(HERE, "reference", "legend_stationing.png")
        size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True).stdout.split()
        check(size[0] == "800", "picture width %s" % size, out)
        edit_tests.check_like_reference(png, reference, out, height=int(size[1]))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


CASES = {f.__name__: f for f in (hektometrie, hektometrie_perpendicular, perpendicular_point, rectangle_corner, legend, position_symbols, pipe, cells, replace_points, point_symbols, exchange_characters, render_legend_stationing)}

if __name__ == "__main__":
    sys.exit(edit_tests.main(CASES))
