#!/usr/bin/env python3
"""Session tests of the work-file templates: WriteWorkfileTemplate, the empty work file after it, and new
work files that start from a template."""
import os
import sqlite3
import stat
import sys

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_tests as st  # noqa: E402
from session_tests import check  # noqa: E402

# A work file with a variable, a plan of the work file alone (three objects), a plan that belongs to a plan
# file and a plan of a system segment.
FILL = ("TestSetVar Stand alt\nTestAddObjects 3\nNew INTERNAL TYP/200 NAME/Karte\n"
        "New INTERNAL TYP/65522 NAME/Tabelle\n")


def user_template(s):
    return s.path("config/tervalo/template.wfl")


def own_data(s):
    """An installation folder of this test's own (the build's, linked), so that a global template written
    here is seen by no other test."""
    data = s.path("data")
    os.mkdir(data)
    for e in os.listdir(st.ARGS.data):
        if e != "system":
            os.symlink(os.path.join(st.ARGS.data, e), os.path.join(data, e))
    system = os.path.join(st.ARGS.data, "system")
    if os.path.isdir(system):
        os.mkdir(os.path.join(data, "system"))
        for e in os.listdir(system):
            os.symlink(os.path.join(system, e), os.path.join(data, "system", e))
    s.env["TERVALO_DATA"] = data
    return data


def plans_in(path):
    """The (segment, name) pairs of the plans a work file on disk holds, read with SQLite itself."""
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return sorted(db.execute("SELECT segment, name FROM tervalo_plans").fetchall())
    finally:
        db.close()


def objects_in(path, plan):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    try:
        return db.execute("SELECT count(*) FROM tervalo_objects o JOIN tervalo_plans p ON o.plan = p.id "
                          "WHERE p.name = ?", (plan,)).fetchone()[0]
    finally:
        db.close()


def case_template_keeps_the_work_file(s):
    rc, out, err = s.run(["a.wfl"], FILL + "EOJ\n")
    check(rc == 0, "first session, exit %d" % rc, err)
    # Unsaved changes, then the template: the work file is saved first, the session goes on empty, and
    # neither Save nor EOJ writes the empty work file over it.
    rc, out, err = s.run(["a.wfl"], "TestSetVar Stand neu\nTestAddObjects 2\nWriteWorkfileTemplate\n"
                         "TestCountObjects\nTestGetVar Karte\nDumpToScreen\nSave\nTestWorkfile\nEOJ\n")
    check(rc == 0, "nothing failed: exit %d" % rc, out + err)
    check("Arbeitsdatei a.wfl gespeichert" in out, "the work file is saved before it is left", out)
    check("leeren Arbeitsdatei weiter" in out, "the session is told", out)
    after = out[out.index("leeren Arbeitsdatei weiter"):]
    check("objects 0" in after, "the session goes on with an empty work file", out)
    check("Plan Karte" not in after and "Plan Tabelle" not in after and "Plan Probe" not in after,
          "no plan left", after)
    check(after.count("an keine Datei gebunden und wird nicht gespeichert") == 2,
          "Save and EOJ say why they write nothing", after)
    check("workfile = a.wfl" in after, "the name stays for a restart", after)
    # The user's work file holds what the session held before the template.
    rc, out, err = s.run(["a.wfl"], "TestGetVar Stand\nTestCountObjects\nDumpToScreen\nEOJ\n")
    check("Stand = neu" in out and "objects 5" in out, "the work file is intact with the unsaved work", out)
    check("Plan Karte" in out and "Plan Tabelle" in out, "its plans are all there", out)
    check((200, "Karte") in plans_in(s.path("a.wfl")), "and on disk", out)
    # The template holds what the work file alone holds: not the plan of a plan file.
    check(os.path.exists(user_template(s)), "the user's template is written", err)
    kept = plans_in(user_template(s))
    check((100, "Probe") in kept and (65522, "Tabelle") in kept, "work-file plans kept: %s" % kept)
    check((200, "Karte") not in kept, "the plan of a plan file is left out: %s" % kept)


def case_new_work_file_starts_from_the_template(s):
    s.run(["a.wfl"], FILL + "WriteWorkfileTemplate\nEOJ\n")
    check(os.path.exists(user_template(s)), "template written")
    # The launcher given a work file that does not exist yet.
    rc, out, err = s.run(["neu.wfl"], "TestGetVar Stand\nTestCountObjects\nDumpToScreen\nEOJ\n")
    check(rc == 0, "exit %d" % rc, err)
    check("Neue Arbeitsdatei neu.wfl beginnt mit der Vorlage" in out, "the start says so", out)
    check("Stand = alt" in out and "objects 3" in out, "settings and work-file plans come along", out)
    check("Plan Tabelle" in out and "Plan Karte" not in out, "tables yes, plan files no", out)
    # An existing work file is opened as it is.
    rc, out, _ = s.run(["neu.wfl"], "TestSetVar Stand eigen\nEOJ\n")
    rc, out, _ = s.run(["neu.wfl"], "TestGetVar Stand\nEOJ\n")
    check("Stand = eigen" in out and "Vorlage" not in out, "no template over an existing work file", out)
    # ChangeWorkfile to a new name: the restart starts it from the template.
    rc, out, err = s.run(["neu.wfl"], "ChangeWorkfile zweite.wfl\nEOJ\nTestWorkfile\nTestGetVar Stand\n"
                         "TestCountObjects\nEOJ\n")
    check(rc == 0 and err.count("Tervalo Start") == 2, "restarted", err)
    restarted = out[out.index("workfile = zweite.wfl"):]
    check("Stand = alt" in restarted and "objects 3" in restarted, "the new work file is the template's", out)
    # Without a template a new work file is empty.
    os.remove(user_template(s))
    rc, out, _ = s.run(["leer.wfl"], "TestGetVar Stand\nTestCountObjects\nEOJ\n")
    check("Stand = <none> (missing)" in out and "objects 0" in out, "empty without a template", out)


def case_global_template(s):
    data = own_data(s)
    rc, out, err = s.run(["a.wfl"], FILL + "WriteWorkfileTemplate GLOBAL\nEOJ\n")
    check(rc == 0, "exit %d" % rc, out + err)
    glob = os.path.join(data, "system", "template.wfl")
    check(os.path.exists(glob), "the installation's template is written", out)
    check(not os.path.exists(user_template(s)), "not the user's")
    check((100, "Probe") in plans_in(glob), "it holds the work file", out)
    rc, out, _ = s.run(["b.wfl"], "TestGetVar Stand\nEOJ\n")
    check("Stand = alt" in out and glob in out, "a new work file starts from it", out)
    # The user's own template goes before the installation's.
    s.run(["b.wfl"], "TestSetVar Stand eigen\nWriteWorkfileTemplate\nEOJ\n")
    rc, out, _ = s.run(["c.wfl"], "TestGetVar Stand\nEOJ\n")
    check("Stand = eigen" in out and user_template(s) in out, "the user's template wins", out)
    # A damaged user template is named and passed over for the installation's.
    with open(user_template(s), "wb") as f:
        f.write(b"kein SQLite")
    rc, out, err = s.run(["d.wfl"], "TestGetVar Stand\nEOJ\n")
    check(rc == 0, "exit %d" % rc, err)
    check("wird nicht verwendet" in out and "Stand = alt" in out, "damaged one named, global one used", out)


def case_template_errors_lose_nothing(s):
    s.run(["a.wfl"], "TestSetVar Stand alt\nTestAddObjects 3\nEOJ\n")
    # The user's settings folder cannot be made (a file stands in its place).
    with open(s.path("config"), "w") as f:
        f.write("kein Ordner")
    rc, out, err = s.run(["a.wfl"], "TestAddObjects 1\nWriteWorkfileTemplate\nTestCountObjects\n"
                         "TestSetVar Stand neu\nEOJ\n")
    check(rc == 0, "the session ends normally, exit %d" % rc, out + err)
    check("wurde nicht geschrieben" in out and "Not a directory" in out, "the reason is named", out)
    check("objects 4" in out, "the session keeps its work file", out)
    rc, out, _ = s.run(["a.wfl"], "TestGetVar Stand\nTestCountObjects\nEOJ\n")
    check("Stand = neu" in out and "objects 4" in out, "and saves it at the end", out)
    os.remove(s.path("config"))

    # The installation's folder may not be written: the same for GLOBAL.
    data = own_data(s)
    system = os.path.join(data, "system")
    if os.path.isdir(system):
        for e in os.listdir(system):
            os.remove(os.path.join(system, e))
        os.rmdir(system)
    with open(system, "w") as f:
        f.write("kein Ordner")
    rc, out, err = s.run(["a.wfl"], "WriteWorkfileTemplate GLOBAL\nTestCountObjects\nEOJ\n")
    check("wurde nicht geschrieben" in out and "objects 4" in out, "GLOBAL refused, nothing lost", out)

    # A template that cannot be replaced stays as it was.
    s.run(["a.wfl"], "WriteWorkfileTemplate\nEOJ\n")
    before = open(user_template(s), "rb").read()
    os.makedirs(user_template(s) + ".saving/x")
    rc, out, err = s.run(["a.wfl"], "TestAddObjects 1\nWriteWorkfileTemplate\nTestCountObjects\nEOJ\n")
    check("wurde nicht geschrieben" in out and "objects 5" in out, "refused, the session keeps its work", out)
    check(open(user_template(s), "rb").read() == before, "the old template intact")
    os.rmdir(user_template(s) + ".saving/x")
    os.rmdir(user_template(s) + ".saving")

    # A work file that may not be saved: the template is written, the session stays on its work file.
    os.chmod(s.path("a.wfl"), 0o444)
    saved = open(s.path("a.wfl"), "rb").read()
    rc, out, err = s.run(["a.wfl"], "TestAddObjects 1\nWriteWorkfileTemplate\nTestCountObjects\nEOJ\n")
    check("nicht gespeichert und bleibt darum offen" in out, "the session is told", out)
    check("objects 6" in out, "the session keeps what it holds", out)
    check(rc != 0, "the end still reports the refused save, exit %d" % rc, err)
    check(open(s.path("a.wfl"), "rb").read() == saved, "the protected file untouched")
    check(stat.S_IMODE(os.stat(s.path("a.wfl")).st_mode) == 0o444, "mode kept")
    check(objects_in(user_template(s), "Probe") == 6, "the template is written with what the session held")

    # A session on the template itself is sent to Save, and keeps its work.
    os.chmod(s.path("a.wfl"), 0o644)
    rc, out, err = s.run([user_template(s)], "TestAddObjects 1\nWriteWorkfileTemplate\nTestCountObjects\nEOJ\n")
    check("Arbeitsdatei dieser Sitzung" in out and "objects 7" in out, "named, not written", out)
    check(rc == 0, "EOJ saves it as a work file, exit %d" % rc, err)
    rc, out, _ = s.run(["e.wfl"], "TestCountObjects\nEOJ\n")
    check("objects 7" in out, "which new work files then start from", out)


if __name__ == "__main__":
    sys.exit(st.main(globals(), prefix="tervalo-template-"))
