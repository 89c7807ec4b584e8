// NewArea: the outline of the face of the selected strings' line network around a position, stored as a
// new area string (in a new object of the open plan, or in the open object), optionally with each boundary
// piece copied in the drawing key of the string it came from, and with the attributes of the first boundary
// string's object.
//
// The walk: a ray from the position towards +x meets the first piece; from there, at every knot, the
// sharpest turn to the right (the smallest turn angle) onto a piece not yet used continues the outline
// until it is back at its start. Points within 0.0005 units are the same knot.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "construction/cons_common.h"
#include "edit.h"
#include "support/raba/objrefdb.h"

namespace {
// Serves two purposes that have to agree: positions at most this far apart count as one knot, and
// point pairs no longer than this are skipped as pieces. With a larger value in one place only,
// the walk could step onto a piece whose two ends are the same knot.
constexpr double kTolerance = 0.0005;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
// The limit is tested before and after each step of the walk, so an outline that reaches this many
// entries is refused even if its last entry would have closed it.
constexpr std::size_t kMaxEntries = 10000;

// One knot of the outline together with the piece that leads to it: code is that piece's link code
// and dky the display key of the string it came from. Entry i therefore describes the way from
// entry i - 1, and the first entry only gives a position.
struct Entry {
    double x, y;
    int code;
    int dky;
};

void newarea_localTransform(int mode, double x0, double y0, double a, double* u, double* v, double* X,
                            double* Y) {
    // Because of the quarter turn, s is the cosine of a and c its sine. Mode 2 gives u along the
    // direction a and v across it, positive to the right: for a = 0 and a point one unit below the
    // origin, v = 1. Mode 1 is the way back, and other modes change nothing.
    double s = std::sin(kHalfPi - a), c = std::cos(kHalfPi - a);
    if (mode == 1) {
        *X = x0 + *u * s + *v * c;
        *Y = y0 + *u * c - *v * s;
    } else if (mode == 2) {
        *u = (*X - x0) * s + (*Y - y0) * c;
        *v = (*X - x0) * c - (*Y - y0) * s;
    }
}

double newarea_turnAngle(const Entry& p, const Entry& q, double ex, double ey) {
    // The angle at p runs counter-clockwise from the way back to q round to the candidate.
    // Arriving eastwards, the way back is 180 degrees: a piece going south (270) gives 90,
    // straight on gives 180 and north gives 270, so the smallest value is the sharpest right turn.
    double a = GEOangle(p.x, p.y, ex, ey) - GEOangle(p.x, p.y, q.x, q.y);
    return a < 0 ? a + kTwoPi : a;
}

bool same(double x1, double y1, double x2, double y2) {
    return GEOdistance(x1, y1, x2, y2) <= kTolerance;
}

int newarea_stringDisplayKey(DBString* s) {
    StringSettings r{};
    return DBreturnStringSettings(s, &r, 1) == 0 ? r.dky : 0;
}

bool newarea_isArcMiddlePoint(WorkFile* ctx, DBPoint* point) {
    DBElement* s = DBownerOfPoint(point);
    if (!s || point == DBfirstPointOfString(s) || point == DBlastPointOfString(s)) return false;
    bool flag = false;
    // An arc is held as start, middle and end, where both middle and end carry link code 2, so the
    // code alone can't tell them apart. Counting from the string's start does: with the codes 3,
    // 2, 2, 2, 2 the second and fourth points are middles.
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        if (flag)
            flag = false;
        else if (objref_pointLinkCode(p) == 2)
            flag = true;
        if (p == point) return flag;
    }
    if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "Fehler in bozwi\n");
    return false;
}

void newarea_displayLine(WorkFile* ctx, int key, double x1, double y1, double x2, double y2) {
    DBString* s = DBnewDisplayString(ctx, key, 0);
    if (!s) return;
    double a[3] = {x1, y1, 0}, b[3] = {x2, y2, 0};
    DBaddPointExisting(s, a, 3, 0, 0, 0, 0, 0);
    DBaddPointExisting(s, b, 1, 0, 0, 0, 0, 0);
}

void newarea_markShape(WorkFile* ctx, double x, double y, int key, int shape) {
    double h = 0, b = 0;
    DBgetViewParameter(ctx, -2, 3, &h, &b, nullptr, 0);
    // The marks take their size from the view, so they are drawn at one hundredth of the value
    // read, or one and a half times that for the upright cross and the boxed cross.
    h *= 0.01;
    if (shape == 2 || shape == 3) {
        h *= 1.5;
        newarea_displayLine(ctx, key, x - h, y, x + h, y);
        newarea_displayLine(ctx, key, x, y - h, x, y + h);
        if (shape == 3) {
            newarea_displayLine(ctx, key, x - h, y - h, x - h, y + h);
            newarea_displayLine(ctx, key, x + h, y + h, x - h, y + h);
            newarea_displayLine(ctx, key, x + h, y + h, x + h, y - h);
            newarea_displayLine(ctx, key, x - h, y - h, x + h, y - h);
        }
    } else {
        newarea_displayLine(ctx, key, x - h, y - h, x + h, y + h);
        newarea_displayLine(ctx, key, x - h, y + h, x + h, y - h);
    }
}

void newarea_markOutline(WorkFile* ctx, int key, const std::vector<Entry>& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The last entry takes precedence over the first. After a failed walk its mark shows where
        // the outline stopped.
        bool first = i == 0, last = i + 1 == path.size();
        if (key != 0)
            newarea_markShape(ctx, path[i].x, path[i].y, key, last ? 3 : first ? 2 : 1);
        else
            DBnewDisplayMarker(ctx, path[i].x, path[i].y, last ? 6 : first ? 2 : 3);
    }
}

// Every consecutive point pair of every selected string, with its string.
template <class Visit> void eachSelectedPair(WorkFile* ctx, Visit visit) {
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            DBPoint* prev = DBfirstPointOfString(s);
            double px, py;
            if (!prev || !objref_pointXY(prev, &px, &py)) continue;
            // An arc arrives here as two chords, start to middle and middle to end, so the
            // visitors work with straight pieces only and have to put arcs together again
            // themselves.
            for (DBPoint* cur = DBnextPointOfString(prev); cur; prev = cur, cur = DBnextPointOfString(cur)) {
                double cx, cy;
                // The rest of the string is given up here, since going on would join two points
                // across the unreadable one.
                if (!objref_pointXY(cur, &cx, &cy)) break;
                if (GEOdistance(px, py, cx, cy) > kTolerance) visit(s, prev, cur, px, py, cx, cy);
                px = cx;
                py = cy;
            }
        }
}

// The first piece: the one the ray towards +x meets nearest; false when none.
bool newarea_findStartPiece(WorkFile* ctx, double x, double y, std::vector<Entry>& path, DBObject** source) {
    DBString* bestString = nullptr;
    DBPoint *bestPrev = nullptr, *bestCur = nullptr;
    double bestT = 0;
    bool reverse = false;
    eachSelectedPair(
        ctx, [&](DBString* s, DBPoint* prev, DBPoint* cur, double px, double py, double cx, double cy) {
            double ix, iy, t = 0, t2 = 0;
            // The ray is passed as an endless straight, so crossings behind the position are found
            // as well; t > 0 keeps those towards +x. A piece running through the position itself
            // has t = 0 and is passed over.
            if (!GEOintersectStraightLine(x, y, x + 100.0, y, px, py, cx, cy, &ix, &iy, &t, &t2) || !(t > 0))
                return;
            if (bestString && !(t < bestT)) return;
            bestString = s;
            bestPrev = prev;
            bestCur = cur;
            bestT = t;
            // v tells on which side of the piece the position lies. If it is on the left (v < 0),
            // the piece has to be walked backwards, so that the face lies to the right and the
            // sharpest right turns keep to its border.
            double a = GEOangle(px, py, cx, cy), u = 0, v = 0, X = x, Y = y;
            newarea_localTransform(2, px, py, a, &u, &v, &X, &Y);
            reverse = v < 0;
        });
    if (!bestString) return false;
    // If the ray met one chord of an arc, the pair is widened to the whole arc, so the path begins
    // with start, middle and end. NewArea relies on this when it copies pieces, because the
    // outline then can't begin in the middle of an arc.
    if (newarea_isArcMiddlePoint(ctx, bestPrev))
        bestPrev = DBpreviousPointOfString(bestPrev);
    else if (newarea_isArcMiddlePoint(ctx, bestCur))
        bestCur = DBnextPointOfString(bestCur);
    *source = static_cast<DBObject*>(DBowner(bestString));
    int dky = newarea_stringDisplayKey(bestString);
    for (DBPoint* p = bestPrev; p; p = DBnextPointOfString(p)) {
        double px, py;
        objref_pointXY(p, &px, &py);
        path.push_back({px, py, p == bestPrev ? 3 : objref_pointLinkCode(p), dky});
        if (p == bestCur) break;
    }
    // Only the end positions are exchanged. The codes stay in place, which fits both a straight
    // piece (3, 1) and an arc (3, 2, 2), whose middle point is the same in both directions.
    if (reverse && path.size() >= 2) {
        std::swap(path.front().x, path.back().x);
        std::swap(path.front().y, path.back().y);
    }
    return true;
}

bool newarea_pieceIsNew(const std::vector<Entry>& path, double ax, double ay, double bx, double by) {
    // Pieces are compared by their end positions in either direction, so the piece just walked
    // can't be taken straight back, and the same piece drawn in two strings counts once.
    for (std::size_t i = 1; i < path.size(); ++i) {
        const Entry &p = path[i - 1], &q = path[i];
        if ((same(p.x, p.y, ax, ay) && same(q.x, q.y, bx, by)) ||
            (same(p.x, p.y, bx, by) && same(q.x, q.y, ax, ay)))
            return false;
    }
    return true;
}

bool newarea_findNextPiece(WorkFile* ctx, std::vector<Entry>& path) {
    // Needs at least two entries, as the turn is measured against the knot before the last one.
    const Entry p = path.back(), q = path[path.size() - 2];
    bool found = false;
    double best = 0;
    Entry next{};
    eachSelectedPair(
        ctx, [&](DBString* s, DBPoint* prev, DBPoint* cur, double px, double py, double cx, double cy) {
            (void)prev;
            double ex, ey;
            if (same(cx, cy, p.x, p.y)) {
                ex = px;
                ey = py;
            } else if (same(px, py, p.x, p.y)) {
                ex = cx;
                ey = cy;
            } else {
                return;
            }
            if (!newarea_pieceIsNew(path, p.x, p.y, ex, ey)) return;
            double turn = newarea_turnAngle(p, q, ex, ey);
            if (found && !(turn < best)) return;
            found = true;
            best = turn;
            // The link code is held by the later point of the pair and describes the piece
            // whichever way it is walked. An arc entered from its end thus also gives 2 for its
            // middle and 2 for its far end.
            next = {ex, ey, objref_pointLinkCode(cur), newarea_stringDisplayKey(s)};
        });
    if (found) path.push_back(next);
    return found;
}

void newarea_copyAttributes(WorkFile* ctx, DBObject* source, DBObject* target) {
    // With OPENOBJECT the boundary may belong to the open object itself; copying would then add
    // attributes to the very list being read.
    if (!source || source == target) return;
    for (DBInfo* i = DBfirstInfoElementOfObject(source); i; i = DBnextInfoElementOfObject(i)) {
        InfoSettings r{};
        if (DBreturnInfoSettings(i, &r, 1) != 0 || !r.name) continue;
        const char* value = r.value ? static_cast<const char*>(r.value) : "";
        if (!DBaddInfo(target, r.name, value, static_cast<int>(std::strlen(value) + 1), 1))
            if (IOPipes* pipes = DBgetIOpipes(ctx))
                IOwprintf(pipes, "Attribut %s konnte nicht angelegt werden\n", r.name);
        Free(r.name);
        Free(r.value);
    }
}

void stringError(WorkFile* ctx) {
    if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "Fehler: String kann nicht angelegt werden !\n");
}
} // namespace

TERVALO_EXPORT CommandResult NewArea(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "NewArea", 4);
        return 1;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, 102);
        return 1;
    }
    bool silent = SYShasSwitch(argc, argv, "SILENT"), intoOpen = SYShasSwitch(argc, argv, "OPENOBJECT"),
         copy = SYShasSwitch(argc, argv, "COPYSTR");
    int key = 0, dky = 0, dka = 0, okDky = 0, errDky = 0;
    bool hasKey = SYShasValueSwitchInt(argc, argv, "KEY", &key) > 0;
    bool hasDky = SYShasValueSwitchInt(argc, argv, "DKY", &dky) > 0;
    SYShasValueSwitchInt(argc, argv, "DKA", &dka);
    SYShasValueSwitchInt(argc, argv, "OKDKY", &okDky);
    SYShasValueSwitchInt(argc, argv, "ERRDKY", &errDky);
    double x = 0, y = 0;
    bool hasX = SYShasValueSwitchDouble(argc, argv, "XPOS", &x) > 0;
    bool hasY = SYShasValueSwitchDouble(argc, argv, "YPOS", &y) > 0;
    DBObject* object = nullptr;
    if (intoOpen) {
        object = DBgetOpenObject(ctx);
        if (!object) {
            SYSerrorMessage(ctx, 104);
            return 1;
        }
    }
    // KEY is needed to make a new object, DKY unless the pieces are copied, and XPOS and YPOS only
    // count as a pair: with one of them alone the command stops here.
    if ((!intoOpen && !hasKey) || (!hasDky && !copy) || hasX != hasY) {
        cons_show(ctx, "NewArea", 1);
        return 1;
    }
    bool picked = !hasX;
    if (picked) {
        cons_printPrompt(ctx, "NewArea", 3);
        int status = 0;
        SYSgetCoordinate(ctx, &status, nullptr, nullptr, 0x10400002u, &x, &y);
        if (status == 5) {
            cons_show(ctx, "NewArea", 5);
            return 1;
        }
    }
    auto redraw = [&] {
        if (picked) DBdoRedraw(ctx);
    };
    std::vector<Entry> path;
    DBObject* source = nullptr;
    if (!newarea_findStartPiece(ctx, x, y, path, &source)) {
        if (!silent) cons_show(ctx, "NewArea", 2);
        return 1;
    }
    // Nothing has been written to the plan yet, so a walk that finds no next piece or grows too
    // long can simply return.
    while (!same(path.front().x, path.front().y, path.back().x, path.back().y)) {
        if (path.size() >= kMaxEntries || !newarea_findNextPiece(ctx, path) || path.size() >= kMaxEntries) {
            if (!silent) {
                cons_show(ctx, "NewArea", 2);
                newarea_markOutline(ctx, errDky, path);
            }
            redraw();
            return 1;
        }
    }
    if (path.size() <= 2) return 1;
    if (!intoOpen) {
        int16_t k = static_cast<int16_t>(key);
        object = DBaddObject(plan, &k, 1);
        if (!object) {
            SYSerrorMessage(ctx, 104);
            return 1;
        }
    }
    bool good = true;
    DBString* area = DBaddString(object, 0, dky, dka);
    if (!area) {
        stringError(ctx);
        good = false;
    } else {
        for (const Entry& e : path) {
            double xyz[3] = {e.x, e.y, 0};
            DBaddPointExisting(area, xyz, e.code, 0, 0, 0, 0, 0);
        }
        // A closed outline need not enclose the position: started outside the network, the walk
        // goes round its outer border. Such an outline is refused here.
        if (!(DBippIsInsideString(DBfirstPointOfString(area), DBlastPointOfString(area), nullptr, x, y) & 1))
            good = false;
    }
    if (good && copy) {
        // Without a display key the area string only served the inside test, and the copied pieces
        // alone remain.
        if (dky == 0) DBdeleteElement(area);
        for (std::size_t i = 1; i < path.size(); ++i) {
            // Pieces that already have the area's display key are not copied.
            if (path[i].dky == dky) continue;
            DBString* piece = DBaddString(object, 0, path[i].dky, 0);
            if (!piece) {
                stringError(ctx);
                good = false;
                continue;
            }
            double a[3] = {path[i - 1].x, path[i - 1].y, 0}, b[3] = {path[i].x, path[i].y, 0};
            DBaddPointExisting(piece, a, 3, 0, 0, 0, 0, 0);
            DBaddPointExisting(piece, b, path[i].code, 0, 0, 0, 0, 0);
            // An arc takes two entries. For start, middle and end the copy gets the codes 3, 2, 2,
            // and the extra step keeps the end from being copied again as a piece of its own.
            if (path[i].code == 2 && i + 1 < path.size()) {
                ++i;
                double c[3] = {path[i].x, path[i].y, 0};
                DBaddPointExisting(piece, c, 2, 0, 0, 0, 0, 0);
            }
        }
    }
    if (!good) {
        // Deleting the new object takes the area string and the copied pieces with it. An object
        // that was already open is kept.
        if (!intoOpen) DBdeleteObject(object);
        if (!silent) {
            cons_show(ctx, "NewArea", 2);
            newarea_markOutline(ctx, errDky, path);
        }
        redraw();
        return 1;
    }
    if (!silent && okDky > 0) newarea_markOutline(ctx, okDky, path);
    newarea_copyAttributes(ctx, source, object);
    redraw();
    return 0;
}
