"""Each kind of question a command asks, on the workbench page of the demo: the question shows with the words the
command said and the control of its kind (a text field, a hidden field for a password, yes/no buttons and a
third one for cancel, a number field, the buttons of a choice, a position by a click, a file list). Each is
answered once from the page's control and once by a line typed into the command line; each time the page notes
the answer and the session shows that it took it. Exits 77 (skipped) only when no browser can start.

question_kinds_test.py --bin ... --plugins ... --data ... --demo ..."""
import json
import os
import sys

# The harness of the demo's test is imported; no byte code of it is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from questions_test import answered, question  # noqa: E402
from workbench_test import (ActionChains, By, Keys, at, click_plan, console_text, drawn, idle, in_browser, state,  # noqa: E402
                            type_command, view, wait)


def boundary_points(demo):
    """The boundary points of the demo, read from its shapefile with pyshp."""
    import shapefile
    with shapefile.Reader(os.path.join(demo, "grenzpunkte")) as r:
        return [tuple(s.points[0]) for s in r.shapes()]


def clear_of_question(d, points):
    """The first of `points` shown in the plan window and not under the question's box."""
    r = d.find_element(By.ID, "prompt").rect
    m = d.find_element(By.ID, "map").rect
    for x, y in points:
        px, py, w, h = at(d, x, y)
        px, py = px + m["x"], py + m["y"]
        inside = m["x"] + 20 < px < m["x"] + w - 20 and m["y"] + 20 < py < m["y"] + h - 20
        covered = r["x"] - 10 < px < r["x"] + r["width"] + 10 and r["y"] - 10 < py < r["y"] + r["height"] + 10
        if inside and not covered:
            return x, y
    raise AssertionError("no boundary point clear of the question")


def field(d, value):
    """Types `value` into the question's field and sends it with its OK button."""
    box = d.find_element(By.CSS_SELECTOR, "#prompt input.answer")
    box.clear()
    box.send_keys(value)
    d.find_element(By.CSS_SELECTOR, "#prompt form.answer button[type=submit]").click()


def button(d, label):
    found = [b for b in d.find_elements(By.CSS_SELECTOR, "#prompt .controls button") if b.text == label]
    assert found, [b.text for b in d.find_elements(By.CSS_SELECTOR, "#prompt .controls button")]
    found[0].click()


def echoed(d, s, command, start):
    """The value a command returns, through a variable and Echo."""
    idle(d)
    type_command(d, 'Exec RETURNADRESS/wert "%s"' % command)
    idle(d)
    type_command(d, "Echo Wert: [%wert%]")
    text = wait("the value", lambda: "Wert: [" in console_text(d)[start:] and console_text(d)[start:])
    return text[text.rindex("Wert: [") + 7:].split("]")[0]


def use(s, d, args):
    d.get(s.url)
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    type_command(d, "Declare wert")
    idle(d)
    work = os.path.realpath(s.work)
    points = boundary_points(args.demo)

    def half_width():
        return view(d)["hw"]

    # One row a kind: the command, the kind and words of its question, the answer from the page's control and
    # the typed one, and what shows that the session took the answer.
    rows = [
        {"kind": "text", "command": "InitializeParameter ASK PLM$FRAGE", "words": "neuer Wert",
         "page": lambda: field(d, "Hofweg 3"), "page_line": "Hofweg 3", "typed": "Feldweg 7",
         "took": lambda line, start: echoed(d, s, "InitializeParameter RETURN PLM$FRAGE NOQUOTE", start) == line},
        {"kind": "position", "command": "ViewPoint", "words": "Punkt:",
         "page": lambda: click_plan(d, *clear_of_question(d, points)), "page_line": None,
         "typed": "%.3f %.3f" % points[-1],
         "took": lambda line, start: "Punkt 1 von" in console_text(d)[start:]},
        {"kind": "secret", "command": "Login USER/pruefer", "words": "Kennwort:",
         "page": lambda: field(d, "geheim-Seite"), "page_line": "", "typed": "geheim-Zeile",
         "took": lambda line, start: "Die Anmeldung ist fehlgeschlagen" in console_text(d)[start:]},
        {"kind": "yesno", "command": "LoadTable ST kataster", "words": "(j/n)",
         "page": lambda: button(d, "Ja (j)"), "page_line": "j", "typed": "n",
         # The command reads on no more: the table was loaded with the answer.
         "took": lambda line, start: state(d)["waiting"] == 1},
        {"kind": "yesnoall", "command": 'Exec RETURNADRESS/wert "io_YesNoCancel Weiter?"', "words": "Weiter?",
         "page": lambda: button(d, "Nein (n)"), "page_line": "n", "typed": "j",
         "took": None},  # the value the variable got, below
        {"kind": "number", "command": "ZoomOut", "words": "Zoomfaktor",
         "page": lambda: (field(d, "zwei"), refused(), field(d, "2")), "page_line": "2", "typed": "4",
         "took": lambda line, start: abs(half_width() / before[0] - float(line)) < 1e-6 * float(line)},
        {"kind": "choice", "command": "LoadTable", "words": "Tabellenart",
         "choices": ["SY", "LIB", "DETAIL", "SG", "ST", "LT", "HD", "TX", "AT", "CH"],
         "page": lambda: button(d, "ST"), "page_line": "ST", "typed": "TX",
         # The next question, the table's name, asks on: then an empty name ends the command.
         "took": lambda line, start: next_question("text", "Name der Tabelle")},
        {"kind": "file", "command": 'Exec RETURNADRESS/wert "Browse FILE"', "words": "",
         "page": lambda: ActionChains(d).double_click(next(
             o for o in d.find_elements(By.CSS_SELECTOR, "#prompt .files select option") if o.text == "gebaeude.shp"))
         .perform(), "page_line": os.path.join(work, "gebaeude.shp"), "typed": os.path.join(work, "flurstuecke.dbf"),
         "took": lambda line, start: took_variable(line, start)},
    ]
    last_value = [None]
    before = [None]

    def refused():
        wait("the word refused", lambda: d.find_element(By.CSS_SELECTOR, "#prompt .note").text == "Keine Zahl")
        assert state(d)["waiting"] == 2 and state(d)["question"]["kind"] == "number"

    def next_question(kind, words):
        q = question(d, kind)
        assert words in q["text"], q
        d.find_element(By.ID, "cmd").send_keys(Keys.ENTER)  # the empty name ends it
        idle(d)
        return True

    def took_variable(line, start):
        idle(d)
        type_command(d, "Echo Wert: [%wert%]")
        return wait("the chosen value", lambda: "Wert: [%s]" % line in console_text(d)[start:])

    serial = 0
    for row in rows:
        for way in ("page", "typed"):
            idle(d)
            before[0] = half_width()
            start = len(console_text(d))
            type_command(d, row["command"])
            q = question(d, row["kind"], serial)
            serial = q["serial"]
            where = "%s (%s)" % (row["kind"], way)
            assert row["words"] in q["text"], (where, q)
            prompt = d.find_element(By.ID, "prompt")
            shown = prompt.find_element(By.CSS_SELECTOR, ".question").text
            # The question says what it waits for: its words, or the kind's own when the command said none.
            assert shown and (not q["text"] or q["text"] in shown), (where, shown)
            assert d.find_element(By.ID, "cmd").get_attribute("placeholder").startswith("Antwort auf: "), where
            if "choices" in row:
                assert q["choices"] == row["choices"], (where, q)
                labels = [b.text for b in prompt.find_elements(By.CSS_SELECTOR, ".controls button")]
                assert labels == row["choices"], (where, labels)
            if row["kind"] in ("yesno", "yesnoall"):
                labels = [b.text for b in prompt.find_elements(By.CSS_SELECTOR, ".controls button")]
                assert labels == ["Ja (j)", "Nein (n)"] + (["Abbrechen (a)"] if row["kind"] == "yesnoall" else []), \
                    (where, labels)
            if row["kind"] == "number":
                assert prompt.find_element(By.CSS_SELECTOR, "input.answer").get_attribute("placeholder") == "Zahl"
            if row["kind"] == "secret":
                assert prompt.find_element(By.CSS_SELECTOR, "input.answer").get_attribute("type") == "password"
                assert d.find_element(By.ID, "cmd").get_attribute("type") == "password", where
            if row["kind"] == "position":
                assert not prompt.find_elements(By.CSS_SELECTOR, "input.answer"), where
                assert "Klick links" in prompt.find_element(By.CSS_SELECTOR, ".hint").text, where
            if way == "page":
                row["page"]()
                line = row["page_line"]
            else:
                line = row["typed"]
                type_command(d, line)
            a = answered(d, q["serial"])
            if row["kind"] == "position" and way == "page":
                assert a["line"].startswith("#L "), (where, a)
            elif row["kind"] == "secret":
                # A password is kept nowhere the page can see: no line, the note says it came.
                assert a["line"] == "", (where, a)
            else:
                assert a["line"] == line, (where, a)
            note = "[Antwort auf „%s“: " % q["text"] if q["text"] else "[Antwort: "
            wait("the note on the answer of " + where, lambda: note in console_text(d)[start:])
            if row["kind"] == "yesnoall":
                idle(d)
                type_command(d, "Echo Wert: [%wert%]")
                text = wait("the answer's value", lambda: "Wert: [" in console_text(d)[start:] and
                            console_text(d)[start:])
                last_value[0] = text[text.rindex("Wert: [") + 7:].split("]")[0]
                assert last_value[0] == {"n": "0", "j": "1"}[line], (where, last_value[0])
            else:
                assert wait("the session taking the answer of " + where, lambda: row["took"](line, start)), where
            if row["kind"] == "secret":
                for secret in ("geheim-Seite", "geheim-Zeile"):
                    assert secret not in console_text(d), where
                    assert secret not in json.dumps(state(d)), where
                assert "(verborgen)" in console_text(d)[start:], where
            idle(d)
    # The password is not in the command line's history either.
    box = d.find_element(By.ID, "cmd")
    for _ in range(12):
        box.send_keys(Keys.ARROW_UP)
        assert "geheim" not in box.get_attribute("value")
    box.clear()
    assert d.find_element(By.ID, "cmd").get_attribute("type") == "text"
    assert "Unbekannter Befehl" not in console_text(d), console_text(d)


if __name__ == "__main__":
    run("tervalo-question-kinds.", in_browser(use))
