// AddArc: a circular arc or a full circle, given by centre and radius, centre with start and end point,
// centre with two bearing points and a radius, start and end point with a radius, or three points, written as
// a new string of the open object in the work file's arc convention (a middle and an end point of link code 2
// after the start point). The kind of each position's input chooses the way: "#C" a centre, "#P" a point on
// the arc, "#R" a bearing or a middle point.
//
// A string is written only from finite, distinct arc points; a string that cannot be written whole is removed
// again, so that no broken arc is left in the plan.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "construction/cons_common.h"
#include "editing/edit_transform.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// For an arc, entries 0, 1 and 2 are start, middle and end, and entry 3 means nothing. With full
// set, the four entries lie a quarter turn apart, and writeArc closes the circle by writing entry
// 0 a second time.
struct ArcPoints {
    double x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0};
    bool full = false;
};

// The five numbers go from the plan variables through the command's arguments into the string and
// its points. The radius counts only when haveRadius is set, and only the way with two bearings
// reads it.
struct Settings {
    int pcl = 0, psy = 0, dky = 0, dka = 0, dim = 0;
    bool haveRadius = false;
    double radius = 0;
};

// One position with its input kind (2, 3, 4; 5 break off); other kinds are asked again.
int askKind(WorkFile* ctx, int prompt, bool kind2, bool kind3, bool kind4, double& x, double& y) {
    for (;;) {
        int kind = 0;
        SYSgetCoordinate(ctx, &kind, &x, &y, 0x200, cons_prompt("ARC", prompt));
        if (kind == 5) return 5;
        if ((kind == 2 && kind2) || (kind == 3 && kind3) || (kind == 4 && kind4)) {
            DBnewDisplayMarker(ctx, x, y, 1);
            return kind;
        }
        raba_msgCancelled(ctx);
    }
}

// The sign of r sets the sense of rotation. The start point stays at the right of the centre
// because x uses the absolute value. Around (0,0), r = 5 gives (5,0), (0,5), (-5,0), (0,-5),
// counter-clockwise; r = -5 gives (5,0), (0,-5), (-5,0), (0,5), clockwise.
void fullCirclePoints(double cx, double cy, double r, ArcPoints& p) {
    double a = std::fabs(r);
    p.x[0] = cx + a;
    p.y[0] = cy;
    p.x[1] = cx;
    p.y[1] = cy + r;
    p.x[2] = cx - a;
    p.y[2] = cy;
    p.x[3] = cx;
    p.y[3] = cy - r;
    p.full = true;
}

// A point of the clockwise arc from A to B on the circle (C, r).
void arcIntermediatePoint(double cx, double cy, double r, double ax, double ay, double bx, double by,
                          double& x, double& y) {
    // The square root's argument is held at zero or more, since rounding can push a point on the
    // circle's edge slightly outside it and the root would then be NaN.
    auto above = [&](double px) { return cy + std::sqrt(std::fmax(0.0, r * r - (cx - px) * (cx - px))); };
    auto below = [&](double px) { return cy - std::sqrt(std::fmax(0.0, r * r - (cx - px) * (cx - px))); };
    // From the upper half the clockwise way runs to the right. If B is not further right in the
    // same half, the arc must pass the rightmost point, which is taken. Otherwise the mean x is
    // used. With centre (0,0) and r = 5, A (-3,4) to B (3,4) gives (0,5), while A (3,4) to B
    // (-3,4) gives (5,0).
    if (ay > cy) {
        if (by < cy || bx < ax) {
            x = cx + r;
            y = cy;
        } else {
            x = (ax + bx) / 2;
            y = above(x);
        }
    } else if (ax > cx) {
        if (bx < cx || by > ay) {
            x = cx;
            y = cy - r;
        } else {
            x = (ax + bx) / 2;
            y = below(x);
        }
    } else {
        // A lies in the lower left quarter here, its ends included, and the way leads upwards. The
        // mean is taken over y, because near the leftmost point the circle is steep and one x
        // would belong to two points.
        if (bx > cx || by < ay) {
            x = cx;
            y = cy + r;
        } else {
            y = (ay + by) / 2;
            x = cx - std::sqrt(std::fmax(0.0, r * r - (cy - y) * (cy - y)));
        }
    }
}

// A radius given as a switch is used without a question unless it is zero within the tolerance;
// then the user is told and asked instead. The sign is kept, because arcCentreBearings chooses
// between the shorter and the longer arc by it.
bool askArcRadius(WorkFile* ctx, const Settings& s, double& r) {
    if (s.haveRadius) {
        if (!raba_equalTol(s.radius, 0.0)) {
            r = s.radius;
            return true;
        }
        cons_show(ctx, "ARC", 106);
    }
    for (;;) {
        if (!raba_askNumberReal(ctx, "ARC", 10, &r)) {
            raba_msgCancelled(ctx);
            return false;
        }
        if (!raba_equalTol(r, 0.0) && std::isfinite(r)) return true;
        cons_show(ctx, "ARC", 106);
    }
}

// The start point fixes the radius and the arc runs clockwise to the end point. Breaking off at
// the end point is no cancellation here: it makes the full circle of that radius, which begins at
// the right of the centre and not at the start point.
bool arcCentreStartEnd(WorkFile* ctx, double cx, double cy, double sx, double sy, ArcPoints& p) {
    double r = GEOdistance(cx, cy, sx, sy);
    if (raba_equalTol(r, 0.0)) {
        cons_show(ctx, "ARC", 108);
        return false;
    }
    double ex, ey;
    int kind = askKind(ctx, 8, false, true, false, ex, ey);
    if (kind == 5) {
        fullCirclePoints(cx, cy, r, p);
        return true;
    }
    double d = GEOdistance(cx, cy, ex, ey);
    if (raba_equalTol(d, 0.0)) {
        cons_show(ctx, "ARC", 109);
        return false;
    }
    // The end input gives only a direction and is moved along its ray onto the circle. With centre
    // (0,0), start (5,0) and input (0,10), d is 10 and the end becomes (0,5). The equality test
    // has to follow this step, since two different inputs on one ray fall together only after it.
    ex = cx + (ex - cx) * r / d;
    ey = cy + (ey - cy) * r / d;
    if (raba_pointsEqual(sx, sy, ex, ey)) {
        cons_show(ctx, "ARC", 110);
        return false;
    }
    p.x[0] = sx;
    p.y[0] = sy;
    p.x[2] = ex;
    p.y[2] = ey;
    arcIntermediatePoint(cx, cy, r, sx, sy, ex, ey, p.x[1], p.y[1]);
    return true;
}

bool arcCentreBearings(WorkFile* ctx, const Settings& s, double cx, double cy, double sx, double sy,
                       ArcPoints& p) {
    if (raba_pointsEqual(sx, sy, cx, cy)) {
        cons_show(ctx, "ARC", 108);
        return false;
    }
    double ex, ey;
    if (askKind(ctx, 11, true, false, false, ex, ey) == 5) return false;
    if (raba_pointsEqual(ex, ey, cx, cy)) {
        cons_show(ctx, "ARC", 109);
        return false;
    }
    double r;
    if (!askArcRadius(ctx, s, r)) return false;
    double a1 = GEOangle(cx, cy, sx, sy), a3 = GEOangle(cx, cy, ex, ey);
    double d = GEOdiffAngles(a1, a3);
    // The middle starts halfway along d and is turned to the opposite side where the sign of r
    // asks for the other arc. With a1 = 0 and d = pi/2, a positive r keeps pi/4, the shorter arc,
    // and a negative r gives 5/4 pi, the longer one.
    double a2 = GEOnormAngle(a1 + d / 2);
    if ((r >= 0 && d >= kPi) || (r < 0 && d < kPi)) a2 = GEOnormAngle(a2 + kPi);
    double a = std::fabs(r);
    double angles[3] = {a1, a2, a3};
    for (int i = 0; i < 3; ++i) {
        p.x[i] = cx + a * std::cos(angles[i]);
        p.y[i] = cy + a * std::sin(angles[i]);
    }
    if (raba_pointsEqual(p.x[0], p.y[0], p.x[1], p.y[1]) ||
        raba_pointsEqual(p.x[1], p.y[1], p.x[2], p.y[2])) {
        cons_show(ctx, "ARC", 110);
        return false;
    }
    // With a negative radius and both bearings alike, the longer arc is the whole circle. Three
    // points could not describe it, as start and end coincide, so points 1 to 3 are set anew at
    // quarter turns from a1.
    if (r < 0 && raba_pointsEqual(p.x[0], p.y[0], p.x[2], p.y[2])) {
        for (int i = 1; i < 4; ++i) {
            p.x[i] = cx + a * std::cos(a1 + i * kPi / 2);
            p.y[i] = cy + a * std::sin(a1 + i * kPi / 2);
        }
        p.full = true;
    }
    return true;
}

// The user's answer decides the way: typed text is a radius and makes a full circle at once, its
// sign giving the sense; kind 2 is the first bearing and kind 3 the start point. The text bit is
// tested before the kind. Unusable answers are asked again, and only kind 5 ends the loop without
// an arc.
bool arcFromCentre(WorkFile* ctx, const Settings& s, double cx, double cy, ArcPoints& p) {
    for (;;) {
        char text[256] = "";
        int kind = 0;
        double x, y;
        int got = SYSgetCoordinate(ctx, &kind, &x, &y, 0x210, text, 255, cons_prompt("ARC", 6));
        if (got & 0x10) {
            double r;
            if (!raba_parseReal(text, &r) || !std::isfinite(r)) {
                raba_msgCancelled(ctx);
                continue;
            }
            if (raba_equalTol(r, 0.0)) {
                cons_show(ctx, "ARC", 106);
                continue;
            }
            fullCirclePoints(cx, cy, r, p);
            return true;
        }
        if (kind == 5) return false;
        if (kind == 2) {
            DBnewDisplayMarker(ctx, x, y, 1);
            return arcCentreBearings(ctx, s, cx, cy, x, y, p);
        }
        if (kind == 3) {
            DBnewDisplayMarker(ctx, x, y, 1);
            return arcCentreStartEnd(ctx, cx, cy, x, y, p);
        }
        raba_msgCancelled(ctx);
    }
}

// The result is the shorter arc over the chord, or a half circle when the chord equals the
// diameter. A radius too small to span the chord is refused after the input, not asked again.
bool arcStartEndRadius(WorkFile* ctx, double x1, double y1, double x3, double y3, ArcPoints& p) {
    double d = GEOdistance(x1, y1, x3, y3);
    if (!(d > 0.0)) {
        cons_show(ctx, "ARC", 104);
        return false;
    }
    double r;
    for (;;) {
        SYSmessageEx(ctx, "ARC", 20, MSG_REPORT, nullptr, d);
        if (!raba_askNumberReal(ctx, "ARC", 10, &r)) {
            raba_msgCancelled(ctx);
            return false;
        }
        if (!raba_equalTol(r, 0.0) && std::isfinite(r)) break;
        cons_show(ctx, "ARC", 106);
    }
    double a = std::fabs(r);
    if (!(raba_equalTol(d, 2 * a) || 2 * a > d)) {
        cons_show(ctx, "ARC", 104);
        return false;
    }
    // h is the height of the arc over its chord. From (0,0) to (8,0) with r = 5 it is 5 - 3 = 2.
    // Local y counts to the right of the direction, so the minus for a positive r puts the middle
    // on the left, at (4,2); r = -5 gives (4,-2).
    double h = a - std::sqrt(std::fmax(0.0, a * a - (d / 2) * (d / 2)));
    if (r > 0) h = -h;
    double lx = d / 2, ly = h;
    p.x[0] = x1;
    p.y[0] = y1;
    p.x[2] = x3;
    p.y[2] = y3;
    cons_localGlobalTransform(1, x1, y1, GEOangle(x1, y1, x3, y3), &lx, &ly, &p.x[1], &p.y[1]);
    return true;
}

// Three points fix a circle only if they are pairwise distinct and not in one line.
// raba_arcFrom3Points is reached only after this test.
bool checkThreePoints(WorkFile* ctx, const ArcPoints& p) {
    bool differ = !GEOcmpPoints(p.x[0], p.y[0], p.x[1], p.y[1]) &&
                  !GEOcmpPoints(p.x[1], p.y[1], p.x[2], p.y[2]) &&
                  !GEOcmpPoints(p.x[0], p.y[0], p.x[2], p.y[2]);
    if (differ && !raba_pointOnLine(p.x[1], p.y[1], p.x[0], p.y[0], p.x[2], p.y[2])) return true;
    cons_show(ctx, "ARC", 105);
    return false;
}

// The kind of the third point decides the result: kind 3 ends the arc there, kind 2 makes it just
// another point of a full circle. The radius is multiplied by the arc's direction because
// fullCirclePoints reads the sense from the sign.
bool arcThreePoints(WorkFile* ctx, double x1, double y1, double x2, double y2, ArcPoints& p) {
    double x3, y3;
    int kind = askKind(ctx, 9, true, true, false, x3, y3);
    if (kind == 5) return false;
    p.x[0] = x1;
    p.y[0] = y1;
    p.x[1] = x2;
    p.y[1] = y2;
    p.x[2] = x3;
    p.y[2] = y3;
    if (!checkThreePoints(ctx, p)) return false;
    if (kind == 3) return true;
    double cx, cy, r;
    if (!raba_arcFrom3Points(x1, y1, x2, y2, x3, y3, &cx, &cy, &r)) {
        cons_show(ctx, "ARC", 105);
        return false;
    }
    fullCirclePoints(cx, cy, r * raba_arcDirection(x1, y1, x2, y2, x3, y3, cx, cy), p);
    return true;
}

bool arcFromStart(WorkFile* ctx, double x1, double y1, ArcPoints& p) {
    double x, y;
    int kind = askKind(ctx, 7, true, true, false, x, y);
    if (kind == 5) return false;
    if (kind == 3) return arcStartEndRadius(ctx, x1, y1, x, y, p);
    return arcThreePoints(ctx, x1, y1, x, y, p);
}

// The key is four characters long with its slash and is compared without regard to case, so
// "pcl/7" answers 7 for "PCL/". The first match wins, and a match without digits gives 0, not the
// fallback.
int prefixNumber(int argc, char** argv, const char* key, int fallback) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && SYSstrncasecmp(argv[i], key, 4) == 0) return std::atoi(argv[i] + 4);
    return fallback;
}

// Finite coordinates are checked before the string exists, so a refusal leaves nothing to remove.
// The string becomes the open element only once all its points are in.
bool writeArc(WorkFile* ctx, DBObject* object, const Settings& s, const ArcPoints& p) {
    int n = p.full ? 5 : 3;
    if (edit_refuseNotFinite(ctx, {p.x[0], p.y[0], p.x[1], p.y[1], p.x[2], p.y[2], p.full ? p.x[3] : 0.0,
                                   p.full ? p.y[3] : 0.0}))
        return false;
    DBString* string = DBaddString(object, s.dim, s.dky, s.dka);
    if (!string) return false;
    const int index[5] = {0, 1, 2, 3, 0};
    for (int i = 0; i < n; ++i) {
        double xyz[3] = {p.x[index[i]], p.y[index[i]], 0.0};
        // Symbol and colour go only to the ends of the arc pieces. A full circle is two half arcs
        // over the points 0-1-2 and 2-3-0, so the written points 0, 2 and 4 are marked and the
        // middle points 1 and 3 get zeros.
        bool marked = i == 0 || i == 2 || i == 4;
        if (!DBaddPointExisting(string, xyz, i == 0 ? 3 : 2, marked ? s.psy : 0, marked ? s.pcl : 0, 0)) {
            DBdeleteElement(string);
            return false;
        }
    }
    DBsetOpenElement(ctx, string);
    return true;
}
} // namespace

// Mode 1 turns local into global coordinates, mode 2 the reverse, and other modes write nothing.
// Local x runs along the angle and local y to its right: with origin (0,0) and angle 0, local
// (4,-2) is global (4,2). Both modes use the same coefficients, as this mirrored rotation is its
// own inverse.
void cons_localGlobalTransform(int mode, double x0, double y0, double angle, double* lx, double* ly,
                               double* gx, double* gy) noexcept {
    double s = std::sin(kPi / 2 - angle), c = std::cos(kPi / 2 - angle);
    if (mode == 1) {
        *gx = x0 + *lx * s + *ly * c;
        *gy = y0 + *lx * c - *ly * s;
    } else if (mode == 2) {
        double dx = *gx - x0, dy = *gy - y0;
        *lx = dx * s + dy * c;
        *ly = dx * c - dy * s;
    }
}

TERVALO_EXPORT CommandResult AddArc(int argc, char** argv, WorkFile* ctx) {
    Settings s;
    s.pcl = DBgetVariableLong(ctx, "PCL", 0, 8);
    s.psy = DBgetVariableLong(ctx, "PSY", 0, 8);
    s.dky = DBgetVariableLong(ctx, "DKY", 0, 8);
    s.dka = DBgetVariableLong(ctx, "DKA", 0, 8);
    s.haveRadius = SYShasValueSwitchDouble(argc, argv, "radius", &s.radius) != 0;
    if (cons_hasDashHelp(argc, argv)) {
        cons_show(ctx, "ARC", 1);
        return 0;
    }
    // The arguments come after the plan variables because the value already there serves as
    // fallback: an argument wins, and without one the variable stays.
    s.dim = prefixNumber(argc, argv, "DIM/", s.dim);
    s.pcl = prefixNumber(argc, argv, "PCL/", s.pcl);
    s.psy = prefixNumber(argc, argv, "PSY/", s.psy);
    s.dky = prefixNumber(argc, argv, "DKY/", s.dky);
    s.dka = prefixNumber(argc, argv, "DKA/", s.dka);
    // The tolerance has to be set before the first point is asked, since the later tests for zero
    // radii and equal points depend on it.
    raba_takeToleranceFromPlan(ctx);
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    if (s.dky == 0) {
        cons_show(ctx, "ARC", 2);
        char line[101] = "";
        if (IOgetText(ctx, line, static_cast<int>(sizeof line)) >= 0) {
            int a = 0, b = 0;
            // One number is enough, but then DKA becomes 0, even if a variable or argument had set
            // it. An answer without a leading number leaves both as they were.
            if (std::sscanf(line, "%d,%d", &a, &b) >= 1) {
                s.dky = a;
                s.dka = b;
            }
        }
    }
    bool startCentre = SYShasSwitch(argc, argv, "STARTCENTER") != 0;
    ArcPoints p;
    double x, y;
    int kind = askKind(ctx, 5, false, true, true, x, y);
    if (kind == 5) return 0;
    // STARTCENTER lets a point given as kind 3 count as the centre; an input of kind 4 is the
    // centre in either case.
    if (kind == 3 && startCentre) kind = 4;
    bool made = kind == 4 ? arcFromCentre(ctx, s, x, y, p) : arcFromStart(ctx, x, y, p);
    if (!made) return 1;
    if (!writeArc(ctx, object, s, p)) {
        cons_show(ctx, "ARC", 107);
        return 1;
    }
    return 0;
}
