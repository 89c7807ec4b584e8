// The area collection (SYScollectAreas): line strings that meet end to end become closed rings, and the rings
// become area strings of one object: each outer ring, counter-clockwise, followed by the rings inside it as
// holes, each hole beginning with a jump (link code 3).
//
// The strings handed over are consumed: they are deleted once the area strings are written. When no ring
// closes nothing is written or deleted.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core.h"
#include "edit.h"

namespace {
struct Chain {
    std::vector<PointSettings> pts;
    double area = 0.0; // signed, positive counter-clockwise (arcs by their chords)
};

bool samePlace(const PointSettings& a, const PointSettings& b, double tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance;
}

// The points in reverse order; each piece keeps its kind (the link code of the point that ended it).
std::vector<PointSettings> reversed(const std::vector<PointSettings>& in) {
    std::vector<PointSettings> out(in.rbegin(), in.rend());
    for (std::size_t k = 0; k < out.size(); ++k)
        out[k].linkCode = k == 0 ? in.front().linkCode : in[in.size() - k].linkCode;
    return out;
}

double chordArea(const std::vector<PointSettings>& p) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
        sum += p[i].x * p[i + 1].y - p[i + 1].x * p[i].y;
    return sum * 0.5;
}

bool inside(const std::vector<PointSettings>& ring, double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const PointSettings &a = ring[j], &b = ring[i];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}
} // namespace

int SYScollectAreas(DBPlan* plan, DBObject* object, DBString* const* strings, int count, int noHoles,
                    int flags) noexcept {
    try {
        if (!object || !strings || count <= 0) return ERR_NO_ELEMENT;
        double tolerance = 1e-9;
        if (flags & 1) {
            PlanSettings ps{};
            DBPlan* p = plan ? plan : DBplanOfObject(object);
            if (p && DBreturnPlanSettings(p, &ps, 1) == 0 && ps.resolution > tolerance) tolerance = ps.resolution;
        }
        std::vector<std::vector<PointSettings>> pieces;
        for (int i = 0; i < count; ++i) {
            if (DBreturnPointerTyp(strings[i]) != PT_STRING) continue;
            std::vector<PointSettings> pts;
            for (DBPoint* p = DBfirstPointOfString(strings[i]); p; p = DBnextPointOfString(p)) {
                PointSettings r{};
                if (DBreturnPointSettings(p, &r, 1) == 0) pts.push_back(r);
            }
            if (pts.size() >= 2) pieces.push_back(std::move(pts));
        }
        // Chains: a piece grows at its end by the first unused piece that meets it there, either way round.
        std::vector<bool> used(pieces.size(), false);
        std::vector<Chain> rings;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (used[i]) continue;
            used[i] = true;
            Chain c{pieces[i]};
            bool grown = true;
            while (grown && !samePlace(c.pts.front(), c.pts.back(), tolerance)) {
                grown = false;
                for (std::size_t j = 0; j < pieces.size() && !grown; ++j) {
                    if (used[j]) continue;
                    const auto& q = pieces[j];
                    std::vector<PointSettings> next;
                    if (samePlace(c.pts.back(), q.front(), tolerance))
                        next = q;
                    else if (samePlace(c.pts.back(), q.back(), tolerance))
                        next = reversed(q);
                    else
                        continue;
                    used[j] = grown = true;
                    c.pts.insert(c.pts.end(), next.begin() + 1, next.end());
                }
            }
            if (c.pts.size() < 4 || !samePlace(c.pts.front(), c.pts.back(), tolerance)) continue;
            c.pts.back().x = c.pts.front().x, c.pts.back().y = c.pts.front().y;
            c.area = chordArea(c.pts);
            if (c.area != 0.0) rings.push_back(std::move(c));
        }
        if (rings.empty()) return ERR_NO_ELEMENT;
        std::sort(rings.begin(), rings.end(),
                  [](const Chain& a, const Chain& b) { return std::fabs(a.area) > std::fabs(b.area); });
        // Each ring lies in the smallest larger ring that holds it; rings at an even depth are outer rings.
        std::vector<int> parent(rings.size(), -1), depth(rings.size(), 0);
        for (std::size_t i = 1; i < rings.size(); ++i) {
            const PointSettings &a = rings[i].pts[0], &b = rings[i].pts[1];
            double mx = (a.x + b.x) * 0.5, my = (a.y + b.y) * 0.5;
            for (std::size_t j = i; j-- > 0;)
                if (inside(rings[j].pts, mx, my)) {
                    parent[i] = static_cast<int>(j);
                    depth[i] = depth[j] + 1;
                    break;
                }
        }
        for (std::size_t i = 0; i < rings.size(); ++i) {
            if (depth[i] % 2) continue;
            DBString* s = DBaddString(object, 0, 1, 1);
            if (!s) return ERR_OUT_OF_MEMORY;
            auto write = [&](const Chain& c, bool counterClockwise) {
                std::vector<PointSettings> pts = (c.area > 0) == counterClockwise ? c.pts : reversed(c.pts);
                for (std::size_t k = 0; k < pts.size(); ++k) {
                    const PointSettings& r = pts[k];
                    double xyz[3] = {r.x, r.y, r.z};
                    int link = k == 0 ? 3 : r.linkCode;
                    DBaddPointExisting(s, xyz, link, r.pointSymbol, r.pointClass, r.dimension);
                }
            };
            write(rings[i], true);
            if (noHoles) continue;
            for (std::size_t j = 0; j < rings.size(); ++j)
                if (parent[j] == static_cast<int>(i)) {
                    // Holes run against the outer ring when asked to alternate, else as they were collected.
                    bool ccw = (flags & 2) ? false : rings[j].area > 0;
                    write(rings[j], ccw);
                }
        }
        for (int i = 0; i < count; ++i)
            if (DBreturnPointerTyp(strings[i]) == PT_STRING) DBdeleteElement(strings[i]);
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}
