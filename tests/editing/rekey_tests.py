#!/usr/bin/env python3
"""Session tests of re-keying: point classes, drawing and area keys, link codes and heights, set in place on
the open string or text and on picked points or pieces. The scenes are built with editverbs and exverbs;
each changing run is undone and redone, and every refused input leaves the work file as it was."""
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edit_tests import P, check, main as run_case, results, run  # noqa: E402
from ex_tests import check_undo_x, undo_script, xdumps  # noqa: E402

# Two strings of two objects sharing the knot (10, 0), and a third string away from it.
SCENE = ("EdString 0 0 3 10 0 1 20 0 1\nEdString 10 0 3 10 10 1\nEdString 50 50 3 60 50 1\n")


def classes(d, name):
    return [p[5] for p in d[name]["points"]]


def codes(d, name):
    return [p[3] for p in d[name]["points"]]


def unchanged(out, what):
    d = xdumps(out)
    check(len(d) >= 2 and d[-1] == d[0], "%s: the work file changed" % what, out)


def replace_point_class():
    base = SCENE + "EdOpen 0 0\n"
    # The open string, by a bare number or by PCL/; one undo step each.
    for cmd in ("ReplacePointClass 7", "ReplacePointClass PCL/7"):
        out = run(base + undo_script("EdRun %s\n" % cmd))
        check(results(out) == [0], "%s: result %s" % (cmd, results(out)), out)
        before, changed = check_undo_x(out, cmd)
        check(classes(changed, "Probe.0.0") == [7, 7, 7], "%s: classes %s" % (cmd, classes(changed, "Probe.0.0")), out)
        check(changed["Probe.1.0"] == before["Probe.1.0"], "%s: the other string stays" % cmd, out)
    # No class: the help and nothing else; a class that is no byte or a PCL/ that is no number is refused.
    cases = [("ReplacePointClass", 0, "ReplacePointClass n:"), ("ReplacePointClass /h", 0, "ReplacePointClass n:"),
             ("ReplacePointClass SILENT", 0, "ReplacePointClass n:"),
             ("ReplacePointClass 256", 1, "Falsche oder zu wenige Argumente"), ("ReplacePointClass PCL/-1", 1, "Falsche oder zu wenige Argumente"),
             ("ReplacePointClass PCL/abc", 1, "Falsche oder zu wenige Argumente")]
    for cmd, res, shown in cases:
        out = run(base + "ExDump\nEdRun %s\nExDump\n" % cmd)
        check(results(out) == [res], "%s: result %s" % (cmd, results(out)), out)
        check(shown in out, "%s: message %r" % (cmd, shown), out)
        unchanged(out, cmd)
    # Without an open string: core error 105 and result 1; a plan that may not be written stays as it is.
    out = run(SCENE + "EdText 1 1 0 250 1 0 Hallo\nExDump\nEdRun ReplacePointClass 7\nExDump\n")
    check(results(out) == [1] and "Kein offenes Element" in out, "open text: %s" % results(out), out)
    unchanged(out, "open text")
    out = run(base + "EdReadOnly\nExDump\nEdRun ReplacePointClass 7\nExDump\n")
    check(results(out) == [1] and "nicht schreibbar" in out, "read-only plan", out)
    unchanged(out, "read-only plan")

    # Picked points: every point at the knot, of both strings; then the next class is asked.
    out = run(base + undo_script("EdRun ReplacePointClass 5 /IDENTIFY\n" + P(10, 0) + "6\n" + P(60, 50) + "#CON\n"))
    check(results(out) == [0], "identify: result %s" % results(out), out)
    before, changed = check_undo_x(out, "identify")
    check(classes(changed, "Probe.0.0") == [0, 5, 0] and classes(changed, "Probe.1.0") == [5, 0]
          and classes(changed, "Probe.2.0") == [0, 6], "identify: %s" % changed, out)
    check(out.count("Punkt zeigen") == 2 and out.count("Nächste Punktklasse") == 2, "identify: prompts", out)
    # /FIX keeps the class for every pick; the run ends with the cancelled pick and tells that it changed.
    out = run(base + "ExDump\nEdRun ReplacePointClass PCL/9 /FIX /IDENTIFY\n" + P(0, 0) + P(10, 10) + "#CON\nExDump\n")
    d = xdumps(out)[-1]
    check(results(out) == [0] and classes(d, "Probe.0.0") == [9, 0, 0] and classes(d, "Probe.1.0") == [0, 9],
          "fix: %s %s" % (results(out), d), out)
    # A pick cancelled at once changes nothing and fails; so does a pick beside every knot.
    for picks in ("#CON\n", P(33, 33)):
        out = run(base + "ExDump\nEdRun ReplacePointClass 9 /FIX /IDENTIFY\n" + picks + "ExDump\n")
        check(results(out) == [1], "nothing picked (%r): %s" % (picks, results(out)), out)
        unchanged(out, "nothing picked")


def replace_drawing_key():
    strings = "EdString DKY/3 DKA/4 0 0 3 10 0 1\n"
    text = strings + "ExText 5 5 0 250 1 1 0 3 0 Hallo\n"
    cases = [  # scene, the open element, command, answer, result, keys afterwards
        (strings, "Probe.0.0", "ReplaceDrawingKey dky/8 dka/9", "", 0, (8, 9)),
        (strings, "Probe.0.0", "ReplaceDrawingKey DKY/8", "", 0, (8, 4)),
        (strings, "Probe.0.0", "ReplaceDrawingKey Dka/0", "", 0, (3, 0)),
        (strings, "Probe.0.0", "ReplaceDrawingKey", "5,7\n", 0, (5, 7)),
        (strings, "Probe.0.0", "ReplaceDrawingKey", ",7\n", 0, (3, 7)),
        (strings, "Probe.0.0", "ReplaceDrawingKey", "5\n", 0, (5, 4)),
        (strings, "Probe.0.0", "ReplaceDrawingKey", "\n", 0, (3, 4)),
        (strings, "Probe.0.0", "ReplaceDrawingKey", "abc\n", 1, (3, 4)),
        (strings, "Probe.0.0", "ReplaceDrawingKey", "70000\n", 1, (3, 4)),
        (strings, "Probe.0.0", "ReplaceDrawingKey dky/x", "", 1, (3, 4)),
        (strings, "Probe.0.0", "ReplaceDrawingKey dky/-2", "", 1, (3, 4)),
        (text, "Probe.0.1", "ReplaceDrawingKey dky/12", "", 0, (12, 0)),
        (text, "Probe.0.1", "ReplaceDrawingKey", ",6\n", 0, (3, 6)),
    ]
    for scene, name, cmd, answer, res, keys in cases:
        out = run(scene + "ExDump\nEdRun %s\n%sExDump\n" % (cmd, answer))
        check(results(out) == [res], "%s %r: result %s" % (cmd, answer, results(out)), out)
        d = xdumps(out)[-1]
        check((d[name]["dky"], d[name]["dka"]) == keys, "%s %r: keys %s" % (cmd, answer, d[name]), out)
    # The keys before the change: a string's line, a text's line; none with SILENT.
    out = run(strings + "EdRun ReplaceDrawingKey dky/1\n" + text + "EdRun ReplaceDrawingKey dky/1\n"
              "EdRun ReplaceDrawingKey dky/2 SILENT\n")
    check(out.count("Linie: DKY 3 DKA 4") == 1 and out.count("Text: DKY 3 DKA 0") == 1
          and "Text: DKY 1" not in out, "the keys shown", out)
    # One undo step.
    out = run(strings + undo_script("EdRun ReplaceDrawingKey dky/8 dka/9\n"))
    check_undo_x(out, "ReplaceDrawingKey")
    # A symbol is no element for keys: core error 105; a plan that may not be written stays.
    out = run(strings + "EdSymbol 5 5 0 3\nExDump\nEdRun ReplaceDrawingKey dky/8\nExDump\n")
    check(results(out) == [1] and "Kein offenes Element" in out, "open symbol", out)
    unchanged(out, "open symbol")
    out = run(strings + "EdReadOnly\nExDump\nEdRun ReplaceDrawingKey dky/8\nExDump\n")
    check(results(out) == [1], "read-only plan", out)
    unchanged(out, "read-only plan")
    out = run(strings + "EdRun ReplaceDrawingKey HELP\n")
    check(results(out) == [0] and "ReplaceDrawingKey:" in out, "help", out)


# A string with a straight part, an arc (centre (40, 0), radius 10) and a straight end:
# (20,0) P, (30,0) L, (40,10) R, (50,0) R, (60,0) L.
ARC = "EdString 20 0 3 30 0 1 40 10 2 50 0 2 60 0 1\n"
ON_SECOND_HALF = (40 + 10 * math.cos(math.radians(45)), 10 * math.sin(math.radians(45)))
ON_FIRST_HALF = (40 + 10 * math.cos(math.radians(135)), 10 * math.sin(math.radians(135)))


def replace_linkage():
    cases = [  # command, input lines, result, link codes afterwards
        ("ReplaceLinkage", "#P 25 0.5\n", 0, [3, 3, 2, 2, 1]),       # status 3: no connection
        ("ReplaceLinkage", "#C 25 0.5\n", 0, [3, 4, 2, 2, 1]),
        ("ReplaceLinkage", "#L 25 0.5\n", 0, [3, 1, 2, 2, 1]),
        ("ReplaceLinkage", "#L 55 0.5\n", 0, [3, 1, 2, 2, 1]),       # already straight: stays
        # An arc on a straight piece whose next point is an arc point already: nothing changes.
        ("ReplaceLinkage", "#R 25 0.5\n", 0, [3, 1, 2, 2, 1]),
        # Straight on either half of an arc: both arc points become straight-line points.
        ("ReplaceLinkage", "#L %r %r\n" % ON_SECOND_HALF, 0, [3, 1, 1, 1, 1]),
        ("ReplaceLinkage", "#P %r %r\n" % ON_FIRST_HALF, 0, [3, 1, 3, 3, 1]),
        ("ReplaceLinkage", "#R %r %r\n" % ON_FIRST_HALF, 0, [3, 1, 2, 2, 1]),
        # The letter asked for: "#" takes the next character; any other letter is refused.
        ("ReplaceLinkage /s", "#P 25 0.5\np\n", 0, [3, 3, 2, 2, 1]),
        ("ReplaceLinkage -s", "#P 25 0.5\n#c\n", 0, [3, 4, 2, 2, 1]),
        ("ReplaceLinkage /s", "#P %r %r\nL\n" % ON_SECOND_HALF, 0, [3, 1, 1, 1, 1]),
        ("ReplaceLinkage /s", "#P 25 0.5\nX\n", 1, [3, 1, 2, 2, 1]),
        ("ReplaceLinkage /s", "#CON\n", 1, [3, 1, 2, 2, 1]),
        ("ReplaceLinkage", "#CON\n", 1, [3, 1, 2, 2, 1]),
    ]
    for cmd, lines, res, want in cases:
        out = run(ARC + "ExDump\nEdRun %s\n%sExDump\n" % (cmd, lines))
        check(results(out) == [res], "%s %r: result %s" % (cmd, lines, results(out)), out)
        got = codes(xdumps(out)[-1], "Probe.0.0")
        check(got == want, "%s %r: codes %s, want %s" % (cmd, lines, got, want), out)
    # An arc from a straight piece: its end point becomes the arc's middle, the next point its end.
    out = run("EdString 0 0 3 10 0 1 20 10 1 30 0 1\n" + undo_script("EdRun ReplaceLinkage\n#R 5 0.5\n"))
    before, changed = check_undo_x(out, "ReplaceLinkage R")
    check(codes(changed, "Probe.0.0") == [3, 2, 2, 1], "arc made: %s" % codes(changed, "Probe.0.0"), out)
    # The letter mode shows the current letter; the pieces' ends are marked.
    out = run(ARC + "ExDisplayLog\nEdRun ReplaceLinkage /s\n#P 45 9\nL\nExDisplayLog\n")
    check("Verbindungsart jetzt: R" in out, "current letter shown", out)
    log = out.split("display log:")[-1]
    for line in ("marker 10 40.000000 10.000000", "marker 11 50.000000 0.000000", "marker 12 45.000000 9.000000"):
        check(line in log, "marker %r" % line, out)
    check(re.search(r"^marker 2 ", log, re.M), "the found position marked", out)
    # LOOP: passes until a break off; the run tells that it changed something, one undo step for all.
    out = run(ARC + undo_script("EdRun ReplaceLinkage LOOP\n#P 25 0.5\n#C 55 0.5\n#CON\n"))
    check(results(out) == [0], "loop: result %s" % results(out), out)
    before, changed = check_undo_x(out, "ReplaceLinkage LOOP")
    check(codes(changed, "Probe.0.0") == [3, 3, 2, 2, 4], "loop: %s" % codes(changed, "Probe.0.0"), out)
    out = run(ARC + "ExDump\nEdRun ReplaceLinkage LOOP\n#CON\nExDump\n")
    check(results(out) == [1], "loop cancelled at once", out)
    unchanged(out, "loop cancelled at once")
    # No string to pick: result 1.
    out = run("EdRun ReplaceLinkage\n#P 0 0\n")
    check(results(out) == [1], "nothing to pick", out)


def replace_z():
    out = run(SCENE + undo_script("EdRun ReplaceZ 12.5\n" + P(10, 0) + P(60, 50) + "#CON\n"))
    check(results(out) == [0], "result %s" % results(out), out)
    before, changed = check_undo_x(out, "ReplaceZ")
    zs = {k: [p[2] for p in v["points"]] for k, v in changed.items()}
    check(zs == {"Probe.0.0": [0, 12.5, 0], "Probe.1.0": [0, 0], "Probe.2.0": [0, 12.5]}
          or zs == {"Probe.0.0": [0, 0, 0], "Probe.1.0": [12.5, 0], "Probe.2.0": [0, 12.5]}, "heights %s" % zs, out)
    # The height asked for when not given.
    out = run(SCENE + "EdRun ReplaceZ\n-3.25\n" + P(0, 0) + "#CON\nExDump\n")
    check(results(out) == [0] and xdumps(out)[-1]["Probe.0.0"]["points"][0][2] == -3.25 and "Höhe" in out,
          "asked height", out)
    # A height that is no number: help (from the argument) or the value error; nothing changes.
    for cmd, lines in (("ReplaceZ abc", P(0, 0)), ("ReplaceZ nan", P(0, 0)), ("ReplaceZ", "x\n" + P(0, 0))):
        out = run(SCENE + "ExDump\nEdRun %s\n%s#CON\nExDump\n" % (cmd, lines))
        check(results(out)[0] == 1, "%s: result %s" % (cmd, results(out)), out)
        unchanged(out, cmd)
    out = run(SCENE + "ExDump\nEdRun ReplaceZ abc\nExDump\n")
    check("ReplaceZ h:" in out, "help for a height that is no number", out)
    # Cancelled at once: nothing changed, result 1.
    out = run(SCENE + "ExDump\nEdRun ReplaceZ 4\n#CON\nExDump\n")
    check(results(out) == [1], "cancelled", out)
    unchanged(out, "cancelled")


def coordinate_text():
    # The area computation reads its picks through the shared coordinate line: "#S" asks for a knot and takes
    # the string there; a knot that is not there cancels the pick.
    square = "EdString 0 0 3 40 0 1 40 30 1 0 30 1 0 0 1\n"
    out = run(square + "EdRun ComputeArea\n#S\n#P 40 30\n#CON\n")
    check(results(out) == [0] and "Knoten zeigen" in out and "1200" in out, "snapped pick", out)
    out = run(square + "EdRun ComputeArea\n#S\n#P 41 30\n")
    check("Knoten zeigen" in out and "1200" not in out, "no knot there", out)


CASES = {f.__name__: f for f in (replace_point_class, replace_drawing_key, replace_linkage, replace_z,
                                   coordinate_text)}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
