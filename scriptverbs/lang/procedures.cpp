// Procedures, lists and procedure arguments.
//
// The procedure store is a work-file object whose information elements are the procedures (name, text with
// its NUL): the default store is object 12 of segment 65533, a module store (MODULE/<m>) an object of segment
// 65518 carrying ".module" = <m>. A procedure is called by its name as a command word: the dispatcher offers
// unknown words to this library (__PROCEDURE_PROCS). A call opens a block holding "argc" and "arg1" ...,
// runs the stored lines as an input level of their own, and the generated end line "\033EndProcedure"
// hands back "ReturnValue" and closes the block. Calls nest up to a fixed depth per thread.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lang/common.h"

using namespace lang;

namespace {
constexpr int kMaxCallDepth = 200;

// The lines of a stored text, made and kept once: a call reads them as a borrowed input level. Shared, so that a
// procedure redefined or deleted while it runs keeps its lines until its last call ends.
struct StoredLines {
    RawRecord* list;
    KeptLines kept;
    explicit StoredLines(const std::string& text) : list(IOstringToCmd(text.c_str())), kept(list) {}
    ~StoredLines() { IOfreeBefehl(list); }
    StoredLines(const StoredLines&) = delete;
    StoredLines& operator=(const StoredLines&) = delete;
};

constexpr int kProcedureSegment = 65533;
constexpr int kModuleSegment = 65518;
constexpr uint32_t kStoreId = 12;

std::string infoText(DBInfo* e) {
    InfoSettings s{};
    if (!e || DBreturnInfoSettings(e, &s, 2) != 0) return "";
    std::string v = s.value ? static_cast<const char*>(s.value) : "";
    Free(s.name);
    Free(s.value);
    return v;
}

// The first plan of a system segment, made (with the segment) when asked.
DBPlan* firstPlan(WorkFile* ctx, int number, bool create) {
    DBSegment* seg = DBsegmentFromID(ctx, number);
    if (!seg && create) seg = DBaddSegment(ctx, number);
    if (!seg) return nullptr;
    DBPlan* plan = DBfirstPlanOfSegment(seg);
    if (!plan && create)
        plan = DBaddPlan(seg, "Procedure", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, 3, "", 0.01);
    return plan;
}

// The store object (a module store by name), made when missing and `create` is set; none when the work file
// refuses. Runs under the core lock.
DBObject* lang_getProcedureStore(WorkFile* ctx, const char* module, bool create) {
    if (!module || !*module) {
        // Every call looks the store up: the segment and its plan are made only when the store is.
        DBSegment* seg = DBsegmentFromID(ctx, kProcedureSegment);
        DBObject* o = seg ? DBobjectFromID2(seg, kStoreId, 0) : nullptr;
        if (!o && create)
            if (DBPlan* plan = firstPlan(ctx, kProcedureSegment, true))
                o = DBaddTempObject(plan, nullptr, 0, kStoreId, 0);
        return o;
    }
    DBPlan* plan = firstPlan(ctx, kModuleSegment, create);
    if (!plan) return nullptr;
    for (DBObject* o = DBfirstObjectOfSegment(DBsegmentFromID(ctx, kModuleSegment)); o; o = DBnextObjectOfSegment(o))
        if (DBInfo* e = DBinfoElementOfObjectByName(o, ".module"))
            if (SYSstrcasecmp(infoText(e).c_str(), module) == 0) return o;
    if (!create) return nullptr;
    DBObject* o = DBaddObject(plan, nullptr, 0);
    if (o) DBaddInfo(o, ".module", module, static_cast<int>(std::strlen(module) + 1), 1);
    return o;
}

// The element of a procedure: the default store first, then the module stores.
DBInfo* findProcedure(WorkFile* ctx, const char* name) {
    if (DBObject* store = lang_getProcedureStore(ctx, nullptr, false))
        if (DBInfo* e = DBinfoElementOfObjectByName(store, name)) return e;
    DBSegment* modules = DBsegmentFromID(ctx, kModuleSegment);
    for (DBObject* o = modules ? DBfirstObjectOfSegment(modules) : nullptr; o; o = DBnextObjectOfSegment(o))
        if (DBinfoElementOfObjectByName(o, ".module"))
            if (DBInfo* e = DBinfoElementOfObjectByName(o, name)) return e;
    return nullptr;
}

// Parsed lines by procedure element, so that a call neither copies nor splits its text again. An entry
// serves while the element still holds the text it was made from. Each thread keeps its own, so that the
// calls of parallel tasks do not meet on a lock.
std::shared_ptr<StoredLines> linesOf(DBInfo* e) {
    struct Parsed {
        std::string text; // the stored value, its NUL included
        std::shared_ptr<StoredLines> lines;
    };
    thread_local std::unordered_map<const DBInfo*, Parsed> parsed;
    auto* cache = &parsed;
    thread_local std::vector<char> value(256);
    InfoSettings s{};
    for (;;) {
        s.value = value.data();
        s.valueCapacity = static_cast<uint32_t>(value.size());
        if (DBreturnInfoSettings(e, &s, 1) != 0) return nullptr;
        if (s.valueLength < value.size()) break;
        value.resize(s.valueLength + 1);
    }
    std::string_view text(value.data(), s.valueLength);
    auto it = cache->find(e);
    if (it != cache->end() && it->second.text == text) return it->second.lines;
    if (cache->size() > 512) cache->clear();
    std::string t(text);
    auto lines = std::make_shared<StoredLines>(t); // the text up to its NUL
    (*cache)[e] = Parsed{std::move(t), lines};
    return lines;
}

thread_local int t_callDepth = 0;

bool startsWithCaseBlind(const char* text, const std::string& word) {
    return SYSstrncasecmp(text, word.c_str(), word.size()) == 0;
}

// The text after leading blanks and ESC characters.
const char* afterBlanksAndEsc(const char* t) {
    while (*t == ' ' || *t == '\t' || *t == '\x1b') ++t;
    return t;
}

std::string endWordOf(const char* line) {
    char* fixed[100];
    char** words = fixed;
    int n = SYSparseArgs(&words, 100, line, 0);
    const char* e = SYShasValueSwitchText(n, words, "ENDE");
    std::string end = e && *e ? e : "EndProcedure";
    SYSfreeArgs(words, n, fixed);
    return end;
}

// Reads a nested definition whole, up to and including its own end line. False at the end of the input.
bool readNested(std::string& text, const char* first, BlockInput& input, int echo) {
    text += first;
    text += '\n';
    std::string end = endWordOf(first);
    std::string read;
    for (;;) {
        if (!input.nextLine(read, echo != 0)) return false;
        const char* line = read.c_str();
        const char* afterEsc = line[0] == '\x1b' ? line + 1 : line;
        if (std::strncmp(afterEsc, "DefineProcedure", 15) == 0) {
            if (!readNested(text, line, input, echo)) return false;
            continue;
        }
        text += line;
        text += '\n';
        if (startsWithCaseBlind(afterBlanksAndEsc(line), end)) return true;
    }
}
} // namespace

// 1 when the line began a nested definition, which was copied whole into `text`.
int lang_readNestedProcedure(std::string& text, const char* line, BlockInput& input, int echo) {
    const char* afterEsc = line[0] == '\x1b' ? line + 1 : line;
    if (std::strncmp(afterEsc, "DefineProcedure", 15) != 0) return 0;
    return readNested(text, line, input, echo) ? 1 : -1;
}

TERVALO_EXPORT CommandResult DefineProcedure(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && isHelp(argv[0])) {
        showHelp(ctx, "CLL", 230);
        return 1;
    }
    bool quiet = SYShasSwitch(argc, argv, "SILENT") || silentMode(ctx);
    std::string name;
    if (const char* n = SYSgetNormalArg(argc, argv, 1)) {
        name = n;
    } else {
        SYSmessageEx(ctx, "CLL", 234, MSG_REPORT);
        char buf[201];
        if (IOgetText(ctx, buf, sizeof buf) < 0) buf[0] = '\0';
        name = buf[0] == '\x1b' ? buf + 1 : buf;
    }
    if (name.empty()) return 1;
    const char* e = SYShasValueSwitchText(argc, argv, "ENDE");
    std::string end = e && *e ? e : "EndProcedure";
    const char* module = SYShasValueSwitchText(argc, argv, "MODULE");
    if (!quiet) SYSmessageEx(ctx, "CLL", 233, MSG_REPORT, nullptr, end.c_str());

    std::string text, read;
    BlockInput input(ctx, "DefineProcedure", end.c_str());
    for (;;) {
        if (!input.nextLine(read, !quiet)) {
            // A definition without its end line is not stored: half a procedure would run as a whole one.
            SYSmessageEx(ctx, "Scriptverbs", 45, MSG_ERROR, nullptr, name.c_str(), end.c_str());
            return 1;
        }
        const char* line = read.c_str();
        int nested = lang_readNestedProcedure(text, line, input, quiet ? 0 : 1);
        if (nested < 0) {
            SYSmessageEx(ctx, "Scriptverbs", 45, MSG_ERROR, nullptr, name.c_str(), end.c_str());
            return 1;
        }
        if (nested) continue;
        if (startsWithCaseBlind(line, end)) {
            text += "\033EndProcedure\n";
            break;
        }
        if (startsWithCaseBlind(afterBlanksAndEsc(line), end)) {
            text += line;
            text += '\n';
            break;
        }
        text += line;
        text += '\n';
    }
    DBObject* store = lang_getProcedureStore(ctx, module, true);
    if (!store) {
        // The work file refused the store: say so, the definition is lost otherwise.
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    bool replaced = false;
    int length = static_cast<int>(text.size() + 1);
    if (DBInfo* e = DBinfoElementOfObjectByName(store, name.c_str())) {
        DBchangeInfoElement(e, text.c_str(), length, 1);
        replaced = true;
    } else if (!DBaddInfo(store, name.c_str(), text.c_str(), length, 1)) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 1;
    }
    if (!quiet) SYSmessageEx(ctx, "CLL", replaced ? 232 : 231, MSG_REPORT, nullptr, name.c_str());
    return 0;
}

TERVALO_EXPORT CommandResult EndProcedure(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    // The base block is never closed: DBdeleteBlock refuses it.
    DBObject* cur = DBgetInitial(ctx, 1);
    char* value = nullptr;
    bool has = cur && DBblockGetVariable(ctx, cur, "ReturnValue", &value) != 0;
    if (!cur || DBdeleteBlock(ctx, cur) != 0) {
        Free(value);
        SYSmessageEx(ctx, "Scriptverbs", 42, MSG_ERROR);
        return 1;
    }
    if (!has) return 0;
    return CR_fromText(value);
}

TERVALO_EXPORT CommandResult DefineList(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && isHelp(argv[0])) {
        showHelp(ctx, "CLL", 235);
        return 1;
    }
    std::string text, read;
    BlockInput input(ctx, "DefineList", "EndList");
    for (;;) {
        if (!input.nextLine(read, false)) {
            SYSmessageEx(ctx, "Scriptverbs", 45, MSG_ERROR, nullptr, "DefineList", "EndList");
            return 1;
        }
        const char* line = read.c_str();
        const char* l = line[0] == '\x1b' ? line + 1 : line;
        if (SYSstrncasecmp(l, "EndList", 7) == 0) break;
        text += line;
        text += '\n';
    }
    return textResult(text);
}

TERVALO_EXPORT CommandResult s_blockList(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    std::string out;
    for (int i = 0; i < argc; ++i) {
        if (i) out += '\n';
        out += '"';
        out += argv[i];
        out += '"';
    }
    return textResult(out);
}

TERVALO_EXPORT CommandResult ListProcedure(int argc, char** argv, WorkFile* ctx) {
    bool ret = SYShasSwitch(argc, argv, "RETURN") != 0;
    const char* contents = SYShasValueSwitchText(argc, argv, "CONTENTS");
    if (!DBsegmentFromID(ctx, kProcedureSegment)) {
        SYSmessageEx(ctx, "ListProcedure", 1, MSG_WARNING);
        return 0;
    }
    DBObject* store = lang_getProcedureStore(ctx, nullptr, false);
    if (!store) return 0;
    struct Procedure {
        std::string name, text;
    };
    std::vector<Procedure> copy;
    for (DBInfo* e = DBfirstInfoElementOfObject(store); e; e = DBnextInfoElementOfObject(e)) {
        InfoSettings is{};
        if (DBreturnInfoSettings(e, &is, 2) != 0) continue;
        copy.push_back({is.name ? is.name : "", is.value ? static_cast<const char*>(is.value) : ""});
        Free(is.name);
        Free(is.value);
    }
    if (contents) {
        for (auto& p : copy)
            if (SYSstrcasecmp(p.name.c_str(), contents) == 0) {
                if (ret) return textResult(p.text);
                SYSmessageEx(ctx, "ListProcedure", 3, MSG_REPORT, nullptr, p.name.c_str(), p.text.c_str());
                return 0;
            }
        if (ret) return emptyText();
        SYSmessageEx(ctx, "ListProcedure", 4, MSG_WARNING, nullptr, contents);
        return 1;
    }
    if (ret) {
        std::string names;
        for (std::size_t i = 0; i < copy.size(); ++i) names += (i ? "\n" : "") + copy[i].name;
        return textResult(names);
    }
    for (std::size_t i = 0; i < copy.size(); ++i)
        SYSmessageEx(ctx, "ListProcedure", 2, MSG_REPORT, nullptr, static_cast<int>(i + 1), copy[i].name.c_str());
    return CR_fromLong(static_cast<long>(copy.size()));
}

TERVALO_EXPORT CommandResult DeleteProcedure(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && isHelp(argv[0])) {
        showHelp(ctx, "DeleteProcedure", 1);
        return 1;
    }
    if (argc < 1) return 0;
    if (!DBsegmentFromID(ctx, kProcedureSegment)) {
        SYSmessageEx(ctx, "ListProcedure", 1, MSG_WARNING);
        return 0;
    }
    DBObject* store = lang_getProcedureStore(ctx, nullptr, false);
    if (!store) return 0;
    DBInfo* e = DBinfoElementOfObjectByName(store, argv[0]);
    if (!e) return 1;
    DBdeleteElement(e);
    return 0;
}

namespace {
// Runs a stored procedure for the dispatcher; answers 0 when no store has one of that name.
int runProcedure(WorkFile* ctx, const char* name, int argc, char** argv, CommandResult* result) {
    std::shared_ptr<StoredLines> lines;
    {
        CoreLock lock;
        DBInfo* e = findProcedure(ctx, name);
        if (!e) return 0;
        lines = linesOf(e);
    }
    if (t_callDepth >= kMaxCallDepth) {
        SYSmessageEx(ctx, "Scriptverbs", 40, MSG_ERROR, nullptr, name, kMaxCallDepth);
        *result = 1;
        return 1;
    }
    DBObject* outer = DBgetInitial(ctx, 1);
    DBObject* block = DBmakeBlock(ctx, 2);
    if (!block) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        *result = 1;
        return 1;
    }
    DBblockSetVariable(ctx, block, "argc", std::to_string(argc).c_str(), 1);
    for (int i = 0; i < argc; ++i)
        DBblockSetVariable(ctx, block, ("arg" + std::to_string(i + 1)).c_str(), argv[i], 1);
    ++t_callDepth;
    CommandResult r = 0;
    if (lines && lines->kept.head()) {
        IOPipes* pipes = DBgetIOpipes(ctx);
        int depth = IOinputDepth(pipes);
        lines->kept.push(pipes);
        r = SYShauptschleife(ctx, nullptr, nullptr, 1);
        IOpopInputTo(pipes, depth);
    }
    --t_callDepth;
    // A procedure that stopped before its end line (a break, a custom end word) leaves its block open.
    closeBlocksDownTo(ctx, outer);
    *result = r;
    return 1;
}
} // namespace

extern "C" __attribute__((visibility("default"))) const ProcedureProcs __PROCEDURE_PROCS = {runProcedure};

// ---- Script functions on their own arguments ----

namespace {
bool beginsWithLetter(const char* t) { return (*t >= 'A' && *t <= 'Z') || (*t >= 'a' && *t <= 'z'); }

std::string joinNl(const std::vector<const char*>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) s += '\n';
        s += v[i];
    }
    return s;
}

CommandResult getOneArg(int argc, char** argv, WorkFile* ctx, bool emptyWhenAbsent) {
    if (argc == 0 || (argc == 1 && isHelp(argv[0]))) {
        showHelp(ctx, "s_getOneArg", 1);
        return 0;
    }
    if (!beginsWithLetter(argv[0])) {
        int n = std::atoi(argv[0]);
        if (n < 1) return 0;
        if (n < argc) return textResult(argv[n]);
        return emptyWhenAbsent ? emptyText() : 0;
    }
    const char* v = SYShasValueSwitchText(argc - 1, argv + 1, argv[0]);
    if (v) return textResult(v);
    return emptyWhenAbsent ? emptyText() : 0;
}

std::vector<std::string> procedureArgs(WorkFile* ctx) {
    std::vector<std::string> args;
    int32_t n = DBgetVariableLong(ctx, "argc", 0, 1);
    for (int32_t i = 1; i <= n && i <= 100000; ++i) {
        char* v = DBgetVariableTextLong(ctx, ("arg" + std::to_string(i)).c_str(), "", 1);
        args.push_back(v ? v : "");
        Free(v);
    }
    return args;
}

std::vector<int> switchPositions(int argc, char** argv, WorkFile* ctx) {
    bool noSlash = argc > 1 && SYShasSwitch(argc - 1, argv + 1, "NOSLASH");
    std::vector<std::string> args = procedureArgs(ctx);
    std::vector<int> found;
    for (int i = static_cast<int>(args.size()); i >= 1; --i) {
        std::string& a = args[static_cast<std::size_t>(i - 1)];
        char* w = a.data();
        bool hit = noSlash ? SYSstrcasecmp(w, argv[0]) == 0 : SYShasSwitch(1, &w, argv[0]) != 0;
        if (hit) found.push_back(i);
    }
    return found;
}
} // namespace

TERVALO_EXPORT CommandResult s_getOneArg(int argc, char** argv, WorkFile* ctx) { return getOneArg(argc, argv, ctx, false); }
TERVALO_EXPORT CommandResult s_getOneArg2(int argc, char** argv, WorkFile* ctx) { return getOneArg(argc, argv, ctx, true); }

TERVALO_EXPORT CommandResult s_delOneArg(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0 || (argc == 1 && isHelp(argv[0]))) {
        showHelp(ctx, "s_delOneArg", 1);
        return 0;
    }
    if (argc == 1) return 0;
    int n = std::atoi(argv[0]);
    std::vector<const char*> keep;
    for (int i = 1; i < argc; ++i)
        if (i != n) keep.push_back(argv[i]);
    if (keep.empty()) return 0;
    return textResult(joinNl(keep));
}

TERVALO_EXPORT CommandResult s_limitArgs(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0 || (argc == 1 && isHelp(argv[0]))) {
        showHelp(ctx, "s_limitArgs", 1);
        return 0;
    }
    if (argc == 1) return 0;
    int n = std::atoi(argv[0]);
    int count = argc - 1;
    std::vector<const char*> keep;
    if (n > 0) {
        for (int i = 1; i <= count && i <= n; ++i) keep.push_back(argv[i]);
    } else {
        int first = count - (-n) + 1;
        if (first < 1) first = 1;
        if (n != 0)
            for (int i = first; i <= count; ++i) keep.push_back(argv[i]);
    }
    if (keep.empty()) return 0;
    return textResult(joinNl(keep));
}

TERVALO_EXPORT CommandResult s_delArg(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0 || (argc == 1 && isHelp(argv[0]))) {
        showHelp(ctx, "s_delArg", 1);
        return 0;
    }
    if (argc == 1) return 0;
    std::vector<const char*> keep;
    for (int i = 1; i < argc; ++i)
        if (!SYSmatch(argv[0], argv[i])) keep.push_back(argv[i]);
    return textResult(joinNl(keep));
}

TERVALO_EXPORT CommandResult s_getSwitch(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0 || (argc == 1 && isHelp(argv[0]))) {
        showHelp(ctx, "s_getSwitch", 1);
        return 0;
    }
    std::vector<int> found = switchPositions(argc, argv, ctx);
    return CR_fromLong(found.empty() ? 0 : found.front());
}

TERVALO_EXPORT CommandResult s_getSwitches(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0 || (argc == 1 && isHelp(argv[0]))) {
        showHelp(ctx, "s_getSwitch", 1);
        return 0;
    }
    std::vector<int> found = switchPositions(argc, argv, ctx);
    if (found.empty()) return 0;
    std::string out;
    for (std::size_t i = 0; i < found.size(); ++i) out += (i ? "\n" : "") + std::to_string(found[i]);
    return textResult(out);
}

TERVALO_EXPORT CommandResult s_getValueSwitch(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0 || (argc == 1 && isHelp(argv[0]))) {
        showHelp(ctx, "s_getValueSwitch", 1);
        return 0;
    }
    std::vector<std::string> args = procedureArgs(ctx);
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
        char* w = it->data();
        if (const char* v = SYShasValueSwitchText(1, &w, argv[0])) return textResult(v);
    }
    return emptyText();
}

TERVALO_EXPORT CommandResult s_getArgumentCount(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0 || (argc == 1 && isHelp(argv[0]))) {
        showHelp(ctx, "s_getArgumentCount", 1);
        return 0;
    }
    return CR_fromLong(argc);
}
