// Raster elements in a rendered plan: a raster database of two group 4 sheets (made by libtiff's tools) on
// its frame under a red line, north-up and turned by 30 degrees; the pictures are compared with the sheets'
// own pixels and with kept references (tolerant).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "edit.h"
#include "image_compare.h"
#include "plan_fixture.h"
#include "../rasterstore/peer_images.h"

using namespace testing_session;
using namespace render_test;
namespace fs = std::filesystem;

namespace {

const fs::path kReference = fs::path(RENDER_REFERENCE_DIR);
constexpr int kBlock = 200;

bool dark(uint32_t p) {
    return ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
}
bool red(uint32_t p) {
    return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80;
}

class RasterPlan : public SessionTest {
  protected:
    fs::path dir;
    std::vector<unsigned char> bits;
    DBRaster* raster = nullptr;

    void SetUp() override {
        SessionTest::SetUp();
        dir = freshDir();
        bits = rastertest::bilevelPicture(2 * kBlock, kBlock);
        for (int b = 0; b < 2; ++b) {
            std::vector<unsigned char> part = rastertest::blockOf(bits, 2 * kBlock, kBlock, b);
            std::string p = (dir / ("b" + std::to_string(b))).string();
            rastertest::writeFile(p + ".pbm", rastertest::pbm(part, kBlock, kBlock));
            ASSERT_TRUE(rastertest::run({"convert", p + ".pbm", "-compress", "None", "-define",
                                         "quantum:polarity=min-is-white", p + ".tif"}));
            char name[32];
            std::snprintf(name, sizeof name, "KA%06x.a00", b);
            ASSERT_TRUE(rastertest::run({"tiffcp", "-c", "g4", p + ".tif", (dir / name).string()}));
        }
        writeTable();
        DBSegment* seg = DBsegmentFromID(ctx, 9);
        if (!seg) seg = DBaddSegment(ctx, 9);
        DBPlan* plan = DBaddPlan(seg, "rasterplan", 1, 0, 0, 1000, 40, 20, ".\\", 1, 0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(plan, 1);
        DBObject* o = DBaddObject(plan, nullptr, 0);
        raster = DBaddRasterElement(o, 1, 1, 1, nullptr, 1, 0, 0, 40, 20, nullptr, 0,
                                    (dir / "sheets").c_str(), "RDB", 0, 0);
        ASSERT_NE(raster, nullptr);
        DBObject* l = DBaddObject(plan, nullptr, 0);
        ownColours(addRun(l, 0, {{{0, 10, 3}}, {{40, 10, 1}}}), 0xD00000, 0, 50, 0xFFFFFFFFu, 0);
    }
    void TearDown() override {
        DBSegment* seg = DBsegmentFromID(ctx, 9);
        if (seg)
            if (DBPlan* p = DBplanOfSegmentByName(seg, "rasterplan")) DBdeletePlan(p);
        if (!std::getenv("TERVALO_KEEP_OUTPUT")) fs::remove_all(dir);
    }

    // The description table of two blocks of 20 m at 1:1000 and 254 dpi: 200 pixels a block.
    void writeTable() {
        std::vector<unsigned char> file(512 + 12, 0);
        auto put32 = [&](std::size_t at, int32_t v) { std::memcpy(file.data() + at, &v, 4); };
        std::memcpy(file.data(), "sheets", 6);
        put32(52, 0), put32(56, 40), put32(60, 0), put32(64, 20);
        put32(68, 20), put32(72, 20), put32(76, 1000), put32(80, 1);
        std::memcpy(file.data() + 84, "KA", 2);
        std::memcpy(file.data() + 94, ".a", 2);
        put32(104, 1), put32(108, 254), put32(128, 2), put32(132, 2);
        file[252] = 3;
        for (int b = 0; b < 2; ++b) {
            put32(512 + 4 * static_cast<std::size_t>(b), static_cast<int32_t>(file.size()));
            std::vector<unsigned char> entry(128, 0);
            std::snprintf(reinterpret_cast<char*>(entry.data()), 36, "KA%06x.a00", b);
            file.insert(file.end(), entry.begin(), entry.end());
        }
        rastertest::writeFile((dir / "sheets.dbv").string(), file);
    }

    CommandResult print(const std::string& file, const std::string& driver = "PNG", const std::string& extra = "") {
        return run("Print /batch SIG/1 SCA/1 WIDTH/400 " + extra + "DRIVER/" + driver + " \"PLOTTER/" +
                   (dir / file).string() +
                   "\" BLATTRAHMEN/--- /USEWINDOW /OVERWRITE\nRaster\n0/0/0/0\n#P 0 0\n#P 40 20\n\n");
    }

    // Whether the picture's pixel (x, y), black or white, shows in the image there or a pixel away.
    bool showsPicture(const Image& img, int x, int y) const {
        bool want = bits[static_cast<std::size_t>(y) * 2 * kBlock + x] != 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (dark(pixelAt(img, x + dx, y + dy)) == want) return true;
        return false;
    }

    void expectLikeReference(const Image& got, const fs::path& file, const char* reference) {
        if (std::getenv("TERVALO_UPDATE_REFERENCE"))
            fs::copy_file(file, kReference / reference, fs::copy_options::overwrite_existing);
        Image want = readPng((kReference / reference).string());
        ASSERT_GT(want.width, 0) << "reference " << reference << " missing";
        double d = differingShare(got, want, 64);
        EXPECT_LT(d, 0.01) << file << " differs from " << reference << " in " << d * 100
                           << " % of the pixels";
    }
};

} // namespace

TEST_F(RasterPlan, NorthUpSheetsLieUnderTheLine) {
    ASSERT_EQ(print("north.png"), 0) << Output::take();
    Image img = readPng((dir / "north.png").string());
    ASSERT_EQ(img.width, 400);
    ASSERT_EQ(img.height, 200);
    // One output pixel a sheet pixel: the picture's black pixels are dark, a pixel's shift at the most (each
    // block's first column may share the previous block's last).
    int agree = 0, total = 0;
    for (int y = 2; y < 198; ++y)
        for (int x = 2; x < 398; ++x) {
            if (y >= 97 && y <= 103) continue; // the red line
            ++total;
            agree += showsPicture(img, x, y);
        }
    EXPECT_GT(agree, total * 97 / 100);
    EXPECT_TRUE(red(pixelAt(img, 100, 100))) << "the line is drawn over the raster";
    expectLikeReference(img, dir / "north.png", "raster-north.png");
}

namespace {

// The frame turned by 30 degrees about the box's centre (20, 10) and shrunk to half its size, as a
// transformation leaves it: the corners upper left, upper right, lower right and lower left behind the
// frame's two points.
const double kTurnC = std::cos(M_PI / 6) * 0.5, kTurnS = std::sin(M_PI / 6) * 0.5;

void turnFrame(DBRaster* raster) {
    const double c = kTurnC, s = kTurnS;
    const double corners[4][2] = {{0, 20}, {40, 20}, {40, 0}, {0, 0}};
    DBPoint* at = DBnextPointOfString(DBfirstPointOfString(raster));
    for (const auto& corner : corners) {
        double dx = corner[0] - 20, dy = corner[1] - 10;
        double xyz[3] = {20 + c * dx - s * dy, 10 + s * dx + c * dy, 0};
        at = DBinsertPoint(at, xyz, 3, 0, 0, 1);
        ASSERT_NE(at, nullptr);
    }
}

// Dark pixels outside and inside the turned frame (its corners at most 12 m from the centre).
std::pair<int, int> darkOutsideInside(const Image& img) {
    const double c = kTurnC, s = kTurnS;
    int outsideDark = 0, insideDark = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            double wx = x / 10.0 + 0.05, wy = 20 - y / 10.0 - 0.05;
            double u = ((wx - 20) * c + (wy - 10) * s) / (c * c + s * s),
                   v = (-(wx - 20) * s + (wy - 10) * c) / (c * c + s * s);
            bool inside = std::abs(u) < 19.5 && std::abs(v) < 9.5;
            bool outside = std::abs(u) > 20.5 || std::abs(v) > 10.5;
            if (outside && dark(pixelAt(img, x, y))) ++outsideDark;
            if (inside && dark(pixelAt(img, x, y))) ++insideDark;
        }
    return {outsideDark, insideDark};
}

} // namespace

TEST_F(RasterPlan, TurnedFrameIsFilledInsideOnly) {
    turnFrame(raster);
    ASSERT_EQ(print("turned.png"), 0) << Output::take();
    Image img = readPng((dir / "turned.png").string());
    ASSERT_EQ(img.width, 400);
    // Outside the turned frame nothing is drawn.
    auto [outsideDark, insideDark] = darkOutsideInside(img);
    EXPECT_EQ(outsideDark, 0);
    EXPECT_GT(insideDark, 1000);
    expectLikeReference(img, dir / "turned.png", "raster-turned.png");
    // A clip outline round the whole box clips nothing more: the part of it inside the frame is the frame.
    RasterSettings rs{};
    DBreturnRasterSettings(raster, &rs);
    rs.x1 = -5, rs.y1 = -5, rs.x2 = 45, rs.y2 = 25, rs.makeOutline = 1;
    ASSERT_EQ(DBmodifyRasterSettings(raster, RM_CLIP, &rs), 0);
    ASSERT_EQ(print("turned-clip.png"), 0) << Output::take();
    Image clipped = readPng((dir / "turned-clip.png").string());
    EXPECT_LT(differingShare(clipped, img, 64), 0.005) << "drawn as without the outline";
}

// The same turned frame in a PDF: the pieces are images clipped to the frame, and poppler draws the picture
// of the PNG.
TEST_F(RasterPlan, TurnedFrameInAPdfIsThePicture) {
    turnFrame(raster);
    // At the PNG's resolution, so that the line across is as wide.
    ASSERT_EQ(print("turned.pdf", "PDF", "DPI/96 "), 0) << Output::take();
    std::string pdf = (dir / "turned.pdf").string();
    EXPECT_EQ(std::system(("qpdf --check '" + pdf + "' >/dev/null").c_str()), 0);
    std::string cmd = "pdftoppm -png -r 96 -singlefile '" + pdf + "' '" +
                      (dir / "frompdf").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Image img = readPng((dir / "frompdf.png").string());
    ASSERT_EQ(img.width, 400);
    ASSERT_EQ(img.height, 200);
    auto [outsideDark, insideDark] = darkOutsideInside(img);
    EXPECT_EQ(outsideDark, 0);
    EXPECT_GT(insideDark, 1000);
    // poppler samples the fine black and white picture where cairo blends it: a few per cent of its pixels
    // fall the other way.
    Image want = readPng((kReference / "raster-turned.png").string());
    EXPECT_LT(differingShare(img, want, 64), 0.05);
}

TEST_F(RasterPlan, MissingDatabaseDrawsOnlyTheVectors) {
    RasterSettings rs{};
    DBreturnRasterSettings(raster, &rs);
    std::string missing = (dir / "nosuch").string();
    rs.file = missing.c_str();
    DBmodifyRasterSettings(raster, RM_FILE, &rs);
    ASSERT_EQ(print("missing.png"), 0) << Output::take();
    Image img = readPng((dir / "missing.png").string());
    ASSERT_EQ(img.width, 400);
    int darkPixels = 0;
    for (uint32_t p : img.rgb)
        darkPixels += dark(p);
    EXPECT_EQ(darkPixels, 0);
    EXPECT_TRUE(red(pixelAt(img, 100, 100)));
}

TEST_F(RasterPlan, AddRasterFilePlacesTheDatabaseByTwoPoints) {
    // The element made in SetUp goes; the command puts the database on the open object by script.
    DBObject* o = DBownerOfElement(raster);
    DBdeleteElement(raster);
    raster = nullptr;
    DBsetOpenObject(ctx, o);
    ASSERT_EQ(run("AddRasterFile " + (dir / "sheets").string() + " FORMAT/RDB\n#P 0 0\n#P 40 20\n"), 0)
        << Output::take();
    auto* added = DBcast<DBRaster>(DBgetOpenElement(ctx));
    ASSERT_NE(added, nullptr);
    RasterSettings rs{};
    DBreturnRasterSettings(added, &rs);
    EXPECT_STREQ(rs.fileFormat, "RDB");
    EXPECT_EQ(rs.flags & 1, 1) << "two placement points";
    EXPECT_DOUBLE_EQ(rs.x2, 40);
    ASSERT_EQ(print("added.png"), 0) << Output::take();
    Image img = readPng((dir / "added.png").string());
    Image want = readPng((kReference / "raster-north.png").string());
    EXPECT_LT(differingShare(img, want, 64), 0.01) << "drawn as the element made directly";
}

TEST_F(RasterPlan, AddRasterFilePlacementCases) {
    DBObject* o = DBownerOfElement(raster);
    DBsetOpenObject(ctx, o);
    struct Case {
        const char* name;
        std::string script;
        CommandResult result;
        double x2, y2;
        int twoPoints;
    } cases[] = {
        {"no digitising", "AddRasterFile a.dbv FORMAT/RDB FLAGS/9\n", 0, 1, 1, 1},
        {"one point", "AddRasterFile a.dbv FORMAT/RDB FLAGS/1\n#P 5 6\n#CON\n", 0, 5, 6, 0},
        {"asked for name and format", "AddRasterFile\nb\nRDB\n#P 1 2\n#P 3 4\n", 0, 3, 4, 1},
        {"no point", "AddRasterFile c FORMAT/RDB\n#CON\n", 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        DBsetOpenElement(ctx, nullptr);
        Output::take();
        EXPECT_EQ(run(c.script), c.result) << c.name;
        if (c.result != 0) {
            EXPECT_NE(Output::take().find("Einsetzpunkt"), std::string::npos) << c.name;
            continue;
        }
        auto* r = DBcast<DBRaster>(DBgetOpenElement(ctx));
        ASSERT_NE(r, nullptr) << c.name;
        RasterSettings rs{};
        DBreturnRasterSettings(r, &rs);
        EXPECT_DOUBLE_EQ(rs.x2, c.x2) << c.name;
        EXPECT_DOUBLE_EQ(rs.y2, c.y2) << c.name;
        EXPECT_EQ(rs.flags & 1, c.twoPoints) << c.name;
    }
    DBsetOpenObject(ctx, nullptr);
    EXPECT_EQ(run("AddRasterFile x FORMAT/RDB\n#P 0 0\n"), 1) << "no open object";
}

using Points = std::vector<std::pair<double, double>>;

// The points of a chain.
Points chainPoints(DBPoint* first) {
    Points out;
    for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps);
        out.emplace_back(ps.x, ps.y);
    }
    return out;
}

// A raster element's frame and its clip outline.
Points framePoints(DBRaster* r) {
    RasterSettings rs{};
    DBreturnRasterSettings(r, &rs);
    return chainPoints(rs.firstOriginPoint);
}
Points clipPoints(DBRaster* r) {
    RasterSettings rs{};
    DBreturnRasterSettings(r, &rs);
    return chainPoints(rs.firstClipPoint);
}

// The "CLIP<i>" records of a raster element.
std::string recordText(DBItem* item, const char* name) {
    DBInfoRecord* rec = DBfindInformationRecord(item, name);
    if (!rec) return "-";
    char n[64], v[200] = {};
    int nl = sizeof n, vl = sizeof v - 1;
    DBreturnInformationRecord(rec, n, &nl, v, &vl);
    return v;
}

TEST_F(RasterPlan, TransformRasterElementMovesTheFrameIntoTheNextZone) {
    DBsetOpenObject(ctx, DBownerOfElement(raster));
    ASSERT_EQ(run("AddRasterFile a.dbv FORMAT/RDB\n#P 3420000 5560000\n#P 3421000 5561000\n"), 0)
        << Output::take();
    auto* r = DBcast<DBRaster>(DBgetOpenElement(ctx));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(framePoints(r).size(), 2u) << "placed by its two corners";
    ASSERT_EQ(run("TransformRasterElement\n"), 0) << Output::take();
    auto after = framePoints(r);
    ASSERT_EQ(after.size(), 6u) << "the four corners behind the two";
    // The frame before, in its order: the two corners, then upper left, upper right, lower right, lower left.
    const char* saved[6] = {"3420000.000000 5560000.000000", "3421000.000000 5561000.000000",
                            "3420000.000000 5561000.000000", "3421000.000000 5561000.000000",
                            "3421000.000000 5560000.000000", "3420000.000000 5560000.000000"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(recordText(r, ("CLIP" + std::to_string(i)).c_str()), saved[i]) << i;
    EXPECT_EQ(recordText(r, "CLIP6"), "-");
    // Zone 3 to zone 2 (EPSG:31467 to EPSG:31466, as cs2cs gives it): 3420000 5560000 -> 2634287.97
    // 5561091.74.
    EXPECT_NEAR(after[5].first, 2634287.97, 0.01);
    EXPECT_NEAR(after[5].second, 5561091.74, 0.01);
    // The two corners are reset to the box of the four transformed ones, which the zone change turns.
    double xmin = after[2].first, xmax = xmin, ymin = after[2].second, ymax = ymin;
    for (int i = 3; i < 6; ++i) {
        xmin = std::min(xmin, after[i].first), xmax = std::max(xmax, after[i].first);
        ymin = std::min(ymin, after[i].second), ymax = std::max(ymax, after[i].second);
    }
    EXPECT_DOUBLE_EQ(after[0].first, xmin);
    EXPECT_DOUBLE_EQ(after[0].second, ymin);
    EXPECT_DOUBLE_EQ(after[1].first, xmax);
    EXPECT_DOUBLE_EQ(after[1].second, ymax);
    EXPECT_LT(after[0].first, after[5].first - 1.0)
        << "the turned frame's box reaches past its lower left corner";
    RasterSettings rs{};
    DBreturnRasterSettings(r, &rs);
    EXPECT_EQ(rs.flags, 128);
    EXPECT_EQ(rs.firstClipPoint, nullptr) << "no clip outline was asked for";
    // A second transformation (MODE/1: into zone 4) moves every point, inserts no corners, resets nothing and
    // keeps the first saved frame.
    ASSERT_EQ(run("TransformRasterElement MODE/1\n"), 0);
    auto again = framePoints(r);
    ASSERT_EQ(again.size(), 6u);
    EXPECT_EQ(recordText(r, "CLIP0"), saved[0]);
    EXPECT_EQ(recordText(r, "CLIP2"), saved[2]);
    EXPECT_GT(again[5].first, after[5].first + 100000.0);
    TransformValue values[4];
    values[0].i = 3, values[1].i = 1, values[2].i = 4, values[3].i = 1;
    double x = after[0].first, y = after[0].second;
    ASSERT_EQ(SYStransformCoordinateExtern("GK3-S", "GK3-S", values, &x, &y, 1, 2, 2), 0);
    EXPECT_DOUBLE_EQ(again[0].first, x) << "the first corner is transformed, not reset";
    EXPECT_DOUBLE_EQ(again[0].second, y);
}

TEST_F(RasterPlan, TransformRasterElementKeepsTheFrameOnTheObjectWithQtxAndRefusesOthers) {
    DBObject* o = DBownerOfElement(raster);
    DBsetOpenObject(ctx, o);
    ASSERT_EQ(run("AddRasterFile a.dbv FORMAT/RDB\n#P 3420000 5560000\n#P 3421000 5561000\n"), 0);
    ASSERT_EQ(run("TransformRasterElement /QTX\n"), 0) << Output::take();
    auto* r = DBcast<DBRaster>(DBgetOpenElement(ctx));
    EXPECT_EQ(recordText(r, "CLIP0"), "-");
    bool found = false;
    int saved = 0;
    for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i)) {
        InfoSettings s{};
        char name[64] = {}, value[200] = {};
        s.name = name, s.nameCapacity = sizeof name, s.value = value, s.valueCapacity = sizeof value - 1;
        DBreturnInfoSettings(i, &s);
        if (std::string(name) == "CLIP4") {
            found = true;
            EXPECT_STREQ(value, "3421000.000000 5560000.000000");
        }
        saved += std::strncmp(name, "CLIP", 4) == 0;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(saved, 6);
    // An element that is no raster, and none at all.
    int16_t key = 1;
    DBObject* other = DBaddObject(DBplanOfObject(o), &key, 1);
    DBsetOpenElement(ctx, DBaddString(other, 0, 1, 0));
    Output::take();
    EXPECT_EQ(run("TransformRasterElement\n"), 1);
    EXPECT_NE(Output::take().find("kein Rasterelement"), std::string::npos);
    DBsetOpenElement(ctx, nullptr);
    EXPECT_EQ(run("TransformRasterElement\n"), 1);
    EXPECT_EQ(run("TransformRasterElement /HELP\n"), 0);
}

// The signed distance of (x, y) inside a polygon (negative outside): the distance to its nearest side.
double insideBy(const Points& poly, double x, double y) {
    bool in = false;
    double nearest = 1e300;
    for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        auto [xi, yi] = poly[i];
        auto [xj, yj] = poly[j];
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
        double dx = xj - xi, dy = yj - yi;
        double t = std::clamp(((x - xi) * dx + (y - yi) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        nearest = std::min(nearest, std::hypot(x - xi - t * dx, y - yi - t * dy));
    }
    return in ? nearest : -nearest;
}

TEST_F(RasterPlan, AddRasterFileClipsByTheDigitisedOutlineAndKeepsTheFrame) {
    DBObject* o = DBownerOfElement(raster);
    DBdeleteElement(raster);
    raster = nullptr;
    DBsetOpenObject(ctx, o);
    // A notch from the top down to (20, 8): two pieces side by side above it, one below.
    const Points outline{{2, 2}, {38, 2}, {38, 18}, {20, 8}, {2, 18}};
    std::string script =
        "AddRasterFile " + (dir / "sheets").string() + " FORMAT/RDB /CLIP\n#P 0 0\n#P 40 20\n";
    for (auto [x, y] : outline)
        script += "#P " + std::to_string(x) + " " + std::to_string(y) + "\n";
    ASSERT_EQ(run(script + "#CON\n"), 0) << Output::take();
    auto* r = DBcast<DBRaster>(DBgetOpenElement(ctx));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(framePoints(r), (Points{{0, 0}, {40, 20}})) << "the clip outline leaves the frame alone";
    EXPECT_EQ(clipPoints(r), outline) << "the outline is what was digitised";
    for (DBPoint* p = DBfirstPointOfString(r); p; p = DBnextPointOfString(p))
        EXPECT_EQ(DBownerOfPoint(p), r);
    ASSERT_EQ(print("clipped.png"), 0) << Output::take();
    Image img = readPng((dir / "clipped.png").string());
    ASSERT_EQ(img.width, 400);
    // Nothing dark outside the outline (a pixel's margin); inside it the picture as where nothing clips.
    int outsideDark = 0, agree = 0, total = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            if (y >= 97 && y <= 103) continue; // the red line
            double inside = insideBy(outline, x / 10.0 + 0.05, 20 - y / 10.0 - 0.05);
            if (inside < -0.15 && dark(pixelAt(img, x, y))) ++outsideDark;
            if (inside > 0.15 && x > 0 && y > 0 && x < 399 && y < 199) {
                agree += showsPicture(img, x, y);
                ++total;
            }
        }
    EXPECT_EQ(outsideDark, 0);
    EXPECT_GT(total, 30000);
    EXPECT_GT(agree, total * 97 / 100);
    expectLikeReference(img, dir / "clipped.png", "raster-clipped.png");
}

TEST_F(RasterPlan, TheClipOutlineGoesWithCopiesMovesAndUndo) {
    // The core's own outline: the closed rectangle of the clip corners, beside the frame.
    RasterSettings rs{};
    DBreturnRasterSettings(raster, &rs);
    rs.x1 = 5, rs.y1 = 5, rs.x2 = 35, rs.y2 = 15, rs.makeOutline = 1;
    ASSERT_EQ(DBmodifyRasterSettings(raster, RM_CLIP, &rs), 0);
    const Points outline{{5, 5}, {35, 5}, {35, 15}, {5, 15}, {5, 5}};
    EXPECT_EQ(clipPoints(raster), outline);
    EXPECT_EQ(framePoints(raster), (Points{{0, 0}, {40, 20}}));
    DBreturnRasterSettings(raster, &rs);
    DBaddInformationRecord(rs.firstClipPoint, "PR", "p", 2);
    // The outline's corners are the raster's knots as well as the frame's.
    DBPoint* hits[4] = {};
    int count = 4;
    ASSERT_EQ(
        DBidentifyObjectUsingKnots(ctx, 35, 15, 0.01, &count, hits, IDK_RASTERS | IDK_WHOLE_FILE, nullptr),
        1);
    EXPECT_EQ(DBownerOfPoint(hits[0]), raster);
    EXPECT_EQ(DBnextPointOfString(DBnextPointOfString(rs.firstClipPoint)), hits[0]);

    // A copy moved by (100, 0) has both chains, moved, with the records; the original keeps its own.
    DBObject* o = DBownerOfElement(raster);
    auto* copy = DBcast<DBRaster>(DBcopyElement(raster, o, 1, 1, 1, 100, 0, 0, 0, 1));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(framePoints(copy), (Points{{100, 0}, {140, 20}}));
    Points moved;
    for (auto [x, y] : outline)
        moved.emplace_back(x + 100, y);
    EXPECT_EQ(clipPoints(copy), moved);
    RasterSettings cs{};
    DBreturnRasterSettings(copy, &cs);
    EXPECT_NE(DBfindInformationRecord(cs.firstClipPoint, "PR"), nullptr);
    EXPECT_EQ(clipPoints(raster), outline);
    // Moving the copy moves its outline too; deleting one of its points keeps the chains apart.
    ASSERT_EQ(DBmoveElement(copy, 1, 1, 1, -100, 0, 0, 0), 0);
    EXPECT_EQ(clipPoints(copy), outline);
    DBreturnRasterSettings(copy, &cs);
    ASSERT_EQ(DBdeletePoint(cs.firstClipPoint, 1), 0);
    EXPECT_EQ(clipPoints(copy), (Points(outline.begin() + 1, outline.end())));
    EXPECT_EQ(framePoints(copy).size(), 2u);
    DBdeleteElement(copy);

    // Undo of a kept object brings back the outline as it was.
    DBtransactionStartNamed(ctx, "clip");
    DBtransactionKeepObject(ctx, o);
    DBreturnRasterSettings(raster, &rs);
    double xyz[3] = {20, 20, 0};
    ASSERT_NE(DBinsertPoint(rs.firstClipPoint, xyz, 1, 0, 0, 0), nullptr);
    DBtransactionEnd(ctx);
    EXPECT_EQ(clipPoints(raster).size(), 6u);
    ASSERT_EQ(DBtransactionRollback(ctx, 0, 0), 0);
    auto* back = DBcast<DBRaster>(DBfirstGraphicalElementOfObject(o));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(clipPoints(back), outline);
    EXPECT_EQ(framePoints(back), (Points{{0, 0}, {40, 20}}));
}
