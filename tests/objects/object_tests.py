#!/usr/bin/env python3
"""Session tests of the object commands: deleting objects, elements, points, symbols and attributes, the
attribute search, keys, dates and drawing order. The launcher runs command scripts that build objects with
the editing tests' commands (EdString, EdText, EdSymbol, EdInfo, EdKeys ...) and this directory's (Ob...);
the work file is dumped after each command, and every changing command is undone and redone."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "editing"))
from edit_tests import (check, run, dumps, results, pts_of, same_points, undo_redo_script,  # noqa: E402
                        check_undo, P, main as run_case)


def records(out):
    """Every records listing of the output: a list of sets of "where name=value"."""
    found, cur = [], None
    for l in out.splitlines():
        if l == "records:":
            cur = set()
        elif l == "end records":
            found.append(cur)
            cur = None
        elif cur is not None and l.startswith("record "):
            cur.add(l[len("record "):])
    return found


def selections(out):
    return [[int(x) for x in l.split()[1:]] for l in out.splitlines() if l.startswith("selected:")]


def infos(d, obj):
    return {k.split(" ", 2)[2]: v for k, v in d.items() if k.startswith("info Probe.%d:" % obj) or
            k.startswith("info Probe.%d " % obj)}


def objects_of(d):
    return sorted(k.split()[1] for k in d if k.startswith("keys "))


# Three objects: a line with a text, a second line, a third one far away.
BASE = ("EdString 0 0 3 10 0 1\nEdText 5 5 0 250 1 0 Hallo\nEdInfo NAME Meier\n"
        "EdString 20 0 3 30 0 1\nEdInfo NAME Schulz\nEdString 100 100 3 110 100 1\nEdOpen 0\nEdDump\n")


def delete_object():
    # The open object, confirmed; undo brings it back with its elements and attributes.
    out = run(BASE + undo_redo_script("EdRun DeleteObject\nj\n"))
    d = check_undo(out, None, "", "DeleteObject")
    check(objects_of(d) == ["Probe.0", "Probe.1"] and d["info Probe.0 NAME"] == "Schulz", "deleted the first", out)
    # Refused: nothing changes, result 1.
    out = run(BASE + "EdRun DeleteObject\nn\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "refused", out)
    # Deleting what does not exist: the open object is gone after the first deletion.
    out = run(BASE + "EdRun DeleteObject /FORCE\nEdRun DeleteObject /FORCE\nEdDump\n")
    check(results(out) == [0, 1], "second deletion without an object: %s" % results(out), out)
    check(re.search(r"[Kk]ein.*Objekt|[Nn]o .*object", out), "the missing object is named", out)
    check(len(objects_of(dumps(out)[-1])) == 2, "one deleted", out)
    # ID/ names the object; the selection goes whole with FORCE, in one undo step.
    out = run(BASE + undo_redo_script("ObRun DeleteObject /FORCE ID/{2}\n"))
    d = check_undo(out, None, "", "DeleteObject ID/")
    check(objects_of(d) == ["Probe.0", "Probe.1"] and "info Probe.1 NAME" in d, "ID/ deleted the third", out)
    out = run(BASE + "EdSelect 0 2\n" + undo_redo_script("EdRun DeleteObject /SELECTIONLIST /FORCE\n"))
    d = check_undo(out, None, "", "DeleteObject /SELECTIONLIST")
    check(objects_of(d) == ["Probe.0"] and d["info Probe.0 NAME"] == "Schulz", "selection deleted", out)
    # An empty selection with FORCE: result 0, nothing changed; asked and refused: 1.
    out = run(BASE + "EdSelect\nEdRun DeleteObject /SELECTIONLIST /FORCE\nEdSelect 1\n"
              "EdRun DeleteObject /SELECTIONLIST\nn\nEdDump\n")
    check(results(out) == [0, 1] and dumps(out)[-1] == dumps(out)[0], "empty selection, refusal", out)
    # FINALLY removes for good: no undo brings it back.
    out = run(BASE + "EdRun DeleteObject /FORCE /FINALLY\nEdUndo\nEdDump\n")
    check("Meier" not in str(dumps(out)[-1]), "FINALLY is not undone", out)


def delete_element():
    base = BASE + "EdOpen 0 1\nEdDump\n"
    out = run(base + undo_redo_script("EdRun DeleteElement /FORCE\n"))
    d = check_undo(out, None, "", "DeleteElement")
    check("Probe.0.1" not in d or d["Probe.0.1"][0] != "text", "the text went", out)
    check(pts_of(d, "Probe.0.0") and d["info Probe.0 NAME"] == "Meier", "the rest stays", out)
    # Asked with markers on the element's points (nam/2), refused; a bad nam/ value: error 108.
    out = run(base + "EdRun DeleteElement nam/2\nn\nEdRun DeleteElement nam/7\nEdDump\n")
    check(results(out) == [0, 1] and dumps(out)[-1] == dumps(out)[-2], "refused and bad nam/", out)
    # No open element.
    out = run(BASE + "EdRun DeleteElement /FORCE\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "no open element", out)


def delete_point():
    arcs = "EdString 0 0 3 5 5 2 10 0 2 15 -5 2 20 0 2 30 0 1\n"
    cases = [
        # open point, answers, points left
        ("EdOpen 0 0 3\n", "j\n", [(0, 0, 3), (5, 5, 2), (10, 0, 2), (20, 0, 2), (30, 0, 1)]),
        # the middle of an arc: the arc becomes straight
        ("EdOpen 0 0 1\n", "j\n", [(0, 0, 3), (10, 0, 1), (15, -5, 2), (20, 0, 2), (30, 0, 1)]),
        # the shared end of two arcs, answered yes: one straight segment from the first start to the second end
        ("EdOpen 0 0 2\n", "j\nj\n", [(0, 0, 3), (20, 0, 1), (30, 0, 1)]),
        # the first point: the new first point gets link code 3
        ("EdOpen 0 0 0\n", "j\n", [(5, 5, 3), (10, 0, 2), (15, -5, 2), (20, 0, 2), (30, 0, 1)]),
        # the end of the last arc: its middle point goes with it
        ("EdOpen 0 0 4\n", "j\n", [(0, 0, 3), (5, 5, 2), (10, 0, 2), (30, 0, 1)]),
    ]
    # The numbers in the second case are the arc run of the point and its partner (0 0 3 is point 3 here).
    cases[0] = ("EdOpen 0 0 5\n", "j\n", [(0, 0, 3), (5, 5, 2), (10, 0, 2), (15, -5, 2), (20, 0, 2)])
    for open_, answers, want in cases:
        out = run(arcs + open_ + "EdDump\n" + undo_redo_script("EdRun DeletePoint\n" + answers))
        d = check_undo(out, None, "", "DeletePoint " + open_.strip())
        same_points(pts_of(d, "Probe.0.0"), want, "DeletePoint " + open_.strip(), out)
    # The shared end answered no at the two-arc question: nothing changes.
    out = run(arcs + "EdOpen 0 0 2\nEdDump\nEdRun DeletePoint\nj\nn\nEdDump\n")
    check(results(out) == [0] and dumps(out)[-1] == dumps(out)[0], "two arcs kept", out)
    # Refused, FORCE, and no open point.
    out = run(arcs + "EdOpen 0 0 5\nEdDump\nEdRun DeletePoint\nn\nEdDump\nEdRun DeletePoint /FORCE\n"
              "EdRun DeletePoint /FORCE\nEdDump\n")
    check(results(out) == [0, 0, 1], "results %s" % results(out), out)
    check(dumps(out)[1] == dumps(out)[0] and len(pts_of(dumps(out)[-1], "Probe.0.0")) == 5, "refused, forced", out)
    # A text's point is no line point: message, result 1.
    out = run(BASE + "EdOpen 0 1 0\nEdRun DeletePoint /FORCE\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[0], "text point", out)


def dsy():
    base = ("EdString 0 0 3 1 0 1\nEdSymbol 0 0 0 12\nEdSymbol 5 5 0 13\nEdSymbol 10 10 0 12\n"
            "EdString 50 50 3 51 50 1\nEdSymbol 20 20 0 14\nEdDump\n")

    def numbers(d):
        return sorted((v[1], v[2], k.split(".")[1]) for k, v in d.items() if isinstance(v, tuple) and v[0] == "symbol")

    out = run(base + undo_redo_script("EdRun DSY 12\nj\n"))
    d = check_undo(out, None, "", "DSY 12")
    check(numbers(d) == [(5, 5, "0"), (20, 20, "1")], "by number: %s" % numbers(d), out)
    out = run(base + "EdRun DSY SYM/12,14\nj\nEdDump\n")
    check(numbers(dumps(out)[-1]) == [(5, 5, "0")], "by list", out)
    # The window's edge counts as inside.
    out = run(base + "EdRun DSY /CLIP\n" + P(5, 5) + P(20, 10) + "j\nEdDump\n")
    check(numbers(dumps(out)[-1]) == [(0, 0, "0"), (20, 20, "1")], "window: %s" % numbers(dumps(out)[-1]), out)
    # Asked for the number; a refusal and a word without a number change nothing.
    out = run(base + "EdRun DSY\n13\nj\nEdDump\n")
    check(numbers(dumps(out)[-1]) == [(0, 0, "0"), (10, 10, "0"), (20, 20, "1")], "asked number", out)
    out = run(base + "EdRun DSY 12\nn\nEdRun DSY zwölf\nEdDump\n")
    check(results(out) == [0, 1] and dumps(out)[-1] == dumps(out)[0], "refused, bad number", out)


def delete_attribute():
    base = ("EdString 0 0 3 10 0 1\nEdInfo NAME Meier\nEdInfo NA2 x\nEdInfo X 1\n"
            "EdString 20 0 3 30 0 1\nEdInfo NAME Schulz\nEdInfo NAB y\nEdOpen 0\nEdSelect 0 1\nEdDump\n")
    d0 = None

    def left(out, obj):
        return sorted(k.split()[2] for k in dumps(out)[-1] if k.startswith("info Probe.%d " % obj))

    # By name on the open object, one undo step.
    out = run(base + undo_redo_script("EdRun DeleteAttribute NAME X\n"))
    check_undo(out, d0, "", "DeleteAttribute NAME X")
    check(left(out, 0) == ["NA2"] and left(out, 1) == ["NAB", "NAME"], "names deleted", out)
    # A missing name is reported and deletes nothing; silent it is not reported.
    out = run(base + "EdRun DeleteAttribute FEHLT\nEdRun DeleteAttribute FEHLT /SILENT\nEdDump\n")
    check(len(re.findall(r"FEHLT", out)) == 1, "reported once, not when silent", out)
    check(dumps(out)[-1] == dumps(out)[0], "nothing deleted", out)
    # The selection with REGEX and a pattern; the same word on one object is a name.
    out = run(base + undo_redo_script("EdRun DeleteAttribute /SELECTIONLIST /REGEX lbl/NA?\n"))
    check_undo(out, d0, "", "DeleteAttribute /SELECTIONLIST /REGEX")
    check(left(out, 0) == ["NAME", "X"] and left(out, 1) == ["NAME"], "pattern on the selection", out)
    out = run(base + "EdRun DeleteAttribute lbl/NA? /REGEX /SILENT\nEdDump\n")
    check(dumps(out)[-1] == dumps(out)[0], "a pattern on one object is a name", out)
    # A value pattern.
    out = run(base + "EdRun DeleteAttribute /SELECTIONLIST lbl/NAME VREGEX/^Sch\nEdDump\n")
    check(left(out, 0) == ["NA2", "NAME", "X"] and left(out, 1) == ["NAB"], "value pattern", out)
    # nam/1: every attribute; the typed line "/" the same; a typed list of names.
    out = run(base + "EdRun DeleteAttribute nam/1\nEdDump\n")
    check(left(out, 0) == [] and left(out, 1) == ["NAB", "NAME"], "nam/1", out)
    out = run(base + undo_redo_script("EdRun DeleteAttribute /SELECTIONLIST nam/1\n"))
    check_undo(out, d0, "", "DeleteAttribute /SELECTIONLIST nam/1")
    check(left(out, 0) == [] and left(out, 1) == [], "nam/1 on the selection", out)
    out = run(base + "EdRun DeleteAttribute\nNA2 X\nEdDump\n")
    check(left(out, 0) == ["NAME"], "typed names", out)
    # No item at all.
    out = run("EdString 0 0 3 1 0 1\nEdRun DeleteObject /FORCE\nEdRun DeleteAttribute NAME\n")
    check(results(out) == [0, 1], "no object", out)


def delete_records():
    base = ("EdString 0 0 3 10 0 1 10 10 1\nEdOpen 0 0 1\nObRecord R1 a\nObRecord R2 b\nObRecord /POINT P1 c\n"
            "EdInfo NAME Meier\nEdString 20 0 3 30 0 1\nEdOpen 1 0 0\nObRecord R1 z\nObRecord /POINT P1 q\n"
            "EdSelect 0 1\nEdOpen 0 0 1\nObRecords\n")
    all_ = {"0.0 R1=a", "0.0 R2=b", "0.0.1 P1=c", "1.0 R1=z", "1.0.0 P1=q"}
    out = run(base)
    check(records(out)[-1] == all_, "records made: %s" % records(out), out)
    # The open element's record by name, the open point's, and every record of the element with "/".
    for cmd, gone in (("DeleteAttribute /ELEMENT R1", {"0.0 R1=a"}), ("DeleteAttribute /POINT P1", {"0.0.1 P1=c"}),
                      ("DeleteAttribute /ELEMENT\n/", {"0.0 R1=a", "0.0 R2=b"})):
        out = run(base + "EdRun %s\nObRecords\nEdUndo\nObRecords\nEdRedo\nObRecords\n" % cmd)
        r = records(out)
        check(r[-3] == all_ - gone and r[-2] == all_ and r[-1] == all_ - gone, "%s: %s" % (cmd, r), out)
    # DeleteAllElementInfos: with SELECTION also the points' records; without it the open plan's elements.
    out = run(base + "EdRun DeleteAllElementInfos /SELECTION\nObRecords\nEdUndo\nObRecords\n")
    check(records(out)[-2] == set() and records(out)[-1] == all_, "SELECTION", out)
    out = run(base + "EdRun DeleteAllElementInfos\nObRecords\n")
    check(records(out)[-1] == {"0.0.1 P1=c", "1.0.0 P1=q"}, "points keep theirs", out)


def delete_all_elements():
    base = ("EdString 0 0 3 10 0 1\nEdText 5 5 0 250 1 0 A\nEdInfo NAME Meier\n"
            "EdString DKY/5 20 0 3 30 0 1\nEdText 25 5 0 250 1 0 B\n"
            "EdString 40 0 3 50 0 1\nEdSymbol 45 0 0 12\nEdInfo name x\nEdSelect 0 1 2\nEdDump\n")

    def kinds(d):
        return sorted("%s:%s" % (k.split(".")[1], v[0]) for k, v in d.items()
                      if isinstance(v, tuple)) + sorted(k for k in d if k.startswith("info"))

    # Texts: every text goes; objects left empty go too.
    out = run(base + undo_redo_script("EdRun DeleteAllElements /TEXT\n"))
    d = check_undo(out, None, "", "DeleteAllElements /TEXT")
    check(kinds(d) == ["0:string", "1:string", "2:string", "2:symbol", "info Probe.0 NAME", "info Probe.2 name"],
          "texts: %s" % kinds(d), out)
    # Strings of drawing key 5 only: the second object keeps its text.
    out = run(base + "EdRun DeleteAllElements /STR DKY/5\nEdDump\n")
    check("Probe.1.0" in dumps(out)[-1] and dumps(out)[-1]["Probe.1.0"][0] == "text", "key 5", out)
    # Strings and texts of every key: the second object has nothing left and goes.
    out = run(base + undo_redo_script("EdRun DeleteAllElements /STR /TEXT\n"))
    d = check_undo(out, None, "", "DeleteAllElements /STR /TEXT")
    check(kinds(d) == ["1:symbol", "info Probe.0 NAME", "info Probe.1 name"], "strings and texts: %s" % kinds(d), out)
    # Symbols by number and attributes by name, ignoring case.
    out = run(base + "EdRun DeleteAllElements /SYM NUM/13\nEdRun DeleteAllElements /ATT NAME/NAME\nEdDump\n")
    check(kinds(dumps(out)[-1]) == ["0:string", "0:text", "1:string", "1:text", "2:string", "2:symbol"],
          "symbols kept, attributes gone: %s" % kinds(dumps(out)[-1]), out)


def find_attributes():
    base = ("EdString 0 0 3 10 0 1\nEdInfo NAME Meier\nEdInfo DATUM 15.04.2020\n"
            "EdString 20 0 3 30 0 1\nEdInfo NAME meier\nEdInfo DATUM 31.12.2019\n"
            "EdString 40 40 3 50 50 1\nEdInfo NAME Schulz\nEdInfo na Meier\nEdInfo DATUM kein\nEdSelect\n")
    cases = [
        ("FindByAttributes NAME/Meier", [0]),                       # values compare with case
        ("FindByAttributes NAME/Meier NAME/Schulz", [0]),            # a name given twice: the first stays
        ("FindByAttributes NAME/Meier DATUM/<2020 /OR", [0, 1]),
        ("FindByAttributes NAME/Meier DATUM/>=2020 /AND", []),        # mode 3 on an empty selection
        ("FindByAttributes NA* /PSEUDO\nMeier", [0, 2]),             # patterns look at every matching name
        ("FindByAttributes NA*/Meier", [0, 2]),
        ("FindByAttributes DATUM/>=2020 /DATE", [0]),
        ("FindByAttributes DATUM/<2020 /DATE", [1]),
        ("FindByAttributes LBL/NAME\nSchulz", [2]),
    ]
    for cmd, want in cases:
        out = run(base + "EdRun %s\nObSel\n" % cmd)
        got = sorted(selections(out)[-1])
        check(got == want, "%s: %s, want %s" % (cmd, got, want), out)
        check(results(out)[-1] == len(want), "%s: result %s" % (cmd, results(out)), out)
    # /AND keeps selected what every condition finds.
    out = run(base + "EdSelect 0 1 2\nEdRun FindByAttributes NAME/Meier DATUM/>=2020 /AND\nObSel\n")
    check(sorted(selections(out)[-1]) == [0], "AND", out)
    # /NOT takes the hits out of the selection.
    out = run(base + "EdSelect 0 1 2\nEdRun FindByAttributes NAME/Schulz /NOT\nObSel\n")
    check(sorted(selections(out)[-1]) == [0, 1], "NOT", out)
    # The dialogue: a first line "#" ends it; the selection stays as it was.
    out = run(base + "EdSelect 1\nEdRun FindByAttributes\n#\nObSel\n")
    check(selections(out)[-1] == [1] and results(out)[-1] == 1, "empty dialogue", out)
    out = run(base + "EdRun FindByAttributes\nNAME/Schulz\n\nObSel\n")
    check(selections(out)[-1] == [2], "dialogue condition", out)
    # A computed attribute on the pool: the same hits as on one thread.
    out = run(base + "EdRun FindByAttributes $ID/*\nObSel\n")
    check(sorted(selections(out)[-1]) == [0, 1, 2], "computed attribute", out)
    # ZOOM: both conditions must hold; no hit answers 1.
    out = run(base + "EdRun FindByAttributes NAME/Schulz na/Meier /ZOOM /OR\n"
              "EdRun FindByAttributes NAME/Niemand /ZOOM\n")
    check(results(out) == [0, 1], "zoom results %s" % results(out), out)
    # HIGHLIGHT leaves the selection alone.
    out = run(base + "EdSelect 1\nEdRun FindByAttributes NAME/Meier /HIGHLIGHT\nObSel\n")
    check(selections(out)[-1] == [1], "highlight", out)


def keys_and_order():
    base = ("EdString 0 0 3 10 0 1\nEdKeys 5 7 9\nEdString 20 0 3 30 0 1\nEdString 40 0 3 50 0 1\n"
            "EdOpen 0\nEdDump\n")
    # Key deletions and additions are undone and redone (the core keeps the keys with the object).
    out = run(base + undo_redo_script("EdRun DeleteObjectKey 7\n"))
    d = check_undo(out, None, "", "DeleteObjectKey")
    check(d["keys Probe.0"] == [5, 9], "key deleted", out)
    out = run(base + undo_redo_script("EdRun AddKey 12 key/3\n"))
    d = check_undo(out, None, "", "AddKey")
    check(d["keys Probe.0"] == [5, 7, 9, 12, 3], "keys added %s" % d["keys Probe.0"], out)
    # Arrange DOWN on the second object makes it the first; UP on the first makes it the second; undo each.
    out = run(base + undo_redo_script("ObRun Arrange {1} DOWN\n"))
    d = check_undo(out, None, "", "Arrange DOWN")
    same_points(pts_of(d, "Probe.0.0"), [(20, 0, 3), (30, 0, 1)], "moved down", out)
    out = run(base + undo_redo_script("ObRun Arrange {0} UP\n"))
    d = check_undo(out, None, "", "Arrange UP")
    same_points(pts_of(d, "Probe.1.0"), [(0, 0, 3), (10, 0, 1)], "moved up", out)
    out = run(base + "ObRun Arrange {0} {2}\nEdDump\nObRun Arrange {0} DOWN\nObRun Arrange {0} SEITWÄRTS\nEdRun Arrange x\n")
    same_points(pts_of(dumps(out)[-1], "Probe.2.0"), [(0, 0, 3), (10, 0, 1)], "behind the third", out)
    check(results(out) == [0, 1, 1, 1], "bad arguments: %s" % results(out), out)
    # AddDate: the year alone returned; written into an attribute and undone.
    out = run(base + "EdRun AddDate FORMAT/%Y /RETURNIT\n")
    check(results(out) == [int(time.strftime("%Y"))], "year %s" % results(out), out)
    out = run(base + undo_redo_script("EdRun AddDate LBL/STAND FORMAT/%Y-%m\n"))
    d = check_undo(out, None, "", "AddDate")
    check(d.get("info Probe.0 STAND") == time.strftime("%Y-%m"), "date written", out)
    # BuildHierarchy: paths of names from ROOT; an unknown parent leaves the name alone.
    out = run('ObRun BuildHierarchy "1 ROOT 0" "2 A 1" "3 B 2" "4 C 99"\nObRun BuildHierarchy "1 ROOT 0" "2 A 1" ONLY/2\n'
              'ObRun BuildHierarchy "1 ROOT"\n')
    r = re.findall(r"result text: \[(.*?)\]", out, re.S)
    check(r[:2] == ["ROOT\nROOT|A\nROOT|A|B\nC\n", "ROOT|A\n"], "hierarchy %r" % r, out)
    check(results(out)[-1] == 1, "too few words", out)


def copy_objects():
    base = "EdString 3 4 3 5 4 1\nEdString 20 0 3 30 0 1\nEdInfo NAME x\nEdString 100 100 3 110 100 1\nEdOpen 0\nEdDump\n"
    # The selection copied by a typed displacement; the copies join the selection; one undo step.
    # (Two numbers alone would be read as a position: the word after them makes the line a typed text.)
    out = run(base + "EdSelect 0 1\n" + undo_redo_script("EdRun CopyObject /SELECTIONLIST /NOREQUEST\n10 5 m\n"))
    d = check_undo(out, None, "", "CopyObject /SELECTIONLIST")
    same_points(pts_of(d, "Probe.3.0"), [(13, 9, 3), (15, 9, 1)], "first copy", out)
    same_points(pts_of(d, "Probe.4.0"), [(30, 5, 3), (40, 5, 1)], "second copy", out)
    check(d.get("info Probe.4 NAME") == "x", "attributes copied", out)
    out = run(base + "EdSelect 0 1\nEdRun CopyObject /SELECTIONLIST /NOREQUEST\n10 5 m\nObSel\n")
    check(sorted(selections(out)[-1]) == [0, 1, 3, 4], "copies selected: %s" % selections(out), out)
    # One object, scale 2, typed 1 0: moved (3, 4) -> (7, 8), copied (3, 4) -> (8, 8).
    out = run(base + undo_redo_script("EdRun CopyObject SCALE/2 /DELETE\nj\n1 0 m\n"))
    d = check_undo(out, None, "", "CopyObject /DELETE")
    same_points(pts_of(d, "Probe.0.0"), [(7, 8, 3), (11, 8, 1)], "moved and scaled", out)
    out = run(base + undo_redo_script("EdRun CopyObject SCALE/2 /NOREQUEST\n1 0 m\n"))
    d = check_undo(out, None, "", "CopyObject copy")
    same_points(pts_of(d, "Probe.3.0"), [(8, 8, 3), (12, 8, 1)], "copied and scaled", out)
    same_points(pts_of(d, "Probe.0.0"), [(3, 4, 3), (5, 4, 1)], "source stays", out)
    # A picked target point: the displacement from the reference point.
    out = run(base + "EdRun CopyObject /NOREQUEST\n" + P(4, 6) + "EdDump\n")
    same_points(pts_of(dumps(out)[-1], "Probe.3.0"), [(4, 6, 3), (6, 6, 1)], "picked target", out)
    # Into a read-only plan nothing goes; a cell that does not exist answers 104; text that is no
    # displacement is asked again.
    out = run(base + "EdReadOnly\nEdRun CopyObject /NOREQUEST\n1 0 m\nEdSelect\nEdRun CopyObject /SELECTIONLIST /NOREQUEST\n"
              "EdSelect 0\nEdRun CopyObject /SELECTIONLIST /NOREQUEST\n1 1 m\nEdDump\n")
    check(results(out) == [1, 0, 1] and dumps(out)[-1] == dumps(out)[0], "read-only plan: %s" % results(out), out)
    check("nicht schreibbar" in out or "not writable" in out, "the plan is named", out)
    out = run(base + "EdRun CopyObject CELLNAME/Keine\nEdRun CopyObject /NOREQUEST\nzwei\n2 2 m\nEdDump\n")
    check(results(out) == [104, 0], "no cell: %s" % results(out), out)
    same_points(pts_of(dumps(out)[-1], "Probe.3.0"), [(5, 6, 3), (7, 6, 1)], "asked again", out)
    # CopyElement2 /SELF doubles the open element; into another object by handle.
    out = run(base + "EdOpen 0 0\n" + undo_redo_script("EdRun CopyElement2 /SELF\n"))
    d = check_undo(out, None, "", "CopyElement2 /SELF")
    check(pts_of(d, "Probe.0.0") == pts_of(d, "Probe.0.1"), "doubled", out)
    out = run(base + "EdOpen 0 0\n" + undo_redo_script("ObRun CopyElement2 {2}\n"))
    d = check_undo(out, None, "", "CopyElement2 PTR")
    same_points(pts_of(d, "Probe.2.1"), [(3, 4, 3), (5, 4, 1)], "copied into the third", out)
    # CreateSymbol needs a name and a number.
    out = run(base + "EdSelect 0\nEdOpen 0 0 0\nEdRun CreateSymbol SYMNAME/S1 SYMNUMBER/77\nEdRun CreateSymbol SYMNAME/S1\n")
    check(results(out) == [0, 1] and "SymPlan S1" in out, "CreateSymbol: %s" % results(out), out)


def cells_and_elements():
    base = "EdString 3 4 3 5 4 1\nEdString 20 0 3 30 0 1\nEdInfo NAME x\nEdString 100 100 3 110 100 1\nEdOpen 0\nEdDump\n"
    # A cell (its reference symbol at the origin) placed at a point picked with button 1 and turned by a
    # picked direction about it (90 degrees): the reference symbol lands on the point, the cell's name goes to a
    # record of the reference element, and the copy is selected.
    cell = "ObCell Baum -1 -1\n"
    place = "EdRun CopyObject CELLNAME/baum\n" + P(50, 50, 1) + P(50, 60, 1)
    out = run(base + cell + place + "ObRecords\nObSel\n")
    check("3.1 CellName=baum" in records(out)[-1], "CellName record %s" % records(out)[-1], out)
    check(3 in selections(out)[-1], "the placed cell is selected", out)
    out = run(base + cell + undo_redo_script(place))
    d = check_undo(out, None, "", "CopyObject CELLNAME")
    same_points(pts_of(d, "Probe.3.0"), [(51, 49, 3), (51, 53, 1)], "cell string placed and turned", out)
    check(d["Probe.3.1"][0] == "symbol" and abs(d["Probe.3.1"][1] - 50) < 1e-9 and abs(d["Probe.3.1"][2] - 50) < 1e-9
          and abs(d["Probe.3.1"][3] - 1.5707963) < 1e-6, "reference symbol %s" % (d["Probe.3.1"],), out)
    check("info Probe.3 NAM" not in d, "the cell's name element stays behind", out)
    # A typed angle after the point; a typed displacement moves the cell by it; NOMOVE leaves it where the cell
    # library has it.
    out = run(base + cell + "EdRun CopyObject CELLNAME/Baum\n10 20 m\nEdRun CopyObject CELLNAME/Baum /NOMOVE\n"
              "EdRun CopyObject CELLNAME/Baum\n" + P(50, 50, 1) + "90 grad\nEdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.3.0"), [(9, 19, 3), (13, 19, 1)], "typed displacement", out)
    same_points(pts_of(d, "Probe.4.0"), [(-1, -1, 3), (3, -1, 1)], "NOMOVE", out)
    same_points(pts_of(d, "Probe.5.0"), [(51, 49, 3), (51, 53, 1)], "typed angle", out)
    # CopyElement: the picked element into the open object, displaced; kept, or deleted on request.
    out = run(base + "EdOpen 2\n" + undo_redo_script("EdRun CopyElement\n" + P(20, 0) + "j\n10 5 m\nn\n"))
    d = check_undo(out, None, "", "CopyElement")
    same_points(pts_of(d, "Probe.2.1"), [(30, 5, 3), (40, 5, 1)], "element copied into the open object", out)
    same_points(pts_of(d, "Probe.1.0"), [(20, 0, 3), (30, 0, 1)], "original kept", out)
    out = run(base + "EdOpen 2\n" + undo_redo_script("EdRun CopyElement\n" + P(20, 0) + "j\n10 5 m\nj\n"))
    d = check_undo(out, None, "", "CopyElement and delete")
    check("Probe.1.0" not in d or d["Probe.1.0"][0] != "string", "original deleted", out)
    same_points(pts_of(d, "Probe.2.1"), [(30, 5, 3), (40, 5, 1)], "moved into the open object", out)
    # Refused at the question: nothing copied; into a read-only plan nothing goes.
    out = run(base + "EdOpen 2\nEdRun CopyElement\n" + P(20, 0) + "n\nEdReadOnly\nEdRun CopyElement\n" + P(20, 0) +
              "j\n1 1 m\nEdDump\n")
    check(results(out) == [0, 1] and dumps(out)[-1] == dumps(out)[0], "refused: %s" % results(out), out)


def attribute_texts():
    base = ("EdString 0 0 3 10 0 1\nEdInfo NAME Meier\nEdInfo NR 7\nObAttrText 1 1 1 %NAME%-%NR%\n"
            "ObAttrText 2 2 2 Nr.%NR%\nEdText 3 3 0 250 1 0 fest\n"
            "EdString 20 0 3 30 0 1\nEdInfo NAME Schulz\nObAttrText 1 21 1 %NAME%\nEdOpen 0\nEdDump\n")

    def texts(out, obj):
        return [l.split(None, 2)[2] for l in out.splitlines() if l.startswith("text %d " % obj)]

    # The open object's attribute texts of key 1 become plain texts with their values; one undo step.
    out = run(base + undo_redo_script("EdRun ReplaceAttributetextByText DKY/1\n") + "ObTexts\n")
    check_undo(out, None, "", "ReplaceAttributetextByText")
    check(texts(out, 0) == ["0 Meier-7", "1 Nr.%NR%", "0 fest"] and texts(out, 1) == ["1 %NAME%"],
          "key 1 frozen: %s %s" % (texts(out, 0), texts(out, 1)), out)
    # The selection, every key.
    out = run(base + "EdSelect 0 1\nEdRun ReplaceAttributetextByText /SELECTIONLIST\nObTexts\n")
    check(texts(out, 0) == ["0 Meier-7", "0 Nr.7", "0 fest"] and texts(out, 1) == ["0 Schulz"],
          "selection: %s %s" % (texts(out, 0), texts(out, 1)), out)
    out = run("EdRun ReplaceAttributetextByText\n")
    check(results(out) == [1], "no object", out)
    # GetComponentNames: values of the classes' ELN.<kind>[_<sub>] elements, in argument order.
    classes = ("ObClass Haus ELN.Wand=Aussenwand ELN.Wand_innen=Innenwand ELN.Dach=Ziegel ELN.Wandbild=Fresko\n"
               "ObClass Garage ELN.Wand=Blech\n")
    out = run(classes + 'ObRun GetComponentNames Wand "" Haus Fehlt Garage\nObRun GetComponentNames Wand innen Haus\n'
              "ObRun GetComponentNames Wand\n")
    r = re.findall(r"result text: \[(.*?)\]", out, re.S)
    check(r == ["Aussenwand\nFresko\nBlech", "Innenwand", ""], "components %r" % r, out)


def delete_attribute_net():
    # A symbol at (10, 0) and a string of another object through that point: NET deletes the name from the
    # object, its symbol and the symbol's point, and from the objects and points of the net at that place.
    base = ("EdString 0 0 3 1 0 1\nEdSymbol 10 0 0 12\nEdInfo NAME Meier\nObRecord NAME s\n"
            "EdString 10 0 3 20 0 1\nEdInfo NAME Schulz\nEdInfo ART Weg\nEdOpen 1 0 0\nObRecord /POINT NAME p\n"
            "ObRecord /POINT ART q\nEdString 50 50 3 60 50 1\nEdInfo NAME Fern\nEdOpen 0\nEdDump\n")
    out = run(base + "EdRun DeleteAttribute /NET NAME\nEdDump\nObRecords\n")
    d = dumps(out)[-1]
    check("info Probe.0 NAME" not in d and "info Probe.1 NAME" not in d and d.get("info Probe.2 NAME") == "Fern",
          "names along the net", out)
    check(d.get("info Probe.1 ART") == "Weg" and records(out)[-1] == {"1.0.0 ART=q"},
          "other names stay: %s" % records(out)[-1], out)
    check(results(out) == [0], "result 0", out)
    out = run(base + "EdRun DeleteAttribute /NET\nEdRun DeleteAttribute /NET /REGEX NA?E\nEdDump\n")
    check(results(out) == [1, 0] and "info Probe.1 NAME" not in dumps(out)[-1], "no name; a pattern", out)


def delete_in_polygon():
    # Half an area inside the rectangle 0..10, a line inside it, a line outside it.
    base = ("EdString DKA/1 5 2 3 15 2 1 15 8 1 5 8 1 5 2 1\nEdInfo NAME Flaeche\nEdString 2 2 3 4 4 1\n"
            "EdString 20 0 3 30 0 1\nEdSelect 0 1 2\nIdentifyPlan Probe\nEdDump\n")
    rect = P(0, 0) + P(10, 10) + "\nj\n"

    def ring_of(d, obj):
        """The points of the object's (first) string, wherever it stands among its elements."""
        keys = sorted(k for k, v in d.items() if k.startswith("Probe.%d." % obj) and v[0] == "string")
        check(keys, "object %d has a string" % obj, str(d))
        return d[keys[0]][3], d[keys[0]]

    def area(pts):
        return abs(sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(pts, pts[1:]))) / 2

    # Without DEL/: inside and part. The area is cut at the polygon and keeps its outside half; the inside
    # line and with it its object go; one undo step.
    out = run(base + undo_redo_script("EdRun DeleteObjectsInPolygon\n" + rect))
    d = check_undo(out, None, "", "DeleteObjectsInPolygon")
    ring, string = ring_of(d, 0)
    check(abs(area(ring) - 30) < 1e-9 and min(p[0] for p in ring) == 10 and string[2] == 1,
          "outside half kept: %s" % ring, out)
    check(d.get("info Probe.0 NAME") == "Flaeche", "the object keeps its attributes", out)
    check(objects_of(d) == ["Probe.0", "Probe.1"], "the emptied object went: %s" % objects_of(d), out)
    same_points(ring_of(d, 1)[0], [(20, 0, 3), (30, 0, 1)], "outside line stays", out)
    # Outside and part: the inside half stays; an object whose extent misses the polygon goes whole, or
    # stays with COPY, which cuts copies and leaves the originals.
    out = run(base + "EdRun DeleteObjectsInPolygon DEL/OUT;PART\n" + rect + "EdDump\n")
    d = dumps(out)[-1]
    ring = ring_of(d, 0)[0]
    check(abs(area(ring) - 30) < 1e-9 and max(p[0] for p in ring) == 10, "inside half kept: %s" % ring, out)
    check(objects_of(d) == ["Probe.0", "Probe.1"], "the far object went: %s" % objects_of(d), out)
    out = run(base + "EdRun DeleteObjectsInPolygon DEL/out.part /COPY\n" + rect + "EdDump\n")
    d = dumps(out)[-1]
    check(len(objects_of(d)) == 5 and abs(area(ring_of(d, 0)[0]) - 60) < 1e-9
          and abs(area(ring_of(d, 3)[0]) - 30) < 1e-9, "copies cut: %s" % objects_of(d), out)
    # Whole elements by where they lie: DEL/IN deletes what lies inside or partly inside.
    out = run(base + "EdRun DeleteObjectsInPolygon DEL/IN\n" + rect + "EdDump\n")
    d = dumps(out)[-1]
    check(objects_of(d) == ["Probe.0"] and ring_of(d, 0)[0][0][:2] == (20, 0), "elements inside: %s"
          % objects_of(d), out)
    # REPLACE keeps the pieces in the string itself: the area cut in two by a strip stays one string.
    out = run(base + "EdRun DeleteObjectsInPolygon /REPLACE\n" + P(9, -1) + P(11, -1) + P(11, 20) + P(9, 20) +
              "\nj\nEdDump\n")
    d = dumps(out)[-1]
    ring = pts_of(d, "Probe.0.0")
    at = [p[2] for p in ring].index(3, 1)
    check([p[2] for p in ring].count(3) == 2 and area(ring[:at]) == 24 and area(ring[at:]) == 24,
          "two pieces in the string's own place: %s" % ring, out)
    # No polygon: the open element picked with IDENTIFY is no string.
    out = run(base + "EdText 1 1 0 250 1 0 T\nEdDump\nEdRun DeleteObjectsInPolygon /IDENTIFY\nEdDump\n")
    check(results(out) == [1] and dumps(out)[-1] == dumps(out)[-2], "no polygon", out)


def duplicates():
    base = ("EdString 0 0 3 1 0 1\nEdInfo A 1\nEdInfo B x\n"
            "EdString 1.9 0 3 2.9 0 1\nEdInfo A 1\nEdInfo C y\n"
            "EdString 0.2 0 3 1.2 0 1\nEdInfo A 1\nEdInfo D z\nEdSelect 0 1 2\nEdDump\n")
    # Centres 1.9 apart: a candidate under DISTANCE/4 (squared distance 3.61), not under the default.
    out = run(base + undo_redo_script("EdRun Cluster DISTANCE/4\n"))
    d = check_undo(out, None, "", "Cluster")
    check(d.get("info Probe.1 DUPLIKAT") == "1" and d.get("info Probe.2 DUPLIKAT") == "1", "marked", out)
    check("info Probe.0 DUPLIKAT" not in d and d.get("info Probe.0 C") == "y" and d.get("info Probe.0 D") == "z",
          "the first keeps the union", out)
    out = run(base + "EdRun Cluster\nEdDump\n")
    d = dumps(out)[-1]
    check("info Probe.1 DUPLIKAT" not in d and d.get("info Probe.2 DUPLIKAT") == "1", "default distance", out)
    # Values that differ in case keep the objects apart, unless IGNORE names the attribute.
    case = ("EdString 0 0 3 1 0 1\nEdInfo A Meier\nEdString 0 0 3 1 0 1\nEdInfo A meier\nEdSelect 0 1\n")
    out = run(case + "EdRun Cluster\nEdDump\nEdRun Cluster IGNORE/a\nEdDump\n")
    check("info Probe.1 DUPLIKAT" not in dumps(out)[0] and dumps(out)[1].get("info Probe.1 DUPLIKAT") == "1",
          "IGNORE", out)
    # CTO: the picked object's elements into the open one, the picked one deleted; one undo step.
    cto = "EdString 0 0 3 1 0 1\nEdInfo A 1\nEdString 50 50 3 60 50 1\nEdInfo A 2\nEdInfo B 3\nEdOpen 0\nEdDump\n"
    out = run(cto + undo_redo_script("EdRun CTO COMPARE/0 DELETE/1\n" + P(60, 50) + "j\n"))
    d = check_undo(out, None, "", "CTO")
    check(objects_of(d) == ["Probe.0"] and d.get("info Probe.0 A") == "2" and d.get("info Probe.0 B") == "3",
          "taken over", out)
    same_points(pts_of(d, "Probe.0.2"), [(50, 50, 3), (60, 50, 1)], "string taken over", out)
    # COMPARE/1 with different names: nothing changes; the open object itself: 1; bad switch values: 1.
    out = run(cto + "EdRun CTO COMPARE/1 DELETE/1\n" + P(60, 50) + "j\nEdRun CTO\n" + P(1, 0) +
              "EdRun CTO COMPARE/2\n" + P(60, 50) + "j\nEdDump\n")
    check(results(out) == [0, 1, 1] and dumps(out)[-1] == dumps(out)[0], "refusals: %s" % results(out), out)


def plan_edges():
    def run_edges(boxes, extra=""):
        script = "".join("EdPlan %s %g %g %g %g\n" % b for b in boxes) + extra + "EdRun PlanEdgeState\nObPlanInfo\n"
        out = run(script)
        return out, dict(re.findall(r"^plan (\S+) BST=(.*)$", out, re.M))

    out, bst = run_edges([("A", 0, 0, 100, 100), ("B", 100, 0, 200, 100)])
    check(bst == {"A": "O", "B": "W"} and results(out) == [2], "east and west: %s" % bst, out)
    out, bst = run_edges([("A", 0, 0, 100, 100), ("B", 100, 0, 200, 90)])
    check(bst == {"A": "-", "B": "-"}, "no common edge: %s" % bst, out)
    out, bst = run_edges([("A", 0, 0, 100, 100), ("B", 0, 100, 100, 200)], "EdRun PlanEdgeState\n")
    check(bst == {"A": "N", "B": "S"}, "north and south, once: %s" % bst, out)
    out, bst = run_edges([("A", 0, 0, 100, 100)])
    check(results(out) == [1], "one plan", out)
    # Three plans: the two are picked; a pick beside every plan is asked again.
    out = run("EdPlan A 0 0 100 100\nEdPlan B 100 0 200 100\nEdPlan C 0 100 100 200\nEdRun PlanEdgeState\n" +
              P(50, 50) + P(500, 500) + P(50, 150) + "ObPlanInfo\n")
    bst = dict(re.findall(r"^plan (\S+) BST=(.*)$", out, re.M))
    check(bst == {"A": "N", "B": "-", "C": "S"}, "picked: %s" % bst, out)


def dumps_to_files():
    base = ("EdString 0 0 3 300 200 1\nEdKeys 5 7 9\nEdSymbol 1 1 0 12\nEdText 2 2 0 250 1 0 Hallo\n"
            "EdString OBJ/0 5 5 3 6 6 2 7 5 2\nEdInfo NAME Meier\nEdSelect 0\nObOpenPlan Probe\nObVar PLM$RESULT CWD\n")
    out = run(base + "EdRun WriteDump\nObCat Probe.DBD\n")
    lines = [l[len("file: "):] for l in out.splitlines() if l.startswith("file: ")]
    check(results(out)[0] == 0 and lines, "dump written", out)
    check(lines[0] == "DUMP" and lines[-1] in ("ENDE", "END"), "head and end", out)
    keys = [l.split()[1] for l in lines if l.strip().startswith(("SCHLUESSEL", "KEY"))]
    check(keys == ["9", "7", "5"], "keys from the last: %s" % keys, out)
    counts = [l for l in lines if "Linien" in l or "strings" in l]
    check(counts and counts[0].split()[:8:2] == ["2", "1", "1", "4"], "counts %s" % counts, out)
    plan = [l for l in lines if l.startswith("PLAN")]
    check(plan and " 200000 " in plan[0] + " ", "size of the plan: %s" % plan, out)
    check(any("NAME = Meier (TEXT)" in l for l in lines), "attribute line", out)
    out = run(base + "EdRun WriteDump /NOSEGMENT /NOPLAN\nObCat Probe.DBD\nEdSelect\nEdRun WriteDump\n")
    lines = [l[len("file: "):] for l in out.splitlines() if l.startswith("file: ")]
    check(lines[1].startswith(("OBJEKT", "OBJECT")), "body starts with the object: %s" % lines[:3], out)
    check(results(out) == [0, 1], "empty selection: %s" % results(out), out)
    # The core's tree dumps: on the screen, and into "<work file>.dmp" keeping the earlier one as ".1".
    out = run(base + "EdRun DumpToScreen\nEdRun DumpToFile\nEdString 9 9 3 8 8 1\nEdRun DumpToFile\n"
              "ObCat w.wfl.dmp\nObCat w.wfl.dmp.1\n")
    check(re.search(r"^Segment 100$", out, re.M) and re.search(r"^  Plan Probe \(1 Objekte\)$", out, re.M),
          "tree on the screen", out)
    files = [l for l in out.splitlines() if l.startswith("file: ")]
    check("file:   Plan Probe (2 Objekte)" in files and "file:   Plan Probe (1 Objekte)" in files
          and files.index("file:   Plan Probe (2 Objekte)") < files.index("file:   Plan Probe (1 Objekte)"),
          "the newer dump and the kept one", out)


def plan_limits():
    base = ("EdPlan A 0 0 100 100\nEdString 10 10 3 20 30 1\nEdText 50 50 0 250 1 0 Hallo\n"
            "EdPlan B 0 0 10 10\nEdPlan A\n")

    def limits(out):
        return {m[0]: tuple(float(v) for v in m[1:]) for m in re.findall(r"^limits (\S+) (\S+) (\S+) (\S+) (\S+)$", out, re.M)}

    out = run(base + "ObOpenPlan A\nEdRun AdjustPlanLimits /SHRINK /EXACT\nObPlanInfo\n")
    lim = limits(out)
    check(lim["A"] == (10, 10, 50, 50), "shrunk to the points: %s" % lim, out)
    check(lim["B"] == (0, 0, 10, 10), "the other plan untouched", out)
    out = run(base + "ObOpenPlan A\nEdRun AdjustPlanLimits /EXACT\nObPlanInfo\n")
    check(limits(out)["A"] == (0, 0, 100, 100), "only widened: %s" % limits(out), out)
    # An empty plan keeps its limits, unless EMPTY takes the selection's box.
    out = run(base + "ObOpenPlan B\nEdRun AdjustPlanLimits /SHRINK\nObPlanInfo\n")
    check(limits(out)["B"] == (0, 0, 10, 10), "empty plan", out)
    out = run(base + "EdSelect 0\nObOpenPlan B\nEdRun AdjustPlanLimits /SHRINK /EMPTY /EXACT\nObPlanInfo\n")
    check(limits(out)["B"] == (10, 10, 50, 50), "the selected object's box: %s" % limits(out), out)
    # ALL widens every selectable plan.
    out = run(base + "EdString 500 -5 3 501 0 1\nEdRun AdjustPlanLimits /ALL\nObPlanInfo\nEdRun AdjustPlanLimits /HELP\n")
    check(limits(out)["A"] == (0, -5, 501, 100) and results(out)[-1] == 0, "ALL: %s" % limits(out), out)
    # GdvOpen of a register that is not there tells why; without a file it shows its help.
    out = run("EdRun GdvOpen nichtda\nEdRun GdvOpen\n")
    check(results(out) == [0, 0] and "GdvOpen" in out, "GdvOpen", out)


def headers():
    base = "EdPlan A 0 0 300 200\nObOpenPlan A\n"

    def recs(out):
        return re.findall(r"^plan A BST=(.*)$", out, re.M)

    # A header entry of the open plan; asked again on an existing label, kept when refused.
    out = run(base + "EdRun AddHeader LBL/BST TXT/Nord\nObPlanInfo\nEdRun AddHeader LBL/BST TXT/Sued\nn\nObPlanInfo\n"
              "EdRun AddHeader LBL/BST TXT/Sued /FORCE\nObPlanInfo\nEdRun AddHeader LBL/BST /FORCE\n\nObPlanInfo\n")
    check(recs(out) == ["Nord", "Nord", "Sued", "-"] and results(out) == [0, 1, 0, 0], "AddHeader: %s %s" % (recs(out), results(out)), out)
    # A segment's entry; no open plan.
    out = run("EdRun AddHeader SEGMENT/77 LBL/X TXT/1\nEdRun AddHeader LBL/X TXT/1\n")
    check(results(out) == [0, 1], "segment and no plan: %s" % results(out), out)
    # OpenDatabase shows the plan with decimals after its resolution.
    out = run("EdPlan A 0 0 300 200\nEdRun OpenDatabase /NOWINDOW\nEdRun OpenDatabase /WINDOW\n")
    check(results(out) == [0, 0] and "300.0000 x 200.0000" in out and "SEGMENT Information" in out, "OpenDatabase", out)


CASES = {n: globals()[n] for n in ("headers", "plan_limits", "copy_objects", "duplicates", "plan_edges", "dumps_to_files", "delete_object", "delete_element", "delete_point", "dsy", "delete_attribute",
                                   "delete_records", "delete_all_elements", "find_attributes", "keys_and_order",
                                   "cells_and_elements", "attribute_texts", "delete_attribute_net",
                                   "delete_in_polygon")}

if __name__ == "__main__":
    sys.exit(run_case(CASES))
