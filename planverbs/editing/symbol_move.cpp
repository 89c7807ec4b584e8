// MoveSymbolInteractive: the open element (as a rule a symbol or a text) or its object dragged to a picked
// position, snapped to lines and points, turned to the direction of the line under the cursor, with a new
// string point where it comes to rest and the class procedure told of it. One undo step ("MoveElement").
//
// Run by text, the position is a "#P x y" line; the core's input gives the picked and the snapped position
// alike headless.
#include <cmath>
#include <cstdio>

#include "editing/edit_common.h"
#include "editing/edit_transform.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// One hit of the path search: the string point the hit piece hangs on, flags telling how the piece
// and the foot lie to that point, and the foot itself in fx, fy.
struct PathHit {
    DBPoint* point = nullptr;
    uint32_t flags = 0;
    double fx = 0, fy = 0;
};

bool identifyPiece(WorkFile* ctx, double x, double y, int hidden, PathHit& hit) {
    // count goes in as the number of hits wanted and comes back as the number found, so both it
    // and the point are tested before a hit counts.
    int count = 1;
    DBidentifyObjectUsingPath(ctx, x, y, 0, &count, 1, &hit.point, &hit.flags, &hit.fx, &hit.fy, hidden, nullptr);
    return count > 0 && hit.point;
}

// Gives the direction of the piece under the foot, in the order of the string. The hit point may
// stand at either end of the piece, so it is first turned into a start s and an end e. The result
// is 0 when no direction can be found, which a caller can't tell from a real direction of 0, and
// it is not normalised.
double edit_stringDirectionAt(DBPoint* v, double fx, double fy, uint32_t flags) {
    DBPoint* s = v;
    DBPoint* e = nullptr;
    if (flags & PATH_BEFORE_POINT) {
        e = v;
        s = DBpreviousPointOfString(v);
        // The first point of a string has no piece before it, so the piece after it is used
        // instead. A string of one point gives 0.
        if (!s) {
            s = v;
            e = DBnextPointOfString(v);
            if (!e) return 0;
        }
    }
    if (!e) {
        e = DBnextPointOfString(s);
        // At the last point there is no following piece, so the one that arrives there is taken.
        if (!e) {
            e = s;
            s = DBpreviousPointOfString(e);
        }
    }
    double sx, sy, ex, ey;
    if (!s || !e || !edit_pointXY(s, sx, sy) || !edit_pointXY(e, ex, ey)) return 0;
    // The link code sits on the end point of a piece and describes the piece that leads to it: 1
    // is straight, 2 belongs to an arc through three points.
    int code = edit_linkCode(e);
    if (code == 1) return raba_bearing(sx, sy, ex, ey);
    if (code != 2) return 0;
    DBPoint *a, *m, *b;
    DBPoint* before = nullptr;
    // An arc spans two pieces, so a third point is needed. With a point before s, s is the middle
    // of the arc; otherwise s is its start, e the middle and the point after e its end.
    if (raba_previousPointOfString(DBownerOfPoint(s), s, &before)) {
        a = before, m = s, b = e;
    } else {
        a = s, m = e, b = DBnextPointOfString(e);
    }
    double ax, ay, mx, my, bx, by, cx, cy, r;
    if (!a || !b || !edit_pointXY(a, ax, ay) || !edit_pointXY(m, mx, my) || !edit_pointXY(b, bx, by) ||
        !raba_arcFrom3Points(ax, ay, mx, my, bx, by, &cx, &cy, &r))
        return 0;
    double sense = raba_arcDirection(ax, ay, mx, my, bx, by, cx, cy);
    double at = raba_bearing(cx, cy, fx, fy);
    // The tangent stands at a right angle to the radius through the foot. With a radius bearing of
    // 0 it is pi/2 for a sense of 0 or more and -pi/2 for a negative one.
    return sense >= 0 ? at + kPi / 2 : at - kPi / 2;
}

// Gives the two ends of the piece at a position, a before b on the string. Both may have been
// written even when the result is false, so they count only after true.
bool edit_pieceAtPosition(WorkFile* ctx, double x, double y, int hidden, DBPoint*& a, DBPoint*& b) {
    PathHit hit;
    if (!identifyPiece(ctx, x, y, hidden, hit)) return false;
    a = hit.point;
    b = nullptr;
    if (hit.flags & PATH_BEFORE_POINT) {
        b = a;
        a = DBpreviousPointOfString(b);
        if (!a) {
            a = b;
            b = DBnextPointOfString(a);
            if (!b) return false;
        }
    }
    if (!b) b = DBnextPointOfString(a);
    if (!b) {
        b = a;
        a = DBpreviousPointOfString(b);
    }
    return a && b;
}

DBPoint* insertAfter(DBPoint* after, double x, double y, double z, int code) {
    double xyz[3] = {x, y, z};
    return DBinsertPoint(after, xyz, code, 0, 0, 1);
}

// Splits the hit piece at the foot and returns the new point, or null when nothing was inserted.
// The new point takes its height from the start of the piece.
DBPoint* edit_insertPointAtFoot(WorkFile* ctx, DBPoint* v, uint32_t flags, double fx, double fy) {
    DBPoint *s, *e;
    if (flags & PATH_BEFORE_POINT) {
        s = DBpreviousPointOfString(v);
        e = v;
    } else {
        s = v;
        e = DBnextPointOfString(v);
    }
    if (!s || !e) return nullptr;
    // A foot outside the piece is accepted only for link code 4, and a hit at the reference is
    // refused for any code. Both refusals show a message, unlike the other null returns.
    if ((!(flags & PATH_FOOT_INSIDE) && edit_linkCode(e) != 4) || (flags & PATH_AT_REFERENCE)) {
        SYSmessageShow(ctx, "APO", 4);
        return nullptr;
    }
    PointSettings ss{};
    if (DBreturnPointSettings(s, &ss, 1) != 0) return nullptr;
    // Outside arcs one point is enough: it takes the link code of the end point, so both halves
    // stay the same kind of piece.
    if (edit_linkCode(e) != 2) return insertAfter(s, fx, fy, ss.z, edit_linkCode(e));
    // Decides which half of the three-point arc was hit. In the second half s is the middle and
    // the arc starts one point earlier; in the first half e is the middle and the arc ends one
    // point later.
    bool second = (flags & PATH_ARC_FIRST_HALF) || ((flags & PATH_ARC_SECOND_HALF) && (flags & PATH_AFTER_POINT));
    DBPoint* third = second ? DBpreviousPointOfString(s) : DBnextPointOfString(e);
    double sx = ss.x, sy = ss.y, ex, ey, tx, ty;
    if (!third || !edit_pointXY(e, ex, ey) || !edit_pointXY(third, tx, ty)) return nullptr;
    int eCode = edit_linkCode(e);
    double r, cx, cy;
    if (GEOarcFrom3Points(sx, sy, tx, ty, ex, ey, &r, &cx, &cy) != 0) return nullptr;
    // An arc needs three points, so splitting one takes two new ones. A first half s, e, third
    // becomes s, mean, n, e, third: the arcs s-mean-n and n-e-third. A second half becomes third,
    // s, n, mean, e.
    DBPoint* n = insertAfter(s, fx, fy, ss.z, 2);
    if (!n) return nullptr;
    double as = GEOnormAngle(GEOangle(cx, cy, sx, sy)), ae = GEOnormAngle(GEOangle(cx, cy, ex, ey));
    double af = GEOnormAngle(GEOangle(cx, cy, fx, fy));
    constexpr double tau = 2 * kPi;
    double mean;
    if (!second) {
        // The sign of r gives the sense of turning, and the angles are shifted by full turns until
        // the foot lies between s and e. With r >= 0 and s, e and foot at 10, 350 and 0 degrees, s
        // becomes 370 and the foot 360, so the mean is 365, halfway from s to the foot. Unshifted
        // angles could put the mean on the far side of the circle.
        if (r >= 0) {
            while (as < ae) as += tau;
            while (af > as) af -= tau;
            while (af < ae) af += tau;
        } else {
            while (ae < as) ae += tau;
            while (af < as) af += tau;
            while (af > ae) af -= tau;
        }
        mean = (as + af) / 2;
        insertAfter(s, cx + std::fabs(r) * std::cos(mean), cy + std::fabs(r) * std::sin(mean), ss.z, eCode);
    } else {
        if (r >= 0) {
            while (ae > as) as += tau;
            while (af > as) af -= tau;
            while (af < ae) af += tau;
        } else {
            while (ae < as) ae += tau;
            while (af < as) af += tau;
            while (af > ae) af -= tau;
        }
        // Here the new middle lies between the foot and e, so it goes in after n rather than after
        // s.
        mean = (ae + af) / 2;
        insertAfter(n, cx + std::fabs(r) * std::cos(mean), cy + std::fabs(r) * std::sin(mean), ss.z, eCode);
    }
    return n;
}

// Turns each graphical element about the centre in two moves: the first brings the centre to the
// origin, the second turns and shifts back.
void edit_rotateObjectAbout(DBObject* object, double angle, double cx, double cy) {
    for (DBElement* e = DBfirstGraphicalElementOfObject(object); e; e = DBnextGraphicalElementOfObject(e)) {
        DBmoveElement(e, 1, 1, 1, -cx, -cy, 0, 0);
        DBmoveElement(e, 1, 1, 1, cx, cy, 0, angle);
    }
}
} // namespace

TERVALO_EXPORT CommandResult MoveSymbolInteractive(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "MoveSymbolInteractive", 1);
        return 0;
    }
    auto done = [](CommandResult r) { return r; };
    if (!(getEcho(ctx) & 0x200) && !SYShasSwitch(argc, argv, "SILENT")) edit_print(ctx, "MEL", 2);
    DBPoint* open = DBgetOpenPoint(ctx);
    double px, py;
    if (!open || !edit_pointXY(open, px, py)) {
        SYSerrorMessage(ctx, 107);
        return done(1);
    }
    bool snapL = SYShasSwitch(argc, argv, "SNAP_L") != 0;
    bool object = SYShasSwitch(argc, argv, "OBJECT") != 0;
    bool autoDirection = SYShasSwitch(argc, argv, "AUTO_DIRECTION") != 0;
    DBElement* element = DBgetOpenElement(ctx);
    // Without an open element the one that owns the open point is moved. The open point stays the
    // grip in either case: shift and turn are both reckoned from px, py.
    if (!element) element = DBownerOfPoint(open);
    DBObject* owner = object ? DBgetOpenObject(ctx) : DBownerOfElement(element);
    if (!owner) owner = DBownerOfElement(element);
    // SNAP_L wins over SNAP_P: the point snapping bit is set only when line snapping is off.
    uint32_t mode = 0x90000000u | (!snapL && SYShasSwitch(argc, argv, "SNAP_P") ? 0x400000u : 0u);
    int extra = snapL ? 16 : 0;
    // TOL_CR defaults to 0, which turns off line snapping and the search for a direction below.
    double tol = DBgetVariableDouble(ctx, "TOL_CR", 0.0, 8);
    int hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8);
    DBtransactionStartNamed(ctx, "MoveElement");
    // Once the transaction has started, each return has to go through this, or the undo step would
    // stay open.
    auto end = [&](CommandResult r) {
        DBtransactionEnd(ctx);
        return done(r);
    };
    RubberBand* band = nullptr;
    if (SYShasSwitch(argc, argv, "RUBBERBAND")) {
        DBItem* items[1] = {DBownerOfPoint(open)};
        band = DBrubberbandMoveStart(ctx, items, 1, (autoDirection ? 1 : 0) | (snapL ? 2 : 0), px, py);
    }
    int status = 0;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int r = SYSgetCoordinate(ctx, &status, &x1, &y1, mode, &x2, &y2, extra);
    // The band is stopped before the input is judged, so a cancelled pick removes it too.
    if (band) DBrubberbandMoveStop(ctx, band, 1);
    if (!(r & 1) || status == 0 || status == 5 || !std::isfinite(x1) || !std::isfinite(y1)) return end(1);
    if (!edit_prepareObject(ctx, owner)) return end(1);
    double qx = x2, qy = y2;
    DBPoint* h = nullptr;
    if (r & 0x10) {
        qx = x1, qy = y1;
    }
    if (snapL && tol > 0) {
        PathHit hit;
        if (identifyPiece(ctx, x1, y1, hidden, hit) && GEOdistance(hit.fx, hit.fy, x1, y1) < tol) {
            double vx, vy;
            edit_pointXY(hit.point, vx, vy);
            double d1 = GEOdistance(vx, vy, hit.fx, hit.fy), d2 = GEOdistance(x2, y2, hit.fx, hit.fy);
            // Chooses the vertex over the foot. With tol 10, d1 = 3 and d2 = 8 the vertex wins, as
            // 6 < 8 and 9 + 64 < 100; with d2 = 4 the foot wins. Below d1 = 2 the vertex wins
            // whatever d2 is.
            if ((2 * d1 < d2 && d1 * d1 + d2 * d2 < tol * tol) || d1 < 0.2 * tol) {
                qx = vx, qy = vy;
                h = hit.point;
            } else {
                qx = hit.fx, qy = hit.fy;
                if (SYShasSwitch(argc, argv, "AUTO_APO")) {
                    // If the line's element can't be prepared, the position is still the foot but
                    // h stays null, and so DISCONNECT has nothing to report.
                    if (edit_prepareElement(ctx, DBownerOfPoint(hit.point)))
                        h = edit_insertPointAtFoot(ctx, hit.point, hit.flags, hit.fx, hit.fy);
                }
            }
        }
    }
    if (autoDirection) {
        // With no line within tolerance the direction stays 0, so the element is set to 0 plus
        // OFFSET_ANGLE instead of keeping its old angle.
        double a = 0;
        PathHit hit;
        // The line is searched again at the final position, since snapping may have moved it and a
        // point may have been inserted.
        if (tol > 0 && identifyPiece(ctx, qx, qy, hidden, hit) && GEOdistance(hit.fx, hit.fy, qx, qy) < tol) {
            a = edit_stringDirectionAt(hit.point, hit.fx, hit.fy, hit.flags);
            if (SYShasSwitch(argc, argv, "END")) {
                // At the last point of a string the direction is reversed, so that it points back
                // along the line.
                if (!DBnextPointOfString(hit.point)) a = GEOaddAngles(a, kPi);
            } else {
                DBPoint *pa = nullptr, *pb = nullptr;
                double ax, ay, bx, by;
                // Without END, the side of the piece on which x2, y2 lies decides whether the
                // direction gets a half turn.
                if (edit_pieceAtPosition(ctx, qx, qy, hidden, pa, pb) && edit_pointXY(pa, ax, ay) && edit_pointXY(pb, bx, by) &&
                    GEOpointStraightOrientation(x2, y2, ax, ay, bx, by) == 2)
                    a = GEOaddAngles(a, kPi);
            }
        }
        double offset = 0;
        if (SYShasValueSwitchAngle(argc, argv, "OFFSET_ANGLE", &offset, ctx, 0) > 0) a += offset;
        if (!object) {
            // Texts and symbols take the angle as an absolute value. An element of another kind is
            // moved without being turned.
            int kind = DBreturnPointerTyp(element);
            if (kind == PT_TEXT) {
                TextSettings t{};
                t.angle = static_cast<float>(a);
                DBmodifyTextSettings(static_cast<DBText*>(element), TM_ANGLES, &t, 1);
            } else if (kind == PT_SYMBOL) {
                SymbolSettings s{};
                s.angle = static_cast<float>(a);
                DBmodifySymbolSettings(static_cast<DBSymbol*>(element), SM_ANGLE, &s, 1);
            }
        } else {
            // An object is turned by the difference to the element's present angle: from 0.5 to
            // 2.0 is a turn of 1.5. Turning about the grip before the move keeps px, py valid for
            // the shift that follows.
            edit_rotateObjectAbout(owner, a - edit_elementAngle(element), px, py);
        }
    }
    if (!object)
        DBmoveElement(element, 1, 1, 1, qx - px, qy - py, 0, 0);
    else
        edit_transformObject(owner, 1, 1, 1, qx - px, qy - py, 0, 0);
    if (SYShasSwitch(argc, argv, "DISCONNECT") && h) {
        char ref[40];
        SYSformatObjectRef(h, ref);
        DBPoint* before = DBpreviousPointOfString(h);
        DBPoint* after = DBnextPointOfString(h);
        const char* texts[1] = {ref};
        DBObject* holder = edit_objectOfPoint(h);
        // The class procedure gets 3 when h has neighbours on both sides and 6 when it ends its
        // string. Its result is dropped, so it doesn't affect the outcome of the command.
        CR_free(DBclassExecProcedure(ctx, holder, 15, before && after ? 3 : 6, 1, texts));
    }
    return end(0);
}
