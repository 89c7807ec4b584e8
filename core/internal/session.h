// The core's session state shared by its components: roots, io pipes and input levels.
//
// A session has one root (PointerTyp 30) and one IOPipes. Thread roots share their owner's pipes and work
// file. Input levels belong to a (root, thread) pair; only the main thread reads on into the console.
#pragma once

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "codes.h"
#include "types.h"
#include "internal/pointerset.h"

struct KeptBody;

namespace tervalo::core {

struct RootRecord;

// One level of the input stack.
struct InputLevel {
    enum Kind { File, List } kind = List;
    std::string name;   // the file's path, or "list"
    std::FILE* file = nullptr;
    RawRecord* head = nullptr;  // remaining records of a list level (owned)
    const RawRecord* end = nullptr; // a borrowed range ends before this record (none: at the list's end)
    bool owned = true;
    KeptBody* kept = nullptr; // the body a borrowed level reads, when its lines are kept
    ~InputLevel();
};

// A lock for data that one thread uses nearly alone: taking it uncontended is one exchange. A waiter yields.
class OwnerLock {
  public:
    void lock() noexcept {
        while (taken_.exchange(true, std::memory_order_acquire))
            while (taken_.load(std::memory_order_relaxed))
                std::this_thread::yield();
    }
    void unlock() noexcept { taken_.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> taken_{false};
};

// A reader-writer lock for state taken very often and held very briefly, nearly always uncontended (the
// variable store): readers and a writer each take it with one atomic operation. A waiting writer holds new
// readers back, so writers are not starved; a reader that meets a writer leaves a mark, so that a writer
// that holds the lock over many steps (a compiled loop's writes) lets it in. Waiters yield. Not recursive,
// in neither mode.
class BriefSharedLock {
  public:
    void lock_shared() noexcept {
        for (;;) {
            uint32_t v = state_.load(std::memory_order_relaxed);
            if (!(v & (kWriter | kWaiting))) {
                if (state_.compare_exchange_weak(v, v + 1, std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                    return;
                continue;
            }
            if ((v & kWriter) && !(v & kReaderWaiting))
                state_.fetch_or(kReaderWaiting, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    }
    void unlock_shared() noexcept { state_.fetch_sub(1, std::memory_order_release); }
    void lock() noexcept {
        for (;;) {
            uint32_t v = state_.load(std::memory_order_relaxed);
            if ((v & (kWriter | kReaders)) == 0) {
                if (state_.compare_exchange_weak(v, kWriter | (v & kReaderWaiting), std::memory_order_acquire,
                                                 std::memory_order_relaxed))
                    return;
                continue;
            }
            if (!(v & kWaiting)) state_.fetch_or(kWaiting, std::memory_order_relaxed);
            std::this_thread::yield();
        }
    }
    // A writer that began to wait meanwhile keeps its mark; the readers' mark goes (they mark again).
    void unlock() noexcept { state_.fetch_and(~(kWriter | kReaderWaiting), std::memory_order_release); }
    // Whether a reader waits for the writer that holds it.
    bool readerWaits() const noexcept { return state_.load(std::memory_order_relaxed) & kReaderWaiting; }
    // unlock(), then a short wait for a waiting reader to come in, so that the writer's next lock() waits
    // for it.
    void unlockForReaders() noexcept {
        unlock();
        for (int i = 0; i < 64 && !(state_.load(std::memory_order_acquire) & kReaders); ++i)
            std::this_thread::yield();
    }

  private:
    static constexpr uint32_t kWriter = 0x80000000u, kWaiting = 0x40000000u, kReaderWaiting = 0x20000000u;
    static constexpr uint32_t kReaders = 0x1FFFFFFFu;
    std::atomic<uint32_t> state_{0}; // the readers in the low bits
};

bool holdsExclusiveCoreLock() noexcept; // system/lock.cpp

// A read of the variable store. Every change of records is made under the exclusive core lock (ModelChange),
// so a reader that holds that lock meets no writer and takes no variable lock: the commands of a loop body
// read variables at every line.
class VariableRead {
  public:
    explicit VariableRead(BriefSharedLock& lock) noexcept : lock_(holdsExclusiveCoreLock() ? nullptr : &lock) {
        if (lock_) lock_->lock_shared();
    }
    ~VariableRead() {
        if (lock_) lock_->unlock_shared();
    }
    VariableRead(const VariableRead&) = delete;
    VariableRead& operator=(const VariableRead&) = delete;

  private:
    BriefSharedLock* lock_;
};

// The levels of one (root, thread). Only that thread changes them, except for IOputRawData, which queues
// into the main thread's bottom level; `lock` guards them, so threads never meet on one lock for input.
struct ThreadInput {
    OwnerLock lock;
    std::vector<std::unique_ptr<InputLevel>> levels;
    // What other threads hand this one, in order: IOputRawData's texts for the bottom level, and the drop
    // of every level when the root goes (dropInputOf, a null list). Only the owning thread changes `levels`:
    // it takes these in under `lock` before its next use of them, and reads its levels without the lock
    // while nothing is posted.
    std::atomic<bool> posted{false};
    std::vector<std::pair<bool, RawRecord*>> posts;
    // Popped list levels, kept for the next push: loops and procedures push a level each pass.
    std::vector<std::unique_ptr<InputLevel>> spare;
};

} // namespace tervalo::core

struct IOPipes {
    tervalo::core::RootRecord* root = nullptr;
    std::mutex inputLock; // guards the map `input`; each entry has its own lock
    // Levels per (root, thread); the key's root is the root the level was pushed on. Entries stay for the
    // life of the pipes (threads keep pointers to theirs).
    std::map<std::pair<const void*, std::thread::id>, tervalo::core::ThreadInput> input;
    // Unique in the process: tells these pipes from later ones at the same address.
    const uint64_t serial = nextSerial();
    static uint64_t nextSerial() {
        static std::atomic<uint64_t> counter{0};
        return ++counter;
    }
    std::atomic<bool> eoj{false};
    std::atomic<bool> consoleEof{false};
    std::thread::id mainThread;
};

namespace tervalo::core {

// Drops the input levels pushed on `root` by any thread: a released thread root leaves no lines or open command
// files behind for a later root at the same address.
void dropInputOf(IOPipes* pipes, const void* root) noexcept;

// Variables of one scope: names compare case-blind (key is the folded name), the name is kept as written.
struct VariableScope {
    struct Entry {
        std::string name;
        std::string value;
    };
    std::map<std::string, Entry> entries;
};

namespace db {
struct Model;
struct UndoLog;
// The system a plan's coordinates are in: its "CRS" record, else its "TRD" record, else its register entry's;
// empty when none (core/database/attributes.cpp).
std::string planSystemOf(DBPlan* plan);

struct UndoLogDelete {
    void operator()(UndoLog* log) const noexcept;
};
} // namespace db

// The selection of a root, in selection order; `selected` answers membership.
struct SelectionList {
    std::vector<DBObject*> selection;
    PointerSet<const DBObject> selected;
};
// A selection generation never handed out before in the process.
inline uint64_t nextSelectionGeneration() noexcept {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

struct RootRecord : WorkFile {
    uint16_t kind = PT_ROOT;
    RootRecord* owner = nullptr;
    IOPipes* pipes = nullptr;
    std::string path;      // the file that was opened and is saved
    std::string workfile;  // the work-file name (the restart opens it), as it was given
    std::string holder;    // the canonical full path of the opened file: the holder of the session's plan locks
    std::atomic<int32_t> systemId{0};
    std::atomic<uint32_t> breakWord{0};
    std::atomic<uint32_t> echo{0};
    std::atomic<int> errorLevel{0};
    std::atomic<int> lastError{0};
    bool isNew = true;
    bool readOnly = false; // the file could not be locked or may not be written: saving is refused
    int lockFd = -1;       // the session's lock on its work file (a session root's own)

    // Variables of the session (kinds 2 base block, 4 hidden, 8 global); thread roots use their owner's.
    BriefSharedLock variableLock;
    VariableScope baseBlock, hidden, global;

    // The work file's model: owned by the session root, shared by its thread roots.
    db::Model* model = nullptr;
    // A thread root: the root the creating thread had as its own before this one.
    RootRecord* previousThreadRoot = nullptr;
    // Open items of this root: segment, plan, object, element, point.
    DBItem* open[5] = {};
    // The selection of this root: read through sel(), changed through selMut() (selection.cpp). A thread root
    // that took another root's selection shares its list until either of them changes it (then the changer
    // copies), so that a web map's worker takes the session's selection of a million objects without copying
    // it. `selectionGeneration` changes with every change (DBselectionGeneration).
    std::shared_ptr<SelectionList> selectionShare = std::make_shared<SelectionList>();
    uint64_t selectionGeneration = nextSelectionGeneration();
    const SelectionList& sel() const { return *selectionShare; }
    SelectionList& selMut();
    // Empties the selection without copying a shared list.
    void selClear();
    // The undo log of this root (transactions.cpp), made on first use. A lock of its own, so that the
    // commands of different roots never meet on it; the commands of one root hold the core lock while they
    // open and close their steps, so it is taken twice a command and hardly ever waited for.
    OwnerLock undoLock;
    std::unique_ptr<db::UndoLog, db::UndoLogDelete> undo;
};

namespace db {
extern constinit thread_local RootRecord* t_threadRoot; // the calling thread's own thread root (root.cpp)
}
extern std::atomic<RootRecord*> g_sessionRoot; // the current session root (root.cpp)
// The value of the global flag GF_THREAD_ROOT, which is per thread (flags.cpp).
extern constinit thread_local std::intptr_t t_threadRootFlag;

// Every core operation asks for the root of its handle: the session root and the calling thread's own
// thread root are known without the registry.
RootRecord* registeredRoot(WorkFile* ctx) noexcept;

// The canonical full path of a work-file name: absolute, without "." and ".." steps or doubled separators,
// symbolic links resolved as far as the path exists (a work file not yet saved is named as it will be).
std::string canonicalWorkfilePath(const std::string& name);
// The holder a plan lock is kept for when it is taken or released for the work file `name`: the holder of
// the live session (that of `ctx` first) whose work file goes by that name, otherwise the name's canonical
// full path. The empty name stays empty.
std::string lockHolderOf(WorkFile* ctx, const char* name);
// The root record behind a handle, or none when it is not a live root.
inline RootRecord* rootOf(WorkFile* ctx) noexcept {
    if (ctx && (ctx == g_sessionRoot.load(std::memory_order_acquire) || ctx == db::t_threadRoot))
        return static_cast<RootRecord*>(ctx);
    return registeredRoot(ctx);
}
// True when `ctx` is the calling thread's own thread root (DBcreateRoot4thread on this thread).
inline bool onOwnThreadRoot(WorkFile* ctx) noexcept {
    return ctx && ctx == db::t_threadRoot;
}
// The session root a root belongs to (itself for a session root).
inline RootRecord* sessionOf(WorkFile* ctx) noexcept {
    RootRecord* r = rootOf(ctx);
    while (r && r->owner)
        r = r->owner;
    return r;
}

// Reads the next input line for the calling thread on `pipes`; false at the end of input.
// `stopDepth`: when the thread's level count drops below it, the read answers end of input.
// `consolePrompt` is written only when the line is read from a terminal, just before the read: what the
// session waits for is said there and nowhere else (scripts and pipes stay quiet).
struct KeptLine;
// With `kept`, a line of a kept body is answered in *kept instead of `line` (otherwise *kept is none).
bool readLine(IOPipes* pipes, std::string& line, int stopDepth = 0, const char* consolePrompt = nullptr,
              KeptLine** kept = nullptr);
// The rest of a command sequence the calling thread runs (the lines after the running command's answers),
// which a raw read (IOgetRawInput) of that command reads on into once its answers are used up: a body read up
// to an end mark holds command lines, which the sequence would otherwise run as commands of their own.
// Registered for the time of one command by the sequence runner; `depth` is the input depth below the
// command's answers. Innermost sequence last.
struct SequenceRest {
    IOPipes* pipes = nullptr;
    int depth = 0;
    RawRecord** rest = nullptr;
    bool answers = false; // the command's answers are a level of their own above `depth`
};
void enterSequenceRest(SequenceRest* s);
void leaveSequenceRest(SequenceRest* s);
// Whether the line the calling thread read last was typed by a user: at a terminal, or on the workbench page.
bool lineTypedByUser();
// Whether the console input is a terminal (asked once).
bool consoleIsTerminal();
// Wakes a console read that waits on standard input (exit, end of job).
void wakeConsole();
// A line the workbench page typed (a command, a click, a key, a dialog answer): the console reads it as if
// it had been typed at the terminal, after the lines queued before it.
// A pointer line (a position, "#CON", the empty line of Enter) is given to a command that reads; one that
// reaches the command prompt means nothing there and is dropped.
void postConsoleLine(const std::string& line, bool pointer = false);
// A line of a command text the page runs (a menu entry's, a binding's, a modeless dialog's button): read as
// a typed line, except by a dialog that is answered meanwhile: a dialog the text shows is the user's to
// answer, and the text's later lines run once it is closed (they never answer it nor end it).
// `binding`: the line is one of a click's binding (bindingLinesComing counted it).
void postCommandTextLine(const std::string& line, bool binding = false);
// A click's binding of `count` command text lines is about to be posted: until the console has read them
// all, the prompt does not count as the binding's end.
void bindingLinesComing(int count);
// Several lines at once, in their order: a command text with the click that answers it. The console takes
// them as one, so that no read between them waits on the terminal (and shows its prompt) for the rest.
struct PostedLine {
    std::string text;
    bool pointer = false;     // a pointer line, as postConsoleLine(line, true)
    bool commandText = false; // a line of a command text, as postCommandTextLine
    bool binding = false;     // with commandText: one of a click's binding
};
void postLines(std::vector<PostedLine> lines);
// An event the page raises ("#EVENT …": a key, the mouse text of a click): read at the command prompt, where
// the main loop fires it, and by a position input, which fires it and reads on; any other read drops it.
void postPageEvent(const std::string& line);
// While above 0 (a dialog is answered on the main thread), the console passes over the queued lines of
// command texts and takes the first other line; they stay queued in their order.
class CommandTextHeld {
  public:
    CommandTextHeld();
    ~CommandTextHeld();
    CommandTextHeld(const CommandTextHeld&) = delete;
    CommandTextHeld& operator=(const CommandTextHeld&) = delete;
};
// A pointer position of the page while the main thread waits for a position: the wait fires it to the
// pointer-move callbacks (event 0) as "#EVENT 0 x y keys" would, after the lines queued before it. Only the
// newest position is kept; none is kept while no position is read. False when none is read now.
// `decimals`: of x and y in the line, as many as the screen's pixel needs.
bool postPointerMove(double x, double y, int keys, int decimals = 3);
// The main thread begins (true) or ends (false) a wait for a position; a pointer move kept is dropped.
void positionWanted(bool on);
// A wait for a position, for as long as the object lives: the input state is on (status lines, tool-bar checks
// and the screen's position question follow it) and off again however the wait ends. Only the main thread's
// wait counts: a worker's question leaves both alone.
class PositionWait {
  public:
    explicit PositionWait(IOPipes* pipes);
    ~PositionWait();
    PositionWait(const PositionWait&) = delete;
    PositionWait& operator=(const PositionWait&) = delete;

  private:
    IOPipes* pipes_;
};
// What the console waits for now: 0 nothing (a command runs), 1 a command at the session's prompt, 2 another
// line (an answer, a position, a dialog's fields).
int consoleWaiting();
// How often the console has begun to read a line: a command that ran in between may have changed what the
// screen shows although the console waits as before.
unsigned long consoleReads();
// The question the console waits for an answer to (while consoleWaiting() is 2), for the screen's prompt:
// its kind ("text", "number", "yesno", "yesnoall", "position", "box", "file", "choice", "dialog"), its text
// (what the command said last before it began to read, unless the asking routine named it), the choices of a
// "choice" or "file" question, what an empty answer means, and for a position ("box": a position whose
// command takes two corners of a box) what ending the input (an empty line, "#CON") does, in the asking
// command's words. `serial` counts the questions.
struct ConsoleQuestion {
    unsigned long serial = 0;
    std::string kind;
    std::string text;
    std::vector<std::string> choices;
    std::string empty;
    std::string ends;
    std::string command; // the command that asks
    bool raw = false;    // a raw read: the lines a command takes as they are (a body of command lines)
};
// The question open now (serial 0 when none), and the last one answered with the line that answered it.
ConsoleQuestion openQuestion();
// The way (1 "#L", 2 "#R", 3 "#P", 4 "#C") a typed bare "x y" answers for the position question this thread
// named next: the way its left button gives, where the command named its buttons' ways; else 3.
int namedBareWay();
// Lists on the console the dialogs shown and not listed yet (dialogs.cpp); every line read asks first.
void printNewDialogs(IOPipes* pipes);
// The terminal's prompt: whether `prompt` is the last thing written there (nothing written nor typed since),
// noted when it is written, and forgotten when the user's line is read (console.cpp).
bool promptStanding(const char* prompt);
void promptShown(const char* prompt);
void promptAnswered();
ConsoleQuestion answeredQuestion(std::string& line);
// The next read of the main thread's console is a question of this kind and text (an empty text: what the
// command printed before it). Kept until that read begins.
void nextQuestion(const std::string& kind, const std::string& text = std::string(),
                  std::vector<std::string> choices = {}, const std::string& empty = std::string(),
                  const std::string& ends = std::string());
// Session console output of the main thread, the text a question that follows says it with.
void questionOutput(const char* text, std::size_t n);
// A position the main thread's position input took from the user (a click, a typed position), of a
// question that digitises (a position without named ways of its buttons or with a line's, a box's corners):
// the screen draws the positions the running command took so far, also when it is opened anew (a reload).
// Forgotten at the command prompt.
void positionTaken(double x, double y);
// The positions the running command took so far, as a JSON list of [x, y].
std::string positionsTakenJson();
// Whether `line` is an answer of the form question `q` takes: a yes or no, a number, a position, a dialog's
// field or button line, a text that is no command; an empty line and "#CON" always are.
bool answerForm(const ConsoleQuestion& q, const std::string& line);
// The lines typed on the page that a waiting question passed over because they are no answer to it (they
// run at the prompt as typed): the first of them and how many, as JSON, "null" when there are none.
std::string heldLinesJson();
// What the user decided for the held lines: "answer" gives the first to the question as it is, "drop" takes
// them all back; false when none is held.
bool heldLinesDo(const std::string& what);

// Session-wide exit request (signal thread, HALT /START, ExitWithoutSave).
void requestExit(int exitCode);

} // namespace tervalo::core
