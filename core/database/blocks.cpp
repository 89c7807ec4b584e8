// Variable blocks of the command language, on the work-file model.
//
// The blocks are the objects of plan "Blocks" of segment 65523, oldest first: the first is the base block,
// the newest the current block (DBmakeBlock, DBgetInitial). This file gives the language what it needs on
// top of them: the enclosing block, closing a block, and one variable of a store read or written as an
// information element with its terminating NUL. A store handle must name one of the session's stores; a
// handle of anything else is refused. Values are read and written under the session's variable lock, like
// the core's variables.
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "basic.h"
#include "bodies.h"
#include "database.h"
#include "database/model.h"
#include "internal/lock.h"
#include "internal/session.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
// An object of a plan's list is live; one deleted with undo is passed over.
bool usable(const ObjectRec* o) { return !(o->flagWord & OBJ_DELETED); }

// The store `item` names among the objects of segment 65523 of the session's work file (a block, the
// hidden or the global variables), or none. The handle is only compared with the stores, never read, so any
// value may be asked about; the newest objects come first, and the current block is the one asked for most.
ObjectRec* storeOf(const RootRecord* r, DBObject* item) {
    if (!item || !r->model) return nullptr;
    auto it = r->model->byNumber.find(SEG_VARIABLES);
    if (it == r->model->byNumber.end()) return nullptr;
    for (PlanRec* p = it->second->first; p; p = p->next)
        for (ObjectRec* o = p->last; o; o = o->prev)
            if (o == item) return usable(o) ? o : nullptr;
    return nullptr;
}

bool isBlock(const ObjectRec* o) {
    return o->plan == variablePlan(*o->plan->segment->model, 1, false);
}

InfoRec* findIn(ObjectRec* o, const char* name) {
    for (DBElement* e = o->first; e; e = ec(e)->next)
        if (ec(e)->kind == PT_INFO && caseEqual(static_cast<InfoRec*>(e)->name, name)) return static_cast<InfoRec*>(e);
    return nullptr;
}

} // namespace

DBObject* DBenclosingBlock(WorkFile* ctx, DBObject* block) noexcept {
    RootRecord* r = sessionOf(ctx);
    if (!r) return nullptr;
    try {
        std::shared_lock lock(r->variableLock);
        ObjectRec* o = storeOf(r, block);
        if (!o || !isBlock(o)) return nullptr;
        for (ObjectRec* p = o->prev; p; p = p->prev)
            if (usable(p)) return p;
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

int DBdeleteBlock(WorkFile* ctx, DBObject* block) noexcept {
    ModelChange change;
    RootRecord* r = sessionOf(ctx);
    if (!r) return 1;
    try {
        // Readers of variables walk the blocks under the variable lock, also from threads without the core lock.
        std::unique_lock lock(r->variableLock);
        ObjectRec* o = storeOf(r, block);
        if (!o || !isBlock(o)) return 1;
        // The base block is the oldest block.
        ObjectRec* base = o->plan->first;
        while (base && !usable(base)) base = base->next;
        if (o == base) return 1;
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
        VariableRead lock(r->variableLock);
        ObjectRec* o = storeOf(r, block);
        InfoRec* e = o ? findIn(o, name) : nullptr;
        if (!e) return 0;
        if (value) {
            // The value up to its NUL, copied once.
            std::size_t len = e->value.size();
            const void* nul = len ? std::memchr(e->value.data(), 0, len) : nullptr;
            if (nul) len = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - e->value.data());
            char* copy = static_cast<char*>(Malloc(len + 1));
            if (!copy) return 0;
            if (len) std::memcpy(copy, e->value.data(), len);
            copy[len] = '\0';
            *value = copy;
        }
        return 1;
    } catch (...) {
        return 0;
    }
}

int DBblockSetVariable(WorkFile* ctx, DBObject* block, const char* name, const char* value, int mode,
                       uint32_t flags) noexcept {
    ModelChange change;
    RootRecord* r = sessionOf(ctx);
    if (!r || !name || !*name) return 1;
    if (!value) value = "";
    try {
        std::unique_lock lock(r->variableLock);
        ObjectRec* o = storeOf(r, block);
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
        if (o->plan->sysFlags & SYSF_VOLATILE) e->c.sysFlags |= SYSF_VOLATILE;
        if (flags & 8) e->c.sysFlags |= 8;
        return 0;
    } catch (...) {
        return 1;
    }
}

namespace {
// The element a kept loop variable names: the one kept while the store's layout and variable generation
// stand, else found afresh in its block; none once the block is closed.
InfoRec* keptElement(RootRecord* r, KeptVariable& v, const char* name, uint64_t layout, uint64_t generation) {
    Model& m = *r->model;
    InfoRec* e = static_cast<InfoRec*>(v.element);
    if (!e || v.model != &m || v.layout != layout || v.generation != generation) {
        v.element = nullptr;
        // A block closed since, or another block in its recycled place, is not written.
        if (slotGeneration(v.block) != v.blockGeneration) return nullptr;
        ObjectRec* o = storeOf(r, v.block);
        e = o ? findIn(o, name) : nullptr;
        if (!e) return nullptr;
        v.model = &m;
        v.layout = layout;
        v.generation = generation;
        v.element = e;
    }
    return e;
}
} // namespace

int DBsetKeptVariable(WorkFile* ctx, KeptVariable& v, const char* name, const char* value) noexcept {
    ModelChange change;
    RootRecord* r = sessionOf(ctx);
    if (!r || !r->model || !name || !*name) return 1;
    if (!value) value = "";
    try {
        std::unique_lock lock(r->variableLock);
        Model& m = *r->model;
        InfoRec* e = keptElement(r, v, name, m.layout.load(std::memory_order_acquire),
                                 m.variableGeneration.load(std::memory_order_relaxed));
        if (!e) return 1;
        e->setText(value, std::strlen(value));
        return 0;
    } catch (...) {
        return 1;
    }
}

int DBwriteKeptVariable(VariableWrites& w, KeptVariable& v, const char* name, const char* value,
                        std::size_t length) noexcept {
    auto* r = static_cast<RootRecord*>(w.session);
    if (!r || !name || !*name) return 1;
    if (!value) {
        value = "";
        length = 0;
    }
    try {
        InfoRec* e = static_cast<InfoRec*>(v.element);
        if (!e || v.model != w.model || v.layout != w.layout || v.generation != w.generation) [[unlikely]]
            e = keptElement(r, v, name, w.layout, w.generation);
        if (!e) return 1;
        if (e->value.size() == length + 1) [[likely]] {
            uint8_t* into = e->value.data();
            for (std::size_t i = 0; i < length; ++i)
                into[i] = static_cast<uint8_t>(value[i]);
            into[length] = 0;
            e->valueKind = INFO_TEXT;
        } else {
            e->setText(value, length);
        }
        return 0;
    } catch (...) {
        return 1;
    }
}
