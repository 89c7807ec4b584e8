// The one-sided outline of UmringPartial: the offset of one string on one side at the width of the options.
// An open string gives its offset line on the left (negative width) or the right (positive width); a closed
// string gives its offset ring inside or outside, the side being found from the string's orientation. The
// steps are those of the full outline without the second side, end caps, inner circles and the shift of large
// coordinates; crossing chains are traced as open chains, and left-out pieces are not reported.
#include <cmath>

#include "umring/umring.h"

namespace {
enum StringOrientation : int { kClockwise = 10, kCounterClockwise = 11, kUndetermined = 12 };

bool pointXY(DBPoint* p, double* x, double* y) {
    PointSettings r{};
    if (!p || DBreturnPointSettings(p, &r, 1) != 0) return false;
    *x = r.x;
    *y = r.y;
    return true;
}

// The vertex with the smallest x (the greater y on a tie) from first to last; none when the walk breaks off.
DBPoint* umring_leftmostVertex(DBPoint* first, DBPoint* last) {
    DBPoint* best = nullptr;
    double bx = 0, by = 0;
    for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
        double x, y;
        if (!pointXY(p, &x, &y)) return nullptr;
        if (!best || x < bx || (x == bx && y > by)) {
            best = p;
            bx = x;
            by = y;
        }
        if (p == last) return best;
    }
    return nullptr;
}

int umring_turnSign(DBPoint* previous, DBPoint* vertex, DBPoint* next) {
    double px, py, vx, vy, nx, ny;
    if (!pointXY(previous, &px, &py) || !pointXY(vertex, &vx, &vy) || !pointXY(next, &nx, &ny)) return 0;
    double d1x = vx - px, d1y = vy - py, d2x = nx - vx, d2y = ny - vy;
    if (d1y == 0 && d2y == 0) return 0;
    if (d1x == 0) return 1;
    if (d2x == 0) return -1;
    return d1y / d1x < d2y / d2x ? 1 : -1;
}

bool offsetOneSide(WorkFile* ctx, ListHeader* raw, umring_Options& options, const ListHeader* pieces) {
    ListNode* n = nullptr;
    for (bool more = list_first(&n, pieces); more; more = list_next(&n, n)) {
        umring_Piece* piece = umring_nodePiece(ctx, n);
        if (!piece) return false;
        bool closed = umring_pieceIsClosed(ctx, piece);
        if (closed) {
            double w = std::fabs(options.width);
            switch (umring_stringOrientation(DBfirstPointOfString(piece->source),
                                             DBlastPointOfString(piece->source))) {
            case kClockwise:
                options.width = options.position == UMRING_INSIDE ? w : -w;
                break;
            case kCounterClockwise:
                options.width = options.position == UMRING_INSIDE ? -w : w;
                break;
            default:
                break;
            }
        }
        umring_Piece* chain = nullptr;
        if (!umring_offsetPiece(ctx, &chain, piece, options)) return false;
        if (closed && !umring_closeCorner(ctx, chain, options)) {
            umring_pieceFree(ctx, &chain);
            return false;
        }
        if (!list_append(raw, chain)) {
            umring_pieceFree(ctx, &chain);
            umring_message(ctx, 6);
            return false;
        }
    }
    return true;
}
} // namespace

int umring_stringOrientation(DBPoint* first, DBPoint* last) noexcept {
    if (!first || !last || first == last) return kUndetermined;
    double fx, fy, lx, ly;
    if (!pointXY(first, &fx, &fy) || !pointXY(last, &lx, &ly)) return kUndetermined;
    if (fx == lx && fy == ly) {
        last = DBpreviousPointOfString(last);
        if (!last || last == first) return kUndetermined;
    }
    DBPoint* v = umring_leftmostVertex(first, last);
    if (!v) return kUndetermined;
    DBPoint* previous = v == first ? last : DBpreviousPointOfString(v);
    DBPoint* next = v == last ? first : DBnextPointOfString(v);
    int sign = umring_turnSign(previous, v, next);
    return sign == 0 ? kUndetermined : sign == 1 ? kClockwise : kCounterClockwise;
}

bool umring_buildPartialRing(WorkFile* ctx, DBElement* string, umring_Options& options) noexcept {
    double tolerance = std::fabs(0.99 * options.width);
    ListHeader* pieces = nullptr;
    if (!list_create(&pieces)) {
        umring_message(ctx, 6);
        return false;
    }
    bool ok = umring_piecesFromStringRange(ctx, string, DBfirstPointOfString(string),
                                           DBlastPointOfString(string), pieces, options);
    if (ok && !list_isEmpty(pieces))
        ok = umring_buildPartialPasses(ctx, pieces, DBownerOfElement(string), options, tolerance,
                                       offsetOneSide);
    umring_pieceListFree(ctx, &pieces);
    return ok;
}
