// MoveElement, MoveObject and ScaleObject: the open element, the open or selected objects, moved by fixed
// values or to a picked position, or scaled about a centre. Every change goes through the core's element
// transform; each command is one undo step, and objects of plans that may not be written are refused before
// anything moves.
//
// Run by text, a position is a "#P x y" line; MoveObject also takes a typed line of two numbers as the move
// vector itself.
#include <cmath>
#include <cstdio>
#include <vector>

#include "editing/edit_common.h"
#include "editing/edit_transform.h"
#include "support/cmdlib.h"
#include "support/raba/coordinput.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

bool finite(double a, double b) {
    return std::isfinite(a) && std::isfinite(b);
}

// The move rubber band on the element that owns the open point: texts and symbols with their angle.
RubberBand* startElementBand(WorkFile* ctx, DBElement* element, double px, double py) {
    // The band calls take an item list with its count, so the single element is wrapped in an
    // array of one.
    DBItem* items[1] = {element};
    int kind = DBreturnPointerTyp(element);
    if (kind == PT_TEXT) {
        TextSettings t{};
        DBreturnTextSettings(static_cast<DBText*>(element), &t, 1);
        return DBrubberbandMoveStartEx(ctx, items, 1, 4, px, py, t.angle);
    }
    if (kind == PT_SYMBOL) {
        SymbolSettings s{};
        DBreturnSymbolSettings(static_cast<DBSymbol*>(element), &s, 1);
        return DBrubberbandMoveStartEx(ctx, items, 1, 4, px, py, s.angle);
    }
    return DBrubberbandMoveStart(ctx, items, 1, 1, px, py);
}

// Applies the shift graphic element by graphic element, with both scale factors at 1, so sizes
// stay as they are. The caller must have prepared the object and checked the vector, since nothing
// is tested here.
void translateGraphics(DBObject* object, double dx, double dy) {
    for (DBElement* e = DBfirstGraphicalElementOfObject(object); e; e = DBnextGraphicalElementOfObject(e))
        DBmoveElement(e, 1, 1, 1, dx, dy, 0, 0);
}
} // namespace

TERVALO_EXPORT CommandResult MoveElement(int argc, char** argv, WorkFile* ctx) {
    if (cmdlib_findArg(argc, argv, "/h") || cmdlib_findArg(argc, argv, "-h")) {
        edit_print(ctx, "MEL", 1);
        return 0;
    }
    DBPoint* open = DBgetOpenPoint(ctx);
    double px, py;
    // The open point is the reference that is to land on the target. This check comes before the
    // transaction starts, so its return needs no DBtransactionEnd.
    if (!open || !edit_pointXY(open, px, py)) {
        SYSerrorMessage(ctx, 107);
        return 1;
    }
    DBElement* element = DBgetOpenElement(ctx);
    // Without an open element the one that owns the open point is moved.
    if (!element) element = DBownerOfPoint(open);
    double tx = 0, ty = 0;
    // Both switches are needed. X alone counts as no target, and the code goes on to the delta
    // switches or the question.
    bool haveTarget = SYShasValueSwitchDouble(argc, argv, "X", &tx) > 0 && SYShasValueSwitchDouble(argc, argv, "Y", &ty) > 0;
    if (haveTarget && !finite(tx, ty)) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    // Preparing before the transaction means a refused element opens no undo step. From the next
    // line on, each return has to end the transaction first.
    if (!edit_prepareElement(ctx, element)) return 1;
    DBtransactionStartNamed(ctx, "MoveElement");
    if (!haveTarget) {
        double dx = 0, dy = 0;
        if (SYShasValueSwitchDouble(argc, argv, "DELTA_X", &dx) > 0 &&
            SYShasValueSwitchDouble(argc, argv, "DELTA_Y", &dy) > 0) {
            double rot = 0, degrees = 0;
            bool turned = SYShasValueSwitchDouble(argc, argv, "ALPHA", &rot) > 0;
            // ANGLE is in degrees and read after ALPHA, so it wins when both are given: 90 / 180 *
            // kPi gives about 1.5708. ALPHA goes to the rotation unconverted.
            if (SYShasValueSwitchDouble(argc, argv, "ANGLE", &degrees) > 0) {
                rot = degrees / 180.0 * kPi;
                turned = true;
            }
            if (!finite(dx, dy) || !std::isfinite(rot)) {
                SYSerrorMessage(ctx, 108);
                DBtransactionEnd(ctx);
                return 1;
            }
            // Only the move vector is turned, not the element. A delta of (10, 0) with ANGLE 90
            // stays 10 long but points along the other axis.
            if (turned) GEOrotate(rot, &dx, &dy);
            // The delta becomes a target position so that all three ways of input share the check
            // and the move below, where px and py are subtracted again.
            tx = px + dx;
            ty = py + dy;
        } else {
            if (!(getEcho(ctx) & 0x200) && !SYShasSwitch(argc, argv, "SILENT")) edit_print(ctx, "MEL", 2);
            RubberBand* band = SYShasSwitch(argc, argv, "RUBBERBAND") ? startElementBand(ctx, DBownerOfPoint(open), px, py) : nullptr;
            int status = cmdlib_askCoordinate(ctx, &tx, &ty, 1);
            // The band is stopped before the status is looked at, so it also disappears when no
            // position was given.
            if (band) DBrubberbandMoveStop(ctx, band, 1);
            if (status == 0 || status == 5) {
                DBtransactionEnd(ctx);
                return 1;
            }
        }
    }
    // The test gets the same factors and offset as the move. With the open point at x = 40 and X
    // given as 100, the offset is 60.
    if (edit_refuseInfinite(ctx, element, 1, 1, tx - px, ty - py)) {
        DBtransactionEnd(ctx);
        return 1;
    }
    DBmoveElement(element, 1, 1, 1, tx - px, ty - py, 0, 0);
    DBtransactionEnd(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult MoveObject(int argc, char** argv, WorkFile* ctx) {
    if (cmdlib_findArg(argc, argv, "/h")) {
        edit_print(ctx, "MOB", 1);
        return 0;
    }
    // Here the transaction starts before the checks, so every exit below must end it, including
    // the one for a missing open point.
    DBtransactionStartNamed(ctx, "MoveObject");
    DBPoint* open = DBgetOpenPoint(ctx);
    double px, py;
    if (!open || !edit_pointXY(open, px, py)) {
        SYSerrorMessage(ctx, 107);
        DBtransactionEnd(ctx);
        return 1;
    }
    bool selection = SYShasSwitch(argc, argv, "SELECTIONLIST") != 0;
    DBObject* object = DBgetOpenObject(ctx);
    // The command result is owned here and freed at once. SETWINDOW has an effect only together
    // with SELECTIONLIST.
    if (selection && SYShasSwitch(argc, argv, "SETWINDOW")) CR_free(SYSdispatchBefehl(ctx, "SetWindow /SEL"));
    edit_print(ctx, "MOB", 2);
    // Declared outside the block below so that the item array still exists while the band is
    // running.
    std::vector<DBItem*> banded;
    RubberBand* band = nullptr;
    if (SYShasSwitch(argc, argv, "RUBBERBAND")) {
        if (selection) {
            for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
                banded.push_back(o);
        } else if (object) {
            banded.push_back(object);
        }
        band = DBrubberbandMoveStart(ctx, banded.data(), static_cast<int>(banded.size()), 1, px, py);
    }
    char typed[128] = "";
    double x = 0, y = 0, dx = 0, dy = 0;
    // Status 0 leaves the typed line in the buffer, 5 ends the command without a move, and other
    // values mean that x and y hold a picked position.
    int status = cmdlib_inputCoordinate(ctx, &x, &y, 1, typed);
    if (band) DBrubberbandMoveStop(ctx, band, 1);
    bool ok = true;
    if (status == 0) {
        // Both numbers must convert: "12.5 -3" gives the vector (12.5, -3), while "12.5" alone is
        // refused. The line is the vector itself, so the open point is not subtracted.
        ok = std::sscanf(typed, "%lf %lf", &dx, &dy) == 2;
    } else if (status == 5) {
        ok = false;
    } else {
        // A pick at (130, 50) with the open point at (100, 60) moves by (30, -10).
        dx = x - px;
        dy = y - py;
    }
    // Needed for typed input too, because sscanf accepts words such as "inf" and "nan" as numbers.
    if (ok && !finite(dx, dy)) {
        SYSerrorMessage(ctx, 108);
        ok = false;
    }
    if (ok && (selection || object) && edit_refuseInfinite(ctx, selection ? nullptr : object, 1, 1, dx, dy))
        ok = false;
    // The condition reads as selection, or else object and its preparation; with neither a
    // selection nor an open object it fails. The whole selection is prepared before the first
    // element moves, so a refusal leaves no half-moved selection.
    if (ok && !(selection ? edit_prepareSelection(ctx) : object && edit_prepareObject(ctx, object))) ok = false;
    if (!ok) {
        DBtransactionEnd(ctx);
        return 1;
    }
    if (selection) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            translateGraphics(o, dx, dy);
    } else if (object) {
        translateGraphics(object, dx, dy);
    }
    DBtransactionEnd(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult ScaleObject(int argc, char** argv, WorkFile* ctx) {
    bool element = SYShasSwitch(argc, argv, "ELEMENT") != 0;
    DBObject* object = DBgetOpenObject(ctx);
    DBElement* openElement = DBgetOpenElement(ctx);
    DBItem* target = element ? static_cast<DBItem*>(openElement) : static_cast<DBItem*>(object);
    if (!target) return 1;
    ExtentRect ext{};
    if (DBreturnExtent(target, &ext, 1) != 0) return 1;
    // The middle of the extent is the default centre. The open point replaces it unless CENTER is
    // given.
    double cx = (ext.xmin + ext.xmax) * 0.5, cy = (ext.ymin + ext.ymax) * 0.5;
    DBPoint* open = DBgetOpenPoint(ctx);
    if (open && !SYShasSwitch(argc, argv, "CENTER")) edit_pointXY(open, cx, cy);
    double sx = 1, sy = 1, v = 0;
    double width = ext.xmax - ext.xmin, height = ext.ymax - ext.ymin;
    // Later switches overwrite earlier ones: FACTOR 2 with YFACTOR 3 gives sx = 2 and sy = 3. The
    // size switches below override both.
    if (SYShasValueSwitchDouble(argc, argv, "FACTOR", &v) > 0) sx = sy = v;
    if (SYShasValueSwitchDouble(argc, argv, "XFACTOR", &v) > 0) sx = v;
    if (SYShasValueSwitchDouble(argc, argv, "YFACTOR", &v) > 0) sy = v;
    // A size against an extent without width or height has no factor: refused without change.
    bool degenerate = false;
    // Turns a wanted size into a factor: XSIZE 50 on a width of 20 gives 2.5 for both axes,
    // XONLYSIZE 50 only for sx. A missing switch changes nothing, so a flat extent is refused only
    // when its zero side is asked for. The negated comparison also catches NaN.
    auto bySize = [&](const char* name, double extent, bool both, bool isX) {
        if (SYShasValueSwitchDouble(argc, argv, name, &v) <= 0) return;
        if (!(extent > 0)) {
            degenerate = true;
            return;
        }
        double f = v / extent;
        if (both)
            sx = sy = f;
        else if (isX)
            sx = f;
        else
            sy = f;
    };
    bySize("XSIZE", width, true, true);
    bySize("YSIZE", height, true, false);
    bySize("XONLYSIZE", width, false, true);
    bySize("YONLYSIZE", height, false, false);
    if (degenerate || !finite(sx, sy) || !finite(cx, cy)) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    // The offset (1 - s) * c keeps the centre in place, as a position p goes to s * p + (1 - s) *
    // c. With c = 10 and s = 3 the offset is -20: 10 stays 10 and 12 becomes 16.
    if (edit_refuseInfinite(ctx, target, sx, sy, (1 - sx) * cx, (1 - sy) * cy)) return 1;
    // Preparation works on objects, so for a single element its owner is prepared.
    DBObject* owner = element ? DBownerOfElement(openElement) : object;
    if (!edit_prepareObject(ctx, owner)) return 1;
    if (element)
        DBmoveElement(openElement, sx, sy, 1, (1 - sx) * cx, (1 - sy) * cy, 0, 0);
    else
        edit_transformObject(object, sx, sy, 1, (1 - sx) * cx, (1 - sy) * cy, 0, 0);
    return 0;
}
