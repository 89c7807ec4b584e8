// Outline result writing: all rings of one outline become one new string of the target object. The first ring
// is drawn from its start point; every further ring is reached by a jump from the first ring's start and left
// by a jump back to it, so that holes and separate parts stay one element. Arcs are written as strings carry
// them: the middle point and the end point, both with the arc link code; lines of flag 0 become jumps.
//
// The points of one outline are appended in one step, so that a failure leaves no half-written string points.
#include <cmath>
#include <utility>
#include <vector>

#include "umring/umring.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;

struct PointBuffer {
    std::vector<double> xyz;
    std::vector<uint8_t> codes;
    void add(double x, double y, int code) {
        xyz.push_back(x);
        xyz.push_back(y);
        xyz.push_back(0.0);
        codes.push_back(static_cast<uint8_t>(code));
    }
};

bool umring_ringStart(double* x, double* y, const umring_Piece* ring) {
    umring_Element* e;
    return umring_firstElement(&e, ring) && umring_startPoint(x, y, e);
}

bool umring_addRingStart(PointBuffer& out, const umring_Piece* ring, int code) {
    double x, y;
    if (!umring_ringStart(&x, &y, ring)) return false;
    out.add(x, y, code);
    return true;
}

bool umring_addRingElements(PointBuffer& out, const umring_Piece* ring) {
    ListNode* n = nullptr;
    for (bool ok = list_first(&n, ring->elements); ok; ok = list_next(&n, n)) {
        const umring_Element* e = umring_nodeElement(n);
        if (e->kind == UMRING_LINE) {
            out.add(e->body.line.ex, e->body.line.ey,
                    e->body.line.flag ? UMRING_LINK_LINE : UMRING_LINK_JUMP);
        } else if (e->kind == UMRING_ARC) {
            double mx, my;
            umring_arcMidpoint(e->body.arc, &mx, &my);
            out.add(mx, my, UMRING_LINK_ARC);
            out.add(e->body.arc.ex, e->body.arc.ey, UMRING_LINK_ARC);
        } else {
            return false;
        }
    }
    return true;
}
} // namespace

double umring_arcSweep(double cx, double cy, double signedRadius, double sx, double sy, double ex,
                       double ey) noexcept {
    if (sx == ex && sy == ey) return kTwoPi;
    double a1 = GEOangle(cx, cy, sx, sy), a2 = GEOangle(cx, cy, ex, ey);
    if (signedRadius < 0) std::swap(a1, a2);
    double d = a2 - a1;
    if (d < 0) d += kTwoPi;
    return d;
}

void umring_arcMidpoint(const umring_ArcBody& a, double* x, double* y) noexcept {
    double r = a.orientation == 1 ? a.radius : -a.radius;
    double sweep = umring_arcSweep(a.cx, a.cy, r, a.sx, a.sy, a.ex, a.ey);
    double dir = GEOangle(a.cx, a.cy, a.sx, a.sy) + (r < 0 ? -sweep / 2 : sweep / 2);
    *x = a.cx + std::fabs(a.radius) * std::cos(dir);
    *y = a.cy + std::fabs(a.radius) * std::sin(dir);
}

bool umring_writeRings(WorkFile* ctx, const ListHeader* rings, DBObject* target, int dky, int dka) noexcept {
    if (!rings || list_isEmpty(rings)) return true;
    PointBuffer out;
    double x0 = 0, y0 = 0;
    ListNode* n = nullptr;
    bool first = true;
    for (bool ok = list_first(&n, rings); ok; ok = list_next(&n, n)) {
        umring_Piece* ring = umring_nodePiece(ctx, n);
        if (!ring) return false;
        double x, y;
        if (!umring_ringStart(&x, &y, ring)) return false;
        if (first) {
            x0 = x;
            y0 = y;
            out.add(x, y, UMRING_LINK_JUMP);
            if (!umring_addRingElements(out, ring)) return false;
            first = false;
        } else if (x == x0 && y == y0) {
            if (!umring_addRingElements(out, ring)) return false;
        } else {
            if (!umring_addRingStart(out, ring, UMRING_LINK_JUMP) || !umring_addRingElements(out, ring))
                return false;
            out.add(x0, y0, UMRING_LINK_JUMP);
        }
    }
    DBString* s = DBaddString(target, 0, dky, dka);
    if (!s) return false;
    if (DBaddPointsExisting(s, static_cast<int>(out.codes.size()), out.xyz.data(), out.codes.data(), 0))
        return true;
    DBdeleteElement(s);
    return false;
}
