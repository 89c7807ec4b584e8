// The io dialog model: the dialog text, answers, placeholders and the calls that change a shown dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session_fixture.h"

using namespace dialogs_test;

namespace {

// Tests the io dialog model directly, without the commands that normally build dialogs. Text is
// written into a MemText by the IOdialog building calls, IOdialog() parses it and keeps the dialog
// under an id, and from then on answers, placeholders and changes reach the fields through that id
// and a field number. showSample() supplies one dialog with fields of many kinds, and content()
// and info() read the state back. A dialog lives until a push button, a cancel or IOdeleteDialog
// closes it; after that its fields are unknown.
constexpr DialogId kId = 4711;

// A dialog of every field kind, shown as dialog `id`.
void showSample(DialogId id, const char* closeCommand = "") {
    MemText t{};
    ASSERT_EQ(IOdialogStart(&t), 0);
    IOdialogFrameStart(&t, 0, 0, 1, 1, -2, "", "WS_VISIBLE");
    IOdialogEntryfieldStart(&t, "Vorgabe", 10, 10, 80, 12, 101, "", "WS_CHILD | WS_VISIBLE", nullptr);
    IOdialogEntryfieldEnd(&t);
    IOdialogEntryfieldStart(&t, "0", 10, 30, 80, 12, 102, "", "WS_CHILD | WS_VISIBLE | ES_NUMBER", nullptr);
    IOdialogButton(&t, "Prüfen", 10, 50, 80, 12, 103, "", "BS_AUTOCHECKBOX | WS_CHILD | WS_VISIBLE",
                   "Hilfe 103");
    // WS_GROUP opens a radio group at A; B follows without it and so belongs to the same group.
    IOdialogButton(&t, "A", 10, 70, 40, 12, 104, "", "BS_AUTORADIOBUTTON | WS_CHILD | WS_VISIBLE | WS_GROUP",
                   nullptr);
    IOdialogButton(&t, "B", 50, 70, 40, 12, 105, "", "BS_AUTORADIOBUTTON | WS_CHILD | WS_VISIBLE", nullptr);
    IOdialogAnyStart(&t, "COMBOBOX", "", 10, 90, 80, 60, 106, "", "CBS_DROPDOWNLIST | WS_CHILD | WS_VISIBLE",
                     nullptr);
    IOdialogAnyEnd(&t);
    IOdialogText(&t, "Beschriftung", 10, 110, 80, 12, 107, "WS_CHILD | WS_VISIBLE");
    // XX_VISIBLE in place of WS_VISIBLE makes the field hidden: its content can be read, but
    // answers to it are refused.
    IOdialogEntryfieldStart(&t, "geheim", 10, 130, 80, 12, 108, "", "WS_CHILD | XX_VISIBLE", nullptr);
    IOdialogEntryfieldStart(&t, "fest", 10, 150, 80, 12, 109, "", "WS_CHILD | WS_VISIBLE | WS_DISABLED",
                            nullptr);
    IOdialogButton(&t, "OK", 10, 170, 40, 14, 1, "", "BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE", nullptr);
    // Number -4 is the close control, whose command runs on cancel. It lies at x 3000 in a dialog
    // 200 wide and has no WS_VISIBLE.
    IOdialogButton(&t, "", 3000, 100, 10, 10, -4, closeCommand, "BS_PUSHBUTTON | WS_CHILD", nullptr);
    IOdialogFrameEnd(&t);
    IOdialogEnd(&t);
    ASSERT_EQ(IOdialog(pipes(), t.text, "Probe", "", 5, 6, 200, 200, id, -2), 0);
    // The shown dialog no longer needs the text, so the buffer can go as soon as IOdialog has
    // returned.
    SYSmemMerkerRemove(&t);
    // List entries are added by dialog id, so the dialog has to be shown first. Nord gets index 0
    // and Süd index 1.
    IOdialogAddEntry(pipes(), id, 106, "Nord", 0, 0, 0);
    IOdialogAddEntry(pipes(), id, 106, "Süd", 0, 0, 0);
}

std::string content(DialogId id, int field) {
    char* c = IOdialogFieldContent(pipes(), id, field);
    std::string s = c ? c : "<none>";
    Free(c);
    return s;
}

DialogFieldRecord info(DialogId id, int field) {
    DialogFieldRecord r{};
    EXPECT_EQ(IOdialogFieldInfo(pipes(), id, field, &r), 0) << field;
    return r;
}

} // namespace

TEST(DialogText, ValuesSurviveQuotesBackslashesAndLineBreaks) {
    const char* label = "a \"b\" c:\\pfad\\x\nzweite Zeile\tTab";
    MemText t{};
    IOdialogStart(&t);
    IOdialogFrameStart(&t, 0, 0, 1, 1, -2, "s.Befehl \"x\"\n", "WS_VISIBLE");
    IOdialogEntryfieldStart(&t, label, 1, 2, 3, 4, 7, "", "", nullptr);
    IOdialogFrameStart(&t, 9, 8, 7, 6, 55, "", "SS_BLACKFRAME"); // a second frame is a frame control
    IOdialogFrameEnd(&t);
    IOdialogEnd(&t);
    // One line per element, whatever the values hold.
    int lines = 0;
    for (const char* p = t.text; *p; ++p)
        lines += *p == '\n';
    // Six building calls give six line ends, although the label and the frame's command hold
    // breaks of their own; unescaped, these would add lines and split a value.
    EXPECT_EQ(lines, 6);
    ASSERT_EQ(IOdialog(pipes(), t.text, "T", "", 0, 0, 10, 10, 1, 0), 0);
    SYSmemMerkerRemove(&t);
    EXPECT_EQ(content(1, 7), label);
    DialogFieldRecord frame = info(1, 55);
    EXPECT_STREQ(frame.controlClass, "FRAME");
    EXPECT_EQ(frame.x, 9);
    EXPECT_EQ(frame.height, 6);
    IOdeleteDialog(pipes(), 1);
    EXPECT_EQ(IOdialogFieldInfo(pipes(), 1, 7, &frame), 1);
}

// The parser wants DIALOG first, the full count of fields with numbers where numbers belong,
// closed quotes, known elements, and END with nothing after it. A text that breaks one of these
// rules leaves no dialog behind: number 77 stays unknown.
TEST(DialogText, TextsThatDoNotParseAreRefusedWithTheLine) {
    struct Case {
        const char* text;
        const char* where;
    } cases[] = {
        {"", "empty"},
        {"FRAME 0 0 1 1 -2 \"\" \"\"\nEND\n", "line 1"},
        {"DIALOG\nCONTROL BUTTON \"x\" 1 2 3\nEND\n", "line 2"},
        {"DIALOG\nCONTROL BUTTON \"x\" 1 2 3 4 zehn \"\" \"\" -\nEND\n", "line 2"},
        {"DIALOG\nCONTROL BUTTON \"x 1 2 3 4 5 \"\" \"\" -\nEND\n", "line 2"},
        {"DIALOG\nCONTROL BUTTON \"x\" 1 2 3 4 5 \"\" \"\" -\n", "END missing"},
        {"DIALOG\nWINDOW 1\nEND\n", "line 2"},
        {"DIALOG\nEND\nCONTROL BUTTON \"x\" 1 2 3 4 5 \"\" \"\" -\n", "line 3"},
    };
    for (const auto& c : cases) {
        takeOutput();
        EXPECT_EQ(IOdialog(pipes(), c.text, "T", "", 0, 0, 0, 0, 77, 0), 1) << c.text;
        std::string out = takeOutput();
        EXPECT_NE(out.find(c.where), std::string::npos) << c.text << " -> " << out;
        DialogFieldRecord r{};
        EXPECT_EQ(IOdialogFieldInfo(pipes(), 77, 1, &r), 1);
    }
}

// The rows run in order on one dialog, so a refused answer must leave the value of an earlier row:
// after 102=-7 the number field still holds -7 when 4x and an empty value are turned down. A list
// takes an entry by its text or, with #0, by its index. A number alone uses the control, which
// toggles a check box and selects a radio button.
TEST(DialogAnswers, FieldsTakeValuesOfTheirTypeAndRefuseOthers) {
    showSample(kId);
    struct Case {
        const char* line;
        int outcome; // 0 taken, 1 refused, 2 closed
        int field;
        const char* expect;  // content afterwards, or nullptr
        const char* message; // text of the refusal, or nullptr
    } cases[] = {
        {"101=Anna Berg", 0, 101, "Anna Berg", nullptr},
        {"101=", 0, 101, "", nullptr},
        {"102=42", 0, 102, "42", nullptr},
        {"102=-7", 0, 102, "-7", nullptr},
        {"102=4x", 1, 102, "-7", "ganze Zahl"},
        {"102=", 1, 102, "-7", "ganze Zahl"},
        {"103=1", 0, 103, "1", nullptr},
        {"103=3", 1, 103, "1", "0, 1"},
        {"103", 0, 103, "0", nullptr}, // using a check box toggles it
        {"105=1", 0, 105, "1", nullptr},
        {"104", 0, 104, "1", nullptr},
        {"106=Süd", 0, 106, "Süd", nullptr},
        {"106=#0", 0, 106, "Nord", nullptr},
        {"106=West", 1, 106, "Nord", "keinen Eintrag"},
        {"107=neu", 1, 107, nullptr, "keinen Wert"},
        {"108=x", 1, 108, "geheim", "ohne Berechtigung"},
        {"109=x", 1, 109, "fest", "gesperrt"},
        {"108", 1, 108, nullptr, "ohne Berechtigung"},
        {"999=1", 1, 0, nullptr, "ein Feld 999"},
        {"Name=Anna", 1, 0, nullptr, "nicht verstanden"},
        {"107", 1, 0, nullptr, "nicht betätigen"},
        {"#POS 30 40", 0, 0, nullptr, nullptr},
        {"#POS 30", 1, 0, nullptr, "nicht verstanden"},
    };
    for (const auto& c : cases) {
        takeOutput();
        EXPECT_EQ(IOdialogAnswer(pipes(), kId, c.line), c.outcome) << c.line;
        std::string out = takeOutput();
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << c.line << " -> " << out;
        } else {
            EXPECT_EQ(out, "") << c.line;
        }
        if (c.expect) {
            EXPECT_EQ(content(kId, c.field), c.expect) << c.line;
        }
    }
    // The radio buttons are one group: using A cleared B.
    EXPECT_EQ(info(kId, 105).check, 0);
    int x = 0, y = 0;
    IOdialogPlace(pipes(), kId, &x, &y, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    // A push button closes the dialog.
    EXPECT_EQ(IOdialogAnswer(pipes(), kId, "1"), 2);
    // Closing removed the fields as well, so even the content of 101 is gone and the next answer
    // finds no open dialog.
    EXPECT_EQ(content(kId, 101), "<none>");
    takeOutput();
    EXPECT_EQ(IOdialogAnswer(pipes(), kId, "1"), 1);
    EXPECT_NE(takeOutput().find("nicht geöffnet"), std::string::npos);
}

// A value gets quotes around it and its own quotes doubled: Anna "die Große" becomes "Anna ""die
// Große""". Inside a word that is already quoted just the doubling happens. Numbers such as %I%,
// %106i% and %px% go in bare, an unknown field gives an empty quoted word, and an unfinished
// condition stays as written.
TEST(DialogPlaceholders, ValuesAreQuotedForTheCommandLine) {
    showSample(kId);
    IOdialogAnswer(pipes(), kId, "101=Anna \"die Große\"");
    IOdialogAnswer(pipes(), kId, "102=12");
    IOdialogAnswer(pipes(), kId, "103=1");
    IOdialogAnswer(pipes(), kId, "106=Süd");
    IOdialogAnswer(pipes(), kId, "#POS 7 8");
    struct Case {
        const char* command;
        const char* expanded;
    } cases[] = {
        {"Cmd %I%", "Cmd 4711"},
        {"Cmd %101c%", "Cmd \"Anna \"\"die Große\"\"\""},
        {"Cmd \"TXT/%101c%\" /FORCE", "Cmd \"TXT/Anna \"\"die Große\"\"\" /FORCE"},
        {"Cmd TXT/%102c%", "Cmd TXT/\"12\""},
        {"Cmd %103c% %104c%", "Cmd \"1\" \"0\""},
        {"Cmd %?(checked(103))?(AN):(AUS)% %?(checked(104))?(AN):(AUS)%", "Cmd AN AUS"},
        {"Cmd %106s% %106i% %106c%", "Cmd \"Süd\" 1 \"Süd\""},
        {"s.DialogSettings SAVE Dialog 5 POS %px%:%py%", "s.DialogSettings SAVE Dialog 5 POS 7:8"},
        {"Cmd %555c% 100%", "Cmd \"\" 100%"},
        {"Cmd %?(checked(103))?(offen", "Cmd %?(checked(103))?(offen"},
    };
    for (const auto& c : cases) {
        char* e = IOdialogExpandCommand(pipes(), kId, c.command);
        ASSERT_NE(e, nullptr) << c.command;
        EXPECT_STREQ(e, c.expanded);
        // The quoted value reads back as one word holding exactly the value.
        Free(e);
    }
    char* words[8];
    char** w = words;
    char* e = IOdialogExpandCommand(pipes(), kId, "Cmd \"TXT/%101c%\" %101c%");
    // Reads the expanded command back with the session's own word splitter: three words, in spite
    // of the blanks and quotes in the values.
    int n = SYSparseArgs(&w, 8, e, 0);
    ASSERT_EQ(n, 3);
    EXPECT_STREQ(w[1], "TXT/Anna \"die Große\"");
    EXPECT_STREQ(w[2], "Anna \"die Große\"");
    SYSfreeArgs(w, n, words);
    Free(e);

    // A value with a line break or another control character never reaches a command.
    for (const char* bad : {"a\nEOJ", "a\rb",
                            "a\x1b"
                            "b"}) {
        // The value is set by a call because an answer line could not carry a line break. The
        // third text is split in two because b is a hex digit and would otherwise join the \x1b
        // escape.
        IOchangeDialogEntry(pipes(), kId, 101, bad, 0);
        takeOutput();
        // The whole command is given up, not just the value, so the caller gets null and has to
        // check for it before use.
        EXPECT_EQ(IOdialogExpandCommand(pipes(), kId, "Cmd %101c%"), nullptr);
        EXPECT_NE(takeOutput().find("Steuerzeichen"), std::string::npos);
        // A command without that value still expands.
        char* ok = IOdialogExpandCommand(pipes(), kId, "Cmd %I%");
        EXPECT_STREQ(ok, "Cmd 4711");
        Free(ok);
    }
    IOdeleteDialog(pipes(), kId);
}

TEST(DialogRun, AnswersComeFromTheInputAndCommandsRun) {
    SYSputMessage("DLGTEST", 1, "Anfang", "DE");
    // The close control's command runs when the dialog is cancelled; a push button's when it is used.
    showSample(kId, "ModifyDialogMessage DLGTEST 1 * APPEND-1 abgebrochen");
    // Gives the OK button a command after the dialog is shown; showSample built it with an empty
    // one.
    ASSERT_EQ(IOchangeDialogFunction(pipes(), kId, 1, "ModifyDialogMessage DLGTEST 1 * APPEND-1 %101c%", 0),
              0);
    ASSERT_EQ(IOpushInputToCMD(pipes(), IOstringToCmd("101=Anna \"A\" /FORCE\n102=zwölf\n1\n")), 0);
    takeOutput();
    EXPECT_EQ(IOdialogRun(pipes(), kId), 0);
    std::string out = takeOutput();
    EXPECT_NE(out.find("ganze Zahl"), std::string::npos) << out;
    // The close command left no abgebrochen here: closing by a push button runs that button's
    // command and not the close control's.
    EXPECT_EQ(storedMessage("DLGTEST", 1), "Anfang | Anna \"A\" /FORCE");
    // The dialog is closed, and the answers it did not read are still there.
    EXPECT_EQ(content(kId, 101), "<none>");
    IOpopAllInput(pipes());

    showSample(kId, "ModifyDialogMessage DLGTEST 1 * APPEND-1 abgebrochen");
    // The empty line in the middle cancels the dialog, so the 1 after it must not be read as the
    // use of the OK button.
    ASSERT_EQ(IOpushInputToCMD(pipes(), IOstringToCmd("101=x\n\n1\n")), 0);
    EXPECT_EQ(IOdialogRun(pipes(), kId), 0);
    EXPECT_EQ(storedMessage("DLGTEST", 1), "Anfang | Anna \"A\" /FORCE | abgebrochen");
    // The rest stays for whoever reads next.
    char rest[20];
    EXPECT_EQ(IOgetText(session(), rest, sizeof rest), 1);
    EXPECT_STREQ(rest, "1");
    IOpopAllInput(pipes());

    // The end of the input closes the dialog like a cancel.
    showSample(kId, "ModifyDialogMessage DLGTEST 1 * APPEND-1 Ende");
    // The input runs out after one answer; were this not treated as a cancel, the run would have
    // no way to end.
    ASSERT_EQ(IOpushInputToCMD(pipes(), IOstringToCmd("101=y\n")), 0);
    EXPECT_EQ(IOdialogRun(pipes(), kId), 0);
    EXPECT_EQ(storedMessage("DLGTEST", 1), "Anfang | Anna \"A\" /FORCE | abgebrochen | Ende");
    // The dialog was closed by the run before, so a second run has nothing to work on and returns
    // 1.
    EXPECT_EQ(IOdialogRun(pipes(), kId), 1);
}

TEST(DialogChanges, ListsStatusesAndStyles) {
    showSample(kId);
    IOPipes* p = pipes();
    // The calls return the index concerned, or -1 if the entry or field does not exist.
    EXPECT_EQ(IOdialogAddEntry(p, kId, 106, "Mitte", 0, 0x100, 0), 0);     // sorted in front of "Nord"
    EXPECT_EQ(IOdialogAddEntry(p, kId, 106, "Ost", 0, 0x40000000u, 0), 3); // select appends a missing entry
    EXPECT_EQ(content(kId, 106), "Ost");
    EXPECT_EQ(info(kId, 106).entries, 4);
    EXPECT_EQ(IOdialogAddEntry(p, kId, 106, "Mitte", 0, 0x80000000u, 0), 0); // delete
    // The selection follows its entry: deleting Mitte at index 0 moves Ost from 3 to 2.
    EXPECT_EQ(info(kId, 106).selected, 2);
    EXPECT_EQ(IOdialogAddEntry(p, kId, 106, "fehlt", 0, 0x80000000u, 0), -1);
    EXPECT_EQ(IOdialogAddEntry(p, kId, 999, "x", 0, 0, 0), -1);
    EXPECT_EQ(IOdialogDeleteListboxEntries(p, kId, 106), 0);
    EXPECT_EQ(info(kId, 106).entries, 0);
    EXPECT_EQ(info(kId, 106).selected, -1);

    // Status 3 disables and 4 enables a field, 1 hides and 2 shows it; another code such as 9 is
    // refused with 1.
    EXPECT_EQ(IOchangeDialogFieldStatus(p, kId, 101, 3), 0);
    EXPECT_EQ(IOdialogAnswer(p, kId, "101=x"), 1);
    EXPECT_EQ(IOchangeDialogFieldStatus(p, kId, 101, 4), 0);
    EXPECT_EQ(IOdialogAnswer(p, kId, "101=x"), 0);
    EXPECT_EQ(IOchangeDialogFieldStatus(p, kId, 108, 2), 0);
    EXPECT_EQ(info(kId, 108).hidden, 0);
    EXPECT_EQ(IOchangeDialogFieldStatus(p, kId, 101, 1), 0);
    EXPECT_EQ(info(kId, 101).hidden, 1);
    EXPECT_EQ(IOchangeDialogFieldStatus(p, kId, 101, 9), 1);

    // Mode 1 adds the given style and 2 takes it away again. The other style words must survive
    // this, which the refused 102=abc checks through ES_NUMBER.
    EXPECT_EQ(IOchangeDialogFieldStatusEx(p, kId, 102, 1, "(WS_DISABLED)"), 0);
    EXPECT_EQ(info(kId, 102).disabled, 1);
    EXPECT_EQ(IOchangeDialogFieldStatusEx(p, kId, 102, 2, "(WS_DISABLED)"), 0);
    EXPECT_EQ(info(kId, 102).disabled, 0);
    EXPECT_EQ(IOdialogAnswer(p, kId, "102=abc"), 1); // still a number field

    EXPECT_EQ(IOdialogCheckEntry(p, kId, 105, 1), 0);
    EXPECT_EQ(info(kId, 104).check, 0);
    EXPECT_EQ(IOdialogCheckEntry(p, kId, 105, 5), 1);
    EXPECT_EQ(IOchangeDialogEntry(p, kId, 107, "Neue Beschriftung", 0), 0);
    // Mode 0 replaces the text of the field, mode 2 its size, given as width and height in one
    // string.
    EXPECT_EQ(IOchangeDialogEntry(p, kId, 107, "30 40", 2), 0);
    EXPECT_EQ(info(kId, 107).width, 30);
    EXPECT_EQ(IOchangeDialogEntry(p, kId, 777, "x", 0), 1);

    showSample(kId + 1);
    // The call is given no length, and list[0] reads 100 afterwards, so the array has 100 places.
    // list[2] holds the number of open dialogs, and their ids follow from list[3] on.
    std::intptr_t list[100] = {};
    EXPECT_EQ(IOlistDialogsStatus(p, list), 0);
    EXPECT_EQ(list[0], 100);
    EXPECT_EQ(list[1], 1);
    EXPECT_EQ(list[2], 2);
    EXPECT_EQ(list[3], kId);
    EXPECT_EQ(list[4], kId + 1);
    IOdeleteDialog(p, kId);
    IOdeleteDialog(p, kId + 1);
    IOlistDialogsStatus(p, list);
    EXPECT_EQ(list[2], 0);
}

// A window message reaches a control's command only through the answer "<n> #MSG <m>": its condition then
// holds, nothing else about the control or the dialog changes. A button with XX_KEEPOPEN leaves closing the
// dialog to its command.
TEST(DialogAnswers, WindowMessagesRunTheirBranchAndButtonsMayLeaveClosingToTheirCommand) {
    SYSputMessage("DLGTEST", 2, "Anfang", "DE");
    MemText t{};
    ASSERT_EQ(IOdialogStart(&t), 0);
    IOdialogFrameStart(&t, 0, 0, 1, 1, -2, "", "WS_VISIBLE");
    // One command serves both ways in: under message 12 it logs Meldung, on ordinary use Klick,
    // each with the dialog id 4711 put in for %I%.
    const char* listening = "%?(message(12))?(ModifyDialogMessage DLGTEST 2 * APPEND-1 Meldung-%I%):"
                            "(ModifyDialogMessage DLGTEST 2 * APPEND-1 Klick-%I%)%";
    IOdialogButton(&t, "Bleibt", 10, 10, 40, 12, 110, listening,
                   "BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | XX_KEEPOPEN", nullptr);
    IOdialogButton(&t, "Geht", 10, 30, 40, 12, 111, listening, "BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE", nullptr);
    IOdialogButton(&t, "Prüfen", 10, 50, 80, 12, 103, "ModifyDialogMessage DLGTEST 2 * APPEND-1 Haken",
                   "BS_AUTOCHECKBOX | WS_CHILD | WS_VISIBLE", nullptr);
    IOdialogFrameEnd(&t);
    IOdialogEnd(&t);
    ASSERT_EQ(IOdialog(pipes(), t.text, "Meldungen", "", 0, 0, 100, 100, kId, -2), 0);
    SYSmemMerkerRemove(&t);
    struct Case {
        const char* line;
        int outcome; // 0 taken, 1 refused, 2 closed
        const char* stored;
        const char* message; // text of the refusal, or nullptr
    } cases[] = {
        {"110 #MSG 12", 0, "Anfang | Meldung-4711", nullptr},
        {"110 #msg 12", 0, "Anfang | Meldung-4711 | Meldung-4711", nullptr},
        {"110 #MSG 13", 1, "Anfang | Meldung-4711 | Meldung-4711", "keine Fenstermeldung 13"},
        {"110 #MSG", 1, "Anfang | Meldung-4711 | Meldung-4711", "nicht verstanden"},
        {"110 #MSG 12 x", 1, "Anfang | Meldung-4711 | Meldung-4711", "nicht verstanden"},
        {"103 #MSG 12", 1, "Anfang | Meldung-4711 | Meldung-4711", "keine Fenstermeldung 12"},
        {"110", 0, "Anfang | Meldung-4711 | Meldung-4711 | Klick-4711", nullptr},
        {"111 #MSG 12", 0, "Anfang | Meldung-4711 | Meldung-4711 | Klick-4711 | Meldung-4711", nullptr},
        {"111", 2, "Anfang | Meldung-4711 | Meldung-4711 | Klick-4711 | Meldung-4711 | Klick-4711", nullptr},
    };
    // The log grows from row to row, so a refused row must repeat the text of the row before it.
    // The message number has to be one that the control's command asks for: 13 is refused, and so
    // is 12 for the check box, whose command has no message condition. The word #MSG may be
    // written small.
    for (const auto& c : cases) {
        takeOutput();
        EXPECT_EQ(IOdialogAnswer(pipes(), kId, c.line), c.outcome) << c.line;
        std::string out = takeOutput();
        if (c.message) {
            EXPECT_NE(out.find(c.message), std::string::npos) << c.line << " -> " << out;
        } else {
            EXPECT_EQ(out, "") << c.line;
        }
        EXPECT_EQ(storedMessage("DLGTEST", 2), c.stored) << c.line;
        // After the closing row there is no field 103 left to ask, and info() would report a
        // failure.
        if (c.outcome != 2) {
            EXPECT_EQ(info(kId, 103).check, 0) << "a message is no use of the check box";
        }
    }
    EXPECT_EQ(content(kId, 110), "<none>") << "closed by the button without XX_KEEPOPEN";
}
