"""Measuring and digitising with the demo's tool bar and the mouse alone, in a real browser (Debian's chromium,
headless, through selenium): the area tool measures the parcel clicked in (a right click subtracts, a typed
position counts too) with the running sum, each area as GDAL reads the parcel from the demo's shapefile; the
distance tool shows the length so far while the pointer moves and prints the total; the area digitising tool
makes a closed area of the clicked points in the work file. Exits 77 (skipped) only when no browser can start.

measure_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import json
import math
import os
import re
import sqlite3
import struct
import subprocess
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (map_shot, By, Keys, click_plan, compare, console_text, drawn, idle, in_browser,  # noqa: E402
                            pointer_to, state, type_command, wait)


def parcels(demo):
    """The parcels of the demo's shapefile as GDAL reads them: number -> (area, shapely polygon)."""
    from shapely.geometry import shape
    out = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "/vsistdout/", os.path.join(demo, "flurstuecke.shp")],
                         check=True, capture_output=True, text=True).stdout
    found = {}
    for f in json.loads(out)["features"]:
        g = shape(f["geometry"])
        found[f["properties"]["FLSTNR"]] = (g.area, g)
    return found


def buildings(demo):
    from shapely.geometry import shape
    out = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "/vsistdout/", os.path.join(demo, "gebaeude.shp")],
                         check=True, capture_output=True, text=True).stdout
    return [shape(f["geometry"]) for f in json.loads(out)["features"]]


def tool(d, entry):
    d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='%s']" % entry).click()


def question(d):
    s = state(d)
    return s and s["waiting"] == 2 and s["question"]


def answers(d, since):
    """The lines the session took as answers since `since`, as the page shows them."""
    return re.findall(r"\[Antwort(?: auf „[^“]*“)?: ([^\]]*)\]", console_text(d)[since:])


def position_of(line):
    m = re.match(r"#[PLRC] ([-\d.]+) ([-\d.]+)", line)
    return (float(m.group(1)), float(m.group(2))) if m else None


def band_labels(d):
    """The labels the page shows with the running band, as they read now."""
    return d.execute_script("return window.workbench.bandLabels.getFeatures().map((f) => f.get('words'))")


def shown_texts(d):
    """The display texts the page shows over the plan (the frozen labels among them)."""
    return d.execute_script(
        "return window.workbench.overlay.getFeatures().map((f) => f.getStyle && f.getStyle())"
        ".filter((st) => st && st.getText && st.getText()).map((st) => st.getText().getText())")


def measure(s, d, args):
    from shapely.geometry import Point, Polygon
    areas = parcels(args.demo)
    houses = buildings(args.demo)
    d.get(s.url)
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    time.sleep(0.5)

    # ---- Area: a click in parcel 102 adds it, a right click in 123 takes it off, a typed position in 104
    # adds that one; each lies in its parcel and in no building (the fixture's own check).
    picks = {"102": (477325, 5578420), "123": (477356, 5578480), "104": (477378, 5578411)}
    for number, p in picks.items():
        assert areas[number][1].contains(Point(p)) and not any(h.contains(Point(p)) for h in houses), number
    start = len(console_text(d))
    tool(d, "Flächeninhalt")
    q = wait("the area question", lambda: question(d))
    assert q["kind"] == "position" and q["choices"][:2] == ["#P", "#L"], q
    hint = d.find_element(By.CSS_SELECTOR, "#prompt .hint").text
    assert "Klick links: #P" in hint and "rechts: #L" in hint, hint

    def result_lines():
        return re.findall(r"Fläche ([-\d.]+) m²  Summe ([-\d.]+) m²", console_text(d)[start:])

    click_plan(d, *picks["102"])
    said = wait("the first area", lambda: len(result_lines()) == 1 and result_lines())
    area, total = float(said[0][0]), float(said[0][1])
    assert abs(area - areas["102"][0]) < 1e-3 and abs(total - areas["102"][0]) < 1e-3, (said, areas["102"][0])
    wait("the next area question", lambda: question(d) and question(d)["kind"] == "position")
    # The measured parcel highlighted, the plan unmoved.
    wait("the parcel highlighted", lambda: d.execute_script(
        "return window.workbench.overlay.getFeatures().some((f) => f.get('highlight'))"))
    map_shot(d, s, args, "workbench_measure_area.png")
    click_plan(d, *picks["123"], button="right")
    said = wait("the second area", lambda: len(result_lines()) == 2 and result_lines())
    expected = areas["102"][0] - areas["123"][0]
    assert abs(float(said[1][0]) - areas["123"][0]) < 1e-3 and abs(float(said[1][1]) - expected) < 1e-3, said
    wait("the next area question", lambda: question(d) and question(d)["kind"] == "position")
    # A position typed while the question waits answers it as a click would.
    type_command(d, "#P %.3f %.3f" % picks["104"])
    said = wait("the third area", lambda: len(result_lines()) == 3 and result_lines())
    expected += areas["104"][0]
    assert abs(float(said[2][1]) - expected) < 1e-3, said
    # Outside every area: nothing to measure, and the question stays.
    click_plan(d, 477292, 5578420)
    wait("the note on nothing", lambda: "Keine Fläche zu messen" in console_text(d)[start:])
    assert len(result_lines()) == 3
    d.find_element(By.ID, "map").send_keys(Keys.ESCAPE)
    idle(d)
    assert "Eingabe abgebrochen" not in console_text(d)[start:], console_text(d)[start:]
    assert not d.execute_script("return window.workbench.rubber.getFeatures().length"), "no band after the picks"

    # ---- Distance: the length so far follows the pointer after the first point; the total when it ends.
    def distances(since):
        return re.findall(r"^Abstand ([\d.]+)$", console_text(d)[since:], re.M)

    start = len(console_text(d))
    tool(d, "Strecke")
    wait("the first point's question", lambda: state(d)["position"] == 1)
    m = d.find_element(By.ID, "map")
    route = [(477340, 5578500), (477400, 5578500), (477400, 5578540)]
    click_plan(d, *route[0])
    time.sleep(0.3)
    wait("the second point's question", lambda: state(d)["position"] == 1 and
         len(answers(d, start)) == 1)
    taken = [position_of(a) for a in answers(d, start)]
    pointer_to(d, *route[1]).perform()
    time.sleep(0.2)
    pointer_to(d, *route[1]).perform()
    shown = d.find_element(By.ID, "measure").text
    m1 = re.match(r"Strecke ([\d.]+) m · gesamt ([\d.]+) m", shown)
    assert m1, shown
    assert abs(float(m1.group(1)) - 60) < 2 and abs(float(m1.group(2)) - float(m1.group(1))) < 1e-6, shown
    # The band's label reads the piece's length to the pointer with the command's 3 decimals, as it moves; the
    # raw expression never shows.
    # (The label measures from the point the session took, the read-out from the page's click: within 2 mm.)
    def reads(labels, *lengths):
        return len(labels) == 1 and re.match(r"^\d+\.\d{3}(\n\d+\.\d{3})?$", labels[0]) and all(
            abs(float(a) - b) < 0.002 for a, b in zip(labels[0].split("\n"), lengths)) and \
            len(labels[0].split("\n")) == len(lengths)

    assert reads(band_labels(d), float(m1.group(1))), (band_labels(d), shown)
    # One rounding for one distance: the read-out measures between the positions the session takes, so that
    # it gives the label's figure to the last decimal.
    assert band_labels(d)[0] == m1.group(1), (band_labels(d), shown)
    assert not any("%" in t for t in shown_texts(d)), shown_texts(d)
    pointer_to(d, route[1][0] - 20, route[1][1]).perform()
    time.sleep(0.2)
    nearer = re.match(r"Strecke ([\d.]+) m", d.find_element(By.ID, "measure").text).group(1)
    assert reads(band_labels(d), float(nearer)) and abs(float(nearer) - 40) < 2, (band_labels(d), nearer)
    assert band_labels(d)[0] == nearer, (band_labels(d), nearer)
    pointer_to(d, *route[1]).perform()
    click_plan(d, *route[1])
    wait("the first distance", lambda: len(distances(start)) == 1)
    wait("the next point's question", lambda: state(d)["position"] == 1 and len(answers(d, start)) == 2)
    taken = [position_of(a) for a in answers(d, start)]
    first = math.dist(taken[0], taken[1])
    # The read-out after the click: the same total as the console's line.
    total_shown = re.match(r"Strecke ([\d.]+) m · gesamt ([\d.]+) m", d.find_element(By.ID, "measure").text)
    assert total_shown and total_shown.group(2) == distances(start)[0], (total_shown, distances(start))
    # The first piece's label is frozen at the length the session printed, along the piece.
    wait("the first label frozen", lambda: distances(start)[0] in shown_texts(d))
    pointer_to(d, *route[2]).perform()
    time.sleep(0.2)
    pointer_to(d, *route[2]).perform()
    shown = d.find_element(By.ID, "measure").text
    m2 = re.match(r"Strecke ([\d.]+) m · gesamt ([\d.]+) m", shown)
    assert m2 and abs(float(m2.group(1)) - 40) < 2, shown
    assert abs(float(m2.group(2)) - (first + float(m2.group(1)))) < 0.01, (shown, first)
    # A later piece's label: the piece and the whole chain so far, both to the pointer.
    live = band_labels(d)
    assert reads(live, float(m2.group(1)), first + float(m2.group(1))), (live, shown, first)
    assert live[0] == m2.group(1) + "\n" + m2.group(2), (live, shown)
    map_shot(d, s, args, "workbench_measure_distance.png")
    click_plan(d, *route[2])
    wait("the second distance", lambda: len(distances(start)) == 2)
    m.send_keys(Keys.ESCAPE)
    idle(d)
    taken = [position_of(a) for a in answers(d, start) if position_of(a)]
    total = float(distances(start)[-1])
    assert abs(total - (math.dist(taken[0], taken[1]) + math.dist(taken[1], taken[2]))) < 0.002, (total, taken)
    assert abs(total - 100) < 2, total
    assert d.find_element(By.ID, "measure").text == ""
    # Ended: the running piece and its label are gone, the finished pieces keep their labels, each with the
    # lengths the session printed (the second with the chain's total).
    wait("no band label", lambda: band_labels(d) == [])
    second = "%.3f" % math.dist(taken[1], taken[2])
    labels = wait("the frozen labels", lambda: (lambda t: t if len(t) == 2 else None)(
        [t for t in shown_texts(d) if re.match(r"^[\d.]+(\n[\d.]+)?$", t)]))
    assert sorted(labels) == sorted([distances(start)[0], second + "\n" + distances(start)[1]]), \
        (labels, distances(start), second)

    # ---- An area digitised: four clicks, Enter ends it and closes it back to its first point.
    start = len(console_text(d))
    tool(d, "Fläche")
    wait("the first point's question", lambda: state(d)["position"] == 1)
    corners = [(477470, 5578560), (477500, 5578560), (477500, 5578590), (477470, 5578590)]
    for i, c in enumerate(corners):
        click_plan(d, *c)
        time.sleep(0.3)
        wait("the next point's question", lambda: state(d)["position"] == 1 and len(answers(d, start)) == i + 1)
    pointer_to(d, 477480, 5578575).perform()
    m.send_keys(Keys.ENTER)
    idle(d)
    taken = [position_of(a) for a in answers(d, start) if position_of(a)]
    assert len(taken) == 4, taken
    start = len(console_text(d))
    type_command(d, "ViewElement /NOWINDOW")
    wait("the digitised area", lambda: "Punkte=5" in console_text(d)[start:])
    idle(d)
    start = len(console_text(d))
    type_command(d, "ComputeArea /OPEN")
    said = wait("its area", lambda: re.findall(r"Fläche ([\d.]+) m²", console_text(d)[start:]))
    assert abs(float(said[0]) - Polygon(taken).area) < 1e-3, (said, Polygon(taken).area)
    idle(d)
    # The new area is one of the work file's: an area pick inside it now measures it.
    start = len(console_text(d))
    tool(d, "Flächeninhalt")
    wait("the area question", lambda: question(d))
    click_plan(d, 477485, 5578575)
    said = wait("the new area measured", lambda: re.findall(r"Fläche ([\d.]+) m²", console_text(d)[start:]))
    assert abs(float(said[0]) - Polygon(taken).area) < 1e-3, (said, Polygon(taken).area)
    d.find_element(By.ID, "map").send_keys(Keys.ESCAPE)
    idle(d)

    # ---- The area tool broken off: Esc at once, and Esc after one point, leave no object in the work file
    # (neither an empty one nor one with a lone point); Esc after three points closes the area, as the tool's
    # help says. The work file is saved and read with sqlite3 after each.
    saves = []

    def areas_in_work_file():
        saves.append(1)
        start = len(console_text(d))
        type_command(d, "Save")
        type_command(d, "Echo gespeichert-%d" % len(saves))
        wait("the save", lambda: "gespeichert-%d" % len(saves) in console_text(d)[start:])
        idle(d)
        db = sqlite3.connect("file:%s?mode=ro" % os.path.join(s.work, "demo.wfl"), uri=True)
        try:
            rows = db.execute("SELECT o.id, (SELECT count(*) FROM tervalo_elements e WHERE e.object = o.id) "
                              "FROM tervalo_objects o WHERE o.keys = ? AND (o.flag_word & 4) = 0",
                              (struct.pack("<h", 901),)).fetchall()
        finally:
            db.close()
        return [n for _, n in rows]

    before = areas_in_work_file()
    assert before == [1], before  # the area digitised above: one object with its string
    help_text = d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='Fläche']").get_attribute("title")
    assert "Esc schließt sie" in help_text, help_text
    start = len(console_text(d))
    tool(d, "Fläche")
    wait("the first point's question", lambda: state(d)["position"] == 1)
    m.send_keys(Keys.ESCAPE)
    idle(d)
    assert "Linie mit weniger als zwei Punkten verworfen" in console_text(d)[start:], console_text(d)[start:]
    assert areas_in_work_file() == before
    # Nothing of the broken-off tool is left to undo: the first undo takes back the area digitised before,
    # the whole area in one step (its object with its string), and redo brings it back.
    start = len(console_text(d))
    tool(d, "Rückgängig")
    wait("the undo", lambda: "Rückgängig gemacht: Object" in console_text(d)[start:])
    idle(d)
    assert areas_in_work_file() == [], "the area taken back whole"
    start = len(console_text(d))
    tool(d, "Wiederherstellen")
    wait("the redo", lambda: re.search(r"Object", console_text(d)[start:]))
    idle(d)
    assert areas_in_work_file() == before

    start = len(console_text(d))
    tool(d, "Fläche")
    wait("the first point's question", lambda: state(d)["position"] == 1)
    click_plan(d, 477520, 5578560)
    wait("the next point's question", lambda: state(d)["position"] == 1 and len(answers(d, start)) == 1)
    m.send_keys(Keys.ESCAPE)
    idle(d)
    assert "Linie mit weniger als zwei Punkten verworfen" in console_text(d)[start:], console_text(d)[start:]
    assert areas_in_work_file() == before

    start = len(console_text(d))
    tool(d, "Fläche")
    wait("the first point's question", lambda: state(d)["position"] == 1)
    for i, c in enumerate([(477520, 5578560), (477545, 5578560), (477545, 5578590)]):
        click_plan(d, *c)
        time.sleep(0.3)
        wait("the next point's question", lambda: state(d)["position"] == 1 and len(answers(d, start)) == i + 1)
    m.send_keys(Keys.ESCAPE)
    idle(d)
    taken = [position_of(a) for a in answers(d, start) if position_of(a)]
    start = len(console_text(d))
    type_command(d, "ViewElement /NOWINDOW")
    wait("the area closed by Esc", lambda: "Punkte=4" in console_text(d)[start:])
    idle(d)
    start = len(console_text(d))
    type_command(d, "ComputeArea /OPEN")
    said = wait("its area", lambda: re.findall(r"Fläche ([\d.]+) m²", console_text(d)[start:]))
    assert abs(float(said[0]) - Polygon(taken).area) < 1e-3, (said, Polygon(taken).area)
    idle(d)
    assert sorted(areas_in_work_file()) == [1, 1]
    assert "Unbekannter Befehl" not in console_text(d), console_text(d)


if __name__ == "__main__":
    run("tervalo-measure.", in_browser(measure), extra=("--reference",))
