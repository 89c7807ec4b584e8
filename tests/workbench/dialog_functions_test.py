"""The script functions that change shown dialogs, used on the workbench page as a user would: a command set
with io_setDialogFunction runs when its control is used on the page (a push button, a check box), also when
it was set by the dialog's start command or typed at the prompt for an open menu dialog; io_checkDialogEntry
checks boxes of a dialog and menu entries, and the page shows it; a value the dialog refuses is refused on the
page with the session's message and the dialog stays open; DialogStatus hides, shows, greys, raises and lowers
what the page shows and lists the dialogs that are open; the properties dialog of an object shows the rows it
generates from the object's class (key boxes, attribute fields, further data), and what is typed or checked
there reaches the work file (read back with GDAL through the session's feature service). Exits 77 (skipped)
only when no browser can start.

dialog_functions_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (ActionChains, By, Keys, attributes, click_plan, compare, console_text, idle,  # noqa: E402
                            in_browser, state, type_command, wait)

try:
    from osgeo import gdal
except ImportError as e:
    print("SKIPPED: %s (python3-gdal)" % e)
    sys.exit(77)
gdal.UseExceptions()
gdal.SetConfigOption("OGR_WFS_USE_STREAMING", "NO")

# A dialog of a message file: a name, a number field, three check boxes, a button that stays open and OK. The
# start command gives button 3 and box 7 their commands (raw lines up to the end mark, command lines among
# them) and checks box 5.
PROBE = """---- DE DialogDefine 7701
PROBE DIALOG DISCARDABLE 30, 30, 200, 110
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Probe"
FONT 8, "Sans"
BEGIN
    CONTROL "Name", 10, "STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 8, 50, 12
    CONTROL "", 11, "EDIT", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 60, 8, 120, 12
    CONTROL "Zahl", 12, "STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 24, 50, 12
    CONTROL "", 13, "EDIT", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_NUMBER, 60, 24, 60, 12
    CONTROL "Eins", 5, "BUTTON", BS_AUTOCHECKBOX | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 8, 44, 55, 12
    CONTROL "Zwei", 6, "BUTTON", BS_AUTOCHECKBOX | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 68, 44, 55, 12
    CONTROL "Drei", 7, "BUTTON", BS_AUTOCHECKBOX | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 128, 44, 55, 12
    CONTROL "Setzen", 3, "BUTTON", BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP | XX_KEEPOPEN, 8, 86, 50, 14
    CONTROL "OK", 1, "BUTTON", BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 140, 86, 50, 14
END
---- DE DialogExec_7701 0
io_setDialogFunction 7701 3 SILENT ENDMARK/ENDE
Echo Knopf drei: %11c%
io_checkDialogEntry 7701 5 0 6 1
ENDE
io_setDialogFunction 7701 7 SILENT ENDMARK/ENDE
Echo Drei ist %7c%
ENDE
io_checkDialogEntry 7701 5 1
---- DE DialogExec_7701 1
Echo Probe fertig: %11c% %13c% %5c% %6c% %7c%
"""


# A dialog of choices: two groups of radio buttons (WS_GROUP starts the second), a drop-down list over a name
# field, and a drop-down that takes any text. The start command fills both lists and chooses "Nur Auswahl"
# and "Linien"; OK says what was chosen.
CHOICES = """---- DE DialogDefine 7702
WAHL DIALOG DISCARDABLE 40, 40, 180, 124
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Auswahl"
FONT 8, "Sans"
BEGIN
    CONTROL "Umfang", 20, "BUTTON", BS_GROUPBOX | WS_CHILD | WS_VISIBLE, 6, 4, 168, 40
    CONTROL "Nur Auswahl", 21, "BUTTON", BS_AUTORADIOBUTTON | WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP, 12, 14, 70, 12
    CONTROL "Alles", 22, "BUTTON", BS_AUTORADIOBUTTON | WS_CHILD | WS_VISIBLE, 90, 14, 70, 12
    CONTROL "Linien", 27, "BUTTON", BS_AUTORADIOBUTTON | WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP, 12, 28, 70, 12
    CONTROL "Flächen", 28, "BUTTON", BS_AUTORADIOBUTTON | WS_CHILD | WS_VISIBLE, 90, 28, 70, 12
    CONTROL "Ebene", 23, "STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 54, 40, 12
    CONTROL "", 24, "COMBOBOX", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST, 50, 52, 120, 60
    CONTROL "Name", 25, "STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 72, 40, 12
    CONTROL "", 26, "EDIT", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 50, 70, 120, 12
    CONTROL "Art", 29, "STATIC", WS_CHILD | WS_VISIBLE | SS_LEFT, 8, 88, 40, 12
    CONTROL "", 30, "COMBOBOX", WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN, 50, 86, 120, 12
    CONTROL "OK", 1, "BUTTON", BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 120, 104, 50, 14
END
---- DE DialogExec_7702 0
io_fillListbox 7702 24 Flurstücke Gebäude Grenzpunkte Nutzung
io_fillListbox 7702 30 Mauer Zaun Hecke
io_checkDialogEntry 7702 21 1 27 1
---- DE DialogExec_7702 1
Echo Wahl: nur=%21c% alles=%22c% linien=%27c% flaechen=%28c% ebene=%24c% name=%26c% art=%30c%
"""

def dialog_node(d, number):
    found = d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog[data-dialog='%s']" % number)
    return found[0] if found else None


def control(d, number, field, tag="*"):
    """Control `field` of dialog `number` once the page has drawn it live (the form is drawn anew when the
    session's state changes, so it is looked up afresh)."""
    def found():
        c = d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog[data-dialog='%s'] %s[data-field='%s']"
                            % (number, tag, field))
        return c and c[0].is_enabled() and c[0]
    return wait("field %s of dialog %s live" % (field, number), found)


def click_left_edge(d, element):
    """A click near the left edge of `element`: the part of dialog 7 that dialog 8, cascaded below and right of
    it, leaves free."""
    ActionChains(d).move_to_element_with_offset(element, -element.rect["width"] / 2 + 6, 0).click().perform()


def checked(d, number, field):
    c = d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog[data-dialog='%s'] input[data-field='%s']" % (number, field))
    return bool(c) and c[0].is_selected()


def model(d, number):
    return next((x for x in state(d)["dialog"]["dialogs"] if x["id"] == number), None)


def listed(s, d):
    """The dialogs DialogStatus LIST names, as the session prints them."""
    start = len(console_text(d))
    type_command(d, 'Exec RETURNADRESS/liste "DialogStatus LIST"')
    idle(d)
    type_command(d, "Echo Liste <%liste%>")
    # What the Echo printed, behind the console's copy of the typed line.
    said = lambda: console_text(d)[start:].split("Echo Liste <%liste%>", 1)[-1]  # noqa: E731
    text = wait("the list", lambda: "Liste <" in said() and ">" in said().split("Liste <", 1)[1] and said())
    inside = text.split("Liste <", 1)[1].split(">", 1)[0]
    idle(d)
    return sorted(int(w) for w in inside.split())


def functions_in_a_modal_dialog(s, d, args):
    path = os.path.join(s.work, "dlg7701.msg")
    with open(path, "w") as f:
        f.write(PROBE)
    start = len(console_text(d))
    type_command(d, "MakeDialogBoxFromFile " + path)
    wait("the dialog answered", lambda: state(d)["dialog"]["answering"] == 7701)
    control(d, 7701, 11, "input")
    # The start command ran: box 5 checked on the page, the commands of button 3 and box 7 not run yet (their
    # lines were the command texts, not commands of the start).
    wait("box 5 checked by the start command", lambda: checked(d, 7701, 5))
    assert not checked(d, 7701, 6) and not checked(d, 7701, 7)
    assert "Knopf drei" not in console_text(d)[start:] and "Drei ist" not in console_text(d)[start:], \
        console_text(d)[start:]
    assert [c["command"] for c in model(d, 7701)["controls"] if c["number"] in (3, 7)] == [True, True]
    # A name typed, then the button set by the start command: its command runs with the name, unchecks 5 and
    # checks 6 on the page; the dialog stays (its style keeps it open).
    control(d, 7701, 11, "input").send_keys("Hallo")
    control(d, 7701, 3, "button").click()
    wait("button 3's command", lambda: "Knopf drei: Hallo" in console_text(d)[start:])
    wait("boxes 5 and 6 changed by it", lambda: not checked(d, 7701, 5) and checked(d, 7701, 6))
    assert state(d)["dialog"]["answering"] == 7701
    # Box 7 runs its command when it is clicked, in the modal dialog too.
    control(d, 7701, 7, "input").click()
    wait("box 7's command", lambda: "Drei ist 1" in console_text(d)[start:])
    assert checked(d, 7701, 7)
    # A word in the number field is refused on the page with the session's message, and OK does not close.
    field = control(d, 7701, 13, "input")
    field.send_keys("abc")
    control(d, 7701, 1, "button").click()
    note = wait("the refusal shown in the dialog", lambda: dialog_node(d, 7701).find_elements(
        By.CSS_SELECTOR, ".refusal:not([hidden])"))[0]
    said = 'Dialog 7701: Feld 13 erwartet eine ganze Zahl, nicht "abc".'
    assert note.text == said, note.text
    wait("the console says it", lambda: said in console_text(d)[start:])
    time.sleep(0.5)
    assert state(d)["dialog"]["answering"] == 7701 and dialog_node(d, 7701)
    assert "Probe fertig" not in console_text(d)[start:], console_text(d)[start:]
    # What was typed stays in the form.
    assert control(d, 7701, 13, "input").get_attribute("value") == "abc"
    assert control(d, 7701, 11, "input").get_attribute("value") == "Hallo"
    shot = os.path.join(s.work, "workbench_dialog_refusal.png")
    d.save_screenshot(shot)
    r = dialog_node(d, 7701).rect
    compare(shot, os.path.join(args.reference, "workbench_dialog_refusal.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    # Mended, OK takes the values and closes.
    field = control(d, 7701, 13, "input")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("42")
    control(d, 7701, 1, "button").click()
    wait("OK's command", lambda: "Probe fertig: Hallo 42 0 1 1" in console_text(d)[start:])
    wait("the dialog closed", lambda: not dialog_node(d, 7701))
    idle(d)
    assert "Unbekannter Befehl" not in console_text(d)[start:], console_text(d)[start:]


def at_centre(d, element):
    """The element the page has at the middle of `element`: what a click there reaches."""
    return d.execute_script("const r = arguments[0].getBoundingClientRect();"
                            "return document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);", element)


def choices_in_a_dialog(s, d, args):
    path = os.path.join(s.work, "dlg7702.msg")
    with open(path, "w") as f:
        f.write(CHOICES)
    start = len(console_text(d))
    type_command(d, "MakeDialogBoxFromFile " + path)
    wait("the dialog answered", lambda: state(d)["dialog"]["answering"] == 7702)
    wait("the start command's choices", lambda: checked(d, 7702, 21) and checked(d, 7702, 27))
    node = dialog_node(d, 7702)
    # The drop-down list is one line high, closed: the name field under its place is free to click.
    box = node.find_element(By.CSS_SELECTOR, ".combo[data-control='24']")
    name = control(d, 7702, 26, "input")
    assert box.rect["height"] < 22 and box.rect["y"] + box.rect["height"] <= name.rect["y"], (box.rect, name.rect)
    assert at_centre(d, name) == name
    # Radio buttons of one group exclude each other, those of the other group stay.
    for field in (22, 21, 28):
        control(d, 7702, field, "input").click()
    assert [checked(d, 7702, f) for f in (21, 22, 27, 28)] == [True, False, False, True]
    shot = os.path.join(s.work, "workbench_dialog_choices.png")
    d.save_screenshot(shot)
    r = node.rect
    compare(shot, os.path.join(args.reference, "workbench_dialog_choices.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    # A click opens the list over the name field; Esc closes the list and not the dialog.
    box.find_element(By.TAG_NAME, "input").click()
    rows = wait("the list open", lambda: [li for li in box.find_elements(By.CSS_SELECTOR, "li") if li.is_displayed()])
    assert [li.text for li in rows] == ["Flurstücke", "Gebäude", "Grenzpunkte", "Nutzung"], [li.text for li in rows]
    assert at_centre(d, name).tag_name == "li"
    shot = os.path.join(s.work, "workbench_dialog_combo_open.png")
    d.save_screenshot(shot)
    compare(shot, os.path.join(args.reference, "workbench_dialog_combo_open.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    box.find_element(By.TAG_NAME, "input").send_keys(Keys.ESCAPE)
    wait("the list closed", lambda: not box.find_element(By.TAG_NAME, "ul").is_displayed())
    time.sleep(0.3)
    assert state(d)["dialog"]["answering"] == 7702
    # Picked, the entry shows in the closed box.
    box.find_element(By.TAG_NAME, "input").click()
    wait("the list open again", lambda: box.find_element(By.XPATH, ".//li[text()='Gebäude']").is_displayed())
    box.find_element(By.XPATH, ".//li[text()='Gebäude']").click()
    wait("the pick shown", lambda: box.find_element(By.TAG_NAME, "input").get_attribute("value") == "Gebäude")
    assert not box.find_element(By.TAG_NAME, "ul").is_displayed()
    name.send_keys("Probe")
    # The drop-down that takes any text: picked from its list.
    art = node.find_element(By.CSS_SELECTOR, ".combo[data-control='30']")
    art.find_element(By.CSS_SELECTOR, "button.opener").click()
    wait("its list open", lambda: art.find_element(By.XPATH, ".//li[text()='Zaun']").is_displayed())
    art.find_element(By.XPATH, ".//li[text()='Zaun']").click()
    control(d, 7702, 1, "button").click()
    said = wait("the dialog's answer", lambda: next((l for l in console_text(d)[start:].splitlines()
                                                     if "Wahl:" in l), None))
    assert said.strip() == "Wahl: nur=1 alles=0 linien=0 flaechen=1 ebene=Gebäude name=Probe art=Zaun", said
    wait("the dialog closed", lambda: not dialog_node(d, 7702))
    idle(d)


def menu_dialogs(s, d):
    with open(os.path.join(s.work, "haupt.MEN"), "w") as f:
        f.write("---- DE MENU 0\n1 2\n---- DE MENU 1\nEcho Feld eins\n---- DE MENU 2\nEcho Feld zwei\n"
                "---- DE MENU_HELP 1\nEins\n---- DE MENU_HELP 2\nZwei\n")
    menu = os.path.join(s.work, "haupt")
    type_command(d, "Declare liste")
    idle(d)
    type_command(d, "MenueToScreen %s 7 XSIZE/60 YSIZE/14" % menu)
    wait("menu dialog 7", lambda: dialog_node(d, 7))
    idle(d)
    type_command(d, "MenueToScreen %s 8 XSIZE/60 YSIZE/14" % menu)
    wait("menu dialog 8", lambda: dialog_node(d, 8))
    idle(d)


def function_typed_for_a_menu_dialog(s, d, args):
    # The command of an open menu dialog's button, typed at the prompt: its lines answer the command's
    # question until the end mark, a command line among them; the button then runs it.
    start = len(console_text(d))
    type_command(d, "io_setDialogFunction 7 1")
    for line in ("Echo neu eins", "Echo und noch eins", "---"):
        wait("the raw line's question", lambda: state(d)["waiting"] == 2)
        type_command(d, line)
    idle(d)
    assert "neu eins" not in console_text(d)[start:].replace("Echo neu eins", ""), console_text(d)[start:]
    click_left_edge(d, control(d, 7, 1, "button"))
    wait("the new command", lambda: " neu eins" in console_text(d)[start:] and " und noch eins" in console_text(d)[start:])
    idle(d)
    assert "Feld eins" not in console_text(d)[start:], console_text(d)[start:]
    # The other dialog's button keeps its own.
    control(d, 8, 1, "button").click()
    wait("dialog 8's own command", lambda: "Feld eins" in console_text(d)[start:])
    idle(d)


def stacking(d):
    """Which of dialogs 7 and 8 is in front where they overlap (the page's own answer to a pointer there)."""
    a, b = dialog_node(d, 7).rect, dialog_node(d, 8).rect
    x = (max(a["x"], b["x"]) + min(a["x"] + a["width"], b["x"] + b["width"])) / 2
    y = (max(a["y"], b["y"]) + min(a["y"] + a["height"], b["y"] + b["height"])) / 2
    return d.execute_script("const e = document.elementFromPoint(arguments[0], arguments[1]);"
                            "const n = e && e.closest('.dialog'); return n ? Number(n.dataset.dialog) : null;", x, y)


def dialog_status(s, d, args):
    assert listed(s, d) == [7, 8]
    # The later one is in front; TOP brings 7 before it, BOTTOM puts it behind again.
    assert stacking(d) == 8
    type_command(d, "DialogStatus TOP 7")
    wait("dialog 7 in front", lambda: stacking(d) == 7)
    idle(d)
    type_command(d, "DialogStatus BOTTOM 7")
    wait("dialog 7 behind", lambda: stacking(d) == 8)
    idle(d)
    # Fields hidden and shown again.
    type_command(d, "DialogStatus HIDE 7 2")
    wait("button 2 hidden", lambda: not dialog_node(d, 7).find_elements(By.CSS_SELECTOR, "button[data-field='2']"))
    idle(d)
    type_command(d, "DialogStatus SHOW 7 2")
    control(d, 7, 2, "button")
    idle(d)
    # Greyed by its style, button 1 does nothing; its style reset, it runs again.
    type_command(d, "DialogStatus STYLE SET 7 1 WS_DISABLED")
    wait("button 1 greyed", lambda: not dialog_node(d, 7).find_element(By.CSS_SELECTOR, "button[data-field='1']").is_enabled())
    idle(d)
    start = len(console_text(d))
    d.execute_script("arguments[0].click()", dialog_node(d, 7).find_element(By.CSS_SELECTOR, "button[data-field='1']"))
    time.sleep(0.8)
    assert "neu eins" not in console_text(d)[start:], console_text(d)[start:]
    type_command(d, "DialogStatus STYLE RESET 7 1 WS_DISABLED")
    click_left_edge(d, control(d, 7, 1, "button"))
    wait("button 1's command again", lambda: " neu eins" in console_text(d)[start:])
    idle(d)
    # A hidden dialog leaves the page and stays open (listed); shown, it is back, in front.
    type_command(d, "DialogStatus HIDE 8")
    wait("dialog 8 hidden", lambda: not dialog_node(d, 8))
    idle(d)
    assert listed(s, d) == [7, 8]
    type_command(d, "DialogStatus SHOW 8")
    wait("dialog 8 back", lambda: dialog_node(d, 8))
    idle(d)
    assert stacking(d) == 8
    shot = os.path.join(s.work, "workbench_dialog_status.png")
    d.save_screenshot(shot)
    # Below the titles (the menu file's path, a folder of its own each run): 8's form over 7's.
    a, b = (dialog_node(d, n).find_element(By.CSS_SELECTOR, "form").rect for n in (7, 8))
    compare(shot, os.path.join(args.reference, "workbench_dialog_status.png"), s.work,
            (int(a["x"]), int(b["y"]), int(max(a["x"] + a["width"], b["x"] + b["width"])) + 2,
             int(max(a["y"] + a["height"], b["y"] + b["height"])) + 2))
    # Closed by its close box on the page, it is no longer listed.
    dialog_node(d, 8).find_element(By.CSS_SELECTOR, "h2 button.close").click()
    wait("dialog 8 closed", lambda: not dialog_node(d, 8))
    idle(d)
    assert listed(s, d) == [7]
    # Shown to close when it loses the focus: a click into it keeps it, a click elsewhere closes it as its
    # close box does.
    type_command(d, "DialogStatus KILL_ON_FOCUS_LOOSE 7")
    wait("the mode in the page's state", lambda: model(d, 7) and model(d, 7).get("closesOnFocusLoss"))
    idle(d)
    click_left_edge(d, dialog_node(d, 7).find_element(By.CSS_SELECTOR, "h2"))
    time.sleep(0.8)
    assert dialog_node(d, 7) and model(d, 7), "closed by a click into it"
    ActionChains(d).move_to_element(d.find_element(By.ID, "statusbar")).click().perform()
    wait("dialog 7 closed by the click elsewhere", lambda: not dialog_node(d, 7))
    idle(d)
    assert listed(s, d) == []


def menu_entry_checked(s, d, args):
    # A menu entry checked and unchecked by its path.
    def entry():
        d.find_element(By.XPATH, "//nav[@id='menubar']//button[text()='Ansicht']").click()
        e = d.find_element(By.XPATH, "//nav[@id='menubar']//li/button[text()='Gesamtansicht']")
        return e
    type_command(d, 'io_checkDialogEntry -2 "Ansicht|Gesamtansicht" 1 1')
    idle(d)
    wait("the entry checked", lambda: "checked" in entry().get_attribute("class"))
    d.find_element(By.TAG_NAME, "body").click()
    type_command(d, 'io_checkDialogEntry -2 "Ansicht|Gesamtansicht" 0 1')
    idle(d)
    wait("the entry unchecked", lambda: "checked" not in entry().get_attribute("class"))
    d.find_element(By.TAG_NAME, "body").click()


def parcels(s):
    ds = gdal.OpenEx("WFS:http://127.0.0.1:%d/ogc_wfs" % s.port, gdal.OF_VECTOR,
                     open_options=["TRUST_CAPABILITIES_BOUNDS=NO"])
    return {f.GetField("FLSTNR"): f.GetField("NUTZUNG") for f in ds.GetLayerByName("Flurstueck")}


def properties_rows(s, d, args):
    # A parcel clicked and its properties dialog: a row per attribute of its class, each a field with the
    # parcel's value; a value typed there is the parcel's attribute.
    before = parcels(s)
    assert before["145"] == "Landwirtschaft", before.get("145")
    start = len(console_text(d))
    click_plan(d, 477450, 5578600)
    wait("the parcel identified", lambda: attributes(d).get("FLSTNR") == "145")
    idle(d)
    type_command(d, "Properties /OBJECT")
    one = wait("the object's dialog", lambda: next((x for x in state(d)["dialog"]["dialogs"] if x["modal"]), None))
    rows = {c["number"]: c for c in one["controls"] if 300 <= c["number"] < 400}
    assert [rows[n]["label"] for n in (300, 302, 304, 306, 308)] == ["GEMARKUNG", "FLUR", "FLSTNR", "NUTZUNG", "FLAECHE"]
    assert [rows[n]["value"] for n in (301, 303, 305, 307, 309)] == ["Musterdorf", "3", "145", "Landwirtschaft", "4587"]
    # On the page each field stands beside its label, one row below the other, inside the group "Attribute".
    node = dialog_node(d, one["id"])
    label = node.find_element(By.XPATH, ".//div[contains(@class,'static') and text()='NUTZUNG']").rect
    field = control(d, one["id"], 307, "input")
    assert field.get_attribute("value") == "Landwirtschaft"
    # (the field, 14 units high, begins 2 units lower than its 12 units high label: its middle 3 units higher)
    middle = lambda r: r["y"] + r["height"] / 2  # noqa: E731
    assert abs(middle(label) - middle(field.rect) - 3 * 1.625) < 1.5, (label, field.rect)
    assert field.rect["x"] > label["x"] + label["width"] - 2
    above = control(d, one["id"], 305, "input").rect
    assert abs(field.rect["y"] - above["y"] - 14 * 1.625) < 1.5, (above, field.rect)
    group = node.find_element(By.XPATH, ".//div[contains(@class,'group')][span[text()='Attribute']]").rect
    assert group["y"] < above["y"] and group["y"] + group["height"] > field.rect["y"] + field.rect["height"], (group, field.rect)
    shot = os.path.join(s.work, "workbench_properties_rows.png")
    d.save_screenshot(shot)
    r = node.rect
    compare(shot, os.path.join(args.reference, "workbench_properties_rows.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    # The use typed into the field, Enter: the field's command stores it; OK closes.
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("Gartenland" + Keys.ENTER)
    wait("the attribute stored", lambda: parcels(s)["145"] == "Gartenland", timeout=40)
    control(d, one["id"], 1, "button").click()
    wait("the dialog closed", lambda: not dialog_node(d, one["id"]))
    idle(d)
    after = parcels(s)
    assert {k: v for k, v in after.items() if k != "145"} == {k: v for k, v in before.items() if k != "145"}
    assert "Unbekannter Befehl" not in console_text(d)[start:], console_text(d)[start:]

    # An object of a class with memberships (negative class keys) shows a box per possible class; its further
    # data show read-only. A box clicked on the page adds the class's key to the object.
    for line in ('ClassCreate "Denkmal" "7" "" SILENT', 'ClassCreate "Ruine" "9" "" SILENT',
                 'ClassCreate "Bauwerk" "8,-7,-9" "" SILENT', "Object 8", "AddAttribut BEMERKUNG alt"):
        type_command(d, line)
        idle(d)
    type_command(d, "Properties /OBJECT")
    one = wait("the object's dialog", lambda: next((x for x in state(d)["dialog"]["dialogs"] if x["modal"]), None))
    boxes = {c["number"]: (c["label"], c["check"]) for c in one["controls"] if 150 <= c["number"] < 170}
    assert boxes == {150: ("Denkmal", 0), 151: ("Ruine", 0)}, boxes
    extra = {c["number"]: c for c in one["controls"] if 400 <= c["number"] < 500}
    assert extra[400]["label"] == "BEMERKUNG" and extra[401]["value"] == "alt" and extra[401]["disabled"], extra
    assert not control_enabled(d, one["id"], 401)
    control(d, one["id"], 151, "input").click()
    wait("box 151 taken", lambda: next(c for c in model(d, one["id"])["controls"] if c["number"] == 151)["check"] == 1)
    control(d, one["id"], 1, "button").click()
    wait("the dialog closed", lambda: not dialog_node(d, one["id"]))
    idle(d)
    # Shown again, the object holds key 9: its key field and box say so.
    type_command(d, "Properties /OBJECT")
    one = wait("the object's dialog again", lambda: next((x for x in state(d)["dialog"]["dialogs"] if x["modal"]), None))
    values = {c["number"]: c for c in one["controls"]}
    assert values[102]["value"] == "8,9" and values[151]["check"] == 1 and values[150]["check"] == 0, \
        (values[102], values[150], values[151])
    wait("box 151 checked on the page", lambda: checked(d, one["id"], 151))
    ActionChains(d).send_keys(Keys.ESCAPE).perform()
    wait("the dialog cancelled", lambda: not dialog_node(d, one["id"]))
    idle(d)


def control_enabled(d, number, field):
    c = d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog[data-dialog='%s'] [data-field='%s']" % (number, field))
    return bool(c) and c[0].is_enabled()


def use(s, d, args):
    d.get(s.url)
    idle(d)
    functions_in_a_modal_dialog(s, d, args)
    choices_in_a_dialog(s, d, args)
    menu_dialogs(s, d)
    function_typed_for_a_menu_dialog(s, d, args)
    dialog_status(s, d, args)
    menu_entry_checked(s, d, args)
    properties_rows(s, d, args)


if __name__ == "__main__":
    run("tervalo-dlgfunc.", in_browser(use), extra=("--reference",))
