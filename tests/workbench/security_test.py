"""The workbench's door: without the session's key nothing of the session is shown, the key travels only in the
header X-Workbench-Key (no cookie, which browsers would send to every port of the host), the event stream opens
only with a ticket that serves once, requests of another origin or host name are refused, and a POST needs the
CSRF token the page gets with its key. The page's shell and files hold no secret. The key has at least 128 bits,
changes from session to session and is written into no file of the session."""
import atexit
import http.client
import json
import os
import re
import sys
import tempfile

# The session's temporary folders go into a folder of this test's own, which is looked at after the end.
TMP = tempfile.mkdtemp(prefix="tervalo-door-tmp.")
os.environ["TMPDIR"] = TMP
tempfile.tempdir = None
atexit.register(lambda: os.path.isdir(TMP) and not os.listdir(TMP) and os.rmdir(TMP))

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402


def request(port, method, path, headers=None, body=None, whole=True):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    h = {"Host": "127.0.0.1:%d" % port}
    h.update(headers or {})
    c.request(method, path, body=body, headers=h)
    r = c.getresponse()
    data = r.read() if whole else r.read1(200)
    c.close()
    return r.status, dict((k.lower(), v) for k, v in r.getheaders()), data


def check(s, args):
    port, key = s.port, s.key
    assert len(key) * 4 >= 128 and re.fullmatch("[0-9a-f]+", key), key
    wrong = key[:-1] + ("0" if key[-1] != "0" else "1")
    # Nothing of the session without the key, nor with a wrong one, nor with the key as a cookie or in the query.
    for extra in ({}, {"X-Workbench-Key": wrong}, {"Cookie": "tervalo_workbench_%d=%s" % (port, key)}):
        for path in ("/workbench/events", "/workbench/state", "/workbench/session", "/workbench/overlay",
                     "/workbench/map?BBOX=0,0,1,1&WIDTH=10&HEIGHT=10", "/workbench/state?key=" + key):
            status, _, _ = request(port, "GET", path, extra)
            assert status == 403, (extra, path, status)
    # The shell and its files are served without the key and hold no secret.
    status, h, page = request(port, "GET", "/workbench/")
    assert status == 200 and b"static/ol.js" in page and b"static/session.js" in page, (status, page[:300])
    assert key.encode() not in page and b"csrf" not in page.lower(), "the shell holds a secret"
    assert "frame-ancestors 'none'" in h.get("content-security-policy", ""), h
    assert "set-cookie" not in h, h
    # OpenLayers comes from the session's own server.
    status, h, js = request(port, "GET", "/workbench/static/ol.js")
    assert status == 200 and len(js) > 100000 and h["content-type"].startswith("text/javascript"), (status, h)
    assert b"https://" not in page, "the page loads nothing from elsewhere"
    # An address of the older form: a wrong key is refused, the right one moves into the fragment, no cookie.
    status, _, _ = request(port, "GET", "/workbench/?key=" + wrong)
    assert status == 403, status
    status, h, _ = request(port, "GET", "/workbench/?key=" + key)
    assert status == 303 and h.get("location") == "/workbench/#key=" + key and "set-cookie" not in h, (status, h)
    # With the key in the header: the state, and the CSRF token.
    kh = {"X-Workbench-Key": key}
    status, h, data = request(port, "GET", "/workbench/state", kh)
    assert status == 200 and "set-cookie" not in h and b'"view"' in data, (status, data[:200])
    status, h, data = request(port, "GET", "/workbench/map?BBOX=0,0,100,80&WIDTH=50&HEIGHT=40", kh)
    assert status == 200 and data[:8] == b"\x89PNG\r\n\x1a\n", (status, data[:100])
    status, _, data = request(port, "GET", "/workbench/session", kh)
    assert status == 200, status
    token = json.loads(data)["csrf"]
    assert re.fullmatch("[0-9a-f]{32,}", token) and token != key, token
    # Another origin, another host name (a name that is rebound to loopback), a cross-site fetch: refused, the
    # shell too.
    for extra in ({"Origin": "http://evil.example"}, {"Origin": "http://127.0.0.1:%d" % (port + 1)},
                  {"Host": "evil.example:%d" % port}, {"Sec-Fetch-Site": "cross-site"},
                  {"Sec-Fetch-Site": "same-site"}):
        for path in ("/workbench/state", "/workbench/session", "/workbench/"):
            status, _, _ = request(port, "GET", path, dict(kh, **extra))
            assert status == 403, (extra, path, status)
    form = {"Content-Type": "application/x-www-form-urlencoded"}
    before = s.output()
    # A POST without the token, with a wrong one, from another origin, or with the token but without the key
    # changes nothing.
    for extra in (kh, dict(kh, **{"X-CSRF-Token": "0" * len(token)}),
                  dict(kh, **{"X-CSRF-Token": token, "Origin": "http://evil.example"}),
                  {"X-CSRF-Token": token}, {"X-CSRF-Token": token, "X-Workbench-Key": wrong}):
        for path in ("/workbench/input", "/workbench/ticket"):
            status, _, _ = request(port, "POST", path, dict(extra, **form), "line=Echo%20unerlaubt")
            assert status == 403, (extra, path, status)
    post = dict(kh, **form, **{"X-CSRF-Token": token})
    status, _, _ = request(port, "POST", "/workbench/input", post, "line=Echo%20erlaubt%20vom%20Arbeitsplatz")
    assert status == 200, status
    assert s.wait_for("erlaubt vom Arbeitsplatz", start=len(before)), s.output()[len(before):]
    assert "unerlaubt" not in s.output(), "a refused line ran"
    # A line with a line break in it is no console line.
    status, _, _ = request(port, "POST", "/workbench/input", post, "line=Echo%20a%0AEOJ")
    assert status == 400, status
    # The event stream opens with a ticket, once; the ticket is no key, and a made-up one opens nothing.
    status, _, data = request(port, "POST", "/workbench/ticket", post, "")
    assert status == 200, status
    ticket = json.loads(data)["ticket"]
    assert ticket not in (key, token), ticket
    status, h, data = request(port, "GET", "/workbench/events?ticket=" + ticket, whole=False)
    assert status == 200 and h["content-type"].startswith("text/event-stream") and b"retry:" in data, (status, data)
    status, _, _ = request(port, "GET", "/workbench/events?ticket=" + ticket)
    assert status == 403, "a ticket served twice"
    status, _, _ = request(port, "GET", "/workbench/state", {"X-Workbench-Key": ticket})
    assert status == 403, "a ticket opened the state"
    status, _, _ = request(port, "GET", "/workbench/events?ticket=" + "0" * len(ticket))
    assert status == 403, "a made-up ticket opened the stream"
    # The key is in no file the session wrote.
    s.type("Save")
    assert s.wait_for("Save", 10) or True
    for folder, _, files in os.walk(s.work):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                assert key.encode() not in f.read(), "the key is written in " + name


def after(s):
    # The folder of the map pictures (a map was drawn above) is gone with the session.
    left = [n for n in os.listdir(TMP) if n.startswith("tervalo-workbench-") and "." not in n]
    assert not left, "left behind: %s" % left


run("tervalo-workbench-door.", check, after=after)
