// Genare's polygon building: for every seed the closed ring of network edges around it.
//
// A ray from the seed finds the edges it crosses; the nearest crossing starts a trace that always takes the
// sharpest right turn, steps back out of dead ends, and is accepted when the crossing test of the closed
// ring finds the seed inside. A ring is new, or repeats the ring of a seed before it, or none was found.
//
// The edges near the ray come from a grid over the network, and rings already stored are found by their
// first edge: both give what a walk over every edge and every stored ring gives, in the same order.
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "genare/genare.h"
#include "genare/genare_grid.h"

namespace {
constexpr double kRay = 10000.0;
constexpr double kTurn = 0.06173229564303944;
constexpr int kMaxTurns = 199;
constexpr std::size_t kMaxPath = 10000;

struct Hit {
    int edge;
    GenarePoint at;
    bool done;
};

class Builder {
  public:
    Builder(WorkFile* ctx, GenareRunCounts& counts) : ctx_(ctx), counts_(counts), net_(genare_network()) {
        GenareBox ext{INFINITY, INFINITY, -INFINITY, -INFINITY};
        boxes_.resize(net_.edges.size());
        for (std::size_t i = 0; i < net_.edges.size(); ++i) {
            const GenareEdge& e = net_.edges[i];
            GenareBox b{std::fmin(e.fx, e.tx), std::fmin(e.fy, e.ty), std::fmax(e.fx, e.tx),
                        std::fmax(e.fy, e.ty)};
            double r, cx, cy;
            if (e.arc && GEOarcFrom3Points(e.fx, e.fy, e.ax, e.ay, e.tx, e.ty, &r, &cx, &cy) == 0) {
                // The whole circle: the ray test takes the arc from its circle.
                double ar = std::fabs(r);
                b = {std::fmin(b.xmin, cx - ar), std::fmin(b.ymin, cy - ar), std::fmax(b.xmax, cx + ar),
                     std::fmax(b.ymax, cy + ar)};
            } else if (e.arc) {
                b = {std::fmin(b.xmin, e.ax), std::fmin(b.ymin, e.ay), std::fmax(b.xmax, e.ax),
                     std::fmax(b.ymax, e.ay)};
            }
            double m =
                1e-4 + 1e-9 * (std::fabs(b.xmin) + std::fabs(b.xmax) + std::fabs(b.ymin) + std::fabs(b.ymax));
            b = {b.xmin - m, b.ymin - m, b.xmax + m, b.ymax + m};
            boxes_[i] = b;
            ext = {std::fmin(ext.xmin, b.xmin), std::fmin(ext.ymin, b.ymin), std::fmax(ext.xmax, b.xmax),
                   std::fmax(ext.ymax, b.ymax)};
        }
        if (!net_.edges.empty()) {
            grid_.reset(ext, net_.edges.size());
            for (std::size_t i = 0; i < boxes_.size(); ++i)
                grid_.insert(static_cast<int>(i), boxes_[i]);
        }
        stamp_.assign(net_.edges.size(), 0);
    }

    void run() {
        SYSmessageShow(ctx_, "GENARE", 61);
        for (std::size_t m = 0; m < net_.seeds.size(); ++m) {
            current_ = m;
            one(net_.seeds[m], m, 0);
            for (std::size_t k = 0; k < net_.seeds[m].sub2.size(); ++k)
                one(net_.seeds[m].sub2[k], m, 2, k);
            for (std::size_t k = 0; k < net_.seeds[m].sub3.size(); ++k)
                one(net_.seeds[m].sub3[k], m, 3, k);
        }
    }

  private:
    WorkFile* ctx_;
    GenareRunCounts& counts_;
    GenareNetwork& net_;
    GenareGrid grid_;
    std::vector<GenareBox> boxes_;
    std::vector<unsigned> stamp_;
    unsigned stampNow_ = 0;
    std::vector<int> path_;    // edge indexes of the trace
    std::vector<int> touched_; // edges whose path mark was set
    std::size_t current_ = 0;
    // Stored rings by the number of their first edge: (main seed, place in that seed's order, ring).
    struct Stored {
        std::size_t main;
        std::size_t place;
        const std::vector<GenareRingEdge>* ring;
    };
    std::unordered_map<int, std::vector<Stored>> byFirst_;

    GenarePoint knotAt(int k) const {
        const GenareKnot& n = net_.knots[static_cast<std::size_t>(k)];
        return {n.x, n.y};
    }
    void mark(GenareEdge& e, int m) {
        if (e.pathMark == 0 && m != 0) touched_.push_back(static_cast<int>(&e - net_.edges.data()));
        e.pathMark = m;
    }
    void clearMarks() {
        for (int i : touched_) {
            net_.edges[static_cast<std::size_t>(i)].pathMark = 0;
            net_.edges[static_cast<std::size_t>(i)].orientation = 0;
        }
        touched_.clear();
    }

    // The edges that may meet the straight line of the ray, in the network's list order (newest first).
    std::vector<int> candidates(GenarePoint s, GenarePoint r) {
        std::vector<int> out;
        if (net_.edges.empty()) return out;
        ++stampNow_;
        // Along a column (row) only the boxes that span the line's x (y) can meet it.
        bool vertical = r.x == s.x, horizontal = r.y == s.y;
        grid_.alongLine(s.x, s.y, r.x - s.x, r.y - s.y, [&](int i, int j) {
            for (int e : grid_.cell(i, j)) {
                const GenareBox& b = boxes_[static_cast<std::size_t>(e)];
                if ((vertical && (s.x < b.xmin || s.x > b.xmax)) ||
                    (horizontal && (s.y < b.ymin || s.y > b.ymax)))
                    continue;
                if (stamp_[static_cast<std::size_t>(e)] != stampNow_) {
                    stamp_[static_cast<std::size_t>(e)] = stampNow_;
                    out.push_back(e);
                }
            }
        });
        std::sort(out.begin(), out.end(), std::greater<int>());
        return out;
    }

    // The crossings of the ray with the network; a ray that passes through an end of an edge is turned and
    // the edges are asked again, so that every hit lies on the ray that the trace uses.
    std::vector<Hit> hits(GenarePoint s, GenarePoint& r) {
        int turns = 0;
        for (;;) {
            std::vector<Hit> out;
            bool turned = false;
            for (int i : candidates(s, r)) {
                const GenareEdge& e = net_.edges[static_cast<std::size_t>(i)];
                GenarePoint at{};
                int res;
                if (!e.arc) {
                    int codes[2];
                    res = genare_intersectSegmentRay(ctx_, {e.fx, e.fy}, {e.tx, e.ty}, s, r, &at, codes);
                    if ((res == 22 || res == 23) && turns < kMaxTurns) {
                        ++turns;
                        r = {s.x - std::sin(turns * kTurn) * kRay, s.y + std::cos(turns * kTurn) * kRay};
                        turned = true;
                        break;
                    }
                } else {
                    res = genare_intersectRayArc(s, r, {e.fx, e.fy}, {e.ax, e.ay}, {e.tx, e.ty}, &at);
                }
                if (res == 21) out.push_back({i, at, false});
            }
            if (!turned) return out;
        }
    }

    // The trace from a hit edge; the number of edges of the closed ring around s, 0 when none closes.
    int trace(int startEdge, GenarePoint s, GenarePoint r, GenarePoint h) {
        GenareEdge& se = net_.edges[static_cast<std::size_t>(startEdge)];
        if (se.startKnot < 0 || se.endKnot < 0) return 0;
        for (;;) {
            // 1. Start.
            path_.clear();
            mark(se, 1);
            path_.push_back(startEdge);
            double toEnd = genare_cwAngle(h, s, h, knotAt(se.endKnot));
            double toStart = genare_cwAngle(h, s, h, knotAt(se.startKnot));
            int startKnot, knot;
            if (toEnd >= 0 && toStart >= 0 && toEnd < toStart) {
                startKnot = se.endKnot;
                knot = se.startKnot;
                se.orientation = -1;
            } else {
                startKnot = se.startKnot;
                knot = se.endKnot;
                se.orientation = 1;
            }
            GenarePoint start = knotAt(startKnot), prev = start, cur = knotAt(knot);
            bool closed = false;
            for (;;) {
                if (cur.x == start.x && cur.y == start.y) {
                    closed = true;
                    break;
                }
                // 2. Choose the sharpest right turn.
                int best = -1;
                double bestAngle = 0;
                int bestOrientation = 0;
                for (int ei : net_.knots[static_cast<std::size_t>(knot)].edges) {
                    GenareEdge& e = net_.edges[static_cast<std::size_t>(ei)];
                    if (e.pathMark != 0) continue;
                    GenarePoint other;
                    int orientation;
                    if (e.fx == cur.x && e.fy == cur.y) {
                        other = {e.tx, e.ty};
                        orientation = 1;
                    } else if (e.tx == cur.x && e.ty == cur.y) {
                        other = {e.fx, e.fy};
                        orientation = -1;
                    } else {
                        continue;
                    }
                    double a = genare_cwAngle(cur, prev, cur, other);
                    if (best < 0 || a > bestAngle) {
                        best = ei;
                        bestAngle = a;
                        bestOrientation = orientation;
                    }
                }
                if (best < 0) {
                    // 3. A dead end: step back, or give up at the start edge.
                    if (path_.size() == 1) {
                        clearMarks();
                        return 0;
                    }
                    GenareEdge& last = net_.edges[static_cast<std::size_t>(path_.back())];
                    last.pathMark = -last.pathMark;
                    path_.pop_back();
                    const GenareEdge& back = net_.edges[static_cast<std::size_t>(path_.back())];
                    bool forward = back.orientation >= 0;
                    knot = forward ? back.endKnot : back.startKnot;
                    cur = forward ? GenarePoint{back.tx, back.ty} : GenarePoint{back.fx, back.fy};
                    prev = forward ? GenarePoint{back.fx, back.fy} : GenarePoint{back.tx, back.ty};
                    if (knot < 0) {
                        clearMarks();
                        return 0;
                    }
                    continue;
                }
                // 4. Advance.
                if (path_.size() >= kMaxPath) {
                    clearMarks();
                    return 0;
                }
                GenareEdge& e = net_.edges[static_cast<std::size_t>(best)];
                mark(e, static_cast<int>(path_.size()) + 1);
                e.orientation = bestOrientation;
                path_.push_back(best);
                prev = cur;
                cur = bestOrientation == 1 ? GenarePoint{e.tx, e.ty} : GenarePoint{e.fx, e.fy};
                knot = bestOrientation == 1 ? e.endKnot : e.startKnot;
                if (knot < 0) {
                    clearMarks();
                    return 0;
                }
            }
            if (!closed) return 0;
            // 5. Check that the ring holds the seed.
            std::vector<GenarePoint> ring;
            ring.reserve(path_.size() + 1);
            ring.push_back(start);
            for (int ei : path_) {
                const GenareEdge& e = net_.edges[static_cast<std::size_t>(ei)];
                ring.push_back(e.orientation >= 0 ? GenarePoint{e.tx, e.ty} : GenarePoint{e.fx, e.fy});
            }
            if (genare_pointInPolygon(ctx_, 2, ring.data(), static_cast<int>(ring.size()), s, r) == 1)
                return static_cast<int>(path_.size());
            // A ring of the start edge alone (an edge from a knot back to it) marks nothing new: give up.
            if (path_.size() == 1) {
                clearMarks();
                return 0;
            }
            // Outside or undecided: again from the start edge; the failed path's edges keep their marks.
        }
    }

    // 1 new, 0 repeated (the main seed's number in *number), -1 none.
    int classify(std::size_t pathLength, int* number) {
        if (pathLength == 0) return -1;
        std::unordered_set<int> inPath;
        for (int ei : path_)
            inPath.insert(net_.edges[static_cast<std::size_t>(ei)].number);
        const Stored* best = nullptr;
        for (int ei : path_) {
            auto it = byFirst_.find(net_.edges[static_cast<std::size_t>(ei)].number);
            if (it == byFirst_.end()) continue;
            for (const Stored& st : it->second) {
                if (best && (st.main > best->main || (st.main == best->main && st.place > best->place)))
                    continue;
                std::size_t count = 0;
                for (const GenareRingEdge& re : *st.ring)
                    count += inPath.count(re.number);
                if (count == pathLength) best = &st;
            }
        }
        if (!best) return 1;
        *number = net_.seeds[best->main].number;
        return 0;
    }

    void report(int message, int parameter, bool withParameter) {
        const GenareSeed& m = net_.seeds[current_];
        int count = 1;
        DBPoint* point = nullptr;
        if (DBidentifyObjectUsingKnots(ctx_, m.x, m.y, 0.001, &count, &point, 63, nullptr) < 1 || count < 1 ||
            !point)
            return;
        // A knot of a string is a point; a text or symbol hit is the element itself.
        DBObject* o = static_cast<DBObject*>(DBgetAnyOwner(point, PT_OBJECT));
        if (!o) return;
        if (withParameter)
            genare_reportMessage(ctx_, o, message, MSG_WARNING, parameter);
        else
            genare_reportMessage(ctx_, o, message, MSG_WARNING);
    }

    // kind 0 main seed, 2 and 3 the sub-seeds of two- and three-point lines (k their place).
    void one(GenareSeed& seed, std::size_t main, int kind, std::size_t k = 0) {
        GenarePoint s{seed.x, seed.y}, r{seed.x, seed.y + kRay};
        std::vector<Hit> found = hits(s, r);
        int length = 0;
        for (;;) {
            Hit* next = nullptr;
            double nd = 0;
            for (Hit& h : found) {
                if (h.done) continue;
                double d = GEOdistance(s.x, s.y, h.at.x, h.at.y);
                if (!next || d < nd) {
                    next = &h;
                    nd = d;
                }
            }
            if (!next) break;
            length = trace(next->edge, s, r, next->at);
            if (length > 0) break;
            next->done = true;
            clearMarks();
        }
        if (length == 0) path_.clear();
        int number = 0;
        int c = classify(static_cast<std::size_t>(length), &number);
        if (c == 1) {
            ++counts_.n[kind == 0 ? GC_FOUND_MAIN : kind == 2 ? GC_FOUND_SUB2 : GC_FOUND_SUB3];
        } else if (c == -1) {
            ++counts_.n[GC_NOT_FOUND];
            seed.result = -1;
            report(203, 0, false);
        } else {
            ++counts_.n[GC_DUPLICATES];
            seed.result = number;
            report(kind == 0 ? 200 : kind == 2 ? 201 : 202, number, true);
        }
        if (c >= 0) {
            seed.ring.clear();
            for (int ei : path_) {
                GenareEdge& e = net_.edges[static_cast<std::size_t>(ei)];
                seed.ring.push_back({e.from, e.to, e.number});
                e.used = true;
            }
            if (c == 1 && !seed.ring.empty()) {
                const GenareSeed& m = net_.seeds[main];
                std::size_t place = kind == 0 ? 0 : kind == 3 ? 1 + k : 1 + m.sub3.size() + k;
                byFirst_[seed.ring.front().number].push_back({main, place, &seed.ring});
            }
        }
        clearMarks();
        path_.clear();
    }
};
} // namespace

void genare_buildPolygons(WorkFile* ctx, const GenareParameters&, GenareRunCounts& counts) {
    Builder(ctx, counts).run();
}
