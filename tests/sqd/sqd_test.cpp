// SQDcreateSymbols and SQDPlantrennung on a plan built for each case; the definition query goes to a stand-in
// of the SQL command (fake_sqlquery.cpp), which records how it was asked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../common/temp_folder.h"
#include "../common/workfile_session.h"
#include "core.h"

namespace {

using Output = workfile_session::CapturedOutput<true>;

std::filesystem::path& scratch() {
    static std::filesystem::path dir = tervalotest::programTempFolder("tervalo-sqd-", "/tmp");
    return dir;
}

WorkFile* session() {
    static WorkFile* root = [] {
        setenv("TERVALO_PLUGINS", SQD_PLUGIN_DIR, 1);
        setenv("SQD_FAKE_LOG", (scratch() / "queries.log").c_str(), 1);
        return workfile_session::startSession((scratch() / "sqd.wfl").string(), &Output::hook);
    }();
    return root;
}

std::string run(const std::string& line) {
    return workfile_session::resultText(SYSdispatchBefehl(session(), line.c_str()));
}

// The first call, without a buffer, only asks for the number of keys; the second fills the vector.
// The vector has at least one element, so even an object without keys passes a real buffer.
std::string keysText(DBObject* o) {
    int n = 0;
    DBreturnObjectKeys(o, &n, nullptr);
    std::vector<int16_t> k(static_cast<std::size_t>(n > 0 ? n : 1));
    DBreturnObjectKeys(o, &n, k.data());
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + std::to_string(k[static_cast<std::size_t>(i)]);
    return s;
}

// An object as "keys: elements", elements as S<dky>, T<dky>, Y<number>@x,y and I<name>=<value>.
std::string describe(DBObject* o) {
    std::string s = keysText(o) + ":";
    // Elements are printed in their stored order, so an expected text also pins down the order in
    // which a command added them.
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING: {
            StringSettings st{};
            DBreturnStringSettings(static_cast<DBString*>(e), &st, 1);
            s += " S" + std::to_string(st.dky);
            break;
        }
        case PT_TEXT: {
            TextSettings t{};
            DBreturnTextSettings(static_cast<DBText*>(e), &t, 1);
            s += " T" + std::to_string(t.dky);
            break;
        }
        case PT_SYMBOL: {
            SymbolSettings y{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &y, 1);
            char at[64];
            std::snprintf(at, sizeof at, "@%g,%g", y.x, y.y);
            s += " Y" + std::to_string(y.number) + at;
            break;
        }
        case PT_INFO: {
            char name[64] = "", value[64] = "";
            // Here the record brings its own buffers and their capacities, so there is nothing to
            // free afterwards.
            InfoSettings i{};
            i.name = name;
            i.nameCapacity = sizeof name;
            i.value = value;
            i.valueCapacity = sizeof value;
            DBreturnInfoSettings(static_cast<DBInfo*>(e), &i, 1);
            s += std::string(" I") + name + "=" + value;
            break;
        }
        // An element of another type shows up as "?" and breaks the comparison instead of passing
        // unnoticed.
        default:
            s += " ?";
        }
    }
    return s;
}

std::string objectsOf(DBPlan* plan) {
    std::string s;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        s += describe(o) + "\n";
    return s;
}

class Sqd : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = session();
        ASSERT_NE(ctx, nullptr);
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        segment = DBsegmentFromID(ctx, 150);
        if (!segment) segment = DBaddSegment(ctx, 150);
        ASSERT_NE(segment, nullptr);
        plan = DBaddPlan(segment, name.c_str(), 1, 0, 0, 500, 100, 100, ".\\", 1, 0, 0, 3, "RUZ", 0.001);
        ASSERT_NE(plan, nullptr);
        DBmodifySegmentSelectability(segment, 1);
        DBmodifySegmentSelectability(plan, 1);
        DBsetOpenSegment(ctx, segment);
        DBsetOpenPlan(ctx, plan);
        std::filesystem::remove(scratch() / "queries.log");
        Output::take();
    }
    DBObject* object(std::initializer_list<int16_t> keys) {
        std::vector<int16_t> k(keys);
        return DBaddObject(plan, k.data(), static_cast<int>(k.size()));
    }
    // A straight line of two points at height 0. The display key is what SQDPlantrennung later
    // looks up, while the object's keys are what SQDcreateSymbols selects by.
    void line(DBObject* o, int dky, double x1, double y1, double x2, double y2) {
        DBString* s = DBaddString(o, 2, dky, 0);
        const double a[3] = {x1, y1, 0}, b[3] = {x2, y2, 0};
        DBaddPointExisting(s, a, 3, 0, 0, 2);
        DBaddPointExisting(s, b, 1, 0, 0, 2);
    }
    WorkFile* ctx = nullptr;
    DBSegment* segment = nullptr;
    DBPlan* plan = nullptr;
};

} // namespace

// Only the first key makes an object a pipe: 300,5 counts and 5,300 does not. Of the four pipe
// ends, 0,0 gets a symbol, 10,0 gets one that serves both pipes, and 20,0 gets none because the
// valve's symbol is only 0.05 away.
TEST_F(Sqd, OpenPipeEndsGetASymbolEach) {
    DBObject* a = object({300, 5});
    line(a, 1, 0, 0, 10, 0);
    DBObject* b = object({300});
    line(b, 1, 10, 0, 20, 0);
    // A symbol stands near the far end already; a line of another key is no pipe.
    DBObject* valve = object({310});
    DBaddSymbol(valve, 9, 20.05, 0, 0, 0, 1);
    line(object({5, 300}), 1, 0, 10, 5, 10);
    EXPECT_EQ(run("SQDcreateSymbols SYMBOL/77 KEY/400 LEITUNGSKEY/300"), "#0");
    std::string out = Output::take();
    // The start of a is open, and the end of a; b's start now meets the new symbol at 10,0.
    EXPECT_EQ(objectsOf(plan),
              "300,5: S1\n300: S1\n310: Y9@20.05,0\n5,300: S1\n400: Y77@0,0\n400: Y77@10,0\n");
    for (const char* m :
         {"2 Symbole gesetzt.", "2 Leitungsobjekte.", "1 offene Leitungsanfänge.", "1 offene Leitungsenden."})
        EXPECT_NE(out.find(m), std::string::npos) << m << "\n" << out;
    // Run again, every end has its symbol.
    EXPECT_EQ(run("SQDcreateSymbols SYMBOL/77 KEY/400 LEITUNGSKEY/300"), "#0");
    EXPECT_NE(Output::take().find("0 Symbole gesetzt."), std::string::npos);
    // A missing value does nothing.
    EXPECT_EQ(run("SQDcreateSymbols SYMBOL/77 LEITUNGSKEY/300"), "#1");
    EXPECT_EQ(objectsOf(plan),
              "300,5: S1\n300: S1\n310: Y9@20.05,0\n5,300: S1\n400: Y77@0,0\n400: Y77@10,0\n");
}

TEST_F(Sqd, ElementsGoToObjectsOfTheirPlanKinds) {
    DBObject* o1 = object({300, 7});
    line(o1, 10, 0, 0, 10, 0); // Bestand-Planung
    line(o1, 12, 0, 5, 10, 5); // Bestand-Betrieb
    DBaddText(o1, 10, 1, 1, 0, 0, 0, 0, 0, 250, 0, "Leitung", nullptr, 0, 1);
    DBaddInfo(o1, "NAME", "A", 2, 1);
    DBObject* o2 = object({301});
    DBaddSymbol(o2, 500, 3, 3, 0, 0, 1); // Übersicht-Betrieb
    // It appears in neither plan after the run, just as objects that lost all their elements are
    // gone from the old one.
    object({302});                       // nothing to sort
    DBObject* o4 = object({303});
    line(o4, 20, 0, 20, 10, 20);                                        // a kind the command does not know
    line(o4, 11, 0, 30, 10, 30);                                        // Übersicht-Trasse
    DBaddText(o4, 30, 2, 2, 0, 0, 0, 0, 0, 250, 0, "?", nullptr, 0, 1); // the query fails
    line(o4, 40, 0, 40, 10, 40);                                        // no definition
    DBaddInfo(o4, "NAME", "D", 2, 1);
    EXPECT_EQ(run("SQDPlantrennung"), "#0");
    std::string out = Output::take();
    // The target plan is named after the open plan with "_new" appended, which here means the
    // test's name.
    DBPlan* split = DBplanOfSegmentByName(segment, "ElementsGoToObjectsOfTheirPlanKinds_new");
    ASSERT_NE(split, nullptr) << out;
    EXPECT_EQ(objectsOf(split), "300,7,1002: S10 T10 INAME=A\n"
                                "300,7,1000: S12 INAME=A\n"
                                "301,1001: Y500@3,3\n"
                                "303,1005: S11 INAME=D\n");
    // What found no kind stays where it was, with its object's information.
    EXPECT_EQ(objectsOf(plan), "303: S20 T30 S40 INAME=D\n");
    for (const char* m :
         {"Unbekannte Planart einer Linie:", "  Planart: Sonstiges", "  Darstellungsschlüssel: 20",
          "Die Planart des Textes mit dem Darstellungsschlüssel 30", "Definitionstabelle Linien, Spalte  \n"})
        EXPECT_NE(out.find(m), std::string::npos) << m << "\n" << out;
    // The display key reaches the database as a bound value.
    std::ifstream log(scratch() / "queries.log");
    std::stringstream all;
    all << log.rdbuf();
    EXPECT_NE(all.str().find(
                  "QXB|SELECT Planwerkzuordnung.Planart FROM SEL_Abfrage WHERE XTC_def_log.Wert2 = ?|10\n"),
              std::string::npos)
        << all.str();
    // After the failed lookup of key 30 the command asks for the table and column of the
    // definition to fill its message, and these queries bind the key in the same way.
    EXPECT_NE(
        all.str().find("QXB|SELECT XTC_def_log.Spalte FROM SEL_Abfrage WHERE XTC_def_log.Wert2 = ?|30\n"),
        std::string::npos);
    // Format, scale and extent must match what SetUp gave the open plan, so the new plan takes its
    // settings from there.
    PlanSettings ps{};
    DBreturnPlanSettings(split, &ps, 1);
    EXPECT_STREQ(ps.format, "RUZ");
    EXPECT_EQ(ps.scale, 500);
    EXPECT_EQ(ps.xmax, 100);
    // The new plan is there now: a second run cannot make it.
    EXPECT_EQ(run("SQDPlantrennung"), "#1");
    EXPECT_NE(
        Output::take().find("Der Plan ElementsGoToObjectsOfTheirPlanKinds_new kann nicht angelegt werden."),
        std::string::npos);
}

// SetUp has opened a plan, so it has to be closed again first. Both commands then answer 1,
// whereas HELP needs no plan and still succeeds.
TEST_F(Sqd, NoOpenPlan) {
    DBsetOpenPlan(ctx, nullptr);
    EXPECT_EQ(run("SQDPlantrennung"), "#1");
    EXPECT_EQ(run("SQDcreateSymbols SYMBOL/77 KEY/400 LEITUNGSKEY/300"), "#1");
    std::string out = Output::take();
    EXPECT_NE(out.find("Es ist kein Plan geöffnet."), std::string::npos) << out;
    EXPECT_EQ(run("SQDPlantrennung HELP"), "#0");
    EXPECT_NE(Output::take().find("SQDPlantrennung:"), std::string::npos);
}
