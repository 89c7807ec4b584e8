// A session makes plans and objects through the core, ends with EOJ, and the next session on the same work
// file finds them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core.h"

namespace {

TEST(SessionWorkFile, PlansMadeInOneSessionAreThereInTheNext) {
    char tmpl[] = "/tmp/tervalo-session-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string path = dir + "/stadt.twf";

    SessionRecord* s = PelmarPC_Init(path.c_str(), nullptr, 0, 0);
    ASSERT_NE(s, nullptr);
    WorkFile* wf = s->root;
    DBPlan* p =
        DBaddPlan(DBaddSegment(wf, 5), "Stadt", 1, 0, 0, 500, 100, 100, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    ASSERT_NE(p, nullptr);
    int16_t key = 31;
    DBObject* o = DBaddObject(p, &key, 1);
    DBaddInfo(o, "NAM", "Rathaus", 8);
    double xyz[3] = {10, 20, 0};
    DBaddPointExisting(DBaddString(o, 0, 1, 0), xyz, 3, 0, 0, 0);
    // EOJ ends the session and saves the work file.
    IOpushInputToCMD(DBgetIOpipes(wf), IOstringToCmd("EOJ"));
    std::intptr_t state = 0;
    CR_free(SYShauptschleife(wf, nullptr, &state, 1));
    PelmarPC_Exit(s, 0);
    ASSERT_TRUE(std::filesystem::exists(path));

    s = PelmarPC_Init(path.c_str(), nullptr, 0, 0);
    ASSERT_NE(s, nullptr);
    wf = s->root;
    DBPlan* again = DBplanOfSegmentByName(DBsegmentFromID(wf, 5), "STADT");
    ASSERT_NE(again, nullptr);
    DBObject* back = DBfirstObjectOfPlan(again);
    ASSERT_NE(back, nullptr);
    InfoSettings is{};
    ASSERT_EQ(DBreturnInfoSettings(DBinfoElementOfObjectByName(back, "nam"), &is, 2), 0);
    EXPECT_STREQ(static_cast<char*>(is.value), "Rathaus");
    Free(is.name);
    Free(is.value);
    PointSettings ps{};
    DBreturnPointSettings(DBfirstPointOfString(DBfirstStringElementOfObject(back)), &ps);
    EXPECT_EQ(ps.y, 20);
    // ExitWithoutSave ends the second session without writing: a plan made now is gone in the third.
    DBaddPlan(DBsegmentFromID(wf, 5), "Entwurf", 1, 0, 0, 500, 1, 1, "", 1, 0, 0, 3, "DBB", 0);
    IOpushInputToCMD(DBgetIOpipes(wf), IOstringToCmd("ExitWithoutSave\nj"));
    CR_free(SYShauptschleife(wf, nullptr, &state, 1));
    PelmarPC_Exit(s, 0);
    s = PelmarPC_Init(path.c_str(), nullptr, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DBplanOfSegmentByName(DBsegmentFromID(s->root, 5), "Entwurf"), nullptr);
    EXPECT_NE(DBplanOfSegmentByName(DBsegmentFromID(s->root, 5), "Stadt"), nullptr);
    PelmarPC_Exit(s, 0);
    std::filesystem::remove_all(dir);
}

} // namespace
