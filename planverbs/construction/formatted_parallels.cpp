// FormatedParallels: parallels to the whole base string at multiples of a format unit, symmetric about the
// string, a typed number of units away, or through a picked point. Closed figures give closed parallels;
// a parallel whose figure turns inside out (its ring runs the other way round than the base's) is left out
// unless "CUT" switches the cleaning off.
//
// The orientation of a parallel is read from a string written into the scratch plan "FormatedParallels" of
// segment 65533, which is emptied before every test and stays in the work file with the last one tested.
#include <cmath>
#include <cstdio>

#include "construction/cons_common.h"
#include "construction/parallel_engine.h"
#include "construction/parallel_switches.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
enum PositionMode { POS_SYMMETRIC = 0, POS_UNITS = 1, POS_PICKED = 2, POS_UNDECIDED = 3 };
enum Orientation { ORIENT_CLOCKWISE = 10, ORIENT_COUNTER = 11, ORIENT_UNKNOWN = 12 };

// Exactly 0 yields 0, so the zero component of a horizontal or vertical line's normal can be
// matched too.
double signOf(double v) {
    return v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
}
} // namespace

// The side comes from comparing the signs of the foot-to-point vector with those of the right-hand
// normal (by - ay, ax - bx). For the line (0,0) to (0,10) and the point (3,5) the foot is (0,5),
// the vector (3,0) and the normal (10,0), so the result is +3; (-3,5) gives -3.
bool cons_signedLineDistance(double x, double y, double ax, double ay, double bx, double by,
                             double* out) noexcept {
    double fx = 0, fy = 0;
    double d = raba_distancePointLine(x, y, ax, ay, bx, by, &fx, &fy);
    bool right = signOf(x - fx) == signOf(by - ay) && signOf(y - fy) == signOf(ax - bx);
    *out = right ? d : -d;
    return true;
}

// Positive is right of the piece's direction. An arc holds its signed radius in g[0], the centre
// in g[1] and g[2], the start in g[3] and g[4], the end in g[5] and g[6]. Another kind returns
// false and leaves *out unset.
bool cons_signedPieceDistance(WorkFile* ctx, double x, double y, const GeometryPiece* piece,
                              double* out) noexcept {
    const double* g = piece->g;
    if (piece->kind == PIECE_LINE) return cons_signedLineDistance(x, y, g[0], g[1], g[2], g[3], out);
    if (piece->kind != PIECE_ARC) {
        cons_parallelMessage(ctx, 109);
        return false;
    }
    double nx, ny;
    double d = raba_distancePointArc(x, y, g[1], g[2], g[0], g[3], g[4], g[5], g[6], &nx, &ny);
    // Past an end of the arc the point need not lie on the ray from the centre through the nearest
    // point, so the segment tests below could not settle the side.
    bool atStart = raba_pointsEqual(nx, ny, g[3], g[4]), atEnd = raba_pointsEqual(nx, ny, g[5], g[6]);
    if (atStart || atEnd) {
        // At an end of the arc the side is that of the tangent there, in the direction of travel.
        double tx, ty, s;
        if (atEnd) {
            raba_arcTangent(g[1], g[2], g[0], g[3], g[4], g[5], g[6], 0, &tx, &ty);
        } else {
            raba_arcTangent(g[1], g[2], g[0], g[3], g[4], g[5], g[6], 1, &tx, &ty);
            tx = -tx;
            ty = -ty;
        }
        // Just the sign of s counts: s measures to the endless tangent, d to the end of the arc
        // itself.
        cons_signedLineDistance(x, y, nx, ny, nx + tx, ny + ty, &s);
        *out = s < 0 ? -d : d;
        return true;
    }
    // A positive radius has its centre on the left, so the centre side is negative; a negative
    // radius swaps the sides. With radius 5 about (0,0) and nearest point (5,0), (3,0) gives -2
    // and (7,0) gives +2.
    bool centreSide = raba_pointOnSegment(x, y, g[1], g[2], nx, ny);
    bool outside = raba_pointOnSegment(nx, ny, g[1], g[2], x, y);
    bool negative = (g[0] > 0 && centreSide) || (g[0] < 0 && outside);
    *out = negative ? -d : d;
    return true;
}

// Looks at one corner only: the leftmost point, the highest among equals, is an outer corner of
// the ring, and the way its two neighbours are passed tells the turning direction.
int cons_ringOrientation(DBPoint* first, DBPoint* last) noexcept {
    if (!first || !last || first == last) return ORIENT_UNKNOWN;
    PointSettings f{}, l{};
    if (DBreturnPointSettings(first, &f, 1) != 0 || DBreturnPointSettings(last, &l, 1) != 0)
        return ORIENT_UNKNOWN;
    // A repeated first point would become its own neighbour at the corner, so the copy at the end
    // is dropped.
    if (f.x == l.x && f.y == l.y) {
        last = DBpreviousPointOfString(last);
        if (!last || last == first) return ORIENT_UNKNOWN;
    }
    DBPoint* v = first;
    PointSettings vs = f;
    for (DBPoint* p = DBnextPointOfString(first); p; p = DBnextPointOfString(p)) {
        PointSettings s{};
        if (DBreturnPointSettings(p, &s, 1) == 0 && (s.x < vs.x || (s.x == vs.x && s.y > vs.y))) {
            v = p;
            vs = s;
        }
        if (p == last) break;
    }
    DBPoint* u = v == first ? last : DBpreviousPointOfString(v);
    DBPoint* w = v == last ? first : DBnextPointOfString(v);
    PointSettings us{}, ws{};
    if (!u || !w || DBreturnPointSettings(u, &us, 1) != 0 || DBreturnPointSettings(w, &ws, 1) != 0)
        return ORIENT_UNKNOWN;
    // By the choice of v, e is not positive and b not negative. A vertical way in must come from
    // below, which is clockwise, and a vertical way out must go down. Otherwise slopes decide:
    // (4,3), (0,0), (4,-1) gives 0.75 against -0.25, so the ring arrives from above and runs
    // counter-clockwise.
    double e = vs.x - us.x, c = vs.y - us.y, b = ws.x - vs.x, a = ws.y - vs.y;
    if (c == 0 && a == 0) return ORIENT_UNKNOWN;
    if (e == 0) return ORIENT_CLOCKWISE;
    if (b == 0) return ORIENT_COUNTER;
    return c / e >= a / b ? ORIENT_COUNTER : ORIENT_CLOCKWISE;
}

namespace {
// Each failure yields ORIENT_UNKNOWN, which the caller takes as no reason to drop the parallel.
int paf_listOrientation(WorkFile* ctx, DBElement* base, GeometryList chain) {
    DBSegment* seg = DBsegmentFromID(ctx, 0xFFFD);
    if (!seg) seg = DBaddSegment(ctx, 0xFFFD);
    if (!seg) return ORIENT_UNKNOWN;
    DBPlan* plan = DBplanOfSegmentByName(seg, "FormatedParallels");
    if (plan) {
        // A failed deletion must end the loop, since the same first object would come back
        // forever.
        while (DBObject* o = DBfirstObjectOfPlan(plan))
            if (DBdeleteObject(o) != 0) break;
    } else {
        double res = 0.001;
        DBPlan* basePlan = base ? static_cast<DBPlan*>(DBgetAnyOwner(base, PT_PLAN)) : nullptr;
        PlanSettings s{};
        if (basePlan && DBreturnPlanSettings(basePlan, &s, 1) == 0) res = s.resolution;
        plan = DBaddPlan(seg, "FormatedParallels", 0, 0, 0, 500, 1, 1, "SYSTEM\\", 1, 0, 0, 7, "", res);
        if (!plan) return ORIENT_UNKNOWN;
    }
    DBObject* o = DBaddObject(plan, nullptr, 0);
    if (!o || !cons_writeGeometryList(ctx, chain, nullptr, o, 1, 0, 0)) return ORIENT_UNKNOWN;
    DBString* s = DBfirstStringElementOfObject(o);
    return s ? cons_ringOrientation(DBfirstPointOfString(s), DBlastPointOfString(s)) : ORIENT_UNKNOWN;
}

// False on a break-off or when a picked point cannot be measured. A pick given as a centre ("#C") asks
// for the symmetric position.
bool paf_askPosition(WorkFile* ctx, double unit, double sign, const GeometryPiece* first, double* far,
                     int* mode) {
    *mode = POS_UNDECIDED;
    for (;;) {
        char text[256];
        int status = 0;
        double x = 0, y = 0;
        int r = SYSgetCoordinate(ctx, &status, &x, &y, 0x48211, text, 255, cons_prompt("PAF", 3), 10);
        if (status == 5) return false;
        if (r & 1) {
            if (status == 4) {
                *mode = POS_SYMMETRIC;
                *far = 0;
                return true;
            }
            *mode = POS_PICKED;
            return cons_signedPieceDistance(ctx, x, y, first, far);
        }
        // The typed number counts format units: with unit 0.5 and sign 1, "3" gives a distance of
        // 1.5. Text without a leading whole number is refused and asked for again.
        int k = 0;
        if (r != 0 && std::sscanf(text, "%d", &k) == 1) {
            *far = unit * sign * k;
            *mode = POS_UNITS;
            return true;
        }
        raba_msgCancelled(ctx);
    }
}

struct Chain {
    GeometryList list;
    ~Chain() { cons_freeGeometryList(&list); }
};
} // namespace

// Finds the lowest distance of the row, then steps upwards by the unit, offsetting the base list
// anew for each parallel, so errors do not add up from one to the next.
TERVALO_EXPORT CommandResult FormatedParallels(int argc, char** argv, WorkFile* ctx) {
    if (!DBgetOpenObject(ctx)) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    ParallelSwitches sw;
    if (!cons_parseParallelSwitches(ctx, "PAF", argc, argv, &sw)) return 1;
    double unit = 0;
    if (const char* v = SYShasValueSwitchText(argc, argv, "NAM")) std::sscanf(v, "%lf", &unit);
    // Infinity and NaN become 0 and so lead to the prompt below.
    if (!std::isfinite(unit)) unit = 0;
    raba::ToleranceScope tolerance;
    if (!raba_takeToleranceFromPlan(ctx)) return 1;
    DBElement* base = sw.baseString;
    DBPoint* first = base ? DBfirstPointOfString(base) : nullptr;
    DBPoint* last = base ? DBlastPointOfString(base) : nullptr;
    bool closed = first && last && first != last && raba_samePoint(first, last);
    if (raba_equalTol(unit, 0.0)) {
        if (!raba_askNumberReal(ctx, "PAF", 2, &unit)) return 1;
        if (raba_equalTol(unit, 0.0)) cons_parallelMessage(ctx, 108);
    }
    Chain chain;
    if (!first || !cons_buildGeometryList(ctx, base, first, nullptr, &chain.list) || !chain.list.first)
        return 1;
    double far = 0;
    int mode = POS_UNDECIDED;
    if (!paf_askPosition(ctx, unit, sw.sign, chain.list.first, &far, &mode)) return 1;
    cons_classifyJoins(ctx, chain.list);
    int32_t n = 0;
    if (!cons_askParallelCount(ctx, &n)) return 1;
    double lo, hi;
    // The row is centred on the base: n = 4 and unit 2 give -3, -1, 1, 3. With n = 3 it is -2, 0,
    // 2, and the 0 is stepped over later unless the base is wanted.
    if (mode == POS_SYMMETRIC) {
        hi = (n - 1) * 0.5 * unit;
        lo = -hi;
        if (!sw.base && n % 2 == 1) --n; // the base string itself is not drawn
    } else if (mode == POS_UNITS || mode == POS_PICKED) {
        // The given distance is the outermost one and the others lie back towards the base: far =
        // 6, n = 3 and unit 2 give 2, 4, 6; far = -6 gives -6, -4, -2 after the swap.
        hi = far;
        lo = far - raba_sign(far) * (n - 1) * unit;
    } else {
        cons_parallelMessage(ctx, 109);
        return 1;
    }
    if (lo > hi) std::swap(lo, hi);
    if (!sw.base && raba_equalTol(lo, 0.0)) lo += unit;
    StringSettings settings{};
    DBreturnStringSettings(static_cast<DBString*>(base), &settings, 1);
    int baseOrientation = cons_ringOrientation(first, last);
    OffsetParameters op;
    op.roundEdges = sw.roundEdges;
    for (double c = lo; n > 0; --n) {
        GeometryList parallel;
        // The engine counts its distance the other way round, so the sign is turned here; the
        // helpers below take c itself.
        op.distance = -c;
        bool ok = cons_offsetGeometryList(ctx, chain.list, op, &parallel);
        if (ok && closed) {
            // The offset leaves the seam between the last and the first piece open; a smooth join
            // needs no further closing.
            uint8_t kind = cons_joinKind(ctx, *chain.list.last, *chain.list.first);
            if (kind != JOIN_SMOOTH)
                ok = cons_closeOffsetFigure(ctx, c, sw.roundEdges, kind, &chain.list, &parallel);
        }
        bool keep = ok;
        if (ok && sw.cut) {
            cons_rotateToVisibleStart(ctx, base, std::fabs(c), &parallel);
            ok = cons_cutOverlaps(ctx, base, c, &parallel);
            int o = ok ? paf_listOrientation(ctx, base, parallel) : ORIENT_UNKNOWN;
            // Only two known and different orientations drop a parallel. ok stays true then, so
            // the row goes on with the next distance.
            keep = ok && (o == ORIENT_UNKNOWN || baseOrientation == ORIENT_UNKNOWN || o == baseOrientation);
        }
        if (keep)
            ok = cons_writeGeometryList(ctx, parallel, sw.buffer, sw.object, settings.dky, settings.dka, 0);
        // Freed before ok is tested, so that a failure does not leak the list.
        cons_freeGeometryList(&parallel);
        if (!ok) return 1;
        c += unit;
        if (!sw.base && raba_equalTol(c, 0.0)) c += unit;
    }
    if (sw.object) {
        DBselectObjectsByObjectlist(ctx, SEL_IOR, &sw.object, 1);
        DBsetOpenObject(ctx, sw.object);
        DBsetOpenElement(ctx, nullptr);
        DBsetOpenPoint(ctx, nullptr);
    }
    return 0;
}
