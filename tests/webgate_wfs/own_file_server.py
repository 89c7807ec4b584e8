"""A session that serves a user's own shapefile, for the tests of what WFS Transactions do to that file.

The work folder holds a copy of the demo's parcels (`flurstuecke`, loaded first into segment 150 as the demo
does, its class Flurstueck) and the user's file `parzellen.shp`, made by GDAL with an integer, a real, a date
and a Latin-1 text column; the start-up file loads the user's file, serves it with ServeShapefile and starts
the web server. Transactions log in as anna (wfs_logins), whose group may write through the WFS.

Server(args, work, workfile, env) starts a session on the work file (the same work file again is the next
session of it), with send(line) and expect(text) for its console; post(body) sends a Transaction."""
import base64
import os
import re
import shutil
import subprocess
import threading
import time
import urllib.error
import urllib.request

from osgeo import ogr, osr

ogr.UseExceptions()
X, Y = 477320.0, 5578420.0
ROWS = [(i, 100.25 + i * 10.5, "2024-05-%02d" % (i + 1), name) for i, name in enumerate(
    ["Grünfläche", "Äcker am Bach", "Weiße Wiese", "Straße", "Öde", "Garten"])]
NS = ('xmlns:wfs="http://www.opengis.net/wfs" xmlns:gml="http://www.opengis.net/gml" '
      'xmlns:ogc="http://www.opengis.net/ogc" xmlns:tvl="urn:x-tervalo:dorvelian"')

START = r"""Declare demoOrdner
Exec RETURNADRESS/demoOrdner "GetEnvironment TERVALO_DEMO /RETURN"
InitializeParameter PLM$DEMO %demoOrdner%
Load FORMAT/SHP NAME/flurstuecke VARIABLE/PLM$DEMO SILENT
Echo /SILENTON
InitializeParameter Auskunft.Planart VALUE/Auskunft.Planarten.Test
InitializeParameter Auskunft.Planarten.Test.Layerliste VALUE/flurstuecke
InitializeParameter Auskunft.Planarten.Test.Layer.flurstuecke.Verzeichnis VALUE/150
InitializeParameter Auskunft.Planarten.Test.Layer.flurstuecke.KindOfLayer VALUE/1
InitializeParameter PLM$PARAMETER %demoOrdner%
InitializeParameter WMS.SRS VALUE/EPSG::25832
InitializeParameter PLM$TABLES_CLASSES %demoOrdner%/
c_if "m_not db_ClassObjectByName(Flurstueck)"
ClassInitStructures Test KEYS "Test"
ClassCreate "Flurstueck" "1" "" SILENT
AddAttribut ELN.AFLSTNR FLSTNR ID/db_ClassObjectByName(Flurstueck)
AddAttribut ELN.P Umring ID/db_ClassObjectByName(Flurstueck)
c_endIf
SQLconnect OwnFile ALIAS/AccessDB
Echo /SILENTOFF
Load FORMAT/SHP NAME/parzellen VARIABLE/PLM$DEMO
ServeShapefile NAME/parzellen VARIABLE/PLM$DEMO
io_startService http 127.0.0.1:0
io_registerHttpService
Echo Dienst bereit
"""


def make_parcels(path, more=0):
    """parzellen.shp by GDAL: squares with NR (Integer 5), FLAECHE (Real 12.3), DATUM (Date), NAME (String 20)
    in Latin-1: the rows of ROWS and `more` rows after them."""
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(25832)
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = ds.CreateLayer("parzellen", srs, ogr.wkbPolygon, ["ENCODING=ISO-8859-1"])
    nr = ogr.FieldDefn("NR", ogr.OFTInteger)
    nr.SetWidth(5)
    layer.CreateField(nr)
    area = ogr.FieldDefn("FLAECHE", ogr.OFTReal)
    area.SetWidth(12)
    area.SetPrecision(3)
    layer.CreateField(area)
    layer.CreateField(ogr.FieldDefn("DATUM", ogr.OFTDate))
    name = ogr.FieldDefn("NAME", ogr.OFTString)
    name.SetWidth(20)
    layer.CreateField(name)
    extra = [(i, 1.5 * i, "2020-01-%02d" % (i % 28 + 1), "Parzelle %d" % i) for i in range(len(ROWS), len(ROWS) + more)]
    for i, a, d, n in ROWS + extra:
        x, y = X + (i % 100) * 20, Y + (i // 100) * 20
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("NR", i)
        f.SetField("FLAECHE", a)
        f.SetField("DATUM", d)
        f.SetField("NAME", n)
        f.SetGeometry(ogr.CreateGeometryFromWkt("POLYGON((%f %f,%f %f,%f %f,%f %f,%f %f))" % (
            x, y, x, y + 10, x + 10, y + 10, x + 10, y, x, y)))
        layer.CreateFeature(f)
    ds = None


def prepare(args, work, more=0):
    """The work folder: the demo's parcels, the user's file, the login data source and the start-up file."""
    from wfs_logins import make_logins
    os.makedirs(work, exist_ok=True)
    for ext in (".shp", ".shx", ".dbf", ".prj", ".cpg"):
        shutil.copy(os.path.join(args.demo, "flurstuecke" + ext), work)
    os.makedirs(os.path.join(work, "mtemp"), exist_ok=True)
    make_parcels(os.path.join(work, "parzellen.shp"), more)
    make_logins(work, args.odbc_driver, "OwnFile", "OwnFileSQLite")
    with open(os.path.join(work, "init_Dorvelian"), "w") as f:
        f.write(START)


def records(path):
    """GDAL's reading of a shapefile: {NR: (FLAECHE, DATUM, NAME, WKT)}."""
    ds = ogr.Open(path)
    layer = ds.GetLayer(0)
    out = {}
    for f in layer:
        g = f.GetGeometryRef()
        out[f.GetField("NR")] = (f.GetField("FLAECHE"), f.GetField("DATUM"), f.GetField("NAME"),
                                 g.ExportToWkt() if g else None)
    return out


def files(work, base):
    """The bytes of a shapefile set."""
    out = {}
    for ext in (".shp", ".shx", ".dbf"):
        with open(os.path.join(work, base + ext), "rb") as f:
            out[ext] = f.read()
    return out


class Server:
    def __init__(self, args, work, workfile, env=None, ready="Dienst bereit"):
        environment = dict(os.environ, TERVALO_PLUGINS=args.plugins, TERVALO_DATA=args.data, TERVALO_DEMO=work,
                           HOME=work, MTEMP=os.path.join(work, "mtemp"), ODBCSYSINI=work,
                           ODBCINI=os.path.join(work, "odbc.ini"))
        environment.update(env or {})
        self.proc = subprocess.Popen([args.bin, workfile], cwd=work, env=environment, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.lines = []
        self.cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.said = self.expect(ready, 120)
        m = re.search(r"http://127\.0\.0\.1:(\d+)/", self.said)
        assert m, "the server did not start:\n" + self.said
        self.port = int(m.group(1))
        self.url = "http://127.0.0.1:%d/ogc_wfs" % self.port
        self.seen = len(self.lines)

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def expect(self, text, timeout=60):
        """What the session said from the last expectation up to the first line with `text`."""
        start = getattr(self, "seen", 0)
        end = time.time() + timeout
        with self.cond:
            while True:
                for k in range(start, len(self.lines)):
                    if self.lines[k] is None:
                        raise AssertionError("the session ended before %r:\n%s" % (text, "".join(
                            l for l in self.lines if l)))
                    if text in self.lines[k]:
                        said = "".join(self.lines[start:k + 1])
                        self.seen = k + 1
                        return said
                left = end - time.time()
                assert left > 0, "the session did not say %r:\n%s" % (text, "".join(self.lines[start:]))
                self.cond.wait(left)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def get(self, query):
        with urllib.request.urlopen(self.url + "?" + query, timeout=60) as r:
            return r.read()

    def post(self, body):
        login = base64.b64encode(b"anna:geheim").decode()
        req = urllib.request.Request(self.url, data=body.encode(), headers={
            "Content-Type": "text/xml", "Authorization": "Basic " + login})
        try:
            with urllib.request.urlopen(req, timeout=60) as r:
                return r.status, r.read().decode()
        except urllib.error.HTTPError as e:
            return e.code, e.read().decode()

    def features(self):
        """GetFeature of Parzellen: {NR: (gml:id, NAME)}."""
        text = self.get("SERVICE=WFS&VERSION=1.1.0&REQUEST=GetFeature&TYPENAME=Parzellen").decode()
        out = {}
        for m in re.finditer(r'<gml:featureMember><tvl:Parzellen gml:id="([^"]+)">(.*?)</gml:featureMember>',
                             text, re.S):
            nr = re.search(r"<tvl:NR>(-?\d+)</tvl:NR>", m.group(2))
            name = re.search(r"<tvl:NAME>(.*?)</tvl:NAME>", m.group(2), re.S)
            if nr:
                out[int(nr.group(1))] = (m.group(1), name.group(1) if name else None)
        return out

    def end(self):
        try:
            self.send("EOJ")
            self.proc.stdin.close()
            self.proc.wait(timeout=60)
        except Exception:
            self.proc.kill()
            self.proc.wait()

    def kill(self):
        self.proc.kill()
        self.proc.wait(timeout=30)


def update(fid, prop, value):
    return ('<wfs:Transaction service="WFS" version="1.1.0" %s><wfs:Update typeName="tvl:Parzellen">'
            '<wfs:Property><wfs:Name>%s</wfs:Name><wfs:Value>%s</wfs:Value></wfs:Property>'
            '<ogc:Filter><ogc:GmlObjectId gml:id="%s"/></ogc:Filter></wfs:Update></wfs:Transaction>'
            % (NS, prop, value, fid))


def insert(nr, area, date, name, x, y):
    return ('<wfs:Transaction service="WFS" version="1.1.0" %s><wfs:Insert><tvl:Parzellen>'
            '<tvl:NR>%s</tvl:NR><tvl:FLAECHE>%s</tvl:FLAECHE><tvl:DATUM>%s</tvl:DATUM><tvl:NAME>%s</tvl:NAME>'
            '<tvl:Geometrie><gml:Polygon><gml:exterior><gml:LinearRing><gml:posList>%f %f %f %f %f %f %f %f %f %f'
            '</gml:posList></gml:LinearRing></gml:exterior></gml:Polygon></tvl:Geometrie></tvl:Parzellen>'
            '</wfs:Insert></wfs:Transaction>' % (NS, nr, area, date, name, x, y, x, y + 5, x + 5, y + 5, x + 5, y,
                                                 x, y))
