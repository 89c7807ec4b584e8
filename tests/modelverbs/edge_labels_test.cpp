// kantentest, ReplaceTexts and FindRoadFillDB on the selection: symbols on top of each other, length labels of
// runs of lines (with undo), and the extents of street names written into a table, on SQLite and PostgreSQL.
#include <string>
#include <vector>

#include "edit.h"
#include "testdb.h"

using testdb::backend;
using testdb::ctx;
using testdb::takeOutput;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

using testdb::run;

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class EdgeLabels : public ::testing::Test {
  protected:
    DBSegment* seg = nullptr;
    DBPlan* plan = nullptr;
    void SetUp() override {
        seg = DBaddSegment(ctx(), 12);
        plan = DBaddPlan(seg, "Strassen", 1, 0, 0, 1000, 100, 100, (backend().dir + "/").c_str(), 1, 0, 0, 3, "DBB",
                         0.001);
        ASSERT_NE(plan, nullptr);
        DBmodifySegmentSelectability(seg, 1);
        DBmodifySegmentSelectability(plan, 1);
        takeOutput();
    }
    void TearDown() override {
        DBdeselectAll(ctx());
        DBdeleteSegment(seg);
        takeOutput();
    }
    DBObject* object() {
        DBObject* o = DBaddObject(plan, nullptr, 0);
        DBselectObjectsByObjectlist(ctx(), 1, &o, 1);
        return o;
    }
    static void line(DBObject* o, int dky, double x1, double y1, double x2, double y2) {
        DBString* s = DBaddString(o, dky, 0, 0);
        const double a[3] = {x1, y1, 0}, b[3] = {x2, y2, 0};
        DBaddPointExisting(s, a, 0, 0, 0, 2);
        DBaddPointExisting(s, b, 1, 0, 0, 2);
    }
    static void text(DBObject* o, const char* content, bool attribute, double x = 0, double y = 0) {
        DBaddText(o, 3, x, y, 0, 0, 0, 4, 1, 2, 0, content, nullptr, attribute ? 1 : 0, 0);
    }
    static std::vector<std::string> texts(DBObject* o) {
        std::vector<std::string> out;
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            char b[100];
            DBreturnTextString(t, b, sizeof b);
            TextSettings ts{};
            DBreturnTextSettings(t, &ts);
            out.push_back(std::string(b) + ((ts.flags & 1) ? "*" : ""));
        }
        return out;
    }
};

TEST_F(EdgeLabels, SymbolsOnTopOfEachOtherAreReported) {
    DBObject* a = object();
    DBObject* b = object();
    DBaddSymbol(a, 1, 10, 20, 0, 0, 1);
    DBaddSymbol(b, 1, 10, 20, 0, 0, 1); // on top of the first
    DBaddSymbol(b, 1, 10, 20, 0, 0, 1); // and a third
    DBaddSymbol(b, 2, 30, 40, 0, 0, 1); // another number: ignored
    DBaddSymbol(a, 2, 30, 40, 0, 0, 1);
    DBaddSymbol(a, 1, 10.001, 20, 0, 0, 1);
    line(a, 2, 10, 20, 50, 20);
    line(a, 5, 10, 20, 50, 20);
    ASSERT_EQ(run("kantentest"), "#0");
    std::string out = takeOutput();
    EXPECT_EQ(count(out, "Symbol liegt auf einem anderen: 10.000 20.000"), 2u) << out;
    EXPECT_EQ(count(out, "Symbol liegt auf einem anderen"), 2u) << out;
    EXPECT_LT(out.find("Kantentest"), out.find("Symbole"));
    EXPECT_LT(out.find("Symbole"), out.find("Linien"));
}

TEST_F(EdgeLabels, LengthsOfRunsGoIntoAttributeTexts) {
    DBObject* o = object();
    // An L: the second line at right angles continues the run, the third, parallel to the first, starts one.
    line(o, 1, 0, 0, 10, 0);
    text(o, "a", true);
    text(o, "b", true);
    line(o, 1, 10, 0, 10, 5);
    text(o, "c", true);
    text(o, "d", true);
    line(o, 1, 10, 5, 22, 5);
    text(o, "e", true);
    text(o, "f", false); // not an attribute text: keeps its content
    const std::vector<std::string> before = texts(o);
    ASSERT_EQ(run("ReplaceTexts"), "#0");
    EXPECT_EQ(texts(o), (std::vector<std::string>{"0.0", "10.00", "5.00", "10.00", "0.0", "f"}));
    EXPECT_EQ(count(takeOutput(), "Neuer Abschnitt der L"), 1u);
    // One undo step brings the texts back, attribute marks and all.
    ASSERT_EQ(DBtransactionRollback(ctx(), 1, 0), 0);
    EXPECT_EQ(texts(o), before);
}

TEST_F(EdgeLabels, DirectionsOnEitherSideOfTheAxisAreParallel) {
    DBObject* o = object();
    line(o, 1, 10, 0, 0, 0);         // direction 0
    text(o, "a", true);
    line(o, 1, 10, 30, 0, 30.0001);  // just below a full turn: parallel, a new run
    text(o, "b", true);
    ASSERT_EQ(run("ReplaceTexts"), "#0");
    EXPECT_EQ(texts(o), (std::vector<std::string>{"0.0", "0.0"}));
}

TEST_F(EdgeLabels, LineRightAfterTheFirstTextIsMeasuredToo) {
    DBObject* o = object();
    line(o, 1, 0, 0, 4, 0);
    text(o, "a", true);
    line(o, 1, 4, 0, 4, 3); // right after the text: a string of its own, continuing the run
    text(o, "b", true);
    text(o, "c", true);
    ASSERT_EQ(run("ReplaceTexts"), "#0");
    EXPECT_EQ(texts(o), (std::vector<std::string>{"0.0", "3.00", "4.00"}));
}

TEST_F(EdgeLabels, StreetExtentsGoIntoTheTable) {
    ASSERT_EQ(run("SQLconnect TervaloTest" + (backend().user.empty() ? "" : " USER/" + backend().user)), "#0")
        << takeOutput();
    run("SQLquery TervaloTest \"DROP TABLE strassen\" /SILENT");
    ASSERT_EQ(run("SQLquery TervaloTest \"CREATE TABLE strassen (name VARCHAR(100), x1 REAL, y1 REAL, x2 REAL, "
                  "y2 REAL)\""),
              "")
        << takeOutput();
    text(object(), "Hauptstraße", false, 1, 2);
    text(object(), "12a", false, 9, 9);
    text(object(), "HAUPTSTRASSE", false, 50, 50);
    text(object(), "hauptstraße", false, 5, 1);
    text(object(), "O'Brien-Weg; DROP TABLE strassen --", false, 3, 3);
    ASSERT_EQ(run("FindRoadFillDB TervaloTest strassen name x1 y1 x2 y2"), "#0") << takeOutput();
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT name, CAST(x1 AS INTEGER), CAST(y1 AS INTEGER), CAST(x2 AS INTEGER), "
                  "CAST(y2 AS INTEGER) FROM strassen ORDER BY x1\" /NOQUOTE"),
              "Hauptstraße 1 1 5 2\nO'Brien-Weg; DROP TABLE strassen -- 3 3 3 3\nHAUPTSTRASSE 50 50 50 50");
    // Names that are no plain identifiers are refused before anything is written.
    EXPECT_EQ(run("FindRoadFillDB TervaloTest \"strassen; DELETE FROM strassen\" name x1 y1 x2 y2"), "#1");
    EXPECT_NE(takeOutput().find("Kein einfacher Tabellen"), std::string::npos);
    EXPECT_EQ(run("SQLquery TervaloTest \"SELECT COUNT(*) FROM strassen\" /NOQUOTE"), "3");
    EXPECT_EQ(run("FindRoadFillDB TervaloTest strassen"), "#0");
    EXPECT_NE(takeOutput().find("FindRoadFillDB Verbindung"), std::string::npos);
    run("SQLquery TervaloTest \"DROP TABLE strassen\" /SILENT");
    run("SQLdisconnect TervaloTest");
}

} // namespace
