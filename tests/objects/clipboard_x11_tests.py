#!/usr/bin/env python3
"""Session tests of the clipboard on an X display (Xvfb), with xclip as the other program: a copy of objects
offers its picture (image/png), its plan file as a dropped file (text/uri-list) and its text to every program,
byte for byte; another session pastes the objects; a picture or a file list that another program copied is
pasted as such (the picture refused as a bitmap, the files loaded), never run as command lines."""
import os
import shutil
import subprocess
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "editing"))
from edit_tests import check, run, dumps, results, pts_of, same_points, P, main as run_case  # noqa: E402

HOME = tempfile.mkdtemp(prefix="tervalo-clipx-")
RUNTIME = os.path.join(HOME, "runtime")
FOLDER = os.path.join(RUNTIME, "tervalo-clipboard")
os.makedirs(RUNTIME, mode=0o700)
os.environ.update({"XDG_RUNTIME_DIR": RUNTIME, "MTEMP": HOME})
os.environ.pop("WAYLAND_DISPLAY", None)

BASE = "EdString 0 0 3 10 0 1\nEdText 5 5 0 250 1 0 Hallo\nEdInfo NAME Meier\n"
TARGET = "EdString 500 500 3 510 500 1\nEdOpen 0\n"


def xvfb():
    """Starts Xvfb on a display number it picks itself; answers the process."""
    r, w = os.pipe()
    p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-nolisten", "tcp", "-screen", "0", "320x200x24"],
                         pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    while not number.endswith(b"\n"):
        b = os.read(r, 16)
        if not b:
            break
        number += b
    os.close(r)
    check(number.strip().isdigit(), "Xvfb gave no display")
    os.environ["DISPLAY"] = ":" + number.decode().strip()
    return p


def xclip_out(target):
    return subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", target], capture_output=True,
                          timeout=20).stdout


def xclip_in(target, data):
    # xclip stays behind to serve the selection; its output pipes are not ours to wait for.
    subprocess.run(["xclip", "-selection", "clipboard", "-i", "-t", target], input=data, timeout=20,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def copy_to_programs():
    out = run(BASE + "EdOpen 0\nEdRun f_clipboard OBJECT\n")
    check(results(out) == [0], "copied: %s" % results(out), out)
    targets = xclip_out("TARGETS").decode().split()
    for t in ("image/png", "text/uri-list", "UTF8_STRING", "STRING", "application/x-tervalo-ruz"):
        check(t in targets, "the copy offers %s: %s" % (t, targets), out)
    # The picture, the plan file and the text, byte for byte as the copy wrote them; the copy lives on after
    # the session that made it.
    with open(os.path.join(FOLDER, "Tervalo-Clipboard.png"), "rb") as f:
        png = f.read()
    check(png.startswith(b"\x89PNG\r\n\x1a\n") and xclip_out("image/png") == png, "the picture", out)
    picture = os.path.join(HOME, "pasted.png")
    with open(picture, "wb") as f:
        f.write(xclip_out("image/png"))
    size = subprocess.run(["identify", "-format", "%m %w %h", picture], capture_output=True, text=True).stdout
    check(size == "PNG %d %d" % (10 / 1000 * 39.37 * 75, 5 / 1000 * 39.37 * 75), "a PNG of the extent: %s" % size,
          out)
    ruz = os.path.join(FOLDER, "Tervalo-Clipboard.RUZ")
    check(xclip_out("text/uri-list") == ("file://%s\r\n" % urllib.parse.quote(ruz)).encode(), "the dropped file",
          out)
    text = xclip_out("UTF8_STRING").decode()
    check(text.startswith("Begin Object") and "Hallo" in text and "Meier" in text, "the RUZ text: %r" % text, out)
    # Another session pastes the objects from the desktop.
    out = run(TARGET + "EdRun f_clipboard EXEC\n" + P(50, 60) + "EdDump\n")
    d = dumps(out)[-1]
    check(results(out) == [0] and "Probe.1.0" in d, "pasted: %s" % results(out), out)
    same_points(pts_of(d, "Probe.1.0"), [(50, 60, 3), (60, 60, 1)], "its line, displaced", out)
    check(d.get("info Probe.1 NAME") == "Meier", "its attribute", out)


def picture_from_program():
    png = os.path.join(HOME, "fremd.png")
    subprocess.run(["convert", "-size", "20x10", "xc:red", png], check=True)
    with open(png, "rb") as f:
        xclip_in("image/png", f.read())
    out = run(TARGET + "EdRun f_clipboard EXEC\nEdRun f_clipboard\n")
    check(results(out)[0] == 1 and "BITMAP" in out, "a picture alone is a bitmap: %s" % results(out), out)
    check("Unbekannter Befehl" not in out, "the picture is not run as commands", out)
    # The text of the clipboard: there is none.
    check(results(out)[1] == 0, "no text: %s" % results(out), out)


def files_from_program():
    folder = os.path.join(HOME, "Karten mit Leer")
    os.makedirs(folder, exist_ok=True)
    csv = os.path.join(folder, "baeume.csv")
    with open(csv, "w") as f:
        f.write("id,x,y\n1,10,20\n2,30,40\n")
    shp = os.path.join(folder, "bäume.shp")
    subprocess.run(["ogr2ogr", "-q", "-f", "ESRI Shapefile", shp, csv, "-oo", "X_POSSIBLE_NAMES=x", "-oo",
                    "Y_POSSIBLE_NAMES=y"], check=True)
    # A file manager's list: percent-encoded names, CRLF, a comment line and a file on another host.
    uris = "# kopiert\r\nfile://%s\r\nfile://elsewhere/etc/passwd\r\n" % urllib.parse.quote(shp)
    xclip_in("text/uri-list", uris.encode())
    out = run("EdRun f_clipboard EXEC\nEdRun AnyGetinfo PLANNAMES FROM SEGMENT 150\n")
    check(results(out)[0] == 0, "pasted: %s" % results(out), out)
    check("bäume" in str(results(out)[1]), "the dropped shapefile was loaded: %s" % results(out), out)
    check("passwd" not in out and "Unbekannter Befehl" not in out, "only the local file", out)
    # Text copied by another program is still text: two lines run as commands.
    xclip_in("UTF8_STRING", b"EdString 1 1 3 2 2 1\nEdString 5 5 3 6 6 1")
    out = run(TARGET + "EdRun f_clipboard EXEC\nEdDump\n")
    d = dumps(out)[-1]
    same_points(pts_of(d, "Probe.2.0"), [(5, 5, 3), (6, 6, 1)], "the second line ran", out)


CASES = {f.__name__: f for f in (copy_to_programs, picture_from_program, files_from_program)}

if __name__ == "__main__":
    server = xvfb()
    try:
        code = run_case(CASES)
    finally:
        server.terminate()
        server.wait()
        shutil.rmtree(HOME, ignore_errors=True)
    sys.exit(code)
