#!/usr/bin/env python3
"""Login /TYP/DAV and Logout /TYP/DAV against a real WebDAV server (lighttpd with mod_webdav and basic
authentication): the share's PROPFIND decides, the password is never printed, the session's login stays."""
import os
import socket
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


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-webdav-"))
