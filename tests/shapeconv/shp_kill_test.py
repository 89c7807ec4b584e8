#!/usr/bin/env python3
"""kill -9 during the write-back of a large shapefile plan, at random moments: afterwards GDAL reads a whole set
under the user's names (every record, every value) and every backup generation is a whole set too.

A polygon shapefile made by GDAL is loaded and written back into itself (SaveAs with the same name and folder)
by a session that is killed at a random moment of the save. After each kill the set under the user's name is
either the old one (the same files, by inode) or the new one; a kill in the short window of the renames leaves
a journal that the next load finishes, which the test then does. The trials are bounded in number and time."""
import glob
import os
import random
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
import session_tests as st  # noqa: E402
from session_tests import Failure, check  # noqa: E402

from osgeo import ogr, osr  # noqa: E402

ogr.UseExceptions()
COUNT = 12000  # polygons of 16 vertices
TRIALS = 30
X, Y = 565000.0, 5933000.0


def make_plan(path):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(25832)
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = ds.CreateLayer("flur", srs, ogr.wkbPolygon, ["ENCODING=UTF-8"])
    layer.CreateField(ogr.FieldDefn("NR", ogr.OFTInteger))
    name = ogr.FieldDefn("NAME", ogr.OFTString)
    name.SetWidth(20)
    layer.CreateField(name)
    defn = layer.GetLayerDefn()
    for i in range(COUNT):
        x, y = X + (i % 200) * 10, Y + (i // 200) * 10
        ring = ogr.Geometry(ogr.wkbLinearRing)
        for k in range(16):
            dx, dy = [(0, 0), (0, 8), (8, 8), (8, 0)][k // 4]
            ring.AddPoint_2D(x + dx + (k % 4) * 0.001, y + dy)
        ring.AddPoint_2D(x, y)
        poly = ogr.Geometry(ogr.wkbPolygon)
        poly.AddGeometry(ring)
        f = ogr.Feature(defn)
        f.SetField("NR", i)
        f.SetField("NAME", "Flur %d" % i)
        f.SetGeometry(poly)
        layer.CreateFeature(f)
    ds = None


def whole(path):
    """'' when GDAL reads the shapefile at `path` whole (every record, its values and a polygon), else why not."""
    try:
        ds = ogr.Open(path)
        layer = ds.GetLayer(0)
        n = layer.GetFeatureCount()
        if n != COUNT:
            return "%d features, not %d" % (n, COUNT)
        total, seen = 0, 0
        for f in layer:
            g = f.GetGeometryRef()
            if g is None or g.GetGeometryType() not in (ogr.wkbPolygon, ogr.wkbMultiPolygon) or g.GetArea() <= 0:
                return "feature %d has no area" % f.GetFID()
            if f.GetField("NAME") != "Flur %d" % f.GetField("NR"):
                return "feature %d: values %r %r" % (f.GetFID(), f.GetField("NR"), f.GetField("NAME"))
            total += f.GetField("NR")
            seen += 1
        if seen != COUNT or total != COUNT * (COUNT - 1) // 2:
            return "%d features read, sum %d" % (seen, total)
        return ""
    except Exception as e:  # GDAL refuses the set
        return str(e)


def script(folder):
    return ("InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN SILENT\nEcho geladen\n"
            "SaveAs /batch FORMAT/SHP NAME/flur DIRECTORY/%s/\nEcho gespeichert\nEOJ\n" % (folder, folder))


def private(folder):
    """The write-back's own folder beside the set: staging, journals and backup generations."""
    return os.path.join(folder, ".tervalo-%d" % os.geteuid())


def staged(folder, pid):
    """The staged files of the session with process id `pid` (those of killed sessions may lie beside)."""
    return glob.glob(os.path.join(private(folder), "%d.*~flur.*" % pid))


def journals(folder):
    return glob.glob(os.path.join(private(folder), "*.journal"))


def wait_for(condition, timeout, what):
    end = time.time() + timeout
    while not condition():
        check(time.time() < end, what)
        time.sleep(0.001)


def run_until_saved(s, folder, kill_after=None):
    """Runs load and write-back. The save begins when its first staged file shows in the folder; without
    `kill_after` answers how long it takes from there until the new set is in place, with `kill_after` kills
    the session that many seconds after the save began and answers whether it was still running."""
    proc = s.start(["a.wfl"])
    proc.stdin.write(script(folder).encode())
    proc.stdin.flush()
    wait_for(lambda: staged(folder, proc.pid) or proc.poll() is not None, 120, "the save began")
    start = time.time()
    if kill_after is None:
        wait_for(lambda: not staged(folder, proc.pid), 120, "the save ended")
        took = time.time() - start
        rc, out, err = st.finish(proc, timeout=60)
        check(rc == 0 and "gespeichert" in out, "the write-back ran", out + err)
        return took, False
    time.sleep(kill_after)
    running = proc.poll() is None
    proc.kill()
    proc.wait(timeout=30)
    proc.stdout.read()
    return time.time() - start, running


def case_kill_during_write_back(s):
    folder = s.path("plaene")
    os.makedirs(folder)
    make_plan(os.path.join(folder, "flur.shp"))
    check(whole(os.path.join(folder, "flur.shp")) == "", "GDAL wrote the plan")
    took, _ = run_until_saved(s, folder)
    shp = os.path.join(folder, "flur.shp")
    check(whole(shp) == "", "the first write-back is whole: " + whole(shp))
    rng = random.Random(19122026)
    kept = replaced = interrupted = finished_by_load = 0
    seen_generations = set()
    deadline = time.time() + 240
    for trial in range(TRIALS):
        check(time.time() < deadline, "the trials ran out of time after %d" % trial)
        before = os.stat(shp).st_ino
        delay = rng.uniform(0, took * 1.2)
        _, killed = run_until_saved(s, folder, delay)
        interrupted += killed
        if journals(folder):
            # Killed between the renames: the next load finishes the replacement first.
            finished_by_load += 1
            rc, out, err = s.run(["b.wfl"], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/flur "
                                 "VARIABLE/PLM$DATEN SILENT\nEOJ\n" % folder, timeout=120)
            check(rc == 0, "the load after the kill ran", out + err)
            check(not journals(folder), "the load finished the replacement")
        why = whole(shp)
        check(why == "", "trial %d: GDAL reads the set under the user's name: %s (%s)"
              % (trial, why, sorted(os.listdir(folder))))
        if os.stat(shp).st_ino == before:
            kept += 1
            # The save takes longer than measured (a busy machine): the kills reach further.
            took = max(took, delay * 1.25)
        else:
            replaced += 1
        # The generations; a folder being built or dropped when the kill came ("<owner>.<n>.build", ".drop")
        # is none, and the next write-back sweeps it away.
        for generation in sorted(glob.glob(os.path.join(private(folder), "flur.ba*"))):
            if re.fullmatch(r"flur\.ba(k|\d+)", os.path.basename(generation)) and os.path.isdir(generation):
                # A generation moves by renames only: each set of files is read once.
                member = os.path.join(generation, "flur.shp")
                key = os.stat(member).st_ino if os.path.exists(member) else None
                if key is not None and key in seen_generations:
                    continue
                why = whole(member)
                check(why == "", "trial %d: generation %s is whole: %s (%s)"
                      % (trial, os.path.basename(generation), why, sorted(os.listdir(generation))))
                seen_generations.add(key)
    check(interrupted > TRIALS // 3, "most kills landed inside the save: %d of %d" % (interrupted, TRIALS))
    check(kept > 0 and replaced > 0, "kills before and after the replacement: %d kept, %d replaced"
          % (kept, replaced))
    # The next write-back clears what the kills left (staged files of the killed sessions) and keeps at most
    # the generations the default asks for.
    run_until_saved(s, folder)
    # Beside the generations: the lock files of running sessions, and the note of the last write-back for
    # the next session of its work file (sync~…), nothing staged.
    left = [n for n in os.listdir(private(folder)) if not n.startswith("flur.ba") and not n.endswith(".lock")
            and not n.startswith("sync~")]
    check(left == [], "nothing staged is left: %s" % left)
    generations = sorted(n for n in os.listdir(private(folder)) if n.startswith("flur.ba"))
    check(generations == ["flur.ba1", "flur.ba2", "flur.ba3", "flur.ba4", "flur.bak"],
          "five whole generations: %s" % generations)
    print("kills: %d inside the save, %d kept the old set, %d found the new one, %d finished by the next load"
          % (interrupted, kept, replaced, finished_by_load))


if __name__ == "__main__":
    if not shutil.which("ogr2ogr"):
        print("gdal-bin missing")
        sys.exit(1)
    sys.exit(st.main(globals(), "tervalo-shp-kill-"))
