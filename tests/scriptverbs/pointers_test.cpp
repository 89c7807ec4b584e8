// The work-file pointer functions on a plan of the test's own: a string with a point and a text.
#include <gtest/gtest.h>

#include <string>

#include "session.h"

using namespace langtest;

namespace {
// Handles to what one makeItems call builds. The object belongs to the plan; the text hangs
// directly under the object, the point under a string that is not returned.
struct Items {
    DBPlan* plan;
    DBObject* object;
    DBPoint* point;
    DBText* text;
};

Items makeItems() {
    WorkFile* ctx = root();
    DBSegment* s = DBsegmentFromID(ctx, 150);
    if (!s) s = DBaddSegment(ctx, 150);
    // The counter lives across calls, so each test in a session adds a plan of a new name
    // (ZeigerPlan1, ZeigerPlan2, ...) to segment 150, which is created only once.
    static int made = 0;
    std::string name = "ZeigerPlan" + std::to_string(++made);
    DBPlan* p = DBaddPlan(s, name.c_str(), 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 1, 0, 0, 0, "RUZ", 0.001);
    DBObject* o = DBaddObject(p, nullptr, 0);
    DBString* st = DBaddString(o, 0, 1, 0);
    double xyz[3] = {10.5, 20.25, 0};
    DBPoint* pt = DBaddPointExisting(st, xyz, 1, 0, 0, 0);
    DBText* t = DBaddText(o, 1, 1, 2, 0, 0.0f, 0.0f, 0, 1, 10, 0, "Text", nullptr, 0, 0);
    return {p, o, pt, t};
}

// Gives the handle text that the commands take as an argument and return as a result, so one
// helper serves both sides of a comparison.
std::string ref(const DBItem* item) {
    char text[40];
    SYSformatObjectRef(item, text);
    return text;
}

TEST(Pointers, GetAndSetPointFields) {
    Items it = makeItems();
    ASSERT_NE(it.text, nullptr);
    std::string p = ref(it.point);
    EXPECT_EQ(call("db_Get " + p + " X"), "10.500000");
    EXPECT_EQ(call("db_Get " + p + " y"), "20.250000");
    EXPECT_EQ(call("db_Get " + p + " linkage"), "#0");
    EXPECT_EQ(call("db_Set " + p + " x 99.5"), "#0");
    EXPECT_EQ(call("db_Get " + p + " x"), "99.500000");
    EXPECT_EQ(call("db_Set " + p + " linkage r"), "#0");
    PointSettings ps{};
    DBreturnPointSettings(it.point, &ps, 1);
    EXPECT_EQ(ps.linkCode, 2);
    // An unknown linkage letter is not reported: the answer is still "#0", and only reading the
    // settings back shows that code 2 from "r" has stayed.
    EXPECT_EQ(call("db_Set " + p + " linkage X"), "#0");
    DBreturnPointSettings(it.point, &ps, 1);
    EXPECT_EQ(ps.linkCode, 2);
    // The class keeps only the low eight bits: 300 - 256 = 44.
    EXPECT_EQ(call("db_Set " + p + " klasse 300"), "#0");
    DBreturnPointSettings(it.point, &ps, 1);
    EXPECT_EQ(ps.pointClass, 44);
    // A coordinate change keeps the other fields.
    EXPECT_EQ(ps.x, 99.5);
    // Exactly one field name is expected. None or two give "#0", not the "#1" that a refused
    // handle gives.
    EXPECT_EQ(call("db_Get " + p), "#0");
    EXPECT_EQ(call("db_Get " + p + " x y"), "#0");
}

TEST(Pointers, TextAngleIsAFloatInRadians) {
    Items it = makeItems();
    std::string t = ref(it.text);
    EXPECT_EQ(call("db_Set " + t + " alpha 90"), "#0");
    // 90 degrees is stored as the float nearest to pi/2, about 1.57079637. Turned back into
    // degrees that is about 90.0000025, which prints with six decimals as 90.000003.
    EXPECT_EQ(call("db_Get " + t + " alpha"), "90.000003");
    EXPECT_EQ(call("db_Get " + t + " beta"), "#0");
    // Other kinds and dead or made-up handles are refused.
    EXPECT_EQ(call("db_Get " + ref(it.object) + " x"), "#1");
    EXPECT_EQ(call("db_Get PTR_12345678 x"), "#1");
    EXPECT_EQ(call("db_Set nohandle x 1"), "#1");
}

TEST(Pointers, OpenItemsAndTheirReferences) {
    Items it = makeItems();
    EXPECT_EQ(call("db_SetPlan " + ref(it.plan)), "#0");
    EXPECT_EQ(call("db_GetPlan"), ref(it.plan));
    // The plan's name carries a running number that Items does not hold, so it is read back from
    // the plan.
    PlanSettings ps{};
    DBreturnPlanSettings(it.plan, &ps, 1);
    EXPECT_EQ(call("db_enumPlans OPEN"), ps.name);
    EXPECT_EQ(call("db_SetObject " + ref(it.object)), "#0");
    EXPECT_EQ(call("db_GetObject"), ref(it.object));
    // LONG wins over HEX; both forms are handles again.
    std::string number = call("db_GetObject LONG HEX");
    EXPECT_EQ(number, std::to_string(reinterpret_cast<std::intptr_t>(it.object)));
    EXPECT_EQ(call("db_SetObject " + number), "#0");
    EXPECT_EQ(call("db_SetPoint " + ref(it.point)), "#0");
    EXPECT_EQ(call("db_GetPoint"), ref(it.point));
    EXPECT_EQ(call("db_SetElement " + ref(it.text)), "#0");
    EXPECT_EQ(call("db_GetElement"), ref(it.text));
    // A handle of 0 is accepted and closes the plan, after which both queries give "#0". Text that
    // is no handle, a missing argument or an object's handle gives "#1".
    EXPECT_EQ(call("db_SetPlan 0"), "#0");
    EXPECT_EQ(call("db_GetPlan"), "#0");
    EXPECT_EQ(call("db_enumPlans OPEN"), "#0");
    EXPECT_EQ(call("db_SetPlan keinZeiger"), "#1");
    EXPECT_EQ(call("db_SetPlan"), "#1");
    EXPECT_EQ(call("db_SetPlan " + ref(it.object)), "#1");
    EXPECT_EQ(call("db_GetRoot"), ref(reinterpret_cast<DBItem*>(root())));
    EXPECT_EQ(call("db_SetOpen " + ref(it.object)), "#0");
    EXPECT_EQ(call("db_GetOpen"), ref(it.object));
}

TEST(Pointers, PlanAndFormatLists) {
    makeItems();
    std::string all = call("db_enumPlans ALL");
    EXPECT_NE(all.find("ZeigerPlan"), std::string::npos) << all;
    // A segment range without plans gives an empty text, unlike OPEN without an open plan, which
    // gives "#0".
    EXPECT_EQ(call("db_enumPlans ALL SEGMENTS/65100-65200"), "");
    std::string formats = call("db_enumFileFormats");
    EXPECT_NE(formats.find("RUZ"), std::string::npos) << formats;
    std::string writable = call("db_enumFileFormats WRITE");
    EXPECT_NE(writable.front(), '\n');
    EXPECT_NE(call("db_enumPlotFormats").find("PNG"), std::string::npos);
    EXPECT_EQ(call("db_enumRasterFormats"), "RDB") << "the raster library's raster databases";
}
} // namespace
