#!/usr/bin/env python3
"""Session tests of the area checks and tools: CheckAreas, CollectAreas, CollectPoints, TotalLengthOfStringpart,
RoundPositions, SeparateHoles, SimplifyAreas, splitPolygon, SetOrthogonal and PMI, driven through their
switches and prompts. Expected values are computed here (textbook formulas, GEOS through shapely)."""
import math
import os
import random
import re
import sys

from shapely.geometry import LineString, Point, Polygon

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edit_tests import P, check, dumps, main as run_case, pts_of, results, run, same_points  # noqa: E402


def S(pts, dka=0, obj=None, dky=None):
    o = "" if obj is None else "OBJ/%d " % obj
    k = "" if dky is None else "DKY/%d " % dky
    return "EdString %s%sDKA/%d %s\n" % (o, k, dka, " ".join("%.12g %.12g %d" % p for p in pts))


def strings(d):
    return {k: v[3] for k, v in d.items() if k.startswith("Probe.") and v[0] == "string"}


def check_areas():
    closed = [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 0, 1)]
    near = [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0.001, 0, 1)]
    base = S(closed) + "EdKeys 5\n" + S(near) + "EdKeys 6\n" + S(closed) + "EdKeys 9\nEdSelect 0 1 2\n"
    out = run(base + "EdRun CheckAreas KEYS/5\nEdRun CheckAreas KEYS/5,6\nEdRun CheckAreas KEYS/6 MARKER/0\n"
              "EdRun CheckAreas KEYS/77\nEdRun CheckAreas\n")
    check(results(out) == [1, 0, 0, 0, 0], "results %s" % results(out), out)
    check(out.count("nicht geschlossen") == 2, "open string reported twice", out)


def total_length():
    # The points named by their handles: EdRunRefs puts the handles of the open string's points for #1, #2.
    base = S([(0, 0, 3), (3, 4, 1), (3, 10, 1)]) + S([(50, 50, 3), (60, 50, 1)])
    out = run(base + "EdOpen 0 0\nEdRunRefs 0 2 TotalLengthOfStringpart PNTPTR1/#1 PNTPTR2/#2\n"
              "EdRunRefs 1 1 TotalLengthOfStringpart PNTPTR1/#1 PNTPTR2/#2\n"
              "EdRunRefs 0 0 TotalLengthOfStringpart PNTPTR1/#1\n")
    check(results(out) == ["11.000000", "0.000000", "-1.000000"], "lengths %s" % results(out), out)
    check(LineString([(0, 0), (3, 4), (3, 10)]).length == 11, "GEOS length", out)


def collect_areas():
    # Two halves of a square with a hole inside it, as line strings of one object; the area goes into object 1.
    base = (S([(0, 0, 3), (10, 0, 1), (10, 10, 1)], dka=1) + S([(10, 10, 3), (0, 10, 1), (0, 0, 1)], dka=1, obj=0) +
            S([(2, 2, 3), (4, 2, 1), (4, 4, 1), (2, 4, 1), (2, 2, 1)], dka=1, obj=0) + "EdInfo ART wald\n" +
            S([(0, 0, 3)], dka=0) + "EdSelect 0\nEdOpen 1\n")
    out = run(base + "EdRun CollectAreas /SELECTIONLIST DKY/7 DKA/3\nEdDump\n")
    d = dumps(out)[-1]
    area = [v for k, v in d.items() if k.startswith("Probe.1.") and v[0] == "string" and len(v[3]) > 1]
    check(results(out) == [0] and len(area) == 1, "one area %s" % d, out)
    # The keys go onto the first string of the open object.
    check(d["Probe.1.0"][1:3] == (7, 3), "keys %s" % (d["Probe.1.0"],), out)
    pts = area[0][3]
    rings, cur = [], []
    for x, y, c in pts:
        if c == 3 and cur:
            rings.append(cur)
            cur = []
        cur.append((x, y))
    rings.append(cur)
    poly = Polygon(rings[0], rings[1:])
    check(poly.is_valid and abs(poly.area - 96) < 1e-9 and poly.exterior.is_ccw, "GEOS: %s" % pts, out)
    check(len([k for k in d if k.startswith("Probe.0.") and d[k][0] == "string"]) == 3, "sources stay", out)
    # LBL and TXT: another value contributes nothing, so no ring closes.
    out = run(base + "EdRun CollectAreas LBL/ART TXT/feld\nEdRun CollectAreas TXT/feld\n")
    check(results(out) == [1, 1], "LBL/TXT %s" % results(out), out)


def collect_points():
    base = S([(0, 0, 3), (10, 0, 1), (10, 10, 1)]) + S([(20, 20, 3), (30, 20, 1)])
    # A second pick of a point takes it out again; a pick on nothing is reported. The result names the points
    # in pick order, as the handles that EdRunPoints names for them.
    out = run(base + "EdRun CollectPoints\n" + P(10, 0) + P(20, 20) + P(0, 0) + P(20, 20) + P(500, 500) + "#CON\n"
              "EdRunPoints 0.0.1 0.0.0 -- Echo #1,#2\n")
    got = results(out)
    check(len(got) == 2 and got[0].startswith("PTR_") and got[0] + "\n" in out.split("result text")[1],
          "picked points %s" % got, out)
    check(re.findall(r"(\d+) Punkte? gesammelt", out) == ["1", "2", "3", "2"] and "Kein Punkt gefunden" in out,
          "counts", out)
    # With "elements" a second point of the same string takes the place of the first.
    out = run(base + "EdRun CollectPoints elements\n" + P(0, 0) + P(10, 0) + P(20, 20) + "#CON\n"
              "EdRunPoints 0.0.1 1.0.0 -- Echo #1,#2\n")
    got = results(out)
    check(got[0] + "\n" in out.split("result text")[1], "elements: %s" % got, out)
    # Nothing picked: an empty text.
    out = run(base + "EdRun CollectPoints\n#CON\n")
    check(results(out) == [""], "empty %s" % results(out), out)


def round_positions():
    # The script form: halves away from zero, five decimals.
    cases = [("12.345", "-3.21", "0.1", "12.30000 -3.20000"), ("-0.5", "0.5", "1", "-1.00000 1.00000"),
             ("-1.7", "1.7", "1", "-2.00000 2.00000"), ("1234567.891", "0", "0.01", "1234567.89000 0.00000"),
             ("-0.04", "2.5", "0.1", "0.00000 2.50000"), ("-2.5", "-1.2", "1", "-3.00000 -1.00000")]
    script = "".join("EdRun RoundPositions resolution/%s X/%s Y/%s\n" % (r, x, y) for x, y, r, _ in cases)
    script += "EdRun RoundPositions resolution/0 X/1 Y/1\nEdRun RoundPositions resolution/1 X/1\n"
    script += "EdRun RoundPositions resolution/1\n"
    out = run(script)
    check(results(out) == [c[3] for c in cases] + [1, 1, 0], "script form %s" % results(out), out)
    # Objects: the string's points and the text's reference point are rounded, the text's angle stays; two
    # plans with their own resolutions.
    out = run("EdPlan Probe\n" + S([(1.23456, 2.34567, 3), (5.55555, 6.66666, 1)]) +
              "EdText 1.26 1.34 0.5 250 1 0 Haus\nEdInfo NAM x\nEdOpen 0\n"
              "EdRun RoundPositions /OBJECT resolution/0.1\nEdDump\nEdUndo\nEdDump\n")
    d = dumps(out)
    same_points(pts_of(d[0], "Probe.0.0"), [(1.2, 2.3, 3), (5.6, 6.7, 1)], "object rounded", out, eps=1e-9)
    t = d[0]["Probe.0.1"]
    check(abs(t[1] - 1.3) < 1e-9 and abs(t[2] - 1.3) < 1e-9 and abs(t[3] - 0.5) < 1e-6, "text %s" % (t,), out)
    same_points(pts_of(d[1], "Probe.0.0"), [(1.23456, 2.34567, 3), (5.55555, 6.66666, 1)], "undone", out)
    # /SELECTIONLIST without resolution/: each object with its plan's resolution (plan Probe 0.0001).
    out = run("EdPlan Probe\n" + S([(1.23456, 2.34567, 3)]) + "EdSelect 0\nEdRun RoundPositions /SELECTIONLIST\nEdDump\n"
              "EdRun RoundPositions /POINT\nEdRun RoundPositions /ELEMENT resolution/-1\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), [(1.2346, 2.3457, 3)], "plan resolution", out, eps=1e-9)
    check(results(out) == [0, 0, 1], "point and bad resolution %s" % results(out), out)


def separate_holes():
    outer = [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 10, 1), (0, 0, 1)]
    island = [(2, 2, 3), (2, 4, 1), (4, 4, 1), (4, 2, 1), (2, 2, 1)]
    out = run(S(outer + island + [(0, 0, 3)], dka=1) + "EdOpenPlan\nEdRun SeparateHoles\nEdDump\nEdUndo\nEdDump\n")
    d = strings(dumps(out)[0])
    check(results(out) == [0] and len(d) == 3, "three strings %s" % d, out)
    same_points(d["Probe.0.1"], outer, "outline without the island", out)
    same_points(d["Probe.0.2"], island, "island", out)
    check(dumps(out)[0]["Probe.0.2"][1] == 1 and dumps(out)[0]["Probe.0.1"][1] == 2, "keys", out)
    check(len(strings(dumps(out)[1])) == 1, "undo", out)
    # A hole partly outside is dropped, and with it the outline.
    bad = [(8, 8, 3), (8, 12, 1), (12, 12, 1), (12, 8, 1), (8, 8, 1)]
    out = run(S(outer + bad + [(0, 0, 3)], dka=1) + "EdOpenPlan\nEdRun SeparateHoles /DELETE\nEdDump\n")
    check(strings(dumps(out)[-1]) == {}, "everything deleted %s" % strings(dumps(out)[-1]), out)
    # No hole: nothing written, unless BOUNDARY; an open string is refused.
    out = run(S(outer, dka=1) + "EdOpenPlan\nEdRun SeparateHoles\nEdRun SeparateHoles /BOUNDARY\nEdDump\n")
    check(len(strings(dumps(out)[-1])) == 2, "BOUNDARY copy", out)
    out = run(S(outer[:-1], dka=1) + "EdOpenPlan\nEdRun SeparateHoles\n")
    check(results(out) == [1] and "nicht geschlossen" in out, "open string", out)


def simplify_areas():
    a = [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 10, 1), (0, 0, 1)]
    hole = [(2, 2, 3), (2, 4, 1), (4, 4, 1), (4, 2, 1), (2, 2, 1)]
    b = [(20, 0, 3), (30, 0, 1), (30, 10, 1), (20, 0, 1)]
    out = run(S(a + hole + b, dka=1) + "EdRun SimplifyAreas\nEdDump\n")
    d = strings(dumps(out)[-1])
    check(results(out) == [1] and len(d) == 2, "two areas %s" % d, out)
    same_points(d["Probe.0.0"], a + hole, "first area with its hole", out)
    same_points(d["Probe.0.1"], b, "second area", out)
    check(Polygon([p[:2] for p in a], [[p[:2] for p in hole]]).is_valid, "GEOS", out)
    # A two-point string is kept, not lost.
    out = run(S([(0, 0, 3), (5, 5, 1)]) + "EdRun SimplifyAreas\nEdDump\n")
    same_points(list(strings(dumps(out)[-1]).values())[0], [(0, 0, 3), (5, 5, 1)], "two points kept", out)


def split_polygon():
    pts = [(0, 0, 3), (10, 0, 1), (15, 5, 2), (10, 10, 2), (0, 10, 1)]
    out = run(S(pts, dky=4) + "EdRun splitPolygon /DELETE\nEdDump\n")
    d = strings(dumps(out)[-1])
    check(results(out) == [0] and len(d) == 3, "three pieces %s" % d, out)
    got = sorted(d.values(), key=len)
    same_points(got[0], [(0, 0, 3), (10, 0, 1)], "first segment", out)
    same_points(got[2], [(10, 0, 3), (15, 5, 2), (10, 10, 2)], "arc", out)
    check(all(dumps(out)[-1][k][1] == 4 for k in d), "DKY kept", out)
    # SELECTION with DKY 5: strings of another DKY stay untouched.
    out = run(S(pts, dky=4) + S(pts, dky=5, obj=0) + "EdSelect 0\nEdRun splitPolygon /SELECTION DKY/5 /DELETE\nEdDump\n")
    d = dumps(out)[-1]
    check(sorted(len(v) for v in strings(d).values()) == [2, 2, 3, 5], "filtered %s" % strings(d), out)


def set_orthogonal():
    # A rectangle digitised with corners of 88 to 92 degrees becomes exactly rectangular, its sides centred on
    # their old midpoints.
    quad = [(0, 0, 3), (20, 0.3, 1), (19.7, 10.2, 1), (0.2, 9.8, 1), (0, 0, 1)]
    out = run(S(quad) + "EdRun SetOrthogonal TOL/15\nEdDump\nEdUndo\nEdDump\n")
    got = pts_of(dumps(out)[0], "Probe.0.0")
    for i in range(4):
        ax, ay = got[i][0] - got[(i + 3) % 4][0], got[i][1] - got[(i + 3) % 4][1]
        bx, by = got[i + 1][0] - got[i][0], got[i + 1][1] - got[i][1]
        cosang = (ax * bx + ay * by) / math.hypot(ax, ay) / math.hypot(bx, by)
        check(abs(cosang) < 1e-6, "corner %d not right: %s" % (i, got), out)
    check(got[0][:2] == got[4][:2], "closed", out)
    poly = Polygon([p[:2] for p in got])
    check(poly.is_valid and abs(poly.area - Polygon([p[:2] for p in quad]).area) < 2.0, "area %s" % poly.area, out)
    check(dumps(out)[1] != dumps(out)[0], "undo", out)
    # /NODRAW changes nothing; a string of two points is refused with a message.
    out = run(S(quad) + "EdDump\nEdRun SetOrthogonal /NODRAW\nEdDump\n" + S([(0, 0, 3), (5, 1, 1)]) +
              "EdRun SetOrthogonal\n")
    check(dumps(out)[0] == dumps(out)[1], "NODRAW", out)
    check("eine Strecke" in out, "two points", out)
    # Mode 1: reference 30 degrees turns a segment of 118 degrees to 120 and leaves one of 75 (TOL 15).
    a1, a2 = math.radians(118), math.radians(75)
    p1 = (10 * math.cos(a1), 10 * math.sin(a1))
    p2 = (p1[0] + 10 * math.cos(a2), p1[1] + 10 * math.sin(a2))
    out = run("EdVar HOR2 %.15f\n" % math.radians(30) + S([(0, 0, 3), (p1[0], p1[1], 1), (p2[0], p2[1], 1)]) +
              "EdRun SetOrthogonal NAM/1 TOL/15\nEdDump\n")
    got = pts_of(dumps(out)[-1], "Probe.0.0")
    d1 = math.degrees(math.atan2(got[1][1] - got[0][1], got[1][0] - got[0][0]))
    d2 = math.degrees(math.atan2(got[2][1] - got[1][1], got[2][0] - got[1][0]))
    check(abs(d1 - 120) < 1e-6 and abs(d2 - 75) < 1e-6, "mode 1 directions %s %s" % (d1, d2), out)
    # More than 99 segments are refused.
    many = [(0, 0, 3)] + [(i, (i % 2) * 0.1, 1) for i in range(1, 101)]
    out = run(S(many) + "EdDump\nEdRun SetOrthogonal\nEdDump\n")
    check(dumps(out)[0] == dumps(out)[1] and "zu viele" in out, "too many segments", out)


def pmi():
    script = (S([(0, 0, 3), (5, 5, 1)]) + S([(0.2, 0, 3), (5, -5, 1)]) + S([(0.1, 0.3, 3), (-5, 5, 1)]) +
              "EdDump\nEdRun PMI TOL/1\n\nj\nn\n" + P(0.1, 0.1) + "EdDump\nEdUndo\nEdDump\n")
    out = run(script)
    d = dumps(out)
    for name in ("Probe.0.0", "Probe.1.0", "Probe.2.0"):
        check(abs(d[1][name][3][0][0] - 0.1) < 1e-9 and abs(d[1][name][3][0][1] - 0.1) < 1e-9,
              "%s to the mean: %s" % (name, d[1][name]), out)
    check(d[2] == d[0], "undo", out)
    # One candidate: nothing moves. Start and end points only: inner points stay.
    out = run(S([(0, 0, 3), (5, 5, 1)]) + "EdDump\nEdRun PMI TOL/1\n\nj\nn\n" + P(0, 0) + "EdDump\n")
    check(dumps(out)[0] == dumps(out)[1], "one candidate", out)
    out = run(S([(0, 0, 3), (0.1, 0, 1), (5, 0, 1)]) + S([(0, 0.2, 3), (5, 5, 1)]) +
              "EdRun PMI TOL/1\n\nj\nj\n" + P(0, 0) + "EdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.0.0"), [(0, 0.1, 3), (0.1, 0, 1), (5, 0, 1)], "inner point stays", out, eps=1e-9)
    # Cancel at the question ends the command without change.
    out = run(S([(0, 0, 3), (5, 5, 1)]) + S([(0.2, 0, 3), (5, -5, 1)]) + "EdDump\nEdRun PMI TOL/1\n\na\nEdDump\n")
    check(dumps(out)[0] == dumps(out)[1] and results(out) == [0], "cancel", out)


def shift_area():
    scene = (S([(2, 2, 3), (5, 5, 1)]) + S([(5, 5, 3), (15, 5, 1)]) + "EdText 3 3 0 250 1 0 Haus\n" +
             S([(30, 30, 3), (40, 40, 1)]) + "EdSelect 0 1 2\nEdOpenPlan\nEdDump\n")
    polygon = P(0, 0) + P(10, 10) + "\nj\n"
    vector = P(0, 0) + P(10, 0) + "5\n"
    # /NEW: the object inside moves whole; the crossing string gets the moved and the unmoved crossing.
    out = run(scene + "EdRun ShiftArea /NEW\n" + polygon + vector + "EdDump\nEdUndo\nEdDump\n")
    d = dumps(out)
    check(results(out) == [0], "result", out)
    same_points(pts_of(d[1], "Probe.0.0"), [(7, 2, 3), (10, 5, 1)], "inside object", out)
    same_points(pts_of(d[1], "Probe.1.0"), [(10, 5, 3), (15, 5, 1), (10, 5, 1), (15, 5, 1)], "cut and joined", out)
    check(abs(d[1]["Probe.1.1"][1] - 8) < 1e-9 and abs(d[1]["Probe.1.1"][2] - 3) < 1e-9, "text moved", out)
    same_points(pts_of(d[1], "Probe.2.0"), [(30, 30, 3), (40, 40, 1)], "outside object stays", out)
    check(d[2] == d[0], "undo", out)
    # GEOS agrees on which objects lie inside, across and outside the polygon.
    box = Polygon([(0, 0), (10, 0), (10, 10), (0, 10)])
    check(box.contains(LineString([(2, 2), (5, 5)])) and box.crosses(LineString([(5, 5), (15, 5)])) and
          box.disjoint(LineString([(30, 30), (40, 40)])), "GEOS", out)
    # Neither /INSIDE nor /NEW, both questions answered no: the inside point moves, the piece is stretched.
    out = run(scene + "EdRun ShiftArea\nn\nn\n" + polygon + vector + "EdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.1.0"), [(10, 5, 3), (15, 5, 1)], "stretched", out)
    # /INSIDE: the crossing string stays, the inside text moves.
    out = run(scene + "EdRun ShiftArea /INSIDE\n" + polygon + vector + "EdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.1.0"), [(5, 5, 3), (15, 5, 1)], "INSIDE keeps the string", out)
    check(abs(d["Probe.1.1"][1] - 8) < 1e-9, "INSIDE moves the text", out)
    # No vector: nothing changes.
    out = run(scene + "EdRun ShiftArea /NEW\n" + polygon + "#CON\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "no vector", out)


def shift_area_geos():
    # A concave polygon (a U open to the top) and scattered strings: without /NEW and with both questions
    # answered no, exactly the vertices that GEOS finds inside the polygon move, by v = (5, 0).
    rnd = random.Random(7)
    u = [(0, 0), (30, 0), (30, 10), (20, 10), (20, 2), (10, 2), (10, 10), (0, 10)]
    strings = [[(round(rnd.uniform(-5, 35), 3), round(rnd.uniform(-5, 15), 3)) for _ in range(rnd.randint(2, 5))]
               for _ in range(40)]
    scene = "".join(S([(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(pts)]) for pts in strings)
    scene += "EdSelect %s\nEdOpenPlan\n" % " ".join(str(i) for i in range(len(strings)))
    polygon = "".join(P(x, y) for x, y in u) + "\nj\n"
    out = run(scene + "EdRun ShiftArea\nn\nn\n" + polygon + P(0, 0) + P(10, 0) + "5\nEdDump\n")
    check(results(out) == [0], "result %s" % results(out), out)
    d = dumps(out)[-1]
    ring = Polygon(u)
    moved = stayed = 0
    for i, pts in enumerate(strings):
        got = pts_of(d, "Probe.%d.0" % i)
        check(len(got) == len(pts), "string %d keeps its points: %s" % (i, got), out)
        for (x, y), (gx, gy, _) in zip(pts, got):
            inside = ring.contains(Point(x, y))
            want = (x + 5, y) if inside else (x, y)
            check(abs(gx - want[0]) < 1e-9 and abs(gy - want[1]) < 1e-9,
                  "string %d vertex %s: %s, GEOS inside %s" % (i, (x, y), (gx, gy), inside), out)
            moved += inside
            stayed += not inside
    check(moved > 10 and stayed > 10, "both kinds seen: %d %d" % (moved, stayed), out)


def shift_area_polygons():
    scene = (S([(2, 2, 3), (4, 3, 1)]) + S([(2, 7, 3), (4, 8, 1)]) + "EdSelect 0 1\nEdOpenPlan\nEdDump\n")
    vector = P(0, 0) + P(10, 0) + "5\n"
    # Two digitised points span the rectangle (0, 0)-(10, 5): the lower string moves, the upper one stays.
    out = run(scene + "EdRun ShiftArea /INSIDE\n" + P(0, 0) + P(10, 5) + "\nj\n" + vector + "EdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.0.0"), [(7, 2, 3), (9, 3, 1)], "inside the rectangle", out)
    same_points(pts_of(d, "Probe.1.0"), [(2, 7, 3), (4, 8, 1)], "above it", out)
    # The first polygon declined, a second one taken; a cancelled one ends the command with nothing moved.
    out = run(scene + "EdRun ShiftArea /INSIDE\n" + P(0, 0) + P(10, 5) + "\nn\n" + P(0, 6) + P(10, 10) + "\nj\n" +
              vector + "EdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.0.0"), [(2, 2, 3), (4, 3, 1)], "first polygon declined", out)
    same_points(pts_of(d, "Probe.1.0"), [(7, 7, 3), (9, 8, 1)], "second polygon", out)
    out = run(scene + "EdRun ShiftArea /INSIDE\n" + P(0, 0) + P(10, 5) + "\na\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "cancelled", out)
    # Nothing digitised: no polygon, nothing moved.
    out = run(scene + "EdRun ShiftArea /INSIDE\n\nEdDump\n")
    check(results(out) == [1] and "Kein Polygon digitalisiert" in out and dumps(out)[-1] == dumps(out)[0],
          "no polygon", out)
    # /STRING takes the open string as the polygon (closed for the test) and keeps it.
    out = run(scene + S([(0, 6, 3), (10, 6, 1), (10, 10, 1), (0, 10, 1)]) + "EdRun ShiftArea /INSIDE /STRING\nj\n" +
              vector + "EdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.1.0"), [(7, 7, 3), (9, 8, 1)], "open string as polygon", out)
    same_points(pts_of(d, "Probe.2.0"), [(0, 6, 3), (10, 6, 1), (10, 10, 1), (0, 10, 1), (0, 6, 1)],
                "the open string closed and kept", out)
    out = run(scene + S([(0, 6, 3), (10, 6, 1), (10, 10, 1), (0, 10, 1)]) + "EdDump\nEdRun ShiftArea /INSIDE /STRING\nj\n" +
              vector + "EdUndo\nEdDump\n")
    check(dumps(out)[-1] == dumps(out)[-2], "undo takes back the closing point too", out)


def sync_graphic():
    dest = [(0, 10, 3), (10, 12, 1), (20, 10, 1), (30, 12, 1), (40, 10, 1)]
    base = S(dest) + S([(0, 0, 3), (40, 0, 1)]) + "EdDump\n"
    line = LineString([p[:2] for p in dest])
    # A straight source of two points onto a destination of five: its ends on DEST1 and DEST2 and the three
    # inner destination vertices between them.
    out = run(base + "EdRunPoints 1.0.0 1.0.1 0.0.0 0.0.4 -- SyncGraphic SRC1/#1 SRC2/#2 DEST1/#3 DEST2/#4\n"
              "EdDump\nEdUndo\nEdDump\n")
    d = dumps(out)
    check(results(out) == [0], "result", out)
    same_points(pts_of(d[1], "Probe.1.0"), [(0, 10, 3), (10, 12, 1), (20, 10, 1), (30, 12, 1), (40, 10, 1)],
                "laid onto the destination", out)
    check(d[2] == d[0], "undo", out)
    # DEST1 after DEST2: both pairs exchanged, SRC1 still lands on DEST1.
    out = run(base + "EdRunPoints 1.0.0 1.0.1 0.0.4 0.0.0 -- SyncGraphic SRC1/#1 SRC2/#2 DEST1/#3 DEST2/#4\nEdDump\n")
    got = pts_of(dumps(out)[-1], "Probe.1.0")
    check(got[0][:2] == (40.0, 10.0) and got[-1][:2] == (0.0, 10.0), "exchanged %s" % got, out)
    # A source vertex at 40 % of the source length lands at 40 % of the destination's length (GEOS interpolate).
    out = run(S(dest) + S([(0, 0, 3), (16, 0, 1), (40, 0, 1)]) +
              "EdRunPoints 1.0.0 1.0.2 0.0.0 0.0.4 -- SyncGraphic SRC1/#1 SRC2/#2 DEST1/#3 DEST2/#4\nEdDump\n")
    got = pts_of(dumps(out)[-1], "Probe.1.0")
    want = line.interpolate(0.4, normalized=True)
    check(any(abs(x - want.x) < 1e-6 and abs(y - want.y) < 1e-6 for x, y, _ in got), "40 %%: %s, GEOS %s" % (got, want), out)
    check(all(line.distance(Point(x, y)) < 1e-6 for x, y, _ in got), "on the destination: %s" % got, out)
    # Destination points on two strings: message 2, nothing changed.
    out = run(base + S([(50, 50, 3), (60, 60, 1)]) +
              "EdRunPoints 1.0.0 1.0.1 0.0.0 2.0.1 -- SyncGraphic SRC1/#1 SRC2/#2 DEST1/#3 DEST2/#4\nEdDump\n")
    check(results(out) == [1] and "verschiedenen" in out, "two strings", out)


def sync_graphic_paths():
    cmd = "EdRunPoints %s -- SyncGraphic SRC1/#1 SRC2/#2 DEST1/#3 DEST2/#4\nEdDump\n"
    # A source vertex that maps onto a destination vertex takes its place without a duplicate.
    out = run(S([(0, 10, 3), (20, 12, 1), (40, 10, 1)]) + S([(0, 0, 3), (20, 0, 1), (40, 0, 1)]) +
              cmd % "1.0.0 1.0.2 0.0.0 0.0.2")
    same_points(pts_of(dumps(out)[-1], "Probe.1.0"), [(0, 10, 3), (20, 12, 1), (40, 10, 1)], "no duplicate", out,
                eps=1e-6)
    # Two source strings joined end to end: both follow, and their joint moves as one knot.
    dest = S([(0, 10, 3), (10, 14, 1), (40, 10, 1)])
    out = run(dest + S([(0, 0, 3), (20, 0, 1)]) + S([(20, 0, 3), (40, 0, 1)]) + cmd % "1.0.0 2.0.1 0.0.0 0.0.2")
    d = dumps(out)[-1]
    check(results(out) == [0], "joined result %s" % results(out), out)
    line = LineString([(0, 10), (10, 14), (40, 10)])
    joint = line.interpolate(0.5, normalized=True)
    a, b = pts_of(d, "Probe.1.0"), pts_of(d, "Probe.2.0")
    check(abs(a[-1][0] - joint.x) < 1e-6 and abs(a[-1][1] - joint.y) < 1e-6 and a[-1][:2] == b[0][:2],
          "joint at half the destination (GEOS %s): %s %s" % (joint, a, b), out)
    check(all(line.distance(Point(x, y)) < 1e-6 for x, y, _ in a + b), "on the destination: %s %s" % (a, b), out)
    check(any(abs(x - 10) < 1e-9 and abs(y - 14) < 1e-9 for x, y, _ in a), "destination vertex inserted: %s" % a, out)
    # A branching at the joint cannot be followed: message 3, nothing changes.
    out = run(dest + S([(0, 0, 3), (20, 0, 1)]) + S([(20, 0, 3), (40, 0, 1)]) + S([(20, 0, 3), (20, -20, 1)]) +
              "EdDump\n" + cmd % "1.0.0 2.0.1 0.0.0 0.0.2")
    check(results(out) == [1] and "Kein Weg zwischen den Quellpunkten" in out and dumps(out)[0] == dumps(out)[1],
          "branching", out)
    # An arc point on the destination stretch: message 4, nothing changes.
    out = run(S([(0, 10, 3), (20, 14, 2), (40, 10, 2)]) + S([(0, 0, 3), (40, 0, 1)]) + "EdDump\n" +
              cmd % "1.0.0 1.0.1 0.0.0 0.0.2")
    check(results(out) == [1] and "Bogenpunkt" in out and dumps(out)[0] == dumps(out)[1], "arc", out)


def separate_plan_objects_more():
    plans = "EdPlan A 0 0 100 100\nEdPlan B 100 0 200 100\nEdPlan A\n"
    # A text on the common border goes to the plan found first: the newest active one, B.
    out = run(plans + S([(50, 50, 3), (150, 50, 1)]) + "EdText 100 20 0 250 1 0 Grenze\nEdRun SeparatePlanObjects\n" +
              P(50, 50, 3) + "EdDump\n")
    d = dumps(out)[-1]
    check(results(out) == [0] and "B.0.1" in d and d["B.0.1"][0] == "text", "text in B: %s" % sorted(d), out)
    # A jump across the border starts a piece of its own in the other plan; with pIsHiddenL it is cut.
    jump = plans + S([(50, 50, 3), (80, 50, 1), (150, 50, 3), (170, 50, 1)])
    out = run(jump + "EdRun SeparatePlanObjects\n" + P(50, 50, 3) + "EdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "A.0.0"), [(50, 50, 3), (80, 50, 1)], "A before the jump", out)
    same_points(pts_of(d, "B.0.0"), [(150, 50, 3), (170, 50, 1)], "B from the jump", out)
    out = run(jump + "EdVar pIsHiddenL 1\nEdRun SeparatePlanObjects\n" + P(50, 50, 3) + "EdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "A.0.0"), [(50, 50, 3), (80, 50, 1), (100, 50, 3)], "jump cut in A", out)
    same_points(pts_of(d, "B.0.0"), [(100, 50, 3), (150, 50, 3), (170, 50, 1)], "jump cut in B", out)
    # An arc across the border: both pieces stay on the arc's circle, the cut on the border.
    out = run(plans + S([(60, 50, 3), (90, 70, 2), (130, 50, 2)]) + "EdRun SeparatePlanObjects\n" + P(60, 50, 3) +
              "EdDump\n")
    d = dumps(out)[-1]
    a, b = pts_of(d, "A.0.0"), pts_of(d, "B.0.0")
    cx = (60 + 130) / 2.0
    cy = ((90 - cx) ** 2 + 70 ** 2 - (60 - cx) ** 2 - 50 ** 2) / (2 * (70 - 50))
    r = math.hypot(60 - cx, 50 - cy)
    check([c for _, _, c in a] == [3, 2, 2] and [c for _, _, c in b] == [3, 2, 2], "arc codes %s %s" % (a, b), out)
    check(all(abs(math.hypot(x - cx, y - cy) - r) < 1e-6 for x, y, _ in a + b), "on the circle: %s %s" % (a, b), out)
    check(abs(a[-1][0] - 100) < 1e-9 and a[-1][:2] == b[0][:2] and a[-1][1] > 50, "cut on the border", out)
    # /ASK declined once is not asked again for that plan.
    zig = plans + S([(50, 50, 3), (150, 50, 1), (50, 60, 1), (150, 60, 1)])
    out = run(zig + "EdRun SeparatePlanObjects /ASK\n" + P(50, 50, 3) + "n\nEdDump\n")
    check(out.count("Neues Objekt im Plan B") == 1, "asked once", out)
    check(not any(k.startswith("B.") for k in dumps(out)[-1]), "nothing in B", out)


def separate_plan_objects():
    plans = "EdPlan A 0 0 100 100\nEdPlan B 100 0 200 100\nEdPlan C 200 0 300 100\nEdPlan A\n"
    # A string through three plans: three pieces, each beginning at its border point with a jump.
    out = run(plans + S([(50, 50, 3), (250, 50, 1)]) + "EdKeys 5\nEdInfo NAM weg\nEdDump\n"
              "EdRun SeparatePlanObjects\n" + P(50, 50, 3) + "EdDump\nEdUndo\nEdDump\n")
    d = dumps(out)
    check(results(out) == [0], "result", out)
    same_points(pts_of(d[1], "A.0.0"), [(50, 50, 3), (100, 50, 1)], "piece in A", out)
    same_points(pts_of(d[1], "B.0.0"), [(100, 50, 3), (200, 50, 1)], "piece in B", out)
    same_points(pts_of(d[1], "C.0.0"), [(200, 50, 3), (250, 50, 1)], "piece in C", out)
    check(all(d[1].get("keys %s.0" % p) == [5] and d[1].get("info %s.0 NAM" % p) == "weg" for p in "ABC"),
          "keys and attributes in every new object", out)
    check(len([k for k, v in d[1].items() if k.startswith("A.") and v[0] == "string"]) == 1, "source deleted", out)
    check(d[2] == d[0], "undo", out)
    # GEOS: the pieces together are the source line.
    pieces = [LineString([p[:2] for p in pts_of(d[1], n)]) for n in ("A.0.0", "B.0.0", "C.0.0")]
    check(abs(sum(l.length for l in pieces) - 200) < 1e-9, "lengths", out)
    # An object wholly in its own plan is rebuilt there; /ASK answered no keeps a piece in the home object.
    out = run(plans + S([(10, 10, 3), (20, 20, 1)]) + "EdRun SeparatePlanObjects\n" + P(10, 10, 3) + "EdDump\n")
    same_points(pts_of(dumps(out)[-1], "A.0.0"), [(10, 10, 3), (20, 20, 1)], "own plan", out)
    out = run(plans + S([(50, 50, 3), (150, 50, 1)]) + "EdRun SeparatePlanObjects /ASK\n" + P(50, 50, 3) + "n\nEdDump\n")
    d = dumps(out)[-1]
    check(sorted(k for k, v in d.items() if isinstance(v, tuple) and v[0] == "string") == ["A.0.0", "A.0.1"],
          "declined plan %s" % d, out)


CASES = {"collect_points": collect_points, "sync_graphic_paths": sync_graphic_paths, "separate_plan_objects_more": separate_plan_objects_more, "shift_area_geos": shift_area_geos, "shift_area_polygons": shift_area_polygons, "separate_plan_objects": separate_plan_objects, "sync_graphic": sync_graphic, "shift_area": shift_area, "check_areas": check_areas, "total_length": total_length, "collect_areas": collect_areas, "round_positions": round_positions, "separate_holes": separate_holes,
         "simplify_areas": simplify_areas, "split_polygon": split_polygon, "set_orthogonal": set_orthogonal,
         "pmi": pmi}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
