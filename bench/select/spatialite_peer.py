#!/usr/bin/env python3
"""The peers of bench/select on the same coordinates: SQLite with SpatiaLite (an index on the key and on a1,
the R*Tree spatial index for the polygon) and GEOS's STRtree through shapely for the join. Reads the figures
that select_bench wrote and prints each peer's time and the ratio."""
import math
import os
import sqlite3
import sys
import tempfile
import time

from shapely.geometry import Point, box
from shapely.strtree import STRtree

OBJECTS = 1000000
SIDE = 10000.0
RUNS = 3
MASK = (1 << 64) - 1


class Sequence:
    def __init__(self, seed):
        self.s = seed

    def next(self):
        self.s = (self.s * 6364136223846793005 + 1442695040888963407) & MASK
        return (self.s >> 11) / 9007199254740992.0


def polygon_wkt():
    r = math.sqrt(0.1 * SIDE * SIDE / math.pi)
    pts = []
    for k in range(100):
        a = 2 * math.pi * k / 100
        rr = r * (1.0 + 0.08 * math.sin(7 * a))
        pts.append((SIDE / 2 + rr * math.cos(a), SIDE / 2 + rr * math.sin(a)))
    pts.append(pts[0])
    return "POLYGON((" + ",".join("%.10f %.10f" % p for p in pts) + "))"


def best(fn):
    t, n = 1e9, None
    for _ in range(RUNS):
        t0 = time.perf_counter()
        n = fn()
        t = min(t, time.perf_counter() - t0)
    return t, n


def main():
    global OBJECTS
    ours = {}
    with open(sys.argv[1]) as f:
        for line in f:
            name, t, n = line.split()
            ours[name] = (float(t), int(n))
    OBJECTS = ours.pop("objects", (0, OBJECTS))[1]
    with tempfile.TemporaryDirectory() as tmp:
        db = sqlite3.connect(os.path.join(tmp, "bench.sqlite"))
        db.enable_load_extension(True)
        db.load_extension("mod_spatialite")
        db.execute("SELECT InitSpatialMetadata(1)")
        db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, a1 INTEGER)")
        db.execute("SELECT AddGeometryColumn('t', 'geom', 0, 'POLYGON', 'XY')")
        seq = Sequence(29)
        rows = []
        for i in range(OBJECTS):
            x, y, d = seq.next() * SIDE, seq.next() * SIDE, 1.0 + 4.0 * seq.next()
            rows.append((i, i % 100 + 1, (i * 7919) % 1000, x, y, x + d, y + d))
        db.executemany("INSERT INTO t VALUES (?, ?, ?, BuildMbr(?, ?, ?, ?, 0))", rows)
        db.commit()
        # The full scan: a1 without an index, as our first asking walks every object.
        scan = best(lambda: len(db.execute("SELECT id FROM t WHERE a1 < 100").fetchall()))
        db.execute("CREATE INDEX tk ON t(k)")
        db.execute("CREATE INDEX ta1 ON t(a1)")
        db.execute("SELECT CreateSpatialIndex('t', 'geom')")
        db.commit()
        wkt = polygon_wkt()
        peers = {
            "key": best(lambda: len(db.execute("SELECT id FROM t WHERE k BETWEEN 1 AND 10").fetchall())),
            "attr": best(lambda: len(db.execute("SELECT id FROM t WHERE a1 < 100").fetchall())),
            "poly": best(lambda: len(db.execute(
                "SELECT id FROM t WHERE ST_Within(geom, GeomFromText(?, 0)) AND ROWID IN (SELECT ROWID FROM "
                "SpatialIndex WHERE f_table_name = 't' AND search_frame = GeomFromText(?, 0))",
                (wkt, wkt)).fetchall())),
            "attrfirst": scan,
        }
    cell = SIDE / 100
    areas = [box((k % 100) * cell, (k // 100) * cell, (k % 100 + 1) * cell, (k // 100 + 1) * cell)
             for k in range(10000)]
    jseq = Sequence(71)
    points = [Point(jseq.next() * SIDE, jseq.next() * SIDE) for _ in range(100000)]

    def join():
        tree = STRtree(areas)
        joined = 0
        for p in points:
            for a in tree.query(p):
                if a.intersects(p):
                    joined += 1
                    break
        return joined

    peers["join"] = best(join)
    names = {"key": "Select GRP/1,10 / SQLite k BETWEEN (index)",
             "attr": "Select CONDITION a1 < 100 / SQLite a1 < 100 (index)",
             "attrfirst": "Select CONDITION first asking / SQLite full scan (no index)",
             "poly": "SelectObjectsInPolygon / SpatiaLite ST_Within + SpatialIndex",
             "join": "SpatialJoinObjects / GEOS STRtree query + intersects"}
    bad = 0
    print("%d objects" % OBJECTS)
    for k in ("key", "attr", "attrfirst", "poly", "join"):
        t, n = ours[k]
        pt, pn = peers[k]
        print("%-62s %8.4f s / %8.4f s  = %6.2f x   (%d / %d)" % (names[k], t, pt, t / pt, n, pn))
        bad += n != pn
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
