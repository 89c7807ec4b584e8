#!/usr/bin/env python3
"""A user's shapefile and the work file that reads it, with files GDAL wrote (an integer, a real, a date and a
Latin-1 text column):
- one_file_one_plan: the file loaded again (the same name, into another segment, through a folder reached by
  a link, under a second name of a hard link) is the one plan that reads it, and an edit saved is in the file;
- changed_outside: a file another program edited between two sessions is read anew by the next session when
  the plan holds no changes of its own, and an edit saved then keeps the other program's; when the plan holds
  changes the file lacks, the conflict is said and the save refused, the file stays as the other left it;
- recovery_touches_only_its_own: a write-back killed inside its renames, then the set rewritten by
  `ogr2ogr -overwrite`: the next load leaves the other program's set whole and keeps the staged files; names
  of the user that only look like a write-back's stay; what another user planted in a folder all may write
  (run as nobody when the test runs as root) is never followed, and the write-back there is refused."""
import glob
import os
import pwd
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
import session_tests as st  # noqa: E402
from session_tests import check  # noqa: E402

from osgeo import ogr, osr  # noqa: E402

ogr.UseExceptions()
NAMES = ["Grünfläche", "Äcker", "Weiße Wiese", "Straße", "Öde"]


def make(path):
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(25832)
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    layer = ds.CreateLayer("flur", srs, ogr.wkbPolygon, ["ENCODING=ISO-8859-1"])
    layer.CreateField(ogr.FieldDefn("NR", ogr.OFTInteger))
    area = ogr.FieldDefn("FLAECHE", ogr.OFTReal)
    area.SetWidth(12)
    area.SetPrecision(3)
    layer.CreateField(area)
    layer.CreateField(ogr.FieldDefn("DATUM", ogr.OFTDate))
    name = ogr.FieldDefn("NAME", ogr.OFTString)
    name.SetWidth(20)
    layer.CreateField(name)
    for i, n in enumerate(NAMES):
        x, y = 477300 + i * 20, 5578400
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("NR", i)
        f.SetField("FLAECHE", 100.25 + i)
        f.SetField("DATUM", "2024-05-%02d" % (i + 1))
        f.SetField("NAME", n)
        f.SetGeometry(ogr.CreateGeometryFromWkt("POLYGON((%f %f,%f %f,%f %f,%f %f,%f %f))" % (
            x, y, x, y + 10, x + 10, y + 10, x + 10, y, x, y)))
        layer.CreateFeature(f)
    ds = None


def names(path):
    ds = ogr.Open(path)
    out = {f.GetField("NR"): f.GetField("NAME") for f in ds.GetLayer(0)}
    ds = None
    return out


def set_outside(path, nr, name):
    """Another program's edit: GDAL rewrites the record in place."""
    ds = ogr.Open(path, 1)
    layer = ds.GetLayer(0)
    for f in layer:
        if f.GetField("NR") == nr:
            f.SetField("NAME", name)
            layer.SetFeature(f)
    f = layer = ds = None


def edit(nr, name):
    """Console lines that set the NAME of the object with NR `nr`."""
    return ('Declare o\nExec RETURNADRESS/o "DBquery($pointer FROM ALL OBJECT QTX NR EQ %d /NOQ)"\n'
            'AddAttribut NAME "%s" ID/%%o%% /FORCE\n' % (nr, name))


def load(folder, variable="PLM$DATEN", extra=""):
    return "InitializeParameter %s %s\nLoad FORMAT/SHP NAME/flur VARIABLE/%s %s\n" % (variable, folder, variable,
                                                                                     extra)


def case_one_file_one_plan(s):
    folder = s.path("daten")
    os.makedirs(folder)
    make(os.path.join(folder, "flur.shp"))
    os.symlink(folder, s.path("verweis"))
    os.makedirs(s.path("zweiter"))
    for ext in (".shp", ".shx", ".dbf", ".prj", ".cpg"):
        os.link(os.path.join(folder, "flur" + ext), os.path.join(s.path("zweiter"), "flur" + ext))
    # (what, the load, the path it says is read by the plan already: none where the same name in the same
    # segment is answered quietly, as the plan of the name is)
    again = [("the same file again", load(folder), None),
             ("into another segment", load(folder, extra="SEGMENT/151"), folder),
             ("through a folder reached by a link", load(s.path("verweis"), "PLM$VERWEIS", "SEGMENT/151"),
              s.path("verweis")),
             ("a second name of the same files", load(s.path("zweiter"), "PLM$ZWEITER", "SEGMENT/152"),
              s.path("zweiter"))]
    for what, line, said in again:
        rc, out, err = s.run(["a.wfl"], load(folder) + line + "Echo Pläne: m_add(DBquery('1' from all plan /NOQ))\n"
                             "EOJ\n")
        check(rc == 0 and "Pläne: 1" in out, what + ": one plan reads the file", out + err)
        check(said is None or "%s/flur.shp wird schon vom Plan flur.shp (Segment 150) gelesen" % said in out,
              what + ": the load says which plan it took", out)
        check("Schlüssel 2" not in out, what + ": the file is not numbered anew", out)
    rc, out, err = s.run(["a.wfl"], "".join(line for _, line, _ in again) + edit(2, "Geändert ß") + "Save\nEOJ\n")
    check(rc == 0, "the session ran", out + err)
    got = names(os.path.join(folder, "flur.shp"))
    check(got[2] == "Geändert ß" and all(got[i] == NAMES[i] for i in (0, 1, 3, 4)),
          "the edit is in the file, the other records as they were: %s" % got)


def case_changed_outside(s):
    cases = [
        # (what, the first session's lines, the message of the second session, whether its save is refused)
        ("no changes of the plan's own", "", "wurde außerhalb geändert", False),
        ("changes kept by the work file only", edit(1, "nur in der Arbeitsdatei"), "und der Plan hat Änderungen",
         True),
    ]
    for k, (what, first, said, refused) in enumerate(cases):
        folder = s.path("daten%d" % k)
        os.makedirs(folder)
        shp = os.path.join(folder, "flur.shp")
        make(shp)
        work = "w%d.wfl" % k
        rc, out, err = s.run([work], load(folder) + first + "EOJ\n")
        check(rc == 0, what + ": the first session ran", out + err)
        set_outside(shp, 3, "von außen")
        rc, out, err = s.run([work], "Echo Wert: DBquery(NAME FROM ALL OBJECT QTX NR EQ 3 /NOQ)\n" + edit(4, "danach")
                             + "Save\nEOJ\n")
        check(said in out, what + ": the second session says so", out + err)
        got = names(shp)
        check(got[3] == "von außen", what + ": the other program's edit stays: %s" % got)
        if refused:
            check("flur.shp wird nicht zurückgeschrieben" in out and got[4] == NAMES[4],
                  what + ": the save over the file is refused: %s" % got, out)
        else:
            check("Wert: von außen" in out and got[4] == "danach", what + ": read anew, then saved: %s" % got, out)


def private(folder):
    return os.path.join(folder, ".tervalo-%d" % os.geteuid())


def case_recovery_touches_only_its_own(s):
    folder = s.path("daten")
    os.makedirs(folder)
    shp = os.path.join(folder, "flur.shp")
    make(shp)
    lookalikes = ["Notiz.~new31000.txt", "Liste.~replace31000.txt", "flur.~new31000.shp", "flur.~replace2"]
    for n in lookalikes:
        with open(os.path.join(folder, n), "w") as f:
            f.write("R\tflur.~new31000.shp\tflur.shp\nend\n")
    for d in ("x.ba~12", "x.ba-12", "flur.ba~31000"):
        os.makedirs(os.path.join(folder, d))
        with open(os.path.join(folder, d, "inhalt.txt"), "w") as f:
            f.write("Inhalt")
    # Killed inside the renames of a write-back.
    env = dict(s.env, TERVALO_KILL_AT="rename")
    p = subprocess.run([st.ARGS.bin, "a.wfl"], input=(load(folder) + edit(1, "unsere Fassung") + "Save\nEOJ\n").encode(),
                       cwd=s.tmp, env=env, capture_output=True, timeout=60)
    check(p.returncode == -9, "the write-back was killed inside its renames", p.stdout.decode() + p.stderr.decode())
    check(glob.glob(os.path.join(private(folder), "*.journal")), "its journal is left")
    # Another program writes the set anew.
    other = s.path("andere.geojson")
    with open(other, "w") as f:
        f.write('{"type":"FeatureCollection","features":[{"type":"Feature","properties":{"NR":7,"NAME":"andere"},'
                '"geometry":{"type":"Polygon","coordinates":[[[0,0],[0,1],[1,1],[0,0]]]}}]}')
    subprocess.run(["ogr2ogr", "-overwrite", "-f", "ESRI Shapefile", "-nln", "flur", shp, other], check=True,
                   capture_output=True)
    rc, out, err = s.run(["b.wfl"], load(folder) + "EOJ\n")
    check(rc == 0, "the next load ran", out + err)
    check(names(shp) == {7: "andere"}, "the other program's set stays whole: %s" % names(shp))
    check("von anderer Seite geändert" in out, "the load says what it did not do", out)
    check(glob.glob(os.path.join(private(folder), "kept~*")), "the staged files are kept")
    check(not glob.glob(os.path.join(private(folder), "*.journal")), "the journal is done")
    for n in lookalikes:
        check(os.path.exists(os.path.join(folder, n)), "the user's %s stays" % n)
    for d in ("x.ba~12", "x.ba-12", "flur.ba~31000"):
        check(open(os.path.join(folder, d, "inhalt.txt")).read() == "Inhalt", "the user's folder %s stays" % d)

    # A folder all may write, another user's plants: never followed, the write-back refused there.
    if os.geteuid() != 0:
        print("planted journal: skipped (needs root to act as another user)")
        return
    shared = s.path("gemeinsam")
    os.makedirs(shared)
    os.chmod(shared, 0o1777)
    make(os.path.join(shared, "flur.shp"))
    with open(os.path.join(shared, "bericht.txt"), "w") as f:
        f.write("der eigene Bericht")
    nobody = pwd.getpwnam("nobody")
    tag = "99.0123456789abcdef"
    plant = ("import os\nd=%r\nos.mkdir(d, 0o700)\nopen(os.path.join(d, %r), 'w').write('vom anderen')\n"
             "open(os.path.join(d, %r), 'w').write('tervalo file set 2\\nR\\t%s~bericht.txt\\tbericht.txt\\t-\\t-\\n"
             "D\\tflur.dbf\\t-\\nend\\n')\n"
             "open(os.path.join(%r, 'flur.~replace31000'), 'w').write('R\\tflur.~new31000.txt\\tbericht.txt\\n"
             "D\\tflur.dbf\\nend\\n')\nopen(os.path.join(%r, 'flur.~new31000.txt'), 'w').write('vom anderen')\n" % (
                 private(shared), tag + "~bericht.txt", tag + ".0.journal", tag, shared, shared))
    os.chmod(s.tmp, 0o755)
    subprocess.run([sys.executable, "-c", plant], check=True, preexec_fn=lambda: (os.setgid(nobody.pw_gid),
                                                                                 os.setuid(nobody.pw_uid)))
    before = {n: open(os.path.join(shared, n), "rb").read() for n in ("flur.shp", "flur.dbf", "bericht.txt")}
    rc, out, err = s.run(["c.wfl"], load(shared) + edit(1, "neu") + "Save\nEOJ\n")
    check(all(open(os.path.join(shared, n), "rb").read() == b for n, b in before.items()),
          "nothing planted was followed, nothing of ours replaced", out + err)
    check("kein eigener Ordner" in out, "the write-back is refused and says why", out)


if __name__ == "__main__":
    if not shutil.which("ogr2ogr"):
        print("gdal-bin missing")
        sys.exit(1)
    sys.exit(st.main(globals(), "tervalo-shp-sync-"))
