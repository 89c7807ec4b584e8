// The draw options of plotextras through Print: paper-only and screen-only objects, the command queued at
// print time, the scale bar and the detail view, checked in the rendered pictures.
#include <cstring>

#include "image_compare.h"
#include "plan_fixture.h"

using namespace testing_session;
using namespace render_test;
namespace fs = std::filesystem;

namespace {

// Segment 11 holds the plan of the running test alone.
DBPlan* freshPlan(WorkFile* ctx, const char* name) {
    DBSegment* seg = DBsegmentFromID(ctx, 11);
    if (!seg) seg = DBaddSegment(ctx, 11);
    while (DBPlan* old = DBfirstPlanOfSegment(seg)) DBdeletePlan(old);
    DBPlan* p = DBaddPlan(seg, name, 1, 0, 0, 1000, 130, 30, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(p, 1);
    return p;
}

DBObject* box(DBPlan* plan, double x0, double y0, double x1, double y1, uint32_t colour, const char* option) {
    DBObject* o = DBaddObject(plan, nullptr, 0);
    ownColours(addRun(o, 1, {{{x0, y0, 3}}, {{x1, y0, 1}}, {{x1, y1, 1}}, {{x0, y1, 1}}, {{x0, y0, 1}}}), colour, 0, 20,
               colour, 0);
    if (option) DBaddInfo(o, "DrawOption", option, static_cast<int>(std::strlen(option)) + 1, 1);
    return o;
}

void info(DBObject* o, const char* name, const char* value) {
    DBaddInfo(o, name, value, static_cast<int>(std::strlen(value)) + 1, 1);
}

class DrawOptions : public SessionTest {
  protected:
    fs::path dir;
    void SetUp() override {
        SessionTest::SetUp();
        dir = freshDir();
        // Only this test's segment is drawn.
        for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
            SegmentSettings ss{};
            DBreturnSegmentSettings(s, &ss);
            ss.flagWord = DBidFromSegment(s) == 11 ? 1 : 0;
            DBmodifySegmentSettings(s, SGM_FLAGWORD, &ss);
        }
    }
    void TearDown() override { fs::remove_all(dir); }
    // 5 pixels per metre over (0, 0)-(130, 30).
    Image print(const std::string& name) {
        EXPECT_EQ(run("Print /batch WIDTH/650 DRIVER/PNG \"PLOTTER/" + (dir / name).string() +
                      "\" /OVERWRITE\nx\n#P 0 0\n#P 130 30\n\n"),
                  0)
            << Output::take();
        return readPng((dir / name).string());
    }
};

uint32_t at(const Image& img, double x, double y) { return pixelAt(img, int(x * 5), int(150 - y * 5)); }

} // namespace

TEST_F(DrawOptions, PaperOnlyObjectsAreDrawnAndScreenOnlyOnesAreNot) {
    DBPlan* p = freshPlan(ctx, "paper");
    box(p, 10, 10, 30, 20, 0xC00000, "OnlyDraw");
    box(p, 50, 10, 70, 20, 0x0000C0, "OnlyPrint");
    box(p, 90, 10, 110, 20, 0x00A000, "LookupDrawParams");
    Image img = print("paper.png");
    ASSERT_EQ(img.width, 650);
    EXPECT_EQ(at(img, 20, 15), 0xFFFFFFu) << "OnlyDraw stays off the paper";
    EXPECT_EQ(at(img, 60, 15), 0x0000C0u) << "OnlyPrint is printed";
    EXPECT_EQ(at(img, 100, 15), 0x00A000u) << "LookupDrawParams draws the object as usual";
}

TEST_F(DrawOptions, ScaleBarOfRoundSteps) {
    DBPlan* p = freshPlan(ctx, "bar");
    // A bar of 100 m from (10, 15): ten segments of 10 m, alternately black and white, 3 m high.
    DBObject* o = DBaddObject(p, nullptr, 0);
    addRun(o, 0, {{{10, 15, 3}}, {{110, 15, 1}}});
    info(o, "DrawOption", "DrawScalebar");
    info(o, "Farbe2", "ff0000");
    info(o, "Texthöhe", "2");
    Image img = print("bar.png");
    EXPECT_EQ(at(img, 15, 16.5), 0x000000u) << "segment 0";
    EXPECT_EQ(at(img, 25, 16.5), 0xFF0000u) << "segment 1 in Farbe2";
    EXPECT_EQ(at(img, 85, 16.5), 0xFF0000u) << "segment 7";
    EXPECT_EQ(at(img, 95, 16.5), 0x000000u) << "segment 8";
    EXPECT_EQ(at(img, 105, 16.5), 0xFF0000u) << "segment 9";
    EXPECT_EQ(at(img, 115, 16.5), 0xFFFFFFu) << "the bar ends at 100 m";
    int dark = 0;
    for (int x = 5; x < 120; ++x)
        for (double y = 5; y < 14; y += 0.2)
            if ((at(img, x, y) & 0xFF) < 0x80) ++dark;
    EXPECT_GT(dark, 20) << "labels below the bar";
    fs::copy_file(dir / "bar.png", fs::path(DRAWOPTIONS_OUTPUT_DIR) / "scalebar.png", fs::copy_options::overwrite_existing);
}

TEST_F(DrawOptions, DetailViewDrawsTheWorkFileInItsRectangle) {
    DBPlan* p = freshPlan(ctx, "detail");
    box(p, 0, 0, 4, 4, 0x008080, nullptr);  // a small box the detail enlarges
    Image without = print("without.png");
    // The detail: 1:100 on paper from 10 to 40 mm right and 5 to 25 mm up, showing the world from (0, 0).
    DBObject* d = DBaddObject(p, nullptr, 0);
    addRun(d, 0, {{{60, 2, 3}}, {{61, 2, 1}}});
    info(d, "DrawOption", "DrawDetail");
    info(d, "Range", "0.01 0.005 0.04 0.025");
    info(d, "Scale", "100");
    info(d, "Position", "-1 -0.5");
    info(d, "Rotation", "0");
    Image with = print("with.png");
    ASSERT_EQ(with.width, without.width);
    // The outer plot is 1:~770 (650 px for 130 m at 96 dpi): the detail's rectangle lies on the paper at
    // 10-40 mm right, 5-25 mm up, that is about 38-151 px right and 19-94 px up.
    int inside = 0, outside = 0;
    for (int y = 0; y < with.height; ++y)
        for (int x = 0; x < with.width; ++x) {
            if (pixelAt(with, x, y) == pixelAt(without, x, y)) continue;
            bool in = x >= 36 && x <= 153 && (with.height - y) >= 17 && (with.height - y) <= 96;
            (in ? inside : outside)++;
        }
    EXPECT_GT(inside, 500) << "the enlarged box fills part of the detail";
    EXPECT_LT(outside, 30) << "nothing changes outside the detail but its own object";
    fs::copy_file(dir / "with.png", fs::path(DRAWOPTIONS_OUTPUT_DIR) / "detail.png", fs::copy_options::overwrite_existing);
}
