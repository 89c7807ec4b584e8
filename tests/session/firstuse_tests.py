#!/usr/bin/env python3
"""Session tests of what a new user meets first: the console on a terminal, typos, the launcher's dash words,
value switches in both spellings, plans loaded twice, the load prompt, listings, path variables, the demo."""
import os
import pty
import select
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_tests as st  # noqa: E402
from session_tests import Failure, check  # noqa: E402


class Terminal:
    """The launcher with its input and output on a pseudo terminal, as a user at a terminal runs it."""

    def __init__(self, s, args):
        self.master, slave = pty.openpty()
        self.proc = subprocess.Popen([st.ARGS.bin] + args, cwd=s.tmp, env=s.env, stdin=slave, stdout=slave,
                                     stderr=subprocess.PIPE, close_fds=True)
        os.close(slave)
        self.out = b""

    def read_until(self, marker, timeout=10):
        """Reads until `marker` shows after what was read so far; answers the text read in this call."""
        start = len(self.out)
        end = time.time() + timeout
        while marker.encode() not in self.out[start:]:
            left = end - time.time()
            if left <= 0:
                raise Failure("no %r on the terminal" % marker, self.out.decode(errors="replace"))
            r, _, _ = select.select([self.master], [], [], left)
            if r:
                try:
                    chunk = os.read(self.master, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise Failure("terminal closed before %r" % marker, self.out.decode(errors="replace"))
                self.out += chunk
        return self.out[start:].decode(errors="replace").replace("\r\n", "\n")

    def type(self, line):
        os.write(self.master, (line + "\n").encode())

    def finish(self, timeout=15):
        try:
            self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise Failure("session did not end", self.out.decode(errors="replace"))
        os.close(self.master)
        return self.proc.returncode


# ---- the console ----

def case_prompt_before_the_first_command(s):
    s.write("init_Dorvelian", "TestEcho aus der Startdatei\n")
    t = Terminal(s, ["a.wfl"])
    got = t.read_until("> ")
    check("aus der Startdatei" in got, "the start-up file ran before the prompt", got)
    t.type("TestEcho getippt")
    got = t.read_until("> ")
    check("getippt" in got, "the next prompt follows the command", got)
    t.type("EOJ")
    check(t.finish() == 0, "exit code")
    # Input from a pipe gets no prompts.
    rc, out, _ = s.run(["a.wfl"], "TestEcho getippt\n")
    check(out == "aus der Startdatei\ngetippt\n", "no prompt without a terminal", out)


def case_unknown_command_names_near_ones(s):
    cases = [
        ("Lod", "Unbekannter Befehl: Lod (ähnliche Befehle: Load; \"<Befehl> HELP\" zeigt die Hilfe eines Befehls)"),
        ("ExitWithoutSafe", "Unbekannter Befehl: ExitWithoutSafe (ähnliche Befehle: ExitWithoutSave;"),
        ("planverw", "(ähnliche Befehle: Planverwaltung;"),
        # The core's own commands are near names too.
        ("Prnt", "(ähnliche Befehle: Print;"),
        ("SaveAss", "(ähnliche Befehle: SaveAs;"),
        # Of the names one slip away, those that differ by a letter come before longer names it begins.
        ("Sav", "(ähnliche Befehle: Save, "),
        ("Frobnicate", "Unbekannter Befehl: Frobnicate\n"),
    ]
    for typed, expect in cases:
        rc, out, _ = s.run(["a.wfl"], typed + "\nTestEcho weiter\n")
        check(expect in out and out.endswith("weiter\n"), "near names for %r" % typed, out)
    rc, out, _ = s.run(["a.wfl", "LANGUAGE/EN"], "Lod\n")
    check("Unknown command: Lod (similar commands: Load;" in out, "in English", out)
    # At most three names, nearest first.
    rc, out, _ = s.run(["a.wfl"], "TestEch\n")
    names = out.split("ähnliche Befehle: ")[1].split(";")[0].split(", ")
    check(1 <= len(names) <= 3 and names[0] == "TestEcho", "nearest first, three at most: %s" % names, out)


def case_missing_command_file_in_the_session_language(s):
    """The first line a new user sees without a start-up file, and a missing "@file", follow LANGUAGE/."""
    s.write("leer.CMD", "")
    os.chmod(s.path("leer.CMD"), 0)
    unreadable = not os.access(s.path("leer.CMD"), os.R_OK)
    for args, missing, cannot in [
            (["a.wfl"], "Befehlsdatei %s nicht gefunden", "Befehlsdatei %s kann nicht gelesen werden"),
            (["a.wfl", "LANGUAGE/EN"], "Command file %s not found", "Command file %s cannot be read")]:
        rc, out, err = s.run(args, "InitializeParameter PLM$BATCH %s\n@nix\n@leer\nEOJ\n" % s.tmp)
        check(missing % "init_Dorvelian" in err and missing % os.path.join(s.tmp, "nix.CMD") in err,
              "missing files named in the language of %s" % args, err)
        if unreadable:
            check(cannot % os.path.join(s.tmp, "leer.CMD") in err, "an unreadable file", err)


def case_dialog_and_question_say_what_they_expect(s):
    t = Terminal(s, ["a.wfl"])
    t.read_until("> ")
    t.type("About")
    got = t.read_until("übernimmt die Werte.")
    check("Antwort: eine Knopfnummer, 1 (OK); eine leere Zeile schließt den Dialog und übernimmt die Werte." in got,
          "the dialog says how to answer", got)
    t.type("")
    t.read_until("> ")
    t.type("ExitWithoutSave")
    got = t.read_until("[leere Zeile: nein] ")
    check("Programm ohne Speichern beenden? (j/n/a) [leere Zeile: nein] " in got, "the question's empty answer", got)
    t.type("j")
    check(t.finish() == 0, "exit code")
    # From a pipe the dialog and the question stay as they were.
    rc, out, _ = s.run(["a.wfl"], "About\n\nExitWithoutSave\nj\n")
    check("Antwort" not in out and "leere Zeile" not in out and "1 BUTTON \"OK\"" in out, "no hints from a pipe", out)


def case_dash_words_in_the_launcher(s):
    usage = "tervaloDorvelian {/IDLE} {LANGUAGE/}<lang>\n"
    for word in ("--help", "-h"):
        rc, out, err = s.run([word], "TestEcho nein\n")
        check(rc == 0 and out == usage, "%s prints the usage line" % word, out + err)
    for word in ("-x", "--version", "-"):
        rc, out, err = s.run([word, "a.wfl"], "TestEcho nein\n")
        check(rc == 2 and out == "" and err.endswith("Unbekannter Schalter %s\n%s" % (word, usage)),
              "%s is refused with exit code 2, got %d" % (word, rc), out + err)
    check(os.listdir(s.tmp) == [], "no work file made: %s" % os.listdir(s.tmp))


def case_value_switches_with_a_leading_slash(s):
    # The syntax lines' spelling "/NAME/value" reads like "NAME/value".
    script = ("Declare a b\n"
              "Exec RETURNADRESS/a \"GetDisplaySettings layer/selected /color\"\n"
              "Exec RETURNADRESS/b \"GetDisplaySettings /layer/selected /color\"\n"
              "NoOperationOutput %a% %b%\n"
              "GetDisplaySettings /lay/selected /color\n")
    rc, out, _ = s.run(["a.wfl"], script)
    check("Keine Ebene angegeben" in out and out.count("Keine Ebene") == 1,
          "only the abbreviated slashed form names no layer", out)
    line = [l for l in out.splitlines() if l.startswith("KommandoParameter")][0]
    a, b = [v.strip(' "') for v in line.split(":", 1)[1].split(",")]
    check(a == b and a != "", "both spellings answer alike: %s" % line, out)


# ---- plans and paths ----

def write_parcel_shapefile(s, name):
    """A small shapefile of two parcels, written by ogr2ogr (GDAL), not by us."""
    import shutil
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    s.write(name + ".geojson", '{"type":"FeatureCollection","features":['
            '{"type":"Feature","properties":{"FLSTNR":"1"},"geometry":{"type":"Polygon",'
            '"coordinates":[[[0,0],[10,0],[10,10],[0,10],[0,0]]]}},'
            '{"type":"Feature","properties":{"FLSTNR":"2"},"geometry":{"type":"Polygon",'
            '"coordinates":[[[10,0],[20,0],[20,10],[10,10],[10,0]]]}}]}')
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", s.path(name + ".shp"), s.path(name + ".geojson")],
                   check=True)


def saved_plans(s, workfile):
    import sqlite3
    db = sqlite3.connect(s.path(workfile))
    plans = [r[0] for r in db.execute("SELECT name FROM tervalo_plans")]
    objects = db.execute("SELECT COUNT(*) FROM tervalo_objects").fetchone()[0]
    db.close()
    return plans, objects


def case_shapefile_loaded_twice(s):
    write_parcel_shapefile(s, "flur")
    load = "Load FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN\n"
    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DATEN %s\n%sEOJ\n" % (s.tmp, load))
    # Quiet but for what the user must know: the key the new plan gets. ogr2ogr's .prj (WGS 84 in degrees) is
    # no system of the parameter table, but PROJ names it, so the plan gets it without a word.
    key = ("Plan flur erhält den Schlüssel 1 (%s/shape.log): eine Objektart des Datenmodells mit diesem Schlüssel "
           "nimmt seine Objekte auf\n" % s.tmp)
    check(rc == 0 and out == key, "the first load tells the key only", out + err)
    plans, objects = saved_plans(s, "a.wfl")
    # The saved work file's plan is loaded again: the import answers as the RUZ reader, and Load takes the plan
    # that is there as the open plan instead of reporting a failed read. Nothing is read, the table neither.
    rc, out, err = s.run(["a.wfl"], load + "Echo /VERBOSEON\n" + load + "Echo db_enumPlans(OPEN)\nEOJ\n")
    expect = "Plan flur.shp ist bereits geladen\n flur.shp\n"
    check(out == expect, "already loaded and open, no failure", out + err)
    check(saved_plans(s, "a.wfl") == (plans, objects), "the plan is there once, with its objects: %s"
          % (saved_plans(s, "a.wfl"),))
    # SILENT leaves only the import's own answer.
    rc, out, _ = s.run(["a.wfl"], "Echo /VERBOSEON\nLoad FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN SILENT\n")
    check(out.endswith("Plan flur.shp ist bereits geladen\n") and "nicht" not in out, "silent", out)
    # Whole layers: the plan of the layer that is there already is named, not read again and not a failure.
    os.makedirs(s.path("150"))
    write_parcel_shapefile(s, "150/flur")
    layer = "Load /LOA FORMAT/SHP VARIABLE/PLM$DATEN TYP/150 NAME/flur\n"
    rc, out, err = s.run(["b.wfl"], "InitializeParameter PLM$DATEN %s\n%s%sEcho db_enumPlans(OPEN)\nEOJ\n"
                         % (s.tmp, layer, layer))
    # The key the new plan gets, then the plan that is there.
    check(out.endswith("Load: Plan flur ist bereits geladen\n flur.shp\n")
          and "Schlüssel 1" in out and out.count("\n") == 3 and saved_plans(s, "b.wfl")[0].count("flur.shp") == 1,
          "the layer's plan once, open: %s" % (saved_plans(s, "b.wfl"),), out + err)


def case_verbose_load_names_the_box_in_full(s):
    """UTM coordinates of the box are written whole, not as 5.5784e+06."""
    s.write("utm.geojson", '{"type":"FeatureCollection","features":[{"type":"Feature","properties":{"N":"1"},'
            '"geometry":{"type":"Polygon","coordinates":[[[477300.25,5578398.5],[477564,5578398.5],'
            '[477564,5578628.125],[477300.25,5578398.5]]]}}]}')
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", s.path("utm.shp"), s.path("utm.geojson")], check=True)
    script = "InitializeParameter PLM$DATEN %s\nEcho /VERBOSEON\nLoad FORMAT/SHP NAME/utm VARIABLE/PLM$DATEN\n" % s.tmp
    rc, out, err = s.run(["a.wfl"], script)
    check("1 Sätze, Typ 5, Bereich 477300.25 5578398.5 0 bis 477564 5578628.125 0\n" in out, "the box in full", out + err)
    rc, out, err = s.run(["b.wfl", "LANGUAGE/EN"], script)
    check("1 records, type 5, box 477300.25 5578398.5 0 to 477564 5578628.125 0\n" in out, "in English", out + err)


def case_load_prompt_lists_the_formats(s):
    rc, out, _ = s.run(["a.wfl"], "Load NAME/x\n\nTestEcho weiter\n")
    lines = out.splitlines()
    check(len(lines) >= 3 and lines[0] == "Format:", "prompt", out)
    entries = lines[1].rstrip(":").split("/")
    check(lines[1].endswith(":") and entries[:7] == ["DBB", "CLS", "DGN", "EXP", "RUZ", "NAS", "PV"] and entries[7].startswith("SHP"),
          "one line of names, each followed by its (empty) description: %r" % lines[1], out)


def case_getplans_lists_only_loaded_plans(s):
    write_parcel_shapefile(s, "flur")
    script = ("InitializeParameter PLM$DATEN %s\n"
              "Declare x\nValue x VALUE/1\nDefineProcedure p SILENT\nEndProcedure\np\n"
              "Load FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN\n"
              "Planverwaltung GETPLANS\n" % s.tmp)
    rc, out, _ = s.run(["a.wfl"], script)
    # Without a plan register each loaded plan's lookup fails and says so; the session's own plans do not show.
    # (ogr2ogr's WGS 84 .prj is named through PROJ: no note on it.)
    check(out.endswith("\nflur.shp:  Planregister nicht geöffnet\n") and out.count("\n") == 2
          and "nicht in der Tabelle" not in out and "Schlüssel 1" in out,
          "the key of the new plan, then only the loaded plan", out)


def case_enum_layer_lists_the_layer_folders(s):
    for d in ("150", "200", "Altstadt"):
        os.makedirs(s.path("plaene/" + d))
    s.write("plaene/keine_ebene.txt", "")
    script = ("InitializeParameter PLM$DBB %s/plaene\n"
              "Echo db_enumLayer()\nTestEcho --\nEcho db_enumLayer(SHP)\n" % s.tmp)
    rc, out, _ = s.run(["a.wfl"], script)
    parts = [sorted(w for w in p.split() if w) for p in out.split("--\n")]
    check(parts == [["150", "200", "Altstadt"]] * 2, "the folders of PLM$DBB, with and without a format: %s" % parts,
          out)


def case_relative_plan_name_joins_the_variable_folder(s):
    """A relative plan name is looked up below the folder of VARIABLE/, not in the current folder."""
    write_parcel_shapefile(s, "flur")
    os.makedirs(s.path("plaene/gemarkung"))
    for ext in (".shp", ".shx", ".dbf"):
        os.rename(s.path("flur" + ext), s.path("plaene/gemarkung/flur" + ext))
    write_parcel_shapefile(s, "flur")  # the same name in the current folder is not taken
    script = ("InitializeParameter PLM$DATEN %s/plaene\nEcho /VERBOSEON\n"
              "Load FORMAT/SHP NAME/gemarkung/flur VARIABLE/PLM$DATEN\nEOJ\n" % s.tmp)
    rc, out, err = s.run(["a.wfl"], script)
    check(rc == 0 and out.split("\n", 1)[1].startswith("Attributtabelle %s/plaene/gemarkung/flur.dbf\n" % s.tmp)
          and "nicht" not in out, "read from the variable's folder", out + err)
    check([p for p in saved_plans(s, "a.wfl")[0] if p.endswith(".shp")] == ["flur.shp"], "one plan")
    # Without VARIABLE/ the base directory of the installation is asked, not the current folder.
    rc, out, err = s.run(["b.wfl"], "Echo /VERBOSEON\nLoad FORMAT/SHP NAME/flur\nEOJ\n")
    check("%s/flur" % s.tmp not in out and "nicht geladen" in out, "the current folder is not asked", out + err)


def case_enum_all_plans_refuses_shapefiles(s):
    rc, out, _ = s.run(["a.wfl"], "Echo db_enumAllPlans(LAYER/150 FORMAT/SHP)\n")
    check(out == "Format SHP ist unbekannt oder listet keine Pl\u00e4ne\n 1\n", "refused with its reason", out)


def case_comment_lines_in_command_files(s):
    """A line beginning with "!" is a comment, also indented and in a loop body; "#" begins no comment."""
    s.write("lauf.cmd", "! Kopf des Laufs\nDeclare i\nc_for i = 1 to 2 do\n  ! im Rumpf\nTestEcho Runde %i%\n"
            "c_endFor\n# kein Kommentar\nTestEcho fertig\n")
    rc, out, err = s.run(["a.wfl"], "@%s/lauf.cmd\nEOJ\n" % s.tmp)
    check(out == "Runde 1\nRunde 2\nUnbekannter Befehl: #\nfertig\n", "comments skipped, # reported", out + err)


def case_open_block_ends_with_its_command_file(s):
    """A block without its end word (missing, or mistyped) ends with the command file it began in, with the
    block's message; the lines after the "@" that ran the file run as always."""
    ran = "%s: die Eingabe endet vor %s; nichts wurde ausgeführt."
    stored = "%s: die Eingabe endet vor dem Endwort %s; nichts gespeichert."
    for block, ended in (("c_for i = 1 to 2 do", ran % ("c_for", "c_endFor")),
                         ("c_while TestEcho bedingung", ran % ("c_while", "c_endWhile")),
                         ("c_if TestEcho wahr", ran % ("c_if", "c_endIf")),
                         ("c_switch a", ran % ("c_switch", "c_endSwitch")),
                         ("c_repeat", "c_repeat: die Eingabe endet vor c_until."),
                         ("DefineProcedure p /SILENT", stored % ("p", "EndProcedure")),
                         ("DefineList", stored % ("DefineList", "EndList"))):
        s.write("offen.cmd", "Declare i\n%s\nTestEcho im Block\nc_endFro\n" % block)
        rc, out, err = s.run(["a.wfl"], "@%s/offen.cmd\nTestEcho danach\nEOJ\n" % s.tmp)
        check(ended in out + err and out.endswith("danach\n") and "im Block" not in out,
              "%s without its end ends with the file" % block, out + err)
    # A block that ends in its file runs as before, also nested in another file.
    s.write("innen.cmd", "c_for i = 1 to 2 do\nTestEcho Runde %i%\nc_endFor\n")
    s.write("aussen.cmd", "Declare i\n@%s/innen.cmd\nTestEcho aussen\n" % s.tmp)
    rc, out, err = s.run(["a.wfl"], "@%s/aussen.cmd\nEOJ\n" % s.tmp)
    check(out == "Runde 1\nRunde 2\naussen\n", "a closed block in a nested file", out + err)


def case_open_block_at_the_terminal_shows_its_end_word(s):
    t = Terminal(s, ["a.wfl"])
    t.read_until("> ")
    t.type("Declare i")
    t.read_until("> ")
    t.type("c_for i = 1 to 2 do")
    got = t.read_until("c_for … c_endFor> ")
    t.type("TestEcho Runde %i%")
    got = t.read_until("c_for … c_endFor> ")
    check("Runde 1" not in got, "the body waits for its end word", got)
    t.type("c_endFor")
    got = t.read_until("> ")
    check("Runde 1" in got and "Runde 2" in got, "the loop runs at its end word", got)
    t.type("EOJ")
    check(t.finish() == 0, "exit code")
    # From a pipe there is no prompt.
    rc, out, _ = s.run(["a.wfl"], "Declare i\nc_for i = 1 to 1 do\nTestEcho Runde %i%\nc_endFor\n")
    check(out == "Runde 1\n", "no continuation prompt from a pipe", out)


def case_position_inputs_say_how_to_end(s):
    """A position input says how to leave it each time it waits, where a user types at a terminal."""
    hint = '[Position als "#P x y" oder "x y"; Ende: leere Zeile oder #CON, Abbruch: Strg-C] '
    t = Terminal(s, ["a.wfl"])
    t.read_until("> ")
    t.type("SetWindow")
    got = t.read_until(hint)
    check("Erste Ecke zeigen:" in got, "the hint follows the command's prompt", got)
    t.type("")
    got = t.read_until("> ")
    check("Abbruch" in got, "an empty line ends the input", got)
    t.type("SetWindow")
    got = t.read_until(hint)
    check("Erste Ecke zeigen:" in got, "the next wait says it again", got)
    t.type("#CON")
    got = t.read_until("> ")
    check("Strg-C" not in got, "no hint after the input ended", got)
    # The area loop, where an empty line is no way out: each of its prompts says so.
    area = "Fläche zeigen (#L: abziehen): [Ende: #CON, Abbruch: Strg-C] "
    t.type("ComputeArea LBL/F UNIT/1 TYP/2")
    t.read_until(area)
    t.type("")
    got = t.read_until(area)
    check("Eingabe abgebrochen" in got, "an empty line asks again, saying how to leave", got)
    t.type("#CON")
    got = t.read_until("> ")
    check("Strg-C" not in got, "no hint after the loop ended", got)
    t.type("EOJ")
    check(t.finish() == 0, "exit code")
    rc, out, _ = s.run(["a.wfl"], "SetWindow\n\nComputeArea LBL/F UNIT/1 TYP/2\n#CON\n")
    check("Strg-C" not in out and "Erste Ecke zeigen:" in out, "no hints from a pipe", out)


def case_odbc_sources_of_the_machine_and_ours(s):
    """A data source of the user on a driver of the machine and the bundled source "Tervalo" in one session."""
    if "[SQLite3]" not in open("/etc/odbcinst.ini").read():
        raise Failure("the machine's unixODBC has no SQLite3 driver (libsqliteodbc)")
    s.write("user.odbc.ini", "[Eigene]\nDriver=SQLite3\nDatabase=%s/eigene.db\n" % s.tmp)
    s.env["ODBCINI"] = s.path("user.odbc.ini")
    s.env["XDG_CACHE_HOME"] = s.path("cache")
    s.env.pop("ODBCSYSINI", None)
    script = ('SQLconnect Eigene\nSQLquery Eigene "CREATE TABLE t(a)"\n'
              'SQLquery Eigene "INSERT INTO t VALUES(\'Flurstueck 17\')"\n'
              'Declare r s\nExec RETURNADRESS/r "SQLquery Eigene ""SELECT a FROM t"""\nEcho %r%\n'
              'SQLconnect Tervalo\nExec RETURNADRESS/s "SQLquery Tervalo ""SELECT 40+2"""\nEcho %s%\nEOJ\n')
    rc, out, err = s.run(["a.wfl"], script)
    check(rc == 0 and ' "Flurstueck 17"\n' in out and ' "42"\n' in out, "both sources answer", out + err)
    check(os.path.exists(s.path("eigene.db")), "the user's database file is written")


# ---- the demo ----

def case_demo_plan_is_a_real_cadastral_plan(s):
    """The bundled plan, read by GDAL and shapely: EPSG:25832, parcels without gaps or overlaps whose area
    attributes are their areas, buildings inside parcels, boundary points at the parcel corners, and the RUZ
    plan holding the same objects."""
    code = r"""
import json, sys
from osgeo import ogr
from shapely import wkt
from shapely.ops import unary_union
folder = sys.argv[1]
def features(name):
    ds = ogr.Open(folder + "/" + name + ".shp")
    lyr = ds.GetLayer()
    srs = lyr.GetSpatialRef()
    srs.AutoIdentifyEPSG()
    out = [(dict(f.items()), wkt.loads(f.GetGeometryRef().ExportToWkt())) for f in lyr]
    return srs.GetAuthorityCode(None), out
r = {}
epsg, parcels = features("flurstuecke")
r["epsg"] = [epsg, features("gebaeude")[0], features("grenzpunkte")[0]]
r["parcels"] = len(parcels)
r["numbers"] = len({a["FLSTNR"] for a, g in parcels})
r["bad_areas"] = [a["FLSTNR"] for a, g in parcels if not g.is_valid or round(g.area) != a["FLAECHE"]]
union = unary_union([g for a, g in parcels])
r["overlap"] = sum(g.area for a, g in parcels) - union.area
r["pieces"] = union.geom_type
_, houses = features("gebaeude")
r["buildings"] = len(houses)
r["outside"] = [a["ADRESSE"] for a, h in houses if not any(g.contains(h) and a["FLSTNR"] == p["FLSTNR"] for p, g in parcels)]
_, points = features("grenzpunkte")
corners = {(round(x, 3), round(y, 3)) for a, g in parcels for x, y in g.exterior.coords}
r["points"] = len(points)
r["stray_points"] = [a["PUNKTNR"] for a, p in points if (round(p.x, 3), round(p.y, 3)) not in corners]
print(json.dumps(r))
"""
    p = subprocess.run(["/usr/bin/python3", "-c", code, st.ARGS.demo], capture_output=True, text=True)
    check(p.returncode == 0, "GDAL and shapely read the demo", p.stderr)
    import json
    r = json.loads(p.stdout)
    check(r["epsg"] == ["25832"] * 3, "ETRS89 / UTM zone 32N: %s" % r["epsg"])
    check(24 <= r["parcels"] <= 60 and r["numbers"] == r["parcels"], "a few dozen parcels, each its own number: %s" % r)
    check(r["bad_areas"] == [] and abs(r["overlap"]) < 0.1 and r["pieces"] == "Polygon",
          "valid parcels with their areas, no overlaps, no gaps: %s" % r)
    check(r["buildings"] >= 20 and r["outside"] == [], "buildings on their parcels: %s" % r)
    check(r["points"] > r["parcels"] and r["stray_points"] == [], "boundary points at parcel corners: %s" % r)
    info = subprocess.run(["ogrinfo", "-so", os.path.join(st.ARGS.demo, "flurstuecke.shp"), "flurstuecke"],
                          capture_output=True, text=True).stdout
    check("Feature Count: %d" % r["parcels"] in info and 'ID["EPSG",25832]' in info, "ogrinfo agrees", info)
    ruz = open(os.path.join(st.ARGS.demo, "150", "musterdorf.RUZ"), encoding="cp1252").read()
    check(ruz.count("Keys=( 1)") == r["parcels"] and ruz.count("Keys=( 2)") == r["buildings"]
          and ruz.count("Keys=( 3)") == r["points"], "the RUZ plan holds the same objects")


def case_demo_starts_twice_and_says_what_happened(s):
    import shutil
    shutil.copytree(st.ARGS.demo, s.tmp, dirs_exist_ok=True)
    s.env["TERVALO_DEMO"] = s.tmp
    rc, out, err = s.run(["demo.wfl"], "Echo %PLM$DEMO%\nEcho db_enumLayer()\n"
                         "Echo db_enumAllPlans(LAYER/150 FORMAT/RUZ)\nEOJ\n")
    check(rc == 0 and "Musterdorf" in out and "nicht" not in out and "bereits" not in out, "first start loads", out + err)
    check("Zoomfaktor" not in out and "Format:" not in out, "the start-up file answers no prompt", out)
    check(" %s\n" % s.tmp in out, "the path variable holds the folder", out)
    check(" 150\n" in out and " musterdorf\n" in out, "the layer folder and its RUZ plan are listed", out)
    first = saved_plans(s, "demo.wfl")
    check(sorted(p for p in first[0] if p.endswith(".shp")) == ["flurstuecke.shp", "gebaeude.shp", "grenzpunkte.shp"],
          "the three plans: %s" % first[0])
    rc, out, err = s.run(["demo.wfl"], "EOJ\n")
    check(out.count("ist bereits geladen") == 3 and "nicht" not in out, "the second start says the plans are there", out)
    check(saved_plans(s, "demo.wfl") == first, "nothing loaded twice")
    # The RUZ form of the plan loads beside it.
    rc, out, err = s.run(["demo.wfl"], "Load FORMAT/RUZ NAME/150/musterdorf VARIABLE/PLM$DBB\nEOJ\n")
    plans, objects = saved_plans(s, "demo.wfl")
    ruz = open(os.path.join(s.tmp, "150", "musterdorf.RUZ"), encoding="cp1252").read()
    check("musterdorf" in plans and objects == first[1] + ruz.count("Begin Object"),
          "the RUZ plan with all its objects: %s %d" % (plans, objects), out + err)


def case_demo_says_which_pictures_it_drew(s):
    import shutil
    shutil.copytree(st.ARGS.demo, s.tmp, dirs_exist_ok=True)
    s.env["TERVALO_DEMO"] = s.tmp
    rc, out, err = s.run(["demo.wfl"], "EOJ\n")
    check(rc == 0 and "Plan gezeichnet: musterdorf.png und musterdorf.pdf (1:1000)" in out, "both drawn", out + err)
    # A folder where the picture should go: Print refuses it, and the start says so instead of "drawn".
    os.remove(s.path("musterdorf.png"))
    os.mkdir(s.path("musterdorf.png"))
    rc, out, err = s.run(["demo.wfl"], "EOJ\n")
    check("Plan nicht gezeichnet: musterdorf.png (Print-Ergebnis 1)" in out and "Plan gezeichnet" not in out
          and "musterdorf.pdf (" not in out, "the refused picture is named", out + err)


def case_load_warns_of_a_foreign_coordinate_system(s):
    import shutil
    shutil.copytree(st.ARGS.demo, s.tmp, dirs_exist_ok=True)
    s.env["TERVALO_DEMO"] = s.tmp
    # Without its .prj, and a RUZ plan of another system: both are loaded as they are, with a warning each.
    for ext in ("shp", "shx", "dbf"):
        shutil.copy(s.path("flurstuecke." + ext), s.path("fremd." + ext))
    ruz = open(s.path("150/musterdorf.RUZ"), encoding="cp1252").read()
    with open(s.path("150/anders.RUZ"), "w", encoding="cp1252") as f:
        f.write(ruz.replace('Name="musterdorf"', 'Name="anders"').replace('Wert="EPSG:25832"', 'Wert="EPSG:31467"', 1))
    rc, out, err = s.run(["demo.wfl"], "Load FORMAT/SHP NAME/fremd VARIABLE/PLM$DEMO\n"
                         "Load FORMAT/RUZ NAME/150/anders VARIABLE/PLM$DBB\n"
                         "Load FORMAT/RUZ NAME/150/musterdorf VARIABLE/PLM$DBB\nEOJ\n")
    check("Plan fremd.shp hat kein bekanntes Koordinatensystem, die Arbeitsdatei EPSG:25832: seine Koordinaten "
          "werden nicht umgerechnet\n" in out, "no system where the work file has one", out + err)
    check("Plan anders hat das Koordinatensystem EPSG:31467, die Arbeitsdatei EPSG:25832: seine Koordinaten "
          "werden nicht umgerechnet\n" in out, "another system", out + err)
    check("musterdorf hat" not in out and out.count("umgerechnet") == 2, "the plan of the same system loads quietly",
          out + err)


def case_make_demo_copies_only_what_is_missing(s):
    root = os.path.dirname(os.path.dirname(os.path.abspath(st.ARGS.demo)))
    build = s.path("b")
    subprocess.run(["make", "-s", "-C", root, "demo-files", "BUILD=" + build], check=True)
    demo = os.path.join(build, "demo")
    check(os.path.exists(os.path.join(demo, "150", "musterdorf.RUZ")) and os.path.exists(os.path.join(demo, "init_Dorvelian")),
          "the demo is copied: %s" % os.listdir(demo))
    with open(os.path.join(demo, "demo.wfl"), "w") as f:
        f.write("saved")
    with open(os.path.join(demo, "init_Dorvelian"), "w") as f:
        f.write("Echo eigene Startdatei\n")
    os.remove(os.path.join(demo, "gebaeude.dbf"))
    subprocess.run(["make", "-s", "-C", root, "demo-files", "BUILD=" + build], check=True)
    check(open(os.path.join(demo, "demo.wfl")).read() == "saved"
          and open(os.path.join(demo, "init_Dorvelian")).read() == "Echo eigene Startdatei\n", "nothing overwritten")
    check(os.path.exists(os.path.join(demo, "gebaeude.dbf")), "a missing file comes back")


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-firstuse-"))
