#!/usr/bin/env python3
"""Session tests of the clipboard's objects (f_clipboard SELECTIONLIST|OBJECT|ELEMENT|EXEC): one session copies,
another session (another process with its own work file) pastes from the user's clipboard store. The store's
folder (XDG_RUNTIME_DIR), which also holds the RUZ file and picture of a copy, and MTEMP are the test's own. Where a case needs the desktop's
clipboard, stand-ins for wl-copy and wl-paste keep its text in a file."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "editing"))
import edit_tests  # noqa: E402
from edit_tests import check, run, dumps, results, pts_of, same_points, P, main as run_case  # noqa: E402

HOME = tempfile.mkdtemp(prefix="tervalo-clip-")
RUNTIME = os.path.join(HOME, "runtime")
MTEMP = os.path.join(HOME, "mtemp")
STORE = os.path.join(RUNTIME, "tervalo-clipboard", "content")
os.makedirs(RUNTIME, mode=0o700)
os.makedirs(MTEMP)
os.environ.update({"XDG_RUNTIME_DIR": RUNTIME, "MTEMP": MTEMP})
for v in ("WAYLAND_DISPLAY", "DISPLAY"):
    os.environ.pop(v, None)

# An object of a line, a text and an attribute; a second line; a third line far away.
BASE = ("EdString 0 0 3 10 0 1\nEdText 5 5 0 250 1 0 Hallo\nEdInfo NAME Meier\n"
        "EdString 20 0 3 30 0 1\nEdInfo NAME Schulz\nEdString 100 100 3 110 100 1\n")
# The other session's plan: one object of its own, open, so that its plan is the open plan.
TARGET = "EdString 500 500 3 510 500 1\nEdOpen 0\n"


def read_store():
    """The store's formats, read by the layout the store documents."""
    with open(STORE, "rb") as f:
        b = f.read()
    magic = b"TERVALO-CLIPBOARD 1\n"
    check(b.startswith(magic), "store header: %r" % b[:40])
    at, formats = len(magic), {}
    while at < len(b):
        eol = b.index(b"\n", at)
        name, length = b[at:eol].decode().rsplit(" ", 1)
        start = eol + 1
        formats[name] = b[start:start + int(length)]
        check(b[start + int(length):start + int(length) + 1] == b"\n", "format %s ends with a line break" % name)
        at = start + int(length) + 1
    return formats


def write_store(formats):
    os.makedirs(os.path.dirname(STORE), mode=0o700, exist_ok=True)
    data = b"TERVALO-CLIPBOARD 1\n"
    for name, value in formats.items():
        data += ("%s %d\n" % (name, len(value))).encode() + value + b"\n"
    with open(STORE, "wb") as f:
        f.write(data)


def ruz_file():
    return os.path.join(RUNTIME, "tervalo-clipboard", "Tervalo-Clipboard.RUZ")


def ruz_lines():
    with open(ruz_file(), encoding="utf-8", errors="replace") as f:
        return [l.lstrip(" \t") for l in f.read().splitlines(True)]


def objects_of(d):
    return sorted(k.split()[1] for k in d if k.startswith("keys "))


def object_to_other_session():
    out = run(BASE + "EdOpen 0\nEdRun f_clipboard OBJECT\n")
    check(results(out) == [0], "copied: %s" % results(out), out)
    formats = read_store()
    check(formats["CF_RUZ"].decode() == ruz_file() and formats["CF_HDROP"] == formats["CF_RUZ"],
          "the RUZ path, also as a dropped file: %s" % formats, out)
    check(formats["CF_PNG"].startswith(b"\x89PNG\r\n\x1a\n"), "a PNG picture", out)
    # The copy's files are the user's alone, in the user's own folder, not in MTEMP.
    folder = os.path.dirname(ruz_file())
    modes = {n: os.stat(os.path.join(folder, n)).st_mode & 0o777 for n in ("Tervalo-Clipboard.RUZ",
                                                                            "Tervalo-Clipboard.png")}
    check(modes == {"Tervalo-Clipboard.RUZ": 0o600, "Tervalo-Clipboard.png": 0o600}, "modes %s" % modes, out)
    check(os.stat(folder).st_mode & 0o777 == 0o700, "the folder is the user's alone", out)
    check(not [n for n in os.listdir(MTEMP) if n.startswith("Tervalo-Clipboard")], "nothing in MTEMP: %s"
          % os.listdir(MTEMP), out)
    # The other session: the rubber-band copy of that one object, placed by the point answered from the input.
    out = run(TARGET + "EdRun f_clipboard EXEC\n" + P(50, 60) + "EdDump\n")
    check(results(out) == [0], "pasted: %s" % results(out), out)
    d = dumps(out)[-1]
    check(objects_of(d) == ["Probe.0", "Probe.1"], "one object arrived: %s" % objects_of(d), out)
    same_points(pts_of(d, "Probe.1.0"), [(50, 60, 3), (60, 60, 1)], "its line, displaced", out)
    check(d.get("Probe.1.1", ("",))[0] == "text" and abs(d["Probe.1.1"][1] - 55) < 1e-6 and
          abs(d["Probe.1.1"][2] - 65) < 1e-6, "its text, displaced: %s" % (d.get("Probe.1.1"),), out)
    check(d.get("info Probe.1 NAME") == "Meier", "its attribute", out)
    same_points(pts_of(d, "Probe.0.0"), [(500, 500, 3), (510, 500, 1)], "the session's own object stays", out)


def selection_of_several():
    out = run(BASE + "EdSelect 0 2\nEdRun f_clipboard SELECTIONLIST\n")
    check(results(out) == [0], "copied: %s" % results(out), out)
    formats = read_store()
    text = formats["CF_TEXT"].decode()
    check(text.count("Begin Object") == 2 and text.count("End Object") == 2, "two objects as text", out + text)
    # The picture of the united extent (0 0 to 110 100) at the plan's scale 1000, 75 pixels an inch; read by
    # ImageMagick, and not blank.
    png = os.path.join(HOME, "copy.png")
    with open(png, "wb") as f:
        f.write(formats["CF_PNG"])
    size = subprocess.run(["identify", "-format", "%w %h", png], stdout=subprocess.PIPE).stdout.decode()
    check(size == "%d %d" % (110 / 1000 * 39.37 * 75, 100 / 1000 * 39.37 * 75), "picture size %s" % size, out)
    darkest = subprocess.run(["convert", png, "-colorspace", "Gray", "-format", "%[fx:minima]", "info:"],
                          stdout=subprocess.PIPE).stdout.decode()
    check(float(darkest) < 0.5, "the picture shows the objects (darkest %s)" % darkest, out)
    out = run(TARGET + "EdRun f_clipboard EXEC\n" + P(1000, 1000) + "EdDump\n")
    check(results(out) == [0], "pasted: %s" % results(out), out)
    d = dumps(out)[-1]
    check(len(objects_of(d)) == 3, "two objects arrived: %s" % objects_of(d), out)
    lines = sorted(tuple((p[0], p[1]) for p in pts_of(d, "Probe.%d.0" % i)) for i in (1, 2))
    want = [((1000.0, 1000.0), (1010.0, 1000.0)), ((1100.0, 1100.0), (1110.0, 1100.0))]
    check(all(all(abs(a - b) < 1e-6 for pa, pb in zip(g, w) for a, b in zip(pa, pb)) for g, w in zip(lines, want)),
          "both displaced by the same vector: %s" % lines, out)


def element_copy():
    out = run("EdString 0 0 3 10 0 1\nEdInfo NAME Meier\nEdString OBJ/0 20 0 3 30 0 1\nEdOpen 0 2\n"
              "EdRun f_clipboard ELEMENT\n")
    check(results(out) == [0], "copied: %s" % results(out), out)
    lines = ruz_lines()
    check(sum(1 for l in lines if l.startswith("Begin Object")) == 1, "one object in the file", out)
    text = read_store()["CF_TEXT"].decode()
    # The element's own lines: those between the marker object's attribute part and its end.
    start = next(i for i, l in enumerate(lines) if l.startswith("End Attribut"))
    end = next(i for i in range(start, len(lines)) if lines[i].startswith("End Object"))
    check(text == "".join(lines[start + 1:end]) and text.strip(), "element lines only: %r" % text, out)
    check(".cel" in "".join(lines[:start]), "the marker attribute", out)
    check("Meier" not in text and "Begin Object" not in text, "no attribute, no object lines", out)
    # Pasted into the open object of the other session by CopyElement: asked, displaced, original kept.
    out = run(TARGET + "EdRun f_clipboard EXEC\nj\n" + P(20, 50) + "n\nEdDump\n")
    check(results(out) == [0], "pasted: %s" % results(out), out)
    d = dumps(out)[-1]
    check(objects_of(d) == ["Probe.0"], "no new object", out)
    same_points(pts_of(d, "Probe.0.1"), [(20, 50, 3), (30, 50, 1)], "the element in the open object", out)


def ruz_text():
    run(BASE + "EdOpen 0\nEdRun f_clipboard OBJECT\n")
    lines = ruz_lines()
    text = read_store()["CF_TEXT"].decode()
    first = next(i for i, l in enumerate(lines) if l.startswith("Begin Object"))
    last = next(i for i, l in enumerate(lines) if l.startswith("End Plan"))
    check(text == "".join(lines[first:last]), "the object part of the file: %r" % text)
    check(text.startswith("Begin Object") and "End Attribut" in text and "End Object" in text and "Meier" in text,
          "one object with its attribute: %r" % text)


def dropped_files():
    # A plan file of its own, then a clipboard that holds only a dropped-file list naming it.
    run("EdString 7 7 3 8 8 1\nEdOpen 0\nEdRun f_clipboard OBJECT\n")
    dropped = os.path.join(HOME, "Abgelegt.RUZ")
    shutil.copy(ruz_file(), dropped)
    quoted = os.path.join(HOME, 'Mit"Anf.RUZ')
    escape = os.path.join(HOME, "Esc\x1b]0;Titel\x07.RUZ")
    write_store({"CF_HDROP": (dropped + "\n" + quoted + "\n" + escape).encode()})
    out = run("EdRun f_clipboard EXEC\nEdRun AnyGetinfo PLANNAMES FROM SEGMENT 150\n")
    check(results(out)[0] == 0, "pasted: %s" % results(out), out)
    check("Abgelegt" in str(results(out)[1]), "the dropped file was loaded into segment 150", out)
    check('Mit"Anf' in out and "nicht geladen" in out, "a name with a double quote is not run", out)
    # A name with control characters is refused and shown with them escaped: it cannot drive the terminal.
    check("Esc\\x1b]0;Titel\\x07.RUZ" in out and "\x1b" not in out and "\x07" not in out,
          "the refused name shown escaped", out)


def desktop_text():
    # Stand-ins for wl-copy and wl-paste: the desktop's text is a file.
    bin_dir, desk = os.path.join(HOME, "bin"), os.path.join(HOME, "desktop")
    os.makedirs(bin_dir, exist_ok=True)
    for name, body in (("wl-copy", "cat > '%s'" % desk), ("wl-paste", "[ -f '%s' ] || exit 1; cat '%s'" % (desk, desk))):
        with open(os.path.join(bin_dir, name), "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(os.path.join(bin_dir, name), 0o755)
    os.environ.update({"PATH": bin_dir + ":" + os.environ["PATH"], "WAYLAND_DISPLAY": "test-0"})
    out = run(BASE + "EdOpen 0\nEdRun f_clipboard OBJECT\n")
    with open(desk) as f:
        check(f.read() == read_store()["CF_TEXT"].decode(), "the RUZ text also on the desktop", out)
    # Another program copies two command lines: the paste runs them, not the objects of the store.
    with open(desk, "w") as f:
        f.write("EdString 1 1 3 2 2 1\nEdString 5 5 3 6 6 1")
    out = run(TARGET + "EdRun f_clipboard EXEC\nEdDump\n")
    d = dumps(out)[-1]
    check(results(out) == [0] and len(objects_of(d)) == 3, "both lines ran: %s" % objects_of(d), out)
    same_points(pts_of(d, "Probe.2.0"), [(5, 5, 3), (6, 6, 1)], "the second line", out)


def desktop_tool_reads_nothing():
    # A wl-copy that ends without reading the text (a broken desktop): the copy fails, the session goes on.
    bin_dir = os.path.join(HOME, "stumm")
    os.makedirs(bin_dir, exist_ok=True)
    with open(os.path.join(bin_dir, "wl-copy"), "w") as f:
        f.write("#!/bin/sh\nexit 0\n")
    os.chmod(os.path.join(bin_dir, "wl-copy"), 0o755)
    os.environ.update({"PATH": bin_dir + ":" + os.environ["PATH"], "WAYLAND_DISPLAY": "test-0"})
    # More text than a pipe holds, so that the writer meets the tool's end.
    words = " ".join(["Flurstueck-%06d" % i for i in range(20000)])
    out = run("EdRun f_clipboard %s\nEdRun f_clipboard SELECTIONLIST\n" % words)
    check(len(results(out)) == 2, "the session went on after the copy: %s" % results(out), out)


def errors():
    cases = [
        # script, result, text in the output
        ("EdRun f_clipboard OBJECT\n", 1, "Kein (offenes) Objekt"),
        ("EdString 0 0 3 10 0 1\nEdOpen 0\nEdRun f_clipboard ELEMENT\n", 1, "Kein offenes Element"),
        ("EdRun f_clipboard SELECTIONLIST\n", 1, "Kein Objekt oder leere Auswahl"),
        # An element with no point: the pasted marker object has nothing to place the copy by.
        ("EdString 0 0 3 10 0 1\nEdInfo NAME x\nEdOpen 0 1\nEdRun f_clipboard ELEMENT\nEdRun f_clipboard EXEC\n",
         None, "Kein (offener) Punkt"),
    ]
    for script, want, text in cases:
        out = run(script)
        got = results(out)
        check((want is None and got[-1] == 1) or got == [want], "%r: %s" % (script, got), out)
        check(text in out, "%r: %r in the output" % (script, text), out)
    # A picture alone; an RUZ path whose file is gone; nothing at all (no display, no store).
    for formats, text in (({"CF_PNG": b"\x89PNG"}, "BITMAP"),
                          ({"CF_RUZ": os.path.join(HOME, "weg.RUZ").encode()}, "Zwischenablage kann nicht"),
                          (None, "Zwischenablage kann nicht")):
        if formats is None:
            os.remove(STORE)
        else:
            write_store(formats)
        out = run("EdRun f_clipboard EXEC\n")
        check(results(out) == [1] and text in out, "%s: %s" % (formats, results(out)), out)
    # Without the RUZ converter: message 4 of "Load".
    plugins = os.path.join(HOME, "plugins")
    os.makedirs(plugins, exist_ok=True)
    for d in edit_tests.ARGS.plugins.split(":"):
        for f in os.listdir(d):
            if f.endswith(".so") and f != "libhdfconv.so" and not os.path.exists(os.path.join(plugins, f)):
                os.symlink(os.path.join(d, f), os.path.join(plugins, f))
    saved = edit_tests.ARGS.plugins
    edit_tests.ARGS.plugins = plugins
    try:
        out = run("EdString 0 0 3 10 0 1\nEdOpen 0\nEdRun f_clipboard OBJECT\n")
    finally:
        edit_tests.ARGS.plugins = saved
    check(results(out) == [1] and "Unbekanntes Format: RUZ" in out, "no RUZ converter: %s" % results(out), out)


CASES = {f.__name__: f for f in (object_to_other_session, selection_of_several, element_copy, ruz_text,
                                 dropped_files, desktop_text, desktop_tool_reads_nothing, errors)}

if __name__ == "__main__":
    try:
        rc = run_case(CASES)
    finally:
        shutil.rmtree(HOME, ignore_errors=True)
    sys.exit(rc)
