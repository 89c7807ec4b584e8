// The charts and diagrams of plotextras: the chart exports called directly on a recording device (what they
// draw, where, in which order), and diagram objects printed to PNG, PDF and SVG, compared with kept
// references and measured by their colours' pixels.
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "charts.h"
#include "image_compare.h"
#include "plan_fixture.h"

using namespace testing_session;
using namespace render_test;
namespace fs = std::filesystem;

namespace {

// ---- A device that records every callback ----

struct Op {
    char kind;  // 'l' line, 'a' arc, 'b' begin area, 'e' end area, 't' text
    DrawStyle style;
    // The meaning depends on kind. A line holds its start and end, an arc three points (start,
    // middle, end), an area's begin and end the fill mode in c[0], and a text its x, y and size.
    // Unused places are zero, so the finiteness check over all six values also holds for short
    // ops.
    double c[6];
    std::string text;
    int mode = 0;
    float angle = 0;
};
// One list shared by the recording callbacks and the tests. Nothing empties it between two chart
// calls, so a test that draws more than once clears it itself or counts from a remembered size.
std::vector<Op> ops;

int recLine(PlotDevice*, DrawStyle s, double x1, double y1, double x2, double y2) {
    ops.push_back({'l', s, {x1, y1, x2, y2, 0, 0}, "", 0, 0});
    return 0;
}
int recArc(PlotDevice*, DrawStyle s, double xa, double ya, double xb, double yb, double xc, double yc) {
    // The three points are the arc's start, a point on it and its end. Tests read the middle from
    // c[2] and c[3] and the end from c[4] and c[5].
    ops.push_back({'a', s, {xa, ya, xb, yb, xc, yc}, "", 0, 0});
    return 0;
}
int recBegin(PlotDevice*, DrawStyle s, int mode, int) {
    // The conversion is spelled out because brace initialisation rejects narrowing a variable int
    // to double. The mode is kept for the record; grouping into areas relies on the kind alone.
    ops.push_back({'b', s, {double(mode), 0, 0, 0, 0, 0}, "", 0, 0});
    return 0;
}
int recEnd(PlotDevice*, DrawStyle s, int mode, int) {
    ops.push_back({'e', s, {double(mode), 0, 0, 0, 0, 0}, "", 0, 0});
    return 0;
}
int recText(PlotDevice*, DrawStyle s, const char* text, const TextSettings* ts, void*, double x, double y, const char*,
            int*) {
    // The text is copied into the op, so it stays readable after the chart has returned and its
    // buffers are gone. Size goes to c[2], mode and angle to their own fields.
    ops.push_back({'t', s, {x, y, double(ts->size), 0, 0, 0}, text, ts->mode, ts->angle});
    return 0;
}

// Factor and scales of 1 with zero offsets and origin make plot coordinates equal the position
// passed in, so expected values can be written directly. The window is 100 wide, which the default
// diagram size is measured against: 100 / 32 = 3.125.
PlotDevice recorder() {
    PlotDevice d{};
    d.coordinateFactor = 1;
    d.scale = 1;
    d.lineScale = d.textScale = 1;
    d.windowLeft = 0, d.windowRight = 100, d.windowBottom = 0, d.windowTop = 100;
    d.drawPolyline = recLine;
    d.drawArc = recArc;
    d.beginArea = recBegin;
    d.endArea = recEnd;
    d.drawText = recText;
    return d;
}

// F has to be a pointer type, since the function returns nullptr when no export of that name is
// found and otherwise casts the untyped entry. A wrong F still compiles and is called with the
// wrong signature, so it must match the export.
template <class F> F chartExport(const char* name) {
    void* entry = nullptr;
    if (SYSfindExports(name, &entry, 1) < 1) return nullptr;
    return reinterpret_cast<F>(entry);
}

int count(char kind) {
    int n = 0;
    for (const Op& o : ops) n += o.kind == kind;
    return n;
}

// The ops of each filled area, from its begin to its end.
std::vector<std::vector<Op>> areas() {
    // Ops outside a begin and end pair are dropped, so border lines and labels do not count as
    // part of an area. The result follows drawing order, which lets tests address the background
    // as the first area and walls or faces by index.
    std::vector<std::vector<Op>> out;
    bool in = false;
    for (const Op& o : ops) {
        if (o.kind == 'b') {
            // The group is opened on the begin op itself, so an area without any edge still
            // appears as an empty entry and keeps the later indices right.
            out.emplace_back();
            in = true;
        } else if (o.kind == 'e') {
            in = false;
        } else if (in) {
            out.back().push_back(o);
        }
    }
    return out;
}

std::vector<Op> texts() {
    std::vector<Op> t;
    for (const Op& o : ops)
        if (o.kind == 't') t.push_back(o);
    return t;
}

// One slot of 100 bytes per name, and at least `count` slots (the chart reads one for each of its pieces).
std::vector<char> nameSlots(std::initializer_list<const char*> names, std::size_t count = 1) {
    // The buffer is zeroed and at most 99 characters are copied, so each slot stays terminated.
    // With "Wohnen" and "Gewerbe" the second name starts at byte 100. Slots beyond the given names
    // read as empty names.
    std::vector<char> slots(100 * std::max(names.size(), count), 0);
    int i = 0;
    for (const char* n : names) std::strncpy(slots.data() + 100 * i++, n, 99);
    return slots;
}

// Tests here call the three chart exports on the recording device d without any plan objects.
// Charts write their results back into d, the label scale for instance, so tests read both d and
// ops afterwards.
class Charts : public SessionTest {
  protected:
    PlotTorteProc torte = nullptr;
    PlotBalkenProc balken = nullptr;
    PlotSaeuleProc saeule = nullptr;
    PlotDevice d{};
    void SetUp() override {
        SessionTest::SetUp();
        torte = chartExport<PlotTorteProc>("SYSplotTorte");
        balken = chartExport<PlotBalkenProc>("SYSplotBalken");
        saeule = chartExport<PlotSaeuleProc>("SYSplotSaeule");
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null export.
        ASSERT_TRUE(torte && balken && saeule) << "plotextras exports the charts";
        d = recorder();
        ops.clear();
    }
    // A pie at (50, 50) of radius `r` (no growth).
    int pie(std::vector<int> angles, double e, int pass, int legend = 0, int labelKind = 0,
            std::initializer_list<const char*> names = {}, double r = 10, int border = 0) {
        // Each slice gets the same colour, the percentage 7 and the value 2.5, whatever its angle.
        // Percent labels therefore read "7%" even for a full circle; the chart prints what it is
        // handed and does not derive it from the angles.
        std::vector<int> colours(angles.size(), 0x336699), percents(angles.size(), 7);
        std::vector<double> values(angles.size(), 2.5);
        auto slots = nameSlots(names, angles.size());
        // The chart overwrites the position with plot coordinates, so each call gets a fresh local
        // point and repeated pies stay at (50, 50).
        double pos[2] = {50, 50};
        // After the border come total 1, size r, threshold 1, increment 0 and step 0, which leave
        // the radius at r. The last four numbers are the background's bytes, top byte first, and
        // come out as 0x66FFFFFF.
        return torte(&d, nullptr, nullptr, pos, border, 1, r, 1, 0, 0, e, static_cast<int>(angles.size()), angles.data(),
                     percents.data(), colours.data(), slots.data(), legend, labelKind, values.data(), pass, 0x66, 0xFF,
                     0xFF, 0xFF);
    }
};

// The tolerance is absolute, which suits coordinates of this size. A NaN on either side makes the
// comparison false, so a broken coordinate fails the test.
bool near(double a, double b, double eps = 1e-9) { return std::fabs(a - b) <= eps; }

} // namespace

TEST_F(Charts, AMissingCallbackDrawsNothing) {
    struct Case {
        const char* name;
        void (*clear)(PlotDevice&);
        // A missing arc callback stops the pie but not the bar or the columns, which are built
        // from straight lines. The other four callbacks are needed by all three charts. A chart
        // that refuses returns 0, one that draws returns 1.
        bool pieDraws, barDraws;
    } cases[] = {
        {"beginArea", [](PlotDevice& x) { x.beginArea = nullptr; }, false, false},
        {"endArea", [](PlotDevice& x) { x.endArea = nullptr; }, false, false},
        {"drawPolyline", [](PlotDevice& x) { x.drawPolyline = nullptr; }, false, false},
        {"drawText", [](PlotDevice& x) { x.drawText = nullptr; }, false, false},
        {"drawArc", [](PlotDevice& x) { x.drawArc = nullptr; }, false, true},
    };
    for (const Case& c : cases) {
        d = recorder();
        c.clear(d);
        ops.clear();
        EXPECT_EQ(pie({360}, 1, 0), c.pieDraws ? 1 : 0) << c.name;
        EXPECT_TRUE(ops.empty()) << c.name;
        int percents[] = {100}, colours[] = {0xFF0000};
        double values[] = {1}, pos[2] = {0, 0};
        // Cleared again before each chart, because the emptiness check would otherwise see the ops
        // of the chart before it.
        ops.clear();
        EXPECT_EQ(balken(&d, nullptr, nullptr, pos, 0, 1, 5, 1, 0, 0, 1, 1, percents, colours, nullptr, 0, 0, values, 0,
                         0, 0, 0, 0),
                  c.barDraws ? 1 : 0)
            << c.name;
        // Checks both directions: a refused bar must leave no half drawn area behind, and a bar
        // reported as drawn must have produced something.
        EXPECT_EQ(ops.empty(), !c.barDraws) << c.name;
        ops.clear();
        EXPECT_EQ(saeule(&d, nullptr, nullptr, pos, 0, 5, 0, 1, 1, nullptr, colours, nullptr, 0, 0, values, 0, -1, -1,
                         -1, 0, 0, 0, 0),
                  c.barDraws ? 1 : 0)
            << c.name;
    }
}

TEST_F(Charts, FlatPieOfOneValueIsOneSliceOfEightArcsOnAMarginOfATenthOfTheRadius) {
    ASSERT_EQ(pie({360}, 1, 0), 1);
    auto a = areas();
    ASSERT_EQ(a.size(), 2u) << "background and the slice, no wall";
    // Background: (cx - r - 1.25 d, cy - r - 1.25 d) to (cx + r + 1.25 d, cy + r + 0.25 d), d = 0.1 r.
    ASSERT_EQ(a[0].size(), 4u);
    // With radius 10 the margin unit d is 1, so the background runs from 38.75 to 61.25 across and
    // from 38.75 to 60.25 upwards. The smaller margin at the top makes a swapped corner show up.
    EXPECT_TRUE(near(a[0][0].c[0], 50 - 10 - 1.25) && near(a[0][0].c[1], 50 - 10 - 1.25));
    EXPECT_TRUE(near(a[0][0].c[2], 50 - 11.25) && near(a[0][0].c[3], 50 + 10 + 0.25)) << "first edge runs up";
    EXPECT_TRUE(near(a[0][1].c[2], 50 + 11.25)) << "then right";
    EXPECT_EQ(static_cast<uint32_t>(a[0][0].style.colour), 0x66FFFFFFu);
    int arcs = 0;
    for (const Op& o : a[1]) arcs += o.kind == 'a';
    // A full circle in eight arcs gives 45 degrees each.
    EXPECT_EQ(arcs, 8);
    EXPECT_EQ(a[1].front().kind, 'l');
    // Angles start at north and run clockwise: x is the centre plus r times the sine, y the centre
    // plus r times the cosine. Angle 0 therefore ends at (50, 60) and 90 degrees lies east.
    EXPECT_TRUE(near(a[1].front().c[2], 50) && near(a[1].front().c[3], 60)) << "from the centre to north";
    EXPECT_EQ(d.textScale, 250) << "the label scale stays r x 25";
}

TEST_F(Charts, TiltedPieOfOneValueHasAWallFromEastToWest) {
    ASSERT_EQ(pie({360}, 0.5, 0), 1);
    auto a = areas();
    ASSERT_EQ(a.size(), 3u) << "background, wall, slice";
    const auto& wall = a[1];
    // The wall's colour is computed from the slice's as one number, not per channel. 0x336699 is
    // 3368601; times 110 plus 50 gives 370546160, that is 0x161615F0. The unsigned arithmetic
    // matches the cast on the left.
    EXPECT_EQ(static_cast<uint32_t>(wall[0].style.colour), 0x336699u * 110u + 50u) << "the side colour";
    // Case B with four arcs: down at 90 degrees, arcs through the lowered rim to 270, up, straight back.
    ASSERT_EQ(wall.size(), 7u);
    // The tilt 0.5 shrinks the vertical radius from 10 to 5, while the horizontal radius stays 10.
    // The wall drops by a quarter of the untilted radius, 2.5, so its first edge goes from y 50 to
    // 47.5.
    double ry = 5, depth = 2.5;
    EXPECT_TRUE(near(wall[0].c[0], 60) && near(wall[0].c[1], 50, 1e-9)) << "W0 at 90 degrees";
    EXPECT_TRUE(near(wall[0].c[3], 50 - depth, 1e-9)) << "lowered by 0.25 r";
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(wall[i].kind, 'a');
    // The middle of the second arc is W6 at 90 + 6 x 11.25 = 157.5 degrees.
    EXPECT_NEAR(wall[2].c[2], 50 + 10 * std::sin(157.5 * M_PI / 180), 1e-9);
    // Four arcs share the 180 degrees from east to west, 45 each. The second runs from 135 to 180
    // degrees, so its recorded middle point lies at 157.5, on the ellipse moved down by the depth.
    EXPECT_NEAR(wall[2].c[3], 50 + ry * std::cos(157.5 * M_PI / 180) - depth, 1e-9);
    EXPECT_TRUE(near(wall[4].c[4], 40, 1e-9)) << "ends at 270 degrees";
    EXPECT_TRUE(near(wall[6].c[2], 60, 1e-9)) << "straight back to W0";
}

TEST_F(Charts, TiltAndDepth) {
    // e: depth factor k (the wall's drop is k x r).
    struct Case {
        // The expected depths match 1 - e up to a ceiling of 0.25: a tilt of 0.8 gives 0.2, while
        // 0.5 and 0.05 both stop at 0.25. Tilts of 1.7 and -3 are out of range and draw a flat
        // pie.
        double e, depth;
    } cases[] = {{0.8, 0.2}, {0.5, 0.25}, {0.05, 0.25}, {1.7, 0.0}, {-3, 0.0}};
    for (const Case& c : cases) {
        ops.clear();
        pie({360}, c.e, 0);
        auto a = areas();
        // Without depth there is no wall area, so a[1] would be the slice. The loop has to leave
        // here before the wall's first edge is measured.
        if (c.depth == 0) {
            EXPECT_EQ(a.size(), 2u) << "e " << c.e << " draws flat";
            continue;
        }
        ASSERT_EQ(a.size(), 3u) << c.e;
        // The wall's first edge runs straight down, so start y minus end y is the drop. For e 0.8
        // that is 0.2 x 10 = 2.
        EXPECT_NEAR(a[1][0].c[1] - a[1][0].c[3], c.depth * 10, 1e-9) << "e " << c.e;
    }
}

TEST_F(Charts, GrowthAddsTheIncrementPerStepPassed) {
    // total 25, threshold 10, step 5, increment 20 % of size 1: three steps, radius 1.6.
    int angles[] = {360}, percents[] = {100}, colours[] = {0};
    double values[] = {25}, pos[2] = {0, 0};
    ASSERT_EQ(torte(&d, nullptr, nullptr, pos, 0, 25, 1, 10, 20, 5, 1, 1, angles, percents, colours, nullptr, 0, 0,
                    values, 0, 0, 0, 0, 0),
              1);
    // The label scale is the radius times 25, which makes it a handy reading of the grown radius:
    // (25 - 10) / 5 = 3 steps of 0.2 each, radius 1.6, scale 40.
    EXPECT_NEAR(d.textScale, 1.6 * 25, 1e-9);
    ops.clear();
    ASSERT_EQ(torte(&d, nullptr, nullptr, pos, 0, 25, 1, 10, 20, 0, 1, 1, angles, percents, colours, nullptr, 0, 0,
                    values, 0, 0, 0, 0, 0),
              1);
    // The device still holds the scale 40 from the call before. Getting 25 shows that the chart
    // sets the scale from its own radius and does not build on the earlier value.
    EXPECT_NEAR(d.textScale, 25, 1e-9) << "a step of 0 does not grow";
}

TEST_F(Charts, PieLabelsSitOutsideByTheDirectionOfTheSlice) {
    // The second slice's middle at 200, 201 and 159 degrees: factor and alignment of its name.
    struct Case {
        std::vector<int> angles;
        double factor;
        // The rows sit close to the limits between alignments: a middle of 200 degrees still gives
        // mode 3, 201 already gives mode 2, and 159 gives mode 1. Distance and alignment change
        // together.
        int mode;
    } cases[] = {{{160, 80, 120}, 1.75, 3}, {{162, 78, 120}, 1.4, 2}, {{118, 82, 160}, 1.2, 1}};
    for (const Case& c : cases) {
        ops.clear();
        ASSERT_EQ(pie(c.angles, 1, 1, 1, 0, {"A", "B", "C"}), 1);
        auto t = texts();
        ASSERT_EQ(t.size(), 3u);
        // Slices follow each other from north, so the second begins at the first one's angle. The
        // second angles are even, which keeps the integer halves exact: 118 + 82 / 2 = 159.
        int mid = c.angles[0] + c.angles[1] / 2;
        EXPECT_EQ(t[1].text, "B");
        EXPECT_EQ(t[1].mode, c.mode) << mid;
        EXPECT_NEAR(t[1].c[0], 50 + c.factor * 10 * std::sin(mid * M_PI / 180), 1e-9) << mid;
        EXPECT_NEAR(t[1].c[1], 50 + c.factor * 10 * std::cos(mid * M_PI / 180), 1e-9) << mid;
        EXPECT_EQ(count('l'), 0) << "a flat pie has no leader lines";
    }
    // Tilted: a slice facing the viewer gets a leader line from its lowered rim middle.
    ops.clear();
    ASSERT_EQ(pie({90, 90, 180}, 0.5, 1, 1, 0, {"A", "B", "C"}), 1);
    // The middles are 45, 135 and 270 degrees. Slice A at 45 lies on the far side and gets no
    // leader line, which leaves two.
    EXPECT_EQ(count('l'), 2) << "slices B (mid 135) and C (mid 270)";
}

TEST_F(Charts, ValueLabelsByKind) {
    struct Case {
        int kind;
        const char* pie;
        const char* bar;
    } cases[] = {{0, "7%", "7%"}, {1, "2.5", "2.5"}, {2, nullptr, "2.5"}};
    // Kind 0 prints the percentage and kind 1 the value. Kind 2 leaves the pie without a label,
    // while the bar still prints its value, so the two charts must not share one rule for it.
    for (const Case& c : cases) {
        ops.clear();
        pie({360}, 1, 1, 0, c.kind);
        auto t = texts();
        if (!c.pie) {
            EXPECT_TRUE(t.empty()) << "kind " << c.kind;
        } else {
            ASSERT_EQ(t.size(), 1u);
            EXPECT_EQ(t[0].text, c.pie);
            EXPECT_EQ(t[0].mode, 3);
            // The one slice's middle lies south: inside at 0.6 r, lowered by half a label's height (0.375 r / 2).
            EXPECT_NEAR(t[0].c[1], 50 - 6 - 0.5 * 1500 * 250 * 0.00001, 1e-9);
        }
        ops.clear();
        // The same percentage and value as in the pie helper, so that both charts can be held
        // against one table of expected texts.
        int percents[] = {7}, colours[] = {0};
        double values[] = {2.5}, pos[2] = {0, 0};
        balken(&d, nullptr, nullptr, pos, 0, 1, 5, 1, 0, 0, 1, 1, percents, colours, nullptr, 0, c.kind, values, 1, 0, 0,
               0, 0);
        t = texts();
        ASSERT_EQ(t.size(), 1u);
        EXPECT_EQ(t[0].text, c.bar) << "kind " << c.kind;
    }
}

TEST_F(Charts, BarStacksSegmentsWithSidesAndTops) {
    int percents[] = {25, 0, 75}, colours[] = {0xFF0000, 0x00FF00, 0x0000FF};
    double values[] = {1, 0, 3}, pos[2] = {10, 20};
    ASSERT_EQ(balken(&d, nullptr, nullptr, pos, 1, 1, 5, 1, 0, 0, 0.5, 3, percents, colours, nullptr, 0, 0, values, 0,
                     0, 0, 0, 0),
              1);
    EXPECT_EQ(pos[0], 10);
    EXPECT_EQ(pos[1], 20);
    auto a = areas();
    // Background, then per drawn segment side and face; the zero segment is skipped.
    ASSERT_EQ(a.size(), 5u);
    // Width and height are twice the size of 5. At tilt 0.5 the depth factor is again 0.25, so the
    // background starts at 10 - 5 = 5 across and 20 - 1.25 = 18.75 upwards.
    double W = 10, H = 10, k = 0.25;
    EXPECT_TRUE(near(a[0][0].c[0], 10 - 2 * k * W) && near(a[0][0].c[1], 20 - 0.5 * k * H));
    EXPECT_EQ(a[1].size(), 6u) << "the side's six edges";
    EXPECT_EQ(a[2][0].style.colour, 0xFF0000);
    // The third edge of a face starts at its upper side, so its start y is the top: 25 % of 10
    // above the foot at 20 gives 22.5. The next drawn face must begin at exactly that height.
    EXPECT_TRUE(near(a[2][2].c[1], 20 + 2.5)) << "the first face is a quarter high";
    EXPECT_EQ(a[4][0].style.colour, 0x0000FF);
    EXPECT_TRUE(near(a[4][0].c[1], 22.5) && near(a[4][2].c[1], 30)) << "the third stacks on the first";
    // Border: each side again with its seventh edge, each face again.
    int borders = 0;
    // Border lines are told from fill edges by colour 1 together with flags 1; none of the segment
    // colours here is 1. Two drawn segments with seven and four lines each make 22.
    for (const Op& o : ops) borders += o.kind == 'l' && o.style.flags == 1 && o.style.colour == 1;
    EXPECT_EQ(borders, 2 * 7 + 2 * 4);
}

TEST_F(Charts, BarNamesStandLeftOfTheBar) {
    int percents[] = {50, 50}, colours[] = {0, 0};
    double values[] = {1, 1}, pos[2] = {0, 0};
    auto names = nameSlots({"Wohnen", "Gewerbe"});
    ASSERT_EQ(balken(&d, nullptr, nullptr, pos, 0, 1, 5, 1, 0, 0, 1, 2, percents, colours, names.data(), 1, 0, values,
                     1, 0, 0, 0, 0),
              1);
    auto t = texts();
    ASSERT_EQ(t.size(), 2u);
    // The label's height is 3.75. The segments' middles are 2.5 and 7.5, so the first name goes to
    // 2.5 - 1.875 = 0.625 and the second to 7.5 + 1.875 = 9.375.
    double h = 1500 * 250 * 0.00001;
    EXPECT_EQ(t[0].text, "Wohnen");
    EXPECT_EQ(t[0].mode, 2);
    EXPECT_NEAR(t[0].c[0], -2, 1e-9);
    EXPECT_NEAR(t[0].c[1], 2.5 - 0.5 * h, 1e-9);
    EXPECT_NEAR(t[1].c[1], 7.5 + 0.5 * h, 1e-9) << "later names sit half a label higher";
}

TEST_F(Charts, ColumnsOverAValueScale) {
    double values[] = {3, 7.9, 12}, pos[2] = {0, 0};
    int colours[] = {0x2060A0, 0xFF0000, 0x00FF00};
    auto names = nameSlots({"A", "", "C"});
    ASSERT_EQ(saeule(&d, nullptr, nullptr, pos, 0, 50, 0, 0.05, 3, nullptr, colours, names.data(), 0, 0, values, 1, -1,
                     -1, 0x0000FF, 0, 0, 0, 0),
              1);
    auto a = areas();
    ASSERT_EQ(a.size(), 4u) << "e 0.05 draws flat: background and three faces";
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(a[i][0].style.colour, 0x2060A0) << "every column in the first colour";
    // At size 50 one step between columns is 10 and one value unit is 4 high, 0.08 of the size.
    // The third column thus starts at 5 + 30 = 35 and the value 12 reaches y 48.
    double w = 10, q = 4;
    EXPECT_TRUE(near(a[3][0].c[0], 0.5 * w + 3 * w) && near(a[3][2].c[1], 12 * q));
    auto t = texts();
    std::vector<std::string> got;
    for (const Op& o : t) got.push_back(o.text);
    // Names of the non-empty slots, then the scale's numbers every five units up to max + 1 = 13.
    EXPECT_EQ(got, (std::vector<std::string>{"A", "C", "0", "5", "10"}));
    EXPECT_NEAR(t[0].c[0], 1.5 * w, 1e-9) << "a name half a step right of its column";
    EXPECT_EQ(t[0].mode, 2);
    EXPECT_FLOAT_EQ(t[0].angle, 1.0466666f);
    EXPECT_EQ(t[0].style.colour, 0x0000FF);
    // Ticks one plot unit either side of the axis; axis in black, grid in light grey by default.
    bool grey = false;
    for (const Op& o : ops) grey |= o.kind == 'l' && o.style.colour == 0xC0C0C0;
    EXPECT_TRUE(grey);
}

TEST_F(Charts, ColumnsOfNothingPositiveShowOnlyTheZero) {
    double values[] = {-2, 0}, pos[2] = {0, 0};
    // One colour is enough for two columns, because the chart paints each column in the first
    // colour and has no need to read further entries.
    int colours[] = {0};
    ASSERT_EQ(saeule(&d, nullptr, nullptr, pos, 0, 50, 0, 1, 2, nullptr, colours, nullptr, 0, 0, values, 0, -1, -1, -1,
                     0, 0, 0, 0),
              1);
    auto t = texts();
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].text, "0");
    // The Y axis is one unit q long; the negative column reaches below the X axis.
    bool axis = false;
    // With no positive value the scale's maximum counts as 0. The axis runs to maximum + 1, one
    // unit of 4, and so stays visible instead of shrinking to a point.
    for (const Op& o : ops) axis |= o.kind == 'l' && near(o.c[0], 0) && near(o.c[2], 0) && near(o.c[1], 0) && near(o.c[3], 4);
    EXPECT_TRUE(axis);
    auto a = areas();
    // The column of -2 is drawn downwards with the same unit: -2 x 4 = -8.
    EXPECT_TRUE(near(a[1][2].c[1], -8));
}

TEST_F(Charts, HugeColumnValuesDoNotHoldUpThePlot) {
    // A tick or number for each unit up to 1e15 would never finish, so the chart has to bound its
    // scale. NaN and infinity are added because they could pass through a maximum or a
    // multiplication into coordinates.
    double values[] = {1e15, NAN, INFINITY}, pos[2] = {0, 0};
    int colours[] = {0};
    ASSERT_EQ(saeule(&d, nullptr, nullptr, pos, 0, 1, 0, 1, 3, nullptr, colours, nullptr, 0, 0, values, 1, -1, -1, -1,
                     0, 0, 0, 0),
              1);
    EXPECT_LT(ops.size(), 100000u);
    for (const Op& o : ops)
        for (double c : o.c) ASSERT_TRUE(std::isfinite(c)) << "no coordinate from a value that is not a number";
}

TEST_F(Charts, ThePositionBecomesPlotCoordinates) {
    // With these settings a position p becomes p x 2 - offset + origin. That gives x 120 - 100 + 5
    // = 25 and y 220 - 200 + 7 = 27.
    d.offsetX = 100, d.offsetY = 200, d.originX = 5, d.originY = 7, d.coordinateFactor = 2;
    double pos[2] = {60, 110};
    ASSERT_EQ(pie({360}, 1, 0), 1);  // its own point
    int angles[] = {360}, percents[] = {100}, colours[] = {0};
    double values[] = {1};
    // Called directly rather than through the helper, because the converted point is written back
    // into the caller's array and the helper keeps its array to itself.
    torte(&d, nullptr, nullptr, pos, 0, 1, 1, 1, 0, 0, 1, 1, angles, percents, colours, nullptr, 0, 0, values, 0, 0, 0,
          0, 0);
    EXPECT_NEAR(pos[0], 60 * 2 - 100 + 5, 1e-9);
    EXPECT_NEAR(pos[1], 110 * 2 - 200 + 7, 1e-9);
}

TEST_F(Charts, ShapesOfBothPassesComeBeforeAnyLabel) {
    ASSERT_EQ(pie({90, 270}, 0.6, 0, 0, 0, {}, 10, 1), 1);
    EXPECT_EQ(count('t'), 0) << "the first pass draws no label";
    // The ops are kept between the two passes, and this size marks where the second one begins.
    // Clearing in between would lose the order that the test is about.
    std::size_t shapes = ops.size();
    // Legend 0 matters here: with names switched on, a tilted pie also draws leader lines in the
    // label pass, and the text check below would fail.
    ASSERT_EQ(pie({90, 270}, 0.6, 1, 0, 0), 1);
    EXPECT_EQ(count('b'), static_cast<int>(areas().size()));
    for (std::size_t i = shapes; i < ops.size(); ++i) EXPECT_EQ(ops[i].kind, 't') << "the second pass only labels";
}

// ---- Diagrams printed through the core's picture drivers ----

namespace {

const fs::path kReference = fs::path(CHARTS_REFERENCE_DIR);

void info(DBObject* o, const char* name, const std::string& value) {
    // The length includes the terminating zero, so an empty value is stored with length 1.
    DBaddInfo(o, name, value.c_str(), static_cast<int>(value.size()) + 1, 1);
}

// Builds real plan objects: a class object carries the "DIA_" settings, a data object with the
// same key the values, and a diagram object the position and a link to the data. Printing then
// goes through the plot command, not straight into the charts.
class Diagrams : public SessionTest {
  protected:
    fs::path dir;
    DBPlan* plan = nullptr;
    DBPlan* classes = nullptr;
    // Static, so the tests of one run go on counting instead of starting again. A repeated key
    // would tie a data object to a class left in the SYSTEM plan by an earlier test, and with it
    // to that class's settings.
    static inline int16_t nextKey = 7100;
    void SetUp() override {
        SessionTest::SetUp();
        // Segment and class plan are looked up first and created if absent, since either may
        // already exist in the session. Segment 11 is handled the same way, but its old plans are
        // deleted so that no earlier diagram gets into a picture.
        DBSegment* cs = DBsegmentFromID(ctx, SEG_CLASSES);
        if (!cs) cs = DBaddSegment(ctx, SEG_CLASSES);
        classes = DBplanOfSegmentByName(cs, "SYSTEM");
        if (!classes) classes = DBaddPlan(cs, "SYSTEM", 1, 0, 0, 1, 1, 1, ".\\", 1, 0, 0, 3, "", 0.001);
        DBSegment* seg = DBsegmentFromID(ctx, 11);
        if (!seg) seg = DBaddSegment(ctx, 11);
        while (DBPlan* old = DBfirstPlanOfSegment(seg)) DBdeletePlan(old);
        plan = DBaddPlan(seg, "diagrams", 1, 0, 0, 1000, 100, 60, ".\\", 1, 0, 0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(plan, 1);
        for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
            SegmentSettings ss{};
            DBreturnSegmentSettings(s, &ss);
            // Segment 11 gets flag word 1 and each other segment 0. The current settings are read
            // first and written back with the flag word as the one named change.
            ss.flagWord = DBidFromSegment(s) == 11 ? 1 : 0;
            DBmodifySegmentSettings(s, SGM_FLAGWORD, &ss);
        }
        dir = freshDir();
    }
    void TearDown() override {
        if (!std::getenv("TERVALO_KEEP_OUTPUT")) fs::remove_all(dir);
    }

    // A class of its own key with the given "DIA_" elements, and a data object of that class.
    DBObject* dataObject(std::map<std::string, std::string> classInfo, std::map<std::string, std::string> own = {}) {
        int16_t key = nextKey++;
        // Class and data object receive the same key, and that key is what joins them; the check
        // at the end confirms that the lookup from the data object finds this class.
        DBObject* cls = DBaddObject(classes, &key, 1);
        std::string name = "Diagrammklasse" + std::to_string(key);
        info(cls, "NAM", name);
        info(cls, "OKL", "");
        for (auto& [n, v] : classInfo) info(cls, n.c_str(), v);
        DBObject* data = DBaddObject(plan, &key, 1);
        for (auto& [n, v] : own) info(data, n.c_str(), v);
        EXPECT_EQ(DBclassObjectOfObject(data), cls);
        return data;
    }
    // The diagram object at (x, y), linked to the data object through its set.
    DBObject* diagram(double x, double y, DBObject* data, std::map<std::string, std::string> own = {}) {
        DBObject* o = DBaddObject(plan, nullptr, 0);
        addRun(o, 0, {{{x, y, 3}}});
        info(o, "DrawOption", "DrawDiagram");
        for (auto& [n, v] : own) info(o, n.c_str(), v);
        if (data) {
            // Without data the set is not created at all, which gives tests a diagram object that
            // has nothing to show. Elements in own go on the diagram object and, where it reads
            // them, come before the class's settings.
            DBSet* set = DBaddSet(o, "Diagramm", 0);
            EXPECT_NE(DBaddMemberElement(data, set, 0, 0), nullptr);
        }
        return o;
    }
    // 5 pixels a metre over (0, 0)-(100, 60).
    fs::path print(const std::string& name, const std::string& driver = "PNG") {
        fs::path file = dir / name;
        // 500 pixels over 100 m fix the scale at 5 pixels a metre and the height at 300 pixels.
        // The pixel lookups and the references depend on these numbers. The captured output is
        // fetched for the message when the print fails.
        EXPECT_EQ(run("Print /batch WIDTH/500 DPI/96 DRIVER/" + driver + " \"PLOTTER/" + file.string() +
                      "\" /OVERWRITE\nx\n#P 0 0\n#P 100 60\n\n"),
                  0)
            << Output::take();
        return file;
    }
    // A tilted pie with names and borders, and a pie of 1:1:2 with percent labels.
    void pieScene() {
        // The fields name the data object's elements and must match them exactly, while the name
        // list is free text; "Gruen" is therefore spelled with ue as a field and with an umlaut as
        // a label. The four values add up to 100.
        DBObject* data = dataObject({{"DIA_Feldliste", "Wohnen,Gewerbe,Gruen,Wasser"},
                                     {"DIA_Namensliste", "Wohnen,Gewerbe,Grün,Wasser"},
                                     {"DIA_Farbliste", "E15759,F28E2B,59A14F,4E79A7"},
                                     {"DIA_ELIPSEFACTOR", "0.6"},
                                     {"DIA_Umrandung", "1"},
                                     {"DIA_Size0", "12"}},
                                    {{"Wohnen", "30"}, {"Gewerbe", "15"}, {"Gruen", "40"}, {"Wasser", "15"}});
        diagram(30, 30, data, {{"DIA_Legend", "1"}});
        DBObject* values = dataObject({{"DIA_Feldliste", "a,b,c"},
                                       {"DIA_Farbliste", "D62728,2CA02C,1F77B4"},
                                       {"DIA_Absolut", "0"},
                                       {"DIA_Size0", "10"}},
                                      {{"a", "1"}, {"b", "1"}, {"c", "2"}});
        diagram(75, 30, values);
    }
    void expectLikeReference(const fs::path& file, const char* reference, double share = 0.01) {
        // In update mode the new picture replaces the reference before the comparison, so the
        // check then compares the file with itself and passes. Look at the new reference before
        // keeping it.
        if (std::getenv("TERVALO_UPDATE_REFERENCE")) fs::copy_file(file, kReference / reference, fs::copy_options::overwrite_existing);
        Image got = readPng(file.string()), want = readPng((kReference / reference).string());
        // A missing reference is recognised by its width of 0 and reported by name, before any
        // pixels are compared.
        ASSERT_GT(want.width, 0) << "reference " << reference << " missing";
        double diff = differingShare(got, want, 64);
        EXPECT_LT(diff, share) << file << " differs from " << reference << " in " << diff * 100 << " % of the pixels";
        // The picture is copied out because TearDown deletes the test's folder, and with it the
        // file that differs.
        if (diff >= share)
            fs::copy_file(file, fs::path(CHARTS_OUTPUT_DIR) / ("failed-" + std::string(reference)),
                          fs::copy_options::overwrite_existing);
    }
};

// ImageMagick's count of each exact colour of a picture.
std::map<uint32_t, long> histogram(const fs::path& file) {
    std::map<uint32_t, long> h;
    // Alpha is switched off so that the entries carry plain colour digits, which the parser reads
    // behind the hash sign. If the command gives nothing, the map stays empty and callers notice
    // by a count of 0.
    std::string cmd = "convert '" + file.string() + "' -alpha off -format %c histogram:info:- 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return h;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        long n = 0;
        const char* hash = std::strchr(line, '#');
        // A line such as "1234: (255,0,0) #FF0000 red" yields 1234 under 0xFF0000, as the hex
        // conversion stops at the blank. Lines without a count or a hash are skipped.
        if (std::sscanf(line, " %ld:", &n) == 1 && hash) h[static_cast<uint32_t>(std::strtoul(hash + 1, nullptr, 16) & 0xFFFFFF)] = n;
    }
    pclose(p);
    return h;
}

// Takes plan metres and turns y over, because picture rows count from the top. The point (57, 37)
// becomes column 285 and row 300 - 185 = 115.
uint32_t at(const Image& img, double x, double y) { return pixelAt(img, int(x * 5), int(300 - y * 5)); }

} // namespace

TEST_F(Diagrams, PieOfOneToOneToTwoShowsTwoQuartersAndAHalf) {
    // Tilt 1 leaves out the wall, and DIA_Absolut 2 is the kind that puts no value on a pie.
    // Nothing but the three fills then covers the circle, which the pixel counts need.
    DBObject* data = dataObject({{"DIA_Feldliste", "Wohnen,Gewerbe,Gruen"},
                                 {"DIA_Farbliste", "FF0000,00FF00,0000FF"},
                                 {"DIA_ELIPSEFACTOR", "1"},
                                 {"DIA_Absolut", "2"},
                                 {"DIA_Size0", "20"}},
                                {{"Wohnen", "10"}, {"Gewerbe", "10"}, {"Gruen", "20"}});
    diagram(50, 30, data);
    fs::path png = print("pie-measure.png");
    // Red from north to east, green east to south, blue the western half.
    Image img = readPng(png.string());
    ASSERT_EQ(img.width, 500);
    // The point lies 7 m right and 7 m above the centre, about 9.9 m away and well inside the
    // radius of 20, so antialiased edges cannot disturb it.
    EXPECT_EQ(at(img, 57, 37), 0xFF0000u);
    EXPECT_EQ(at(img, 57, 23), 0x00FF00u);
    EXPECT_EQ(at(img, 40, 30), 0x0000FFu);
    auto h = histogram(png);
    long red = h[0xFF0000], green = h[0x00FF00], blue = h[0x0000FF];
    ASSERT_GT(red, 0) << "ImageMagick reads the picture";
    // A radius of 20 m at 5 pixels a metre: pi x 100^2 pixels in all, less the antialiased rim and edges.
    double all = M_PI * 100 * 100;
    // The full circle is about 31416 pixels. Pixels blended at the rim and between slices have
    // other colours and are missing from the count, hence the 3 % allowance.
    EXPECT_NEAR((red + green + blue) / all, 1.0, 0.03);
    EXPECT_NEAR(static_cast<double>(red) / green, 1.0, 0.02);
    EXPECT_NEAR(static_cast<double>(blue) / (red + green), 1.0, 0.02);
    // The same pie through the PDF driver, rasterised by poppler.
    fs::path pdf = print("pie-measure.pdf", "PDF");
    // The resolution equals the one used for printing, so the page comes back 500 pixels wide.
    // With -singlefile the output is named frompdf.png, without a page number.
    std::string toPng = "pdftoppm -png -r 96 -singlefile '" + pdf.string() + "' '" + (dir / "frompdf").string() + "'";
    ASSERT_EQ(std::system(toPng.c_str()), 0);
    auto p = histogram(dir / "frompdf.png");
    double r = p[0xFF0000], g = p[0x00FF00], b = p[0x0000FF];
    ASSERT_GT(r, 0);
    EXPECT_NEAR(r / g, 1.0, 0.02) << "red " << r << ", green " << g;
    EXPECT_NEAR(b / (r + g), 1.0, 0.02) << "blue " << b << ", red " << r << ", green " << g;
}

TEST_F(Diagrams, TiltedPieWithNamesMatchesItsReference) {
    pieScene();
    fs::path png = print("pie.png");
    expectLikeReference(png, "chart-pie.png");
}

TEST_F(Diagrams, PdfAndSvgDrawTheSamePies) {
    pieScene();
    fs::path pdf = print("pie.pdf", "PDF"), svg = print("pie.svg", "SVG");
    // Independent renderers read them back: poppler for the PDF, ImageMagick for the SVG.
    std::string toPng = "pdftoppm -png -r 96 -singlefile '" + pdf.string() + "' '" + (dir / "frompdf").string() + "'";
    ASSERT_EQ(std::system(toPng.c_str()), 0);
    Image want = readPng((kReference / "chart-pie.png").string());
    Image fromPdf = readPng((dir / "frompdf.png").string());
    ASSERT_EQ(fromPdf.width, 500);
    // A larger colour tolerance and 3 % of the pixels are allowed here, against 1 % for the
    // driver's own PNG, because another renderer smooths edges and glyphs differently.
    EXPECT_LT(differingShare(fromPdf, want, 96), 0.03);
    std::string lint = "xmllint --noout '" + svg.string() + "'";
    EXPECT_EQ(std::system(lint.c_str()), 0) << "the SVG is well-formed XML";
    // ImageMagick leaves a link of its own behind for each SVG it reads: it goes into the test's folder.
    std::string conv = "MAGICK_TEMPORARY_PATH='" + dir.string() + "' convert -density 96 '" + svg.string() +
                       "' '" + (dir / "fromsvg.png").string() + "'";
    ASSERT_EQ(std::system(conv.c_str()), 0);
    Image fromSvg = readPng((dir / "fromsvg.png").string());
    ASSERT_EQ(fromSvg.width, 500);
    // ImageMagick's own SVG reader draws no glyphs: the shapes are compared, the labels are left out.
    EXPECT_LT(differingShare(fromSvg, want, 96), 0.08);
}

TEST_F(Diagrams, StackedBarsMatchTheirReference) {
    // Size 6 from threshold 1 grows by 50 % per step of 1. The total of 3 lies two steps above, so
    // the size becomes 6 + 2 x 3 = 12. No tilt is given, so the block is drawn with its sides.
    DBObject* block = dataObject({{"DIA_Art", "2"},
                                  {"DIA_Feldliste", "a,b,c"},
                                  {"DIA_Farbliste", "E15759,F28E2B,59A14F"},
                                  {"DIA_Absolut", "0"},
                                  {"DIA_Umrandung", "1"},
                                  {"DIA_Size0", "6,1"},
                                  {"DIA_SizeIncrement", "50,1"}},
                                 {{"a", "1"}, {"b", "1"}, {"c", "1"}});
    diagram(15, 12, block);
    DBObject* named = dataObject({{"DIA_Art", "2"},
                                  {"DIA_Feldliste", "a,b"},
                                  {"DIA_Namensliste", "Acker,Wald"},
                                  {"DIA_Farbliste", "EDC948,59A14F"},
                                  {"DIA_ELIPSEFACTOR", "1"},
                                  {"DIA_Size0", "6"}},
                                 {{"a", "3"}, {"b", "1"}});
    diagram(70, 12, named, {{"DIA_Legend", "1"}});
    fs::path png = print("bar.png");
    Image img = readPng(png.string());
    // The flat bar: 12 m wide from x 70 and as high from y 12; Acker the lower three quarters.
    EXPECT_EQ(at(img, 76, 16), 0xEDC948u);
    EXPECT_EQ(at(img, 76, 22.5), 0x59A14Fu);
    EXPECT_EQ(at(img, 76, 25), 0xFFFFFFu) << "the bar ends at 12 m";
    expectLikeReference(png, "chart-bar.png");
    // The same bars through the PDF driver, read back by poppler.
    fs::path pdf = print("bar.pdf", "PDF");
    std::string toPng = "pdftoppm -png -r 96 -singlefile '" + pdf.string() + "' '" + (dir / "barpdf").string() + "'";
    ASSERT_EQ(std::system(toPng.c_str()), 0);
    Image fromPdf = readPng((dir / "barpdf.png").string()), want = readPng((kReference / "chart-bar.png").string());
    ASSERT_EQ(fromPdf.width, 500);
    EXPECT_LT(differingShare(fromPdf, want, 96), 0.03);
}

TEST_F(Diagrams, ColumnsFromAnExternalTableMatchTheirReference) {
    std::string db = (dir / "counts.sqlite").string();
    ExtdbConnection* c =
        EXTDBexternDbConnect(nullptr, "ODBC", ("DRIVER=SQLite3;Database=" + db).c_str(), nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr) << Output::take();
    // The specifications below refer to the connection by this name, so it has to be registered
    // before printing.
    ASSERT_EQ(EXTDBsetConnection("Statistik", c), 0);
    EXTDBexternDbExec(nullptr, c, "CREATE TABLE zaehlung (id INTEGER, jahr VARCHAR(8), anzahl INTEGER)");
    // The rows of ID 12 are the four columns expected. The row of ID 13 with 99 must stay out; if
    // the condition were lost, a fifth column would tower over the others.
    ASSERT_EQ(EXTDBexternDbExec(nullptr, c,
                                "INSERT INTO zaehlung VALUES (12, '2021', 4), (12, '2022', 7), (12, '2023', 11), "
                                "(12, '2024', 6), (13, '2024', 99)"),
              0);
    // Form 2 lists connection, column, table, condition and order; form 1 gives the connection and
    // a whole statement. The %s stands for the data object's ID, here 12. Both queries sort by
    // year, so that names and columns line up.
    DBObject* data = dataObject({{"DIA_Art", "4"},
                                 {"DIA_Feldliste", "2,Statistik,anzahl,zaehlung,id = %s,jahr"},
                                 {"DIA_Namensliste", "1,Statistik,SELECT jahr FROM zaehlung WHERE id = %s ORDER BY jahr"},
                                 {"DIA_Farbliste", "4E79A7"},
                                 {"DIA_ELIPSEFACTOR", "0.7"},
                                 {"DIA_Linie", "1"},
                                 {"DIA_Size0", "35"}},
                                {{"ID", "12"}});
    diagram(20, 16, data, {{"DIA_LegendColorText", "0x800000"}});
    fs::path png = print("columns.png");
    Image img = readPng(png.string());
    // Column 3 (11 units of 2.8 m): from x 20 + 3.5 + 21 = 44.5 to 48, up to 16 + 30.8.
    EXPECT_EQ(at(img, 46, 45), 0x4E79A7u);
    // The column ends at 16 + 11 x 2.8 = 46.8, so a probe at 48 must no longer show its colour.
    EXPECT_NE(at(img, 46, 48), 0x4E79A7u);
    expectLikeReference(png, "chart-columns.png");
    fs::path svg = print("columns.svg", "SVG");
    std::string lint = "xmllint --noout '" + svg.string() + "'";
    EXPECT_EQ(std::system(lint.c_str()), 0) << "the SVG is well-formed XML";
    fs::path pdf = print("columns.pdf", "PDF");
    std::string toPng = "pdftoppm -png -r 96 -singlefile '" + pdf.string() + "' '" + (dir / "colpdf").string() + "'";
    ASSERT_EQ(std::system(toPng.c_str()), 0);
    Image fromPdf = readPng((dir / "colpdf.png").string()), want = readPng((kReference / "chart-columns.png").string());
    ASSERT_EQ(fromPdf.width, 500);
    EXPECT_LT(differingShare(fromPdf, want, 96), 0.03);
    // The name is released before the connection is closed, so it never refers to a closed
    // connection.
    EXTDBsetConnection("Statistik", nullptr);
    EXTDBexternDbDisconnect(nullptr, c);
}

// ---- DrawDiagram's reading of the configuration, on the recording device ----

namespace {

// Uses the same plan objects as the printed diagrams, but calls the DrawDiagram handler directly
// on the recording device. Its reading of the settings can then be checked by exact coordinates,
// colours and texts instead of pixels.
class DiagramLogic : public Diagrams {
  protected:
    PlotDevice rec{};
    DrawOptionHandler drawDiagram = nullptr;
    void SetUp() override {
        Diagrams::SetUp();
        drawDiagram = chartExport<DrawOptionHandler>("DrawDiagram");
        ASSERT_NE(drawDiagram, nullptr);
        rec = recorder();
        // The recorder leaves the context null; the session's one is put in here so that the
        // handler works on a device with a context.
        rec.ctx = ctx;
        ops.clear();
    }
    int draw(DBObject* o, int phase = 1, int output = 1) {
        // Each draw is judged alone. The device itself is not reset, so rec.textScale is that of
        // the latest chart drawn.
        ops.clear();
        return drawDiagram(o, phase, nullptr, &rec, 0, 0, 0, 0, 0, &output);
    }
    std::vector<std::string> labels() {
        std::vector<std::string> t;
        for (const Op& o : ops)
            if (o.kind == 't') t.push_back(o.text);
        return t;
    }
    // The colours of the filled areas after the background, flat charts only.
    std::vector<int> faces() {
        std::vector<int> c;
        bool first = true;
        for (const Op& o : ops)
            if (o.kind == 'e') {
                // The colour is taken from the end op, one per area. The first area is the
                // background and is skipped. A tilted chart would mix its walls into the list.
                if (!first) c.push_back(o.style.colour);
                first = false;
            }
        return c;
    }
};

} // namespace

TEST_F(DiagramLogic, AClassWithoutSettingsGivesATiltedMagentaPieOfOneValue) {
    DBObject* dia = diagram(10, 20, dataObject({}));
    EXPECT_EQ(draw(dia), 0) << "the core draws the diagram object as well";
    auto a = areas();
    ASSERT_EQ(a.size(), 3u) << "background, wall and slice";
    EXPECT_EQ(static_cast<uint32_t>(a[0][0].style.colour), 0x66FFFFFFu);
    EXPECT_EQ(a[2][0].style.colour, 0xFF00FF);
    EXPECT_EQ(labels(), std::vector<std::string>{"1.0"});
    // The default size is 100 / 32 = 3.125, and times 25 this gives a label scale of 78.125.
    EXPECT_NEAR(rec.textScale, 100 * 0.03125 * 25, 1e-9) << "a 32nd of the window's width";
    // The slice's first edge runs from the centre to north, where the tilt shortens 3.125 to 2.5,
    // so it ends at y 22.5.
    EXPECT_NEAR(a[2][0].c[3], 20 + 3.125 * 0.8, 1e-9) << "tilted by 0.8 from its point";
}

TEST_F(DiagramLogic, ValuesGiveSlicesAndSegments) {
    struct Case {
        const char* name;
        const char* values;  // the data object's elements v0, v1, ...
        const char* fields;  // DIA_Feldliste
        // Pie and bar differ in one case: three equal values show 33 % three times in the pie,
        // while the bar's last segment takes the rest, 34 %, so that the stack fills its height.
        // Twelve values are cut to ten, and the percentages refer to those ten.
        std::vector<std::string> pie, bar;
    } cases[] = {
        {"three equal", "1 1 1", "v0,v1,v2", {"33%", "33%", "33%"}, {"33%", "33%", "34%"}},
        {"zeros around", "0 5 0", "v0,v1,v2", {"100%"}, {"100%"}},
        {"negative value", "3 -1", "v0,v1", {"100%"}, {"100%"}},
        {"all negative", "-3 -1", "v0,v1", {}, {}},
        {"not numbers", "abc 2 nan", "v0,v1,v2", {"100%"}, {"100%"}},
        {"missing element", "4", "v0,fehlt", {"100%"}, {"100%"}},
        {"no values", "", "", {}, {}},
        {"zero total", "0 0", "v0,v1", {}, {}},
        {"too many", "1 1 1 1 1 1 1 1 1 1 1 1", "v0,v1,v2,v3,v4,v5,v6,v7,v8,v9,v10,v11",
         std::vector<std::string>(10, "10%"), std::vector<std::string>(10, "10%")},
    };
    for (const Case& c : cases) {
        for (int kind : {1, 2}) {
            std::map<std::string, std::string> own;
            std::istringstream in(c.values);
            int i = 0;
            // The words become the elements v0, v1 and so on. Zero, negative and unreadable values
            // get no label and do not count towards the total, so "3 -1" shows a single 100 %.
            for (std::string v; in >> v;) own["v" + std::to_string(i++)] = v;
            DBObject* data = dataObject({{"DIA_Art", std::to_string(kind)}, {"DIA_Feldliste", c.fields},
                                         {"DIA_Absolut", "0"}, {"DIA_ELIPSEFACTOR", "1"}},
                                        own);
            EXPECT_EQ(draw(diagram(50, 50, data)), 0);
            EXPECT_EQ(labels(), kind == 1 ? c.pie : c.bar) << c.name << ", kind " << kind;
            EXPECT_GE(areas().size(), 1u) << "the background is drawn";
        }
    }
}

TEST_F(DiagramLogic, LegendNamesColoursAndBackground) {
    std::map<std::string, std::string> own = {{"a", "1"}, {"b", "1"}, {"c", "2"}};
    std::map<std::string, std::string> base = {{"DIA_Feldliste", "a,b,c"}, {"DIA_ELIPSEFACTOR", "1"}};
    // Lays the extra settings over the base and makes a new class and data object on each call, so
    // no setting carries over from one check to the next.
    auto with = [&](std::map<std::string, std::string> extra) {
        auto m = base;
        for (auto& [k, v] : extra) m[k] = v;
        return dataObject(m, own);
    };
    // Names only with DIA_Legend 1; 2 behaves as 0.
    draw(diagram(50, 50, with({{"DIA_Namensliste", "Wohnen,Gewerbe,Gruen"}}), {{"DIA_Legend", "1"}}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Wohnen", "Gewerbe", "Gruen"}));
    draw(diagram(50, 50, with({{"DIA_Namensliste", "Wohnen,Gewerbe,Gruen"}}), {{"DIA_Legend", "2"}}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"1.0", "1.0", "2.0"}));
    draw(diagram(50, 50, with({}), {{"DIA_Legend", "1"}}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Dummy"})) << "no list: the first name is Dummy";
    // Colours.
    struct Case {
        const char* list;
        // A value of -1 means that this colour is not checked. The list "FF0000,ABC" loses its
        // good entry too and falls back to magenta, so one bad entry discards the list, whereas a
        // blank after the comma is accepted.
        int first, second, third;
    } colours[] = {{"FF0000,00FF00,0000FF", 0xFF0000, 0x00FF00, 0x0000FF},
                   {"FF0000,ABC", 0xFF00FF, -1, -1},
                   {"FF0000, 00FF00", 0xFF0000, 0x00FF00, -1}};
    for (const Case& c : colours) {
        draw(diagram(50, 50, with({{"DIA_Farbliste", c.list}})));
        auto f = faces();
        ASSERT_EQ(f.size(), 3u) << c.list;
        EXPECT_EQ(f[0], c.first) << c.list;
        if (c.second >= 0) {
            EXPECT_EQ(f[1], c.second) << c.list;
        }
        if (c.third >= 0) {
            EXPECT_EQ(f[2], c.third) << c.list;
        }
        EXPECT_TRUE(f[1] != f[0] && f[2] != f[1]) << "unlisted values get colours of their own: " << c.list;
    }
    // Background: exactly eight hex digits.
    struct Bg {
        const char* text;
        uint32_t colour;
    } backgrounds[] = {{"80102030", 0x80102030u}, {"102030", 0x66FFFFFFu}, {"8010203X", 0x66FFFFFFu}};
    for (const Bg& b : backgrounds) {
        draw(diagram(50, 50, with({{"DIA_Hintergrund", b.text}})));
        EXPECT_EQ(static_cast<uint32_t>(areas()[0][0].style.colour), b.colour) << b.text;
    }
    // Sizes: the last pair wins; the growth follows the total.
    draw(diagram(50, 50, with({{"DIA_Size0", "2,1,4,2"}, {"DIA_SizeIncrement", "50,1"}})));
    // The pairs are size and threshold, and the later pair 4,2 replaces 2,1. The total 1 + 1 + 2 =
    // 4 lies two steps above 2, each adding 50 % of 4, so the radius is 8 and the scale 200. The
    // first pair would have given 125.
    EXPECT_NEAR(rec.textScale, (4 + 2 * 2) * 25, 1e-9) << "total 4 over threshold 2: two steps of 50 %";
}

TEST_F(DiagramLogic, NothingIsDrawnOutsideItsCase) {
    DBObject* data = dataObject({{"DIA_Feldliste", "a"}}, {{"a", "1"}});
    struct Case {
        const char* name;
        DBObject* object;
        int phase, output;
    } cases[] = {
        {"phase 2", diagram(1, 1, data), 2, 1},
        {"not output", diagram(1, 1, data), 1, 0},
        {"no data object", diagram(1, 1, nullptr), 1, 1},
        {"data object without class", diagram(1, 1, DBaddObject(plan, nullptr, 0)), 1, 1},
        {"kind 3", diagram(1, 1, dataObject({{"DIA_Art", "3"}, {"DIA_Feldliste", "a"}}, {{"a", "1"}})), 1, 1},
        {"kind 9", diagram(1, 1, dataObject({{"DIA_Art", "9"}})), 1, 1},
        {"kind not a number", diagram(1, 1, dataObject({{"DIA_Art", "Torte"}, {"DIA_Feldliste", "a"}})), 1, 1},
    };
    for (const Case& c : cases) {
        // The handler returns 0 in each of these cases too, so the return value cannot tell
        // whether anything was drawn; the recorded ops have to show it.
        EXPECT_EQ(draw(c.object, c.phase, c.output), 0) << c.name;
        // The one row that does draw is picked by its name, so renaming it in the table means
        // renaming it here.
        if (std::string(c.name) == "kind not a number")
            EXPECT_FALSE(ops.empty()) << "a kind that is no number counts as 0, that is 1";
        else
            EXPECT_TRUE(ops.empty()) << c.name;
    }
}

TEST_F(DiagramLogic, ExternalQueriesRunOnlyAsReadingStatementsWithTheIdAsAValue) {
    std::string db = (dir / "q.sqlite").string();
    ExtdbConnection* c =
        EXTDBexternDbConnect(nullptr, "ODBC", ("DRIVER=SQLite3;Database=" + db).c_str(), nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr) << Output::take();
    ASSERT_EQ(EXTDBsetConnection("Q", c), 0);
    EXTDBexternDbExec(nullptr, c, "CREATE TABLE parcels (id INTEGER, owner VARCHAR(20), area INTEGER, year INTEGER)");
    ASSERT_EQ(EXTDBexternDbExec(nullptr, c,
                                "INSERT INTO parcels VALUES (12, 'x', 3, 2001), (12, 'x', 5, 2002), "
                                "(13, 'O''Brien', 8, 2003), (14, 'y', 1, 2004)"),
              0);
    // The column tops in value units (q = 0.08 x size 10 = 0.8 plot units from y 0).
    auto tops = [&]() {
        std::vector<double> t;
        auto a = areas();
        // Starts after the background and reads each face's upper edge. Rounding to thousandths
        // allows an exact comparison: the value 3 is drawn at 2.4, and 2.4 / 0.8 gives 3 again.
        for (std::size_t i = 1; i < a.size(); ++i) t.push_back(std::round(a[i][2].c[1] / 0.8 * 1000) / 1000);
        return t;
    };
    struct Case {
        const char* name;
        const char* spec;
        const char* id;
        // A single column of 1 is what a diagram shows when its query is refused or finds nothing,
        // the same value a class without settings gets. The names in the table say which of the
        // two a row is about.
        std::vector<double> columns;
    } cases[] = {
        {"form 2 for the ID 12", "2,Q,area,parcels,id = %s,year", "12", {3, 5}},
        {"form 2, descending", "2,Q,area,parcels,id = %s,year DESC", "12", {5, 3}},
        {"form 1", "1,Q,SELECT area FROM parcels WHERE id = %s ORDER BY year", "12", {3, 5}},
        {"quote doubled in a quoted placeholder", "2,Q,area,parcels,owner = '%s'", "O'Brien", {8}},
        {"an ID that is no number", "2,Q,area,parcels,id = %s", "12 OR 1=1", {1}},
        {"a column that is no identifier", "2,Q,area+1,parcels,id = %s", "12", {1}},
        {"an order that is more than names", "2,Q,area,parcels,id = %s,(SELECT 1)", "12", {1}},
        {"not a reading statement", "1,Q,DELETE FROM parcels WHERE id = %s", "12", {1}},
        {"two statements", "1,Q,SELECT area FROM parcels WHERE id = %s; DELETE FROM parcels", "12", {1}},
        {"an unknown connection", "2,Fehlt,area,parcels,id = %s", "12", {1}},
        {"no ID", "2,Q,area,parcels,id = %s", nullptr, {1}},
        {"no rows", "2,Q,area,parcels,id = %s", "99", {1}},
        {"a connection name too long", "2,Qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq,area,parcels,id = %s", "12", {1}},
    };
    for (const Case& k : cases) {
        std::map<std::string, std::string> own;
        // The null entry leaves the element out altogether, so the placeholder has no value to
        // take.
        if (k.id) own["ID"] = k.id;
        DBObject* data = dataObject({{"DIA_Art", "4"}, {"DIA_Feldliste", k.spec}, {"DIA_ELIPSEFACTOR", "1"},
                                     {"DIA_Size0", "10"}},
                                    own);
        EXPECT_EQ(draw(diagram(0, 0, data)), 0);
        EXPECT_EQ(tops(), k.columns) << k.name;
    }
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    // Counted directly on the connection, because a refused statement and one that ran without
    // returning rows look the same in the picture. The DELETE for ID 12 would leave two rows, the
    // one without a condition none.
    ASSERT_EQ(EXTDBexternQueryString(nullptr, c, "SELECT id FROM parcels", 0, 0, &rows, &nr, &nc), 0);
    EXPECT_EQ(nr, 4) << "no statement of a diagram changed the table";
    EXTDBfreeResults(rows, nr, nc);
    // Names from a query, the limit and the diagram object's own specification.
    DBObject* data = dataObject({{"DIA_Art", "4"}, {"DIA_Feldliste", "2,Q,area,parcels,id = %s,year"},
                                 {"DIA_Namensliste", "2,Q,year,parcels,id = %s,year"}, {"DIA_ELIPSEFACTOR", "1"},
                                 {"DIA_Farbliste", "4E79A7"}, {"DIA_Size0", "10"}},
                                {{"ID", "12"}});
    draw(diagram(0, 0, data));
    auto t = labels();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0], "2001");
    EXPECT_EQ(t[1], "2002");
    EXPECT_EQ(faces(), (std::vector<int>{0x4E79A7, 0x4E79A7})) << "every column in the first colour";
    // The limit query finds the row with area 5 and the columns turn red. With 40 in its place it
    // finds no row and the configured colour stays.
    draw(diagram(0, 0, data, {{"DIA_Limit", "2,Q,id,parcels,id = %s AND area > 4"}}));
    EXPECT_EQ(faces(), (std::vector<int>{0xFF0000, 0xFF0000})) << "over the limit every column is red";
    draw(diagram(0, 0, data, {{"DIA_Limit", "2,Q,id,parcels,id = %s AND area > 40"}}));
    EXPECT_EQ(faces(), (std::vector<int>{0x4E79A7, 0x4E79A7})) << "under the limit";
    draw(diagram(0, 0, data, {{"DIA_Feldliste", "2,Q,area,parcels,id = %s AND year > 2001"}}));
    // The class's query would give 3 and 5; the diagram object's own condition leaves just the row
    // of 2002, with area 5.
    EXPECT_EQ(tops(), std::vector<double>{5}) << "the diagram object's specification comes first";
    EXTDBsetConnection("Q", nullptr);
    EXTDBexternDbDisconnect(nullptr, c);
}

TEST_F(Diagrams, BadDataPrintsWhatCanBeDrawnAndTheRest) {
    // Beside one good pie, diagrams of bad data: nothing to show, negative and zero totals, no numbers, too many
    // values, sizes and tilts that are no numbers, and a kind that draws nothing.
    struct Bad {
        std::map<std::string, std::string> cls, own;
    } bad[] = {
        {{{"DIA_Feldliste", ""}}, {}},
        {{{"DIA_Feldliste", "a,b"}}, {{"a", "-5"}, {"b", "-1"}}},
        {{{"DIA_Feldliste", "a,b"}, {"DIA_Art", "2"}}, {{"a", "0"}, {"b", "0"}}},
        {{{"DIA_Feldliste", "a,b"}}, {{"a", "x"}, {"b", "1e999"}}},
        {{{"DIA_Feldliste", "a,a,a,a,a,a,a,a,a,a,a,a,a,a,a"}, {"DIA_Art", "2"}}, {{"a", "1"}}},
        {{{"DIA_Size0", "nan,x"}, {"DIA_ELIPSEFACTOR", "inf"}, {"DIA_SizeIncrement", "1e300,1"}}, {}},
        {{{"DIA_Art", "4"}, {"DIA_Feldliste", "2,Fehlt,a,b,id = %s"}}, {{"ID", "1"}}},
        {{{"DIA_Art", "3"}, {"DIA_Feldliste", "a"}}, {{"a", "1"}}},
    };
    double x = 5;
    for (const Bad& b : bad) {
        diagram(x, 45, dataObject(b.cls, b.own));
        // Eight diagrams 11 m apart stand at x 5 to 82, inside the printed window and far above
        // the good pie at y 15.
        x += 11;
    }
    diagram(50, 15, dataObject({{"DIA_Feldliste", "a"}, {"DIA_Farbliste", "00A000"}, {"DIA_ELIPSEFACTOR", "1"},
                                {"DIA_Size0", "8"}},
                               {{"a", "3"}}));
    fs::path png = print("bad.png");
    Image img = readPng(png.string());
    ASSERT_EQ(img.width, 500) << "the plot is written";
    // Five metres above the centre is inside the radius of 8 and away from the value label, which
    // for a single slice sits in the lower half.
    EXPECT_EQ(at(img, 50, 20), 0x00A000u) << "the good pie is drawn";
}
