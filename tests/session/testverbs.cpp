// Commands that only the session tests load: they show core state the session commands change.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core.h"

TERVALO_EXPORT CommandResult TestFlag(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    int n = std::atoi(argv[0]);
    if (n == GF_LANGUAGE)
        IOwprintf(DBgetIOpipes(ctx), "flag %d = %s\n", n, reinterpret_cast<const char*>(SYSglobalFlag(n)));
    else
        IOwprintf(DBgetIOpipes(ctx), "flag %d = %ld\n", n, static_cast<long>(SYSglobalFlag(n)));
    return 0;
}

TERVALO_EXPORT CommandResult TestSpin(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOwprintf(DBgetIOpipes(ctx), "spinning\n");
    for (int i = 0; i < 3000; ++i) {
        if (DBgetBreak(ctx) & BREAK_USER) {
            IOwprintf(DBgetIOpipes(ctx), "spin interrupted\n");
            return 1;
        }
        SYSsleep(10);
    }
    IOwprintf(DBgetIOpipes(ctx), "spin not interrupted\n");
    return 0;
}

TERVALO_EXPORT CommandResult TestSetVar(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    return DBsetVariableText(ctx, argv[0], argv[1], 8) == 0 ? 0 : 1;
}

TERVALO_EXPORT CommandResult TestGetVar(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    char value[4096];
    int kind = argc > 1 ? std::atoi(argv[1]) : 8;
    int found = DBgetVariableText(ctx, argv[0], value, "<none>", kind);
    IOwprintf(DBgetIOpipes(ctx), "%s = %s%s\n", argv[0], value, found ? "" : " (missing)");
    return 0;
}

TERVALO_EXPORT CommandResult TestWorkfile(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOwprintf(DBgetIOpipes(ctx), "workfile = %s, system id = %d\n", DBgetWorkfile(ctx), DBgetSystemID(ctx));
    return 0;
}

TERVALO_EXPORT CommandResult TestMessage(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    SYSmessageShow(ctx, argv[0], std::atoi(argv[1]));
    return 0;
}

TERVALO_EXPORT CommandResult TestEcho(int argc, char** argv, WorkFile* ctx) {
    for (int i = 0; i < argc; ++i) IOwprintf(DBgetIOpipes(ctx), "%s%s", i ? " " : "", argv[i]);
    IOwprintf(DBgetIOpipes(ctx), "\n");
    return 0;
}

TERVALO_EXPORT CommandResult TestAsk(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    char answer[200];
    int n = IOgetText(ctx, answer, sizeof answer);
    IOwprintf(DBgetIOpipes(ctx), "answer %d [%s]\n", n, answer);
    return 0;
}

TERVALO_EXPORT CommandResult TestEnv(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    char* v = SYSgetenv(argv[0]);
    IOwprintf(DBgetIOpipes(ctx), "env %s = %s\n", argv[0], v ? v : "<unset>");
    Free(v);
    return 0;
}

#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

// Asks for a line while another thread tries to take the core lock: a question must not hold the lock.
TERVALO_EXPORT CommandResult TestLockProbe(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    auto got = std::make_shared<std::atomic<bool>>(false);
    std::thread([got]() {
        SYSsync(1);
        *got = true;
        SYSsync(0);
        // Straight to the descriptor: the test answers only once it has seen this, so a slow machine cannot
        // make the answer come before the thread ran.
        static const char taken[] = "probe: Sperre genommen\n";
        [[maybe_unused]] ssize_t n = ::write(1, taken, sizeof taken - 1);
    }).detach();
    char answer[100];
    IOgetText(ctx, answer, sizeof answer);
    IOwprintf(DBgetIOpipes(ctx), "lock free while waiting: %s\n", got->load() ? "ja" : "nein");
    return 0;
}

// Adds n objects to plan "Probe" of segment 100 in one command.
TERVALO_EXPORT CommandResult TestAddObjects(int argc, char** argv, WorkFile* ctx) {
    int n = argc > 0 ? std::atoi(argv[0]) : 1;
    DBSegment* s = DBsegmentFromID(ctx, 100);
    if (!s) s = DBaddSegment(ctx, 100);
    DBPlan* p = s ? DBplanOfSegmentByName(s, "Probe") : nullptr;
    if (s && !p) p = DBaddPlan(s, "Probe", 0, 0, 0, 1000, 1000, 1000, "", 1, 0, 0, 0, "", 0.01);
    if (!p) return 1;
    for (int i = 0; i < n; ++i)
        if (!DBaddObject(p, nullptr, 0)) return 1;
    return 0;
}

TERVALO_EXPORT CommandResult TestCountObjects(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    int n = 0;
    DBSegment* s = DBsegmentFromID(ctx, 100);
    DBPlan* p = s ? DBplanOfSegmentByName(s, "Probe") : nullptr;
    for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o)) ++n;
    IOwprintf(DBgetIOpipes(ctx), "objects %d\n", n);
    return 0;
}

// Opens a named transaction and leaves it open: the dispatcher closes it with the command.
TERVALO_EXPORT CommandResult TestOpenTransaction(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    return DBtransactionStartNamed(ctx, "Offen") > 0 ? 0 : 1;
}

// Undoes the last step (the name is one of the undo commands, which run without a transaction of their own).
TERVALO_EXPORT CommandResult Undo(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    return DBtransactionRollback(ctx, 1, 0) == 0 ? 0 : 1;
}
