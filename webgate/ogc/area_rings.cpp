/*
 * Turns the area strings of an object into closed rings, nests these by containment into outer
 * rings with holes, and answers size and point questions about the result. Data runs one way:
 * ogc_areaRings reads the database, ogc_areaPolygons sorts its rings, and ogc_areaSize and
 * ogc_areaContains work on the polygons. Nesting and the point question share the helper side,
 * sizes the shoelace sum.
 */
#include "area_rings.h"

#include <algorithm>
#include <cmath>

namespace webgate::ogc {

namespace {

// Adds no closing edge, so the ring must repeat its first point at the end. Counter-clockwise
// rings come out positive.
double signedArea(const AreaRing& r) {
    double a = 0;
    for (std::size_t i = 0; i + 1 < r.size(); ++i)
        a += r[i].x * r[i + 1].y - r[i + 1].x * r[i].y;
    return a / 2;
}

// 1 inside, -1 outside, 0 on the ring (even-odd rule, the ring closed).
int side(const AreaRing& r, double x, double y) {
    bool inside = false;
    for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
        const AreaPoint &a = r[i], &b = r[j];
        double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        // The tolerance grows with the edge's extent, and the limits keep points on the line
        // beyond the edge from counting.
        if (std::fabs(cross) <= 1e-12 * (std::fabs(b.x - a.x) + std::fabs(b.y - a.y) + 1) &&
            x >= std::min(a.x, b.x) && x <= std::max(a.x, b.x) && y >= std::min(a.y, b.y) &&
            y <= std::max(a.y, b.y))
            return 0;
        // Comparing with > on both ends counts a shared vertex once and skips horizontal edges, so
        // the division never meets zero.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside ? 1 : -1;
}

// Whether ring `a` lies inside ring `b`: most of its points that are not on `b` lie inside it.
bool within(const AreaRing& a, const AreaRing& b) {
    int in = 0, out = 0;
    for (const AreaPoint& p : a) {
        int s = side(b, p.x, p.y);
        in += s > 0;
        out += s < 0;
    }
    // When every point of a lies on b the smaller area decides, so of two identical rings neither
    // is within the other.
    return in > out || (in == 0 && out == 0 && std::fabs(signedArea(a)) < std::fabs(signedArea(b)));
}

} // namespace

std::vector<AreaRing> ogc_areaRings(DBObject* object) {
    std::vector<AreaRing> rings;
    for (DBString* s = object ? DBfirstStringElementOfObject(object) : nullptr; s;
         s = DBnextStringElementOfObject(s)) {
        StringSettings ss{};
        if (DBreturnStringSettings(s, &ss) != 0 || ss.dka == 0) continue;
        AreaRing run;
        auto finish = [&] {
            // A run of one point is the jump between two rings; a ring is closed even where its last point
            // was left out.
            if (run.size() >= 3) {
                const AreaPoint &f = run.front(), &l = run.back();
                if (f.x != l.x || f.y != l.y) run.push_back(f);
                // An open triangle A, B, C has become A, B, C, A and is kept; A, B, A still has
                // three points and is dropped.
                if (run.size() >= 4) rings.push_back(run);
            }
            run.clear();
        };
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            DBreturnPointSettings(p, &ps);
            if (ps.linkCode == 3) finish();
            run.push_back({ps.x, ps.y, ps.z});
        }
        finish();
    }
    return rings;
}

std::vector<AreaPolygon> ogc_areaPolygons(const std::vector<AreaRing>& rings) {
    std::size_t n = rings.size();
    std::vector<int> depth(n, 0), parent(n, -1);
    std::vector<double> size(n);
    for (std::size_t i = 0; i < n; ++i)
        size[i] = std::fabs(signedArea(rings[i]));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j || !within(rings[i], rings[j])) continue;
            ++depth[i];
            if (parent[i] < 0 || size[j] < size[static_cast<std::size_t>(parent[i])])
                parent[i] = static_cast<int>(j);
        }
    std::vector<AreaPolygon> out;
    std::vector<int> polygonOf(n, -1);
    // Outer rings get their index in a pass of their own, because a hole may precede its parent in
    // the input.
    for (std::size_t i = 0; i < n; ++i)
        if (depth[i] % 2 == 0) {
            polygonOf[i] = static_cast<int>(out.size());
            out.push_back({rings[i], {}});
        }
    for (std::size_t i = 0; i < n; ++i)
        if (depth[i] % 2 == 1 && parent[i] >= 0 && polygonOf[static_cast<std::size_t>(parent[i])] >= 0)
            out[static_cast<std::size_t>(polygonOf[static_cast<std::size_t>(parent[i])])].holes.push_back(
                rings[i]);
    return out;
}

double ogc_areaSize(const std::vector<AreaPolygon>& polygons) {
    double a = 0;
    for (const AreaPolygon& p : polygons) {
        a += std::fabs(signedArea(p.outer));
        for (const AreaRing& h : p.holes)
            a -= std::fabs(signedArea(h));
    }
    return a;
}

bool ogc_areaContains(const std::vector<AreaPolygon>& polygons, double x, double y) {
    for (const AreaPolygon& p : polygons) {
        if (side(p.outer, x, y) < 0) continue;
        bool inHole = false;
        // A point on a hole's edge gives 0 and still counts as covered.
        for (const AreaRing& h : p.holes)
            inHole = inHole || side(h, x, y) > 0;
        if (!inHole) return true;
    }
    return false;
}

} // namespace webgate::ogc
