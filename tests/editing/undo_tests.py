#!/usr/bin/env python3
"""Undo of every change to existing objects: two parcels with an attribute, written by GDAL (ogr2ogr), are
loaded from their shapefile; each command of a table changes them (points moved, attributes set and deleted,
elements and points deleted, strings edited, objects deleted), and the plan's segment is dumped whole before
the command, after it, after Undo and after Redo: Undo gives back the dump from before, Redo the one after. The
changes are grouped per command: one Undo takes back one command, every line it ran included, and a
transaction opened with TransactionStart is one step up to its TransactionCommit.

undo_tests.py <case> --bin ... --plugins ... --data ..."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edit_tests  # noqa: E402
from edit_tests import check, main as run_case  # noqa: E402

CSV = ('id,NAME,wkt\n1,Linde,"POLYGON((0 0,10 0,10 10,0 10,0 0))"\n'
       '2,Eiche,"POLYGON((20 0,30 0,30 10,20 10,20 0))"\n')
LOAD = "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/parcels VARIABLE/PLM$DATEN\nSelectPlan\nparcels.shp\n"
DUMP = "OeDump 150\n"
OPEN_CORNER = "IdentifyPoint\n#P 10 10\n"
HANDLE = 'Declare p\nExec RETURNADRESS/p "db_GetPoint"\n'


def session(script):
    a = edit_tests.ARGS
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "parcels.csv"), "w") as f:
            f.write(CSV)
        subprocess.run(["ogr2ogr", "-q", "-f", "ESRI Shapefile", os.path.join(tmp, "parcels.shp"),
                        os.path.join(tmp, "parcels.csv"), "-oo", "GEOM_POSSIBLE_NAMES=wkt", "-oo",
                        "KEEP_GEOM_COLUMNS=NO"], check=True)
        env = dict(os.environ)
        env.update({"TERVALO_PLUGINS": a.plugins, "TERVALO_DATA": a.data, "HOME": tmp, "LC_ALL": "C.UTF-8",
                    "XDG_CONFIG_HOME": os.path.join(tmp, "config")})
        p = subprocess.run([a.bin, "w.wfl"], input=((LOAD % tmp) + script + "EOJ\n").encode(), cwd=tmp, env=env,
                           capture_output=True, timeout=90)
        out = p.stdout.decode(errors="replace")
        check(p.returncode == 0, "session ended with %d: %s" % (p.returncode, p.stderr.decode()), out)
        return out


def dumps(out):
    return re.findall(r"obdump:\n(.*?)^end obdump$", out, re.S | re.M)


# What the command changes, the lines that open what it works on and the command with its answers.
COMMANDS = [
    ("a point moved by a script function", OPEN_CORNER + HANDLE, "db_Set %p% x 15\n"),
    ("a point given a height", OPEN_CORNER, "ReplaceZ 7\n#P 10 10\n#CON\n"),
    ("an attribute set", "Select ALL\n", "AddAttribute NAME Buche /SELECTIONLIST\n"),
    ("an attribute added", "Select ALL\n", "AddAttribute FLAECHE 100 DATATYPE/LONG /SELECTIONLIST\n"),
    ("an attribute deleted", "Select ALL\n", "DeleteAttribute NAME /SELECTIONLIST\n"),
    ("a string reversed", OPEN_CORNER, "ReverseString\n"),
    ("a point deleted", OPEN_CORNER, "DeletePoint /FORCE\n"),
    ("an element deleted", OPEN_CORNER, "DeleteElement /FORCE\n"),
    ("a drawing key exchanged", "Select ALL\n", "ExchangeGlobalSettings SET/DKY MOD/1 OLD/1 NEW/7 SILENT\n"),
    ("strings squared up", "Select ALL\n", "SetOrthogonal /SELECTIONLIST\n"),
    ("an object deleted", OPEN_CORNER, "DeleteObject /FORCE\n"),
]


def commands():
    for what, before, command in COMMANDS:
        out = session(before + DUMP + command + DUMP + "Undo\n" + DUMP + "Redo\n" + DUMP)
        d = dumps(out)
        check(len(d) == 4, "%s: %d dumps" % (what, len(d)), out)
        check(d[1] != d[0], "%s: the command changed nothing" % what, out)
        check(d[2] == d[0], "%s: Undo does not give back the work file from before:\n%s\nagainst\n%s" %
              (what, d[2], d[0]), out)
        check(d[3] == d[1], "%s: Redo does not give back the work file after the command" % what, out)


def grouping():
    # Two commands are two steps: the first Undo takes back the second command alone.
    out = session("Select ALL\n" + DUMP + "AddAttribute NAME Buche /SELECTIONLIST\n" + DUMP +
                  OPEN_CORNER + HANDLE + "db_Set %p% x 15\n" + DUMP + "Undo\n" + DUMP + "Undo\n" + DUMP)
    d = dumps(out)
    check(len(d) == 5 and d[3] == d[1] and d[4] == d[0] and d[1] != d[0] and d[2] != d[1],
          "one step per command", out)
    # A transaction of the user's is one step, however many commands ran inside it.
    out = session("Select ALL\n" + DUMP + "TransactionStart Zusammen\nAddAttribute NAME Buche /SELECTIONLIST\n" +
                  OPEN_CORNER + HANDLE + "db_Set %p% x 15\nDeleteAttribute NAME /SELECTIONLIST\nTransactionCommit\n" +
                  DUMP + "Undo\n" + DUMP + "Redo\n" + DUMP)
    d = dumps(out)
    check(len(d) == 4 and d[1] != d[0] and d[2] == d[0] and d[3] == d[1], "one step for the transaction", out)
    # A command that runs other commands is one step with them.
    out = session("Select ALL\n" + DUMP + OPEN_CORNER + HANDLE +
                  'Exec "AddAttribute NAME Buche /SELECTIONLIST"\n' + DUMP + "Undo\n" + DUMP)
    d = dumps(out)
    check(len(d) == 3 and d[1] != d[0] and d[2] == d[0], "a command's own lines go with it", out)


CASES = {f.__name__: f for f in (commands, grouping)}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
