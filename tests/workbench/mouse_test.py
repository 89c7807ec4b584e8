"""The demo's mouse as a GIS user uses it, in a real browser (Debian's chromium, headless, through selenium): a
click identifies the area clicked in (it is highlighted, its knots marked, its attributes stand in the
information window, the view unmoved), a click on nothing says so and shows nothing, a later command takes the
marks and the window away, a Ctrl-click selects the area clicked in rather than a nearer line of another
object. Exits 77 (skipped) only when no browser can start.

mouse_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (By, Keys, attributes, click_plan, compare, console_text, drawn, idle,  # noqa: E402
                            in_browser, information, state, type_command, view, wait)


def selected_look(d):
    return d.execute_script(
        "return window.workbench.selection.getFeatures().map(f => f.getGeometry().getCoordinates());")


def flat(coordinates):
    """The positions of nested coordinate lists."""
    if coordinates and isinstance(coordinates[0], (int, float)):
        return [coordinates]
    return [p for c in coordinates for p in flat(c)]


def bounds(coordinates):
    points = flat(coordinates)
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return min(xs), min(ys), max(xs), max(ys)


def map_shot(d, s, args, name):
    time.sleep(0.3)
    shot = os.path.join(s.work, name)
    d.save_screenshot(shot)
    r = d.find_element(By.ID, "map").rect
    compare(shot, os.path.join(args.reference, name), s.work,
            (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))


def marker_pixels(d, s):
    """The pixels of the map in the markers' violet, as the screen shows them now."""
    from PIL import Image
    time.sleep(0.3)
    shot = os.path.join(s.work, "markers.png")
    d.save_screenshot(shot)
    r = d.find_element(By.ID, "map").rect
    a = Image.open(shot).convert("RGB").crop(
        (int(r["x"]), int(r["y"]), int(r["x"] + r["width"]), int(r["y"] + r["height"])))
    return sum(1 for p in a.getdata() if p[2] > 100 and p[1] < 80 and p[0] > 60)


def highlighted(d):
    """The bounds of each highlighted line the page shows."""
    return [bounds(c) for c in d.execute_script(
        "return window.workbench.overlay.getFeatures().filter(f => f.get('highlight'))"
        ".map(f => f.getGeometry().getCoordinates());")]


def near(b, box, tolerance=1.5):
    return all(abs(p - q) < tolerance for p, q in zip(b, box))


def clicked(d, x, y, keys=()):
    """Clicks at a plan position at the prompt and answers what the console said from then on."""
    start = len(console_text(d))
    click_plan(d, x, y, keys=keys)
    time.sleep(0.3)
    idle(d)
    return start


def identify(s, d, args):
    d.get(s.url)
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    time.sleep(0.5)
    before = dict(view(d))

    # In parcel 102 beside its house: the house's corner lies 3 m away, the parcel's own border 5 m; the
    # parcel is what was clicked in. It is highlighted, and its attributes stand in the information window.
    parcel = (477320, 5578399, 477345, 5578438)
    start = clicked(d, 477325, 5578420)
    shown = wait("the parcel's attributes", lambda: attributes(d).get("NUTZUNG") == "Wohnbaufläche" and
                 attributes(d))
    assert shown["FLSTNR"] == "102" and "ADRESSE" not in shown, shown
    assert "Kein Objekt gefunden" not in console_text(d)[start:], console_text(d)[start:]
    lines = wait("the parcel highlighted", lambda: highlighted(d))
    assert len(lines) == 1 and near(lines[0], parcel), lines
    now = view(d)
    assert all(abs(now[k] - before[k]) < 1e-6 for k in ("cx", "cy", "hw")), (before, now)
    # Its knots are marked and its outline highlighted where the plan lies as before, the window beside it.
    map_shot(d, s, args, "workbench_identify.png")
    assert marker_pixels(d, s) > 50

    # In the house: the house, not its parcel, and not the garage beside the click; the parcel's highlight and
    # attributes give way to the house's.
    clicked(d, 477331, 5578425)
    shown = wait("the house's attributes", lambda: attributes(d).get("ADRESSE") == "Dorfstraße 3" and
                 attributes(d))
    assert "NUTZUNG" not in shown and "Garage" not in shown.values(), shown
    lines = wait("only the house highlighted", lambda: len(highlighted(d)) == 1 and
                 not near(highlighted(d)[0], parcel) and highlighted(d))
    house = lines[0]
    assert parcel[0] < house[0] < house[2] < parcel[2] and parcel[1] < house[1] < house[3] < parcel[3], house
    now = view(d)
    assert all(abs(now[k] - before[k]) < 1e-6 for k in ("cx", "cy", "hw")), (before, now)

    # West of the plan, 8 m from the nearest border: nothing, and it says so; the house's attributes, highlight
    # and markers as they were.
    marked = marker_pixels(d, s)
    start = clicked(d, 477292, 5578420)
    said = wait("the note on nothing", lambda: "Kein Objekt gefunden" in console_text(d)[start:] and
                console_text(d)[start:])
    time.sleep(0.5)
    said = console_text(d)[start:]
    assert "FLSTNR" not in said and "Dorfstraße" not in said, said
    assert marker_pixels(d, s) == marked
    assert attributes(d).get("ADRESSE") == "Dorfstraße 3" and highlighted(d) == [house]
    now = view(d)
    assert all(abs(now[k] - before[k]) < 1e-6 for k in ("cx", "cy", "hw")), (before, now)

    # The next command takes what the click showed away: its markers, its highlight, its window.
    assert marker_pixels(d, s) > 50
    type_command(d, "Echo weiter")
    idle(d)
    wait("the markers gone", lambda: marker_pixels(d, s) == 0)
    wait("the highlight and the window gone", lambda: not highlighted(d) and information(d) is None)
    map_shot(d, s, args, "workbench_demo_map.png")

    # Clear takes the markers of a click away as well.
    clicked(d, 477325, 5578420)
    wait("the parcel's marks", lambda: marker_pixels(d, s) > 50 and highlighted(d))
    type_command(d, "Clear")
    idle(d)
    wait("the markers gone", lambda: marker_pixels(d, s) == 0 and not highlighted(d))

    # Ctrl-click in parcel 102 beside its house: the parcel is selected, alone.
    start = clicked(d, 477325, 5578420, keys=(Keys.CONTROL,))
    wait("the selection of the click", lambda: "1 Objekte selektiert" in console_text(d)[start:])
    look = wait("the selection's look", lambda: len(selected_look(d)) == 1 and selected_look(d))
    xmin, ymin, xmax, ymax = bounds(look[0])
    assert abs(xmin - 477320) < 1.5 and abs(xmax - 477345) < 1.5 and abs(ymin - 5578399) < 1.5 and \
        abs(ymax - 5578438) < 1.5, (xmin, ymin, xmax, ymax)
    now = view(d)
    assert all(abs(now[k] - before[k]) < 1e-6 for k in ("cx", "cy", "hw")), (before, now)
    assert "Unbekannter Befehl" not in console_text(d), console_text(d)


if __name__ == "__main__":
    run("tervalo-mouse.", in_browser(identify), extra=("--reference",))
