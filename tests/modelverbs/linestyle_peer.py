#!/usr/bin/python3
"""Checks the strokes and symbols an exploded line style wrote against GEOS through shapely.

Input (JSON file named by the first argument):
  line      the styled string's points [[x, y], ...]
  scale     the plan's scale denominator (millimetres on paper times scale / 1000 are ground metres)
  parallels [{"offset": mm, "dashes": [mm, ...]}]  the dashed parallels the style draws
  symbols   {"every": mm, "first": mm}              the interval symbols on the line itself
  got       {"strings": [[[x, y], ...], ...], "symbols": [[x, y, angle], ...]}  what the work file holds

Each parallel is shapely's parallel_offset of the line (mitred corners), cut with shapely.ops.substring at
the dash pattern; each symbol stands at line.interpolate(d), turned by the direction of the line there.
Prints what differs and exits 1, or exits 0."""
import json
import math
import sys

from shapely.geometry import LineString, Point
from shapely.ops import substring

EPS = 1e-6


def offset_line(line, distance):
    side = "left" if distance > 0 else "right"
    g = line.parallel_offset(abs(distance), side, join_style=2, mitre_limit=10.0)
    coords = list(g.coords)
    # Older GEOS gives the right-hand parallel against the line's direction, newer along it.
    start = Point(line.coords[0])
    if Point(coords[0]).distance(start) > Point(coords[-1]).distance(start):
        coords.reverse()
    return LineString(coords)


def dashes_of(line, pattern):
    out, s, k = [], 0.0, 0
    while s < line.length - EPS:
        end = min(line.length, s + pattern[k % len(pattern)])
        if k % 2 == 0 and end > s:
            out.append([tuple(c) for c in substring(line, s, end).coords])
        s, k = end, k + 1
    return out


def direction(line, d):
    coords = list(line.coords)
    run = 0.0
    for a, b in zip(coords, coords[1:]):
        seg = math.dist(a, b)
        if seg > 0 and d <= run + seg + EPS:
            return math.atan2(b[1] - a[1], b[0] - a[0])
        run += seg
    a, b = coords[-2], coords[-1]
    return math.atan2(b[1] - a[1], b[0] - a[0])


def same_points(a, b):
    return len(a) == len(b) and all(math.dist(p, q) < EPS * 1000 for p, q in zip(a, b))


def main():
    data = json.load(open(sys.argv[1]))
    line = LineString(data["line"])
    metres = data["scale"] / 1000.0
    faults = []
    want_strings = []
    for p in data["parallels"]:
        side = offset_line(line, p["offset"] * metres) if p["offset"] else line
        want_strings += dashes_of(side, [d * metres for d in p["dashes"]])
    got_strings = [[tuple(c) for c in s] for s in data["got"]["strings"]]
    if len(got_strings) != len(want_strings):
        faults.append("%d strings, shapely cuts %d dashes" % (len(got_strings), len(want_strings)))
    left = list(got_strings)
    for w in want_strings:
        match = next((g for g in left if same_points(g, w)), None)
        if match is None:
            faults.append("no string on the dash %s" % (w,))
        else:
            left.remove(match)
    for g in left:
        faults.append("a string on no dash: %s (length %.6f)" % (g, LineString(g).length))

    want_symbols = []
    sym = data.get("symbols")
    if sym:
        d = sym["first"] * metres
        while d <= line.length + EPS:
            p = line.interpolate(d)
            want_symbols.append((p.x, p.y, direction(line, d)))
            d += sym["every"] * metres
    got_symbols = [tuple(s) for s in data["got"]["symbols"]]
    if len(got_symbols) != len(want_symbols):
        faults.append("%d symbols, shapely places %d" % (len(got_symbols), len(want_symbols)))
    for w in want_symbols:
        near = [g for g in got_symbols if Point(g[0], g[1]).distance(Point(w[0], w[1])) < 1e-6]
        if not near:
            faults.append("no symbol at %.6f %.6f" % (w[0], w[1]))
        elif not any(abs(math.remainder(g[2] - w[2], 2 * math.pi)) < 1e-6 for g in near):
            faults.append("the symbol at %.6f %.6f is turned by %.6f, the line by %.6f" % (w[0], w[1], near[0][2], w[2]))
    if faults:
        print("\n".join(faults))
        sys.exit(1)


if __name__ == "__main__":
    main()
