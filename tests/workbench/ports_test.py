"""The workbench's credentials stay on its own port, in a real browser (Debian's chromium, headless): with the
workbench open, the user opens a page of another local server on another port of 127.0.0.1. That server never
receives the key, the page's CSRF token or any cookie of the workbench, its page cannot read the key kept for
the workbench's origin, and what its page tries against the workbench (a state fetch, a typed line by a POST,
the event stream, a map picture) reaches nothing of the session. The workbench itself keeps working, also after
a reload without the key in the address; a browser without the key is shown nothing of the session.
Exits 77 (skipped) only when no browser can start.

ports_test.py --bin ... --plugins ... --data ... --demo ..."""
import http.client
import http.server
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402

try:
    from selenium.webdriver.common.by import By
    from workbench_test import browser, wait, state, drawn
except ImportError as e:
    print("SKIPPED: %s (python3-selenium and python3-pil)" % e)
    sys.exit(77)

PROBE = """<!DOCTYPE html><html><body><img id="pic"><script>
const wb = 'http://127.0.0.1:%(port)d/workbench/';
const seen = {};
const note = (k, v) => { seen[k] = String(v); };
note('stored', sessionStorage.getItem('tervalo.workbench.key'));
const tries = [
  fetch(wb + 'state', { credentials: 'include' }).then((r) => r.text()).then((t) => note('state', t), (e) => note('state', 'failed')),
  fetch(wb + 'input', { method: 'POST', mode: 'no-cors', credentials: 'include',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body: 'line=Echo%%20von%%20fremder%%20Seite' })
    .then(() => note('post', 'sent'), () => note('post', 'failed')),
  new Promise((done) => {
    const es = new EventSource(wb + 'events', { withCredentials: true });
    es.addEventListener('state', () => { note('events', 'state came'); es.close(); done(); });
    es.onerror = () => { note('events', 'error'); es.close(); done(); };
  }),
  new Promise((done) => {
    const img = document.getElementById('pic');
    img.onload = () => { note('map', 'loaded'); done(); };
    img.onerror = () => { note('map', 'error'); done(); };
    img.src = wb + 'map?BBOX=0,0,100,80&WIDTH=50&HEIGHT=40';
  }),
  fetch('/after', { credentials: 'include' }).then(() => note('after', 'sent')),
];
Promise.all(tries).then(() => { document.title = 'done ' + JSON.stringify(seen); });
</script></body></html>"""


class Recorder(http.server.BaseHTTPRequestHandler):
    """The other local server: serves the probe page and keeps every request line and header it receives."""
    seen = []
    page = b""

    def do_GET(self):
        Recorder.seen.append(self.requestline + "\n" + str(self.headers))
        body = Recorder.page if self.path.startswith("/probe") else b"{}"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8" if self.path.startswith("/probe") else
                         "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def csrf_of(s):
    c = http.client.HTTPConnection("127.0.0.1", s.port, timeout=30)
    c.request("GET", "/workbench/session", headers={"X-Workbench-Key": s.key})
    r = c.getresponse()
    token = json.loads(r.read())["csrf"]
    c.close()
    return token


def check(s, args):
    d, why = browser()
    if not d:
        print("SKIPPED: no browser: %s" % why)
        sys.exit(77)
    other = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
    Recorder.page = (PROBE % {"port": s.port}).encode()
    threading.Thread(target=other.serve_forever, daemon=True).start()
    try:
        d.get(s.url)
        wait("the address without the key", lambda: d.current_url.endswith("/workbench/"))
        wait("the session's state", lambda: state(d))
        wait("the plan drawn", lambda: drawn(d) >= 1)
        assert not d.get_cookies(), "the workbench set cookies: %s" % d.get_cookies()
        token = csrf_of(s)
        before = len(s.output())
        # The other server's page, in the same browser.
        d.get("http://127.0.0.1:%d/probe.html" % other.server_port)
        wait("the probe's tries", lambda: d.title.startswith("done "))
        seen = json.loads(d.title[5:])
        assert seen["stored"] == "null", "the other origin read the key: %s" % seen
        assert '"view"' not in seen["state"] and seen["events"] == "error" and seen["map"] == "error", seen
        received = "\n".join(Recorder.seen)
        assert "/probe.html" in received and "/after" in received, received
        for secret, name in ((s.key, "key"), (token, "CSRF token")):
            assert secret not in received, "the other server received the %s:\n%s" % (name, received)
        assert "cookie:" not in received.lower(), "the other server received a cookie:\n" + received
        time.sleep(1)
        assert "von fremder Seite" not in s.output()[before:], "the other page's line ran"
        # Back on the workbench: the address without the key still opens it (the key kept for its origin), and
        # the page still acts on the session.
        d.get("http://127.0.0.1:%d/workbench/" % s.port)
        wait("the session's state again", lambda: state(d))
        start = len(s.output())
        box = d.find_element(By.ID, "cmd")
        box.send_keys("Echo wieder am Arbeitsplatz\n")
        assert s.wait_for("wieder am Arbeitsplatz", start=start), s.output()[start:]
    finally:
        d.quit()
        other.shutdown()
    # A browser without the key is shown the shell and the way in, nothing of the session.
    d, why = browser()
    try:
        d.get("http://127.0.0.1:%d/workbench/" % s.port)
        wait("the missing key said", lambda: "Schlüssel" in d.find_element(By.ID, "waiting").text)
        time.sleep(1)
        assert not state(d), "a page without the key got the state"
    finally:
        d.quit()


run("tervalo-workbench-ports.", check)
