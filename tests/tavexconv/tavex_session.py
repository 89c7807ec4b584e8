#!/usr/bin/env python3
"""Session tests of the TAVEX exchange: the launcher loads TAVEX files through the "TVQ" converter with `Load`,
the relations pass with /istrelation into the open plan, and the saved work file holds what was read."""
import os
import sqlite3
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
import session_tests as st  # noqa: E402
from session_tests import check, info_elements  # noqa: E402

TABLE = ("OBJ_PAR AX_Flurstueck 11\n"
         "REL_PAR 1 RelTyp\nREL_PAR 2 Von\nREL_PAR 3 Nach\nREL_PAR 4 OBNR\nREL_PAR 5 Frei\nREL_PAR 6 Art\n"
         "REL_PAR 7 Datum\nREL_PAR 8 ART\nREL_PAR 9 JAHR\nREL_PAR 10 TVX\nREL_PAR 11 Ziel\n"
         "ATR_PAR * gehoertZu ZU $RELATION\n")

PARCELS = ("FACDEF\nATTSEG = AX_Flurstueck\n1 OBNR:DEBW0001\n2 ART:F\n3 JAHR:2024\n4 FLSTNR:12/3\nPICTURE\n"
           "LINE = Grenze\n1000 2000\n1100 2000\n1100 2080\n1000 2080\n1000 2000\nENDFAC\n"
           "FACDEF\nATTSEG = AX_Flurstueck\n1 OBNR:DEBW0002\n2 ART:F\n3 JAHR:2024\n4 FLSTNR:12/4\nPICTURE\n"
           "LINE = Grenze\n1100 2000\n1150 2000\n1150 2080\n1100 2080\n1100 2000\nENDFAC\n")

RELATIONS = ("FACDEF\nATTSEG = Relation\n1 RelTyp:gehoertZu\n2 Von:DEBW0001\n3 Nach:DEBW0002\n4 Art:F\n"
             "5 Datum:2024\nENDFAC\n")


def objects(db):
    """The objects read from TAVEX files (those with the marker attribute), with their information elements."""
    out = []
    for (o,) in db.execute("SELECT id FROM tervalo_objects ORDER BY id"):
        infos = {n: v[1].rstrip(b"\0").decode() for n, v in info_elements(db, o).items()}
        if infos.get("TVX") == "1":
            out.append(infos)
    return out


def script(s, body):
    return ("InitializeParameter PLM$DATEN %s\nInitializeParameter PLM$PARAMETER %s\n%sEOJ\n"
            % (s.tmp, s.path("param"), body))


def case_load_plan_and_relations(s):
    """Load FORMAT/TVQ reads the parcels into a new plan whose limits fit them; a second Load with /istrelation
    into the open plan writes the relation onto the parcel it starts from."""
    os.makedirs(s.path("param"))
    s.write("param/BELQTAVEX_Default.log", TABLE)
    s.write("flur.tvq", PARCELS)
    s.write("bezug.tvq", RELATIONS)
    rc, out, err = s.run(["a.wfl"], script(s, "Load FORMAT/TVQ NAME/flur VARIABLE/PLM$DATEN\n"
                                              "Load FORMAT/TVQ NAME/bezug VARIABLE/PLM$DATEN /oldplan /istrelation\n"))
    check(rc == 0, "session ran", out + err)
    db = sqlite3.connect(s.path("a.wfl"))
    got = objects(db)
    check([o.get("FLSTNR") for o in got] == ["12/3", "12/4"], "the two parcels: %r" % got, out + err)
    check(got[0].get("ZU") == "DEBW0002" and "ZU" not in got[1], "the relation on its start object: %r" % got,
          out + err)
    plans = db.execute("SELECT name, xmin, ymin, xmax, ymax FROM tervalo_plans WHERE name LIKE 'flur%'").fetchall()
    check(len(plans) == 1, "one plan: %r" % plans)
    name, xmin, ymin, xmax, ymax = plans[0]
    check((xmin, ymin, xmax, ymax) == (1000, 2000, 1150, 2080), "the limits fit the parcels: %r" % (plans,))
    log = open(s.path("param/BELQTAVEX_Default.log")).read()
    check("STR_PAR * Grenze 1 0" in log or "AREA_PAR * Grenze 1 11" in log, "the read added its rows", log)


def case_broken_file_loads_nothing(s):
    """A file that breaks off inside a block is refused with its line; the work file keeps no plan of it."""
    os.makedirs(s.path("param"))
    s.write("param/BELQTAVEX_Default.log", TABLE)
    s.write("kaputt.tvq", PARCELS + "FACDEF\nATTSEG = AX_Flurstueck\n1 OBNR:DEBW0003\nPICTURE\nLINE = Grenze\n"
            "1 2\n3 vier\nENDFAC\n")
    rc, out, err = s.run(["a.wfl"], script(s, "Load FORMAT/TVQ NAME/kaputt VARIABLE/PLM$DATEN\n"))
    check("Fehler in Zeile 35: 3 vier" in out and "Fehler beim Koordinatenscan" in out, "line and reason", out + err)
    db = sqlite3.connect(s.path("a.wfl"))
    check(objects(db) == [], "nothing loaded: %r" % objects(db))
    check(db.execute("SELECT count(*) FROM tervalo_plans WHERE name LIKE 'kaputt%'").fetchone()[0] == 0, "no plan")


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-tavex-"))
