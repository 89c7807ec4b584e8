// CutArea: the open area string divided along a cutting line that crosses it exactly twice. The boundary is
// cut at both crossings (CutString), and two closed rings are formed from its parts and the cutting line: the
// remaining ring stays in the boundary string, the cut-off ring goes into the open object or a new one, and
// with RELOCATE the texts and symbols inside it move along. Straight pieces and arcs (halves of arcs through
// three points) are crossed alike. One undo step.
//
// Run by text, "#P x y 1" picks a string as the cutting line, "#P x y 3" starts a digitised one whose further
// points follow as "#P x y" lines and end with "#CON".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editing/edit_common.h"
#include "editing/edit_cut.h"
#include "support/raba/raba.h"

namespace {

struct Piece {
    bool arc = false;
    double ax, ay, bx, by;       // the piece's own start and end
    double cx = 0, cy = 0, r = 0; // the whole arc's circle (signed radius)
    double s = 0, m = 0, e = 0;   // bearings of the arc's start, middle and end point
    int first = 0;                // the number (from 1) of the arc's first half
};

std::vector<PointSettings> readPoints(DBElement* string) {
    std::vector<PointSettings> pts;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        PointSettings s{};
        DBreturnPointSettings(p, &s, 1);
        pts.push_back(s);
    }
    return pts;
}

// Piece k (from 1) runs from point k to point k + 1; a piece that ends at a link-2 point belongs to an arc.
std::vector<Piece> piecesOf(const std::vector<PointSettings>& pts) {
    std::vector<Piece> pieces;
    int run = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        Piece p;
        p.ax = pts[i - 1].x, p.ay = pts[i - 1].y, p.bx = pts[i].x, p.by = pts[i].y;
        if (pts[i].linkCode == 2) {
            ++run;
            bool firstHalf = run % 2 == 1;
            std::size_t a = firstHalf ? i - 1 : i - 2, m = a + 1, e = a + 2;
            if (e < pts.size() && GEOarcFrom3Points(pts[a].x, pts[a].y, pts[m].x, pts[m].y, pts[e].x, pts[e].y,
                                                     &p.r, &p.cx, &p.cy) == 0) {
                p.arc = true;
                p.s = GEOangle(p.cx, p.cy, pts[a].x, pts[a].y);
                p.m = GEOangle(p.cx, p.cy, pts[m].x, pts[m].y);
                p.e = GEOangle(p.cx, p.cy, pts[e].x, pts[e].y);
                p.first = static_cast<int>(a) + 1;
            }
        } else {
            run = 0;
        }
        pieces.push_back(p);
    }
    return pieces;
}

bool within(double t) {
    return t >= 0.0 && t <= 1.0;
}

int cut_intersectStraights(const Piece& b, const Piece& c, double tol, double* x, double* y) {
    double t, u;
    if (!GEOintersectStraightStraight(b.ax, b.ay, b.bx, b.by, c.ax, c.ay, c.bx, c.by, x, y, &t, &u)) return 0;
    if (within(t) && within(u)) return 1;
    bool atA = GEOcmpPointsWithTolerance(*x, *y, b.ax, b.ay, tol) != 0;
    bool atB = GEOcmpPointsWithTolerance(*x, *y, b.bx, b.by, tol) != 0;
    if (!within(t) && !atA && !atB) return 0;
    if (!within(u)) {
        if (atA) *x = b.ax, *y = b.ay;
        else if (atB) *x = b.bx, *y = b.by;
        else return 0;
    }
    return 1;
}

int cut_intersectStraightArc(const Piece& straight, const Piece& arc, double tol, double* xs, double* ys) {
    double px[2], py[2], pt[2];
    int n = GEOintersectStraightArc(straight.ax, straight.ay, straight.bx, straight.by, arc.cx, arc.cy, arc.r, arc.s,
                                    arc.e, &px[0], &py[0], &px[1], &py[1], &pt[0], &pt[1]);
    int kept = 0;
    for (int i = 0; i < n && i < 2; ++i) {
        if (!within(pt[i]) && !GEOcmpPointsWithTolerance(px[i], py[i], straight.ax, straight.ay, tol) &&
            !GEOcmpPointsWithTolerance(px[i], py[i], straight.bx, straight.by, tol))
            continue;
        xs[kept] = px[i];
        ys[kept] = py[i];
        ++kept;
    }
    return kept;
}

// The sweep from bearing `from` to `to` in the arc's own turning sense.
double sweep(double r, double from, double to) {
    return r >= 0 ? GEOdiffAngles(from, to) : GEOdiffAngles(to, from);
}

bool cut_onSecondArcHalf(const Piece& arc, double q) {
    return sweep(arc.r, arc.s, q) > sweep(arc.r, arc.s, arc.m);
}

struct Place {
    int piece = 0;
    double position = 0;
};
struct Crossing {
    double x, y;
    Place boundary, line;
};

Place placeOn(const std::vector<Piece>& pieces, int k, double x, double y) {
    const Piece& p = pieces[static_cast<std::size_t>(k - 1)];
    if (!p.arc) return {k, GEOdistance(p.ax, p.ay, x, y)};
    double q = GEOangle(p.cx, p.cy, x, y);
    // Measured from the arc's start in its turning sense, so that the order along the arc holds for both
    // senses.
    return {p.first + (cut_onSecondArcHalf(p, q) ? 1 : 0), sweep(p.r, p.s, q)};
}

bool before(const Place& a, const Place& b) {
    return a.piece < b.piece || (a.piece == b.piece && a.position < b.position);
}

// The parts of a string cut at (x, y): the string up to the position and the part from it on. A cut that
// CutString refuses (at an end of the string) leaves one of them missing.
void cutAt(WorkFile* ctx, DBElement* string, double x, double y, DBElement*& upTo, DBElement*& from) {
    char sx[64], sy[64];
    std::snprintf(sx, sizeof sx, "X/%.17g", x);
    std::snprintf(sy, sizeof sy, "Y/%.17g", y);
    std::string open = "/OPEN_NEW", link = "LINK/P";
    char* args[] = {open.data(), link.data(), sx, sy};
    DBsetOpenElement(ctx, string);
    int held = DBstopRedraw(ctx, 1);
    CutString(4, args, ctx);
    DBstopRedraw(ctx, held);
    DBElement* now = DBgetOpenElement(ctx);
    if (now && now != string) {
        upTo = string;
        from = now;
        return;
    }
    double fx, fy, lx, ly;
    edit_pointXY(DBfirstPointOfString(string), fx, fy);
    edit_pointXY(DBlastPointOfString(string), lx, ly);
    if (GEOdistance(x, y, fx, fy) <= GEOdistance(x, y, lx, ly)) {
        upTo = nullptr;
        from = string;
    } else {
        upTo = string;
        from = nullptr;
    }
}

void cut_snapPoint(DBPoint* a, DBPoint* b) {
    PointSettings s{};
    double x, y;
    if (!a || !edit_pointXY(b, x, y) || DBreturnPointSettings(a, &s, 1) != 0) return;
    s.x = x;
    s.y = y;
    DBmodifyPointSettings(a, PM_COORDS, &s, 1);
}

double distancePoints(DBPoint* a, DBPoint* b) {
    double ax, ay, bx, by;
    if (!edit_pointXY(a, ax, ay) || !edit_pointXY(b, bx, by)) return 0;
    return GEOdistance(ax, ay, bx, by);
}

void reverse(WorkFile* ctx, DBElement* string) {
    DBsetOpenElement(ctx, string);
    CR_free(SYSdispatchBefehl(ctx, "ReverseString"));
}

void cut_relocateAnnotation(DBObject* from, DBElement* remaining, DBObject* to, DBElement* cutOff) {
    if (!from || !to || from == to || !remaining || !cutOff) return;
    DBPoint *cf = DBfirstPointOfString(cutOff), *cl = DBlastPointOfString(cutOff);
    DBPoint *rf = DBfirstPointOfString(remaining), *rl = DBlastPointOfString(remaining);
    if (!cf || !cl || cf == cl || !rf || !rl || rf == rl) return;
    for (DBElement* e = DBfirstGraphicalElementOfObject(from); e;) {
        DBElement* next = DBnextGraphicalElementOfObject(e);
        int kind = DBreturnPointerTyp(e);
        if (kind == PT_TEXT || kind == PT_SYMBOL) {
            int v = DBippIsInsideString(cf, cl, e, 0, 0);
            bool move = false;
            if (!(v & 8)) {
                if (v & 1) move = true;
                else if (v & 4) move = (DBippIsInsideString(rf, rl, e, 0, 0) & (8 | 1 | 4)) == 0;
            }
            if (move && DBcopyElement(e, to, 1, 1, 1, 0, 0, 0, 0, 1)) DBdeleteElement(e);
        }
        e = next;
    }
}
} // namespace

TERVALO_EXPORT CommandResult CutArea(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "CutArea", 1);
        return 1;
    }
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    DBElement* boundary = DBgetOpenElement(ctx);
    if (!boundary) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    StringSettings bs{};
    if (DBreturnPointerTyp(boundary) != PT_STRING || DBreturnStringSettings(static_cast<DBString*>(boundary), &bs, 1) != 0 ||
        bs.dka == 0) {
        SYSmessageShow(ctx, "CutArea", 2);
        return 1;
    }
    if (!edit_prepareObject(ctx, object)) return 1;
    {
        PointSettings f{}, l{};
        DBPoint* first = DBfirstPointOfString(boundary);
        if (!first || DBreturnPointSettings(first, &f, 1) != 0 ||
            DBreturnPointSettings(DBlastPointOfString(boundary), &l, 1) != 0)
            return 1;
        if (f.x != l.x || f.y != l.y) {
            SYSmessageShow(ctx, "CutArea", 8);
            double xyz[3] = {f.x, f.y, f.z};
            DBaddPointExisting(boundary, xyz, 3, 0, 0, 0);
        }
    }
    // The cutting line.
    SYSmessageShow(ctx, "CutArea", 3);
    int status = 0;
    double x = 0, y = 0;
    SYSgetCoordinate(ctx, &status, &x, &y, 0);
    DBElement* line = nullptr;
    if (status == 1) {
        int count = 1;
        DBPoint* point = nullptr;
        uint32_t flags = 0;
        double fx, fy;
        DBidentifyObjectUsingPath(ctx, x, y, 0, &count, 1, &point, &flags, &fx, &fy, 1, nullptr);
        DBElement* picked = count > 0 && point ? DBownerOfPoint(point) : nullptr;
        if (!picked || DBreturnPointerTyp(picked) != PT_STRING || picked == boundary) {
            SYSmessageShow(ctx, "CutArea", 4);
            return 1;
        }
        line = DBcopyElement(picked, object, 1, 1, 1, 0, 0, 0, 0, 0);
        if (!line) return 1;
    } else if (status == 3) {
        line = DBaddString(object, 0, 0, 0);
        double xyz[3] = {x, y, 0};
        if (!line || !DBaddPointExisting(line, xyz, 1, 0, 0, 0)) return 1;
        int points = 1;
        for (;;) {
            SYSgetCoordinate(ctx, &status, &xyz[0], &xyz[1], 0);
            if (status == 5) break;
            if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1])) continue;
            DBaddPointExisting(line, xyz, 1, 0, 0, 0);
            ++points;
        }
        if (points < 2) {
            DBdeleteElement(line);
            return 1;
        }
    } else {
        return 1;
    }
    DBsetOpenElement(ctx, boundary);
    double tol = 1.0;
    if (SYShasValueSwitchDouble(argc, argv, "TOL", &tol) < 0 || !std::isfinite(tol) || tol < 0) tol = 1.0;
    auto refuse = [&](int message) -> CommandResult {
        DBdeleteElement(line);
        DBsetOpenElement(ctx, boundary);
        SYSmessageShow(ctx, "CutArea", message);
        return 1;
    };
    // The crossing search over every pair of pieces.
    std::vector<Piece> bp = piecesOf(readPoints(boundary)), lp = piecesOf(readPoints(line));
    std::vector<Crossing> kept;
    for (std::size_t j = 0; j < lp.size(); ++j) {
        for (std::size_t i = 0; i < bp.size(); ++i) {
            const Piece &b = bp[i], &c = lp[j];
            double xs[2], ys[2];
            int n;
            if (!b.arc && !c.arc) n = cut_intersectStraights(b, c, tol, &xs[0], &ys[0]);
            else if (!b.arc) n = cut_intersectStraightArc(b, c, tol, xs, ys);
            else if (!c.arc) n = cut_intersectStraightArc(c, b, tol, xs, ys);
            else n = GEOintersectArcArc(b.cx, b.cy, b.r, b.s, b.e, c.cx, c.cy, c.r, c.s, c.e, &xs[0], &ys[0], &xs[1], &ys[1]);
            for (int k = 0; k < n; ++k) {
                bool same = false;
                for (const Crossing& q : kept)
                    same = same || GEOcmpPointsWithTolerance(q.x, q.y, xs[k], ys[k], tol);
                if (same) continue;
                if (kept.size() == 2) return refuse(5);
                kept.push_back({xs[k], ys[k], placeOn(bp, static_cast<int>(i) + 1, xs[k], ys[k]),
                                placeOn(lp, static_cast<int>(j) + 1, xs[k], ys[k])});
            }
        }
    }
    if (kept.size() < 2) return refuse(6);
    const Crossing &c1 = kept[0], &c2 = kept[1];
    if (c1.boundary.piece == c2.boundary.piece && c1.line.piece == c2.line.piece) {
        const Piece& p = bp[static_cast<std::size_t>(c1.boundary.piece - 1)];
        if (!p.arc && GEOtestPointOnLine(c1.x, c1.y, p.ax, p.ay, p.bx, p.by) == 0 &&
            GEOtestPointOnLine(c2.x, c2.y, p.ax, p.ay, p.bx, p.by) == 0)
            return refuse(7);
    }
    bool failed = false;
    DBObject* target = cut_targetObject(ctx, argc, argv, object, failed);
    if (failed) return refuse(6);
    bool newObject = target != nullptr;
    if (!target) target = object;
    // The cutting line keeps the stretch between the crossings.
    const Crossing& lineFirst = before(c2.line, c1.line) ? c2 : c1;
    const Crossing& lineSecond = &lineFirst == &c1 ? c2 : c1;
    DBElement *lineBefore = nullptr, *lineRest = nullptr, *lineMiddle = nullptr, *lineAfter = nullptr;
    cutAt(ctx, line, lineFirst.x, lineFirst.y, lineBefore, lineRest);
    if (lineRest) cutAt(ctx, lineRest, lineSecond.x, lineSecond.y, lineMiddle, lineAfter);
    if (lineBefore && lineBefore != lineMiddle) DBdeleteElement(lineBefore);
    if (lineAfter && lineAfter != lineMiddle) DBdeleteElement(lineAfter);
    if (!lineMiddle) {
        if (lineRest) DBdeleteElement(lineRest);
        DBsetOpenElement(ctx, boundary);
        SYSmessageShow(ctx, "CutArea", 6);
        return 1;
    }
    line = lineMiddle;
    // The boundary's start, middle and end part.
    const Crossing& first = before(c2.boundary, c1.boundary) ? c2 : c1;
    const Crossing& second = &first == &c1 ? c2 : c1;
    DBElement *start = nullptr, *rest = nullptr, *middle = nullptr, *end = nullptr;
    cutAt(ctx, boundary, first.x, first.y, start, rest);
    if (rest) cutAt(ctx, rest, second.x, second.y, middle, end);
    // The remaining ring.
    DBElement* ring = nullptr;
    bool ringIsCopy = false;
    if (start) {
        if (distancePoints(DBlastPointOfString(line), DBlastPointOfString(start)) <
            distancePoints(DBfirstPointOfString(line), DBlastPointOfString(start)))
            reverse(ctx, line);
        cut_snapPoint(DBlastPointOfString(start), DBfirstPointOfString(line));
        SYSappendStringElement(static_cast<DBString*>(start), static_cast<DBString*>(line));
        if (!end) cut_snapPoint(DBfirstPointOfString(start), DBlastPointOfString(line));
        ring = start;
    } else {
        ring = DBcopyElement(line, object, 1, 1, 1, 0, 0, 0, 0, 0);
        ringIsCopy = true;
        // The remaining ring is still the area: it keeps the boundary's keys, not the cutting line's.
        if (ring) DBmodifyStringSettings(static_cast<DBString*>(ring), STM_DKY | STM_DKA, &bs, 1);
    }
    if (ring && end) {
        if (distancePoints(DBfirstPointOfString(end), DBfirstPointOfString(ring)) <
            distancePoints(DBfirstPointOfString(end), DBlastPointOfString(ring)))
            reverse(ctx, ring);
        cut_snapPoint(DBfirstPointOfString(end), DBlastPointOfString(ring));
        SYSappendStringElement(static_cast<DBString*>(ring), static_cast<DBString*>(end));
        if (ringIsCopy) cut_snapPoint(DBfirstPointOfString(ring), DBlastPointOfString(ring));
    }
    // The cut-off ring.
    DBElement* copy = nullptr;
    if (middle) {
        if (distancePoints(DBlastPointOfString(line), DBlastPointOfString(middle)) <
            distancePoints(DBfirstPointOfString(line), DBlastPointOfString(middle)))
            reverse(ctx, line);
        cut_snapPoint(DBfirstPointOfString(middle), DBlastPointOfString(line));
        cut_snapPoint(DBlastPointOfString(middle), DBfirstPointOfString(line));
        SYSappendStringElement(static_cast<DBString*>(middle), static_cast<DBString*>(line));
        copy = DBcopyElement(middle, target, 1, 1, 1, 0, 0, 0, 0, 0);
        DBdeleteElement(middle);
    }
    if (end && end != ring) DBdeleteElement(end);
    DBdeleteElement(line);
    if (SYShasSwitch(argc, argv, "RELOCATE") && newObject) cut_relocateAnnotation(object, ring, target, copy);
    if (SYShasSwitch(argc, argv, "OPEN_NEW") && newObject && copy) {
        DBselectObjectsByObjectlist(ctx, 1, &target, 1);
        DBsetOpenElement(ctx, copy);
    } else {
        DBsetOpenElement(ctx, ring);
    }
    return 0;
}
