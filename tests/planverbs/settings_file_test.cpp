// Settings command files: SaveSettings writes the session's state as command lines with their answers, and
// running the file gives the state back.
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "session.h"

using namespace testing_session;

namespace {

std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

std::string variable(WorkFile* ctx, const char* name, int kind = 8) {
    char buf[256];
    if (!DBgetVariableText(ctx, name, buf, "", kind)) return "<unset>";
    return buf;
}

class SettingsFile : public SessionTest {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        SessionTest::SetUp();
        dir = std::filesystem::temp_directory_path() / ("tervalo-settings-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        DBsetVariableLong(ctx, "SYSTEM.fileGenerations", 0, 8);
    }
    void TearDown() override {
        std::filesystem::remove_all(dir);
    }
    std::string file(const char* name) { return (dir / name).string(); }
};

} // namespace

// The map services' form: the first line and the display section alone; running it undoes a marking.
TEST_F(SettingsFile, ChooseSignaturWritesTheDisplayParametersAndRunningItRestoresThem) {
    ASSERT_EQ(run("_DisplaySettings 1 7 0 1 00ff00 0 3 0 0 0 0\nAnyModify ROOT XFLAG 38 150 2\n"), 0) << Output::take();
    ASSERT_EQ(run("SaveSettings \"" + file("set.cmd") + "\" /CHOOSE /SIGNATUR\n"), 0) << Output::take();
    std::vector<std::string> lines = linesOf(slurp(file("set.cmd")));
    ASSERT_EQ(lines.size(), 1u + 1160u + 1u);
    EXPECT_EQ(lines[0], "AnyModify global flag 25 1");
    EXPECT_EQ(lines[1], "_DisplaySettings 0 1 0 0 0 0 0 0 0 0 0");
    EXPECT_EQ(lines[1 + 116 + 6], "_DisplaySettings 1 7 0 1 ff00 0 3 0 0 0 0");
    EXPECT_EQ(lines[1 + 2 * 116 + 16 + 38], "AnyModify ROOT XFLAG 38 150 2");
    EXPECT_EQ(lines.back(), "");
    // The marking of the map services, then the file.
    ASSERT_EQ(run(" _DisplaySettings 1 \"07\" 0 1 ffaaff 0 0 0 0 0 0\n _DisplaySettings 1 \"04\" -1 0 0 0 0 0 0 1 30\n"
                  "AnyModify ROOT XFLAG 38 90 2\n"),
              0);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 128, 1), 0xffaaff);
    run("@\"" + file("set.cmd") + "\"\n");
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 128, 1), 0x00ff00);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 7 + 64, 1), 3);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 4 + 0, 1), 0);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 4 + 256, 1), 0);
    EXPECT_EQ(DBgetParameterValueLong(ctx, 512 + 38, 2), 150);
    run("_DisplaySettings 1 7 0 0 0 0 0 0 0 0 0\nAnyModify ROOT XFLAG 38 0 2\n");
    // CHOOSE alone writes the first line only; no register open writes no register lines.
    ASSERT_EQ(run("SaveSettings \"" + file("none.cmd") + "\" /CHOOSE /GDV\n"), 0);
    EXPECT_EQ(slurp(file("none.cmd")), "AnyModify global flag 25 1\n");
}

// Values come out on one line and back whole; volatile variables stay out, hidden ones are marked.
TEST_F(SettingsFile, VariablesAreEscapedOnOneLineAndComeBackWhole) {
    const std::string value = "a \"quoted\" back\\slash\nsecond line";
    ASSERT_EQ(DBsetVariableText(ctx, "Test.Settings.Value", value.c_str(), 8), 0);
    ASSERT_EQ(run("InitializeParameter VOLATILE Test.Settings.Fleeting VALUE/x\n"
                  "InitializeParameter Test.Settings.Hidden VALUE/h HIDDEN\n"),
              0)
        << Output::take();
    ASSERT_EQ(run("SaveSettings \"" + file("vars.cmd") + "\" /CHOOSE /VARS /HIDDENVARS\n"), 0);
    std::string text = slurp(file("vars.cmd"));
    EXPECT_NE(text.find("InitializeParameter Test.Settings.Value \"VALUE/a \"\"quoted\"\" back\\\\slash\\nsecond line\"\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Test.Settings.Fleeting"), std::string::npos);
    EXPECT_NE(text.find("InitializeParameter Test.Settings.Hidden \"VALUE/h\" /HIDDEN\n"), std::string::npos) << text;
    DBsetVariableText(ctx, "Test.Settings.Value", "changed", 8);
    run("@\"" + file("vars.cmd") + "\"\n");
    EXPECT_EQ(variable(ctx, "Test.Settings.Value"), value);
}

// Tables, menus, procedures and character tables, each in its section's form.
TEST_F(SettingsFile, TablesMenusProceduresAndCharacterTablesAreWrittenInTheirForms) {
    // Three symbol tables answer the clearing question yes, no, no.
    DBSegment* symbols = DBaddSegment(ctx, 65534);
    for (const char* n : {"eins", "zwei", "drei"})
        DBaddPlan(symbols, n, 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, -2, "", 0.01);
    // A menu bar with a hidden entry and a tool bar whose hidden entry carries a tip.
    DBSegment* menus = DBaddSegment(ctx, 65511);
    auto entry = [](DBPlan* p, int type, int hidden, const char* text) {
        DBObject* o = DBaddObject(p, nullptr, 0);
        std::string t = std::to_string(type), h = std::to_string(hidden);
        DBaddInfo(o, "TYPE", t.c_str(), static_cast<int>(t.size() + 1), 1);
        DBaddInfo(o, "INVISIBLE", h.c_str(), static_cast<int>(h.size() + 1), 1);
        DBaddInfo(o, "TEXT", text, static_cast<int>(std::strlen(text) + 1), 1);
    };
    DBPlan* bar = DBaddPlan(menus, "Haupt", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, 7, "", 0.01);
    entry(bar, 1, 0, "Datei");
    entry(bar, 1, 1, "Drucken");
    DBPlan* tools = DBaddPlan(menus, "Werkzeug", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, 7, "", 0.01);
    entry(tools, 9, 1, "Zoom|Vergr\xc3\xb6\xc3\x9f" "ern");
    // A character table named by a number with a header, and one named by a word.
    DBSegment* fonts = DBaddSegment(ctx, 65532);
    DBPlan* digits = DBaddPlan(fonts, "3Normschrift", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, -2, "", 0.01);
    DBaddInformationRecord(reinterpret_cast<DBItem*>(digits), "Quelle", "normschrift.sym", 16);
    DBaddPlan(fonts, "Schmuck", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, -2, "", 0.01);
    // A definition reads its lines from the input: from a command file.
    std::ofstream(file("define.cmd")) << "DefineProcedure Gruss /SILENT\nEcho \"Hallo\"\tWelt\nEndProcedure\n";
    ASSERT_EQ(run("@\"" + file("define.cmd") + "\"\n"), 0) << Output::take();

    ASSERT_EQ(run("SaveSettings \"" + file("all.cmd") + "\" /CHOOSE /SYMBOLS /MENUES /PROCS /FONTS\n"), 0);
    std::string text = slurp(file("all.cmd"));
    EXPECT_NE(text.find("AnyModify global flag 25 1\nLoadTable SY eins\nj\nLoadTable SY zwei\nn\nLoadTable SY drei\nn\n\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("ModifyMenuEntry AUS \"Haupt\" \"Drucken\" WINDOW/-2,-1\n\n"
                        "ModifyMenuEntry AUS \"Werkzeug\" \"Zoom\" WINDOW/-2,-1\n\n\n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("\"Datei\""), std::string::npos);
    EXPECT_NE(text.find("\033DefineProcedure Gruss /SILENT\nEcho \"Hallo\"\\tWelt\\n\\033EndProcedure\\n\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\033Begin\n\033Declare plan\n\033Value plan DBquery($name from open plan /noq)\n"
                        "\033DeletePlan \"NAM/3Normschrift\" TYP/65532\nj\n\033New /NODELETE\n3Normschrift\nRUZ\n1\n"
                        "65532\n1\n1\n0 0 1 1\n\033MHD \"LBL/Quelle\" \"TXT/normschrift.sym\" /FORCE\n\033ClosePlan\n"
                        "\033SelectPlan\n%%input(Value(plan))\n\033End\n\n\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("Schmuck"), std::string::npos);
    DBdeleteSegment(symbols);
    DBdeleteSegment(menus);
    DBdeleteSegment(fonts);
}

// Running the character-table section makes the table again and opens the plan that was open before: the
// answer line of SelectPlan is the value of the block variable that kept the plan's name.
TEST_F(SettingsFile, CharacterTablesComeBackAndThePlanOpenBeforeIsOpenAgain) {
    DBSegment* fonts = DBaddSegment(ctx, 65532);
    DBPlan* digits =
        DBaddPlan(fonts, "4Blockschrift", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, -2, "", 0.01);
    DBaddInformationRecord(reinterpret_cast<DBItem*>(digits), "Quelle", "block.sym", 10);
    ASSERT_EQ(run("SaveSettings \"" + file("fonts.cmd") + "\" /CHOOSE /FONTS\n"), 0) << Output::take();
    DBSegment* work = DBaddSegment(ctx, 150);
    DBPlan* arbeit = DBaddPlan(work, "Arbeit", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 0, 0, 0, -2, "", 0.01);
    ASSERT_EQ(run("SelectPlan NAM/Arbeit\n"), 0) << Output::take();
    ASSERT_EQ(DBgetOpenPlan(ctx), arbeit);
    Output::take();

    run("@\"" + file("fonts.cmd") + "\"\n");
    std::string out = Output::take();
    DBPlan* open = DBgetOpenPlan(ctx);
    PlanSettings ps{};
    if (open) DBreturnPlanSettings(open, &ps, 1);
    EXPECT_STREQ(open ? ps.name : "<none>", "Arbeit") << out;
    EXPECT_NE(DBplanOfSegmentByName(DBsegmentFromID(ctx, 65532), "4Blockschrift"), nullptr) << out;
    EXPECT_EQ(out.find("Value(plan)"), std::string::npos) << out;
    DBdeleteSegment(work);
    if (DBSegment* f = DBsegmentFromID(ctx, 65532)) DBdeleteSegment(f);
}

// Without a name the command asks; an empty answer writes "defaultSettings" in the batch folder. A file that
// cannot be made is a failure.
TEST_F(SettingsFile, TheDefaultNameGoesToTheBatchFolderAndAnUnwritableFileFails) {
    ASSERT_EQ(run("InitializeParameter PLM$BATCH " + dir.string() + "\n"), 0);
    ASSERT_EQ(run("SaveSettings /CHOOSE\n\n"), 0) << Output::take();
    EXPECT_EQ(slurp(dir / "defaultSettings.CMD"), "AnyModify global flag 25 1\n");
    ASSERT_EQ(run("SaveSettings /CHOOSE\neigene\n"), 0) << Output::take();
    EXPECT_TRUE(std::filesystem::exists(dir / "eigene.CMD"));
    Output::take();
    EXPECT_EQ(run("SaveSettings \"" + file("missing/folder/x.cmd") + "\"\n"), 1);
    EXPECT_NE(Output::take().find("Datei konnte nicht erzeugt werden"), std::string::npos);
    run("InitializeParameter PLM$BATCH \"\"\n");
}
