// ComputeTangentPoints (tangent points from a point to an arc's circle, common tangents of two arcs' circles,
// or the centre) and ParallelIntersect (the crossing of two lines each moved parallel by a typed distance).
// The points go to the construction buffer; the point symbol is also the marker style drawn at them.
#include <cmath>

#include "construction/cons_common.h"
#include "editing/edit_transform.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// Computes tangent points, arc centres and the crossing of two shifted lines, and puts them in the
// construction buffer. An identified point is resolved to its arc's three points and these to a
// Circle; tangents of two circles with different radii are reduced to tangents from one point, the
// centre of similitude. The tolerance has to be taken from the plan before the comparisons run.
// When a tangent helper returns false, the command prompts again.
struct Circle {
    double x = 0, y = 0, r = 0;
};

// Finds start, middle and end of the arc a point belongs to. Middle and end both carry code 2, so
// the code cannot tell them apart; a true result of raba_previousPointOfString makes p the middle.
// A point with another code has to be the start, with two code 2 points after it.
bool arcOfPoint(DBPoint* p, DBPoint*& start, DBPoint*& middle, DBPoint*& end) {
    if (!p) return false;
    int code = cons_linkCode(p);
    DBElement* string = DBownerOfPoint(p);
    if (code == 2) {
        DBPoint* before = nullptr;
        if (raba_previousPointOfString(string, p, &before)) {
            DBPoint* after = DBnextPointOfString(p);
            if (!before || !after || cons_linkCode(after) != 2) return false;
            start = before;
            middle = p;
            end = after;
            return true;
        }
        DBPoint* m = DBpreviousPointOfString(p);
        DBPoint* s = m ? DBpreviousPointOfString(m) : nullptr;
        if (!m || cons_linkCode(m) != 2 || !s) return false;
        start = s;
        middle = m;
        end = p;
        return true;
    }
    DBPoint* m = DBnextPointOfString(p);
    DBPoint* e = m ? DBnextPointOfString(m) : nullptr;
    if (!m || !e || cons_linkCode(m) != 2 || cons_linkCode(e) != 2) return false;
    start = p;
    middle = m;
    end = e;
    return true;
}

bool circleOfArc(DBPoint* s, DBPoint* m, DBPoint* e, Circle& c) {
    double ax, ay, bx, by, ex, ey;
    if (!cons_pointXY(s, ax, ay) || !cons_pointXY(m, bx, by) || !cons_pointXY(e, ex, ey)) return false;
    // A radius that is 0 or not finite is refused, so the divisions in the tangent code get a real
    // circle.
    return raba_arcFrom3Points(ax, ay, bx, by, ex, ey, &c.x, &c.y, &c.r) && c.r > 0.0 && std::isfinite(c.r);
}

void showCircle(WorkFile* ctx, const Circle& c) {
    DBString* s = DBnewDisplayString(ctx, 2, 0);
    if (!s) return;
    // The full circle is drawn as one arc that starts and ends at the same point, with its middle
    // point opposite.
    double a[3] = {c.x + c.r, c.y, 0.0}, b[3] = {c.x - c.r, c.y, 0.0};
    DBaddPointExisting(s, a, 3, 0, 0, 0);
    DBaddPointExisting(s, b, 2, 0, 0, 0);
    DBaddPointExisting(s, a, 2, 0, 0, 0);
    DBhighlight(s, 2);
}

bool tangentsFromPoint(WorkFile* ctx, DBString** buffer, const Circle& c, double px, double py) {
    double dx = px - c.x, dy = py - c.y;
    double d = raba_vectorLength(dx, dy);
    // A point on the circle within the tolerance is its own tangent point.
    if (raba_equalTol(d, c.r)) return cons_addConstructionPoint(ctx, buffer, px, py, 0);
    if (d > c.r) {
        // a is the share from the centre towards the point, b the share at right angles to it. For
        // radius 3 around the origin and the point (5, 0), a = 0.36 and b = 0.48, giving (1.8,
        // -2.4) and (1.8, 2.4).
        double a = raba_square(c.r / d);
        double b = c.r * std::sqrt(d * d - c.r * c.r) / (d * d);
        const double t[4] = {c.x + a * dx + b * dy, c.y + a * dy - b * dx, c.x + a * dx - b * dy,
                             c.y + a * dy + b * dx};
        if (edit_refuseNotFinite(ctx, t)) return false; // both tangent points or neither
        bool ok = cons_addConstructionPoint(ctx, buffer, t[0], t[1], 1);
        ok = cons_addConstructionPoint(ctx, buffer, t[2], t[3], 1) && ok;
        return ok;
    }
    cons_show(ctx, "CCP", 105);
    return false;
}

bool tangentsOfTwoCircles(WorkFile* ctx, DBString** buffer, Circle c1, Circle c2) {
    // The larger circle becomes c1, so c1.r - c2.r below is not negative. Both are copies, and the
    // caller's circles keep their order.
    if (c1.r < c2.r) std::swap(c1, c2);
    double Dx = c2.x - c1.x, Dy = c2.y - c1.y;
    double d = raba_vectorLength(Dx, Dy);
    // Concentric circles, and a circle inside the other, have no common tangent.
    if (raba_equalTol(d, 0.0) || d + c2.r < c1.r) {
        cons_show(ctx, "CCP", 105);
        return false;
    }
    double ux = c1.r * Dx / d, uy = c1.r * Dy / d;
    bool touching = raba_equalTol(d, c1.r + c2.r);
    if (touching) DBnewDisplayMarker(ctx, c1.x + ux, c1.y + uy, 1);
    int status = 0;
    for (;;) {
        cons_printPrompt(ctx, "CCP", 4);
        SYSgetCoordinate(ctx, &status, nullptr, nullptr, 0x10200, "");
        // Status 5 asks for the outer tangents, 7 for the inner ones or the touching point; other
        // answers prompt again.
        if (status == 5 || status == 7) break;
        raba_msgCancelled(ctx);
    }
    if (status == 5) {
        if (raba_equalTol(c1.r, c2.r)) {
            // Equal radii have no outer centre of similitude at a finite place. (ux, uy) is as
            // long as the radius, so its left normal leads straight to the tangent points.
            double nx = -uy, ny = ux;
            if (edit_refuseNotFinite(ctx, {c1.x + nx + Dx, c1.y + ny + Dy, c1.x - nx + Dx, c1.y - ny + Dy,
                                           c1.x + nx, c1.y + ny, c1.x - nx, c1.y - ny}))
                return false;
            bool ok = cons_addConstructionPoint(ctx, buffer, c1.x + nx, c1.y + ny, 1);
            ok = cons_addConstructionPoint(ctx, buffer, c1.x + nx + Dx, c1.y + ny + Dy, 1) && ok;
            ok = cons_addConstructionPoint(ctx, buffer, c1.x - nx, c1.y - ny, 1) && ok;
            ok = cons_addConstructionPoint(ctx, buffer, c1.x - nx + Dx, c1.y - ny + Dy, 1) && ok;
            return ok;
        }
        // The outer centre lies beyond the smaller circle: radii 3 and 1 at a distance of 4 give k
        // = 2, so it is 6 from one centre and 2 from the other, in the ratio of the radii.
        double k = c2.r * d / (c1.r - c2.r);
        double ex = c2.x + k * Dx / d, ey = c2.y + k * Dy / d;
        // Radii all but equal put the centre of similitude beyond the doubles.
        if (edit_refuseNotFinite(ctx, {ex, ey})) return false;
        return tangentsFromPoint(ctx, buffer, c1, ex, ey) && tangentsFromPoint(ctx, buffer, c2, ex, ey);
    }
    if (touching) return cons_addConstructionPoint(ctx, buffer, c1.x + ux, c1.y + uy, 1);
    if (c1.r + c2.r < d) {
        // The inner centre divides the distance in the ratio of the radii: 3 and 1 at a distance
        // of 8 give k = 6, leaving 2. Overlapping circles have no inner tangents and get the
        // message instead.
        double k = c1.r * d / (c1.r + c2.r);
        double ix = c1.x + k * Dx / d, iy = c1.y + k * Dy / d;
        return tangentsFromPoint(ctx, buffer, c1, ix, iy) && tangentsFromPoint(ctx, buffer, c2, ix, iy);
    }
    cons_show(ctx, "CCP", 105);
    return false;
}

bool identifyArc(WorkFile* ctx, Circle& c) {
    for (;;) {
        DBPoint* point = nullptr;
        if (!SYSidentifyCoordinate(ctx, nullptr, nullptr, &point, 0x33a0, 1, 1, 1, cons_prompt("CCP", 2)) ||
            !point)
            return false;
        DBPoint *s, *m, *e;
        if (!arcOfPoint(point, s, m, e)) {
            cons_show(ctx, "CCP", 106);
            continue;
        }
        return circleOfArc(s, m, e, c);
    }
}
} // namespace

TERVALO_EXPORT CommandResult ComputeTangentPoints(int argc, char** argv, WorkFile* ctx) {
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    if (cons_hasDashHelp(argc, argv)) {
        cons_show(ctx, "CCP", 1);
        return 0;
    }
    raba_takeToleranceFromPlan(ctx);
    Circle c;
    if (!identifyArc(ctx, c)) return 1;
    showCircle(ctx, c);
    for (;;) {
        int status = 0;
        double x = 0, y = 0;
        SYSgetCoordinate(ctx, &status, &x, &y, 0x200, cons_prompt("CCP", 3));
        // Status 5 places the centre, 1 takes the position as the point to draw tangents from, 2
        // looks for a second arc there.
        if (status == 5) {
            cons_addConstructionPoint(ctx, &buffer, c.x, c.y, 1);
            return 0;
        }
        if (status == 1) {
            DBnewDisplayMarker(ctx, x, y, 1);
            if (tangentsFromPoint(ctx, &buffer, c, x, y)) return 0;
            continue;
        }
        if (status == 2) {
            int count = 1;
            DBPoint* point = nullptr;
            uint32_t flags = 0;
            double fx, fy;
            DBidentifyObjectUsingPath(ctx, x, y, 0.0, &count, 1, &point, &flags, &fx, &fy, 0);
            DBPoint *s, *m, *e;
            if (count < 1 || !point || !arcOfPoint(point, s, m, e)) {
                cons_show(ctx, "CCP", 106);
                continue;
            }
            Circle c2;
            if (!circleOfArc(s, m, e, c2)) return 1;
            showCircle(ctx, c2);
            if (tangentsOfTwoCircles(ctx, &buffer, c, c2)) return 0;
            continue;
        }
        raba_msgCancelled(ctx);
    }
}

namespace {
// Moves the line to its left for positive s: from (0, 0) to (10, 0) with s = 2, k is 0.2 and both
// ends rise by 2. The ends must differ, or the division is by 0.
void shiftLineLeft(double s, double& ax, double& ay, double& bx, double& by) {
    double dx = bx - ax, dy = by - ay;
    double k = s / raba_vectorLength(dx, dy);
    ax += k * -dy;
    ay += k * dx;
    bx += k * -dy;
    by += k * dx;
}

bool askPosition(WorkFile* ctx, int prompt, double& x, double& y) {
    return SYSidentifyCoordinate(ctx, &x, &y, nullptr, 0x9201, cons_prompt("PPP", prompt), 10) != 0;
}
} // namespace

TERVALO_EXPORT CommandResult ParallelIntersect(int argc, char** argv, WorkFile* ctx) {
    if (cons_hasDashHelp(argc, argv)) {
        cons_show(ctx, "PPP", 1);
        return 0;
    }
    if (!ctx) return 1;
    raba_takeToleranceFromPlan(ctx);
    double a1x, a1y, a2x, a2y;
    for (;;) {
        if (!askPosition(ctx, 2, a1x, a1y) || !askPosition(ctx, 3, a2x, a2y)) return 1;
        if (!raba_pointsEqual(a1x, a1y, a2x, a2y)) break;
        cons_show(ctx, "PPP", 103);
    }
    double s1;
    if (!raba_askNumberReal(ctx, "PPP", 4, &s1)) return 1;
    double dx = a2x - a1x, dy = a2y - a1y;
    shiftLineLeft(s1, a1x, a1y, a2x, a2y);
    double b1x, b1y, b2x, b2y;
    for (;;) {
        if (!askPosition(ctx, 5, b1x, b1y)) return 1;
        if (!askPosition(ctx, 6, b2x, b2y)) {
            // Without a second point the line runs through the first at right angles to the other
            // line, and no distance is asked for.
            b2x = b1x + dy;
            b2y = b1y - dx;
            break;
        }
        // Parallel lines are turned down before the distance is asked for, as a shift cannot make
        // them cross.
        if (GEOintersectStraightStraight(b1x, b1y, b2x, b2y, a1x, a1y, a2x, a2y, nullptr, nullptr, nullptr,
                                         nullptr) != 1) {
            cons_show(ctx, "PPP", 104);
            continue;
        }
        double s2;
        if (!raba_askNumberReal(ctx, "PPP", 4, &s2)) return 1;
        shiftLineLeft(s2, b1x, b1y, b2x, b2y);
        break;
    }
    double x, y;
    if (GEOintersectStraightStraight(a1x, a1y, a2x, a2y, b1x, b1y, b2x, b2y, &x, &y, nullptr, nullptr) == 1) {
        DBString* buffer = DBmakeConstructionBuffer(ctx);
        if (!cons_addConstructionPoint(ctx, &buffer, x, y, 8)) return 1;
    } else {
        cons_show(ctx, "PPP", 105);
    }
    return 0;
}
