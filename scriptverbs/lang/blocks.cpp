// Blocks and variables: Begin, End, Declare, Value, Append.
#include <cstdlib>
#include <cstring>
#include <string>

#include "blockvars.h"
#include "bodies.h"
#include "lang/common.h"

using namespace lang;

namespace {
// A switch given with its slash ("/DATA"); a bare word stays a value, so "Value x data" stores "data".
bool hasSlashSwitch(int argc, char** argv, const char* name, int* position = nullptr) {
    for (int i = 0; i < argc; ++i) {
        if (argv[i][0] != '/') continue;
        char* w = argv[i];
        if (SYShasSwitch(1, &w, name)) {
            if (position) *position = i;
            return true;
        }
    }
    return false;
}

std::string joinLines(int from, int argc, char** argv) {
    std::string v;
    for (int i = from; i < argc; ++i) {
        if (i > from) v += '\n';
        v += argv[i];
    }
    return v;
}

// The short words of loop bodies are scanned in place: the library's scans cost more in setting up.
bool holdsSlash(const char* t) {
    for (; *t; ++t)
        if (*t == '/') return true;
    return false;
}
bool holdsArrow(const char* t) {
    for (; *t; ++t)
        if (t[0] == '-' && t[1] == '>') return true;
    return false;
}

void notFound(WorkFile* ctx, const char* name) {
    if (verbose(ctx)) SYSmessageEx(ctx, "Value", 2, MSG_WARNING, nullptr, name);
}
} // namespace

TERVALO_EXPORT CommandResult Begin(int argc, char** argv, WorkFile* ctx) {
    // IOBLOCK: the block reads from an input level of its own, fed by the command pipe; the levels pushed
    // while it ran (a command file whose lines the block's End cut short) go with it. Only those: the input
    // the block was read from goes on after it.
    bool ioBlock = SYShasSwitch(argc, argv, "IOBLOCK") != 0;
    IOPipes* pipes = DBgetIOpipes(ctx);
    int depth = ioBlock ? IOinputDepth(pipes) : 0;
    DBObject* outer = DBgetInitial(ctx, 1);
    if (!DBmakeBlock(ctx, 2)) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 1;
    }
    if (ioBlock) IOpushInputToCMD(pipes, nullptr);
    CommandResult r = SYShauptschleife(ctx, "End", nullptr, 1);
    if (ioBlock) IOpopInputTo(pipes, depth);
    // Close this block and whatever the body left open inside it.
    closeBlocksDownTo(ctx, outer);
    return r;
}

TERVALO_EXPORT CommandResult End(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBObject* base = DBgetInitial(ctx, 2);
    DBObject* cur = DBgetInitial(ctx, 1);
    if (base && cur && cur != base) DBdeleteBlock(ctx, cur);
    return 0;
}

TERVALO_EXPORT CommandResult Declare(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && isHelp(argv[0])) {
        showHelp(ctx, "Declare", 1);
        return 0;
    }
    DBObject* target = nullptr;
    if (const char* in = SYShasValueSwitchText(argc, argv, "INBLOCK")) {
        DBmakeInitial(ctx, 2);
        VariableRef ref;
        if (!plan_findVariableElement(ctx, in, 0, ref)) return 1;
        target = ref.owner;
    } else {
        // The current block, made (as the base block) when there is none.
        target = DBmakeInitial(ctx, 1);
    }
    if (!target) return 1;
    uint32_t flags = SYShasSwitch(argc, argv, "VOLATILE") ? 8u : 0u;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "/VOLATILE") == 0 || !*argv[i]) continue;
        // An existing variable keeps its value.
        DBblockSetVariable(ctx, target, argv[i], "", 2, flags);
    }
    return 0;
}

namespace {
CommandResult valueOfSwitches(int argc, char** argv, WorkFile* ctx, bool slashes);
}

TERVALO_EXPORT CommandResult Value(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0) return 0;
    if (argc == 1 && SYSstrcasecmp(argv[0], "HELP") == 0) {
        showHelp(ctx, "Value", 1);
        return 0;
    }
    // Every switch and value switch holds a "/": loop bodies mostly give none, and then each search would
    // find nothing and the name is the first argument.
    bool slashes = false;
    for (int i = 0; i < argc && !slashes; ++i)
        slashes = holdsSlash(argv[i]);
    // A plain name and one value, as loop bodies mostly give: found and set in one go.
    if (!slashes && argc == 2 && *argv[0] && !holdsArrow(argv[0])) {
        if (DBsetFoundVariable(ctx, argv[0], argv[1]) != 0) {
            notFound(ctx, argv[0]);
            return emptyText();
        }
        return 0;
    }
    return valueOfSwitches(argc, argv, ctx, slashes);
}

namespace {
// Value's general forms: switches, several words, paths; apart, so that the plain form takes no frame of
// theirs.
[[gnu::noinline]] CommandResult valueOfSwitches(int argc, char** argv, WorkFile* ctx, bool slashes) {
    const char* byName = slashes ? SYShasValueSwitchText(argc, argv, "NAME") : nullptr;
    const char* name = byName ? byName : slashes ? SYSgetNormalArg(argc, argv, 1) : argv[0];
    if (!name || !*name) return emptyText();

    bool set = false;
    std::string value;
    int dataAt = -1;
    if (slashes && hasSlashSwitch(argc, argv, "DATA", &dataAt)) {
        set = true;
        value = joinLines(dataAt + 1, argc, argv);
    } else if (const char* v = slashes ? SYShasValueSwitchText(argc, argv, "VALUE") : nullptr) {
        set = true;
        value = v;
    } else {
        int wanted = byName ? 1 : 2, seen = 0, start = -1;
        for (int i = 0; i < argc; ++i)
            if (!std::strchr(argv[i], '/') && ++seen == wanted) {
                start = i;
                break;
            }
        if (start >= 0) {
            set = true;
            value = joinLines(start, argc, argv);
        }
    }

    // A plain name set, as loop bodies mostly do: found and set in one go.
    if (set && !slashes && !std::strstr(name, "->")) {
        if (DBsetFoundVariable(ctx, name, value.c_str()) != 0) {
            notFound(ctx, name);
            return emptyText();
        }
        return 0;
    }
    VariableRef ref;
    if (!plan_findVariableElement(ctx, name, slashes && hasSlashSwitch(argc, argv, "HIDDEN") ? 1 : 0, ref)) {
        notFound(ctx, name);
        return emptyText();
    }
    if (set) {
        DBblockSetVariable(ctx, ref.owner, ref.name.c_str(), value.c_str(), 0);
        return 0;
    }
    std::string current = plan_variableValue(ctx, ref);
    int32_t precision = 0;
    if (slashes && SYShasValueSwitchLong(argc, argv, "PRECISION", &precision) > 0) {
        if (precision < 0) precision = 0;
        if (precision > 30) precision = 30;
        std::string text = current;
        for (char& c : text)
            if (c == ',') c = '.';
        char buf[512];
        std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(precision), std::strtod(text.c_str(), nullptr));
        return textResult(buf);
    }
    return textResult(current);
}
} // namespace

TERVALO_EXPORT CommandResult Append(int argc, char** argv, WorkFile* ctx) {
    if (argc == 1 && isHelp(argv[0])) {
        showHelp(ctx, "Append", 1);
        return 0;
    }
    if (argc < 2) return emptyText();
    VariableRef ref;
    if (!plan_findVariableElement(ctx, argv[0], 0, ref)) {
        notFound(ctx, argv[0]);
        return emptyText();
    }
    std::string sep = argv[1];
    std::string value = plan_variableValue(ctx, ref);
    if (argc > 2) {
        if (!value.empty()) value += sep;
        for (int i = 2; i < argc; ++i) {
            if (i > 2) value += sep;
            value += argv[i];
        }
    }
    DBblockSetVariable(ctx, ref.owner, ref.name.c_str(), value.c_str(), 0);
    return emptyText();
}
