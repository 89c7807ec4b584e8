// Genare's polygon building: for every seed the closed ring of network edges around it.
//
// A ray from the seed finds the edges it crosses; the nearest crossing starts a trace that always takes the
// sharpest right turn, steps back out of dead ends, and is accepted when the crossing test of the closed
// ring finds the seed inside. A ring is new, or repeats the ring of a seed before it, or none was found.
//
// The edges near the ray come from a grid over the network, and rings already stored are found by their
// first edge: both give what a walk over every edge and every stored ring gives, in the same order. The
// upward ray of a seed meets the edges of its whole grid column, but only the nearest crossings are ever
// traced: those are found row by row from the seed, as far as the nearest one not yet given up is known.
// Whether the ray must be turned (it passes through an edge's end, or an edge passes through one of the
// ray's two points) is told without the column: by the edge ends sorted by x, and by the cells of the two
// points. A ray that may be turned is asked of the whole column as before.
#include <algorithm>
#include <cmath>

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
            grid_.seal();
        }
        stamp_.assign(net_.edges.size(), 0);
        ends_.reserve(2 * net_.edges.size());
        for (const GenareEdge& e : net_.edges) {
            ends_.push_back(e.fx);
            ends_.push_back(e.tx);
        }
        std::sort(ends_.begin(), ends_.end());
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
    // Per edge number the last ring stored with that first edge, and per stored ring the one before it.
    std::vector<int> firstOf_;
    std::vector<Stored> stored_;
    std::vector<int> before_;
    std::vector<int> inPath_; // the edge numbers of the path, sorted
    std::vector<double> ends_; // the x of both ends of every edge, sorted

    // The crossings of a seed's ray as far as they are known. A complete list holds every crossing; else the
    // rows of the seed's grid column up to `row` - 1 have been searched, and `row` is the next.
    struct Crossings {
        std::vector<Hit> found;
        bool complete = true;
        bool turn = false; // the row search met a crossing through an end: the ray must be asked whole
        int column = 0, row = 0;
    };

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

    // The result of the ray test of edge i: 21 a crossing at *at, 22 or 23 (straight edges only) through an
    // end, anything else none.
    int crossing(int i, GenarePoint s, GenarePoint r, GenarePoint* at) {
        const GenareEdge& e = net_.edges[static_cast<std::size_t>(i)];
        if (!e.arc) {
            int codes[2];
            return genare_intersectSegmentRay(ctx_, {e.fx, e.fy}, {e.tx, e.ty}, s, r, at, codes);
        }
        return genare_intersectRayArc(s, r, {e.fx, e.fy}, {e.ax, e.ay}, {e.tx, e.ty}, at);
    }

    // Searches one more row of the column of the upward ray from s: its edges that span the ray's x and were
    // not met in an earlier row.
    void searchRow(Crossings& c, GenarePoint s, GenarePoint r) {
        for (int e : grid_.cell(c.column, c.row)) {
            const GenareBox& b = boxes_[static_cast<std::size_t>(e)];
            if (s.x < b.xmin || s.x > b.xmax || stamp_[static_cast<std::size_t>(e)] == stampNow_) continue;
            stamp_[static_cast<std::size_t>(e)] = stampNow_;
            GenarePoint at{};
            int res = crossing(e, s, r, &at);
            if (res == 22 || res == 23) c.turn = true;
            if (res == 21) c.found.push_back({e, at, false});
        }
        if (++c.row >= grid_.ny()) c.complete = true;
    }

    // Whether the upward ray from s to r can be searched row by row: no edge end lies on its straight line
    // (that would turn the ray, and the test reports it even below the seed), and no edge passes through r
    // (the cell of r holds every edge whose box reaches r). The seed's own row is searched first, where an
    // edge through s shows.
    bool byRows(GenarePoint s, GenarePoint r) {
        if (grid_.ny() < 2 || net_.edges.empty()) return false;
        // Ends within the test's tolerance of the line, with room to spare.
        constexpr double kNear = 1e-3;
        auto it = std::lower_bound(ends_.begin(), ends_.end(), s.x - kNear);
        if (it != ends_.end() && *it <= s.x + kNear) return false;
        int column = grid_.cx(s.x);
        for (int e : grid_.cell(column, grid_.cy(r.y))) {
            const GenareBox& b = boxes_[static_cast<std::size_t>(e)];
            if (s.x < b.xmin || s.x > b.xmax) continue;
            GenarePoint at{};
            int res = crossing(e, s, r, &at);
            if (res == 22 || res == 23) return false;
        }
        return true;
    }

    // The crossings of a seed's upward ray: searched row by row where the ray needs no turning, else all at
    // once (and r turned as the search needs).
    Crossings crossingsOf(GenarePoint s, GenarePoint& r) {
        Crossings c;
        if (byRows(s, r)) {
            c.complete = false;
            c.column = grid_.cx(s.x);
            // From the row below the seed's: a crossing may lie a tolerance below s.
            c.row = std::max(0, grid_.cy(s.y) - 1);
            ++stampNow_;
            return c;
        }
        c.found = hits(s, r);
        return c;
    }

    // The nearest crossing not given up (ties to the edge listed first, the newest); none when every one
    // is. Searches rows until no crossing in the rows still to search can be as near. False when the search
    // met a crossing through an end: then the ray must be asked whole.
    bool nearest(Crossings& c, GenarePoint s, GenarePoint r, Hit*& next) {
        for (;;) {
            next = nullptr;
            double nd = 0;
            for (Hit& h : c.found) {
                if (h.done) continue;
                double d = GEOdistance(s.x, s.y, h.at.x, h.at.y);
                if (!next || d < nd || (d == nd && h.edge > next->edge)) {
                    next = &h;
                    nd = d;
                }
            }
            if (c.turn) return false;
            // A crossing in a row not yet searched lies at least as far up as that row begins.
            if (c.complete || (next && s.y + nd + 1e-3 < grid_.rowEnd(c.row - 1))) return true;
            searchRow(c, s, r);
        }
    }

    // The crossings of the ray with the network; a ray that passes through an end of an edge is turned and
    // the edges are asked again, so that every hit lies on the ray that the trace uses.
    std::vector<Hit> hits(GenarePoint s, GenarePoint& r) {
        int turns = 0;
        for (;;) {
            std::vector<Hit> out;
            bool turned = false;
            for (int i : candidates(s, r)) {
                GenarePoint at{};
                int res = crossing(i, s, r, &at);
                if ((res == 22 || res == 23) && turns < kMaxTurns) {
                    ++turns;
                    r = {s.x - std::sin(turns * kTurn) * kRay, s.y + std::cos(turns * kTurn) * kRay};
                    turned = true;
                    break;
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
                const GenareKnot& at = net_.knots[static_cast<std::size_t>(knot)];
                for (int n = 0; n < at.edgeCount; ++n) {
                    int ei = net_.knotEdges[static_cast<std::size_t>(at.firstEdge + n)];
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
        inPath_.clear();
        for (int ei : path_)
            inPath_.push_back(net_.edges[static_cast<std::size_t>(ei)].number);
        std::sort(inPath_.begin(), inPath_.end());
        inPath_.erase(std::unique(inPath_.begin(), inPath_.end()), inPath_.end());
        const Stored* best = nullptr;
        for (int ei : path_) {
            int number = net_.edges[static_cast<std::size_t>(ei)].number;
            if (number < 0 || static_cast<std::size_t>(number) >= firstOf_.size()) continue;
            for (int k = firstOf_[static_cast<std::size_t>(number)]; k >= 0; k = before_[static_cast<std::size_t>(k)]) {
                const Stored& st = stored_[static_cast<std::size_t>(k)];
                if (best && (st.main > best->main || (st.main == best->main && st.place > best->place)))
                    continue;
                std::size_t count = 0;
                for (const GenareRingEdge& re : *st.ring)
                    count += std::binary_search(inPath_.begin(), inPath_.end(), re.number) ? 1 : 0;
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
        Crossings found = crossingsOf(s, r);
        int length = 0;
        for (;;) {
            Hit* next = nullptr;
            if (!nearest(found, s, r, next)) {
                // Only traces that failed ran before: their marks are gone, the ray starts again whole.
                found = Crossings{};
                found.found = hits(s, r);
                continue;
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
                auto number = static_cast<std::size_t>(seed.ring.front().number);
                if (number >= firstOf_.size()) firstOf_.resize(number + 1, -1);
                before_.push_back(firstOf_[number]);
                firstOf_[number] = static_cast<int>(stored_.size());
                stored_.push_back({main, place, &seed.ring});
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
