#!/usr/bin/env python3
"""Shapefiles other programs wrote (ogr2ogr, shapelib's tools, pyshp): every shape type, records without
geometry, multi-part records, every language-driver byte, the source's fields and its .prj go through Load,
Save (written back into the file) and Export, and GDAL reads the result record by record and vertex by vertex
as it read the source."""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
import session_tests as st  # noqa: E402
from session_tests import Failure, check  # noqa: E402


def need(*tools):
    for t in tools:
        if not shutil.which(t):
            raise Failure("%s missing" % t)


def ogr_from_csv(s, name, rows, nlt, extra=()):
    """A shapefile written by ogr2ogr from WKT rows (an empty WKT is a record without geometry)."""
    csv = s.path(name + ".csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("WKT,name,wert,leer,nr\n")
        for i, wkt in enumerate(rows):
            f.write('"%s",Nr %d ä,%s,,%d\n' % (wkt, i, 1.5 + i, i))
    p = subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", s.path(name + ".shp"), csv, "-oo", "GEOM_POSSIBLE_NAMES=WKT",
                        "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES", "-nlt", nlt] + list(extra),
                       capture_output=True, text=True)
    check(p.returncode == 0, "ogr2ogr wrote %s" % name, p.stderr)
    return s.path(name + ".shp")


def gdal_records(path):
    """Per record as GDAL reads it: the ISO WKT of its geometry (None without) and its fields."""
    from osgeo import ogr
    ds = ogr.Open(path)
    check(ds is not None, "GDAL opens %s" % path)
    layer = ds.GetLayer(0)
    out = []
    for f in layer:
        g = f.GetGeometryRef()
        out.append((g.ExportToIsoWkt() if g is not None else None, f.items()))
    return out


def layer_schema(path):
    from osgeo import ogr
    ds = ogr.Open(path)
    d = ds.GetLayer(0).GetLayerDefn()
    return [(d.GetFieldDefn(i).GetName(), d.GetFieldDefn(i).GetTypeName(), d.GetFieldDefn(i).GetWidth(),
             d.GetFieldDefn(i).GetPrecision()) for i in range(d.GetFieldCount())]


def session(s, name, commands, workfile="a.wfl"):
    rc, out, err = s.run([workfile], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/%s VARIABLE/PLM$DATEN\n"
                         "%sEOJ\n" % (s.tmp, name, commands))
    check(rc == 0, "session ran", out + err)
    return out + err


def write_back(s, name):
    return session(s, name, "Select ALL SILENT\nAddAttribute NOTIZ x /SEL\nSave %s.shp\n" % name)


def without(records, field):
    return [(g, {k: v for k, v in p.items() if k != field}) for g, p in records]


# Geometries of every kind: multi-part lines, a polygon with a hole and one of two parts, records without
# geometry between the others.
LINES = ["MULTILINESTRING ((0 0,10 0),(20 0,30 5,40 0))", "", "MULTILINESTRING ((0 10,10 10))",
         "MULTILINESTRING ((1 1,2 2),(3 3,4 4),(5 5,6 6))", ""]
AREAS = ["MULTIPOLYGON (((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2)))", "",
         "MULTIPOLYGON (((20 0,20 5,25 5,20 0)),((30 0,30 5,35 5,30 0)))"]
POINTS = ["POINT (1 2)", "", "POINT (3 4)"]
MULTIPOINTS = ["MULTIPOINT ((1 2),(3 4),(5 6))", "", "MULTIPOINT ((7 8))"]


def raise_dim(wkt, dim):
    """The 2D WKT with Z and/or M values: z = 100 + x, m = 200 + y."""
    if not wkt:
        return wkt
    import re
    head, _, body = wkt.partition(" ")
    def vertex(m):
        x, y = float(m.group(1)), float(m.group(2))
        extra = {"XYZ": " %g" % (100 + x), "XYM": " %g" % (200 + y), "XYZM": " %g %g" % (100 + x, 200 + y)}[dim]
        return "%s %s%s" % (m.group(1), m.group(2), extra)
    tag = {"XYZ": " Z", "XYM": " M", "XYZM": " ZM"}[dim]
    return head + tag + " " + re.sub(r"(-?[\d.]+) (-?[\d.]+)", vertex, body)


SUFFIX = {"XY": "", "XYZ": "Z", "XYM": "M", "XYZM": "ZM"}


def shift(wkt):
    """The 2D WKT moved into ETRS89 / UTM 32N's zone (x + 565000, y + 5933000)."""
    import re
    return re.sub(r"(-?[\d.]+) (-?[\d.]+)", lambda m: "%.3f %.3f" % (565000 + float(m.group(1)),
                                                                    5933000 + float(m.group(2))), wkt)


def pyshp_polygonz(s, name, wkts):
    """A PolygonZ file written by pyshp from WKT rows, with the fields of ogr_from_csv."""
    import shapefile
    from osgeo import ogr
    w = shapefile.Writer(s.path(name), shapeType=shapefile.POLYGONZ)
    w.field("name", "C", 80)
    w.field("wert", "N", 24, 15)
    w.field("leer", "C", 80)
    w.field("nr", "N", 9, 0)
    for i, wkt in enumerate(wkts):
        if wkt:
            g = ogr.CreateGeometryFromWkt(wkt)
            rings = [g.GetGeometryRef(p).GetGeometryRef(r).GetPoints() for p in range(g.GetGeometryCount())
                     for r in range(g.GetGeometryRef(p).GetGeometryCount())]
            w.polyz(rings)  # pyshp turns the rings as shapefiles hold them
        else:
            w.null()
        w.record("Nr %d ä" % i, 1.5 + i, None, i)
    w.close()
    return s.path(name + ".shp")


def case_every_type_written_back_as_gdal_read_it(s):
    """Points, multipoints, lines and polygons, 2D and with Z, records without geometry among them: written back
    by Save, GDAL reads the same records, the same parts and vertices and the same values (the one added
    attribute aside)."""
    need("ogr2ogr")
    table = [("pt", POINTS, "POINT", "XY"), ("mpt", MULTIPOINTS, "MULTIPOINT", "XY"), ("ln", LINES, "MULTILINESTRING", "XY"),
             ("pg", AREAS, "MULTIPOLYGON", "XY"), ("ptz", POINTS, "POINT", "XYZ"), ("mptz", MULTIPOINTS, "MULTIPOINT", "XYZ"),
             ("lnz", LINES, "MULTILINESTRING", "XYZ"), ("pgz", AREAS, "MULTIPOLYGON", "XYZ")]
    for name, rows, nlt, dim in table:
        wkts = [raise_dim(w, dim) if dim != "XY" else w for w in rows]
        if name == "pgz":
            # GDAL writes the hole of a 3D polygon clockwise and then reads it as a polygon of its own; pyshp
            # writes the rings as given.
            path = pyshp_polygonz(s, name, wkts)
        else:
            path = ogr_from_csv(s, name, wkts, nlt + SUFFIX[dim], ["-dim", dim])
        before = gdal_records(path)
        check(sum(1 for g, _ in before if g is None) == rows.count(""), "%s: the fixture has null records" % name)
        out = write_back(s, name)
        after = gdal_records(path)
        check(len(after) == len(before), "%s: %d records, not %d" % (name, len(after), len(before)), out)
        for i, ((g0, p0), (g1, p1)) in enumerate(zip(before, without(after, "NOTIZ"))):
            check(g0 == g1, "%s record %d: %s, not %s" % (name, i, g1, g0), out)
            check(p0 == p1, "%s record %d: %r, not %r" % (name, i, p1, p0), out)


def geom_type(path):
    from osgeo import ogr
    ds = ogr.Open(path)  # kept while its layer is asked
    return ogr.GeometryTypeToName(ds.GetLayer(0).GetGeomType())


def case_measures_written_back_as_found(s):
    """Lines, polygons, points and multipoints with measures (M, and Z with M) from ogr2ogr, null records among
    them: written back, GDAL reads the same type, vertices, heights and measures."""
    need("ogr2ogr")
    table = [("lnm", LINES, "MULTILINESTRING", "XYM"), ("lnzm", LINES, "MULTILINESTRING", "XYZM"),
             ("pgm", AREAS, "MULTIPOLYGON", "XYM"), ("ptm", POINTS, "POINT", "XYM"),
             ("mptm", MULTIPOINTS, "MULTIPOINT", "XYM"), ("ptzm", POINTS, "POINT", "XYZM")]
    from osgeo import ogr
    for name, rows, nlt, dim in table:
        path = ogr_from_csv(s, name, [raise_dim(w, dim) for w in rows], nlt + SUFFIX[dim], ["-dim", dim])
        before = gdal_records(path)
        check(any(g and " M" in g or g and " ZM" in g for g, _ in before), "%s: the fixture has measures" % name)
        kind = geom_type(path)
        out = write_back(s, name)
        after = gdal_records(path)
        check(geom_type(path) == kind, "%s: the same shape type: %s" % (name, geom_type(path)), out)
        check(len(after) == len(before), "%s: every record" % name, out)
        for i, ((g0, p0), (g1, p1)) in enumerate(zip(before, without(after, "NOTIZ"))):
            check(g0 == g1, "%s record %d: %s, not %s" % (name, i, g1, g0), out)
            check(p0 == p1, "%s record %d: %r, not %r" % (name, i, p1, p0), out)


def patch_ldid(path, byte):
    with open(path, "r+b") as f:
        f.seek(29)
        f.write(bytes([byte]))


def case_language_drivers_and_cpg_written_back_as_found(s):
    """Every language-driver byte other writers set, with and without a .cpg: the byte, the .cpg and every text's
    bytes come back as they were; GDAL reads the same texts."""
    need("ogr2ogr")
    # (encoding for ogr2ogr, the byte set afterwards or None, keep the .cpg)
    table = [("UTF-8", None, True), ("UTF-8", 0x00, False), ("CP1252", 0x57, True), ("CP1252", 0x57, False),
             ("CP1252", 0x58, False), ("CP1252", 0x03, False), ("CP437", 0x01, False), ("CP850", 0x02, False),
             ("CP852", 0x64, False), ("CP1250", 0xC8, False), ("ISO-8859-1", None, True), ("", None, True)]
    for i, (encoding, byte, keep_cpg) in enumerate(table):
        name = "cp%d" % i
        extra = ["-lco", "ENCODING=" + encoding] if encoding else []
        path = ogr_from_csv(s, name, LINES[:1] + ["MULTILINESTRING ((5 5,6 6))"], "MULTILINESTRING", extra)
        dbf, cpg = s.path(name + ".dbf"), s.path(name + ".cpg")
        if byte is not None:
            patch_ldid(dbf, byte)
        if not keep_cpg and os.path.exists(cpg):
            os.remove(cpg)
        raw = open(dbf, "rb").read()
        cpg_before = open(cpg, "rb").read() if os.path.exists(cpg) else None
        before = gdal_records(path)
        out = write_back(s, name)
        data = open(dbf, "rb").read()
        what = "%s (%s, byte %r, .cpg %r)" % (name, encoding, byte, cpg_before)
        check(data[29] == raw[29], "%s: language driver %#x, not %#x" % (what, data[29], raw[29]), out)
        cpg_after = open(cpg, "rb").read() if os.path.exists(cpg) else None
        check(cpg_after == cpg_before, "%s: .cpg %r" % (what, cpg_after), out)
        # The texts of the first field as stored, byte for byte.
        def texts(b):
            header, length = int.from_bytes(b[8:10], "little"), int.from_bytes(b[10:12], "little")
            count = int.from_bytes(b[4:8], "little")
            width = b[32 + 16]
            return [b[header + r * length + 1:header + r * length + 1 + width].rstrip(b" ") for r in range(count)]
        def first_field_offset(b):
            return b[32:43].rstrip(b"\0")
        check(first_field_offset(data) == first_field_offset(raw), "%s: first field kept" % what)
        check(texts(data) == texts(raw), "%s: %r, not %r" % (what, texts(data), texts(raw)), out)
        after = gdal_records(path)
        check([p["name"] for _, p in after] == [p["name"] for _, p in before],
              "%s: GDAL reads %r" % (what, [p["name"] for _, p in after]))


def case_fields_kept_by_save_as_elsewhere(s):
    """Saved into another folder: the source's field names (lower case), types and widths, a Real with whole
    values and a column that is empty everywhere; GDAL reads the same values."""
    need("ogr2ogr")
    path = ogr_from_csv(s, "felder", LINES, "MULTILINESTRING")
    want = layer_schema(path)
    os.makedirs(s.path("out"))
    out = session(s, "felder", "SaveAs /batch FORMAT/SHP NAME/felder DIRECTORY/%s/\n" % s.path("out"))
    written = s.path("out/felder.shp")
    if not os.path.exists(written):
        written = s.path("out/felder.shp.shp")
    check(os.path.exists(written), "written: %s" % os.listdir(s.path("out")), out)
    got = layer_schema(written)
    check(got[:len(want)] == want, "fields %r, not %r" % (got, want), out)
    check([r for r in gdal_records(written)] == gdal_records(path), "the same records", out)


def case_prj_through_proj_written_back_as_it_came(s):
    """A NAD83 geographic .prj (not in the installation's table) names the plan's system through PROJ and comes
    back as it was; an export to GeoJSON puts the points where GDAL does."""
    need("ogr2ogr")
    path = ogr_from_csv(s, "nad", ["MULTILINESTRING ((-75.5 40.25,-75.25 40.5))"], "MULTILINESTRING",
                        ["-a_srs", "EPSG:4269"])
    prj = open(s.path("nad.prj"), "rb").read()
    os.makedirs(s.path("out"))
    out = session(s, "nad", "SaveAs /batch FORMAT/SHP NAME/nad DIRECTORY/%s/\n" % s.path("out"))
    check(open(s.path("out/nad.prj"), "rb").read() == prj, "the .prj as it came", out)
    out = write_back(s, "nad")
    check(open(s.path("nad.prj"), "rb").read() == prj, "the .prj written back as it came", out)


def case_multipatch_read_as_gdal_reads_it(s):
    """A multipatch of pyshp (a triangle strip, a fan, an outer ring with its hole) loads as areas with their
    heights: written out again, GDAL reads the same polygons and heights as from the multipatch."""
    need("ogr2ogr")
    import shapefile
    w = shapefile.Writer(s.path("mp"), shapeType=shapefile.MULTIPATCH)
    w.field("name", "C", 20)
    w.multipatch([[[0, 0, 1], [0, 1, 2], [1, 0, 3], [1, 1, 4]],
                  [[5, 5, 1], [6, 5, 1], [6, 6, 1], [5, 6, 1]],
                  [[10, 10, 0], [10, 20, 0], [20, 20, 0], [20, 10, 0], [10, 10, 0]],
                  [[12, 12, 0], [14, 12, 0], [14, 14, 0], [12, 14, 0], [12, 12, 0]]],
                 partTypes=[shapefile.TRIANGLE_STRIP, shapefile.TRIANGLE_FAN, shapefile.OUTER_RING,
                            shapefile.INNER_RING])
    w.record("Haus")
    w.null()
    w.record("ohne")
    w.close()
    from osgeo import ogr
    before = gdal_records(s.path("mp.shp"))
    os.makedirs(s.path("out"))
    out = session(s, "mp", "SaveAs /batch FORMAT/SHP NAME/mp DIRECTORY/%s/\n" % s.path("out"))
    check("Plan geoeffnet" not in out or "mp" in out, "loaded", out)
    written = s.path("out/mp.shp")
    check(os.path.exists(written), "written: %s" % os.listdir(s.path("out")), out)
    after = gdal_records(written)
    check(len(after) == len(before) == 2, "two records: %r" % after, out)
    def polygons(wkt):
        """Every polygon of the record, its rings as sorted vertex sets (x, y, z): GDAL gives triangles of strips
        and fans as TINs, we as polygons; the rings' direction is the writer's."""
        g = ogr.CreateGeometryFromWkt(wkt)
        out = []
        def walk(g):
            name = g.GetGeometryName()
            if name in ("POLYGON", "TRIANGLE"):
                out.append(sorted(tuple(sorted(set(g.GetGeometryRef(r).GetPoints())))
                                  for r in range(g.GetGeometryCount())))
            else:
                for i in range(g.GetGeometryCount()):
                    walk(g.GetGeometryRef(i))
        walk(g)
        return sorted(out)
    a, b = polygons(before[0][0]), polygons(after[0][0])
    check(len(a) == 5 and a == b, "the same five polygons with their heights: %s / %s" % (before[0][0], after[0][0]),
          out)
    check(after[1][0] is None and after[1][1]["name"] == "ohne", "the null record: %r" % (after[1],))


def case_shapelib_null_shapes_and_parts(s):
    """shapelib's tools: an arc file with a null shape and a three-part arc; Save keeps three records, one with
    three parts; GeoJSON export gives one feature per record, the null record without geometry."""
    need("shpcreate", "shpadd", "dbfcreate", "dbfadd", "ogr2ogr")
    base = s.path("sl")
    run = lambda *a: subprocess.run(list(a), check=True, capture_output=True)
    run("shpcreate", base, "arc")
    run("shpadd", base, "0", "0", "10", "0", "+", "20", "0", "30", "0", "+", "40", "0", "50", "5", "60", "0")
    run("shpadd", base)
    run("shpadd", base, "0", "10", "10", "10")
    run("dbfcreate", base, "-s", "name", "12", "-n", "nr", "5", "0")
    for name, nr in (("drei", "1"), ("leer", "2"), ("eins", "3")):
        run("dbfadd", base, name, nr)
    before = gdal_records(base + ".shp")
    check(before[1][0] is None, "shapelib wrote a null shape: %r" % before)
    out = session(s, "sl", "Select ALL SILENT\nExport FORMAT/GEOJSON RESOLUTION/0.0000001 CRS/EPSG:25832 "
                  "\"NAME/%s\"\nn\n" % s.path("ex"))
    out += write_back(s, "sl")
    after = gdal_records(base + ".shp")
    check([g for g, _ in after] == [g for g, _ in before], "records: %r" % after, out)
    ex = json.load(open(s.path("ex.json")))["features"] if os.path.exists(s.path("ex.json")) else None
    check(ex is not None and len(ex) == 3, "three features: %r" % ex, out)
    by = {f["properties"]["name"]: f["geometry"] for f in ex}
    check(by["leer"] is None, "the null record has no geometry: %r" % by["leer"])
    check(by["drei"]["type"] == "MultiLineString" and len(by["drei"]["coordinates"]) == 3, "three parts: %r" % by["drei"])
    check(by["eins"]["type"] == "LineString", "one part: %r" % by["eins"])


def points(g):
    """Every vertex of a geometry, its parts and rings in order."""
    if g.GetGeometryCount() == 0:
        return g.GetPoints() or []
    return [p for i in range(g.GetGeometryCount()) for p in points(g.GetGeometryRef(i))]


def case_geojson_export_keeps_z_and_null_records(s):
    """Lines and polygons with Z from ogr2ogr, records without geometry among them, exported to GeoJSON: one
    feature per record with the heights GDAL reads from the source, the null records without geometry, the
    field "name" under its own name."""
    need("ogr2ogr")
    from osgeo import ogr
    for name, rows, nlt in (("lz", LINES, "MULTILINESTRING"), ("az", AREAS, "MULTIPOLYGON")):
        path = ogr_from_csv(s, name, [raise_dim(shift(w), "XYZ") for w in rows], nlt + "Z",
                            ["-dim", "XYZ", "-a_srs", "EPSG:25832"])
        before = gdal_records(path)
        target = s.path(name + "_ex")
        out = session(s, name, "Select ALL SILENT\nExport FORMAT/GEOJSON RESOLUTION/0.0000001 CRS/EPSG:25832 "
                      "\"NAME/%s.geojson\"\nn\n" % target, workfile=name + ".wfl")
        p = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "-s_srs", "EPSG:4326", "-t_srs", "EPSG:25832", "/vsistdout/",
                            target + ".geojson"], capture_output=True, text=True)
        check(p.returncode == 0, "GDAL reads the export", p.stderr + out)
        got = json.loads(p.stdout)["features"]
        check(len(got) == len(before), "%s: %d features, not %d" % (name, len(got), len(before)), out)
        for (g0, p0), f in zip(before, got):
            check(f["properties"].get("name") == p0["name"] and "Name" not in f["properties"],
                  "%s: the field name as it was: %r" % (name, f["properties"]), out)
            if g0 is None:
                check(f["geometry"] is None, "%s: no geometry: %r" % (name, f["geometry"]))
                continue
            a, b = ogr.CreateGeometryFromWkt(g0), ogr.CreateGeometryFromJson(json.dumps(f["geometry"]))
            check(b.Is3D(), "%s: Z kept: %s" % (name, b.ExportToIsoWkt()))
            pa, pb = points(a), points(b)
            # The export's 7 decimals of a degree are about a centimetre; the heights are exact.
            near = lambda ps: sorted((round(x, 1), round(y, 1), z) for x, y, z in ps)
            check(near(pa) == near(pb),
                  "%s: vertices and heights %r, not %r" % (name, pb, pa))
        # KML likewise: a placemark per record, the null records among them, the heights kept.
        out = session(s, name, "Select ALL SILENT\nExport FORMAT/KML RESOLUTION/0.0000001 CRS/EPSG:25832 "
                      "\"NAME/%s\"\nn\n" % target, workfile=name + "k.wfl")
        ds = ogr.Open(target + ".kml")
        check(ds is not None, "%s: GDAL opens the KML" % name, out)
        placemarks = list(ds.GetLayer(0))
        check(len(placemarks) == len(before), "%s: %d placemarks, not %d" % (name, len(placemarks), len(before)), out)
        check(sum(1 for f in placemarks if f.GetGeometryRef() is None) == rows.count(""),
              "%s: the null records without geometry" % name, out)
        check(all(f.GetGeometryRef().Is3D() for f in placemarks if f.GetGeometryRef() is not None),
              "%s: heights in the KML" % name, out)


def moved(wkt, dx, dy, scale=1.0):
    """The WKT with every vertex at (dx + x * scale, dy + y * scale)."""
    import re
    return re.sub(r"(-?[\d.]+) (-?[\d.]+)", lambda m: "%.9f %.9f" % (dx + float(m.group(1)) * scale,
                                                                    dy + float(m.group(2)) * scale), wkt)


def case_other_system_transformed_into_the_work_files(s):
    """A plan in ETRS89 / UTM 32N loaded first sets the work file's system; shapefiles of ogr2ogr in DHDN /
    Gauss-Krueger zone 3 and in WGS 84 (degrees) load transformed into it: saved elsewhere, GDAL reads the
    vertices where its own transformation of the source puts them, with a .prj of UTM 32N, and every record
    (those without geometry too). Written back into the source files, they stay in their own system."""
    need("ogr2ogr")
    from osgeo import ogr, osr
    ogr_from_csv(s, "utm", [shift(LINES[0])], "MULTILINESTRING", ["-a_srs", "EPSG:25832"])
    table = [("gk", 31467, 3565000, 5935000, 1.0, LINES), ("geo", 4326, 10.0, 53.5, 0.0001, AREAS)]
    for name, epsg, dx, dy, scale, rows in table:
        nlt = "MULTILINESTRING" if rows is LINES else "MULTIPOLYGON"
        path = ogr_from_csv(s, name, [moved(w, dx, dy, scale) for w in rows], nlt, ["-a_srs", "EPSG:%d" % epsg])
        kept = {ext: open(s.path(name + ext), "rb").read() for ext in (".shp", ".shx", ".dbf", ".prj")}
        reference = s.path(name + "_ref.shp")
        p = subprocess.run(["ogr2ogr", "-t_srs", "EPSG:25832", reference, path], capture_output=True, text=True)
        check(p.returncode == 0, "GDAL transformed %s" % name, p.stderr)
        outdir = s.path("out_" + name)
        os.makedirs(outdir)
        out = session(s, "utm", "Load FORMAT/SHP NAME/%s VARIABLE/PLM$DATEN\nSaveAs /batch FORMAT/SHP NAME/%s "
                      "DIRECTORY/%s/\n" % (name, name, outdir), workfile=name + ".wfl")
        check("Plan %s.shp: Koordinaten von EPSG:%d in das System der Arbeitsdatei EPSG:25832 umgerechnet"
              % (name, epsg) in out, "%s: the load says it transformed" % name, out)
        written = os.path.join(outdir, name + ".shp")
        check(os.path.exists(written), "%s written: %s" % (name, os.listdir(outdir)), out)
        ds = ogr.Open(written)
        srs = ds.GetLayer(0).GetSpatialRef()
        check(srs is not None and srs.AutoIdentifyEPSG() == 0 and srs.GetAuthorityCode(None) == "25832",
              "%s: written with a .prj of UTM 32N: %s" % (name, srs.ExportToWkt() if srs else None), out)
        got, want = gdal_records(written), gdal_records(reference)
        check(len(got) == len(want) == len(rows), "%s: %d records, not %d" % (name, len(got), len(want)), out)
        for i, ((g1, p1), (g0, p0)) in enumerate(zip(got, want)):
            check(p1["name"] == p0["name"], "%s record %d: %r, not %r" % (name, i, p1, p0), out)
            if g0 is None:
                check(g1 is None, "%s record %d: no geometry, not %s" % (name, i, g1), out)
                continue
            a, b = points(ogr.CreateGeometryFromWkt(g0)), points(ogr.CreateGeometryFromWkt(g1))
            far = max(max(abs(u[0] - v[0]), abs(u[1] - v[1])) for u, v in zip(a, b)) if len(a) == len(b) else None
            check(far is not None and far < 0.01, "%s record %d: %s, GDAL puts it at %s" % (name, i, g1, g0), out)
        # Written back into the source files, the plan goes back into their own system: the shapes and the .prj
        # as they were (the records' geometry was not edited), the new attribute beside the old ones.
        before = gdal_records(path)
        out = session(s, "utm", "Load FORMAT/SHP NAME/%s VARIABLE/PLM$DATEN\nSelect ALL SILENT\n"
                      "AddAttribute NOTIZ x /SEL\nSave %s.shp\n" % (name, name), workfile=name + "w.wfl")
        check("%s.shp geschrieben" % name in out, "%s: written back" % name, out)
        for ext in (".shp", ".shx", ".prj"):
            check(open(s.path(name + ext), "rb").read() == kept[ext], "%s%s as it was" % (name, ext), out)
        check(without(gdal_records(path), "NOTIZ") == before, "%s: GDAL reads the same records" % name, out)


def case_unknown_system_refused(s):
    """Into a work file in UTM 32N, a shapefile whose .prj no system matches is not loaded: the message names
    the .prj and the work file's system, and the plan is not there. Nor is one with a record that does not
    transform."""
    need("ogr2ogr")
    ogr_from_csv(s, "utm", [shift(LINES[0])], "MULTILINESTRING", ["-a_srs", "EPSG:25832"])
    ogr_from_csv(s, "wirr", [shift(LINES[2])], "MULTILINESTRING")
    with open(s.path("wirr.prj"), "w") as f:
        f.write('PROJCS["Eigenes",GEOGCS["Unbekannt",DATUM["keins"]],PROJECTION["Nirgends"]]')
    os.makedirs(s.path("out"))
    out = session(s, "utm", "Load FORMAT/SHP NAME/wirr VARIABLE/PLM$DATEN\nPlanverwaltung GETPLANS\n")
    check("Plan wirr wurde nicht geladen" in out and "wirr.shp:" not in out, "not loaded", out)
    check("Das Koordinatensystem in %s ist unbekannt, die Arbeitsdatei hat EPSG:25832" % s.path("wirr.prj") in out,
          "the refusal names the .prj and the work file's system", out)
    # A record outside the area of its system (latitude 95) does not transform: the whole file is refused.
    ogr_from_csv(s, "weit", ["POINT (10 53)", "", "POINT (10 95)"], "POINT", ["-a_srs", "EPSG:4326"])
    out = session(s, "utm", "Load FORMAT/SHP NAME/weit VARIABLE/PLM$DATEN\nPlanverwaltung GETPLANS\n",
                  workfile="w.wfl")
    check("Satz 3 lässt sich nicht von EPSG:4326 nach EPSG:25832 umrechnen" in out
          and "Plan weit wurde nicht geladen" in out and "weit.shp:" not in out, "refused for its third record", out)
    # The same file loads when the work file has no system yet (as it is, the .prj kept for the write-back).
    rc, out, err = s.run(["b.wfl"], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/wirr VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/SHP NAME/wirr DIRECTORY/%s/\nEOJ\n" % (s.tmp, s.path("out")))
    check(os.path.exists(s.path("out/wirr.shp")) and "ist unbekannt" not in out, "loaded alone", out + err)


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-shp-foreign-"))
