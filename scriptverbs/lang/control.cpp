// Conditions and loops: c_if, c_while, c_repeat, c_switch, c_for, c_parallelFor and the break commands.
//
// None has a grammar of its own: each pulls the lines that follow it from the session input, counts the
// nesting of its own keywords up to its end keyword, and runs what it captured, either pushed back in front
// of the input and run by the main loop up to the end keyword (loops), or as lines of their own (conditions).
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lang/common.h"
#include "lang/compiledbody.h"

using namespace lang;

namespace {

const char* textOf(const RawRecord* r) { return r && r->text ? r->text : ""; }

void traceLine(WorkFile* ctx, const char* text, int depth, bool withDepth) {
    if (!verbose(ctx)) return;
    if (withDepth) IOwprintf(DBgetIOpipes(ctx), "%d: %s\n", depth, text);
    else IOwprintf(DBgetIOpipes(ctx), "%s\n", text);
}

// Captures lines up to the end keyword at depth 1; the closing line stays as the body's last line.
// Answers 0 when captured, 1 on a break, 2 at the end of the input.
int captureLoop(WorkFile* ctx, const char* open, const char* close, Lines& body, bool stopOnBreak) {
    BlockInput input(ctx, open, close);
    int depth = 1;
    for (;;) {
        if (stopOnBreak && breakSet(ctx)) return 1;
        RawRecord* r = input.next();
        if (!r) return 2;
        traceLine(ctx, textOf(r), depth, false);
        if (lang_findKeyword(textOf(r), close)) --depth;
        else if (lang_findKeyword(textOf(r), open)) ++depth;
        body.append(r);
        if (depth == 0) return 0;
    }
}

void popInputTo(IOPipes* pipes, int depth) { IOpopInputTo(pipes, depth); }

// The owners of what the constructs keep in the slots of kept lines (only c_for finds its end in place).
const char kIfBranches = 0, kLoopEnd = 0;

// Notes what a construct found in a kept line's slot; a command kept there stays (it may be running).
void keepInSlot(KeptSlot& slot, const void* owner, const RawRecord* a, const RawRecord* b, const RawRecord* c) {
    slot.owner = owner;
    slot.at[0] = a;
    slot.at[1] = b;
    slot.at[2] = c;
    slot.at[3] = nullptr;
}

// Where a pass's lines are: a kept body of the loop's own, or (`kept` none) the records from `first` up to
// `end` of the borrowed level the loop stands in.
struct PassLines {
    const KeptLines* kept = nullptr;
    const RawRecord* first = nullptr;
    const RawRecord* end = nullptr;
};

// Runs the body in front of the input until the end word; `depth` is the number of input levels the loop
// began on.
void runPass(WorkFile* ctx, const PassLines& body, const char* endWord, int depth) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (body.kept) body.kept->push(pipes);
    else IOpushBorrowedRange(pipes, body.first, body.end);
    CR_free(SYShauptschleife(ctx, endWord, nullptr, 0));
    // A pass cut short by a break leaves the rest of its lines: they are not run later.
    popInputTo(pipes, depth);
}

// One pass of a loop whose passes follow each other directly (nothing runs between them that reads input):
// the level of the last pass is set to the body again. The loop pops it after its last pass.
void runNextPass(WorkFile* ctx, const PassLines& body, const char* endWord, int depth) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (body.kept) body.kept->repush(pipes, depth);
    else IOrepushRange(pipes, depth, nullptr, body.first, body.end);
    CR_free(SYShauptschleife(ctx, endWord, nullptr, 0));
}

// A loop's lines in the borrowed lines of a loop or procedure body, which stay where they are while the loop
// runs: found in place up to the end keyword at depth 1 (the closing line is the body's last line), and the
// input moved on past them, as if they were captured. False, having read nothing, where they must be captured:
// the lines are not borrowed, the loop does not end inside them, or the lines are traced. The end found is
// kept with the lines when they are kept, for the next time the loop starts there.
bool loopInPlace(WorkFile* ctx, const char* open, const char* close, PassLines& body) {
    if (verbose(ctx)) return false;
    IOPipes* pipes = DBgetIOpipes(ctx);
    const RawRecord* end = nullptr;
    KeptSlot* slot = nullptr;
    const RawRecord* first = IOpeekKeptInput(pipes, &end, &slot);
    if (!first) return false;
    const RawRecord* last = nullptr;
    if (slot && slot->owner == &kLoopEnd && slot->at[0] == end) {
        last = slot->at[1];
    } else {
        int depth = 1;
        for (const RawRecord* r = first; r && r != end; r = r->next) {
            if (lang_findKeyword(textOf(r), close)) --depth;
            else if (lang_findKeyword(textOf(r), open)) ++depth;
            if (depth == 0) {
                last = r;
                break;
            }
        }
        if (!last) return false;
        if (slot) keepInSlot(*slot, &kLoopEnd, end, last, nullptr);
    }
    IOskipBorrowedInput(pipes, last->next ? last->next : end);
    body = PassLines{nullptr, first, last->next};
    return true;
}

// The last record from `first` up to, not including, `end`: a body's closing line.
const RawRecord* lastOf(const RawRecord* first, const RawRecord* end) {
    const RawRecord* last = nullptr;
    for (const RawRecord* r = first; r && r != end; r = r->next) last = r;
    return last;
}

// Loops of fewer passes run the general way: translating the body would cost more than it saves.
constexpr double kCompiledPasses = 16;

// Runs the passes of a serial loop from `x` on in the compiled form of its lines from `first` up to its
// closing line `last`, for as long as that form stands for them; `x` is left at the first pass not run, which
// the general way then runs. `variable` (none: the loop has no variable) is written with the pass's value.
template <class InRange, class Text>
void runCompiled(WorkFile* ctx, const RawRecord* first, const RawRecord* last, const char* endWord, double& x,
                 InRange inRange, double step, KeptVariable* variable, const char* name, Text& text) {
    if (!first || !last || first == last) return;
    if (!inRange(x) || !inRange(x + step * (kCompiledPasses - 1))) return;
    CompiledBody body;
    if (!body.usable(ctx) || !body.compile(ctx, first, last, endWord)) return;
    body.bindLoopVariable(variable, name);
    for (; inRange(x); x += step) {
        const char* value = variable ? text.of(x) : "";
        if (!body.pass(ctx, value, variable ? text.size() : 0)) break;
    }
}

// A loop bound: a number after leading blanks and tabs; a sign is allowed. Anything else counts as 0.
double readBound(const char* t) {
    while (*t == ' ' || *t == '\t') ++t;
    const char* d = t;
    if (*d == '-' || *d == '+') ++d;
    if (!((*d >= '0' && *d <= '9') || (*d == '.' && d[1] >= '0' && d[1] <= '9'))) return 0.0;
    return std::strtod(t, nullptr);
}

struct PassTask {
    WorkFile* ctx;
    RawRecord* lines;
};

// One pass of a parallel loop on a pool thread, on an input level of its own.
int poolPass(void* a, void* b, void* c) {
    (void)c;
    auto* ctx = static_cast<WorkFile*>(a);
    auto* task = static_cast<PassTask*>(b);
    IOPipes* pipes = DBgetIOpipes(ctx);
    int depth = IOinputDepth(pipes);
    IOpushInputToCMD(pipes, task->lines);
    task->lines = nullptr;
    CR_free(SYShauptschleife(ctx, nullptr, nullptr, 1));
    while (IOinputDepth(pipes) > depth) IOpopInput(pipes);
    delete task;
    return 0;
}

// The lines of one pass with "%<variable>%" replaced by the pass's value: the tasks run side by side, so a
// shared loop variable would hold whatever the last pass set.
RawRecord* linesForPass(const RawRecord* body, const std::string& variable, const std::string& value) {
    RawRecord* copy = IOcopyBefehl(body);
    if (variable.empty()) return copy;
    std::string token = "%" + variable + "%";
    for (RawRecord* r = copy; r; r = r->next) {
        std::string t = r->text ? r->text : "";
        bool changed = false;
        for (std::size_t at = 0;;) {
            std::size_t k = std::string::npos;
            for (std::size_t i = at; i + token.size() <= t.size(); ++i)
                if (SYSstrncasecmp(t.c_str() + i, token.c_str(), token.size()) == 0) {
                    k = i;
                    break;
                }
            if (k == std::string::npos) break;
            t.replace(k, token.size(), value);
            at = k + value.size();
            changed = true;
        }
        if (changed) {
            Free(r->text);
            r->text = SYSstrdup(t.c_str());
        }
    }
    return copy;
}

void dispatchPass(WorkFile* ctx, RawRecord* lines) {
    auto* task = new PassTask{ctx, lines};
    if (SYSthreadpoolDispatch(poolPass, ctx, task, nullptr) != 0) {
        IOfreeBefehl(task->lines);
        delete task;
    }
}

// Writes a loop value into `buf` (64 characters): whole numbers as integers, "%g" would make 1000000 into
// "1e+06", which no counter should read.
const char* formatG(double v, char* buf) {
    if (v > -1e15 && v < 1e15 && v == static_cast<double>(static_cast<long long>(v))) {
        auto [end, ec] = std::to_chars(buf, buf + 63, static_cast<long long>(v));
        (void)ec;
        *end = '\0';
        return buf;
    }
    std::snprintf(buf, 64, "%g", v);
    return buf;
}
std::string formatG(double v) {
    char buf[64];
    return formatG(v, buf);
}

// The text of a counting loop's value, kept from pass to pass: a whole number one above the last is
// counted up in the text itself.
class LoopText {
  public:
    const char* of(double v) {
        if (length_ > 0 && v == last_ + 1 && last_ >= 0 && v < 1e15) {
            last_ = v;
            int i = length_ - 1;
            while (i >= 0 && buf_[i] == '9') buf_[i--] = '0';
            if (i >= 0) {
                ++buf_[i];
            } else {
                std::memmove(buf_ + 1, buf_, static_cast<std::size_t>(length_) + 1);
                buf_[0] = '1';
                ++length_;
            }
            return buf_;
        }
        formatG(v, buf_);
        bool whole = v >= 0 && v < 1e15 && v == static_cast<double>(static_cast<long long>(v));
        size_ = std::strlen(buf_);
        length_ = whole ? static_cast<int>(size_) : 0;
        last_ = v;
        return buf_;
    }
    // The length of the last text.
    std::size_t size() const { return length_ > 0 ? static_cast<std::size_t>(length_) : size_; }

  private:
    char buf_[64] = {};
    int length_ = 0;
    std::size_t size_ = 0;
    double last_ = 0;
};

int forMessage(WorkFile* ctx, int n) {
    SYSmessageEx(ctx, "c_for", n, MSG_ERROR);
    return 1;
}

CommandResult lang_runForLoop(int argc, char** argv, WorkFile* ctx, int parallel, const char* endWord) {
    if (argc >= 1 && isHelp(argv[0])) {
        showHelp(ctx, "c_for", 1);
        return 0;
    }
    if (argc < 6) return forMessage(ctx, 6);
    if (std::strcmp(argv[1], "=") != 0) return forMessage(ctx, 2);
    double start = readBound(argv[2]);
    double direction;
    if (SYSstrcasecmp(argv[3], "to") == 0) direction = 1;
    else if (SYSstrcasecmp(argv[3], "downto") == 0) direction = -1;
    else return forMessage(ctx, 3);
    double end = readBound(argv[4]);
    double step = 1;
    int i = 5;
    if (i < argc && SYSstrcasecmp(argv[i], "step") == 0) {
        if (i + 1 >= argc) return forMessage(ctx, 7);
        step = readBound(argv[i + 1]);
        if (!(std::fabs(step) > 0)) return forMessage(ctx, 7);
        i += 2;
    }
    step = std::fabs(step) * direction;
    if (i >= argc || SYSstrcasecmp(argv[i], "do") != 0) return forMessage(ctx, 5);
    ++i;

    VariableRef var;
    bool hasVar = plan_findVariableElement(ctx, argv[0], 0, var);
    // A body that closed the variable's block leaves the variable unset from then on, also when a newer
    // block took the place of that block.
    KeptVariable variable;
    if (hasVar) {
        variable.block = var.owner;
        variable.blockGeneration = DBhandleGeneration(var.owner);
    }
    LoopText text;
    auto setVar = [&](double x) {
        if (hasVar) DBsetKeptVariable(ctx, variable, var.name.c_str(), text.of(x));
    };
    auto inRange = [&](double x) { return step > 0 ? x <= end : x >= end; };

    if (i < argc && SYSstrcasecmp(argv[argc - 1], endWord) == 0) {
        // One-line form: the words between "do" and the end word are the body.
        std::string body;
        for (int k = i; k < argc - 1; ++k) body += std::string(argv[k]) + " ";
        if (verbose(ctx)) SYSmessageEx(ctx, "c_for", 8, MSG_REPORT, nullptr, body.c_str());
        for (double x = start; inRange(x) && !breakSet(ctx); x += step) {
            setVar(x);
            if (parallel) {
                char* text = SYSevaluateParameter(ctx, body.c_str());
                if (text) dispatchPass(ctx, IOstringToCmd(text));
                Free(text);
            } else {
                CR_free(SYSdispatchBefehlsSequenzEx(ctx, body.c_str(), 0));
            }
        }
        if (verbose(ctx)) SYSmessageEx(ctx, "c_for", 9, MSG_REPORT);
        return 0;
    }

    if (!parallel) {
        // A loop inside a body runs on the lines where they are, kept with that body.
        if (breakSet(ctx)) return 1;
        PassLines inPlace;
        if (loopInPlace(ctx, "c_for", endWord, inPlace)) {
            int depth = IOinputDepth(DBgetIOpipes(ctx));
            double x = start;
            runCompiled(ctx, inPlace.first, lastOf(inPlace.first, inPlace.end), endWord, x, inRange, step,
                        hasVar ? &variable : nullptr, var.name.c_str(), text);
            for (; inRange(x) && !breakSet(ctx); x += step) {
                setVar(x);
                runNextPass(ctx, inPlace, endWord, depth);
            }
            // A pass cut short by a break leaves the rest of its lines: they are not run later.
            popInputTo(DBgetIOpipes(ctx), depth);
            return 0;
        }
    }
    Lines body;
    int captured = captureLoop(ctx, parallel ? "c_parallelFor" : "c_for", endWord, body, true);
    if (captured == 1) return 1;
    if (captured == 2) {
        SYSmessageEx(ctx, "Scriptverbs", 5, MSG_ERROR, nullptr, parallel ? "c_parallelFor" : "c_for", endWord);
        return 1;
    }
    if (parallel) {
        // The end line is not run by a task: each task's loop ends with its own level.
        RawRecord** p = &body.head;
        while (*p && (*p)->next) p = &(*p)->next;
        if (*p) {
            IOfreeBefehl(*p);
            *p = nullptr;
            body.tail = p;
        }
    }
    if (body.empty()) return 0;
    if (verbose(ctx)) SYSmessageEx(ctx, "c_for", 8, MSG_REPORT, nullptr, textOf(body.head));
    int depth = IOinputDepth(DBgetIOpipes(ctx));
    if (parallel) {
        for (double x = start; inRange(x) && !breakSet(ctx); x += step)
            dispatchPass(ctx, linesForPass(body.head, argv[0], formatG(x)));
    } else {
        KeptLines kept(body.head);
        double x = start;
        runCompiled(ctx, kept.head(), lastOf(kept.head(), nullptr), endWord, x, inRange, step,
                    hasVar ? &variable : nullptr, var.name.c_str(), text);
        for (; inRange(x) && !breakSet(ctx); x += step) {
            setVar(x);
            runNextPass(ctx, PassLines{&kept}, endWord, depth);
        }
        popInputTo(DBgetIOpipes(ctx), depth);
    }
    if (verbose(ctx)) SYSmessageEx(ctx, "c_for", 9, MSG_REPORT);
    return 0;
}

// Runs borrowed records from `first` up to `end` as a level of their own, as runLines runs a copy of them.
void runRange(WorkFile* ctx, const RawRecord* first, const RawRecord* end) {
    if (!first || first == end) return;
    IOPipes* pipes = DBgetIOpipes(ctx);
    int depth = IOinputDepth(pipes);
    IOpushBorrowedRange(pipes, first, end);
    CR_free(SYShauptschleife(ctx, nullptr, nullptr, 1));
    popInputTo(pipes, depth);
}

// c_if on the lines of a loop or procedure body, which stay where they are for the whole pass: the branches
// are found in place and the chosen one runs from there, instead of being copied line by line each pass.
// Answers false, having read nothing, where the copying form must run: the lines are not borrowed, the
// construct does not end inside them, a branch holds a second "c_else", or the lines are traced.
bool ifInPlace(WorkFile* ctx, int argc, char** argv, CommandResult& result) {
    if (verbose(ctx)) return false;
    IOPipes* pipes = DBgetIOpipes(ctx);
    const RawRecord* end = nullptr;
    // The branches found the last time, when the lines are kept.
    KeptSlot* slot = nullptr;
    bool moved = false;
    // The branches found before move the input on past the c_endIf in the same step.
    const RawRecord* first = IOpeekKeptInputPast(pipes, &kIfBranches, 2, &end, &slot, &moved);
    if (!first) return false;
    const RawRecord* elseAt = nullptr;
    const RawRecord* endIf = nullptr;
    if (moved) {
        elseAt = slot->at[1];
        endIf = slot->at[2];
    } else {
        int depth = 0;
        for (const RawRecord* r = first; r && r != end && !endIf; r = r->next) {
            const char* t = textOf(r);
            if (lang_findKeyword(t, "c_endIf")) {
                if (depth == 0) endIf = r;
                else --depth;
            } else if (lang_findKeyword(t, "c_if")) {
                ++depth;
            } else if (depth == 0 && lang_findKeyword(t, "c_else")) {
                if (elseAt) return false;
                elseAt = r;
            }
        }
        if (!endIf) return false;
        if (slot) keepInSlot(*slot, &kIfBranches, end, elseAt, endIf);
        IOskipBorrowedInput(pipes, endIf->next ? endIf->next : end);
    }
    if (argc < 1) {
        SYSmessageEx(ctx, "CLL", 221, MSG_ERROR);
        result = 1;
        return true;
    }
    // The condition is split ahead once, kept with the branches.
    CommandResult cond = SYSdispatchKept(ctx, argv[0], slot);
    bool yes = ifTrue(cond);
    CR_free(cond);
    if (yes) runRange(ctx, first, elseAt ? elseAt : endIf);
    else if (elseAt) runRange(ctx, elseAt->next, endIf);
    result = 0;
    return true;
}

} // namespace

namespace {
CommandResult ifCaptured(int argc, char** argv, WorkFile* ctx);
}

TERVALO_EXPORT CommandResult c_if(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && isHelp(argv[0])) {
        showHelp(ctx, "CLL", 220);
        return 1;
    }
    if (CommandResult r = 0; ifInPlace(ctx, argc, argv, r)) return r;
    return ifCaptured(argc, argv, ctx);
}

namespace {
// c_if on lines read from the input: the branches are captured and the chosen one runs as lines of its own.
[[gnu::noinline]] CommandResult ifCaptured(int argc, char** argv, WorkFile* ctx) {
    Lines thenList, elseList;
    Lines* current = &thenList;
    BlockInput input(ctx, "c_if", "c_endIf");
    int depth = 0;
    for (;;) {
        RawRecord* r = input.next();
        if (!r) {
            SYSmessageEx(ctx, "Scriptverbs", 5, MSG_ERROR, nullptr, "c_if", "c_endIf");
            return 1;
        }
        const char* t = textOf(r);
        traceLine(ctx, t, depth, true);
        if (lang_findKeyword(t, "c_endIf")) {
            if (depth == 0) {
                IOfreeBefehl(r);
                break;
            }
            --depth;
        } else if (lang_findKeyword(t, "c_if")) {
            ++depth;
        } else if (depth == 0 && lang_findKeyword(t, "c_else")) {
            IOfreeBefehl(r);
            current = &elseList;
            continue;
        }
        current->append(r);
    }
    if (verbose(ctx)) SYSmessageEx(ctx, "Scriptverbs", 6, MSG_REPORT);
    if (argc < 1) {
        SYSmessageEx(ctx, "CLL", 221, MSG_ERROR);
        return 1;
    }
    CommandResult cond = SYSdispatchBefehl(ctx, argv[0]);
    bool yes = ifTrue(cond);
    CR_free(cond);
    if (verbose(ctx)) SYSmessageEx(ctx, "Scriptverbs", yes ? 7 : 8, MSG_REPORT);
    CR_free(runLines(ctx, yes ? thenList.take() : elseList.take()));
    if (verbose(ctx)) SYSmessageEx(ctx, "Scriptverbs", 9, MSG_REPORT);
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult c_while(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || isHelp(argv[0])) {
        showHelp(ctx, "CLL", 200);
        return 0;
    }
    Lines body;
    int captured = captureLoop(ctx, "c_while", "c_endWhile", body, true);
    if (captured == 1) return 1;
    if (captured == 2) {
        SYSmessageEx(ctx, "Scriptverbs", 5, MSG_ERROR, nullptr, "c_while", "c_endWhile");
        return 1;
    }
    if (verbose(ctx)) SYSmessageEx(ctx, "Scriptverbs", 3, MSG_REPORT);
    std::string cond;
    for (int i = 0; i < argc; ++i) cond += std::string(argv[i]) + " ";
    KeptLines kept(body.head);
    while (!breakSet(ctx)) {
        int unknown = 0;
        CommandResult r = SYSdispatchBefehlDirect(ctx, cond.c_str(), &unknown);
        bool goOn = whileGoesOn(r);
        CR_free(r);
        if (unknown) {
            // A condition that is no command answers the same failure each pass: the loop would never end.
            SYSmessageEx(ctx, "CLL", 201, MSG_ERROR, nullptr, cond.substr(0, cond.size() - 1).c_str());
            return 1;
        }
        if (!goOn || breakSet(ctx)) break;
        // The condition runs between the passes and may leave input of its own: each pass counts afresh.
        runPass(ctx, PassLines{&kept}, "c_endWhile", IOinputDepth(DBgetIOpipes(ctx)));
    }
    if (verbose(ctx)) SYSmessageEx(ctx, "Scriptverbs", 4, MSG_REPORT);
    return 0;
}

TERVALO_EXPORT CommandResult c_repeat(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && isHelp(argv[0])) {
        showHelp(ctx, "CLL", 210);
        return 1;
    }
    Lines body;
    std::string cond;
    BlockInput input(ctx, "c_repeat", "c_until");
    int depth = 1;
    for (;;) {
        RawRecord* r = input.next();
        if (!r) {
            // The input ended before c_until: nothing ran, and that is a failure of the script.
            SYSmessageEx(ctx, "CLL", 211, MSG_ERROR);
            return 1;
        }
        traceLine(ctx, textOf(r), depth, false);
        if (lang_findKeyword(textOf(r), "c_until")) --depth;
        else if (lang_findKeyword(textOf(r), "c_repeat")) ++depth;
        if (depth == 0) {
            char* fixed[100];
            char** words = fixed;
            int n = SYSparseArgs(&words, 100, textOf(r), 0);
            for (int k = 1; k < n; ++k) cond += (k > 1 ? " " : "") + std::string(words[k]);
            SYSfreeArgs(words, n, fixed);
            if (n <= 1) {
                IOfreeBefehl(r);
                SYSmessageEx(ctx, "CLL", 212, MSG_ERROR);
                return 1;
            }
            Free(r->text);
            r->text = SYSstrdup("\033c_until");
            body.append(r);
            break;
        }
        body.append(r);
    }
    KeptLines kept(body.head);
    while (!breakSet(ctx)) {
        runPass(ctx, PassLines{&kept}, "c_until", IOinputDepth(DBgetIOpipes(ctx)));
        if (breakSet(ctx)) break;
        CommandResult r = SYSdispatchBefehl(ctx, cond.c_str());
        bool stop = repeatStops(r);
        CR_free(r);
        if (stop) return 0;
    }
    return 1;
}

TERVALO_EXPORT CommandResult c_switch(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && isHelp(argv[0])) {
        showHelp(ctx, "c_switch", 1);
        return 1;
    }
    // Without a value no case can match; the default lines run.
    std::string value = argc >= 1 ? argv[0] : "";
    Lines list;
    int depth = 0;
    bool collecting = false, matched = false, decided = false;
    BlockInput input(ctx, "c_switch", "c_endSwitch");
    for (;;) {
        RawRecord* r = input.next();
        if (!r) {
            SYSmessageEx(ctx, "Scriptverbs", 5, MSG_ERROR, nullptr, "c_switch", "c_endSwitch");
            return 1;
        }
        const char* t = textOf(r);
        traceLine(ctx, t, depth, true);
        if (lang_findKeyword(t, "c_endSwitch")) {
            if (depth == 0) {
                IOfreeBefehl(r);
                break;
            }
            --depth;
        } else if (decided) {
            if (lang_findKeyword(t, "c_switch")) ++depth;
            IOfreeBefehl(r);
            continue;
        } else if (lang_findKeyword(t, "c_switch")) {
            ++depth;
        } else if (depth == 0 && lang_findKeyword(t, "c_break")) {
            collecting = false;
            if (!list.empty()) decided = true;
            IOfreeBefehl(r);
            continue;
        } else if (depth == 0 && lang_findKeyword(t, "c_case")) {
            collecting = false;
            if (!list.empty()) decided = true;
            const char* rest = lang_findKeyword(t, "c_case");
            const char* q1 = std::strchr(rest, '"');
            const char* q2 = q1 ? std::strchr(q1 + 1, '"') : nullptr;
            if (!decided && q2 && std::string(q1 + 1, q2) == value) {
                collecting = true;
                matched = true;
            }
            IOfreeBefehl(r);
            continue;
        } else if (depth == 0 && lang_findKeyword(t, "default")) {
            collecting = false;
            if (!list.empty()) decided = true;
            if (!decided && !matched) collecting = true;
            IOfreeBefehl(r);
            continue;
        }
        if (collecting) list.append(r);
        else IOfreeBefehl(r);
    }
    if (!list.empty()) {
        if (verbose(ctx)) SYSmessageEx(ctx, "Scriptverbs", 7, MSG_REPORT);
        CR_free(runLines(ctx, list.take()));
    }
    if (verbose(ctx)) SYSmessageEx(ctx, "Scriptverbs", 9, MSG_REPORT);
    return 0;
}

TERVALO_EXPORT CommandResult c_for(int argc, char** argv, WorkFile* ctx) {
    return lang_runForLoop(argc, argv, ctx, 0, "c_endFor");
}

TERVALO_EXPORT CommandResult c_parallelFor(int argc, char** argv, WorkFile* ctx) {
    DBObject* outer = DBgetInitial(ctx, 1);
    CommandResult r = lang_runForLoop(argc, argv, ctx, 1, "c_endParallelFor");
    SYSthreadpoolWaitEmpty(nullptr);
    // Blocks a task left open go when the loop ends, not while other tasks still use the chain.
    closeBlocksDownTo(ctx, outer);
    return r;
}

TERVALO_EXPORT CommandResult Break(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    if (argc == 0 || std::strcmp(argv[0], "1") == 0) {
        if (SYSglobalFlag(GF_BREAK) & 0x2) SYSglobalFlag(GF_BREAK, 1, 3);
    }
    return 0;
}

TERVALO_EXPORT CommandResult c_resetBreak(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBclearBreak(ctx, 0xFFFFFFFFu);
    return 0;
}

TERVALO_EXPORT CommandResult c_getBreak(int argc, char** argv, WorkFile* ctx) {
    uint32_t mask = 15;
    if (SYShasSwitch(argc, argv, "HARD")) mask = 4;
    else if (SYShasSwitch(argc, argv, "SOFT")) mask = 6;
    return CR_fromNumber(static_cast<int>(DBgetBreak(ctx) & mask));
}

// Keywords met outside their construct: a clear message instead of an unknown command.
namespace {
CommandResult stray(WorkFile* ctx, const char* word) {
    SYSmessageEx(ctx, "Scriptverbs", 44, MSG_ERROR, nullptr, word);
    return 1;
}
} // namespace

TERVALO_EXPORT CommandResult c_else(int, char**, WorkFile* ctx) { return stray(ctx, "c_else"); }
TERVALO_EXPORT CommandResult c_endIf(int, char**, WorkFile* ctx) { return stray(ctx, "c_endIf"); }
TERVALO_EXPORT CommandResult c_endWhile(int, char**, WorkFile* ctx) { return stray(ctx, "c_endWhile"); }
TERVALO_EXPORT CommandResult c_until(int, char**, WorkFile* ctx) { return stray(ctx, "c_until"); }
TERVALO_EXPORT CommandResult c_case(int, char**, WorkFile* ctx) { return stray(ctx, "c_case"); }
TERVALO_EXPORT CommandResult c_break(int, char**, WorkFile* ctx) { return stray(ctx, "c_break"); }
TERVALO_EXPORT CommandResult c_endSwitch(int, char**, WorkFile* ctx) { return stray(ctx, "c_endSwitch"); }
TERVALO_EXPORT CommandResult c_endFor(int, char**, WorkFile* ctx) { return stray(ctx, "c_endFor"); }
TERVALO_EXPORT CommandResult c_endParallelFor(int, char**, WorkFile* ctx) { return stray(ctx, "c_endParallelFor"); }
