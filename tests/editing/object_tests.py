#!/usr/bin/env python3
"""Session tests of the object editing commands: Rededicate (reclassing), the LOU reader and DiffLouAndWF (LOU
files compared with the work file, the open object with the selection, duplicates among the selection) and
JoinObjects (objects merged by attribute values). The LOU files are written here; expected coordinates are
computed here from the head line's numbers."""
import os
import random
import re
import sys
import tempfile

from shapely.affinity import translate
from shapely.geometry import LineString

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from edit_tests import check, main as run_case, results, run  # noqa: E402


def obdumps(out):
    """Every OeDump of the output: a list of objects, each a dict with its name, keys and element lines."""
    found, cur = [], None
    for line in out.splitlines():
        if line == "obdump:":
            cur = []
            continue
        if line == "end obdump":
            found.append(cur)
            cur = None
            continue
        if cur is None:
            continue
        m = re.match(r"object (\S+) keys:(.*)", line)
        if m:
            cur.append({"name": m.group(1), "keys": [int(k) for k in m.group(2).split()], "elements": [],
                        "info": {}})
            continue
        m = re.match(r"info \S+: ([^=]*)=(.*)", line)
        if m:
            cur[-1]["info"][m.group(1)] = m.group(2)
        cur[-1]["elements"].append(line)
    return found


def points(line):
    """(x, y, z, link, symbol, class) of a dumped string line."""
    v = line.split(":", 1)[1].split("{")[0].split()
    return [(float(v[i]), float(v[i + 1]), float(v[i + 2]), int(v[i + 3]), int(v[i + 4]), int(v[i + 5]))
            for i in range(0, len(v), 6)]


def string_keys(line):
    m = re.match(r"string \S+ (\d+) (\d+):", line)
    return int(m.group(1)), int(m.group(2))


def text_fields(line):
    m = re.match(r"text \S+: (\S+) (\S+) (\S+) dky (\d+) dka (\d+) font (\d+) size (\d+) mode (\d+) "
                 r"length (\S+) flags (\d+) \[(.*)\]", line)
    check(m is not None, "not a text line: %s" % line)
    g = m.groups()
    return {"x": float(g[0]), "y": float(g[1]), "angle": float(g[2]), "dky": int(g[3]), "dka": int(g[4]),
            "font": int(g[5]), "size": int(g[6]), "mode": int(g[7]), "length": float(g[8]), "flags": int(g[9]),
            "content": g[10]}


def symbol_fields(line):
    v = line.split(":", 1)[1].split()
    return float(v[0]), float(v[1]), float(v[2]), int(v[3])


def near(a, b, eps=1e-6):
    return abs(a - b) <= eps


# ---- Reclassing ----

CLASSES = ('ClassInitStructures Test KEYS "Test"\n'
           'ClassCreate "Zaun" "5" "" SILENT\n'
           'ClassCreate "Mauer" "-7,12" "" SILENT\n'
           'AddAttribut ELN.S5 Pfosten ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut ELN.P3 Draht ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut ELN.T_FKT1 Name ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut ELN.S6 Tor ID/db_ClassObjectByName(Zaun)\n'
           'AddAttribut ELN.P_FKT8 Draht ID/db_ClassObjectByName(Mauer)\n'
           'AddAttribut ELN.S_FKT9 Pfosten ID/db_ClassObjectByName(Mauer)\n'
           'AddAttribut ELN.S11 Pfosten ID/db_ClassObjectByName(Mauer)\n'
           'AddAttribut ELN.T2 Name ID/db_ClassObjectByName(Mauer)\n'
           'AddAttribut ELN.SX Tor ID/db_ClassObjectByName(Mauer)\n')


def rededicate():
    # A fence with keys 5, 3, 7: its string DKY 3 ("Draht") becomes 8, the symbol 5 ("Pfosten") takes the
    # first destination definition of that description (9, before 11), the text (DKY 1, "Name" through the
    # _FKT variant) becomes 2; the symbol 6 ("Tor") has a counterpart without a number and stays.
    scene = (CLASSES + "EdString DKY/3 0 0 3 10 0 1\nEdKeys 5 3 7\nEdSymbol 1 1 0 5\nEdText 2 2 0 250 1 0 Haus\n"
             "EdSymbol 3 3 0 6\nEdString DKY/3 0 5 3 10 5 1\nEdKeys 3\n")
    out = run(scene + "OeDump\nEdOpen 0\nOeClass\nEdRun Rededicate Mauer\nOeDump\nOeClass\nEdUndo\nOeDump\nEdRedo\n"
              "OeDump\n")
    d = obdumps(out)
    check(results(out) == [0], "result %s" % results(out), out)
    before, after, undone, redone = d
    fence = after[0]
    # Class keys -7 (offered only) and 12, then the old keys the class offers: 7; the old 5 and 3 are not.
    check(fence["keys"] == [12, 7], "keys %s" % fence["keys"], out)
    check(string_keys(fence["elements"][0]) == (8, 0), "string DKY %s" % fence["elements"][0], out)
    check(symbol_fields(fence["elements"][1])[3] == 9, "symbol number %s" % fence["elements"][1], out)
    check(text_fields(fence["elements"][2])["dky"] == 2, "text DKY %s" % fence["elements"][2], out)
    check(symbol_fields(fence["elements"][3])[3] == 6, "unmatched symbol %s" % fence["elements"][3], out)
    check(re.findall(r"class: (\S+)", out) == ["Zaun", "Mauer"], "class before and after", out)
    check(undone == before and redone == after, "undo and redo", out)
    check(after[1] == before[1], "other object unchanged", out)

    # SRC/ names the object (here not the open one); the open object stays as it was.
    out = run(CLASSES + "EdString DKY/3 0 0 3 10 0 1\nEdKeys 5\nEdString DKY/3 5 5 3 6 6 1\nEdKeys 5\nEdOpen 1\n"
              "OeRun 0 Rededicate SRC/#O DEST/Mauer\nOeDump\n")
    d = obdumps(out)[-1]
    check(results(out) == [0] and d[0]["keys"] == [12] and string_keys(d[0]["elements"][0]) == (8, 0) and
          d[1]["keys"] == [5] and string_keys(d[1]["elements"][0]) == (3, 0), "SRC/ %s" % d, out)
    # An object of no class gets the keys, its elements keep their numbers; DEST/ goes before the first word.
    out = run(CLASSES + "EdString DKY/3 0 0 3 10 0 1\nEdKeys 7 44\nEdSymbol 1 1 0 5\n"
              "EdRun Rededicate DEST/Mauer Zaun\nOeDump\nOeClass\n")
    o = obdumps(out)[-1][0]
    check(o["keys"] == [12, 7], "keys of a classless object %s" % o["keys"], out)
    check(string_keys(o["elements"][0]) == (3, 0) and symbol_fields(o["elements"][1])[3] == 5,
          "numbers kept %s" % o["elements"], out)
    check("class: Mauer" in out, "now of class Mauer", out)

    # Refusals: an unknown class 2 (nothing changes), no object 1, a plan that may not be written 1.
    out = run(CLASSES + "EdString DKY/3 0 0 3 10 0 1\nEdKeys 5\nOeDump\nEdRun Rededicate Unbekannt\n"
              "EdRun Rededicate\nEdRun Rededicate SRC/PTR_1 Mauer\nEdReadOnly\nEdRun Rededicate Mauer\nOeDump\n"
              "EdRun Rededicate HELP\n")
    d = obdumps(out)
    check(results(out) == [2, 2, 1, 1, 0], "refusals %s" % results(out), out)
    check(d[0] == d[1], "nothing changed", out)
    check("nicht schreibbar" in out and "Rededicate: ordnet" in out, "messages", out)


# ---- LOU files ----

HEAD_R = "&H Probe 3400000 5700000 0 0 0 100 R\n"
HEAD = "&H Probe 3400000 5700000 0 0 0 100\n"


def lou_session(files, script, plan="EdPlan Probe\n"):
    """Runs `script` with the LOU files written into a data directory that PLM$DATA names."""
    with tempfile.TemporaryDirectory() as data:
        for name, content in files.items():
            with open(os.path.join(data, name), "wb") as f:
                f.write(content if isinstance(content, bytes) else content.encode("cp1252"))
        return run(plan + "InitializeParameter PLM$DATA %s/\n" % data + script)


def special(out, n=-1):
    return obdumps(out)[n]


def lou_reader():
    lou = (HEAD_R + "&O N 17 5 -6\n&L K3/2 P/2A 1234 5678 L 2234 5678 R 2000 6000 /3 2500 6500\n"
           "&L3 K4 1234 5678 90 C 1 2 3\n"
           "&S 12 100 200 157080\n&S 13 100\n"
           "&A .IDNR %7% NAM %Haus% LEER STR %Groß%\n"
           "&T K7/1 250/3R 1000 2000 0 %Text%\n&T2 250/3 1000 2000 0 %Fix% 300\n"
           "&TA 180 0 0 0 %eins,zwei,drei%\n&E\n")
    out = lou_session({"A.DAT": lou}, "EdRun DiffLouAndWF CHECK FILE/A\nOeDump 65000\n")
    check(results(out) == [1], "one file read %s" % results(out), out)
    objs = special(out)
    check(len(objs) == 1, "one LOU object %s" % objs, out)
    o = objs[0]
    # The keys, then the key K + 1 = 40001, stored as the 16-bit word 40001 - 65536.
    check(o["keys"] == [5, -6, 40001 - 65536], "keys %s" % o["keys"], out)
    el = o["elements"]
    check(string_keys(el[0]) == (3, 2), "DKY/DKA %s" % el[0], out)
    want = [(3400123.4, 5700567.8, 0, 3, 10, 2), (3400223.4, 5700567.8, 0, 1, 10, 2),
            (3400200, 5700600, 0, 2, 10, 2), (3400250, 5700650, 0, 2, 10, 3)]
    got = points(el[0])
    check(len(got) == 4 and all(all(near(a, b) for a, b in zip(g, w)) for g, w in zip(got, want)),
          "points %s" % got, out)
    got = points(el[1])
    check(string_keys(el[1]) == (4, 0) and len(got) == 2 and near(got[0][2], 9) and got[1][3] == 4 and
          all(near(a, b) for a, b in zip(got[1][:3], (3400000.1, 5700000.2, 0.3))), "3-D points %s" % got, out)
    x, y, a, number = symbol_fields(el[2])
    check((near(x, 3400010), near(y, 5700020), near(a, 1.5708, 1e-5), number) == (True, True, True, 12),
          "symbol %s" % el[2], out)
    check(el[3].startswith("info") and o["info"] == {"NAM": "Haus", "LEER": "", "STR": "Groß"},
          "attributes %s" % o["info"], out)
    texts = [text_fields(e) for e in el if e.startswith("text")]
    check(len(texts) == 3, "three texts %s" % el, out)
    t = texts[0]
    check((t["dky"], t["dka"], t["size"], t["font"], t["content"]) == (7, 1, 250, 3, "Text") and
          near(t["x"], 3400100) and near(t["y"], 5700200), "text %s" % t, out)
    # Without the head section's $OK the letter R does not justify: 1.
    check(t["mode"] == 1, "justification without $OK %s" % t, out)
    check(texts[1]["content"] == "Fix" and near(texts[1]["length"], 300) and texts[1]["flags"] == 1,
          "fitted text %s" % texts[1], out)
    check("Text mit fester Länge 300" in out, "fitted text message", out)
    check(texts[2]["content"] == ",drei" and texts[2]["font"] == 0, "alternative text %s" % texts[2], out)

    # $OK in a head section: the letters L, R, M and any other give 1, 2, 3 and the letter's code. The flag
    # belongs to its file: a file read after it without $OK justifies nothing.
    ok = HEAD_R + "&H3 $OK .DATA 1 2 3 X %ein Kommentar% $ST MK 1 ND 2 ARx abc\n&O 1\n" + "".join(
        "&T 250/3%s 0 0 0 %%t%%\n" % c for c in "LRMQ")
    plain = HEAD_R + "&O 2\n&T 250/3R 0 0 0 %t%\n"
    out = lou_session({"A.DAT": ok, "B.DAT": plain}, "EdRun DiffLouAndWF CHECK FILE/A\n"
                      "EdRun DiffLouAndWF CHECK FILE/B KEY/100\nOeDump 65000\n")
    check(results(out) == [1, 1], "two runs %s" % results(out), out)
    modes = [text_fields(e)["mode"] for e in obdumps(out)[-1][0]["elements"]]
    check(modes == [1], "B read without $OK %s" % modes, out)
    out = lou_session({"A.DAT": ok}, "EdRun DiffLouAndWF CHECK FILE/A\nOeDump 65000\n")
    modes = [text_fields(e)["mode"] for e in obdumps(out)[-1][0]["elements"]]
    check(modes == [1, 2, 3, ord("Q")], "justification with $OK %s" % modes, out)


def lou_head():
    # Without R: "&L" divides by S' = 10, "&L3" takes the numbers as they stand; a CRLF file reads the same;
    # the T number and the name with blanks; a word of 255 characters ends the file.
    lou = (HEAD + "&O 1\n&L 1234 5678\n&L3 1234 5678 90\n&E\n")
    crlf = lou.replace("\n", "\r\n")
    long_word = HEAD + "&O 1\n&L 1 1 2 2\n" + "x" * 255 + "\n&O 2\n&L 3 3 4 4\n"
    named = "&H Plan mit Namen T12 3400000 5700000 0 0 0 100 R\n&O 3\n&L 10 10 20 20\n"
    for files, name in (({"A.DAT": lou}, "LF"), ({"A.DAT": crlf}, "CRLF")):
        out = lou_session(files, "EdRun DiffLouAndWF CHECK FILE/A\nOeDump 65000\n")
        el = special(out)[0]["elements"]
        p2, p3 = points(el[0]), points(el[1])
        check(all(near(a, b) for a, b in zip(p2[0][:3], (123.4, 567.8, 0))), "%s &L %s" % (name, p2), out)
        check(all(near(a, b) for a, b in zip(p3[0][:3], (1234, 5678, 90))), "%s &L3 %s" % (name, p3), out)
    out = lou_session({"A.DAT": long_word}, "EdRun DiffLouAndWF CHECK FILE/A\nOeDump 65000\n")
    check(len(special(out)) == 1, "the long word ends the file %s" % special(out), out)
    # The plan named by the head line is not in the work file: message 3 names it (with its blanks).
    out = lou_session({"A.DAT": named}, "EdRun DiffLouAndWF CHECK FILE/A\nOeDump 65000\n")
    check("Plan Plan mit Namen ist nicht in der Arbeitsdatei" in out, "head name", out)
    check(all(near(a, b) for a, b in zip(points(special(out)[0]["elements"][0])[0][:2], (3400001, 5700001))),
          "offsets after the T number %s" % special(out), out)
    # A UTF-8 file is read as such; a UTF-16 file is refused as unreadable.
    utf8 = (HEAD + "&O 1\n&A NAM %Straße%\n").encode("utf-8")
    utf16 = (HEAD + "&O 1\n").encode("utf-16")
    out = lou_session({"A.DAT": utf8, "B.DAT": utf16}, "EdRun DiffLouAndWF CHECK FILE/A\n"
                      "OeDump 65000\nEdRun DiffLouAndWF CHECK FILE/B\n")
    check(special(out)[0]["info"] == {"NAM": "Straße"}, "UTF-8 %s" % special(out), out)
    check(results(out) == [1, 0] and "B.DAT kann nicht geöffnet werden" in out, "UTF-16 refused", out)


def lou_generated():
    # Forty line strings made with shapely, written as LOU with offsets and a scale; every second one is also
    # in the work file (selected), moved by less than the tolerance. The strings read back equal the shapely
    # lines within the file's resolution, and the partners are found exactly.
    rnd = random.Random(7)
    lines = []
    for i in range(40):
        pts = [(round(rnd.uniform(0, 500), 1), round(rnd.uniform(0, 500), 1)) for _ in range(rnd.randint(2, 6))]
        lines.append(LineString(pts))
    lou = "&H Probe 3400000 5700000 0 0 0 100 R\n"
    scene = ""
    for i, line in enumerate(lines):
        lou += "&O %d\n&L K1 %s\n" % (i + 1, " ".join("%d %d" % (round(x * 10), round(y * 10)) for x, y in line.coords))
        if i % 2 == 0:
            moved = translate(line, 3400000.004, 5700000 - 0.003)
            scene += "EdString %s\nEdKeys %d\n" % (" ".join("%.4f %.4f 1" % c for c in moved.coords), i + 1)
    scene += "EdSelect %s\n" % " ".join(str(i) for i in range(20))
    out = lou_session({"G.DAT": lou}, scene + "EdRun DiffLouAndWF CHECK FILE/G\nOeDump\nOeDump 65000\n")
    work, plan = obdumps(out)[-2], obdumps(out)[-1]
    check(all(o["keys"][-1] == 40000 - 65536 for o in work), "every work-file line found", out)
    check(sorted(o["keys"][0] for o in plan) == list(range(2, 41, 2)), "the odd lines stay in the file's plan", out)
    for o in plan:
        want = translate(lines[o["keys"][0] - 1], 3400000, 5700000)
        got = LineString([(x, y) for x, y, *_ in points(o["elements"][0])])
        check(got.equals_exact(want, 1e-6), "line %d: %s against %s" % (o["keys"][0], got.wkt, want.wkt), out)


def lou_broken():
    # Broken files are read as far as they go: a cut-off pair, an unclosed percent text, elements without
    # their numbers, words where numbers belong, a head line without numbers; nothing crashes and what can be
    # read stays. A file without a last line end keeps its last number.
    cases = [
        ("&O 5\n&L 12", 1, ["keys: 5 -25535"]),
        ("&O 5\n&L 1 2 3", 1, ["1.000000 2.000000 0.000000 1 0 0"]),
        ("&O 5\n&A NAM %offen", 1, ["info Spezialplan.0: NAM=offen"]),
        ("&O 5\n&T 250/3 1 2\n&S 1 2\n&L3 1 2\n&O 6\n", 2, []),
        ("&H\n&O 4\n&L K/ /Z 1 1 2 2\n&O x y\n&L 5 5\n", 2, ["1.000000 1.000000 0.000000 1 0 0 2.000000"]),
        ("&\n%%\n&H3 $ST MK\n.D 1 2 x\n&O 7", 1, ["keys: 7 -25535\n"]),
        ("&O 8\n&L 1 2 3 4", 1, ["1.000000 2.000000 0.000000 1 0 0 3.000000 4.000000"]),
        ("&O 70000 3\n&S 70000 1 1 1\n&S 99999999999999999999 1 1 1\n", 1, ["keys: 3 -25535\n"]),
        ("", 0, []),
    ]
    for text, count, lines in cases:
        out = lou_session({"A.DAT": text}, "EdRun DiffLouAndWF CHECK FILE/A\nOeDump 65000\n")
        plan = special(out)
        dumped = "\n".join(str(o) for o in plan)
        check(results(out) == [1] and len(plan) == count and all(l in out for l in lines),
              "%r: %s" % (text, dumped), out)


# ---- Comparing with the work file ----

def diff_file():
    # Two LOU objects, one of which agrees with a selected object within 0.01 (after the offsets and the
    # scale); the other selected object has no partner. A third object agrees but is not selected.
    lou = (HEAD_R + "&O 5\n&L K1 1234 5678 2234 5678\n&A NAM %Haus%\n"
           "&O 6\n&L 0 0 100 100\n&E\n")
    scene = ("EdString 3400123.405 5700567.8 1 3400223.4 5700567.796 1\nEdKeys 5\nEdInfo NAM Haus\n"
             "EdString 0 0 1 5 5 1\nEdKeys 6\n"
             "EdString 3400123.4 5700567.8 1 3400223.4 5700567.8 1\nEdKeys 5\nEdInfo NAM Haus\nEdSelect 0 1\n")
    out = lou_session({"A.DAT": lou}, scene + "OeDump\nEdRun DiffLouAndWF CHECK FILE/A\nOeDump\nOeDump 65000\n"
                      "EdUndo\nOeDump\n")
    before, after, plan, undone = obdumps(out)
    check(results(out) == [1], "result %s" % results(out), out)
    check(after[0]["keys"] == [5, 40000 - 65536] and after[1]["keys"] == [6] and after[2]["keys"] == [5],
          "keys of the work file %s" % [o["keys"] for o in after], out)
    check(len(plan) == 1 and plan[0]["keys"] == [6, 40001 - 65536], "special plan %s" % plan, out)
    check(undone == before, "undo takes the key back", out)
    check(".\n1 LOU-Dateien gelesen" in out, "console", out)
    # Outside the tolerance, or with another attribute value, there is no partner; NOQTX leaves the attributes
    # out; TOLERANCE/ widens; KEY/ gives other keys.
    for switches, found in (("TOLERANCE/0.001", False), ("", True), ("TOLERANCE/0.01 IGNORE/NAM", True)):
        out = lou_session({"A.DAT": lou}, scene + "EdRun DiffLouAndWF CHECK FILE/A KEY/300 %s\nOeDump\n" % switches)
        check((obdumps(out)[-1][0]["keys"] == [5, 300]) == found, "%s: %s" % (switches, obdumps(out)[-1]), out)
    other = lou.replace("%Haus%", "%Hof%")
    for switches, found in (("", False), ("NOQTX", True), ("IGNORE/nam", True), ("IGNORE/ART", False)):
        out = lou_session({"A.DAT": other}, scene + "EdRun DiffLouAndWF CHECK FILE/A KEY/300 %s\nOeDump\n" % switches)
        check((obdumps(out)[-1][0]["keys"] == [5, 300]) == found, "attributes %s: %s" % (switches, obdumps(out)[-1]),
              out)
    # A second run finds the same partner again: the key of the first run does not count against it.
    out = lou_session({"A.DAT": lou}, scene + "EdRun DiffLouAndWF CHECK FILE/A\nEdRun DiffLouAndWF CHECK FILE/A\n"
                      "OeDump\nOeDump 65000\n")
    check(obdumps(out)[-2][0]["keys"] == [5, 40000 - 65536, 40000 - 65536] and len(obdumps(out)[-1]) == 1,
          "second run %s" % obdumps(out), out)


def diff_files():
    # Without FILE/ every *.DAT of PLM$DATA; a file that cannot be read is reported and not counted; the
    # special segment is rebuilt at each call, even for HELP and without CHECK.
    a = HEAD_R + "&O 1\n&L 0 0 10 10\n"
    b = HEAD_R + "&O 2\n&L 0 0 20 20\n"
    out = lou_session({"A.DAT": a, "b.dat": b, "C.TXT": a, "D.DAT": b"\xff\xfe&\x00H\x00"},
                      "EdRun DiffLouAndWF CHECK\nOeDump 65000\nEdRun DiffLouAndWF\nOeDump 65000\n"
                      "EdRun DiffLouAndWF HELP\nOeDump 65000\n")
    d = obdumps(out)
    check(results(out) == [2, 0, 0], "results %s" % results(out), out)
    check(sorted(o["keys"][0] for o in d[0]) == [1, 2], "both files read %s" % d[0], out)
    check(d[1] == [] and d[2] == [], "rebuilt empty", out)
    check("D.DAT kann nicht geöffnet werden" in out and "2 LOU-Dateien gelesen" in out, "messages", out)
    check(out.count("DiffLouAndWF CHECK: vergleicht") == 2, "help twice", out)
    out = lou_session({}, "EdRun DiffLouAndWF CHECK\nEdRun DiffLouAndWF CHECK FILE/fehlt\n")
    check(results(out) == [0, 0] and "Keine LOU-Datei gefunden" in out and "fehlt.DAT kann nicht" in out,
          "no files %s" % results(out), out)


def ident(objs):
    """Each object as (its keys, the x of its first string's first point, the y of its last point)."""
    out = []
    for o in objs:
        pts = points(o["elements"][0]) if o["elements"] and o["elements"][0].startswith("string") else [(0, 0)]
        out.append((tuple(o["keys"]), round(pts[0][0], 6), round(pts[-1][1], 6)))
    return out


def diff_obj():
    # The open object 0 against the selection: 1 agrees (within 0.01), 2 does not, 3 agrees but is not
    # selected.
    scene = ("EdString 0 0 1 10 0 1\nEdKeys 5\nEdString 0.004 0 1 10 0 1\nEdKeys 5\nEdString 0 0 1 10 1 1\n"
             "EdKeys 5\nEdString 0 0 1 10 0 1\nEdKeys 5\nEdSelect 0 1 2\nEdOpen 0\n")
    all4 = [((5,), 0, 0), ((5,), 0.004, 0), ((5,), 0, 1), ((5,), 0, 0)]
    # Selecting: the matches become the selection, with BOTH the open object as well; none: nothing selected.
    out = run(scene + "EdRun DiffLouAndWF CHECK OBJ\nOeSelected\nEdSelect 0 1 2\nEdRun DiffLouAndWF CHECK OBJ BOTH SEL\n"
              "OeSelected\nEdSelect 0 2\nEdRun DiffLouAndWF CHECK OBJ\nOeSelected\nEdSelect 0 1 2\n"
              "EdRun DiffLouAndWF CHECK OBJ PTR\nOeSelected\n")
    check(re.findall(r"selected:(.*)", out) == [" 1", " 0 1", "", " 0 1 2"], "selections %s" %
          re.findall(r"selected:(.*)", out), out)
    check(results(out) == [0, 0, 0, 0], "results", out)
    for switches, left in (("DEL FORCE", [all4[0], all4[2], all4[3]]), ("BOTH DEL FORCE", [all4[2], all4[3]]),
                           ("NOANGLE TOLERANCE/1 DEL FORCE", [all4[0], all4[3]])):
        out = run(scene + "EdRun DiffLouAndWF CHECK OBJ %s\nOeDump\n" % switches)
        check(ident(obdumps(out)[-1]) == left, "OBJ %s: %s" % (switches, ident(obdumps(out)[-1])), out)
    out = run(scene + "EdRun DiffLouAndWF CHECK OBJ DEL FORCE\nOeDump\nEdUndo\nOeDump\n")
    d = obdumps(out)
    check(len(d[0]) == 3 and ident(d[1]) == all4, "undo brings the object back %s" % ident(d[1]), out)
    # BOTH with asked deletion: the open object (last in the list) is asked first: No keeps it, Yes
    # deletes object 1.
    out = run(scene + "EdRun DiffLouAndWF CHECK OBJ BOTH DEL\nn\nj\nOeDump\n")
    check(ident(obdumps(out)[-1]) == [all4[0], all4[2], all4[3]], "asked %s" % ident(obdumps(out)[-1]), out)
    check(out.count("Gefundenes Objekt löschen?") == 2, "asked twice", out)
    # Without an open object: message 6, result 0.
    out = run("EdString 0 0 1 1 1 1\nEdSelect 0\nOeClose\nEdRun DiffLouAndWF CHECK OBJ\n")
    check(results(out) == [0] and "Kein offenes Objekt" in out, "no open object", out)


def diff_all():
    # A (left edge 10) and B (left edge 10.005) equal, C equal to A but with another key sum, D different.
    a = "EdString 10 0 1 12 5 1\nEdKeys 5\n"
    b = "EdString 10.005 0 1 12 5 1\nEdKeys 5\n"
    c = "EdString 10 0 1 12 5 1\nEdKeys 6\n"
    dd = "EdString 10 0 1 13 5 1\nEdKeys 5\n"
    scene = b + a + c + dd + "EdSelect 0 1 2 3\n"
    A, B, C, D = ((5,), 10, 5), ((5,), 10.005, 5), ((6,), 10, 5), ((5,), 10, 5)
    for switches, left in (("DEL FORCE", [A, C, D]), ("BOTH DEL FORCE", [C, D]), ("PTR", [B, A, C, D])):
        out = run(scene + "EdRun DiffLouAndWF CHECK ALL %s\nOeDump\n" % switches)
        check(ident(obdumps(out)[-1]) == left, "%s: %s" % (switches, ident(obdumps(out)[-1])), out)
    # Selecting: B alone is selected, so that a second run finds nothing to delete.
    out = run(scene + "EdRun DiffLouAndWF CHECK ALL\nOeSelected\nEdSelect 0 1 2 3\nEdRun DiffLouAndWF CHECK ALL BOTH\n"
              "OeSelected\nEdSelect 2 3\nEdRun DiffLouAndWF CHECK ALL\nOeSelected\n")
    check(re.findall(r"selected:(.*)", out) == [" 0", " 0 1", ""], "selections %s" %
          re.findall(r"selected:(.*)", out), out)
    # Asked: No keeps the object and the question moves on.
    out = run(a + b + a + "EdSelect 0 1 2\nEdRun DiffLouAndWF CHECK ALL DEL\nn\nj\nOeDump\nEdUndo\nOeDump\n")
    d = obdumps(out)
    check(len(d[0]) == 2 and out.count("Gefundenes Objekt löschen?") == 2, "No then Yes %s" % ident(d[0]), out)
    check(len(d[1]) == 3, "undo", out)
    # GETBETTER with BETTER/: the object with the greater value is kept, the other reported (3 or 2).
    for first, second in (("2", "10"), ("10", "2")):
        out = run("EdString 10 0 1 12 5 1\nEdInfo Q %s\nEdString 10 0 1 12 5 1\nEdInfo Q %s\nEdSelect 0 1\n"
                  "EdRun DiffLouAndWF CHECK ALL DEL FORCE GETBETTER BETTER/Q NOQTX\nOeDump\n" % (first, second))
        check([o["info"] for o in obdumps(out)[-1]] == [{"Q": "10"}], "better kept %s" % obdumps(out)[-1], out)
    # A duplicate just right of a vertical line is found; two objects without graphics meet.
    out = run("EdString 0 0 1 0 5 1\nEdString 0.005 0 1 0.005 5 1\nEdSelect 0 1\n"
              "EdRun DiffLouAndWF CHECK ALL DEL FORCE\nOeDump\n")
    check(len(obdumps(out)[-1]) == 1, "vertical duplicate within the tolerance %s" % obdumps(out)[-1], out)
    out = run("EdString\nEdInfo A 1\nEdString\nEdInfo A 1\nEdString 0 0 1 1 1 1\nEdInfo A 1\nEdSelect 0 1 2\n"
              "EdRun DiffLouAndWF CHECK ALL DEL FORCE\nOeDump\n")
    check(len(obdumps(out)[-1]) == 2, "objects without points %s" % obdumps(out)[-1], out)
    # The progress dots with the verbose echo bit.
    out = run(scene + "Echo /VERBOSEON\nEdRun DiffLouAndWF CHECK ALL PTR\n")
    check(re.search(r"(\.\n){4}result: 0", out), "a dot per object", out)


def diff_compare():
    # Two objects that differ in one thing each, compared in the ALL mode (a deletion shows that they agree).
    S = "EdString 0 0 3 10 0 1 10 10 1\n"
    cases = [
        (S + "EdSymbol 1 1 0 5\n", S + "EdSymbol 1 1 0 5\n", "", True),
        (S + "EdSymbol 1 1 0 5\n", S + "EdSymbol 1 1 0 6\n", "", False),
        (S + "EdSymbol 1 1 0 5\n", S + "EdSymbol 1.005 1 0 5\n", "", True),
        (S + "EdSymbol 1 1 0 5\n", S + "EdSymbol 1 1 0.5 5\n", "", False),
        (S + "EdSymbol 1 1 0 5\n", S + "EdSymbol 1 1 0.5 5\n", "NOANGLE", True),
        (S + "EdText 2 2 0 250 1 0 Haus\n", S + "EdText 2 2 0 250 1 0 Hof\n", "", False),
        (S + "EdText 2 2 0 250 1 0 Haus\n", S + "EdText 2 2 0 300 1 0 Haus\n", "", False),
        (S + "EdText 2 2 0 250 1 0 Haus\n", S + "EdText 2.004 2 1 250 1 0 Haus\n", "", False),
        (S + "EdText 2 2 0 250 1 0 Haus\n", S + "EdText 2.004 2 1 250 1 0 Haus\n", "NOANGLE", True),
        ("EdString 0 0 3 10 0 1\n", "EdString 0 0 1 10 0 1\n", "", True),
        ("EdString 0 0 3 10 0 1\n", "EdString 0 0 3 10 0 2\n", "", False),
        ("EdString 0 0 3 10 0 1\n", "EdString DKY/2 0 0 3 10 0 1\n", "", False),
        ("EdString 0 0 3 10 0 1\n", "EdString 0 0 3 10 0 1 10 10 1\n", "", False),
        (S + "EdSymbol 1 1 0 5\n", S + "EdSymbol 1 1 0 5\nEdSymbol 1 1 0 5\n", "", False),
        (S + "EdInfo A 1\n", S + "EdInfo A 1\nEdInfo B 2\n", "", False),
        (S + "EdInfo A 1\n", S + "EdInfo A 1\nEdInfo B 2\n", "NOQTX", True),
        (S + "EdInfo A 1\n", S + "EdInfo A 1\nEdInfo B 2\n", "IGNORE/b", True),
        (S + "EdInfo A 1\n", S + "EdInfo a 1\n", "", True),
        (S + "EdInfo A 1\n", S + "EdInfo A 2\n", "", False),
        (S, S + "EdDanglingSets\n", "", False),
        (S, S + "EdDanglingSets\n", "NOSETS", True),
    ]
    for a, b, switches, equal in cases:
        out = run(a + b + "EdSelect 0 1\nEdRun DiffLouAndWF CHECK ALL DEL FORCE %s\nOeDump\n" % switches)
        check(len(obdumps(out)[-1]) == (1 if equal else 2), "%r / %r %s: %s" % (a, b, switches, equal), out)
    # GETBETTER without BETTER/: the object with more attributes is kept.
    out = run(S + "EdInfo A 1\n" + S + "EdInfo A 1\nEdInfo B 2\nEdSelect 0 1\n"
              "EdRun DiffLouAndWF CHECK ALL DEL FORCE GETBETTER NOQTX\nOeDump\n")
    check([o["info"] for o in obdumps(out)[-1]] == [{"A": "1", "B": "2"}], "more attributes kept", out)


def diff_refusals():
    out = run("EdString 0 0 1 1 1 1\nEdSelect 0\nEdOpen 0\n"
              "EdRun DiffLouAndWF CHECK ALL BOTH GETBETTER\nEdRun DiffLouAndWF CHECK OBJ BOTH BETTER/x\n"
              "EdRun DiffLouAndWF CHECK TOLERANCE/-1\nEdRun DiffLouAndWF CHECK KEY/70000\n"
              "EdRun isLineUnderLine a b c\n")
    check(results(out) == [0, 0, 0, 0, 0], "results %s" % results(out), out)
    check(out.count("Falsche oder zu wenige Argumente") == 4, "core error 108 four times", out)
    # A plan that may not be written keeps its objects.
    out = run("EdString 0 0 1 1 1 1\nEdString 0 0 1 1 1 1\nEdReadOnly\nEdSelect 0 1\n"
              "EdRun DiffLouAndWF CHECK ALL DEL FORCE\nOeDump\n")
    check(len(obdumps(out)[-1]) == 2 and "nicht schreibbar" in out, "read-only plan", out)


# ---- Joining objects by attributes ----

def obj(key, attrs, geometry="EdString 0 0 1 1 1 1\n"):
    return geometry + "EdKeys %d\n" % key + "".join("EdInfo %s %s\n" % kv for kv in attrs)


def join_links():
    # Sources (key 1, "nr"), links (key 2, "von" -> "nach"), destinations (key 3, "id").
    scene = (obj(1, [("nr", "a")], "EdString 0 0 1 1 1 1\n") + obj(2, [("von", "a"), ("nach", "X")]) +
             obj(3, [("id", "X")], "EdString 5 5 1 6 6 1\n") + obj(1, [("nr", "b")]) + "EdSelect 0 1 2 3\n")
    cmd = "EdRun JoinObjects SrcKey/1 srcQtx/nr JoinKey/2 JoinSrcQtx/von JoinDestQtx/nach DestKey/3 destQtx/id %s\n"
    for extra in ("", "/ignoreobjattr", "addelemattr/*"):
        out = run(scene + "OeDump\n" + cmd % extra + "OeDump\nEdUndo\nOeDump\n")
        before, after, undone = obdumps(out)
        check(results(out) == [0], "result", out)
        names = [o["name"] for o in after]
        check(len(after) == 3, "source a deleted, b stays %s" % names, out)
        dest = after[1]
        check(dest["info"] == {"id": "X", "nr": "a"} and len(dest["elements"]) == 4,
              "%s: everything copied %s" % (extra, dest), out)
        check(undone == before, "undo", out)
    # A destination that is the source itself neither receives nor loses anything.
    scene = obj(1, [("nr", "a"), ("id", "X")]) + "EdKeys 3\n" + obj(2, [("von", "a"), ("nach", "X")]) + \
        "EdSelect 0 1\n"
    out = run(scene + "OeDump\n" + cmd % "" + "OeDump\n")
    check(obdumps(out)[0] == obdumps(out)[1], "self join", out)


def join_listed():
    # Destination lists "a, b a": a and b join, the second "a" finds its source consumed; source c stays.
    # A second destination that names b as well gets nothing: b went to the first destination walked.
    scene = (obj(1, [("nr", "a"), ("art", "1"), ("liste", "q")]) + obj(1, [("nr", "b"), ("art", "2")]) +
             obj(1, [("nr", "c")]) + obj(3, [("liste", '"a, b a"'), ("ART", "0")], "EdString 9 9 1 8 8 1\n") +
             obj(3, [("liste", "b")], "EdString 7 7 1 8 8 1\n") + "EdSelect 0 1 2 3 4\n")
    out = run(scene + "OeDump\nEdRun JoinObjects SrcKey/1 srcQtx/nr DestKey/3 destQtx/liste /srcQTXisPart\n"
              "OeDump\nEdUndo\nOeDump\n")
    before, after, undone = obdumps(out)
    check([o["keys"] for o in after] == [[1], [3], [3]] and after[0]["info"]["nr"] == "c",
          "two sources joined %s" % after, out)
    dest = after[1]
    strings = [e for e in dest["elements"] if e.startswith("string")]
    check(len(strings) == 3 and len(after[2]["elements"]) == 2, "strings copied %s" % dest, out)
    check(undone == before, "undo", out)
    # appendAttr in another letter case: ART gets ",1" and ",2"; nr, which the destination lacks, is added.
    out = run(scene + "EdRun JoinObjects SrcKey/1 srcQtx/nr DestKey/3 destQtx/liste /srcQTXisPart appendAttr/art\n"
              "OeDump\n")
    dest = obdumps(out)[-1][1]
    # The destination's own "liste" keeps its value against the source's.
    check(dest["info"] == {"liste": "a, b a", "ART": "0,1,2", "nr": "a"}, "appended %s" % dest["info"], out)
    # A value that would grow beyond 2044 characters stays as it was.
    long_value = "x" * 2040
    out = run(obj(1, [("nr", "a"), ("art", "yyyyy")]) + obj(3, [("liste", "a"), ("art", long_value)]) +
              "EdSelect 0 1\nEdRun JoinObjects SrcKey/1 srcQtx/nr DestKey/3 destQtx/liste /srcQTXisPart appendAttr/art\n"
              "OeDump\n")
    check(obdumps(out)[-1][0]["info"]["art"] == long_value and "zu lang" in out, "bound kept", out)
    # addelemattr: only the graphics, each carrying the named attribute as an information record.
    out = run(scene + "EdRun JoinObjects SrcKey/1 srcQtx/nr DestKey/3 destQtx/liste /srcQTXisPart addelemattr/ART\n"
              "OeDump\n")
    dest = obdumps(out)[-1][1]
    copies = [e for e in dest["elements"] if e.startswith("string")][1:]
    check(dest["info"] == {"liste": "a, b a", "ART": "0"} and copies[0].endswith("{art=1}") and
          copies[1].endswith("{art=2}"), "element attributes %s" % dest, out)


def join_equal():
    # Sources a, a, b and one without the attribute; destinations a (twice) and one without: the sources of a
    # go into the first destination a, the one without into the destination without.
    scene = (obj(1, [("nr", "a")]) + obj(1, [("nr", "a")]) + obj(1, [("nr", "b")]) + obj(1, []) +
             obj(3, [("id", "a")], "EdString 7 7 1 8 8 1\n") + obj(3, [("id", "a")], "EdString 9 9 1 8 8 1\n") +
             obj(3, []) + "EdSelect 0 1 2 3 4 5 6\n")
    out = run(scene + "OeDump\nEdRun JoinObjects SrcKey/1 srcQtx/nr DestKey/3 destQtx/id /ignoreobjattr\nOeDump\n"
              "EdUndo\nOeDump\n")
    before, after, undone = obdumps(out)
    check(undone == before, "undo", out)
    check([o["name"] for o in after] == ["Probe.%d" % i for i in range(4)], "b stays %s" % after, out)
    first, second, empty = after[1], after[2], after[3]
    check(len(first["elements"]) == 4 and first["info"] == {"id": "a"}, "first a receives both %s" % first, out)
    check(len(second["elements"]) == 2 and len(empty["elements"]) == 2, "others %s %s" % (second, empty), out)


def join_group():
    scene = (obj(1, [("nr", "a"), ("x", "1")]) + obj(1, [("nr", "a"), ("y", "2")]) + obj(1, [("nr", "a")]) +
             obj(1, [("nr", "b")]) + obj(2, [("nr", "a")]) + "EdSelect 0 1 2 3 4\n")
    out = run(scene + "OeDump\nEdRun JoinObjects SrcKey/1 srcQtx/nr\nOeDump\nEdUndo\nOeDump\n")
    before, after, undone = obdumps(out)
    check(len(after) == 5, "emptied objects stay %s" % after, out)
    check(len([e for e in after[0]["elements"] if e.startswith("string")]) == 3, "strings moved %s" % after[0], out)
    check(after[1]["elements"] == [] and after[2]["elements"] == [], "emptied", out)
    check(after[3] == before[3] and after[4] == before[4], "other value and other key stay", out)
    check(undone == before, "undo", out)


def join_refusals():
    out = run(obj(1, [("nr", "a")]) + obj(1, [("nr", "a")]) + "EdSelect 0 1\nOeDump\n"
              "EdRun JoinObjects srcQtx/nr\nEdRun JoinObjects SrcKey/1\nEdRun JoinObjects SrcKey/x srcQtx/nr\n"
              "EdRun JoinObjects HELP\nEdReadOnly\nEdRun JoinObjects SrcKey/1 srcQtx/nr\nOeDump\n"
              "EdSelect\nEdRun JoinObjects SrcKey/1 srcQtx/nr\n")
    d = obdumps(out)
    check(results(out) == [1, 1, 1, 0, 0, 0], "results %s" % results(out), out)
    check(out.count("SrcKey/ und srcQtx/ fehlen") == 3 and "JoinObjects: vereinigt" in out, "messages", out)
    check(d[0] == d[1] and "nicht schreibbar" in out, "read-only plan unchanged", out)


CASES = {n: f for n, f in list(globals().items()) if callable(f) and n in (
    "rededicate", "lou_reader", "lou_head", "lou_generated", "lou_broken", "diff_file", "diff_files", "diff_obj", "diff_all", "diff_compare", "diff_refusals",
    "join_links", "join_listed", "join_equal", "join_group", "join_refusals")}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
