"""The demo's mouse as a GIS user uses it, in a real browser (Debian's chromium, headless, through selenium): a
click identifies the area clicked in (its attributes in the console, its knots marked, the view unmoved), a
click on nothing says so and shows nothing, a Ctrl-click selects the area clicked in rather than a nearer line
of another object. Exits 77 (skipped) only when no browser can start.

mouse_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (By, Keys, click_plan, compare, console_text, drawn, idle, in_browser,  # noqa: E402
                            state, type_command, view, wait)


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
    # parcel is what was clicked in.
    start = clicked(d, 477325, 5578420)
    said = wait("the parcel's attributes", lambda: "Wohnbaufläche" in console_text(d)[start:] and
                console_text(d)[start:])
    assert "FLSTNR  102" in said and "Dorfstraße" not in said, said
    assert "Kein Objekt gefunden" not in said, said
    now = view(d)
    assert all(abs(now[k] - before[k]) < 1e-6 for k in ("cx", "cy", "hw")), (before, now)
    # Its knots are marked where the plan lies as before.
    map_shot(d, s, args, "workbench_identify.png")
    assert marker_pixels(d, s) > 50

    # In the house: the house, not its parcel, and not the garage beside the click.
    start = clicked(d, 477331, 5578425)
    said = wait("the house's attributes", lambda: "Dorfstraße 3" in console_text(d)[start:] and
                console_text(d)[start:])
    assert "Wohnbaufläche" not in said and "Garage" not in said, said
    now = view(d)
    assert all(abs(now[k] - before[k]) < 1e-6 for k in ("cx", "cy", "hw")), (before, now)

    # West of the plan, 8 m from the nearest border: nothing, and it says so; no attributes shown, the
    # markers as they were.
    marked = marker_pixels(d, s)
    start = clicked(d, 477292, 5578420)
    said = wait("the note on nothing", lambda: "Kein Objekt gefunden" in console_text(d)[start:] and
                console_text(d)[start:])
    time.sleep(0.5)
    said = console_text(d)[start:]
    assert "FLSTNR" not in said and "Dorfstraße" not in said, said
    assert marker_pixels(d, s) == marked
    now = view(d)
    assert all(abs(now[k] - before[k]) < 1e-6 for k in ("cx", "cy", "hw")), (before, now)

    # Clear takes the markers of the clicks away: the plan as the demo starts.
    assert marker_pixels(d, s) > 100
    type_command(d, "Clear")
    idle(d)
    wait("the markers gone", lambda: marker_pixels(d, s) == 0)
    map_shot(d, s, args, "workbench_demo_map.png")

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
