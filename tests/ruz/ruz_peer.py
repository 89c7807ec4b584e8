#!/usr/bin/env python3
"""A plan through a RUZ file and back: parcels in ETRS89 / UTM zone 32N that ogr2ogr wrote are loaded from the
shapefile, saved as RUZ, loaded from the RUZ file in a new session and written as a shapefile again; GDAL and
GEOS find the source's values, rings and coordinate system in it."""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shapeconv"))
import session_tests as st  # noqa: E402
from session_tests import Failure, check  # noqa: E402
from shp_peer import PARCELS, compare_parcels, epsg_of, gdal_features, ogr_shapefile  # noqa: E402


def case_parcels_come_back_from_a_ruz_file(s):
    """Values (umlauts, typographic quotes, NULLs, zeros), holes and parts, and the plan's coordinate system."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    ogr_shapefile(s, "flur", PARCELS)
    os.makedirs(s.path("ruz"))
    os.makedirs(s.path("back"))
    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/RUZ NAME/flur DIRECTORY/%s/\nEOJ\n" % (s.tmp, s.path("ruz")))
    check(rc == 0, "first session ran", out + err)
    ruz = [f for f in os.listdir(s.path("ruz")) if f.upper().endswith(".RUZ")]
    check(len(ruz) == 1, "one RUZ file: %s" % os.listdir(s.path("ruz")), out + err)
    plan = ruz[0][:-4]
    # The RUZ reader makes every string 3D; /2D writes the plain polygons the source had.
    rc, out, err = s.run(["b.wfl"], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/RUZ NAME/%s VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/SHP NAME/zurueck DIRECTORY/%s/ /2D\nEOJ\n"
                         % (s.path("ruz"), plan, s.path("back")))
    check(rc == 0, "second session ran", out + err)
    shp = [f for f in os.listdir(s.path("back")) if f.endswith(".shp")]
    check(len(shp) == 1, "one shapefile: %s" % os.listdir(s.path("back")), out + err)
    written = s.path("back/" + shp[0])
    compare_parcels(gdal_features(written), "through RUZ")
    check(epsg_of(written[:-4] + ".prj") == "EPSG:25832", "the coordinate system came along",
          str(os.listdir(s.path("back"))))


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-ruz-peer-"))
