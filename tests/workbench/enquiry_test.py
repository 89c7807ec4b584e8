"""The enquiry mode on the workbench page, used as a user would: `AuskunftStart` puts the plan types, searches,
themes and layers of the current plan type into the plan window's menus and an enquiry tool bar of its own;
the entries run what they stand for when clicked (a layer entry switches the layer and its check marks, a
search opens its dialog, which Esc closes, a theme runs its file, a plan type switches to its own entries),
and stopping the plan type leaves the demo's own menus and tool bar as they were. Exits 77 (skipped) only when
no browser can start.

enquiry_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (By, Keys, at, compare, console_text, drawn, idle, in_browser, map_shot,  # noqa: E402
                            state, type_command, wait)

TYPE = "Auskunft.Planarten.Musterdorf"
# The demo's plan type Musterdorf (its layer musterdorf is the demo's segment 150) with a search, a theme, a
# settings dialog and a leaflet, beside a second plan type Leitungen with a layer of its own.
CONFIGURATION = [
    "InitializeParameter Auskunft.Planartenliste VALUE/Musterdorf,Leitungen",
    "InitializeParameter %s.NameDE VALUE/Kataster" % TYPE,
    "InitializeParameter Auskunft.Planarten.Leitungen.NameDE VALUE/Leitungsnetz",
    "InitializeParameter %s.Suchenliste VALUE/Flurstueck" % TYPE,
    "InitializeParameter %s.Suche.Flurstueck.NameDE VALUE/Flurstück" % TYPE,
    "InitializeParameter %s.Suche.Flurstueck.Art VALUE/Dialog" % TYPE,
    "InitializeParameter %s.Suche.Flurstueck.Dialog VALUE/901" % TYPE,
    "InitializeParameter %s.Suche.Flurstueck.Icon VALUE/3" % TYPE,
    "InitializeParameter %s.Themenliste VALUE/Gebaeude" % TYPE,
    "InitializeParameter %s.Thema.Gebaeude.NameDE VALUE/Gebäude" % TYPE,
    "InitializeParameter %s.Thema.Gebaeude.Icon VALUE/5" % TYPE,
    'InitializeParameter %s.Layer.musterdorf.NameDE "Flur 3"' % TYPE,
    "InitializeParameter %s.Layerliste VALUE/musterdorf,leitungen" % TYPE,
    "InitializeParameter %s.Layer.leitungen.NameDE VALUE/Leitungen" % TYPE,
    "InitializeParameter %s.Layer.leitungen.Verzeichnis VALUE/151" % TYPE,
    "InitializeParameter %s.Layer.leitungen.Icon VALUE/12" % TYPE,
    "InitializeParameter %s.settingsTB VALUE/901" % TYPE,
    "InitializeParameter %s.Auskunftformular VALUE/merkblatt" % TYPE,
    'InitializeParameter %s.Stopbatch "Echo Kataster beendet"' % TYPE,
    "InitializeParameter Auskunft.Planarten.Leitungen.Layerliste VALUE/netz",
    "InitializeParameter Auskunft.Planarten.Leitungen.Layer.netz.NameDE VALUE/Netz",
    "InitializeParameter Auskunft.Planarten.Leitungen.Layer.netz.Verzeichnis VALUE/151",
    "InitializeParameter Auskunft.Planarten.Leitungen.Layer.netz.Icon VALUE/7",
    'InitializeParameter Auskunft.Planarten.Leitungen.Startbatch "Echo Leitungsnetz gestartet"',
]


# The enquiry layer "leitungen" of the plan type: three lines of a network over the demo's northern parcels,
# written with pyshp and loaded into a segment of their own (151).
NETWORK = [[(477320, 5578610), (477400, 5578500)], [(477330, 5578500), (477440, 5578600)],
           [(477470, 5578520), (477520, 5578610)]]
# Points on the lines away from the demo's own lines (a fifth, a third and a half along each).
NETWORK_PROBES = [(a[0] + f * (b[0] - a[0]), a[1] + f * (b[1] - a[1])) for (a, b) in NETWORK for f in (0.2, 0.35, 0.5)]


def write_network(folder):
    import shapefile  # python3-pyshp
    w = shapefile.Writer(os.path.join(folder, "leitungen"), shapeType=shapefile.POLYLINE)
    w.field("NAME", "C", 20)
    for i, line in enumerate(NETWORK):
        w.line([[list(p) for p in line]])
        w.record("L%d" % (i + 1))
    w.close()
    with open(os.path.join(folder, "flurstuecke.prj")) as src, open(os.path.join(folder, "leitungen.prj"), "w") as dst:
        dst.write(src.read())


def network_drawn(d, s):
    """How many of the probe points on the network's lines the page shows drawn (not in the parcels' fill)."""
    from PIL import Image
    time.sleep(0.3)
    shot = os.path.join(s.work, "probe.png")
    d.save_screenshot(shot)
    picture = Image.open(shot).convert("RGB")
    m = d.find_element(By.ID, "map").rect
    drawn_points = 0
    for x, y in NETWORK_PROBES:
        px, py, _, _ = at(d, x, y)
        near = [picture.getpixel((int(m["x"] + px + dx), int(m["y"] + py + dy))) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
        # The parcels' fill is a light yellow; a line is dark or the selection's blue.
        if any(sum(p) < 600 for p in near):
            drawn_points += 1
    return drawn_points


def tops(d):
    return [b.text for b in d.find_elements(By.CSS_SELECTOR, "#menubar .menu > button")]


def items(d, top):
    """The entries of the menu `top` as the page lists them (text, checked), the menu closed again."""
    d.find_element(By.XPATH, "//nav[@id='menubar']/div[button[text()='%s']]/button" % top).click()
    found = [(b.text, b.get_attribute("aria-checked")) for b in
             d.find_elements(By.XPATH, "//nav[@id='menubar']/div[button[text()='%s']]//li/button" % top)]
    close_menus(d)
    return found


def close_menus(d):
    """A click on the status line closes an open menu (a click on the plan would identify there)."""
    d.find_element(By.ID, "status").click()


def pick(d, top, entry):
    d.find_element(By.XPATH, "//nav[@id='menubar']/div[button[text()='%s']]/button" % top).click()
    d.find_element(By.XPATH, "//nav[@id='menubar']/div[button[text()='%s']]//li/button[text()='%s']"
                   % (top, entry)).click()


def buttons(d, kind=None):
    """The tool-bar buttons (of the tool bar of `kind`) with their pressed state and tool tip."""
    where = "#toolbars .toolbar" + ("[data-kind='%d']" % kind if kind else "") + " button"
    return [(b.text, b.get_attribute("aria-pressed"), b.get_attribute("title"))
            for b in d.find_elements(By.CSS_SELECTOR, where)]


def tool(d, name):
    return d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='%s']" % name)


def selected(d):
    return int(d.execute_script("return document.body.dataset.selected || '0'"))


def echoed(d, expression, expected):
    """The value a typed Echo shows for `expression`."""
    start = len(console_text(d))
    type_command(d, "Echo Wert=[%s]" % expression)
    wait("the echo of " + expression, lambda: "Wert=[" in console_text(d)[start + 12:])
    idle(d)
    out = console_text(d)[start:]
    value = out[out.rindex("Wert=[") + 6:]
    value = value[:value.index("]")]
    assert value == expected, (expression, value, expected)


def dialog_node(d, number):
    found = d.find_elements(By.CSS_SELECTOR, "#dialogs .dialog[data-dialog='%s']" % number)
    return found[0] if found else None


def modal(d, number):
    """Waits for dialog `number` to be answered on the page; its form."""
    node = wait("dialog %d" % number, lambda: dialog_node(d, number))
    wait("dialog %d answered" % number, lambda: state(d)["dialog"]["answering"] == number)
    return node


def escape(d, number):
    """Esc in the dialog cancels it; the dialog's title."""
    start = len(console_text(d))
    title = modal(d, number).find_element(By.TAG_NAME, "h2").text
    wait("the dialog's keyboard", lambda: d.switch_to.active_element.get_attribute("data-field"))
    d.switch_to.active_element.send_keys(Keys.ESCAPE)
    wait("dialog %d closed" % number, lambda: not dialog_node(d, number))
    idle(d)
    assert "nicht verstanden" not in console_text(d)[start:], console_text(d)[start:]
    return title


def demo_objects(demo):
    import shapefile  # python3-pyshp
    return sum(len(shapefile.Reader(os.path.join(demo, n)).shapes()) for n in ("flurstuecke", "gebaeude", "grenzpunkte"))


def use(s, d, args):
    d.get(s.url)
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    demo_tops, demo_buttons = tops(d), buttons(d)
    assert demo_tops == ["Ansicht", "Bearbeiten", "Auskunft"], demo_tops
    os.makedirs(os.path.join(s.work, "Themen"))
    with open(os.path.join(s.work, "Themen", "Gebaeude.cmd"), "w") as f:
        f.write("Echo Thema Gebäude gestartet\n")
    type_command(d, "InitializeParameter PLM$BATCH %s/" % s.work)
    idle(d)
    write_network(s.work)
    type_command(d, "Load FORMAT/SHP NAME/leitungen VARIABLE/PLM$DEMO SEGMENT/151 SILENT")
    idle(d)
    for line in CONFIGURATION:
        type_command(d, line)
        idle(d)

    # The mode starts: its pop-ups behind the demo's menus, its buttons as a tool bar of their own (the big one,
    # as "SYSTEM.BitmapSize" is not set); the layer, which is on, checked in both, and its segment selected.
    type_command(d, "AuskunftStart")
    wait("the enquiry menus", lambda: "Layer" in tops(d))
    idle(d)
    assert tops(d) == demo_tops + ["Planarten", "Suchen", "Themen", "Layer"], tops(d)
    assert items(d, "Planarten") == [("Kataster", None), ("Leitungsnetz", None)], items(d, "Planarten")
    assert items(d, "Suchen") == [("Flurstück", None)]
    assert items(d, "Themen") == [("Gebäude", None)]
    assert items(d, "Layer") == [("Flur 3", "true"), ("Leitungen", "true")], items(d, "Layer")
    assert buttons(d, 3) == demo_buttons, (buttons(d, 3), demo_buttons)
    # A bitmap number after "|Hilfe|" is no help text: the button's name is its tool tip.
    assert buttons(d, 5) == [("Suche Flurstück", None, "Suche Flurstück"), ("Thema Gebäude", None, "Thema Gebäude"),
                             ("Einstellungen", None, "Einstellungen"),
                             ("Layer leitungen", "true", "Layer leitungen"),
                             ("Merkblatt", None, "Merkblatt")], buttons(d, 5)
    # Every layer's objects are selected: the demo's in its default segment and the network.
    everything = demo_objects(args.demo)
    wait("the layers' objects selected", lambda: selected(d) == everything + len(NETWORK))
    d.find_element(By.XPATH, "//nav[@id='menubar']/div[button[text()='Layer']]/button").click()
    time.sleep(0.4)
    shot = os.path.join(s.work, "workbench_enquiry.png")
    d.save_screenshot(shot)
    m = d.find_element(By.ID, "map").rect
    compare(shot, os.path.join(args.reference, "workbench_enquiry.png"), s.work,
            (0, 0, int(m["x"] + m["width"]), int(m["y"] + m["height"])))
    close_menus(d)

    # The layer's menu entry switches it off: both check marks go, the state variable says so, its segment is
    # no longer drawn nor selected; its tool-bar button switches it on again.
    assert network_drawn(d, s) == len(NETWORK_PROBES), "the network drawn while its layer is on"
    pick(d, "Layer", "Leitungen")
    wait("the layer entry unchecked", lambda: items(d, "Layer") == [("Flur 3", "true"), ("Leitungen", "false")])
    wait("the layer button released", lambda: tool(d, "Layer leitungen").get_attribute("aria-pressed") == "false")
    wait("the network deselected", lambda: selected(d) == everything)
    idle(d)
    echoed(d, "%%%s.Layer.leitungen.Ein%%" % TYPE, "0")
    wait("the network no longer drawn", lambda: network_drawn(d, s) == 0)
    map_shot(d, s, args, "workbench_enquiry_layer_off.png")
    tool(d, "Layer leitungen").click()
    wait("the layer button pressed", lambda: tool(d, "Layer leitungen").get_attribute("aria-pressed") == "true")
    wait("the layer entry checked", lambda: items(d, "Layer") == [("Flur 3", "true"), ("Leitungen", "true")])
    wait("the network selected again", lambda: selected(d) == everything + len(NETWORK))
    idle(d)
    echoed(d, "%%%s.Layer.leitungen.Ein%%" % TYPE, "1")
    wait("the network drawn again", lambda: network_drawn(d, s) == len(NETWORK_PROBES))

    # The theme runs its file and becomes the current theme.
    start = len(console_text(d))
    pick(d, "Themen", "Gebäude")
    wait("the theme's file", lambda: "Thema Gebäude gestartet" in console_text(d)[start:])
    idle(d)
    echoed(d, "%Auskunft.CurrentThema%", "Gebaeude")

    # The search opens its dialog (the demo's parcel search), from the menu and from the tool bar; Esc closes it.
    pick(d, "Suchen", "Flurstück")
    assert "Flurstück suchen" in escape(d, 901)
    tool(d, "Suche Flurstück").click()
    escape(d, 901)
    # The settings button opens the plan type's settings dialog; the leaflet button its leaflet.
    tool(d, "Einstellungen").click()
    escape(d, 901)
    tool(d, "Merkblatt").click()
    node = modal(d, 30)
    assert node.find_element(By.TAG_NAME, "h2").text.startswith("Merkblatt"), node.text
    node.find_element(By.CSS_SELECTOR, "button[data-field='1']").click()
    wait("the leaflet closed", lambda: not dialog_node(d, 30))
    idle(d)

    # Another plan type: the old one's stop batch runs, its entries and buttons go, the new one's come.
    start = len(console_text(d))
    pick(d, "Planarten", "Leitungsnetz")
    wait("the new plan type's start batch", lambda: "Leitungsnetz gestartet" in console_text(d)[start:])
    idle(d)
    out = console_text(d)[start:]
    assert "Kataster beendet" in out and out.index("Kataster beendet") < out.index("Leitungsnetz gestartet"), out
    echoed(d, "%Auskunft.Planart%", "Auskunft.Planarten.Leitungen")
    assert tops(d) == demo_tops + ["Planarten", "Suchen", "Themen", "Layer"], tops(d)
    assert items(d, "Suchen") == [] and items(d, "Themen") == [], (items(d, "Suchen"), items(d, "Themen"))
    assert items(d, "Layer") == [("Netz", "true")], items(d, "Layer")
    # The leaflet button belongs to the mode, not to a plan type: it stays.
    assert buttons(d, 5) == [("Merkblatt", None, "Merkblatt"), ("Layer netz", "true", "Layer netz")], buttons(d, 5)
    assert buttons(d, 3) == demo_buttons
    # And back.
    pick(d, "Planarten", "Kataster")
    wait("the first plan type's entries again",
         lambda: items(d, "Layer") == [("Flur 3", "true"), ("Leitungen", "true")])
    idle(d)
    echoed(d, "%Auskunft.Planart%", TYPE)
    assert [b[0] for b in buttons(d, 5)] == ["Merkblatt", "Suche Flurstück", "Thema Gebäude", "Einstellungen",
                                             "Layer leitungen"], buttons(d, 5)

    # The plan type stopped: what it added goes, the demo's own menus and tool bar are as they were; the
    # plan-type menu and the leaflet button of the mode stay, to start a plan type again.
    start = len(console_text(d))
    type_command(d, 'AuskunftNewProfile "%s" /STOP' % TYPE)
    wait("the stop batch", lambda: "Kataster beendet" in console_text(d)[start:])
    idle(d)
    wait("the plan type's buttons gone", lambda: buttons(d, 5) == [("Merkblatt", None, "Merkblatt")])
    assert buttons(d, 3) == demo_buttons, buttons(d, 3)
    assert tops(d)[:3] == demo_tops and "Layer" not in tops(d) and "Themen" not in tops(d), tops(d)
    assert items(d, "Ansicht") == [("Gesamtansicht", None), ("Verkleinern", None)]
    assert items(d, "Planarten") == [("Kataster", None), ("Leitungsnetz", None)]


if __name__ == "__main__":
    run("tervalo-enquiry.", in_browser(use), extra=("--reference",))
