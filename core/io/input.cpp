// The session input: a stack of levels per (root, thread) over the console.
//
// Levels: console (the base, main thread only) <- command files and record lists pushed on top.
// A level that reaches its end pops itself; the top level is read first. Questions and prompts read the
// same stack, so every interactive command runs from a script. End of all input answers cancel, never blocks.
#include <poll.h>
#include <unistd.h>
#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/argwatch.h"
#include "internal/dispatch.h"
#include "internal/keptlines.h"
#include "internal/lock.h"
#include "internal/session.h"
#include "internal/threadslots.h"
#include "internal/workbench.h"
#include "bodies.h"
#include "io.h"
#include "specific.h"
#include "system.h"
#include "userinput.h"

namespace tervalo::core {

InputLevel::~InputLevel() {
    if (file) std::fclose(file);
    if (owned) IOfreeBefehl(head);
}

namespace {
int g_wakePipe[2] = {-1, -1};
std::once_flag g_wakeOnce;

void makeWakePipe() {
    if (pipe(g_wakePipe) == 0) {
        fcntl(g_wakePipe[0], F_SETFL, O_NONBLOCK);
        fcntl(g_wakePipe[1], F_SETFL, O_NONBLOCK);
        fcntl(g_wakePipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(g_wakePipe[1], F_SETFD, FD_CLOEXEC);
    }
}

// The calling thread's levels on `root`. Every line read asks: each thread keeps a pointer to its entry
// and locks the map only when it starts on other pipes or another root.
struct LevelsCache {
    const IOPipes* pipes = nullptr;
    uint64_t serial = 0;
    const void* root = nullptr;
    ThreadInput* in = nullptr;
};
constinit thread_local LevelsCache t_levels;

[[gnu::noinline]] ThreadInput& findLevels(IOPipes* pipes, const void* root) {
    std::lock_guard lock(pipes->inputLock);
    ThreadInput& in = pipes->input[{root, std::this_thread::get_id()}];
    t_levels = LevelsCache{pipes, pipes->serial, root, &in};
    return in;
}

inline ThreadInput& levelsOf(IOPipes* pipes, const void* root) {
    const LevelsCache& c = t_levels;
    if (c.pipes == pipes && c.serial == pipes->serial && c.root == root) return *c.in;
    return findLevels(pipes, root);
}

// A list level, from the spare ones when there is one; the entry's lock is held.
std::unique_ptr<InputLevel> listLevel(ThreadInput& in, RawRecord* head, bool owned) {
    std::unique_ptr<InputLevel> level;
    if (!in.spare.empty()) {
        level = std::move(in.spare.back());
        in.spare.pop_back();
    } else {
        level = std::make_unique<InputLevel>();
        level->name = "list";
    }
    level->head = head;
    level->end = nullptr;
    level->owned = owned;
    level->kept = nullptr;
    return level;
}

// Drops the top level; a list level is emptied and kept for the next push. The entry's lock is held.
void popLevel(ThreadInput& in) {
    std::unique_ptr<InputLevel> level = std::move(in.levels.back());
    in.levels.pop_back();
    if (level->kind != InputLevel::List || level->name != "list" || in.spare.size() >= 16) return;
    if (level->owned) IOfreeBefehl(level->head);
    level->head = nullptr;
    level->end = nullptr;
    level->owned = true;
    level->kept = nullptr;
    in.spare.push_back(std::move(level));
}

// Puts a text into the list level at the bottom of the stack (made when there is none). The entry's lock is
// held.
void queueAtBottom(ThreadInput& in, RawRecord* list) {
    if (in.levels.empty() || in.levels.front()->kind != InputLevel::List || in.levels.front()->name != "queue") {
        auto level = std::make_unique<InputLevel>();
        level->kind = InputLevel::List;
        level->name = "queue";
        in.levels.insert(in.levels.begin(), std::move(level));
    }
    RawRecord** tail = &in.levels.front()->head;
    while (*tail) tail = &(*tail)->next;
    *tail = list;
}

// Takes in what other threads posted, in their order. The entry's lock is held, by its owning thread.
void takePostedLocked(ThreadInput& in) {
    if (!in.posted.load(std::memory_order_acquire)) return;
    for (auto& [drop, list] : in.posts) {
        if (drop) {
            while (!in.levels.empty()) popLevel(in);
        } else {
            try {
                queueAtBottom(in, list);
            } catch (...) {
                IOfreeBefehl(list);
            }
        }
    }
    in.posts.clear();
    in.posted.store(false, std::memory_order_release);
}

// The owning thread's own use of its levels on the paths every line takes: the lock only when something was
// posted.
inline void takePosted(ThreadInput& in) {
    if (in.posted.load(std::memory_order_acquire)) {
        std::lock_guard lock(in.lock);
        takePostedLocked(in);
    }
}

// Which root's levels the calling thread reads: its own thread root when it has one, else the session's.
const void* currentRoot(IOPipes* pipes) {
    auto own = reinterpret_cast<const void*>(t_threadRootFlag);
    return own ? own : static_cast<const void*>(pipes->root);
}

bool stopRequested(IOPipes* pipes) {
    return pipes->eoj || SYSexitRequested() || (pipes->root && (pipes->root->breakWord & BREAK_EXTREME));
}

// Lines of the workbench page, read by the console in their order (never destroyed: page threads may post
// while the process ends).
std::mutex& pageLinesLock() {
    static auto* m = new std::mutex();
    return *m;
}
// Each with what it is: typed, a pointer line, a line of a command text, an event of the page ("#EVENT"), a
// typed line the user gave as the answer of the question that held it.
enum class PageLine { Typed, Pointer, CommandText, Event, Answer };
struct QueuedLine {
    std::string first;
    PageLine second;
    bool held = false;    // a question passed over it: no answer to it
    bool binding = false; // a line of a click's binding
};
// The lines of click bindings announced and not read yet.
std::atomic<int> g_bindingPending{0};
// True when the line last read on this thread was one of a click's binding.
thread_local bool t_bindingLine = false;
std::deque<QueuedLine>& pageLines() {
    static auto* q = new std::deque<QueuedLine>();
    return *q;
}
// Above 0 while a dialog is answered: the lines of command texts wait (CommandTextHeld).
std::atomic<int> g_commandTextHeld{0};

std::atomic<int> g_consoleWaiting{0};
std::atomic<unsigned long> g_consoleReads{0};
std::atomic<bool> g_positionWanted{false};

// The questions of the main thread's console: what was said since the last read (the question's words),
// what the asking routine named for the next read, the open question and the last one answered.
std::mutex& questionLock() {
    static auto* m = new std::mutex();
    return *m;
}
std::atomic<bool> g_questionNamed{false};
// True while the calling thread reads a raw line (IOgetRawInput, IOgetRawDataWithin): a command that takes
// lines as they are, command lines among them (the body of a control's command up to its end mark).
thread_local bool t_rawRead = false;
struct RawRead {
    bool was = t_rawRead;
    RawRead() { t_rawRead = true; }
    ~RawRead() { t_rawRead = was; }
    RawRead(const RawRead&) = delete;
    RawRead& operator=(const RawRead&) = delete;
};
struct Questions {
    std::string said;
    bool named = false;
    std::thread::id namedBy;
    ConsoleQuestion next;
    ConsoleQuestion open;
    ConsoleQuestion answered;
    ConsoleQuestion resumed; // a question a pointer event passed, asked on
    std::string answer;
    unsigned long serial = 0;
};
Questions& questions() {
    static auto* q = new Questions();
    return *q;
}
constexpr std::size_t kSaidKept = 2000;
constexpr std::size_t kQuestionShown = 400;

// The last lines of what was said, as the question's words: the line the read begins on, and when that is
// empty the last non-empty one before it; at most kQuestionShown characters, from their end.
std::string questionWords(const std::string& said) {
    std::string text = said;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    std::size_t from = text.rfind('\n');
    text = from == std::string::npos ? text : text.substr(from + 1);
    std::size_t b = text.find_first_not_of(" \t");
    text = b == std::string::npos ? std::string() : text.substr(b);
    if (text.size() > kQuestionShown) {
        std::size_t cut = text.size() - kQuestionShown;
        // Not within a character of several bytes.
        while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
        text = "…" + text.substr(cut);
    }
    return text;
}

void questionBegins() {
    std::lock_guard lock(questionLock());
    Questions& q = questions();
    // The same question once more after a pointer move it fired on (nothing said in between).
    if (q.resumed.serial && q.said.empty() && !q.named) {
        q.open = std::move(q.resumed);
        q.resumed = ConsoleQuestion{};
        return;
    }
    q.resumed = ConsoleQuestion{};
    ConsoleQuestion open = q.named && q.namedBy == std::this_thread::get_id() ? q.next : ConsoleQuestion{};
    if (open.kind.empty()) open.kind = g_positionWanted.load() ? "position" : "text";
    if (open.text.empty()) open.text = questionWords(q.said);
    open.command = std::string(runningCommand());
    open.raw = t_rawRead;
    open.serial = ++q.serial;
    q.open = std::move(open);
    q.named = false;
    g_questionNamed.store(false);
    q.next = ConsoleQuestion{};
    q.said.clear();
}

void questionAnsweredAhead() {
    std::lock_guard lock(questionLock());
    Questions& q = questions();
    if (q.namedBy != std::this_thread::get_id()) return;
    q.named = false;
    q.next = ConsoleQuestion{};
    g_questionNamed.store(false);
}

// True when this thread already named the next question as one of `kind`: a command that says more of its
// question (the ways of its buttons, what ending does) calls the routine that reads it, which names only the
// kind; the command's words stand.
bool namedAs(const std::string& kind) {
    std::lock_guard lock(questionLock());
    const Questions& q = questions();
    return q.named && q.namedBy == std::this_thread::get_id() && q.next.kind == kind;
}

} // namespace

int namedBareWay() {
    std::lock_guard lock(questionLock());
    const Questions& q = questions();
    if (!q.named || q.namedBy != std::this_thread::get_id() || q.next.kind != "position" ||
        q.next.choices.empty())
        return 3;
    const std::string& left = q.next.choices[0];
    if (left.size() != 2 || left[0] != '#') return 3;
    switch (left[1] & ~0x20) {
    case 'L':
        return 1;
    case 'R':
        return 2;
    case 'C':
        return 4;
    default:
        return 3;
    }
}

namespace {
// A line that is no answer of the user's: a pointer event the position input fires and reads on after.
bool passingLine(const std::string& line) {
    return SYSstrncasecmp(line.c_str(), "#EVENT", 6) == 0;
}

void questionEnds(bool answered, const std::string& line) {
    std::lock_guard lock(questionLock());
    Questions& q = questions();
    if (answered && q.open.serial && passingLine(line)) {
        q.resumed = std::move(q.open);
        q.open = ConsoleQuestion{};
        q.said.clear();
        return;
    }
    if (answered && q.open.serial) {
        q.answered = q.open;
        // A secret (a password) is kept nowhere and shown to no one: the screen learns only that it came.
        if (q.open.kind == "secret")
            q.answer.clear();
        else
            q.answer = line.size() > kQuestionShown ? line.substr(0, kQuestionShown) + "…" : line;
    }
    q.open = ConsoleQuestion{};
    q.said.clear();
}

// Says on the workbench what the console waits for while it reads.
struct ConsoleWait {
    // `asks`: the read is a command's question (not the lines of a block typed at the console, which are
    // commands, shown with the block's continuation prompt).
    explicit ConsoleWait(int kind, bool asks = true) {
        if (kind == 2 && asks) {
            questionBegins();
        } else {
            std::lock_guard lock(questionLock());
            questions().said.clear();
        }
        g_consoleWaiting.store(kind);
        g_consoleReads.fetch_add(1);
        screenChanged();
    }
    ~ConsoleWait() {
        if (!ended) questionEnds(false, std::string());
        g_consoleWaiting.store(0);
        screenChanged();
    }
    // The read ended with `line` (a read that found nothing answered nothing).
    void answered(const std::string& line) {
        ended = true;
        questionEnds(true, line);
    }
    bool ended = false;
    ConsoleWait(const ConsoleWait&) = delete;
    ConsoleWait& operator=(const ConsoleWait&) = delete;
};

// The newest pointer position the page sent while the main thread waits for a position, as the typed event
// line the position input fires; only the newest counts, so a quick pointer never queues moves up.
std::string g_pointerMove;

// The page's events (a key, a click's mouse text) fire where the pointing device's events do: at the
// command prompt and while a position is read. A read of anything else passes over them, and they go.
bool pageEventsRead() {
    return g_consoleWaiting.load() == 1 || g_positionWanted.load();
}

bool takePageLine(std::string& line) {
    bool newlyHeld = false;
    bool taken = false;
    {
        std::lock_guard lock(pageLinesLock());
        auto& q = pageLines();
        // A click or key made while a command ran that asked for nothing more would be a line of nonsense at
        // the prompt.
        while (!q.empty() && q.front().second == PageLine::Pointer && g_consoleWaiting.load() == 1)
            q.pop_front();
        // A line typed on the page while a question waits that is no answer to it (a command where a text is
        // asked, a word where a yes or no is) is not the answer: the question passes over it, the page says
        // so and offers to answer or break off, and at the prompt it runs as the command it was typed as. The
        // console's own lines (a terminal, a script) are read as ever.
        ConsoleQuestion asked;
        if (g_consoleWaiting.load() == 2) asked = openQuestion();
        auto next = q.begin();
        while (next != q.end()) {
            // A dialog being answered passes over the lines of the command text that showed it.
            if (next->second == PageLine::CommandText && g_commandTextHeld.load() > 0) {
                ++next;
                continue;
            }
            // An event of the page is read where it is fired (the prompt, a position input), dropped elsewhere.
            if (next->second == PageLine::Event && !pageEventsRead()) {
                next = q.erase(next);
                continue;
            }
            if (next->second == PageLine::Typed && asked.serial && !answerForm(asked, next->first)) {
                if (!next->held) newlyHeld = true;
                next->held = true;
                ++next;
                continue;
            }
            break;
        }
        if (next != q.end()) {
            line = std::move(next->first);
            if (next->binding && g_bindingPending.load() > 0) g_bindingPending.fetch_sub(1);
            t_bindingLine = next->binding;
            q.erase(next);
            taken = true;
        } else if (!g_pointerMove.empty() && g_positionWanted.load()) {
            line = std::move(g_pointerMove);
            g_pointerMove.clear();
            t_bindingLine = false;
            taken = true;
        }
        // At the prompt a held line is a command again.
        if (g_consoleWaiting.load() == 1)
            for (QueuedLine& l : q)
                l.held = false;
    }
    if (newlyHeld) screenChanged();
    return taken;
}

// True when the line last read on this thread came from the workbench page.
thread_local bool t_lineFromPage = false;

// Reads one console line from standard input without buffering ahead, so that a restarted program
// (exec) reads on exactly where this one stopped; a line of the workbench page counts as typed. Answers 1
// for a line, 0 at the end, -1 when woken.
int readConsole(IOPipes* pipes, std::string& line) {
    std::call_once(g_wakeOnce, makeWakePipe);
    line.clear();
    bool any = false;
    for (;;) {
        if (stopRequested(pipes)) return -1;
        if (!any && takePageLine(line)) {
            t_lineFromPage = true;
            return 1;
        }
        pollfd fds[2] = {{0, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
        int n = poll(fds, g_wakePipe[0] >= 0 ? 2 : 1, 500);
        if (n < 0) {
            if (errno == EINTR) continue;
            return any ? 1 : 0;
        }
        if (n == 0) continue;
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(g_wakePipe[0], drain, sizeof drain) > 0) {}
            if (stopRequested(pipes)) return -1;
            if (pipes->root && (pipes->root->breakWord & BREAK_USER)) return -1;
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char c;
            ssize_t r = read(0, &c, 1);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                pipes->consoleEof = true;
                return any ? 1 : 0;
            }
            any = true;
            // The user's own line: the prompt it answered stands no longer.
            promptAnswered();
            if (c == '\n') break;
            line += c;
        }
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return 1;
}

// Takes the next line of the top level of `in`, popping levels that are used up. With `kept`, a line of a
// kept body is answered as its kept line, and `line` stays as it was.
// The next line of a command file; false at its end. Apart, so that the lists of loop bodies, read far more
// often, take no file buffer on the stack.
[[gnu::noinline]] bool readFileLine(std::FILE* file, std::string& line) {
    char buf[8192];
    std::string acc;
    bool got = false;
    while (std::fgets(buf, sizeof buf, file)) {
        got = true;
        acc += buf;
        if (!acc.empty() && acc.back() == '\n') break;
    }
    if (!got) return false;
    while (!acc.empty() && (acc.back() == '\n' || acc.back() == '\r')) acc.pop_back();
    line = acc;
    return true;
}

bool readPushed(ThreadInput& in, std::string& line, int stopDepth, KeptLine** kept = nullptr) {
    while (!in.levels.empty()) {
        if (static_cast<int>(in.levels.size()) < stopDepth) return false;
        InputLevel& top = *in.levels.back();
        if (top.kind == InputLevel::List) {
            if (top.head && top.head != top.end) {
                RawRecord* r = top.head;
                top.head = r->next;
                if (kept && top.kept)
                    if (KeptLine* k = top.kept->lineOf(r)) {
                        *kept = k;
                        return true;
                    }
                line = r->text ? r->text : "";
                // A borrowed list stays whole for its owner.
                if (top.owned) {
                    r->next = nullptr;
                    IOfreeBefehl(r);
                }
                return true;
            }
        } else if (top.file && readFileLine(top.file, line)) {
            return true;
        }
        popLevel(in);
    }
    return false;
}
} // namespace

int consoleWaiting() {
    return g_consoleWaiting.load();
}

unsigned long consoleReads() {
    return g_consoleReads.load();
}

ConsoleQuestion openQuestion() {
    std::lock_guard lock(questionLock());
    return questions().open;
}

ConsoleQuestion answeredQuestion(std::string& line) {
    std::lock_guard lock(questionLock());
    line = questions().answer;
    return questions().answered;
}

void nextQuestion(const std::string& kind, const std::string& text, std::vector<std::string> choices,
                  const std::string& empty, const std::string& ends) {
    try {
        std::lock_guard lock(questionLock());
        Questions& q = questions();
        q.next.kind = kind;
        q.next.text = text;
        q.next.choices = std::move(choices);
        q.next.empty = empty;
        q.next.ends = ends;
        q.named = true;
        q.namedBy = std::this_thread::get_id();
        g_questionNamed.store(true);
    } catch (...) {
    }
}

namespace {
constexpr std::size_t kPositionsKept = 20000;
std::mutex& positionsLock() {
    static auto* m = new std::mutex();
    return *m;
}
std::vector<std::pair<double, double>>& positionsTaken() {
    static auto* v = new std::vector<std::pair<double, double>>();
    return *v;
}
void forgetPositions() {
    bool had = false;
    {
        std::lock_guard lock(positionsLock());
        had = !positionsTaken().empty();
        positionsTaken().clear();
    }
    if (had) screenChanged();
}
} // namespace

void positionTaken(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y) || !lineTypedByUser()) return;
    ConsoleQuestion q;
    {
        std::lock_guard lock(questionLock());
        q = questions().answered;
    }
    // A line's next point names the ways of a line ("#L" first): it digitises as well.
    if (!(q.kind == "box" || (q.kind == "position" && (q.choices.empty() || q.choices[0] == "#L")))) return;
    {
        std::lock_guard lock(positionsLock());
        auto& v = positionsTaken();
        if (v.size() < kPositionsKept) v.emplace_back(x, y);
    }
    screenChanged();
}

std::string positionsTakenJson() {
    std::lock_guard lock(positionsLock());
    std::string out = "[";
    char xy[64];
    for (const auto& [x, y] : positionsTaken()) {
        std::snprintf(xy, sizeof xy, "%s[%.12g,%.12g]", out.size() > 1 ? "," : "", x, y);
        out += xy;
    }
    return out + "]";
}

bool answerForm(const ConsoleQuestion& q, const std::string& line) {
    std::size_t b = line.find_first_not_of(" \t"), e = line.find_last_not_of(" \t");
    if (b == std::string::npos) return true;
    const std::string t = line.substr(b, e - b + 1);
    if (SYSstrncasecmp(t.c_str(), "#CON", 4) == 0) return true;
    auto lower = [](std::string v) {
        for (char& c : v)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return v;
    };
    auto integerThen = [&](const char** rest) {
        const char* p = t.c_str();
        char* end = nullptr;
        std::strtol(p, &end, 10);
        if (end == p) return false;
        while (*end == ' ' || *end == '\t')
            ++end;
        *rest = end;
        return true;
    };
    if (q.kind == "dialog") {
        // "n", "n=value", "n #MSG m", "#POS x y": the forms a dialog reads.
        const char* rest = nullptr;
        if (SYSstrncasecmp(t.c_str(), "#POS", 4) == 0) return true;
        return integerThen(&rest) && (!*rest || *rest == '=' || SYSstrncasecmp(rest, "#MSG", 4) == 0);
    }
    if (q.kind == "yesno" || q.kind == "yesnoall") {
        const std::string w = lower(t);
        for (const char* yes : {"j", "ja", "y", "yes", "n", "nein", "no", "1", "0"})
            if (w == yes) return true;
        if (q.kind == "yesnoall")
            for (const char* cancel : {"a", "abbrechen", "c", "cancel"})
                if (w == cancel) return true;
        return false;
    }
    if (q.kind == "number") {
        char* end = nullptr;
        std::strtod(t.c_str(), &end);
        return end != t.c_str() && *end == '\0';
    }
    if (q.kind == "position" || q.kind == "box") {
        int kind = 0;
        double x = 0, y = 0;
        if (SYSconvertToCoordinate(t.c_str(), &kind, &x, &y, 0) == 0) return true;
        return (t.size() > 2 && t[0] == '#' && (t[1] == 'T' || t[1] == 't') &&
                (t[2] == ' ' || t[2] == '\t')) ||
               SYSstrncasecmp(t.c_str(), "#EVENT", 6) == 0;
    }
    // A password is never looked into, nor a raw line; one of the choices offered is an answer whatever it
    // reads like; every other question takes any text but a command.
    if (q.kind == "secret" || q.raw) return true;
    for (const std::string& c : q.choices)
        if (SYSstrcasecmp(c.c_str(), t.c_str()) == 0) return true;
    return !isCommandLine(t.c_str());
}

void questionOutput(const char* text, std::size_t n) {
    if (!text || !n) return;
    try {
        std::lock_guard lock(questionLock());
        std::string& said = questions().said;
        said.append(text, n);
        if (said.size() > kSaidKept) said.erase(0, said.size() - kSaidKept);
    } catch (...) {
    }
}

void postConsoleLine(const std::string& line, bool pointer) {
    {
        std::lock_guard lock(pageLinesLock());
        pageLines().push_back({line, pointer ? PageLine::Pointer : PageLine::Typed});
    }
    wakeConsole();
}

void postLines(std::vector<PostedLine> lines) {
    {
        std::lock_guard lock(pageLinesLock());
        for (PostedLine& l : lines)
            pageLines().push_back({std::move(l.text),
                                   l.commandText ? PageLine::CommandText
                                   : l.pointer   ? PageLine::Pointer
                                                 : PageLine::Typed,
                                   false, l.commandText && l.binding});
    }
    wakeConsole();
}

void postPageEvent(const std::string& line) {
    {
        std::lock_guard lock(pageLinesLock());
        pageLines().push_back({line, PageLine::Event});
    }
    wakeConsole();
}

void postCommandTextLine(const std::string& line, bool binding) {
    {
        std::lock_guard lock(pageLinesLock());
        pageLines().push_back({line, PageLine::CommandText, false, binding});
    }
    wakeConsole();
}

void bindingLinesComing(int count) {
    if (count > 0) g_bindingPending.fetch_add(count);
}

std::string heldLinesJson() {
    std::lock_guard lock(pageLinesLock());
    const QueuedLine* first = nullptr;
    int count = 0;
    for (const QueuedLine& l : pageLines())
        if (l.held) {
            if (!first) first = &l;
            ++count;
        }
    if (!first) return "null";
    return "{\"line\":" + jsonText(first->first) + ",\"count\":" + std::to_string(count) + "}";
}

bool heldLinesDo(const std::string& what) {
    bool any = false;
    {
        std::lock_guard lock(pageLinesLock());
        auto& q = pageLines();
        if (what == "answer") {
            for (QueuedLine& l : q)
                if (l.held) {
                    l.held = false;
                    l.second = PageLine::Answer;
                    any = true;
                    break;
                }
        } else if (what == "drop") {
            std::size_t before = q.size();
            std::erase_if(q, [](const QueuedLine& l) { return l.held; });
            any = q.size() != before;
        }
    }
    if (any) {
        wakeConsole();
        screenChanged();
    }
    return any;
}

CommandTextHeld::CommandTextHeld() {
    g_commandTextHeld.fetch_add(1);
}

CommandTextHeld::~CommandTextHeld() {
    g_commandTextHeld.fetch_sub(1);
    // The held lines are the console's to read now.
    wakeConsole();
}

bool postPointerMove(double x, double y, int keys, int decimals) {
    if (!g_positionWanted.load() || !std::isfinite(x) || !std::isfinite(y)) return false;
    char line[160];
    std::snprintf(line, sizeof line, "#EVENT 0 %.*f %.*f %d", std::clamp(decimals, 0, 12), x,
                  std::clamp(decimals, 0, 12), y, keys & 0xFF);
    {
        std::lock_guard lock(pageLinesLock());
        g_pointerMove = line;
    }
    wakeConsole();
    return true;
}

void positionWanted(bool on) {
    std::lock_guard lock(pageLinesLock());
    g_positionWanted.store(on);
    g_pointerMove.clear();
}

PositionWait::PositionWait(IOPipes* pipes)
    : pipes_(pipes && std::this_thread::get_id() == pipes->mainThread ? pipes : nullptr) {
    if (!pipes_) return;
    IOsignalInputState(pipes_, 1);
    positionWanted(true);
}

PositionWait::~PositionWait() {
    if (!pipes_) return;
    positionWanted(false);
    IOsignalInputState(pipes_, 0);
}

void wakeConsole() {
    std::call_once(g_wakeOnce, makeWakePipe);
    if (g_wakePipe[1] >= 0) {
        char c = 1;
        ssize_t rc = write(g_wakePipe[1], &c, 1);
        (void)rc;
    }
}

bool consoleIsTerminal() {
    static const bool tty = isatty(0) == 1;
    return tty;
}

// True while the line last read on this thread came from an io ring buffer (web requests and io threads).
thread_local bool t_lineFromRing = false;
// True when the last read on this thread showed its console prompt (a terminal read it).
thread_local bool t_consolePromptShown = false;

// True while the lines of a block (a c_if … c_endIf begun at the console) are read: commands, not a question.
thread_local bool t_blockLines = false;

namespace {
// The rest of a read once the pushed levels are used up: the thread's ring buffer or the console.
[[gnu::noinline]] bool readBeyondLevels(IOPipes* pipes, const void* root, std::string& line,
                                        const char* consolePrompt) {
    // A command on a thread with an input ring buffer reads what the web requests write into it.
    if (int got = readThreadRing(pipes, line); got >= 0) {
        t_lineFromRing = got == 1;
        return got == 1;
    }
    // Only the main thread reads on into the console.
    if (std::this_thread::get_id() != pipes->mainThread || root != pipes->root) return false;
    if (pipes->consoleEof) return false;
    if (consolePrompt && *consolePrompt && consoleIsTerminal()) {
        // The terminal shows a prompt where its user is to type: not for a line the page has sent already
        // (a click's binding, the lines of a block it runs), and not twice in a row with nothing between.
        bool pageLineWaiting = g_bindingPending.load() > 0;
        {
            std::lock_guard lock(pageLinesLock());
            pageLineWaiting = pageLineWaiting || !pageLines().empty();
        }
        if (!pageLineWaiting && !promptStanding(consolePrompt)) {
            IOputs(pipes, consolePrompt);
            promptShown(consolePrompt);
        }
        t_consolePromptShown = true;
    }
    bool prompt = consolePrompt && std::strcmp(consolePrompt, "> ") == 0;
    if (prompt) {
        forgetPositions();
        bool waiting = g_bindingPending.load() > 0;
        {
            std::lock_guard lock(pageLinesLock());
            waiting = waiting || !pageLines().empty();
        }
        tervalo::core::workbenchAtPrompt(waiting);
    }
    bool got = false;
    {
        // Waiting for the user: other threads (web handlers) may use the work file meanwhile.
        CoreLockReleased unlocked;
        ConsoleWait waiting(prompt ? 1 : 2, !t_blockLines);
        got = readConsole(pipes, line) == 1;
        if (got && !prompt) waiting.answered(line);
    }
    // A command the user gives: what an earlier click showed goes.
    if (got && prompt) tervalo::core::workbenchCommandRead(t_lineFromPage && t_bindingLine);
    return got;
}
} // namespace

bool lineTypedByUser() {
    return t_lineFromPage || t_consolePromptShown;
}

KeptLine* readKeptLine(IOPipes* pipes, int stopDepth) noexcept {
    if (!pipes) return nullptr;
    ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
    takePosted(in); // no lock: only this thread changes its levels
    if (in.levels.empty() || static_cast<int>(in.levels.size()) < stopDepth) return nullptr;
    InputLevel& top = *in.levels.back();
    if (top.kind != InputLevel::List || !top.kept || !top.head || top.head == top.end) return nullptr;
    KeptLine* k = top.kept->lineOf(top.head);
    if (!k) return nullptr;
    top.head = top.head->next;
    t_lineFromRing = false;
    return k;
}

bool readLine(IOPipes* pipes, std::string& line, int stopDepth, const char* consolePrompt, KeptLine** kept) {
    // A command that reads on says first which of its switches it does not know: the lines it reads may be
    // the user's next commands.
    reportUnknownSwitches();
    // A dialog shown by the command that reads on is listed before its answers and the lines after it.
    printNewDialogs(pipes);
    t_lineFromPage = false;
    t_lineFromRing = false;
    t_consolePromptShown = false;
    if (kept) *kept = nullptr;
    if (!pipes) return false;
    const void* root = currentRoot(pipes);
    {
        ThreadInput& in = levelsOf(pipes, root);
        std::lock_guard lock(in.lock);
        takePostedLocked(in);
        if (readPushed(in, line, stopDepth, kept)) {
            // A question a script answered was no question of the console's.
            if (g_questionNamed.load(std::memory_order_relaxed)) questionAnsweredAhead();
            return true;
        }
        if (stopDepth > 0) return false;
    }
    return readBeyondLevels(pipes, root, line, consolePrompt);
}

} // namespace tervalo::core

using namespace tervalo::core;

RawRecord* IOstringToCmd(const char* text) noexcept {
    if (!text || !*text) return nullptr;
    RawRecord* head = nullptr;
    RawRecord** tail = &head;
    const char* p = text;
    while (*p) {
        const char* nl = std::strchr(p, '\n');
        std::size_t n = nl ? static_cast<std::size_t>(nl - p) : std::strlen(p);
        auto* r = static_cast<RawRecord*>(Calloc(1, sizeof(RawRecord)));
        if (!r) break;
        r->text = static_cast<char*>(Malloc(n + 1));
        if (!r->text) {
            Free(r);
            break;
        }
        std::memcpy(r->text, p, n);
        r->text[n] = '\0';
        *tail = r;
        tail = &r->next;
        if (!nl) break;
        p = nl + 1;
    }
    return head;
}

RawRecord* IOcopyBefehl(const RawRecord* list) noexcept {
    RawRecord* head = nullptr;
    RawRecord** tail = &head;
    for (const RawRecord* r = list; r; r = r->next) {
        auto* c = static_cast<RawRecord*>(Calloc(1, sizeof(RawRecord)));
        if (!c) break;
        c->text = SYSstrdup(r->text);
        *tail = c;
        tail = &c->next;
    }
    return head;
}

void IOfreeBefehl(RawRecord* list) noexcept {
    while (list) {
        RawRecord* n = list->next;
        Free(list->text);
        Free(list);
        list = n;
    }
}

RawRecord* IOgetRawData(IOPipes* pipes) noexcept {
    return IOgetRawDataWithin(pipes, 0, nullptr);
}

RawRecord* IOgetRawDataWithin(IOPipes* pipes, int depth, const char* prompt) noexcept {
    try {
        std::string line;
        // A block's reader names its continuation prompt.
        struct BlockLines {
            explicit BlockLines(bool on) : was(t_blockLines) { t_blockLines = on; }
            ~BlockLines() { t_blockLines = was; }
            bool was;
        } block(prompt && *prompt);
        RawRead raw;
        if (!readLine(pipes, line, depth, prompt)) return nullptr;
        if (line.find('\n') != std::string::npos) return IOstringToCmd(line.c_str());
        // One record of the line as read.
        auto* r = static_cast<RawRecord*>(Calloc(1, sizeof(RawRecord)));
        if (!r) return nullptr;
        r->text = static_cast<char*>(Malloc(line.size() + 1));
        if (!r->text) {
            Free(r);
            return nullptr;
        }
        std::memcpy(r->text, line.c_str(), line.size() + 1);
        return r;
    } catch (...) {
        return nullptr;
    }
}

namespace {
// The sequences the calling thread runs, innermost last.
thread_local std::vector<tervalo::core::SequenceRest*> t_sequences;

// A raw read of a command that a sequence runs: its answers first, then the rest of the sequence, so that a
// body up to an end mark may hold command lines. False when the read is not such a command's or the
// sequence holds nothing more; the read then goes on as any other.
bool readSequenceLine(IOPipes* pipes, std::string& line) {
    if (t_sequences.empty()) return false;
    tervalo::core::SequenceRest& s = *t_sequences.back();
    // Only the running command's own reads: nothing pushed above its answers (a command file it runs reads
    // on as before).
    if (s.pipes != pipes || !s.rest) return false;
    int depth = IOinputDepth(pipes);
    if (depth != s.depth && !(s.answers && depth == s.depth + 1)) return false;
    if (readLine(pipes, line, s.depth + 1)) return true;
    RawRecord* r = *s.rest;
    if (!r) return false;
    *s.rest = r->next;
    line = r->text ? r->text : "";
    r->next = nullptr;
    IOfreeBefehl(r);
    return true;
}
} // namespace

void tervalo::core::enterSequenceRest(SequenceRest* s) {
    t_sequences.push_back(s);
}

void tervalo::core::leaveSequenceRest(SequenceRest* s) {
    if (!t_sequences.empty() && t_sequences.back() == s) t_sequences.pop_back();
}

int IOgetRawInput(IOPipes* pipes, char* buffer, int size, int echo) noexcept {
    try {
        std::string line;
        RawRead raw;
        if (!readSequenceLine(pipes, line) && !readLine(pipes, line)) {
            if (buffer && size > 0) buffer[0] = '\0';
            return -1;
        }
        if (echo) IOwprintf(pipes, "%s\n", line.c_str());
        if (buffer && size > 0) return static_cast<int>(SYSstrlcpy(buffer, line.c_str(), static_cast<std::size_t>(size)));
        return static_cast<int>(line.size());
    } catch (...) {
        return -1;
    }
}

int IOpushInputToCMD(IOPipes* pipes, RawRecord* list) noexcept {
    if (!pipes) {
        IOfreeBefehl(list);
        return ERR_NO_WORKFILE;
    }
    try {
        ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
        std::lock_guard lock(in.lock);
        takePostedLocked(in);
        in.levels.reserve(in.levels.size() + 1);
        in.levels.push_back(listLevel(in, list, true));
        return 0;
    } catch (...) {
        IOfreeBefehl(list);
        return ERR_OUT_OF_MEMORY;
    }
}

int IOungetRawData(IOPipes* pipes, RawRecord* list, int takeOwnership) noexcept {
    if (!pipes) return ERR_NO_WORKFILE;
    if (!list) return 0;
    try {
        ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
        std::lock_guard lock(in.lock);
        takePostedLocked(in);
        in.levels.reserve(in.levels.size() + 1);
        std::unique_ptr<InputLevel> level = listLevel(in, nullptr, true);
        level->head = takeOwnership ? list : IOcopyBefehl(list);
        in.levels.push_back(std::move(level));
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

int IOpushBorrowedInput(IOPipes* pipes, const RawRecord* list) noexcept {
    if (!pipes) return ERR_NO_WORKFILE;
    if (!list) return 0;
    try {
        ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
        std::lock_guard lock(in.lock);
        takePostedLocked(in);
        in.levels.reserve(in.levels.size() + 1);
        in.levels.push_back(listLevel(in, const_cast<RawRecord*>(list), false));
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

int IOpushBorrowedRange(IOPipes* pipes, const RawRecord* first, const RawRecord* end) noexcept {
    if (!pipes) return ERR_NO_WORKFILE;
    if (!first || first == end) return 0;
    try {
        ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
        std::lock_guard lock(in.lock);
        takePostedLocked(in);
        in.levels.reserve(in.levels.size() + 1);
        // A range of a kept body is read as kept lines as well.
        KeptBody* kept = nullptr;
        if (!in.levels.empty() && in.levels.back()->kept && in.levels.back()->kept->lineOf(first))
            kept = in.levels.back()->kept;
        in.levels.push_back(listLevel(in, const_cast<RawRecord*>(first), false));
        in.levels.back()->end = end;
        in.levels.back()->kept = kept;
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

int IOskipBorrowedInput(IOPipes* pipes, const RawRecord* next) noexcept {
    if (!pipes) return ERR_NO_WORKFILE;
    ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
    std::lock_guard lock(in.lock);
    takePostedLocked(in);
    if (in.levels.empty()) return ERR_ARGUMENTS;
    InputLevel& top = *in.levels.back();
    if (top.kind != InputLevel::List || top.owned) return ERR_ARGUMENTS;
    // Only forward along the level's own records.
    for (const RawRecord* r = top.head; r != top.end; r = r->next) {
        if (r == next) break;
        if (!r) return ERR_ARGUMENTS;
    }
    top.head = const_cast<RawRecord*>(next == top.end ? nullptr : next);
    if (!top.head) top.end = nullptr;
    return 0;
}

KeptBody* IOkeepLines(const RawRecord* list) noexcept {
    try {
        auto body = std::make_unique<KeptBody>();
        std::size_t n = 0, size = 0;
        for (const RawRecord* r = list; r; r = r->next, ++n) size += std::strlen(r->text ? r->text : "") + 1;
        body->texts.reserve(size);
        std::vector<std::size_t> at;
        at.reserve(n);
        for (const RawRecord* r = list; r; r = r->next) {
            at.push_back(body->texts.size());
            body->texts += r->text ? r->text : "";
            body->texts += '\0';
        }
        body->records.resize(n);
        body->lines.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            RawRecord& r = body->records[i];
            r.text = body->texts.data() + at[i];
            r.next = i + 1 < n ? &body->records[i + 1] : nullptr;
            keepLine(body->lines[i], r.text);
        }
        return body.release();
    } catch (...) {
        return nullptr;
    }
}

void IOfreeKeptLines(KeptBody* body) noexcept { delete body; }

const RawRecord* IOkeptLinesHead(const KeptBody* body) noexcept {
    return body && !body->records.empty() ? body->records.data() : nullptr;
}

int IOpushKeptRange(IOPipes* pipes, const KeptBody* body, const RawRecord* first, const RawRecord* end) noexcept {
    if (!pipes) return ERR_NO_WORKFILE;
    if (!first) first = IOkeptLinesHead(body);
    if (!first || first == end) return 0;
    try {
        ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
        std::lock_guard lock(in.lock);
        takePostedLocked(in);
        in.levels.reserve(in.levels.size() + 1);
        in.levels.push_back(listLevel(in, const_cast<RawRecord*>(first), false));
        in.levels.back()->end = end;
        in.levels.back()->kept = const_cast<KeptBody*>(body);
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

const RawRecord* IOpeekKeptInput(IOPipes* pipes, const RawRecord** end, KeptSlot** slot) noexcept {
    if (slot) *slot = nullptr;
    if (end) *end = nullptr;
    if (!pipes) return nullptr;
    ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
    std::lock_guard lock(in.lock);
    takePostedLocked(in);
    if (in.levels.empty()) return nullptr;
    const InputLevel& top = *in.levels.back();
    if (top.kind != InputLevel::List || top.owned || !top.head || top.head == top.end) return nullptr;
    if (end) *end = top.end;
    if (slot && top.kept)
        if (KeptLine* k = top.kept->lineOf(top.head)) *slot = &k->slot;
    return top.head;
}

const RawRecord* IOpeekKeptInputPast(IOPipes* pipes, const void* owner, int past, const RawRecord** end,
                                     KeptSlot** slot, bool* moved) noexcept {
    if (moved) *moved = false;
    if (slot) *slot = nullptr;
    if (end) *end = nullptr;
    if (!pipes) return nullptr;
    ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
    takePosted(in); // no lock: only this thread changes its levels
    if (in.levels.empty()) return nullptr;
    InputLevel& top = *in.levels.back();
    if (top.kind != InputLevel::List || top.owned || !top.head || top.head == top.end) return nullptr;
    const RawRecord* first = top.head;
    if (end) *end = top.end;
    KeptLine* k = top.kept ? top.kept->lineOf(first) : nullptr;
    if (!k) return first;
    if (slot) *slot = &k->slot;
    // What the construct found from here on lies ahead in this level's records: it was found along them.
    if (moved && owner && k->slot.owner == owner && k->slot.at[0] == top.end && past >= 1 && past <= 3 &&
        k->slot.at[past]) {
        const RawRecord* next = k->slot.at[past]->next ? k->slot.at[past]->next : top.end;
        top.head = const_cast<RawRecord*>(next == top.end ? nullptr : next);
        if (!top.head) top.end = nullptr;
        *moved = true;
    }
    return first;
}

void IOpopInputTo(IOPipes* pipes, int depth) noexcept {
    if (!pipes) return;
    ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
    std::lock_guard lock(in.lock);
    takePostedLocked(in);
    while (static_cast<int>(in.levels.size()) > depth && depth >= 0) popLevel(in);
}

int IOrepushRange(IOPipes* pipes, int depth, const KeptBody* body, const RawRecord* first,
                  const RawRecord* end) noexcept {
    if (!pipes) return ERR_NO_WORKFILE;
    if (body && !first) first = IOkeptLinesHead(body);
    try {
        ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
        takePosted(in); // no lock: only this thread changes its levels
        // The levels above the one to reuse go as IOpopInputTo drops them.
        while (depth >= 0 && static_cast<int>(in.levels.size()) > depth + 1) popLevel(in);
        InputLevel* top = depth >= 0 && static_cast<int>(in.levels.size()) == depth + 1 ? in.levels.back().get()
                                                                                          : nullptr;
        bool reuse = top && top->kind == InputLevel::List && !top->owned && !top->file && top->name == "list";
        if (top && (!reuse || !first || first == end)) {
            popLevel(in);
            top = nullptr;
            reuse = false;
        }
        if (!first || first == end) return 0;
        // A range of a kept body is read as kept lines as well: the body of the level below.
        KeptBody* kept = const_cast<KeptBody*>(body);
        if (!kept) {
            std::size_t below = in.levels.size() - (reuse ? 1 : 0);
            if (below > 0 && in.levels[below - 1]->kept && in.levels[below - 1]->kept->lineOf(first))
                kept = in.levels[below - 1]->kept;
        }
        if (!reuse) {
            in.levels.reserve(in.levels.size() + 1);
            in.levels.push_back(listLevel(in, const_cast<RawRecord*>(first), false));
            top = in.levels.back().get();
        }
        top->head = const_cast<RawRecord*>(first);
        top->end = end;
        top->kept = kept;
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

namespace tervalo::core {
void dropInputOf(IOPipes* pipes, const void* root) noexcept {
    if (!pipes || !root) return;
    // The entries stay: threads keep pointers to theirs. Another thread's levels are dropped by that thread,
    // before it next uses them.
    std::lock_guard mapLock(pipes->inputLock);
    for (auto& [key, in] : pipes->input) {
        if (key.first != root) continue;
        std::lock_guard lock(in.lock);
        if (key.second == std::this_thread::get_id()) {
            takePostedLocked(in);
            while (!in.levels.empty()) popLevel(in);
            continue;
        }
        try {
            in.posts.emplace_back(true, nullptr);
            in.posted.store(true, std::memory_order_release);
        } catch (...) {
            // Out of memory: the levels stay until the thread ends its reading.
        }
    }
}
} // namespace tervalo::core

int IOputRawData(IOPipes* pipes, RawRecord* list) noexcept {
    if (!pipes) {
        IOfreeBefehl(list);
        return ERR_NO_WORKFILE;
    }
    try {
        // The base level is the console; queued texts go into a list level at the bottom of the main thread's
        // stack, which the main thread puts there itself before it next reads (another thread only posts).
        ThreadInput* main = nullptr;
        {
            std::lock_guard mapLock(pipes->inputLock);
            main = &pipes->input[{pipes->root, pipes->mainThread}];
        }
        ThreadInput& in = *main;
        std::lock_guard lock(in.lock);
        if (std::this_thread::get_id() == pipes->mainThread) {
            takePostedLocked(in);
            queueAtBottom(in, list);
        } else {
            in.posts.emplace_back(false, list);
            in.posted.store(true, std::memory_order_release);
        }
        return 0;
    } catch (...) {
        IOfreeBefehl(list);
        return ERR_OUT_OF_MEMORY;
    }
}

namespace {
// A command file that cannot be opened, in the session's language (the first line a new user sees when there is
// no start-up file); the German text when the message store has none.
void commandFileNote(int number, const char* german, const char* file) {
    char* text = SYSmessageString("SYSCMD", number, 0);
    std::string shown = text && *text ? text : german;
    Free(text);
    std::string line;
    for (std::size_t at = 0; at < shown.size(); ++at) {
        if (shown.compare(at, 2, "%s") == 0) {
            line += file;
            ++at;
        } else {
            line += shown[at];
        }
    }
    IOpprintf("%s\n", line.c_str());
}
} // namespace

int IOpushInputToFile(IOPipes* pipes, const char* file) noexcept {
    if (!pipes || !file) return ERR_OPEN_INPUT;
    try {
        char path[CORE_PATH_MAX];
        if (SYSresolvePath(file, path, sizeof path, 1) != 0) {
            commandFileNote(127, "Befehlsdatei %s nicht gefunden", file);
            return ERR_OPEN_INPUT;
        }
        std::FILE* f = std::fopen(path, "r");
        if (!f) {
            commandFileNote(128, "Befehlsdatei %s kann nicht gelesen werden", file);
            return ERR_OPEN_INPUT;
        }
        auto level = std::make_unique<InputLevel>();
        level->kind = InputLevel::File;
        level->name = path;
        level->file = f;
        ThreadInput& in = levelsOf(pipes, currentRoot(pipes));
        std::lock_guard lock(in.lock);
        takePostedLocked(in);
        in.levels.push_back(std::move(level));
        return 0;
    } catch (...) {
        return ERR_OPEN_INPUT;
    }
}

int IOpopInput(IOPipes* pipes) noexcept {
    if (!pipes) return ERR_NO_WORKFILE;
    auto& in = levelsOf(pipes, currentRoot(pipes));
    std::lock_guard lock(in.lock);
    takePostedLocked(in);
    if (!in.levels.empty()) popLevel(in);
    return 0;
}

int IOpopAllInput(IOPipes* pipes) noexcept {
    if (!pipes) return ERR_NO_WORKFILE;
    auto& in = levelsOf(pipes, currentRoot(pipes));
    std::lock_guard lock(in.lock);
    takePostedLocked(in);
    in.levels.clear();
    return 0;
}

int IOinputDepth(IOPipes* pipes) noexcept {
    if (!pipes) return 0;
    auto& in = levelsOf(pipes, currentRoot(pipes));
    std::lock_guard lock(in.lock);
    takePostedLocked(in);
    return static_cast<int>(in.levels.size());
}

int IOinputName(IOPipes* pipes, int level, int reserved, char** name) noexcept {
    (void)reserved;
    if (name) *name = nullptr;
    if (!pipes || !name) return 1;
    auto& in = levelsOf(pipes, currentRoot(pipes));
    std::lock_guard lock(in.lock);
    takePostedLocked(in);
    int n = static_cast<int>(in.levels.size());
    if (level < 0) return 1;
    if (level < n) {
        *name = SYSstrdup(in.levels[static_cast<std::size_t>(n - 1 - level)]->name.c_str());
        return 0;
    }
    if (level == n && std::this_thread::get_id() == pipes->mainThread) {
        *name = SYSstrdup("console");
        return 0;
    }
    return 1;
}

// ---- Text input and questions ----

namespace {
// An answer line "%%input" followed by an expression, "%%input(expr)" or "%%input expr", answers with the
// value of the expression, so that a script can answer a prompt with a variable or a query it cannot know
// when it is written. Lines from an io ring buffer come from outside the session and stay literal.
void answerOfExpression(WorkFile* ctx, std::string& line) {
    static constexpr char kMark[] = "%%input";
    constexpr std::size_t n = sizeof kMark - 1;
    if (t_lineFromRing || line.compare(0, n, kMark) != 0) return;
    std::string expression;
    if (line.size() > n && line[n] == '(' && line.back() == ')')
        expression = line.substr(n + 1, line.size() - n - 2);
    else if (line.size() == n || line[n] == ' ' || line[n] == '\t')
        expression = line.substr(n);
    else
        return; // some other word that only begins so
    std::size_t b = expression.find_first_not_of(" \t");
    expression = b == std::string::npos ? std::string() : expression.substr(b);
    char* value = expression.empty() ? nullptr : SYSevaluateParameter(ctx, expression.c_str());
    line = value ? value : "";
    Free(value);
}

int getLine(IOPipes* pipes, WorkFile* ctx, char* buffer, int size, bool echo, const char* consolePrompt = nullptr) {
    if (buffer && size > 0) buffer[0] = '\0';
    std::string line;
    RootRecord* r = rootOf(ctx);
    // A user break cancels a pending question.
    if (r && (r->breakWord & BREAK_USER)) return -1;
    if (!readLine(pipes, line, 0, consolePrompt)) return -1;
    answerOfExpression(ctx, line);
    if (echo && (getEcho(ctx) & ECHO_INPUT) && !(getEcho(ctx) & ECHO_SILENT)) IOwprintf(pipes, "%s\n", line.c_str());
    if (!buffer || size <= 0) return static_cast<int>(line.size());
    return static_cast<int>(SYSstrlcpy(buffer, line.c_str(), static_cast<std::size_t>(size)));
}

// The look a question box was asked for (task dialog, icon, buttons), which a console cannot show: a line of the
// display log, so that it can be checked.
void logBoxLook(WorkFile* ctx, uint32_t flags) {
    if (!flags || !ctx) return;
    char line[48];
    std::snprintf(line, sizeof line, "question box 0x%X", flags);
    DBdisplayLogAdd(ctx, line);
}

// Reads one answer of a question: 1 yes, 0 no, -1 cancel, `dflt` for an empty answer.
int answer(WorkFile* ctx, const char* text, int dflt, bool withCancel) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (!pipes) return withCancel ? -1 : 0;
    if (!(getEcho(ctx) & ECHO_SILENT))
        IOwprintf(pipes, "%s %s ", text ? text : "", withCancel ? "(j/n/a)" : "(j/n)");
    char buf[64];
    // On a terminal the question says what an empty answer means.
    std::string hint;
    if (consoleIsTerminal() && !(getEcho(ctx) & ECHO_SILENT)) {
        char* t = SYSmessageString("IODialog", dflt == 1 ? 14 : 15, 0);
        if (t) hint = t;
        Free(t);
    }
    std::string asked = std::string(text ? text : "") + (withCancel ? " (j/n/a)" : " (j/n)");
    nextQuestion(withCancel ? "yesnoall" : "yesno", asked, {},
                 dflt == 1 ? "j" : (withCancel && dflt < 0 ? "a" : "n"));
    int n = getLine(pipes, ctx, buf, sizeof buf, false, hint.c_str());
    if (!(getEcho(ctx) & ECHO_SILENT)) IOwprintf(pipes, "%s\n", n >= 0 ? buf : "");
    if (n < 0) return withCancel ? -1 : 0;
    char* p = buf;
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) return dflt;
    switch (*p) {
    case 'j': case 'J': case 'y': case 'Y': case '1':
        return 1;
    case 'n': case 'N': case '0':
        return 0;
    case 'a': case 'A': case 'c': case 'C':
        return withCancel ? -1 : 0;
    default:
        return withCancel ? -1 : 0;
    }
}
} // namespace

int IOgetText(WorkFile* ctx, char* buffer, int size) noexcept {
    try {
        return getLine(DBgetIOpipes(ctx), ctx, buffer, size, true);
    } catch (...) {
        return -1;
    }
}

int IOgetText(IOPipes* pipes, const char* prompt, char* buffer, int size) noexcept {
    try {
        WorkFile* ctx = pipes ? pipes->root : nullptr;
        if (prompt && *prompt && !(getEcho(ctx) & ECHO_SILENT)) IOputs(pipes, prompt);
        return getLine(pipes, ctx, buffer, size, true);
    } catch (...) {
        return -1;
    }
}

int IOgetTextHinted(WorkFile* ctx, const char* hint, char* buffer, int size, bool* shown) noexcept {
    if (shown) *shown = false;
    try {
        int n = getLine(DBgetIOpipes(ctx), ctx, buffer, size, true, hint);
        if (shown) *shown = t_consolePromptShown;
        return n;
    } catch (...) {
        return -1;
    }
}

int IOgetTextNoEcho(WorkFile* ctx, char* buffer, int size) noexcept {
    try {
        return getLine(DBgetIOpipes(ctx), ctx, buffer, size, false);
    } catch (...) {
        return -1;
    }
}

int IOgetNewTextNoEcho(WorkFile* ctx, char* buffer, int size) noexcept {
    try {
        int n = getLine(DBgetIOpipes(ctx), ctx, buffer, size, false);
        return n < 0 ? -1 : static_cast<int>(std::strlen(buffer ? buffer : ""));
    } catch (...) {
        return -1;
    }
}

void IOnextAnswerKind(WorkFile* ctx, const char* kind, const char* choices, const char* ends) noexcept {
    if (!ctx || !kind) return;
    try {
        std::string k = kind;
        if (k != "number" && k != "text" && k != "choice" && k != "position" && k != "yesno" &&
            k != "yesnoall" && k != "secret" && k != "continue")
            return;
        if (namedAs(k)) return;
        if (k == "yesno" || k == "yesnoall") {
            // `choices` is what an empty answer stands for; the question's words get its (j/n) shown.
            std::string empty = choices && *choices ? std::string(choices, 1) : std::string("n");
            if (empty != "j" && empty != "n" && !(empty == "a" && k == "yesnoall")) empty = "n";
            nextQuestion(k, std::string(), {}, empty);
            return;
        }
        std::vector<std::string> list;
        for (const char* p = choices; p && *p;) {
            const char* end = std::strchr(p, '\n');
            std::string one = end ? std::string(p, end) : std::string(p);
            if (!one.empty()) list.push_back(one);
            if (!end) break;
            p = end + 1;
        }
        nextQuestion(k, std::string(), std::move(list), std::string(), k == "position" && ends ? ends : "");
    } catch (...) {
    }
}

void IOnextBoxQuestion(WorkFile* ctx, const char* ends, const char* then) noexcept {
    if (!ctx) return;
    try {
        // The lines after the corners, empty ones included: an empty line is an answer of its own.
        std::vector<std::string> lines;
        for (const char* p = then; p && *p;) {
            const char* end = std::strchr(p, '\n');
            lines.emplace_back(end ? std::string(p, end) : std::string(p));
            if (!end) break;
            p = end + 1;
            if (!*p) lines.emplace_back();
        }
        nextQuestion("box", std::string(), std::move(lines), std::string(), ends ? ends : "");
    } catch (...) {
    }
}

int IOyesNo2(WorkFile* ctx, const char* section, int number, int preselected, int flags) noexcept {
    (void)flags;
    char* text = SYSmessageString(section, number, 1);
    int a = answer(ctx, text, preselected ? 1 : 0, false);
    Free(text);
    return a;
}

int IOyesNo3(WorkFile* ctx, const char* text, int preselected, int owner, const char* module, int line,
             uint32_t flags) noexcept {
    (void)owner;
    (void)module;
    (void)line;
    logBoxLook(ctx, flags);
    return answer(ctx, text, preselected ? 1 : 0, false);
}

int IOyesNoCancel2(WorkFile* ctx, const char* section, int number, int preselected, int flags) noexcept {
    (void)flags;
    char* text = SYSmessageString(section, number, 1);
    int a = answer(ctx, text, preselected ? 1 : 0, true);
    Free(text);
    return a;
}

int IOyesNoCancel3(WorkFile* ctx, const char* text, int preselected, int owner, const char* module, int line,
                   uint32_t flags) noexcept {
    (void)owner;
    (void)module;
    (void)line;
    logBoxLook(ctx, flags);
    return answer(ctx, text, preselected ? 1 : 0, true);
}
