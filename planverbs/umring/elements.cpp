// Outline elements: the one record of arcs, lines, points and straights that every step of the outline
// builder works on, with its making, copying, reversing, moving and freeing, and the accessors the geometry
// uses.
//
// Invariants: an arc's start and end angles are GEOangle(centre, start) and GEOangle(centre, end) whenever
// a point is set; an arc whose start and end coordinates are exactly equal is a full circle. An element has
// exactly one holder; making fills the caller's slot only on success, freeing empties it.
#include <cmath>
#include <cstring>

#include "edit.h"
#include "umring/umring.h"

// True only for an exact match. With 7 expected, -7 is reported as already freed, -5 as another
// type already freed, and 5 as a wrong type. Freeing functions negate the magic to make this
// distinction possible, and stop when the check fails.
bool umring_magicCheck(WorkFile* ctx, int32_t found, int32_t expected) noexcept {
    if (found == expected) return true;
    IOPipes* pipes = ctx ? DBgetIOpipes(ctx) : nullptr;
    if (found == -expected)
        IOwprintf(pipes, "Magic check: Typ %d, bereits freigegeben!\n", found);
    else if (found < 0)
        IOwprintf(pipes, "Magic check: Typ %d statt %d, bereits freigegeben!\n", found, expected);
    else
        IOwprintf(pipes, "Magic check: Typ %d statt %d!\n", found, expected);
    return false;
}

// Empties the slot first, so a failure leaves null. Whatever the slot held before is overwritten
// and not freed; the caller has to release it beforehand.
bool umring_elementAlloc(umring_Element** slot) noexcept {
    if (!slot) return false;
    *slot = nullptr;
    auto* e = static_cast<umring_Element*>(Malloc(sizeof(umring_Element)));
    if (!e) return false;
    std::memset(e, 0, sizeof *e);
    e->magic = UMRING_ELEMENT_MAGIC;
    e->edge = nullptr;
    e->kind = UMRING_UNDEFINED;
    *slot = e;
    return true;
}

// Stores centre, radius and points as given, without checking that the points lie on the circle;
// only the angles are derived. Passing exactly equal start and end points makes a full circle.
bool umring_makeArc(umring_Element** slot, double cx, double cy, double radius, double sx, double sy,
                    double ex, double ey, int orientation) noexcept {
    if (!umring_elementAlloc(slot)) return false;
    umring_Element* e = *slot;
    e->kind = UMRING_ARC;
    umring_ArcBody& a = e->body.arc;
    a.radius = radius;
    a.cx = cx;
    a.cy = cy;
    a.sx = sx;
    a.sy = sy;
    a.ex = ex;
    a.ey = ey;
    a.startAngle = GEOangle(cx, cy, sx, sy);
    a.endAngle = GEOangle(cx, cy, ex, ey);
    a.orientation = orientation;
    return true;
}

// The reverse of umring_makeArc: the angles are kept as given and the points are calculated from
// them. Example: centre (1,2), radius 5 and start angle 0 put the start at (6,2).
bool umring_makeArcByAngles(umring_Element** slot, double cx, double cy, double radius, double startAngle,
                            double endAngle, int orientation) noexcept {
    if (!umring_elementAlloc(slot)) return false;
    umring_Element* e = *slot;
    e->kind = UMRING_ARC;
    umring_ArcBody& a = e->body.arc;
    a.radius = radius;
    a.cx = cx;
    a.cy = cy;
    a.startAngle = startAngle;
    a.endAngle = endAngle;
    a.sx = cx + radius * std::cos(startAngle);
    a.sy = cy + radius * std::sin(startAngle);
    // umring_isFullCircle compares the coordinates with ==, so the end is copied from the start
    // instead of being calculated.
    if (startAngle == endAngle) {
        // A full circle stays closed exactly.
        a.ex = a.sx;
        a.ey = a.sy;
    } else {
        a.ex = cx + radius * std::cos(endAngle);
        a.ey = cy + radius * std::sin(endAngle);
    }
    a.orientation = orientation;
    return true;
}

// The flag decides whether the line takes part in crossings; umring_lineFlag reads any value other
// than 0 as yes.
bool umring_makeLine(umring_Element** slot, double sx, double sy, double ex, double ey,
                     uint8_t flag) noexcept {
    if (!umring_elementAlloc(slot)) return false;
    umring_Element* e = *slot;
    e->kind = UMRING_LINE;
    e->body.line = {sx, sy, ex, ey, flag};
    return true;
}

bool umring_makePoint(umring_Element** slot, double x, double y) noexcept {
    if (!umring_elementAlloc(slot)) return false;
    (*slot)->kind = UMRING_POINT;
    (*slot)->body.point = {x, y};
    return true;
}

// Gives the caller a new element of its own. Only kind and body are taken over: edge stays null as
// set by the allocation. Straights and undefined elements are refused, unlike in
// umring_elementAssign.
bool umring_elementCopy(WorkFile* ctx, umring_Element** slot, const umring_Element* source) noexcept {
    if (!umring_elementAlloc(slot)) return false;
    if (!source ||
        (source->kind != UMRING_ARC && source->kind != UMRING_LINE && source->kind != UMRING_POINT)) {
        // The allocation came first, so a refused source has to give it back; this also empties
        // the slot.
        umring_elementFree(ctx, slot);
        return false;
    }
    (*slot)->kind = source->kind;
    (*slot)->body = source->body;
    return true;
}

// Any value other than 1 and -1 becomes 0.
int umring_reverseOrientation(int orientation) noexcept {
    return orientation == 1 ? -1 : orientation == -1 ? 1 : 0;
}

// Builds a new element that runs the other way and leaves the source untouched. Straights and
// undefined elements have no reversal here and return false with an empty slot.
bool umring_elementReverse(umring_Element** slot, const umring_Element* source) noexcept {
    if (!slot) return false;
    *slot = nullptr;
    if (!source) return false;
    switch (source->kind) {
    case UMRING_ARC: {
        const umring_ArcBody& a = source->body.arc;
        // Swapping the points is not enough: without the opposite orientation the arc would cover
        // the rest of the circle. umring_makeArc derives the angles anew from the swapped points.
        if (!umring_makeArc(slot, a.cx, a.cy, a.radius, a.ex, a.ey, a.sx, a.sy,
                            umring_reverseOrientation(a.orientation)))
            return false;
        return true;
    }
    case UMRING_LINE:
        // The flag goes along, so a connector line remains one.
        return umring_makeLine(slot, source->body.line.ex, source->body.line.ey, source->body.line.sx,
                               source->body.line.sy, source->body.line.flag);
    case UMRING_POINT:
        return umring_makePoint(slot, source->body.point.x, source->body.point.y);
    default:
        return false;
    }
}

// Overwrites kind and body in place, while magic and edge of the target keep their values. An
// unknown kind leaves the target unchanged.
bool umring_elementAssign(umring_Element* target, const umring_Element* source) noexcept {
    if (!target || !source) return false;
    switch (source->kind) {
    case UMRING_ARC:
    case UMRING_LINE:
    case UMRING_POINT:
    case UMRING_STRAIGHT:
    case UMRING_UNDEFINED:
        target->kind = source->kind;
        target->body = source->body;
        return true;
    default:
        return false;
    }
}

// Moves the element in place. An undefined element is refused.
bool umring_elementTranslate(umring_Element* element, double dx, double dy) noexcept {
    if (!element) return false;
    switch (element->kind) {
    case UMRING_ARC: {
        // Centre and both points move by the same amount, so angles, radius and orientation remain
        // valid, and a full circle is moved by equal steps at both ends.
        umring_ArcBody& a = element->body.arc;
        a.cx += dx;
        a.cy += dy;
        a.sx += dx;
        a.sy += dy;
        a.ex += dx;
        a.ey += dy;
        return true;
    }
    case UMRING_LINE: {
        umring_LineBody& l = element->body.line;
        l.sx += dx;
        l.sy += dy;
        l.ex += dx;
        l.ey += dy;
        return true;
    }
    case UMRING_POINT:
        element->body.point.x += dx;
        element->body.point.y += dy;
        return true;
    case UMRING_STRAIGHT:
        // Only x and y move; the rest of the straight's body is left as it is.
        element->body.straight.x += dx;
        element->body.straight.y += dy;
        return true;
    default:
        return false;
    }
}

// Null and already emptied slots are accepted. If the magic is wrong, nothing is released and the
// slot keeps its pointer.
void umring_elementFree(WorkFile* ctx, umring_Element** slot) noexcept {
    if (!slot || !*slot) return;
    if (!umring_magicCheck(ctx, (*slot)->magic, UMRING_ELEMENT_MAGIC)) return;
    (*slot)->magic = -UMRING_ELEMENT_MAGIC;
    Free(*slot);
    *slot = nullptr;
}

// The start in the direction of travel, whatever the orientation of an arc. For other kinds the
// outputs are not written, so they may be read only after a true result.
bool umring_startPoint(double* x, double* y, const umring_Element* e) noexcept {
    if (!e) return false;
    if (e->kind == UMRING_ARC) {
        *x = e->body.arc.sx;
        *y = e->body.arc.sy;
        return true;
    }
    if (e->kind == UMRING_LINE) {
        *x = e->body.line.sx;
        *y = e->body.line.sy;
        return true;
    }
    return false;
}

bool umring_endPoint(double* x, double* y, const umring_Element* e) noexcept {
    if (!e) return false;
    if (e->kind == UMRING_ARC) {
        *x = e->body.arc.ex;
        *y = e->body.arc.ey;
        return true;
    }
    if (e->kind == UMRING_LINE) {
        *x = e->body.line.ex;
        *y = e->body.line.ey;
        return true;
    }
    return false;
}

// Keeps the angle in step with the point. Centre and radius stay, and the point is not pulled onto
// the circle, so it should already lie there. Setting it exactly onto the other end turns the arc
// into a full circle.
bool umring_setStartPoint(umring_Element* e, double x, double y) noexcept {
    if (!e) return false;
    if (e->kind == UMRING_ARC) {
        umring_ArcBody& a = e->body.arc;
        a.sx = x;
        a.sy = y;
        a.startAngle = GEOangle(a.cx, a.cy, x, y);
        return true;
    }
    if (e->kind == UMRING_LINE) {
        e->body.line.sx = x;
        e->body.line.sy = y;
        return true;
    }
    return false;
}

// Counterpart of umring_setStartPoint, with the same conditions; here the end angle follows the
// point.
bool umring_setEndPoint(umring_Element* e, double x, double y) noexcept {
    if (!e) return false;
    if (e->kind == UMRING_ARC) {
        umring_ArcBody& a = e->body.arc;
        a.ex = x;
        a.ey = y;
        a.endAngle = GEOangle(a.cx, a.cy, x, y);
        return true;
    }
    if (e->kind == UMRING_LINE) {
        e->body.line.ex = x;
        e->body.line.ey = y;
        return true;
    }
    return false;
}

// Of the four counter-clockwise accessors, each tests for orientation 1 and treats every other
// value, 0 included, as clockwise. Example: an arc running clockwise from 90 to 0 degrees starts
// at 0 and ends at 90 in this view.
void umring_arcStartCcw(double* x, double* y, const umring_ArcBody& a) noexcept {
    *x = a.orientation == 1 ? a.sx : a.ex;
    *y = a.orientation == 1 ? a.sy : a.ey;
}

void umring_arcEndCcw(double* x, double* y, const umring_ArcBody& a) noexcept {
    *x = a.orientation == 1 ? a.ex : a.sx;
    *y = a.orientation == 1 ? a.ey : a.sy;
}

// Has to swap under the same condition as umring_arcStartCcw, or angle and point would describe
// different ends.
double umring_arcStartAngleCcw(const umring_ArcBody& a) noexcept {
    return a.orientation == 1 ? a.startAngle : a.endAngle;
}

double umring_arcEndAngleCcw(const umring_ArcBody& a) noexcept {
    return a.orientation == 1 ? a.endAngle : a.startAngle;
}

// Arcs always count as set. Null and other kinds are reported as message 33 and answer false.
bool umring_lineFlag(WorkFile* ctx, const umring_Element* e) noexcept {
    if (e && e->kind == UMRING_LINE) return e->body.line.flag != 0;
    if (e && e->kind == UMRING_ARC) return true;
    SYSmessageEx(ctx, kUmringSection, 33, 1);
    return false;
}

// Compares each axis relative to its own size. Example: 1000 and 1000.000001 differ by 1e-6,
// within the allowed 2e-6. Near zero the room shrinks with the values, so 0 and 1e-12 do not
// coincide, while two exact zeros do because of the <=.
bool umring_pointsCoincide(double x1, double y1, double x2, double y2) noexcept {
    return std::fabs(x1 - x2) <= 1e-9 * (std::fabs(x1) + std::fabs(x2)) &&
           std::fabs(y1 - y2) <= 1e-9 * (std::fabs(y1) + std::fabs(y2));
}

// False for null and for kinds without a start point; the short circuit then keeps the unset
// coordinates from being read.
bool umring_startsAt(double x, double y, const umring_Element* e) noexcept {
    double sx, sy;
    return umring_startPoint(&sx, &sy, e) && umring_pointsCoincide(sx, sy, x, y);
}

bool umring_endsAt(double x, double y, const umring_Element* e) noexcept {
    double ex, ey;
    return umring_endPoint(&ex, &ey, e) && umring_pointsCoincide(ex, ey, x, y);
}

// Depends on the order: the end of a has to meet the start of b, so exchanging the arguments asks
// a different question.
bool umring_joins(WorkFile* ctx, const umring_Element* a, const umring_Element* b) noexcept {
    (void)ctx;
    double ex, ey;
    return umring_endPoint(&ex, &ey, a) && umring_startsAt(ex, ey, b);
}

// The node's payload is returned without passing on ownership.
umring_Element* umring_nodeElement(const ListNode* node) noexcept {
    return node ? static_cast<umring_Element*>(list_payload(node)) : nullptr;
}

// Compares exactly and not with umring_pointsCoincide, so a very short arc whose ends almost meet
// is not taken for a full circle.
bool umring_isFullCircle(const umring_Element* e) noexcept {
    return e && e->kind == UMRING_ARC && e->body.arc.sx == e->body.arc.ex && e->body.arc.sy == e->body.arc.ey;
}
