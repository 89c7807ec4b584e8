// SetOrthogonal: squares up a line string such as a digitised building outline. Corner mode turns the
// segments about their midpoints until the corners that are nearly right, straight or reversed are exact,
// puts nearly parallel neighbours on one line and rebuilds the points as the crossings of the segment lines.
// Mode 1 turns every segment near the reference direction (or a right angle to it) exactly onto it.
//
// The arrays of one string are fixed at 100 entries, as the command always had: longer strings are refused.
#include <cmath>
#include <vector>

#include "editing/edit_common.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// An angle in radians, about 0.006 degrees. Segments closer than this count as parallel and are
// joined by the foot of a perpendicular instead of a line crossing.
constexpr double kParallel = 0.0001;
constexpr int kMaxSegments = 99;
// An unlimited iteration (STEPS -1 or 0) still ends: corners that cannot all hold at once never settle.
constexpr long kUnlimitedPasses = 100000;

// Brings an angle into the range from 0 up to, but not including, 2π; -π/2 becomes 3π/2.
double norm2Pi(double a) {
    while (a < 0)
        a += kTwoPi;
    while (a >= kTwoPi)
        a -= kTwoPi;
    return a;
}

// Brings an angle into the range above -π up to and including π, which makes a difference of two
// directions the shortest signed turn: 350 degrees becomes -10.
double normPi(double a) {
    while (a <= -kPi)
        a += kTwoPi;
    while (a > kPi)
        a -= kTwoPi;
    return a;
}

// Opposite directions count as parallel too, so a segment that doubles back joins the run of its
// neighbour.
bool parallel(double a, double b) {
    double d = std::fabs(normPi(a - b));
    return d < kParallel || std::fabs(d - kPi) < kParallel;
}

// `tol`, `eps` and `reference` are radians, while `dis` is a multiple of the plan's resolution.
// `sss` keeps shared points in place and `ttt` takes them along; the command never sets both.
struct Options {
    int mode = 0;
    double tol = 0, eps = 1e-7, dis = 20;
    long steps = 1000;
    int fact = 3;
    bool draw = true, sss = false, ttt = false;
    double reference = 0;
    bool referenceSet = false;
};

// The class of a turn: 1 near 0 or 2π, 2 near π/2, 3 near π, 4 near 3π/2, else 0; `dev` the signed deviation.
int classify(double t, double tol, double* dev) {
    // Zero appears a second time as 2π because turns lie between 0 and 2π: 359 degrees is then 1
    // degree short of a full turn, class 1 with deviation -1. The first angle within the tolerance
    // wins.
    static const double angles[] = {0, kPi / 2, kPi, 3 * kPi / 2, kTwoPi};
    static const int classes[] = {1, 2, 3, 4, 1};
    for (int j = 0; j < 5; ++j)
        if (std::fabs(t - angles[j]) <= tol) {
            *dev = normPi(t - angles[j]);
            return classes[j];
        }
    *dev = 0;
    return 0;
}

double classAngle(int c) {
    return c == 2 ? kPi / 2 : c == 3 ? kPi : c == 4 ? 3 * kPi / 2 : 0.0;
}

struct Pt {
    double x, y;
};

// The crossing of the lines through p with direction a and through q with direction b.
Pt crossing(Pt p, double a, Pt q, double b) {
    double ux = std::cos(a), uy = std::sin(a), vx = std::cos(b), vy = std::sin(b);
    // This is the sine of the angle between the lines and becomes 0 for parallel ones, so callers
    // must sort those out first. For p (0,0) with a = 0 and q (5,3) with b = π/2 it is 1, t is 5
    // and the crossing is (5,0).
    double den = ux * vy - uy * vx;
    double t = ((q.x - p.x) * vy - (q.y - p.y) * vx) / den;
    return {p.x + t * ux, p.y + t * uy};
}

// The foot of the perpendicular from p onto the line through a and b.
Pt foot(Pt p, Pt a, Pt b) {
    double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    if (l2 == 0) return a;
    // `t` is not limited to 0 to 1, so the foot may lie beyond a or b.
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2;
    return {a.x + t * dx, a.y + t * dy};
}

// The point of another element exactly at `old`, or none.
DBPoint* otherPointAt(WorkFile* ctx, Pt old, DBPoint* self) {
    int count = 1;
    DBPoint* hit = nullptr;
    DBidentifyObjectUsingKnots(ctx, old.x, old.y, 0.0, &count, &hit, 0x3f, nullptr);
    if (count != 1 || !hit || hit == self) return nullptr;
    PointSettings s{};
    if (DBreturnPointSettings(hit, &s, 1) != 0 || s.x != old.x || s.y != old.y) return nullptr;
    return hit;
}

void movePoint(WorkFile* ctx, DBPoint* p, Pt to, const Options& o) {
    PointSettings s{};
    if (DBreturnPointSettings(p, &s, 1) != 0) return;
    // The old position comes from the database, not from the caller, because an earlier step may
    // have moved this point already.
    Pt old{s.x, s.y};
    // A point that shares its position with another point keeps it.
    if (o.sss && otherPointAt(ctx, old, p)) return;
    s.x = to.x, s.y = to.y;
    DBmodifyPointSettings(p, PM_COORDS, &s, 1);
    if (!o.ttt || (old.x == to.x && old.y == to.y)) return;
    DBPoint* previous = nullptr;
    // The point itself has left the old position by now, so the search finds the ones that
    // remained. Each moved point makes room for the next; finding the same one twice means it did
    // not move, and the loop ends.
    for (DBPoint* q; (q = otherPointAt(ctx, old, p)) && q != previous; previous = q) {
        PointSettings r{};
        if (DBreturnPointSettings(q, &r, 1) != 0) break;
        r.x = to.x, r.y = to.y;
        DBmodifyPointSettings(q, PM_COORDS, &r, 1);
    }
}

// Midpoints serve as pivots and directions are all that the passes change. Only at the end are
// points computed from both and written back, so no error of position builds up between passes.
void setortog_squareString(WorkFile* ctx, DBString* string, const Options& o) {
    std::vector<DBPoint*> points;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p))
        points.push_back(p);
    // Counts segments, not points: 100 points give 99 and are accepted, while an empty string
    // gives -1 and falls under the next test for less than 2.
    int n = static_cast<int>(points.size()) - 1;
    if (n > kMaxSegments) {
        edit_print(ctx, "SetOrthogonal", 2);
        return;
    }
    if (n < 2) {
        // A single segment has no corner to square.
        SYSmessageEx(ctx, "SetOrthogonal", 5, 1);
        return;
    }
    if (!edit_prepareElement(ctx, string)) return;
    std::vector<Pt> pts;
    for (DBPoint* p : points) {
        PointSettings s{};
        DBreturnPointSettings(p, &s, 1);
        pts.push_back({s.x, s.y});
    }
    double reference = o.referenceSet ? norm2Pi(o.reference) : o.reference;
    if (o.mode == 1) {
        DBObject* obj = DBownerOfElement(string);
        PlanSettings ps{};
        double res = obj && DBreturnPlanSettings(DBplanOfObject(obj), &ps, 1) == 0 ? ps.resolution : 0.0;
        // With `dis` 20 and a resolution of 0.01, ends up to 0.2 apart are closed. The end takes
        // the exact coordinates of the start, since the test for `closed` compares without
        // tolerance. If the plan cannot be read, the limit is 0.
        if (std::hypot(pts[n].x - pts[0].x, pts[n].y - pts[0].y) <= o.dis * res) {
            pts[n] = pts[0];
            PointSettings s{};
            DBreturnPointSettings(points[static_cast<std::size_t>(n)], &s, 1);
            s.x = pts[0].x, s.y = pts[0].y;
            DBmodifyPointSettings(points[static_cast<std::size_t>(n)], PM_COORDS, &s, 1);
        }
    }
    std::vector<Pt> mid(static_cast<std::size_t>(n));
    std::vector<double> a(static_cast<std::size_t>(n)), d(static_cast<std::size_t>(n), 0.0);
    std::vector<int> c(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        mid[i] = {(pts[i].x + pts[i + 1].x) / 2, (pts[i].y + pts[i + 1].y) / 2};
        a[i] = norm2Pi(std::atan2(pts[i + 1].y - pts[i].y, pts[i + 1].x - pts[i].x));
    }
    bool closed = pts[0].x == pts[n].x && pts[0].y == pts[n].y;
    // The angle between the segment before point i, looked at backwards, and the one after it:
    // straight on gives π, a reversal 0. Directions 0 and π/2 give π/2, class 2. Corner 0 uses the
    // last segment and makes sense only for a closed string.
    auto turn = [&](int i) { return norm2Pi(a[(i + n - 1) % n] + kPi - a[i]); };
    int k = 0;
    if (o.mode != 1) {
        // An open string has no corner at point 0, so its class and deviation stay 0.
        for (int i = closed ? 0 : 1; i < n; ++i) {
            c[i] = classify(turn(i), o.tol, &d[i]);
            k += c[i] != 0;
        }
    }
    long limit = o.steps > 0 ? o.steps : kUnlimitedPasses;
    for (long pass = 1;; ++pass) {
        std::vector<double> d0 = d;
        for (int i = 0; i < n; ++i) {
            double delta = 0;
            if (o.mode == 1) {
                // The start value lies above the tolerance, so any direction within it is better.
                // With reference 0 and a tolerance of 23 degrees, a segment at 80 is turned by 10
                // to 90; one at 60 is 30 away from the nearest axis and stays.
                double best = o.tol + 1;
                for (int j = 0; j < 4; ++j) {
                    double diff = normPi(reference + j * kPi / 2 - a[i]);
                    if (std::fabs(diff) <= o.tol && std::fabs(diff) < best) best = std::fabs(diff), delta = diff;
                }
            } else {
                int m = o.fact > 1 ? o.fact : k;
                // Each corner pulls its two segments in opposite ways. A single corner 9 degrees
                // off turns them by 3 each with a divisor of 3, leaving 3 degrees for the next
                // pass. With FACT at 1 or less, the number of classified corners is the divisor.
                delta = m > 0 ? (d0[i] - d0[(i + 1) % n]) / m : 0.0;
            }
            a[i] = norm2Pi(a[i] + delta);
        }
        if (o.mode == 1) break;
        bool changed = false;
        // The classes stay as found at the start, and only the deviations are measured again.
        // Unclassified corners follow their segments freely.
        for (int i = closed ? 0 : 1; i < n; ++i) {
            if (c[i] == 0) continue;
            double t = turn(i);
            bool exact = false;
            for (int j = 0; j <= 4 && !exact; ++j)
                exact = std::fabs(t - j * kPi / 2) <= o.eps;
            if (exact) {
                d[i] = 0;
            } else {
                d[i] = normPi(t - classAngle(c[i]));
                changed = true;
            }
        }
        if (!changed || pass >= limit) break;
    }
    // Nearly parallel runs onto one line at the middle of their offsets.
    int s0 = 0;
    // In a closed string a run may extend over the starting point. Beginning at a change of
    // direction keeps it whole: if of five segments 4 and 0 are parallel, the walk starts at 1 and
    // meets them side by side.
    if (closed)
        for (int s = 1; s < n; ++s)
            if (!parallel(a[s], a[s - 1])) {
                s0 = s;
                break;
            }
    for (int i = s0; i < n + s0;) {
        double dir = a[i % n];
        int j = i + 1;
        // Compared with the first segment of the run, not with the neighbour, so a slow bend
        // cannot drift into one line.
        while (j < n + s0 && parallel(a[j % n], dir))
            ++j;
        if (j - i >= 2) {
            double lo = 1e300, hi = -1e300;
            for (int q = i; q < j; ++q) {
                // The signed distance of the midpoint's line from the origin. Offsets 0, 0.1 and
                // 0.4 give the middle 0.2, not their mean.
                double off = -mid[q % n].x * std::sin(dir) + mid[q % n].y * std::cos(dir);
                lo = std::min(lo, off), hi = std::max(hi, off);
            }
            double qv = (lo + hi) / 2;
            for (int q = i; q < j; ++q) {
                Pt& m = mid[q % n];
                double u = m.x * std::cos(dir) + m.y * std::sin(dir);
                // Shifts the midpoint across the run only; its position along the direction stays.
                m = {u * std::cos(dir) - qv * std::sin(dir), u * std::sin(dir) + qv * std::cos(dir)};
            }
        }
        i = j;
    }
    if (!o.draw) return;
    auto corner = [&](int i, int j, Pt old) {
        // Parallel neighbours have no usable crossing, so the old point is dropped onto the line
        // through their midpoints.
        return parallel(a[i], a[j]) ? foot(old, mid[i], mid[j]) : crossing(mid[i], a[i], mid[j], a[j]);
    };
    for (int i = 0; i + 1 < n; ++i)
        movePoint(ctx, points[static_cast<std::size_t>(i + 1)], corner(i, i + 1, pts[i + 1]), o);
    if (closed) {
        // Computed once and used for both ends, so that they receive identical coordinates.
        Pt at = corner(n - 1, 0, pts[0]);
        movePoint(ctx, points[0], at, o);
        movePoint(ctx, points[static_cast<std::size_t>(n)], at, o);
    } else {
        // A free end keeps its distance from the midpoint and is set along the new direction,
        // backwards at the start and forwards at the end.
        double r = std::hypot(pts[0].x - mid[0].x, pts[0].y - mid[0].y);
        movePoint(ctx, points[0], {mid[0].x - r * std::cos(a[0]), mid[0].y - r * std::sin(a[0])}, o);
        double r2 = std::hypot(pts[n].x - mid[n - 1].x, pts[n].y - mid[n - 1].y);
        movePoint(ctx, points[static_cast<std::size_t>(n)],
                  {mid[n - 1].x + r2 * std::cos(a[n - 1]), mid[n - 1].y + r2 * std::sin(a[n - 1])}, o);
    }
}
} // namespace

TERVALO_EXPORT CommandResult SetOrthogonal(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        edit_print(ctx, "SetOrthogonal", 4);
        return 0;
    }
    Options o;
    int32_t mode = static_cast<int32_t>(DBgetVariableLong(ctx, "NAM", 0, 8));
    // The variable supplies the value first and the switch replaces it if present. Any value other
    // than 1 selects corner mode.
    SYShasValueSwitchLong(argc, argv, "NAM", &mode);
    o.mode = mode == 1 ? 1 : 0;
    double tolDegrees = o.mode == 1 ? 23.0 : DBgetVariableDouble(ctx, "TOL", 15, 8);
    SYShasValueSwitchDouble(argc, argv, "TOL", &tolDegrees);
    // Only the tolerance is given in degrees; EPS is taken as radians.
    o.tol = tolDegrees * 0.017453292519943295;
    SYShasValueSwitchDouble(argc, argv, "EPS", &o.eps);
    int32_t steps = 1000, fact = 3;
    SYShasValueSwitchLong(argc, argv, "STEPS", &steps);
    SYShasValueSwitchLong(argc, argv, "FACT", &fact);
    o.steps = steps, o.fact = fact;
    SYShasValueSwitchDouble(argc, argv, "DIS", &o.dis);
    o.draw = !SYShasSwitch(argc, argv, "NODRAW");
    o.sss = SYShasSwitch(argc, argv, "SSS");
    o.ttt = SYShasSwitch(argc, argv, "TTT") && !o.sss;
    int isSet = 0;
    o.reference = DBgetHorizont(ctx, &isSet);
    o.referenceSet = isSet != 0;
    if (o.mode == 1 && !o.referenceSet) edit_print(ctx, "SetOrthogonal", 3);
    if (SYShasSwitch(argc, argv, "SELECTIONLIST") || SYShasSwitch(argc, argv, "SQE")) {
        for (DBObject* obj = DBfirstObjectOfSelectionList(ctx); obj; obj = DBnextObjectOfSelectionList(obj))
            for (DBString* s = DBfirstStringElementOfObject(obj); s; s = DBnextStringElementOfObject(s))
                for (int run = 0; run < (o.sss ? 5 : 1); ++run)
                    setortog_squareString(ctx, s, o);
        return 0;
    }
    DBElement* e = DBgetOpenElement(ctx);
    if (!e || DBreturnPointerTyp(e) != PT_STRING) {
        edit_print(ctx, "SetOrthogonal", 1);
        return 1;
    }
    setortog_squareString(ctx, static_cast<DBString*>(e), o);
    return 0;
}
