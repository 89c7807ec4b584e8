// CreateNewPoint: one new point from given points and measured directions, angles or distances: forward
// intersection, a point at a distance in a direction, the resection from three known points (Tienstra's
// weights, or Cassini's auxiliary points) and the polar point. The point goes into the open object as a point
// element, or with "CBUF" into the construction buffer.
//
// Angles at the new point are read clockwise: from the direction to the first known point to that to the
// second (the sense of a theodolite's circle), as Cassini's construction takes them; Tienstra's weights are
// formed with the triangle's interior angles and the angles in the triangle's own turning sense, so that
// obtuse triangles and points outside the triangle resect correctly.
#include <cmath>
#include <cstring>

#include "construction/cons_common.h"
#include "editing/edit_transform.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr uint32_t kPointMode = 0x408001; // a coordinate, snapped to knots
constexpr uint32_t kTextMode = 0x408011;  // a coordinate or a typed text

struct Direction {
    bool angle = false; // an angle typed in degrees, else a direction point
    double a = 0, x = 0, y = 0;
};

// 1 a coordinate, 2 a text (in `text`), 0 break off or nothing.
int ask(WorkFile* ctx, int prompt, bool text, double& x, double& y, char* buffer) {
    if (prompt) SYSmessageEx(ctx, "NEWPOINT", prompt, MSG_REPORT);
    int status = 0;
    int got = text ? SYSgetCoordinate(ctx, &status, &x, &y, kTextMode, buffer, 255, 1)
                   : SYSgetCoordinate(ctx, &status, &x, &y, kPointMode, 1);
    if (got & 1) return status == 5 ? 0 : 1;
    if ((got & 0x10) && buffer[0]) return 2;
    return 0;
}

bool askDirection(WorkFile* ctx, int prompt, Direction& d) {
    char text[256];
    for (;;) {
        int r = ask(ctx, prompt, true, d.x, d.y, text);
        if (r == 0) return false;
        if (r == 1) {
            d.angle = false;
            return true;
        }
        double v;
        if (raba_parseReal(text, &v) && std::isfinite(v)) {
            d.angle = true;
            d.a = GEOnormAngle(raba_degToRad(v));
            return true;
        }
        raba_msgCancelled(ctx);
    }
}

// The straight through the known point K for its direction: a second point on it.
void directionLine(const Direction& d, double kx, double ky, double baseAngle, double& x, double& y) {
    if (!d.angle) {
        x = d.x;
        y = d.y;
        return;
    }
    x = kx + std::cos(baseAngle);
    y = ky + std::sin(baseAngle);
}

bool forward(double p1x, double p1y, const Direction& d1, double p2x, double p2y, const Direction& d2,
             double& nx, double& ny) {
    double b12 = raba_bearing(p1x, p1y, p2x, p2y), b21 = raba_bearing(p2x, p2y, p1x, p1y);
    double ax, ay, bx, by;
    directionLine(d1, p1x, p1y, b21 + d1.a, ax, ay);
    directionLine(d2, p2x, p2y, b12 - d2.a, bx, by);
    return GEOintersectStraightStraight(p1x, p1y, ax, ay, p2x, p2y, bx, by, &nx, &ny, nullptr, nullptr) == 1;
}

double interiorAngle(double vx, double vy, double ax, double ay, double bx, double by) {
    double x = raba_angleBetween(vx, vy, ax, ay, vx, vy, bx, by);
    return std::fmin(x, kTwoPi - x);
}

// 0 solved, 108 on the danger circle, 109 no solution.
int resection(double ax, double ay, double bx, double by, double cx, double cy, double alpha, double beta,
              double& nx, double& ny) {
    double area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    double scale = std::fmax(GEOdistance(ax, ay, bx, by), GEOdistance(bx, by, cx, cy));
    if (!(std::fabs(area) > 1e-12 * scale * scale)) return 109;
    double A = interiorAngle(ax, ay, bx, by, cx, cy);
    double B = interiorAngle(bx, by, ax, ay, cx, cy);
    double C = interiorAngle(cx, cy, ax, ay, bx, by);
    // The angles at N in the triangle's turning sense: clockwise angles as read for a clockwise triangle.
    // The danger circle: N on the circle through A, B and C, where the angles fix no point. There the angle
    // that N sees from A to C and the one at B complete each other to a multiple of a half turn.
    double gammaB = raba_angleBetween(bx, by, ax, ay, bx, by, cx, cy);
    if (std::fabs(std::sin(alpha + beta + gammaB)) < 1e-9) return 108;
    double a = area > 0 ? kTwoPi - alpha : alpha;
    double b = area > 0 ? kTwoPi - beta : beta;
    auto weight = [](double vertex, double opposite) {
        return 1.0 / (1.0 / std::tan(vertex) - 1.0 / std::tan(opposite));
    };
    double ka = weight(A, b), kb = weight(B, kTwoPi - a - b), kc = weight(C, a);
    double sum = ka + kb + kc;
    if (!std::isfinite(sum)) return 109;
    // On the circle through the three points every point sees them under the same angles: the weights cancel.
    if (!(std::fabs(sum) > 1e-9 * (std::fabs(ka) + std::fabs(kb) + std::fabs(kc)))) return 108;
    nx = (ka * ax + kb * bx + kc * cx) / sum;
    ny = (ka * ay + kb * by + kc * cy) / sum;
    if (!std::isfinite(nx) || !std::isfinite(ny)) return 109;
    auto sees = [&](double px, double py, double qx, double qy, double want) {
        double got = raba_angleBetween(nx, ny, px, py, nx, ny, qx, qy);
        return std::fabs(got - want) < 1e-7 || std::fabs(kTwoPi - got - want) < 1e-7;
    };
    if (!sees(ax, ay, bx, by, alpha) || !sees(bx, by, cx, cy, beta)) return 109;
    return 0;
}

bool store(WorkFile* ctx, DBObject* object, bool toBuffer, double x, double y) {
    if (toBuffer) {
        DBString* buffer = DBmakeConstructionBuffer(ctx);
        return cons_addConstructionPoint(ctx, &buffer, x, y, 2);
    }
    double xyz[3] = {x, y, 0.0};
    return DBaddPointElement(object, xyz, 3, 0, 15, 0) != nullptr;
}

bool readAngle(WorkFile* ctx, int prompt, int secondPrompt, double kx1, double ky1, double kx2, double ky2,
               double& angle) {
    char text[256];
    for (;;) {
        double dx, dy;
        int r = ask(ctx, prompt, true, dx, dy, text);
        if (r == 0) return false;
        if (r == 2) {
            double v;
            if (raba_parseReal(text, &v) && std::isfinite(v)) {
                angle = GEOnormAngle(raba_degToRad(v));
                return true;
            }
            raba_msgCancelled(ctx);
            continue;
        }
        double ex, ey;
        if (ask(ctx, secondPrompt, false, ex, ey, text) != 1) return false;
        double a1 = GEOangle(dx, dy, kx1, ky1), a2 = GEOangle(ex, ey, kx2, ky2);
        angle = std::fmin(GEOdiffAngles(a1, a2), GEOdiffAngles(a2, a1));
        return true;
    }
}

struct Run {
    WorkFile* ctx;
    DBObject* object;
    bool toBuffer;
    bool refused = false; // a solution beyond the doubles was refused: the command answers 1
    // Stores N, or shows that there is no solution.
    void finish(bool solved, double x, double y) {
        if (solved && edit_refuseNotFinite(ctx, {x, y})) {
            refused = true;
            return;
        }
        if (!solved || !store(ctx, object, toBuffer, x, y)) cons_show(ctx, "NEWPOINT", 109);
    }
};

int runInteractive(Run& run, bool spf) {
    WorkFile* ctx = run.ctx;
    char text[256];
    double p1x, p1y, p2x, p2y, p3x, p3y;
    if (ask(ctx, 2, false, p1x, p1y, text) != 1) return 0;
    Direction d1, d2, d3;
    if (!askDirection(ctx, 10, d1)) return 0;
    int r;
    for (;;) {
        r = ask(ctx, 3, true, p2x, p2y, text);
        if (r == 0) return 0;
        if (r == 1) break;
        double d;
        if (!raba_parseReal(text, &d) || !std::isfinite(d)) {
            raba_msgCancelled(ctx);
            continue;
        }
        double ux, uy;
        if (d1.angle) {
            ux = std::cos(d1.a);
            uy = std::sin(d1.a);
        } else {
            ux = d1.x - p1x;
            uy = d1.y - p1y;
            if (!raba_normalizeVector(&ux, &uy)) {
                run.finish(false, 0, 0);
                return 3;
            }
        }
        run.finish(true, p1x + d * ux, p1y + d * uy);
        return 3;
    }
    if (!askDirection(ctx, 10, d2)) return 0;
    SYSmessageEx(ctx, "NEWPOINT", 4, MSG_REPORT);
    bool third = !spf && ask(ctx, 0, false, p3x, p3y, text) == 1;
    double nx = 0, ny = 0;
    bool solved;
    if (third) {
        if (!askDirection(ctx, 10, d3)) return 0;
        int code = 109;
        if (d1.angle && d2.angle)
            code = resection(p1x, p1y, p2x, p2y, p3x, p3y, d1.a, d2.a, nx, ny);
        else if (d1.angle && d3.angle)
            code = resection(p1x, p1y, p2x, p2y, p3x, p3y, d1.a, kTwoPi - d1.a - d3.a, nx, ny);
        else if (d2.angle && d3.angle)
            code = resection(p1x, p1y, p2x, p2y, p3x, p3y, kTwoPi - d2.a - d3.a, d2.a, nx, ny);
        else {
            const Direction* a = d1.angle ? &d2 : &d1;
            const Direction* b = d1.angle || d2.angle ? &d3 : &d2;
            double kax = d1.angle ? p2x : p1x, kay = d1.angle ? p2y : p1y;
            double kbx = (d1.angle || d2.angle) ? p3x : p2x, kby = (d1.angle || d2.angle) ? p3y : p2y;
            code = GEOintersectStraightStraight(kax, kay, a->x, a->y, kbx, kby, b->x, b->y, &nx, &ny, nullptr,
                                                nullptr) == 1
                       ? 0
                       : 109;
        }
        if (code == 108) cons_show(ctx, "NEWPOINT", 108);
        solved = code == 0;
    } else {
        solved = forward(p1x, p1y, d1, p2x, p2y, d2, nx, ny);
    }
    run.finish(solved, nx, ny);
    return 0;
}

int runFore(Run& run) {
    WorkFile* ctx = run.ctx;
    char text[256];
    double p1x, p1y, p2x, p2y;
    if (ask(ctx, 11, false, p1x, p1y, text) != 1) return 1;
    if (ask(ctx, 12, true, p2x, p2y, text) != 1) return 1;
    Direction d1, d2;
    if (!askDirection(ctx, 13, d1) || !askDirection(ctx, 14, d2)) return 0;
    double nx = 0, ny = 0;
    bool solved = forward(p1x, p1y, d1, p2x, p2y, d2, nx, ny);
    run.finish(solved, nx, ny);
    return 0;
}

int runBack(Run& run) {
    WorkFile* ctx = run.ctx;
    char text[256];
    double ax, ay, bx, by, cx, cy;
    if (ask(ctx, 20, false, ax, ay, text) != 1 || ask(ctx, 21, false, bx, by, text) != 1 ||
        ask(ctx, 22, false, cx, cy, text) != 1)
        return 1;
    double alpha, beta;
    if (!readAngle(ctx, 23, 25, ax, ay, bx, by, alpha) || !readAngle(ctx, 24, 25, bx, by, cx, cy, beta))
        return 0;
    double ca = std::tan(kPi / 2 - alpha), cb = std::tan(kPi / 2 - beta);
    double h1x = ax + ca * (by - ay), h1y = ay + ca * -(bx - ax);
    double h2x = cx + cb * -(by - cy), h2y = cy + cb * (bx - cx);
    double nx = 0, ny = 0;
    bool solved = !GEOcmpPoints(h1x, h1y, h2x, h2y) && std::isfinite(h1x + h1y + h2x + h2y) &&
                  GEOperpendicularToLine(bx, by, h1x, h1y, h2x, h2y, &nx, &ny, nullptr) != -2;
    run.finish(solved, nx, ny);
    return 0;
}

int runDist(Run& run) {
    WorkFile* ctx = run.ctx;
    char text[256];
    double p1x, p1y;
    if (ask(ctx, 30, false, p1x, p1y, text) != 1) return 1;
    Direction d;
    if (!askDirection(ctx, 31, d)) return 0;
    double theta = d.angle ? d.a : GEOangle(p1x, p1y, d.x, d.y);
    double dist = 0;
    for (;;) {
        SYSmessageEx(ctx, "NEWPOINT", 7, MSG_REPORT, nullptr, p1x, p1y);
        double qx, qy;
        int r = ask(ctx, 32, true, qx, qy, text);
        if (r == 0) return 0;
        if (r == 1) {
            SYSmessageEx(ctx, "NEWPOINT", 8, MSG_REPORT, nullptr, qx, qy);
            if (GEOcmpPoints(qx, qy, p1x, p1y)) {
                raba_msgCancelled(ctx);
                continue;
            }
            dist = GEOdistance(p1x, p1y, qx, qy);
            SYSmessageEx(ctx, "NEWPOINT", 9, MSG_REPORT, nullptr, dist);
            break;
        }
        if (raba_parseReal(text, &dist) && std::isfinite(dist) && dist != 0.0) {
            dist = std::fabs(dist);
            break;
        }
        raba_msgCancelled(ctx);
    }
    run.finish(true, p1x + dist * std::cos(theta), p1y + dist * std::sin(theta));
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult CreateNewPoint(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "NEWPOINT", 1);
        return 0;
    }
    if (!raba_takeToleranceFromPlan(ctx)) return 2;
    Run run{ctx, nullptr, SYShasSwitch(argc, argv, "CBUF") != 0};
    if (!run.toBuffer) {
        run.object = DBgetOpenObject(ctx);
        if (!run.object) {
            SYSerrorMessage(ctx, 104);
            return 2;
        }
    }
    DBtransactionStartNamed(ctx, "CreateNewPoint");
    int result;
    if (SYShasSwitch(argc, argv, "FORE"))
        result = runFore(run);
    else if (SYShasSwitch(argc, argv, "BACK"))
        result = runBack(run);
    else if (SYShasSwitch(argc, argv, "SIDE"))
        result = 0;
    else if (SYShasSwitch(argc, argv, "DIST"))
        result = runDist(run);
    else
        result = runInteractive(run, SYShasSwitch(argc, argv, "SPF") != 0);
    DBtransactionEnd(ctx);
    return run.refused ? 1 : result;
}
