"""The page's fits of the plan window reach the session in the order the page made them, in a real browser
(Debian's chromium, headless, through selenium). The server answers on many workers, so a fit sent first can be
taken last; the page's fetch is wrapped so that a fit it sends is held back until a later one has been answered
(or, when the page sends none meanwhile, for a while). Held so, neither the first fit at load nor the first of
two quick window resizes may be taken last or change the plan's scale: a window that changes its size shows its
extent at the same scale, and the session's view is what the page shows. Nor may the session's word on the
page's own fit, when it comes only after the window has changed its size again. A click while a fit is held
back lands where the pointer is. Exits 77 (skipped) only when no browser can start.

resize_test.py --bin ... --plugins ... --data ... --demo ..."""
import os
import re
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (By, Keys, at, click_plan, console_text, drawn, idle, in_browser, state, view,  # noqa: E402
                            wait)

# Before the page's own script: a view post the page sends while `hold` is above 0 waits until another view
# post has been answered, or three seconds. Every resolution the plan window shows is noted.
HOLD = r"""
(function () {
  const v = (window.__views = { hold: %d, sent: 0, answered: 0, lines: 0, resolutions: [], took: [] });
  const fetch = window.fetch;
  window.fetch = function (path, options) {
    const args = arguments, self = this;
    if (String(path) !== 'view' || !options || options.method !== 'POST') return fetch.apply(self, args);
    v.sent++;
    const go = () => fetch.apply(self, args).then((r) => {
      r.clone().json().then((j) => {
        v.lines = Math.max(v.lines, j.lines || 0);
        const w = j.taken !== false && (j.views || []).find((x) => x.number === -2);
        if (w) v.took.push([j.lines, w.width, w.height]);
      }).catch(() => {})
        .finally(() => v.answered++);
      return r;
    });
    if (v.hold <= 0) return go();
    v.hold--;
    const before = v.answered;
    return new Promise((release) => {
      const started = Date.now();
      const look = () => (v.answered > before || Date.now() - started > 3000 ? release() : setTimeout(look, 20));
      look();
    }).then(go);
  };
  // While `holdStates`, the session's states wait; with `releaseOnSize` they reach the page the moment its plan
  // window has a new size, before the page has drawn or told that size.
  v.holdStates = false;
  v.releaseOnSize = false;
  v.held = [];
  const Source = window.EventSource;
  window.EventSource = class extends Source {
    addEventListener(name, f, o) {
      if (name !== 'state') return super.addEventListener(name, f, o);
      return super.addEventListener(name, (e) => (v.holdStates ? v.held.push([f, e]) : f(e)), o);
    }
  };
  v.heldLines = () => Math.max(-1, ...v.held.map(([, e]) => JSON.parse(e.data).view.lines));
  document.addEventListener('DOMContentLoaded', () => {
    const map = window.workbench.map;
    const view = map.getView();
    view.on('change:resolution', () => v.resolutions.push(view.getResolution()));
    map.on('change:size', () => {
      if (!v.releaseOnSize) return;
      v.releaseOnSize = v.holdStates = false;
      for (const [f, e] of v.held.splice(0)) f(e);
    });
  });
})();
"""


def views(d):
    """What the wrapper counted: view posts sent and answered, the newest view lines answered, the plan's
    resolutions, and whether states wait."""
    return d.execute_script(
        "const v = window.__views; return {hold: v.hold, sent: v.sent, answered: v.answered, lines: v.lines,"
        " resolutions: v.resolutions, holdStates: v.holdStates, took: v.took}")


def went_back(took):
    """Whether the session took a window size of the page's again after a later one: the sizes of the page's
    fits it took, in the order it took them."""
    sizes = [tuple(t[1:]) for t in sorted(took)]
    runs = [a for i, a in enumerate(sizes) if i == 0 or a != sizes[i - 1]]
    return len(runs) != len(set(runs))


def settled(d):
    """Every view post answered, and the session's state after the last of them shown."""
    v = views(d)
    s = state(d)
    return v["sent"] == v["answered"] and s and s["view"]["lines"] >= v["lines"] and s["waiting"] != 3


def shown(d):
    return d.execute_script(
        "const m = window.workbench.map; const v = m.getView(); return {r: v.getResolution(), size: m.getSize()};")


def agrees(d):
    """The session's plan window is the page's: its size in pixels and its extent at the page's scale."""
    s, v = shown(d), view(d)
    w, h = s["size"]
    return v["width"] == w and v["height"] == h and abs(v["hw"] - s["r"] * w / 2) <= s["r"] and \
        abs(v["hh"] - s["r"] * h / 2) <= s["r"]


def use(s, d, args):
    d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": HOLD % 1})
    d.get(s.url)
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    wait("the fits at load answered", lambda: settled(d))
    # At load the page fits the session's view once; the first fit taken late does not change the scale again.
    at_load = views(d)
    assert len(set(at_load["resolutions"])) <= 1, ("the plan's scale changed after its fit", at_load)
    assert not went_back(at_load["took"]), ("the session took an older fit last", at_load)
    wait("the session's view is the page's", lambda: agrees(d))

    # Two quick resizes, the first one's fit held back; meanwhile a click answers a position question.
    start = len(console_text(d))
    d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='Strecke']").click()
    wait("the first point's question", lambda: state(d)["position"] == 1)
    scale = shown(d)["r"]
    noted = len(views(d)["resolutions"])
    d.execute_script("window.__views.hold = 1")
    sent = views(d)["sent"]
    d.set_window_size(1180, 800)
    wait("the first resize's fit sent", lambda: views(d)["sent"] > sent)
    aim = (477380, 5578520)
    px = at(d, *aim)
    click_plan(d, *aim)
    d.set_window_size(1080, 760)
    taken = wait("the click taken", lambda: re.findall(r"\[Antwort: #L ([-\d.]+) ([-\d.]+)\]",
                                                       console_text(d)[start:]))
    x, y = float(taken[0][0]), float(taken[0][1])
    assert abs(x - aim[0]) <= scale and abs(y - aim[1]) <= scale, ("the click landed off the pointer", aim, taken,
                                                                  px, scale)
    wait("the fits of the resizes answered", lambda: views(d)["sent"] >= sent + 2 and settled(d))
    after = views(d)
    assert after["resolutions"][noted:] == [], ("a resize changed the plan's scale", scale, after)
    assert not went_back(after["took"]), ("the session took the first resize's fit last", after)
    assert abs(shown(d)["r"] - scale) <= scale * 1e-9, (scale, shown(d))
    wait("the session's view is the page's", lambda: agrees(d))
    d.find_element(By.ID, "map").send_keys(Keys.ESCAPE)
    idle(d)

    # The session's word on the page's own fit comes only once the window has changed its size again: the
    # page keeps its scale and tells the new size.
    wait("the session's view is the page's", lambda: settled(d) and agrees(d))
    noted = len(views(d)["resolutions"])
    d.execute_script("window.__views.holdStates = true")
    sent = views(d)["sent"]
    d.set_window_size(1180, 800)
    wait("the resize's fit answered and its state held back", lambda: d.execute_script(
        "const v = window.__views; return v.sent > arguments[0] && v.sent === v.answered && v.heldLines() >= v.lines",
        sent))
    d.execute_script("window.__views.releaseOnSize = true")
    d.set_window_size(1080, 760)
    wait("the states given to the page", lambda: not views(d)["holdStates"])
    wait("the new size told", lambda: settled(d) and agrees(d))
    after = views(d)
    assert after["resolutions"][noted:] == [], ("the page's own fit changed the plan's scale", scale, after)


if __name__ == "__main__":
    run("tervalo-resize.", in_browser(use))
