// Element offsets: one outline element moved sideways by a signed distance d. An arc gives a concentric arc,
// or two small arcs about its ends when the offset passes its centre; a full circle gives a concentric circle
// or vanishes; a line gives its parallel; a point gives a full circle of radius d.
//
// Side convention: a positive distance lies on the right of the direction of travel, so it enlarges a
// counter-clockwise arc and shrinks a clockwise one; the core's parallel of a line keeps the same side.
#include <cmath>

#include "edit.h"
#include "umring/umring.h"

namespace {
// The radius after the offset: outward for a counter-clockwise arc at d >= 0 or a clockwise one at d < 0.
double offsetRadius(const umring_ArcBody& a, double d, bool* outward) {
    *outward = (a.orientation == 1 && d >= 0) || (a.orientation != 1 && d < 0);
    return *outward ? a.radius + std::fabs(d) : a.radius - std::fabs(d);
}
} // namespace

bool umring_offsetClosedArc(umring_Element** slot, uint8_t* inside, const umring_Element* arc,
                            double d) noexcept {
    const umring_ArcBody& a = arc->body.arc;
    bool outward;
    double r = offsetRadius(a, d, &outward);
    *inside = outward ? 0 : 1;
    if (r <= 0) return true;
    return umring_makeArcByAngles(slot, a.cx, a.cy, r, a.startAngle, a.endAngle, a.orientation);
}

bool umring_offsetArc(umring_Element** first, umring_Element** second, const umring_Element* arc,
                      double d) noexcept {
    const umring_ArcBody& a = arc->body.arc;
    bool outward;
    double r = offsetRadius(a, d, &outward);
    if (r >= 0) return umring_makeArcByAngles(first, a.cx, a.cy, r, a.startAngle, a.endAngle, a.orientation);
    // Past the centre: two arcs of radius |d| about the start and the end point, meeting on the bisector.
    double ad = std::fabs(d);
    double mx, my;
    umring_midpoint(a.sx, a.sy, a.ex, a.ey, &mx, &my);
    double vx = a.ex - mx, vy = a.ey - my;
    if (a.orientation == 1) vx = -vx, vy = -vy;
    double len = std::hypot(vx, vy);
    if (!(len > 0)) return false;
    double nx = vy / len, ny = -vx / len;
    double h = std::sqrt(std::fmax(0.0, d * d - len * len));
    double p1x = a.sx + ad * nx, p1y = a.sy + ad * ny;
    double qx = mx + h * nx, qy = my + h * ny;
    double p2x = a.ex + ad * nx, p2y = a.ey + ad * ny;
    int o = a.orientation == 1 ? -1 : 1;
    if (!umring_makeArc(first, a.sx, a.sy, ad, p1x, p1y, qx, qy, o)) return false;
    return umring_makeArc(second, a.ex, a.ey, ad, qx, qy, p2x, p2y, o);
}

bool umring_offsetLine(umring_Element** slot, const umring_Element* line, double d) noexcept {
    const umring_LineBody& l = line->body.line;
    double ax, ay, bx, by;
    if (!GEOparallelLine(l.sx, l.sy, l.ex, l.ey, d, &ax, &ay, &bx, &by)) return false;
    return umring_makeLine(slot, ax, ay, bx, by, UMRING_DRAWN);
}

bool umring_offsetPoint(umring_Element** first, umring_Element** second, const umring_Element* point,
                        double d) noexcept {
    double x = point->body.point.x, y = point->body.point.y;
    if (!umring_makeArc(first, x, y, d, x + d, y, x - d, y, UMRING_CCW)) return false;
    return umring_makeArc(second, x, y, d, x - d, y, x + d, y, UMRING_CCW);
}

bool umring_offsetElement(umring_Element** first, umring_Element** second, uint8_t* inside,
                          const umring_Element* source, double d) noexcept {
    *first = nullptr;
    *second = nullptr;
    *inside = 0;
    if (!source) return false;
    switch (source->kind) {
    case UMRING_ARC:
        if (umring_isFullCircle(source)) return umring_offsetClosedArc(first, inside, source, d);
        return umring_offsetArc(first, second, source, d);
    case UMRING_LINE:
        return umring_offsetLine(first, source, d);
    case UMRING_POINT:
        return umring_offsetPoint(first, second, source, d);
    default:
        return false;
    }
}
