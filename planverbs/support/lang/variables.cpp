// Script variables and the keyword test of the command language.
//
// The chain searched (by the core, under one lock): the current block, each enclosing block, the base block,
// and last the global store; with the hidden flag only the hidden store. A path "a->b" reads a, and its
// value, ".", and b name the variable looked up next.
#include "support/lang/variables.h"

#include <cstring>

namespace {
constexpr std::size_t kHeadMax = 1024;
constexpr std::size_t kNameMax = 2048;
constexpr int kMaxIndirections = 64;

bool findPlain(WorkFile* ctx, const char* name, int hidden, VariableRef& ref) {
    DBObject* owner = DBblockFindVariable(ctx, name, hidden);
    if (!owner) return false;
    ref.owner = owner;
    ref.name = name;
    return true;
}
} // namespace

bool plan_findVariableElement(WorkFile* ctx, const char* name, int hidden, VariableRef& ref) {
    if (!ctx || !name || !*name) return false;
    // Most names are plain: one search, no copies.
    if (!std::strstr(name, "->")) {
        DBenterDatabase(ctx, 0);
        bool found = findPlain(ctx, name, hidden, ref);
        DBleaveDatabase(ctx);
        return found;
    }
    std::string n = name;
    DBenterDatabase(ctx, 0);
    bool found = false;
    try {
        int guard = 0;
        std::size_t arrow;
        bool ok = true;
        while (ok && (arrow = n.find("->")) != std::string::npos) {
            std::string head = n.substr(0, std::min(arrow, kHeadMax));
            VariableRef h;
            if (++guard > kMaxIndirections || !findPlain(ctx, head.c_str(), hidden, h)) {
                ok = false;
                break;
            }
            std::string next = plan_variableValue(ctx, h) + "." + n.substr(arrow + 2);
            if (next.size() > kNameMax) next.resize(kNameMax);
            n = next;
        }
        found = ok && findPlain(ctx, n.c_str(), hidden, ref);
    } catch (...) {
        found = false;
    }
    DBleaveDatabase(ctx);
    return found;
}

std::string plan_variableValue(WorkFile* ctx, const VariableRef& ref) {
    char* v = nullptr;
    if (!DBblockGetVariable(ctx, ref.owner, ref.name.c_str(), &v)) return "";
    std::string s = v ? v : "";
    Free(v);
    return s;
}

int plan_getVariableText(WorkFile* ctx, const char* name, char* buffer, int size, int hidden) {
    if (buffer && size > 0) buffer[0] = '\0';
    VariableRef ref;
    if (!plan_findVariableElement(ctx, name, hidden, ref)) return 419;
    if (buffer && size > 0) SYSstrlcpy(buffer, plan_variableValue(ctx, ref).c_str(), static_cast<std::size_t>(size));
    return 0;
}

const char* lang_findKeyword(const char* line, const char* keyword) {
    if (!line || !keyword) return nullptr;
    const char* p = line;
    if (*p == '\x1b') ++p;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\x1b') ++p;
    if (p[0] == 's' && p[1] == '.') p += 2;
    if (p[0] == 'i' && p[1] == '.') p += 2;
    if (p[0] == 'i' && p[1] == 's' && p[2] == '.') p += 3;
    // Every line of a construct is tested against its keywords: compared as they go, without measuring first.
    while (*keyword && *p == *keyword) {
        ++p;
        ++keyword;
    }
    return *keyword ? nullptr : p;
}

int plan_commandTextStartsWith(const char* line, const char* keyword) { return lang_findKeyword(line, keyword) ? 1 : 0; }

RawRecord* plan_appendToChain(RawRecord* chain, RawRecord* record) {
    if (!chain) return record;
    RawRecord* t = chain;
    while (t->next) t = t->next;
    t->next = record;
    return chain;
}
