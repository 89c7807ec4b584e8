#!/usr/bin/python3
"""Enquiry session tests: the launcher runs the work procedure over a plan directory with a plan register of
RUZ files and shapefiles, and reads back the settings files it wrote."""
import argparse
import os
import subprocess
import sys
import tempfile
import time

from osgeo import ogr

ARGS = None


class Failure(Exception):
    pass


def check(cond, what, out=None):
    if not cond:
        raise Failure(what + ("" if out is None else "\n--- output ---\n" + out))


def run(tmp, args, script, extra_env=None):
    env = dict(os.environ)
    env.update({"TERVALO_PLUGINS": ARGS.plugins, "TERVALO_DATA": ARGS.data, "HOME": tmp,
                "XDG_CONFIG_HOME": os.path.join(tmp, "config"), "LC_ALL": "C.UTF-8"})
    env.update(extra_env or {})
    p = subprocess.run([ARGS.bin] + args, input=script.encode(), cwd=tmp, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=40)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def ruz(name, x0, y0, x1, y1, key=12):
    return ("Begin Plan\n Resolution=0.001\n Xlow=%f\n Ylow=%f\n Xhigh=%f\n Yhigh=%f\n Textscale=1000.0\n"
            " ID=0\n Typ=160\n Segment=160\n Version=1\n Name=\"%s\"\nBegin Object\nKeys=( %d)\nBegin String\n"
            "DKY=1\nDKA=0\nPosition=(%.3f,%.3f)\nPosition=(%.3f,%.3f,LINK=L)\nEnd String\nEnd Object\nEnd Plan\n"
            % (x0, y0, x1, y1, name, key, x0, y0, x1, y1))


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    old = time.time() - 600  # as an earlier session left it: the reader waits for files still being written
    os.utime(path, (old, old))


def shapefile(path, coords):
    drv = ogr.GetDriverByName("ESRI Shapefile")
    ds = drv.CreateDataSource(path)
    layer = ds.CreateLayer("leitung", geom_type=ogr.wkbLineString)
    line = ogr.Geometry(ogr.wkbLineString)
    for x, y in coords:
        line.AddPoint_2D(x, y)
    f = ogr.Feature(layer.GetLayerDefn())
    f.SetGeometry(line)
    layer.CreateFeature(f)
    ds = None


def loaded(out):
    return [l for l in out.splitlines() if l.startswith("plan ") or l.startswith("segment ")]


def case_range_reload_over_a_plan_directory(tmp):
    plans = os.path.join(tmp, "plans")
    write(os.path.join(plans, "160", "Nord.RUZ"), ruz("Nord", 0, 0, 100, 100))
    write(os.path.join(plans, "160", "Ueber.RUZ"), ruz("Ueber", 90, 50, 200, 150))
    write(os.path.join(plans, "160", "Fern.RUZ"), ruz("Fern", 5000, 5000, 5100, 5100))
    write(os.path.join(plans, "160", "Alt.RUZ"), ruz("Alt", 10, 10, 20, 20))
    write(os.path.join(plans, "160", "Kaputt.RUZ"), "Begin Plan\n Name=\"Kaputt\"\nBegin Wolke\n")
    os.makedirs(os.path.join(plans, "151"))
    shapefile(os.path.join(plans, "151", "Leitung.shp"), [(50, 0), (150, 40)])
    setup = ("InitializeParameter PLM$DBB %s/\n"
             "Planverwaltung CREATE Register\nPlanverwaltung OPEN Register\n"
             "Planverwaltung LAYER 160 1000 0.001 160 1 R 0 0 W 0 RUZ\n"
             "Planverwaltung LAYER 151 1000 0.001 151 1 R 0 0 W 0 SHP\n"
             "Planverwaltung ADDPLANS 160 LOADER/RUZ\n"
             "Planverwaltung DELPLAN Alt\n"
             "Planverwaltung PLAN Kaputt 0 0 50 50 160\n"
             "Planverwaltung PLAN Leitung 50 0 150 40 151\n"
             "InitializeParameter Auskunft.Planart VALUE/Auskunft.Planarten.Netz\n"
             "InitializeParameter Auskunft.Planarten.Netz.Layerliste VALUE/Strom,Gas\n"
             "InitializeParameter Auskunft.Planarten.Netz.Layer.Strom.Verzeichnis VALUE/160\n"
             "InitializeParameter Auskunft.Planarten.Netz.Layer.Strom.Datenformat VALUE/PV\n"
             "InitializeParameter Auskunft.Planarten.Netz.Layer.Gas.Verzeichnis VALUE/151\n"
             "InitializeParameter Auskunft.Planarten.Netz.Layer.Gas.Datenformat VALUE/PV\n" % plans)
    rc, out, err = run(tmp, ["a.wfl"], setup +
                       "TestDisplayLog\n"
                       "AuskunftWorkproc RESELECT\n"
                       "AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/20 YLOW/20 XHIGH/120 YHIGH/60 SCALE/1000\n"
                       "TestLoadedPlans\nTestDisplayLog\n"
                       "AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/0 YLOW/0 XHIGH/100\n"
                       "TestLoadedPlans\nEOJ\n")
    check(rc == 0, "exit code %d" % rc, out + err)
    check("Plan %s/160/Kaputt (Format PV) kann nicht gelesen werden" % plans in out,
          "the damaged plan is reported", out)
    first = ["segment 151 selectable 1 extent 20.000000 20.000000 120.000000 60.000000",
             "plan 151 Leitung.shp 50.000 0.000 150.000 40.000 selectable 1",
             "segment 160 selectable 1 extent -",
             "plan 160 Nord 0.000 0.000 100.000 100.000 selectable 1",
             "plan 160 Ueber 90.000 50.000 200.000 150.000 selectable 1"]
    lines = loaded(out)
    check(lines[:5] == first, "the plans that meet the range, not the far one, the deleted one or the broken one;"
          " no EXTENT where a file failed", out)
    check(lines[5:] == first, "a RELOAD without a full range keeps what was loaded", out)
    check("nichts geladen" in out, "the incomplete range is refused", out)
    transforms = [l for l in out.splitlines() if l.startswith("transformation")]
    check(transforms and transforms[-1] == "transformation -2 100.000000 75.000000 100.000000 75.000000",
          "the display transformation fits the loaded plans", out)

    # The next session finds the same plans in the saved work file; a mended file loads by the same range,
    # and the plans there are not read again.
    write(os.path.join(plans, "160", "Kaputt.RUZ"), ruz("Kaputt", 0, 0, 50, 50))
    rc, out, err = run(tmp, ["a.wfl"], "InitializeParameter PLM$DBB %s/\nPlanverwaltung OPEN Register\n"
                       "TestLoadedPlans\n"
                       "AuskunftWorkproc RESELECT\n"
                       "AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/20 YLOW/20 XHIGH/120 YHIGH/60\n"
                       "TestLoadedPlans\nEOJ\n" % plans)
    check(rc == 0, "exit code %d" % rc, out + err)
    lines = loaded(out)
    check(lines[:5] == first, "the work file kept the loaded plans", out)
    check(lines[5:] == first[:2] + ["segment 160 selectable 1 extent 20.000000 20.000000 120.000000 60.000000",
                                    "plan 160 Nord 0.000 0.000 100.000 100.000 selectable 1",
                                    "plan 160 Ueber 90.000 50.000 200.000 150.000 selectable 1",
                                    "plan 160 Kaputt 0.000 0.000 50.000 50.000 selectable 1"],
          "the mended plan is loaded, nothing twice", out)
    check("kann nicht gelesen" not in out, "no failure this time", out)


def case_settings_file_round_trip(tmp):
    batch = os.path.join(tmp, "batch")
    os.makedirs(os.path.join(batch, "once"))
    with open(os.path.join(batch, "once", "SettingsNetz.cmd"), "w") as f:
        f.write("ALT\n" * 400)
    rc, out, err = run(tmp, ["a.wfl"], "InitializeParameter PLM$BATCH %s/\n"
                       "InitializeParameter Auskunft.Planarten.Netz.Layerliste VALUE/Strom,Gas\n"
                       "InitializeParameter Auskunft.Planarten.Netz.Layer.Strom.Function "
                       "VALUE/\"Echo \"\"ein\"\" c:\\\\x\"\n"
                       "AuskunftWorkproc SAVE\nAuskunftWorkproc SAVE Netz\nExitWithoutSave\nj\n" % batch)
    check(rc == 0, "exit code %d" % rc, out + err)
    with open(os.path.join(batch, "once", "SettingsNetz.cmd")) as f:
        text = f.read()
    check("ALT" not in text and text.endswith("c_endIf\n"), "the plan type's file is rewritten whole", text)
    rc, out, err = run(tmp, ["b.wfl"], "InitializeParameter PLM$BATCH %s/\n@AuskConf\n"
                       "TestGetVar Auskunft.Planarten.Netz.Layerliste\n"
                       "TestGetVar Auskunft.Planarten.Netz.Layer.Strom.Function\nEOJ\n" % batch)
    check(rc == 0, "exit code %d" % rc, out + err)
    check("Auskunft.Planarten.Netz.Layerliste = Strom,Gas\n" in out, "the list is read back", out)
    check("Auskunft.Planarten.Netz.Layer.Strom.Function = Echo \"ein\" c:\\x\n" in out,
          "quotes and backslashes come back as they were", out)


def case_profile_setup_themes_and_searches(tmp):
    """A plan type is set up through the setup dialogs, saved as its profile, and a later session starts the
    enquiry from that profile, switches a theme and runs the address search on the embedded database."""
    batch = os.path.join(tmp, "batch")
    os.makedirs(os.path.join(batch, "once"))
    os.makedirs(os.path.join(batch, "Themen"))
    open(os.path.join(batch, "once", "SettingsNetz.cmd"), "w").close()
    with open(os.path.join(batch, "Themen", "Basis.cmd"), "w") as f:
        f.write("Echo Thema Basis an\nInitializeParameter Auskunft.Planarten.Netz.Thema VALUE/Basis\n")
    with open(os.path.join(batch, "Themen", "Basis-Stop.cmd"), "w") as f:
        f.write("Echo Thema Basis aus\n")
    with open(os.path.join(batch, "Themen", "Netz-Plan.cmd"), "w") as f:
        f.write("Echo Thema Plan des Netzes an\n")
    tables = ("SQLquery Adressen \"DROP TABLE gem\" /SILENT\nSQLquery Adressen \"DROP TABLE pos\" /SILENT\n"
              "SQLquery Adressen \"CREATE TABLE gem (nr INTEGER, name VARCHAR(40))\"\n"
              "SQLquery Adressen \"CREATE TABLE pos (gem INTEGER, str VARCHAR(40), hnr VARCHAR(8), x REAL, y REAL)\"\n"
              "SQLquery Adressen \"INSERT INTO gem VALUES (1, 'Musterstadt')\"\n"
              "SQLquery Adressen \"INSERT INTO gem VALUES (2, 'Beispieldorf')\"\n"
              "SQLquery Adressen \"INSERT INTO pos VALUES (1, 'Ringstrasse', '4', 1000, 2000)\"\n"
              "SQLquery Adressen \"INSERT INTO pos VALUES (1, 'Ringstrasse', '6', 1040, 2020)\"\n"
              "SQLquery Adressen \"INSERT INTO pos VALUES (2, 'Ringstrasse', '4', 5000, 6000)\"\n")
    # The setup: a new plan type, a new search of kind GemStrHnr filled in its dialog, a layer.
    setup = ("InitializeParameter PLM$BATCH %s/\nSQLconnect Tervalo ALIAS/Adressen\n" % batch + tables +
             "AuskunftWorkproc SETUP PLANART_NEU Netz\n"
             "AuskunftWorkproc SETUP PLANART_NEU netz\n"
             "AuskunftWorkproc SETUP PLANART_CHANGE Netz\n110=Adresse\n114\n"
             "100=GemStrHnr\n1\n"
             "110=Adressen\n116=gem\n122=name\n123=nr\n118=pos\n134=gem\n135=str\n136=hnr\n144=x\n146=y\n"
             "138=10\n1\n"
             "AuskunftWorkproc SETUP PLANART_CHANGE Netz\n110=Strom\n111\n"
             "AuskunftWorkproc SETUP PLANART_LAYER_CHANGE Netz Strom\n107=PV\n105=160\n1\n"
             "InitializeParameter Auskunft.Planarten.Netz.Themenliste VALUE/Basis,Plan\n"
             "InitializeParameter Auskunft.Planarten.Netz.Startbatch VALUE/@fehlt\n"
             "AuskunftWorkproc SAVE Netz\nExitWithoutSave\nj\n")
    rc, out, err = run(tmp, ["a.wfl"], setup)
    check(rc == 0, "exit code %d" % rc, out + err)
    check("Name existiert schon" in out, "a plan type is listed once", out)
    with open(os.path.join(batch, "once", "SettingsNetz.cmd")) as f:
        profile = f.read()
    for line in ['Auskunft.Planarten.Netz.Suchenliste "VALUE/Adresse"',
                 'Auskunft.Planarten.Netz.Suche.Adresse.Art "VALUE/GemStrHnr"',
                 'Auskunft.Planarten.Netz.Suche.Adresse.PositionsTabelle "VALUE/pos"',
                 'Auskunft.Planarten.Netz.Layerliste "VALUE/Strom"',
                 'Auskunft.Planarten.Netz.Layer.Strom.Verzeichnis "VALUE/160"']:
        check(line in profile, "the profile holds " + line, profile)

    # A later session starts from the profile.
    start = ("InitializeParameter PLM$BATCH %s/\n@once\\SettingsNetz\n" % batch +
             "InitializeParameter Auskunft.Planartenliste VALUE/Netz\nSQLconnect Tervalo ALIAS/Adressen\n"
             "AuskunftStart\nAuskunftNewProfile Auskunft.Planarten.Netz\n"
             "AuskunftWorkproc EXEC PLANART_THEMA Basis\nAuskunftWorkproc EXEC PLANART_THEMA Plan\n"
             "TestGetVar Auskunft.CurrentThema\n"
             "AuskunftWorkproc EXEC PLANART_SUCHE Adresse\n100=Musterstadt\n100\n101=Ringstrasse\n101\n103=4\n"
             "102=6\n104\nTestGetVar Auskunft.Variablen.Ort\nTestView\nEOJ\n")
    rc, out, err = run(tmp, ["b.wfl"], start)
    check(rc == 0, "exit code %d" % rc, out + err)
    check(out.find("Thema Basis an") < out.find("Thema Basis aus") < out.find("Thema Plan des Netzes an"),
          "the stop file of the current theme runs before the start file of the next", out)
    check("Auskunft.CurrentThema = Plan\n" in out, "the started theme is the current one", out)
    check("fehlt" in out + err, "the missing start file is reported", out + err)
    check("{Beispieldorf | Musterstadt}" in out, "the municipalities of the database", out)
    check("Auskunft.Variablen.Ort = Musterstadt\n" in out, "the search sets the search variables", out)
    check("view -2 1020.000000 2010.000000 30.000000 20.000000" in out,
          "the view shows both house numbers with the margin", out)


def case_plan_searches_load_the_plans_of_every_row(tmp):
    """Plan searches over the embedded database: the plan list of a picked entry whose query gives several rows
    loads the plan of every row, a plan group that adds no plan says so, and the object search zooms to the
    box the database gives."""
    plans = os.path.join(tmp, "plans")
    for name, x in (("Nord", 0), ("Sued", 200), ("West", 400), ("Mitte", 600)):
        write(os.path.join(plans, "160", name + ".RUZ"), ruz(name, x, 0, x + 100, 100))
    base = "InitializeParameter Auskunft.Planarten.Netz."
    setup = ("InitializeParameter PLM$DBB %s/\n" % plans +
             "Planverwaltung CREATE Register\nPlanverwaltung OPEN Register\n"
             "Planverwaltung LAYER 160 1000 0.001 160 1 R 0 0 W 0 RUZ\n"
             "Planverwaltung ADDPLANS 160 LOADER/RUZ\n"
             "SQLconnect Tervalo ALIAS/Adressen\n"
             "SQLquery Adressen \"DROP TABLE plaene\" /SILENT\nSQLquery Adressen \"DROP TABLE gebaeude\" /SILENT\n"
             "SQLquery Adressen \"CREATE TABLE plaene (gebiet VARCHAR(10), plan VARCHAR(40))\"\n"
             "SQLquery Adressen \"CREATE TABLE gebaeude (name VARCHAR(40), x1 REAL, y1 REAL, x2 REAL, y2 REAL)\"\n"
             "SQLquery Adressen \"INSERT INTO plaene VALUES ('A', 'Nord')\"\n"
             "SQLquery Adressen \"INSERT INTO plaene VALUES ('A', 'Sued')\"\n"
             "SQLquery Adressen \"INSERT INTO plaene VALUES ('A', 'West')\"\n"
             "SQLquery Adressen \"INSERT INTO plaene VALUES ('B', 'Mitte')\"\n"
             "SQLquery Adressen \"INSERT INTO plaene VALUES ('C', 'Fehlt')\"\n"
             "SQLquery Adressen \"INSERT INTO gebaeude VALUES ('Turm', 10, 20, 30, 60)\"\n"
             "InitializeParameter Auskunft.Planart VALUE/Auskunft.Planarten.Netz\n" +
             base + "Layerliste VALUE/Strom\n" +
             base + "Layer.Strom.Verzeichnis VALUE/160\n" + base + "Layer.Strom.Datenformat VALUE/PV\n" +
             base + "Suchenliste VALUE/Liste,Gruppe,Bau\n")
    for search, kind in (("Liste", "Planlisten"), ("Gruppe", "Plangruppen")):
        for key, value in (("Art", kind), ("Database", "Adressen"), ("Tabelle", "plaene"),
                           ("ObjektSpalte", "gebiet"), ("Praefix", "plan"), ("Muster", "%s")):
            setup += base + "Suche.%s.%s VALUE/%s\n" % (search, key, value)
    for key, value in (("Art", "ObjektEinfach"), ("Database", "Adressen"), ("Tabelle", "gebaeude"),
                       ("ObjektSpalte", "name"), ("X1Spalte", "x1"), ("Y1Spalte", "y1"), ("X2Spalte", "x2"),
                       ("Y2Spalte", "y2"), ("Bereich", "5"), ("autoLoad", "0")):
        setup += base + "Suche.Bau.%s VALUE/%s\n" % (key, value)
    rc, out, err = run(tmp, ["a.wfl"], setup +
                       "AuskunftWorkproc EXEC PLANART_SUCHE Liste\n101=A\n104\nTestLoadedPlans\n"
                       "Echo Gruppe C\nAuskunftWorkproc EXEC PLANART_SUCHE Gruppe\n101=C\n104\n"
                       "Echo Gruppe B\nAuskunftWorkproc EXEC PLANART_SUCHE Gruppe\n101=B\n104\nTestLoadedPlans\n"
                       "AuskunftWorkproc EXEC PLANART_SUCHE Bau\n101=Turm\n104\nTestView\nEOJ\n")
    check(rc == 0, "exit code %d" % rc, out + err)
    names = lambda text: sorted(l.split()[2] for l in loaded(text) if l.startswith("plan 160 "))
    check(names(out[:out.find("Gruppe C")]) == ["Nord", "Sued", "West"],
          "the plan of every row of the picked entry, and no other", out)
    check(names(out[out.find("Gruppe B"):]) == ["Mitte", "Nord", "Sued", "West"],
          "the plan group of B adds its plan", out)
    group_c = out[out.find("Gruppe C"):out.find("Gruppe B")]
    check("Es wurden keine Pl" in group_c, "a plan group that adds no plan says so", out)
    group_b = out[out.find("Gruppe B"):]
    check("Es wurden keine Pl" not in group_b, "a plan group that adds a plan does not", out)
    check("view -2 20.000000 40.000000 15.000000 25.000000" in out,
          "the object search zooms to the box of the database with the margin", out)

def odbc_source(tmp):
    """The data source "EnqTest" of the chosen backend: a new SQLite file, or the PostgreSQL test server. Answers
    the environment that points unixODBC at it and the words that connect to it."""
    with open(os.path.join(tmp, "odbcinst.ini"), "w") as f:
        f.write("[TestSQLite]\nDontDLClose=1\nDriver=%s\n\n[TestPostgreSQL]\nDontDLClose=1\nDriver=%s\n"
                % (ARGS.sqlite_driver, ARGS.psql_driver))
    user = ""
    with open(os.path.join(tmp, "odbc.ini"), "w") as f:
        if ARGS.backend == "postgres":
            env = dict(l.strip().split("=", 1) for l in open(ARGS.pg_env) if "=" in l)
            f.write("[EnqTest]\nDriver=TestPostgreSQL\nServername=127.0.0.1\nPort=%s\nDatabase=tervalo_test\n"
                    % env["PGTEST_PORT"])
            user = " USER/postgres"
        else:
            f.write("[EnqTest]\nDriver=TestSQLite\nDatabase=%s\nTimeout=5000\n" % os.path.join(tmp, "enq.sqlite"))
    return {"ODBCSYSINI": tmp, "ODBCINI": os.path.join(tmp, "odbc.ini")}, "SQLconnect EnqTest ALIAS/Adressen" + user


def ruz_with_attribute(name, x0, y0, x1, y1, attribute):
    """A RUZ plan whose object carries the information element BEZ."""
    plan = ruz(name, x0, y0, x1, y1)
    return plan.replace("End String\n", "End String\nBegin Attribut\nName=\"BEZ\"\nTyp=1\nWert=\"%s\"\nEnd Attribut\n"
                        % attribute)


def case_profile_searches_on_a_database(tmp):
    """A plan type is set up and saved as its profile; a later session starts the enquiry from the profile,
    switches themes (one of them broken) and runs every kind of search on the database of the run."""
    env, connect = odbc_source(tmp)
    batch = os.path.join(tmp, "batch")
    plans = os.path.join(tmp, "plans")
    os.makedirs(os.path.join(batch, "once"))
    os.makedirs(os.path.join(batch, "Themen"))
    open(os.path.join(batch, "once", "SettingsNetz.cmd"), "w").close()  # the plan type's file is rewritten
    write(os.path.join(batch, "Themen", "Basis.cmd"), "Echo Thema Basis an\n")
    write(os.path.join(batch, "Themen", "Basis-Stop.cmd"), "Echo Thema Basis aus\n")
    write(os.path.join(batch, "Themen", "Kaputt.cmd"), "Gibtsnicht 1 2\n@Themen\\fehlt\nEcho Thema Kaputt weiter\n")
    write(os.path.join(plans, "160", "Nord.RUZ"), ruz_with_attribute("Nord", 0, 0, 100, 100, "Schule"))
    # The buildings of the work-file search are the objects of key 12.
    write(os.path.join(plans, "160", "Sued.RUZ"), ruz("Sued", 200, 0, 300, 100, 13))
    write(os.path.join(plans, "160", "West.RUZ"), ruz("West", 400, 0, 500, 100, 13))
    statements = [
        "CREATE TABLE gem (nr INTEGER, name VARCHAR(40))",
        "CREATE TABLE pos (gem INTEGER, str VARCHAR(40), hnr VARCHAR(8), x DOUBLE PRECISION, y DOUBLE PRECISION)",
        "CREATE TABLE objekte (name VARCHAR(40), x1 DOUBLE PRECISION, y1 DOUBLE PRECISION, x2 DOUBLE PRECISION, "
        "y2 DOUBLE PRECISION)",
        "CREATE TABLE gruppen (gruppe VARCHAR(20), bezirk VARCHAR(20), muster VARCHAR(20))",
        "CREATE TABLE listen (name VARCHAR(20), plan VARCHAR(20))",
        "INSERT INTO gem VALUES (1, 'Musterstadt')", "INSERT INTO gem VALUES (2, 'Beispieldorf')",
        "INSERT INTO pos VALUES (1, 'Ringstrasse', '4', 1000, 2000)",
        "INSERT INTO pos VALUES (1, 'Ringstrasse', '6', 1040, 2020)",
        "INSERT INTO pos VALUES (1, 'O''Brien; --', '1', 7000, 8000)",
        "INSERT INTO objekte VALUES ('Rathaus', 100, 100, 110, 120)",
        "INSERT INTO objekte VALUES ('100% Turm', 610, 20, 630, 40)",
        "INSERT INTO gruppen VALUES ('G1', 'Mitte', 'N*')", "INSERT INTO gruppen VALUES ('G2', 'Rand', 'W*')",
        "INSERT INTO listen VALUES ('L1', 'West')", "INSERT INTO listen VALUES ('E1', 'Sued')"]
    tables = "".join("SQLquery Adressen \"DROP TABLE %s\" /SILENT\n" % t for t in
                     ("gem", "pos", "objekte", "gruppen", "listen"))
    tables += "".join("SQLquery Adressen \"%s\"\n" % q.replace('"', '""') for q in statements)
    register = ("InitializeParameter PLM$DBB %s/\nPlanverwaltung CREATE Register\nPlanverwaltung OPEN Register\n"
                "Planverwaltung LAYER 160 1000 0.001 160 1 R 0 0 W 0 RUZ\nPlanverwaltung ADDPLANS 160 LOADER/RUZ\n"
                % plans)
    p = "InitializeParameter Auskunft.Planarten.Netz."
    searches = "".join(p + "Suche.%s VALUE/%s\n" % kv for kv in [
        ("Objekt.Art", "ObjektEinfach"), ("Objekt.Database", "Adressen"), ("Objekt.Tabelle", "objekte"),
        ("Objekt.ObjektSpalte", "name"), ("Objekt.X1Spalte", "x1"), ("Objekt.Y1Spalte", "y1"),
        ("Objekt.X2Spalte", "x2"), ("Objekt.Y2Spalte", "y2"), ("Objekt.Bereich", "10"),
        ("Bau.Art", "ObjektEinfach"), ("Bau.Tabelle", "12"), ("Bau.ObjektSpalte", "BEZ"),
        ("Gruppe.Art", "Plangruppen"), ("Gruppe.Database", "Adressen"), ("Gruppe.Tabelle", "gruppen"),
        ("Gruppe.ObjektSpalte", "gruppe"), ("Gruppe.Praefix", "muster"), ("Gruppe.Muster", "%s"),
        ("Gruppe.Kategorie1", "bezirk"), ("Gruppe.PostBatch", "\"Echo Gruppe geladen\""),
        ("Liste.Art", "Planlisten"), ("Liste.Database", "Adressen"), ("Liste.Tabelle", "listen"),
        ("Liste.ObjektSpalte", "name"), ("Liste.Praefix", "plan"), ("Liste.Muster", "%s"),
        ("Einzeln.Art", "Plaene"), ("Einzeln.Database", "Adressen"), ("Einzeln.Tabelle", "listen"),
        ("Einzeln.ObjektSpalte", "name"), ("Einzeln.Praefix", "plan"), ("Einzeln.Muster", "%s"),
        ("Einzeln.Layer", "160"),
        ("Formular.Art", "Dialog"), ("Formular.Dialog", "30"), ("Falsch.Art", "Gibtsnicht")])
    # The setup: a new plan type with an address search filled in its dialog and a layer; the other searches
    # and the themes as a profile file sets them.
    setup = ("InitializeParameter PLM$BATCH %s/\n%s\n" % (batch, connect) + tables + register +
             "AuskunftWorkproc SETUP PLANART_NEU Netz\n"
             "AuskunftWorkproc SETUP PLANART_CHANGE Netz\n110=Adresse\n114\n100=GemStrHnr\n1\n"
             "110=Adressen\n116=gem\n122=name\n123=nr\n118=pos\n134=gem\n135=str\n136=hnr\n144=x\n146=y\n"
             "138=10\n1\n"
             "AuskunftWorkproc SETUP PLANART_CHANGE Netz\n110=Strom\n111\n"
             "AuskunftWorkproc SETUP PLANART_LAYER_CHANGE Netz Strom\n107=PV\n105=160\n1\n" + searches +
             p + "Suchenliste VALUE/Adresse,Objekt,Bau,Gruppe,Liste,Einzeln,Formular,Falsch\n" +
             p + "Themenliste VALUE/Basis,Kaputt\n" +
             "AuskunftWorkproc SAVE Netz\nExitWithoutSave\nj\n")
    rc, out, err = run(tmp, ["a.wfl"], setup, env)
    check(rc == 0, "exit code %d" % rc, out + err)
    check(os.path.exists(os.path.join(batch, "once", "SettingsNetz.cmd")), "the profile is written", out + err)
    with open(os.path.join(batch, "once", "SettingsNetz.cmd")) as f:
        profile = f.read()
    for line in ['Auskunft.Planarten.Netz.Suche.Adresse.Art "VALUE/GemStrHnr"',
                 'Auskunft.Planarten.Netz.Suche.Adresse.PositionsTabelle "VALUE/pos"',
                 'Auskunft.Planarten.Netz.Layer.Strom.Verzeichnis "VALUE/160"',
                 'Auskunft.Planarten.Netz.Suche.Gruppe.Kategorie1 "VALUE/bezirk"']:
        check(line in profile, "the profile holds " + line, profile)

    start = ("InitializeParameter PLM$BATCH %s/\nInitializeParameter PLM$DBB %s/\nPlanverwaltung OPEN Register\n"
             "@once\\SettingsNetz\n@once\\SettingsFehlt\nInitializeParameter Auskunft.Planartenliste VALUE/Netz\n"
             "%s\nAuskunftStart\nAuskunftNewProfile Auskunft.Planarten.Netz\n" % (batch, plans, connect) +
             # Themes: the broken one reports its faults and the next switch works.
             "AuskunftWorkproc EXEC PLANART_THEMA Basis\nAuskunftWorkproc EXEC PLANART_THEMA Kaputt\n"
             "AuskunftWorkproc EXEC PLANART_THEMA Basis\nTestGetVar Auskunft.CurrentThema\n"
             # The address search, an address that does not exist and hostile texts.
             "AuskunftWorkproc EXEC PLANART_SUCHE Adresse\n100=Musterstadt\n100\n101=Ringstrasse\n101\n103=4\n"
             "102=6\n104\nTestView\n"
             "AuskunftWorkproc EXEC GEM_STR_HNR_SEARCH Adresse Musterstadt Nirgendweg 1 \"\" 0\n"
             "AuskunftWorkproc EXEC GEM_STR_HNR_SEARCH Adresse Musterstadt \"x' OR '1'='1\" \"\" \"\" 0\n"
             "AuskunftWorkproc EXEC GEM_STR_HNR_SEARCH Adresse Musterstadt \"Ring'; DROP TABLE pos; --\" 4 \"\" 0\n"
             "AuskunftWorkproc EXEC GEM_STR_HNR_SEARCH Adresse Musterstadt \"Ring/* x */strasse\" 4 \"\" 0\n"
             "AuskunftWorkproc EXEC GEM_STR_HNR_SEARCH Adresse \"\" \"O'Brien; --\" 1 \"\" 1\nTestView\n"
             # A percent sign in a street makes it a pattern, as an asterisk does.
             "AuskunftWorkproc EXEC GEM_STR_HNR_SEARCH Adresse Musterstadt \"Ring%\" 6 \"\" 1\nTestView\n"
             "Echo Positionen SQLquery(Adressen \"SELECT COUNT(*) FROM pos\" /NOQUOTE)\n"
             # The object search in the database.
             "AuskunftWorkproc EXEC PLANART_SUCHE Objekt\n101=100% Turm\n104\nTestView\n"
             # The plan searches: a group by its category, a list, the plans of one layer; the group once more,
             # which loads nothing new; nothing picked.
             "AuskunftWorkproc EXEC PLANART_SUCHE Gruppe\n122=Mitte\n122\n101=G1\n104\nTestLoadedPlans\n"
             "AuskunftWorkproc EXEC PLANART_SUCHE Liste\n101=L1\n104\nTestLoadedPlans\n"
             "AuskunftWorkproc EXEC PLANART_SUCHE Einzeln\n101=E1\n104\nTestLoadedPlans\n"
             "AuskunftWorkproc EXEC PLANART_SUCHE Gruppe\n122=Mitte\n122\n101=G1\n104\n"
             "AuskunftWorkproc EXEC PLANART_SUCHE Gruppe\n104\n"
             # The object search in the work file, over the loaded plans.
             "AuskunftWorkproc EXEC PLANART_SUCHE Bau\n101=Schule\n105=5\n104\nTestView\n"
             "AuskunftWorkproc EXEC PLANART_SUCHE Formular\n\n"
             "AuskunftWorkproc EXEC PLANART_SUCHE Falsch\nEcho danach\nEOJ\n")
    rc, out, err = run(tmp, ["b.wfl"], start, env)
    check(rc == 0, "exit code %d" % rc, out + err)
    check("SettingsFehlt" in out + err, "the missing profile file is named", out + err)
    check("Unbekannter Befehl: Gibtsnicht" in out, "the broken theme's unknown command is reported", out)
    check(out.count("Thema Basis an") == 2 and "Thema Kaputt weiter" in out and "Thema Basis aus" in out,
          "the broken theme runs on, and the next theme switch works", out)
    check("Auskunft.CurrentThema = Basis\n" in out, "the last theme is the current one", out)
    views = [l for l in out.splitlines() if l.startswith("view -2")]
    check(len(views) == 5, "five views", out)
    check(views[0] == "view -2 1020.000000 2010.000000 30.000000 20.000000",
          "the address search shows both house numbers with the margin", out)
    check(out.count("Suche: keine Position gefunden") == 4,
          "the missing address and the texts with quotes, semicolons and comments find nothing", out)
    check(views[1] == "view -2 7000.000000 8000.000000 1.000000 1.000000",
          "a street with a quote, a semicolon and a comment is a value like any other", out)
    check(views[2] == "view -2 1040.000000 2020.000000 1.000000 1.000000", "the pattern Ring%", out)
    check(" Positionen 3\n" in out, "the position table is untouched", out)
    check(views[3] == "view -2 620.000000 30.000000 20.000000 20.000000",
          "the object with a percent sign in its name, with the margin of 10", out)
    check(views[4] == "view -2 50.000000 50.000000 55.000000 55.000000",
          "the object of the work file with its attribute, with the margin of 5", out)
    loads = out.split("segment 160 selectable")[1:]
    check(len(loads) == 3, "three listings of the loaded plans", out)
    names = [sorted(l.split()[2] for l in chunk.splitlines() if l.startswith("plan 160")) for chunk in loads]
    check(names[0] == ["Nord"] and out.count("Gruppe geladen") == 1, "the group loads the plans of its pattern",
          out)
    check(names[1] == ["Nord", "West"], "the plan list adds its plan", out)
    check(names[2] == ["Nord", "Sued", "West"], "the plan of the layer", out)
    check("Es wurden keine Pläne geladen." in out, "the group loaded again adds no plan and says so", out)
    check("Kein Plan angegeben" in out, "a plan search with nothing picked says so", out)
    check("Dialog 30:" in out, "the dialog kind opens its dialog", out)
    check(" danach\n" in out, "an unknown kind does nothing and the session goes on", out)


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("case")
    ap.add_argument("--bin", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--backend", choices=("sqlite", "postgres"), default="sqlite")
    ap.add_argument("--sqlite-driver")
    ap.add_argument("--psql-driver")
    ap.add_argument("--pg-env")
    ARGS = ap.parse_args()
    fn = globals().get("case_" + ARGS.case)
    if not fn:
        print("unknown case", ARGS.case)
        return 2
    with tempfile.TemporaryDirectory(prefix="tervalo-auskunft-") as tmp:
        try:
            fn(tmp)
        except Failure as e:
            print("FAILED:", ARGS.case, "-", e)
            return 1
    print("ok", ARGS.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
