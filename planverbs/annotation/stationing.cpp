// Stationing along strings (see stationing.h). Lengths come from the support library's string walk, so a
// station agrees with every other length along a string; the gap flag leaves out pieces that end in a jump.
#include "annotation/stationing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/raba/objrefdb.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr double kHalfPi = 1.5707963267948966;

bool xy(DBPoint* p, double& x, double& y) {
    return objref_pointXY(p, &x, &y);
}

// The arc P -> N (middle) -> R: centre, radius signed by its turning sense.
bool arcOf(DBPoint* p, DBPoint* n, DBPoint* r, double& cx, double& cy, double& radius) {
    double px, py, nx, ny, rx, ry;
    if (!xy(p, px, py) || !xy(n, nx, ny) || !xy(r, rx, ry)) return false;
    if (!raba_arcFrom3Points(px, py, nx, ny, rx, ry, &cx, &cy, &radius)) return false;
    // The sign carries the turning sense to the callers, while the size stays the radius. A result
    // of zero means there is no usable arc.
    radius *= raba_arcDirection(px, py, nx, ny, rx, ry, cx, cy);
    return radius != 0.0;
}
} // namespace

// Walks the string from *start, or from its first point, and stops at the first piece on which the
// perpendicular from (x, y) lands; this need not be the nearest piece. On success *start is the
// point before the foot and length the way from there. On failure the outputs are left as they
// were.
bool cons_perpendicularFoot(WorkFile* ctx, DBElement* string, double x, double y, DBPoint** start,
                            double* length, double* footX, double* footY) noexcept {
    if (!string) return false;
    raba_takeToleranceFromPlan(ctx);
    DBPoint* p = (start && *start) ? *start : DBfirstPointOfString(string);
    while (p) {
        DBPoint* n = DBnextPointOfString(p);
        if (!n) return false;
        double px, py, nx, ny;
        if (!xy(p, px, py) || !xy(n, nx, ny)) return false;
        int code = objref_pointLinkCode(n);
        if (code == 1) {
            double fx, fy, t;
            int where = GEOperpendicularToLine(x, y, px, py, nx, ny, &fx, &fy, &t);
            if (where == 0) {
                // A foot on the end of the piece is reported as the next point with length 0. On a
                // line from (0,0) to (10,0), the position (4,3) gives the first point and 4, while
                // (10,3) gives the second point and 0.
                if (raba_pointsEqual(fx, fy, nx, ny)) {
                    if (start) *start = n;
                    if (length) *length = 0;
                } else {
                    if (start) *start = p;
                    if (length) *length = raba_distance(px, py, fx, fy);
                }
                if (footX) *footX = fx;
                if (footY) *footY = fy;
                return true;
            }
            p = n;
        } else if (code == 2) {
            // An arc uses three points: p its start, n its middle, r its end. The walk must go on
            // at r, since n starts no piece of its own.
            DBPoint* r = DBnextPointOfString(n);
            if (!r) return false;
            double cx, cy, radius, rx, ry;
            if (arcOf(p, n, r, cx, cy, radius) && xy(r, rx, ry)) {
                double fx, fy;
                raba_distancePointArc(x, y, cx, cy, radius, px, py, rx, ry, &fx, &fy);
                // The nearest point is an end point when the radial foot misses the arc; ends are not on it.
                if (raba_pointOnArc(fx, fy, cx, cy, radius, px, py, rx, ry)) {
                    double l1 = raba_arcLength(cx, cy, radius, px, py, nx, ny);
                    double l2 = raba_arcLength(cx, cy, radius, px, py, fx, fy);
                    // When the foot is the start of the arc the length is set to 0 outright
                    // instead of relying on an arc length between equal points.
                    if (raba_pointsEqual(fx, fy, px, py)) l2 = 0;
                    // The middle point is a string point too, so a foot behind it is measured from
                    // there. If the middle lies at 5 and the foot at 7 along the arc, the result
                    // is n with length 2.
                    if (l1 > l2) {
                        if (start) *start = p;
                        if (length) *length = l2;
                    } else {
                        if (start) *start = n;
                        if (length)
                            *length = raba_pointsEqual(fx, fy, nx, ny)
                                          ? 0
                                          : raba_arcLength(cx, cy, radius, nx, ny, fx, fy);
                    }
                    if (footX) *footX = fx;
                    if (footY) *footY = fy;
                    return true;
                }
            }
            p = r;
        } else {
            // Pieces with other link codes, such as jumps, have no line for a foot to lie on and
            // are passed over.
            p = n;
        }
    }
    return false;
}

// The station is the length from the string's start to the point before the foot plus the rest up
// to the foot. The gaps flag affects only the first part. The caller's start is passed by value
// and chooses where the search for the foot begins.
bool cons_stationOnString(WorkFile* ctx, DBElement* string, double x, double y, bool gaps, double* station,
                          double* bearing, double* footX, double* footY, DBPoint* start) noexcept {
    if (!ctx || !string) return false;
    DBPoint* from = start;
    double length = 0, fx = 0, fy = 0;
    if (!cons_perpendicularFoot(ctx, string, x, y, &from, &length, &fx, &fy)) return false;
    DBPoint* first = DBfirstPointOfString(string);
    double before = from == first ? 0.0 : raba_lengthBetweenPoints(ctx, first, from, gaps);
    double x0 = fx, y0 = fy;
    xy(first, x0, y0);
    if (station) *station = before + length;
    // The bearing is the direction from the string's first point to the foot, not the direction of
    // the string at the foot.
    if (bearing) *bearing = GEOangle(x0, y0, fx, fy);
    if (footX) *footX = fx;
    if (footY) *footY = fy;
    return true;
}

bool cons_pointAtStation(WorkFile* ctx, DBElement* string, double station, bool gaps, DBPoint** before,
                         double* rest, double* x, double* y, double* z) noexcept {
    // The negated comparison refuses a negative station and also one that is not a number.
    if (!ctx || !string || !(station >= 0)) return false;
    DBPoint* at = nullptr;
    double left = 0, px = 0, py = 0;
    if (!raba_getStringElemPos(DBfirstPointOfString(string), station, gaps, &at, &left, &px, &py))
        return false;
    if (before) *before = at;
    if (rest) *rest = left;
    if (x) *x = px;
    if (y) *y = py;
    if (z) *z = 0;
    return true;
}

// Finds the point at the station, then moves it at a right angle to the string's direction there.
// The position and before are written at the very end, but rest and z are already filled by the
// inner call, even if a later step returns false.
bool cons_pointAtStationOffset(WorkFile* ctx, DBElement* string, double station, bool gaps, int side,
                               double offset, DBPoint** before, double* rest, double* x, double* y,
                               double* z) noexcept {
    if (!ctx || !string || !(station >= 0) || !(offset >= 0)) return false;
    DBPoint* p = nullptr;
    double px, py;
    if (!cons_pointAtStation(ctx, string, station, gaps, &p, rest, &px, &py, z) || !p) return false;
    double ux = 0, uy = 0;
    int code = objref_pointLinkCode(p);
    if (code == 1 || (code == 3 && gaps)) {
        DBPoint* n = DBnextPointOfString(p);
        double ax, ay, bx, by;
        if (!n || !xy(p, ax, ay) || !xy(n, bx, by) || !raba_unitVector(ax, ay, bx, by, 0, &ux, &uy))
            return false;
    } else if (code == 2) {
        DBPoint* prev = nullptr;
        DBPoint *a, *m, *e;
        // The result tells the two points of an arc apart: if true, p is taken as the middle and
        // prev as the start; otherwise p is the end and prev the middle.
        if (raba_previousPointOfString(string, p, &prev)) {
            a = prev;
            m = p;
            e = DBnextPointOfString(p);
        } else {
            m = prev;
            a = m ? DBpreviousPointOfString(m) : nullptr;
            e = p;
        }
        double cx, cy, r, sx, sy, ex, ey;
        if (!a || !m || !e || !arcOf(a, m, e, cx, cy, r) || !xy(a, sx, sy) || !xy(e, ex, ey)) return false;
        if (!raba_arcTangent(cx, cy, std::fabs(r), sx, sy, ex, ey, 1, &ux, &uy)) return false;
    } else {
        return false;
    }
    // Side 2 is left and side 1 right of the direction (ux, uy). Heading along (1,0) with an
    // offset of 2, side 2 adds 2 to y and side 1 takes 2 away. Side 0 keeps the point on the
    // string whatever the offset; other values are refused.
    if (side == 2) {
        px += offset * -uy;
        py += offset * ux;
    } else if (side == 1) {
        px += offset * uy;
        py += offset * -ux;
    } else if (side != 0) {
        return false;
    }
    if (before) *before = p;
    if (x) *x = px;
    if (y) *y = py;
    return true;
}

// Gives the direction of the piece that follows point, for an arc at the position (x, y). It
// returns 0 when there is none, which a caller cannot tell from a real direction of 0.
double cons_directionAfterPoint(DBPoint* point, double x, double y) noexcept {
    DBPoint* n = point ? DBnextPointOfString(point) : nullptr;
    int code = objref_pointLinkCode(n);
    double px, py, nx, ny;
    if (!xy(point, px, py) || !xy(n, nx, ny)) return 0;
    if (code == 1) return raba_bearing(px, py, nx, ny);
    if (code != 2) return 0;
    DBElement* string = DBownerOfPoint(point);
    DBPoint* prev = nullptr;
    DBPoint *a, *m, *e;
    // The point may be the middle of an arc or the place where one starts; the three arc points
    // are chosen accordingly.
    if (raba_previousPointOfString(string, point, &prev)) {
        a = prev;
        m = point;
        e = n;
    } else {
        a = point;
        m = n;
        e = DBnextPointOfString(n);
    }
    double cx, cy, r;
    if (!a || !e || !arcOf(a, m, e, cx, cy, r)) return 0;
    // The tangent stands at a right angle to the radius through (x, y), and the sign of r says to
    // which side. The sum is not brought back into one turn.
    return raba_bearing(cx, cy, x, y) + (r > 0 ? kHalfPi : -kHalfPi);
}

// On entry *count is the room in records, on return the number filled. Reaching the string's end
// is no failure, so the result can be true with a count of 0.
bool cons_stationPoints(WorkFile* ctx, DBElement* string, double start, double step, bool gaps,
                        StationRecord* records, int* count) noexcept {
    if (!ctx || !string || !records || !count || !(step >= 0) || *count < 1) return false;
    int capacity = *count, stored = 0;
    DBPoint* p = DBfirstPointOfString(string);
    // A start of 0 or less is not recorded itself; the first record then lies one step along the
    // string.
    double length = start > 0 ? start : step;
    for (;;) {
        DBPoint* at = nullptr;
        double rest = 0, x = 0, y = 0;
        if (!p || !raba_getStringElemPos(p, length, gaps, &at, &rest, &x, &y) || !at) break;
        records[stored++] = {x, y, 0.0, cons_directionAfterPoint(at, x, y)};
        if (stored >= capacity) break;
        p = at;
        // The search goes on from the last point passed, so the rest behind it is added to the
        // step. With points at 0, 10 and 20 and a step of 6, the lengths are 6 and 12 from the
        // first point, then 2 + 6 = 8 from the second: stations 6, 12 and 18. A step of 0 repeats
        // one position until the records are full.
        length = rest + step;
    }
    *count = stored;
    return true;
}

// m_perpendicularPointToString stringRef x y: the position on the string nearest (x, y), its station and
// bearing as "x y station bearing", or only the position when no station can be given.
TERVALO_EXPORT CommandResult m_perpendicularPointToString(int argc, char** argv, WorkFile* ctx) {
    // The string reference is argv[0], so three arguments are a full call.
    if (argc < 3 || SYShasSwitch(argc, argv, "HELP")) {
        char* text = SYSmessageString("m_perpendicularPointToString", 1, 1);
        if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s", text ? text : "");
        Free(text);
        return 0;
    }
    DBItem* item = SYSparseObjectRef(ctx, argv[0], 0);
    if (!item) return 1;
    if (DBreturnPointerTyp(item) != PT_STRING) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    auto* string = static_cast<DBElement*>(item);
    double x = std::strtod(argv[1], nullptr), y = std::strtod(argv[2], nullptr);
    DBPoint* point = nullptr;
    uint32_t flags = 0;
    double px = 0, py = 0;
    int found = 1;
    DBidentifyPointsInElementUsingPath(string, x, y, 0, &found, &point, &flags, &px, &py,
                                       DBgetVariableLong(ctx, "pIsHiddenL", 0, 8));
    if (found < 1 || !point) return 2;
    // The flag says on which side of the found point the nearest position lies; with it the piece
    // ends at the point, without it the piece begins there.
    DBPoint* pieceStart = (flags & PATH_BEFORE_POINT) ? DBpreviousPointOfString(point) : point;
    DBPoint* pieceEnd = (flags & PATH_BEFORE_POINT) ? point : DBnextPointOfString(point);
    if (!pieceStart || !pieceEnd) return 2;
    // A position that is no foot inside its piece is turned down, except where the piece ends with
    // link code 4.
    if (!(flags & PATH_FOOT_INSIDE) && objref_pointLinkCode(pieceEnd) != 4) return 2;
    double station = 0, bearing = 0;
    char text[128];
    // Passing the start of the found piece keeps the station on that piece; a search from the
    // string's beginning could stop at an earlier piece that also has a foot.
    if (cons_stationOnString(ctx, string, px, py, false, &station, &bearing, nullptr, nullptr, pieceStart))
        std::snprintf(text, sizeof text, "%f %f %f %f", px, py, station, bearing);
    else
        std::snprintf(text, sizeof text, "%f %f", px, py);
    // The text buffer is local, so a copy is returned, carried as a pointer in the same type that
    // holds the status numbers 1 and 2.
    return reinterpret_cast<CommandResult>(SYSstrdup(text));
}
