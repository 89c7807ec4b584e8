// The core's locations against areas, the saved selection forms and the object extent index, and the
// extent of items that the polygon selection and the editing commands share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../planverbs/session.h"
#include "construction/bbox.h"
#include "selection.h"

using testing_session::Output;
using testing_session::SessionTest;

namespace {
DBPlan* plan(WorkFile* ctx) {
    DBSegment* s = DBsegmentFromID(ctx, 120);
    if (!s) s = DBaddSegment(ctx, 120);
    DBPlan* p = DBplanOfSegmentByName(s, "Kern");
    if (!p) p = DBaddPlan(s, "Kern", 0, 0, 0, 1000, 1000, 1000, "", 1, 0, 0, 0, "", 0.001);
    DBmodifySegmentSelectability(s, 1);
    DBmodifySegmentSelectability(p, 1);
    return p;
}

// A string of (x, y, code) triples in a new object.
DBString* string(WorkFile* ctx, std::vector<double> v, DBObject** owner = nullptr) {
    DBObject* o = DBaddObject(plan(ctx), nullptr, 0);
    DBString* s = DBaddString(o, 0, 0, 0);
    for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
        double xyz[3] = {v[i], v[i + 1], 0};
        DBaddPointExisting(s, xyz, static_cast<int>(v[i + 2]), 0, 0, 0);
    }
    if (owner) *owner = o;
    return s;
}

struct Box {
    double a = 0, b = 0, c = 0, d = 0;
};
Box boxOf(WorkFile* ctx, DBItem* item, int* result) {
    Box r;
    *result = cons_boundingBox(ctx, item, &r.a, &r.b, &r.c, &r.d);
    return r;
}
void expectBox(const Box& b, double a, double c, double d, double e) {
    EXPECT_NEAR(b.a, a, 1e-9);
    EXPECT_NEAR(b.b, c, 1e-9);
    EXPECT_NEAR(b.c, d, 1e-9);
    EXPECT_NEAR(b.d, e, 1e-9);
}
} // namespace

class BoundingBox : public SessionTest {};

TEST_F(BoundingBox, PointsTextsSymbolsAndArcs) {
    int r = 0;
    DBObject* o = nullptr;
    DBString* s = string(ctx, {1, 2, 3}, &o);
    expectBox(boxOf(ctx, DBfirstPointOfString(s), &r), 1, 2, 1, 2);
    EXPECT_EQ(r, 1);
    // A text counts by its reference point however long it is; a symbol by its placement point.
    DBText* t = DBaddText(o, 0, 10, 20, 0, 0, 0, 0, 0, 500, 0, "ein sehr langer Text", nullptr, 0, 0);
    expectBox(boxOf(ctx, t, &r), 10, 20, 10, 20);
    DBSymbol* y = DBaddSymbol(o, 7, -5, 3, 0, 0, 10);
    expectBox(boxOf(ctx, y, &r), -5, 3, -5, 3);
    expectBox(boxOf(ctx, o, &r), -5, 2, 10, 20);
    // A half circle from (0,0) over (1,1) to (2,0): the square around the whole circle.
    DBString* arc = string(ctx, {0, 0, 3, 1, 1, 2, 2, 0, 2});
    expectBox(boxOf(ctx, arc, &r), 0, -1, 2, 1);
    // Three arc points on a line: their own extent.
    DBString* flat = string(ctx, {0, 0, 3, 1, 0, 2, 3, 0, 2});
    expectBox(boxOf(ctx, flat, &r), 0, 0, 3, 0);
    // An arc middle point that ends its string: centred on the midpoint, the whole distance as radius.
    DBString* cut = string(ctx, {0, 0, 3, 4, 0, 2});
    expectBox(boxOf(ctx, cut, &r), -2, -4, 6, 4);
    // Null outputs are skipped.
    EXPECT_EQ(cons_boundingBox(ctx, arc, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(BoundingBox, NothingToMeasure) {
    int r = 1;
    DBObject* o = DBaddObject(plan(ctx), nullptr, 0);
    DBaddInfo(o, "NAME", "leer", 5, 1);
    boxOf(ctx, o, &r);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(cons_boundingBox(ctx, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    Output::take();
    boxOf(ctx, DBfirstInfoElementOfObject(o), &r);
    EXPECT_EQ(r, 0);
    EXPECT_NE(Output::take().find("Info"), std::string::npos);
    DBString* empty = DBaddString(o, 0, 0, 0);
    boxOf(ctx, empty, &r);
    EXPECT_EQ(r, 0);
}

class Location : public SessionTest {};

TEST_F(Location, ElementsAgainstAnArea) {
    // An L-shaped area: a point in its notch is outside.
    DBString* area = string(ctx, {0, 0, 3, 10, 0, 1, 10, 4, 1, 4, 4, 1, 4, 10, 1, 0, 10, 1, 0, 0, 1});
    struct Case {
        std::vector<double> pts;
        int want;
    } cases[] = {
        {{1, 1, 3, 3, 3, 1}, 1},                 // inside
        {{6, 6, 3, 9, 9, 1}, 4},                 // in the notch
        {{2, 2, 3, 6, 6, 1}, 2},                 // from inside into the notch
        {{6, 2, 3, 2, 6, 1}, 1},                 // both ends inside, through the notch's corner
        {{5, 1, 3, 1, 3, 1}, 1},                 // inside, crossing nothing
        {{7, 3, 3, 3, 7, 1}, 2},                 // both ends inside, the middle in the notch
        {{-5, 5, 3, 15, 5, 1}, 2},               // through the area
        {{0, 0, 3, 10, 0, 1}, 1},                // on the boundary
        {{20, 20, 3, 30, 30, 1}, 4},             // far away
        {{12, 2, 3, 10, 2, 1}, 2},               // touching from outside
    };
    for (const Case& c : cases) {
        DBString* e = string(ctx, c.pts);
        EXPECT_EQ(DBippLocationOfElement(ctx, e, area), c.want) << c.pts[0] << "," << c.pts[1];
    }
    // A line run forth and back has no inside but tells what crosses it.
    DBString* line = string(ctx, {0, 0, 3, 5, 5, 1, 0, 0, 1});
    EXPECT_EQ(DBippLocationOfElement(ctx, string(ctx, {1, 2, 3, 2, 3, 1}), line), 4);
    EXPECT_EQ(DBippLocationOfElement(ctx, string(ctx, {0, 1, 3, 1, 0, 1}), line), 2);
    EXPECT_EQ(DBippLocationOfElement(ctx, string(ctx, {1, 1, 3}), string(ctx, {0, 0, 3})), 0);
    EXPECT_EQ(DBippIsInsideString(area, 1, 1), 1);
    EXPECT_EQ(DBippIsInsideString(area, 6, 6), 2);
    EXPECT_EQ(DBippIsInsideString(area, 10, 2), 4);
}

TEST_F(Location, ArcsAndArea) {
    // A circle of radius 5 as two arcs: (5,0) over (0,5) to (-5,0), over (0,-5) back to (5,0).
    DBString* circle = string(ctx, {5, 0, 3, 0, 5, 2, -5, 0, 2, 0, -5, 2, 5, 0, 2});
    double area = 0;
    int warning = 9;
    EXPECT_EQ(DBcomputeStringArea(ctx, circle, 0, &area, &warning), 0);
    EXPECT_NEAR(area, M_PI * 25, 1e-9);
    EXPECT_EQ(warning, 0);
    // The point (4.9, 0.5) lies inside the circle but outside its inscribed square.
    EXPECT_EQ(DBippIsInsideString(circle, 4.9, 0.5), 1);
    EXPECT_EQ(DBippIsInsideString(circle, 4.9, 1.5), 2);
    DBString* square = string(ctx, {0, 0, 3, 0, 2, 1, 2, 2, 1, 2, 0, 1, 0, 0, 1});
    EXPECT_EQ(DBcomputeStringArea(ctx, square, 0, &area, &warning), 0);
    EXPECT_NEAR(area, -4, 1e-12) << "clockwise";
    DBString* bow = string(ctx, {0, 0, 3, 2, 2, 1, 2, 0, 1, 0, 2, 1, 0, 0, 1});
    EXPECT_EQ(DBcomputeStringArea(ctx, bow, 0, &area, &warning), 0);
    EXPECT_EQ(warning, 1) << "a ring that crosses itself";
}

class SavedForms : public SessionTest {};

TEST_F(SavedForms, HandlesAndIdentifiersRoundTrip) {
    DBObject *a, *b, *c;
    string(ctx, {0, 0, 3, 1, 1, 1}, &a);
    string(ctx, {0, 0, 3, 1, 1, 1}, &b);
    string(ctx, {0, 0, 3, 1, 1, 1}, &c);
    DBObject* list[] = {b, a};
    DBselectObjectsByObjectlist(ctx, SEL_NEW, list, 2);
    for (int ids = 0; ids < 2; ++ids) {
        uint32_t* saved = DBsaveSelectionEx(ctx, ids);
        ASSERT_NE(saved, nullptr);
        std::size_t n = 0;
        while (saved[n])
            ++n;
        EXPECT_EQ(n, 1u + 2 * 4) << "a header and four entries per object, none of them 0";
        DBselectObjectsByObjectlist(ctx, SEL_NEW, &c, 1);
        EXPECT_EQ(DBrestoreSelection(ctx, saved), 0);
        EXPECT_EQ(DBcountSelectedObjects(ctx), 2);
        EXPECT_EQ(DBfirstObjectOfSelectionList(ctx), b);
        Free(saved);
    }
    DBdeselectAll(ctx);
    uint32_t* empty = DBsaveSelectionEx(ctx, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0u) << "an empty selection is the end entry alone";
    // Restoring it (4 bytes) empties the selection without reading past them (the ASan build shows it).
    DBselectObjectsByObjectlist(ctx, SEL_NEW, list, 2);
    EXPECT_EQ(DBrestoreSelection(ctx, empty), 0);
    EXPECT_EQ(DBcountSelectedObjects(ctx), 0);
    Free(empty);
    // The older array of handles is still understood.
    DBselectObjectsByObjectlist(ctx, SEL_NEW, list, 2);
    DBObject** old = DBsaveSelection(ctx);
    DBdeselectAll(ctx);
    EXPECT_EQ(DBrestoreSelection(ctx, old), 0);
    EXPECT_EQ(DBcountSelectedObjects(ctx), 2);
    Free(old);
    // A deleted object is passed over.
    uint32_t* saved = DBsaveSelectionEx(ctx, 0);
    DBdeleteObject(a);
    EXPECT_EQ(DBrestoreSelection(ctx, saved), 0);
    EXPECT_EQ(DBcountSelectedObjects(ctx), 1);
    Free(saved);
}

class ExtentIndex : public SessionTest {};

// The index answers what a walk over every object with an extent test answers, also after changes.
TEST_F(ExtentIndex, AgreesWithAWalkAfterChanges) {
    auto walk = [&](double x1, double y1, double x2, double y2) {
        std::vector<DBObject*> out;
        for (DBObject* o = DBfirstObjectOfDB(ctx); o; o = DBnextObjectOfDB(o)) {
            ObjectSettings s{};
            if (DBreturnObjectSettings(o, &s, 1) != 0 || s.xmax < s.xmin) continue;
            if (s.xmin <= x2 && s.xmax >= x1 && s.ymin <= y2 && s.ymax >= y1) out.push_back(o);
        }
        return out;
    };
    auto indexed = [&](double x1, double y1, double x2, double y2) {
        int n = DBobjectsInBox(ctx, x1, y1, x2, y2, nullptr, 0);
        std::vector<DBObject*> out(static_cast<std::size_t>(n));
        DBobjectsInBox(ctx, x2, y2, x1, y1, out.data(), n);
        return out;
    };
    std::vector<DBString*> strings;
    for (int i = 0; i < 500; ++i) {
        double x = (i * 37) % 101, y = (i * 53) % 97;
        strings.push_back(string(ctx, {x, y, 3, x + (i % 7), y + (i % 5), 1}));
    }
    EXPECT_EQ(indexed(10, 10, 30, 40), walk(10, 10, 30, 40));
    // A moved point, a new object, a deleted object.
    PointSettings p{};
    DBPoint* first = DBfirstPointOfString(strings[3]);
    DBreturnPointSettings(first, &p, 1);
    p.x = 20, p.y = 20;
    DBmodifyPointSettings(first, PM_COORDS, &p, 1);
    string(ctx, {25, 25, 3, 26, 26, 1});
    DBdeleteObject(DBownerOfElement(strings[4]));
    EXPECT_EQ(indexed(10, 10, 30, 40), walk(10, 10, 30, 40));
    EXPECT_EQ(indexed(-5, -5, 200, 200), walk(-5, -5, 200, 200));
    // Touching boxes meet.
    EXPECT_EQ(indexed(26, 26, 27, 27), walk(26, 26, 27, 27));
    // Less room than objects: the first of them in the work file's order, and how many there are.
    std::vector<DBObject*> all = walk(-5, -5, 200, 200);
    ASSERT_GT(all.size(), 100u);
    for (int room : {1, 7, 100}) {
        std::vector<DBObject*> some(static_cast<std::size_t>(room) + 1, nullptr);
        EXPECT_EQ(DBobjectsInBox(ctx, -5, -5, 200, 200, some.data(), room), static_cast<int>(all.size()));
        EXPECT_EQ(some.back(), nullptr) << room;
        some.pop_back();
        EXPECT_EQ(some, std::vector<DBObject*>(all.begin(), all.begin() + room)) << room;
    }
}
