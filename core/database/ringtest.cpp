// The location of a point or of an element against a ring of a string (DBippIsInsideString).
//
// The ring runs from a first to a last point of one string; arcs in it (a middle and an end point of link
// code 2) are followed on their circle, so a point in an arc's bulge counts as inside.
#include <cmath>
#include <vector>

#include "database.h"
#include "database/model.h"
#include "specific.h"
#include "edit.h"

namespace {
constexpr double kOnRing = 1e-9;
constexpr std::size_t kKeptRing = 4096;

struct XY {
    double x, y;
};

struct RingPoint {
    double x, y;
    uint8_t linkCode;
};

// What the test needs of a live point; a point's full settings would also count its information records,
// a look-up for every point of every ring asked about.
bool readXY(const DBPoint* p, RingPoint& s) {
    tervalo::core::db::PointPlace at;
    if (!tervalo::core::db::livePoint(p, at)) return false;
    const tervalo::core::db::PointBlock* b = at.block();
    s = {b->x(at.index), b->y(at.index), b->link(at.index)};
    return true;
}

// The ring as a closed polygon; arcs by 32 pieces a half. `pts` is the caller's buffer.
bool ringPolygon(DBPoint* first, DBPoint* last, std::vector<RingPoint>& pts, std::vector<XY>& ring) {
    pts.clear();
    ring.clear();
    for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
        RingPoint s{};
        if (!readXY(p, s)) return false;
        pts.push_back(s);
        if (p == last) break;
    }
    if (pts.size() < 3) return false;
    ring.push_back({pts[0].x, pts[0].y});
    int run = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        if (pts[i].linkCode != 2) {
            run = 0;
            ring.push_back({pts[i].x, pts[i].y});
            continue;
        }
        ++run;
        // A middle point: the arc runs on to the next point.
        if (run % 2 == 1 && i + 1 < pts.size()) {
            const RingPoint &a = pts[i - 1], &b = pts[i], &c = pts[i + 1];
            double r, cx, cy;
            if (GEOarcFrom3Points(a.x, a.y, b.x, b.y, c.x, c.y, &r, &cx, &cy) != 0) {
                ring.push_back({b.x, b.y});
                continue;
            }
            double s = GEOangle(cx, cy, a.x, a.y), m = GEOangle(cx, cy, b.x, b.y), e = GEOangle(cx, cy, c.x, c.y);
            double sweep1 = r >= 0 ? GEOdiffAngles(s, m) : -GEOdiffAngles(m, s);
            double sweep2 = r >= 0 ? GEOdiffAngles(m, e) : -GEOdiffAngles(e, m);
            constexpr int kSteps = 32;
            for (int k = 1; k <= kSteps; ++k) {
                double t = s + sweep1 * k / kSteps;
                ring.push_back({cx + std::fabs(r) * std::cos(t), cy + std::fabs(r) * std::sin(t)});
            }
            for (int k = 1; k < kSteps; ++k) {
                double t = m + sweep2 * k / kSteps;
                ring.push_back({cx + std::fabs(r) * std::cos(t), cy + std::fabs(r) * std::sin(t)});
            }
            continue;
        }
        ring.push_back({pts[i].x, pts[i].y});
    }
    if (ring.front().x != ring.back().x || ring.front().y != ring.back().y) ring.push_back(ring.front());
    return true;
}

// 1 inside, 2 outside, 4 on the ring.
int locate(const std::vector<XY>& ring, double x, double y) {
    bool inside = false;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const XY &a = ring[i], &b = ring[i + 1];
        if (GEOtestPointOnLine(x, y, a.x, a.y, b.x, b.y, kOnRing) == 0) return 4;
        if ((a.y > y) != (b.y > y)) {
            double cx = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x < cx) inside = !inside;
        }
    }
    return inside ? 1 : 2;
}
} // namespace

int DBippIsInsideString(DBPoint* first, DBPoint* last, DBElement* element, double x, double y) noexcept {
    try {
        // Kept from call to call: callers ask about many points, each against a ring of a few points.
        thread_local std::vector<RingPoint> pts;
        thread_local std::vector<XY> ring;
        if (ring.capacity() > kKeptRing) { // the buffers of a very long ring asked about before go back
            std::vector<RingPoint>().swap(pts);
            std::vector<XY>().swap(ring);
        }
        if (!first || !last || !ringPolygon(first, last, pts, ring)) return 0;
        if (!element) return locate(ring, x, y);
        int bits = 0;
        for (DBPoint* p = DBfirstPointOfString(element); p; p = DBnextPointOfString(p)) {
            RingPoint s{};
            if (!readXY(p, s)) return 0;
            bits |= locate(ring, s.x, s.y);
        }
        // Points on both sides: the element crosses the ring.
        if ((bits & 1) && (bits & 2)) bits |= 8;
        return bits;
    } catch (...) {
        return 0;
    }
}

int DBippIsInsideString(DBString* ring, double x, double y) noexcept {
    return DBippIsInsideString(DBfirstPointOfString(ring), DBlastPointOfString(ring), nullptr, x, y);
}
