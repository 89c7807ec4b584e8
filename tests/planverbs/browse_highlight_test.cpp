// The file selection, file times as local date texts and back, and highlighting one item.
#include <cstdlib>
#include <ctime>
#include <string>

#include "selection.h"
#include "session.h"

using namespace testing_session;

namespace {

class SessionTools : public SessionTest {
  protected:
    IOPipes* pipes() { return DBgetIOpipes(ctx); }
    void answer(const char* line) { IOungetRawData(pipes(), IOstringToCmd(line), 1); }
    std::string log() {
        char* t = DBdisplayLogText(ctx, 1);
        std::string s = t ? t : "";
        Free(t);
        return s;
    }
    void SetUp() override {
        SessionTest::SetUp();
        const char* tz = std::getenv("TZ");
        savedTz = tz ? tz : "";
        hadTz = tz != nullptr;
        // Central European time with its summer time, spelled out so that no zone file is needed.
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz)
            setenv("TZ", savedTz.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string savedTz;
    bool hadTz = false;
};

TEST_F(SessionTools, FileTimesAsLocalDates) {
    EXPECT_EQ(runText("s_filetime2date 0\n"), "01.01.1970 01:00:00");
    EXPECT_EQ(runText("s_filetime2date 86400.5\n"), "02.01.1970 01:00:00.005");
    EXPECT_EQ(runText("s_filetime2date 1593597600\n"), "01.07.2020 12:00:00") << "summer time";
    EXPECT_EQ(runText("s_filetime2date\n"), "#0");
    // The system's own reading of the local times.
    auto local = [](int y, int m, int d, int h) {
        std::tm t{};
        t.tm_year = y - 1900;
        t.tm_mon = m - 1;
        t.tm_mday = d;
        t.tm_hour = h;
        t.tm_isdst = -1;
        return std::to_string(static_cast<long long>(std::mktime(&t)));
    };
    EXPECT_EQ(runText("s_date2filetime \"01.07.2020 12:00:00\"\n"), local(2020, 7, 1, 12));
    EXPECT_EQ(runText("s_date2filetime \"01.07.120 12:00:00\"\n"), local(2020, 7, 1, 12));
    EXPECT_EQ(runText("s_date2filetime \"15.01.2021 08:30:00\"\n"), std::to_string(std::stoll(local(2021, 1, 15, 8)) + 1800));
    // Fields not given are those of second 0: midnight is 01:00 local time on 1 January 1970.
    EXPECT_EQ(runText("s_date2filetime 02.01.1970\n"), "86400");
    EXPECT_EQ(runText("s_date2filetime\n"), "#0");
    // There and back.
    EXPECT_EQ(runText("s_date2filetime \"" + runText("s_filetime2date 1700000000\n") + "\"\n"), "1700000000");
}

TEST_F(SessionTools, BrowseSendsItsRequestAndAnswersTheChoice) {
    answer("/daten/plan.ruz");
    EXPECT_EQ(runText("Browse FILE\n"), "/daten/plan.ruz");
    std::string shown = Output::take();
    // Five lines: the kind, the start folder without its quotes, no name, the pattern, the filter.
    EXPECT_NE(shown.find("FILE"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"%userprofile%eigene Dateien\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"All Files (*.*)\" *.*"), std::string::npos) << shown;
    answer("");
    EXPECT_EQ(runText("Browse FILE \"/home/a b\" \"\" *.shp \"\\\"Shapes\\\" *.shp\"\n"), "#0") << "nothing chosen";
    shown = Output::take();
    EXPECT_NE(shown.find("\"/home/a b\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("*.shp"), std::string::npos) << shown;
    EXPECT_EQ(runText("Browse\n"), "#0");
    EXPECT_NE(Output::take().find("Browse FILE"), std::string::npos);
}

TEST_F(SessionTools, HighlightModes) {
    DBSegment* seg = DBaddSegment(ctx, 7);
    DBPlan* plan = DBaddPlan(seg, "H", 1, 0, 0, 1000, 100, 100, "/tmp/", 1, 0, 0, 3, "DBB", 0.001);
    DBObject* o = DBaddObject(plan, nullptr, 0);
    DBString* s = DBaddString(o, 0, 1, 0);
    const double xyz[3] = {1, 2, 0};
    DBPoint* p = DBaddPointExisting(s, xyz, 3, 0, 0, 0);
    DBsetOpen(ctx, p);
    struct Case {
        const char* line;
        DBItem* item;
        int mode;
    } cases[] = {
        {"Highlight\n", o, 2},
        {"Highlight /ELEMENT /MARKPOINT\n", s, 1},
        {"Highlight /POINT /DELETE\n", p, 4},
        {"Highlight /DELETE /MARKPOINT\n", o, 3},
        {"Highlight /RESET /DELETE\n", o, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runText(c.line), "#0") << c.line;
        EXPECT_EQ(DBreturnHighlight(c.item), c.mode) << c.line;
    }
    char ref[40];
    SYSformatObjectRef(o, ref);
    DBsetOpen(ctx, nullptr);
    log();
    // Nothing open and no handle: nothing happens.
    EXPECT_EQ(runText("Highlight\n"), "#0");
    EXPECT_EQ(log().find("highlight"), std::string::npos);
    EXPECT_EQ(runText(std::string("Highlight PTR/") + ref + "\n"), "#0");
    EXPECT_EQ(DBreturnHighlight(o), 2);
    EXPECT_EQ(runText("ResetHighlight\n"), "#0");
    EXPECT_EQ(DBreturnHighlight(o), 0);
    log();
    // A handle that names no live item is not touched.
    EXPECT_EQ(runText("Highlight ID/12345\nHighlight PTR/PTR_dead\n"), "#0");
    EXPECT_EQ(log().find("highlight"), std::string::npos);
    DBdeleteSegment(seg);
}

} // namespace
