// Command dispatch: a command line by text, through the replacement table and the command index.
//
// Every call of a plug-in export is guarded: an escaping exception becomes result 1 with a message.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "basic.h"
#include "bodies.h"
#include "codes.h"
#include "database.h"
#include "internal/argwatch.h"
#include "internal/commandhelp.h"
#include "internal/davcache.h"
#include "internal/dispatch.h"
#include "internal/evaluate.h"
#include "internal/keptlines.h"
#include "internal/lock.h"
#include "internal/plugins.h"
#include "internal/session.h"
#include "internal/storedcommands.h"
#include "io.h"
#include "system.h"

namespace tervalo::core {
namespace {
struct Replacement {
    std::string name;
    std::string text;
};
std::shared_mutex g_replaceLock;
std::vector<Replacement> g_replacements;
// Most sessions have no replacements: lines then pass without taking the lock.
std::atomic<std::size_t> g_replacementCount{0};
// Bumped under the lock with every change of the table.
std::atomic<unsigned> g_replaceGeneration{0};

// Every dispatched line looks its command word up in the table: each thread keeps a copy of it for one
// generation, so that the lines of parallel tasks do not meet on the lock.
const std::vector<Replacement>& threadReplacements() {
    struct Copy {
        unsigned generation = ~0u;
        std::vector<Replacement> table;
    };
    thread_local Copy copy;
    if (copy.generation != g_replaceGeneration.load(std::memory_order_acquire)) {
        std::shared_lock lock(g_replaceLock);
        copy.table = g_replacements;
        copy.generation = g_replaceGeneration.load(std::memory_order_relaxed);
    }
    return copy.table;
}

// Bit n set when a replacement name has n characters (bit 63: 63 or more): most lines are passed by the
// length of their first word alone.
std::atomic<uint64_t> g_replacementLengths{0};

uint64_t lengthBit(std::size_t n) {
    return uint64_t(1) << std::min<std::size_t>(n, 63);
}

// The ASCII first letters of the replacement names, upper case: a bit per character. Case folding keeps ASCII
// apart from every other character, so a line that begins with an ASCII character outside the set is passed
// without looking at the rest of its word.
std::atomic<uint64_t> g_replacementFirst[2];

unsigned upperAscii(unsigned char c) {
    return c >= 'a' && c <= 'z' ? c - 32u : c;
}

// Recomputes the counters after a change of the table; the lock is held.
void replacementsChanged() {
    uint64_t bits = 0, first[2] = {0, 0};
    for (const auto& r : g_replacements) {
        bits |= lengthBit(r.name.size());
        if (!r.name.empty() && static_cast<unsigned char>(r.name[0]) < 0x80) {
            unsigned c = upperAscii(static_cast<unsigned char>(r.name[0]));
            first[c / 64] |= uint64_t(1) << (c % 64);
        }
    }
    g_replacementFirst[0] = first[0];
    g_replacementFirst[1] = first[1];
    g_replacementLengths = bits;
    g_replacementCount = g_replacements.size();
    ++g_replaceGeneration;
}

} // namespace

bool mayBeReplaced(const char* line) {
    if (g_replacementCount.load(std::memory_order_acquire) == 0 || !line) return false;
    const char* a = line;
    while (*a == ' ' || *a == '\t')
        ++a;
    if (unsigned char c = static_cast<unsigned char>(*a); c < 0x80) {
        unsigned u = upperAscii(c);
        if (!(g_replacementFirst[u / 64].load(std::memory_order_acquire) & (uint64_t(1) << (u % 64))))
            return false;
    }
    const char* b = a;
    while (*b && *b != ' ' && *b != '\t')
        ++b;
    return b > a && (g_replacementLengths.load(std::memory_order_acquire) &
                     lengthBit(static_cast<std::size_t>(b - a)));
}

bool mayBeReplacedWord(std::string_view word) {
    if (g_replacementCount.load(std::memory_order_acquire) == 0 || word.empty()) return false;
    if (unsigned char c = static_cast<unsigned char>(word[0]); c < 0x80) {
        unsigned u = upperAscii(c);
        if (!(g_replacementFirst[u / 64].load(std::memory_order_acquire) & (uint64_t(1) << (u % 64))))
            return false;
    }
    return (g_replacementLengths.load(std::memory_order_acquire) & lengthBit(word.size())) != 0;
}

namespace {

// The command word without one leading ESC and the script prefixes "s.", "i.", "is." of a generated line.
std::string_view commandWordOf(std::string_view s) {
    if (!s.empty() && s[0] == '\x1b') s.remove_prefix(1);
    if (s.size() < 2 || (s[1] != '.' && (s.size() < 3 || s[2] != '.'))) return s;
    for (std::string_view prefix : {std::string_view("is."), std::string_view("s."), std::string_view("i.")})
        if (s.size() >= prefix.size() && SYSstrncasecmp(s.data(), prefix.data(), prefix.size()) == 0) {
            s.remove_prefix(prefix.size());
            break;
        }
    return s;
}
} // namespace

bool replaceCommandWord(std::string& line) {
    if (!mayBeReplaced(line.c_str())) return false;
    std::string_view word = firstWordOf(line);
    if (word.empty()) return false;
    std::size_t a = static_cast<std::size_t>(word.data() - line.data()), n = word.size();
    for (const auto& r : threadReplacements())
        if (r.name.size() == n && SYSstrncasecmp(r.name.c_str(), line.c_str() + a, n) == 0) {
            line.replace(a, n, r.text);
            return true;
        }
    return false;
}

bool isCommandLine(const char* line) {
    if (!line) return false;
    if (line[0] == '\x1b') return true;
    std::string_view word = firstWordOf(line);
    if (word.empty()) return false;
    std::string_view name = commandWordOf(word);
    return (name.size() > 1 && name[0] == '@') || findCommand(name) != nullptr;
}

namespace {
// The undo commands work on the transactions themselves and get none of their own.
bool ownsTransactions(std::string_view name) {
    // Every command asks: most are told by their first letter.
    char c = static_cast<char>(name.empty() ? 0 : (name[0] & ~0x20));
    if (c != 'U' && c != 'R' && c != 'T' && c != 'G' && c != 'S') return false;
    for (std::string_view n :
         {"Undo", "Redo", "TransactionStart", "TransactionCommit", "GetUndo", "SetUndo", "TransactionDump"})
        if (n.size() == name.size() && SYSstrncasecmp(name.data(), n.data(), n.size()) == 0) return true;
    return false;
}

// Every command runs in a transaction of its own, so that it undoes as one step; transactions it opened and
// left open are closed after it. `name` ends with its NUL.
// Inlined into the line runners: a body's line passes few frames on its way to the command.
[[gnu::always_inline]] inline CommandResult callInTransaction(WorkFile* ctx, std::string_view name, bool owns,
                                                              CommandProc proc, int argc, char** argv) {
    // "<command> HELP" is answered here for the commands without an answer of their own, so that none acts on
    // it (closes a plan, asks, reads on); the others give their own help and result.
    if (argc == 1 && isHelpArgument(argc, argv) && coreAnswersHelp(name)) [[unlikely]]
        return showCommandHelp(ctx, name);
    if (CommandResult failure = 1; refusesUnknownSwitch(ctx, name, argc, argv, failure)) [[unlikely]]
        return failure;
    ArgumentWatch watch(ctx, name, argc, argv);
    if (owns) {
        const bool before = t_openingByHand;
        t_openingByHand = true;
        CommandResult r = callGuarded(ctx, proc, argc, argv);
        t_openingByHand = before;
        return r;
    }
    // The step is opened and closed under the core lock as well: closing it can throw away redo steps and
    // the objects they made.
    const bool ownRoot = onOwnThreadRoot(ctx);
    enterWorkFileNested(ctx, ownRoot);
    // A command inside this thread's step on the same root (the lines of loop and procedure bodies) goes on
    // in that step: only the transactions it leaves open are closed after it, and mostly there are none.
    OwnStep own = t_ownStepView;
    CommandStep step;
    if (RootRecord* root = own.log ? rootOf(ctx) : nullptr; root && root->undo.get() == own.log) {
        step.kind = 1;
        step.log = own.log;
        step.outer = own.log;
        step.base = own.openCount->load(std::memory_order_acquire);
    } else {
        step = openCommandStep(ctx, name);
        own.openCount = nullptr;
    }
    CommandResult result = 1;
    // As callEntered: an escaping exception becomes result 1 with a message.
    try {
        result = proc(argc, argv, ctx);
    } catch (const std::bad_alloc&) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        result = 1;
    } catch (...) {
        SYSerrorMessage(ctx, ERR_INTERNAL);
        result = 1;
    }
    int left = own.openCount && own.openCount->load(std::memory_order_acquire) <= step.base
                   ? 0
                   : closeCommandStep(ctx, step);
    if (left > 0) IOpprintf("%s: %d offene Transaktion(en) geschlossen\n", name.data(), left);
    // What the command wrote on a connected WebDAV share goes back to it.
    if (step.kind != 1) davWriteBack(ctx);
    leaveWorkFileNested(ctx, ownRoot);
    return result;
}
} // namespace

namespace {
// The word lists of the lines running on this thread, one per nesting level (a command runs commands): each
// keeps its buffers for the next line of its level (each list on its own, so that a deeper level never moves
// them), and its words as well: a word of the next line is written over the one before.
struct LineWords {
    std::vector<std::string> words;
    std::string flat; // the arguments of a line run from its prepared buffer, each with its NUL
};
struct WordLists {
    std::vector<std::unique_ptr<LineWords>> lists;
};
thread_local WordLists t_words;
// The nesting level, and the lists of the first levels, apart in plain values: a thread-local object with a
// destructor is reached through a check of its set-up on every use, and every line asks.
constinit thread_local std::size_t t_wordsDepth = 0;
constexpr std::size_t kNearLevels = 64;
constinit thread_local LineWords* t_nearLists[kNearLevels] = {};

// Lines run inside commands (blocks, loops, command files, procedures) at most this deep on one thread: each
// level takes stack, and a script nested deeper would overflow it. The bound leaves room on the smallest
// stack a command runs on, also in a sanitizer build.
constexpr std::size_t kMaxLineNesting = 1000;

[[gnu::noinline]] LineWords* listAt(std::size_t depth) {
    while (t_words.lists.size() <= depth)
        t_words.lists.push_back(std::make_unique<LineWords>());
    LineWords* list = t_words.lists[depth].get();
    if (depth < kNearLevels) t_nearLists[depth] = list;
    return list;
}

class WordsOfLine {
  public:
    WordsOfLine() {
        std::size_t depth = t_wordsDepth;
        LineWords* near = depth < kNearLevels ? t_nearLists[depth] : nullptr;
        words_ = near ? near : listAt(depth);
        t_wordsDepth = depth + 1;
    }
    ~WordsOfLine() { --t_wordsDepth; }
    WordsOfLine(const WordsOfLine&) = delete;
    WordsOfLine& operator=(const WordsOfLine&) = delete;
    std::vector<std::string>& words() { return words_->words; }
    std::string& flat() { return words_->flat; }

  private:
    LineWords* words_;
};
} // namespace

namespace {
// The lines a thread ran, split ahead: the lines of loop and procedure bodies run again and again.
struct LineHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
struct LineEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};
// Bounded: scripts that make new lines all the time (values written into the text) start it afresh.
constexpr std::size_t kMaxPreparedLines = 2048;
thread_local std::unordered_map<std::string, PreparedLine, LineHash, LineEqual> t_prepared;

// In front of the table, by a few characters and the length of the text: the lines of a loop body come
// again and again, read into the same buffer one after the other. A slot serves the text it was made for.
struct FrontSlot {
    const std::string* text = nullptr;
    PreparedLine* entry = nullptr;
    unsigned epoch = 0;
};
thread_local FrontSlot t_front[64];
thread_local unsigned t_preparedEpoch = 1; // counts the times the table was started afresh

unsigned frontIndex(const char* at, std::size_t n) {
    if (n == 0) return 0;
    auto c = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(at[i])); };
    return (static_cast<unsigned>(n) * 7u + c(0) * 3u + c(n / 2) * 5u + c(n - 1) + c(n / 3) * 11u) & 63u;
}

// Splits a line ahead, its command word cut to the name as the dispatcher cuts it.
void prepareLine(PreparedLine& prepared, std::string_view line) {
    prepared.simple = prepareWords(line, prepared.words);
    // A line of one word that may be a call goes the general way, which sees the word as written.
    if (prepared.simple && prepared.words.size() == 1 && !prepared.words[0].text.empty() &&
        prepared.words[0].text.back() == ')')
        prepared.simple = false;
    if (prepared.simple) {
        std::string& word = prepared.words.front().text;
        if (std::string_view w = commandWordOf(word); w.size() != word.size())
            word.erase(0, word.size() - w.size());
    }
    // "@file" inserts a word: it goes the way of the words.
    prepared.direct = prepared.simple && !prepared.words[0].text.empty() &&
                      !(prepared.words[0].text.size() > 1 && prepared.words[0].text[0] == '@');
    prepared.flat.clear();
    prepared.at.clear();
    prepared.literal = true;
    if (!prepared.direct) return;
    prepared.owns = ownsTransactions(prepared.words[0].text);
    for (std::size_t i = 1; i < prepared.words.size(); ++i) {
        const PreparedWord& w = prepared.words[i];
        prepared.at.push_back(static_cast<std::uint32_t>(prepared.flat.size()));
        if (w.variable)
            prepared.literal = false;
        else
            prepared.flat.append(w.text);
        prepared.flat.push_back('\0');
    }
}

PreparedLine& preparedLine(const char* at) {
    std::size_t n = std::strlen(at);
    FrontSlot& slot = t_front[frontIndex(at, n)];
    if (slot.epoch == t_preparedEpoch && slot.text->size() == n && std::memcmp(slot.text->data(), at, n) == 0)
        return *slot.entry;
    std::string_view line(at, n);
    auto it = t_prepared.find(line);
    if (it == t_prepared.end()) {
        if (t_prepared.size() >= kMaxPreparedLines) {
            t_prepared.clear();
            ++t_preparedEpoch;
        }
        it = t_prepared.try_emplace(std::string(line)).first;
        prepareLine(it->second, line);
    }
    slot = FrontSlot{&it->first, &it->second, t_preparedEpoch};
    return it->second;
}
} // namespace

namespace {
CommandResult runNotCommand(WorkFile* ctx, int* status, const std::string& name, int argc, char** argvp);

// Runs a simple line of a kept body: the arguments are written into the level's buffer in one piece (the
// literal ones copied as they stand, the variables' values in their places), the command word is the
// prepared one. `argvp` and `place` hold one more entry than the line has arguments.
[[gnu::always_inline]] inline CommandResult runDirect(WorkFile* ctx, int* status, PreparedLine& prepared,
                                                      WordsOfLine& lease, char** argvp,
                                                      std::uint32_t* place) {
    std::string& flat = lease.flat();
    const std::size_t n = prepared.at.size();
    if (prepared.literal) {
        flat.assign(prepared.flat);
        for (std::size_t i = 0; i < n; ++i)
            argvp[i] = flat.data() + prepared.at[i];
    } else {
        // The places first, the pointers after: the buffer may move while it grows.
        flat.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const PreparedWord& p = prepared.words[i + 1];
            place[i] = static_cast<std::uint32_t>(flat.size());
            if (!p.variable) {
                flat.append(p.text);
            } else if (!appendVariableTextOf(ctx, p.text.c_str(), p.path, 1, flat)) {
                // The general evaluation keeps a reference to an unknown variable as written.
                flat += '%';
                flat += p.text;
                flat += '%';
            }
            flat.push_back('\0');
        }
        for (std::size_t i = 0; i < n; ++i)
            argvp[i] = flat.data() + place[i];
    }
    argvp[n] = nullptr;
    int argc = static_cast<int>(n);
    const std::string& name = prepared.words[0].text;
    if (prepared.generation != commandIndexGeneration()) {
        prepared.proc = findCommand(name);
        prepared.generation = commandIndexGeneration();
    }
    if (prepared.proc) return callInTransaction(ctx, name, prepared.owns, prepared.proc, argc, argvp);
    return runNotCommand(ctx, status, name, argc, argvp);
}

CommandResult runPrepared(WorkFile* ctx, const char* line, int* status, PreparedLine* prepared, bool stays);

// A kept line (which outlives its run); most are simple lines of a few words, run directly.
constexpr std::size_t kFewWords = 15;
CommandResult runKept(WorkFile* ctx, const char* line, int* status, PreparedLine& prepared) {
    if (!prepared.direct || prepared.at.size() > kFewWords || t_wordsDepth >= kMaxLineNesting)
        return runPrepared(ctx, line, status, &prepared, true);
    if (status) *status = 0;
    WordsOfLine lease;
    char* argvp[kFewWords + 1];
    std::uint32_t place[kFewWords + 1];
    return runDirect(ctx, status, prepared, lease, argvp, place);
}

// Runs a line with its words split ahead in `prepared` (the thread's table entry, or a kept line's). A line
// that is not split ahead is evaluated in full; its command is noted in `prepared` only when `stays` (a kept
// line: the thread's table may start afresh while the line's calls run other lines).
CommandResult runPrepared(WorkFile* ctx, const char* line, int* status, PreparedLine* prepared, bool stays) {
    if (status) *status = 0;
    if (t_wordsDepth >= kMaxLineNesting) {
        SYSmessageEx(ctx, "SYSCMD", 126, MSG_ERROR, nullptr, static_cast<int>(kMaxLineNesting),
                     std::string(firstWordOf(line)).c_str());
        return 1;
    }
    // Arguments are evaluated before the command sees them; the command word itself is taken as written.
    WordsOfLine lease;
    if (stays && prepared->direct) {
        std::vector<char*> argvp(prepared->at.size() + 1);
        std::vector<std::uint32_t> place(prepared->at.size() + 1);
        return runDirect(ctx, status, *prepared, lease, argvp.data(), place.data());
    }
    std::vector<std::string>& words = lease.words();
    if (prepared->simple) {
        evaluatePrepared(ctx, prepared->words, words);
    } else {
        if (!stays) prepared = nullptr;
        words.clear();
        try {
            splitAndEvaluate(ctx, line, true, words);
        } catch (const EvaluationStopped&) {
            return 1; // a break stopped the line before its command ran
        }
    }
    if (words.empty()) return 0;
    if (words.size() == 1 && !words[0].empty() && words[0].back() == ')') {
        CommandResult called = 0;
        if (callFormLine(ctx, words[0], called)) return called;
        try {
            commandCallWords(ctx, words);
        } catch (const EvaluationStopped&) {
            return 1;
        }
    }
    // The command word is not passed on: it is cut to the name in place (a line split ahead has it cut).
    if (!prepared || !prepared->simple)
        if (std::string_view w = commandWordOf(words[0]); w.size() != words[0].size())
            words[0].erase(0, words[0].size() - w.size());
    // "@file" is the command "@" with the file as its first argument.
    if (words[0].size() > 1 && words[0][0] == '@') {
        std::string file = words[0].substr(1);
        words[0] = "@";
        words.insert(words.begin() + 1, std::move(file));
    }
    std::string& name = words[0];
    // Most lines have a few words: their pointers stay on the stack.
    char* fixed[16];
    std::vector<char*> more;
    char** argvp = fixed;
    if (words.size() > 16) {
        more.resize(words.size());
        argvp = more.data();
    }
    for (std::size_t i = 1; i < words.size(); ++i)
        argvp[i - 1] = words[i].data();
    argvp[words.size() - 1] = nullptr;
    int argc = static_cast<int>(words.size()) - 1;
    CommandProc proc;
    if (prepared && prepared->generation == commandIndexGeneration()) {
        proc = prepared->proc;
    } else {
        proc = findCommand(name);
        if (prepared) {
            prepared->proc = proc;
            prepared->generation = commandIndexGeneration();
        }
    }
    if (proc) return callInTransaction(ctx, name, ownsTransactions(name), proc, argc, argvp);
    return runNotCommand(ctx, status, name, argc, argvp);
}

// A line whose word names no command of the index: a stored command, a stored procedure, or unknown.
CommandResult runNotCommand(WorkFile* ctx, int* status, const std::string& name, int argc, char** argvp) {
    {
        CommandResult stored = 1;
        if (runStoredCommand(ctx, name, stored)) return stored;
    }
    // Not a command: a stored procedure of the command language, when a library keeps one of that name.
    struct Runners {
        unsigned generation = ~0u;
        void* entries[8];
        int count = 0;
    };
    thread_local Runners runners;
    if (runners.generation != commandIndexGeneration()) {
        runners.generation = commandIndexGeneration();
        runners.count = std::min(8, SYSfindExports("__PROCEDURE_PROCS", runners.entries, 8));
    }
    for (int i = 0; i < runners.count; ++i) {
        auto* procs = static_cast<const ProcedureProcs*>(runners.entries[i]);
        CommandResult result = 0;
        if (procs && procs->run && procs->run(ctx, name.c_str(), argc, argvp, &result)) return result;
    }
    if (CommandResult helped = 0; answerHelpWord(ctx, name, argc, argvp, helped)) return helped;
    if (status) *status = 1;
    // The console stands in for menus and help: a typo is answered with the names it probably meant.
    std::vector<std::string> near = nearestCommandNames(name, 3);
    if (near.empty()) {
        SYSmessageEx(ctx, "SYSCMD", 122, MSG_ERROR, nullptr, name.c_str());
    } else {
        std::string list;
        for (const auto& n : near)
            list += (list.empty() ? "" : ", ") + n;
        SYSmessageEx(ctx, "SYSCMD", 125, MSG_ERROR, nullptr, name.c_str(), list.c_str());
    }
    return 1;
}
} // namespace

CommandResult runLine(WorkFile* ctx, const char* line, int* status) {
    if (!line) {
        if (status) *status = 0;
        return 1;
    }
    // The entry is used before anything runs that could run lines (and so change the table) in between.
    return runPrepared(ctx, line, status, &preparedLine(line), false);
}

CommandResult runKeptLine(WorkFile* ctx, KeptLine& kept, int* status) {
    if (!kept.prepared) {
        prepareLine(kept.line, kept.text);
        kept.prepared = true;
    }
    return runKept(ctx, kept.text.data(), status, kept.line);
}

} // namespace tervalo::core

using namespace tervalo::core;

int SYSsetReplaceExpression(const char* name, const char* text) noexcept {
    if (!name) return ERR_ARGUMENTS;
    try {
        std::unique_lock lock(g_replaceLock);
        for (auto& r : g_replacements)
            if (SYSstrcasecmp(r.name.c_str(), name) == 0) {
                r.text = text ? text : "";
                ++g_replaceGeneration;
                return 0;
            }
        g_replacements.push_back({name, text ? text : ""});
        replacementsChanged();
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

int SYSreturnReplacement(int index, const char* name, int nameLength, char* buffer, int size) noexcept {
    std::shared_lock lock(g_replaceLock);
    const Replacement* found = nullptr;
    if (index < 0) {
        if (!name) return 0;
        std::string n(name, nameLength >= 0 ? std::min<std::size_t>(static_cast<std::size_t>(nameLength),
                                                                    std::strlen(name))
                                            : std::strlen(name));
        for (const auto& r : g_replacements)
            if (SYSstrcasecmp(r.name.c_str(), n.c_str()) == 0) {
                found = &r;
                break;
            }
    } else if (static_cast<std::size_t>(index) < g_replacements.size()) {
        found = &g_replacements[static_cast<std::size_t>(index)];
    }
    if (!found) {
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    if (buffer && size > 0) SYSstrlcpy(buffer, found->text.c_str(), static_cast<std::size_t>(size));
    return 1;
}

int SYSdeleteReplacement(const char* name) noexcept {
    if (!name) return 0;
    std::unique_lock lock(g_replaceLock);
    for (auto it = g_replacements.begin(); it != g_replacements.end(); ++it)
        if (SYSstrcasecmp(it->name.c_str(), name) == 0) {
            g_replacements.erase(it);
            replacementsChanged();
            return 1;
        }
    return 0;
}

CommandResult SYSdispatchBefehl(WorkFile* ctx, const char* line) noexcept {
    try {
        if (!mayBeReplaced(line) || (getEcho(ctx) & ECHO_NO_ALIASES)) return runLine(ctx, line, nullptr);
        std::string l = line ? line : "";
        replaceCommandWord(l);
        return runLine(ctx, l.c_str(), nullptr);
    } catch (...) {
        return 1;
    }
}

struct KeptCommand {
    std::string text;
    std::string_view word; // its first word, as a replacement would match it
    PreparedLine line;
};

void SYSfreeKeptCommand(KeptCommand* command) noexcept {
    delete command;
}

CommandResult SYSdispatchKept(WorkFile* ctx, const char* line, KeptSlot* slot) noexcept {
    if (!slot || !line) return SYSdispatchBefehl(ctx, line);
    try {
        // The kept line never changes while it is kept: a line run inside it may come back to the same
        // slot and run it again.
        KeptCommand* kept = slot->command.get();
        bool same = kept && std::strcmp(kept->text.c_str(), line) == 0;
        if ((same ? mayBeReplacedWord(kept->word) : mayBeReplaced(line)) && !(getEcho(ctx) & ECHO_NO_ALIASES))
            return SYSdispatchBefehl(ctx, line);
        if (!kept) {
            auto made = std::make_unique<KeptCommand>();
            made->text = line;
            made->word = firstWordOf(made->text);
            prepareLine(made->line, made->text);
            slot->command.reset(made.release());
            kept = slot->command.get();
        } else if (!same) {
            return runLine(ctx, line, nullptr);
        }
        return runKept(ctx, kept->text.c_str(), nullptr, kept->line);
    } catch (...) {
        return 1;
    }
}

CommandResult SYSdispatchBefehlEx(WorkFile* ctx, const char* line, int flags) noexcept {
    (void)flags;
    return SYSdispatchBefehl(ctx, line);
}

CommandResult SYSdispatchBefehlDirect(WorkFile* ctx, const char* line, int* status) noexcept {
    try {
        return runLine(ctx, line, status);
    } catch (...) {
        return 1;
    }
}

namespace {
// True when a line of the text opens a block, a condition or a loop: such a command takes the lines after it,
// commands included, as its body.
bool opensBlock(const char* text) {
    static const char* const kWords[] = {"Begin",    "c_if",     "c_while",      "c_for",
                                         "c_repeat", "c_switch", "c_parallelFor"};
    for (const char* at = text; *at;) {
        const char* end = std::strchr(at, '\n');
        if (!end) end = at + std::strlen(at);
        const char* b = at;
        while (b < end && (*b == '\x1b' || *b == ' ' || *b == '\t'))
            ++b;
        const char* e = b;
        while (e < end && *e != ' ' && *e != '\t' && *e != '\r')
            ++e;
        std::string word(b, static_cast<std::size_t>(e - b));
        // The script prefixes of a generated line ("s.", "i.", "is.") leave the command as it is.
        for (const char* prefix : {"is.", "s.", "i."})
            if (SYSstrncasecmp(word.c_str(), prefix, std::strlen(prefix)) == 0) {
                word.erase(0, std::strlen(prefix));
                break;
            }
        for (const char* w : kWords)
            if (SYSstrcasecmp(word.c_str(), w) == 0) return true;
        at = *end ? end + 1 : end;
    }
    return false;
}
} // namespace

CommandResult SYSdispatchBefehlsSequenzEx(WorkFile* ctx, const char* text, int flags) noexcept {
    (void)flags;
    try {
        if (!text) return 0;
        // A text with blocks runs as a command file does: the main loop reads it as one input level.
        if (opensBlock(text)) {
            IOPipes* pipes = DBgetIOpipes(ctx);
            int depth = IOinputDepth(pipes);
            CommandResult r = 1;
            if (IOpushInputToCMD(pipes, IOstringToCmd(text)) == 0)
                r = SYShauptschleife(ctx, nullptr, nullptr, kLoopThisLevel);
            while (IOinputDepth(pipes) > depth)
                IOpopInput(pipes);
            return r;
        }
        RawRecord* list = IOstringToCmd(text);
        return SYSdispatchBefehlsSequenzCMD(ctx, list);
    } catch (...) {
        return 1;
    }
}

namespace {
// Runs a sequence; each command's following lines up to the next command line are its prompt answers.
CommandResult runSequence(WorkFile* ctx, RawRecord* list, int* failures) {
    CommandResult last = 0;
    IOPipes* pipes = DBgetIOpipes(ctx);
    RawRecord* r = list;
    while (r) {
        const char* line = r->text ? r->text : "";
        RawRecord* answersHead = nullptr;
        RawRecord** tail = &answersHead;
        RawRecord* next = r->next;
        while (next && !isCommandLine(next->text)) {
            RawRecord* a = next;
            next = next->next;
            a->next = nullptr;
            *tail = a;
            tail = &a->next;
        }
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p) {
            int depth = IOinputDepth(pipes);
            if (answersHead) IOpushInputToCMD(pipes, answersHead);
            CR_free(last);
            // A raw read of the command's reads on into the rest of the sequence, past its answers.
            SequenceRest rest{pipes, depth, &next, answersHead != nullptr};
            enterSequenceRest(&rest);
            last = SYSdispatchBefehl(ctx, line);
            leaveSequenceRest(&rest);
            if (!CR_isText(last) && CR_number(last) != 0 && failures) ++*failures;
            // Answers the command did not read are dropped with their level.
            while (answersHead && IOinputDepth(pipes) > depth)
                IOpopInput(pipes);
        } else {
            IOfreeBefehl(answersHead);
        }
        r->next = nullptr;
        IOfreeBefehl(r);
        r = next;
        if (DBgetBreak(ctx) & (BREAK_USER | BREAK_EXTREME)) break;
    }
    IOfreeBefehl(r);
    return last;
}
} // namespace

CommandResult SYSdispatchBefehlsSequenzCMD(WorkFile* ctx, RawRecord* list) noexcept {
    try {
        return runSequence(ctx, list, nullptr);
    } catch (...) {
        return 1;
    }
}

int SYSdispatchBefehlsSequenz(WorkFile* ctx, const char* text) noexcept {
    try {
        int failures = 0;
        CR_free(runSequence(ctx, IOstringToCmd(text), &failures));
        return failures;
    } catch (...) {
        return 1;
    }
}

struct CompiledCommand {
    std::string text;
    tervalo::core::PreparedLine line;
    CommandProc proc = nullptr;
    unsigned commandGeneration = 0;
    unsigned replaceGeneration = 0;
    std::vector<tervalo::core::BoundVariable> bound; // one per argument; used by the variables
    std::string flat;                                // the arguments of a run, each with its NUL
    std::vector<char*> argv;
    std::vector<std::uint32_t> place;
    bool running = false;
};

CompiledCommand* SYScompileCommand(WorkFile* ctx, const char* line) noexcept {
    (void)ctx;
    if (!line) return nullptr;
    try {
        auto made = std::make_unique<CompiledCommand>();
        made->text = line;
        made->replaceGeneration = g_replaceGeneration.load(std::memory_order_acquire);
        if (mayBeReplaced(made->text.c_str())) return nullptr;
        prepareLine(made->line, made->text);
        if (!made->line.direct) return nullptr;
        made->commandGeneration = commandIndexGeneration();
        made->proc = findCommand(made->line.words[0].text);
        if (!made->proc) return nullptr;
        const std::size_t n = made->line.at.size();
        made->bound.resize(n);
        made->argv.resize(n + 1);
        made->place.resize(n + 1);
        return made.release();
    } catch (...) {
        return nullptr;
    }
}

void SYSfreeCompiledCommand(CompiledCommand* command) noexcept {
    delete command;
}

CommandProc SYScompiledProc(const CompiledCommand* command) noexcept {
    return command ? command->proc : nullptr;
}

bool SYScompiledCurrent(const CompiledCommand* command) noexcept {
    return command && command->commandGeneration == commandIndexGeneration() &&
           command->replaceGeneration == g_replaceGeneration.load(std::memory_order_acquire);
}

namespace {
// Writes the arguments of a compiled command into its own buffers.
char** compiledArguments(WorkFile* ctx, CompiledCommand* c) {
    const PreparedLine& prepared = c->line;
    const std::size_t n = prepared.at.size();
    std::string& flat = c->flat;
    char** argvp = c->argv.data();
    if (prepared.literal) {
        if (flat.size() != prepared.flat.size())
            flat.assign(prepared.flat);
        else
            std::memcpy(flat.data(), prepared.flat.data(), flat.size());
        for (std::size_t i = 0; i < n; ++i)
            argvp[i] = flat.data() + prepared.at[i];
    } else {
        // The places first, the pointers after: the buffer may move while it grows.
        std::uint32_t* place = c->place.data();
        flat.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const PreparedWord& p = prepared.words[i + 1];
            place[i] = static_cast<std::uint32_t>(flat.size());
            if (!p.variable) {
                flat.append(p.text.c_str(), p.text.size() + 1);
                continue;
            }
            if (!appendBoundVariable(ctx, c->bound[i], p.text.c_str(), p.path, flat)) {
                // The general evaluation keeps a reference to an unknown variable as written.
                flat += '%';
                flat += p.text;
                flat += '%';
            }
            flat.push_back('\0');
        }
        for (std::size_t i = 0; i < n; ++i)
            argvp[i] = flat.data() + place[i];
    }
    argvp[n] = nullptr;
    return argvp;
}

bool lineStops(RootRecord* root) {
    return !root || root->pipes->eoj || SYSexitRequested() || (root->breakWord & BREAK_EXTREME);
}
} // namespace

int SYSlineStops(WorkFile* ctx) noexcept {
    return lineStops(rootOf(ctx)) ? 2 : 0;
}

int SYSlineState(WorkFile* ctx) noexcept {
    RootRecord* root = rootOf(ctx);
    if (lineStops(root)) return 2;
    return (root->breakWord & BREAK_USER) ? 1 : 0;
}

const char* SYScompiledWord(const CompiledCommand* c, int i, bool* variable) noexcept {
    if (!c || i < 0 || static_cast<std::size_t>(i) >= c->line.words.size()) return nullptr;
    const PreparedWord& w = c->line.words[static_cast<std::size_t>(i)];
    if (variable) *variable = w.variable;
    return w.text.c_str();
}

int SYScompiledArguments(WorkFile* ctx, CompiledCommand* c, char*** argv) noexcept {
    if (!c || c->running) return -1;
    try {
        char** a = compiledArguments(ctx, c);
        if (argv) *argv = a;
        return static_cast<int>(c->line.at.size());
    } catch (...) {
        return -1;
    }
}

CommandResult SYSrunCompiled(WorkFile* ctx, CompiledCommand* c, int* stop) noexcept {
    RootRecord* root = rootOf(ctx);
    if (!c || lineStops(root)) {
        if (stop) *stop = 2;
        return 0;
    }
    CommandResult result = 1;
    try {
        if (c->running || t_wordsDepth >= kMaxLineNesting) {
            // Run again from inside its own run: the general way, on the buffers of the level.
            result = runKept(ctx, c->text.c_str(), nullptr, c->line);
        } else {
            c->running = true;
            struct Running {
                bool& flag;
                ~Running() { flag = false; }
            } running{c->running};
            // The level is counted as the dispatcher counts it; the buffers are the command's own.
            struct Level {
                Level() { ++t_wordsDepth; }
                ~Level() { --t_wordsDepth; }
            } level;
            char** argvp = compiledArguments(ctx, c);
            result = callInTransaction(ctx, c->line.words[0].text, c->line.owns, c->proc,
                                       static_cast<int>(c->line.at.size()), argvp);
        }
    } catch (...) {
        result = 1;
    }
    if (stop) *stop = (root->breakWord & BREAK_USER) ? 1 : 0;
    return result;
}

bool SYSliteralWords(const char* line, std::vector<std::string>& words) noexcept {
    words.clear();
    if (!line) return false;
    try {
        std::vector<PreparedWord> prepared;
        if (!prepareWords(line, prepared)) return false;
        for (const auto& w : prepared) {
            if (w.variable) return false;
            words.push_back(w.text);
        }
        return true;
    } catch (...) {
        return false;
    }
}
