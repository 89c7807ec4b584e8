"""Real WMS clients against the server of the test session: OWSLib and GDAL's WMS driver.

wms_clients.py <port> <out dir> <mode>; modes: clients (OWSLib and GDAL), cached (one GetMap that the tile
cache must answer while the session holds the core lock)."""
import json
import struct
import subprocess
import sys
import urllib.error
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

# Refusals before anything is rendered.
for query, page in [("&WIDTH=99999", "unzul"), ("&BBOX=477564,5578400,477300,5578628", "BBOX Parameter falsch"),
                    ("&FORMAT=png%20/OVERWRITE", ""), ("&CRS=EPSG:x", "")]:
    status, body, _ = get(MAP + query)
    assert status == 400 and page in body.decode("latin-1"), (query, status, body[:200])
status, body, _ = get(base + "?SERVICE=WMS&REQUEST=GetMap")
assert status == 400 and b"Parameter VERSION fehlt" in body, (status, body)
status, body, _ = get(base + "?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetMap&CRS=EPSG:25832&BBOX=0,0,1,1&WIDTH=10&HEIGHT=10")
assert status == 400 and b"Parameter LAYERS fehlt" in body, (status, body)
status, body, _ = get("http://127.0.0.1:%d/ogc?SERVICE=SOS" % port)
assert status == 400, status
status, body, _ = get("http://127.0.0.1:%d/ogc?REQUEST=GetCapabilities&SERVICE=WMS&VERSION=1.3.0" % port)
assert status == 200 and b"<WMS_Capabilities" in body, status
print("OK")
