"""A work file of one's own data in geographic coordinates (EPSG:4326 parcels written by GDAL), on the workbench
page in a real browser (Debian's chromium, headless, through selenium): the wheel zooms below half a degree
across, the view is set to a box 100 m across, the pointer's position reads in degrees to the pixel, the scale
bar's length is the metres it names, a click reaches the session at the pixel's precision, and a distance and
an area measured with the mouse are in metres as pyproj's geodesics (and shapely's polygon of the parcel as
GDAL reads it) give them. Exits 77 (skipped) only when no browser can start.

geographic_test.py --bin ... --plugins ... --data ... --demo ... (the demo is not used)"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_session import DemoSession  # noqa: E402
from workbench_test import (ActionChains, By, Keys, click_plan, console_text, drawn, idle,  # noqa: E402
                            in_browser, pointer_to, state, type_command, view, wait)

# Parcels of 0.0004 by 0.0003 degrees (about 29 m by 33 m) near Frankfurt.
X0, Y0, DX, DY, COLUMNS, ROWS = 8.6800, 50.1100, 0.0004, 0.0003, 8, 6


def write_parcels(folder):
    """The parcels as a shapefile in EPSG:4326, written by GDAL."""
    from osgeo import ogr, osr
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(4326)
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(os.path.join(folder, "parzellen.shp"))
    layer = ds.CreateLayer("parzellen", srs, ogr.wkbPolygon)
    layer.CreateField(ogr.FieldDefn("NR", ogr.OFTInteger))
    for i in range(COLUMNS):
        for j in range(ROWS):
            ring = ogr.Geometry(ogr.wkbLinearRing)
            for a, b in ((0, 0), (1, 0), (1, 1), (0, 1), (0, 0)):
                ring.AddPoint_2D(X0 + (i + a) * DX, Y0 + (j + b) * DY)
            polygon = ogr.Geometry(ogr.wkbPolygon)
            polygon.AddGeometry(ring)
            f = ogr.Feature(layer.GetLayerDefn())
            f.SetField("NR", 100 * i + j)
            f.SetGeometry(polygon)
            layer.CreateFeature(f)
    ds = None
    with open(os.path.join(folder, "init_Dorvelian"), "w") as f:
        f.write('Declare ordner\nExec RETURNADRESS/ordner "GetEnvironment TERVALO_DEMO /RETURN"\n'
                "InitializeParameter PLM$DEMO %ordner%\nLoad FORMAT/SHP NAME/parzellen VARIABLE/PLM$DEMO\n"
                "SetFullRange\nio_startService http 127.0.0.1:0\nEcho Befehle eingeben\n")


def parcel_as_gdal_reads_it(folder, number):
    from shapely.geometry import shape
    out = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "-where", "NR = %d" % number, "/vsistdout/",
                          os.path.join(folder, "parzellen.shp")], check=True, capture_output=True, text=True).stdout
    return shape(json.loads(out)["features"][0]["geometry"])


def pixel_to_position(d, px, py):
    return d.execute_script("return window.workbench.map.getCoordinateFromPixel([arguments[0], arguments[1]]);",
                            px, py)


def answered_positions(d, since):
    return [(float(x), float(y)) for x, y in re.findall(r"\[Antwort(?: auf „[^“]*“)?: #L ([-\d.]+) ([-\d.]+)\]",
                                                         console_text(d)[since:])]


def use(s, d, args):
    from pyproj import Geod
    geod = Geod(ellps="WGS84")
    d.get(s.url)
    wait("the plan drawn", lambda: drawn(d) >= 1)
    idle(d)
    system = state(d)["system"]
    assert system["name"] == "EPSG:4326" and system["geographic"] and abs(system["a"] - 6378137) < 1e-6, system

    # The wheel zooms in step by step, well below half a degree across.
    m = d.find_element(By.ID, "map")
    widths = [view(d)["hw"]]
    for _ in range(3):
        before = drawn(d)
        d.execute_script("""const m = document.querySelector('#map .ol-viewport'); const r = m.getBoundingClientRect();
            m.dispatchEvent(new WheelEvent('wheel', {deltaY: -300, deltaMode: 0, clientX: r.left + r.width / 2,
            clientY: r.top + r.height / 2, bubbles: true, cancelable: true}));""")
        wait("the view zoomed in", lambda: view(d)["hw"] < widths[-1] * 0.9)
        wait("the plan drawn again", lambda: drawn(d) > before)
        widths.append(view(d)["hw"])
    assert widths[-1] < 0.0008, widths

    # A box 100 m across, as pyproj's geodesic says, typed as a user would.
    lat = Y0 + 2.5 * DY
    lon_right = geod.fwd(X0 + DX, lat, 90, 100)[0]
    lat_top = geod.fwd(X0 + DX, lat, 0, 100)[1]
    type_command(d, "SetWindow %.9f %.9f %.9f %.9f" % (X0 + DX, lat, lon_right, lat_top))
    wait("the 100 m box", lambda: abs(view(d)["cx"] - (X0 + DX + lon_right) / 2) < 1e-7)
    idle(d)
    time.sleep(0.5)
    v = view(d)
    across = geod.inv(v["cx"] - v["hw"], v["cy"], v["cx"] + v["hw"], v["cy"])[2]
    down = geod.inv(v["cx"], v["cy"] - v["hh"], v["cx"], v["cy"] + v["hh"])[2]
    assert 99 < min(across, down) < 101.5, (across, down, v)
    res = d.execute_script("return window.workbench.map.getView().getResolution()")
    assert res < 2e-6, res

    # The pointer's position in degrees, to the pixel.
    w, h = m.size["width"], m.size["height"]
    at = pixel_to_position(d, w // 3, h // 2)
    ActionChains(d).move_to_element_with_offset(m, w // 3 - w // 2, 0).perform()
    time.sleep(0.2)
    shown = d.find_element(By.ID, "coords").text
    got = re.match(r"^([\d.]+)°\s+([\d.]+)°$", shown)
    assert got and len(got.group(1).split(".")[1]) >= 6, shown
    assert abs(float(got.group(1)) - at[0]) <= res and abs(float(got.group(2)) - at[1]) <= res, (shown, at)

    # The scale bar: its width in pixels is as many metres as it says, along the parallel it stands on.
    bar = d.find_element(By.CSS_SELECTOR, ".ol-scale-line-inner")
    label = re.match(r"^(\d+) (m|km|mm|cm)$", bar.text)
    assert label, bar.text
    metres = float(label.group(1)) * {"mm": 0.001, "cm": 0.01, "m": 1, "km": 1000}[label.group(2)]
    a = pixel_to_position(d, w // 2, h // 2)
    b = pixel_to_position(d, w // 2 + 100, h // 2)
    per_pixel = geod.inv(a[0], a[1], b[0], b[1])[2] / 100
    assert abs(bar.size["width"] * per_pixel - metres) < metres * 0.03, (bar.size, per_pixel, metres)

    # A distance measured with the mouse: the positions as the session took them, to the pixel; the distance
    # on the console, the frozen label and the status line in metres, as pyproj's geodesic.
    start = len(console_text(d))
    type_command(d, "ComputeDistanceOfTwoPoints MULTIPLE RUBBERBAND")
    wait("the first point's question", lambda: state(d)["position"] == 1)
    p1 = (X0 + DX + 0.00015, lat + 0.0001)
    p2 = (X0 + DX + 0.00105, lat + 0.00055)
    click_plan(d, *p1)
    wait("the next point's question", lambda: len(answered_positions(d, start)) == 1)
    pointer_to(d, *p2).perform()
    time.sleep(0.2)
    pointer_to(d, *p2).perform()
    status = re.match(r"Strecke ([\d.]+) m", d.find_element(By.ID, "measure").text)
    click_plan(d, *p2)
    said = wait("the distance", lambda: re.findall(r"^Abstand ([\d.]+)$", console_text(d)[start:], re.M))
    taken = answered_positions(d, start)
    assert len(taken) == 2, taken
    # (The pointer is placed to the whole pixel from the map's middle: within two pixels and a half.)
    for (x, y), (px, py) in zip(taken, (p1, p2)):
        assert abs(x - px) <= 2.5 * res and abs(y - py) <= 2.5 * res, (taken, p1, p2, res)
    lines = re.findall(r"#L ([-\d.]+) ([-\d.]+)", console_text(d)[start:])
    assert all(len(c.split(".")[1]) >= 7 for xy in lines for c in xy), lines
    expected = geod.inv(taken[0][0], taken[0][1], taken[1][0], taken[1][1])[2]
    assert abs(float(said[0]) - expected) < 0.0015, (said, expected)
    assert status and abs(float(status.group(1)) - expected) < 0.3, (status, expected)
    frozen = wait("the frozen label", lambda: [t for t in d.execute_script(
        "return window.workbench.overlay.getFeatures().map((f) => f.getStyle && f.getStyle())"
        ".filter((st) => st && st.getText && st.getText()).map((st) => st.getText().getText());")
        if t == said[0]])
    assert frozen, said
    ActionChains(d).send_keys(Keys.ESCAPE).perform()  # Esc ends the measurement
    idle(d)

    # An area measured with a click inside a parcel: square metres as pyproj's geodesic area of the parcel
    # shapely makes of GDAL's reading of the file.
    start = len(console_text(d))
    type_command(d, "ComputeArea")
    wait("the area's question", lambda: state(d)["waiting"] == 2 and state(d)["question"]["kind"] == "position")
    click_plan(d, X0 + 2.5 * DX, Y0 + 2.5 * DY)
    area = wait("the area", lambda: re.findall(r"Fläche ([\d.]+) m²", console_text(d)[start:]))
    ActionChains(d).send_keys(Keys.ESCAPE).perform()
    idle(d)
    parcel = parcel_as_gdal_reads_it(s.work, 200 + 2)
    expected_area = abs(geod.geometry_area_perimeter(parcel)[0])
    assert abs(float(area[0]) - expected_area) < 0.01, (area, expected_area)
    assert abs(expected_area - parcel.area) > 100, "square degrees are no square metres"


def main():
    ap = argparse.ArgumentParser()
    for a in ("--bin", "--plugins", "--data", "--demo"):
        ap.add_argument(a, required=True)
    args = ap.parse_args()
    folder = tempfile.mkdtemp(prefix="tervalo-geo-data.")
    session = None
    failed = None
    try:
        write_parcels(folder)
        args.demo = folder
        session = DemoSession(args, "tervalo-geo.", workfile="geo.wfl")
        in_browser(use)(session, args)
    except SystemExit:
        raise
    except Exception:
        failed = traceback.format_exc()
    finally:
        if session:
            session.end()
            session.reader.join(timeout=5)
        shutil.rmtree(folder, ignore_errors=True)
    if failed:
        print("FAILED:", failed, "\n(work folder kept: %s)\nthe session said:\n%s"
              % (session.work if session else "-", session.output() if session else ""))
        sys.exit(1)
    shutil.rmtree(session.work, ignore_errors=True)
    print("OK")


if __name__ == "__main__":
    main()
