// Polygon selection (see polysel.h).
//
// State: the arc whose first half was just classified (its end point and circle) is kept from the first half
// to the second; a straight piece clears it. It is per thread, so one walk at a time on each.
#include "editing/polysel.h"

#include <cmath>
#include <vector>

#include "edit.h"
#include "support/raba/raba.h"

namespace {
// Decides whether strings, texts, symbols, point elements and whole objects lie inside (2),
// outside (0) or across (1) a polygon, with negative results for what cannot be judged, and
// reports to an optional callback. A string starts with a ray test near its first point;
// polysel_classifyPiece then carries the state from piece to piece and flips it at crossings. An
// object combines the results of its elements. The polygon must consist of pieces with link code 1
// or 3 and be closed for the parity test to mean inside; polysel_getPolygon lets the user supply
// one.
struct RememberedArc {
    DBPoint* end = nullptr;
    double cx = 0, cy = 0, r = 0; // r signed: positive counter-clockwise
};
thread_local RememberedArc t_arc;

struct XY {
    double x, y;
};

bool readXY(DBPoint* p, XY& out, int* link = nullptr) {
    PointSettings s{};
    if (!p || DBreturnPointSettings(p, &s, 1) != 0) return false;
    out = {s.x, s.y};
    if (link) *link = s.linkCode;
    return true;
}

// The polygon's pieces in order (the walk stops at the last point).
bool polygonPieces(DBString* polygon, std::vector<XY>& pts) {
    pts.clear();
    for (DBPoint* p = DBfirstPointOfString(polygon); p; p = DBnextPointOfString(p)) {
        XY q;
        int link = 0;
        if (!readXY(p, q, &link)) return false;
        // A link code belongs to the piece that leads to its point, so the first point's code has
        // no say. A later code other than 1 or 3, such as the arc code 2, makes the polygon
        // unusable.
        if (!pts.empty() && link != 1 && link != 3) return false;
        pts.push_back(q);
    }
    return pts.size() >= 2;
}

void emit(WorkFile* ctx, PolySelCallback cb, void* context, DBString* polygon, int kind, int subkind, int state,
          DBItem* item, double x, double y) {
    if (!cb) return;
    // The event lives in this stack frame, so a callback that needs it later has to copy it.
    PolySelEvent e{polygon, kind, subkind, state, item, x, y};
    cb(ctx, &e, context);
}

int pointState(DBString* polygon, double x, double y) {
    // Odd means inside: 3 crossings give 2, 4 crossings give 0.
    int n = polysel_countRayCrossings(polygon, x, y);
    return n < 0 ? -1 : (n % 2 ? 2 : 0);
}

// Returns 1 when the piece crosses the polygon, otherwise the unchanged state, -1 on failure and
// -3 for an arc whose three points fail the straightness tests. *running must be 0 or 2 on entry
// and afterwards holds the state at the piece's end. Pieces must come in string order, as the
// second half of an arc relies on the first.
int polysel_classifyPiece(WorkFile* ctx, DBString* polygon, DBPoint* s, DBPoint* e, bool startIsFirst, int* running,
                          PolySelCallback cb, void* context) {
    XY a, b;
    int linkE = 0;
    if (!readXY(s, a) || !readXY(e, b, &linkE)) return -1;
    // The stored start defines the arc's circle; the moved one only where the search for crossings begins.
    const XY stored = a;
    // Moves the start 1/10001 of the way to the end, so a string beginning on the polygon's edge
    // does not meet that edge at its very start: from (0, 0) to (10001, 0) the search begins at
    // (1, 0).
    if (startIsFirst) a = {(10000 * a.x + b.x) / 10001, (10000 * a.y + b.y) / 10001};
    bool arc = false;
    RememberedArc circle;
    // A piece ending where the remembered arc ends is its second half: it takes over the circle,
    // and the memory is cleared for the next piece.
    if (t_arc.end && t_arc.end == e) {
        arc = true;
        circle = t_arc;
        t_arc = RememberedArc{};
    } else if (linkE == 2) {
        DBPoint* after = DBnextPointOfString(e);
        XY c;
        if (!readXY(after, c)) return -1;
        const XY& s0 = stored;
        // The straightness tests count just when all three points differ. If two coincide, the
        // decision is left to GEOarcFrom3Points, whose failure gives -1 instead of -3.
        bool distinct = !(s0.x == b.x && s0.y == b.y) && !(b.x == c.x && b.y == c.y) && !(s0.x == c.x && s0.y == c.y);
        if (distinct && (GEOtestPointOnLine(b.x, b.y, s0.x, s0.y, c.x, c.y) == 0 ||
                         GEOpointStraightOrientation(b.x, b.y, s0.x, s0.y, c.x, c.y) == 0))
            return -3;
        double r, cx, cy;
        if (GEOarcFrom3Points(s0.x, s0.y, b.x, b.y, c.x, c.y, &r, &cx, &cy) != 0) return -1;
        t_arc = {after, cx, cy, r};
        circle = t_arc;
        arc = true;
    } else {
        t_arc = RememberedArc{};
    }
    std::vector<XY> poly;
    if (!polygonPieces(polygon, poly)) return -1;
    double length = arc ? raba_arcLength(circle.cx, circle.cy, circle.r, a.x, a.y, b.x, b.y) : 1.0;
    // Each round takes the nearest crossing beyond last: with crossings at 0.2 and 0.7, two rounds
    // find one each and the third ends the loop. Two polygon segments met at exactly the same
    // position therefore count once.
    double last = 0.0;
    int count = 0, state = *running;
    for (;;) {
        double best = -1, bx = 0, by = 0;
        for (std::size_t i = 0; i + 1 < poly.size(); ++i) {
            const XY &p = poly[i], &q = poly[i + 1];
            if (!arc) {
                double x, y, t1, t2;
                if (GEOintersectLineLine(a.x, a.y, b.x, b.y, p.x, p.y, q.x, q.y, &x, &y, &t1, &t2) != 1) continue;
                if (t1 >= 0 && t1 < 1 && t1 > last && (best < 0 || t1 < best)) best = t1, bx = x, by = y;
                continue;
            }
            double x[2], y[2], t[2];
            double start = std::atan2(a.y - circle.cy, a.x - circle.cx), end = std::atan2(b.y - circle.cy, b.x - circle.cx);
            int n = GEOintersectStraightArc(p.x, p.y, q.x, q.y, circle.cx, circle.cy, circle.r, start, end, &x[0],
                                            &y[0], &x[1], &y[1], &t[0], &t[1]);
            for (int k = 0; k < n; ++k) {
                // t is the place on the polygon segment. The place along the arc is measured as
                // the length l from the start, which plays the part t1 has on a straight piece.
                if (t[k] < 0 || t[k] > 1) continue;
                double l = raba_arcLength(circle.cx, circle.cy, circle.r, a.x, a.y, x[k], y[k]);
                if (l > 0 && l < length && l > last && (best < 0 || l < best)) best = l, bx = x[k], by = y[k];
            }
        }
        if (best < 0) break;
        ++count;
        // The event carries the state before the crossing: for a piece starting outside, the first
        // has 0 and the second 2.
        emit(ctx, cb, context, polygon, 2, arc ? 4 : 3, state, e, bx, by);
        state = state == 2 ? 0 : 2;
        last = best;
    }
    // An even number of crossings leads back to the starting side; 0 with 3 crossings becomes 2.
    if (count % 2) *running = *running == 2 ? 0 : 2;
    emit(ctx, cb, context, polygon, 2, 0, *running, e, b.x, b.y);
    return count ? 1 : *running;
}

// A point after `after` (or appended when none) at (x, y) with link code 1 and `like`'s class and symbol.
bool addLikePoint(DBString* string, DBPoint* after, double x, double y, const PointSettings& like) {
    double xyz[3] = {x, y, 0.0};
    return (after ? DBinsertPoint(after, xyz, 1, like.pointSymbol, like.pointClass, 0)
                  : DBaddPointExisting(string, xyz, 1, like.pointSymbol, like.pointClass, 0)) != nullptr;
}

DBPoint* lastPoint(DBString* string) {
    DBPoint* last = nullptr;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p))
        last = p;
    return last;
}

// Closes the string back to its first point unless its last point already lies there.
void closePolygon(DBString* string) {
    PointSettings first{}, last{};
    DBPoint* f = DBfirstPointOfString(string);
    DBPoint* l = lastPoint(string);
    if (!f || !l || DBreturnPointSettings(f, &first, 1) != 0 || DBreturnPointSettings(l, &last, 1) != 0) return;
    // The comparison is exact, so a last point off by a rounding error still gets a closing point.
    // In a one-point string first and last are the same, and nothing is added.
    if (first.x != last.x || first.y != last.y) addLikePoint(string, nullptr, first.x, first.y, first);
}

// Two points P1, P2 become the rectangle P1, (P1.x, P2.y), P2, (P2.x, P1.y).
void makeRectangle(DBString* string) {
    DBPoint* p1 = DBfirstPointOfString(string);
    DBPoint* p2 = p1 ? DBnextPointOfString(p1) : nullptr;
    if (!p2 || DBnextPointOfString(p2)) return;
    PointSettings a{}, b{};
    if (DBreturnPointSettings(p1, &a, 1) != 0 || DBreturnPointSettings(p2, &b, 1) != 0) return;
    // The append comes first, the insert behind p1 second: (0, 0), (4, 3) gains (4, 0) at the end
    // and then (0, 3), giving (0, 0), (0, 3), (4, 3), (4, 0). If the append fails, the insert is
    // left out.
    if (addLikePoint(string, nullptr, b.x, a.y, a)) addLikePoint(string, p1, a.x, b.y, a);
}

DBString* asString(DBElement* e) {
    return e && DBreturnPointerTyp(e) == PT_STRING ? static_cast<DBString*>(static_cast<DBItem*>(e)) : nullptr;
}

int pointLike(WorkFile* ctx, DBString* polygon, DBItem* item, int kind, double x, double y, PolySelCallback cb,
              void* context) {
    // A failed ray test still reaches the callback, with state -1.
    int state = pointState(polygon, x, y);
    emit(ctx, cb, context, polygon, kind, kind, state, item, x, y);
    return state;
}
} // namespace

// Returns the user's open string or a newly drawn one, and null on refusal, failure or an
// exception. A new polygon stays in its display object, which is not deleted here on success, so
// removing both is left to the caller.
DBString* polysel_getPolygon(WorkFile* ctx, bool useOpenElement, bool silent, bool close) noexcept {
    try {
        if (useOpenElement) {
            DBString* open = asString(DBgetOpenElement(ctx));
            if (!open) return nullptr;
            if (close) {
                // The closing point is a change of the user's string: it goes with the running undo step.
                if (DBObject* holder = DBownerOfElement(open)) DBtransactionKeepObject(ctx, holder);
                closePolygon(open);
            }
            DBhighlight(open, 4);
            int answer = IOyesNoCancel2(ctx, "SAR", 2, 1, 0);
            DBhighlight(open, 0);
            return answer == 1 ? open : nullptr;
        }
        const char* command = silent ? "AddString LINK/3,1,0,0,2,1,0,0,4,1,0,0 COLOR/0,255,0,50,1 /SILENT"
                                     : "AddString LINK/3,1,0,0,2,1,0,0,4,1,0,0 COLOR/0,255,0,50,1";
        DBString* polygon = nullptr;
        for (;;) {
            // Each attempt opens a fresh display object for AddString to fill; the string's owner
            // shows afterwards whether it did.
            DBObject* holder = DBnewDisplayObject(ctx);
            if (!holder) return nullptr;
            DBsetOpenObject(ctx, holder);
            SYSmessageEx(ctx, "SAR", 1, MSG_CONSOLE, nullptr);
            SYSdispatchBefehl(ctx, command);
            polygon = asString(DBgetOpenElement(ctx));
            // What AddString leaves open when it made no string of its own is no polygon of ours either.
            if (polygon && DBownerOfElement(polygon) != holder) polygon = nullptr;
            if (!polygon) {
                SYSmessageEx(ctx, "PolySel", 2, MSG_CONSOLE, nullptr);
                DBsetOpenObject(ctx, nullptr);
                return nullptr;
            }
            // The rectangle has to come before the closing: a closed two-point line has three
            // points, and makeRectangle leaves such a string alone.
            makeRectangle(polygon);
            if (close) closePolygon(polygon);
            DBhighlight(polygon, 4);
            // 1 accepts the polygon, 0 discards it and draws again, and any other answer discards
            // it and gives up.
            int answer = IOyesNoCancel2(ctx, "SAR", 2, 1, 0);
            if (answer == 1) break;
            // Reset before the deletion, so that the deleted string does not remain the open
            // element.
            if (DBgetOpenElement(ctx) == polygon) DBsetOpenElement(ctx, nullptr);
            DBdeleteElement(polygon);
            DBdeleteObjectReal(holder);
            if (answer != 0) {
                DBsetOpenObject(ctx, nullptr);
                return nullptr;
            }
        }
        DBsetOpenObject(ctx, nullptr);
        return polygon;
    } catch (...) {
        return nullptr;
    }
}

// Sends a ray from (x, y) toward growing x and counts the pieces it meets. In the closed square
// from (0, 0) to (4, 4), the point (1, 1) meets the right side at t = 3, while the left side at t
// = -1 lies behind it: count 1, inside. A polygon without points, with an unreadable point or with
// another link code gives -1.
int polysel_countRayCrossings(DBString* polygon, double x, double y) noexcept {
    int count = 0;
    DBPoint* a = DBfirstPointOfString(polygon);
    if (!a) return -1;
    for (DBPoint* b = DBnextPointOfString(a); b && b != a; a = b, b = DBnextPointOfString(b)) {
        XY p, q;
        int link = 0;
        if (!readXY(a, p) || !readXY(b, q, &link)) return -1;
        if (link != 1 && link != 3) return -1;
        double ix, iy, t, t2;
        if (GEOintersectStraightLine(x, y, x + 1, y, p.x, p.y, q.x, q.y, &ix, &iy, &t, &t2) != 1) continue;
        // A crossing exactly at the segment's start does not count, one exactly at its end does.
        if (t >= 0 && t2 > 0 && t2 <= 1) ++count;
    }
    return count;
}

int polysel_classifyString(WorkFile* ctx, DBString* polygon, DBString* string, PolySelCallback cb,
                           void* context) noexcept {
    try {
        DBPoint* first = DBfirstPointOfString(string);
        if (!first) {
            emit(ctx, cb, context, polygon, 3, 1, -2, string, 0, 0);
            return -2;
        }
        // A walk broken off between the halves of an arc leaves its memory set; it must not match
        // a point of this string.
        t_arc = RememberedArc{};
        XY p;
        if (!readXY(first, p)) return -1;
        DBPoint* next = DBnextPointOfString(first);
        XY n;
        int link = 0;
        // Steps 1/100001 along a straight first piece, so a string starting on the edge gets the
        // state of the side it heads for: (0, 0) toward (100001, 0) is tested at (1, 0).
        if (next && readXY(next, n, &link) && link == 1) p = {(100000 * p.x + n.x) / 100001, (100000 * p.y + n.y) / 100001};
        int running = pointState(polygon, p.x, p.y);
        emit(ctx, cb, context, polygon, 1, 0, running, first, p.x, p.y);
        if (running < 0) return -1;
        // A one-point string never enters the loop, so this first state is its result.
        bool inside = running == 2, outside = running == 0;
        for (DBPoint* s = first, *e = next; e; s = e, e = DBnextPointOfString(e)) {
            int r = polysel_classifyPiece(ctx, polygon, s, e, s == first, &running, cb, context);
            if (r == -3) {
                emit(ctx, cb, context, polygon, 3, 1, -3, string, 0, 0);
                return -3;
            }
            if (r != 0 && r != 1 && r != 2) return -1;
            // A crossing (1) sets both flags, 0 just outside and 2 just inside; once both are set,
            // only a negative result can still change the answer.
            inside |= r != 0;
            outside |= r != 2;
        }
        int result = inside && outside ? 1 : inside ? 2 : 0;
        emit(ctx, cb, context, polygon, 3, 1, result, string, 0, 0);
        return result;
    } catch (...) {
        return -1;
    }
}

int polysel_classifyText(WorkFile* ctx, DBString* polygon, DBText* text, PolySelCallback cb, void* context) noexcept {
    TextSettings t{};
    if (DBreturnTextSettings(text, &t, 1) != 0) return -1;
    // The stored position alone decides, so a text whose letters reach across the edge still
    // counts as inside or outside.
    return pointLike(ctx, polygon, text, 6, t.x, t.y, cb, context);
}

int polysel_classifySymbol(WorkFile* ctx, DBString* polygon, DBSymbol* symbol, PolySelCallback cb,
                           void* context) noexcept {
    SymbolSettings s{};
    if (DBreturnSymbolSettings(symbol, &s, 1) != 0) return -1;
    // As with texts, the symbol's extent plays no part, and 1 is never returned.
    return pointLike(ctx, polygon, symbol, 7, s.x, s.y, cb, context);
}

int polysel_classifyPointElement(WorkFile* ctx, DBString* polygon, DBPointElement* element, PolySelCallback cb,
                                 void* context) noexcept {
    PointelementSettings s{};
    // Unreadable settings give -1 without an event, which makes polysel_classifyObject give up on
    // the whole object.
    if (DBreturnPointelementSettings(element, &s, 1) != 0) return -1;
    return pointLike(ctx, polygon, element, 5, s.x, s.y, cb, context);
}

int polysel_classifyObject(WorkFile* ctx, DBString* polygon, DBObject* object, PolySelCallback cb,
                           void* context) noexcept {
    // This changes the object: strings without points are deleted, because polysel_classifyString
    // would answer -2 for them and end the loop below with -1. The successor is fetched before the
    // deletion.
    for (DBString* s = DBfirstStringElementOfObject(object); s;) {
        DBString* next = DBnextStringElementOfObject(s);
        if (!DBfirstPointOfString(s)) DBdeleteElement(s);
        s = next;
    }
    // This number limits the walk below, so it ends even if the chain of graphical elements ran in
    // a circle.
    int elements = 0;
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
        ++elements;
    bool inside = false, outside = false;
    int visited = 0;
    for (DBElement* e = DBfirstGraphicalElementOfObject(object); e && visited < elements;
         e = DBnextGraphicalElementOfObject(e), ++visited) {
        int r;
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING:
            r = polysel_classifyString(ctx, polygon, static_cast<DBString*>(e), cb, context);
            break;
        case PT_TEXT:
            r = polysel_classifyText(ctx, polygon, static_cast<DBText*>(e), cb, context);
            break;
        case PT_SYMBOL:
            r = polysel_classifySymbol(ctx, polygon, static_cast<DBSymbol*>(e), cb, context);
            break;
        case PT_POINTELEMENT:
            r = polysel_classifyPointElement(ctx, polygon, static_cast<DBPointElement*>(e), cb, context);
            break;
        case PT_INFO:
            continue;
        // An unknown kind ends the classification at once, without an event for the object.
        default: {
            char* name = DBreturnPointerName(e);
            SYSmessageEx(ctx, "PolySel", 1, 1, nullptr, name ? name : "?");
            Free(name);
            return -1;
        }
        }
        // A string given up for its arc has no say, and the other elements decide.
        if (r == -3) continue;
        if (r == 0) outside = true;
        else if (r == 2) inside = true;
        else if (r == 1) inside = outside = true;
        else return -1;
    }
    // An object without a single judged element comes out as 0, outside.
    int result = inside && outside ? 1 : inside ? 2 : 0;
    emit(ctx, cb, context, polygon, 4, 2, result, object, 0, 0);
    return result;
}
