// Attributes and attribute paths: the information elements of an item's object (then of its class and
// superclasses), and the pseudo attributes starting with "$" that the core computes from the records.
//
// A path is read left to right. A step that starts with "$" is a pseudo attribute or a navigation ("$up.",
// "$str.2.", "$class." ...); anything else is a plain name and takes the whole rest of the path, so names
// with dots ("System.cmdline") need no quoting. A path that does not resolve leaves the output unchanged.
//
// Readers touch nothing shared (5.111 reads from pool threads without the lock): the evaluation works on a
// local text and appends it only at the end.
#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "basic.h"
#include "database.h"
#include "database/gml_import.h"
#include "database/model.h"
#include "internal/lock.h"
#include "internal/session.h"
#include "system.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {

std::string num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", v);
    return b;
}
std::string num(long long v) {
    return std::to_string(v);
}
std::string idText(uint32_t first, uint32_t second) {
    char b[24];
    std::snprintf(b, sizeof b, "%08x%08x", first, second);
    return b;
}

// Splits "head.rest" at the first dot; `rest` is empty when there is none.
void split(std::string_view path, std::string_view& head, std::string_view& rest) {
    auto dot = path.find('.');
    head = path.substr(0, dot);
    rest = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
}
bool same(std::string_view a, const char* b) {
    std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
bool positiveNumber(std::string_view s, int& n) {
    if (s.empty() || s.size() > 9) return false;
    n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1;
}

} // namespace

namespace tervalo::core::db {

// The value of an information element as text: a text without its NUL, numbers in decimal, a double with 15
// digits; other kinds (binary, command texts) as their bytes up to the first NUL.
std::string infoValueText(const InfoRec* e) {
    const auto& v = e->value;
    auto load = [&](auto x) -> std::string {
        if (v.size() < sizeof x) return {};
        std::memcpy(&x, v.data(), sizeof x);
        if constexpr (std::is_floating_point_v<decltype(x)>)
            return num(static_cast<double>(x));
        else
            return num(static_cast<long long>(x));
    };
    switch (e->valueKind & 0xFF) {
    case INFO_SHORT:
        return load(int16_t{});
    case INFO_USHORT:
        return load(uint16_t{});
    case INFO_LONG:
        return load(int32_t{});
    case INFO_ULONG:
        return load(uint32_t{});
    case INFO_BYTE:
        return load(uint8_t{});
    case INFO_DOUBLE:
        return load(double{});
    default: {
        std::string s(v.begin(), v.end());
        auto nul = s.find('\0');
        if (nul != std::string::npos) s.resize(nul);
        return s;
    }
    }
}

// The system a plan's coordinates are in: its "CRS" record, else its "TRD" record, else its register entry's.
std::string planSystemOf(DBPlan* dbPlan) {
    auto* plan = static_cast<PlanRec*>(dbPlan);
    std::string given;
    for (DBInfoRecord* r = DBfirstInformationRecord(plan); r; r = DBnextInformationRecord(r)) {
        char name[201] = "", value[201] = "";
        int nameLength = 200, valueLength = 200;
        if (DBreturnInformationRecord(r, name, &nameLength, value, &valueLength) != 0) continue;
        value[valueLength >= 0 && valueLength <= 200 ? valueLength : 0] = 0;
        if (SYSstrcasecmp(name, "CRS") == 0 && *value) return value;
        if (SYSstrcasecmp(name, "TRD") == 0 && *value) given = value;
    }
    return given.empty() ? plan->crs : given;
}

namespace {
// The work file's system (its own, else that of the first plan that names one), kept per thread for one state
// of the plan lists: a label's length asks for it at every redraw.
struct WorkFileSystem {
    const Model* model = nullptr;
    uint64_t layout = 0;
    std::string own, system;
};
thread_local WorkFileSystem t_workFileSystem;

const std::string& workFileSystemOf(Model& m) {
    WorkFileSystem& w = t_workFileSystem;
    uint64_t layout = m.layout.load(std::memory_order_acquire);
    if (w.model == &m && w.layout == layout && w.own == m.coordSys) return w.system;
    w = WorkFileSystem{&m, layout, m.coordSys, m.coordSys};
    for (SegmentRec* seg = m.first; seg && w.system.empty(); seg = seg->next)
        for (PlanRec* p = seg->first; p && w.system.empty(); p = p->next)
            w.system = planSystemOf(p);
    return w.system;
}
} // namespace

bool geographicOf(const ElemCommon* c, double& a, double& f) {
    PlanRec* plan = c && c->owner ? c->owner->plan : nullptr;
    if (!plan) return false;
    std::string system = planSystemOf(plan);
    if (system.empty() && plan->segment && plan->segment->model)
        system = workFileSystemOf(*plan->segment->model);
    return !system.empty() && SYSgeographicSystem(system.c_str(), &a, &f) == 1;
}

// An arc from a through b to c as the positions along it (c last, a not), about one per 2 degrees of its
// turn.
std::vector<std::pair<double, double>> arcPositions(double ax, double ay, double bx, double by, double cx,
                                                    double cy) {
    std::vector<std::pair<double, double>> out;
    double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
    double chordAB = std::hypot(bx - ax, by - ay), chordBC = std::hypot(cx - bx, cy - by);
    if (std::fabs(d) < 1e-12 * (1 + chordAB * chordBC)) {
        out.emplace_back(bx, by);
        out.emplace_back(cx, cy);
        return out;
    }
    double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) +
                 (cx * cx + cy * cy) * (ay - by)) /
                d;
    double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) +
                 (cx * cx + cy * cy) * (bx - ax)) /
                d;
    double r = std::hypot(ax - ux, ay - uy);
    double from = std::atan2(ay - uy, ax - ux), to = std::atan2(cy - uy, cx - ux);
    // The turn's sense: the middle point lies on the way.
    double sense = d > 0 ? 1 : -1;
    double turn = sense * (to - from);
    while (turn <= 0)
        turn += 2 * M_PI;
    int n = std::clamp(static_cast<int>(std::ceil(turn / (M_PI / 90))), 2, 720);
    for (int i = 1; i < n; ++i) {
        double t = from + sense * turn * i / n;
        out.emplace_back(ux + r * std::cos(t), uy + r * std::sin(t));
    }
    out.emplace_back(cx, cy);
    return out;
}

double geodesicLength(const PointBlock* b, double a, double f) {
    double len = 0;
    if (!b || !b->count) return 0;
    const uint32_t n = b->count;
    for (uint32_t p = 0, q = 1; q < n; p = q, ++q) {
        uint8_t link = b->link(q);
        if (link == 3) continue;
        if (link == 2 && q + 1 < n && b->link(q + 1) == 2) {
            uint32_t e = q + 1;
            double x = b->x(p), y = b->y(p);
            for (const auto& [nx, ny] : arcPositions(b->x(p), b->y(p), b->x(q), b->y(q), b->x(e), b->y(e))) {
                len += SYSgeodesicDistance(a, f, x, y, nx, ny);
                x = nx;
                y = ny;
            }
            q = e;
            continue;
        }
        len += SYSgeodesicDistance(a, f, b->x(p), b->y(p), b->x(q), b->y(q));
    }
    return len;
}
double measuredLength(const DBElement* e) {
    double a = 0, f = 0;
    return geographicOf(ec(e), a, f) ? geodesicLength(pointsOf(e), a, f) : stringLength(pointsOf(e));
}

} // namespace tervalo::core::db

namespace {

InfoRec* infoOf(ObjectRec* o, std::string_view name) {
    if (!o) return nullptr;
    std::string n(name);
    return static_cast<InfoRec*>(DBinfoElementOfObjectByName(o, n.c_str()));
}

// The object an item's plain attributes belong to: the object itself, an element's object, a point's.
ObjectRec* objectOf(DBItem* item) {
    uint16_t k = liveKind(item);
    if (k == PT_OBJECT) return static_cast<ObjectRec*>(item);
    if (isElementKind(k) || k == PT_SET || k == PT_SETMASTER || k == PT_SETMEMBER) return ec(item)->owner;
    if (k == PT_POINT) {
        PointPlace at;
        return livePoint(item, at) ? ec(at.owner)->owner : nullptr;
    }
    return nullptr;
}

DBItem* ownerOf(DBItem* item) {
    uint16_t k = liveKind(item);
    switch (k) {
    case PT_POINT: {
        PointPlace at;
        return livePoint(item, at) ? at.owner : nullptr;
    }
    case PT_OBJECT:
        return static_cast<ObjectRec*>(item)->plan;
    case PT_PLAN:
        return static_cast<PlanRec*>(item)->segment;
    case PT_SEGMENT: {
        Model* m = static_cast<SegmentRec*>(item)->model;
        return m ? m->session : nullptr;
    }
    default:
        return k && k != PT_ROOT && k != PT_INFORECORD ? ec(item)->owner : nullptr;
    }
}

// A point as its block and index; none without a block.
struct PointRef {
    const PointBlock* b = nullptr;
    uint32_t i = 0;
};
// The first point of an element, if it has one.
PointRef firstOf(const DBItem* e) {
    const PointBlock* b = pointsOf(e);
    return b && b->count ? PointRef{b, 0} : PointRef{};
}

// The reference point of an element: a point, symbol, text or point element, or a string's first point.
PointRef positionOf(DBItem* item) {
    uint16_t k = liveKind(item);
    if (k == PT_POINT) {
        PointPlace at;
        return livePoint(item, at) ? PointRef{at.block(), at.index} : PointRef{};
    }
    if (k == PT_STRING || k == PT_TEXT || k == PT_SYMBOL || k == PT_POINTELEMENT) return firstOf(item);
    return {};
}

} // namespace

namespace tervalo::core::db {
// A string's length; a code-2 pair after a point is an arc through the middle point to the end point.
double stringLength(const PointBlock* b) {
    double len = 0;
    if (!b || !b->count) return 0;
    const uint32_t n = b->count;
    for (uint32_t p = 0, q = 1; q < n; p = q, ++q) {
        uint8_t link = b->link(q);
        if (link == 3) continue;
        if (link == 2 && q + 1 < n && b->link(q + 1) == 2) {
            uint32_t e = q + 1;
            double ax = b->x(p), ay = b->y(p), bx = b->x(q), by = b->y(q), cx = b->x(e), cy = b->y(e);
            double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
            double chordAB = std::hypot(bx - ax, by - ay), chordBC = std::hypot(cx - bx, cy - by);
            if (std::fabs(d) < 1e-12 * (1 + chordAB * chordBC)) {
                len += chordAB + chordBC; // the three points are on a line
            } else {
                double ux = ((ax * ax + ay * ay) * (by - cy) + (bx * bx + by * by) * (cy - ay) +
                             (cx * cx + cy * cy) * (ay - by)) /
                            d;
                double uy = ((ax * ax + ay * ay) * (cx - bx) + (bx * bx + by * by) * (ax - cx) +
                             (cx * cx + cy * cy) * (bx - ax)) /
                            d;
                double r = std::hypot(ax - ux, ay - uy);
                // The angle at the centre of each half, from its chord, added: the arc through the middle
                // point.
                auto half = [&](double chord) { return 2 * std::asin(std::min(1.0, chord / (2 * r))); };
                len += r * (half(chordAB) + half(chordBC));
            }
            q = e;
            continue;
        }
        len += std::hypot(b->x(q) - b->x(p), b->y(q) - b->y(p));
    }
    return len;
}

} // namespace tervalo::core::db

namespace {

template <class T> T* nthOfKind(ObjectRec* o, uint16_t kind, int n) {
    if (!o) return nullptr;
    for (DBElement* e = o->first; e; e = ec(e)->next)
        if (ec(e)->kind == kind && --n == 0) return static_cast<T*>(e);
    return nullptr;
}

struct Eval {
    std::string out;
    int kind = INFO_TEXT;

    bool set(std::string v) {
        out = std::move(v);
        return true;
    }

    // A plain name: the information element of the object, then of its class chain; for a plan, segment or
    // root, the information record of that name.
    // `k` is the item's live kind: an object's own attributes are then found without asking again.
    bool plain(DBItem* item, uint16_t k, std::string_view name) {
        if (name.empty()) return false;
        if (ObjectRec* o = k == PT_OBJECT ? static_cast<ObjectRec*>(item) : objectOf(item)) {
            InfoRec* e = k == PT_OBJECT ? findInfo(o, std::string(name).c_str()) : infoOf(o, name);
            if (e) return info(e);
            return classSearch(DBclassObjectOfObject(o), name);
        }
        if (k == PT_PLAN || k == PT_SEGMENT || k == PT_ROOT) return record(item, name);
        return false;
    }
    // The class block that defines an information element: the first class of the object's class chain
    // that carries an attribute of the element's name. Nothing for an attribute no class defines.
    bool blockName(InfoRec* e) {
        ObjectRec* o = objectOf(e);
        DBObject* cls = o ? DBclassObjectOfObject(o) : nullptr;
        for (int depth = 0; cls && depth < 64; ++depth) {
            if (infoOf(static_cast<ObjectRec*>(cls), e->name)) {
                const char* name = DBclassNameOfBlock(cls);
                return name && set(name);
            }
            DBObject* super = DBclassSuperOfClass(cls);
            if (super == cls) break;
            cls = super;
        }
        return false;
    }
    // A class and its superclasses; the top class is its own superclass, and a cycle ends at the bound.
    bool classSearch(DBObject* cls, std::string_view name) {
        for (int depth = 0; cls && depth < 64; ++depth) {
            if (InfoRec* e = infoOf(static_cast<ObjectRec*>(cls), name)) return info(e);
            DBObject* super = DBclassSuperOfClass(cls);
            if (super == cls) break;
            cls = super;
        }
        return false;
    }
    bool info(const InfoRec* e) {
        kind = e->valueKind & 0xFF;
        return set(infoValueText(e));
    }
    bool record(DBItem* item, std::string_view name) {
        std::string n(name);
        DBInfoRecord* r = DBfindInformationRecord(item, n.c_str());
        if (!r) return false;
        auto* rr = static_cast<InfoRecordRec*>(r);
        std::string s(rr->value.begin(), rr->value.end());
        auto nul = s.find('\0');
        if (nul != std::string::npos) s.resize(nul);
        kind = INFO_BLOB;
        return set(s);
    }

    bool position(PointRef p, std::string_view field) {
        if (!p.b) return false;
        if (same(field, "$x")) return set(num(p.b->x(p.i)));
        if (same(field, "$y")) return set(num(p.b->y(p.i)));
        if (same(field, "$z")) return set(num(p.b->z(p.i)));
        return false;
    }

    bool stringField(StringRec* s, std::string_view path) {
        if (!s) return false;
        std::string_view head, rest;
        split(path, head, rest);
        if (same(head, "$pos")) {
            std::string_view nth, field;
            split(rest, nth, field);
            int n = 0;
            if (!positiveNumber(nth, n)) return false;
            const PointBlock* b = s->points;
            if (!b || static_cast<uint32_t>(n) > b->count) return false;
            return pointField(PointRef{b, static_cast<uint32_t>(n - 1)}, field);
        }
        if (!rest.empty()) return false;
        if (same(head, "$id")) return set(idText(s->c.idFirst, s->c.idSecond));
        if (same(head, "$dky")) return set(num(static_cast<long long>(s->dky)));
        if (same(head, "$dka")) return set(num(static_cast<long long>(s->dka)));
        if (same(head, "$numP")) return set(num(static_cast<long long>(s->points ? s->points->count : 0)));
        if (same(head, "$len")) return set(num(stringLength(s->points)));
        if (same(head, "$geolen")) return set(num(measuredLength(s)));
        if (same(head, "$x") || same(head, "$y") || same(head, "$z")) return position(firstOf(s), head);
        return false;
    }
    bool pointField(PointRef p, std::string_view f) {
        if (!p.b) return false;
        if (same(f, "$slink")) return set(num(static_cast<long long>(p.b->link(p.i))));
        if (same(f, "$pcl")) return set(num(static_cast<long long>(p.b->pointClass(p.i))));
        if (same(f, "$psy")) return set(num(static_cast<long long>(p.b->symbol(p.i))));
        if (same(f, "$id")) return set(idText(p.b->idFirst(p.i), p.b->idSecond(p.i)));
        return position(p, f);
    }
    bool textField(TextRec* t, std::string_view path) {
        if (!t) return false;
        std::string_view head, rest;
        split(path, head, rest);
        if (same(head, "$pos")) return position(firstOf(t), rest);
        if (!rest.empty()) return false;
        if (same(head, "$isAtx")) return set(num(static_cast<long long>(t->flags & 1)));
        if (same(head, "$ang")) return set(num(static_cast<double>(t->angle)));
        if (same(head, "$id")) return set(idText(t->c.idFirst, t->c.idSecond));
        if (same(head, "$font")) return set(num(static_cast<long long>(t->font)));
        if (same(head, "$size")) return set(num(static_cast<long long>(t->size)));
        if (same(head, "$text")) return set(t->text);
        if (same(head, "$dky")) return set(num(static_cast<long long>(t->dky)));
        if (same(head, "$dka")) return set(num(static_cast<long long>(t->dka)));
        if (same(head, "$ref"))
            return set(num(static_cast<long long>(t->mode))); // the reference (justification)
        return false;
    }
    bool symbolField(SymbolRec* s, std::string_view path) {
        if (!s) return false;
        std::string_view head, rest;
        split(path, head, rest);
        if (same(head, "$pos")) return position(firstOf(s), rest);
        if (!rest.empty()) return false;
        if (same(head, "$id")) return set(idText(s->c.idFirst, s->c.idSecond));
        if (same(head, "$ang")) return set(num(static_cast<double>(s->angle)));
        return false;
    }

    bool planAttr(PlanRec* p, std::string_view a) {
        if (same(a, "$xpath")) return set(p->directory);
        if (same(a, "$format")) return set(p->format);
        if (same(a, "$version")) return set(num(static_cast<long long>(p->version)));
        if (same(a, "$resolution")) return set(num(p->resolution));
        if (same(a, "$scale")) return set(num(p->scale));
        if (same(a, "$left")) return set(num(p->xmin));
        if (same(a, "$right")) return set(num(p->xmax));
        if (same(a, "$top")) return set(num(p->ymax));
        if (same(a, "$bottom")) return set(num(p->ymin));
        if (same(a, "$active")) return set(num(static_cast<long long>((p->flags & PLAN_SELECTABLE) ? 1 : 0)));
        if (same(a, "$change")) return set(num(static_cast<long long>((p->flags & PLAN_MODIFIED) ? 1 : 0)));
        if (same(a, "$write")) return set(num(static_cast<long long>((p->flags & PLAN_WRITABLE) ? 1 : 0)));
        if (same(a, "$dirty")) return set(num(static_cast<long long>(p->changeMark)));
        if (same(a, "$name")) return set(p->name);
        if (same(a, "$id")) return set(num(static_cast<long long>(p->planId)));
        if (same(a, "$crs")) return set(p->crs);
        return false;
    }
    bool segmentAttr(SegmentRec* s, std::string_view a) {
        if (same(a, "$id")) return set(num(static_cast<long long>(s->number)));
        if (same(a, "$active")) return set(num(static_cast<long long>(s->flagWord ? 1 : 0)));
        if (same(a, "$dirty")) {
            for (PlanRec* p = s->first; p; p = p->next)
                if (p->changeMark || (p->flags & PLAN_MODIFIED)) return set("1");
            return set("0");
        }
        return false;
    }

    bool eval(DBItem* item, std::string_view path, int depth) {
        uint16_t k = liveKind(item);
        if (!k || path.empty() || depth > 32) return false;
        if (path.front() != '$') return plain(item, k, path);
        // "$xattr.<name>.$uservalue": the value of a class-defined attribute as the user sees it; the name
        // may hold dots.
        if (path.size() > 7 && same(path.substr(0, 7), "$xattr.")) {
            std::string_view name = path.substr(7);
            constexpr std::string_view suffix = ".$uservalue";
            if (name.size() > suffix.size() && same(name.substr(name.size() - suffix.size()), ".$uservalue"))
                name.remove_suffix(suffix.size());
            return plain(item, k, name);
        }
        std::string_view head, rest;
        split(path, head, rest);

        // Navigation steps.
        if (same(head, "$up")) return !rest.empty() && eval(ownerOf(item), rest, depth + 1);
        if (same(head, "$inf")) return !rest.empty() && record(item, rest);
        if (same(head, "$set")) {
            // A master or member entry stands for its set; an object for its first set.
            SetRec* s = k == PT_SETMASTER   ? static_cast<SetEntryRec*>(item)->set
                        : k == PT_SETMEMBER ? static_cast<SetMemberRec*>(item)->set
                                            : nthOfKind<SetRec>(objectOf(item), PT_SET, 1);
            return s && !rest.empty() && eval(s, rest, depth + 1);
        }
        if (same(head, "$class")) {
            ObjectRec* o = objectOf(item);
            DBObject* cls = o ? DBclassObjectOfObject(o) : nullptr;
            if (!cls || rest.empty()) return false;
            std::string_view h2, r2;
            split(rest, h2, r2);
            if (same(h2, "$upsearch")) return classSearch(cls, r2);
            return eval(cls, rest, depth + 1);
        }
        if (same(head, "$str")) {
            std::string_view nth, field;
            split(rest, nth, field);
            int n = 0;
            return positiveNumber(nth, n) &&
                   stringField(nthOfKind<StringRec>(objectOf(item), PT_STRING, n), field);
        }
        if (same(head, "$txt")) {
            std::string_view nth, field;
            split(rest, nth, field);
            int n = 0;
            return positiveNumber(nth, n) && textField(nthOfKind<TextRec>(objectOf(item), PT_TEXT, n), field);
        }
        if (same(head, "$sym")) {
            // "$sym.num12.$ang": the first symbol of number 12.
            std::string_view nth, field;
            split(rest, nth, field);
            if (nth.size() < 4 || !same(nth.substr(0, 3), "num")) return false;
            char* end = nullptr;
            std::string digits(nth.substr(3));
            long number = std::strtol(digits.c_str(), &end, 10);
            if (!end || *end) return false;
            ObjectRec* o = objectOf(item);
            for (DBElement* e = o ? o->first : nullptr; e; e = ec(e)->next)
                if (ec(e)->kind == PT_SYMBOL && static_cast<SymbolRec*>(e)->number == number)
                    return symbolField(static_cast<SymbolRec*>(e), field);
            return false;
        }
        if (!rest.empty()) {
            // "$box.xul" and the position steps of an element.
            if (same(head, "$box")) return box(item, rest);
            if (same(head, "$pos") && (k == PT_TEXT || k == PT_SYMBOL)) return position(firstOf(item), rest);
            return false;
        }

        // Attributes of every kind.
        if (same(head, "$pointer")) {
            char b[32];
            SYSformatObjectRef(item, b);
            return set(b);
        }
        if (same(head, "$typ")) {
            char* n = DBreturnPointerName(item);
            if (!n) return false;
            std::string s = n;
            Free(n);
            return set(s);
        }
        switch (k) {
        case PT_ROOT:
            if (same(head, "$coordSys")) return set(DBgetCoordSys(static_cast<WorkFile*>(item)));
            if (same(head, "$id"))
                return set(num(static_cast<long long>(DBgetSystemID(static_cast<WorkFile*>(item)))));
            return false;
        case PT_SEGMENT:
            return segmentAttr(static_cast<SegmentRec*>(item), head);
        case PT_PLAN:
            return planAttr(static_cast<PlanRec*>(item), head);
        case PT_POINT:
            return pointField(positionOf(item), head);
        case PT_OBJECT: {
            auto* o = static_cast<ObjectRec*>(item);
            if (same(head, "$id")) return set(idText(o->idFirst, o->idSecond));
            if (same(head, "$name")) return nameInfo(o, "NAM");
            if (same(head, "$altname")) return nameInfo(o, "ALTNAM");
            if (same(head, "$keys")) {
                std::string s;
                for (std::size_t i = 0; i < o->keys.size(); ++i)
                    s += (i ? "," : "") + num(static_cast<long long>(o->keys[i]));
                return set(s);
            }
            // The length of an object is that of all its strings: a measured chain of several pieces, a
            // line broken into parts.
            if (same(head, "$len") || same(head, "$geolen")) {
                const bool measured = same(head, "$geolen");
                double len = 0;
                bool any = false;
                for (DBElement* e = o->first; e; e = ec(e)->next)
                    if (ec(e)->kind == PT_STRING) {
                        len += measured ? measuredLength(e) : stringLength(pointsOf(e));
                        any = true;
                    }
                return any && set(num(len));
            }
            // Position through the object's first string.
            if (same(head, "$x") || same(head, "$y") || same(head, "$z")) {
                StringRec* s = nthOfKind<StringRec>(o, PT_STRING, 1);
                return s && stringField(s, head);
            }
            return false;
        }
        case PT_STRING:
            return stringField(static_cast<StringRec*>(item), head);
        case PT_TEXT:
            return textField(static_cast<TextRec*>(item), head);
        case PT_SYMBOL:
            return symbolField(static_cast<SymbolRec*>(item), head) || position(firstOf(item), head);
        case PT_INFO:
            if (same(head, "$name")) return set(static_cast<InfoRec*>(item)->name);
            if (same(head, "$value")) return info(static_cast<InfoRec*>(item));
            if (same(head, "$blockName")) return blockName(static_cast<InfoRec*>(item));
            return false;
        case PT_SET:
            if (same(head, "$name")) return set(static_cast<SetRec*>(item)->name);
            if (same(head, "$id")) return set(idText(ec(item)->idFirst, ec(item)->idSecond));
            return false;
        default:
            if (same(head, "$x") || same(head, "$y") || same(head, "$z"))
                return position(positionOf(item), head);
            if (same(head, "$id") && isElementKind(k))
                return set(idText(ec(item)->idFirst, ec(item)->idSecond));
            return false;
        }
    }
    bool nameInfo(ObjectRec* o, const char* name) {
        InfoRec* e = infoOf(o, name);
        return e && info(e);
    }
    bool box(DBItem* item, std::string_view corner) {
        uint16_t k = liveKind(item);
        if (k != PT_OBJECT && k != PT_PLAN) {
            item = objectOf(item);
            if (!item) return false;
        }
        ExtentRect r{};
        if (DBreturnExtent(item, &r, 1) != 0) return false;
        if (same(corner, "xul")) return set(num(r.xmin));
        if (same(corner, "yul")) return set(num(r.ymax));
        if (same(corner, "xor")) return set(num(r.xmax));
        if (same(corner, "yor")) return set(num(r.ymin));
        return false;
    }
};

int evaluate(const DBItem* item, const char* path, MemText* out, int* kind) {
    if (!item || !path || !out) return 1;
    // A plain name on an object, the question the selection walks ask of every object: its own information
    // element of a text kind is appended as it stands (the numeric kinds, and names the object lacks, go the
    // general way).
    if (path[0] && path[0] != '$') {
        DBItem* it = const_cast<DBItem*>(item);
        if (liveKind(it) == PT_OBJECT) {
            if (const InfoRec* e = findInfo(static_cast<ObjectRec*>(it), path)) {
                unsigned k = e->valueKind & 0xFF;
                if (k != INFO_SHORT && k != INFO_USHORT && k != INFO_LONG && k != INFO_ULONG &&
                    k != INFO_BYTE && k != INFO_DOUBLE) {
                    const auto& v = e->value;
                    const void* nul = v.empty() ? nullptr : std::memchr(v.data(), 0, v.size());
                    std::size_t n =
                        nul ? static_cast<std::size_t>(static_cast<const uint8_t*>(nul) - v.data())
                            : v.size();
                    if (SYSmemMerkerAssertFree(out, n) != 0) return 1;
                    if (n) std::memcpy(out->text + out->length, v.data(), n);
                    out->length += n;
                    out->text[out->length] = '\0';
                    if (kind) *kind = static_cast<int>(k);
                    return 0;
                }
            }
        }
    }
    try {
        Eval e; // answers nothing for an item that is not live
        if (!e.eval(const_cast<DBItem*>(item), path, 0)) return 1;
        if (kind) *kind = e.kind;
        return SYSmemstrcat(out, e.out.c_str()) == 0 ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

// Parses a value for an information element of a numeric kind; false when it is not a number of that kind.
bool encode(int kind, const char* value, std::string& bytes) {
    char* end = nullptr;
    errno = 0;
    auto put = [&](auto x) {
        bytes.assign(reinterpret_cast<const char*>(&x), sizeof x);
        return true;
    };
    switch (kind & 0xFF) {
    case INFO_SHORT:
    case INFO_USHORT:
    case INFO_LONG:
    case INFO_ULONG:
    case INFO_BYTE: {
        long long v = std::strtoll(value, &end, 10);
        if (end == value || *end || errno) return false;
        switch (kind & 0xFF) {
        case INFO_SHORT:
            return v >= INT16_MIN && v <= INT16_MAX && put(static_cast<int16_t>(v));
        case INFO_USHORT:
            return v >= 0 && v <= UINT16_MAX && put(static_cast<uint16_t>(v));
        case INFO_LONG:
            return v >= INT32_MIN && v <= INT32_MAX && put(static_cast<int32_t>(v));
        case INFO_ULONG:
            return v >= 0 && v <= UINT32_MAX && put(static_cast<uint32_t>(v));
        default:
            return v >= 0 && v <= 255 && put(static_cast<uint8_t>(v));
        }
    }
    case INFO_DOUBLE: {
        std::string s = value;
        for (char& c : s)
            if (c == ',') c = '.';
        double v = std::strtod(s.c_str(), &end);
        if (end == s.c_str() || *end || errno) return false;
        return put(v);
    }
    default:
        bytes.assign(value, std::strlen(value) + 1);
        return true;
    }
}

// Writes the information element `name` of an object: mode 1 creates it when missing, a null value deletes
// it.
int writeInfo(ObjectRec* o, std::string_view nameView, const char* value, int mode) {
    std::string name(nameView);
    if (name.empty()) return 1;
    InfoRec* e = infoOf(o, name);
    if (!value) return e ? DBdeleteElement(e) : 1;
    if (!e) {
        if (mode != 1) return 1;
        return DBaddInfo(o, name.c_str(), value, -1, INFO_TEXT) ? 0 : 1;
    }
    std::string bytes;
    int kind = e->valueKind;
    if (!encode(kind, value, bytes)) return 1;
    return DBchangeInfoElement(e, bytes.data(), static_cast<int>(bytes.size()), kind);
}

int renameInfo(InfoRec* e, const char* value) {
    if (!value || !*value) return 1;
    ObjectRec* o = e->c.owner;
    InfoRec* other = infoOf(o, value);
    if (other && other != e) return 1; // a name is held once per object
    if (o->infoIndex) {
        o->infoIndex->erase(foldCase(e->name));
        o->infoIndex->emplace(foldCase(value), e);
    }
    e->name = value;
    markChanged(o);
    return 0;
}

int modifyPlan(PlanRec* p, std::string_view a, const char* value) {
    if (!value) return 1;
    PlanSettings r{};
    if (DBreturnPlanSettings(p, &r, 1) != 0) return 1;
    char* end = nullptr;
    if (same(a, "$format")) {
        SYSstrlcpy(r.format, value, sizeof r.format);
        return DBmodifyPlanSettings(p, PLM_FORMAT, &r, 1);
    }
    if (same(a, "$xpath")) {
        SYSstrlcpy(r.directory, value, sizeof r.directory);
        return DBmodifyPlanSettings(p, PLM_DIRECTORY, &r, 1);
    }
    if (same(a, "$scale")) {
        double v = std::strtod(value, &end);
        if (end == value || *end || !(v > 0)) return 1;
        r.scale = v;
        return DBmodifyPlanSettings(p, PLM_SCALE, &r, 1);
    }
    if (same(a, "$version")) {
        long v = std::strtol(value, &end, 10);
        if (end == value || *end || v < INT16_MIN || v > INT16_MAX) return 1;
        r.version = static_cast<int16_t>(v);
        return DBmodifyPlanSettings(p, PLM_VERSION, &r, 1);
    }
    return 1;
}

// Why the last change of this thread was refused, when the change said so.
thread_local std::string t_refusal;

int modify(DBItem* item, std::string_view path, const char* value, int mode, int depth) {
    uint16_t k = liveKind(item);
    if (!k || path.empty() || depth > 32) return 1;
    // A change below an object (its keys, an element's or a point's field) is undone with the object.
    if (path.front() == '$' && path.substr(0, 3) != "$up") keepForUndo(objectOf(item));
    if (path.front() != '$') {
        ObjectRec* o = objectOf(item);
        return o ? writeInfo(o, path, value, mode) : 1;
    }
    std::string_view head, rest;
    split(path, head, rest);
    if (same(head, "$up")) return rest.empty() ? 1 : modify(ownerOf(item), rest, value, mode, depth + 1);
    // "$inf.<name>": the item's information record of that name, as its reading finds it (a text with its
    // terminating zero); no value deletes it.
    if (same(head, "$inf")) {
        if (rest.empty()) return 1;
        std::string n(rest);
        while (DBInfoRecord* r = DBfindInformationRecord(item, n.c_str()))
            if (DBdeleteInformationRecord(item, r) != 0) return 1;
        if (!value) return 0;
        return DBaddInformationRecord(item, n.c_str(), value, static_cast<int>(std::strlen(value) + 1)) ? 0
                                                                                                        : 1;
    }
    if (!rest.empty()) return 1;
    if (k == PT_ROOT && same(head, "$coordSys")) {
        Model* m = modelOf(static_cast<WorkFile*>(item));
        if (!m) return 1;
        std::lock_guard lock(m->parameterLock);
        m->coordSys = value ? value : "";
        return 0;
    }
    if (k == PT_INFO && same(head, "$name")) return renameInfo(static_cast<InfoRec*>(item), value);
    if (k == PT_SEGMENT && same(head, "$all")) {
        if (!value) return 1;
        std::string why;
        int made = gml_importSegment(static_cast<DBSegment*>(item), value, why);
        t_refusal = why;
        return made < 0 ? 1 : 0;
    }
    if (k == PT_PLAN) return modifyPlan(static_cast<PlanRec*>(item), head, value);
    if (k == PT_OBJECT && same(head, "$keys")) {
        if (!value) return 1;
        std::vector<int16_t> keys;
        const char* p = value;
        while (*p) {
            char* end = nullptr;
            long v = std::strtol(p, &end, 10);
            if (end == p || v < -32768 || v > 65535) return 1;
            keys.push_back(static_cast<int16_t>(v));
            p = end;
            while (*p == ',' || *p == ' ')
                ++p;
        }
        auto* o = static_cast<ObjectRec*>(item);
        if (DBdeleteAllObjectKeys(o) != 0) return 1;
        return keys.empty() ? 0 : DBaddObjectKeys(o, static_cast<int>(keys.size()), keys.data());
    }
    ObjectRec* o = objectOf(item);
    if (!o) return 1;
    if (same(head, "$name")) return writeInfo(o, "NAM", value, mode);
    if (same(head, "$altname")) return writeInfo(o, "ALTNAM", value, mode);
    // "$" + name of a class-defined attribute: the object's own element of that name (15.133 tries "$name"
    // before "name"); computed attributes are not writable.
    static const char* const computed[] = {"$id",  "$typ",    "$x",       "$y",   "$z",
                                           "$len", "$geolen", "$pointer", "$box", "$all"};
    for (const char* c : computed)
        if (same(head, c)) return 1;
    if (head.size() > 1 && infoOf(o, head.substr(1))) return writeInfo(o, head.substr(1), value, 0);
    return 1;
}

} // namespace

int DBreturnAttributeValue(const DBItem* item, const char* path, MemText* out) noexcept {
    return evaluate(item, path, out, nullptr);
}

char* DBreturnAttributeValue(const DBItem* item, const char* path) noexcept {
    MemText t{};
    if (SYSmemMerkerMake(&t) != 0) return nullptr;
    if (evaluate(item, path, &t, nullptr) != 0) {
        SYSmemMerkerRemove(&t);
        return nullptr;
    }
    return SYSmemDetach(&t);
}

int DBreturnAttributeValueEx(const DBItem* item, const char* path, MemText* out, int, int* kind) noexcept {
    return evaluate(item, path, out, kind);
}

int DBmodifyAttributeValue(DBItem* item, const char* name, const char* value, int mode) noexcept {
    ModelChange change;
    t_refusal.clear();
    if (!item || !name) return 1;
    try {
        return modify(item, name, value, mode, 0);
    } catch (...) {
        return 1;
    }
}

const char* DBattributeRefusal() noexcept {
    return t_refusal.c_str();
}

const char* DBgetCoordSys(WorkFile* ctx) noexcept {
    Model* m = modelOf(ctx);
    if (!m) return "";
    return m->coordSys.c_str();
}
