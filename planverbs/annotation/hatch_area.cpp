// The area hatch: straight parallel lines across the inside of a boundary string, stopped at the boundary,
// at islands (strings of area key 64 in the boundary's object) and at the boxes of texts of area key 64.
// A position on a hatch line is its signed distance t from the line's reference point along its direction.
#include <cfloat>
#include <cmath>

#include "annotation/hatch.h"
#include "support/raba/objrefdb.h"

namespace {
constexpr double kHalfPi = 1.5707963267948966;
constexpr int kIslandDka = 64;

struct Line {
    double px, py, ux, uy;
};

// A piece of a ring: straight from a to b, or an arc from a through m to b. `counted` tells whether the
// piece decides that a line still meets the boundary (the real straight pieces and the arcs).
struct Piece {
    bool arc;
    bool counted;
    double ax, ay, mx, my, bx, by;
};

struct Ring {
    std::vector<Piece> pieces;
    bool brokenArc = false;  // an arc point without its end: the line counts as missing the boundary there
};

struct Crossing {
    double t, x, y;
};
} // namespace

std::vector<HatchPoint> hatch_readPoints(DBElement* string) {
    std::vector<HatchPoint> out;
    for (DBPoint* p = string ? DBfirstPointOfString(string) : nullptr; p; p = DBnextPointOfString(p)) {
        PointSettings s{};
        if (DBreturnPointSettings(p, &s, 1) != 0) continue;
        out.push_back({s.x, s.y, s.linkCode, p});
    }
    return out;
}

namespace {
// The pieces of a string: code 1 and 3 straight, code 2 an arc from the point before through this one to
// the next, code 4 none; always a straight closing piece from the last point back to the first.
Ring ringOf(DBElement* string) {
    Ring ring;
    std::vector<HatchPoint> pts = hatch_readPoints(string);
    if (pts.empty()) return ring;
    std::size_t prev = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const HatchPoint& a = pts[prev];
        const HatchPoint& q = pts[i];
        if (q.code == 1 || q.code == 3) {
            ring.pieces.push_back({false, q.code == 1, a.x, a.y, 0, 0, q.x, q.y});
        } else if (q.code == 2) {
            if (i + 1 >= pts.size()) {
                ring.brokenArc = true;
                break;
            }
            const HatchPoint& e = pts[i + 1];
            ring.pieces.push_back({true, true, a.x, a.y, q.x, q.y, e.x, e.y});
            ++i;
        }
        prev = i;
    }
    const HatchPoint& last = pts.back();
    const HatchPoint& first = pts.front();
    ring.pieces.push_back({false, false, last.x, last.y, 0, 0, first.x, first.y});
    return ring;
}

// The crossings of the line with the arc that lie on it: one at the arc's start counts, one at its end
// does not (the bearings about the centre decide, compared exactly).
int lineArcCrossings(const Line& l, const Piece& a, Crossing out[2]) {
    double r, cx, cy;
    if (GEOarcFrom3Points(a.ax, a.ay, a.mx, a.my, a.bx, a.by, &r, &cx, &cy) != 0) return 0;
    double x[2], y[2], t[2];
    int n = GEOintersectStraightCircle(l.px, l.py, l.px + l.ux, l.py + l.uy, cx, cy, r, &x[0], &y[0], &x[1], &y[1],
                                       &t[0], &t[1]);
    double s = GEOangle(cx, cy, a.ax, a.ay), e = GEOangle(cx, cy, a.bx, a.by), m = GEOangle(cx, cy, a.mx, a.my);
    int found = 0;
    for (int i = 0; i < n; ++i) {
        double g = GEOangle(cx, cy, x[i], y[i]);
        bool counts;
        if (s == e) counts = true;
        else if (m == s || m == e) counts = false;
        else if (e > s && s < m && m < e) counts = s <= g && g < e;
        else if (e > s) counts = g <= s || g > e;
        else if (m > s || m < e) counts = g >= s || g < e;
        else counts = e < g && g <= s;
        if (counts) out[found++] = {t[i], x[i], y[i]};
    }
    return found;
}

// True while the line meets a real piece of the ring (the closing piece and jumps are not asked).
bool lineMeetsBoundary(const Line& l, const Ring& ring) {
    for (const Piece& p : ring.pieces) {
        if (!p.counted) continue;
        if (p.arc) {
            Crossing c[2];
            if (lineArcCrossings(l, p, c) > 0) return true;
        } else {
            double x, y, t, u;
            if (GEOintersectStraightLine(l.px, l.py, l.px + l.ux, l.py + l.uy, p.ax, p.ay, p.bx, p.by, &x, &y, &t,
                                         &u) > 0)
                return true;
        }
    }
    return false;
}

// The crossing of the line with a straight piece. The piece is taken half-open by the sides of its ends: an
// end on the line belongs to the side away from it, so a line through a vertex where the boundary passes
// across counts that vertex once, and a vertex that only touches the line counts twice or not at all.
bool lineSegmentCrossing(const Line& l, const Piece& p, Crossing& c) {
    double da = l.ux * (p.ay - l.py) - l.uy * (p.ax - l.px);
    double db = l.ux * (p.by - l.py) - l.uy * (p.bx - l.px);
    if ((da > 0) == (db > 0)) return false;
    double s = da / (da - db);
    c.x = p.ax + s * (p.bx - p.ax);
    c.y = p.ay + s * (p.by - p.ay);
    c.t = (c.x - l.px) * l.ux + (c.y - l.py) * l.uy;
    return true;
}

// The next crossing after t0: its multiplicity (crossings at exactly the same t), 0 when there is none.
int nextCrossing(const Ring& ring, const Line& l, double t0, double* t, double* x, double* y) {
    double best = DBL_MAX;
    int mult = 0;
    auto take = [&](const Crossing& c) {
        if (!(c.t > t0)) return;
        if (c.t < best) {
            best = c.t;
            mult = 1;
            *x = c.x;
            *y = c.y;
        } else if (c.t == best) {
            ++mult;
        }
    };
    for (const Piece& p : ring.pieces) {
        if (p.arc) {
            Crossing c[2];
            int n = lineArcCrossings(l, p, c);
            for (int i = 0; i < n; ++i)
                take(c[i]);
        } else {
            Crossing c;
            if (lineSegmentCrossing(l, p, c)) take(c);
        }
    }
    *t = best;
    return mult;
}

// The inside spans of the line by the even-odd count of the crossings.
std::vector<std::pair<double, double>> insideSpans(const Ring& ring, const Line& l) {
    std::vector<std::pair<double, double>> spans;
    double t0 = -DBL_MAX, t, x, y;
    int count = 0;
    for (;;) {
        int m = nextCrossing(ring, l, t0, &t, &x, &y);
        if (m == 0) break;
        count += m;
        t0 = t;
        if (count % 2 == 0) continue;
        double a = t;
        m = nextCrossing(ring, l, t0, &t, &x, &y);
        if (m == 0) break;
        count += m;
        t0 = t;
        spans.emplace_back(a, t);
    }
    return spans;
}

struct Exclusion {
    bool text;
    TextCorner corner[4];
    Ring ring;
};

std::vector<Exclusion> exclusionsOf(DBObject* object) {
    std::vector<Exclusion> out;
    for (DBElement* e = object ? DBfirstElementOfObject(object) : nullptr; e; e = DBnextElementOfObject(e)) {
        int kind = DBreturnPointerTyp(e);
        if (kind == PT_STRING) {
            StringSettings s{};
            if (DBreturnStringSettings(static_cast<DBString*>(e), &s, 1) != 0 || s.dka != kIslandDka) continue;
            Exclusion x{};
            x.text = false;
            x.ring = ringOf(e);
            out.push_back(std::move(x));
        } else if (kind == PT_TEXT) {
            TextSettings s{};
            if (DBreturnTextSettings(static_cast<DBText*>(e), &s, 2) != 0 || s.dka != kIslandDka) continue;
            Exclusion x{};
            x.text = true;
            for (int i = 0; i < 4; ++i)
                x.corner[i] = s.corner[i];
            out.push_back(std::move(x));
        }
    }
    return out;
}

std::vector<std::pair<double, double>> exclusionSpans(const std::vector<Exclusion>& ex, const Line& l) {
    std::vector<std::pair<double, double>> spans;
    for (const Exclusion& e : ex) {
        if (!e.text) {
            for (auto& s : insideSpans(e.ring, l))
                spans.push_back(s);
            continue;
        }
        double tmin = DBL_MAX, tmax = -DBL_MAX;
        for (int i = 0; i < 4; ++i) {
            const TextCorner& a = e.corner[i];
            const TextCorner& b = e.corner[(i + 1) % 4];
            double x, y, t, u;
            if (GEOintersectStraightLine(l.px, l.py, l.px + l.ux, l.py + l.uy, a.x, a.y, b.x, b.y, &x, &y, &t, &u) > 0) {
                tmin = std::fmin(tmin, t);
                tmax = std::fmax(tmax, t);
            }
        }
        if (tmin < tmax) spans.emplace_back(tmin, tmax);
    }
    return spans;
}

bool addLineString(DBObject* object, int dky, const Line& l, double a, double e) {
    DBString* s = DBaddString(object, 0, dky, 0);
    if (!s) return false;
    double p0[3] = {l.px + a * l.ux, l.py + a * l.uy, 0.0};
    double p1[3] = {l.px + e * l.ux, l.py + e * l.uy, 0.0};
    return DBaddPointExisting(s, p0, 3, 0, 0, 0) && DBaddPointExisting(s, p1, 1, 0, 0, 0);
}

// One hatch line: its inside spans, cut where exclusions lie on them.
bool hatchOneLine(DBObject* object, const Ring& ring, const std::vector<Exclusion>& ex, const Line& l, int dky) {
    bool ok = true;
    std::vector<std::pair<double, double>> spans = insideSpans(ring, l);
    if (spans.empty()) return true;
    std::vector<std::pair<double, double>> cuts = exclusionSpans(ex, l);
    for (auto [a, e] : spans) {
        double start = a;
        while (start < e) {
            double end = e;
            for (auto [xa, xb] : cuts) {
                if (xa <= start && start < xb) {
                    start = xb;
                    end = start;
                    break;
                }
                if (start < xa && xa < end) end = xa;
            }
            if (start < end && !addLineString(object, dky, l, start, end)) ok = false;
            start = end;
        }
    }
    return ok;
}
} // namespace

bool hatch_areaHatch(WorkFile* ctx, DBString* boundary, double spacing, double angle, int dky, bool cross,
                     bool fromHorizon) {
    (void)ctx;
    DBPoint* first = boundary ? DBfirstPointOfString(boundary) : nullptr;
    DBPoint* second = first ? DBnextPointOfString(first) : nullptr;
    double fx, fy, sx, sy;
    if (!second || !objref_pointXY(first, &fx, &fy) || !objref_pointXY(second, &sx, &sy)) return true;
    // A spacing of no length would never leave the area.
    if (!(spacing > 0) || !std::isfinite(spacing)) return false;
    auto* object = static_cast<DBObject*>(DBownerOfElement(boundary));
    Ring ring = ringOf(boundary);
    std::vector<Exclusion> ex = exclusionsOf(object);
    double base = fromHorizon ? 0.0 : GEOangle(fx, fy, sx, sy);
    bool ok = true;
    for (int pass = 0; pass < (cross ? 2 : 1); ++pass) {
        double theta = (pass == 0 ? 1 : -1) * angle + base;
        double ux = std::cos(theta), uy = std::sin(theta);
        double vx = spacing * std::cos(theta - kHalfPi), vy = spacing * std::sin(theta - kHalfPi);
        Line l{fx + 0.000001 * vx, fy + 0.000001 * vy, ux, uy};
        while (lineMeetsBoundary(l, ring)) {
            ok = hatchOneLine(object, ring, ex, l, dky) && ok;
            l.px += vx;
            l.py += vy;
        }
        l = Line{fx - 1.0000001 * vx, fy - 1.0000001 * vy, ux, uy};
        while (lineMeetsBoundary(l, ring)) {
            ok = hatchOneLine(object, ring, ex, l, dky) && ok;
            l.px -= vx;
            l.py -= vy;
        }
    }
    return ok;
}
