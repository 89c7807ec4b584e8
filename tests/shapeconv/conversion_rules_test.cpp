/*
 * Tests the rules between drawing objects and shapefiles in both directions: which files and
 * fields are used, how object ids are formed, and how geometry is turned into strings, rings and
 * arc points. Most tests call a single rule with tables of inputs and expected results. Others
 * write a shapefile with ShapefileWriter, read it back with ShapefileReader or as raw bytes, and
 * so check that both sides agree on layout and encoding. Writer and reader calls return an error
 * that counts as true, so ASSERT_FALSE means success. A written file is complete only after close,
 * which therefore comes before any reading.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "export_rules.h"
#include "import_rules.h"
#include "shapefile_reader.h"
#include "shapefile_writer.h"
#include "test_util.h"

using namespace tervalo::converters::shapeconv::format;
using shapetest::TempDir;

namespace {
// Writes a shapefile without fields or records, enough for a search that goes by file names. A
// failed ASSERT leaves only this helper, not the test that called it.
void emptyShapefile(const std::string& base, int type) {
    ShapefileWriter w;
    ASSERT_FALSE(w.create(base, type, {}));
    ASSERT_FALSE(w.close());
}
// Builds a part from x, y and z and sets the fourth vertex value to 0. The default type 5 is a
// plain ring in multipatch terms; tests that depend on the part type pass their own.
Part part(std::vector<std::array<double, 3>> pts, int type = 5) {
    Part p;
    for (auto& a : pts)
        p.vertices.push_back({a[0], a[1], a[2], 0});
    p.partType = type;
    return p;
}
} // namespace

TEST(ImportRules, FilesOfOneBaseNameAreReadInSlotOrder) {
    TempDir dir;
    emptyShapefile(dir.file("roads_arc"), SHPT_ARC);
    emptyShapefile(dir.file("roads_point"), SHPT_POINT);
    emptyShapefile(dir.file("roads_polygon"), SHPT_POLYGON);
    emptyShapefile(dir.file("parcels"), SHPT_POLYGON);
    // Both the "_arc" suffix and the extension are removed, whatever the extension's case, so any
    // file of the group leads to the same base name.
    EXPECT_EQ(shp_importBaseName(dir.file("roads_arc.SHP")), dir.file("roads"));
    auto slots = shp_findImportFiles(dir.file("roads_arc.shp"));
    ASSERT_EQ(slots.size(), 3u);
    // The slot comes from the suffix: 2 for _point, 4 for _arc, 5 for _polygon. The result is
    // sorted by it and not by name, which would put the arcs first. "parcels" lies in the same
    // folder but has another base name and stays out.
    EXPECT_EQ(slots[0].slot, 2);
    EXPECT_EQ(slots[0].path, dir.file("roads_point.shp"));
    EXPECT_EQ(slots[1].slot, 4);
    EXPECT_EQ(slots[1].path, dir.file("roads_arc.shp"));
    EXPECT_EQ(slots[2].slot, 5);
    slots = shp_findImportFiles(dir.file("parcels.shp"));
    ASSERT_EQ(slots.size(), 1u);
    // A file without a suffix gets slot 0.
    EXPECT_EQ(slots[0].slot, 0);
}

TEST(ImportRules, TrailingFieldsCarryDisplayValues) {
    using V = std::vector<std::string>;
    struct Row {
        V names;
        int type;
        bool text;
        int symbol, angle, dky, attributes;
    } rows[] = {
        {{"OBJ_ID", "NAME", "SymbolNr", "ANGLE", "winkel360"}, 1, false, 2, 3, -1, 2},
        {{"OBJ_ID", "NAME", "SymbolNr", "ANGLE", "winkel360"}, 11, false, -1, -1, -1, 5}, // PointZ: all
                                                                                          // attributes
        {{"OBJ_ID", "SymbolNr", "A", "B"}, 1, false, 1, -1, -1, 4}, // number taken, nothing lost
        {{"OBJ_ID", "ANGLE", "winkel360"}, 8, false, -1, 1, -1, 1},
        {{"OBJ_ID", "ZSchluesse", "Fschluesse"}, 5, false, -1, -1, 1, 1},
        {{"OBJ_ID", "zschluesse", "Fschluesse"}, 5, false, -1, -1, -1, 3}, // names compare with case
    };
    for (const auto& r : rows) {
        TrailingFields t = shp_recogniseTrailingFields(r.names, r.type, r.text);
        EXPECT_EQ(t.symbolField, r.symbol);
        EXPECT_EQ(t.angleField, r.angle);
        EXPECT_EQ(t.dkyField, r.dky);
        EXPECT_EQ(t.attributeFields, r.attributes);
    }
    // A text table ends in twelve fields of its own. Eleven fields are too few, twelve leave no
    // attribute, and with thirteen the text fields start at index 1.
    V twelve(12, "x"), thirteen(13, "x");
    EXPECT_TRUE(shp_recogniseTrailingFields(V(11, "x"), 1, true).textFieldsMissing);
    EXPECT_EQ(shp_recogniseTrailingFields(thirteen, 1, true).textBase, 1);
    EXPECT_EQ(shp_recogniseTrailingFields(twelve, 1, true).attributeFields, 0);
    // Position and name both count: ObjKeys is skipped at index 2 but is an ordinary attribute at
    // index 3.
    EXPECT_TRUE(shp_isSkippedAttribute(1, "ObjName"));
    EXPECT_TRUE(shp_isSkippedAttribute(2, "ObjKeys"));
    EXPECT_FALSE(shp_isSkippedAttribute(3, "ObjKeys"));
    EXPECT_EQ(shp_parseObjectKeys("12/3/40"), (std::vector<int>{12, 3, 40}));
    EXPECT_TRUE(shp_parseObjectKeys("x12").empty());
    // Eleven keys are given and ten are kept.
    EXPECT_EQ(shp_parseObjectKeys("1/2/3/4/5/6/7/8/9/10/11").size(), 10u);
}

TEST(ImportRules, ObjectIds) {
    uint32_t a = 0, b = 0;
    // The 16 hex digits are split in the middle: the first eight become the first number, the last
    // eight the second.
    ASSERT_TRUE(shp_parseHexObjectId("0000002a4000beef", &a, &b));
    EXPECT_EQ(a, 0x2au);
    EXPECT_EQ(b, 0x4000beefu);
    EXPECT_FALSE(shp_parseHexObjectId("0000002a4000beeg", &a, &b));
    EXPECT_FALSE(shp_parseHexObjectId("2a", &a, &b));

    // Packs 2023-01-01 12:00:00 into one number, with month and day counted from 0. The result,
    // 739281600, is below 2^30, so the 0x40000000 set in the expected values is a bit of its own.
    uint32_t date = ((((23 * 12 + 0) * 31 + 0) * 24 + 12) * 60 + 0) * 60 + 0;
    struct Row {
        const char* text;
        bool ok;
        uint32_t first, second;
    } rows[] = {
        {"230101120000E2000042", true, date | 0x40000000u, 42u | (0x04u << 24)},
        {"230101120000G3000007", true, date | 0x40000000u, 7u | (0x16u << 24)},
        {"230101120000XX000007", false, 0, 0}, // another form before 2023-11-25
        {"231301120000E1000007", false, 0, 0}, // month 13
        {"230101120000E1000000", false, 0, 0}, // number 0
        {"2301011200", false, 0, 0},
    };
    for (auto r : rows) {
        bool ok = shp_parseObjectId(r.text, &a, &b);
        EXPECT_EQ(ok, r.ok) << r.text;
        // The two numbers are compared only if parsing succeeded as expected; for a refused text
        // their content means nothing.
        if (ok && r.ok) {
            EXPECT_EQ(a, r.first) << r.text;
            EXPECT_EQ(b, r.second) << r.text;
        }
    }
    // Later ids of other forms come from the checksum, the same on every import.
    ASSERT_TRUE(shp_parseObjectId("231125000000XX000001", &a, &b));
    uint64_t sum = shp_textChecksum("231125000000XX000001");
    // The low half of the checksum gives the first number, with 0x40000000 set as in the dated
    // ids, and the high half gives the second unchanged.
    EXPECT_EQ(a, static_cast<uint32_t>(sum) | 0x40000000u);
    EXPECT_EQ(b, static_cast<uint32_t>(sum >> 32));
    EXPECT_EQ(shp_textChecksum("a"), 0xaf63dc4c8601ec8cULL); // FNV-1a 64 of "a"

    // Bytes 0 to 3 give b with the lowest byte first, 0x04030201. Bytes 4 to 7 give 0xBFFFFFFF for
    // a, in which the second-highest bit is then set and the highest cleared, leaving 0x7FFFFFFF.
    // The chosen bytes have both bits the wrong way round, so both steps show.
    unsigned char digest[16] = {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xBF};
    shp_idFromDigest(digest, &a, &b);
    EXPECT_EQ(b, 0x04030201u);
    EXPECT_EQ(a, 0x7FFFFFFFu & (0xBFFFFFFFu | 0x40000000u));
    Geometry g;
    g.shapeType = SHPT_ARC;
    g.parts = {part({{1, 2, 0}, {3, 4, 0}, {5, 6, 0}})};
    // The flag decides how much of the geometry goes into the block: 66 bytes with it and 18
    // without, for the same three vertices. Ids derived from the two forms therefore differ.
    EXPECT_EQ(shp_idHashBlock(7, g, true).size(), 2u + 8 * 8);
    EXPECT_EQ(shp_idHashBlock(7, g, false).size(), 2u + 2 * 8);
}

TEST(ImportRules, StringsAndAreasFromParts) {
    Geometry area;
    area.shapeType = SHPT_POLYGONZ;
    area.parts = {part({{0, 0, 1}, {0, 9, 1}, {9, 9, 1}, {9, 0, 1}, {0, 0, 1}}),
                  part({{1, 1, 5}, {2, 1, 5}, {2, 2, 5}, {1, 1, 5}}),
                  part({{5, 5, 7}, {6, 5, 7}, {6, 6, 7}, {5, 5, 7}})};
    auto pts = shp_areaStringPoints(area, true);
    // Rings of 5, 4 and 4 vertices become one string. After the second and the third ring an extra
    // point leads back to the end of the first, which makes 15 points: ring 2 at 5 to 8, its
    // return point at 9, ring 3 at 10 to 13, its return point at 14.
    ASSERT_EQ(pts.size(), 5u + 4 + 1 + 4 + 1);
    EXPECT_EQ(pts[0].linkCode, 3);
    EXPECT_EQ(pts[5].linkCode, 3); // ring 2 starts unconnected
    EXPECT_EQ(pts[9].linkCode, 3); // back to the end of ring 1
    EXPECT_EQ(pts[9].x, 0);
    EXPECT_EQ(pts[9].z, 5); // z of the ring's own first vertex
    EXPECT_EQ(pts[10].linkCode, 3);
    EXPECT_EQ(pts[14].z, 7);
    // Without heights the return point has z 0 as well.
    EXPECT_EQ(shp_areaStringPoints(area, false)[9].z, 0);
    Geometry lines;
    lines.shapeType = SHPT_ARC;
    lines.parts = {part({{0, 0, 0}, {1, 1, 0}}), part({{2, 2, 0}, {3, 3, 0}}, 0),
                   part({{4, 4, 0}, {5, 5, 0}, {6, 6, 0}})};
    auto runs = shp_lineStringRuns(lines, false);
    ASSERT_EQ(runs.size(), 2u); // part type 0 gives no run
    EXPECT_EQ(runs[1].size(), 3u);
    // Link code 3 starts a run, and 1 joins a point to the one before it.
    EXPECT_EQ(runs[1][0].linkCode, 3);
    EXPECT_EQ(runs[1][2].linkCode, 1);
}

TEST(ExportRules, FilesFieldsAndValues) {
    // Kind 3 gets no suffix here, while texts and multipoints get theirs. Texts are stored as
    // points, shape type 1, so the suffix is what tells the two files apart.
    EXPECT_EQ(shp_exportFileName("/o/plan", 3, 1), "/o/plan.shp");
    EXPECT_EQ(shp_exportFileName("/o/plan", 2, 1), "/o/plan_text.shp");
    EXPECT_EQ(shp_exportFileName("/o/plan", 8, 3), "/o/plan_mpnt.shp");
    EXPECT_EQ(shp_exportShapeType(2), 1);
    FieldKind k;
    struct Row {
        int code;
        bool exported;
        FieldKind kind;
    } codes[] = {{0, false, FieldKind::Text},   {1, true, FieldKind::Text},    {3, true, FieldKind::Integer},
                 {7, true, FieldKind::Integer}, {10, true, FieldKind::Double}, {12, true, FieldKind::Date},
                 {13, true, FieldKind::Text}};
    for (auto c : codes) {
        EXPECT_EQ(shp_fieldKindOfInfoCode(c.code, &k), c.exported) << c.code;
        // For a code that is not exported the kind has no meaning, so it is not compared.
        if (c.exported) {
            EXPECT_EQ(k, c.kind) << c.code;
        }
    }
    // Month and day are padded to two digits. A text that is no valid date, such as one with month
    // 0, goes through unchanged and is not dropped.
    EXPECT_EQ(shp_exportDateText("2024-5-17"), "20240517");
    EXPECT_EQ(shp_exportDateText("2024-0-17"), "2024-0-17");
    EXPECT_EQ(shp_exportDateText("heute"), "heute");

    std::vector<ExportField> attrs = {{"NAME", FieldKind::Text, 12, 0, false},
                                      {"SECRET", FieldKind::Text, 5, 0, true}};
    auto names = [](const std::vector<FieldDef>& f) {
        std::vector<std::string> n;
        for (auto& d : f)
            n.push_back(d.name);
        return n;
    };
    // The names must come in this order, because the import takes ObjName and ObjKeys by position
    // and looks for the display fields at the end. SECRET is marked as skipped and gets no field.
    EXPECT_EQ(
        names(shp_defineFields(1, attrs, true, {4, 6, 0})),
        (std::vector<std::string>{"OBJ_ID", "ObjName", "ObjKeys", "NAME", "SymbolNr", "ANGLE", "winkel360"}));
    // With the flag off, the object's name and keys and the display fields are left out.
    EXPECT_EQ(names(shp_defineFields(5, attrs, false, {})), (std::vector<std::string>{"OBJ_ID", "NAME"}));
    auto text = shp_defineFields(2, {}, true, {1, 1, 40});
    // Three leading fields and the twelve text fields that the import expects at the end of a text
    // table. The 40 passed in becomes the width of textString.
    ASSERT_EQ(text.size(), 3u + 12);
    EXPECT_EQ(text[3 + 7].name, "textString");
    EXPECT_EQ(text[3 + 7].width, 40);
}

// The numbers of the work file are written in the form the language reads them ("%.15g"); the export makes
// that text itself, so it is held against printf's over the cases where the layouts change and over random
// values of every magnitude, short ones (as the tables hold) and full 17-digit ones.
TEST(ExportRules, DecimalTextIsPrintfs) {
    auto printfText = [](double v) {
        char b[64];
        std::snprintf(b, sizeof b, "%.15g", v);
        return std::string(b);
    };
    // "%.15g" changes to the exponent form below 1e-4 and from 1e15 on, so values stand on both
    // sides of these limits. Others need rounding to 15 digits, such as 0.1 + 0.2, which has to
    // print as 0.3, or have special texts, such as -0.0, the infinities and NaN.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1,
                                  -1,
                                  0.1,
                                  0.25,
                                  1000.25,
                                  120.5,
                                  100.01,
                                  1e-4,
                                  1.5e-5,
                                  9.99999e-5,
                                  0.00012345,
                                  123456789012345.0,
                                  999999999999999.0,
                                  1e15,
                                  1e16,
                                  1e20,
                                  1.25e100,
                                  -3.75e-200,
                                  5e-324,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::min(),
                                  0.1 + 0.2,
                                  1.0 / 3,
                                  2.0 / 3 * 1e10,
                                  123456789012345678.0,
                                  4503599627370497.0,
                                  100000,
                                  1e14,
                                  12345.678,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::nan("")};
    // The seed is fixed so that a failing value turns up again on the next run. Adding or moving a
    // draw in the loop changes all values after it.
    std::mt19937_64 random(68);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-30, 30), decimals(0, 6);
    for (int i = 0; i < 20000; ++i) {
        double v = mantissa(random) * std::pow(10.0, exponent(random));
        values.push_back(v);
        // As a table's column holds them: few decimals.
        double scale = std::pow(10.0, decimals(random));
        values.push_back(std::round(v * scale) / scale);
        // Random bits read as a double reach every magnitude, including subnormal numbers.
        // Infinities and NaNs are left out here, as the list above already has them.
        uint64_t bits = random();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) values.push_back(any);
    }
    // The same string is handed to every call, so text left over from the value before would show
    // up as a difference.
    std::string text;
    for (double v : values) {
        shp_decimalText(v, text);
        // Compares texts and not numbers, which also works for NaN and keeps 0 and -0 apart.
        ASSERT_EQ(text, printfText(v)) << "for " << printfText(v);
    }
}

TEST(ExportRules, ArcsBecomePointsOnTheirCircle) {
    // A quarter circle of radius 10 around the origin, counter-clockwise.
    Vertex prev{10, 0, 0, 0}, arc{10 * std::cos(M_PI / 4), 10 * std::sin(M_PI / 4), 2.5, 0},
        next{0, 10, 0, 0};
    double cx, cy, r;
    ASSERT_TRUE(shp_circleFrom3Points(prev, arc, next, &cx, &cy, &r));
    EXPECT_NEAR(cx, 0, 1e-9);
    EXPECT_NEAR(cy, 0, 1e-9);
    EXPECT_NEAR(r, 10, 1e-9);
    // For radius 10 the step is the angle whose sine is approximated by half a chord lying 0.03
    // inside the circle: sqrt(100 - 99.4009) / 10, about 0.077 radians. The quarter circle thus
    // takes about twenty steps.
    double step = std::sqrt(100 - 9.97 * 9.97) / 10;
    EXPECT_DOUBLE_EQ(shp_arcStep(10), step);
    // The step is held between 0.01 and 0.1. Radius 0.5 would give about 0.34 and radius 1e9 far
    // less than 0.01.
    EXPECT_EQ(shp_arcStep(0.5), 0.1);
    EXPECT_EQ(shp_arcStep(1e9), 0.01);
    auto pts = shp_arcPoints(prev, arc, next);
    ASSERT_GT(pts.size(), 3u);
    // The last point is the given end itself and not a computed one, so it is compared exactly.
    // The start point is not in the result.
    EXPECT_EQ(pts.back().x, next.x);
    // Leaves out the end point, which does not lie on a full step. Point i stands i + 1 steps from
    // the start, and all these points take the height of the arc's middle vertex, 2.5, not one
    // between the heights of the two ends.
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
        EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), 10, 1e-9);
        EXPECT_NEAR(std::atan2(pts[i].y, pts[i].x), (i + 1) * step, 1e-9);
        EXPECT_EQ(pts[i].z, 2.5);
    }
    // Clockwise the other way round.
    auto back = shp_arcPoints(next, arc, prev);
    EXPECT_EQ(back.size(), pts.size());
    // The direction follows from the middle vertex: from 90 degrees down, the first point lies one
    // step below.
    EXPECT_NEAR(std::atan2(back[0].y, back[0].x), M_PI / 2 - step, 1e-9);
    // Three points on a line stay as they are; a chord too short gives no circle.
    Vertex a{0, 0, 0, 0}, b{1, 1, 0, 0}, c{2, 2, 0, 0};
    auto line = shp_arcPoints(a, b, c);
    // The middle point and the end are returned; the start is left to the caller, as with a real
    // arc.
    ASSERT_EQ(line.size(), 2u);
    EXPECT_EQ(line[0].x, 1);
    // The middle point lies only about 0.0005 from the start, so it is dropped and just the end
    // remains.
    auto none = shp_arcPoints(a, Vertex{0.0001, 0.0005, 0, 0}, c);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].x, 2);
}

// The export's full field set for points, written and read back: the import finds its display fields.
TEST(ConversionRules, ExportedPointTablesImportWithTheirDisplayFields) {
    TempDir dir;
    // Gives OBJ_ID, ObjName, ObjKeys, NAME, SymbolNr, ANGLE and winkel360. The values below have
    // to follow the same order, since nothing but their position links them to the fields.
    auto fields = shp_defineFields(1, {{"NAME", FieldKind::Text, 10, 0, false}}, true, {5, 3, 0});
    ShapefileWriter w;
    ASSERT_FALSE(w.create(dir.file("p_point"), SHPT_POINT, fields));
    Feature f;
    f.geometry.shapeType = SHPT_POINT;
    f.geometry.parts = {part({{1, 2, 0}})};
    f.values = {FieldValue::ofText("00000001c0000002"),
                FieldValue::ofText("Baum"),
                FieldValue::ofText("12"),
                FieldValue::ofText("Linde"),
                FieldValue::ofInteger(17),
                FieldValue::ofDouble(M_PI / 2),
                FieldValue::ofDouble(90)};
    ASSERT_FALSE(w.write(f));
    ASSERT_FALSE(w.close());
    ShapefileReader r;
    ASSERT_FALSE(r.open(dir.file("p_point.shp")));
    std::vector<std::string> names;
    for (auto& d : r.fields())
        names.push_back(d.name);
    TrailingFields t = shp_recogniseTrailingFields(names, r.shapeType(), false);
    // Four attribute fields come first, so SymbolNr is found at 4 and ANGLE at 5. The names are
    // taken from the file read back, which also shows that they survive the table's limit on name
    // length.
    EXPECT_EQ(t.symbolField, 4);
    EXPECT_EQ(t.angleField, 5);
    EXPECT_EQ(t.attributeFields, 4);
    Feature back;
    ASSERT_FALSE(r.read(0, back));
    EXPECT_EQ(back.values[t.symbolField].integer, 17);
    // The angle is stored as decimal text, so it comes back rounded and needs a tolerance.
    EXPECT_NEAR(back.values[t.angleField].number, M_PI / 2, 1e-6);
    uint32_t a, b;
    EXPECT_TRUE(shp_parseHexObjectId(back.values[0].text, &a, &b));
}

// A multipatch as GDAL reads it: each triangle of a strip and of a fan a polygon, an outer ring with the
// inner ring behind it one polygon with a hole, a ring of no stated kind after a first ring a hole too.
TEST(ImportRules, MultiPatchPartsBecomeRingsAsGdalReadsThem) {
    struct Case {
        std::vector<Part> parts;
        std::vector<RingRole> roles;
        std::vector<std::size_t> sizes; // vertices per ring, closed
    } cases[] = {
        {{part({{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {1, 1, 4}}, 0)}, {RingRole::Outer, RingRole::Outer}, {4, 4}},
        {{part({{5, 5, 1}, {6, 5, 1}, {6, 6, 1}, {5, 6, 1}}, 1)}, {RingRole::Outer, RingRole::Outer}, {4, 4}},
        {{part({{0, 0, 0}, {0, 9, 0}, {9, 9, 0}, {9, 0, 0}, {0, 0, 0}}, 2),
          part({{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 1, 0}}, 3)},
         {RingRole::Outer, RingRole::Inner},
         {5, 4}},
        {{part({{0, 0, 0}, {0, 9, 0}, {9, 9, 0}, {0, 0, 0}}, 4), part({{1, 1, 0}, {2, 1, 0}, {2, 2, 0}}, 5),
          part({{20, 0, 0}, {20, 9, 0}, {29, 9, 0}}, 2)},
         {RingRole::Outer, RingRole::Inner, RingRole::Outer},
         {4, 4, 4}},
        {{part({{0, 0, 0}, {0, 1, 0}}, 0)}, {}, {}},
    };
    for (const Case& c : cases) {
        Geometry g;
        g.shapeType = SHPT_MULTIPATCH;
        g.parts = c.parts;
        Geometry out = shp_multiPatchAsPolygons(g);
        ASSERT_EQ(out.parts.size(), c.roles.size());
        EXPECT_EQ(out.shapeType, c.roles.empty() ? SHPT_NULL : SHPT_POLYGONZ);
        for (std::size_t i = 0; i < out.parts.size(); ++i) {
            const auto& v = out.parts[i].vertices;
            EXPECT_EQ(out.parts[i].role, c.roles[i]) << i;
            ASSERT_EQ(v.size(), c.sizes[i]) << i;
            // A ring counts as closed only if the height matches as well.
            EXPECT_TRUE(v.front().x == v.back().x && v.front().y == v.back().y && v.front().z == v.back().z);
        }
    }
    // The strip's second triangle: vertices 1, 2 and 3 with their heights.
    Geometry g;
    g.shapeType = SHPT_MULTIPATCH;
    g.parts = {part({{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {1, 1, 4}}, 0)};
    Geometry out = shp_multiPatchAsPolygons(g);
    ASSERT_EQ(out.parts.size(), 2u);
    // The heights show which vertices were taken: 2 and 4 belong to strip vertices 1 and 3.
    EXPECT_EQ(out.parts[1].vertices[0].z, 2);
    EXPECT_EQ(out.parts[1].vertices[2].z, 4);
    EXPECT_EQ(out.parts[1].vertices[2].x, 1);
}

// The language-driver byte and the ".cpg" go back as found, whatever code page the texts are in.
TEST(ShapefileWriter, KeepsTheLanguageDriverAndCpgAsFound) {
    struct Case {
        int ldid;
        int codePage;
        bool cpg;
        std::string cpgText;
        std::string text, bytes; // UTF-8 in, bytes stored
    } cases[] = {
        {0x57, 1252, false, "", "Straße",
         "Stra\xdf"
         "e"},
        {0x57, 1252, true, "1252\n", "Straße",
         "Stra\xdf"
         "e"},
        {0x00, 65001, true, "UTF-8", "Straße", "Straße"},
        {0x00, 0, false, "", "Straße", "Straße"},
        {0x01, 437, false, "", "Straße",
         "Stra\xe1"
         "e"},
        {0xC8, 1250, false, "", "Łódź",
         "\xa3\xf3"
         "d\x9f"},
        {0x64, 852, false, "", "č", "\x9f"},
        {0x57, 1250, true, "CP1250", "Łódź",
         "\xa3\xf3"
         "d\x9f"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string base = dir.file("t");
        ShapefileWriter w;
        WriterOptions o;
        // The driver byte is handed over apart from the code page, since the two may disagree.
        o.code = c.ldid;
        o.codePage = c.codePage;
        o.keepCpg = true;
        o.cpgText = c.cpg ? c.cpgText : "";
        ASSERT_FALSE(w.create(base, SHPT_POINT, {FieldDef{"name", FieldKind::Text, 20, 0}}, o)) << c.ldid;
        Feature f;
        f.geometry.shapeType = SHPT_POINT;
        f.geometry.parts.push_back(part({{1, 2, 0}}, 5));
        f.values = {FieldValue::ofText(c.text)};
        ASSERT_FALSE(w.write(f)) << c.ldid;
        ASSERT_FALSE(w.close());
        std::string dbf = shapetest::readFile(base + ".dbf");
        // The table header takes 32 bytes, the one field description 32 and the end mark 1; the
        // record's deletion flag follows at 65. The text of the first record therefore starts at
        // byte 66, and the driver byte stands at 29.
        ASSERT_GT(dbf.size(), 66u);
        EXPECT_EQ(static_cast<unsigned char>(dbf[29]), c.ldid);
        EXPECT_EQ(shapetest::exists(base + ".cpg"), c.cpg) << c.ldid;
        if (c.cpg) {
            EXPECT_EQ(shapetest::readFile(base + ".cpg"), c.cpgText);
        }
        EXPECT_EQ(dbf.substr(66, c.bytes.size()), c.bytes) << c.ldid;
        // Read back: the .cpg first, else the byte.
        ShapefileReader r;
        ASSERT_FALSE(r.open(base + ".shp"));
        EXPECT_EQ(r.languageDriver(), c.ldid);
        EXPECT_EQ(r.hasCpg(), c.cpg);
        Feature back;
        ASSERT_FALSE(r.read(0, back));
        EXPECT_EQ(back.values[0].text, c.text) << c.ldid;

        // A table left without records keeps the byte as well.
        ShapefileWriter empty;
        ASSERT_FALSE(empty.create(dir.file("e"), SHPT_POINT, {FieldDef{"name", FieldKind::Text, 20, 0}}, o));
        ASSERT_FALSE(empty.close());
        std::string head = shapetest::readFile(dir.file("e.dbf"));
        ASSERT_GT(head.size(), 29u);
        EXPECT_EQ(static_cast<unsigned char>(head[29]), c.ldid);
    }
}

// The measures of an edited string: points at a position read keep theirs, as many points as before between
// the same neighbours are those points moved, points put in between are interpolated by length, points beyond
// the measured ends have none.
TEST(ImportRules, EditedStringsKeepTheMeasuresOfTheirPoints) {
    // Each entry is x, y and the measure at that position.
    const std::vector<PointMeasure> read = {{0, 0, 10}, {10, 0, 20}, {20, 0, 30}, {30, 0, 40}};
    struct Row {
        const char* what;
        std::vector<double> xy;
        std::vector<double> want; // NaN: none
    };
    const double none = std::nan("");
    const Row rows[] = {
        {"the same points", {0, 0, 10, 0, 20, 0, 30, 0}, {10, 20, 30, 40}},
        {"one moved", {0, 0, 12, 3, 20, 0, 30, 0}, {10, 20, 30, 40}},
        {"one deleted", {0, 0, 20, 0, 30, 0}, {10, 30, 40}},
        {"one put in halfway", {0, 0, 10, 0, 15, 0, 20, 0, 30, 0}, {10, 20, 25, 30, 40}},
        {"two put in, by length", {0, 0, 10, 0, 12, 0, 16, 0, 20, 0, 30, 0}, {10, 20, 22, 26, 30, 40}},
        {"a point moved and one put in",
         {0, 0, 11, 1, 15, 0, 20, 0, 30, 0},
         {10, 10 + 20 * std::hypot(11, 1) / (std::hypot(11, 1) + std::hypot(4, 1) + 5),
          10 + 20 * (std::hypot(11, 1) + std::hypot(4, 1)) / (std::hypot(11, 1) + std::hypot(4, 1) + 5), 30,
          40}},
        {"one put in front and behind",
         {-5, 0, 0, 0, 10, 0, 20, 0, 30, 0, 35, 0},
         {none, 10, 20, 30, 40, none}},
    };
    for (const Row& r : rows) {
        std::vector<double> got = shp_alignMeasures(read, r.xy);
        ASSERT_EQ(got.size(), r.want.size()) << r.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            // NaN is not equal to itself, so a missing measure needs a check of its own.
            if (std::isnan(r.want[i]))
                EXPECT_TRUE(std::isnan(got[i])) << r.what << " point " << i << ": " << got[i];
            else
                EXPECT_DOUBLE_EQ(got[i], r.want[i]) << r.what << " point " << i;
        }
    }
    // The kept form: with the positions, and the plain list of files read before.
    std::vector<StringPoint> pts = {{1.5, 2.25, 0, 3, 7.125}, {3, 4, 0, 1, -1e39}};
    std::vector<double> m;
    std::vector<PointMeasure> at;
    ASSERT_TRUE(shp_parsePointMeasures(shp_pointMeasuresText(pts), m, at));
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[0].x, 1.5);
    EXPECT_EQ(at[0].y, 2.25);
    EXPECT_EQ(m, (std::vector<double>{7.125, -1e39}));
    ASSERT_TRUE(shp_parsePointMeasures("1 2 3", m, at));
    // The list still held two positions from the call before, so this also shows that it is
    // emptied.
    EXPECT_TRUE(at.empty());
    EXPECT_EQ(m, (std::vector<double>{1, 2, 3}));
}

// Rings of a multipatch go back into its parts as read while they still make them; otherwise each ring is a
// part of its own, outer or inner as marked.
TEST(ImportRules, PolygonsGoBackIntoTheMultiPatchTheyCameFrom) {
    Geometry mp;
    mp.shapeType = SHPT_MULTIPATCH;
    // The strip and the fan become two rings each and the other two parts one each, six rings in
    // all. The outer ring is deliberately left unclosed, so that the way back has to remove the
    // closing vertex that the rings gained.
    mp.parts = {part({{0, 0, 1}, {0, 1, 2}, {1, 0, 3}, {1, 1, 4}}, SHP_PART_TRIANGLE_STRIP),
                part({{5, 5, 1}, {6, 5, 1}, {6, 6, 1}, {5, 6, 1}}, SHP_PART_TRIANGLE_FAN),
                part({{10, 10, 0}, {10, 20, 0}, {20, 20, 0}, {20, 10, 0}}, SHP_PART_OUTER_RING),
                part({{12, 12, 0}, {14, 12, 0}, {14, 14, 0}, {12, 14, 0}, {12, 12, 0}}, SHP_PART_INNER_RING)};
    Geometry rings = shp_multiPatchAsPolygons(mp);
    Geometry back = shp_polygonsAsMultiPatch(rings, &mp);
    ASSERT_EQ(back.parts.size(), mp.parts.size());
    for (std::size_t k = 0; k < mp.parts.size(); ++k) {
        EXPECT_EQ(back.parts[k].partType, mp.parts[k].partType) << k;
        // The vertex counts must be those of the source: a strip gets back its four shared
        // vertices, not the eight of its two closed triangles.
        ASSERT_EQ(back.parts[k].vertices.size(), mp.parts[k].vertices.size()) << k;
        for (std::size_t i = 0; i < mp.parts[k].vertices.size(); ++i)
            EXPECT_EQ(back.parts[k].vertices[i].z, mp.parts[k].vertices[i].z) << k << "/" << i;
    }
    // A corner of the unclosed outer ring moved: still the four parts, the vertex moved.
    Geometry moved = rings;
    // Only the outer ring has a corner at (20,20), and it is not the closing vertex, so exactly
    // one vertex moves.
    for (Part& p : moved.parts)
        for (Vertex& v : p.vertices)
            if (v.x == 20 && v.y == 20) v.x = 21;
    back = shp_polygonsAsMultiPatch(moved, &mp);
    ASSERT_EQ(back.parts.size(), 4u);
    EXPECT_EQ(back.parts[2].vertices.size(), 4u);
    EXPECT_EQ(back.parts[2].vertices[2].x, 21);
    // A vertex of one triangle of the strip alone: the strip no longer holds, every ring is a part of its
    // own.
    moved = rings;
    // The two triangles of the strip share this vertex. Once their copies differ, no single strip
    // vertex can stand for both.
    moved.parts[0].vertices[1].x = 0.5;
    back = shp_polygonsAsMultiPatch(moved, &mp);
    // One part that no longer fits gives up the whole mapping: the fan, though untouched, is also
    // written as separate rings, so six parts come out and not four.
    ASSERT_EQ(back.parts.size(), rings.parts.size());
    for (std::size_t k = 0; k < rings.parts.size(); ++k)
        EXPECT_EQ(back.parts[k].partType,
                  rings.parts[k].role == RingRole::Inner ? SHP_PART_INNER_RING : SHP_PART_OUTER_RING);
    EXPECT_EQ(shp_polygonsAsMultiPatch(rings, nullptr).parts.size(), rings.parts.size());
}

TEST(Codepage, CpgNamesAsGdalReadsThem) {
    // Names, bare numbers and numbers with a prefix lead to the same pages. Case and line ends do
    // not matter, and ISO 8859 numbers are accepted with or without the hyphen.
    const std::pair<const char*, int> rows[] = {
        {"LATIN1", 28591}, {"latin1\n", 28591}, {"ISO-8859-1", 28591}, {"88591", 28591},  {"8859-15", 28605},
        {"UTF-8", 65001},  {"utf8", 65001},     {"CP1252", 1252},      {"1252", 1252},    {"ANSI 1252", 1252},
        {"OEM 850", 850},  {"874", 874},        {"BIG5", 950},         {"KOI8-R", 20866}, {"", 0},
        {"  \r\n", 0},     {"nonsense", 0},
    };
    for (const auto& [text, page] : rows)
        EXPECT_EQ(codePageFromCpgText(text), page) << "\"" << text << "\"";
}

// Written in place of a source, the writer copies its records as they stand, keeps the bytes of every field
// whose value is the stored one, lays the records out anew when a text field widens, and refuses a text it
// cannot hold.
TEST(ShapefileWriter, WrittenInPlaceOfASourceItPatchesIt) {
    TempDir dir;
    std::string src = dir.file("src");
    {
        ShapefileWriter w;
        ASSERT_FALSE(w.create(src, SHPT_POINT,
                              {{"NAME", FieldKind::Text, 4, 0}, {"AREA", FieldKind::Double, 12, 3}}, {}));
        for (int i = 0; i < 3; ++i) {
            Feature f;
            f.geometry.shapeType = SHPT_POINT;
            f.geometry.parts.push_back(part({{double(i), 1, 0}}));
            f.values = {FieldValue::ofText("n" + std::to_string(i)), FieldValue::ofDouble(i + 0.5)};
            ASSERT_FALSE(w.write(f));
        }
        ASSERT_FALSE(w.close());
    }
    // AREA of record 1 as another program left it: more digits than declared.
    std::string dbf = shapetest::readFile(src + ".dbf");
    // The search text is the whole field, padded to its 12 characters. The replacement is just as
    // long, so no byte behind it moves and the record length in the header stays right.
    std::size_t at = dbf.find("       1.500");
    ASSERT_NE(at, std::string::npos);
    dbf.replace(at, 12, "   1.5000049");
    shapetest::writeFile(src + ".dbf", dbf);
    ShapefileReader source;
    ASSERT_FALSE(source.open(src + ".shp"));
    // Writes a three-record table with record 1 changed and the others copied from the source. The
    // first error is handed back, and the steps behind it, close included, are not run. The source
    // has to stay open for as long as this is used.
    auto patchWith = [&](const std::string& out, const Feature& changed, int width) {
        ShapefileWriter w;
        WriterOptions o;
        o.source = &source;
        // Gives the source field for each new field, by position.
        o.sourceFields = {0, 1};
        o.keepCpg = true;
        FormatError e = w.create(
            out, SHPT_POINT, {{"NAME", FieldKind::Text, width, 0}, {"AREA", FieldKind::Double, 12, 3}}, o);
        if (e) return e;
        if ((e = w.copy(0))) return e;
        if ((e = w.write(changed, 1, true))) return e;
        if ((e = w.copy(2))) return e;
        return w.close();
    };
    Feature f;
    f.geometry.shapeType = SHPT_POINT;
    f.geometry.parts.push_back(part({{1, 1, 0}}));
    // The number equals the one stored, so the field's bytes stay as they are with all seven
    // decimals, although the field declares three.
    f.values = {FieldValue::ofText("neu"), FieldValue::ofDouble(1.5000049)};
    ASSERT_FALSE(patchWith(dir.file("same"), f, 4));
    std::string out = shapetest::readFile(dir.file("same.dbf"));
    EXPECT_EQ(out.size(), dbf.size());
    EXPECT_NE(out.find("neu    1.5000049"), std::string::npos) << "AREA's bytes kept";
    // The changed record has the same point as before, so the geometry file has to come out byte
    // for byte the same.
    EXPECT_EQ(shapetest::readFile(dir.file("same.shp")), shapetest::readFile(src + ".shp"));
    EXPECT_EQ(out.substr(0, 32), dbf.substr(0, 32)) << "the header as it was";
    // A longer name widens the field: the other records keep their bytes, padded.
    f.values[0] = FieldValue::ofText("länger");
    ASSERT_FALSE(patchWith(dir.file("wide"), f, 7));
    out = shapetest::readFile(dir.file("wide.dbf"));
    // The blank in front is the deletion flag. Behind "n0" come 5 blanks to fill the name and the
    // 7 that lead the number, which is copied as it stood.
    EXPECT_NE(out.find(" n0            0.500"), std::string::npos) << "name padded from 4 to 7: " << out;
    EXPECT_NE(out.find(" länger   1.5000049"), std::string::npos) << out;
    // One the width cannot hold is refused, not cut.
    f.values[0] = FieldValue::ofText("viel zu lang");
    // The text takes 12 bytes and the field holds 7, so the write of record 1 fails and patchWith
    // returns that error.
    FormatError e = patchWith(dir.file("cut"), f, 7);
    EXPECT_EQ(e.code, ErrorCode::ValueTooWide) << e.text();
    // A new value keeps the digits it has where the width holds them.
    f.values = {FieldValue::ofText("n1"), FieldValue::ofDouble(0.22222229)};
    ASSERT_FALSE(patchWith(dir.file("digits"), f, 4));
    EXPECT_NE(shapetest::readFile(dir.file("digits.dbf")).find(" n1    0.22222229"), std::string::npos);
}
