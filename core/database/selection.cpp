// The selection list of a root (objects in selection order) and copies and moves of elements and objects.
#include <cmath>
#include <cstring>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/lock.h"
#include "internal/session.h"
#include "selection.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

// Gives the list for changing, copy-on-write. The reference holds only until the next call that
// may replace the list, such as selClear or another selMut, so take it after clearing, not before.
SelectionList& RootRecord::selMut() {
    // Shared with another root: this root's own copy first. A root that shares it reads it only under the
    // core lock, and this change holds the lock exclusively or changes the calling thread's own root.
    if (selectionShare.use_count() > 1) selectionShare = std::make_shared<SelectionList>(*selectionShare);
    // A new number is drawn at every call, even when the caller then alters nothing. A different
    // number therefore means only that the selection may have changed.
    selectionGeneration = nextSelectionGeneration();
    return *selectionShare;
}

// A shared list is left to the other roots and an empty one put in its place, which saves copying
// entries only to drop them. An unshared list is emptied where it stands.
void RootRecord::selClear() {
    if (selectionShare.use_count() > 1)
        selectionShare = std::make_shared<SelectionList>();
    else {
        // The vector holds the order and the set answers membership. Both must name the same
        // objects, so they are emptied together.
        selectionShare->selection.clear();
        selectionShare->selected.clear();
    }
    selectionGeneration = nextSelectionGeneration();
}

namespace {
// The root whose selection this thread walks. DBnextObjectOfSelectionList and DBobjectIsSelected
// are given no root and read it here; it can outlast its root, so they ask rootOf before using it.
thread_local RootRecord* t_walkRoot = nullptr;
// Index in the list of the object handed out last. It is a hint, checked against the object the
// caller passes in.
thread_local std::size_t t_walkIndex = 0;

bool usable(const ObjectRec* o) {
    return o && !(o->flagWord & OBJ_DELETED);
}

// The set decides: an object already selected is not added again and keeps its first place. Adding
// 7, 3, 7 gives the list 7, 3.
void add(SelectionList& s, ObjectRec* o) {
    if (s.selected.insert(o).second) s.selection.push_back(o);
}

// Combines the objects that `match` accepts among `candidates` with the selection by `mode`.
template <class Walk, class Match> int combine(RootRecord* r, int mode, Walk walk, Match match) {
    // `walk` calls its argument for each candidate and `match` accepts or refuses one. The mode is
    // checked before anything is cleared, so a bad mode leaves the selection as it was.
    if (mode < SEL_NOT || mode > SEL_XOR) return ERR_ARGUMENTS;
    // SEL_NEW empties the list and then takes the adding branch below like a plain addition.
    // selMut has to follow, since selClear may have put another list in place.
    if (mode == SEL_NEW) r->selClear();
    SelectionList& s = r->selMut();
    // AND can only shrink the selection, so it tests the objects already in the list and does not
    // call `walk`. The order stays: from A, B, C with A and C accepted, A, C remain.
    if (mode == SEL_AND) {
        std::vector<DBObject*> keep;
        for (DBObject* o : s.selection)
            if (match(static_cast<ObjectRec*>(o)))
                keep.push_back(o);
            else
                s.selected.erase(o);
        s.selection.swap(keep);
        return 0;
    }
    // Removals are gathered and taken out of the list in one pass: one at a time, each would search the list.
    std::unordered_set<const DBObject*> gone;
    // With XOR each mention toggles. An unselected object given twice is added, then erased from
    // the set and dropped from the list at the end; a selected one given twice is taken out and
    // put back.
    walk([&](ObjectRec* o) {
        if (!usable(o) || !match(o)) return;
        // NOT takes this branch for every candidate, so it adds nothing; an object that was not
        // selected makes the erase return 0 and does not enter `gone`.
        if (mode == SEL_NOT || (mode == SEL_XOR && s.selected.count(o))) {
            if (s.selected.erase(o)) gone.insert(o);
        } else if (gone.erase(o)) {
            s.selected.insert(o); // taken out and given again: it keeps its place
        } else {
            add(s, o);
        }
    });
    // Until this pass the list still holds objects that the set has already lost. It brings the
    // two into step again and keeps the order of the rest.
    if (!gone.empty()) std::erase_if(s.selection, [&](const DBObject* o) { return gone.count(o) != 0; });
    return 0;
}

// Every object of the selectable segments and plans.
template <class F> void eachSelectable(Model& m, F f) {
    for (SegmentRec* s = m.first; s; s = s->next) {
        // A flagWord of 0 shuts the whole segment out; DBaddSelectAllSegments sets it to 1. The
        // plan's own PLAN_SELECTABLE flag is asked in addition.
        if (!s->flagWord) continue;
        for (PlanRec* p = s->first; p; p = p->next) {
            if (!(p->flags & PLAN_SELECTABLE)) continue;
            // Objects flagged deleted are handed on too, so the callers filter with usable().
            for (ObjectRec* o = p->first; o; o = o->next)
                f(o);
        }
    }
}

// `*m` is written in either case, but it may be used only when a root comes back: the result is
// null if the root or its model is missing.
RootRecord* rootWithModel(WorkFile* ctx, Model** m) {
    RootRecord* r = rootOf(ctx);
    *m = modelOf(ctx);
    return (r && *m) ? r : nullptr;
}
} // namespace

// Starts a walk and stores its state for this thread, also when the list is empty. There is one
// such state per thread, so a second walk begun inside the first overwrites it.
DBObject* DBfirstObjectOfSelectionList(WorkFile* ctx) noexcept {
    RootRecord* r = rootOf(ctx);
    if (!r) return nullptr;
    t_walkRoot = r;
    t_walkIndex = 0;
    return r->sel().selection.empty() ? nullptr : r->sel().selection.front();
}
DBObject* DBnextObjectOfSelectionList(DBObject* object) noexcept {
    RootRecord* r = t_walkRoot;
    if (!r || !rootOf(r) || !object) return nullptr;
    auto& s = r->sel().selection;
    std::size_t i = t_walkIndex;
    // Normally the object stands at the remembered index and no search is needed. If A is removed
    // from A, B, C while the walk is at B, index 1 now holds C; the search finds B at 0 and the
    // walk goes on to C.
    if (i >= s.size() || s[i] != object) {
        auto it = std::find(s.begin(), s.end(), object);
        if (it == s.end()) {
            // The current object left the selection: go on from where the walk stood.
            i = std::min(t_walkIndex, s.size());
            // The object after the removed one has moved into its index, so it is returned without
            // stepping on. With B removed from A, B, C at index 1, the list is A, C and C comes
            // next; adding 1 would skip it.
            t_walkIndex = i;
            return i < s.size() ? s[i] : nullptr;
        }
        i = static_cast<std::size_t>(it - s.begin());
    }
    t_walkIndex = i + 1;
    return t_walkIndex < s.size() ? s[t_walkIndex] : nullptr;
}
// Gives 0 for an unknown root as well, so the count alone does not tell that case from an empty
// selection.
int DBcountSelectedObjects(WorkFile* ctx) noexcept {
    RootRecord* r = rootOf(ctx);
    return r ? static_cast<int>(r->sel().selection.size()) : 0;
}
uint64_t DBselectionGeneration(WorkFile* ctx) noexcept {
    RootRecord* r = rootOf(ctx);
    return r ? r->selectionGeneration : 0;
}
// With no root given, the calling thread's own thread root comes first, then the root of its last
// walk, then the session root. Starting a walk on another root can thus change the answer on a
// thread without a root of its own.
int DBobjectIsSelected(const DBObject* object) noexcept {
    RootRecord* r = t_walkRoot && rootOf(t_walkRoot) ? t_walkRoot : rootOf(DBsessionRoot());
    if (RootRecord* tr = t_threadRoot; tr && rootOf(tr)) r = tr;
    return r && r->sel().selected.count(object) ? 1 : 0;
}
int DBselectObjectsByObjectlist(WorkFile* ctx, int mode, DBObject* const* objects, int count) noexcept {
    // Changing a selection takes the core lock exclusively unless the root is the calling thread's
    // own. The other selecting calls below follow the same rule.
    ModelChange change(!onOwnThreadRoot(ctx));
    Model* m;
    RootRecord* r = rootWithModel(ctx, &m);
    // A null array is accepted with a count of 0. SEL_NEW and SEL_AND then leave an empty
    // selection, while the other modes change nothing.
    if (!r || count < 0 || (count > 0 && !objects)) return ERR_ARGUMENTS;
    try {
        // Handles that do not name a live object are skipped without an error. The test has to
        // come before the cast, because usable() then reads the record's flags.
        auto live = [&](const DBObject* o) { return DBreturnPointerTypOf(ctx, o) == PT_OBJECT; };
        if (mode != SEL_AND)
            // The list itself is walked: only AND asks whether an object is among the given ones.
            return combine(
                r, mode,
                [&](auto f) {
                    // Objects enter the list in the order of the array, and a repeated one keeps
                    // its first place when adding.
                    for (int i = 0; i < count; ++i) {
                        // Each object's record is read: asked for a few ahead, their reads overlap.
                        if (i + 8 < count) __builtin_prefetch(objects[i + 8]);
                        if (live(objects[i])) f(static_cast<ObjectRec*>(objects[i]));
                    }
                },
                [](ObjectRec*) { return true; });
        // The given handles go into a set so that each selected object costs one look-up and not a
        // search through the array.
        std::unordered_set<const DBObject*> given;
        for (int i = 0; i < count; ++i)
            if (live(objects[i])) given.insert(objects[i]);
        return combine(
            r, mode, [](auto) {}, [&](ObjectRec* o) { return given.count(o) != 0; });
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}
int DBselectObjectsByKeylist(WorkFile* ctx, int mode, const int16_t* keys, int count) noexcept {
    ModelChange change(!onOwnThreadRoot(ctx));
    Model* m;
    RootRecord* r = rootWithModel(ctx, &m);
    if (!r || count < 0 || (count > 0 && !keys)) return ERR_ARGUMENTS;
    try {
        return combine(
            r, mode, [&](auto f) { eachSelectable(*m, f); },
            [&](ObjectRec* o) {
                // One shared key is enough: an object with keys 5 and 9 matches the list 9, 12. An
                // object without keys matches nothing. New objects are listed in the order of
                // segments, plans and objects, not of the keys.
                for (int16_t k : o->keys)
                    if (std::find(keys, keys + count, k) != keys + count) return true;
                return false;
            });
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}
int DBselectObjectsByKeygroup(WorkFile* ctx, int mode, int first, int last) noexcept {
    ModelChange change(!onOwnThreadRoot(ctx));
    Model* m;
    RootRecord* r = rootWithModel(ctx, &m);
    if (!r) return ERR_ARGUMENTS;
    try {
        return combine(
            r, mode, [&](auto f) { eachSelectable(*m, f); },
            [&](ObjectRec* o) {
                // Both ends belong to the range: with 100 to 199, a key of 199 matches. If `first`
                // is greater than `last`, no key matches.
                for (int16_t k : o->keys)
                    if (k >= first && k <= last) return true;
                return false;
            });
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}
int DBselectObjectsByArea(WorkFile* ctx, int mode, double x1, double y1, double x2, double y2) noexcept {
    ModelChange change(!onOwnThreadRoot(ctx));
    Model* m;
    RootRecord* r = rootWithModel(ctx, &m);
    if (!r) return ERR_ARGUMENTS;
    // The two points may be any opposite corners; sorting the coordinates gives the lower and
    // upper bounds the test below needs.
    double ax = std::min(x1, x2), bx = std::max(x1, x2), ay = std::min(y1, y2), by = std::max(y1, y2);
    try {
        return combine(
            r, mode, [&](auto f) { eachSelectable(*m, f); },
            [&](ObjectRec* o) {
                // An extent may be stale, as after DBmoveElement, so it is brought up to date
                // before its bounds are compared.
                freshExtent(o);
                // Bounds that are the wrong way round mark an object without an extent. It matches
                // no area, so SEL_AND drops it.
                if (o->xmax < o->xmin) return false;
                // Overlap is enough, and touching counts: for an area from x 0 to 10, an object
                // from 10 to 20 passes in x and one from 10.5 does not.
                return o->xmax >= ax && o->xmin <= bx && o->ymax >= ay && o->ymin <= by;
            });
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}
// Adds to the selection and does not clear it first, so DBaddSelectAllSelectableSegments can
// simply call it.
int DBselectAllSelectableSegments(WorkFile* ctx) noexcept {
    ModelChange change(!onOwnThreadRoot(ctx));
    Model* m;
    RootRecord* r = rootWithModel(ctx, &m);
    if (!r) return ERR_NO_WORKFILE;
    try {
        SelectionList& s = r->selMut();
        eachSelectable(*m, [&](ObjectRec* o) {
            if (usable(o)) add(s, o);
        });
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}
int DBaddSelectAllSelectableSegments(WorkFile* ctx) noexcept {
    return DBselectAllSelectableSegments(ctx);
}
// Makes every segment selectable and leaves the selection list alone. The flags belong to the
// model that all roots of the session share, so there is no exception here for a thread's own
// root.
int DBaddSelectAllSegments(WorkFile* ctx) noexcept {
    ModelChange change;
    Model* m = modelOf(ctx);
    if (!m) return ERR_NO_WORKFILE;
    for (SegmentRec* s = m->first; s; s = s->next)
        s->flagWord = 1;
    return 0;
}
// Takes the plan's objects whether or not the plan and its segment are selectable, since the
// caller names the plan itself.
int DBaddSelectSegment(WorkFile* ctx, DBPlan* plan) noexcept {
    ModelChange change(!onOwnThreadRoot(ctx));
    RootRecord* r = rootOf(ctx);
    if (!r || DBreturnPointerTypOf(ctx, plan) != PT_PLAN) return ERR_NO_PLAN;
    try {
        SelectionList& s = r->selMut();
        for (ObjectRec* o = static_cast<PlanRec*>(plan)->first; o; o = o->next)
            if (usable(o)) add(s, o);
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}
// As with a single plan, the selectable flags of the segment and its plans are not asked.
int DBaddSelectSegment2(WorkFile* ctx, DBSegment* segment) noexcept {
    ModelChange change(!onOwnThreadRoot(ctx));
    RootRecord* r = rootOf(ctx);
    if (!r || DBreturnPointerTypOf(ctx, segment) != PT_SEGMENT) return ERR_NO_SEGMENT;
    try {
        SelectionList& s = r->selMut();
        for (PlanRec* p = static_cast<SegmentRec*>(segment)->first; p; p = p->next)
            for (ObjectRec* o = p->first; o; o = o->next)
                if (usable(o)) add(s, o);
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}
int DBtakeSelectionOf(WorkFile* to, WorkFile* from) noexcept {
    RootRecord* t = rootOf(to);
    RootRecord* f = rootOf(from);
    // `to` must be the calling thread's own root, because its fields are written without the
    // exclusive lock. Both roots must be of one session, since the list holds handles into that
    // session's model.
    if (!t || !f || t == f || !onOwnThreadRoot(to) || sessionOf(to) != sessionOf(from)) return ERR_ARGUMENTS;
    // Reading `from` needs the core lock in either mode (its changes take the exclusive one); `to` is this
    // thread's own. The list is shared, not copied, until either root changes it.
    enterWorkFile(to);
    t->selectionShare = f->selectionShare;
    // The number goes along with the list, so both roots report the same generation until one of
    // them changes its selection.
    t->selectionGeneration = f->selectionGeneration;
    leaveWorkFile(to);
    return 0;
}
int DBdeselectAll(WorkFile* ctx) noexcept {
    ModelChange change(!onOwnThreadRoot(ctx));
    RootRecord* r = rootOf(ctx);
    if (!r) return ERR_NO_WORKFILE;
    r->selClear();
    return 0;
}
// The array comes from Malloc, passes to the caller and ends with a null. An empty selection gives
// an array with the null alone; a null result means no root or no memory.
DBObject** DBsaveSelection(WorkFile* ctx) noexcept {
    RootRecord* r = rootOf(ctx);
    if (!r) return nullptr;
    const auto& list = r->sel().selection;
    auto** a = static_cast<DBObject**>(Malloc((list.size() + 1) * sizeof(DBObject*)));
    if (!a) return nullptr;
    for (std::size_t i = 0; i < list.size(); ++i)
        a[i] = list[i];
    a[list.size()] = nullptr;
    return a;
}
// The saved form of DBsaveSelectionEx: a header word, then per object four entries of 16 bits each with bit
// 16 set (so that no entry is 0 before the end), then 0. Handles give the pointer's four 16-bit parts,
// identifiers the first and second word's. An empty selection is the end entry alone. The header tells this
// form from DBsaveSelection's pointer array: the upper half of a user-space pointer never has bit 16 set.
namespace {
constexpr uint32_t kSavedHandles = 0x53450001u, kSavedIds = 0x53450002u;
// Marks an entry as used: a 16-bit part of 0 is stored as 0x10000 and cannot be taken for the end
// entry.
constexpr uint32_t kPartBit = 0x10000u;

// Writes the highest 16 bits first. 0x0000000500000007 becomes 0x10000, 0x10005, 0x10000, 0x10007.
void putParts(std::vector<uint32_t>& out, uint64_t v) {
    for (int k = 3; k >= 0; --k)
        out.push_back(kPartBit | static_cast<uint32_t>((v >> (16 * k)) & 0xFFFFu));
}
// The reverse of putParts: it reads four entries, highest first, and masks off the marking bit.
// The caller makes sure that four entries are there.
uint64_t getParts(const uint32_t* p) {
    uint64_t v = 0;
    for (int k = 0; k < 4; ++k)
        v = (v << 16) | (p[k] & 0xFFFFu);
    return v;
}
} // namespace

uint32_t* DBsaveSelectionEx(WorkFile* ctx, int byIdentifier) noexcept {
    RootRecord* r = rootOf(ctx);
    if (!r) return nullptr;
    try {
        std::vector<uint32_t> out;
        const auto& list = r->sel().selection;
        // An empty selection gets no header, so its first word is 0 and DBrestoreSelection stops
        // there.
        if (!list.empty()) out.push_back(byIdentifier ? kSavedIds : kSavedHandles);
        for (DBObject* o : list) {
            auto* rec = static_cast<ObjectRec*>(o);
            // The first word of the identifier goes into the upper 32 bits, where
            // DBrestoreSelection looks for it. It is widened before the shift, since a shift by 32
            // needs a 64-bit value.
            putParts(out, byIdentifier ? (static_cast<uint64_t>(rec->idFirst) << 32) | rec->idSecond
                                       : static_cast<uint64_t>(reinterpret_cast<uintptr_t>(o)));
        }
        out.push_back(0);
        auto* a = static_cast<uint32_t*>(Malloc(out.size() * sizeof(uint32_t)));
        if (a) std::memcpy(a, out.data(), out.size() * sizeof(uint32_t));
        return a;
    } catch (...) {
        return nullptr;
    }
}

// Replaces the selection by a saved one in either form, in the saved order. The saved memory is
// only read and stays with the caller.
int DBrestoreSelection(WorkFile* ctx, const void* saved) noexcept {
    ModelChange change(!onOwnThreadRoot(ctx));
    RootRecord* r = rootOf(ctx);
    if (!r) return ERR_NO_WORKFILE;
    // Cleared before the input is looked at, so a null or empty saved form leaves nothing
    // selected.
    r->selClear();
    if (!saved) return 0;
    try {
        SelectionList& s = r->selMut();
        auto* w = static_cast<const uint32_t*>(saved);
        // DBsaveSelectionEx writes an empty selection as its end entry alone, 4 bytes; an empty pointer array
        // begins with 0 as well. Neither may be read as a pointer.
        if (w[0] == 0) return 0;
        // The lower half of a pointer could equal a header value by chance, so the second word
        // decides. It can be read here: with a first word other than 0, both forms are longer than
        // one word.
        if ((w[0] == kSavedHandles || w[0] == kSavedIds) && (w[1] & kPartBit)) {
            Model* m = modelOf(ctx);
            // The tests stop at the first 0, so the end entry is not read past.
            for (const uint32_t* p = w + 1; p[0] && p[1] && p[2] && p[3]; p += 4) {
                uint64_t v = getParts(p);
                ObjectRec* o = nullptr;
                if (w[0] == kSavedIds) {
                    if (m)
                        o = findObjectById(*m, static_cast<uint32_t>(v >> 32), static_cast<uint32_t>(v),
                                           nullptr);
                } else {
                    auto* h = reinterpret_cast<DBObject*>(static_cast<uintptr_t>(v));
                    // The object may have gone since the selection was saved, so the handle is
                    // checked before it is used as a record; one that no longer names an object is
                    // left out.
                    if (DBreturnPointerTypOf(ctx, h) == PT_OBJECT) o = static_cast<ObjectRec*>(h);
                }
                if (o && usable(o)) add(s, o);
            }
            return 0;
        }
        for (auto* p = static_cast<DBObject* const*>(saved); *p; ++p)
            if (DBreturnPointerTypOf(ctx, *p) == PT_OBJECT && usable(static_cast<ObjectRec*>(*p)))
                add(s, static_cast<ObjectRec*>(*p));
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}

// ---- Copies and moves ----
// A transformation: scale (a factor 0 counts as 1), rotate by `angle` about the origin, then shift.
namespace {
// Example: scale 2, a quarter turn and a shift of 10 in x take the point (1, 0) to (2, 0), then
// (0, 2), then (10, 2), up to rounding. The rotation leaves z alone; z is only scaled and shifted.
struct Transform {
    double sx, sy, sz, dx, dy, dz, c, s;
    Transform(double a, double b, double z, double ddx, double ddy, double ddz, double angle)
        : sx(a == 0 ? 1 : a), sy(b == 0 ? 1 : b), sz(z == 0 ? 1 : z), dx(ddx), dy(ddy), dz(ddz),
          c(std::cos(angle)), s(std::sin(angle)) {}
    void apply(double& x, double& y, double& z) const {
        // Both scaled values are taken before x is written, because the line for y needs the old x
        // as well.
        double px = x * sx, py = y * sy;
        x = px * c - py * s + dx;
        y = px * s + py * c + dy;
        z = z * sz + dz;
    }
};
void transformPoints(Model& m, ChainRef c, const Transform& t) {
    PointBlock* b = c.get();
    if (!b) return;
    if (!b->has(PCOL_Z)) {
        // The points' z of 0 moves as well: a column of its own when it does not stay 0.
        double x = 0, y = 0, z = 0;
        t.apply(x, y, z);
        // The bits are compared, not the values, so a negative zero counts as a change and gets
        // its column too.
        if (std::bit_cast<uint64_t>(z) != 0) {
            // First each point gets the new z with its old x and y; the second loop then moves x
            // and y. One z serves them all, as each starts from 0 and the result does not depend
            // on x or y.
            for (uint32_t i = 0; i < b->count; ++i)
                setCoordinates(m, c, i, b->x(i), b->y(i), z);
            // Fetched again, because the calls above may have given the chain another block.
            b = c.get();
            for (uint32_t i = 0; i < b->count; ++i) {
                double px = b->x(i), py = b->y(i), pz = 0;
                t.apply(px, py, pz);
                b->xy()[2 * i] = px;
                b->xy()[2 * i + 1] = py;
            }
            return;
        }
    }
    double* xy = b->xy();
    // Without a z column the loop works on a throw-away 0; this point is reached only if the moved
    // z stays 0.
    double* zs = b->has(PCOL_Z) ? b->zs() : nullptr;
    for (uint32_t i = 0; i < b->count; ++i) {
        double z = zs ? zs[i] : 0;
        t.apply(xy[2 * i], xy[2 * i + 1], z);
        if (zs) zs[i] = z;
    }
}
// Text and symbols hold an angle of their own besides their points, and it has to turn with them.
// The sum is not brought back into one turn.
void rotateAngle(DBElement* e, double angle) {
    if (ec(e)->kind == PT_TEXT) static_cast<TextRec*>(e)->angle += static_cast<float>(angle);
    if (ec(e)->kind == PT_SYMBOL) static_cast<SymbolRec*>(e)->angle += static_cast<float>(angle);
}
template <class T> T* cloneInto(Pool<T>& pool, const T* src, ObjectRec* target) {
    T* d = pool.make();
    uint16_t kind = src->c.kind;
    // Copy the fields of the kind, then give the copy its own links.
    if constexpr (std::is_copy_assignable_v<T>) {
        *d = *src;
    }
    // The assignment above also copied the source's owner and chain links. They are reset before
    // linking, and the kind, flags and identifier are then set again by hand.
    d->c = ElemCommon{};
    // The copy takes its points through copyChain, never the block of the source.
    if constexpr (requires { d->points; }) d->points = nullptr;
    d->c.kind = kind;
    d->c.sysFlags = src->c.sysFlags;
    d->c.idFirst = src->c.idFirst;
    d->c.idSecond = src->c.idSecond;
    linkElement(target, d);
    return d;
}
// The points of the chain `from` into the chain `into`, moved by `t`, with their records when asked.
void copyChain(Model& m, ChainRef from, ChainRef into, ObjectRec* target, const Transform& t, bool records) {
    const uint32_t n = from.size();
    if (!n) return;
    std::vector<PointData> pts(n);
    for (uint32_t i = 0; i < n; ++i) {
        PointData& q = pts[i];
        q = from.get()->get(i);
        t.apply(q.x, q.y, q.z);
    }
    // Point i of the source becomes point base + i of the target chain; the records below are
    // assigned by that.
    const uint32_t base = into.size();
    appendPoints(m, into, n, pts.data());
    for (const PointData& q : pts)
        growExtent(target, q.x, q.y);
    if (!records || m.infoRecords.empty()) return;
    for (uint32_t i = 0; i < n; ++i) {
        // Records are keyed by a point's handle, so a point without a known handle has none to
        // copy. Asking only for known handles avoids making new ones for the source.
        uint64_t h = knownHandle(from, i);
        auto key = reinterpret_cast<const void*>(static_cast<uintptr_t>(h));
        if (!h || !m.infoRecords.count(key)) continue;
        if (DBPoint* q = pointHandle(into, base + i)) copyRecords(m, key, q);
    }
}
// Makes a separate pair of colour sets, which the copy then owns; a source without colours gives
// null.
ColourSet* copyColours(const std::unique_ptr<ColourSet[]>& c) {
    if (!c) return nullptr;
    auto* n = new ColourSet[2];
    n[0] = c[0];
    n[1] = c[1];
    return n;
}
} // namespace

namespace tervalo::core::db {
// Makes the record by kind, links it into `target`, then adds the moved points, the angle and, if
// asked, the information records. `tr` holds sx, sy, sz, dx, dy, dz and angle in that order. The
// copy keeps the identifier of its source.
DBElement* copyElementInto(Model& m, DBElement* e, ObjectRec* target, const double tr[7], bool records) {
    DBElement* d = nullptr;
    switch (ec(e)->kind) {
    case PT_STRING: {
        auto* s = static_cast<StringRec*>(e);
        StringRec* n = m.strings.make();
        n->c.kind = PT_STRING;
        n->dimension = s->dimension, n->dky = s->dky, n->dka = s->dka, n->hatching = s->hatching;
        n->colours.reset(copyColours(s->colours));
        d = n;
        break;
    }
    case PT_TEXT: {
        auto* s = static_cast<TextRec*>(e);
        TextRec* n = m.texts.make();
        n->c.kind = PT_TEXT;
        n->flags = s->flags, n->dky = s->dky, n->dka = s->dka, n->font = s->font, n->mode = s->mode;
        n->size = s->size, n->angle = s->angle, n->beta = s->beta, n->length = s->length;
        n->baseWord1 = s->baseWord1, n->baseWord2 = s->baseWord2;
        n->baseIdFirst = s->baseIdFirst, n->baseIdSecond = s->baseIdSecond;
        n->text = s->text;
        n->colours.reset(copyColours(s->colours));
        d = n;
        break;
    }
    case PT_SYMBOL:
        d = cloneInto(m.symbols, static_cast<SymbolRec*>(e), target);
        break;
    case PT_POINTELEMENT:
        d = cloneInto(m.pointElements, static_cast<PointElemRec*>(e), target);
        break;
    case PT_RASTER: {
        auto* s = static_cast<RasterRec*>(e);
        RasterRec* n = m.rasters.make();
        n->c.kind = PT_RASTER;
        n->flags = s->flags, n->type = s->type, n->width = s->width, n->height = s->height, n->dky = s->dky;
        n->file = s->file, n->fileFormat = s->fileFormat, n->data = s->data;
        if (s->colourTable) n->colourTable = std::make_unique<ColourTable>(*s->colourTable);
        n->x1 = s->x1, n->y1 = s->y1, n->x2 = s->x2, n->y2 = s->y2;
        d = n;
        break;
    }
    case PT_INFO: {
        auto* s = static_cast<InfoRec*>(e);
        InfoRec* n = m.infos.make();
        n->c.kind = PT_INFO;
        n->valueKind = s->valueKind, n->name = s->name, n->value = s->value;
        d = n;
        break;
    }
    case PT_SET: {
        auto* s = static_cast<SetRec*>(e);
        SetRec* n = m.sets.make();
        n->c.kind = PT_SET;
        n->name = s->name, n->flags = s->flags;
        d = n; // relations are not copied: a copy is a new, empty set
        break;
    }
    default:
        return nullptr; // set entries belong to their set
    }
    // cloneInto has already linked symbols and point elements; linking them a second time would
    // damage the chain, so only records still without an owner are linked here.
    if (ec(d)->owner == nullptr) {
        ec(d)->sysFlags = ec(e)->sysFlags;
        ec(d)->idFirst = ec(e)->idFirst;
        ec(d)->idSecond = ec(e)->idSecond;
        linkElement(target, d);
    }
    Transform t(tr[0], tr[1], tr[2], tr[3], tr[4], tr[5], tr[6]);
    copyChain(m, pointChain(e), pointChain(d), target, t, records);
    // A raster also has a clip chain and two corner points outside its point chain, and these must
    // follow the same transformation.
    if (ec(d)->kind == PT_RASTER) {
        auto* n = static_cast<RasterRec*>(d);
        copyChain(m, clipChain(static_cast<RasterRec*>(e)), clipChain(n), target, t, records);
        double z = 0;
        t.apply(n->x1, n->y1, z);
        t.apply(n->x2, n->y2, z);
    }
    rotateAngle(d, tr[6]);
    if (records) copyRecords(m, e, d);
    return d;
}
} // namespace tervalo::core::db

DBElement* DBcopyElement(DBElement* element, DBObject* target, double sx, double sy, double sz, double dx,
                         double dy, double dz, double angle, int flags) noexcept {
    ModelChange change;
    Model* m = nullptr;
    if (!isElementKind(liveKind(element, &m)) || !m) return nullptr;
    ObjectRec* t = as<ObjectRec>(target, PT_OBJECT);
    // The copy is made from the element's model, so the target object has to belong to that same
    // model.
    if (!t || t->plan->segment->model != m) return nullptr;
    // Has to come before the copy is linked in, so that undo gets the target as it was.
    keepForUndo(t);
    try {
        const double tr[7] = {sx, sy, sz, dx, dy, dz, angle};
        // Bit 0 of `flags` asks for the information records to be copied too; other bits are
        // ignored.
        DBElement* d = copyElementInto(*m, element, t, tr, flags & 1);
        if (d) markChanged(t);
        return d;
    } catch (...) {
        return nullptr;
    }
}
DBObject* DBcopyObject(DBObject* object, DBPlan* plan, double sx, double sy, double sz, double dx, double dy,
                       double dz, double angle, int flags) noexcept {
    ModelChange change;
    ObjectRec* o = as<ObjectRec>(object, PT_OBJECT);
    PlanRec* p = as<PlanRec>(plan, PT_PLAN);
    if (!o || !p || p->segment->model != o->plan->segment->model) return nullptr;
    try {
        Model& m = *p->segment->model;
        auto* n = static_cast<ObjectRec*>(DBaddObject(p, o->keys.data(), static_cast<int>(o->keys.size())));
        if (!n) return nullptr;
        const double tr[7] = {sx, sy, sz, dx, dy, dz, angle};
        // Elements of a kind that copyElementInto does not copy return null and are passed over;
        // the rest of the object is still copied.
        for (DBElement* e = o->first; e; e = ec(e)->next)
            copyElementInto(m, e, n, tr, flags & 1);
        if (flags & 1) copyRecords(m, o, n);
        n->extentKind = o->extentKind;
        return n;
    } catch (...) {
        return nullptr;
    }
}
// Changes the element in place and returns 0, or 1 if the handle is not a live element or the
// points could not be changed.
int DBmoveElement(DBElement* element, double sx, double sy, double sz, double dx, double dy, double dz,
                  double angle) noexcept {
    ModelChange change;
    Model* m = nullptr;
    if (!isElementKind(liveKind(element, &m)) || !m) return 1;
    keepForUndo(ec(element)->owner);
    Transform t(sx, sy, sz, dx, dy, dz, angle);
    try {
        transformPoints(*m, pointChain(element), t);
        if (ec(element)->kind == PT_RASTER)
            transformPoints(*m, clipChain(static_cast<RasterRec*>(element)), t);
    } catch (...) {
        return 1;
    }
    if (ec(element)->kind == PT_RASTER) {
        auto* r = static_cast<RasterRec*>(element);
        double z = 0;
        t.apply(r->x1, r->y1, z);
        t.apply(r->x2, r->y2, z);
    }
    rotateAngle(element, angle);
    if (ObjectRec* o = ec(element)->owner) {
        // Growing the extent, as copyChain does, would not be enough here: the element may have
        // left the edge of the old extent. It is marked stale and worked out again when next
        // needed.
        staleExtent(o);
        markChanged(o);
    }
    return 0;
}
