// Knot and path identification, headless identification input, display items and the construction buffer.
//
// Identification walks the work file through the ordinary navigation calls, so it sees exactly what the
// commands see. Display items are objects of the core's plan "$Display" in segment 65535: they are the
// display's log, which a test (or a display back end) reads by walking that plan.
#include <cstdio>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "io.h"
#include "specific.h"
#include "system.h"
#include "selection.h"
#include "objectpath.h"
#include "specific/circle.h"
#include "internal/paramlist.h"
#include "internal/session.h"
#include "internal/workbench.h"
#include "internal/styles.h"

namespace {
// Stands in for a tolerance of zero or less in the knot searches, and for the "at the reference"
// test of the path searches. It absorbs rounding only, so a point has to coincide with the
// position to count.
constexpr double kExactTolerance = 1e-9;
// Together with CONSTRUCTION_BUFFER_ID this is the key of the construction object.
// DBmakeConstructionBuffer looks up and creates with the same pair, and DBgetConstructionBuffer
// looks up with it; if they differed, each make call would add another object.
constexpr int kConstructionObject = 1;
constexpr double kTwoPi = 6.283185307179586;

// A knot found by a search, with its distance to the position so that the results can be sorted
// nearest first. A null point means "none yet" while collect looks for the best knot of an
// element.
struct Hit {
    double distance;
    DBPoint* point;
};

// Maps an element type to its bit in `kinds`. The three set types share one bit. The option bits,
// such as IDK_SEED or IDK_DISPLAY, are not looked at here, so a mask without any type bit finds
// nothing.
bool elementWanted(uint16_t kind, uint32_t kinds) {
    switch (kind) {
    case PT_STRING:
        return kinds & IDK_STRINGS;
    case PT_TEXT:
        return kinds & IDK_TEXTS;
    case PT_POINTELEMENT:
        return kinds & IDK_POINTELEMENTS;
    case PT_RASTER:
        return kinds & IDK_RASTERS;
    case PT_SYMBOL:
        return kinds & IDK_SYMBOLS;
    case PT_SET:
    case PT_SETMASTER:
    case PT_SETMEMBER:
        return kinds & IDK_SETS;
    default:
        return false;
    }
}

// The pick radius: five pixels of the plan window at its scale, once a page shows the window and told its
// size in pixels (view parameter 11); 0 while no screen shows the plan.
double pickRadius(WorkFile* ctx) {
    // The second view query gives half the window's width in plan units, hence the factor 2. With
    // hw 500 and a window 1000 pixels wide, one pixel is 1 unit and the radius is 5.0 * 2.0 * 500
    // / 1000 = 5 units.
    constexpr double kPickPixels = 5.0;
    if (!tervalo::core::planWindowOnScreen()) return 0.0;
    double width = 0, height = 0, hw = 0, hh = 0;
    // The negated comparison turns away NaN as well as widths below one pixel, so the division at
    // the end has a usable divisor.
    if (DBgetViewParameter(ctx, -2, 11, &width, &height, nullptr, 0) != 0 || !(width >= 1)) return 0.0;
    if (DBgetViewParameter(ctx, -2, 3, &hw, &hh, nullptr, 0) != 0 || !(hw > 0) || !std::isfinite(hw))
        return 0.0;
    return kPickPixels * 2.0 * hw / width;
}

// Returns false when the settings of the point cannot be read, and then leaves x and y as they
// were. Callers must test the result, since several of them pass uninitialised variables.
bool pointXY(DBPoint* p, double& x, double& y) {
    PointSettings r{};
    if (DBreturnPointSettings(p, &r, 1) != 0) return false;
    x = r.x;
    y = r.y;
    return true;
}

// Calls `visit` for every element that identification searches: those of the selectable segments and plans
// (of the whole work file with IDK_WHOLE_FILE), and the display objects with IDK_DISPLAY.
template <class Visit> void forEachSearchedElement(WorkFile* ctx, uint32_t kinds, Visit visit) {
    bool all = kinds & IDK_WHOLE_FILE;
    // The display segment has a switch of its own: IDK_WHOLE_FILE alone does not bring it in, and
    // with IDK_DISPLAY it is searched whether or not it or its plans are selectable.
    bool display = kinds & IDK_DISPLAY;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        int number = DBidFromSegment(s);
        if (number == SEG_REGISTER_AND_DISPLAY) {
            if (!display) continue;
        } else if (!all && !DBsegmentIsSelectable(s)) {
            continue;
        }
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            if (!all && number != SEG_REGISTER_AND_DISPLAY && !DBplanIsSelectable(p)) continue;
            // The next element is asked for from `e` after the visit, so a visitor must not delete
            // or move the element it is given.
            for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
                    visit(e);
        }
    }
}

// Every knot of the wanted kinds within `tolerance` of (x, y), one per element unless every point is asked
// for.
void collect(WorkFile* ctx, double x, double y, double tolerance, uint32_t kinds, std::vector<Hit>& hits,
             const void* params) {
    // With IDK_EVERY_POINT each matching point goes straight into the hits and `best` stays empty.
    // Without it, only the nearest point of the element is added once its points have been walked.
    bool every = kinds & IDK_EVERY_POINT;
    forEachSearchedElement(ctx, kinds, [&](DBElement* e) {
        if (!elementWanted(DBreturnPointerTyp(e), kinds) || !tervalo::core::parametersAdmit(params, e))
            return;
        Hit best{0.0, nullptr};
        // A raster's knots are its frame's and its clip outline's.
        DBPoint* clip = nullptr;
        if (auto* r = DBcast<DBRaster>(e)) {
            RasterSettings rs{};
            if (DBreturnRasterSettings(r, &rs) == 0) clip = rs.firstClipPoint;
        }
        // For an element other than a raster `clip` stays null and the second round ends at once.
        // For a raster both outlines compete for the same `best`, so it still yields one hit
        // unless every point is asked for.
        for (DBPoint* first : {DBfirstPointOfString(e), clip})
            for (DBPoint* pt = first; pt; pt = DBnextPointOfString(pt)) {
                double px, py;
                if (!pointXY(pt, px, py)) continue;
                double d = std::hypot(px - x, py - y);
                // Written as a negation so that a NaN distance is dropped too.
                if (!(d <= tolerance)) continue;
                if (every) {
                    hits.push_back({d, pt});
                } else if (!best.point || d < best.distance) {
                    // The comparison above is strict, so of several points at the same distance
                    // the first one in string order is kept.
                    best = {d, pt};
                }
            }
        if (best.point) hits.push_back(best);
    });
}

// Finds or creates the segment and the plan, then adds a new object on every call: each display
// item gets an object of its own and can be deleted without touching the others. Returns null as
// soon as one step fails.
DBObject* displayObject(WorkFile* ctx) {
    DBSegment* s = DBsegmentFromID(ctx, SEG_REGISTER_AND_DISPLAY);
    if (!s) s = DBaddSegment(ctx, SEG_REGISTER_AND_DISPLAY);
    if (!s) return nullptr;
    DBPlan* p = DBplanOfSegmentByName(s, "$Display");
    if (!p) p = DBaddPlan(s, "$Display", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 0, 0, 0, 3, "", 0.01);
    if (!p) return nullptr;
    return DBaddObject(p, nullptr, 0);
}
} // namespace

// Works in three ways. With capacity 0 and no array it only counts; with IDK_FILTER it thins out
// the candidates already in `hits`; otherwise it searches the work file. `count` carries the
// capacity in and the number of knots out, and the return value is that same number.
int DBidentifyObjectUsingKnots(WorkFile* ctx, double x, double y, double tolerance, int* count,
                               DBPoint** hits, uint32_t kinds, void* params) noexcept {
    int capacity = count ? *count : 0;
    if (count) *count = 0;
    if (!ctx || !count) return 0;
    try {
        if (capacity == 0 && !hits && !(kinds & (IDK_SEED | IDK_FILTER))) {
            // No room: the caller asks how many knots there are, to make room for all of them.
            std::vector<Hit> found;
            collect(ctx, x, y, tolerance > 0.0 ? tolerance : kExactTolerance, kinds, found, params);
            *count = static_cast<int>(found.size());
            return *count;
        }
        if (capacity <= 0 || !hits) return 0;
        // With IDK_SEED, hits[0] is input: its position replaces x and y. The entry has to stay
        // untouched until the seed has been removed from the results further down, because that
        // comparison reads it again.
        if (kinds & IDK_SEED) {
            double sx, sy;
            if (!hits[0] || !pointXY(hits[0], sx, sy)) return 0;
            x = sx;
            y = sy;
        }
        std::vector<Hit> found;
        if (kinds & IDK_FILTER) {
            // The candidates on entry; those at the position stay, in their order.
            double tol = tolerance > 0.0 ? tolerance : kExactTolerance;
            int kept = 0;
            // Compacts the array in place. `kept` cannot run ahead of `i`, so no candidate is
            // overwritten before it has been examined. If entries 0 and 2 of four match, entry 2
            // moves to index 1 and the result is 2; what lies behind the kept entries has no
            // meaning.
            for (int i = 0; i < capacity; ++i) {
                double px, py;
                if (hits[i] && pointXY(hits[i], px, py) && std::hypot(px - x, py - y) <= tol)
                    hits[kept++] = hits[i];
            }
            *count = kept;
            return kept;
        }
        // Tolerance 0 asks for the knots at the position, and when there are none for those within the pick
        // radius of the plan window. Headless there is no window, so the knots at the position are all there
        // is.
        collect(ctx, x, y, tolerance > 0.0 ? tolerance : kExactTolerance, kinds, found, params);
        // The wider search runs only while `found` is empty, so no knot can enter the list twice.
        // A radius no larger than the exact tolerance would repeat the first search and is
        // skipped.
        if (!(tolerance > 0.0) && found.empty())
            if (double radius = pickRadius(ctx); radius > kExactTolerance)
                collect(ctx, x, y, radius, kinds, found, params);
        // The stable sort leaves knots at equal distance in the order of the file walk, so the
        // same call on unchanged data gives the same order.
        std::stable_sort(found.begin(), found.end(),
                         [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
        // The seed lies at distance 0 from itself and would otherwise head its own result list.
        // This has to happen before the results are copied, which overwrites hits[0].
        if (kinds & IDK_SEED) {
            found.erase(
                std::remove_if(found.begin(), found.end(), [&](const Hit& h) { return h.point == hits[0]; }),
                found.end());
        }
        // Cut to the capacity only after sorting, so that the farthest knots are the ones left
        // out.
        int n = static_cast<int>(std::min<std::size_t>(found.size(), static_cast<std::size_t>(capacity)));
        for (int i = 0; i < n; ++i)
            hits[i] = found[static_cast<std::size_t>(i)].point;
        *count = n;
        return n;
    } catch (...) {
        // An exception must not leave a noexcept function, as that would end the program. `*count`
        // still holds the 0 set on entry, so the caller sees an empty result.
        return 0;
    }
}

namespace corecircle {
// Finds centre, radius and running sense of the circle through a, b and c, and returns false for
// points on a line. For (0,0), (1,1), (2,0): u = (1,1), v = (2,0), d = 2 * (0 - 2) = -4, u2 = 2
// and v2 = 4, which gives the centre (1,0), radius 1 and sense -1.
bool circleThrough(double ax, double ay, double bx, double by, double cx, double cy, double& mx, double& my,
                   double& r, int& sense) {
    // Relative to the first point: at survey coordinates (millions) the squares of the absolute coordinates
    // cancel away the circle, and a flat arc would pass for three points on a line.
    double ux = bx - ax, uy = by - ay, vx = cx - ax, vy = cy - ay;
    double d = 2.0 * (ux * vy - uy * vx);
    double scale = std::fmax(1.0, std::fabs(ux) + std::fabs(vx) + std::fabs(uy) + std::fabs(vy));
    // `d` grows with the square of the distances, so the limit does as well and the test is
    // independent of the size of the arc. The lower bound of 1 on `scale` keeps an absolute limit
    // for very small arcs; coinciding points give d = 0 and fail here.
    if (!(std::fabs(d) > 1e-12 * scale * scale)) return false;
    double u2 = ux * ux + uy * uy, v2 = vx * vx + vy * vy;
    mx = ax + (vy * u2 - uy * v2) / d;
    my = ay + (ux * v2 - vx * u2) / d;
    r = std::hypot(ax - mx, ay - my);
    // The sign of the cross product of a-to-b and b-to-c: positive for a left turn, which is a
    // counter-clockwise run.
    sense = (bx - ax) * (cy - by) - (by - ay) * (cx - bx) > 0.0 ? 1 : -1;
    return std::isfinite(mx) && std::isfinite(my);
}
} // namespace corecircle

using corecircle::circleThrough;

namespace {
// One piece of a string for the path identification: a straight piece, or one half of an arc (the circle
// through the arc's start, middle and end point, run counter-clockwise for sense 1, clockwise for -1).
struct PathHit {
    // Distance from the searched position to the foot (fx, fy), which is the nearest point of this
    // piece.
    double distance;
    // The string point at which the piece begins. The nearestOn functions leave it null and
    // pathPieces fills it in; for the second half of an arc it is the arc's middle point.
    DBPoint* start;
    uint32_t flags;
    double fx, fy;
};

// The angle swept from a to b in the given sense, in [0, 2π).
double sweepBetween(double a, double b, int sense) {
    // For a = 6, b = 0.5 and sense 1 the difference is -5.5, and one full turn added gives about
    // 0.783. For sense -1 the same pair gives 5.5, the way round the other side.
    double d = sense > 0 ? b - a : a - b;
    while (d < 0.0)
        d += kTwoPi;
    while (d >= kTwoPi)
        d -= kTwoPi;
    return d;
}

// Projects the position onto the line and clamps the foot to the piece. On (0,0)-(10,0), the
// position (4,3) gives t = 0.4, foot (4,0), distance 3 and the inside flag. The position (12,0)
// gives t = 1.2, clamped to 1: foot (10,0), distance 2, no flag.
PathHit nearestOnStraight(double x, double y, double ax, double ay, double bx, double by) {
    PathHit h{0.0, nullptr, 0, ax, ay};
    double ux = bx - ax, uy = by - ay;
    double len2 = ux * ux + uy * uy;
    // A piece of length zero has no direction; t = 0 puts the foot on its start and avoids the
    // division.
    double t = len2 > 0.0 ? ((x - ax) * ux + (y - ay) * uy) / len2 : 0.0;
    if (t > 0.0 && t < 1.0) h.flags |= PATH_FOOT_INSIDE;
    t = std::clamp(t, 0.0, 1.0);
    h.fx = ax + t * ux;
    h.fy = ay + t * uy;
    // Plan coordinates are far from overflow: the plain root is exact enough and much cheaper than hypot.
    h.distance = std::sqrt((x - h.fx) * (x - h.fx) + (y - h.fy) * (y - h.fy));
    return h;
}

// If the direction from the centre to the position falls within the swept angle, the foot is on
// the circle; otherwise it is the nearer end. For a counter-clockwise half circle of radius 5
// about (0,0) from (5,0) to (-5,0), the position (0,3) has its foot at (0,5), distance 2, while
// (4,-3) gets the start (5,0).
PathHit nearestOnArc(double x, double y, double ax, double ay, double bx, double by, double mx, double my,
                     double r, int sense) {
    double from = GEOangle(mx, my, ax, ay), to = GEOangle(mx, my, bx, by);
    double full = sweepBetween(from, to, sense);
    double d = std::hypot(x - mx, y - my);
    // The centre itself has no direction, and the foot formula would divide by zero there. It is
    // answered by the end points below.
    if (d > 0.0) {
        double at = GEOangle(mx, my, x, y);
        double s = sweepBetween(from, at, sense);
        // Both comparisons are strict: a position in the direction of an end point takes the
        // branch below and does not get the inside flag, as on a straight piece.
        if (s > 0.0 && s < full) {
            PathHit h{std::fabs(d - r), nullptr, PATH_FOOT_INSIDE, mx + r * (x - mx) / d,
                      my + r * (y - my) / d};
            return h;
        }
    }
    double da = std::hypot(x - ax, y - ay), db = std::hypot(x - bx, y - by);
    if (db < da) return PathHit{db, nullptr, 0, bx, by};
    return PathHit{da, nullptr, 0, ax, ay};
}

// The pieces of one string, each with the nearest point to (x, y).
void pathPieces(DBElement* string, double x, double y, bool hidden, std::vector<PathHit>& out) {
    // The coordinates in one read and the handles by their links: a string of thousands of points is walked
    // once, without a settings read per point.
    thread_local std::vector<double> xyz;
    // The three buffers keep their capacity between calls, which spares allocations when many
    // strings are searched, and being per thread they need no lock. Their contents are valid only
    // within one call, so nothing called from here may enter this function again.
    thread_local std::vector<uint8_t> codes;
    thread_local std::vector<DBPoint*> points;
    int n = DBreturnStringPoints(string, nullptr, nullptr, 0);
    if (n < 2) return;
    xyz.resize(3 * static_cast<std::size_t>(n));
    codes.resize(static_cast<std::size_t>(n));
    // The second read must deliver exactly the number of points announced by the first; otherwise
    // the string contributes no pieces.
    if (DBreturnStringPoints(string, xyz.data(), codes.data(), n) != n) return;
    points.clear();
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p))
        points.push_back(p);
    // Index i has to mean the same point in the coordinates, the codes and the handles. If the
    // counts differ, a hit could name the wrong point, so the string is skipped.
    if (points.size() != static_cast<std::size_t>(n)) return;
    auto X = [&](std::size_t i) { return xyz[3 * i]; };
    auto Y = [&](std::size_t i) { return xyz[3 * i + 1]; };
    // A piece is described by the link code of the point it leads to, so the walk starts at the
    // second point; the code of the first one describes no piece.
    for (std::size_t i = 1; i < points.size(); ++i) {
        int code = codes[i];
        if (code == 2) {
            // Middle point, then the end point; an arc without its end point is no piece.
            if (i + 1 >= points.size() || codes[i + 1] != 2) break;
            double mx, my, r;
            int sense;
            if (circleThrough(X(i - 1), Y(i - 1), X(i), Y(i), X(i + 1), Y(i + 1), mx, my, r, sense)) {
                PathHit first = nearestOnArc(x, y, X(i - 1), Y(i - 1), X(i), Y(i), mx, my, r, sense);
                // Each half starts at the string point directly before its end: the arc's start
                // for the first half, its middle for the second.
                // DBidentifyPointsInElementUsingPath relies on this when it takes the point after
                // `start` as the end of the piece.
                first.start = points[i - 1];
                first.flags |= PATH_ARC_FIRST_HALF;
                out.push_back(first);
                PathHit second = nearestOnArc(x, y, X(i), Y(i), X(i + 1), Y(i + 1), mx, my, r, sense);
                second.start = points[i];
                second.flags |= PATH_ARC_SECOND_HALF;
                out.push_back(second);
            }
            // Steps over the end point, which also carries code 2 and would otherwise be read as
            // the middle of a new arc. For codes 3, 2, 2, 1 the arc is handled at index 1 and the
            // walk goes on with the straight piece at index 3.
            ++i;
            continue;
        }
        // Code 3 means that the point is not connected to the one before it. That gap counts as a
        // straight piece only when the caller asks for hidden ones.
        if (code == 1 || code == 4 || (code == 3 && hidden)) {
            PathHit h = nearestOnStraight(x, y, X(i - 1), Y(i - 1), X(i), Y(i));
            h.start = points[i - 1];
            out.push_back(h);
        }
    }
}
} // namespace

// Returns the pieces of strings nearest to the position, one hit per piece, so the same string can
// appear several times. Unlike in the knot search, a tolerance of zero or less sets no limit: the
// pieces are then cut off by the capacity alone. The output arrays are optional and run in
// parallel.
int DBidentifyObjectUsingPath(WorkFile* ctx, double x, double y, double tolerance, int* count, uint32_t kinds,
                              DBPoint** points, uint32_t* flags, double* footX, double* footY, int hidden,
                              void* params) noexcept {
    int capacity = count ? *count : 0;
    if (count) *count = 0;
    if (!ctx || capacity <= 0 || !(kinds & IDK_STRINGS)) return 0;
    try {
        std::vector<PathHit> hits;
        forEachSearchedElement(ctx, kinds, [&](DBElement* e) {
            if (DBreturnPointerTyp(e) == PT_STRING && tervalo::core::parametersAdmit(params, e))
                pathPieces(e, x, y, hidden != 0, hits);
        });
        if (tolerance > 0.0)
            hits.erase(std::remove_if(hits.begin(), hits.end(),
                                      [&](const PathHit& h) { return !(h.distance <= tolerance); }),
                       hits.end());
        std::stable_sort(hits.begin(), hits.end(),
                         [](const PathHit& a, const PathHit& b) { return a.distance < b.distance; });
        int n = static_cast<int>(std::min<std::size_t>(hits.size(), static_cast<std::size_t>(capacity)));
        // Only the nearness test for PATH_AT_REFERENCE falls back to the exact tolerance; the hits
        // themselves were not limited by it.
        double near = tolerance > 0.0 ? tolerance : kExactTolerance;
        for (int i = 0; i < n; ++i) {
            const PathHit& h = hits[static_cast<std::size_t>(i)];
            uint32_t f = h.flags;
            // PATH_AT_REFERENCE says that the start point of the piece, not its foot, lies at the
            // searched position. It is worked out here, for the hits that are returned, so that no
            // settings are read for the dropped ones.
            PointSettings r{};
            if (DBreturnPointSettings(h.start, &r, 1) == 0 && std::hypot(r.x - x, r.y - y) <= near)
                f |= PATH_AT_REFERENCE;
            if (points) points[i] = h.start;
            if (flags) flags[i] = f;
            if (footX) footX[i] = h.fx;
            if (footY) footY[i] = h.fy;
        }
        if (count) *count = n;
        return n;
    } catch (...) {
        return 0;
    }
}

// Gives the single nearest foot over all strings of the object and returns 1, or 0 when there is
// none; footX and footY are then left as they were. Unconnected gaps are not searched, and a
// tolerance of zero or less accepts any distance.
int DBidentifyPointsInObjectUsingPath(DBObject* object, double x, double y, double tolerance, double* footX,
                                      double* footY) noexcept {
    if (!object || DBreturnPointerTyp(object) != PT_OBJECT) return 0;
    try {
        std::vector<PathHit> hits;
        for (DBString* s = DBfirstStringElementOfObject(object); s; s = DBnextStringElementOfObject(s))
            pathPieces(s, x, y, false, hits);
        auto best = std::min_element(hits.begin(), hits.end(), [](const PathHit& a, const PathHit& b) {
            return a.distance < b.distance;
        });
        // The test for the end comes first: an object without any piece has no best hit to read.
        if (best == hits.end() || (tolerance > 0.0 && !(best->distance <= tolerance))) return 0;
        if (footX) *footX = best->fx;
        if (footY) *footY = best->fy;
        return 1;
    } catch (...) {
        return 0;
    }
}

// Answers with one string point at most, whatever the capacity, so only index 0 of the arrays is
// written. The foot is that of the nearest piece, while the point is the end of that piece which
// lies nearer to the foot.
int DBidentifyPointsInElementUsingPath(DBElement* element, double x, double y, double tolerance, int* count,
                                       DBPoint** points, uint32_t* flags, double* footX, double* footY,
                                       int hidden, void* params) noexcept {
    int capacity = count ? *count : 0;
    if (count) *count = 0;
    if (!element || capacity <= 0 || DBreturnPointerTyp(element) != PT_STRING ||
        !tervalo::core::parametersAdmit(params, element))
        return 0;
    try {
        std::vector<PathHit> hits;
        pathPieces(element, x, y, hidden != 0, hits);
        if (tolerance > 0.0)
            hits.erase(std::remove_if(hits.begin(), hits.end(),
                                      [&](const PathHit& h) { return !(h.distance <= tolerance); }),
                       hits.end());
        if (hits.empty()) return 0;
        // Only the front element is read afterwards, so bringing the nearest piece there is enough
        // and the others need no sorting.
        std::iter_swap(hits.begin(),
                       std::min_element(hits.begin(), hits.end(), [](const PathHit& a, const PathHit& b) {
                           return a.distance < b.distance;
                       }));
        // One hit: the piece's end point of the two that lies nearer to the foot, so that the answer is the
        // string point nearest along the path, and the flag that tells on which side of it the piece lies.
        const PathHit& h = hits.front();
        DBPoint* end = DBnextPointOfString(h.start);
        double sx, sy, ex = 0.0, ey = 0.0;
        if (!pointXY(h.start, sx, sy)) return 0;
        // On a piece from (0,0) to (10,0) with its foot at (7,0), the end is 3 away and the start
        // 7, so the end is the answer and PATH_BEFORE_POINT tells that the piece lies before it.
        // At equal distances the start wins.
        bool atEnd = end && pointXY(end, ex, ey) &&
                     std::hypot(ex - h.fx, ey - h.fy) < std::hypot(sx - h.fx, sy - h.fy);
        DBPoint* answer = atEnd ? end : h.start;
        uint32_t f = (h.flags & ~static_cast<uint32_t>(PATH_AT_REFERENCE)) |
                     (atEnd ? PATH_BEFORE_POINT : PATH_AFTER_POINT);
        // Here the reference test applies to the point that is answered, which may be the end of
        // the piece, whereas DBidentifyObjectUsingPath tests the start.
        double ax = atEnd ? ex : sx, ay = atEnd ? ey : sy;
        double near = tolerance > 0.0 ? tolerance : kExactTolerance;
        if (std::hypot(ax - x, ay - y) <= near) f |= PATH_AT_REFERENCE;
        if (points) points[0] = answer;
        if (flags) flags[0] = f;
        if (footX) footX[0] = h.fx;
        if (footY) footY[0] = h.fy;
        *count = 1;
        return 1;
    } catch (...) {
        return 0;
    }
}

// The knot search within one given element. Of `kinds` only IDK_SEED matters here. A tolerance of
// zero or less means the exact position, without widening to the pick radius.
int DBidentifyPointsInElementUsingKnots(DBElement* element, double x, double y, double tolerance, int* count,
                                        DBPoint** points, uint32_t kinds, void* params) noexcept {
    int capacity = count ? *count : 0;
    if (count) *count = 0;
    if (!element || capacity <= 0 || !points || !tervalo::core::parametersAdmit(params, element)) return 0;
    try {
        if (kinds & IDK_SEED) {
            // Overwrites the x and y parameters with the seed's position, which becomes the centre
            // of the search.
            if (!points[0] || !pointXY(points[0], x, y)) return 0;
        }
        double tol = tolerance > 0.0 ? tolerance : kExactTolerance;
        std::vector<Hit> found;
        for (DBPoint* pt = DBfirstPointOfString(element); pt; pt = DBnextPointOfString(pt)) {
            double px, py;
            if (!pointXY(pt, px, py)) continue;
            double d = std::hypot(px - x, py - y);
            // The seed is left out while collecting. points[0] still holds it at this time; the
            // results are written only after the walk has ended.
            if (d <= tol && !((kinds & IDK_SEED) && pt == points[0])) found.push_back({d, pt});
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const Hit& a, const Hit& b) { return a.distance < b.distance; });
        int n = static_cast<int>(std::min<std::size_t>(found.size(), static_cast<std::size_t>(capacity)));
        for (int i = 0; i < n; ++i)
            points[i] = found[static_cast<std::size_t>(i)].point;
        *count = n;
        return n;
    } catch (...) {
        return 0;
    }
}

// Adds an empty string in a new display object, for the caller to fill with points, and notes it
// in the display log.
DBString* DBnewDisplayString(WorkFile* ctx, int key, int flags) noexcept {
    DBObject* o = DBnewDisplayObject(ctx);
    if (!o) return nullptr;
    DBString* s = DBaddString(o, 0, key, flags);
    if (!s) {
        // Without its string the new object would stay behind in the display plan as an empty
        // item, so it is removed again.
        DBdeleteObjectReal(o);
        return nullptr;
    }
    char line[64];
    std::snprintf(line, sizeof line, "displaystring %d %d", key, flags);
    DBdisplayLogAdd(ctx, line);
    return s;
}

namespace {
// Guards every access to the map of highlights. The mutex is not recursive: code that holds it
// must not call another function here that takes it.
std::mutex g_highlightLock;
// The mode of each highlighted item, where a missing entry means 0. The keys are plain handles
// that may outlive their items, so a handle has to be checked before it is used as an item.
// Callers hold g_highlightLock for as long as they use the reference.
std::unordered_map<const DBItem*, int>& highlights() {
    static std::unordered_map<const DBItem*, int> modes;
    return modes;
}
} // namespace

// Sets the highlight mode of an item and returns the one it had before, 0 if none. A handle whose
// type comes back as 0 is not recorded.
int DBhighlight(DBItem* item, int mode) noexcept {
    if (!item) return 0;
    try {
        uint16_t kind = DBreturnPointerTyp(item);
        if (kind == 0) return 0;
        int previous = 0;
        {
            std::lock_guard g(g_highlightLock);
            auto& m = highlights();
            auto it = m.find(item);
            if (it != m.end()) previous = it->second;
            // Mode 8 on an item at 9 erases the entry and returns 9; on an item at 3 it changes
            // nothing and returns 3. Mode 0 erases whatever is there.
            if (mode == 0 || (mode == 8 && previous == 9))
                m.erase(item);
            else if (mode != 8) // 8 removes the visited mark 9 and leaves any other highlight alone
                m[item] = mode;
        }
        // The log entry is written after the lock has been released. An item without a root keeps
        // its new mode but is not logged, since there is no work file to log to.
        auto* root = static_cast<WorkFile*>(DBgetAnyOwner(item, PT_ROOT));
        if (root) {
            char line[64];
            std::snprintf(line, sizeof line, "highlight %u %d", static_cast<unsigned>(kind), mode);
            DBdisplayLogAdd(root, line);
        }
        return previous;
    } catch (...) {
        return 0;
    }
}

namespace tervalo::core {
// Returns a copy, so the caller can go through it without holding the lock. The list can be given
// to dropHighlights later.
std::vector<std::pair<const DBItem*, int>> highlightsNow() {
    std::lock_guard g(g_highlightLock);
    std::vector<std::pair<const DBItem*, int>> out(highlights().begin(), highlights().end());
    return out;
}

bool dropHighlights(const std::vector<std::pair<const DBItem*, int>>& list) {
    bool dropped = false;
    std::lock_guard g(g_highlightLock);
    auto& m = highlights();
    for (const auto& [item, mode] : list) {
        auto it = m.find(item);
        // The entry goes only if its mode is still the one in the list: a highlight that was set
        // to another mode after the list was taken stays.
        if (it != m.end() && it->second == mode) {
            m.erase(it);
            dropped = true;
        }
    }
    return dropped;
}
} // namespace tervalo::core

// Looks up the handle only and does not touch the item, so it also answers for a handle whose item
// is gone.
int DBreturnHighlight(const DBItem* item) noexcept {
    if (!item) return 0;
    std::lock_guard g(g_highlightLock);
    auto& m = highlights();
    auto it = m.find(item);
    return it == m.end() ? 0 : it->second;
}

// Removes the highlights of one work file and leaves those of others alone. With a null `ctx` only
// the entries without a root match, and nothing is logged.
int DBresetHighlight(WorkFile* ctx) noexcept {
    try {
        {
            std::lock_guard g(g_highlightLock);
            auto& m = highlights();
            // Entries of handles that went away are dropped too: nobody can reset them any more.
            for (auto it = m.begin(); it != m.end();) {
                auto* root = DBgetAnyOwner(it->first, PT_ROOT);
                if (!root || root == ctx)
                    it = m.erase(it);
                else
                    ++it;
            }
        }
        if (ctx) DBdisplayLogAdd(ctx, "highlight reset");
        return 0;
    } catch (...) {
        return 0;
    }
}

// Looks for the angle in two places: first the line drawn as object (10, 0) of the drawing aids,
// then the variable HOR2. `isSet` tells a real angle of 0 from "not set", as both return 0.0.
double DBgetHorizont(WorkFile* ctx, int* isSet, int reserved) noexcept {
    (void)reserved;
    if (isSet) *isSet = 0;
    if (!ctx) return 0.0;
    try {
        if (DBSegment* s = DBsegmentFromID(ctx, SEG_DRAWING_AIDS)) {
            if (DBObject* o = DBobjectFromID2(s, 10, 0)) {
                DBString* str = DBfirstStringElementOfObject(o);
                DBPoint* a = str ? DBfirstPointOfString(str) : nullptr;
                DBPoint* b = a ? DBnextPointOfString(a) : nullptr;
                double ax, ay, bx, by;
                // Two points at the same place give no direction, so such a line is passed over
                // and the variable decides.
                if (b && pointXY(a, ax, ay) && pointXY(b, bx, by) && (ax != bx || ay != by)) {
                    if (isSet) *isSet = 1;
                    return GEOangle(ax, ay, bx, by);
                }
            }
        }
        // The default must be a value no angle has, because 0 is a valid setting. It is passed in
        // and compared unchanged, which is why an exact comparison is enough.
        const double unset = -1e300;
        double v = DBgetVariableDouble(ctx, "HOR2", unset, 8);
        if (v == unset || !std::isfinite(v)) return 0.0;
        if (isSet) *isSet = 1;
        return v;
    } catch (...) {
        return 0.0;
    }
}

// Puts displayObject behind a noexcept boundary: a null work file and an exception both end as a
// null result.
DBObject* DBnewDisplayObject(WorkFile* ctx) noexcept {
    try {
        return ctx ? displayObject(ctx) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// `style` packs two values: the low byte is the marker's style and the bits above it are its size,
// so 0x0203 means style 3 and size 2. The log gets the packed value as it was passed; a direct
// call of DBnewDisplayMarkerEx writes no marker line.
DBPointElement* DBnewDisplayMarker(WorkFile* ctx, double x, double y, int style) noexcept {
    DBPointElement* e = DBnewDisplayMarkerEx(ctx, x, y, style & 0xFF, style >> 8);
    if (e) {
        char line[128];
        std::snprintf(line, sizeof line, "marker %d %.6f %.6f", style, x, y);
        DBdisplayLogAdd(ctx, line);
    }
    return e;
}

DBPointElement* DBnewDisplayMarkerEx(WorkFile* ctx, double x, double y, int style, int size) noexcept {
    DBObject* o = DBnewDisplayObject(ctx);
    if (!o) return nullptr;
    double xyz[3] = {x, y, 0.0};
    DBPointElement* e = DBaddPointElement(o, xyz, 3, style, size & 0xFF, 0);
    // As with display strings, an object whose element could not be made is deleted again.
    if (!e) DBdeleteObjectReal(o);
    return e;
}

// Draws a line between two points as a display string of its own. It is all or nothing: if the
// string or one of its points fails, the whole object is deleted and null is returned.
DBString* DBnewDisplayVector(WorkFile* ctx, double x1, double y1, double x2, double y2, int colourMode,
                             uint32_t colour, int size, int type) noexcept {
    DBObject* o = DBnewDisplayObject(ctx);
    if (!o) return nullptr;
    DBString* s = DBaddString(o, 0, 0, 0);
    double a[3] = {x1, y1, 0.0};
    double b[3] = {x2, y2, 0.0};
    if (!s || !DBaddPointExisting(s, a, 3, 0, 0, 0) || !DBaddPointExisting(s, b, 1, 0, 0, 0)) {
        DBdeleteObjectReal(o);
        return nullptr;
    }
    StringSettings r{};
    // Reads the present settings first, so that the write below changes the line's look and hands
    // back the other values as they were.
    DBreturnStringSettings(s, &r, 1);
    // An `active` of -1 marks the look as the item's own; displayObjectItems and colourJson test
    // for it. A colour mode of 1 is stored as kind 5, one of the two kinds for which colourJson
    // gives out a colour, and other modes are stored as they come.
    r.lineColour.active = -1;
    r.lineColour.kind = static_cast<uint8_t>(colourMode == 1 ? 5 : colourMode);
    r.lineColour.lineType = static_cast<uint8_t>(type);
    r.lineColour.value = static_cast<int32_t>(colour);
    r.lineColour.size = static_cast<int16_t>(size);
    DBmodifyStringSettings(s, STM_DISPLAY, &r, 1);
    return s;
}

// Finds or creates each level in turn: segment, plan, object and string. Later calls therefore
// return the string that already exists, with whatever points it holds.
DBString* DBmakeConstructionBuffer(WorkFile* ctx) noexcept {
    if (!ctx) return nullptr;
    try {
        DBSegment* s = DBsegmentFromID(ctx, SEG_DRAWING_AIDS);
        if (!s) s = DBaddSegment(ctx, SEG_DRAWING_AIDS);
        if (!s) return nullptr;
        DBObject* o = DBobjectFromID2(s, kConstructionObject, CONSTRUCTION_BUFFER_ID);
        if (!o) {
            // The segment's first plan is used whatever its name; "$Construction" is made only in
            // a segment that has no plan at all.
            DBPlan* p = DBfirstPlanOfSegment(s);
            if (!p)
                p = DBaddPlan(s, "$Construction", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 0, 0, 0, 3, "",
                              0.01);
            if (!p) return nullptr;
            o = DBaddTempObject(p, nullptr, 0, kConstructionObject, CONSTRUCTION_BUFFER_ID);
            if (!o) return nullptr;
        }
        DBString* str = DBfirstStringElementOfObject(o);
        if (!str) str = DBaddString(o, 0, 0, 0);
        return str;
    } catch (...) {
        return nullptr;
    }
}

// The reading counterpart of DBmakeConstructionBuffer: it creates nothing and returns null while
// there is no buffer.
DBString* DBgetConstructionBuffer(WorkFile* ctx) noexcept {
    if (!ctx) return nullptr;
    DBSegment* s = DBsegmentFromID(ctx, SEG_DRAWING_AIDS);
    DBObject* o = s ? DBobjectFromID2(s, kConstructionObject, CONSTRUCTION_BUFFER_ID) : nullptr;
    return o ? DBfirstStringElementOfObject(o) : nullptr;
}

// Returns 0 for success and 1 for failure, unlike the identification calls, which return the
// number of hits. The outputs are optional.
int DBconvertToCoordinates(WorkFile* ctx, const char* text, int* kind, double* x, double* y,
                           int reserved) noexcept {
    if (!text) return 1;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    // A reference to a point, written "#PTR_..." in any case, is resolved through the database;
    // the reference is passed on without its "#". Other text is left to SYSconvertToCoordinate and
    // its return code.
    if (p[0] == '#' && SYSstrncasecmp(p + 1, "PTR_", 4) == 0) {
        DBPoint* point = DBcast<DBPoint>(SYSparseObjectRef(ctx, p + 1, PT_POINT));
        double px, py;
        if (!point || !pointXY(point, px, py)) return 1;
        if (kind) *kind = 3;
        if (x) *x = px;
        if (y) *y = py;
        return 0;
    }
    return SYSconvertToCoordinate(p, kind, x, y, reserved);
}

// Asks for a position and looks for a knot there, returning 1 for an answer and 0 otherwise. The
// bits of `mode` say which further arguments follow, and they must be passed in exactly the order
// in which they are read below: a missing or additional one shifts all that come after it.
int SYSidentifyCoordinate(WorkFile* ctx, double* x, double* y, DBPoint** point, uint32_t mode, ...) noexcept {
    int masks[4] = {-1, -1, -1, -1};
    const char* prompt = nullptr;
    int marker = -1;
    double* pickX = nullptr;
    double* pickY = nullptr;
    int* status = nullptr;
    DBString* restrictTo = nullptr;
    double tolerance = 0.0;
    va_list ap;
    va_start(ap, mode);
    // The bits 0x20, 0x40, 0x80 and 0x100 each announce a mask, for the position kinds 1 to 4 in
    // that order. A mask that is not passed stays -1.
    for (int i = 0; i < 4; ++i)
        if (mode & (0x20u << i)) masks[i] = va_arg(ap, int);
    if (mode & 0x200u) prompt = va_arg(ap, const char*);
    if (mode & 0x8000u) marker = va_arg(ap, int);
    if (mode & 0x10000000u) {
        pickX = va_arg(ap, double*);
        pickY = va_arg(ap, double*);
    }
    // Either of the two bits announces the status pointer; with both set it is still read only
    // once.
    if (mode & 0x28000000u) status = va_arg(ap, int*);
    if (mode & 0x80000000u) {
        // A second word of flags that announces arguments of its own, again read in a fixed order.
        // The last ones are fetched but their values are not used.
        int flags = va_arg(ap, int);
        if (flags & 0x04) restrictTo = va_arg(ap, DBString*);
        if (flags & 0x08) tolerance = va_arg(ap, double);
        if (flags & 0x20) (void)va_arg(ap, double*);
        if (flags & 0x40) {
            (void)va_arg(ap, void*);
            (void)va_arg(ap, void*);
        }
    }
    va_end(ap);
    // Without any mask bit every way identifies knots of every kind, as the plain coordinate prompts expect.
    if (!(mode & 0x1E0u))
        for (int& m : masks)
            m = 0x3F;
    // Set before the first question so that every early return leaves a defined result: no point
    // and status 5. x and y are not touched until a position has been read.
    if (point) *point = nullptr;
    if (status) *status = 5;
    try {
        IOPipes* pipes = DBgetIOpipes(ctx);
        if (!pipes) return 0;
        bool quiet = (mode & 0x02u) || (getEcho(ctx) & ECHO_SILENT);
        // A position is asked for, as SYSgetCoordinate asks: the screen shows a position question (a click
        // answers it) while the main thread waits.
        tervalo::core::PositionWait waiting(pipes);
        char line[1024];
        // An answer that cannot be used, such as unreadable text or a point of another string than
        // the wanted one, leads to the same question again. A failed read or an empty line ends
        // the loop with 0.
        for (;;) {
            if (prompt && *prompt && !quiet) IOputs(pipes, prompt);
            if (IOgetText(ctx, line, sizeof line) < 0) return 0;
            const char* p = line;
            while (*p == ' ' || *p == '\t')
                ++p;
            if (!*p) return 0;
            if (p[0] == '#' && SYSstrncasecmp(p + 1, "PTR_", 4) == 0) {
                DBPoint* named = DBcast<DBPoint>(SYSparseObjectRef(ctx, p + 1, PT_POINT));
                double px, py;
                if (!named || !pointXY(named, px, py)) continue; // not a live point: asked again
                if (restrictTo && DBownerOfPoint(named) != restrictTo) continue;
                // A point that is named directly reports kind 3, as in DBconvertToCoordinates, and
                // skips the search for knots altogether.
                if (status) *status = 3;
                if (x) *x = px;
                if (y) *y = py;
                if (point) *point = named;
                if (marker >= 0) DBnewDisplayMarker(ctx, px, py, marker);
                return 1;
            }
            int kind = 0;
            double px = 0.0, py = 0.0;
            if (SYSconvertToCoordinate(p, &kind, &px, &py) != 0) continue;
            if (status) *status = kind;
            // Also keeps the index into `masks` within 0 to 3. The status already holds the kind,
            // so the caller can tell this return from an empty answer.
            if (kind < 1 || kind > 4) return 0;
            // The position goes out even if no knot is found later. When one is found, x and y are
            // replaced by its coordinates, while pickX and pickY keep the position that was given.
            if (x) *x = px;
            if (y) *y = py;
            if (pickX) *pickX = px;
            if (pickY) *pickY = py;
            int mask = masks[kind - 1];
            // A kind whose mask was not passed although others were is not searched: the caller
            // gets 0 together with the position and the kind.
            if (mask < 0) return 0;
            DBPoint* hits[100] = {};
            int n = 100;
            // `n` goes in as the capacity and comes back as the number of hits. They are sorted by
            // distance, so the first one that belongs to the wanted string is the nearest of those
            // returned.
            DBidentifyObjectUsingKnots(ctx, px, py, tolerance, &n, hits, static_cast<uint32_t>(mask),
                                       nullptr);
            DBPoint* found = nullptr;
            for (int i = 0; i < n && !found; ++i)
                if (!restrictTo || DBownerOfPoint(hits[i]) == restrictTo) found = hits[i];
            if (!found) {
                // A caller that asks for no item wants the position: a given position is the answer.
                if (point) return 0;
                if (marker >= 0) DBnewDisplayMarker(ctx, px, py, marker);
                return 1;
            }
            double fx, fy;
            if (!pointXY(found, fx, fy)) return 0;
            if (x) *x = fx;
            if (y) *y = fy;
            if (point) *point = found;
            if (marker >= 0) DBnewDisplayMarker(ctx, fx, fy, marker);
            return 1;
        }
    } catch (...) {
        return 0;
    }
}

namespace {
// The texts a running band shows as its live labels, by band.
std::mutex g_bandTextLock;
// bandLabels enters the texts under the band's address and bandLabelsGone takes them out. The
// addresses are only compared in shownByBand, so a text may be deleted while it is listed.
std::unordered_map<const void*, std::vector<const DBText*>> g_bandTexts;

bool shownByBand(const DBText* t) {
    std::lock_guard g(g_bandTextLock);
    for (const auto& [band, texts] : g_bandTexts)
        if (std::find(texts.begin(), texts.end(), t) != texts.end()) return true;
    return false;
}

// The points of a string as a JSON list of [x, y]; `points` counts them.
std::string stringPoints(DBString* s, std::size_t& points) {
    // The opening bracket is already there, so a length above 1 means that an entry has been
    // written and the next one needs a comma. The other list builders below use the same test, so
    // their callers must start each list with "[" and close it themselves.
    std::string out = "[";
    char xy[80];
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        double x, y;
        if (!pointXY(p, x, y)) continue;
        std::snprintf(xy, sizeof xy, "%s[%.12g,%.12g]", out.size() > 1 ? "," : "", x, y);
        out += xy;
        ++points;
    }
    return out + "]";
}

// Appends one [x, y, icon] entry to an open list and counts it as one position.
void marker(std::string& markers, double x, double y, int icon, std::size_t& points) {
    char m[96];
    std::snprintf(m, sizeof m, "%s[%.12g,%.12g,%d]", markers.size() > 1 ? "," : "", x, y, icon);
    markers += m;
    ++points;
}

// The look of an object on the screen: its strings as lines, its point elements and symbols (a boundary
// point's) as markers.
void objectItems(DBObject* o, std::string& lines, std::string& markers, std::size_t& points) {
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
        lines += (lines.size() > 1 ? "," : "") + stringPoints(s, points);
    for (DBPointElement* e = DBfirstPointElementOfObject(o); e; e = DBnextPointElementOfObject(e)) {
        PointelementSettings r{};
        if (DBreturnPointelementSettings(e, &r) == 0) marker(markers, r.x, r.y, r.icon, points);
    }
    for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
        SymbolSettings r{};
        // A symbol goes out with icon 0, so the page learns its place but not its look.
        if (DBreturnSymbolSettings(y, &r, 1) == 0) marker(markers, r.x, r.y, 0, points);
    }
}

// Display lengths (1/100 mm, as the plot's line widths and text heights) in pixels of the page's 96 dpi.
int pagePixels(int hundredthsMm, int fallback) {
    // An inch has 2540 hundredths of a millimetre, so a text height of 250 gives 250 * 96 / 2540 =
    // 9.4, rounded to 9 pixels. A line width of 35 gives 1. Zero and negative sizes take the
    // fallback, and the result stays between 1 and 200.
    if (hundredthsMm <= 0) return fallback;
    return std::clamp(static_cast<int>(std::lround(hundredthsMm * 96.0 / 2540.0)), 1, 200);
}

// A colour set as "#rrggbb" when it is the item's own, else null: the page keeps its display colour.
std::string colourJson(const ColourSet& c) {
    if (c.active != -1 || (c.kind != 5 && c.kind != 6)) return "null";
    DrawStyle style{};
    tervalo::core::plot::ownColour(c, style);
    char text[16];
    // Padding to six digits keeps leading zeros, so that pure blue comes out as "#0000ff". The
    // quotes are part of the text, because the other outcome is a bare null.
    std::snprintf(text, sizeof text, "\"#%06x\"", tervalo::core::plot::rgbOf(style));
    return text;
}

// The display items the commands made: strings with their own colour, width and line type, markers with
// their kind and size, texts with their colour and height. `looks` runs beside `lines`, one per line.
void displayObjectItems(DBObject* o, std::string& lines, std::string& looks, std::string& markers,
                        std::string& texts, std::size_t& points) {
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
        // If the settings cannot be read, the zeros remain: no colour of its own, line type 0 and
        // the fallback width of 2 pixels.
        StringSettings ss{};
        DBreturnStringSettings(s, &ss, 1);
        char tail[64];
        std::snprintf(tail, sizeof tail, ",%d,%d]", pagePixels(ss.lineColour.size, 2),
                      ss.lineColour.active == -1 ? ss.lineColour.lineType : 0);
        const std::string look = "[" + colourJson(ss.lineColour) + tail;
        // A point without connection starts a line of its own (the rings of a view frame are one string).
        std::string line;
        // Writes the collected line and its look together, which keeps the two lists at the same
        // length and index. An empty line writes neither, so the call before the very first point
        // has no effect.
        auto flush = [&] {
            if (line.empty()) return;
            lines += (lines.size() > 1 ? ",[" : "[") + line + "]";
            looks += (looks.size() > 1 ? "," : "") + look;
            line.clear();
        };
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings r{};
            if (DBreturnPointSettings(p, &r, 1) != 0) continue;
            if (r.linkCode == 3) flush();
            char xy[80];
            std::snprintf(xy, sizeof xy, "%s[%.12g,%.12g]", line.empty() ? "" : ",", r.x, r.y);
            line += xy;
            ++points;
        }
        // The last line has no starting point after it to trigger the flush, so it is written
        // here.
        flush();
    }
    for (DBPointElement* e = DBfirstPointElementOfObject(o); e; e = DBnextPointElementOfObject(e)) {
        PointelementSettings r{};
        if (DBreturnPointelementSettings(e, &r) != 0) continue;
        char m[128];
        std::snprintf(m, sizeof m, "%s[%.12g,%.12g,%d,%d]", markers.size() > 1 ? "," : "", r.x, r.y, r.icon,
                      r.sizeAndReference & 0xFF);
        markers += m;
        ++points;
    }
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
        TextSettings ts{};
        // A text that a band shows as a live label is left out, as it would otherwise appear a
        // second time with its resting words.
        if (DBreturnTextSettings(t, &ts) != 0 || shownByBand(t)) continue;
        // The text as it shows: an attribute text's placeholders expanded.
        int length = 0;
        // The first call asks for the length only; the second fills a buffer with room for the
        // terminating zero, which the last resize cuts off. If either call fails the words stay
        // empty, but the text is still listed.
        std::string words;
        if (DBreturnExpandedText(t, &length, nullptr) == 0 && length > 0) {
            words.resize(static_cast<std::size_t>(length) + 1);
            int room = length + 1;
            if (DBreturnExpandedText(t, &room, words.data()) != 0) room = 0;
            words.resize(static_cast<std::size_t>(std::max(room, 0)));
        }
        char at[96];
        std::snprintf(at, sizeof at, "[%.12g,%.12g,", ts.x, ts.y);
        char angle[40];
        std::snprintf(angle, sizeof angle, ",%.6f]", static_cast<double>(ts.angle));
        texts += (texts.size() > 1 ? "," : "") + std::string(at) + tervalo::core::jsonText(words) + "," +
                 colourJson(ts.lineColour) + "," + std::to_string(pagePixels(ts.size, 12)) + angle;
        ++points;
    }
}

// The positions of the selection's look the page is given; the objects beyond are counted only.
constexpr std::size_t kSelectionPoints = 200000;
} // namespace

namespace tervalo::core {

// Appends the look of one item to the open lists: lines for strings, markers for points and point
// elements, both for an object. Unlike displayObjectItems it gives no colours or widths.
void itemLook(DBItem* item, std::string& lines, std::string& markers, std::size_t& points) {
    if (!item) return;
    switch (DBreturnPointerTyp(item)) {
    case PT_OBJECT:
        objectItems(reinterpret_cast<DBObject*>(item), lines, markers, points);
        return;
    case PT_STRING:
        lines += (lines.size() > 1 ? "," : "") + stringPoints(reinterpret_cast<DBString*>(item), points);
        return;
    case PT_POINT: {
        double x, y;
        if (pointXY(reinterpret_cast<DBPoint*>(item), x, y)) marker(markers, x, y, 0, points);
        return;
    }
    case PT_POINTELEMENT: {
        PointelementSettings r{};
        if (DBreturnPointelementSettings(reinterpret_cast<DBPointElement*>(item), &r) == 0)
            marker(markers, r.x, r.y, r.icon, points);
        return;
    }
    default: {
        // A text, a symbol or another element: the outline of its extent.
        ExtentRect e{};
        // An extent whose maximum lies below its minimum encloses nothing, so no outline is drawn.
        if (DBreturnExtent(item, &e) != 0 || e.xmax < e.xmin || e.ymax < e.ymin) return;
        char box[400];
        std::snprintf(box, sizeof box,
                      "%s[[%.12g,%.12g],[%.12g,%.12g],[%.12g,%.12g],[%.12g,%.12g],[%.12g,%.12g]]",
                      lines.size() > 1 ? "," : "", e.xmin, e.ymin, e.xmax, e.ymin, e.xmax, e.ymax, e.xmin,
                      e.ymax, e.xmin, e.ymin);
        lines += box;
        // Five positions for four corners, because the first is repeated to close the outline.
        points += 5;
    }
    }
}

// Appends the straight connections from a string point to its neighbours, at most two, each ending
// at the point itself. A point of any other element, or one that cannot be read, adds nothing.
void pointStretch(DBPoint* point, std::string& stretch, std::size_t& points) {
    PointSettings at{};
    DBElement* owner = point ? DBownerOfPoint(point) : nullptr;
    if (!owner || DBreturnPointerTyp(owner) != PT_STRING || DBreturnPointSettings(point, &at, 1) != 0) return;
    auto segment = [&](DBPoint* from) {
        PointSettings r{};
        if (DBreturnPointSettings(from, &r, 1) != 0) return;
        char s[160];
        std::snprintf(s, sizeof s, "%s[[%.12g,%.12g],[%.12g,%.12g]]", stretch.size() > 1 ? "," : "", r.x, r.y,
                      at.x, at.y);
        stretch += s;
        points += 2;
    };
    // Link code 3: the point is not connected to the one before it.
    if (DBPoint* before = DBpreviousPointOfString(point); before && at.linkCode != 3) segment(before);
    // A link code describes the connection to the point before it. So the piece before is decided
    // by this point's code, and the piece after by the code of the following point.
    if (DBPoint* after = DBnextPointOfString(point)) {
        PointSettings r{};
        if (DBreturnPointSettings(after, &r, 1) == 0 && r.linkCode != 3) segment(after);
    }
}

// Collects the live labels of a running band: the texts in those display objects whose points are
// being dragged. They are remembered under `band`, which hides them from displayItemsJson until
// bandLabelsGone is called with the same address.
void bandLabels(WorkFile* ctx, const void* band, const std::vector<const DBPoint*>& dragged,
                std::string& labels) {
    DBSegment* display = ctx ? DBsegmentFromID(ctx, SEG_REGISTER_AND_DISPLAY) : nullptr;
    if (!display) return;
    std::vector<DBObject*> objects;
    for (const DBPoint* p : dragged) {
        DBElement* s = DBownerOfPoint(const_cast<DBPoint*>(p));
        DBObject* o = s ? DBownerOfElement(s) : nullptr;
        // Objects outside the display segment are passed over. The search in the list keeps an
        // object with several dragged points from giving its labels more than once.
        if (o && DBownerOfObject(o) == display &&
            std::find(objects.begin(), objects.end(), o) == objects.end())
            objects.push_back(o);
    }
    std::vector<const DBText*> texts;
    for (DBObject* o : objects)
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            std::string parts = liveTextParts(t, dragged);
            TextSettings ts{};
            // A text without live parts does not change with the band. It is not entered in the
            // list and so goes on being shown as an ordinary display text.
            if (parts.empty() || DBreturnTextSettings(t, &ts) != 0) continue;
            char at[160];
            std::snprintf(at, sizeof at, "{\"x\":%.12g,\"y\":%.12g,\"angle\":%.6f,\"colour\":", ts.x, ts.y,
                          static_cast<double>(ts.angle));
            labels += (labels.size() > 1 ? "," : "") + std::string(at) + colourJson(ts.lineColour) +
                      ",\"size\":" + std::to_string(pagePixels(ts.size, 12)) + ",\"parts\":" + parts + "}";
            texts.push_back(t);
        }
    if (texts.empty()) return;
    std::lock_guard g(g_bandTextLock);
    // Replaces what the band had listed before, so repeated calls during one drag do not pile up
    // entries.
    g_bandTexts[band] = std::move(texts);
}

// Makes the band's texts ordinary display texts again. A band that listed none has no entry, and
// the call then does nothing.
void bandLabelsGone(const void* band) {
    std::lock_guard g(g_bandTextLock);
    g_bandTexts.erase(band);
}

// Builds the whole display state as one JSON object: the items of the "$Display" plan, the
// highlighted objects and strings, and the selection. Each list is opened here, filled by the
// helpers and closed in the return statement. With a null work file the lists come out empty.
std::string displayItemsJson(WorkFile* ctx) {
    std::string lines = "[", looks = "[", markers = "[", texts = "[", highlighted = "[";
    std::size_t points = 0;
    if (DBSegment* seg = ctx ? DBsegmentFromID(ctx, SEG_REGISTER_AND_DISPLAY) : nullptr)
        if (DBPlan* plan = DBplanOfSegmentByName(seg, "$Display"))
            for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
                displayObjectItems(o, lines, looks, markers, texts, points);
    std::vector<const DBItem*> items;
    {
        // Only the handles are copied under the lock, and the items are read after it is released.
        // Modes 0 and 9 are not shown; 9 is the visited mark.
        std::lock_guard g(g_highlightLock);
        for (const auto& [item, mode] : highlights())
            if (mode != 0 && mode != 9) items.push_back(item);
    }
    // itemLook needs a list for markers, but highlights go out as lines only, so what lands here
    // is thrown away.
    std::string unused = "[";
    for (const DBItem* item : items) {
        // The registry first: a highlighted handle may be gone.
        uint16_t kind = DBreturnPointerTyp(item);
        // The map holds the highlights of every work file, so those with another root are skipped
        // here, as are items that are neither objects nor strings.
        if ((kind != PT_OBJECT && kind != PT_STRING) || DBgetAnyOwner(item, PT_ROOT) != ctx) continue;
        itemLook(const_cast<DBItem*>(item), highlighted, unused, points);
    }
    // The selection's look: the selected objects' lines and markers, up to what the page can take.
    std::string selected = "[", selectedMarkers = "[";
    std::size_t shown = 0, count = 0;
    for (DBObject* o = ctx ? DBfirstObjectOfSelectionList(ctx) : nullptr; o;
         o = DBnextObjectOfSelectionList(o)) {
        ++count;
        // The limit is tested before an object and not within it, so the object that crosses it is
        // still written whole: at 199999 positions the next one goes out completely. After that
        // only the count goes on.
        if (shown < kSelectionPoints) objectItems(o, selected, selectedMarkers, shown);
    }
    return "{\"lines\":" + lines + "],\"lineLooks\":" + looks + "],\"markers\":" + markers +
           "],\"texts\":" + texts + "],\"highlights\":" + highlighted + "],\"selected\":" + selected +
           "],\"selectedMarkers\":" + selectedMarkers + "],\"selectedCount\":" + std::to_string(count) + "}";
}

} // namespace tervalo::core
