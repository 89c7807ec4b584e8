"""The demo as a feature service: the launcher runs the demo's start-up file on a copy of the demo folder, and
OWSLib and GDAL's WFS driver read its parcels, buildings and boundary points over the server it starts.

demo_wfs_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

from osgeo import ogr
from owslib.wfs import WebFeatureService

ogr.UseExceptions()
ap = argparse.ArgumentParser()
for a in ("--bin", "--plugins", "--data", "--demo"):
    ap.add_argument(a, required=True)
args = ap.parse_args()
work = tempfile.mkdtemp(prefix="tervalo-demo-wfs.")
shutil.copytree(args.demo, work, dirs_exist_ok=True)
os.makedirs(os.path.join(work, "mtemp"))
env = dict(os.environ, TERVALO_PLUGINS=args.plugins, TERVALO_DATA=args.data, TERVALO_DEMO=work, HOME=work,
           MTEMP=os.path.join(work, "mtemp"))
proc = subprocess.Popen([args.bin, "demo.wfl"], cwd=work, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True)
out = ""
port = None
deadline = time.time() + 90
while time.time() < deadline:
    line = proc.stdout.readline()
    if not line:
        break
    out += line
    m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
    if m:
        port = int(m.group(1))
    if "Objekte:" in line:
        break
failed = None
try:
    assert port, "the demo started no server:\n" + out
    base = "http://127.0.0.1:%d/ogc_wfs" % port
    wfs = WebFeatureService(base, version="1.1.0", timeout=60)
    assert {"Flurstueck", "Gebaeude", "Grenzpunkt"} <= set(wfs.contents), list(wfs.contents)
    ds = ogr.Open("WFS:" + base)
    for name, count, kind in [("Flurstueck", 35, ogr.wkbLineString), ("Gebaeude", 32, ogr.wkbLineString),
                              ("Grenzpunkt", 71, ogr.wkbPoint)]:
        lyr = ds.GetLayerByName(name)
        feats = list(lyr)
        assert len(feats) == count, (name, len(feats))
        assert all(f.GetGeometryRef() and ogr.GT_Flatten(f.GetGeometryRef().GetGeometryType()) == kind for f in feats), name
    numbers = sorted(f.GetField("FLSTNR") for f in ds.GetLayerByName("Flurstueck"))
    shp = ogr.Open(os.path.join(args.demo, "flurstuecke.shp"))
    assert numbers == sorted(f.GetField("FLSTNR") for f in shp.GetLayer(0)), numbers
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
