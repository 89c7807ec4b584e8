"""Dialogs and the other windows of the session on the workbench page, used as a user would: a dialog the
session answers is modal (the rest of the page is shut until it is answered, a line typed into the command line
answers it), a menu dialog the session does not answer is modeless (its buttons run their commands, the map and
the console stay usable), a script's click reaches a dialog's button from the top left corner, a dialog of an
item's properties is named by the item's reference, and the splash stays until the session's own view is
drawn. Exits 77 (skipped) only when no browser can start.

dialogs_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import os
import sys
import time

# The harness of the demo's test is imported; no byte code of it is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (ActionChains, By, Keys, at, click_plan, compare, console_text, drawn, idle,  # noqa: E402
                            in_browser, state, type_command, view, wait)


def dialogs(d):
    return state(d)["dialog"]["dialogs"]


def dialog_node(d, number):
    found = d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog[data-dialog='%s']" % number)
    return found[0] if found else None


def live_button(d, number, field):
    """A push button of dialog `number` once the page has drawn it live (the form is drawn anew when the
    console's state changes, so the element is looked up afresh)."""
    def found():
        b = d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog[data-dialog='%s'] button[data-field='%s']"
                            % (number, field))
        return b and b[0].is_enabled() and b[0]
    return wait("button %s of dialog %s live" % (field, number), found)


def splash_waits_for_the_session_view(s, d, args):
    # Without the event stream the page knows no view of the session: the pictures of its own blank start
    # window come, and the splash stays.
    d.execute_cdp_cmd("Network.enable", {})
    d.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/workbench/events*"]})
    d.get(s.url)
    wait("a picture of the page's start window", lambda: drawn(d) >= 1)
    time.sleep(1.0)
    assert state(d) is None
    assert d.find_element(By.ID, "splash-picture").is_displayed()
    # With the stream the session's view comes: the splash goes with its first picture.
    d.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
    d.refresh()
    wait("the splash gone", lambda: not d.find_element(By.ID, "splash-picture").is_displayed())
    v = view(d)
    extent = d.execute_script("return window.workbench.map.getView().calculateExtent()")
    assert abs((extent[0] + extent[2]) / 2 - v["cx"]) < v["hw"] * 0.01, (extent, v)
    idle(d)


def modal_dialog(s, d, args):
    v0 = view(d)
    d.find_element(By.XPATH, "//nav[@id='menubar']//button[text()='Auskunft']").click()
    d.find_element(By.XPATH, "//nav[@id='menubar']//li/button[starts-with(text(),'Flurstück suchen')]").click()
    node = wait("the dialog's form", lambda: dialog_node(d, 901))
    field = node.find_element(By.CSS_SELECTOR, "input[data-field='101']")
    wait("the dialog answered from the page", lambda: not field.get_attribute("disabled"))
    one = next(x for x in dialogs(d) if x["id"] == 901)
    assert one["modal"] and one["name"] == "901", one
    assert "modal" in d.find_element(By.TAG_NAME, "body").get_attribute("class")
    # The keyboard is in the dialog.
    assert d.switch_to.active_element.get_attribute("data-field") == "101"
    # The rest of the page is shut: a click on the map, a tool-bar button and a menu do nothing; the dialog
    # still waits and the view did not move.
    start = len(console_text(d))
    px = at(d, 477450, 5578600)
    ActionChains(d).move_to_element_with_offset(d.find_element(By.ID, "map"), px[0] - px[2] / 2,
                                                px[1] - px[3] / 2).click().perform()
    ActionChains(d).move_to_element(d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='Gesamt']"))\
        .click().perform()
    time.sleep(0.8)
    assert dialog_node(d, 901) and state(d)["dialog"]["answering"] == 901
    assert view(d)["hw"] == v0["hw"] and view(d)["cx"] == v0["cx"], (view(d), v0)
    assert "FLSTNR" not in console_text(d)[start:] and "Kein Objekt" not in console_text(d)[start:], \
        console_text(d)[start:]
    shot = os.path.join(s.work, "workbench_dialog_modal.png")
    d.save_screenshot(shot)
    r = d.find_element(By.ID, "mapframe").rect
    t = d.find_element(By.ID, "menubar").rect
    compare(shot, os.path.join(args.reference, "workbench_dialog_modal.png"), s.work,
            (int(t["x"]), int(t["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    # A line typed into the command line answers the dialog: the command line says so, the field shows
    # the value, and the push button's number searches.
    cmd = d.find_element(By.ID, "cmd")
    assert cmd.get_attribute("placeholder").startswith("Antwort an „Flurstück suchen“"), \
        cmd.get_attribute("placeholder")
    type_command(d, "101=104")
    wait("the field filled by the typed line",
         lambda: dialog_node(d, 901).find_element(By.CSS_SELECTOR, "input[data-field='101']")
         .get_attribute("value") == "104")
    type_command(d, "1")
    wait("the search", lambda: "Gesucht: 104" in console_text(d))
    wait("the dialog closed", lambda: not dialog_node(d, 901))
    idle(d)
    assert "modal" not in d.find_element(By.TAG_NAME, "body").get_attribute("class")
    # Esc in the dialog cancels it even when the keyboard is elsewhere in the dialog (the list box).
    d.find_element(By.XPATH, "//nav[@id='menubar']//button[text()='Auskunft']").click()
    d.find_element(By.XPATH, "//nav[@id='menubar']//li/button[starts-with(text(),'Flurstück suchen')]").click()
    node = wait("the dialog again", lambda: dialog_node(d, 901))
    lst = node.find_element(By.CSS_SELECTOR, "select[data-field='102']")
    wait("the dialog answered", lambda: not lst.get_attribute("disabled"))
    lst.send_keys(Keys.ESCAPE)
    wait("the dialog cancelled", lambda: not dialog_node(d, 901))
    idle(d)
    assert "nicht verstanden" not in console_text(d)


def modeless_menu(s, d, args):
    # A menu file shown as a dialog: one column, two rows, the first row at the top.
    with open(os.path.join(s.work, "haupt.MEN"), "w") as f:
        f.write("---- DE MENU 0\n1 2\n---- DE MENU 1\nEcho Feld eins\n---- DE MENU 2\nEcho Feld zwei\n"
                "---- DE MENU_HELP 1\nOben (eins)\n---- DE MENU_HELP 2\nUnten, zwei\n")
    menu = os.path.join(s.work, "haupt")
    type_command(d, "MenueToScreen %s 7 XSIZE/60 YSIZE/14" % menu)
    wait("the menu's dialog", lambda: dialog_node(d, 7))
    idle(d)
    one = next(x for x in dialogs(d) if x["id"] == 7)
    assert not one["modal"] and state(d)["dialog"]["answering"] is None, one
    # Its buttons are live at the prompt.
    b1, b2 = live_button(d, 7, 1), live_button(d, 7, 2)
    node = dialog_node(d, 7)
    # Labels from the help texts (a comma as "-", parentheses as blanks); row 1 above row 2.
    labels = {c["number"]: c["label"] for c in one["controls"]}
    assert labels == {1: "Oben  eins ", 2: "Unten- zwei"}, labels
    assert b1.text == "Oben eins" and b2.text == "Unten- zwei", (b1.text, b2.text)
    # 60 by 14 dialog units each: 90 by 22.75 pixels, one above the other.
    assert abs(b2.rect["y"] - b1.rect["y"] - 22.75) < 1.5 and abs(b1.rect["x"] - b2.rect["x"]) < 1, (b1.rect, b2.rect)
    assert abs(b1.rect["width"] - 90) < 1.5, b1.rect
    shot = os.path.join(s.work, "workbench_dialog_modeless.png")
    d.save_screenshot(shot)
    # The form (the title is the menu file's path, a folder of its own each run).
    r = node.find_element(By.CSS_SELECTOR, "form").rect
    compare(shot, os.path.join(args.reference, "workbench_dialog_modeless.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    # A button runs its field's command; the dialog stays.
    start = len(console_text(d))
    live_button(d, 7, 2).click()
    wait("the second field's command", lambda: "Feld zwei" in console_text(d)[start:])
    idle(d)
    assert dialog_node(d, 7) and "Unbekannter Befehl" not in console_text(d)[start:], console_text(d)[start:]
    # The console and the map stay usable while it is open.
    type_command(d, "Echo Konsole frei")
    wait("the typed command", lambda: "Konsole frei" in console_text(d)[start:])
    idle(d)
    start = len(console_text(d))
    click_plan(d, 477450, 5578600)
    wait("the click identified", lambda: "FLSTNR" in console_text(d)[start:] or "Kein Objekt" in console_text(d)[start:])
    idle(d)
    assert dialog_node(d, 7)
    # A script's click at fractions from the top left corner: the top half is row 1, the bottom half row 2.
    for fy, text in ((0.25, "Feld eins"), (0.75, "Feld zwei")):
        start = len(console_text(d))
        type_command(d, "MouseClick *haupt 0.5 %s" % fy)
        wait("the click's command " + text, lambda: text in console_text(d)[start:])
        idle(d)
        other = "Feld zwei" if text == "Feld eins" else "Feld eins"
        assert other not in console_text(d)[start:], console_text(d)[start:]
    # Its close box closes it; Esc closes another one.
    dialog_node(d, 7).find_element(By.CSS_SELECTOR, "h2 button.close").click()
    wait("the menu dialog closed", lambda: not dialog_node(d, 7))
    assert all(x["id"] != 7 for x in dialogs(d))
    type_command(d, "MenueToScreen %s 8" % menu)
    wait("the menu's dialog again", lambda: dialog_node(d, 8))
    idle(d)
    b = live_button(d, 8, 1)
    d.execute_script("arguments[0].focus()", b)
    ActionChains(d).send_keys(Keys.ESCAPE).perform()
    wait("the menu dialog closed by Esc", lambda: not dialog_node(d, 8))
    idle(d)


def properties_named_by_reference(s, d, args):
    # A click opens the parcel; its properties dialog is named by the object's reference, not a number.
    start = len(console_text(d))
    click_plan(d, 477450, 5578600)
    wait("the parcel identified", lambda: "FLSTNR" in console_text(d)[start:])
    idle(d)
    start = len(console_text(d))
    type_command(d, "Properties /OBJECT")
    found = wait("the object's dialog", lambda: [x for x in dialogs(d) if x["modal"]])
    one = found[0]
    assert one["name"].startswith("PTR_"), one
    assert int(one["name"][4:], 16) == one["id"], one
    wait("the console names it so", lambda: "Dialog %s:" % one["name"] in console_text(d)[start:])
    node = dialog_node(d, one["id"])
    assert node.get_attribute("data-name") == one["name"]
    dialog_node(d, one["id"]).find_element(By.CSS_SELECTOR, "h2 button.close").click()
    wait("the object's dialog closed", lambda: not dialog_node(d, one["id"]))
    idle(d)


def tablet_puck(d, x, y):
    """A click on the page's tablet at tablet position (x, y), from the surface's place on the page (the panel
    is drawn anew as the session's state changes, so it is looked up afresh)."""
    surface = wait("the tablet's surface", lambda: d.find_elements(By.CSS_SELECTOR, "#tablet svg rect.surface"))[0]
    r = surface.rect
    px = r["x"] + r["width"] * x / 120000.0
    py = r["y"] + r["height"] * (1 - y / 80000.0)
    ActionChains(d).move_to_element_with_offset(surface, px - (r["x"] + r["width"] / 2),
                                                py - (r["y"] + r["height"] / 2)).click().perform()
    return r["width"] / 120000.0


def tablet_areas(s, d, args):
    # Before any area is on it, the tablet is there to point at: the status line's button opens its whole
    # surface, 120000 by 80000 units.
    panel = d.find_element(By.ID, "tablet")
    toggle = d.find_element(By.ID, "tablet-toggle")
    assert not panel.is_displayed() and toggle.get_attribute("aria-pressed") == "false" and not state(d)["tablet"]
    toggle.click()
    surface = wait("the tablet's surface shown", lambda: [e for e in d.find_elements(
        By.CSS_SELECTOR, "#tablet svg rect.surface") if e.is_displayed()])[0]
    assert "Tablett" in panel.text and toggle.get_attribute("aria-pressed") == "true", panel.text
    assert abs(surface.rect["width"] / surface.rect["height"] - 1.5) < 0.02, surface.rect
    # A paper menu, its corners typed as the puck's positions; the cursor viewport, its corners pointed on the
    # tablet, the upper right one first: the page shows both where they lie on the tablet.
    menu = os.path.join(s.work, "tablett.men")
    with open(menu, "w") as f:
        f.write("---- DE MENU 0\n2 1\n---- DE MENU 1\nEcho Tablettfeld eins\n---- DE MENU 2\nEcho Tablettfeld zwei\n")
    type_command(d, "Papiermenue NUMBER/5 FILE/" + menu)
    for line in ("#P 10000 20000", "#P 50000 40000", ""):
        wait("the corner question", lambda: state(d)["waiting"] == 2)
        type_command(d, line)
    idle(d)
    type_command(d, "CursorViewport")
    per_unit = 1
    for x, y in ((100000, 40000), (60000, 20000)):
        wait("the viewport's corner question", lambda: state(d)["waiting"] == 2 and state(d)["question"]["kind"]
             == "position")
        asked = state(d)["question"]["serial"]
        per_unit = tablet_puck(d, x, y)
        # One state for both tests: between two the question may have been answered.
        wait("the corner taken", lambda: (lambda st: st["waiting"] != 2 or (st["question"] or {}).get("serial")
                                          != asked)(state(d)))
        # Where the puck went down is marked until the command ends.
        if x == 100000:
            wait("the puck's mark", lambda: d.find_elements(By.CSS_SELECTOR, "#tablet svg path.pick"))
    idle(d)
    assert not d.find_elements(By.CSS_SELECTOR, "#tablet svg path.pick")
    areas = wait("the tablet's areas", lambda: len(state(d)["tablet"]) == 2 and state(d)["tablet"])
    viewport = next(a for a in areas if a["number"] == 1)
    # The corners in order whichever was pointed at first, where the puck went down (within a pixel).
    slack = 1.5 / per_unit
    assert all(abs(a - b) < slack for a, b in zip(viewport["corners"][:4], [60000, 20000, 100000, 40000])) and \
        viewport["on"], viewport
    panel = d.find_element(By.ID, "tablet")
    vp = panel.find_element(By.CSS_SELECTOR, "polygon[data-area='1']")
    pm = panel.find_element(By.CSS_SELECTOR, "polygon[data-area='5']")
    assert "viewport" in vp.get_attribute("class") and pm.rect["x"] < vp.rect["x"], (pm.rect, vp.rect)
    assert abs(vp.rect["width"] - pm.rect["width"]) < 1.5 and abs(vp.rect["height"] - pm.rect["height"]) < 1.5
    assert "Cursor-Viewport" in panel.text and "Papiermenü 5" in panel.text, panel.text
    # The pointer's place on the tablet is read out.
    ActionChains(d).move_to_element(vp).perform()
    wait("the read-out", lambda: panel.find_element(By.CSS_SELECTOR, "h3 .readout").text.startswith("x 8"))
    shot = os.path.join(s.work, "workbench_tablet.png")
    d.save_screenshot(shot)
    r = panel.find_element(By.TAG_NAME, "svg").rect
    compare(shot, os.path.join(args.reference, "workbench_tablet.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    # A click in the viewport while a position is asked is the position it stands for in the view: a quarter
    # from its lower left corner, a quarter into the view from its lower left.
    v = view(d)
    type_command(d, "Declare punkt")
    idle(d)
    start = len(console_text(d))
    type_command(d, 'Exec RETURNADRESS/punkt "io_GetCoordinate"')
    wait("the position question", lambda: state(d)["waiting"] == 2)
    tablet_puck(d, 70000, 25000)
    idle(d)
    type_command(d, "Echo Punkt: %punkt%")
    line = wait("the position", lambda: next((l for l in console_text(d)[start:].splitlines()
                                              if l.strip().startswith("Punkt:")), None))
    words = line.split()
    x, y = float(words[-2]), float(words[-1])
    assert abs(x - (v["cx"] - v["hw"] / 2)) < v["hw"] * 0.03 and abs(y - (v["cy"] - v["hh"] / 2)) < v["hh"] * 0.03, \
        (line, v)
    # A click in the paper menu picks its field.
    start = len(console_text(d))
    tablet_puck(d, 40000, 30000)
    wait("the tablet field's command", lambda: "Tablettfeld zwei" in console_text(d)[start:])
    idle(d)
    # Deleted, the viewport leaves the panel; switched off, the menu is drawn as off.
    type_command(d, "PapiermenueStatus 1 DELETE")
    type_command(d, "PapiermenueStatus 5 OFF")
    wait("the viewport gone", lambda: not d.find_elements(By.CSS_SELECTOR, "#tablet polygon[data-area='1']"))
    wait("the menu off", lambda: "off" in d.find_element(
        By.CSS_SELECTOR, "#tablet polygon[data-area='5']").get_attribute("class"))
    idle(d)


def object_question(s, d, args):
    # Object asks for keys or a class name: the page offers the work file's classes beside the free field.
    type_command(d, "Object")
    q = wait("the question", lambda: state(d)["waiting"] == 2 and state(d)["question"])
    assert q["kind"] == "text" and q["choices"] == ["Flurstueck", "Gebaeude", "Grenzpunkt"], q
    prompt = d.find_element(By.ID, "prompt")
    wait("the question shown", lambda: prompt.get_attribute("data-serial") == str(q["serial"]))
    offered = prompt.find_elements(By.CSS_SELECTOR, "select.offered option")
    assert [o.text for o in offered] == q["choices"]
    assert "Doppelklick in der Liste" in prompt.find_element(By.CSS_SELECTOR, ".hint").text
    # A key typed in the field is taken, the question comes again for the next; an empty line ends it.
    field = prompt.find_element(By.CSS_SELECTOR, "input.answer")
    field.send_keys("3" + Keys.ENTER)
    wait("the key taken", lambda: (state(d)["answered"] or {}).get("line") == "3")
    q2 = wait("the next key's question", lambda: state(d)["question"] and state(d)["question"]["serial"] > q["serial"]
              and state(d)["question"])
    wait("shown", lambda: d.find_element(By.ID, "prompt").get_attribute("data-serial") == str(q2["serial"]))
    d.find_element(By.CSS_SELECTOR, "#prompt input.answer").send_keys(Keys.ENTER)
    idle(d)
    # A class picked in the list (a double click) is the answer.
    type_command(d, "Object")
    q3 = wait("the question again", lambda: state(d)["question"] and state(d)["question"]["serial"] > q2["serial"]
              and state(d)["question"])
    wait("shown", lambda: d.find_element(By.ID, "prompt").get_attribute("data-serial") == str(q3["serial"]))
    option = next(o for o in d.find_elements(By.CSS_SELECTOR, "#prompt select.offered option") if o.text == "Gebaeude")
    ActionChains(d).double_click(option).perform()
    wait("the class picked", lambda: (state(d)["answered"] or {}).get("serial") == q3["serial"]
         and state(d)["answered"]["line"] == "Gebaeude")
    idle(d)
    assert "Unbekannter Befehl" not in console_text(d)


def file_picker(s, d, args):
    # Browse FILE: the picker opens the session's folders below the start folder and goes up again, never
    # beyond the session's own folders (a link leading out is not offered, and the page cannot list one).
    work = os.path.realpath(s.work)
    os.makedirs(os.path.join(work, "daten", "alt"))
    with open(os.path.join(work, "daten", "neu.shp"), "w") as f:
        f.write("x")
    os.symlink("/etc", os.path.join(work, "aussen"))
    type_command(d, "Declare datei")
    idle(d)
    type_command(d, 'Exec RETURNADRESS/datei "Browse FILE"')
    wait("the file question", lambda: state(d)["waiting"] == 2 and state(d)["question"]["kind"] == "file")
    box = wait("the listing of the start folder", lambda: d.find_elements(
        By.CSS_SELECTOR, "#prompt .files[data-folder='%s']" % work))[0]
    names = [o.text for o in box.find_elements(By.CSS_SELECTOR, "select option")]
    assert "daten/" in names and "mtemp/" in names and "gebaeude.dbf" in names, names
    assert "aussen/" not in names and ".." not in names, names
    folder = next(o for o in box.find_elements(By.CSS_SELECTOR, "select option") if o.text == "daten/")
    ActionChains(d).double_click(folder).perform()
    box = wait("the subfolder", lambda: d.find_elements(
        By.CSS_SELECTOR, "#prompt .files[data-folder='%s']" % os.path.join(work, "daten")))[0]
    names = [o.text for o in box.find_elements(By.CSS_SELECTOR, "select option")]
    assert names == ["..", "alt/", "neu.shp"], names
    shot = os.path.join(s.work, "workbench_file_picker.png")
    d.save_screenshot(shot)
    r = d.find_element(By.CSS_SELECTOR, "#prompt .files select").rect
    compare(shot, os.path.join(args.reference, "workbench_file_picker.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    # Up with "..", and down again by the keyboard.
    up = box.find_element(By.CSS_SELECTOR, "select option")
    ActionChains(d).double_click(up).perform()
    wait("the start folder again", lambda: d.find_elements(By.CSS_SELECTOR, "#prompt .files[data-folder='%s']" % work))
    # The page cannot list a folder beyond the session's ones.
    status = d.execute_script(
        "return window.workbenchSession.get('files?folder=' + encodeURIComponent(arguments[0])).then(r => r.status)",
        os.path.join(work, "aussen"))
    assert status == 403, status
    status = d.execute_script(
        "return window.workbenchSession.get('files?folder=%2Fetc').then(r => r.status)")
    assert status == 403, status
    select = d.find_element(By.CSS_SELECTOR, "#prompt .files select")
    option = next(o for o in select.find_elements(By.TAG_NAME, "option") if o.text == "daten/")
    option.click()
    select.send_keys(Keys.ENTER)
    wait("the subfolder by Enter", lambda: d.find_elements(
        By.CSS_SELECTOR, "#prompt .files[data-folder='%s']" % os.path.join(work, "daten")))
    option = next(o for o in d.find_elements(By.CSS_SELECTOR, "#prompt .files select option") if o.text == "neu.shp")
    ActionChains(d).double_click(option).perform()
    idle(d)
    start = len(console_text(d))
    type_command(d, "Echo Datei: %datei%")
    wait("the chosen file", lambda: "Datei: " + os.path.join(work, "daten", "neu.shp") in console_text(d)[start:])
    idle(d)


def define(s, d, command, entries):
    """Types a menu definition at the session's console (as a start-up file would give it): the command, then
    each entry's lines (style, attribute, text, position, command) and an empty line, and the empty end."""
    start = len(console_text(d))
    s.type(command)
    for style, attribute, text, command_line in entries:
        for line in (style, attribute, text, "x") + ((command_line,) if command_line else ()) + ("",):
            s.type(line)
    s.type("")
    s.type("Echo Definition fertig")
    wait("the definition read", lambda: "Definition fertig" in console_text(d)[start:])
    idle(d)


def menu_items(d, top):
    d.find_element(By.XPATH, "//nav[@id='menubar']//button[text()='%s']" % top).click()
    items = [b.text for b in d.find_elements(By.XPATH, "//nav[@id='menubar']//div[contains(@class,'open')]//li/button")]
    return items


def menus_on_the_page(s, d, args):
    # A stored menu shown on the plan window: its entries in order; hidden, it leaves; shown again, it is back
    # at its place; picked, it runs its command.
    define(s, d, "DefineWindowMenu /MENUEBAR /NAME/Extras /SILENT",
           [("MIS_TEXT", "0", "Extras|Eins", "Echo Eins gewählt"), ("MIS_TEXT", "0", "Extras|Zwei", "Echo Zwei gewählt"),
            ("MIS_TEXT", "0", "Extras|Drei", "Echo Drei gewählt")])
    type_command(d, "DisplayWindowMenu /NAME/Extras /WINDOW/-2")
    wait("the menu shown", lambda: d.find_elements(By.XPATH, "//nav[@id='menubar']//button[text()='Extras']"))
    idle(d)
    assert menu_items(d, "Extras") == ["Eins", "Zwei", "Drei"]
    d.find_element(By.TAG_NAME, "body").click()
    type_command(d, "ModifyMenuEntry AUS Extras Extras|Zwei")
    wait("the entry hidden", lambda: menu_items(d, "Extras") == ["Eins", "Drei"])
    d.find_element(By.TAG_NAME, "body").click()
    type_command(d, "ModifyMenuEntry EIN Extras Extras|Zwei")
    wait("the entry back at its place", lambda: menu_items(d, "Extras") == ["Eins", "Zwei", "Drei"])
    start = len(console_text(d))
    d.find_element(By.XPATH, "//nav[@id='menubar']//div[contains(@class,'open')]//li/button[text()='Zwei']").click()
    wait("the entry's command", lambda: "Zwei gewählt" in console_text(d)[start:])
    idle(d)
    # A tool-bar entry of its own, then removed by its text from the window's tool bar (shown small).
    define(s, d, "DisplayMenuEntry /TOOLBAR /SMALL /ID/-2 /SILENT", [("TBSTYLE_BUTTON", "0", "Neu", "Echo neu")])
    wait("the new button", lambda: d.find_elements(By.CSS_SELECTOR, "#toolbars button[data-entry='Neu']"))
    type_command(d, "io_DeleteMenueEntry /TOOLBAR /WINDOW/-2 Neu")
    wait("the button removed", lambda: not d.find_elements(By.CSS_SELECTOR, "#toolbars button[data-entry='Neu']"))
    idle(d)
    # Status bar entries are the parts of the status line.
    define(s, d, "DisplayMenuEntry /STATUSBAR /ID/-2 /SILENT", [("0", "100", "Teil eins", ""), ("0", "100", "Teil zwei", "")])
    wait("the second part", lambda: d.find_elements(By.CSS_SELECTOR, "#status .part[data-part='1']") and
         d.find_element(By.CSS_SELECTOR, "#status .part[data-part='1']").text == "Teil zwei")
    # A pop-up entry: the right button at the prompt opens the plan window's pop-up menu.
    define(s, d, "DisplayMenuEntry /POPUP /ID/-2 /SILENT", [("MIS_TEXT", "0", "Kontext|Hallo", "Echo hallo Kontext")])
    px = at(d, 477450, 5578600)
    ActionChains(d).move_to_element_with_offset(d.find_element(By.ID, "map"), px[0] - px[2] / 2, px[1] - px[3] / 2)\
        .context_click().perform()
    entry = wait("the pop-up menu", lambda: d.find_elements(By.CSS_SELECTOR, "#popup button[data-entry='Kontext|Hallo']"))[0]
    assert entry.text == "Kontext › Hallo", entry.text
    shot = os.path.join(s.work, "workbench_popup.png")
    d.save_screenshot(shot)
    r = d.find_element(By.ID, "popup").rect
    compare(shot, os.path.join(args.reference, "workbench_popup.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    start = len(console_text(d))
    entry.click()
    wait("the pop-up entry's command", lambda: "hallo Kontext" in console_text(d)[start:])
    idle(d)
    assert not d.find_elements(By.ID, "popup")
    # Removed, the right button is the right button again (no menu).
    type_command(d, "io_DeleteMenueEntry /POPUP Kontext")
    idle(d)
    ActionChains(d).move_to_element_with_offset(d.find_element(By.ID, "map"), px[0] - px[2] / 2, px[1] - px[3] / 2)\
        .context_click().perform()
    time.sleep(0.8)
    assert not d.find_elements(By.ID, "popup")
    idle(d)


def default_windows(s, d, args):
    # A default window with a stored tool bar opens at the size given (dialog units: 1.5 pixels across, 1.625
    # down), the tool bar in it; its button runs its command at the prompt. One without a tool bar is as small
    # as it is made.
    define(s, d, "DefineWindowMenu /TOOLBAR /NAME/Werkzeug /SILENT",
           [("TBSTYLE_BUTTON", "0", "Messen", "Echo Messen gewählt"),
            ("TBSTYLE_BUTTON", "0", "Zeichnen", "Echo Zeichnen gewählt")])
    start = len(console_text(d))
    type_command(d, "CreateDefaultWindow /NAME/Werkzeuge /TOOLBAR/Werkzeug /X/30 /Y/30 /W/160 /H/70")
    idle(d)
    one = wait("the window", lambda: next((x for x in dialogs(d) if x["title"] == "Werkzeuge"), None))
    assert (one["width"], one["height"], one["modal"]) == (160, 70, False), one
    assert "Fenster %d" % one["id"] in console_text(d)[start:], console_text(d)[start:]
    type_command(d, "CreateDefaultWindow /NAME/Leer /X/200 /Y/30 /W/100 /H/40")
    idle(d)
    empty = wait("the empty window", lambda: next((x for x in dialogs(d) if x["title"] == "Leer"), None))
    node = wait("the window on the page", lambda: dialog_node(d, one["id"]))
    form = node.find_element(By.TAG_NAME, "form")
    assert abs(form.rect["width"] - 240) < 1.5 and abs(form.rect["height"] - 113.75) < 1.5, form.rect
    small = dialog_node(d, empty["id"]).find_element(By.TAG_NAME, "form")
    assert abs(small.rect["width"] - 150) < 1.5 and abs(small.rect["height"] - 65) < 1.5, small.rect
    buttons = [b.text for b in node.find_elements(By.CSS_SELECTOR, ".window-toolbars button")]
    assert buttons == ["Messen", "Zeichnen"], buttons
    shot = os.path.join(s.work, "workbench_default_window.png")
    d.save_screenshot(shot)
    r = node.rect
    compare(shot, os.path.join(args.reference, "workbench_default_window.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    start = len(console_text(d))
    wait("the button live", lambda: node.find_element(By.CSS_SELECTOR, ".window-toolbars button[data-entry='Zeichnen']")
         .is_enabled())
    node.find_element(By.CSS_SELECTOR, ".window-toolbars button[data-entry='Zeichnen']").click()
    wait("the button's command", lambda: "Zeichnen gewählt" in console_text(d)[start:])
    idle(d)
    for w in (one, empty):
        dialog_node(d, w["id"]).find_element(By.CSS_SELECTOR, "h2 button.close").click()
        wait("the window closed", lambda: not dialog_node(d, w["id"]))
    idle(d)


def use(s, d, args):
    splash_waits_for_the_session_view(s, d, args)
    modal_dialog(s, d, args)
    modeless_menu(s, d, args)
    properties_named_by_reference(s, d, args)
    tablet_areas(s, d, args)
    object_question(s, d, args)
    file_picker(s, d, args)
    menus_on_the_page(s, d, args)
    default_windows(s, d, args)


if __name__ == "__main__":
    run("tervalo-dialogs.", in_browser(use), extra=("--reference",))
