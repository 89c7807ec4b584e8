// RotateObject and RotateElement: the open object (or the selected objects) or the open element turned about
// a centre, by an angle given as a switch, to the reference direction, or to a direction given by one or two
// picked points or by the line picked near the cursor. Both first find the element's present direction and
// turn by the target minus it. Each run is one undo step; angles that are no finite number are refused.
//
// Run by text, positions are "#P x y" lines; "#CON" ends the input without a point.
#include <cmath>
#include <vector>

#include "editing/edit_common.h"
#include "editing/edit_transform.h"
#include "support/cmdlib.h"
#include "support/raba/coordinput.h"

#include "construction/identify_object.h"

namespace {
// Turns elements by moving the centre to the origin and back, and works out the angle for that
// from switches or picks. Both commands settle the centre first, open a transaction, then find a
// reference direction and a target. They hand the difference to a local finish step, which checks
// the angle, prepares what will change, rotates and ends the transaction. Preparation has to come
// before the first move, so a refusal leaves the geometry as it was. The helpers share no state;
// centre and angle travel as arguments.
constexpr double kPi = 3.14159265358979323846;

// The two transforms: the core rotates about the origin before it shifts.
void edit_rotateElementAbout(DBElement* element, double angle, double cx, double cy) {
    // With the centre at (2, 1) and a quarter turn, the point (3, 1) goes to (1, 0) here; the
    // second call turns it to (0, 1) and shifts it to (2, 2). One call with both shift and angle
    // would turn about the origin instead of the centre.
    DBmoveElement(element, 1, 1, 1, -cx, -cy, 0, 0);
    DBmoveElement(element, 1, 1, 1, cx, cy, 0, angle);
}

// Walks the graphical elements only and gives each the same centre, so the object turns as one
// rigid body.
void rotateObject(DBObject* object, double angle, double cx, double cy) {
    for (DBElement* e = DBfirstGraphicalElementOfObject(object); e; e = DBnextGraphicalElementOfObject(e))
        edit_rotateElementAbout(e, angle, cx, cy);
}

// The selection takes precedence over the object, and with neither nothing moves. The objects must
// already have passed prepareObjects, as nothing is checked here.
void edit_rotateObjectsAbout(WorkFile* ctx, DBObject* object, double angle, double cx, double cy, bool useSelection) {
    if (useSelection) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            rotateObject(o, angle, cx, cy);
    } else if (object) {
        rotateObject(object, angle, cx, cy);
    }
}

// The string point at a picked position (ROT 2); false when broken off or when no point is found there.
bool pickStringPoint(WorkFile* ctx, DBElement* string, double& x, double& y) {
    edit_print(ctx, "ROT", 2);
    double px, py;
    if (DBgetCoordinates(ctx, &px, &py) == 5) return false;
    // The count goes in as the number of points wanted and comes back as the number found, so it
    // must be set before the call and tested after it.
    int count = 1;
    DBPoint* point = nullptr;
    DBidentifyPointsInElementUsingKnots(string, px, py, HUGE_VAL, &count, &point, 63, nullptr);
    if (count < 1 || !point || !edit_pointXY(point, x, y)) return false;
    DBnewDisplayMarker(ctx, x, y, 4);
    return true;
}

// The direction of a string at the foot F of a pick, turned so that the side point S lies on its left.
double edit_lineDirectionAt(DBPoint* point, double fx, double fy, uint32_t flags, double sx, double sy) {
    // Collects the points of the piece that was hit: a and b for a straight line, a, b and c in
    // string order for an arc. An arc has two points of link code 2 after its start, so the
    // neighbour that completes the three depends on which half was hit.
    DBPoint *a = nullptr, *b = nullptr, *c = nullptr;
    bool arc = false;
    if (flags & PATH_BEFORE_POINT) {
        a = DBpreviousPointOfString(point);
        b = point;
        if (edit_linkCode(b) == 2) {
            arc = true;
            if (flags & PATH_ARC_FIRST_HALF) {
                c = b;
                b = a;
                a = a ? DBpreviousPointOfString(a) : nullptr;
            } else {
                c = DBnextPointOfString(b);
            }
        }
    } else {
        // The point starts the piece (PATH_AFTER_POINT, or the object search, which sets neither flag).
        a = point;
        // For points P, Q, R with Q and R of link code 2, a hit that starts at P gives a = P, b =
        // Q, c = R. A hit in the second half starts at Q, so the three shift back by one and give
        // the same arc.
        b = DBnextPointOfString(point);
        if (b && edit_linkCode(b) == 2) {
            arc = true;
            if (flags & PATH_ARC_SECOND_HALF) {
                c = b;
                b = a;
                a = DBpreviousPointOfString(a);
            } else {
                c = DBnextPointOfString(b);
            }
        }
    }
    double ax, ay, bx, by;
    // At the end of a string a neighbour can be missing. The direction is then 0, which the caller
    // uses as its target like any other result.
    if (!a || !b || (arc && !c) || !edit_pointXY(a, ax, ay) || !edit_pointXY(b, bx, by)) return 0.0;
    double angle, vx, vy;
    if (!arc) {
        angle = GEOangle(ax, ay, bx, by);
        // Turns the side point into a frame where the line points along +y, so the sign of vx
        // tells the side: negative is left, positive is right.
        GEOrotate(sx - ax, sy - ay, kPi / 2 - angle, &vx, &vy);
    } else {
        double cx3, cy3, r, ccx, ccy;
        if (!edit_pointXY(c, cx3, cy3) || GEOarcFrom3Points(ax, ay, bx, by, cx3, cy3, &r, &ccx, &ccy) != 0)
            return 0.0;
        double tx, ty;
        // An arc has no single direction, so the tangent at the foot stands in for it. Which of
        // its two senses comes back hardly matters, because the side test below reverses it where
        // needed.
        if (!GEOnormedTangent(ccx, ccy, fx, fy, r >= 0, &tx, &ty)) return 0.0;
        angle = GEOangle(fx, fy, fx + tx, fy + ty);
        GEOrotate(sx - fx, sy - fy, kPi / 2 - angle, &vx, &vy);
    }
    // For a line from (0, 0) to (10, 0) and a side point (5, -2), the angle is 0 and vx is 2, so
    // the result is -pi: seen along that direction the point is on the left. A side point exactly
    // on the line keeps the direction found.
    if (vx > 0) angle -= kPi;
    return angle;
}

bool isStringKind(DBElement* e) {
    return e && DBreturnPointerTyp(e) == PT_STRING;
}

// Every object that a rotation of the objects changes, checked and kept.
bool prepareObjects(WorkFile* ctx, DBObject* object, bool selection) {
    // Without a selection a missing object counts as a failure, so finish ends the command before
    // anything is rotated.
    return selection ? edit_prepareSelection(ctx) : object && edit_prepareObject(ctx, object);
}
} // namespace

// Tries the sources of the angle in a fixed order: the ANGLE switch, the horizon switches, then
// one or two picked points. Except for ANGLE, the result is target minus reference, where the
// reference is the present direction of the open element. The return value is 0 when done or
// broken off and 1 when refused.
TERVALO_EXPORT CommandResult RotateObject(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        edit_print(ctx, "ROB", 1);
        return 0;
    }
    double cx = 0, cy = 0;
    // Both switches are needed. With only one of them the pair is replaced as a whole by the
    // position of the open point.
    bool centreGiven = SYShasValueSwitchDouble(argc, argv, "XROT", &cx) > 0 &&
                       SYShasValueSwitchDouble(argc, argv, "YROT", &cy) > 0;
    if (centreGiven && !(std::isfinite(cx) && std::isfinite(cy))) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    if (!centreGiven) {
        // Identification runs only when no point is open. The open point is read again afterwards,
        // and the open object is fetched later still, so that both reflect what was just
        // identified.
        if (!DBgetOpenPoint(ctx)) IdentifyObject(0, nullptr, ctx);
        DBPoint* open = DBgetOpenPoint(ctx);
        if (!open || !edit_pointXY(open, cx, cy)) {
            SYSerrorMessage(ctx, 107);
            return 1;
        }
    }
    bool selection = SYShasSwitch(argc, argv, "SELECTIONLIST") != 0;
    DBObject* object = DBgetOpenObject(ctx);
    // From here on each way out has to end the transaction. The finish step does so itself; the
    // direct returns below do it before leaving.
    DBtransactionStartNamed(ctx, "RotateObject");
    auto finish = [&](double angle) -> CommandResult {
        if (!std::isfinite(angle)) {
            SYSerrorMessage(ctx, 108);
            DBtransactionEnd(ctx);
            return 1;
        }
        // The checks run from left to right: preparation starts only once the values are accepted,
        // and rotation only once preparation succeeds. For a selection no single object is passed
        // to the first check.
        if (edit_refuseInfinite(ctx, selection ? nullptr : object, 1, 1, 0, 0, angle, cx, cy) ||
            !prepareObjects(ctx, object, selection)) {
            DBtransactionEnd(ctx);
            return 1;
        }
        edit_rotateObjectsAbout(ctx, object, angle, cx, cy, selection);
        DBtransactionEnd(ctx);
        return 0;
    };
    double angle = 0;
    int given = SYShasValueSwitchAngle(argc, argv, "ANGLE", &angle, ctx, 1);
    if (given != 0) {
        if (!selection && !object) {
            SYSerrorMessage(ctx, 104);
            DBtransactionEnd(ctx);
            return 1;
        }
        // An unusable value (not a number) turns nothing.
        if (given < 0) angle = std::nan("");
        // An unusable switch value arrives as not-a-number, so finish reports it and closes the
        // transaction in the same place as other bad angles.
        return finish(angle);
    }
    DBElement* element = DBgetOpenElement(ctx);
    DBPoint* open = DBgetOpenPoint(ctx);
    // Stays 0 when no element is open, so the target itself becomes the angle of rotation.
    double reference = 0;
    if (isStringKind(element)) {
        double dx, dy;
        if (SYShasSwitch(argc, argv, "AUTO_STRING_DIRECTION") && open) {
            // The last point of a string has no next one, so the previous point gives the
            // direction there. A string of one point has neither and ends the command.
            DBPoint* d = DBnextPointOfString(open);
            if (!d) d = DBpreviousPointOfString(open);
            if (!d || !edit_pointXY(d, dx, dy)) {
                DBtransactionEnd(ctx);
                return 1;
            }
        } else if (!pickStringPoint(ctx, element, dx, dy)) {
            DBtransactionEnd(ctx);
            return 1;
        }
        if (SYShasSwitch(argc, argv, "AUTO_STRING_DIRECTION") && open) DBnewDisplayMarker(ctx, dx, dy, 4);
        // For a centre (0, 0) and a direction point (0, 5) the reference is pi/2; with a horizon
        // of 0 the object then turns by -pi/2.
        reference = GEOangle(cx, cy, dx, dy);
    } else if (element) {
        reference = edit_elementAngle(element);
    }
    double horizon = DBgetHorizont(ctx, nullptr);
    if (cmdlib_findArg(argc, argv, "nam/1") || SYShasSwitch(argc, argv, "HOR")) return finish(horizon - reference);
    edit_print(ctx, "ROB", 3);
    bool rubber = SYShasSwitch(argc, argv, "RUBBERBAND") != 0;
    DBItem* items[1] = {object};
    // The band needs an object to draw, so without one the pick goes on without it. The null band
    // is tested before each stop.
    RubberBand* band = rubber && object ? DBrubberbandRotateStart(ctx, items, 1, 1, reference, cx, cy, 0, 0, 0) : nullptr;
    double p1x = 0, p1y = 0;
    int status = cmdlib_askCoordinate(ctx, &p1x, &p1y, 0);
    // Stopped before the status is looked at, so no later return can leave the band running.
    if (band) DBrubberbandRotateStop(ctx, band, 1);
    if (status == 5 || status == 0) {
        // Tells a break from an input that merely ended. A break is reset and turns nothing, yet
        // returns 0; an ended input turns the object to the horizon.
        if (DBgetBreak(ctx) & 0x0E) {
            DBresetBreak(ctx);
            DBtransactionEnd(ctx);
            return 0;
        }
        return finish(horizon - reference);
    }
    if (SYShasSwitch(argc, argv, "ONE_DIRECTION_POINT")) return finish(GEOangle(cx, cy, p1x, p1y) - reference);
    edit_print(ctx, "ROB", 4);
    band = rubber && object ? DBrubberbandRotateStart(ctx, items, 1, 2, reference, cx, cy, p1x, p1y, 0) : nullptr;
    double p2x = 0, p2y = 0;
    status = cmdlib_askCoordinate(ctx, &p2x, &p2y, 0);
    if (band) DBrubberbandRotateStop(ctx, band, 1);
    // With centre (0, 0) and first point (10, 0), ending here gives the target 0, the direction
    // from the centre. A second point (10, 5) gives pi/2 below, and there the centre no longer
    // affects the target.
    if (status == 5 || status == 0) return finish(GEOangle(cx, cy, p1x, p1y) - reference);
    return finish(GEOangle(p1x, p1y, p2x, p2y) - reference);
}

// Works on the open element alone, and its centre is the open point, with no switch to replace it.
// ANGLE is tried first, then HOR where the present direction is clear without a pick, then the
// rubber band, and last the plain prompts.
TERVALO_EXPORT CommandResult RotateElement(int argc, char** argv, WorkFile* ctx) {
    if (cmdlib_findArg(argc, argv, "-h") || cmdlib_findArg(argc, argv, "/h")) {
        edit_print(ctx, "ROT", 1);
        return 0;
    }
    DBElement* element = DBgetOpenElement(ctx);
    if (!element) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    DBPoint* open = DBgetOpenPoint(ctx);
    double ox, oy;
    if (!open || !edit_pointXY(open, ox, oy)) {
        SYSerrorMessage(ctx, 107);
        return 1;
    }
    DBtransactionStartNamed(ctx, "RotateElement");
    auto finish = [&](double angle) -> CommandResult {
        if (!std::isfinite(angle)) {
            SYSerrorMessage(ctx, 108);
            DBtransactionEnd(ctx);
            return 1;
        }
        if (edit_refuseInfinite(ctx, element, 1, 1, 0, 0, angle, ox, oy) ||
            !edit_prepareElement(ctx, element)) {
            DBtransactionEnd(ctx);
            return 1;
        }
        edit_rotateElementAbout(element, angle, ox, oy);
        DBtransactionEnd(ctx);
        return 0;
    };
    // For exits after the transaction has started but before finish is reached; a bare return
    // would leave it open.
    auto fail = [&]() -> CommandResult {
        DBtransactionEnd(ctx);
        return 1;
    };
    double angle = 0;
    int given = SYShasValueSwitchAngle(argc, argv, "ANGLE", &angle, ctx, 3);
    // Reported here and not through finish, so the normalisation below only sees a value that was
    // read.
    if (given < 0) {
        SYSerrorMessage(ctx, 108);
        return fail();
    }
    if (given > 0) return finish(GEOnormAngle(angle));
    int kind = DBreturnPointerTyp(element);
    bool string = kind == PT_STRING;
    double horizon = DBgetHorizont(ctx, nullptr);
    if (SYShasSwitch(argc, argv, "HOR")) {
        if (kind == PT_TEXT || kind == PT_SYMBOL) return finish(horizon - edit_elementAngle(element));
        // At either end of a string the one neighbour fixes the present direction, so no pick is
        // needed. A point with neighbours on both sides is ambiguous and falls through to the code
        // below, where a direction gets chosen.
        if (string) {
            DBPoint* next = DBnextPointOfString(open);
            DBPoint* previous = DBpreviousPointOfString(open);
            double x, y;
            if (!next && !previous) return fail();
            if (!next && edit_pointXY(previous, x, y)) return finish(horizon - GEOangle(ox, oy, x, y));
            if (!previous && edit_pointXY(next, x, y)) return finish(horizon - GEOangle(ox, oy, x, y));
        }
    }
    bool bandKind = string || kind == PT_TEXT || kind == PT_SYMBOL;
    if (SYShasSwitch(argc, argv, "RUBBERBAND") && bandKind) {
        double reference = edit_elementAngle(element);
        // For a string the angle from the centre to a neighbouring point replaces the element
        // angle, in line with how the targets below are measured.
        if (string) {
            DBPoint* d = DBnextPointOfString(open);
            if (!d) d = DBpreviousPointOfString(open);
            double x, y;
            if (!d || !edit_pointXY(d, x, y)) return fail();
            reference = GEOangle(ox, oy, x, y);
        }
        DBItem* items[1] = {element};
        RubberBand* band = DBrubberbandRotateStart(ctx, items, 1, 1, reference, ox, oy, 0, 0, 0);
        edit_print(ctx, "ROT", 3);
        bool align = false, second = false;
        int status = 0;
        double x = 0, y = 0, sx = 0, sy = 0;
        // Repeats until a point or an end arrives. Status 8 switches alignment to a line on, and
        // status 7 switches it off and toggles the second mode, which is passed on as the 0x400000
        // bit of the next call. Neither ends the loop.
        for (;;) {
            uint32_t mode = 0x90050000u | (second ? 0x400000u : 0u);
            // The pick position comes with the point (0x10000000); the flags word asks for nothing more.
            int r = SYSgetCoordinate(ctx, &status, &x, &y, mode, &sx, &sy, 0);
            if (status == 8) align = second = true;
            if (status == 7) {
                align = false;
                second = !second;
            }
            if (status == 5 || status == 3) break;
            // A call that delivers neither a result nor a status is treated as ended input;
            // without this the loop would spin forever.
            if (r == 0 && status == 0) {
                status = 5;
                break;
            }
        }
        DBrubberbandRotateStop(ctx, band, 1);
        double target;
        if (status == 5) {
            if (DBgetBreak(ctx) & 0x0E) {
                DBresetBreak(ctx);
                DBtransactionEnd(ctx);
                return 0;
            }
            target = horizon;
        } else if (align) {
            // A tolerance of 0 or less turns the distance test below off, so the line found counts
            // however far away it is.
            double tol = DBgetVariableDouble(ctx, "TOL_CR", 0.0, 8);
            int count = 1;
            DBPoint* point = nullptr;
            uint32_t flags = 0;
            double fx = 0, fy = 0;
            DBidentifyObjectUsingPath(ctx, sx, sy, 0, &count, 1, &point, &flags, &fx, &fy, 1, nullptr);
            // With a tolerance of 0.5, a foot 0.8 away from the pick is no hit. The target is then
            // the direction from the centre to the pick, as if no line had been found.
            bool hit = count > 0 && point && !(tol > 0 && GEOdistance(fx, fy, sx, sy) > tol);
            target = hit ? edit_lineDirectionAt(point, fx, fy, flags, sx, sy) : GEOangle(ox, oy, sx, sy);
        } else {
            target = GEOangle(ox, oy, x, y);
        }
        // Both angles are measured from the open point or taken from the element, so their
        // difference is the turn still missing.
        return finish(target - reference);
    }
    double reference = 0;
    // Reached without a rubber band, or for kinds that have none. A string needs a picked point
    // here because its direction depends on which point is meant.
    if (string) {
        double dx, dy;
        if (!pickStringPoint(ctx, element, dx, dy)) return fail();
        reference = GEOangle(ox, oy, dx, dy);
    } else {
        reference = edit_elementAngle(element);
    }
    // Second test of HOR, for the cases the earlier block could not settle, such as an inner
    // string point; the reference is known by now.
    if (SYShasSwitch(argc, argv, "HOR")) return finish(horizon - reference);
    edit_print(ctx, "ROT", 3);
    double p1x = 0, p1y = 0, p2x = 0, p2y = 0;
    int status = cmdlib_askCoordinate(ctx, &p1x, &p1y, 0);
    if (status == 5 || status == 0) return finish(horizon - reference);
    edit_print(ctx, "ROT", 4);
    status = cmdlib_askCoordinate(ctx, &p2x, &p2y, 0);
    // With only the first point given, the direction runs from the open point to it; with both, it
    // runs from the first to the second.
    if (status == 5 || status == 0) return finish(GEOangle(ox, oy, p1x, p1y) - reference);
    return finish(GEOangle(p1x, p1y, p2x, p2y) - reference);
}
