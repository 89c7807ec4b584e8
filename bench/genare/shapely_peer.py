#!/usr/bin/python3
"""GEOS (through shapely) on the lines that genare_bench wrote: the idiomatic way to build parcels from a
boundary network and give them their numbers: polygonize of the noded lines (unary_union), then a
point-in-polygon join of the number points through an STRtree, timed with its steps."""
import sys
import time

from shapely import STRtree, polygonize, unary_union, points, linestrings
import numpy as np

lines_path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/genare_lines.txt"
seeds_path = sys.argv[2] if len(sys.argv) > 2 else "/tmp/genare_seeds.txt"
with open(lines_path) as f:
    lines = [linestrings(np.array([float(v) for v in l.split()]).reshape(-1, 2)) for l in f]
with open(seeds_path) as f:
    rows = [l.split() for l in f]
pts = points(np.array([[float(r[0]), float(r[1])] for r in rows]))
t0 = time.perf_counter()
noded = unary_union(lines)
t1 = time.perf_counter()
faces = list(polygonize(noded.geoms).geoms)
t2 = time.perf_counter()
tree = STRtree(faces)
seed_idx, face_idx = tree.query(pts, predicate="within")
numbers = {}
for s, p in zip(seed_idx, face_idx):
    numbers.setdefault(int(p), rows[s][2])
t3 = time.perf_counter()
print("%-44s %9d  %8.3f s  (unary_union %.3f s, polygonize %.3f s, join %.3f s), %d faces, %d numbered" %
      ("GEOS polygonize + point-in-polygon (shapely)", len(rows), t3 - t0, t1 - t0, t2 - t1, t3 - t2, len(faces),
       len(numbers)))
