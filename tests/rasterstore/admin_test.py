#!/usr/bin/python3
"""rasteradmin from scripts: the dialogs' answers come on standard input, the results are the files written
and the console lines; refusals leave the files as they were."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

ADMIN = sys.argv.pop(1)


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def write(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)


def admin(env, *args, answers=""):
    p = subprocess.run([ADMIN, *args], input=answers.encode(), capture_output=True, env=env, timeout=30,
                       cwd=env["RASTERDB_DIR"])
    return p.returncode, p.stdout.decode("utf-8", "replace")


class Admin(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name + "/"
        self.env = dict(os.environ, RASTERDB_DIR=self.dir, RASTERDATEN_DIR=self.dir, ERROR_DIR=self.dir)

    def tearDown(self):
        self.tmp.cleanup()

    def create(self, name="plan"):
        # prefix, lower left, upper right, extents, scale, unit, resolutions 200, 400, 200, accept
        answers = "KA\n0 0\n1000 500\n300 200\n1000\n1\n200\n400\n200\n1\n"
        return admin(self.env, "create", name, answers=answers)

    def test_create_writes_the_table_and_an_empty_index(self):
        rc, out = self.create()
        self.assertEqual(rc, 0, out)
        data = read(self.dir + "plan.dbv")
        self.assertEqual(len(data), 512 + 13 * 4, "N = 4 x 3 blocks and a spare")
        self.assertEqual(struct.unpack_from("<i", data, 132)[0], 12)
        self.assertEqual(struct.unpack_from("<3i", data, 108), (400, 200, 0), "descending, each once")
        self.assertEqual(data[252], 3)
        self.assertEqual(data[512:], bytes(52))
        rc, out = admin(self.env, "print", "plan")
        self.assertEqual(rc, 0)
        self.assertIn("Koordinatenbox(lu/ro):   0 0 1000 500", out)
        self.assertIn("Anzahl Datensaetze:      12", out)
        self.assertIn("höchste Auflösung    :          400", out)
        self.assertIn("weitere Auflösung    :          200", out)

    def test_an_existing_database_is_not_created_again(self):
        self.create()
        before = read(self.dir + "plan.dbv")
        rc, out = self.create()
        self.assertEqual(rc, 1)
        self.assertIn("DBADMIN-E-raster -3010", out)
        self.assertEqual(read(self.dir + "plan.dbv"), before)

    def test_the_end_of_the_input_cancels_the_dialog(self):
        rc, out = admin(self.env, "create", "cut", answers="KA\n0 0\n")
        self.assertEqual(rc, 1)
        self.assertIn("-3016", out)
        self.assertFalse(os.path.exists(self.dir + "cut.dbv"))

    def test_sheets_are_added_listed_and_changed(self):
        rc, out = admin(self.env, "sheet-add", "plan", "ka12", answers="100\n200\n\n300\n400\n\n\n\n1\n")
        self.assertEqual(rc, 0, out)
        self.assertIn("Daten eingetragen!", out)
        rc, out = admin(self.env, "sheet-add", "plan", "KA12", answers="")
        self.assertEqual(rc, 1)
        self.assertIn("-3029", out)
        # 5 for "Hochwert links oben" below "Hochwert links unten" (200) is asked again.
        rc, out = admin(self.env, "sheet-change", "plan", "KA12", answers="\n\n\n5\n250\n\n\n\n\n1\n")
        self.assertEqual(rc, 0, out)
        self.assertEqual(out.count("_gib Hochwert links oben"), 2)
        rc, out = admin(self.env, "sheets", "plan")
        self.assertIn("Blatt:            KA12", out)
        self.assertIn("Koordinaten links oben:    100.000000 250.000000", out)
        self.assertIn("Koordinaten rechts oben:   400.000000 300.000000", out)

    def fixed_table(self):
        # A version 2 table of two blocks: entries at 512 + 128 i, block 1 with a follow-on layer.
        t = bytearray(512)
        t[0:6] = b"oldtab"
        struct.pack_into("<6i", t, 52, 0, 40, 0, 20, 20, 20)
        struct.pack_into("<i", t, 76, 1000)
        t[84:86] = b"KA"
        struct.pack_into("<i", t, 132, 2)
        t[252] = 2

        def entry(name, layer, nxt=0):
            e = bytearray(128)
            e[0:len(name)] = name.encode()
            struct.pack_into("<ii", e, 52, layer, nxt)
            return bytes(e)
        follow = 512 + 128 * 3
        data = bytes(t) + entry("first.tif", 0) + entry("second.tif", 0, follow) + bytes(128) + entry("second1.tif", 1)
        write(self.dir + "oldtab.dbv", data)
        for f in ("first.tif", "second.tif", "second1.tif"):
            write(self.dir + f, f)

    def test_convert_keeps_every_layer_and_the_old_table(self):
        self.fixed_table()
        rc, out = admin(self.env, "convert", "oldtab")
        self.assertEqual(rc, 0, out)
        self.assertTrue(os.path.exists(self.dir + "oldtab.old"))
        rc, out = admin(self.env, "list", "oldtab")
        self.assertIn("Datenbank Version:       3", out)
        self.assertIn("Datenfile:      first.tif", out)
        self.assertIn("Datenfile:      second1.tif", out)
        # A second conversion does not overwrite the first backup.
        self.fixed_table()
        rc, out = admin(self.env, "convert", "oldtab")
        self.assertEqual(rc, 1)

    def test_rename_moves_the_block_files_to_the_naming_rule(self):
        self.fixed_table()
        admin(self.env, "convert", "oldtab")
        rc, out = admin(self.env, "rename", "oldtab")
        self.assertEqual(rc, 0, out)
        self.assertTrue(os.path.exists(self.dir + "KA000000.a00"))
        self.assertTrue(os.path.exists(self.dir + "KA000001.a00"))
        self.assertTrue(os.path.exists(self.dir + "KA000001.a01"))
        self.assertEqual(read(self.dir + "KA000001.a01", "r"), "second1.tif")
        rc, out = admin(self.env, "list", "oldtab")
        self.assertIn("Datenfile:      KA000001.a01", out)

    def test_sheet_listing_names_each_sheet_and_layer_once_with_its_corners(self):
        self.fixed_table()
        data = bytearray(read(self.dir + "oldtab.dbv"))
        for at in (512, 512 + 128, 512 + 384):
            data[at + 88:at + 92] = b"B12\x00"
        write(self.dir + "oldtab.dbv", bytes(data))
        write(self.dir + "oldtab.blt", "B12 1 2 3 4 5 6 7 8\n")
        rc, out = admin(self.env, "list-sheets", "oldtab")
        self.assertEqual(rc, 0, out)
        self.assertEqual(out.count("Originalblatt:  B12"), 2, "layer 0 once, layer 1 once")
        self.assertIn("Koordinaten ro: 5.000000 6.000000", out)
        self.assertIn("Layer:          1", out)
        rc, out = admin(self.env, "list-sheets", "oldtab", "-l")
        self.assertEqual(rc, 0)
        self.assertIn("Originalblatt:  B12", read(self.dir + "oldtab.lis", "r"), "the listing goes to <db>.lis")

    def test_reinit_snaps_the_corner_to_the_old_grid_and_keeps_the_blocks(self):
        self.fixed_table()
        # The box moved to 100, 100: a corner 15 left of it, off the grid of 20, goes to the grid line at 80.
        data = bytearray(read(self.dir + "oldtab.dbv"))
        struct.pack_into("<4i", data, 52, 100, 140, 100, 120)
        data[94:96] = b".a"
        write(self.dir + "oldtab.dbv", bytes(data))
        rc, out = admin(self.env, "reinit", "oldtab", answers="85 100\n\n\n2\n")
        self.assertEqual(rc, 0, out)
        self.assertIn("rechtswert(80) hochwert(100)", out, "85 moves to the grid line at 80 and is asked again")
        t = read(self.dir + "oldtab.dbv")
        self.assertEqual(struct.unpack_from("<4i", t, 52), (80, 140, 100, 120))
        self.assertEqual(t[94:96], b".b")
        self.assertEqual(struct.unpack_from("<i", t, 132)[0], 3, "three blocks of 20")
        self.assertTrue(os.path.exists(self.dir + "oldtab.old"))
        rc, out = admin(self.env, "list", "oldtab")
        self.assertIn("Dateneintrag    1", out, "the old first block is the new second one")
        self.assertIn("Datenfile:      second1.tif", out, "follow-on layers are kept")
        rc, out = admin(self.env, "reinit", "oldtab", answers="80 100\n\n2\n")
        self.assertIn("3004", out, "an unchanged box")

    def test_expand_refuses_the_fixed_layout_and_writes_a_command_file(self):
        self.fixed_table()
        rc, out = admin(self.env, "expand", "oldtab")
        self.assertEqual(rc, 1)
        self.assertIn("Altes Datenbankformat!", out)
        admin(self.env, "convert", "oldtab")
        rc, out = admin(self.env, "expand", "oldtab", answers="0 0\n60 20\n1\n")
        self.assertEqual(rc, 0, out)
        cmd = read(self.dir + "Expand.cmd", "r")
        self.assertIn("mkdir expand\n", cmd)
        self.assertIn("mv -n 'first.tif' 'expand/KA000000.a00'", cmd)
        new = read(self.dir + "oldtab.new")
        self.assertEqual(struct.unpack_from("<i", new, 132)[0], 3)

    def test_store_refuses_what_does_not_fit_and_chains_a_second_layer(self):
        # 300 by 200 units at 1:1000 and 200 dpi: blocks of 2362 by 1574 pixels; the dialog's answers.
        rc, out = admin(self.env, "create", "plan", answers="KA\n0 0\n1000 500\n300 200\n1000\n1\n200\n0\n1\n")
        self.assertEqual(rc, 0, out)
        table = read(self.dir + "plan.dbv")
        small = self.dir + "small.tif"
        subprocess.run(["convert", "-size", "40x20", "xc:white", "-monochrome", "-compress", "Group4", small],
                       check=True)
        rc, out = admin(self.env, "store", "plan", small, "10", "10")
        self.assertNotEqual(rc, 0)
        self.assertIn("passt nicht zum Rasterblock 2362 x 1574", out)
        rc, out = admin(self.env, "store", "plan", small, "5000", "10")
        self.assertNotEqual(rc, 0)
        self.assertIn("ausserhalb der Datenbank", out)
        g3 = self.dir + "g3.tif"
        subprocess.run(["convert", "-size", "2362x1574", "xc:white", "-monochrome", "-compress", "Fax", g3],
                       check=True)
        rc, out = admin(self.env, "store", "plan", g3, "10", "10")
        self.assertNotEqual(rc, 0)
        self.assertIn("IMAGE-E-raster -2006", out, "a group 3 sheet would print blank")
        self.assertEqual(read(self.dir + "plan.dbv"), table, "refusals leave the table as it was")
        block = self.dir + "block.tif"
        subprocess.run(["convert", "-size", "2362x1574", "xc:white", "-monochrome", "-compress", "Group4", block],
                       check=True)
        # Block 5 is the second column of the second row; layer 0, then layer 2 as its follow-on entry.
        self.assertEqual(admin(self.env, "store", "plan", block, "310", "210", "0", "S1")[0], 0)
        rc, out = admin(self.env, "store", "plan", block, "310", "210", "2", "S1")
        self.assertEqual(rc, 0, out)
        self.assertTrue(os.path.exists(self.dir + "KA000005.a00") and os.path.exists(self.dir + "KA000005.a02"))
        rc, out = admin(self.env, "list", "plan")
        self.assertIn("Dateneintrag    5", out)
        self.assertIn("Folgedatensatz", out)
        self.assertIn("Datenfile:      KA000005.a02", out)
        self.assertEqual(struct.unpack_from("<i", read(self.dir + "plan.dbv"), 128)[0], 2, "two entries")


if __name__ == "__main__":
    unittest.main()
