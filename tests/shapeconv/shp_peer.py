#!/usr/bin/env python3
"""Shapefiles we write, read by GDAL and GEOS: parcels in ETRS89 / UTM zone 32N that ogr2ogr made go through
Load FORMAT/SHP and SaveAs FORMAT/SHP; ogr2ogr turns what we wrote into GeoJSON, shapely compares the
geometry with the source, and the values, the code page and the coordinate system are compared one by one.
The files written are loaded again through our reader and written once more: nothing may change."""
import json
import math
import os
import shutil
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
import session_tests as st  # noqa: E402
from session_tests import Failure, check  # noqa: E402

# Parcels far from the origin, as a land registry holds them: a hole, two parts, values with umlauts, a record
# whose values are all empty (NULL), and one with the empty text and zeros.
PARCELS = [
    ({"NAME": "Flurstück Größe", "NUMMER": 12, "FLAECHE": 1234.56, "DATUM": "2024-02-29"},
     {"type": "Polygon", "coordinates": [
         [[565000.125, 5933000.25], [565100.5, 5933000.25], [565100.5, 5933080.75], [565000.125, 5933080.75],
          [565000.125, 5933000.25]],
         [[565010, 5933010], [565010, 5933020], [565020, 5933020], [565020, 5933010], [565010, 5933010]]]}),
    ({"NAME": None, "NUMMER": None, "FLAECHE": None, "DATUM": None},
     {"type": "MultiPolygon", "coordinates": [
         [[[565200, 5933000], [565300, 5933000], [565300, 5933100], [565200, 5933000]]],
         [[[565400, 5933000], [565500, 5933000], [565500, 5933100], [565400, 5933000]]]]}),
    ({"NAME": "Straße „am Bach“ € Ærø", "NUMMER": 0, "FLAECHE": 0.0, "DATUM": "1999-12-31"},
     {"type": "Polygon", "coordinates": [
         [[565600, 5933000], [565700, 5933000], [565700, 5933100], [565600, 5933100], [565600, 5933000]]]}),
]

# Numbers whose widths differ: one with many decimals beside ones with long integer parts, a large value kept
# in exponent form, a tiny one; every one must come back as it went in.
NUMBERS = [1.123456, 12345.5, -98765432.25, 1e15, -1e-7, 0.000123, 5933000.125]


def collection(features, crs="EPSG::25832"):
    return json.dumps({"type": "FeatureCollection",
                       "crs": {"type": "name", "properties": {"name": "urn:ogc:def:crs:" + crs}},
                       "features": [{"type": "Feature", "properties": p, "geometry": g} for p, g in features]},
                      ensure_ascii=False)


def ogr_shapefile(s, name, features):
    s.write(name + ".geojson", collection(features))
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", s.path(name + ".shp"),
                    s.path(name + ".geojson")], check=True, capture_output=True)


def load_and_save(s, workfile, name, source_dir, target_dir):
    os.makedirs(target_dir, exist_ok=True)
    rc, out, err = s.run([workfile], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/%s VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/SHP NAME/%s DIRECTORY/%s/\nEOJ\n"
                         % (source_dir, name, name, target_dir))
    check(rc == 0, "session ran", out + err)
    written = os.path.join(target_dir, name + ".shp.shp")
    if not os.path.exists(written):
        written = os.path.join(target_dir, name + ".shp")
    check(os.path.exists(written), "SaveAs wrote the shapefile: %s" % os.listdir(target_dir), out + err)
    return written


def gdal_features(path):
    """The features as GDAL reads them, through ogr2ogr to GeoJSON."""
    p = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "-lco", "RFC7946=NO", "-lco", "COORDINATE_PRECISION=15",
                        "/vsistdout/", path], capture_output=True, text=True)
    check(p.returncode == 0, "ogr2ogr reads %s" % path, p.stderr)
    return json.loads(p.stdout)["features"]


def ring_orientations(path):
    """Per polygon record of a .shp: the signed area of each ring (shapefiles: outer rings clockwise, that is
    negative, holes counter-clockwise), read from the bytes as GDAL's own normalising read would hide it."""
    data = open(path, "rb").read()
    out, pos = [], 100
    while pos + 8 <= len(data):
        length = struct.unpack(">i", data[pos + 4:pos + 8])[0] * 2
        rec = data[pos + 8:pos + 8 + length]
        pos += 8 + length
        if struct.unpack("<i", rec[:4])[0] != 5:
            continue
        nparts, npoints = struct.unpack("<ii", rec[36:44])
        starts = list(struct.unpack("<%di" % nparts, rec[44:44 + 4 * nparts])) + [npoints]
        pts = struct.unpack("<%dd" % (2 * npoints), rec[44 + 4 * nparts:44 + 4 * nparts + 16 * npoints])
        areas = []
        for a, b in zip(starts, starts[1:]):
            ring = [(pts[2 * i], pts[2 * i + 1]) for i in range(a, b)]
            x0, y0 = ring[0]
            areas.append(sum((x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
                             for (x1, y1), (x2, y2) in zip(ring, ring[1:])) / 2)
        out.append(areas)
    return out


def epsg_of(prj):
    p = subprocess.run(["gdalsrsinfo", "-e", "-o", "epsg", prj], capture_output=True, text=True)
    return p.stdout.strip()


def same_geometry(a, b, tol=1e-6):
    """Both valid, with the same parts and rings: no point further than the tolerance from the other's."""
    from shapely.geometry import shape
    ga, gb = shape(a), shape(b)
    return (ga.is_valid and gb.is_valid and ga.geom_type.replace("Multi", "") == gb.geom_type.replace("Multi", "")
            and abs(ga.area - gb.area) < tol and ga.symmetric_difference(gb).area < tol
            and ga.hausdorff_distance(gb) < tol and ga.boundary.hausdorff_distance(gb.boundary) < tol)


def compare_parcels(features, where):
    """The parcels as GDAL read them from our file against the source, by their order."""
    parcels = [f for f in features if f["geometry"]]
    check(len(parcels) == len(PARCELS), "%s: one record per parcel: %d" % (where, len(parcels)))
    for (props, geometry), f in zip(PARCELS, parcels):
        got = f["properties"]
        for k, v in props.items():
            want = v if v != "" else None
            if k == "DATUM" and v:
                want = v.replace("-", "/")
            have = got.get(k)
            if isinstance(want, float) and have is not None:
                check(abs(have - want) < 1e-9, "%s: %s = %r, not %r" % (where, k, have, want))
            else:
                check(have == want or (k == "DATUM" and have == v), "%s: %s = %r, not %r" % (where, k, have, want))
        check(same_geometry(geometry, f["geometry"]), "%s: the geometry of %r: %s" % (where, props["NAME"],
                                                                                      json.dumps(f["geometry"])))


def case_parcels_in_utm_read_as_written(s):
    """Holes, two-part areas, umlauts and typographic quotes, NULLs, coordinates in EPSG:25832: GDAL reads our
    file with the source's values, rings, areas and coordinate system, the outer rings clockwise."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    ogr_shapefile(s, "flur", PARCELS)
    written = load_and_save(s, "a.wfl", "flur", s.tmp, s.path("out"))
    compare_parcels(gdal_features(written), "our file")
    base = written[:-4]
    check(open(base + ".cpg").read().strip().upper() in ("UTF-8", "UTF8", "65001"), "the code page file")
    check(os.path.exists(base + ".prj"), "the coordinate system is written: %s" % os.listdir(s.path("out")))
    check(epsg_of(base + ".prj") == "EPSG:25832", "GDAL finds EPSG:25832: %s" % epsg_of(base + ".prj"),
          open(base + ".prj").read())
    for areas in ring_orientations(written):
        check(areas[0] < 0, "outer ring clockwise: %r" % areas)
    holes = [a for areas in ring_orientations(written) for a in areas if a > 0]
    check(len(holes) == 1 and abs(holes[0] - 100) < 1e-6, "one hole, counter-clockwise: %r" % holes)
    from shapely.geometry import shape
    total = sum(shape(f["geometry"]).area for f in gdal_features(written) if f["geometry"])
    want = sum(shape(g).area for _, g in PARCELS)
    check(abs(total - want) < 1e-6, "the areas add up: %r, not %r" % (total, want))
    info = subprocess.run(["ogrinfo", "-al", "-so", written], capture_output=True, text=True).stdout
    check("Feature Count: 3" in info and "(565000.125000, 5933000.000000) - (565700.000000, 5933100.000000)" in info,
          "count and extent", info)


def case_written_files_load_and_write_the_same(s):
    """What we wrote, loaded by our reader and written again, is the same to GDAL: values, geometry and system."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    ogr_shapefile(s, "flur", PARCELS)
    first = load_and_save(s, "a.wfl", "flur", s.tmp, s.path("one"))
    name = os.path.basename(first)[:-4]
    second = load_and_save(s, "b.wfl", name, s.path("one"), s.path("two"))
    one, two = gdal_features(first), gdal_features(second)
    check(len(one) == len(two), "as many features: %d, %d" % (len(one), len(two)))
    for a, b in zip(one, two):
        pa = {k: v for k, v in a["properties"].items() if k != "OBJ_ID"}
        pb = {k: v for k, v in b["properties"].items() if k != "OBJ_ID"}
        check(pa == pb, "the same values: %r, %r" % (pa, pb))
        check(same_geometry(a["geometry"], b["geometry"]), "the same geometry")
    check(epsg_of(second[:-4] + ".prj") == "EPSG:25832", "the coordinate system is kept")
    compare_parcels(two, "written twice")


def case_numbers_of_every_width_keep_their_values(s):
    """A double field takes the widest integer part and the most decimals of all its values; none is blank."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    points = [({"WERT": v, "NR": i}, {"type": "Point", "coordinates": [565000 + i, 5933000 + i]})
              for i, v in enumerate(NUMBERS)]
    ogr_shapefile(s, "zahl", points)
    written = load_and_save(s, "a.wfl", "zahl", s.tmp, s.path("out"))
    got = sorted((f["properties"]["NR"], f["properties"]["WERT"]) for f in gdal_features(written))
    check([n for n, _ in got] == list(range(len(NUMBERS))), "every record: %r" % got)
    for (n, v), want in zip(got, NUMBERS):
        check(v is not None and math.isclose(v, want, rel_tol=1e-12, abs_tol=1e-9),
              "value %d: %r, not %r" % (n, v, want))


def case_lines_of_several_parts(s):
    """A two-part line comes back with both parts, each point in place to the millimetre fraction."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    lines = [({"NAME": "Grenze Süd"}, {"type": "MultiLineString", "coordinates": [
                 [[565000.001, 5933000.001], [565001.5, 5933001.25]],
                 [[565010, 5933010], [565011, 5933011], [565012, 5933010]]]}),
             ({"NAME": "Weg"}, {"type": "LineString", "coordinates": [[565100, 5933100], [565200.999, 5933150.5]]})]
    ogr_shapefile(s, "weg", lines)
    written = load_and_save(s, "a.wfl", "weg", s.tmp, s.path("out"))
    from shapely.geometry import shape
    from shapely.ops import unary_union
    by_name = {}
    for f in gdal_features(written):
        by_name.setdefault(f["properties"]["NAME"], []).append(shape(f["geometry"]))
    check(sorted(by_name) == ["Grenze Süd", "Weg"], "both lines: %r" % sorted(by_name))
    for props, g in lines:
        got = unary_union(by_name[props["NAME"]])
        want = shape(g)
        check(abs(got.length - want.length) < 1e-9 and got.hausdorff_distance(want) < 1e-9,
              "%s in place: %s" % (props["NAME"], got.wkt))


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-shp-peer-"))
