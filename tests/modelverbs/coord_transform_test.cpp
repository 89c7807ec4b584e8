// Coordinate-system conversion in a session: coordinate pairs and work-file geometry checked against GDAL's
// gdaltransform on a table of points, Gauss-Krueger zone 3 with and without the datum shift to ETRS89, the
// listings, declared systems, the batches of the selection, the digitiser and the refusals.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "edit.h"
#include "query_fixture.h"
#include "transform.h"

using namespace plans_session;

namespace {

using CoordSystemCommand = QueryWorkFile;

// Easting in x and northing in y. Where a system is geographic, x is the longitude and y the
// latitude, both in degrees, which is why Y/95 is out of range further down.
struct XY {
    double x, y;
};

// The leading 3 of each easting belongs to zone 3, whose central meridian lies at 3500000. Later
// tests pick entries by index: 0 for a text, 1 for the declared system, 2 for a symbol, and entry
// i for point i of a string. Reordering or shortening the table changes what they compare.
const std::vector<XY> kGaussKrueger = {
    {3500000, 5400000}, {3480000.5, 5520000.25}, {3560123.45, 5934567.89}, {3399999, 5300000}};

// The same points converted by gdaltransform (easting first); empty when the tool cannot be run.
std::vector<XY> gdalTransform(const std::string& from, const std::string& to, const std::vector<XY>& points) {
    // Each call overwrites this one file, so a call must have finished reading before the next
    // begins.
    std::filesystem::path in = scratch() / "gdal-points.txt";
    std::ostringstream text;
    // Seventeen significant digits bring a double back unchanged. The default of six would write
    // 5934567.89 as 5.93457e+06 and move the point by more than two metres.
    text.precision(17);
    for (const XY& p : points)
        text << p.x << ' ' << p.y << '\n';
    writeFile(in, text.str());
    // The single quotes keep a definition such as "+proj=tmerc +lat_0=0" together as one shell
    // argument. -output_xy leaves out the height; with three numbers a line the pairwise reading
    // below would take a height for the next easting.
    std::string command =
        "gdaltransform -s_srs '" + from + "' -t_srs '" + to + "' -output_xy < " + in.string();
    std::vector<XY> out;
    FILE* f = popen(command.c_str(), "r");
    // This catches a pipe that cannot be opened. A missing gdaltransform still gets this far,
    // because the shell itself starts; it then prints nothing to the pipe and the loop leaves the
    // vector empty. Callers therefore compare the size with their input.
    if (!f) return out;
    XY p{};
    while (std::fscanf(f, "%lf %lf", &p.x, &p.y) == 2)
        out.push_back(p);
    pclose(f);
    return out;
}

// Text without two numbers, such as an error result, leaves NAN in place. EXPECT_NEAR and
// EXPECT_GT both fail on NAN, so a refused conversion cannot pass as a match.
XY parsePair(const std::string& text) {
    XY p{NAN, NAN};
    std::sscanf(text.c_str(), "%lf %lf", &p.x, &p.y);
    return p;
}

// Builds one command line from the systems, their positional values and the pair. The newline that
// ends the command comes last, so a text longer than the buffer would lose it.
std::string pairCommand(const std::string& systems, const XY& p) {
    char b[512];
    std::snprintf(b, sizeof b, "TransformCoordSystem %s X/%.10f Y/%.10f\n", systems.c_str(), p.x, p.y);
    return b;
}

// Zone 3 described by its ellipsoid alone: central meridian 9 degrees, false easting 3500000, no
// datum. GDAL then has no shift to apply, which gives the expected values for DATUM 0.
const char* kBesselZone3 =
    "+proj=tmerc +lat_0=0 +lon_0=9 +k=1 +x_0=3500000 +y_0=0 +ellps=bessel +units=m +no_defs";

TEST_F(CoordSystemCommand, PairsAgreeWithGdal) {
    struct Case {
        std::string systems;  // the command's systems and parameter values
        std::string from, to; // the same for gdaltransform
        bool inverse;         // the points are the converted ones of the forward case
    };
    // The numbers after the systems fill the free parameters of GK3-S in order: "3 1" is ZONE 3
    // and DATUM 1, "3 0" the same zone without the shift. EPSG systems take none, and the values
    // come last even when GK3-S is the target.
    const std::vector<Case> cases = {
        {"VON/GK3-S NACH/EPSG:25832 3 1", "EPSG:31467", "EPSG:25832", false},
        {"VON/EPSG:31467 NACH/EPSG::25832", "EPSG:31467", "EPSG:25832", false},
        {"VON/GK3-S NACH/EPSG:25832 3 0", kBesselZone3, "EPSG:25832", false},
        {"VON/EPSG:25832 NACH/GK3-S 3 1", "EPSG:25832", "EPSG:31467", true},
        {"VON/GK3-S NACH/GEO 3 1", "EPSG:31467", "+proj=longlat +datum=WGS84 +no_defs", false},
    };
    // This run serves two purposes: it shows whether the tool works at all, and its results are
    // the input of the inverse case.
    std::vector<XY> utm = gdalTransform("EPSG:31467", "EPSG:25832", kGaussKrueger);
    if (utm.size() != kGaussKrueger.size()) GTEST_SKIP() << "gdaltransform cannot be run";
    for (const Case& c : cases) {
        const std::vector<XY>& input = c.inverse ? utm : kGaussKrueger;
        std::vector<XY> expected = gdalTransform(c.from, c.to, input);
        ASSERT_EQ(expected.size(), input.size()) << c.systems;
        // The tolerance depends on the target's unit. A billionth of a degree of latitude is about
        // 0.1 mm on the ground, the same order as the 1e-4 m used for metres.
        bool degrees = c.to.find("longlat") != std::string::npos;
        for (std::size_t i = 0; i < input.size(); ++i) {
            std::string text = runText(pairCommand(c.systems, input[i]));
            XY got = parsePair(text);
            EXPECT_NEAR(got.x, expected[i].x, degrees ? 1e-9 : 1e-4) << c.systems << " " << text;
            EXPECT_NEAR(got.y, expected[i].y, degrees ? 1e-9 : 1e-4) << c.systems << " " << text;
        }
    }
    // The datum shift moves the points by more than 100 m; without it they stay near the Bessel positions.
    XY with = parsePair(runText(pairCommand("VON/GK3-S NACH/EPSG:25832 3 1", kGaussKrueger[0])));
    XY without = parsePair(runText(pairCommand("VON/GK3-S NACH/EPSG:25832 3 0", kGaussKrueger[0])));
    EXPECT_GT(std::hypot(with.x - without.x, with.y - without.y), 100);
}

TEST_F(CoordSystemCommand, PairTextHasTenDecimalsWithoutLeadingBlanks) {
    // With the same system on both sides the numbers stay as they are, so the exact text shows the
    // format: ten decimals, one blank between the values, no newline at the end.
    EXPECT_EQ(runText("TransformCoordSystem VON/EPSG:25832 NACH/EPSG:25832 X/12.5 Y/-3\n"),
              "12.5000000000 -3.0000000000");
    // Empties the collected messages, so that the search below sees what the next command shows.
    Output::take();
    // A point the system cannot take: the error is shown and the pair still returned.
    std::string text = runText("TransformCoordSystem VON/GEO NACH/EPSG:25832 X/10 Y/95\n");
    EXPECT_EQ(text, "10.0000000000 95.0000000000");
    EXPECT_NE(Output::take().find("nicht umrechnen"), std::string::npos);
}

TEST_F(CoordSystemCommand, RefusalsAndMessages) {
    // An empty `shown` means that the message is not checked, just the result.
    struct Case {
        std::string line;
        int result;
        std::string shown;
    };
    // A missing or unknown system gives 1. A missing parameter value gives 2: in "GK3-S NACH/GEO
    // 3" the 3 goes to ZONE, nothing is left for DATUM, and the message names it. X without Y, and
    // a line whose element, point or object has not been opened, give 1 as well.
    const std::vector<Case> cases = {
        {"TransformCoordSystem\n", 1, ""},
        {"TransformCoordSystem VON/GK3-S NACH/Nirgendwo 3 1 X/1 Y/2\n", 1, "Nirgendwo"},
        {"TransformCoordSystem VON/EPSG:999999 NACH/GEO X/1 Y/2\n", 1, "EPSG:999999"},
        {"TransformCoordSystem VON/GK3-S NACH/GEO 3 X/1 Y/2\n", 2, "DATUM"},
        {"TransformCoordSystem VON/GEO NACH/EPSG:25832 X/1\n", 1, ""},
        {"TransformCoordSystem VON/GEO NACH/EPSG:25832 /ELEMENT\n", 1, ""},
        {"TransformCoordSystem VON/GEO NACH/EPSG:25832 /POINT\n", 1, ""},
        {"TransformCoordSystem VON/GEO NACH/EPSG:25832\n", 1, ""},
    };
    for (const Case& c : cases) {
        // Without this, a name left over from an earlier line could satisfy the search for the
        // current one.
        Output::take();
        EXPECT_EQ(run(c.line), c.result) << c.line;
        if (!c.shown.empty()) {
            EXPECT_NE(Output::take().find(c.shown), std::string::npos) << c.line;
        }
    }
    // A zone the Gauss-Krueger system does not have: the conversion error, the point unchanged.
    DBsetOpenObject(ctx, objects[1]);
    DBPoint* p = DBfirstPointOfString(DBfirstStringElementOfObject(objects[1]));
    DBsetOpenPoint(ctx, p);
    Output::take();
    // Zone 9 is outside 2 to 5. The command still ends with 0, so a caller learns of the failed
    // conversion from the message and the unmoved point, not from the result.
    EXPECT_EQ(run("TransformCoordSystem VON/GK3-S NACH/GEO 9 1 /POINT\n"), 0);
    EXPECT_NE(Output::take().find("nicht umrechnen"), std::string::npos);
    PointSettings ps{};
    DBreturnPointSettings(p, &ps, 1);
    EXPECT_EQ(ps.x, 0);
    // The point is closed before its object, and both are reset so that nothing stays open.
    DBsetOpenPoint(ctx, nullptr);
    DBsetOpenObject(ctx, nullptr);
}

TEST_F(CoordSystemCommand, NamesAndParameters) {
    std::string all = runText("TransformCoordSystem /NAMES /NOQUOTE\n");
    // rfind with position 0 looks at the start of the text alone, so this requires GEO to be the
    // first entry. The newline in the two searches below likewise ties each name to the start of a
    // line.
    EXPECT_EQ(all.rfind("GEO ", 0), 0u) << all;
    EXPECT_NE(all.find("\nGK3-S Gauss-Krueger, 3-Grad-Streifen (Bessel)\n"), std::string::npos) << all;
    EXPECT_NE(all.find("\nEPSG:25832 ETRS89 / UTM zone 32N\n"), std::string::npos) << all;
    // Named systems are found regardless of case and with either EPSG spelling, and are listed
    // under their usual names: gk3-s comes back as GK3-S, EPSG::25832 as EPSG:25832.
    EXPECT_EQ(
        runText("TransformCoordSystem /NAMES VON/gk3-s NACH/EPSG::25832\n"),
        "\"GK3-S\" \"Gauss-Krueger, 3-Grad-Streifen (Bessel)\"\n\"EPSG:25832\" \"ETRS89 / UTM zone 32N\"\n");
    // Every system reaches every other by way of GEO.
    EXPECT_EQ(runText("TransformCoordSystem /NAMES VON/GEO /NOQUOTE\n"), all);
    // The columns are name, type, value and description. The value shown does not stand in for one
    // left out: a conversion from GK3-S with just a zone is refused, as the refusals test shows.
    EXPECT_EQ(runText("TransformCoordSystem /PARAMETER VON/GK3-S\n"),
              "\"ZONE\" \"Ganzzahl\" \"3\" \"Meridianstreifen (2 bis 5)\"\n"
              "\"DATUM\" \"Ganzzahl\" \"1\" \"1 = DHDN mit Datumsuebergang, 0 = ohne\"\n");
    EXPECT_EQ(runText("TransformCoordSystem /PARAMETER VON/GK3-S /SHORT /NOQUOTE\n"),
              "ZONE Ganzzahl 3\nDATUM Ganzzahl 1\n");
    // Asking for the parameters of an unknown system ends with 0, whereas converting with one
    // gives 1.
    EXPECT_EQ(run("TransformCoordSystem /PARAMETER VON/Nirgendwo\n"), 0);
    Output::take();
    EXPECT_EQ(run("TransformCoordSystem /HELP\n"), 0);
    std::string help = Output::take();
    EXPECT_NE(
        help.find("GK3-S(Gauss-Krueger, 3-Grad-Streifen (Bessel)):\n\tZONE(Ganzzahl): Meridianstreifen"),
        std::string::npos)
        << help;
}

TEST_F(CoordSystemCommand, DeclaredSystemTakesItsFixedValues) {
    // No base system gives 1; a base that does not exist gives 2, as does a name that is already
    // taken by the core.
    EXPECT_EQ(run("DeclareTransformation GK\n"), 1);
    EXPECT_EQ(run("DeclareTransformation GK Nirgendwo\n"), 2);
    EXPECT_EQ(run("DeclareTransformation GEO GK3-S\n"), 2); // the core's own systems stay
    // After the base come names with values, matched regardless of case. "datum 0" fixes DATUM,
    // "UNBEKANNT 5" names no parameter of GK3-S and does no harm, and "zone" without a value fixes
    // nothing.
    ASSERT_EQ(run("DeclareTransformation GK3ohne GK3-S datum 0 UNBEKANNT 5 zone\n"), 0);
    // ZONE is still free and takes the only positional value; DATUM is fixed at 0.
    EXPECT_EQ(runText("TransformCoordSystem /PARAMETER VON/GK3ohne /SHORT /NOQUOTE\n"), "ZONE Ganzzahl 3\n");
    // The single 3 goes to ZONE here, while GK3-S needs "3 0" for the same conversion. Equal
    // results show that the fixed 0 really takes part in it.
    XY declared = parsePair(runText(pairCommand("VON/GK3ohne NACH/EPSG:25832 3", kGaussKrueger[1])));
    XY plain = parsePair(runText(pairCommand("VON/GK3-S NACH/EPSG:25832 3 0", kGaussKrueger[1])));
    EXPECT_NEAR(declared.x, plain.x, 1e-9);
    EXPECT_NEAR(declared.y, plain.y, 1e-9);
    // A declared system is listed under its own name with the description of its base.
    EXPECT_NE(runText("TransformCoordSystem /NAMES /NOQUOTE\n").find("\nGK3ohne Gauss-Krueger"),
              std::string::npos);
}

TEST_F(CoordSystemCommand, SelectionIsOneUndoStepAndTextsTurn) {
    // Object 0 holds two texts, object 1 a string; put them in Gauss-Krueger coordinates with a symbol.
    DBText* t = DBfirstTextElementOfObject(objects[0]);
    TextSettings ts{};
    DBreturnTextSettings(t, &ts, 1);
    // The angle is in radians, as the turn from atan2 is added to it below. 0.5 has an exact float
    // value, so the start adds no rounding error.
    ts.x = kGaussKrueger[0].x, ts.y = kGaussKrueger[0].y, ts.angle = 0.5f;
    DBmodifyTextSettings(t, 0x60, &ts, 1);
    DBSymbol* sym = DBaddSymbol(objects[1], 7, kGaussKrueger[2].x, kGaussKrueger[2].y, 0, 0, 1);
    ASSERT_NE(sym, nullptr);
    DBString* s = DBfirstStringElementOfObject(objects[1]);
    // The index runs along with the points and is not checked against the table, so the fixture's
    // string may have at most four points.
    int i = 0;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p), ++i) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps, 1);
        ps.x = kGaussKrueger[static_cast<std::size_t>(i)].x,
        ps.y = kGaussKrueger[static_cast<std::size_t>(i)].y;
        DBmodifyPointSettings(p, PM_COORDS, &ps, 1);
    }
    std::vector<XY> expected = gdalTransform("EPSG:31467", "EPSG:25832", kGaussKrueger);
    if (expected.size() != kGaussKrueger.size()) GTEST_SKIP() << "gdaltransform cannot be run";
    // The text's turn: the bearing of its converted position to its converted direction point.
    std::vector<XY> dir =
        gdalTransform("EPSG:31467", "EPSG:25832", {{kGaussKrueger[0].x * 1.0001, kGaussKrueger[0].y}});
    ASSERT_EQ(dir.size(), 1u);
    // The direction point lies 350 m east of the text, since 3500000 * 1.0001 is 3500350, at the
    // same northing. Its bearing before the conversion is 0, so the bearing afterwards is the turn
    // itself.
    double turn = std::atan2(dir[0].y - expected[0].y, dir[0].x - expected[0].x);
    select({0, 1});
    int steps = DBtransactionLevel(ctx);
    ASSERT_EQ(run("TransformCoordSystem VON/GK3-S NACH/EPSG:25832 3 1 /SELECTIONLIST\n"), 0)
        << Output::take();
    // Two objects with a text, a string and a symbol among them add one level, so a single
    // rollback must take back the whole conversion.
    EXPECT_EQ(DBtransactionLevel(ctx), steps + 1);
    // Compares the string's points, the first text and the symbol with either the converted or the
    // original positions. The elements are looked up afresh from their objects on each call,
    // because it also runs after undo and redo.
    auto check = [&](bool converted) {
        DBString* str = DBfirstStringElementOfObject(objects[1]);
        int k = 0;
        for (DBPoint* p = DBfirstPointOfString(str); p; p = DBnextPointOfString(p), ++k) {
            PointSettings ps{};
            DBreturnPointSettings(p, &ps, 1);
            XY want = converted ? expected[static_cast<std::size_t>(k)]
                                : kGaussKrueger[static_cast<std::size_t>(k)];
            EXPECT_NEAR(ps.x, want.x, 1e-4);
            EXPECT_NEAR(ps.y, want.y, 1e-4);
        }
        DBText* text = DBfirstTextElementOfObject(objects[0]);
        TextSettings now{};
        DBreturnTextSettings(text, &now, 1);
        EXPECT_NEAR(now.x, converted ? expected[0].x : kGaussKrueger[0].x, 1e-4);
        EXPECT_NEAR(now.angle, converted ? 0.5 + turn : 0.5, 1e-5);
        SymbolSettings ss{};
        DBreturnSymbolSettings(DBfirstSymbolElementOfObject(objects[1]), &ss, 1);
        EXPECT_NEAR(ss.y, converted ? expected[2].y : kGaussKrueger[2].y, 1e-4);
    };
    check(true);
    ASSERT_EQ(DBtransactionRollback(ctx, 1, 0), 0);
    check(false);
    ASSERT_EQ(DBtransactionRollforward(ctx, 1, 0), 0);
    check(true);
}

TEST_F(CoordSystemCommand, LargeSelectionConvertsInBatches) {
    // 600000 coordinates: two batches, with the result of one conversion of them all.
    const int n = 600000;
    // Three values a point, with the height left at 0. xs and ys hold the same positions
    // separately for the reference conversion.
    std::vector<double> xyz(3 * n), xs(n), ys(n);
    for (int i = 0; i < n; ++i) {
        // A grid of 1000 columns 150 m apart and 600 rows 700 m apart. Point 1001, for example, is
        // column 1 of row 1 and lies at 3400150/5300700.
        xs[i] = xyz[3 * i] = 3400000 + (i % 1000) * 150.0;
        ys[i] = xyz[3 * i + 1] = 5300000 + (i / 1000) * 700.0;
    }
    DBString* s = DBaddString(objects[2], 2, 1, 1);
    ASSERT_NE(DBaddPointsExisting(s, n, xyz.data(), nullptr, 0), nullptr);
    // The reference: all points in one call, converted in place, so from here on xs and ys hold
    // the expected results.
    ASSERT_EQ(
        SYStransformCoordinateExtern("EPSG:31467", "EPSG:25832", nullptr, xs.data(), ys.data(), n, 0, 0), 0);
    select({2});
    ASSERT_EQ(run("TransformCoordSystem VON/EPSG:31467 NACH/EPSG:25832 /SELECTIONLIST\n"), 0);
    std::vector<double> out(3 * n);
    ASSERT_EQ(DBreturnStringPoints(s, out.data(), nullptr, n), n);
    int off = 0;
    // Compared exactly, without a tolerance: where a batch begins must not change a single bit.
    // Counting the differences gives one failure message instead of up to 600000.
    for (int i = 0; i < n; ++i)
        if (out[3 * i] != xs[i] || out[3 * i + 1] != ys[i]) ++off;
    EXPECT_EQ(off, 0);
}

// A raster's clip outline is converted with its frame.
TEST_F(CoordSystemCommand, ARasterGoesWithItsClipOutline) {
    DBRaster* r =
        DBaddRasterElement(objects[0], 0, 1, 1, nullptr, 0, 10, 20, 11, 21, nullptr, 0, "a.tif", "TIF", 0, 0);
    ASSERT_NE(r, nullptr);
    RasterSettings rs{};
    DBreturnRasterSettings(r, &rs);
    // The clip outline has to exist before the conversion; the loop below compares it with the
    // frame's corners.
    rs.makeOutline = 1;
    ASSERT_EQ(DBmodifyRasterSettings(r, RM_CLIP, &rs), 0);
    DBsetOpenObject(ctx, objects[0]);
    DBsetOpenElement(ctx, r);
    ASSERT_EQ(run("TransformCoordSystem VON/GEO NACH/EPSG:25832 /ELEMENT\n"), 0) << Output::take();
    // The expected corners come from the pair form of the same command, which needs no
    // gdaltransform.
    XY low = parsePair(runText("TransformCoordSystem VON/GEO NACH/EPSG:25832 X/10 Y/20\n"));
    XY high = parsePair(runText("TransformCoordSystem VON/GEO NACH/EPSG:25832 X/11 Y/21\n"));
    // Read again after the conversion, as the loop takes the outline points from these settings.
    DBreturnRasterSettings(r, &rs);
    for (DBPoint* first : {rs.firstOriginPoint, rs.firstClipPoint}) {
        ASSERT_NE(first, nullptr);
        PointSettings a{}, c{};
        DBreturnPointSettings(first, &a, 1);
        DBPoint* opposite = DBnextPointOfString(first);
        // The frame's second point is already the opposite corner. The clip outline goes round
        // corner by corner, so there it lies two points on.
        if (first == rs.firstClipPoint) opposite = DBnextPointOfString(opposite);
        DBreturnPointSettings(opposite, &c, 1);
        EXPECT_NEAR(a.x, low.x, 1e-6);
        EXPECT_NEAR(a.y, low.y, 1e-6);
        EXPECT_NEAR(c.x, high.x, 1e-6);
        EXPECT_NEAR(c.y, high.y, 1e-6);
    }
    DBsetOpenObject(ctx, nullptr);
}

TEST_F(CoordSystemCommand, OpenElementObjectAndDigitiser) {
    DBsetOpenObject(ctx, objects[0]);
    DBText* second = DBnextTextElementOfObject(DBfirstTextElementOfObject(objects[0]));
    DBsetOpenElement(ctx, second);
    // Texts at 10.5/20.25 and 11/21 taken as degrees: only the open element moves with /ELEMENT.
    ASSERT_EQ(run("TransformCoordSystem VON/GEO NACH/EPSG:25832 /ELEMENT\n"), 0);
    TextSettings a{}, b{};
    DBreturnTextSettings(DBfirstTextElementOfObject(objects[0]), &a, 1);
    DBreturnTextSettings(second, &b, 1);
    // Exact equality: the first text must not have been touched at all.
    EXPECT_EQ(a.x, 10.5);
    XY want = parsePair(runText("TransformCoordSystem VON/GEO NACH/EPSG:25832 X/11 Y/21\n"));
    EXPECT_NEAR(b.x, want.x, 1e-6);
    DBsetOpenElement(ctx, nullptr);
    // No switch is given and the element was closed above, so the command falls back to the open
    // object. For the second text this reverses the first conversion, hence the 11 degrees
    // expected below.
    ASSERT_EQ(run("TransformCoordSystem VON/EPSG:25832 NACH/GEO\n"), 0); // the open object, both texts
    DBreturnTextSettings(second, &b, 1);
    EXPECT_NEAR(b.x, 11, 1e-7);
    DBsetOpenObject(ctx, nullptr);

    // The digitiser: every position typed afterwards is converted before a command sees it.
    ASSERT_EQ(run("TransformCoordSystem VON/GK3-S NACH/EPSG:25832 3 1 /DIGITIZER\n"), 0);
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOpushInputToCMD(pipes, IOstringToCmd("#P 3500000 5400000\n"));
    int status = 0;
    double x = 0, y = 0;
    // Bit 0 of the result is the part tested here, so other bits may be set without failing the
    // test.
    EXPECT_EQ(SYSgetCoordinate(ctx, &status, &x, &y, 0) & 1, 1);
    XY utm = parsePair(runText(pairCommand("VON/GK3-S NACH/EPSG:25832 3 1", kGaussKrueger[0])));
    EXPECT_NEAR(x, utm.x, 1e-6);
    EXPECT_NEAR(y, utm.y, 1e-6);
    // Takes the conversion off again. The same input then has to arrive unchanged, which is why
    // 3500000 is compared exactly.
    ASSERT_EQ(IOsetTransformation(pipes, 0), 0);
    IOpushInputToCMD(pipes, IOstringToCmd("#P 3500000 5400000\n"));
    SYSgetCoordinate(ctx, &status, &x, &y, 0);
    EXPECT_EQ(x, 3500000);
    // Drops what is left of the pushed input, so that no later command reads it.
    IOpopAllInput(pipes);
}

} // namespace
