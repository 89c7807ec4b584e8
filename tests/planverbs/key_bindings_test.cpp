// Cursor keys and mouse buttons bound to commands, and switch variables with the check marks of entries.
#include <string>

#include "dialogfunctions.h"
#include "session.h"

using namespace testing_session;

namespace {

// The helpers turn the C-style results of the session calls into std::string, with a visible
// placeholder or an empty string for a missing value, so the tests can compare them directly.
class KeyBindings : public SessionTest {
  protected:
    IOPipes* pipes() { return DBgetIOpipes(ctx); }
    std::string bound(std::intptr_t target, int item) {
        char* t = IOdialogFunctionText(pipes(), target, item);
        std::string s = t ? t : "<none>";
        Free(t);
        return s;
    }
    std::string variable(const char* name) {
        char buf[256];
        if (!DBgetVariableText(ctx, name, buf, "", 8)) return "<unset>";
        return buf;
    }
    std::string menus(int kind, int window) {
        char* t = IOmenuText(pipes(), kind, window);
        // Null becomes an empty string, so a check that a mark is absent also passes when there is
        // no menu text at all.
        std::string s = t ? t : "";
        Free(t);
        return s;
    }
};

TEST_F(KeyBindings, CursorKeys) {
    EXPECT_EQ(runText("SetCursorKey 256 \"ZoomIn 2\"\n"), "#0");
    EXPECT_EQ(bound(-2, 256), "ZoomIn 2");
    EXPECT_NE(Output::take().find("ZoomIn 2"), std::string::npos);
    for (const char* bad : {"SetCursorKey 257 Echo\n", "SetCursorKey 0 Echo\n", "SetCursorKey x Echo\n"}) {
        EXPECT_EQ(runText(bad), "#1") << bad;
        EXPECT_NE(Output::take().find("zwischen 1 und 256"), std::string::npos) << bad;
    }
    // Mouse functions start at 257 in the same lookup, so a rejected cursor key must leave nothing
    // there.
    EXPECT_EQ(bound(-2, 257), "<none>");
    // A missing command prints the usage text and still counts as success, unlike a key outside
    // the range.
    EXPECT_EQ(runText("SetCursorKey 5\n"), "#0");
    EXPECT_NE(Output::take().find("SetCursorKey n"), std::string::npos);
}

TEST_F(KeyBindings, MouseButtons) {
    // Function numbers are 257 plus an offset: NUMBER/7 gives 264 even though TASTE2 is also
    // named, and a line without options gives 257. WINDOW/3 moves the binding from target -2 to
    // -4.
    struct Case {
        const char* line;
        std::intptr_t target;
        int function;
    } cases[] = {
        {"SetMouseKey TASTE2 CTRL \"Echo a\"\n", -2, 257 + 0x54},
        {"SetMouseKey taste5 shift alt altgr WINDOW/3 \"Echo b\"\n", -4, 257 + 0x7B},
        {"SetMouseKey TASTE2 NUMBER/7 \"Echo c\"\n", -2, 264},
        {"SetMouseKey \"Echo d\"\n", -2, 257},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runText(c.line), "#0") << c.line;
        std::string line = c.line;
        // Takes the text between the first and last quote. In the last case the quotes sit at 12
        // and 19, so six characters from 13 give "Echo d".
        std::string command = line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1);
        EXPECT_EQ(bound(c.target, c.function), command) << c.line;
    }
    Output::take();
    EXPECT_EQ(runText("SetMouseKey TASTE3 /v \"Echo e\"\n"), "#0");
    // With /v the binding is listed under its function number, here 257 + 16 = 273.
    EXPECT_NE(Output::take().find("273: Echo e"), std::string::npos);
}

TEST_F(KeyBindings, SwitchVariablesAndCheckMarks) {
    IOaddItemToMenu(pipes(), 1, -2, 0, 0, "Ansicht|Raster", -1, 0, "Echo r", 0, nullptr, nullptr, 0);
    IOaddMenuToWindow(pipes(), 3, -2);
    // The command addresses this entry by "Raster" alone, the part before the first bar, whereas
    // the menu entry needs its whole path "Ansicht|Raster".
    IOaddItemToMenu(pipes(), 3, -2, 0, 0, "Raster|Hilfe|r.bmp", -1, 0, "Echo r", 0, nullptr, nullptr, 0);
    // A variable that does not exist counts as on: toggling sets it off.
    EXPECT_EQ(runText("SyncSwitchesToVariable UM Schalter.Raster MENUE -2 Ansicht|Raster TB -2 Raster\n"), "#0");
    EXPECT_EQ(variable("Schalter.Raster"), "0");
    EXPECT_EQ(menus(1, -2).find("Raster [x]"), std::string::npos);
    // The variable now exists as "0", so the second toggle turns it to "1" and marks both listed
    // entries.
    EXPECT_EQ(runText("SyncSwitchesToVariable UM Schalter.Raster MENUE -2 Ansicht|Raster TB -2 Raster\n"), "#0");
    EXPECT_EQ(variable("Schalter.Raster"), "1");
    EXPECT_NE(menus(1, -2).find("Ansicht|Raster [x]"), std::string::npos) << menus(1, -2);
    EXPECT_NE(menus(3, -2).find("[x]"), std::string::npos) << menus(3, -2);
    EXPECT_EQ(runText("SyncSwitchesToVariable AUS Schalter.Raster MENUE -2 Ansicht|Raster\n"), "#0");
    EXPECT_EQ(menus(1, -2).find("Raster [x]"), std::string::npos);
    // The indirections through a reference variable's prefix.
    DBsetVariableText(ctx, "X.reference", "P", 8);
    EXPECT_EQ(runText("SyncSwitchesToVariable EIN X.Selektion.Fill\n"), "#0");
    EXPECT_EQ(variable("P.Selektion.Fill"), "1");
    DBsetVariableText(ctx, "Kabel.reference", "Netz", 8);
    // The lower-case "ein" ends up in "Netz.Ein", so the suffix is matched without regard to case
    // here.
    EXPECT_EQ(runText("SyncSwitchesToVariable EIN Kabel.ein\n"), "#0");
    EXPECT_EQ(variable("Netz.Ein"), "1");
    // Without a prefix the name itself.
    EXPECT_EQ(runText("SyncSwitchesToVariable EIN Leer.Selektion.Fill\n"), "#0");
    EXPECT_EQ(variable("Leer.Selektion.Fill"), "1");
    // An incomplete entry triple after the variable was set.
    EXPECT_EQ(runText("SyncSwitchesToVariable EIN Schalter.Raster MENUE -2\n"), "#1");
    EXPECT_EQ(variable("Schalter.Raster"), "1");
    EXPECT_NE(Output::take().find("fehlen Fenster und Eintrag"), std::string::npos);
    EXPECT_EQ(runText("SyncSwitchesToVariable EIN\n"), "#0");
    EXPECT_NE(Output::take().find("SyncSwitchesToVariable EIN|AUS|UM"), std::string::npos);
    IOdeleteItemFromMenu(pipes(), 1, -2, "Ansicht|Raster");
}

} // namespace
