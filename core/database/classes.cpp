// Classes of the data model: the objects of segment 65100, named by "NAM", with the superclass named by "OKL"
// and identified by their keys. The key table maps a sorted key set to its class; it is rebuilt when the
// segment changed (Model::classesDirty) and leaves out the classes taken out by
// DBremoveClassObjectFromKeyHashTable until they are put back.
#include <algorithm>
#include <cstring>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/lock.h"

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
