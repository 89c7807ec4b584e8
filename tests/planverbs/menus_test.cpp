// Stored window menus: definitions read from the input into the work file, deleted, and shown on windows.
#include "menus.h"

using namespace testing_session;

namespace {

// Adds nothing to MenuTest; the separate name only groups the tests of storing apart from those of
// showing.
class StoredMenus : public MenuTest {};

// Each entry is read as style, attribute, text, position and command lines. Language texts take
// several lines, so a blank line closes them; a plain text is a single line and needs none. A
// blank line also closes the commands, and a blank line where the next style would stand ends the
// definition.
const char* kHaupt = "DefineWindowMenu NAME/Haupt\n"
                     "MIS_STRING\n0\nDE:SPRACHE:Datei\nEN:SPRACHE:File\n\n0\nEcho "
                     "datei\n__FIXNUMBER__12\n__LEERZEILE__\nEcho zwei\n\n"
                     "MIS_STRING\n7\nDatei|Neu\nx\nEcho neu\n\n"
                     "\n";

TEST_F(StoredMenus, ADefinitionStoresAHeaderAndOneObjectPerEntry) {
    ASSERT_EQ(runFile(kHaupt), 0) << Output::take();
    std::vector<Elements> o = objects("Haupt");
    // One header plus the two entries of kHaupt. The size is asserted before the elements are
    // indexed, because reading past the end of the vector would be undefined.
    ASSERT_EQ(o.size(), 3u) << Output::take();
    EXPECT_EQ(o[0], (Elements{{"TYPE", "1"}}));
    EXPECT_EQ(o[1]["TEXT"], "Datei");
    EXPECT_EQ(o[1]["TEXT_DE"], "Datei");
    EXPECT_EQ(o[1]["TEXT_EN"], "File");
    EXPECT_EQ(o[1]["LANG_RES"], "1");
    // The __FIXNUMBER__12 line stands among the commands in the input but is taken out of them and
    // kept as an element of its own.
    EXPECT_EQ(o[1]["NUMBER"], "12");
    // A real blank line would end the commands, so __LEERZEILE__ stands for one and is stored as
    // an empty line between the two Echo commands.
    EXPECT_EQ(o[1]["EXECUTION"], "Echo datei\n\nEcho zwei\n");
    EXPECT_EQ(o[1]["STYLE"], "MIS_STRING");
    EXPECT_EQ(o[1]["ATTRIBUTE"], "0");
    EXPECT_EQ(o[1]["POSITION"], "0");
    EXPECT_EQ(o[1]["ICON"], "");
    // Asked with count(), since comparing with an empty string would not tell a missing element
    // from one that is stored empty.
    EXPECT_EQ(o[1].count("HELPNAME"), 0u);
    // A plain text line is the text; no language elements.
    EXPECT_EQ(o[2], (Elements{{"STYLE", "MIS_STRING"},
                              {"ATTRIBUTE", "7"},
                              {"TEXT", "Datei|Neu"},
                              {"POSITION", "x"},
                              {"EXECUTION", "Echo neu\n"},
                              {"ICON", ""}}));
}

// What a switch fixes is no longer read per entry. With style, attribute and position given, the
// input shrinks to help line, text, icon and commands; the icon line is there because /ICON is
// set.
TEST_F(StoredMenus, SwitchesGiveEveryEntryItsStyleAttributePositionAndIcon) {
    ASSERT_EQ(
        runFile("DefineWindowMenu /STATUSBAR NAME/Status /STYLE/S /ATTRIBUTE/3 /POSITION/2 /ICON /SILENT\n"
                "DE:HELP:Feldhilfe\nFeld\nein.ico\nEcho feld\n\n"
                "\n\n"),
        0);
    std::vector<Elements> o = objects("Status");
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0]["TYPE"], "6");
    EXPECT_EQ(o[1], (Elements{{"STYLE", "S"},
                              {"ATTRIBUTE", "3"},
                              {"TEXT", "Feld"},
                              {"HELPNAME", "Feldhilfe"},
                              {"POSITION", "2"},
                              {"EXECUTION", "Echo feld\n"},
                              {"ICON", "ein.ico"}}))
        << Output::take();
}

// The segment 65511 holds the stored menus and does not exist until one is defined. Even a menu
// without entries creates it, and the menu then consists of its header alone.
TEST_F(StoredMenus, AnEmptyFirstLineStoresAMenuWithoutEntriesAndTheFirstMenuMakesTheSegment) {
    EXPECT_EQ(DBsegmentFromID(ctx, 65511), nullptr);
    ASSERT_EQ(runFile("DefineWindowMenu /POPUP NAME/Leer\n\n"), 0);
    ASSERT_NE(DBsegmentFromID(ctx, 65511), nullptr);
    EXPECT_EQ(objects("Leer"), (std::vector<Elements>{{{"TYPE", "2"}}}));
}

TEST_F(StoredMenus, ADefinitionEndingInsideAnEntryDropsThatEntry) {
    // The three tails break off the second entry after the style, after the attribute and after
    // the text, each time with a blank line where the next value is due.
    for (const char* tail : {"MIS_STRING\n\n", "MIS_STRING\n0\n\n", "MIS_STRING\n0\nZwei\n\n"}) {
        // The "j" answers the question whether the existing menu is to be replaced. From the
        // second round on Kurz is there from the round before, so the answer is needed.
        std::string text =
            std::string("DefineWindowMenu NAME/Kurz\nj\nMIS_STRING\n0\nEins\n0\nEcho eins\n\n") + tail + "\n";
        // In the first round there is no segment and so no menu to replace. No question is asked,
        // and a "j" left in the text would be read as the style of the first entry.
        if (!DBsegmentFromID(ctx, 65511)) text.erase(text.find("j\n"), 2);
        ASSERT_EQ(runFile(text), 0);
        std::vector<Elements> o = objects("Kurz");
        // Header and "Eins". Because every later round replaces the menu, the count stays at two
        // instead of growing.
        ASSERT_EQ(o.size(), 2u) << tail;
        EXPECT_EQ(o[1]["TEXT"], "Eins");
    }
}

TEST_F(StoredMenus, ForbiddenWindowsAreStoredForToolBarsOnly) {
    ASSERT_EQ(runFile("DefineWindowMenu /TOOLBAR NAME/TB FORBIDDEN/main,dock,Keller\n\n"), 0);
    EXPECT_NE(Output::take().find("Keller"), std::string::npos);
    // The known words main and dock are stored together as the one number #17. The unknown word
    // Keller is named in the output and does not stop the definition.
    EXPECT_EQ(objects("TB"), (std::vector<Elements>{{{"TYPE", "9"}, {"FORBIDDEN", "#17"}}}));
    ASSERT_EQ(runFile("DefineWindowMenu /MENUEBAR NAME/MB FORBIDDEN/main\n\n"), 0);
    EXPECT_EQ(objects("MB"), (std::vector<Elements>{{{"TYPE", "1"}}}));
}

// Defining a name that exists asks up to two questions: replace, and after a "n", append. The
// steps build on each other, so each one expects the state the previous one left in M.
TEST_F(StoredMenus, AnExistingMenuIsReplacedAppendedToOrLeftAsItIs) {
    ASSERT_EQ(runFile("DefineWindowMenu NAME/M\nS\n0\nAlt\n0\nEcho alt\n\n\n"), 0);
    // No and no: unchanged.
    ASSERT_EQ(runFile("DefineWindowMenu NAME/M /POPUP\nn\nn\nS\n0\nNeu\n0\nEcho neu\n\n\n"), 0);
    std::vector<Elements> o = objects("M");
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0]["TYPE"], "1");
    EXPECT_EQ(o[1]["TEXT"], "Alt");
    // No, then yes: appended behind; the kept header keeps its kind.
    ASSERT_EQ(runFile("DefineWindowMenu NAME/M /POPUP\nn\nj\nS\n0\nDazu\n0\nEcho dazu\n\n\n"), 0);
    o = objects("M");
    ASSERT_EQ(o.size(), 3u);
    EXPECT_EQ(o[0]["TYPE"], "1");
    EXPECT_EQ(o[2]["TEXT"], "Dazu");
    // Yes: replaced. A name that differs only in case names the same menu.
    ASSERT_EQ(runFile("DefineWindowMenu NAME/M /POPUP\nj\nS\n0\nNeu\n0\nEcho neu\n\n\n"), 0);
    o = objects("M");
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0]["TYPE"], "2");
    EXPECT_EQ(o[1]["TEXT"], "Neu");
    // Here the lower-case name meets the stored M: two "n" leave its header and entry untouched.
    ASSERT_EQ(runFile("DefineWindowMenu NAME/m\nn\nn\n\n"), 0);
    EXPECT_EQ(objects("M").size(), 2u);
    ASSERT_EQ(runFile("DefineWindowMenu NAME/m\nj\n\n"), 0);
    // Replacing takes over the new spelling. The lookup by objects() is exact, so M is now empty
    // and m has just its header.
    EXPECT_EQ(objects("M").size(), 0u);
    EXPECT_EQ(objects("m").size(), 1u);
}

// With /ASK_EXECUTE two command sequences follow the blank line that ends the entries, each closed
// by a blank line. An empty first sequence leaves no element, while the second is stored even when
// it is empty.
TEST_F(StoredMenus, AskExecuteStoresTheCommandSequencesOfTheHeader) {
    ASSERT_EQ(runFile("DefineWindowMenu NAME/A /ASK_EXECUTE\n\n\n"), 0);
    EXPECT_EQ(objects("A"), (std::vector<Elements>{{{"TYPE", "1"}, {"EXEC_AFTER_DISPLAY", ""}}}));
    ASSERT_EQ(runFile("DefineWindowMenu NAME/B /ASK_EXECUTE\n\nEcho vorher\n\nEcho nachher\n\n"), 0);
    EXPECT_EQ(objects("B"), (std::vector<Elements>{{{"TYPE", "1"},
                                                    {"EXEC_BEFORE_DISPLAY", "Echo vorher\n"},
                                                    {"EXEC_AFTER_DISPLAY", "Echo nachher\n"}}}));
}

TEST_F(StoredMenus, AnEmptyNameEndsTheCommandAndHelpAnswersOne) {
    EXPECT_EQ(runFile("DefineWindowMenu\n\n"), 0);
    // The command ended before storing anything, so not even the segment was made, although the
    // answer was 0.
    EXPECT_EQ(DBsegmentFromID(ctx, 65511), nullptr);
    EXPECT_EQ(run("DefineWindowMenu /HELP\n"), 1);
    EXPECT_NE(Output::take().find("DefineWindowMenu [/MENUEBAR"), std::string::npos);
    EXPECT_EQ(run("DeleteWindowMenu /HELP\n"), 1);
}

// Deleting compares names exactly, unlike defining, where a different case still finds the menu.
// The answer is 2 when there is no segment at all, but 0 when the segment is there and only the
// name is unknown.
TEST_F(StoredMenus, DeleteWindowMenuDeletesTheMenuOfThatExactName) {
    EXPECT_EQ(run("DeleteWindowMenu NAME/X\n"), 2);
    ASSERT_EQ(runFile("DefineWindowMenu NAME/X\n\nDefineWindowMenu NAME/Y\n\n"), 0);
    // Empties the collected output, so that the next take() holds nothing but what the delete
    // wrote.
    Output::take();
    EXPECT_EQ(run("DeleteWindowMenu NAME/x\n"), 0);
    EXPECT_NE(Output::take().find("nicht gespeichert"), std::string::npos);
    EXPECT_NE(menuPlan("X"), nullptr);
    // /SILENT suppresses the message only; the answer stays 0.
    EXPECT_EQ(run("DeleteWindowMenu NAME/x /SILENT\n"), 0);
    EXPECT_EQ(Output::take().find("nicht gespeichert"), std::string::npos);
    EXPECT_EQ(run("DeleteWindowMenu NAME/X\n"), 0);
    EXPECT_EQ(menuPlan("X"), nullptr);
    EXPECT_NE(menuPlan("Y"), nullptr);
    // Without NAME/ the name is read from the next input line.
    EXPECT_EQ(runFile("DeleteWindowMenu\nY\n"), 0);
    EXPECT_EQ(menuPlan("Y"), nullptr);
}

// ---- Showing ----

class ShownMenus : public MenuTest {};

TEST_F(ShownMenus, AMenuBarIsShownWithItsEntriesInTheSessionLanguage) {
    ASSERT_EQ(runFile(kHaupt), 0);
    // The lower-case name finds Haupt: showing ignores case, as defining does and deleting does
    // not.
    ASSERT_EQ(run("DisplayWindowMenu NAME/haupt WINDOW/-3\n"), 0) << Output::take();
    EXPECT_EQ(menus(1, -3), "Datei = Echo datei ; Echo zwei\nDatei|Neu = Echo neu\n");
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>("EN"));
    ASSERT_EQ(run("DisplayWindowMenu NAME/Haupt WINDOW/-4\n"), 0);
    // The first entry now takes its EN text. The second was stored without language texts, so its
    // plain text appears in both languages.
    EXPECT_EQ(menus(1, -4), "File = Echo datei ; Echo zwei\nDatei|Neu = Echo neu\n");
    // Picking an entry runs its command.
    Output::take();
    EXPECT_EQ(IOmenuPick(pipes(), 1, -4, "File"), 0);
    // "zwei" comes from the second command of the entry, so finding it shows that the run went
    // past the first command and the empty line between them.
    EXPECT_NE(Output::take().find("zwei"), std::string::npos);
    // DELETE takes the entries off again and makes no menu.
    ASSERT_EQ(run("DisplayWindowMenu NAME/Haupt WINDOW/-4 /DELETE\n"), 0);
    EXPECT_EQ(menus(1, -4), "");
    EXPECT_EQ(run("DisplayWindowMenu NAME/Haupt WINDOW/-5 /DELETE /POPUP\n"), 0);
    EXPECT_EQ(menus(2, -5), "<none>");
}

// The same split as in deleting: no segment answers 2, whereas a name without a match answers 0,
// shows nothing and writes nothing.
TEST_F(ShownMenus, WithoutTheSegmentTheAnswerIsTwoAndANameThatMatchesNothingShowsNothing) {
    EXPECT_EQ(run("DisplayWindowMenu NAME/Haupt WINDOW/-2\n"), 2);
    ASSERT_EQ(runFile(kHaupt), 0);
    Output::take();
    EXPECT_EQ(run("DisplayWindowMenu NAME/Keins WINDOW/30\n"), 0);
    EXPECT_EQ(menus(1, 30), "");
    EXPECT_EQ(Output::take(), "");
    EXPECT_EQ(run("DisplayWindowMenu /HELP\n"), 1);
    // The window and the names are asked for; an empty name ends the command.
    EXPECT_EQ(runFile("DisplayWindowMenu\n31\nHaupt\n"), 0);
    EXPECT_NE(menus(1, 31).find("Datei|Neu"), std::string::npos);
    EXPECT_EQ(runFile("DisplayWindowMenu WINDOW/32\n\n"), 0);
    EXPECT_EQ(menus(1, 32), "");
}

// The tool bar is stored with the window kinds it must not appear on. One call shows a menu bar
// and this tool bar, so the answer 5 can come from the second name while the first has already
// taken effect.
TEST_F(ShownMenus, AToolBarIsKeptOffTheWindowsItsBarNames) {
    ASSERT_EQ(runFile("DefineWindowMenu /TOOLBAR NAME/TB FORBIDDEN/MAIN,DETAIL,DOCK\n"
                      "BTNS_WHOLEDROPDOWN\n0\nZoom|Hilfe|zoom.bmp\n0\nZoomIn 2\n\n\n"
                      "DefineWindowMenu NAME/Haupt\nS\n0\nEins\n0\nEcho eins\n\n\n"),
              0);
    // The word is the window kind expected in the message, and nullptr marks the window that is
    // not barred. Detail and dock appear with two window numbers each, so the check cannot rest on
    // one fixed number.
    struct Case {
        int window;
        int result;
        const char* word;
    } cases[] = {{-2, 5, "\"Planfenster\""},
                 {-3, 5, "\"Detailfenster\""},
                 {-9, 5, "\"Detailfenster\""},
                 {40, 5, "\"Dockfenster\""},
                 {-1, 0, nullptr},
                 {-10, 5, "\"Dockfenster\""}};
    for (const Case& c : cases) {
        Output::take();
        std::string line = "DisplayWindowMenu NAME/Haupt,TB WINDOW/" + std::to_string(c.window) + "\n";
        EXPECT_EQ(run(line), c.result) << line;
        std::string out = Output::take();
        // Menus before the barred one stay shown.
        EXPECT_NE(menus(1, c.window).find("Eins"), std::string::npos) << line;
        if (c.word) {
            EXPECT_NE(out.find(c.word), std::string::npos) << line << out;
            EXPECT_EQ(menus(5, c.window), "<none>") << line;
        } else {
            // Bitmap size unset: big bitmaps.
            EXPECT_EQ(menus(5, c.window), "Zoom|Hilfe|zoom.bmp = ZoomIn 2\n") << line;
        }
    }
    Output::take();
    // /SILENT removes the message but not the answer 5, so a caller can still see that the bar was
    // refused.
    EXPECT_EQ(run("DisplayWindowMenu NAME/TB WINDOW/-2 /SILENT\n"), 5);
    EXPECT_EQ(Output::take(), "");
}

// The kinds are 3 for small, 4 for normal and 5 for big. Small wins from either side: /SMALL beats
// the setting BIG, and the setting SMALL beats /BIG. /BIG does raise NORMAL to 5. An unknown
// setting counts as normal, an unset one as big.
TEST_F(ShownMenus, TheBitmapSizeOfAToolBarComesFromTheSwitchesAndTheSetting) {
    ASSERT_EQ(runFile("DefineWindowMenu /TOOLBAR NAME/TB\nS\n0\nA\n0\nEcho a\n\n\n"), 0);
    struct Case {
        const char* setting;
        const char* switches;
        int kind;
    } cases[] = {{nullptr, "", 5},     {"small", "", 3},     {"Normal", "", 4},    {"anders", "", 4},
                 {"BIG", "/SMALL", 3}, {"SMALL", "/BIG", 3}, {"NORMAL", "/BIG", 5}};
    // Every case gets a window of its own; on a shared one, the bars of earlier cases would still
    // be found.
    int window = 50;
    for (const Case& c : cases) {
        // The variable keeps its value from case to case, so the row that needs it unset has to
        // stay first in the table.
        if (c.setting) DBsetVariableText(ctx, "SYSTEM.BitmapSize", c.setting, 8);
        std::string line =
            "DisplayWindowMenu NAME/TB WINDOW/" + std::to_string(window) + " " + c.switches + "\n";
        EXPECT_EQ(run(line), 0);
        // All three sizes are probed, so a bar that appeared in the wrong size, or in two sizes at
        // once, is noticed as well.
        for (int kind = 3; kind <= 5; ++kind)
            EXPECT_EQ(menus(kind, window) != "<none>", kind == c.kind)
                << line << " " << (c.setting ? c.setting : "");
        ++window;
    }
}

TEST_F(ShownMenus, HiddenEntriesArePassedOverAndPositionsPlaceTheOthers) {
    ASSERT_EQ(
        runFile(
            "DefineWindowMenu /STATUSBAR NAME/St\nS\n0\nEins\nx\nE1\n\nS\n0\nZwei\nx\nE2\n\n"
            "S\n0\nDrei\nx\nE3\n\nS\n0\nVier\nx\nE4\n\nS\n0\nFuenf\nx\nE5\n\nS\n0\nSechs\n3\nE6\n\n\n"
            "DefineWindowMenu NAME/Mb\nS\n0\nA\nx\nEcho a\n\nS\n0\nB\nx\nEcho b\n\nS\n0\nC\nx\nEcho c\n\n\n"),
        0);
    DBPlan* st = menuPlan("St");
    // The first object is the header, so two steps lead past "Eins" to "Zwei".
    DBObject* zwei = DBnextObjectOfPlan(DBnextObjectOfPlan(DBfirstObjectOfPlan(st)));
    DBfindChangeInfoElement(zwei, "INVISIBLE", "1", 2, 1);
    ASSERT_EQ(run("DisplayWindowMenu NAME/St WINDOW/60\n"), 0);
    // Positions count from 0 among the entries shown. With Zwei hidden, Fuenf stands at 3, and
    // Sechs with position 3 goes in before it; counting Zwei would have put Sechs before Vier.
    EXPECT_EQ(menus(6, 60), "Eins = E1\nDrei = E3\nVier = E4\nSechs = E6\nFuenf = E5\n");
    // POSITION 2 places the entry before the third one; "q" appends.
    ASSERT_EQ(run("DisplayWindowMenu NAME/Mb WINDOW/61\n"), 0);
    // Position 0 puts Z in front of the shown entries. The menu Mp is then added to this bar, and
    // its position 2 counts Z and A too, so P lands before B.
    IOaddItemToMenu(pipes(), 1, 61, 0, 0, "Z", 0, 0, "Echo z", 0, nullptr, nullptr, 0);
    ASSERT_EQ(runFile("DefineWindowMenu NAME/Mp\nS\n0\nP\n2\nEcho p\n\nS\n0\nQ\nq\nEcho q\n\n\n"), 0);
    ASSERT_EQ(run("DisplayWindowMenu NAME/Mp WINDOW/61\n"), 0);
    EXPECT_EQ(menus(1, 61), "Z = Echo z\nA = Echo a\nP = Echo p\nB = Echo b\nC = Echo c\nQ = Echo q\n");
}

TEST_F(ShownMenus, TheCommandSequencesRunBeforeAndAfterWithTheArgumentsInABlock) {
    ASSERT_EQ(runFile("DefineWindowMenu NAME/H /ASK_EXECUTE\nS\n0\nEins\n0\nEcho eins\n\n\n"
                      "Echo vorher\n\nEcho nachher\n\n"),
              0);
    Output::take();
    ASSERT_EQ(run("DisplayWindowMenu NAME/H WINDOW/70\n"), 0);
    std::string out = Output::take();
    std::size_t before = out.find("vorher"), after = out.find("nachher");
    // Both finds are checked first, since npos is the largest value and a missing "nachher" would
    // pass the comparison below.
    ASSERT_NE(before, std::string::npos) << out;
    ASSERT_NE(after, std::string::npos) << out;
    EXPECT_LT(before, after);
    EXPECT_EQ(menus(1, 70), "Eins = Echo eins\n");
}

TEST_F(ShownMenus, ADefaultWindowOpensADialogAndShowsItsToolBar) {
    EXPECT_EQ(run("CreateDefaultWindow NAME/Maus TOOLBAR/TB:Maus\n"), 0);
    ASSERT_EQ(runFile("DefineWindowMenu /TOOLBAR NAME/Werkzeug\nS\n0\nZoom\n0\nZoomIn 2\n\n\n"), 0);
    PlanSettings ps{};
    DBreturnPlanSettings(menuPlan("Werkzeug"), &ps, 1);
    // The window number is the plan id of the tool bar with its top bit cleared, which keeps it
    // from turning negative as an int. The same tool bar therefore gives the same number each
    // time.
    const int expected = static_cast<int>(ps.planId & 0x7FFFFFFFu);
    Output::take();
    std::string number = runText("CreateDefaultWindow NAME/Werkzeuge TOOLBAR/werkzeug\n");
    EXPECT_EQ(number, std::to_string(expected));
    EXPECT_NE(Output::take().find("Fenster " + number), std::string::npos);
    int x = 0, y = 0, w = 0, h = 0;
    char title[100] = "";
    ASSERT_EQ(IOdialogPlace(pipes(), expected, &x, &y, &w, &h, title, sizeof title), 0);
    EXPECT_STREQ(title, "Werkzeuge");
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({20, 40, 205, 90}));
    EXPECT_EQ(menus(5, expected), "Zoom = ZoomIn 2\n");
    char* definition = SYSmessageString("DialogDefine", expected, 0);
    ASSERT_NE(definition, nullptr);
    EXPECT_NE(std::string(definition).find("CAPTION \"Werkzeuge\""), std::string::npos);
    // The string from SYSmessageString belongs to the caller and has to be released with Free.
    Free(definition);
    // A stored position moves the next window.
    DBsetVariableText(ctx, ("Default.Dialogs.DIALOG." + number + ".POS").c_str(), "5:6", 8);
    EXPECT_EQ(runText("CreateDefaultWindow NAME/Wieder TOOLBAR/Werkzeug\n"), number);
    IOdialogPlace(pipes(), expected, &x, &y, &w, &h, title, sizeof title);
    // Only the place comes from the stored "5:6"; width and height keep the values of the first
    // window.
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({5, 6, 205, 90}));
    // A tool bar that is not stored opens nothing and reports the last window made.
    EXPECT_EQ(runText("CreateDefaultWindow NAME/Nichts TOOLBAR/Fehlt\n"), number);
    // Without a tool bar: a fresh number, or the given one.
    std::string fresh = runText("CreateDefaultWindow NAME/Frei W/300\n");
    EXPECT_NE(fresh, number);
    ASSERT_EQ(IOdialogPlace(pipes(), std::stoi(fresh), &x, &y, &w, &h, title, sizeof title), 0);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(runText("CreateDefaultWindow NAME/Eigen ID/4242\n"), "4242");
    EXPECT_EQ(runFile("CreateDefaultWindow\n\n"), 0);
}

} // namespace

namespace {

TEST_F(ShownMenus, AnEntryOfASubMenuShownAgainComesBackAtItsPlaceAmongItsSiblings) {
    ASSERT_EQ(runFile("DefineWindowMenu NAME/Sub\nS\n0\nExtras|Eins\nx\nE1\n\nS\n0\nExtras|Zwei\nx\nE2\n\n"
                      "S\n0\nExtras|Drei\nx\nE3\n\n\n"),
              0);
    ASSERT_EQ(run("DisplayWindowMenu NAME/Sub WINDOW/62\n"), 0);
    // Z stands behind the sub-menu, so an entry put at the end of the whole bar could be told from
    // one put back among its siblings.
    IOaddItemToMenu(pipes(), 1, 62, 0, 0, "Z", -1, 0, "Echo z", 0, nullptr, nullptr, 0);
    ASSERT_EQ(run("ModifyMenuEntry AUS Sub Extras|Zwei WINDOWS/62\n"), 0);
    EXPECT_EQ(menus(1, 62), "Extras|Eins = E1\nExtras|Drei = E3\nZ = Echo z\n");
    ASSERT_EQ(run("ModifyMenuEntry EIN Sub Extras|Zwei WINDOWS/62\n"), 0);
    EXPECT_EQ(menus(1, 62), "Extras|Eins = E1\nExtras|Zwei = E2\nExtras|Drei = E3\nZ = Echo z\n");
    // A position beyond the sub-menu's entries puts the entry behind its last one, not at the end.
    IOaddItemToMenu(pipes(), 1, 62, 0, 0, "Extras|Vier", 9, 0, "E4", 0, nullptr, nullptr, 0);
    EXPECT_EQ(menus(1, 62),
              "Extras|Eins = E1\nExtras|Zwei = E2\nExtras|Drei = E3\nExtras|Vier = E4\nZ = Echo z\n");
}

TEST_F(ShownMenus, AToolBarEntryIsRemovedFromTheToolBarOfWhicheverSizeItWasShownWith) {
    IOaddMenuToWindow(pipes(), 3, 63);
    IOaddItemToMenu(pipes(), 3, 63, 0, 0, "Neu", -1, 0, "Echo neu", 0, nullptr, nullptr, 0);
    IOaddItemToMenu(pipes(), 3, 63, 0, 0, "Alt", -1, 0, "Echo alt", 0, nullptr, nullptr, 0);
    // The command says /TOOLBAR without a size, yet the bar was made as kind 3. The entry must be
    // found there, and its neighbour Alt must stay.
    ASSERT_EQ(run("io_DeleteMenueEntry /TOOLBAR /WINDOW/63 Neu\n"), 0);
    EXPECT_EQ(menus(3, 63), "Alt = Echo alt\n");
}

TEST_F(ShownMenus, ASwitchChecksItsButtonInWhicheverToolBarOfTheWindowItStands) {
    // A small tool bar of the start-up file and a big one beside it (the enquiry's); TB names no size.
    IOaddMenuToWindow(pipes(), 3, 64);
    IOaddItemToMenu(pipes(), 3, 64, 0, 0, "Gesamt", -1, 0, "SetFullRange", 0, nullptr, nullptr, 0);
    IOaddMenuToWindow(pipes(), 5, 64);
    IOaddItemToMenu(pipes(), 5, 64, 2, 0, "Layer Kabel|Hilfe|12", -1, 0, "Echo kabel", 0, nullptr, "App", 0);
    // The switch gives just the part of the button text before the first "|", and this is enough
    // to find the button in the big bar.
    ASSERT_EQ(run("SyncSwitchesToVariable EIN Schalter.Kabel TB 64 \"Layer Kabel\"\n"), 0);
    EXPECT_EQ(menus(5, 64), "Layer Kabel|Hilfe|12 [x] = Echo kabel\n");
    EXPECT_EQ(menus(3, 64), "Gesamt = SetFullRange\n");
    ASSERT_EQ(run("SyncSwitchesToVariable AUS Schalter.Kabel TB 64 \"Layer Kabel\"\n"), 0);
    EXPECT_EQ(menus(5, 64), "Layer Kabel|Hilfe|12 = Echo kabel\n");
    // A button of the small bar is marked there, and a name no bar holds marks nothing.
    EXPECT_EQ(IOmenueCheckEntry(pipes(), 64, "Gesamt", 1, 3), 0);
    EXPECT_EQ(menus(3, 64), "Gesamt [x] = SetFullRange\n");
    // A name that is not found answers 1, where the successful mark above answered 0.
    EXPECT_EQ(IOmenueCheckEntry(pipes(), 64, "Gibtsnicht", 1, 3), 1);
    EXPECT_EQ(menus(5, 64), "Layer Kabel|Hilfe|12 = Echo kabel\n");
}

} // namespace
