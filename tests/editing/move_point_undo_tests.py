#!/usr/bin/env python3
"""Moving one vertex of an area and taking it back step by step: two parcels side by side, written by pyshp,
are loaded from their shapefile; MovePoint moves a corner, Undo and Redo go back and forth one step at a time,
and after each step the plan is written as a shapefile again and read back with GDAL, the rings compared with
shapely. The ring whose first point moves stays closed, its neighbour keeps its own corner, and no Undo takes
away more than the move it belongs to.

move_point_undo_tests.py <case> --bin ... --plugins ... --data ..."""
import os
import sys

import json

import shapefile
from osgeo import ogr
from shapely.geometry import Polygon, shape

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
import session_tests as st  # noqa: E402
from session_tests import check  # noqa: E402

ogr.UseExceptions()
REDO_NONE_LEFT = "Kein Schritt mehr wiederherzustellen."

X0, Y0 = 565000.0, 5933000.0
# The west parcel's ring begins and ends at the corner it shares with the east parcel.
WEST = [(X0 + 10, Y0), (X0, Y0), (X0, Y0 + 10), (X0 + 10, Y0 + 10), (X0 + 10, Y0)]
EAST = [(X0 + 10, Y0), (X0 + 10, Y0 + 10), (X0 + 20, Y0 + 10), (X0 + 20, Y0), (X0 + 10, Y0)]


def fixture(s):
    w = shapefile.Writer(s.path("flur"), shapeType=shapefile.POLYGON)
    w.field("NR", "N", 6)
    # Shapefile rings run clockwise: both are given so.
    for nr, ring in ((1, WEST), (2, EAST)):
        r = ring if Polygon(ring).exterior.is_ccw is False else list(reversed(ring))
        w.poly([r])
        w.record(nr)
    w.close()


def parcels(path):
    """{NR: exterior ring as a list of (x, y)} as GDAL reads the shapefile."""
    ds = ogr.Open(path)
    out = {}
    for f in ds.GetLayer(0):
        g = shape(json.loads(f.GetGeometryRef().ExportToJson()))
        poly = g if g.geom_type == "Polygon" else list(g.geoms)[0]
        check(poly.is_valid, "parcel %s is a valid polygon: %s" % (f.GetField("NR"), poly.wkt))
        out[int(f.GetField("NR"))] = poly
    return out


def same(a, b):
    return a.equals_exact(b, 1e-6) or (a.symmetric_difference(b).area < 1e-9 and
                                         sorted(a.exterior.coords) == sorted(b.exterior.coords))


def session(s, steps):
    """Loads the fixture, runs the steps; a step "SAVE name" writes the plan as shapefile `name`."""
    script = "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN\n" % s.tmp
    for step in steps:
        if step.startswith("SAVE "):
            script += "SaveAs /batch FORMAT/SHP NAME/%s DIRECTORY/%s/\n" % (step[5:], s.path("out"))
        else:
            script += step + "\n"
    os.makedirs(s.path("out"), exist_ok=True)
    rc, out, err = s.run(["w.wfl"], script + "EOJ\n", timeout=60)
    check(rc == 0, "session ended with %d" % rc, out + err)
    return out


def saved(s, name):
    for p in (s.path("out/%s.shp" % name), s.path("out/%s.shp.shp" % name)):
        if os.path.exists(p):
            return parcels(p)
    raise st.Failure("no shapefile %s written: %s" % (name, os.listdir(s.path("out"))))


def moved_corner(before, after, corner, to):
    """The parcels of `after` are those of `before` with the vertex at `corner` of exactly one of them at `to`."""
    changed = [nr for nr in before if not same(before[nr], after[nr])]
    check(len(changed) == 1, "one parcel changed: %s" % changed)
    nr = changed[0]
    want = Polygon([to if abs(x - corner[0]) < 1e-9 and abs(y - corner[1]) < 1e-9 else (x, y)
                    for x, y in before[nr].exterior.coords])
    check(same(after[nr], want), "parcel %d with its corner moved: %s, not %s" % (nr, after[nr].wkt, want.wkt))
    check(len(after[nr].exterior.coords) == len(before[nr].exterior.coords), "no vertex added or lost")
    return nr


def case_undo_redo_steps(s):
    fixture(s)
    first, second = (X0 + 12, Y0 - 3), (X0 - 2, Y0 + 13)
    out = session(s, ["SAVE s0",
                      "MovePoint %r %r" % (X0 + 10, Y0), "#P %r %r" % first, "SAVE s1",
                      "MovePoint %r %r" % (X0, Y0 + 10), "#P %r %r" % second, "SAVE s2",
                      "TransactionDump",
                      "Undo VERBOSE", "SAVE u1", "Undo VERBOSE", "SAVE u2", "Undo VERBOSE", "SAVE u3",
                      "Redo VERBOSE", "SAVE r1", "Redo VERBOSE", "SAVE r2", "Redo VERBOSE"])
    s0, s1, s2 = saved(s, "s0"), saved(s, "s1"), saved(s, "s2")
    check(sorted(s0) == [1, 2] and same(s0[1], Polygon(WEST)) and same(s0[2], Polygon(EAST)), "the fixture", out)
    # The shared corner, first and last point of the west ring: one parcel's corner moves, its ring stays closed.
    moved_corner(s0, s1, (X0 + 10, Y0), first)
    moved_corner(s1, s2, (X0, Y0 + 10), second)
    check("2 rückgängig, 0 wiederherstellbar" in out and out.count("MovePoint, 1 Änderungen") == 2,
          "two steps, each the move of one object", out)
    # Back one step at a time, each an object as it was; the parcels stay.
    for name, want in (("u1", s1), ("u2", s0), ("u3", s0), ("r1", s1), ("r2", s2)):
        got = saved(s, name)
        check(sorted(got) == [1, 2] and all(same(got[nr], want[nr]) for nr in got),
              "%s: %s" % (name, {nr: got[nr].wkt for nr in got}), out)
    check(out.count("Rückgängig gemacht: MovePoint") == 2 and "Kein Schritt mehr rückgängig zu machen." in out,
          "two undone, then none left", out)
    check(out.count("Wiederhergestellt: MovePoint") == 2 and REDO_NONE_LEFT in out, "two redone, then none", out)


def case_break_off_moves_nothing(s):
    fixture(s)
    out = session(s, ["MovePoint %r %r /RUBBERBAND" % (X0 + 10, Y0), "#CON", "MovePoint %r %r" % (X0, Y0), "",
                      "SAVE e", "TransactionDump", "Undo"])
    check(out.count("Neue Lage zeigen:") == 2, "both asked for the new place", out)
    got = saved(s, "e")
    check(same(got[1], Polygon(WEST)) and same(got[2], Polygon(EAST)), "nothing moved", out)
    check("0 rückgängig, 0 wiederherstellbar" in out and "Es gibt nichts rückgängig zu machen." in out,
          "no step kept", out)


if __name__ == "__main__":
    sys.exit(st.main(globals(), prefix="tervalo-movepoint-"))
