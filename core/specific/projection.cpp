// The projection of a position onto a string (see projection.h).
#include "projection.h"

#include <cmath>
#include <vector>

namespace {
constexpr double kPi = 3.14159265358979323846;

// The point handle is kept because the answer names a piece by its starting point; the code
// decides whether a point belongs to an arc.
struct Node {
    DBPoint* point;
    double x, y;
    int code;
};

// The counter-clockwise sweep from bearing a to bearing b in [0, 2π).
double sweep(double a, double b) {
    // std::fmod keeps the sign of b - a, so a negative remainder is lifted by one turn: from 3π/2
    // to π/2 gives -π, then π.
    double d = std::fmod(b - a, 2 * kPi);
    return d < 0 ? d + 2 * kPi : d;
}

struct Best {
    bool found = false;
    double distance = 0, station = 0, angle = 0, fx = 0, fy = 0;
    DBPoint* piece = nullptr;
    void offer(double d, double s, double a, double x, double y, DBPoint* p) {
        // On equal distances the earlier offer stays, so the piece nearer the start of the string
        // wins.
        if (found && !(d < distance)) return;
        found = true;
        distance = d, station = s, angle = a, fx = x, fy = y, piece = p;
    }
};

// A straight piece a -> b starting at `length`; `before`/`beyond` allow the foot on its extension.
double straight(const Node& a, const Node& b, double length, double x, double y, bool before, bool beyond,
                Best& best) {
    double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
    // Coincident points add no length and offer no foot; this also keeps l * l from being zero
    // below.
    if (!(l > 0)) return 0;
    // The foot's place as a fraction of the piece: from (0,0) to (10,0), x = 4 gives 40 / 100 =
    // 0.4. With `before` set, x = -2 gives t = -0.2 and, on the first piece, station -2.
    double t = ((x - a.x) * dx + (y - a.y) * dy) / (l * l);
    if ((t >= 0 || before) && (t <= 1 || beyond)) {
        double fx = a.x + t * dx, fy = a.y + t * dy;
        best.offer(std::hypot(x - fx, y - fy), length + t * l, std::atan2(dy, dx), fx, fy, a.point);
    }
    return l;
}
} // namespace

int DBcalculateDistanceToFirstPoint(DBString* string, double x, double y, int flags, double* station, double* angle,
                                    double* footX, double* footY, DBPoint** piecePoint) noexcept {
    if (!string || DBreturnPointerTyp(string) != PT_STRING || !std::isfinite(x) || !std::isfinite(y)) return 0;
    std::vector<Node> nodes;
    // The function is noexcept, so a failed allocation must end here as 0 rather than leave it.
    try {
        for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
            PointSettings s{};
            if (DBreturnPointSettings(p, &s, 1) != 0) return 0;
            nodes.push_back({p, s.x, s.y, s.linkCode});
        }
    } catch (...) {
        return 0;
    }
    std::size_t n = nodes.size();
    if (n < 2) return 0;
    Best best;
    double length = 0;
    bool extend = (flags & 1) != 0;
    for (std::size_t i = 1; i < n;) {
        const Node& a = nodes[i - 1];
        // An arc: a middle and an end point of link code 2.
        if (nodes[i].code == 2 && i + 1 < n && nodes[i + 1].code == 2) {
            const Node& m = nodes[i];
            const Node& e = nodes[i + 1];
            double r = 0, cx = 0, cy = 0;
            // The sign of r carries the turning sense. When no circle results, the two chords
            // stand in for the arc.
            if (GEOarcFrom3Points(a.x, a.y, m.x, m.y, e.x, e.y, &r, &cx, &cy) == 0 && r != 0) {
                double radius = std::fabs(r), sense = r > 0 ? 1.0 : -1.0;
                double ba = std::atan2(a.y - cy, a.x - cx), bm = std::atan2(m.y - cy, m.x - cx);
                double be = std::atan2(e.y - cy, e.x - cx), bp = std::atan2(y - cy, x - cx);
                // Angles are measured from the start in the direction of travel: clockwise from
                // π/2 to 0 gives sweep(0, π/2) = π/2, not 3π/2.
                auto along = [&](double b) { return sense > 0 ? sweep(ba, b) : sweep(b, ba); };
                double total = along(be), mid = along(bm), at = along(bp);
                // The centre itself has no bearing, and a bearing past the end has no foot on this
                // arc.
                if (std::hypot(x - cx, y - cy) > 0 && at <= total) {
                    double fx = cx + radius * std::cos(bp), fy = cy + radius * std::sin(bp);
                    best.offer(std::fabs(std::hypot(x - cx, y - cy) - radius), length + at * radius,
                               bp + sense * kPi / 2, fx, fy, at < mid ? a.point : m.point);
                }
                // Added even when no foot was offered, since later stations build on it.
                length += total * radius;
            } else {
                length += straight(a, m, length, x, y, false, false, best);
                length += straight(m, e, length, x, y, false, false, best);
            }
            i += 2;
            continue;
        }
        // Only a straight first or last piece can be extended; arcs never are.
        length += straight(a, nodes[i], length, x, y, extend && i == 1, extend && i == n - 1, best);
        ++i;
    }
    // Vertices are not candidates by themselves, so a position may have no foot; the outputs then
    // stay untouched.
    if (!best.found) return 0;
    if (station) *station = best.station;
    if (angle) *angle = GEOnormAngle(best.angle);
    if (footX) *footX = best.fx;
    if (footY) *footY = best.fy;
    if (piecePoint) *piecePoint = best.piece;
    return 1;
}

double DBgetScaleUnderPosition(WorkFile* ctx, double x, double y) noexcept {
    if (!ctx) return 1000;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (!DBsegmentIsSelectable(s)) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (!DBplanIsSelectable(p) || DBreturnPlanSettings(p, &ps, 1) != 0) continue;
            // Edges count as inside, and the first matching plan wins where plans overlap.
            if (x >= ps.xmin && x <= ps.xmax && y >= ps.ymin && y <= ps.ymax && ps.scale > 0) return ps.scale;
        }
    }
    PlanSettings ps{};
    // The open plan serves as fallback without testing the position against its extent.
    if (DBPlan* open = DBgetOpenPlan(ctx); open && DBreturnPlanSettings(open, &ps, 1) == 0 && ps.scale > 0)
        return ps.scale;
    return 1000;
}
