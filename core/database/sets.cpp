// Sets: a set element on an object ties master and member objects together; each related object carries an
// entry element (master 20, member 22) that names the set by the identifier of the set's object.
//
// Invariant: a relation's `entry` and the entry's `set` point at each other, or both are none (the related
// object is not loaded, or the set or entry was destroyed). Relations keep the related object's identifier,
// so a saved set finds its objects again when the work file is loaded (relinkSets).
#include <cstring>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/lock.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
// Gives null for an item that is not a set; each call below that takes a set checks for that null
// before using it.
SetRec* setOf(const DBItem* s) {
    return as<SetRec>(s, PT_SET);
}
ObjectRec* obj(const DBItem* o) {
    return as<ObjectRec>(o, PT_OBJECT);
}
// Follows object, plan, segment and model without a null check, so the object must already belong
// to a plan in a segment.
Model& modelOfObject(ObjectRec* o) {
    return *o->plan->segment->model;
}

// Only the two specialisations below have a body. Each takes a record from its own store in the
// model and stamps the kind that later lookups test.
template <class E> E* makeEntry(Model& m);
template <> SetEntryRec* makeEntry<SetEntryRec>(Model& m) {
    SetEntryRec* e = m.masters.make();
    e->c.kind = PT_SETMASTER;
    return e;
}
template <> SetMemberRec* makeEntry<SetMemberRec>(Model& m) {
    SetMemberRec* e = m.members.make();
    e->c.kind = PT_SETMEMBER;
    return e;
}

// Works in two ways. With a loaded object it makes an entry there and a relation that point at
// each other. Without one it stores only the identifier and returns null, so null from the public
// add calls can also mean that the relation was added without an entry. Existing relations are not
// searched, so adding an object twice gives two relations.
template <class E> E* relate(ObjectRec* related, SetRec* s, uint32_t first, uint32_t second, bool master) {
    // `master` must agree with E (true for SetEntryRec, false for SetMemberRec), because
    // firstEntry and nextEntry cast what this list holds to E.
    auto& list = master ? s->masters : s->members;
    ObjectRec* setObject = s->c.owner;
    Relation rel;
    if (related) {
        rel.object = related;
        rel.idFirst = related->idFirst;
        rel.idSecond = related->idSecond;
        E* e = makeEntry<E>(modelOfObject(related));
        e->set = s;
        // The entry names the object that carries the set, not its own object; relinkSets compares
        // this identifier after a load.
        e->setIdFirst = setObject->idFirst;
        e->setIdSecond = setObject->idSecond;
        linkElement(related, e);
        rel.entry = e;
        list.push_back(rel);
        // Both objects are marked: the entry sits on the related one and the relation list on the
        // set's.
        markChanged(related);
        markChanged(setObject);
        return e;
    }
    rel.idFirst = first;
    rel.idSecond = second;
    list.push_back(rel);
    markChanged(setObject);
    return nullptr;
}

// Returns the full length of the list, not the number written. With 5 relations and capacity 3,
// three are filled and 5 is returned; a null `out` just asks for the count.
int relations(const SetRec* s, const std::vector<Relation>& list, SetRelation* out, int capacity) {
    (void)s;
    int n = static_cast<int>(list.size());
    if (!out) return n;
    for (int i = 0; i < n && i < capacity; ++i) {
        ObjectRec* o = list[static_cast<std::size_t>(i)].object;
        // The kind is tested before the flags are read. A deleted or dead object still takes its
        // slot, with a null pointer and its stored identifier.
        bool live = o && liveKind(o) == PT_OBJECT && !(o->flagWord & OBJ_DELETED);
        out[i].object = live ? o : nullptr;
        out[i].idFirst = list[static_cast<std::size_t>(i)].idFirst;
        out[i].idSecond = list[static_cast<std::size_t>(i)].idSecond;
    }
    return n;
}

// Returns 0 only when the set is alive and its object is not deleted. On the other paths with a
// non-null `out` the result is 1, but the identifier is still filled in, so a caller can name a
// set that is not loaded.
template <class E> int setOfEntry(const E* e, SetRelation* out) {
    if (!out) return 1;
    std::memset(out, 0, sizeof *out);
    out->idFirst = e->setIdFirst;
    out->idSecond = e->setIdSecond;
    SetRec* s = e->set;
    if (!s || liveKind(s) != PT_SET) return 1;
    ObjectRec* o = s->c.owner;
    if (o->flagWord & OBJ_DELETED) return 1;
    out->object = o;
    return 0;
}

// The entry of the relation after `e` in its set's list.
template <class E> E* nextEntry(E* e, bool master) {
    // An entry that is not paired with a set has no list to walk, so the walk ends here.
    if (!e || !e->set) return nullptr;
    auto& list = master ? e->set->masters : e->set->members;
    bool seen = false;
    for (Relation& r : list) {
        // Tested before `seen` is set for the same relation, so `e` itself is not returned. With
        // entries A, none, B, the call for A skips the gap and gives B.
        if (seen && r.entry) return static_cast<E*>(r.entry);
        if (r.entry == e) seen = true;
    }
    return nullptr;
}
// Starts the walk that nextEntry continues. Relations without an entry are passed over, so a walk
// can yield fewer items than the relation count.
template <class E> E* firstEntry(SetRec* s, bool master) {
    if (!s) return nullptr;
    for (Relation& r : master ? s->masters : s->members)
        if (r.entry) return static_cast<E*>(r.entry);
    return nullptr;
}

// A reverse entry on `object` for the set on the object with identifier (first, second).
template <class E> E* reverseEntry(ObjectRec* o, uint32_t first, uint32_t second, bool master) {
    Model& m = modelOfObject(o);
    E* e = makeEntry<E>(m);
    // Stored before the search, so an entry that finds no set now can still be paired by
    // relinkSets later.
    e->setIdFirst = first;
    e->setIdSecond = second;
    linkElement(o, e);
    if (ObjectRec* so = findObjectById(m, first, second, nullptr)) {
        for (DBElement* x = so->first; x; x = ec(x)->next) {
            if (ec(x)->kind != PT_SET) continue;
            auto* s = static_cast<SetRec*>(x);
            // Takes the first relation that names this object and has no entry yet. No relation is
            // added to a set here; one that already has an entry is left to it.
            for (Relation& r : master ? s->masters : s->members)
                if (!r.entry && r.idFirst == o->idFirst && r.idSecond == o->idSecond) {
                    // Both directions are set together, which keeps the invariant between relation
                    // and entry.
                    r.entry = e;
                    r.object = o;
                    e->set = s;
                    markChanged(o);
                    return e;
                }
        }
    }
    // Reached when no waiting relation was found: the entry stays on the object with its `set`
    // empty and is still returned.
    markChanged(o);
    return e;
}
} // namespace

namespace tervalo::core::db {
// After a load: every relation finds its object and that object's entry naming the set's object.
void relinkSets(Model& m) {
    for (SegmentRec* sg = m.first; sg; sg = sg->next)
        for (PlanRec* p = sg->first; p; p = p->next)
            for (ObjectRec* o = p->first; o; o = o->next)
                for (DBElement* x = o->first; x; x = ec(x)->next) {
                    if (ec(x)->kind != PT_SET) continue;
                    auto* s = static_cast<SetRec*>(x);
                    // Pass 0 handles masters and pass 1 members; the list and the wanted entry
                    // kind must switch together.
                    for (int pass = 0; pass < 2; ++pass)
                        for (Relation& r : pass == 0 ? s->masters : s->members) {
                            // Pairs that already exist are kept, so running this again only fills
                            // gaps.
                            if (r.entry) continue;
                            ObjectRec* ro = findObjectById(m, r.idFirst, r.idSecond, nullptr);
                            if (!ro) continue;
                            uint16_t want = pass == 0 ? PT_SETMASTER : PT_SETMEMBER;
                            for (DBElement* y = ro->first; y; y = ec(y)->next) {
                                if (ec(y)->kind != want) continue;
                                // A change to the fields of SetEntryRec or SetMemberRec must be
                                // made in both, or pass 1 would read `set` and the identifier from
                                // the wrong place.
                                auto* e = reinterpret_cast<SetEntryRec*>(y); // same layout for both kinds
                                // An entry taken by one relation is not given to another. If an
                                // object is listed twice and has two matching entries, the first
                                // relation takes the first and the second takes the next.
                                if (e->set || e->setIdFirst != o->idFirst || e->setIdSecond != o->idSecond)
                                    continue;
                                e->set = s;
                                r.entry = y;
                                r.object = ro;
                                break;
                            }
                        }
                }
}
} // namespace tervalo::core::db

DBSet* DBaddSet(DBObject* object, const char* name, int flags) noexcept {
    ModelChange change;
    ObjectRec* o = obj(object);
    if (!o) return nullptr;
    try {
        SetRec* s = modelOfObject(o).sets.make();
        s->c.kind = PT_SET;
        // A null name becomes an empty one, since a std::string must not be assigned from a null
        // pointer.
        s->name = name ? name : "";
        // Longer names are cut by bytes: 120 bytes keep the first 99.
        if (s->name.size() > 99) s->name.resize(99);
        s->flags = flags;
        linkElement(o, s);
        markChanged(o);
        return s;
    } catch (...) {
        // The function is noexcept, so an exception that got past this handler would end the
        // program.
        return nullptr;
    }
}
// Names are not checked for uniqueness when a set is added, so with equal names the first in
// element order is found.
DBSet* DBfindSetElementByName(DBObject* object, const char* name) noexcept {
    ObjectRec* o = obj(object);
    if (!o || !name) return nullptr;
    for (DBElement* e = o->first; e; e = ec(e)->next)
        if (ec(e)->kind == PT_SET && caseEqual(static_cast<SetRec*>(e)->name, name))
            return static_cast<DBSet*>(e);
    return nullptr;
}
int DBreturnSetSettings(const DBSet* set, SetSettings* r, int) noexcept {
    SetRec* s = setOf(set);
    if (!s || !r) return 1;
    std::memset(r, 0, sizeof *r);
    SYSstrlcpy(r->name, s->name.c_str(), sizeof r->name);
    r->flags = s->flags;
    // The counts include relations whose object is not loaded.
    r->masterCount = static_cast<int32_t>(s->masters.size());
    r->memberCount = static_cast<int32_t>(s->members.size());
    return 0;
}
DBSetMaster* DBaddMasterElement(DBObject* master, DBSet* set, uint32_t first, uint32_t second) noexcept {
    ModelChange change;
    SetRec* s = setOf(set);
    ObjectRec* o = master ? obj(master) : nullptr;
    // A null master is allowed and selects the identifier form; a non-null pointer that is not an
    // object fails. `first` and `second` matter only in the null case.
    if (!s || (master && !o)) return nullptr;
    try {
        return relate<SetEntryRec>(o, s, first, second, true);
    } catch (...) {
        return nullptr;
    }
}
DBSetMember* DBaddMemberElement(DBObject* member, DBSet* set, uint32_t first, uint32_t second) noexcept {
    ModelChange change;
    SetRec* s = setOf(set);
    ObjectRec* o = member ? obj(member) : nullptr;
    if (!s || (member && !o)) return nullptr;
    try {
        return relate<SetMemberRec>(o, s, first, second, false);
    } catch (...) {
        return nullptr;
    }
}
// The identifier comes as `second`, then `first`, the reverse of DBaddMasterElement: passing 7, 0
// means first 0 and second 7.
DBSetMaster* DBaddMaster(DBObject* object, uint32_t second, uint32_t first) noexcept {
    ModelChange change;
    ObjectRec* o = obj(object);
    if (!o) return nullptr;
    try {
        return reverseEntry<SetEntryRec>(o, first, second, true);
    } catch (...) {
        return nullptr;
    }
}
// Takes the identifier halves in the same reversed order as DBaddMaster.
DBSetMember* DBaddMember(DBObject* object, uint32_t second, uint32_t first) noexcept {
    ModelChange change;
    ObjectRec* o = obj(object);
    if (!o) return nullptr;
    try {
        return reverseEntry<SetMemberRec>(o, first, second, false);
    } catch (...) {
        return nullptr;
    }
}
// An invalid set gives 0, the same as a set without members.
int DBreturnSetMembers(const DBSet* set, SetRelation* entries, int capacity) noexcept {
    SetRec* s = setOf(set);
    return s ? relations(s, s->members, entries, capacity) : 0;
}
int DBreturnSetMasters(const DBSet* set, SetRelation* entries, int capacity) noexcept {
    SetRec* s = setOf(set);
    return s ? relations(s, s->masters, entries, capacity) : 0;
}
// For an invalid entry `set` is left untouched, unlike the case of an unpaired entry, where it is
// filled with the identifier.
int DBreturnSetOfMemberElement(const DBSetMember* entry, SetRelation* set) noexcept {
    auto* e = as<SetMemberRec>(entry, PT_SETMEMBER);
    return e ? setOfEntry(e, set) : 1;
}
int DBreturnSetOfMasterElement(const DBSetMaster* entry, SetRelation* set) noexcept {
    auto* e = as<SetEntryRec>(entry, PT_SETMASTER);
    return e ? setOfEntry(e, set) : 1;
}
DBSetMaster* DBfirstMasterOfConnection(DBSet* set) noexcept {
    return firstEntry<SetEntryRec>(setOf(set), true);
}
DBSetMaster* DBnextMasterOfConnection(DBSetMaster* entry) noexcept {
    return nextEntry(as<SetEntryRec>(entry, PT_SETMASTER), true);
}
DBSetMember* DBfirstMemberOfConnection(DBSet* set) noexcept {
    return firstEntry<SetMemberRec>(setOf(set), false);
}
// Fetch the next entry before disconnecting the current one, because the walk needs the `set`
// pointer that DBdisconnectMember clears.
DBSetMember* DBnextMemberOfConnection(DBSetMember* entry) noexcept {
    return nextEntry(as<SetMemberRec>(entry, PT_SETMEMBER), false);
}
// Removes the first matching relation per call, along with its entry on the member. A member
// listed twice needs two calls.
int DBdisconnectMember(DBSet* set, DBObject* member, uint32_t first, uint32_t second) noexcept {
    ModelChange change;
    SetRec* s = setOf(set);
    if (!s) return 1;
    Model& m = modelOfObject(s->c.owner);
    ObjectRec* o = member ? obj(member) : nullptr;
    if (member && !o) {
        m.lastError[s] = ERR_NO_OBJECT;
        return 1;
    }
    if (o) {
        first = o->idFirst;
        second = o->idSecond;
    }
    for (auto it = s->members.begin(); it != s->members.end(); ++it) {
        // A given object is matched by pointer. With a null member both identifier halves must
        // match, which also finds relations whose object is not loaded.
        bool match = o ? it->object == o : (it->idFirst == first && it->idSecond == second);
        if (!match) continue;
        // Copied out first, because erasing the relation invalidates `it`.
        DBElement* entry = it->entry;
        s->members.erase(it);
        if (entry && liveKind(entry) == PT_SETMEMBER) {
            static_cast<SetMemberRec*>(entry)->set = nullptr;
            // Read before the entry is destroyed, since the owner must still be marked afterwards.
            ObjectRec* owner = ec(entry)->owner;
            destroyElement(m, entry);
            markChanged(owner);
        }
        markChanged(s->c.owner);
        // Success clears an earlier failure on this set, so DBreturnLastError then gives 0.
        m.lastError.erase(s);
        afterDeletion(m);
        return 0;
    }
    m.lastError[s] = 1;
    return 1;
}
