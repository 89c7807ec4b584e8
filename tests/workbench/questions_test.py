"""The questions of commands on the workbench page, used as a user would: each shows over the plan with the
control its answer needs (a file list, yes/no buttons, a number field, a position) and says what it waits for;
a line typed into the console pane while a question waits answers it when it is an answer (a command the
user sends as the answer on the page's offer), and the page says so; Esc ends what "#CON" ends. Exits 77 (skipped) only when no browser can start.

questions_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import os
import sys
import time

# The harness of the demo's test is imported; no byte code of it is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (ActionChains, By, Keys, click_plan, compare, console_text, drawn, idle, in_browser,  # noqa: E402
                            state, type_command, view, wait)


def question(d, kind=None, after=0):
    """The open question (of `kind`, newer than serial `after`) as the page shows it."""
    def shown():
        s = state(d)
        q = s and s["waiting"] == 2 and s["question"]
        if not q or (kind and q["kind"] != kind) or q["serial"] <= after:
            return None
        p = d.find_element(By.ID, "prompt")
        if p.get_attribute("hidden") is not None or p.get_attribute("data-serial") != str(q["serial"]):
            return None
        return q
    return wait("a question%s" % (" of kind " + kind if kind else ""), shown)


def answered(d, serial):
    """The page's note on the answer of question `serial`, once it came."""
    return wait("the answer of question %d" % serial, lambda: (state(d)["answered"] or {}).get("serial") == serial
                and state(d)["answered"])


def use(s, d, args):
    d.get(s.url)
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    type_command(d, "Declare wahl")
    idle(d)

    # Browse FILE: the question with the files of the session's folder; the start folder outside them is not
    # listed, nor anything beyond the session's folders.
    type_command(d, 'Exec RETURNADRESS/wahl "Browse FILE"')
    q = question(d, "file")
    work = os.path.realpath(s.work)
    assert os.path.join(work, "flurstuecke.shp") in q["choices"], q["choices"]
    assert all(c.startswith(work + "/") for c in q["choices"]), q["choices"]
    assert q["text"], q
    prompt = d.find_element(By.ID, "prompt")
    assert q["text"] in prompt.find_element(By.CSS_SELECTOR, ".question").text
    options = prompt.find_elements(By.CSS_SELECTOR, ".files select option")
    assert "gebaeude.dbf" in [o.text for o in options], [o.text for o in options]
    # The command line says it answers the question.
    assert d.find_element(By.ID, "cmd").get_attribute("placeholder").startswith("Antwort auf:")
    shot = os.path.join(s.work, "workbench_question_file.png")
    d.save_screenshot(shot)
    r = prompt.rect
    compare(shot, os.path.join(args.reference, "workbench_question_file.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    # A command typed while Browse waits is not its answer unasked: the page says a question waits and offers
    # to send it as the answer, which then is taken, and the page says so where the user typed it.
    start = len(console_text(d))
    line = "AddAttribut ELN.AFLSTNR FLSTNR ID/db_ClassObjectByName(Flurstueck)"
    type_command(d, line)
    held = wait("the note on the line", lambda: d.find_elements(By.CSS_SELECTOR, "#held:not([hidden])"))[0]
    assert line in held.text and "wartet eine Frage" in held.text, held.text
    assert state(d)["question"]["serial"] == q["serial"] and (state(d)["held"] or {}).get("line") == line
    held.find_element(By.CSS_SELECTOR, "button[data-held='answer']").click()
    a = answered(d, q["serial"])
    assert a["line"] == line and a["kind"] == "file", a
    wait("the note on the answer", lambda: "[Antwort auf „%s“: %s]" % (q["text"], line) in console_text(d)[start:])
    idle(d)
    type_command(d, "Echo gewählt: %wahl%")
    wait("the chosen text", lambda: "gewählt: " + line in console_text(d))
    idle(d)

    # A file picked in the list (a double click) is the answer; Esc chooses nothing.
    type_command(d, 'Exec RETURNADRESS/wahl "Browse FILE"')
    q = question(d, "file", q["serial"])
    option = next(o for o in d.find_elements(By.CSS_SELECTOR, "#prompt .files select option")
                  if o.text == "grenzpunkte.shp")
    ActionChains(d).double_click(option).perform()
    assert answered(d, q["serial"])["line"] == os.path.join(work, "grenzpunkte.shp")
    idle(d)
    type_command(d, "Echo gewählt: %wahl%")
    wait("the picked file", lambda: "gewählt: " + os.path.join(work, "grenzpunkte.shp") in console_text(d))
    idle(d)
    type_command(d, "Declare leer")
    idle(d)
    type_command(d, 'Exec RETURNADRESS/leer "Browse FILE"')
    q = question(d, "file", q["serial"])
    d.find_element(By.CSS_SELECTOR, "#prompt input.answer").send_keys(Keys.ESCAPE)
    assert answered(d, q["serial"])["line"] == "#CON"
    idle(d)
    type_command(d, "Echo leer: [%leer%]")
    wait("nothing chosen", lambda: "leer: [0]" in console_text(d) or "leer: []" in console_text(d))
    idle(d)

    # AddAttribut's question: yes/no buttons. No keeps the attribute as it was, j by the keyboard overwrites.
    type_command(d, line)
    q = question(d, "yesno", q["serial"])
    assert q["text"].endswith("Überschreiben? (j/n)"), q
    buttons = d.find_elements(By.CSS_SELECTOR, "#prompt .controls button")
    assert [b.text for b in buttons] == ["Ja (j)", "Nein (n)"], [b.text for b in buttons]
    assert "default" in buttons[1].get_attribute("class")
    shot = os.path.join(s.work, "workbench_question_yesno.png")
    d.save_screenshot(shot)
    r = d.find_element(By.ID, "prompt").rect
    compare(shot, os.path.join(args.reference, "workbench_question_yesno.png"), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    # A click into the plan (away from the question's box) is no answer to it.
    click_plan(d, 477450, 5578600)
    time.sleep(0.5)
    assert state(d)["question"]["serial"] == q["serial"] and state(d)["waiting"] == 2
    assert "beantwortet diese Frage nicht" in d.find_element(By.CSS_SELECTOR, "#prompt .hint").text
    buttons[1].click()
    assert answered(d, q["serial"])["line"] == "n"
    idle(d)
    type_command(d, line)
    q = question(d, "yesno", q["serial"])
    d.execute_script("document.activeElement.blur()")
    ActionChains(d).send_keys("j").perform()
    assert answered(d, q["serial"])["line"] == "j"
    idle(d)

    # ZoomAbsolut: a number field that takes numbers only, then the centre as a position.
    v0 = view(d)
    type_command(d, "ZoomAbsolut")
    q = question(d, "number", q["serial"])
    field = d.find_element(By.CSS_SELECTOR, "#prompt input.answer")
    field.send_keys("zwei" + Keys.ENTER)
    wait("the refusal", lambda: d.find_element(By.CSS_SELECTOR, "#prompt .note").text == "Keine Zahl")
    assert state(d)["question"]["serial"] == q["serial"]
    field.clear()
    field.send_keys("500" + Keys.ENTER)
    assert answered(d, q["serial"])["line"] == "500"
    q = question(d, "position", q["serial"])
    hint = d.find_element(By.CSS_SELECTOR, "#prompt .hint").text
    assert "#CON" in hint and "bricht ab" not in hint, hint
    click_plan(d, 477400, 5578500)
    a = answered(d, q["serial"])
    assert a["line"].startswith("#L "), a
    idle(d)
    v1 = view(d)
    assert abs(v1["cx"] - 477400) < 2 and abs(v1["cy"] - 5578500) < 2, v1
    assert v1["hw"] < v0["hw"] * 0.9, (v0, v1)

    # DisplaySignatur DEL asks its ranges: each a text answer of its own, typed in the prompt's field.
    type_command(d, "DisplaySignatur DEL")
    for _ in range(3):
        q = question(d, "text", q["serial"])
        d.find_element(By.CSS_SELECTOR, "#prompt input.answer").send_keys(Keys.ENTER)
        answered(d, q["serial"])
    idle(d)

    # The polygon's (j/n/a): yes, no and cancel; Esc cancels as a does.
    type_command(d, "SetFullRange")
    wait("the whole plan", lambda: abs(view(d)["hw"] - v0["hw"]) < v0["hw"] * 0.2)
    idle(d)
    type_command(d, "SelectObjectsInPolygon SEL/IN NEW")
    # The first corner: a position that a dragged box answers too.
    q = question(d, "box", q["serial"])
    for x, y in ((477420, 5578560), (477520, 5578620)):
        # As the digitising of the demo's test: the page settles on the new question before the next click.
        time.sleep(0.3)
        click_plan(d, x, y)
        assert answered(d, q["serial"])["line"].startswith("#L "), state(d)["answered"]
        q = question(d, None, q["serial"])
    d.find_element(By.ID, "map").send_keys(Keys.ENTER)
    q = question(d, "yesnoall", q["serial"])
    assert q["text"].endswith("(j/n/a)"), q
    assert [b.text for b in d.find_elements(By.CSS_SELECTOR, "#prompt .controls button")] == \
        ["Ja (j)", "Nein (n)", "Abbrechen (a)"]
    d.execute_script("document.activeElement.blur()")
    ActionChains(d).send_keys(Keys.ESCAPE).perform()
    assert answered(d, q["serial"])["line"] == "#CON"
    idle(d)

    # A dialog is no question of its own: Esc in its field and its close box are its cancel (the close
    # control), never an answer the dialog does not understand.
    for how in ("escape", "close box"):
        d.find_element(By.XPATH, "//nav[@id='menubar']//button[text()='Auskunft']").click()
        d.find_element(By.XPATH, "//nav[@id='menubar']//li/button[starts-with(text(),'Flurstück suchen')]").click()
        form = wait("the dialog's form", lambda: d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog"))[0]
        field = form.find_element(By.CSS_SELECTOR, "input[data-field='101']")
        wait("the dialog answered from the page", lambda: not field.get_attribute("disabled"))
        assert d.find_element(By.ID, "prompt").get_attribute("hidden") is not None
        if how == "escape":
            # Laid out from its definition in dialog units (1.5 by 1.625 pixels): the dialog at (40, 40), the
            # field at (100, 8) 150 wide, the list at (100, 24) 48 high, the buttons side by side at y 96.
            frame = d.find_element(By.ID, "mapframe").rect
            assert abs(form.rect["x"] - frame["x"] - 60) < 2 and abs(form.rect["y"] - frame["y"] - 65) < 2, \
                form.rect
            inner = form.find_element(By.CSS_SELECTOR, "form").rect
            f = field.rect
            assert abs(f["x"] - inner["x"] - 150) < 2 and abs(f["width"] - 225) < 2, (f, inner)
            lst = form.find_element(By.CSS_SELECTOR, "select[data-field='102']").rect
            assert abs(lst["y"] - inner["y"] - 39) < 2 and abs(lst["height"] - 78) < 2, (lst, inner)
            assert abs(f["y"] - inner["y"] - 13) < 2, (f, inner)
            b1 = form.find_element(By.CSS_SELECTOR, "button[data-field='1']").rect
            b2 = form.find_element(By.CSS_SELECTOR, "button[data-field='2']").rect
            assert abs(b1["y"] - b2["y"]) < 1 and abs(b2["x"] - b1["x"] - 120) < 2, (b1, b2)
            assert not form.find_elements(By.CSS_SELECTOR, "button[data-field='-4']")
            shot = os.path.join(s.work, "workbench_dialog_layout.png")
            d.save_screenshot(shot)
            r = form.rect
            compare(shot, os.path.join(args.reference, "workbench_dialog_layout.png"), s.work,
                    (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
            field.send_keys("104" + Keys.ESCAPE)
        else:
            form.find_element(By.CSS_SELECTOR, "h2 button.close").click()
        wait("the dialog closed by " + how, lambda: not d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog"))
        idle(d)
    assert "nicht verstanden" not in console_text(d), console_text(d)
    assert "Gesucht:" not in console_text(d), console_text(d)

    # A dialog numbered 0 (MenueToScreen without a number) is a dialog, not "none": the session does not answer
    # it, so it is modeless and its buttons run their fields' commands as commands of their own, never as an
    # answer "1" at the prompt. Without a place it cascades; its buttons stand at their places, side by side
    # (20 dialog units apart).
    with open(os.path.join(s.work, "haupt.MEN"), "w") as f:
        f.write("---- DE MENU 0\n2 1\n---- DE MENU 1\nEcho Feld eins\n---- DE MENU 2\nEcho Feld zwei\n")
    start = len(console_text(d))
    type_command(d, "MenueToScreen " + os.path.join(s.work, "haupt"))
    box = wait("the menu's dialog", lambda: d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog[data-dialog='0']"))[0]
    idle(d)
    assert state(d)["dialog"]["answering"] is None, state(d)["dialog"]
    b1 = box.find_element(By.CSS_SELECTOR, "button[data-field='1']")
    b2 = box.find_element(By.CSS_SELECTOR, "button[data-field='2']")
    assert abs(b2.rect["x"] - b1.rect["x"] - 30) < 2 and abs(b1.rect["y"] - b2.rect["y"]) < 1, (b1.rect, b2.rect)
    frame = d.find_element(By.ID, "mapframe").rect
    assert abs(box.rect["x"] - frame["x"] - 16) < 2 and abs(box.rect["y"] - frame["y"] - 16) < 2, box.rect
    menu = "#dialogs .dialog[data-dialog='0'] "
    live = wait("the menu's buttons live at the prompt", lambda: all(
        b.is_enabled() for b in d.find_elements(By.CSS_SELECTOR, menu + "button[data-field]")) and
        d.find_element(By.CSS_SELECTOR, menu + "button[data-field='1']"))
    live.click()
    wait("the first field's command", lambda: "Feld eins" in console_text(d)[start:])
    idle(d)
    assert "Unbekannter Befehl" not in console_text(d)[start:], console_text(d)[start:]
    d.find_element(By.CSS_SELECTOR, menu + "h2 button.close").click()
    wait("the menu's dialog closed", lambda: not d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog[data-dialog='0']"))

    # A script's click lies within its window: fractions outside 0 to 1 are refused and click nothing.
    type_command(d, "Declare klick")
    idle(d)
    start = len(console_text(d))
    type_command(d, 'Exec RETURNADRESS/klick "MouseClick Planfenster 1.5 0.5"')
    idle(d)
    type_command(d, "Echo Klick: %klick%")
    wait("the refused click", lambda: "Klick: 1" in console_text(d)[start:])
    assert "FLSTNR" not in console_text(d)[start:], console_text(d)[start:]
    idle(d)

    # A script changes the demo's tool-bar button by its window's tool bar, whatever size it was shown with:
    # disabled, a tooltip, a new text.
    def button(name):
        found = d.find_elements(By.CSS_SELECTOR, "#toolbars button[data-entry='%s']" % name)
        return found[0] if found else None
    start = len(console_text(d))
    type_command(d, "io_SetMenuEntryStatus TOOLBAR -2 STATE Linie DISABLED")
    wait("the disabled button", lambda: button("Linie") and not button("Linie").is_enabled())
    type_command(d, "io_SetMenuEntryStatus TOOLBAR -2 TOOLTIP Linie Gesperrt")
    wait("the tooltip", lambda: button("Linie").get_attribute("title") == "Gesperrt")
    type_command(d, "io_SetMenuEntryStatus TOOLBAR -2 STATE Linie")
    wait("the button enabled again", lambda: button("Linie").is_enabled())
    type_command(d, "io_SetMenuEntryStatus TOOLBAR -2 TEXT Gesamt Alles")
    wait("the new text", lambda: button("Alles") and button("Alles").text == "Alles")
    idle(d)
    assert "Kein Menüeintrag" not in console_text(d)[start:], console_text(d)[start:]
    assert "Unbekannter Befehl" not in console_text(d), console_text(d)

    # A position asked for can be shown at the plan's bottom edge: the question stands in the console pane
    # above the command line, never over the plan, and a click there reaches the session at its place.
    last = (state(d)["answered"] or {}).get("serial", 0)
    type_command(d, "ZoomAbsolut")
    q = question(d, "number", last)
    d.find_element(By.CSS_SELECTOR, "#prompt input.answer").send_keys("1000" + Keys.ENTER)
    assert answered(d, q["serial"])["line"] == "1000"
    q = question(d, "position", q["serial"])
    prompt, pane, plan = (d.find_element(By.ID, n).rect for n in ("prompt", "console", "map"))
    assert pane["x"] <= prompt["x"] and prompt["x"] + prompt["width"] <= pane["x"] + pane["width"] + 1, (prompt, pane)
    assert prompt["x"] >= plan["x"] + plan["width"], (prompt, plan)
    shot = os.path.join(s.work, "workbench_question_position.png")
    time.sleep(0.4)
    d.save_screenshot(shot)
    compare(shot, os.path.join(args.reference, "workbench_question_position.png"), s.work,
            (int(plan["x"]), int(plan["y"]), int(plan["x"] + plan["width"]), int(plan["y"] + plan["height"])))
    compare(shot, os.path.join(args.reference, "workbench_question_position_prompt.png"), s.work,
            (int(prompt["x"]), int(prompt["y"]), int(prompt["x"] + prompt["width"]), int(prompt["y"] + prompt["height"])))
    # Twenty pixels above the plan's bottom edge, where the question used to stand over the plan: the map is
    # what is there.
    px, py = 300, int(plan["height"]) - 20
    hit = d.execute_script("const e = document.elementFromPoint(arguments[0], arguments[1]);"
                           "return e && e.closest('#map') ? 'map' : (e ? e.id || e.className : null);",
                           plan["x"] + px, plan["y"] + py)
    assert hit == "map", hit
    expected = d.execute_script("return window.workbench.map.getCoordinateFromPixel([arguments[0], arguments[1]]);",
                                px, py)
    resolution = d.execute_script("return window.workbench.map.getView().getResolution();")
    ActionChains(d).move_to_element_with_offset(d.find_element(By.ID, "map"), int(px - plan["width"] / 2),
                                                int(py - plan["height"] / 2)).click().perform()
    a = answered(d, q["serial"])
    words = a["line"].split()
    assert words[0] == "#L" and len(words) == 3, a
    x, y = float(words[1]), float(words[2])
    assert abs(x - expected[0]) <= 1.5 * resolution and abs(y - expected[1]) <= 1.5 * resolution, (a, expected)
    idle(d)
    # The command took it: the view is centred there.
    v = view(d)
    assert abs(v["cx"] - x) < 0.01 and abs(v["cy"] - y) < 0.01, (v, x, y)


if __name__ == "__main__":
    run("tervalo-questions.", in_browser(use), extra=("--reference",))
