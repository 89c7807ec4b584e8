// The kept simplified strings of coarse pictures (internal/coarselines.h): per string and per power-of-two
// tolerance a Douglas-Peucker simplification of its straight runs, kept until the work file changes.
#include "internal/coarselines.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database.h"

namespace tervalo::core::plot {

namespace {

// Shorter strings cost less to draw than to look up.
constexpr int kFewest = 64;
// The points kept in all (17 bytes each): about the twentieth part of what a plan of 5 million points holds.
constexpr std::size_t kMostPoints = std::size_t{4} << 20;

struct Simplified {
    std::vector<double> xy;
    std::vector<uint8_t> links;
};

struct Entry {
    // By level (the tolerance's power of two); none where the simplification keeps too much.
    std::vector<std::pair<int, std::shared_ptr<const Simplified>>> levels;
};

struct Cache {
    std::shared_mutex lock;
    uint64_t generation = 0;
    int pictures = 0;
    std::unordered_map<const DBItem*, Entry> entries;
    std::size_t points = 0;
};

Cache& cache() {
    static auto* c = new Cache;
    return *c;
}

// The squared distance of (px, py) from the segment a-b.
double segmentDistance2(double px, double py, double ax, double ay, double bx, double by) {
    double ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
    double t = len2 > 0 ? std::clamp(((px - ax) * ex + (py - ay) * ey) / len2, 0.0, 1.0) : 0.0;
    double dx = px - ax - t * ex, dy = py - ay - t * ey;
    return dx * dx + dy * dy;
}

// Keeps the ends of every straight run (the first and last point, jumps, arcs and the points they start from)
// and of the points between them those Douglas-Peucker needs to stay within `tolerance`.
Simplified simplify(const std::vector<double>& xyz, const std::vector<uint8_t>& links, int n,
                    double tolerance) {
    std::vector<uint8_t> keep(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        bool special = links[i] == 2 || links[i] == 3;
        bool before = i + 1 < n && (links[i + 1] == 2 || links[i + 1] == 3);
        keep[i] = i == 0 || i == n - 1 || special || before;
    }
    std::vector<std::pair<int, int>> stack;
    for (int a = 0; a < n - 1;) {
        int b = a + 1;
        while (!keep[b])
            ++b;
        stack.emplace_back(a, b);
        while (!stack.empty()) {
            auto [from, to] = stack.back();
            stack.pop_back();
            double worst = -1;
            int at = -1;
            for (int i = from + 1; i < to; ++i) {
                double d = segmentDistance2(xyz[3 * i], xyz[3 * i + 1], xyz[3 * from], xyz[3 * from + 1],
                                            xyz[3 * to], xyz[3 * to + 1]);
                if (d > worst) worst = d, at = i;
            }
            if (at >= 0 && worst > tolerance * tolerance) {
                keep[at] = 1;
                stack.emplace_back(from, at);
                stack.emplace_back(at, to);
            }
        }
        a = b;
    }
    Simplified s;
    for (int i = 0; i < n; ++i)
        if (keep[i]) {
            s.xy.push_back(xyz[3 * i]);
            s.xy.push_back(xyz[3 * i + 1]);
            s.links.push_back(links[i]);
        }
    return s;
}

void answer(const std::shared_ptr<const Simplified>& s, CoarsePoints& out) {
    out.xy = s->xy.data();
    out.links = s->links.data();
    out.count = static_cast<int>(s->links.size());
    out.hold = s;
}

} // namespace

void coarseLinesBegin(WorkFile* ctx) {
    uint64_t generation = DBchangeGeneration(ctx);
    Cache& c = cache();
    std::unique_lock lock(c.lock);
    if (generation != c.generation) {
        c.entries.clear();
        c.points = 0;
        c.generation = generation;
        c.pictures = 0;
    }
    if (c.pictures < 2) ++c.pictures;
}

bool coarsePoints(WorkFile* ctx, const DBItem* element, double tolerance, CoarsePoints& out) {
    if (!(tolerance > 0) || !std::isfinite(tolerance)) return false;
    int n = DBreturnStringPoints(element, nullptr, nullptr, 0);
    if (n < kFewest) return false;
    int level = std::clamp(static_cast<int>(std::floor(std::log2(tolerance))), -40, 40);
    uint64_t generation = DBchangeGeneration(ctx);
    Cache& c = cache();
    {
        std::shared_lock lock(c.lock);
        if (generation != c.generation) return false;
        auto it = c.entries.find(element);
        if (it != c.entries.end())
            for (const auto& [l, s] : it->second.levels)
                if (l == level) {
                    if (!s) return false;
                    answer(s, out);
                    return true;
                }
        if (c.pictures < 2 || c.points >= kMostPoints) return false;
    }
    std::shared_ptr<const Simplified> made;
    try {
        std::vector<double> xyz(3 * static_cast<std::size_t>(n));
        std::vector<uint8_t> links(static_cast<std::size_t>(n));
        if (DBreturnStringPoints(element, xyz.data(), links.data(), n) != n) return false;
        auto s = std::make_shared<Simplified>(simplify(xyz, links, n, std::ldexp(1.0, level)));
        if (s->links.size() * 4 <= static_cast<std::size_t>(n)) made = std::move(s);
        std::unique_lock lock(c.lock);
        if (generation != c.generation) return false;
        auto& levels = c.entries[element].levels;
        if (std::none_of(levels.begin(), levels.end(), [&](const auto& e) { return e.first == level; })) {
            levels.emplace_back(level, made);
            if (made) c.points += made->links.size();
        }
    } catch (...) {
        return false;
    }
    if (!made) return false;
    answer(made, out);
    return true;
}

} // namespace tervalo::core::plot
