"""Questions and dialogs that cannot eat a command, on the demo's workbench page in a real browser (Debian's
chromium, headless, through selenium), as a user meets them: a line typed into the command line while the
dialog "Flurstück suchen" waits is no answer of it (the dialog stays with what was typed into it, the page says
a question waits, the line runs once the dialog is answered by a button's number); `Print /batch` typed at the
pane asks for its lines, a command typed then is held and "break off" ends Print with nothing printed; a
`DeletePlan` confirmation is answered by no command typed meanwhile; Esc at `Object`'s question and at
`Export`'s "Im Polygon exportieren? (j/n)" breaks the command off (no class name read, nothing exported); the
points of a line string digitised so far are shown again after a reload of the page. Exits 77 (skipped) only
when no browser can start.

answers_test.py --bin ... --plugins ... --data ... --demo ..."""
import os
import re
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (ActionChains, By, Keys, click_plan, console_text, drawn, idle, in_browser,  # noqa: E402
                            state, type_command, wait)


def question(d, kind, after=0):
    """The question of `kind` the page shows, once one newer than serial `after` waits."""
    return wait("a question of kind " + kind, lambda: state(d)["waiting"] == 2 and state(d)["question"] and
                state(d)["question"]["kind"] == kind and state(d)["question"]["serial"] > after and
                d.find_element(By.ID, "prompt").get_attribute("data-serial") == str(state(d)["question"]["serial"])
                and state(d)["question"])


def held_note(d, line):
    note = wait("the note on the held line", lambda: d.find_elements(By.CSS_SELECTOR, "#held:not([hidden])"))[0]
    assert line in note.text and "wartet eine Frage" in note.text, note.text
    assert (state(d)["held"] or {}).get("line") == line, state(d)["held"]
    return note


def modal(d):
    return next((x for x in state(d)["dialog"]["dialogs"] if x["modal"]), None)


def dialog_with_a_typed_line(s, d):
    type_command(d, "MakeDialogBox 901")
    field = wait("the dialog's field", lambda: d.find_elements(
        By.CSS_SELECTOR, "#dialogs .dialog.modal input[data-field='101']"))[0]
    field.send_keys("141")
    start = len(console_text(d))
    type_command(d, "Echo Zwischendurch")
    held_note(d, "Echo Zwischendurch")
    time.sleep(0.5)
    # The dialog stays, with what was typed into it; the line has not run.
    assert modal(d) and modal(d)["id"] == 901, state(d)["dialog"]
    assert d.find_element(By.CSS_SELECTOR, "#dialogs .dialog.modal input[data-field='101']").get_attribute(
        "value") == "141"
    assert not re.search(r"^ Zwischendurch$", console_text(d)[start:], re.M), console_text(d)[start:]
    # A button's number typed is the button used: the field typed into the form goes with it. Then the held
    # line runs as the command it was typed as.
    type_command(d, "1")
    wait("the search with the typed number", lambda: "Gesucht: 141" in console_text(d)[start:])
    wait("the held line run", lambda: re.search(r"^ Zwischendurch$", console_text(d)[start:], re.M))
    idle(d)
    assert not modal(d) and not state(d)["held"]
    assert "Unbekannter Befehl" not in console_text(d)[start:]


def print_batch_at_the_pane(s, d):
    start = len(console_text(d))
    type_command(d, "Print /batch")
    q = question(d, "text")
    prompt = d.find_element(By.CSS_SELECTOR, "#prompt .question").text
    assert prompt == "Print: Text eingeben", prompt
    type_command(d, "Echo nach Print")
    note = held_note(d, "Echo nach Print")
    time.sleep(0.5)
    assert state(d)["question"]["serial"] == q["serial"], "the command was not taken as Print's title"
    note.find_element(By.CSS_SELECTOR, "button[data-held='cancel']").click()
    wait("Print broken off", lambda: "Print: auf dem Arbeitsplatz abgebrochen." in console_text(d)[start:])
    wait("the held line run", lambda: re.search(r"^ nach Print$", console_text(d)[start:], re.M))
    idle(d)
    said = console_text(d)[start:]
    assert "Ausgabedatei" not in said and "Text eingeben" not in said.replace("Print: Text eingeben", ""), said


def delete_plan_confirmation(s, d):
    # A parcel clicked (it opens) and changed, so that DeletePlan asks before it deletes its plan.
    click_plan(d, 477325, 5578420)
    wait("the parcel identified", lambda: "FLSTNR 102" in console_text(d))
    idle(d)
    type_command(d, "AddAttribut NOTIZ geprueft")
    idle(d)
    start = len(console_text(d))
    type_command(d, "DeletePlan flurstuecke.shp")
    q = question(d, "yesno")
    assert "Trotzdem entfernen? (j/n)" in q["text"], q
    type_command(d, "Echo nicht die Antwort")
    held_note(d, "Echo nicht die Antwort")
    time.sleep(0.5)
    assert state(d)["question"]["serial"] == q["serial"]
    d.find_element(By.CSS_SELECTOR, "#prompt .controls button[data-answer='n']").click()
    wait("the held line run", lambda: re.search(r"^ nicht die Antwort$", console_text(d)[start:], re.M))
    idle(d)
    # The plan is still there.
    start = len(console_text(d))
    type_command(d, "Select NEW KEY/1")
    wait("the parcels selected", lambda: re.search(r"\b35 Objekte selektiert", console_text(d)[start:]))
    idle(d)


def esc_breaks_off(s, d):
    # Object's question: Esc ends the command, the next line is a command and no class name.
    start = len(console_text(d))
    type_command(d, "Object")
    question(d, "text")
    ActionChains(d).send_keys(Keys.ESCAPE).perform()
    wait("Object broken off", lambda: "Object: auf dem Arbeitsplatz abgebrochen." in console_text(d)[start:])
    idle(d)
    type_command(d, "Echo nach Object")
    wait("the next command run", lambda: re.search(r"^ nach Object$", console_text(d)[start:], re.M))
    idle(d)

    # Export's yes/no question before it writes: Esc is no "no", nothing is exported.
    target = os.path.join(s.work, "aus.geojson")
    type_command(d, "Select NEW KEY/1 SILENT")
    idle(d)
    start = len(console_text(d))
    type_command(d, "Export FORMAT/GEOJSON NAME/" + target)
    q = question(d, "yesno")
    assert q["text"].startswith("Im Polygon exportieren?"), q
    ActionChains(d).send_keys(Keys.ESCAPE).perform()
    wait("Export broken off", lambda: "Export: auf dem Arbeitsplatz abgebrochen." in console_text(d)[start:])
    idle(d)
    time.sleep(0.5)
    assert not os.path.exists(target), "the export ran after Esc"


def digitised_points_after_a_reload(s, d):
    d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='Linie']").click()
    q = question(d, "position")
    points = [(477350, 5578520), (477400, 5578560), (477450, 5578540)]
    for p in points:
        time.sleep(0.3)
        click_plan(d, *p)
        q = question(d, "position", q["serial"])
    d.refresh()
    wait("the plan drawn again", lambda: drawn(d) >= 1)
    q = question(d, "position")

    def shown_points():
        return d.execute_script(
            "return window.workbench.map.getLayers().getArray().map((l) => l.getSource && l.getSource())"
            ".filter((src) => src && src.getFeatures).flatMap((src) => src.getFeatures())"
            ".filter((f) => f.getGeometry().getType() === 'Point').map((f) => f.getGeometry().getCoordinates())"
            ".filter((c) => c.length === 2);")
    got = wait("the points digitised so far", lambda: len(shown_points()) >= 3 and shown_points())
    for p in points:
        assert any(abs(x - p[0]) < 1 and abs(y - p[1]) < 1 for x, y in got), (p, got)
    lines = d.execute_script("return window.workbench.map.getLayers().getArray()[1].getSource().getFeatures()"
                             ".filter((f) => f.getGeometry().getType() === 'LineString').length")
    assert lines == 2, lines
    # The line goes on from the last of them; Enter ends it with all four points.
    click_plan(d, 477500, 5578560)
    q = question(d, "position", q["serial"])
    d.find_element(By.ID, "map").send_keys(Keys.ENTER)
    idle(d)
    start = len(console_text(d))
    type_command(d, "ViewElement /NOWINDOW")
    wait("the string with its four points", lambda: "Punkte=4" in console_text(d)[start:])
    idle(d)


def use(s, d, args):
    d.get(s.url)
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    dialog_with_a_typed_line(s, d)
    print_batch_at_the_pane(s, d)
    delete_plan_confirmation(s, d)
    esc_breaks_off(s, d)
    digitised_points_after_a_reload(s, d)


if __name__ == "__main__":
    run("tervalo-answers.", in_browser(use))
