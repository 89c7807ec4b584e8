#!/usr/bin/env python3
"""Session tests: run the launcher on command scripts and check its consoles, exit code and files."""
import argparse
import os
import select
import signal
import subprocess
import sys
import tempfile
import time

ARGS = None


class Failure(Exception):
    pass


def check(cond, what, out=None):
    if not cond:
        raise Failure(what + ("" if out is None else "\n--- output ---\n" + out))


class Session:
    def __init__(self, tmp):
        self.tmp = tmp
        self.env = dict(os.environ)
        self.env.update({
            "TERVALO_PLUGINS": ARGS.plugins,
            "TERVALO_DATA": ARGS.data,
            "XDG_CONFIG_HOME": os.path.join(tmp, "config"),
            "HOME": tmp,
            "LC_ALL": "C.UTF-8",
        })

    def run(self, args, script="", timeout=20):
        p = subprocess.run([ARGS.bin] + args, input=script.encode(), cwd=self.tmp, env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def start(self, args):
        return subprocess.Popen([ARGS.bin] + args, cwd=self.tmp, env=self.env, stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def write(self, name, text):
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)


def read_until(proc, marker, timeout=10):
    """Reads the process's standard output until `marker` shows; answers what was read."""
    out = b""
    end = time.time() + timeout
    fd = proc.stdout.fileno()
    while marker.encode() not in out:
        left = end - time.time()
        if left <= 0:
            raise Failure("no %r in output" % marker, out.decode(errors="replace"))
        r, _, _ = select.select([fd], [], [], left)
        if r:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise Failure("output ended before %r" % marker, out.decode(errors="replace"))
            out += chunk
    return out.decode(errors="replace")


def wait_open(proc, timeout=15):
    """Waits for the process to end by itself while its input stays open; closing the input would end the
    session as well and hide whether a signal did."""
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise Failure("session did not end while its input was open")
    return finish(proc)


def finish(proc, timeout=15):
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise Failure("session did not end")
    return proc.returncode, out.decode(errors="replace"), err.decode(errors="replace")


# ---- cases ----

def case_start_and_eoj(s):
    rc, out, err = s.run(["demo.wfl", "/IDLE"], "TestEcho hallo Welt\nTestEnv tervaloprj\n"
                         "TestGetVar System.cmdline 2\nEOJ\n")
    check(rc == 0, "exit code %d" % rc, err)
    check(err.startswith("Tervalo Start\n"), "start line", err)
    check("Meldungen:" not in err, "the message store loads without refused or broken texts", err)
    check("ThreadID: Planverbs, exit, EOJ(eojWin): 0x" in err, "end-of-job thread line", err)
    check(out == "hallo Welt\nenv tervaloprj = ..\\..\\Applications\n"
          "System.cmdline = TervaloDorvelian demo.wfl /IDLE\n", "session console", out)
    check(os.path.exists(s.path("demo.wfl")), "work file written")


def case_help_only(s):
    rc, out, err = s.run(["HELP"], "")
    check(rc == 0, "exit code %d" % rc)
    check(out == "tervaloDorvelian {/IDLE} {LANGUAGE/}<lang>\n", "usage line", out)
    check(err == "Tervalo Start\n", "nothing else on the process console", err)
    check(os.listdir(s.tmp) == [], "nothing created: %s" % os.listdir(s.tmp))


def case_help_with_switches(s):
    rc, out, err = s.run(["x.wfl", "/DEBUG", "LANGUAGE/EN", "/HELP"], "TestEcho nein\n")
    check(rc == 0 and out == "tervaloDorvelian {/IDLE} {LANGUAGE/}<lang>\n", "usage only", out)
    check(not os.path.exists(s.path("x.wfl")), "no session started")


def case_first_word_switch(s):
    rc, out, err = s.run(["LANGUAGE/EN", "named.wfl"], "TestWorkfile\nEOJ\n")
    check(rc == 0, "exit code", err)
    check("workfile = dorvelian-1-00-0-64, system id = 1" in out, "default work file", out)
    check(os.path.exists(s.path("dorvelian-1-00-0-64")), "default work file saved")
    check(not os.path.exists(s.path("named.wfl")), "named file not opened")


def case_language_switch(s):
    rc, out, _ = s.run(["a.wfl", "LANGUAGE/EN"], "NoSuchCommand\nTestFlag 24\n")
    check("Unknown command: NoSuchCommand" in out and "flag 24 = EN" in out, "English", out)


def case_language_registry(s):
    os.makedirs(s.path("config/tervalo"))
    s.write("config/tervalo/registry", "[SOFTWARE\\Tervalo\\dorvelianConfig]\nLanguage=EN\n")
    rc, out, _ = s.run(["a.wfl"], "TestFlag 24\nNoSuchCommand\n")
    check("flag 24 = EN" in out and "Unknown command" in out, "language from the registry", out)
    # The switch wins over the registry.
    rc, out, _ = s.run(["a.wfl", "LANGUAGE/DE"], "TestFlag 24\n")
    check("flag 24 = DE" in out, "switch over registry", out)


def case_language_default(s):
    rc, out, _ = s.run(["a.wfl"], "TestFlag 24\nNoSuchCommand\n")
    check("flag 24 = DE" in out and "Unbekannter Befehl: NoSuchCommand" in out, "German default", out)


def case_debug_flag(s):
    rc, out, _ = s.run(["a.wfl", "/DEBUG"], "TestFlag 22\n")
    check("flag 22 = 1" in out, "debug set", out)
    rc, out, _ = s.run(["a.wfl"], "TestFlag 22\n")
    check("flag 22 = 0" in out, "debug not set", out)


def case_too_many_words(s):
    words = ["a.wfl"] + ["w%d" % i for i in range(99)]
    rc, out, _ = s.run(words + ["/DEBUG"], "TestFlag 22\n")
    check("flag 22 = 0" in out, "word 101 is not seen", out)
    rc, out, _ = s.run(words[:-1] + ["/DEBUG"], "TestFlag 22\n")
    check("flag 22 = 1" in out, "word 100 is seen", out)


def case_unknown_command(s):
    rc, out, err = s.run(["a.wfl"], "Frobnicate 1 2\nTestEcho weiter\n")
    check(rc == 0, "clean end at end of input", err)
    check(out == "Unbekannter Befehl: Frobnicate\nweiter\n", "message and session goes on", out)


def case_startup_file_runs(s):
    s.write("init_Dorvelian", "TestEcho aus der Startdatei\n")
    rc, out, _ = s.run(["a.wfl"], "TestEcho getippt\nEOJ\n")
    check(out == "aus der Startdatei\ngetippt\n", "start-up file first, then typed commands", out)


def case_end_batch(s):
    s.write("init_Dorvelian", "TestEcho eins\nEndBatch\nTestEcho zwei\n")
    rc, out, _ = s.run(["a.wfl"], "TestEcho drei\n")
    check(out == "eins\ndrei\n", "rest of the batch dropped", out)


def case_missing_workfile_created(s):
    rc, out, err = s.run(["neu.wfl"], "TestSetVar Projekt.Name Altstadt\nEOJ\n")
    check(rc == 0 and os.path.exists(s.path("neu.wfl")), "new work file", err)
    with open(s.path("neu.wfl"), "rb") as f:
        check(f.read(16) == b"SQLite format 3\x00", "SQLite file")


def case_unreadable_workfile(s):
    s.write("kaputt.wfl", "das ist keine Arbeitsdatei\n")
    before = open(s.path("kaputt.wfl"), "rb").read()
    rc, out, err = s.run(["kaputt.wfl"], "EOJ\n")
    check(rc == 1, "no session: exit code 1, got %d" % rc, err)
    check("kaputt.wfl" in err, "message names the file", err)
    check(open(s.path("kaputt.wfl"), "rb").read() == before, "file untouched")


def case_not_a_library(s):
    plugins = s.path("plugins")
    os.makedirs(plugins)
    with open(os.path.join(plugins, "libkaputt.so"), "w") as f:
        f.write("not an ELF file\n")
    s.env["TERVALO_PLUGINS"] = ARGS.plugins + ":" + plugins
    rc, out, err = s.run(["a.wfl"], "TestEcho geht\nEOJ\n")
    check(rc == 0 and "libkaputt.so kann nicht geladen werden" in err, "message for the bad plug-in", err)
    check(out == "geht\n", "session goes on", out)


def case_missing_message(s):
    rc, out, _ = s.run(["a.wfl"], "TestMessage NIRGENDS 999\nTestEcho weiter\n")
    check(out == "[NIRGENDS 999]\nweiter\n", "default text for a missing message", out)


def case_eof_in_prompt(s):
    rc, out, err = s.run(["a.wfl"], "TestSetVar A 1\nExitWithoutSave\n")
    check(rc == 0, "clean end at end of input, got %d" % rc, err)
    check("Programm ohne Speichern beenden?" in out, "question asked", out)
    check(os.path.exists(s.path("a.wfl")), "work file saved at the end of input")


def case_exit_without_save_yes(s):
    s.run(["a.wfl"], "TestSetVar Stand alt\nEOJ\n")
    before = open(s.path("a.wfl"), "rb").read()
    rc, out, err = s.run(["a.wfl"], "TestSetVar Stand neu\nExitWithoutSave\nj\nTestEcho nie\n")
    check(rc == 0, "exit code 0", err)
    check("nie" not in out, "nothing runs after leaving", out)
    check(open(s.path("a.wfl"), "rb").read() == before, "work file not saved")
    rc, out, _ = s.run(["a.wfl"], "TestGetVar Stand\n")
    check("Stand = alt" in out, "old state kept", out)


def case_exit_without_save_no(s):
    rc, out, err = s.run(["a.wfl"], "ExitWithoutSave\nn\nTestEcho weiter\nEOJ\n")
    check(rc == 0 and "weiter" in out, "no: session goes on", out)


def case_ctrl_c_during_command(s):
    p = s.start(["a.wfl"])
    p.stdin.write(b"TestSpin\n")
    p.stdin.flush()
    read_until(p, "spinning")
    p.send_signal(signal.SIGINT)
    got = read_until(p, "spin interrupted")
    p.stdin.write(b"TestEcho weiter\nEOJ\n")
    p.stdin.flush()
    rc, out, err = finish(p)
    check(rc == 0, "exit code", err)
    check("Interrupt" in got + out, "Interrupt shown", got + out)
    check("weiter" in out, "the session goes on after the break", out)


def case_ctrl_c_at_prompt(s):
    p = s.start(["a.wfl"])
    p.stdin.write(b"TestEcho bereit\n")
    p.stdin.flush()
    read_until(p, "bereit")
    p.send_signal(signal.SIGINT)
    read_until(p, "Interrupt")
    # The break is set just after the message; a line typed before that would be dropped with it.
    time.sleep(0.3)
    p.stdin.write(b"TestEcho weiter\nEOJ\n")
    p.stdin.flush()
    rc, out, err = finish(p)
    check(rc == 0 and "weiter" in out, "input goes on after Ctrl-C", out + err)


def case_question_releases_lock(s):
    p = s.start(["a.wfl"])
    p.stdin.write(b"TestLockProbe\n")
    p.stdin.flush()
    read_until(p, "probe: Sperre genommen")
    p.stdin.write(b"antwort\nEOJ\n")
    p.stdin.flush()
    rc, out, err = finish(p)
    check("lock free while waiting: ja" in out, "the core lock is free while a question waits", out)


def case_sigterm_ends_cleanly(s):
    p = s.start(["a.wfl"])
    p.stdin.write(b"TestEcho bereit\n")
    p.stdin.flush()
    read_until(p, "bereit")
    p.send_signal(signal.SIGTERM)
    rc, out, err = wait_open(p)
    check(rc == 0, "exit code %d" % rc, err)
    check("Terminiere" in out, "close shown", out)


def case_halt_stop(s):
    rc, out, err = s.run(["a.wfl"], "HALT /STOP\nTestEcho nie\n")
    check(rc == 0, "exit code", err)
    check(out == "System stopped\n", "stopped in place, nothing runs after it", out)


def case_halt_waits_for_term(s):
    p = s.start(["a.wfl"])
    p.stdin.write(b"HALT\n")
    p.stdin.flush()
    read_until(p, "System stopped")
    time.sleep(0.3)
    check(p.poll() is None, "HALT keeps the system stopped")
    p.send_signal(signal.SIGTERM)
    rc, out, err = wait_open(p)
    check(rc == 0, "ended from outside, exit %d" % rc, err)


def case_restart_same_workfile(s):
    rc, out, err = s.run(["erste.wfl"], "TestSetVar Lauf 1\nChangeWorkfile zweite.wfl\nEOJ\n"
                         "TestWorkfile\nTestFlag 23\nEOJ\n")
    check(rc == 0, "exit code", err)
    check(err.count("Tervalo Start") == 2, "program started again", err)
    check("workfile = zweite.wfl" in out, "restart on the named work file", out)
    check("flag 23 = 0" in out, "restart flag cleared", out)
    check(os.path.exists(s.path("erste.wfl")) and os.path.exists(s.path("zweite.wfl")), "both saved")
    rc, out, _ = s.run(["erste.wfl"], "ChangeWorkfile\nEOJ\nTestWorkfile\nTestGetVar Lauf\n")
    check("workfile = erste.wfl" in out and "Lauf = 1" in out, "restart on the same work file", out)


def case_restart_keeps_debug(s):
    rc, out, _ = s.run(["a.wfl", "/DEBUG", "LANGUAGE/EN"], "ChangeWorkfile\nEOJ\nTestFlag 22\nTestFlag 24\n")
    check("flag 22 = 1" in out, "/DEBUG passed on", out)
    check("flag 24 = DE" in out, "LANGUAGE not passed on", out)
    # A path that merely holds the word does not switch debugging on in the restarted program.
    rc, out, _ = s.run(["DEBUGplan.wfl"], "ChangeWorkfile\nEOJ\nTestFlag 22\n")
    check("flag 22 = 0" in out, "no /DEBUG without the switch", out)


def case_command_undoes_as_one_step(s):
    rc, out, err = s.run(["a.wfl"], "TestAddObjects 3\nTestCountObjects\nUndo\nTestCountObjects\n"
                         "TestAddObjects 2\nTestAddObjects 1\nUndo\nTestCountObjects\n")
    check(out == "objects 3\nobjects 0\nobjects 2\n", "each command is one undo step", out + err)


def case_loop_and_procedure_bodies_undo_with_their_command(s):
    # The commands of a loop or procedure body belong to the step of the command that ran them; what one of
    # them leaves open is closed after it, pass by pass, and the objects made stay one step.
    script = ("c_for i = 1 to 3 do\nTestAddObjects 2\nTestOpenTransaction\nc_endFor\nTestCountObjects\n"
              "Undo\nTestCountObjects\n"
              "DefineProcedure machen SILENT\nc_resetErrorLevel\nc_for i = 1 to 2 do\nTestAddObjects 1\nc_if \"c_errorLevel 1\"\n"
              "NoOperation\nc_else\nTestOpenTransaction\nc_endIf\nc_endFor\nTestAddObjects 1\nEndProcedure\n"
              "machen\nTestCountObjects\nUndo\nTestCountObjects\nUndo\nTestCountObjects\n")
    rc, out, err = s.run(["a.wfl"], script)
    check((out + err).count("TestOpenTransaction: 1 offene Transaktion(en) geschlossen") == 5,
          "each pass closes its own", out + err)
    # A procedure's lines are commands of their own: its loop is one step, the line after it another.
    counts = [l for l in out.splitlines() if l.startswith("objects")]
    check(counts == ["objects 6", "objects 0", "objects 3", "objects 2", "objects 0"],
          "a loop undoes as one step, also inside a procedure: %s" % counts, out + err)


def case_demo_startup_loads_the_parcels(s):
    import shutil
    import sqlite3
    shutil.copytree(ARGS.demo, s.tmp, dirs_exist_ok=True)
    s.env["TERVALO_DEMO"] = s.tmp
    rc, out, err = s.run(["demo.wfl"], "EOJ\n")
    check(rc == 0, "exit code", err)
    check("Demo-Arbeitsdatei" in out and "nicht" not in out + err, "the start-up file runs cleanly", out + err)
    db = sqlite3.connect(s.path("demo.wfl"))
    plans = [r[0] for r in db.execute("SELECT name FROM tervalo_plans")]
    objects = db.execute("SELECT COUNT(*) FROM tervalo_objects").fetchone()[0]
    db.close()
    check("flurstuecke.shp" in plans and objects >= 2, "the parcels are in the work file: %s, %d" % (plans, objects))


def case_shapefile_load_and_close_writes_back(s):
    """Load FORMAT/SHP reads what ogr2ogr wrote, numbered by the control file; Close writes the changed plan
    back through the SHP converter, keeps the previous files and gives the table the fields of a list line."""
    import shutil
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    polygons = {
        "flur": '[[[0,0],[40,0],[40,20],[0,20],[0,0]],[[5,5],[10,5],[10,10],[5,10],[5,5]]]',
        "mehr": '[[[40,0],[60,0],[60,20],[40,20],[40,0]]]',
    }
    values = {"flur": ("Wiese am Bach", 512.5), "mehr": ("Grünland", 300.25)}
    for name, rings in polygons.items():
        s.write(name + ".geojson", '{"type":"FeatureCollection","features":[{"type":"Feature","properties":'
                '{"NAME":"%s","FLAECHE":%s},"geometry":{"type":"Polygon","coordinates":%s}}]}'
                % (values[name][0], values[name][1], rings))
        subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", s.path(name + ".shp"),
                        s.path(name + ".geojson")], check=True)
    # Numbering of the plan flur: keys 12/3, area DKY 2 and DKA 7; the list line fixes the written table.
    s.write("shape.log", '"flur" 12/3 5 0 1 2 7 \n'
            'x "flur.dbf" LST y OBJ_ID,NAME,FLAECHE,FEHLT\n'
            '12 "flur.dbf" ATR OBJ_ID ATTRIBUT_TYP_TEXT(17) OBJ_ID\n')
    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DATEN %s\n"
                         "Load FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN\n"
                         "Load FORMAT/SHP NAME/mehr VARIABLE/PLM$DATEN OLDPLAN\n"
                         "Close /FORCE\n0\nEOJ\n" % s.tmp)
    check(rc == 0 and "flur.shp" in out, "session ran and closed the plan", out + err)
    log = open(s.path("shape.log"), encoding="utf-8").read()
    check('1 "flur.dbf" ATR NAME ATTRIBUT_TYP_TEXT(80) NAME' in log and '"mehr" 13 ' in log,
          "the import described the fields and numbered the second plan", log)
    generation = ".tervalo-%d/flur.bak/flur" % os.geteuid()
    check(all(os.path.exists(s.path(generation + ext)) for ext in (".shp", ".shx", ".dbf", ".prj")),
          "the previous files are kept as one generation: %s" % sorted(os.listdir(s.tmp)))
    info = subprocess.run(["ogrinfo", "-al", "-q", s.path("flur.shp")], capture_output=True, text=True).stdout
    fields = [line.split("(")[0].strip() for line in info.splitlines() if line.startswith("  ") and " = " in line
              and "(" in line.split("=")[0]]
    check(fields == ["OBJ_ID", "NAME", "FLAECHE"] * 2, "exactly the listed fields: %s" % fields, info)
    check("NAME (String) = Wiese am Bach" in info and "NAME (String) = Grünland" in info
          and "FLAECHE (Real) = 300.25" in info, "values of both files", info)
    check("POLYGON ((0 0,0 20,40 20,40 0,0 0),(5 5,10 5,10 10,5 10,5 5))" in info
          and "POLYGON ((40 0,40 20,60 20,60 0,40 0))" in info, "areas with their hole", info)


def case_variables_saved_by_eoj(s):
    s.run(["a.wfl"], "TestSetVar Projekt.Name Altstadt-Süd\nEOJ\n")
    rc, out, _ = s.run(["a.wfl"], "TestGetVar PROJEKT.name\nTestWorkfile\n")
    check("PROJEKT.name = Altstadt-Süd" in out, "variable kept across sessions", out)
    check("system id = 1" in out, "system id stored", out)


def info_elements(db, object_id):
    """The information elements of a saved object: name -> (kind, value bytes)."""
    import struct
    out = {}
    for (fields,) in db.execute("SELECT fields FROM tervalo_elements WHERE object = ? AND kind = 12", (object_id,)):
        kind, = struct.unpack_from("<H", fields, 0)
        n, = struct.unpack_from("<I", fields, 2)
        name = fields[6:6 + n].decode()
        m, = struct.unpack_from("<I", fields, 6 + n)
        out[name] = (kind, fields[10 + n:10 + n + m])
    return out


def case_object_attributes_and_properties_saved(s):
    import shutil
    import sqlite3
    import struct
    shutil.copytree(ARGS.demo, s.tmp, dirs_exist_ok=True)
    s.env["TERVALO_DEMO"] = s.tmp
    # An object by keys in the open plan, typed attributes, then its properties dialog: the keys typed into
    # the key field are applied, a read-only extra row refuses a change.
    script = ("Object 5 7\n"
              "AddAttribut Eigentuemer \"Meier & Söhne\"\n"
              "AddAttribut Hausnr 12 DATATYPE/LONG\n"
              "AddAttribut Hausnr 14 DATATYPE/LONG /FORCE\n"
              "AddAttribut Etage zwei DATATYPE/SHORT\n"
              "Properties /OBJECT\n403=99\n102=5,6\n106\n"
              "EOJ\n")
    rc, out, err = s.run(["demo.wfl"], script)
    check(rc == 0, "exit code", err)
    check("Dialog " in out and "401 EDIT \"Meier & Söhne\"" in out, "the dialog shows the attributes", out)
    check("Feld 403 ist gesperrt" in out, "the read-only row refuses the answer", out)
    check("keine ganze Zahl" in out, "a text is no SHORT", out)
    db = sqlite3.connect(s.path("demo.wfl"))
    rows = list(db.execute("SELECT id, keys FROM tervalo_objects"))
    made = [r for r in rows if r[1] == struct.pack("<2h", 5, 6)]
    check(len(made) == 1, "the object has the keys of the key field: %s" % rows)
    infos = info_elements(db, made[0][0])
    db.close()
    check(infos.get("Eigentuemer") == (1, "Meier & Söhne\0".encode()), "text attribute: %s" % infos)
    check(infos.get("Hausnr") == (5, struct.pack("<i", 14)), "number attribute stays a number: %s" % infos)
    check("Etage" not in infos, "nothing stored for a refused number: %s" % infos)


RUZ_MITTE = """Begin Plan
 Resolution=0.001
 Xlow=0.000000
 Ylow=0.000000
 Xhigh=100.000000
 Yhigh=50.000000
 Textscale=1000.000000
 ID=0
 Typ=150
 Segment=150
 Version=4
 Name="Mitte"
Begin InfoRecord
Name="COMPRESS"
Wert="0"
End InfoRecord
Begin Object
Keys=( 12)
Begin Attribut
Name="FLST"
Typ=1
Wert="123/4"
End Attribut
Begin String
DKY=1
DKA=0
Position=(0.000,0.000)
Position=(100.000,50.000,LINK=L)
End String
End Object
End Plan
"""


def case_pv_directory_round_trip(s):
    plans = s.path("plans")
    os.makedirs(os.path.join(plans, "150"))
    s.write("plans/150/Mitte.RUZ", RUZ_MITTE)
    s.write("plans/150/Kaputt.RUZ", RUZ_MITTE.replace("Begin String", "Begin Wolke"))
    old = time.time() - 600
    os.utime(s.path("plans/150/Kaputt.RUZ"), (old, old))
    layer = plans + "/150/"
    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DBB %s/\n"
                         "Planverwaltung CREATE Register\nPlanverwaltung OPEN Register\n"
                         "Planverwaltung LAYER 150 1000 0.001 150 1 R 0 0 W 0 RUZ\n"
                         "Planverwaltung ADDPLANS 150 LOADER/RUZ\n"
                         "Echo db_enumAllPlans(LAYER/150 FORMAT/PV /COORDS)\n"
                         "Load FORMAT/PV NAME/%sMitte\n"
                         "Load FORMAT/PV NAME/%sKaputt\n"
                         "Close FORCE\nMitte\nEOJ\n" % (plans, layer, layer))
    check(rc == 0, "exit code %d" % rc, out + err)
    check("Mitte 0.000000 0.000000 100.000000 50.000000" in out, "the stored plan is listed", out)
    check("Zeile 24 bei \"Wolke\" in " + layer + "Kaputt.RUZ" in out, "the damaged file is named with its line", out)
    check("Plan Kaputt kann nicht gelesen werden" in out, "and not loaded", out)
    # A second session may take the plan for changes: closing released the lock.
    rc, out, err = s.run(["b.wfl"], "InitializeParameter PLM$DBB %s/\nPlanverwaltung OPEN Register\n"
                         "Load FORMAT/PV /WRITE NAME/%sMitte\n"
                         "KillPlan Mitte FORMAT/PV TYP/150\n"
                         "Echo [db_enumAllPlans(LAYER/150 FORMAT/PV)]\nEOJ\n" % (plans, layer))
    check(rc == 0, "exit code %d" % rc, out + err)
    check("gesperrt" not in out and "kann nicht" not in out, "loaded for changes", out)
    check("[Kaputt\n]" in out, "the register lists the other plan only", out)
    check(not os.path.exists(s.path("plans/150/Mitte.RUZ")), "the plan file went into the backups")


def main(cases=None, prefix="tervalo-session-"):
    """Runs the case named on the command line; `cases` is where the case functions are looked up (by default
    this module's), so other case files share the runner."""
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("case")
    ap.add_argument("--bin", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--demo", default="")
    ARGS = ap.parse_args()
    fn = (cases if cases is not None else globals()).get("case_" + ARGS.case)
    if not fn:
        print("unknown case", ARGS.case)
        return 2
    with tempfile.TemporaryDirectory(prefix=prefix) as tmp:
        try:
            fn(Session(tmp))
        except Failure as e:
            print("FAILED:", ARGS.case, "-", e)
            return 1
    print("ok", ARGS.case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
