#!/usr/bin/env python3
"""Session tests of the selection commands: the launcher runs command scripts that build plans and objects
(test plug-in commands St...), select by polygons typed as "#P x y" lines, by criteria and conditions, save and
restore selections; the selections are compared with what GEOS (through shapely) computes from the same
coordinates, or with the sets the cases name."""
import math
import os
import random
import re
import sys

from shapely.geometry import LinearRing, LineString, MultiLineString, MultiPolygon, Point, Polygon

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "editing"))
from edit_tests import check, run, main as run_case  # noqa: E402  one session runner for both


def selections(out):
    return [l.split()[1:] for l in out.splitlines() if l.startswith("selected:")]


def results(out):
    return re.findall(r"^result: (-?\d+)", out, re.M)


def result_names(out):
    return [l.split()[2:] for l in out.splitlines() if l.startswith("result names:")]


def P(x, y):
    return "#P %.6f %.6f\n" % (x, y)


def digitise(points, confirm="j"):
    return "".join(P(x, y) for x, y in points) + "\n" + confirm + "\n"


class Scene:
    """Objects with strings, texts and symbols at random places, as script lines and as shapely geometry."""

    def __init__(self, seed, count=90):
        rnd = random.Random(seed)
        self.lines = []
        self.objects = []  # (name, plan, [geometries])
        plans = [("A", 100, ""), ("B", 101, ""), ("C", 102, "OFF")]
        for plan, segment, flag in plans:
            self.lines.append("StPlan %s %d %s\n" % (plan, segment, flag))
            for i in range(count // 3):
                name = "%s%d" % (plan.lower(), i)
                self.add(rnd, name, plan)
        # The last plan made stays open: open the selectable first plan again.
        self.lines.append("StPlan A 100\n")

    def add(self, rnd, name, plan):
        x, y = rnd.uniform(0, 100), rnd.uniform(0, 100)
        kind = rnd.randrange(4)
        parts, geoms = [], []
        if kind in (0, 3):
            s = rnd.uniform(2, 14)
            ring = [(x, y), (x + s, y), (x + s, y + s), (x, y + s), (x, y)]
            parts.append("S:1:0:" + ";".join("%.6f,%.6f,%d" % (px, py, 3 if k == 0 else 1)
                                              for k, (px, py) in enumerate(ring)))
            geoms.append(LineString(ring))
        if kind == 1:
            pts = [(x, y), (x + rnd.uniform(-20, 20), y + rnd.uniform(-20, 20)),
                   (x + rnd.uniform(-20, 20), y + rnd.uniform(-20, 20))]
            parts.append("S:2:0:" + ";".join("%.6f,%.6f,%d" % (px, py, 3 if k == 0 else 1)
                                              for k, (px, py) in enumerate(pts)))
            geoms.append(LineString(pts))
        if kind in (2, 3):
            tx, ty = (x, y) if kind == 2 else (rnd.uniform(0, 100), rnd.uniform(0, 100))
            parts.append("T:3:%.6f,%.6f:Text_%s" % (tx, ty, name))
            geoms.append(Point(tx, ty))
        if kind == 2:
            sx, sy = x + rnd.uniform(-10, 10), y + rnd.uniform(-10, 10)
            parts.append("Y:12:%.6f,%.6f" % (sx, sy))
            geoms.append(Point(sx, sy))
        self.lines.append("StObj %s 10 %s\n" % (name, " ".join(parts)))
        self.objects.append((name, plan, geoms))

    def script(self):
        return "".join(self.lines)

    def where(self, name):
        return {n: p for n, p, _ in self.objects}[name]

    def classify(self, area):
        """IN, OUT or PART of each object against a shapely area (polygon or line) by GEOS's predicates."""
        found = {}
        for name, plan, geoms in self.objects:
            inside = [area.contains(g) if area.area > 0 else False for g in geoms]
            apart = [area.disjoint(g) for g in geoms]
            if all(inside):
                found[name] = "IN"
            elif all(apart):
                found[name] = "OUT"
            else:
                found[name] = "PART"
        return found

    def names(self, kinds, where, area):
        c = self.classify(area)
        return [n for n, p, _ in self.objects if c[n] in kinds and p in where]


def star(cx, cy, r1, r2, n):
    import math
    pts = []
    for k in range(2 * n):
        r = r1 if k % 2 == 0 else r2
        a = math.pi * k / n + 0.1
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def polygon_against_geos():
    for seed in (3, 29, 101):
        scene = Scene(seed)
        poly = star(50, 50, 42, 17, 7)
        area = Polygon(poly)
        script = scene.script()
        takes = [("IN", {"IN"}), ("OUT", {"OUT"}), ("PART", {"PART"}), ("IN,PART", {"IN", "PART"}),
                 ("OUT:PART", {"OUT", "PART"})]
        for sel, _ in takes:
            script += 'SelectObjectsInPolygon "SEL/%s" NEW SILENT\n' % sel + digitise(poly) + "StSel\n"
        out = run(script)
        got = selections(out)
        check(len(got) == len(takes), "one selection per run", out)
        for (sel, kinds), names in zip(takes, got):
            # PART alone needs no closed polygon: the digitised points are an open line, which takes what it
            # touches or crosses.
            want = (scene.names(kinds, {"A", "B"}, area) if sel != "PART" else
                    [n for n, p, g in scene.objects if p in "AB" and any(LineString(poly).intersects(x) for x in g)])
            check(names == want, "seed %d SEL/%s: %s\nGEOS: %s" % (seed, sel, names, want), out)


def polygon_modes():
    scene = Scene(7)
    poly = star(50, 50, 40, 20, 5)
    area = Polygon(poly)
    inside = scene.names({"IN"}, {"A", "B"}, area)
    inside_all = scene.names({"IN"}, {"A", "B", "C"}, area)
    part = scene.names({"PART"}, {"A", "B"}, area)
    some = [n for n, p, _ in scene.objects if p in ("A", "B")][::2]
    script = scene.script()
    # 1. Without NEW only the objects selected before can stay selected.
    script += "StPick %s\n" % " ".join(some)
    script += "SelectObjectsInPolygon SEL/IN SILENT\n" + digitise(poly) + "StSel\n"
    # 2. XOR with the objects inside.
    script += "StPick %s\n" % " ".join(some)
    script += "SelectObjectsInPolygon SEL/IN XOR SILENT\n" + digitise(poly) + "StSel\n"
    # 3. RETURN with IOR lists the objects inside that are not selected yet; the selection stays.
    script += "StPick %s\n" % " ".join(some)
    script += "StRun SelectObjectsInPolygon SEL/IN RETURN IOR SILENT\n" + digitise(poly) + "StSel\n"
    # 4. A segment list restricts the plan search.
    script += "StRun SelectObjectsInPolygon SEL/IN RETURN SEG/101 SILENT\n" + digitise(poly)
    # 5. ALL_PLANS searches every user segment, the plan that is not selectable too.
    script += "SelectObjectsInPolygon SEL/IN ALL_PLANS NEW SILENT\n" + digitise(poly) + "StSel\n"
    # 6. All three flags change nothing; a list without any clears the selection.
    script += "StPick %s\n" % " ".join(some)
    script += "StRun SelectObjectsInPolygon SEL/IN,OUT,PART NEW SILENT\n" + digitise(poly) + "StSel\n"
    script += "StRun SelectObjectsInPolygon SEL/ALLES NEW SILENT\n" + digitise(poly) + "StSel\n"
    # 7. An open line with PART alone takes what it touches or crosses.
    line = [(5, 5), (60, 95), (95, 20)]
    script += "SelectObjectsInPolygon SEL/PART NEW SILENT\n" + digitise(line) + "StSel\n"
    # 8. Two points give their rectangle.
    script += "SelectObjectsInPolygon SEL/IN NEW SILENT\n" + digitise([(10, 20), (70, 80)]) + "StSel\n"
    # 9. The open element as polygon: an area string of a plan that is not selectable.
    ring = star(40, 60, 30, 12, 6)
    script += "StPlan C 102 OFF\nStObj poly - S:0:0:%s\nStPlan A 100\n" % ";".join(
        "%.6f,%.6f,%d" % (x, y, 3 if k == 0 else 1) for k, (x, y) in enumerate(ring + ring[:1]))
    script += "SelectObjectsInPolygon SEL/IN IDENTIFY NEW SILENT\nStSel\n"
    # The count report names the selected objects' number.
    script += "SelectObjectsInPolygon SEL/IN NEW\n" + digitise(poly)
    out = run(script)
    got = selections(out)
    res = results(out)
    names = result_names(out)
    check(got[0] == [n for n in some if n in inside], "without NEW: %s" % got[0], out)
    xor = [n for n in some if n not in inside] + [n for n in inside if n not in some]
    check(sorted(got[1]) == sorted(xor), "XOR: %s, want %s" % (got[1], xor), out)
    check(names[0] == [n for n in inside if n not in some], "RETURN IOR: %s" % names[0], out)
    check(got[2] == some, "RETURN leaves the selection: %s" % got[2], out)
    check(names[1] == [n for n in inside if scene.where(n) == "B"], "SEG/101: %s" % names[1], out)
    check(got[3] == inside_all, "ALL_PLANS: %s, want %s" % (got[3], inside_all), out)
    check(res[:2] == ["0", "0"], "all flags and no flag answer 0: %s" % res, out)
    check(got[4] == some, "all three flags change nothing: %s" % got[4], out)
    check(got[5] == [], "no known flag clears the selection: %s" % got[5], out)
    want_line = [n for n, p, g in scene.objects if p in ("A", "B") and any(LineString(line).intersects(x) for x in g)]
    check(got[6] == want_line, "open line PART: %s\nGEOS: %s" % (got[6], want_line), out)
    rect = Polygon([(10, 20), (70, 20), (70, 80), (10, 80)])
    check(got[7] == scene.names({"IN"}, {"A", "B"}, rect), "rectangle of two points: %s" % got[7], out)
    check(got[8] == scene.names({"IN"}, {"A", "B"}, Polygon(ring)), "IDENTIFY: %s" % got[8], out)
    check("%d Objekte selektiert" % len(inside) in out, "count report", out)


def polygon_bad_input():
    scene = Scene(11, 30)
    some = [n for n, p, _ in scene.objects if p == "A"][:4]
    base = scene.script() + "StObj txt - T:0:1,1:nur_Text\nStPick %s\n" % " ".join(some)
    cases = [
        # fewer than three points: one digitised point, no open string to fall back on
        ("StRun SelectObjectsInPolygon SEL/IN NEW\n" + digitise([(10, 10)], ""), "Kein Polygon digitalisiert"),
        # a polygon that crosses itself
        ("StRun SelectObjectsInPolygon SEL/IN NEW\n" + digitise([(0, 0), (80, 80), (80, 0), (0, 80)]),
         "kreuzt sich selbst"),
        # a reference that names nothing
        ("StRun SelectObjectsInPolygon SEL/IN NEW SRC/PTR_0\n", "Keine Linie angegeben"),
        ("StRun SelectObjectsInPolygon SEL/IN NEW SRC/PTR_12345\n", "Keine Linie angegeben"),
        # no open element
        ("StRun SelectObjectsInPolygon SEL/IN NEW IDENTIFY\n", ""),
        # the digitising cancelled
        ("StRun SelectObjectsInPolygon SEL/IN NEW\n" + digitise([(0, 0), (50, 0), (50, 50)], "a"), ""),
    ]
    for script, message in cases:
        out = run(base + script + "StSel\n")
        check(results(out)[-1] == "1", "failure answers 1: %s" % script, out)
        check(selections(out)[-1] == some, "the selection stays: %s" % script, out)
        check(message in out, "message %r" % message, out)
    # An empty work file: nothing to take, the count report says 0.
    out = run("StPlan A 100\nStRun SelectObjectsInPolygon SEL/IN NEW\n" + digitise([(0, 0), (9, 0), (9, 9)]))
    check(results(out)[-1] == "0" and "0 Objekte selektiert" in out, "empty work file", out)
    out = run("SelectObjectsInPolygon HELP\n")
    check("SelectObjectsInPolygon [SEL/" in out, "help", out)


def bounding_boxes():
    # The extent of an object with an arc decides the pre-test: an object whose arc bulges into the polygon
    # is located, one whose box misses the polygon is outside without a test.
    script = ("StPlan A 100\n"
              "StObj bogen 1 S:0:0:0,0,3;5,5,2;10,0,2\n"
              "StObj weit 1 S:0:0:40,40,3;45,45,1\n")
    tri = [(2, 3), (8, 3), (5, 7)]
    script += "SelectObjectsInPolygon SEL/PART NEW SILENT\n" + digitise(tri) + "StSel\n"
    script += "SelectObjectsInPolygon SEL/OUT NEW SILENT\n" + digitise(tri) + "StSel\n"
    out = run(script)
    got = selections(out)
    check(got[0] == ["bogen"], "the arc crosses the triangle: %s" % got[0], out)
    check(got[1] == ["weit"], "the far object is outside: %s" % got[1], out)
    # A polygon whose arc bulges beyond its points (the upper half circle about (10, 0), its middle point at
    # 45 degrees): an object in the bulge, above the highest point, is inside.
    script = ("StPlan A 100\nStObj innen 1 S:0:0:9,8,3;11,8,1;11,9.5,1;9,9.5,1;9,8,1\n"
              "StPlan C 102 OFF\nStObj poly - S:0:0:20,0,3;17.0710678,7.0710678,2;0,0,2;20,0,1\nStPlan A 100\n"
              "SelectObjectsInPolygon SEL/IN IDENTIFY NEW SILENT\nStSel\n")
    out = run(script)
    check(selections(out)[-1] == ["innen"], "the object in the bulge of an arc: %s" % selections(out), out)


def saved_selections():
    scene = Scene(5, 12)
    s = scene.script()
    s += "StPick a0 a1\ndb_SaveSelection\nStPick a2\ndb_RestoreSelection\nStSel\ndb_RestoreSelection\nStSel\n"
    s += "StPick a3\ndb_SaveSelection IDS\nStPick a0\ndb_RestoreSelection\nStSel\n"
    # Named: a script variable holds the saved selection, an empty one as its end entry.
    s += "Declare gespeichert leer text\nStPick b0 a1\ndb_SaveSelection gespeichert\nStPick\n"
    s += "db_SaveSelection leer\nStPick a2\ndb_RestoreSelection gespeichert\nStSel\n"
    s += "db_RestoreSelection leer\nStSel\n"
    # A variable that holds no saved selection, and one that is not there, leave the selection.
    s += "StPick a2\nValue text VALUE/abcdefgh\nStRun db_RestoreSelection text\nStSel\n"
    s += "StRun db_RestoreSelection fehlt\nStSel\nStRun db_SaveSelection fehlt\n"
    # Deleted objects are passed over, with a warning.
    s += "StPick a0 a1 a2\ndb_SaveSelection\nStDelete a1\ndb_RestoreSelection\nStSel\n"
    # db_SetSelection by references.
    s += "StPick a0\nStWithRefs db_SetSelection OR a2 a3 nichts PTR_0\nStSel\n"
    s += "StWithRefs db_SetSelection NOT a2\nStSel\nStWithRefs db_SetSelection AND a3 a2\nStSel\n"
    s += "StWithRefs db_SetSelection NEW junk\nStSel\nStWithRefs db_SetSelection XYZ a0\nStSel\n"
    s += "StRun db_SetSelection\n"
    out = run(s)
    got = selections(out)
    want = [["a0", "a1"], ["a0", "a1"], ["a3"], ["b0", "a1"], [], ["a2"], ["a2"], ["a0", "a2"],
            ["a0", "a2", "a3"], ["a0", "a3"], ["a3"], ["a3"], ["a3"]]
    check(got == want, "selections %s\nwant %s" % (got, want), out)
    check(results(out) == ["1", "1", "1", "0", "0", "0", "0", "1", "1"], "results %s" % results(out), out)
    check("Keine gespeicherte Selektion text" in out and "Keine gespeicherte Selektion fehlt" in out,
          "messages of restores that fail", out)
    check("Die gespeicherte Selektion enthaelt 1 Objekte, die es nicht mehr gibt" in out, "the deleted object is reported", out)
    check("Modus OR, AND, NOT oder NEW erwartet" in out, "unknown mode", out)
    out = run("StPlan A 100\nStObj x 1\nStPick x\nStRun db_RestoreSelection\nStSel\n")
    check(results(out) == ["1"] and selections(out) == [["x"]] and "Keine gespeicherte Selektion" in out,
          "nothing saved yet", out)


SELECT_SCENE = (
    "StPlan A 100\n"
    "StObj k1 5 S:7:0:0,0,3;10,0,1\n"
    "StObj k2 10,20 S:8:3:20,0,3;30,0,1 T:1:25,5:Haus_12\n"
    "StObj k3 15 T:2:40,5:Baum Y:30:45,5 I:NR=4711\n"
    "StObj k4 25 Y:40:60,5 I:NR=4712\n"
    "StPlan B 100 OFF\n"
    "StObj k5 32000 S:9:0:0,50,3;10,50,1 I:NR=4711\n"
    "StPlan C 101\n"
    "StObj k6 3 T:1:70,5:%NR% I:NR=Haus\n"
    "StPlan A 100\n")


def select_criteria():
    cases = [
        ("StPick\nSelect ALL\n", ["k1", "k2", "k3", "k4", "k6"]),
        ("SELECT NEW KEY/5,15\n", ["k1", "k3"]),
        ("Select N K\n10\n", ["k2"]),
        ("Select NEW GRP/20,10\n", ["k1", "k2", "k6", "k4"]),
        ("StPick\nSelect ALL\nSelect AND GRP/1,5,10,20\n", ["k1", "k2", "k3", "k6"]),
        ("Select NEW GRP/12\n", []),
        ("Select NEW GRP/15\nSelect IOR GRP/25\n", ["k3", "k4"]),
        ("SELECT NEW QTX/NR 4711 4712\n", ["k3", "k4"]),
        ('SELECT NEW QTX/NR "4711"\n', ["k3"]),
        ("StPick\nSelect ALL\nSelect AND QTX/NR 4712\n", ["k4"]),
        ("Select NEW TXT/Haus*\n", ["k2"]),
        ("Select NEW TXT/Haus* EXPANDED\n", ["k2", "k6"]),
        ("Select NEW TXT\n?aum\n", ["k3"]),
        ("Select NEW DKY/7,8\n", ["k1", "k2"]),
        ("Select NEW DKY/2\n", ["k3"]),
        ("Select NEW DKA/3\n", ["k2"]),
        ("Select NEW SYM/30,35\n", ["k3"]),
        ("StPick\nSelect ALL\nSelect NOT SYM/40\n", ["k1", "k2", "k3", "k6"]),
        ("StPick\nSelect ALL\nSelect XOR FLAG/N\n", ["k1", "k2", "k3", "k4", "k6"]),
        ("Select NEW FLAG/N\n", ["k1", "k2", "k3", "k4", "k6"]),
        ("StPick\nSelect ALL\nSelect AND FLAG/D\n", []),
        ("Select NEW OBJ/1,3\n", ["k1", "k3"]),
        ("Select NEW KEY/5\nSelect INV\n", ["k2", "k3", "k4", "k6"]),
        ("Select NEW SET/Menge\n", []),
        ("Select\n\n", ["k1", "k2", "k3", "k4", "k6"]),
        ("Select\nNEW KEY/5\n", ["k1"]),
        ("Select NEW KEY/5\nSelect NEW K/5\n", ["k1"]),
        ("Select NEW KEY/5\nSelect FOO KEY/5\n", ["k1"]),
        ("Select NEW KEY/5\nSelect NEW FOO\n", ["k1"]),
        ("Select NEW KEY/5\nSelect NEW ID/99999,99999\n", ["k1"]),
        ("Select NEW KEY/5\nSelect NEW OBJ/9\n", []),
    ]
    script = SELECT_SCENE + "".join(c + "StSel\n" for c, _ in cases)
    out = run(script)
    got = selections(out)
    for (c, want), g in zip(cases, got):
        check(g == want, "%r: %s, want %s" % (c, g, want), out)
    check(len(got) == len(cases), "one selection per case", out)
    check(out.count("Unbekannter Modus oder unbekanntes Kriterium") >= 4, "unknown words are reported", out)
    check("Nicht alle Objektnummern gibt es im offenen Plan" in out, "OBJ beyond the plan", out)
    # Results: counts, -1 for unknown words, the count as text from 32768 on.
    r = run(SELECT_SCENE + "StRun Select NEW KEY/5,15\nStRun Select FOO\nStRun Select NEW K/5 SILENT\n"
            "StRun Select NEW KEY/Gebaeude\nStRun Select PERM Gebaeude\nStRun Select NEW GRP/40000,5\n")
    check(results(r) == ["2", "-1", "-1", "-2", "1", "-2"], "results %s" % results(r), r)
    check("Unbekannte Klasse" in r, "unknown class", r)
    big = run("StPlan M 100\nStMany 300 7\nStRun Select NEW KEY/7\nStPlan N 102\nStMany 40000 8\n"
              "StRun Select NEW KEY/7,8 SILENT\n")
    check(results(big) == ["300"], "300 as a number: %s" % results(big), big)
    check("result text: [40300]" in big, "40300 as a text", big)


def select_conditions():
    cases = [
        ('Select NEW CONDITION/O "#( NR 4711 )" EQ 1\n', ["k3"]),
        ('Select NEW CONDITION/O "#( NR 4711 )" GE 1 "#( NAME k3 )" EQ 1\n', ["k3"]),
        ('Select NEW CONDITION/O "#( NR Haus )" EQ 1\n', ["k6"]),
        ('Select NEW CONDITION/O "#( NR haus )" EQ 1\n', []),
        ('Select NEW CONDITION/O "#( ( NR BETWEEN 4700 4711 ) )" EQ 1\n', ["k3"]),
        ('Select NEW CONDITION/O "#( ( NR BETWEEN 4700 ) )" EQ 1\n', []),
        ('Select NEW CONDITION/O "#( ( NR IN 4712 1 ) )" IN 1 2\n', ["k4"]),
        ('Select NEW CONDITION/O "#( ( NR NOTIN 4711 4712 ) )" GE 1\n', ["k1", "k2", "k6"]),
        ('Select NEW CONDITION/O "#( NR 4711 )" NOTIN 1 2 3\n', []),
        ('Select NEW CONDITION/O "#( NR 4711 )" BETWEEN 1\n', []),
        ('Select NEW CONDITION/O "#( NR 4711 )" "#( NR 4712 )" EQ 1\n', []),
        ('Select NEW CONDITION "#( $typ Object )" EQ 1\nx\n', ["k1", "k2", "k3", "k4", "k6"]),
        ('StPick\nSelect ALL\nSelect AND CONDITION/O "#( ( NR GT 4711 ) )" EQ 1\n', ["k4"]),
        ("StPick\nSelect ALL\nSelect AND CONDITION/O\n", []),
        ('Select NEW KEY/5\nSelect NOT CONDITION/O "#( NR 4711 )" EQ 1\n', ["k1"]),
        ('Select NEW CONDITION/O HELP "#( NR 4711 )" EQ 1\n', []),
    ]
    script = SELECT_SCENE + "".join(c + "StSel\n" for c, _ in cases)
    out = run(script)
    got = selections(out)
    check(len(got) == len(cases), "one selection per case", out)
    for (c, want), g in zip(cases, got):
        check(g == want, "%r: %s, want %s" % (c, g, want), out)
    check("OP: GT GE LT LE EQ NE IN NOTIN BETWEEN" in out, "HELP shows the condition help", out)
    # Asked again while the objects stay as they are, a condition on object attributes is answered from the
    # value index: the same objects in the same order, the switched-off plan and the selection kept apart.
    again = [c for c in cases if "HELP" not in c[0] and "$typ" not in c[0]]
    again.append(('Select NEW KEY/25\nSelect IOR CONDITION/O "#( NR 4711 )" EQ 1\n', ["k4", "k3"]))
    again.append(('Select NEW CONDITION/O "#( ( NR GE 4711 ) )" EQ 1 "#( NR Haus )" EQ 0\n', ["k3", "k4"]))
    out = run(SELECT_SCENE + "".join((c + "StSel\n") * 3 for c, _ in again))
    got = selections(out)
    check(len(got) == 3 * len(again), "three selections per case", out)
    for k, (c, want) in enumerate(again):
        check(got[3 * k:3 * k + 3] == [want] * 3, "%r three times: %s, want %s" % (c, got[3 * k:3 * k + 3], want), out)
    # Elements and points: with EP each element and each point must match a clause; string points carry $x.
    pts = ("StPlan E 100\nStObj p1 1 S:0:0:1,1,3;2,1,1\nStObj p2 1 S:0:0:1,1,3;5,1,1\n"
           'Select NEW CONDITION/P "#( ( $x LE 2 ) )" GE 1\nStSel\n'
           'Select NEW CONDITION/OP "#( NAME p2 )" GE 1 "#( ( $x LE 9 ) )" GE 2\nStSel\n')
    out = run(pts)
    got = selections(out)
    check(got == [["p1"], ["p2"]], "point levels: %s" % got, out)


def conditions_through_the_index():
    """A condition asked again goes through the value index. Its objects, their order and the count of those
    that pass without the attribute are those of the walk of the first asking and those computed here from the
    values written: over plans of three segments (one plan switched off, one segment above the user segments),
    made in turns, with objects without the attribute or with a text for it, objects selected before, an object
    deleted and a plan switched off after the index was built."""
    rnd = random.Random(11)
    plans = [("A", 100), ("B", 100), ("C", 101), ("D", 65002)]
    off = {"B"}
    objects = {p: [] for p, _ in plans}  # plan -> [(name, a1, b)], None where the object lacks it
    lines = ["StPlan %s %d%s\n" % (p, seg, " OFF" if p in off else "") for p, seg in plans]
    for i in range(200):
        p, seg = plans[rnd.randrange(4)]
        a1 = rnd.choice([None, "x"] + [str(v) for v in range(10)])
        b = None if rnd.random() < 0.3 else str(rnd.randrange(3))
        name = "n%d" % i
        objects[p].append((name, a1, b))
        parts = "".join(" I:%s=%s" % (k, v) for k, v in (("a1", a1), ("b", b)) if v is not None)
        lines.append("StPlan %s %d%s\nStObj %s 1%s\n" % (p, seg, " OFF" if p in off else "", name, parts))
    scene = "".join(lines)

    def number(v):
        return int(v) if v is not None and v.isdigit() else 0

    # (condition, whether an object passes, the attributes whose missing counts)
    lt5 = ('"#( ( a1 LT 5 ) )" EQ 1', lambda a1, b: number(a1) < 5, ["a1"])
    both = ('"#( ( a1 LT 5 ) ( b GE 1 ) )" EQ 1', lambda a1, b: number(a1) < 5 and number(b) >= 1, ["a1"])
    lacking_b = ('"#( ( a1 GE 5 ) ( b LT 2 ) )" EQ 1', lambda a1, b: number(a1) >= 5 and number(b) < 2, ["b"])
    two = ('"#( ( a1 LT 3 ) )" EQ 1 "#( ( a1 GT 7 ) )" EQ 0', lambda a1, b: number(a1) < 3, ["a1"])
    text = ('"#( a1 x )" EQ 1', lambda a1, b: a1 == "x", [])

    def expected(cond, picked=(), deleted=(), switched_off=()):
        _, passes, counted = cond
        chosen = [n for n in picked if n not in deleted]
        missing = {k: 0 for k in counted}
        for p, _ in plans:
            if p in off or p in switched_off:
                continue
            for name, a1, b in objects[p]:
                if name in deleted or name in chosen or not passes(a1, b):
                    continue
                chosen.append(name)
                for k in counted:
                    missing[k] += {"a1": a1, "b": b}[k] is None
        return chosen, missing

    # Selected before: one without a1 and one failing in the index's segments, one of the plan switched off,
    # one above the user segments.
    picked = [next(n for n, a1, b in objects["A"] if a1 is None), next(n for n, a1, b in objects["C"] if number(a1) >= 5),
              objects["B"][1][0], objects["D"][0][0]]
    gone = next(n for n, a1, b in objects["A"][1:] if number(a1) < 5)
    cases = []  # (lines, expected selection, expected missing counts)
    for cond in (lt5, both, lacking_b, two, text):
        cases.append(("Select NEW CONDITION/O %s\n" % cond[0], *expected(cond)))
    cases.append(("StPick %s\nSelect IOR CONDITION/O %s\n" % (" ".join(picked), lt5[0]), *expected(lt5, picked)))
    cases.append(("StDelete %s\n" % gone, None, None))
    cases.append(("Select NEW CONDITION/O %s\n" % lt5[0], *expected(lt5, deleted={gone})))
    cases.append(("StPick %s\nSelect IOR CONDITION/O %s\n" % (" ".join(picked), lt5[0]),
                  *expected(lt5, picked, deleted={gone})))
    # Switching a plan off leaves the objects as they are, and the index with them.
    cases.append(("StPlan C 101 OFF\n", None, None))
    cases.append(("Select NEW CONDITION/O %s\n" % lt5[0], *expected(lt5, deleted={gone}, switched_off={"C"})))
    script = scene + "".join(c if want is None else (c + "StSel\n") * 3 for c, want, _ in cases)
    out = run(script)
    chunks = out.split("\nselected:")
    got = [c.split("\n", 1)[0].split() for c in chunks[1:]]
    asked = [(c, want, missing) for c, want, missing in cases if want is not None]
    check(len(got) == 3 * len(asked), "three selections per case", out)
    for k, (c, want, missing) in enumerate(asked):
        for run_no in range(3):
            what = "%r, asking %d" % (c, run_no + 1)
            check(got[3 * k + run_no] == want, "%s: %s, want %s" % (what, got[3 * k + run_no], want), out)
            said = chunks[3 * k + run_no]  # what the asking said, after the selection before it
            check("%d Objekte selektiert" % len(want) in said, "%s: the count of %d" % (what, len(want)), said)
            for name, n in missing.items():
                line = "%d Objekte ohne das Attribut %s erf" % (n, name)
                check((line in said) if n else ("ohne das Attribut %s" % name not in said),
                      "%s: %d objects pass without %s" % (what, n, name), said)
    check(any(n for _, _, m in asked for n in m.values()), "some objects pass without an attribute", out)


def element_picking():
    scene = ("StPlan A 100\nStObj e1 1 S:0:0:0,0,3;10,0,1\nStObj e2 1 S:0:0:0,5,3;10,5,1 T:0:20,20:Text\n"
             "StObj e3 1 Y:7:40,40\n")
    s = scene
    s += "StRun SelectElements\n#P 0 0\n#P 0 5\n#P 10 0\n#CON\n"          # the same element twice: out
    s += "StRun SelectElements\n#P 0 0\nneu\n#P 10 5\n#CON\n"             # "neu" drops the earlier picks
    s += "StRun SelectElements\n#CON\n"                                   # ending at once
    s += "StRun SelectElements\n#P 55 55\n#P 10 0\n#P 20 20\n#C 20 20\n#P 40 40\n#CON\n"
    s += "StRun SelectElements PATH\n#L 5 0.2\n#CON\n"
    s += "StPick e1\nStRun SelectElements HELP\nStSel\n"
    out = run(s)
    names = result_names(out)
    check(names[:5] == [["e2.s"], ["e2.s"], [], ["e1.s", "e3"], ["e1.s"]], "picks %s" % names, out)
    check("result text: []" in out, "ending at once gives the empty text", out)
    check(selections(out)[-1] == ["e1"], "the selection is not touched", out)
    out = run("StRun SelectElements\n")
    check(results(out) == ["1"], "without an open plan: 1", out)


def link_codes():
    s = ("StPlan A 100\nStObj t1 1 T:0:50,50:Beschriftung\n"
         "StObj l1 1 S:0:0:0,0,3;5,5,2;10,0,2;20,0,1;30,0,3;40,0,4\n")
    s += "StRun ShowLinkage\nStLabels\n"
    s += "StRun ShowLinkage TXI/250\nStLabels\n"
    s += "StRun ShowLinkage IDENTIFY\n#P 50 50\nStLabels\n"
    s += "StPick t1\nStRun ShowLinkage SELECTIONLIST\nStLabels\n"
    s += "StObj t2 1 T:0:60,60:ohne\nStRun ShowLinkage\nStLabels\n"
    s += "StRun ShowLinkage -h\n"
    out = run(s)
    labels = [l.split()[1:] for l in out.splitlines() if l.startswith("labels:")]
    # The open plan's scale is 1000: labels sit 10 units up and right of their points; none on the first.
    # Font 1, justification 1.
    want = ["R@15,15/500/1/1", "R@20,10/500/1/1", "L@30,10/500/1/1", "P@40,10/500/1/1", "C@50,10/500/1/1"]
    check(labels[0] == want, "labels %s" % labels[0], out)
    check(labels[1] == [w.replace("/500", "/250") for w in want], "text size %s" % labels[1], out)
    check(labels[2] == want and "Das ist keine Linie" in out, "a pick on a text keeps the open string", out)
    check(labels[3] == [] and labels[4] == [], "nothing to label: %s" % labels[3:5], out)
    check(results(out) == ["0", "0", "0", "0", "2", "0"], "results %s" % results(out), out)
    check("Keine Linie zum Beschriften" in out and "ShowLinkage [SELECTIONLIST" in out, "messages", out)


def spatial_join():
    scene = ("StPlan A 100\n"
             "StObj A1 2 S:0:0:0,0,3;10,0,1;10,10,1;0,10,1;0,0,1 I:NR=1\n"
             "StObj A3 2 S:0:0:5,0,3;15,0,1;15,10,1;5,10,1;5,0,1 I:NR=3\n"
             "StObj A2 2 S:0:0:20,0,3;30,0,1;30,10,1;20,10,1;20,0,1 I:NR=2\n"
             "StObj s1 1 Y:7:2,2 I:ART=Baum\n"
             "StObj s2 1 T:0:25,5:Nummer\n"
             "StObj s3 1 Y:8:7,5\n"
             "StObj s4 1 S:0:0:21,1,3;22,1,1;22,2,1;21,2,1;21,1,1\n"
             "StObj s5 1 Y:9:50,50\n"
             "StObj s6 1,2 S:0:0:60,60,3;70,60,1;70,70,1;60,70,1;60,60,1\n"
             "StObj s7 1 Y:9:3,3 Y:9:60,65\n"
             "StObj s8 1 Y:9:10,5\n")
    pick = "StPick A1 A3 A2 s1 s2 s3 s4 s5 s6 s7 s8\n"
    out = run(scene + pick + "StRun SpatialJoinObjects SrcKey/1 DestKey/2\nStDump\n")
    objects = {l.split()[1]: l for l in out.splitlines() if l.startswith("object ")}
    check(results(out) == ["0"] and "5 Objekte zugeordnet" in out, "five joined", out)
    left = sorted(objects)
    check(left == ["A1", "A2", "A3", "s5", "s6", "s7"], "objects left %s" % left, out)
    # s1 into A1 with its symbol and its attribute; s3 (in A1 and A3) into the later A3; s8 on the border of
    # A1 and inside A3 into A3; s2 and s4 into A2.
    check("16" in objects["A1"].split("elements")[1] and "(ART=Baum)" in objects["A1"], "A1 %s" % objects["A1"], out)
    check(objects["A3"].split("elements")[1].split().count("16") == 2, "A3 %s" % objects["A3"], out)
    a2 = objects["A2"].split("elements")[1].split()
    check(a2.count("8") == 2 and a2.count("14") == 1, "A2 %s" % objects["A2"], out)
    # With ignoreobjattr only the graphics go over.
    out = run(scene + pick + "StRun SpatialJoinObjects SrcKey/1 DestKey/2 ignoreobjattr SILENT\nStDump\n")
    objects = {l.split()[1]: l for l in out.splitlines() if l.startswith("object ")}
    check("ART=Baum" not in objects["A1"], "no attributes with ignoreobjattr", out)
    out = run(scene + pick + "StRun SpatialJoinObjects SrcKey/1\nStPick s5\nStRun SpatialJoinObjects SrcKey/1 DestKey/2\n"
              "StDump\n")
    check(results(out) == ["1", "1"], "missing keys, no destination: %s" % results(out), out)
    check("SrcKey und DestKey fehlen" in out and "0 Objekte zugeordnet" in out, "messages", out)
    check(len([l for l in out.splitlines() if l.startswith("object ")]) == 11, "nothing changed", out)
    # Sources that lie in two areas, which the point and segment tests cannot tell apart: the area holding at
    # least half of the source takes it (GEOS gives the shares); exactly half in each, or a source of open
    # lines only, is joined nowhere.
    d1, d2 = Polygon([(0, 0), (10, 0), (10, 10), (0, 10)]), Polygon([(10, 0), (20, 0), (20, 10), (10, 10)])
    sources = {"t1": [(6, 2), (16, 2), (16, 8), (6, 8)], "t2": [(5, 2), (15, 2), (15, 8), (5, 8)],
               "t3": [(13, 3), (9, 3), (9, 7), (13, 7)]}
    scene = "StPlan A 100\nStObj D1 2 S:0:1:%s\nStObj D2 2 S:0:1:%s\n" % (
        ring_text(list(d1.exterior.coords)[:-1]), ring_text(list(d2.exterior.coords)[:-1]))
    for name, ring in sources.items():
        scene += "StObj %s 1 S:0:0:%s\n" % (name, ring_text(ring))
    scene += "StObj t4 1 S:0:0:4,2,3;12,2,1;12,8,1;4,8,1\n"
    out = run(scene + "StPick D1 D2 t1 t2 t3 t4\nStRun SpatialJoinObjects SrcKey/1 DestKey/2\nStDump\n")
    objects = {l.split()[1]: l.split("elements")[1].split() for l in out.splitlines() if l.startswith("object ")}
    want = {}
    for name, ring in sources.items():
        shares = [Polygon(ring).intersection(d).area / Polygon(ring).area for d in (d1, d2)]
        holders = [d for d, share in zip(("D1", "D2"), shares) if share >= 0.5]
        if len(holders) == 1:
            want.setdefault(holders[0], []).append(name)
    check(want == {"D2": ["t1", "t3"]}, "GEOS shares %s" % want, out)
    check(sorted(objects) == ["D1", "D2", "t2", "t4"] and objects["D2"].count("8") == 3
          and objects["D1"].count("8") == 1, "joined by area: %s" % objects, out)
    check(results(out) == ["0"] and "2 Objekte zugeordnet" in out, "two joined", out)


def spatial_join_order():
    # A destination whose first string is an open line takes its sources through its ring; a source with two
    # strings and a text goes whole. The copies follow the destination's own elements, source by source in
    # selection order, each source's elements (its information elements too) in their order. Undo brings back
    # the state before the join, the destinations without the copies; redo the joined one.
    scene = ("StPlan A 100\n"
             "StObj D1 2 S:0:0:50,50,3;60,50,1;60,60,1 S:0:0:0,0,3;10,0,1;10,10,1;0,10,1;0,0,1 I:NR=1\n"
             "StObj D2 2 S:0:0:20,0,3;30,0,1;30,10,1;20,10,1;20,0,1\n"
             "StObj u1 1 Y:7:5,5 I:ART=Baum\n"
             "StObj u2 1 S:0:0:21,1,3;22,1,1;22,2,1;21,2,1;21,1,1 S:0:0:24,4,3;25,4,1;25,5,1;24,5,1;24,4,1 "
             "T:0:27,5:Zwei\n"
             "StObj u3 1 Y:8:2,8\n"
             "StObj u4 1 S:0:0:2,2,3;3,2,1;3,3,1;2,3,1;2,2,1\n"
             "StPick D1 D2 u1 u2 u3 u4\n")
    out = run(scene + "StDump\nStRun SpatialJoinObjects SrcKey/1 DestKey/2\nStDump\nStUndo\nStDump\nStRedo\nStDump\n")
    dumps = join_dumps(out)
    check(len(dumps) == 4, "four dumps: %d" % len(dumps), out)
    before, joined, undone, redone = dumps
    # The test plug-in gives every object its name as an information element (kind 12), first.
    check(before["D1"] == ["12(NAME=D1)", "8", "8", "12(NR=1)"] and before["u2"] == ["12(NAME=u2)", "8", "8", "14"],
          "before %s" % before, out)
    check(results(out) == ["0"] and "4 Objekte zugeordnet" in out, "four joined", out)
    check(sorted(joined) == ["D1", "D2"], "objects left %s" % sorted(joined), out)
    check(joined["D1"] == before["D1"] + before["u1"] + before["u3"] + before["u4"], "D1 %s" % joined["D1"], out)
    check(joined["D2"] == before["D2"] + before["u2"], "D2 %s" % joined["D2"], out)
    check(undone == before, "undo: %s" % undone, out)
    check(redone == joined, "redo: %s" % redone, out)


def join_dumps(out):
    """The StDump blocks of the output, each a dict from object names to their element kinds; a block ends at
    another line or at a name it has already."""
    dumps, current = [], None
    for line in out.splitlines():
        if line.startswith("object "):
            if current is None or line.split()[1] in current:
                current = {}
                dumps.append(current)
            current[line.split()[1]] = line.split("elements")[1].split()
        else:
            current = None
    return dumps


def plan_selection():
    s = ("StPlan P1 100\nStObj o1 1 S:0:0:0,0,3;1,1,1\nStPlan P2 101 OFF\nStObj o2 1 S:0:0:5,5,3;6,6,1\n"
         "StPlan P3 102\nStObj o3 1 S:0:0:9,9,3;8,8,1\n")
    s += "IdentifyPlan P1\nStOpen\n"                         # keeps the open object
    s += "SelectPlan NAM/P3\nStOpen\n"                       # closes the open object and element
    s += "StRun SelectPlan NAM/Fehlt\nStOpen\n"
    s += "IdentifyPlan SEG NUM/101\nStOpen\n"                # a segment by number, whatever its flags
    s += "SelectPlans NAM/P2 SWITCH/ON\nStPlans\nSelect ALL SILENT\nStSel\n"
    s += "SelectPlans NAM/P2 SWITCH/OFF\nStPlans\n"
    s += "SelectPlans NAM/P3 SWITCH/OFF\nSelectAllPlans EXCLUDE/102\nStPlans\n"
    s += "SelectPlans NAM/P2 SWITCH/OF\nStPlans\n"
    s += "SelectPlans NAM/P2 SWITCH/ONE\nStPlans\n"
    s += "SelectPlans\nP1\n#CON\nStPlans\n"
    # The switch given once holds for every plan typed after it; without one it is asked for each plan.
    s += "__ChangeSelectability NAM/P2 SWITCH/ON\nP3\n\nStPlans\n"
    s += "__ChangeSelectability\nP1\nOFF\nFehlt\nP3\nOFF\n\nStPlans\n"
    out = run(s)
    opens = [l.split()[1:] for l in out.splitlines() if l.startswith("open:")]
    plans = [l.split()[1:] for l in out.splitlines() if l.startswith("plans:")]
    check(opens[0][:6] == ["plan", "P1", "segment", "100", "object", "o3"], "IdentifyPlan %s" % opens[0], out)
    check(opens[1] == ["plan", "P3", "segment", "102", "object", "-", "element", "-"], "SelectPlan %s" % opens[1], out)
    check(opens[2][1] == "P3" and "Kein solcher Plan" in out, "a missing plan opens nothing", out)
    check(opens[3][3] == "101", "IdentifyPlan SEG %s" % opens[3], out)
    check(plans[0] == ["P1/100++", "P2/101++", "P3/102++"], "P2 on %s" % plans[0], out)
    check(selections(out)[0] == ["o1", "o2", "o3"], "P2's objects take part", out)
    check(plans[1] == ["P1/100++", "P2/101+-", "P3/102++"], "P2 off %s" % plans[1], out)
    check(plans[2] == ["P1/100++", "P2/101++", "P3/102+-"], "all but 102 %s" % plans[2], out)
    check(plans[3] == plans[2], "OF changes nothing", out)
    check(plans[4] == plans[2], "ONE counts as ON", out)
    check(plans[5] == ["P1/100++", "P2/101+-", "P3/102+-"], "interactive: all off, then P1 on %s" % plans[5], out)
    check(results(out) == ["1"], "SelectPlan of a missing plan: 1", out)
    check(plans[6] == ["P1/100++", "P2/101++", "P3/102++"], "__ChangeSelectability ON %s" % plans[6], out)
    check(plans[7] == ["P1/100+-", "P2/101++", "P3/102+-"], "__ChangeSelectability asked OFF %s" % plans[7], out)
    check("Nichts geaendert" in out and "unbekannt" not in out.lower(), "a missing plan changes nothing", out)


def ring_text(ring, close=True):
    pts = list(ring) + ([ring[0]] if close else [])
    return ";".join("%.9f,%.9f,%d" % (x, y, 3 if k == 0 else 1) for k, (x, y) in enumerate(pts))


def random_star(rnd, cx, cy, r0, r1, n):
    return [(cx + rnd.uniform(r0, r1) * math.cos(2 * math.pi * k / n),
             cy + rnd.uniform(r0, r1) * math.sin(2 * math.pi * k / n)) for k in range(n)]


def geoms(out):
    """Each StGeom block: a list of (kind, dka, sections or point)."""
    found, cur = [], None
    for l in out.splitlines():
        if l.startswith("geom end"):
            found.append(cur or [])
            cur = None
        elif l.startswith("geom "):
            cur = cur or []
            f = l.split()
            if f[1] == "string":
                sections = []
                for p in f[3].strip(";").split(";"):
                    x, y, c = p.split(",")
                    if c == "3" or not sections:
                        sections.append([])
                    sections[-1].append((float(x), float(y)))
                cur.append(("string", int(f[2]), sections))
            else:
                x, y = f[2].split(",")
                cur.append((f[1], 0, Point(float(x), float(y))))
    return found


def area_of_string(sections):
    """An area string's polygons: counter-clockwise rings begin a polygon, clockwise ones are its holes."""
    polys = []
    for ring in sections:
        r = LinearRing(ring)
        if r.is_ccw:
            polys.append([ring, []])
        else:
            check(polys, "a hole before any outer ring")
            polys[-1][1].append(ring)
    return [Polygon(o, h) for o, h in polys]


def clip_against_geos():
    """Areas, lines and points clipped by polygons, against GEOS's intersection and difference."""
    rnd = random.Random(27)
    clips = {"K1": random_star(rnd, 50, 50, 15, 40, 14),
             "K2": [(0, 0), (10, 0), (10, 10), (0, 10)]}
    hole = [(45, 45), (45, 55), (55, 55), (55, 45)]
    subjects = {}
    for i in range(14):
        ring = random_star(rnd, rnd.uniform(15, 85), rnd.uniform(15, 85), 5, 25, rnd.randrange(5, 12))
        holes = [random_star(rnd, sum(p[0] for p in ring) / len(ring), sum(p[1] for p in ring) / len(ring), 1, 3, 6)[::-1]] \
            if i % 3 == 0 else []
        subjects["a%d" % i] = ("area", Polygon(ring, holes), [ring] + holes)
    # Exact cases: sharing edges with K2, equal to it, around it, inside the star's hole-free middle, and one
    # around K1 whole.
    for name, ring in [("e1", [(5, 0), (15, 0), (15, 10), (5, 10)]), ("e2", clips["K2"]),
                       ("e3", [(-5, -5), (15, -5), (15, 15), (-5, 15)]), ("e4", [(2, 2), (8, 2), (8, 8), (2, 8)]),
                       ("e5", [(0, 0), (5, 0), (5, 5), (0, 5)]), ("e6", [(10, 0), (20, 0), (20, 10), (10, 10)])]:
        subjects[name] = ("area", Polygon(ring), [ring])
    subjects["e7"] = ("area", Polygon([(-10, -10), (110, -10), (110, 110), (-10, 110)], [hole]),
                      [[(-10, -10), (110, -10), (110, 110), (-10, 110)], hole])
    for i in range(10):
        line = [(rnd.uniform(0, 100), rnd.uniform(0, 100)) for _ in range(rnd.randrange(2, 7))]
        subjects["l%d" % i] = ("line", LineString(line), [line])
    subjects["l10"] = ("line", LineString([(-5, 0), (5, 0), (5, 5), (12, 5)]), [[(-5, 0), (5, 0), (5, 5), (12, 5)]])
    pts = [(round(rnd.uniform(0, 100), 6), round(rnd.uniform(0, 100), 6)) for _ in range(12)] + [(10, 5), (0, 0), (3, 3),
                                                                                            (20, 20)]
    for side in (2, 4):
        for replace in (0, 2):
            s = "StPlan A 100\n"
            for name, ring in clips.items():
                s += "StObj %s 9 S:0:1:%s\n" % (name, ring_text(ring))
            for name, (kind, _, rings) in subjects.items():
                text = "|".join(ring_text(r, kind == "area") for r in rings)
                parts = "S:0:%d:%s" % (1 if kind == "area" else 0, text.replace("|", ";"))
                s += "StObj %s 1 %s\n" % (name, parts)
            s += "StObj p 1 %s\n" % " ".join("Y:5:%.6f,%.6f" % q if k % 2 else "T:0:%.6f,%.6f:t" % q
                                              for k, q in enumerate(pts))
            order = sorted(subjects) + ["p"]
            for name in order:
                clip = "K2" if name.startswith("e") or name == "l10" else "K1"
                if name == "e7":
                    clip = "K1"
                s += "StClip %s %s %d %d\nStGeom %s\n" % (name, clip, side, replace, name)
            out = run(s)
            check(out.count("clip: 1") == len(order), "every clip answers 1", out)
            blocks = geoms(out)
            check(len(blocks) == len(order), "one geometry per object", out)
            for name, got in zip(order, blocks):
                clip = Polygon(clips["K2" if name.startswith("e") and name != "e7" or name == "l10" else "K1"])
                what = "%s side %d replace %d" % (name, side, replace)
                if name == "p":
                    want = sorted((q.x, q.y) for q in (Point(*q) for q in pts)
                                  if clip.intersects(q) == (side == 4))
                    have = sorted((g.x, g.y) for _, _, g in got)
                    check(have == want, "%s: points %s, GEOS %s" % (what, have, want), out)
                    continue
                kind, geom, _ = subjects[name]
                want = geom.intersection(clip) if side == 4 else geom.difference(clip)
                strings = [g for g in got if g[0] == "string"]
                if replace:
                    check(len(strings) <= 1, "%s: one string %s" % (what, strings), out)
                if kind == "area":
                    polys = [p for _, _, sec in strings for p in area_of_string(sec)]
                    if not replace:
                        check(all(len(area_of_string(sec)) == 1 for _, _, sec in strings),
                              "%s: one area a string" % what, out)
                    check(all(p.is_valid for p in polys), "%s: valid areas" % what, out)
                    have = MultiPolygon(polys) if polys else Polygon()
                    diff = have.symmetric_difference(want).area if polys else want.area
                    check(diff < 1e-6 and abs(have.area - want.area) < 1e-6,
                          "%s: area %.9f, GEOS %.9f (difference %.3g)" % (what, have.area, want.area, diff), out)
                    check(all(g[1] == 1 for g in strings), "%s: the pieces stay areas" % what, out)
                else:
                    lines = [LineString(sec) for _, _, sec in strings for sec in sec]
                    have = MultiLineString(lines) if lines else LineString()
                    check(abs(have.length - want.length) < 1e-6, "%s: length %.9f, GEOS %.9f"
                          % (what, have.length, want.length), out)
                    if lines and not want.is_empty:
                        check(have.hausdorff_distance(want) < 1e-6, "%s: where the pieces lie" % what, out)
    # Undo brings the object back whole; a bad polygon or side fails and changes nothing.
    s = "StPlan A 100\nStObj K 9 S:0:1:%s\nStObj L 9 S:0:0:0,0,3;1,1,1\n" % ring_text(clips["K2"])
    s += "StObj a 1 S:0:1:%s\n" % ring_text([(5, 5), (15, 5), (15, 15), (5, 15)])
    s += "StClip a K 2 0\nStGeom a\nStUndo\nStGeom a\nStRedo\nStGeom a\n"
    s += "StClip a L 2 0\nStClip a K 3 0\nStGeom a\n"
    out = run(s)
    blocks = geoms(out)
    area = [sum(p.area for _, _, sec in b for p in area_of_string(sec)) for b in blocks]
    check(out.count("clip: 1") == 1 and out.count("clip: 0") == 2, "bad polygon and side answer 0", out)
    check(abs(area[0] - 75) < 1e-9 and abs(area[1] - 100) < 1e-9 and abs(area[2] - 75) < 1e-9
          and abs(area[3] - 75) < 1e-9, "undo and redo: areas %s" % area, out)


CASES = {f.__name__: f for f in [polygon_against_geos, polygon_modes, polygon_bad_input, bounding_boxes,
                                 saved_selections, select_criteria, select_conditions, conditions_through_the_index,
                                 element_picking, link_codes, spatial_join, spatial_join_order, plan_selection,
                                 clip_against_geos]}


if __name__ == "__main__":
    sys.exit(run_case(CASES))
