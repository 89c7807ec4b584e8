#!/usr/bin/env python3
"""Session tests of the parallel commands: the launcher runs GeneralParallels on scripted prompts ("#P x y"),
and the strings it writes are checked against GEOS (shapely's parallel_offset and buffer) and against values
computed here. Arcs are densified on both sides before two lines are compared."""
import math
import re
import sys

from shapely.geometry import LineString, Polygon

import construct_tests as ct
from construct_tests import P, check, strings, buffer_points, results, same_points

RES = 64  # GEOS segments per quarter circle


def session(script):
    return ct.session_case("CtOpenPlan\n" + script)


def base_words(pts, codes=None):
    codes = codes or [3] + [1] * (len(pts) - 1)
    return " ".join("%r %r %d" % (x, y, c) for (x, y), c in zip(pts, codes))


def densify(points, step=math.radians(0.25)):
    """Our written points (x, y, code ...) as a polyline: every arc (two code-2 points) finely divided."""
    out = [points[0][:2]]
    i = 1
    while i < len(points):
        if points[i][2] == 2 and i + 1 < len(points):
            a, m, e = out[-1], points[i][:2], points[i + 1][:2]
            out.extend(arc_points(a, m, e, step)[1:])
            i += 2
        else:
            out.append(points[i][:2])
            i += 1
    return out


def circle3(a, m, e):
    ax, ay = a
    bx, by = m
    cx, cy = e
    d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by))
    ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d
    uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d
    return ux, uy, math.hypot(ax - ux, ay - uy)


def arc_points(a, m, e, step):
    cx, cy, r = circle3(a, m, e)
    t0 = math.atan2(a[1] - cy, a[0] - cx)
    t1 = math.atan2(e[1] - cy, e[0] - cx)
    ccw = ((m[0] - a[0]) * (e[1] - a[1]) - (m[1] - a[1]) * (e[0] - a[0])) > 0
    def sweep(t):
        s = (t - t0) % (2 * math.pi)
        return s if ccw else (2 * math.pi - s) % (2 * math.pi)
    total = sweep(t1) if sweep(t1) > 0 else 2 * math.pi
    n = max(2, int(total / step) + 1)
    sgn = 1 if ccw else -1
    return [(cx + r * math.cos(t0 + sgn * total * k / n), cy + r * math.sin(t0 + sgn * total * k / n)) for k in range(n + 1)]


def parallels(out, index="0.1"):
    st = strings(out)
    check(index in st, "no parallel %s written" % index, out)
    return st[index]


def general(base, d, extra="", picks=None, codes=None):
    """GeneralParallels on a string made by CtString: start and end picked at its first and last point."""
    picks = picks or (base[0], base[-1])
    return session("CtString %s\nCtRun GeneralParallels ABSTAND/%r METER COUNT/1 ORTHO %s\n%s%s" %
                   (base_words(base, codes), d, extra, P(*picks[0]), P(*picks[1])))


def hausdorff_ok(ours, geos, tol, what, out):
    if geos.geom_type == "LinearRing":  # GEOS 3.9 measures rings wrongly; the same points as a line are fine
        geos = LineString(geos.coords)
    h = LineString(ours).hausdorff_distance(geos)
    check(h <= tol, "%s: Hausdorff distance %.3g to GEOS above %.3g\nours %s\nGEOS %s" % (what, h, tol, ours, geos), out)


def tolerance(d):
    # GEOS's round joins deviate by up to d(1 - cos(pi / (4 RES))) from the true circle; our densified arcs
    # by r(1 - cos(step / 2)); both well below a millimetre at these distances.
    return abs(d) * (1 - math.cos(math.pi / (4 * RES))) + 1e-6 + abs(d) * 1e-5


def geos_offset(base, d, join, mitre=10.0):
    """Our positive distance lies on the right of the base's direction."""
    g = LineString(base).parallel_offset(abs(d), "right" if d > 0 else "left", resolution=RES, join_style=join,
                                         mitre_limit=mitre)
    return g


STRINGS = {
    "straight": [(0, 0), (100, 0)],
    "right angles": [(0, 0), (50, 0), (50, 40), (120, 40), (120, -10)],
    "obtuse": [(0, 0), (40, 10), (80, 0), (120, 30), (160, 20)],
    "self-approaching U": [(0, 0), (60, 0), (60, 6), (0, 6)],
    "zigzag": [(0, 0), (20, 30), (40, 0), (60, 30), (80, 0)],
}


def geos_table():
    # Mitred joins: strings whose corners are right or obtuse, offset to both sides; GEOS with its mitre join
    # and a mitre limit high enough never to bevel them.
    for name in ["straight", "right angles", "obtuse", "self-approaching U"]:
        base = STRINGS[name]
        for d in (2.0, -2.0, 5.0, -5.0):
            if name == "self-approaching U" and d < -3:
                continue  # inside a U 6 wide: see the rule below
            out = general(base, d)
            hausdorff_ok(densify(parallels(out)), geos_offset(base, d, 2), tolerance(d), "%s at %g" % (name, d), out)
    # Rule where the engine differs from GEOS: where the parallel comes back near its own base, the engine
    # offsets every piece and cuts the loop only where two offset pieces cross; GEOS keeps only what lies at
    # least the distance away from the whole base. The hook's last leg comes within 3 of its first one.
    hook = [(0, 0), (50, 0), (50, 20), (30, 20), (30, 3)]
    out = general(hook, -5.0)
    same_points([p[:2] for p in parallels(out)], [(0, 5), (35, 5), (35, 3)], "hook: loop cut at the crossing", out)
    g = geos_offset(hook, -5.0, 2)
    same_points(list(g.coords), [(0, 5), (25, 5)], "hook: GEOS trims to the distance", out)
    # Inside the U 6 wide at 5, no offset piece crosses another: the engine keeps all three, GEOS nearly none.
    out = general(STRINGS["self-approaching U"], -5.0)
    same_points([p[:2] for p in parallels(out)], [(0, 5), (55, 5), (55, 1), (0, 1)], "U inside at 5", out)
    # Round joins ("EDGE"): every outer corner becomes an arc of radius |d| about the corner point.
    for name in ["right angles", "obtuse", "zigzag"]:
        base = STRINGS[name]
        for d in (3.0, -3.0):
            out = general(base, d, "EDGE")
            hausdorff_ok(densify(parallels(out)), geos_offset(base, d, 1), tolerance(d), "%s at %g with EDGE" % (name, d),
                         out)
    # Rule where the engine differs from GEOS: the outer side of an acute corner is rounded even without
    # "EDGE", where GEOS mitres. The zigzag's corners are all acute (67 degrees), so its mitre-free parallel
    # equals GEOS's round join, not GEOS's mitre join.
    base = STRINGS["zigzag"]
    for d in (3.0, -3.0):
        out = general(base, d)
        ours = densify(parallels(out))
        hausdorff_ok(ours, geos_offset(base, d, 1), tolerance(d), "zigzag at %g: acute corners rounded" % d, out)
        check(LineString(ours).hausdorff_distance(geos_offset(base, d, 2)) > 1.0,
              "zigzag at %g: GEOS's mitre would reach further" % d, out)


def arcs_geos():
    # A string with arcs: straight, a counter-clockwise half circle of radius 20, straight. The written arc
    # keeps the centre and gets the radius r - d; GEOS gets the finely densified base.
    base = [(0, 0), (40, 0), (60, 20), (40, 40), (0, 40)]
    codes = [3, 1, 2, 2, 1]
    dense = densify([(x, y, c) for (x, y), c in zip(base, codes)], step=math.radians(0.05))
    for d in (4.0, -4.0, 10.0):
        out = general(base, d, codes=codes)
        par = parallels(out)
        check([p[2] for p in par] == [3, 1, 2, 2, 1], "arc kept as an arc at %g: %s" % (d, par), out)
        cx, cy, r = circle3(par[1][:2], par[2][:2], par[3][:2])
        check(abs(cx - 40) < 1e-6 and abs(cy - 20) < 1e-6 and abs(r - (20 + d)) < 1e-6,
              "arc at %g: centre (%g, %g) radius %g" % (d, cx, cy, r), out)
        hausdorff_ok(densify(par), geos_offset(dense, d, 2), tolerance(d) + 20 * (1 - math.cos(math.radians(0.025))),
                     "arc string at %g" % d, out)

    # Corners between straight pieces and arcs, to both sides, mitred and with "EDGE". GEOS gets the base
    # densified at a quarter degree and freed of its collinear points (1e-4): on the raw dense base GEOS's
    # offset loses its last straight piece. GEOS simplifies its input by 1 % of the distance before it
    # offsets; that bounds its own deviation at inner corners with arcs.
    corners = [
        ("line then arc", [(0, 0), (20, 0), (25, 8), (20, 16)], [3, 1, 2, 2]),
        ("arc then line", [(0, 0), (10, 5), (20, 0), (30, -10)], [3, 2, 2, 1]),
        ("line, arc, line", [(0, 0), (20, 0), (30, 10), (40, 0), (60, 0)], [3, 1, 2, 2, 1]),
        ("arc, arc", [(0, 0), (10, 5), (20, 0), (30, 5), (40, 0)], [3, 2, 2, 2, 2]),
    ]
    for name, base, codes in corners:
        dense = list(LineString(densify([(x, y, c) for (x, y), c in zip(base, codes)], step=math.radians(0.25)))
                     .simplify(1e-4).coords)
        for d in (2.0, -2.0):
            for extra, join in (("", 2), ("EDGE", 1)):
                out = general(base, d, extra, codes=codes)
                ours = densify(parallels(out))
                if name == "arc, arc" and d > 0 and not extra:
                    # Rule where the engine differs from GEOS: two arcs that meet at a corner without crossing
                    # are joined by an arc about the corner point whatever "EDGE" says; GEOS mitres.
                    hausdorff_ok(ours, geos_offset(dense, d, 1), tolerance(d) + 0.01 * abs(d),
                                 "%s at %g: rounded" % (name, d), out)
                    check(LineString(ours).hausdorff_distance(geos_offset(dense, d, 2)) > 1.0,
                          "%s at %g: GEOS's mitre reaches further" % (name, d), out)
                    continue
                hausdorff_ok(ours, geos_offset(dense, d, join), tolerance(d) + 0.01 * abs(d),
                             "%s at %g %s" % (name, d, extra), out)


def closed_geos():
    # A closed square picked with "#CLS": the outward parallel mitres its closing corner like the others,
    # compared with the exterior of GEOS's mitred buffer of the square; with EDGE the closing corner is an
    # arc of radius |d| about the closing point, like GEOS's round buffer.
    sq = [(0, 0), (40, 0), (40, 40), (0, 40), (0, 0)]
    for extra, join in (("", 2), ("EDGE", 1)):
        out = session("CtString %s\nCtRun GeneralParallels ABSTAND/3 METER COUNT/1 %s\n#CLS\nJ\n" %
                      (base_words(sq), extra))
        par = parallels(out)
        ours = densify(par)
        # The square runs counter-clockwise: its right side is the outside.
        ring = Polygon(sq).buffer(3, resolution=RES, join_style=join, mitre_limit=10).exterior
        hausdorff_ok(ours, ring, tolerance(3), "closed square outwards %s" % extra, out)
        check(ct.near(par[0][:2], par[-1][:2], 1e-6), "closed parallel ends where it began", out)
    out = session("CtString %s\nCtRun GeneralParallels ABSTAND/-3 METER COUNT/1\n#CLS\nJ\n" % base_words(sq))
    ring = Polygon(sq).buffer(-3, join_style=2).exterior
    hausdorff_ok(densify(parallels(out)), ring, 1e-6, "closed square inwards", out)

    # Closed figures with arcs: a circle of two half circles, and a D (a half circle closed by its
    # diameter), begun on the arc and on the straight, to both sides and with "EDGE", against GEOS's buffer
    # of the densified figure. Inwards the straight crosses the offset half circle twice; it ends at the
    # crossing next to the corner. (A mitre beside an arc: GEOS mitres along the last chord of the densified
    # arc, a few thousandths of the distance off the tangent.)
    figures = [
        ("circle", [(10, 0), (0, 10), (-10, 0), (0, -10), (10, 0)], [3, 2, 2, 2, 2]),
        ("D begun on the arc", [(0, -10), (10, 0), (0, 10), (0, -10)], [3, 2, 2, 1]),
        ("D begun on the straight", [(0, 10), (0, -10), (10, 0), (0, 10)], [3, 1, 2, 2]),
    ]
    for name, fig, codes in figures:
        poly = Polygon(densify([(x, y, c) for (x, y), c in zip(fig, codes)], step=math.radians(0.25)))
        for d in (2.0, -2.0):
            for extra, join in (("", 2), ("EDGE", 1)):
                out = session("CtString %s\nCtRun GeneralParallels ABSTAND/%r METER COUNT/1 %s\n#CLS\nJ\n" %
                              (base_words(fig, codes), d, extra))
                # The figures run counter-clockwise: a positive distance (to the right) lies outside.
                ring = poly.buffer(d, resolution=RES, join_style=join, mitre_limit=10).exterior
                hausdorff_ok(densify(parallels(out)), ring, tolerance(d) + 0.01 * abs(d), "%s at %g %s" % (name, d, extra),
                             out)


def reversal_cap():
    # A string that doubles back: the offset turns around the far end in a half circle of radius |d| ahead
    # of the turning point, as GEOS's round cap does.
    base = [(0, 0), (30, 0), (0, 0)]
    out = general(base, 2.0, picks=((0, 0), (0, 0)))
    check("result: 1" in out or strings(out).get("0.1") is None, "start equal to end is refused", out)
    out = session("CtString %s\nCtRun GeneralParallels ABSTAND/2 METER COUNT/1 ORTHO\n#CLS\nN\n" % base_words(base))
    par = parallels(out)
    codes = [p[2] for p in par]
    check(codes == [3, 1, 2, 2, 1], "cap written as one arc: %s" % par, out)
    same_points([p[:2] for p in par], [(0, -2), (30, -2), (32, 0), (30, 2), (0, 2)], "cap ahead of the turn", out)
    hausdorff_ok(densify(par), geos_offset(base, 2.0, 1), tolerance(2), "doubled line", out)


def direction_and_distances():
    base = [(0, 0), (10, 0)]
    # Positive distances to the right of the direction picked in, negative ones to the left.
    for d, y in ((1, -1), (-1, 1)):
        out = general(base, d)
        same_points([p[:2] for p in parallels(out)], [(0, y), (10, y)], "straight at %g" % d, out)
    # Picked against the string's order: the same stretch. "ABSTAND" counts along the string, a distance
    # typed at the prompt along the picked direction, a picked distance point keeps its side.
    out = general(base, 1, picks=((10, 0), (0, 0)))
    same_points([p[:2] for p in parallels(out)], [(0, -1), (10, -1)], "reversed pick, ABSTAND", out)
    for answer, y in (("1\n", 1), (P(5, -3), -3), (P(5, 3), 3)):
        out = session("CtString %s\nCtRun GeneralParallels METER COUNT/1 ORTHO\n%s%s%s" %
                      (base_words(base), P(10, 0), P(0, 0), answer))
        same_points([p[:2] for p in parallels(out)], [(0, y), (10, y)], "reversed pick, %r" % answer, out)
    # ABSTAND alone: steps of the plan resolution (0.0001) without METER.
    out = session("CtString %s\nCtRun GeneralParallels ABSTAND/20000 COUNT/3 ORTHO\n%s%s" % (base_words(base), P(0, 0), P(10, 0)))
    st = strings(out)
    got = sorted(st[k][0][1] for k in st if k != "0.0")
    check([round(v, 6) for v in got] == [-6, -4, -2], "ABSTAND in plan units: %s" % got, out)
    # BASIS/0 skips the distance 0; with BASE the first parallel lies on the base.
    for extra, want in (("", [-6, -4, -2]), ("BASE", [-4, -2, 0])):
        out = session("CtString %s\nCtRun GeneralParallels ABSTAND/2 BASIS/0 METER COUNT/3 ORTHO %s\n%s%s" %
                      (base_words(base), extra, P(0, 0), P(10, 0)))
        st = strings(out)
        got = sorted(st[k][0][1] for k in st if k != "0.0")
        check([round(v, 6) for v in got] == want, "BASIS/0 %s: %s" % (extra, got), out)
    # Typed at the prompt: distance and step; CSIGN negates them; "BASIS" without "ABSTAND" is ignored.
    # ("1 2 0" is read as text: two numbers alone would be a typed position.)
    for extra, want in (("", [-5, -3, -1]), ("CSIGN", [1, 3, 5]), ("BASIS/7", [-5, -3, -1])):
        out = session("CtString %s\nCtRun GeneralParallels METER COUNT/3 ORTHO %s\n%s%s1 2 0\n" %
                      (base_words(base), extra, P(0, 0), P(10, 0)))
        st = strings(out)
        got = sorted(st[k][0][1] for k in st if k != "0.0")
        check([round(v, 6) for v in got] == want, "typed distances %s: %s" % (extra, got), out)
    # One picked point at 10 with five parallels: 2, 4, 6, 8, 10; two picked points at 2 and 10 in either
    # order give the same.
    for pick in (P(5, -10), "#L 5 -10\n" + P(5, -2), "#L 5 -2\n" + P(5, -10)):
        out = session("CtString %s\nCtRun GeneralParallels COUNT/5 ORTHO\n%s%s%s" % (base_words(base), P(0, 0), P(10, 0), pick))
        st = strings(out)
        got = sorted(st[k][0][1] for k in st if k != "0.0")
        check([round(v, 6) for v in got] == [-10, -8, -6, -4, -2], "picked distances %r: %s" % (pick, got), out)
    # A picked point on the base is refused (PARALLEL 108) and asked again.
    out = session("CtString %s\nCtRun GeneralParallels COUNT/1 ORTHO\n%s%s%s%s" % (base_words(base), P(0, 0), P(10, 0), P(5, 0), P(5, 3)))
    check("Der Punkt liegt auf der Basislinie" in out, "point on the base refused", out)
    same_points([p[:2] for p in parallels(out)], [(0, 3), (10, 3)], "picked left side", out)
    # COUNT/0 makes nothing and succeeds.
    out = session("CtString %s\nCtRun GeneralParallels ABSTAND/1 METER COUNT/0 ORTHO\n%s%s" % (base_words(base), P(0, 0), P(10, 0)))
    check(results(out) == ["0"] and "0.1" not in strings(out), "COUNT/0", out)


def count_input():
    base = [(0, 0), (10, 0)]
    script = "CtString %s\nCtRun GeneralParallels ABSTAND/1 METER ORTHO\n%s%s" % (base_words(base), P(0, 0), P(10, 0))
    # -2 is refused and asked again; 0 is a count.
    out = session(script + "-2\n0\n")
    check(out.count("Anzahl der Parallelen") == 2 and results(out) == ["0"] and "0.1" not in strings(out), "count -2 then 0", out)
    # Three picks and a break-off count three parallels.
    out = session(script + P(1, 1) + P(2, 2) + P(3, 3) + "#CON\n")
    check("3 Parallele(n)" in out, "counted by picks", out)
    check(len([k for k in strings(out) if k != "0.0"]) == 3, "three parallels", out)


def closing_lines():
    base = [(0, 0), (10, 0)]
    # A closing line through the start point and a picked point: the parallel at -2 ends on it.
    out = session("CtString %s\nCtRun GeneralParallels ABSTAND/2 METER COUNT/1\n%s%s%s%s" %
                  (base_words(base), P(0, 0), P(10, 0), P(2, -2), "#R 5 5\n"))
    same_points([p[:2] for p in parallels(out)], [(2, -2), (10, -2)], "slanted start, square end", out)
    # Two points give the line; the end is cut there too (the parallel extended to it).
    out = session("CtString %s\nCtRun GeneralParallels ABSTAND/2 METER COUNT/1\n%s%s#R 5 5\n#L 12 5\n#L 12 -5\n" %
                  (base_words(base), P(0, 0), P(10, 0)))
    same_points([p[:2] for p in parallels(out)], [(0, -2), (12, -2)], "end line by two points", out)
    # With ORTHO no closing-line prompt is shown.
    out = general(base, 2)
    check("Abschlusslinie" not in out, "no closing prompt with ORTHO", out)


def selection():
    base = [(0, 0), (10, 0), (20, 0)]
    # The same knot as start and end: PAS 105 and a new start prompt.
    out = session("CtString %s\nCtRun GeneralParallels ABSTAND/1 METER COUNT/1 ORTHO\n%s%s%s%s" %
                  (base_words(base), P(10, 0), P(10, 0), P(0, 0), P(20, 0)))
    check("Anfangs- und Endpunkt sind gleich" in out and out.count("Anfangspunkt zeigen") == 2, "same knot twice", out)
    same_points([p[:2] for p in parallels(out)], [(0, -1), (10, -1), (20, -1)], "after the second try", out)
    # Polyline mode: unequal numbers or a single pair give 1 without a prompt.
    for sw in ("X/0 X/10 Y/0", "X/0 Y/0"):
        out = session("CtString 0 0 3 1 1 1\nCtRun GeneralParallels ABSTAND/1 METER COUNT/1 ORTHO %s\n" % sw)
        check(results(out) == ["1"] and "zeigen" not in out, "polyline %s" % sw, out)
    out = session("CtString 50 50 3 60 60 1\nCtRun GeneralParallels ABSTAND/1 METER COUNT/1 ORTHO X/0 Y/0 X/10 Y/0 X/10 Y/10\n")
    same_points([p[:2] for p in parallels(out)], [(0, -1), (11, -1), (11, 10)], "polyline", out)
    # A polyline whose ends coincide asks the closed-figure question.
    out = session("CtString 50 50 3 60 60 1\nCtRun GeneralParallels ABSTAND/1 METER COUNT/1 X/0 Y/0 X/10 Y/0 X/10 Y/10 X/0 Y/0\nJ\n")
    check("Geschlossene Figur" in out, "closed polyline asks", out)
    # Strings of one point and degenerate arcs: nothing is written.
    for words in ("5 5 3", "0 0 3 10 0 2 20 0 2"):
        out = session("CtString %s\nCtRun GeneralParallels ABSTAND/1 METER COUNT/1 ORTHO\n#CLS\nJ\n%s%s" % (words, P(0, 0), P(20, 0)))
        check(list(strings(out)) == ["0.0"], "nothing written for %s" % words, out)


def targets():
    base = [(0, 0), (10, 0)]
    # BUFFER: into the construction buffer and no object.
    out = session("CtString %s\nCtRun GeneralParallels BUFFER ABSTAND/1 METER COUNT/1 ORTHO\n%s%s" % (base_words(base), P(0, 0), P(10, 0)))
    same_points(buffer_points(out), [(0, -1), (10, -1)], "buffer", out)
    check(list(strings(out)) == ["0.0"], "no string with BUFFER", out)
    # NEW KEY/17: a new object of the plan; the open element is cleared with the open object, so the base
    # string is shown first.
    out = session("CtString %s\nCtRun GeneralParallels NEW KEY/17 ABSTAND/1 METER COUNT/1 ORTHO\n%s%s%s" % (base_words(base), P(0, 0), P(0, 0), P(10, 0)))
    same_points([p[:2] for p in parallels(out, "1.0")], [(0, -1), (10, -1)], "new object", out)
    # NEW without KEY asks for the key.
    out = session("CtString %s\nCtRun GeneralParallels NEW ABSTAND/1 METER COUNT/1 ORTHO\n5\n%s%s%s" % (base_words(base), P(0, 0), P(0, 0), P(10, 0)))
    check("Schlüssel des neuen Objekts" in out and "1.0" in strings(out), "key asked", out)


def path_search():
    # Two strings meeting at (10, 0); a third far away. The way from (0, 0) to (10, 10) crosses at the
    # shared knot.
    script = "CtString 0 0 3 10 0 1\nCtString 10 0 3 10 10 1\nCtString 100 100 3 110 100 1\n"
    out = session(script + "CtRun GeneralParallels MULTIELEMENT NEW KEY/3 ABSTAND/1 METER COUNT/1 ORTHO X/0 Y/0 X/10 Y/10\n")
    st = strings(out)
    check("3.0" in st, "parallel along the way", out)
    same_points([p[:2] for p in st["3.0"]], [(0, -1), (11, -1), (11, 10)], "way over two strings", out)
    # A via knot: the way goes from (0, 0) over (10, 0) to (10, 10) even when given.
    out = session(script + "CtRun GeneralParallels MULTIELEMENT NEW KEY/3 ABSTAND/1 METER COUNT/1 ORTHO X/0 Y/0 X/10 Y/0 X/10 Y/10\n")
    same_points([p[:2] for p in strings(out)["3.0"]], [(0, -1), (11, -1), (11, 10)], "way over a via knot", out)
    # No way to the far string: PAS 104 and nothing written.
    out = session(script + "CtRun GeneralParallels MULTIELEMENT NEW KEY/3 ABSTAND/1 METER COUNT/1 ORTHO X/0 Y/0 X/110 Y/100\n")
    check("Kein Weg gefunden" in out and results(out) == ["1"] and "3.0" not in strings(out), "no way", out)
    # TIEFE/0 becomes 3: no way of two or more points is accepted.
    out = session(script + "CtRun GeneralParallels MULTIELEMENT TIEFE/0 NEW KEY/3 ABSTAND/1 METER COUNT/1 ORTHO X/0 Y/0 X/10 Y/0\n")
    check("Kein Weg gefunden" in out, "TIEFE/0", out)
    # Interactively: start and end picked, the end prompt asks again after a via knot ("#L").
    out = session(script + "CtRun GeneralParallels MULTIELEMENT NEW KEY/3 ABSTAND/1 METER COUNT/1 ORTHO\n#P 0 0\n#L 10 0\n#P 10 10\n")
    same_points([p[:2] for p in strings(out)["3.0"]], [(0, -1), (11, -1), (11, 10)], "picked way", out)


def offsets_of(out):
    """The y of every written parallel of a horizontal base, sorted."""
    st = strings(out)
    return sorted(round(st[k][0][1], 6) for k in st if k != "0.0")


def formatted():
    base = "0 0 3 10 0 1"
    run = "CtString %s\nCtRun FormatedParallels NAM/1 %s\n%s%s\n"
    # Symmetric ("#C"), unit 1, count 3: at 1 on both sides, none on the base; with BASE three.
    out = session(run % (base, "", "#C 0 0\n", "3"))
    check(offsets_of(out) == [-1, 1], "symmetric 3: %s" % offsets_of(out), out)
    out = session(run % (base, "BASE", "#C 0 0\n", "3"))
    check(offsets_of(out) == [-1, 0, 1], "symmetric 3 with BASE: %s" % offsets_of(out), out)
    out = session(run % (base, "", "#C 0 0\n", "2"))
    check(offsets_of(out) == [-0.5, 0.5], "symmetric 2", out)
    out = session(run % (base, "", "#C 0 0\n", "1"))
    check(offsets_of(out) == [] and results(out) == ["0"], "symmetric 1 draws nothing", out)
    # Typed units: 3 with unit 2 and count 2 lie 4 and 6 to the right, with CSIGN to the left; 0 starts one
    # unit to the right.
    out = session(run.replace("NAM/1", "NAM/2") % (base, "", "3\n", "2"))
    check(offsets_of(out) == [-6, -4], "typed 3 units: %s" % offsets_of(out), out)
    out = session(run.replace("NAM/1", "NAM/2") % (base, "CSIGN", "3\n", "2"))
    check(offsets_of(out) == [4, 6], "typed 3 units CSIGN: %s" % offsets_of(out), out)
    out = session(run % (base, "", "0\n", "2"))
    check(offsets_of(out) == [-2, -1], "typed 0: %s" % offsets_of(out), out)
    # A point picked 2.5 to the left: 2.5, 1.5 and 0.5 on the left.
    out = session(run % (base, "", P(5, 2.5), "3"))
    check(offsets_of(out) == [0.5, 1.5, 2.5], "picked: %s" % offsets_of(out), out)
    # The unit asked for when NAM/ is missing.
    out = session("CtString %s\nCtRun FormatedParallels\n2\n#C 0 0\n2\n" % base)
    check(offsets_of(out) == [-1, 1], "unit asked: %s" % offsets_of(out), out)
    # A closed rectangle 10 wide: inwards at 2 and 4 kept, at 6 it turns inside out and is left out; with CUT
    # it is kept. It runs counter-clockwise, so inwards is to the left (negative). (An exact square turned
    # inside out is its own point reflection and keeps its orientation: no test can tell it.)
    rect = "0 0 3 10 0 1 10 20 1 0 20 1 0 0 1"
    out = session("CtString %s\nCtRun FormatedParallels NAM/2\n-3\n3\n" % rect)
    got = sorted(min(p[0] for p in v) for k, v in strings(out).items() if k != "0.0")
    check(got == [2, 4], "inside-out parallel left out: %s" % got, out)
    out = session("CtString %s\nCtRun FormatedParallels NAM/2 CUT\n-3\n3\n" % rect)
    check(len(strings(out)) == 4 and results(out) == ["0"], "kept with CUT", out)
    sq = "0 0 3 10 0 1 10 10 1 0 10 1 0 0 1"
    # Outwards the closed square's parallels are GEOS's mitred buffers.
    out = session("CtString %s\nCtRun FormatedParallels NAM/3\n1\n1\n" % sq)
    ring = Polygon([(0, 0), (10, 0), (10, 10), (0, 10)]).buffer(3, join_style=2, mitre_limit=10).exterior
    hausdorff_ok(densify(parallels(out)), ring, 1e-6, "formatted closed square", out)
    # Without an open object: core error 104 and 1.
    out = session("CtRun FormatedParallels NAM/1\n")
    check(results(out) == ["1"], "no open object", out)
    # MULTIELEMENT: no base string, so no chain: 1.
    out = session("CtString %s\nCtRun FormatedParallels NAM/1 MULTIELEMENT\n" % base)
    check(results(out) == ["1"], "MULTIELEMENT", out)


def mark_out():
    out = session("CtRun MarkOutPoints\n" + P(0, 0) + P(10, 0) + "&\n&\n5\n*2\n&\n-10\n" + P(12, 3) + P(-4, 7) + "x\n\n")
    same_points(buffer_points(out), [(20, 0), (30, 0), (15, 0), (17, 0), (19, 0), (0, 0), (12, 0), (-4, 0)],
                "marked out", out)
    check("result: 0" in out and "Eingabe abgebrochen" in out, "bad text asked again, break-off gives 0", out)
    # A picked point gives the next step too: from -14 (the foot at -4) an ampersand goes on by -14.
    out = session("CtRun MarkOutPoints\n" + P(0, 0) + P(10, 0) + P(-4, 7) + "&\n\n")
    same_points(buffer_points(out), [(-4, 0), (-18, 0)], "step from a pick", out)
    for h in ("/h", "/H", "-help"):
        out = session("CtRun MarkOutPoints %s\n" % h)
        check(results(out) == ["0"] and "abstecken" in out and buffer_points(out) == [], "help %s" % h, out)
    out = session("CtRun MarkOutPoints\n" + P(0, 0) + "\n")
    check(results(out) == ["1"], "cancelled identification", out)


def distributed():
    # Definitions of the code characters A and B in the section PSO (messages 256 + 65 and 256 + 66): A goes
    # into an object of key 5 with DKY 3 and a fixed attribute, B into key 6 with DKY 4 and a second key.
    # (The script's command words cannot carry a double quote inside a quoted word, so the quoted form of a
    # value is not tried here.)
    defs = ('s_defineMessage PSO 321 DE "5 3 0 0" "qtx force Name Rohr" "qtx force Kurz zwei Worte" '
            '"qtx ask Farbe rot" "bogus line"\n'
            's_defineMessage PSO 322 DE "6 4 0 0" "key 9"\n')
    base = "CtString 0 0 3 10 0 1\n"
    out = session(defs + base + "CtRun DistributedParallels ABSTAND/2 KEY/7 METER\nA_B\n#P 0 0\n#P 10 0\nblau\nCtListObjects\n")
    check("GeneralParallels /NEW /MULTI /ORTHO METER ABSTAND/2.000000 KEY/7 /CSIGN COUNT/3" in out,
          "command text", out)
    st = strings(out)
    # Object 0 is the base's, 1 the parallels' (deleted when emptied: then 1 is A's), then A and B.
    ys = {k: v[0][1] for k, v in st.items() if k != "0.0"}
    check(sorted(ys.values()) == [-6, -2], "the gap's parallel deleted: %s" % ys, out)
    # The words ABSTAND and KEY go on once, as appended: the other-side marker below can then turn the side.
    check("key 5 dky 3: Name=Rohr Kurz=zwei Farbe=blau" in out and "key 6 9 dky 4:" in out, "definitions applied", out)
    check("Wert von Farbe (rot)" in out and "Zeile nicht verwendbar: bogus line" in out, "asked and refused", out)
    # A character without a definition: PSO 7 and its parallel deleted; the others still distributed.
    out = session(defs + base + "CtRun DistributedParallels ABSTAND/2 KEY/7 METER\nAXB\n#P 0 0\n#P 10 0\nblau\nCtListObjects\n")
    check("Keine Festlegung für 'X'" in out and len(strings(out)) == 3, "missing definition", out)
    # The other-side marker: ABSTAND negated and no CSIGN; the close-at-start marker is no parallel.
    out = session(defs + base + "CtRun DistributedParallels ABSTAND/2 KEY/7 METER\n-<A\n#P 0 0\n#P 10 0\nblau\n")
    check("ABSTAND/-2.000000 KEY/7 /CLOSESTART COUNT/1" in out, "markers", out)
    # CLOSESTART: the parallel begins at the base's own start point.
    check([(v[0][:2], v[-1][:2]) for k, v in strings(out).items() if k != "0.0"] == [((0, 0), (10, 2))], "other side", out)


def connections():
    net = "CtString 0 0 3 10 0 1 20 0 1 30 0 1\nCtString 30 0 3 30 10 1\nCtString 100 100 3 110 100 1\n"
    out = session(net + "CtRun FindConnection\n#P 0 0\n#P 30 10\n")
    check(out.count("PTR_") == 5, "route of five points over the shared knot", out)
    out = session(net + "CtRun FindConnection\n#P 0 0\n#P 110 100\n")
    check(results(out) == ["0"] and out.count(".") >= 96, "no connection", out)
    out = session(net + "CtRun FindConnection PTR_1\n")
    check("Mindestens zwei" in out and results(out) == ["0"], "one point", out)
    # Attribute chains: A's from-attribute holds B's key, C's to-attribute holds B's key: from A to C the
    # chain reads C, B, A.
    objs = ("CtString 0 0 3 1 1 1\nAddAttribut Nr A\nAddAttribut Von B\n"
            "CtString 5 5 3 6 6 1\nAddAttribut Nr B\n"
            "CtString 9 9 3 8 8 1\nAddAttribut Nr C\nAddAttribut Nach B\n")
    out = session(objs + "CtRun FindQtxConnection keyQTX/Nr vonQTX/Von nachQTX/Nach\n#P 0 0\n#P 9 9\nCtRun FindQtxConnection keyQTX/Nr vonQTX/Von nachQTX/Nach\n#P 0 0\n#P 9 9\n")
    texts = re.findall(r"result text: \[([^\]]*)\]", out, re.S)
    check(len(texts) >= 1 and len(texts[0].split()) == 3, "chain of three: %s" % texts, out)
    check(len(texts) == 2 and texts[1].strip() == "", "second run blocked by the highlights", out)
    out = session("CtRun FindQtxConnection keyQTX/Nr vonQTX/Von\n")
    check("nachQTX fehlt" in out and results(out) == ["0"], "missing switch", out)


CASES = {f.__name__: f for f in [geos_table, arcs_geos, closed_geos, reversal_cap, direction_and_distances, count_input,
                                 closing_lines, selection, targets, path_search, formatted, mark_out, distributed, connections]}


if __name__ == "__main__":
    sys.exit(ct.main(CASES))
