// Symbol placement: EndSymbols (a symbol at each end of the open string, turned along it), SymbolHorizontal
// (a symbol at a point in the reference direction) and SymbolParallel (a symbol at a point or at the open
// element, turned by a typed angle, the reference direction, two picked points or the element's direction).
// A positive number is a symbol element of the loaded symbol table; a negative number -n copies the
// compound symbol, the definition object n of segment 65534, into the open object.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "annotation/anno_common.h"
#include "edit.h"
#include "annotation/class_elements.h"
#include "annotation/text_common.h"
#include "support/raba/raba.h"
#include "support/textgeom.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// Places symbol `number` into the object: a symbol element, or the copied compound symbol (error 109 when
// its definition is missing: the failure result, nothing placed).
bool placeSymbol(WorkFile* ctx, DBObject* object, int number, double x, double y, double z, double angle,
                 float factor) {
    if (number > 0) {
        DBSymbol* s = DBaddSymbol(object, number, x, y, z, static_cast<float>(angle), factor);
        if (!s) {
            SYSerrorMessage(ctx, 109);
            return false;
        }
        DBsetOpenElement(ctx, s);
        return true;
    }
    if (cmdlib_copyElementsWithInfo(static_cast<int16_t>(-number), x, y, angle, 1.0, 1.0, object, nullptr,
                                    nullptr) != 0) {
        SYSerrorMessage(ctx, 109);
        return false;
    }
    return true;
}

// One position: its input kind, 5 for a break-off, 0 when no position was given (a typed text).
int askPoint(WorkFile* ctx, double* x, double* y) {
    int kind = 0;
    uint32_t mode = (getEcho(ctx) & ECHO_SILENT) ? 2u : 0u;
    if (SYSgetCoordinate(ctx, &kind, x, y, mode) & 1) return kind;
    return kind == 5 ? 5 : 0;
}

// A typed answer of up to `size` characters after the message; false when nothing was typed.
bool askAnswer(WorkFile* ctx, const char* section, int number, char* buffer, int size) {
    SYSmessageShow(ctx, section, number);
    buffer[0] = '\0';
    if (IOgetText(ctx, buffer, size) < 0) buffer[0] = '\0';
    const char* p = buffer;
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p != '\0';
}

// The direction of the string at one end: the tangent of an arc piece in the string's direction, or the
// direction of the straight piece. `a` is the end, `b` its neighbour and `c` the point beyond (arcs only).
double endDirection(DBPoint* a, DBPoint* b, DBPoint* c, bool atStart) {
    double ax, ay, bx, by, cx, cy;
    if (!anno_pointXY(a, ax, ay) || !anno_pointXY(b, bx, by)) return 0;
    if (c && anno_pointXY(c, cx, cy)) {
        double r, mx, my;
        // The arc in the string's order: from the end at the start, towards it at the end.
        int ok = atStart ? GEOarcFrom3Points(ax, ay, bx, by, cx, cy, &r, &mx, &my)
                         : GEOarcFrom3Points(cx, cy, bx, by, ax, ay, &r, &mx, &my);
        if (ok == 0) {
            double radial = std::atan2(ay - my, ax - mx);
            return GEOnormAngle(r >= 0 ? radial + kPi / 2 : radial - kPi / 2);
        }
    }
    // atan2 in place of atan(dy / dx): two coincident points give 0 instead of an undefined angle.
    return atStart ? GEOnormAngle(std::atan2(by - ay, bx - ax)) : GEOnormAngle(std::atan2(ay - by, ax - bx));
}
} // namespace

TERVALO_EXPORT CommandResult EndSymbols(int argc, char** argv, WorkFile* ctx) {
    const char* section = "EndSymbols";
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, section, 1);
        return 0;
    }
    DBObject* object = anno_openObject(ctx);
    if (!object) return 1;
    auto* string = DBcast<DBString>(DBgetOpenElement(ctx));
    if (!string) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    int numbers[2];
    const char* names[2] = {"STARTSYMBOL", "ENDSYMBOL"};
    for (int i = 0; i < 2; ++i) {
        if (SYShasValueSwitchInt(argc, argv, names[i], &numbers[i]) > 0) continue;
        char answer[11];
        if (!askAnswer(ctx, section, 2 + i, answer, sizeof answer)) return 1;
        numbers[i] = std::atoi(answer);
    }
    DBPoint* p0 = DBfirstPointOfString(string);
    DBPoint* p1 = p0 ? DBnextPointOfString(p0) : nullptr;
    DBPoint* pn = DBlastPointOfString(string);
    DBPoint* pm = pn ? DBpreviousPointOfString(pn) : nullptr;
    if (!p1 || !pm) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    double start = endDirection(p0, p1, anno_linkCode(p1) == 2 ? DBnextPointOfString(p1) : nullptr, true);
    // The last piece is an arc when the last point and the one before it both carry code 2 (a straight piece
    // after an arc leaves only the one before with code 2, and is no arc).
    bool endArc = anno_linkCode(pm) == 2 && anno_linkCode(pn) == 2;
    double end = endDirection(pn, pm, endArc ? DBpreviousPointOfString(pm) : nullptr, false);
    double x0, y0, xn, yn;
    anno_pointXY(p0, x0, y0);
    anno_pointXY(pn, xn, yn);
    DBtransactionStartNamed(ctx, "EndSymbols");
    bool ok = anno_prepareObject(ctx, object) && placeSymbol(ctx, object, numbers[0], x0, y0, 0, start, 0) &&
              placeSymbol(ctx, object, numbers[1], xn, yn, 0, end, 0);
    DBtransactionEnd(ctx);
    DBsetOpenElement(ctx, string);
    return ok ? 0 : 1;
}

TERVALO_EXPORT CommandResult SymbolHorizontal(int argc, char** argv, WorkFile* ctx) {
    const char* section = "FHO";
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, section, 1);
        return 0;
    }
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    int number = 0;
    int32_t nam = 0;
    if (argc == 0) {
        char answer[9];
        askAnswer(ctx, section, 4, answer, sizeof answer);
        number = std::atoi(answer);
    } else if (SYShasValueSwitchLong(argc, argv, "NAM", &nam) > 0) {
        number = nam;
    } else if (const char* name = SYShasValueSwitchText(argc, argv, "NAME")) {
        if (sym_findClassSymbolDefinition(ctx, object, name, &number) != 0) {
            SYSmessageEx(ctx, section, 5, MSG_WARNING, nullptr, name);
            return 2;
        }
    } else {
        number = std::atoi(argv[0]);
    }
    if (number == 0) {
        SYSmessageShow(ctx, section, 3);
        return 1;
    }
    DBtransactionStartNamed(ctx, "SymbolHorizontal");
    if (!anno_prepareObject(ctx, object)) {
        DBtransactionEnd(ctx);
        return 1;
    }
    double x = 0, y = 0;
    bool hasX = SYShasValueSwitchDouble(argc, argv, "X", &x) > 0;
    bool hasY = SYShasValueSwitchDouble(argc, argv, "Y", &y) > 0;
    if (!hasX || !hasY) {
        SYSmessageShow(ctx, section, 2);
        int kind = askPoint(ctx, &x, &y);
        if (kind == 0 || kind == 5) {
            DBtransactionEnd(ctx);
            return 1;
        }
    }
    double angle = DBgetHorizont(ctx, nullptr);
    double z = 0;
    if (SYShasValueSwitchDouble(argc, argv, "Z", &z) <= 0) z = DBgetVariableDouble(ctx, "Z", 0.0, 8);
    bool ok = placeSymbol(ctx, object, number, x, y, number > 0 ? z : 0, angle, 1);
    if (ok && number > 0) DBsetOpenPoint(ctx, nullptr);
    DBtransactionEnd(ctx);
    return ok ? 0 : 1;
}


TERVALO_EXPORT CommandResult SymbolParallel(int argc, char** argv, WorkFile* ctx) {
    const char* section = "SYMBOL";
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, section, 1);
        return 1;
    }
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    int number = 0;
    if (const char* name = SYShasValueSwitchText(argc, argv, "NAME")) {
        if (sym_findClassSymbolDefinition(ctx, object, name, &number) != 0 && std::sscanf(name, "%d", &number) != 1) {
            SYSmessageEx(ctx, "FPA", 1, MSG_WARNING, nullptr, name);
            return 2;
        }
    } else {
        const char* first = SYSgetNormalArg(argc, argv, 1);
        number = first ? std::atoi(first) : 0;
        if (number == 0) {
            char answer[9];
            if (!askAnswer(ctx, section, 2, answer, sizeof answer)) return 1;
            number = std::atoi(answer);
        }
    }
    double x = 0, y = 0, angle = 0;
    if (SYShasSwitch(argc, argv, "REFPoint")) {
        DBElement* open = DBgetOpenElement(ctx);
        if (!open || !text_referenceOf(ctx, open, x, y, angle)) return 0;
        double v = 0, s = DBgetTextScale(object);
        if (SYShasValueSwitchDouble(argc, argv, "OFFSETALPHA", &v) > 0) angle += v * kPi / 180.0;
        if (SYShasValueSwitchDouble(argc, argv, "OFFSETX", &v) > 0) {
            x += v * s * 0.00001 * std::cos(angle);
            y += v * s * 0.00001 * std::sin(angle);
        }
        if (SYShasValueSwitchDouble(argc, argv, "OFFSETY", &v) > 0) {
            x += v * s * 0.00001 * std::cos(angle + kPi / 2);
            y += v * s * 0.00001 * std::sin(angle + kPi / 2);
        }
    } else {
        SYSmessageShow(ctx, section, 3);
        int kind = askPoint(ctx, &x, &y);
        if (kind == 0 || kind == 5) return 1;
        int given = SYShasValueSwitchAngle(argc, argv, "ANGLE", &angle, ctx, 1);
        if (given < 0) return 1;
        if (given > 0) {
            angle = GEOnormAngle(angle);
        } else if (SYShasSwitch(argc, argv, "HORIZONTAL")) {
            angle = DBgetHorizont(ctx, nullptr);
        } else if (SYShasSwitch(argc, argv, "2POINTS")) {
            SYSmessageShow(ctx, section, 6);
            double qx, qy;
            // Without the second point there is no direction: nothing is placed.
            int k = askPoint(ctx, &qx, &qy);
            if (k == 0 || k == 5) return 1;
            angle = raba_bearing(x, y, qx, qy);
        } else {
            SYSmessageShow(ctx, section, 4);
            double q1x, q1y, q2x, q2y;
            int k1 = askPoint(ctx, &q1x, &q1y);
            if (k1 == 0) return 1;
            if (k1 == 5) {
                angle = DBgetHorizont(ctx, nullptr);
            } else {
                SYSmessageShow(ctx, section, 5);
                int k2 = askPoint(ctx, &q2x, &q2y);
                if (k2 == 0) return 1;
                angle = k2 == 5 ? GEOdiffAngles(raba_bearing(x, y, q1x, q1y), DBgetHorizont(ctx, nullptr))
                                : raba_bearing(q1x, q1y, q2x, q2y);
            }
        }
    }
    DBtransactionStartNamed(ctx, "SymbolParallel");
    bool ok = anno_prepareObject(ctx, object) && placeSymbol(ctx, object, number, x, y, 0, angle, 1);
    DBtransactionEnd(ctx);
    return ok ? 0 : 1;
}
