// The strip hatch of an embankment: lines start on the upper edge at a regular spacing, run at an angle to it
// and end where they first meet the lower edge (or the upper edge again); neighbouring lines that cross are
// cut at their crossing; every second line can be shortened. Also the finding of the two edges: the first
// two strings of an object, two picked strings, or the halves of one closed string.
#include <cmath>
#include <cstdio>

#include "annotation/anno_common.h"
#include "annotation/hatch.h"
#include "edit.h"
#include "support/raba/objrefdb.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr double kHalfPi = 1.5707963267948966;
const char* const kSection = "SCH";

// The start (x1, y1) lies on the upper edge and is never moved. (x2, y2) merely gives the
// direction until `bounded` is set and is the real end from then on; a line still unbounded when
// the strings are written is not drawn.
struct HLine {
    double x1, y1, x2, y2;
    bool bounded;
    std::vector<int> crossings;  // records in ascending parameter
};

// Each crossing is stored as two records, one per line, with the same point but its own parameter
// t along the owner. `partner` is the index of the twin record and `owner` an index into the line
// list, so lines must not be inserted or erased while the records are in use.
struct Record {
    double x, y, t;
    int owner, partner;
};

// The hatch lines in list order with their crossing records.
struct LineList {
    std::vector<HLine> lines;
    // Records are only appended. Removing a crossing takes its index out of the lines' lists, so
    // indices held elsewhere stay valid.
    std::vector<Record> records;
};

bool xy(DBPoint* p, double& x, double& y) {
    return p && objref_pointXY(p, &x, &y);
}

// Gives the arc's radius with a sign for the direction in which it runs from a to b, so callers
// can step the angle by length / r and move along the arc either way round. False when the three
// points give no arc.
bool arcOf(double ax, double ay, double mx, double my, double bx, double by, double& cx, double& cy, double& r) {
    if (!raba_arcFrom3Points(ax, ay, mx, my, bx, by, &cx, &cy, &r)) return false;
    r *= raba_arcDirection(ax, ay, mx, my, bx, by, cx, cy);
    return r != 0.0;
}

// ---- Generation ----

// Lines along U, in generation order (the first at U's first point).
std::vector<HLine> hatch_generateLines(WorkFile* ctx, DBString* edge, double e, double alpha) {
    std::vector<HLine> out;
    // The distance still to go from the start of the current piece to the next hatch line. It
    // starts at 0, which puts a line on the first point, and is handed from piece to piece so that
    // the spacing runs on around the vertices.
    double carried = 0;
    DBPoint* prev = DBfirstPointOfString(edge);
    auto straight = [&](double ax, double ay, double bx, double by) {
        double gx = bx - ax, gy = by - ay, m = raba_vectorLength(gx, gy);
        // A piece shorter than the distance to go gets no line and only uses up part of it. As
        // `carried` is not negative, this also catches a piece of no length before the divisions
        // by m.
        if (carried >= m) {
            carried -= m;
            return;
        }
        double delta = raba_bearing(ax, ay, bx, by) + alpha;
        double cx = ax + gx * carried / m, cy = ay + gy * carried / m;
        // With e = 4, m = 10 and nothing carried, g is 2: lines start at 0, 4 and 8, and 12 - 10 =
        // 2 is carried into the next piece. With m = 8 the end point gets a line and a full 4 is
        // carried, so the vertex is not used twice.
        int g = static_cast<int>((m - carried) / e);
        double sx = gx * e / m, sy = gy * e / m;
        for (int k = 0; k <= g; ++k) {
            double px = cx + k * sx, py = cy + k * sy;
            out.push_back({px, py, px + std::cos(delta), py + std::sin(delta), false, {}});
        }
        carried = e * (g + 1) - m + carried;
    };
    auto arc = [&](double ax, double ay, double mx, double my, double bx, double by) {
        double cx, cy, r;
        if (!arcOf(ax, ay, mx, my, bx, by, cx, cy, r)) return;
        double lambda = raba_arcLength(cx, cy, r, ax, ay, bx, by);
        if (carried >= lambda) {
            carried -= lambda;
            return;
        }
        // Added to the bearing from the centre, this gives the direction of travel along the arc
        // (a quarter turn to the side given by the sign of r) turned by alpha, which matches the
        // straight pieces.
        double omega = raba_sign(r) * kHalfPi + alpha;
        double phi = raba_bearing(cx, cy, ax, ay) + carried / r;
        int g = static_cast<int>((lambda - carried) / e);
        // The signed radius makes phi grow or shrink with the direction of the arc.
        double dphi = e / r;
        for (int k = 0; k <= g; ++k, phi += dphi) {
            double px = cx + std::fabs(r) * std::cos(phi), py = cy + std::fabs(r) * std::sin(phi);
            out.push_back({px, py, px + std::cos(phi + omega), py + std::sin(phi + omega), false, {}});
        }
        carried = e * (g + 1) - lambda + carried;
    };
    for (DBPoint* q = prev ? DBnextPointOfString(prev) : nullptr; q; q = DBnextPointOfString(q)) {
        double ax, ay, qx, qy;
        if (!xy(prev, ax, ay) || !xy(q, qx, qy)) break;
        int code = objref_pointLinkCode(q);
        if (code == 1) {
            straight(ax, ay, qx, qy);
        } else if (code == 2) {
            DBPoint* end = DBnextPointOfString(q);
            double ex, ey;
            // An arc takes two points, its middle and its end, both with link code 2. Without a
            // proper end the walk stops and the lines made so far are returned.
            if (!end || objref_pointLinkCode(end) != 2 || !xy(end, ex, ey)) {
                SYSmessageShow(ctx, kSection, 106);
                break;
            }
            arc(ax, ay, qx, qy, ex, ey);
            q = end;
        } else if (code != 3 && code != 4) {
            SYSmessageShow(ctx, kSection, 110);
        }
        // After an arc q already stands on its end, so the next piece starts there. A point with
        // code 3 or 4 only moves the start: `carried` is untouched, and the spacing continues
        // behind the gap as if the gap had no length.
        prev = q;
    }
    return out;
}

// ---- Clipping ----

bool isZero(double v) {
    return std::fabs(v) < raba_tolerance();
}

// An accepted crossing becomes the line's end when it lies nearer to the start than the end so far.
void hatch_acceptEnd(HLine& l, double x, double y) {
    // The lines start on the upper edge, so clipping against that edge also finds the start
    // itself. Taking it as the end would leave a line of no length.
    if (raba_pointsEqual(x, y, l.x1, l.y1)) return;
    if (!l.bounded) {
        // The first crossing is taken at whatever distance; a later one counts only if it lies on
        // the line as it now stands. The nearest crossing on that side therefore wins, whatever
        // the order of the edge's pieces.
        l.x2 = x, l.y2 = y, l.bounded = true;
    } else if (raba_pointOnSegment(x, y, l.x1, l.y1, l.x2, l.y2)) {
        l.x2 = x, l.y2 = y;
    }
}

// The position of a crossing along the line's defining vector, measured in x (in y for a vertical line).
bool alongLine(const HLine& l, double x, double y, double& d) {
    if (raba_pointsEqual(l.x1, l.y1, l.x2, l.y2)) return false;
    if (raba_equalTol(l.x1, l.x2)) d = (y - l.y1) / (l.y2 - l.y1);
    else d = (x - l.x1) / (l.x2 - l.x1);
    return true;
}

// Lets each piece of the edge shorten the lines. The sign of dv chooses the side of the start on
// which an unbounded line may end, zero allows both. Calls for several edges can follow one
// another, since a line that is already bounded can only become shorter.
void hatch_clipToEdge(WorkFile* ctx, std::vector<HLine>& lines, DBString* edge, double dv) {
    DBPoint* prev = DBfirstPointOfString(edge);
    if (!prev) {
        SYSmessageShow(ctx, kSection, 106);
        return;
    }
    for (DBPoint* q = DBnextPointOfString(prev); q; q = DBnextPointOfString(q)) {
        double ax, ay, qx, qy;
        if (!xy(prev, ax, ay) || !xy(q, qx, qy)) return;
        int code = objref_pointLinkCode(q);
        if (code == 1) {
            for (HLine& l : lines) {
                double x, y, t, u;
                // A bounded line is intersected as a segment, so its side is already settled. An
                // unbounded one is endless both ways and its parameter must agree with dv: for dv
                // = -1 a crossing at t = -3 gives 3 and is taken, one at t = 2 gives -2 and is
                // refused.
                int n = l.bounded ? GEOintersectLineLine(l.x1, l.y1, l.x2, l.y2, ax, ay, qx, qy, &x, &y, &t, &u)
                                  : GEOintersectStraightLine(l.x1, l.y1, l.x2, l.y2, ax, ay, qx, qy, &x, &y, &t, &u);
                if (n == 1 && (isZero(dv) || l.bounded || dv * t > 0)) hatch_acceptEnd(l, x, y);
            }
        } else if (code == 2) {
            DBPoint* end = DBnextPointOfString(q);
            double ex, ey, cx, cy, r;
            if (!end || objref_pointLinkCode(end) != 2 || !xy(end, ex, ey)) {
                SYSmessageShow(ctx, kSection, 107);
                return;
            }
            if (arcOf(ax, ay, qx, qy, ex, ey, cx, cy, r)) {
                for (HLine& l : lines) {
                    double x[2], y[2];
                    int n = l.bounded
                                ? raba_intersectSegmentArc(l.x1, l.y1, l.x2, l.y2, cx, cy, r, ax, ay, ex, ey, &x[0],
                                                           &y[0], &x[1], &y[1])
                                : raba_intersectLineArc(l.x1, l.y1, l.x2, l.y2, cx, cy, r, ax, ay, ex, ey, &x[0],
                                                        &y[0], &x[1], &y[1]);
                    for (int i = 0; i < n && i < 2; ++i) {
                        double d = 0;
                        // `bounded` is read afresh for both crossings of the arc. Once the first
                        // is accepted, the second skips the side test, and hatch_acceptEnd takes
                        // it only if it lies on the segment just set.
                        bool ok = isZero(dv) || l.bounded || (alongLine(l, x[i], y[i], d) && dv * d > 0);
                        if (ok) hatch_acceptEnd(l, x[i], y[i]);
                    }
                }
            }
            q = end;
        } else if (code != 3 && code != 4) {
            SYSmessageShow(ctx, kSection, 110);
            return;
        }
        prev = q;
    }
}

int boundedCount(const std::vector<HLine>& lines) {
    int n = 0;
    for (const HLine& l : lines)
        n += l.bounded ? 1 : 0;
    return n;
}

// Tries both sides on trial lines and counts those that find an end. If the counts on the lower
// edge differ by more than 2, the side with more hits wins: 12 ahead and 3 behind give 1.
// Otherwise the side that runs into the upper edge less often wins, and a tie gives 0, which
// allows both sides.
double hatch_autoDirection(WorkFile* ctx, DBString* upper, DBString* lower, double e, double alpha) {
    std::vector<HLine> a = hatch_generateLines(ctx, upper, e, alpha), b = a;
    hatch_clipToEdge(ctx, a, lower, 1);
    hatch_clipToEdge(ctx, b, lower, -1);
    int na = boundedCount(a), nb = boundedCount(b);
    if (std::abs(nb - na) > 2) return na < nb ? -1 : 1;
    // The first round has changed the ends of the trial lines, so the second needs fresh ones.
    a = hatch_generateLines(ctx, upper, e, alpha), b = a;
    hatch_clipToEdge(ctx, a, upper, 1);
    hatch_clipToEdge(ctx, b, upper, -1);
    na = boundedCount(a), nb = boundedCount(b);
    return na < nb ? 1 : na > nb ? -1 : 0;
}

// ---- Spreading the ends along the lower edge (/SMART) ----

void hatch_spreadEndsAlongEdge(WorkFile* ctx, std::vector<HLine>& lines, DBString* lower) {
    int n = static_cast<int>(lines.size());
    DBPoint* first = DBfirstPointOfString(lower);
    DBPoint* last = DBlastPointOfString(lower);
    if (n < 2 || !first || !last) return;
    // n lines have n - 1 gaps between them: for four lines and an edge of length 30, e2 is 10 and
    // the ends fall at 0, 10, 20 and 30.
    double e2 = raba_lengthBetweenPoints(ctx, first, last, true) / (n - 1);
    if (!(e2 > 0)) return;
    std::size_t current = 0;
    bool stop = false;
    // Ends are dealt out by list index, the first to the line at the front, so the list must still
    // be in generation order here. A position beyond the last line stops the walk.
    auto place = [&](double x, double y) {
        if (stop) return;
        if (current >= lines.size()) {
            SYSmessageShow(ctx, kSection, 106);
            stop = true;
            return;
        }
        lines[current].x2 = x, lines[current].y2 = y, lines[current].bounded = true;
        ++current;
    };
    // Positions every e2 along the edge from its first point, by the generation's walk; the tolerance keeps
    // the last position, which falls on the edge's end, from being lost to rounding.
    double carried = 0, slack = raba_tolerance();
    DBPoint* prev = first;
    for (DBPoint* q = DBnextPointOfString(prev); q && !stop; q = DBnextPointOfString(q)) {
        double ax, ay, qx, qy;
        if (!xy(prev, ax, ay) || !xy(q, qx, qy)) break;
        int code = objref_pointLinkCode(q);
        if (code == 1) {
            double m = raba_distance(ax, ay, qx, qy);
            if (carried < m + slack && m > 0) {
                // With m = 10 and e2 = 10, a quotient a hair below 1 would be cut to 0 and the
                // position at the vertex would be missed.
                int g = static_cast<int>((m - carried + slack) / e2);
                for (int k = 0; k <= g; ++k) {
                    double s = (carried + k * e2) / m;
                    place(ax + (qx - ax) * s, ay + (qy - ay) * s);
                }
                carried = e2 * (g + 1) - m + carried;
            } else {
                carried -= m;
            }
        } else if (code == 2) {
            DBPoint* end = DBnextPointOfString(q);
            double ex, ey, cx, cy, r;
            if (!end || objref_pointLinkCode(end) != 2 || !xy(end, ex, ey)) {
                SYSmessageShow(ctx, kSection, 106);
                break;
            }
            if (arcOf(ax, ay, qx, qy, ex, ey, cx, cy, r)) {
                double lambda = raba_arcLength(cx, cy, r, ax, ay, ex, ey);
                if (carried < lambda + slack) {
                    int g = static_cast<int>((lambda - carried + slack) / e2);
                    double phi = raba_bearing(cx, cy, ax, ay) + carried / r;
                    for (int k = 0; k <= g; ++k, phi += e2 / r)
                        place(cx + std::fabs(r) * std::cos(phi), cy + std::fabs(r) * std::sin(phi));
                    carried = e2 * (g + 1) - lambda + carried;
                } else {
                    carried -= lambda;
                }
            }
            q = end;
        } else if (code != 3 && code != 4) {
            SYSmessageShow(ctx, kSection, 110);
        }
        prev = q;
    }
}

// ---- Crossings between the lines ----

void insertRecord(LineList& list, int line, int rec) {
    std::vector<int>& c = list.lines[line].crossings;
    auto it = c.begin();
    // Keeps the list in ascending t; a record with an equal t goes behind those already there.
    while (it != c.end() && list.records[*it].t <= list.records[rec].t)
        ++it;
    c.insert(it, rec);
}

// Only the owner's list changes. The record itself stays readable, which the cutting below relies
// on.
void removeRecord(LineList& list, int rec) {
    std::vector<int>& c = list.lines[list.records[rec].owner].crossings;
    for (auto it = c.begin(); it != c.end(); ++it)
        if (*it == rec) {
            c.erase(it);
            return;
        }
}

// Keeps the rule that a crossing is listed either at both of its lines or at neither.
void removeWithPartner(LineList& list, int rec) {
    int partner = list.records[rec].partner;
    removeRecord(list, rec);
    if (partner >= 0) removeRecord(list, partner);
}

void removeAll(LineList& list, int line) {
    while (!list.lines[line].crossings.empty())
        removeWithPartner(list, list.lines[line].crossings.front());
}

bool coincide(const Record& a, const Record& b, double tau) {
    return GEOcmpPointsWithTolerance(a.x, a.y, b.x, b.y, tau) != 0;
}

// Cuts pairs of lines at a crossing that comes first on both. Whatever lies beyond the cut is no
// longer drawn, so the crossings there are removed from their other lines as well. That can bring
// a new crossing to the front elsewhere, so the caller repeats this until it returns false.
bool cutMutualFirst(LineList& list, double tau) {
    bool changed = false;
    for (std::size_t li = 0; li < list.lines.size(); ++li) {
        if (list.lines[li].crossings.empty()) continue;
        bool cut = false;
        // The front crossing and those directly behind it that coincide with it within tau, as
        // when several lines meet in about one point. The indices are copied because the lists are
        // edited while the group is worked through.
        std::vector<int> firsts;
        const Record& head = list.records[list.lines[li].crossings.front()];
        for (int r : list.lines[li].crossings) {
            if (!firsts.empty() && !coincide(list.records[r], head, tau)) break;
            firsts.push_back(r);
        }
        for (int x : firsts) {
            const Record& X = list.records[x];
            int p = X.partner;
            if (p < 0) continue;
            int m = list.records[p].owner;
            std::vector<int>& mc = list.lines[m].crossings;
            // An earlier cut in this group may already have taken the other line's last crossing
            // away.
            if (mc.empty()) continue;
            bool isFirst = mc.front() == p;
            if (!isFirst && !coincide(list.records[p], list.records[mc.front()], tau)) continue;
            HLine& L = list.lines[li];
            HLine& M = list.lines[m];
            L.x2 = X.x, L.y2 = X.y, L.bounded = true;
            M.x2 = list.records[p].x, M.y2 = list.records[p].y, M.bounded = true;
            // If p is at the front, everything behind it on the other line is cut off, and p
            // itself goes with removeAll below. If p only lies close to the front, that line keeps
            // its list, because the crossing before p is still to be dealt with.
            if (isFirst)
                while (mc.size() > 1)
                    removeWithPartner(list, mc.back());
            cut = true;
        }
        if (cut) {
            removeAll(list, static_cast<int>(li));
            changed = true;
        }
    }
    return changed;
}

// Breaks a ring in which no crossing is first on both lines, for example A meets B first, B meets
// C first and C meets A first. A and B are cut at their crossing and A's crossings are dropped; B
// and C then have each other in front. It returns after one cut so that cutMutualFirst gets its
// turn again.
bool cutFirstRemaining(LineList& list) {
    for (std::size_t li = 0; li < list.lines.size(); ++li) {
        std::vector<int>& c = list.lines[li].crossings;
        if (c.empty()) continue;
        const Record& X = list.records[c.front()];
        if (X.partner < 0) continue;
        const Record& P = list.records[X.partner];
        HLine& L = list.lines[li];
        HLine& M = list.lines[P.owner];
        L.x2 = X.x, L.y2 = X.y, L.bounded = true;
        M.x2 = P.x, M.y2 = P.y, M.bounded = true;
        removeAll(list, static_cast<int>(li));
        return true;
    }
    return false;
}

// The tolerance for treating crossings as one point: the plan's resolution, or 0.01 if there is no
// plan, its settings cannot be read or the value is not positive.
double planResolution(DBObject* object) {
    DBPlan* plan = object ? DBplanOfObject(object) : nullptr;
    PlanSettings s{};
    if (plan && DBreturnPlanSettings(plan, &s, 1) == 0 && s.resolution > 0) return s.resolution;
    return 0.01;
}

void hatch_resolveCrossings(LineList& list, double v, double side, DBObject* object) {
    std::size_t n = list.lines.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            // All crossings are collected on the lines as the clipping left them; no line is cut
            // before the last pair has been examined.
            const HLine& a = list.lines[i];
            const HLine& b = list.lines[j];
            double x, y, ta, tb;
            int r;
            // A bounded line enters as a segment, an unbounded one as a straight line. The mixed
            // call takes the straight line first, so for a bounded `a` both the points and the
            // parameters change places, and ta still belongs to a.
            if (a.bounded && b.bounded)
                r = GEOintersectLineLine(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2, &x, &y, &ta, &tb);
            else if (a.bounded)
                r = GEOintersectStraightLine(b.x1, b.y1, b.x2, b.y2, a.x1, a.y1, a.x2, a.y2, &x, &y, &tb, &ta);
            else if (b.bounded)
                r = GEOintersectStraightLine(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2, &x, &y, &ta, &tb);
            else
                r = GEOintersectStraightStraight(a.x1, a.y1, a.x2, a.y2, b.x1, b.y1, b.x2, b.y2, &x, &y, &ta, &tb);
            if (r != 1) continue;
            // A line that met no edge is a ray from its start towards the side the clipping chose: a crossing
            // on the other side is none, or the line would be drawn out of the strip.
            if ((!a.bounded && !(side * ta > 0)) || (!b.bounded && !(side * tb > 0))) continue;
            if (!isZero(v) && !(v * ta > 0 && v * tb > 0)) continue;
            // With 6 records stored, the new ones are 6 for line i and 7 for line j, and each
            // names the other as its partner.
            int ra = static_cast<int>(list.records.size());
            list.records.push_back({x, y, ta, static_cast<int>(i), ra + 1});
            list.records.push_back({x, y, tb, static_cast<int>(j), ra});
            insertRecord(list, static_cast<int>(i), ra);
            insertRecord(list, static_cast<int>(j), ra + 1);
        }
    double tau = planResolution(object);
    // Mutual cuts come first; a one-sided cut is made only when none is left. Each successful call
    // removes at least one crossing, so the loop ends.
    for (;;) {
        while (cutMutualFirst(list, tau)) {
        }
        if (!cutFirstRemaining(list)) break;
    }
}

// ---- The ends of the strip ----

bool acuteAt(double vx, double vy, double ax, double ay, double bx, double by) {
    double a = GEOenclosingAngle(vx, vy, ax, ay, bx, by);
    // The angle can cover a full turn, so 350 degrees is also a sharp corner, one of 10 degrees.
    return a < kHalfPi || a > 3 * kHalfPi;
}

// Whether the edges meet at an acute angle at U's end `s` (its neighbour on U `sn`); -1 for the early stop.
int acuteEnd(DBString* upper, DBString* lower, DBPoint* s, DBPoint* sn) {
    double x, y, ux, uy;
    if (!xy(s, x, y) || !xy(sn, ux, uy)) return 0;
    DBPoint* wf = DBfirstPointOfString(lower);
    DBPoint* wl = DBlastPointOfString(lower);
    double fx, fy, lx, ly;
    if (!xy(wf, fx, fy) || !xy(wl, lx, ly)) return 0;
    bool c = raba_pointsEqual(x, y, fx, fy), d = raba_pointsEqual(x, y, lx, ly);
    // The lower edge both begins and ends in this point, so there is no single neighbour to
    // measure the angle with. The caller then drops nothing at either end.
    if (c && d && upper != lower) return -1;
    double nx, ny;
    if (c) {
        if (!xy(DBnextPointOfString(wf), nx, ny)) return 0;
        return acuteAt(fx, fy, ux, uy, nx, ny) ? 1 : 0;
    }
    if (d) {
        if (!xy(DBpreviousPointOfString(wl), nx, ny)) return 0;
        return acuteAt(lx, ly, ux, uy, nx, ny) ? 1 : 0;
    }
    return 0;
}

// Removes a hatch line that starts exactly in a corner where the edges meet at an acute angle. The
// list may run from either end of the upper edge, so each corner is compared with both the front
// and the back line.
void hatch_dropSharpEndLines(LineList& list, DBString* upper, DBString* lower) {
    if (list.lines.empty()) return;
    DBPoint* uf = DBfirstPointOfString(upper);
    DBPoint* ul = DBlastPointOfString(upper);
    if (!uf || !ul) return;
    bool dropFirst = false, dropLast = false;
    for (int end = 0; end < 2; ++end) {
        DBPoint* s = end == 0 ? uf : ul;
        DBPoint* sn = end == 0 ? DBnextPointOfString(uf) : DBpreviousPointOfString(ul);
        int acute = acuteEnd(upper, lower, s, sn);
        if (acute < 0) return;
        if (acute == 0) continue;
        double x, y;
        xy(s, x, y);
        const HLine& f = list.lines.front();
        const HLine& l = list.lines.back();
        if (raba_pointsEqual(f.x1, f.y1, x, y)) dropFirst = true;
        else if (raba_pointsEqual(l.x1, l.y1, x, y)) dropLast = true;
    }
    std::size_t size = list.lines.size();
    if (dropLast) list.lines.pop_back();
    // The back line is gone by now; the condition keeps the erase from running on a list that this
    // has emptied.
    if (dropFirst && !(dropLast && size == 1)) list.lines.erase(list.lines.begin());
}

void hatch_addClosingLines(LineList& list, DBString* upper, DBString* lower) {
    double ufx, ufy, ulx, uly, wfx, wfy, wlx, wly;
    if (!xy(DBfirstPointOfString(upper), ufx, ufy) || !xy(DBlastPointOfString(upper), ulx, uly) ||
        !xy(DBfirstPointOfString(lower), wfx, wfy) || !xy(DBlastPointOfString(lower), wlx, wly))
        return;
    double x, y, t, u;
    // If the two connections cross, the edges run in opposite directions and the lower ends are
    // swapped. For an upper edge from (0,10) to (10,10) and a lower one from (10,0) to (0,0) they
    // cross at (5,5); after the swap they run straight down at x = 0 and x = 10.
    if (GEOintersectLineLine(ufx, ufy, wfx, wfy, ulx, uly, wlx, wly, &x, &y, &t, &u) == 1) {
        std::swap(wfx, wlx);
        std::swap(wfy, wly);
    }
    list.lines.insert(list.lines.begin(), HLine{ufx, ufy, wfx, wfy, true, {}});
    list.lines.push_back(HLine{ulx, uly, wlx, wly, true, {}});
}

// ---- Writing ----

void hatch_writeLines(WorkFile* ctx, DBObject* object, DBString* closed, const LineList& list,
                      const HatchValues& v) {
    if (!object || list.lines.empty()) return;
    DBPoint* zf = closed ? DBfirstPointOfString(closed) : nullptr;
    DBPoint* zl = closed ? DBlastPointOfString(closed) : nullptr;
    // The length factor of the next line to be drawn. It changes only when a line is written, so
    // skipped lines do not disturb the alternation.
    double f = 1.0;
    DBString* s = nullptr;
    bool first = true;
    for (std::size_t i = 0; i < list.lines.size(); ++i) {
        const HLine& l = list.lines[i];
        // A line of no length (a closing line where the edges share their end) draws nothing.
        if (!l.bounded || raba_pointsEqual(l.x1, l.y1, l.x2, l.y2)) continue;
        // The middle of the line decides, since its ends normally lie on the boundary itself.
        if (closed && DBippIsInsideString(zf, zl, nullptr, (l.x1 + l.x2) / 2, (l.y1 + l.y2) / 2) != 1) continue;
        // Without `single` all lines share one string, and the code 3 of each start point is the
        // jump from the line before.
        if (v.single || first) {
            s = DBaddString(object, 0, v.dky, 0);
            first = false;
        }
        double p0[3] = {l.x1, l.y1, 0}, p1[3] = {l.x2, l.y2, 0};
        if (!s || !DBaddPointExisting(s, p0, 3, 0, 0, 0)) {
            SYSmessageShow(ctx, kSection, 107);
            return;
        }
        if (f == 1.0) {
            f = v.ratio;
        } else if (i + 1 < list.lines.size()) {
            // With a ratio of 0.5 a line from (0,0) to (0,-8) is drawn to (0,-4). The last line of
            // the list is left at full length, and with a ratio of 1 the factor stays 1 and no
            // line is shortened.
            p1[0] = l.x1 + (l.x2 - l.x1) * f;
            p1[1] = l.y1 + (l.y2 - l.y1) * f;
            f = 1.0;
        }
        if (!DBaddPointExisting(s, p1, 1, 0, 0, 0)) {
            SYSmessageShow(ctx, kSection, 107);
            return;
        }
    }
}

// ---- Splitting a closed string ----

struct SplitPoint {
    double x, y;
    int code;
};

bool isArcMiddle(DBString* s, const std::vector<HatchPoint>& pts, std::size_t i) {
    // The callers read the points on both sides of i, so the first and the last point never count
    // as a middle.
    return i > 0 && i + 1 < pts.size() && raba_previousPointOfString(s, pts[i].point, nullptr);
}

// The half-arc of the arc (a, m, e) from `from` to `to` (one of them is m): its new middle point.
SplitPoint halfArcMiddle(const HatchPoint& a, const HatchPoint& m, const HatchPoint& e, const HatchPoint& from,
                         const HatchPoint& to) {
    // The middle of the chord is set first and remains the result if no arc can be computed.
    double cx, cy, r, x = (from.x + to.x) / 2, y = (from.y + to.y) / 2;
    if (arcOf(a.x, a.y, m.x, m.y, e.x, e.y, cx, cy, r)) raba_arcMidpoint(cx, cy, r, from.x, from.y, to.x, to.y, &x, &y);
    return {x, y, 2};
}

// The points from index i to j, the first as a jump; a split at an arc's middle point gives each part of
// the arc a new middle point.
std::vector<SplitPoint> rangeOf(DBString* s, const std::vector<HatchPoint>& pts, std::size_t i, std::size_t j) {
    std::vector<SplitPoint> out{{pts[i].x, pts[i].y, 3}};
    std::size_t k = i + 1;
    if (isArcMiddle(s, pts, i) && i + 1 <= j) {
        out.push_back(halfArcMiddle(pts[i - 1], pts[i], pts[i + 1], pts[i], pts[i + 1]));
        out.push_back({pts[i + 1].x, pts[i + 1].y, 2});
        k = i + 2;
    }
    for (; k <= j; ++k) {
        // An arc a, m, e split at m ends this part with a new middle and then m, both with code 2.
        // The part starting at m has m as a jump, then a new middle and e, again both with code 2,
        // so each part is a complete arc.
        if (k == j && isArcMiddle(s, pts, j)) {
            out.push_back(halfArcMiddle(pts[j - 1], pts[j], pts[j + 1], pts[j - 1], pts[j]));
            out.push_back({pts[j].x, pts[j].y, 2});
        } else {
            out.push_back({pts[k].x, pts[k].y, pts[k].code});
        }
    }
    return out;
}

// The new string goes into the same object with the dky and dka of the original. One that cannot
// be completed is deleted again.
DBString* writeHalf(DBString* like, const std::vector<SplitPoint>& pts) {
    StringSettings s{};
    DBreturnStringSettings(like, &s, 1);
    DBString* out = DBaddString(DBownerOfElement(like), 0, s.dky, s.dka);
    if (!out) return nullptr;
    for (const SplitPoint& p : pts) {
        double xyz[3] = {p.x, p.y, 0};
        if (!DBaddPointExisting(out, xyz, p.code, 0, 0, 0)) {
            DBdeleteElement(out);
            return nullptr;
        }
    }
    return out;
}
} // namespace

bool hatch_splitClosedString(DBString* closed, DBString** upper, DBString** lower) {
    *upper = *lower = nullptr;
    std::vector<HatchPoint> pts = hatch_readPoints(closed);
    std::size_t n = pts.size();
    if (n < 2) return false;
    std::size_t a = 0, b = 1;
    double best = -1;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) {
            double d = GEOdistanceSquare(pts[i].x, pts[i].y, pts[j].x, pts[j].y);
            // Of equally distant pairs the first stays, and a is always below b. For a square
            // stored as five points, 0 to 4, the pair is 0 and 2: the upper edge gets points 0 to
            // 2, the lower one 2 to 4.
            if (d > best) best = d, a = i, b = j;
        }
    bool before = a > 0, after = b + 1 < n;
    std::vector<SplitPoint> u = rangeOf(closed, pts, a, b), w;
    if (before && after) {
        w = rangeOf(closed, pts, b, n - 1);
        std::vector<SplitPoint> head = rangeOf(closed, pts, 0, a);
        // The closed string's last point is its first: the joint stands once, and keeps its code.
        std::size_t from = raba_pointsEqual(w.back().x, w.back().y, head.front().x, head.front().y) ? 1 : 0;
        // If the ends do not meet, the jump that rangeOf puts first becomes a straight piece;
        // otherwise the edge would have a gap here.
        if (from == 0) head.front().code = 1;
        w.insert(w.end(), head.begin() + static_cast<long>(from), head.end());
    } else if (after) {
        w = rangeOf(closed, pts, b, n - 1);
    } else if (before) {
        // Here b is the last point, so nothing follows it: the range from a to b becomes the lower
        // edge and the points before it the upper one.
        w = u;
        u = rangeOf(closed, pts, 0, a);
    } else {
        // The pair is the first and the last point, which leaves no points for a second edge.
        return false;
    }
    *upper = writeHalf(closed, u);
    *lower = *upper ? writeHalf(closed, w) : nullptr;
    if (!*lower) {
        // Either both halves exist or neither: a single one would stay behind in the object, as
        // the caller gets no pointer to it.
        if (*upper) DBdeleteElement(*upper);
        *upper = nullptr;
        return false;
    }
    return true;
}

bool hatch_edgesOfObject(DBObject* object, DBString** closed, DBString** upper, DBString** lower, bool* temporary) {
    *closed = *upper = *lower = nullptr;
    *temporary = false;
    DBString* u = object ? DBfirstStringElementOfObject(object) : nullptr;
    if (!u) return false;
    // Two strings are taken as they are, open or closed, and further strings of the object are
    // ignored. Only a lone string has to be closed and is split.
    if (DBString* w = DBnextStringElementOfObject(u)) {
        *upper = u, *lower = w;
        return true;
    }
    if (!objref_isClosedString(u)) return false;
    *closed = u;
    *temporary = hatch_splitClosedString(u, upper, lower);
    return *temporary;
}

namespace {
DBString* identifyString(WorkFile* ctx, int prompt) {
    SYSmessageShow(ctx, kSection, prompt);
    double x = 0, y = 0;
    DBPoint* point = nullptr;
    int r = SYSidentifyCoordinate(ctx, &x, &y, &point, 33187u, 1, 1, 1, 2);
    if (!(r & 1) || !point) return nullptr;
    DBElement* s = DBownerOfPoint(point);
    // A point that belongs to something other than a string counts as no pick. For the second pick
    // this means that the first string is split.
    return DBreturnPointerTyp(s) == PT_STRING ? static_cast<DBString*>(s) : nullptr;
}
} // namespace

bool hatch_identifyEdges(WorkFile* ctx, DBString** closed, DBString** upper, DBString** lower) {
    *closed = *upper = *lower = nullptr;
    DBString* u = identifyString(ctx, 7);
    if (!u) return false;
    DBString* w = identifyString(ctx, 8);
    if (!w) {
        *closed = u;
        // The halves are written into the string's object for the time of the hatch: it is kept for undo.
        if (!anno_prepareObject(ctx, DBownerOfElement(u))) return false;
        return hatch_splitClosedString(u, upper, lower);
    }
    *upper = u, *lower = w;
    return true;
}

void hatch_stripHatch(WorkFile* ctx, DBObject* object, DBString* closed, DBString* upper, DBString* lower,
                      const HatchValues& values) {
    DBPoint* uf = upper ? DBfirstPointOfString(upper) : nullptr;
    DBPoint* ul = upper ? DBlastPointOfString(upper) : nullptr;
    if (!uf || !ul || !lower || !DBfirstPointOfString(lower) || !DBlastPointOfString(lower)) {
        SYSmessageShow(ctx, kSection, 106);
        return;
    }
    double e = values.spacing;
    double length = raba_lengthBetweenPoints(ctx, uf, ul, true);
    int n = static_cast<int>(length * 0.5 / e);
    // Fits a whole number of spacings into half the edge. For a length of 100 and a spacing of 7,
    // n is 7 and e becomes 50 / 7, about 7.14, which makes 14 equal steps over the whole edge.
    // With n of 2 or less the given spacing is kept.
    if (n > 2) e = length * 0.5 / n;
    SYSmessageShow(ctx, kSection, 10);
    std::vector<HLine> generated = hatch_generateLines(ctx, upper, e, values.angle);
    LineList list;
    double side = 1;
    if (values.smart) {
        list.lines = generated;
        hatch_spreadEndsAlongEdge(ctx, list.lines, lower);
    } else {
        // The list runs from the line nearest the end of the upper edge back to its start.
        list.lines.assign(generated.rbegin(), generated.rend());
        double dv = values.alternate;
        // A non-zero `alternate` fixes the side by its sign; only zero leaves the choice to the
        // trial clipping.
        if (dv == 0) dv = hatch_autoDirection(ctx, upper, lower, e, values.angle);
        hatch_clipToEdge(ctx, list.lines, lower, dv);
        // Lines that already end on the lower edge become shorter here if the upper edge lies in
        // their way, and lines that missed the lower edge can still end on the upper one.
        hatch_clipToEdge(ctx, list.lines, upper, dv);
        if (dv < 0) side = -1;
    }
    // Needs the result of the clipping, because `bounded` decides whether a line is crossed as a
    // segment or as a ray.
    hatch_resolveCrossings(list, values.alternate, side, object);
    // From here on lines are erased and inserted, which shifts the indices the crossing records
    // hold, so the crossings must be settled before. The closing lines come last so that they are
    // neither cut at crossings nor mistaken for the first and last hatch line.
    hatch_dropSharpEndLines(list, upper, lower);
    if (values.close && !values.smart) hatch_addClosingLines(list, upper, lower);
    hatch_writeLines(ctx, object, closed, list, values);
}
