// The message store, paths, registry file, variables and the input stack, through the core's operations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../common/temp_folder.h"
#include "core.h"
#include "platform/path.h"
#include "platform/registry.h"

namespace {
// A fresh folder each time, removed when the test program ends: a folder left by an earlier run under a
// reused pid would hold its settings.
std::string tempDir(const char* name) {
    return tervalotest::programTempFolder("tervalo-" + std::string(name) + "-", ::testing::TempDir());
}

// Sets a variable of the environment for one test and puts back what was there, also after a failed check.
class EnvVar {
  public:
    EnvVar(const char* name, const std::string& value) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v, had_ = true;
        setenv(name, value.c_str(), 1);
    }
    ~EnvVar() {
        if (had_) setenv(name_, old_.c_str(), 1);
        else unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

std::string captured;
void capture(void*, int, const char* text, std::size_t n) { captured.append(text, n); }
} // namespace

TEST(MessageStore, BlocksLanguagesAndFallback) {
    std::string d = tempDir("msg");
    std::ofstream(d + "/a.msg") << "---- DE Probe 1\nHallo %s\n---- EN Probe 1\nHello %s\n"
                                   "---- DE Probe 2\nzwei\nZeilen\n--- Ende des Blocks\n"
                                   "---- DE Probe 3\nnur deutsch\n";
    // A second text for one key is refused; a text with a broken conversion is reported.
    std::ofstream(d + "/b.msg") << "---- DE probe 1\nanders\n---- DE Probe 4\nkaputt %q\n";
    EXPECT_EQ(SYSmessageLoadDirectory(d.c_str()), 1 + 0) << "one file refused a block";
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("DE"));
    char* t = SYSmessageString("PROBE", 1, 0);
    EXPECT_STREQ(t, "Hallo %s");
    Free(t);
    t = SYSmessageString("Probe", 2, 0);
    EXPECT_STREQ(t, "zwei\nZeilen");
    Free(t);
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("EN"));
    t = SYSmessageString("Probe", 1, 0);
    EXPECT_STREQ(t, "Hello %s");
    Free(t);
    t = SYSmessageString("Probe", 3, 0);  // falls back to German
    EXPECT_STREQ(t, "nur deutsch");
    Free(t);
    EXPECT_EQ(SYSmessageString("Probe", 99, 0), nullptr);
    t = SYSmessageString("Probe", 99, 1);
    EXPECT_STREQ(t, "[Probe 99]");
    Free(t);
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("DE"));
}

TEST(MessageStore, ShowsFormattedAndCachedTexts) {
    std::string d = tempDir("msgshow");
    std::ofstream(d + "/c.msg") << "---- DE Zeige 1\n%d Objekte in %s\n";
    SYSmessageLoadDirectory(d.c_str());
    captured.clear();
    IOsetOutputHook(capture, nullptr);
    char* cache = SYSmessage(nullptr, "Zeige", 1, nullptr, 3, "Plan A");
    ASSERT_NE(cache, nullptr);
    // The kept text is handed back as the cache: no store lookup, the same text comes back.
    EXPECT_EQ(SYSmessage(nullptr, "ignored", 0, cache, 4, "Plan B"), cache);
    EXPECT_EQ(SYSmessageEx(nullptr, "Zeige", 7, MSG_ERROR), 1);
    IOsetOutputHook(nullptr, nullptr);
    Free(cache);
    EXPECT_EQ(captured, "3 Objekte in Plan A\n4 Objekte in Plan B\n[Zeige 7]\n");
}

// The shipped message files: a second text for one key would be dropped at every start, so the message a
// command means would not be the one shown.
TEST(MessageStore, ShippedFilesHaveOneTextPerKey) {
    captured.clear();
    IOsetOutputHook(capture, nullptr);
    int refused = SYSmessageLoadDirectory(TERVALO_SHIPPED_MESSAGES);
    IOsetOutputHook(nullptr, nullptr);
    EXPECT_EQ(refused, 0) << captured;
}

TEST(Paths, WindowsFormsOpenTheRightFileCaseBlind) {
    std::string d = tempDir("paths");
    mkdir((d + "/Daten").c_str(), 0755);
    std::ofstream(d + "/Daten/Plan.RUZ") << "x";
    char out[CORE_PATH_MAX];
    std::string win = d + "\\daten\\PLAN.ruz";
    ASSERT_EQ(SYSresolvePath(win.c_str(), out, sizeof out, 1), 0);
    EXPECT_EQ(std::string(out), d + "/Daten/Plan.RUZ");
    // A new file keeps its own spelling beside the matched folder.
    ASSERT_EQ(SYSresolvePath((d + "\\DATEN\\Neu.txt").c_str(), out, sizeof out, 0), 0);
    EXPECT_EQ(std::string(out), d + "/Daten/Neu.txt");
    EXPECT_EQ(SYSresolvePath((d + "/fehlt/x").c_str(), out, sizeof out, 1), 1);
    WorkFile* wf = DBopenWorkfile((d + "/drives.wfl").c_str());
    ASSERT_NE(wf, nullptr);
    DBsetVariableText(wf, "SYSTEM.DriveMap", ("D=" + d).c_str(), 8);
    ASSERT_EQ(SYSresolvePath("d:\\DATEN\\plan.ruz", out, sizeof out, 1), 0);
    EXPECT_EQ(std::string(out), d + "/Daten/Plan.RUZ");
    DBcloseWorkfile(wf);
    std::string canon;
    EXPECT_TRUE(tervalo::platform::underRoot(d, "Daten/Plan.RUZ", canon));
    EXPECT_FALSE(tervalo::platform::underRoot(d, "../../etc/passwd", canon));
}

TEST(Registry, SettingsFileRoundTrip) {
    std::string d = tempDir("reg");
    EnvVar config("XDG_CONFIG_HOME", d);
    char buf[51];
    EXPECT_EQ(SYSregistryGet("SOFTWARE\\Tervalo\\dorvelianConfig", "Language", buf, sizeof buf, nullptr), 2);
    ASSERT_EQ(SYSregistrySet("SOFTWARE\\Tervalo\\dorvelianConfig", "Language", "EN", -1, 1), 0);
    ASSERT_EQ(SYSregistrySet("SOFTWARE\\Tervalo\\Other", "Language", "FR", -1, 1), 0);
    int type = 0;
    ASSERT_EQ(SYSregistryGet("software\\tervalo\\DORVELIANCONFIG", "language", buf, sizeof buf, &type), 0);
    EXPECT_STREQ(buf, "EN");
    EXPECT_EQ(type, 1);
    ASSERT_EQ(SYSregistrySet("SOFTWARE\\Tervalo\\dorvelianConfig", "Language", "DE", -1, 1), 0);
    SYSregistryGet("SOFTWARE\\Tervalo\\dorvelianConfig", "Language", buf, sizeof buf, nullptr);
    EXPECT_STREQ(buf, "DE");
    SYSregistryGet("SOFTWARE\\Tervalo\\Other", "Language", buf, sizeof buf, nullptr);
    EXPECT_STREQ(buf, "FR");
}

TEST(Variables, ScopesCaseAndIndirection) {
    std::string d = tempDir("vars");
    WorkFile* wf = DBopenWorkfile((d + "/v.wfl").c_str());
    ASSERT_NE(wf, nullptr);
    EXPECT_EQ(DBsetVariableText(wf, "SYSTEM.fileGenerations", "3", 8), 0);
    EXPECT_EQ(DBgetVariableLong(wf, "System.FileGenerations", 0, 8), 3);
    char small[4];
    EXPECT_EQ(DBgetVariableText(wf, "fehlt", small, "abcdef", 8), 0);
    EXPECT_STREQ(small, "abc");
    // Kind 2 reads end with the global variables; kind 4 has no fallback.
    EXPECT_EQ(DBgetVariableLong(wf, "SYSTEM.fileGenerations", -1, 2), 3);
    EXPECT_EQ(DBgetVariableLong(wf, "SYSTEM.fileGenerations", -1, 4), -1);
    DBsetVariableText(wf, "System.cmdline", "TervaloDorvelian a.wfl", 2);
    int exists = 0;
    DBgetVariableLong(wf, "System.cmdline", 0, 8, &exists);
    EXPECT_EQ(exists, 0) << "a base-block variable is not global";
    DBsetVariableText(wf, "Auskunft.Planart", "ALK", 8);
    DBsetVariableText(wf, "ALK.Layer", "Gebaeude", 8);
    char v[64];
    EXPECT_EQ(DBgetVariableText(wf, "Auskunft.Planart->Layer", v, "", 8), 1);
    EXPECT_STREQ(v, "Gebaeude");
    DBsetVariableDouble(wf, "Massstab", 0.5, 8);
    EXPECT_DOUBLE_EQ(DBgetVariableDouble(wf, "MASSSTAB", 0, 8), 0.5);
    EXPECT_EQ(DBsaveWorkfile(wf), 0);
    DBcloseWorkfile(wf);
    wf = DBopenWorkfile((d + "/v.wfl").c_str());
    ASSERT_NE(wf, nullptr);
    EXPECT_EQ(DBgetVariableLong(wf, "system.filegenerations", 0, 8), 3) << "globals are saved";
    EXPECT_EQ(DBgetVariableText(wf, "System.cmdline", v, "", 2), 0) << "the base block is not";
    DBcloseWorkfile(wf);
}

TEST(WorkFileOpen, ForeignAndTruncatedFilesAreRefusedUntouched) {
    std::string d = tempDir("open");
    std::ofstream(d + "/text.wfl") << "kein SQLite";
    std::ofstream(d + "/trunc.wfl") << std::string("SQLite format 3\0", 16) << "abc";
    for (const char* name : {"/text.wfl", "/trunc.wfl"}) {
        std::string p = d + name;
        struct stat before{};
        stat(p.c_str(), &before);
        EXPECT_EQ(DBopenWorkfile(p.c_str()), nullptr) << name;
        struct stat after{};
        stat(p.c_str(), &after);
        EXPECT_EQ(before.st_size, after.st_size) << name;
    }
    mkdir((d + "/ordner.wfl").c_str(), 0755);
    EXPECT_EQ(DBopenWorkfile((d + "/ordner.wfl").c_str()), nullptr);
}

TEST(Input, ListsFilesAndPushBack) {
    std::string d = tempDir("input");
    WorkFile* wf = DBopenWorkfile((d + "/i.wfl").c_str());
    ASSERT_NE(wf, nullptr);
    // A session opened without PelmarPC_Init has no io pipes: the operations refuse, they do not crash.
    EXPECT_EQ(DBgetIOpipes(wf), nullptr);
    EXPECT_NE(IOpushInputToCMD(nullptr, IOstringToCmd("a\nb")), 0);
    RawRecord* r = IOstringToCmd("eins\n\nzwei\n");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->text, "eins");
    ASSERT_NE(r->next, nullptr);
    EXPECT_STREQ(r->next->text, "");
    ASSERT_NE(r->next->next, nullptr);
    EXPECT_STREQ(r->next->next->text, "zwei");
    EXPECT_EQ(r->next->next->next, nullptr);
    RawRecord* c = IOcopyBefehl(r);
    IOfreeBefehl(r);
    EXPECT_STREQ(c->next->next->text, "zwei");
    IOfreeBefehl(c);
    EXPECT_EQ(IOstringToCmd(""), nullptr);
    DBcloseWorkfile(wf);
}
