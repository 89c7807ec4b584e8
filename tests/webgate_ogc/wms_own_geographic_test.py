"""A start-up file of one's own that serves a geographic file: WMS 1.3.0 takes and gives the axes in the system's
own order (latitude first for EPSG:4267 and EPSG:4326, as PROJ defines them), whatever a site's word file
says, side by side with MapServer on a mapfile of the same shapefile and with QGIS; 1.1.1 and CRS:84 stay
longitude first. Before any file is served the capabilities answer a valid exception report.

Two sessions: a NAD27 county file (EPSG:4267) without the demo's epsg.log; parcels in EPSG:4326 with a word
file that calls EPSG:4326 "xy".

wms_own_geographic_test.py --bin … --plugins … --data … --demo … --schemas <ogc-schemas>"""
import os
import random
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from demo_server import assert_valid as lint, request, run_against_demo, schemas_or_skip  # noqa: E402

import numpy  # noqa: E402
from osgeo import gdal, ogr, osr  # noqa: E402
from shapely import wkt as shapely_wkt  # noqa: E402
from shapely.geometry import Point  # noqa: E402

ROOT = schemas_or_skip()
S = os.path.join(ROOT, "schemas.opengis.net")

ogr.UseExceptions()
gdal.UseExceptions()
WMS = "{http://www.opengis.net/wms}"
START = r"""Declare demoOrdner
Exec RETURNADRESS/demoOrdner "GetEnvironment TERVALO_DEMO /RETURN"
InitializeParameter PLM$DEMO %demoOrdner%
InitializeParameter PLM$DBB %demoOrdner%
InitializeParameter PLM$PARAMETER %demoOrdner%
LoadTable ST kataster ANSWER/j SILENT
LoadTable SG kataster 1 ANSWER/j SILENT
LoadTable SY kataster ANSWER/j SILENT
LoadTable CH normal 0 ANSWER/j SILENT
Echo /SILENTON
InitializeParameter Auskunft.Planart VALUE/Auskunft.Planarten.Eigen
InitializeParameter PLM$TABLES_CLASSES %demoOrdner%/
ClassInitStructures Eigen KEYS "Eigen"
Echo /SILENTOFF
io_startService http 127.0.0.1:0
io_registerHttpService
Echo Dienst bereit
"""


def squares(lon0, lat0, size, columns, rows):
    out = []
    for r in range(rows):
        for c in range(columns):
            x, y = lon0 + c * size, lat0 + r * size
            out.append(("K%d" % (r * columns + c + 1), "POLYGON((%r %r,%r %r,%r %r,%r %r,%r %r))" % (
                x, y, x + size, y, x + size, y + size * 0.8, x, y + size, x, y)))
    return out


def write(path, epsg, rows):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = ds.CreateLayer(os.path.splitext(os.path.basename(path))[0], srs, ogr.wkbPolygon)
    layer.CreateField(ogr.FieldDefn("NAME", ogr.OFTString))
    for name, text in rows:
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("NAME", name)
        f.SetGeometry(ogr.CreateGeometryFromWkt(text))
        layer.CreateFeature(f)
    ds = None


def mapserver(work, name, epsg, query):
    """MapServer's answer (headers cut off) to the same request on a mapfile of the same shapefile."""
    mapfile = os.path.join(work, "peer.map")
    if not os.path.exists(mapfile):
        ds = ogr.Open(os.path.join(work, name + ".shp"))  # kept while its layer is read
        e = ds.GetLayer(0).GetExtent()
        with open(mapfile, "w") as f:
            f.write('MAP\n NAME "own"\n EXTENT %r %r %r %r\n SIZE 400 300\n PROJECTION "init=epsg:%d" END\n'
                    ' WEB METADATA "wms_title" "own" "wms_onlineresource" "http://127.0.0.1/?" "wms_srs" '
                    '"EPSG:%d" "wms_enable_request" "*" END END\n'
                    ' LAYER NAME "%s" TYPE POLYGON DATA "%s" STATUS ON TEMPLATE "x"'
                    ' PROJECTION "init=epsg:%d" END METADATA "wms_title" "%s" END\n'
                    '  CLASS STYLE OUTLINECOLOR 0 0 0 WIDTH 1 END END\n END\nEND\n' % (
                        e[0], e[2], e[1], e[3], epsg, epsg, name, os.path.join(work, name), epsg, name))
        with open(os.path.join(work, "peer.conf"), "w") as f:
            f.write('CONFIG\n ENV\n  MS_MAP_PATTERN "."\n END\nEND\n')
    env = dict(os.environ, MAPSERVER_CONFIG_FILE=os.path.join(work, "peer.conf"), MS_MAPFILE=mapfile,
               REQUEST_METHOD="GET", QUERY_STRING=query)
    out = subprocess.run(["mapserv"], env=env, capture_output=True, timeout=60).stdout
    return out[out.find(b"\r\n\r\n") + 4:]


def image(data, keep=None):
    """The picture's dark pixels (lines, texts, symbols) as a set of (x, y); `keep` saves the picture."""
    assert data[:4] == b"\x89PNG", data[:300]
    if keep:
        with open(keep, "wb") as f:
            f.write(data)
    name = "/vsimem/own_geographic_%d.png" % len(data)
    gdal.FileFromMemBuffer(name, data)
    ds = gdal.Open(name)
    bands = [ds.GetRasterBand(b + 1).ReadAsArray() for b in range(min(3, ds.RasterCount))]
    ds = None
    gdal.Unlink(name)
    dark = numpy.minimum.reduce(bands) < 110
    ys, xs = numpy.nonzero(dark)
    return set(zip(xs.tolist(), ys.tolist()))


def near(a, b, reach=2):
    """The share of the points of `a` that have a point of `b` within `reach` pixels."""
    steps = range(-reach, reach + 1)
    return sum(any((x + dx, y + dy) in b for dx in steps for dy in steps) for x, y in a) / max(1, len(a))


def layer_box(doc, layer, crs):
    for l in ET.fromstring(doc).iter(WMS + "Layer"):
        n = l.find(WMS + "Name")
        if n is not None and n.text == layer:
            for b in l.findall(WMS + "BoundingBox"):
                if b.get("CRS") == crs:
                    return [float(b.get(k)) for k in ("minx", "miny", "maxx", "maxy")]
    raise AssertionError("no BoundingBox %s of %s" % (crs, layer))


def before_serving(base):
    """Before any file is served: the exception report of the version asked, never an HTML page."""
    for version, check in (("1.3.0", ["--schema", S + "/wms/1.3.0/exceptions_1_3_0.xsd"]),
                           ("1.1.1", ["--dtdvalid", os.path.join(HERE, "schemas", "exception_1_1_1.dtd")])):
        status, headers, doc = request(base + "?SERVICE=WMS&REQUEST=GetCapabilities&VERSION=" + version)
        assert status == 400 and b"ServiceExceptionReport" in doc and b"<html" not in doc, (version, doc[:300])
        lint("the exception before any file (%s)" % version, doc, *check)


def side_by_side(work, base, name, epsg, rows, lon1, lat1, lon2, lat2, qgis=False):
    """The capabilities' box and the maps of 1.3.0 (latitude first) and 1.1.1 (longitude first), ours beside
    MapServer's; GetFeatureInfo of 1.3.0 names the square under the pixel."""
    code = "EPSG:%d" % epsg
    status, _, caps = request(base + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities")
    lint("the 1.3.0 capabilities", caps, "--schema", S + "/wms/1.3.0/capabilities_1_3_0.xsd")
    peer = mapserver(work, name, epsg, "SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities")
    ours, theirs = layer_box(caps, name, code), layer_box(peer, name, code)
    assert all(abs(a - b) < 1e-6 for a, b in zip(ours, theirs)), ("the 1.3.0 BoundingBox", ours, theirs)
    assert ours[0] > 0 and abs(ours[0] - min(lat for lat in (lat1, lat2))) < 5, ours  # latitude first
    W, H = 300, 240
    url = ("SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&LAYERS=%s&STYLES=&CRS=%s&BBOX=%r,%r,%r,%r&WIDTH=%d"
           "&HEIGHT=%d&FORMAT=image/png" % (name, code, lat1, lon1, lat2, lon2, W, H))
    status, _, png = request(base + "?" + url)
    assert status == 200 and png[:4] == b"\x89PNG", (status, png[:300])
    a = image(png, os.path.join(work, "ours_%d.png" % epsg))
    b = image(mapserver(work, name, epsg, url), os.path.join(work, "mapserver_%d.png" % epsg))
    assert len(b) > 0.01 * W * H and len(a) > 0.01 * W * H, (len(a), len(b))
    assert near(b, a) > 0.95, "MapServer's outlines are not where ours are: %.3f" % near(b, a)
    # 1.1.1 and CRS:84 take the longitude first: the same picture.
    old = url.replace("VERSION=1.3.0", "VERSION=1.1.1").replace("CRS=", "SRS=").replace(
        "BBOX=%r,%r,%r,%r" % (lat1, lon1, lat2, lon2), "BBOX=%r,%r,%r,%r" % (lon1, lat1, lon2, lat2))
    status, _, png = request(base + "?" + old)
    assert near(image(png), a, 1) > 0.98, "1.1.1 draws another picture"
    assert near(image(mapserver(work, name, epsg, old)), a) > 0.95, "MapServer's 1.1.1 picture differs"
    # GetFeatureInfo at pixels of the 1.3.0 map: the square under the pixel's centre.
    shapes = [(n, shapely_wkt.loads(t)) for n, t in rows]
    rnd = random.Random(4267)
    wrong = []
    for _ in range(40):
        i, j = rnd.randrange(W), rnd.randrange(H)
        x = lon1 + (i + 0.5) * (lon2 - lon1) / W
        y = lat2 - (j + 0.5) * (lat2 - lat1) / H
        expected = [n for n, g in shapes if g.contains(Point(x, y))]
        status, _, gml = request(base + "?" + url.replace("GetMap", "GetFeatureInfo") +
                                 "&QUERY_LAYERS=%s&I=%d&J=%d&INFO_FORMAT=application/vnd.ogc.gml" % (name, i, j))
        found = [e.text for e in ET.fromstring(gml).iter() if e.tag.endswith("}NAME")]
        if found != expected:
            wrong.append(((i, j), expected, found))
    assert not wrong, "%d of 40 points name another square: %s" % (len(wrong), wrong[:5])
    if qgis:
        # QGIS, with its own profile, loads the layer in the file's CRS and draws what our GetMap draws.
        port = base.split(":")[2].split("/")[0]
        done = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "qgis_own_geographic.py"), port, work, name, code,
                               repr(lon1), repr(lat1), repr(lon2), repr(lat2)], capture_output=True, text=True,
                              timeout=300)
        assert done.stdout.strip().splitlines()[-1:] == ["OK"], done.stdout + done.stderr


COUNTIES = squares(-89.5, 35.25, 0.25, 4, 3)
PARCELS = squares(8.84, 50.46, 0.002, 3, 3)


def prepare_nad27(work):
    os.remove(os.path.join(work, "epsg.log"))  # a start-up file of one's own, without the demo's word file
    write(os.path.join(work, "kreise.shp"), 4267, COUNTIES)
    with open(os.path.join(work, "init_Dorvelian"), "w") as f:
        f.write(START)


def check_nad27(port, work, args):
    base = "http://127.0.0.1:%d/ogc_wms" % port
    before_serving(base)
    args.send("ServeShapefile NAME/kreise VARIABLE/PLM$DEMO")
    said = args.expect("bedient")
    assert "EPSG:4267" in said, said
    # The box is chosen so that no pixel centre lies on a border (shapely counts none as inside).
    side_by_side(work, base, "kreise", 4267, COUNTIES, -89.6131, 35.2077, -88.4131, 36.1077, qgis=True)
    # GDAL's WFS driver reads the counties where they lie and finds those of a box of its own.
    ds = ogr.Open("WFS:http://127.0.0.1:%d/ogc_wfs?" % port)
    layer = ds.GetLayerByName("Kreise")
    names = {f.GetField("NAME"): f.GetGeometryRef().Centroid().GetPoint()[:2] for f in layer}
    want = {n: shapely_wkt.loads(t).centroid.coords[0] for n, t in COUNTIES}
    assert set(names) == set(want) and all(abs(names[n][0] - want[n][0]) < 1e-9 and abs(names[n][1] - want[n][1])
                                           < 1e-9 for n in want), (names, want)
    layer.SetSpatialFilterRect(-89.45, 35.3, -89.05, 35.7)  # longitude, latitude
    found = sorted(f.GetField("NAME") for f in layer)
    assert found == ["K1", "K2", "K5", "K6"], found


def prepare_wgs84(work):
    # A site's word file that says "xy" of EPSG:4326: 1.3.0 still takes it latitude first.
    with open(os.path.join(work, "epsg.log"), "w") as f:
        f.write("GEO:D0 EPSG:4326 xy\nUTM-32:D0 EPSG:25832 xy\n---END---\n")
    write(os.path.join(work, "flure.shp"), 4326, PARCELS)
    with open(os.path.join(work, "init_Dorvelian"), "w") as f:
        f.write(START)


def check_wgs84(port, work, args):
    base = "http://127.0.0.1:%d/ogc_wms" % port
    args.send("ServeShapefile NAME/flure VARIABLE/PLM$DEMO")
    said = args.expect("bedient")
    assert "EPSG:4326" in said, said
    side_by_side(work, base, "flure", 4326, PARCELS, 8.83953, 50.45957, 8.84653, 50.46657)


run_against_demo("tervalo-own-4267.", "Dienst bereit", check_nad27, prepare_nad27)
run_against_demo("tervalo-own-4326.", "Dienst bereit", check_wgs84, prepare_wgs84)
