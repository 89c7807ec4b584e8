#!/usr/bin/env python3
"""Session tests of the recorded knot moves, MoveKnotSaveDB and MoveKnotSpecified, on a real database behind
the machine's unixODBC: a fresh SQLite file (libsqliteodbc) or the PostgreSQL test server (psqlODBC). The
table is made, filled and read back by independent clients (Python's sqlite3, psql), not through our own
SQL commands."""
import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edit_tests  # noqa: E402
from edit_tests import P, Failure, check, dumps, pts_of, results, same_points  # noqa: E402

ARGS = None
TABLE_SQLITE = ("CREATE TABLE knoten (id INTEGER PRIMARY KEY, x_von REAL, y_von REAL, x_nach REAL, y_nach REAL, "
                "Projekt TEXT, TeilProjekt TEXT, Manuell INTEGER)")
TABLE_PG = ("CREATE TABLE knoten (id SERIAL PRIMARY KEY, x_von DOUBLE PRECISION, y_von DOUBLE PRECISION, "
            "x_nach DOUBLE PRECISION, y_nach DOUBLE PRECISION, Projekt TEXT, TeilProjekt TEXT, Manuell INTEGER)")


class Backend:
    def __init__(self, tmp):
        self.tmp = tmp
        self.postgres = ARGS.backend == "postgres"
        with open(os.path.join(tmp, "odbcinst.ini"), "w") as f:
            f.write("[TestSQLite]\nDontDLClose=1\nDriver=%s\n\n[TestPostgreSQL]\nDontDLClose=1\nDriver=%s\n"
                    % (ARGS.sqlite_driver, ARGS.psql_driver))
        with open(os.path.join(tmp, "odbc.ini"), "w") as f:
            if self.postgres:
                env = dict(l.strip().split("=", 1) for l in open(ARGS.pg_env) if "=" in l)
                self.port = env["PGTEST_PORT"]
                f.write("[KnotTest]\nDriver=TestPostgreSQL\nServername=127.0.0.1\nPort=%s\nDatabase=tervalo_test\n"
                        % self.port)
            else:
                self.db = os.path.join(tmp, "knoten.sqlite")
                f.write("[KnotTest]\nDriver=TestSQLite\nDatabase=%s\nTimeout=5000\n" % self.db)
        self.sql("DROP TABLE IF EXISTS knoten")
        self.sql(TABLE_PG if self.postgres else TABLE_SQLITE)

    def sql(self, statement):
        """Runs one statement with the independent client; the rows of a query as tuples of texts."""
        if self.postgres:
            p = subprocess.run(["psql", "-h", "127.0.0.1", "-p", self.port, "-U", "postgres", "-d", "tervalo_test",
                                "-At", "-F", "|", "-v", "ON_ERROR_STOP=1", "-c", statement],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            check(p.returncode == 0, "psql: %s" % p.stderr.decode())
            return [tuple(l.split("|")) for l in p.stdout.decode().splitlines() if l]
        import sqlite3
        con = sqlite3.connect(self.db)
        try:
            rows = [tuple("%g" % v if isinstance(v, float) else str(v) for v in r) for r in con.execute(statement)]
            con.commit()
            return rows
        finally:
            con.close()

    def rows(self):
        return self.sql("SELECT x_von, y_von, x_nach, y_nach, Projekt, TeilProjekt, Manuell FROM knoten ORDER BY id")

    def run(self, script):
        env = dict(os.environ)
        env.update({"TERVALO_PLUGINS": ARGS.plugins, "TERVALO_DATA": ARGS.data, "ODBCSYSINI": self.tmp,
                    "ODBCINI": os.path.join(self.tmp, "odbc.ini"), "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
                    "HOME": self.tmp, "LC_ALL": "C.UTF-8"})
        user = " USER/postgres" if self.postgres else ""
        # A fresh work file for every session.
        self.runs = getattr(self, "runs", 0) + 1
        p = subprocess.run([ARGS.bin, "w%d.wfl" % self.runs], input=("SQLconnect KnotTest%s\n%sEOJ\n" % (user, script)).encode(),
                           cwd=self.tmp, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=90)
        out = p.stdout.decode(errors="replace")
        check(p.returncode == 0, "session ended with %d: %s" % (p.returncode, p.stderr.decode()), out)
        return out


def num(rows):
    return [tuple(float(v) for v in r[:4]) + tuple(r[4:6]) + (int(r[6]),) for r in rows]


SAVE = "EdRun MoveKnotSaveDB odbc/KnotTest odbctable/knoten project/%s subproject/A\n"
SPECIFIED = "EdRun MoveKnotSpecified odbc/KnotTest odbctable/knoten project/%s subproject/A\n"
# Two strings meeting at (10, 0) in a plan of resolution 0.01, and a third one far off.
SCENE = "EdPlan Probe -1000 -1000 1000 1000 0.01\nEdString 0 0 3 10 0 1\nEdString 10 0 3 10 10 1\nEdString 50 50 3 60 50 1\n"


def save(b):
    # The target is rounded to the plan's resolution; moving the same knot again leaves one row from the
    # starting position to the newest one.
    out = b.run(SCENE + SAVE % "Flur" + P(10, 0) + P(12.3456, 3.3333) + "EdDump\n" + SAVE % "Flur" + P(12.35, 3.33) +
                P(15, 5) + "EdDump\n")
    d = dumps(out)
    check(results(out) == [0, 0], "results %s" % results(out), out)
    same_points(pts_of(d[0], "Probe.0.0"), [(0, 0, 3), (12.35, 3.33, 1)], "moved to the rounded target", out, eps=1e-9)
    same_points(pts_of(d[0], "Probe.1.0"), [(12.35, 3.33, 3), (10, 10, 1)], "the whole knot", out, eps=1e-9)
    same_points(pts_of(d[1], "Probe.1.0"), [(15, 5, 3), (10, 10, 1)], "second move", out, eps=1e-9)
    check(num(b.rows()) == [(10, 0, 15, 5, "Flur", "A", -1)], "one row %s" % b.rows(), out)
    # Another project keeps its own row; a quote in the project text is stored as it is.
    out = b.run(SCENE + SAVE % "O'Hara" + P(50, 50) + P(51, 52) + "EdDump\n")
    check(results(out) == [0], "quoted project %s" % results(out), out)
    check(num(b.rows())[1:] == [(50, 50, 51, 52, "O'Hara", "A", -1)], "rows %s" % b.rows(), out)
    # A move shorter than the resolution is refused and changes nothing.
    out = b.run(SCENE + "EdDump\n" + SAVE % "Flur" + P(10, 0) + P(10.004, 0) + "EdDump\n")
    check(results(out) == [1] and dumps(out)[0] == dumps(out)[1], "short move", out)
    check(len(b.rows()) == 2, "no row for it", out)
    # Refused switches: a table name that is no identifier, a double quote in a text, a missing switch.
    out = b.run(SCENE + "EdDump\n"
                "EdRun MoveKnotSaveDB odbc/KnotTest odbctable/knoten.x project/Flur subproject/A\n"
                "EdRun MoveKnotSaveDB odbc/KnotTest odbctable/knoten project/Flur\n"
                "EdRun MoveKnotSpecified odbc/KnotTest odbctable/kno-ten project/Flur subproject/A\nEdDump\n")
    check(results(out) == [1, 1, 1] and dumps(out)[0] == dumps(out)[1], "refused %s" % results(out), out)
    check(len(b.rows()) == 2, "table untouched", out)
    # A table that does not exist: the points stay moved, the failure is reported.
    out = b.run(SCENE + "EdRun MoveKnotSaveDB odbc/KnotTest odbctable/fehlt project/Flur subproject/A\n" +
                P(10, 0) + P(11, 1) + "EdDump\n")
    check(results(out) == [1] and "Fehler beim Update !" in out, "failed write %s" % results(out), out)
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), [(0, 0, 3), (11, 1, 1)], "moved all the same", out, eps=1e-9)


def specified(b):
    # Rows 12 and 15 are applied in this order: the knot goes to (20, 0) and from there on to (25, 5). A row
    # of another project is not applied; a point 0.05 from the knot lies beyond the resolution and stays.
    b.sql("INSERT INTO knoten (id, x_von, y_von, x_nach, y_nach, Projekt, TeilProjekt, Manuell) VALUES "
          "(12, 10, 0, 20, 0, 'Flur', 'A', -1), (15, 20, 0, 25, 5, 'Flur', 'A', -1), "
          "(17, 50, 50, 70, 70, 'Anders', 'A', -1)")
    scene = SCENE + "EdString 10.05 0 3 10.05 -5 1\n"
    out = b.run(scene + SPECIFIED % "Flur" + "EdDump\n")
    d = dumps(out)[-1]
    check(results(out) == [0], "result %s" % results(out), out)
    same_points(pts_of(d, "Probe.0.0"), [(0, 0, 3), (25, 5, 1)], "both rows in order", out, eps=1e-9)
    same_points(pts_of(d, "Probe.1.0"), [(25, 5, 3), (10, 10, 1)], "the whole knot", out, eps=1e-9)
    same_points(pts_of(d, "Probe.2.0"), [(50, 50, 3), (60, 50, 1)], "other project", out, eps=1e-9)
    same_points(pts_of(d, "Probe.3.0"), [(10.05, 0, 3), (10.05, -5, 1)], "beyond the resolution", out, eps=1e-9)
    # A project without rows changes nothing; a table that does not exist fails.
    out = b.run(scene + "EdDump\n" + SPECIFIED % "Leer" + "EdRun MoveKnotSpecified odbc/KnotTest odbctable/fehlt "
                "project/Flur subproject/A\nEdDump\n")
    check(results(out)[-1] == 1 and dumps(out)[0] == dumps(out)[1], "failed select %s" % results(out), out)


CASES = {"save": save, "specified": specified}


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("case")
    ap.add_argument("--backend", choices=("sqlite", "postgres"), required=True)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--sqlite-driver", required=True)
    ap.add_argument("--psql-driver", required=True)
    ap.add_argument("--pg-env", default="")
    ARGS = ap.parse_args()
    edit_tests.ARGS = ARGS
    try:
        with tempfile.TemporaryDirectory() as tmp:
            CASES[ARGS.case](Backend(tmp))
    except Failure as e:
        print("FAIL:", e)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
