#!/usr/bin/env python3
"""Session tests of the route cross-section: a parameter file is written, lines with keys and attributes are
made, and Trassenquerschnitt is driven through its prompts ("#P x y"). The section line, leaders, axis, ticks
and texts are checked against positions worked out here from the parameters."""
import math
import os
import re
import sys
import tempfile

import construct_tests as ct
from construct_tests import check, results, same_points, strings

# The test plan's scale is 1000; SCALE 10000 draws the cross-section at c = 0.1.
PAR = "\n".join([
    "! route cross-section of the test",
    "SCALE 10000",
    "SCALE 1",
    "DISTANCE 500",
    "PREDIST:=300",
    "POSTDIST=200",
    "SQLEN 1500-1000",
    "QDKY 9",
    "WQLEN 1000",
    "FOO 1",
    "KEYS 900",
    'TEXT -1 10-11 +0 0 1 250 0 "%NAME%"',
    'TEXT 1 10 7 0 1 250 1 "fest ""x"""',
]) + "\n"

LINES = ("CtKeyString 10 4 20 -50 3 20 50 1\nAddAttribut NAME Kabel1\n"
         "CtKeyString 11 5 40 -50 3 40 50 1\nAddAttribut NAME Kabel2\n"
         "CtKeyString 12 6 60 -50 3 70 0 2 60 50 2\n"
         "CtString 90 -50 3 90 50 1\n"
         "CtSelectAll\n")


def run(script, par=PAR, name="qs.par"):
    with tempfile.TemporaryDirectory() as tmp:
        if par is not None:
            with open(os.path.join(tmp, name), "w") as f:
                f.write(par)
        s = ct.Session(tmp)
        return s.run("InitializeParameter PLM$PARAMETER %s\nCtOpenPlan\n%sCtTexts\nCtStringKeys\nCtListObjects\n"
                     "CtDump\nEOJ\n" % (tmp, script))


def texts(out):
    found = []
    for m in re.finditer(r"^text (\d+): (\S+) (\S+) (\S+) (\d+) (\d+) (\d+) (\d+) (\d+) \[(.*)\]$", out, re.M):
        found.append((int(m.group(1)), float(m.group(2)), float(m.group(3)), float(m.group(4)), int(m.group(5)),
                      m.group(10)))
    return found


def keys_of(out):
    return {m.group(1): int(m.group(2)) for m in re.finditer(r"keys (\d+\.\d+): (\d+) \d+", out)}


def main_path():
    out = run(LINES + "CtRun Trassenquerschnitt PARFILE/qs 3POINT\n#P 0 0\n#P 100 0\n#P 0 -500\nj\n")
    check(results(out)[-1] == "0", "result %s" % results(out), out)
    check("Zeile 10 nicht lesbar" in out, "the unknown key word is reported with its line", out)
    s, k = strings(out), keys_of(out)
    c = 0.1
    # The new object (number 4): section line, the two leaders of length c * 1000, the axis of
    # c * (3 * 500 + 300 + 200) = 200.
    d = math.hypot(100, 500)
    same_points(s["4.0"], [(0, 0), (100, 0)], "section line", out)
    same_points(s["4.1"], [(100, 0), (100 - 100 * 100 / d, -500 * 100 / d)], "leader at the section", out)
    same_points(s["4.2"], [(0, -500), (100 * 100 / d, -500 + 500 * 100 / d)], "leader at the drawing", out)
    same_points(s["4.3"], [(0, -500), (200, -500)], "axis", out)
    check(all(k["4.%d" % i] == 9 for i in range(4)), "DKY 9 throughout: %s" % k, out)
    check("key 900" in out, "the new object carries KEYS", out)
    # Ticks at 30, 80, 130, 180 from the drawing's start, 150 down to 100 long, in the crossed objects with
    # their DKY; the object without keys gets its tick too.
    for obj, (x, dky) in enumerate([(30, 4), (80, 5), (130, 6), (180, 1)]):
        half = c * (1500 - obj * 500 / 3) / 2
        same_points(s["%d.1" % obj], [(x, -500 + half), (x, -500 - half)], "tick %d" % obj, out)
        check(k["%d.1" % obj] == dky, "tick %d DKY %s" % (obj, k), out)
    # Texts: half their size (250 / 100 mm * 0.5 at 1:10000, times c) back along the axis, turned along the tick.
    t = texts(out)
    shift = 250 * 0.00001 * 0.5 * 10000 * c
    want = [(0, 30 - shift, -500 + 75, 4, "Kabel1"), (0, 30 - shift, -500 - 75, 7, 'fest "x"'),
            (1, 80 - shift, -500 + c * (1500 - 500 / 3) / 2, 5, "Kabel2")]
    check(len(t) == 3, "three texts %s" % t, out)
    for got, w in zip(sorted(t), sorted(want)):
        check(got[0] == w[0] and abs(got[1] - w[1]) < 1e-6 and abs(got[2] - w[2]) < 1e-6 and got[4] == w[3]
              and got[5] == w[4], "text %s, want %s" % (got, w), out)
        check(abs(got[3] - 1.5 * math.pi) < 1e-6, "angle along the tick %s" % (got,), out)
    check(out.count("Keine Textdefinition") == 1, "the arc's object has no text definition, the keyless none", out)


def declined_and_failed():
    # "No" at the last question takes everything out again, the ticks in the crossed objects too.
    out = run(LINES + "CtRun Trassenquerschnitt PARFILE/qs 3POINT\n#P 0 0\n#P 100 0\n#P 0 -500\nn\n")
    s = strings(out)
    check(sorted(s) == ["0.0", "1.0", "2.0", "3.0"] and "text " not in out, "all removed: %s" % sorted(s), out)
    check(len([l for l in out.splitlines() if l.startswith("key ")]) == 4, "no new object", out)
    # A text DKY that comes out negative fails the whole drawing.
    bad = PAR.replace('+0 0 1 250 0 "%NAME%"', '-10 0 1 250 0 "%NAME%"')
    out = run(LINES + "CtRun Trassenquerschnitt PARFILE/qs 3POINT\n#P 0 0\n#P 100 0\n#P 0 -500\n", par=bad)
    s = strings(out)
    check("DKY des Textes %NAME% ist negativ" in out and sorted(s) == ["0.0", "1.0", "2.0", "3.0"],
          "failed drawing removed: %s" % sorted(s), out)


def squared_section_and_direction():
    # Button 1 on the second point squares the section to the line it crosses; the picked direction turns the
    # drawing, and a drawing that points back flips its texts.
    out = run(LINES + "CtRun Trassenquerschnitt PARFILE/qs\n#P 10 -10\n#L 30 10\n#P 0 -500\n#P -100 -500\nj\n")
    s = strings(out)
    same_points(s["4.0"], [(10, 10), (30, 10)], "section squared to x = 20", out)
    same_points(s["4.3"], [(0, -500), (-50, -500)], "axis of one crossing, 50 long, westwards", out)
    t = texts(out)
    check(len(t) == 2, "texts %s" % t, out)
    shift = 250 * 0.00001 * 0.5 * 10000 * 0.1
    first = [x for x in t if x[5] == "Kabel1"][0]
    # Flipped: the side -1 text stands at the second end, half its size onwards along the axis, turned by pi.
    check(abs(first[1] - (-30 - shift)) < 1e-6 and abs(first[2] - (-500 + 75)) < 1e-6,
          "flipped text at %s" % (first,), out)
    check(abs(first[3] - 1.5 * math.pi) < 1e-6, "turned by pi: %s" % (first,), out)


def parameters():
    # Prompts for missing values; an empty answer takes the default with its message. SQDKY "+3" adds 3 to
    # the crossed line's DKY; KEYS "5,7-9" keeps its items backwards (keys 7 and 5).
    par = "SCALE 10000\nSQDKY +3\nKEYS 5,7-9\nQDKY 9\nSQLEN 1500\nTEXT -1 10 0 0 1 250 0 \"%NAME%%NAME%\"\n"
    out = run(LINES + "CtRun Trassenquerschnitt PARFILE/qs 3POINT\n800\n\n#P 0 0\n#P 100 0\n#P 0 -500\nj\n", par=par)
    check("Länge der Hinweislinie (1000)" in out and "Abstand der Querstriche (500)" in out, "prompts", out)
    check("Nicht angegeben" in out and "DIST 500" in out, "default announced", out)
    s, k = strings(out), keys_of(out)
    d = math.hypot(100, 500)
    same_points(s["4.1"], [(100, 0), (100 - 80 * 100 / d, -500 * 80 / d)], "leader of the typed length", out)
    check(k["0.1"] == 7 and k["1.1"] == 8, "ticks DKY + 3: %s" % k, out)
    check(re.search(r"^key 7 5 dky 9", out, re.M), "keys 7 and 5", out)
    check("[Kabel1 Kabel1]" in out, "two placeholders written together", out)


def bad_input():
    cases = [
        (None, "Parameterdatei qs nicht gefunden", "1"),
        ("SCALE 100\n! no text\n", "keine TEXT-Zeile", "1"),
    ]
    for par, message, result in cases:
        out = run(LINES + "CtRun Trassenquerschnitt PARFILE/qs\n", par=par)
        check(message in out and results(out)[-1] == result, "%s: %s" % (message, results(out)), out)
    # A section that crosses nothing; a break off at the first point; an empty file name declined.
    out = run(LINES + "CtRun Trassenquerschnitt PARFILE/qs\n#P 0 10\n#P 10 10\n#P 0 -500\n#P 100 -500\n")
    check("kreuzt keine Linie" in out and results(out)[-1] == "0", "no crossing", out)
    out = run(LINES + "CtRun Trassenquerschnitt PARFILE/qs\n#CON\n")
    check(results(out)[-1] == "0" and len(strings(out)) == 4, "break off", out)
    out = run(LINES + "CtRun Trassenquerschnitt\n\nn\n")
    check("Noch einmal" in out and results(out)[-1] == "0", "declined file name", out)


CASES = {f.__name__: f for f in [main_path, declined_and_failed, squared_section_and_direction, parameters,
                                 bad_input]}


if __name__ == "__main__":
    sys.exit(ct.main(CASES))
