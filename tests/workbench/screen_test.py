"""What the screen draws itself and the keys it takes, in a real browser (Debian's chromium, headless, through
selenium) on the demo: the figures that follow the pointer (DrawCircle, DrawRect, DrawLine with its outline, a
rubber band dragging an object and one turning a building), what pointer callbacks that look into the plan
draw (InsertPoint's preview) and do (Trace's path), the selection's look after commands and clicks,
menu accelerators, the page's clipboard and the splash. Each drawing is compared with a kept picture. Exits 77
(skipped) only when no browser can start.

screen_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import math
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (ActionChains, By, Keys, click_plan, compare, console_text, drawn,  # noqa: E402
                            idle, in_browser, pointer_to, state, type_command, wait)


def band(d):
    """The geometries that follow the pointer, as lists of positions."""
    return d.execute_script(
        "return window.workbench.rubber.getFeatures().map(f => { const g = f.getGeometry();"
        " return g.getType() === 'Point' ? [g.getCoordinates()] : g.getCoordinates(); });")


def figures(d):
    return state(d).get("figures") or []


def point_to(d, x, y, keys=()):
    # A second small move, so that the pointer event carries the keys held.
    pointer_to(d, x, y, keys).move_by_offset(1, 0).perform()
    for k in keys:
        ActionChains(d).key_up(k).perform()
    return wait("the figure at the pointer", lambda: band(d) if not keys else True)


def map_shot(d, s, args, name):
    time.sleep(0.3)
    shot = os.path.join(s.work, name)
    d.save_screenshot(shot)
    r = d.find_element(By.ID, "map").rect
    compare(shot, os.path.join(args.reference, name), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))


def near(a, b, tolerance):
    return abs(a[0] - b[0]) <= tolerance and abs(a[1] - b[1]) <= tolerance


def per_pixel(d):
    return d.execute_script("return window.workbench.map.getView().getResolution()")


def start_figure(d, command, first, kind):
    type_command(d, command)
    wait("the question for the first point", lambda: state(d)["waiting"] == 2)
    click_plan(d, *first)
    wait("the figure of " + command, lambda: any(f["kind"] == kind for f in figures(d)))
    f = next(f for f in figures(d) if f["kind"] == kind)
    assert near((f["x"], f["y"]), first, 3 * per_pixel(d)), (f, first)
    return f


def figures_follow_the_pointer(s, d, args):
    # DrawCircle: the circle about the first point through the pointer, as chords.
    centre = (477400, 5578450)
    f = start_figure(d, "DrawCircle", centre, "circle")
    point_to(d, centre[0] + 30, centre[1])
    ring = band(d)[0]
    r = math.hypot(ring[0][0] - f["x"], ring[0][1] - f["y"])
    assert abs(r - 30) < 3 * per_pixel(d), r
    assert all(abs(math.hypot(x - f["x"], y - f["y"]) - r) < 1e-6 for x, y in ring), ring
    chords = min(100, math.floor(1.5 * math.sqrt(2 * math.pi * r / per_pixel(d))))
    assert len(ring) == chords + 1 and ring[0] == ring[-1], (len(ring), chords)
    map_shot(d, s, args, "workbench_circle.png")
    # Further out: more chords, and never the session asked on the way.
    point_to(d, centre[0] + 80, centre[1] + 40)
    assert len(band(d)[0]) > len(ring)
    click_plan(d, centre[0] + 30, centre[1])
    idle(d)
    wait("the circle gone", lambda: not figures(d) and not band(d))

    # DrawRect: the rectangle with the first point and the pointer as corners.
    corner = (477350, 5578430)
    f = start_figure(d, "DrawRect", corner, "rectangle")
    point_to(d, corner[0] + 60, corner[1] + 40)
    ring = band(d)[0]
    a, p = (f["x"], f["y"]), ring[2]
    assert len(ring) == 5 and ring[0] == ring[4] and list(ring[0]) == list(a), ring
    assert ring[1] == [p[0], a[1]] and ring[3] == [a[0], p[1]], ring
    assert near(p, (corner[0] + 60, corner[1] + 40), 3 * per_pixel(d)), p
    map_shot(d, s, args, "workbench_rectangle.png")
    d.find_element(By.ID, "map").send_keys(Keys.ESCAPE)
    idle(d)
    wait("the rectangle gone", lambda: not figures(d) and not band(d))

    # DrawLine UMRING/10: the line and its outline at 10 m, which follow the pointer; nothing while Shift is
    # held.
    first = (477380, 5578500)
    f = start_figure(d, "DrawLine UMRING/10", first, "line")
    assert f["distance"] == 10, f
    point_to(d, first[0] + 70, first[1] - 30)
    line, outline = band(d)
    a, p = line
    assert len(outline) == 2 + 20 + 1 + 20, len(outline)

    def distance_to_line(q):
        ux, uy = p[0] - a[0], p[1] - a[1]
        t = max(0, min(1, ((q[0] - a[0]) * ux + (q[1] - a[1]) * uy) / (ux * ux + uy * uy)))
        return math.hypot(q[0] - a[0] - t * ux, q[1] - a[1] - t * uy)
    assert all(abs(distance_to_line(q) - 10) < 1e-6 for q in outline), outline
    map_shot(d, s, args, "workbench_outline.png")
    point_to(d, first[0] + 40, first[1] - 60, keys=(Keys.SHIFT,))
    wait("no line while Shift is held", lambda: not band(d))
    point_to(d, first[0] + 40, first[1] - 60)
    assert len(band(d)) == 2
    d.find_element(By.ID, "map").send_keys(Keys.ESCAPE)
    idle(d)
    wait("the line gone", lambda: not figures(d) and not band(d))



def selected_look(d):
    return d.execute_script(
        "return window.workbench.selection.getFeatures().map(f => f.getGeometry().getCoordinates());")


def selection_shows(s, d, args):
    # A command selects the parcels (key 1): each is drawn in the selection's look, and only they.
    type_command(d, "Select NEW KEY/1")
    idle(d)
    # The page asks for the display items again once the command has ended: the count of an older answer (0)
    # may still stand when the prompt comes back.
    count = wait("the selection's count", lambda: int(d.execute_script("return document.body.dataset.selected")
                                                      or 0) >= 30 and
                 int(d.execute_script("return document.body.dataset.selected")))
    assert count >= 30, count
    look = wait("the selection's look", lambda: len(selected_look(d)) >= count and selected_look(d))
    assert len(look) >= count, (len(look), count)
    map_shot(d, s, args, "workbench_selection.png")
    # A command takes them out again: the look goes with them.
    type_command(d, "Select NOT KEY/1")
    idle(d)
    wait("the selection's look gone", lambda: not selected_look(d))
    assert d.execute_script("return document.body.dataset.selected") == "0"
    # A Ctrl-click selects the object under the pointer: its look alone.
    start = len(console_text(d))
    click_plan(d, 477325, 5578420, keys=(Keys.CONTROL,))
    wait("the selection of the click", lambda: "1 Objekte selektiert" in console_text(d)[start:])
    idle(d)
    return wait("the clicked object's look", lambda: len(selected_look(d)) == 1 and selected_look(d))


def band_drags(s, d, args, picked):
    # A rubber band drags the selected object (CopyObject with /RUBBERBAND) from its first point.
    type_command(d, "CopyObject /SELECTIONLIST /RUBBERBAND /NOREQUEST")
    wait("the band", lambda: any(f["kind"] == "move" for f in figures(d)))
    f = next(f for f in figures(d) if f["kind"] == "move")
    # The band drags the object's own look, as the selection shows it.
    assert len(f["lines"]) == len(picked) and all(
        len(a) == len(b) and all(near(p, q, 0.002) for p, q in zip(a, b)) for a, b in zip(f["lines"], picked)), \
        (f["lines"], picked)
    to = (f["x"] + 40, f["y"] + 25)
    point_to(d, *to)
    dragged = band(d)
    dx = dragged[0][0][0] - f["lines"][0][0][0]
    dy = dragged[0][0][1] - f["lines"][0][0][1]
    assert abs(dx - 40) < 3 * per_pixel(d) and abs(dy - 25) < 3 * per_pixel(d), (dx, dy)
    for moved, kept in zip(dragged, f["lines"]):
        assert all(abs(m[0] - k[0] - dx) < 1e-6 and abs(m[1] - k[1] - dy) < 1e-6 for m, k in zip(moved, kept))
    map_shot(d, s, args, "workbench_band.png")
    d.find_element(By.ID, "map").send_keys(Keys.ESCAPE)
    idle(d)
    wait("the band gone", lambda: not figures(d) and not band(d))


def shown_text(d):
    """The console pane and the message boxes."""
    return console_text(d) + "\n".join(b.text for b in d.find_elements(By.CSS_SELECTOR, "#boxes .box"))


def accelerators_pick(s, d):
    m = d.find_element(By.ID, "map")
    # Without an accelerator table the key does nothing.
    start = len(shown_text(d))
    ActionChains(d).move_to_element(m).perform()
    on_map(d, "k")
    time.sleep(0.5)
    assert "75" not in shown_text(d)[start:], shown_text(d)[start:]
    # LoadAllControlAccel binds Ctrl with the key codes 9 to 199 to echo the code: Ctrl+K (75) picks its entry.
    type_command(d, "LoadAllControlAccel")
    idle(d)
    wait("the accelerators", lambda: len(state(d)["menu"]["accelerators"]) == 190)
    start = len(shown_text(d))
    on_map(d, "k")
    wait("the accelerator's command", lambda: "/w 75" in shown_text(d)[start:])
    idle(d)
    # In the command line the keys stay the field's: nothing is picked.
    start = len(shown_text(d))
    box = d.find_element(By.ID, "cmd")
    box.click()
    ActionChains(d).key_down(Keys.CONTROL).send_keys("k").key_up(Keys.CONTROL).perform()
    time.sleep(0.5)
    assert "75" not in shown_text(d)[start:], shown_text(d)[start:]
    box.clear()


def clipboard(d, text=None):
    """The browser's clipboard: read, or written with `text`."""
    if text is None:
        return d.execute_async_script(
            "const done = arguments[0]; navigator.clipboard.readText().then(done, e => done('ERROR ' + e));")
    return d.execute_async_script(
        "const done = arguments[1]; navigator.clipboard.writeText(arguments[0]).then(() => done(true),"
        " e => done('ERROR ' + e));", text)


def on_map(d, key):
    """Ctrl with `key`, typed on the map (outside the page's fields)."""
    d.execute_script("document.activeElement.blur(); document.querySelector('#map').focus()")
    ActionChains(d).key_down(Keys.CONTROL).send_keys(key).key_up(Keys.CONTROL).perform()


def clipboard_on_the_page(s, d, picked):
    d.execute_cdp_cmd("Browser.grantPermissions", {"origin": s.base,
                                                   "permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})
    # Ctrl+C on the map: the selected object's coordinates, a position a line.
    assert clipboard(d, "vorher") is True
    on_map(d, "c")
    text = wait("the copied selection", lambda: clipboard(d) != "vorher" and clipboard(d))
    rows = [tuple(float(v) for v in row.split()) for row in text.strip().split("\n") if row.strip()]
    want = [tuple(q) for line in picked for q in line]
    assert len(rows) == len(want) and all(near(a, b, 0.0011) for a, b in zip(rows, want)), (text, want)
    # Ctrl+V on the map: lines run as commands at the prompt, in their order.
    start = len(console_text(d))
    assert clipboard(d, "Echo erste Zeile\nEcho zweite Zeile\n") is True
    on_map(d, "v")
    wait("the pasted commands", lambda: "zweite Zeile" in console_text(d)[start:])
    idle(d)
    later = console_text(d)[start:]
    assert later.index("erste Zeile") < later.index("zweite Zeile"), later
    # One line goes into the command line, where the user runs it (or not).
    assert clipboard(d, 'Echo "eingefügt"') is True
    on_map(d, "v")
    wait("the pasted line", lambda: d.find_element(By.ID, "cmd").get_attribute("value") == 'Echo "eingefügt"')
    d.find_element(By.ID, "cmd").clear()
    # In a field the browser pastes as always.
    d.find_element(By.ID, "cmd").click()
    ActionChains(d).key_down(Keys.CONTROL).send_keys("v").key_up(Keys.CONTROL).perform()
    wait("the line pasted by the field", lambda: d.find_element(By.ID, "cmd").get_attribute("value")
         == 'Echo "eingefügt"')
    d.find_element(By.ID, "cmd").clear()
    assert "eingefügt" not in console_text(d)[start:]


def splash_until_the_first_view(s, d, args):
    # With the plan's pictures held back the session's first view does not arrive: the splash stays, with its
    # text slots, while the page already knows the session.
    d.execute_cdp_cmd("Network.enable", {})
    d.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/workbench/map?*"]})
    d.get(s.url)
    wait("the address without the key", lambda: d.current_url.endswith("/workbench/"))
    wait("the session's state", lambda: state(d))
    picture = d.find_element(By.ID, "splash-picture")
    assert picture.is_displayed() and drawn(d) == 0
    r = picture.rect
    width, height = d.execute_script("return [window.innerWidth, window.innerHeight]")
    assert (r["width"], r["height"]) == (341, 450), r
    assert (r["x"], r["y"]) == (width // 2 - 170, height // 2 - 225), (r, width, height)
    assert abs(float(picture.value_of_css_property("opacity")) - 200 / 255) < 0.01
    slots = d.find_elements(By.CSS_SELECTOR, "#splash-picture .slot")
    assert len(slots) == 10
    text = wait("the text in slot 0", lambda: slots[0].text)
    assert text == "Die Ansicht wird gezeichnet …", text
    at_slot = d.execute_script(
        "const p = arguments[0].getBoundingClientRect(); return arguments[1].map(s => {"
        " const r = s.getBoundingClientRect(); return [r.left - p.left, r.right - p.left, r.top - p.top]; });",
        picture, slots[:1])
    assert at_slot[0][0] == 20 and at_slot[0][2] == 336, at_slot
    time.sleep(0.3)
    shot = os.path.join(s.work, "workbench_splash.png")
    d.save_screenshot(shot)
    compare(shot, os.path.join(args.reference, "workbench_splash.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    # The picture can be dragged anywhere.
    ActionChains(d).move_to_element(picture).click_and_hold().move_by_offset(60, 0).move_by_offset(20, 30)\
        .release().perform()
    moved = picture.rect
    assert (moved["x"] - r["x"], moved["y"] - r["y"]) == (80, 30), (moved, r)
    assert drawn(d) == 0 and d.find_element(By.ID, "splash-picture").is_displayed()
    # Opened again with nothing held back: the splash goes with the first view.
    d.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
    d.refresh()
    wait("the splash", lambda: state(d) is not None or d.find_element(By.ID, "splash-picture").is_displayed())
    wait("the plan drawn", lambda: drawn(d) >= 1)
    wait("the splash gone", lambda: not d.find_element(By.ID, "splash-picture").is_displayed())
    idle(d)
    # The page's own first window went nowhere: the session's view is the demo's.
    v = next(v for v in state(d)["view"]["views"] if v["number"] == -2)
    assert abs(v["cx"] - 477432) < 30 and abs(v["cy"] - 5578513) < 30, v


def band_turns(s, d, args):
    # RotateObject with /RUBBERBAND turns the open building about the centre as the pointer turns about it.
    type_command(d, "LocateObject KEY/2")
    idle(d)
    c = (477330, 5578440)
    pointer_to(d, c[0] + 20, c[1]).perform()
    type_command(d, "RotateObject XROT/%d YROT/%d /RUBBERBAND" % c)
    f = wait("the turning band", lambda: next((f for f in figures(d) if f["kind"] == "rotate"), None))
    assert (f["x"], f["y"]) == c and f["lines"], f
    first = wait("the band where the pointer is", lambda: band(d))
    point_to(d, c[0], c[1] + 20)
    turned = band(d)
    # A quarter turn to the left: (x, y) about the centre becomes (-y, x).
    a = math.atan2(turned[0][0][1] - c[1], turned[0][0][0] - c[0]) - \
        math.atan2(f["lines"][0][0][1] - c[1], f["lines"][0][0][0] - c[0])
    a = (a + math.pi) % (2 * math.pi) - math.pi
    assert abs(a - math.pi / 2) < 0.05, (a, first, turned)
    for moved, kept in zip(turned, f["lines"]):
        for m, k in zip(moved, kept):
            assert abs(math.hypot(m[0] - c[0], m[1] - c[1]) - math.hypot(k[0] - c[0], k[1] - c[1])) < 1e-6
    map_shot(d, s, args, "workbench_turn.png")
    d.find_element(By.ID, "map").send_keys(Keys.ESCAPE)
    idle(d)
    wait("the turning band gone", lambda: not figures(d) and not band(d))


def callbacks_draw_through_the_session(s, d, args):
    # A string of our own, opened by DrawString: three clicks, Enter ends it.
    corner = (477360, 5578470)
    type_command(d, "DrawString KEY/9")
    for x, y in (corner, (corner[0] + 60, corner[1]), (corner[0] + 60, corner[1] + 40)):
        wait("the question for a point", lambda: state(d)["waiting"] == 2 and state(d)["position"] == 1)
        click_plan(d, x, y)
    d.find_element(By.ID, "map").send_keys(Keys.ENTER)
    idle(d)
    assert not state(d)["moves"], "no pointer callback at the prompt"
    # InsertPoint RUBBERBAND looks into the plan on every move: the page sends the pointer, the session's
    # callback draws the line to the foot on the string and a cross there.
    type_command(d, "InsertPoint RUBBERBAND")
    wait("the session asking for the pointer", lambda: state(d)["moves"] and state(d)["position"] == 1)
    pointer = (corner[0] + 25, corner[1] - 12)
    pointer_to(d, *pointer).move_by_offset(1, 0).perform()
    drawn_lines = wait("the preview's lines", lambda: next(
        (f["lines"] for f in figures(d) if f["kind"] == "lines" and f["lines"]), None))
    assert len(drawn_lines) == 3, drawn_lines
    to_foot = drawn_lines[0]
    assert near(to_foot[0], pointer, 3 * per_pixel(d)), (to_foot, pointer)
    foot = to_foot[1]
    # On the first segment, which the clicks put within a pixel or so of corner's height.
    assert abs(foot[1] - corner[1]) < 3 * per_pixel(d) and corner[0] < foot[0] < corner[0] + 60, foot
    assert wait("the preview on the map", lambda: len(band(d)) == 3)
    map_shot(d, s, args, "workbench_preview.png")
    # A move elsewhere: the preview follows, from the newest position.
    pointer = (corner[0] + 72, corner[1] + 20)
    pointer_to(d, *pointer).move_by_offset(1, 0).perform()
    wait("the preview at the new position", lambda: any(
        f["kind"] == "lines" and f["lines"] and abs(f["lines"][0][1][0] - (corner[0] + 60)) < 3 * per_pixel(d)
        for f in figures(d)))
    d.find_element(By.ID, "map").send_keys(Keys.ESCAPE)
    idle(d)
    wait("the preview gone", lambda: not figures(d) and not state(d)["moves"])

    # Trace MOUSE: between two clicks the pointer's path becomes a string of the open object.
    type_command(d, "Trace MOUSE DELTA/4")
    wait("the question for the start", lambda: state(d)["waiting"] == 2 and state(d)["position"] == 1)
    start = (corner[0], corner[1] - 30)
    click_plan(d, *start)
    wait("the trace following the pointer", lambda: state(d)["moves"])
    path = [(start[0] + 10 * i, start[1] - 3 * i) for i in range(1, 7)]
    for x, y in path:
        pointer_to(d, x, y).perform()
        time.sleep(0.15)
    click_plan(d, *path[-1])
    idle(d)
    type_command(d, "Select NEW KEY/9")
    idle(d)
    traced = wait("the traced string", lambda: next((line for line in selected_look(d) if len(line) >= 5), None))
    assert near(traced[0], start, 3 * per_pixel(d)), (traced, start)
    for q in traced[1:-1]:
        assert any(near(q, p, 3 * per_pixel(d)) for p in path), (q, path)
    type_command(d, "Select NOT KEY/9")
    idle(d)


def events_on_the_page(s, d):
    # Commands bound to the session's key-input and mouse-text events run when the user presses a key on the
    # page and when a click makes a mouse text; a key typed into a field and a mere move of the pointer are
    # none. (Last: the bindings stay for the rest of the session.)
    m = d.find_element(By.ID, "map")
    type_command(d, 'RegisterEvent KEY_INPUT_EVENT "Echo Taste %d gedrückt"')
    idle(d)
    wait("the page told that keys are listened to", lambda: state(d)["keyInput"])
    start = len(console_text(d))
    d.execute_script("document.activeElement.blur(); document.querySelector('#map').focus()")
    ActionChains(d).send_keys("q").perform()
    wait("the key's command", lambda: "Taste 81 gedrückt" in console_text(d)[start:])
    # Shift is a key both as it goes down and as it is let go.
    ActionChains(d).key_down(Keys.SHIFT).key_up(Keys.SHIFT).perform()
    wait("Shift down and up", lambda: console_text(d)[start:].count("Taste 16 gedrückt") == 2)
    d.find_element(By.ID, "cmd").click()
    ActionChains(d).send_keys("x").perform()
    time.sleep(0.5)
    assert "Taste 88" not in console_text(d)[start:], console_text(d)[start:]
    d.find_element(By.ID, "cmd").clear()
    idle(d)
    type_command(d, 'RegisterEvent MOUSE_TEXT_EVENT "Echo Maustext gemacht"')
    type_command(d, "Declare punkt")
    idle(d)
    # At the prompt the click's mouse text runs the command, and the click's binding runs as ever.
    start = len(console_text(d))
    ActionChains(d).move_to_element_with_offset(m, 20, 20).click().perform()
    wait("the mouse text's command", lambda: "Maustext gemacht" in console_text(d)[start:])
    idle(d)
    # While a command reads a position: the pointer's moves run nothing, a key and the click do, and the click
    # is the command's position.
    start = len(console_text(d))
    type_command(d, 'Exec RETURNADRESS/punkt "io_GetCoordinate"')
    wait("the position question", lambda: state(d)["waiting"] == 2)
    ActionChains(d).move_to_element_with_offset(m, 30, 30).move_to_element_with_offset(m, 60, 40).perform()
    d.execute_script("document.activeElement.blur(); document.querySelector('#map').focus()")
    ActionChains(d).send_keys("w").perform()
    wait("the key while the position is read", lambda: "Taste 87 gedrückt" in console_text(d)[start:])
    assert "Maustext" not in console_text(d)[start:], console_text(d)[start:]
    assert state(d)["waiting"] == 2 and state(d)["question"]["kind"] == "position", state(d)["question"]
    x, y = at_pixel(d, m, 60, 40)
    ActionChains(d).click().perform()
    idle(d)
    type_command(d, "Echo Punkt %punkt%")
    line = wait("the position", lambda: next((l for l in console_text(d)[start:].splitlines()
                                              if l.strip().startswith("Punkt #L")), None))
    later = console_text(d)[start:]
    assert later.count("Maustext gemacht") == 1 and later.index("Maustext") < later.index("Punkt #L"), later
    words = line.split()
    assert near((float(words[-2]), float(words[-1])), (x, y), per_pixel(d) * 1.5), (line, x, y)
    idle(d)


def at_pixel(d, element, dx, dy):
    """The plan position under the pixel (dx, dy) from the middle of `element`."""
    r = element.rect
    return tuple(d.execute_script("return window.workbench.map.getCoordinateFromPixel(arguments[0])",
                                  [r["width"] / 2 + dx, r["height"] / 2 + dy]))


def use(s, d, args):
    splash_until_the_first_view(s, d, args)
    figures_follow_the_pointer(s, d, args)
    picked = selection_shows(s, d, args)
    clipboard_on_the_page(s, d, picked)
    # Accelerators come before the page's own keys (Ctrl+C then picks its entry), so they come last.
    accelerators_pick(s, d)
    band_drags(s, d, args, picked)
    band_turns(s, d, args)
    callbacks_draw_through_the_session(s, d, args)
    events_on_the_page(s, d)
    assert "Unbekannter Befehl" not in console_text(d), console_text(d)


if __name__ == "__main__":
    run("tervalo-screen.", in_browser(use), extra=("--reference",))
