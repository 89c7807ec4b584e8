"""Records without geometry in a served shapefile survive a WFS Transaction: the shapefile (written by ogr2ogr,
areas with records without geometry between them) is served as a feature type, an Insert adds an area, and after
the Transaction's write-back GDAL reads every record of the user's file, those without geometry included, with
their values, and the new area beside them.

The transactions log in as a user of an SQLite data source of the test's own ("AccessDB") whose group holds
the right Transaction of the kind WFS.

wfs_null_records_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder> --odbc-driver <.so>"""
import argparse
import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

from osgeo import ogr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wfs_logins import make_logins  # noqa: E402

ogr.UseExceptions()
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
SQLconnect WfsNull ALIAS/AccessDB
Echo /SILENTOFF
io_startService http 127.0.0.1:0
io_registerHttpService
Echo Dienst bereit
"""

INSERT = ('<wfs:Transaction service="WFS" version="1.1.0" xmlns:wfs="http://www.opengis.net/wfs" '
          'xmlns:gml="http://www.opengis.net/gml" xmlns:ogc="http://www.opengis.net/ogc" '
          'xmlns:tvl="urn:x-tervalo:dorvelian"><wfs:Insert><tvl:Flaeche><tvl:NAME>Neu</tvl:NAME><tvl:NR>99</tvl:NR>'
          '<tvl:Umring><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>%f %f %f %f %f %f %f %f'
          '</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></tvl:Umring></tvl:Flaeche></wfs:Insert></wfs:Transaction>' % (
              X + 50, Y + 50, X + 60, Y + 50, X + 60, Y + 60, X + 50, Y + 50))

# The source: areas and records without geometry (empty WKT) between and after them.
ROWS = [("POLYGON ((%f %f,%f %f,%f %f,%f %f))" % (X, Y, X, Y + 5, X + 5, Y + 5, X, Y), 0, "Acker"),
        ("", 1, "ohne Umring"),
        ("POLYGON ((%f %f,%f %f,%f %f,%f %f,%f %f))" % (X + 10, Y, X + 10, Y + 5, X + 15, Y + 5, X + 15, Y, X + 10,
                                                       Y), 2, "Wiese"),
        ("", 3, "auch ohne"),
        ("", 4, "am Ende ohne")]


def make_areas(work):
    """flaechen.shp written by ogr2ogr from the rows: Polygon, its records without geometry as ogr2ogr writes
    them."""
    csv = os.path.join(work, "flaechen.csv")
    with open(csv, "w", encoding="utf-8") as f:
        f.write("WKT,NR,NAME\n")
        for wkt, nr, name in ROWS:
            f.write('"%s",%d,%s\n' % (wkt, nr, name))
    p = subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", os.path.join(work, "flaechen.shp"), csv,
                        "-oo", "GEOM_POSSIBLE_NAMES=WKT", "-oo", "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES",
                        "-nlt", "POLYGON", "-a_srs", "EPSG:25832", "-lco", "ENCODING=UTF-8"],
                       capture_output=True, text=True)
    assert p.returncode == 0, p.stderr
    os.remove(csv)


def records(path):
    """(NR, NAME, area or None without geometry) per record as GDAL reads the file."""
    ds = ogr.Open(path)
    layer = ds.GetLayer(0)
    out = []
    for f in layer:
        g = f.GetGeometryRef()
        out.append((f.GetField("NR"), f.GetField("NAME"), None if g is None or g.IsEmpty() else round(g.GetArea(), 3)))
    return out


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
        self.rest = []
        self.reader = threading.Thread(target=lambda: self.rest.append(self.proc.stdout.read()), daemon=True)
        self.reader.start()

    def post(self, body):
        login = base64.b64encode(b"anna:geheim").decode()
        request = urllib.request.Request("http://127.0.0.1:%d/ogc_wfs" % self.port, data=body.encode(),
                                         headers={"Content-Type": "text/xml", "Authorization": "Basic " + login})
        try:
            with urllib.request.urlopen(request, timeout=60) as r:
                return r.status, r.read().decode("utf-8", "replace")
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode("utf-8", "replace")

    def end(self):
        try:
            self.proc.stdin.write("EOJ\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=60)
        except Exception:
            self.proc.kill()
            self.proc.wait()
        self.reader.join(timeout=10)
        return self.out + "".join(self.rest)


def main():
    ap = argparse.ArgumentParser()
    for a in ("--bin", "--plugins", "--data", "--demo", "--odbc-driver"):
        ap.add_argument(a, required=True)
    args = ap.parse_args()
    work = tempfile.mkdtemp(prefix="tervalo-wfs-null.")
    shutil.copytree(args.demo, work, dirs_exist_ok=True)
    os.makedirs(os.path.join(work, "mtemp"), exist_ok=True)
    make_areas(work)
    make_logins(work, args.odbc_driver, "WfsNull", "NullSQLite")
    with open(os.path.join(work, "init_Dorvelian"), "w") as f:
        f.write(START)
    shp = os.path.join(work, "flaechen.shp")
    log = ""
    try:
        before = records(shp)
        assert [r[2] is None for r in before] == [False, True, False, True, True], before
        server = Server(args, work, "w.wfl")
        status, answer = server.post(INSERT)
        log = server.end()
        assert status == 200 and "totalInserted>1<" in answer, (status, answer)
        after = records(shp)
        # Every record of the source as it was (those without geometry with their values), and the new area.
        assert sorted(after, key=lambda r: r[0]) == sorted(before + [(99, "Neu", 50.0)], key=lambda r: r[0]), \
            (before, after)
        # A second start serves what was written back: the records without geometry load again and stay.
        server = Server(args, work, "w2.wfl")
        status, answer = server.post(INSERT.replace(">99<", ">100<"))
        log = server.end()
        assert status == 200, (status, answer)
        again = records(shp)
        assert sorted(again, key=lambda r: r[0]) == sorted(after + [(100, "Neu", 50.0)], key=lambda r: r[0]), again
    except Exception:
        import traceback
        print("FAILED:", traceback.format_exc(), "\n(work folder kept: %s)\n%s" % (work, log))
        sys.exit(1)
    shutil.rmtree(work, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
