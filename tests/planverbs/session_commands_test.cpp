// The small session commands, Echo and the message commands, InitializeParameter and the boxes, run as
// command scripts in one session with the built planverbs plug-in.
#include <set>
#include <sstream>

#include "session.h"

using namespace testing_session;

namespace {
std::string msg(const char* section, int number) {
    char* t = SYSmessageString(section, number, 1);
    std::string s = t ? t : "";
    Free(t);
    return s;
}

// Answers "<unset>" when the lookup fails, which keeps a missing variable apart from one that
// holds an empty text. `kind` picks the store: 8 is the ordinary one, and 4 is where
// InitializeParameter HIDDEN puts its values.
std::string variable(WorkFile* ctx, const char* name, int kind = 8) {
    char buf[256];
    if (!DBgetVariableText(ctx, name, buf, "", kind)) return "<unset>";
    return buf;
}

// Counts across the whole process, so the total checked in Services holds as long as nothing else
// starts the service.
int startCalls = 0;
// Returns the new count, which is never 0 here; io_startService still answers 0 for these starts,
// so the count does not come through as the command's result.
int countStart(WorkFile*) {
    return ++startCalls;
}
} // namespace

using EchoCommand = SessionTest;

// Each row gives the echo word before the switch, the command and the word expected after it. The
// starting bits show what a switch leaves alone: /OFF turns 0x3F3 into 0x3F0, clearing only the
// low two bits. They also show which switches exclude each other: /EXEC turns 0x1 into 0x2, and
// /STOPTEXT turns 0x20 into 0x40.
TEST_F(EchoCommand, FlagSwitches) {
    struct Case {
        uint32_t before;
        const char* line;
        uint32_t after;
    } cases[] = {
        {0x0, "Echo /ON", 0x3},
        {0x3, "Echo /on", 0x3},
        {0x3F3, "Echo /OFF", 0x3F0},
        {0x0, "Echo /INPUT", 0x1},
        {0x1, "Echo /EXEC", 0x2},
        {0x0, "Echo /COORDINATES", 0x4},
        {0x4, "Echo /NOCOORDINATES", 0x0},
        {0x0, "Echo /SUBON", 0x8},
        {0x18, "Echo /SUBOFF", 0x10},
        {0x0, "Echo /VERBOSEON", 0x10},
        {0x10, "Echo /VERBOSEOFF", 0x0},
        {0x63, "Echo /NOSTOP", 0x3},
        {0x40, "Echo /POPUPTEXT", 0x20},
        {0x20, "Echo /STOPTEXT", 0x40},
        {0x0, "Echo /DIALOGS", 0x60},
        {0x0, "Echo /NOCOND_MSG", 0x80},
        {0x80, "Echo /COND_MSG", 0x0},
        {0x0, "Echo /SILENTON", 0x200},
        {0x200, "Echo /SILENTOFF", 0x0},
        {0x0, "Echo /ALIASOFF", 0x400},
        {0x400, "Echo /ALIASON", 0x0},
    };
    // The word is set afresh for each row, so no row depends on the result of the one before it.
    for (const auto& c : cases) {
        setEcho(c.before, ctx);
        EXPECT_EQ(run(c.line), 0) << c.line;
        EXPECT_EQ(getEcho(ctx), c.after) << c.line;
    }
    EXPECT_EQ(Output::take(), "");
    // Starting from 0 makes the next check tell: had /ON been taken as a switch, the word would be
    // 0x3 afterwards.
    setEcho(0, ctx);
    // Two words: no switch, a line of text with a blank before each word.
    EXPECT_EQ(run("Echo /ON Wort"), 0);
    EXPECT_EQ(getEcho(ctx), 0u);
    EXPECT_EQ(Output::take(), " /ON Wort\n");
}

// The global flag changes what /DIALOGS means: with it set the stop mode becomes 0x40, without it
// 0x60. The flag and the echo word both outlive the test, because all tests of the executable
// share one session and SetUp only drains the output; hence both are put back.
TEST_F(EchoCommand, DialogsUnderGlobalFlag20) {
    setEcho(0, ctx);
    SYSglobalFlag(GF_DIALOG_STOPMODE, 1, 1);
    run("Echo /DIALOGS");
    EXPECT_EQ(getEcho(ctx) & ECHO_STOPMODE_MASK, 0x40u);
    SYSglobalFlag(GF_DIALOG_STOPMODE, 1, 0);
    run("Echo /DIALOGS");
    EXPECT_EQ(getEcho(ctx) & ECHO_STOPMODE_MASK, 0x60u);
    setEcho(0, ctx);
}

// /SAVE must come before /GRAPHICOFF, so that the saved state still has graphics on and the word
// 0x3. The single /RESTORE then brings back both, and it empties the stack for the second /RESTORE
// below.
TEST_F(EchoCommand, SaveGraphicsRestoreAndReturn) {
    setEcho(0x3, ctx);
    EXPECT_EQ(run("Echo /SAVE\nEcho /GRAPHICOFF\nEcho /OFF"), 0);
    EXPECT_EQ(getEcho(ctx), 0u);
    // Graphics off shows in the returned word as 0x400, though aliases are on.
    EXPECT_EQ(run("Echo /RETURN"), 0x400);
    EXPECT_EQ(run("Echo /RESTORE"), 0);
    EXPECT_EQ(getEcho(ctx), 0x3u);
    EXPECT_EQ(run("Echo /RETURN"), 0x3);
    EXPECT_EQ(DBstopRedraw(ctx, 0), 0) << "redrawing is on again";
    // An empty stack reports and changes nothing.
    EXPECT_EQ(run("Echo /RESTORE"), 0);
    EXPECT_EQ(Output::take(), msg("Echo", 3) + "\n");
    EXPECT_EQ(getEcho(ctx), 0x3u);
    setEcho(0, ctx);
}

TEST_F(EchoCommand, TextToConsoleAndWindow) {
    setEcho(0, ctx);
    // A plain line puts a blank before every word, the first included, while /MULTILINE starts
    // with a line break and gives each word a line of its own.
    run("Echo Hallo Welt");
    EXPECT_EQ(Output::take(), " Hallo Welt\n");
    run("Echo /NOW S:");
    EXPECT_EQ(Output::take(), " S:\n");
    run("Echo /MULTILINE eins zwei");
    EXPECT_EQ(Output::take(), "\neins\nzwei\n");
    run("Echo /BEEP ding");
    EXPECT_EQ(Output::take(), " ding\n");
    // The beep is recorded in the process output, apart from the console text, so it has to be
    // fetched by its own call.
    EXPECT_NE(Output::takeProcess().find("Beep 1000 Hz 50 ms"), std::string::npos);
    // A window shows up in the captured output as its title in brackets and then the text without
    // the leading blank. Without TITEL/ the title is the command's name, as in the stop mode case
    // below.
    run("Echo /WINDOW TITEL/Hinweis /ICONERROR /BUTTONYESNO Bitte pruefen");
    EXPECT_EQ(Output::take(), "[Hinweis]\nBitte pruefen\n");
    // Stop mode dialogs sends the text to a window unless NOWINDOW says otherwise.
    setEcho(0x60, ctx);
    run("Echo /MULTILINE a b");
    EXPECT_EQ(Output::take(), "[Echo]\na\nb\n");
    run("Echo /NOWINDOW c");
    EXPECT_EQ(Output::take(), " c\n");
    setEcho(0, ctx);
    EXPECT_EQ(run("Echo /h"), 0);
    EXPECT_EQ(Output::take(), msg("ECHO", 1) + "\n");
}

TEST_F(EchoCommand, ReindexAndRehashKeepTheSession) {
    EXPECT_EQ(run("Echo /REINDEX"), 0);
    EXPECT_EQ(run("Echo /REHASH"), 0);
    EXPECT_EQ(Output::take(), "");
    EXPECT_EQ(msg("Echo", 3).empty(), false);
    // A lost message would come back as the text "[Echo 3]", which is not empty, so the check
    // above could not notice it alone.
    EXPECT_NE(msg("Echo", 3), "[Echo 3]") << "the store was loaded again";
}

using MessageCommands = SessionTest;

TEST_F(MessageCommands, ShowReturnAndDefine) {
    EXPECT_EQ(run("Message Echo 3"), 0);
    EXPECT_EQ(Output::take(), msg("Echo", 3) + "\n");
    // /RETURNIT makes the text the command's result instead of printing it.
    EXPECT_EQ(runText("Message Echo 3 /RETURNIT"), msg("Echo", 3));
    EXPECT_EQ(runText("Message NOPE 9 /RETURNIT"), "[NOPE 9]");
    // With /NODEFAULT a missing message yields no text at all, which runText shows as the number
    // 0.
    EXPECT_EQ(runText("Message NOPE 9 /RETURNIT /NODEFAULT"), "#0");
    EXPECT_EQ(run("Message Echo"), 1);
    EXPECT_EQ(Output::take(), msg("SYSERROR", 108) + "\n");
    EXPECT_EQ(run("Message HELP"), 0);
    EXPECT_EQ(Output::take(), msg("Message", 1) + "\n");

    EXPECT_EQ(run("s_isMessageDefined TESTSEC 7"), 0);
    // Without any text the command still answers 0 but defines nothing, as the next query shows.
    EXPECT_EQ(run("s_defineMessage TESTSEC 7 DE"), 0);
    EXPECT_EQ(run("s_isMessageDefined TESTSEC 7"), 0);
    // Every word after the language becomes a line of the message; quotes keep "erste Zeile"
    // together as one line.
    EXPECT_EQ(run("s_defineMessage TESTSEC 7 DE \"erste Zeile\" zweite"), 0);
    EXPECT_EQ(run("s_isMessageDefined TESTSEC 7"), 1);
    EXPECT_EQ(runText("Message TESTSEC 7 /RETURNIT"), "erste Zeile\nzweite");
    EXPECT_EQ(run("s_isMessageDefined TESTSEC"), 0);
    // A stored text used as a format never reads arguments that are not there.
    run("s_defineMessage TESTSEC 8 DE %s%s%n");
    run("Message TESTSEC 8");
    EXPECT_NE(Output::take().find("<bad argument>"), std::string::npos);
}

// A translation is message 1 of a section named from both languages and the word, here
// DICT_DE_EN_Haus. A word without an entry comes back unchanged, so that case has to run before
// the entry is defined. Without a target language the result is the number 0.
TEST_F(MessageCommands, BabelUsesTheDictionary) {
    EXPECT_EQ(runText("Babel Haus EN"), "Haus");
    run("s_defineMessage DICT_DE_EN_Haus 1 DE House");
    EXPECT_EQ(runText("Babel Haus EN"), "House");
    EXPECT_EQ(runText("Babel Haus"), "#0");
}

using SmallCommands = SessionTest;

// The alias stands in for the command word only, and the rest of the line goes on as it was: "sag
// es laut" runs as "Echo es laut".
TEST_F(SmallCommands, AliasesReplaceCommandWords) {
    EXPECT_EQ(run("Alias sag Echo"), 0);
    run("sag es laut");
    EXPECT_EQ(Output::take(), " es laut\n");
    EXPECT_EQ(run("Alias sag -h"), 1);
    EXPECT_EQ(Output::take(), msg("Alias", 1) + "\n");
    EXPECT_EQ(run("Alias nur"), 1);
    // Drops the message of the failed call, so that the search for "sag" below sees only its own
    // output.
    Output::take();
    // With aliases off the word is not replaced.
    setEcho(ECHO_NO_ALIASES, ctx);
    // If the alias were still replaced, the output would be " nichts", which does not contain
    // "sag"; finding the word shows that it was taken as a command name.
    run("sag nichts");
    EXPECT_NE(Output::take().find("sag"), std::string::npos);
    setEcho(0, ctx);
    EXPECT_EQ(run("DeleteAlias sag"), 0);
    EXPECT_EQ(run("DeleteAlias sag"), 1);
    EXPECT_NE(Output::take().find("sag"), std::string::npos);
    EXPECT_EQ(run("DeleteAlias /h"), 1);
    EXPECT_EQ(Output::take(), msg("DeleteAlias", 1) + "\n");
}

// The variable belongs to the process, so it is removed before and after. A missing one yields the
// number 0, not an empty text. Asking for one name prints "NAME = value", while the full list uses
// "NAME=value" without blanks.
TEST_F(SmallCommands, EnvironmentVariables) {
    unsetenv("TERVALO_SESSION_X");
    EXPECT_EQ(runText("GetEnvironment TERVALO_SESSION_X /RETURN"), "#0");
    EXPECT_EQ(run("SetEnvironment TERVALO_SESSION_X \"a b\""), 0);
    EXPECT_EQ(runText("GetEnvironment TERVALO_SESSION_X /RETURN"), "a b");
    EXPECT_EQ(run("GetEnvironment TERVALO_SESSION_X"), 0);
    EXPECT_EQ(Output::take(), "TERVALO_SESSION_X = a b\n");
    EXPECT_EQ(run("SetEnvironment TERVALO_SESSION_X"), 1);
    EXPECT_EQ(run("SetEnvironment HELP"), 0);
    EXPECT_EQ(Output::take(), msg("SetEnvironment", 1) + "\n");
    run("GetEnvironment");
    EXPECT_NE(Output::take().find("TERVALO_SESSION_X=a b\n"), std::string::npos);
    unsetenv("TERVALO_SESSION_X");
}

TEST_F(SmallCommands, LockCommandAndPlaceholders) {
    EXPECT_EQ(run("LockCommand"), 1);
    EXPECT_EQ(run("LockCommand MSG_NUM/3"), 1);
    // Stores a placeholder under a name that was free. Running it prints the message chosen by
    // MSG_NAME and MSG_NUM and answers 1.
    EXPECT_EQ(run("LockCommand Gesperrt MSG_NUM/3 MSG_NAME/Echo"), 0);
    CommandProc proc = nullptr;
    int kind = 0;
    // Asks in lower case for a name stored as "Gesperrt": the lookup ignores case. Kind 2 is a
    // placeholder, kind 3 below a locked existing command.
    ASSERT_EQ(SYSgetStoredCommand("gesperrt", &proc, &kind), 1);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(run("Gesperrt"), 1);
    EXPECT_EQ(Output::take(), msg("Echo", 3) + "\n");
    // An existing command is locked: no placeholder can take its name.
    EXPECT_EQ(run("LockCommand Clear"), 0);
    ASSERT_EQ(SYSgetStoredCommand("Clear", &proc, &kind), 1);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(SYSaddStoredCommand("Clear", "x", 2), 1);
    // The lock protects the name only; the command itself still runs.
    EXPECT_EQ(run("Clear"), 0);
    // Without a message of its own the placeholder reports a text that contains its name.
    EXPECT_EQ(run("LockCommand Leer"), 0);
    EXPECT_EQ(run("Leer"), 1);
    EXPECT_NE(Output::take().find("Leer"), std::string::npos);
}

TEST_F(SmallCommands, Services) {
    // The core's own services, the HTTP server first, then the navigation service.
    EXPECT_EQ(runText("io_enumServices"), "http\nMAPTRIP") << "a text, not 0";
    // Static because the core keeps using the registered records after the call: it writes the
    // start parameter into `counted`, and this test never takes the services out of the shared
    // session again.
    static ServiceProcedures plain{nullptr, "Plain", nullptr, nullptr, nullptr, nullptr, nullptr};
    static ServiceProcedures counted{nullptr, "Counter", nullptr, &countStart, nullptr, nullptr, nullptr};
    ASSERT_EQ(DBaddServiceProcedures(&plain), 0);
    ASSERT_EQ(DBaddServiceProcedures(&counted), 0);
    // Registering the same record twice is refused with 1, and the list below shows it once, in
    // the order of registration.
    EXPECT_EQ(DBaddServiceProcedures(&counted), 1);
    EXPECT_EQ(runText("io_enumServices"), "http\nMAPTRIP\nPlain\nCounter");
    struct Case {
        const char* line;
        CommandResult result;
        int message;
    } cases[] = {
        {"io_startService", 1, 2},
        {"io_startService Unbekannt", 1, 3},
        {"io_startService plain", 1, 4},
        {"io_startService counter eins", 0, 0},
        {"io_startService counter eins", 1, 5},
        {"io_startService counter zwei", 0, 0},
        {"io_startService counter", 0, 0},
    };
    // The order of the rows matters, as each start leaves its parameter behind. "eins" starts once
    // and is refused with message 5 when repeated; "zwei" differs and starts again; no parameter
    // starts too. "plain" has no start procedure and gets message 4.
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.line), c.result) << c.line;
        std::string out = Output::take();
        // Message 5 is printed with the parameter filled in, so it cannot equal the raw stored
        // text; only the parameter is looked for.
        if (c.message == 5)
            EXPECT_NE(out.find("eins"), std::string::npos) << out;
        else if (c.message)
            EXPECT_EQ(out, msg("db_startService", c.message) + "\n") << c.line;
        else
            EXPECT_EQ(out, "") << c.line;
    }
    // The starts are "eins", "zwei" and the one without a parameter; the refused repeat never
    // reached the procedure. That last start left "zwei" in place.
    EXPECT_EQ(startCalls, 3);
    EXPECT_STREQ(counted.parameter, "zwei");
}

TEST_F(SmallCommands, TextFunctions) {
    // Only neighbouring duplicates are dropped: the last "a" stays because "b" stands between. The
    // comparison is case-sensitive.
    EXPECT_EQ(runText("c_uniq a a b a"), "a\nb\na");
    EXPECT_EQ(runText("c_uniq A a"), "A\na");
    EXPECT_EQ(runText("c_uniq"), "#0");
    EXPECT_EQ(runText("s_scramble nur"), "nur");
    std::string s = runText("s_scramble a b c d");
    // The order is not predictable, so the words are compared as a multiset, which still catches a
    // lost or doubled word.
    std::multiset<std::string> got;
    std::stringstream in(s);
    for (std::string w; std::getline(in, w);)
        got.insert(w);
    EXPECT_EQ(got, (std::multiset<std::string>{"a", "b", "c", "d"})) << s;
    EXPECT_EQ(runText("s_scramble"), "#0");
    EXPECT_EQ(Output::take(), msg("s_scramble", 1) + "\n");
}

TEST_F(SmallCommands, AboutAndClear) {
    EXPECT_EQ(run("About"), 0);
    // The about box is dialog 325, shown as text and closed by the end of the scripted input.
    EXPECT_NE(Output::take().find("Tervalo dorvelian"), std::string::npos);
    EXPECT_EQ(run("Clear"), 0);
}

using Parameters = SessionTest;

// Three-letter names are stored in capitals, so "tol" is found as TOL, while longer ones such as
// DisplayTextScale keep their case. NOQUOTE removes the quotes and also the blank and the line
// break, which makes name and value run together as "TOL5".
TEST_F(Parameters, SetReturnAndDefaults) {
    EXPECT_EQ(run("InitializeParameter tol 5"), 0);
    EXPECT_EQ(runText("InitializeParameter RETURN tol NAME"), "\"TOL\" \"5\"\n");
    EXPECT_EQ(runText("InitializeParameter RETURN TOL NOQUOTE"), "5");
    EXPECT_EQ(runText("InitializeParameter RETURN TOL NAME NOQUOTE"), "TOL5");
    EXPECT_EQ(runText("InitializeParameter RETURN FEHLT"), "");
    EXPECT_EQ(run("InitializeParameter DisplayTextScale VALUE/2500"), 0);
    EXPECT_EQ(variable(ctx, "DisplayTextScale"), "2500");
    EXPECT_EQ(run("InitializeParameter NurName"), 0);
    EXPECT_EQ(variable(ctx, "NurName"), "<unset>");
    // DEF overwrites values already set: TOL was 5 above and is 0 afterwards.
    EXPECT_EQ(run("InitializeParameter DEF"), 0);
    struct Default {
        const char* name;
        const char* value;
    } defaults[] = {{"DIM", "2"}, {"DKY", "10"}, {"SCA", "1"}, {"TIM", "2"}, {"TOL", "0"},
                    {"TRK", "1"}, {"TXM", "1"},  {"WGR", "1"}, {"DKA", "0"}};
    for (const auto& d : defaults)
        EXPECT_EQ(variable(ctx, d.name), d.value) << d.name;
    EXPECT_EQ(run("InitializeParameter HIDDEN Geheim xyz"), 0);
    EXPECT_EQ(variable(ctx, "Geheim", 4), "xyz");
    EXPECT_EQ(variable(ctx, "Geheim", 8), "<unset>");
    EXPECT_EQ(runText("InitializeParameter RETURN Geheim HIDDEN NOQUOTE"), "xyz");
    EXPECT_EQ(run("InitializeParameter HELP"), 0);
    EXPECT_EQ(Output::take(), msg("INI", 1) + "\n");
}

TEST_F(Parameters, AskAndTheDialogue) {
    DBsetVariableText(ctx, "SCA", "1", 8);
    // The line after the command answers its question; the prompt shows the old value, here "SCA =
    // 1".
    EXPECT_EQ(run("InitializeParameter ASK sca\n250"), 0);
    EXPECT_EQ(variable(ctx, "SCA"), "250");
    EXPECT_NE(Output::take().find("SCA = 1"), std::string::npos);
    EXPECT_EQ(run("InitializeParameter ASK SCA\n"), 0);
    EXPECT_EQ(variable(ctx, "SCA"), "250") << "an empty answer keeps the value";
    EXPECT_EQ(run("InitializeParameter ASK"), 1);
    EXPECT_NE(Output::take().find(msg("INI", 4)), std::string::npos);
    // Each line is a name and one value, parted by a blank or a comma. Words after the value are
    // ignored, so Titel loses "rest". "#" ends the dialogue, which is why DKA stays 4 although
    // "DKA 9" follows.
    EXPECT_EQ(run("InitializeParameter\ndka 4\nTitel \"zwei Worte\" rest\nBreite,7\n#\nDKA 9"), 0);
    EXPECT_EQ(variable(ctx, "DKA"), "4");
    EXPECT_EQ(variable(ctx, "Titel"), "zwei Worte");
    EXPECT_EQ(variable(ctx, "Breite"), "7");
    // The end of the input ends the dialogue too.
    EXPECT_EQ(run("InitializeParameter\nDIM 3"), 0);
    EXPECT_EQ(variable(ctx, "DIM"), "3");
}

TEST_F(Parameters, StoreWalksVolatileAndDisplay) {
    EXPECT_EQ(run("InitializeParameter VOLATILE"), 1) << "VOLATILE needs a name";
    Output::take();
    EXPECT_EQ(run("InitializeParameter VOLATILE sitz VALUE/Rathaus"), 0);
    // The four-letter name must not be cut down to a three-letter one.
    EXPECT_EQ(variable(ctx, "SIT"), "<unset>");
    EXPECT_EQ(variable(ctx, "sitz"), "Rathaus") << "a longer name keeps its case and the value reads back";
    DBInfo* e = DBinfoElementOfObjectByName(DBmakeInitial(ctx, 8), "sitz");
    ASSERT_NE(e, nullptr);
    InfoSettings r{};
    ASSERT_EQ(DBreturnInfoSettings(e, &r, 2), 0);
    EXPECT_TRUE(r.sysFlags & 8) << "marked volatile";
    // The settings call hands out name and value as strings the caller has to free.
    Free(r.name);
    Free(r.value);

    run("InitializeParameter abc 1");
    run("InitializeParameter Strasse Hauptweg");
    // Plants an entry with the index's name prefix, so that the listings below have something to
    // leave out.
    DBfindChangeInfoElement(DBgetInitial(ctx, 8), "_InternalInfoIndex4d04799b", "x", 2);
    EXPECT_EQ(run("InitializeParameter DISPLAY"), 0);
    std::string all = Output::take();
    // Names are set flush right in ten columns: seven blanks before ABC, three before Strasse.
    EXPECT_NE(all.find("       ABC 1\n"), std::string::npos) << all;
    EXPECT_NE(all.find("   Strasse Hauptweg\n"), std::string::npos) << all;
    EXPECT_EQ(all.find("_InternalInfoIndex"), std::string::npos) << "the store's index is never listed";
    // The number selects by name length: ABC with three letters is listed, Strasse with seven is
    // not.
    EXPECT_EQ(run("InitializeParameter DISPLAY 3"), 0);
    std::string shortOnes = Output::take();
    EXPECT_NE(shortOnes.find("ABC"), std::string::npos);
    EXPECT_EQ(shortOnes.find("Strasse"), std::string::npos);

    std::string every = runText("InitializeParameter RETURN");
    EXPECT_NE(every.find("\"ABC\" \"1\"\n"), std::string::npos) << every;
    EXPECT_NE(every.find("\"Strasse\" \"Hauptweg\"\n"), std::string::npos) << every;
    EXPECT_EQ(every.find("_InternalInfoIndex"), std::string::npos);
    run("InitializeParameter abd 2");
    // Patterns ignore case, "?" stands for one character and "*" for any rest. With NOQUOTE the
    // values 1 and 2 join to "12", so no other test may leave a variable that starts with "ab".
    EXPECT_EQ(runText("InitializeParameter RETURN ab? NAME"), "\"ABC\" \"1\"\n\"ABD\" \"2\"\n");
    EXPECT_EQ(runText("InitializeParameter RETURN ab* NOQUOTE"), "12");

    EXPECT_EQ(run("InitializeParameter\nDIS str*\n#"), 0);
    std::string dis = Output::take();
    EXPECT_NE(dis.find("   Strasse Hauptweg\n"), std::string::npos) << dis;
    EXPECT_EQ(dis.find("ABC"), std::string::npos) << dis;
}

using Boxes = SessionTest;

TEST_F(Boxes, InfoBoxAndBusyBox) {
    // An empty line count gives the default of three rows, hence the two empty lines after the
    // text.
    DBsetVariableText(ctx, "SYSTEM.Infobox.lines", "", 8);
    EXPECT_EQ(run("InfoBox Hallo Welt"), 0);
    EXPECT_EQ(Output::take(), "[Info]\nHallo Welt\n\n\n");
    EXPECT_EQ(run("InfoBox /TITLE Stand"), 0);
    EXPECT_EQ(Output::take(), "[Info: Stand]\nHallo Welt\n\n\n");
    // Rows count from 0, so ROW/1 is the second one. Title and first row remain from the calls
    // before, because the box keeps its contents until it is hidden.
    EXPECT_EQ(run("InfoBox ROW/1 zweite"), 0);
    EXPECT_EQ(Output::take(), "[Info: Stand]\nHallo Welt\nzweite\n\n");
    EXPECT_EQ(run("InfoBox /HIDE"), 0);
    EXPECT_EQ(Output::take(), "");
    // Set while the box is hidden; the next call builds a new one with the plain title, two rows,
    // and "abcdefgh" cut to five columns.
    DBsetVariableText(ctx, "SYSTEM.Infobox.lines", "2", 8);
    DBsetVariableText(ctx, "SYSTEM.Infobox.cols", "5", 8);
    EXPECT_EQ(run("InfoBox MULTILINE abcdefgh ij"), 0);
    EXPECT_EQ(Output::take(), "[Info]\nabcde\nij\n");
    DBsetVariableText(ctx, "SYSTEM.Infobox.lines", "3", 8);
    DBsetVariableText(ctx, "SYSTEM.Infobox.cols", "40", 8);
    EXPECT_EQ(run("InfoBox HELP"), 0);
    EXPECT_EQ(Output::take(), msg("InfoBox", 1) + "\n");
    EXPECT_EQ(run("InfoBox WINDOW HELP"), 0);
    EXPECT_EQ(Output::take(), "[Help]\n" + msg("InfoBox", 1) + "\n");
    SYSinformationBoxShow(ctx, 0);

    EXPECT_EQ(run("BusyBox /CREATE /TITLE Arbeite"), 0);
    EXPECT_EQ(Output::take(), "");
    EXPECT_EQ(run("BusyBox /SHOW"), 0);
    EXPECT_EQ(Output::take(), "[Busy] Arbeite\n");
    // The text is shown before the box is hidden, so this one call still prints a line.
    EXPECT_EQ(run("BusyBox weiter /HIDE"), 0);
    EXPECT_EQ(Output::take(), "[Busy] weiter\n");
}

// The path is kept exactly as typed: the single backslashes pass through the command line
// unchanged.
TEST_F(Boxes, IconPath) {
    EXPECT_EQ(run("SetIconPath"), 1);
    EXPECT_EQ(run("SetIconPath D:\\bilder\\icons"), 0);
    ASSERT_NE(SYSimageListSourceText(), nullptr);
    EXPECT_STREQ(SYSimageListSourceText(), "D:\\bilder\\icons");
}
