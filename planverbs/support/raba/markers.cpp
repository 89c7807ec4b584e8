// cmdlib identification, markers and exact-position tests.
#include "support/raba/markers.h"

#include <cmath>
#include <unordered_set>
#include <vector>

#include "edit.h"
#include "support/raba/objrefdb.h"

namespace {
constexpr double kExact = 1e-9;

void markAt(WorkFile* ctx, DBElement* element, int kind) {
    switch (DBreturnPointerTyp(element)) {
    case PT_TEXT: {
        TextSettings r{};
        if (DBreturnTextSettings(static_cast<DBText*>(element), &r, 1) == 0) DBnewDisplayMarker(ctx, r.x, r.y, kind);
        break;
    }
    case PT_SYMBOL: {
        SymbolSettings r{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(element), &r, 1) == 0)
            DBnewDisplayMarker(ctx, r.x, r.y, kind);
        break;
    }
    // Element types other than text and symbol get no marker.
    default:
        break;
    }
}

bool at(DBPoint* p, double x, double y) {
    double px, py;
    // Compares without any tolerance, so a position computed another way, such as 0.1 + 0.2
    // against 0.3, does not match. Pass coordinates read from the points themselves.
    return objref_pointXY(p, &px, &py) && px == x && py == y;
}
} // namespace

// Returns 3 when a point was identified and marked, and 5 when asking is off, x or y is null, or
// the core answers anything but 1.
int cmdlib_identifyAndMark(WorkFile* ctx, double* x, double* y, DBPoint** value, int ask) noexcept {
    if (!ask || !x || !y) return 5;
    if (SYSidentifyCoordinate(ctx, x, y, value, 0) != 1) return 5;
    DBnewDisplayMarker(ctx, *x, *y, 1);
    return 3;
}

void cmdlib_markPoint(WorkFile* ctx, DBPoint* point, int kind) noexcept {
    double x, y;
    if (objref_pointXY(point, &x, &y)) DBnewDisplayMarker(ctx, x, y, kind);
}

void cmdlib_markElementPoints(WorkFile* ctx, DBElement* element, int kind) noexcept {
    // A string is marked at each of its points; a text or symbol has a single position, taken from
    // its settings.
    if (DBreturnPointerTyp(element) == PT_STRING) {
        for (DBPoint* p = DBfirstPointOfString(element); p; p = DBnextPointOfString(p))
            cmdlib_markPoint(ctx, p, kind);
        return;
    }
    markAt(ctx, element, kind);
}

void cmdlib_markObjectPoints(WorkFile* ctx, DBObject* object, int kind) noexcept {
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
        cmdlib_markElementPoints(ctx, e, kind);
}

void cmdlib_markStringOfPoint(WorkFile* ctx, DBPoint* point) noexcept {
    DBElement* owner = point ? DBownerOfPoint(point) : nullptr;
    if (!owner) return;
    if (DBreturnPointerTyp(owner) == PT_STRING) {
        // The given point stands out with marker kind 2 among its neighbours with kind 1.
        for (DBPoint* p = DBfirstPointOfString(owner); p; p = DBnextPointOfString(p))
            cmdlib_markPoint(ctx, p, p == point ? 2 : 1);
        return;
    }
    markAt(ctx, owner, 2);
}

void cmdlib_drawRectangle(WorkFile* ctx, double x0, double y0, double x1, double y1, uint32_t colour) noexcept {
    DBnewDisplayVector(ctx, x0, y0, x1, y0, 1, colour, 0, 2);
    DBnewDisplayVector(ctx, x1, y0, x1, y1, 1, colour, 0, 2);
    DBnewDisplayVector(ctx, x1, y1, x0, y1, 1, colour, 0, 2);
    DBnewDisplayVector(ctx, x0, y1, x0, y0, 1, colour, 0, 2);
}

int cmdlib_identifySymbol(WorkFile* ctx, double x, double y, int16_t number) noexcept {
    DBPoint* hits[100] = {};
    // Number 0 accepts any symbol, and the core's own count is returned. Otherwise up to 100 hits
    // are searched for the number and the answer is 1 or 0.
    if (number == 0) {
        int count = 1;
        return DBidentifyObjectUsingKnots(ctx, x, y, kExact, &count, hits, IDK_SYMBOLS, nullptr);
    }
    int count = 100;
    int n = DBidentifyObjectUsingKnots(ctx, x, y, kExact, &count, hits, IDK_SYMBOLS, nullptr);
    for (int i = 0; i < n; ++i) {
        SymbolSettings r{};
        auto* symbol = DBcast<DBSymbol>(DBownerOfPoint(hits[i]));
        if (symbol && DBreturnSymbolSettings(symbol, &r, 1) == 0 && r.number == number) return 1;
    }
    return 0;
}

int cmdlib_identifyAt(WorkFile* ctx, double x, double y) noexcept {
    DBPoint* hit = nullptr;
    int count = 1;
    return DBidentifyObjectUsingKnots(ctx, x, y, kExact, &count, &hit, IDK_TEXTS, nullptr);
}

bool cmdlib_identifyStringPoint(double x1, double y1, double x2, double y2, WorkFile* ctx) noexcept {
    DBPoint* hits[100] = {};
    int count = 100;
    // Every point at the position, so that a string passing twice through it is seen at both places.
    int n = DBidentifyObjectUsingKnots(ctx, x1, y1, 0.0, &count, hits, IDK_STRINGS | IDK_EVERY_POINT, nullptr);
    for (int i = 0; i < n; ++i) {
        DBPoint* p = hits[i];
        if (!at(p, x1, y1)) continue;
        DBPoint* next = DBnextPointOfString(p);
        // The link code is read from the later point of a piece: from next for the piece after p,
        // from p itself for the piece before it. Only code 1 is accepted. Looking both ways finds
        // the piece whichever end is given first.
        if (next && objref_pointLinkCode(next) == 1 && at(next, x2, y2)) return true;
        DBPoint* prev = DBpreviousPointOfString(p);
        if (prev && objref_pointLinkCode(p) == 1 && at(prev, x2, y2)) return true;
    }
    return false;
}

bool cmdlib_segmentTouchesBox(DBObject* object, double x1, double y1, double x2, double y2) noexcept {
    ObjectSettings r{};
    // A maximum below the minimum marks an extent that holds nothing, so nothing can touch it.
    if (!object || DBreturnObjectSettings(object, &r, 1) != 0 || r.xmax < r.xmin) return false;
    auto inside = [&](double x, double y) { return x >= r.xmin && x <= r.xmax && y >= r.ymin && y <= r.ymax; };
    // One end inside settles it. With both ends outside, the segment can still cross: from (-5,5)
    // to (15,5) it passes through a box from 0 to 10, which only the edge tests below notice.
    if (inside(x1, y1) || inside(x2, y2)) return true;
    const double edges[4][4] = {{r.xmin, r.ymin, r.xmax, r.ymin},
                                {r.xmax, r.ymin, r.xmax, r.ymax},
                                {r.xmax, r.ymax, r.xmin, r.ymax},
                                {r.xmin, r.ymax, r.xmin, r.ymin}};
    for (const auto& e : edges) {
        double ix, iy;
        if (GEOintersectLineLine(e[0], e[1], e[2], e[3], x1, y1, x2, y2, &ix, &iy, nullptr, nullptr) != 0) return true;
    }
    return false;
}

namespace {
// The enclosed area of a string's outline (shoelace), its sign dropped.
double enclosedArea(DBElement* string) {
    double sum = 0, fx = 0, fy = 0, px = 0, py = 0;
    bool first = true;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        double x, y;
        if (!objref_pointXY(p, &x, &y)) continue;
        if (first) {
            fx = x, fy = y, first = false;
        } else {
            // One term for each pair of neighbours, joined as if straight. The corners (0,0),
            // (4,0), (4,3), (0,3) add 0, 12 and 12, the closing term adds 0, and half of 24 is the
            // area 12.
            sum += px * y - x * py;
        }
        px = x, py = y;
    }
    // Closes the outline from the last point back to the first; it adds 0 when the string already
    // ends where it began.
    if (!first) sum += px * fy - fx * py;
    return std::fabs(sum) / 2;
}
} // namespace

DBPoint* cmdlib_areaHolding(WorkFile* ctx, double x, double y, uint32_t kinds, int hidden, void* params,
                            bool anyArea) noexcept {
    if (!ctx || !(kinds & IDK_STRINGS)) return nullptr;
    // The vectors and the set can throw when memory runs out, and an exception leaving a noexcept
    // function would end the program; it is answered with null instead.
    try {
        // Every piece of every searched string, nearest first; bounded so that a click stays quick on a
        // large work file (a string none of whose pieces come within the bound is farther than all these).
        constexpr int kRoom = 20000;
        std::vector<DBPoint*> points(kRoom);
        std::vector<uint32_t> flags(kRoom);
        std::vector<double> fx(kRoom), fy(kRoom);
        int count = kRoom;
        DBidentifyObjectUsingPath(ctx, x, y, 0.0, &count, kinds, points.data(), flags.data(), fx.data(),
                                  fy.data(), hidden, params);
        DBPoint* best = nullptr;
        double bestArea = 0;
        std::unordered_set<DBElement*> seen;
        for (int i = 0; i < count; ++i) {
            DBElement* owner = DBownerOfPoint(points[static_cast<std::size_t>(i)]);
            if (!owner || DBreturnPointerTyp(owner) != PT_STRING) continue;
            // A string comes up once for each of its pieces, so it is tested only at its first
            // hit. That hit is its nearest piece and is the point returned for it.
            if (!seen.insert(owner).second) continue;
            if (!anyArea) {
                StringSettings r{};
                // Unless any area is allowed, a string whose dka is 0 is passed over, as is one
                // whose settings cannot be read.
                if (DBreturnStringSettings(static_cast<DBString*>(owner), &r, 1) != 0 || r.dka == 0) continue;
            }
            if (!(DBippIsInsideString(DBfirstPointOfString(owner), DBlastPointOfString(owner), nullptr, x,
                                      y) &
                  1))
                continue;
            double area = enclosedArea(owner);
            // The smallest area wins, so of nested outlines around (x, y) the innermost is chosen
            // even when a larger one has the nearer edge. Equal areas keep the one found first.
            if (!best || area < bestArea) best = points[static_cast<std::size_t>(i)], bestArea = area;
        }
        return best;
    } catch (...) {
        return nullptr;
    }
}
