// Core variables: hierarchical text keys in scopes (1 current block chain, 2 base block, 4 hidden, 8 global).
//
// A read searches the scopes of the kind mask in the order 1, 2, 4, 8; a read whose mask holds 1 or 2 ends
// with the global variables. A write changes the first existing variable in that order, or creates it in the
// lowest scope of the mask. Names compare case-blind; "a->b" resolves left to right through values.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "database.h"
#include "internal/blocks.h"
#include "internal/session.h"

using namespace tervalo::core;

namespace {
std::string foldName(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

// The scopes of a kind mask in search order: the calling thread's block chain (kind 1), the base block,
// the hidden and the global variables. Caller holds the variable lock.
struct Scopes {
    std::vector<VariableScope*>& list;
};

// The list is the thread's own, reused: a lookup allocates nothing for it.
Scopes scopesFor(RootRecord* r, int kind) {
    thread_local std::vector<VariableScope*> buffer;
    buffer.clear();
    Scopes s{buffer};
    if (kind & 1) blockChainScopes(r, s.list);
    if (kind & (1 | 2)) s.list.push_back(&r->baseBlock);
    if (kind & 4) s.list.push_back(&r->hidden);
    if ((kind & 8) || (kind & (1 | 2))) s.list.push_back(&r->global);
    if (s.list.empty()) s.list.push_back(&r->global);
    return s;
}

const VariableScope::Entry* findLocked(RootRecord* r, const std::string& name, int kind) {
    Scopes s = scopesFor(r, kind);
    std::string key = foldName(name);
    for (VariableScope* v : s.list) {
        auto it = v->entries.find(key);
        if (it != v->entries.end()) return &it->second;
    }
    return nullptr;
}

// Resolves "a->b->c": the value of "a", a ".", and "b" form the next name.
bool resolveName(RootRecord* r, const char* name, int kind, std::string& out) {
    std::string n = name;
    std::size_t arrow;
    int guard = 0;
    while ((arrow = n.find("->")) != std::string::npos) {
        if (++guard > 64) return false;
        const VariableScope::Entry* e = findLocked(r, n.substr(0, arrow), kind);
        std::string head = e ? e->value : std::string();
        n = head + "." + n.substr(arrow + 2);
        if (n.size() > 2048) return false;
    }
    out = n;
    return true;
}
} // namespace

int DBgetVariableText(WorkFile* ctx, const char* name, BufferArg buffer, const char* fallback, int kind,
                      long size) noexcept {
    if (size < 0) size = CORE_UNSIZED_BUFFER;
    auto copy = [&](const char* v) {
        if (buffer.p && size > 0) SYSstrlcpy(buffer.p, v ? v : "", static_cast<std::size_t>(size));
    };
    RootRecord* r = sessionOf(ctx);
    if (!r || !name) {
        copy(fallback);
        return 0;
    }
    try {
        std::shared_lock lock(r->variableLock);
        std::string n;
        const VariableScope::Entry* e = resolveName(r, name, kind, n) ? findLocked(r, n, kind) : nullptr;
        if (!e) {
            copy(fallback);
            return 0;
        }
        copy(e->value.c_str());
        return 1;
    } catch (...) {
        copy(fallback);
        return 0;
    }
}

char* DBgetVariableTextLong(WorkFile* ctx, const char* name, const char* fallback, int kind) noexcept {
    RootRecord* r = sessionOf(ctx);
    if (!r || !name) return SYSstrdup(fallback);
    try {
        std::shared_lock lock(r->variableLock);
        std::string n;
        const VariableScope::Entry* e = resolveName(r, name, kind, n) ? findLocked(r, n, kind) : nullptr;
        return SYSstrdup(e ? e->value.c_str() : fallback);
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
    RootRecord* r = sessionOf(ctx);
    if (!r) return ERR_NO_WORKFILE;
    if (!name || !*name) return ERR_ARGUMENTS;
    try {
        std::unique_lock lock(r->variableLock);
        std::string n;
        if (!resolveName(r, name, kind, n)) return ERR_ARGUMENTS;
        std::string key = foldName(n);
        Scopes s = scopesFor(r, kind);
        for (VariableScope* v : s.list) {
            auto it = v->entries.find(key);
            if (it != v->entries.end()) {
                it->second.value = value ? value : "";
                return 0;
            }
        }
        VariableScope* target = (kind & 1) ? currentBlockScope(r) : (kind & 2) ? &r->baseBlock : (kind & 4) ? &r->hidden : &r->global;
        target->entries[key] = VariableScope::Entry{n, value ? value : ""};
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
