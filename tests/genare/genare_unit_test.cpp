// The planar predicates of the area builder and the word reader of its selection files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "genare/genare_geometry.h"
#include "genare/genare_words.h"

namespace {
// Checks planar geometry, the word reader, the selection parser and the position index against
// small inputs whose answers can be worked out by hand. The geometry tests need only coordinates
// and result codes, but the reader and the selections keep state between calls. A test therefore
// sets an input stream, reads or parses, and detaches the stream before closing it. The selection
// tests go through parse for this and empty the selections first, so that entries of an earlier
// test cannot answer for them.
constexpr double kPi = 3.14159265358979323846;
const GenarePoint O{0, 0}, E{1, 0}, N{0, 1};

TEST(GenareAngles, EastToNorth) {
    EXPECT_NEAR(genare_cwAngle(O, E, O, N), 3 * kPi / 2, 1e-12);
    EXPECT_NEAR(genare_ccwAngle(O, E, O, N), kPi / 2, 1e-12);
    EXPECT_NEAR(genare_ccwAngle(O, E, O, {-1, 0}), kPi, 1e-12);
    // A vector of length 1e-6 counts as having no direction; the exact -1 cannot be mistaken for
    // an angle, which is not negative.
    EXPECT_EQ(genare_cwAngle(O, {1e-6, 0}, O, N), -1);
}

// The segment runs from a to b; the ray starts at s and passes through r, which only gives its
// direction: with r at y = 10 a segment at y = 50 is still hit. 21 is a hit clear of a, b and s,
// 22 a hit on one of them, 23 on two, as when the ray starts at the segment's end. 0 is no hit, 1
// parallel, and the negative codes tell which input has no length.
struct RayCase {
    const char* what;
    GenarePoint a, b, s, r;
    int result;
};

TEST(GenareSegmentRay, Table) {
    const RayCase cases[] = {
        {"crossing", {-1, 5}, {1, 5}, {0, 0}, {0, 10}, 21},
        {"crossing beyond the ray point", {-1, 50}, {1, 50}, {0, 0}, {0, 10}, 21},
        {"behind the ray start", {-1, -5}, {1, -5}, {0, 0}, {0, 10}, 0},
        {"beside the segment", {1, 5}, {2, 5}, {0, 0}, {0, 10}, 0},
        {"parallel", {1, 0}, {1, 10}, {0, 0}, {0, 10}, 1},
        {"through the segment's start", {0, 5}, {1, 5}, {0, 0}, {0, 10}, 22},
        {"through the segment's end", {-1, 5}, {0, 5}, {0, 0}, {0, 10}, 22},
        {"ray starts on the segment", {-1, 0}, {1, 0}, {0, 0}, {0, 10}, 22},
        {"ray starts at the segment's end", {-1, 0}, {0, 0}, {0, 0}, {0, 10}, 23},
        {"segment of length 0", {3, 3}, {3, 3}, {0, 0}, {0, 10}, -11},
        {"ray of length 0", {-1, 5}, {1, 5}, {0, 0}, {0, 0}, -12},
    };
    for (const RayCase& c : cases) {
        GenarePoint at{};
        int codes[2];
        EXPECT_EQ(genare_intersectSegmentRay(nullptr, c.a, c.b, c.s, c.r, &at, codes), c.result) << c.what;
    }
    // The hit lies a quarter along this segment, not at its middle (1, 5), so a midpoint returned
    // by mistake would show.
    GenarePoint at{};
    int codes[2];
    genare_intersectSegmentRay(nullptr, {-1, 5}, {3, 5}, {0, 0}, {0, 10}, &at, codes);
    EXPECT_NEAR(at.x, 0, 1e-12);
    EXPECT_NEAR(at.y, 5, 1e-12);
}

TEST(GenarePointInPolygon, SquaresBothWaysBothModes) {
    // Four corners take five points because the ring repeats its first point at the end; reversed
    // it is still closed, and only its direction changes.
    std::vector<GenarePoint> ccw{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
    std::vector<GenarePoint> cw(ccw.rbegin(), ccw.rend());
    for (auto* ring : {&ccw, &cw})
        for (int mode : {1, 2}) {
            EXPECT_EQ(genare_pointInPolygon(nullptr, mode, ring->data(), 5, {3, 4}, {3, 10004}), 1) << mode;
            EXPECT_EQ(genare_pointInPolygon(nullptr, mode, ring->data(), 5, {13, 4}, {13, 10004}), 2) << mode;
        }
    // The ray through a vertex leaves the crossing test undecided; a point near a vertex the angle test.
    EXPECT_EQ(genare_pointInPolygon(nullptr, 2, ccw.data(), 5, {10, -5}, {10, 10}), 0);
    EXPECT_EQ(genare_pointInPolygon(nullptr, 1, ccw.data(), 5, {0.05, 0.05}, {0, 0}), 0);
    // The point is inside, so 0 here comes from the unknown mode alone: it means no answer, as
    // opposed to 1 for inside and 2 for outside.
    EXPECT_EQ(genare_pointInPolygon(nullptr, 7, ccw.data(), 5, {3, 4}, {3, 10}), 0);
}

TEST(GenareCentroid, SquareAndDegenerate) {
    double x[] = {2, 6, 6, 2}, y[] = {1, 1, 5, 5};
    GenarePoint c{};
    ASSERT_EQ(genare_polygonCentroid(x, y, 4, &c), 0);
    EXPECT_NEAR(c.x, 4, 1e-12);
    EXPECT_NEAR(c.y, 3, 1e-12);
    // Three points on one line enclose no area to divide by, so the result is 1 instead of a
    // centroid.
    double lx[] = {0, 1, 2}, ly[] = {0, 1, 2};
    EXPECT_EQ(genare_polygonCentroid(lx, ly, 3, &c), 1);
}

TEST(GenareArcs, RayAgainstArcAndPolyline) {
    // A half circle of radius 5 about the origin, from east over north to west.
    GenarePoint at{};
    EXPECT_EQ(genare_intersectRayArc({0, 0}, {0, 1}, {5, 0}, {0, 5}, {-5, 0}, &at), 21);
    EXPECT_NEAR(at.y, 5, 1e-9);
    // The middle point (0, 5) picks the northern half of the circle, so a ray to the south must
    // miss; any code up to 0 is accepted.
    EXPECT_LE(genare_intersectRayArc({0, 0}, {0, -1}, {5, 0}, {0, 5}, {-5, 0}, &at), 0);
    // Clockwise the same half circle, handed over in the other order.
    EXPECT_EQ(genare_intersectRayArc({0, 0}, {0, 1}, {-5, 0}, {0, 5}, {5, 0}, &at), 21);
    GenarePoint pts[50];
    int n = 0;
    ASSERT_EQ(genare_arcToPolyline({0, 0}, {5, 0}, {-5, 0}, 1, 0.02, 10, 50, pts, &n), 0);
    EXPECT_GT(n, 5);
    EXPECT_NEAR(pts[n - 1].x, -5, 1e-9);
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), 5, 1e-9);
    // Each refusal changes one thing in the successful call above and must give its own code:
    // radius 0.03 gives 2, 1e-6 in place of 0.02 gives 1, radius 500 gives 3.
    EXPECT_EQ(genare_arcToPolyline({0, 0}, {0.03, 0}, {-0.03, 0}, 1, 0.02, 10, 50, pts, &n), 2);
    EXPECT_EQ(genare_arcToPolyline({0, 0}, {5, 0}, {-5, 0}, 1, 1e-6, 10, 50, pts, &n), 1);
    EXPECT_EQ(genare_arcToPolyline({0, 0}, {500, 0}, {-500, 0}, 1, 0.02, 10, 50, pts, &n), 3);
}

TEST(GenareWords, SeparatorsQuotesCommentsAndLines) {
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    // The text holds the awkward cases: an exclamation mark after a blank starts a comment up to
    // the line's end, but inside a!b it is part of the word, and dollar signs quote just as double
    // quotes do.
    std::fputs("KEY \"a b\" ! comment\n a!b $x y$ 5-7,8\n\"\"", f);
    std::rewind(f);
    genare_setInput(f);
    struct Want {
        std::string token;
        int quoted;
    };
    const Want plain[] = {{"KEY", 0}, {"a b", 1}, {"a!b", 0}, {"x y", 1}, {"5-7,8", 0}};
    for (const Want& w : plain) {
        EXPECT_EQ(genare_readWord(), w.quoted) << w.token;
        EXPECT_EQ(genare_token(), w.token);
    }
    // The line break right behind 5-7,8 is not counted yet, only the one that ended the comment.
    EXPECT_EQ(genare_lineCount(), 1);
    // The empty quoted text, then the end: both an empty token.
    genare_readWord();
    EXPECT_STREQ(genare_token(), "");
    genare_readWord();
    EXPECT_STREQ(genare_token(), "");
    std::rewind(f);
    genare_setInput(f);
    // With separators given, 5-7,8 falls into five tokens, the separators among them; quoted text
    // stays whole.
    const char* split[] = {"KEY", "a b", "a!b", "x y", "5", "-", "7", ",", "8"};
    for (const char* w : split) {
        genare_readWord(",-");
        EXPECT_STREQ(genare_token(), w);
    }
    genare_setInput(nullptr);
    std::fclose(f);
}
} // namespace

#include "genare/genare.h"

namespace {
int parse(int selection, const char* text) {
    std::FILE* f = std::tmpfile();
    std::fputs(text, f);
    std::rewind(f);
    genare_setInput(f);
    int r = genare_parseSelection(nullptr, selection);
    // Detached before the close, so that the reader is not left with a closed stream.
    genare_setInput(nullptr);
    std::fclose(f);
    return r;
}

TEST(GenareSelection, RulesCriteriaAndRanges) {
    genare_freeSelections();
    ASSERT_EQ(parse(3,
                    "KNOTENLISTE \"R\"\nKEY 12 TEXT DKY 3 DKA 4 LINE DKY 3 PCL 1-3, 7, 9 - 8 NEW DKY 4, 6\n"
                    "\"KEY\" 13 SYMBOL NUM 5 DELETE\nKEY 14 LINE DKY -5 NEW DKY 4\n"),
              0);
    GenareKeyEntry* e = genare_findKeyEntry(3, 12);
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->textRule);
    EXPECT_EQ(e->textRule->dky, 3);
    EXPECT_EQ(e->textRule->dka, 4);
    // The PCL list sends this LINE rule to lines, while the plain one of key 14 below lands in
    // lineRule, which holds a single new value instead of two.
    EXPECT_FALSE(e->lineRule);
    ASSERT_EQ(e->lines.size(), 1u);
    // 1-3 is expanded to 1, 2, 3, whereas the falling range 9 - 8 yields just its first number, 9.
    EXPECT_EQ(*e->lines[0].pcl, (std::vector<int>{1, 2, 3, 7, 9}));
    EXPECT_EQ(e->lines[0].newValue[0], 4);
    EXPECT_EQ(e->lines[0].newValue[1], 6);
    GenareKeyEntry* q = genare_findKeyEntry(3, 13);
    ASSERT_TRUE(q && q->symbolRule);
    EXPECT_EQ(q->symbolRule->number, 5);
    EXPECT_EQ(q->symbolRule->deleteFlag, 1);
    GenareKeyEntry* r = genare_findKeyEntry(3, 14);
    ASSERT_TRUE(r && r->lineRule);
    EXPECT_EQ(r->lineRule->dky, -5);
    EXPECT_EQ(r->lineRule->newValue, 4);
    // New keys go to the head of the list.
    EXPECT_EQ(genare_selection(3).front()->key, 14);
    genare_freeSelections();
}

TEST(GenareSelection, ControlSelectionAndLongerForms) {
    genare_freeSelections();
    ASSERT_EQ(parse(1, "! Kommentar\nKNOTENLISTE \"S\" KEY 7 MULTIKNOTEN TEXT \"t\" DKY 5 FONT 2 SIZE 12abc\n"
                       "LINE DKY 7 DKA 0 PSY 3, -4 ENKLAVE 1 2 3 4\nLINE DKY 8\nSYMBOL NUM 9\n"),
              0);
    GenareKeyEntry* e = genare_findKeyEntry(1, 7);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->texts.size(), 1u);
    EXPECT_EQ(e->texts[0].font, 2);
    // Digits at the start of 12abc are enough; the rest is dropped.
    EXPECT_EQ(e->texts[0].size, 12);
    ASSERT_EQ(e->psyLines.size(), 1u);
    EXPECT_EQ(*e->psyLines[0].psy, (std::vector<int>{3, -4}));
    ASSERT_EQ(e->lines.size(), 1u);
    // In selection 1 even a plain LINE rule is filed in lines; the one with PSY went to psyLines,
    // so only DKY 8 is left here.
    EXPECT_EQ(e->lines[0].dky, 8);
    ASSERT_EQ(e->symbols.size(), 1u);
    genare_freeSelections();
}

TEST(GenareSelection, ErrorsAndEmptyFiles) {
    struct Case {
        const char* text;
        int result;
        bool filed; // key 3 has an entry afterwards
    };
    const Case cases[] = {
        {"", 0, false},
        {"! nur ein Kommentar\n", 0, false},
        {"KNOTENLISTE \"S\" KEY 3 LINE DKY 1 \"\" LINE garbage", 0, true}, // the empty text ends the input
        {"KNOTENLISTE \"S\" KEY 3 LINE DKY 1 KEY 4 LINE ALL", 1, true},    // filed before the error stays
        {"KNOTENLISTE \"S\" KEY 3 LINE DKY ALL", 1, false},
        {"KNOTENLISTE S KEY 3 LINE DKY 1", 1, false}, // a Name is no String
        {"KNOTENLISTE \"S\" KEY 3 NEW SIZE 3", 1, false},
    };
    for (const Case& c : cases) {
        // All cases share selection 2 and key 3: without this, the entry filed by the third case
        // would still be found in the fifth, which expects none.
        genare_freeSelections();
        EXPECT_EQ(parse(2, c.text), c.result) << c.text;
        EXPECT_EQ(genare_findKeyEntry(2, 3) != nullptr, c.filed) << c.text;
    }
    genare_freeSelections();
}
// The position table numbers positions in the order they first came, compares them exactly (+0.0 and -0.0
// alike), never finds a NaN, and keeps every position through its growth.
TEST(GenarePositionIndex, NumbersExactPositionsInOrder) {
    GenareXYIndex index;
    bool made = false;
    EXPECT_EQ(index.find(1, 2), -1);
    EXPECT_EQ(index.add(1, 2, &made), 0);
    EXPECT_TRUE(made);
    EXPECT_EQ(index.add(0.0, 5, &made), 1);
    EXPECT_EQ(index.add(1, 2, &made), 0);
    EXPECT_FALSE(made);
    // The two zeros compare equal but differ in their bits, so a lookup by raw bits would wrongly
    // number a new position.
    EXPECT_EQ(index.add(-0.0, 5, &made), 1);
    EXPECT_FALSE(made);
    EXPECT_EQ(index.find(1, std::nextafter(2.0, 3.0)), -1);
    EXPECT_EQ(index.add(NAN, 1, &made), 2);
    EXPECT_TRUE(made);
    EXPECT_EQ(index.add(NAN, 1, &made), 3);
    EXPECT_TRUE(made);
    EXPECT_EQ(index.find(NAN, 1), -1);
    // Far past the first table's size, in a grid whose rows and columns share their bits.
    for (int k = 0; k < 20000; ++k)
        index.add(1000.0 + (k % 200) * 0.5, 2000.0 + (k / 200) * 0.5, &made);
    EXPECT_EQ(index.find(1, 2), 0);
    EXPECT_EQ(index.find(-0.0, 5), 1);
    // Four positions came before the grid, hence 4 + k. For k = 997 the column is 197 and the row
    // 4, so (1098.5, 2002) must have number 1001.
    for (int k = 0; k < 20000; k += 997)
        EXPECT_EQ(index.find(1000.0 + (k % 200) * 0.5, 2000.0 + (k / 200) * 0.5), 4 + k) << k;
    EXPECT_EQ(index.find(1000.25, 2000), -1);
}

} // namespace
