// The dialog builder: definitions of the message store become dialog models.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "session/dialog_builder.h"
#include "session_fixture.h"

using namespace dialogs_test;
using namespace planverbs::dialogs;

namespace {

// Tests how stored definitions become dialog texts, and how the helpers for rights, markers and
// button grids behave alone. A test stores a definition, build() runs dlg_buildDialog on it and
// collects result, place, title and text in an Outcome, and field() shows that text through the io
// model and reads a control's record back. Messages and variables have to be stored before build()
// is called. Dialogs shown by field() stay open under their id until the test deletes them.
const char* kDefinition =
    "T DIALOG DISCARDABLE 10, 20, 200, 120\n"
    "STYLE DS_MODALFRAME | WS_POPUP\n"
    "CAPTION \"Titel des Dialogs\"\n"
    "FONT 8, \"Sans\"\n"
    "BEGIN\n"
    "    CONTROL \"OK\", 1, \"BUTTON\", BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE, 10, 20, 50, 14\n"
    "    CONTROL \"Gruppe\", 2, \"BUTTON\", BS_GROUPBOX | WS_CHILD | WS_VISIBLE, 5, 5, 190, 60\n"
    "    CONTROL \"\", 3, \"STATIC\", SS_BLACKFRAME | WS_CHILD | WS_VISIBLE, 5, 70, 190, 20\n"
    "    CONTROL \"Name\", 4, \"STATIC\", WS_CHILD | WS_VISIBLE, 10, 40, 40, 10\n"
    "\tCONTROL \"\", 5, \"EDIT\", WS_CHILD | WS_VISIBLE | WS_BORDER, 60, 40, 100, 12, ignored\n"
    "    CONTROL \"\", 6, \"combobox\", CBS_DROPDOWN | WS_CHILD | WS_VISIBLE, 60, 60, 100, 40\n"
    "    CONTROL \"\", 7, \"{8E27C92B-1264}\", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10\n"
    "    DEFPUSHBUTTON \"kurz\", 8, 1, 2, 3\n"
    "END\n";

struct Outcome {
    int result = -1;
    int x = 0, y = 0, width = 0, height = 0, deciphered = 0;
    std::string title, text;
};

Outcome build(const char* name, int number, int sequence = 1, DialogRowArea* areas = nullptr,
              int areaCount = 0, const char* file = nullptr) {
    Outcome b;
    MemText t{};
    char title[300] = "";
    b.result = dlg_buildDialog(session(), &t, name, number, title, &b.x, &b.y, &b.width, &b.height, areaCount,
                               areas, &b.deciphered, file, sequence);
    // Frame and dialog are closed in this order to complete the text. A build that wrote nothing
    // leaves the pointer null, and b.text stays empty.
    if (t.text) {
        IOdialogFrameEnd(&t);
        IOdialogEnd(&t);
        b.text = t.text;
    }
    SYSmemMerkerRemove(&t);
    b.title = title;
    return b;
}

// Shows a built text as dialog `id` and gives a field's record.
DialogFieldRecord field(const Outcome& b, DialogId id, int number) {
    EXPECT_EQ(IOdialog(pipes(), b.text.c_str(), b.title.c_str(), "", b.x, b.y, b.width, b.height, id, 0), 0);
    DialogFieldRecord r{};
    // No definition here has a control numbered -99999, so finding it afterwards means that
    // IOdialogFieldInfo filled in no record.
    r.number = -99999;
    IOdialogFieldInfo(pipes(), id, number, &r);
    return r;
}

// Gives the whole line around the first occurrence of part, without its line end, or an empty
// string if part does not occur. On a last line without a break, e is npos and substr simply stops
// at the end of the text.
std::string lineOf(const std::string& text, const std::string& part) {
    std::size_t at = text.find(part);
    if (at == std::string::npos) return "";
    std::size_t a = text.rfind('\n', at);
    std::size_t e = text.find('\n', at);
    return text.substr(a == std::string::npos ? 0 : a + 1, e - (a == std::string::npos ? 0 : a + 1));
}

} // namespace

// One to five words may precede the four numbers, with or without blanks after the commas. Two
// numbers, an empty line or a letter as the first number are refused.
TEST(DialogHeader, FiveWordsDownToOne) {
    struct Case {
        const char* line;
        bool ok;
        int v[4];
    } cases[] = {
        {"D DIALOG DISCARDABLE 10, 20, 200, 120", true, {10, 20, 200, 120}},
        {"D DIALOG 1,2,3,4", true, {1, 2, 3, 4}},
        {"DIALOG 5, 6, 7, 8", true, {5, 6, 7, 8}},
        {"A B C D E 1, 2, 3, 4", true, {1, 2, 3, 4}},
        {"D DIALOG 5, 6", false, {}},
        {"", false, {}},
        {"D DIALOG x, 1, 2, 3", false, {}},
    };
    for (const auto& c : cases) {
        int v[4] = {-1, -1, -1, -1};
        EXPECT_EQ(dlg_readHeader(c.line, v), c.ok) << c.line;
        for (int i = 0; c.ok && i < 4; ++i)
            EXPECT_EQ(v[i], c.v[i]) << c.line;
    }
}

// Message names are put together from dialog name and number: the definition is TESTDefine 1,
// commands are in TESTExec_1 and help in TESTHelp_1. There the message number is the control's
// number, and -2 means the frame.
TEST(DialogBuilder, ControlsPlacesAndClasses) {
    SYSputMessage("TESTDefine", 1, kDefinition, "DE");
    SYSputMessage("TESTExec_1", 1, "Befehl eins", "DE");
    SYSputMessage("TESTExec_1", -2, "Rahmenbefehl", "DE");
    SYSputMessage("TESTHelp_1", 1, "Hilfe eins", "DE");
    SYSputMessage("TESTHelp_1", 2, "Hilfe der Gruppe", "DE");
    SYSputMessage("TESTCompatible", 1, "", "DE");
    DBsetVariableText(session(), "Default.Dialogs.TEST.1.Conf", "|EXTRA", 4);
    Outcome b = build("TEST", 1);
    ASSERT_EQ(b.result, Built);
    EXPECT_EQ(b.title, "Titel des Dialogs");
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.y, 20);
    EXPECT_EQ(b.width, 200);
    EXPECT_EQ(b.height, 120);
    struct Case {
        int number;
        const char* cls;
        int y, height;
    } cases[] = {
        {1, "BUTTON", 86, 14},
        {2, "GROUPBOX", 55, 60},
        {3, "FRAME", 30, 20},
        {4, "TEXT", 70, 10},
        {5, "EDIT", 68, 12},
        {6, "COMBOBOX", 20, 40},
        {7, "{8E27C92B-1264}", 110, 10},
    };
    // Definitions measure y down from the top, built texts up from the bottom, so the expected y
    // is dialog height minus top minus control height: 120 - 20 - 14 = 86 for the button. Classes
    // are mapped by style as well: a BUTTON with BS_GROUPBOX becomes GROUPBOX, a STATIC with
    // SS_BLACKFRAME becomes FRAME.
    for (const auto& c : cases) {
        DialogFieldRecord r = field(b, 900, c.number);
        EXPECT_EQ(r.number, c.number);
        EXPECT_STREQ(r.controlClass, c.cls) << c.number;
        EXPECT_EQ(r.y, c.y) << c.number;
        EXPECT_EQ(r.height, c.height) << c.number;
    }
    // The short form without eight fields is passed over.
    EXPECT_EQ(field(b, 900, 8).number, -99999);
    // Commands and help: the button has both, the group box no help, the frame no text.
    EXPECT_NE(lineOf(b.text, "\"OK\"").find("\"Befehl eins\" \"Hilfe eins\""), std::string::npos) << b.text;
    // The store does hold a help text for control 2, yet the line must end in the dash that stands
    // for no help.
    EXPECT_EQ(lineOf(b.text, "GROUPBOX").back(), '-');
    EXPECT_NE(lineOf(b.text, "FRAME 0 0 1 1 -2")
                  .find("STYLE DS_MODALFRAME | WS_POPUP|FONT=Sans|COMPATIBLE35|EXTRA"),
              std::string::npos)
        << b.text;
    EXPECT_NE(lineOf(b.text, "FRAME 0 0 1 1 -2").find("\"Rahmenbefehl\""), std::string::npos);
    IOdeleteDialog(pipes(), 900);

    // The stored place overrides the numbers it holds.
    DBsetVariableText(session(), "Default.Dialogs.TEST.1.POS", "5:6", 4);
    b = build("TEST", 1);
    EXPECT_EQ(b.x, 5);
    EXPECT_EQ(b.y, 6);
    EXPECT_EQ(b.width, 200);
    EXPECT_EQ(b.height, 120);
    DBsetVariableText(session(), "Default.Dialogs.TEST.1.POS", "1:2:300:150", 4);
    b = build("TEST", 1);
    EXPECT_EQ(b.width, 300);
    EXPECT_EQ(b.height, 150);
    // The stored height takes part in turning y over: with 150 instead of 120 the button moves
    // from 86 to 116.
    EXPECT_EQ(field(b, 901, 1).y, 150 - 20 - 14);
    IOdeleteDialog(pipes(), 901);
    DBsetVariableText(session(), "Default.Dialogs.TEST.1.POS", "", 4);
}

// Three rows for the first area and two for the second raise the height from 100 to 170, five rows
// of 14. The field marked P2 grows by its two rows from 14 to 42, and the controls after it move
// down by 28, so control 11 goes from 50 to 78.
TEST(DialogBuilder, PageRowsGrowTheDialogAndMoveLaterControls) {
    SYSputMessage("TESTDefine", 2,
                  "X DIALOG 0, 0, 100, 100\nSTYLE WS_POPUP\nBEGIN\n\n\n"
                  "P2 CONTROL \"a\", 10, \"EDIT\", WS_VISIBLE, 10, 20, 50, 14\n"
                  "CONTROL \"b\", 11, \"EDIT\", WS_VISIBLE, 10, 50, 50, 14\n"
                  "P9 CONTROL \"c\", 12, \"EDIT\", WS_VISIBLE, 10, 60, 50, 14\n"
                  "END\n",
                  "DE");
    DialogRowArea areas[2] = {{3, 0, 0}, {2, 0, 0}};
    Outcome b = build("TEST", 2, 1, areas, 2);
    ASSERT_EQ(b.result, Built);
    EXPECT_EQ(b.height, 170);
    DialogFieldRecord a = field(b, 902, 10);
    EXPECT_EQ(a.height, 42);
    EXPECT_EQ(a.y, 170 - 20 - 42);
    // The builder writes a position back into the caller's array: 12 below the field's top, 170 -
    // 20 - 12 = 138 from the bottom, and 12 right of its left edge.
    EXPECT_EQ(areas[1].top, 170 - 20 - 12);
    EXPECT_EQ(areas[1].left, 22);
    EXPECT_EQ(field(b, 902, 11).y, 170 - 78 - 14);
    // A page mark beyond the areas changes nothing but the offset of earlier pages.
    EXPECT_EQ(field(b, 902, 12).y, 170 - 88 - 14);
    IOdeleteDialog(pipes(), 902);
}

// A control numbered -4 or a status bar turns Built into BuiltOwnClose. A missing definition or an
// unreadable header stops the build, while a control with an unreadable number is reported with
// its line and left out of the text.
TEST(DialogBuilder, OwnCloseControlMarkersAndFailures) {
    struct Case {
        const char* definition; // none: no message
        int result;
        const char* message; // part of the console output, or ""
        int deciphered;
    } cases[] = {
        {"X DIALOG 0, 0, 50, 50\nA\nB\nC\nD\nCONTROL \"\", -4, \"BUTTON\", WS_CHILD, 1, 1, 1, 1\n",
         BuiltOwnClose, "", 0},
        {"X DIALOG 0, 0, 50, 50\nA\nB\nC\nD\nCONTROL \"\", 9, \"msctls_statusbar32\", WS_CHILD, 1, 1, 1, 1\n",
         BuiltOwnClose, "", 0},
        {"::ENCR::name:\nX DIALOG 0, 0, 50, 50\n", Built, "", 0},
        {"::DECR::name:\nX DIALOG 0, 0, 50, 50\n", Built, "", 1},
        {nullptr, NotBuilt, "keine Definition", 0},
        {"DIALOG ohne Zahlen\n", NotBuilt, "TESTDefine 3 (Meldungsspeicher), Zeile 1", 0},
        {"X DIALOG 0, 0, 50, 50\nA\nB\nC\nD\nE\nCONTROL \"x\", zwei, \"BUTTON\", WS_VISIBLE, 1, 2, 3, 4\n",
         Built, "TESTDefine 3 (Meldungsspeicher), Zeile 7", 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Numbers run 3, 103, 203 and so on, so the case without a definition asks for 403, where
        // this test has stored nothing.
        int number = 3 + 100 * n++;
        if (c.definition) SYSputMessage("TESTDefine", number, c.definition, "DE");
        if (c.definition && std::strstr(c.message, "Zeile")) {
            // the number in the message is the dialog's
            SYSputMessage("TESTDefine", 3, c.definition, "DE");
            number = 3;
        }
        takeOutput();
        Outcome b = build("TEST", number);
        EXPECT_EQ(b.result, c.result) << (c.definition ? c.definition : "none");
        EXPECT_EQ(b.deciphered, c.deciphered);
        std::string out = takeOutput();
        if (*c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << out;
        } else {
            EXPECT_EQ(out, "");
        }
        if (b.result != NotBuilt) {
            EXPECT_EQ(b.width, 50);
        }
        if (c.definition && std::strstr(c.definition, "zwei")) {
            EXPECT_EQ(b.text.find("\"x\""), std::string::npos);
        }
    }
}

// One allowing entry outweighs a denying one for the same number, as mixed shows. With no entry
// for the number the answer is -1; the entry for 0 is no fallback, since 7 gives -1 although deny
// allows 0.
TEST(DialogRights, EntriesHideFieldsAndTheDialog) {
    DialogRightEntry deny[] = {{5, 0}, {5, 0}, {0, 1}};
    DialogRightEntry mixed[] = {{5, 0}, {5, 1}};
    EXPECT_EQ(dlg_dialogRight(5, deny, 3), 0);
    EXPECT_EQ(dlg_dialogRight(5, mixed, 2), 1);
    EXPECT_EQ(dlg_dialogRight(7, deny, 3), -1);
    EXPECT_EQ(dlg_dialogRight(0, deny, 3), 1);
    struct Case {
        const char* style;
        const DialogRightEntry* entries;
        int count;
        const char* expect;
    } cases[] = {
        {"WS_CHILD | WS_VISIBLE", deny, 3, "WS_CHILD | XX_VISIBLE"},
        {"WS_CHILD | ws_visible", deny, 3, "WS_CHILD | XX_visible"},
        {"WS_CHILD | WS_VISIBLE", mixed, 2, "WS_CHILD | WS_VISIBLE"},
        {"WS_CHILD", deny, 3, "WS_CHILD"},
        {"WS_CHILD | WS_VISIBLE", deny, 0, "WS_CHILD | WS_VISIBLE"},
    };
    // Denial swaps the WS in front of _VISIBLE for XX and keeps the rest of the style, including
    // its letter case. Without entries, or without that word, the style stays as it was.
    for (const auto& c : cases) {
        std::string s = c.style;
        dlg_applyFieldRight(s, 5, c.entries, c.count);
        EXPECT_EQ(s, c.expect);
    }
    // Without the rights database everything is allowed; with it, rights that cannot be read forbid.
    SYSputMessage("TESTDefine", 4, "X DIALOG 0, 0, 50, 50\n", "DE");
    EXPECT_EQ(build("TEST", 4).result, Built);
    static int marker;
    // The address of an int is enough to make the rights database count as connected. It is taken
    // away right after the build, so that later tests build without it.
    EXTDBsetConnection("AccessDB", reinterpret_cast<ExtdbConnection*>(&marker));
    takeOutput();
    Outcome b = build("TEST", 4);
    EXTDBsetConnection("AccessDB", nullptr);
    EXPECT_EQ(b.result, NotBuilt);
    EXPECT_NE(takeOutput().find("Keine Berechtigung für Dialog 4"), std::string::npos);
}

// The definition carries XX_VISIBLE itself, the mark a denied right leaves, so the way from style
// to refused answer is tested without a rights database.
TEST(DialogRights, HiddenFieldsRefuseAnswers) {
    SYSputMessage("TESTDefine", 5,
                  "X DIALOG 0, 0, 50, 50\nA\nB\nC\nD\nCONTROL \"\", 20, \"EDIT\", WS_CHILD | XX_VISIBLE, 1, "
                  "1, 10, 10\n",
                  "DE");
    Outcome b = build("TEST", 5);
    EXPECT_EQ(field(b, 903, 20).hidden, 1);
    takeOutput();
    EXPECT_EQ(IOdialogAnswer(pipes(), 903, "20=neu"), 1);
    EXPECT_NE(takeOutput().find("ohne Berechtigung"), std::string::npos);
    IOdeleteDialog(pipes(), 903);
}

// Works in place: the eight-character marker goes, then the name with its colon and one more
// character, whatever it is, so "::DECR::x:yz" leaves z. Without a colon just the marker goes, and
// small letters are not recognised.
TEST(DialogMarkers, StripCryptMarker) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"::ENCR::name:\nabc", "abc"},
        {"::DECR::x:yz", "z"},
        {"::ENCR::ohne", "ohne"},
        {"::ENCR::", ""},
        {"abc", "abc"},
        {"::encr::x:y", "::encr::x:y"},
    };
    for (const auto& c : cases) {
        char buf[64];
        std::strcpy(buf, c.in);
        dlg_stripCryptMarker(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

// An area of 100 by 40 in 5 columns and 2 rows gives cells of 20 by 20, numbered row by row from
// 200 to 209. For k = 9, x is 10 + 4 * 20 = 90 and y is 110 - 2 * 20 = 70.
TEST(DialogButtonArray, GridOfPushButtons) {
    MemText t{};
    IOdialogStart(&t);
    IOdialogFrameStart(&t, 0, 0, 1, 1, -2, "", "WS_VISIBLE");
    dlg_addButtonArray(&t, 10, 10, 100, 40, 200, 5, 2, 120);
    dlg_addButtonArray(&t, 0, 0, 100, 40, 300, 0, 2, 120); // no columns: no buttons
    dlg_addButtonArray(&t, 0, 0, 100, 40, 400, 2, -1, 120);
    IOdialogEnd(&t);
    ASSERT_EQ(IOdialog(pipes(), t.text, "G", "", 0, 0, 200, 120, 904, 0), 0);
    SYSmemMerkerRemove(&t);
    for (int k = 0; k < 10; ++k) {
        DialogFieldRecord r{};
        ASSERT_EQ(IOdialogFieldInfo(pipes(), 904, 200 + k, &r), 0) << k;
        EXPECT_EQ(r.width, 20);
        EXPECT_EQ(r.height, 20);
        EXPECT_EQ(r.x, 10 + (k % 5) * 20);
        EXPECT_EQ(r.y, 110 - (k / 5 + 1) * 20);
        EXPECT_STREQ(r.controlClass, "BUTTON");
    }
    DialogFieldRecord r{};
    EXPECT_EQ(IOdialogFieldInfo(pipes(), 904, 210, &r), 1);
    EXPECT_EQ(IOdialogFieldInfo(pipes(), 904, 300, &r), 1);
    EXPECT_EQ(IOdialogFieldInfo(pipes(), 904, 400, &r), 1);
    IOdeleteDialog(pipes(), 904);
}
