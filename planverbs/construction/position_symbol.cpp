// PositionSymbol: a symbol placed into the open object at a picked position and direction. With /X or /Y the
// symbol's definition is stretched along and across its direction by the picked points and placed as loose
// geometry. With RUBBERBAND a copy of the definition follows the pointer while the position is picked and
// turns with it while the direction is picked; the copy lives in the aids' segment only while the command runs.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "annotation/class_elements.h"
#include "edit.h"
#include "construction/cons_common.h"
#include "editing/edit_transform.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr uint16_t kAidSegment = 0xfffd;
constexpr uint16_t kSymbolSegment = 0xfffe;
constexpr double kPi = 3.141592653589793;

struct Run {
    WorkFile* ctx;
    bool stretchX = false, stretchY = false, rubber = false;
    int number = 0;
    unsigned refX = 0, refY = 0;
    // The preview: the copy in the aids' plan and the band that moves or turns it.
    DBObject* copy = nullptr;
    RubberBand* band = nullptr;
    bool turning = false;

    DBObject* definition(int n) const {
        DBSegment* s = DBsegmentFromID(ctx, kSymbolSegment);
        return s ? DBobjectFromID2(s, static_cast<uint32_t>(std::abs(n)) & 0xffffu, 0x40000000u) : nullptr;
    }
    // A stretch needs the definition and its reference size; otherwise the number is dropped (0).
    void checkNumber() {
        if (!(stretchX || stretchY) || number == 0) return;
        number = -std::abs(number);
        DBObject* def = definition(number);
        refX = def ? DBinfoElementOfObjectByNameAsUSHORT(def, "RefX") : 0;
        refY = def ? DBinfoElementOfObjectByNameAsUSHORT(def, "RefY") : 0;
        if (!def || (stretchX && refX == 0) || (stretchY && refY == 0)) {
            cons_show(ctx, "POSSY", 104);
            number = 0;
        }
    }
    void stopBand() {
        if (!band) return;
        if (turning)
            DBrubberbandRotateStop(ctx, band, 1);
        else
            DBrubberbandMoveStop(ctx, band, 1);
        band = nullptr;
    }
    // Every way out after the preview was made stops its band and deletes the copy.
    void dropPreview() {
        stopBand();
        if (copy) DBdeleteObject(copy);
        copy = nullptr;
    }
    // The copy of the definition in the aids' plan, moving from the view's centre; false when any part of it
    // cannot be had.
    bool startPreview(double* cx, double* cy) {
        DBSegment* s = DBsegmentFromID(ctx, kAidSegment);
        if (!s) s = DBaddSegment(ctx, kAidSegment);
        if (!s) return false;
        DBPlan* plan = DBfirstPlanOfSegment(s);
        if (!plan) plan = DBaddPlan(s, "Temp", 1, 0.0, 0.0, 500.0, 1.0, 1.0, "SYSTEM\\", 1, 0, 0, 7, "", 0.01);
        DBObject* def = definition(number);
        if (!plan || !def || DBgetViewParameter(ctx, -2, 1, cx, cy, nullptr, 0) != 0) return false;
        copy = DBcopyObject(def, plan, 500.0, 500.0, 1.0, *cx, *cy, 0.0, 0.0, 1);
        if (!copy) return false;
        DBItem* list[1] = {copy};
        band = DBrubberbandMoveStart(ctx, list, 1, 1, *cx, *cy);
        turning = false;
        return band != nullptr;
    }
    void startTurning(double x, double y) {
        DBItem* list[1] = {copy};
        if (refX != 0)
            band = DBrubberbandRotateStart(ctx, list, 1, 4, 0.0, x, y, 0.0, 0.0, refX * 0.00001 * 500);
        else
            band = DBrubberbandRotateStart(ctx, list, 1, 1, 0.0, x, y, 0.0, 0.0, 0.0);
        turning = true;
    }
};

bool ask(WorkFile* ctx, int message, int extra, double* x, double* y) {
    return raba_askCoordinate(ctx, "POSSY", message, extra, false, nullptr, x, y);
}

double planScale(DBObject* o) {
    ObjectSettings os{};
    PlanSettings ps{};
    if (DBreturnObjectSettings(o, &os, 1) != 0 || !os.plan || DBreturnPlanSettings(os.plan, &ps, 1) != 0) return 1.0;
    return ps.scale;
}
} // namespace

TERVALO_EXPORT CommandResult PositionSymbol(int argc, char** argv, WorkFile* ctx) {
    Run run{ctx};
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        if ((w[0] == '-' || w[0] == '/') && (w[1] == 'h' || w[1] == 'H')) {
            cons_show(ctx, "POSSY", 1);
            return 0;
        }
        if (w[0] == '/' && (w[1] == 'x' || w[1] == 'X')) run.stretchX = true;
        if (w[0] == '/' && (w[1] == 'y' || w[1] == 'Y')) run.stretchY = true;
    }
    run.rubber = SYShasSwitch(argc, argv, "RUBBERBAND") != 0;
    double fixedAngle = 0.0;
    int angleGiven = SYShasValueSwitchAngle(argc, argv, "ANGLE", &fixedAngle, ctx, 1);
    if (angleGiven < 0) return 1;
    const char* name = SYShasValueSwitchText(argc, argv, "NAME");
    raba_takeToleranceFromPlan(ctx);

    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    DBtransactionStartNamed(ctx, "PositionSymbol");
    auto end = [&](CommandResult r) {
        run.dropPreview();
        DBtransactionEnd(ctx);
        return r;
    };
    if (name) {
        char tail = 0;
        if (std::sscanf(name, "%d %c", &run.number, &tail) != 1 &&
            sym_findClassSymbolDefinition(ctx, object, name, &run.number) != 0) {
            SYSmessageEx(ctx, "POSSY", 9, 1, nullptr);
            return end(2);
        }
    } else if (argc > 0 && argv[0]) {
        run.number = std::atoi(argv[0]);
    }
    run.checkNumber();
    while (run.number == 0) {
        if (!raba_askNumberInt(ctx, "POSSY", 2, &run.number)) return end(1);
        run.checkNumber();
    }

    double cx = 0.0, cy = 0.0;
    if (run.rubber && !run.startPreview(&cx, &cy)) return end(1);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
    if (!ask(ctx, 3, 2, &x1, &y1)) return end(1);
    if (run.copy) {
        run.stopBand();
        edit_transformObject(run.copy, 1, 1, 1, x1 - cx, y1 - cy, 0, 0);
    }
    bool askDirection = angleGiven == 0 || run.stretchX || run.stretchY;
    if (askDirection) {
        if (run.copy) run.startTurning(x1, y1);
        if (!ask(ctx, run.stretchX ? 5 : 4, 8, &x2, &y2)) return end(1);
        run.stopBand();
    }
    if (run.stretchY) {
        if (run.stretchX) {
            if (!ask(ctx, 7, 8, &x3, &y3)) {
                // No height point: the direction point gives the height across the reference direction, its
                // foot on that line the length along it.
                x3 = x2, y3 = y2;
                double h = DBgetHorizont(ctx, nullptr, 0);
                GEOperpendicularToLine(x3, y3, x1, y1, x1 + std::cos(h), y1 + std::sin(h), &x2, &y2, nullptr);
            }
        } else if (!ask(ctx, 6, 8, &x3, &y3)) {
            return end(1);
        }
    }
    run.dropPreview();

    double angle = angleGiven > 0 ? fixedAngle : raba_bearing(x1, y1, x2, y2);
    double sx = planScale(object), sy = sx;
    if (run.stretchX) sx = raba_distance(x1, y1, x2, y2) * 100000.0 / run.refX;
    if (run.stretchY) {
        sy = raba_distancePointLine(x3, y3, x1, y1, x2, y2) * 100000.0 / run.refY;
        if (GEOdiffAngles(raba_bearing(x1, y1, x2, y2), raba_bearing(x1, y1, x3, y3)) > kPi) sy = -sy;
    }
    // A stretch by picked points that coincide would place a symbol of no width or height.
    bool placed = false;
    if (std::isfinite(sx) && std::isfinite(sy) && sx != 0 && sy != 0) {
        if (run.number < 0) {
            placed = raba_copySymbolGeometry(static_cast<int16_t>(-run.number), x1, y1, angle, sx, sy, object);
        } else if (DBSymbol* s = DBaddSymbol(object, run.number, x1, y1, 0, static_cast<float>(angle), 1.0f)) {
            DBsetOpenElement(ctx, s);
            placed = true;
        }
    }
    if (!placed) {
        cons_show(ctx, "POSSY", 105);
        return end(1);
    }
    return end(0);
}
