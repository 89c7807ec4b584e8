// Knot identification, headless identification input, display items and the construction buffer.
//
// Identification walks the work file through the ordinary navigation calls, so it sees exactly what the
// commands see. Display items are objects of the core's plan "$Display" in segment 65535: they are the
// display's log, which a test (or a display back end) reads by walking that plan.
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "io.h"
#include "specific.h"
#include "system.h"

namespace {
constexpr double kExactTolerance = 1e-9;
constexpr int kConstructionObject = 1;

struct Hit {
    double distance;
    DBPoint* point;
};

bool elementWanted(uint16_t kind, uint32_t kinds) {
    switch (kind) {
    case PT_STRING:
        return kinds & IDK_STRINGS;
    case PT_TEXT:
        return kinds & IDK_TEXTS;
    case PT_POINTELEMENT:
        return kinds & IDK_POINTELEMENTS;
    case PT_RASTER:
        return kinds & IDK_RASTERS;
    case PT_SYMBOL:
        return kinds & IDK_SYMBOLS;
    case PT_SET:
    case PT_SETMASTER:
    case PT_SETMEMBER:
        return kinds & IDK_SETS;
    default:
        return false;
    }
}

bool pointXY(DBPoint* p, double& x, double& y) {
    PointSettings r{};
    if (DBreturnPointSettings(p, &r, 1) != 0) return false;
    x = r.x;
    y = r.y;
    return true;
}

// Every knot of the wanted kinds within `tolerance` of (x, y), one per element unless every point is asked for.
void collect(WorkFile* ctx, double x, double y, double tolerance, uint32_t kinds, std::vector<Hit>& hits) {
    bool all = kinds & IDK_WHOLE_FILE;
    bool display = kinds & IDK_DISPLAY;
    bool every = kinds & IDK_EVERY_POINT;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        int number = DBidFromSegment(s);
        if (number == SEG_REGISTER_AND_DISPLAY) {
            if (!display) continue;
        } else if (!all && !DBsegmentIsSelectable(s)) {
            continue;
        }
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            if (!all && number != SEG_REGISTER_AND_DISPLAY && !DBplanIsSelectable(p)) continue;
            for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
                for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
                    if (!elementWanted(DBreturnPointerTyp(e), kinds)) continue;
                    Hit best{0.0, nullptr};
                    for (DBPoint* pt = DBfirstPointOfString(e); pt; pt = DBnextPointOfString(pt)) {
                        double px, py;
                        if (!pointXY(pt, px, py)) continue;
                        double d = std::hypot(px - x, py - y);
                        if (!(d <= tolerance)) continue;
                        if (every) {
                            hits.push_back({d, pt});
                        } else if (!best.point || d < best.distance) {
                            best = {d, pt};
                        }
                    }
                    if (best.point) hits.push_back(best);
                }
            }
        }
    }
}

DBObject* displayObject(WorkFile* ctx) {
    DBSegment* s = DBsegmentFromID(ctx, SEG_REGISTER_AND_DISPLAY);
    if (!s) s = DBaddSegment(ctx, SEG_REGISTER_AND_DISPLAY);
    if (!s) return nullptr;
    DBPlan* p = DBplanOfSegmentByName(s, "$Display");
    if (!p) p = DBaddPlan(s, "$Display", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 0, 0, 0, 3, "", 0.01);
    if (!p) return nullptr;
    return DBaddObject(p, nullptr, 0);
}
} // namespace

int DBidentifyObjectUsingKnots(WorkFile* ctx, double x, double y, double tolerance, int* count, DBPoint** hits,
                               uint32_t kinds, void* params) noexcept {
    (void)params;
    int capacity = count ? *count : 0;
    if (count) *count = 0;
    if (!ctx || capacity <= 0 || !hits) return 0;
    try {
        if (kinds & IDK_SEED) {
            double sx, sy;
            if (!hits[0] || !pointXY(hits[0], sx, sy)) return 0;
            x = sx;
            y = sy;
        }
        std::vector<Hit> found;
        if (kinds & IDK_FILTER) {
            // The candidates on entry; those at the position stay, in their order.
            double tol = tolerance > 0.0 ? tolerance : kExactTolerance;
            int kept = 0;
            for (int i = 0; i < capacity; ++i) {
                double px, py;
                if (hits[i] && pointXY(hits[i], px, py) && std::hypot(px - x, py - y) <= tol)
                    hits[kept++] = hits[i];
            }
            *count = kept;
            return kept;
        }
        // Tolerance 0 asks for the knots at the position. The pick radius of a view applies only where a
        // view exists; headless there is none, so the knots at the position are all there is.
        collect(ctx, x, y, tolerance > 0.0 ? tolerance : kExactTolerance, kinds, found);
        std::stable_sort(found.begin(), found.end(),
                         [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
        if (kinds & IDK_SEED) {
            found.erase(std::remove_if(found.begin(), found.end(), [&](const Hit& h) { return h.point == hits[0]; }),
                        found.end());
        }
        int n = static_cast<int>(std::min<std::size_t>(found.size(), static_cast<std::size_t>(capacity)));
        for (int i = 0; i < n; ++i)
            hits[i] = found[static_cast<std::size_t>(i)].point;
        *count = n;
        return n;
    } catch (...) {
        return 0;
    }
}

DBObject* DBnewDisplayObject(WorkFile* ctx) noexcept {
    try {
        return ctx ? displayObject(ctx) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

DBPointElement* DBnewDisplayMarker(WorkFile* ctx, double x, double y, int style) noexcept {
    DBPointElement* e = DBnewDisplayMarkerEx(ctx, x, y, style & 0xFF, style >> 8);
    if (e) {
        char line[128];
        std::snprintf(line, sizeof line, "marker %d %.6f %.6f", style, x, y);
        DBdisplayLogAdd(ctx, line);
    }
    return e;
}

DBPointElement* DBnewDisplayMarkerEx(WorkFile* ctx, double x, double y, int style, int size) noexcept {
    DBObject* o = DBnewDisplayObject(ctx);
    if (!o) return nullptr;
    double xyz[3] = {x, y, 0.0};
    DBPointElement* e = DBaddPointElement(o, xyz, 3, style, size & 0xFF, 0);
    if (!e) DBdeleteObjectReal(o);
    return e;
}

DBString* DBnewDisplayVector(WorkFile* ctx, double x1, double y1, double x2, double y2, int colourMode,
                             uint32_t colour, int size, int type) noexcept {
    DBObject* o = DBnewDisplayObject(ctx);
    if (!o) return nullptr;
    DBString* s = DBaddString(o, 0, 0, 0);
    double a[3] = {x1, y1, 0.0};
    double b[3] = {x2, y2, 0.0};
    if (!s || !DBaddPointExisting(s, a, 3, 0, 0, 0) || !DBaddPointExisting(s, b, 1, 0, 0, 0)) {
        DBdeleteObjectReal(o);
        return nullptr;
    }
    StringSettings r{};
    DBreturnStringSettings(s, &r, 1);
    r.lineColour.active = -1;
    r.lineColour.kind = static_cast<uint8_t>(colourMode == 1 ? 5 : colourMode);
    r.lineColour.lineType = static_cast<uint8_t>(type);
    r.lineColour.value = static_cast<int32_t>(colour);
    r.lineColour.size = static_cast<int16_t>(size);
    DBmodifyStringSettings(s, STM_DISPLAY, &r, 1);
    return s;
}

DBString* DBmakeConstructionBuffer(WorkFile* ctx) noexcept {
    if (!ctx) return nullptr;
    try {
        DBSegment* s = DBsegmentFromID(ctx, SEG_DRAWING_AIDS);
        if (!s) s = DBaddSegment(ctx, SEG_DRAWING_AIDS);
        if (!s) return nullptr;
        DBObject* o = DBobjectFromID2(s, kConstructionObject, CONSTRUCTION_BUFFER_ID);
        if (!o) {
            DBPlan* p = DBfirstPlanOfSegment(s);
            if (!p) p = DBaddPlan(s, "$Construction", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 0, 0, 0, 3, "", 0.01);
            if (!p) return nullptr;
            o = DBaddTempObject(p, nullptr, 0, kConstructionObject, CONSTRUCTION_BUFFER_ID);
            if (!o) return nullptr;
        }
        DBString* str = DBfirstStringElementOfObject(o);
        if (!str) str = DBaddString(o, 0, 0, 0);
        return str;
    } catch (...) {
        return nullptr;
    }
}

int DBconvertToCoordinates(WorkFile* ctx, const char* text, int* kind, double* x, double* y, int reserved) noexcept {
    if (!text) return 1;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (p[0] == '#' && SYSstrncasecmp(p + 1, "PTR_", 4) == 0) {
        DBPoint* point = DBcast<DBPoint>(SYSparseObjectRef(ctx, p + 1, PT_POINT));
        double px, py;
        if (!point || !pointXY(point, px, py)) return 1;
        if (kind) *kind = 3;
        if (x) *x = px;
        if (y) *y = py;
        return 0;
    }
    return SYSconvertToCoordinate(p, kind, x, y, reserved);
}

int SYSidentifyCoordinate(WorkFile* ctx, double* x, double* y, DBPoint** point, uint32_t mode, ...) noexcept {
    int masks[4] = {-1, -1, -1, -1};
    const char* prompt = nullptr;
    int marker = -1;
    double* pickX = nullptr;
    double* pickY = nullptr;
    int* status = nullptr;
    DBString* restrictTo = nullptr;
    double tolerance = 0.0;
    va_list ap;
    va_start(ap, mode);
    for (int i = 0; i < 4; ++i)
        if (mode & (0x20u << i)) masks[i] = va_arg(ap, int);
    if (mode & 0x200u) prompt = va_arg(ap, const char*);
    if (mode & 0x8000u) marker = va_arg(ap, int);
    if (mode & 0x10000000u) {
        pickX = va_arg(ap, double*);
        pickY = va_arg(ap, double*);
    }
    if (mode & 0x28000000u) status = va_arg(ap, int*);
    if (mode & 0x80000000u) {
        int flags = va_arg(ap, int);
        if (flags & 0x04) restrictTo = va_arg(ap, DBString*);
        if (flags & 0x08) tolerance = va_arg(ap, double);
        if (flags & 0x20) (void)va_arg(ap, double*);
        if (flags & 0x40) {
            (void)va_arg(ap, void*);
            (void)va_arg(ap, void*);
        }
    }
    va_end(ap);
    // Without any mask bit every way identifies knots of every kind, as the plain coordinate prompts expect.
    if (!(mode & 0x1E0u))
        for (int& m : masks)
            m = 0x3F;
    if (point) *point = nullptr;
    if (status) *status = 5;
    try {
        IOPipes* pipes = DBgetIOpipes(ctx);
        if (!pipes) return 0;
        bool quiet = (mode & 0x02u) || (getEcho(ctx) & ECHO_SILENT);
        char line[1024];
        for (;;) {
            if (prompt && *prompt && !quiet) IOputs(pipes, prompt);
            if (IOgetText(ctx, line, sizeof line) < 0) return 0;
            const char* p = line;
            while (*p == ' ' || *p == '\t')
                ++p;
            if (!*p) return 0;
            if (p[0] == '#' && SYSstrncasecmp(p + 1, "PTR_", 4) == 0) {
                DBPoint* named = DBcast<DBPoint>(SYSparseObjectRef(ctx, p + 1, PT_POINT));
                double px, py;
                if (!named || !pointXY(named, px, py)) continue; // not a live point: asked again
                if (restrictTo && DBownerOfPoint(named) != restrictTo) continue;
                if (status) *status = 3;
                if (x) *x = px;
                if (y) *y = py;
                if (point) *point = named;
                if (marker >= 0) DBnewDisplayMarker(ctx, px, py, marker);
                return 1;
            }
            int kind = 0;
            double px = 0.0, py = 0.0;
            if (SYSconvertToCoordinate(p, &kind, &px, &py) != 0) continue;
            if (status) *status = kind;
            if (kind < 1 || kind > 4) return 0;
            if (x) *x = px;
            if (y) *y = py;
            if (pickX) *pickX = px;
            if (pickY) *pickY = py;
            int mask = masks[kind - 1];
            if (mask < 0) return 0;
            DBPoint* hits[100] = {};
            int n = 100;
            DBidentifyObjectUsingKnots(ctx, px, py, tolerance, &n, hits, static_cast<uint32_t>(mask), nullptr);
            DBPoint* found = nullptr;
            for (int i = 0; i < n && !found; ++i)
                if (!restrictTo || DBownerOfPoint(hits[i]) == restrictTo) found = hits[i];
            if (!found) return 0;
            double fx, fy;
            if (!pointXY(found, fx, fy)) return 0;
            if (x) *x = fx;
            if (y) *y = fy;
            if (point) *point = found;
            if (marker >= 0) DBnewDisplayMarker(ctx, fx, fy, marker);
            return 1;
        }
    } catch (...) {
        return 0;
    }
}
