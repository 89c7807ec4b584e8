// The compiled form of loop bodies (see compiledbody.h).
//
// The general way pushes a pass's lines in front of the input and lets the main loop read and dispatch them;
// a command can then read the lines after it as its input (constructs take their bodies so, prompts their
// answers). The compiled form has no such input, so it takes only lines whose commands are known to read
// none: the language's own variable, error-level and maths commands, and c_if, whose branches it compiles
// itself. Everything else keeps the general way, with the same results.
#include "lang/compiledbody.h"

#include <cstring>
#include <string>

#include "lang/common.h"

TERVALO_EXPORT CommandResult Value(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult Declare(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult Append(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult NoOperation(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult NoOperationOutput(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult Option(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult c_errorLevel(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult c_notErrorLevel(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult c_setErrorLevel(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult c_getErrorLevel(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult c_resetErrorLevel(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult c_getBreak(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult c_resetBreak(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult c_if(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_or(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_and(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_not(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_eq(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_ne(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_lt(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_le(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_gt(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_ge(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_add(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_sub(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_mul(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_div(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_mod(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_max(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_min(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_abs(int, char**, WorkFile*);
TERVALO_EXPORT CommandResult m_round(int, char**, WorkFile*);

namespace lang {
namespace {

// The commands that read no input and run no lines of their own.
bool readsNoInput(CommandProc proc) {
    static const CommandProc kProcs[] = {Value,
                                         Declare,
                                         Append,
                                         NoOperation,
                                         NoOperationOutput,
                                         Option,
                                         c_errorLevel,
                                         c_notErrorLevel,
                                         c_setErrorLevel,
                                         c_getErrorLevel,
                                         c_resetErrorLevel,
                                         c_getBreak,
                                         c_resetBreak,
                                         m_or,
                                         m_and,
                                         m_not,
                                         m_eq,
                                         m_ne,
                                         m_lt,
                                         m_le,
                                         m_gt,
                                         m_ge,
                                         m_add,
                                         m_sub,
                                         m_mul,
                                         m_div,
                                         m_mod,
                                         m_max,
                                         m_min,
                                         m_abs,
                                         m_round};
    for (CommandProc p : kProcs)
        if (p == proc) return true;
    return false;
}

const char* textOf(const RawRecord* r) {
    return r && r->text ? r->text : "";
}

// The main loop passes over lines without a word (blanks and ESC characters only) and comments ("!" after
// blanks).
bool runsAsLine(const char* t) {
    const char* p = t;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '!') return false;
    for (; *t; ++t)
        if (*t != ' ' && *t != '\t' && *t != '\x1b') return true;
    return false;
}

// Whether the main loop of a pass would end at the line: its first word after one leading ESC is the end
// word.
bool endsPass(const char* t, const char* endWord) {
    if (!endWord) return false;
    if (*t == '\x1b') ++t;
    while (*t == ' ' || *t == '\t')
        ++t;
    const char* e = t;
    while (*e && *e != ' ' && *e != '\t')
        ++e;
    std::size_t n = static_cast<std::size_t>(e - t);
    return n == std::strlen(endWord) && SYSstrncasecmp(t, endWord, n) == 0;
}

// Constructs nested deeper than this go the general way (each level takes stack when it runs).
constexpr int kMaxNesting = 32;

} // namespace

bool CompiledBody::compile(WorkFile* ctx, const RawRecord* first, const RawRecord* end, const char* endWord) {
    nodes_.clear();
    any_ = nullptr;
    if (!compileRange(ctx, first, end, endWord, nodes_, 0)) {
        nodes_.clear();
        return false;
    }
    return true;
}

// A line's command, and the plain forms of the language's own commands done here.
bool CompiledBody::compileLine(WorkFile* ctx, const char* line, Node& node) {
    node.command.reset(SYScompileCommand(ctx, line));
    if (!node.command) return false;
    if (!any_) any_ = node.command.get();
    CommandProc proc = SYScompiledProc(node.command.get());
    if (!readsNoInput(proc)) return false;
    const CompiledCommand* c = node.command.get();
    int words = 0;
    while (SYScompiledWord(c, words, nullptr))
        ++words;
    bool variable0 = false, variable1 = false;
    const char* a0 = SYScompiledWord(c, 1, &variable0);
    const char* a1 = SYScompiledWord(c, 2, &variable1);
    if (proc == Value && words == 3 && !variable0 && *a0 && !std::strchr(a0, '/') && !std::strstr(a0, "->") &&
        (variable1 || !std::strchr(a1, '/'))) {
        node.op = Op::Set;
        node.name = a0;
        // A literal value is the argument the dispatcher would pass: the word as split.
        node.literal = !variable1;
        if (node.literal) node.value = a1;
        // Value x %y%: the value of one variable into another.
        if (variable1 && !std::strstr(a1, "->")) {
            node.op = Op::Copy;
            node.sourceName = a1;
        }
    } else if ((proc == c_errorLevel || proc == c_notErrorLevel) && words == 2 && !variable0) {
        node.op = proc == c_errorLevel ? Op::ErrorLevel : Op::NotErrorLevel;
        node.level = proc == c_errorLevel ? readAtoi(a0) : std::atoi(a0);
    } else if (proc == NoOperation && words == 1) {
        node.op = Op::Nothing;
    }
    return true;
}

bool CompiledBody::compileRange(WorkFile* ctx, const RawRecord* first, const RawRecord* end,
                                const char* endWord, std::vector<Node>& out, int nesting) {
    if (nesting > kMaxNesting) return false;
    for (const RawRecord* r = first; r && r != end; r = r->next) {
        const char* t = textOf(r);
        if (endsPass(t, endWord)) return false;
        if (!runsAsLine(t)) continue;
        std::unique_ptr<CompiledCommand, CompiledCommandFree> line(SYScompileCommand(ctx, t));
        if (!line) return false;
        if (SYScompiledProc(line.get()) != c_if) {
            Node node;
            if (!compileLine(ctx, t, node)) return false;
            out.push_back(std::move(node));
            continue;
        }
        // c_if: its first argument is the condition, a command line of its own (split now: it is literal).
        std::vector<std::string> words;
        if (!SYSliteralWords(t, words) || words.size() < 2 || isHelp(words[1].c_str())) return false;
        // Its branches as c_if finds them in place.
        const RawRecord* elseAt = nullptr;
        const RawRecord* endIf = nullptr;
        int depth = 0;
        for (const RawRecord* b = r->next; b && b != end && !endIf; b = b->next) {
            const char* bt = textOf(b);
            if (lang_findKeyword(bt, "c_endIf")) {
                if (depth == 0)
                    endIf = b;
                else
                    --depth;
            } else if (lang_findKeyword(bt, "c_if")) {
                ++depth;
            } else if (depth == 0 && lang_findKeyword(bt, "c_else")) {
                if (elseAt) return false;
                elseAt = b;
            }
        }
        if (!endIf) return false;
        Node node;
        node.op = Op::If;
        node.condition = std::make_unique<Node>();
        if (!compileLine(ctx, words[1].c_str(), *node.condition)) return false;
        // The branches run as lines of their own, where no end word ends them.
        if (!compileRange(ctx, r->next, elseAt ? elseAt : endIf, nullptr, node.then, nesting + 1))
            return false;
        if (elseAt && !compileRange(ctx, elseAt->next, endIf, nullptr, node.otherwise, nesting + 1))
            return false;
        out.push_back(std::move(node));
        r = endIf;
    }
    return true;
}

bool CompiledBody::usable(WorkFile* ctx) const {
    if (getEcho(ctx) & (ECHO_EXECUTED | ECHO_VERBOSE)) return false;
    return !any_ || SYScompiledCurrent(any_);
}

// A hold is given up after this many passes at the latest (and at once when a reader of variables on another
// thread waits for it), so that the change is counted while the loop runs.
constexpr int kHeldPasses = 64;

// Runs one line (not a c_if). `stop` 2 where the main loop would not have run the line, 1 after it when a
// user break is set, else 0. What the main loop would check between its lines is read in place (watch_);
// anything that is not a variable write of the hold (a command, a message, a read of a variable) runs after
// the hold is given up.
inline CommandResult CompiledBody::runOne(WorkFile* ctx, Node& node, int& stop) {
    if (state_ == 2) {
        stop = 2;
        return 0;
    }
    CommandResult r = 0;
    switch (node.op) {
    case Op::Call:
        release();
        r = SYSrunCompiled(ctx, node.command.get(), &stop);
        // The command may have ended what the watch reads (the main loop then stops).
        watched_ = SYSwatchPasses(ctx, watch_);
        if (!watched_) {
            state_ = 2;
            return r;
        }
        state_ = stop == 1 ? 1 : SYSwatchedLineState(watch_);
        return r;
    case Op::Copy: {
        int set = hold(ctx) ? DBwriteBoundVariableFrom(writes_, node.slot, node.name.c_str(), node.source,
                                                       node.sourceName.c_str())
                            : 1;
        if (set == 1) {
            release();
            if (verbose(ctx)) SYSmessageEx(ctx, "Value", 2, MSG_WARNING, nullptr, node.name.c_str());
            r = emptyText();
        } else if (set != 0) {
            release();
            r = SYSrunCompiled(ctx, node.command.get(), &stop); // an unknown variable, Value's other forms
        }
        break;
    }
    case Op::Set: {
        int set = 0;
        if (node.literal) {
            set = hold(ctx) ? DBwriteBoundVariable(writes_, node.slot, node.name.c_str(), node.value.data(),
                                                   node.value.size())
                            : 1;
        } else {
            release();
            char** argv = nullptr;
            if (SYScompiledArguments(ctx, node.command.get(), &argv) != 2 || std::strchr(argv[1], '/'))
                r = SYSrunCompiled(ctx, node.command.get(), &stop); // Value's other forms
            else
                set = DBsetBoundVariable(ctx, node.slot, node.name.c_str(), argv[1]);
        }
        if (set != 0) {
            release();
            if (verbose(ctx)) SYSmessageEx(ctx, "Value", 2, MSG_WARNING, nullptr, node.name.c_str());
            r = emptyText();
        }
        break;
    }
    case Op::ErrorLevel:
        r = watch_.errorLevel->load() >= node.level ? 1 : 0;
        break;
    case Op::NotErrorLevel:
        r = watch_.errorLevel->load() < node.level ? 1 : 0;
        break;
    default:
        break;
    }
    state_ = SYSwatchedLineState(watch_);
    stop = state_ == 1 ? 1 : 0;
    return r;
}

// False when the lines stop (a break, the end of the session), as the main loop of the pass stops.
bool CompiledBody::runNodes(WorkFile* ctx, std::vector<Node>& nodes) {
    for (Node& node : nodes) {
        int stop = 0;
        if (node.op != Op::If) {
            CR_free(runOne(ctx, node, stop));
            if (stop) return false;
            continue;
        }
        CommandResult r = runOne(ctx, *node.condition, stop);
        if (stop == 2) return false;
        // A break while the condition ran still lets the chosen branch begin: its first line runs.
        bool yes = ifTrue(r);
        CR_free(r);
        if (stop == 1) state_ = stops();
        if (!runNodes(ctx, yes ? node.then : node.otherwise)) return false;
        if (stop == 1 || state_ == 1) return false;
    }
    return true;
}

bool CompiledBody::pass(WorkFile* ctx, const char* value, std::size_t length) {
    if (!watched_) watched_ = SYSwatchPasses(ctx, watch_);
    // As the loop asks before each pass: a break ends it, echo or traces take the general way.
    if (!watched_ || (watch_.breakWord->load() & 0xE) ||
        (watch_.echo->load() & (ECHO_EXECUTED | ECHO_VERBOSE)) || (any_ && !SYScompiledCurrent(any_))) {
        release();
        return false;
    }
    if (held_ && (++heldPasses_ >= kHeldPasses || DBvariableReaderWaits(writes_))) release();
    if (loopVariable_ && hold(ctx)) DBwriteKeptVariable(writes_, *loopVariable_, loopName_, value, length);
    state_ = stops();
    runNodes(ctx, nodes_);
    return true;
}

} // namespace lang
