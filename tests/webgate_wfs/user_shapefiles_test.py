"""A user's own shapefiles loaded into the demo from two folders of their own, as a newcomer does it: the first
file gets a key that no class of the data model has (the parcels keep their 35 features), the load says which
key and why, a second file of the same name from the other folder is refused with a message naming both
folders, and a file of another name there gets a key of its own. The feature types of the WFS stay the
demo's three, each with its own features.

user_shapefiles_test.py --bin <launcher> --plugins <dirs> --data <dir> --demo <demo folder>"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "webgate_ogc"))
from demo_server import run_against_demo  # noqa: E402

from osgeo import ogr  # noqa: E402
from owslib.wfs import WebFeatureService  # noqa: E402

ogr.UseExceptions()
X, Y = 477300.0, 5578400.0


def shapefile(path, kind, rows):
    """Writes `rows` (name, WKT) with ogr2ogr from a CSV, in the demo's system."""
    csv = path[:-4] + ".csv"
    with open(csv, "w") as f:
        f.write("NAME;WKT\n" + "".join("%s;%s\n" % r for r in rows))
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-a_srs", "EPSG:25832", "-nlt", kind, "-oo", "SEPARATOR=SEMICOLON",
                    "-oo", "KEEP_GEOM_COLUMNS=NO", path, csv], check=True)
    os.remove(csv)


def square(x0, y0, size):
    return "POLYGON((%f %f,%f %f,%f %f,%f %f,%f %f))" % (X + x0, Y + y0, X + x0 + size, Y + y0, X + x0 + size,
                                                        Y + y0 + size, X + x0, Y + y0 + size, X + x0, Y + y0)


def prepare(work):
    first, second = os.path.join(work, "eigene", "erste"), os.path.join(work, "eigene", "zweite")
    os.makedirs(first)
    os.makedirs(second)
    shapefile(os.path.join(first, "parzellen.shp"), "POLYGON", [("P%d" % i, square(10 * i, 0, 5)) for i in range(3)])
    shapefile(os.path.join(second, "parzellen.shp"), "POLYGON", [("Q%d" % i, square(10 * i, 50, 5)) for i in range(2)])
    shapefile(os.path.join(second, "wege.shp"), "LINESTRING",
              [("W1", "LINESTRING(%f %f,%f %f)" % (X, Y + 90, X + 40, Y + 90))])
    init = os.path.join(work, "init_Dorvelian")
    with open(init, encoding="utf-8") as f:
        text = f.read()
    mine = ("InitializeParameter PLM$ERSTE %s\nInitializeParameter PLM$ZWEITE %s\n"
            "Load FORMAT/SHP NAME/parzellen VARIABLE/PLM$ERSTE\n"
            "Load FORMAT/SHP NAME/parzellen VARIABLE/PLM$ZWEITE\n"
            "Load FORMAT/SHP NAME/wege VARIABLE/PLM$ZWEITE\n"
            "Echo Eigene Daten geladen\n") % (first, second)
    at = text.index("Echo Objekte:")
    with open(init, "w", encoding="utf-8") as f:
        f.write(text[:at] + mine + text[at:])


def check(port, work, args):
    said = args.said
    first, second = os.path.join(work, "eigene", "erste"), os.path.join(work, "eigene", "zweite")
    # Key 1 to 3 are the classes' (and the demo's plans'): the user's first plan gets 4 and is told why.
    assert ("Plan parzellen erhält den Schlüssel 4 (%s/shape.log): Schlüssel 1 gehört schon der Objektart "
            "Flurstueck des Datenmodells" % first) in said, said
    # The second file of that name is not read, and the message names both places.
    assert ("Ein Plan parzellen.shp ist schon aus %s" % first) in said and \
        ("%s/parzellen.shp wird nicht gelesen" % second) in said, said
    # The other file of the second folder gets a key of its own, above the one its folder gave already.
    m = re.search(r"Plan wege erhält den Schlüssel (\d+) \(%s/shape.log\)" % re.escape(second), said)
    assert m and int(m.group(1)) > 4, said
    key = int(m.group(1))
    lines = open(os.path.join(first, "shape.log"), encoding="utf-8").read()
    assert re.search(r'^"parzellen" 4 ', lines, re.M), lines
    lines = open(os.path.join(second, "shape.log"), encoding="utf-8").read()
    assert re.search(r'^"wege" %d ' % key, lines, re.M), lines

    base = "http://127.0.0.1:%d/ogc_wfs" % port
    wfs = WebFeatureService(base, version="1.1.0", timeout=60)
    assert set(wfs.contents) == {"Flurstueck", "Gebaeude", "Grenzpunkt"}, list(wfs.contents)
    ds = ogr.Open("WFS:" + base)
    for name, count in [("Flurstueck", 35), ("Gebaeude", 32), ("Grenzpunkt", 71)]:
        feats = list(ds.GetLayerByName(name))
        assert len(feats) == count, (name, len(feats))
    # None of the user's areas became a parcel.
    numbers = {f.GetField("FLSTNR") for f in ds.GetLayerByName("Flurstueck")}
    assert not numbers & {"P0", "P1", "P2", "Q0", "Q1"}, numbers


run_against_demo("tervalo-user-shapefiles.", "Eigene Daten geladen", check, prepare)
