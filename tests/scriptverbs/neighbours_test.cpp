// Nachbar and db_GetDisplayedScale on strings, points and texts of plans of the test's own, far from what the
// other tests of this work file draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"

using namespace langtest;

namespace {
constexpr double X0 = 7000000, Y0 = 8000000;

DBPlan* plan(int segment, const std::string& name, double scale, double x1, double y1, double x2, double y2) {
    WorkFile* ctx = root();
    DBSegment* s = DBsegmentFromID(ctx, segment);
    if (!s) s = DBaddSegment(ctx, segment);
    return DBaddPlan(s, name.c_str(), 1, x1, y1, scale, x2, y2, "", 1, 0, 0, 0, "RUZ", 0.001);
}

DBPlan* linePlan() {
    static DBPlan* p = plan(152, "Nachbarn", 500, X0, Y0, X0 + 1000, Y0 + 1000);
    return p;
}

// A string of the points (offsets from X0, Y0), in an object of its own.
DBString* line(const std::vector<std::pair<double, double>>& points) {
    DBObject* o = DBaddObject(linePlan(), nullptr, 0);
    DBString* s = DBaddString(o, 0, 1, 0);
    bool first = true;
    for (const auto& [x, y] : points) {
        double xyz[3] = {X0 + x, Y0 + y, 0};
        DBaddPointExisting(s, xyz, first ? 3 : 1, 0, 0, 0);
        first = false;
    }
    return s;
}

std::string ref(const DBItem* item) {
    char text[40];
    SYSformatObjectRef(item, text);
    return text;
}

// The lines of a result, sorted, for results whose order is the core's.
std::vector<std::string> sortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(Neighbours, StringsMeetingInOnePointTouchOnly) {
    DBString* a = line({{0, 0}, {10, 0}});
    DBString* b = line({{10, 0}, {10, 10}});
    EXPECT_EQ(call("Nachbar " + ref(a)), "");
    EXPECT_EQ(call("Nachbar " + ref(b)), "");
    EXPECT_EQ(call("Nachbar " + ref(a) + " TOUCH"), ref(b) + "\n");
    EXPECT_EQ(call("Nachbar TOUCH " + ref(b)), ref(a) + "\n");
}

TEST(Neighbours, ASharedSegmentIsFoundAtBothOfItsPoints) {
    DBString* c = line({{20, 0}, {30, 0}, {40, 0}});
    DBString* d = line({{25, 5}, {20, 0}, {30, 0}, {35, 5}});
    // The second string runs the other way on the shared piece.
    DBString* e = line({{30, 0}, {20, 0}, {20, -5}});
    EXPECT_EQ(sortedLines(call("Nachbar " + ref(c))),
              sortedLines(ref(d) + "\n" + ref(d) + "\n" + ref(e) + "\n" + ref(e) + "\n"));
    EXPECT_EQ(sortedLines(call("Nachbar " + ref(d))),
              sortedLines(ref(c) + "\n" + ref(c) + "\n" + ref(e) + "\n" + ref(e) + "\n"));
    // Several handles: the neighbours of each in turn.
    std::string both = call("Nachbar " + ref(c) + " " + ref(d));
    EXPECT_EQ(sortedLines(both).size(), 8u) << both;
}

TEST(Neighbours, ThePointsAtAPointsPlace) {
    DBString* f = line({{50, 40}, {50, 50}});
    DBString* g = line({{60, 50}, {50, 50}});
    DBString* h = line({{50, 50}, {40, 60}});
    DBPoint* end = DBlastPointOfString(f);
    EXPECT_EQ(sortedLines(call("Nachbar " + ref(end))), sortedLines(ref(g) + "\n" + ref(h) + "\n"));
    // A point of a string of one point at the same place: all three strings.
    DBString* lone = line({{50, 50}});
    EXPECT_EQ(sortedLines(call("Nachbar " + ref(DBfirstPointOfString(lone)))),
              sortedLines(ref(f) + "\n" + ref(g) + "\n" + ref(h) + "\n"));
}

TEST(Neighbours, OtherKindsAndNoHandles) {
    DBString* s = line({{70, 0}, {80, 0}});
    DBObject* o = static_cast<DBObject*>(DBowner(s));
    DBText* t = DBaddText(o, 1, X0 + 70, Y0, 0, 0.0f, 0.0f, 0, 1, 10, 0, "T", nullptr, 0, 0);
    EXPECT_EQ(call("Nachbar " + ref(o)), "");
    EXPECT_EQ(call("Nachbar " + ref(t)), "");
    EXPECT_EQ(call("Nachbar PTR_0 PTR_1234 keinZeiger"), "");
    EXPECT_EQ(call("Nachbar"), "#0");
    EXPECT_EQ(call("Nachbar HELP"), "#0");
}

DBText* textIn(DBPlan* p, double x, double y) {
    DBObject* o = DBaddObject(p, nullptr, 0);
    return DBaddText(o, 1, x, y, 0, 0.0f, 0.0f, 0, 1, 10, 0, "Maßstab", nullptr, 0, 0);
}

TEST(DisplayedScale, VariableThenPlanAtTheTextThenThePlanOfTheText) {
    WorkFile* ctx = root();
    DBPlan* open = plan(153, "Offen", 1000, X0 + 2000, Y0, X0 + 3000, Y0 + 1000);
    DBPlan* unscaled = plan(153, "Ohne", 0, X0 + 4000, Y0, X0 + 5000, Y0 + 1000);
    plan(154, "Nachschlagen", 2000, X0 + 2000, Y0, X0 + 2500, Y0 + 500);
    DBPlan* own = plan(155, "Eigen", 750, X0 + 6000, Y0, X0 + 7000, Y0 + 1000);
    DBText* inLookup = textIn(open, X0 + 2100, Y0 + 100);
    DBText* outside = textIn(open, X0 + 2900, Y0 + 900);
    DBText* ofOwn = textIn(own, X0 + 6100, Y0 + 100);

    struct Case {
        DBPlan* open;
        DBText* text;
        double variable;
        int first, last;
        const char* table;
        const char* expect;
    };
    const Case cases[] = {
        {open, inLookup, 0, 0, 0, "", "1000.000000"},   // the open plan's scale
        {open, inLookup, 300, 0, 0, "", "300.000000"},  // the variable
        {open, inLookup, 300, 154, 0, "", "2000.000000"},   // the plan at the text's place
        {open, outside, 300, 154, 154, "", "300.000000"},   // none there: the variable stays
        {open, inLookup, 0, 154, 155, "", "2000.000000"},   // segments 154 to 155
        {open, inLookup, 0, 150, 154, "", "1000.000000"},   // rising: the open plan in 153 holds it first
        {open, inLookup, 300, 154, 0, " TABLE/3", "300.000000"},  // parameter 544 of another table
        {unscaled, ofOwn, 0, 0, 0, "", "750.000000"},   // nothing else: the plan of the text
        {unscaled, inLookup, 0, 0, 0, "", "1000.000000"},
    };
    for (const Case& c : cases) {
        DBsetOpenPlan(ctx, c.open);
        DBsetVariableText(ctx, "DisplayTextscale", std::to_string(c.variable).c_str(), 8);
        DBsetParameterValueLong(ctx, 544, c.first, 2);
        DBsetParameterValueLong(ctx, 545, c.last, 2);
        DBsetOpenElement(ctx, c.text);
        EXPECT_EQ(call(std::string("db_GetDisplayedScale") + c.table), c.expect)
            << c.variable << " " << c.first << "-" << c.last << c.table;
    }
    // A plan of scale 0 everywhere gives the number 0.
    DBText* zero = textIn(unscaled, X0 + 4100, Y0 + 100);
    DBsetOpenPlan(ctx, unscaled);
    DBsetVariableText(ctx, "DisplayTextscale", "0", 8);
    DBsetParameterValueLong(ctx, 544, 0, 2);
    DBsetOpenElement(ctx, zero);
    EXPECT_EQ(call("db_GetDisplayedScale"), "#0");
    // Only a text will do.
    DBObject* o = DBaddObject(open, nullptr, 0);
    DBsetOpenElement(ctx, DBaddSymbol(o, 1, X0 + 2100, Y0 + 100, 0, 0.0f, 1.0f));
    EXPECT_EQ(call("db_GetDisplayedScale"), "#0");
    DBsetParameterValueLong(ctx, 545, 0, 2);
    DBsetVariableText(ctx, "DisplayTextscale", "0", 8);
    DBsetOpenPlan(ctx, nullptr);
}
} // namespace

namespace {
TEST(DisplayedScale, WithoutPlansTheDefaultScale) {
    WorkFile* ctx = root();
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
        if (DBidFromSegment(s) < 65001 && DBfirstPlanOfSegment(s))
            GTEST_SKIP() << "needs a work file without plans: ctest runs each test in a session of its own";
    DBsetOpenPlan(ctx, nullptr);
    DBsetVariableText(ctx, "DisplayTextscale", "0", 8);
    DBsetParameterValueLong(ctx, 544, 0, 2);
    // A text of the display: its plan lies in a system segment, which the plan scale does not ask.
    DBObject* display = DBnewDisplayObject(ctx);
    DBText* t = DBaddText(display, 1, 1, 1, 0, 0.0f, 0.0f, 0, 1, 10, 0, "T", nullptr, 0, 0);
    ASSERT_NE(t, nullptr);
    DBsetOpenElement(ctx, t);
    EXPECT_EQ(call("db_GetDisplayedScale"), "250.000000");
}
} // namespace
