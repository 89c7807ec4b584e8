#!/usr/bin/env python3
"""Plan locks between sessions of separate processes: a lock belongs to the work file itself, not to the name
the session was started with."""
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import session_tests as st  # noqa: E402
from session_tests import check, finish, read_until  # noqa: E402

LOCKED = "ist gesperrt von"
CLOSE = "Close FORCE\nMitte\nEOJ\n"


def start_in(s, folder, workfile):
    return subprocess.Popen([st.ARGS.bin, workfile], cwd=s.path(folder), env=s.env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def run_in(s, folder, workfile, script):
    p = subprocess.run([st.ARGS.bin, workfile], input=script.encode(), cwd=s.path(folder), env=s.env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def plan_dir(s):
    os.makedirs(s.path("plans/150"))
    s.write("plans/150/Mitte.RUZ", st.RUZ_MITTE)
    return s.path("plans/150/Mitte")


def load_for_changes(plan):
    return "Load FORMAT/RUZ /WRITE NAME/%s\n" % plan


def take_and_hold(s, folder, workfile, plan):
    """A session that loads the plan for changes and waits; answers the process and what it said."""
    p = start_in(s, folder, workfile)
    p.stdin.write((load_for_changes(plan) + "TestEcho bereit\n").encode())
    p.stdin.flush()
    return p, read_until(p, "bereit")


def killed(p):
    """Ends a session abnormally: its plan locks stay behind in the lock table."""
    p.send_signal(signal.SIGKILL)
    finish(p)


def case_same_name_in_another_folder_is_refused(s):
    plan = plan_dir(s)
    os.makedirs(s.path("eins"))
    os.makedirs(s.path("zwei"))
    first, said = take_and_hold(s, "eins", "a.wfl", plan)
    try:
        check(LOCKED not in said, "the first session has the plan for changes", said)
        rc, out, err = run_in(s, "zwei", "a.wfl", load_for_changes(plan) + "EOJ\n")
        check(LOCKED in out, "a work file of the same name in another folder is refused the plan", out + err)
        holder = os.path.join(os.path.realpath(s.tmp), "eins", "a.wfl")
        check("(%s)" % holder in out, "the holder is named by its full path", out)
        # The refused session's end must not have released the first one's lock.
        rc, out, err = run_in(s, "zwei", "a.wfl", load_for_changes(plan) + "EOJ\n")
        check(LOCKED in out, "still held by the first session", out + err)
        first.stdin.write(b"EOJ\n")
        first.stdin.flush()
    finally:
        rc, out, err = finish(first)
    check(rc == 0, "the first session ends, got %d" % rc, out + err)
    # The plan stays in the saved work file, and with it the lock, until a session on that file closes it.
    rc, out, err = run_in(s, "zwei", "a.wfl", load_for_changes(plan) + "EOJ\n")
    check(LOCKED in out, "held by the saved work file", out + err)
    rc, out, err = run_in(s, "eins", "a.wfl", CLOSE)
    check(rc == 0, "the first work file closes the plan", out + err)
    rc, out, err = run_in(s, "zwei", "a.wfl", load_for_changes(plan) + "EOJ\n")
    check(rc == 0 and LOCKED not in out, "free once the first work file has closed it", out + err)


def case_one_work_file_by_its_names_is_one_holder(s):
    plan = plan_dir(s)
    os.makedirs(s.path("eins"))
    os.makedirs(s.path("zwei"))
    rc, out, err = run_in(s, "eins", "a.wfl", "EOJ\n")
    check(rc == 0, "the work file is made", out + err)
    os.symlink("eins/a.wfl", s.path("verweis.wfl"))
    os.symlink("eins", s.path("ort"))
    absolute = s.path("eins/a.wfl")
    # Each session takes the plan and ends without releasing it; the next reaches the same work file by
    # another name and finds the lock its own, while the namesake in "zwei" stays refused.
    for folder, name in [("eins", "a.wfl"), (".", absolute), (".", "verweis.wfl"), ("zwei", "../ort/./a.wfl"),
                         ("zwei", "../eins/a.wfl")]:
        p, said = take_and_hold(s, folder, name, plan)
        killed(p)
        check(LOCKED not in said, "%s in %s holds the plan as its own" % (name, folder), said)
        rc, out, err = run_in(s, "zwei", "a.wfl", load_for_changes(plan) + "EOJ\n")
        check(LOCKED in out, "the namesake in another folder is refused after %s" % name, out + err)
    # Its own session closing the plan gives it free.
    rc, out, err = run_in(s, ".", "verweis.wfl", load_for_changes(plan) + CLOSE)
    check(rc == 0 and LOCKED not in out, "through the link", out + err)
    rc, out, err = run_in(s, "zwei", "a.wfl", load_for_changes(plan) + "EOJ\n")
    check(rc == 0 and LOCKED not in out, "free after the work file's own session closed it", out + err)


if __name__ == "__main__":
    sys.exit(st.main(globals(), prefix="tervalo-locks-"))
