// String intersections: IntersectStringString (two strings, arcs included, with the prolongation of their
// open straight ends) and IntersectStringLine (a string with a digitised line, or the foot of a point on it).
//
// Arcs are read in the work file's convention: after the start point a middle point and an end point, both of
// link code 2. A crossing with an arc counts only where it lies on the arc itself, not elsewhere on its
// circle.
#include <cmath>
#include <cstdio>
#include <string>

#include "construction/cons_common.h"
#include "support/raba/markers.h"

namespace {
enum SegmentKind { SEG_NONE = 0, SEG_LINE = 1, SEG_ARC = 2 };

struct Segment {
    int kind = SEG_NONE;
    double ax = 0, ay = 0, bx = 0, by = 0; // a line's ends, or an arc's start and end point
    double cx = 0, cy = 0, r = 0;          // an arc's circle, signed radius
    double start = 0, end = 0;             // an arc's bearings from its centre
};

DBString* identifyString(WorkFile* ctx) {
    double x, y;
    DBPoint* point = nullptr;
    if (cmdlib_identifyAndMark(ctx, &x, &y, &point, 1) != 3 || !point) return nullptr;
    DBElement* owner = DBownerOfPoint(point);
    return owner && DBreturnPointerTyp(owner) == PT_STRING ? static_cast<DBString*>(owner) : nullptr;
}
} // namespace

// The segment that ends at `end`: a straight line for link code 1, an arc for a middle point (link code 2
// followed by its end point of link code 2).
int cons_readSegment(WorkFile* ctx, DBPoint* start, DBPoint* end, Segment& seg) {
    PointSettings a{}, b{};
    seg = Segment{};
    if (!start || !end || DBreturnPointSettings(start, &a, 1) != 0 || DBreturnPointSettings(end, &b, 1) != 0)
        return SEG_NONE;
    DBnewDisplayMarker(ctx, a.x, a.y, 2);
    DBnewDisplayMarker(ctx, b.x, b.y, 2);
    if (b.linkCode == 1) {
        seg = {SEG_LINE, a.x, a.y, b.x, b.y};
        return SEG_LINE;
    }
    if (b.linkCode != 2) return SEG_NONE;
    DBPoint* after = DBnextPointOfString(end);
    PointSettings c{};
    if (!after || DBreturnPointSettings(after, &c, 1) != 0 || c.linkCode != 2) return SEG_NONE;
    double r, cx, cy;
    if (GEOarcFrom3Points(a.x, a.y, b.x, b.y, c.x, c.y, &r, &cx, &cy) == -1) return SEG_NONE;
    DBnewDisplayMarker(ctx, cx, cy, 8);
    seg.kind = SEG_ARC;
    seg.ax = a.x;
    seg.ay = a.y;
    seg.bx = c.x;
    seg.by = c.y;
    seg.cx = cx;
    seg.cy = cy;
    seg.r = r;
    seg.start = GEOangle(cx, cy, a.x, a.y);
    seg.end = GEOangle(cx, cy, c.x, c.y);
    return SEG_ARC;
}

// Exact equality of the first and the last point: no tolerance.
bool cons_isClosedExact(DBString* string) {
    double ax, ay, bx, by;
    DBPoint* first = DBfirstPointOfString(string);
    DBPoint* last = DBlastPointOfString(string);
    if (!first || !last || first == last || !cons_pointXY(first, ax, ay) || !cons_pointXY(last, bx, by))
        return false;
    return GEOcmpPoints(ax, ay, bx, by) != 0;
}

namespace {
// The prolongation of the straight end A->B (B the string's end) to the string T.
void extendEndToString(WorkFile* ctx, double ax, double ay, double bx, double by, DBString* target) {
    bool have = false, reaches = false;
    double best = 0.0, cx1 = 0, cy1 = 0, cx2 = 0, cy2 = 0;
    for (DBPoint* p = DBfirstPointOfString(target); p;) {
        DBPoint* q = DBnextPointOfString(p);
        if (!q) break;
        int code = cons_linkCode(q);
        if (code == 1) {
            double c1x, c1y, c2x, c2y;
            if (cons_pointXY(p, c1x, c1y) && cons_pointXY(q, c2x, c2y) &&
                GEOintersectStraightLine(ax, ay, bx, by, c1x, c1y, c2x, c2y, nullptr, nullptr, nullptr,
                                         nullptr) == 1) {
                double d = GEOdistanceLineLine(ax, ay, bx, by, c1x, c1y, c2x, c2y);
                if (!have || d < best) {
                    have = true;
                    best = d;
                    cx1 = c1x;
                    cy1 = c1y;
                    cx2 = c2x;
                    cy2 = c2y;
                }
                if (d == 0.0) reaches = true;
            }
            p = q;
        } else if (code == 2) {
            Segment seg;
            DBPoint* after = DBnextPointOfString(q);
            if (cons_readSegment(ctx, p, q, seg) == SEG_ARC) {
                // Only crossings in front of the end, on the arc itself.
                double px[2], py[2], t[2];
                int n = GEOintersectStraightArc(ax, ay, bx, by, seg.cx, seg.cy, seg.r, seg.start, seg.end,
                                                &px[0], &py[0], &px[1], &py[1], &t[0], &t[1]);
                DBString* buffer = nullptr;
                for (int i = 0; i < n && i < 2; ++i) {
                    if (!(t[i] > 1.0) || !cons_appendBufferPoint(ctx, &buffer, px[i], py[i])) continue;
                    DBnewDisplayMarker(ctx, px[i], py[i], 1);
                    cons_showArcMark(ctx, seg.cx, seg.cy, seg.r, px[i], py[i]);
                    cons_showVector(ctx, bx, by, px[i], py[i]);
                }
            }
            p = after ? after : q;
        } else {
            p = q;
        }
    }
    if (!have || reaches || !(best > 0.0)) return;
    double x, y;
    if (GEOintersectStraightStraight(ax, ay, bx, by, cx1, cy1, cx2, cy2, &x, &y, nullptr, nullptr) != 1)
        return;
    if (!(GEOdistance(ax, ay, x, y) > GEOdistance(bx, by, x, y))) return;
    DBString* buffer = nullptr;
    if (!cons_appendBufferPoint(ctx, &buffer, x, y)) return;
    DBnewDisplayMarker(ctx, x, y, 1);
    cons_showVector(ctx, bx, by, x, y);
}

// The two straight ends A->B of S and C->D of T prolonged to meet each other.
void extendEndsToEachOther(WorkFile* ctx, double ax, double ay, double bx, double by, double cx, double cy,
                           double dx, double dy) {
    // Where one end's line reaches the other end segment itself, that end's own prolongation has the point
    // (or it lies on the segment and is no prolongation): found again here it would be a copy, once for each
    // end of a string of one segment.
    if (GEOintersectStraightLine(bx, by, ax, ay, cx, cy, dx, dy, nullptr, nullptr, nullptr, nullptr) == 1)
        return;
    if (GEOintersectStraightLine(dx, dy, cx, cy, ax, ay, bx, by, nullptr, nullptr, nullptr, nullptr) == 1)
        return;
    double x, y;
    if (GEOintersectStraightStraight(ax, ay, bx, by, cx, cy, dx, dy, &x, &y, nullptr, nullptr) != 1) return;
    // Beyond both ends: no nearer to the segment's inner point than to its end.
    if (GEOdistance(ax, ay, x, y) < GEOdistance(bx, by, x, y)) return;
    if (GEOdistance(cx, cy, x, y) < GEOdistance(dx, dy, x, y)) return;
    DBString* buffer = nullptr;
    if (!cons_appendBufferPoint(ctx, &buffer, x, y)) return;
    DBnewDisplayMarker(ctx, x, y, 1);
    cons_showVector(ctx, bx, by, x, y);
    cons_showVector(ctx, dx, dy, x, y);
}

// A straight end segment of a string: `inner` then `end`, the string's end point last. False for an arc end.
struct EndSegment {
    bool straight = false;
    double ax = 0, ay = 0, bx = 0, by = 0;
};
void endSegments(DBString* s, EndSegment& first, EndSegment& last) {
    DBPoint* p0 = DBfirstPointOfString(s);
    DBPoint* p1 = p0 ? DBnextPointOfString(p0) : nullptr;
    DBPoint* pn = DBlastPointOfString(s);
    DBPoint* pm = pn ? DBpreviousPointOfString(pn) : nullptr;
    first = EndSegment{};
    last = EndSegment{};
    if (p1 && cons_linkCode(p1) != 2 && cons_pointXY(p1, first.ax, first.ay) &&
        cons_pointXY(p0, first.bx, first.by))
        first.straight = true;
    if (pm && cons_linkCode(pn) != 2 && cons_pointXY(pm, last.ax, last.ay) &&
        cons_pointXY(pn, last.bx, last.by))
        last.straight = true;
}
} // namespace

void cons_extendStringEnds(WorkFile* ctx, DBString* s, DBString* t, int mode) {
    EndSegment sf, sl;
    endSegments(s, sf, sl);
    if (sf.straight) extendEndToString(ctx, sf.ax, sf.ay, sf.bx, sf.by, t);
    if (sl.straight) extendEndToString(ctx, sl.ax, sl.ay, sl.bx, sl.by, t);
    if (mode != 2) return;
    EndSegment tf, tl;
    endSegments(t, tf, tl);
    const EndSegment* ss[2] = {&sf, &sl};
    const EndSegment* ts[2] = {&tf, &tl};
    for (const EndSegment* a : ss)
        for (const EndSegment* b : ts)
            if (a->straight && b->straight)
                extendEndsToEachOther(ctx, a->ax, a->ay, a->bx, a->by, b->ax, b->ay, b->bx, b->by);
}

TERVALO_EXPORT CommandResult IntersectStringString(int argc, char** argv, WorkFile* ctx) {
    cons_printPrompt(ctx, "IntersectStringString", 1);
    DBString* first = identifyString(ctx);
    if (!first) {
        SYSmessageShow(ctx, "Intersect", 3);
        return 1;
    }
    cons_printPrompt(ctx, "IntersectStringString", 2);
    DBString* second = identifyString(ctx);
    if (!second) {
        SYSmessageShow(ctx, "Intersect", 4);
        return 1;
    }
    if (second == first) {
        SYSmessageShow(ctx, "Intersect", 5);
        return 1;
    }
    for (DBPoint* p = DBfirstPointOfString(first); p;) {
        DBPoint* q = DBnextPointOfString(p);
        if (!q) break;
        Segment s1;
        int k1 = cons_readSegment(ctx, p, q, s1);
        if (k1 != SEG_NONE) {
            for (DBPoint* u = DBfirstPointOfString(second); u;) {
                DBPoint* v = DBnextPointOfString(u);
                if (!v) break;
                Segment s2;
                int k2 = cons_readSegment(ctx, u, v, s2);
                switch ((k1 << 2) + k2) {
                case 5: {
                    double x, y;
                    if (GEOintersectLineLine(s1.ax, s1.ay, s1.bx, s1.by, s2.ax, s2.ay, s2.bx, s2.by, &x, &y,
                                             nullptr, nullptr)) {
                        DBString* buffer = nullptr;
                        if (cons_appendBufferPoint(ctx, &buffer, x, y)) {
                            DBnewDisplayMarker(ctx, x, y, 1);
                            cons_showVector(ctx, s1.ax, s1.ay, x, y);
                            cons_showVector(ctx, s2.ax, s2.ay, x, y);
                        }
                    }
                    break;
                }
                case 6:
                    cons_intersectLineCircle(ctx, s1.ax, s1.ay, s1.bx, s1.by, s2.cx, s2.cy, s2.r, false,
                                             s2.start, s2.end);
                    break;
                case 9:
                    cons_intersectLineCircle(ctx, s2.ax, s2.ay, s2.bx, s2.by, s1.cx, s1.cy, s1.r, false,
                                             s1.start, s1.end);
                    break;
                case 10:
                    // The two full circles: where they meet outside the arcs is a construction point too.
                    cons_intersectCircles(ctx, s1.cx, s1.cy, std::fabs(s1.r), s2.cx, s2.cy, std::fabs(s2.r));
                    break;
                default:
                    break;
                }
                // An arc of the second string is walked past as a whole.
                u = (k2 == SEG_ARC && DBnextPointOfString(v)) ? DBnextPointOfString(v) : v;
            }
        }
        p = (k1 == SEG_ARC && DBnextPointOfString(q)) ? DBnextPointOfString(q) : q;
    }
    if (!SYShasSwitch(argc, argv, "NO_EXTENSIONS")) {
        bool firstOpen = !cons_isClosedExact(first);
        bool secondOpen = !cons_isClosedExact(second);
        if (firstOpen) cons_extendStringEnds(ctx, first, second, 1);
        if (secondOpen) cons_extendStringEnds(ctx, second, first, firstOpen ? 2 : 1);
    }
    return 0;
}

TERVALO_EXPORT CommandResult IntersectStringLine(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "IntersectStringLine", 1);
        return 0;
    }
    bool silent = cons_isSilent(ctx, argc, argv);
    bool wantText = SYShasSwitch(argc, argv, "Return");
    DBString* string = nullptr;
    if (SYShasSwitch(argc, argv, "OPEN")) {
        DBElement* open = DBgetOpenElement(ctx);
        if (!open) {
            SYSerrorMessage(ctx, 105);
            return 1;
        }
        if (DBreturnPointerTyp(open) != PT_STRING) {
            SYSerrorMessage(ctx, 467);
            return 1;
        }
        string = static_cast<DBString*>(open);
    } else {
        cons_printPrompt(ctx, "ShowLinkage", 1);
        string = identifyString(ctx);
        if (!string) {
            SYSmessageShow(ctx, "Intersect", 3);
            return 1;
        }
    }
    double x1, y1, x2, y2;
    cons_printPrompt(ctx, "IntersectStringLine", 3);
    if (IOgetCoordinates(ctx, &x1, &y1, getEcho(ctx) & ECHO_COORDINATES) == 5) return 0;
    DBPointElement* mark = silent ? nullptr : DBnewDisplayMarker(ctx, x1, y1, 1);
    cons_printPrompt(ctx, "IntersectStringLine", 4);
    int second = IOgetCoordinates(ctx, &x2, &y2, getEcho(ctx) & ECHO_COORDINATES);
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    std::string text;
    char entry[160], ra[32], rb[32];
    if (second == 5) {
        int count = 1;
        DBPoint* point = nullptr;
        uint32_t flags = 0;
        double fx = 0, fy = 0;
        int32_t hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8);
        DBidentifyPointsInElementUsingPath(string, x1, y1, 0.0, &count, &point, &flags, &fx, &fy, hidden);
        if (count < 1 || !point) {
            SYSmessageShow(ctx, "Intersect", 2);
            return 1;
        }
        DBPoint* a = (flags & PATH_BEFORE_POINT) ? DBpreviousPointOfString(point) : point;
        DBPoint* b = (flags & PATH_BEFORE_POINT) ? point : DBnextPointOfString(point);
        if (!cons_appendBufferPoint(ctx, &buffer, fx, fy)) return 1;
        if (!silent) {
            cons_showVector(ctx, x1, y1, fx, fy);
            DBnewDisplayMarker(ctx, fx, fy, 1);
            if (mark) DBdeleteElement(mark);
        }
        if (!wantText) return 0;
        SYSformatObjectRef(a, ra);
        SYSformatObjectRef(b, rb);
        std::snprintf(entry, sizeof entry, "%f %f %s %s", fx, fy, ra, rb);
        return reinterpret_cast<CommandResult>(SYSstrdup(entry));
    }
    if (!silent) {
        cons_showVector(ctx, x1, y1, x2, y2);
        if (mark) DBdeleteElement(mark);
    }
    int found = 0;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        DBPoint* q = DBnextPointOfString(p);
        if (!q || cons_linkCode(q) != 1) continue;
        double ax, ay, bx, by, x, y;
        if (!cons_pointXY(p, ax, ay) || !cons_pointXY(q, bx, by)) continue;
        if (GEOintersectLineLine(ax, ay, bx, by, x1, y1, x2, y2, &x, &y, nullptr, nullptr) != 1) continue;
        if (!cons_appendBufferPoint(ctx, &buffer, x, y)) continue;
        ++found;
        if (!silent) DBnewDisplayMarker(ctx, x, y, 1);
        if (wantText) {
            SYSformatObjectRef(p, ra);
            SYSformatObjectRef(q, rb);
            std::snprintf(entry, sizeof entry, "%f %f %s %s\n", x, y, ra, rb);
            text += entry;
        }
    }
    if (!found) {
        SYSmessageShow(ctx, "Intersect", 2);
        return 1;
    }
    return wantText ? reinterpret_cast<CommandResult>(SYSstrdup(text.c_str())) : 0;
}
