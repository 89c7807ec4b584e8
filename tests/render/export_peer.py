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


def own_files(s):
    """Parcels and shafts of one's own, written by ogr2ogr: integer, text, real and date columns with gaps, a
    column without any value, multipoints of one and of two points."""
    def collection(features):
        return json.dumps({"type": "FeatureCollection", "features": [
            {"type": "Feature", "properties": p, "geometry": g} for p, g in features]})

    def square(x, y, size):
        return {"type": "Polygon", "coordinates": [[[x, y], [x + size, y], [x + size, y + size], [x, y + size], [x, y]]]}
    parcels = [({"NR": 1, "NAME": "Acker", "wert": 1.5, "datum": "2019-01-01", "leer": None, "anzahl": 3},
                square(565000, 5933000, 40)),
               ({"NR": 2, "NAME": None, "wert": None, "datum": None, "leer": None, "anzahl": None},
                square(565050, 5933000, 40)),
               ({"NR": 3, "NAME": "Wiese", "wert": -2.25, "datum": "2024-05-15", "leer": None, "anzahl": 0},
                square(565100, 5933000, 30))]
    shafts = [({"NR": 1, "tiefe": 2.5}, {"type": "MultiPoint", "coordinates": [[565000, 5933100]]}),
              ({"NR": 2, "tiefe": None}, {"type": "MultiPoint", "coordinates": [[565010, 5933110], [565020, 5933120]]})]
    for name, features, kind in (("parzellen", parcels, "POLYGON"), ("schaechte", shafts, "MULTIPOINT")):
        s.write(name + ".geojson", collection(features))
        subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-a_srs", "EPSG:25832", "-nlt", kind, s.path(name + ".shp"),
                        s.path(name + ".geojson")], check=True, capture_output=True)


def same_as_gdal(ours, peer, what):
    """The collection as ogr2ogr writes the same file: its name, each feature's properties in the file's order
    with the file's types (null where a record has no value), the geometry's type and coordinates."""
    from shapely.geometry import shape
    check(ours.get("name") == peer.get("name"), "%s: the layer is named after its plan: %r, not %r" % (
        what, ours.get("name"), peer.get("name")))
    a, b = ours["features"], peer["features"]
    check(len(a) == len(b), "%s: %d features, not %d" % (what, len(a), len(b)))
    for x, y in zip(sorted(a, key=lambda f: f["properties"]["NR"]), sorted(b, key=lambda f: f["properties"]["NR"])):
        check(list(x["properties"]) == list(y["properties"]), "%s: the columns %s, not %s" % (
            what, list(x["properties"]), list(y["properties"])))
        for k, v in y["properties"].items():
            w = x["properties"][k]
            check(type(w) is type(v) and (w == v if not isinstance(v, float) else abs(w - v) < 1e-9),
                  "%s: %s = %r, not %r" % (what, k, w, v))
        check(x["geometry"]["type"] == y["geometry"]["type"], "%s: a %s, not a %s" % (
            what, x["geometry"]["type"], y["geometry"]["type"]))
        check(shape(x["geometry"]).hausdorff_distance(shape(y["geometry"])) < 1e-7, "%s: the coordinates" % what)


def case_geojson_keeps_the_files_columns_types_and_parts(s):
    """GeoJSON of a file's plan is what ogr2ogr writes of the file: Export and SaveAs."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    own_files(s)
    for name in ("parzellen", "schaechte"):
        os.makedirs(s.path("saved"), exist_ok=True)
        rc, out, err = s.run(["%s.wfl" % name], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/%s VARIABLE/PLM$DATEN\n"
                             "Export FORMAT/geoJSON RESOLUTION/0.0000001 \"NAME/%s\"\n%s"
                             "SaveAs FORMAT/geoJSON RESOLUTION/0.0000001\n%s\n%s/\nEOJ\n"
                             % (s.tmp, name, s.path(name + "_export"), BOX, name, s.path("saved")))
        check(rc == 0 and "Objekte" in out, "the export ran", out + err)
        peer = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "-lco", "RFC7946=NO", "-lco", "COORDINATE_PRECISION=9",
                               "-t_srs", "EPSG:4326", "/vsistdout/", s.path(name + ".shp")], capture_output=True,
                              text=True, check=True)
        with open(s.path(name + "_export.json")) as f:
            same_as_gdal(json.load(f), json.loads(peer.stdout), "Export of " + name)
        saved = [f for f in os.listdir(s.path("saved")) if f.startswith(name)]
        check(saved, "SaveAs wrote %s: %s" % (name, os.listdir(s.path("saved"))), out + err)
        with open(os.path.join(s.path("saved"), saved[0])) as f:
            same_as_gdal(json.load(f), json.loads(peer.stdout), "SaveAs of " + name)


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-export-peer-"))
