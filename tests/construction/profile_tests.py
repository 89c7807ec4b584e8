#!/usr/bin/env python3
"""Session tests of the profile command: bands along an axis string from profile record lines. The band
edges are checked against values worked out here from the record widths, and corners against GEOS's mitred
offset curve (shapely's parallel_offset)."""
import re
import sys

from shapely.geometry import LineString

import construct_tests as ct
from construct_tests import check, results, same_points, strings


def rec(pos, width=0.0, length=100, key=5, mode=1, area=7, kind=1, start=0, end=100, ws=0.0, we=0.0, extra=0,
        name=None, extras=()):
    words = ([name] if name else []) + ["%r" % pos, "%r" % width, "%r" % length, str(key), str(mode), str(area),
                                         str(kind), "%r" % start, "%r" % end, "%r" % ws, "%r" % we, str(extra)]
    return '"%s"' % " ".join(words + list(extras))


def profile(axis, records, switches=""):
    """Runs Profile on a new axis string; answers the output, the strings and the keys by string name."""
    axis_words = " ".join("%r %r %d" % p for p in axis)
    out = ct.session_case("CtOpenPlan\nCtString %s\nCtRun Profile %s%s\nCtStringKeys\nCtListObjects\n"
                          % (axis_words, " ".join(records), switches))
    keys = {m.group(1): (int(m.group(2)), int(m.group(3))) for m in re.finditer(r"keys (\d+\.\d+): (\d+) (\d+)", out)}
    return out, strings(out), keys


def band(outer, inner):
    """A band as written: its outer edge forward, its inner edge backward, each after a jump, and the first
    outer point once more."""
    return ([(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(outer)] +
            [(x, y, 3 if i == 0 else 1) for i, (x, y) in enumerate(reversed(inner))] + [(outer[0][0], outer[0][1], 3)])


def same_band(got, want, what, out):
    same_points(got, want, what, out)
    check([p[2] for p in got] == [p[2] for p in want], "%s: link codes %s" % (what, [p[2] for p in got]), out)


STRAIGHT = [(0, 0, 3), (100, 0, 1)]


def sides():
    # Positive positions lie right of the axis direction; the record on the string is halved between the
    # sides and lies inside the nearest band of each.
    # A kind-2 record is a line without width and area key, outside the bands nearer the axis.
    out, s, keys = profile(STRAIGHT, [rec(3, 1), rec(4, 0, key=8, kind=2, area=9), rec(0, 2, key=6), rec(-2, 1.5)])
    check(results(out) == ["0"], "result %s" % results(out), out)
    same_band(s["1.0"], band([(0, -1), (100, -1)], [(0, 0), (100, 0)]), "axis, right", out)
    same_band(s["1.1"], band([(0, -2), (100, -2)], [(0, -1), (100, -1)]), "band at 3", out)
    same_band(s["1.2"], band([(0, -2), (100, -2)], [(0, -2), (100, -2)]), "line at 4", out)
    same_band(s["1.3"], band([(0, 1), (100, 1)], [(0, 0), (100, 0)]), "axis, left", out)
    same_band(s["1.4"], band([(0, 2.5), (100, 2.5)], [(0, 1), (100, 1)]), "band at -2", out)
    check(keys["1.0"] == (6, 7) and keys["1.1"] == (5, 7) and keys["1.2"] == (8, 0), "keys %s" % keys, out)
    # Only negative positions: only the left side, nearest band first; only the axis: both sides.
    out, s, _ = profile(STRAIGHT, [rec(-3, 2), rec(-1, 1)])
    same_band(s["1.0"], band([(0, 1), (100, 1)], [(0, 0), (100, 0)]), "nearest left band first", out)
    same_band(s["1.1"], band([(0, 3), (100, 3)], [(0, 1), (100, 1)]), "outer left band", out)
    check("1.2" not in s, "nothing on the right", out)
    out, s, _ = profile(STRAIGHT, [rec(0, 2)])
    same_band(s["1.0"], band([(0, -1), (100, -1)], [(0, 0), (100, 0)]), "axis only, right", out)
    same_band(s["1.1"], band([(0, 1), (100, 1)], [(0, 0), (100, 0)]), "axis only, left", out)


def stations():
    # An axis twice as long as the largest nominal end stretches every station by two; mode 2 widens linearly.
    out, s, _ = profile([(0, 0, 3), (200, 0, 1)], [rec(1, mode=2, ws=1, we=3, start=0, end=100)])
    same_band(s["1.0"], band([(0, -1), (200, -3)], [(0, 0), (200, 0)]), "stretched", out)
    # Two records at one position, the second starting where the first ends, make one string.
    out, s, _ = profile(STRAIGHT, [rec(1, 2, start=0, end=50), rec(1, 3, start=50, end=100)])
    same_band(s["1.0"], band([(0, -2), (50, -2), (50, -3), (100, -3)], [(0, 0), (50, 0), (50, 0), (100, 0)]),
              "continued band", out)
    check("1.1" not in s, "one string", out)
    # A band outside another takes its width at every station, and its width change becomes a vertex.
    out, s, _ = profile(STRAIGHT, [rec(1, mode=2, ws=1, we=1, start=0, end=50),
                                   rec(1, mode=2, ws=2, we=2, start=50, end=100), rec(2, 1)])
    same_band(s["1.0"], band([(0, -1), (50, -1), (50, -2), (100, -2)], [(0, 0), (50, 0), (50, 0), (100, 0)]),
              "inner band", out)
    same_band(s["1.1"], band([(0, -2), (50, -2), (50, -3), (100, -3)], [(0, -1), (50, -1), (50, -2), (100, -2)]),
              "outer band", out)


def corners_geos():
    # Corners are mitred on both sides, as GEOS's offset curve with mitre joins.
    axis = [(0, 0, 3), (100, 0, 1), (100, 100, 1)]
    line = LineString([p[:2] for p in axis])
    out, s, _ = profile(axis, [rec(1, 2, length=200, end=200), rec(-1, 2, length=200, end=200)])
    for name, side, want_inner in (("1.0", "right", [(0, 0), (100, 0), (100, 0), (100, 100)]),
                                   ("1.1", "left", [(0, 0), (100, 0), (100, 0), (100, 100)])):
        geos = list(line.parallel_offset(2, side, join_style=2).coords)
        if abs(geos[0][0]) + abs(geos[0][1]) > abs(geos[-1][0]) + abs(geos[-1][1]):
            geos.reverse()  # GEOS may give the right side backwards
        same_band(s[name], band(geos, want_inner), "corner, " + side, out)
    # An offset that doubles back at a short piece leaves a loop, which is cut at the crossing.
    axis = [(0, 0, 3), (50, 0, 1), (50, 2, 1), (100, 2, 1), (150, 2, 1)]
    out, s, _ = profile(axis, [rec(1, 5, length=154, end=154)])
    outer = [p[:2] for p in s["1.0"][:[p[2] for p in s["1.0"]].index(3, 1)]]
    geos = LineString([p[:2] for p in axis]).parallel_offset(5, "right", join_style=2)
    check(LineString(outer).is_simple, "loop left in %s" % outer, out)
    check(LineString(outer).hausdorff_distance(geos) < 1e-6, "loop cut: %s against %s" % (outer, list(geos.coords)), out)


def objects_and_attributes():
    out, s, _ = profile(STRAIGHT, [rec(1, 2, name="Graben", extras=["NAME:=f1,5", "ART:=sRinne"]),
                                   rec(-1, 1, name="Weg")], " MULTIOBJECT")
    check(results(out) == ["0"], "result %s" % results(out), out)
    objs = [l for l in out.splitlines() if l.startswith("key 11911")]
    check(len(objs) == 2, "one object per record: %s" % objs, out)
    check("KNOT_AB_A1=Graben" in objs[0] and "NAME=1.5" in objs[0] and "ART=Rinne" in objs[0], objs[0], out)
    check("KNOT_AB_A1=Weg" in objs[1] and "NAME" not in objs[1], objs[1], out)
    check("1.0" in s and "2.0" in s, "each band in its object: %s" % sorted(s), out)
    # Without the switch one object takes every band and the first record's name; twelve words: "unbekannt".
    out, s, _ = profile(STRAIGHT, [rec(1, 2), rec(-1, 1, name="Weg")])
    objs = [l for l in out.splitlines() if l.startswith("key 11911")]
    check(len(objs) == 1 and "KNOT_AB_A1=unbekannt" in objs[0], "%s" % objs, out)
    # An axis with an arc is drawn along its chords and stays as it was.
    axis = [(0, 0, 3), (50, 20, 2), (100, 0, 2)]
    out, s, _ = profile(axis, [rec(1, 1)])
    same_points(s["0.0"], axis, "axis unchanged", out)
    check(s["0.0"][1][2] == 2 and "0.1" not in s, "no chord copy left", out)
    check(all(p[2] != 2 for p in s["1.0"]), "band along chords", out)


def bad_input():
    cases = [
        ("", ["1"], "Profile \"Zeile\""),                                  # help
        ('"1 2 100 5 1 7 1 0 100 0 0"', ["4"], "(-4)"),                   # eleven words
        (rec(1, 2, length=0), ["4"], "Länge muss größer 0"),               # every line dropped
        ('"1 2 100 x 1 7 1 0 100 0 0 0"', ["4"], "Schlüssel ist keine Zahl"),
        (rec(1, 2, kind=3), ["6"], "Unbekannte Profilart 3"),
        (rec(1, mode=2, start=0, end=0, ws=1, we=1), ["6"], "nicht erzeugbar"),  # no nominal length
    ]
    for records, want, message in cases:
        out, s, _ = profile(STRAIGHT, [records] if records else [])
        check(results(out) == want and message in out, "%s: %s" % (records, results(out)), out)
        check(all(p[0] == p[0] and abs(p[0]) < 1e9 for pts in s.values() for p in pts), "no wild point", out)
        check(len([k for k in s if k.startswith("1.")]) == 0, "%s: nothing drawn %s" % (records, sorted(s)), out)
    out = ct.session_case("CtOpenPlan\nCtRun Profile %s\n" % rec(1, 2))
    check(results(out) == ["3"] and "keine Linie" in out, "no open string", out)


CASES = {f.__name__: f for f in [sides, stations, corners_geos, objects_and_attributes, bad_input]}


if __name__ == "__main__":
    sys.exit(ct.main(CASES))
