// A uniform grid of boxes over the network's extent: the area builder's way to find the edges near a ray
// or near another edge without looking at every edge. Every query answers a superset of the boxes that
// reach the place asked about, so the callers' results are those of a walk over all edges.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

struct GenareBox {
    double xmin, ymin, xmax, ymax;
};

class GenareGrid {
  public:
    // Boxes are inserted once; `items` is how many will come (it sizes the grid).
    void reset(const GenareBox& extent, std::size_t items) {
        ext_ = extent;
        double w = extent.xmax - extent.xmin, h = extent.ymax - extent.ymin;
        nx_ = ny_ = 1;
        if (std::isfinite(w) && std::isfinite(h) && w >= 0 && h >= 0 && items > 16) {
            double target = static_cast<double>(items);
            double aspect = (w > 0 && h > 0) ? w / h : 1.0;
            double nx = std::sqrt(target * aspect), ny = target / (nx > 1 ? nx : 1);
            nx_ = static_cast<int>(std::fmin(std::fmax(nx, 1.0), 4096.0));
            ny_ = static_cast<int>(std::fmin(std::fmax(ny, 1.0), 4096.0));
            if (!(w > 0)) nx_ = 1;
            if (!(h > 0)) ny_ = 1;
        }
        cw_ = nx_ > 1 ? (extent.xmax - extent.xmin) / nx_ : 1.0;
        ch_ = ny_ > 1 ? (extent.ymax - extent.ymin) / ny_ : 1.0;
        std::size_t cells = static_cast<std::size_t>(nx_) * ny_;
        pending_.clear();
        start_.assign(cells + 1, 0);
        items_.clear();
        seen_.assign(cells, 0);
        visit_ = 0;
    }
    // Inserts are taken in by seal(), which must come before the cells are asked.
    void insert(int item, const GenareBox& b) {
        int x0 = cx(b.xmin), x1 = cx(b.xmax), y0 = cy(b.ymin), y1 = cy(b.ymax);
        for (int j = y0; j <= y1; ++j)
            for (int i = x0; i <= x1; ++i) {
                auto k = static_cast<std::size_t>(j) * nx_ + i;
                pending_.push_back({static_cast<uint32_t>(k), item});
                ++start_[k + 1];
            }
    }
    // The cells in one array, each with its items in the order they were inserted.
    void seal() {
        for (std::size_t k = 1; k < start_.size(); ++k)
            start_[k] += start_[k - 1];
        items_.resize(pending_.size());
        std::vector<uint32_t> fill(start_.begin(), start_.end() - 1);
        for (const auto& [k, item] : pending_)
            items_[fill[k]++] = item;
        pending_.clear();
        pending_.shrink_to_fit();
    }
    struct Cell {
        const int* first;
        const int* last;
        const int* begin() const { return first; }
        const int* end() const { return last; }
        std::size_t size() const { return static_cast<std::size_t>(last - first); }
        int operator[](std::size_t n) const { return first[n]; }
    };
    int nx() const { return nx_; }
    int ny() const { return ny_; }
    Cell cell(int i, int j) const {
        auto k = static_cast<std::size_t>(j) * nx_ + i;
        return {items_.data() + start_[k], items_.data() + start_[k + 1]};
    }
    int cx(double x) const {
        if (nx_ == 1 || !(x > ext_.xmin)) return 0;
        double v = (x - ext_.xmin) / cw_;
        return v >= nx_ - 1 ? nx_ - 1 : static_cast<int>(v);
    }
    int cy(double y) const {
        if (ny_ == 1 || !(y > ext_.ymin)) return 0;
        double v = (y - ext_.ymin) / ch_;
        return v >= ny_ - 1 ? ny_ - 1 : static_cast<int>(v);
    }
    // The lowest y of row j + 1 (below it every place lies in a row up to j); infinite above the last row.
    double rowEnd(int j) const { return j + 1 >= ny_ ? INFINITY : ext_.ymin + (j + 1) * ch_; }
    // The cells that the straight line through p in direction (dx, dy) passes, each at most once (the line is
    // walked in both directions across the whole grid). Boxes carry their own margin, so the cells that the
    // line itself passes hold every box it meets: a line along a column or a row is walked in that column or
    // row alone; any other one is sampled in quarter cells, with the neighbouring cells for what the
    // samples pass between.
    template <class F> void alongLine(double px, double py, double dx, double dy, F f) {
        if (nx_ == 1 && ny_ == 1) {
            f(0, 0);
            return;
        }
        if (++visit_ == 0) {
            std::fill(seen_.begin(), seen_.end(), 0);
            visit_ = 1;
        }
        if (dx == 0 && dy != 0) {
            int i = cx(px);
            for (int j = 0; j < ny_; ++j)
                f(i, j);
            return;
        }
        if (dy == 0 && dx != 0) {
            int j = cy(py);
            for (int i = 0; i < nx_; ++i)
                f(i, j);
            return;
        }
        int m = 1;
        double small = std::fmin(nx_ > 1 ? cw_ : INFINITY, ny_ > 1 ? ch_ : INFINITY);
        if (small < 1e-4) m = static_cast<int>(std::fmin(std::ceil(1e-4 / small), 64.0));
        auto visit = [&](int i, int j) {
            for (int b = j - m; b <= j + m; ++b)
                for (int a = i - m; a <= i + m; ++a) {
                    if (a < 0 || b < 0 || a >= nx_ || b >= ny_) continue;
                    std::size_t k = static_cast<std::size_t>(b) * nx_ + a;
                    if (seen_[k] != visit_) {
                        seen_[k] = visit_;
                        f(a, b);
                    }
                }
        };
        // Step along the line in pieces of a quarter cell over the extent's diagonal.
        double len = std::hypot(dx, dy);
        if (!(len > 0)) {
            visit(cx(px), cy(py));
            return;
        }
        dx /= len;
        dy /= len;
        double diag = std::hypot(ext_.xmax - ext_.xmin, ext_.ymax - ext_.ymin);
        double step = 0.25 * std::fmin(nx_ > 1 ? cw_ : diag, ny_ > 1 ? ch_ : diag);
        // The parameters where the line enters and leaves the extent.
        double t0 = -INFINITY, t1 = INFINITY;
        auto clip = [&](double p, double d, double lo, double hi) {
            if (std::fabs(d) < 1e-300) {
                if (p < lo || p > hi) t0 = INFINITY;
                return;
            }
            double a = (lo - p) / d, b = (hi - p) / d;
            if (a > b) std::swap(a, b);
            t0 = std::fmax(t0, a);
            t1 = std::fmin(t1, b);
        };
        clip(px, dx, ext_.xmin, ext_.xmax);
        clip(py, dy, ext_.ymin, ext_.ymax);
        if (!(t0 <= t1) || !(step > 0) || !std::isfinite(t0) || !std::isfinite(t1)) {
            // Outside the extent (within the margin the cells of its border still count) or degenerate.
            for (int j = 0; j < ny_; ++j)
                for (int i = 0; i < nx_; ++i)
                    f(i, j);
            return;
        }
        double n = std::ceil((t1 - t0) / step);
        if (n > 4.0 * (nx_ + ny_) * 4) n = 4.0 * (nx_ + ny_) * 4;
        for (double k = 0; k <= n; ++k) {
            double t = t0 + (t1 - t0) * (n > 0 ? k / n : 0);
            visit(cx(px + t * dx), cy(py + t * dy));
        }
    }

  private:
    GenareBox ext_{0, 0, 0, 0};
    int nx_ = 1, ny_ = 1;
    double cw_ = 1, ch_ = 1;
    std::vector<std::pair<uint32_t, int>> pending_; // (cell, item) as inserted
    std::vector<uint32_t> start_;                  // where each cell's items begin in items_
    std::vector<int> items_;
    std::vector<unsigned> seen_; // the walk that last visited each cell
    unsigned visit_ = 0;
};
