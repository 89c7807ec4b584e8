#!/usr/bin/env python3
"""A shapefile written back changes only where the user changed it. Sets from other writers (GDAL with layer
options and -dim XYZM, QGIS's writer, pyshp, shapelib's tools, and tables written byte by byte with more digits
than their fields declare, null marks, an end byte, no fields at all) are loaded, one record is edited, and after
Save every other record's raw .shp and .dbf bytes are the original's, and GDAL reads the edited record as it was
edited, in the file's own forms.

shp_patch.py <case> --bin ... --plugins ... --data ..."""
import os
import shutil
import struct
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
import session_tests as st  # noqa: E402
from session_tests import Failure, check  # noqa: E402


def need(*tools):
    for t in tools:
        if not shutil.which(t):
            raise Failure("%s missing" % t)


# ---- the files as bytes ----

def shp_records(path):
    """The content bytes of every record (without the 8-byte record header), in record order by the .shx."""
    base = path[:-4]
    shx = open(base + ".shx", "rb").read()
    shp = open(path, "rb").read()
    out = []
    for i in range((len(shx) - 100) // 8):
        offset, length = struct.unpack(">ii", shx[100 + 8 * i:108 + 8 * i])
        number, stored = struct.unpack(">ii", shp[2 * offset:2 * offset + 8])
        check(number == i + 1 and stored == length, "%s: record %d has header %d/%d" % (path, i, number, stored))
        out.append(shp[2 * offset + 8:2 * offset + 8 + 2 * length])
    return out


def dbf_parts(path):
    """(header bytes, records, what follows the last record) of a table."""
    data = open(path, "rb").read()
    count, header, length = struct.unpack("<IHH", data[4:12])
    records = [data[header + r * length:header + (r + 1) * length] for r in range(count)]
    return data[:header], records, data[header + count * length:]


def dbf_fields(header):
    """(name, letter, width, decimals, offset) of each field."""
    out, offset = [], 1
    for i in range((len(header) - 33) // 32):
        d = header[32 + 32 * i:64 + 32 * i]
        if d[0] == 0x0D:
            break
        letter = chr(d[11])
        width, decimals = (d[16], d[17]) if letter in "NF" else (d[16] | d[17] << 8, 0)
        out.append((d[:11].rstrip(b"\0").decode("latin-1"), letter, width, decimals, offset))
        offset += width
    return out


def field_bytes(header, record, name):
    for n, _, width, _, offset in dbf_fields(header):
        if n == name:
            return record[offset:offset + width]
    raise Failure("no field %s" % name)


def snapshot(path):
    base = path[:-4]
    return {"shp": shp_records(path) if os.path.exists(path) else None,
            "dbf": dbf_parts(base + ".dbf"),
            "raw": {ext: open(base + ext, "rb").read() for ext in (".shp", ".shx", ".dbf", ".cpg", ".prj")
                    if os.path.exists(base + ext)}}


def gdal_features(path):
    """Per record as GDAL reads it: (ISO WKB of its geometry or None, its fields)."""
    from osgeo import ogr
    ds = ogr.Open(path)
    check(ds is not None, "GDAL opens %s" % path)
    out = []
    for f in ds.GetLayer(0):
        g = f.GetGeometryRef()
        out.append((bytes(g.ExportToIsoWkb()) if g is not None else None, f.items()))
    return out


def wkb(wkt):
    from osgeo import ogr
    return bytes(ogr.CreateGeometryFromWkt(wkt).ExportToIsoWkb())


def session(s, name, commands, workfile="a.wfl"):
    rc, out, err = s.run([workfile], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/%s VARIABLE/PLM$DATEN\n"
                         "%sEOJ\n" % (s.tmp, name, commands), timeout=60)
    check(rc == 0, "session ran", out + err)
    return out + err


def set_value(field, key, value, field_to_set=None):
    """The commands that give the record whose `field` is `key` the value (of field_to_set, else of field)."""
    return "FindByAttributes %s/%s\nAddAttribute %s %s /SEL\n" % (field, key, field_to_set or field, value)


def move(frm, to):
    return "MovePoint %r %r\n#P %r %r\n" % (frm[0], frm[1], to[0], to[1])


# ---- fixtures of independent writers ----

def ogr_csv(s, name, rows, nlt, header="WKT,name,wert,nr", extra=()):
    csv = s.path(name + ".csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write(header + "\n" + "".join(r + "\n" for r in rows))
    p = subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", s.path(name + ".shp"), csv, "-oo", "GEOM_POSSIBLE_NAMES=WKT",
                        "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES", "-nlt", nlt] + list(extra),
                       capture_output=True, text=True)
    check(p.returncode == 0, "ogr2ogr wrote %s" % name, p.stderr)
    return s.path(name + ".shp")


def gdal_polygons(s, name):
    # A Windows-1252 table, a Real of GDAL's 24.15, a record with null number and date ("*" and "0" marks).
    return ogr_csv(s, name, ['"POLYGON ((0 0,0 10,10 10,10 0,0 0))",eins,1.5,1,2024/05/17',
                             '"POLYGON ((20 0,20 10,30 10,30 0,20 0))",zwei,,2,',
                             '"POLYGON ((40 0,40 10,50 10,50 0,40 0))",drei ä,3.125,3,1999/12/31'],
                   "POLYGON", header="WKT,name,wert,nr,tag", extra=["-lco", "ENCODING=CP1252", "-lco", "RESIZE=YES"])


def gdal_pointzm(s, name):
    return ogr_csv(s, name, ['"POINT ZM (1 2 3 4)",a,1,1', '"POINT ZM (5 6 7 8)",b,2,2', '"POINT ZM (9 9 9 9)",c,3,3'],
                   "POINTZM", extra=["-dim", "XYZM"])


def gdal_multipointz(s, name):
    return ogr_csv(s, name, ['"MULTIPOINT Z ((1 2 3),(4 5 6))",a,1,1', '"MULTIPOINT Z ((7 8 9))",b,2,2',
                             '"MULTIPOINT Z ((10 10 1),(11 11 2),(12 12 3))",c,3,3'],
                   "MULTIPOINTZ", extra=["-dim", "XYZ"])


def gdal_linesm(s, name):
    return ogr_csv(s, name, ['"LINESTRING M (0 0 10,10 0 20,20 0 30,30 0 40)",a,1,1', '"LINESTRING M (0 5 1,10 5 2)",b,2,2',
                             '"LINESTRING M (0 9 5,5 9 6)",c,3,3'], "LINESTRINGM", extra=["-dim", "XYM"])


def pyshp_island(s, name):
    """PolygonZ: a clockwise ring inside another clockwise one (an outer ring by the rule: an island)."""
    import shapefile
    w = shapefile.Writer(s.path(name), shapeType=shapefile.POLYGONZ)
    w.field("NR", "N", 5)
    w.polyz([[(0, 0, 1), (0, 10, 1), (10, 10, 1), (10, 0, 1), (0, 0, 1)],
             [(2, 2, 2), (2, 8, 2), (8, 8, 2), (8, 2, 2), (2, 2, 2)]])
    w.record(1)
    w.polyz([[(20, 0, 1), (20, 10, 1), (30, 10, 1), (30, 0, 1), (20, 0, 1)]])
    w.record(2)
    w.polyz([[(40, 0, 1), (40, 10, 1), (50, 10, 1), (50, 0, 1), (40, 0, 1)],
             [(42, 2, 2), (48, 2, 2), (48, 8, 2), (42, 8, 2), (42, 2, 2)]])
    w.record(3)
    w.close()
    return s.path(name + ".shp")


def pyshp_multipatch(s, name):
    import shapefile
    w = shapefile.Writer(s.path(name), shapeType=shapefile.MULTIPATCH)
    w.field("name", "C", 20)
    w.multipatch([[[0, 0, 1], [0, 1, 2], [1, 0, 3], [1, 1, 4]], [[5, 5, 1], [6, 5, 1], [6, 6, 1], [5, 6, 1]],
                  [[10, 10, 0], [10, 20, 0], [20, 20, 0], [20, 10, 0], [10, 10, 0]],
                  [[12, 12, 0], [14, 12, 0], [14, 14, 0], [12, 14, 0], [12, 12, 0]]],
                 partTypes=[shapefile.TRIANGLE_STRIP, shapefile.TRIANGLE_FAN, shapefile.OUTER_RING,
                            shapefile.INNER_RING])
    w.record("Haus")
    w.null()
    w.record("ohne")
    w.multipatch([[[30, 30, 5], [30, 31, 5], [31, 30, 5]]], partTypes=[shapefile.TRIANGLE_FAN])
    w.record("Dach")
    w.close()
    return s.path(name + ".shp")


QGIS_WRITER = r'''
import os, sys
os.environ["QT_QPA_PLATFORM"] = "offscreen"
from qgis.core import (QgsApplication, QgsVectorLayer, QgsFeature, QgsGeometry, QgsField, QgsVectorFileWriter,
                       QgsCoordinateTransformContext)
from qgis.PyQt.QtCore import QVariant, QDate
app = QgsApplication([], False, sys.argv[1])
app.initQgis()
layer = QgsVectorLayer("Polygon?crs=EPSG:25832", "q", "memory")
pr = layer.dataProvider()
pr.addAttributes([QgsField("name", QVariant.String, len=20), QgsField("zahl", QVariant.Int),
                  QgsField("wert", QVariant.Double, len=12, prec=4), QgsField("tag", QVariant.Date)])
layer.updateFields()
rows = [("eins", 1, 1.5, QDate(2024, 5, 17)), ("zwei", None, None, None), ("drei", 3, 3.25, QDate(2020, 1, 2))]
for i, (n, z, w, t) in enumerate(rows):
    f = QgsFeature(layer.fields())
    x = 565000 + 20 * i
    f.setGeometry(QgsGeometry.fromWkt("POLYGON((%d 5933000,%d 5933010,%d 5933010,%d 5933000,%d 5933000))"
                                      % (x, x, x + 10, x + 10, x)))
    f.setAttributes([n, z, w, t])
    pr.addFeature(f)
o = QgsVectorFileWriter.SaveVectorOptions()
o.driverName = "ESRI Shapefile"
o.fileEncoding = "UTF-8"
r = QgsVectorFileWriter.writeAsVectorFormatV3(layer, sys.argv[2], QgsCoordinateTransformContext(), o)
sys.exit(0 if r[0] == 0 else 1)
'''


def qgis_polygons(s, name):
    script = s.path("qgis_writer.py")
    with open(script, "w") as f:
        f.write(QGIS_WRITER)
    env = dict(os.environ, HOME=s.tmp, XDG_RUNTIME_DIR=s.tmp)
    p = subprocess.run(["/usr/bin/python3", script, s.path("qgis-profile"), s.path(name + ".shp")],
                       capture_output=True, text=True, env=env, timeout=120)
    check(p.returncode == 0 and os.path.exists(s.path(name + ".shp")), "QGIS wrote %s" % name, p.stderr)
    return s.path(name + ".shp")


def shapelib_arcs(s, name):
    need("shpcreate", "shpadd", "dbfcreate", "dbfadd")
    base = s.path(name)
    run = lambda *a: subprocess.run(list(a), check=True, capture_output=True)
    run("shpcreate", base, "arc")
    run("shpadd", base, "0", "0", "10", "0", "+", "20", "0", "30", "0")
    run("shpadd", base)
    run("shpadd", base, "0", "10", "10", "10")
    run("dbfcreate", base, "-s", "name", "12", "-n", "nr", "5", "0")
    for n, nr in (("zwei", "1"), ("leer", "2"), ("eins", "3")):
        run("dbfadd", base, n, nr)
    return base + ".shp"


def struct_dbf(path, fields, rows, end=True, ldid=0x57):
    """A dBASE table as older programs wrote it: values as given (more digits than declared, "*" and "0" marks)."""
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(w for _, _, w, _ in fields)
    head = struct.pack("<BBBBIHH", 3, 99, 1, 2, len(rows), header_length, record_length) + b"\0" * 17 + \
        bytes([ldid]) + b"\0\0"
    for name, letter, width, decimals in fields:
        head += name.encode().ljust(11, b"\0") + letter.encode() + b"\0" * 4 + bytes([width, decimals]) + b"\0" * 14
    body = b""
    for r in rows:
        body += b" " + b"".join(v.encode("cp1252").ljust(w) if t in "CD" else v.encode().rjust(w)
                                for (_, t, w, _), v in zip(fields, r))
    with open(path, "wb") as f:
        f.write(head + b"\r" + body + (b"\x1a" if end else b""))


def points_by_pyshp(s, name, n):
    import shapefile
    w = shapefile.Writer(s.path(name), shapeType=shapefile.POINT)
    w.field("X", "C", 1)
    for i in range(n):
        w.point(10 * i, 5)
        w.record("a")
    w.close()


def struct_table(s, name):
    points_by_pyshp(s, name, 4)
    struct_dbf(s.path(name + ".dbf"),
               [("NAME", "C", 10, 0), ("AREA", "N", 12, 3), ("WERT", "N", 20, 3), ("NUL", "N", 10, 2),
                ("DAT", "D", 8, 0)],
               [("eins", "0.1111049", "12.345678901234567", "**********", "00000000"),
                ("zwei", "2.5", "1.2345678901234567", "      1.50", "20240517"),
                ("drei", "3.14159265", "98765.432109876543", "**********", "00000000"),
                ("vier", "   4", "0.1", "0", "19991231")])
    return s.path(name + ".shp")


def struct_no_fields(s, name):
    points_by_pyshp(s, name, 3)
    struct_dbf(s.path(name + ".dbf"), [], [(), (), ()])
    return s.path(name + ".shp")


# ---- what the edited record must be ----

def same_except(before, after, edited, what):
    """Every record but `edited` as it was, in .shp and .dbf; the .dbf's header and tail as they were."""
    shp0, shp1 = before["shp"], after["shp"]
    if shp0 is not None:
        check(len(shp1) == len(shp0), "%s: %d shapes, not %d" % (what, len(shp1), len(shp0)))
        for i, (a, b) in enumerate(zip(shp0, shp1)):
            if i not in edited:
                check(a == b, "%s: shape %d changed:\n%r\n%r" % (what, i, a, b))
    (h0, r0, t0), (h1, r1, t1) = before["dbf"], after["dbf"]
    check(h1 == h0, "%s: table header changed:\n%r\n%r" % (what, h0, h1))
    check(t1 == t0, "%s: table end %r, not %r" % (what, t1, t0))
    check(len(r1) == len(r0), "%s: %d table records, not %d" % (what, len(r1), len(r0)))
    for i, (a, b) in enumerate(zip(r0, r1)):
        if i not in edited:
            check(a == b, "%s: table record %d changed:\n%r\n%r" % (what, i, a, b))


def gdal_edit(before_path, path, record, geometry=None, values=None):
    """GDAL reads the edited record with that geometry (WKT) and those values; the others as before."""
    def check_it(before, after, what):
        b, a = before["gdal"], gdal_features(path)
        check(len(a) == len(b), "%s: GDAL reads %d records" % (what, len(a)))
        for i, ((g0, v0), (g1, v1)) in enumerate(zip(b, a)):
            if i != record:
                check((g0, v0) == (g1, v1), "%s: GDAL reads record %d as %r, not %r" % (what, i, (g1, v1), (g0, v0)))
                continue
            check(g1 == (wkb(geometry) if geometry else g0), "%s: record %d's geometry %r" % (what, i, g1))
            want = dict(v0, **(values or {}))
            check(v1 == want, "%s: record %d's values %r, not %r" % (what, i, v1, want))
    return check_it


def field_kept(name, record, field, width=None):
    """Field `field` of record `record` is the original's bytes (padded to `width` when it widened)."""
    def check_it(before, after, what):
        h0, r0, _ = before["dbf"]
        h1, r1, _ = after["dbf"]
        a, b = field_bytes(h0, r0[record], field), field_bytes(h1, r1[record], field)
        check(b == (a.ljust(width) if width else a), "%s: %s of record %d is %r, not %r" % (what, field, record, b, a))
    return check_it


def shape_of(record, test):
    def check_it(before, after, what):
        test(after["shp"][record], what)
    return check_it


def point_zm(content, what):
    check(len(content) == 36 and struct.unpack("<i", content[:4])[0] == 11,
          "%s: the edited point is a PointZ record with its measure: %r" % (what, content))
    check(struct.unpack("<4d", content[4:]) == (15.0, 16.0, 7.0, 8.0), "%s: x y z m %r" % (what, content))


def rings_as_read(content, what):
    """The island stays clockwise: both rings of the edited record run as they were written."""
    n_parts, n = struct.unpack("<ii", content[36:44])
    xy = struct.unpack("<%dd" % (2 * n), content[44 + 4 * n_parts:44 + 4 * n_parts + 16 * n])
    pts = [(xy[2 * k], xy[2 * k + 1]) for k in range(n)]
    check(pts == [(0, 0), (0, 10), (11, 11), (10, 0), (0, 0), (2, 2), (2, 8), (8, 8), (8, 2), (2, 2)],
          "%s: rings %r" % (what, pts))


def patch_parts(want, moved):
    """The edited record is a multipatch with its part types as read and the moved vertex where it was put."""
    def test(content, what):
        n_parts, n = struct.unpack("<ii", content[36:44])
        types = struct.unpack("<%di" % n_parts, content[44 + 4 * n_parts:44 + 8 * n_parts])
        at = 44 + 8 * n_parts
        xy = [struct.unpack("<2d", content[at + 16 * k:at + 16 * k + 16]) for k in range(n)]
        check(struct.unpack("<i", content[:4])[0] == 31 and types == want,
              "%s: a multipatch with its part types as read: %r" % (what, types))
        check(moved in xy, "%s: the vertex moved to %r: %r" % (what, moved, xy))
    return test


def gdal_multipatch(s, name):
    # GDAL writes a polygon with a hole as an outer and an inner ring, a triangle as a fan.
    return ogr_csv(s, name, ['"POLYGON Z ((0 0 1,0 10 2,10 10 3,10 0 4,0 0 1),(2 2 1,8 2 1,8 8 1,2 8 1,2 2 1))",a,1,1',
                             '"POLYGON Z ((20 0 1,20 10 1,30 10 1,20 0 1))",b,2,2'], "POLYGONZ",
                   extra=["-lco", "SHPT=MULTIPATCH"])


def measures_kept(content, what):
    n_parts, n = struct.unpack("<ii", content[36:44])
    m_at = 44 + 4 * n_parts + 16 * n + 16
    m = struct.unpack("<%dd" % n, content[m_at:m_at + 8 * n])
    check(m == (10.0, 30.0, 40.0), "%s: the points left keep their measures: %r" % (what, m))


def case_untouched_records_kept_byte_for_byte(s):
    """One edit and Save: every other record's bytes are the original's; the edited one reads as edited."""
    need("ogr2ogr")
    table = [
        # (fixture, writer, edit, edited record, expected geometry, expected values, further checks)
        ("gdalpg", gdal_polygons, set_value("name", "zwei", "ZWEI"), 1, None, {"name": "ZWEI"},
         [field_kept("gdalpg", 1, "wert"), field_kept("gdalpg", 1, "tag")]),
        ("gdalpg2", gdal_polygons, move((20, 10), (21, 11)), 1, "POLYGON ((20 0,21 11,30 10,30 0,20 0))", None, []),
        ("pzm", gdal_pointzm, move((5, 6), (15, 16)), 1, "POINT ZM (15 16 7 8)", None, [shape_of(1, point_zm)]),
        ("mptz", gdal_multipointz, set_value("name", "b", "B"), 1, None, {"name": "B"}, []),
        ("lnm", gdal_linesm, "IdentifyPoint\n#P 10 0\nDeletePoint /FORCE\n", 0, "LINESTRING M (0 0 10,20 0 30,30 0 40)",
         None, [shape_of(0, measures_kept)]),
        ("island", pyshp_island, move((10, 10), (11, 11)), 0,
         "MULTIPOLYGON Z (((0 0 1,0 10 1,11 11 1,10 0 1,0 0 1)),((2 2 2,2 8 2,8 8 2,8 2 2,2 2 2)))", None,
         [shape_of(0, rings_as_read)]),
        ("mpatch", pyshp_multipatch, move((20, 20), (21, 22)), 0, None, None,
         [shape_of(0, patch_parts((0, 1, 2, 3), (21.0, 22.0)))]),
        ("gdalmp", gdal_multipatch, move((10, 10), (11, 12)), 0, None, None,
         [shape_of(0, patch_parts((2, 3), (11.0, 12.0)))]),
        ("qg", qgis_polygons, set_value("name", "drei", "DREI"), 2, None, {"name": "DREI"},
         [field_kept("qg", 2, "wert"), field_kept("qg", 2, "tag")]),
        ("slarc", shapelib_arcs, set_value("name", "eins", "EINS"), 2, None, {"name": "EINS"}, []),
        ("odd", struct_table, set_value("NAME", "zwei", "ZWEI"), 1, None, {"NAME": "ZWEI"},
         [field_kept("odd", 1, f) for f in ("AREA", "WERT", "NUL", "DAT")]),
        ("bare", struct_no_fields, move((10, 5), (11, 6)), 1, "POINT (11 6)", None, []),
    ]
    for name, writer, edit, record, geometry, values, checks in table:
        path = writer(s, name)
        before = snapshot(path)
        before["gdal"] = gdal_features(path)
        out = session(s, name, edit + "Save %s.shp\n" % name, workfile=name + ".wfl")
        check("%s.shp geschrieben" % name in out, "%s: written back" % name, out)
        after = snapshot(path)
        what = "%s (%s)" % (name, writer.__name__)
        if name in ("mpatch", "gdalmp"):
            # Its moved corner is one vertex of the record; GDAL reads the multipatch as polygons and TINs.
            same_except(before, after, {record}, what)
        else:
            same_except(before, after, {record}, what)
            gdal_edit(path, path, record, geometry, values)(before, after, what)
        for c in checks:
            c(before, after, what)
        if geometry is None and name not in ("mpatch", "gdalmp"):
            # No shape edited: the .shp and .shx are the original's, header and box included.
            for ext in (".shp", ".shx"):
                check(after["raw"][ext] == before["raw"][ext], "%s: %s as it was" % (what, ext))
        for ext in (".cpg", ".prj"):
            check(after["raw"].get(ext) == before["raw"].get(ext), "%s: %s as it was" % (what, ext))


def case_edited_records_keep_the_files_forms(s):
    """What is encoded anew keeps the file's forms: a number keeps the digits it has where the field holds them
    (a field N 12.3 takes 0.22222229 whole, a 17-digit value keeps its 17 digits), N stays N, and a second Save
    in the same session patches the file the first one wrote."""
    path = struct_table(s, "odd")
    before = snapshot(path)
    out = session(s, "odd", set_value("NAME", "drei", "0.22222229", "AREA") + "Save odd.shp\n"
                  + set_value("NAME", "vier", "1.2345678901234567", "WERT") + "Save odd.shp\n")
    after = snapshot(path)
    same_except(before, after, {2, 3}, "odd")
    h, records, _ = after["dbf"]
    check(field_bytes(h, records[2], "AREA") == b"  0.22222229", "AREA: %r" % field_bytes(h, records[2], "AREA"), out)
    check(field_bytes(h, records[3], "WERT") == b"  1.2345678901234567", "WERT: %r" % field_bytes(h, records[3], "WERT"))
    check([f[1] for f in dbf_fields(h)] == ["C", "N", "N", "N", "D"], "the type letters as read: %r" % dbf_fields(h))
    for field in ("NAME", "WERT", "NUL", "DAT"):
        check(field_bytes(h, records[2], field) == field_bytes(before["dbf"][0], before["dbf"][1][2], field),
              "record 2's %s kept" % field)


def case_long_texts_widen_or_are_refused(s):
    """A text longer than its field widens the field (every other record keeps its bytes, padded); one longer
    than a text field can be is refused with a message naming the field and its width, and the file stays."""
    need("ogr2ogr")
    path = ogr_csv(s, "schmal", ['"POINT (1 1)",ab,1,1', '"POINT (2 2)",cd,2,2', '"POINT (3 3)",ef,3,3'], "POINT",
                   extra=["-lco", "ENCODING=CP1252"])
    h, _, _ = dbf_parts(s.path("schmal.dbf"))
    # Shrink the name field to C 2 as other programs leave it: rewrite the table byte by byte.
    fields = [(n, t, w, d) for n, t, w, d, _ in dbf_fields(h)]
    rows = [(r[0], str(r[1]), str(r[2])) for r in (("ab", 1, 1), ("cd", 2, 2), ("ef", 3, 3))]
    struct_dbf(s.path("schmal.dbf"), [("name", "C", 2, 0)] + [f for f in fields if f[0] != "name"], rows)
    before = snapshot(path)
    out = session(s, "schmal", set_value("name", "cd", '"Geändert ß"') + "Save schmal.shp\n")
    after = snapshot(path)
    h1, r1, _ = after["dbf"]
    check(dbf_fields(h1)[0][:3] == ("name", "C", 10), "the field widened to 10: %r" % dbf_fields(h1), out)
    for i in (0, 2):
        check(r1[i] == before["dbf"][1][i][:3] + b" " * 8 + before["dbf"][1][i][3:],
              "record %d keeps its bytes: %r" % (i, r1[i]))
    check(before["shp"] == after["shp"], "the shapes as they were")
    check(gdal_features(path)[1][1]["name"] == "Geändert ß", "GDAL reads the new text: %r" % gdal_features(path))
    # 300 characters fit no text field: refused, nothing written.
    before = snapshot(path)
    out = session(s, "schmal", set_value("name", "ab", "x" * 300) + "Save schmal.shp\n", workfile="b.wfl")
    check("ein Text des Feldes name (Breite 10) ist länger als die 254 Bytes" in out, "refused by name", out)
    check(snapshot(path)["raw"] == before["raw"], "the files stay as they were")


def case_objects_without_geometry_are_named(s):
    """An object left without elements is written as a record without geometry with its attributes, and Save
    says which object and what is written; the other records stay."""
    need("ogr2ogr")
    path = gdal_polygons(s, "leer")
    before = snapshot(path)
    out = session(s, "leer", "FindByAttributes name/zwei\nOpenSelectedObject\nj\nOpenElement 1 STRING\n"
                  "DeleteElement /FORCE\nSave leer.shp\n")
    check("es hat keine Elemente; es wird in" in out and "als Satz ohne Geometrie geschrieben" in out,
          "the object is named", out)
    after = snapshot(path)
    same_except(before, after, {1}, "leer")
    g = gdal_features(path)
    check(g[1][0] is None and g[1][1]["name"] == "zwei", "a null record with its attributes: %r" % (g[1],))


def case_table_without_shapes(s):
    """A dBASE table without a .shp (GDAL's DBF-only layer) loads as objects without geometry and is written back
    as a table alone: no .shp appears, every other record keeps its bytes."""
    need("ogr2ogr")
    csv = s.path("tab.csv")
    with open(csv, "w") as f:
        f.write("name,wert\neins,1.5\nzwei,2.25\ndrei,3\n")
    p = subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", s.path("tab.dbf"), csv], capture_output=True, text=True)
    check(p.returncode == 0 and not os.path.exists(s.path("tab.shp")), "GDAL wrote a table alone", p.stderr)
    before = dbf_parts(s.path("tab.dbf"))
    out = session(s, "tab", set_value("name", "zwei", "ZWEI") + "Save tab.shp\n")
    check("tab.dbf geschrieben, Sätze: 3" in out, "written back as a table", out)
    check(not os.path.exists(s.path("tab.shp")) and not os.path.exists(s.path("tab.shx")), "no shapes made: %s"
          % sorted(os.listdir(s.tmp)))
    after = dbf_parts(s.path("tab.dbf"))
    check(after[0] == before[0] and after[2] == before[2] and after[1][0] == before[1][0] and
          after[1][2] == before[1][2], "the other records as they were", out)
    from osgeo import ogr
    ds = ogr.Open(s.path("tab.dbf"))
    check([f.GetField("name") for f in ds.GetLayer(0)] == ["eins", "ZWEI", "drei"], "GDAL reads the table")


def case_code_pages_as_gdal_reads_them(s):
    """A .cpg naming LATIN1, ISO-8859-1, 88591, CP1252, 1252 or ANSI 1252, and GDAL's empty .cpg (it names none:
    the language driver decides): the file loads, the new text goes in in the table's code page, GDAL reads it,
    and the .cpg, the byte and every untouched record stay as they were."""
    need("ogr2ogr")
    table = [("LATIN1", "ENCODING=LATIN1", None), ("ISO-8859-1", "ENCODING=ISO-8859-1", None),
             ("88591", "ENCODING=ISO-8859-1", "88591"), ("CP1252", "ENCODING=CP1252", "CP1252"),
             ("1252", "ENCODING=CP1252", "1252"), ("ANSI 1252", "ENCODING=CP1252", "ANSI 1252"),
             ("empty", "ENCODING=", None)]
    for i, (label, option, cpg) in enumerate(table):
        name = "cp%d" % i
        path = ogr_csv(s, name, ['"POINT (1 1)",Größe ä,1,1', '"POINT (2 2)",zwei,2,2', '"POINT (3 3)",drei ß,3,3'],
                       "POINT", extra=["-lco", option])
        if cpg is not None:
            with open(s.path(name + ".cpg"), "w") as f:
                f.write(cpg)
        if label == "empty":
            # GDAL's ENCODING="": an empty .cpg and no language driver, the texts as UTF-8.
            check(os.path.getsize(s.path(name + ".cpg")) == 0 and open(s.path(name + ".dbf"), "rb").read()[29] == 0,
                  "GDAL wrote an empty .cpg")
        before = snapshot(path)
        before["gdal"] = gdal_features(path)
        out = session(s, name, set_value("name", "zwei", "zwö") + "Save %s.shp\n" % name, workfile=name + ".wfl")
        check("%s.shp geschrieben" % name in out, "%s: loaded and written back" % label, out)
        after = snapshot(path)
        same_except(before, after, {1}, label)
        check(after["raw"].get(".cpg") == before["raw"].get(".cpg"), "%s: the .cpg as it was" % label)
        h, records, _ = after["dbf"]
        check(field_bytes(h, records[1], "name").rstrip() == "zwö".encode("utf-8" if label == "empty" else "cp1252"),
              "%s: the new text in the table's code page: %r" % (label, field_bytes(h, records[1], "name")))
        if label != "ANSI 1252":  # a name GDAL hands to iconv as it stands, which iconv does not know
            gdal_edit(path, path, 1, None, {"name": "zwö"})(before, after, label)


def case_prj_identified_through_proj(s):
    """A .prj PROJ identifies (an ESRI text of WGS 84 / UTM 18N whose datum is "D_unknown", EPSG:32618 as
    gdalsrsinfo -e finds it) names the plan's system; one PROJ reads but no code names is its own definition:
    loaded into a work file of another system it is transformed with it, as GDAL transforms it."""
    need("ogr2ogr", "gdalsrsinfo")
    from osgeo import ogr
    path = ogr_csv(s, "u18", ['"POINT (500000 4500000)",a,1,1'], "POINT")
    with open(s.path("u18.prj"), "w") as f:
        f.write('PROJCS["WGS_1984_UTM_Zone_18N",GEOGCS["GCS_WGS_1984",DATUM["D_unknown",SPHEROID["WGS84",6378137,'
                '298.257223563]],PRIMEM["Greenwich",0],UNIT["Degree",0.017453292519943295]],'
                'PROJECTION["Transverse_Mercator"],PARAMETER["latitude_of_origin",0],PARAMETER["central_meridian",'
                '-75],PARAMETER["scale_factor",0.9996],PARAMETER["false_easting",500000],'
                'PARAMETER["false_northing",0],UNIT["Meter",1]]')
    p = subprocess.run(["gdalsrsinfo", "-e", s.path("u18.prj")], capture_output=True, text=True)
    check("EPSG:32618" in p.stdout, "gdalsrsinfo identifies it", p.stdout)
    out = session(s, "u18", "ViewHeader\n")
    check("Koordinatensystem    EPSG:32618" in out, "the plan is in EPSG:32618", out)
    # A transverse Mercator of its own (no EPSG system), loaded after a plan in UTM 32N.
    ogr_csv(s, "utm", ['"POINT (565000 5933000)",u,1,1'], "POINT", extra=["-a_srs", "EPSG:25832"])
    own = ogr_csv(s, "eigen", ['"POINT (100010 5930000)",e,1,1', '"POINT (100500 5930400)",f,2,2'], "POINT")
    wkt = ('PROJCS["Eigenes_TM",GEOGCS["GCS_WGS_1984",DATUM["D_WGS_1984",SPHEROID["WGS_1984",6378137,'
           '298.257223563]],PRIMEM["Greenwich",0],UNIT["Degree",0.017453292519943295]],'
           'PROJECTION["Transverse_Mercator"],PARAMETER["False_Easting",100000],PARAMETER["False_Northing",0],'
           'PARAMETER["Central_Meridian",9.5],PARAMETER["Scale_Factor",1],PARAMETER["Latitude_Of_Origin",0],'
           'UNIT["Meter",1]]')
    with open(s.path("eigen.prj"), "w") as f:
        f.write(wkt)
    reference = s.path("eigen_ref.shp")
    subprocess.run(["ogr2ogr", "-t_srs", "EPSG:25832", reference, own], check=True, capture_output=True)
    kept = snapshot(own)
    os.makedirs(s.path("out"))
    out = session(s, "utm", "Load FORMAT/SHP NAME/eigen VARIABLE/PLM$DATEN\nSaveAs /batch FORMAT/SHP NAME/eigen "
                  "DIRECTORY/%s/\nFindByAttributes name/f\nAddAttribute name F /SEL\nSave eigen.shp\n" % s.path("out"),
                  workfile="e.wfl")
    check("das Koordinatensystem in %s hat keinen EPSG-Code" % s.path("eigen.prj") in out, "said so", out)
    got = [ogr.CreateGeometryFromWkb(g).GetPoint_2D() for g, _ in gdal_features(s.path("out/eigen.shp"))]
    want = [ogr.CreateGeometryFromWkb(g).GetPoint_2D() for g, _ in gdal_features(reference)]
    check(len(got) == 2 and all(abs(a[0] - b[0]) < 0.001 and abs(a[1] - b[1]) < 0.001 for a, b in zip(got, want)),
          "transformed as GDAL transforms it: %r, not %r" % (got, want), out)
    after = snapshot(own)
    check(after["shp"] == kept["shp"] and after["raw"][".prj"] == kept["raw"][".prj"],
          "written back in its own system: the shapes and the .prj as they were", out)


def case_transformed_plan_written_back_with_its_angles(s):
    """A point file in Gauss-Krueger zone 3 with symbol angles, loaded into a work file in UTM 32N: the angles
    turn by the grid's turn there (SaveAs writes them in the work file's system), and a moved point written back
    lands where it was put in the file's own system, its angle as it was, every other record byte for byte."""
    need("ogr2ogr")
    from osgeo import ogr, osr
    ogr_csv(s, "utm", ['"POINT (565000 5933000)",u,1,1'], "POINT", extra=["-a_srs", "EPSG:25832"])
    path = ogr_csv(s, "gk", ['"POINT (3565000 5935000)",a,5,0.5,28.6479',
                             '"POINT (3566000 5936000)",b,6,1.25,71.6197'],
                   "POINT", header="WKT,name,SymbolNr,ANGLE,winkel360", extra=["-a_srs", "EPSG:31467"])
    gk, utm = osr.SpatialReference(), osr.SpatialReference()
    gk.ImportFromEPSG(31467)
    utm.ImportFromEPSG(25832)
    for r in (gk, utm):
        r.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    to_utm = osr.CoordinateTransformation(gk, utm)

    def turn(x, y):
        import math
        step = 1e-7 * (abs(x) + abs(y))
        a, b = to_utm.TransformPoint(x, y), to_utm.TransformPoint(x + step, y)
        return math.atan2(b[1] - a[1], b[0] - a[0])
    before = snapshot(path)
    target = to_utm.TransformPoint(3566001.0, 5936002.0)
    start = to_utm.TransformPoint(3566000.0, 5936000.0)
    os.makedirs(s.path("out"))
    out = session(s, "utm", "Load FORMAT/SHP NAME/gk VARIABLE/PLM$DATEN\nSaveAs /batch FORMAT/SHP NAME/gk "
                  "DIRECTORY/%s/\n%sSave gk.shp\n" % (s.path("out"), move(start[:2], target[:2])), workfile="g.wfl")
    check("gk.shp geschrieben" in out, "written back", out)
    angles = [v["ANGLE"] for _, v in gdal_features(s.path("out/gk.shp"))]
    want = [0.5 + turn(3565000, 5935000), 1.25 + turn(3566000, 5936000)]
    check(all(abs(a - b) < 1e-5 for a, b in zip(angles, want)), "angles turned: %r, not %r" % (angles, want), out)
    after = snapshot(path)
    same_except(before, after, {1}, "gk")
    g = ogr.CreateGeometryFromWkb(gdal_features(path)[1][0]).GetPoint_2D()
    check(abs(g[0] - 3566001.0) < 0.001 and abs(g[1] - 5936002.0) < 0.001, "the point where it was put: %r" % (g,))
    h0, r0, _ = before["dbf"]
    h1, r1, _ = after["dbf"]
    check(field_bytes(h1, r1[1], "ANGLE") == field_bytes(h0, r0[1], "ANGLE"), "its angle as it was: %r"
          % field_bytes(h1, r1[1], "ANGLE"))
    check(after["raw"][".prj"] == before["raw"][".prj"], "the .prj as it was")


def case_side_files_that_are_no_files(s):
    """A FIFO named like the set's .prj, .cpg, .dbf or .shx does not hold up Load: it is refused at once by
    name, and the plan is not loaded."""
    need("ogr2ogr")
    for ext in (".prj", ".cpg", ".dbf", ".shx"):
        name = "fifo" + ext[1:]
        ogr_csv(s, name, ['"POINT (1 1)",a,1,1'], "POINT")
        if os.path.exists(s.path(name + ext)):
            os.remove(s.path(name + ext))
        os.mkfifo(s.path(name + ext))
        rc, out, err = s.run([name + ".wfl"], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/%s "
                             "VARIABLE/PLM$DATEN\nPlanverwaltung GETPLANS\nEOJ\n" % (s.tmp, name), timeout=20)
        check(rc == 0, "%s: the session ended" % ext, out + err)
        check("%s ist keine gewöhnliche Datei" % s.path(name + ext) in out, "%s: refused by name" % ext, out)
        check("%s.shp:" % name not in out, "%s: not loaded" % ext, out)


def case_deleted_records_leave_the_others(s):
    """A deleted object's record goes; the records after it keep their bytes (only their numbers follow), and the
    table's header changes in its record count alone."""
    for name, writer in (("delpg", gdal_polygons), ("delodd", struct_table)):
        path = writer(s, name)
        before = snapshot(path)
        field = "name" if name == "delpg" else "NAME"
        out = session(s, name, "FindByAttributes %s/zwei\nDeleteObject /SELECTIONLIST /FORCE\nSave %s.shp\n"
                      % (field, name), workfile=name + ".wfl")
        check("%s.shp geschrieben, Sätze: %d" % (name, len(before["shp"]) - 1) in out, "%s: one record less" % name,
              out)
        after = snapshot(path)
        check(after["shp"] == before["shp"][:1] + before["shp"][2:], "%s: the other shapes as they were" % name)
        (h0, r0, t0), (h1, r1, t1) = before["dbf"], after["dbf"]
        check(r1 == r0[:1] + r0[2:] and t1 == t0, "%s: the other table records as they were" % name)
        check(h1[:4] + h1[8:] == h0[:4] + h0[8:] and struct.unpack("<I", h1[4:8])[0] == len(r0) - 1,
              "%s: the header with its new count alone" % name)


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-shp-patch-"))
