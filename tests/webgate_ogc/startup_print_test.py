"""A file served far from the demo's village widens the work file that EOJ keeps; the demo's start-up print of
the next session still draws Musterdorf (its PNG and its PDF at 1:1000), not every plan the work file holds.

startup_print_test.py --bin … --plugins … --data … --demo …"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from osgeo import ogr, osr

ap = argparse.ArgumentParser()
for a in ("--bin", "--plugins", "--data", "--demo"):
    ap.add_argument(a, required=True)
args = ap.parse_args()
ogr.UseExceptions()
work = tempfile.mkdtemp(prefix="tervalo-startup-print.")
shutil.copytree(args.demo, work, dirs_exist_ok=True)
env = dict(os.environ, TERVALO_PLUGINS=args.plugins, TERVALO_DATA=args.data, TERVALO_DEMO=work, HOME=work,
           MTEMP=os.path.join(work, "mtemp"))
os.makedirs(env["MTEMP"])
srs = osr.SpatialReference()
srs.ImportFromEPSG(25832)
ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(os.path.join(work, "fern.shp"))
layer = ds.CreateLayer("fern", srs, ogr.wkbLineString)
f = ogr.Feature(layer.GetLayerDefn())
f.SetGeometry(ogr.CreateGeometryFromWkt("LINESTRING(501000 5590000,501100 5590050)"))  # 25 km away
layer.CreateFeature(f)
ds = None


def session(script):
    r = subprocess.run([args.bin, "demo.wfl"], input=script, capture_output=True, text=True, env=env, cwd=work,
                       timeout=90)
    return r.stdout + r.stderr


try:
    said = session("ServeShapefile NAME/fern VARIABLE/PLM$DEMO\nEOJ\n")
    assert "fern wird bedient" in said, said
    for f in ("musterdorf.png", "musterdorf.pdf"):
        os.remove(os.path.join(work, f))
    said = session("ExitWithoutSave\nj\n")
    assert "Plan gezeichnet: musterdorf.png und musterdorf.pdf (1:1000)" in said and "nicht m" not in said, said
    info = subprocess.run(["pdfinfo", os.path.join(work, "musterdorf.pdf")], capture_output=True, text=True).stdout
    width = float(info.split("Page size:")[1].split()[0])
    assert 700 < width < 900, info  # 1:1000 of the village, some 280 m
except Exception:
    import traceback
    print("FAILED:", traceback.format_exc(), "(work folder kept: %s)" % work)
    sys.exit(1)
shutil.rmtree(work, ignore_errors=True)
print("OK")
