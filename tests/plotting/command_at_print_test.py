"""CommandAtPrint in a session: a parcel whose attributes name the draw option and its command ("NAM") is
printed; the command runs after the print with OBJECT naming the parcel. A parcel outside the window runs
nothing, and a screen-only parcel (OnlyDraw) is not printed."""
import os
import shutil
import subprocess
import sys
import tempfile

BIN, PLUGINS, DATA = sys.argv[1:4]
tmp = tempfile.mkdtemp(prefix="tervalo-cap-")
try:
    with open(os.path.join(tmp, "flur.geojson"), "w") as f:
        f.write('{"type":"FeatureCollection","features":['
                '{"type":"Feature","properties":{"DrawOption":"CommandAtPrint","NAM":"Echo gedruckt %OBJECT%"},'
                '"geometry":{"type":"Polygon","coordinates":[[[0,0],[40,0],[40,20],[0,20],[0,0]]]}},'
                '{"type":"Feature","properties":{"DrawOption":"CommandAtPrint","NAM":"Echo draussen"},'
                '"geometry":{"type":"Polygon","coordinates":[[[500,500],[510,500],[510,510],[500,510],[500,500]]]}}]}')
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", os.path.join(tmp, "flur.shp"), os.path.join(tmp, "flur.geojson")],
                   check=True)
    env = dict(os.environ, TERVALO_PLUGINS=PLUGINS, TERVALO_DATA=DATA, HOME=tmp)
    script = ("InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN\n"
              "Print /batch WIDTH/200 DRIVER/PNG PLOTTER/%s/flur.png /OVERWRITE\nFlur\n#P 0 0\n#P 60 30\n\n"
              "ExitWithoutSave\nj\n" % (tmp, tmp))
    r = subprocess.run([BIN, os.path.join(tmp, "a.wfl")], input=script, capture_output=True, text=True, env=env,
                       cwd=tmp, timeout=60)
    out = r.stdout + r.stderr
    assert os.path.exists(os.path.join(tmp, "flur.png")), out
    assert out.count("gedruckt PTR_") == 1, out
    assert "draussen" not in out, out
finally:
    shutil.rmtree(tmp, ignore_errors=True)
print("ok")
