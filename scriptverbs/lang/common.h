// Helpers shared by the command-language commands.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bodies.h"
#include "core.h"
#include "support/lang/variables.h"

namespace lang {

inline bool verbose(WorkFile* ctx) { return (getEcho(ctx) & ECHO_VERBOSE) != 0; }
inline bool silentMode(WorkFile* ctx) { return (getEcho(ctx) & ECHO_SILENT) != 0; }
inline bool breakSet(WorkFile* ctx) { return (DBgetBreak(ctx) & 0xE) != 0; }
inline bool isHelp(const char* a) {
    // Loop bodies ask for every command they run: most words are told by their first character.
    if (!a || (*a != 'H' && *a != 'h' && *a != '/' && *a != '-')) return false;
    return SYSstrcasecmp(a, "HELP") == 0 || std::strcmp(a, "/h") == 0 || std::strcmp(a, "-h") == 0;
}

// The lines of a block, read from the input level the block began on: none once that level is used up, so
// that an unclosed block (a missing or mistyped end word) ends with its command file and the block's message
// instead of reading on into the lines of the levels below. A block begun at the console shows a continuation
// prompt on a terminal that names the end word.
class BlockInput {
  public:
    BlockInput(WorkFile* ctx, const char* open, const char* close)
        : pipes_(DBgetIOpipes(ctx)), depth_(IOinputDepth(pipes_)) {
        if (depth_ > 0) return;
        if (char* format = SYSmessageString("Scriptverbs", 47, 1)) {
            MessageArg args[] = {tervalo_detail::toMessageArg(open), tervalo_detail::toMessageArg(close)};
            if (char* text = SYSformatMessage(format, args, 2)) {
                prompt_ = text;
                Free(text);
            }
            Free(format);
        }
    }
    // The next record of the block; none at the end of its input.
    RawRecord* next() {
        return IOgetRawDataWithin(pipes_, depth_, prompt_.empty() ? nullptr : prompt_.c_str());
    }
    // The next line of the block as one text, written to the console with `echo`; false at the end of its
    // input.
    bool nextLine(std::string& line, bool echo) {
        RawRecord* r = next();
        if (!r) return false;
        line.clear();
        for (const RawRecord* p = r; p; p = p->next) {
            if (p != r) line += '\n';
            if (p->text) line += p->text;
        }
        IOfreeBefehl(r);
        if (echo) IOwprintf(pipes_, "%s\n", line.c_str());
        return true;
    }

  private:
    IOPipes* pipes_;
    int depth_;
    std::string prompt_;
};

// std::atoi of a text, read directly where it is a short decimal number (conditions in loops ask often).
inline int readAtoi(const char* t) {
    const char* p = t;
    bool minus = false;
    if (*p == '-' || *p == '+') minus = *p++ == '-';
    int v = 0, digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 9) {
        v = v * 10 + (*p++ - '0');
        ++digits;
    }
    if (digits == 0 || (*p >= '0' && *p <= '9')) return std::atoi(t); // blanks first, or a long number
    return minus ? -v : v;
}

// The whole text as a decimal number (std::strtol); false for an empty text or one with more behind the
// number.
inline bool readWholeLong(const char* text, long& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    out = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}

// Shows a help text: in a window in dialog mode, else on the console.
inline void showHelp(WorkFile* ctx, const char* section, int number) {
    int kind = ((getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK) ? MSG_WINDOW : MSG_HELP_CONSOLE;
    SYSmessageEx(ctx, section, number, kind);
}

// The clock of the debug timings and DebugClock: wall milliseconds (the CPU clock would hide every wait).
inline long clockTicks() {
    using namespace std::chrono;
    return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

inline CommandResult textResult(const std::string& s) { return CR_fromText(SYSstrdup(s.c_str())); }
inline CommandResult emptyText() { return textResult(""); }

// A `CommandResult` as text: texts as they are, numbers in decimal.
inline std::string resultString(CommandResult r) {
    if (CR_isText(r)) return CR_text(r);
    return std::to_string(CR_number(r));
}

// Reads a text as "%d"; false when it does not begin with a number.
inline bool readsAsInt(const char* t, int& v) { return std::sscanf(t, "%d", &v) == 1; }

// Truth of a result for c_if, for c_while (go on) and for c_repeat (stop).
inline bool ifTrue(CommandResult r) {
    if (!CR_isText(r)) return CR_number(r) != 0;
    int v;
    return readsAsInt(CR_text(r), v) && v != 0;
}
inline bool whileGoesOn(CommandResult r) {
    if (!CR_isText(r)) return CR_number(r) != 0;
    const char* t = CR_text(r);
    if (!*t) return false;
    int v;
    return readsAsInt(t, v) ? v != 0 : true;
}
inline bool repeatStops(CommandResult r) {
    if (!CR_isText(r)) return CR_number(r) != 0;
    const char* t = CR_text(r);
    if (!*t) return true;
    int v;
    return readsAsInt(t, v) && v != 0;
}

// A list of raw records under construction, freed unless taken.
struct Lines {
    RawRecord* head = nullptr;
    RawRecord** tail = &head;
    Lines() = default;
    Lines(const Lines&) = delete;
    Lines& operator=(const Lines&) = delete;
    ~Lines() { IOfreeBefehl(head); }
    void append(RawRecord* r) {
        r->next = nullptr;
        *tail = r;
        tail = &r->next;
    }
    RawRecord* take() {
        RawRecord* h = head;
        head = nullptr;
        tail = &head;
        return h;
    }
    bool empty() const { return head == nullptr; }
};

// A body kept for running again and again (loop passes, procedure calls); when it cannot be kept, the lines
// it was made from are run as they are, and they must live as long.
class KeptLines {
  public:
    explicit KeptLines(const RawRecord* lines) : lines_(lines), kept_(IOkeepLines(lines)) {}
    ~KeptLines() { IOfreeKeptLines(kept_); }
    KeptLines(const KeptLines&) = delete;
    KeptLines& operator=(const KeptLines&) = delete;
    const RawRecord* head() const { return kept_ ? IOkeptLinesHead(kept_) : lines_; }
    void push(IOPipes* pipes) const {
        if (kept_) IOpushKeptRange(pipes, kept_, nullptr, nullptr);
        else IOpushBorrowedInput(pipes, lines_);
    }
    // Pops the levels above `depth` and pushes the lines, reusing the level a push of them left on top.
    void repush(IOPipes* pipes, int depth) const {
        if (kept_) {
            IOrepushRange(pipes, depth, kept_, nullptr, nullptr);
        } else {
            IOpopInputTo(pipes, depth);
            IOpushBorrowedInput(pipes, lines_);
        }
    }

  private:
    const RawRecord* lines_;
    KeptBody* kept_;
};

// Runs lines as a level of their own through the main loop: every line is a command (procedures included),
// and the prompts of a command read the lines after it. Takes the list.
inline CommandResult runLines(WorkFile* ctx, RawRecord* list) {
    if (!list) return 0;
    IOPipes* pipes = DBgetIOpipes(ctx);
    int depth = IOinputDepth(pipes);
    IOpushInputToCMD(pipes, list);
    CommandResult r = SYShauptschleife(ctx, nullptr, nullptr, 1);
    // A break leaves the rest of the lines unread: drop them with their level.
    while (IOinputDepth(pipes) > depth) IOpopInput(pipes);
    return r;
}

// Closes the blocks the calling thread opened since `outer` was current (a body that stopped early).
inline void closeBlocksDownTo(WorkFile* ctx, DBObject* outer) {
    for (int guard = 0; guard < 100000; ++guard) {
        DBObject* cur = DBgetInitial(ctx, 1);
        if (!cur || cur == outer || DBdeleteBlock(ctx, cur) != 0) break;
    }
}

} // namespace lang
