// The coordinate systems as records, and the digitiser's input transformation.
//
// Owns: one list of TransformRecord, built on first use with the core's named systems ("GEO", "GK3-S") and
// the EPSG systems in common use here; an EPSG code asked for by name that PROJ knows is appended on first
// use, and declared systems are appended by SYSdeclareTransformation. Records are never removed, so a record
// handed out stays valid for the life of the process; the list only grows, under its own lock. Every system
// converts to and from "GEO" (PROJ goes through geographic coordinates), which is what SYSgetTransformBlock
// reports.
//
// The input transformation is kept per session: kind 7 holds the two systems' record numbers and the values,
// copied (texts too), so that the caller's arrays may go.
#include <proj.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "codes.h"
#include "internal/session.h"
#include "system.h"
#include "planetransform.h"
#include "transform.h"

namespace {

char* copyText(const char* t) {
    std::size_t n = std::strlen(t ? t : "");
    char* c = new char[n + 1];
    std::memcpy(c, t ? t : "", n + 1);
    return c;
}

bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// "EPSG:n" or "EPSG::n" (any case, digits only) as "EPSG:n"; "" for any other name.
std::string epsgName(const char* name) {
    std::string n = name ? name : "";
    while (!n.empty() && std::isspace(static_cast<unsigned char>(n.back())))
        n.pop_back();
    if (n.size() < 6) return "";
    std::string head = n.substr(0, 5);
    if (!sameName(head.c_str(), "EPSG:")) return "";
    std::size_t at = n[5] == ':' ? 6 : 5;
    std::string code = n.substr(at);
    if (code.empty() || code.size() > 9) return "";
    for (char c : code)
        if (!std::isdigit(static_cast<unsigned char>(c))) return "";
    return "EPSG:" + code;
}

TransformParameter* newParameter(const char* name, int type, int value, const char* description) {
    auto* p = new TransformParameter{};
    p->name = copyText(name);
    p->type = type;
    p->value.i = value;
    p->description = copyText(description);
    return p;
}

struct Registry {
    std::mutex lock;
    TransformRecord* first = nullptr;
    TransformRecord* last = nullptr;
    int numbers = 0;
    PJ_CONTEXT* proj = nullptr;
};

Registry& registry();

TransformRecord* append(Registry& r, const char* name, const char* description, TransformParameter* params,
                        TransformRecord* base) {
    auto* rec = new TransformRecord{};
    rec->name = copyText(name);
    rec->description = copyText(description);
    rec->number = ++r.numbers;
    rec->parameters = params;
    rec->base = base;
    rec->toGeo = 1;
    rec->fromGeo = 1;
    if (r.last)
        r.last->next = rec;
    else
        r.first = rec;
    r.last = rec;
    return rec;
}

// The name PROJ gives an EPSG system, or "" when PROJ does not know the code.
std::string projName(Registry& r, const std::string& epsg) {
    if (!r.proj) {
        r.proj = proj_context_create();
        if (!r.proj) return "";
        proj_log_level(r.proj, PJ_LOG_NONE);
    }
    PJ* crs = proj_create(r.proj, epsg.c_str());
    if (!crs) return "";
    const char* n = proj_get_name(crs);
    std::string out = n && *n ? n : epsg;
    proj_destroy(crs);
    return out;
}

TransformRecord* addEpsg(Registry& r, const std::string& epsg) {
    std::string description = projName(r, epsg);
    if (description.empty()) return nullptr;
    return append(r, epsg.c_str(), description.c_str(), nullptr, nullptr);
}

Registry& registry() {
    static Registry* r = [] {
        auto* reg = new Registry; // kept to the end of the process: records are handed out
        append(*reg, "GEO", "Geographische Koordinaten (Grad, Laenge als x)", nullptr, nullptr);
        TransformParameter* zone = newParameter("ZONE", TRANSFORM_INTEGER, 3, "Meridianstreifen (2 bis 5)");
        zone->next = newParameter("DATUM", TRANSFORM_INTEGER, 1, "1 = DHDN mit Datumsuebergang, 0 = ohne");
        append(*reg, "GK3-S", "Gauss-Krueger, 3-Grad-Streifen (Bessel)", zone, nullptr);
        for (const char* code : {"EPSG:4326", "EPSG:4258", "EPSG:31466", "EPSG:31467", "EPSG:31468",
                                 "EPSG:31469", "EPSG:25832", "EPSG:25833", "EPSG:3857"})
            addEpsg(*reg, code);
        return reg;
    }();
    return *r;
}

TransformRecord* findLocked(Registry& r, const char* name) {
    if (!name || !*name) return nullptr;
    std::string epsg = epsgName(name);
    for (TransformRecord* t = r.first; t; t = t->next)
        if (sameName(t->name, epsg.empty() ? name : epsg.c_str())) return t;
    if (epsg.empty()) return nullptr;
    return addEpsg(r, epsg);
}

TransformParameter* copyParameters(const TransformParameter* p) {
    TransformParameter* head = nullptr;
    TransformParameter** tail = &head;
    for (; p; p = p->next) {
        auto* c = new TransformParameter(*p);
        c->next = nullptr;
        c->name = copyText(p->name);
        c->description = copyText(p->description);
        if (p->type == TRANSFORM_TEXT) c->value.t = copyText(p->value.t);
        *tail = c;
        tail = &c->next;
    }
    return head;
}

int parameterCount(const TransformRecord* r) {
    int n = 0;
    for (const TransformParameter* p = r ? r->parameters : nullptr; p; p = p->next)
        ++n;
    return n;
}

struct InputTransformation {
    int kind = 0;
    // The pass points of the fitted kinds: digitised (source) and work-file (target) positions. They outlive
    // a change of kind, so that switching the transformation on again finds the last ones.
    std::vector<double> passSourceX, passSourceY, passTargetX, passTargetY;
    std::string source, target;
    int sourceCount = 0, targetCount = 0;
    std::vector<TransformValue> values;
    std::vector<std::string> texts; // owners of the text values
};

std::mutex g_inputLock;
std::map<WorkFile*, InputTransformation> g_input;

WorkFile* owner(WorkFile* ctx) {
    WorkFile* s = tervalo::core::sessionOf(ctx);
    return s ? s : ctx;
}

} // namespace

const TransformRecord* SYSgetTransformProcedures(const char* name) noexcept {
    try {
        Registry& r = registry();
        std::lock_guard g(r.lock);
        if (!name) return r.first;
        return findLocked(r, name);
    } catch (...) {
        return nullptr;
    }
}

int SYSgetTransformBlock(const char* source, const char* target) noexcept {
    const TransformRecord* s = SYSgetTransformProcedures(source);
    const TransformRecord* t = SYSgetTransformProcedures(target);
    if (!s || !t) return 0;
    if (s->base) s = s->base;
    if (t->base) t = t->base;
    return s == t || sameName(s->name, "GEO") || sameName(t->name, "GEO");
}

TransformRecord* SYSdeclareTransformation(const char* base, const char* name) noexcept {
    try {
        if (!name || !*name || !base) return nullptr;
        Registry& r = registry();
        std::lock_guard g(r.lock);
        TransformRecord* b = findLocked(r, base);
        if (!b) return nullptr;
        if (b->base) b = b->base;
        TransformRecord* existing = findLocked(r, name);
        if (existing && !existing->base) return nullptr; // the core's own systems are not redeclared
        if (existing) {
            // Earlier parameter lists stay allocated: a caller may still read them.
            existing->base = b;
            existing->parameters = copyParameters(b->parameters);
            return existing;
        }
        return append(r, name, b->description, copyParameters(b->parameters), b);
    } catch (...) {
        return nullptr;
    }
}

int IOsetTransformation(IOPipes* pipes, int kind) noexcept {
    WorkFile* ctx = pipes ? pipes->root : nullptr;
    if (!ctx || kind < 0 || kind == 1 || kind > 8) return ERR_ARGUMENTS;
    try {
        std::lock_guard g(g_inputLock);
        InputTransformation& t = g_input[owner(ctx)];
        InputTransformation fresh;
        fresh.passSourceX = std::move(t.passSourceX);
        fresh.passSourceY = std::move(t.passSourceY);
        fresh.passTargetX = std::move(t.passTargetX);
        fresh.passTargetY = std::move(t.passTargetY);
        t = std::move(fresh);
        t.kind = kind;
        return 0;
    } catch (...) {
        return ERR_INTERNAL;
    }
}

int IOsetTransformParams(IOPipes* pipes, int count, const double* targetX, const double* targetY,
                         const double* sourceX, const double* sourceY) noexcept {
    WorkFile* ctx = pipes ? pipes->root : nullptr;
    if (!ctx || !targetX || !targetY) return ERR_ARGUMENTS;
    try {
        {
            std::lock_guard g(g_inputLock);
            InputTransformation& t = g_input[owner(ctx)];
            if (t.kind != 7) {
                // Pass points of a fitted kind: kept whatever the kind, and 1 when they do not determine
                // the installed one.
                if (count < 0 || count > 100000 || (count > 0 && (!sourceX || !sourceY))) return ERR_ARGUMENTS;
                t.passTargetX.assign(targetX, targetX + count);
                t.passTargetY.assign(targetY, targetY + count);
                t.passSourceX.assign(sourceX, sourceX + count);
                t.passSourceY.assign(sourceY, sourceY + count);
                if (t.kind == 0 || count == 0) return 0;
                double x = 0, y = 0;
                return SYStransformCoordinate(&x, &y, t.kind, count, sourceX, sourceY, targetX, targetY) ? 1 : 0;
            }
        }
        if (count < 0 || count > 20 || (count > 0 && !sourceX)) return ERR_ARGUMENTS;
        const TransformRecord* from = nullptr;
        const TransformRecord* to = nullptr;
        {
            Registry& r = registry();
            std::lock_guard g(r.lock);
            for (TransformRecord* t = r.first; t; t = t->next) {
                if (t->number == static_cast<int>(*targetX)) from = t;
                if (t->number == static_cast<int>(*targetY)) to = t;
            }
        }
        if (!from || !to) return ERR_UNKNOWN_COORDSYS;
        std::lock_guard g(g_inputLock);
        InputTransformation& t = g_input[owner(ctx)];
        if (t.kind != 7) return ERR_ARGUMENTS;
        t.source = (from->base ? from->base : from)->name;
        t.target = (to->base ? to->base : to)->name;
        t.sourceCount = parameterCount(from);
        t.targetCount = parameterCount(to);
        if (t.sourceCount + t.targetCount > count) return ERR_ARGUMENTS;
        // The values arrive in the 8-byte layout of TransformValue; texts are copied so the caller's may go.
        const auto* values = reinterpret_cast<const TransformValue*>(sourceX);
        t.values.assign(values, values + t.sourceCount + t.targetCount);
        t.texts.clear();
        t.texts.reserve(t.values.size());
        const TransformParameter* p = from->parameters;
        for (std::size_t i = 0; i < t.values.size(); ++i) {
            if (i == static_cast<std::size_t>(t.sourceCount)) p = to->parameters;
            if (p && p->type == TRANSFORM_TEXT) {
                t.texts.emplace_back(t.values[i].t ? t.values[i].t : "");
                t.values[i].t = t.texts.back().c_str();
            }
            if (p) p = p->next;
        }
        return 0;
    } catch (...) {
        return ERR_INTERNAL;
    }
}

int IOgetTransformation(IOPipes* pipes, int* passCount) noexcept {
    WorkFile* ctx = pipes ? pipes->root : nullptr;
    if (passCount) *passCount = 0;
    if (!ctx) return 0;
    try {
        std::lock_guard g(g_inputLock);
        auto it = g_input.find(owner(ctx));
        if (it == g_input.end()) return 0;
        if (passCount) *passCount = static_cast<int>(it->second.passSourceX.size());
        return it->second.kind;
    } catch (...) {
        return 0;
    }
}

int IOapplyInputTransformation(WorkFile* ctx, double* x, double* y) noexcept {
    if (!ctx || !x || !y) return 0;
    try {
        // Converted under the lock: the values' texts belong to the kept entry.
        std::lock_guard g(g_inputLock);
        auto it = g_input.find(owner(ctx));
        if (it == g_input.end()) return 0;
        const InputTransformation& t = it->second;
        if (t.kind != 7) {
            if (t.kind == 0 || t.passSourceX.empty()) return 0;
            double px = *x, py = *y;
            if (SYStransformCoordinate(&px, &py, t.kind, static_cast<int>(t.passSourceX.size()),
                                       t.passSourceX.data(), t.passSourceY.data(), t.passTargetX.data(),
                                       t.passTargetY.data()) != 0)
                return 1; // the points do not determine the kind: the position is kept
            *x = px;
            *y = py;
            return 0;
        }
        if (t.source.empty()) return 0;
        double px = *x, py = *y;
        int rc = SYStransformCoordinateExtern(t.source.c_str(), t.target.c_str(), t.values.data(), &px, &py,
                                              1, t.sourceCount, t.targetCount);
        if (rc == 0) {
            *x = px;
            *y = py;
        }
        return rc;
    } catch (...) {
        return ERR_INTERNAL;
    }
}
