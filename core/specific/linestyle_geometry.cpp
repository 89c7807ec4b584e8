// The geometry of a line style along a line: its dashes, its symbols and the parallels of its components.
// The renderer and the explode commands both call these, so that a styled line on every device and its
// exploded strokes and symbols lie in the same places.
//
// A line is taken as straight pieces between its points; pieces without length are passed over for
// directions. Lengths along the line are measured from its first point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "linestyles.h"

namespace {

// Past this many dashes of one line the rest is not cut: a pattern of hundredths of a millimetre on a line
// of kilometres would otherwise take the plot's memory.
constexpr long kMaxDashes = 200000;
constexpr double kTwoPi = 6.283185307179586;

struct Walk {
    const double* xy;
    int count;
    std::vector<double> at; // length along the line at each point
    explicit Walk(const double* p, int n)
        : xy(p), count(n), at(static_cast<std::size_t>(n > 0 ? n : 0), 0.0) {
        for (int i = 1; i < n; ++i)
            at[i] = at[i - 1] + std::hypot(p[2 * i] - p[2 * i - 2], p[2 * i + 1] - p[2 * i - 1]);
    }
    double length() const { return count > 0 ? at[count - 1] : 0; }
    // The piece that holds length s (the first piece of positive length from it on, else the last one).
    int piece(double s) const {
        int i = static_cast<int>(std::upper_bound(at.begin(), at.end(), s) - at.begin()) - 1;
        i = std::clamp(i, 0, count - 2);
        while (i < count - 2 && at[i + 1] - at[i] <= 0)
            ++i;
        while (i > 0 && at[i + 1] - at[i] <= 0)
            --i;
        return i;
    }
    void point(double s, double* x, double* y, double* angle) const {
        int i = piece(s);
        double len = at[i + 1] - at[i];
        double t = len > 0 ? std::clamp((s - at[i]) / len, 0.0, 1.0) : 0.0;
        double dx = xy[2 * i + 2] - xy[2 * i], dy = xy[2 * i + 3] - xy[2 * i + 1];
        *x = xy[2 * i] + t * dx;
        *y = xy[2 * i + 1] + t * dy;
        if (angle) *angle = std::atan2(dy, dx);
    }
};

double bearing(double ax, double ay, double bx, double by) {
    double a = std::atan2(by - ay, bx - ax);
    if (a < 0) a += kTwoPi;
    return a >= kTwoPi ? 0.0 : a;
}

} // namespace

int DBlineStyleDashes(const DkyStyle* style, const double* xy, int count, double scale, LineStrokeProc stroke,
                      void* user) noexcept {
    try {
        if (!style || style->dashCount < 2 || !xy || !stroke || !(scale > 0)) return -1;
        if (count < 2) return 0;
        Walk w(xy, count);
        double total = w.length();
        std::vector<double> lengths;
        double period = 0;
        for (int k = 0; k < std::min(style->dashCount, DKY_MAX_DASHES); ++k) {
            lengths.push_back(std::max(0.0, style->dashes[k]) * 0.001 * scale);
            period += lengths.back();
        }
        if (!(period > 0) || !(total > 0)) return 0;
        std::vector<double> piece;
        double s = 0;
        long made = 0;
        for (std::size_t k = 0; s < total && made < kMaxDashes; k = (k + 1) % lengths.size()) {
            double end = std::min(total, s + lengths[k]);
            if (k % 2 == 0 && end > s) {
                // The dash from s to end with the line's corners between.
                piece.clear();
                double x, y;
                w.point(s, &x, &y, nullptr);
                piece.push_back(x);
                piece.push_back(y);
                for (int i = 0; i < count; ++i)
                    if (w.at[i] > s && w.at[i] < end) {
                        piece.push_back(xy[2 * i]);
                        piece.push_back(xy[2 * i + 1]);
                    }
                w.point(end, &x, &y, nullptr);
                piece.push_back(x);
                piece.push_back(y);
                if (int rc = stroke(user, piece.data(), static_cast<int>(piece.size() / 2))) return rc;
                ++made;
            }
            s = end;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

int DBlineStyleSymbols(const DkyStyle* style, const double* xy, int count, double scale, int middle,
                       LineSymbolProc place, void* user) noexcept {
    try {
        if (!style || !xy || !place || count < 1 || style->symbol == 0) return 0;
        Walk w(xy, count);
        double total = w.length();
        double x, y, a;
        auto at = [&](double s) {
            if (count < 2) {
                x = xy[0], y = xy[1], a = 0;
                return;
            }
            w.point(s, &x, &y, &a);
        };
        if (middle && (style->flags & DKY_MIDDLE_SYMBOL)) {
            if (style->flags & DKY_CHORD) {
                double ex = xy[2 * count - 2], ey = xy[2 * count - 1];
                x = (xy[0] + ex) / 2;
                y = (xy[1] + ey) / 2;
                a = bearing(xy[0], xy[1], ex, ey);
            } else {
                at(total / 2);
            }
            if (int rc = place(user, style->symbol, x, y, a)) return rc;
        }
        if ((style->flags & DKY_INTERVAL_SYMBOLS) && style->interval > 0 && scale > 0) {
            double step = style->interval * 0.001 * scale, s0 = std::max(0.0, style->first) * 0.001 * scale;
            // A symbol that falls on the end within rounding still counts.
            double slack = total * 1e-12;
            for (long n = 0; n < kMaxDashes; ++n) {
                double s = s0 + static_cast<double>(n) * step;
                if (s > total + slack) break;
                at(std::min(s, total));
                if (int rc = place(user, style->symbol, x, y, a)) return rc;
            }
        }
        if (style->flags & DKY_END_SYMBOLS) {
            at(0);
            if (int rc = place(user, style->symbol, x, y, a)) return rc;
            at(total);
            if (int rc = place(user, style->symbol, x, y, a)) return rc;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

int DBlineStyleParallel(const double* xy, int count, double distance, double* out) noexcept {
    if (!xy || !out || count < 2) return -1;
    // The unit direction of each piece; a piece without length takes its neighbour's.
    std::vector<double> ux(static_cast<std::size_t>(count - 1)), uy(ux.size());
    std::vector<bool> has(ux.size(), false);
    bool any = false;
    for (int i = 0; i + 1 < count; ++i) {
        double dx = xy[2 * i + 2] - xy[2 * i], dy = xy[2 * i + 3] - xy[2 * i + 1], len = std::hypot(dx, dy);
        if (len > 0) {
            ux[i] = dx / len, uy[i] = dy / len;
            has[i] = any = true;
        }
    }
    if (!any) return -1;
    for (int i = 1; i + 1 < count; ++i)
        if (!has[i] && has[i - 1]) ux[i] = ux[i - 1], uy[i] = uy[i - 1], has[i] = true;
    for (int i = count - 3; i >= 0; --i)
        if (!has[i] && has[i + 1]) ux[i] = ux[i + 1], uy[i] = uy[i + 1], has[i] = true;
    for (int i = 0; i < count; ++i) {
        // Normals (to the left) of the pieces before and after the point.
        int before = std::max(0, i - 1), after = std::min(count - 2, i);
        double nx1 = -uy[before], ny1 = ux[before], nx2 = -uy[after], ny2 = ux[after];
        double mx = nx1 + nx2, my = ny1 + ny2, m = std::hypot(mx, my);
        double ox, oy;
        if (m < 1e-12) {
            // The line turns back on itself: the point is set off along the normal of the piece after it.
            ox = nx2 * distance, oy = ny2 * distance;
        } else {
            mx /= m, my /= m;
            double cosHalf = mx * nx2 + my * ny2;
            double len = std::min(distance / cosHalf, 10 * std::fabs(distance));
            if (distance < 0) len = std::max(distance / cosHalf, -10 * std::fabs(distance));
            ox = mx * len, oy = my * len;
        }
        out[2 * i] = xy[2 * i] + ox;
        out[2 * i + 1] = xy[2 * i + 1] + oy;
    }
    return 0;
}
