// Variable blocks of the command language, on the work-file model.
//
// The blocks are the objects of plan "Blocks" of segment 65523, oldest first: the first is the base block,
// the newest the current block (DBmakeBlock, DBgetInitial). This file gives the language what it needs on
// top of them: the enclosing block, closing a block, and one variable of a store read or written as an
// information element with its terminating NUL. Stores are checked live handles; a handle of anything else
// is refused. Values are read and written under the session's variable lock, like the core's variables.
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/session.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
bool usable(const ObjectRec* o) { return o && liveKind(o) == PT_OBJECT && !(o->flagWord & OBJ_DELETED); }

// A store of segment 65523 (a block, the hidden or the global variables), or none.
ObjectRec* storeOf(DBObject* item) {
    auto* o = static_cast<ObjectRec*>(item);
    if (!item || !usable(o) || !o->plan || !o->plan->segment || o->plan->segment->number != SEG_VARIABLES) return nullptr;
    return o;
}

bool isBlock(const ObjectRec* o) { return caseEqual(o->plan->name, "Blocks"); }

InfoRec* findIn(ObjectRec* o, const char* name) {
    for (DBElement* e = o->first; e; e = ec(e)->next)
        if (ec(e)->kind == PT_INFO && caseEqual(static_cast<InfoRec*>(e)->name, name)) return static_cast<InfoRec*>(e);
    return nullptr;
}

std::string valueOf(const InfoRec* e) {
    std::string s(e->value.begin(), e->value.end());
    if (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}
} // namespace

DBObject* DBenclosingBlock(WorkFile* ctx, DBObject* block) noexcept {
    (void)ctx;
    ObjectRec* o = storeOf(block);
    if (!o || !isBlock(o)) return nullptr;
    for (ObjectRec* p = o->prev; p; p = p->prev)
        if (usable(p)) return p;
    return nullptr;
}

int DBdeleteBlock(WorkFile* ctx, DBObject* block) noexcept {
    RootRecord* r = sessionOf(ctx);
    if (!r) return 1;
    DBObject* base = DBgetInitial(ctx, 2);
    try {
        // Readers of variables walk the blocks under the variable lock, also from threads without the core lock.
        std::unique_lock lock(r->variableLock);
        ObjectRec* o = storeOf(block);
        if (!o || !isBlock(o) || block == base) return 1;
        Model& m = *o->plan->segment->model;
        // The blocks opened inside it go with it: they are the newer objects of the plan. Their slots are
        // recycled: a call opens and closes a block each time.
        for (;;) {
            ObjectRec* last = o->plan->last;
            destroyObject(m, last, true);
            afterDeletion(m, last);
            if (last == o) return 0;
        }
    } catch (...) {
        return 1;
    }
}

int DBblockGetVariable(WorkFile* ctx, DBObject* block, const char* name, char** value) noexcept {
    if (value) *value = nullptr;
    RootRecord* r = sessionOf(ctx);
    if (!r || !name) return 0;
    try {
        std::shared_lock lock(r->variableLock);
        ObjectRec* o = storeOf(block);
        InfoRec* e = o ? findIn(o, name) : nullptr;
        if (!e) return 0;
        if (value) *value = SYSstrdup(valueOf(e).c_str());
        return 1;
    } catch (...) {
        return 0;
    }
}

int DBblockSetVariable(WorkFile* ctx, DBObject* block, const char* name, const char* value, int mode,
                       uint32_t flags) noexcept {
    RootRecord* r = sessionOf(ctx);
    if (!r || !name || !*name) return 1;
    if (!value) value = "";
    try {
        std::unique_lock lock(r->variableLock);
        ObjectRec* o = storeOf(block);
        if (!o) return 1;
        std::size_t n = std::strlen(value) + 1;
        if (InfoRec* e = findIn(o, name)) {
            if (mode == 2) return 1;
            e->value.assign(reinterpret_cast<const uint8_t*>(value), reinterpret_cast<const uint8_t*>(value) + n);
            e->valueKind = INFO_TEXT;
            return 0;
        }
        if (mode == 0) return 1;
        Model* m = o->plan->segment->model;
        if (!m) return 1;
        InfoRec* e = addInfoElement(*m, o, name, value, n, INFO_TEXT);
        if (!e) return 1;
        // Blocks and hidden variables belong to the session: not written to the file.
        if (!caseEqual(o->plan->name, "Global")) e->c.sysFlags |= SYSF_VOLATILE;
        if (flags & 8) e->c.sysFlags |= 8;
        return 0;
    } catch (...) {
        return 1;
    }
}
