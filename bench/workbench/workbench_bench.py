"""From a wheel zoom or a pan in the workbench page to the redrawn plan, measured in headless chromium: on the
demo, and on the rendering benchmark's 100,000 parcels at a window where parcels are legible (480 m across, the
parcels 20 m wide with their numbers); in the same page a detail window (view -3, `WindowCreateNewView`) over
the same place, zoomed and panned the same way, its rounds alternating with the plan window's; beside it, in
the same run, QGIS drawing the same windows at the same size headless (QgsMapRendererParallelJob on the same
data as shapefiles: filled parcels with outlines, hatched buildings, the numbers as labels). Prints median and
p99 with the machine's load. With --cpus the session, the browser and QGIS run on those cores (taskset).

workbench_bench.py --bin --plugins --data --demo --make-plan <workbench_make_plan> [--runs 25] [--cpus 8-11]"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "workbench"))
from demo_session import DemoSession  # noqa: E402
from workbench_test import browser  # noqa: E402

from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

SIZE = (1280, 800)


def load():
    return open("/proc/loadavg").read().split()[0]


def p99(values):
    v = sorted(values)
    return v[min(len(v) - 1, int(round(0.99 * (len(v) - 1))))]


def summary(name, ms):
    return "%-34s median %7.1f ms  p99 %7.1f ms  (%d runs)" % (name, statistics.median(ms), p99(ms), len(ms))


# In the page: the time from the last wheel or pointer-up event in a window to its new picture being loaded,
# for the plan window ("plan") and the detail window -3 ("detail").
PROBE = """
window.__bench = {};
const probe = (key, vp, src) => {
  const b = window.__bench[key] = {input: 0, done: [], loads: 0};
  for (const t of ['wheel', 'pointerup']) vp.addEventListener(t, () => b.input = performance.now(), true);
  src.on('imageloadstart', () => b.loads++);
  src.on('imageloadend', () => {
    const t = performance.now();
    requestAnimationFrame(() => b.done.push([b.input, t]));
  });
};
probe('plan', document.querySelector('#map .ol-viewport'), window.workbench.map.getLayers().item(0).getSource());
const detail = window.workbench.details.get(-3);
if (detail) probe('detail', detail.map.getViewport(), detail.source);
"""

WINDOWS = {"plan": "#map", "detail": "#details .detail[data-view='-3'] .detailmap"}


def measure(d, runs, kinds, windows=("plan",)):
    """Rounds of each kind in each window, the windows alternating within a round; also the pictures loaded
    per gesture."""
    out = {(w, k): [] for w in windows for k in kinds}
    loads = {w: 0 for w in windows}
    for i in range(runs + 1):  # the first of each kind warms up and is not counted
        for k in kinds:
            for w in windows:
                m = d.find_element(By.CSS_SELECTOR, WINDOWS[w])
                key = "return window.__bench['%s']" % w
                n = len(d.execute_script(key + ".done"))
                started = d.execute_script(key + ".loads")
                if k == "zoom":
                    ActionChains(d).scroll_from_origin(
                        __import__("selenium.webdriver.common.actions.wheel_input", fromlist=["ScrollOrigin"])
                        .ScrollOrigin.from_element(m), 0, -120 if i % 2 == 0 else 120).perform()
                else:
                    dx = 80 if i % 2 == 0 else -80
                    ActionChains(d).move_to_element(m).click_and_hold().move_by_offset(dx // 2, 0)\
                        .move_by_offset(dx // 2, 0).release().perform()
                deadline = time.time() + 60
                while time.time() < deadline:
                    done = d.execute_script(key + ".done")
                    if len(done) > n:
                        break
                    time.sleep(0.005)
                start, end = done[-1]
                if i:
                    out[(w, k)].append(end - start)
                time.sleep(0.4)
                if i:
                    loads[w] += d.execute_script(key + ".loads") - started
    return out, {w: loads[w] / (runs * len(kinds)) for w in windows}


def open_page(url, view=None, detail=None):
    d, why = browser()
    if d is None:
        sys.exit("no browser: " + why)
    d.set_window_size(*SIZE)
    d.get(url)
    deadline = time.time() + 60
    while time.time() < deadline and not d.execute_script("return document.body.dataset.drawn"):
        time.sleep(0.1)
    if view:
        # The picture of the new view is awaited: a measurement must not catch the whole plan's first picture.
        before = int(d.execute_script("return document.body.dataset.drawn || '0'"))
        d.execute_script("const v = window.workbench.map.getView(); v.setCenter([arguments[0], arguments[1]]);"
                         " v.setResolution(arguments[2]);", *view)
        deadline = time.time() + 120
        while time.time() < deadline and int(d.execute_script("return document.body.dataset.drawn")) <= before:
            time.sleep(0.1)
        time.sleep(1)
    if detail:
        # A detail window over the middle of the plan window's place, as large as the side pane takes it.
        m = d.execute_script("const m = window.workbench.map; return m.getView().calculateExtent(m.getSize());")
        cx, cy, hw = (m[0] + m[2]) / 2, (m[1] + m[3]) / 2, (m[2] - m[0]) / 4
        box = d.find_element(By.ID, "cmd")
        box.send_keys("WindowCreateNewView 10 10 %d %d %.3f %.3f %.3f %.3f ID/-3 TITLE/Detail"
                      % (detail[0], detail[1], cx - hw, cy - hw * detail[1] / detail[0], cx + hw,
                         cy + hw * detail[1] / detail[0]) + "\n")
        deadline = time.time() + 60
        while time.time() < deadline and not d.execute_script(
                "const n = document.querySelector(\"#details .detail[data-view='-3']\");"
                " return n && Number(n.dataset.drawn || 0) > 0"):
            time.sleep(0.1)
        time.sleep(1)
    d.execute_script(PROBE)
    return d


def detail_size(d):
    return d.execute_script("const m = window.workbench.details.get(-3).map; return m.getSize();")


def parse_cpus(text):
    cpus = set()
    for part in text.split(","):
        a, _, b = part.partition("-")
        cpus.update(range(int(a), int(b or a) + 1))
    return cpus


def window_of(d):
    return d.execute_script("const m = window.workbench.map; return [m.getView().calculateExtent(m.getSize()),"
                            " m.getSize()];")


def qgis_times(folder, extent, size, runs):
    code = r"""
import sys, time, statistics, json
from qgis.core import (QgsApplication, QgsVectorLayer, QgsMapSettings, QgsMapRendererParallelJob, QgsRectangle,
                       QgsFillSymbol, QgsPalLayerSettings, QgsVectorLayerSimpleLabeling, QgsTextFormat,
                       QgsCoordinateReferenceSystem)
from qgis.PyQt.QtCore import QSize
from qgis.PyQt.QtGui import QColor, QFont
QgsApplication.setPrefixPath('/usr', True)
app = QgsApplication([], False)
app.initQgis()
folder, x1, y1, x2, y2, w, h, runs = sys.argv[1], *map(float, sys.argv[2:6]), int(sys.argv[6]), int(sys.argv[7]), int(sys.argv[8])
parcels = QgsVectorLayer(folder + '/parcels.shp', 'parcels', 'ogr')
buildings = QgsVectorLayer(folder + '/buildings.shp', 'buildings', 'ogr')
# The shapefiles carry no projection of their own: they are in the plan's EPSG:25832.
for layer in (parcels, buildings):
    layer.setCrs(QgsCoordinateReferenceSystem('EPSG:25832'))
parcels.renderer().setSymbol(QgsFillSymbol.createSimple({'color': '217,234,211', 'outline_color': '0,0,0', 'outline_width': '0.13'}))
buildings.renderer().setSymbol(QgsFillSymbol.createSimple({'style': 'b_diagonal', 'color': '96,96,96', 'outline_color': '0,0,128', 'outline_width': '0.26'}))
s = QgsPalLayerSettings(); s.fieldName = 'nummer'; s.placement = QgsPalLayerSettings.OverPoint
f = QgsTextFormat(); f.setFont(QFont('DejaVu Sans')); f.setSize(8); s.setFormat(f)
parcels.setLabeling(QgsVectorLayerSimpleLabeling(s)); parcels.setLabelsEnabled(True)
ms = QgsMapSettings()
ms.setLayers([buildings, parcels]); ms.setDestinationCrs(QgsCoordinateReferenceSystem('EPSG:25832'))
ms.setExtent(QgsRectangle(x1, y1, x2, y2)); ms.setOutputSize(QSize(w, h)); ms.setBackgroundColor(QColor(255, 255, 255))
times = []
for i in range(runs + 1):
    t = time.perf_counter()
    job = QgsMapRendererParallelJob(ms)
    job.start(); job.waitForFinished()
    img = job.renderedImage()
    if i:
        times.append(1000 * (time.perf_counter() - t))
img.save(folder + '/qgis.png')
print(json.dumps(times))
"""
    r = subprocess.run(["/usr/bin/python3", "-c", code, folder, *map(str, extent), str(size[0]), str(size[1]),
                        str(runs)], capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    import json
    lines = [line for line in r.stdout.splitlines() if line.startswith("[")]
    if not lines:
        raise RuntimeError("QGIS failed: " + r.stderr[-2000:])
    return json.loads(lines[-1])


def main():
    ap = argparse.ArgumentParser()
    for a in ("--bin", "--plugins", "--data", "--demo", "--make-plan"):
        ap.add_argument(a, required=True)
    ap.add_argument("--runs", type=int, default=25)
    ap.add_argument("--cpus", help="the cores the session, the browser and QGIS run on (taskset -c)")
    args = ap.parse_args()
    if args.cpus:
        os.sched_setaffinity(0, parse_cpus(args.cpus))
        print("pinned to cores %s" % args.cpus)
    for a in ("bin", "plugins", "data", "demo", "make_plan"):
        setattr(args, a, os.path.abspath(getattr(args, a)))
    print("load before: %s  (nproc %d)" % (load(), os.cpu_count()))

    # The demo.
    s = DemoSession(args, "tervalo-wb-bench-demo.")
    try:
        d = open_page(s.url, detail=(400, 300))
        size = detail_size(d)
        demo, loads = measure(d, args.runs, ("zoom", "pan"), ("plan", "detail"))
        d.quit()
    finally:
        s.end()
        shutil.rmtree(s.work, ignore_errors=True)
    print(summary("demo: wheel zoom -> redrawn", demo[("plan", "zoom")]))
    print(summary("demo: drag pan -> redrawn", demo[("plan", "pan")]))
    print(summary("demo detail %dx%d: wheel zoom" % tuple(size), demo[("detail", "zoom")]))
    print(summary("demo detail %dx%d: drag pan" % tuple(size), demo[("detail", "pan")]))
    print("pictures loaded per gesture: plan %.2f, detail %.2f" % (loads["plan"], loads["detail"]))
    print("load: %s" % load())

    # The large plan.
    folder = tempfile.mkdtemp(prefix="tervalo-wb-bench-large.")
    subprocess.run([args.make_plan, folder], check=True, env=dict(os.environ, TERVALO_PLUGINS=args.plugins,
                                                                   TERVALO_DATA=args.data), stdout=subprocess.DEVNULL)
    with open(os.path.join(folder, "init_Dorvelian"), "w") as f:
        f.write("SetFullRange\nio_startService http 127.0.0.1:0\nEcho Befehle eingeben\n")
    large_args = argparse.Namespace(**vars(args))
    large_args.demo = folder
    s = DemoSession(large_args, "tervalo-wb-bench-run.", workfile="bench.wfl")
    try:
        # 480 m across, in the middle of the plan: about 24 parcels with their numbers side by side.
        d = open_page(s.url, view=(504000, 5602500, 480 / (SIZE[0] * 0.66)), detail=(400, 300))
        extent, size = window_of(d)
        dsize = detail_size(d)
        large, loads = measure(d, max(5, args.runs // 2), ("zoom", "pan"), ("plan", "detail"))
        d.save_screenshot(os.path.join(folder, "workbench_large.png"))
        d.quit()
    finally:
        s.end()
    print(summary("100,000 parcels: wheel zoom", large[("plan", "zoom")]))
    print(summary("100,000 parcels: drag pan", large[("plan", "pan")]))
    print(summary("100,000 detail %dx%d: wheel zoom" % tuple(dsize), large[("detail", "zoom")]))
    print(summary("100,000 detail %dx%d: drag pan" % tuple(dsize), large[("detail", "pan")]))
    print("pictures loaded per gesture: plan %.2f, detail %.2f" % (loads["plan"], loads["detail"]))
    print("load: %s" % load())
    q = qgis_times(folder, extent, size, max(5, args.runs // 2))
    print(summary("QGIS same window %dx%d" % tuple(size), q))
    print("load after: %s; pictures in %s" % (load(), folder))


if __name__ == "__main__":
    main()
