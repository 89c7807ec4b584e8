// Walking line strings with arcs, the tolerance of the open plan, symbol geometry and the extent of all
// plans.
#include <cfloat>
#include <cmath>

#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// Accepts none as a point, so callers can pass the result of a "next point" call directly and
// treat the end of the string like an unreadable point.
bool settingsOf(DBPoint* p, PointSettings& r) {
    return p && DBreturnPointSettings(p, &r, 1) == 0;
}

// The arc through S, M and E with the signed radius (positive counter-clockwise).
bool arcOf(const PointSettings& s, const PointSettings& m, const PointSettings& e, double& cx, double& cy,
           double& r) {
    double radius = 0.0;
    if (!raba_arcFrom3Points(s.x, s.y, m.x, m.y, e.x, e.y, &cx, &cy, &radius)) return false;
    double sense = raba_arcDirection(s.x, s.y, m.x, m.y, e.x, e.y, cx, cy);
    // An arc without a direction would get the radius 0, and findPosition divides by the radius.
    if (sense == 0.0) return false;
    r = sense * radius;
    return true;
}

// The length is filled in for jumps and for code 4 too; whether it counts is left to the visitor.
RabaPiece straight(DBPoint* a, DBPoint* b, const PointSettings& pa, const PointSettings& pb, int code) {
    RabaPiece piece{a, b, code, false, pa.x, pa.y, pb.x, pb.y, 0.0, 0.0, 0.0, 0.0};
    piece.length = raba_distance(pa.x, pa.y, pb.x, pb.y);
    return piece;
}

// Both halves carry the circle and signed radius of the whole arc, so a visitor can handle each
// half without knowing the other.
RabaPiece arcHalf(DBPoint* a, DBPoint* b, const PointSettings& pa, const PointSettings& pb, double cx,
                  double cy, double r) {
    RabaPiece piece{a, b, 2, true, pa.x, pa.y, pb.x, pb.y, cx, cy, r, 0.0};
    piece.length = raba_arcLength(cx, cy, r, pa.x, pa.y, pb.x, pb.y);
    return piece;
}

void showRaba(WorkFile* ctx, int number) {
    Free(SYSmessage(ctx, "RABA", number, nullptr));
}
} // namespace

int raba_takeToleranceFromPlan(WorkFile* ctx) noexcept {
    DBPlan* plan = DBgetOpenPlan(ctx);
    PlanSettings record{};
    // An open plan whose settings can't be read is treated like no open plan.
    if (plan && DBreturnPlanSettings(plan, &record, 1) == 0) return raba_takeToleranceFromResolution(true, record.resolution);
    return raba_takeToleranceFromResolution(false, 0.0);
}

// The answer is not whether a previous point exists but whether the point is the middle point of
// an arc. *previous is set for any point after the first, even when the answer is false; for the
// first point it stays untouched.
bool raba_previousPointOfString(DBElement* string, DBPoint* point, DBPoint** previous) noexcept {
    if (!string || !point) return false;
    PointSettings r{};
    DBPoint* first = DBfirstPointOfString(string);
    int arcPoints = 0;
    DBPoint* before = first;
    for (DBPoint* p = first ? DBnextPointOfString(first) : nullptr; p; before = p, p = DBnextPointOfString(p)) {
        if (p == point) {
            if (previous) *previous = before;
            // Arc points come in pairs, so an even number of them before this one means that it
            // opens a new pair. With the codes 2, 2, 2, 2 after the first point, the counts before
            // them are 0, 1, 2, 3: the first and third are middle points, the second and fourth
            // are end points.
            return settingsOf(p, r) && r.linkCode == 2 && arcPoints % 2 == 0;
        }
        if (settingsOf(p, r) && r.linkCode == 2) ++arcPoints;
    }
    return false;
}

// *next is set even when the answer is false, and is none at the end of the string. The settings
// are filled for any readable next point, not only for an arc point.
bool raba_nextIsArcPoint(DBPoint* point, DBPoint** next, PointSettings* settings) noexcept {
    DBPoint* n = point ? DBnextPointOfString(point) : nullptr;
    if (next) *next = n;
    PointSettings r{};
    if (!settingsOf(n, r)) return false;
    if (settings) *settings = r;
    return r.linkCode == 2;
}

// None also comes back when the visitor stopped the walk or a point could not be read, so a
// visitor must record its own outcome in `data`. Link codes other than 2 are not judged here: they
// arrive as straight pieces, and addLength and findPosition each decide what an unknown one means.
RabaWalkError raba_walkString(DBElement* string, DBPoint* from, bool (*visit)(const RabaPiece&, void*),
                              void* data) noexcept {
    if (!string || !visit) return RabaWalkError::None;
    DBPoint* cur = from ? from : DBfirstPointOfString(string);
    PointSettings pc{};
    if (!settingsOf(cur, pc)) return RabaWalkError::None;
    DBPoint* arcStart = nullptr;
    if (raba_previousPointOfString(string, cur, &arcStart)) {
        // Starting on a middle point: only the second half of its arc remains.
        PointSettings ps{}, pe{};
        DBPoint* end = nullptr;
        double cx, cy, r;
        // The circle needs all three points, so the start point before `from` is fetched as well,
        // although its half is not handed out.
        if (!settingsOf(arcStart, ps) || !raba_nextIsArcPoint(cur, &end, &pe) || !arcOf(ps, pc, pe, cx, cy, r))
            return RabaWalkError::ArcBroken;
        if (!visit(arcHalf(cur, end, pc, pe, cx, cy, r), data)) return RabaWalkError::None;
        cur = end;
        pc = pe;
    }
    for (;;) {
        DBPoint* next = DBnextPointOfString(cur);
        PointSettings pn{};
        if (!settingsOf(next, pn)) return RabaWalkError::None;
        if (pn.linkCode == 2) {
            PointSettings pe{};
            DBPoint* end = nullptr;
            double cx, cy, r;
            // The arc is formed before either half is visited, so a broken arc hands out no piece
            // at all. Afterwards the walk goes on from the end point, which keeps the pairing of
            // the code 2 points in step.
            if (!raba_nextIsArcPoint(next, &end, &pe) || !arcOf(pc, pn, pe, cx, cy, r))
                return RabaWalkError::ArcBroken;
            if (!visit(arcHalf(cur, next, pc, pn, cx, cy, r), data)) return RabaWalkError::None;
            if (!visit(arcHalf(next, end, pn, pe, cx, cy, r), data)) return RabaWalkError::None;
            cur = end;
            pc = pe;
            continue;
        }
        if (!visit(straight(cur, next, pc, pn, pn.linkCode), data)) return RabaWalkError::None;
        cur = next;
        pc = pn;
    }
}

namespace {
struct LengthWalk {
    WorkFile* ctx;
    DBPoint* end;
    bool skipJumps;
    bool warned4;
    double sum;
};
// Sums the pieces up to and including the one that ends at the target point. With a straight of 3,
// a jump of 4 and a straight of 5 the sum is 12, or 8 when jumps are skipped. Code 4 counts but is
// reported once per walk; an unknown code is reported each time, adds nothing and does not stop
// the walk.
bool addLength(const RabaPiece& piece, void* data) {
    auto* w = static_cast<LengthWalk*>(data);
    switch (piece.code) {
    case 1:
    case 2:
        w->sum += piece.length;
        break;
    case 3:
        if (!w->skipJumps) w->sum += piece.length;
        break;
    case 4:
        if (!w->warned4) showRaba(w->ctx, 221);
        w->warned4 = true;
        w->sum += piece.length;
        break;
    default:
        showRaba(w->ctx, 220);
        break;
    }
    return piece.end != w->end;
}
} // namespace

// The order of a and b doesn't matter: the string is searched for whichever comes first, and the
// walk runs from there to the other. 0.0 also stands for points on different strings and for a
// broken arc, where the part already summed is dropped.
double raba_lengthBetweenPoints(WorkFile* ctx, DBPoint* a, DBPoint* b, bool skipJumps) noexcept {
    if (!a || !b || a == b) return 0.0;
    DBElement* string = DBownerOfPoint(a);
    if (!string || DBownerOfPoint(b) != string) return 0.0;
    DBPoint* start = nullptr;
    for (DBPoint* p = DBfirstPointOfString(string); p && !start; p = DBnextPointOfString(p))
        if (p == a || p == b) start = p;
    if (!start || !DBnextPointOfString(start)) return 0.0;
    LengthWalk walk{ctx, start == a ? b : a, skipJumps, false, 0.0};
    RabaWalkError fault = raba_walkString(string, start, addLength, &walk);
    if (fault == RabaWalkError::ArcBroken) {
        showRaba(ctx, 106);
        return 0.0;
    }
    return walk.sum;
}

namespace {
// `remainder` starts as the wanted length and shrinks with each piece passed; `at` is the start
// point of the piece looked at last.
struct PositionWalk {
    double remainder;
    bool skipJumps;
    bool found;
    bool failed;
    DBPoint* at;
    double x, y, bearing;
    bool hasBearing;
};
bool findPosition(const RabaPiece& piece, void* data) {
    auto* w = static_cast<PositionWalk*>(data);
    w->at = piece.start;
    if (piece.code < 1 || piece.code > 4) {
        w->failed = true;
        return false;
    }
    if (piece.code == 4 || (piece.code == 3 && w->skipJumps)) return true;
    // A position exactly on a knot belongs to the piece that follows. With pieces of 10 and 5 and
    // a length of 10, the first leaves the remainder 0 and the position is the start of the
    // second. A length of 15 uses up both pieces, so nothing is found and 0 remains.
    if (!(piece.length > w->remainder)) {
        w->remainder -= piece.length;
        return true;
    }
    if (piece.arc) {
        // Arc length divided by the signed radius gives the signed angle to turn: 5 along a radius
        // of -10 is -0.5 rad, so clockwise. The radius must be positive for the point itself,
        // hence the absolute value below.
        double angle = raba_bearing(piece.cx, piece.cy, piece.ax, piece.ay) + w->remainder / piece.r;
        w->x = piece.cx + std::fabs(piece.r) * std::cos(angle);
        w->y = piece.cy + std::fabs(piece.r) * std::sin(angle);
        w->hasBearing = false;
    } else {
        // The share of the piece still to go: 4 along a piece from (0, 0) to (10, 0) gives 0.4 and
        // the point (4, 0).
        double f = w->remainder / piece.length;
        w->x = piece.ax + (piece.bx - piece.ax) * f;
        w->y = piece.ay + (piece.by - piece.ay) * f;
        w->bearing = raba_bearing(piece.ax, piece.ay, piece.bx, piece.by);
        w->hasBearing = true;
    }
    w->found = true;
    return false;
}
} // namespace

bool raba_getStringElemPos(DBPoint* start, double length, bool skipJumps, DBPoint** at, double* remaining,
                           double* x, double* y, double* bearing) noexcept {
    if (!start) return false;
    DBElement* string = DBownerOfPoint(start);
    if (!string) return false;
    PositionWalk walk{length, skipJumps, false, false, start, 0.0, 0.0, 0.0, false};
    RabaWalkError fault = raba_walkString(string, start, findPosition, &walk);
    // Written before the checks on purpose of the failure case: when the string is too short, the
    // caller still learns the last piece's start point and how much length was left over. The
    // coordinates are written only on success, and the bearing only for a straight piece.
    if (at) *at = walk.at;
    if (remaining) *remaining = walk.remainder;
    if (fault != RabaWalkError::None || walk.failed || !walk.found) return false;
    if (x) *x = walk.x;
    if (y) *y = walk.y;
    if (bearing && walk.hasBearing) *bearing = walk.bearing;
    return true;
}

// Compares positions, not pointers, so two different knots at one place are the same point. If
// either can't be read the answer is false.
bool raba_samePoint(DBPoint* a, DBPoint* b) noexcept {
    PointSettings pa{}, pb{};
    if (!settingsOf(a, pa) || !settingsOf(b, pb)) return false;
    return raba_pointsEqual(pa.x, pa.y, pb.x, pb.y);
}

void raba_markPoint(DBPoint* point, int kind) noexcept {
    PointSettings r{};
    if (!settingsOf(point, r)) return;
    // There is no context parameter, so the work file is found by going up from the point to its
    // root.
    auto* root = static_cast<WorkFile*>(DBgetAnyOwner(point, PT_ROOT));
    if (root) DBnewDisplayMarker(root, r.x, r.y, kind);
}

// The definition is looked up in the work file that owns the target. True means that the
// definition exists, even if it holds no elements.
bool raba_copySymbolGeometry(int16_t number, double x, double y, double angle, double sx, double sy,
                             DBObject* target) noexcept {
    auto* root = static_cast<WorkFile*>(DBgetAnyOwner(target, PT_ROOT));
    DBSegment* segment = root ? DBsegmentFromID(root, SEG_SYMBOL_DEFINITIONS) : nullptr;
    // Going through uint16_t keeps a negative number from being sign-extended: -1 looks up 65535,
    // not 4294967295.
    DBObject* definition =
        segment ? DBobjectFromID2(segment, static_cast<uint32_t>(static_cast<uint16_t>(number)), 0x40000000) : nullptr;
    if (!definition) return false;
    for (DBElement* e = DBfirstGraphicalElementOfObject(definition); e; e = DBnextGraphicalElementOfObject(e))
        DBcopyElement(e, target, sx, sy, 1.0, x, y, 0.0, angle, 1);
    return true;
}

// Starts with inverted limits so that the first plan replaces all four. Without a readable plan
// the outputs are still written, from those start values, so they mean something only when the
// answer is true.
bool raba_databaseExtent(WorkFile* ctx, double* xmin, double* ymin, double* xmax, double* ymax) noexcept {
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    bool found = false;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        SegmentSettings ss{};
        if (DBreturnSegmentSettings(s, &ss, 1) != 0 || ss.number >= SEG_FIRST_SYSTEM) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) != 0) continue;
            found = true;
            x0 = std::fmin(x0, ps.xmin);
            y0 = std::fmin(y0, ps.ymin);
            x1 = std::fmax(x1, ps.xmax);
            y1 = std::fmax(y1, ps.ymax);
        }
    }
    double ox = 0.0, oy = 0.0, oz = 0.0;
    DBreturnDatabaseOffset(ctx, &ox, &oy, &oz);
    // The stored extents include the database offset, so it is taken off here, the reverse of what
    // thdsupp_identifyPlanAt does with its position.
    if (xmin) *xmin = x0 - ox;
    if (ymin) *ymin = y0 - oy;
    if (xmax) *xmax = x1 - ox;
    if (ymax) *ymax = y1 - oy;
    return found;
}
