#!/usr/bin/env python3
"""Session tests of what the console tells a user when a command does something other than they likely meant,
and of the small things that went wrong there: a condition that compares texts as numbers, a deletion over
several plans, a plan from another continent, typed positions of a line, the terminal's own lines, a start-up
file for a work file of one's own. Fixtures come from GDAL (ogr2ogr, python3-gdal) and are read back with it;
run under Debian's Python."""
import http.client
import json
import math
import os
import re
import shutil
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_tests as st  # noqa: E402
from session_tests import Failure, check  # noqa: E402

from firstuse_tests import Terminal  # noqa: E402

END = "ExitWithoutSave\nj\n"


def demo(s):
    """The demo folder copied into the test's own; its start-up file runs as `make demo` runs it."""
    shutil.copytree(st.ARGS.demo, s.tmp, dirs_exist_ok=True)
    s.env["TERVALO_DEMO"] = s.tmp


def ogr2ogr(s, name, epsg, wkt, fields="id;WKT\n1;"):
    """A polygon shapefile written by GDAL from a CSV row with its geometry."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    s.write(name + ".csv", fields + wkt + "\n")
    subprocess.run(["ogr2ogr", "-q", "-f", "ESRI Shapefile", "-a_srs", "EPSG:%d" % epsg, "-nlt", "POLYGON",
                    "-oo", "SEPARATOR=SEMICOLON", "-oo", "KEEP_GEOM_COLUMNS=NO", s.path(name + ".shp"),
                    s.path(name + ".csv")], check=True, capture_output=True)


def features(path):
    from osgeo import ogr
    ds = ogr.Open(path)
    check(ds is not None, "GDAL opens " + path)
    layer = ds.GetLayer(0)
    return [(dict(f.items()), f.GetGeometryRef().ExportToWkt() if f.GetGeometryRef() else None) for f in layer]


# ---- conditions and deletions ----

def case_condition_says_what_it_compares(s):
    demo(s)
    counts = {n: len(features(s.path(n + ".shp"))) for n in ("flurstuecke", "gebaeude", "grenzpunkte")}
    total = sum(counts.values())
    script = ('Select NEW CONDITION/O "#( ( nutzung EQ Acker ) )" EQ 1\nEcho --löschen--\n'
              "DeleteObject /SELECTIONLIST\nn\nEcho --zahl--\n"
              'Select NEW CONDITION/O "#( ( FLSTNR GT 140 ) )" EQ 1\nDeleteObject /SELECTIONLIST\nn\n'
              'Echo --fehlt--\nSelect NEW CONDITION/O "#( ( FLSTNR LT 100000 ) )" EQ 1\n'
              'Echo --teil--\nSelect NEW CONDITION/O "#( ( FLSTNR GT 14x ) )" EQ eins\n' + END)
    rc, out, err = s.run(["demo.wfl"], script)
    text, rest = out.split("--löschen--", 1)
    deleting, rest = rest.split("--zahl--", 1)
    number, rest = rest.split("--fehlt--", 1)
    missing, part = rest.split("--teil--", 1)
    # A text operand compares as 0, as do every text value and every missing attribute: said once each.
    said = ('CONDITION: ( nutzung EQ Acker ): "Acker" ist keine Zahl; dieser Vergleich nimmt ganze Zahlen und liest '
            '"Acker" wie jeden Text und jedes fehlende Attribut als 0 (einen Text vergleicht "#( nutzung Acker )")')
    check(text.count(said) == 1, "the text operand is named once", out + err)
    without = counts["gebaeude"] + counts["grenzpunkte"]
    check(text.count("CONDITION: ( nutzung EQ ... ): %d Objekte ohne das Attribut nutzung erfüllen die Bedingung"
                     % without) == 1, "the objects without the attribute are counted once", text)
    check("%d Objekte selektiert" % total in text, "every object of every plan passes, as the rule says", text)
    # The deletion names how many objects of each plan would go; "n" keeps them.
    check("%d ausgewählte Objekte aus 3 Plänen löschen (%d in flurstuecke.shp, %d in gebaeude.shp, %d in "
          "grenzpunkte.shp)? (j/n)" % (total, counts["flurstuecke"], counts["gebaeude"], counts["grenzpunkte"])
          in deleting, "the question names the plans", deleting)
    # A number compared with numbers says nothing; the selection of one plan asks as before.
    check("Zahl" not in number and "ohne das Attribut" not in number, "a plain condition is quiet", number)
    check("Objekt(e) löschen? (j/n)" in number and "Plänen" not in number, "one plan: the plain question", number)
    # The boundary points have no FLSTNR, which reads 0 and passes LT: only they are counted.
    check("%d Objekte ohne das Attribut FLSTNR" % counts["grenzpunkte"] in missing
          and "%d Objekte selektiert" % total in missing, "objects that pass without the attribute", missing)
    check('"14x" ist keine ganze Zahl; dieser Vergleich nimmt ganze Zahlen und liest 14' in part
          and '"eins" ist keine ganze Zahl; die Zahl der Treffer wird mit 0 verglichen' in part, "what is read", part)
    check("Unbekannter Befehl" not in out, "every answer was taken as one", out)


# ---- plans, help ----

def case_selectplan_takes_the_name_on_its_line(s):
    demo(s)
    rc, out, err = s.run(["demo.wfl"], "SelectPlan gebaeude.shp\nTestEcho danach\nSelectPlan\ngrenzpunkte.shp\n"
                         "SelectPlan nichtda.shp\nTestEcho zuletzt\nEcho db_enumPlans(OPEN)\n" + END)
    check(out.count("Plan geoeffnet") == 2 and "danach\n" in out and "zuletzt\n" in out,
          "the name on the line and the name asked for open their plans, the next lines run", out + err)
    check(out.count("Kein solcher Plan") == 1 and " grenzpunkte.shp\n" in out, "an unknown name is said", out)


def case_help_shows_every_form(s):
    rc, out, err = s.run(["a.wfl"], "Select HELP\n" + END)
    for form in ("Select NEW|IOR|AND|XOR|NOT <Kriterium>", "Select ALL|INV:", "Select PERM <Klasse>",
                 "Select NEW|IOR|AND CONDITION[/OEP]"):
        check(form in out, "Select's help shows " + form, out + err)
    check(out.count("Select PERM <Klasse>") == 1, "each form once", out)


# ---- a plan from another continent ----

def haversine(a, b):
    la1, lo1, la2, lo2 = map(math.radians, (a[1], a[0], b[1], b[0]))
    h = math.sin((la2 - la1) / 2) ** 2 + math.cos(la1) * math.cos(la2) * math.sin((lo2 - lo1) / 2) ** 2
    return 2 * 6371.0088 * math.asin(math.sqrt(h))


def box_distance(data, area):
    """The shortest distance between the edges of two boxes of degrees, sampled finely (GDAL gives the area)."""
    def edge(b, n=400):
        w, s_, e, n_ = b
        pts = []
        for i in range(n + 1):
            t = i / n
            pts += [(w + (e - w) * t, s_), (w + (e - w) * t, n_), (w, s_ + (n_ - s_) * t), (e, s_ + (n_ - s_) * t)]
        return pts
    return min(haversine(p, q) for p in edge(data, 20) for q in edge(area))


def case_load_from_another_continent_is_refused(s):
    from osgeo import osr
    demo(s)
    north_carolina = "POLYGON((-79.1 35.7,-78.9 35.7,-78.9 35.9,-79.1 35.9,-79.1 35.7))"
    ogr2ogr(s, "nc27", 4267, north_carolina)
    ogr2ogr(s, "nc84", 4326, north_carolina)
    ogr2ogr(s, "fulda", 4326, "POLYGON((9.6 50.5,9.7 50.5,9.7 50.6,9.6 50.5))")
    rc, out, err = s.run(["demo.wfl"], "Load FORMAT/SHP NAME/nc27 VARIABLE/PLM$DEMO\nEcho --84--\n"
                         "Load FORMAT/SHP NAME/nc84 VARIABLE/PLM$DEMO\nEcho --fulda--\n"
                         "Load FORMAT/SHP NAME/fulda VARIABLE/PLM$DEMO\nEcho --plaene--\n"
                         "SelectPlan nc27.shp\nSelectPlan nc84.shp\nSelectPlan fulda.shp\n" + END)
    nad27, rest = out.split("--84--", 1)
    wgs84, rest = rest.split("--fulda--", 1)
    fulda, plans = rest.split("--plaene--", 1)
    utm = osr.SpatialReference()
    utm.ImportFromEPSG(25832)
    area = utm.GetAreaOfUse()
    want = box_distance((-79.1, 35.7, -78.9, 35.9), (area.west_lon_degree, area.south_lat_degree,
                                                        area.east_lon_degree, area.north_lat_degree))
    m = re.search(r"Plan nc27\.shp wird nicht geladen: sein Koordinatensystem EPSG:4267 gilt für ([^(]+) \(.*"
                  r"das der Arbeitsdatei EPSG:25832 für ([^(]+) \(.*etwa (\d+) km außerhalb", nad27)
    check(m, "NAD27 from North Carolina is refused, naming both systems and the distance", nad27 + err)
    nad = osr.SpatialReference()
    nad.ImportFromEPSG(4267)
    check(m.group(1) == nad.GetAreaOfUse().name.split(":")[0] and m.group(2) == area.name.split(":")[0],
          "the areas as PROJ names them: %s / %s" % (m.group(1), m.group(2)))
    check(abs(int(m.group(3)) - want) < 0.01 * want, "the distance %s km, GDAL's area gives %.0f" % (m.group(3), want))
    # WGS 84 reaches the work file's area: loaded, and said how far outside it lies.
    m = re.search(r"Plan nc84\.shp liegt etwa (\d+) km außerhalb des Gebiets, für das das Koordinatensystem der "
                  r"Arbeitsdatei EPSG:25832 gilt", wgs84)
    check(m and abs(int(m.group(1)) - want) < 0.01 * want, "WGS 84 far away is loaded with a warning", wgs84)
    check("außerhalb" not in fulda and "umgerechnet" in fulda, "inside the area only the conversion note", fulda)
    check(plans.count("Plan geoeffnet") == 2 and plans.count("Kein solcher Plan") == 1, "only nc27 not loaded", plans)


# ---- digitising ----

def case_typed_positions_are_line_points(s):
    demo(s)
    corners = [(477400, 5578450), (477420, 5578450), (477420, 5578480), (477400, 5578480)]
    typed = "".join("%d %d\n" % c for c in corners)
    rc, out, err = s.run(["demo.wfl"], "SelectPlan flurstuecke.shp\nObject 901\nAddString DKA/1 CLOSEAREA\n"
                         + typed + "\nSave\n" + END)
    from osgeo import ogr
    found = features(s.path("flurstuecke.shp"))
    wkt = found[-1][1]
    check(wkt and wkt.startswith("POLYGON"), "the area digitised with typed positions is a polygon: %s" % wkt,
          out + err)
    check(abs(ogr.CreateGeometryFromWkt(wkt).GetArea() - 600) < 1e-6, "with its area: %s" % wkt)
    check('Punkt 2 zeigen (Klick oder "x y": Linie, "#P x y": Sprung, "#R x y": Bogen):' in out,
          "the prompt of the next point says which typed form is which", out)


def case_vertex_tool_says_when_no_knot_is_found(s):
    demo(s)
    rc, out, err = s.run(["demo.wfl"], "MoveKnot /RUBBERBAND\n#P 477000 5578000\nTestEcho danach\n" + END)
    check("Kein Knoten bei 477000.000 5578000.000: nichts verschoben" in out and "danach\n" in out,
          "a pick beside every knot is said, and the tool ends", out + err)


# ---- the terminal's lines ----

def page_request(port, key, token, path, fields):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request("POST", path, urllib.parse.urlencode(fields),
              {"Host": "127.0.0.1:%d" % port, "X-Workbench-Key": key, "X-CSRF-Token": token,
               "Content-Type": "application/x-www-form-urlencoded"})
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, body


def page_session(port, key):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request("GET", "/workbench/session", headers={"Host": "127.0.0.1:%d" % port, "X-Workbench-Key": key})
    token = json.loads(c.getresponse().read())["csrf"]
    c.close()
    return token


def centre_of(path, field, value):
    from osgeo import ogr
    for props, wkt in features(path):
        if str(props.get(field)) == str(value):
            p = ogr.CreateGeometryFromWkt(wkt).PointOnSurface()
            return p.GetX(), p.GetY()
    raise Failure("no %s %s in %s" % (field, value, path))


def read_to(t, marker, since, timeout=30):
    """The terminal's output from `since` once `marker` stands in it (it may have come already)."""
    import select
    end = time.time() + timeout
    while marker.encode() not in t.out[since:]:
        r, _, _ = select.select([t.master], [], [], max(0.0, end - time.time()))
        chunk = os.read(t.master, 4096) if r else b""
        if not chunk:
            raise Failure("no %r on the terminal" % marker, t.out.decode(errors="replace"))
        t.out += chunk
    return t.out[since:].decode(errors="replace").replace("\r\n", "\n")


def case_terminal_shows_no_internal_lines(s):
    demo(s)
    t = Terminal(s, ["demo.wfl"])
    # The prompt after the start-up file's last line ("<Befehl> HELP" holds "> " too).
    start = read_to(t, "ohne zu speichern.\r\n> ", 0, timeout=60)
    m = re.search(r"http://127\.0\.0\.1:(\d+)/workbench/#key=([0-9a-f]+)", start)
    check(m, "the workbench's address", start)
    port, key = int(m.group(1)), m.group(2)
    check(start.count("\n> ") == 1, "one prompt after the start", start)
    token = page_session(port, key)
    # Two clicks of the page on two parcels: each shows the parcel's attributes, nothing of the binding's lines.
    said = ""
    for number in ("141", "100"):
        x, y = centre_of(s.path("flurstuecke.shp"), "FLSTNR", number)
        since = len(t.out)
        status, body = page_request(port, key, token, "/workbench/click", {"x": x, "y": y, "button": 1, "keys": 0})
        check(status == 200 and b"mousekey" in body, "the click runs the binding", body.decode())
        got = read_to(t, "FLSTNR", since)
        got = read_to(t, "\r\n> ", since)
        check(re.search(r"FLSTNR\s+%s\b" % number, got), "the parcel's attributes are shown", got)
        said += got + "\n"
    check("c_endIf>" not in said and "c_if" not in said, "no continuation prompt of the binding's block", said)
    check("[Position als" not in said and "> > " not in said and said.count("\n> ") == 2,
          "no hint of a position the click answered, one prompt after each click", said)
    # A dialog is listed once, with what its start commands filled in.
    since = len(t.out)
    t.type("MakeDialogBox 901")
    shown = read_to(t, "Antwort:", since)
    check(shown.count("Dialog 901:") == 1 and shown.count('1 BUTTON "Suchen"') == 1
          and "{Wohnbaufläche | Landwirtschaft" in shown, "the dialog listed once, filled", shown)
    t.type("")
    t.read_until("> ")
    t.type("EOJ")
    check(t.finish() == 0, "exit code")


# ---- a work file of one's own ----

class PipeSession:
    """A session on pipes, read on all along, that the test types into while it talks to the session's server."""

    def __init__(self, s, args):
        self.proc = subprocess.Popen([st.ARGS.bin] + args, cwd=s.tmp, env=s.env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1)
        self.out = ""
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.lock:
                self.out += line

    def output(self):
        with self.lock:
            return self.out

    def type(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, pattern, since=0, timeout=30):
        end = time.time() + timeout
        while time.time() < end:
            m = re.search(pattern, self.output()[since:])
            if m:
                return m
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        raise Failure("no %r" % pattern, self.output())

    def end(self):
        try:
            self.type("EOJ")
            self.proc.stdin.close()
            self.proc.wait(timeout=30)
        except Exception:
            self.proc.kill()


def case_start_up_file_gives_a_new_work_file_the_workbench(s):
    # The documented step: one line in the start-up file of the folder the program starts in.
    s.write("init_Dorvelian", "@arbeitsplatz\n")
    ogr2ogr(s, "teich", 25832, "POLYGON((565000 5933000,565040 5933000,565040 5933030,565000 5933030,565000 5933000))",
            fields="NAME;WKT\nTeich;")
    session = PipeSession(s, ["eigen.wfl"])
    try:
        m = session.wait_for(r"http://127\.0\.0\.1:(\d+)/workbench/#key=([0-9a-f]+)")
        port, key = int(m.group(1)), m.group(2)
        session.type("InitializeParameter PLM$DATEN %s" % s.tmp)
        session.type("ServeShapefile NAME/teich VARIABLE/PLM$DATEN")
        session.type("Echo --bedient--")
        served = session.wait_for(r"--bedient--")
        said = session.output()[:served.end()]
        check("teich wird bedient: Ebene teich, Objektart Teich, 1 Objekte" in said,
              "ServeShapefile sets up what a new work file lacks", said)
        # The click binding of the start-up file identifies the area clicked in.
        token = page_session(port, key)
        since = len(session.output())
        status, body = page_request(port, key, token, "/workbench/click",
                                    {"x": 565020, "y": 5933015, "button": 1, "keys": 0})
        check(status == 200 and b"mousekey" in body, "a click runs the binding", body.decode())
        session.wait_for(r"NAME\s+Teich", since)
        # The map and the feature service answer for it.
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        c.request("GET", "/ogc_wms?SERVICE=WMS&VERSION=1.3.0&REQUEST=GetCapabilities")
        caps = c.getresponse().read().decode()
        c.close()
        check("<Name>teich</Name>" in caps, "the WMS names the layer", caps[:2000])
        info = subprocess.run(["ogrinfo", "-ro", "-q", "-al", "WFS:http://127.0.0.1:%d/ogc_wfs" % port, "Teich"],
                              capture_output=True, text=True, timeout=60)
        check("NAME (String) = Teich" in info.stdout, "GDAL reads the feature type", info.stdout + info.stderr)
    finally:
        session.end()


def case_serving_without_a_server_says_so(s):
    # A start-up file may serve its files before it starts the server: served, and said what is missing.
    ogr2ogr(s, "teich", 25832, "POLYGON((565000 5933000,565040 5933000,565040 5933030,565000 5933000))")
    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DATEN %s\nServeShapefile NAME/teich VARIABLE/PLM$DATEN\n"
                         % s.tmp + END)
    check("Noch läuft kein HTTP-Server: die Web-Karte und die Objektarten antworten, sobald io_startService http "
          "127.0.0.1:0 ihn startet" in out and "teich wird bedient" in out, "what is missing is named", out + err)
    check("Auskunft.Planart ist jetzt Auskunft.Planarten.Web" in out and "das Modell Web" in out,
          "the plan type and the data model it made are said", out)


# ---- plans made by commands are saved ----

def case_points_copied_into_a_new_layer_are_saved(s):
    demo(s)
    script = ("SelectPlan grenzpunkte.shp\nDeclare p e\nExec RETURNADRESS/p \"db_GetPlan\"\n"
              "Foreach SYMBOL IN %p% DO \"Exec RETURNADRESS/e \"\"db_GetElement\"\"\"\n"
              "Select NEW KEY/1\nIntersectPoints2Net POINTS/%e% QTX/FLST=FLSTNR /COPY AUTOPLAN/500\n"
              "SelectPlan TYP/500 NAM/grenzpunkte.shp\nSave\n" + END)
    rc, out, err = s.run(["demo.wfl"], script)
    check("415" not in out and "%s/500/grenzpunkte.shp geschrieben, Sätze: 1" % s.tmp in out,
          "the copy's plan is written into its layer folder", out + err)
    found = features(s.path("500/grenzpunkte.shp"))
    check(len(found) == 1 and found[0][0].get("FLST"), "GDAL reads the copy with its parcel number: %s" % found)


NAS = """<?xml version="1.0" encoding="UTF-8"?>
<AX_Bestandsdatenauszug xmlns="http://www.adv-online.de/namespaces/adv/gid/6.0"
 xmlns:gml="http://www.opengis.net/gml/3.2" xmlns:wfs="http://www.adv-online.de/namespaces/adv/gid/wfs">
<enthaelt><wfs:FeatureCollection gml:id="fc"><gml:featureMember>
<AX_Flurstueck gml:id="DENW36AL10000AbC"><flurstuecksnummer>17</flurstuecksnummer><position><gml:Surface>
<gml:patches><gml:PolygonPatch><gml:exterior><gml:Ring><gml:curveMember><gml:Curve><gml:segments>
<gml:LineStringSegment><gml:posList>0 0 10 0 10 10 0 10 0 0</gml:posList></gml:LineStringSegment>
</gml:segments></gml:Curve></gml:curveMember></gml:Ring></gml:exterior></gml:PolygonPatch></gml:patches>
</gml:Surface></position></AX_Flurstueck>
</gml:featureMember></wfs:FeatureCollection></enthaelt></AX_Bestandsdatenauszug>
"""


def case_nas_plan_is_saved_and_its_file_kept(s):
    os.makedirs(s.path("nas"))
    s.write("nas/flur17.xml", NAS)
    rc, out, err = s.run(["a.wfl"], "NASparse %s\nSave\nNASparse %s\nSelectPlan TYP/150 NAM/flur17_2\n"
                         % (s.path("nas/flur17.xml"), s.path("nas/flur17.xml")) + "EOJ\n")
    check("415" not in out and "kann nicht geschrieben werden" not in out and "Plan flur17 wird gespeichert" in out,
          "the plan, named by the file, saves", out + err)
    check(open(s.path("nas/flur17.xml")).read() == NAS and os.listdir(s.path("nas")) == ["flur17.xml"],
          "the NAS file stays as it was, alone in its folder: %s" % os.listdir(s.path("nas")))
    check(os.path.exists(s.path("flur17.RUZ")) and "Plan geoeffnet" in out,
          "the RUZ plan file is written; the same file read again is a plan of its own", out)


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-console-"))
