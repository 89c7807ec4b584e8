"""Two browser windows of different sizes on one session, in a real browser (Debian's chromium, headless, through
selenium): both show the session's one view, each fitted to its own size, and neither moves it by being open:
idle for ten seconds the view stays as it was and each window asks at most a few times; a wheel turn in one
moves the view and the other follows it once; with one window closed the view stays. Exits 77 (skipped) only
when no browser can start.

two_windows_test.py --bin ... --plugins ... --data ... --demo ..."""
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import drawn, idle, in_browser, view, wait  # noqa: E402

IDLE_SECONDS = 10


def requests(d):
    """The page's view moves and map pictures asked for so far."""
    return d.execute_script(
        "const all = performance.getEntriesByType('resource').map((e) => e.name);"
        "return {view: all.filter((n) => /\\/workbench\\/view$/.test(n)).length,"
        " map: all.filter((n) => /\\/workbench\\/map\\?/.test(n)).length};")


def shown(d):
    """What the window shows: its centre, its units per pixel and its map's size in pixels."""
    return d.execute_script(
        "const m = window.workbench.map; const v = m.getView();"
        "return {c: v.getCenter(), r: v.getResolution(), size: m.getSize()};")


def fitted(d, v):
    """Whether the window shows the session's view `v` fitted to its own size."""
    s = shown(d)
    w, h = s["size"]
    r = max(2 * v["hw"] / w, 2 * v["hh"] / h)
    return abs(s["c"][0] - v["cx"]) <= r and abs(s["c"][1] - v["cy"]) <= r and abs(s["r"] - r) <= r * 1e-3


def same(a, b):
    return all(abs(a[k] - b[k]) <= 1e-6 * max(1.0, abs(a[k])) for k in ("cx", "cy", "hw", "hh"))


def use(s, d, args):
    d.set_window_size(1280, 800)
    d.get(s.url)
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    first = d.current_window_handle
    d.switch_to.new_window("window")
    d.set_window_size(700, 900)
    d.get(s.url)
    wait("the plan drawn in the second window", lambda: drawn(d) >= 1)
    idle(d)
    second = d.current_window_handle
    time.sleep(1)
    wins = {first: None, second: None}
    for w in wins:
        d.switch_to.window(w)
        wins[w] = requests(d)
    sizes = set()
    start = view(d)
    for w in wins:
        d.switch_to.window(w)
        sizes.add(tuple(shown(d)["size"]))
    assert len(sizes) == 2, ("two windows of different sizes", sizes)

    # Idle: the view stays, each window shows it fitted to its size and asks for almost nothing.
    time.sleep(IDLE_SECONDS)
    for w, before in wins.items():
        d.switch_to.window(w)
        now = view(d)
        assert same(now, start), ("the view moved while the windows were idle", start, now)
        assert fitted(d, now), (shown(d), now)
        asked = requests(d)
        assert asked["view"] - before["view"] <= 2 and asked["map"] - before["map"] <= 2, (before, asked)

    # A wheel turn in the second window moves the view; the first follows it, and both rest again.
    d.switch_to.window(second)
    d.execute_script("""const m = document.querySelector('#map .ol-viewport'); const r = m.getBoundingClientRect();
        m.dispatchEvent(new WheelEvent('wheel', {deltaY: -300, deltaMode: 0, clientX: r.left + r.width / 2,
        clientY: r.top + r.height / 2, bubbles: true, cancelable: true}));""")
    wait("the view zoomed in", lambda: view(d)["hw"] < start["hw"] * 0.9)
    idle(d)
    time.sleep(1)
    moved = view(d)
    d.switch_to.window(first)
    wait("the first window following", lambda: fitted(d, moved))
    before = requests(d)
    time.sleep(2)
    assert same(view(d), moved), (moved, view(d))
    asked = requests(d)
    assert asked["view"] - before["view"] <= 1 and asked["map"] - before["map"] <= 1, (before, asked)

    # The second window closed: the view stays where it was.
    d.switch_to.window(second)
    d.close()
    d.switch_to.window(first)
    time.sleep(2)
    assert same(view(d), moved), (moved, view(d))
    assert fitted(d, view(d))


if __name__ == "__main__":
    run("tervalo-windows.", in_browser(use))
