// The model's structure: creating, linking, destroying records, and the walks over them.
//
// States of a record: made (pool slot taken, kind set, linked to its owner) -> [DBdeleteObject: flagged,
// still live] -> destroyed (unlinked, kind 0, slot retired). destroy* runs depth first so that no live record
// is left below a destroyed one; afterDeletion() then drops stale open items and selection entries.
#include <cmath>
#include <cstring>
#include <optional>

#include "basic.h"
#include "contentgeneration.h"
#include "database.h"
#include "database/model.h"
#include "database/spatial.h"
#include "database/valueindexes.h"
#include "internal/changes.h"
#include "internal/davcache.h"
#include "internal/lock.h"
#include "internal/session.h"

namespace tervalo::core::db {

Model::Model() = default;
Model::~Model() {
    releaseAllChains(*this);
    // g_pointsWithRecords is shared by the models, so this one must take out its own share: one
    // for each point that still has a record list, however many records the list holds.
    for (const auto& [item, list] : infoRecords)
        if (isPointHandle(item)) g_pointsWithRecords.fetch_sub(1, std::memory_order_relaxed);
}

// The counter is static and so common to all models: two models do not get the same number.
// fetch_add returns the old value, so the first call gives 1.
uint64_t Model::nextLayout() {
    static std::atomic<uint64_t> counter{0};
    noteServedChange();
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// An object stands for itself and an element for the object holding it, which is null while the
// element is not linked. Segments, plans, points and dead items give null.
ObjectRec* objectOfOwner(DBItem* owner) {
    uint16_t k = liveKind(owner);
    if (k == PT_OBJECT) return static_cast<ObjectRec*>(owner);
    if (isElementKind(k)) return ec(owner)->owner;
    return nullptr;
}

// Asking for a number that exists returns the segment already there, so a number occurs once in
// the chain and in byNumber.
SegmentRec* addSegment(Model& m, uint16_t number) {
    auto it = m.byNumber.find(number);
    if (it != m.byNumber.end()) return it->second;
    SegmentRec* s = m.segments.make();
    s->number = number;
    s->model = &m;
    // Ascending number order.
    SegmentRec* after = m.last;
    // With segments 10, 20 and 40, number 30 walks back from 40 and stops at 20, which becomes its
    // predecessor. If the walk runs off the front, `after` is null and the new segment becomes the
    // first.
    while (after && after->number > number)
        after = after->prev;
    s->prev = after;
    s->next = after ? after->next : m.first;
    if (s->next)
        s->next->prev = s;
    else
        m.last = s;
    if (after)
        after->next = s;
    else
        m.first = s;
    m.byNumber[number] = s;
    m.layoutChanged();
    return s;
}

// Appends at the end of the segment. Names are not compared here; DBaddPlan does that before it
// calls.
PlanRec* addPlan(SegmentRec* s, const std::string& name) {
    Model& m = *s->model;
    PlanRec* p = m.plans.make();
    p->segment = s;
    p->name = name;
    p->planId = ++m.nextPlanId;
    p->prev = s->last;
    if (s->last)
        s->last->next = p;
    else
        s->first = p;
    s->last = p;
    m.layoutChanged();
    return p;
}

// Appends the object to the plan under the identifier given, without testing whether that
// identifier is taken. Callers do the range check on `count` and mark the plan as changed.
ObjectRec* addObject(PlanRec* p, const int16_t* keys, int count, uint32_t first, uint32_t second) {
    Model& m = *p->segment->model;
    ObjectRec* o = m.objects.make();
    o->plan = p;
    if (keys && count > 0) o->keys.assign(keys, keys + count);
    o->idFirst = first;
    o->idSecond = second;
    // While this flag is set, markChanged does not add OBJ_MODIFIED, so a new object stays new
    // however often it is edited.
    o->flagWord = OBJ_NEW;
    o->prev = p->last;
    if (p->last)
        p->last->next = o;
    else
        p->first = o;
    p->last = o;
    ++p->objectCount;
    // Must follow the linking, since indexOne looks at o->plan. Before the index is built this
    // does nothing; the first findObjectById then picks the object up from the chain.
    indexObjectId(m, o);
    noteGeometry(o);
    noteContent(o);
    if (p->segment->number == SEG_CLASSES) m.classesDirty = true;
    recordUndo(m, UndoChange::Created, o);
    return o;
}

// Appends the element and makes o its owner. The extent is not touched here: points added later
// widen it through growExtent.
void linkElement(ObjectRec* o, DBElement* e) {
    ElemCommon* c = ec(e);
    c->owner = o;
    c->prev = o->last;
    c->next = nullptr;
    if (o->last)
        ec(o->last)->next = e;
    else
        o->first = e;
    o->last = e;
    // Dropped whenever the element chain changes, here and in destroyElement, so that no lookup
    // works from an outdated chain.
    o->infoIndex.reset();
    noteGeometry(o);
    noteContent(o);
}

// Raises the model's geometry counter. A null object, or one not yet hooked into plan, segment and
// model, only reaches noteServedChange.
void noteGeometry(ObjectRec* o) {
    noteServedChange();
    if (o && o->plan && o->plan->segment && o->plan->segment->model)
        o->plan->segment->model->geometryGeneration.fetch_add(1, std::memory_order_relaxed);
}

// A null segment means that the change may concern any of them and raises both counters. Otherwise
// contentGeneration moves only for segments up to kValueIndexTopSegment, and variableGeneration
// only for SEG_VARIABLES.
void noteContent(Model& m, const SegmentRec* s) {
    noteServedChange();
    if (!s || s->number <= kValueIndexTopSegment) m.contentGeneration.fetch_add(1, std::memory_order_relaxed);
    if (!s || s->number == SEG_VARIABLES) m.variableGeneration.fetch_add(1, std::memory_order_relaxed);
}

void noteContent(ObjectRec* o) {
    if (o && o->plan && o->plan->segment && o->plan->segment->model)
        noteContent(*o->plan->segment->model, o->plan->segment);
}

// For changes that can shrink the box, such as a deleted element. growExtent can only widen it, so
// the box is computed afresh by the next freshExtent.
void staleExtent(ObjectRec* o) {
    o->extentStale = true;
    noteGeometry(o);
}

void growExtent(ObjectRec* o, double x, double y) {
    noteGeometry(o);
    // A stale box will be rebuilt from the points anyway, so widening it now would be wasted.
    if (o->extentStale) return;
    // A maximum below the minimum marks an empty box. The first point (5, 7) makes it 5..5 by
    // 7..7, and a second point (3, 9) widens it to 3..5 by 7..9.
    if (o->xmax < o->xmin) {
        o->xmin = o->xmax = x;
        o->ymin = o->ymax = y;
        return;
    }
    if (x < o->xmin) o->xmin = x;
    if (x > o->xmax) o->xmax = x;
    if (y < o->ymin) o->ymin = y;
    if (y > o->ymax) o->ymax = y;
}

// Sets both the change mark and the modified flag of the plan, and raises the content counters
// according to its segment.
void markChanged(PlanRec* p) {
    if (!p) return;
    if (p->segment && p->segment->model) noteContent(*p->segment->model, p->segment);
    p->changeMark = 1;
    p->flags |= PLAN_MODIFIED;
}

// Changes to an object also count as changes to its plan.
void markChanged(ObjectRec* o) {
    if (!o) return;
    if (!(o->flagWord & OBJ_NEW)) o->flagWord |= OBJ_MODIFIED;
    markChanged(o->plan);
}

// Returns false for an element without points and leaves the four outputs unset, so callers must
// test the result before reading them.
bool elementExtent(const DBElement* e, double& xmin, double& ymin, double& xmax, double& ymax) {
    const PointBlock* b = pointsOf(e);
    if (!b || !b->count) return false;
    // x and y alternate in the array: point 3 has its x at index 6 and its y at index 7.
    const double* xy = b->xy();
    xmin = xmax = xy[0];
    ymin = ymax = xy[1];
    for (uint32_t i = 1; i < b->count; ++i) {
        xmin = std::min(xmin, xy[2 * i]);
        xmax = std::max(xmax, xy[2 * i]);
        ymin = std::min(ymin, xy[2 * i + 1]);
        ymax = std::max(ymax, xy[2 * i + 1]);
    }
    return true;
}

void freshExtent(ObjectRec* o) {
    if (!o->extentStale) return;
    // Readers fill the extent: one that reads beside others takes the core lock for it.
    ModelChange change;
    // Tested again under the lock, because another reader may have refreshed the box while this
    // one waited.
    if (o->extentStale) refreshExtent(o);
}

void refreshExtent(ObjectRec* o) {
    // Cleared first: growExtent returns at once on a stale box, so the loop below would otherwise
    // leave it empty.
    o->extentStale = false;
    // Minimum 1 and maximum 0 form the empty box that growExtent recognises; an object without
    // points keeps it.
    o->xmin = o->ymin = 1;
    o->xmax = o->ymax = 0;
    for (DBElement* e = o->first; e; e = ec(e)->next) {
        double a, b, c, d;
        if (elementExtent(e, a, b, c, d)) {
            // The two opposite corners are enough to take in the whole box of the element.
            growExtent(o, a, b);
            growExtent(o, c, d);
        }
    }
}

// ---- Identifiers ----
static uint64_t idKey(uint32_t first, uint32_t second) {
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined. The parts 1
    // and 5 give 0x0000000100000005.
    return (static_cast<uint64_t>(first) << 32) | second;
}

static void indexOne(Model& m, ObjectRec* o) {
    // Remembers which container took the object, so that unindexObjectId searches the right one
    // even if the object has since moved to another plan.
    o->inBlockIds = o->plan == variablePlan(m, 1, false);
    if (o->inBlockIds)
        m.blockIds.push_back(o);
    else
        m.idIndex.emplace(idKey(o->idFirst, o->idSecond), o);
}

void indexObjectId(Model& m, ObjectRec* o) {
    // An unbuilt index needs no upkeep, because building it reads the chains from the start.
    if (m.idIndexBuilt) indexOne(m, o);
}

void unindexObjectId(Model& m, ObjectRec* o) {
    if (!m.idIndexBuilt) return;
    if (o->inBlockIds) {
        // Blocks close innermost first: the one asked for is nearly always the last.
        for (auto it = m.blockIds.rbegin(); it != m.blockIds.rend(); ++it)
            if (*it == o) {
                // A reverse iterator's base() lies one element further on; stepping once before
                // taking it yields the forward iterator to this very object.
                m.blockIds.erase(std::next(it).base());
                break;
            }
        o->inBlockIds = false;
        return;
    }
    // Several objects can share an identifier, so the entry is matched by pointer and the others
    // stay.
    auto range = m.idIndex.equal_range(idKey(o->idFirst, o->idSecond));
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == o) {
            m.idIndex.erase(it);
            return;
        }
}

// Work-file order of two objects: segment, plan, object order.
static bool before(const ObjectRec* a, const ObjectRec* b) {
    // The order is found by walking `next` from a: meeting b means that a comes first. This takes
    // time in proportion to the chain, but findObjectById asks only when candidates share an
    // identifier.
    if (a->plan->segment != b->plan->segment) {
        for (const SegmentRec* s = a->plan->segment; s; s = s->next)
            if (s == b->plan->segment) return true;
        return false;
    }
    if (a->plan != b->plan) {
        for (const PlanRec* p = a->plan; p; p = p->next)
            if (p == b->plan) return true;
        return false;
    }
    for (const ObjectRec* o = a; o; o = o->next)
        if (o == b) return true;
    return false;
}

// Finds the live object with this identifier, limited to one segment when `within` is given. The
// first call after a reset builds the index and can throw when memory runs out, so the noexcept
// callers catch.
ObjectRec* findObjectById(Model& m, uint32_t first, uint32_t second, const SegmentRec* within) {
    // Readers build the index: one that reads beside others takes the core lock for it.
    std::optional<ModelChange> change;
    if (!m.idIndexBuilt) change.emplace();
    // Tested again after the lock is held, as another reader may have built the index in the
    // meantime. The optional keeps the lock until the function returns.
    if (!m.idIndexBuilt) {
        m.idIndex.clear();
        m.idIndex.reserve(m.objects.live());
        m.blockIds.clear();
        for (SegmentRec* s = m.first; s; s = s->next)
            for (PlanRec* p = s->first; p; p = p->next)
                for (ObjectRec* o = p->first; o; o = o->next)
                    indexOne(m, o);
        // Set last: a build broken off by an exception stays unbuilt, and the next call starts
        // again from empty containers.
        m.idIndexBuilt = true;
    }
    ObjectRec* best = nullptr;
    auto consider = [&](ObjectRec* o) {
        // Objects flagged by DBdeleteObject stay in the index until they are destroyed, so they
        // have to be passed over here.
        if (o->flagWord & OBJ_DELETED) return;
        if (within && o->plan->segment != within) return;
        // Of several objects with the same identifier the earliest in work-file order wins,
        // whatever order the containers deliver them in.
        if (!best || before(o, best)) best = o;
    };
    auto range = m.idIndex.equal_range(idKey(first, second));
    for (auto it = range.first; it != range.second; ++it)
        consider(it->second);
    // Block objects are not in idIndex, so their list is searched one by one on each lookup.
    for (ObjectRec* o : m.blockIds)
        if (o->idFirst == first && o->idSecond == second) consider(o);
    return best;
}

// ---- Information records ----
InfoRecordRec* addRecord(Model& m, DBItem* item, const std::string& name, const void* value,
                         std::size_t length) {
    InfoRecordRec* r = m.records.make();
    r->owner = item;
    r->name = name;
    // A null value or a length of 0 leaves the record with an empty value. Names are not compared,
    // so a second record of the same name is added beside the first.
    if (value && length)
        r->value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + length);
    InfoRecordList& l = m.infoRecords[item];
    // Counted once for each point, when its list gets the first record; destroyRecords takes it
    // back when the whole list goes.
    if (!l.first && isPointHandle(item)) g_pointsWithRecords.fetch_add(1, std::memory_order_relaxed);
    r->prev = l.last;
    if (l.last)
        l.last->next = r;
    else
        l.first = r;
    l.last = r;
    return r;
}

void copyRecords(Model& m, const void* from, DBItem* to) {
    auto it = m.infoRecords.find(from);
    if (it == m.infoRecords.end()) return;
    // The pointers are collected first because addRecord changes infoRecords and, if `to` is the
    // same item as `from`, lengthens the very chain being walked. Collected beforehand, each
    // record is copied exactly once.
    std::vector<InfoRecordRec*> list;
    for (InfoRecordRec* r = it->second.first; r; r = r->next)
        list.push_back(r);
    for (InfoRecordRec* r : list)
        addRecord(m, to, r->name, r->value.data(), r->value.size());
}

// The item serves only as a key and is not read as a record. An item without records is left at
// the first test.
void destroyRecords(Model& m, const void* item) {
    auto it = m.infoRecords.find(item);
    if (it == m.infoRecords.end()) return;
    for (InfoRecordRec* r = it->second.first; r;) {
        // Read before the record is retired.
        InfoRecordRec* n = r->next;
        m.records.retire(r);
        r = n;
    }
    if (isPointHandle(item)) g_pointsWithRecords.fetch_sub(1, std::memory_order_relaxed);
    m.infoRecords.erase(it);
}

// Appends a new info element without looking for one of the same name. The kind is replaced first
// where needed, and the volatile test then works on the replaced value.
InfoRec* addInfoElement(Model& m, ObjectRec* o, const char* name, const void* value, std::size_t length,
                        int kind) {
    InfoRec* e = m.infos.make();
    e->c.kind = PT_INFO;
    e->name = name;
    if (kind == 0 || kind == 8) kind = INFO_BLOB; // binary layouts read back as blobs
    e->valueKind = static_cast<uint16_t>(kind);
    // The volatile bit of the kind is mirrored in the element's system flags, so it can be tested
    // there without knowing the value kind.
    if (kind & INFO_VOLATILE_KIND) e->c.sysFlags |= SYSF_VOLATILE;
    if (value && length)
        e->value.assign(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + length);
    linkElement(o, e);
    return e;
}

// ---- Destruction ----

template <class E> static void detachEntry(E* entry) {
    // Removes the traces of a master or member from its set. The relation is emptied rather than
    // erased, so the others keep their places in the list; readers must expect relations with a
    // null entry.
    SetRec* s = entry->set;
    if (!s) return;
    for (auto* list : {&s->masters, &s->members})
        for (Relation& r : *list)
            if (r.entry == entry) r.entry = nullptr, r.object = nullptr;
}

// The opposite direction of detachEntry: the set goes, and its masters and members lose their
// pointer to it.
static void detachSet(SetRec* s) {
    for (auto* list : {&s->masters, &s->members})
        for (Relation& r : *list) {
            if (!r.entry) continue;
            // The kind tells which record type the entry has. An entry of neither kind, such as
            // one already destroyed, is left alone.
            if (liveKind(r.entry) == PT_SETMASTER)
                static_cast<SetEntryRec*>(r.entry)->set = nullptr;
            else if (liveKind(r.entry) == PT_SETMEMBER)
                static_cast<SetMemberRec*>(r.entry)->set = nullptr;
        }
}

// Unlinks the element, drops what hangs on it and gives its slot back to the pool of its type.
// `recycle` makes a difference only for info elements. The object's extent is not marked stale
// here; DBdeleteElement does that when the object lives on.
void destroyElement(Model& m, DBElement* e, bool recycle) {
    ElemCommon* c = ec(e);
    // An element without an owner has no chain to be taken out of.
    if (ObjectRec* o = c->owner) {
        if (c->prev)
            ec(c->prev)->next = c->next;
        else
            o->first = c->next;
        if (c->next)
            ec(c->next)->prev = c->prev;
        else
            o->last = c->prev;
        o->infoIndex.reset();
        noteContent(o);
    }
    clearPoints(m, pointChain(e));
    // Rasters carry a second chain of points for their clipping outline.
    if (c->kind == PT_RASTER) clearPoints(m, clipChain(static_cast<RasterRec*>(e)));
    // Records and errors are keyed by address, so they must go before the slot does. The tests for
    // empty containers save a lookup for each element in bulk deletion.
    if (!m.infoRecords.empty()) destroyRecords(m, e);
    if (!m.lastError.empty()) m.lastError.erase(e);
    switch (c->kind) {
    case PT_STRING:
        m.strings.retire(static_cast<StringRec*>(e));
        break;
    case PT_TEXT:
        m.texts.retire(static_cast<TextRec*>(e));
        break;
    case PT_SYMBOL:
        m.symbols.retire(static_cast<SymbolRec*>(e));
        break;
    case PT_POINTELEMENT:
        m.pointElements.retire(static_cast<PointElemRec*>(e));
        break;
    case PT_RASTER:
        m.rasters.retire(static_cast<RasterRec*>(e));
        break;
    case PT_INFO:
        if (recycle)
            m.infos.recycle(static_cast<InfoRec*>(e));
        else
            m.infos.retire(static_cast<InfoRec*>(e));
        break;
    case PT_SET:
        // Must come before the retiring, as it reads the set's own lists; the same holds for
        // detachEntry and the entry's set pointer below.
        detachSet(static_cast<SetRec*>(e));
        m.sets.retire(static_cast<SetRec*>(e));
        break;
    case PT_SETMASTER:
        detachEntry(static_cast<SetEntryRec*>(e));
        m.masters.retire(static_cast<SetEntryRec*>(e));
        break;
    case PT_SETMEMBER:
        detachEntry(static_cast<SetMemberRec*>(e));
        m.members.retire(static_cast<SetMemberRec*>(e));
        break;
    default:
        break;
    }
}

// Destroys the elements first, then unlinks the object and removes it from the tables keyed by it.
// Open items and selections may still point at it afterwards, so the caller has to finish with
// afterDeletion.
void destroyObject(Model& m, ObjectRec* o, bool recycle) {
    m.geometryGeneration.fetch_add(1, std::memory_order_relaxed);
    noteContent(o);
    // destroyElement moves o->first on to the next element, which is what ends the loop.
    while (o->first)
        destroyElement(m, o->first, recycle);
    if (PlanRec* p = o->plan) {
        if (o->prev)
            o->prev->next = o->next;
        else
            p->first = o->next;
        if (o->next)
            o->next->prev = o->prev;
        else
            p->last = o->prev;
        // An object flagged earlier was already counted out by DBdeleteObject and must not be
        // counted twice.
        if (!(o->flagWord & OBJ_DELETED)) --p->objectCount;
        if (p->segment->number == SEG_CLASSES) m.classesDirty = true;
    }
    // Needs the identifier and inBlockIds of the record, so it has to run before the slot is given
    // back.
    unindexObjectId(m, o);
    if (!m.classesRemoved.empty()) m.classesRemoved.erase(o);
    if (!m.infoRecords.empty()) destroyRecords(m, o);
    if (!m.lastError.empty()) m.lastError.erase(o);
    if (recycle)
        m.objects.recycle(o);
    else
        m.objects.retire(o);
}

void destroyPlan(Model& m, PlanRec* p) {
    // The objects go while the plan still hangs in its segment, because destroyObject reads
    // p->segment for the content counters and the class mark.
    while (p->first)
        destroyObject(m, p->first);
    SegmentRec* s = p->segment;
    if (p->prev)
        p->prev->next = p->next;
    else
        s->first = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else
        s->last = p->prev;
    if (!m.infoRecords.empty()) destroyRecords(m, p);
    m.plans.retire(p);
    m.layoutChanged();
}

// Works like destroyPlan one level up and also frees the number, so that addSegment can create it
// anew.
void destroySegment(Model& m, SegmentRec* s) {
    while (s->first)
        destroyPlan(m, s->first);
    if (s->prev)
        s->prev->next = s->next;
    else
        m.first = s->next;
    if (s->next)
        s->next->prev = s->prev;
    else
        m.last = s->prev;
    m.byNumber.erase(s->number);
    if (!m.infoRecords.empty()) destroyRecords(m, s);
    m.segments.retire(s);
    m.layoutChanged();
}

// Does not call afterDeletion, so clearing the open items of the roots is left to the caller.
void destroyAll(Model& m) {
    while (m.first)
        destroySegment(m, m.first);
}

// Run once after a deletion, however many records went. `only` names the single object concerned,
// if there is one; `objectsGone` is false when just elements or points were removed, and the
// selections are then not looked at.
void afterDeletion(Model& m, const ObjectRec* only, bool objectsGone) {
    std::lock_guard lock(m.rootsLock);
    for (RootRecord* r : m.roots) {
        for (int level = 0; level < 5; ++level) {
            DBItem* it = r->open[level];
            if (!it) continue;
            uint16_t k = liveKind(it);
            bool gone =
                k == PT_NONE || (k == PT_OBJECT && (static_cast<ObjectRec*>(it)->flagWord & OBJ_DELETED));
            if (gone) {
                // What lies below a lost item is lost with it: if the open object at level 2 is
                // gone, levels 2 to 4 are cleared, while segment and plan stay open.
                for (int l = level; l < 5; ++l)
                    r->open[l] = nullptr;
                break;
            }
        }
        // After one known object, a selection without it stays as it is; after elements or points, always.
        auto live = [](DBObject* o) {
            return liveKind(o) == PT_OBJECT && !(static_cast<ObjectRec*>(o)->flagWord & OBJ_DELETED);
        };
        const SelectionList& was = r->sel();
        if (objectsGone && !was.selection.empty() && (!only || was.selected.count(only)) &&
            !std::all_of(was.selection.begin(), was.selection.end(), live)) {
            // Writable access is asked for only once a dead entry is known to be there; other
            // selections are just read.
            SelectionList& sl = r->selMut();
            std::vector<DBObject*> kept;
            kept.reserve(sl.selection.size());
            // Copying the survivors keeps their order. `selected` is cleaned in the same pass so
            // that both containers go on naming the same objects.
            for (DBObject* o : sl.selection) {
                if (live(o))
                    kept.push_back(o);
                else
                    sl.selected.erase(o);
            }
            sl.selection.swap(kept);
        }
    }
}

} // namespace tervalo::core::db

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
// These three helpers turn a handle into its record. The functions below take a null result to
// mean that the item is not of the kind wanted, and answer with their own error value.
SegmentRec* seg(const DBItem* s) {
    return as<SegmentRec>(s, PT_SEGMENT);
}
PlanRec* plan(const DBItem* p) {
    return as<PlanRec>(p, PT_PLAN);
}
ObjectRec* obj(const DBItem* o) {
    return as<ObjectRec>(o, PT_OBJECT);
}
ObjectRec* liveFrom(ObjectRec* o, uint32_t flags) {
    // flags 0 gives every object; otherwise deleted objects come only when asked for with 0x04.
    for (; o; o = o->next) {
        if (flags == 0) return o;
        // With this bit set, deleted objects alone are returned and the others are skipped; a
        // caller that wants both passes 0.
        if (flags & OBJ_DELETED) {
            if (o->flagWord & OBJ_DELETED) return o;
        } else if (!(o->flagWord & OBJ_DELETED)) {
            return o;
        }
    }
    return nullptr;
}
// Not zero and without the OBJ_DELETED bit, which makes liveFrom return the objects not deleted.
constexpr uint32_t kLiveOnly = 0x80000000u;

// Plans without a fitting object are passed over, and a null segment gives null.
ObjectRec* firstInSegment(SegmentRec* s, uint32_t flags) {
    for (PlanRec* p = s ? s->first : nullptr; p; p = p->next)
        if (ObjectRec* o = liveFrom(p->first, flags)) return o;
    return nullptr;
}
// Tries the rest of the object's own plan first, then the plans after it; it does not go on into
// the next segment.
ObjectRec* nextInSegment(ObjectRec* o, uint32_t flags) {
    if (ObjectRec* n = liveFrom(o->next, flags)) return n;
    for (PlanRec* p = o->plan->next; p; p = p->next)
        if (ObjectRec* n = liveFrom(p->first, flags)) return n;
    return nullptr;
}
} // namespace

// ---- Segments ----
DBSegment* DBfirstSegment(WorkFile* ctx) noexcept {
    Model* m = modelOf(ctx);
    return m ? m->first : nullptr;
}
DBSegment* DBnextSegment(DBSegment* segment) noexcept {
    SegmentRec* s = seg(segment);
    return s ? s->next : nullptr;
}
DBSegment* DBlastSegment(WorkFile* ctx) noexcept {
    Model* m = modelOf(ctx);
    return m ? m->last : nullptr;
}
uint64_t DBcontentGeneration(WorkFile* ctx) noexcept {
    Model* m = modelOf(ctx);
    return m ? m->contentGeneration.load(std::memory_order_relaxed) : 0;
}
DBSegment* DBsegmentFromID(WorkFile* ctx, int number) noexcept {
    Model* m = modelOf(ctx);
    // The range is checked before the cast, because 65536 would otherwise turn into segment 0.
    if (!m || number < 0 || number > 65535) return nullptr;
    auto it = m->byNumber.find(static_cast<uint16_t>(number));
    return it == m->byNumber.end() ? nullptr : it->second;
}
// Returns the existing segment when the number is taken, so it can be called without looking
// first.
DBSegment* DBaddSegment(WorkFile* ctx, int number) noexcept {
    ModelChange change;
    Model* m = modelOf(ctx);
    if (!m || number < 0 || number > 65535) return nullptr;
    try {
        return addSegment(*m, static_cast<uint16_t>(number));
    } catch (...) {
        return nullptr;
    }
}
// The error value is -1 because 0 is a possible segment number.
int DBidFromSegment(DBSegment* segment) noexcept {
    SegmentRec* s = seg(segment);
    return s ? s->number : -1;
}
int DBdeleteSegment(DBSegment* segment) noexcept {
    ModelChange change;
    SegmentRec* s = seg(segment);
    if (!s) return ERR_NO_SEGMENT_CREATED;
    // Taken before the deletion, since s is retired when afterDeletion needs the model.
    // DBdeletePlan and DBdeleteObjectReal do the same.
    Model& m = *s->model;
    destroySegment(m, s);
    afterDeletion(m);
    return 0;
}
int DBsegmentIsSelectable(DBSegment* segment) noexcept {
    SegmentRec* s = seg(segment);
    return s && s->flagWord != 0;
}
// Takes a segment or a plan. DBplanIsSelectable needs both marks, so switching off a segment also
// switches off its plans without changing their own flags.
int DBmodifySegmentSelectability(DBItem* segmentOrPlan, int selectable) noexcept {
    ModelChange change;
    if (SegmentRec* s = seg(segmentOrPlan)) {
        s->flagWord = selectable ? 1 : 0;
        return 0;
    }
    if (PlanRec* p = plan(segmentOrPlan)) {
        if (selectable)
            p->flags |= PLAN_SELECTABLE;
        else
            p->flags &= static_cast<uint8_t>(~PLAN_SELECTABLE);
        return 0;
    }
    return 1;
}
int SYSclearSegment(WorkFile* ctx, DBSegment* segment, int deletePlans) noexcept {
    ModelChange change;
    SegmentRec* s = seg(segment);
    Model* m = modelOf(ctx);
    // The segment must belong to the model of ctx, otherwise records would be returned to the
    // wrong pools.
    if (!s || !m || s->model != m) return 1;
    if (deletePlans) {
        while (s->first)
            destroyPlan(*m, s->first);
    } else {
        // The plans stay in place with their names and properties; only the objects go.
        for (PlanRec* p = s->first; p; p = p->next) {
            while (p->first)
                destroyObject(*m, p->first);
            p->objectCount = 0;
        }
    }
    afterDeletion(*m);
    return 0;
}

// ---- Plans ----
DBPlan* DBfirstPlanOfSegment(DBSegment* segment) noexcept {
    SegmentRec* s = seg(segment);
    return s ? s->first : nullptr;
}
DBPlan* DBnextPlanOfSegment(DBPlan* p) noexcept {
    PlanRec* r = plan(p);
    return r ? r->next : nullptr;
}
// Compares without regard to case and returns the first match.
DBPlan* DBplanOfSegmentByName(DBSegment* segment, const char* name) noexcept {
    SegmentRec* s = seg(segment);
    if (!s || !name) return nullptr;
    for (PlanRec* p = s->first; p; p = p->next)
        if (caseEqual(p->name, name)) return p;
    return nullptr;
}
// Unlike DBaddSegment, a name already taken gives null and not the existing plan. Null also comes
// back for an invalid segment, a null name or an exception.
DBPlan* DBaddPlan(DBSegment* segment, const char* name, int version, double xlow, double ylow, double scale,
                  double xhigh, double yhigh, const char* directory, int writable, int reserved1,
                  int reserved2, int creationFlags, const char* format, double resolution) noexcept {
    ModelChange change;
    (void)reserved1;
    (void)reserved2;
    SegmentRec* s = seg(segment);
    if (!s || !name) return nullptr;
    if (DBplanOfSegmentByName(s, name)) return nullptr; // names are unique per segment, case-blind
    try {
        PlanRec* p = addPlan(s, name);
        p->version = static_cast<int16_t>(version);
        p->xmin = xlow;
        p->ymin = ylow;
        p->xmax = xhigh;
        p->ymax = yhigh;
        p->scale = scale;
        p->directory = directory ? directory : "";
        // A plan read through the local copy of a WebDAV share keeps the share's folder.
        if (std::string shared = davShareNameOf(p->directory); !shared.empty()) p->directory = shared;
        // Cut after the folder has been replaced, so that the limit holds for the name actually
        // stored.
        if (p->directory.size() > 299) p->directory.resize(299);
        p->format = format ? format : "";
        if (p->format.size() > 299) p->format.resize(299);
        // Assigned, not added: a new plan starts without the selectable and modified flags.
        p->flags = writable ? PLAN_WRITABLE : 0;
        p->creationFlags = creationFlags;
        p->resolution = resolution;
        return p;
    } catch (...) {
        return nullptr;
    }
}
int DBdeletePlan(DBPlan* p) noexcept {
    ModelChange change;
    PlanRec* r = plan(p);
    if (!r) return ERR_PLAN_NOT_DELETABLE;
    Model& m = *r->segment->model;
    destroyPlan(m, r);
    afterDeletion(m);
    return 0;
}
int DBdeletePlan(DBPlan* p, DBSegment* segment) noexcept {
    ModelChange change;
    PlanRec* r = plan(p);
    // A null segment skips the ownership test. The call below takes ModelChange a second time, so
    // it has to be possible to nest it.
    if (!r || (segment && r->segment != seg(segment))) return ERR_PLAN_NOT_DELETABLE;
    return DBdeletePlan(p);
}
int DBplanIsSelectable(DBPlan* p) noexcept {
    PlanRec* r = plan(p);
    return r && (r->flags & PLAN_SELECTABLE) && r->segment->flagWord != 0;
}
DBPlan* DBplanOfObject(DBObject* o) noexcept {
    ObjectRec* r = obj(o);
    return r ? r->plan : nullptr;
}
DBSegment* DBownerOfPlan(DBPlan* p) noexcept {
    PlanRec* r = plan(p);
    return r ? r->segment : nullptr;
}

// ---- Objects ----
DBObject* DBfirstObjectOfPlan(DBPlan* p) noexcept {
    PlanRec* r = plan(p);
    return r ? liveFrom(r->first, kLiveOnly) : nullptr;
}
// Steps on from a deleted object too, since flagged objects keep their links. The kind is read
// straight from the record, not through obj().
DBObject* DBnextObjectOfPlan(DBObject* o) noexcept {
    auto* r = static_cast<ObjectRec*>(o);
    if (!r || r->kind != PT_OBJECT) return nullptr;
    return liveFrom(r->next, kLiveOnly);
}
// The last parameter is ignored; `flags` works as described in liveFrom.
DBObject* DBfirstObjectOfPlanFlagged(DBPlan* p, uint32_t flags, int) noexcept {
    PlanRec* r = plan(p);
    return r ? liveFrom(r->first, flags) : nullptr;
}
DBObject* DBnextObjectOfPlanFlagged(DBObject* o, uint32_t flags, int) noexcept {
    ObjectRec* r = obj(o);
    return r ? liveFrom(r->next, flags) : nullptr;
}
DBObject* DBfirstObjectOfSegment(DBSegment* s) noexcept {
    return firstInSegment(seg(s), kLiveOnly);
}
DBObject* DBnextObjectOfSegment(DBObject* o) noexcept {
    ObjectRec* r = obj(o);
    return r ? nextInSegment(r, kLiveOnly) : nullptr;
}
DBObject* DBfirstObjectOfSegmentFlagged(DBSegment* s, uint32_t flags, int) noexcept {
    return firstInSegment(seg(s), flags);
}
DBObject* DBnextObjectOfSegmentFlagged(DBObject* o, uint32_t flags, int) noexcept {
    ObjectRec* r = obj(o);
    return r ? nextInSegment(r, flags) : nullptr;
}
DBObject* DBfirstObjectOfDB(WorkFile* ctx) noexcept {
    Model* m = modelOf(ctx);
    for (SegmentRec* s = m ? m->first : nullptr; s; s = s->next)
        if (ObjectRec* o = firstInSegment(s, kLiveOnly)) return o;
    return nullptr;
}
// Goes through the rest of the segment and then the segments after it. The object passed in may be
// flagged as deleted, so a loop may call DBdeleteObject on it before stepping; before
// DBdeleteObjectReal the next object must be fetched first.
DBObject* DBnextObjectOfDB(DBObject* o) noexcept {
    ObjectRec* r = obj(o);
    if (!r) return nullptr;
    if (ObjectRec* n = nextInSegment(r, kLiveOnly)) return n;
    for (SegmentRec* s = r->plan->segment->next; s; s = s->next)
        if (ObjectRec* n = firstInSegment(s, kLiveOnly)) return n;
    return nullptr;
}

// The identifier is made of the session's system id and a running number of the model. More than
// 200 keys are refused, the limit that DBaddObjectKeys also keeps.
DBObject* DBaddObject(DBPlan* p, const int16_t* keys, int count) noexcept {
    ModelChange change;
    PlanRec* r = plan(p);
    if (!r || count < 0 || count > 200) return nullptr;
    try {
        Model& m = *r->segment->model;
        RootRecord* session = m.session;
        uint32_t high = session ? static_cast<uint32_t>(session->systemId.load()) : 0;
        // Bit 30 is taken out of the first part: a system id of 0x40001234 gives 0x00001234.
        // Without a session the first part is 0.
        ObjectRec* o = addObject(r, keys, count, high & ~0x40000000u, ++m.nextObjectId);
        markChanged(r);
        return o;
    } catch (...) {
        return nullptr;
    }
}
// Takes the identifier from the caller and leaves nextObjectId alone. Note the order of the
// parameters: the second part comes before the first.
DBObject* DBaddTempObject(DBPlan* p, const int16_t* keys, int count, uint32_t second,
                          uint32_t first) noexcept {
    ModelChange change;
    PlanRec* r = plan(p);
    if (!r || count < 0 || count > 200) return nullptr;
    try {
        ObjectRec* o = addObject(r, keys, count, first, second);
        markChanged(r);
        return o;
    } catch (...) {
        return nullptr;
    }
}
// Only flags the object: it stays linked, keeps its elements and remains in the identifier index.
// Deleting it again returns 0 without counting or recording it a second time.
int DBdeleteObject(DBObject* o) noexcept {
    ModelChange change;
    ObjectRec* r = obj(o);
    if (!r) return ERR_NO_OBJECT;
    if (!(r->flagWord & OBJ_DELETED)) {
        r->flagWord |= OBJ_DELETED;
        --r->plan->objectCount;
        markChanged(r->plan);
        if (r->plan->segment->number == SEG_CLASSES) r->plan->segment->model->classesDirty = true;
        recordUndo(*r->plan->segment->model, UndoChange::Deleted, r);
    }
    // Naming the object lets afterDeletion leave selections alone that do not contain it.
    afterDeletion(*r->plan->segment->model, r);
    return 0;
}
int DBdeleteObjectReal(DBObject* o) noexcept {
    ModelChange change;
    ObjectRec* r = obj(o);
    if (!r) return ERR_NO_OBJECT;
    Model& m = *r->plan->segment->model;
    // Has to come first, because the plan is reached through r, which is retired afterwards.
    markChanged(r->plan);
    destroyObject(m, r);
    afterDeletion(m);
    return 0;
}

// On entry `count` holds the room in `keys`, on return the number delivered. With room for 3 and 5
// keys present, 3 are copied and 3 is returned, so a shortened list cannot be told from a complete
// one. A count of 0 or null keys asks for the total.
int DBreturnObjectKeys(DBItem* object, int* count, int16_t* keys) noexcept {
    ObjectRec* r = obj(object);
    if (!r || !count) return 1;
    int n = static_cast<int>(r->keys.size());
    if (*count <= 0 || !keys) {
        *count = n;
        return 0;
    }
    int copy = std::min(n, *count);
    if (copy > 0) std::memcpy(keys, r->keys.data(), static_cast<std::size_t>(copy) * sizeof(int16_t));
    *count = copy;
    return 0;
}
int DBaddObjectKeys(DBObject* object, int count, const int16_t* keys) noexcept {
    ModelChange change;
    ObjectRec* r = obj(object);
    if (!r || count < 0 || (count > 0 && !keys)) return 1;
    // The limit applies to the sum, and nothing is added in part: with 198 keys present, adding 3
    // fails and the list stays as it was.
    if (r->keys.size() + static_cast<std::size_t>(count) > 200) return 1;
    // Called before the change, so that the undo keeps the old keys.
    keepForUndo(r);
    try {
        r->keys.insert(r->keys.end(), keys, keys + count);
    } catch (...) {
        return 1;
    }
    markChanged(r);
    if (r->plan->segment->number == SEG_CLASSES) r->plan->segment->model->classesDirty = true;
    return 0;
}
int DBaddObjectKeys(DBObject* object, int16_t key) noexcept {
    ModelChange change;
    return DBaddObjectKeys(object, 1, &key);
}
int DBdeleteObjectKeys(DBObject* object, int count, const int16_t* keys) noexcept {
    ModelChange change;
    ObjectRec* r = obj(object);
    if (!r || count < 0 || (count > 0 && !keys)) return 1;
    keepForUndo(r);
    for (int i = 0; i < count; ++i) {
        // Each listed key removes one occurrence, the first: from 7, 9, 7 the list {7} leaves 9,
        // 7. Keys not present are skipped without an error.
        auto it = std::find(r->keys.begin(), r->keys.end(), keys[i]);
        if (it != r->keys.end()) r->keys.erase(it);
    }
    markChanged(r);
    if (r->plan->segment->number == SEG_CLASSES) r->plan->segment->model->classesDirty = true;
    return 0;
}
int DBdeleteAllObjectKeys(DBObject* object) noexcept {
    ModelChange change;
    ObjectRec* r = obj(object);
    if (!r) return 1;
    keepForUndo(r);
    r->keys.clear();
    markChanged(r);
    if (r->plan->segment->number == SEG_CLASSES) r->plan->segment->model->classesDirty = true;
    return 0;
}

// A segment as container limits the search to itself, a root searches the whole work file, and
// anything else finds nothing.
DBObject* DBobjectFromID2(DBItem* container, uint32_t second, uint32_t first) noexcept {
    try {
        if (SegmentRec* s = seg(container)) return findObjectById(*s->model, first, second, s);
        if (liveKind(container) == PT_ROOT) {
            Model* m = modelOf(static_cast<WorkFile*>(container));
            return m ? findObjectById(*m, first, second, nullptr) : nullptr;
        }
    } catch (...) {
    }
    return nullptr;
}
DBObject* DBfindID(WorkFile* ctx, uint32_t low, uint32_t high) noexcept {
    Model* m = modelOf(ctx);
    if (!m) return nullptr;
    try {
        // `high` is the first part of the identifier and `low` the second, so the two change
        // places in the call.
        return findObjectById(*m, high, low, nullptr);
    } catch (...) {
        return nullptr;
    }
}

// Moves an object to the front of a plan or right behind another object, or a segment right behind
// another segment. Both sides must belong to the same model. Identifiers, and with them the index,
// stay as they are.
int DBmoveObjectToPlan(DBItem* item, DBItem* anchor) noexcept {
    ModelChange change;
    if (ObjectRec* o = obj(item)) {
        PlanRec* target = plan(anchor);
        ObjectRec* after = obj(anchor);
        if (!target && !after) return 1;
        // An object behind itself is already in place; going on would link it to itself.
        if (after == o) return 0;
        if (after) target = after->plan;
        if (target->segment->model != o->plan->segment->model) return 1;
        keepForUndo(o);
        PlanRec* from = o->plan;
        if (o->prev)
            o->prev->next = o->next;
        else
            from->first = o->next;
        if (o->next)
            o->next->prev = o->prev;
        else
            from->last = o->prev;
        bool live = !(o->flagWord & OBJ_DELETED);
        if (live) --from->objectCount;
        o->plan = target;
        o->prev = after;
        // Read only after the unlinking above. If `after` stood directly before o, its `next`
        // pointed at o until then; now it points at the object that followed.
        o->next = after ? after->next : target->first;
        if (o->next)
            o->next->prev = o;
        else
            target->last = o;
        if (after)
            after->next = o;
        else
            target->first = o;
        // The counts cover objects not deleted, so a flagged object moves without changing either.
        if (live) ++target->objectCount;
        markChanged(from);
        markChanged(target);
        return 0;
    }
    if (SegmentRec* s = seg(item)) {
        SegmentRec* after = seg(anchor);
        if (!after || after->model != s->model) return 1;
        if (after == s) return 0;
        Model& m = *s->model;
        noteContent(m, nullptr); // the work file's order of objects changes
        if (s->prev)
            s->prev->next = s->next;
        else
            m.first = s->next;
        if (s->next)
            s->next->prev = s->prev;
        else
            m.last = s->prev;
        // The segment keeps its number, so the chain need no longer be in ascending order;
        // byNumber still finds it.
        s->prev = after;
        s->next = after->next;
        if (s->next)
            s->next->prev = s;
        else
            m.last = s;
        after->next = s;
        return 0;
    }
    return 1;
}

// Steps along the raw chain and so also returns objects flagged as deleted, unlike
// DBnextObjectOfPlan. It stops at the end of the plan, segment or work file.
DBItem* DBnextBlock(DBItem* item) noexcept {
    switch (liveKind(item)) {
    case PT_OBJECT:
        return static_cast<ObjectRec*>(item)->next;
    case PT_PLAN:
        return static_cast<PlanRec*>(item)->next;
    case PT_SEGMENT:
        return static_cast<SegmentRec*>(item)->next;
    default:
        return nullptr;
    }
}
DBItem* DBpreviousBlock(DBItem* item) noexcept {
    switch (liveKind(item)) {
    case PT_OBJECT:
        return static_cast<ObjectRec*>(item)->prev;
    case PT_PLAN:
        return static_cast<PlanRec*>(item)->prev;
    case PT_SEGMENT:
        return static_cast<SegmentRec*>(item)->prev;
    default:
        return nullptr;
    }
}

// ---- Owners ----
DBSegment* DBownerOfObject(DBObject* o) noexcept {
    ObjectRec* r = obj(o);
    return r ? r->plan->segment : nullptr;
}
// Goes up exactly one step: point to element, element to object, then plan, segment and the
// session's root. An information record leads to the item it is attached to, which may be at any
// level.
DBItem* DBowner(const DBItem* item) noexcept {
    uint16_t k = liveKind(item);
    switch (k) {
    case PT_POINT: {
        PointPlace at;
        return findPoint(item, at) ? at.owner : nullptr;
    }
    case PT_OBJECT:
        return static_cast<const ObjectRec*>(item)->plan;
    case PT_PLAN:
        return static_cast<const PlanRec*>(item)->segment;
    case PT_SEGMENT: {
        Model* m = static_cast<const SegmentRec*>(item)->model;
        return m->session;
    }
    case PT_ROOT:
        return DBowner(static_cast<WorkFile*>(const_cast<DBItem*>(item)));
    case PT_INFORECORD:
        return static_cast<const InfoRecordRec*>(item)->owner;
    default:
        if (isElementKind(k)) return ec(item)->owner;
        return nullptr;
    }
}
DBObject* DBownerOfElement(const DBElement* element) noexcept {
    return isElementKind(liveKind(element)) ? ec(element)->owner : nullptr;
}
DBElement* DBownerOfPoint(const DBPoint* p) noexcept {
    PointPlace at;
    return findPoint(p, at) ? at.owner : nullptr;
}
// Climbs through DBowner and starts with the item itself, so an item of the wanted kind returns at
// once.
DBItem* DBgetAnyOwner(const DBItem* item, uint16_t kind) noexcept {
    DBItem* cur = const_cast<DBItem*>(item);
    // The longest way, from an information record on a point up to the root, passes seven items:
    // record, point, element, object, plan, segment, root. The limit of 8 ends the climb if the
    // owners should form a circle.
    for (int guard = 0; cur && guard < 8; ++guard) {
        uint16_t k = liveKind(cur);
        if (k == PT_NONE) return nullptr;
        if (k == kind) return cur;
        if (k == PT_ROOT && kind == PT_ROOT) return cur;
        cur = DBowner(cur);
    }
    return nullptr;
}

// ---- Elements ----
namespace {
// Begins with e itself, so callers wanting the next element pass its successor. Kind 0 accepts any
// element.
DBElement* scan(DBElement* e, uint16_t kind) {
    for (; e; e = ec(e)->next)
        if (kind == 0 || ec(e)->kind == kind) return e;
    return nullptr;
}
// Info elements, sets and their masters and members are the kinds left out.
bool graphical(uint16_t k) {
    return k == PT_STRING || k == PT_TEXT || k == PT_SYMBOL || k == PT_POINTELEMENT || k == PT_RASTER;
}
DBElement* scanGraphical(DBElement* e) {
    for (; e; e = ec(e)->next)
        if (graphical(ec(e)->kind)) return e;
    return nullptr;
}
template <class H> H* firstOf(DBObject* o, uint16_t kind) {
    ObjectRec* r = obj(o);
    return r ? static_cast<H*>(scan(r->first, kind)) : nullptr;
}
template <class H> H* nextOf(DBElement* e, uint16_t kind) {
    // An element of another kind ends the walk instead of continuing it, so the typed functions
    // cannot be mixed within one loop.
    if (!e || ec(e)->kind != kind) return nullptr;
    return static_cast<H*>(scan(ec(e)->next, kind));
}
} // namespace

DBElement* DBfirstElementOfObject(DBObject* o) noexcept {
    ObjectRec* r = obj(o);
    return r ? r->first : nullptr;
}
DBElement* DBnextElementOfObject(DBElement* e) noexcept {
    if (!e || !isElementKind(ec(e)->kind)) return nullptr;
    return ec(e)->next;
}
DBElement* DBfirstGraphicalElementOfObject(DBObject* o) noexcept {
    ObjectRec* r = obj(o);
    return r ? scanGraphical(r->first) : nullptr;
}
DBElement* DBnextGraphicalElementOfObject(DBElement* e) noexcept {
    if (!e || !isElementKind(ec(e)->kind)) return nullptr;
    return scanGraphical(ec(e)->next);
}
// This pair and the typed pairs after it differ only in the kind: the first function gives null
// for anything but an object, the second goes on from an element of the same kind.
DBString* DBfirstStringElementOfObject(DBObject* o) noexcept {
    return firstOf<DBString>(o, PT_STRING);
}
DBString* DBnextStringElementOfObject(DBString* e) noexcept {
    return nextOf<DBString>(e, PT_STRING);
}
DBText* DBfirstTextElementOfObject(DBObject* o) noexcept {
    return firstOf<DBText>(o, PT_TEXT);
}
DBText* DBnextTextElementOfObject(DBText* e) noexcept {
    return nextOf<DBText>(e, PT_TEXT);
}
DBSymbol* DBfirstSymbolElementOfObject(DBObject* o) noexcept {
    return firstOf<DBSymbol>(o, PT_SYMBOL);
}
DBSymbol* DBnextSymbolElementOfObject(DBSymbol* e) noexcept {
    return nextOf<DBSymbol>(e, PT_SYMBOL);
}
DBPointElement* DBfirstPointElementOfObject(DBObject* o) noexcept {
    return firstOf<DBPointElement>(o, PT_POINTELEMENT);
}
DBPointElement* DBnextPointElementOfObject(DBPointElement* e) noexcept {
    return nextOf<DBPointElement>(e, PT_POINTELEMENT);
}
DBInfo* DBfirstInfoElementOfObject(DBObject* o) noexcept {
    return firstOf<DBInfo>(o, PT_INFO);
}
DBInfo* DBnextInfoElementOfObject(DBInfo* e) noexcept {
    return nextOf<DBInfo>(e, PT_INFO);
}
DBSet* DBfirstSetElementOfObject(DBObject* o) noexcept {
    return firstOf<DBSet>(o, PT_SET);
}
DBSet* DBnextSetElementOfObject(DBSet* e) noexcept {
    return nextOf<DBSet>(e, PT_SET);
}
DBSetMaster* DBfirstMasterElementOfObject(DBObject* o) noexcept {
    return firstOf<DBSetMaster>(o, PT_SETMASTER);
}
DBSetMaster* DBnextMasterElementOfObject(DBSetMaster* e) noexcept {
    return nextOf<DBSetMaster>(e, PT_SETMASTER);
}
DBSetMember* DBfirstMemberElementOfObject(DBObject* o) noexcept {
    return firstOf<DBSetMember>(o, PT_SETMEMBER);
}
DBSetMember* DBnextMemberElementOfObject(DBSetMember* e) noexcept {
    return nextOf<DBSetMember>(e, PT_SETMEMBER);
}

int DBdeleteElement(DBElement* e) noexcept {
    ModelChange change;
    Model* m = nullptr;
    // Besides the kind, liveKind delivers the model here, which is needed even for an element
    // without an owner.
    if (!isElementKind(liveKind(e, &m)) || !m) return ERR_NO_ELEMENT;
    ObjectRec* o = ec(e)->owner;
    // The undo state must be saved before the element is destroyed. Info elements take the path
    // for attributes, the others that for the object.
    if (ec(e)->kind == PT_INFO)
        keepAttributesForUndo(o);
    else
        keepForUndo(o);
    destroyElement(*m, e);
    if (o) {
        // The element may have formed the edge of the box, which therefore has to be computed
        // again.
        staleExtent(o);
        markChanged(o);
    }
    // No object has gone, so just the open items are cleaned and the selections are skipped.
    afterDeletion(*m, nullptr, false);
    return 0;
}

// ---- Open items ----
namespace {
// The position in RootRecord::open: elements of whatever kind share level 3. Roots and information
// records have no level and give -1.
int levelOf(uint16_t k) {
    switch (k) {
    case PT_SEGMENT:
        return 0;
    case PT_PLAN:
        return 1;
    case PT_OBJECT:
        return 2;
    case PT_POINT:
        return 4;
    default:
        return isElementKind(k) ? 3 : -1;
    }
}
RootRecord* openRoot(WorkFile* ctx) {
    return rootOf(ctx);
}
DBItem* getLevel(WorkFile* ctx, int level) {
    RootRecord* r = openRoot(ctx);
    if (!r) return nullptr;
    DBItem* it = r->open[level];
    // An item destroyed since it was opened is forgotten on reading. An object merely flagged as
    // deleted is not caught by this test; afterDeletion closes it.
    if (it && liveKind(it) == PT_NONE) {
        ModelChange change(!onOwnThreadRoot(ctx));
        r->open[level] = nullptr;
        return nullptr;
    }
    return it;
}
// Changes a single level and leaves the others as they are, so unlike DBsetOpen it does not bring
// the owners along. A null item closes the level, and an item belonging to another level is
// refused.
int setLevel(WorkFile* ctx, int level, DBItem* item) {
    ModelChange change(!onOwnThreadRoot(ctx));
    RootRecord* r = openRoot(ctx);
    if (!r) return ERR_NO_WORKFILE;
    if (item && levelOf(DBreturnPointerTypOf(ctx, item)) != level) return ERR_ARGUMENTS;
    r->open[level] = item;
    return 0;
}
} // namespace

// Returns the deepest open item, searching from point up to segment.
DBItem* DBgetOpen(WorkFile* ctx) noexcept {
    for (int l = 4; l >= 0; --l)
        if (DBItem* it = getLevel(ctx, l)) return it;
    return nullptr;
}
// Opens the item together with its owners, or closes everything when the item is null.
int DBsetOpen(WorkFile* ctx, DBItem* item) noexcept {
    ModelChange change(!onOwnThreadRoot(ctx));
    RootRecord* r = openRoot(ctx);
    if (!r) return ERR_NO_WORKFILE;
    if (!item) {
        for (auto& o : r->open)
            o = nullptr;
        return 0;
    }
    int level = levelOf(DBreturnPointerTypOf(ctx, item));
    if (level < 0) return ERR_ARGUMENTS;
    // Deeper levels still belong to what was open before and would not fit the new item.
    for (int l = level + 1; l < 5; ++l)
        r->open[l] = nullptr;
    DBItem* cur = item;
    // Each DBowner step matches one level: an element fills level 3, then its object, plan and
    // segment fill levels 2, 1 and 0.
    for (int l = level; l >= 0 && cur; --l) {
        r->open[l] = cur;
        cur = DBowner(cur);
    }
    return 0;
}
DBSegment* DBgetOpenSegment(WorkFile* ctx) noexcept {
    return static_cast<DBSegment*>(getLevel(ctx, 0));
}
int DBsetOpenSegment(WorkFile* ctx, DBSegment* s) noexcept {
    return setLevel(ctx, 0, s);
}
DBPlan* DBgetOpenPlan(WorkFile* ctx) noexcept {
    return static_cast<DBPlan*>(getLevel(ctx, 1));
}
int DBsetOpenPlan(WorkFile* ctx, DBPlan* p) noexcept {
    return setLevel(ctx, 1, p);
}
DBObject* DBgetOpenObject(WorkFile* ctx) noexcept {
    return static_cast<DBObject*>(getLevel(ctx, 2));
}
int DBsetOpenObject(WorkFile* ctx, DBObject* o) noexcept {
    return setLevel(ctx, 2, o);
}
DBElement* DBgetOpenElement(WorkFile* ctx) noexcept {
    return static_cast<DBElement*>(getLevel(ctx, 3));
}
int DBsetOpenElement(WorkFile* ctx, DBElement* e) noexcept {
    return setLevel(ctx, 3, e);
}
DBPoint* DBgetOpenPoint(WorkFile* ctx) noexcept {
    return static_cast<DBPoint*>(getLevel(ctx, 4));
}
int DBsetOpenPoint(WorkFile* ctx, DBPoint* p) noexcept {
    return setLevel(ctx, 4, p);
}

// The counter is not kept for each work file: ctx only decides between its value and 0, so changes
// made elsewhere move it as well.
uint64_t DBchangeGeneration(WorkFile* ctx) noexcept {
    if (!tervalo::core::sessionOf(ctx)) return 0;
    return tervalo::core::g_changeGeneration.load(std::memory_order_acquire);
}
