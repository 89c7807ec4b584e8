#!/usr/bin/env python3
"""Session tests of OTR, the separation of an object's elements: which elements go into new objects with the
source's keys, which follow the nearest separated string, what DELETE and ATTRIBUTE change, the refused
combinations, and one undo step for the whole separation."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import edit_tests  # noqa: E402
from edit_tests import check, dumps, results, run  # noqa: E402

# One object with the keys 5 and 7 and the attribute NAM: strings A (y 0), B (y 10) and C (drawing key 9,
# y 9), texts T1 beside A and T2 beside B.
SCENE = ("EdPlan Probe\nEdString DKY/1 0 0 3 10 0 1\nEdKeys 5 7\nEdInfo NAM Haus\n"
         "EdString OBJ/0 DKY/1 0 10 3 10 10 1\nEdString OBJ/0 DKY/9 0 9 3 10 9 1\n"
         "EdOpen 0\nEdText 5 1 0 100 1 0 T1\nEdOpen 0\nEdText 5 11 0 100 1 0 T2\nEdOpen 0\nEdOpenPlan\n")


def contents(d):
    """Per object: its keys and its elements in order, strings by first y, texts by position, attributes."""
    objs = {}
    for name, value in d.items():
        if name.startswith("keys "):
            objs.setdefault(name[5:], {"keys": value, "elements": []})["keys"] = value
    for name in sorted((n for n in d if not n.startswith(("keys ", "info "))),
                       key=lambda n: [int(p) for p in n.split(".")[1:]]):
        v = d[name]
        obj = name.rsplit(".", 1)[0]
        if v[0] == "string":
            objs[obj]["elements"].append("S%d@%g" % (v[1], v[3][0][1]))
        else:
            objs[obj]["elements"].append("T@%g,%g" % (v[1], v[2]))
    for name, value in d.items():
        if name.startswith("info "):
            objs[name.split(" ")[1]]["elements"].append("%s=%s" % (name.split(" ", 2)[2], value))
    return [(objs[o]["keys"], objs[o]["elements"]) for o in sorted(objs, key=lambda n: int(n.rsplit(".", 1)[1]))]


def separate(switches):
    out = run(SCENE + "EdDump\nEdRun OTR %s\nEdDump\nEdUndo\nEdDump\n" % switches)
    d = dumps(out)
    check(len(d) == 3 and d[2] == d[0], "%s: undo gives the object back" % switches, out)
    return out, contents(d[1])


def modes():
    source = ["S1@0", "S1@10", "S9@9", "T@5,1", "T@5,11", "NAM=Haus"]
    # Default: every string but the first into an object of its own; the source keeps everything.
    out, got = separate("")
    check(results(out) == [0], "default result %s" % results(out), out)
    check(got == [([5, 7], source), ([5, 7], ["S1@10"]), ([5, 7], ["S9@9"])], "default: %s" % got, out)
    # DKY: C follows the nearest separated string (B), AUTO takes T2 along, T1 stays with A; DELETE empties
    # the source of what went; ATTRIBUTE copies NAM into the new object.
    out, got = separate("DKY/9 /AUTO /DELETE /ATTRIBUTE")
    check(results(out) == [0], "DKY result %s" % results(out), out)
    check(got == [([5, 7], ["S1@0", "T@5,1", "NAM=Haus"]), ([5, 7], ["S1@10", "S9@9", "T@5,11", "NAM=Haus"])],
          "DKY AUTO DELETE ATTRIBUTE: %s" % got, out)
    # DKY naming every string's key: nothing anchors, nothing changes.
    out, got = separate("DKY/1,9 /AUTO")
    check(results(out) == [0] and got == [([5, 7], source)], "nothing anchors: %s" % got, out)
    # ALL: every graphical element but the first.
    out, got = separate("/ALL /DELETE")
    check(results(out) == [0], "ALL result %s" % results(out), out)
    check(got == [([5, 7], ["S1@0", "NAM=Haus"]), ([5, 7], ["S1@10"]), ([5, 7], ["S9@9"]), ([5, 7], ["T@5,1"]),
                  ([5, 7], ["T@5,11"])], "ALL DELETE: %s" % got, out)


def ties_and_refusals():
    # A text as far from B as from D goes with B, which comes first in the list of separated strings.
    scene = ("EdPlan Probe\nEdString 0 0 3 10 0 1\nEdString OBJ/0 0 10 3 10 10 1\nEdString OBJ/0 0 20 3 10 20 1\n"
             "EdOpen 0\nEdText 5 15 0 100 1 0 T\nEdOpen 0\nEdOpenPlan\n")
    out = run(scene + "EdRun OTR /AUTO /DELETE\nEdDump\n")
    got = contents(dumps(out)[-1])
    check(got == [([], ["S1@0"]), ([], ["S1@10", "T@5,15"]), ([], ["S1@20"])], "tie: %s" % got, out)
    # Forbidden combinations change nothing; one string alone is nothing to separate.
    for switches, message in (("/ALL /AUTO", "ALL und AUTO schließen sich aus"),
                              ("/ALL DKY/3", "ALL und DKY schließen sich aus")):
        out = run(SCENE + "EdDump\nEdRun OTR %s\nEdDump\n" % switches)
        d = dumps(out)
        check(results(out) == [1] and message in out and d[0] == d[1], switches, out)
    out = run("EdPlan Probe\nEdString 0 0 3 10 0 1\nEdOpenPlan\nEdDump\nEdRun OTR\nEdRun OTR /ALL\nEdDump\n")
    d = dumps(out)
    check(results(out) == [0, 0] and d[0] == d[1], "one string: nothing changes", out)
    out = run("EdRun OTR\n")
    check(results(out) == [1], "no open object: %s" % results(out), out)


CASES = {f.__name__: f for f in (modes, ties_and_refusals)}

if __name__ == "__main__":
    sys.exit(edit_tests.main(CASES))
