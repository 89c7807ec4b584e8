// Flip: the open element, the open object or the selected objects reflected across an axis given by two
// points. String points and the positions of symbols and texts are reflected; by the mode of their kind
// symbols and texts also get their angle reflected (SWIP) or reflected and turned half round (ROTATE), texts
// moved so that they cover the reflected place. Works on the element records directly; one undo step.
//
// Run by text, the axis points are "#P x y" lines; "#CON" for the second point puts it in the reference
// direction from the first.
#include <cmath>
#include <cstring>
#include <vector>

#include "editing/edit_common.h"
#include "editing/edit_transform.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
enum MirrorMode { NONE = 0, SWIP = 1, ROTATE = 2 };

// Once edit_askMirrorAxis has succeeded, the two points are finite and differ, which the
// reflections rely on for a direction.
struct Axis {
    double ax, ay, bx, by;
};
struct Modes {
    int symbol = NONE, text = NONE;
};

void show(WorkFile* ctx, int n) {
    SYSmessageShow(ctx, "Flip", n);
}

// Words must match in full and in capitals; on any other word mode keeps its value and the caller
// reports the fault.
bool edit_parseMirrorMode(const char* word, int& mode) {
    if (!word) return false;
    if (std::strcmp(word, "NONE") == 0) mode = NONE;
    else if (std::strcmp(word, "SWIP") == 0) mode = SWIP;
    else if (std::strcmp(word, "ROTATE") == 0) mode = ROTATE;
    else return false;
    return true;
}

bool edit_askMirrorAxis(WorkFile* ctx, Axis& axis) {
    int status = 0;
    int r = SYSgetCoordinate(ctx, &status, &axis.ax, &axis.ay, 0x8201u, edit_text("Flip", 2), 8);
    if (!(r & 1) || status == 5) return false;
    r = SYSgetCoordinate(ctx, &status, &axis.bx, &axis.by, 0x8201u, edit_text("Flip", 3), 8);
    if (status == 5) {
        // Ended instead of a second point: the axis runs in the reference direction.
        double h = DBgetHorizont(ctx, nullptr);
        // The step is as long as the first point's distance from the origin, so it is not lost to
        // rounding beside large coordinates. From (3000, 4000) with direction 0 the second point
        // is (8000, 4000); at the origin a step of 1 stands in, as 0 would give no axis.
        double d = std::hypot(axis.ax, axis.ay);
        if (d == 0) d = 1;
        axis.bx = axis.ax + d * std::cos(h);
        axis.by = axis.ay + d * std::sin(h);
    } else if (!(r & 1)) {
        return false;
    }
    // Covers typed points as well as the computed one, whose step can overflow.
    if (!std::isfinite(axis.bx) || !std::isfinite(axis.by) || !std::isfinite(axis.ax) || !std::isfinite(axis.ay))
        return false;
    if (axis.ax == axis.bx && axis.ay == axis.by) {
        show(ctx, 4);
        return false;
    }
    return true;
}

// Goes from the point to the foot of its perpendicular on the axis and as far again beyond. With
// the x axis as mirror, (3, 2) has its foot at (3, 0) and lands on (3, -2); a point on the axis
// stays put.
void edit_mirrorPoint(const Axis& a, double& x, double& y) {
    double fx, fy;
    GEOperpendicularToLine(x, y, a.ax, a.ay, a.bx, a.by, &fx, &fy, nullptr);
    x += 2 * (fx - x);
    y += 2 * (fy - y);
}

// Reflection turns a direction into twice the axis angle minus itself: with an axis at 90 degrees,
// 30 becomes 150. Swapping the axis points adds a full turn to the doubled angle and so changes
// nothing.
double edit_mirrorAngle(const Axis& a, double angle) {
    double b = GEOangleFromStraightToXAxe(a.ax, a.ay, a.bx, a.by);
    return GEOnormAngle(2 * b - angle);
}

// Gives the size of the text in plan units for mirrorText, which needs it to shift the position. A
// false return has already shown its message.
bool edit_textExtent(WorkFile* ctx, DBText* text, const TextSettings& t, double& length, double& height) {
    double scale = DBgetTextScale(DBownerOfElement(text));
    height = t.size * 0.01 * scale * 0.001;
    // A length stored with the text is used as it is; otherwise the expanded text has to be
    // measured.
    if (t.length > 0) {
        length = t.length;
        return true;
    }
    std::vector<char> buffer(200);
    for (;;) {
        int size = static_cast<int>(buffer.size());
        if (DBreturnExpandedText(text, &size, buffer.data()) != 0) {
            show(ctx, 9);
            return false;
        }
        // A result that fills the buffer to its last usable place may be cut off, so the text is
        // read again with 200 bytes more. With 200 bytes, a size up to 198 is accepted.
        if (size < static_cast<int>(buffer.size()) - 1) break;
        try {
            buffer.resize(buffer.size() + 200);
        } catch (...) {
            SYSerrorMessage(ctx, 407);
            return false;
        }
    }
    DBSegment* metrics = DBsegmentFromID(ctx, 0xFFFC);
    if (!metrics) {
        show(ctx, 12);
        return false;
    }
    double n = DBcalculateTextLen(metrics, buffer.data(), t.font, nullptr, nullptr);
    // The factor equals 0.01 * 0.001 / 256: the two factors of the height above and a further
    // division by 256 for the measured width.
    length = n * scale * t.size * 3.90625e-08;
    return true;
}

// Reflects x and y of each point and writes z back as read. A point that cannot be read stops the
// walk, with the points before it already changed.
bool mirrorString(WorkFile* ctx, const Axis& axis, DBElement* string) {
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        PointSettings s{};
        if (DBreturnPointSettings(p, &s, 1) != 0) {
            show(ctx, 7);
            return false;
        }
        edit_mirrorPoint(axis, s.x, s.y);
        DBmodifyPointSettings(p, PM_COORDS, &s, 1);
    }
    return true;
}

bool mirrorSymbol(WorkFile* ctx, const Axis& axis, DBSymbol* symbol, int mode) {
    SymbolSettings s{};
    if (DBreturnSymbolSettings(symbol, &s, 1) != 0) {
        show(ctx, 8);
        return false;
    }
    edit_mirrorPoint(axis, s.x, s.y);
    // The mask grows only with a mode, so under NONE the symbol moves but its stored angle is not
    // written.
    uint32_t mask = SM_POSITION;
    if (mode != NONE) {
        double a = edit_mirrorAngle(axis, s.angle);
        // The extra half turn comes after the reflection: an angle of 150 degrees becomes 330.
        if (mode == ROTATE) a = GEOnormAngle(a + kPi);
        s.angle = static_cast<float>(a);
        mask |= SM_ANGLE;
    }
    if (DBmodifySymbolSettings(symbol, mask, &s, 1) != 0) {
        show(ctx, 8);
        return false;
    }
    return true;
}

// The text itself is never drawn mirrored, so the reflected position alone would put it beside its
// reflected place. Both modes therefore also shift it, SWIP by its height and ROTATE by its
// length.
bool mirrorText(WorkFile* ctx, const Axis& axis, DBText* text, int mode) {
    TextSettings t{};
    if (DBreturnTextSettings(text, &t, 1) != 0) {
        show(ctx, 9);
        return false;
    }
    edit_mirrorPoint(axis, t.x, t.y);
    uint32_t mask = TM_POSITION;
    if (mode != NONE) {
        double alpha = edit_mirrorAngle(axis, t.angle);
        mask |= TM_ANGLES;
        double length = 0, height = 0;
        // Measured before anything is written, so a failure here leaves this text unchanged.
        if (!edit_textExtent(ctx, text, t, length, height)) return false;
        if (mode == SWIP) {
            // This direction is a quarter turn clockwise from the text. Mirrored in the x axis, a
            // text of height 1 at (5, 2) goes to (5, -2) and on to (5, -3), and so covers -3 to -2
            // in y, the reflection of 2 to 3.
            double d = alpha + 3 * kPi / 2;
            t.x += height * std::cos(d);
            t.y += height * std::sin(d);
        } else {
            alpha = GEOnormAngle(alpha + kPi);
            int just = t.mode & 7;
            // The side the text runs to from its position has changed, so the position moves to
            // the other end. Mirrored in the y axis, a text with value 1, length 4 and angle 0 at
            // (2, 0) goes to (-2, 0) and then to (-6, 0), covering -6 to -2. Values other than 1
            // and 2 need no shift.
            double shift = just == 1 ? -length : just == 2 ? length : 0;
            t.x += shift * std::cos(alpha);
            t.y += shift * std::sin(alpha);
        }
        t.angle = static_cast<float>(alpha);
    }
    if (DBmodifyTextSettings(text, mask, &t, 1) != 0) {
        show(ctx, 9);
        return false;
    }
    return true;
}

bool edit_mirrorElement(WorkFile* ctx, const Axis& axis, DBElement* e, const Modes& m) {
    switch (DBreturnPointerTyp(e)) {
    case PT_SYMBOL:
        return mirrorSymbol(ctx, axis, static_cast<DBSymbol*>(e), m.symbol);
    case PT_TEXT:
        return mirrorText(ctx, axis, static_cast<DBText*>(e), m.text);
    case PT_STRING:
        return mirrorString(ctx, axis, e);
    // Other element types are left as they are and count as done, so they do not stop the walk
    // over an object.
    default:
        return true;
    }
}

// Stops at the first element that fails and passes this on, so elements before it are already
// reflected.
bool edit_mirrorObject(WorkFile* ctx, const Axis& axis, DBObject* o, const Modes& m) {
    for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
        if (!edit_mirrorElement(ctx, axis, e, m)) return false;
    return true;
}

bool edit_mirrorSelection(WorkFile* ctx, const Axis& axis, const Modes& m) {
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        if (!edit_mirrorObject(ctx, axis, o, m)) return false;
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult Flip(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        show(ctx, 1);
        return 0;
    }
    bool element = SYShasSwitch(argc, argv, "ELEMENT") != 0;
    bool selection = SYShasSwitch(argc, argv, "SELECTION") != 0;
    // Faults in the switches are gathered, so that one call reports them all before it gives up.
    bool failed = false;
    if (element && selection) {
        show(ctx, 6);
        failed = true;
    }
    Modes modes;
    // A missing switch yields null and leaves the mode at NONE, which is not a fault.
    if (const char* v = SYShasValueSwitchText(argc, argv, "MODE_SYMBOL"); v && !edit_parseMirrorMode(v, modes.symbol)) {
        show(ctx, 10);
        failed = true;
    }
    if (const char* v = SYShasValueSwitchText(argc, argv, "MODE_TEXT"); v && !edit_parseMirrorMode(v, modes.text)) {
        show(ctx, 11);
        failed = true;
    }
    if (failed) return 1;
    DBElement* open = DBgetOpenElement(ctx);
    DBObject* object = DBgetOpenObject(ctx);
    if (element && !open) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    // Without ELEMENT or SELECTION the command works on the open object, so one must exist.
    if (!element && !selection && !object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    Axis axis{};
    if (!edit_askMirrorAxis(ctx, axis)) return 1;
    // A reflection far beyond the doubles (a distant axis) is refused before anything changes.
    DBItem* target = element     ? static_cast<DBItem*>(open)
                     : selection ? nullptr
                                 : static_cast<DBItem*>(object);
    // The trial uses the same edit_mirrorPoint as the real run, and it must come before the
    // objects are prepared. The null target stands for the selection.
    if (edit_refuseNotFinite(ctx, target, [&](double& x, double& y) { edit_mirrorPoint(axis, x, y); }))
        return 1;
    // Preparation has to cover the same target that is changed below, and comes before the first
    // change.
    bool ok = element ? edit_prepareElement(ctx, open)
                      : selection ? edit_prepareSelection(ctx) : edit_prepareObject(ctx, object);
    if (!ok) return 1;
    if (element) ok = edit_mirrorElement(ctx, axis, open, modes);
    else if (selection) ok = edit_mirrorSelection(ctx, axis, modes);
    else ok = edit_mirrorObject(ctx, axis, object, modes);
    return ok ? 0 : 1;
}
