// Transform: applies the plane transformation of a set of pass points ("TRA,n,x1,y1,x2,y2,...", as
// SetTransformation /RETURNIT gives them) to work-file geometry, to one coordinate pair, gives its
// parameters, or installs the pass points as the digitiser's input transformation.
//
// A transformation of several objects runs in one named transaction, and every object is kept before it
// changes, so that undo brings all of it back in one step.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"
#include "editing/edit_transform.h"
#include "planetransform.h"
#include "session/pass_points.h"
#include "transform.h"

using tervalo::passpoints::PassPoints;

namespace {

constexpr int kFirstSystemSegment = SEG_FIRST_SYSTEM;

struct Fit {
    WorkFile* ctx;
    const PassPoints* p;
    int kind;
    bool angle;
    bool apply(double& x, double& y) const {
        double px = x, py = y;
        if (SYStransformCoordinate(&px, &py, kind, p->count(), p->tx.data(), p->ty.data(), p->dx.data(),
                                   p->dy.data()) != 0)
            return false;
        x = px;
        y = py;
        return true;
    }
    // The turn of the +x direction at (x, y): the image of a short step along +x from the point. A step of
    // 1/10000 of the point's magnitude (at least 1e-4) keeps the step short at any place, also where x <= 0.
    double turn(double x, double y) const {
        double step = std::fmax(1e-4, 1e-4 * std::fmax(std::fabs(x), std::fabs(y)));
        double ax = x, ay = y, bx = x + step, by = y;
        if (!apply(ax, ay) || !apply(bx, by)) return 0;
        return GEOangle(ax, ay, bx, by);
    }
};

// Texts and symbols move alike: the insertion point through the fit and, with ANGLE, the angle turned as
// the +x direction turns there. False when the fit does not reach the point.
template <class Settings> bool movePlaced(Settings& r, const Fit& f) {
    double x = r.x, y = r.y;
    double turn = f.angle ? f.turn(x, y) : 0;
    if (!f.apply(x, y)) return false;
    r.x = x;
    r.y = y;
    if (f.angle) r.angle = static_cast<float>(static_cast<double>(r.angle) + turn);
    return true;
}

void transformElement(DBElement* element, const Fit& f) {
    // Kept first, so that undo brings the geometry back (once per step per object).
    if (DBObject* owner = DBownerOfElement(element)) DBtransactionKeepObject(f.ctx, owner);
    switch (DBreturnPointerTyp(element)) {
    case 14: {
        DBText* t = static_cast<DBText*>(element);
        TextSettings r{};
        if (DBreturnTextSettings(t, &r) != 0 || !movePlaced(r, f)) return;
        DBmodifyTextSettings(t, 0x60, &r, 1);
        break;
    }
    case 16: {
        DBSymbol* s = static_cast<DBSymbol*>(element);
        SymbolSettings r{};
        if (DBreturnSymbolSettings(s, &r) != 0 || !movePlaced(r, f)) return;
        DBmodifySymbolSettings(s, 3, &r, 1);
        break;
    }
    case 8:
    case 48:
        for (DBPoint* p = DBfirstPointOfString(element); p; p = DBnextPointOfString(p)) {
            PointSettings r{};
            if (DBreturnPointSettings(p, &r) != 0) continue;
            if (f.apply(r.x, r.y)) DBmodifyPointSettings(p, 1, &r, 1);
        }
        break;
    default:
        break;
    }
}

void transformObject(DBObject* object, const Fit& f) {
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
        transformElement(e, f);
}

// The extent as the box around the images of its four corners: a rotation or mirror keeps it a valid box.
void transformPlanBorders(DBPlan* plan, const Fit& f) {
    PlanSettings r{};
    if (DBreturnPlanSettings(plan, &r) != 0) return;
    double xs[4] = {r.xmin, r.xmax, r.xmax, r.xmin}, ys[4] = {r.ymin, r.ymin, r.ymax, r.ymax};
    for (int i = 0; i < 4; ++i)
        if (!f.apply(xs[i], ys[i])) return;
    r.xmin = std::fmin(std::fmin(xs[0], xs[1]), std::fmin(xs[2], xs[3]));
    r.xmax = std::fmax(std::fmax(xs[0], xs[1]), std::fmax(xs[2], xs[3]));
    r.ymin = std::fmin(std::fmin(ys[0], ys[1]), std::fmin(ys[2], ys[3]));
    r.ymax = std::fmax(std::fmax(ys[0], ys[1]), std::fmax(ys[2], ys[3]));
    DBmodifyPlanSettings(plan, 2, &r, 1);
}

void transformSegment(DBSegment* segment, const Fit& f, bool borders) {
    if (borders)
        for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p))
            transformPlanBorders(p, f);
    for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o))
        transformObject(o, f);
}

std::string upper(const char* s) {
    std::string u = s ? s : "";
    for (char& c : u)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

} // namespace

TERVALO_EXPORT CommandResult Transform(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) {
        SYSmessageEx(ctx, "TRANS", 3, 1);
        return 0;
    }
    PassPoints points;
    if (!tervalo::passpoints::parse(argv[1], points)) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    int kind = 2;
    int typ = 0;
    if (SYShasValueSwitchInt(argc, argv, "TYP", &typ) && (typ == 0 || (typ >= 2 && typ <= 8))) kind = typ;
    Fit fit{ctx, &points, kind, SYShasSwitch(argc, argv, "ANGLE") != 0};
    bool borders = SYShasSwitch(argc, argv, "BORDERS") != 0;
    std::string target = upper(argv[0]);
    IOPipes* pipes = DBgetIOpipes(ctx);

    if (target == "DIGITIZER") {
        IOsetTransformation(pipes, 4);
        if (IOsetTransformParams(pipes, points.count(), points.tx.data(), points.ty.data(), points.dx.data(),
                                 points.dy.data()) != 0) {
            SYSmessageShow(ctx, "TRANS", 4);
            return 1;
        }
        return 0;
    }
    if (target == "XY" || target == "PARAMS") {
        if (target == "XY" && argc < 4) {
            SYSmessageEx(ctx, "TRANS", 3, 1);
            return 1;
        }
        char buf[400];
        if (target == "XY") {
            char* end1 = nullptr;
            char* end2 = nullptr;
            double x = std::strtod(argv[2], &end1), y = std::strtod(argv[3], &end2);
            if (end1 == argv[2] || end2 == argv[3] || !std::isfinite(x) || !std::isfinite(y)) {
                SYSerrorMessage(ctx, ERR_ARGUMENTS);
                return 1;
            }
            if (!fit.apply(x, y)) {
                SYSmessageShow(ctx, "TRANS", 4);
                return 1;
            }
            if (edit_refuseNotFinite(ctx, {x, y})) return 1;
            std::snprintf(buf, sizeof buf, "%f %f", x, y);
            return CR_fromText(SYSstrdup(buf));
        }
        double count = 10.0;
        double parameters[10] = {};
        if (SYStransformCoordinate(&count, parameters, kind + PLANE_PARAMETERS, points.count(),
                                   points.tx.data(), points.ty.data(), points.dx.data(),
                                   points.dy.data()) != 0) {
            SYSmessageShow(ctx, "TRANS", 4);
            return 1;
        }
        std::string text;
        for (int i = 0; i < static_cast<int>(count) && i < 10; ++i) {
            std::snprintf(buf, sizeof buf, "%s%f", i ? " " : "", parameters[i] + 0.0); // no "-0.000000"
            text += buf;
        }
        return CR_fromText(SYSstrdup(text.c_str()));
    }

    // The work-file targets. A fit that the points do not determine changes nothing.
    double probeX = 0, probeY = 0;
    if (target == "POINT" || target == "ELEMENT" || target == "OBJECT" || target == "PLAN" ||
        target == "SEGMENT" || target == "SELECTION" || target == "ALL") {
        if (!fit.apply(probeX, probeY)) {
            SYSmessageShow(ctx, "TRANS", 4);
            return 1;
        }
    } else {
        return 0;
    }
    // A fit that takes a position beyond the doubles changes nothing: the items are checked first.
    const edit_PositionMap map = [&](double& x, double& y) { fit.apply(x, y); };
    auto segmentBeyond = [&](DBSegment* s) {
        for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o))
            if (edit_refuseNotFinite(ctx, o, map)) return true;
        return false;
    };
    if (target == "POINT") {
        DBPoint* p = DBgetOpenPoint(ctx);
        if (!p) {
            SYSerrorMessage(ctx, ERR_NO_POINT);
            return 1;
        }
        PointSettings r{};
        if (DBreturnPointSettings(p, &r) != 0 || !fit.apply(r.x, r.y)) return 0;
        if (edit_refuseNotFinite(ctx, {r.x, r.y})) return 1;
        if (DBElement* e = DBownerOfPoint(p))
            if (DBObject* o = DBownerOfElement(e)) DBtransactionKeepObject(ctx, o);
        DBmodifyPointSettings(p, 1, &r, 1);
        return 0;
    }
    if (target == "ELEMENT") {
        DBElement* e = DBgetOpenElement(ctx);
        if (!e) {
            SYSerrorMessage(ctx, ERR_NO_ELEMENT);
            return 1;
        }
        if (edit_refuseNotFinite(ctx, e, map)) return 1;
        transformElement(e, fit);
        return 0;
    }
    if (target == "OBJECT") {
        DBObject* o = DBgetOpenObject(ctx);
        if (!o) {
            SYSerrorMessage(ctx, ERR_NO_OBJECT);
            return 1;
        }
        if (edit_refuseNotFinite(ctx, o, map)) return 1;
        DBtransactionStartNamed(ctx, "Transform");
        transformObject(o, fit);
        DBtransactionEnd(ctx);
        return 0;
    }
    if (target == "PLAN") {
        DBPlan* plan = DBgetOpenPlan(ctx);
        if (!plan) {
            SYSerrorMessage(ctx, ERR_NO_PLAN);
            return 1;
        }
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
            if (edit_refuseNotFinite(ctx, o, map)) return 1;
        DBtransactionStartNamed(ctx, "Transform");
        if (borders) transformPlanBorders(plan, fit);
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
            transformObject(o, fit);
        DBtransactionEnd(ctx);
        return 0;
    }
    if (target == "SEGMENT") {
        DBSegment* s = DBgetOpenSegment(ctx);
        if (!s) {
            SYSerrorMessage(ctx, ERR_NO_SEGMENT);
            return 1;
        }
        if (segmentBeyond(s)) return 1;
        DBtransactionStartNamed(ctx, "Transform");
        transformSegment(s, fit, borders);
        DBtransactionEnd(ctx);
        return 0;
    }
    if (target == "SELECTION") {
        if (edit_refuseNotFinite(ctx, nullptr, map)) return 1;
    } else {
        for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
            SegmentSettings r{};
            if (DBreturnSegmentSettings(s, &r) == 0 && r.number < kFirstSystemSegment && segmentBeyond(s))
                return 1;
        }
    }
    DBtransactionStartNamed(ctx, "Transform");
    if (target == "SELECTION") {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            transformObject(o, fit);
    } else { // ALL: the user's segments
        for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
            SegmentSettings r{};
            if (DBreturnSegmentSettings(s, &r) == 0 && r.number < kFirstSystemSegment)
                transformSegment(s, fit, borders);
        }
    }
    DBtransactionEnd(ctx);
    return 0;
}
