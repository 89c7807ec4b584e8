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
    # A text of area key 64 cuts the lines at its box, which stands on its reference point for mode 1 (the
    # core's outline: 0.00001 of the size high, 0.6 of that wide per character).
    rect = [(0, 0, 3), (20, 0, 1), (20, 10, 1), (0, 10, 1), (0, 0, 1)]
    out = run(PLAN + edstring(rect, obj=0) + "EdOpen 0\nHaText 64 5 5 50000 1 ABC\nHaText 0 5 1 50000 1 frei\n"
              "EdRun HatchWithLines PRP/100 DKY/20 ABS/10 ANG/0 FROMHORIZON MOD/4\nEdDump\n")
    got = hatch_lines(last(out))
    box = Polygon([(5, 5), (5.9, 5), (5.9, 5.5), (5, 5.5)])
    check(got and not any(LineString(s).intersection(box).length > 1e-9 for s in got), "text box hatched", out)
    cut = sorted((round(a[0], 6), round(b[0], 6)) for a, b in got if abs(a[1] - 5.2) < 0.01)
    check(cut == [(0, 5), (5.9, 20)], "line at y 5.2 cut at the box: %s" % cut, out)
    check(any(abs(a[1] - 1.2) < 0.01 and a[0] == 0 and b[0] == 20 for a, b in got), "a text of area key 0 cuts", out)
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
    out = run(script + "HaSequence 1.0.1 -- HatchWithLines PRP/100 DKY/20 ABS/100 ANG/0 FROMHORIZON MOD/6\n\n"
              "EdDump\nEdUndo\nEdDump\nEdRedo\nEdDump\n")
    check(results(out)[0] == 0, "mode 6 result", out)
    ds = dumps(out)
    check(ds[-2] == ds[-4] and ds[-1] == ds[-3], "mode 6 undo/redo", out)
    d = ds[-3]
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
    # /CLOSE with the edges drawn in opposite directions: the closing lines join U's first point to W's last
    # and U's last point to W's first, never across the strip.
    opposite = (PLAN + edstring([(0, 0, 3), (10, 0, 1)], obj=0) + edstring([(10, 5, 3), (0, 5, 1)], obj=0) + "EdOpen 0\n")
    out = run(opposite + "EdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/90 MOD/1 /CLOSE\nEdDump\n")
    got = hatch_lines(last(out))
    check(len(got) == 13 and all(abs(a[0] - b[0]) < 1e-9 for a, b in got), "closing lines: %s" % got, out)
    # Edges that leave their shared first point at an acute angle: the line that starts there is dropped; the
    # lines that miss the lower edge are not written; /CLOSE adds no line of no length at the shared point.
    acute = (PLAN + edstring([(0, 0, 3), (10, 0, 1)], obj=0) + edstring([(0, 0, 3), (2, 1, 1), (0, 5, 1)], obj=0) +
             "EdOpen 0\n")
    for close, extra in (("", []), (" /CLOSE", [((10, 0), (0, 5))])):
        out = run(acute + "EdRun HatchWithLines PRP/100 DKY/20 ABS/100 ANG/90 MOD/1 ALTERNATE/1%s\nEdDump\n" % close)
        got = sorted(tuple(tuple(round(c, 9) for c in p) for p in s) for s in hatch_lines(last(out)))
        want = sorted([((1, 0), (1, 0.5)), ((2, 0), (2, 1))] + extra)
        check(got == want, "acute start%s: %s" % (close, got), out)
    # /SMART: eleven lines at the start positions along U end at even steps along W, the first at W's first
    # point, whatever ANG/ says.
    fan = (PLAN + edstring([(0, 0, 3), (20, 0, 1)], obj=0) + edstring([(5, 5, 3), (15, 5, 1)], obj=0) + "EdOpen 0\n")
    out = run(fan + "EdRun HatchWithLines PRP/100 DKY/20 ABS/200 ANG/45 MOD/1 /SMART\nEdDump\n")
    got = sorted(hatch_lines(last(out)))
    want = [((2.0 * i, 0.0), (5.0 + i, 5.0)) for i in range(11)]
    check(len(got) == 11 and all(math.dist(g[0], w[0]) < 1e-9 and math.dist(g[1], w[1]) < 1e-9 for g, w in zip(got, want)),
          "smart ends %s" % got, out)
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


# ---- Slope areas ----

SLOPE = "SlopeArea OKD/5 OKU/6 UKD/7 UKU/8 KEY/100 SOK/15 SUK/16 SDKY/20 SABS/100 SPRP/50"


def slope_work(upper_dky=5, lower_dky=8):
    """An upper edge along y = 0 (two pieces), a lower edge along y = 5 and the two connecting lines, each
    in its own object, all selected."""
    return (PLAN + edstring([(0, 0, 3), (5, 0, 1), (10, 0, 1)], obj=0, dky=upper_dky) +
            edstring([(0, 5, 3), (10, 5, 1)], obj=1, dky=lower_dky) + edstring([(0, 0, 3), (0, 5, 1)], obj=2, dky=9) +
            edstring([(10, 0, 3), (10, 5, 1)], obj=3, dky=9) + "EdSelect 0 1 2 3\nEdOpenPlan\nEdDump\n")


def strings_of(d, obj):
    return [v for k, v in sorted(d.items()) if k.startswith("Probe.%d." % obj) and isinstance(v, tuple) and v[0] == "string"]


def slope_position():
    out = run(slope_work() + undo_redo_script("EdRun %s\n%s" % (SLOPE, P(5, 2.5))))
    check(results(out)[0] == 0 and "Böschungen erzeugt: 1" in out, "slope result", out)
    ds = dumps(out)
    check(ds[-2] == ds[-4] and ds[-1] == ds[-3], "slope undo/redo as one step", out)
    d = ds[-3]
    check(d.get("keys Probe.4") == [100], "slope object key: %s" % d.get("keys Probe.4"), out)
    kinds = sorted(v[1] for v in strings_of(d, 4))
    # The edges re-keyed, the connecting lines kept, the DKY-0 outline gone, the hatch in one string.
    check(kinds == [9, 9, 15, 16, 20], "slope strings %s" % kinds, out)
    upper = [v for v in strings_of(d, 4) if v[1] == 15][0]
    check(len(upper[3]) == 3, "upper edge pieces joined: %s" % upper[3], out)
    lines = hatch_lines(d)
    check(len(lines) == 11, "slope hatch: %d lines" % len(lines), out)
    lengths = sorted(round(math.dist(a, b), 9) for a, b in lines)
    check(lengths == [2.5] * 5 + [5.0] * 6, "full and half lines %s" % lengths, out)
    rect = Polygon([(0, 0), (10, 0), (10, 5), (0, 5)])
    check(all(rect.buffer(1e-6).contains(LineString(s)) for s in lines), "slope hatch inside", out)
    # A bent upper edge whose end lines miss the lower edge: every line written stays inside the slope.
    bent = (PLAN + edstring([(55, 10, 3), (75, 16, 1), (95, 12, 1)], obj=0, dky=5) +
            edstring([(55, 35, 3), (95, 42, 1)], obj=1, dky=8) + edstring([(55, 10, 3), (55, 35, 1)], obj=2, dky=9) +
            edstring([(95, 12, 3), (95, 42, 1)], obj=3, dky=9) + "EdSelect 0 1 2 3\nEdOpenPlan\n")
    out = run(bent + "EdRun %s\n%sEdDump\n" % (SLOPE.replace("SABS/100", "SABS/300"), P(75, 25)))
    outline = Polygon([(55, 10), (75, 16), (95, 12), (95, 42), (55, 35)])
    lines = hatch_lines(last(out))
    check(len(lines) >= 5 and all(outline.buffer(1e-6).contains(LineString(s)) for s in lines),
          "bent slope lines leave the slope: %s" % [s for s in lines if not outline.buffer(1e-6).contains(LineString(s))], out)
    # With DKY/30 the outline stays as a string of that key; NOSCHRAFF leaves the hatch out.
    out = run(slope_work() + "EdRun %s DKY/30 NOSCHRAFF\n%sEdDump\n" % (SLOPE, P(5, 2.5)))
    kinds = sorted(v[1] for v in strings_of(last(out), 4))
    check(kinds == [9, 9, 15, 16, 30], "DKY/30 NOSCHRAFF: %s" % kinds, out)


def slope_refusals():
    for what, extra in (("CLOSEDKY without CLOSETOL", " CLOSEDKY/9"), ("CLOSETOL without CLOSEDKY", " CLOSETOL/0.5")):
        out = run(slope_work() + "EdRun %s%s\n%sEdDump\n" % (SLOPE, extra, P(5, 2.5)))
        check(results(out)[0] == 1 and "Parameterfehler" in out, what, out)
        ds = dumps(out)
        check(ds[-1] == ds[-2], "%s: nothing made" % what, out)
    out = run(slope_work() + "EdRun %s\n%sEdDump\n" % (SLOPE.replace("SUK/16 ", ""), P(5, 2.5)))
    check(results(out)[0] == 1 and "Parameterfehler" in out, "missing SUK", out)
    # A position outside all line work: NewArea finds no outline, the attempt's object is gone.
    out = run(slope_work() + "EdRun %s\n%sEdDump\n" % (SLOPE, P(50, 50)))
    ds = dumps(out)
    check(results(out)[0] == 1 and ds[-1] == ds[-2], "no area at the position", out)
    # Cancelled position input.
    out = run(slope_work() + "EdRun %s\n\nEdDump\n" % SLOPE)
    ds = dumps(out)
    check(results(out)[0] == 1 and ds[-1] == ds[-2], "cancelled position", out)
    # An area without a lower edge: the upper edge and two connectors closed by a line of another key.
    out = run(slope_work(lower_dky=12) + "EdRun %s\n%sEdDump\n" % (SLOPE, P(5, 2.5)))
    ds = dumps(out)
    check(results(out)[0] == 1 and "keine Unterkante" in out and ds[-1] == ds[-2], "no lower edge", out)
    out = run(PLAN + "AnNoPlan\nEdRun %s\n" % SLOPE)
    check(results(out)[-1] == 1 and "Kein Plan offen" in out, "no open plan", out)


def slope_selection():
    # An upper edge with line work on one side only: one slope object; the error key marks no object then.
    out = run(slope_work() + "EdRun %s SEL ERRKEY/77\nEdDump\n" % SLOPE)
    check(results(out)[-1] == 0 and "Böschungen erzeugt: 1" in out, "selection result", out)
    d = last(out)
    check(d.get("keys Probe.4") == [100] and "Probe.5.0" not in d, "one slope object", out)
    check(77 not in d.get("keys Probe.3", []) and 77 not in d.get("keys Probe.0", []), "error key: %s" % d, out)
    check(len(hatch_lines(d)) == 11, "selection hatch", out)
    # An upper edge with no line work at all: no slope object, and the error key marks it.
    out = run(PLAN + edstring([(0, 0, 3), (10, 0, 1)], obj=0, dky=5) + "EdSelect 0\nEdOpenPlan\n"
              "EdRun %s SEL ERRKEY/77\nEdDump\n" % SLOPE)
    d = last(out)
    check("Böschungen erzeugt: 0" in out and d.get("keys Probe.0") == [77], "error key set: %s" % d, out)
    # Progress over 150 strings: the percentage at its tens (from 1 at the first string), a dot between.
    many = PLAN + "".join(edstring([(i, 0, 3), (i, 1, 1)], obj=0) for i in range(150)) + "EdSelect 0\nEdOpenPlan\n"
    out = run(many + "EdRun %s SEL\n" % SLOPE)
    line = [l for l in out.splitlines() if l.startswith("1%")]
    check(line and line[0].startswith("1%") and "10%" in line[0] and line[0].endswith("100%") and
          line[0].count("%") == 11 and "." in line[0], "progress %s" % line, out)
    out = run(many + "EdRun %s SEL SILENT\n" % SLOPE)
    check(not [l for l in out.splitlines() if l.startswith("1%")], "silent progress", out)
    # Joining open ends: the lower edge starts 0.4 from the upper edge's start and leaves in about the same
    # direction; a lower edge leaving the other way is not joined.
    for lower, joined in (([(0, 0.4, 3), (10, 5, 1)], True), ([(0, 0.4, 3), (-10, 0.4, 1)], False)):
        out = run(PLAN + edstring([(0, 0, 3), (10, 0, 1)], obj=0, dky=5) + edstring(lower, obj=1, dky=8) +
                  "EdSelect 0 1\nEdOpenPlan\nEdRun %s SEL NOSCHRAFF CLOSEDKY/9 CLOSETOL/0.5\nEdDump\n" % SLOPE)
        d = last(out)
        joins = [v for v in strings_of(d, 0) if v[1] == 9]
        if joined:
            check(len(joins) == 1 and [p[:2] for p in joins[0][3]] == [(0, 0), (0, 0.4)] and
                  "Offene Böschungskanten verbunden: 1" in out, "joined end: %s" % joins, out)
        else:
            check(not joins, "opposite directions joined: %s" % joins, out)


# ---- Symbol boxes and disintegration ----

def symbol_boxes():
    defs = ("HaDefString 12 0 0 3 2 1 1\nHaDefString 13 1 0 3 0 1 2 -1 0 2\nHaDefString 14 0 0 3 1 1 1\n"
            "HaDefInfo 14 NAM Eigen\nHaCharset\nHaDefText 15 5 5 100 1 A\n")
    out = run(PLAN + "EdOpenPlan\n" + defs + "HaDefDump\n" + undo_redo_script("EdRun setSymbolBoxes\n").replace("EdDump", "HaDefDump"))
    check(results(out)[0] == 0, "setSymbolBoxes result", out)
    info = {}
    for line in out.split("end definitions")[-4].splitlines():
        if line.startswith("definfo "):
            num, rest = line[8:].split(" ", 1)
            info[(int(num), rest.split("=")[0])] = rest.split("=", 1)[1]
    def box(n):
        return [float(info[(n, k)]) for k in ("boxXul", "boxYul", "boxXor", "boxYor")]
    check(box(12) == [0, 0, 2, 1] and info[(12, "boxXor")] == "2.000000", "straight box %s" % info, out)
    check(box(13) == [-1, 0, 1, 1], "half circle box %s" % box(13), out)
    # A text without glyphs in the character tables counts 0.6 of its size per character.
    check(all(abs(a - b) < 1e-12 for a, b in zip(box(15), [5, 5, 5.0006, 5.001])), "text box %s" % box(15), out)
    check(info[(12, "NAM")] == "SY-12" and info[(14, "NAM")] == "Eigen", "names %s" % info, out)
    ds = out.split("definitions:")
    check(ds[-3] != ds[-2] and ds[-2].split("end definitions")[0] == ds[-4].split("end definitions")[0],
          "undo gives back the definitions", out)
    # NOBOXES writes only names, NOSYMNAMES only boxes; no character tables: texts are left out.
    out = run(PLAN + "EdOpenPlan\nHaDefString 12 0 0 3 2 1 1\nHaDefText 15 5 5 100 1 A\nEdRun setSymbolBoxes NOBOXES\nHaDefDump\n")
    check("definfo 12 NAM=SY-12" in out and "boxX" not in out and "Texte bleiben" in out, "NOBOXES", out)
    out = run(PLAN + "EdOpenPlan\nHaDefString 12 0 0 3 2 1 1\nEdRun setSymbolBoxes NOSYMNAMES\nHaDefDump\n")
    check("NAM" not in out and "definfo 12 boxXor=2.000000" in out, "NOSYMNAMES", out)
    out = run(PLAN + "EdOpenPlan\nEdRun setSymbolBoxes\n")
    check(results(out)[-1] == 1 and "Kein Segment der Symboldefinitionen" in out, "no definitions", out)


def disintegrate():
    base = (PLAN + "AnSymbolDef 7\n" + edstring([(0, 0, 3), (1, 0, 1)], obj=0) + "EdOpen 0\nEdSymbol 50 50 0 7\n"
            "EdSymbol 60 50 1.5707963267948966 7\nEdSymbol 70 50 0 9\nEdSelect 0\nEdDump\n")
    out = run(base + undo_redo_script("EdRun DisintegrateSymbols 7\n"))
    check(results(out)[0] == 0, "result", out)
    ds = dumps(out)
    check(ds[-2] == ds[-4] and ds[-1] == ds[-3], "undo/redo as one step", out)
    d = ds[-3]
    syms = [v for v in d.values() if isinstance(v, tuple) and v[0] == "symbol"]
    check(len(syms) == 1 and syms[0][1] == 70, "symbols 7 gone, 9 stays: %s" % syms, out)
    strings = [v for v in d.values() if isinstance(v, tuple) and v[0] == "string" and len(v[3]) == 7]
    check(len(strings) == 2, "two copies: %s" % strings, out)
    # The square of the definition (4 mm wide) at the plan's scale 1000, around each symbol, turned with it.
    for want in ([(48, 48), (52, 48), (52, 52), (48, 52), (48, 48), (50, 50), (54, 50)],
                 [(62, 48), (62, 52), (58, 52), (58, 48), (62, 48), (60, 50), (60, 54)]):
        check(any(all(math.dist(p[:2], w) < 1e-6 for p, w in zip(s[3], want)) for s in strings), "copy %s" % want, out)
    # /ORG keeps the symbols; 0 dissolves all, a number without definition is reported and stays.
    out = run(base + "EdRun DisintegrateSymbols 0 /ORG\nEdDump\n")
    d = last(out)
    check(len([v for v in d.values() if isinstance(v, tuple) and v[0] == "symbol"]) == 3, "/ORG keeps", out)
    check("Keine Definition für Symbol 9" in out, "missing definition reported", out)
    # Asked for the number; a cancel changes nothing; an empty selection is error 104.
    out = run(base + "EdRun DisintegrateSymbols\n\nEdDump\n")
    ds = dumps(out)
    check(results(out)[-1] == 1 and ds[-1] == ds[-2], "cancelled prompt", out)
    out = run(base + "EdSelect\nEdRun DisintegrateSymbols 7\n")
    check(results(out)[-1] == 1, "empty selection", out)
    out = run(base + "EdRun DisintegrateSymbols /hilfe\nEdDump\n")
    ds = dumps(out)
    check(results(out)[-1] == 0 and "DisintegrateSymbols [n]" in out and ds[-1] == ds[-2], "help", out)


# ---- Symbol restoration ----

def similar(points, angle, scale, shift):
    c, s_ = math.cos(angle), math.sin(angle)
    return [(shift[0] + scale * (c * x - s_ * y), shift[1] + scale * (s_ * x + c * y), k) for x, y, k in points]


DEF21 = [(0, 0, 3), (0.002, 0, 1), (0.002, 0.001, 1)]  # paper units: 2 m by 1 m at the plan's 1:1000


def defstring(number, pts):
    return "HaDefString %d " % number + " ".join("%.12g %.12g %d" % p for p in pts) + "\n"


def symbols_of(d):
    return sorted(v[1:] for v in d.values() if isinstance(v, tuple) and v[0] == "symbol")


def restore_symbols():
    plan = PLAN + defstring(21, DEF21) + "EdOpenPlan\n"
    drawn = similar([(x * 1000, y * 1000, k) for x, y, k in DEF21], math.radians(30), 2, (50, 50))
    script = plan + edstring(drawn, obj=0) + edstring([(0, 0, 3), (9, 9, 1)], obj=0) + "EdSelect 0\nEdDump\n"
    out = run(script + undo_redo_script("EdRun RestoreSymbols SYMBOLS/21\n"))
    check(results(out)[0] == 0 and "1 Symbole wiederhergestellt" in out, "restore result", out)
    ds = dumps(out)
    check(ds[-2] == ds[-4] and ds[-1] == ds[-3], "restore undo/redo as one step", out)
    d = ds[-3]
    syms = symbols_of(d)
    check(len(syms) == 1 and math.dist(syms[0][:2], (50, 50)) < 1e-9 and abs(syms[0][2] - math.radians(30)) < 1e-6,
          "restored symbol %s" % syms, out)
    strings = [v for v in d.values() if isinstance(v, tuple) and v[0] == "string"]
    check(len(strings) == 1 and strings[0][3][1][:2] == (9, 9), "drawn string gone, other kept: %s" % strings, out)
    check("Probe.1.0" not in d and "keys Probe.1" not in d, "working copy removed", out)
    # Two occurrences in one object are both restored; without arguments after the question, every number.
    two = plan + edstring(drawn, obj=0) + edstring(similar(drawn, 0, 1, (-30, 0)), obj=0) + "EdSelect 0\n"
    out = run(two + "EdRun RestoreSymbols\nj\nEdDump\n")
    check(len(symbols_of(last(out))) == 2 and "2 Symbole wiederhergestellt" in out, "two occurrences", out)
    out = run(two + "EdDump\nEdRun RestoreSymbols\nn\nEdDump\n")
    ds = dumps(out)
    check(results(out)[-1] == 0 and ds[-1] == ds[-2], "question answered no", out)
    # Another switch only: the help, nothing changes.
    out = run(two + "EdDump\nEdRun RestoreSymbols /ALL\nEdDump\n")
    ds = dumps(out)
    check(results(out)[-1] == 0 and "RestoreSymbols [SYMBOLS" in out and ds[-1] == ds[-2], "help", out)
    # A string and a text: a text that differs in one letter is no occurrence; the same text is.
    pair = PLAN + defstring(22, DEF21) + "HaDefText 22 0.001 0.001 100 1 Abc\nEdOpenPlan\n"
    placed = [(50 + x * 1000, 50 + y * 1000, k) for x, y, k in DEF21]
    for text, found in (("Abd", 0), ("Abc", 1)):
        out = run(pair + edstring(placed, obj=0) + "EdOpen 0\nHaText 0 51 51 100 1 %s\nEdSelect 0\n"
                  "EdRun RestoreSymbols SYMBOLS/22\nEdDump\n" % text)
        check(len(symbols_of(last(out))) == found, "text %s: symbols %s" % (text, symbols_of(last(out))), out)
    # A definition of symbols only is never restored.
    out = run(PLAN + "EdOpenPlan\nAnSymbolDef 7\nHaDefString 23\n" + edstring([(0, 0, 3), (1, 1, 1)], obj=0) +
              "EdOpen 0\nEdSymbol 5 5 0 3\nEdSelect 0\nEdRun RestoreSymbols SYMBOLS/23\nEdDump\n")
    check(symbols_of(last(out)) == [(5.0, 5.0, 0.0)], "symbols only", out)
    # A definition too small to anchor at the plan's resolution (2 x 0.01, times 10) is never found.
    small = [(0, 0, 3), (0.0001, 0, 1), (0.0001, 0.00005, 1)]
    out = run("EdPlan Probe -1000 -1000 1000 1000 0.01\n" + defstring(24, small) + "EdOpenPlan\n" +
              edstring([(50 + x * 1000, 50 + y * 1000, k) for x, y, k in small], obj=0) +
              "EdSelect 0\nEdRun RestoreSymbols SYMBOLS/24\nEdDump\n")
    check(not symbols_of(last(out)), "small definition anchored", out)
    # No definition for a listed number: message 27, the result says so.
    out = run(plan + edstring(drawn, obj=0) + "EdSelect 0\nEdRun RestoreSymbols SYMBOLS/21-30\nEdDump\n")
    check(len(symbols_of(last(out))) == 1, "range restores 21", out)
    out = run(PLAN + "EdOpenPlan\nEdRun RestoreSymbols SYMBOLS/21\n")
    check(results(out)[-1] == 1 and "Keine Symboldefinitionen" in out, "no definitions", out)


def restore_test_commands():
    # Test1 draws every definition three times turned, Test2 restores them between two counts.
    out = run(PLAN + defstring(21, DEF21) + "EdOpenPlan\n" + edstring([(0, 0, 3), (1, 1, 1)], obj=0) +
              "EdSelect 0\nEdRun Test1RestoreSymbols\nEdDump\n")
    d = last(out)
    strings = [v for v in d.values() if isinstance(v, tuple) and v[0] == "string"]
    check(results(out)[-1] == 0 and len(strings) == 3 and all(len(v[3]) == 3 for v in strings),
          "Test1 deletes the selection and draws three copies: %s" % strings, out)
    out = run(PLAN + defstring(21, DEF21) + "EdOpenPlan\n" + edstring([(0, 0, 3), (1, 1, 1)], obj=0) +
              "EdSelect 0\nEdRun Test1RestoreSymbols\nEdSelect 0\nEdRun Test2RestoreSymbols SYMBOLS/21\nEdDump\n")
    check("Auswahl: 1 Objekte, 3 Linien, 0 Symbole, 0 Texte" in out and
          "Auswahl: 1 Objekte, 0 Linien, 3 Symbole, 0 Texte" in out, "Test2 counts", out)
    angles = sorted(round(s[2], 6) for s in symbols_of(last(out)))
    check(angles == [1.0, 2.0, 2.5], "restored angles %s" % angles, out)


def render_hatch():
    tmp = tempfile.mkdtemp(prefix="tervalo-hatch-")
    png = os.path.join(tmp, "hatch.png")
    try:
        script = ("AnPlan Plan 500 0 0 100 60\nEdPlan Plan\n" +
                  edstring([(5, 5, 3), (45, 5, 1), (45, 35, 1), (30, 50, 2), (5, 35, 2), (5, 5, 1)], obj=0, dka=1) +
                  edstring([(12, 12, 3), (25, 12, 1), (25, 25, 1), (12, 25, 1), (12, 12, 1)], obj=0, dka=64) +
                  "EdOpen 0\nEdRun HatchWithLines PRP/100 DKY/1 ABS/300 ANG/45 FROMHORIZON CROSS MOD/4\n" +
                  # A slope: upper edge, lower edge and the connecting lines, built and hatched at a position.
                  edstring([(55, 10, 3), (75, 16, 1), (95, 12, 1)], obj=1, dky=5) +
                  edstring([(55, 35, 3), (95, 42, 1)], obj=2, dky=8) + edstring([(55, 10, 3), (55, 35, 1)], obj=3, dky=9) +
                  edstring([(95, 12, 3), (95, 42, 1)], obj=4, dky=9) + "EdSelect 1 2 3 4\nEdOpenPlan\n"
                  "EdRun SlopeArea OKD/5 OKU/6 UKD/7 UKU/8 KEY/100 SOK/2 SUK/3 SDKY/1 SABS/300 SPRP/50\n" + P(75, 25) +
                  "EdDump\nSetFullRange\nZoomOut 1.1\n"
                  "Print /batch WIDTH/800 DRIVER/PNG PLOTTER/%s /USEWINDOW /OVERWRITE\nSchraffur\n\n\n" % png)
        out = run(script)
        check(os.path.exists(png), "no picture", out)
        check("Böschungen erzeugt: 1" in out, "no slope", out)
        reference = os.path.join(HERE, "reference", "hatch.png")
        edit_tests.check_like_reference(png, reference, out)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


CASES = {n: globals()[n] for n in ("hatch_geos", "hatch_values", "hatch_refusals", "hatch_odd_boundaries",
                                    "hatch_selection", "strip_straight", "strip_identified", "slope_position", "slope_refusals",
                                    "slope_selection", "symbol_boxes", "disintegrate", "restore_symbols",
                                    "restore_test_commands", "render_hatch")}

if __name__ == "__main__":
    sys.exit(edit_tests.main(CASES))
