"""What the page draws with the screen's own tables and what the display items look like, in a real browser
(Debian's chromium, headless, through selenium) on the demo: a change of the screen's signature table and of its
display settings changes the plan on the page and not the print, a change of the plotter's table changes the
print and not the page; the temporary lines, texts and markers of scripts and the view frames show in their
colours, widths, heights and kinds, the 256 marker kinds as 256 different marks. Each drawing is compared with
a kept picture. Exits 77 (skipped) only when no browser can start.

display_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import io
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (ActionChains, By, Image, compare, console_text, drawn, idle, in_browser, state,  # noqa: E402
                            type_command, wait)


def command(d, line):
    """A typed command, and the plan drawn again after it."""
    before = drawn(d)
    type_command(d, line)
    wait("the plan drawn after " + line, lambda: drawn(d) > before)
    idle(d)
    time.sleep(0.4)


def typed(d, line):
    """A typed command that changes no plan: the console has read it and waits again."""
    before = state(d)["reads"]
    type_command(d, line)
    wait("the console reading after " + line, lambda: state(d)["reads"] > before)
    idle(d)


def window(d, x1, y1, x2, y2):
    """SetWindow typed, and the page's map settled on the window's centre. The page's own last move may
    still reach the session after the command (its answer comes later than the command's end): then the
    window is asked for again."""
    cx, cy = (x1 + x2) / 2, (y1 + y2) / 2

    def settled():
        v = next(v for v in state(d)["view"]["views"] if v["number"] == -2)
        c = d.execute_script("return window.workbench.map.getView().getCenter()")
        r = d.execute_script("return window.workbench.map.getView().getResolution()")
        return (abs(v["cx"] - cx) < 2 * r and abs(v["cy"] - cy) < 2 * r and abs(c[0] - cx) < 2 * r
                and abs(c[1] - cy) < 2 * r)
    for attempt in range(3):
        command(d, "SetWindow %g %g %g %g" % (x1, y1, x2, y2))
        try:
            wait("the map on the window", settled, timeout=10)
            break
        except AssertionError:
            if attempt == 2:
                raise
    idle(d)
    time.sleep(0.5)


def map_picture(d):
    shot = Image.open(io.BytesIO(d.get_screenshot_as_png())).convert("RGB")
    r = d.find_element(By.ID, "map").rect
    return shot.crop((int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))


def share(picture, test):
    data = list(picture.getdata())
    return sum(1 for p in data if test(p)) / len(data)


def reddish(p):
    return p[0] > 150 and p[0] - p[1] > 60 and p[0] - p[2] > 60


def greenish(p):
    return p[1] > 100 and p[1] - p[0] > 60 and p[1] - p[2] > 60


def map_shot(d, s, args, name):
    time.sleep(0.3)
    shot = os.path.join(s.work, name)
    d.save_screenshot(shot)
    r = d.find_element(By.ID, "map").rect
    compare(shot, os.path.join(args.reference, name), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))


def printed(s, d, name):
    """The plan printed with the plotter's table at the page's window, as a picture."""
    path = os.path.join(s.work, name)
    type_command(d, "Print /batch WIDTH/600 DRIVER/PNG PLOTTER/%s /USEWINDOW /OVERWRITE" % path)
    # Its questions: the title, then the end of the title's lines and of the frame's.
    for answer in ("Musterdorf", "", ""):
        time.sleep(0.3)
        type_command(d, answer)
    wait("the printed picture " + name, lambda: os.path.exists(path) and os.path.getsize(path) > 0)
    idle(d)
    time.sleep(0.3)
    return Image.open(path).convert("RGB")


def screen_table_drives_the_page(s, d, args):
    # The buildings' red hatch, on the page and on paper alike.
    page = share(map_picture(d), reddish)
    paper = share(printed(s, d, "print-before.png"), reddish)
    assert page > 0.002 and paper > 0.0005, (page, paper)

    # The screen's table: the buildings' entries hidden leave the page without red, the print as it was.
    command(d, "DisplaySignatur SEL KEY/2 DKY/0-65535 DKA/0-65535 SHOW/OFF SIGNATUR/2")
    assert share(map_picture(d), reddish) < page / 10
    assert share(printed(s, d, "print-screen-change.png"), reddish) > paper / 2
    map_shot(d, s, args, "workbench_screen_signature.png")

    # Back to the loaded state: the red comes back.
    command(d, "RestoreDisplaySig")
    assert share(map_picture(d), reddish) > page / 2

    # The plotter's table: the print loses its red, the page keeps it.
    command(d, "DisplaySignatur SEL KEY/2 DKY/0-65535 DKA/0-65535 SHOW/OFF SIGNATUR/1")
    assert share(map_picture(d), reddish) > page / 2
    assert share(printed(s, d, "print-plotter-change.png"), reddish) < paper / 10

    # The screen's display settings: every selectable item in one colour, on the page only.
    command(d, "_DisplaySettings SET 4 0 1 00a000 0 0 0 0 0 0")
    green = share(map_picture(d), greenish)
    assert green > 0.01 and share(map_picture(d), reddish) < page / 10, green
    assert share(printed(s, d, "print-settings.png"), greenish) < green / 10
    map_shot(d, s, args, "workbench_display_settings.png")
    command(d, "_DisplaySettings SET 4 0 0 \"\" 0 0 0 0 0 0")
    assert share(map_picture(d), reddish) > page / 2
    assert "Unbekannter Befehl" not in console_text(d), console_text(d)


def overlay(d):
    """The display items as the page drew them: kind, colour, width or size, text."""
    return d.execute_script(
        "return window.workbench.overlay.getFeatures().filter(f => !f.get('highlight')).map(f => {"
        " const st = f.getStyle(); if (!st) return ['plain'];"
        " const g = f.getGeometry().getType();"
        " if (st.getText()) return ['text', st.getText().getFill().getColor(), st.getText().getFont(),"
        "   st.getText().getText()];"
        " if (g === 'Point') { const i = st.getImage(); const c = i.getStroke ? (i.getStroke() || i.getFill())"
        "   : null; return ['marker', c ? c.getColor() : null, i.getRadius(),"
        "   (i.getPoints ? i.getPoints() : 0) + '/' + (i.getRadius2 ? i.getRadius2() : '') + '/' +"
        "   (i.getAngle ? i.getAngle() : 0) + '/' + (i.getFill && i.getFill() ? 'f' : 's'),"
        "   f.getGeometry().getCoordinates()[0]]; }"
        " return ['line', st.getStroke().getColor(), st.getStroke().getWidth(),"
        "   JSON.stringify(st.getStroke().getLineDash())]; });")


def temporary_items_show_their_look(s, d, args):
    window(d, 477380, 5578480, 477480, 5578560)
    typed(d, "db_tempParam COL 0 160 0")
    typed(d, "db_tempParam SIZE 100")
    typed(d, "db_tempLine 477390 5578490 477470 5578550")
    typed(d, "db_tempParam COL 2")
    typed(d, "db_tempParam SIZE 50")
    typed(d, "db_tempParam TYPE 1")
    typed(d, "db_tempPolyline 477390 5578550 L 477430 5578500 L 477470 5578540")
    typed(d, "db_tempParam COL 0 0 255")
    typed(d, "db_tempParam HEIGHT 600")
    typed(d, "db_tempText Messpunkt 477400 5578530")
    typed(d, "db_tempMarker 300 477440 5578520")
    items = wait("the display items", lambda: (lambda o: o if len(o) >= 4 else None)(overlay(d)))
    lines = [i for i in items if i[0] == "line"]
    # The green line about 4 px wide (1 mm), the polyline in pen 2 (red), 2 px (0.5 mm) and dashed.
    assert ["line", "#00a000", 4, "null"] in lines, lines
    assert any(i[1] == "#ff0000" and i[2] == 2 and i[3] != "null" for i in lines), lines
    texts = [i for i in items if i[0] == "text"]
    assert texts and texts[0][3] == "Messpunkt" and texts[0][1] == "#0000ff" and texts[0][2].startswith("23px"), \
        texts
    markers = [i for i in items if i[0] == "marker"]
    # Kind 300: kind 44 (a filled star of the row of pen 3, green) in size 1, larger than the plain marker.
    assert markers and markers[0][1] == "#00a000" and markers[0][2] == 10 and markers[0][3].startswith("5/"), \
        markers
    map_shot(d, s, args, "workbench_temporary_items.png")

    # The view frames: nine rings, three each of black, blue and white, one pixel wide; a second call
    # leaves one band.
    def rings():
        return sorted(i[1] for i in overlay(d) if i[0] == "line" and i[1] in ("#000000", "#0000ff", "#ffffff")
                      and i[2] == 1)
    command(d, "DrawViewFrames")
    band = ["#000000"] * 3 + ["#0000ff"] * 3 + ["#ffffff"] * 3
    wait("the view frames", lambda: rings() == band)
    command(d, "DrawViewFrames")
    time.sleep(0.5)
    assert rings() == band, rings()


def marker_kinds_differ(s, d, args):
    window(d, -5, -5, 175, 175)
    command(d, "MarkerMatrix")
    # The marker of the script before lies far away, in the village.
    markers = wait("the 256 markers", lambda: (lambda m: m if len(m) >= 256 else None)(
        [i for i in overlay(d) if i[0] == "marker" and i[4] < 1000]))
    assert len(markers) == 256, len(markers)
    looks = {(m[1], m[2], m[3]) for m in markers}
    assert len(looks) == 256, len(looks)
    map_shot(d, s, args, "workbench_marker_kinds.png")


def detail(d, number):
    return next((v for v in state(d)["view"]["views"] if v["number"] == number), None)


def detail_windows_are_map_panels(s, d, args):
    # Without a number: the first free detail window, with the title given, at the size given.
    typed(d, "WindowCreateNewView 0 0 320 220 477380 5578480 477480 5578560")
    wait("the detail window", lambda: detail(d, -3))
    typed(d, "WindowCreateNewView 0 0 200 160 477300 5578400 477400 5578470 ID/-4 TITLE/Hofstelle")
    panel = wait("the titled panel", lambda: d.find_element(By.CSS_SELECTOR, '#details .detail[data-view="-4"]'))
    assert panel.find_element(By.TAG_NAME, "h3").text == "Hofstelle"
    # The panel takes the view's size once the session's state of it has reached the page.
    def sized():
        box = panel.find_element(By.CLASS_NAME, "detailmap").rect
        return abs(box["width"] - 200) <= 2 and abs(box["height"] - 160) <= 2
    wait("the panel at the view's size", sized)
    wait("the detail drawn", lambda: int(panel.get_attribute("data-drawn") or 0) >= 1)
    before = detail(d, -4)
    # The wheel zooms the detail window's own view, a drag moves it; the plan window stays.
    main = next(v for v in state(d)["view"]["views"] if v["number"] == -2)
    target = panel.find_element(By.CLASS_NAME, "detailmap")
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    ActionChains(d).scroll_from_origin(ScrollOrigin.from_element(target), 0, -300).perform()
    wait("the detail zoomed in", lambda: detail(d, -4)["hw"] < before["hw"] * 0.9)
    zoomed = detail(d, -4)
    time.sleep(0.5)
    drag = ActionChains(d).move_to_element(target).click_and_hold()
    for _ in range(6):
        drag.move_by_offset(10, 0).pause(0.05)
    drag.release().perform()
    wait("the detail moved", lambda: detail(d, -4)["cx"] < zoomed["cx"] - 1)
    after = next(v for v in state(d)["view"]["views"] if v["number"] == -2)
    assert abs(after["cx"] - main["cx"]) < 1e-6 and abs(after["hw"] - main["hw"]) < 1e-6, (main, after)
    time.sleep(1)
    shot = os.path.join(s.work, "workbench_detail_window.png")
    d.save_screenshot(shot)
    r = panel.rect
    # The panel's box in whole pixels: its corner rounded, its size the kept picture's (the panel's width
    # within a pixel or two of it, as the page's layout rounds it).
    reference = os.path.join(args.reference, "workbench_detail_window.png")
    rw, rh = Image.open(reference).size
    assert abs(r["width"] - rw) <= 3 and abs(r["height"] - rh) <= 3, (r, rw, rh)
    x, y = round(r["x"]), round(r["y"])
    compare(shot, reference, s.work, (x, y, x + rw, y + rh))
    # One picture a move: the session's rounded figures of the detail window's own move do not draw it a
    # second time, and a move of the plan window draws no detail window again.
    def pictures():
        return int(panel.get_attribute("data-drawn") or 0)
    n = pictures()
    ActionChains(d).scroll_from_origin(ScrollOrigin.from_element(target), 0, 120).perform()
    wait("the detail drawn after the wheel", lambda: pictures() > n)
    time.sleep(1.5)
    assert pictures() == n + 1, (n, pictures())
    plan = d.find_element(By.ID, "map")
    ActionChains(d).move_to_element(plan).click_and_hold().move_by_offset(40, 0).move_by_offset(40, 0)\
        .release().perform()
    wait("the plan window moved", lambda: abs(next(v for v in state(d)["view"]["views"]
                                                   if v["number"] == -2)["cx"] - main["cx"]) > 1)
    time.sleep(1.5)
    assert pictures() == n + 1, (n, pictures())
    # A click in the detail window is a pick of the plan, as in the plan window: the demo's mouse key shows
    # the attributes of what lies there.
    ActionChains(d).move_to_element(target).click().perform()
    idle(d)


def use(s, d, args):
    d.get(s.url)
    wait("the splash to go", lambda: "gone" in d.find_element(By.ID, "splash").get_attribute("class"))
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    time.sleep(0.5)
    screen_table_drives_the_page(s, d, args)
    temporary_items_show_their_look(s, d, args)
    marker_kinds_differ(s, d, args)
    detail_windows_are_map_panels(s, d, args)
    assert state(d)["waiting"] == 1
    assert "Unbekannter Befehl" not in console_text(d), console_text(d)


if __name__ == "__main__":
    run("tervalo-display.", in_browser(use), extra=("--reference",))
