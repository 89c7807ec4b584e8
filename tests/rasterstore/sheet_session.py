#!/usr/bin/env python3
"""A TIFF sheet into a raster database and onto a plan, as the manual says: rasteradmin creates the database and
stores the sheet as its block, the session places the database on an object of a new plan and prints it; the
printed picture shows the sheet's pixels."""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "session"))
import session_tests as st  # noqa: E402
from session_tests import Failure, check  # noqa: E402


def grey(path, out):
    """The pixels of an image as 8-bit grey values, through ImageMagick."""
    subprocess.run(["convert", path, "-alpha", "off", "-colorspace", "Gray", "-depth", "8", "gray:" + out],
                   check=True)
    with open(out, "rb") as f:
        return f.read()


def case_tiff_sheet_into_a_database_and_onto_the_plan(s):
    admin = os.environ.get("RASTERADMIN")
    if not admin:
        raise Failure("RASTERADMIN names no rasteradmin")
    # The sheet: 40 m by 20 m at 1:1000, scanned at 254 dpi, so 400 by 200 pixels, in group 4.
    sheet = s.path("sheet.tif")
    subprocess.run(["convert", "-size", "400x200", "xc:white", "-fill", "none", "-stroke", "black",
                    "-strokewidth", "3", "-draw", "rectangle 10,10 390,190", "-draw", "circle 120,100 120,40",
                    "-draw", "line 200,20 380,180", "-monochrome", "-compress", "Group4", sheet], check=True)
    env = dict(os.environ, RASTERDB_DIR=s.tmp + "/", RASTERDATEN_DIR=s.tmp + "/")
    # Prefix, lower-left and upper-right corner, block extents, scale, unit [m], resolution 254 and no
    # second one, accept.
    p = subprocess.run([admin, "create", "sheets"], input=b"KA\n0 0\n40 20\n40 20\n1000\n1\n254\n0\n1\n",
                       capture_output=True, env=env, cwd=s.tmp, timeout=30)
    check(p.returncode == 0, "create", p.stdout.decode("latin-1"))
    p = subprocess.run([admin, "store", "sheets", sheet, "0", "0", "0", "BLATT1"], capture_output=True, env=env,
                       cwd=s.tmp, timeout=30)
    out = p.stdout.decode("latin-1")
    check(p.returncode == 0 and "KA000000.a00 eingelagert" in out, "store", out)
    # Stored once only: the block has its layer.
    p = subprocess.run([admin, "store", "sheets", sheet, "0", "0", "0", "BLATT1"], capture_output=True, env=env,
                       cwd=s.tmp, timeout=30)
    check(p.returncode != 0 and "schon ein Datenfile" in p.stdout.decode("latin-1"), "stored twice",
          p.stdout.decode("latin-1"))
    p = subprocess.run([admin, "list", "sheets"], capture_output=True, env=env, cwd=s.tmp, timeout=30)
    out = p.stdout.decode("latin-1")
    check("Originalblatt:  BLATT1" in out and "flag:           eingelagert" in out, "listed", out)
    # The plan, an object, the database on it by its two corners, the print.
    png = s.path("karte.png")
    rc, out, err = s.run(["a.wfl"],
                         "New /INTERNAL NAME/karte TYP/9 POSITION/0,0,40,20\n"
                         "SelectPlan NAM/karte TYP/9\n"
                         "Object 1\n"
                         "AddRasterFile %s/sheets FORMAT/RDB\n#P 0 0\n#P 40 20\n"
                         "SelectAllPlans\n"
                         "Print /batch SIG/1 SCA/1 WIDTH/400 DRIVER/PNG \"PLOTTER/%s\" BLATTRAHMEN/--- /USEWINDOW "
                         "/OVERWRITE\nKarte\n0/0/0/0\n#P 0 0\n#P 40 20\n\nEOJ\n" % (s.tmp, png))
    check(rc == 0 and os.path.exists(png), "printed", out + err)
    ours, theirs = grey(png, s.path("ours.gray")), grey(sheet, s.path("sheet.gray"))
    check(len(ours) == len(theirs) == 400 * 200, "400 by 200 pixels: %d %d" % (len(ours), len(theirs)), out)
    black = sum(1 for v in theirs if v < 128)
    agree = 0
    for y in range(1, 199):
        for x in range(1, 399):
            want = theirs[y * 400 + x] < 128
            agree += any((ours[(y + dy) * 400 + x + dx] < 128) == want for dy in (-1, 0, 1) for dx in (-1, 0, 1))
    check(black > 3000, "the sheet has its lines: %d black pixels" % black)
    check(agree > 398 * 198 * 99 // 100, "the print shows the sheet: %d of %d pixels agree" % (agree, 398 * 198))


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-raster-"))
