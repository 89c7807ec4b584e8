// Core variables: information elements of the variable objects in segment 65523.
//
// Stores (DBgetInitial): 1 the current block, the newest object of plan "Blocks", with the older blocks as
// its enclosing blocks; 2 the base block, the first object of "Blocks"; 4 the hidden variables, the first
// object of "Hidden"; 8 the global variables, the first object of "Global". Blocks and hidden variables
// belong to the session: their values are volatile and not written to the file. The global variables are
// saved with it.
//
// A read searches the scopes of the kind mask in the order 1, 2, 4, 8; a read whose mask holds 1 or 2 ends
// with the global variables. A write changes the first existing variable in that order, or creates it in the
// lowest scope of the mask. Names compare case-blind; "a->b" resolves left to right through values. Objects
// flagged deleted are passed over. All of it runs under the session root's variable lock, so readers on other
// threads (without the core lock) see a consistent store.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "basic.h"
#include "blockvars.h"
#include "bodies.h"
#include "database.h"
#include "database/model.h"
#include "internal/evaluate.h"
#include "internal/changes.h"
#include "internal/lock.h"
#include "internal/session.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
const char* planName(int kind) {
    switch (kind) {
    case 4:
        return "Hidden";
    case 8:
        return "Global";
    default:
        return "Blocks";
    }
}

// An object reached through its plan's list is live; one deleted with undo is passed over.
bool usable(const ObjectRec* o) {
    return o && o->kind == PT_OBJECT && !(o->flagWord & OBJ_DELETED);
}

PlanRec* findStorePlan(Model& m, int kind, bool make) {
    auto it = m.byNumber.find(SEG_VARIABLES);
    SegmentRec* s = it == m.byNumber.end() ? nullptr : it->second;
    if (!s) {
        if (!make) return nullptr;
        s = addSegment(m, SEG_VARIABLES);
    }
    const char* name = planName(kind);
    // Every variable access asks: the first letter tells the three store plans apart.
    for (PlanRec* p = s->first; p; p = p->next)
        if (!p->name.empty() && (p->name[0] | 0x20) == (name[0] | 0x20) && caseEqual(p->name, name)) return p;
    if (!make) return nullptr;
    PlanRec* p = addPlan(s, name);
    p->directory = "SYSTEM\\";
    if (kind != 8) p->sysFlags |= SYSF_VOLATILE; // blocks and hidden variables belong to the session
    return p;
}

// Every variable access asks for a store plan, a procedure call about ten times: each thread keeps the
// three plans of the model it used last for as long as the model's plan lists stay as they were.
struct PlanCache {
    const Model* model = nullptr;
    uint64_t layout = 0;
    PlanRec* plans[3] = {};
    unsigned known = 0;
};
constinit thread_local PlanCache t_plans;

[[gnu::noinline]] PlanRec* cacheStorePlan(Model& m, int i, int kind, bool make) {
    PlanCache& cache = t_plans;
    uint64_t layout = m.layout.load(std::memory_order_acquire);
    if (cache.model != &m || cache.layout != layout) cache = PlanCache{&m, layout, {}, 0};
    if ((cache.known & (1u << i)) && (cache.plans[i] || !make)) return cache.plans[i];
    PlanRec* p = findStorePlan(m, kind, make);
    // Making the plan (or its segment) changed the layout: the next call looks again.
    if (m.layout.load(std::memory_order_acquire) == layout) {
        cache.plans[i] = p;
        cache.known |= 1u << i;
    }
    return p;
}

inline PlanRec* storePlan(Model& m, int kind, bool make) {
    int i = kind == 4 ? 1 : kind == 8 ? 2 : 0;
    const PlanCache& c = t_plans;
    if (c.model == &m && c.layout == m.layout.load(std::memory_order_acquire) && (c.known & (1u << i)) &&
        (c.plans[i] || !make))
        return c.plans[i];
    return cacheStorePlan(m, i, kind, make);
}

ObjectRec* firstLive(PlanRec* p) {
    for (ObjectRec* o = p ? p->first : nullptr; o; o = o->next)
        if (usable(o)) return o;
    return nullptr;
}

ObjectRec* newStore(Model& m, PlanRec* p) {
    RootRecord* s = m.session;
    uint32_t high = s ? static_cast<uint32_t>(s->systemId.load()) & ~0x40000000u : 0;
    ObjectRec* o = addObject(p, nullptr, 0, high, ++m.nextObjectId);
    o->flagWord = 0;
    return o;
}

// The store of one scope (1, 2, 4 or 8).
ObjectRec* store(Model& m, int kind, bool make) {
    PlanRec* p = storePlan(m, kind, make);
    if (!p) return nullptr;
    if (kind == 1) {
        for (ObjectRec* o = p->last; o; o = o->prev)
            if (usable(o)) return o;
    } else if (ObjectRec* o = firstLive(p)) {
        return o;
    }
    return make ? newStore(m, p) : nullptr;
}

InfoRec* findIn(ObjectRec* o, const char* name) {
    for (DBElement* e = o->first; e; e = ec(e)->next)
        if (ec(e)->kind == PT_INFO && caseEqual(static_cast<InfoRec*>(e)->name, name))
            return static_cast<InfoRec*>(e);
    return nullptr;
}

// Searches the objects a read of `kind` searches, in their order: the blocks from the newest to the base
// block (1) or the base block alone (2), the hidden variables (4), the global variables (8, and last for 1
// and 2).
InfoRec* searchLocked(Model& m, const char* name, int kind) {
    if (kind & 1) {
        if (PlanRec* p = storePlan(m, 1, false))
            for (ObjectRec* o = p->last; o; o = o->prev)
                if (usable(o))
                    if (InfoRec* e = findIn(o, name)) return e;
    } else if (kind & 2) {
        if (ObjectRec* o = store(m, 2, false))
            if (InfoRec* e = findIn(o, name)) return e;
    }
    if (kind & 4)
        if (ObjectRec* o = store(m, 4, false))
            if (InfoRec* e = findIn(o, name)) return e;
    if ((kind & 8) || (kind & (1 | 2)) || !(kind & 4))
        if (ObjectRec* o = store(m, 8, false))
            if (InfoRec* e = findIn(o, name)) return e;
    return nullptr;
}

// A loop pass reads and writes the same few variables again and again, and each search walks the blocks
// from the newest and compares names: each thread keeps what its last searches found (also that nothing
// was found) for as long as the model's layout and variable generation stay as they were, that is while no
// store or variable is made, removed, renamed, deleted or restored. Values written in place keep them.
struct FoundName {
    uint64_t key[3]; // the name, padded with NULs
    int kind;
    InfoRec* found;
};
struct FoundNames {
    const Model* model = nullptr;
    uint64_t layout = 0;
    uint64_t generation = 0;
    unsigned count = 0;
    unsigned next = 0;
    FoundName at[8] = {};
};
constinit thread_local FoundNames t_found;

InfoRec* findLocked(Model& m, const char* name, int kind) {
    FoundNames& c = t_found;
    uint64_t layout = m.layout.load(std::memory_order_acquire);
    uint64_t generation = m.variableGeneration.load(std::memory_order_relaxed);
    if (c.model != &m || c.layout != layout || c.generation != generation) {
        c.model = &m;
        c.layout = layout;
        c.generation = generation;
        c.count = c.next = 0;
    }
    // Names of up to 23 characters are kept (the key holds a NUL at least).
    uint64_t key[3] = {};
    char* k = reinterpret_cast<char*>(key);
    for (std::size_t i = 0; name[i]; ++i) {
        if (i + 1 >= sizeof key) return searchLocked(m, name, kind);
        k[i] = name[i];
    }
    for (unsigned i = 0; i < c.count; ++i) {
        const FoundName& f = c.at[i];
        if (f.key[0] == key[0] && f.key[1] == key[1] && f.key[2] == key[2] && f.kind == kind) return f.found;
    }
    InfoRec* e = searchLocked(m, name, kind);
    FoundName& f = c.at[c.next];
    c.next = (c.next + 1) % (sizeof c.at / sizeof c.at[0]);
    if (c.count < sizeof c.at / sizeof c.at[0]) ++c.count;
    std::memcpy(f.key, key, sizeof key);
    f.kind = kind;
    f.found = e;
    return e;
}

std::string valueOf(const InfoRec* e) {
    std::string s(e->value.begin(), e->value.end());
    if (!s.empty() && s.back() == 0) s.pop_back();
    return s;
}

// Resolves "a->b->c": the value of "a", a ".", and "b" form the next name.
bool resolveName(Model& m, const char* name, int kind, std::string& out) {
    std::string n = name;
    std::size_t arrow;
    int guard = 0;
    while ((arrow = n.find("->")) != std::string::npos) {
        if (++guard > 64) return false;
        InfoRec* e = findLocked(m, n.substr(0, arrow).c_str(), kind);
        std::string head = e ? valueOf(e) : std::string();
        n = head + "." + n.substr(arrow + 2);
        if (n.size() > 2048) return false;
    }
    out = n;
    return true;
}

void setValue(InfoRec* e, const char* value) {
    // The same value again is no change: a handler that sets a variable on every request keeps what was
    // built from the work file valid.
    std::size_t n = std::strlen(value);
    bool same = e->valueKind == INFO_TEXT && e->value.size() == n + 1 &&
                std::memcmp(e->value.data(), value, n + 1) == 0;
    e->setText(value, n);
    if (!same) tervalo::core::noteServedChange();
}

struct Session {
    RootRecord* root;
    Model* model;
};
Session sessionFor(WorkFile* ctx) {
    RootRecord* r = sessionOf(ctx);
    return Session{r, r ? r->model : nullptr};
}
// A variable's value as text: up to its first NUL (a text keeps its closing one).
void appendValueText(const InfoRec& e, std::string& out) {
    std::size_t len = e.value.size();
    if (len && e.value[len - 1] == 0) --len;
    const void* nul = len ? std::memchr(e.value.data(), 0, len) : nullptr;
    if (nul) len = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - e.value.data());
    out.append(reinterpret_cast<const char*>(e.value.data()), len);
}

} // namespace

PlanRec* tervalo::core::db::variablePlan(Model& m, int kind, bool make) {
    return storePlan(m, kind, make);
}

bool tervalo::core::appendVariableText(WorkFile* ctx, std::string_view name, int kind, std::string& out) {
    Session s = sessionFor(ctx);
    if (!s.model || name.empty()) return false;
    char small[128];
    std::string big;
    const char* n = small;
    if (name.size() < sizeof small) {
        std::memcpy(small, name.data(), name.size());
        small[name.size()] = '\0';
    } else {
        big.assign(name);
        n = big.c_str();
    }
    return appendVariableTextOf(ctx, n, std::strstr(n, "->") != nullptr, kind, out);
}

bool tervalo::core::appendVariableTextOf(WorkFile* ctx, const char* n, bool path, int kind, std::string& out) {
    Session s = sessionFor(ctx);
    if (!s.model || !*n) return false;
    VariableRead lock(s.root->variableLock);
    InfoRec* e = nullptr;
    std::string resolved;
    if (!path)
        e = findLocked(*s.model, n, kind);
    else if (resolveName(*s.model, n, kind, resolved))
        e = findLocked(*s.model, resolved.c_str(), kind);
    if (!e) return false;
    appendValueText(*e, out);
    return true;
}

bool tervalo::core::appendBoundVariable(WorkFile* ctx, BoundVariable& bound, const char* n, bool path,
                                       std::string& out) {
    if (path) return appendVariableTextOf(ctx, n, true, 1, out);
    Session s = sessionFor(ctx);
    if (!s.model || !*n) return false;
    VariableRead lock(s.root->variableLock);
    uint64_t layout = s.model->layout.load(std::memory_order_acquire);
    uint64_t generation = s.model->variableGeneration.load(std::memory_order_relaxed);
    const InfoRec* e;
    if (bound.found && bound.model == s.model && bound.layout == layout && bound.generation == generation) {
        e = static_cast<const InfoRec*>(bound.found);
    } else {
        e = findLocked(*s.model, n, 1);
        bound = BoundVariable{s.model, layout, generation, e};
    }
    if (!e) return false;
    appendValueText(*e, out);
    return true;
}

int DBgetVariableText(WorkFile* ctx, const char* name, BufferArg buffer, const char* fallback, int kind,
                      long size) noexcept {
    if (size < 0) size = CORE_UNSIZED_BUFFER;
    auto copy = [&](const char* v) {
        if (buffer.p && size > 0) SYSstrlcpy(buffer.p, v ? v : "", static_cast<std::size_t>(size));
    };
    Session s = sessionFor(ctx);
    if (!s.model || !name) {
        copy(fallback);
        return 0;
    }
    try {
        std::shared_lock lock(s.root->variableLock);
        InfoRec* e = nullptr;
        std::string n;
        if (!std::strstr(name, "->"))
            e = findLocked(*s.model, name, kind); // a plain name, as nearly always
        else if (resolveName(*s.model, name, kind, n))
            e = findLocked(*s.model, n.c_str(), kind);
        if (!e) {
            copy(fallback);
            return 0;
        }
        // The value up to its NUL, straight from the element.
        if (buffer.p && size > 0) {
            std::size_t len = e->value.size();
            if (len && e->value[len - 1] == 0) --len;
            const void* nul = len ? std::memchr(e->value.data(), 0, len) : nullptr;
            if (nul) len = static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - e->value.data());
            std::string_view v(reinterpret_cast<const char*>(e->value.data()), len);
            if (v.size() < static_cast<std::size_t>(size)) {
                std::memcpy(buffer.p, v.data(), v.size());
                buffer.p[v.size()] = '\0';
            } else {
                copy(std::string(v).c_str());
            }
        }
        return 1;
    } catch (...) {
        copy(fallback);
        return 0;
    }
}

char* DBgetVariableTextLong(WorkFile* ctx, const char* name, const char* fallback, int kind) noexcept {
    Session s = sessionFor(ctx);
    if (!s.model || !name) return SYSstrdup(fallback);
    try {
        std::shared_lock lock(s.root->variableLock);
        std::string n;
        InfoRec* e = resolveName(*s.model, name, kind, n) ? findLocked(*s.model, n.c_str(), kind) : nullptr;
        return SYSstrdup(e ? valueOf(e).c_str() : fallback);
    } catch (...) {
        return nullptr;
    }
}

int32_t DBgetVariableLong(WorkFile* ctx, const char* name, int32_t fallback, int kind, int* exists) noexcept {
    char buf[64];
    int found = DBgetVariableText(ctx, name, buf, "", kind);
    if (exists) *exists = found;
    if (!found) return fallback;
    return static_cast<int32_t>(std::strtol(buf, nullptr, 10));
}

double DBgetVariableDouble(WorkFile* ctx, const char* name, double fallback, int kind) noexcept {
    char buf[128];
    if (!DBgetVariableText(ctx, name, buf, "", kind)) return fallback;
    for (char& c : buf)
        if (c == ',') c = '.';
    return std::strtod(buf, nullptr);
}

int DBsetVariableText(WorkFile* ctx, const char* name, const char* value, int kind) noexcept {
    ModelChange change;
    Session s = sessionFor(ctx);
    if (!s.model) return ERR_NO_WORKFILE;
    if (!name || !*name) return ERR_ARGUMENTS;
    if (!value) value = "";
    try {
        std::unique_lock lock(s.root->variableLock);
        Model& m = *s.model;
        std::string n;
        if (!resolveName(m, name, kind, n)) return ERR_ARGUMENTS;
        if (InfoRec* e = findLocked(m, n.c_str(), kind)) {
            setValue(e, value);
            return 0;
        }
        int scope = (kind & 1) ? 1 : (kind & 2) ? 2 : (kind & 4) ? 4 : 8;
        ObjectRec* o = store(m, scope, true);
        InfoRec* e = addInfoElement(m, o, n.c_str(), value, std::strlen(value) + 1, INFO_TEXT);
        if (scope != 8) e->c.sysFlags |= SYSF_VOLATILE; // the session's own: not written to the file
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

int DBsetVariableLong(WorkFile* ctx, const char* name, int32_t value, int kind) noexcept {
    return DBsetVariableText(ctx, name, std::to_string(value).c_str(), kind);
}

int DBsetVariableDouble(WorkFile* ctx, const char* name, double value, int kind) noexcept {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return DBsetVariableText(ctx, name, buf, kind);
}

DBInfo* DBgetVariable(WorkFile* ctx, const char* name, int kind, int create) noexcept {
    Session s = sessionFor(ctx);
    if (!s.model || !name || !*name) return nullptr;
    try {
        std::string n;
        {
            std::shared_lock lock(s.root->variableLock);
            if (!resolveName(*s.model, name, kind, n)) return nullptr;
            if (InfoRec* e = findLocked(*s.model, n.c_str(), kind)) return e;
        }
        if (!create || DBsetVariableText(ctx, n.c_str(), "", kind) != 0) return nullptr;
        std::shared_lock lock(s.root->variableLock);
        return findLocked(*s.model, n.c_str(), kind);
    } catch (...) {
        return nullptr;
    }
}

int DBsetFoundVariable(WorkFile* ctx, const char* name, const char* value) noexcept {
    ModelChange change;
    Session s = sessionFor(ctx);
    if (!s.model || !name || !*name) return 1;
    try {
        std::unique_lock lock(s.root->variableLock);
        InfoRec* e = findLocked(*s.model, name, 1);
        if (!e) return 1;
        setValue(e, value ? value : "");
        return 0;
    } catch (...) {
        return 1;
    }
}

int DBsetBoundVariable(WorkFile* ctx, VariableSlot& slot, const char* name, const char* value) noexcept {
    ModelChange change;
    Session s = sessionFor(ctx);
    if (!s.model || !name || !*name) return 1;
    try {
        std::unique_lock lock(s.root->variableLock);
        uint64_t layout = s.model->layout.load(std::memory_order_acquire);
        uint64_t generation = s.model->variableGeneration.load(std::memory_order_relaxed);
        InfoRec* e;
        if (slot.found && slot.model == s.model && slot.layout == layout && slot.generation == generation) {
            e = static_cast<InfoRec*>(slot.found);
        } else {
            e = findLocked(*s.model, name, 1);
            slot = VariableSlot{s.model, layout, generation, e};
        }
        if (!e) return 1;
        setValue(e, value ? value : "");
        return 0;
    } catch (...) {
        return 1;
    }
}

int DBsetBoundVariableFrom(WorkFile* ctx, VariableSlot& slot, const char* name, VariableSlot& source,
                           const char* sourceName) noexcept {
    ModelChange change;
    Session s = sessionFor(ctx);
    if (!s.model || !name || !*name || !sourceName || !*sourceName) return 1;
    try {
        std::unique_lock lock(s.root->variableLock);
        uint64_t layout = s.model->layout.load(std::memory_order_acquire);
        uint64_t generation = s.model->variableGeneration.load(std::memory_order_relaxed);
        auto bound = [&](VariableSlot& b, const char* n) {
            if (!(b.found && b.model == s.model && b.layout == layout && b.generation == generation))
                b = VariableSlot{s.model, layout, generation, findLocked(*s.model, n, 1)};
            return static_cast<InfoRec*>(b.found);
        };
        InfoRec* from = bound(source, sourceName);
        if (!from) return 2;
        // Up to its NUL (its last byte mostly): short values are scanned once for the NUL and the "/".
        const uint8_t* data = from->value.data();
        std::size_t size = from->value.size(), len = 0;
        while (len < size && data[len] != 0) {
            if (data[len] == '/') return 3;
            ++len;
        }
        InfoRec* to = bound(slot, name);
        if (!to) return 1;
        bool same = to->valueKind == INFO_TEXT && to->value.size() == len + 1 &&
                    std::memcmp(to->value.data(), data, len) == 0 && to->value[len] == 0;
        if (same) return 0;
        if (to != from && to->value.size() == len + 1) {
            std::memcpy(to->value.data(), data, len);
            to->value[len] = 0;
            to->valueKind = INFO_TEXT;
        } else {
            std::string text(reinterpret_cast<const char*>(data), len);
            to->setText(text.c_str(), len);
        }
        tervalo::core::noteServedChange();
        return 0;
    } catch (...) {
        return 1;
    }
}

bool DBholdVariableWrites(WorkFile* ctx, VariableWrites& w) noexcept {
    RootRecord* r = sessionOf(ctx);
    if (!r || !r->model) return false;
    w.upgraded = beginModelChange();
    r->variableLock.lock();
    w.session = r;
    w.model = r->model;
    w.layout = r->model->layout.load(std::memory_order_acquire);
    w.generation = r->model->variableGeneration.load(std::memory_order_relaxed);
    w.changed = false;
    return true;
}

void DBreleaseVariableWrites(VariableWrites& w) noexcept {
    auto* r = static_cast<RootRecord*>(w.session);
    if (!r) return;
    if (w.changed) noteServedChange();
    if (r->variableLock.readerWaits())
        r->variableLock.unlockForReaders();
    else
        r->variableLock.unlock();
    endModelChange(w.upgraded);
    w.session = nullptr;
}

bool DBvariableReaderWaits(const VariableWrites& w) noexcept {
    auto* r = static_cast<RootRecord*>(w.session);
    return r && r->variableLock.readerWaits();
}

namespace {
// The element a slot names under a hold: the one kept in it while the store's layout and variable
// generation stand, else found afresh.
[[gnu::noinline]] InfoRec* findUnder(VariableWrites& w, VariableSlot& b, const char* name) {
    b = VariableSlot{w.model, w.layout, w.generation,
                     findLocked(*static_cast<RootRecord*>(w.session)->model, name, 1)};
    return static_cast<InfoRec*>(b.found);
}
inline InfoRec* boundUnder(VariableWrites& w, VariableSlot& b, const char* name) {
    if (b.found && b.model == w.model && b.layout == w.layout && b.generation == w.generation) [[likely]]
        return static_cast<InfoRec*>(b.found);
    return findUnder(w, b, name);
}
} // namespace

int DBwriteBoundVariable(VariableWrites& w, VariableSlot& slot, const char* name, const char* value,
                         std::size_t length) noexcept {
    if (!w.session || !name || !*name) return 1;
    try {
        InfoRec* e = boundUnder(w, slot, name);
        if (!e) return 1;
        if (!value) {
            value = "";
            length = 0;
        }
        // The same value again is no change (as setValue).
        bool same = e->valueKind == INFO_TEXT && e->value.size() == length + 1 &&
                    std::memcmp(e->value.data(), value, length + 1) == 0;
        if (same) return 0;
        e->setText(value, length);
        w.changed = true;
        return 0;
    } catch (...) {
        return 1;
    }
}

int DBwriteBoundVariableFrom(VariableWrites& w, VariableSlot& slot, const char* name, VariableSlot& source,
                             const char* sourceName) noexcept {
    if (!w.session || !name || !*name || !sourceName || !*sourceName) return 1;
    try {
        InfoRec* from = boundUnder(w, source, sourceName);
        if (!from) return 2;
        const uint8_t* data = from->value.data();
        std::size_t size = from->value.size(), len = 0;
        while (len < size && data[len] != 0) {
            if (data[len] == '/') return 3;
            ++len;
        }
        InfoRec* to = boundUnder(w, slot, name);
        if (!to) return 1;
        if (to != from && to->value.size() == len + 1) {
            // Short values mostly: compared and copied in one go; the same text again is no change.
            uint8_t* into = to->value.data();
            bool differs = to->valueKind != INFO_TEXT || into[len] != 0;
            for (std::size_t i = 0; i < len; ++i)
                if (into[i] != data[i]) {
                    into[i] = data[i];
                    differs = true;
                }
            into[len] = 0;
            to->valueKind = INFO_TEXT;
            if (differs) w.changed = true;
            return 0;
        }
        bool same = to->valueKind == INFO_TEXT && to->value.size() == len + 1 &&
                    std::memcmp(to->value.data(), data, len) == 0 && to->value[len] == 0;
        if (same) return 0;
        std::string text(reinterpret_cast<const char*>(data), len);
        to->setText(text.c_str(), len);
        w.changed = true;
        return 0;
    } catch (...) {
        return 1;
    }
}

DBObject* DBblockFindVariable(WorkFile* ctx, const char* name, int hidden) noexcept {
    Session s = sessionFor(ctx);
    if (!s.model || !name || !*name) return nullptr;
    try {
        VariableRead lock(s.root->variableLock);
        InfoRec* e = findLocked(*s.model, name, hidden ? 4 : 1);
        return e ? e->c.owner : nullptr;
    } catch (...) {
        return nullptr;
    }
}

DBObject* DBgetInitial(WorkFile* ctx, int kind) noexcept {
    Session s = sessionFor(ctx);
    if (!s.model || (kind != 1 && kind != 2 && kind != 4 && kind != 8)) return nullptr;
    try {
        VariableRead lock(s.root->variableLock);
        return store(*s.model, kind, false);
    } catch (...) {
        return nullptr;
    }
}

DBObject* DBmakeInitial(WorkFile* ctx, int kind) noexcept {
    ModelChange change;
    Session s = sessionFor(ctx);
    if (!s.model || (kind != 1 && kind != 2 && kind != 4 && kind != 8)) return nullptr;
    try {
        std::unique_lock lock(s.root->variableLock);
        return store(*s.model, kind, true);
    } catch (...) {
        return nullptr;
    }
}

DBObject* DBmakeBlock(WorkFile* ctx, int kind) noexcept {
    ModelChange change;
    Session s = sessionFor(ctx);
    if (!s.model || kind != 2) return nullptr;
    try {
        std::unique_lock lock(s.root->variableLock);
        Model& m = *s.model;
        store(m, 2, true); // the base block comes first
        return newStore(m, storePlan(m, 2, true));
    } catch (...) {
        return nullptr;
    }
}
