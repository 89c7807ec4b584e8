// The main loop: read a line, apply replacements, echo, dispatch; until the end word, the end of the
// level that was on top at the start, the end of job, or the extreme break.
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/dispatch.h"
#include "internal/keptlines.h"
#include "internal/papermenus.h"
#include "internal/session.h"
#include "internal/storedcommands.h"
#include "internal/threads.h"
#include "interaction.h"
#include "io.h"
#include "system.h"

using namespace tervalo::core;

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The word a loop's end word is compared with: the first one after one leading ESC.
std::string_view endCandidate(std::string_view line) {
    return firstWordOf(line.substr(!line.empty() && line[0] == '\x1b'));
}

// `endLength` is the length of `endWord`, measured once for the loop.
bool isEndWord(std::string_view word, const char* endWord, std::size_t endLength) {
    if (endLength == 0) return false;
    if (word.empty() || word.size() != endLength) return false;
    // A loop's end line is mostly written as its end word is: the case-blind comparison only when not.
    return std::memcmp(word.data(), endWord, word.size()) == 0 ||
           SYSstrncasecmp(word.data(), endWord, word.size()) == 0;
}

// Whether the line holds anything but blanks and ESC characters.
bool hasWord(std::string_view line) {
    for (char c : line)
        if (!isBlank(c) && c != '\x1b') return true;
    return false;
}

// A line that begins with "!" (after blanks, so that indented bodies may hold comments) is a comment.
bool isComment(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    return i < line.size() && line[i] == '!';
}

// Main loops nest (blocks, loops and procedures of the command language run one inside a command); only the
// outermost loop of the main thread is the session's own.
thread_local int t_loopNesting = 0;

struct NestingGuard {
    NestingGuard() { ++t_loopNesting; }
    ~NestingGuard() { --t_loopNesting; }
};

// One buffer for every line read, kept per nesting level: a loop's passes each run a loop of their own. The
// first levels' buffers are reached through plain pointers (a thread-local object with a destructor is
// checked for its set-up on every use, and every pass of a loop asks).
thread_local std::deque<std::string> t_buffers;
constexpr std::size_t kNearBuffers = 64;
constinit thread_local std::string* t_nearBuffers[kNearBuffers] = {};

[[gnu::noinline]] std::string& farLineBuffer(std::size_t level) {
    while (t_buffers.size() <= level) t_buffers.emplace_back();
    std::string& b = t_buffers[level];
    if (level < kNearBuffers) t_nearBuffers[level] = &b;
    return b;
}

std::string& lineBuffer(std::size_t level) {
    std::string* near = level < kNearBuffers ? t_nearBuffers[level] : nullptr;
    return near ? *near : farLineBuffer(level);
}

bool shouldStop(RootRecord* r) {
    return !r || r->pipes->eoj || SYSexitRequested() || (r->breakWord & BREAK_EXTREME);
}
} // namespace

void tervalo::core::keepLine(KeptLine& kept, const char* text) {
    kept.text = text;
    kept.firstWord = endCandidate(kept.text);
    kept.runs = hasWord(kept.text) && !isComment(kept.text);
}

CommandResult SYShauptschleife(WorkFile* ctx, const char* endWord, std::intptr_t* state, int mode) noexcept {
    (void)state;
    RootRecord* root = rootOf(ctx);
    if (!root) return 1;
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The session's own loop on the main thread runs on into the console; other loops end with their level, and
    // mode 2 always does (a text run as a script, wherever it is run from).
    bool sessionLoop =
        t_loopNesting == 0 && !root->owner && std::this_thread::get_id() == pipes->mainThread && mode == 1;
    NestingGuard nesting;
    int stopDepth = 0;
    if ((mode == 1 && !sessionLoop) || mode == kLoopThisLevel) stopDepth = IOinputDepth(pipes);
    // The prompt shows whenever the session waits on the terminal, also before the first command, when the
    // start-up file has just run out inside the read.
    const char* prompt = sessionLoop ? "> " : nullptr;
    const std::size_t endLength = endWord ? std::strlen(endWord) : 0;
    CommandResult last = 0;
    try {
        std::string& line = lineBuffer(static_cast<std::size_t>(t_loopNesting - 1));
        while (!shouldStop(root)) {
            line.clear();
            KeptLine* kept = readKeptLine(pipes, stopDepth);
            if (!kept && !readLine(pipes, line, stopDepth, prompt, &kept)) {
                if (root->breakWord & BREAK_USER) {
                    // Ctrl-C while waiting for input: drop the break and read on.
                    root->breakWord.fetch_and(~static_cast<uint32_t>(BREAK_USER));
                    if (!pipes->consoleEof) continue;
                }
                break;
            }
            // A line of a kept body goes the same steps, on what was worked out of it when it was kept.
            if (kept) {
                if (kept->firstWord.size() == endLength && isEndWord(kept->firstWord, endWord, endLength)) break;
                if (!kept->runs) continue;
            } else {
                if (isEndWord(endCandidate(line), endWord, endLength)) break;
                if (!hasWord(line) || isComment(line)) continue;
                // A pick on the tablet runs the command of the paper-menu field it hit; elsewhere it means
                // nothing at the command prompt.
                std::string fieldCommand;
                if (int pick = tabletCommand(ctx, line.c_str(), fieldCommand)) {
                    if (pick != 1) continue;
                    line = fieldCommand;
                }
                // What a pointing device or the keyboard does at the prompt ("#EVENT …", a key, a click's
                // mouse text) goes to its event's callbacks, which may run a command of their own.
                std::size_t word = line.find_first_not_of(" \t");
                if (word != std::string::npos && line[word] == '#' && IOfireTypedEvent(ctx, line.c_str()))
                    continue;
            }
            uint32_t echo = getEcho(ctx);
            if (!(echo & ECHO_NO_ALIASES)) {
                // A kept line whose command word has a replacement runs as read.
                // The first word of a kept line is known, unless an ESC stands before it.
                if (kept && (kept->text[0] != '\x1b' ? mayBeReplacedWord(kept->firstWord)
                                                      : mayBeReplaced(kept->text.data()))) {
                    line.assign(kept->text);
                    kept = nullptr;
                }
                if (!kept) replaceCommandWord(line);
            }
            // The echo may go to a log or a screen others see: a password given as a switch is not shown.
            if ((echo & ECHO_EXECUTED) && !(echo & ECHO_SILENT))
                IOwprintf(pipes, "%s\n", maskPasswords(kept ? std::string(kept->text) : line).c_str());
            CR_free(last);
            // The history holds what the session read, not the lines of procedures and loops run inside it.
            if (sessionLoop || (mode == 1 && stopDepth == 0)) recordHistory(ctx, kept ? std::string(kept->text) : line);
            // A text a command answers is shown when the user typed the command at the prompt: a function
            // typed as a command ("SelectDB $FLSTNR FROM SELECTION") would otherwise answer nothing visible.
            bool typed = sessionLoop && !kept && lineTypedByUser();
            last = kept ? runKeptLine(ctx, *kept, nullptr) : runLine(ctx, line.c_str(), nullptr);
            if (typed && CR_isText(last) && *CR_text(last) && !(getEcho(ctx) & ECHO_SILENT))
                IOwprintf(pipes, "%s\n", CR_text(last));
            // A user break ends with the command it interrupted; inner loops leave it to the loops around them.
            if (sessionLoop) root->breakWord.fetch_and(~static_cast<uint32_t>(BREAK_USER));
            else if (root->breakWord & BREAK_USER) break;
            // After EOJ the end-of-job thread hands the end to the core; read nothing more meanwhile.
            if (sessionLoop && SYSglobalFlag(GF_END_OF_JOB)) {
                for (int i = 0; i < 200 && !shouldStop(root); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
    } catch (...) {
    }
    if (sessionLoop) {
        // The end of the session: the work file is saved unless the process ends without saving.
        // A save that fails ends the process with a code that says so.
        // A work file bound to no file (after a template) has nothing to write to: that is said, and is no
        // failed save.
        if (!exitWithoutSave() && (pipes->eoj || pipes->consoleEof)) {
            if (root->path.empty())
                SYSmessageEx(ctx, "DATABASE", 15, MSG_WARNING);
            else if (DBsaveWorkfile(ctx) != 0)
                exitNotSaved();                       // the save said why
            else if (pipes->eoj && lineTypedByUser()) // a user who typed EOJ is told; scripts stay quiet
                SYSmessageEx(ctx, "DATABASE", 19, MSG_CONSOLE, nullptr, root->path.c_str());
        }
        postQuitToEndOfJobThreads();
    }
    return last;
}
