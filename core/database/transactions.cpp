// Transactions and undo.
//
// Each root keeps its own undo log (RootRecord::undo): the names of its open transactions, the step being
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
// Changes to an existing object are undone from a snapshot: every change the core makes to an object that was
// there before the step (its elements, points, texts, attributes, keys, flags, its place) first copies the
// object, once per object and step (keepForUndo, also DBtransactionKeepObject), into an object of no plan (no
// walk finds it), and undo and redo exchange the two element chains, so the live object keeps its handle, id
// and place. Objects made within the step need no snapshot: undoing the step takes them away whole. Element
// handles of the changed object do not survive an undo: after it the object holds the snapshot's elements.
// The snapshot also holds the object's keys, its flags and its place (plan and predecessor), which are
// exchanged the same way, so that key and flag changes and moves between plans or within the drawing order
// are undone with the elements.
//
// A change to an object's information elements only (keepAttributesForUndo: an attribute added, written or
// deleted) keeps just copies of the information elements the object had, each with the number of its other
// elements before it, and no copy of the object: a command that writes an attribute of a million objects
// keeps a few bytes for each. Undo and redo exchange those with the information elements the object has. When
// the same step then changes anything else of the object, the snapshot is taken as well, of the object as it
// stands then; the step undoes the snapshots first and the attributes after, and redoes the other way round.
//
// Changes that a rollback or rollforward makes are not recorded. Session stores (variables, the display plan)
// are never recorded: undo must not take away a command's variable block.
#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "edit.h"
#include "internal/dispatch.h"
#include "internal/lock.h"
#include "internal/session.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {

using Log = UndoLog;

// Set while this thread holds a log's lock to undo or redo: the core calls it makes then (an object moved
// back to its place) are not recorded, and must not take the lock again.
thread_local bool t_replaying = false;
using Step = UndoStep;
using Change = UndoChange;

bool isOpen(const Log& l) {
    return l.implicit || !l.open.empty();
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

// Kept information elements are unlinked and owned by their object, which may have gone for real since.
void dropInfos(Model& m, AttributeChange& c) {
    if (!c.infos) return;
    for (auto& [at, e] : *c.infos) {
        e->c.kind = PT_INFO;
        e->c.owner = nullptr;
        e->c.prev = e->c.next = nullptr;
        destroyElement(m, e);
    }
    c.infos.reset();
}

// A snapshot names its live object's plan (so that its elements stay readable like any others) but is not
// in the plan's list: it is taken off the plan before it goes.
void dropSnapshots(Model& m, Step& s) {
    for (Change& c : s.changes)
        if (c.kind == Change::Modified && c.snapshot) {
            c.snapshot->plan = nullptr;
            destroyObject(m, c.snapshot);
            c.snapshot = nullptr;
        }
    for (AttributeChange& c : s.attributes)
        dropInfos(m, c);
    s.attributes.clear();
}

// After an exchange the open element and point of a root may be ones that went into a snapshot: they are
// no longer open.
void closeSnapshotItems(Model& m) {
    std::lock_guard lock(m.rootsLock);
    for (RootRecord* r : m.roots)
        for (int level = 3; level < 5; ++level) {
            DBItem* it = r->open[level];
            uint16_t k = it ? liveKind(it) : 0;
            const ObjectRec* o = nullptr;
            if (k == PT_POINT) {
                PointPlace at;
                o = findPoint(it, at) ? ec(at.owner)->owner : nullptr;
            } else if (k && isElementKind(k)) {
                o = ec(it)->owner;
            }
            if (k == kKeptInfoKind || (o && (o->flagWord & OBJ_DELETED) && o->prev == nullptr &&
                                       o->next == nullptr && o->plan && o->plan->first != o)) {
                for (int l = level; l < 5; ++l)
                    r->open[l] = nullptr;
                break;
            }
        }
}

// A redo step that can no longer be redone: the objects it made, now undone, go for real.
void discard(Model& m, Step& s) {
    for (const Change& c : s.changes)
        if (c.kind == Change::Created && alive(c.object) && (c.object->flagWord & OBJ_DELETED))
            destroyObject(m, c.object);
    dropSnapshots(m, s);
}

// Sets and set entries carry relations to other objects that a copy does not have: they are not copied
// into a snapshot and stay with the live object through undo and redo.
bool staysLive(const DBElement* e) {
    uint16_t k = ec(e)->kind;
    return k == PT_SET || k == PT_SETMASTER || k == PT_SETMEMBER;
}

// The object back at the place a change noted (behind `behind` in `plan`, first when `behind` is gone or no
// longer in that plan); the place it leaves is noted instead. A plan deleted meanwhile keeps it where it is.
void exchangePlace(Change& c) {
    ObjectRec* live = c.object;
    PlanRec* plan = c.plan;
    ObjectRec* behind = c.behind;
    if (!plan || (plan == live->plan && behind == live->prev)) return;
    if (liveKind(plan) != PT_PLAN) return;
    if (behind && (!alive(behind) || behind->plan != plan || behind == live)) behind = nullptr;
    c.plan = live->plan;
    c.behind = live->prev;
    DBmoveObjectToPlan(live, behind ? static_cast<DBItem*>(behind) : static_cast<DBItem*>(plan));
}

// Undo and redo of a modification: the live object and its snapshot exchange their elements and keys.
void exchange(Change& c) {
    ObjectRec* live = c.object;
    ObjectRec* snapshot = c.snapshot;
    exchangePlace(c);
    std::swap(live->keys, snapshot->keys);
    // The flags the user's commands set; made, changed and deleted stay the live object's own.
    constexpr uint16_t kOwn = OBJ_NEW | OBJ_MODIFIED | OBJ_DELETED;
    constexpr uint16_t kSwapped = OBJ_FLAG_MASK & ~kOwn;
    uint16_t flags = live->flagWord;
    live->flagWord = static_cast<uint16_t>((flags & ~kSwapped) | (snapshot->flagWord & kSwapped));
    snapshot->flagWord = static_cast<uint16_t>((snapshot->flagWord & ~kSwapped) | (flags & kSwapped));
    if (live->plan->segment->number == SEG_CLASSES) live->plan->segment->model->classesDirty = true;
    std::swap(live->first, snapshot->first);
    std::swap(live->last, snapshot->last);
    for (DBElement* e = live->first; e; e = ec(e)->next)
        ec(e)->owner = live;
    std::vector<DBElement*> back;
    for (DBElement* e = snapshot->first; e; e = ec(e)->next) {
        ec(e)->owner = snapshot;
        if (staysLive(e)) back.push_back(e);
    }
    for (DBElement* e : back) {
        ElemCommon* c = ec(e);
        (c->prev ? ec(c->prev)->next : snapshot->first) = c->next;
        (c->next ? ec(c->next)->prev : snapshot->last) = c->prev;
        linkElement(live, e);
    }
    live->infoIndex.reset();
    snapshot->infoIndex.reset();
    staleExtent(live);
    markChanged(live);
}

// Undo and redo of a change to attributes: the object's information elements and the kept ones change
// places, each kept one going back behind as many of the other elements as it had before it. The other
// elements are those the object had when the attributes were kept: every other change keeps a snapshot, which
// is undone before and redone after.
void exchangeAttributes(AttributeChange& c) {
    ObjectRec* o = c.object;
    // Room for the ones the object has now, before anything moves: the exchange itself allocates nothing.
    std::size_t now = 0;
    for (DBElement* e = o->first; e; e = ec(e)->next)
        now += ec(e)->kind == PT_INFO;
    std::unique_ptr<KeptInfos> out;
    if (now) {
        out = std::make_unique<KeptInfos>();
        out->reserve(now);
    }
    static const KeptInfos none;
    const KeptInfos& in = c.infos ? *c.infos : none;
    DBElement* e = o->first;
    DBElement* tail = nullptr;
    o->first = nullptr;
    auto append = [&](DBElement* x) {
        ElemCommon* xc = ec(x);
        if (xc->kind == kKeptInfoKind) xc->kind = PT_INFO;
        xc->owner = o;
        xc->prev = tail;
        xc->next = nullptr;
        (tail ? ec(tail)->next : o->first) = x;
        tail = x;
    };
    std::size_t k = 0;
    uint32_t others = 0;
    while (e) {
        DBElement* next = ec(e)->next;
        if (ec(e)->kind == PT_INFO) {
            ec(e)->kind = kKeptInfoKind;
            ec(e)->prev = ec(e)->next = nullptr;
            out->emplace_back(others, static_cast<InfoRec*>(e));
        } else {
            while (k < in.size() && in[k].first <= others)
                append(in[k++].second);
            append(e);
            ++others;
        }
        e = next;
    }
    while (k < in.size())
        append(in[k++].second);
    o->last = tail;
    c.infos = std::move(out);
    o->infoIndex.reset();
    noteContent(o);
    markChanged(o);
    if (o->plan->segment->number == SEG_CLASSES) o->plan->segment->model->classesDirty = true;
}

void discardRedo(Model& m, Log& l) {
    if (l.redo.empty()) return;
    for (Step& s : l.redo)
        discard(m, s);
    l.redo.clear();
    afterDeletion(m);
}

void trim(Model& m, Log& l) {
    while (static_cast<int>(l.undo.size()) > l.limit) {
        dropSnapshots(m, l.undo.front());
        l.undo.erase(l.undo.begin());
    }
}

// Closes the step being recorded: one with changes goes onto the undo stack and clears the redo stack.
void finishStep(Model& m, Log& l, const std::string& name) {
    // Objects made and removed for real within the step leave nothing to undo: a command that takes back what
    // it made when it fails leaves no step behind.
    std::erase_if(l.current.changes,
                  [](const Change& c) { return c.kind == Change::Created && !alive(c.object); });
    // Nor does the snapshot of an object that went for real within the step.
    for (Change& c : l.current.changes)
        if (c.kind == Change::Modified && !alive(c.object) && c.snapshot) {
            c.snapshot->plan = nullptr;
            destroyObject(m, c.snapshot);
            c.snapshot = nullptr;
        }
    std::erase_if(l.current.changes,
                  [](const Change& c) { return c.kind == Change::Modified && !c.snapshot; });
    for (AttributeChange& c : l.current.attributes)
        if (!alive(c.object)) dropInfos(m, c);
    std::erase_if(l.current.attributes, [](const AttributeChange& c) { return !alive(c.object); });
    // Which objects are kept matters only while the step is recorded.
    l.current.kept.release();
    // A step just before whose every object was made and has since gone for real (an empty object made for
    // a digitising that was then given up) has nothing left to undo: it goes too, so that the next undo
    // takes back something the user sees.
    auto pointless = [](const Step& s) {
        return s.attributes.empty() && std::all_of(s.changes.begin(), s.changes.end(), [](const Change& c) {
                   return c.kind == Change::Created && !alive(c.object);
               });
    };
    while (!l.undo.empty() && pointless(l.undo.back()))
        l.undo.pop_back();
    // Most commands change nothing: their step goes without a trace and keeps its buffers.
    if (l.current.changes.empty() && l.current.attributes.empty()) {
        l.current.name.clear();
        return;
    }
    Step s = std::move(l.current);
    l.current = Step{};
    if (s.name.empty()) s.name = name;
    discardRedo(m, l);
    l.undo.push_back(std::move(s));
    trim(m, l);
}

RootRecord* working(Model& m) {
    RootRecord* t = t_threadRoot;
    if (t && t->model == &m) return t;
    return m.session;
}

std::size_t infoBytes(const InfoRec* e) {
    std::size_t n = sizeof(InfoRec);
    if (e->name.capacity() >= sizeof e->name) n += e->name.capacity() + 1;
    if (e->value.size() > sizeof e->value) n += e->value.size();
    return n;
}

// What a step holds: its lists, and the snapshots' records and copies of elements and points.
std::size_t stepBytes(const Step& s) {
    std::size_t n = sizeof(Step) + s.name.capacity() + s.changes.capacity() * sizeof(Change) +
                    s.attributes.capacity() * sizeof(AttributeChange) + s.kept.bytes();
    for (const Change& c : s.changes) {
        if (c.kind != Change::Modified || !c.snapshot) continue;
        n += sizeof(ObjectRec);
        for (DBElement* e = c.snapshot->first; e; e = ec(e)->next) {
            switch (ec(e)->kind) {
            case PT_STRING:
                n += sizeof(StringRec);
                break;
            case PT_TEXT:
                n += sizeof(TextRec) + static_cast<TextRec*>(e)->text.capacity();
                break;
            case PT_SYMBOL:
                n += sizeof(SymbolRec);
                break;
            case PT_POINTELEMENT:
                n += sizeof(PointElemRec);
                break;
            case PT_RASTER:
                n += sizeof(RasterRec);
                break;
            case PT_INFO:
                n += infoBytes(static_cast<InfoRec*>(e));
                break;
            default:
                n += sizeof(ElemCommon);
                break;
            }
            n += std::size_t(pointChain(e).size()) * sizeof(PointData);
        }
    }
    for (const AttributeChange& c : s.attributes)
        if (c.infos) {
            n += sizeof(KeptInfos) + c.infos->capacity() * sizeof(KeptInfos::value_type);
            for (const auto& [at, e] : *c.infos)
                n += infoBytes(e);
        }
    return n;
}

// The undo log of a root under its lock. Undo and redo change records: with `change` the caller holds a
// ModelChange, taken before the log's lock, so that a thread never waits for the core lock while it holds
// the log's.
struct Locked {
    std::optional<ModelChange> change;
    RootRecord* root;
    Model* m;
    std::unique_lock<OwnerLock> lock;
    Log* log;
    explicit Locked(WorkFile* ctx, bool changes = false) : log(nullptr) {
        if (changes) change.emplace();
        root = rootOf(ctx);
        m = root ? root->model : nullptr;
        if (!m) return;
        lock = std::unique_lock(root->undoLock);
        if (!root->undo) root->undo.reset(new Log());
        log = root->undo.get();
    }
    // The work about to be done changes records after all: the log's lock is given up for the wait and
    // taken again; the caller reads the log afresh.
    void changing() {
        if (change) return;
        lock.unlock();
        change.emplace();
        lock.lock();
    }
};

void syncOpen(Log& l) {
    l.openCount.store(l.open.size(), std::memory_order_release);
}

// Closes the transactions opened above `base` except those the user opened by hand, which stay open in their
// order; answers how many were closed.
int closeAbove(Log& l, std::size_t base) {
    base = std::min(base, l.open.size());
    l.openHeld.resize(l.open.size(), false);
    std::size_t kept = base;
    for (std::size_t i = base; i < l.open.size(); ++i)
        if (l.openHeld[i]) {
            if (kept != i) l.open[kept] = std::move(l.open[i]);
            l.openHeld[kept] = true;
            ++kept;
        }
    int closed = static_cast<int>(l.open.size() - kept);
    l.open.resize(kept);
    l.openHeld.resize(kept);
    syncOpen(l);
    return closed;
}

// The step the calling thread's dispatcher opened: the log of the root whose step it is. Commands run inside
// that command on this thread belong to it.
thread_local const Log* t_ownStep = nullptr;

void setOwnStep(const Log* log) {
    t_ownStep = log;
    tervalo::core::t_ownStepView = {log, log ? &log->openCount : nullptr};
}

// Closing the step being recorded throws away the redo steps, and with them objects.
bool closingDiscards(const Log& l) {
    return !l.redo.empty() && (!l.current.changes.empty() || !l.current.attributes.empty());
}

} // namespace

namespace tervalo::core::db {

void UndoLogDelete::operator()(UndoLog* log) const noexcept {
    delete log;
}

void recordUndo(Model& m, Change::Kind kind, ObjectRec* o) {
    if (!recorded(o)) return;
    try {
        RootRecord* r = working(m);
        if (!r) return;
        std::lock_guard lock(r->undoLock);
        Log* l = r->undo.get();
        if (!l || !isOpen(*l) || l->replaying || l->recordingOff > 0) return;
        l->current.changes.push_back({kind, o});
        // What is changed in an object made within the step goes with it when the step is undone.
        if (kind == Change::Created) l->current.kept.insert(reinterpret_cast<uintptr_t>(o));
    } catch (...) {
        // Out of memory: the change stays made and is not undoable; nothing else is lost.
    }
}

} // namespace tervalo::core::db

namespace {
// Copies the object into a snapshot for the step being recorded, once per object and step; the caller holds
// the log's lock and has checked that the step records. False when memory is short.
bool keepSnapshot(Model& m, Log& l, ObjectRec* o) {
    const auto key = reinterpret_cast<uintptr_t>(o);
    if (l.current.kept.contains(key)) return true;
    ObjectRec* snapshot = nullptr;
    try {
        snapshot = m.objects.make();
        snapshot->flagWord = static_cast<uint16_t>(OBJ_DELETED | (o->flagWord & ~OBJ_DELETED));
        snapshot->plan = o->plan;
        const double identity[7] = {1, 1, 1, 0, 0, 0, 0};
        for (DBElement* e = o->first; e; e = ec(e)->next)
            if (!staysLive(e)) copyElementInto(m, e, snapshot, identity, true);
        snapshot->keys = o->keys;
        l.current.kept.insert(key);
        l.current.changes.push_back({Change::Modified, o, snapshot, o->plan, o->prev});
        return true;
    } catch (...) {
        // Out of memory: the change will not be undoable; nothing else is lost.
        if (snapshot) {
            snapshot->plan = nullptr;
            destroyObject(m, snapshot);
        }
        l.current.kept.erase(key);
        return false;
    }
}

// The copy of an information element kept for an attribute undo: unlinked, owned by the object.
InfoRec* keptInfo(Model& m, const InfoRec* s, ObjectRec* o) {
    InfoRec* n = m.infos.make();
    try {
        n->c.kind = PT_INFO;
        n->c.sysFlags = s->c.sysFlags;
        n->c.idFirst = s->c.idFirst;
        n->c.idSecond = s->c.idSecond;
        n->c.owner = o;
        n->valueKind = s->valueKind;
        n->name = s->name;
        n->value = s->value;
        if (!m.infoRecords.empty()) copyRecords(m, s, n);
    } catch (...) {
        n->c.owner = nullptr;
        destroyElement(m, n);
        throw;
    }
    n->c.kind = kKeptInfoKind;
    return n;
}

// Keeps the information elements of the object for the step being recorded, once per object and step, unless
// the object is kept whole; as keepSnapshot.
bool keepAttributes(Model& m, Log& l, ObjectRec* o) {
    const auto key = reinterpret_cast<uintptr_t>(o);
    if (l.current.kept.contains(key) || l.current.kept.contains(key | 1)) return true;
    AttributeChange c{o, nullptr};
    bool inserted = false;
    try {
        uint32_t others = 0;
        for (DBElement* e = o->first; e; e = ec(e)->next) {
            if (ec(e)->kind != PT_INFO) {
                ++others;
                continue;
            }
            if (!c.infos) c.infos = std::make_unique<KeptInfos>();
            c.infos->emplace_back(others, nullptr);
            c.infos->back().second = keptInfo(m, static_cast<InfoRec*>(e), o);
        }
        l.current.kept.insert(key | 1);
        inserted = true;
        l.current.attributes.push_back(std::move(c));
        return true;
    } catch (...) {
        // Out of memory: the change will not be undoable; nothing else is lost.
        if (c.infos && !c.infos->empty() && !c.infos->back().second) c.infos->pop_back();
        dropInfos(m, c);
        if (inserted) l.current.kept.erase(key | 1);
        return false;
    }
}

// The log of the root the calling thread works on, when it records a step now.
bool recording(const Log* l) {
    return l && isOpen(*l) && !l->replaying && l->recordingOff <= 0;
}
} // namespace

namespace tervalo::core::db {

namespace {
// Runs `keep` on the step being recorded for the object, when one is.
template <class Keep> void keepInStep(ObjectRec* o, Keep keep) noexcept {
    // Snapshots are flagged deleted and belong to no step: they are never kept themselves.
    if (t_replaying || !o || !o->plan || (o->flagWord & OBJ_DELETED) || !recorded(o)) return;
    Model& m = *o->plan->segment->model;
    RootRecord* r = working(m);
    if (!r) return;
    try {
        std::lock_guard lock(r->undoLock);
        Log* l = r->undo.get();
        if (!recording(l)) return;
        keep(m, *l, o);
    } catch (...) {
        // The change stays made and is not undoable; nothing else is lost.
    }
}
} // namespace

void keepForUndo(ObjectRec* o) noexcept {
    keepInStep(o, [](Model& m, Log& l, ObjectRec* x) { keepSnapshot(m, l, x); });
}

void keepAttributesForUndo(ObjectRec* o) noexcept {
    keepInStep(o, [](Model& m, Log& l, ObjectRec* x) { keepAttributes(m, l, x); });
}

} // namespace tervalo::core::db

int DBtransactionKeepObject(WorkFile* ctx, DBObject* object) noexcept {
    Locked g(ctx, true);
    ObjectRec* o = as<ObjectRec>(object, PT_OBJECT);
    if (!g.log || !o || o->plan->segment->model != g.m) return 1;
    Log& l = *g.log;
    if (!recording(&l) || !recorded(o)) return 0;
    return keepSnapshot(*g.m, l, o) ? 0 : 1;
}

int DBtransactionStartNamed(WorkFile* ctx, const char* name) noexcept {
    Locked g(ctx);
    if (!g.log) return 0;
    try {
        // The step is named by its outermost named transaction.
        if (g.log->open.empty() && g.log->current.name.empty() && name) g.log->current.name = name;
        g.log->openHeld.resize(g.log->open.size(), false);
        g.log->open.emplace_back(name ? name : "");
        g.log->openHeld.push_back(t_openingByHand);
        syncOpen(*g.log);
        return static_cast<int>(g.log->open.size());
    } catch (...) {
        return 0;
    }
}

int DBtransactionEnd(WorkFile* ctx) noexcept {
    Locked g(ctx);
    if (!g.log || g.log->open.empty()) return 2;
    if (closingDiscards(*g.log)) g.changing();
    if (g.log->open.empty()) return 2;
    try {
        Log& l = *g.log;
        std::string name = std::move(l.open.back());
        l.open.pop_back();
        l.openHeld.resize(l.open.size(), false);
        syncOpen(l);
        if (l.open.empty() && !l.implicit) finishStep(*g.m, l, name);
        return 0;
    } catch (...) {
        return 1;
    }
}

int tervalo::core::beginCommandStep(WorkFile* ctx, std::string_view name) noexcept {
    Locked g(ctx);
    if (!g.log) return 1;
    try {
        // A command run by a command (a loop's body, a procedure's lines) is part of the outer command's
        // step.
        if (g.log->implicit) {
            g.log->nestedBases.push_back(g.log->open.size());
            return 0;
        }
        // A root runs the same command again and again (the tasks of a batch): the name is mostly there.
        if (g.log->implicitName != name) g.log->implicitName.assign(name);
        g.log->implicitBase = g.log->open.size();
        g.log->implicit = true;
        return 0;
    } catch (...) {
        return 1;
    }
}

constinit thread_local tervalo::core::OwnStep tervalo::core::t_ownStepView;
constinit thread_local bool tervalo::core::t_openingByHand = false;

tervalo::core::CommandStep tervalo::core::openCommandStep(WorkFile* ctx, std::string_view name) noexcept {
    CommandStep step;
    step.outer = t_ownStep;
    RootRecord* root = rootOf(ctx);
    // Inside a command of this thread's step on the same root: the step goes on, and only the number of open
    // transactions is noted for the end. The log stays while its root lives, and the root outlives the
    // command that runs on it.
    if (root && t_ownStep && root->undo.get() == t_ownStep) {
        step.kind = 1;
        step.log = t_ownStep;
        step.base = t_ownStep->openCount.load(std::memory_order_acquire);
        return step;
    }
    bool opened = false;
    {
        Locked g(ctx);
        if (!g.log) return step;
        try {
            if (g.log->implicit) {
                // A step of another thread on this root (a task of a parallel loop): its own bookkeeping.
                g.log->nestedBases.push_back(g.log->open.size());
            } else {
                if (g.log->implicitName != name) g.log->implicitName.assign(name);
                g.log->implicitBase = g.log->open.size();
                g.log->implicit = true;
                opened = true;
            }
        } catch (...) {
            return step;
        }
        if (opened) setOwnStep(g.log);
    }
    return step;
}

int tervalo::core::closeCommandStep(WorkFile* ctx, const CommandStep& step) noexcept {
    if (step.kind == 1) {
        auto* log = static_cast<const Log*>(step.log);
        // Most commands open no transaction of their own: nothing to close, no lock.
        if (log->openCount.load(std::memory_order_acquire) <= step.base) return 0;
        Locked g(ctx);
        if (!g.log || g.log != log || g.log->open.size() <= step.base) return 0;
        return closeAbove(*g.log, step.base);
    }
    int left = DBtransactionEndCommand(ctx);
    setOwnStep(static_cast<const Log*>(step.outer));
    return left;
}

int DBtransactionBeginCommand(WorkFile* ctx, const char* name) noexcept {
    return tervalo::core::beginCommandStep(ctx, name ? name : "");
}

int DBtransactionEndCommand(WorkFile* ctx) noexcept {
    Locked g(ctx);
    if (!g.log || !g.log->implicit) return 0;
    if (closingDiscards(*g.log)) g.changing();
    if (!g.log->implicit) return 0;
    try {
        Log& l = *g.log;
        if (!l.nestedBases.empty()) {
            // The inner command's transactions left open close with it; the step goes on.
            std::size_t base = l.nestedBases.back();
            l.nestedBases.pop_back();
            return closeAbove(l, base);
        }
        // The step's name is needed only when the step is kept: a copy only then.
        std::string name;
        if (!l.current.changes.empty() || !l.current.attributes.empty()) {
            name = l.open.empty() ? l.implicitName : l.open.front();
            if (name.empty()) name = l.implicitName;
        }
        // A transaction of TransactionStart stays open until its commit, also one opened inside the command.
        int left = closeAbove(l, l.implicitBase);
        l.implicit = false;
        if (l.open.empty()) finishStep(*g.m, l, name);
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
        Locked g(ctx, true);
        if (!g.log) return 2;
        Log& l = *g.log;
        auto& from = back ? l.undo : l.redo;
        auto& to = back ? l.redo : l.undo;
        if (from.empty()) return 2;
        Step s = std::move(from.back());
        from.pop_back();
        l.replaying = true;
        struct Replaying {
            Replaying() { t_replaying = true; }
            ~Replaying() { t_replaying = false; }
        } replaying;
        if (back) {
            for (auto c = s.changes.rbegin(); c != s.changes.rend(); ++c) {
                if (!alive(c->object)) continue;
                if (c->kind == Change::Created)
                    hide(c->object);
                else if (c->kind == Change::Deleted)
                    reveal(c->object);
                else if (c->snapshot)
                    exchange(*c);
            }
            for (auto c = s.attributes.rbegin(); c != s.attributes.rend(); ++c)
                if (alive(c->object)) exchangeAttributes(*c);
        } else {
            for (AttributeChange& c : s.attributes)
                if (alive(c.object)) exchangeAttributes(c);
            for (Change& c : s.changes) {
                if (!alive(c.object)) continue;
                if (c.kind == Change::Created)
                    reveal(c.object);
                else if (c.kind == Change::Deleted)
                    hide(c.object);
                else if (c.snapshot)
                    exchange(c);
            }
        }
        l.replaying = false;
        closeSnapshotItems(*g.m);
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
            lines.push_back({s->name, static_cast<int>(s->changes.size() + s->attributes.size())});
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
        trim(*g.m, *g.log);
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
