#!/usr/bin/env python3
"""Session tests of Umring and UmringPartial: the launcher builds strings, texts and symbols with the editing
tests' plug-in (Ed... commands), runs the outline commands and dumps the strings they write. The outlines are
compared with GEOS through shapely: buffer (round and mitre joins, round and flat caps, single-sided) and
parallel_offset, with a high segment count, by the area of the symmetric difference. Where the outline builder
decides differently from GEOS, the case names the rule."""
import math
import os
import random
import re
import sys
from functools import reduce

import numpy as np

from shapely.geometry import LineString, Point, Polygon
from shapely.ops import unary_union

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "editing"))
from edit_tests import check, dumps, run, main as run_case  # noqa: E402  one session runner for both
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "construction"))
from parallel_tests import circle3  # noqa: E402  the circle through three points

QUAD = 256           # GEOS segments per quarter circle
RESOLUTION = 1e-4    # the test plan's resolution
STEP = math.radians(0.1)


def base_words(pts, codes=None):
    codes = codes or [3] + [1] * (len(pts) - 1)
    return " ".join("%r %r %d" % (x, y, c) for (x, y), c in zip(pts, codes))


def scene(*lines):
    return "EdPlan Probe\nCtOpenPlan\n" + "".join(l + "\n" for l in lines)


def session(script):
    out = run(script + "EdDump\n")
    return out, dumps(out)[-1]


def results(out):
    return [int(x) for x in re.findall(r"result: (-?\d+)", out)]


def arc_points(a, m, e):
    """The arc from a through m to e, finely divided (a full circle when a equals e)."""
    if a == e:
        cx, cy = (a[0] + m[0]) / 2, (a[1] + m[1]) / 2
        r = math.hypot(a[0] - cx, a[1] - cy)
        t0 = math.atan2(a[1] - cy, a[0] - cx)
        n = int(2 * math.pi / STEP)
        return [(cx + r * math.cos(t0 + 2 * math.pi * k / n), cy + r * math.sin(t0 + 2 * math.pi * k / n))
                for k in range(n + 1)]
    cx, cy, r = circle3(a, m, e)
    t0 = math.atan2(a[1] - cy, a[0] - cx)
    ccw = ((m[0] - a[0]) * (e[1] - a[1]) - (m[1] - a[1]) * (e[0] - a[0])) > 0
    def sweep(t):
        s = (math.atan2(t[1] - cy, t[0] - cx) - t0) % (2 * math.pi)
        return s if ccw else (2 * math.pi - s) % (2 * math.pi)
    total = sweep(e)
    n = max(2, int(total / STEP) + 1)
    sgn = 1 if ccw else -1
    return [(cx + r * math.cos(t0 + sgn * total * k / n), cy + r * math.sin(t0 + sgn * total * k / n))
            for k in range(n)] + [tuple(e)]


def densify(points):
    """String points (x, y, code) as runs of drawn polyline; a jump (code 3) starts a new run."""
    runs = []
    cur = []
    i = 0
    while i < len(points):
        x, y, c = points[i][:3]
        if c == 3 or not cur:
            if len(cur) > 1:
                runs.append(cur)
            cur = [(x, y)]
            i += 1
        elif c == 2:
            m, e = points[i][:2], points[i + 1][:2]
            cur.extend(arc_points(cur[-1], m, e)[1:])
            i += 2
        else:
            cur.append((x, y))
            i += 1
    if len(cur) > 1:
        runs.append(cur)
    return runs


def rings_of(points):
    """The closed rings of a written outline: runs split where they come back to their start."""
    rings = []
    for r in densify(points):
        start = 0
        for k in range(1, len(r)):
            if k - start >= 3 and math.hypot(r[k][0] - r[start][0], r[k][1] - r[start][1]) < 1e-12 * (1 + abs(r[k][0])):
                rings.append(r[start:k + 1])
                start = k
    return rings


def distance_to_string(pts, ring):
    """The distance of each point of `ring` from the string of lines through `pts`: the least over its
    segments of the distance to the segment's nearest point (as GEOS measures it, one array operation for all
    points, where a shapely Point for each of hundreds of thousands of vertices took most of a minute)."""
    p = np.asarray([(x, y) for x, y in ring], dtype=float)[:, None, :]
    a = np.asarray(pts[:-1], dtype=float)[None, :, :]
    d = np.asarray(pts[1:], dtype=float)[None, :, :] - a
    along, length2 = ((p - a) * d).sum(axis=2), (d * d).sum(axis=2)
    # A segment of no length is its start point.
    t = np.clip(np.divide(along, length2, out=np.zeros_like(along), where=length2 > 0), 0.0, 1.0)
    return np.hypot(*np.moveaxis(p - (a + t[:, :, None] * d), 2, 0)).min(axis=1)


def area_of(points, origin=(0.0, 0.0)):
    """The area of a written outline, its rings combined by the even-odd rule; far from the origin the points
    are first moved back by `origin`, where a shoelace sum would lose the digits of a small outline."""
    local = [(p[0] - origin[0], p[1] - origin[1], p[2]) for p in points]
    polys = [Polygon(r).buffer(0) for r in rings_of(local)]
    check(polys, "no closed ring written: %s" % (points,))
    return reduce(lambda a, b: a.symmetric_difference(b), polys)


def outline_strings(dump, name):
    """The strings written after the source strings of object `name` ("Probe.0"): names Probe.0.k."""
    return [v for k, v in sorted(dump.items()) if k.startswith(name + ".") and v[0] == "string"]


def compare(ours, geos, what, out, factor=1.0):
    diff = ours.symmetric_difference(geos).area
    limit = factor * RESOLUTION * geos.length + 1e-9
    check(diff <= limit, "%s: symmetric difference %.3g above %.3g (ours %.6g, GEOS %.6g)" %
          (what, diff, limit, ours.area, geos.area), out)


def densified_base(pts, codes):
    line = [pts[0]]
    i = 1
    while i < len(pts):
        if codes[i] == 2:
            line.extend(arc_points(line[-1], pts[i], pts[i + 1])[1:])
            i += 2
        else:
            line.append(pts[i])
            i += 1
    return line


def has_arc(points):
    return any(p[2] == 2 for p in points)


def umring_of(pts, width, switches="", codes=None):
    codes = codes or [3] + [1] * (len(pts) - 1)
    out, d = session(scene("EdString %s" % base_words(pts, codes), "EdRun Umring width/%r %s" % (width, switches)))
    check(results(out) == [0], "Umring failed", out)
    written = outline_strings(d, "Probe.0")[1:]
    check(len(written) == 1, "one outline string, got %d" % len(written), out)
    return out, written[0][3]


def round_buffer(base, width):
    """GEOS's round buffer of a line, or of a closed line's ring. Where the line holds densified arcs, GEOS's
    buffer of the whole line simplifies its fine input and cuts across a concave corner after a curve; the
    union of the buffers of the line's segments is the same round buffer without that step."""
    if len(base) > 50:
        return unary_union([LineString(base[i:i + 2]).buffer(width, resolution=QUAD) for i in range(len(base) - 1)])
    return LineString(base).buffer(width, resolution=QUAD, cap_style=1, join_style=1)


TABLE = {
    # name: points, link codes (None: all lines)
    "straight": ([(0, 0), (100, 0)], None),
    "right angles": ([(0, 0), (50, 0), (50, 40), (120, 40), (120, -10)], None),
    "zigzag": ([(0, 0), (20, 30), (40, 0), (60, 30), (80, 0)], None),
    "line with arc": ([(0, 0), (40, 0), (60, 20), (40, 40), (0, 40)], [3, 1, 2, 2, 1]),
    "arc then line": ([(0, 0), (20, 20), (40, 0), (80, 0)], [3, 2, 2, 1]),
    "self-crossing": ([(0, 0), (100, 0), (100, 60), (50, 60), (50, -40)], None),
    "figure eight": ([(0, 0), (60, 40), (60, 0), (0, 40), (0, 0)], None),
    "closed square": ([(0, 0), (60, 0), (60, 60), (0, 60), (0, 0)], None),
    "closed with arcs": ([(0, 0), (60, 0), (80, 20), (60, 40), (0, 40), (0, 0)], [3, 1, 2, 2, 1, 1]),
    "very short pieces": ([(0, 0), (0.01, 0), (0.01, 0.02), (0.03, 0.02), (0.03, 0.025)], None),
    "tight hairpin": ([(0, 0), (50, 0), (50, 3), (0, 3)], None),
}


def geos_table():
    for name, (pts, codes) in TABLE.items():
        codes = codes or [3] + [1] * (len(pts) - 1)
        for width in ((0.004, 0.0015) if name == "very short pieces" else (5.0, 2.5)):
            for shift in ((0, 0), (3500000.0, 5600000.0)):
                moved = [(x + shift[0], y + shift[1]) for x, y in pts]
                out, written = umring_of(moved, width, codes=codes)
                geos = round_buffer(densified_base(pts, codes), width)
                ours = area_of(written, shift)
                compare(ours, geos, "%s at %g shifted by %s" % (name, width, shift), out,
                        factor=0.01 if width < 0.01 else 1.0)
                if codes.count(2) or name != "very short pieces":
                    check(has_arc(written), "%s: the round outline keeps arcs as arcs" % name, out)


def points_and_texts():
    # Texts and symbols are outlined as circles about their reference point; a circle keeps its arcs.
    out, d = session(scene("EdString 0 0 3 10 0 1", "EdText 50 20 0 3 0 10 Hallo", "EdSymbol -30 -40 0 7",
                           "EdOpen 0 1", "EdRun Umring width/4", "EdOpen 0 2", "EdRun Umring width/2.5"))
    check(results(out) == [0, 0], "text and symbol outlines", out)
    written = outline_strings(d, "Probe.0")[1:]
    check(len(written) == 2, "two circles written", out)
    for pts, centre, r in ((written[0][3], (50, 20), 4.0), (written[1][3], (-30, -40), 2.5)):
        check(has_arc(pts) and len(pts) == 5, "a circle as two half arcs: %s" % (pts,), out)
        compare(area_of(pts), Point(centre).buffer(r, resolution=QUAD), "circle about %s" % (centre,), out)


def caps_and_corners():
    base = [(0, 0), (50, 0), (50, 40), (120, 40), (120, -10)]
    # END/CUT: flat caps, GEOS cap style 2; the filter is off with CUT, which a simple string does not need.
    out, written = umring_of(base, 4.0, "END/CUT")
    geos = LineString(base).buffer(4.0, resolution=QUAD, cap_style=2, join_style=1)
    compare(area_of(written), geos, "CUT caps", out)
    # CORNER/ANGULAR: mitred convex corners (GEOS join style 2 with a mitre limit that never bevels them).
    out, written = umring_of(base, 4.0, "CORNER/ANGULAR")
    geos = LineString(base).buffer(4.0, resolution=QUAD, cap_style=1, join_style=2, mitre_limit=10)
    compare(area_of(written), geos, "ANGULAR corners", out)
    # Rule where the outline builder differs from GEOS: an ANGULAR corner whose angle is below 90 degrees is
    # rounded about the source vertex instead of mitred, so the zigzag's acute corners equal GEOS's round join.
    zig = TABLE["zigzag"][0]
    out, written = umring_of(zig, 3.0, "CORNER/ANGULAR")
    ours = area_of(written)
    compare(ours, LineString(zig).buffer(3.0, resolution=QUAD, cap_style=1, join_style=1), "acute ANGULAR", out)
    mitre = LineString(zig).buffer(3.0, resolution=QUAD, cap_style=1, join_style=2, mitre_limit=10)
    check(mitre.area - ours.area > 1.0, "acute ANGULAR: GEOS's mitre reaches further", out)
    # Rule where the outline builder differs from GEOS: a ROUND cap between an offset line and an offset arc
    # is a straight line. The two sides of a string's end are offsets of one element, so such a cap arises only
    # where a side ends in the two small arcs of an arc offset past its centre: the cap stays round there.
    arc_end = [(0, 0), (40, 0), (41, 1), (40, 2)]
    out, written = umring_of(arc_end, 3.0, codes=[3, 1, 2, 2])
    geos = LineString(densified_base(arc_end, [3, 1, 2, 2])).buffer(3.0, resolution=QUAD)
    compare(area_of(written), geos, "arc of radius 1 at the end, width 3", out, factor=10)


def closed_rings():
    # A closed string gives two rings in one string: the ring of the left side (negative width) first.
    sq = [(0, 0), (60, 0), (60, 60), (0, 60), (0, 0)]
    out, written = umring_of(sq, 5.0)
    rings = rings_of(written)
    check(len(rings) == 2, "two rings, got %d" % len(rings), out)
    first = Polygon(rings[0])
    check(abs(first.area - 50 * 50) < 1e-6, "the ring of the negative side (the left, inside of a counter-"
          "clockwise square) comes first: area %.4f" % first.area, out)
    check(abs(Polygon(rings[1]).area - 70 * 70 + (4 - math.pi) * 25) < 1e-3, "then the outer ring", out)
    # FILTER/OFF: two crossing strings give two overlapping rings in one string, nothing traced.
    out, d = session(scene("EdString 0 0 3 100 0 1", "EdString OBJ/0 50 -50 3 50 50 1", "EdOpen 0",
                           "EdRun Umring width/5 OBJECT CONCAT/ALL FILTER/OFF"))
    written = outline_strings(d, "Probe.0")[2:]
    check(len(written) == 1, "one string for the object", out)
    rings = rings_of(written[0][3])
    check(len(rings) == 2, "filter off: two raw rings, got %d" % len(rings), out)
    check(Polygon(rings[0]).intersects(Polygon(rings[1])), "the raw rings overlap", out)
    # Filter on: the crossing is traced into the union, as GEOS's buffer of both lines.
    out, d = session(scene("EdString 0 0 3 100 0 1", "EdString OBJ/0 50 -50 3 50 50 1", "EdOpen 0",
                           "EdRun Umring width/5 OBJECT CONCAT/ALL"))
    written = outline_strings(d, "Probe.0")[2:]
    geos = unary_union([LineString([(0, 0), (100, 0)]), LineString([(50, -50), (50, 50)])]).buffer(
        5, resolution=QUAD)
    compare(area_of(written[0][3]), geos, "crossing lines, filter on", out)


def sources_and_targets():
    two = ["EdString 0 0 3 100 0 1", "EdString OBJ/0 0 50 3 100 50 1"]
    # OBJECT with the default grouping: one outline per element; CONCAT/ALL with OBJECT: one for the object.
    out, d = session(scene(*two, "EdOpen 0", "EdRun Umring width/3 OBJECT"))
    check(len(outline_strings(d, "Probe.0")) == 4, "one outline per element", out)
    out, d = session(scene(*two, "EdOpen 0", "EdRun Umring width/3 OBJECT CONCAT/ALL"))
    check(len(outline_strings(d, "Probe.0")) == 3, "one outline for the object", out)
    # SELECTIONLIST with CONCAT/ALL: one string into the first selected object.
    sel = ["EdString 0 0 3 100 0 1", "EdString 0 50 3 100 50 1", "EdString 0 200 3 10 200 1", "EdSelect 0 1"]
    out, d = session(scene(*sel, "EdRun Umring width/3 SELECTIONLIST CONCAT/ALL"))
    check(len(outline_strings(d, "Probe.0")) == 2 and len(outline_strings(d, "Probe.1")) == 1 and
          len(outline_strings(d, "Probe.2")) == 1, "one string in the first selected object", out)
    # KEY: every outline its own new object with that key, each selected when it is made.
    out, d = session(scene(*sel, "EdRun Umring width/3 SELECTIONLIST KEY/77", "EdRun SelectionCount"))
    check(d.get("keys Probe.3") == [77] and d.get("keys Probe.4") == [77], "two new objects of key 77", out)
    # DEST: all results into the named object; DKY and DKA of the results.
    out, d = session(scene(*sel, "EdRun Umring width/3 SELECTIONLIST DKY/12 DKA/5 DEST/%s" % "PTR_0"))
    check(results(out) == [1], "DEST without a valid reference fails", out)
    # RESTRICT_DKY: only strings and texts whose drawing key is listed; symbols never.
    out, d = session(scene("EdString DKY/7 0 0 3 100 0 1", "EdString OBJ/0 DKY/8 0 50 3 100 50 1",
                           "EdSymbol 10 10 0 3", "EdSelect 0", "EdRun Umring width/3 SELECTIONLIST RESTRICT_DKY/7"))
    check(len(outline_strings(d, "Probe.0")) == 3, "only the string of drawing key 7 and no symbol", out)
    written = outline_strings(d, "Probe.0")[2]
    check(Polygon(rings_of(written[3])[0]).bounds[3] < 10, "the outline lies about the first string", out)


def switches_and_bad_input():
    line = "EdString 0 0 3 100 0 1"
    cases = [
        ("EdRun Umring width/0", "width not greater than 0", 2),
        ("EdRun Umring width/-3", "width not greater than 0", 2),
        ("EdRun Umring width/abc", "a width that is no number", 2),
        ("EdRun Umring width/3 CORNER/round", "corner value in lower case", 13),
        ("EdRun Umring width/3 END/SQUARE", "end value", 12),
        ("EdRun Umring width/3 CONCAT/SOME", "concat value", 14),
        ("EdRun Umring width/3 FILTER/MAYBE", "filter value", 15),
        ("EdRun Umring width/3 SRC/PTR_12345", "SRC without a valid reference", 102),
    ]
    for command, what, number in cases:
        out, d = session(scene(line, command))
        check(results(out) == [1], "%s: result 1" % what, out)
        check(len(outline_strings(d, "Probe.0")) == 1, "%s: nothing written" % what, out)
    # The width asked for when not given; cancelled: message 5.
    out, d = session(scene(line, "EdRun Umring", "3"))
    check(results(out) == [0] and len(outline_strings(d, "Probe.0")) == 2, "width typed at the prompt", out)
    out, d = session(scene(line, "EdRun Umring", "#CON"))
    check(results(out) == [1] and len(outline_strings(d, "Probe.0")) == 1, "prompt cancelled", out)
    # Faults of a string: a repeated point, a single point, an arc point without its pair, three arc points on
    # one line, link code 4: the element is reported, nothing is written, the command answers 1.
    # Three arc points on one line make no arc: "the element cannot be made" (message 6).
    faults = [("0 0 3 10 0 1 10 0 1 20 0 1", "repeated point", "Fehler"), ("0 0 3", "one point", "Fehler"),
              ("0 0 3 10 10 2 20 0 1", "arc point without its pair", "Fehler"),
              ("0 0 3 10 0 2 20 0 2", "collinear arc", "Element nicht erzeugbar"),
              ("0 0 3 10 0 4", "link code 4", "Warnung")]
    for words, what, report in faults:
        out, d = session(scene("EdString " + words, "EdRun Umring width/3"))
        check(results(out) == [1], "%s: result 1" % what, out)
        check(len(outline_strings(d, "Probe.0")) == 1, "%s: nothing written" % what, out)
        check(report in out, "%s: reported with %s" % (what, report), out)
    # An empty selection builds nothing and writes nothing.
    out, d = session(scene(line, "EdSelect", "EdRun Umring width/3 SELECTIONLIST CONCAT/ALL"))
    check(results(out) == [0] and len(outline_strings(d, "Probe.0")) == 1, "empty selection", out)
    # No open element, no open object.
    out, d = session("EdPlan Probe\nCtOpenPlan\nEdRun Umring width/3\nEdRun Umring width/3 OBJECT\n")
    check(results(out) == [1, 1], "no open element or object", out)
    # Help.
    out, d = session(scene("EdRun Umring HELP", "EdRun UmringPartial HELP"))
    check(results(out) == [0, 0] and "width/" in out, "help of both commands", out)


def partial():
    line = [(0, 0), (100, 0)]
    # Open string: the offset line on one side, no caps; a width of -2 without POSITION lies on the right.
    for switches, side in (("width/-2", "right"), ("width/2 POSITION/Left", "left"), ("width/2 POSITION/right", "right")):
        out, d = session(scene("EdString " + base_words(line), "EdRun UmringPartial " + switches))
        check(results(out) == [0], "UmringPartial %s" % switches, out)
        pts = [p[:2] for p in outline_strings(d, "Probe.0")[1][3]]
        want = sorted(LineString(line).parallel_offset(2, side).coords)  # GEOS's direction differs by version
        check(len(pts) == 2 and all(math.hypot(a[0] - b[0], a[1] - b[1]) < 1e-9 for a, b in zip(sorted(pts), want)),
              "%s: %s against GEOS %s" % (switches, pts, want), out)
    # A string with corners, both sides, against GEOS's single-sided buffer's outer edge.
    base = [(0, 0), (50, 0), (50, 40), (120, 40)]
    for side, sign in (("left", 1), ("right", -1)):
        out, d = session(scene("EdString " + base_words(base), "EdRun UmringPartial width/4 POSITION/" + side))
        runs = densify(outline_strings(d, "Probe.0")[1][3])
        check(len(runs) == 1, "one chain", out)
        geos = LineString(base).parallel_offset(4, side, resolution=QUAD, join_style=1)
        h = LineString(runs[0]).hausdorff_distance(geos)
        check(h < 1e-3, "%s chain: Hausdorff distance %.3g to GEOS" % (side, h), out)
    # Closed squares, both orientations: inside and outside rings.
    ccw = [(0, 0), (60, 0), (60, 60), (0, 60), (0, 0)]
    for pts in (ccw, ccw[::-1]):
        for pos, want in (("inside", 50 * 50), ("outside", 70 * 70 - (4 - math.pi) * 25)):
            out, d = session(scene("EdString " + base_words(pts), "EdRun UmringPartial width/5 POSITION/" + pos))
            rings = rings_of(outline_strings(d, "Probe.0")[1][3])
            check(len(rings) == 1 and abs(Polygon(rings[0]).area - want) < 1e-3,
                  "%s of a %s square: area %s, want %.4f" % (pos, "ccw" if pts is ccw else "cw",
                                                            [Polygon(r).area for r in rings], want), out)
    # The corner value is read without regard to case here.
    out, d = session(scene("EdString " + base_words(line), "EdRun UmringPartial width/2 CORNER/round"))
    check(results(out) == [0], "UmringPartial accepts round", out)
    out, d = session(scene("EdString " + base_words(line), "EdRun UmringPartial width/0"))
    check(results(out) == [1] and len(outline_strings(d, "Probe.0")) == 1, "UmringPartial width 0 refused", out)


def runs_back_along_itself():
    # A string whose end comes back across its start and passes it at 0.0055 with the width 2: between the
    # two crossings of the start's cap with the offset of the last piece, that offset lies inside the outline
    # by less than 1 % of the width. It is still left out (no source is dropped with warning 16), and the
    # outline is GEOS's buffer.
    pts = [(16910.139301, 19654.104935), (16893.316849, 19655.796498), (16887.749946, 19654.793611),
           (16878.316345, 19646.986529), (16878.190742, 19638.465267), (16889.774126, 19629.772168),
           (16904.17995, 19623.128649), (16922.979033, 19627.075405), (16927.645294, 19637.647529),
           (16921.138905, 19651.090132), (16902.314712, 19656.239827)]
    out, written = umring_of(pts, 2.0)
    check("nicht berücksichtigt" not in out, "no source left out", out)
    origin = (16870.0, 19620.0)
    geos = LineString([(x - origin[0], y - origin[1]) for x, y in pts]).buffer(2.0, resolution=QUAD)
    compare(area_of(written, origin), geos, "string back across its start", out)


def short_pieces():
    # Strings whose pieces are much shorter than the width: at their concave corners the offsets do not reach
    # each other and are joined through the source vertex, so that the outline is GEOS's buffer (before, the
    # round corner ran the long way about the vertex over the outer corner's arc and the trace lost the outline).
    rnd = random.Random(5)
    cases = [(TABLE["very short pieces"][0], 5.0)]
    for k in range(4):
        x = y = 0.0
        a = rnd.uniform(0, 2 * math.pi)
        pts = []
        for i in range(rnd.randint(6, 30)):
            pts.append((x, y))
            a += rnd.uniform(-1.0, 1.0)
            step = rnd.uniform(0.01, 0.3)
            x, y = x + step * math.cos(a), y + step * math.sin(a)
        cases.append((pts, 1.0))
    for pts, width in cases:
        for shift in ((0, 0), (3500000.0, 5600000.0)):
            moved = [(x + shift[0], y + shift[1]) for x, y in pts]
            out, written = umring_of(moved, width)
            check("nicht berücksichtigt" not in out, "no source left out", out)
            geos = LineString(pts).buffer(width, resolution=QUAD)
            compare(area_of(written, shift), geos, "%d short pieces at %g shifted by %s" % (len(pts) - 1, width,
                                                                                         shift), out)


def segment_union(pts, width):
    """The exact round buffer of a string of lines: the union of the buffers of its segments (GEOS)."""
    return unary_union([LineString(pts[i:i + 2]).buffer(width, resolution=QUAD) for i in range(len(pts) - 1)])


def umring_many(cases, origin=(0.0, 0.0)):
    """One session, one object and outline per (points, width); the written points of each outline."""
    lines = []
    for pts, width in cases:
        lines.append("EdString %s" % base_words([(x + origin[0], y + origin[1]) for x, y in pts]))
        lines.append("EdRun Umring width/%r" % width)
    out, d = session(scene(*lines))
    check(results(out) == [0] * len(cases), "Umring failed", out)
    check("nicht berücksichtigt" not in out, "no source left out", out)
    written = []
    for k in range(len(cases)):
        w = outline_strings(d, "Probe.%d" % k)[1:]
        check(len(w) == 1, "outline %d: one string, got %d" % (k, len(w)), out)
        written.append(w[0][3])
    return out, written


def check_mixed(pts, width, written, out, origin=(0.0, 0.0)):
    """An outline of a string of lines against the exact buffer and against GEOS's buffer of the whole
    string. Rule where the outline builder differs from GEOS: GEOS simplifies the string before it offsets
    it, cutting inside corners shallower than 1 % of the width (short pieces between long ones), so its
    buffer reaches up to that much beyond the width. The outline is compared with the union of the buffers of
    the segments, which GEOS builds without that step, and may differ from GEOS's buffer of the whole string
    by GEOS's own difference to that union beyond the bound. Every vertex of the outline lies at the width
    from the string."""
    what = "%d pieces at %g: %r" % (len(pts) - 1, width, pts)
    local = [(p[0] - origin[0], p[1] - origin[1], p[2]) for p in written]
    ours = area_of(written, origin)
    exact = segment_union(pts, width)
    compare(ours, exact, what + " against the segments' union", out)
    geos = LineString(pts).buffer(width, resolution=QUAD)
    own = geos.symmetric_difference(exact).area
    diff = ours.symmetric_difference(geos).area
    limit = RESOLUTION * geos.length + 1e-9
    check(diff <= limit + own, "%s: symmetric difference to GEOS %.3g above %.3g + GEOS's own %.3g" %
          (what, diff, limit, own), out)
    far = max(abs(distance_to_string(pts, r) - width).max() for r in rings_of(local))
    check(far < 1e-6 * width, "%s: an outline vertex %.3g off the width" % (what, far), out)


def mixed_pieces():
    # Short pieces between long ones. Each first piece below is short, so an offset at the concave side of the
    # following corner is joined through the source vertex, and the graph edge from the start cap through that
    # corner begins and ends in short elements on the outline: testing only the ends of the edge kept it and
    # lost the quarter of the cap behind it.
    minimal = [([(0, 0), (-0.02, -0.01), (-3.33, -1.35)], 2.0),
               ([(0, 0), (0.01, 0.09), (-2.56, 48.16)], 3.0),
               ([(0, 0), (-0.1, -0.23), (-0.11, -0.37), (-1.24, -6.56)], 2.0)]
    for origin in ((0.0, 0.0), (3500000.0, 5600000.0)):
        out, written = umring_many(minimal, origin)
        for (pts, width), w in zip(minimal, written):
            check_mixed(pts, width, w, out, origin)
    # The rule named in check_mixed: a piece of 0.03 between two long ones at the width 4; GEOS's buffer reaches
    # beyond the width along the whole following piece, the outline does not.
    pts = [(-54.58, 19.63), (-52.07, 22.83), (-52.04, 22.83), (12.99, -40.6)]
    out, written = umring_many([(pts, 4.0)])
    geos = LineString(pts).buffer(4.0, resolution=QUAD)
    check(geos.symmetric_difference(segment_union(pts, 4.0)).area > 10 * RESOLUTION * geos.length,
          "GEOS's buffer of the whole string simplifies it", out)
    check_mixed(pts, 4.0, written[0], out)
    # A random table: walks whose pieces are short (0.01 to 0.5) or long (2 to 20) at random, turning by up to
    # 2.5 radians, at widths between 1.5 and 4.
    rnd = random.Random(38)
    table = []
    for k in range(60):
        x = y = 0.0
        a = rnd.uniform(0, 2 * math.pi)
        pts = [(0.0, 0.0)]
        for i in range(rnd.randint(2, 40)):
            a += rnd.uniform(-2.5, 2.5)
            step = rnd.uniform(0.01, 0.5) if rnd.random() < 0.5 else rnd.uniform(2, 20)
            x, y = x + step * math.cos(a), y + step * math.sin(a)
            pts.append((round(x, 6), round(y, 6)))
        table.append((pts, round(rnd.uniform(1.5, 4.0), 3)))
    out, written = umring_many(table)
    for (pts, width), w in zip(table, written):
        check_mixed(pts, width, w, out)


CASES = {
    "geos_table": geos_table,
    "points_and_texts": points_and_texts,
    "caps_and_corners": caps_and_corners,
    "closed_rings": closed_rings,
    "sources_and_targets": sources_and_targets,
    "switches_and_bad_input": switches_and_bad_input,
    "runs_back_along_itself": runs_back_along_itself,
    "short_pieces": short_pieces,
    "mixed_pieces": mixed_pieces,
    "partial": partial,
}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
