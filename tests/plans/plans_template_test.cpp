// WriteWorkfileTemplate in a session of its own: its results, and the work file it leaves.
#include <sys/stat.h>
#include <unistd.h>

#include "session.h"
#include "templates.h"

using namespace plans_session;

namespace {

class TemplateTest : public SessionTest {
  protected:
    std::filesystem::path config() const { return scratch() / "config"; }
    std::filesystem::path userTemplate() const { return config() / "tervalo" / "template.wfl"; }
    int objectsOf(const char* plan) {
        DBPlan* p = planNamed(ctx, plan);
        int n = 0;
        for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o)) ++n;
        return n;
    }
};

TEST_F(TemplateTest, ResultsAndTheWorkFileLeftBehind) {
    setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    DBPlan* p = DBaddPlan(DBaddSegment(ctx, 100), "Arbeit", 1, 0, 0, 1000, 100, 100, "", 1, 0, 0, 0, "", 0.01);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 3; ++i) DBaddObject(p, nullptr, 0);
    std::string workfile = DBgetWorkfile(ctx);

    EXPECT_EQ(DBwriteCloseDatabase(ctx, 4, 0), ERR_ARGUMENTS) << "only the kinds 2 and 3";

    // The settings folder cannot be made: the command fails, and the session keeps its work file bound.
    writeFile(config(), "kein Ordner");
    EXPECT_EQ(run("WriteWorkfileTemplate\n"), 1);
    EXPECT_NE(Output::take().find("wurde nicht geschrieben"), std::string::npos);
    EXPECT_EQ(objectsOf("Arbeit"), 3);
    EXPECT_EQ(DBsaveWorkfile(ctx), 0) << "still bound to its file";
    std::filesystem::remove(config());

    DBaddObject(p, nullptr, 0);
    EXPECT_EQ(run("WriteWorkfileTemplate\n"), 0);
    EXPECT_TRUE(std::filesystem::is_regular_file(userTemplate()));
    EXPECT_EQ(planNamed(ctx, "Arbeit"), nullptr) << "the session goes on with an empty work file";
    EXPECT_EQ(DBgetOpenPlan(ctx), nullptr);
    EXPECT_STREQ(DBgetWorkfile(ctx), workfile.c_str()) << "the name stays for a restart";
    Output::take();
    EXPECT_EQ(DBsaveWorkfile(ctx), ERR_NO_WORKFILE);
    EXPECT_EQ(run("Save\n"), 1) << "the empty work file is saved nowhere";
    std::string out = Output::take();
    EXPECT_NE(out.find("an keine Datei gebunden"), std::string::npos) << out;
    EXPECT_EQ(out.find("kann nicht gespeichert werden"), std::string::npos) << "said once: " << out;

    // The work file was saved before it was left, with the object added last; nothing was written since.
    WorkFile* saved = DBopenWorkfile(workfile.c_str());
    ASSERT_NE(saved, nullptr);
    DBPlan* kept = planNamed(saved, "Arbeit");
    int n = 0;
    for (DBObject* o = kept ? DBfirstObjectOfPlan(kept) : nullptr; o; o = DBnextObjectOfPlan(o)) ++n;
    EXPECT_EQ(n, 4);
    DBcloseWorkfile(saved);
    struct stat before {};
    ASSERT_EQ(stat(workfile.c_str(), &before), 0);
    DBPlan* again = DBaddPlan(DBaddSegment(ctx, 100), "Danach", 1, 0, 0, 1000, 100, 100, "", 1, 0, 0, 0, "", 0.01);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(run("Save\n"), 1);
    struct stat after {};
    ASSERT_EQ(stat(workfile.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "the saved work file is not replaced";
    EXPECT_EQ(before.st_mtime, after.st_mtime);
}

TEST_F(TemplateTest, ChangeWorkfileHelpAsksForNoRestart) {
    char* text = SYSmessageString("ChangeWorkfile", 1, 1);
    std::string help = text ? text : "";
    Free(text);
    ASSERT_FALSE(help.empty());
    uint32_t echo = getEcho(ctx);
    // The help goes to a window in stop mode (both echo bits 0x60), to the console otherwise; headless both
    // show on the console.
    for (uint32_t bits : {uint32_t(ECHO_STOPMODE_MASK), uint32_t(0x20)}) {
        setEcho((echo & ~uint32_t(ECHO_STOPMODE_MASK)) | bits, ctx);
        EXPECT_EQ(run("ChangeWorkfile HELP neu.wfl\n"), 0);
        EXPECT_EQ(Output::take(), help + "\n");
    }
    setEcho(echo, ctx);
    EXPECT_EQ(SYSglobalFlag(GF_RESTART), 0) << "help asks for no restart";
    EXPECT_STRNE(DBgetWorkfile(ctx), "neu.wfl") << "and names no work file";
}

// Asking for help shows the usage line and writes nothing: no template, the session keeps its bound work file.
TEST_F(TemplateTest, HelpWritesNoTemplate) {
    setenv("XDG_CONFIG_HOME", config().c_str(), 1);
    DBPlan* p = DBaddPlan(DBaddSegment(ctx, 100), "Arbeit", 1, 0, 0, 1000, 100, 100, "", 1, 0, 0, 0, "", 0.01);
    ASSERT_NE(p, nullptr);
    char* text = SYSmessageString("WriteWorkfileTemplate", 1, 1);
    std::string help = text ? text : "";
    Free(text);
    ASSERT_NE(help.find("WriteWorkfileTemplate [GLOBAL]"), std::string::npos) << help;
    std::filesystem::path installed = std::filesystem::path(SYSdataDirectory()) / "system" / "template.wfl";
    bool installedBefore = std::filesystem::exists(installed);
    Output::take();
    for (const char* line : {"WriteWorkfileTemplate HELP\n", "WriteWorkfileTemplate GLOBAL HELP\n"}) {
        EXPECT_EQ(run(line), 0) << line;
        EXPECT_EQ(Output::take(), help + "\n") << line;
        // Stops before GLOBAL would write into the build's data folder.
        ASSERT_FALSE(std::filesystem::exists(userTemplate())) << "no user template: " << line;
    }
    EXPECT_EQ(std::filesystem::exists(installed), installedBefore) << "no installation template";
    EXPECT_NE(planNamed(ctx, "Arbeit"), nullptr) << "the session goes on with its work file";
    EXPECT_EQ(DBsaveWorkfile(ctx), 0) << "still bound to its file";
}

// The settings folder may not be written (the unprivileged rerun shows it; rights over every file skip it).
TEST_F(TemplateTest, UnwritableSettingsFolderLosesNothing) {
    std::filesystem::path folder = scratch() / "ro-config";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights over every file";
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    DBPlan* p = DBaddPlan(DBaddSegment(ctx, 100), "Bleibt", 1, 0, 0, 1000, 100, 100, "", 1, 0, 0, 0, "", 0.01);
    ASSERT_NE(p, nullptr);
    DBaddObject(p, nullptr, 0);
    std::string workfile = DBgetWorkfile(ctx);
    Output::take();
    EXPECT_EQ(run("WriteWorkfileTemplate\n"), 1);
    std::string out = Output::take();
    EXPECT_NE(out.find("wurde nicht geschrieben"), std::string::npos) << out;
    EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
    EXPECT_NE(planNamed(ctx, "Bleibt"), nullptr) << "nothing is lost";
    EXPECT_STREQ(DBgetWorkfile(ctx), workfile.c_str());
    EXPECT_FALSE(std::filesystem::exists(folder / "tervalo"));
}

} // namespace
