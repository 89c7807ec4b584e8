// Symbol in a rectangle corner: PlaceSymbolInRectangleCorner puts one symbol into the best right-angled,
// convex corner of the open object's strings, turned along the corner's bisector; when no string has such a
// corner the tolerances are widened pass by pass until any convex corner will do.
#include <cmath>
#include <cstdio>
#include <vector>

#include "annotation/anno_common.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
// A string with more points than this is left out as a whole.
constexpr int kMaxPoints = 5000;
const char* const kSection = "GenSymbol";

// Values by which better compares corners, in this order: length of the side, length of the
// adjoining leg, distance to the annotations. The start of -999 lies below any real length.
struct Rating {
    double base = -999, side = -999, annotation = -999;
};

struct Corner {
    bool found = false;
    double x = 0, y = 0, angle = 0;
};

// One round of the search. The two angle tolerances are in radians, the distances in plan units;
// mode 1 also asks for a right angle at both ends of the side.
struct Pass {
    int mode;
    double tolDist, tolRight, tolStraight;
    int minBase, minSide;
};

struct Annotations {
    std::vector<double> x, y;
    // Without any text or symbol this is 0 for all corners, so it cannot decide between two of
    // them.
    double farthest(double px, double py) const {
        double d = 0;
        for (std::size_t i = 0; i < x.size(); ++i)
            d = std::fmax(d, GEOdistance(px, py, x[i], y[i]));
        return d;
    }
};

bool straightPoint(double x, double y, double px, double py, double sx, double sy, double tol) {
    // A neighbour closer than 0.1 gives no reliable direction, so the point is kept as a bend.
    if (GEOdistance(x, y, px, py) < 0.1 || GEOdistance(x, y, sx, sy) < 0.1) return false;
    return std::fabs(GEOenclosingAngle(x, y, px, py, sx, sy) - kPi) <= tol;
}

// The string reduced to its bends. In a closed ring the last point repeats the first, and pred and
// succ step over that double: with m = 5, pred(0) is 3 and succ(4) is 1.
struct Polygon {
    std::vector<double> x, y;
    bool clockwise = false;
    std::size_t m() const { return x.size(); }
    bool closed() const { return GEOdistance(x.front(), y.front(), x.back(), y.back()) < 0.01; }
    std::size_t pred(std::size_t k) const { return k == 0 ? m() - 2 : k - 1; }
    std::size_t succ(std::size_t k) const { return k + 1 > m() - 1 ? 1 : k + 1; }

    bool rightAngleCorner(std::size_t k, double tol) const {
        if (m() < 3) return false;
        // The ends of an open string have only one neighbour and cannot be corners.
        if (!closed() && (k == 0 || k == m() - 1)) return false;
        std::size_t p = pred(k), s = succ(k);
        if (GEOdistance(x[k], y[k], x[p], y[p]) < 0.1 || GEOdistance(x[k], y[k], x[s], y[s]) < 0.1) return false;
        double a = GEOenclosingAngle(x[k], y[k], x[p], y[p], x[s], y[s]);
        // Both 90 and 270 degrees are accepted, as the enclosing angle may be taken on either side
        // of the corner; which side is inside is settled by the convex test below. A tolerance of
        // pi lets every angle through.
        if (!(std::fabs(a - kPi / 2) <= tol || std::fabs(a - 3 * kPi / 2) <= tol)) return false;
        // Convex: the successor lies to the right of predecessor -> corner for a clockwise ring, left otherwise.
        double dx = x[k] - x[p], dy = y[k] - y[p], l = std::hypot(dx, dy);
        // Signed distance of the successor from the line through predecessor and corner, positive
        // to the right. From (0,0) over (0,1) to (1,1) it is 1, a right turn. The distance check
        // above keeps l from being 0.
        double right = ((x[s] - x[p]) * dy - (y[s] - y[p]) * dx) / l;
        return clockwise ? right > 0 : right < 0;
    }
};

// Middle direction of the smaller angle between the two. For 20 and 350 degrees the plain mean is
// 185; the gap of 330 exceeds 180, so half a turn is added, and 365 comes back as 5.
double bisector(double a1, double a2) {
    double d = std::fabs(a1 - a2);
    double r = std::fmin(a1, a2) + 0.5 * d;
    if (d > kPi) r += kPi;
    if (r > 2 * kPi) r -= 2 * kPi;
    return r;
}

// The minimum lengths are checked first. Differences up to tolDist count as equal and pass the
// choice to the next value: with 0.5, sides of 10.3 and 10.0 tie and the longer leg wins.
bool better(const Pass& pass, const Rating& c, const Rating& best) {
    if (pass.minBase > c.base || pass.minSide > c.side) return false;
    if (std::fabs(c.base - best.base) > pass.tolDist) return c.base > best.base;
    if (std::fabs(c.side - best.side) > pass.tolDist) return c.side > best.side;
    return c.annotation > best.annotation;
}

// One string in one pass; true when it gave a new best corner.
bool findCorner(WorkFile* ctx, DBString* string, const Pass& pass, const Annotations& notes, Rating& best,
                Corner& corner) {
    IOPipes* trace = (getEcho(ctx) & ECHO_VERBOSE) ? DBgetIOpipes(ctx) : nullptr;
    std::vector<double> px, py;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        double x, y;
        // One unreadable point drops the whole string.
        if (!anno_pointXY(p, x, y)) return false;
        px.push_back(x);
        py.push_back(y);
        if (px.size() > static_cast<std::size_t>(kMaxPoints)) return false;
    }
    std::size_t n = px.size();
    if (n < 3) return false;
    if (trace) {
        IOwprintf(trace, "\nmode, npol %d %d\n", pass.mode, static_cast<int>(n));
        IOwprintf(trace, "rwitol, gratol %8.3f %8.3f\n", pass.tolRight * 180 / kPi, pass.tolStraight * 180 / kPi);
        IOwprintf(trace, "mbasis, mschenkel toldist %d %d %12.3f\n", pass.minBase, pass.minSide, pass.tolDist);
    }
    // A copy closed only for the area; the bends are built from the points as they are.
    std::vector<double> cx = px, cy = py;
    if (GEOdistance(px[0], py[0], px[n - 1], py[n - 1]) >= 0.01) {
        cx.push_back(px[0]);
        cy.push_back(py[0]);
    }
    double area = 0;
    // Trapezoid sum whose sign gives the direction: the square (0,0), (0,1), (1,1), (1,0) comes to
    // +1 and runs clockwise.
    for (std::size_t i = 1; i < cx.size(); ++i)
        area += (cx[i] - cx[i - 1]) * (cy[i] + cy[i - 1]) * 0.5;
    if (trace) IOwprintf(trace, "Flaeche %12.3f\n", area);
    Polygon poly;
    poly.clockwise = area > 0;
    poly.x.push_back(px[0]);
    poly.y.push_back(py[0]);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // Measured from the last bend kept, not from the point just before, so a run of straight
        // points is judged against the real start of its side.
        if (straightPoint(px[i], py[i], poly.x.back(), poly.y.back(), px[i + 1], py[i + 1], pass.tolStraight)) {
            if (trace) IOwprintf(trace, "Skip Geradenpunkt %12.3f %12.3f\n", px[i], py[i]);
            continue;
        }
        poly.x.push_back(px[i]);
        poly.y.push_back(py[i]);
    }
    poly.x.push_back(px[n - 1]);
    poly.y.push_back(py[n - 1]);
    std::size_t m = poly.m();
    if (trace) {
        IOwprintf(trace, "Polygon der Knickpunkte:\n");
        for (std::size_t i = 0; i < m; ++i)
            IOwprintf(trace, "%d %12.3f %12.3f\n", static_cast<int>(i), poly.x[i], poly.y[i]);
    }
    if (m < 3) return false;
    bool gave = false;
    // Takes each side as a base and rates its two ends. An inner corner comes up for both of its
    // sides, so either one can serve as the base.
    for (std::size_t i = 1; i < m; ++i) {
        if (trace) IOwprintf(trace, "Punkt %d\n", static_cast<int>(i));
        bool startOk = poly.rightAngleCorner(i - 1, pass.tolRight);
        bool endOk = poly.rightAngleCorner(i, pass.tolRight);
        if (pass.mode == 1 && !(startOk && endOk)) continue;
        double base = GEOdistance(poly.x[i - 1], poly.y[i - 1], poly.x[i], poly.y[i]);
        for (int end = 0; end < 2; ++end) {
            if (!(end ? endOk : startOk)) continue;
            std::size_t k = end ? i : i - 1;
            std::size_t other = end ? i - 1 : i;
            // The leg is the neighbour that does not belong to the base side.
            std::size_t leg = end ? poly.succ(k) : poly.pred(k);
            if (trace) IOwprintf(trace, end ? "ist Seite, EP %d %d\n" : "ist Seite, AP %d %d\n",
                                 static_cast<int>(i), static_cast<int>(k));
            Rating c{base, GEOdistance(poly.x[k], poly.y[k], poly.x[leg], poly.y[leg]),
                     notes.farthest(poly.x[k], poly.y[k])};
            if (trace) {
                IOwprintf(trace, "parneu P%d %12.3f %12.3f %12.3f\n", static_cast<int>(k), c.base, c.side, c.annotation);
                IOwprintf(trace, "par    P%d %12.3f %12.3f %12.3f\n", static_cast<int>(k), best.base, best.side,
                          best.annotation);
            }
            bool wins = better(pass, c, best);
            if (trace) IOwprintf(trace, "besser %d\n", wins ? 1 : 0);
            if (!wins) continue;
            // best and corner are carried from string to string, so a later string wins only with
            // a better corner than all before it.
            best = c;
            corner.found = true;
            corner.x = poly.x[k];
            corner.y = poly.y[k];
            // Both directions start at the corner, so their bisector points between the two legs.
            corner.angle = bisector(GEOangle(poly.x[k], poly.y[k], poly.x[other], poly.y[other]),
                                    GEOangle(poly.x[k], poly.y[k], poly.x[leg], poly.y[leg]));
            gave = true;
        }
    }
    return gave;
}

// Only a negative result is an error; 0 means the switch is missing and the default stands.
bool badValue(WorkFile* ctx, int rc) {
    if (rc >= 0) return false;
    SYSerrorMessage(ctx, 108);
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult PlaceSymbolInRectangleCorner(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 1, anno_helpStyle(ctx));
        return 0;
    }
    DBObject* object = anno_openObject(ctx);
    if (!object) return 1;
    // The angles are whole degrees and are turned into radians further down; the others are used
    // as lengths.
    int symbol = 0, dky = 0, dka = 0, tolRight = 5, tolStraight = 2, minBase = 1, minSide = 1, offset = 0;
    double tolDist = 0.5;
    int hasSymbol = SYShasValueSwitchInt(argc, argv, "SYMBOL", &symbol);
    if (badValue(ctx, hasSymbol)) return 1;
    // SYMBOL is the one switch without a usable default.
    if (hasSymbol == 0) {
        SYSmessageEx(ctx, kSection, 2, MSG_ERROR);
        return 1;
    }
    int hasDky = SYShasValueSwitchInt(argc, argv, "DKY", &dky);
    int hasDka = SYShasValueSwitchInt(argc, argv, "DKA", &dka);
    // The chain stops at the first bad value, so just one error message appears.
    if (badValue(ctx, hasDky) || badValue(ctx, hasDka) ||
        badValue(ctx, SYShasValueSwitchInt(argc, argv, "TOLRIGHT", &tolRight)) ||
        badValue(ctx, SYShasValueSwitchInt(argc, argv, "TOLSTRAIGHT", &tolStraight)) ||
        badValue(ctx, SYShasValueSwitchInt(argc, argv, "MINBASE", &minBase)) ||
        badValue(ctx, SYShasValueSwitchInt(argc, argv, "MINSIDE", &minSide)) ||
        badValue(ctx, SYShasValueSwitchInt(argc, argv, "OFFSETANGLE", &offset)) ||
        badValue(ctx, SYShasValueSwitchDouble(argc, argv, "TOLDIST", &tolDist)))
        return 1;
    // The sign is dropped, so -5 works like 5 degrees.
    double right = std::fabs(tolRight * kPi / 180), straight = std::fabs(tolStraight * kPi / 180);
    // Positions of the texts and symbols already in the object, gathered before the new symbol is
    // added.
    Annotations notes;
    for (DBText* t = DBfirstTextElementOfObject(object); t; t = DBnextTextElementOfObject(t)) {
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 1) == 0) notes.x.push_back(ts.x), notes.y.push_back(ts.y);
    }
    for (DBSymbol* s = DBfirstSymbolElementOfObject(object); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(s, &ss, 1) == 0) notes.x.push_back(ss.x), notes.y.push_back(ss.y);
    }
    // Pass 2 accepts a side with one right angle, pass 3 drops the minimum lengths and nearly all
    // the slack in comparing them, and pass 4 opens the angle tolerance to pi so that only
    // convexity is left.
    const Pass passes[4] = {{1, tolDist, right, straight, minBase, minSide},
                            {2, tolDist, right, straight, minBase, minSide},
                            {3, 0.01, right, straight, 0, 0},
                            {4, 0.01, kPi, 0, 0, 0}};
    Rating best;
    Corner corner;
    for (const Pass& pass : passes) {
        // Tested between passes, not between strings, so all strings compete within a pass. best
        // changes only together with found, so each new pass still starts from -999.
        if (corner.found) break;
        for (DBString* s = DBfirstStringElementOfObject(object); s; s = DBnextStringElementOfObject(s)) {
            StringSettings ss{};
            if (DBreturnStringSettings(s, &ss, 1) != 0) continue;
            // DKY and DKA filter only when given; a string must then match each of them.
            if ((hasDky > 0 && ss.dky != dky) || (hasDka > 0 && ss.dka != dka)) continue;
            findCorner(ctx, s, pass, notes, best, corner);
        }
    }
    // Finding no corner is not an error, and no transaction is opened for it.
    if (!corner.found) return 0;
    DBtransactionStartNamed(ctx, "PlaceSymbolInRectangleCorner");
    // The object is prepared first; if that fails, no symbol is added, yet the transaction is
    // still closed below.
    bool ok = anno_prepareObject(ctx, object) &&
              DBaddSymbol(object, symbol, corner.x, corner.y, 0,
                          static_cast<float>(corner.angle + offset * kPi / 180), 1) != nullptr;
    DBtransactionEnd(ctx);
    return ok ? 0 : 1;
}
