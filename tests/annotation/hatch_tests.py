#!/usr/bin/env python3
"""Session tests of the hatch command: areas and strips are hatched by script, the hatch lines dumped
afterwards are compared with GEOS through shapely (the parallel lines of the same family cut with the area
and its islands) and with values computed here from plain geometry; every hatch is undone and redone as one
step, and a hatched area and a hatched strip are rendered against a kept reference picture."""
import math
import os
import shutil
import subprocess
import sys
import tempfile

from shapely.geometry import LineString, Polygon, MultiLineString
from shapely.validation import make_valid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "editing"))
import edit_tests  # noqa: E402
from edit_tests import Failure, check, dumps, results, undo_redo_script, check_undo, P  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PLAN = "EdPlan Probe -1000 -1000 1000 1000 0.0001\n"
HATCH_DKY = 20


def run(script):
    return edit_tests.run(script)


def last(out):
    d = dumps(out)
    check(d, "no dump", out)
    return d[-1]


def edstring(pts, obj=None, dky=1, dka=0):
    """pts: (x, y, code) triples."""
    pre = ("OBJ/%d " % obj if obj is not None else "") + "DKY/%d DKA/%d " % (dky, dka)
    return "EdString " + pre + " ".join("%.12g %.12g %d" % p for p in pts) + "\n"


def hatch_lines(d, dky=HATCH_DKY):
    """Every piece of the hatch strings: ((x1, y1), (x2, y2)) from a jump point to the next straight point."""
    out = []
    for name, rec in sorted(d.items()):
        if not isinstance(rec, tuple) or rec[0] != "string" or rec[1] != dky:
            continue
        pts = rec[3]
        for i in range(len(pts) - 1):
            if pts[i][2] == 3 and pts[i + 1][2] == 1:
                out.append(((pts[i][0], pts[i][1]), (pts[i + 1][0], pts[i + 1][1])))
    return out


def arc_points(a, m, b, n=720):
    """Points along the circle arc a -> m -> b (textbook circle through three points)."""
    ax, ay = a
    bx, by = m
    cx, cy = b
    d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by))
    ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d
    uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d
    r = math.hypot(ax - ux, ay - uy)
    s = math.atan2(ay - uy, ax - ux)
    mm = math.atan2(by - uy, bx - ux)
    e = math.atan2(cy - uy, cx - ux)
    ccw = d > 0
    def sweep(f, t):
        v = (t - f) % (2 * math.pi)
        return v if ccw else v - 2 * math.pi
    total = sweep(s, e)
    return [(ux + r * math.cos(s + total * i / n), uy + r * math.sin(s + total * i / n)) for i in range(n + 1)]


def ring_coords(pts):
    """The coordinates of a ring given as (x, y, code) with arcs (code 2 middle and end), closed."""
    out = [pts[0][:2]]
    i = 1
    while i < len(pts):
        if pts[i][2] == 2:
            out += arc_points(out[-1], pts[i][:2], pts[i + 1][:2])[1:]
            i += 2
        else:
            out.append(pts[i][:2])
            i += 1
    return out


def family(first, second, spacing, theta_rel, from_horizon, area, cross=False):
    """The hatch lines that GEOS gives: the lines of the family cut with the area."""
    base = 0.0 if from_horizon else math.atan2(second[1] - first[1], second[0] - first[0])
    total = []
    reach = 4 * max(area.bounds[2] - area.bounds[0], area.bounds[3] - area.bounds[1]) + 10
    for s in ((1, -1) if cross else (1,)):
        th = s * theta_rel + base
        u = (math.cos(th), math.sin(th))
        v = (spacing * math.cos(th - math.pi / 2), spacing * math.sin(th - math.pi / 2))
        for k in range(-int(reach / spacing) - 2, int(reach / spacing) + 2):
            off = k + 1e-6 if k >= 0 else k - 1e-7
            p = (first[0] + off * v[0], first[1] + off * v[1])
            line = LineString([(p[0] - reach * u[0], p[1] - reach * u[1]), (p[0] + reach * u[0], p[1] + reach * u[1])])
            total.append(line.intersection(area))
    return total


def area_of(outer, holes=()):
    return make_valid(Polygon(ring_coords(outer), [ring_coords(h) for h in holes]))


AREAS = [
    # name, boundary, islands, switches, relative angle in degrees, from the horizon
    ("square", [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 10, 1), (0, 0, 1)], [], "ANG/0 FROMHORIZON", 0, True),
    ("square turned", [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 10, 1), (0, 0, 1)], [], "ANG/30", 30, False),
    ("concave", [(0, 0, 3), (12, 0, 1), (12, 4, 1), (4, 4, 1), (4, 12, 1), (0, 12, 1), (0, 0, 1)], [],
     "ANG/45 FROMHORIZON", 45, True),
    ("star", [(0, 0, 3), (6, 2, 1), (12, 0, 1), (10, 6, 1), (12, 12, 1), (6, 10, 1), (0, 12, 1), (2, 6, 1), (0, 0, 1)],
     [], "ANG/-70", 290, False),
    ("holes", [(0, 0, 3), (20, 0, 1), (20, 14, 1), (0, 14, 1), (0, 0, 1)],
     [[(2, 2, 3), (8, 2, 1), (8, 8, 1), (2, 8, 1), (2, 2, 1)], [(11, 3, 3), (18, 5, 1), (14, 11, 1), (11, 3, 1)]],
     "ANG/60 FROMHORIZON", 60, True),
    ("arcs", [(0, 0, 3), (10, 0, 1), (15, 5, 2), (10, 10, 2), (0, 10, 1), (0, 0, 1)],
     [[(3, 3, 3), (5, 5, 2), (3, 7, 2), (1, 5, 2), (3, 3, 2)]], "ANG/15", 15, False),
    ("cross", [(0, 0, 3), (9, 1, 1), (7, 8, 1), (1, 9, 1), (0, 0, 1)], [], "ANG/45 FROMHORIZON CROSS", 45, True),
]


def hatch_geos():
    for name, outer, holes, sw, angle, horizon in AREAS:
        script = PLAN + edstring(outer, obj=0, dka=1)
        for h in holes:
            script += edstring(h, obj=0, dka=64)
        script += "EdOpen 0\nEdDump\n" + undo_redo_script("EdRun HatchWithLines PRP/100 DKY/%d ABS/100 MOD/4 %s\n" % (HATCH_DKY, sw))
        out = run(script)
        check(results(out) == [0], "%s: result" % name, out)
        ds = dumps(out)
        first, changed, undone, redone = ds[-4], ds[-3], ds[-2], ds[-1]
        check(undone == first and redone == changed, "%s: undo/redo as one step" % name, out)
        got = hatch_lines(changed)
        check(got, "%s: no hatch lines" % name, out)
        area = area_of(outer, holes)
        inner = area.buffer(-1e-4)
        for a, b in got:
            seg = LineString([a, b])
            check(area.buffer(1e-4).contains(seg), "%s: %s leaves the area" % (name, (a, b)), out)
            for h in holes:
                hole = make_valid(Polygon(ring_coords(h))).buffer(-1e-4)
                check(seg.intersection(hole).length < 1e-6, "%s: %s crosses an island" % (name, (a, b)), out)
        # Together the lines cover exactly what GEOS cuts out of the same family of lines.
        want = family(outer[0][:2], outer[1][:2], 1.0, math.radians(angle), horizon, area, "CROSS" in sw)
        want_len = sum(g.length for g in want)
        got_len = sum(math.dist(a, b) for a, b in got)
        check(abs(want_len - got_len) < 2e-3 * max(1.0, want_len),
              "%s: hatch length %.6f, GEOS %.6f" % (name, got_len, want_len), out)
        pieces = sum(len(getattr(g, "geoms", [g])) for g in want if not g.is_empty)
        check(pieces == len(got), "%s: %d pieces, GEOS %d" % (name, len(got), pieces), out)
        check(inner.is_valid, name)


def hatch_values():
    square = PLAN + edstring([(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 10, 1), (0, 0, 1)], obj=0) + "EdOpen 0\n"

    def direction(out):
        lines = hatch_lines(last(out))
        check(lines, "no lines", out)
        (x1, y1), (x2, y2) = lines[0]
        return math.degrees(math.atan2(y2 - y1, x2 - x1)) % 180

    # The angle's unit comes from WGR; degrees and gon are brought into one turn, radians are taken as given.
    for wgr, ang, want in ((1, "450", 90), (1, "-30", 150), (2, "50", 45), (3, "0.5235987756", 30), (1, "45 /SMART", 90)):
        out = run(square + "EdVar WGR %d\nAnVar WGR %d\nEdRun HatchWithLines PRP/100 DKY/20 ABS/100 MOD/4 FROMHORIZON ANG/%s\nEdDump\n"
                  % (wgr, wgr, ang))
        check(results(out)[-1] == 0, "WGR %d ANG/%s" % (wgr, ang), out)
        check(abs(direction(out) - want) < 1e-6, "WGR %d ANG/%s: direction %s, want %s" % (wgr, ang, direction(out), want), out)
    # ABS/100 at the plan's text scale of 1000 puts the lines 1.0 apart. The lines step to the right of
    # their direction: below this square's first point they meet nothing, above it the first line lies
    # 1.0000001 spacings away; turned clockwise the square gets its first line a millionth of a spacing
    # beside the first point.
    out = run(square + "EdRun HatchWithLines PRP/100 DKY/20 ABS/100 MOD/4 FROMHORIZON ANG/0\nEdDump\n")
    ys = sorted(a[1] for a, b in hatch_lines(last(out)))
    check(len(ys) == 9 and all(abs(ys[i] - (i + 1.0000001)) < 1e-9 for i in range(9)), "spacing %s" % ys, out)
    cw = PLAN + edstring([(0, 10, 3), (10, 10, 1), (10, 0, 1), (0, 0, 1), (0, 10, 1)], obj=0) + "EdOpen 0\n"
    out = run(cw + "EdRun HatchWithLines PRP/100 DKY/20 ABS/100 MOD/4 FROMHORIZON ANG/0\nEdDump\n")
    ys = sorted(a[1] for a, b in hatch_lines(last(out)))
    want = sorted([10 - 1e-6 - i for i in range(10)])
    check(len(ys) == 10 and all(abs(y - w) < 1e-9 for y, w in zip(ys, want)), "clockwise spacing %s" % ys, out)
    # Help words: any argument that begins with /h, nothing is made.
    out = run(square + "EdRun HatchWithLines /hallo MOD/4\nEdDump\n")
    check(results(out)[-1] == 0 and "HatchWithLines:" in out and not hatch_lines(last(out)), "help", out)
    # Missing values are asked for in turn: drawing key, spacing, ratio not needed for the value given, angle, mode.
    out = run(square + "EdVar DKY 0\nEdRun HatchWithLines PRP/0\n20\n100\n0\n4\nEdDump\n")
    check(results(out)[-1] == 0 and len(hatch_lines(last(out))) == 9, "asked values", out)


def hatch_refusals():
    square = PLAN + edstring([(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 10, 1), (0, 0, 1)], obj=0) + "EdOpen 0\n"
    cases = [
        # what, command and answers, message expected
        ("zero spacing cancelled", "EdRun HatchWithLines PRP/100 DKY/20 ABS/0 ANG/0 MOD/4\n\n", "Der Abstand muss größer als 0 sein"),
        ("negative spacing cancelled", "EdRun HatchWithLines PRP/100 DKY/20 ABS/-5 ANG/0 MOD/4\n-1\n\n", "Der Abstand muss größer als 0 sein"),
        ("ratio out of range", "EdRun HatchWithLines PRP/100 DKY/20 ABS/100 PRP/150 ANG/0 MOD/1\n200\n\n", "zwischen 0 und 100"),
        ("mode out of range", "EdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 MOD/9\n8\n\n", "Der Modus muss zwischen 1 und 7 liegen"),
        ("identification cancelled", "EdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 MOD/6\n\n", "Keine brauchbare Kante"),
        ("strip of an open string", "EdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/90 PRP/100 MOD/1\n", "Keine brauchbare Kante"),
    ]
    for what, cmd, msg in cases:
        base = square
        if what == "strip of an open string":
            base = PLAN + edstring([(0, 0, 3), (10, 0, 1), (10, 10, 1)], obj=0) + "EdOpen 0\n"
        out = run(base + "EdDump\n" + cmd + "EdDump\n")
        check(results(out)[-1] == 1, "%s: result %s" % (what, results(out)), out)
        check(msg in out, "%s: message %r" % (what, msg), out)
        ds = dumps(out)
        check(ds[-1] == ds[-2], "%s: something was made" % what, out)
    # No open object: the core's error 104.
    out = run(PLAN + edstring([(0, 0, 3), (10, 0, 1), (10, 10, 1)], obj=0) + "AnNoPlan\nEdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 MOD/4\n")
    check(results(out)[-1] == 1, "no open object", out)
    # An empty selection in the selection modes ends quietly with success.
    out = run(square + "EdSelect\nEdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 MOD/5\nEdDump\n")
    check(results(out)[-1] == 0 and not hatch_lines(last(out)), "empty selection", out)
    # A locked plan: nothing is hatched.
    out = run(square + "EdReadOnly\nEdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 MOD/4\nEdDump\n")
    check(results(out)[-1] == 1 and not hatch_lines(last(out)), "locked plan", out)


def hatch_odd_boundaries():
    # An open string is hatched as if closed by a straight piece back to its first point.
    tri = [(0, 0, 3), (10, 0, 1), (10, 10, 1)]
    out = run(PLAN + edstring(tri, obj=0) + "EdOpen 0\nEdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/90 FROMHORIZON MOD/4\nEdDump\n")
    area = Polygon([p[:2] for p in tri])
    got = hatch_lines(last(out))
    check(got and all(area.buffer(1e-6).contains(LineString(s)) for s in got), "open string", out)
    want = sum(g.length for g in family((0, 0), (10, 0), 1.0, math.radians(90), True, area))
    check(abs(sum(math.dist(*s) for s in got) - want) < 1e-6, "open string length", out)
    # A self-crossing boundary (a bow tie) is hatched by the even-odd rule: both lobes, nothing outside.
    bow = [(0, 0, 3), (10, 10, 1), (10, 0, 1), (0, 10, 1), (0, 0, 1)]
    out = run(PLAN + edstring(bow, obj=0) + "EdOpen 0\nEdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 FROMHORIZON MOD/4\nEdDump\n")
    lobes = make_valid(Polygon([p[:2] for p in bow]))
    got = hatch_lines(last(out))
    check(got and all(lobes.buffer(1e-6).contains(LineString(s)) for s in got), "bow tie inside", out)
    want = sum(g.length for g in family((0, 0), (10, 10), 1.0, 0.0, True, lobes))
    check(abs(sum(math.dist(*s) for s in got) - want) < 1e-6, "bow tie length", out)
    # A line exactly through vertices: the diamond's left and right corners lie on the line y = 5 + 1e-6 ...
    # hatched at the spacing, the corner lines give one span each, never a span outside.
    diamond = [(5, 0, 3), (10, 5, 1), (5, 10, 1), (0, 5, 1), (5, 0, 1)]
    out = run(PLAN + edstring(diamond, obj=0) + "EdOpen 0\nEdRun HatchWithLines PRP/100 DKY/20 ABS/50 ANG/0 FROMHORIZON MOD/4\nEdDump\n")
    poly = Polygon([p[:2] for p in diamond])
    got = hatch_lines(last(out))
    check(got and all(poly.buffer(1e-6).contains(LineString(s)) for s in got), "diamond", out)
    # A boundary that itself carries area key 64 excludes itself.
    out = run(PLAN + edstring(diamond, obj=0, dka=64) + "EdOpen 0\nEdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 MOD/4\nEdDump\n")
    check(results(out)[-1] == 0 and not hatch_lines(last(out)), "self-excluding boundary", out)


def hatch_selection():
    sq = lambda x: [(x, 0, 3), (x + 4, 0, 1), (x + 4, 4, 1), (x, 4, 1), (x, 0, 1)]
    script = (PLAN + edstring(sq(0), obj=0, dky=5, dka=1) + edstring(sq(10), obj=1, dky=6, dka=1) +
              edstring(sq(20), obj=1, dky=5, dka=2) + "EdSelect 0 1\nEdDump\n")
    # Mode 5: the first string of every selected object.
    out = run(script + undo_redo_script("EdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 FROMHORIZON MOD/5\n"))
    ds = dumps(out)
    check(ds[-2] == ds[-4] and ds[-1] == ds[-3], "mode 5 undo", out)
    xs = sorted({round(a[0]) for a, b in hatch_lines(ds[-3])})
    check(xs == [0, 10], "mode 5 boundaries %s" % xs, out)
    # Mode 7 with only SDKY: every string of that drawing key, any area key.
    out = run(script + "EdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 FROMHORIZON MOD/7 SDKY/5\nEdDump\n")
    xs = sorted({round(a[0]) for a, b in hatch_lines(last(out))})
    check(xs == [0, 20], "mode 7 SDKY %s" % xs, out)
    out = run(script + "EdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 FROMHORIZON MOD/7 SDKY/5 SDKA/2\nEdDump\n")
    xs = sorted({round(a[0]) for a, b in hatch_lines(last(out))})
    check(xs == [20], "mode 7 SDKY SDKA %s" % xs, out)
    # Mode 6: the identified string, the second identification ended.
    out = run(script + "HaSequence 1.0.1 -- HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 FROMHORIZON MOD/6\n\nEdDump\n")
    check(results(out)[-1] == 0, "mode 6 result", out)
    d = last(out)
    xs = sorted({round(a[0]) for a, b in hatch_lines(d)})
    check(xs == [10], "mode 6 boundary %s" % xs, out)
    check(len([k for k, v in d.items() if isinstance(v, tuple) and v[0] == "string" and v[1] != 20]) == 3,
          "mode 6 leaves no halves", out)


def strip_straight():
    # Upper edge along y = 0 from x = 0 to 10, lower edge along y = 5: spacing 1.1 becomes 1.25, nine lines
    # perpendicular to the upper edge on its left, alternately full and half with PRP/50, the last full.
    script = (PLAN + edstring([(0, 0, 3), (10, 0, 1)], obj=0) + edstring([(0, 5, 3), (10, 5, 1)], obj=0) +
              "EdOpen 0\nEdDump\n")
    out = run(script + undo_redo_script("EdRun HatchWithLines PRP/100 DKY/20 ABS/110 PRP/50 ANG/90 MOD/1\n"))
    check(results(out)[0] == 0, "strip result", out)
    ds = dumps(out)
    check(ds[-2] == ds[-4] and ds[-1] == ds[-3], "strip undo/redo", out)
    got = hatch_lines(ds[-3])
    check(len(got) == 9, "nine lines: %s" % got, out)
    # One string of jump and straight points, from the line at the end of the upper edge back to its start.
    strings = [v for v in ds[-3].values() if isinstance(v, tuple) and v[0] == "string" and v[1] == 20]
    check(len(strings) == 1, "one string", out)
    for i, ((x1, y1), (x2, y2)) in enumerate(got):
        x = 10 - 1.25 * i
        full = i % 2 == 0
        check(abs(x1 - x) < 1e-9 and abs(y1) < 1e-9 and abs(x2 - x) < 1e-9 and abs(y2 - (5 if full else 2.5)) < 1e-9,
              "line %d: %s" % (i, ((x1, y1), (x2, y2))), out)
    # /SINGLE: each line its own string; /CLOSE adds the lines at the two ends (already there here as hatch
    # lines at x = 0 and x = 10, so eleven).
    out = run(script + "EdRun HatchWithLines PRP/100 DKY/20 ABS/110 PRP/100 ANG/90 MOD/1 /SINGLE /CLOSE\nEdDump\n")
    d = last(out)
    strings = [v for v in d.values() if isinstance(v, tuple) and v[0] == "string" and v[1] == 20]
    check(len(strings) == 11 and len(hatch_lines(d)) == 11, "single and close: %d" % len(strings), out)
    # A strip of a single closed rectangle: split at its first point and the opposite corner, only the lines
    # whose middle lies inside are written, the halves are gone afterwards.
    rect = [(0, 0, 3), (10, 0, 1), (10, 4, 1), (0, 4, 1), (0, 0, 1)]
    out = run(PLAN + edstring(rect, obj=0) + "EdOpen 0\nEdRun HatchWithLines PRP/100 DKY/20 ABS/100 PRP/100 ANG/90 MOD/1\nEdDump\n")
    check(results(out)[-1] == 0, "closed rectangle", out)
    d = last(out)
    others = [v for v in d.values() if isinstance(v, tuple) and v[0] == "string" and v[1] != 20]
    check(len(others) == 1, "halves deleted: %s" % others, out)
    poly = Polygon([p[:2] for p in rect])
    got = hatch_lines(d)
    check(got and all(poly.buffer(1e-6).contains(LineString(s)) for s in got), "rectangle strip inside: %s" % got, out)


def strip_identified():
    # Mode 3 as the slope command runs it: two identification lines naming points of the edges.
    script = (PLAN + edstring([(0, 0, 3), (10, 0, 1)], obj=0) + edstring([(0, 3, 3), (10, 3, 1)], obj=0) + "EdOpen 0\n")
    out = run(script + "HaSequence 0.0.0 0.1.0 -- HatchWithLines dky/20 mod/3 abs/100 prp/50 ang/90\nEdDump\n")
    check(results(out)[-1] == 0, "mode 3", out)
    got = hatch_lines(last(out))
    check(len(got) == 11 and all(abs(a[1]) < 1e-9 and abs(b[0] - a[0]) < 1e-9 for a, b in got), "mode 3 lines %s" % got, out)


def render_hatch():
    tmp = tempfile.mkdtemp(prefix="tervalo-hatch-")
    png = os.path.join(tmp, "hatch.png")
    try:
        script = ("AnPlan Plan 500 0 0 100 60\nEdPlan Plan\n" +
                  edstring([(5, 5, 3), (45, 5, 1), (45, 35, 1), (30, 50, 2), (5, 35, 2), (5, 5, 1)], obj=0, dka=1) +
                  edstring([(12, 12, 3), (25, 12, 1), (25, 25, 1), (12, 25, 1), (12, 12, 1)], obj=0, dka=64) +
                  "EdOpen 0\nEdRun HatchWithLines PRP/100 DKY/1 ABS/300 ANG/45 FROMHORIZON CROSS MOD/4\n" +
                  edstring([(55, 10, 3), (75, 16, 1), (95, 12, 1)], obj=1) + edstring([(55, 35, 3), (95, 42, 1)], obj=1) +
                  "EdOpen 1\nEdRun HatchWithLines PRP/100 DKY/1 ABS/400 PRP/50 ANG/90 MOD/1\n" +
                  "EdDump\nSetFullRange\nZoomOut 1.1\n"
                  "Print /batch WIDTH/800 DRIVER/PNG PLOTTER/%s /USEWINDOW /OVERWRITE\nSchraffur\n\n\n" % png)
        out = run(script)
        check(os.path.exists(png), "no picture", out)
        reference = os.path.join(HERE, "reference", "hatch.png")
        if os.environ.get("TERVALO_UPDATE_REFERENCE"):
            shutil.copy(png, reference)
        if os.environ.get("TERVALO_KEEP_PICTURE"):
            shutil.copy(png, os.environ["TERVALO_KEEP_PICTURE"])
        cmp = subprocess.run(["compare", "-metric", "AE", "-fuzz", "25%", png, reference, "null:"],
                             capture_output=True, text=True)
        differing = float(cmp.stderr.split()[0])
        check(differing < 0.002 * 800 * 500, "%s pixels differ from %s" % (differing, reference), out)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


CASES = {n: globals()[n] for n in ("hatch_geos", "hatch_values", "hatch_refusals", "hatch_odd_boundaries",
                                    "hatch_selection", "strip_straight", "strip_identified", "render_hatch")}

if __name__ == "__main__":
    sys.exit(edit_tests.main(CASES))
