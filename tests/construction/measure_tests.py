#!/usr/bin/env python3
"""Session tests of identification, measurement, the construction buffer commands, areas from enclosing
strings and points in areas: the launcher runs command scripts with "#P x y" positions, and areas, lengths,
stations, outlines and containments are checked against GEOS through shapely and against textbook values."""
import math
import os
import re
import shutil
import sqlite3
import sys
import tempfile

from shapely.geometry import LineString, Point, Polygon
from shapely.ops import polygonize, unary_union

import construct_tests as ct
from construct_tests import P, check, buffer_points, results, same_points, strings


def session(script):
    return ct.session_case("CtOpenPlan\n" + script)


def words(pts, codes=None):
    codes = codes or [3] + [1] * (len(pts) - 1)
    return " ".join("%r %r %d" % (x, y, c) for (x, y), c in zip(pts, codes))


def opened(out):
    m = re.findall(r"^open (-?\d+) (-?\d+) (-?\d+)$", out, re.M)
    return [tuple(int(v) for v in t) for t in m]


def infos(out):
    """info lines of the last dump: {object index: {name: value}}"""
    dump = out.split("buffer:")[-1]
    found = {}
    for o, name, value in re.findall(r"^info (\d+): ([^=\n]+)=(.*)$", dump, re.M):
        found.setdefault(int(o), {})[name] = value
    return found


def arc_polygon(points, codes, step=math.radians(0.05)):
    """A string's outline with every arc (start, middle, end) finely divided, for shapely."""
    out = [points[0]]
    i = 1
    while i < len(points):
        if codes[i] == 2 and i + 1 < len(points):
            a, m, b = points[i - 1], points[i], points[i + 1]
            ax, ay, bx, by, cx, cy = a[0], a[1], m[0], m[1], b[0], b[1]
            d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by))
            ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) + (cx * cx + cy * cy) * (ay - by)) / d
            uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) + (cx * cx + cy * cy) * (bx - ax)) / d
            r = math.hypot(ax - ux, ay - uy)
            t0, tm, t1 = (math.atan2(p[1] - uy, p[0] - ux) for p in (a, m, b))
            ccw = (bx - ax) * (cy - by) - (by - ay) * (cx - bx) > 0
            sweep = (t1 - t0) % (2 * math.pi) if ccw else -((t0 - t1) % (2 * math.pi))
            n = max(2, int(abs(sweep) / step))
            out += [(ux + r * math.cos(t0 + sweep * k / n), uy + r * math.sin(t0 + sweep * k / n)) for k in range(1, n + 1)]
            i += 2
        else:
            out.append(points[i])
            i += 1
    return out


# ---- Identification ----

def identify_object():
    # Three strings share the knot (5, 5); knot mode opens them in the order the core reports, NEXT steps on.
    base = ("EdString 5 5 3 0 0 1\nEdString 5 5 3 10 0 1\nEdString 5 5 3 5 10 1\n")
    out = session(base + "CtRun IdentifyObject\n" + P(5, 5) + "CtOpen\n" +
                  "CtRun IdentifyObject NEXT\nCtOpen\nCtRun IdentifyObject NEXT\nCtOpen\nCtRun IdentifyObject NEXT\nCtOpen\n")
    o = opened(out)
    check(results(out) == ["0"] * 4, "results", out)
    check([t[0] for t in o] == [0, 1, 2, 0] and all(t[2] == 0 for t in o), "first, then the next ones: %s" % o, out)
    # The command's DKY/, DKA/ and KEYS/ reach the identification: only those strings count at the knot.
    keyed = ("EdString DKY/1 5 5 3 0 0 1\nEdString DKY/7 5 5 3 10 0 1\nEdString DKY/1 DKA/2 5 5 3 5 10 1\nEdKeys 4\n")
    out = session(keyed + "CtRun IdentifyObject DKY/7\n" + P(5, 5) + "CtOpen\nCtRun IdentifyObject KEYS/4,9\n" +
                  P(5, 5) + "CtOpen\nCtRun IdentifyObject DKA/2\n" + P(5, 5) + "CtOpen\n"
                  "CtRun IdentifyObject DKY/8\n" + P(5, 5))
    check([t[0] for t in opened(out)] == [1, 2, 2] and results(out)[-1] == "2", "DKY, KEYS, DKA: %s %s" %
          (opened(out), results(out)), out)
    # Nothing near: IOB 122 and 2, and the open point stays.
    out = session(base + "CtRun IdentifyObject\n" + P(50, 50) + "CtOpen\n")
    check(results(out) == ["2"] and "Kein Objekt gefunden" in out and opened(out) == [(2, 0, 0)], "nothing near", out)
    out = session(base + "CtRun IdentifyObject NOWARNINGS\n" + P(50, 50))
    check("Kein Objekt gefunden" not in out, "NOWARNINGS", out)
    # DISTANCE: a knot 0.6 away found with TOLERANZ/1 is refused at 0.5, taken at 0.7 and with 0.
    for dist, want in (("0.5", "2"), ("0.7", "0"), ("0", "0")):
        out = session("EdString 0.6 0 3 10 0 1\nCtRun IdentifyObject TOLERANZ/1 DISTANCE/%s\n" % dist + P(0, 0))
        check(results(out) == [want], "DISTANCE %s" % dist, out)
    # The way picks the kinds: button 4 (#C... is way 4) finds texts only.
    out = session("EdString 0 0 3 10 0 1\nEdText 0 0 0 1 0 1 Beschriftung\nEdString 20 0 3 30 0 1\n"
                  "CtRun IdentifyObject\n#C 0 0\nCtOpen\nCtRun IdentifyObject\n#L 0 0\nCtOpen\n")
    check(opened(out) == [(0, 1, 0), (0, 0, 0)], "texts by way 4, strings by way 1: %s" % opened(out), out)
    # AREA prefers the closed string with an area key that holds the pick, AR0 any closed one.
    sq = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
    big = [(0, 0), (20, 0), (20, 20), (0, 20), (0, 0)]
    base = "EdString DKA/0 %s\nEdString DKA/5 %s\n" % (words(sq), words(big))
    out = session(base + "CtRun IdentifyObject AREA TOLERANZ/1\n#P 0.5 0.5\nCtOpen\nCtRun IdentifyObject AR0 TOLERANZ/1\n"
                  "#P 0.5 0.5\nCtOpen\n")
    check([t[0] for t in opened(out)] == [1, 0], "AREA and AR0: %s" % opened(out), out)
    # REPEAT asks for each candidate; "no" goes on to the next.
    out = session("EdString 5 5 3 0 0 1\nEdString 5 5 3 10 0 1\nCtRun IdentifyObject REPEAT\n#P 5 5\nN\nCtOpen\n")
    check(opened(out) == [(1, 0, 0)], "REPEAT declined once", out)
    # FindNearPoints: 501 knots in range are all returned; without DIST the empty text.
    many = "".join("EdString %d 0 3\n" % (i % 2) for i in range(501))
    out = session(many + "CtRun FindNearPoints X/0 Y/0 DIST/2\nCtRun FindNearPoints X/0 Y/0\n")
    texts = re.findall(r"result text: \[([^\]]*)\]", out)
    check(len(texts) == 2 and len(texts[0].split(",")) == 501 and texts[1] == "", "FindNearPoints", out)
    out = session("EdString 0 0 3 1 0 1\nEdText 0 0 0 1 0 1 T\nCtRun FindNearPoints X/0 Y/0 DIST/0.5 TEXT\n")
    check(len(re.findall(r"PTR_", out.split("result text:")[-1].split("\n")[0])) == 1, "texts only", out)


def identify_element_point_label():
    out = session("EdString 0 0 3 10 0 1\nEdString 5 5 3 5 -5 1\nCtRun IdentifyElement\n#L 10 0\nCtOpen\n")
    check(results(out) == ["0"] and opened(out) == [(0, 0, 1)], "IdentifyElement at a knot", out)
    out = session("EdString DKY/1 0 0 3 10 0 1\nEdString DKY/3 10 0 3 20 0 1\nCtRun IdentifyElement DKY/3\n#L 10 0\n"
                  "CtOpen\nCtRun IdentifyElement DKY/9\n#L 10 0\n")
    check(results(out) == ["0", "3"] and opened(out) == [(1, 0, 0)], "IdentifyElement by drawing key", out)
    out = session("EdString 0 0 3 10 0 1\nCtRun IdentifyElement\n" + P(40, 40))
    check(results(out) == ["3"] and "Kein Element gefunden" in out, "IdentifyElement nothing", out)
    # IdentifyPoint searches only the open element: the shared knot opens the open string's point.
    out = session("EdString 0 0 3 5 5 1\nEdString 5 5 3 10 0 1\nEdOpen 0 0\nCtRun IdentifyPoint\n" + P(5, 5) + "CtOpen\n")
    check(opened(out)[-1] == (0, 0, 1), "IdentifyPoint in the open string: %s" % opened(out), out)
    out = session("EdString 0 0 3 5 5 1\nCtRun IdentifyPoint\n" + P(3, 3))
    check(results(out) == ["1"] and "Kein Punkt gefunden" in out, "IdentifyPoint nothing", out)
    # ICL: a text at 30 degrees beside a segment at 212 degrees; a segment at 36 degrees does not count.
    r30, r212, r36 = (math.radians(a) for a in (30, 212, 36))
    label = "EdString 100 100 3\nEdText 0 1 %r 1 0 1 Weg\n" % r30
    far = (math.cos(r212) * 10, math.sin(r212) * 10)
    out = session("EdString 0 0 3 %r %r 1\nCtSelectAll\n" % far + label + "CtRun ICL HIGHLIGHT\n")
    check(re.search(r"result text: \[PTR_[0-9a-f]+\]", out), "ICL finds the string", out)
    far = (math.cos(r36) * 10, math.sin(r36) * 10)
    out = session("EdString 0 0 3 %r %r 1\nCtSelectAll\n" % far + label + "CtRun ICL\n")
    check(results(out) == ["0"], "ICL: 6 degrees off does not count", out)
    out = session("EdString 0 0 3 10 0 1\nCtRun ICL\n")
    check(results(out) == ["0"] and "kein Text" in out, "ICL on a string", out)


# ---- Measurement ----

def area_measure():
    outer = [(0, 0), (40, 0), (40, 30), (0, 30), (0, 0)]
    hole = [(10, 10), (20, 10), (15, 20), (10, 10)]
    want = Polygon(outer, [hole]).area
    # Pick the outer ring, then the hole given as "#L" to subtract it; store the sum on the open object.
    out = session("EdString %s\nEdString %s\nEdOpen 0\nCtRun ComputeArea /SAVE FORCE TYP/3\n#P 40 30\n#L 15 20\n#CON\n"
                  % (words(outer), words(hole)))
    check(results(out) == ["0"], "result", out)
    check(abs(float(infos(out)[0]["ARE"]) - want) < 1e-3, "sum %s against GEOS %f" % (infos(out), want), out)
    check("Summe 1150 m²" in out, "printed sum", out)
    # Positions on no knot, as a click inside an area gives them: the smallest closed string that holds each
    # (inside the hole the hole, not the outer ring around it).
    out = session("EdString %s\nEdString %s\nEdOpen 0\nCtRun ComputeArea /SAVE FORCE TYP/3\n#P 35 5\n#L 15 14\n#CON\n"
                  % (words(outer), words(hole)))
    check(abs(float(infos(out)[0]["ARE"]) - want) < 1e-3 and "Summe 1150 m²" in out, "picks inside", out)
    # An area with an arc (a half disc on the top side), measured against a finely divided outline.
    pts = [(0, 0), (10, 0), (10, 10), (5, 15), (0, 10), (0, 0)]
    codes = [3, 1, 1, 2, 2, 1]
    want = Polygon(arc_polygon(pts, codes)).area
    out = session("EdString %s\nCtRun ComputeArea /OPEN /SAVE FORCE LBL/FL TYP/4\n" % words(pts, codes))
    got = float(infos(out)[0]["FL"])
    check(abs(got - want) < 1e-3 and abs(got - (100 + math.pi * 12.5)) < 1e-4, "arc area %f, GEOS %f" % (got, want), out)
    check("Fläche als Attribut FL gespeichert" in out, "AREA 8", out)
    # Units and rounding: 12345.678 square units in ha with 2 decimals; an exact half rounds down.
    side = math.sqrt(12345.678)
    sq = [(0, 0), (side, 0), (side, side), (0, side), (0, 0)]
    out = session("EdString %s\nCtRun ComputeArea /OPEN /SAVE FORCE UNIT/3 TYP/2\n" % words(sq))
    check("Fläche 1.23 ha" in out and infos(out)[0]["ARE"] == "12345.68", "hectares", out)
    half = [(0, 0), (0.5, 0), (0.5, 0.5), (0, 0.5), (0, 0)]
    out = session("EdString %s\nCtRun ComputeArea /OPEN /SAVE FORCE TYP/1\n" % words(half))
    check("Fläche 0.2 m²" in out and infos(out)[0]["ARE"] == "0.2", "half rounds down", out)
    # A unit outside 1-5 is asked again; /NOSHOW prints no result line.
    out = session("EdString %s\nCtRun ComputeArea /OPEN UNIT/7\n9\n2\n" % words(sq))
    check(out.count("Flächeneinheit") == 2 and "Fläche 123.45678 a" in out, "unit asked again", out)
    out = session("EdString %s\nCtRun ComputeArea /OPEN /NOSHOW\n" % words(sq))
    check("Summe" not in out and results(out) == ["0"], "NOSHOW", out)
    # /ALL: objects whose first element is a text are reported one by one; the run still succeeds.
    out = session("EdString 100 100 3\nEdText 1 1 0 1 0 1 A\nEdString 200 200 3\nEdText 2 2 0 1 0 1 B\n"
                  "EdSelect 0 1\nEdOpen 0 1\nCtRun ComputeArea /ALL\n")
    check(results(out) == ["0"], "ALL over texts", out)
    # Bad input: nothing near the pick, and a one-point string, give messages and write nothing.
    out = session("EdString %s\nCtRun ComputeArea /SAVE FORCE\n#P 500 500\n#CON\n" % words(sq))
    check("Keine Fläche zu messen" in out and not infos(out), "nothing near", out)
    out = session("EdString 3 3 3\nCtRun ComputeArea /OPEN /SAVE FORCE\n")
    check("Keine Fläche zu messen" in out and not infos(out), "one point", out)


def distance_measure():
    out = session("CtRun ComputeDistanceOfTwoPoints X1/0 Y1/0 X2/3 Y2/4\n"
                  "CtRun ComputeDistanceOfTwoPoints X1/0 Y1/0 X2/3 Y2/4 STELLEN/1\n")
    check(re.findall(r"result text: \[([^\]]*)\]", out) == ["5.000", "5.0"], "direct form", out)
    out = session("CtRun ComputeDistanceOfTwoPoints X1/0 Y1/0 X2/3 RETURN\n" + P(1, 1) + P(3.5, 1))
    check("result text: [2.500]" in out and "Abstand 2.500" in out, "three coordinates ask", out)
    out = session("CtRun ComputeDistanceOfTwoPoints MULTIPLE RUBBERBAND\n" + P(0, 0) + P(3, 4) + P(3, 10) + "#CON\n")
    check("Abstand 5.000" in out and "Abstand 11.000" in out and results(out) == ["1"], "chain", out)
    out = session("CtRun ComputeDistanceOfTwoPoints MULTIPLE RETURN\n" + P(0, 0) + P(3, 4))
    check(results(out) == ["1"], "MULTIPLE with RETURN", out)
    out = session("CtRun ComputeDistanceOfTwoPoints\n#CON\n")
    check(results(out) == ["1"], "no first point", out)


# ---- The construction buffer ----

def buffer_commands():
    out = session("CtRun DivideDistance 3\n" + P(0, 0) + P(4, 0))
    same_points(buffer_points(out), [(1, 0), (2, 0), (3, 0)], "three dividing points", out)
    out = session("CtRun DivideDistance\n" + P(0, 0) + P(4, 2) + "1\n")
    same_points(buffer_points(out), [(2, 1)], "the midpoint", out)
    for bad in ("0", "x"):
        out = session("CtRun DivideDistance %s\n" % bad + P(0, 0) + P(4, 0))
        check(results(out) == ["1"] and buffer_points(out) == [], "count %s" % bad, out)
    out = session("CtRun DeleteConstructionBuffer\nCtRun DivideDistance 1\n" + P(0, 0) + P(2, 0) +
                  "CtRun DeleteConstructionBuffer\n")
    check(results(out) == ["0", "0", "0"] and buffer_points(out) == [], "deleted", out)
    # Stations: a straight string, and one with an arc against shapely's projection onto its outline.
    out = session("EdString 0 0 3 10 0 1\nCtRun DistanceToFirstPoint\n" + P(4, 3))
    check("result text: [4.000000]" in out, "station 4", out)
    pts, codes = [(0, 0), (10, 0), (15, 5), (20, 0), (30, 0)], [3, 1, 2, 2, 1]
    line = LineString(arc_polygon(pts, codes, math.radians(0.01)))
    for q in ((12, 8), (25, -2), (3, 1)):
        out = session("EdString %s\nCtRun DistanceToFirstPoint\n%s" % (words(pts, codes), P(*q)))
        got = float(re.findall(r"result text: \[([^\]]*)\]", out)[0])
        check(abs(got - line.project(Point(q))) < 1e-3, "station of %s: %f, GEOS %f" % (q, got, line.project(Point(q))), out)
    out = session("CtRun DistanceToFirstPoint\n")
    check(results(out) == ["-1"], "no open string", out)


def sections():
    # A section line across two strings (one with an arc crossed twice) against GEOS.
    a = [(0, 0), (10, 10)]
    arc, arc_codes = [(20, 0), (25, 5), (30, 0)], [3, 2, 2]
    sec = ((-5, 3), (40, 3))
    out = session("EdString %s\nEdString %s\nCtSelectAll\nCtRun Sections2Buffer\n%s%s" %
                  (words(a), words(arc, arc_codes), P(*sec[0]), P(*sec[1])))
    want = []
    for g in (LineString(a), LineString(arc_polygon(arc, arc_codes, math.radians(0.001)))):
        x = g.intersection(LineString(sec))
        want += [(p.x, p.y) for p in getattr(x, "geoms", [x])]
    same_points(buffer_points(out), want, "crossings", out, ordered=False, eps=1e-4)
    # KEY 7-3 takes objects with keys 3 to 7 from the whole work file.
    out = session("EdString 0 -5 3 0 5 1\nEdKeys 5\nEdString 2 -5 3 2 5 1\nEdKeys 9\nCtRun Sections2Buffer KEY/7-3\n" +
                  P(-1, 0) + P(5, 0))
    same_points(buffer_points(out), [(0, 0)], "key range", out)
    # A line that meets only the arc's full circle stores nothing; an empty selection stores nothing.
    out = session("EdString %s\nCtSelectAll\nCtRun Sections2Buffer\n%s%s" % (words(arc, arc_codes), P(20, -3), P(30, -3)))
    check(buffer_points(out) == [] and results(out) == ["0"], "outside the arc's span", out)


def distance_chain():
    base = "CtRun HLK\n" + P(0, 0) + P(10, 0) + P(15, 1)
    out = session(base + "2,4\n")
    same_points(buffer_points(out), [(10, 0), (12, 0), (14, 0)], "chain", out)
    out = session(base + "-2\n")
    same_points(buffer_points(out), [(10, 0), (8, 0)], "backwards", out)
    out = session(base + "\n")
    same_points(buffer_points(out), [(10, 0), (10 + math.hypot(5, 1), 0)], "empty line: |BC|", out)
    # Way 1 at C: the perpendicular at B, towards C's side.
    out = session("CtRun HLK\n" + P(0, 0) + P(10, 0) + "#L 11 5\n3\n")
    same_points(buffer_points(out), [(10, 0), (10, 3)], "perpendicular", out)
    # DIA runs the named command for each piece: the second piece first, then the one from the base point.
    out = session("CtRun HLK DIA ComputeDistanceOfTwoPoints\n" + P(0, 0) + P(10, 0) + P(15, 1) + "2,4\n")
    check(re.findall(r"Abstand (\S+)", out) == ["2.000", "2.000"], "DIA pieces", out)
    out = session("CtRun HLK\n#CON\n")
    check(results(out) == ["1"] and buffer_points(out) == [], "cancelled", out)


def move_point():
    out = session("EdString 0 0 3 10 0 1\nCtRun MovePoint 100 200\nCtOpen\n")
    check(results(out) == ["1"] and "Kein Punkt gefunden" in out, "no point there", out)
    out = session("EdString 0 0 3 10 0 1\nCtRun MovePoint 10 0\n" + P(12, 3) + "CtDump\n")
    check([p[:2] for p in strings(out)["0.0"]] == [(0.0, 0.0), (12.0, 3.0)], "moved", out)
    out = session("EdString 0 0 3 10 0 1\nCtRun MovePoint /S 10 0\n" + P(-1, -1) + "CtDump\n")
    check([p[:2] for p in strings(out)["0.0"]] == [(-1.0, -1.0), (10.0, 0.0)], "/S moves the open point", out)
    out = session("EdString 0 0 3 10 0 1\nCtRun MovePoint RUBBERBAND 10 0\n#CON\nCtDump\n")
    check([p[:2] for p in strings(out)["0.0"]] == [(0.0, 0.0), (10.0, 0.0)], "cancel leaves it", out)


# ---- Areas from enclosing strings ----

def new_area():
    sides = [[(0, 0), (10, 0)], [(10, 0), (10, 10)], [(10, 10), (0, 10)], [(0, 10), (0, 0)]]
    script = "".join("EdString %s\nEdInfo SEITE %d\n" % (words(s), i) for i, s in enumerate(sides))
    out = session(script + "CtSelectAll\nCtRun NewArea KEY/7 DKY/4 XPOS/3 YPOS/4\nCtDump\n")
    check(results(out) == ["0"], "made", out)
    st = strings(out)
    area = [p[:2] for p in st["4.0"]]
    check(len(area) == 5 and area[0] == area[-1], "five points, closed: %s" % area, out)
    ring = Polygon(area)
    check(abs(ring.area - 100) < 1e-9 and not ring.exterior.is_ccw, "the position lies right of the outline", out)
    check(infos(out)[4] == {"SEITE": "1"}, "the attributes of the side the ray meets: %s" % infos(out), out)
    # A grid of crossing strings: the outline of the one cell around the position, against GEOS's faces.
    lines = [[(0, y), (30, y)] for y in (0, 10, 20, 30)] + [[(x, 0), (x, 30)] for x in (0, 10, 20, 30)]
    script = "".join("EdString %s\n" % words(l) for l in lines)
    # The strings are noded where they cross, as a net is drawn.
    noded = unary_union([LineString(l) for l in lines])
    script = "".join("EdString %s\n" % words(list(g.coords)) for g in noded.geoms)
    for pos in ((15, 15), (3, 27), (25, 5)):
        out = session(script + "CtSelectAll\nCtRun NewArea KEY/7 DKY/4 XPOS/%r YPOS/%r\nCtDump\n" % pos)
        face = [f for f in polygonize(noded) if f.contains(Point(pos))][0]
        got = Polygon([p[:2] for p in strings(out)["%d.0" % len(noded.geoms)]])
        check(got.symmetric_difference(face).area < 1e-9, "cell around %s" % (pos,), out)
    # A dangling string inside the face fails the walk; a face that does not hold the position fails too.
    split = [[(0, 0), (10, 0)], [(10, 0), (10, 5)], [(10, 5), (10, 10)], [(10, 10), (0, 10)], [(0, 10), (0, 0)]]
    out = session("".join("EdString %s\n" % words(s) for s in split) + "EdString 10 5 3 6 5 1\nCtSelectAll\n"
                  "CtRun NewArea KEY/7 DKY/4 XPOS/8 YPOS/7\nCtListObjects\n")
    check(results(out) == ["1"] and "keine geschlossene Umrandung" in out and out.count("key") == 6, "dangle", out)
    # An arc on the boundary is taken whole.
    arcs = [[(0, 0), (10, 0)], [(10, 0), (15, 5), (10, 10)], [(10, 10), (0, 10)], [(0, 10), (0, 0)]]
    script = "".join("EdString %s\n" % words(s, [3, 2, 2] if len(s) == 3 else None) for s in arcs)
    out = session(script + "CtSelectAll\nCtRun NewArea KEY/7 DKY/4 XPOS/12 YPOS/5\nCtDump\n")
    got = strings(out)["4.0"]
    check([p[2] for p in got].count(2) == 2, "arc kept: %s" % got, out)
    # Bad input: XPOS alone, no KEY, a seed outside every closed ring.
    for bad in ("KEY/7 DKY/4 XPOS/3", "DKY/4 XPOS/3 YPOS/3"):
        out = session("CtRun NewArea %s\nCtListObjects\n" % bad)
        check(results(out) == ["1"] and "Aufruf: NewArea" in out and "key" not in out, bad, out)
    out = session("".join("EdString %s\n" % words(s) for s in sides) +
                  "CtSelectAll\nCtRun NewArea KEY/7 DKY/4 XPOS/50 YPOS/5\nCtListObjects\n")
    check(results(out) == ["1"] and out.count("key") == 4, "seed outside", out)
    out = session("".join("EdString %s\n" % words(s) for s in sides) +
                  "CtSelectAll\nCtRun NewArea KEY/7 DKY/4 XPOS/-5 YPOS/5\nCtListObjects\n")
    check(results(out) == ["1"] and out.count("key") == 4, "outside, the ray meets the square", out)


# ---- Points in areas ----

def points_in_areas():
    # A net of areas with holes and shared edges, and points inside, on edges and on vertices.
    net = [Polygon([(0, 0), (10, 0), (10, 10), (0, 10)], [[(3, 3), (6, 3), (6, 6), (3, 6)]]),
           Polygon([(10, 0), (20, 0), (20, 10), (10, 10)]),
           Polygon([(3, 3), (6, 3), (6, 6), (3, 6)]),
           Polygon([(0, 10), (20, 10), (10, 20)])]
    script = ""
    for i, p in enumerate(net):
        rings = [list(p.exterior.coords)] + [list(r.coords) for r in p.interiors]
        pts, codes = [], []
        for r in rings:
            pts += r
            codes += [3] + [1] * (len(r) - 1)
        script += "EdString DKY/9 %s\nEdInfo NR %d\n" % (words(pts, codes), i)
    probes = [(1, 1), (4, 4), (15, 5), (10, 5), (10, 10), (12, 14), (3, 5), (30, 30), (6, 6)]
    for x, y in probes:
        script += "EdString 0 0 3\nEdSymbol %r %r 0 1\n" % (x, y)
    out = session(script + "CtRunRefs IntersectPoints2Net POINTS/@SYM NET/@STR9 QTX/FLAECHE=NR\nCtDump\n")
    inf = infos(out)
    for k, q in enumerate(probes):
        want = next((i for i, p in enumerate(net) if p.intersects(Point(q))), None)
        got = inf.get(len(net) + k, {}).get("FLAECHE")
        check(got == (None if want is None else str(want)), "point %s: %s, GEOS %s" % (q, got, want), out)
    check("liegt in keiner Fläche" in out and results(out) == ["0"], "outside reported, not a failure", out)
    # The source attribute missing on the area: the empty text; "*" copies all; a bad list changes nothing.
    base = "EdString DKY/9 %s\nEdInfo NR 1\nEdString 0 0 3\nEdSymbol 1 1 0 1\n" % words(list(net[1].exterior.coords))
    base = base.replace("EdSymbol 1 1", "EdSymbol 15 5")
    out = session(base + "CtRunRefs IntersectPoints2Net POINTS/@SYM NET/@STR9 QTX/A=NR,B=FEHLT\nCtDump\n")
    check(infos(out)[1] == {"A": "1", "B": ""}, "missing source gives the empty text: %s" % infos(out), out)
    out = session(base + "CtRunRefs IntersectPoints2Net POINTS/@SYM NET/@STR9 QTX/*\nCtDump\n")
    check(infos(out)[1] == {"NR": "1"}, "all attributes", out)
    out = session(base + "CtRunRefs IntersectPoints2Net POINTS/@SYM NET/@STR9 QTX/A=NR,B\nCtDump\n")
    check(results(out) == ["1"] and 1 not in infos(out) and "QTX ungültig" in out, "bad list", out)
    out = session(base + "CtRunRefs IntersectPoints2Net NET/@STR9 QTX/A=NR\n")
    check(results(out) == ["0"] and "Keine Elemente" in out, "no POINTS", out)
    # An open net string is reported and ignored.
    out = session("EdString DKY/9 0 0 3 10 0 1 10 10 1 0 10 1\nEdInfo NR 5\nEdString 0 0 3\nEdSymbol 5 5 0 1\n"
                  "CtRunRefs IntersectPoints2Net POINTS/@SYM NET/@STR9 QTX/A=NR\nCtDump\n")
    check("nicht geschlossen" in out and 1 not in infos(out), "open net string", out)
    # COPY into a new segment's plan: the copy carries the attribute, the original stays as it was.
    out = session(base + "CtRunRefs IntersectPoints2Net POINTS/@SYM NET/@STR9 QTX/A=NR /COPY AUTOPLAN/120\nCtDump\n")
    check(results(out) == ["0"] and 1 not in infos(out), "COPY leaves the original", out)


# ---- Net overlay ----

def ring_words(poly):
    pts, codes = [], []
    for r in [poly.exterior] + list(poly.interiors):
        c = list(r.coords)
        pts += c
        codes += [3] + [1] * (len(c) - 1)
    return words(pts, codes)


def pieces_of(out, first):
    """The strings of the objects from index `first` on, as polygons (a ring per link code 3)."""
    polys = []
    for key, pts in sorted(strings(out).items(), key=lambda kv: tuple(map(int, kv[0].split(".")))):
        o = int(key.split(".")[0])
        if o < first:
            continue
        rings, cur = [], []
        for x, y, code, _, _ in pts:
            if code == 3 and cur:
                rings.append(cur)
                cur = []
            cur.append((x, y))
        rings.append(cur)
        polys.append((o, Polygon(rings[0], rings[1:])))
    return polys


def net_overlay():
    A = [Polygon([(0, 0), (10, 0), (10, 10), (0, 10)], [[(2, 2), (4, 2), (4, 4), (2, 4)]]),
         Polygon([(10, 0), (20, 0), (20, 10), (10, 10)])]
    B = [Polygon([(5, -5), (15, -5), (15, 5), (5, 5)]),
         Polygon([(5, 5), (15, 5), (13, 15), (7, 15)]),
         Polygon([(2.5, 2.5), (3.5, 2.5), (3.5, 3.5), (2.5, 3.5)])]
    script = "".join("EdString DKY/1 %s\nEdInfo NAME a%d\nEdInfo A %d\n" % (ring_words(p), i, i) for i, p in enumerate(A))
    script += "".join("EdString DKY/2 %s\nEdInfo NAME b%d\nEdInfo B %d\n" % (ring_words(p), i, i) for i, p in enumerate(B))
    n = len(A) + len(B)
    out = session(script + "CtRunRefs IntersectNet2Net AF/@STR1 BF/@STR2 AQTX/* BQTX/*\nCtDump\n")
    check(results(out) == ["0"], "result", out)
    got = pieces_of(out, n)
    # GEOS: the intersections of every pair, and each net's parts outside the other net.
    uA, uB = unary_union(A), unary_union(B)
    want = []
    for i, a in enumerate(A):
        for j, b in enumerate(B):
            x = a.intersection(b)
            want += [(g, i, j) for g in getattr(x, "geoms", [x]) if g.geom_type == "Polygon" and g.area > 1e-9]
        x = a.difference(uB)
        want += [(g, i, None) for g in getattr(x, "geoms", [x]) if g.geom_type == "Polygon" and g.area > 1e-9]
    for j, b in enumerate(B):
        x = b.difference(uA)
        want += [(g, None, j) for g in getattr(x, "geoms", [x]) if g.geom_type == "Polygon" and g.area > 1e-9]
    check(len(got) == len(want), "%d pieces, GEOS %d" % (len(got), len(want)), out)
    inf = infos(out)
    for g, i, j in want:
        match = [(o, p) for o, p in got if p.symmetric_difference(g).area < 1e-6]
        check(len(match) == 1, "GEOS piece %s (A %s, B %s) not matched once" % (g.wkt, i, j), out)
        o = match[0][0]
        attrs = inf.get(o, {})
        check(attrs.get("A") == (None if i is None else str(i)) and attrs.get("B") == (None if j is None else str(j)),
              "attributes of %s: %s" % (g.wkt, attrs), out)
        # The name of both nets: B's value is written last.
        check(attrs.get("NAME") == ("b%d" % j if j is not None else "a%d" % i), "B wins: %s" % attrs, out)
    # Bad input: an open string in A is dropped, a symbol in AF and a list item without "=" fail before anything.
    out = session(script + "EdString DKY/1 50 50 3 60 50 1\nCtRunRefs IntersectNet2Net AF/@STR1 BF/@STR2\nCtListObjects\n")
    check(results(out) == ["0"] and out.count("key") == n + 1 + len(want), "open string dropped", out)
    out = session(script + "EdSymbol 1 1 0 1\nCtRunRefs IntersectNet2Net AF/@STR1,@SYM BF/@STR2\nCtListObjects\n")
    check(results(out) == ["1"] and "ist kein String" in out and out.count("key") == n, "symbol in AF", out)
    out = session(script + "CtRunRefs IntersectNet2Net AF/@STR1 BF/@STR2 AQTX/X\nCtListObjects\n")
    check(results(out) == ["1"] and "AQTX ungültig" in out and out.count("key") == n, "bad AQTX", out)
    out = session(script + "CtRun IntersectNet2Net\n")
    check(results(out) == ["0"] and "AF fehlt" in out, "no AF", out)


# ---- Construction aids ----

def aids():
    out = session("CtRun Horizont\n#CON\nCtRun Horizont\n" + P(0, 0) + P(10, 10) + "CtRun Horizont DEL\nCtRun Horizont DEL\n")
    check(results(out) == ["0"] * 4, "results", out)
    check(out.count("Keine Bezugsrichtung vorhanden") == 2 and out.count("Bezugsrichtung gelöscht") == 1, "HOR 2 and 3", out)
    out = session("CtRun Horizont\n" + P(0, 0) + P(10, 10) + "CtRun Horizont\n" + P(1, 1) + "#CON\nCtRun Horizont DEL\n")
    check("Bezugsrichtung gelöscht" in out, "a cancelled end point keeps it", out)
    out = session("CtRun HelpHorizon\n" + P(0, 0) + P(0, 1))
    check("HOR2 = 1.570796" in out and results(out) == ["0"], "HOR2 north", out)
    out = session("CtRun HelpHorizon\n#CON\n")
    check("HOR2 = 0.000000" in out and results(out) == ["1"], "HOR2 reset on cancel", out)
    # The net: spacing 0 is refused with a message, a word is no spacing, D needs a definition.
    out = session("CtRun Net 0\nCtRun Net x\nCtRun Net D\nCtRun Net 10\n#CON\nCtRun Net D\n")
    check(results(out) == ["0", "1", "1", "0", "0"], "net results", out)
    check("ergibt kein Netz" in out and "Kein Koordinatennetz" in out, "net messages", out)
    # A spacing that would draw millions of lines is refused with a message.
    out = session("CtRun Net 0.0001\n#CON\nCtRun Net D\n")
    check("zu viele Linien" in out and results(out) == ["0", "1"], "too many lines", out)
    # The grid: its spacing kept in GRD, LAST without GRD is 1, OFF twice and ON, 0 without a grid.
    out = session("CtRun Grid 0\nCtRun Grid ON\nCtRun Grid 5\n#CON\nCtRun Grid OFF\nCtRun Grid OFF\nCtRun Grid D\n"
                  "CtRun Grid ON\nCtRun Grid D\nCtRun Grid 0\n")
    check(results(out) == ["1", "1", "0", "0", "0", "0", "0", "0", "0"], "grid results", out)
    check(out.count("Kein Raster festgelegt") == 2 and out.count("ausgeschaltet") == 1, "grid messages", out)


def place_symbol():
    def symbols(out):
        return [(float(x), float(y), int(n)) for x, y, n in
                re.findall(r"^symbol \S+: (\S+) (\S+) \S+ (\d+)$", out.split("dump:")[-1], re.M)]
    base = "EdString 0 0 3 1000 0 1\n"
    for sw, want in (("dtl/-3", (300, 3)), ("dtl/-3 right", (300, -3)), ("dtl/3", (300, -3)),
                     ("dtl/3 left right", (300, -3)), ("dtl/0", (300, 0))):
        out = session(base + "CtRun PlaceSymbol dol/300 %s sym/5 obj/0\nEdDump\n" % sw)
        got = symbols(out)
        check(results(out) == ["0"] and len(got) == 1 and ct.near(got[0][:2], want) and got[0][2] == 5,
              "%s: %s" % (sw, got), out)
    # Asked values: a negative symbol number is taken as its absolute value; a new object with key 7.
    out = session(base + "CtRun PlaceSymbol dol/10 dtl/2\n-12\n7\nEdDump\n")
    check(symbols(out) and symbols(out)[0][2] == 12 and "object Probe.1 keys: 7" in out, "asked", out)
    # A station beyond the string places nothing; a picked point of no string is refused with the usage.
    out = session(base + "CtRun PlaceSymbol dol/2000 dtl/1 sym/1 obj/0\nEdDump\n")
    check(results(out) == ["0"] and not symbols(out), "beyond the end", out)
    out = session(base + "CtRun PlaceSymbol ident dol/1 dtl/1 sym/1\n" + P(500, 500) + "EdDump\n")
    check(results(out) == ["1"] and "ist kein Linienelement" in out and "Aufruf: PlaceSymbol" in out, "ident", out)


# ---- Alternate positions ----

def dumped_strings(out):
    """The strings of the last EdDump: {"plan.object.element": [(x, y), ...]}"""
    dump = out.split("dump:")[-1]
    found = {}
    for name, rest in re.findall(r"^string (\S+) -?\d+ -?\d+:(.*)$", dump, re.M):
        v = [float(w) for w in rest.split()]
        found[name] = [(v[i], v[i + 1]) for i in range(0, len(v), 5)]
    return found


def alternate_positions():
    surveyed = {"Probe.0.0": [(0, 0), (10, 0)], "Probe.1.0": [(5, 5)], "Nebenplan.0.0": [(50, 50)]}
    moved = {"Probe.0.0": [(0, 0), (10, 4)], "Probe.1.0": [(6, 6)], "Nebenplan.0.0": [(50, 50)]}

    def same(out, want, what):
        got = dumped_strings(out)
        check(sorted(got) == sorted(want), "%s: strings %s" % (what, sorted(got)), out)
        for k in want:
            same_points(got[k], want[k], what + " " + k, out)

    with tempfile.TemporaryDirectory() as tmp:
        s = ct.Session(tmp)
        # Set 1 of the selection, then two points moved and set 2 of the whole plan by its handle; the point of
        # the other plan gets set 2 as the open point and is moved after that.
        out = s.run("CtOpenPlan\nEdString 0 0 3 10 0 1\nEdString 5 5 3\nEdSelect 0 1\nCtRun AlternatePosition CREATE 1\n"
                    "EdOpen 0 0 1\nEdSetPoint 10 4 0\nEdOpen 1 0 0\nEdSetPoint 6 6 0\n"
                    "CtRunRefs AlternatePosition CREATE 2 POINTER/@PLN\n"
                    "EdPlan Nebenplan\nEdString 50 50 3\nCtRun AlternatePosition CREATE 2 POINT\nEdSetPoint 55 55 0\n"
                    "EdPlan Probe\nEOJ\n")
        check(results(out) == ["0"] * 3, "creates", out)
        # After a reload: set 1 in force, then set 2; the other plan, not selectable, keeps its point.
        out = s.run("CtSelectable Nebenplan 0\nCtRun AlternatePosition ACTIVATE 1\nEdDump\nEOJ\n")
        want = dict(surveyed)
        want["Nebenplan.0.0"] = [(55, 55)]
        same(out, want, "set 1 after the reload")
        out = s.run("CtRun AlternatePosition ACTIVATE 2\nEdDump\nEOJ\n")
        want = dict(moved)
        want["Nebenplan.0.0"] = [(55, 55)]
        same(out, want, "set 2")
        # The plan made selectable again takes set 2 as well; the coordinates in force are saved.
        s.run("CtSelectable Nebenplan 1\nCtRun AlternatePosition ACTIVATE 2\nEOJ\n")
        out = s.run("EdDump\nEOJ\n")
        same(out, moved, "set 2 everywhere, saved")
        # A set no point has changes nothing; set 0 is refused with a message.
        out = s.run("CtRun AlternatePosition ACTIVATE 9\nCtRun AlternatePosition ACTIVATE 0\nEdDump\nEOJ\n")
        check(results(out) == ["0", "0"] and "kann nicht aktiviert werden" in out, "set 9 and set 0", out)
        same(out, moved, "nothing changed")
        # A file of before the sets (no table of them) reads with none; rows of points the file lacks are
        # passed over.
        for change in ("DROP TABLE tervalo_alternates",
                       "INSERT INTO tervalo_alternates VALUES(99, 0, 1, 7, 7, 0), (1, 99, 1, 7, 7, 0)"):
            shutil.copy(os.path.join(tmp, "w.wfl"), os.path.join(tmp, "x.wfl"))
            db = sqlite3.connect(os.path.join(tmp, "x.wfl"))
            db.execute(change)
            db.commit()
            db.close()
            out = s.run("CtRun AlternatePosition ACTIVATE 1\nEdDump\nEOJ\n", workfile="x.wfl")
            same(out, moved if change.startswith("DROP") else surveyed, change.split("(")[0].strip())
    # Bad and odd input: no arguments, no set number, no open point, no plan behind POINTER: 1; an unknown
    # action, a word as the set number and an empty selection: 0.
    out = session("CtRun AlternatePosition\nCtRun AlternatePosition CREATE\nCtRun AlternatePosition ACTIVATE\n"
                  "CtRun AlternatePosition CREATE 1 POINT\nCtRun AlternatePosition CREATE 1 POINTER/PTR_1234\n"
                  "CtRun AlternatePosition MOVE 1\nCtRun AlternatePosition CREATE abc\nCtRun AlternatePosition create 3\n")
    check(results(out) == ["1", "1", "1", "1", "1", "0", "0", "0"] and "POINTER nennt keinen Plan" in out,
          "bad input", out)



# ---- Symbol positioning ----

def turned(pts, angle, sx, sy, at):
    """The definition's points scaled, turned and shifted, as the placement is meant to give them."""
    c, s = math.cos(angle), math.sin(angle)
    return [(at[0] + c * x * sx - s * y * sy, at[1] + s * x * sx + c * y * sy) for x, y in pts]


def position_symbol():
    # The definition: an L of 4 mm along and 2 mm up, with its reference size (1/100 000 units); the plan
    # scale is 1000. Definition 8 has no reference size.
    L = [(0, 0), (0.004, 0), (0.004, 0.002)]
    defs = "CtSymbolDef 7 400 200 0 0 3 0.004 0 1 0.004 0.002 1\nCtSymbolDef 8 0 0 0 0 3 0.001 0 1\n"
    base = defs + "EdString 0 0 3\n"

    def placed(out):
        got = dumped_strings(out)
        return got.get("Probe.0.1")

    def symbols(out):
        return [(float(x), float(y), float(a), int(n)) for x, y, a, n in
                re.findall(r"^symbol \S+: (\S+) (\S+) (\S+) (-?\d+)$", out.split("dump:")[-1], re.M)]

    # A positive number places a symbol element turned to the picked direction; it becomes the open element.
    out = session(base + "CtRun PositionSymbol 7\n" + P(100, 100) + P(100, 110) + "CtOpen\nEdDump\n")
    got = symbols(out)
    check(results(out) == ["0"] and len(got) == 1 and ct.near(got[0][:2], (100, 100)) and
          abs(got[0][2] - math.pi / 2) < 1e-6 and got[0][3] == 7, "symbol element: %s" % got, out)
    check(opened(out)[-1][:2] == (0, 1), "the symbol opened", out)
    # Cases of loose geometry: (arguments, picked points, angle, scales, position).
    cases = [("-7", [(100, 100), (100, 110)], math.pi / 2, 1000, 1000, (100, 100)),
             ("7 /X", [(10, 10), (18, 10)], 0, 2000, 1000, (10, 10)),
             # /X and /Y with the height cancelled: along by the projection on the reference direction, across
             # by the distance from it.
             ("7 /X /Y", [(0, 0), (6, 3), None], 0, 1500, 1500, (0, 0)),
             # A height point right of the direction mirrors the symbol.
             ("7 /Y", [(0, 0), (10, 0), (5, -4)], 0, 1000, -2000, (0, 0)),
             ("NAME/-7 /Y", [(0, 0), (0, 10), (-3, 5)], math.pi / 2, 1000, 1500, (0, 0))]
    for args, picks, angle, sx, sy, at in cases:
        script = "".join(P(*q) if q else "#CON\n" for q in picks)
        out = session(base + "CtRun PositionSymbol %s\n" % args + script + "EdDump\n")
        check(results(out) == ["0"] and not symbols(out), "%s: result" % args, out)
        same_points(placed(out) or [], turned(L, angle, sx, sy, at), args, out)
    # A fixed angle asks only for the position.
    out = session(base + "CtRun PositionSymbol 7 ANGLE/30\n" + P(1, 2) + "EdDump\n")
    got = symbols(out)
    check(results(out) == ["0"] and got and abs(got[0][2] - math.radians(30)) < 1e-6, "ANGLE: %s" % got, out)
    # No reference size for a stretch: POSSY 104 and the number asked again; a cancel there ends with 1.
    out = session(base + "CtRun PositionSymbol 8 /X\n7\n" + P(0, 0) + P(8, 0) + "EdDump\n")
    check(results(out) == ["0"] and "keine Bezugsgröße" in out, "asked again", out)
    same_points(placed(out) or [], turned(L, 0, 1000 * 8 / 4, 1000, (0, 0)), "after the question", out)
    out = session(base + "CtRun PositionSymbol 9 /X\n#CON\nEdDump\n")
    check(results(out) == ["1"] and placed(out) is None, "definition missing, cancelled", out)
    # An unknown name: POSSY 9 and 2; no open object: 1; a cancelled position: 1, nothing placed; coinciding
    # stretch points place nothing (POSSY 105).
    out = session(base + "CtRun PositionSymbol NAME/Brunnen\nEdDump\n")
    check(results(out) == ["2"] and "Unbekannter Symbolname" in out and placed(out) is None, "unknown name", out)
    out = session(defs + "CtRun PositionSymbol 7\n" + P(0, 0) + P(1, 0))
    check(results(out)[0] == "1", "no open object", out)
    out = session(base + "CtRun PositionSymbol 7\n#CON\nEdDump\n")
    check(results(out) == ["1"] and not symbols(out), "cancelled", out)
    out = session(base + "CtRun PositionSymbol 7 /X\n" + P(3, 3) + P(3, 3) + "EdDump\n")
    check(results(out) == ["1"] and "nicht gesetzt" in out and placed(out) is None, "no width", out)
    # The whole placement is one step of the undo.
    out = session(base + "CtRun PositionSymbol -7\n" + P(0, 0) + P(1, 0) + "EdUndo\nEdDump\n")
    check(placed(out) is None, "undone", out)
    # RUBBERBAND: the copy moves and then turns; it is gone afterwards, on a cancel as well.
    for picks, want in ((P(5, 5) + P(5, 9), "0"), (P(5, 5) + "#CON\n", "1")):
        out = session(base + "CtDisplayLog\nCtRun PositionSymbol 7 RUBBERBAND\n" + picks +
                      "CtDisplayLog\nCtSegmentObjects 65533\nEdDump\n")
        log = re.findall(r"^display (rubberband \w+)", out, re.M)
        check(results(out) == [want] and log == ["rubberband move", "rubberband stop", "rubberband rotate",
                                                 "rubberband stop"], "bands: %s" % log, out)
        check(re.findall(r"^plan (\S+): (\d+)$", out, re.M) == [("Temp", "0")], "copy removed", out)


def grid_input():
    def grid_points(out):
        # The grid is the aids' object with the identifier 11; the session makes no other aid.
        lines = re.findall(r"^segstring [^.]+\.\d+\.0:(.*)$", out, re.M)
        check(len(lines) == 1, "one aid", out)
        v = [float(w) for w in lines[0].split()]
        return [(v[i], v[i + 1]) for i in range(0, len(v), 5)]

    # Typed during the input: a spacing that is no spacing is shown and kept out, then 2 is taken; an angle
    # of 90 degrees typed during the direction input points the grid north whatever the direction input gives.
    out = session("CtRun Grid 5\n" + P(10, 10) + "a -3\na 2\nw 90\n#CON\nCtSegmentObjects 65533\n")
    check(results(out) == ["0"] and "Abstand: -3" in out and "Abstand: 2" in out and "Winkel: 90" in out,
          "typed texts", out)
    same_points(grid_points(out), [(10, 10), (10, 12)], "spacing 2 northwards", out)
    # An angle fixed during the origin input holds as well; "w" alone frees it again; other texts are asked
    # about.
    out = session("CtRun Grid 3\nw 45\n" + P(1, 1) + "#CON\nCtSegmentObjects 65533\n")
    r = 3 / math.sqrt(2)
    same_points(grid_points(out), [(1, 1), (1 + r, 1 + r)], "fixed at the origin input", out)
    out = session("CtRun Grid 3\n" + P(1, 1) + "w 45\nw\nxyz\n" + P(1, 4) + "CtSegmentObjects 65533\n")
    check("Winkel frei" in out and "?: xyz" in out, "freed, asked", out)
    same_points(grid_points(out), [(1, 1), (1, 4)], "the picked direction", out)
    # The preview follows the input with a moving and then a turning band and is gone afterwards, also when
    # the origin input is cancelled.
    for picks in (P(4, 4) + "a 2\n" + P(4, 9), "#CON\n"):
        out = session("CtDisplayLog\nCtRun Grid 5 Rubberband\n" + picks + "CtDisplayLog\nCtSegmentObjects 65535\n")
        log = re.findall(r"^display (rubberband \w+)", out, re.M)
        want = ["rubberband move", "rubberband stop"] + (["rubberband rotate", "rubberband stop"] if "9" in picks else [])
        check(log == want, "bands: %s" % log, out)
        check(("plan $Display: 0" in out) or "plan $Display" not in out, "preview removed", out)


CASES = {f.__name__: f for f in [identify_object, identify_element_point_label, area_measure, distance_measure,
                                 buffer_commands, sections, distance_chain, move_point, new_area, points_in_areas,
                                 net_overlay, aids, place_symbol, alternate_positions,
                                 position_symbol, grid_input]}

if __name__ == "__main__":
    sys.exit(ct.main(CASES))
