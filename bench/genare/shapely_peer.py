#!/usr/bin/python3
"""GEOS (through shapely 1.8) on the lines that genare_bench wrote: the idiomatic way to build parcels from a
boundary network and give them their numbers: polygonize of the noded lines (unary_union), then a
point-in-polygon join of the number points through an STRtree, timed with its steps."""
import sys
import time
import warnings

from shapely.geometry import LineString, Point
from shapely.ops import polygonize, unary_union
from shapely.strtree import STRtree

lines_path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/genare_lines.txt"
seeds_path = sys.argv[2] if len(sys.argv) > 2 else "/tmp/genare_seeds.txt"
with open(lines_path) as f:
    lines = []
    for l in f:
        v = [float(x) for x in l.split()]
        lines.append(LineString(list(zip(v[0::2], v[1::2]))))
with open(seeds_path) as f:
    rows = [l.split() for l in f]
pts = [Point(float(r[0]), float(r[1])) for r in rows]
t0 = time.perf_counter()
c0 = time.process_time()
noded = unary_union(lines)
t1 = time.perf_counter()
faces = list(polygonize(noded))
t2 = time.perf_counter()
with warnings.catch_warnings():
    warnings.simplefilter("ignore")  # the 1.8 interface of Debian 12
    tree = STRtree(faces)
index = {id(f): i for i, f in enumerate(faces)}
numbers = {}
for p, r in zip(pts, rows):
    for f in tree.query(p):
        if f.contains(p):
            numbers.setdefault(index[id(f)], r[2])
            break
t3 = time.perf_counter()
c3 = time.process_time()
print("%-44s %9d  %8.3f s (CPU %.3f s)  (unary_union %.3f s, polygonize %.3f s, join %.3f s), %d faces, %d numbered" %
      ("GEOS polygonize + point-in-polygon (shapely)", len(rows), t3 - t0, c3 - c0, t1 - t0, t2 - t1, t3 - t2, len(faces),
       len(numbers)))
