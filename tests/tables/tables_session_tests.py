#!/usr/bin/env python3
"""Session tests of LoadTable: each kind of table loads through the command, reads back through the core (the
test commands of tabletestverbs), is saved with the work file, and a table with an error leaves the table
loaded before in force."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ARGS = None


class Failure(Exception):
    pass


def check(cond, what, out=None):
    if not cond:
        raise Failure(what + ("" if out is None else "\n--- output ---\n" + out))


class Session:
    def __init__(self, tmp):
        self.tmp = tmp
        self.env = dict(os.environ)
        self.env.update({
            "TERVALO_PLUGINS": ARGS.plugins,
            "TERVALO_DATA": ARGS.data,
            "XDG_CONFIG_HOME": os.path.join(tmp, "config"),
            "HOME": tmp,
            "LC_ALL": "C.UTF-8",
        })

    def run(self, script, workfile="w.wfl"):
        p = subprocess.run([ARGS.bin, workfile], input=(script + "\nEOJ\n").encode(), cwd=self.tmp, env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        out = p.stdout.decode(errors="replace")
        check(p.returncode == 0, "session failed with %d" % p.returncode, out + p.stderr.decode(errors="replace"))
        return out

    def write(self, name, text, encoding="cp1252"):
        path = os.path.join(self.tmp, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode(encoding))


def section(out, start):
    """The lines of the output from the line that starts with `start` to the next prompt-free gap."""
    lines = out.splitlines()
    for i, line in enumerate(lines):
        if line.startswith(start):
            block = [line]
            for more in lines[i + 1:]:
                if not more.startswith(("D", "A", "S", "  ", "plan")) or more.startswith("slot"):
                    break
                block.append(more)
            return block
    return []


KATASTER = """! Kataster
DEF COLVAL rot 255 0 0
DKY 1 RGB 0 0 0 FLAGS 0
DKY 2 5 COLVAL rot 3 TLN 3
DKA 10 SRA 1 45 RGB 200 0 0
KEY 4
AOK 7 9
DKY 7 BLN 100 50 RGB 0 0 255
AOK
KEY 0 32767
SYM 10 20 QTX NUT TEXT Wohnhaus REPLACE SYM 44
"""


def case_signature_table_loads_and_is_saved(s):
    s.write("kat.sig", KATASTER)
    out = s.run("LoadTable SG ./kat.sig 2 ANSWER/j\nTestSignature 2")
    check("Signaturtabelle ./kat.sig geladen: 5 Einträge" in out, "load report", out)
    check("slot 2 names './kat.sig'" in out, "name list", out)
    check("D1 keys 0-32767 dky 1-1 type 0 colour 00000000" in out, "first drawing entry", out)
    check("D2 keys 0-32767 dky 2-5 type 3 colour 00000000 size 3" in out, "COLVAL then TLN", out)
    check("A1 keys 0-32767 dka 10-10 type 0 colour 00c80000 secondary 0 hatch 1 45 flags 80" in out, "area", out)
    check("D3 keys 4-4 dky 7-7 type 0 colour 000000ff" in out and "pattern 2" in out, "key range", out)
    check("D4 keys 7-9 dky 7-7" in out, "further key range", out)
    check("S1 keys 0-32767 symbols 10-20 target 44 flags 0 if NUT kind 5" in out, "replacement", out)
    again = s.run("TestSignature 2")
    check(section(again, "slot 2") == section(out, "slot 2"), "slot after a restart", again)


BAD_TABLES = [
    ("syntax.sig", "DKY 1 RGB 0 0 0\nDKY 2 RGB 0 0\nXYZ\n", "Zeile 3"),
    ("range.sig", "DKY 1\nDKY 2 RGB 300 0 0\n", "Zeile 2: Farbanteil 300"),
    ("colour.sig", "DKY 1 COLVAL lila\n", "Zeile 1: unbekannte Farbe \"lila\""),
    ("include.sig", "DKY 1\nINCLUDE fehlt\n", "Zeile 2: eingebundene Tabelle \"fehlt\" nicht gefunden"),
    ("cycle.sig", "DKY 1\nINCLUDE ./cycle.sig\n", "Zyklus"),
    ("slots.sig", "".join("AOK %d\n" % i for i in range(13)), "Zeile 13: mehr als 12 weitere"),
    ("empty.sig", "! nur ein Kommentar\n", "leere Tabelle"),
]


def case_signature_errors_keep_the_table_in_force(s):
    s.write("kat.sig", KATASTER)
    for name, text, _ in BAD_TABLES:
        s.write(name, text)
    s.write("utf16.sig", "DKY 1 RGB 0 0 0\n".encode("utf-16"))
    script = "LoadTable SG ./kat.sig 2 ANSWER/j\nTestSignature 2\n"
    for name, _, _ in BAD_TABLES + [("utf16.sig", "", "")]:
        script += "LoadTable SG ./%s 2 ANSWER/j\nNoOperationOutput %%errorlevel%%\n" % name
    script += "TestSignature 2"
    out = s.run(script)
    for name, _, says in BAD_TABLES:
        check(("Tabelle ./%s" % name) in out and says in out, "error of " + name, out)
    check("./utf16.sig: nicht in Codeseite 1252 lesbar (UTF-16)" in out, "code page", out)
    blocks = [i for i, line in enumerate(out.splitlines()) if line.startswith("slot 2")]
    check(len(blocks) == 2, "two listings", out)
    lines = out.splitlines()
    check(section("\n".join(lines[blocks[0]:]), "slot 2") == section("\n".join(lines[blocks[1]:]), "slot 2"),
          "the table loaded before is in force", out)


def case_screen_tables_and_table_parts(s):
    s.write("a.sig", "DKY 1 RGB 1 0 0\n")
    s.write("b.sig", "DKY 2 RGB 2 0 0\nDKA 2 RGB 2 0 0\n")
    s.write("c.sig", "DKY 3 RGB 3 0 0\n")
    out = s.run("LoadTable ST ./a.sig ANSWER/j\nLoadTable ST ./b.sig ANSWER/n\nLoadTable ST ./c.sig TEMPORAER ANSWER/n\n"
                "TestSignature 2\nTestSignature 3\n"
                "LoadTable SG ./b.sig 2 DELETE\nTestSignature 2\nLoadTable SG ./B.SIG 3 DELETE\nTestSignature 3")
    check("slot 2 names './a.sig,./b.sig,./c.sig' draw 1 dlt 0 sig 1" in out, "slot 2 names", out)
    check("slot 3 names './a.sig,./b.sig' draw 0 dlt 0 sig 0" in out, "slot 3 names", out)
    check("slot 2 names './a.sig,./c.sig'" in out, "part deleted from slot 2", out)
    after = out.split("slot 2 names './a.sig,./c.sig'")[1]
    check("dky 2-2" not in after.split("slot 3")[0] and "dky 3-3" in after, "entries of the part gone", out)
    check("slot 3 names './a.sig'" in out and "A1" not in out.split("slot 3 names './a.sig'")[1], "slot 3", out)


SYMBOLS = """! Kataster-Grundsymbole
FIG 1 ! Grenzpunkt
DKY 1 CIT 0 0 50000
FIE
FIG 2 KEY 3 ! Gebaeude
DKY 2 PLG -100000 -100000 100000 -100000 100000 100000 -100000 100000
QTX "NAM" "Gebaeude"
FIE
"""


def case_symbols_load_replace_and_keep(s):
    s.write("sym.sym", SYMBOLS)
    s.write("bad.sym", "FIG 1 LIN 0 FIE\n")
    out = s.run("LoadTable SY ./sym.sym ANSWER/n\nLoadTable SY ./sym.sym ANSWER/n\nLoadTable SY ./bad.sym ANSWER/j\n"
                "NoOperationOutput %errorlevel%\nTestSegment 65534")
    check(out.count("Tabelle ./sym.sym geladen: 2 Figuren") == 2, "both loads", out)
    check(out.count("plan sym objects 2") == 1 and "plan bad" not in out and "sym(" not in out,
          "one plan of the table", out)
    check("Tabelle ./bad.sym, Zeile 1: Syntaxfehler bei \"FIE\"" in out, "error", out)
    check("  object 2 key 3 NAM=Gebaeude" in out, "figure with its key and information", out)
    check("(0.5 0 3) (0 -0.5 2)" in out, "circle", out)
    again = s.run("TestSegment 65534")
    check("  object 2 key 3 NAM=Gebaeude" in again, "symbols saved with the work file", again)


def case_libraries_add_a_plan_each_load(s):
    s.write("lib.sym", SYMBOLS)
    out = s.run("LoadTable LIB ./lib.sym ANSWER/n\nLoadTable LIB ./lib.sym ANSWER/n\nTestSegment 65509")
    check("plan lib objects 2" in out and "plan lib(2) objects 2" in out, "two plans", out)


WIDTHS = """32
A 10 1 2
A 12 2
B 8 3
LIN 0 48 10 58
LIN 10 58 20 48
PLG 0 48 8 48 8 60
"""


def case_tables_in_the_ruz_format(s):
    ruz = open(os.path.join(ARGS.demo, "150", "musterdorf.RUZ"), "rb").read()
    s.write("r.sym", ruz)
    s.write("bib.RUZ", ruz)
    out = s.run("LoadTable SY ./r.sym ANSWER/n\nLoadTable LIB ./bib ANSWER/n\nLoadTable SY ./fehlt ANSWER/n\n"
                "LoadTable DETAIL ./bib ANSWER/n\nLoadTable DETAIL ./bib ANSWER/n\n"
                "TestSegment 65534\nTestSegment 65509\nTestSegment 65508")
    check("Tabelle ./fehlt nicht gefunden" in out, "missing table", out)
    check("plan r objects 138" in out and "plan bib objects 138" in out, "both read through the RUZ converter", out)
    check(out.count("plan bib objects 138") == 2 and "bib(2)" not in out,
          "the detail table once: a second load replaces its plan", out)
    check("FLSTNR=" in out, "the plan's objects", out)


def case_character_width_table(s):
    s.write("z.dat", WIDTHS)
    s.write("bad.dat", "A 10 1\nLIN 0 0 1 1\nKEY 3\n")
    out = s.run("LoadTable CH ./z.dat 0 ANSWER/j\nLoadTable CH ./bad.dat 0 ANSWER/j\nTestSegment 65532\n"
                "TestTextLength 0 AB")
    check("Zeichentabelle ./z.dat geladen: 4 Zeichen" in out, "report", out)
    check("Tabelle ./bad.dat, Zeile 3" in out, "error", out)
    check("  object 65 key - Breite=16" in out and "  object 97 key - Breite=19" in out, "A and a", out)
    check("  object 66 key - Breite=12" in out, "B", out)
    check("length 28.0" in out, "text length from the widths", out)


def case_derived_character_sets(s):
    s.write("z.dat", WIDTHS)
    out = s.run("MakeCharsets\nLoadTable CH ./z.dat 0 ANSWER/j\nMakeCharsets\nMakeCharsets\nTestSegment 65532\n"
                "TestTextLength 3 AB")
    check("Zeichensatz 2: kein Zeichensatz 0 in der Arbeitsdatei" in out, "no set 0 yet", out)
    check(out.count("Zeichensatz 9: 4 Zeichen") == 2, "every set made", out)
    check(out.count("  object %d key - Breite=9" % (2 * 256 + 65)) == 1, "narrow A, once after two runs", out)
    check("  object %d key - Breite=22" % (3 * 256 + 65) in out, "wide A", out)
    # The slanted A of set 4: (10, 10) in grid units is sheared by 0.3 of its height.
    slanted = out.split("  object %d key" % (4 * 256 + 65))[1].splitlines()[1]
    check("(8.125e-07 6.25e-07 1)" in slanted, "slant", out)
    check("length %.1f" % (22 + 16) in out, "widths of a derived set", out)


def case_display_signature_commands(s):
    s.write("a.sig", "DKY 1 RGB 1 0 0\nDKA 2 RGB 2 0 0\n")
    out = s.run("LoadTable ST ./a.sig ANSWER/j\n"
                "DisplaySignatur RGB KEY/5 DKY/7-9 DKA/0-0 RED/10 GREEN/20 BLUE/30 SIZE/35\n"
                "DisplaySignatur SEL IDX/1 DKY OFF\nDisplaySignatur DIS\n"
                "Declare ret\nExec RETURNADRESS/ret \"DisplaySignatur RET KEY/5\"\nNoOperationOutput %ret%\n"
                "RestoreDisplaySig\nDisplaySignatur DIS\n"
                "DisplaySignatur DEL KEY/0-32767 DKY/1\n\nTestSignature 2")
    check("Schlüssel 0-32767 DKY 1 RGB 1 0 0 OFF 1" in out, "hidden entry", out)
    check("Schlüssel 5 DKY 7-9 RGB 10 20 30 ON 2" in out, "added entry", out)
    check("LINE|5|5|7|9" in out and "LINE|0|32767|1|1" in out and "AREA|0|32767|2|2" in out, "RET", out)
    check("Schlüssel 0-32767 DKY 1 RGB 1 0 0 ON 1" in out, "restored from slot 3", out)
    listing = out.split("slot 2 names")[1]
    check("dky 1-1" not in listing and "dka 2-2" in listing, "deleted entry", out)


def case_character_geometry_table(s):
    s.write("g.sym", "**eins\nLI 0 0 0 0 100000 100000\n**zwei\nSY 0 0 0 0 eins 0 90 0\n")
    out = s.run("LoadTable CH ./g.sym 1 ANSWER/j\nTestSegment 65532")
    check("  object 257 key - Breite=200" in out and "  object 258 key - Breite=200" in out, "glyphs", out)
    check("(1 1 1)" in out, "line", out)


def case_sheet_header_table(s):
    s.write("kopf.hea", "FIG 1 FRM 0 0 10000 5000 REF 1 FRM 0 0 20000 10000 TEX 100 100 0 #FLUR FIE\n")
    out = s.run("LoadTable HD ./kopf ANSWER/n\nTestSegment 65528")
    check("plan kopf objects 1" in out, "plan", out)
    check("Range=0.000000 0.000000 0.200000 0.100000" in out, "range", out)
    check("text '%FLUR%'" in out, "text", out)


def case_numbered_sheet_header_along_its_path_variable(s):
    s.write("kopf/HEAD12.DAT", "FIG 7 KEY 2 TEX 0 0 0 $Blatt$ FIE\n")
    out = s.run("InitializeParameter PLM$TABLES_HEA %s\nLoadTable HD 12 ANSWER/n\nTestSegment 65528"
                % os.path.join(s.tmp, "kopf"))
    check("plan HEAD12 objects 1" in out and "  object 7 key 2" in out and "text 'Blatt'" in out, "HEAD12", out)


def case_display_table(s):
    s.write("d.dlt", "K 5\nD 12/3\nA 7/14\n")
    out = s.run("LoadTable LT ./d ANSWER/j\nTestSignature 2\nTestSignature 3")
    check("slot 2 names './d' draw 1 dlt 1 sig 0" in out, "slot 2", out)
    check("D1 keys 5-5 dky 12-12 type 0 colour 00000000 size 0 style 0 sym 0 0 0 colno 4 pattern 0" in out, "D", out)
    check(out.count("A1 keys 5-5 dka 7-7") == 2, "both slots", out)


def case_attribute_text_table(s):
    s.write("t.atx", "! Attributtexte\n12 3 NAM 1 2 3 4 5 6 7 '-abc' 'L5'\nXYZ 1\n")
    out = s.run("LoadTable AT ./t\nTestSegment 65527")
    check("  object 2 key - ATXTAB=<168 bytes> ATXFIXTEXT=<5 bytes>" in out, "records and pool", out)


def case_text_table(s):
    s.write("t.tex", "! Strassen\n12   Hauptstraße  \n0 null\nabc\n7\n13\tAm Anger\r\n")
    s.write("u16.tex", "5 fünf\n".encode("utf-16"))
    out = s.run("LoadTable TX ./t ANSWER/j\nEcho <db_GetTextbuffer(12)>\nEcho <db_GetTextbuffer(13)>\n"
                "LoadTable TX ./fehlt ANSWER/j\n"
                "LoadTable TX ./u16 ANSWER/j\nEcho <db_GetTextbuffer(12)>\nLoadTable TX ./t ANSWER/n\n"
                "TestSegment 65522")
    check("Texttabelle" in out and "geladen: 2 Einträge" in out, "load report", out)
    check("Zeile 3: keine Eintragsnummer" in out and "Zeile 4: keine Eintragsnummer" in out, "bad lines", out)
    check("Zeile 5" not in out, "a line of its number alone is skipped quietly", out)
    check("<Hauptstraße>" in out and "<Am Anger>" in out, "entries read back through the core", out)
    check("nicht geöffnet werden: ./fehlt" in out, "missing table", out)
    check("Tabelle ./u16.tex: UTF-16; die Tabelle wurde nicht geladen" in out, "code page", out)
    check(out.count("<Hauptstraße>") == 2, "a failed load leaves the table in force", out)
    check("plan t objects 1" in out and out.count("text 'Hauptstraße'") == 2, "loaded twice, kept twice", out)
    again = s.run("Echo <db_GetTextbuffer(13)>")
    check("<Am Anger>" in again, "text table saved with the work file", again)
    cleared = s.run("LoadTable TX ./t ANSWER/j\nTestSegment 65522")
    check(cleared.count("text 'Hauptstraße'") == 1, "yes clears the tables loaded before", cleared)


def case_attribute_text_table_missing_removes_it(s):
    s.write("t.atx", "12 3 NAM 1 2 3 4 5 6 7 '-abc' 'L5'\n")
    out = s.run("LoadTable AT ./fehlt\nLoadTable AT ./t\nTestSegment 65527\nLoadTable AT ./fehlt\n"
                "TestSegment 65527")
    check("Attributtexttabelle nicht geladen" in out, "nothing to remove", out)
    check("ATXTAB=<112 bytes>" in out, "loaded", out)
    check("die Tabelle der Arbeitsdatei wurde entfernt" in out, "removed", out)
    check(out.count("ATXTAB=") == 1, "gone after the missing file", out)


def case_signature_slots_read_back_through_anygetinfo(s):
    s.write("a.sig", "DKY 1 RGB 1 0 0\n")
    s.write("b.sig", "DKY 2 RGB 2 0 0\n")

    def ask(words):
        return 'Exec RETURNADRESS/r "AnyGetinfo %s"\nEcho <%%r%%>\n' % words
    out = s.run("Declare r\nLoadTable ST ./a.sig ANSWER/j\nLoadTable ST ./b.sig ANSWER/n DEFAULTDRAW\n" +
                ask("ROOT SIGNATUR NAME 2") + ask("ROOT SIGNATUR NAME 3") +
                ask("ROOT XFLAG 10 2") + ask("ROOT XFLAG 14 2") + ask("ROOT XFLAG 13 2") +
                "LoadTable SG ./b.sig 2 DELETE\n" + ask("ROOT SIGNATUR NAME 2") +
                "LoadTable SG ./a.sig SLOT/Strassen ANSWER/j\n" +
                'Declare slot\nExec RETURNADRESS/slot "AnyGetinfo ROOT SIGNATUR GETSLOT Strassen"\n' +
                ask("ROOT SIGNATUR NAME %slot%") + ask("ROOT SIGNATUR SLOTNAME %slot%"))
    lines = [l.strip() for l in out.splitlines() if l.strip().startswith("<")]
    check(lines[:5] == ["<./a.sig,./b.sig>", "<./a.sig,./b.sig>", "<0>", "<1>", "<0>"],
          "names of slots 2 and 3, display parameters 522, 526 and 525 of slot 2", out)
    check(lines[5] == "<./a.sig>", "a table part deleted", out)
    check(lines[6:] == ["<./a.sig>", "<Strassen>"], "a slot by its name", out)


def case_unknown_kind_and_help(s):
    out = s.run("LoadTable QQ x\nNoOperationOutput %errorlevel%\nLoadTable HELP")
    check(out.count("LoadTable Art Tabelle") == 2, "help", out)


def case_demo_start_loads_the_default_tables(s):
    shutil.copytree(ARGS.demo, s.tmp, dirs_exist_ok=True)
    s.env["TERVALO_DEMO"] = s.tmp
    out = s.run("TestSignature 2\nTestSegment 65534\nTestTextLength 0 Flur", workfile="demo.wfl")
    check("slot 2 names 'kataster'" in out, "signature table", out)
    check("plan kataster" in out, "symbol table", out)
    check("length 612.0" in out, "character widths of the stroke font", out)


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("case")
    ap.add_argument("--bin", required=True)
    ap.add_argument("--plugins", required=True)
    ap.add_argument("--data", required=True)
    ap.add_argument("--demo", required=True)
    ARGS = ap.parse_args()
    fn = globals().get("case_" + ARGS.case)
    if not fn:
        print("no such case", ARGS.case)
        return 2
    tmp = tempfile.mkdtemp(prefix="tervalo-tables-")
    try:
        fn(Session(tmp))
    except Failure as e:
        print("FAIL:", e)
        return 1
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
