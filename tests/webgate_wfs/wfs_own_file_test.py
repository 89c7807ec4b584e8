"""WFS Transactions on a user's own shapefile (made by GDAL, with integer, real, date and Latin-1 text columns),
loaded with Load and then served with ServeShapefile in one session, read back with GDAL after each step:
- one file, one plan: the file loaded and served is one plan, a second Load of it (through another path to
  the same folder) takes that plan, and every feature is counted once; a served file's columns whose names
  the answers cannot carry are named as left out;
- an Insert goes into the user's file (not the demo's, whose bytes stay), with its values as typed, and
  DescribeFeatureType keeps its types after it;
- values that do not fit their column, read-only properties changed and texts longer than any field are
  refused with an exception report, and nothing changes; a text that fits a widened field is written whole;
- GDAL's WFS driver edits through the service: SetFeature (which sends every property, the read-only ones
  too), a moved vertex (an Update of the geometry) and an insert with `ogr2ogr -append`, each landing in
  the user's file; so does QGIS (headless), with a new value and a moved vertex;
- an edit made by another program between two sessions is read anew by the next session, and a later
  Transaction keeps it.

wfs_own_file_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder> --odbc-driver <.so>"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from own_file_server import NS, ROWS, X, Y, Server, files, insert, prepare, records, update  # noqa: E402

from osgeo import gdal, ogr, osr  # noqa: E402

gdal.UseExceptions()


def described(server):
    text = server.get("SERVICE=WFS&VERSION=1.1.0&REQUEST=DescribeFeatureType&TYPENAME=Parzellen")
    return {e.get("name"): e.get("type") for e in ET.fromstring(text).iter()
            if e.tag.endswith("element") and e.get("name") in ("NR", "FLAECHE", "DATUM", "NAME")}


def hits(server):
    text = server.get("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Parzellen&RESULTTYPE=hits")
    return int(re.search(rb'numberOfFeatures="(\d+)"', text).group(1))


def check(args, work):
    shp = os.path.join(work, "parzellen.shp")
    demo = files(work, "flurstuecke")
    server = Server(args, work, "own.wfl")
    try:
        # One file, one plan: Load, then ServeShapefile of the same file serves the loaded plan.
        assert "wird schon vom Plan parzellen.shp (Segment 150" in server.said, server.said
        assert hits(server) == len(ROWS), hits(server)
        os.symlink(work, os.path.join(work, "anders"))
        server.send("InitializeParameter PLM$ANDERS %s/anders" % work)
        server.send("Load FORMAT/SHP NAME/parzellen VARIABLE/PLM$ANDERS SEGMENT/160")
        server.send("Echo Pläne: m_add(DBquery('1' from all plan /NOQ)) Objekte: "
                    "m_add(DBquery('1' from all object KEY 1-32000 /NOQ))")
        said = server.expect("Pläne:")
        assert "wird schon vom Plan parzellen.shp" in said, said
        counted = re.search(r"Pläne: (\d+) Objekte: (\d+)", said)
        kept = ogr.Open(os.path.join(work, "flurstuecke.shp"))  # kept while its layer is read
        flurstuecke = kept.GetLayer(0).GetFeatureCount()
        kept = None
        assert counted and int(counted.group(1)) == 2 and int(counted.group(2)) == flurstuecke + len(ROWS), said
        types = described(server)
        assert types == {"NR": "xsd:int", "FLAECHE": "xsd:double", "DATUM": "xsd:date", "NAME": "xsd:string"}, types
        # A column whose name the answers cannot carry is left out, and named.
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(25832)
        columns = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(os.path.join(work, "spalten.shp"))
        layer = columns.CreateLayer("spalten", srs, ogr.wkbPoint, ["ENCODING=UTF-8"])
        for name in ("NR", "Höhe", "2te"):
            layer.CreateField(ogr.FieldDefn(name, ogr.OFTInteger))
        f = ogr.Feature(layer.GetLayerDefn())
        for k, name in enumerate(("NR", "Höhe", "2te")):
            f.SetField(name, k)
        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT(%f %f)" % (X, Y - 50)))
        layer.CreateFeature(f)
        f = layer = columns = None
        server.send("ServeShapefile NAME/spalten VARIABLE/PLM$DEMO")
        said = server.expect("spalten wird bedient")
        assert "werden nicht bedient: Höhe, 2te" in said and "1 Spalten" in said, said

        # An Insert goes into the user's file, typed as its columns.
        status, answer = server.post(insert(77, "400.5", "2024-07-01", "Neuer Garten", X + 200, Y))
        assert status == 200 and "<wfs:totalInserted>1</wfs:totalInserted>" in answer, (status, answer)
        got = records(shp)
        assert got[77][:3] == (400.5, "2024/07/01", "Neuer Garten"), got[77]
        assert len(got) == len(ROWS) + 1 and all(got[i][2] == ROWS[i][3] for i in range(len(ROWS))), got
        assert files(work, "flurstuecke") == demo, "the demo's file changed"
        assert described(server) == types, described(server)

        # Refused, nothing changed: a value of another type, a text longer than any field, a read-only
        # property changed, an insert with a wrong value.
        before = files(work, "parzellen")
        fid = server.features()[2][0]
        refusals = [
            (update(fid, "NR", "abc"), "keine ganze Zahl"),
            (update(fid, "NR", "123456"), "passt nicht in das Feld"),
            (update(fid, "FLAECHE", "viel"), "keine Zahl"),
            (update(fid, "DATUM", "2024-02-30"), "kein Datum"),
            (update(fid, "NAME", "x" * 300), "das Feld NAME ist"),
            (update(fid, "Segment", "999"), "Segment ist nur lesbar"),
            (insert("abc", "1", "2024-01-01", "Fehler", X + 300, Y), "keine ganze Zahl"),
        ]
        for body, why in refusals:
            status, answer = server.post(body)
            assert status == 400 and "ExceptionReport" in answer and why in answer, (why, status, answer)
            assert files(work, "parzellen") == before, "a refused transaction changed the file: " + why
        assert server.features()[2][1] == ROWS[2][3]

        # A text wider than its field widens the field and is written whole; the unchanged read-only
        # properties GDAL sends back are passed over.
        wide = "Streuobstwiese am alten Mühlbach"
        status, answer = server.post(update(fid, "NAME", wide))
        assert status == 200 and "<wfs:totalUpdated>1</wfs:totalUpdated>" in answer, (status, answer)
        assert records(shp)[2][2] == wide, records(shp)[2]
        segment = re.search(r"<tvl:Segment>(\d+)</tvl:Segment>", server.get(
            "SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Parzellen&MAXFEATURES=1").decode()).group(1)
        status, answer = server.post(update(fid, "Segment", segment))
        assert status == 200, (status, answer)

        # GDAL's WFS driver: SetFeature of every property, a moved vertex, and ogr2ogr -append.
        gdal.SetConfigOption("GDAL_HTTP_AUTH", "BASIC")
        gdal.SetConfigOption("GDAL_HTTP_USERPWD", "anna:geheim")
        ds = gdal.OpenEx("WFS:" + server.url, gdal.OF_VECTOR | gdal.OF_UPDATE)
        layer = ds.GetLayerByName("Parzellen")
        layer.SetAttributeFilter("NR = 3")
        feature = layer.GetNextFeature()
        assert feature is not None
        feature.SetField("NAME", "über GDAL")
        assert layer.SetFeature(feature) == 0
        layer.SetAttributeFilter("NR = 4")
        feature = layer.GetNextFeature()
        moved = ogr.ForceToPolygon(feature.GetGeometryRef().Clone())  # the service serves a MultiPolygon
        x, y = moved.GetGeometryRef(0).GetX(1), moved.GetGeometryRef(0).GetY(1)
        moved.GetGeometryRef(0).SetPoint_2D(1, x - 2.5, y + 1.5)
        feature.SetGeometry(moved)
        assert layer.SetFeature(feature) == 0
        feature = layer = ds = None  # the layer and its features go before their data source
        got = records(shp)
        assert got[3][2] == "über GDAL", got[3]
        polygon = ogr.CreateGeometryFromWkt(got[4][3])  # kept while its ring is read
        assert (x - 2.5, y + 1.5) in [p[:2] for p in polygon.GetGeometryRef(0).GetPoints()], got[4][3]
        assert got[4][2] == ROWS[4][3] and got[0][2] == ROWS[0][3], got
        source = os.path.join(work, "neu.geojson")
        with open(source, "w") as f:
            f.write('{"type":"FeatureCollection","features":[{"type":"Feature","properties":{"NR":88,"FLAECHE":'
                    '12.125,"DATUM":"2023-12-24","NAME":"Über ogr2ogr"},"geometry":{"type":"Polygon","coordinates":'
                    '[[[%f,%f],[%f,%f],[%f,%f],[%f,%f]]]}}]}' % (X + 400, Y, X + 400, Y + 5, X + 405, Y + 5, X + 400, Y))
        done = subprocess.run(["ogr2ogr", "-update", "-append", "-nln", "Parzellen", "WFS:" + server.url, source,
                               "--config", "GDAL_HTTP_AUTH", "BASIC", "--config", "GDAL_HTTP_USERPWD", "anna:geheim"],
                              capture_output=True, text=True)
        assert done.returncode == 0, done.stderr
        got = records(shp)
        assert got[88][:3] == (12.125, "2023/12/24", "Über ogr2ogr"), got.get(88)
        assert hits(server) == len(got), (hits(server), len(got))
        assert files(work, "flurstuecke") == demo, "the demo's file changed"

        # QGIS, as an editing session saves: a new value and a moved vertex (its Transactions go to
        # "/ogc_wfs?SERVICE=WFS").
        before = records(shp)[1][3]
        done = subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "own_file_qgis.py"), server.url, "anna", "geheim"],
                              capture_output=True, text=True, timeout=300)
        assert done.stdout.strip().splitlines()[-1:] == ["OK"], done.stdout + done.stderr
        got = records(shp)
        ring = ogr.CreateGeometryFromWkt(before)  # kept while its ring is read
        x, y = ring.GetGeometryRef(0).GetX(1), ring.GetGeometryRef(0).GetY(1)
        moved = ogr.CreateGeometryFromWkt(got[1][3])
        assert got[1][2] == "aus QGIS" and (x + 1.25, y - 0.75) in [
            p[:2] for p in moved.GetGeometryRef(0).GetPoints()], got[1]
    finally:
        server.end()

    # Another program edits the file between two sessions: the next one reads it anew, and a later
    # Transaction keeps the edit.
    ds = ogr.Open(shp, 1)
    layer = ds.GetLayer(0)
    for f in layer:
        if f.GetField("NR") == 5:
            f.SetField("NAME", "von außen")
            layer.SetFeature(f)
    f = layer = ds = None
    server = Server(args, work, "own.wfl")
    try:
        assert "parzellen.shp wurde außerhalb geändert" in server.said, server.said
        served = server.features()
        assert served[5][1] == "von außen", served[5]
        status, answer = server.post(update(served[0][0], "NAME", "danach"))
        assert status == 200, (status, answer)
        got = records(shp)
        assert got[5][2] == "von außen" and got[0][2] == "danach", got
    finally:
        server.end()


def main():
    ap = argparse.ArgumentParser()
    for a in ("--bin", "--plugins", "--data", "--demo", "--odbc-driver"):
        ap.add_argument(a, required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="tervalo-wfs-own.")
    try:
        prepare(args, work)
        check(args, work)
    except Exception:
        import traceback
        print("FAILED:", traceback.format_exc(), "\n(work folder kept: %s)" % work)
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
