"""The demo's rectangle tool and the markers of commands, as a user meets them in a real browser (Debian's
chromium, headless, through selenium): the tool-bar button "Auswahl im Rechteck", a box dragged with the mouse
(its rubber band on the page), let go: what lies wholly inside is selected and the console says how many; Esc
while dragging breaks off with nothing selected; a line typed while the tool waits is shown as its answer and
the tool ends; the polygon of a selection goes with its command; the marks of one click go at the next;
Esc while a line string is digitised ends it with its points kept, as the page's hint says. Exits 77
(skipped) only when no browser can start.

box_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (map_shot, ActionChains, By, Keys, at, click_plan, compare, console_text, drawn,  # noqa: E402
                            idle, in_browser, state, type_command, view, wait)

# The box dragged in the test, in plan coordinates: from the north-west corner of parcel 123 across the street
# to the north of the houses 123 to 125.
BOX = (477340.0, 5578445.0, 477415.0, 5578495.0)


def inside_by_peer(demo, box):
    """The objects of the demo's shapefiles wholly inside the box, read with pyshp and judged by shapely."""
    import shapefile
    from shapely.geometry import box as rectangle, shape
    area = rectangle(*box)
    names = []
    for layer in ("flurstuecke", "gebaeude", "grenzpunkte"):
        with shapefile.Reader(os.path.join(demo, layer)) as r:
            for i, s in enumerate(r.shapes()):
                if area.contains(shape(s.__geo_interface__)):
                    names.append((layer, i))
    return names


def display_lines(d):
    """The display objects' lines and markers the page shows now (not the highlights, not the selection)."""
    return d.execute_script(
        "return window.workbench.overlay.getFeatures().filter(f => !f.get('highlight'))"
        ".map(f => f.getGeometry().getType());")


def question(d, kind, after=0):
    def asked():
        q = state(d)["question"] if state(d)["waiting"] == 2 else None
        return q if q and q["serial"] > after and (kind is None or q["kind"] == kind) else None
    return wait("a question " + str(kind), asked)


def offset(d, x, y):
    px, py, w, h = at(d, x, y)
    return int(px - w / 2), int(py - h / 2)


def selected(d):
    return int(d.execute_script("return document.body.dataset.selected || '0'"))


def use(s, d, args):
    d.get(s.url)
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    time.sleep(0.5)
    m = d.find_element(By.ID, "map")
    tool = "#toolbars button[data-entry='Auswahl']"
    v0 = dict(view(d))

    # ---- The box: pressed, dragged (the rubber band on the page), let go. ----
    expected = inside_by_peer(args.demo, BOX)
    assert len(expected) > 5, expected
    start = len(console_text(d))
    d.find_element(By.CSS_SELECTOR, tool).click()
    q = question(d, "box")
    hint = d.find_element(By.CSS_SELECTOR, "#prompt .hint").text
    assert "ziehen" in hint and "Esc" in hint and "nichts ausgewählt" in hint, hint
    x0, y0 = offset(d, BOX[0], BOX[3])
    x1, y1 = offset(d, BOX[2], BOX[1])
    a = ActionChains(d).move_to_element_with_offset(m, x0, y0).click_and_hold()
    for i in range(1, 6):
        a.move_to_element_with_offset(m, x0 + (x1 - x0) * i // 5, y0 + (y1 - y0) * i // 5)
    a.perform()
    wait("the box on the page", lambda: d.execute_script("return document.body.dataset.boxing") == "dragging")
    ring = d.execute_script("return window.workbench.boxing.getFeatures()[0].getGeometry().getExtent();")
    tol = view(d)["hw"] * 2 / m.size["width"] * 2
    for got, want in zip(ring, (BOX[0], BOX[1], BOX[2], BOX[3])):
        assert abs(got - want) < tol, (ring, BOX)
    map_shot(d, s, args, "workbench_box_dragging.png")
    # The plan did not move while the box was dragged.
    assert abs(view(d)["cx"] - v0["cx"]) < 1e-6 and abs(view(d)["cy"] - v0["cy"]) < 1e-6, (view(d), v0)
    ActionChains(d).release().perform()
    said = wait("the count of the selection",
                lambda: "Objekte selektiert" in console_text(d)[start:] and console_text(d)[start:])
    idle(d)
    assert "%d Objekte selektiert" % len(expected) in said, (said, expected)
    assert "[Antwort auf" in said and "(j/n/a)" in said, said
    wait("the selection shown", lambda: selected(d) == len(expected))
    assert not d.execute_script("return window.workbench.boxing.getFeatures().length")
    # The polygon that selected went with its command: no display line is left over the plan.
    try:
        wait("no polygon left", lambda: not [t for t in display_lines(d) if t != "Point"])
    except AssertionError:
        raise AssertionError("left over the plan: %r" % d.execute_script(
            "return window.workbench.overlay.getFeatures().map(f => [f.getGeometry().getType(), "
            "f.getGeometry().getCoordinates(), f.getProperties()]);"))
    assert abs(view(d)["cx"] - v0["cx"]) < 1e-6, (view(d), v0)
    map_shot(d, s, args, "workbench_box_selected.png")
    # Nothing waits any more: a command typed now runs.
    start = len(console_text(d))
    type_command(d, "Echo nach dem Rechteck")
    wait("the echo", lambda: "nach dem Rechteck" in console_text(d)[start:].replace("> Echo nach dem Rechteck", ""))
    idle(d)

    # ---- Esc while dragging: no box, the tool breaks off, the selection stays. ----
    start = len(console_text(d))
    d.find_element(By.CSS_SELECTOR, tool).click()
    q = question(d, "box", q["serial"])
    ActionChains(d).move_to_element_with_offset(m, x0, y1).click_and_hold()\
        .move_to_element_with_offset(m, (x0 + x1) // 2, (y0 + y1) // 2)\
        .move_to_element_with_offset(m, x1, y0).perform()
    wait("the box on the page", lambda: d.execute_script("return document.body.dataset.boxing") == "dragging")
    ActionChains(d).send_keys(Keys.ESCAPE).perform()
    wait("the box dropped", lambda: not d.execute_script("return window.workbench.boxing.getFeatures().length"))
    ActionChains(d).release().perform()
    idle(d)
    time.sleep(0.5)
    idle(d)
    said = console_text(d)[start:]
    assert "Objekte selektiert" not in said, said
    assert selected(d) == len(expected), selected(d)
    assert not [t for t in display_lines(d) if t != "Point"], display_lines(d)

    # ---- A command typed while the tool waits: no corner, so the tool breaks off and the command runs. ----
    start = len(console_text(d))
    d.find_element(By.CSS_SELECTOR, tool).click()
    q = question(d, "box", q["serial"])
    hw = view(d)["hw"]
    type_command(d, "SetFullRange")
    said = wait("the tool broken off", lambda: "[Antwort auf" in console_text(d)[start:] and
                console_text(d)[start:])
    assert "Ersten Punkt zeigen:“: #CON]" in said, said
    wait("the typed command run", lambda: abs(view(d)["hw"] - hw) > hw * 0.03)
    idle(d)
    assert "Objekte selektiert" not in console_text(d)[start:]
    assert selected(d) == len(expected)
    start = len(console_text(d))
    type_command(d, "Echo danach")
    wait("the next command runs", lambda: "danach" in console_text(d)[start:].replace("> Echo danach", ""))
    idle(d)
    # A position typed while the tool waits is a corner as a click is.
    d.find_element(By.CSS_SELECTOR, tool).click()
    q = question(d, "box", q["serial"])
    type_command(d, "%.1f %.1f" % (BOX[0], BOX[1]))
    q = question(d, "position", q["serial"])
    ActionChains(d).send_keys(Keys.ESCAPE).perform()
    idle(d)
    assert selected(d) == len(expected)

    # ---- The marks of one click go at the next click. ----
    type_command(d, "Select NEW KEY/0 SILENT")
    idle(d)
    click_plan(d, 477325, 5578420)  # parcel 102: its four corners marked
    wait("the first click's marks", lambda: display_lines(d).count("Point") >= 4)
    idle(d)
    # The binding's block lines are its commands, no question answered.
    assert "c_endIf" not in console_text(d) and "[Antwort auf „“" not in console_text(d), console_text(d)[-400:]
    first = sorted(map(tuple, d.execute_script(
        "return window.workbench.overlay.getFeatures().filter(f => f.getGeometry().getType() === 'Point')"
        ".map(f => f.getGeometry().getCoordinates());")))
    assert first and all(477319 < x < 477346 and 5578398 < y < 5578439 for x, y in first), first
    click_plan(d, 477500, 5578600)  # parcel 147/2, far from 102
    time.sleep(0.5)
    idle(d)

    def second_marks():
        pts = d.execute_script(
            "return window.workbench.overlay.getFeatures().filter(f => f.getGeometry().getType() === 'Point')"
            ".map(f => f.getGeometry().getCoordinates());")
        return pts and all(477497 < x < 477532 and 5578557 < y < 5578629 for x, y in pts) and pts
    wait("only the second click's marks", second_marks)
    # A click on nothing shows nothing and leaves the marks of the click before.
    west = view(d)["cx"] - view(d)["hw"] * 0.95
    assert west < 477295, view(d)
    start = len(console_text(d))
    click_plan(d, west, 5578500)
    wait("the note on nothing", lambda: "Kein Objekt gefunden" in console_text(d)[start:])
    idle(d)
    time.sleep(0.5)
    assert second_marks()
    # Marks of a typed command are not a click's: the next click leaves them.
    type_command(d, "db_tempMarker 2 477420 5578520")
    idle(d)
    wait("the typed marker", lambda: [477420, 5578520] in d.execute_script(
        "return window.workbench.overlay.getFeatures().map(f => f.getGeometry().getCoordinates());"))
    click_plan(d, 477325, 5578420)
    wait("parcel 102's marks again", lambda: display_lines(d).count("Point") >= 5)
    idle(d)
    time.sleep(0.5)
    pts = d.execute_script("return window.workbench.overlay.getFeatures().filter(f => f.getGeometry().getType() === "
                           "'Point').map(f => f.getGeometry().getCoordinates());")
    assert [477420, 5578520] in pts, pts
    assert not any(477497 < p[0] < 477532 and 5578557 < p[1] < 5578629 for p in pts), pts
    type_command(d, "Clear")
    idle(d)

    # ---- SetWindow's two corners by a box: the view shows the box, no corner mark is left. ----
    type_command(d, "SetWindow")
    q = question(d, "box", q["serial"])
    hint = d.find_element(By.CSS_SELECTOR, "#prompt .hint").text
    assert "die Ansicht bleibt" in hint, hint
    x0, y0 = offset(d, BOX[0], BOX[3])
    x1, y1 = offset(d, BOX[2], BOX[1])
    ActionChains(d).move_to_element_with_offset(m, x0, y0).click_and_hold()\
        .move_to_element_with_offset(m, (x0 + x1) // 2, (y0 + y1) // 2)\
        .move_to_element_with_offset(m, x1, y1).release().perform()
    cx, cy = (BOX[0] + BOX[2]) / 2, (BOX[1] + BOX[3]) / 2
    wait("the box's view", lambda: abs(view(d)["cx"] - cx) < 1 and abs(view(d)["cy"] - cy) < 1 and
         abs(max(view(d)["hw"], view(d)["hh"] * m.size["width"] / m.size["height"]) -
             max((BOX[2] - BOX[0]) / 2, (BOX[3] - BOX[1]) / 2 * m.size["width"] / m.size["height"])) < 2)
    idle(d)
    assert not display_lines(d), display_lines(d)
    type_command(d, "SetFullRange")
    idle(d)

    # ---- Esc while a line string is digitised ends it: the points so far stay, as the hint says. ----
    d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='Linie']").click()
    q = question(d, "position", q["serial"])
    hint = d.find_element(By.CSS_SELECTOR, "#prompt .hint").text
    assert "Esc" in hint and "Punkte bis hierher bleiben" in hint, hint
    for x, y in ((477350, 5578520), (477400, 5578560), (477450, 5578540)):
        time.sleep(0.3)
        click_plan(d, x, y)
        q = question(d, "position", q["serial"])
    ActionChains(d).send_keys(Keys.ESCAPE).perform()
    idle(d)
    start = len(console_text(d))
    type_command(d, "ViewElement /NOWINDOW")
    wait("the string kept with its three points", lambda: "Punkte=3" in console_text(d)[start:])
    idle(d)


if __name__ == "__main__":
    run("tervalo-box.", in_browser(use), extra=("--reference",))
