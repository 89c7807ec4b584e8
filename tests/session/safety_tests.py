#!/usr/bin/env python3
"""Session tests of the work file's ownership and of deep or long input: the launcher on command scripts."""
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_tests as st  # noqa: E402
from session_tests import check, finish, read_until  # noqa: E402


def case_failed_save_exit_code(s):
    rc, out, err = s.run(["a.wfl"], "TestSetVar Stand alt\nEOJ\n")
    check(rc == 0, "first session saves", err)
    before = open(s.path("a.wfl"), "rb").read()
    # A directory where the save writes its new file: the save cannot happen.
    os.makedirs(s.path("a.wfl.saving/x"))
    rc, out, err = s.run(["a.wfl"], "TestSetVar Stand neu\nEOJ\n")
    check(rc != 0, "a failed save ends with a code that says so, got %d" % rc, err)
    check("wurde nicht gespeichert" in out + err, "message", out + err)
    check(open(s.path("a.wfl"), "rb").read() == before, "old file intact")
    # The same at the end of input.
    rc, out, err = s.run(["a.wfl"], "TestSetVar Stand neu\n")
    check(rc != 0, "end of input: exit code, got %d" % rc, err)


def case_write_protected_workfile(s):
    s.run(["a.wfl"], "TestSetVar Stand alt\nEOJ\n")
    os.chmod(s.path("a.wfl"), 0o444)
    before = open(s.path("a.wfl"), "rb").read()
    rc, out, err = s.run(["a.wfl"], "TestGetVar Stand\nTestSetVar Stand neu\nEOJ\n")
    check("schreibgeschützt" in out + err, "the session is told", out + err)
    check("Stand = alt" in out, "the file is read", out)
    check(rc != 0, "not saved: exit code, got %d" % rc, err)
    check(open(s.path("a.wfl"), "rb").read() == before, "file untouched")
    check(stat.S_IMODE(os.stat(s.path("a.wfl")).st_mode) == 0o444, "mode kept")


def case_new_workfile_in_a_missing_folder(s):
    """A new work file whose folder does not exist is named at the start as read-only, not only when the end of
    the session cannot save it; nothing is made."""
    for args, told in [(["fehlt/a.wfl"], "kann nicht angelegt werden (No such file or directory): sie wird nur zum Lesen"),
                       (["fehlt/a.wfl", "LANGUAGE/EN"], "cannot be created (No such file or directory): it is opened read-only")]:
        # Told though the session leaves without saving: at the start.
        rc, out, err = s.run(args, "TestSetVar Stand neu\nExitWithoutSave\nj\n")
        check(told in out + err, "told at the start", out + err)
        rc, out, err = s.run(args, "TestSetVar Stand neu\nEOJ\n")
        check(rc != 0, "not saved: exit code, got %d" % rc, out + err)
        check(not os.path.exists(s.path("fehlt")), "no folder made")


def case_second_session_read_only(s):
    s.run(["a.wfl"], "TestSetVar Stand alt\nEOJ\n")
    first = s.start(["a.wfl"])
    try:
        first.stdin.write(b"TestEcho bereit\n")
        first.stdin.flush()
        read_until(first, "bereit")
        rc, out, err = s.run(["a.wfl"], "TestSetVar Stand zweite\nEOJ\n")
        check("anderen Sitzung" in out + err, "the second session is told", out + err)
        check(rc != 0, "the second session's work is not saved: exit code, got %d" % rc, err)
        first.stdin.write(b"TestSetVar Stand erste\nEOJ\n")
        first.stdin.flush()
    finally:
        rc, out, err = finish(first)
    check(rc == 0, "the first session saves, got %d" % rc, err)
    rc, out, _ = s.run(["a.wfl"], "TestGetVar Stand\n")
    check("Stand = erste" in out, "the first session's work is kept", out)


def case_workfile_link_saved_to_target(s):
    s.run(["ziel.wfl"], "TestSetVar Stand alt\nEOJ\n")
    os.symlink("ziel.wfl", s.path("link.wfl"))
    rc, out, err = s.run(["link.wfl"], "TestSetVar Stand neu\nEOJ\n")
    check(rc == 0, "saved through the link", err)
    check(os.path.islink(s.path("link.wfl")), "the link stays a link")
    rc, out, _ = s.run(["ziel.wfl"], "TestGetVar Stand\n")
    check("Stand = neu" in out, "the target holds the work", out)


def case_deep_nesting_stops_cleanly(s):
    depth = 16000
    script = "Begin\n" * depth + "End\n" * depth + "TestEcho weiter\nTestSetVar Stand tief\nEOJ\n"
    rc, out, err = s.run(["a.wfl"], script, timeout=50)
    check(rc == 0, "no crash, got %d" % rc, err[-2000:])
    check("Ebenen" in out + err, "the depth is named", (out + err)[-2000:])
    check("weiter" in out, "the session goes on", out[-2000:])
    rc, out, _ = s.run(["a.wfl"], "TestGetVar Stand\n")
    check("Stand = tief" in out, "the work was saved", out)


def case_long_unbalanced_line_is_linear(s):
    # Open calls and choices over a long line: read once, not once per opening parenthesis (read once for
    # each, this line takes minutes).
    line = "NoOperationOutput " + "s_concat(%?(" * 70000 + " x\n"
    rc, out, err = s.run(["a.wfl"], line + "TestEcho fertig\nEOJ\n", timeout=50)
    check(rc == 0, "exit code %d" % rc, err[-2000:])
    check("fertig" in out, "the session goes on", out[-2000:])


if __name__ == "__main__":
    sys.exit(st.main(globals(), prefix="tervalo-safety-"))
