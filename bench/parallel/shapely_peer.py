#!/usr/bin/python3
"""GEOS (through shapely 1.8) on the strings parallel_bench wrote: parallel_offset to the right at the
distances 0.5, 2 and 8 with mitred joins, the join GeneralParallels makes without EDGE. With --keep every
parallel is kept until the end, as GeneralParallels keeps its parallels in the work file: the peak resident
size of the same result held (without it each parallel is dropped at once)."""
import sys
import time

from shapely.geometry import LineString

keep = "--keep" in sys.argv[2:]
lines = [LineString([tuple(map(float, p)) for p in zip(*[iter(l.split())] * 2)]) for l in open(sys.argv[1])]
t0 = time.perf_counter()
empty = 0
kept = []
for d in (0.5, 2.0, 8.0):
    for l in lines:
        parallel = l.parallel_offset(d, "right", join_style=2, mitre_limit=5.0)
        if parallel.is_empty:
            empty += 1
        if keep:
            kept.append(parallel)
t1 = time.perf_counter()
n = 3 * len(lines)
print("%-44s %7d  %8.3f s  %8.1f us per parallel (%d empty%s)" % ("GEOS parallel_offset (shapely)", n, t1 - t0,
                                                                   (t1 - t0) * 1e6 / n, empty,
                                                                   ", %d kept" % len(kept) if keep else ""))
