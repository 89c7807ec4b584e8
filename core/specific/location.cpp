// Locations of points and elements against area strings, and the area of a string.
//
// Owns nothing: every call reads the strings it is given through the public database operations, once; the
// elements tested against an area are read where their points lie (PointsOfElement), without a copy.
// An area string is turned into rings (arcs flattened into short chords, a new ring at each jump of link code
// 3, each ring closed back to its first point) and tested by the even-odd rule, so holes given as further
// rings of the same string work. The boundary is a band of 1e-9 around the rings' pieces.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <type_traits>
#include <cmath>
#include <vector>

#include "core.h"
#include "database/model.h"
#include "database/spatial.h"
#include "edit.h"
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
    uint8_t code(int i) const { return codes[static_cast<std::size_t>(i)]; }
};

// The points of an element tested against an area, read where they lie in the element's block: an element is
// read once, and copying its points out would cost more than the reading.
struct PointsOfElement {
    tervalo::core::db::PointsInPlace in;
    int n = 0;
    bool read(const DBItem* e) {
        if (!tervalo::core::db::pointsInPlace(e, in)) return false;
        n = static_cast<int>(in.count);
        return true;
    }
    Pt at(int i) const { return {in.xy[2 * i], in.xy[2 * i + 1]}; }
    uint8_t code(int i) const { return in.link(static_cast<uint32_t>(i)); }
};

// The pieces of a string in order. An arc's middle point is the odd-numbered code-2 point counted from the
// string's second point; an arc whose circle cannot be formed (three points on a line) becomes two straight
// pieces.
template <class S, class F> void eachPiece(const S& s, F f) {
    int arcCount = 0;
    for (int i = 1; i < s.n; ++i) {
        Piece p;
        p.a = s.at(i - 1);
        p.b = s.at(i);
        int code = s.code(i);
        if (code == 3) p.jump = true;
        if (code == 2) {
            ++arcCount;
            if (arcCount % 2 == 1 && i + 1 < s.n && s.code(i + 1) == 2) {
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
        PointsOfElement s;
        if (!s.read(e) || s.n == 0) return 0;
        Pt first = s.at(0);
        int bits = one(first.x, first.y);
        if (kind == PT_RASTER) {
            for (int i = 1; i < s.n; ++i) {
                Pt q = s.at(i);
                bits |= one(q.x, q.y);
            }
            return bits;
        }
        // Stops as soon as the element is known to lie on both sides.
        bool decided = false;
        int before = bits;
        auto step = [&](Pt from, Pt to, bool jump) {
            int at = one(to.x, to.y);
            bits |= at;
            if (!jump) {
                // A piece between two boundary points may still run outside or inside: its middle tells.
                if (at == 4 || before == 4) bits |= one((from.x + to.x) * 0.5, (from.y + to.y) * 0.5);
                if (!(bits & 8) && crossesRings(area, from, to)) bits |= 8;
            }
            before = at;
            decided = (bits & 8) || ((bits & 1) && (bits & 2));
        };
        std::vector<Pt> pts; // an arc's chords
        eachPiece(s, [&](const Piece& p) {
            if (decided) return;
            if (!p.arc) {
                step(p.a, p.b, p.jump);
                return;
            }
            pts.assign(1, p.a);
            flattenPiece(p, pts);
            for (std::size_t k = 1; k < pts.size() && !decided; ++k)
                step(pts[k - 1], pts[k], p.jump);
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
        // Products relative to the first point: at survey coordinates the absolute ones lose the area.
        const Pt o = s.at(0);
        eachPiece(s, [&](const Piece& p) {
            sum += (p.a.x - o.x) * (p.b.y - o.y) - (p.b.x - o.x) * (p.a.y - o.y);
            chords.push_back(p.b);
            // The circular segment between the chord and the arc: outside the chord polygon for an arc run
            // counter-clockwise, inside it for a clockwise one.
            if (p.arc) sum += p.sense * p.r * p.r * (p.sweep - std::sin(p.sweep));
        });
        Pt a = s.at(s.n - 1), b = s.at(0);
        bool open = std::fabs(a.x - b.x) > kOnBoundary || std::fabs(a.y - b.y) > kOnBoundary;
        sum += (a.x - o.x) * (b.y - o.y) - (b.x - o.x) * (a.y - o.y);
        bool crossing = false;
        for (std::size_t i = 1; i < chords.size() && !crossing; ++i)
            for (std::size_t j = i + 2; j < chords.size(); ++j)
                if (properCross(chords[i - 1], chords[i], chords[j - 1], chords[j])) {
                    crossing = true;
                    break;
                }
        if (area) *area = sum * 0.5;
        if ((open || crossing) && warning) *warning = 1;
        if ((open || crossing) && verbose)
            SYSmessageEx(ctx, "StringArea", open ? 1 : 2, MSG_WARNING, nullptr);
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

// ---- Overlay of two area nets ----
//
// The rings of both nets (arcs as chords) are noded against each other through a grid of their pieces:
// every crossing, and every end point that lies on another piece, splits the pieces there, and points
// within the snap size are one node. The faces of the noded graph are walked with the face on the left; a
// face's owners are the strings that hold a point just inside one of its edges. A component that lies inside
// a face without touching it becomes a hole of that face.
namespace {
constexpr int kOverlayFailed = 11342;
constexpr int kOverlayPairs = 11341;

struct OvSeg {
    Pt a, b;
    std::vector<std::pair<double, Pt>> splits;
};

class Noder {
  public:
    explicit Noder(double snap) : snap_(snap) {}
    int node(Pt p) {
        long long kx = std::llround(p.x / snap_), ky = std::llround(p.y / snap_);
        auto key = std::make_pair(kx, ky);
        auto it = ids_.find(key);
        if (it != ids_.end()) return it->second;
        int id = static_cast<int>(points.size());
        ids_.emplace(key, id);
        points.push_back(p);
        return id;
    }
    std::vector<Pt> points;

  private:
    double snap_;
    std::map<std::pair<long long, long long>, int> ids_;
};

double param(Pt p, Pt a, Pt b) {
    double ux = b.x - a.x, uy = b.y - a.y, l2 = ux * ux + uy * uy;
    return l2 > 0 ? ((p.x - a.x) * ux + (p.y - a.y) * uy) / l2 : 0.0;
}

// Splits of two pieces: their crossing, and end points of one lying on the other (collinear runs included).
void splitPair(OvSeg& s, OvSeg& t, double snap) {
    double rx = s.b.x - s.a.x, ry = s.b.y - s.a.y, qx = t.b.x - t.a.x, qy = t.b.y - t.a.y;
    double d = rx * qy - ry * qx;
    double ls = std::hypot(rx, ry), lt = std::hypot(qx, qy);
    auto onto = [&](OvSeg& seg, double len, Pt p) {
        double u = param(p, seg.a, seg.b);
        if (u * len <= snap || (1 - u) * len <= snap) return;
        if (distanceToSegment(p, seg.a, seg.b) <= snap) seg.splits.push_back({u, p});
    };
    if (std::fabs(d) > 1e-12 * ls * lt) {
        double wx = t.a.x - s.a.x, wy = t.a.y - s.a.y;
        double u = (wx * qy - wy * qx) / d, v = (wx * ry - wy * rx) / d;
        if (u >= 0 && u <= 1 && v >= 0 && v <= 1) {
            Pt x{s.a.x + u * rx, s.a.y + u * ry};
            if (u * ls > snap && (1 - u) * ls > snap) s.splits.push_back({u, x});
            if (v * lt > snap && (1 - v) * lt > snap) t.splits.push_back({v, x});
        }
    }
    onto(s, ls, t.a);
    onto(s, ls, t.b);
    onto(t, lt, s.a);
    onto(t, lt, s.b);
}

bool insidePolygon(const std::vector<Pt>& ring, Pt p) {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const Pt &a = ring[j], &b = ring[i];
        if ((b.y > p.y) != (a.y > p.y) && p.x < (a.x - b.x) * (p.y - b.y) / (a.y - b.y) + b.x) in = !in;
    }
    return in;
}

double ringArea(const std::vector<Pt>& ring) {
    double s = 0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        s += ring[j].x * ring[i].y - ring[i].x * ring[j].y;
    return s * 0.5;
}

// A grid of boxes answering which boxes meet a point or a box.
class BoxGrid {
  public:
    void build(const std::vector<std::array<double, 4>>& boxes, double cellSize) {
        boxes_ = &boxes;
        bool any = false;
        for (const auto& b : boxes) {
            if (b[2] < b[0]) continue;
            if (!any) x0_ = b[0], y0_ = b[1], x1_ = b[2], y1_ = b[3], any = true;
            x0_ = std::min(x0_, b[0]), y0_ = std::min(y0_, b[1]), x1_ = std::max(x1_, b[2]),
            y1_ = std::max(y1_, b[3]);
        }
        if (!any) return;
        cell_ = std::max(cellSize, std::max(x1_ - x0_, y1_ - y0_) / 4096.0);
        if (!(cell_ > 0)) cell_ = 1;
        nx_ = static_cast<int>((x1_ - x0_) / cell_) + 1;
        ny_ = static_cast<int>((y1_ - y0_) / cell_) + 1;
        cells_.assign(static_cast<std::size_t>(nx_) * static_cast<std::size_t>(ny_), {});
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const auto& b = boxes[i];
            if (b[2] < b[0]) continue;
            for (int j = cy(b[1]); j <= cy(b[3]); ++j)
                for (int k = cx(b[0]); k <= cx(b[2]); ++k)
                    cells_[static_cast<std::size_t>(j) * static_cast<std::size_t>(nx_) +
                           static_cast<std::size_t>(k)]
                        .push_back(static_cast<int>(i));
        }
    }
    template <class F> void atPoint(Pt p, F f) const {
        if (cells_.empty() || p.x < x0_ || p.x > x1_ || p.y < y0_ || p.y > y1_) return;
        for (int i : cells_[static_cast<std::size_t>(cy(p.y)) * static_cast<std::size_t>(nx_) +
                            static_cast<std::size_t>(cx(p.x))]) {
            const auto& b = (*boxes_)[static_cast<std::size_t>(i)];
            if (p.x >= b[0] && p.x <= b[2] && p.y >= b[1] && p.y <= b[3]) f(i);
        }
    }
    const std::vector<std::vector<int>>& cells() const { return cells_; }
    int cellOf(double x, double y) const { return cy(y) * nx_ + cx(x); }

  private:
    int cx(double x) const { return std::clamp(static_cast<int>((x - x0_) / cell_), 0, nx_ - 1); }
    int cy(double y) const { return std::clamp(static_cast<int>((y - y0_) / cell_), 0, ny_ - 1); }
    const std::vector<std::array<double, 4>>* boxes_ = nullptr;
    std::vector<std::vector<int>> cells_;
    double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0, cell_ = 1;
    int nx_ = 1, ny_ = 1;
};

std::array<double, 4> boxOf(const std::vector<Pt>& pts) {
    std::array<double, 4> b{1, 1, 0, 0};
    for (const Pt& p : pts) {
        if (b[2] < b[0]) b = {p.x, p.y, p.x, p.y};
        b[0] = std::min(b[0], p.x), b[1] = std::min(b[1], p.y), b[2] = std::max(b[2], p.x),
        b[3] = std::max(b[3], p.y);
    }
    return b;
}

// One net: the rings of each string and a grid of their extents, to find the strings holding a point.
struct Net {
    std::vector<Rings> rings;
    std::vector<bool> ok;
    std::vector<std::array<double, 4>> boxes;
    BoxGrid grid;
    void read(DBString* const* strings, int count) {
        rings.assign(static_cast<std::size_t>(count), Rings{});
        ok.assign(static_cast<std::size_t>(count), false);
        boxes.assign(static_cast<std::size_t>(count), {1, 1, 0, 0});
        double total = 0;
        for (int i = 0; i < count; ++i) {
            StringPoints s;
            auto k = static_cast<std::size_t>(i);
            if (!strings[i] || DBreturnPointerTyp(strings[i]) != PT_STRING || !s.read(strings[i]) || s.n < 2)
                continue;
            ok[k] = ringsOf(s, rings[k]);
            if (!ok[k]) continue;
            boxes[k] = {rings[k].xmin, rings[k].ymin, rings[k].xmax, rings[k].ymax};
            total += std::max(rings[k].xmax - rings[k].xmin, rings[k].ymax - rings[k].ymin);
        }
        grid.build(boxes, count > 0 ? total / count : 1.0);
    }
    // The strings holding p strictly inside, in net order.
    void holders(Pt p, std::vector<int>& out) const {
        out.clear();
        grid.atPoint(p, [&](int i) {
            if (locatePoint(rings[static_cast<std::size_t>(i)], p) == 1) out.push_back(i);
        });
        std::sort(out.begin(), out.end());
    }
};
} // namespace

int DBippOverlay(WorkFile* ctx, DBString* const* netA, int countA, DBString* const* netB, int countB,
                 int mode, DBPlan* plan, const int16_t* keys, int keyCount, DBObject*** pieces,
                 int* pieceCount, int** origins, int* originCount, int** pairs, int* pairCount) noexcept {
    (void)ctx;
    if (pieces) *pieces = nullptr;
    if (origins) *origins = nullptr;
    if (pairs) *pairs = nullptr;
    if (pieceCount) *pieceCount = 0;
    if (originCount) *originCount = 0;
    if (pairCount) *pairCount = 0;
    if (mode != 1 || !plan || countA < 0 || countB < 0 || (countA && !netA) || (countB && !netB))
        return kOverlayFailed;
    try {
        Net nets[2];
        nets[0].read(netA, countA);
        nets[1].read(netB, countB);
        // The pieces of every ring, with a snap size that follows the coordinates' magnitude.
        std::vector<OvSeg> segs;
        double extent = 0, length = 0;
        for (const Net& n : nets)
            for (std::size_t i = 0; i < n.rings.size(); ++i)
                for (const auto& ring : n.rings[i].rings)
                    for (std::size_t k = 0; k < ring.size(); ++k) {
                        Pt a = ring[k], b = ring[(k + 1) % ring.size()];
                        if (a.x == b.x && a.y == b.y) continue;
                        segs.push_back({a, b, {}});
                        extent = std::max({extent, std::fabs(a.x), std::fabs(a.y)});
                        length += std::hypot(b.x - a.x, b.y - a.y);
                    }
        double snap = std::max(1e-9, extent * 1e-13);
        std::vector<std::array<double, 4>> segBoxes(segs.size());
        for (std::size_t i = 0; i < segs.size(); ++i)
            segBoxes[i] = {
                std::min(segs[i].a.x, segs[i].b.x) - snap, std::min(segs[i].a.y, segs[i].b.y) - snap,
                std::max(segs[i].a.x, segs[i].b.x) + snap, std::max(segs[i].a.y, segs[i].b.y) + snap};
        BoxGrid segGrid;
        segGrid.build(segBoxes, segs.empty() ? 1.0 : 2.0 * length / static_cast<double>(segs.size()));
        // Each pair is split once: in the cell that holds the lower left corner of their boxes' overlap.
        const auto& cells = segGrid.cells();
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const auto& list = cells[c];
            for (std::size_t i = 0; i < list.size(); ++i)
                for (std::size_t j = i + 1; j < list.size(); ++j) {
                    const auto &bi = segBoxes[static_cast<std::size_t>(list[i])],
                               &bj = segBoxes[static_cast<std::size_t>(list[j])];
                    double ox = std::max(bi[0], bj[0]), oy = std::max(bi[1], bj[1]);
                    if (ox > std::min(bi[2], bj[2]) || oy > std::min(bi[3], bj[3])) continue;
                    if (static_cast<std::size_t>(segGrid.cellOf(ox, oy)) != c) continue;
                    splitPair(segs[static_cast<std::size_t>(list[i])],
                              segs[static_cast<std::size_t>(list[j])], snap);
                }
        }
        // The noded graph: unique edges between nodes.
        Noder noder(snap);
        std::vector<std::pair<int, int>> edges;
        {
            std::map<std::pair<int, int>, int> seen;
            for (auto& s : segs) {
                std::sort(s.splits.begin(), s.splits.end(),
                          [](const auto& l, const auto& r) { return l.first < r.first; });
                int prev = noder.node(s.a);
                auto add = [&](int next) {
                    if (next == prev) return;
                    auto key = std::minmax(prev, next);
                    if (seen.emplace(std::make_pair(key.first, key.second), 0).second)
                        edges.push_back({prev, next});
                    prev = next;
                };
                for (const auto& sp : s.splits)
                    add(noder.node(sp.second));
                add(noder.node(s.b));
            }
        }
        const std::vector<Pt>& pts = noder.points;
        // Half-edges 2e (u -> v) and 2e + 1 (v -> u); around each node sorted counter-clockwise.
        std::size_t nh = edges.size() * 2;
        std::vector<int> from(nh), to(nh);
        std::vector<std::vector<int>> around(pts.size());
        for (std::size_t e = 0; e < edges.size(); ++e) {
            from[2 * e] = edges[e].first, to[2 * e] = edges[e].second;
            from[2 * e + 1] = edges[e].second, to[2 * e + 1] = edges[e].first;
            around[static_cast<std::size_t>(edges[e].first)].push_back(static_cast<int>(2 * e));
            around[static_cast<std::size_t>(edges[e].second)].push_back(static_cast<int>(2 * e + 1));
        }
        std::vector<double> angle(nh);
        for (std::size_t h = 0; h < nh; ++h) {
            const Pt &a = pts[static_cast<std::size_t>(from[h])], &b = pts[static_cast<std::size_t>(to[h])];
            angle[h] = std::atan2(b.y - a.y, b.x - a.x);
        }
        std::vector<int> position(nh);
        for (auto& list : around) {
            std::sort(list.begin(), list.end(), [&](int l, int r) {
                return angle[static_cast<std::size_t>(l)] < angle[static_cast<std::size_t>(r)];
            });
            for (std::size_t k = 0; k < list.size(); ++k)
                position[static_cast<std::size_t>(list[k])] = static_cast<int>(k);
        }
        auto nextOf = [&](int h) {
            int twin = h ^ 1;
            const auto& list = around[static_cast<std::size_t>(to[static_cast<std::size_t>(h)])];
            int k = position[static_cast<std::size_t>(twin)];
            return list[static_cast<std::size_t>((k + static_cast<int>(list.size()) - 1) %
                                                 static_cast<int>(list.size()))];
        };
        // Components, so that a ring inside a face without touching it is found as that face's hole.
        std::vector<int> comp(pts.size(), -1);
        for (std::size_t v = 0; v < pts.size(); ++v) {
            if (comp[v] >= 0) continue;
            std::vector<int> stack{static_cast<int>(v)};
            comp[v] = static_cast<int>(v);
            while (!stack.empty()) {
                int u = stack.back();
                stack.pop_back();
                for (int h : around[static_cast<std::size_t>(u)]) {
                    auto w = static_cast<std::size_t>(to[static_cast<std::size_t>(h)]);
                    if (comp[w] < 0) comp[w] = static_cast<int>(v), stack.push_back(static_cast<int>(w));
                }
            }
        }
        struct Face {
            std::vector<Pt> ring;
            std::vector<int> halfEdges;
            double area;
            int component;
            std::vector<int> holes;
        };
        std::vector<Face> faces;
        std::vector<char> used(nh, 0);
        for (std::size_t h0 = 0; h0 < nh; ++h0) {
            if (used[h0]) continue;
            Face f;
            for (int h = static_cast<int>(h0); !used[static_cast<std::size_t>(h)]; h = nextOf(h)) {
                used[static_cast<std::size_t>(h)] = 1;
                f.halfEdges.push_back(h);
                f.ring.push_back(pts[static_cast<std::size_t>(from[static_cast<std::size_t>(h)])]);
            }
            f.area = ringArea(f.ring);
            f.component = comp[static_cast<std::size_t>(from[h0])];
            faces.push_back(std::move(f));
        }
        // Bounded faces, and the hole each outer boundary of a component makes in the smallest face around
        // it.
        std::vector<int> bounded;
        std::vector<std::array<double, 4>> faceBoxes;
        for (std::size_t i = 0; i < faces.size(); ++i)
            if (faces[i].area > 0) {
                bounded.push_back(static_cast<int>(i));
                faceBoxes.push_back(boxOf(faces[i].ring));
            }
        BoxGrid faceGrid;
        faceGrid.build(faceBoxes, segs.empty() ? 1.0 : 4.0 * length / static_cast<double>(segs.size()));
        for (std::size_t i = 0; i < faces.size(); ++i) {
            if (faces[i].area >= 0) continue;
            Pt probe = faces[i].ring[0];
            int best = -1;
            faceGrid.atPoint(probe, [&](int k) {
                const Face& f = faces[static_cast<std::size_t>(bounded[static_cast<std::size_t>(k)])];
                if (f.component == faces[i].component || !insidePolygon(f.ring, probe)) return;
                if (best < 0 || f.area < faces[static_cast<std::size_t>(best)].area)
                    best = bounded[static_cast<std::size_t>(k)];
            });
            if (best >= 0) faces[static_cast<std::size_t>(best)].holes.push_back(static_cast<int>(i));
        }
        // The owners of each bounded face: the strings holding a point just left of one of its edges.
        std::vector<DBObject*> made;
        std::vector<int> orig, reported;
        std::vector<int> holdA, holdB;
        for (int fi : bounded) {
            Face& f = faces[static_cast<std::size_t>(fi)];
            bool found = false;
            Pt inner{};
            std::vector<std::size_t> order(f.ring.size());
            for (std::size_t k = 0; k < order.size(); ++k)
                order[k] = k;
            auto len = [&](std::size_t k) {
                const Pt &a = f.ring[k], &b = f.ring[(k + 1) % f.ring.size()];
                return std::hypot(b.x - a.x, b.y - a.y);
            };
            std::sort(order.begin(), order.end(),
                      [&](std::size_t l, std::size_t r) { return len(l) > len(r); });
            for (std::size_t tries = 0; tries < order.size() && tries < 8 && !found; ++tries) {
                std::size_t k = order[tries];
                const Pt &a = f.ring[k], &b = f.ring[(k + 1) % f.ring.size()];
                double l = len(k);
                for (double step : {1e-4, 1e-6, 1e-3}) {
                    double d = std::max(l * step, 100 * snap);
                    Pt q{(a.x + b.x) / 2 - (b.y - a.y) / l * d, (a.y + b.y) / 2 + (b.x - a.x) / l * d};
                    bool inHole = false;
                    for (int hi : f.holes)
                        inHole = inHole || insidePolygon(faces[static_cast<std::size_t>(hi)].ring, q);
                    if (insidePolygon(f.ring, q) && !inHole) {
                        inner = q;
                        found = true;
                        break;
                    }
                }
            }
            if (!found) continue;
            nets[0].holders(inner, holdA);
            nets[1].holders(inner, holdB);
            if (holdA.empty() && holdB.empty()) continue;
            int ia = holdA.empty() ? -1 : holdA[0], ib = holdB.empty() ? -1 : holdB[0];
            DBObject* o = DBaddObject(plan, keyCount > 0 ? keys : nullptr, keyCount > 0 ? keyCount : 0);
            if (!o) return kOverlayFailed;
            StringSettings look{};
            DBString* source = ia >= 0 ? netA[ia] : netB[ib];
            int dky = 0, dka = 0;
            if (DBreturnStringSettings(source, &look, 1) == 0) dky = look.dky, dka = look.dka;
            DBString* s = DBaddString(o, 0, dky, dka);
            if (!s) return kOverlayFailed;
            std::vector<double> xyz;
            std::vector<uint8_t> codes;
            auto addRing = [&](const std::vector<Pt>& ring, bool reverse) {
                std::size_t n = ring.size();
                for (std::size_t k = 0; k <= n; ++k) {
                    const Pt& p = ring[reverse ? (n - k % n) % n : k % n];
                    xyz.insert(xyz.end(), {p.x, p.y, 0.0});
                    codes.push_back(k == 0 ? 3 : 1);
                }
            };
            addRing(f.ring, false);
            for (int hi : f.holes)
                addRing(faces[static_cast<std::size_t>(hi)].ring, false);
            if (!DBaddPointsExisting(s, static_cast<int>(codes.size()), xyz.data(), codes.data(), 0))
                return kOverlayFailed;
            int piece = static_cast<int>(made.size());
            made.push_back(o);
            orig.insert(orig.end(), {ia, ib, piece});
            if (holdA.size() > 1 || holdB.size() > 1) reported.insert(reported.end(), {ia, ib});
        }
        auto out = [](const auto& v, auto** target, int* count) {
            using T = typename std::decay_t<decltype(v)>::value_type;
            if (count) *count = static_cast<int>(v.size());
            if (!target) return true;
            if (v.empty()) return true;
            *target = static_cast<T*>(Malloc(v.size() * sizeof(T)));
            if (!*target) return false;
            std::copy(v.begin(), v.end(), *target);
            return true;
        };
        if (!out(made, pieces, pieceCount) || !out(orig, origins, originCount)) return kOverlayFailed;
        if (originCount) *originCount = static_cast<int>(orig.size() / 3);
        if (!out(reported, pairs, pairCount)) return kOverlayFailed;
        if (pairCount) *pairCount = static_cast<int>(reported.size() / 2);
        return reported.empty() ? 0 : kOverlayPairs;
    } catch (...) {
        return kOverlayFailed;
    }
}

int DBippLocationOfString(WorkFile* ctx, DBString* string, DBString* area) noexcept {
    switch (DBreturnPointerTyp(string) == PT_STRING ? DBippLocationOfElement(ctx, string, area) : 0) {
    case 1:
        return 1;
    case 2:
        return 1 | 4 | 8;
    case 4:
        return 4;
    default:
        return 0;
    }
}

// ---- Area direction and the nesting of rings ----
// An area string's rings are its sections (a new one at each point of link code 3) that close on their own
// first position; sections of one point (the jumps back between rings) are no rings. The outer ring runs
// counter-clockwise and comes first; the holes follow it, clockwise and inside it.
namespace {
struct Ring {
    int from, to;
    double area; // signed, positive counter-clockwise
};

double sectionArea(const StringPoints& s, int from, int to) {
    StringPoints part;
    part.n = to - from + 1;
    part.xyz.assign(s.xyz.begin() + 3 * from, s.xyz.begin() + 3 * (to + 1));
    part.codes.assign(s.codes.begin() + from, s.codes.begin() + to + 1);
    double sum = 0.0;
    eachPiece(part, [&](const Piece& p) {
        sum += p.a.x * p.b.y - p.b.x * p.a.y;
        if (p.arc) sum += p.sense * p.r * p.r * (p.sweep - std::sin(p.sweep));
    });
    return sum * 0.5;
}

std::vector<Ring> ringsOfArea(const StringPoints& s) {
    std::vector<Ring> out;
    int start = 0;
    for (int i = 1; i <= s.n; ++i) {
        if (i < s.n && s.codes[i] != 3) continue;
        int last = i - 1;
        Pt a = s.at(start), b = s.at(last);
        if (last - start >= 2 && std::fabs(a.x - b.x) <= kOnBoundary && std::fabs(a.y - b.y) <= kOnBoundary) {
            double area = sectionArea(s, start, last);
            if (area != 0.0) out.push_back({start, last, area});
        }
        start = i;
    }
    return out;
}

// A point of the ring that is no vertex of another ring: the middle of its first piece.
Pt ringSample(const StringPoints& s, const Ring& r) {
    Pt a = s.at(r.from), b = s.at(r.from + 1);
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

bool ringInside(const StringPoints& s, const Ring& inner, const Ring& outer) {
    Rings one;
    if (!ringsOf(s, one, outer.from, outer.to)) return false;
    return locatePoint(one, ringSample(s, inner)) != 2;
}

struct PointRecords {
    std::vector<DBPoint*> handles;
    std::vector<PointSettings> records;
    bool read(DBString* string) {
        for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
            PointSettings r{};
            if (DBreturnPointSettings(p, &r, 1) != 0) return false;
            handles.push_back(p);
            records.push_back(r);
        }
        return true;
    }
    bool write(const std::vector<PointSettings>& now) {
        for (std::size_t i = 0; i < handles.size(); ++i)
            if (DBmodifyPointSettings(handles[i], PM_COORDS | PM_LINK | PM_CLASS | PM_SYMBOL, &now[i], 1) != 0)
                return false;
        return true;
    }
};

// The points of the range in reverse order; each piece keeps its kind, so a point takes the link code of
// the point that followed it, and the range's first point keeps its own.
void reverseRange(std::vector<PointSettings>& pts, int from, int to) {
    std::vector<PointSettings> old(pts.begin() + from, pts.begin() + to + 1);
    int n = to - from;
    for (int k = 0; k <= n; ++k) {
        PointSettings r = old[static_cast<std::size_t>(n - k)];
        r.linkCode = k == 0 ? old[0].linkCode : old[static_cast<std::size_t>(n - k + 1)].linkCode;
        pts[static_cast<std::size_t>(from + k)] = r;
    }
}
} // namespace

int DBrepairAreaDirection(DBString* string, int mode) noexcept {
    try {
        if (DBreturnPointerTyp(string) != PT_STRING) return 1;
        StringSettings ss{};
        if (DBreturnStringSettings(string, &ss, 1) != 0) return 1;
        // A line string has no area direction.
        if (ss.dka == 0) return 0;
        StringPoints s;
        if (!s.read(string)) return 1;
        std::vector<Ring> rings = ringsOfArea(s);
        if (rings.empty()) return 0;
        const Ring& outer = rings.front();
        switch (mode) {
        case 1:
            return outer.area < 0 ? 1 : 0;
        case 3: {
            for (std::size_t i = 1; i < rings.size(); ++i)
                if (rings[i].area > 0 || std::fabs(rings[i].area) > std::fabs(outer.area) ||
                    !ringInside(s, rings[i], outer))
                    return 1;
            return 0;
        }
        case 0: {
            if (outer.area > 0) return 0;
            PointRecords p;
            if (!p.read(string) || static_cast<int>(p.records.size()) != s.n) return 1;
            std::vector<PointSettings> now = p.records;
            reverseRange(now, outer.from, outer.to);
            return p.write(now) ? 0 : 1;
        }
        case 2: {
            // The outer ring is the largest; it comes first, and every other ring must lie inside it.
            std::size_t big = 0;
            for (std::size_t i = 1; i < rings.size(); ++i)
                if (std::fabs(rings[i].area) > std::fabs(rings[big].area)) big = i;
            for (std::size_t i = 0; i < rings.size(); ++i)
                if (i != big && !ringInside(s, rings[i], rings[big])) return 1;
            PointRecords p;
            if (!p.read(string) || static_cast<int>(p.records.size()) != s.n) return 1;
            std::vector<PointSettings> now;
            now.reserve(p.records.size());
            auto take = [&](const Ring& r, bool counterClockwise) {
                std::vector<PointSettings> part(p.records.begin() + r.from, p.records.begin() + r.to + 1);
                if ((r.area > 0) != counterClockwise) reverseRange(part, 0, r.to - r.from);
                part.front().linkCode = now.empty() ? part.front().linkCode : 3;
                now.insert(now.end(), part.begin(), part.end());
            };
            take(rings[big], rings[big].area > 0); // the outer ring keeps its direction
            // Points outside every ring (jumps between the rings) keep their order after the rings.
            std::vector<bool> used(p.records.size(), false);
            for (int k = rings[big].from; k <= rings[big].to; ++k)
                used[static_cast<std::size_t>(k)] = true;
            for (std::size_t i = 0; i < rings.size(); ++i) {
                if (i == big) continue;
                take(rings[i], false);
                for (int k = rings[i].from; k <= rings[i].to; ++k)
                    used[static_cast<std::size_t>(k)] = true;
            }
            for (std::size_t k = 0; k < p.records.size(); ++k)
                if (!used[k]) now.push_back(p.records[k]);
            if (now.front().linkCode != p.records.front().linkCode) now.front().linkCode = p.records.front().linkCode;
            return p.write(now) ? 0 : 1;
        }
        default:
            return 1;
        }
    } catch (...) {
        return 1;
    }
}

// ---- Clipping by a polygon ----
//
// An area string (DKA not 0) is clipped as an area: its rings and the polygon's rings, each turned so that the
// inside lies on its left (by their nesting), are noded against each other, and the pieces that bound the
// result are kept: the string's pieces on the kept side of the polygon, and the polygon's pieces inside the
// string (turned round when the inside of the polygon is removed). A piece that both run along stays once,
// where the two insides lie on the same side (keeping the inside) or on opposite sides (removing it). The kept
// pieces are walked into rings with the result on their left; rings turning clockwise are holes of the
// smallest ring around them. Any other string is clipped as a line: its pieces are split where they cross the
// polygon and kept by their middles, the boundary belonging to the polygon. Arcs of a string that is cut
// become chords; a string that is not cut stays as it is.
namespace {
using Loop = std::vector<Pt>;
struct ClipPolygon {
    Loop outer;
    std::vector<Loop> holes;
};

double loopArea(const Loop& ring) {
    if (ring.empty()) return 0.0;
    const Pt o = ring[0];
    double s = 0;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        s += (ring[j].x - o.x) * (ring[i].y - o.y) - (ring[i].x - o.x) * (ring[j].y - o.y);
    return s * 0.5;
}

// A point just left of the ring's longest piece.
Pt leftProbe(const Loop& ring, double snap) {
    std::size_t best = 0;
    double length = -1;
    for (std::size_t k = 0; k < ring.size(); ++k) {
        const Pt &a = ring[k], &b = ring[(k + 1) % ring.size()];
        double l = std::hypot(b.x - a.x, b.y - a.y);
        if (l > length) length = l, best = k;
    }
    const Pt &a = ring[best], &b = ring[(best + 1) % ring.size()];
    double d = std::max(length * 1e-7, 100 * snap);
    return {(a.x + b.x) / 2 - (b.y - a.y) / length * d, (a.y + b.y) / 2 + (b.x - a.x) / length * d};
}

// The rings without repeated points, each with the inside on its left.
std::vector<Loop> orientedLoops(const Rings& r, double snap) {
    std::vector<Loop> out;
    for (const auto& ring : r.rings) {
        Loop l;
        for (const Pt& p : ring)
            if (l.empty() || std::fabs(p.x - l.back().x) > snap || std::fabs(p.y - l.back().y) > snap) l.push_back(p);
        while (l.size() > 1 && std::fabs(l.front().x - l.back().x) <= snap && std::fabs(l.front().y - l.back().y) <= snap)
            l.pop_back();
        double area = loopArea(l);
        if (l.size() < 3 || area == 0.0) continue;
        if (area < 0) std::reverse(l.begin(), l.end());
        // Counter-clockwise now: the inside is on the left when the ring lies inside an even number of others.
        Pt probe = leftProbe(l, snap);
        if (locatePoint(r, probe) != 1) std::reverse(l.begin(), l.end());
        out.push_back(std::move(l));
    }
    return out;
}

// Splits every pair of pieces that meet (pieces sorted by their smallest x).
void nodePieces(std::vector<OvSeg>& segs, double snap) {
    std::vector<std::size_t> order(segs.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    auto xmin = [&](std::size_t i) { return std::min(segs[i].a.x, segs[i].b.x); };
    std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) { return xmin(l) < xmin(r); });
    for (std::size_t i = 0; i < order.size(); ++i) {
        OvSeg& s = segs[order[i]];
        double sx1 = std::max(s.a.x, s.b.x) + snap, sy0 = std::min(s.a.y, s.b.y) - snap,
               sy1 = std::max(s.a.y, s.b.y) + snap;
        for (std::size_t j = i + 1; j < order.size() && xmin(order[j]) <= sx1; ++j) {
            OvSeg& t = segs[order[j]];
            if (std::max(t.a.y, t.b.y) < sy0 || std::min(t.a.y, t.b.y) > sy1) continue;
            splitPair(s, t, snap);
        }
    }
}

// The area of `subject` kept by the polygon `clip` (keepInside: their common part, else the subject without
// the polygon's inside).
std::vector<ClipPolygon> clipAreas(const Rings& subject, const Rings& clip, bool keepInside, double snap) {
    std::vector<OvSeg> segs;
    std::vector<int> net;
    const Rings* nets[2] = {&subject, &clip};
    for (int k = 0; k < 2; ++k)
        for (const Loop& l : orientedLoops(*nets[k], snap))
            for (std::size_t i = 0; i < l.size(); ++i) {
                segs.push_back({l[i], l[(i + 1) % l.size()], {}});
                net.push_back(k);
            }
    nodePieces(segs, snap);
    Noder noder(snap);
    struct Edge {
        int from, to, net;
    };
    std::vector<Edge> all;
    std::set<std::pair<int, int>> directed[2];
    for (std::size_t i = 0; i < segs.size(); ++i) {
        auto& s = segs[i];
        std::sort(s.splits.begin(), s.splits.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
        int prev = noder.node(s.a);
        auto add = [&](int next) {
            if (next == prev) return;
            if (directed[net[i]].insert({prev, next}).second) all.push_back({prev, next, net[i]});
            prev = next;
        };
        for (const auto& sp : s.splits)
            add(noder.node(sp.second));
        add(noder.node(s.b));
    }
    const std::vector<Pt>& pts = noder.points;
    auto P = [&](int n) { return pts[static_cast<std::size_t>(n)]; };
    std::vector<Edge> kept;
    for (const Edge& e : all) {
        Pt a = P(e.from), b = P(e.to), mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
        if (e.net == 0) {
            int at = locatePoint(clip, mid);
            bool keep;
            if (at == 4 && directed[1].count({e.from, e.to}))
                keep = keepInside;
            else if (at == 4 && directed[1].count({e.to, e.from}))
                keep = !keepInside;
            else {
                if (at == 4) {
                    // On the polygon's boundary without sharing its nodes: the side just left of the piece decides.
                    double l = std::hypot(b.x - a.x, b.y - a.y), d = std::max(l * 1e-7, 100 * snap);
                    at = locatePoint(clip, {mid.x - (b.y - a.y) / l * d, mid.y + (b.x - a.x) / l * d});
                }
                keep = keepInside ? at == 1 : at != 1;
            }
            if (keep) kept.push_back(e);
        } else if (locatePoint(subject, mid) == 1) {
            kept.push_back(keepInside ? e : Edge{e.to, e.from, 1});
        }
    }
    // Rings: from each piece the next is the one turning most to the left at its end.
    std::vector<std::vector<int>> out(pts.size());
    for (std::size_t k = 0; k < kept.size(); ++k)
        out[static_cast<std::size_t>(kept[k].from)].push_back(static_cast<int>(k));
    auto direction = [&](const Edge& e) {
        Pt a = P(e.from), b = P(e.to);
        return std::atan2(b.y - a.y, b.x - a.x);
    };
    auto nextOf = [&](std::size_t k) {
        const Edge& e = kept[k];
        double back = direction(e) + kTwoPi / 2;
        int best = -1;
        double bestTurn = 0;
        for (int c : out[static_cast<std::size_t>(e.to)]) {
            // The clockwise angle from the way back to the candidate, in (0, 2π].
            double turn = std::fmod(back - direction(kept[static_cast<std::size_t>(c)]) + 2 * kTwoPi, kTwoPi);
            if (turn <= 1e-12) turn = kTwoPi;
            if (best < 0 || turn < bestTurn) best = c, bestTurn = turn;
        }
        return best;
    };
    std::vector<char> used(kept.size(), 0);
    std::vector<Loop> outers, holes;
    for (std::size_t k0 = 0; k0 < kept.size(); ++k0) {
        if (used[k0]) continue;
        Loop ring;
        bool closed = false;
        for (int k = static_cast<int>(k0); k >= 0 && !used[static_cast<std::size_t>(k)];) {
            used[static_cast<std::size_t>(k)] = 1;
            ring.push_back(P(kept[static_cast<std::size_t>(k)].from));
            k = nextOf(static_cast<std::size_t>(k));
            closed = k == static_cast<int>(k0);
        }
        double area = closed && ring.size() >= 3 ? loopArea(ring) : 0.0;
        if (area > 0)
            outers.push_back(std::move(ring));
        else if (area < 0)
            holes.push_back(std::move(ring));
    }
    std::vector<ClipPolygon> result;
    std::vector<double> areas;
    for (Loop& l : outers) {
        areas.push_back(loopArea(l));
        result.push_back({std::move(l), {}});
    }
    for (Loop& h : holes) {
        Pt probe = leftProbe(h, snap);
        int best = -1;
        for (std::size_t i = 0; i < result.size(); ++i)
            if (insidePolygon(result[i].outer, probe) && (best < 0 || areas[i] < areas[static_cast<std::size_t>(best)]))
                best = static_cast<int>(i);
        if (best >= 0) result[static_cast<std::size_t>(best)].holes.push_back(std::move(h));
    }
    return result;
}

// The runs of a line string kept by the polygon; runs that follow each other without a gap are one.
std::vector<Loop> clipLine(const StringPoints& s, const Rings& clip, const std::vector<OvSeg>& clipSegs,
                           bool keepInside, double snap) {
    std::vector<Loop> runs;
    bool open = false; // the last run goes on at its end
    eachPiece(s, [&](const Piece& p) {
        if (p.jump) {
            open = false;
            return;
        }
        Loop chord{p.a};
        flattenPiece(p, chord);
        for (std::size_t k = 1; k < chord.size(); ++k) {
            OvSeg seg{chord[k - 1], chord[k], {}};
            if (seg.a.x == seg.b.x && seg.a.y == seg.b.y) continue;
            double x0 = std::min(seg.a.x, seg.b.x) - snap, x1 = std::max(seg.a.x, seg.b.x) + snap,
                   y0 = std::min(seg.a.y, seg.b.y) - snap, y1 = std::max(seg.a.y, seg.b.y) + snap;
            for (OvSeg t : clipSegs) {
                if (std::max(t.a.x, t.b.x) < x0 || std::min(t.a.x, t.b.x) > x1 || std::max(t.a.y, t.b.y) < y0 ||
                    std::min(t.a.y, t.b.y) > y1)
                    continue;
                splitPair(seg, t, snap);
            }
            std::sort(seg.splits.begin(), seg.splits.end(),
                      [](const auto& l, const auto& r) { return l.first < r.first; });
            Loop cut{seg.a};
            for (const auto& sp : seg.splits)
                if (std::fabs(sp.second.x - cut.back().x) > snap || std::fabs(sp.second.y - cut.back().y) > snap)
                    cut.push_back(sp.second);
            cut.push_back(seg.b);
            for (std::size_t i = 1; i < cut.size(); ++i) {
                Pt a = cut[i - 1], b = cut[i];
                int at = locatePoint(clip, {(a.x + b.x) / 2, (a.y + b.y) / 2});
                bool keep = keepInside ? at != 2 : at == 2;
                if (!keep) {
                    open = false;
                    continue;
                }
                if (!open) runs.push_back({a});
                runs.back().push_back(b);
                open = true;
            }
        }
    });
    return runs;
}

// The z, point symbol and point class of the string's points, by position: a point that stays keeps them,
// a new point takes the z of the nearest old one.
struct PointLook {
    std::map<std::pair<double, double>, PointSettings> at;
    std::vector<PointSettings> all;
    int dimension = 0;
    void read(DBString* s) {
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings r{};
            if (DBreturnPointSettings(p, &r, 1) != 0) continue;
            at.emplace(std::make_pair(r.x, r.y), r);
            all.push_back(r);
        }
    }
    PointSettings of(Pt p) const {
        auto it = at.find({p.x, p.y});
        if (it != at.end()) return it->second;
        PointSettings r{};
        r.x = p.x, r.y = p.y, r.dimension = static_cast<int16_t>(dimension);
        double best = -1;
        for (const PointSettings& q : all) {
            double d = GEOdistanceSquare(p.x, p.y, q.x, q.y);
            if (best < 0 || d < best) best = d, r.z = q.z;
        }
        return r;
    }
};

bool writeSections(DBString* s, const std::vector<Loop>& sections, const PointLook& look, bool closeEach) {
    for (const Loop& l : sections) {
        for (std::size_t k = 0; k <= l.size(); ++k) {
            if (k == l.size() && !closeEach) break;
            PointSettings r = look.of(l[k % l.size()]);
            double xyz[3] = {r.x, r.y, r.z};
            if (!DBaddPointExisting(s, xyz, k == 0 ? 3 : 1, r.pointSymbol, r.pointClass, r.dimension)) return false;
        }
    }
    return true;
}

// Puts the sections into the string in place of its points (replace), or into copies of it, one per
// group, and deletes the string.
bool replaceString(DBString* s, DBObject* object, const std::vector<std::vector<Loop>>& groups, bool closed,
                   bool inPlace) {
    PointLook look;
    look.read(s);
    StringSettings ss{};
    if (DBreturnStringSettings(s, &ss, 1) == 0) look.dimension = ss.dimension;
    if (inPlace) {
        int n = DBreturnStringPoints(s, nullptr, nullptr, 0);
        if (n > 0 && DBdeletePoint(DBfirstPointOfString(s), n) != 0) return false;
        for (const auto& g : groups)
            if (!writeSections(s, g, look, closed)) return false;
        return groups.empty() ? DBdeleteElement(s) == 0 : true;
    }
    for (const auto& g : groups) {
        auto* copy = static_cast<DBString*>(DBcopyElement(s, object, 1, 1, 1, 0, 0, 0, 0, 1));
        if (!copy) return false;
        int n = DBreturnStringPoints(copy, nullptr, nullptr, 0);
        if (n > 0 && DBdeletePoint(DBfirstPointOfString(copy), n) != 0) return false;
        if (!writeSections(copy, g, look, closed)) return false;
    }
    return DBdeleteElement(s) == 0;
}

struct Clipper {
    Rings clip;
    std::vector<OvSeg> clipSegs;
    double snap = 1e-9;
    bool keepInside = false;
    bool inPlace = false;

    bool read(DBString* polygon) {
        StringPoints s;
        if (DBreturnPointerTyp(polygon) != PT_STRING || !s.read(polygon) || s.n < 3 || !ringsOf(s, clip))
            return false;
        double extent = 0, area = 0;
        for (const auto& r : clip.rings) {
            area += std::fabs(loopArea(r));
            for (const Pt& p : r)
                extent = std::max({extent, std::fabs(p.x), std::fabs(p.y)});
        }
        if (area == 0.0) return false;
        snap = std::max(1e-9, extent * 1e-13);
        for (const auto& r : clip.rings)
            for (std::size_t k = 0; k < r.size(); ++k)
                if (r[k].x != r[(k + 1) % r.size()].x || r[k].y != r[(k + 1) % r.size()].y)
                    clipSegs.push_back({r[k], r[(k + 1) % r.size()], {}});
        return true;
    }

    // True when a point is removed.
    bool removes(double x, double y) const {
        int at = locatePoint(clip, {x, y});
        return keepInside ? at == 2 : at != 2;
    }

    bool string(WorkFile* ctx, DBString* s) {
        StringPoints pts;
        StringSettings ss{};
        if (!pts.read(s) || DBreturnStringSettings(s, &ss, 1) != 0) return false;
        if (pts.n == 0) return true;
        DBObject* object = static_cast<DBObject*>(DBgetAnyOwner(s, PT_OBJECT));
        bool area = ss.dka != 0;
        Rings subject;
        if (area && !ringsOf(pts, subject)) area = false;
        int where = DBippLocationOfElement(ctx, s, clipStringOf());
        // 1 wholly inside, 4 wholly outside; an area around the polygon is cut even so.
        bool around = area && where == 4 && !clip.rings.empty() && !clip.rings[0].empty() &&
                      locatePoint(subject, clip.rings[0][0]) == 1;
        if ((where == 1 || where == 4) && !around) {
            bool inside = where == 1;
            return inside == keepInside ? true : DBdeleteElement(s) == 0;
        }
        std::vector<std::vector<Loop>> groups;
        if (area) {
            for (ClipPolygon& p : clipAreas(subject, clip, keepInside, snap)) {
                std::vector<Loop> g{std::move(p.outer)};
                for (Loop& h : p.holes)
                    g.push_back(std::move(h));
                groups.push_back(std::move(g));
            }
        } else {
            for (Loop& run : clipLine(pts, clip, clipSegs, keepInside, snap))
                groups.push_back({std::move(run)});
        }
        if (inPlace && groups.size() > 1) {
            // One string holding every piece, each as its own section.
            std::vector<Loop> one;
            for (auto& g : groups)
                for (Loop& l : g)
                    one.push_back(std::move(l));
            groups.assign(1, std::move(one));
        }
        return replaceString(s, object, groups, area, inPlace);
    }

    DBString* polygon = nullptr;
    DBString* clipStringOf() const { return polygon; }

    bool element(WorkFile* ctx, DBElement* e) {
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING:
            return string(ctx, static_cast<DBString*>(e));
        case PT_TEXT: {
            TextSettings t{};
            if (DBreturnTextSettings(static_cast<DBText*>(e), &t, 1) != 0) return false;
            return !removes(t.x, t.y) || DBdeleteElement(e) == 0;
        }
        case PT_SYMBOL: {
            SymbolSettings y{};
            if (DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &y, 1) != 0) return false;
            return !removes(y.x, y.y) || DBdeleteElement(e) == 0;
        }
        case PT_POINTELEMENT: {
            PointelementSettings p{};
            if (DBreturnPointelementSettings(static_cast<DBPointElement*>(e), &p, 1) != 0) return false;
            return !removes(p.x, p.y) || DBdeleteElement(e) == 0;
        }
        default:
            return true; // rasters and the like are not clipped
        }
    }
};
} // namespace

int SYSdeleteAreaFromElement(WorkFile* ctx, DBItem* target, DBString* polygon, int side, int replace) noexcept {
    try {
        if (side != 2 && side != 4) return 0;
        uint16_t kind = DBreturnPointerTyp(target);
        if (kind != PT_OBJECT && kind != PT_STRING) return 0;
        Clipper c;
        if (!c.read(polygon)) return 0;
        c.polygon = polygon;
        c.keepInside = side == 4;
        c.inPlace = replace != 0;
        DBObject* object = kind == PT_OBJECT ? static_cast<DBObject*>(target)
                                             : static_cast<DBObject*>(DBgetAnyOwner(target, PT_OBJECT));
        if (!object) return 0;
        DBtransactionKeepObject(ctx, object);
        if (kind == PT_STRING) return c.string(ctx, static_cast<DBString*>(target)) ? 1 : 0;
        std::vector<DBElement*> elements;
        for (DBElement* e = DBfirstGraphicalElementOfObject(object); e; e = DBnextGraphicalElementOfObject(e))
            if (e != polygon) elements.push_back(e);
        bool ok = true;
        for (DBElement* e : elements)
            ok = c.element(ctx, e) && ok;
        return ok ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
