#!/usr/bin/env python3
"""Session tests of a newcomer's mistakes with a known command: a switch it does not know, a value that is no
number, an unknown comparison or attribute in a condition, a path variable that is not set. Each gets a message
that names the word (and the command's failure result where it has one for bad arguments); a correct line of
the same command gets none. Also: every command answers HELP with a help text, a text a typed function answers
is shown, and EOJ says that it saved the work file."""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_tests as st  # noqa: E402
from session_tests import check  # noqa: E402

from firstuse_tests import Terminal, write_parcel_shapefile  # noqa: E402

UNKNOWN = "%s: den Schalter %s kennt dieser Befehl nicht, er wird übergangen"
REFUSED = "%s: den Schalter %s kennt dieser Befehl nicht, der Befehl wird nicht ausgeführt"
NO_OPERATOR = "CONDITION: %s: diesen Vergleich gibt es nicht"
NO_ATTRIBUTE = "CONDITION: %s: kein geprüftes Element hat dieses Attribut"
NO_FUNCTION = "SelectDB: WHERE %s(…): diese Funktion gibt es nicht"
NO_REFERENCE = "SelectDB: WHERE $%s: kein Objekt hat dieses Attribut"
SELECTED = "%d Objekte selektiert"
NO_NUMBER = '%s: %s: "%s" ist keine Zahl, der Wert wird nicht genommen.'


def result_of(line):
    """A script line that runs `line` and prints its result after "Ergebnis "."""
    return 'Declare r\nExec RETURNADRESS/r "%s"\nEcho Ergebnis %%r%%\n' % line.replace('"', '""')


def case_mistakes_name_the_word(s):
    write_parcel_shapefile(s, "flur")
    setup = "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN SILENT\n" % s.tmp
    # (family, line, what the output must hold, what it must not hold, the result or None)
    table = [
        ("switch", "SetFullRange /FOO", UNKNOWN % ("SetFullRange", "/FOO"), None, None),
        ("switch", "AdjustPlanLimits /SHRINKEN", UNKNOWN % ("AdjustPlanLimits", "/SHRINKEN"), None, None),
        # A known switch, also abbreviated, is no mistake.
        ("switch", "AdjustPlanLimits /SHRINK", None, "kennt dieser Befehl nicht", None),
        ("switch", "AdjustPlanLimits /SHR", None, "kennt dieser Befehl nicht", None),
        ("switch", "Echo /VERBOSEON", None, "kennt dieser Befehl nicht", None),
        # Commands that would act other than meant refuse the switch with their failure result, before acting.
        ("switch", "ZoomOut /FOO", REFUSED % ("ZoomOut", "/FOO"), "er wird übergangen", "1"),
        ("switch", "SelectPlans /SEGX", REFUSED % ("SelectPlans", "/SEGX"), None, "1"),
        ("switch", "Select NEW KEY/1 /SILENTX", REFUSED % ("Select", "/SILENTX"), None, "-1"),
        ("switch", "Save /BATCH", REFUSED % ("Save", "/BATCH"), None, "1"),
        ("switch", 'Select NEW CONDITION/O "#( FLSTNR 2 )" EQ 1 /SILENT', None,
         ("kennt dieser Befehl nicht", "Objekte selektiert"), None),
        ("switch", "SetWindow /SEL", None, "kennt dieser Befehl nicht", None),
        ("value", "SelectPlans TYP/abc NAM/flur.shp", NO_NUMBER % ("SelectPlans", "TYP/abc", "abc"), None, None),
        ("value", "Print /batch WIDTH/abc DRIVER/PNG PLOTTER/%s/b.png" % s.tmp,
         NO_NUMBER % ("Print", "WIDTH/abc", "abc"), None, None),
        ("value", "Print /batch WIDTH/300 DRIVER/PNG PLOTTER/%s/c.png" % s.tmp, None, "keine Zahl", None),
        ("operator", "DBquery $FLSTNR FROM ALL OBJECT QTX FLSTNR GTX 5",
         "DBquery: QTX FLSTNR GTX: diesen Vergleich gibt es nicht", None, "-1"),
        ("operator", "DBquery $FLSTNR FROM ALL OBJECT QTX FLSTNR GT 5", None, "diesen Vergleich", None),
        # Select's conditions: the comparison after a clause and inside its expression; nothing passes.
        ("operator", 'Select NEW CONDITION/O "#( $typ OBJECT )" GTX 0', (NO_OPERATOR % "GTX", SELECTED % 0), None,
         None),
        ("operator", 'Select NEW CONDITION/O "#( ( FLSTNR GTX 1 ) )" GE 1', (NO_OPERATOR % "GTX", SELECTED % 0),
         None, None),
        ("operator", 'Select NEW CONDITION/O "#( ( FLSTNR GT 1 ) )" GE 1', SELECTED % 1, "diesen Vergleich", None),
        ("attribute", 'Select NEW CONDITION/O "#( FLSTNRX 1 )" EQ 1', (NO_ATTRIBUTE % "FLSTNRX", SELECTED % 0), None,
         None),
        ("attribute", 'Select NEW CONDITION/O "#( FLSTNR 1 )" EQ 1', SELECTED % 1, "dieses Attribut", None),
        # SelectDB's WHERE: a function that is none lets no object pass (a failed call answered 1 before).
        ("operator", 'SelectDB FLSTNR FROM ALL "" WHERE "m_gtx($FLSTNR 1)"', NO_FUNCTION % "m_gtx", None, ""),
        ("operator", 'SelectDB FLSTNR FROM ALL "" WHERE "m_gt($FLSTNR 1)"', None, "diese Funktion", '"2"'),
        ("attribute", 'SelectDB FLSTNR FROM ALL "" WHERE "m_gt($FLSTNRX 1)"', NO_REFERENCE % "FLSTNRX", None, ""),
        ("attribute", 'SelectDB FLSTNR FROM ALL "" WHERE "m_gt($FLSTNR 5)"', None, "dieses Attribut", ""),
        ("attribute", "DBquery $FLSTNR FROM ALL OBJECT QTX FLSTNRX EQ 17",
         "DBquery: QTX FLSTNRX: kein durchsuchtes Element hat dieses Attribut", None, None),
        ("variable", "Load FORMAT/SHP NAME/flur VARIABLE/PLM$DATN",
         "Load: VARIABLE/PLM$DATN: die Pfadvariable ist nicht gesetzt, nichts wurde geladen", None, "1"),
    ]
    for family, line, must, must_not, result in table:
        script = setup + (result_of(line) if result is not None else line + "\n") + "ExitWithoutSave\nj\n"
        rc, out, err = s.run(["a.wfl"], script)
        what = "%s: %s" % (family, line)
        for text in (must,) if isinstance(must, str) else must or ():
            check(text in out, what + " says " + text, out + err)
            check(out.count(text) == 1, what + " says it once", out)
        for text in (must_not,) if isinstance(must_not, str) else must_not or ():
            check(text not in out, what + " does not say " + text, out + err)
        if result is not None:
            check(re.search(r"^ *Ergebnis ?%s$" % re.escape(result), out, re.M), what + " gives result " + result, out)


def case_waiting_command_says_its_mistake_before_it_reads(s):
    # A waiting command refuses the unknown switch before it takes the next line as its input: the lines that
    # follow run as commands.
    rc, out, err = s.run(["a.wfl"], "ComputeArea /FOO\nTestEcho danach\n#CON\nTestEcho zuletzt\nExitWithoutSave\nj\n")
    said = out.find(REFUSED % ("ComputeArea", "/FOO"))
    check(said >= 0, "the switch is named", out + err)
    later = out.find("danach")
    check(later > said, "the next line runs after the message", out)
    # A switch that only warns is still said before the command waits.
    rc, out, err = s.run(["a.wfl"], "ComputeDistanceOfTwoPoints /FOO\n#CON\nTestEcho zuletzt\nExitWithoutSave\nj\n")
    said = out.find(UNKNOWN % ("ComputeDistanceOfTwoPoints", "/FOO"))
    check(said >= 0, "the warned switch is named", out + err)
    later = out.find("zuletzt")
    check(later < 0 or said < later, "before the lines that follow", out)


def case_typed_function_shows_its_answer(s):
    write_parcel_shapefile(s, "flur")
    t = Terminal(s, ["a.wfl"])
    t.read_until("> ")
    t.type("InitializeParameter PLM$DATEN %s" % s.tmp)
    t.read_until("> ")
    t.type("Load FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN SILENT")
    t.read_until("> ")
    t.type('SelectDB FLSTNR FROM ALL "" /SELECT_NEW')
    t.read_until("> ")
    t.type("SelectDB FLSTNR FROM SELECTION")
    got = t.read_until("> ")
    check('"1"\n"2"\n' in got.replace("\r", ""), "the values are shown", got)
    t.type("EOJ")
    check(t.finish() == 0, "exit code")
    # From a pipe the answer stays the script's.
    rc, out, _ = s.run(["b.wfl"], "InitializeParameter PLM$DATEN %s\nLoad FORMAT/SHP NAME/flur VARIABLE/PLM$DATEN "
                       "SILENT\nSelectDB FLSTNR FROM ALL \"\" /SELECT_NEW\nSelectDB FLSTNR FROM SELECTION\n"
                       "ExitWithoutSave\nj\n" % s.tmp)
    check('"' not in out, "a script's line shows no answer", out)


def case_eoj_says_the_work_file_was_saved(s):
    # Typed at the terminal, EOJ says that it saved; a script's EOJ stays quiet as the rest of the script.
    t = Terminal(s, ["a.wfl"])
    t.read_until("> ")
    t.type("EOJ")
    got = t.read_until("gespeichert")
    check(t.finish() == 0 and "Arbeitsdatei a.wfl gespeichert" in got, "saved and said so", got)
    check(os.path.getsize(s.path("a.wfl")) > 0, "the work file is there")
    rc, out, err = s.run(["a.wfl"], "EOJ\n")
    check(rc == 0 and "gespeichert" not in out, "a piped EOJ says nothing more", out + err)


def case_begin_ioblock_keeps_the_input_around_it(s):
    # The block reads on a level of its own and removes only what it pushed: the command file that ran it goes
    # on after its End (removing every input level would drop "nach dem Block" and what follows).
    s.write("aussen.cmd", "Begin /IOBLOCK\nDeclare x\nValue x VALUE/drinnen\nEcho im Block %x%\nEnd\n"
            "Echo nach dem Block\n")
    rc, out, err = s.run(["a.wfl"], "@%s\nEcho danach\nExitWithoutSave\nj\n" % s.path("aussen.cmd"))
    check("im Block drinnen\n" in out and "nach dem Block\n" in out and "danach\n" in out,
          "the block ran and the input around it goes on", out + err)


def case_vector_description_error_on_the_console(s):
    # The parser's message reaches the user: on the session's console (standard output), not standard error.
    s.write("kaputt.vec", "<Graphs>\n<Symbols>\n")
    rc, out, err = s.run(["a.wfl"], 'xxxxx "%s"\nExitWithoutSave\nj\n' % s.path("kaputt.vec"))
    check("parse error" in out and "parse error" not in err, "the line is on the console", out + "\n---\n" + err)


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-mistakes-"))
