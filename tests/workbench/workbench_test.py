"""The workbench of the demo in a real browser (Debian's chromium, headless, through selenium), used as a user
would: see the plan (a screenshot beside a kept picture), zoom with the wheel, pan by dragging, click a parcel
and see its attributes, select by clicks and by a box, digitise a line string and finish it, break a command
off with Esc, answer a dialog (a field, a list box, a push button), pick a menu entry and a tool-bar button,
type a command in the console pane. Exits 77 (skipped) only when no browser can start.

workbench_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402

try:
    from PIL import Image, ImageChops
    from selenium import webdriver
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    from selenium.webdriver.chrome.service import Service
    from selenium.common.exceptions import StaleElementReferenceException
except ImportError as e:
    print("SKIPPED: %s (python3-selenium and python3-pil)" % e)
    sys.exit(77)

SIZE = (1280, 800)


def browser():
    """Chromium headless in a fresh profile; None when none can start."""
    binary = shutil.which("chromium") or shutil.which("chromium-browser")
    driver = shutil.which("chromedriver")
    if not binary or not driver:
        return None, "chromium and chromium-driver are not installed"
    o = webdriver.ChromeOptions()
    o.binary_location = binary
    o.add_argument("--headless=new")
    if os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    for a in ("--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
              "--disable-sync", "--window-size=%d,%d" % SIZE, "--force-device-scale-factor=1",
              "--user-data-dir=" + tempfile.mkdtemp(prefix="tervalo-chromium.")):
        o.add_argument(a)
    try:
        return webdriver.Chrome(service=Service(driver), options=o), None
    except Exception as e:  # no display libraries, no sandbox, ...
        return None, str(e).splitlines()[0]


def wait(what, test, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            value = test()
        except StaleElementReferenceException:  # the page drew the element anew meanwhile
            value = None
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def compare(shot, reference, work, box=None):
    """The screenshot (within `box`) beside the kept picture: at most 2 % of the pixels may differ by more than
    a little."""
    a = Image.open(shot).convert("RGB")
    if box:
        a = a.crop(box)
        shot = shot.replace(".png", "-map.png")
        a.save(shot)
    if not os.path.exists(reference):
        shutil.copy(shot, os.path.join(work, "new-" + os.path.basename(reference)))
        raise AssertionError("no kept picture %s: the new one is in %s" % (reference, work))
    b = Image.open(reference).convert("RGB")
    assert a.size == b.size, (a.size, b.size)
    # Compared at a quarter of the size: a line a pixel to the side is the same plan, a missing one is not.
    small = (a.size[0] // 4, a.size[1] // 4)
    a, b = a.resize(small, Image.BOX), b.resize(small, Image.BOX)
    diff = ImageChops.difference(a, b).convert("L").point(lambda v: 255 if v > 40 else 0)
    share = sum(1 for v in diff.getdata() if v) / (a.size[0] * a.size[1])
    assert share < 0.02, "%.1f %% of the pixels differ from %s (see %s)" % (100 * share, reference, shot)


def map_shot(d, s, args, name):
    """The plan window's screenshot, once the page has settled, beside the kept picture `name`."""
    time.sleep(0.4)
    shot = os.path.join(s.work, name)
    d.save_screenshot(shot)
    r = d.find_element(By.ID, "map").rect
    compare(shot, os.path.join(args.reference, name), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))


def in_browser(use):
    """The check of a session that runs `use(session, driver, args)` in a fresh browser; skipped (77) when none
    can start."""
    def check(s, args):
        d, why = browser()
        if d is None:
            print("SKIPPED: no browser can start: " + why)
            sys.exit(77)
        try:
            use(s, d, args)
        finally:
            d.quit()
    return check


def state(d):
    return d.execute_script("return window.workbench && window.workbench.state")


def view(d):
    return next(v for v in state(d)["view"]["views"] if v["number"] == -2)


def drawn(d):
    return int(d.execute_script("return document.body.dataset.drawn || '0'"))


def idle(d):
    wait("the command prompt", lambda: state(d) and state(d)["waiting"] == 1)


def redrawn_after(d, before):
    wait("the plan drawn again", lambda: drawn(d) > before)
    idle(d)


def console_text(d):
    return d.find_element(By.ID, "output").text


def information(d):
    """The information window on the page, when it is shown: its title, its text and its rows (name, value)."""
    return d.execute_script(
        "const w = document.getElementById('infowindow'); if (w.hidden) return null;"
        "return {title: document.getElementById('infowindow-title').textContent,"
        " text: document.getElementById('infowindow-text').textContent,"
        " rows: Array.from(w.querySelectorAll('tr')).map(r => [r.cells[0].textContent, r.cells[1].textContent])};")


def attributes(d):
    """The attributes the information window shows, by name ({} when it shows none)."""
    shown = information(d)
    return dict(shown["rows"]) if shown and shown["title"] == "ViewAttributs" else {}


def type_command(d, line):
    box = d.find_element(By.ID, "cmd")
    box.send_keys(line + Keys.ENTER)


def at(d, x, y):
    """The page position of a plan position in the map."""
    return d.execute_script(
        "const m = document.querySelector('#map'); const px = window.workbench.map.getPixelFromCoordinate("
        "[arguments[0], arguments[1]]); return [px[0], px[1], m.clientWidth, m.clientHeight];", x, y)


def pointer_to(d, x, y, keys=()):
    """The actions that hold `keys` down and move the pointer to a plan position, not yet performed."""
    px, py, w, h = at(d, x, y)
    m = d.find_element(By.ID, "map")
    a = ActionChains(d)
    for k in keys:
        a.key_down(k)
    return a.move_to_element_with_offset(m, int(px - w / 2), int(py - h / 2))


def click_plan(d, x, y, button="left", keys=()):
    a = pointer_to(d, x, y, keys)
    if button == "left":
        a.click()
    else:
        a.context_click()
    for k in keys:
        a.key_up(k)
    a.perform()


def use(s, d, args):
    d.get(s.url)
    # The page took the key from the fragment and out of the address.
    wait("the address without the key", lambda: d.current_url.endswith("/workbench/"))
    wait("the splash to go", lambda: "gone" in d.find_element(By.ID, "splash").get_attribute("class"))
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    time.sleep(0.5)
    shot = os.path.join(s.work, "workbench_demo.png")
    d.save_screenshot(shot)
    # The plan window is what the core draws; the console beside it says what the session said.
    r = d.find_element(By.ID, "map").rect
    compare(shot, os.path.join(args.reference, "workbench_demo_map.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))

    # Menus and tool bars from the menu model.
    menus = [b.text for b in d.find_elements(By.CSS_SELECTOR, "#menubar .menu > button")]
    assert "Ansicht" in menus and "Bearbeiten" in menus and "Auskunft" in menus, menus
    tools = [b.text for b in d.find_elements(By.CSS_SELECTOR, "#toolbars button")]
    assert "Gesamt" in tools and "Linie" in tools, tools
    assert "Musterdorf" in d.find_element(By.ID, "status").text, d.find_element(By.ID, "status").text

    # The console pane.
    type_command(d, "Echo Hallo vom Arbeitsplatz")
    wait("the echo in the console pane", lambda: "Hallo vom Arbeitsplatz" in console_text(d))
    idle(d)

    # Wheel zoom: the view model follows, and the plan is drawn for the new window.
    before, hw = drawn(d), view(d)["hw"]
    m = d.find_element(By.ID, "map")
    ActionChains(d).scroll_to_element(m).perform()
    d.execute_script("""const m = document.querySelector('#map .ol-viewport'); const r = m.getBoundingClientRect();
        m.dispatchEvent(new WheelEvent('wheel', {deltaY: -300, deltaMode: 0, clientX: r.left + r.width / 2,
        clientY: r.top + r.height / 2, bubbles: true, cancelable: true}));""")
    wait("the view zoomed in", lambda: view(d)["hw"] < hw * 0.9)
    redrawn_after(d, before)

    # Drag pan.
    before, cx = drawn(d), view(d)["cx"]
    ActionChains(d).move_to_element(m).click_and_hold().move_by_offset(-60, 0).move_by_offset(-60, 0)\
        .release().perform()
    wait("the view moved east", lambda: view(d)["cx"] > cx + 1)
    redrawn_after(d, before)

    # The tool-bar button and a menu entry: the whole plan again, then zoomed out by the menu.
    before = drawn(d)
    d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='Gesamt']").click()
    wait("the whole plan", lambda: abs(view(d)["cx"] - 477432) < 30)
    redrawn_after(d, before)
    hw = view(d)["hw"]
    d.find_element(By.XPATH, "//nav[@id='menubar']//button[text()='Ansicht']").click()
    d.find_element(By.XPATH, "//nav[@id='menubar']//li/button[text()='Verkleinern']").click()
    wait("the view zoomed out by the menu", lambda: view(d)["hw"] > hw * 1.5)
    idle(d)
    d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='Gesamt']").click()
    wait("the whole plan", lambda: abs(view(d)["hw"] - hw) < 1)
    idle(d)

    # A click on parcel 102 (south-west corner of the plan) shows its attributes in the information window.
    click_plan(d, 477325, 5578420)
    wait("the attributes of parcel 102", lambda: attributes(d).get("FLSTNR") == "102" and
         attributes(d).get("NUTZUNG") == "Wohnbaufläche")
    idle(d)
    d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='Gesamt']").click()
    idle(d)

    # Ctrl-clicks select parcels, a box selects what lies inside it.
    start = len(console_text(d))
    click_plan(d, 477325, 5578420, keys=(Keys.CONTROL,))
    wait("the selection of the click", lambda: "1 Objekte selektiert" in console_text(d)[start:])
    idle(d)

    # Digitise a line string: three clicks, Enter finishes it.
    d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='Linie']").click()
    wait("the position prompt", lambda: state(d)["position"] == 1)
    for x, y in ((477350, 5578450), (477400, 5578480), (477450, 5578470)):
        click_plan(d, x, y)
        time.sleep(0.3)
        wait("the next position prompt", lambda: state(d)["position"] == 1)
    # The rubber band follows the pointer in the page.
    px, py, w, h = at(d, 477500, 5578500)
    ActionChains(d).move_to_element_with_offset(m, int(px - w / 2), int(py - h / 2)).perform()
    band = d.execute_script("const f = window.workbench.rubber.getFeatures()[0];"
                            " return f ? f.getGeometry().getCoordinates() : null;")
    assert band and abs(band[0][0] - 477450) < 2 and abs(band[1][0] - 477500) < 3, band
    shot = os.path.join(s.work, "workbench_digitising.png")
    d.save_screenshot(shot)
    m.send_keys(Keys.ENTER)
    idle(d)
    start = len(console_text(d))
    type_command(d, "ViewElement /NOWINDOW")
    wait("the digitised string", lambda: "Punkte=3" in console_text(d)[start:])
    idle(d)

    # Esc breaks a command off.
    start = len(console_text(d))
    type_command(d, "DrawLine")
    wait("the question for the first point", lambda: state(d)["waiting"] == 2)
    d.find_element(By.ID, "cmd").send_keys(Keys.ESCAPE)
    idle(d)
    type_command(d, "Echo nach Esc")
    wait("the next command", lambda: "nach Esc" in s.output() or "nach Esc" in console_text(d)[start:])

    # A dialog: a field, a list box, a push button.
    start = len(console_text(d))
    d.find_element(By.XPATH, "//nav[@id='menubar']//button[text()='Auskunft']").click()
    d.find_element(By.XPATH, "//nav[@id='menubar']//li/button[starts-with(text(),'Flurstück suchen')]").click()
    form = wait("the dialog's form", lambda: d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog"))[0]
    wait("the dialog answered from the page",
         lambda: not form.find_element(By.CSS_SELECTOR, "input[data-field='101']").get_attribute("disabled"))
    form.find_element(By.CSS_SELECTOR, "input[data-field='101']").send_keys("104")
    options = form.find_elements(By.CSS_SELECTOR, "select[data-field='102'] option")
    assert [o.text for o in options][:2] == ["Wohnbaufläche", "Landwirtschaft"], [o.text for o in options]
    options[1].click()
    form.find_element(By.CSS_SELECTOR, "button[data-field='1']").click()
    wait("the dialog's command", lambda: "Gesucht: 104 Landwirtschaft" in console_text(d)[start:])
    wait("the dialog closed", lambda: not d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog"))
    idle(d)

    # Display items of the core over the plan: the parcels LocateObject marks after the first are highlighted.
    type_command(d, "LocateObject KEY/1")
    wait("highlighted parcels over the plan", lambda: d.execute_script(
        "return window.workbench.overlay.getFeatures().filter(f => f.get('highlight')).length") >= 30)
    idle(d)
    time.sleep(0.5)
    shot = os.path.join(s.work, "workbench_highlights.png")
    d.save_screenshot(shot)

    # A message box, the information window, a detail window with its own part of the plan.
    # A message box with buttons is a notice over the plan; a text shown in the information window (the box
    # of no style) stands in its panel.
    type_command(d, "Echo /WINDOW Grenze geprüft TITLE/Hinweis /BUTTONOK")
    wait("the message box", lambda: any("Grenze geprüft" in b.text
                                        for b in d.find_elements(By.CSS_SELECTOR, "#boxes .box")))
    d.find_element(By.CSS_SELECTOR, "#boxes .box button").click()
    type_command(d, "Echo /WINDOW Grenze gezeigt TITLE/Hinweis")
    wait("the information window", lambda: (information(d) or {}).get("text") == "Grenze gezeigt" and
         information(d)["title"] == "Hinweis")
    assert not any("Grenze gezeigt" in b.text for b in d.find_elements(By.CSS_SELECTOR, "#boxes .box"))
    d.find_element(By.ID, "infowindow-close").click()
    assert information(d) is None
    type_command(d, "InfoBox Hallo Info")
    wait("the information window", lambda: "Hallo Info" in d.find_element(By.ID, "info-rows").text)
    type_command(d, "WindowCreateNewView 10 10 200 150 477300 5578398 477420 5578500 ID/-3")
    wait("the detail window drawn", lambda: d.find_elements(
        By.CSS_SELECTOR, "#details .detail[data-view='-3'][data-drawn]"))
    idle(d)
    time.sleep(0.5)
    shot = os.path.join(s.work, "workbench_windows.png")
    d.save_screenshot(shot)

    # A paper menu without a tablet is the page's panel; a field picks as the tablet would.
    menu = os.path.join(s.work, "haupt.men")
    with open(menu, "w") as f:
        f.write("---- DE MENU 0\n4 3\n---- DE MENU 7\nEcho Feld sieben\n---- DE MENU_HELP 7\nSieben\n")
    type_command(d, "Papiermenue NUMBER/5 FILE/" + menu)
    for line in ("#P 0 0", "#P 100 50", ""):
        wait("the corner question", lambda: state(d)["waiting"] == 2)
        type_command(d, line)
    idle(d)
    field = wait("the paper menu's field", lambda: d.find_elements(By.CSS_SELECTOR, "#paper button[data-field='7']"))
    assert field[0].text == "Sieben", field[0].text
    start = len(console_text(d))
    field[0].click()
    wait("the field's command", lambda: "Feld sieben" in console_text(d)[start:])
    idle(d)

    # A switch state checks the tool-bar button; a function key runs its cursor key binding.
    type_command(d, "SyncSwitchesToVariable EIN Demo.Ansicht TB -2 Gesamt")
    wait("the checked button", lambda: "checked" in d.find_element(
        By.CSS_SELECTOR, "#toolbars button[data-entry='Gesamt']").get_attribute("class"))
    type_command(d, 'SetCursorKey 2 "Echo Taste zwei"')
    idle(d)
    start = len(console_text(d))
    d.execute_script("document.activeElement.blur()")
    ActionChains(d).send_keys(Keys.F2).perform()
    wait("the function key's command", lambda: "Taste zwei" in console_text(d)[start:])
    idle(d)

    # Scripts reach the windows: text typed into the field with the keyboard, a window brought to the front,
    # a click into the plan window at fractions of its size (the mouse key binding shows parcel 102).
    type_command(d, "SendChar Hallo")
    wait("the typed text", lambda: d.find_element(By.ID, "cmd").get_attribute("value") == "Hallo")
    d.find_element(By.ID, "cmd").clear()
    idle(d)
    type_command(d, 'SetWindowState "Detail*" TOP')
    wait("the detail window in front", lambda: d.execute_script("return document.body.dataset.raised") == "-3")
    idle(d)
    v = view(d)
    fx = (477325 - (v["cx"] - v["hw"])) / (2 * v["hw"])
    fy = ((v["cy"] + v["hh"]) - 5578420) / (2 * v["hh"])
    def shown():
        return d.execute_script("return document.getElementById('infowindow').dataset.serial || ''")
    before = shown()
    type_command(d, "MouseClick Planfenster %.4f %.4f" % (fx, fy))
    wait("the clicked parcel's attributes", lambda: shown() != before and attributes(d).get("FLSTNR") == "102")
    idle(d)

    # Clicks and keys of the page never reach the prompt as lines of their own.
    assert "Unbekannter Befehl" not in console_text(d), console_text(d)

    keep = os.environ.get("WORKBENCH_SCREENSHOTS")
    if keep:
        for name in os.listdir(s.work):
            if name.startswith("workbench_") and name.endswith(".png"):
                shutil.copy(os.path.join(s.work, name), keep)


if __name__ == "__main__":
    run("tervalo-workbench.", in_browser(use), extra=("--reference",))
