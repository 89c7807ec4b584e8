// RoundEdge: the corner of a string between two straight segments becomes an arc of a given radius that
// touches both; an existing rounding (straight, arc, straight) gets a new radius, and radius 0 restores the
// sharp corner.
//
// A corner whose two straight lines are parallel (a U-turn around an existing rounding) has no corner point:
// it is refused as no usable corner rather than rounded from a point that does not exist.
#include <cmath>
#include <cstdio>

#include "construction/cons_common.h"
#include "editing/edit_transform.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// A string point with the settings read from it. The settings are a snapshot: moveTo and setLink
// change the point in the plan, not this copy.
struct CornerPoint {
    DBPoint* p = nullptr;
    PointSettings s{};
};

// For a rounding, d-prev and next-e are the straight legs, and prev, p and next are the arc's
// start, middle and end. For a sharp corner (plain), p is the vertex, d repeats prev and e repeats
// next, so the legs are read the same way in both cases.
struct RoundingCorner {
    CornerPoint d, prev, p, next, e;
    bool plain = false;
};

bool read(DBPoint* point, CornerPoint& c) {
    c.p = point;
    return point && DBreturnPointSettings(point, &c.s, 1) == 0;
}

// Compares unit directions, so leg lengths don't matter. A leg too short to normalise also answers
// false, which makes classify refuse the corner.
bool directionsDiffer(const PointSettings& a, const PointSettings& b, const PointSettings& c) {
    double u1x = b.x - a.x, u1y = b.y - a.y, u2x = c.x - b.x, u2y = c.y - b.y;
    if (!raba_normalizeVector(&u1x, &u1y) || !raba_normalizeVector(&u2x, &u2y)) return false;
    return !raba_pointsEqual(u1x, u1y, u2x, u2y);
}

// The five points of the corner around the identified point, or false for no usable corner.
bool classify(DBPoint* point, RoundingCorner& c) {
    CornerPoint p, prev, next;
    if (!read(point, p) || !read(DBpreviousPointOfString(point), prev) ||
        !read(DBnextPointOfString(point), next))
        return false;
    // A point's link code describes the piece arriving at it: 1 straight, 2 arc, 3 a jump that
    // starts a new edge. An arc is thus two successive points of code 2, its middle and its end,
    // and its start carries the code of whatever came before.
    int lp = p.s.linkCode, ln = next.s.linkCode;
    if (lp == 1 && ln == 1) {
        if (!directionsDiffer(prev.s, p.s, next.s)) return false;
        c = {prev, prev, p, next, next, true};
        return true;
    }
    if ((lp == 1 || lp == 3) && ln == 2) {
        // P starts an arc: the corner moves forward.
        CornerPoint n2, e;
        if (!read(DBnextPointOfString(next.p), n2) || !read(DBnextPointOfString(n2.p), e)) return false;
        if (n2.s.linkCode != 2 || e.s.linkCode != 1) return false;
        c = {prev, p, next, n2, e, false};
        return true;
    }
    if (lp == 2 && (ln == 1 || ln == 3)) {
        // P ends an arc: the corner moves back.
        CornerPoint start, d;
        if (!read(DBpreviousPointOfString(prev.p), start) || !read(DBpreviousPointOfString(start.p), d))
            return false;
        if (prev.s.linkCode != 2 || start.s.linkCode != 1) return false;
        c = {d, start, prev, p, next, false};
        return true;
    }
    // P is either an arc's middle or the joint of two arcs. At a joint the point before P is
    // itself an arc middle with code 2, so the test on prev refuses it.
    if (lp == 2 && ln == 2) {
        CornerPoint d, e;
        if (!read(DBpreviousPointOfString(prev.p), d) || !read(DBnextPointOfString(next.p), e)) return false;
        if ((prev.s.linkCode != 1 && prev.s.linkCode != 3) || (e.s.linkCode != 1 && e.s.linkCode != 3))
            return false;
        c = {d, prev, p, next, e, false};
        return true;
    }
    return false;
}

struct Analysis {
    double kx = 0, ky = 0, beta = 0, rmax = 0;
};

// Finds the corner K, half the angle between its legs (beta) and the largest radius that fits. The
// longer leg is cut to the shorter one's length l, since both tangent points lie equally far from
// K. With K (0,0), D (4,0) and E (0,6), E moves to (0,4), the perpendiculars meet at (4,4), rmax
// is 4 and beta is 45 degrees.
bool analyse(const RoundingCorner& c, Analysis& a) {
    if (c.plain) {
        a.kx = c.p.s.x;
        a.ky = c.p.s.y;
    } else if (GEOintersectStraightStraight(c.d.s.x, c.d.s.y, c.prev.s.x, c.prev.s.y, c.e.s.x, c.e.s.y,
                                            c.next.s.x, c.next.s.y, &a.kx, &a.ky, nullptr, nullptr) != 1) {
        return false;
    }
    double dx = c.d.s.x, dy = c.d.s.y, ex = c.e.s.x, ey = c.e.s.y;
    double dD = GEOdistance(a.kx, a.ky, dx, dy), dE = GEOdistance(a.kx, a.ky, ex, ey);
    // Both lengths serve as divisors below, so a leg of no length has to stop here.
    if (!(dD > 0.0) || !(dE > 0.0)) return false;
    double l;
    if (dD <= dE) {
        ex = a.kx + (ex - a.kx) * dD / dE;
        ey = a.ky + (ey - a.ky) * dD / dE;
        l = dD;
    } else {
        dx = a.kx + (dx - a.kx) * dE / dD;
        dy = a.ky + (dy - a.ky) * dE / dD;
        l = dE;
    }
    // The perpendiculars at the moved ends meet at the centre of the largest rounding.
    double mx, my;
    if (GEOintersectStraightStraight(dx, dy, dx - (dy - a.ky), dy + (dx - a.kx), ex, ey, ex - (ey - a.ky),
                                     ey + (ex - a.kx), &mx, &my, nullptr, nullptr) != 1)
        return false;
    a.rmax = GEOdistance(dx, dy, mx, my);
    a.beta = std::atan2(a.rmax, l);
    // A positive rmax keeps beta above 0, and applyRounding divides by its tangent.
    return std::isfinite(a.rmax) && a.rmax > 0.0;
}

// Signs pass at any position, but a comma, space or exponent letter does not; askRadius then tries
// such input as a coordinate.
bool isPlainNumber(const char* t) {
    int points = 0;
    bool digit = false;
    for (const char* p = t; *p; ++p) {
        if (*p >= '0' && *p <= '9')
            digit = true;
        else if (*p == '.')
            ++points;
        else if (*p != '+' && *p != '-')
            return false;
    }
    return digit && points <= 1;
}

// Drops a perpendicular from the pick onto each leg and takes the nearer foot as the wanted
// tangent point; on equal distance the leg to prev wins. The radius is the foot's distance from p
// times the tangent of half the angle: 3 along a right-angled corner gives 3. The -1 for no foot
// falls outside askRadius's range, so the question is repeated.
double radiusThroughPick(const PointSettings& p, const PointSettings& prev, const PointSettings& next,
                         double qx, double qy) {
    double f1x, f1y, f2x, f2y;
    bool ok1 = GEOperpendicularToLine(qx, qy, p.x, p.y, prev.x, prev.y, &f1x, &f1y, nullptr) != -2;
    bool ok2 = GEOperpendicularToLine(qx, qy, p.x, p.y, next.x, next.y, &f2x, &f2y, nullptr) != -2;
    double fx, fy;
    if (ok1 && (!ok2 || GEOdistance(qx, qy, f1x, f1y) <= GEOdistance(qx, qy, f2x, f2y))) {
        fx = f1x;
        fy = f1y;
    } else if (ok2) {
        fx = f2x;
        fy = f2y;
    } else {
        return -1;
    }
    double gamma = GEOenclosingAngle(p.x, p.y, prev.x, prev.y, next.x, next.y);
    return std::fabs(GEOdistance(p.x, p.y, fx, fy) * std::tan(gamma / 2));
}

// False when the question was cancelled.
bool askRadius(WorkFile* ctx, const RoundingCorner& c, double rmax, bool haveName, double& r) {
    // A usable radius from the command line skips the question. The limit itself and 0 are both
    // accepted; 0 asks for the sharp corner.
    if (haveName && r >= 0.0 && r <= rmax) return true;
    if (haveName) cons_show(ctx, "CSR", 105);
    for (;;) {
        cons_show(ctx, "CSR", 2);
        char line[256];
        if (IOgetText(ctx, line, static_cast<int>(sizeof line)) < 0 || raba_isCancelInput(line)) return false;
        int kind;
        double x, y;
        if (isPlainNumber(line)) {
            if (std::sscanf(line, "%lf", &r) != 1) r = -1;
        } else if (SYSconvertToCoordinate(line, &kind, &x, &y, 0) == 0 && kind >= 1 && kind <= 4) {
            r = radiusThroughPick(c.p.s, c.prev.s, c.next.s, x, y);
        } else {
            r = -1;
        }
        if (std::isfinite(r) && r >= 0.0 && r <= rmax) return true;
        cons_show(ctx, "CSR", 105);
    }
}

void moveTo(DBPoint* p, double x, double y) {
    PointSettings s{};
    if (DBreturnPointSettings(p, &s, 1) != 0) return;
    s.x = x;
    s.y = y;
    DBmodifyPointSettings(p, PM_COORDS, &s, 1);
}

void setLink(DBPoint* p, int code) {
    PointSettings s{};
    if (DBreturnPointSettings(p, &s, 1) != 0) return;
    s.linkCode = static_cast<uint8_t>(code);
    DBmodifyPointSettings(p, PM_LINK, &s, 1);
}

// Puts the tangent points at t = r / tan(beta) from K on both legs. For a right angle at (0,0)
// with legs along the axes and r = 1, they are (1,0) and (0,1), the centre is (1,1) and the arc's
// middle is about (0.29,0.29).
bool applyRounding(WorkFile* ctx, const RoundingCorner& c, const Analysis& a, double r) {
    double t = r / std::tan(a.beta);
    double ux = c.prev.s.x - a.kx, uy = c.prev.s.y - a.ky, vx = c.next.s.x - a.kx, vy = c.next.s.y - a.ky;
    if (!raba_normalizeVector(&ux, &uy) || !raba_normalizeVector(&vx, &vy)) return false;
    double t1x = a.kx + t * ux, t1y = a.ky + t * uy, t2x = a.kx + t * vx, t2y = a.ky + t * vy;
    double mx, my;
    if (GEOintersectStraightStraight(t1x, t1y, t1x - uy, t1y + ux, t2x, t2y, t2x - vy, t2y + vx, &mx, &my,
                                     nullptr, nullptr) != 1)
        return false;
    double kmx = a.kx - mx, kmy = a.ky - my;
    if (!raba_normalizeVector(&kmx, &kmy)) return false;
    // Going from the centre towards K picks the middle of the arc that faces the corner, not the
    // opposite side of the circle.
    double midx = mx + r * kmx, midy = my + r * kmy;
    // Everything is computed and checked before the first point moves, so a refusal leaves the
    // string as it was.
    if (edit_refuseNotFinite(ctx, {t1x, t1y, t2x, t2y, midx, midy})) return false;
    if (c.plain) {
        // The vertex becomes the arc's start and keeps its straight link; the two points inserted
        // after it carry the arc code.
        moveTo(c.p.p, t1x, t1y);
        double mid[3] = {midx, midy, 0.0}, t2[3] = {t2x, t2y, 0.0};
        DBPoint* m = DBinsertPoint(c.p.p, mid, 2, 0, 0, 0);
        if (m) DBinsertPoint(m, t2, 2, 0, 0, 0);
    } else {
        moveTo(c.prev.p, t1x, t1y);
        moveTo(c.p.p, midx, midy);
        moveTo(c.next.p, t2x, t2y);
    }
    return true;
}

// The arc's middle becomes the corner, and its start and end go where they would only be extra
// points on the legs. A start with a jump code stays because it begins its edge, and the end stays
// unless a straight piece follows it.
void removeRounding(const RoundingCorner& c, const Analysis& a) {
    moveTo(c.p.p, a.kx, a.ky);
    setLink(c.p.p, 1);
    setLink(c.next.p, 1);
    DBPoint* afterNext = DBnextPointOfString(c.next.p);
    bool dropNext = afterNext && cons_linkCode(afterNext) == 1;
    if (c.prev.s.linkCode == 1) DBdeletePoint(c.prev.p, 1);
    if (dropNext) DBdeletePoint(c.next.p, 1);
}
} // namespace

TERVALO_EXPORT CommandResult RoundEdge(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "CSR", 1);
        return 1;
    }
    raba_takeToleranceFromPlan(ctx);
    double r = -1;
    bool haveName = SYShasValueSwitchDouble(argc, argv, "NAM", &r) != 0;
    RoundingCorner c;
    Analysis a;
    // Asks again until the picked point gives a usable corner; abandoning the pick ends the
    // command with 1.
    for (;;) {
        DBPoint* point = nullptr;
        if (!SYSidentifyCoordinate(ctx, nullptr, nullptr, &point, 0x1200, cons_prompt("CSR", 3)) || !point)
            return 1;
        if (classify(point, c) && analyse(c, a)) break;
        cons_show(ctx, "CSR", 104);
    }
    DBnewDisplayMarker(ctx, c.p.s.x, c.p.s.y, 6);
    if (!c.plain) {
        DBnewDisplayMarker(ctx, c.prev.s.x, c.prev.s.y, 6);
        DBnewDisplayMarker(ctx, c.next.s.x, c.next.s.y, 6);
    }
    if (!askRadius(ctx, c, a.rmax, haveName, r)) return 0;
    if (r == 0.0) {
        // Code 2 on p means an existing rounding, because classify makes p the arc's middle there.
        // Radius 0 on a sharp corner changes nothing.
        if (c.p.s.linkCode == 2) removeRounding(c, a);
        return 0;
    }
    return applyRounding(ctx, c, a, r) ? 0 : 1;
}
