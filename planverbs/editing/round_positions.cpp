// RoundPositions: snaps stored x and y onto the grid of a resolution (the nearest whole multiple, halves away
// from zero), for the open point, element, object or the selection list; without an object switch it rounds a
// given coordinate pair and answers it as text. Heights, angles, texts and every other setting stay.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editing/edit_common.h"

namespace {
// Rounds positions by dividing by the resolution, rounding to a whole number and multiplying back.
// The command picks its target by switch, finds a resolution from the switch or the plan that owns
// the target, prepares the target and then walks down from object to element to point. Each level
// reads the settings, rounds x and y and writes them back. The arithmetic divides by the
// resolution without a check, so the callers have to ensure it is above 0. The form without a
// target uses the same arithmetic on two numbers and returns text.
void edit_roundToMultiple(double* v, double r) {
    // 0 stays 0 (and not -0).
    if (*v > 0)
        *v = std::floor(*v / r + 0.5) * r;
    else if (*v < 0)
        *v = std::ceil(*v / r - 0.5) * r;
    // With v = -0.3 and r = 1, ceil(-0.8) yields -0, which compares equal to 0 and is replaced
    // here. Otherwise the text answer would read "-0.00000".
    if (*v == 0) *v = 0.0;
}

void edit_roundCoordinates(double* x, double* y, double r) {
    edit_roundToMultiple(x, r);
    edit_roundToMultiple(y, r);
}

// Reads the full settings before changing x and y, so whatever else is written back keeps its
// value. A point that can't be read is left alone.
void edit_roundPointPosition(DBPoint* p, double r) {
    PointSettings s{};
    if (DBreturnPointSettings(p, &s, 1) != 0) return;
    edit_roundCoordinates(&s.x, &s.y, r);
    DBmodifyPointSettings(p, PM_COORDS, &s, 1);
}

void edit_roundElementPositions(DBElement* e, double r) {
    switch (DBreturnPointerTyp(e)) {
    case PT_STRING:
        for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p))
            edit_roundPointPosition(p, r);
        break;
    // A raster holds its positions in two separate point chains. The settings start zeroed, so a
    // chain that isn't filled in is null and its loop does not run.
    case PT_RASTER: {
        // The frame and the clip outline.
        RasterSettings rs{};
        DBreturnRasterSettings(static_cast<DBRaster*>(e), &rs, 1);
        for (DBPoint* first : {rs.firstOriginPoint, rs.firstClipPoint})
            for (DBPoint* p = first; p; p = DBnextPointOfString(p))
                edit_roundPointPosition(p, r);
        break;
    }
    case PT_TEXT: {
        TextSettings t{};
        // Without this exit a failed read would write the zeroed settings back and move the text
        // to the origin.
        if (DBreturnTextSettings(static_cast<DBText*>(e), &t, 1) != 0) break;
        edit_roundCoordinates(&t.x, &t.y, r);
        DBmodifyTextSettings(static_cast<DBText*>(e), 0x20, &t, 1);
        break;
    }
    case PT_SYMBOL: {
        SymbolSettings s{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1) != 0) break;
        edit_roundCoordinates(&s.x, &s.y, r);
        DBmodifySymbolSettings(static_cast<DBSymbol*>(e), 1, &s, 1);
        break;
    }
    // Other kinds of element are passed over without an error, so an object of mixed content still
    // gets its remaining elements rounded.
    default:
        break;
    }
}

void edit_roundObjectPositions(DBObject* o, double r) {
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
        edit_roundElementPositions(e, r);
}

void edit_stripLeadingBlanks(char* text) {
    std::size_t n = 0;
    while (text[n] == ' ')
        ++n;
    // Source and target overlap, which memmove allows and memcpy does not. The extra 1 carries the
    // terminator along.
    if (n) std::memmove(text, text + n, std::strlen(text + n) + 1);
}

// Answers 0 for a missing or unreadable plan, which callers treat as having no resolution.
double planResolution(DBPlan* plan) {
    PlanSettings s{};
    return plan && DBreturnPlanSettings(plan, &s, 1) == 0 ? s.resolution : 0.0;
}

// Each step up may find no owner; the null result then leads planResolution to 0.
DBPlan* planOfElement(DBElement* e) {
    DBObject* o = e ? DBownerOfElement(e) : nullptr;
    return o ? DBplanOfObject(o) : nullptr;
}

// The resolution: the value switch, else the plan's; 0 when neither gives one above 0.
double resolutionFor(int argc, char** argv, DBPlan* plan) {
    double r = 0.0;
    // A switch value of 0 fails the test and falls back to the plan, while a value the call
    // accepts is kept and judged by the line below.
    if (SYShasValueSwitchDouble(argc, argv, "resolution", &r) <= 0) r = planResolution(plan);
    return r > 0 ? r : 0.0;
}
} // namespace

// The switches are tested in the order POINT, ELEMENT, OBJECT, SELECTIONLIST, and the first one
// present decides. The result is 0 or 1, except in the last form, where it is a pointer to text.
TERVALO_EXPORT CommandResult RoundPositions(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "RoundPositions", 1, 1);
        return 0;
    }
    if (argc == 0) {
        DBPoint* p = DBgetOpenPoint(ctx);
        if (!p) {
            SYSerrorMessage(ctx, 107);
            return 1;
        }
        // With no arguments only the plan can supply the resolution, and its absence is no error,
        // unlike in the POINT form below.
        double r = planResolution(planOfElement(DBownerOfPoint(p)));
        // A plan without a resolution leaves the point as it is.
        if (r > 0 && edit_prepareElement(ctx, DBownerOfPoint(p))) edit_roundPointPosition(p, r);
        return 0;
    }
    if (SYShasSwitch(argc, argv, "POINT")) {
        DBPoint* p = DBgetOpenPoint(ctx);
        if (!p) {
            SYSerrorMessage(ctx, 107);
            return 1;
        }
        double r = resolutionFor(argc, argv, planOfElement(DBownerOfPoint(p)));
        if (r <= 0) {
            SYSerrorMessage(ctx, 108);
            return 1;
        }
        // Comes after the resolution check, so a refused value leaves the element unprepared and
        // unchanged.
        if (!edit_prepareElement(ctx, DBownerOfPoint(p))) return 1;
        edit_roundPointPosition(p, r);
        return 0;
    }
    if (SYShasSwitch(argc, argv, "ELEMENT")) {
        DBElement* e = DBgetOpenElement(ctx);
        if (!e) {
            SYSerrorMessage(ctx, 105);
            return 1;
        }
        double r = resolutionFor(argc, argv, planOfElement(e));
        if (r <= 0) {
            SYSerrorMessage(ctx, 108);
            return 1;
        }
        if (!edit_prepareElement(ctx, e)) return 1;
        edit_roundElementPositions(e, r);
        return 0;
    }
    if (SYShasSwitch(argc, argv, "OBJECT")) {
        DBObject* o = DBgetOpenObject(ctx);
        if (!o) {
            SYSerrorMessage(ctx, 104);
            return 1;
        }
        double r = resolutionFor(argc, argv, DBplanOfObject(o));
        if (r <= 0) {
            SYSerrorMessage(ctx, 108);
            return 1;
        }
        if (!edit_prepareObject(ctx, o)) return 1;
        edit_roundObjectPositions(o, r);
        return 0;
    }
    double given = 0.0;
    // Read ahead of the selection test because both remaining forms use it. Here the plan is not
    // mixed in yet, since selected objects may belong to different plans.
    bool hasResolution = SYShasValueSwitchDouble(argc, argv, "resolution", &given) > 0;
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        if (hasResolution && given <= 0) {
            SYSerrorMessage(ctx, 108);
            return 1;
        }
        if (!edit_prepareSelection(ctx)) return 1;
        DBPlan* last = nullptr;
        double r = 0.0;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
            if (!hasResolution) {
                DBPlan* plan = DBplanOfObject(o);
                // Keeps the last plan's resolution, so neighbours from one plan cost one lookup. A
                // null plan is looked up each time and gives 0.
                if (plan != last || !last) r = planResolution(plan), last = plan;
            }
            // A switch value applies to the whole selection; otherwise each object follows its own
            // plan, and one without a resolution is skipped while the rest go on.
            double use = hasResolution ? given : r;
            if (use > 0) edit_roundObjectPositions(o, use);
        }
        return 0;
    }
    // The script form: a coordinate pair rounded and answered as text.
    if (!hasResolution || given <= 0) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    double x = 0, y = 0;
    // Without X there is nothing to round and the command ends with 0; X without Y is an error.
    if (SYShasValueSwitchDouble(argc, argv, "X", &x) <= 0) return 0;
    if (SYShasValueSwitchDouble(argc, argv, "Y", &y) <= 0) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    edit_roundCoordinates(&x, &y, given);
    // Each number in a buffer of its own size: "%18.5f" of a large value is longer than 18 characters.
    char tx[400], ty[400];
    // The largest double has 309 digits before the point, so with sign, point, five decimals and
    // terminator it needs 317 characters and fits.
    std::snprintf(tx, sizeof tx, "%18.5f", x);
    std::snprintf(ty, sizeof ty, "%18.5f", y);
    edit_stripLeadingBlanks(tx);
    edit_stripLeadingBlanks(ty);
    // With a resolution of 0.5, the pair 12.34 and -2.8 becomes "12.50000 -3.00000".
    std::string text = std::string(tx) + " " + ty;
    // The local string ends with this function, so the caller gets a duplicate, passed as a
    // pointer inside the result type.
    return reinterpret_cast<CommandResult>(SYSstrdup(text.c_str()));
}
