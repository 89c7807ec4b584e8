#!/usr/bin/env python3
"""A TIFF sheet into a raster database and onto a plan, as the manual says: rasteradmin creates the database and
stores the sheet as its block, the session places the database on an object of a new plan and prints it; the
printed picture shows the sheet pixel for pixel."""
import os
import shutil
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
    differ = sum(1 for a, b in zip(ours, theirs) if (a < 128) != (b < 128))
    check(black > 3000, "the sheet has its lines: %d black pixels" % black)
    check(differ == 0, "the print shows the sheet pixel for pixel: %d of %d pixels differ" % (differ, 400 * 200))


def rgb(path, out):
    """The pixels of an image as 8-bit red, green and blue, through ImageMagick."""
    subprocess.run(["convert", path, "-alpha", "off", "-colorspace", "sRGB", "-type", "TrueColor", "-depth", "8",
                    "rgb:" + out], check=True)
    with open(out, "rb") as f:
        return f.read()


def gdal_tiff(path, values, options, palette=None):
    """A TIFF of 400 by 200 pixels written by GDAL: the values row by row, the creation options, a palette."""
    from osgeo import gdal
    import numpy as np
    ds = gdal.GetDriverByName("GTiff").Create(path, 400, 200, 1, gdal.GDT_Byte, options)
    band = ds.GetRasterBand(1)
    if palette:
        table = gdal.ColorTable()
        for i, colour in enumerate(palette):
            table.SetColorEntry(i, colour + (255,))
        band.SetRasterColorTable(table)
        band.SetRasterColorInterpretation(gdal.GCI_PaletteIndex)
    band.WriteArray(np.array(values, dtype=np.uint8).reshape(200, 400))
    ds = None


def bits(x, y):
    """A bilevel drawing: a frame, a disc and a diagonal."""
    return int(x < 4 or y < 4 or x > 395 or y > 195 or (x - 120) ** 2 + (y - 100) ** 2 < 50 ** 2 or abs(x - 2 * y) < 3)


def make_forms(s):
    """Every TIFF form the reader takes, each made by an independent writer: name → path."""
    forms = {}
    drawing = ["-size", "400x200", "gradient:black-white", "-fill", "white", "-stroke", "black",
               "-strokewidth", "5", "-draw", "rectangle 20,20 380,180", "-fill", "gray(40%)", "-draw",
               "circle 120,100 120,40"]
    forms["grey8"] = s.path("grey8.tif")
    subprocess.run(["convert"] + drawing + ["-depth", "8", "-type", "Grayscale", "-compress", "None",
                                            forms["grey8"]], check=True)
    forms["grey8_packbits"] = s.path("grey8p.tif")
    subprocess.run(["tiffcp", "-c", "packbits", forms["grey8"], forms["grey8_packbits"]], check=True)
    forms["grey4"] = s.path("grey4.tif")
    subprocess.run(["convert"] + drawing + ["-depth", "4", "-type", "Grayscale", "-compress", "None",
                                            forms["grey4"]], check=True)
    ramp = [(x + 3 * y) % 256 for y in range(200) for x in range(400)]
    forms["grey8_min_is_white"] = s.path("grey8w.tif")
    gdal_tiff(forms["grey8_min_is_white"], ramp, ["PHOTOMETRIC=MINISWHITE", "COMPRESS=NONE"])
    forms["palette8"] = s.path("palette8.tif")
    subprocess.run(["convert", "-size", "400x200", "plasma:red-blue", "-seed", "7", "-type", "Palette", "-colors",
                    "60", "-depth", "8", "-compress", "None", forms["palette8"]], check=True)
    drawn = [bits(x, y) for y in range(200) for x in range(400)]
    forms["palette1_black_first"] = s.path("palette1b.tif")
    gdal_tiff(forms["palette1_black_first"], drawn, ["NBITS=1", "COMPRESS=NONE"], [(0, 0, 0), (255, 255, 255)])
    forms["palette1_white_first"] = s.path("palette1w.tif")
    gdal_tiff(forms["palette1_white_first"], drawn, ["NBITS=1", "COMPRESS=NONE"], [(255, 255, 255), (0, 0, 0)])
    forms["palette1_white_first_packbits"] = s.path("palette1wp.tif")
    gdal_tiff(forms["palette1_white_first_packbits"], drawn, ["NBITS=1", "COMPRESS=PACKBITS"],
              [(255, 255, 255), (0, 0, 0)])
    forms["bilevel_min_is_black"] = s.path("bilevelb.tif")
    subprocess.run(["convert", "-size", "400x200", "xc:white", "-fill", "black", "-draw", "circle 200,100 200,20",
                    "-monochrome", "-depth", "1", "-compress", "None", forms["bilevel_min_is_black"]], check=True)
    forms["bilevel_min_is_white"] = s.path("bilevelw.tif")
    gdal_tiff(forms["bilevel_min_is_white"], drawn, ["NBITS=1", "COMPRESS=NONE", "PHOTOMETRIC=MINISWHITE"])
    return forms


def database(s, admin, env, folder):
    os.makedirs(folder, exist_ok=True)
    p = subprocess.run([admin, "create", "sheets"], input=b"KA\n0 0\n40 20\n40 20\n1000\n1\n254\n0\n1\n",
                       capture_output=True, env=env, cwd=folder, timeout=30)
    check(p.returncode == 0, "create", p.stdout.decode("latin-1"))


def print_sheet(s, folder, png, workfile):
    return s.run([workfile],
                 "New /INTERNAL NAME/karte TYP/9 POSITION/0,0,40,20\n"
                 "SelectPlan NAM/karte TYP/9\n"
                 "Object 1\n"
                 "AddRasterFile %s/sheets FORMAT/RDB\n#P 0 0\n#P 40 20\n"
                 "SelectAllPlans\n"
                 "Print /batch SIG/1 SCA/1 WIDTH/400 DRIVER/PNG \"PLOTTER/%s\" BLATTRAHMEN/--- /USEWINDOW "
                 "/OVERWRITE\nKarte\n0/0/0/0\n#P 0 0\n#P 40 20\n\nEOJ\n" % (folder, png))


def case_tiff_forms_print_as_libtiff_decodes_them(s):
    """Grey of 4 and 8 bits (MinIsBlack and MinIsWhite, uncompressed and PackBits), palettes of 1 bit in both
    orders and of 8 bits, bilevel in both polarities: stored by rasteradmin and printed, every pixel as libtiff
    (tiff2rgba) decodes the sheet."""
    admin = os.environ.get("RASTERADMIN")
    if not admin:
        raise Failure("RASTERADMIN names no rasteradmin")
    for name, sheet in make_forms(s).items():
        folder = s.path("db_" + name)
        env = dict(os.environ, RASTERDB_DIR=folder + "/", RASTERDATEN_DIR=folder + "/")
        database(s, admin, env, folder)
        p = subprocess.run([admin, "store", "sheets", sheet, "0", "0", "0", "BLATT1"], capture_output=True,
                           env=env, cwd=folder, timeout=30)
        out = p.stdout.decode("latin-1")
        check(p.returncode == 0 and "eingelagert" in out, "%s: stored" % name, out)
        png = s.path(name + ".png")
        rc, out, err = print_sheet(s, folder, png, name + ".wfl")
        check(rc == 0 and os.path.exists(png), "%s: printed" % name, out + err)
        decoded = s.path(name + "_libtiff.tif")
        subprocess.run(["tiff2rgba", "-c", "none", sheet, decoded], check=True)
        ours, theirs = rgb(png, s.path("ours.rgb")), rgb(decoded, s.path("theirs.rgb"))
        check(len(ours) == len(theirs) == 3 * 400 * 200, "%s: 400 by 200 pixels" % name)
        differ = sum(1 for i in range(0, len(ours), 3) if ours[i:i + 3] != theirs[i:i + 3])
        levels = len(set(theirs[i:i + 3] for i in range(0, len(theirs), 3)))
        check(levels >= 2, "%s: the sheet shows something: %d colours" % (name, levels))
        check(differ == 0, "%s: the print shows the sheet as libtiff decodes it: %d of %d pixels differ"
              % (name, differ, 400 * 200), out)


def case_unreadable_forms_are_refused_by_name(s):
    """A TIFF or PCX form the decoders cannot read is refused with a message naming it, when it is stored and
    when a block of that form already in a database is printed."""
    admin = os.environ.get("RASTERADMIN")
    if not admin:
        raise Failure("RASTERADMIN names no rasteradmin")
    base = ["-size", "400x200", "plasma:red-blue", "-seed", "3"]
    refused = [
        ("rgb.tif", base + ["-type", "TrueColor", "-compress", "None"], "Photometric 2 (RGB)"),
        ("lzw.tif", base + ["-type", "Grayscale", "-depth", "8", "-compress", "LZW"], "Compression 5 (LZW)"),
        ("grey16.tif", base + ["-type", "Grayscale", "-depth", "16", "-compress", "None"], "zu 16 Bit"),
        ("rgb.pcx", base + ["-type", "TrueColor"], "PCX mit 3 Farbebene(n) zu 8 Bit"),
    ]
    folder = s.path("db")
    env = dict(os.environ, RASTERDB_DIR=folder + "/", RASTERDATEN_DIR=folder + "/")
    database(s, admin, env, folder)
    for name, args, form in refused:
        path = s.path(name)
        subprocess.run(["convert"] + args + [path], check=True)
        p = subprocess.run([admin, "store", "sheets", path, "0", "0", "0", "BLATT1"], capture_output=True, env=env,
                           cwd=folder, timeout=30)
        out = p.stdout.decode("latin-1")
        check(p.returncode != 0 and form in out and "eingelagert" not in out, "%s refused by name" % name, out)
    # A 24-bit PCX that came into a database another way: the print names its form and shows nothing of it.
    good = s.path("palette.pcx")
    subprocess.run(["convert"] + base + ["-type", "Palette", "-colors", "200", good], check=True)
    p = subprocess.run([admin, "store", "sheets", good, "0", "0", "0", "BLATT1"], capture_output=True, env=env,
                       cwd=folder, timeout=30)
    out = p.stdout.decode("latin-1")
    check(p.returncode == 0 and "eingelagert" in out, "the 8-bit PCX is stored", out)
    stored = [n for n in os.listdir(folder) if n.startswith("KA") and not n.endswith(".rdb")]
    check(len(stored) == 1, "one block file: %s" % os.listdir(folder))
    shutil.copy(s.path("rgb.pcx"), os.path.join(folder, stored[0]))
    png = s.path("karte.png")
    rc, out, err = print_sheet(s, folder, png, "a.wfl")
    check("PCX mit 3 Farbebene(n) zu 8 Bit" in out + err, "the print names the form it cannot read", out + err)


if __name__ == "__main__":
    sys.exit(st.main(globals(), "tervalo-raster-"))
