#!/usr/bin/env python3
"""Every command of the command index, run on bad input in a work file with the demo plan loaded.

Each command gets no arguments and then garbage (a long word, "/X/", negative numbers, handles that are not
live, an empty quoted string, a path that does not exist, switches without their values: the value switches
its own help names and a few common ones). Commands of one chunk run in one session, each followed by empty lines (which end a
question with its default answer) and an `Echo` marker. The session must stay alive to its last marker and end
normally at `EOJ`; the saved work file must be sound and open again. A chunk that fails is run again command by
command, and a failing command variant by variant, so that the report names the command and the input.

The command index is what the core builds: the exported functions of the plug-ins in load order (read from
their ELF dynamic symbol tables by the same rules) and the commands the core answers itself.
"""
import argparse
import os
import re
import shutil
import signal
import sqlite3
import struct
import select
import subprocess
import sys
import tempfile
import threading
import time

# Commands whose job is to end, restart or stop the program, or to block until something outside happens.
EXCLUDED = {
    "EOJ": "ends the session",
    "ExitWithoutSave": "ends the session",
    "ChangeWorkfile": "restarts the program on another work file",
    "HALT": "stops the system in place until it is signalled",
    "WriteWorkfileTemplate": "saves and leaves the work file; the session goes on with an unbound empty one",
    "AutoBatch": "watches a folder for command files until it is interrupted",
    "ParTest": "measures the thread pool: keeps every processor busy for many seconds, whatever its arguments",
    "TervaloDetach": "detaches the console: nothing the session prints after it reaches the output",
}

# Commands the core answers itself (core/system/builtins.cpp); a library's command of the same name wins.
BUILTINS = ["@", "s_isValidCommand", "Print", "Export", "Save", "SaveAs", "WDB", "WindowSoftBreak",
            "WindowCloseMenue", "CloseMenue", "WindowChangeDialogTitle", "WindowTriggerDialogField",
            "WindowSetMenuEntry", "SetFocus", "WindowSeparatLines", "M_AnyDBconnect"]

# Value switches most commands take; each command also gets those its help text names.
COMMON_SWITCHES = ["NAME", "FILE", "FORMAT", "KEY", "ID", "VARIABLE", "LAYER", "TABLE", "VALUE", "MODE",
                   "TYPE", "PLAN", "SEGMENT"]

LONG_WORD = "x" * 20000
OPEN_PARCEL = "Select ALL SILENT\nOpenSelectedObject\nj\nOpenElement 1\nOpenPoint 1"
MISSING_PATH = "/gibt_es_nicht/robust/datei.ruz"
# Empty lines take a question's default; "#CON" cancels a position input (and the picking loops).
PAD = "\n\n\n#CON\n"
SANITIZER = re.compile(r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|SUMMARY: UndefinedBehavior"
                       r"|Segmentation fault|core dumped|terminate called|Assertion .* failed")

# Mended faults: lines, then a text their answer must hold (none: only that the session goes on). Each ran into
# a crash, a hang or a memory fault.
MENDED = [
    # Exports that are no commands were in the command index: run with a command's arguments they crashed.
    ("initDigitizer", "Unbekannter Befehl: initDigitizer"),
    ("SYSplot 1 2 3", "Unbekannter Befehl: SYSplot"),
    ("startElement " + LONG_WORD, "Unbekannter Befehl: startElement"),
    ("DrawScalebar", "Unbekannter Befehl: DrawScalebar"),
    # A loop condition that is no command never ends the loop.
    ("c_while -1\nEcho nie\nc_endWhile", 'c_while: die Bedingung "-1" ist kein Befehl; die Schleife endet.'),
    # A long unknown word was compared with every command name for the typo hint (seconds per 20,000 characters).
    ("y" * 2000000, "Unbekannter Befehl: yyyy"),
    # An empty selection saved and restored around the trace was read past its end (ASan).
    ("NetByAttribute", ""),
    # A dialog printed while the output went into a list box waited for its own lock: the session hung, and
    # even SIGTERM could not end it.
    (OPEN_PARCEL + "\nOutputToListbox 1 1\nProperties\n\n\nOutputToListbox", 'BUTTON "OK"'),
    # "help", "hilfe" and "?" were unknown commands: they say how to get help, with a word which commands match.
    ("help", '"<Befehl> HELP" zeigt die Hilfe eines Befehls'),
    ("?", '"help <Wort>" die Befehle'),
    ("hilfe selectplan", "  SelectPlans [NAM/<Plan>]"),
]

# Lines that go after each input of a command: the end words of blocks (a block reads its body up to them) and
# what undoes a state that would hide the markers.
FOLLOW = {
    "c_if": ["c_endIf"],
    "c_while": ["c_endWhile"],
    "c_repeat": ["c_until Option 0 a"],
    "c_switch": ["c_endSwitch"],
    "c_for": ["c_endFor"],
    "c_parallelFor": ["c_endParallelFor"],
    "DefineProcedure": ["EndProcedure"],
    "DefineList": ["EndList"],
    "Begin": ["End"],
    "OutputToNUL": ["OutputToNUL"],
    "OutputToFile": ["OutputToFile"],
    "OutputToListbox": ["OutputToListbox"],
    "OutputToInfobox": ["OutputToInfobox"],
    "OutputToMasterroot": ["OutputToMasterroot"],
    "OutputToStatusline": ["OutputToStatusline"],
    "ClassCreateClassFunction": ["ClassCreateClassFunctionEnd"],
}


# ---- the command index ----

def elf_functions(path):
    """The defined, global, default-visibility function symbols of an ELF64 shared object, by the core's
    rules for command names."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2:
        return []
    e_shoff, = struct.unpack_from("<Q", data, 0x28)
    e_shentsize, e_shnum = struct.unpack_from("<HH", data, 0x3A)
    sections = [struct.unpack_from("<IIQQQQIIQQ", data, e_shoff + i * e_shentsize) for i in range(e_shnum)]
    names = []
    for s in sections:
        if s[1] != 11:  # SHT_DYNSYM
            continue
        strs = sections[s[6]]
        for k in range(s[5] // 24):
            st_name, st_info, st_other, st_shndx, _, _ = struct.unpack_from("<IBBHQQ", data, s[4] + k * 24)
            if (st_info & 0xF) != 2 or st_shndx == 0 or (st_info >> 4) != 1 or (st_other & 3) != 0:
                continue
            end = data.index(b"\0", strs[4] + st_name)
            n = data[strs[4] + st_name:end].decode()
            if not n or "@" in n:
                continue
            if n.startswith("__") and not (len(n) > 3 and n[2].isupper() and n[3].islower()):
                continue
            if n.startswith("_Z") or n in ("_init", "_fini"):
                continue
            names.append(n)
    return names


def command_index(plugin_dirs, data_dir):
    """The commands in the order the core loads them, each name once (case-blind), with its library."""
    found = {}
    for d in plugin_dirs:
        for n in sorted(os.listdir(d)):
            if n.endswith(".so") and n not in found:
                found[n] = os.path.join(d, n)
    order = []
    with open(os.path.join(data_dir, "plugins.conf"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line and "lib%s.so" % line in found:
                order.append("lib%s.so" % line)
    order += [n for n in sorted(found) if n not in order]
    seen, commands = set(), []
    for lib in order:
        for n in elf_functions(found[lib]):
            if n == "USERinit" or n.endswith("_dll") or n.lower() in seen:
                continue
            seen.add(n.lower())
            commands.append((n, lib[3:-3]))
    for n in BUILTINS:
        if n.lower() not in seen:
            seen.add(n.lower())
            commands.append((n, "core"))
    return commands


# ---- sessions ----

class Sweep:
    def __init__(self, args):
        self.args = args
        self.tmp = tempfile.mkdtemp(prefix="tervalo-sweep-")
        self.data = os.path.join(self.tmp, "data")
        # The data folder is copied: commands that write tables or settings there write into the copy.
        shutil.copytree(args.data, self.data)
        self.prepared = os.path.join(self.tmp, "prepared")
        self.count = 0
        # Garbage given as a host name or an address would be looked up or dialled: each session runs in a
        # network namespace of its own with the loopback alone, where that goes nowhere.
        self.isolated = []
        if shutil.which("unshare") and subprocess.run(["unshare", "-n", "true"], stderr=subprocess.DEVNULL).returncode == 0:
            self.isolated = ["unshare", "-n", "--", "sh", "-c", 'ip link set lo up 2>/dev/null; exec "$0" "$@"']
        elif not args.network:
            raise SystemExit("no network namespace (unshare -n) for the sessions; --network runs them without")

    def env(self, folder):
        env = dict(os.environ)
        env.update({
            "TERVALO_PLUGINS": self.args.plugins,
            "TERVALO_DATA": self.data,
            "TERVALO_DEMO": folder,
            "XDG_CONFIG_HOME": os.path.join(folder, "config"),
            "XDG_CACHE_HOME": os.path.join(folder, "cache"),
            "HOME": folder,
            "TMPDIR": folder,
            "LC_ALL": "C.UTF-8",
            # Nothing of a sweep reaches a printer or a mail server of the machine.
            "CUPS_SERVER": os.path.join(folder, "no-cups.sock"),
            "ASAN_OPTIONS": "detect_leaks=0:abort_on_error=0:" + os.environ.get("ASAN_OPTIONS", ""),
            "UBSAN_OPTIONS": "print_stacktrace=1:" + os.environ.get("UBSAN_OPTIONS", ""),
        })
        env.pop("ODBCSYSINI", None)
        # The clipboard store then lies in the session's cache folder, not in the user's runtime folder.
        env.pop("XDG_RUNTIME_DIR", None)
        return env

    def prepare(self):
        """The demo's own start once: its start-up file loads the plan and the tables into demo.wfl."""
        shutil.copytree(self.args.demo, self.prepared)
        rc, out, err, _ = self.run(self.prepared, "EOJ\n", timeout=180)
        if rc != 0 or not os.path.exists(os.path.join(self.prepared, "demo.wfl")):
            raise SystemExit("demo start failed (exit %s)\n%s\n%s" % (rc, out[-2000:], err[-2000:]))
        # Later sessions set only the folders; the plan, tables and classes are in the work file.
        with open(os.path.join(self.prepared, "init_Dorvelian"), "w", encoding="utf-8") as f:
            f.write("Declare demoOrdner\n"
                    "Exec RETURNADRESS/demoOrdner \"GetEnvironment TERVALO_DEMO /RETURN\"\n"
                    "InitializeParameter PLM$DEMO %demoOrdner%\n"
                    "InitializeParameter PLM$DBB %demoOrdner%\n"
                    "InitializeParameter PLM$PARAMETER %demoOrdner%\n"
                    "InitializeParameter PLM$TABLES_CLASSES %demoOrdner%/\n")
        for n in os.listdir(self.prepared):
            if n.endswith((".png", ".pdf")):
                os.remove(os.path.join(self.prepared, n))

    def fresh(self):
        self.count += 1
        folder = os.path.join(self.tmp, "s%04d" % self.count)
        shutil.copytree(self.prepared, folder)
        return folder

    def run(self, folder, script, timeout, stall=None):
        """Runs one session on `script`. Answers the exit code (None when it was stopped), the output, the error
        output and whether it was stopped: after `timeout` seconds, or after `stall` seconds without a new
        marker on its output."""
        p = subprocess.Popen(self.isolated + [self.args.bin, "demo.wfl"], cwd=folder, env=self.env(folder),
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             start_new_session=True)
        data = script.encode("utf-8", "surrogateescape")

        def feed():
            try:
                p.stdin.write(data)
                p.stdin.close()
            except (BrokenPipeError, OSError):
                pass

        err = []
        writer = threading.Thread(target=feed, daemon=True)
        reader = threading.Thread(target=lambda: err.append(p.stderr.read()), daemon=True)
        writer.start()
        reader.start()
        out = b""
        start = last = time.time()
        seen = -1
        stopped = False
        fd = p.stdout.fileno()
        while True:
            now = time.time()
            if now - start > timeout:
                stopped = "still running after %d s" % timeout
                break
            if stall and now - last > stall:
                stopped = "no progress for %d s" % stall
                break
            r, _, _ = select.select([fd], [], [], 0.5)
            if not r:
                continue
            chunk = os.read(fd, 65536)
            if not chunk:
                break
            out += chunk
            # Progress is a marker further on: a loop that runs the same lines again makes none.
            n = last_marker(out[-200000:].decode(errors="replace"))
            if n > seen:
                seen, last = n, time.time()
        if stopped:
            # The whole process group: a command may have started children of its own.
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        p.wait()
        reader.join(10)
        p.stdout.close()
        return (None if stopped else p.returncode), out.decode(errors="replace"), \
            b"".join(err).decode(errors="replace"), stopped


def help_switches(text):
    """The value switches a help text names: "NAME/", "/NAME/" and "NAME/<value>" forms."""
    return sorted(set(re.findall(r"(?<![A-Za-z0-9_$./])/?([A-Z][A-Z0-9_]{1,30})/", text)))


def variants(name, switches):
    """The bad inputs of one command, as command lines."""
    all_switches = sorted(set(COMMON_SWITCHES) | set(switches))
    lines = [
        name,
        name + " " + LONG_WORD,
        name + " /X/",
        name + " -1",
        name + " -99999999999 -1e308 -0",
        # Handles that are not live, and numbers past every range.
        name + " PTR_1 PTR_7fffdeadbeef 99999999999 1e309 nan",
        # Every positional number at once: negative, zero, huge.
        name + " -1" * 12,
        name + " 0" * 12,
        name + " 1e308" * 12,
        name + ' ""',
        name + " " + MISSING_PATH,
        name + " " + " ".join(s + "/" for s in all_switches),
        name + " " + " ".join("/" + s for s in all_switches),
    ]
    if name == "@":
        # "@" is written glued to its file name.
        lines = ["@", "@" + LONG_WORD, "@/X/", "@-1", '@""', "@" + MISSING_PATH]
    return lines


def marker(i):
    return "@@sweep %d@@" % i


def script_of(lines):
    s = "".join("%s\n%sEcho %s\n" % (line, PAD, marker(i)) for i, line in enumerate(lines))
    # A command may have switched the echo off; the last marker must show all the same.
    return s + "Echo /SILENTOFF\nEcho /VERBOSEOFF\nEcho %s\nEOJ\n" % marker(-1)


def last_marker(out):
    """The highest line number whose marker shows, -1 for none."""
    found = [int(m) for m in re.findall(r"@@sweep (\d+)@@", out)]
    return max(found) if found else -1


def judge(sweep, folder, rc, out, err, stopped):
    """What went wrong in a session, or None."""
    if stopped:
        return "hang (stopped: %s)" % stopped
    if rc < 0:
        return "crash (signal %d)" % -rc
    m = SANITIZER.search(err) or SANITIZER.search(out)
    if m:
        text = err if SANITIZER.search(err) else out
        start = max(0, m.start() - 200)
        return "memory or undefined-behaviour fault: " + text[start:start + 1500]
    if marker(-1) not in out:
        return "session ended early (exit %d) before the last marker" % rc
    if rc != 0:
        return "exit code %d at EOJ" % rc
    wfl = os.path.join(folder, "demo.wfl")
    try:
        db = sqlite3.connect(wfl)
        ok = db.execute("PRAGMA integrity_check").fetchone()[0]
        db.close()
    except sqlite3.Error as e:
        ok = str(e)
    if ok != "ok":
        return "the saved work file is damaged: %s" % ok
    rc2, out2, err2, _ = sweep.run(folder, "Echo %s\nEOJ\n" % marker(-2), timeout=60)
    if rc2 != 0 or marker(-2) not in out2:
        return "the saved work file does not open again (exit %s): %s" % (rc2, (out2 + err2)[-800:])
    return None


def show(line):
    suffix = ""
    if line.startswith(OPEN_PARCEL + "\n"):
        line, suffix = line[len(OPEN_PARCEL) + 1:], " (with an open parcel)"
    return (line if len(line) < 120 else line[:60] + "...(%d characters)" % len(line)) + suffix


def session(sweep, lines):
    """Runs command lines in a fresh session; answers what went wrong (or None) and the last marker shown."""
    folder = sweep.fresh()
    rc, out, err, stopped = sweep.run(folder, script_of(lines), timeout=60 + 2 * len(lines),
                                      stall=sweep.args.stall)
    what = judge(sweep, folder, rc, out, err, stopped)
    if not sweep.args.keep:
        shutil.rmtree(folder, ignore_errors=True)
    return what, last_marker(out), out


def sweep_lines(sweep, lines):
    """Runs (command, line) pairs in as few sessions as it can. A session that fails is taken up again after
    the last marker it showed: the lines there run alone until the one that fails alone is found, and the
    rest goes on in a new session. Answers the faults as (command, line, what happened)."""
    faults = []
    pos = 0
    while pos < len(lines):
        what, seen, _ = session(sweep, [v for _, v in lines[pos:]])
        if what is None:
            break
        # A question may have taken the marker after its line as its answer: the culprit is among the next few.
        first = pos + seen + 1
        if sweep.args.verbose:
            print("  after %r: %s" % (show(lines[first - 1][1]) if first > 0 else "", what.splitlines()[0]),
                  flush=True)
        culprit = None
        for k in range(first, min(first + 4, len(lines))):
            alone, _, _ = session(sweep, [lines[k][1]])
            if alone:
                culprit = k
                faults.append((lines[k][0], show(lines[k][1]), alone))
                break
        if culprit is None:
            # Only together with the lines before it: named by the line after the last marker.
            k = min(first, len(lines) - 1)
            faults.append((lines[k][0], show(lines[k][1]), what + " (with the lines before it)"))
            culprit = k
        pos = culprit + 1
    return faults


def sweep_commands(sweep, commands):
    """Reads the commands' help texts for the value switches they name, then sweeps their bad inputs."""
    names = [n for n, _ in commands]
    folder = sweep.fresh()
    rc, out, err, stopped = sweep.run(folder, script_of([n + " HELP" for n in names]),
                                      timeout=60 + 2 * len(names), stall=sweep.args.stall)
    helps = {}
    for i, n in enumerate(names):
        a = out.find(marker(i - 1)) if i else 0
        b = out.find(marker(i))
        helps[n] = out[a:b] if a >= 0 and b > a else ""
    shutil.rmtree(folder, ignore_errors=True)
    lines = []
    for n in names:
        # Once as the session stands, once with a parcel, its outline and its first point open and every
        # object selected: most commands that work on open or selected items do nothing without them.
        for state in ("", OPEN_PARCEL + "\n"):
            for v in variants(n, help_switches(helps.get(n, ""))):
                lines.append((n, state + v))
                lines += [(n, f) for f in FOLLOW.get(n, [])]
    return sweep_lines(sweep, lines)


def run_mended(sweep):
    """The mended faults, each in a session of its own: its answer holds its text and the session goes on."""
    faults = []
    for lines, text in MENDED:
        what, _, out = session(sweep, [lines])
        name = show(lines.split()[0])
        if what:
            faults.append((name, show(lines), what))
        elif text not in out[:out.find(marker(0))]:
            faults.append((name, show(lines), "answer lacks %r: %r" % (text, out[-600:])))
    return faults


# What "<command> HELP" may answer besides a help text: the core's line for a command without one.
NO_HELP = re.compile(r"^(\S+): zu diesem Befehl gibt es keine Hilfe", re.M)


def work_file_dump(folder):
    """The content of the work file saved in a session's folder as SQL text, for comparing two saves: the
    folder's own path (the demo's start-up file keeps it in parameters) is taken out."""
    db = sqlite3.connect(os.path.join(folder, "demo.wfl"))
    try:
        text = "\n".join(db.iterdump())
    finally:
        db.close()
    return text.replace(folder, "<folder>").replace(folder.encode().hex().upper(), "<folder>")


def run_help_sweep(sweep, commands):
    """Every command of the index (those that end or stop the session too) with the single argument HELP, in
    one session, each directly followed by a marker: a command that read a line would take its marker. The saved
    work file must equal one saved by a session that ran nothing, and each answer must be a help text or the
    core's line for a command without one, and nothing else."""
    names = [n for n, _ in commands]
    faults = []
    quiet = sweep.fresh()
    rc0, out0, err0, _ = sweep.run(quiet, "Echo %s\nEOJ\n" % marker(-2), timeout=120)
    if rc0 != 0:
        return [("-", "EOJ", "a session without commands failed (exit %s): %s" % (rc0, (out0 + err0)[-800:]))]
    folder = sweep.fresh()
    script = "".join("%s HELP\nEcho %s\n" % (n, marker(i)) for i, n in enumerate(names))
    rc, out, err, stopped = sweep.run(folder, script + "Echo %s\nEOJ\n" % marker(-1), timeout=300, stall=60)
    what = judge(sweep, folder, rc, out, err, stopped) if stopped or rc is None or rc != 0 else None
    if what:
        faults.append(("-", "the HELP session", what))
    start = out.find(marker(-2)) if marker(-2) in out else 0
    for i, n in enumerate(names):
        a = out.find(marker(i - 1)) + len(marker(i - 1)) if i else start
        b = out.find(marker(i))
        if b < 0:
            faults.append((n, n + " HELP", "read the line after it (its marker never showed)"))
            continue
        # Echo writes its marker after a space; a help text without a line break at its end shares its line.
        answer = out[a:b].rstrip(" ").strip("\n")
        m = NO_HELP.match(answer)
        if m and m.group(1).lower() != n.lower():
            faults.append((n, n + " HELP", "answered for another command: %r" % answer[:200]))
        elif not answer.strip():
            faults.append((n, n + " HELP", "answered nothing"))
        elif not out[a:b].rstrip(" ").endswith("\n"):
            # The next output would run on in the help's last line.
            faults.append((n, n + " HELP", "ends without a line break: %r" % answer[-120:]))
        elif not m and not re.search(r"(?<![\w$.@])%s(?![\w$.@])" % re.escape(n), answer.split("\n", 1)[0]) \
                and not re.search(r"(?m)^%s(?![\w$.@])" % re.escape(n), answer):
            # A help text begins with the command's syntax, or shows it on a line of its own after the syntax of
            # the command it shares the text with: anything else is what the command did.
            faults.append((n, n + " HELP", "answered with no help text: %r" % answer[:300]))
    if not faults:
        before = work_file_dump(quiet)
        after = work_file_dump(folder)
        if before != after:
            faults.append(("-", "the HELP session", "the saved work file differs from one saved after no command"))
    return faults


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", required=True)
    ap.add_argument("--plugins", required=True, help="the plug-in folders, ':'-separated")
    ap.add_argument("--data", required=True)
    ap.add_argument("--demo", required=True)
    ap.add_argument("--chunk", default="1/1", help="i/n: the i-th of n equal parts of the command index")
    ap.add_argument("--commands", default="", help="only these commands, ','-separated")
    ap.add_argument("--list", action="store_true", help="list the command index and stop")
    ap.add_argument("--mended", action="store_true", help="run the mended cases only")
    ap.add_argument("--help-sweep", action="store_true", help="every command with the single argument HELP")
    ap.add_argument("--stall", type=float, default=30.0, help="seconds a session may show no new marker")
    ap.add_argument("--keep", action="store_true", help="keep the temporary folder")
    ap.add_argument("--network", action="store_true",
                    help="run the sessions on the machine's network when no network namespace can be made")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()
    # Sessions run in folders of their own.
    args.bin, args.data, args.demo = (os.path.abspath(p) for p in (args.bin, args.data, args.demo))
    args.plugins = ":".join(os.path.abspath(p) for p in args.plugins.split(":"))

    commands = command_index(args.plugins.split(":"), args.data)
    if args.list:
        for n, lib in commands:
            print("%-40s %s%s" % (n, lib, "  (excluded: %s)" % EXCLUDED[n] if n in EXCLUDED else ""))
        print("%d commands, %d excluded" % (len(commands), sum(1 for n, _ in commands if n in EXCLUDED)))
        return 0
    if len(commands) < 2:
        print("no command index found in %s" % args.plugins)
        return 1
    swept = sorted(((n, lib) for n, lib in commands if n not in EXCLUDED), key=lambda c: c[0].lower())
    if args.commands:
        wanted = {c.lower() for c in args.commands.split(",")}
        swept = [(n, lib) for n, lib in swept if n.lower() in wanted]
    i, n = (int(x) for x in args.chunk.split("/"))
    swept = swept[(i - 1) * len(swept) // n:i * len(swept) // n]

    sweep = Sweep(args)
    start = time.time()
    try:
        sweep.prepare()
        if args.mended:
            faults = run_mended(sweep)
            what = "%d mended cases" % len(MENDED)
        elif args.help_sweep:
            faults = run_help_sweep(sweep, commands)
            what = "%d commands with HELP" % len(commands)
        else:
            faults = []
            # The help texts of 40 commands at a time: one session each, then their bad inputs in one.
            for k in range(0, len(swept), 40):
                part = swept[k:k + 40]
                if args.verbose:
                    print("%s .. %s" % (part[0][0], part[-1][0]), flush=True)
                faults += sweep_commands(sweep, part)
            what = "%d commands (%s .. %s)" % (len(swept), swept[0][0] if swept else "", swept[-1][0] if swept else "")
    finally:
        if args.keep:
            print("kept: %s" % sweep.tmp)
        else:
            shutil.rmtree(sweep.tmp, ignore_errors=True)
    print("swept %s in %.1f s" % (what, time.time() - start))
    for c, line, w in faults:
        print("FAULT %s: %s\n    %s" % (c, line, w.replace("\n", "\n    ")))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
