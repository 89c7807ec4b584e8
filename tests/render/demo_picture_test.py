"""The demo's start-up file draws the plan: a PNG of 1200 pixels with the parcels, their numbers, the buildings and
boundary points, like the kept reference, and a PDF at 1:1000 that poppler reads."""
import os
import shutil
import subprocess
import sys
import tempfile

BIN, PLUGINS, DATA, DEMO = sys.argv[1:5]
tmp = tempfile.mkdtemp(prefix="tervalo-demo-")
try:
    shutil.copytree(DEMO, tmp, dirs_exist_ok=True)
    env = dict(os.environ, TERVALO_DEMO=tmp, TERVALO_PLUGINS=PLUGINS, TERVALO_DATA=DATA)
    r = subprocess.run([BIN, "demo.wfl"], input="ExitWithoutSave\nj\n", capture_output=True, text=True, env=env,
                       cwd=tmp, timeout=60)
    png, pdf = os.path.join(tmp, "musterdorf.png"), os.path.join(tmp, "musterdorf.pdf")
    assert "musterdorf.png" in r.stdout, r.stdout + r.stderr
    size = subprocess.run(["identify", "-format", "%w %h", png], capture_output=True, text=True).stdout.split()
    assert size and size[0] == "1200", size
    # The parcels, buildings and boundary points as the demo's signature table draws them: lines on white.
    mean = float(subprocess.run(["convert", png, "-colorspace", "gray", "-format", "%[fx:mean]", "info:"],
                                capture_output=True, text=True).stdout)
    colours = int(subprocess.run(["identify", "-format", "%k", png], capture_output=True, text=True).stdout)
    assert 0.5 < mean < 0.99 and colours > 20, (mean, colours)
    # Against the kept picture: parcels with their numbers in the stroke font, hatched buildings, boundary points.
    reference = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference", "demo.png")
    if os.environ.get("TERVALO_UPDATE_REFERENCE"):
        shutil.copy(png, reference)
    cmp = subprocess.run(["compare", "-metric", "AE", "-fuzz", "25%", png, reference, "null:"],
                         capture_output=True, text=True)
    differing = float(cmp.stderr.split()[0])
    assert differing < 0.01 * 1200 * 1041, "%s pixels differ from %s" % (differing, reference)
    # The number of parcel 141 (the area symbol of the signature table, its text from the parcel's FLSTNR, in
    # the stroke font of character set 0) stands in the middle of the parcel.
    label = float(subprocess.run(["convert", png, "-crop", "50x24+90+318", "+repage", "-colorspace", "gray",
                                  "-threshold", "50%", "-format", "%[fx:mean]", "info:"],
                                 capture_output=True, text=True).stdout)
    assert label < 0.995, label
    # Every symbol is defined and every character set known.
    assert "Symbol" not in r.stdout and "Zeichensatz" not in r.stdout, r.stdout
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True)
    assert info.returncode == 0 and "Pages:           1" in info.stdout, info.stdout + info.stderr
    # 1:1000 of a plan about 280 m wide is about 28 cm of paper, some 800 points.
    width = float(info.stdout.split("Page size:")[1].split()[0])
    assert 700 < width < 900, width
finally:
    shutil.rmtree(tmp, ignore_errors=True)
print("ok")
