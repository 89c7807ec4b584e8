// Transactions and undo.
//
// Each root keeps its own undo log (Model::undoLogs): the names of its open transactions, the step being
// recorded, and the undo and redo stacks. Transactions nest; the outermost one makes the step. The
// dispatcher's transaction around a command (DBtransactionBeginCommand) is not counted and not closed by
// DBtransactionEnd.
//
// A step holds the objects made and the objects deleted with undo while it was open. Undoing a made object
// flags it deleted (0x04): it stays registered and in its plan, so a redo makes it live again with every
// field as it was, and handles kept by commands stay valid. Undoing a deletion clears the flag. Objects
// removed for real meanwhile (DBdeleteObjectReal, a plan deleted) are passed over: the registry tells a stale
// handle. Objects made and undone whose redo step is discarded are removed for real then.
//
// Changes that a rollback or rollforward makes are not recorded. Session stores (variables, the display plan)
// are never recorded: undo must not take away a command's variable block.
#include <algorithm>
#include <mutex>
#include <string>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/session.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {

using Log = Model::UndoLog;
using Step = Model::UndoStep;
using Change = Model::UndoChange;

bool isOpen(const Log& l) {
    return l.implicit || !l.open.empty();
}

void countOpen(Model& m, bool wasOpen, const Log& l) {
    bool now = isOpen(l);
    if (now && !wasOpen) ++m.transactionsOpen;
    if (!now && wasOpen) --m.transactionsOpen;
}

bool recorded(const ObjectRec* o) {
    const PlanRec* p = o->plan;
    if (p->sysFlags & SYSF_VOLATILE) return false;
    uint16_t n = p->segment->number;
    return n != SEG_VARIABLES && n != SEG_REGISTER_AND_DISPLAY;
}

void hide(ObjectRec* o) {
    if (o->flagWord & OBJ_DELETED) return;
    o->flagWord |= OBJ_DELETED;
    --o->plan->objectCount;
    markChanged(o->plan);
    if (o->plan->segment->number == SEG_CLASSES) o->plan->segment->model->classesDirty = true;
}

void reveal(ObjectRec* o) {
    if (!(o->flagWord & OBJ_DELETED)) return;
    o->flagWord &= static_cast<uint16_t>(~OBJ_DELETED);
    ++o->plan->objectCount;
    markChanged(o->plan);
    if (o->plan->segment->number == SEG_CLASSES) o->plan->segment->model->classesDirty = true;
}

bool alive(const ObjectRec* o) {
    return liveKind(o) == PT_OBJECT;
}

// A redo step that can no longer be redone: the objects it made, now undone, go for real.
void discard(Model& m, Step& s) {
    for (const Change& c : s.changes)
        if (c.kind == Change::Created && alive(c.object) && (c.object->flagWord & OBJ_DELETED))
            destroyObject(m, c.object);
}

void discardRedo(Model& m, Log& l) {
    if (l.redo.empty()) return;
    for (Step& s : l.redo)
        discard(m, s);
    l.redo.clear();
    afterDeletion(m);
}

void trim(Log& l) {
    while (static_cast<int>(l.undo.size()) > l.limit)
        l.undo.erase(l.undo.begin());
}

// Closes the step being recorded: one with changes goes onto the undo stack and clears the redo stack.
void finishStep(Model& m, Log& l, const std::string& name) {
    Step s = std::move(l.current);
    l.current = Step{};
    if (s.changes.empty()) return;
    if (s.name.empty()) s.name = name;
    discardRedo(m, l);
    l.undo.push_back(std::move(s));
    trim(l);
}

RootRecord* working(Model& m) {
    RootRecord* t = t_threadRoot;
    if (t && t->model == &m) return t;
    return m.session;
}

std::size_t stepBytes(const Step& s) {
    return sizeof(Step) + s.name.capacity() + s.changes.capacity() * sizeof(Change);
}

struct Locked {
    RootRecord* root;
    Model* m;
    std::unique_lock<std::mutex> lock;
    Log* log;
    explicit Locked(WorkFile* ctx) : root(rootOf(ctx)), m(root ? root->model : nullptr), log(nullptr) {
        if (!m) return;
        lock = std::unique_lock(m->undoLock);
        log = &m->undoLogs[root];
    }
};

} // namespace

namespace tervalo::core::db {

void recordUndo(Model& m, Change::Kind kind, ObjectRec* o) {
    if (m.transactionsOpen.load(std::memory_order_relaxed) == 0 || !recorded(o)) return;
    try {
        std::lock_guard lock(m.undoLock);
        auto it = m.undoLogs.find(working(m));
        if (it == m.undoLogs.end()) return;
        Log& l = it->second;
        if (!isOpen(l) || l.replaying || l.recordingOff > 0) return;
        l.current.changes.push_back({kind, o});
    } catch (...) {
        // Out of memory: the change stays made and is not undoable; nothing else is lost.
    }
}

void forgetUndoLog(Model& m, const void* root) {
    std::lock_guard lock(m.undoLock);
    auto it = m.undoLogs.find(root);
    if (it == m.undoLogs.end()) return;
    if (isOpen(it->second)) --m.transactionsOpen;
    m.undoLogs.erase(it);
}

} // namespace tervalo::core::db

int DBtransactionStartNamed(WorkFile* ctx, const char* name) noexcept {
    Locked g(ctx);
    if (!g.log) return 0;
    try {
        bool was = isOpen(*g.log);
        // The step is named by its outermost named transaction.
        if (g.log->open.empty() && g.log->current.name.empty() && name) g.log->current.name = name;
        g.log->open.emplace_back(name ? name : "");
        countOpen(*g.m, was, *g.log);
        return static_cast<int>(g.log->open.size());
    } catch (...) {
        return 0;
    }
}

int DBtransactionEnd(WorkFile* ctx) noexcept {
    Locked g(ctx);
    if (!g.log || g.log->open.empty()) return 2;
    try {
        Log& l = *g.log;
        std::string name = std::move(l.open.back());
        l.open.pop_back();
        if (l.open.empty() && !l.implicit) finishStep(*g.m, l, name);
        countOpen(*g.m, true, l);
        return 0;
    } catch (...) {
        return 1;
    }
}

int DBtransactionBeginCommand(WorkFile* ctx, const char* name) noexcept {
    Locked g(ctx);
    if (!g.log) return 1;
    try {
        // A command run by a command (a loop's body, a procedure's lines) is part of the outer command's step.
        if (g.log->implicit) {
            g.log->nestedBases.push_back(g.log->open.size());
            return 0;
        }
        bool was = isOpen(*g.log);
        if (!g.log->implicit) {
            g.log->implicitName = name ? name : "";
            g.log->implicitBase = g.log->open.size();
        }
        g.log->implicit = true;
        countOpen(*g.m, was, *g.log);
        return 0;
    } catch (...) {
        return 1;
    }
}

int DBtransactionEndCommand(WorkFile* ctx) noexcept {
    Locked g(ctx);
    if (!g.log || !g.log->implicit) return 0;
    try {
        Log& l = *g.log;
        if (!l.nestedBases.empty()) {
            // The inner command's transactions left open close with it; the step goes on.
            std::size_t base = std::min(l.nestedBases.back(), l.open.size());
            l.nestedBases.pop_back();
            int left = static_cast<int>(l.open.size() - base);
            l.open.resize(base);
            return left;
        }
        std::size_t base = std::min(l.implicitBase, l.open.size());
        int left = static_cast<int>(l.open.size() - base);
        std::string name = l.open.empty() ? l.implicitName : l.open.front();
        if (name.empty()) name = l.implicitName;
        l.open.resize(base); // a transaction of TransactionStart stays open until its commit
        l.implicit = false;
        if (l.open.empty()) finishStep(*g.m, l, name);
        countOpen(*g.m, true, l);
        return left;
    } catch (...) {
        return 0;
    }
}

int DBtransactionLevel(WorkFile* ctx) noexcept {
    Locked g(ctx);
    if (!g.log) return 0;
    return static_cast<int>(g.log->undo.size() + g.log->redo.size() + g.log->open.size());
}

namespace {
int replay(WorkFile* ctx, bool back, int verbose) {
    std::string name;
    {
        Locked g(ctx);
        if (!g.log) return 2;
        Log& l = *g.log;
        auto& from = back ? l.undo : l.redo;
        auto& to = back ? l.redo : l.undo;
        if (from.empty()) return 2;
        Step s = std::move(from.back());
        from.pop_back();
        l.replaying = true;
        if (back) {
            for (auto c = s.changes.rbegin(); c != s.changes.rend(); ++c) {
                if (!alive(c->object)) continue;
                if (c->kind == Change::Created)
                    hide(c->object);
                else
                    reveal(c->object);
            }
        } else {
            for (const Change& c : s.changes) {
                if (!alive(c.object)) continue;
                if (c.kind == Change::Created)
                    reveal(c.object);
                else
                    hide(c.object);
            }
        }
        l.replaying = false;
        name = s.name;
        try {
            to.push_back(std::move(s));
        } catch (...) {
        }
        afterDeletion(*g.m);
    }
    if (verbose) SYSmessageShow(ctx, "TRANSACTION", back ? 1 : 2, name.c_str());
    return 0;
}
} // namespace

int DBtransactionRollback(WorkFile* ctx, int, int verbose) noexcept {
    try {
        return replay(ctx, true, verbose);
    } catch (...) {
        return 1;
    }
}

int DBtransactionRollforward(WorkFile* ctx, int, int verbose) noexcept {
    try {
        return replay(ctx, false, verbose);
    } catch (...) {
        return 1;
    }
}

int DBtransactionDump(WorkFile* ctx, int mode, int value, int, int, int) noexcept {
    if (mode == 2) {
        Locked g(ctx);
        if (!g.log) return 1;
        // A bracket (0 ... 1) around a plan read never switches on what the user switched off.
        if (value == 0)
            ++g.log->recordingOff;
        else if (g.log->recordingOff > 0)
            --g.log->recordingOff;
        return 0;
    }
    if (mode != 1 && mode != 3) return 1;
    struct Line {
        std::string name;
        int changes;
    };
    std::vector<Line> lines;
    int undo = 0, redo = 0, open = 0;
    try {
        Locked g(ctx);
        if (!g.log) return 1;
        const Log& l = *g.log;
        undo = static_cast<int>(l.undo.size());
        redo = static_cast<int>(l.redo.size());
        open = static_cast<int>(l.open.size());
        int depth = value > 0 ? value : 10;
        for (auto s = l.undo.rbegin(); s != l.undo.rend() && depth-- > 0; ++s)
            lines.push_back({s->name, static_cast<int>(s->changes.size())});
    } catch (...) {
        return 1;
    }
    if (mode == 1) SYSmessageShow(ctx, "TRANSACTION", 4, undo, redo, open);
    int n = 0;
    for (const Line& x : lines) {
        ++n;
        if (mode == 1)
            SYSmessageShow(ctx, "TRANSACTION", 3, n, x.name.c_str(), x.changes);
        else
            SYSmessageShow(ctx, "TRANSACTION", 5, n, x.name.c_str());
    }
    return 0;
}

int DBtransactionLimitSet(WorkFile* ctx, int steps) noexcept {
    Locked g(ctx);
    if (!g.log) return 0;
    int previous = g.log->limit;
    if (steps >= 0) {
        g.log->limit = steps;
        trim(*g.log);
    }
    return previous;
}

unsigned long DBtransactionCountGet() noexcept {
    Locked g(DBsessionRoot());
    return g.log ? static_cast<unsigned long>(g.log->undo.size()) : 0;
}

unsigned long DBtransactionMemoryGet() noexcept {
    Locked g(DBsessionRoot());
    if (!g.log) return 0;
    std::size_t n = 0;
    for (const Step& s : g.log->undo)
        n += stepBytes(s);
    for (const Step& s : g.log->redo)
        n += stepBytes(s);
    return static_cast<unsigned long>(n);
}
