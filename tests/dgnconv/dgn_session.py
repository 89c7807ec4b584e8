#!/usr/bin/env python3
"""Session tests of the design-file exchange: the launcher loads DGN plans through the "DGN" converter with the
mapping rows of dgn.log, writes them with SaveAs, and the "EXP" import attaches exported database rows; GDAL's
ogr2ogr makes the inputs and ogrinfo reads what we write."""
import gzip
import json
import os
import shutil
import sqlite3
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
import session_tests as st  # noqa: E402
from session_tests import Failure, check, info_elements  # noqa: E402


def ogr_dgn(s, name, features):
    s.write(name + ".geojson", '{"type":"FeatureCollection","features":[%s]}' % ",".join(features))
    subprocess.run(["ogr2ogr", "-f", "DGN", s.path(name + ".dgn"), s.path(name + ".geojson")], check=True)


def line(level, colour, coords):
    return ('{"type":"Feature","properties":{"Level":%d,"ColorIndex":%d},"geometry":{"type":"LineString",'
            '"coordinates":%s}}' % (level, colour, coords))


def dgn_objects(db):
    """The objects read from design files (those with a level), with their information elements."""
    out = []
    for (o,) in db.execute("SELECT id FROM tervalo_objects"):
        infos = {n: v[1].rstrip(b"\0").decode() for n, v in info_elements(db, o).items()}
        if "LVL" in infos:
            out.append(infos)
    return out


def shapefile_saved_as_dgn(s, name, geojson):
    """The GeoJSON text as the shapefile `name`, loaded with Load FORMAT/SHP (parameter folder "param") and
    written with SaveAs FORMAT/DGN into the folder "out"; answers the session's output."""
    s.write(name + ".geojson", geojson)
    subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "-lco", "ENCODING=UTF-8", s.path(name + ".shp"),
                    s.path(name + ".geojson")], check=True)
    for folder in ("param", "out"):
        os.makedirs(s.path(folder), exist_ok=True)
    rc, out, err = s.run([name + ".wfl"], "InitializeParameter PLM$DATEN %s\nInitializeParameter PLM$PARAMETER %s\n"
                         "Load FORMAT/SHP NAME/%s VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/DGN NAME/%s DIRECTORY/%s/\nEOJ\n"
                         % (s.tmp, s.path("param"), name, name, s.path("out")))
    check(rc == 0, "session ran", out + err)
    return out + err


def case_load_and_save_with_mapping_rows(s):
    """Load FORMAT/DGN reads what ogr2ogr wrote, keyed by the "Level" row of dgn.log and adding the rows it does
    not know; SaveAs FORMAT/DGN writes the plan again, and ogrinfo reads the same levels, colours and points."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    ogr_dgn(s, "leitung", [line(5, 3, "[[100,200],[110,205.5],[120,200]]"), line(7, 4, "[[0,0],[30,40]]")])
    os.makedirs(s.path("param"))
    with open(s.path("param/dgn.log"), "w") as f:
        f.write("Level 5 12/3\n")
    os.makedirs(s.path("out"))
    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DATEN %s\nInitializeParameter PLM$PARAMETER %s\n"
                         "Load FORMAT/DGN NAME/leitung VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/DGN NAME/leitung DIRECTORY/%s/\nEOJ\n"
                         % (s.tmp, s.path("param"), s.path("out")))
    check(rc == 0, "session ran", out + err)
    log = open(s.path("param/dgn.log")).read()
    check("Polyline 5 0 0 3 3 0 12/3 1 0 1" in log and "Level 7 1" in log and "Polyline 7 0 0 4 4 0 1 1 0 1" in log,
          "the read added the rows it did not know", log)
    db = sqlite3.connect(s.path("a.wfl"))
    levels = sorted(o["LVL"] for o in dgn_objects(db))
    check(levels == ["5", "7"], "two objects, each with its level: %r" % levels)
    written = s.path("out/leitung.dgn")
    check(os.path.exists(written), "SaveAs wrote the design file: %s" % os.listdir(s.path("out")), out + err)
    info = subprocess.run(["ogrinfo", "-al", "-q", written], capture_output=True, text=True).stdout
    check("Level (Integer) = 5" in info and "ColorIndex (Integer) = 3" in info and "Level (Integer) = 7" in info
          and "ColorIndex (Integer) = 4" in info, "levels and colours as read", info)
    import re
    points = re.findall(r"(-?[0-9.]+) (-?[0-9.]+)[,)]", info)
    check(any(abs(float(x) - 110) < 1e-6 and abs(float(y) - 205.5) < 1e-6 for x, y in points), "the middle point", info)


def case_load_refuses_a_truncated_file(s):
    """A design file cut inside an element is refused with the element's byte offset; nothing is loaded."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    ogr_dgn(s, "ganz", [line(5, 3, "[[100,200],[110,205.5],[120,200]]")])
    data = open(s.path("ganz.dgn"), "rb").read()
    # The last element before the end marker, cut in its middle.
    pos, last = 0, 0
    while pos + 4 <= len(data) and data[pos:pos + 2] != b"\xff\xff":
        last = pos
        pos += (int.from_bytes(data[pos + 2:pos + 4], "little") + 2) * 2
    with open(s.path("kaputt.dgn"), "wb") as f:
        f.write(data[:last + 20])
    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DATEN %s\nInitializeParameter PLM$PARAMETER %s\n"
                         "Load FORMAT/DGN NAME/kaputt VARIABLE/PLM$DATEN\nEOJ\n" % (s.tmp, s.tmp))
    check(("Byte %d" % last) in out and "Dateiende" in out, "the message names the element's offset", out + err)
    db = sqlite3.connect(s.path("a.wfl"))
    check(dgn_objects(db) == [], "nothing loaded")


def case_exp_import_attaches_attributes(s):
    """Load FORMAT/EXP reads the design files an export lists and attaches the rows of its object file and the
    relations of its relation file to the objects whose Oracle linkage names them."""
    # A line with an Oracle linkage (entity 8, row 4711), built from the bytes of the format.
    import struct
    seed = open(os.path.join(st.ARGS.data, "parameter", "seed_2d.dgn"), "rb").read()
    header = seed[:1536]
    words = 19 + 8 + 8
    e = bytearray(words * 2)
    struct.pack_into("<HH", e, 0, 0x0401, words - 2)
    struct.pack_into("<HH", e, 30, 19 + 8 - 16, 0x0A00)
    struct.pack_into("<H", e, 36, 2)
    for i, (x, y) in enumerate([(0, 0), (1000000, 500000)]):
        struct.pack_into("<HHHH", e, 38 + 8 * i, (x >> 16) & 0xFFFF, x & 0xFFFF, (y >> 16) & 0xFFFF, y & 0xFFFF)
    e[54:70] = bytes([0x07, 0x10, 0x91, 0x60, 0, 0, 8, 0]) + struct.pack("<I", 4711) + bytes(4)
    end = b"\xff\xff\x00\x00"
    # Twice: two objects of the same id and table both take the whole block.
    body = header + bytes(e) + bytes(e) + end
    body += b"\0" * ((-len(body) - 2) % 256) + b"\xff\xff"
    with open(s.path("plan1.dgn"), "wb") as f:
        f.write(body)
    s.write("export.exp", "filename=objekte\nbegin table\ntablename=FLURSTUECK_TAB\ncolumn=NUMMER\ncolumn=FLAECHE\n"
            "end table\n")
    s.write("objekte.exp", "filename=plan1\nsource mslink=4711\ntable=8\ntablename=FLURSTUECK\n--\nNUMMER=$12/3\n"
            "FLAECHE=$512.5\nend object\n")
    s.write("export_bez.exp", "2, 4711 8 x 100 200\n2, 4711 8 x 300 400\n2, 999 8 x 1 1\n")
    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DATEN %s\nInitializeParameter PLM$PARAMETER %s\n"
                         "Load FORMAT/EXP NAME/export VARIABLE/PLM$DATEN TYP/150\nEOJ\n" % (s.tmp, s.tmp))
    check(rc == 0, "session ran", out + err)
    db = sqlite3.connect(s.path("a.wfl"))
    objects = dgn_objects(db)
    check(len(objects) == 2, "the design file's lines: %r" % objects, out + err)
    want = {"OracleTable": "8", "OracleId": "4711", "Klasse": "FLURSTUECK", "NUMMER": "12/3", "FLAECHE": "512.5",
            "Bezug": "(100,200)(300,400)"}
    for infos in objects:
        check(all(infos.get(k) == v for k, v in want.items()), "rows and relations attached: %r" % infos, out + err)


def case_utm_parcels_to_design_file_and_back(s):
    """Parcels in ETRS89 / UTM zone 32N (a hole, two parts, a line of two parts), loaded from a shapefile and
    written with SaveAs FORMAT/DGN: GDAL reads every ring's points within the file's resolution, on the level
    the mapping gives; our reader loads the file again with the same points."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    rings = [
        [[565000.125, 5933000.25], [565100.5, 5933000.25], [565100.5, 5933080.75], [565000.125, 5933080.75],
         [565000.125, 5933000.25]],
        [[565010, 5933010], [565010, 5933020], [565020, 5933020], [565020, 5933010], [565010, 5933010]],
        [[565200, 5933000], [565300, 5933000], [565300, 5933100], [565200, 5933000]],
        [[565400, 5933000], [565500, 5933000], [565500, 5933100], [565400, 5933000]],
    ]
    # SaveAs writes the plan loaded last: one session for each.
    shapefile_saved_as_dgn(s, "flur", '{"type":"FeatureCollection","features":['
                           '{"type":"Feature","properties":{"NAME":"Flurstück"},"geometry":{"type":"Polygon",'
                           '"coordinates":%s}},{"type":"Feature","properties":{"NAME":"Größe"},"geometry":'
                           '{"type":"MultiPolygon","coordinates":%s}}]}' % (rings[:2], [[rings[2]], [rings[3]]]))
    out = shapefile_saved_as_dgn(s, "weg", '{"type":"FeatureCollection","features":[{"type":"Feature",'
                                 '"properties":{"NAME":"Weg"},"geometry":{"type":"MultiLineString","coordinates":%s}}]}'
                                 % [[[565000.001, 5933200.999], [565050.5, 5933250.25]],
                                    [[565060, 5933260], [565070, 5933250]]])
    written = sorted(f for f in os.listdir(s.path("out")) if f.lower().endswith(".dgn"))
    check(len(written) == 2, "two design files: %s" % os.listdir(s.path("out")), out)
    import json
    feats = []
    for name in written:
        p = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "-lco", "COORDINATE_PRECISION=6", "/vsistdout/",
                            s.path("out/" + name)], capture_output=True, text=True)
        check(p.returncode == 0, "ogr2ogr reads the design file", p.stderr)
        feats += json.loads(p.stdout)["features"]
        check(all(f["properties"]["Level"] == 63 for f in json.loads(p.stdout)["features"]),
              "the level of the unmapped keys", p.stdout[:1000])

    def points(geometry):
        c = geometry["coordinates"]
        while c and isinstance(c[0][0], list):
            c = [q for part in c for q in part]
        return [tuple(q[:2]) for q in c]

    got = set()
    for f in feats:
        if f["geometry"]:
            got.update((round(x, 3), round(y, 3)) for x, y in points(f["geometry"]))
    want = {(round(x, 3), round(y, 3)) for ring in rings for x, y in ring}
    want |= {(565000.001, 5933200.999), (565050.5, 5933250.25), (565060.0, 5933260.0), (565070.0, 5933250.0)}
    check(want <= got, "every point within a millimetre: missing %s" % sorted(want - got))
    check(got <= want, "no point elsewhere: %s" % sorted(got - want))
    # Back through our reader, with a table of its own as for a file from elsewhere: the same points, none moved.
    os.makedirs(s.path("param2"))
    for i, name in enumerate(written):
        shutil.copy(s.path("out/" + name), s.path("back%d.dgn" % i))
        rc, out, err = s.run(["back%d.wfl" % i], "InitializeParameter PLM$DATEN %s\n"
                             "InitializeParameter PLM$PARAMETER %s\nLoad FORMAT/DGN NAME/back%d VARIABLE/PLM$DATEN\n"
                             "SaveAs /batch FORMAT/SHP NAME/back%d DIRECTORY/%s/\nEOJ\n"
                             % (s.tmp, s.path("param2"), i, i, s.path("out")))
        check(rc == 0, "session ran", out + err)
    shp = [f for f in os.listdir(s.path("out")) if f.lower().endswith(".shp")]
    back = set()
    for name in shp:
        p = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "-lco", "COORDINATE_PRECISION=6", "/vsistdout/",
                            s.path("out/" + name)], capture_output=True, text=True)
        for f in json.loads(p.stdout)["features"]:
            if f["geometry"]:
                back.update((round(x, 3), round(y, 3)) for x, y in points(f["geometry"]))
    check(back == got, "our reader loads the same points: %s in %s" % (sorted(back ^ got), shp), out + err)
    # With the rows the writer added the pieces of a ring come back with the area's keys: areas of two points,
    # which the shapefile keeps as rings there and back, not as records without a shape.
    os.makedirs(s.path("own"))
    rc, out, err = s.run(["own.wfl"], "InitializeParameter PLM$DATEN %s\nInitializeParameter PLM$PARAMETER %s\n"
                         "Load FORMAT/DGN NAME/back0 VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/SHP NAME/own DIRECTORY/%s/\nEOJ\n"
                         % (s.tmp, s.path("param"), s.path("own")))
    check(rc == 0, "session ran", out + err)
    own = set()
    for name in [f for f in os.listdir(s.path("own")) if f.endswith(".shp")]:
        p = subprocess.run(["ogr2ogr", "-f", "GeoJSON", "-lco", "COORDINATE_PRECISION=6", "/vsistdout/",
                            s.path("own/" + name)], capture_output=True, text=True)
        for f in json.loads(p.stdout)["features"]:
            check(f["geometry"] is not None, "every record has its shape: %r" % f["properties"])
            own.update((round(x, 3), round(y, 3)) for x, y in points(f["geometry"]))
    flur = {(round(x, 3), round(y, 3)) for ring in rings for x, y in ring}
    check(own == flur, "the ring pieces keep their points: %s" % sorted(own ^ flur), out + err)


def case_texts_that_gdal_writes_in_utf8(s):
    """GDAL's DGN writer leaves a text's UTF-8 bytes in the file: Load FORMAT/DGN reads "Schloßstraße" as it
    stands (not each byte as a Windows-1252 character), and the shapefile of the plan's texts carries it."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    ogr_dgn(s, "text", ['{"type":"Feature","properties":{"Level":5,"ColorIndex":3,'
                        '"OGR_STYLE":"LABEL(t:\\"Schloßstraße 12\\",s:2g,a:30)"},'
                        '"geometry":{"type":"Point","coordinates":[100,200]}}',
                        line(5, 3, "[[100,200],[150,250]]")])
    os.makedirs(s.path("param"))
    os.makedirs(s.path("out"))
    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DATEN %s\nInitializeParameter PLM$PARAMETER %s\n"
                         "Load FORMAT/DGN NAME/text VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/SHP NAME/text DIRECTORY/%s/\nEOJ\n"
                         % (s.tmp, s.path("param"), s.path("out")))
    check(rc == 0 and "Texte 1" in out, "session ran and read the text", out + err)
    texts = [f for f in os.listdir(s.path("out")) if f.endswith("_text.shp")]
    check(len(texts) == 1, "the text file: %s" % os.listdir(s.path("out")), out + err)
    info = subprocess.run(["ogrinfo", "-al", "-q", s.path("out/" + texts[0])], capture_output=True,
                          text=True).stdout
    check("textString (String) = Schloßstraße 12" in info, "the text as GDAL wrote it", info)


def case_text_sizes_read_and_written_as_gdal_reads_them(s):
    """GDAL's texts of heights 2, 5 and 13 (master units) come in at the sizes of those heights at the plan's
    scale of 1:1000, 200, 500 and 1300 hundredths of a millimetre (the multiplier 33333 of height 2 gives
    1.99998, which is not cut); the design file written of them gives GDAL the same heights, and reading that
    file again gives the same sizes: no text shrinks or grows on the way."""
    import re
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    from osgeo import ogr
    heights = [2, 5, 13]
    ds = ogr.GetDriverByName("DGN").CreateDataSource(s.path("hoehen.dgn"))
    layer = ds.GetLayer(0) if ds.GetLayerCount() else ds.CreateLayer("elements")
    for h in heights:
        f = ogr.Feature(layer.GetLayerDefn())
        f.SetGeometry(ogr.CreateGeometryFromWkt("POINT (%d 200)" % (100 + 10 * h)))
        f.SetStyleString('LABEL(t:"H%d",s:%dg)' % (h, h))
        layer.CreateFeature(f)
    ds = None
    for folder in ("param", "out", "ruz", "again"):
        os.makedirs(s.path(folder))

    def sizes(ruz_folder):
        found = {}
        for root, _, names in os.walk(s.path(ruz_folder)):
            for name in names:
                raw = open(os.path.join(root, name), "rb").read()
                body = (gzip.decompress(raw) if raw[:2] == b"\x1f\x8b" else raw).decode("latin-1")
                for block in body.split("Begin Text\n")[1:]:
                    block = block.split("End Text")[0]
                    text = re.search(r'^Text="([^"]*)"', block, re.M).group(1)
                    found[text] = int(re.search(r"^Hoehe=(-?\d+)", block, re.M).group(1))
        return found

    rc, out, err = s.run(["a.wfl"], "InitializeParameter PLM$DATEN %s\nInitializeParameter PLM$PARAMETER %s\n"
                         "Load FORMAT/DGN NAME/hoehen VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/RUZ NAME/hoehen DIRECTORY/%s/\n"
                         "SaveAs /batch FORMAT/DGN NAME/hoehen DIRECTORY/%s/\nEOJ\n"
                         % (s.tmp, s.path("param"), s.path("ruz"), s.path("out")))
    check(rc == 0, "session ran", out + err)
    want = {"H%d" % h: 100 * h for h in heights}
    check(sizes("ruz") == want, "the sizes as GDAL wrote them: %s in %s" % (sizes("ruz"), list(os.walk(s.path("ruz")))),
          out + err)
    info = subprocess.run(["ogrinfo", "-al", "-q", s.path("out/hoehen.dgn")], capture_output=True,
                          text=True).stdout
    styles = dict(re.findall(r'LABEL\(t:"(H\d+)"[^)]*?s:([0-9.]+)g', info))
    check({t: round(float(v), 3) for t, v in styles.items()} == {t: h / 100 for t, h in want.items()},
          "GDAL reads the heights of the texts we wrote: %s" % styles, info)
    shutil.copy(s.path("out/hoehen.dgn"), s.path("again/wieder.dgn"))
    rc, out, err = s.run(["b.wfl"], "InitializeParameter PLM$DATEN %s\nInitializeParameter PLM$PARAMETER %s\n"
                         "Load FORMAT/DGN NAME/wieder VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/RUZ NAME/wieder DIRECTORY/%s/\nEOJ\n"
                         % (s.path("again"), s.path("param"), s.path("ruz")))
    check(rc == 0, "second session ran", out + err)
    check(sizes("ruz") == want, "our own file reads back the same sizes: %s" % sizes("ruz"), out + err)


def case_symbols_left_out_are_counted(s):
    """Point objects have no element in a design file: SaveAs FORMAT/DGN writes the rest and says how many
    symbols it left out, instead of a file that silently lacks them."""
    if not shutil.which("ogr2ogr"):
        raise Failure("ogr2ogr missing (gdal-bin)")
    out = shapefile_saved_as_dgn(s, "punkte", '{"type":"FeatureCollection","features":[%s]}' % ",".join(
        '{"type":"Feature","properties":{"NR":%d},"geometry":{"type":"Point","coordinates":[%f,5933000.5]}}'
        % (i, 565000.25 + i) for i in range(3)))
    check("3 Symbole nicht geschrieben" in out, "the write tells the symbols it left out", out)


def case_areas_with_holes_are_polygons(s):
    """Areas written with SaveAs FORMAT/DGN: GDAL's DGN driver reads each as polygons, with their holes (a ring
    of more vertices than a line string holds, a hole touching the outer ring at its first vertex), a parcel
    of one ring as one polygon, an area of two outer rings (or an island in a hole) as its polygons in one
    graphic group; our reader loads the file again as the same areas, which a shapefile written from it keeps
    (shapely compares the geometries)."""
    from osgeo import ogr
    from shapely import wkt
    from shapely.geometry import LineString, MultiPolygon, Polygon
    x0, y0 = 565000.0, 5933000.0
    # 150 vertices on a circle of 100 m, in millimetres: split over two line strings of the file.
    import math
    circle = [(round(x0 + 100 * math.cos(2 * math.pi * k / 150), 3),
               round(y0 + 100 * math.sin(2 * math.pi * k / 150), 3)) for k in range(150)]
    areas = {
        "Flurstück": Polygon([(x0, y0), (x0 + 50, y0), (x0 + 50, y0 + 40), (x0, y0 + 40)],
                             [[(x0 + 10, y0 + 10), (x0 + 20, y0 + 10), (x0 + 20, y0 + 20), (x0 + 10, y0 + 20)]]),
        "Teich": Polygon([(x + 300, y) for x, y in circle],
                         [[(x0 + 290, y0 - 10), (x0 + 310, y0 - 10), (x0 + 310, y0 + 10), (x0 + 290, y0 + 10)],
                          [(x0 + 330, y0 + 30), (x0 + 350, y0 + 30), (x0 + 340, y0 + 50)]]),
        # The hole's first vertex is the outer ring's first vertex.
        "Hof": Polygon([(x0, y0 + 200), (x0 + 60, y0 + 200), (x0 + 60, y0 + 260), (x0, y0 + 260)],
                       [[(x0, y0 + 200), (x0 + 20, y0 + 230), (x0 + 30, y0 + 210)]]),
        "Zwei": MultiPolygon([Polygon([(x0 + 600, y0), (x0 + 650, y0), (x0 + 650, y0 + 50)]),
                              Polygon([(x0 + 700, y0), (x0 + 750, y0), (x0 + 750, y0 + 50)],
                                      [[(x0 + 720, y0 + 5), (x0 + 740, y0 + 5), (x0 + 740, y0 + 25)]])]),
        "Acker": Polygon([(x0 + 0.125, y0 - 100.25), (x0 + 80.5, y0 - 100.25), (x0 + 80.5, y0 - 60),
                          (x0 + 0.125, y0 - 60.75)]),
        # An island in a pond's hole: a polygon of its own.
        "Insel": MultiPolygon([Polygon([(x0 + 900, y0), (x0 + 1000, y0), (x0 + 1000, y0 + 100),
                                        (x0 + 900, y0 + 100)],
                                       [[(x0 + 910, y0 + 10), (x0 + 990, y0 + 10), (x0 + 990, y0 + 90),
                                         (x0 + 910, y0 + 90)]]),
                               Polygon([(x0 + 940, y0 + 40), (x0 + 960, y0 + 40), (x0 + 950, y0 + 60)])]),
        # One ring of more vertices than a shape holds.
        "Weide": Polygon([(x + 600, y - 300) for x, y in circle]),
    }
    out = shapefile_saved_as_dgn(s, "flur", '{"type":"FeatureCollection","features":[%s]}' % ",".join(
        '{"type":"Feature","properties":{"NAME":"%s"},"geometry":%s}' % (name, json.dumps(g.__geo_interface__))
        for name, g in areas.items()))

    def same(got, want):
        """The same polygons within a millimetre (the file keeps 1e-5 m): each part's outer ring and holes."""
        near = lambda a, b: LineString(a.coords).hausdorff_distance(LineString(b.coords)) < 1e-3  # noqa: E731
        parts = lambda g: list(g.geoms) if g.geom_type == "MultiPolygon" else [g]  # noqa: E731

        def same_part(g, w):
            return len(g.interiors) == len(w.interiors) and near(g.exterior, w.exterior) and all(
                any(near(h, v) for h in g.interiors) for v in w.interiors)
        return (got.geom_type == want.geom_type and len(parts(got)) == len(parts(want)) and
                all(any(same_part(g, w) for g in parts(got)) for w in parts(want)) and
                got.symmetric_difference(want).area / want.area < 1e-9)

    ds = ogr.Open(s.path("out/flur.dgn"))
    check(ds is not None, "GDAL opens the design file", out)
    read = [(f.GetField("GraphicGroup"), f.GetField("Type"), wkt.loads(f.GetGeometryRef().ExportToWkt()))
            for f in ds.GetLayer(0) if f.GetGeometryRef()]
    ds = None
    check(all(g.geom_type == "Polygon" for _, _, g in read), "polygons only: %s" % [g.wkt[:60] for _, _, g in read])
    check([t for _, t, _ in read].count(6) == 3, "the parcel and the parts without a hole are shapes: %s"
          % [t for _, t, _ in read])
    # The elements of one graphic group (0: none) are one area.
    groups = [g for k, _, g in read if k == 0]
    for k in sorted({k for k, _, _ in read} - {0}):
        groups.append(MultiPolygon([g for j, _, g in read if j == k]))
    check(len(groups) == len(areas), "one polygon or group an area: %s" % [g.wkt[:60] for g in groups])
    for name, want in areas.items():
        check(any(same(g, want) for g in groups),
              "GDAL reads %s with its holes: %s" % (name, [g.wkt[:60] for g in groups]))
    # Our reader: the same areas, one object each, written to a shapefile that GDAL reads.
    os.makedirs(s.path("back"))
    shutil.copy(s.path("out/flur.dgn"), s.path("back.dgn"))
    rc, out, err = s.run(["back.wfl"], "InitializeParameter PLM$DATEN %s\nInitializeParameter PLM$PARAMETER %s\n"
                         "Load FORMAT/DGN NAME/back VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/SHP NAME/back DIRECTORY/%s/\nEOJ\n"
                         % (s.tmp, s.path("param"), s.path("back")))
    check(rc == 0, "session ran", out + err)
    shapes = [f for f in os.listdir(s.path("back")) if f.endswith(".shp")]
    back = []
    for name in shapes:
        ds = ogr.Open(s.path("back/" + name))
        back += [wkt.loads(f.GetGeometryRef().ExportToWkt()) for f in ds.GetLayer(0) if f.GetGeometryRef()]
        ds = None
    check(len(back) == len(areas), "one record an area: %s in %s" % ([g.geom_type for g in back], shapes), out + err)
    for name, want in areas.items():
        check(any(same(g, want) for g in back), "our reader keeps %s: %s" % (name, [g.wkt[:80] for g in back]),
              out + err)


def case_shapes_gdal_writes_come_back_as_shapes(s):
    """Polygons that GDAL's DGN writer wrote (a shape, a polygon with a hole as a cell of shapes with the hole
    bit, a ring of more vertices than a shape holds as a complex shape), loaded without a mapping table: each
    is an area on its own level, and SaveAs FORMAT/DGN writes it back as a shape or complex shape that GDAL
    reads as the same polygon with its holes, on the same level and colour. A line of more vertices than a
    line string holds (a complex chain) keeps its level and colour as well."""
    import math
    from osgeo import ogr
    from shapely import wkt
    from shapely.ops import linemerge
    x0, y0 = 565000.0, 5933000.0
    ring = ",".join("%.3f %.3f" % (x0 + 500 + 80 * math.cos(2 * math.pi * k / 150),
                                   y0 + 80 * math.sin(2 * math.pi * k / 150)) for k in range(150))
    ring += ",%.3f %.3f" % (x0 + 580, y0)
    want = {  # level: (colour, element type written back, polygon)
        5: (3, 14, "POLYGON((%f %f,%f %f,%f %f,%f %f,%f %f),(%f %f,%f %f,%f %f,%f %f))" % (
            x0, y0, x0 + 100, y0, x0 + 100, y0 + 100, x0, y0 + 100, x0, y0,
            x0 + 20, y0 + 20, x0 + 40, y0 + 20, x0 + 40, y0 + 40, x0 + 20, y0 + 20)),
        7: (4, 6, "POLYGON((%f %f,%f %f,%f %f,%f %f))" % (x0 + 200, y0, x0 + 300, y0, x0 + 300, y0 + 50,
                                                        x0 + 200, y0)),
        9: (6, 14, "POLYGON((%s))" % ring),
        11: (2, 12, "LINESTRING(%s)" % ring),
    }
    s.write("flaechen.csv", "WKT,Level,ColorIndex\n" + "".join(
        '"%s",%d,%d\n' % (g, level, colour) for level, (colour, _, g) in want.items()))
    subprocess.run(["ogr2ogr", "-f", "DGN", s.path("flaechen.dgn"), s.path("flaechen.csv")], check=True,
                   capture_output=True)
    for folder in ("param", "out"):
        os.makedirs(s.path(folder))
    rc, out, err = s.run(["flaechen.wfl"], "InitializeParameter PLM$DATEN %s\n"
                         "InitializeParameter PLM$PARAMETER %s\nLoad FORMAT/DGN NAME/flaechen VARIABLE/PLM$DATEN\n"
                         "SaveAs /batch FORMAT/DGN NAME/flaechen DIRECTORY/%s/\nEOJ\n"
                         % (s.tmp, s.path("param"), s.path("out")))
    check(rc == 0, "session ran", out + err)
    ds = ogr.Open(s.path("out/flaechen.dgn"))
    check(ds is not None, "GDAL opens the design file", out + err)
    got = [(f.GetField("Level"), f.GetField("ColorIndex"), f.GetField("Type"),
            wkt.loads(f.GetGeometryRef().ExportToWkt())) for f in ds.GetLayer(0) if f.GetGeometryRef()]
    ds = None
    check(sorted(level for level, _, _, _ in got) == sorted(want), "one feature a level: %s"
          % [(level, t, g.wkt[:60]) for level, _, t, g in got], out + err)
    for level, colour, kind, g in got:
        c, t, w = want[level]
        w = wkt.loads(w)
        check((colour, kind) == (c, t), "level %d: colour %d, type %d: %s" % (level, c, t, (colour, kind)))
        # GDAL's writer keeps whole centimetres (cut, not rounded): every vertex within 2 cm, the outlines
        # within a 1 cm band.
        if w.geom_type == "LineString":
            # GDAL reads a complex chain as the lines of its components.
            g = linemerge(g) if g.geom_type == "MultiLineString" else g
            check(g.geom_type == "LineString" and g.hausdorff_distance(w) < 0.02, "the line reads back: %s"
                  % g.wkt[:200])
            continue
        check(g.geom_type == "Polygon" and len(g.interiors) == len(w.interiors) and
              g.hausdorff_distance(w) < 0.02 and g.symmetric_difference(w).area < 0.01 * w.length,
              "level %d reads back as %s: %s (%g m apart, %g m2 differ)"
              % (level, w.wkt[:80], g.wkt[:200], g.hausdorff_distance(w), g.symmetric_difference(w).area))


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-dgn-"))
