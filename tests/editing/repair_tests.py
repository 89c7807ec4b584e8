#!/usr/bin/env python3
"""Session tests of Repair, RepairMifAreas and the area checks: a table of broken areas is built in the work
file, each check and repair runs on it, and the results are compared with what GEOS (through shapely) says of
the same coordinates: the faults GEOS finds are found, and an area called repaired is valid for GEOS. Where
GEOS has no opinion (direction, duplicate points) the expected strings are written out here."""
import os
import re
import sys

from shapely.geometry import LineString, Polygon
from shapely.validation import explain_validity, make_valid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edit_tests import check, dumps, main as run_case, pts_of, results, run, same_points  # noqa: E402


def string_script(pts, dka=1, obj=None):
    o = "" if obj is None else "OBJ/%d " % obj
    return "EdString %sDKA/%d %s\n" % (o, dka, " ".join("%.12g %.12g %d" % p for p in pts))


def polygon_of(pts):
    """The area a string stands for: its sections (a new one at each link code 3) that close are its rings, the
    first the shell, the later ones holes; sections of one point are jumps."""
    sections, cur = [], []
    for x, y, code in pts:
        if code == 3 and cur:
            sections.append(cur)
            cur = []
        cur.append((x, y))
    if cur:
        sections.append(cur)
    rings = [s for s in sections if len(s) >= 4 and s[0] == s[-1]]
    if not rings:
        return None
    return Polygon(rings[0], rings[1:])


def ring_closed(pts):
    return LineString([(x, y) for x, y, _ in pts]).is_closed


def ccw(ring):
    return Polygon(ring).exterior.is_ccw


# ---- The broken-area table ----
# name: (points, what GEOS says of them, the switch of ours that must find it)
SQUARE = [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 10, 1), (0, 0, 1)]
HOLE = [(2, 2, 3), (2, 4, 1), (4, 4, 1), (4, 2, 1), (2, 2, 1)]
TABLE = {
    "valid with hole": (SQUARE + HOLE + [(0, 0, 3)], None),
    "open ring": ([(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 10, 1), (0, 0.5, 1)], "CLOSEAREA"),
    "spike": ([(0, 0, 3), (10, 0, 1), (10, 5, 1), (15, 5, 1), (10, 5, 1), (10, 10, 1), (0, 10, 1), (0, 0, 1)],
              "DOUBLEEDGE"),
    "bridged hole": (SQUARE + [(2, 2, 1), (2, 4, 1), (4, 4, 1), (4, 2, 1), (2, 2, 1), (0, 0, 1)], "ISLANDS"),
    "hole outside": (SQUARE + [(20, 20, 3), (20, 22, 1), (22, 22, 1), (22, 20, 1), (20, 20, 1), (0, 0, 3)],
                     "STDAREA"),
}


def geos_fault(pts):
    """GEOS's verdict: None for a valid area, else its explanation (an open ring counts as a fault)."""
    if not ring_closed(pts[:_first_ring_end(pts)]):
        return "ring not closed"
    poly = polygon_of(pts)
    if poly is None:
        return "no ring"
    if poly.is_valid:
        return None
    return explain_validity(poly)


def _first_ring_end(pts):
    for i in range(1, len(pts)):
        if pts[i][2] == 3:
            return i
    return len(pts)


def area_table():
    for name, (pts, switch) in TABLE.items():
        fault = geos_fault(pts)
        check((fault is None) == (switch is None), "%s: GEOS says %s" % (name, fault))
        # Each check of ours alone, reporting only: it finds exactly the faults GEOS finds.
        for other in ("CLOSEAREA", "DOUBLEEDGE", "ISLANDS", "STDAREA"):
            out = run(string_script(pts) + "EdSelect 0\nEdRun Repair /%s /MARK\nEdDump\n" % other)
            reported = "Fehler:" in out or "Warnung:" in out
            if other == "DOUBLEEDGE":
                # Spikes are removed even when only marking; double edges of this table are no spikes.
                reported = "Spitze" in out
            check(reported == (other == switch), "%s: /%s reported %s (GEOS: %s)" % (name, other, reported, fault), out)
        # All checks with repair: what is called repaired is valid for GEOS.
        out = run(string_script(pts) +
                  "EdSelect 0\nEdRun Repair /CLOSEAREA /DOUBLEEDGE /ISLANDS /AREADIRECTION /STDAREA\nEdDump\n")
        got = pts_of(dumps(out)[-1], "Probe.0.0")
        poly = polygon_of(got)
        if name == "hole outside":
            # No repair can put the hole inside: it says so and the string stays.
            check("Reparatur unmöglich" in out, "hole outside: no message", out)
            check(not poly.is_valid and "outside" in explain_validity(poly).lower(), "hole outside: %s" % got, out)
            continue
        check(poly is not None and poly.is_valid, "%s repaired: %s invalid for GEOS (%s)" %
              (name, got, explain_validity(poly) if poly else "no ring"), out)
        before = polygon_of(TABLE[name][0])
        if before is not None:
            check(abs(poly.area - make_valid(before).area) < 1e-9,
                  "%s: area %s, GEOS's make_valid %s" % (name, poly.area, make_valid(before).area), out)
        check(ccw(poly.exterior.coords) and all(not ccw(h.coords) for h in poly.interiors),
              "%s: directions %s" % (name, got), out)


def area_repairs():
    # A gap of 0.5: with DISTANCE 1 both gap checks move the last point onto the first.
    gap = [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 10, 1), (0, 0.5, 1)]
    for switch in ("SETDKA0onOpen", "CLOSEAREA"):
        out = run(string_script(gap) + "EdSelect 0\nEdRun Repair /%s DISTANCE/1\nEdDump\n" % switch)
        d = dumps(out)[-1]
        same_points(pts_of(d, "Probe.0.0"), gap[:-1] + [(0, 0, 1)], switch + " DISTANCE/1", out)
        check(results(out) == [0] and d["Probe.0.0"][2] == 1, switch + " result and DKA", out)
    # With the default, SETDKA0onOpen sets DKA 0 and CLOSEAREA appends a closing point of link code 1.
    out = run(string_script(gap) + "EdSelect 0\nEdRun Repair /SETDKA0onOpen\nEdDump\n")
    d = dumps(out)[-1]
    check(d["Probe.0.0"][2] == 0 and len(pts_of(d, "Probe.0.0")) == 5, "SETDKA0onOpen default", out)
    out = run(string_script(gap) + "EdSelect 0\nEdRun Repair /CLOSEAREA\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), gap + [(0, 0, 1)], "CLOSEAREA default", out)
    # Equal x and y but another z is no gap; a line string (DKA 0) is no area.
    out = run(string_script(gap[:-1] + [(0, 0, 1)]) + "EdOpen 0 0 4\nEdSetPoint 0 0 5\n" +
              string_script(gap, dka=0) + "EdSelect 0 1\nEdRun Repair /CLOSEAREA /MARK\nEdDump\n")
    check(results(out) == [0] and "Offene" not in out, "no gap", out)
    # A spike at an end is left; spikes repeat until none is left, also under MARK and SILENT.
    spikes = [(0, 0, 3), (10, 0, 1), (10, 5, 1), (15, 5, 1), (16, 5, 1), (15, 5, 1), (10, 5, 1), (10, 10, 1),
              (0, 10, 1), (0, 0, 1)]
    out = run(string_script(spikes) + "EdSelect 0\nEdRun Repair /DOUBLEEDGE /MARK /SILENT\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"),
                [(0, 0, 3), (10, 0, 1), (10, 5, 1), (10, 10, 1), (0, 10, 1), (0, 0, 1)], "nested spikes", out)
    check(results(out) == [0], "DOUBLEEDGE does not count", out)
    # A run of three jumps before an island, none of whose positions occur elsewhere, becomes its last point.
    run3 = SQUARE + [(30, 30, 3), (31, 31, 3), (2, 2, 3), (2, 4, 1), (4, 4, 1), (4, 2, 1), (2, 2, 1)]
    out = run(string_script(run3) + "EdSelect 0\nEdRun Repair /ISLANDS\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), SQUARE + HOLE, "jump run reduced", out)
    # Direction: a clockwise outline is reversed, a counter-clockwise hole turned; GEOS agrees on the area.
    cw = [(0, 0, 3), (0, 10, 1), (10, 10, 1), (10, 0, 1), (0, 0, 1)] + [(2, 2, 3), (4, 2, 1), (4, 4, 1), (2, 4, 1),
                                                                         (2, 2, 1)]
    out = run(string_script(cw) + "EdSelect 0\nEdRun Repair /AREADIRECTION /STDAREA /MARK\n"
              "EdRun Repair /AREADIRECTION /STDAREA\nEdDump\n")
    check(results(out) == [0, 0], "direction does not count", out)
    got = pts_of(dumps(out)[-1], "Probe.0.0")
    poly = polygon_of(got)
    check(poly.is_valid and poly.exterior.is_ccw and not poly.interiors[0].is_ccw and abs(poly.area - 96) < 1e-9,
          "directions repaired: %s" % got, out)


def repair_points():
    cases = [
        # (points, switch, expected points, result)
        ([(0, 0, 3), (0, 0, 1)], "EQUALCOORDS", [(0, 0, 3)], 0),
        ([(0, 0, 1), (0, 0, 1)], "EQUALCOORDS", [(0, 0, 1)], 0),
        ([(0, 0, 3), (5, 5, 1), (5, 5, 1), (5, 5, 1), (9, 9, 1)], "EQUALCOORDS", [(0, 0, 3), (5, 5, 1), (9, 9, 1)], 0),
        ([(0, 0, 1), (5, 5, 1)], "FIRST_LINK_P", [(0, 0, 3), (5, 5, 1)], 0),
        ([(0, 0, 3), (1, 1, 2), (2, 0, 2), (3, 0, 1), (4, 1, 2), (5, 0, 1)], "INVALID_RLINK_STRING",
         [(0, 0, 3), (1, 1, 2), (2, 0, 2), (3, 0, 1), (4, 1, 1), (5, 0, 1)], 0),
        ([(0, 0, 3), (1, 1, 2), (2, 0, 2), (3, 1, 2), (4, 0, 2)], "INVALID_RLINK_STRING",
         [(0, 0, 3), (1, 1, 2), (2, 0, 2), (3, 1, 2), (4, 0, 2)], 0),
        # Runs of one, two and three: the last points of the first and the third run become straight.
        ([(0, 0, 3), (1, 1, 2), (2, 0, 1), (3, 1, 2), (4, 0, 2), (5, 0, 1), (6, 1, 2), (7, 0, 2), (8, 1, 2)],
         "INVALID_RLINK_STRING",
         [(0, 0, 3), (1, 1, 1), (2, 0, 1), (3, 1, 2), (4, 0, 2), (5, 0, 1), (6, 1, 2), (7, 0, 2), (8, 1, 1)], 0),
        # A circle of radius 60 is beyond ARC_RADIUS 50; one of radius 50 is not; a straight "arc" never holds.
        ([(-60, 0, 3), (0, 60, 2), (60, 0, 2)], "ARC_RADIUS/50", [(-60, 0, 3), (0, 60, 1), (60, 0, 1)], 0),
        ([(-50, 0, 3), (0, 50, 2), (50, 0, 2)], "ARC_RADIUS/50", [(-50, 0, 3), (0, 50, 2), (50, 0, 2)], 0),
        ([(0, 0, 3), (1, 0, 2), (2, 0, 2)], "INVALID_RADIUS", [(0, 0, 3), (1, 0, 1), (2, 0, 1)], 0),
    ]
    for pts, switch, want, result in cases:
        out = run(string_script(pts, dka=0) + "EdSelect 0\nEdDump\nEdRun Repair /%s\nEdDump\nEdUndo\nEdDump\n" % switch)
        d = dumps(out)
        same_points(pts_of(d[1], "Probe.0.0"), want, "%s on %s" % (switch, pts), out)
        check(results(out) == [result], "%s result" % switch, out)
        check(d[2] == d[0] or want == pts, "%s: undo gives the string back" % switch, out)
        if want != pts:
            # MARK only reports, except where the check repairs regardless (the radius checks).
            out = run(string_script(pts, dka=0) + "EdSelect 0\nEdDump\nEdRun Repair /%s /MARK\nEdDump\n" % switch)
            radius = "RADIUS" in switch
            check((dumps(out)[1] != dumps(out)[0]) == radius and results(out) == [0 if radius else 1],
                  "%s /MARK" % switch, out)
            # Every report has its text: a missing one would show as the placeholder "[Repair n]".
            check("[Repair" not in out, "%s /MARK: every report text is there" % switch, out)
    out = run(string_script([(0, 0, 1), (5, 5, 1)], dka=0) + "EdSelect 0\nEdRun Repair /FIRST_LINK_P /MARK\n")
    check("Erster Punkt ohne Verbindung P" in out, "FIRST_LINK_P names its defect", out)
    # NAN: not finite becomes 0 before the clamp to 1e30; repaired under MARK too, and without any report
    # under SILENT; it does not count.
    for x, y, z, want in (("inf", "2e30", "nan", (0, 1e30, 0)), ("-3e31", "5", "-inf", (-1e30, 5, 0))):
        for extra in ("", " /MARK", " /SILENT"):
            out = run(string_script([(0, 0, 3), (1, 1, 1)], dka=0) + "EdOpen 0 0 1\nEdSetPoint %s %s %s\n"
                      "EdSelect 0\nEdRun Repair /NAN%s\nEdOpen 0 0 1\nEdPointZ\n" % (x, y, z, extra))
            m = re.search(r"point: (\S+) (\S+) (\S+)", out)
            check(m and tuple(float(v) for v in m.groups()) == want, "NAN %s %s %s%s" % (x, y, z, extra), out)
            check(results(out) == [0] and (("Ungültige Koordinate" in out) == (extra != " /SILENT")),
                  "NAN report%s" % extra, out)
    # Echo bit 0x200 silences like SILENT; HELP runs nothing.
    out = run(string_script([(0, 0, 3), (0, 0, 1)], dka=0) + "EdSelect 0\nEdRun Repair /HELP /EQUALCOORDS\nEdDump\n")
    check(results(out) == [0] and len(pts_of(dumps(out)[-1], "Probe.0.0")) == 2, "HELP", out)


def repair_interactive():
    two = [(0, 0, 3), (0, 0, 1), (5, 5, 1), (5, 5, 1)]
    # No to the first, yes to the second: one stays, the result counts it. A pass that repaired something
    # is followed by another, which asks about the first again.
    out = run(string_script(two, dka=0) + "EdSelect 0\nEdRun Repair /EQUALCOORDS /INTERACTIVE\nn\nj\nn\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), [(0, 0, 3), (0, 0, 1), (5, 5, 1)], "no, yes", out)
    check(results(out) == [1], "no counts", out)
    # Cancel ends this check and every later one.
    out = run(string_script(two, dka=0) + "EdSelect 0\nEdRun Repair /EQUALCOORDS /FIRST_LINK_P /INTERACTIVE\na\n"
              "EdOpen 0 0 0\nEdDump\n")
    check(results(out) == [1] and len(pts_of(dumps(out)[-1], "Probe.0.0")) == 4, "cancel", out)
    check("redraw" not in out, "no redraw after cancel", out)


def repair_objects():
    # The reference-direction command's line: an empty string, a one-point string, an object left empty.
    script = ("EdString DKA/0\nEdString DKA/0 1 1 3\nEdString DKA/0 0 0 3 5 5 1\nEdString DKA/0\n"
              "EdInfo NAM keep\nEdSelect 0 1 2 3\n"
              "EdRun Repair /EMPTYOBJECT /EMPTYSTRING /1POINTSTRING /NOGRAPHICS /EQUALCOORDS\nEdElements\nEdDump\n")
    out = run(script)
    d = dumps(out)[-1]
    check(results(out) == [0], "result", out)
    check(sorted(k for k in d if k.startswith("Probe.") and d[k][0] == "string") == ["Probe.0.0"],
          "only the good string stays: %s" % sorted(d), out)
    check(re.findall(r"^elements \d+:.*$", out, re.M) == ["elements 0: 8"], "objects left", out)
    # Under MARK nothing goes and the result is 1.
    out = run(script.replace("/EQUALCOORDS", "/EQUALCOORDS /MARK"))
    check(results(out) == [1] and len(re.findall(r"^elements", out, re.M)) == 4, "MARK keeps", out)
    # A set entry keeps an object without graphics unless IGNORE_SETS; entries of missing sets go with
    # REPAIR_SETS even under MARK.
    sets = "EdString DKA/0\nEdDanglingSets\nEdSelect 0\n"
    out = run(sets + "EdRun Repair /EMPTYSTRING /NOGRAPHICS\nEdElements\n")
    check(re.findall(r"^elements.*$", out, re.M) == ["elements 0: 22 20"], "set entries keep the object", out)
    out = run(sets + "EdRun Repair /EMPTYSTRING /NOGRAPHICS /IGNORE_SETS\nEdElements\n")
    check(re.findall(r"^elements.*$", out, re.M) == [], "IGNORE_SETS", out)
    out = run(sets + "EdRun Repair /REPAIR_SETS /MARK\nEdElements\n")
    check(re.findall(r"^elements.*$", out, re.M) == ["elements 0: 8"] and results(out) == [0], "REPAIR_SETS", out)
    # An attribute no class defines; a text whose baseline string is gone (repaired under MARK as well).
    out = run("EdString DKA/0 0 0 3 1 1 1\nEdInfo FOO bar\nEdSelect 0\nEdRun Repair /UNKNOWNQTX\nEdElements\n")
    check(re.findall(r"^elements.*$", out, re.M) == ["elements 0: 8"], "unknown attribute", out)
    out = run("EdString DKA/0 0 0 3 1 1 1\nEdText 1 1 0 250 1 0 Haus\nEdLostBaseline\nEdSelect 0\nEdElements\n"
              "EdRun Repair /EMPTYBASELINE /MARK\nEdElements\n")
    lines = re.findall(r"^elements.*$", out, re.M)
    check(lines == ["elements 0: 8 14 base 7 9 3", "elements 0: 8 14 base 0 0 0"] and results(out) == [0],
          "baseline %s" % lines, out)


def repair_mif():
    # Two rings: after each ring that does not already continue at the string start, a jump back to it.
    rings = [(0, 0, 3), (10, 0, 1), (10, 10, 1), (0, 0, 1), (20, 20, 3), (30, 20, 1), (30, 30, 1), (20, 20, 1)]
    out = run(string_script(rings) + "EdRun RepairMifAreas\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"),
                rings[:4] + [(0, 0, 3)] + rings[4:] + [(0, 0, 3)], "two rings", out)
    check(results(out) == [0], "result", out)
    # One closed ring ending the string: nothing added. No open string: error 105.
    out = run(string_script(rings[:4]) + "EdRun RepairMifAreas\nEdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.0.0"), rings[:4], "one ring", out)
    out = run("EdRun RepairMifAreas\n")
    check(results(out) == [1], "no open string", out)


CASES = {"area_table": area_table, "area_repairs": area_repairs, "repair_points": repair_points,
         "repair_interactive": repair_interactive, "repair_objects": repair_objects, "repair_mif": repair_mif}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
