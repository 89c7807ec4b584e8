#!/usr/bin/env python3
"""Export FORMAT/geoJSON and FORMAT/KML of parcels loaded from a shapefile in ETRS89 / UTM zone 32N: GDAL reads
the files with the parcels' values (numbers as numbers, umlauts, NULLs left out) and PROJ's WGS 84 coordinates
of every ring, as ogr2ogr's own transformation of the source gives them; shapely compares the geometry."""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shapeconv"))
import session_tests as st  # noqa: E402
from session_tests import Failure, check  # noqa: E402
from shp_peer import PARCELS, ogr_shapefile  # noqa: E402

BOX = "j\n#P 564000 5932000\n#P 566000 5932000\n#P 566000 5934000\n#P 564000 5934000\n\nn\n"


def features(path, *options):
    p = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "-lco", "RFC7946=NO", "-lco", "COORDINATE_PRECISION=9"]
                       + list(options) + ["/vsistdout/", path], capture_output=True, text=True)
    check(p.returncode == 0, "ogr2ogr reads %s" % path, p.stderr)
    return json.loads(p.stdout)["features"]


def exported(s, fmt, ext):
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    ogr_shapefile(s, "flur", PARCELS)
    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN\n"
                         "Export FORMAT/%s RESOLUTION/0.0000001 \"NAME/%s\"\n%sEOJ\n"
                         % (s.tmp, fmt, s.path("ex"), BOX))
    check(rc == 0 and "3 Objekte" in out, "the export ran", out + err)
    path = s.path("ex" + ext)
    check(os.path.exists(path), "the file: %s" % os.listdir(s.tmp), out + err)
    return features(path), features(s.path("flur.shp"), "-t_srs", "EPSG:4326")


def compare(ours, peer, numbers_typed):
    from shapely.geometry import shape
    check(len(ours) == len(peer) == 3, "three parcels: %d, %d" % (len(ours), len(peer)))
    for (props, _), a, b in zip(PARCELS, ours, peer):
        ga, gb = shape(a["geometry"]), shape(b["geometry"])
        check(ga.is_valid and ga.geom_type == gb.geom_type and ga.hausdorff_distance(gb) < 1e-7
              and ga.boundary.hausdorff_distance(gb.boundary) < 1e-7,
              "%r where PROJ puts it: %s / %s" % (props["NAME"], ga.wkt, gb.wkt))
        got = a["properties"]
        for k in ("NUMMER", "FLAECHE"):
            want = props[k]
            have = got.get(k)
            if want is None:
                check(have is None, "%s left out: %r" % (k, got))
            elif numbers_typed:
                check(isinstance(have, (int, float)) and abs(have - want) < 1e-9, "%s = %r, not %r" % (k, have, want))
            else:
                check(have is not None and abs(float(have) - want) < 1e-9, "%s = %r, not %r" % (k, have, want))
        name = got.get("Name", got.get("NAME"))
        check(name == (props["NAME"] or None), "the name: %r, not %r" % (name, props["NAME"]))


def case_geojson_in_wgs84_keeps_values_and_rings(s):
    """GeoJSON: the numbers of the table are numbers, the rings PROJ's."""
    ours, peer = exported(s, "geoJSON", ".json")
    compare(ours, peer, True)


def case_kml_in_wgs84_keeps_values_and_rings(s):
    """KML: the same values (KML keeps integers as texts) and rings."""
    ours, peer = exported(s, "KML", ".kml")
    compare(ours, peer, False)


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-export-peer-"))
