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
    click_plan(d, *route[1])
    wait("the first distance", lambda: len(distances(start)) == 1)
    wait("the next point's question", lambda: state(d)["position"] == 1 and len(answers(d, start)) == 2)
    taken = [position_of(a) for a in answers(d, start)]
    first = math.dist(taken[0], taken[1])
    pointer_to(d, *route[2]).perform()
    time.sleep(0.2)
    pointer_to(d, *route[2]).perform()
    shown = d.find_element(By.ID, "measure").text
    m2 = re.match(r"Strecke ([\d.]+) m · gesamt ([\d.]+) m", shown)
    assert m2 and abs(float(m2.group(1)) - 40) < 2, shown
    assert abs(float(m2.group(2)) - (first + float(m2.group(1)))) < 0.01, (shown, first)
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
    assert "Unbekannter Befehl" not in console_text(d), console_text(d)


if __name__ == "__main__":
    run("tervalo-measure.", in_browser(measure), extra=("--reference",))
