#!/usr/bin/env python3
"""Session tests of the parallel commands: the launcher runs GeneralParallels on scripted prompts ("#P x y"),
and the strings it writes are checked against GEOS (shapely's parallel_offset and buffer) and against values
computed here. Arcs are densified on both sides before two lines are compared."""
import argparse
import math
import sys

from shapely.geometry import LineString, Polygon

import construct_tests as ct
from construct_tests import P, check, strings, buffer_points, results, same_points, Failure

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
    tm = math.atan2(m[1] - cy, m[0] - cx)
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


CASES = {f.__name__: f for f in [geos_table, arcs_geos, closed_geos, reversal_cap, direction_and_distances, count_input,
                                 closing_lines, selection, targets, path_search]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("case")
    ap.add_argument("--bin", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--data", required=True)
    ct.ARGS = ap.parse_args()
    try:
        CASES[ct.ARGS.case]()
    except Failure as e:
        print("FAIL:", e)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
