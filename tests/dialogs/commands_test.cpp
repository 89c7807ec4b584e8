// The dialog commands through the session: command lines with their answer lines after them.
#include <gtest/gtest.h>

#include <string>

#include "session_fixture.h"

using namespace dialogs_test;

namespace {

// Runs the dialog commands as a user or command file would: run() gets a command line followed by
// the lines that answer the dialog, and gives back the result and the printed output. Definitions
// and control commands are put into the message store first. Those control commands are mostly
// ModifyDialogMessage calls that append to a message named OUT, so its text becomes a log of which
// commands ran, in what order and with which values. An empty answer line cancels the open dialog.
// Tests reset their OUT message to X before reading the log.
const char* kPerson = "D12 DIALOG 0, 0, 200, 120\n"
                      "STYLE WS_POPUP\n"
                      "CAPTION \"Person\"\n"
                      "BEGIN\n"
                      "\n"
                      "CONTROL \"\", 101, \"EDIT\", WS_CHILD | WS_VISIBLE, 10, 10, 100, 12\n"
                      "CONTROL \"0\", 102, \"EDIT\", WS_CHILD | WS_VISIBLE | ES_NUMBER, 10, 30, 100, 12\n"
                      "CONTROL \"OK\", 1, \"BUTTON\", BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE, 10, 90, 50, 14\n"
                      "END\n";

// Number 1 in DialogExec_12 is the OK button's command and number 0 the one run when the dialog
// starts. Calling this again puts OUT 1 back to X, so that a test's log does not depend on the
// tests before it.
void definePerson() {
    SYSputMessage("DialogDefine", 12, kPerson, "DE");
    SYSputMessage("DialogExec_12", 1, "ModifyDialogMessage OUT 1 * APPEND-1 %101c%:%102c%", "DE");
    SYSputMessage("DialogExec_12", 0, "ModifyDialogMessage OUT 1 * APPEND-1 start12", "DE");
    SYSputMessage("OUT", 1, "X", "DE");
}

} // namespace

TEST(MakeDialogBox, ShowsAnswersAndRunsCommands) {
    definePerson();
    std::string out;
    EXPECT_EQ(
        run("MakeDialogBox 12\n101=Anna\n102=fünf\n102=5\n1\nModifyDialogMessage OUT 1 * APPEND-1 danach\n",
            &out),
        0);
    EXPECT_TRUE(has(out, "Dialog 12: Person (0, 0, 200 x 120)")) << out;
    // The wrong answer was refused with a message, and the session went on.
    EXPECT_TRUE(has(out, "Feld 102 erwartet eine ganze Zahl, nicht \"fünf\"")) << out;
    // The order of the log proves the sequence: start command, then the OK button with the
    // accepted values, then the line after the dialog as a command of its own.
    EXPECT_EQ(storedMessage("OUT", 1), "X | start12 | Anna:5 | danach");

    // A value cannot add words or commands to the control's command.
    SYSputMessage("OUT", 1, "X", "DE");
    EXPECT_EQ(run("MakeDialogBox 12\n101=x\" /FORCE \"y\n1\n"), 0);
    // Field 102 got no answer and gives its preset 0. The quotes and /FORCE arrive as plain text
    // inside the one appended value.
    EXPECT_EQ(storedMessage("OUT", 1), "X | start12 | x\" /FORCE \"y:0");
}

// Result 1 stands for missing arguments or HELP, 2 for a bad dialog number and 3 for no
// definition. One bad number in a list refuses the whole command, as 12,0 shows, but a number
// without a definition is passed over if another one has one, as in 12,999. With /REF_OL the given
// y is the upper edge, so 500 - 120 = 380. BUTTONARRAY needs its seven numbers; with six, no
// buttons appear.
TEST(MakeDialogBox, ResultsAndPlaces) {
    definePerson();
    struct Case {
        const char* lines;
        int result;
        const char* output;  // part of the output, or ""
        const char* missing; // must not be in the output, or ""
    } cases[] = {
        {"MakeDialogBox", 1, "", "Dialog 12:"},
        {"MakeDialogBox HELP", 1, "MakeDialogBox Nummern", "Dialog 12:"},
        {"MakeDialogBox 12,0", 2, "\"0\" ist keine gültige Dialognummer", "Dialog 12:"},
        {"MakeDialogBox 0", 2, "keine gültige Dialognummer", ""},
        {"MakeDialogBox zwölf", 2, "keine gültige Dialognummer", ""},
        {"MakeDialogBox 999\n\n", 3, "DialogDefine 999: keine Definition", "Dialog 999:"},
        {"MakeDialogBox 12 Sondertitel\n\n", 0, "Dialog 12: Sondertitel (0, 0, 200 x 120)", ""},
        {"MakeDialogBox 12 ID/777\n\n", 0, "Dialog 777: Person", ""},
        {"MakeDialogBox 12 XPOS/33 YPOS/44\n\n", 0, "(33, 44, 200 x 120)", ""},
        {"MakeDialogBox 12 YPOS/500 /REF_OL\n\n", 0, "(0, 380, 200 x 120)", ""},
        {"MakeDialogBox 12 BUTTONARRAY/10,10,100,40,200,5,2\n\n", 0, "209 BUTTON \"P209\"", "P210"},
        {"MakeDialogBox 12 BUTTONARRAY/10,10,100,40,200,5\n\n", 0, "", "P200"},
        {"MakeDialogBox 12 /VERBOSE\n\n", 0, "CONTROL EDIT", ""},
        {"MakeDialogBox 12,999\n\n", 0, "Dialog 12: Person", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(run(c.lines, &out), c.result) << c.lines;
        if (*c.output) {
            EXPECT_TRUE(has(out, c.output)) << c.lines << " -> " << out;
        }
        if (*c.missing) {
            EXPECT_FALSE(has(out, c.missing)) << c.lines << " -> " << out;
        }
    }
    // OPTIONAL: a suppressed dialog is not shown.
    DBsetVariableText(session(), "SYSTEM.WarningSupressPerm.Dialog.12", "1", 8);
    std::string out;
    EXPECT_EQ(run("MakeDialogBox 12 /OPTIONAL\n\n", &out), 0);
    EXPECT_FALSE(has(out, "Dialog 12:")) << out;
    // The same suppression has no effect without /OPTIONAL.
    EXPECT_EQ(run("MakeDialogBox 12\n\n", &out), 0);
    EXPECT_TRUE(has(out, "Dialog 12:")) << out;
    // Other tests show dialog 12 too, so the suppression is switched off again.
    DBsetVariableText(session(), "SYSTEM.WarningSupressPerm.Dialog.12", "0", 8);
}

// The names after NAME/ pair up with the numbers: 12 is looked up in ADefine and 13 in BDefine,
// with start commands in AExec_12 and BExec_13.
TEST(MakeDialogBox, CombinedDialogsAndCloseControls) {
    SYSputMessage(
        "ADefine", 12,
        "A DIALOG 0, 0, 100, 50\nA\nB\nC\nD\nCONTROL \"vonA\", 101, \"EDIT\", WS_VISIBLE, 1, 1, 10, 10\n",
        "DE");
    SYSputMessage(
        "BDefine", 13,
        "B DIALOG 0, 0, 300, 80\nA\nB\nC\nD\nCONTROL \"vonB\", 201, \"EDIT\", WS_VISIBLE, 1, 1, 10, 10\n",
        "DE");
    SYSputMessage("AExec_12", 0, "ModifyDialogMessage OUT 2 * APPEND-1 A12", "DE");
    SYSputMessage("BExec_13", 0, "ModifyDialogMessage OUT 2 * APPEND-1 B13", "DE");
    SYSputMessage("OUT", 2, "X", "DE");
    std::string out;
    EXPECT_EQ(run("MakeDialogBox 12,13 NAME/A,B\n201=b\n101=a\n\n", &out), 0);
    // One dialog, identified by the first number, with the first one's place; both start commands, in order.
    EXPECT_TRUE(has(out, "Dialog 12: A (0, 0, 100 x 50)")) << out;
    EXPECT_TRUE(has(out, "\"vonA\"") && has(out, "\"vonB\"")) << out;
    // Refusals begin with the word Feld, so its absence shows that fields of both definitions took
    // their answers in the one dialog.
    EXPECT_FALSE(has(out, "Feld")) << out;
    EXPECT_EQ(storedMessage("OUT", 2), "X | A12 | B13");

    // The hidden default control closes a dialog without its own close control...
    SYSputMessage("DialogDefineDefaults", 10, "ModifyDialogMessage OUT 3 * APPEND-1 zu", "DE");
    SYSputMessage("OUT", 3, "X", "DE");
    EXPECT_EQ(run("MakeDialogBox 12 NAME/A\n\n"), 0);
    // Cancelling by the empty line ran the command of the default close control.
    EXPECT_EQ(storedMessage("OUT", 3), "X | zu");
    // ...and is hidden: it cannot be used by an answer.
    EXPECT_EQ(run("MakeDialogBox 12 NAME/A\n-4\n\n", &out), 0);
    EXPECT_TRUE(has(out, "Feld -4 ist gesperrt oder ohne Berechtigung")) << out;
    // A dialog with its own close control gets no default one.
    SYSputMessage("DialogDefine", 14,
                  "E DIALOG 0, 0, 100, 50\nA\nB\nC\nD\nCONTROL \"\", -4, \"BUTTON\", WS_CHILD, 1, 1, 1, 1\n",
                  "DE");
    SYSputMessage("DialogExec_14", -4, "ModifyDialogMessage OUT 3 * APPEND-1 eigen", "DE");
    SYSputMessage("OUT", 3, "X", "DE");
    EXPECT_EQ(run("MakeDialogBox 14\n\n"), 0);
    // Just the dialog's own close command ran; had the default control been added as well, its zu
    // could show up here.
    EXPECT_EQ(storedMessage("OUT", 3), "X | eigen");
    SYSputMessage("DialogDefineDefaults", 10, "", "DE");
}

// The dialog number is taken from the file name, 77 from dlg77.msg. Commands come from the same
// file: each message starts with a line of dashes, language, name and number, and the control
// commands use the name DialogExec_77.
TEST(MakeDialogBoxFromFile, DefinitionsFromAMessageFile) {
    std::string dir = tempDir("msgfiles");
    writeFile(dir + "/dlg77.msg", "---- DE DialogDefine 77\n"
                                  "F DIALOG 5, 6, 150, 80\nSTYLE WS_POPUP\nCAPTION \"Aus Datei\"\nBEGIN\n\n"
                                  "CONTROL \"\", 101, \"EDIT\", WS_CHILD | WS_VISIBLE, 10, 10, 100, 12\n"
                                  "CONTROL \"OK\", 1, \"BUTTON\", WS_CHILD | WS_VISIBLE, 10, 50, 50, 14\n"
                                  "END\n"
                                  "---- DE DialogExec_77 1\nModifyDialogMessage OUT 4 * APPEND-1 %101c%\n"
                                  "---- DE DialogExec_77 0\nModifyDialogMessage OUT 4 * APPEND-1 start77\n");
    // The file name says 79 but the definition inside is number 80, so the file is found and the
    // definition is not.
    writeFile(dir + "/leer79.msg", "---- DE DialogDefine 80\nF DIALOG 0, 0, 1, 1\n");
    writeFile(dir + "/ohnezahl.msg", "");
    SYSputMessage("OUT", 4, "X", "DE");
    std::string out;
    EXPECT_EQ(run("MakeDialogBoxFromFile " + dir + "/dlg77.msg\n101=Datei\n1\n", &out), 0);
    EXPECT_TRUE(has(out, "Dialog 77: Aus Datei (5, 6, 150 x 80)")) << out;
    EXPECT_EQ(storedMessage("OUT", 4), "X | start77 | Datei");
    struct Case {
        std::string lines;
        int result;
        const char* output;
    } cases[] = {
        {"MakeDialogBoxFromFile", 1, ""},
        {"MakeDialogBoxFromFile " + dir + "/ohnezahl.msg", 2, "keine gültige Dialognummer"},
        {"MakeDialogBoxFromFile " + dir + "/dlg78.msg", 3, "nicht gefunden"},
        {"MakeDialogBoxFromFile " + dir + "/leer79.msg", 3, "keine Definition ("},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.lines, &out), c.result) << c.lines;
        EXPECT_TRUE(has(out, c.output)) << c.lines << " -> " << out;
    }
}

TEST(DialogFromFile, PushButtonDialogOfADlgFile) {
    std::string dir = tempDir("menue");
    // Directories are separated by semicolons and tried in turn; the first one does not exist, so
    // the file must be found through the second.
    DBsetVariableText(session(), "PLM$MENUE", ("/nirgends;" + dir).c_str(), 8);
    writeFile(dir + "/werk.dlg",
              "Werk 10 20 120 60\n"
              "* Eins 10 10 40 14 101 BS_PUSHBUTTON \"ModifyDialogMessage OUT 5 * APPEND-1 \"\"ein "
              "Wort\"\"\" Rest\n"
              "* Zwei 60 10 40 14 102 BS_PUSHBUTTON ModifyDialogMessage OUT 5 * APPEND-1 zwei\n"
              "* Kaputt 1 2\n"
              "\n"
              "* Drei 60 30 40 14 103 BS_PUSHBUTTON\n");
    SYSputMessage("OUT", 5, "X", "DE");
    std::string out;
    EXPECT_EQ(run("DialogFromFile werk 3\n101\n", &out), 0);
    EXPECT_TRUE(has(out, "Dialog 3: Werk (10, 20, 120 x 60)")) << out;
    EXPECT_TRUE(has(out, "werk.dlg, Zeile 4")) << out;
    EXPECT_TRUE(has(out, "103 BUTTON \"Drei\"")) << out;
    EXPECT_EQ(storedMessage("OUT", 5), "X | ein Wort");
    // An extension already given is accepted in capitals and not added twice.
    EXPECT_EQ(run("DialogFromFile werk.DLG 3\n102\n"), 0);
    EXPECT_EQ(storedMessage("OUT", 5), "X | ein Wort | zwei");

    DBsetVariableText(session(), "Default.Dialogs.DIALOG.3.POS", "70:80", 4);
    // The stored place has two numbers, so it replaces x and y while the size stays as in the
    // file.
    EXPECT_EQ(run("DialogFromFile werk 3\n\n", &out), 0);
    EXPECT_TRUE(has(out, "Dialog 3: Werk (70, 80, 120 x 60)")) << out;

    EXPECT_EQ(run("DialogFromFile fehlt\n", &out), 1);
    EXPECT_TRUE(has(out, "fehlt.dlg nicht gefunden")) << out;
    // Called without arguments this command prints its usage and returns 0, unlike MakeDialogBox,
    // which returns 1.
    EXPECT_EQ(run("DialogFromFile", &out), 0);
    EXPECT_TRUE(has(out, "DialogFromFile Datei")) << out;
    writeFile(dir + "/kopf.dlg", "Kopf 1 2\n");
    EXPECT_EQ(run("DialogFromFile kopf\n", &out), 1);
    EXPECT_TRUE(has(out, "kopf.dlg, Zeile 1")) << out;
}

// The pattern must fit a whole line and ignores case; ? and [a-f] work as wildcards. APPEND-1 adds
// a bar and the text. REMOVE-1 cuts from the text through the next bar, so "A | B | C" without B
// gives "A |  C" with two blanks; with no bar after it, the rest of the line goes, and a bar in
// front too. A carriage return also ends a line, so "a\r\nb" counts as three lines and gets X
// three times. If nothing changes, the result is 1.
TEST(ModifyDialogMessage, AppendAndRemoveOnMatchingLines) {
    const std::string base = "CONTROL \"a\", 1, \"EDIT\", WS_VISIBLE\nCONTROL \"b\", 2, \"BUTTON\", "
                             "WS_VISIBLE\nCONTROL \"c\", 3, \"EDIT\", WS_VISIBLE";
    struct Case {
        std::string before;
        std::string args;
        int result;
        std::string after;
    } cases[] = {
        {base, "*EDIT* APPEND-1 WS_DISABLED", 0,
         "CONTROL \"a\", 1, \"EDIT\", WS_VISIBLE | WS_DISABLED\nCONTROL \"b\", 2, \"BUTTON\", WS_VISIBLE\n"
         "CONTROL \"c\", 3, \"EDIT\", WS_VISIBLE | WS_DISABLED"},
        {"CONTROL \"a\", 1, \"EDIT\", WS_VISIBLE | WS_DISABLED", "*edit* remove-1 ws_disabled", 0,
         "CONTROL \"a\", 1, \"EDIT\", WS_VISIBLE "},
        {"A | B | C", "* REMOVE-1 B", 0, "A |  C"},
        {"ABC WS_X rest", "* REMOVE-1 WS_X", 0, "ABC "},
        {"ABC", "* REMOVE-1 WS_X", 1, "ABC"},
        {"a\r\nb", "* APPEND-1 X", 0, "a | X\r | X\nb | X"},
        {"eins\nzwei", "z?ei APPEND-1 X", 0, "eins\nzwei | X"},
        {"eins\nzwei", "[a-f]* APPEND-1 X", 0, "eins | X\nzwei"},
        {base, "*EDIT* ERSETZE WS_DISABLED", 1, base},
        {base, "*EDIT* APPEND-1", 1, base},
    };
    for (const auto& c : cases) {
        SYSputMessage("MDM", 1, c.before.c_str(), "DE");
        std::string out;
        EXPECT_EQ(run("ModifyDialogMessage MDM 1 " + c.args, &out), c.result) << c.args;
        EXPECT_EQ(storedMessage("MDM", 1), c.after) << c.args;
        if (c.args.find("ERSETZE") != std::string::npos) {
            EXPECT_TRUE(has(out, "unbekannte Operation")) << out;
        }
    }
    // A message that does not exist is refused, and the attempt must not create it.
    EXPECT_EQ(run("ModifyDialogMessage MDM 2 * APPEND-1 X"), 1);
    EXPECT_EQ(storedMessage("MDM", 2), "");
}

TEST(MakeDialogBox, AnswersInACommandFileEndAtTheNextCommand) {
    definePerson();
    std::string dir = tempDir("batch");
    writeFile(dir + "/lauf.cmd",
              "MakeDialogBox 12\n101=Datei\nModifyDialogMessage OUT 1 * APPEND-1 weiter\n");
    ASSERT_EQ(IOpushInputToFile(pipes(), (dir + "/lauf.cmd").c_str()), 0);
    char line[5000];
    int commands = 0;
    // Plays the part of the main loop. MakeDialogBox reads its answers from the same input while
    // it is being dispatched, which is why the file's three lines count as two commands.
    while (IOgetRawInput(pipes(), line, sizeof line, 0) >= 0) {
        CR_free(SYSdispatchBefehl(session(), line));
        ++commands;
    }
    // The dialog was cancelled by the command line, which then ran as a command of its own.
    EXPECT_EQ(commands, 2);
    // Datei is missing from the log because the OK button, whose command would have written it,
    // was not used before the dialog was cancelled.
    EXPECT_EQ(storedMessage("OUT", 1), "X | start12 | weiter");
}

TEST(MakeDialogBox, DecipheredDefinitionsAreNeverPrinted) {
    SYSputMessage("DialogDefine", 15,
                  "::DECR::geheim:\nG DIALOG 0, 0, 100, 50\nA\nB\nC\nD\n"
                  "CONTROL \"Kennwort\", 101, \"EDIT\", WS_VISIBLE, 1, 1, 10, 10\n",
                  "DE");
    SYSputMessage(
        "DialogDefine", 16,
        "G DIALOG 0, 0, 100, 50\nA\nB\nC\nD\nCONTROL \"offen\", 101, \"EDIT\", WS_VISIBLE, 1, 1, 10, 10\n",
        "DE");
    // The debug flag is on for both dialogs. Number 16 shows that the controls are printed under
    // these settings, so their absence for 15 comes from its DECR marker.
    SYSglobalFlag(GF_DEBUG, 1, 1);
    std::string out;
    EXPECT_EQ(run("MakeDialogBox 15 /VERBOSE\n\n", &out), 0);
    EXPECT_FALSE(has(out, "CONTROL EDIT")) << out;
    EXPECT_EQ(run("MakeDialogBox 16 /VERBOSE\n\n", &out), 0);
    EXPECT_TRUE(has(out, "CONTROL EDIT \"offen\"")) << out;
    SYSglobalFlag(GF_DEBUG, 1, 0);
}

TEST(MakeDialogBox, UserParametersAreVariablesOfTheStartCommand) {
    SYSputMessage("DialogDefine", 15,
                  "U DIALOG 0, 0, 100, 60\nSTYLE WS_POPUP\nCAPTION \"Parameter\"\nBEGIN\n\n"
                  "CONTROL \"OK\", 1, \"BUTTON\", WS_CHILD | WS_VISIBLE, 10, 30, 50, 14\nEND\n",
                  "DE");
    SYSputMessage("DialogExec_15", 0, "ModifyDialogMessage OUT 6 * APPEND-1 %ARGC%:%ARG3%:%ARG4%", "DE");
    SYSputMessage("OUT", 6, "X", "DE");
    std::string out;
    // The words behind the switch are numbered by their place among the command's words; the title stays.
    EXPECT_EQ(run("MakeDialogBox 15 /Userparams eins zwei\n\n", &out), 0);
    EXPECT_TRUE(has(out, "Dialog 15: Parameter (")) << out;
    // Counting from MakeDialogBox as word 0, eins is word 3 and zwei is word 4. ARGC is the number
    // of the last word, 4, and not the count of words, 5.
    EXPECT_EQ(storedMessage("OUT", 6), "X | 4:eins:zwei");
    // Without the switch there are no such variables, and the block is gone afterwards.
    SYSputMessage("OUT", 6, "X", "DE");
    EXPECT_EQ(run("MakeDialogBox 15\n\n"), 0);
    // Unknown variables stay in the command as written, so the log holds the bare names.
    EXPECT_EQ(storedMessage("OUT", 6), "X | %ARGC%:%ARG3%:%ARG4%");
}

TEST(DialogSettings, PlacesAreKeptWhenDialogsCloseAndFieldsRestored) {
    std::string dir = tempDir("settings");
    DBsetVariableText(session(), "PLM$MENUE", dir.c_str(), 8);
    writeFile(dir + "/platz.dlg", "Platz 10 20 120 60\n* Eins 10 10 40 14 101 BS_PUSHBUTTON\n");
    std::string out;
    // Moved and closed: the frame command keeps the place, the next showing takes it.
    EXPECT_EQ(run("DialogFromFile platz 9\n#POS 33 44\n\n"), 0);
    char place[100];
    DBgetVariableText(session(), "Default.Dialogs.Dialog.9.POS", place, "", 4, 100);
    EXPECT_STREQ(place, "33:44");
    EXPECT_EQ(run("DialogFromFile platz 9\n\n", &out), 0);
    EXPECT_TRUE(has(out, "Dialog 9: Platz (33, 44, 120 x 60)")) << out;

    // Saved values come back into a shown dialog; the dialog is shown again with them.
    SYSputMessage(
        "DialogDefine", 16,
        "R DIALOG 0, 0, 100, 60\nSTYLE WS_POPUP\nCAPTION \"Zurück\"\nBEGIN\n\n"
        "CONTROL \"\", 101, \"EDIT\", WS_CHILD | WS_VISIBLE, 10, 10, 50, 12\n"
        "CONTROL \"Mit\", 103, \"BUTTON\", BS_AUTOCHECKBOX | WS_CHILD | WS_VISIBLE, 10, 30, 50, 12\n"
        "CONTROL \"\", 104, \"EDIT\", WS_CHILD | WS_VISIBLE, 10, 40, 50, 12\nEND\n",
        "DE");
    // The start command runs with the dialog already shown, so the restored values go into live
    // fields. The C before 103 marks a field whose check state is restored.
    SYSputMessage("DialogExec_16", 0, "DialogSettings RESTORE Dialog 16 101 C103 104", "DE");
    // Fields and values alternate; 104 comes last without a value, which is accepted and restores
    // as empty text. A single field without a value is refused, as the list at the end of this
    // test shows.
    EXPECT_EQ(run("DialogSettings SAVE Dialog 16 101 \"gespeichert\" 103 1 104"), 0);
    EXPECT_EQ(run("MakeDialogBox 16\n\n", &out), 0);
    // The output holds the dialog more than once, first without the restored values, so the checks
    // look at its last showing.
    std::string again = out.substr(out.rfind("Dialog 16:"));
    EXPECT_TRUE(has(again, "101 EDIT \"\" = \"gespeichert\"")) << out;
    EXPECT_TRUE(has(again, "103 CHECKBOX \"Mit\" [x]")) << out;
    EXPECT_TRUE(has(again, "104 EDIT \"\" = \"\"")) << out;
    for (const char* line : {"DialogSettings", "DialogSettings SAVE Dialog 16 101",
                             "DialogSettings RESTORE Dialog 16", "DialogSettings LOAD Dialog 16 101 x"})
        EXPECT_EQ(run(line), 1) << line;
}
