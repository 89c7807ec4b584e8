// Dialog and menu functions of scripts: deleting dialogs, the command texts of fields read from the input,
// the entries of the status bar, menu bar and tool bars, the paper-menu states and their dialog, and the
// status texts and tool-bar checks that follow the input state. Read back from the core's io models.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dialogfunctions.h"
#include "menuitems.h"
#include "planetransform.h"
#include "session.h"

using namespace langtest;

namespace {

// What the commands did is read back through these pipes, so the tests count on them belonging to
// the same root work file the commands work on.
IOPipes* pipes() {
    return DBgetIOpipes(root());
}

std::string taken(char* text) {
    std::string s = text ? text : "<none>";
    Free(text);
    return s;
}

// Runs one command line with the input lines after it, as call() does.
std::string withInput(const std::string& command, const std::string& input) {
    // The lines have to lie in the input before the command starts, because the command reads them
    // while call() is still running.
    IOpushInputToCMD(pipes(), IOstringToCmd(input.c_str()));
    std::string r = call(command);
    // Removes whatever the command did not consume, such as the line "not read" behind an end
    // mark; otherwise the next command would receive it as its input.
    IOpopAllInput(pipes());
    return r;
}

// A shown dialog of check boxes, one per field number.
void showDialog(std::intptr_t number, const std::vector<int>& fields) {
    MemText t{};
    SYSmemMerkerMake(&t);
    IOdialogStart(&t);
    for (int f : fields) {
        // f is passed twice, once among the position values and once as the field number under
        // which checkOf and IOdialogCheckEntry find the box again.
        IOdialogAnyStart(&t, "BUTTON", "", 5, f, 60, 10, f, "", "WS_VISIBLE | WS_CHILD | BS_AUTOCHECKBOX",
                         "");
        IOdialogAnyEnd(&t);
    }
    IOdialogEnd(&t);
    // ASSERT_EQ compiles only in a function returning void, and a failure leaves just this helper,
    // not the calling test. The buffer may be released only after IOdialog has been given its
    // text.
    ASSERT_EQ(IOdialog(pipes(), t.text, "Test", "", 0, 0, 200, 200, number, 0), 0);
    SYSmemMerkerRemove(&t);
}

// A shown dialog of fields of one control class.
void showFields(std::intptr_t number, const char* controlClass, const std::vector<int>& fields) {
    MemText t{};
    SYSmemMerkerMake(&t);
    IOdialogStart(&t);
    for (int f : fields) {
        IOdialogAnyStart(&t, controlClass, "", 5, f * 10, 60, 10, f, "", "WS_VISIBLE | WS_CHILD", "");
        IOdialogAnyEnd(&t);
    }
    IOdialogEnd(&t);
    ASSERT_EQ(IOdialog(pipes(), t.text, "Felder", "", 0, 0, 200, 200, number, 0), 0);
    SYSmemMerkerRemove(&t);
}

// One list entry in a form that EXPECT_EQ can compare and print as part of a whole vector, so a
// failure shows the complete list and not just one differing member.
struct Entry {
    std::string text;
    std::intptr_t data;
    uint32_t flags;
    bool operator==(const Entry&) const = default;
};
// googletest prints entries through this operator. std::dec at the end matters because the stream
// keeps its base: without it the data of the next entry would come out in hexadecimal.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
    return os << "{" << e.text << ", " << e.data << ", 0x" << std::hex << e.flags << std::dec << "}";
}

// Reads a list by counting up the index until the io model answers null, so an emptied list gives
// an empty vector. Each text is copied into the vector before it is freed.
std::vector<Entry> entriesOf(std::intptr_t dialog, int field) {
    std::vector<Entry> out;
    for (int i = 0;; ++i) {
        std::intptr_t data = 0;
        uint32_t flags = 0;
        char* text = IOdialogListEntry(pipes(), dialog, field, i, &data, &flags);
        if (!text) return out;
        out.push_back({text, data, flags});
        Free(text);
    }
}

// Answers the check state, or -1 when the lookup fails. That keeps a missing dialog or field apart
// from an unchecked box, which gives 0; the DeleteDialog test relies on this difference.
int checkOf(std::intptr_t dialog, int field) {
    DialogFieldRecord r{};
    if (IOdialogFieldInfo(pipes(), dialog, field, &r) != 0) return -1;
    return r.check;
}

std::string contentOf(std::intptr_t dialog, int field) {
    return taken(IOdialogFieldContent(pipes(), dialog, field));
}

// The dialog as the console shows it once it was changed, each field a line "  <n> <class> "<label>" [x]";
// the empty answer that makes it show closes it.
std::string shownAndClosed(std::intptr_t dialog) {
    // IOdialogRun is called directly and not through call(), so this function has to supply the
    // input, clear the capture and set and remove the output hook itself. As the dialog is closed
    // afterwards, tests must read its field commands before they come here.
    IOpushInputToCMD(pipes(), IOstringToCmd("\n"));
    captured().clear();
    IOsetOutputHook(capture, nullptr);
    IOdialogRun(pipes(), dialog);
    IOsetOutputHook(nullptr, nullptr);
    IOpopAllInput(pipes());
    return captured();
}

// Entries are addressed in two ways: a status bar slot by its index with an empty entry text, an
// entry of a menu bar or tool bar by its text with index 0.
std::string item(int area, int number, int aspect, const char* entry = "", int index = 0) {
    return taken(IOitemText(pipes(), area, number, aspect, entry, index));
}

} // namespace

TEST(DialogFunctions, DeleteDialogRemovesTheDialogAndHelpsOtherwise) {
    showDialog(7101, {5});
    // Proves that the dialog was there, so that the -1 after the deletion really comes from
    // DeleteDialog.
    ASSERT_EQ(checkOf(7101, 5), 0);
    EXPECT_EQ(call("DeleteDialog 7101"), "#0");
    EXPECT_EQ(checkOf(7101, 5), -1) << "the dialog is gone";
    // Any other argument count shows the help and changes nothing; the result stays 0.
    showDialog(7101, {5});
    EXPECT_EQ(call("DeleteDialog"), "#0");
    EXPECT_NE(captured().find("DeleteDialog <"), std::string::npos) << captured();
    EXPECT_EQ(call("DeleteDialog 7101 7102"), "#0");
    // Neither the call without arguments nor the one with two numbers may have removed 7101,
    // although it was the first of the two.
    EXPECT_EQ(checkOf(7101, 5), 0);
    call("DeleteDialog 7101");
}

// The cases run in order on the same field and build on each other. The third has an empty body
// and removes the "Echo a" left by the second; /APPEND adds its line to the two that the ENDMARK
// case stored. Dialog 7102 is not shown here: a field's command can be set and read without a
// shown dialog.
TEST(DialogFunctions, FieldCommandFromTheFollowingLines) {
    struct Case {
        const char* command;
        const char* input;
        const char* bound;
    } cases[] = {
        {"io_setDialogFunction 7102 5", "Echo a\nEcho b\n---\nnot read\n", "Echo a\nEcho b\n"},
        {"io_setDialogFunction 7102 5 /NO_LAST_CR", "Echo a\n---\n", "Echo a"},
        {"io_setDialogFunction 7102 5 /NO_LAST_CR", "---\n", "<none>"},
        // The end mark is compared exactly: "--- " and "ENDE" in another case are lines of the text.
        {"io_setDialogFunction 7102 5 ENDMARK/Ende", "--- \nENDE\nEnde\n", "--- \nENDE\n"},
        {"io_setDialogFunction 7102 5 /APPEND", "Echo c\n---\n", "--- \nENDE\nEcho c\n"},
        // A message of the store is the text when it is there, else the lines are read.
        {"io_setDialogFunction 7102 5 MSG_NAME/Scriptverbs MSG_NUM/11", "",
         "DeleteDialog <Dialog>: löscht den Dialog mit dieser Nummer."},
        {"io_setDialogFunction 7102 5 MSG_NAME/Scriptverbs MSG_NUM/9999", "Echo d\n---\n", "Echo d\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withInput(c.command, c.input), "#0") << c.command;
        // Checked after each case, since the next one overwrites or extends the same text.
        EXPECT_EQ(taken(IOdialogFunctionText(pipes(), 7102, 5)), c.bound) << c.command << " / " << c.input;
    }
    // Echoed lines show on the console, silent ones do not.
    withInput("io_setDialogFunction 7102 6", "Echo sichtbar\n---\n");
    EXPECT_NE(captured().find("Echo sichtbar"), std::string::npos);
    withInput("io_setDialogFunction 7102 6 /SILENT", "Echo verdeckt\n---\n");
    EXPECT_EQ(captured().find("Echo verdeckt"), std::string::npos);
}

TEST(DialogFunctions, FieldCommandWithoutEndMarkChangesNothing) {
    // Gives the field a known command first, so that the failing call after it has something it
    // could damage.
    withInput("io_setDialogFunction 7102 7", "Echo alt\n---\n");
    EXPECT_EQ(withInput("io_setDialogFunction 7102 7", "Echo neu\n"), "#1");
    EXPECT_NE(captured().find("Endmarke ---"), std::string::npos) << captured();
    // The old text is still bound, which means the new lines replace it only once the end mark has
    // been read.
    EXPECT_EQ(taken(IOdialogFunctionText(pipes(), 7102, 7)), "Echo alt\n");
    EXPECT_EQ(call("io_setDialogFunction 7102"), "#1") << "too few arguments";
}

TEST(DialogFunctions, FieldCommandInAScript) {
    // Here the body comes from the script's own following lines, not from input pushed beforehand
    // as withInput does it.
    run("io_setDialogFunction 7102 8\nEcho eins\nEcho zwei\n---\nEcho danach");
    EXPECT_EQ(taken(IOdialogFunctionText(pipes(), 7102, 8)), "Echo eins\nEcho zwei\n");
    EXPECT_NE(captured().find("danach"), std::string::npos) << "the script goes on after the end mark";
}

TEST(DialogFunctions, FieldCommandInACommandSequence) {
    // A sequence (a dialog's start command, a field's command) gives each command the lines up to the next
    // command line as its answers; the body read up to the end mark holds command lines, which are the
    // field's command, not commands of the sequence. The sequence goes on behind the end mark.
    struct Case {
        const char* sequence;
        const char* bound;
        const char* ran;
        const char* notRan;
    } cases[] = {
        {"io_setDialogFunction 7102 9 /SILENT\nEcho im Feld\nEcho auch im Feld\n---\nEcho nach der Marke\n",
         "Echo im Feld\nEcho auch im Feld\n", "nach der Marke", "im Feld\n"},
        {"Echo vorher\nio_setDialogFunction 7102 9 ENDMARK/ENDE /SILENT\nwort\nEcho drin\nENDE\nEcho "
         "hinten\n",
         "wort\nEcho drin\n", "hinten", " drin\n"},
    };
    // Hands the text straight to SYSdispatchBefehlsSequenz, so the capture has to be cleared,
    // hooked and unhooked here. The answer is the dispatcher's count: 0 for the complete
    // sequences, 1 for the one whose end mark is missing.
    auto sequence = [](const char* text) {
        captured().clear();
        IOsetOutputHook(capture, nullptr);
        int failures = SYSdispatchBefehlsSequenz(root(), text);
        IOsetOutputHook(nullptr, nullptr);
        return failures;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sequence(c.sequence), 0) << c.sequence;
        EXPECT_EQ(taken(IOdialogFunctionText(pipes(), 7102, 9)), c.bound) << c.sequence;
        EXPECT_NE(captured().find(c.ran), std::string::npos) << captured();
        EXPECT_EQ(captured().find(std::string(" ") + c.notRan), std::string::npos) << captured();
    }
    // Without its end mark the body ends with the sequence: the field keeps its command.
    EXPECT_EQ(sequence("io_setDialogFunction 7102 9\nEcho offen\n"), 1);
    EXPECT_NE(captured().find("Endmarke ---"), std::string::npos) << captured();
    // This is still the body stored by the second case above; the unfinished "Echo offen" did not
    // replace it.
    EXPECT_EQ(taken(IOdialogFunctionText(pipes(), 7102, 9)), "wort\nEcho drin\n");
}

TEST(DialogFunctions, DialogStatusListsTheShownDialogs) {
    showDialog(7111, {1});
    showDialog(7112, {1});
    std::string list = call("DialogStatus LIST");
    EXPECT_NE(list.find("7111"), std::string::npos) << list;
    EXPECT_NE(list.find("7112"), std::string::npos) << list;
    // Only one of the two is deleted, so the second list must differ from the first by exactly
    // that number.
    call("DeleteDialog 7111");
    list = call("DialogStatus LIST");
    EXPECT_EQ(list.find("7111"), std::string::npos) << list;
    call("DeleteDialog 7112");
}

TEST(DialogFunctions, FillListboxRangesItemDataAndFlags) {
    showFields(7130, "LISTBOX", {3, 4, 5, 6});
    // A range gives each of its fields the full set of texts: 3, 4 and 5 all receive both entries,
    // not one text per field.
    EXPECT_EQ(call("io_fillListbox 7130 3-5 erster zweiter"), "#0");
    for (int f : {3, 4, 5})
        EXPECT_EQ(entriesOf(7130, f), (std::vector<Entry>{{"erster", 0, 0}, {"zweiter", 0, 0}})) << f;
    // With ITEMDATA a leading number is the entry's data; a text without a blank is passed over.
    EXPECT_EQ(call("io_fillListbox 7130 6 \"12   Name eins\" \"7 zwei\" ohne /ITEMDATA"), "#0");
    // "12   Name eins" is split into data 12 and the text "Name eins", with the blanks between
    // them dropped. "ohne" leaves no entry behind, so the list has two entries for three
    // arguments.
    EXPECT_EQ(entriesOf(7130, 6), (std::vector<Entry>{{"Name eins", 12, 0}, {"zwei", 7, 0}}));
    // Field numbers can be mixed from ranges and single numbers: 3-4,6 leaves out 5, which must
    // keep its two entries.
    EXPECT_EQ(call("io_emptyListbox 7130 3-4,6"), "#0");
    EXPECT_TRUE(entriesOf(7130, 3).empty());
    EXPECT_TRUE(entriesOf(7130, 6).empty());
    EXPECT_EQ(entriesOf(7130, 5).size(), 2u) << "left alone";
    // With /ALLINONE the arguments are joined by line feeds into a single entry instead of making
    // one entry each.
    EXPECT_EQ(call("io_fillListbox 7130 6 a b /ALLINONE"), "#0");
    EXPECT_EQ(entriesOf(7130, 6), (std::vector<Entry>{{"a\nb", 0, 0}}));
    // Expected flag values for the switches. /FLAGS/ is merged with the named switches: 16 and the
    // 4 of /CHECKBOX give 0x14. The check switches do not simply add up: /CHECKBOX with /CHECK
    // gives 0x11, without the 4. Switching off is not the same as giving no switch: /NOTBOLD gives
    // 0x80 against 0xC0 for /BOLD, and /ENABLED 0x200 against 0x300, while an entry without
    // switches has 0.
    struct Case {
        const char* switches;
        uint32_t flags;
    } cases[] = {
        {"/CHECKBOX", 4},
        {"/CHECKED", 5},
        {"/CHECKBOX /CHECK", 0x11},
        {"/CHECKED /CHECK", 0x11},
        {"/UNDEFCHECK", 0x13},
        {"/UNDEF /UNDEFCHECK", 7},
        {"/UNCHECK", 0x10},
        {"/BOLD", 0xC0},
        {"/NOTBOLD", 0x80},
        {"/DISABLED", 0x300},
        {"/ENABLED", 0x200},
        {"/OPEN /FLAGS/2", 0xA},
        {"/FLAGS/16 /CHECKBOX", 0x14},
    };
    for (const Case& c : cases) {
        // Without emptying the list first, the entries of earlier cases would stay in it and the
        // comparison with a single entry would fail.
        call("io_emptyListbox 7130 6");
        EXPECT_EQ(call(std::string("io_fillListbox 7130 6 Eintrag ") + c.switches), "#0") << c.switches;
        EXPECT_EQ(entriesOf(7130, 6), (std::vector<Entry>{{"Eintrag", 0, c.flags}})) << c.switches;
    }
    call("DeleteDialog 7130");
}

TEST(DialogFunctions, FieldTextsChecksAndVisibility) {
    showFields(7131, "EDIT", {4, 5, 6});
    EXPECT_EQ(call("io_setDialogField 7131 4 a b"), "#0");
    EXPECT_EQ(contentOf(7131, 4), "a\r\nb") << "one field: the texts are its lines";
    // With several fields the texts are dealt out one per field, while the single field before
    // took both as its lines.
    EXPECT_EQ(call("io_setDialogField 7131 5-6 x y"), "#0");
    EXPECT_EQ(contentOf(7131, 5), "x");
    EXPECT_EQ(contentOf(7131, 6), "y");
    EXPECT_EQ(call("io_setDialogField 7131 4-6 nur"), "#0");
    EXPECT_EQ(contentOf(7131, 4), "nur");
    EXPECT_EQ(contentOf(7131, 5), "x") << "fields beyond the last text are left alone";
    EXPECT_EQ(call("io_setDialogField 7131 5"), "#1");
    EXPECT_EQ(captured(), "") << "too few arguments: no message";
    auto hidden = [](int field) {
        DialogFieldRecord r{};
        IOdialogFieldInfo(pipes(), 7131, field, &r);
        return r.hidden;
    };
    // The range must hide 5 and 6 and leave 4 visible; showing 6 afterwards then has to act on one
    // field of that range alone.
    EXPECT_EQ(call("DialogStatus HIDE 7131 5-6"), "#0");
    EXPECT_EQ(hidden(4), 0);
    EXPECT_EQ(hidden(5), 1);
    EXPECT_EQ(hidden(6), 1);
    EXPECT_EQ(call("DialogStatus SHOW 7131 6"), "#0");
    EXPECT_EQ(hidden(6), 0);
    EXPECT_EQ(call("DialogStatus HIDE 7131 5 6"), "#1") << "four arguments";
    EXPECT_EQ(call("DialogStatus SIDEWAYS 7131"), "#1");
    call("DeleteDialog 7131");
    showDialog(7132, {1, 2, 3});
    // After the dialog number come pairs of item and state: 1 is set to 1, 2 is set to 1, and the
    // last item 3 has no state left, so it is passed over without an error.
    EXPECT_EQ(call("io_checkDialogEntry 7132 1 1 2 1 3"), "#0");
    EXPECT_EQ(checkOf(7132, 1), 1);
    EXPECT_EQ(checkOf(7132, 2), 1);
    EXPECT_EQ(checkOf(7132, 3), 0) << "a pair without its state";
    // An item 0 after the first pair stops there with core error 412; the pairs before it stay applied.
    EXPECT_EQ(call("io_checkDialogEntry 7132 1 0 0 1 2 0"), "#0");
    // Traced through "1 0 0 1 2 0": the pair 1 0 clears box 1, the item 0 then ends the work, and
    // the pair 2 0 is not reached, so box 2 keeps the check from the call before.
    EXPECT_EQ(checkOf(7132, 1), 0);
    EXPECT_EQ(checkOf(7132, 2), 1);
    EXPECT_NE(captured(), "");
    call("DeleteDialog 7132");
}

TEST(MenuFunctions, EntryStatusForms) {
    IOPipes* p = pipes();
    // Window 31 is used by this test throughout. In the calls and the table below, area 1 is the
    // menu bar, 5 the tool bar, 6 the status bar and 10 the tooltips.
    IOaddMenuToWindow(p, 5, 31);
    IOaddItemToMenu(p, 5, 31, 0, 0, "Zoom|Hilfe|zoom.bmp", -1, 0, "Zoom", 0, nullptr, nullptr, 0);
    IOaddItemToMenu(p, 5, 31, 0, 0, "Pan|Hilfe|pan.bmp", -1, 0, "Pan", 0, nullptr, nullptr, 0);
    IOaddItemToMenu(p, 1, 31, 0, 0, "Datei|Laden", -1, 0, "Load", 0, nullptr, nullptr, 0);
    // The rows run in order and share the state of window 31. The failing rows read back values
    // set by earlier ones, for example "Bereit" in slot 2 or lupe.bmp as the icon of Zoom, and so
    // prove that nothing was changed. For STATE the words add up: DISABLED alone reads 2, GRAYED
    // with DISABLED 3, and no word resets it to 0. A renamed entry is found under its new text, so
    // Pan is read back as Schieben.
    struct Case {
        const char* line;
        const char* result;
        int area, aspect;
        const char* entry;
        int index;
        const char* text; // what the item reads afterwards
    } cases[] = {
        {"io_SetMenuEntryStatus STATUSBAR 31 2 Bereit", "#0", 6, 1, "", 2, "Bereit"},
        {"io_SetMenuEntryStatus statusbar 31 icon 3 busy.ico", "#0", 6, 4, "", 3, "busy.ico"},
        // HELP is the status bar's help aspect here, and a text "Help" is a text, not a request for help.
        {"io_SetMenuEntryStatus STATUSBAR 31 HELP 3 Help", "#0", 6, 5, "", 3, "Help"},
        // Neither a number nor ICON nor HELP: nothing changes, and that is no failure.
        {"io_SetMenuEntryStatus STATUSBAR 31 X9 2 Anders", "#0", 6, 1, "", 2, "Bereit"},
        {"io_SetMenuEntryStatus TOOLTIP 31 Zoom Vergrößern", "#0", 10, 0, "Zoom", 0, "Vergrößern"},
        {"io_SetMenuEntryStatus TOOLBAR 31 STATE Zoom GRAYED DISABLED", "#0", 5, 3, "Zoom", 0, "3"},
        {"io_SetMenuEntryStatus TOOLBAR 31 STATE Zoom", "#0", 5, 3, "Zoom", 0, "0"},
        {"io_SetMenuEntryStatus TOOLBAR 31 ICON Zoom lupe.bmp", "#0", 5, 4, "Zoom", 0, "lupe.bmp"},
        {"io_SetMenuEntryStatus TOOLBAR 31 tooltip Zoom Tipp", "#0", 5, 5, "Zoom", 0, "Tipp"},
        {"io_SetMenuEntryStatus TOOLBAR 31 TEXT Pan Schieben|Hilfe|pan.bmp", "#0", 5, 1, "Schieben", 0,
         "Schieben|Hilfe|pan.bmp"},
        {"io_SetMenuEntryStatus MENUEBAR 31 STATE Datei|Laden DISABLED", "#0", 1, 3, "Datei|Laden", 0, "2"},
        {"io_SetMenuEntryStatus MenueBar 31 Text Datei|Laden Datei|Öffnen", "#0", 1, 1, "Datei|Öffnen", 0,
         "Datei|Öffnen"},
        // Missing minimum, unknown words: 1, nothing changed.
        {"io_SetMenuEntryStatus MENUEBAR 31 TEXT Datei|Öffnen", "#1", 1, 1, "Datei|Öffnen", 0,
         "Datei|Öffnen"},
        {"io_SetMenuEntryStatus MENUEBAR 31 ICON Datei|Öffnen x", "#1", 1, 4, "Datei|Öffnen", 0, "0"},
        {"io_SetMenuEntryStatus TOOLBAR 31 COLOR Zoom rot", "#1", 5, 4, "Zoom", 0, "lupe.bmp"},
        {"io_SetMenuEntryStatus TOOLBAR 31 TEXT Zoom", "#1", 5, 1, "Zoom", 0, "Zoom|Hilfe|zoom.bmp"},
        {"io_SetMenuEntryStatus STATUSBAR 31 2", "#1", 6, 1, "", 2, "Bereit"},
        {"io_SetMenuEntryStatus WINDOW 31 2 Text", "#1", 6, 1, "", 2, "Bereit"},
        // The dialog form passes its values on and answers 0 like every other form.
        {"io_SetMenuEntryStatus DIALOG 7120 10 20 NOTITLE", "#0", 6, 1, "", 2, "Bereit"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.line), c.result) << c.line;
        // The item is read back after failing commands too, because the result alone would not
        // show a partial change.
        EXPECT_EQ(item(c.area, 31, c.aspect, c.entry, c.index), c.text) << c.line;
    }
    // The core tells of an entry it does not know; the command does not check and answers 0.
    for (const char* line : {"io_SetMenuEntryStatus TOOLBAR 31 STATE Keiner GRAYED",
                             "io_SetMenuEntryStatus TOOLTIP 31 Keiner Tipp",
                             "io_SetMenuEntryStatus MENUEBAR 99 TEXT Keiner Neu"}) {
        EXPECT_EQ(call(line), "#0") << line;
        EXPECT_NE(captured().find("Kein Menüeintrag \"Keiner\""), std::string::npos)
            << line << ": " << captured();
    }
    EXPECT_EQ(call("io_SetMenuEntryStatus /HELP"), "#0");
    EXPECT_NE(captured().find("io_SetMenuEntryStatus STATUSBAR"), std::string::npos) << captured();
}

TEST(MenuFunctions, ChangeMenueItemSetsAStatusSlot) {
    // The numbers are the area 6 (status bar), the window 32 and the slot 4; the slot is then read
    // back with the status line function of the io model.
    EXPECT_EQ(call("io_ChangeMenueItem 6 32 4 \"Zeile vier\""), "#0");
    EXPECT_EQ(taken(IOstatusLineText(pipes(), 32, 4)), "Zeile vier");
    // Fewer than four arguments: nothing happens, and the result is 0.
    EXPECT_EQ(call("io_ChangeMenueItem 6 32 5"), "#0");
    EXPECT_EQ(taken(IOstatusLineText(pipes(), 32, 5)), "<none>");
}

// Paper menus live in the shared io model and outlast a test, so this fixture clears them again.
// TearDown also runs when an ASSERT has ended the test early.
class PaperMenus : public ::testing::Test {
  protected:
    void TearDown() override {
        // The list must cover each number that a test of this fixture passes to define(); a menu
        // left over would turn up in the next LIST or take a slot in DialogFill.
        for (int m : {10, 11, 12, -1, 3, 4, 5, 6, 7, 8, 9})
            IOdeletePapiermenue(pipes(), m);
        // The cursor viewport makes menu 1, which is missing from the list above and is removed
        // through its own function.
        IOdeleteCursorViewport(pipes());
        call("DeleteDialog 23");
    }
    static void define(int number, double x = 0) {
        // The corners are (x, 0), (x+100, 0), (x+100, 50) and (x, 50.5). The uneven last value
        // makes the status text show a fraction, and x lets two menus differ in their coordinates.
        ASSERT_EQ(IOcreatePapiermenue(pipes(), number, 2, 3, x, 0, x + 100, 0, x + 100, 50, x, 50.5), 0);
    }
};

TEST_F(PaperMenus, ListAndStatusOfOneMenu) {
    EXPECT_EQ(call("io_MenueStatus LIST"), "");
    define(10);
    define(3, 200);
    define(5);
    // The menus were defined in the order 10, 3, 5; the list comes sorted by number, with no line
    // feed after the last one.
    EXPECT_EQ(call("io_MenueStatus LIST"), "3\n5\n10");
    IOpapiermenueStatus(pipes(), 3, 2);
    // The lines are the menu number, the 2 and 3 given at creation, the on state and the four
    // corners as x and y. The on state is 0 here because status 2 switched the menu off, while
    // menu 10 was not touched and shows 1.
    EXPECT_EQ(call("io_MenueStatus 3"), "3\n2\n3\n0\n200\n0\n300\n0\n300\n50\n200\n50.5\n");
    EXPECT_EQ(call("io_MenueStatus 10"), "10\n2\n3\n1\n0\n0\n100\n0\n100\n50\n0\n50.5\n");
    EXPECT_EQ(call("io_MenueStatus 99"), "") << "a menu that is not there";
    // Unlike 99, which is a valid number without a menu and gives an empty answer, 0 and words are
    // refused with 1.
    EXPECT_EQ(call("io_MenueStatus 0"), "#1");
    EXPECT_EQ(call("io_MenueStatus drei"), "#1");
    EXPECT_EQ(call("io_MenueStatus"), "#1");
    EXPECT_EQ(call("io_MenueStatus DIALOGFILL 0"), "#1");
    EXPECT_EQ(call("io_MenueStatus DIALOGFILL"), "#1");
}

TEST_F(PaperMenus, DialogFillWithTwoOrdinaryMenus) {
    std::vector<int> fields = {100, 101, 102, 103, 104};
    for (int f = 110; f <= 115; ++f)
        fields.push_back(f);
    for (int f = 121; f <= 126; ++f)
        fields.push_back(f);
    showDialog(23, fields);
    // Checks the boxes beforehand, so that the empty boxes expected later prove that DIALOGFILL
    // cleared them and did not just find them unchecked.
    for (int f = 110; f <= 114; ++f)
        IOdialogCheckEntry(pipes(), 23, f, 1);
    IOdialogCheckEntry(pipes(), 23, 101, 1);
    define(10);
    ASSERT_EQ(IOcreateCursorViewport(pipes(), 0, 0, 100, 50), 0); // menu 1
    define(3);
    define(5);
    // Menus 1 and 5 are switched off, one special and one ordinary menu, so both groups have a box
    // that is on and one that is off.
    IOpapiermenueStatus(pipes(), 1, 2);
    IOpapiermenueStatus(pipes(), 5, 2);
    EXPECT_EQ(call("io_MenueStatus DIALOGFILL 23"), "#0");
    // The ordinary menus take the slots in ascending order, 3 in field 110 and 5 in 111. These
    // texts have to be read now, since shownAndClosed closes the dialog.
    EXPECT_EQ(taken(IOdialogFunctionText(pipes(), 23, 110)),
              "%?(checked(110))?(\033i.PapiermenueStatus 3 ON):(\033i.PapiermenueStatus 3 OFF)%\n");
    // The delete field lies 11 above its check box: 122 belongs to 111. Its command removes menu 5
    // and then empties the text and the check of field 111, so the dialog matches again without
    // being refilled.
    EXPECT_EQ(taken(IOdialogFunctionText(pipes(), 23, 122)),
              "\033i.PapiermenueStatus 5 DELETE\n\033i.io_setDialogField 23 111 \"\"\n"
              "\033is.io_checkDialogEntry 23 111 0\n");
    EXPECT_EQ(taken(IOdialogFunctionText(pipes(), 23, 123)), "<none>") << "no command for an unused slot";
    // The special menus in their fields (10 on, 1 off, the absent ones cleared), then the two others; the
    // unused slots up to 114 cleared, 115 left alone.
    std::string shown = shownAndClosed(23);
    for (const char* field :
         {"100 CHECKBOX \"\" [x]", "101 CHECKBOX \"\" [ ]", "102 CHECKBOX \"\" [ ]", "103 CHECKBOX \"\" [ ]",
          "104 CHECKBOX \"\" [ ]", "110 CHECKBOX \"Menü 3\" [x]", "111 CHECKBOX \"Menü 5\" [ ]",
          "112 CHECKBOX \"\" [ ]", "113 CHECKBOX \"\" [ ]", "114 CHECKBOX \"\" [ ]"})
        EXPECT_NE(shown.find(field), std::string::npos) << field << "\n" << shown;
}

TEST_F(PaperMenus, DialogFillWithSixOrdinaryMenus) {
    std::vector<int> fields;
    for (int f = 100; f <= 126; ++f)
        fields.push_back(f);
    showDialog(23, fields);
    // Six menus use up the six slots 110 to 115, including the last one, which the test with two
    // menus leaves alone.
    for (int m : {3, 4, 5, 6, 7, 8})
        define(m);
    EXPECT_EQ(call("io_MenueStatus DIALOGFILL 23"), "#0");
    for (int i = 0; i < 6; ++i) {
        std::string del = taken(IOdialogFunctionText(pipes(), 23, 121 + i));
        // rfind with position 0 tests for a prefix: only the DELETE line is compared here, not the
        // commands that follow it.
        EXPECT_EQ(del.rfind("\033i.PapiermenueStatus " + std::to_string(3 + i) + " DELETE\n", 0), 0u) << del;
    }
    std::string shown = shownAndClosed(23);
    for (int i = 0; i < 6; ++i) {
        std::string field = std::to_string(110 + i) + " CHECKBOX \"Menü " + std::to_string(3 + i) + "\" [x]";
        EXPECT_NE(shown.find(field), std::string::npos) << field << "\n" << shown;
    }
}

TEST(MenuFunctions, InputStatusFollowsTheInputState) {
    // The arguments are the text while idle, the text while a coordinate is awaited, the window
    // and the slot.
    EXPECT_EQ(call("io_doInputStatus Bereit \"Punkt eingeben\" 33 7"), "#0");
    // Shown at once for the state the session is in.
    EXPECT_EQ(taken(IOstatusLineText(pipes(), 33, 7)), "Bereit");
    EXPECT_EQ(DBgetParameterValueLong(root(), 527, 2), 0);
    struct Seen {
        std::vector<std::string> texts;
        std::vector<int> parameter;
    } seen;
    // The lambda captures nothing, because it is handed over as a plain callback; its results
    // travel through the user pointer. Events with state 0, when the input ends, are left out, so
    // one coordinate gives one record.
    auto watch = [](void* user, const IOEvent* e) -> std::intptr_t {
        auto* s = static_cast<Seen*>(user);
        if (e->state) {
            s->texts.push_back(taken(IOstatusLineText(DBgetIOpipes(root()), 33, 7)));
            s->parameter.push_back(DBgetParameterValueLong(root(), 527, 2));
        }
        return 0;
    };
    IOregisterEvent(pipes(), 2, watch, &seen, 1, 1);
    EXPECT_EQ(withInput("io_GetCoordinate", "#P 1 2\n"), "#P 1.000000 2.000000");
    // The registration holds the address of the local variable seen, so it has to be removed
    // before the test returns.
    IOregisterEvent(pipes(), 2, watch, &seen, 0, 0);
    EXPECT_EQ(seen.texts, std::vector<std::string>{"Punkt eingeben"});
    EXPECT_EQ(seen.parameter, std::vector<int>{1});
    EXPECT_EQ(taken(IOstatusLineText(pipes(), 33, 7)), "Bereit");
    EXPECT_EQ(DBgetParameterValueLong(root(), 527, 2), 0);
    // Texts keep at most 99 characters.
    std::string wide;
    // In UTF-8 an "ö" takes two bytes, so a limit of 99 characters keeps 198 bytes; a limit
    // counted in bytes would give a shorter text.
    for (int i = 0; i < 120; ++i)
        wide += "ö";
    EXPECT_EQ(call("io_doInputStatus " + wide + " an 33 8"), "#0");
    std::string kept;
    for (int i = 0; i < 99; ++i)
        kept += "ö";
    EXPECT_EQ(taken(IOstatusLineText(pipes(), 33, 8)), kept);
    EXPECT_EQ(call("io_doInputStatus a b 33"), "#1");
    EXPECT_EQ(call("io_doInputStatus /HELP"), "#0");
    EXPECT_NE(captured().find("io_doInputStatus <"), std::string::npos) << captured();
}

TEST(MenuFunctions, ToolbarCheckFollowsTheInputStateOfTheCurrentGroup) {
    IOPipes* p = pipes();
    IOaddMenuToWindow(p, 5, 34);
    IOaddItemToMenu(p, 5, 34, 0, 0, "Digi|Hilfe|digi.bmp", -1, 0, "Digi", 0, nullptr, nullptr, 0);
    IOaddItemToMenu(p, 5, 34, 0, 0, "Mess|Hilfe|mess.bmp", -1, 0, "Mess", 0, nullptr, nullptr, 0);
    struct Seen {
        std::vector<std::string> menus;
    } seen;
    // Records the text of the whole tool bar at the moment the session starts to wait, so a check
    // on the wrong entry shows up as well.
    auto watch = [](void* user, const IOEvent* e) -> std::intptr_t {
        if (e->state)
            static_cast<Seen*>(user)->menus.push_back(taken(IOmenuText(DBgetIOpipes(root()), 5, 34)));
        return 0;
    };
    // Group 3 checks Digi while the session waits for a position; group 4 checks Mess the other way round.
    EXPECT_EQ(call("io_doToolbarStatus 3 5 34 Digi 5 6"), "#0");
    EXPECT_EQ(call("io_doToolbarStatus 4 5 34 Mess 6 5"), "#0");
    IOregisterEvent(p, 2, watch, &seen, 1, 1);
    withInput("io_GetCoordinate", "#P 1 2\n");
    EXPECT_EQ(seen.menus,
              std::vector<std::string>{"Digi|Hilfe|digi.bmp = Digi\nMess|Hilfe|mess.bmp = Mess\n"})
        << "group 0, the current one, is empty";
    seen.menus.clear();
    // With the group number alone the command makes that group the current one; its entry was set
    // up above.
    EXPECT_EQ(call("io_doToolbarStatus 3"), "#0");
    withInput("io_GetCoordinate", "#P 1 2\n");
    EXPECT_EQ(seen.menus,
              std::vector<std::string>{"Digi|Hilfe|digi.bmp [x] = Digi\nMess|Hilfe|mess.bmp = Mess\n"});
    EXPECT_EQ(taken(IOmenuText(p, 5, 34)), "Digi|Hilfe|digi.bmp = Digi\nMess|Hilfe|mess.bmp = Mess\n")
        << "off again";
    seen.menus.clear();
    // Two extra words are too few to set up an entry. The group is still made current, as the
    // check on Mess after the input shows.
    EXPECT_EQ(call("io_doToolbarStatus 4 x y"), "#0");
    withInput("io_GetCoordinate", "#P 1 2\n");
    EXPECT_EQ(seen.menus,
              std::vector<std::string>{"Digi|Hilfe|digi.bmp = Digi\nMess|Hilfe|mess.bmp = Mess\n"});
    // Group 4 works the other way round from group 3: Mess is unchecked during the input and
    // checked once the session is idle again.
    EXPECT_EQ(taken(IOmenuText(p, 5, 34)), "Digi|Hilfe|digi.bmp = Digi\nMess|Hilfe|mess.bmp [x] = Mess\n");
    IOregisterEvent(p, 2, watch, &seen, 0, 0);
    // Groups are 0 to 99.
    EXPECT_EQ(call("io_doToolbarStatus 100 5 34 Digi 5 6"), "#1");
    EXPECT_EQ(call("io_doToolbarStatus -1"), "#1");
    EXPECT_EQ(call("io_doToolbarStatus"), "#1");
    // Goes back to the empty group 0, so that no tool bar entry follows the input state in later
    // tests.
    call("io_doToolbarStatus 0");
}
