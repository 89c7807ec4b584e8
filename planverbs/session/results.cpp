// Small session commands: aliases, environment variables, command history, stored-command locks,
// services, and the text functions c_uniq and s_scramble.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core.h"
#include "support/cmdlib.h"

// Runs short commands that mostly hand their arguments to the core and turn the outcome into a
// CommandResult, either a status number or a text. In the handlers argv[0] is the first argument,
// not the command's name, so argc counts arguments alone. Longer results are gathered in a
// std::string and leave through textResult. No handler keeps data of its own between calls; what
// lasts sits behind the core calls, and io_startService changes a service entry in place.
extern char** environ;

namespace {
void help(WorkFile* ctx, const char* section) {
    SYSmessageShow(ctx, section, 1);
}

bool asksForHelp(int argc, char** argv) {
    return cmdlib_findArg(argc, argv, "/h") || cmdlib_findArg(argc, argv, "-h");
}

// A new text of the core allocator that holds `s`; 1 (failure) when it cannot be made.
CommandResult textResult(const std::string& s) {
    char* t = SYSstrdup(s.c_str());
    return t ? CR_fromText(t) : 1;
}
} // namespace

TERVALO_EXPORT CommandResult About(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    // Only the effect of the dispatched command is wanted, so its result is released at once and 0
    // is returned whatever it was.
    CR_free(SYSdispatchBefehl(ctx, "MakeDialogBox 325"));
    return 0;
}

TERVALO_EXPORT CommandResult Alias(int argc, char** argv, WorkFile* ctx) {
    // The help test also covers a call with the right count: two arguments of which one is "/h"
    // show the help and define nothing.
    if (argc != 2 || asksForHelp(argc, argv)) {
        help(ctx, "Alias");
        return 1;
    }
    SYSsetReplaceExpression(argv[0], argv[1]);
    return 0;
}

TERVALO_EXPORT CommandResult DeleteAlias(int argc, char** argv, WorkFile* ctx) {
    if (argc != 1 || asksForHelp(argc, argv)) {
        help(ctx, "DeleteAlias");
        return 1;
    }
    if (!SYSdeleteReplacement(argv[0])) {
        SYSmessageShow(ctx, "DeleteAlias", 2, argv[0]);
        return 1;
    }
    return 0;
}

// Returns 0 both for fewer than two arguments and for a missing translation, so a caller cannot
// tell these cases apart.
TERVALO_EXPORT CommandResult Babel(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    if (argc < 2) return 0;
    char* t = SYStranslatedString(argv[0], argv[1]);
    return t ? CR_fromText(t) : 0;
}

// Works in three ways: without a name it prints the whole environment, with a name it prints "name
// = value", and with RETURN as well it hands the value back as the command's result.
TERVALO_EXPORT CommandResult GetEnvironment(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, "GetEnvironment");
        return 0;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    const char* name = SYSgetNormalArg(argc, argv, 1);
    if (!name) {
        // The environment array ends with a null pointer; the test of e itself covers a process
        // whose array is null.
        for (char** e = environ; e && *e; ++e)
            IOwprintf(pipes, "%s\n", *e);
        return 0;
    }
    char* value = SYSgetenv(name);
    // With RETURN the value goes into the result and is not freed here, unlike on the printing
    // path below. An unset variable gives 0 here, but prints as "name = " there.
    if (SYShasSwitch(argc, argv, "RETURN")) return value ? CR_fromText(value) : 0;
    IOwprintf(pipes, "%s = %s\n", name, value ? value : "");
    Free(value);
    return 0;
}

TERVALO_EXPORT CommandResult SetEnvironment(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, "SetEnvironment");
        return 0;
    }
    if (argc < 2) return 1;
    SYSsetenv(argv[0], argv[1], 1);
    return 0;
}

TERVALO_EXPORT CommandResult Clear(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBclearDisplayObjects(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult RepeatCommand(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    // The newest entry is this call itself; the one before it runs again.
    SYSdeleteCommandFromHistory(ctx);
    SYSreplayCommandFromHistory(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult RepeatMenue(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOrepeatCommand(DBgetIOpipes(ctx));
    return 0;
}

// A name that is already stored is locked only if it has a procedure, and the call returns 0
// either way. An unknown name is added as a new entry, with a message text if one is given.
TERVALO_EXPORT CommandResult LockCommand(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    const char* name = argc > 0 ? SYSgetNormalArg(argc, argv, 1) : nullptr;
    if (!name) return 1;
    CommandProc procedure = nullptr;
    int kind = 0;
    if (SYSgetStoredCommand(name, &procedure, &kind)) {
        if (procedure) SYSlockStoredCommand(name);
        return 0;
    }
    char* text = nullptr;
    int32_t number = 0;
    // The text is looked up only if both MSG_NUM and MSG_NAME are present; otherwise the entry is
    // stored with an empty text.
    if (SYShasValueSwitchLong(argc, argv, "MSG_NUM", &number) > 0)
        if (const char* section = SYShasValueSwitchText(argc, argv, "MSG_NAME"))
            text = SYSmessageString(section, number, 0);
    SYSaddStoredCommand(name, text ? text : "", 2);
    Free(text);
    return 0;
}

TERVALO_EXPORT CommandResult io_enumServices(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        // The help section is called "db_enumServices", not after the function, so a change of the
        // function's name must leave this string alone.
        help(ctx, "db_enumServices");
        return 0;
    }
    std::string names;
    // A null name yields the head of the linked list here, whereas io_startService passes a name
    // to get one entry. Services A and B give "A\nB", with no newline at the end.
    for (const ServiceProcedures* s = DBgetServiceProcedures(nullptr); s; s = s->next) {
        if (!names.empty()) names += '\n';
        names += s->name ? s->name : "";
    }
    return textResult(names);
}

TERVALO_EXPORT CommandResult io_startService(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, "db_startService");
        return 0;
    }
    if (argc < 1) {
        SYSmessageShow(ctx, "db_startService", 2);
        return 1;
    }
    // The lookup returns a const entry, but the parameter below is written into the shared entry
    // itself, hence the cast.
    auto* service = const_cast<ServiceProcedures*>(DBgetServiceProcedures(argv[0]));
    if (!service) {
        SYSmessageShow(ctx, "db_startService", 3);
        return 1;
    }
    if (!service->start) {
        SYSmessageShow(ctx, "db_startService", 4);
        return 1;
    }
    if (argc > 1) {
        // A parameter equal to the stored one is refused with message 5 and the service is not
        // started. Without a second argument this test is skipped and the stored parameter stays
        // in force.
        if (service->parameter && std::strcmp(service->parameter, argv[1]) == 0) {
            SYSmessageShow(ctx, "db_startService", 5, argv[1]);
            return 1;
        }
        // The copy is made before the old parameter is freed, so a failed allocation leaves the
        // entry as it was.
        char* copy = SYSstrdup(argv[1]);
        if (!copy) return 1;
        Free(service->parameter);
        service->parameter = copy;
    }
    service->start(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult c_uniq(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, "c_uniq");
        return 0;
    }
    if (argc < 1) return 0;
    std::string out = argv[0] ? argv[0] : "";
    // Only neighbours are compared, as in the Unix uniq: a a b a gives a, b, a. A null argument
    // equals nothing and adds an empty line.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && argv[i - 1] && std::strcmp(argv[i], argv[i - 1]) == 0) continue;
        out += '\n';
        out += argv[i] ? argv[i] : "";
    }
    return textResult(out);
}

TERVALO_EXPORT CommandResult s_scramble(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, "s_scramble");
        return 0;
    }
    const unsigned long n = static_cast<unsigned long>(argc);
    const unsigned long step = 599999;
    // The caller's words stay as they are: taken positions are kept aside.
    std::vector<bool> taken(n, false);
    unsigned long position = static_cast<unsigned long>(std::time(nullptr)) % n;
    std::string out;
    for (unsigned long round = 0; round < n; ++round) {
        // Each round jumps from the last chosen position and then searches forward for a free one.
        // With n = 4 and a clock value that leaves remainder 3, the start is 3 and each jump adds
        // 6 modulo 4: positions 1 and 3 are taken, then 1 is occupied so 2 is used, then 0.
        position = position + step + static_cast<unsigned long>(std::time(nullptr));
        if (position >= n) position %= n;
        unsigned long p = position;
        while (p < n && taken[p])
            ++p;
        // The search ran off the end, so it goes on from the front; without this, free positions
        // below the jump target would be missed.
        if (p == n) {
            p = 0;
            while (p < n && taken[p])
                ++p;
        }
        if (p == n) break;
        taken[p] = true;
        position = p;
        if (round > 0) out += '\n';
        out += argv[p] ? argv[p] : "";
    }
    return textResult(out);
}
