// Single menu entries: shown directly, kept as pop-up entries, taken off, and the entries of stored menus
// moved, hidden, shown and deleted.
#include "interaction.h"
#include "menus.h"

using namespace testing_session;

namespace {

// Runs the menu commands from command files and single lines and checks them in two places: what
// the windows show, read with menus(), and what the work file stores, read with popups() and
// texts(). A test first defines or displays entries and then changes them, because ModifyMenuEntry
// works on a stored menu and on the windows in its list. MenuTest::SetUp deletes the segments of
// both stores but touches no window menu, so several tests use window numbers of their own, such
// as 80 to 87.
class MenuEntries : public MenuTest {
  protected:
    // Reads the stored pop-up entries of one window: segment 65521 holds a plan for it named PO
    // plus the number, so window -2 is looked up as PO-2. Without the segment the result is empty.
    std::vector<Elements> popups(int window) {
        std::vector<Elements> out;
        DBSegment* s = DBsegmentFromID(ctx, 65521);
        if (!s) return out;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            DBreturnPlanSettings(p, &ps, 1);
            if (std::string(ps.name) != "PO" + std::to_string(window)) continue;
            for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                out.push_back(elementsOf(o));
        }
        return out;
    }
    // Lists the stored entries in order, with the INVISIBLE value in brackets: a hidden A reads as
    // A(1). Objects without TEXT, such as the menu header, are skipped, so index 0 here is the
    // first entry, while in objects() it is the header.
    std::vector<std::string> texts(const char* menu) {
        std::vector<std::string> out;
        for (const Elements& e : objects(menu))
            if (e.count("TEXT"))
                out.push_back(e.at("TEXT") + (e.count("INVISIBLE") ? "(" + e.at("INVISIBLE") + ")" : ""));
        return out;
    }
};

TEST_F(MenuEntries, EntriesGoDirectlyOnTheWindowsWithTheirStyleBits) {
    // The command takes its entries from the lines behind it: an empty line ends an entry's
    // command, and a second empty line ends the list. Leaving one out would make the next command
    // line part of the input.
    ASSERT_EQ(
        runFile("DisplayMenuEntry ID/80 NAME/#7\nMIS_STRING CHECKED\n0\nExtras|Zeigen\nx\nEcho zeigen\n\n"
                "MIS_STRING\n0\nErst\nx\nEcho erst\n\n\n"),
        0)
        << Output::take();
    EXPECT_EQ(menus(1, 80), "Extras|Zeigen = Echo zeigen\nErst = Echo erst\n");
    EXPECT_EQ(IOmenuPick(pipes(), 1, 80, "#7"), 1) << "a name is not a number";
    // Tool-bar entries on the two windows of the answer "3,7".
    ASSERT_EQ(runFile("DisplayMenuEntry /TOOLBAR /SMALL\n3,7\nTBSTYLE_SEP\n0\nLinie\nx\nEcho linie\n\n\n"),
              0);
    EXPECT_EQ(menus(3, 3), "Linie = Echo linie\n");
    EXPECT_EQ(menus(3, 7), "Linie = Echo linie\n");
    // The comma separates single windows here, so 5 gets nothing although it lies between 3 and 7.
    // In the WINDOWS list of ModifyMenuEntry the same form means a range.
    EXPECT_EQ(menus(3, 5), "<none>");
    // A status bar takes the first window only.
    ASSERT_EQ(runFile("DisplayMenuEntry /STATUSBAR\n81,82\nS\n0\nFeld\nx\nEcho feld\n\n\n"), 0);
    EXPECT_EQ(menus(6, 81), "Feld = Echo feld\n");
    EXPECT_EQ(menus(6, 82), "<none>");
    EXPECT_EQ(run("DisplayMenuEntry /HELP\n"), 1);
}

TEST_F(MenuEntries, PopupEntriesAreKeptInTheWorkFileAndDeletedByName) {
    ASSERT_EQ(runFile("DisplayMenuEntry /POPUP ID/-2\nS\n0\nExtras\nx\nEcho x\n\n"
                      "S\n0\nExtras|Eins\nx\nEcho eins\n\nS\n0\nExtrasMehr\nx\nEcho mehr\n\n"
                      "MIS_SUBMENU\n0\nUnter\nx\n\n\n"),
              0);
    ASSERT_EQ(runFile("DisplayMenuEntry /POPUP /TEMP ID/-2\nS\n0\nextras\nx\nEcho t\n\n\n"), 0);
    std::vector<Elements> kept = popups(-2);
    // Five entries were given and four are kept: Unter, a MIS_SUBMENU entry without a command, is
    // not stored. The later extras is added beside Extras and does not replace it.
    ASSERT_EQ(kept.size(), 4u);
    EXPECT_EQ(kept[0], (Elements{{"NAM", "Extras"}, {"EXE", "Echo x\n"}}));
    // Comparing the whole map also shows that TMP stands on the entry given with /TEMP and not on
    // the first one.
    EXPECT_EQ(kept[3], (Elements{{"NAM", "extras"}, {"EXE", "Echo t\n"}, {"TMP", "1"}}));
    EXPECT_EQ(menus(2, -2), "<none>") << "nothing is sent to the window";
    ASSERT_EQ(run("io_DeleteMenueEntry /POPUP Extras\n"), 0);
    kept = popups(-2);
    // The name is matched without regard to case and covers the path below it, so Extras,
    // Extras|Eins and the temporary extras all go. ExtrasMehr merely starts with the same letters
    // and stays.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]["NAM"], "ExtrasMehr");
}

TEST_F(MenuEntries, TemporaryEntriesAreTakenOffTogether) {
    ASSERT_EQ(runFile("DisplayMenuEntry ID/83\nS\n0\nFest\nx\nEcho fest\n\n\n"
                      "DisplayMenuEntry ID/83 /TEMP\nS\n0\nT1\nx\nEcho t1\n\nS\n0\nT2\nx\nEcho "
                      "t2\n\nS\n0\nT3\nx\nEcho t3\n\n\n"),
              0);
    EXPECT_EQ(menus(1, 83), "Fest = Echo fest\nT1 = Echo t1\nT2 = Echo t2\nT3 = Echo t3\n");
    // NAME/1 takes off one temporary entry from the end, T3. The next call has no name and takes
    // off the remaining two, while Fest, added without /TEMP, stays.
    ASSERT_EQ(run("io_DeleteMenueEntry /TEMP WINDOW/83 NAME/1\n"), 0);
    EXPECT_EQ(menus(1, 83), "Fest = Echo fest\nT1 = Echo t1\nT2 = Echo t2\n");
    ASSERT_EQ(run("io_DeleteMenueEntry /TEMP WINDOW/83\n"), 0);
    EXPECT_EQ(menus(1, 83), "Fest = Echo fest\n");
    ASSERT_EQ(run("io_DeleteMenueEntry WINDOW/83 fest\n"), 0);
    EXPECT_EQ(menus(1, 83), "");
}

// Two entries share the path Datei, so the menu has a sub-menu as well as plain entries. In
// texts() they stand at 0 Datei|Neu, 1 Datei|Laden, 2 Ansicht and 3 Ende; the tests below rely on
// these places.
const char* kMenu = "DefineWindowMenu NAME/Haupt\n"
                    "S\n0\nDatei|Neu\nx\nEcho neu\n\n"
                    "S\n0\nDatei|Laden\nx\nEcho laden\n\n"
                    "S\n0\nAnsicht\nx\nEcho ansicht\n\n"
                    "S\n0\nEnde\nx\nEcho ende\n\n\n";

TEST_F(MenuEntries, HiddenEntriesComeBackAtTheirPlaceAmongTheVisibleOnes) {
    ASSERT_EQ(runFile("DefineWindowMenu NAME/Flach\nS\n0\nA\nx\nEcho a\n\nS\n0\nB\nx\nEcho b\n\n"
                      "S\n0\nC\nx\nEcho c\n\nS\n0\nD\nx\nEcho d\n\n\n"),
              0);
    ASSERT_EQ(run("DisplayWindowMenu NAME/Flach WINDOW/84\n"), 0);
    ASSERT_EQ(run("ModifyMenuEntry AUS Flach a WINDOWS/84\n"), 0);
    ASSERT_EQ(run("ModifyMenuEntry AUS Flach c WINDOWS/84\n"), 0);
    // Hiding marks the stored entry and leaves it in its place, which is what lets it return to
    // the right position later.
    EXPECT_EQ(texts("Flach"), (std::vector<std::string>{"A(1)", "B", "C(1)", "D"}));
    EXPECT_EQ(menus(1, 84), "B = Echo b\nD = Echo d\n");
    // Hiding it again changes nothing.
    ASSERT_EQ(run("ModifyMenuEntry AUS Flach C WINDOWS/84\n"), 0);
    EXPECT_EQ(texts("Flach")[2], "C(1)");
    // Shown again: one visible entry lies before it.
    ASSERT_EQ(run("ModifyMenuEntry EIN Flach C WINDOWS/84\n"), 0);
    EXPECT_EQ(texts("Flach")[2], "C");
    // A is still hidden, so C, at index 2 in the stored menu, has to go to index 1 on the window.
    // Counting the hidden A as well would put it behind D.
    EXPECT_EQ(menus(1, 84), "B = Echo b\nC = Echo c\nD = Echo d\n");
    ASSERT_EQ(run("ModifyMenuEntry EIN Flach A WINDOWS/84\n"), 0);
    EXPECT_EQ(menus(1, 84), "A = Echo a\nB = Echo b\nC = Echo c\nD = Echo d\n");
    // Already shown: nothing more.
    ASSERT_EQ(run("ModifyMenuEntry EIN Flach C WINDOWS/84\n"), 0);
    // Inserting without looking at the INVISIBLE mark would show C twice here.
    EXPECT_EQ(menus(1, 84), "A = Echo a\nB = Echo b\nC = Echo c\nD = Echo d\n");
    // A hidden entry is left out when the menu is shown later.
    ASSERT_EQ(run("ModifyMenuEntry AUS Flach D WINDOWS/84\n"), 0);
    ASSERT_EQ(run("DisplayWindowMenu NAME/Flach WINDOW/85\n"), 0);
    EXPECT_EQ(menus(1, 85), "A = Echo a\nB = Echo b\nC = Echo c\n");
}

TEST_F(MenuEntries, ASubMenuNameMatchesItsEntriesAndHidingTakesTheSubMenuOff) {
    ASSERT_EQ(runFile(kMenu), 0);
    ASSERT_EQ(run("DisplayWindowMenu NAME/Haupt WINDOW/86\n"), 0);
    ASSERT_EQ(run("ModifyMenuEntry AUS Haupt datei WINDOWS/86\n"), 0);
    EXPECT_EQ(texts("Haupt")[0], "Datei|Neu(1)");
    // The word datei is no complete entry, only the part before the bar, yet both entries below it
    // leave the window.
    EXPECT_EQ(menus(1, 86), "Ansicht = Echo ansicht\nEnde = Echo ende\n");
}

TEST_F(MenuEntries, TheWindowListAddressesRangesOfWindows) {
    ASSERT_EQ(runFile(kMenu), 0);
    for (int w : {-2, -1, 3, 4, 5, 6})
        ASSERT_EQ(run("DisplayWindowMenu NAME/Haupt WINDOW/" + std::to_string(w) + "\n"), 0);
    // The two numbers are the first and last window of a range, so 4 is changed too, while 6 and
    // -2 lie outside and keep Ende.
    ASSERT_EQ(run("ModifyMenuEntry AUS Haupt Ende WINDOWS/3,5\n"), 0);
    for (int w : {3, 4, 5})
        EXPECT_EQ(menus(1, w).find("Ende"), std::string::npos) << w;
    EXPECT_NE(menus(1, 6).find("Ende"), std::string::npos);
    EXPECT_NE(menus(1, -2).find("Ende"), std::string::npos);
    // The form the settings files write: an abbreviation of WINDOWS.
    ASSERT_EQ(run("ModifyMenuEntry AUS Haupt Ansicht WINDOW/-2,-1\n"), 0);
    for (int w : {-2, -1})
        EXPECT_EQ(menus(1, w).find("Ansicht"), std::string::npos) << w;
    EXPECT_NE(menus(1, 6).find("Ansicht"), std::string::npos);
    // Without a list: the plan window.
    ASSERT_EQ(run("ModifyMenuEntry EIN Haupt Ansicht\n"), 0);
    EXPECT_NE(menus(1, -2).find("Ansicht"), std::string::npos);
    // Only window -2 got the entry back. What a window shows can therefore differ from window to
    // window for the same stored menu.
    EXPECT_EQ(menus(1, -1).find("Ansicht"), std::string::npos);
}

TEST_F(MenuEntries, EntriesMoveUpAndDownAndAreDeleted) {
    ASSERT_EQ(runFile(kMenu), 0);
    // A move is one step in the flat stored order, not within a sub-menu: Ansicht changes places
    // with Datei|Laden and ends up between the two Datei entries.
    ASSERT_EQ(run("ModifyMenuEntry UP Haupt Ansicht\n"), 0);
    EXPECT_EQ(texts("Haupt"), (std::vector<std::string>{"Datei|Neu", "Ansicht", "Datei|Laden", "Ende"}));
    ASSERT_EQ(run("ModifyMenuEntry DOWN Haupt Datei|Neu\n"), 0);
    EXPECT_EQ(texts("Haupt"), (std::vector<std::string>{"Ansicht", "Datei|Neu", "Datei|Laden", "Ende"}));
    // texts() leaves the header out, so this checks separately that it is still in front after the
    // moves.
    EXPECT_EQ(objects("Haupt")[0].at("TYPE"), "1");
    ASSERT_EQ(run("DisplayWindowMenu NAME/Haupt WINDOW/87\n"), 0);
    ASSERT_EQ(run("ModifyMenuEntry WEG Haupt Ende WINDOWS/87\n"), 0);
    EXPECT_EQ(texts("Haupt"), (std::vector<std::string>{"Ansicht", "Datei|Neu", "Datei|Laden"}));
    // WEG removes the entry from the stored menu and also from the windows in the list.
    EXPECT_EQ(menus(1, 87).find("Ende"), std::string::npos);
}

TEST_F(MenuEntries, MissingMenusAndEntriesAreReportedOnlyWhenAsked) {
    // No menu is stored yet, which answers 2. Once one exists, a missing entry name or an unknown
    // menu answers 1, and an unknown entry answers 0.
    EXPECT_EQ(run("ModifyMenuEntry AUS Haupt Ende\n"), 2);
    ASSERT_EQ(runFile(kMenu), 0);
    EXPECT_EQ(run("ModifyMenuEntry AUS Haupt\n"), 1);
    EXPECT_EQ(run("ModifyMenuEntry AUS Fehlt Ende\n"), 1);
    Output::take();
    EXPECT_EQ(run("ModifyMenuEntry AUS Haupt Keiner\n"), 0);
    EXPECT_EQ(Output::take().find("No Match"), std::string::npos);
    // Bit 0x10 of the echo flags brings out the No Match message; the return value is 0 with or
    // without it. SetUp clears the bit, so the first try above is silent.
    setEcho(getEcho(ctx) | 0x10u, ctx);
    for (const char* op : {"AUS", "EIN", "WEG"}) {
        EXPECT_EQ(run(std::string("ModifyMenuEntry ") + op + " Haupt Keiner\n"), 0);
        EXPECT_NE(Output::take().find(std::string("ModifyMenuEntry ") + op +
                                      ": No Match Menue <Haupt>, Entry <Keiner>"),
                  std::string::npos)
            << op;
    }
    setEcho(getEcho(ctx) & ~0x10u, ctx);
}

// The settings file names the hidden entries; running it hides them again on the plan and input windows.
TEST_F(MenuEntries, HiddenEntriesComeBackHiddenFromASettingsFile) {
    ASSERT_EQ(runFile(kMenu), 0);
    for (int w : {-2, -1})
        ASSERT_EQ(run("DisplayWindowMenu NAME/Haupt WINDOW/" + std::to_string(w) + "\n"), 0);
    ASSERT_EQ(run("ModifyMenuEntry AUS Haupt Ansicht WINDOWS/-2,-1\n"), 0);
    DBsetVariableLong(ctx, "SYSTEM.fileGenerations", 0, 8);
    ASSERT_EQ(run("SaveSettings \"" + file("menus.cmd") + "\" /CHOOSE /MENUES\n"), 0) << Output::take();
    // The entry is shown again first, so that its absence further down can only come from running
    // the settings file.
    ASSERT_EQ(run("ModifyMenuEntry EIN Haupt Ansicht WINDOWS/-2,-1\n"), 0);
    for (int w : {-2, -1})
        ASSERT_NE(menus(1, w).find("Ansicht"), std::string::npos) << w;
    run("@\"" + file("menus.cmd") + "\"\n");
    for (int w : {-2, -1})
        EXPECT_EQ(menus(1, w).find("Ansicht"), std::string::npos) << w << Output::take();
    EXPECT_EQ(texts("Haupt")[2], "Ansicht(1)");
}

TEST_F(MenuEntries, TheVisibilityOfMenusIsAWindowVariable) {
    // Without a letter the command sets window variable 2, with i variable 12. Without a number
    // the value becomes 0.
    ASSERT_EQ(run("io_SetMenueVisibility 1\n"), 0);
    EXPECT_EQ(IOgetWindowVariable(pipes(), 2), 1.0);
    ASSERT_EQ(run("io_SetMenueVisibility i 3\n"), 0);
    EXPECT_EQ(IOgetWindowVariable(pipes(), 12), 3.0);
    ASSERT_EQ(run("io_SetMenueVisibility\n"), 0);
    EXPECT_EQ(IOgetWindowVariable(pipes(), 2), 0.0);
}

} // namespace
