#!/usr/bin/python3
"""GEOS (through shapely) on the segments that knotnet_bench wrote: the idiomatic merge of a line network,
linemerge of the unary_union (noding and dissolving, then joining at the nodes of degree two), timed with its
two steps."""
import sys
import time

from shapely.ops import linemerge as line_merge, unary_union
from shapely.geometry import LineString

path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/knotnet_lines.txt"
with open(path) as f:
    lines = [LineString([(float(a), float(b)), (float(c), float(d))]) for a, b, c, d in (l.split() for l in f)]
t0 = time.perf_counter()
union = unary_union(lines)
t1 = time.perf_counter()
merged = line_merge(union)
t2 = time.perf_counter()
parts = len(merged.geoms) if hasattr(merged, "geoms") else 1
print("%-48s %9d  %8.3f s  (unary_union %.3f s, line_merge %.3f s), lines -> %d" %
      ("GEOS line_merge(unary_union) (shapely)", len(lines), t2 - t0, t1 - t0, t2 - t1, parts))
