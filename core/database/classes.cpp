// Classes of the data model: the objects of segment 65100, named by "NAM" (shown by "NAM_<language>" or
// "ALTNAME" when it has one), with the superclass named by "OKL" and identified by their keys; a negative
// class key -k offers the optional membership key k to the class's objects. The key table maps a sorted key
// set to its class; it is rebuilt when the segment changed (Model::classesDirty) and leaves out the classes
// taken out by DBremoveClassObjectFromKeyHashTable until they are put back.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "database/model.h"
#include "internal/changes.h"
#include "internal/lock.h"
#include "system.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
ObjectRec* obj(const DBItem* o) {
    return as<ObjectRec>(o, PT_OBJECT);
}

bool isClass(const ObjectRec* o) {
    return o && o->plan->segment->number == SEG_CLASSES && !(o->flagWord & OBJ_DELETED);
}

std::string infoText(const ObjectRec* o, const char* name) {
    for (DBElement* e = o->first; e; e = ec(e)->next) {
        if (ec(e)->kind != PT_INFO) continue;
        auto* i = static_cast<InfoRec*>(e);
        if (!caseEqual(i->name, name)) continue;
        std::string s(i->value.begin(), i->value.end());
        if (!s.empty() && s.back() == 0) s.pop_back();
        return s;
    }
    return {};
}

const std::string& cachedName(const ObjectRec* o) {
    thread_local std::string name;
    name = infoText(o, "NAM");
    return name;
}

std::vector<int16_t> sortedKeys(const int16_t* keys, int count) {
    std::vector<int16_t> k(keys, keys + count);
    std::sort(k.begin(), k.end());
    return k;
}

void rebuild(Model& m) {
    if (!m.classesDirty) return;
    // Readers fill the table: one that reads beside others takes the core lock for it.
    ModelChange change;
    if (!m.classesDirty) return;
    m.classByKeys.clear();
    auto it = m.byNumber.find(SEG_CLASSES);
    if (it != m.byNumber.end())
        for (PlanRec* p = it->second->first; p; p = p->next)
            for (ObjectRec* o = p->first; o; o = o->next) {
                if (!isClass(o) || o->keys.empty() || m.classesRemoved.count(o)) continue;
                m.classByKeys.emplace(sortedKeys(o->keys.data(), static_cast<int>(o->keys.size())), o);
            }
    m.classesDirty = false;
}

ObjectRec* byName(Model& m, const std::string& name) {
    auto it = m.byNumber.find(SEG_CLASSES);
    if (it == m.byNumber.end()) return nullptr;
    for (PlanRec* p = it->second->first; p; p = p->next)
        for (ObjectRec* o = p->first; o; o = o->next)
            if (isClass(o) && caseEqual(infoText(o, "NAM"), name.c_str())) return o;
    return nullptr;
}

// The class whose positive keys the object holds, every other key of the object being a membership the
// class offers (a negative class key -k stands for the optional object key k); the most specific one.
ObjectRec* byMembership(Model& m, const ObjectRec* o) {
    ObjectRec* best = nullptr;
    std::size_t bestCount = 0;
    for (const auto& [keys, cls] : m.classByKeys) {
        std::size_t positive = 0;
        bool fits = true;
        for (int16_t k : keys)
            if (k > 0) {
                ++positive;
                fits = fits && std::find(o->keys.begin(), o->keys.end(), k) != o->keys.end();
            }
        for (int16_t k : o->keys)
            fits =
                fits && (std::binary_search(keys.begin(), keys.end(), k) ||
                         (k > 0 && std::binary_search(keys.begin(), keys.end(), static_cast<int16_t>(-k))));
        if (fits && positive > bestCount) {
            best = cls;
            bestCount = positive;
        }
    }
    return best;
}

ObjectRec* superOf(const ObjectRec* cls) {
    Model& m = *cls->plan->segment->model;
    std::string okl = infoText(cls, "OKL");
    if (okl.empty()) return const_cast<ObjectRec*>(cls);
    ObjectRec* s = byName(m, okl);
    return s ? s : const_cast<ObjectRec*>(cls);
}
} // namespace

DBObject* DBclassObjectOfObject(const DBObject* object) noexcept {
    ObjectRec* o = obj(object);
    if (!o) return nullptr;
    try {
        if (isClass(o)) return superOf(o);
        Model& m = *o->plan->segment->model;
        rebuild(m);
        if (o->keys.empty()) return nullptr;
        auto exact = m.classByKeys.find(sortedKeys(o->keys.data(), static_cast<int>(o->keys.size())));
        if (exact != m.classByKeys.end()) return exact->second;
        if (ObjectRec* member = byMembership(m, o)) return member;
        // Otherwise the first class that one of the object's keys names alone.
        for (int16_t k : o->keys) {
            auto it = m.classByKeys.find(std::vector<int16_t>{k});
            if (it != m.classByKeys.end()) return it->second;
        }
    } catch (...) {
    }
    return nullptr;
}
DBObject* DBclassSuperOfClass(const DBObject* cls) noexcept {
    ObjectRec* c = obj(cls);
    if (!isClass(c)) return nullptr;
    try {
        return superOf(c);
    } catch (...) {
        return nullptr;
    }
}
DBObject* DBclassClassobjectByName(WorkFile* ctx, const char* name) noexcept {
    Model* m = modelOf(ctx);
    if (!m || !name) return nullptr;
    try {
        std::string path = name;
        std::size_t bar = path.rfind('|');
        if (bar == std::string::npos) return byName(*m, path);
        // "A|B": B inside the hierarchy of A.
        std::string last = path.substr(bar + 1);
        std::string head = path.substr(0, bar);
        ObjectRec* anc =
            head.empty() ? nullptr : static_cast<ObjectRec*>(DBclassClassobjectByName(ctx, head.c_str()));
        if (!head.empty() && !anc) return nullptr;
        auto it = m->byNumber.find(SEG_CLASSES);
        if (it == m->byNumber.end()) return nullptr;
        for (PlanRec* p = it->second->first; p; p = p->next)
            for (ObjectRec* o = p->first; o; o = o->next) {
                if (!isClass(o) || !caseEqual(infoText(o, "NAM"), last.c_str())) continue;
                if (!anc) return o;
                ObjectRec* c = o;
                for (int guard = 0; guard < 256; ++guard) {
                    ObjectRec* s = superOf(c);
                    if (s == anc) return o;
                    if (s == c) break;
                    c = s;
                }
            }
    } catch (...) {
    }
    return nullptr;
}
DBObject* DBclassClassobjectByKeys(WorkFile* ctx, int count, const int16_t* keys) noexcept {
    Model* m = modelOf(ctx);
    if (!m || count <= 0 || !keys) return nullptr;
    try {
        rebuild(*m);
        auto it = m->classByKeys.find(sortedKeys(keys, count));
        return it == m->classByKeys.end() ? nullptr : it->second;
    } catch (...) {
        return nullptr;
    }
}
int DBclassNameOfClass(WorkFile* ctx, const DBObject* cls, char* buffer, int size) noexcept {
    (void)ctx;
    ObjectRec* c = obj(cls);
    if (!isClass(c) || !buffer || size <= 0) return 1;
    SYSstrlcpy(buffer, infoText(c, "NAM").c_str(), static_cast<std::size_t>(size));
    return 0;
}
const char* DBclassNameOfClass(const DBObject* cls) noexcept {
    ObjectRec* c = obj(cls);
    if (!isClass(c)) return nullptr;
    try {
        return cachedName(c).c_str();
    } catch (...) {
        return nullptr;
    }
}
int DBdeleteClassObject(DBObject* cls, int flags) noexcept {
    ModelChange change;
    (void)flags;
    ObjectRec* c = obj(cls);
    if (!isClass(c)) return ERR_NO_OBJECT;
    Model& m = *c->plan->segment->model;
    m.classesDirty = true;
    destroyObject(m, c);
    afterDeletion(m);
    return 0;
}
int DBremoveClassObjectFromKeyHashTable(DBObject* cls) noexcept {
    ModelChange change;
    ObjectRec* c = obj(cls);
    if (!isClass(c)) return 1;
    Model& m = *c->plan->segment->model;
    try {
        m.classesRemoved.insert(c);
    } catch (...) {
        return 1;
    }
    m.classesDirty = true;
    return 0;
}
int DBinsertClassObject2KeyHashTable(DBObject* cls) noexcept {
    ModelChange change;
    ObjectRec* c = obj(cls);
    if (!isClass(c)) return 1;
    Model& m = *c->plan->segment->model;
    try {
        // Another class holding these keys keeps them; this one stays out of the table.
        auto mine = sortedKeys(c->keys.data(), static_cast<int>(c->keys.size()));
        auto it = m.byNumber.find(SEG_CLASSES);
        for (PlanRec* p = it->second->first; p; p = p->next)
            for (ObjectRec* o = p->first; o; o = o->next)
                if (o != c && isClass(o) && !m.classesRemoved.count(o) &&
                    sortedKeys(o->keys.data(), static_cast<int>(o->keys.size())) == mine)
                    return 1;
        m.classesRemoved.erase(c);
        m.classesDirty = true;
        return 0;
    } catch (...) {
        return 1;
    }
}

const char* DBclassNameOfBlock(const DBItem* element) noexcept {
    // The work file keeps no element blocks: only a class block itself has a name.
    ObjectRec* c = as<ObjectRec>(element, PT_OBJECT);
    if (!isClass(c)) return nullptr;
    try {
        return cachedName(c).c_str();
    } catch (...) {
        return nullptr;
    }
}

int DBclassUsernameOfBlock(WorkFile* ctx, const DBItem* block, char* buffer, int size) noexcept {
    (void)ctx;
    if (buffer && size > 0) buffer[0] = '\0';
    ObjectRec* c = as<ObjectRec>(block, PT_OBJECT);
    if (!isClass(c) || !buffer || size <= 0) return 1;
    try {
        // The session's language; without one set, the message store's "DE".
        const char* language = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
        std::string name =
            infoText(c, (std::string("NAM_") + (language && *language ? language : "DE")).c_str());
        if (name.empty()) name = infoText(c, "ALTNAME");
        if (name.empty()) name = infoText(c, "NAM");
        if (name.empty()) return 1;
        SYSstrlcpy(buffer, name.c_str(), static_cast<std::size_t>(size));
        return 0;
    } catch (...) {
        return 1;
    }
}

namespace {
// Whether a class holds the numbered method "F<n>" with n == procedure.
bool hasProcedure(const ObjectRec* cls, int procedure) {
    for (DBElement* e = cls->first; e; e = ec(e)->next) {
        if (ec(e)->kind != PT_INFO) continue;
        const std::string& n = static_cast<InfoRec*>(e)->name;
        if (n.size() < 2 || (n[0] != 'F' && n[0] != 'f') ||
            n.find_first_not_of("0123456789", 1) != std::string::npos)
            continue;
        if (std::atoi(n.c_str() + 1) == procedure) return true;
    }
    return false;
}

// The class chain of an object, then the default class (the one of the empty name), as the methods are
// searched.
bool chainHasProcedure(Model& m, ObjectRec* o, int procedure) {
    ObjectRec* c = static_cast<ObjectRec*>(DBclassObjectOfObject(o));
    for (int guard = 0; c && guard < 256; ++guard) {
        if (hasProcedure(c, procedure)) return true;
        ObjectRec* s = superOf(c);
        if (s == c) break;
        c = s;
    }
    ObjectRec* fallback = byName(m, "");
    return fallback && hasProcedure(fallback, procedure);
}
} // namespace

CommandResult DBclassExecProcedure(WorkFile* ctx, DBObject* object, int procedure, int phase, int argc,
                                   const char* const* argv) noexcept {
    ObjectRec* o = obj(object);
    Model* m = modelOf(ctx);
    if (!o || !m || m->byNumber.find(SEG_CLASSES) == m->byNumber.end()) return 0;
    try {
        if (!chainHasProcedure(*m, o, procedure)) return 0;
        char ref[32];
        SYSformatObjectRef(o, ref);
        std::string line =
            "ClassExec " + std::to_string(procedure) + " ID/" + ref + " " + std::to_string(phase);
        for (int i = 0; i < argc && argv; ++i) {
            char* q = SYSquoteArg(argv[i] ? argv[i] : "");
            // A value that cannot go into a command line runs no method.
            if (!q) return 1;
            line += " ";
            line += q;
            Free(q);
        }
        CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
        return r == 65535 ? 0 : r;
    } catch (...) {
        return 1;
    }
}

int DBselectSetClassState(WorkFile*, int, DBObject* cls, int flag, int state, int all) noexcept {
    ObjectRec* c = obj(cls);
    if (!isClass(c) || flag < 0 || flag > 31) return 0;
    const uint32_t bit = 1u << flag;
    int previous = c->classStates & bit ? 1 : 0;
    // A class switched on or off changes what a map of its objects shows (and what the map road selects).
    auto apply = [&](ObjectRec* o) {
        uint32_t was = o->classStates;
        if (state)
            o->classStates |= bit;
        else
            o->classStates &= ~bit;
        if (o->classStates != was) tervalo::core::noteServedChange();
    };
    apply(c);
    if (all) {
        // Every class whose chain of superclasses reaches this one.
        for (PlanRec* p = c->plan->segment->first; p; p = p->next)
            for (ObjectRec* o = p->first; o; o = o->next) {
                if (o == c || !isClass(o)) continue;
                ObjectRec* up = o;
                for (int guard = 0; guard < 256; ++guard) {
                    ObjectRec* next = superOf(up);
                    if (next == up) break;
                    up = next;
                    if (up == c) {
                        apply(o);
                        break;
                    }
                }
            }
    }
    return previous;
}

int DBselectGetClassState(WorkFile*, int, DBObject* cls, int flag, int) noexcept {
    ObjectRec* c = obj(cls);
    if (!isClass(c) || flag < 0 || flag > 31) return 0;
    return c->classStates & (1u << flag) ? 1 : 0;
}
