#!/usr/bin/python3
"""GEOS (through shapely) on the parcel areas that repair_bench wrote: is_valid on every area, then make_valid
on those that are not, timed apart. Each area is read as its rings (a new ring at each jump); shapely closes an
open ring by itself, so the open rings that Repair finds are no fault here."""
import sys
import time

from shapely.geometry import Polygon
from shapely.validation import make_valid


def polygon(fields):
    rings, cur = [], []
    for i in range(0, len(fields), 3):
        x, y, code = float(fields[i]), float(fields[i + 1]), int(fields[i + 2])
        if code == 3 and cur:
            rings.append(cur)
            cur = []
        cur.append((x, y))
    rings.append(cur)
    rings = [r for r in rings if len(r) >= 3]
    return Polygon(rings[0], rings[1:])


path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/repair_areas.txt"
with open(path) as f:
    polys = [polygon(l.split()) for l in f]
t0 = time.perf_counter()
invalid = [p for p in polys if not p.is_valid]
t1 = time.perf_counter()
repaired = [make_valid(p) for p in invalid]
t2 = time.perf_counter()
print("%-48s %9d  %8.3f s  (is_valid %.3f s, make_valid %.3f s), invalid %d" %
      ("GEOS is_valid + make_valid (shapely)", len(polys), t2 - t0, t1 - t0, t2 - t1, len(invalid)))
