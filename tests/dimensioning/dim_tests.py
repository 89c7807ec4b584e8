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
        if os.environ.get("TERVALO_UPDATE_REFERENCE"):
            shutil.copy(png, reference)
        if os.environ.get("TERVALO_KEEP_PICTURE"):
            shutil.copy(png, os.environ["TERVALO_KEEP_PICTURE"])
        cmp = subprocess.run(["compare", "-metric", "AE", "-fuzz", "25%", png, reference, "null:"],
                             capture_output=True, text=True)
        differing = float(cmp.stderr.split()[0])
        check(differing < 0.002 * 800 * 500, "%s pixels differ from %s" % (differing, reference), out)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


CASES = {f.__name__: f for f in (dimension_inner, dimension_text, dimension_chain, dimension_directions,
                                 dimension_refusals, dimension_undo, span_lines, span_texts, span_refusals,
                                 displacement_conflicts, displacement_strings, render_dimensions)}

if __name__ == "__main__":
    sys.exit(edit_tests.main(CASES))
