"""Real WMS clients against the server of the test session: OWSLib and GDAL's WMS driver.

wms_clients.py <port> <out dir> <mode> [schema dir]; modes: clients (OWSLib and GDAL), cached (one GetMap
that the tile cache must answer while the session holds the core lock), old (the 1.0.0/1.1.0 road and the
1.1.1 capabilities, validated against the DTD of the schema dir)."""
import json
import struct
import subprocess
import sys
import urllib.error
import urllib.parse
import urllib.request

from owslib.wms import WebMapService

port, out, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
base = "http://127.0.0.1:%d/ogc_wms" % port
BOX = (477300.0, 5578400.0, 477564.0, 5578628.0)
MAP = base + ("?SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=flur,haeuser&STYLES=&SRS=EPSG:25832"
              "&BBOX=477300,5578400,477564,5578628&WIDTH=264&HEIGHT=228&FORMAT=image/png")


def png_size(data):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:40]
    return struct.unpack(">II", data[16:24])


def get(url):
    try:
        with urllib.request.urlopen(url, timeout=20) as r:
            return r.status, r.read(), r.headers
    except urllib.error.HTTPError as e:
        return e.code, e.read(), e.headers


def image(data):
    """The bands of a picture as an array of rows, columns and bands."""
    from osgeo import gdal
    import numpy
    name = "/vsimem/wms_%d" % len(data)
    gdal.FileFromMemBuffer(name, data)
    ds = gdal.Open(name)
    bands = numpy.dstack([ds.GetRasterBand(b + 1).ReadAsArray() for b in range(3)]).astype(float)
    gdal.Unlink(name)
    return bands


if mode == "old":
    schemas = sys.argv[4]
    old = base + "?WMTVER=1.0.0&REQUEST=map&LAYERS=flur,haeuser&BBOX=477300,5578400,477564,5578628&WIDTH=264" \
                 "&HEIGHT=200&FORMAT=PNG"
    status, data, headers = get(old)
    assert status == 200 and headers["Content-Type"] == "image/png" and png_size(data) == (264, 200), (status, data[:200])
    open(out + "/old_road.png", "wb").write(data)
    status, data2, _ = get(old.replace("REQUEST=map", "REQUEST=GetMap").replace("WMTVER=1.0.0", "VERSION=1.1.0"))
    assert status == 200 and data2 == data, status
    status, body, _ = get(base + "?WMTVER=1.0.0&REQUEST=feature_info&LAYERS=flur&QUERY_LAYERS=flur&BBOX=477300,5578400,"
                          "477564,5578628&WIDTH=264&HEIGHT=228&X=21&Y=208&FEATURE_COUNT=150")
    assert status == 200 and body.count(b"<table>") == 1 and b"<th>FLUR</th>" in body, (status, body[:500])
    for query, page in [("REQUEST=Unsinn", b"Request not recognized"), ("REQUEST=map&WIDTH=10", b"BBOX fehlt"),
                        ("REQUEST=map&BBOX=2,0,1,1", b"BBOX Parameter falsch"),
                        ("REQUEST=map&BBOX=0,0,1,1&WIDTH=99999", b"unzul"),
                        ("REQUEST=map&BBOX=0,0,1,1&FORMAT=png%0APrint", b"")]:
        status, body, _ = get(base + "?VERSION=1.1.0&" + query)
        assert status == 400 and page in body, (query, status, body[:300])
    for version, root in [("1.1.0", b'<WMT_MS_Capabilities version="1.0.0">'),
                          ("1.1.1", b'<WMT_MS_Capabilities version="1.1.1">')]:
        status, body, _ = get(base + "?SERVICE=WMS&REQUEST=GetCapabilities&VERSION=" + version)
        assert status == 200 and root in body, (version, status, body[:300])
        open(out + "/caps_%s.xml" % version, "wb").write(body)
    lint = subprocess.run(["xmllint", "--noout", "--nonet", "--dtdvalid", schemas + "/capabilities_1_1_1.dtd",
                           out + "/caps_1.1.1.xml"], capture_output=True, text=True)
    assert lint.returncode == 0, lint.stderr
    wms = WebMapService(base, version="1.1.1", timeout=30)
    assert sorted(wms["flur"].crsOptions) == ["EPSG:25832", "EPSG:4326"], wms["flur"].crsOptions
    img = wms.getmap(layers=["flur"], styles=[""], srs="EPSG:25832", bbox=BOX, size=(132, 114), format="image/png")
    assert png_size(img.read()) == (132, 114)
    print("OK")
    sys.exit(0)

def tile(i, j, size=256, n=1):
    x, y = 477300 + i * 80, 5578400 + j * 80
    return base + ("?SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=flur,haeuser&STYLES=&SRS=EPSG:25832"
                   "&BBOX=%d,%d,%d,%d&WIDTH=%d&HEIGHT=%d&FORMAT=image/png" % (x, y, x + 80 * n, y + 80 * n, size, size))


if mode == "metatile":
    status, data, _ = get(tile(0, 0))
    assert status == 200 and png_size(data) == (256, 256), (status, data[:200])
    print("OK")
    sys.exit(0)
# The tiles are kept in the session's own folder: another run of the tests in the same build must not
# replace them between the two steps.
tiles = sys.argv[4] if len(sys.argv) > 4 else out
if mode == "metatile_cached":
    # The session holds the core lock: every tile of the block must come from the cache.
    for j in range(3):
        for i in range(3):
            status, data, _ = get(tile(i, j))
            assert status == 200 and png_size(data) == (256, 256), (i, j, status, data[:200])
            open(tiles + "/tile_%d_%d.png" % (i, j), "wb").write(data)
    print("OK")
    sys.exit(0)
if mode == "metatile_mosaic":
    # The tiles side by side are the map of the block's box (lines may fall a pixel apart at the seams).
    import numpy
    whole = image(get(tile(0, 0, 768, 3))[1])
    rows = [numpy.hstack([image(open(tiles + "/tile_%d_%d.png" % (i, j), "rb").read()) for i in range(3)])
            for j in reversed(range(3))]
    mosaic = numpy.vstack(rows)
    differing = (abs(mosaic - whole).max(axis=2) > 48).mean()
    assert differing < 0.03, "the tiles differ from the block's map in %.1f %% of the pixels" % (differing * 100)
    print("OK")
    sys.exit(0)

if mode == "cached":
    status, data, _ = get(MAP)
    assert status == 200 and png_size(data) == (264, 228), status
    print("OK")
    sys.exit(0)

# OWSLib: capabilities, layers with CRS and boxes, a map of the requested size and format.
wms = WebMapService(base, version="1.3.0", timeout=30)
assert {"flur", "haeuser"} <= set(wms.contents), list(wms.contents)
assert "EPSG:25832" in wms["flur"].crsOptions, wms["flur"].crsOptions
img = wms.getmap(layers=["flur", "haeuser"], styles=["", ""], srs="EPSG:25832", bbox=BOX, size=(528, 456),
                 format="image/png")
data = img.read()
assert png_size(data) == (528, 456), png_size(data)
open(out + "/owslib.png", "wb").write(data)
jpeg = wms.getmap(layers=["flur"], styles=[""], srs="EPSG:25832", bbox=BOX, size=(264, 228), format="image/jpeg")
assert jpeg.read()[:3] == b"\xff\xd8\xff"

# GDAL's WMS driver: a GeoTIFF whose georeferencing is the requested box.
tif = out + "/gdal.tif"
subprocess.run(["gdal_translate", "-q", "-of", "GTiff", "-outsize", "264", "228", "WMS:" + MAP, tif], check=True)
info = json.loads(subprocess.run(["gdalinfo", "-json", tif], check=True, capture_output=True).stdout)
gt = info["geoTransform"]
assert info["size"] == [264, 228], info["size"]
assert abs(gt[0] - BOX[0]) < 1e-6 and abs(gt[3] - BOX[3]) < 1e-6, gt
assert abs(gt[1] - (BOX[2] - BOX[0]) / 264) < 1e-9 and abs(gt[5] + (BOX[3] - BOX[1]) / 228) < 1e-9, gt
assert "25832" in info["coordinateSystem"]["wkt"].split("ID[")[-1], info["coordinateSystem"]["wkt"][-80:]

# GDAL asks for blocks whose pixels are not square: each must show exactly its box, without a blank band.
desc = out + "/gdal_wms.xml"
open(desc, "w").write(
    "<GDAL_WMS><Service name=\"WMS\"><Version>1.1.1</Version><ServerUrl>%s?</ServerUrl><SRS>EPSG:25832</SRS>"
    "<ImageFormat>image/png</ImageFormat><Layers>flur,haeuser</Layers></Service><DataWindow>"
    "<UpperLeftX>%f</UpperLeftX><UpperLeftY>%f</UpperLeftY><LowerRightX>%f</LowerRightX><LowerRightY>%f</LowerRightY>"
    "<SizeX>300</SizeX><SizeY>300</SizeY></DataWindow><BandsCount>3</BandsCount><BlockSizeX>300</BlockSizeX>"
    "<BlockSizeY>300</BlockSizeY></GDAL_WMS>" % (base, BOX[0], BOX[3], BOX[2], BOX[1]))
tif = out + "/gdal_stretched.tif"
subprocess.run(["gdal_translate", "-q", "-of", "GTiff", desc, tif], check=True)
info = json.loads(subprocess.run(["gdalinfo", "-json", tif], check=True, capture_output=True).stdout)
gt = info["geoTransform"]
assert info["size"] == [300, 300], info["size"]
assert abs(gt[0] - BOX[0]) < 1e-6 and abs(gt[3] - BOX[3]) < 1e-6, gt
assert abs(gt[1] - (BOX[2] - BOX[0]) / 300) < 1e-9 and abs(gt[5] + (BOX[3] - BOX[1]) / 300) < 1e-9, gt
got = image(open(tif, "rb").read())
white = (got.min(axis=2) > 250).mean()
assert white < 0.01, "%.1f %% of the GeoTIFF is blank" % (white * 100)
# The parcels' long lines lie where the same box at square pixels (1 m) has them.
status, data, _ = get(MAP)
ref = image(data)
open(out + "/gdal_reference.png", "wb").write(data)


def line_at(a, axis, lo, hi, size, cross=1.0):
    """The offset in metres (from the top for rows, axis 1; from the left for columns, axis 0) of the darkest
    line between lo and hi, looked for in the first `cross` share of the other direction."""
    a = a[: int(a.shape[0] * cross)] if axis == 0 else a
    n = a.shape[0] if axis == 1 else a.shape[1]
    step = size / n
    profile = (255 - a.min(axis=2)).mean(axis=axis)
    return (max((i for i in range(n) if lo <= (i + 0.5) * step <= hi), key=lambda i: profile[i]) + 0.5) * step


for axis, lo, hi, size, cross in [(1, 120, 160, 228, 1), (0, 20, 45, 264, 0.4),
                                  (0, 180, 250, 264, 0.4)]:
    want, have = line_at(ref, axis, lo, hi, size, cross), line_at(got, axis, lo, hi, size, cross)
    assert abs(want - have) < 1.5, (axis, lo, hi, want, have)

# GetFeatureInfo through OWSLib: the parcels near the pixel (477321, 5578420), with their attributes.
info = wms.getfeatureinfo(layers=["flur"], styles=[""], srs="EPSG:25832", bbox=BOX, size=(264, 228),
                          format="image/png", query_layers=["flur"], info_format="text/html", xy=(21, 208),
                          feature_count=5).read().decode("utf-8")
assert "<th>FLSTNR</th><td>102</td>" in info and "<th>GEMARKUNG</th><td>Musterdorf</td>" in info, info[:1500]
# numbers of the shapefile's table as their values (the parcel 102 has 860 m2, as GDAL reads it)
assert "<th>FLAECHE</th><td>860</td>" in info and "<th>FLUR</th><td>3</td>" in info, info[:3000]
one = wms.getfeatureinfo(layers=["flur"], styles=[""], srs="EPSG:25832", bbox=BOX, size=(264, 228),
                         format="image/png", query_layers=["flur"], info_format="text/html", xy=(21, 208),
                         feature_count=1).read().decode("utf-8")
assert one.count("<table>") == 1, one[:1500]
far = base + ("?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetFeatureInfo&LAYERS=flur&QUERY_LAYERS=flur&STYLES=&CRS=EPSG:25832"
              "&BBOX=400000,5500000,400264,5500228&WIDTH=264&HEIGHT=228&I=10&J=10&INFO_FORMAT=text/html")
status, body, _ = get(far)
assert status == 200 and "Kein Objekt" in body.decode("utf-8"), (status, body[:300])

# A GetMap with an SLD body: drawn for the box its filter names, never from the cache; a body that is not XML
# gets the service exception.
SLD = ("<StyledLayerDescriptor version=\"1.0.0\"><NamedLayer><Name>flur</Name><UserStyle><FeatureTypeStyle><Rule>"
       "<ogc:Filter><ogc:BBOX><ogc:PropertyName>geom</ogc:PropertyName><gml:Envelope><gml:lowerCorner>477300 5578514"
       "</gml:lowerCorner><gml:upperCorner>477432 5578628</gml:upperCorner></gml:Envelope></ogc:BBOX></ogc:Filter>"
       "</Rule></FeatureTypeStyle></UserStyle></NamedLayer></StyledLayerDescriptor>")
status, full, _ = get(MAP)
status, data, headers = get(MAP + "&SLD_BODY=" + urllib.parse.quote(SLD))
assert status == 200 and headers["Content-Type"] == "image/png" and png_size(data) == (264, 228), (status, data[:300])
open(out + "/sld.png", "wb").write(data)
quarter = get(MAP.replace("BBOX=477300,5578400,477564,5578628", "BBOX=477300,5578514,477432,5578628"))[1]
assert data != full, "the filter's box was not drawn"
assert abs(image(data) - image(quarter)).mean() < 8, "the SLD map is not the map of its filter's box"
for body in ["kein XML", "<StyledLayerDescriptor><NamedLayer>"]:
    status, text, headers = get(MAP + "&SLD_BODY=" + urllib.parse.quote(body))
    assert status == 400 and b"<ServiceExceptionReport" in text and b"SLD_BODY" in text, (body, status, text[:300])

# Refusals before anything is rendered.
for query, page in [("&WIDTH=99999", "unzul"), ("&BBOX=477564,5578400,477300,5578628", "BBOX Parameter falsch"),
                    ("&FORMAT=png%20/OVERWRITE", ""), ("&CRS=EPSG:x", "")]:
    status, body, _ = get(MAP + query)
    assert status == 400 and page in body.decode("latin-1"), (query, status, body[:200])
status, body, _ = get(base + "?SERVICE=WMS&REQUEST=GetMap")
assert status == 400 and b"Parameter VERSION fehlt" in body, (status, body)
status, body, _ = get(base + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&CRS=EPSG:25832&BBOX=0,0,1,1&WIDTH=10&HEIGHT=10"
                     "&FORMAT=image/png")
assert status == 400 and b"Parameter LAYERS fehlt" in body, (status, body)
status, body, _ = get("http://127.0.0.1:%d/ogc?SERVICE=SOS" % port)
assert status == 400, status
status, body, headers = get(base + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities&FORMAT=json")
assert status == 200 and headers["Content-Type"] == "text/json", (status, body[:200])
assert [l["name"] for l in json.loads(body)["layers"]] == ["flur", "haeuser"], body
status, body, _ = get(base + "?SERVICE=WMS&VERSION=1.3.0&FORMAT=json&REQUEST=GetCapabilities")
assert status == 200 and b"<WMS_Capabilities" in body, body[:200]
status, body, _ = get("http://127.0.0.1:%d/ogc?REQUEST=GetCapabilities&SERVICE=WMS&VERSION=1.3.0" % port)
assert status == 200 and b"<WMS_Capabilities" in body, status
print("OK")
