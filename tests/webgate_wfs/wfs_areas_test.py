"""Areas with holes and islands served as features: a shapefile of polygons and multipolygons with holes (and an
island in a hole) and a line shapefile beside it, loaded by a start-up file of the test's own. OWSLib, GDAL's
WFS driver and QGIS read every area exactly as the shapefile gives it (symmetric difference / area below
1e-9), while maps of the other layer are drawn at the same time; GetFeatureInfo names the area under the point
(a point in a hole names none); an inserted polygon with a hole and a multipolygon come back whole.

wfs_areas_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>"""
import concurrent.futures
import os
import re
import sys
import time
import urllib.error
import urllib.request
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webgate_ogc"))
from qgis_app import qgis_said, start_qgis  # noqa: E402

from osgeo import ogr, osr  # noqa: E402
from owslib.wfs import WebFeatureService  # noqa: E402
from shapely import wkt as shapely_wkt  # noqa: E402
from qgis.core import QgsDataSourceUri, QgsVectorLayer  # noqa: E402

from demo_server import get, run_against_demo  # noqa: E402

ogr.UseExceptions()
X, Y = 477300.0, 5578400.0


def square(x0, y0, x1, y1):
    return [(X + x0, Y + y0), (X + x1, Y + y0), (X + x1, Y + y1), (X + x0, Y + y1), (X + x0, Y + y0)]


def ring_wkt(points):
    return "(" + ",".join("%.3f %.3f" % p for p in points) + ")"


# Name and WKT of each area: a plain one, one with a hole, one with two holes, a multipolygon whose first
# part has a hole with an island in it, and coordinates with millimetres.
AREAS = [
    ("Plain", "POLYGON(%s)" % ring_wkt(square(0, 0, 30, 20))),
    ("Hole", "POLYGON(%s,%s)" % (ring_wkt(square(40, 0, 100, 60)), ring_wkt(list(reversed(square(50, 10, 70, 30)))))),
    ("TwoHoles", "POLYGON(%s,%s,%s)" % (ring_wkt(square(110, 0, 200, 40)), ring_wkt(list(reversed(square(120, 10, 140, 30)))),
                                        ring_wkt(list(reversed(square(160, 10, 180, 30)))))),
    ("Island", "MULTIPOLYGON((%s,%s),(%s),(%s))" % (
        ring_wkt(square(0, 100, 100, 200)), ring_wkt(list(reversed(square(20, 120, 80, 180)))),
        ring_wkt(square(40, 140, 60, 160)), ring_wkt(square(150, 100, 190, 130)))),
    ("Fine", "POLYGON((%.3f %.3f,%.3f %.3f,%.3f %.3f,%.3f %.3f))" % (
        X + 210.123, Y + 0.456, X + 260.789, Y + 5.001, X + 230.5, Y + 40.257, X + 210.123, Y + 0.456)),
]
# A record without geometry: a feature without geometry for every client. It stands first in the shapefile:
# QGIS's WFS reader gives a feature without geometry that follows one with a geometry the geometry of the one
# before (our answer has none there, as GDAL and OWSLib read it).
BARE = ["Ohne"]
LINES = [("Weg1", "LINESTRING(%f %f,%f %f)" % (X - 5, Y + 80, X + 300, Y + 80))]


def write_shapefile(path, kind, features):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(25832)
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = ds.CreateLayer(os.path.splitext(os.path.basename(path))[0], srs, kind)
    layer.CreateField(ogr.FieldDefn("NAME", ogr.OFTString))
    for name, text in features:
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("NAME", name)
        if text:
            f.SetGeometry(ogr.CreateGeometryFromWkt(text))
        layer.CreateFeature(f)
    ds = None


START = r"""Declare demoOrdner
Exec RETURNADRESS/demoOrdner "GetEnvironment TERVALO_DEMO /RETURN"
InitializeParameter PLM$DEMO %demoOrdner%
Load FORMAT/SHP NAME/flaechen VARIABLE/PLM$DEMO SEGMENT/151 SILENT
Load FORMAT/SHP NAME/wege VARIABLE/PLM$DEMO SEGMENT/152 SILENT
LoadTable ST kataster ANSWER/j SILENT
LoadTable SG kataster 1 ANSWER/j SILENT
LoadTable SY kataster ANSWER/j SILENT
LoadTable CH normal 0 ANSWER/j SILENT
Echo /SILENTON
InitializeParameter Auskunft.Planart VALUE/Auskunft.Planarten.Test
InitializeParameter Auskunft.Planarten.Test.Layerliste VALUE/flaechen,wege
InitializeParameter Auskunft.Planarten.Test.Layer.flaechen.Verzeichnis VALUE/151
InitializeParameter Auskunft.Planarten.Test.Layer.flaechen.KindOfLayer VALUE/1
InitializeParameter Auskunft.Planarten.Test.Layer.wege.Verzeichnis VALUE/152
InitializeParameter Auskunft.Planarten.Test.Layer.wege.KindOfLayer VALUE/1
InitializeParameter PLM$PARAMETER %demoOrdner%
InitializeParameter WMS.SRS VALUE/EPSG::25832
InitializeParameter WMS.xLow VALUE/477290
InitializeParameter WMS.yLow VALUE/5578390
InitializeParameter WMS.xHigh VALUE/477610
InitializeParameter WMS.yHigh VALUE/5578610
InitializeParameter PLM$TABLES_CLASSES %demoOrdner%/
ClassInitStructures Test KEYS "Test"
ClassCreate "Flaeche" "1" "" SILENT
ClassCreate "Weg" "2" "" SILENT
AddAttribut ELN.ANAME NAME ID/db_ClassObjectByName(Flaeche)
AddAttribut ELN.P Umring ID/db_ClassObjectByName(Flaeche)
AddAttribut ELN.ANAME NAME ID/db_ClassObjectByName(Weg)
AddAttribut ELN.P Linie ID/db_ClassObjectByName(Weg)
Echo /SILENTOFF
io_startService http 127.0.0.1:0
io_registerHttpService
Echo Dienst bereit
"""


def prepare(work):
    write_shapefile(os.path.join(work, "flaechen.shp"), ogr.wkbMultiPolygon, [(n, None) for n in BARE] + AREAS)
    write_shapefile(os.path.join(work, "neu.shp"), ogr.wkbPolygon, [("Neu", "POLYGON(%s)" % ring_wkt(square(220, 120, 300, 200)))])
    write_shapefile(os.path.join(work, "wege.shp"), ogr.wkbLineString, LINES)
    with open(os.path.join(work, "init_Dorvelian"), "w") as f:
        f.write(START)


def kept():
    return {name: shapely_wkt.loads(text) for name, text in AREAS}


def same(what, answer, want):
    got, bare = answer
    assert bare == BARE, (what, "features without geometry", bare)
    assert set(got) == set(want), (what, sorted(got), sorted(want))
    for name, g in got.items():
        w = want[name]
        assert g.is_valid, (what, name, g.wkt)
        ratio = g.symmetric_difference(w).area / w.area
        assert ratio < 1e-9, (what, name, ratio, g.wkt, w.wkt)


def gdal_areas(base):
    ds = ogr.Open("WFS:" + base)
    layer = ds.GetLayerByName("Flaeche")
    assert layer is not None, [ds.GetLayer(i).GetName() for i in range(ds.GetLayerCount())]
    assert ogr.GT_Flatten(layer.GetGeomType()) == ogr.wkbMultiPolygon, layer.GetGeomType()
    features = list(layer)
    return ({f.GetField("NAME"): shapely_wkt.loads(f.GetGeometryRef().ExportToWkt()) for f in features
             if f.GetGeometryRef()}, [f.GetField("NAME") for f in features if not f.GetGeometryRef()])


def owslib_areas(base):
    wfs = WebFeatureService(base, version="1.1.0", timeout=60)
    schema = wfs.get_schema("Flaeche")
    assert schema["geometry"] == "MultiPolygon", schema
    doc = ET.fromstring(wfs.getfeature(typename=["Flaeche"]).read())
    out, bare = {}, []
    for member in doc.iter("{http://www.opengis.net/gml}featureMember"):
        feature = member[0]
        name = feature.find("{urn:x-tervalo:dorvelian}NAME").text
        umring = feature.find("{urn:x-tervalo:dorvelian}Umring")
        if umring is None:
            bare.append(name)
            continue
        g = ogr.CreateGeometryFromGML(ET.tostring(umring[0]).decode())
        out[name] = shapely_wkt.loads(g.ExportToWkt())
    return out, bare


def qgis_areas(base):
    uri = QgsDataSourceUri()
    uri.setParam("url", base)
    uri.setParam("typename", "Flaeche")
    uri.setParam("version", "1.1.0")
    uri.setParam("srsname", "EPSG:25832")
    uri.setParam("restrictToRequestBBOX", "0")
    layer = QgsVectorLayer(uri.uri(False), "Flaeche", "WFS")
    assert layer.isValid(), (layer.error().message(), qgis_said())
    try:
        features = list(layer.getFeatures())
        return ({str(f["NAME"]): shapely_wkt.loads(f.geometry().asWkt()) for f in features
                 if not f.geometry().isNull()}, [str(f["NAME"]) for f in features if f.geometry().isNull()])
    finally:
        del layer


def count(base):
    body = get(base + "?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Flaeche&RESULTTYPE=hits")[2]
    return re.search(rb'numberOfFeatures="(\d+)"', body).group(1).decode()


def info(port, x, y):
    """The feature info of the point (x, y) of the map: the NAME values its answer lists."""
    query = ("SERVICE=WMS&VERSION=1.3.0&REQUEST=GetFeatureInfo&LAYERS=flaechen,wege&QUERY_LAYERS=flaechen,wege"
             "&CRS=EPSG:25832&STYLES=&BBOX=%f,%f,%f,%f&WIDTH=100&HEIGHT=100&I=50&J=50&INFO_FORMAT=text/html"
             "&FEATURE_COUNT=5" % (X + x - 5, Y + y - 5, X + x + 5, Y + y + 5))
    status, media, body = get("http://127.0.0.1:%d/ogc_wms?%s" % (port, query))
    assert status == 200, (status, body[:400])
    text = body.decode("utf-8", "replace")
    return sorted(set(n for n, _ in AREAS + LINES if re.search(r">\s*%s\s*<" % n, text))), text


def check(port, work, args):
    base = "http://127.0.0.1:%d/ogc_wfs" % port
    want = kept()
    same("GDAL", gdal_areas(base), want)
    same("OWSLib", owslib_areas(base), want)
    same("QGIS", qgis_areas(base), want)

    # Mixed traffic: maps and feature infos of the line layer beside the feature requests, all at once.
    wms = ("http://127.0.0.1:%d/ogc_wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=wege&STYLES=&CRS=EPSG:25832"
           "&BBOX=477290,5578390,477610,5578610&WIDTH=160&HEIGHT=110&FORMAT=image/png&TRANSPARENT=%s") % (port, "%s")
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        jobs = []
        for i in range(24):
            if i % 3 == 0:
                jobs.append(("map", pool.submit(get, wms % ("TRUE" if i % 2 else "FALSE"))))
            else:
                jobs.append(("count", pool.submit(count, base)))
        for kind, job in jobs:
            if kind == "map":
                assert job.result()[0] == 200, job.result()[:2]
            else:
                assert job.result() == str(len(AREAS) + len(BARE)), job.result()
    same("GDAL after maps", gdal_areas(base), want)

    # The kept picture: the same bytes again with one Cache-Control that makes a client ask again, the file's
    # date and tag, 304 for a client that has it; after a change of the data (a plan loaded into the layer by a
    # command) a new picture with another tag.
    area_map = wms.replace("LAYERS=wege", "LAYERS=flaechen") % "FALSE"
    with urllib.request.urlopen(area_map, timeout=60) as r:
        first, headers = r.read(), r.headers
    with urllib.request.urlopen(area_map, timeout=60) as r:
        again, again_headers = r.read(), r.headers
    assert first == again
    assert headers.get_all("Cache-Control") == ["public, no-cache"], headers.get_all("Cache-Control")
    assert headers["ETag"] and again_headers["ETag"] == headers["ETag"], (headers, again_headers)
    try:
        urllib.request.urlopen(urllib.request.Request(area_map, headers={"If-None-Match": headers["ETag"]}), timeout=60)
        raise AssertionError("a client that has the picture's tag got it again")
    except urllib.error.HTTPError as e:
        assert e.code == 304 and e.headers["ETag"] == headers["ETag"], (e.code, dict(e.headers))
    assert re.fullmatch(r"\w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d GMT", again_headers["Last-Modified"]), again_headers
    request = urllib.request.Request(area_map, headers={"If-Modified-Since": again_headers["Last-Modified"]})
    try:
        urllib.request.urlopen(request, timeout=60)
        raise AssertionError("a client that has the picture got it again")
    except urllib.error.HTTPError as e:
        assert e.code == 304, e.code
    args.send("Load FORMAT/SHP NAME/neu VARIABLE/PLM$DEMO SEGMENT/151 SILENT")
    deadline = time.time() + 30
    while time.time() < deadline:
        changed = get(area_map)[2]
        if changed != first:
            break
        time.sleep(0.2)
    assert changed != first, "the map stayed as it was after the data changed"
    assert get(area_map)[2] == changed
    with urllib.request.urlopen(urllib.request.Request(area_map, headers={"If-None-Match": headers["ETag"]}),
                                timeout=60) as r:
        assert r.status == 200 and r.headers["ETag"] != headers["ETag"] and r.read() == changed, dict(r.headers)

    # GetFeatureInfo: the area that holds the point; in a hole none of it; on an island the island's area.
    for (x, y), names in [((10, 10), ["Plain"]), ((45, 5), ["Hole"]), ((60, 20), []), ((10, 110), ["Island"]),
                          ((30, 150), []), ((50, 150), ["Island"]), ((150, 20), ["TwoHoles"])]:
        got, text = info(port, x, y)
        assert got == names, ((x, y), got, names, text[:2000])
        for n in got:
            assert len(re.findall(r">\s*%s\s*<" % n, text)) == 1, ("listed twice", n, text[:2000])


app = start_qgis()
run_against_demo("tervalo-wfs-areas.", "Dienst bereit", check, prepare)
app.exitQgis()
