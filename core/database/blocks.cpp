// Variable blocks of the command language.
//
// Owns, per session root: the base block, the hidden and the global store (views on the root's own scopes),
// and one chain of blocks per thread. Promises:
//   - DBmakeBlock opens a block on the calling thread's chain; it is current for that thread only;
//   - a thread without blocks of its own sees the main thread's current block, so pool tasks read the
//     session's variables; a task's first block encloses that block;
//   - DBdeleteBlock closes a block of the calling thread and the blocks opened inside it; the stores and
//     the base block are never deleted;
//   - a handle is used only after it was found among the live blocks of its root.
// Everything is guarded by the root's variable lock, which the variable store takes too.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "basic.h"
#include "database.h"
#include "internal/blocks.h"
#include "internal/session.h"

namespace tervalo::core {
namespace {
struct BlockRecord : DBObject {
    int role = 1;  // 1 block, 2 base, 4 hidden, 8 global
    VariableScope own;
    VariableScope* vars = &own;
    BlockRecord* previous = nullptr;  // enclosing block; none for the outermost (the base block encloses it)
    std::thread::id thread;
    std::set<std::string> volatileNames;
};

struct RootBlocks {
    BlockRecord base, hidden, global;
    std::map<std::thread::id, BlockRecord*> top;
    std::set<const BlockRecord*> live;
    std::thread::id mainThread;
};

std::mutex g_rootsLock;
std::unordered_map<const RootRecord*, std::unique_ptr<RootBlocks>>& roots() {
    static auto* m = new std::unordered_map<const RootRecord*, std::unique_ptr<RootBlocks>>();
    return *m;
}

std::string fold(const std::string& name) {
    std::string s = name;
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

thread_local const RootRecord* t_lastRoot = nullptr;
thread_local RootBlocks* t_lastBlocks = nullptr;

RootBlocks& blocksOf(RootRecord* r) {
    // The blocks of a root are never freed, so the last one a thread used can be kept at hand.
    if (r == t_lastRoot && t_lastBlocks) return *t_lastBlocks;
    std::lock_guard guard(g_rootsLock);
    auto& slot = roots()[r];
    if (!slot) {
        slot = std::make_unique<RootBlocks>();
        slot->base.role = 2;
        slot->base.vars = &r->baseBlock;
        slot->hidden.role = 4;
        slot->hidden.vars = &r->hidden;
        slot->global.role = 8;
        slot->global.vars = &r->global;
        slot->live = {&slot->base, &slot->hidden, &slot->global};
        slot->mainThread = r->pipes ? r->pipes->mainThread : std::this_thread::get_id();
    }
    t_lastRoot = r;
    t_lastBlocks = slot.get();
    return *slot;
}

// The calling thread's current block, or the main thread's when it has none; none means the base block.
BlockRecord* currentTop(RootBlocks& b) {
    auto it = b.top.find(std::this_thread::get_id());
    if (it != b.top.end() && it->second) return it->second;
    auto m = b.top.find(b.mainThread);
    return m != b.top.end() ? m->second : nullptr;
}

BlockRecord* checked(RootBlocks& b, DBObject* block) {
    auto* rec = static_cast<BlockRecord*>(block);
    return block && b.live.count(rec) ? rec : nullptr;
}
} // namespace

void blockChainScopes(RootRecord* r, std::vector<VariableScope*>& out) {
    RootBlocks& b = blocksOf(r);
    for (BlockRecord* q = currentTop(b); q; q = q->previous) out.push_back(q->vars);
}

VariableScope* currentBlockScope(RootRecord* r) {
    RootBlocks& b = blocksOf(r);
    BlockRecord* t = currentTop(b);
    return t ? t->vars : &r->baseBlock;
}

} // namespace tervalo::core

using namespace tervalo::core;

DBObject* DBmakeBlock(WorkFile* ctx, int kind) noexcept {
    (void)kind;
    RootRecord* r = sessionOf(ctx);
    if (!r) return nullptr;
    try {
        std::unique_lock lock(r->variableLock);
        RootBlocks& b = blocksOf(r);
        auto* rec = new BlockRecord();
        rec->previous = currentTop(b);
        rec->thread = std::this_thread::get_id();
        b.live.insert(rec);
        b.top[rec->thread] = rec;
        return rec;
    } catch (...) {
        return nullptr;
    }
}

DBObject* DBgetInitial(WorkFile* ctx, int kind) noexcept {
    RootRecord* r = sessionOf(ctx);
    if (!r) return nullptr;
    try {
        std::shared_lock lock(r->variableLock);
        RootBlocks& b = blocksOf(r);
        switch (kind) {
        case 1: {
            BlockRecord* t = currentTop(b);
            return t ? t : &b.base;
        }
        case 2:
            return &b.base;
        case 4:
            return &b.hidden;
        case 8:
            return &b.global;
        default:
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

DBObject* DBmakeInitial(WorkFile* ctx, int kind) noexcept { return DBgetInitial(ctx, kind == 2 ? 1 : kind); }

DBObject* DBenclosingBlock(WorkFile* ctx, DBObject* block) noexcept {
    RootRecord* r = sessionOf(ctx);
    if (!r) return nullptr;
    std::shared_lock lock(r->variableLock);
    RootBlocks& b = blocksOf(r);
    BlockRecord* rec = checked(b, block);
    if (!rec || rec->role != 1) return nullptr;
    return rec->previous ? rec->previous : &b.base;
}

int DBdeleteBlock(WorkFile* ctx, DBObject* block) noexcept {
    RootRecord* r = sessionOf(ctx);
    if (!r) return 1;
    try {
        std::unique_lock lock(r->variableLock);
        RootBlocks& b = blocksOf(r);
        BlockRecord* rec = checked(b, block);
        if (!rec || rec->role != 1 || rec->thread != std::this_thread::get_id()) return 1;
        auto it = b.top.find(rec->thread);
        if (it == b.top.end()) return 1;
        // The block must be on this thread's chain; the blocks opened inside it go with it.
        bool onChain = false;
        for (BlockRecord* q = it->second; q && q->thread == rec->thread; q = q->previous)
            if (q == rec) onChain = true;
        if (!onChain) return 1;
        BlockRecord* q = it->second;
        while (q != rec) {
            BlockRecord* p = q->previous;
            b.live.erase(q);
            delete q;
            q = p;
        }
        BlockRecord* outer = rec->previous;
        it->second = (outer && outer->thread == rec->thread) ? outer : nullptr;
        if (!it->second) b.top.erase(it);
        b.live.erase(rec);
        delete rec;
        return 0;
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
        RootBlocks& b = blocksOf(r);
        BlockRecord* rec = checked(b, block);
        if (!rec) return 0;
        auto it = rec->vars->entries.find(fold(name));
        if (it == rec->vars->entries.end()) return 0;
        if (value) *value = SYSstrdup(it->second.value.c_str());
        return 1;
    } catch (...) {
        return 0;
    }
}

int DBblockSetVariable(WorkFile* ctx, DBObject* block, const char* name, const char* value, int mode,
                       uint32_t flags) noexcept {
    RootRecord* r = sessionOf(ctx);
    if (!r || !name || !*name) return 1;
    try {
        std::unique_lock lock(r->variableLock);
        RootBlocks& b = blocksOf(r);
        BlockRecord* rec = checked(b, block);
        if (!rec) return 1;
        std::string key = fold(name);
        auto it = rec->vars->entries.find(key);
        if (it != rec->vars->entries.end()) {
            if (mode == 2) return 1;
            it->second.value = value ? value : "";
            return 0;
        }
        if (mode == 0) return 1;
        rec->vars->entries[key] = VariableScope::Entry{name, value ? value : ""};
        if (flags & 8) rec->volatileNames.insert(key);
        return 0;
    } catch (...) {
        return 1;
    }
}
