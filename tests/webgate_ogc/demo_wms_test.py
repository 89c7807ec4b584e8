"""The demo as a web map: the launcher runs the demo's start-up file on a copy of the demo folder, and OWSLib and
GDAL's WMS driver fetch its capabilities, maps and feature info over the server it starts.

demo_wms_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

from owslib.wms import WebMapService

ap = argparse.ArgumentParser()
for a in ("--bin", "--plugins", "--data", "--demo"):
    ap.add_argument(a, required=True)
args = ap.parse_args()
work = tempfile.mkdtemp(prefix="tervalo-demo-wms.")
shutil.copytree(args.demo, work, dirs_exist_ok=True)
os.makedirs(os.path.join(work, "mtemp"))
env = dict(os.environ, TERVALO_PLUGINS=args.plugins, TERVALO_DATA=args.data, TERVALO_DEMO=work, HOME=work,
           MTEMP=os.path.join(work, "mtemp"))
proc = subprocess.Popen([args.bin, "demo.wfl"], cwd=work, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True)
out = ""
port = None
deadline = time.time() + 90
# The server runs once it has printed its address; its handlers once the start-up file names the web map.
while time.time() < deadline:
    line = proc.stdout.readline()
    if not line:
        break
    out += line
    m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if m:
        port = int(m.group(1))
    if "Web-Karte" in line:
        break
failed = None
try:
    assert port, "the demo started no server:\n" + out
    base = "http://127.0.0.1:%d/ogc_wms" % port
    BOX = (477300.0, 5578398.0, 477564.0, 5578628.0)
    wms = WebMapService(base, version="1.3.0", timeout=90)
    assert "musterdorf" in wms.contents, list(wms.contents)
    layer = wms["musterdorf"]
    assert "EPSG:25832" in layer.crsOptions, layer.crsOptions
    west, south, east, north = layer.boundingBoxWGS84
    assert 8.6 < west < east < 8.7 and 50.3 < south < north < 50.4, layer.boundingBoxWGS84
    assert wms.getOperationByName("GetMap").methods[0]["url"].startswith(base), wms.getOperationByName("GetMap").methods
    img = wms.getmap(layers=["musterdorf"], styles=[""], srs="EPSG:25832", bbox=BOX, size=(528, 460),
                     format="image/png").read()
    assert img[:8] == b"\x89PNG\r\n\x1a\n", img[:200]
    open(os.path.join(work, "demo_wms.png"), "wb").write(img)
    # The parcel 102 lies at the plan's south-west corner; its west boundary runs near x 477320.
    info = wms.getfeatureinfo(layers=["musterdorf"], styles=[""], srs="EPSG:25832", bbox=BOX, size=(264, 230),
                              format="image/png", query_layers=["musterdorf"], info_format="text/html",
                              xy=(21, 210), feature_count=5).read().decode("utf-8")
    assert "<th>FLSTNR</th><td>102</td>" in info, info[:2000]
    tif = os.path.join(work, "demo.tif")
    url = base + ("?SERVICE=WMS&VERSION=1.1.1&REQUEST=GetMap&LAYERS=musterdorf&STYLES=&SRS=EPSG:25832"
                  "&BBOX=477300,5578398,477564,5578628&WIDTH=264&HEIGHT=230&FORMAT=image/png")
    subprocess.run(["gdal_translate", "-q", "-of", "GTiff", "-outsize", "264", "230", "WMS:" + url, tif], check=True)
    g = json.loads(subprocess.run(["gdalinfo", "-json", tif], check=True, capture_output=True).stdout)
    gt = g["geoTransform"]
    assert g["size"] == [264, 230] and abs(gt[0] - BOX[0]) < 1e-6 and abs(gt[3] - BOX[3]) < 1e-6, (g["size"], gt)
    assert abs(gt[1] - 1) < 1e-9 and abs(gt[5] + 1) < 1e-9, gt
except Exception:
    failed = traceback.format_exc()
finally:
    try:
        proc.stdin.write("EOJ\n")
        proc.stdin.close()
        proc.wait(timeout=30)
    except Exception:
        proc.kill()
    if not failed:
        shutil.rmtree(work, ignore_errors=True)
if failed:
    print("FAILED:", failed, "\n(work folder kept: %s)\nthe session said:\n%s" % (work, out + proc.stdout.read()))
    sys.exit(1)
print("OK")
