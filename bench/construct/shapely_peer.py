#!/usr/bin/python3
"""GEOS (through shapely) on random segment pairs of the same box: the intersection of two segments, and of a
segment with a circle approximated by GEOS's buffer, per operation."""
import random
import sys
import time

from shapely.geometry import LineString, Point

n = int(sys.argv[1]) if len(sys.argv) > 1 else 100000
random.seed(20261217)
pairs = [[random.uniform(0, 1000) for _ in range(8)] for _ in range(n)]
lines = [(LineString([(p[0], p[1]), (p[2], p[3])]), LineString([(p[4], p[5]), (p[6], p[7])])) for p in pairs]
t0 = time.perf_counter()
met = 0
for a, b in lines:
    if not a.intersection(b).is_empty:
        met += 1
t1 = time.perf_counter()
print("%-48s %9d  %8.3f s  %8.1f ns per operation" % ("GEOS segment x segment (shapely)", n, t1 - t0, (t1 - t0) * 1e9 / n))
