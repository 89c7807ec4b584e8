#!/usr/bin/env python3
"""Session tests of the construction commands: the launcher runs command scripts with "#P x y" coordinates;
the points written into the construction buffer and the strings are compared with values computed here, from
the textbook formulas (math) and with GEOS through shapely, never from the program's own code."""
import argparse
import math
import os
import re
import subprocess
import sys
import tempfile

from shapely.geometry import LineString, Point

ARGS = None
EPS = 1e-6  # well below the 0.1 mm that a cadastral plan needs


class Failure(Exception):
    pass


def check(cond, what, out=None):
    if not cond:
        raise Failure(what + ("" if out is None else "\n--- output ---\n" + out))


class Session:
    def __init__(self, tmp):
        self.tmp = tmp
        self.env = dict(os.environ)
        self.env.update({"TERVALO_PLUGINS": ARGS.plugins, "TERVALO_DATA": ARGS.data,
                         "XDG_CONFIG_HOME": os.path.join(tmp, "config"), "HOME": tmp, "LC_ALL": "C.UTF-8"})

    def run(self, script, workfile="w.wfl"):
        p = subprocess.run([ARGS.bin, workfile], input=script.encode(), cwd=self.tmp, env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        out = p.stdout.decode(errors="replace")
        check(p.returncode == 0, "session ended with %d: %s" % (p.returncode, p.stderr.decode()), out)
        return out


def parse_points(words):
    v = words.split()
    return [(float(v[i]), float(v[i + 1]), int(v[i + 2]), int(v[i + 3]), int(v[i + 4])) for i in range(0, len(v), 5)]


def buffer_points(out):
    lines = [l for l in out.splitlines() if l.startswith("buffer:")]
    check(lines, "no buffer dump", out)
    return [(p[0], p[1]) for p in parse_points(lines[-1][len("buffer:"):])]


def strings(out):
    found = {}
    for l in out.splitlines():
        m = re.match(r"string (\d+\.\d+):(.*)", l)
        if m:
            found[m.group(1)] = parse_points(m.group(2))
    return found


def results(out):
    return re.findall(r"result(?: text)?: \[?([^\]\n]*)\]?", out)


def near(a, b, eps=EPS):
    return abs(a[0] - b[0]) <= eps and abs(a[1] - b[1]) <= eps


def same_points(got, want, what, out, ordered=True, eps=EPS):
    check(all(math.isfinite(c) for p in got for c in p[:2]), what + ": a coordinate that is not a number", out)
    check(len(got) == len(want), "%s: %d points, want %d: %s against %s" % (what, len(got), len(want), got, want), out)
    if ordered:
        for g, w in zip(got, want):
            check(near(g, w, eps), "%s: %s, want %s" % (what, g, w), out)
    else:
        left = list(want)
        for g in got:
            m = [w for w in left if near(g, w, eps)]
            check(m, "%s: %s not among %s" % (what, g, want), out)
            left.remove(m[0])


def session_case(script):
    with tempfile.TemporaryDirectory() as tmp:
        return Session(tmp).run(script + "CtDump\nEOJ\n")


def P(x, y):
    return "#P %.10g %.10g\n" % (x, y)


def straight_crossing(a, b, c, d):
    """The crossing of the unbounded lines a-b and c-d by GEOS: both segments extended far beyond the box."""
    def extend(p, q):
        dx, dy = q[0] - p[0], q[1] - p[1]
        k = 1e4
        return LineString([(p[0] - k * dx, p[1] - k * dy), (q[0] + k * dx, q[1] + k * dy)])
    g = extend(a, b).intersection(extend(c, d))
    return None if g.is_empty else (g.x, g.y)


def line_line():
    # Each case by value switches: the crossing against GEOS.
    cases = [((0, 0), (10, 0), (5, -5), (5, 5)),          # right angle
             ((0, 0), (10, 10), (0, 10), (10, 0)),        # diagonals
             ((100, 200), (130, 260), (90, 300), (150, 210)),
             ((0, 0), (1000, 0), (0, 1), (1000, 0.999))]  # nearly parallel: far away, but they meet
    for a, b, c, d in cases:
        sw = " ".join("X%d/%r Y%d/%r" % (i + 1, p[0], i + 1, p[1]) for i, p in enumerate((a, b, c, d)))
        out = session_case("CtRun IntersectLineLine %s Return\n" % sw)
        want = straight_crossing(a, b, c, d)
        got = buffer_points(out)
        same_points(got, [want], "line x line %s" % ((a, b, c, d),), out, eps=max(EPS, abs(want[0]) * 1e-9))
        r = results(out)[0].split()
        check(near((float(r[0]), float(r[1])), want, 1e-5 * max(1, abs(want[0]))), "returned text %s" % r, out)
    # The perpendicular asks nothing with LOT and the three points given.
    out = session_case("CtRun IntersectLineLine X1/0 Y1/0 X2/10 Y2/0 X3/5 Y3/5 LOT Return\n")
    check("result text: [5.000000 0.000000]" in out, "foot of the perpendicular", out)
    # The points picked through the prompts; a cancel at the fourth gives the perpendicular.
    out = session_case("CtRun IntersectLineLine\n" + P(0, 0) + P(10, 10) + P(0, 10) + P(10, 0))
    same_points(buffer_points(out), [(5, 5)], "picked lines", out)
    out = session_case("CtRun IntersectLineLine\n" + P(0, 0) + P(10, 10) + P(10, 0) + "#CON\n")
    same_points(buffer_points(out), [(5, 5)], "picked perpendicular", out)
    out = session_case("CtRun IntersectLineLine\n" + P(0, 0) + "#CON\n")
    check(results(out) == ["1"], "cancel at the second point gives 1", out)
    # Rubber-band lines: two positions each, or a string's piece identified with "#L" at a position on it.
    out = session_case("CtRun IntersectLineLine RUBBERBAND\n" + P(0, 0) + P(10, 10) + P(0, 10) + P(10, 0))
    same_points(buffer_points(out), [(5, 5)], "rubber-band lines", out)
    out = session_case("CtString 0 0 3 10 10 1\nCtRun IntersectLineLine RUBBERBAND\n#L 1 1\n" + P(0, 10) + P(10, 0))
    same_points(buffer_points(out), [(5, 5)], "rubber-band line along a string", out)
    out = session_case("CtRun IntersectLineLine RUBBERBAND\n" + P(0, 0) + P(10, 10) + P(5, 0) + "#CON\n")
    same_points(buffer_points(out), [(2.5, 2.5)], "rubber-band perpendicular", out)
    # Picked lines: a string point with "#L" takes its nearer neighbour, other points ask for the second one.
    out = session_case("CtString 0 0 3 10 10 1\nCtString 0 10 3 10 0 1\nCtRun IntersectLineLine LPICK\n#L 0 0\n" +
                       P(0, 10) + P(10, 0))
    same_points(buffer_points(out), [(5, 5)], "picked lines", out)


def line_circle():
    cases = [((-10, 3), (10, 3), (0, 0), 5),      # secant
             ((-10, 5), (10, 5), (0, 0), 5),      # tangent
             ((-10, 6), (10, 6), (0, 0), 5),      # misses
             ((0, 0), (1, 1), (3, 1), 2.5)]
    for a, b, c, r in cases:
        out = session_case("CtRun IntersectLineCircle\n" + P(*a) + P(*b) + "#C %r %r\n%r\n" % (c[0], c[1], r))
        # The crossings from the formula: the foot of the centre and half the chord either side.
        ux, uy = b[0] - a[0], b[1] - a[1]
        L = math.hypot(ux, uy)
        ux, uy = ux / L, uy / L
        t0 = (c[0] - a[0]) * ux + (c[1] - a[1]) * uy
        f = (a[0] + t0 * ux, a[1] + t0 * uy)
        w = math.hypot(c[0] - f[0], c[1] - f[1])
        if w > r + 1e-12:
            want = []
        elif abs(w - r) < 1e-12:
            want = [f]
        else:
            h = math.sqrt(r * r - w * w)
            want = [(f[0] - h * ux, f[1] - h * uy), (f[0] + h * ux, f[1] + h * uy)]
        same_points(buffer_points(out), want, "line x circle %s" % ((a, b, c, r),), out)
        check(results(out) == ["0"], "result 0", out)
    # The circle through a string point and its neighbours: the unit circle through (1,0), (0,1), (-1,0).
    out = session_case("CtString 1 0 3 0 1 1 -1 0 1\nCtRun IntersectLineCircle\n" + P(-5, 0) + P(5, 0) + P(0, 1))
    same_points(buffer_points(out), [(-1, 0), (1, 0)], "circle of a string point", out)
    out = session_case("CtRun IntersectLineCircle\n" + P(0, 0) + P(1, 0) + "#C 0 0\n0\n")
    check(results(out) == ["1"] and buffer_points(out) == [], "a zero radius is no circle", out)


def circle_circle():
    cases = [((0, 0), 5, (8, 0), 5), ((0, 0), 3, (5, 0), 2), ((0, 0), 5, (0, 0), 3), ((0, 0), 1, (5, 0), 1),
             ((1, 2), 4, (4, 6), 3)]
    for c1, r1, c2, r2 in cases:
        out = session_case("CtRun IntersectCircleCircle\n#C %r %r\n%r\n#C %r %r\n%r\n" % (c1 + (r1,) + c2 + (r2,)))
        d = math.hypot(c2[0] - c1[0], c2[1] - c1[1])
        if d == 0 or d > r1 + r2 or d < abs(r1 - r2):
            want = []
        else:
            a = (d * d + r1 * r1 - r2 * r2) / (2 * d)
            h = math.sqrt(max(0, r1 * r1 - a * a))
            ux, uy = (c2[0] - c1[0]) / d, (c2[1] - c1[1]) / d
            m = (c1[0] + a * ux, c1[1] + a * uy)
            want = [(m[0] - h * uy, m[1] + h * ux)] if h < 1e-12 else \
                [(m[0] - h * uy, m[1] + h * ux), (m[0] + h * uy, m[1] - h * ux)]
        same_points(buffer_points(out), want, "circle x circle %s" % ((c1, r1, c2, r2),), out, ordered=False)


def string_words(pts, arcs=()):
    return " ".join("%r %r %d" % (x, y, 3 if i == 0 else (2 if i in arcs else 1)) for i, (x, y) in enumerate(pts))


def geos_crossings(a, b):
    g = LineString(a).intersection(LineString(b))
    if g.is_empty:
        return []
    geoms = getattr(g, "geoms", [g])
    return [(p.x, p.y) for p in geoms if p.geom_type == "Point"]


def string_string():
    # Straight strings against GEOS, crossings at string ends included.
    cases = [([(0, 0), (10, 10), (20, 0)], [(0, 5), (20, 5)]),
             ([(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)], [(-5, 5), (15, 5)]),
             ([(0, 0), (10, 0)], [(10, 0), (10, 10)]),            # they meet at their ends
             ([(0, 0), (7, 3), (12, -4), (20, 6)], [(1, 5), (6, -2), (14, 4), (19, -3)])]
    for a, b in cases:
        out = session_case("CtString %s\nCtString %s\nCtRun IntersectStringString NO_EXTENSIONS\n%s%s" %
                           (string_words(a), string_words(b), P(*a[0]), P(*b[-1])))
        same_points(buffer_points(out), geos_crossings(a, b), "strings %s %s" % (a, b), out, ordered=False)
    # Prolongation: the open end of the first string stops 5 short of the second; behind the end nothing.
    a, b = [(0, 0), (5, 0)], [(10, -5), (10, 5)]
    out = session_case("CtString %s\nCtString %s\nCtRun IntersectStringString\n%s%s" %
                       (string_words(a), string_words(b), P(0, 0), P(10, -5)))
    same_points(buffer_points(out), [(10, 0)], "prolongation", out)
    out = session_case("CtString %s\nCtString %s\nCtRun IntersectStringString NO_EXTENSIONS\n%s%s" %
                       (string_words(a), string_words(b), P(0, 0), P(10, -5)))
    same_points(buffer_points(out), [], "no prolongation", out)
    # Two open ends that meet only when both are prolonged: the meeting point once. The second string's one
    # segment is a first and a last end at once; the prolongation above (its middle lies on the first
    # string's line) is not made again from either of its ends.
    a, b = [(0, 0), (5, 0)], [(10, 10), (10, 5)]
    out = session_case("CtString %s\nCtString %s\nCtRun IntersectStringString\n%s%s" %
                       (string_words(a), string_words(b), P(0, 0), P(10, 10)))
    same_points(buffer_points(out), [(10, 0)], "both ends prolonged", out)
    # A closed string is never prolonged.
    sq = [(0, 0), (4, 0), (4, 4), (0, 4), (0, 0)]
    out = session_case("CtString %s\nCtString %s\nCtRun IntersectStringString\n%s%s" %
                       (string_words(sq), string_words([(10, -5), (10, 5)]), P(0, 0), P(10, -5)))
    same_points(buffer_points(out), [], "closed string", out)
    # A line against an arc: the upper half of the circle of radius 5 about (0, 0), crossed by x = 3.
    arc = [(5, 0), (0, 5), (-5, 0)]
    out = session_case("CtString %s\nCtString %s\nCtRun IntersectStringString NO_EXTENSIONS\n%s%s" %
                       (string_words(arc, arcs=(1, 2)), string_words([(3, -10), (3, 10)]), P(5, 0), P(3, -10)))
    same_points(buffer_points(out), [(3, 4)], "line x arc keeps the point on the arc", out)
    # Two arcs whose circles cross where neither arc runs: the circles' crossings are construction points.
    arc2 = [(8, 5), (13, 0), (8, -5)]  # the right half of the circle of radius 5 about (8, 0)
    out = session_case("CtString %s\nCtString %s\nCtRun IntersectStringString NO_EXTENSIONS\n%s%s" %
                       (string_words([(0, 5), (-5, 0), (0, -5)], arcs=(1, 2)), string_words(arc2, arcs=(1, 2)),
                        P(0, 5), P(8, 5)))
    same_points(buffer_points(out), [(4, 3), (4, -3)], "arcs apart", out, ordered=False)
    out = session_case("CtString %s\nCtString %s\nCtRun IntersectStringString NO_EXTENSIONS\n%s%s" %
                       (string_words([(0, 5), (5, 0), (0, -5)], arcs=(1, 2)),
                        string_words([(8, 5), (3, 0), (8, -5)], arcs=(1, 2)), P(0, 5), P(8, 5)))
    same_points(buffer_points(out), [(4, 3), (4, -3)], "arcs that cross", out, ordered=False)
    out = session_case("CtString 0 0 3 1 0 1\nCtRun IntersectStringString\n" + P(0, 0) + P(1, 0))
    check("Zweimal dieselbe Linie" in out and results(out) == ["1"], "the same string twice", out)


def string_line():
    pts = [(0, 0), (10, 0), (10, 10), (20, 10)]
    out = session_case("CtString %s\nCtRun IntersectStringLine OPEN Return\n%s%s" % (string_words(pts), P(5, -5), P(15, 15)))
    want = geos_crossings(pts, [(5, -5), (15, 15)])
    same_points(buffer_points(out), want, "string x line", out, ordered=False)
    check(len(re.findall(r"PTR_[0-9a-f]+ PTR_[0-9a-f]+", out)) == len(want), "one entry per crossing", out)
    out = session_case("CtString %s\nCtRun IntersectStringLine OPEN Return\n%s#CON\n" % (string_words(pts), P(4, 3)))
    same_points(buffer_points(out), [(4, 0)], "foot of the perpendicular", out)
    check(re.search(r"result text: \[4\.000000 0\.000000 PTR_[0-9a-f]+ PTR_[0-9a-f]+\]", out), "foot text", out)
    out = session_case("CtString %s\nCtRun IntersectStringLine OPEN\n%s%s" % (string_words(pts), P(30, 30), P(40, 40)))
    check("Kein Schnittpunkt" in out and results(out) == ["1"] and buffer_points(out) == [], "no crossing", out)


def intersection_points():
    pts = [(0, 0), (10, 0), (10, 10), (0, 10)]
    out = session_case("CtString %s\nCtRun AddIntersectionPoints PTR\n%s%s" % (string_words(pts), P(5, 15), P(5, -5)))
    s = strings(out)["0.0"]
    want = [(0, 0), (5, 0), (10, 0), (10, 10), (5, 10), (0, 10)]
    same_points([p[:2] for p in s], want, "crossings inserted", out)
    check([p[2] for p in s] == [3, 1, 1, 1, 1, 1], "link codes", out)
    listed = re.search(r"result text: \[(.*?)\]", out, re.S).group(1).split("\n")
    check(len(listed) == 2 and all(re.fullmatch(r"PTR_[0-9a-f]+", l) for l in listed), "two new points listed", out)
    # Through a vertex: the vertex is the crossing, no second point on it.
    out = session_case("CtString %s\nCtRun AddIntersectionPoints\n%s%s" % (string_words(pts), P(0, 20), P(20, 0)))
    s = [p[:2] for p in strings(out)["0.0"]]
    check(len(s) == len(set(s)), "no doubled point at a vertex: %s" % s, out)
    check(results(out) == ["0"], "no new point", out)


def tangents():
    circle = "CtString 1 0 3 0 1 2 -1 0 2\n"
    out = session_case(circle + "CtRun ComputeTangentPoints\n" + P(1, 0) + "#L 2 0\n")
    same_points(buffer_points(out), [(0.5, -math.sqrt(3) / 2), (0.5, math.sqrt(3) / 2)], "tangents from (2,0)", out)
    out = session_case(circle + "CtRun ComputeTangentPoints\n" + P(1, 0) + "#L 0.2 0\n#CON\n")
    check("Keine Tangente" in out, "point inside the circle", out)
    same_points(buffer_points(out), [(0, 0)], "cancel gives the centre", out)
    # Two equal circles, outer tangents.
    second = "CtString 2 0 3 0 2 2 -2 0 2\nCtString 12 0 3 10 2 2 8 0 2\n"
    out = session_case(second + "CtRun ComputeTangentPoints\n" + P(2, 0) + "#R 10 -2\n#CON\n")
    same_points(buffer_points(out), [(0, 2), (10, 2), (0, -2), (10, -2)], "outer tangents", out)
    # Unequal circles, inner tangents, against the formula of the inner centre of similitude.
    third = "CtString 3 0 3 0 3 2 -3 0 2\nCtString 11 0 3 10 1 2 9 0 2\n"
    out = session_case(third + "CtRun ComputeTangentPoints\n" + P(3, 0) + "#R 10 -1\n#S\n")
    c1, r1, c2, r2 = (0, 0), 3, (10, 0), 1
    d = 10
    ix = c1[0] + r1 * d / (r1 + r2) * 1.0
    want = []
    for c, r in ((c1, r1), (c2, r2)):
        dx, dy = ix - c[0], 0 - c[1]
        dd = math.hypot(dx, dy)
        a, b = (r / dd) ** 2, r * math.sqrt(dd * dd - r * r) / (dd * dd)
        want += [(c[0] + a * dx + b * dy, c[1] + a * dy - b * dx), (c[0] + a * dx - b * dy, c[1] + a * dy + b * dx)]
    same_points(buffer_points(out), want, "inner tangents", out)
    for p in buffer_points(out):  # each tangent point lies on its circle
        check(min(abs(math.hypot(p[0] - c[0], p[1] - c[1]) - r) for c, r in ((c1, r1), (c2, r2))) < EPS, "on a circle", out)
    # Circles that touch from outside: the inner tangent is the touching point.
    touch = "CtString 2 0 3 0 2 2 -2 0 2\nCtString 4 0 3 3 1 2 2 0 2\n"
    out = session_case(touch + "CtRun ComputeTangentPoints\n" + P(0, 2) + "#R 3 1\n#S\n")
    same_points(buffer_points(out), [(2, 0)], "touching circles", out)


def parallel_intersect():
    out = session_case("CtRun ParallelIntersect\n" + P(0, 0) + P(10, 0) + "1\n" + P(5, -5) + P(5, 5) + "0\n")
    same_points(buffer_points(out), [(5, 1)], "moved lines", out)
    out = session_case("CtRun ParallelIntersect\n" + P(0, 0) + P(10, 0) + "1\n" + P(3, 7) + "\n")
    same_points(buffer_points(out), [(3, 1)], "perpendicular through B1", out)
    out = session_case("CtRun ParallelIntersect\n" + P(0, 0) + P(0, 0) + P(0, 0) + P(10, 10) + "-2\n" +
                       P(0, 5) + P(10, 15) + P(10, 0) + P(0, 10) + "0\n")
    check("fallen zusammen" in out and "parallel" in out, "coincident points and parallel lines asked again", out)
    s = 2 / math.sqrt(2)
    want = straight_crossing((0 + s, 0 - s), (10 + s, 10 - s), (10, 0), (0, 10))
    same_points(buffer_points(out), [want], "moved to the right", out)


def arcs():
    out = session_case("CtString 0 0 3\nCtRun AddArc DKY/7\n#C 0 0\n5\n")
    s = strings(out)["0.1"]
    same_points([p[:2] for p in s], [(5, 0), (0, 5), (-5, 0), (0, -5), (5, 0)], "full circle", out)
    check([p[2] for p in s] == [3, 2, 2, 2, 2], "arc link codes", out)
    out = session_case("CtString 0 0 3\nCtRun AddArc DKY/7\n#C 0 0\n-5\n")
    same_points([p[:2] for p in strings(out)["0.1"]], [(5, 0), (0, -5), (-5, 0), (0, 5), (5, 0)], "clockwise", out)
    out = session_case("CtString 0 0 3\nCtRun AddArc DKY/7\n#P 0 0\n#P 10 0\n5\n")
    same_points([p[:2] for p in strings(out)["0.1"]], [(0, 0), (5, 5), (10, 0)], "start end radius", out)
    out = session_case("CtString 0 0 3\nCtRun AddArc DKY/7\n#P 0 0\n#P 10 0\n4\n")
    check("weiter als der Durchmesser" in out and results(out) == ["1"] and "0.1" not in strings(out),
          "radius below half the chord", out)
    out = session_case("CtString 0 0 3\nCtRun AddArc DKY/7\n#C 0 0\n#R 1 0\n#R 0 1\n2\n")
    same_points([p[:2] for p in strings(out)["0.1"]], [(2, 0), (math.sqrt(2), math.sqrt(2)), (0, 2)], "bearings", out)
    out = session_case("CtString 0 0 3\nCtRun AddArc DKY/7\n#C 0 0\n#P 0 1\n#P 1 0\n")
    same_points([p[:2] for p in strings(out)["0.1"]], [(0, 1), (0.5, math.sqrt(3) / 2), (1, 0)], "centre start end", out)
    # Three points: the middle point stays; the circle through them is the one of the formula.
    a, b, c = (0, 0), (4, 2), (8, 0)
    out = session_case("CtString 0 0 3\nCtRun AddArc DKY/7\n#P 0 0\n#R 4 2\n#P 8 0\n")
    same_points([p[:2] for p in strings(out)["0.1"]], [a, b, c], "three points", out)
    out = session_case("CtString 0 0 3\nCtRun AddArc DKY/7\n#P 0 0\n#R 5 5\n#P 10 10\n")
    check("auf einer Geraden" in out and results(out) == ["1"] and "0.1" not in strings(out), "collinear points", out)
    out = session_case("CtRun AddArc DKY/7\n#C 0 0\n5\n")
    check("Kein (offenes) Objekt" in out and results(out) == ["1"], "no open object", out)


def round_edge():
    base = "CtString -10 0 3 0 0 1 0 10 1\n"
    out = session_case(base + "CtRun RoundEdge\n" + P(0, 0) + "2\n")
    s = strings(out)["0.0"]
    k = 2 - math.sqrt(2)
    same_points([p[:2] for p in s], [(-10, 0), (-2, 0), (-k, k), (0, 2), (0, 10)], "rounded corner", out)
    check([p[2] for p in s] == [3, 1, 2, 2, 1], "link codes of the rounding", out)
    out = session_case(base + "CtRun RoundEdge\n" + P(0, 0) + "11\n3\n")
    check("Der Radius liegt nicht" in out, "radius above the largest", out)
    k = 3 - 3 / math.sqrt(2)
    same_points([p[:2] for p in strings(out)["0.0"]], [(-10, 0), (-3, 0), (-k, k), (0, 3), (0, 10)], "second try", out)
    out = session_case(base + "CtRun RoundEdge NAM/2\n" + P(0, 0) + "CtRun RoundEdge\n" + P(-2, 0) + "0\n")
    s = strings(out)["0.0"]
    same_points([p[:2] for p in s], [(-10, 0), (0, 0), (0, 10)], "rounding removed", out)
    check([p[2] for p in s] == [3, 1, 1], "straight again", out)
    out = session_case("CtString 0 0 3 5 0 1 10 0 1\nCtRun RoundEdge\n" + P(5, 0) + "#P 7 7\n")
    check("keine verwendbare Ecke" in out, "a straight run is no corner", out)


def align():
    t = math.radians(100)
    out = session_case("CtString 0 0 3 10 0 1 10 5 1\nCtString 100 100 3 %r %r 1\nCtRun TransformStringToString ROT\n"
                       "%s%s" % (100 + 10 * math.cos(t), 100 + 10 * math.sin(t), P(1, 0), P(100 + math.cos(t), 100 + math.sin(t))))
    d = math.radians(-80)
    rot = lambda x, y: (x * math.cos(d) - y * math.sin(d), x * math.sin(d) + y * math.cos(d))
    same_points([p[:2] for p in strings(out)["0.0"]], [(0, 0), rot(10, 0), rot(10, 5)], "turned by -80 degrees", out)
    # Without ROT the turned segment comes to lie on the target line.
    out = session_case("CtString 0 0 3 10 0 1\nCtString 0 5 3 10 15 1\nCtRun TransformStringToString\n%s%s" %
                       (P(9, 0), P(5, 10)))
    s = [p[:2] for p in strings(out)["0.0"]]
    target = LineString([(-100, -95), (100, 105)])
    for p in s:
        check(Point(p).distance(target) < EPS, "on the target line: %s" % (s,), out)
    check(abs(math.dist(s[0], s[1]) - 10) < EPS, "length kept", out)
    out = session_case("CtString 0 0 3 10 0 1\nCtRun TransformStringToString HORROT\n" + P(5, 0))
    check("keine Bezugsrichtung" in out and results(out) == ["1"], "no reference direction", out)


def construct_points():
    out = session_case("CtRun ConstructPoints ORG MEASURE/1 CONSTRUCT/1\n10,5\nS,1\n,2\n10\n   \n10 5\n\n")
    same_points(buffer_points(out), [(10, 5), (10, 6), (10, 2), (10, 2), (10, 2)], "world orthogonal", out)
    out = session_case("CtRun ConstructPoints ORG MEASURE/1 CONSTRUCT/1\n10\n\n")
    check("nicht verwendbar" in out and buffer_points(out) == [], "a first line needs both values", out)
    local = "CtString -1000 -1000 3 1000 1000 1\nCtLocal 100 100 200 100 100 200%s\n"
    out = session_case(local % "" + "CtRun ConstructPoints MEASURE/2 CONSTRUCT/1 ANG/1\n10,90\n20,30\n\n")
    same_points(buffer_points(out), [(100, 110), (100 + 20 * math.cos(math.radians(30)), 100 + 10)],
                "local polar", out)
    out = session_case("CtString -1000 -1000 3 1000 1000 1\nCtLocal 100 100 200 100 100 0 NEG\n"
                       "CtRun ConstructPoints MEASURE/2 CONSTRUCT/1 ANG/2\n10,100\n\n")
    same_points(buffer_points(out), [(100, 90)], "negative sense, gon", out)
    # A rotated local system, orthogonal: O + a u + b v.
    o, p, q = (50, 20), (50 + 3, 20 + 4), (50 - 4, 20 + 3)
    out = session_case("CtString -1000 -1000 3 1000 1000 1\nCtLocal %r %r %r %r %r %r\n" % (o + p + q) +
                       "CtRun ConstructPoints MEASURE/1 CONSTRUCT/1\n7.5,-2.25\n\n")
    want = (50 + 7.5 * 0.6 - 2.25 * -0.8, 20 + 7.5 * 0.8 - 2.25 * 0.6)
    same_points(buffer_points(out), [want], "rotated system", out)
    out = session_case("CtRun ConstructPoints ORG MEASURE/1 CONSTRUCT/2\n10,0\n10,0\n0,5\n\n")
    same_points(buffer_points(out), [(10, 0), (20, 0), (20, 5)], "traverse", out)
    # A traverse leg of no length keeps the direction of the one before it.
    out = session_case("CtRun ConstructPoints ORG MEASURE/2 CONSTRUCT/2 ANG/1\n10,0\n0,0\n10,90\n\n")
    same_points(buffer_points(out), [(10, 0), (10, 0), (10, 10)], "zero leg", out)
    out = session_case("CtString -1000 -1000 3 1000 1000 1\nCtLocal 0 0 100 0 0 100\n"
                       "CtRun ConstructPoints MEASURE/1 CONSTRUCT/1 X\n50\n10,0\n\n")
    check("Maßstabsfaktor 2" in out, "scale factor", out)
    same_points(buffer_points(out), [(20, 0)], "scaled abscissa", out)


def measure_points():
    local = "CtString -1000 -1000 3 1000 1000 1\nCtLocal 100 100 200 100 100 200\n"
    out = session_case(local + "CtRun MeasurePoints MEASURE/1\n" + P(110, 130) + P(90, 80) + "\n")
    check("x = 10.0000  y = 30.0000" in out and "x = -10.0000  y = -20.0000" in out, "orthogonal measures", out)
    out = session_case(local + "CtRun MeasurePoints MEASURE/2 ANG/2\n" + P(200, 100) + P(100, 150) + "\n")
    check("Winkel 0.00000 gon  Strecke 100.0000" in out and "Winkel 100.00000 gon  Strecke 50.0000" in out,
          "polar measures", out)
    # Measures read back what ConstructPoints was given, also in a system of negative sense.
    neg = "CtString -1000 -1000 3 1000 1000 1\nCtLocal 100 100 200 100 100 0 NEG\n"
    out = session_case(neg + "CtRun ConstructPoints MEASURE/1 CONSTRUCT/1\n12,34\n\n")
    pt = buffer_points(out)[0]
    out = session_case(neg + "CtRun MeasurePoints MEASURE/1\n" + P(*pt) + "\n")
    check("x = 12.0000  y = 34.0000" in out, "constructed and measured agree", out)
    out = session_case("CtString -10 -10 3 10 10 1\nCtRun MeasurePoints ORG MEASURE/1\n" + P(3, 4) + "\n")
    check("x = 3.0000  y = 4.0000" in out, "world system", out)
    out = session_case("CtRun MeasurePoints ORG MEASURE/1\n")
    check(results(out) == ["3"], "no plan: the axes cannot be drawn", out)


def resection_reference(A, B, C, N):
    """Angles at N, read clockwise from A to B and from B to C (the theodolite's sense)."""
    def cw(p, q):
        a1 = math.atan2(p[1] - N[1], p[0] - N[0])
        a2 = math.atan2(q[1] - N[1], q[0] - N[0])
        return math.degrees((a1 - a2) % (2 * math.pi))
    return cw(A, B), cw(B, C)


def new_point():
    obj = "CtString 0 0 3\n"
    out = session_case(obj + "CtRun CreateNewPoint FORE\n" + P(0, 0) + P(10, 0) + "45\n45\n")
    check(re.search(r"pointelement 0: 5\.0000000\d* 5\.0000000", out), "forward intersection", out)
    out = session_case(obj + "CtRun CreateNewPoint CBUF\n" + P(0, 0) + "45\n10\n")
    same_points(buffer_points(out), [(10 / math.sqrt(2), 10 / math.sqrt(2))], "polar point", out)
    check(results(out) == ["3"], "the distance form ends with 3", out)
    out = session_case(obj + "CtRun CreateNewPoint CBUF DIST\n" + P(100, 100) + "30\n-5\n")
    same_points(buffer_points(out), [(100 + 5 * math.cos(math.radians(30)), 100 + 5 * math.sin(math.radians(30)))],
                "DIST with a negative distance", out)
    out = session_case(obj + "CtRun CreateNewPoint CBUF DIST\n" + P(100, 100) + "30\n0\n7\n")
    check("nicht verwendbar" in out, "a zero distance is asked again", out)
    # Resections: Tienstra (interactive mode) and Cassini (BACK), N inside, outside and with obtuse angles.
    triangles = [((0, 0), (100, 0), (50, 80), (40, 30)),
                 ((0, 0), (100, 0), (50, 80), (60, -70)),
                 ((0, 0), (100, 0), (95, 10), (30, 60)),      # obtuse angle at B
                 ((1000, 2000), (1350, 2100), (1200, 2500), (1180.25, 2230.5))]
    for A, B, C, N in triangles:
        al, be = resection_reference(A, B, C, N)
        out = session_case(obj + "CtRun CreateNewPoint CBUF\n" + P(*A) + "%.12f\n" % al + P(*B) + "%.12f\n" % be +
                           P(*C) + P(C[0] + 1, C[1] + 1) + "\n")
        same_points(buffer_points(out), [N], "Tienstra %s" % (N,), out, eps=1e-4)
        out = session_case(obj + "CtRun CreateNewPoint CBUF BACK\n" + P(*A) + P(*B) + P(*C) +
                           "%.12f\n%.12f\n" % (al, be))
        same_points(buffer_points(out), [N], "Cassini %s" % (N,), out, eps=1e-4)
    # On the danger circle: the circle through A, B, C; every point of it sees the same angles.
    A, B, C = (0, 0), (100, 0), (100, 100)
    N = (0, 100)
    al, be = resection_reference(A, B, C, N)
    out = session_case(obj + "CtRun CreateNewPoint CBUF\n" + P(*A) + "%.12f\n" % al + P(*B) + "%.12f\n" % be +
                       P(*C) + P(1, 1) + "\n")
    check("gefährlichen Kreis" in out and "Keine Lösung" in out and buffer_points(out) == [], "danger circle", out)
    out = session_case("CtRun CreateNewPoint FORE\n")
    check("Kein (offenes) Objekt" in out and results(out) == ["2"], "no open object", out)


def insert_point():
    pts = [(0, 0), (10, 0), (10, 10)]
    out = session_case("CtString %s\nCtRun InsertPoint\n%s%s\n" % (string_words(pts), P(4, 1), P(10, 10)))
    s = strings(out)["0.0"]
    same_points([p[:2] for p in s], [(0, 0), (4, 0), (10, 0), (10, 10)], "on the line; the vertex refused", out)
    check("Dort kann kein Punkt" in out and results(out) == ["1"], "APO 4 and result 1", out)
    out = session_case("CtString %s\nCtRun InsertPoint\n#EBD\n#P 4 1\n#CON\n" % string_words(pts))
    same_points([p[:2] for p in strings(out)["0.0"]], [(0, 0), (4, 1), (10, 0), (10, 10)], "redirected", out)
    check(results(out) == ["0"], "break off gives 0", out)
    # Into an arc: the upper half circle of radius 5 becomes two arcs on the same circle.
    out = session_case("CtString 5 0 3 0 5 2 -5 0 2\nCtRun InsertPoint\n%s\n" % P(3, 4.5))
    s = strings(out)["0.0"]
    check([p[2] for p in s] == [3, 2, 2, 2, 2], "two arcs: %s" % s, out)
    for p in s:
        check(abs(math.hypot(p[0], p[1]) - 5) < EPS, "on the circle: %s" % (p,), out)
    ang = [math.degrees(math.atan2(p[1], p[0])) for p in s]
    check(all(a < b for a, b in zip(ang, ang[1:])), "in order along the arc: %s" % ang, out)
    check(abs(ang[3] - (90 + 180) / 2) < 1e-6, "middle of the unsplit half", out)
    out = session_case("CtString %s\nCtRun InsertPoint CONSTRUCT\n%s\n" % (string_words(pts), P(4, 1)))
    same_points(buffer_points(out), [(4, 0)], "into the buffer", out)
    check(len(strings(out)["0.0"]) == 3, "string unchanged", out)
    # ALLLINES: the same point in a second string along the same segment.
    out = session_case("CtString %s\nCtString 10 0 3 0 0 1\nCtString %s\nCtRun InsertPoint ALLLINES\n%s\n" %
                       (string_words(pts), string_words(pts), P(4, 1)))
    st = strings(out)
    check(len(st["1.0"]) == 3 and len(st["2.0"]) == 4, "the open string got the point: %s" % st, out)
    same_points([p[:2] for p in st["0.0"]], [(0, 0), (4, 0), (10, 0), (10, 10)], "same segment", out)


def insert_point_rubberband():
    # The interactive variant: the tool-bar functions "#M12 15" and "#M12 16" switch redirecting on and off
    # between positions; the prompt says which mode holds.
    pts = [(0, 0), (10, 0), (10, 10)]
    out = session_case("CtString %s\nCtRun InsertPoint RUBBERBAND\n%s#M12 15\n%s#M12 16\n#CLS\n%s#CON\n"
                       % (string_words(pts), P(4, 1), P(6, 1), P(11, 5)))
    same_points([p[:2] for p in strings(out)["0.0"]], [(0, 0), (4, 0), (6, 1), (10, 0), (10, 5), (10, 10)],
                "on the line, redirected, on the line again", out)
    check(results(out) == ["0"] and "Punkt für die Umlenkung" in out, "result %s" % results(out), out)
    # Functions are no input for the plain variant, and the open element must be a string.
    out = session_case("CtString %s\nCtRun InsertPoint\n#M12 15\n%s\n" % (string_words(pts), P(4, 1)))
    same_points([p[:2] for p in strings(out)["0.0"]], [(0, 0), (4, 0), (10, 0), (10, 10)], "plain variant", out)
    out = session_case("CtRun InsertPoint RUBBERBAND\n")
    check(results(out) == ["1"], "no open string: %s" % results(out), out)


def insert_near():
    # Distances count in whole units: the vertex 0.5 from the first string is that string's point already.
    out = session_case("CtString 0 0 3 10 0 1\nCtString 5 1.5 3 20 1.5 1\nCtString 3 -0.5 3 3 -5 1\nCtSelectAll\n"
                       "CtRun InsertPointNearPoint DISTANCE/2\n")
    st = strings(out)
    check(results(out) == ["2"], "two points inserted", out)
    same_points([p[:2] for p in st["0.0"]], [(0, 0), (5, 0), (10, 0)], "first string", out)
    same_points([p[:2] for p in st["1.0"]], [(5, 1.5), (10, 1.5), (20, 1.5)], "second string", out)
    same_points([p[:2] for p in st["2.0"]], [(3, -0.5), (3, -5)], "third string: no vertex near it", out)
    out = session_case("CtString 0 0 3 10 0 1\nCtString 5 1.5 3 20 1.5 1\nCtSelectAll\n"
                       "CtRun InsertPointNearPoint DISTANCE/2 TOLERANCE/1\n")
    check(results(out) == ["0"], "hits within TOLERANCE are left", out)


def length_and_bearing():
    out = session_case("CtString 0 0 3 10.12345 0 1\nCtRun ComputeLengthOfElement QTX/9\n" + P(0, 0) + P(10.12345, 0))
    check("result text: [10.123000]" in out, "mode 9", out)
    # Straight pieces and an arc: a half circle of radius 5 and two straight pieces.
    out = session_case("CtString -5 -3 3 -5 0 1 0 5 2 5 0 2 5 -3 1\nCtRun ComputeLengthOfElement QTX/7\n")
    want = 3 + 5 * math.pi + 3
    check("result text: [%.6f]" % round(want, 3) in out, "length with an arc, %f" % want, out)
    out = session_case("CtString 0 0 3 3 4 1\nCtRun ComputeLengthOfElement QTX/1 TYP/2\n")
    # Printed with the decimals it was rounded to (TYP/2), as it is stored.
    check(re.search(r"Länge 5\.00$", out, re.M) and "info 0: LNG=5.00" in out, "stored attribute", out)
    out = session_case("CtString 0 0 3 10 0 1 20 0 3 30 0 1\nTestSetVar pIsHiddenL 0\n"
                       "CtRun ComputeLengthOfElement QTX/7\n")
    check("result text: [20.000000]" in out or "result text: [30.000000]" in out, "jump", out)
    out = session_case("CtRun ComputeDistanceAndAngle RETANGLE\n" + P(0, 0) + "\n" + P(1, 1) + P(0, 5) + "\n")
    check("Strecke 1.4142  Richtung 45.00000 Grad" in out and "Strecke 5.0000  Richtung 0.00000 Grad" in out,
          "distances and bearings from north", out)
    check("result text: [0.000000]" in out, "last angle", out)
    out = session_case("CtRun ComputeDistanceAndAngle /CCW ANG/2\n" + P(0, 0) + P(1, 0) + P(0, 1) + "\n")
    check("Richtung 100.00000 gon" in out, "counter-clockwise in gon", out)
    out = session_case("CtRun ComputeDistanceAndAngle\n" + P(0, 0) + P(0, 0))
    check("fallen zusammen" in out and results(out) == ["1"], "reference on the station", out)


def bad_input_writes_nothing():
    scripts = ["CtRun IntersectLineLine X1/0 Y1/0 X2/10 Y2/0 X3/0 Y3/1 X4/10 Y4/1\n",
               "CtRun IntersectLineLine X1/0 Y1/0 X2/0 Y2/0 X3/0 Y3/1 X4/10 Y4/1\n",
               "CtRun IntersectCircleCircle\n#C 0 0\n1\n#C 10 0\n1\n",
               "CtRun IntersectCircleCircle\n#C 0 0\nnan\n#C 1 0\n1\n",
               "CtRun ParallelIntersect\n" + P(0, 0) + P(10, 0) + "1\n" + P(0, 5) + P(10, 5) + "\n",
               "CtString 0 0 3\nCtRun AddArc DKY/1\n#P 0 0\n#P 10 0\n1\n",
               "CtString 0 0 3\nCtRun AddArc DKY/1\n#P 0 0\n#P 0 0\n",
               "CtString 0 0 3\nCtRun CreateNewPoint CBUF FORE\n" + P(0, 0) + P(10, 0) + "0\n0\n",
               "CtRun ConstructPoints ORG MEASURE/1 CONSTRUCT/1\nnan,1\ninf,2\n1e400,3\n\n"]
    for s in scripts:
        out = session_case(s)
        check(buffer_points(out) == [], "no point written for %r" % s, out)
        check("nan" not in out.lower().split("buffer:")[-1] and "inf" not in out.split("buffer:")[-1],
              "no NaN stored", out)


def results_beyond_the_doubles():
    """Constructions from finite input whose result lies beyond the doubles (1.7e308 is near the largest):
    each is refused with the core's message and result 1, nothing goes into the buffer and every string
    stays as it was; no NaN or infinity is stored."""
    H = 1.7e308
    far = [(-H, 0), (H, 0)]  # a segment whose length is no double
    cases = [
        ("DivideDistance", [], "CtRun DivideDistance\n" + P(-H, 0) + P(H, 0) + "3\n"),
        ("IntersectLineCircle", [], "CtRun IntersectLineCircle\n" + P(0, 0) + P(1, 0) + "#C %r 0\n1e308\n" % H),
        ("HLK", [], "CtRun HLK\n" + P(0, 0) + P(1, 0) + P(0, 1) + "1e308,%r\n" % H),
        # Ended at the end point: the full circle through the start point reaches 2 H.
        ("AddArc", [[(0, 0)]], "CtRun AddArc DKY/1\n#C %r 0\n#P 0 0\n#CON\n" % H),
        ("TransformStringToString", [far, [(0, 10), (0, 20)]],
         "CtRun TransformStringToString ROT\n" + P(-1.6e308, 0) + P(0, 15)),
        ("GeneralParallels", [[(H, 0), (H, 10)]],
         "CtRun GeneralParallels ABSTAND/1e308 METER COUNT/1 ORTHO\n" + P(H, 0) + P(H, 10)),
    ]
    for what, given, run in cases:
        made = "".join("CtString %s\n" % string_words(pts) for pts in given)
        out = session_case("CtOpenPlan\n" + made + run)
        dump = out.split("result: ")[-1]
        check(results(out)[-1:] == ["1"], "%s: result %s" % (what, results(out)), out)
        check("Falsche oder zu wenige Argumente" in out, what + ": refused with the message", out)
        check(not re.search(r"\b(nan|inf)\b", dump), what + ": no NaN or infinity stored", out)
        check("buffer:" not in out or buffer_points(out) == [], what + ": nothing in the buffer", out)
        st = strings(out)
        check(len(st) == len(given), "%s: strings %s" % (what, sorted(st)), out)
        for i, pts in enumerate(given):
            check([p[:2] for p in st["%d.0" % i]] == [(float(x), float(y)) for x, y in pts],
                  "%s: string %d unchanged" % (what, i), out)


def saved_and_reloaded():
    with tempfile.TemporaryDirectory() as tmp:
        s = Session(tmp)
        s.run("CtString -10 0 3 0 0 1 0 10 1\nCtRun IntersectLineLine X1/0 Y1/0 X2/10 Y2/10 X3/0 Y3/10 X4/10 Y4/0\n"
              "CtRun IntersectCircleCircle\n#C 0 0\n5\n#C 8 0\n5\n"
              "CtRun RoundEdge NAM/2\n#P 0 0\nCtRun AddArc DKY/3\n#C 100 100\n1\nEOJ\n")
        out = s.run("CtDump\nEOJ\n")
        same_points(buffer_points(out), [(5, 5), (4, 3), (4, -3)], "buffer after the reload", out, ordered=False)
        st = strings(out)
        k = 2 - math.sqrt(2)
        same_points([p[:2] for p in st["0.0"]], [(-10, 0), (-2, 0), (-k, k), (0, 2), (0, 10)], "rounding kept", out)
        check([p[2] for p in st["0.0"]] == [3, 1, 2, 2, 1], "arc codes kept", out)
        same_points([p[:2] for p in st["0.1"]], [(101, 100), (100, 101), (99, 100), (100, 99), (101, 100)],
                    "arc string kept", out)


CASES = {f.__name__: f for f in [line_line, line_circle, circle_circle, string_string, string_line,
                                 intersection_points, tangents, parallel_intersect, arcs, round_edge, align,
                                 construct_points, measure_points, new_point, insert_point, insert_point_rubberband,
                                 insert_near, length_and_bearing, bad_input_writes_nothing, results_beyond_the_doubles,
                                 saved_and_reloaded]}


def main(cases=None):
    """Runs the case named on the command line; `cases` is the table of another test file of this folder."""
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
