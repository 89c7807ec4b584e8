"""kill -9 of the server while a WFS Transaction's save writes a large shapefile back, at random moments: GDAL
then reads the whole set under the user's names (every record and value), and the next start serves it.

The transactions log in as a user of an SQLite data source of the test's own ("AccessDB") whose group holds
the right Transaction of the kind WFS.

wfs_kill_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder> --odbc-driver <.so>"""
import argparse
import base64
import glob
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from osgeo import ogr, osr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wfs_logins import make_logins  # noqa: E402

ogr.UseExceptions()
COUNT = 10000
TRIALS = 30
X, Y = 477300.0, 5578400.0

START = r"""Declare demoOrdner
Exec RETURNADRESS/demoOrdner "GetEnvironment TERVALO_DEMO /RETURN"
InitializeParameter PLM$DEMO %demoOrdner%
Load FORMAT/SHP NAME/flaechen VARIABLE/PLM$DEMO SEGMENT/151 SILENT
Echo /SILENTON
InitializeParameter Auskunft.Planart VALUE/Auskunft.Planarten.Test
InitializeParameter Auskunft.Planarten.Test.Layerliste VALUE/flaechen
InitializeParameter Auskunft.Planarten.Test.Layer.flaechen.Verzeichnis VALUE/151
InitializeParameter Auskunft.Planarten.Test.Layer.flaechen.KindOfLayer VALUE/1
InitializeParameter PLM$PARAMETER %demoOrdner%
InitializeParameter WMS.SRS VALUE/EPSG::25832
InitializeParameter PLM$TABLES_CLASSES %demoOrdner%/
ClassInitStructures Test KEYS "Test"
ClassCreate "Flaeche" "1" "" SILENT
AddAttribut ELN.ANAME NAME ID/db_ClassObjectByName(Flaeche)
AddAttribut ELN.ANR NR ID/db_ClassObjectByName(Flaeche)
AddAttribut ELN.P Umring ID/db_ClassObjectByName(Flaeche)
SQLconnect WfsKill ALIAS/AccessDB
Echo /SILENTOFF
io_startService http 127.0.0.1:0
io_registerHttpService
Echo Dienst bereit
"""

TRANSACTION = ('<wfs:Transaction service="WFS" version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs" '
               'xmlns:gml="http://www.opengis.net/gml" xmlns:ogc="http://www.opengis.net/ogc">'
               '<wfs:Update typeName="Flaeche"><wfs:Property><wfs:Name>NAME</wfs:Name><wfs:Value>%s</wfs:Value>'
               '</wfs:Property><ogc:Filter><ogc:GmlObjectId gml:id="%s"/></ogc:Filter></wfs:Update>'
               '</wfs:Transaction>')


def make_areas(path):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(25832)
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = ds.CreateLayer("flaechen", srs, ogr.wkbPolygon, ["ENCODING=UTF-8"])
    layer.CreateField(ogr.FieldDefn("NR", ogr.OFTInteger))
    name = ogr.FieldDefn("NAME", ogr.OFTString)
    name.SetWidth(24)
    layer.CreateField(name)
    defn = layer.GetLayerDefn()
    for i in range(COUNT):
        x, y = X + (i % 150) * 2, Y + (i // 150) * 2
        poly = ogr.CreateGeometryFromWkt("POLYGON((%f %f,%f %f,%f %f,%f %f,%f %f))" % (
            x, y, x, y + 1.5, x + 1.5, y + 1.5, x + 1.5, y, x, y))
        f = ogr.Feature(defn)
        f.SetField("NR", i)
        f.SetField("NAME", "Flaeche %d" % i)
        f.SetGeometry(poly)
        layer.CreateFeature(f)
    ds = None


def whole(path):
    """'' when GDAL reads every record of the shapefile with its values and its area, else why not."""
    try:
        ds = ogr.Open(path)  # kept while its layer is read
        layer = ds.GetLayer(0)
        if layer.GetFeatureCount() != COUNT:
            return "%d features, not %d" % (layer.GetFeatureCount(), COUNT)
        total = seen = 0
        for f in layer:
            g = f.GetGeometryRef()
            if g is None or g.GetArea() <= 0:
                return "feature %d has no area" % f.GetFID()
            name = f.GetField("NAME") or ""
            if name != "Flaeche %d" % f.GetField("NR") and not name.startswith("Neu "):
                return "feature %d: values %r %r" % (f.GetFID(), f.GetField("NR"), name)
            total += f.GetField("NR")
            seen += 1
        if seen != COUNT or total != COUNT * (COUNT - 1) // 2:
            return "%d features read, sum %d" % (seen, total)
        return ""
    except Exception as e:
        return str(e)


def private(folder):
    """The write-back's own folder beside the set: staging, journals and backup generations."""
    return os.path.join(folder, ".tervalo-%d" % os.geteuid())


def staged(folder, pid):
    """The staged files of the server with process id `pid` (those of killed servers may lie beside)."""
    return glob.glob(os.path.join(private(folder), "%d.*~flaechen.*" % pid))


def journals(folder):
    return glob.glob(os.path.join(private(folder), "*.journal"))


def wait_for(condition, timeout, what):
    end = time.time() + timeout
    while not condition():
        assert time.time() < end, what
        time.sleep(0.001)


class Server:
    def __init__(self, args, work, workfile):
        env = dict(os.environ, TERVALO_PLUGINS=args.plugins, TERVALO_DATA=args.data, TERVALO_DEMO=work,
                   HOME=work, MTEMP=os.path.join(work, "mtemp"), ODBCSYSINI=work,
                   ODBCINI=os.path.join(work, "odbc.ini"))
        self.proc = subprocess.Popen([args.bin, workfile], cwd=work, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.out, self.port = "", None
        deadline = time.time() + 120
        while time.time() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                break
            self.out += line
            m = re.search(r"http://127\.0\.0\.1:(\d+)/", line)
            if m:
                self.port = int(m.group(1))
            if "Dienst bereit" in line:
                break
        assert self.port, "the server did not start:\n" + self.out
        threading.Thread(target=self.proc.stdout.read, daemon=True).start()

    def url(self, query=""):
        return "http://127.0.0.1:%d/ogc_wfs%s" % (self.port, query)

    def first_id(self):
        with urllib.request.urlopen(self.url("?SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Flaeche"
                                             "&MAXFEATURES=1"), timeout=120) as r:
            return re.search(rb'gml:id="([^"]+)"', r.read()).group(1).decode()

    def transact(self, value, fid, answers):
        body = (TRANSACTION % (value, fid)).encode()
        login = base64.b64encode(b"anna:geheim").decode()
        request = urllib.request.Request(self.url(), data=body, headers={"Content-Type": "text/xml",
                                                                         "Authorization": "Basic " + login})
        try:
            with urllib.request.urlopen(request, timeout=120) as r:
                answers.append((r.status, r.read()))
        except Exception as e:  # the kill cuts the answer off
            answers.append((None, str(e)))

    def end(self):
        try:
            self.proc.stdin.write("EOJ\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=60)
        except Exception:
            self.proc.kill()
            self.proc.wait()

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait(timeout=30)


def main():
    ap = argparse.ArgumentParser()
    for a in ("--bin", "--plugins", "--data", "--demo", "--odbc-driver"):
        ap.add_argument(a, required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="tervalo-wfs-kill.")
    shutil.copytree(args.demo, work, dirs_exist_ok=True)
    os.makedirs(os.path.join(work, "mtemp"), exist_ok=True)
    make_areas(os.path.join(work, "flaechen.shp"))
    make_logins(work, args.odbc_driver, "WfsKill", "KillSQLite")
    with open(os.path.join(work, "init_Dorvelian"), "w") as f:
        f.write(START)
    shp = os.path.join(work, "flaechen.shp")
    try:
        # One transaction to the end: how long its save takes, from its first staged file until the new set
        # is in place.
        server = Server(args, work, "w0.wfl")
        fid = server.first_id()
        answers = []
        t = threading.Thread(target=server.transact, args=("Neu 0", fid, answers))
        t.start()
        wait_for(lambda: staged(work, server.proc.pid), 120, "the save began")
        start = time.time()
        wait_for(lambda: not staged(work, server.proc.pid), 120, "the save ended")
        took = time.time() - start
        t.join(timeout=120)
        server.end()
        assert answers and answers[0][0] == 200, answers
        assert whole(shp) == "", whole(shp)
        rng = random.Random(20261219)
        cut = 0
        deadline = time.time() + 450
        for trial in range(1, TRIALS + 1):
            assert time.time() < deadline, "the trials ran out of time after %d" % trial
            server = Server(args, work, "w%d.wfl" % trial)
            fid = server.first_id()
            answers = []
            t = threading.Thread(target=server.transact, args=("Neu %d" % trial, fid, answers))
            t.start()
            wait_for(lambda: staged(work, server.proc.pid) or answers, 120, "the save began")
            before = os.stat(shp).st_ino
            delay = rng.uniform(0, took * 1.2)
            time.sleep(delay)
            server.kill()
            t.join(timeout=60)
            answered = bool(answers) and answers[0][0] is not None
            cut += 0 if answered else 1
            if answered:
                # The answer came before the kill: the save is quicker than measured (a busy machine made the
                # first measure long), so the next kills come sooner.
                took = max(0.005, min(took, delay * 0.8))
            if journals(work):
                # Killed between the renames: the next load (the next start) finishes the replacement.
                Server(args, work, "r%d.wfl" % trial).end()
                assert not journals(work), "the load finished the replacement"
            if os.stat(shp).st_ino == before:
                took = max(took, delay * 1.25)  # the save takes longer than measured: the kills reach further
            why = whole(shp)
            assert why == "", "trial %d: GDAL reads the set under the user's name: %s (%s)" % (
                trial, why, sorted(n for n in os.listdir(work) if n.startswith("flaechen")))
            for generation in glob.glob(os.path.join(private(work), "flaechen.ba*")):
                if re.fullmatch(r"flaechen\.ba(k|\d+)", os.path.basename(generation)) and os.path.isdir(generation):
                    why = whole(os.path.join(generation, "flaechen.shp"))
                    assert why == "", "trial %d: generation %s: %s" % (trial, generation, why)
        assert cut > TRIALS // 3, "most kills cut a transaction short: %d of %d" % (cut, TRIALS)
        print("kills that cut a transaction short: %d of %d" % (cut, TRIALS))
    except Exception:
        import traceback
        print("FAILED:", traceback.format_exc(), "\n(work folder kept: %s)" % work)
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
