#!/usr/bin/env python3
"""A user's files stay whole: reports, write-backs, saves and exports write only the files they were asked to
write, keep what they read, and a write that fails is reported as failed with the old file kept. Shapefiles,
GeoJSON and design files are read back with GDAL (ogrinfo and python3-gdal)."""
import glob
import os
import resource
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_tests as st  # noqa: E402
from session_tests import Failure, check  # noqa: E402

UTM32 = 25832


def need(tool):
    if not shutil.which(tool):
        raise Failure("%s missing (gdal-bin)" % tool)


def parcels(s, name, count=3, epsg=UTM32, prj=None):
    """A polygon shapefile as a land registry hands it over: NAME 80 wide, an integer and a real field,
    coordinates in ETRS89 / UTM 32N with its .prj and a .cpg."""
    from osgeo import ogr, osr
    path = s.path(name + ".shp")
    ds = ogr.GetDriverByName("ESRI Shapefile").CreateDataSource(path)
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    layer = ds.CreateLayer(name, srs, ogr.wkbPolygon, ["ENCODING=UTF-8"])
    for field, kind, width, decimals in (("NAME", ogr.OFTString, 80, 0), ("NUMMER", ogr.OFTInteger, 9, 0),
                                         ("FLAECHE", ogr.OFTReal, 12, 2)):
        d = ogr.FieldDefn(field, kind)
        d.SetWidth(width)
        d.SetPrecision(decimals)
        layer.CreateField(d)
    for i in range(count):
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetField("NAME", "Flurstück %d" % (i + 1))
        f.SetField("NUMMER", 100 + i)
        f.SetField("FLAECHE", 1000.25 + i)
        x = 565000 + 100 * i
        f.SetGeometry(ogr.CreateGeometryFromWkt("POLYGON ((%d 5933000,%d 5933050,%d 5933050,%d 5933000,%d 5933000))"
                                                % (x, x, x + 50, x + 50, x)))
        layer.CreateFeature(f)
    ds = None
    if prj is not None:
        with open(s.path(name + ".prj"), "w") as f:
            f.write(prj)
    return path


def schema(path):
    """Shape type, fields (name, type, width, precision), feature count and EPSG code as GDAL reads them."""
    from osgeo import ogr
    ds = ogr.Open(path)
    check(ds is not None, "GDAL opens %s" % path)
    layer = ds.GetLayer(0)
    d = layer.GetLayerDefn()
    fields = [(d.GetFieldDefn(i).GetName(), d.GetFieldDefn(i).GetTypeName(), d.GetFieldDefn(i).GetWidth(),
               d.GetFieldDefn(i).GetPrecision()) for i in range(d.GetFieldCount())]
    srs = layer.GetSpatialRef()
    epsg = None
    if srs is not None:
        srs.AutoIdentifyEPSG()
        epsg = srs.GetAuthorityCode(None)
    return ogr.GeometryTypeToName(layer.GetGeomType()), fields, layer.GetFeatureCount(), epsg


# A new object with a line drawn into it: two points and the empty answer that ends the line.
LINE = "Object 7\nAddString\n#P 565000 5933100\n#P 565100 5933100\n\n"


def load(s, name, extra=""):
    return "InitializeParameter PLM$DATEN %s\n%sLoad FORMAT/SHP NAME/%s VARIABLE/PLM$DATEN\n" % (s.tmp, extra, name)


def case_reports_keep_the_plans_file(s):
    """WriteDump, WriteStatistics and the pass-point protocol of SetTransformation for a shapefile plan whose
    result folder is its data folder: the reports get their own extensions, the shapefile stays as it was and
    loads again."""
    need("ogrinfo")
    parcels(s, "flur")
    before = open(s.path("flur.shp"), "rb").read()
    rc, out, err = s.run(["a.wfl"], load(s, "flur") + "InitializeParameter PLM$RESULT %s/\nSelect ALL SILENT\n"
                         "WriteDump\nWriteStatistics\n"
                         "SetTransformation typ/ORT /NEW\n#P 0 0\n#P 10 0\n#P 0 10\n\n100 200\n100 220\n80 200\nj\n"
                         "EOJ\n" % s.tmp)
    check(rc == 0, "session ran", out + err)
    check(all(os.path.exists(s.path("flur." + ext)) for ext in ("DBD", "SDS", "tra")),
          "the reports under their own extensions: %s" % sorted(os.listdir(s.tmp)), out + err)
    check(open(s.path("flur.DBD"), encoding="utf-8", errors="replace").read().startswith("DUMP"), "a dump")
    check("Protokoll in Datei flur.tra gesichert" in out, "the protocol named", out + err)
    check(open(s.path("flur.shp"), "rb").read() == before and not glob.glob(s.path("flur.shp.*")),
          "the shapefile untouched: %s" % sorted(os.listdir(s.tmp)))
    check(schema(s.path("flur.shp"))[2] == 3, "GDAL still reads the three parcels")


def case_write_back_keeps_fields_prj_and_name(s):
    """A changed shapefile plan written back by Close and by Save keeps the file's fields with their widths
    and types, its .prj and .cpg, and its name; the files written are named."""
    need("ogrinfo")
    parcels(s, "parzellen")
    want = schema(s.path("parzellen.shp"))
    check(want[3] == str(UTM32), "fixture in EPSG:%d: %r" % (UTM32, want))
    prj = open(s.path("parzellen.prj")).read()
    # The plan changes (an attribute of every parcel) and goes back through Save, then again through Close.
    rc, out, err = s.run(["a.wfl"], load(s, "parzellen") + "Select ALL SILENT\nAddAttribute NOTIZ geprueft /SEL\n"
                         "Save parzellen.shp\nClose /FORCE\n0\nEOJ\n")
    check(rc == 0, "session ran", out + err)
    check("parzellen.shp geschrieben" in out + err, "the save names the file it wrote", out + err)
    got = schema(s.path("parzellen.shp"))
    check(got[0] == want[0] and got[2] == want[2], "same shape type and parcels: %r / %r" % (got, want), out + err)
    check(got[1][:3] == want[1], "the fields as read, widths and types kept: %r" % (got[1],), out + err)
    check(got[3] == str(UTM32) and open(s.path("parzellen.prj")).read() == prj,
          "the .prj kept: %r" % (got[3],), out + err)
    check(os.path.exists(s.path("parzellen.cpg")), "the .cpg kept: %s" % sorted(os.listdir(s.tmp)))


def case_write_back_puts_other_kinds_beside(s):
    """A line drawn into a polygon shapefile plan: the write-back keeps the polygons under the file's own name
    and writes the line beside it, with a message; DeletePlan answered "j" discards and writes nothing."""
    need("ogrinfo")
    parcels(s, "gebiet")
    rc, out, err = s.run(["a.wfl"], load(s, "gebiet") + LINE +
                         "Close /FORCE\n0\nEOJ\n")
    check(rc == 0, "session ran", out + err)
    got = schema(s.path("gebiet.shp"))
    check(got[0] == "Polygon" and got[2] == 3, "the polygons stay in gebiet.shp: %r" % (got,), out + err)
    beside = s.path("gebiet_arc.shp")
    check(os.path.exists(beside) and schema(beside)[0] == "Line String",
          "the line beside it: %s" % sorted(os.listdir(s.tmp)), out + err)
    check("gebiet_arc.shp" in out + err, "the message names the file beside", out + err)
    # Removed anyway: nothing is written.
    parcels(s, "weg")
    before = open(s.path("weg.shp"), "rb").read()
    rc, out, err = s.run(["b.wfl"], load(s, "weg") + LINE +
                         "DeletePlan weg.shp\nj\nEOJ\n")
    check(open(s.path("weg.shp"), "rb").read() == before and not os.path.exists(s.path("weg_arc.shp"))
          and not glob.glob(s.path("weg.shp.*")), "DeletePlan wrote nothing: %s" % sorted(os.listdir(s.tmp)),
          out + err)


def plans_in(path):
    import sqlite3
    db = sqlite3.connect(path)
    try:
        return [r[0] for r in db.execute("SELECT name FROM tervalo_plans")]
    finally:
        db.close()


def case_new_keeps_the_loaded_plans(s):
    """New NAME/x whose dialogue ends early leaves the loaded plans in the work file; asked whether to empty
    the work file, "n" keeps them too."""
    parcels(s, "flur")
    rc, out, err = s.run(["a.wfl"], load(s, "flur") + "New NAME/x\nSHP\n\nEOJ\n")
    check(rc == 0, "session ran", out + err)
    check("flur.shp" in plans_in(s.path("a.wfl")), "an early end keeps the plan: %r" % plans_in(s.path("a.wfl")),
          out + err)
    rc, out, err = s.run(["b.wfl"], load(s, "flur") + "New NAME/x\nSHP\n1\n150\n10\n0.01\n0 0 100 100\nn\nEOJ\n")
    check("die geladenen Pläne bleiben" in out + err, "asked first, and kept", out + err)
    plans = plans_in(s.path("b.wfl"))
    check("flur.shp" in plans and "x" not in plans, "the loaded plan is still in the work file: %r" % plans)


def case_coordinate_system_from_the_installation(s):
    """A parameter folder without EPSGparams.log: the installation's table gives the loaded plan its system,
    so a copy written elsewhere has the .prj; a .prj the table does not know is reported."""
    need("ogrinfo")
    parcels(s, "flur")
    os.makedirs(s.path("param"))
    os.makedirs(s.path("out"))
    rc, out, err = s.run(["a.wfl"], load(s, "flur", "InitializeParameter PLM$PARAMETER %s/\n" % s.path("param"))
                         + "SaveAs /batch FORMAT/SHP NAME/kopie DIRECTORY/%s/\nEOJ\n" % s.path("out"))
    check(rc == 0, "session ran", out + err)
    check(schema(s.path("out/kopie.shp"))[3] == str(UTM32), "the copy carries EPSG:%d: %s" % (
        UTM32, sorted(os.listdir(s.path("out")))), out + err)
    odd = ('PROJCS["Lokales System",GEOGCS["GCS_Bessel",DATUM["D_Potsdam",SPHEROID["Bessel_1841",6377397.155,'
           '299.1528128]],PRIMEM["Greenwich",0],UNIT["Degree",0.0174532925199433]],PROJECTION["Transverse_Mercator"],'
           'PARAMETER["False_Easting",1234567],PARAMETER["False_Northing",0],PARAMETER["Central_Meridian",11],'
           'PARAMETER["Scale_Factor",1],PARAMETER["Latitude_Of_Origin",0],UNIT["Meter",1]]')
    parcels(s, "lokal", prj=odd)
    rc, out, err = s.run(["b.wfl"], load(s, "lokal") + "EOJ\n")
    check("lokal.prj" in out + err and "nicht in der Tabelle" in out + err, "the unknown system is reported",
          out + err)


def case_save_as_dgn_writes_the_name_given(s):
    """SaveAs FORMAT/DGN NAME/x writes x.dgn and leaves the design file the plan came from as it was."""
    need("ogr2ogr")
    s.write("leitung.geojson", '{"type":"FeatureCollection","features":[{"type":"Feature","properties":'
            '{"Level":5},"geometry":{"type":"LineString","coordinates":[[100,200],[110,205.5],[120,200]]}}]}')
    subprocess.run(["ogr2ogr", "-f", "DGN", s.path("leitung.dgn"), s.path("leitung.geojson")], check=True)
    before = open(s.path("leitung.dgn"), "rb").read()
    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/DGN NAME/leitung VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/DGN NAME/kopie DIRECTORY/%s/\nEOJ\n" % (s.tmp, s.tmp))
    check(rc == 0, "session ran", out + err)
    check(open(s.path("leitung.dgn"), "rb").read() == before, "the source untouched", out + err)
    info = subprocess.run(["ogrinfo", "-al", "-q", s.path("kopie.dgn")], capture_output=True, text=True).stdout
    check("Level (Integer) = 5" in info and "LINESTRING" in info, "GDAL reads kopie.dgn", info + out + err)


def limited(size):
    """A child whose files may not grow beyond `size` bytes (as on a full disk)."""
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))


def run_limited(s, args, script, size):
    p = subprocess.run([st.ARGS.bin] + args, input=script.encode(), cwd=s.tmp, env=s.env, capture_output=True,
                       timeout=60, preexec_fn=limited(size))
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def case_failed_export_keeps_the_old_file(s):
    """An export that cannot be written whole (GeoJSON and KML beyond the file-size limit) keeps the old file,
    says so and answers 1; the work file's save under the same limit fails with a message and leaves no
    half-written file."""
    need("ogrinfo")
    parcels(s, "flur", count=40)
    for fmt, ext in (("geoJSON", "json"), ("KML", "kml")):
        script = load(s, "flur") + "Select ALL SILENT\nExport FORMAT/%s NAME/%s/export\nn\nEOJ\n" % (fmt, s.tmp)
        rc, out, err = s.run(["a.wfl"], script)
        path = s.path("export." + ext)
        check(rc == 0 and os.path.getsize(path) > 8192, "first export written: %s" % os.listdir(s.tmp), out + err)
        before = open(path, "rb").read()
        rc, out, err = run_limited(s, ["b.wfl"], script.replace("EOJ\n", "TestEcho weiter\nEOJ\n"), 4096)
        check("weiter" in out, "the session goes on (rc %d)" % rc, out + err)
        check("kann nicht geschrieben werden" in out + err and "exportiert" not in out + err,
              "%s: the failure is reported, not success" % fmt, out + err)
        check(open(path, "rb").read() == before, "%s: the old export kept" % fmt)
        check(not glob.glob(s.path("export.%s.part*" % ext)), "no partial file: %s" % os.listdir(s.tmp))
        ok = subprocess.run(["ogrinfo", "-q", "-al", path], capture_output=True, text=True)
        check(ok.returncode == 0 and ok.stdout.count("OGRFeature") == 40, "GDAL reads the old export whole")
    # The work file under the limit: the save fails and says so; no ".saving" stays behind.
    rc, out, err = run_limited(s, ["c.wfl"], load(s, "flur") + "EOJ\n", 4096)
    check(rc != 0 and rc != 128 + 25 and "nicht gespeichert" in out + err,
          "the save reports the failure (exit %d)" % rc, out + err)
    check(not os.path.exists(s.path("c.wfl.saving")), "no half-written work file")


def case_failed_save_as_keeps_the_old_files(s):
    """SaveAs into the files of an earlier SaveAs, under a file-size limit half their size (as on a full disk):
    the failure is reported, every old file stays byte for byte and no partial file is left; GDAL still reads
    the old design file and shapefile."""
    need("ogrinfo")
    parcels(s, "flur", count=40)
    for fmt in ("DGN", "SHP", "RUZ"):
        out_dir = s.path("out_" + fmt)
        os.makedirs(out_dir)
        script = load(s, "flur") + "SaveAs /batch FORMAT/%s NAME/kopie DIRECTORY/%s/\nEOJ\n" % (fmt, out_dir)
        rc, out, err = s.run(["a.wfl"], script)
        written = sorted(glob.glob(os.path.join(out_dir, "kopie*")))
        check(rc == 0 and written, "%s: first SaveAs wrote %s" % (fmt, written), out + err)
        before = {p: open(p, "rb").read() for p in written}
        limit = max(512, max(len(b) for b in before.values()) // 2)
        rc, out, err = run_limited(s, ["b.wfl"], script, limit)
        check("kann nicht im Format %s geschrieben werden" % fmt in out + err, "%s: the failure is reported" % fmt,
              out + err)
        for p, b in before.items():
            check(os.path.exists(p) and open(p, "rb").read() == b, "%s: %s kept" % (fmt, os.path.basename(p)),
                  out + err)
        left = sorted(set(glob.glob(os.path.join(out_dir, "*"))) - set(before) -
                      set(glob.glob(os.path.join(out_dir, "*.ba?"))))
        check(not left, "%s: no partial file: %s" % (fmt, left), out + err)
        if fmt != "RUZ":
            name = os.path.join(out_dir, "kopie." + ("dgn" if fmt == "DGN" else "shp"))
            ok = subprocess.run(["ogrinfo", "-q", "-al", name], capture_output=True, text=True)
            check(ok.returncode == 0 and "OGRFeature" in ok.stdout, "%s: GDAL reads the old file" % fmt, ok.stderr)


def case_mapping_table_rows_whole_or_not_at_all(s):
    """A DGN load adds the rows its mapping table lacks at the table's end. Beyond a file-size limit the rows are
    not written and the load says so: the table stays byte for byte, no half row is left to be read as one;
    without the limit the same load adds them."""
    need("ogr2ogr")
    s.write("leitung.geojson", '{"type":"FeatureCollection","features":[{"type":"Feature","properties":'
            '{"Level":5,"ColorIndex":3},"geometry":{"type":"LineString","coordinates":[[100,200],[110,205.5]]}}]}')
    subprocess.run(["ogr2ogr", "-f", "DGN", s.path("leitung.dgn"), s.path("leitung.geojson")], check=True)
    os.makedirs(s.path("param"))
    table = s.path("param/dgn.log")
    s.write("param/dgn.log", "Level 1 7\n")
    before = open(table, "rb").read()
    script = ("InitializeParameter PLM$DATEN %s\nInitializeParameter PLM$PARAMETER %s\n"
              "Load FORMAT/DGN NAME/leitung VARIABLE/PLM$DATEN\nEOJ\n" % (s.tmp, s.path("param")))
    rc, out, err = run_limited(s, ["a.wfl"], script, len(before) + 3)
    check("nicht in die Tabelle %s geschrieben werden" % table in out + err, "the lost rows are reported", out + err)
    check(open(table, "rb").read() == before, "the table as it was: %r" % open(table, "rb").read(), out + err)
    rc, out, err = s.run(["b.wfl"], script)
    after = open(table, "rb").read()
    check(rc == 0 and after.startswith(before) and after.count(b"\n") > before.count(b"\n") and
          after.endswith(b"\n"), "without the limit the rows are added: %r" % after, out + err)


def case_stale_saving_file_removed(s):
    """A save killed half-way leaves "<work file>.saving": the next session of that work file removes it."""
    rc, out, err = s.run(["a.wfl"], "TestSetVar Stand alt\nEOJ\n")
    check(rc == 0, "first session", err)
    s.write("a.wfl.saving", "halb geschrieben")
    rc, out, err = s.run(["a.wfl"], "TestGetVar Stand\nExitWithoutSave\nj\n")
    check("Stand = alt" in out, "the work file as saved", out + err)
    check(not os.path.exists(s.path("a.wfl.saving")), "the stale file is gone")


def case_user_folders_instead_of_the_installation(s):
    """Without PLM$BATCH the settings file goes into the user's own folder, not into the installation."""
    s.env["XDG_DATA_HOME"] = s.path("xdg")
    installed = os.path.join(st.ARGS.data, "batch", "probe_%d.CMD" % os.getpid())
    rc, out, err = s.run(["a.wfl"], "SaveSettings probe_%d\nEOJ\n" % os.getpid())
    check(rc == 0, "session ran", out + err)
    own = s.path("xdg/tervalo/batch/probe_%d.CMD" % os.getpid())
    check(os.path.exists(own), "the settings in the user's folder: %s" % own, out + err)
    check(not os.path.exists(installed), "nothing written into the installation")


def case_transforms_beyond_the_numbers_are_refused(s):
    """Rotating the parcels about a centre far beyond them would give coordinates beyond the doubles: refused,
    the objects stay where they were, and a copy written afterwards has the coordinates it had."""
    need("ogrinfo")
    parcels(s, "flur")
    os.makedirs(s.path("out"))
    rc, out, err = s.run(["a.wfl"], load(s, "flur") + "Select ALL SILENT\n"
                         "RotateObject XROT/1e308 YROT/1e308 ANGLE/90 /SELECTIONLIST\n"
                         "SaveAs /batch FORMAT/SHP NAME/kopie DIRECTORY/%s/\nEOJ\n" % s.path("out"))
    check(rc == 0, "session ran", out + err)
    from osgeo import ogr
    ds = ogr.Open(s.path("out/kopie.shp"))
    check(ds is not None, "GDAL opens the copy: %s" % sorted(os.listdir(s.path("out"))), out + err)
    xmin, xmax, ymin, ymax = ds.GetLayer(0).GetExtent()
    check((xmin, xmax, ymin, ymax) == (565000, 565250, 5933000, 5933050), "unchanged: %r" % ((xmin, xmax, ymin, ymax),),
          out + err)


def case_started_program_does_not_read_the_script(s):
    """ShellExec PROCESS starts a program that reads its input: it gets none, and the script's next lines
    stay the session's."""
    rc, out, err = s.run(["a.wfl"], "ShellExec /PROCESS /WAIT PROGRAM/cat\nTestEcho weiter\nEOJ\n")
    check(rc == 0, "session ran", out + err)
    check("weiter\n" in out and "TestEcho" not in out, "the next line ran as a command", out + err)


if __name__ == "__main__":
    sys.exit(st.main(globals(), prefix="tervalo-files-"))
