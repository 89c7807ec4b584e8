// Commands that act on what the main loop reads: the history, the menu repeat, and the one-way Echo lock.
// The session's own loop reads on into the console, which is /dev/null here.
#include <unistd.h>

#include <string>
#include <vector>

#include "session.h"

using namespace testing_session;

namespace {
void runLoop(WorkFile* ctx, const char* script) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    ASSERT_EQ(IOpushInputToCMD(pipes, IOstringToCmd(script)), 0);
    CR_free(SYShauptschleife(ctx, "*******", nullptr, 1));
}

class MainLoop : public SessionTest {};
} // namespace

TEST_F(MainLoop, RepeatCommandRunsThePreviousLineAgain) {
    setEcho(0, ctx);
    runLoop(ctx, "Echo eins\nRepeatCommand\nEcho zwei\nRepeatCommand\nRepeatCommand");
    EXPECT_EQ(Output::take(), " eins\n eins\n zwei\n zwei\n zwei\n");
}

TEST_F(MainLoop, LinesWithPasswordsStayOutOfTheHistory) {
    setEcho(0, ctx);
    runLoop(ctx, "Echo vorher\nEcho user/anna pass/geheim\nRepeatCommand\nEcho /PASSWORD/xyz\nRepeatCommand");
    EXPECT_EQ(Output::take(), " vorher\n user/anna pass/geheim\n vorher\n /PASSWORD/xyz\n vorher\n");
}

// The echo of executed lines may go to a log: password switches and the password keys of connection texts
// show as stars, every other word stays as it was.
TEST_F(MainLoop, TheEchoOfExecutedLinesHidesPasswords) {
    setEcho(ECHO_EXECUTED, ctx);
    runLoop(ctx, "InitializeParameter WEBX user/anna pass/geheim \"PASSWORD/a \"\"b\"\" c\" /PASSWORD/xyz pa/kurz "
                 "Passwd/zzz \"DSN=a;PWD=qqq;UID=u\" DSN=b;password={x;y};UID=v APWD=frei passwort-frei\n");
    setEcho(0, ctx);
    std::string out = Output::take();
    EXPECT_EQ(out.substr(0, out.find('\n')),
              "InitializeParameter WEBX user/anna pass/******** \"PASSWORD/********\" /PASSWORD/******** pa/kurz "
              "Passwd/******** \"DSN=a;PWD=********;UID=u\" DSN=b;password=********;UID=v APWD=frei passwort-frei");
    for (const char* secret : {"geheim", "xyz", "zzz", "qqq", "x;y"})
        EXPECT_EQ(out.find(secret), std::string::npos) << secret << " in " << out;
}

// The history holds the lines the session read: a procedure call and a loop, not the lines they ran.
TEST_F(MainLoop, TheHistoryHoldsTheReadLinesNotThoseOfProceduresAndLoops) {
    setEcho(0, ctx);
    runLoop(ctx, "Echo vorher\n"
                 "DefineProcedure hist1 SILENT\nEcho innen eins\nEcho innen zwei\nEndProcedure\n"
                 "hist1\nRepeatCommand\n"
                 "Declare hi\nc_for hi = 1 to 2 do \"Echo schleife %hi%\" c_endFor\nRepeatCommand\nRepeatCommand");
    EXPECT_EQ(Output::take(), " vorher\n"
                              " innen eins\n innen zwei\n innen eins\n innen zwei\n"
                              " schleife 1\n schleife 2\n schleife 1\n schleife 2\n schleife 1\n schleife 2\n");
}

TEST_F(MainLoop, RepeatMenueRunsTheLastMenuCommand) {
    runLoop(ctx, "RepeatMenue\nEcho nichts");
    EXPECT_EQ(Output::take(), " nichts\n");
    IOsetMenuCommand(DBgetIOpipes(ctx), "Echo aus dem Menue");
    runLoop(ctx, "RepeatMenue\nRepeatMenue");
    EXPECT_EQ(Output::take(), " aus dem Menue\n aus dem Menue\n");
}

// Last: the lock holds for the rest of the process.
TEST_F(MainLoop, ZLockIgnoresLockableSwitches) {
    setEcho(0x3, ctx);
    EXPECT_EQ(run("Echo /LOCK\nEcho /OFF\nEcho /SAVE\nEcho /GRAPHICOFF"), 0);
    EXPECT_EQ(getEcho(ctx), 0x3u);
    EXPECT_EQ(DBstopRedraw(ctx, 0), 0);
    EXPECT_EQ(run("Echo /ALIASOFF"), 0);
    EXPECT_EQ(getEcho(ctx), 0x403u);
    EXPECT_EQ(run("Echo /RESTORE"), 0);
    EXPECT_EQ(Output::take(), "") << "a locked restore does not even look at the stack";
    EXPECT_EQ(run("Echo /RETURN"), 0x403);
    setEcho(0, ctx);
}

// An answer line "%%input" with an expression answers a prompt with the expression's value.
TEST_F(MainLoop, AnAnswerLineWithAnExpressionAnswersWithItsValue) {
    setEcho(0, ctx);
    IOPipes* pipes = DBgetIOpipes(ctx);
    DBsetVariableText(ctx, "Probe.Plan", "Nord 7", 8);
    DBsetVariableText(ctx, "Probe.Text", "x\n\x1b" "Echo nie", 8);
    ASSERT_EQ(IOpushInputToCMD(pipes, IOstringToCmd("%%input s_concat( a \"b c\")\n"
                                                    "%%input(s_printf( \"%s-%s\" x s_concat(y)))\n"
                                                    "%%input %Probe.Plan%\n"
                                                    "%%inputs\n"
                                                    "%%input\n"
                                                    "%%input %Probe.Text%\n"
                                                    "input s_concat(a b)\n")),
              0);
    std::vector<std::string> answers;
    char buffer[200];
    for (int i = 0; i < 7; ++i) {
        ASSERT_GE(IOgetText(ctx, buffer, sizeof buffer), 0) << i;
        answers.push_back(buffer);
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"ab c", "x-y", "Nord 7", "%%inputs", "", "x\n\x1b" "Echo nie",
                                                 "input s_concat(a b)"}));
    EXPECT_EQ(Output::take(), "") << "an answer is never run as a command";
}
