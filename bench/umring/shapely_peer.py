#!/usr/bin/env python3
"""The peer of umring_bench: GEOS's buffer (through shapely 1.8) of the same strings and symbol positions at the
width 2, round caps and joins with the default 8 segments per quarter circle. Shapely 1.8 has no vectorised
buffer, so each geometry is buffered by its own call, as a Python program does it; the conversion of the
coordinates into geometries is timed apart from the buffers."""
import sys
import time

from shapely.geometry import LineString, Point


def main(strings_file, symbols_file):
    t = time.perf_counter()
    lines = []
    with open(strings_file) as f:
        for row in f:
            v = [float(x) for x in row.split()]
            lines.append(LineString(list(zip(v[0::2], v[1::2]))))
    with open(symbols_file) as f:
        points = [Point(float(a), float(b)) for a, b in (row.split() for row in f)]
    t_read = time.perf_counter() - t

    t = time.perf_counter()
    out = [g.buffer(2.0) for g in lines]
    t_lines = time.perf_counter() - t
    vertices = sum(len(o.exterior.coords) + sum(len(i.coords) for i in o.interiors) for o in out)
    print("%-44s %7d  %8.3f s  %8.1f us per outline (%d vertices)" %
          ("GEOS buffer, strings (shapely)", len(lines), t_lines, t_lines * 1e6 / len(lines), vertices))
    t = time.perf_counter()
    out = [p.buffer(2.0) for p in points]
    t_points = time.perf_counter() - t
    print("%-44s %7d  %8.3f s  %8.1f us per outline (%d vertices)" %
          ("GEOS buffer, symbols (shapely)", len(points), t_points, t_points * 1e6 / len(points),
           sum(len(o.exterior.coords) for o in out)))
    print("(reading the coordinates into shapely geometries: %.3f s, not counted)" % t_read)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
