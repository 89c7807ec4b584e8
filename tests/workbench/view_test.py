"""The page's moves of the plan window and the commands' moves meet in one view: a move the page computed from a
view state older than a command's move is refused (the command's view stays and comes back in the answer, the
page's window size is taken all the same); a move based on the newest state, or one that names no state, is
taken."""
import http.client
import json
import os
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402


def request(port, method, path, headers, body=None):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    c.request(method, path, body=body, headers=dict(headers, Host="127.0.0.1:%d" % port))
    r = c.getresponse()
    data = r.read()
    c.close()
    return r.status, data


def plan_window(views):
    return next(v for v in views["views"] if v["number"] == -2)


def check(s, args):
    kh = {"X-Workbench-Key": s.key}
    status, data = request(s.port, "GET", "/workbench/session", kh)
    assert status == 200, status
    post = dict(kh, **{"Content-Type": "application/x-www-form-urlencoded", "X-CSRF-Token": json.loads(data)["csrf"]})

    def state():
        status, data = request(s.port, "GET", "/workbench/state", kh)
        assert status == 200, status
        return json.loads(data)

    def move(cx, cy, hw, hh, width, height, base=None):
        fields = [("cx", cx), ("cy", cy), ("hw", hw), ("hh", hh), ("width", width), ("height", height)]
        if base is not None:
            fields.append(("base", base))
        return request(s.port, "POST", "/workbench/view", post, urllib.parse.urlencode(fields))

    # A move based on the state the page has: taken.
    lines = state()["view"]["lines"]
    status, data = move(1000, 2000, 40, 30, 800, 600, base=lines)
    answer = json.loads(data)
    v = plan_window(answer)
    assert status == 200 and answer["taken"] is True, data
    assert abs(v["cx"] - 1000) < 1e-6 and abs(v["cy"] - 2000) < 1e-6 and abs(v["hw"] - 40) < 1e-6, v
    pages = answer["lines"]

    # A command moves the view; the page's late move, computed before it, must not undo it.
    s.type("SetWindow 10 10 50 50")
    deadline = time.time() + 30
    while time.time() < deadline:
        v = plan_window(state()["view"])
        if abs(v["cx"] - 30) < 1e-6 and abs(v["cy"] - 30) < 1e-6:
            break
        time.sleep(0.05)
    assert abs(v["cx"] - 30) < 1e-6, ("SetWindow did not move the view", v, s.output()[-2000:])
    status, data = move(1000, 2000, 40, 30, 640, 480, base=pages)
    answer = json.loads(data)
    v = plan_window(answer)
    assert status == 200 and answer["taken"] is False, data
    assert abs(v["cx"] - 30) < 1e-6 and abs(v["cy"] - 30) < 1e-6, ("the late move undid the command's", v)
    assert v["width"] == 640 and v["height"] == 480, ("the page's size is its own in any case", v)
    assert plan_window(state()["view"]) == v

    # Based on the newest state the page's move is taken again, and so is one that names no state.
    status, data = move(500, 600, 20, 15, 640, 480, base=answer["lines"])
    answer = json.loads(data)
    assert answer["taken"] is True and abs(plan_window(answer)["cx"] - 500) < 1e-6, data
    status, data = move(700, 800, 20, 15, 640, 480)
    assert json.loads(data)["taken"] is True and abs(plan_window(json.loads(data))["cx"] - 700) < 1e-6, data

    # A base that is no count is refused and changes nothing.
    for bad in ("x", "-1", "1.5"):
        status, _ = move(1, 1, 20, 15, 640, 480, base=bad)
        assert status == 400, (bad, status)
    assert abs(plan_window(state()["view"])["cx"] - 700) < 1e-6


run("tervalo-workbench-view.", check)
