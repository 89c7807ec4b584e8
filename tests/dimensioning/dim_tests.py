#!/usr/bin/env python3
"""Session tests of dimensioning and text displacement: the launcher runs command scripts whose positions are
"#P x y" lines ("#L x y" for the way that asks for an auxiliary line's end); the work file dumped afterwards
is compared with feet, lengths and text positions computed here with textbook geometry, and a dimensioned plan
is rendered and compared with a kept reference picture."""
import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "annotation"))
sys.path.insert(0, os.path.join(HERE, "..", "editing"))
import anno_tests as at  # noqa: E402  the dump reader of the annotation tests
import edit_tests  # noqa: E402  one session runner for the session tests
from edit_tests import check  # noqa: E402

P = at.P
PI = math.pi
PLAN = "AnPlan Plan 1000 0 0 100 100\nLoadTable SY kataster ANSWER/j SILENT\n"
METRICS = "LoadTable CH normal 0 ANSWER/j SILENT\n"
PT_STRING = 8


def run(script):
    return at.run(script)


def elements(d, kind):
    """The elements of one kind of the first object, in their order."""
    names = sorted((k for k in d if k.startswith("Plan.0.") and d[k]["kind"] == kind),
                   key=lambda k: int(k.split(".")[2]))
    return [d[k] for k in names]


def line(d, i):
    s = elements(d, "string")
    check(len(s) > i, "no string %d in %s" % (i, d))
    return s[i]


def same_line(s, a, b, dky, what, out):
    check(s["dky"] == dky, "%s: key %d, want %d" % (what, s["dky"], dky), out)
    at.same_points(s["points"], [(a[0], a[1], 3), (b[0], b[1], 1)], what, out)


def same_symbol(s, number, at_, angle, what, out):
    check(s["number"] == number, "%s: number %d, want %d" % (what, s["number"], number), out)
    check(at.near((s["x"], s["y"]), at_), "%s: at %s, want %s" % (what, (s["x"], s["y"]), at_), out)
    # Angles are stored as floats.
    check(abs(s["angle"] - angle) < 1e-5, "%s: angle %s, want %s" % (what, s["angle"], angle), out)


def dim(switches, points, before=PLAN, after="AnDump\n"):
    return before + "EdRun Dimensioning %s\n%s%s" % (switches, "".join(points), after)


def dimension_inner():
    # Inner form: the line between the feet, a symbol at each end turned towards the other end, auxiliary
    # lines from the measured points to an overhang of LEN * 0.1 beyond the line; the value in the buffer.
    out = run(dim("SYM/1 IN DKY/5 HDKY/6", [P(0, 10), P(100, 10), P(10, 0), P(40, 3)]))
    check(at.results(out) == [0], "result", out)
    d = at.last_dump(out)
    same_line(line(d, 0), (10, 10), (40, 10), 5, "dimension line", out)
    same_line(line(d, 1), (10, 0), (10, 11), 6, "first auxiliary line", out)
    same_line(line(d, 2), (40, 11), (40, 3), 6, "second auxiliary line", out)
    sy = elements(d, "symbol")
    check(len(sy) == 2, "two end symbols", out)
    same_symbol(sy[0], 1, (10, 10), 0, "start symbol", out)
    same_symbol(sy[1], 1, (40, 10), PI, "end symbol", out)
    check(d["textbuffer"] == "30.00" and " 30.000000 m" in out, "value %r" % d["textbuffer"], out)
    check(d["open"][0] == PT_STRING and not elements(d, "text"), "open element, no text", out)
    # LEN/0 and a direction point given by the way 1: the inner form, lines ending on the dimension line; an
    # auxiliary line's end asked after a measured point given by way 1 fixes its length.
    out = run(dim("SYM/1 LEN/0", [P(0, 10), P(100, 10, "L"), P(10, 0, "L"), P(10, -5), P(40, 3)]))
    d = at.last_dump(out)
    same_line(line(d, 0), (10, 10), (40, 10), 0, "dimension line", out)
    same_line(line(d, 1), (10, 0), (10, 5), 0, "auxiliary line of fixed length", out)
    same_line(line(d, 2), (40, 10), (40, 3), 0, "auxiliary line without overhang", out)
    # Outer form (a direction point of another way): no line, symbols SYM+1 at both ends.
    out = run(dim("SYM/1 LEN/20", [P(0, 10), P(100, 10), P(10, 0), P(40, 30)]))
    d = at.last_dump(out)
    sy = elements(d, "symbol")
    check(len(sy) == 2 and len(elements(d, "string")) == 2, "outer form: two lines, two symbols", out)
    same_symbol(sy[0], 2, (10, 10), 0, "outer start symbol", out)
    same_symbol(sy[1], 2, (40, 10), PI, "outer end symbol", out)
    same_line(line(d, 0), (10, 0), (10, 12), 0, "first auxiliary line", out)
    same_line(line(d, 1), (40, 8), (40, 30), 0, "second auxiliary line from above", out)
    # SYM asked: 0 draws no end symbols.
    out = run(dim("IN", [P(0, 10), P(100, 10), P(10, 0), P(40, 0)]).replace(P(0, 10), "0\n" + P(0, 10), 1))
    d = at.last_dump(out)
    check(at.results(out) == [0] and not elements(d, "symbol") and len(elements(d, "string")) == 3,
          "SYM 0 asked: no symbols", out)


def dimension_text():
    # GEN: the value text in the middle of the line, TXH text units to the left of the reading direction.
    scale = 1000.0
    out = run(dim("SYM/1 IN GEN TDKY/7 TXI/200 TXH/50", [P(0, 10), P(100, 10), P(10, 0), P(40, 0)], PLAN + METRICS))
    check(at.results(out) == [0], "result", out)
    t = elements(at.last_dump(out), "text")
    check(len(t) == 1, "one text", out)
    t = t[0]
    o = 50 * 0.00001 * scale
    check(t["content"] == "30.00" and t["dky"] == 7 and t["size"] == 200 and t["mode"] == 3 and t["font"] == 1,
          "text %s" % t, out)
    check(at.near((t["x"], t["y"]), (25, 10 + o)) and abs(t["angle"]) < 1e-6, "text place %s" % t, out)
    # Drawn from right to left on a line pointing right: turned by half a turn, still above the middle.
    out = run(dim("SYM/1 IN GEN TXI/200 TXH/50", [P(0, 10), P(100, 10), P(40, 0), P(10, 0)], PLAN + METRICS))
    t = elements(at.last_dump(out), "text")[0]
    check(at.near((t["x"], t["y"]), (25, 10 + o)) and abs(math.cos(t["angle"]) - 1) < 1e-6, "turned text %s" % t, out)
    # TXN 1 and 2 move the text by half its length backwards and forwards; 3 leaves it centred.
    xs = []
    for txn in (1, 3, 2):
        out = run(dim("SYM/1 IN GEN TXI/200 TXN/%d" % txn, [P(0, 10), P(100, 10), P(10, 0), P(40, 0)], PLAN + METRICS))
        t = elements(at.last_dump(out), "text")[0]
        check(t["mode"] == txn, "TXN %d: mode %d" % (txn, t["mode"]), out)
        xs.append(t["x"])
    check(xs[0] < xs[1] < xs[2] and abs((xs[1] - xs[0]) - (xs[2] - xs[1])) < 1e-6 and abs(xs[1] - 25) < 1e-6,
          "TXN shifts %s" % xs, out)
    # Text choices: decimals, a fixed text, an asked one (empty = the value), comma.
    for switches, answer, want in (("TYP/0", "", "30"), ("TYP/3 Komma", "", "30,000"), ("TXT/Hallo", "", "Hallo"),
                                   ("TXT/ask", "\n", "30.00"), ("TXT/ASK", "Zaun\n", "Zaun")):
        out = run(dim("SYM/1 IN GEN " + switches, [P(0, 10), P(100, 10), P(10, 0), P(40, 0), answer], PLAN + METRICS))
        t = elements(at.last_dump(out), "text")
        check(at.results(out) == [0] and [x["content"] for x in t] == [want], "%s: %s" % (switches, t), out)
    # Without GEN, TXT_ROT turns the newest text of the object upright and moves it across the line.
    out = run(PLAN + "EdRun AddText Alt TXI/100 ALPHA/180\n" + P(25, 8) +
              dim("SYM/1 IN TXT_ROT", [P(0, 10), P(100, 10), P(10, 0), P(40, 0)], ""))
    t = elements(at.last_dump(out), "text")
    check(len(t) == 1 and at.near((t[0]["x"], t[0]["y"]), (25, 12)) and abs(math.sin(t[0]["angle"])) < 1e-6
          and math.cos(t[0]["angle"]) > 0, "TXT_ROT %s" % t, out)
    # GEN needs the character tables.
    out = run(dim("SYM/1 IN GEN", [P(0, 10), P(100, 10), P(10, 0), P(40, 0)]))
    check(at.results(out)[0] == 1 and "Ohne Zeichensatzsegment" in out, "GEN without metrics", out)
    check(not elements(at.last_dump(out), "string"), "nothing drawn", out)


def dimension_chain():
    first = dim("SYM/1 IN", [P(0, 10), P(100, 10), P(10, 0), P(40, 0)], PLAN, "")
    out = run(first + "EdRun Dimensioning SYM/1 IN CHAIN\n" + P(70, 0) + "AnDump\n" +
              "EdRun Dimensioning SYM/1 IN CHAIN\n" + P(50, 0) + "AnDump\n" +
              "EdRun Dimensioning SYM/1 IN CHAIN\n" + P(90, 0) + "AnDump\n" +
              "EdRun Dimensioning SYM/1 IN DIS\n" + P(0, 20) + P(100, 20) + P(60, 0) + "AnDump\n")
    check(at.results(out) == [0, 0, 1, 0, 0], "results %s" % at.results(out), out)
    d1, d2, d3, d4 = at.dumps(out)
    # The chain continues at the last end on the same line; only the new end has an auxiliary line.
    same_line(line(d1, 3), (40, 10), (70, 10), 0, "chained line", out)
    same_line(line(d1, 4), (70, 11), (70, 0), 0, "chained auxiliary line", out)
    check(len(elements(d1, "string")) == 5 and len(elements(d1, "symbol")) == 4, "chain elements", out)
    # A new end before the last one is refused and nothing is drawn; the next chain goes on from there.
    check(d2 == d1 or len(elements(d2, "string")) == 5, "refused chain drew nothing", out)
    check("Punkt konnte nicht" in out, "error 117", out)
    same_line(line(d3, 5), (70, 10), (90, 10), 0, "chain after a refusal", out)
    # DIS measures from the kept start without projecting it: no start symbol and no first auxiliary line.
    strings, symbols = elements(d4, "string"), elements(d4, "symbol")
    same_line(strings[7], (70, 10), (60, 20), 0, "DIS line", out)
    check(len(strings) == 9 and len(symbols) == 7, "DIS: one symbol, one auxiliary line", out)
    same_symbol(symbols[6], 1, (60, 20), math.atan2(-10, 10) % (2 * PI), "DIS end symbol", out)
    check(d4["textbuffer"] == "10.00", "DIS value %r" % d4["textbuffer"], out)
    # A chain before any dimension.
    out = run(PLAN + "EdRun Dimensioning SYM/1 CHAIN\n" + P(40, 0) + "AnDump\n")
    check(at.results(out) == [1] and "noch keine Bema" in out and not elements(at.last_dump(out), "string"),
          "CHAIN first", out)


def foot(p, a, u):
    t = (p[0] - a[0]) * u[0] + (p[1] - a[1]) * u[1]
    return (a[0] + t * u[0], a[1] + t * u[1])


def dimension_directions():
    cases = [
        # switches, before, points (A, [B], C, D), direction of the line through A
        ("HOR VERT", "", [(0, 10), (10, 0), (40, 5)], 0.0),
        ("VERT", "", [(10, 0), (0, 20), (5, 50)], PI / 2),
        ("PARAL", "", [(0, 10), (0, 0), (30, 40)], math.atan2(40, 30)),
        ("HOR", "EdVar HOR2 %.17g\n" % (PI / 6), [(0, 0), (10, 0), (50, 0)], PI / 6),
        ("VERT", "EdVar HOR2 %.17g\n" % (PI / 6), [(0, 0), (0, 10), (0, 50)], PI / 6 + PI / 2),
        # A direction point at 100 degrees from a horizon of 30 degrees snaps to 120 degrees.
        ("", "EdVar HOR2 %.17g\n" % (PI / 6), [(0, 0), (-17.364817766693, 98.480775301221), (0, 10), (0, 50)],
         PI / 6 + PI / 2),
    ]
    for switches, before, pts, theta in cases:
        out = run(dim("SYM/1 IN " + switches, [P(*p) for p in pts], PLAN + before))
        check(at.results(out) == [0], "%s result" % switches, out)
        d = at.last_dump(out)
        a, c, dd = pts[0], pts[-2], pts[-1]
        u = (math.cos(theta), math.sin(theta))
        s, t = foot(c, a, u), foot(dd, a, u)
        same_line(line(d, 0), s, t, 0, "%s %s: dimension line" % (switches, before.strip()), out)
        want = "%.2f" % math.hypot(t[0] - s[0], t[1] - s[1])
        check(d["textbuffer"] == want, "%s: value %r, want %s" % (switches, d["textbuffer"], want), out)


def dimension_reference_direction():
    # ORD_ANGLE: the measured points meet the line along the reference direction (45 degrees), not at their
    # feet; the auxiliary lines run that way too.
    r = math.sqrt(0.5)
    out = run(dim("SYM/1 IN PARAL ORD_ANGLE", [P(0, 10), P(0, 0), P(30, 0)], PLAN + "EdVar HOR2 %.17g\n" % (PI / 4)))
    d = at.last_dump(out)
    same_line(line(d, 0), (10, 10), (40, 10), 0, "dimension line", out)
    same_line(line(d, 1), (0, 0), (10 + r, 10 + r), 0, "first auxiliary line along the reference", out)
    same_line(line(d, 2), (40 + r, 10 + r), (30, 0), 0, "second auxiliary line along the reference", out)
    check(d["textbuffer"] == "30.00", "value %r" % d["textbuffer"], out)


def dimension_refusals():
    pts = [P(0, 10), P(100, 10), P(10, 0), P(40, 0)]
    # No open object; a break-off at A or B: result 1 and nothing drawn.
    for what, script in (("no object", PLAN + "AnNoPlan\n" + "EdRun Dimensioning SYM/1\n" + "".join(pts) + "AnDump\n"),
                         ("A broken off", dim("SYM/1 IN", ["#CON\n"] + pts[1:])),
                         ("B broken off", dim("SYM/1 IN", [pts[0], "\n"] + pts[2:])),
                         ("zero length", dim("SYM/1 IN", [P(0, 10), P(100, 10), P(10, 0), P(10, 5)]))):
        out = run(script)
        check(at.results(out)[0] == 1, "%s: result %s" % (what, at.results(out)), out)
        d = at.last_dump(out)
        check(not elements(d, "string") and not elements(d, "symbol"), "%s: nothing drawn" % what, out)
    check("die Länge 0" in out, "zero length message", out)
    # A measured point broken off: the dimension starts at A (ends at B) with no auxiliary line there.
    out = run(dim("SYM/1 IN", [P(0, 10), P(100, 10), "#CON\n", P(40, 0)]))
    d = at.last_dump(out)
    check(at.results(out) == [0] and len(elements(d, "string")) == 2, "first broken off", out)
    same_line(line(d, 0), (0, 10), (40, 10), 0, "from A", out)
    same_line(line(d, 1), (40, 11), (40, 0), 0, "only the second auxiliary line", out)
    out = run(dim("SYM/1 IN", [P(0, 10), P(100, 10), P(10, 0), "#CON\n"]))
    d = at.last_dump(out)
    check(at.results(out) == [0] and len(elements(d, "string")) == 2, "second broken off", out)
    same_line(line(d, 0), (10, 10), (100, 10), 0, "to B", out)
    same_line(line(d, 1), (10, 0), (10, 11), 0, "only the first auxiliary line", out)


def dimension_undo():
    # One dimension is one undo step: undo removes all its elements, redo brings them back.
    out = run(dim("SYM/1 IN GEN", [P(0, 10), P(100, 10), P(10, 0), P(40, 0)], PLAN + METRICS) +
              "EdUndo\nAnDump\nEdRedo\nAnDump\n")
    made, undone, redone = at.dumps(out)
    check(len([k for k in made if k.startswith("Plan.0.")]) == 6, "made %s" % sorted(made), out)
    check(not [k for k in undone if k.startswith("Plan.0.")], "undone %s" % sorted(undone), out)
    strip = lambda d: {k: v for k, v in d.items() if k.startswith("Plan.0.")}
    check(strip(redone) == strip(made), "redone", out)


def span(switches, points, before=PLAN, after="AnDump\n"):
    return before + "EdRun SpanDimensioning %s\n%s%s" % (switches, "".join(points), after)


def span_lines():
    # The line from the first to the second point, a symbol at each end turned along it and back, the length
    # with the unit in the text buffer.
    out = run(span("SYM/1 DKY/4", [P(10, 10), P(40, 50)]))
    check(at.results(out) == [0], "result", out)
    d = at.last_dump(out)
    same_line(line(d, 0), (10, 10), (40, 50), 4, "span line", out)
    a = math.atan2(40, 30)
    sy = elements(d, "symbol")
    check(len(sy) == 2, "two symbols", out)
    same_symbol(sy[0], 1, (10, 10), a, "first symbol", out)
    same_symbol(sy[1], 1, (40, 50), a + PI, "second symbol", out)
    check(d["textbuffer"] == "50.00 m" and d["open"][0] == PT_STRING, "buffer %r" % d["textbuffer"], out)
    for switches, want in (("TYP/3 NOUNIT", "12.346"), ("TYP/3", "12.346 m"), ("TXT/Hallo", "Hallo"),
                           ("TXT/ASK", "12.35 m")):
        out = run(span("SYM/1 " + switches, [P(0, 0), P(12.3456, 0), "\n"]))
        check(at.last_dump(out)["textbuffer"] == want, "%s: %r" % (switches, at.last_dump(out)["textbuffer"]), out)
    # Outer form: symbols SYM+1 and no line; SYM 0 or below: no symbols in either form.
    d = at.last_dump(run(span("SYM/1 OUT", [P(0, 0), P(30, 0)])))
    check(not elements(d, "string") and [s["number"] for s in elements(d, "symbol")] == [2, 2], "outer %s" % d, "")
    for switches in ("SYM/0", "SYM/-1", "SYM/-1 OUT"):
        d = at.last_dump(run(span(switches, [P(0, 0), P(30, 0)])))
        check(not elements(d, "symbol"), "%s: no symbols" % switches, "")
    # OPTSYM: a second span that shares an end gets no second symbol there.
    out = run(span("SYM/1 OPTSYM", [P(0, 0), P(30, 0)], PLAN, "") + span("SYM/1 OPTSYM", [P(30, 0), P(30, 20)], ""))
    sy = elements(at.last_dump(out), "symbol")
    check([(s["x"], s["y"]) for s in sy] == [(0, 0), (30, 0), (30, 20)], "OPTSYM %s" % sy, out)
    # The rubber band follows the second point and is gone afterwards.
    out = run(span("SYM/1 RUBBERBAND", [P(0, 0), P(30, 0)]))
    check(at.results(out) == [0] and " Gummi 0.000000 0.000000" in out, "rubber band", out)


def span_texts():
    scale = 1000.0
    # Default place: the middle of the span, TXH * 10 text units to its left, so no gap in the line.
    out = run(span("SYM/1 GEN TXI/200 TXH/125 TDKY/9 TDKA/3", [P(0, 0), P(0, 40)], PLAN + METRICS))
    d = at.last_dump(out)
    t = elements(d, "text")[0]
    o = 1250 * 0.00001 * scale
    check(at.near((t["x"], t["y"]), (-o, 20)) and abs(t["angle"] - PI / 2) < 1e-6 and t["mode"] == 3 and
          (t["dky"], t["dka"], t["size"], t["content"]) == (9, 3, 200, "40.00 m"), "text %s" % t, out)
    same_line(line(d, 0), (0, 0), (0, 40), 0, "no gap", out)
    # On the line (TXH 0) and inside the span: a gap as long as the text around the middle.
    out = run(span("SYM/1 GEN TXI/200 TXH/0", [P(0, 0), P(40, 0)], PLAN + METRICS))
    d = at.last_dump(out)
    pts = line(d, 0)["points"]
    check([p[3] for p in pts] == [3, 1, 3, 1], "gap codes %s" % pts, out)
    gap = pts[2][0] - pts[1][0]
    check(0 < gap < 40 and abs(pts[1][0] + pts[2][0] - 40) < 1e-6 and all(abs(p[1]) < 1e-9 for p in pts),
          "gap %s" % pts, out)
    # The same text referenced at its start (TXN 1) moves back by half its length, at its end forwards.
    xs = []
    for txn in (1, 3, 2):
        t = elements(at.last_dump(run(span("SYM/1 GEN TXI/200 TXN/%d" % txn, [P(0, 0), P(40, 0)], PLAN + METRICS))),
                     "text")[0]
        check(t["mode"] == txn, "TXN %d mode %d" % (txn, t["mode"]))
        xs.append(t["x"])
    check(abs(xs[1] - 20) < 1e-9 and abs((xs[1] - xs[0]) - gap / 2) < 1e-6 and abs((xs[2] - xs[1]) - gap / 2) < 1e-6,
          "TXN shifts %s, gap %s" % (xs, gap))
    # A position picked with way 1 makes the text start there, way 2 end there.
    for way, mode in (("L", 1), ("R", 2)):
        t = elements(at.last_dump(run(span("SYM/1 GEN POS", [P(0, 0), P(40, 0), P(5, 3, way)], PLAN + METRICS))),
                     "text")[0]
        check(at.near((t["x"], t["y"]), (5, 3)) and t["mode"] == mode, "POS #%s: %s" % (way, t))
    # A text that covers the whole span: message 17, no line and no symbols, the text stays.
    out = run(span("SYM/1 GEN TXI/2000 TXH/0", [P(0, 0), P(0.5, 0)], PLAN + METRICS))
    d = at.last_dump(out)
    check(at.results(out) == [0] and "neben der Strecke" in out and not elements(d, "string")
          and not elements(d, "symbol") and len(elements(d, "text")) == 1, "covered span", out)


def span_refusals():
    for what, script, result in (
            ("first broken off", span("SYM/1", ["#CON\n", P(30, 0)]), 0),
            ("second broken off", span("SYM/1", [P(0, 0), "\n"]), 0),
            ("zero length", span("SYM/1", [P(5, 5), P(5, 5)]), 1),
            ("no metrics", span("SYM/1 GEN", [P(0, 0), P(30, 0)]), 1),
            ("no object", PLAN + "AnNoPlan\n" + span("SYM/1", [P(0, 0), P(30, 0)], ""), 1)):
        out = run(script)
        check(at.results(out) == [result], "%s: results %s" % (what, at.results(out)), out)
        d = at.last_dump(out)
        check(not elements(d, "string") and not elements(d, "symbol") and not elements(d, "text"),
              "%s: nothing made" % what, out)
    # One span is one undo step.
    out = run(span("SYM/1 GEN TXH/0", [P(0, 0), P(40, 0)], PLAN + METRICS) + "EdUndo\nAnDump\nEdRedo\nAnDump\n")
    made, undone, redone = at.dumps(out)
    strip = lambda d: {k: v for k, v in d.items() if k.startswith("Plan.0.")}
    check(len(strip(made)) == 4 and not strip(undone) and strip(redone) == strip(made), "undo %s" % strip(made), out)


def text_at(x, y, content="ABCD", angle=0):
    """A text of height 0.5 in the core's outline (size 50000 at 1e-5), 0.3 wide per character."""
    return "EdRun AddText %s TXI/50000 /1POINT\n%s%s" % (content, P(x, y), P(x + math.cos(math.radians(angle)),
                                                                            y + math.sin(math.radians(angle))))


def placement(mode):
    return (mode >> 3) & 7


def flipped(v):
    return 5 if v == 1 else 1 if v == 5 else 5


def displacement_conflicts():
    # Two texts on top of each other, in two objects of two dimension groups: the first examined is flipped
    # and the conflict reported with both groups; in the core's outline the flip does not move the text, so the
    # second one meets the first again and is flipped too.
    base = ("AnPlan Plan 1000 0 0 100 100\n" + text_at(10, 10) + "AddAttribut bem_bemassungsgruppe_id G1\n" +
            "AnObject\n" + text_at(10, 10) + "AddAttribut bem_bemassungsgruppe_id G2\n")
    out = run(base + "AnDump\nAnSelect 0 1\nEdRun Textverdraengung\nAnDump\nAnLog\nEdUndo\nAnDump\n")
    before, after, undone = at.dumps(out)
    check(at.results(out)[-1] == 2, "result %s" % at.results(out), out)
    check("(1/1/1): Bemaßungsgruppe G1 und G2" in out and "(2/2/2): Bemaßungsgruppe G2 und G1" in out,
          "reports", out)
    for name in ("Plan.0.0", "Plan.1.0"):
        v0 = placement(before[name]["mode"])
        check(placement(after[name]["mode"]) == flipped(v0) and
              after[name]["mode"] & 7 == before[name]["mode"] & 7, "%s flipped: %s" % (name, after[name]), out)
        check(undone[name]["mode"] == before[name]["mode"], "undo %s" % name, out)
    # The test points at one and two thirds of the length, half the height, are marked for each conflict.
    check(out.count("marker 27 10.400000 10.250000") == 2 and out.count("marker 27 10.800000 10.250000") == 2,
          "display markers", out)
    # Texts at an angle whose extents overlap but which lie side by side: no flip, the pair counted once
    # for each order.
    off = (-0.8 * math.sin(math.radians(45)), 0.8 * math.cos(math.radians(45)))
    out = run("AnPlan Plan 1000 0 0 100 100\n" + text_at(0, 0, "ABCDEFGHIJ", 45) + text_at(off[0], off[1], "ABCDEFGHIJ", 45) +
              "AnDump\nAnSelect 0\nEdRun Textverdraengung\nAnDump\n")
    before, after = at.dumps(out)
    check(at.results(out)[-1] == 2 and "überdecken" not in out, "side by side: %s" % at.results(out), out)
    check(before == after, "nothing flipped", out)
    # A selection without texts answers 0 and changes nothing.
    out = run("AnPlan Plan 1000 0 0 100 100\nEdRun AddString\n%s%s\nAnSelect 0\nEdRun Textverdraengung\nAnDump\n"
              % (P(0, 0), P(10, 0, "L")))
    check(at.results(out)[-1] == 0, "no texts: %s" % at.results(out), out)


def displacement_strings():
    # A string of the text's own object whose chord crosses both end sides of the text: flipped, and flipped
    # again since the core's outline stays where it was: placement 1 or 5 ends where it was, any other as 1.
    for content, string, crosses in (("ABCD", [(-1, 0.25), (5, 0.25)], True),
                                     ("ABCD", [(-1, 3), (5, 3)], False),
                                     # Only the chord from the first to the last point counts.
                                     ("ABCD", [(-1, 3), (0.6, 0.25), (5, 3)], False)):
        lines = "".join([P(*string[0])] + [P(x, y, "L") for x, y in string[1:]])
        out = run("AnPlan Plan 1000 0 0 100 100\n" + text_at(0, 0, content) + "EdRun AddString\n" + lines + "\n" +
                  "AnDump\nAnSelect 0\nEdRun Textverdraengung\nAnDump\nEdRun Textverdraengung\nAnDump\n")
        first, once, twice = at.dumps(out)
        v0 = placement(first["Plan.0.0"]["mode"])
        want = flipped(flipped(v0)) if crosses else v0
        got = placement(once["Plan.0.0"]["mode"])
        check(got == want and at.results(out)[-2:] == [0, 0], "%s: placement %d, want %d" % (string, got, want), out)
        # Placement 1 (where the first run left a crossed text) ends where it was.
        check(placement(twice["Plan.0.0"]["mode"]) == want, "%s: second run" % string, out)
        check(once["Plan.0.1"] == first["Plan.0.1"], "the string stays", out)


def ortho(switches, lines, before=PLAN + METRICS, after="\nAnDump\n"):
    return before + "EdRun OrthogonalDimensioning %s\n%s%s" % (switches, "".join(lines), after)


def by_content(d):
    return {t["content"]: t for t in elements(d, "text")}


def symbols_at(d):
    return sorted((s["number"], round(s["x"], 6), round(s["y"], 6)) for s in elements(d, "symbol"))


def ortho_base_and_ordinates():
    # BETWEEN: the base line from the first point to the foot of the end; the right-angle symbol at O (way 1:
    # not turned), the extension symbol at E, the origin symbol at O, the start and end texts across the line.
    # Then an ordinate by a picked point, one typed as "5,3" (5 along, 3 to the right), a measure along it
    # (",1"), a chainage point ("20,0") and a typed line that is neither (passed over).
    out = run(ortho("SYM/2 AUTOTEXT DKY/20 TXI/200 BETWEEN UNDERLINE/0",
                    [P(0, 0), P(10, 0), P(50, 3), P(0, 0, "L"), P(30, -4), "5,3\n", ",1\n", "20,0\n", "zzz\n"]))
    check(at.results(out) == [0], "result", out)
    d = at.last_dump(out)
    strings = elements(d, "string")
    same_line(strings[0], (0, 0), (50, 0), 20, "base line", out)
    same_line(strings[1], (30, -4), (30, 0), 21, "first ordinate", out)
    same_line(strings[2], (5, -3), (5, 0), 21, "typed ordinate", out)
    check(len(strings) == 3, "three lines", out)
    sy = elements(d, "symbol")
    same_symbol(sy[0], 3, (0, 0), 0, "right-angle symbol at O", out)
    same_symbol(sy[1], 5, (50, 0), -PI, "extension symbol", out)
    same_symbol(sy[2], 1, (0, 0), 0, "origin symbol", out)
    want = [(3, 30, 0), (2, 30, -4), (3, 5, 0), (2, 5, -3), (2, 5, -1), (2, 20, 0)]
    check([(s["number"], round(s["x"], 6), round(s["y"], 6)) for s in sy[3:]] == want, "symbols %s" % sy[3:], out)
    t = by_content(d)
    check(sorted(t) == ["0.00", "1.00", "20.00", "3.00", "30.00", "4.00", "5.00", "50.00"], "texts %s" % sorted(t), out)
    # Texts by their kinds: h = 200 * 1e-5 * 1000 = 2, the offset 1 plan unit.
    for content, xy, angle, mode in (("0.00", (0, 1), -PI / 2, 2), ("50.00", (50, 1), -PI / 2, 2),
                                     # the ordinate text beyond the measured point, along the ordinate
                                     ("4.00", (29, -5), 3 * PI / 2, 1),
                                     # the chainage text across the base line, ending one unit above it
                                     ("30.00", (30, 1), -PI / 2, 2), ("5.00", (5, 1), -PI / 2, 2),
                                     ("20.00", (20, 1), -PI / 2, 2), ("1.00", (4, -1), PI, 1)):
        x = t[content]
        check(at.near((x["x"], x["y"]), xy) and abs(math.cos(x["angle"] - angle) - 1) < 1e-6 and x["mode"] == mode
              and x["dky"] == 22 and x["size"] == 200, "text %s: %s" % (content, x), out)


def ortho_start_values():
    # "O 100" first: every chainage grows by 100; without BETWEEN the measuring starts at the second point.
    out = run(ortho("SYM/2 AUTOTEXT TXI/200 UNDERLINE/0 NOSTARTWINKELSYMBOL",
                    ["O 100\n", P(0, 0), P(10, 0), P(50, 0), P(30, -4)]))
    d = at.last_dump(out)
    same_line(line(d, 0), (10, 0), (50, 0), 10, "base line from the second point", out)
    check(sorted(by_content(d)) == ["100.00", "120.00", "140.00", "4.00"], "start value %s" % sorted(by_content(d)), out)
    # A typed length; NOVERLAENGERUNG: the second point is the end.
    d = at.last_dump(run(ortho("SYM/2 AUTOTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL", [P(0, 0), P(0, 10), "25\n"])))
    same_line(line(d, 0), (0, 10), (0, 35), 10, "typed length", "")
    d = at.last_dump(run(ortho("SYM/2 AUTOTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL NOVERLAENGERUNG", [P(0, 0), P(0, 10)])))
    same_line(line(d, 0), (0, 0), (0, 10), 10, "no extension", "")
    # Numbered placeholders: "SwapTextBase" 0 gives SWP1, SWP2, ... and is left at the next number; the next run
    # goes on after it.
    lines = [P(0, 0), P(10, 0), P(50, 0), P(30, -4)]
    out = run(ortho("SYM/2 SWAPTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL", lines, PLAN + METRICS, "\nAnShowVar SwapTextBase\n") +
              ortho("SYM/2 SWAPTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL", lines, "AnObject\n"))
    check("var SwapTextBase = 4" in out, "SwapTextBase", out)
    texts = sorted(t["content"] for t in at.last_dump(out).values() if isinstance(t, dict) and t.get("kind") == "text")
    check(texts == ["0.00", "0.00", "SWP1", "SWP2", "SWP3", "SWP5", "SWP6", "SWP7"], "placeholders %s" % texts, out)
    # End-measure symbols: a longer text takes a later entry; under an end-aligned text it moves the text to
    # start at the symbol.
    d = at.last_dump(run(ortho("SYM/2 AUTOTEXT UNDERLINE/1 NOSTARTWINKELSYMBOL NENDMASSSYMBOL/7,8,9,10,11,12 NOURSPRUNG",
                               [P(0, 0), P(10, 0), P(50, 0)])))
    end = by_content(d)["40.00"]
    under = [s for s in elements(d, "symbol") if s["number"] == 11]
    check(len(under) == 1 and end["mode"] == 1 and at.near((under[0]["x"], under[0]["y"]), (end["x"], end["y"])) and
          under[0]["y"] > 1, "end-measure symbol %s, text %s" % (under, end), "")
    # Asked texts: an empty answer places nothing, not even the end-measure symbol asked for after it; a typed
    # one is placed, and the symbol question answered yes puts the underline under it.
    d = at.last_dump(run(ortho("SYM/2 NOSTARTWINKELSYMBOL NOURSPRUNG", [P(0, 0), P(10, 0), P(50, 0), "\n"])))
    check(sorted(by_content(d)) == ["0.00"] and [s["number"] for s in elements(d, "symbol")] == [5],
          "empty answer %s" % d, "")
    d = at.last_dump(run(ortho("SYM/2 NOSTARTWINKELSYMBOL NOURSPRUNG", [P(0, 0), P(10, 0), P(50, 0), "Ende\n", "j\n"])))
    check(sorted(by_content(d)) == ["0.00", "Ende"] and sorted(s["number"] for s in elements(d, "symbol")) == [4, 5],
          "asked text and symbol %s" % d, "")
    # TEXTONRIGHT: a chainage point's text begins at the foot on the other side of the base line.
    t = by_content(at.last_dump(run(ortho("SYM/2 AUTOTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL TEXTONRIGHT BETWEEN",
                                          [P(0, 0), P(10, 0), P(50, 0), "20,0\n"]))))["20.00"]
    check(at.near((t["x"], t["y"]), (20, -1)) and t["mode"] == 1 and abs(math.sin(t["angle"]) + 1) < 1e-6,
          "text on the right %s" % t, "")
    # ModeRPT is set for the run by STARTCLS and left 1 when it was set before, 0 otherwise.
    out = run(ortho("SYM/2 AUTOTEXT UNDERLINE/0 STARTCLS NOSTARTWINKELSYMBOL", lines, PLAN + METRICS + "AnVar ModeRPT 5\n",
                    "\nAnShowVar ModeRPT\n") + ortho("SYM/2 AUTOTEXT STARTCLS", [], "", "AnShowVar ModeRPT\n"))
    check("var ModeRPT = 1" in out, "ModeRPT", out)


def ortho_modes():
    # The start symbol turned on by every further input after "#CLS": three inputs, three quarter turns.
    d = at.last_dump(run(ortho("SYM/2 AUTOTEXT UNDERLINE/0 NOURSPRUNG", [P(0, 0), P(10, 0), P(50, 0), "#CLS\n",
                                                                        P(0, 0), P(0, 0), P(0, 0), "#CON\n"])))
    check(abs(math.sin(elements(d, "symbol")[0]["angle"]) + 1) < 1e-6, "turned start symbol %s" % elements(d, "symbol"), "")
    # ORD_Angle with a reference direction of 45 degrees: ordinates run along it.
    out = run(ortho("SYM/2 AUTOTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL ORD_Angle BETWEEN",
                    [P(0, 0), P(10, 0), P(50, 0), P(30, -4)], PLAN + METRICS + "EdVar HOR2 %.17g\n" % (PI / 4)))
    d = at.last_dump(out)
    same_line(line(d, 1), (30, -4), (34, 0), 11, "ordinate along the reference direction", out)
    # ABS_Angle: the base line along the horizon (30 degrees); an end given by way 3 gets an auxiliary line to
    # its foot, which becomes E.
    out = run(ortho("SYM/2 AUTOTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL ABS_Angle", [P(0, 0), P(40, 0)],
                    PLAN + METRICS + "EdVar HOR2 %.17g\n" % (PI / 6)))
    d = at.last_dump(out)
    fx, fy = 40 * math.cos(PI / 6) ** 2, 40 * math.cos(PI / 6) * math.sin(PI / 6)
    same_line(line(d, 0), (40, 0), (fx, fy), 10, "auxiliary line to the foot", out)
    same_line(line(d, 1), (0, 0), (fx, fy), 10, "base line along the horizon", out)
    # ABS_Angle with the end typed behind the start: the drawn base line runs against the horizon, so every
    # symbol and text is turned by half a turn at the end; Komma writes the values with commas.
    out = run(ortho("SYM/2 AUTOTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL ABS_Angle Komma", [P(0, 0), "-30\n"],
                    PLAN + METRICS + "EdVar HOR2 %.17g\n" % (PI / 6)))
    d = at.last_dump(out)
    same_line(line(d, 0), (0, 0), (-30 * math.cos(PI / 6), -30 * math.sin(PI / 6)), 10, "base line behind", out)
    sy = {s["number"]: s for s in elements(d, "symbol")}
    check(abs(math.cos(sy[1]["angle"] - (PI / 6 + PI)) - 1) < 1e-6 and abs(math.cos(sy[5]["angle"] - PI / 6) - 1) < 1e-6,
          "symbols turned %s" % sy, out)
    check(sorted(by_content(d)) == ["0,00", "30,00"], "comma texts %s" % sorted(by_content(d)), out)
    # OLD: the base line is the one string of the object with the key; nothing new is drawn for it.
    out = run(PLAN + METRICS + "EdRun AddString DKY/7\n%s%s\n" % (P(0, 0), P(0, 30, "L")) +
              ortho("SYM/2 AUTOTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL OLD DKY/7", [P(-5, 10)], ""))
    d = at.last_dump(out)
    same_line(line(d, 1), (-5, 10), (0, 10), 8, "ordinate to the old base line", out)
    check(len(elements(d, "string")) == 2 and "10.00" in by_content(d), "OLD %s" % sorted(by_content(d)), out)
    # The same dimensioning again with OPTLINE, OPTTEXT and OPTSYM: the base line and the ordinate are there,
    # every text place is taken (message 30) and every symbol place but the right angle's at the foot.
    lines = [P(0, 0), P(10, 0), P(50, 0), P(30, -4)]
    sw = "SYM/2 AUTOTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL BETWEEN"
    out = run(ortho(sw, lines, PLAN + METRICS, "\n") + ortho(sw + " OPTLINE OPTTEXT OPTSYM", lines, "AnObject\n"))
    d = at.last_dump(out)
    second = [v for k, v in d.items() if k.startswith("Plan.1.")]
    check([(v["kind"], v.get("number")) for v in second] == [("symbol", 3)] and "schon ein Element" in out,
          "second run %s" % second, out)
    # A measure along an ordinate before any ordinate; an origin mark by way 4.
    out = run(ortho("SYM/2 AUTOTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL BETWEEN", [P(0, 0), P(10, 0), P(50, 0), ",2\n",
                                                                            P(12, 5, "C")]))
    check("noch keine Ordinate" in out and (1, 12, 0) in symbols_at(at.last_dump(out)), "status 1 and 4", out)


def ortho_refusals():
    lines = [P(0, 0), P(10, 0), P(50, 0), P(30, -4)]
    for what, script in (("no object", PLAN + "AnNoPlan\n" + ortho("SYM/2 AUTOTEXT", lines, "")),
                         ("first point broken off", ortho("SYM/2 AUTOTEXT", ["#CON\n"] + lines[1:])),
                         ("direction broken off", ortho("SYM/2 AUTOTEXT", [lines[0], "\n"])),
                         ("no length", ortho("SYM/2 AUTOTEXT NOVERLAENGERUNG", [P(5, 5), P(5, 5)]))):
        out = run(script)
        check(at.results(out) == [1], "%s: %s" % (what, at.results(out)), out)
        d = at.last_dump(out)
        check(not elements(d, "string") and not elements(d, "symbol") and not elements(d, "text"), what, out)
    check("Länge 0" in out, "no length message", out)
    # A whole run is one undo step.
    out = run(ortho("SYM/2 AUTOTEXT UNDERLINE/0 NOSTARTWINKELSYMBOL", lines) + "EdUndo\nAnDump\nEdRedo\nAnDump\n")
    made, undone, redone = at.dumps(out)
    strip = lambda d: {k: v for k, v in d.items() if k.startswith("Plan.0.")}
    check(len(strip(made)) > 6 and not strip(undone) and strip(redone) == strip(made), "undo", out)


def render(name, drawing, want_texts):
    tmp = tempfile.mkdtemp(prefix="tervalo-dim-")
    png = os.path.join(tmp, name)
    try:
        script = (drawing + "AnDump\nSetFullRange\nZoomOut 1.1\n"
                  "Print /batch WIDTH/800 DRIVER/PNG PLOTTER/%s /USEWINDOW /OVERWRITE\nBemaßt\n\n\n" % png)
        out = run(script)
        check(os.path.exists(png), "no picture", out)
        d = at.last_dump(out)
        texts = sorted(v["content"] for k, v in d.items() if isinstance(v, dict) and v.get("kind") == "text")
        check(texts == want_texts, "texts %s" % texts, out)
        reference = os.path.join(HERE, "reference", name)
        edit_tests.check_like_reference(png, reference, out, keep=False)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def render_orthogonal():
    # A base line along a street edge with three measured corners, their ordinates and chainages.
    render("orthogonal.png",
           "AnPlan Plan 500 0 0 100 60\nLoadTable SY kataster ANSWER/j SILENT\n" + METRICS +
           "EdRun AddString\n%s%s%s%s\n" % (P(20, 15), P(60, 15, "L"), P(60, 40, "L"), P(20, 40, "L")) +
           "AnObject\nEdRun OrthogonalDimensioning SYM/2 AUTOTEXT TXI/300 UNDERLINE/0 BETWEEN\n" +
           "".join([P(0, 5), P(100, 5), P(90, 5), P(0, 0, "L"), P(20, 15), P(60, 15), P(60, 40), "80,10\n", "\n"]),
           ["0.00", "10.00", "10.00", "10.00", "20.00", "35.00", "60.00", "60.00", "80.00", "90.00"])


def render_dimensions():
    tmp = tempfile.mkdtemp(prefix="tervalo-dim-")
    png = os.path.join(tmp, "dimensions.png")
    try:
        script = ("AnPlan Plan 500 0 0 100 60\nLoadTable SY kataster ANSWER/j SILENT\n" + METRICS +
                  # A house outline to dimension.
                  "EdRun AddString DKA/1 CLOSEAREA\n%s%s%s%s\n" % (P(20, 10), P(70, 10, "L"), P(70, 40, "L"), P(20, 40, "L")) +
                  "AnObject\n" +
                  # Its width below it, inner form, text generated; then a chain along the top.
                  "EdRun Dimensioning SYM/1 IN GEN TXI/300 TXH/100\n%s%s%s%s" % (P(0, 4), P(100, 4), P(20, 10), P(70, 10)) +
                  "EdRun Dimensioning SYM/1 IN GEN TXI/300 TXH/100\n%s%s%s%s" % (P(0, 48), P(100, 48), P(20, 40), P(45, 40)) +
                  "EdRun Dimensioning SYM/1 IN GEN TXI/300 TXH/100 CHAIN\n%s" % P(70, 40) +
                  # Its height on the right, read upwards.
                  "EdRun Dimensioning SYM/1 IN GEN TXI/300 TXH/100 VERT\n%s%s%s" % (P(80, 0), P(70, 10), P(70, 40)) +
                  "AnDump\nSetFullRange\nZoomOut 1.1\n"
                  "Print /batch WIDTH/800 DRIVER/PNG PLOTTER/%s /USEWINDOW /OVERWRITE\nBemaßt\n\n\n" % png)
        out = run(script)
        check(os.path.exists(png), "no picture", out)
        d = at.last_dump(out)
        texts = sorted(v["content"] for k, v in d.items() if isinstance(v, dict) and v.get("kind") == "text")
        check(texts == ["25.00", "25.00", "30.00", "50.00"], "texts %s" % texts, out)
        reference = os.path.join(HERE, "reference", "dimensions.png")
        edit_tests.check_like_reference(png, reference, out)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


CASES = {f.__name__: f for f in (dimension_inner, dimension_text, dimension_chain, dimension_directions,
                                 dimension_reference_direction, dimension_refusals, dimension_undo, span_lines,
                                 span_texts, span_refusals, displacement_conflicts, displacement_strings,
                                 ortho_base_and_ordinates, ortho_start_values, ortho_modes, ortho_refusals,
                                 render_dimensions, render_orthogonal)}

if __name__ == "__main__":
    sys.exit(edit_tests.main(CASES))
