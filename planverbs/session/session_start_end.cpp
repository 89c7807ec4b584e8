// Opening and closing a working session: the start hook, end of job, halt and leaving without saving.
//
// States: session running -> EOJ (flag 21 set, end-of-job thread started) -> the core leaves the main loop ->
// the launcher shuts down. HALT sets the library's halt flag once per process; later calls go straight to
// their switch handling.
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core.h"
#include "support/connections.h"

namespace {
std::atomic<WorkFile*> g_eojRoot{nullptr};
std::atomic<bool> g_halted{false};
std::mutex g_messageLock;
char* g_exitQuestion = nullptr;

} // namespace

TERVALO_EXPORT CommandResult USERinit(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBsetVariableText(ctx, "Installed.Arbeitsfunktionen", "1", 8);
    char file[100];
    const char* name = "____USERINIT_____";
    SYSreturnReplacement(-1, name, static_cast<int>(std::strlen(name)), file, sizeof file);
    if (!*file) {
        SYSsetReplaceExpression(name, "1");
        IOpushInputToFile(DBgetIOpipes(ctx), ".\\init");
    } else if (std::strcmp(file, "1") != 0) {
        IOpushInputToFile(DBgetIOpipes(ctx), file);
    }
    return 0;
}

// The end-of-job thread: hands the end of the session to the core and waits for the core's quit.
static void eojWin() {
    IOeoj(DBgetIOpipes(g_eojRoot.load()));
    SYSwaitForQuit();
}

TERVALO_EXPORT CommandResult EOJ(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    g_eojRoot = ctx;
    auto started = std::make_shared<std::atomic<unsigned long>>(0);
    try {
        std::thread([started]() {
            *started = SYSgetCurrentThreadId();
            started->notify_one();
            eojWin();
        }).detach();
        started->wait(0);
    } catch (...) {
        // No thread: the end of job is handed to the core from here.
        IOeoj(DBgetIOpipes(ctx));
    }
    unsigned long id = started->load();
    SYSglobalFlag(GF_END_OF_JOB, 1, 1);
    IOpprintf("ThreadID: Planverbs, exit, EOJ(eojWin): 0x%04lx\n", id);
    return 0;
}

TERVALO_EXPORT CommandResult HALT(int argc, char** argv, WorkFile* ctx) {
    if (!g_halted.exchange(true)) {
        DBenterDatabase(ctx, 0);
        DBsetExtreemBreak(ctx);
        DBdoEvents(8, ctx, nullptr, nullptr, nullptr);
        util_disconnectAllConnections();
        IOwprintf(DBgetIOpipes(ctx), "System stopped\n");
    }
    if (SYShasSwitch(argc, argv, "STOP")) return 0;
    if (SYShasSwitch(argc, argv, "START")) {
        // Ends the process through the core's orderly end, so that the plug-ins and connections are released.
        SYSrequestProcessEnd(ctx, 0, 0);
        return 0;
    }
    // Stopped in place: no further command runs until the process is ended from outside.
    while (!SYSexitRequested()) SYSsleep(1000);
    return 0;
}

TERVALO_EXPORT CommandResult ExitWithoutSave(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    if (!ctx) {
        SYSrequestProcessEnd(ctx, 1, 0);
        return 0;
    }
    const char* question;
    {
        std::lock_guard lock(g_messageLock);
        if (!g_exitQuestion) g_exitQuestion = SYSmessageString("ExitWithoutSave", 2, 1);
        question = g_exitQuestion;
    }
    if (IOyesNoCancel3(ctx, question, 0, 0, "..\\exit", 69, 0) == 1) SYSrequestProcessEnd(ctx, 0, 0);
    return 0;
}

TERVALO_EXPORT CommandResult EndBatch(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOpopInput(DBgetIOpipes(ctx));
    return 0;
}

TERVALO_EXPORT CommandResult db_EnterDatabase(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBenterDatabase(ctx, 0);
    return 0;
}

TERVALO_EXPORT CommandResult db_LeaveDatabase(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBleaveDatabase(ctx, 0);
    return 0;
}
