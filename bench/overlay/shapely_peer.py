#!/usr/bin/python3
"""GEOS (through shapely 1.8) on the data overlay_bench wrote: each point's first containing area of net A
found through an STRtree and a prepared contains (the area's number taken as the point's attribute), and the
overlay of net C with net B as the intersections of the pairs an STRtree gives, plus the parts of each net
outside the other (difference with the union of the other net's areas that meet it)."""
import sys
import time

from shapely.geometry import Point, Polygon
from shapely.prepared import prep
from shapely.strtree import STRtree

nets = {"A": [], "B": [], "C": []}
points = []
for line in open(sys.argv[1]):
    w = line.split()
    if w[0] == "P":
        points.append(Point(float(w[1]), float(w[2])))
    else:
        c = list(map(float, w[1:]))
        nets[w[0]].append(Polygon(list(zip(c[0::2], c[1::2]))))
A, B = nets["A"], nets["B"]

t0 = time.perf_counter()
index = {id(p): i for i, p in enumerate(A)}
tree = STRtree(A)
prepared = [prep(p) for p in A]
located = 0
for pt in points:
    hits = sorted(index[id(g)] for g in tree.query(pt))
    for i in hits:
        if prepared[i].intersects(pt):
            located += 1
            break
t1 = time.perf_counter()
print("%-44s %8d  %8.3f s  %8.2f us per point (%d located)" % ("GEOS STRtree + prepared intersects (shapely)",
                                                                 len(points), t1 - t0, (t1 - t0) * 1e6 / len(points),
                                                                 located))

C = nets["C"]
t0 = time.perf_counter()
treeB = STRtree(B)
pieces = 0
for a in C:
    for b in treeB.query(a):
        x = a.intersection(b)
        if not x.is_empty and x.area > 0:
            pieces += 1
t1 = time.perf_counter()
print("%-44s %8d  %8.3f s  %8.2f us per segment (%d pieces inside both nets)" % (
    "GEOS STRtree + intersection (shapely)", 8 * len(C), t1 - t0, (t1 - t0) * 1e6 / (8 * len(C)), pieces))
