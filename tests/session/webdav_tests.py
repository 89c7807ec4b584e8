#!/usr/bin/env python3
"""Login /TYP/DAV and Logout /TYP/DAV against a real WebDAV server (lighttpd with mod_webdav and basic
authentication): the share's PROPFIND decides, the password is never printed, the session's login stays; the
names of a connected share are opened, read, written and listed over WebDAV. A small server that reads the
whole request body before it asks for credentials gets them as well."""
import base64
import gzip
import http.server
import os
import re
import shutil
import socket
import threading
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_tests as st  # noqa: E402
from session_tests import Failure, check  # noqa: E402

PASSWORD = "Geheim-7f3a"


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


class DavServer:
    def __init__(self, s):
        self.port = free_port()
        root = s.path("www")
        os.makedirs(os.path.join(root, "dav"), exist_ok=True)
        with open(os.path.join(root, "index.html"), "w") as f:
            f.write("<html>keine Freigabe</html>")
        with open(s.path("users"), "w") as f:
            f.write("anna:%s\n" % PASSWORD)
        conf = s.path("lighttpd.conf")
        with open(conf, "w") as f:
            f.write('server.document-root = "%s"\n' % root)
            f.write('server.bind = "127.0.0.1"\nserver.port = %d\n' % self.port)
            f.write('server.errorlog = "%s"\n' % s.path("error.log"))
            f.write('server.modules = ("mod_auth", "mod_authn_file", "mod_webdav")\n')
            f.write('auth.backend = "plain"\nauth.backend.plain.userfile = "%s"\n' % s.path("users"))
            f.write('auth.require = ("/dav/" => ("method" => "basic", "realm" => "Tervalo", '
                    '"require" => "valid-user"))\n')
            f.write('$HTTP["url"] =~ "^/dav($|/)" { webdav.activate = "enable" }\n')
            # A folder the share lets no one write.
            f.write('$HTTP["url"] =~ "^/dav/nurlesen($|/)" { webdav.is-readonly = "enable" }\n')
        self.proc = subprocess.Popen(["/usr/sbin/lighttpd", "-D", "-f", conf], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
        end = time.time() + 10
        while time.time() < end:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.proc.poll() is not None:
                    raise Failure("lighttpd did not start", self.proc.stderr.read().decode())
                time.sleep(0.1)
        raise Failure("lighttpd does not answer")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def results(s, lines):
    """Runs each command line through Exec and answers the session's output with "= n" after each result."""
    script = "Declare r\n"
    for line in lines:
        script += 'Exec RETURNADRESS/r "%s"\nEcho = %%r%%\n' % line.replace('"', '""')
    rc, out, err = s.run(["a.wfl"], script + "EOJ\n")
    return out + err


def case_login_checks_the_credentials_at_the_share(s):
    if not os.path.exists("/usr/lib/lighttpd/mod_webdav.so"):
        raise Failure("lighttpd-mod-webdav is not installed (make deps)")
    server = DavServer(s)
    try:
        url = "http://127.0.0.1:%d/dav" % server.port
        windows = "\\\\127.0.0.1@%d\\DavWWWRoot\\dav" % server.port
        out = results(s, [
            "Login /RETURN",
            "Login /TYP/DAV /USER/anna /PASSWORD/%s /UNC/%s" % (PASSWORD, url),
            "Logout /TYP/DAV /UNC/%s" % url,
            "Logout /TYP/DAV /UNC/%s" % url,
            "Login /TYP/DAV /USER/anna /PASSWORD/falsch /UNC/%s" % url,
            "Login /TYP/DAV /USER/anna /PASSWORD/%s /UNC/%s" % (PASSWORD, windows),
            "Logout /TYP/DAV /UNC/%s/" % url,
            "Login /TYP/DAV /USER/anna /PASSWORD/%s /UNC/http://127.0.0.1:%d/" % (PASSWORD, server.port),
            "Login /TYP/DAV /USER/anna /PASSWORD/%s /UNC/http://127.0.0.1:%d/dav" % (PASSWORD, free_port()),
            "Login /TYP/DAV /USER/anna /PASSWORD/%s /UNC/dav" % PASSWORD,
            "Login /RETURN",
        ])
    finally:
        server.stop()
    lines = [l.strip() for l in out.splitlines() if l.strip().startswith("= ")]
    check(len(lines) == 11 and lines[0] == lines[-1], "the session's login is not changed by a share: %s" % lines, out)
    lines = lines[1:-1]
    check(lines == ["= 0", "= 0", "= 1", "= 1", "= 0", "= 0", "= 1", "= 1", "= 1"],
          "connect, cancel, cancel again, wrong password, the Windows form, cancel by the URL, a plain web "
          "server, no server, no share: %s" % lines, out)
    check("Die Freigabe %s ist nicht verbunden." % url in out, "the second cancel says why", out)
    check("Die Freigabe %s hat Benutzername oder Kennwort abgewiesen." % url in out, "refused credentials", out)
    check(out.count("ist keine erreichbare WebDAV-Freigabe.") == 2, "a plain page and a closed port", out)
    check("dav nennt keine Freigabe" in out, "a share text that is no share", out)
    check(PASSWORD not in out and "falsch" not in out, "no password is printed", out)
    log = open(s.path("error.log")).read() if os.path.exists(s.path("error.log")) else ""
    check(PASSWORD not in log, "nor logged by the server", log)


class BodyFirstHandler(http.server.BaseHTTPRequestHandler):
    """A WebDAV stand-in that reads the whole request body before it answers, 401 included."""
    protocol_version = "HTTP/1.1"
    seen = []

    def log_message(self, *args):
        pass

    def do_PROPFIND(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        auth = self.headers.get("Authorization", "")
        good = "Basic " + base64.b64encode(("anna:" + PASSWORD).encode()).decode()
        BodyFirstHandler.seen.append((auth.split(" ")[0] if auth else "", b"propfind" in body))
        if auth != good:
            page = b"<html>401</html>"
            self.send_response(401)
            self.send_header("WWW-Authenticate", 'Basic realm="Tervalo"')
        else:
            page = (b'<?xml version="1.0"?><D:multistatus xmlns:D="DAV:"><D:response><D:href>/dav/</D:href>'
                    b'<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop>'
                    b'<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>')
            self.send_response(207)
            self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(page)))
        self.end_headers()
        self.wfile.write(page)


def case_login_reaches_a_server_that_reads_the_body_first(s):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), BodyFirstHandler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        url = "http://127.0.0.1:%d/dav" % server.server_address[1]
        out = results(s, [
            "Login /TYP/DAV /USER/anna /PASSWORD/%s /UNC/%s" % (PASSWORD, url),
            "Login /TYP/DAV /USER/anna /PASSWORD/falsch /UNC/%s" % url,
        ])
    finally:
        server.shutdown()
        server.server_close()
    lines = [l.strip() for l in out.splitlines() if l.strip().startswith("= ")]
    check(lines == ["= 0", "= 1"], "the right password connects, a wrong one is refused: %s" % lines, out)
    sent = BodyFirstHandler.seen
    check(("Basic", True) in sent, "the credentials came with the body after the first 401: %s" % sent, out)
    check(all(body for _, body in sent), "every request carried its whole body: %s" % sent, out)


def case_names_of_a_connected_share_are_files(s):
    if not os.path.exists("/usr/lib/lighttpd/mod_webdav.so"):
        raise Failure("lighttpd-mod-webdav is not installed (make deps)")
    server = DavServer(s)
    share = s.path("www/dav")
    os.makedirs(os.path.join(share, "Flur 3"), exist_ok=True)
    with open(os.path.join(share, "liste.txt"), "w") as f:
        f.write("erste Zeile\nzweite Zeile\n")
    try:
        url = "http://127.0.0.1:%d/dav" % server.port
        unc = "\\\\127.0.0.1@%d\\DavWWWRoot\\dav" % server.port
        script = "Declare r h\n"

        def step(line):
            return 'Exec RETURNADRESS/r "%s"\nEcho = %%r%%\n' % line.replace('"', '""')

        def listing(line, tag):
            return 'Exec RETURNADRESS/r "%s"\nEcho <%s>%%r%%</%s>\n' % (line.replace('"', '""'), tag, tag)

        script += step("f_open %s/liste.txt r" % url)  # before the login: no such file here
        script += step("Login /TYP/DAV /USER/anna /PASSWORD/%s /UNC/%s" % (PASSWORD, url))
        script += 'Exec RETURNADRESS/h "f_open %s\\liste.txt r"\n' % unc
        script += step("f_gets %h%") + step("f_gets %h%") + step("f_close %h%")
        script += 'Exec RETURNADRESS/h "f_open ""%s/Flur 3/Flurstück 17.txt"" w"\n' % url
        script += step("f_write %h% Flurstück 17/3") + step("f_close %h%")
        script += step('f_write "%s/liste.txt" dritte Zeile' % url)
        script += listing("enumFiles %s\\" % unc, "share")
        script += listing('enumFiles "%s/Flur 3/"' % url, "folder")
        script += step("f_open %s/fehlt.txt r" % url)
        script += step("Logout /TYP/DAV /UNC/%s" % url)
        script += step("f_open %s/liste.txt r" % url)
        rc, out, err = s.run(["a.wfl"], script + "EOJ\n")
        out = out + err
    finally:
        server.stop()
    lines = [l.strip() for l in out.splitlines() if l.strip().startswith("= ")]
    check(len(lines) == 11, "one answer a step: %s" % lines, out)
    check(lines[0] == "= 0", "no file before the login: %s" % lines[0], out)
    check(lines[1] == "= 0", "connected: %s" % lines[1], out)
    check(lines[2:4] == ["= erste Zeile", "= zweite Zeile"], "read over the share: %s" % lines[2:4], out)
    written = open(os.path.join(share, "Flur 3", "Flurstück 17.txt"), encoding="utf-8").read()
    check(written == "Flurstück 17/3", "written whole when closed: %r" % written, out)
    appended = open(os.path.join(share, "liste.txt")).read()
    check(appended == "erste Zeile\nzweite Zeile\ndritte Zeile", "appended: %r" % appended, out)
    shown = re.search(r"<share>(.*?)</share>", out, re.S)
    check(shown and "liste.txt" in shown.group(1).lower() and "flur 3" in shown.group(1).lower(),
          "the share listed: %s" % (shown.group(1) if shown else None), out)
    shown = re.search(r"<folder>(.*?)</folder>", out, re.S)
    check(shown and "flurstück 17.txt" in shown.group(1).lower(), "a folder of the share listed: %s" %
          (shown.group(1) if shown else None), out)
    check(lines[8] == "= 0", "a missing file is not opened: %s" % lines[8], out)
    check(lines[9] == "= 0", "cancelled: %s" % lines[9], out)
    check(lines[10] == "= 0", "no share after the logout: %s" % lines[10], out)
    check(PASSWORD not in out, "no password is printed", out)


def case_every_file_operation_reaches_a_connected_share(s):
    # A shapefile written by GDAL and the demo's plan file lie on the share; after the login every file operation
    # reaches them: Load through a path variable holding the share's address, Save back into the share, Print,
    # Export and SaveSettings onto it.
    server = DavServer(s)
    share = s.path("www/dav")
    karten = os.path.join(share, "Karten")
    os.makedirs(os.path.join(karten, "150"))
    os.makedirs(os.path.join(share, "nurlesen"))
    s.write("p.csv", 'id,NAME,wkt\n1,Linde,"POLYGON((0 0,10 0,10 10,0 10,0 0))"\n'
            '2,Eiche,"POLYGON((20 0,30 0,30 10,20 10,20 0))"\n')
    subprocess.run(["ogr2ogr", "-q", "-f", "ESRI Shapefile", "-a_srs", "EPSG:25832", os.path.join(karten, "parcels.shp"),
                    s.path("p.csv"), "-oo", "GEOM_POSSIBLE_NAMES=wkt", "-oo", "KEEP_GEOM_COLUMNS=NO"], check=True)
    demo = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "demo", "150", "musterdorf.RUZ")
    shutil.copy(demo, os.path.join(karten, "150", "musterdorf.RUZ"))
    before = {n: open(os.path.join(karten, "parcels." + n), "rb").read() for n in ("shp", "shx")}
    runtime = s.path("run")
    os.makedirs(runtime, mode=0o700)
    s.env["XDG_RUNTIME_DIR"] = runtime
    url = "http://127.0.0.1:%d/dav" % server.port
    windows = "\\\\127.0.0.1@%d\\DavWWWRoot\\dav\\Karten" % server.port
    login = "Login /TYP/DAV /USER/anna /PASSWORD/%s /UNC/%s\n" % (PASSWORD, url)
    try:
        rc, out, err = s.run(["a.wfl"], login +
                             "InitializeParameter PLM$KARTEN %s/Karten\n" % url +
                             "Load FORMAT/SHP NAME/parcels VARIABLE/PLM$KARTEN\nSelectPlan\nparcels.shp\n"
                             "Select ALL\nAddAttribute NAME Buche /SELECTIONLIST\nSave\n"
                             "SetFullRange\nPrint /batch WIDTH/300 DRIVER/PNG PLOTTER/%s/Karten/karte.png /USEWINDOW "
                             "/OVERWRITE\nKarte\n\n\n" % url +
                             "Export FORMAT/geoJSON NAME/%s/Karten/auszug\nn\n" % url +
                             "SaveSettings %s\\einstellungen\n" % windows +
                             "Load FORMAT/RUZ NAME/150/musterdorf VARIABLE/PLM$KARTEN\nSelectPlan\nmusterdorf\n"
                             "Select ALL\nAddAttribute BEMERKUNG geprueft /SELECTIONLIST\nSave\n"
                             "SaveSettings %s/nurlesen/einstellungen\nEOJ\n" % url, timeout=60)
        out += err
        settings_path = os.path.join(karten, "einstellungen.CMD")
        settings = open(settings_path, encoding="utf-8", errors="replace").read() if os.path.exists(settings_path) else ""
        # A later session on the same work file reaches the plan through the share again.
        # It deletes a file on the share as on a drive.
        rc2, out2, err2 = s.run(["a.wfl"], login + "SelectPlan\nparcels.shp\nSelect ALL\n"
                                "AddAttribute NAME Ahorn /SELECTIONLIST\nSave\n"
                                "f_unlink %s/Karten/einstellungen.CMD\nEOJ\n" % url, timeout=60)
        out += out2 + err2
    finally:
        server.stop()
    check(rc == 0 and rc2 == 0, "the sessions ended with %d, %d" % (rc, rc2), out)
    # The shapefile written back: its geometry records as GDAL wrote them, its attributes changed.
    after = {n: open(os.path.join(karten, "parcels." + n), "rb").read() for n in ("shp", "shx")}
    check(after == before, "the untouched geometry stays byte for byte", out)
    names = subprocess.run(["ogrinfo", "-ro", "-q", "-al", os.path.join(karten, "parcels.shp")], capture_output=True,
                           text=True).stdout
    check(re.findall(r"NAME \(String\) = (\S+)", names) == ["Ahorn", "Ahorn"] and
          re.findall(r"id \(String\) = (\S+)", names) == ["1", "2"],
          "the attributes of the second session's save: %s" % names, out)
    size = subprocess.run(["identify", "-format", "%m %w", os.path.join(karten, "karte.png")], capture_output=True,
                          text=True).stdout
    check(size == "PNG 300", "the print on the share: %r" % size, out)
    count = subprocess.run(["ogrinfo", "-ro", "-so", "-al", os.path.join(karten, "auszug.json")], capture_output=True,
                           text=True).stdout
    check("Feature Count: 2" in count, "the export on the share: %s" % count, out)
    check(len(settings) > 100, "the settings on the share, through its Windows name", out)
    check(not os.path.exists(os.path.join(karten, "einstellungen.CMD")), "and deleted there again", out)
    with open(demo, "rb") as f:
        objects = f.read().count(b"Begin Object")
    with open(os.path.join(karten, "150", "musterdorf.RUZ"), "rb") as f:
        ruz = f.read()
    ruz = gzip.decompress(ruz) if ruz[:2] == b"\x1f\x8b" else ruz
    check(ruz.count(b"Begin Object") == objects and ruz.count(b"geprueft") == objects,
          "the plan file saved whole onto the share: %d objects" % ruz.count(b"Begin Object"), out)
    # A folder the share refuses: said, and nothing half written; no part file on the share, no copy left.
    check("einstellungen.CMD konnte nicht auf die WebDAV-Freigabe geschrieben werden" in out, "the refusal is said",
          out)
    check(os.listdir(os.path.join(share, "nurlesen")) == [], "nothing in the read-only folder", out)
    parts = [f for _, _, files in os.walk(share) for f in files if f.endswith(".part")]
    check(not parts and os.listdir(runtime) == [], "no part files, no copies left: %s %s" % (parts, os.listdir(runtime)),
          out)
    check(PASSWORD not in out, "no password is printed", out)


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-webdav-"))
