// Locations of points and elements against area strings, and the area of a string.
//
// Owns nothing: every call reads the strings it is given through the public database operations, once.
// An area string is turned into rings (arcs flattened into short chords, a new ring at each jump of link code
// 3, each ring closed back to its first point) and tested by the even-odd rule, so holes given as further
// rings of the same string work. The boundary is a band of 1e-9 around the rings' pieces.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core.h"
#include "database/spatial.h"
#include "selection.h"
#include "specific/circle.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr double kOnBoundary = 1e-9;
constexpr double kChordStep = kTwoPi / 180.0; // 2 degrees

struct Pt {
    double x, y;
};
struct Rings {
    std::vector<std::vector<Pt>> rings;
    double xmin = 1, ymin = 1, xmax = 0, ymax = 0;
};

using corecircle::circleThrough;

double sweep(double from, double to, int sense) {
    double d = sense > 0 ? to - from : from - to;
    while (d <= 0.0)
        d += kTwoPi;
    while (d > kTwoPi)
        d -= kTwoPi;
    return d;
}

// One piece of a string: straight from a to b, or an arc half from a to b on the circle (cx, cy, r, sense).
struct Piece {
    Pt a, b;
    bool arc = false, jump = false;
    double cx = 0, cy = 0, r = 0, sweep = 0;
    int sense = 1;
};

struct StringPoints {
    std::vector<double> xyz;
    std::vector<uint8_t> codes;
    int n = 0;
    bool read(const DBItem* e) {
        int count = DBreturnStringPoints(e, nullptr, nullptr, 0);
        if (count < 0) return false;
        xyz.resize(static_cast<std::size_t>(count) * 3 + 3);
        codes.resize(static_cast<std::size_t>(count) + 1);
        n = DBreturnStringPoints(e, xyz.data(), codes.data(), count);
        n = std::min(n, count);
        return true;
    }
    Pt at(int i) const { return {xyz[3 * i], xyz[3 * i + 1]}; }
};

// The pieces of a string in order. An arc's middle point is the odd-numbered code-2 point counted from the
// string's second point; an arc whose circle cannot be formed (three points on a line) becomes two straight
// pieces.
template <class F> void eachPiece(const StringPoints& s, F f) {
    int arcCount = 0;
    for (int i = 1; i < s.n; ++i) {
        Piece p;
        p.a = s.at(i - 1);
        p.b = s.at(i);
        int code = s.codes[i];
        if (code == 3) p.jump = true;
        if (code == 2) {
            ++arcCount;
            if (arcCount % 2 == 1 && i + 1 < s.n && s.codes[i + 1] == 2) {
                Pt c = s.at(i + 1);
                double mx, my, r;
                int sense;
                bool full = std::fabs(p.a.x - c.x) < 1e-12 && std::fabs(p.a.y - c.y) < 1e-12;
                bool ok = false;
                if (full) {
                    // Start and end coincide: a full circle through the middle point.
                    mx = (p.a.x + p.b.x) * 0.5, my = (p.a.y + p.b.y) * 0.5;
                    r = std::hypot(p.a.x - mx, p.a.y - my);
                    sense = 1;
                    ok = r > 0.0;
                } else {
                    ok = circleThrough(p.a.x, p.a.y, p.b.x, p.b.y, c.x, c.y, mx, my, r, sense);
                }
                if (ok) {
                    double aa = std::atan2(p.a.y - my, p.a.x - mx), ab = std::atan2(p.b.y - my, p.b.x - mx),
                           ac = std::atan2(c.y - my, c.x - mx);
                    Piece q = p;
                    q.arc = true, q.cx = mx, q.cy = my, q.r = r, q.sense = sense;
                    q.sweep = full ? kTwoPi / 2 : sweep(aa, ab, sense);
                    f(q);
                    Piece w;
                    w.a = p.b, w.b = c, w.arc = true, w.cx = mx, w.cy = my, w.r = r, w.sense = sense;
                    w.sweep = full ? kTwoPi / 2 : sweep(ab, ac, sense);
                    f(w);
                    ++i;
                    ++arcCount;
                    continue;
                }
            }
        }
        f(p);
    }
}

// Appends the piece's points after its start, arcs as chords.
void flattenPiece(const Piece& p, std::vector<Pt>& out) {
    if (p.arc) {
        int steps = std::max(1, static_cast<int>(std::ceil(p.sweep / kChordStep)));
        double from = std::atan2(p.a.y - p.cy, p.a.x - p.cx);
        for (int k = 1; k < steps; ++k) {
            double t = from + p.sense * p.sweep * k / steps;
            out.push_back({p.cx + p.r * std::cos(t), p.cy + p.r * std::sin(t)});
        }
    }
    out.push_back(p.b);
}

void grow(Rings& r, Pt p) {
    if (r.xmax < r.xmin) {
        r.xmin = r.xmax = p.x;
        r.ymin = r.ymax = p.y;
        return;
    }
    r.xmin = std::min(r.xmin, p.x), r.xmax = std::max(r.xmax, p.x);
    r.ymin = std::min(r.ymin, p.y), r.ymax = std::max(r.ymax, p.y);
}

// The rings of the string's points from index `from` to `to` (inclusive).
bool ringsOf(const StringPoints& s, Rings& out, int from = 0, int to = -1) {
    if (to < 0 || to >= s.n) to = s.n - 1;
    if (from < 0 || from > to) return false;
    StringPoints part;
    part.n = to - from + 1;
    part.xyz.assign(s.xyz.begin() + 3 * from, s.xyz.begin() + 3 * (to + 1));
    part.codes.assign(s.codes.begin() + from, s.codes.begin() + to + 1);
    std::vector<Pt> ring{part.at(0)};
    grow(out, part.at(0));
    auto close = [&] {
        if (ring.size() >= 2) out.rings.push_back(ring);
        ring.clear();
    };
    eachPiece(part, [&](const Piece& p) {
        if (p.jump) {
            close();
            ring.push_back(p.b);
            grow(out, p.b);
            return;
        }
        std::size_t before = ring.size();
        flattenPiece(p, ring);
        for (std::size_t k = before; k < ring.size(); ++k)
            grow(out, ring[k]);
    });
    close();
    // Three distinct points are needed for an area.
    std::size_t distinct = 0;
    for (auto& r : out.rings)
        distinct = std::max(distinct, r.size());
    return distinct >= 2 && out.xmax > out.xmin - 1 && (out.xmax - out.xmin > 0 || out.ymax - out.ymin > 0);
}

double distanceToSegment(Pt p, Pt a, Pt b) {
    double ux = b.x - a.x, uy = b.y - a.y, l2 = ux * ux + uy * uy;
    double t = l2 > 0 ? ((p.x - a.x) * ux + (p.y - a.y) * uy) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - a.x - t * ux, p.y - a.y - t * uy);
}

// 1 inside, 2 outside, 4 on the boundary.
int locatePoint(const Rings& r, Pt p) {
    if (r.xmax >= r.xmin && (p.x < r.xmin - kOnBoundary || p.x > r.xmax + kOnBoundary ||
                             p.y < r.ymin - kOnBoundary || p.y > r.ymax + kOnBoundary))
        return 2;
    bool inside = false;
    for (const auto& ring : r.rings) {
        std::size_t n = ring.size();
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            const Pt &a = ring[j], &b = ring[i];
            // The distance to the piece only where the point lies in its box widened by the boundary band.
            if (p.x >= std::min(a.x, b.x) - kOnBoundary && p.x <= std::max(a.x, b.x) + kOnBoundary &&
                p.y >= std::min(a.y, b.y) - kOnBoundary && p.y <= std::max(a.y, b.y) + kOnBoundary &&
                distanceToSegment(p, a, b) <= kOnBoundary)
                return 4;
            if ((b.y > p.y) != (a.y > p.y)) {
                double x = (a.x - b.x) * (p.y - b.y) / (a.y - b.y) + b.x;
                if (p.x < x) inside = !inside;
            }
        }
    }
    return inside ? 1 : 2;
}

double cross(Pt o, Pt a, Pt b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// True when the segments cross at a point inside both (a touch at an end counts as no crossing).
bool properCross(Pt a, Pt b, Pt c, Pt d) {
    double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

bool crossesRings(const Rings& r, Pt a, Pt b) {
    double xmin = std::min(a.x, b.x), xmax = std::max(a.x, b.x), ymin = std::min(a.y, b.y),
           ymax = std::max(a.y, b.y);
    if (xmax < r.xmin || xmin > r.xmax || ymax < r.ymin || ymin > r.ymax) return false;
    for (const auto& ring : r.rings) {
        std::size_t n = ring.size();
        for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
            Pt c = ring[j], d = ring[i];
            if (std::max(c.x, d.x) < xmin || std::min(c.x, d.x) > xmax || std::max(c.y, d.y) < ymin ||
                std::min(c.y, d.y) > ymax)
                continue;
            if (properCross(a, b, c, d)) return true;
        }
    }
    return false;
}

// The OR of the point bits over the element's points (and piece midpoints), 8 when a piece crosses.
int elementBits(const Rings& area, const DBElement* e, bool* located) {
    *located = false;
    uint16_t kind = DBreturnPointerTyp(e);
    auto one = [&](double x, double y) {
        *located = true;
        return locatePoint(area, {x, y});
    };
    switch (kind) {
    case PT_TEXT: {
        TextSettings t{};
        return DBreturnTextSettings(static_cast<const DBText*>(e), &t, 1) == 0 ? one(t.x, t.y) : 0;
    }
    case PT_SYMBOL: {
        SymbolSettings s{};
        return DBreturnSymbolSettings(static_cast<const DBSymbol*>(e), &s, 1) == 0 ? one(s.x, s.y) : 0;
    }
    case PT_POINTELEMENT: {
        PointelementSettings s{};
        return DBreturnPointelementSettings(static_cast<const DBPointElement*>(e), &s, 1) == 0 ? one(s.x, s.y)
                                                                                               : 0;
    }
    case PT_STRING:
    case PT_RASTER: {
        StringPoints s;
        if (!s.read(e) || s.n == 0) return 0;
        int bits = one(s.xyz[0], s.xyz[1]);
        if (kind == PT_RASTER) {
            for (int i = 1; i < s.n; ++i)
                bits |= one(s.xyz[3 * i], s.xyz[3 * i + 1]);
            return bits;
        }
        // Stops as soon as the element is known to lie on both sides.
        bool decided = false;
        int before = bits;
        std::vector<Pt> pts;
        eachPiece(s, [&](const Piece& p) {
            if (decided) return;
            pts.assign(1, p.a);
            flattenPiece(p, pts);
            for (std::size_t k = 1; k < pts.size() && !decided; ++k) {
                int at = one(pts[k].x, pts[k].y);
                bits |= at;
                if (!p.jump) {
                    // A piece between two boundary points may still run outside or inside: its middle tells.
                    if (at == 4 || before == 4)
                        bits |= one((pts[k - 1].x + pts[k].x) * 0.5, (pts[k - 1].y + pts[k].y) * 0.5);
                    if (!(bits & 8) && crossesRings(area, pts[k - 1], pts[k])) bits |= 8;
                }
                before = at;
                decided = (bits & 8) || ((bits & 1) && (bits & 2));
            }
        });
        return bits;
    }
    default:
        return 0;
    }
}

// The rings of an area string. The last area read is kept per thread while the work file's geometry stays as
// it was: a selection tests thousands of elements against one polygon.
const Rings* readArea(const DBItem* area) {
    struct Cached {
        const DBItem* area = nullptr;
        uint64_t generation = 0;
        bool ok = false;
        Rings rings;
    };
    thread_local Cached cache;
    uint64_t generation = tervalo::core::db::geometryGenerationOf(area);
    if (generation == 0 || cache.area != area || cache.generation != generation) {
        StringPoints s;
        cache.rings = Rings{};
        cache.ok = area && s.read(area) && s.n >= 2 && ringsOf(s, cache.rings);
        cache.area = area, cache.generation = generation;
    }
    return cache.ok ? &cache.rings : nullptr;
}

} // namespace

int DBippLocationOfElement(WorkFile* ctx, DBElement* element, DBString* area) noexcept {
    (void)ctx;
    try {
        const Rings* r = DBreturnPointerTyp(area) == PT_STRING ? readArea(area) : nullptr;
        if (!r) return 0;
        bool located;
        int bits = elementBits(*r, element, &located);
        if (!located) return 0;
        // Touching the boundary from outside counts as partly inside, as crossing does.
        if ((bits & 8) || ((bits & 1) && (bits & 2)) || ((bits & 4) && (bits & 2))) return 2;
        if (bits & 2) return 4;
        return 1;
    } catch (...) {
        return 0;
    }
}

int DBcomputeStringArea(WorkFile* ctx, DBString* string, int verbose, double* area, int* warning) noexcept {
    try {
        if (warning) *warning = 0;
        if (area) *area = 0.0;
        StringPoints s;
        if (DBreturnPointerTyp(string) != PT_STRING || !s.read(string)) return ERR_NO_ELEMENT;
        if (s.n < 2) return 0;
        double sum = 0.0;
        std::vector<Pt> chords{s.at(0)};
        eachPiece(s, [&](const Piece& p) {
            sum += p.a.x * p.b.y - p.b.x * p.a.y;
            chords.push_back(p.b);
            // The circular segment between the chord and the arc: outside the chord polygon for an arc run
            // counter-clockwise, inside it for a clockwise one.
            if (p.arc) sum += p.sense * p.r * p.r * (p.sweep - std::sin(p.sweep));
        });
        Pt a = s.at(s.n - 1), b = s.at(0);
        bool open = std::fabs(a.x - b.x) > kOnBoundary || std::fabs(a.y - b.y) > kOnBoundary;
        sum += a.x * b.y - b.x * a.y;
        bool crossing = false;
        for (std::size_t i = 1; i < chords.size() && !crossing; ++i)
            for (std::size_t j = i + 2; j < chords.size(); ++j)
                if (properCross(chords[i - 1], chords[i], chords[j - 1], chords[j])) {
                    crossing = true;
                    break;
                }
        if (area) *area = sum * 0.5;
        if ((open || crossing) && warning) *warning = 1;
        if ((open || crossing) && verbose) SYSmessageEx(ctx, "AREA", open ? 1 : 2, MSG_WARNING, nullptr);
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}
