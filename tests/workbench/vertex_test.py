"""The demo's vertex tool and its Undo and Redo buttons as a user uses them, in a real browser (Debian's chromium,
headless, through selenium): the tool-bar button, a click near a parcel's corner (the place is marked before
anything moves), the corner's lines following the pointer, Esc (nothing moved), a click at the new place; then
Undo and Redo one step at a time, the plan drawn again each time. The parcels and boundary points are read
from the session's own feature service with GDAL after every step and compared with shapely. Exits 77
(skipped) only when no browser can start.

vertex_test.py --bin ... --plugins ... --data ... --demo ... --reference <folder of kept pictures>"""
import json
import os
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import run  # noqa: E402
from workbench_test import (map_shot, ActionChains, By, Keys, click_plan, compare, console_text, drawn,  # noqa: E402
                            idle, in_browser, pointer_to, state, type_command, wait)

from osgeo import gdal, ogr  # noqa: E402
from shapely.geometry import Point, shape  # noqa: E402

ogr.UseExceptions()
# Every read asks the session again.
gdal.SetConfigOption("OGR_WFS_USE_STREAMING", "NO")

# Parcel 124's ring begins and ends at its south-west corner, which parcel 123 and the street 100 share and
# where boundary point 3020 stands; its north-west corner is shared by 123 and 143.
SW = (477366.758, 5578450.041)
NW = (477368.41, 5578488.288)


def work_file(s):
    """Parcels {FLSTNR: polygon} and boundary points {PUNKTNR: point} as GDAL reads them from the session."""
    ds = gdal.OpenEx("WFS:http://127.0.0.1:%d/ogc_wfs" % s.port, gdal.OF_VECTOR,
                     open_options=["TRUST_CAPABILITIES_BOUNDS=NO"])
    parcels, points = {}, {}
    for f in ds.GetLayerByName("Flurstueck"):
        g = shape(json.loads(f.GetGeometryRef().ExportToJson()))
        g = g if g.geom_type == "Polygon" else list(g.geoms)[0]
        parcels[f.GetField("FLSTNR")] = g
    for f in ds.GetLayerByName("Grenzpunkt"):
        points[f.GetField("PUNKTNR")] = shape(json.loads(f.GetGeometryRef().ExportToJson()))
    return parcels, points


def same_state(a, b):
    pa, qa = a
    pb, qb = b
    return (pa.keys() == pb.keys() and qa.keys() == qb.keys() and
            all(list(pa[k].exterior.coords) == list(pb[k].exterior.coords) for k in pa) and
            all(qa[k].equals_exact(qb[k], 1e-6) for k in qa))


def changed(a, b):
    """The parcels and points that differ between two states."""
    return (sorted(k for k in a[0] if list(a[0][k].exterior.coords) != list(b[0][k].exterior.coords)),
            sorted(k for k in a[1] if not a[1][k].equals_exact(b[1][k], 1e-6)))


def at_corner(state, corner):
    """The parcels that have a vertex at `corner`."""
    return sorted(k for k, g in state[0].items() if any(near(c, corner, 1e-3) for c in g.exterior.coords))


def neighbours(state, corner):
    """The vertices next to `corner` along every ring that has it (for a ring's closing point, the second
    and the last but one)."""
    out = []
    for g in state[0].values():
        c = list(g.exterior.coords)
        for i, p in enumerate(c):
            if near(p, corner, 1e-3):
                out += [c[j] for j in (i - 1, i + 1) if 0 <= j < len(c)]
    return sorted(tuple(round(v, 3) for v in p) for p in out)


def corner_moved(before, after, corner, to):
    """The parcels of `before` with a vertex at `corner` have it at `to` in `after`, their rings closed and
    valid; no other parcel changed; the boundary point at `corner` is at `to` too."""
    sharing = at_corner(before, corner)
    assert changed(before, after)[0] == sharing, (changed(before, after), sharing)
    for nr in sharing:
        old, new = list(before[0][nr].exterior.coords), list(after[0][nr].exterior.coords)
        want = [to if near(p, corner, 1e-3) else p for p in old]
        assert len(new) == len(want) and all(near(p, q, 1e-3) for p, q in zip(new, want)), (nr, new, want)
        assert new[0] == new[-1] and after[0][nr].is_valid, (nr, new)
    points = [k for k, q in before[1].items() if q.distance(Point(corner)) < 1e-3]
    assert len(points) == 1 and changed(before, after)[1] == points, (points, changed(before, after))
    assert after[1][points[0]].distance(Point(to)) < 1e-3, after[1][points[0]]
    return sharing


def band(d):
    return d.execute_script(
        "return window.workbench.rubber.getFeatures().map(f => { const g = f.getGeometry();"
        " return g.getType() === 'Point' ? [g.getCoordinates()] : g.getCoordinates(); });")


def figures(d):
    return state(d).get("figures") or []


def markers(d):
    return d.execute_script(
        "return window.workbench.overlay.getFeatures().filter(f => f.getGeometry().getType() === 'Point')"
        ".map(f => f.getGeometry().getCoordinates());")


def button(d, entry):
    d.find_element(By.CSS_SELECTOR, "#toolbars button[data-entry='%s']" % entry).click()


def near(p, q, tolerance):
    return abs(p[0] - q[0]) <= tolerance and abs(p[1] - q[1]) <= tolerance


def take_vertex(d, x, y):
    """The tool, a click near (x, y); answers the band's figure once the new place is asked for."""
    button(d, "Punkt")
    wait("the question for the vertex", lambda: state(d)["waiting"] == 2)
    click_plan(d, x, y)
    return wait("the vertex's band", lambda: next((f for f in figures(d) if f["kind"] == "move"), None))


def undo_redo(s, d, args, entry, said):
    before = drawn(d)
    start = len(console_text(d))
    button(d, entry)
    wait(said, lambda: said in console_text(d)[start:])
    wait("the plan drawn again", lambda: drawn(d) > before)
    idle(d)


def vertex(s, d, args):
    d.get(s.url)
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    time.sleep(0.5)
    tools = [b.text for b in d.find_elements(By.CSS_SELECTOR, "#toolbars button")]
    assert "Punkt" in tools and "Rückgängig" in tools and "Wiederherstellen" in tools, tools
    start0 = work_file(s)

    # Nothing of the demo's own set-up is a step to undo.
    start = len(console_text(d))
    button(d, "Rückgängig")
    wait("the answer to Undo", lambda: "nichts rückgängig" in console_text(d)[start:])
    idle(d)
    assert same_state(work_file(s), start0)

    # Half a metre beside parcel 124's closing corner: that corner is taken and its place marked before
    # anything moves; the band holds the points there, the lines to their neighbours stretch.
    f = take_vertex(d, SW[0] + 0.4, SW[1] + 0.3)
    assert near((f["x"], f["y"]), SW, 1e-3), f
    assert any(near(m, SW, 1e-3) for m in markers(d)), markers(d)
    assert f["markers"] and all(near(m, SW, 1e-3) for m in f["markers"]), f["markers"]
    ends = sorted(tuple(round(c, 3) for c in seg[0]) for seg in f["stretch"])
    assert ends == neighbours(start0, SW), (ends, neighbours(start0, SW))
    assert all(near(seg[1], SW, 1e-3) for seg in f["stretch"]), f["stretch"]
    to = (SW[0] - 6, SW[1] + 5)
    pointer_to(d, *to).move_by_offset(1, 0).perform()
    per = d.execute_script("return window.workbench.map.getView().getResolution()")
    lines = wait("the stretched lines", lambda: [g for g in band(d) if len(g) == 2] or None)
    assert len(lines) == len(ends) and all(near(g[1], to, 4 * per) for g in lines), lines
    assert sorted(tuple(round(c, 3) for c in g[0]) for g in lines) == ends, lines
    map_shot(d, s, args, "workbench_vertex_band.png")
    # Esc: the band goes, nothing moved, no step to undo.
    d.find_element(By.ID, "map").send_keys(Keys.ESCAPE)
    idle(d)
    wait("the band gone", lambda: not figures(d) and not band(d))
    assert same_state(work_file(s), start0)
    # The mark of the old place goes with the command: the plan shows as at the start.
    wait("the mark gone", lambda: markers(d) == [])
    map_shot(d, s, args, "workbench_demo_map.png")

    # Taken again and clicked at its new place: every ring with that corner has it there and stays closed, the
    # boundary point goes with it.
    take_vertex(d, SW[0] + 0.4, SW[1] + 0.3)
    click_plan(d, *to)
    idle(d)
    wait("the band gone", lambda: not figures(d) and not band(d))
    moved1 = work_file(s)
    here = next(c for c in moved1[0]["124"].exterior.coords if near(c, to, 4 * per))
    assert corner_moved(start0, moved1, SW, here) == ["100", "123", "124"]
    wait("the mark gone after the move", lambda: markers(d) == [])

    # The north-west corner, shared with 123 and 143.
    f = take_vertex(d, NW[0] - 0.3, NW[1] - 0.4)
    assert near((f["x"], f["y"]), NW, 1e-3), f
    to2 = (NW[0] + 3, NW[1] - 6)
    click_plan(d, *to2)
    idle(d)
    moved2 = work_file(s)
    there = next(c for c in moved2[0]["124"].exterior.coords if near(c, to2, 4 * per))
    assert corner_moved(moved1, moved2, NW, there) == ["123", "124", "143"]
    # No mark of either old place is left, without a Clear.
    wait("the marks gone", lambda: markers(d) == [])
    map_shot(d, s, args, "workbench_vertex_moved.png")

    # Undo one step at a time, then Redo: the plan drawn again each time, the parcels still there.
    undo_redo(s, d, args, "Rückgängig", "Rückgängig gemacht: MoveKnot")
    assert same_state(work_file(s), moved1), changed(work_file(s), moved1)
    undo_redo(s, d, args, "Rückgängig", "Rückgängig gemacht: MoveKnot")
    assert same_state(work_file(s), start0), changed(work_file(s), start0)
    map_shot(d, s, args, "workbench_demo_map.png")
    start = len(console_text(d))
    button(d, "Rückgängig")
    wait("nothing more to undo", lambda: "Kein Schritt mehr" in console_text(d)[start:])
    idle(d)
    assert same_state(work_file(s), start0)
    undo_redo(s, d, args, "Wiederherstellen", "Wiederhergestellt: MoveKnot")
    assert same_state(work_file(s), moved1), changed(work_file(s), moved1)
    undo_redo(s, d, args, "Wiederherstellen", "Wiederhergestellt: MoveKnot")
    assert same_state(work_file(s), moved2), changed(work_file(s), moved2)
    map_shot(d, s, args, "workbench_vertex_moved.png")

    # MovePoint typed at the command line on parcel 101's closing corner: the ring's first and last point are
    # dragged together (the lines to both neighbours stretch), the click moves them and nothing else, and one
    # Undo puts the corner back with the parcel still there.
    corner = (477300.0, 5578400.0)
    before = work_file(s)
    type_command(d, "MovePoint %r %r /RUBBERBAND" % corner)
    f = wait("MovePoint's band", lambda: next((f for f in figures(d) if f["kind"] == "move"), None))
    ends = sorted(tuple(round(c, 3) for c in seg[0]) for seg in f["stretch"])
    assert ends == [(477300.0, 5578438.0), (477319.718, 5578400.521)], ends
    to3 = (477294.0, 5578428.0)
    click_plan(d, *to3)
    idle(d)
    after = work_file(s)
    assert changed(before, after) == (["101"], []), changed(before, after)
    ring = list(after[0]["101"].exterior.coords)
    assert ring[0] == ring[-1] and after[0]["101"].is_valid and len(ring) == len(before[0]["101"].exterior.coords)
    assert sum(1 for c in ring if near(c, to3, 4 * per)) == 2, ring
    undo_redo(s, d, args, "Rückgängig", "Rückgängig gemacht: MovePoint")
    assert same_state(work_file(s), before), changed(work_file(s), before)
    assert "Unbekannter Befehl" not in console_text(d), console_text(d)


if __name__ == "__main__":
    run("tervalo-vertex.", in_browser(vertex), extra=("--reference",))
