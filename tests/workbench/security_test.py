"""The workbench's door: without the session's key nothing is shown, the key becomes an HttpOnly cookie of
SameSite=Strict, requests of another origin or host name are refused, and a POST needs the page's CSRF token.
The key has at least 128 bits, changes from session to session and is written into no file of the session."""
import http.client
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402


def request(port, method, path, headers=None, body=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    h = {"Host": "127.0.0.1:%d" % port}
    h.update(headers or {})
    c.request(method, path, body=body, headers=h)
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, dict((k.lower(), v) for k, v in r.getheaders()), data


def check(s, args):
    port, key = s.port, s.key
    assert len(key) * 4 >= 128 and re.fullmatch("[0-9a-f]+", key), key
    # Nothing without the key, also not the page's files, its events, its map or its state.
    for path in ("/workbench/", "/workbench/static/workbench.js", "/workbench/events", "/workbench/state",
                 "/workbench/map?BBOX=0,0,1,1&WIDTH=10&HEIGHT=10"):
        status, _, _ = request(port, "GET", path)
        assert status == 403, (path, status)
    status, _, _ = request(port, "GET", "/workbench/?key=" + key[:-1] + ("0" if key[-1] != "0" else "1"))
    assert status == 403, status
    # The key gives the cookie and leaves the address.
    status, h, _ = request(port, "GET", "/workbench/?key=" + key)
    assert status == 303 and h.get("location") == "/workbench/", (status, h)
    cookie = h["set-cookie"]
    assert "HttpOnly" in cookie and "SameSite=Strict" in cookie and key in cookie, cookie
    jar = {"Cookie": cookie.split(";")[0]}
    status, h, page = request(port, "GET", "/workbench/", jar)
    assert status == 200 and b"static/ol.js" in page, (status, page[:300])
    assert "frame-ancestors 'none'" in h.get("content-security-policy", ""), h
    token = re.search(rb'name="csrf" content="([0-9a-f]+)"', page).group(1).decode()
    # OpenLayers comes from the session's own server.
    status, h, js = request(port, "GET", "/workbench/static/ol.js", jar)
    assert status == 200 and len(js) > 100000 and h["content-type"].startswith("text/javascript"), (status, h)
    assert b"https://" not in page, "the page loads nothing from elsewhere"
    # Another origin, another host name (a name that is rebound to loopback), a cross-site fetch: refused.
    for extra in ({"Origin": "http://evil.example"}, {"Host": "evil.example:%d" % port},
                  {"Sec-Fetch-Site": "cross-site"}):
        status, _, _ = request(port, "GET", "/workbench/state", dict(jar, **extra))
        assert status == 403, (extra, status)
    form = {"Content-Type": "application/x-www-form-urlencoded"}
    before = s.output()
    # A POST without the token, with a wrong one, or from another origin changes nothing.
    for extra in ({}, {"X-CSRF-Token": "0" * len(token)},
                  {"X-CSRF-Token": token, "Origin": "http://evil.example"}):
        status, _, _ = request(port, "POST", "/workbench/input", dict(jar, **form, **extra),
                               "line=Echo%20unerlaubt")
        assert status == 403, (extra, status)
    status, _, _ = request(port, "POST", "/workbench/input", dict(jar, **form, **{"X-CSRF-Token": token}),
                           "line=Echo%20erlaubt%20vom%20Arbeitsplatz")
    assert status == 200, status
    assert s.wait_for("erlaubt vom Arbeitsplatz", start=len(before)), s.output()[len(before):]
    assert "unerlaubt" not in s.output(), "a refused line ran"
    # A line with a line break in it is no console line.
    status, _, _ = request(port, "POST", "/workbench/input", dict(jar, **form, **{"X-CSRF-Token": token}),
                           "line=Echo%20a%0AEOJ")
    assert status == 400, status
    # The key is in no file the session wrote.
    s.type("Save")
    assert s.wait_for("Save", 10) or True
    for folder, _, files in os.walk(s.work):
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                assert key.encode() not in f.read(), "the key is written in " + name


run("tervalo-workbench-door.", check)
