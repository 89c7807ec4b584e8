// ThdSupp: snapped point input, point-like items and plan identification.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "support/raba/coordinput.h"
#include "support/raba/raba.h"
#include "support/raba/thdsupp.h"

namespace {
// One switch for the whole process, not one per work file: turning it on traces every context that
// calls thdsupp_printf.
bool g_trace = false;
constexpr double kTwoPi = 6.283185307179586;

// Both outputs are optional. The failure paths of the plan searches go through here, so a caller
// doesn't keep a pointer from an earlier search.
void clearPlan(DBPlan** plan, DBSegment** segment) {
    if (plan) *plan = nullptr;
    if (segment) *segment = nullptr;
}

// Asks which segment is meant; false (and no filter) on an empty answer or at the end of input.
bool askSegment(WorkFile* ctx, int& filter) {
    Free(SYSmessage(ctx, "IdentifyPlan", 5, nullptr));
    IOnextAnswerKind(ctx, "number");
    char line[201];
    if (IOgetText(ctx, line, sizeof line) < 0 || !line[0]) return false;
    // Text without leading digits converts to 0, so such an answer counts as segment number 0 and
    // not as an empty one.
    filter = std::atoi(line);
    return true;
}

// Walks all segments and their plans and keeps the first match. The user is asked for a segment
// only when a second match turns up and no filter was given, so a unique hit needs no prompt. From
// then on the answer acts as the filter for the rest of the walk, and a later match in that
// segment replaces the kept one; with several matches there, the last in database order wins.
template <class Match>
int identifyPlan(WorkFile* ctx, const int* filterIn, DBPlan** planOut, DBSegment** segmentOut, bool includeAll,
                 bool filterAdmitsAll, Match match) {
    bool haveFilter = filterIn != nullptr;
    int filter = filterIn ? *filterIn : 0;
    DBPlan* found = nullptr;
    DBSegment* foundSegment = nullptr;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        SegmentSettings ss{};
        if (DBreturnSegmentSettings(s, &ss, 1) != 0) continue;
        bool ordinary = (ss.flagWord != 0 || includeAll) && ss.number <= SEG_FIRST_SYSTEM;
        // A filter replaces the ordinary test when filterAdmitsAll is set (search by name), so a
        // segment named outright is searched even if it is not ordinary. The search by position
        // still demands both.
        if (haveFilter) {
            if (ss.number != filter) continue;
            if (!filterAdmitsAll && !ordinary) continue;
        } else if (!ordinary) {
            continue;
        }
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) != 0 || !match(ps)) continue;
            if (!found) {
                found = p;
                foundSegment = s;
                continue;
            }
            if (!haveFilter) {
                if (!askSegment(ctx, filter)) {
                    clearPlan(planOut, segmentOut);
                    return 0;
                }
                haveFilter = true;
            }
            if (ss.number == filter) {
                found = p;
                foundSegment = s;
            }
        }
    }
    // The kept plan may come from before the question. If matches lie in segments 3 and 7 and the
    // answer is 9, the plan from segment 3 is still held here, and only this comparison turns it
    // into "not found".
    if (!found || (haveFilter && DBidFromSegment(foundSegment) != filter)) {
        clearPlan(planOut, segmentOut);
        return 0;
    }
    if (planOut) *planOut = found;
    if (segmentOut) *segmentOut = foundSegment;
    return 1;
}

// The item at (x, y), by its knots or along the strings' paths; the coordinates become the item's. A display
// object marks the target. 1 when something was found.
int identifyTarget(WorkFile* ctx, double* x, double* y, bool byPath, int kind) {
    // Works on copies, so the caller's coordinates stay as they were on each path that answers 0.
    double px = *x, py = *y, pz = 0.0;
    int count = 1;
    DBPoint* found = nullptr;
    if (byPath) {
        uint32_t flags = 0;
        double fx = 0.0, fy = 0.0;
        int hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8);
        if (DBidentifyObjectUsingPath(ctx, px, py, 0.0, &count, static_cast<uint32_t>(kind), &found, &flags,
                                      &fx, &fy, hidden) < 1)
            return 0;
        px = fx, py = fy;
    } else {
        if (DBidentifyObjectUsingKnots(ctx, px, py, 0.0, &count, &found, static_cast<uint32_t>(kind),
                                       nullptr) < 1 ||
            !found)
            return 0;
        // A knot's owner decides which position counts: on a string the knot itself, for a text
        // the text's own position, and otherwise the owner, which must be a symbol or a point
        // element for thdsupp_coordinatesOf to accept it.
        DBElement* owner = DBownerOfPoint(found);
        switch (DBreturnPointerTyp(owner)) {
        case PT_STRING:
            if (!thdsupp_coordinatesOf(found, &px, &py, &pz)) return 0;
            break;
        case PT_TEXT: {
            TextSettings t{};
            if (DBreturnTextSettings(static_cast<DBText*>(owner), &t, 1) != 0) return 0;
            px = t.x, py = t.y;
            break;
        }
        default:
            if (!thdsupp_coordinatesOf(owner, &px, &py, &pz)) return 0;
        }
    }
    *x = px;
    *y = py;
    // The mark is only a display aid; if no display object can be made, the result is still 1.
    if (DBObject* display = DBnewDisplayObject(ctx)) {
        double xyz[3] = {px, py, 0.0};
        DBaddPointElement(display, xyz, 3, 0, 2, 0);
    }
    return 1;
}

// Brings an angle into 0 up to but not including 2π with at most one turn each way, which is
// enough for the difference of two normalized angles. The second test must also run after the
// first: -1e-20 plus 2π rounds to 2π itself and has to become 0.
double normalized(double a) {
    if (a < 0.0) a += kTwoPi;
    if (a >= kTwoPi) a -= kTwoPi;
    return a;
}
} // namespace

void thdsupp_setTrace(bool on) noexcept {
    g_trace = on;
}

void thdsupp_printf(WorkFile* ctx, const char* format, ...) noexcept {
    if (!g_trace || !format) return;
    char buffer[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    // The finished text goes out through "%s", so percent signs that came in with the arguments
    // are not read as format directives again. Text beyond 1023 characters has already been cut by
    // vsnprintf.
    if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s", buffer);
}

int thdsupp_readPointInput(WorkFile* ctx, char* buffer, int size, double* x, double* y, DBPoint** point,
                           bool marker, const int masks[4]) noexcept {
    if (!buffer || size <= 0 || !masks) return 5;
    if (IOgetTextNoEcho(ctx, buffer, size) < 0) return 5;
    // The line was read without echo, so it is written out here when the echo setting asks for it.
    if (getEcho(ctx) & 0x10) {
        if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s\n", buffer);
    }
    int kind = 0;
    double px = 0.0, py = 0.0;
    if (SYSconvertToCoordinate(buffer, &kind, &px, &py, 0) != 0 || kind == 5) return 5;
    int mask;
    switch (kind) {
    case 3: mask = masks[0]; break;
    case 1: mask = masks[1]; break;
    case 4: mask = masks[2]; break;
    case 2: mask = masks[3]; break;
    default: return 5;
    }
    // This has to come before the search: cast to unsigned, -1 would become a mask with all bits
    // set and admit everything instead of refusing this way of input.
    if (mask == -1) return 5;
    DBPoint* hit = nullptr;
    int count = 1;
    if (DBidentifyObjectUsingKnots(ctx, px, py, 0.0, &count, &hit, static_cast<uint32_t>(mask), nullptr) < 1 || !hit)
        return 5;
    PointSettings r{};
    if (DBreturnPointSettings(hit, &r, 1) != 0) return 5;
    // The outputs are written only after the last check has passed, and they hold the knot's
    // coordinates, not the typed ones.
    if (x) *x = r.x;
    if (y) *y = r.y;
    if (point) *point = hit;
    if (marker) DBnewDisplayMarker(ctx, r.x, r.y, 1);
    return kind;
}

// The return value is 0 in every case and tells nothing; the outcome of the prompt is in *result,
// which stays untouched when there is no record.
int thdsupp_askPoint(WorkFile* ctx, ThdConstructionPoint* record, int* result) noexcept {
    if (!record) return 0;
    int r = cmdlib_askCoordinate(ctx, &record->x, &record->y, 1);
    if (result) *result = r;
    record->reserved1 = 0;
    record->reserved2 = 0;
    return 0;
}

// Reads into locals first, so the outputs change only on success, and each of them may be left
// out. Strings and texts are not handled and answer 0, which is why identifyTarget reads a text's
// position itself.
int thdsupp_coordinatesOf(DBItem* item, double* x, double* y, double* z) noexcept {
    double px, py, pz;
    switch (DBreturnPointerTyp(item)) {
    case PT_POINT: {
        PointSettings r{};
        if (DBreturnPointSettings(static_cast<DBPoint*>(item), &r, 1) != 0) return 0;
        px = r.x, py = r.y, pz = r.z;
        break;
    }
    case PT_SYMBOL: {
        SymbolSettings r{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(item), &r, 1) != 0) return 0;
        px = r.x, py = r.y, pz = r.z;
        break;
    }
    case PT_POINTELEMENT: {
        PointelementSettings r{};
        if (DBreturnPointelementSettings(static_cast<DBPointElement*>(item), &r, 1) != 0) return 0;
        px = r.x, py = r.y, pz = r.z;
        break;
    }
    default:
        return 0;
    }
    if (x) *x = px;
    if (y) *y = py;
    if (z) *z = pz;
    return 1;
}

// A knot needs one step more than a symbol or point element: its owner is the element, whose owner
// is the object that belongs to the plan. Other item types answer none.
DBPlan* thdsupp_planOfItem(DBItem* item) noexcept {
    switch (DBreturnPointerTyp(item)) {
    case PT_POINT:
        return DBplanOfObject(DBownerOfElement(DBownerOfPoint(static_cast<DBPoint*>(item))));
    case PT_SYMBOL:
    case PT_POINTELEMENT:
        return DBplanOfObject(DBownerOfElement(static_cast<DBElement*>(item)));
    default:
        return nullptr;
    }
}

// Reads the settings, replaces the coordinates and writes them back with a mask that names only
// the position. If the settings can't be read, the item stays where it is and no message is shown.
void thdsupp_modifyPoint(WorkFile* ctx, DBItem* item, double x, double y, double z) noexcept {
    switch (DBreturnPointerTyp(item)) {
    case PT_POINT: {
        PointSettings r{};
        auto* p = static_cast<DBPoint*>(item);
        if (DBreturnPointSettings(p, &r, 1) != 0) return;
        // Must run before the assignment below, while the record still holds the old coordinates.
        thdsupp_printf(ctx, "modify point form\n \t%f, %f to\n \t%f, %f\n", r.x, r.y, x, y);
        r.x = x, r.y = y, r.z = z;
        DBmodifyPointSettings(p, PM_COORDS, &r, 1);
        break;
    }
    case PT_POINTELEMENT: {
        PointelementSettings r{};
        auto* e = static_cast<DBPointElement*>(item);
        if (DBreturnPointelementSettings(e, &r, 1) != 0) return;
        r.x = x, r.y = y, r.z = z;
        DBmodifyPointElementSettings(e, PEM_POSITION, &r, 1);
        break;
    }
    // Symbols are not moved; the user gets a message instead, and the caller gets no sign of it
    // because the method returns nothing.
    case PT_SYMBOL:
        Free(SYSmessage(ctx, "ThdSupp", 4, nullptr));
        break;
    default:
        break;
    }
}

// Names are compared without regard to case. No name at all clears the outputs, just as a failed
// search does.
int thdsupp_identifyPlanByName(WorkFile* ctx, const char* name, const int* filter, DBPlan** plan,
                               DBSegment** segment, bool includeAll) noexcept {
    if (!name) {
        clearPlan(plan, segment);
        return 0;
    }
    return identifyPlan(ctx, filter, plan, segment, includeAll, true,
                        [&](const PlanSettings& ps) { return SYSstrcasecmp(ps.name, name) == 0; });
}

// Plan extents include the database offset, so it is added to the position first: with an offset
// of 1000, x = 50 is tested as 1050. The bounds count as inside, so a point on the common edge of
// two plans matches both and can lead to the segment question.
int thdsupp_identifyPlanAt(WorkFile* ctx, double x, double y, const int* filter, DBPlan** plan,
                           DBSegment** segment, bool includeAll) noexcept {
    double ox = 0.0, oy = 0.0, oz = 0.0;
    DBreturnDatabaseOffset(ctx, &ox, &oy, &oz);
    x += ox;
    y += oy;
    return identifyPlan(ctx, filter, plan, segment, includeAll, false, [&](const PlanSettings& ps) {
        return x >= ps.xmin && x <= ps.xmax && y >= ps.ymin && y <= ps.ymax;
    });
}

// thdsupp_inputConstructionPoint passes this value to identifyTarget as the kind of object to look
// for; no marker is drawn with it here.
int thdsupp_markerKindOfInput(int kind) noexcept {
    switch (kind) {
    case 1:
    case 2:
    case 4:
        return 1;
    case 3:
        return 5;
    default:
        return 63;
    }
}

int thdsupp_intersectCircleLineArc(double ax, double ay, double bx, double by, double sx, double sy, double ex,
                                   double ey, double cx, double cy, double r, double* x1, double* y1, double* x2,
                                   double* y2) noexcept {
    double px[2], py[2];
    // The sign of r carries only the arc's direction, so the circle itself is built with the
    // absolute value.
    int n = GEOintersectCircleLine(cx, cy, std::fabs(r), ax, ay, bx, by, &px[0], &py[0], &px[1], &py[1]);
    // The arc runs counter-clockwise from its first to its second bound: S to E for a positive radius, E to S
    // for a negative one. Membership is the angle from the first bound within the sweep, so arcs across 0°
    // are handled like any other.
    double from = normalized(GEOangle(cx, cy, r < 0.0 ? ex : sx, r < 0.0 ? ey : sy));
    double to = normalized(GEOangle(cx, cy, r < 0.0 ? sx : ex, r < 0.0 ? sy : ey));
    double sweep = normalized(to - from);
    // Equal bounds give a difference of 0, which is taken as the full circle; otherwise only a hit
    // exactly at the start would remain.
    if (sweep == 0.0) sweep = kTwoPi;
    double* outX[2] = {x1, x2};
    double* outY[2] = {y1, y2};
    int kept = 0;
    for (int i = 0; i < n && i < 2; ++i) {
        // Example in degrees: an arc from 350 to 10 has the sweep 10 - 350 + 360 = 20. A hit at 5
        // has the offset 15 and is kept; a hit at 180 has the offset 190 and is dropped. Outputs
        // are indexed by the kept count, so a lone second hit still lands in the first pair.
        double offset = normalized(normalized(GEOangle(cx, cy, px[i], py[i])) - from);
        if (offset > sweep) continue;
        if (outX[kept]) *outX[kept] = px[i];
        if (outY[kept]) *outY[kept] = py[i];
        ++kept;
    }
    return kept;
}

// The depth chooses the prompt and limits the recursion. The caller's *kind is that of the first
// line, so after an item was picked it holds 7 or 8 and not the kind of the second input.
int thdsupp_inputConstructionPoint(WorkFile* ctx, ThdConstructionPoint* record, int* kind, int depth) noexcept {
    if (!record) return 2;
    SYSmessageEx(ctx, "ThdSupp", depth == 0 ? 2 : 3, 1);
    IOnextAnswerKind(ctx, "position");
    char line[201];
    if (IOgetText(ctx, line, sizeof line) < 0) {
        if (kind) *kind = 5;
        return 1;
    }
    int k = 0;
    double x = 0.0, y = 0.0;
    if (SYSstrncasecmp(line, "#CON", 4) == 0 || SYSstrncasecmp(line, "#N", 2) == 0) {
        k = 5;
    } else if (SYSstrncasecmp(line, "#EBD", 4) == 0 || SYSstrncasecmp(line, "#D", 2) == 0) {
        k = 8;
    } else if (SYSstrncasecmp(line, "#CLS", 4) == 0 || SYSstrncasecmp(line, "#S", 2) == 0) {
        k = 7;
    } else if (SYSconvertToCoordinate(line, &k, &x, &y, 0) != 0) {
        // Leaves before *kind is set, so after unreadable input the caller's value is still the
        // old one.
        return 2;
    }
    if (kind) *kind = k;
    if (k >= 1 && k <= 4) {
        record->x = x;
        record->y = y;
        return 0;
    }
    if (k == 5) return 1;
    // The depth test ends the recursion after one level: a second "#S" or "#D" at depth 1 falls
    // through to the answer 2.
    if ((k == 7 || k == 8) && depth == 0) {
        int second = 0;
        int result = thdsupp_inputConstructionPoint(ctx, record, &second, 1);
        // The answer of identifyTarget is not used: when it finds no item, the record keeps the
        // coordinates of the second input and the result stays 0.
        if (result == 0)
            identifyTarget(ctx, &record->x, &record->y, k == 8, thdsupp_markerKindOfInput(second));
        return result;
    }
    return 2;
}

namespace {
// Missing texts become empty strings because the message receives them as variable arguments. The
// line is read only to wait for the user, so the end of input also counts as an answer.
int askText(WorkFile* ctx, int number, const char* a, const char* b, const char* c) {
    SYSmessageEx(ctx, "ThdSupp", number, 1, nullptr, a ? a : "", b ? b : "", c ? c : "");
    char line[201];
    IOgetText(ctx, line, sizeof line);
    return 0;
}
} // namespace

int thdsupp_askText5(WorkFile* ctx, const char* a, const char* b, const char* c) noexcept {
    return askText(ctx, 5, a, b, c);
}
int thdsupp_askText6(WorkFile* ctx, const char* a, const char* b, const char* c) noexcept {
    return askText(ctx, 6, a, b, c);
}

double thdsupp_textHeight(DBText* text) noexcept {
    TextSettings t{};
    if (DBreturnTextSettings(text, &t, 1) != 0) return 0.0;
    return static_cast<double>(t.size);
}
