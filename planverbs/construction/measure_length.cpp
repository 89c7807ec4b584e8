// ComputeLengthOfElement (lengths along strings, arcs included, by a numeric mode: printed, stored as an
// attribute, returned or put into the text buffer) and ComputeDistanceAndAngle (distance and direction from a
// station to targets against a reference direction).
//
// A direction exactly along the reference is shown as 0, not as a full turn.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "construction/cons_common.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr double kTwoPi = 6.283185307179586;

// Keys are four characters long and match without regard to case; the first match wins. "QTX/8"
// gives 8, while a key without digits gives 0, not the fallback, because atoi answers 0.
int wordNumber(int argc, char** argv, const char* key, int fallback) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && SYSstrncasecmp(argv[i], key, 4) == 0) return std::atoi(argv[i] + 4);
    return fallback;
}

// Unlike wordNumber, a key with nothing after it is passed over, so "LBL/" alone gives the
// fallback. The answer points into argv and is valid only as long as argv is.
const char* wordText(int argc, char** argv, const char* key, const char* fallback) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && SYSstrncasecmp(argv[i], key, 4) == 0 && argv[i][4]) return argv[i] + 4;
    return fallback;
}

// Writes six decimals whatever rounding was asked for: a length rounded to 12.35 is returned as
// "12.350000".
CommandResult textResult(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return reinterpret_cast<CommandResult>(SYSstrdup(text));
}

// Options and outcome of one call. The modes differ in the points they measure and in what they
// ask of report; last and measured carry the result to the text buffer step at the end of the
// command.
struct LengthRun {
    WorkFile* ctx;
    int mode, decimals;
    const char* name;
    bool silent, force, skipJumps;
    bool namePrinted = false;
    double last = 0;
    bool measured = false;

    // Limits only the printed decimals; length still rounds with the number as given. -1 prints
    // with 0 decimals and 500 with 300, which leaves room for the whole digits in the 400
    // character buffer of the command.
    int shownDecimals() const { return decimals < 0 ? 0 : decimals > 300 ? 300 : decimals; }
    double length(DBPoint* a, DBPoint* b) {
        return raba_roundDecimals(raba_lengthBetweenPoints(ctx, a, b, skipJumps), decimals);
    }
    // Printing and storing are chosen separately, and storing needs an object. The attribute's
    // name is announced once per run, before the first value is stored, unless the run is silent.
    // When several objects are reported, last ends up with the final one.
    void report(double value, DBObject* object, bool print, bool store) {
        IOPipes* pipes = DBgetIOpipes(ctx);
        // Shown with the decimals it was rounded to: six places of a length rounded to millimetres would
        // claim a precision it does not have.
        if (print && pipes) SYSmessageEx(ctx, "CAL", 10, MSG_CONSOLE, nullptr, shownDecimals(), value);
        if (store && object) {
            if (!namePrinted && !silent) SYSmessageEx(ctx, "CAL", 11, MSG_CONSOLE, nullptr, name);
            namePrinted = true;
            raba_setAttributeNumber(object, name, value, decimals, force);
        }
        last = value;
        measured = true;
    }
};

// string is both input and output. Null accepts the owner of any point and stores it; on the next
// call the owner must be that same string, so two calls prove that both points lie on one string.
bool onString(DBItem* item, DBElement*& string) {
    if (!item || DBreturnPointerTyp(item) != PT_POINT) return false;
    DBElement* owner = DBownerOfPoint(static_cast<DBPoint*>(item));
    if (!owner || (string && owner != string)) return false;
    string = owner;
    return true;
}

// The two points of one string to measure between; false when nothing is measured.
bool twoPoints(WorkFile* ctx, int argc, char** argv, DBPoint*& a, DBPoint*& b) {
    DBItem* first = nullptr;
    DBItem* second = nullptr;
    // Both pointers must be given to avoid picking. A pair that is not two points of one string
    // ends with error 108 and does not fall back to picking.
    if (SYShasValueSwitchPointer(argc, argv, "STARTPOINT", &first) >= 1 &&
        SYShasValueSwitchPointer(argc, argv, "ENDPOINT", &second) >= 1) {
        DBElement* string = nullptr;
        if (!onString(first, string) || !onString(second, string)) {
            SYSerrorMessage(ctx, 108);
            return false;
        }
        a = static_cast<DBPoint*>(first);
        b = static_cast<DBPoint*>(second);
        return true;
    }
    // Repeats both picks until a pair on one string is found; giving up the first pick ends it
    // with false.
    for (;;) {
        double x1, y1, x2, y2;
        DBPoint* start = nullptr;
        if (!SYSidentifyCoordinate(ctx, &x1, &y1, &start, 0x83e1, 1, 1, 1, 1, cons_prompt("CAL", 5), 2) ||
            !start)
            return false;
        DBElement* string = DBownerOfPoint(start);
        DBPoint* end = nullptr;
        // Preset to 5, so if the pick leaves the status alone and finds no point, the whole string
        // is measured.
        int status = 5;
        SYSidentifyCoordinate(ctx, &x2, &y2, &end, 0x83e1 | 0x8000000, 1, 1, 1, 1, cons_prompt("CAL", 6), 2,
                              &status);
        if (!end) {
            // No end point with status 7 or 5 means the whole string, from its first to its last
            // point. Another status starts again with the first pick.
            if (status == 7 || status == 5) {
                a = DBfirstPointOfString(string);
                b = DBlastPointOfString(string);
                return a && b;
            }
            continue;
        }
        if (DBownerOfPoint(end) == string) {
            a = start;
            b = end;
            return true;
        }
        // Where strings touch, the pick may return the neighbour's point. The start's string is
        // therefore searched for a point of its own within 0.01 of the picked place.
        DBPoint* near = nullptr;
        int count = 1;
        if (DBidentifyPointsInElementUsingKnots(string, x2, y2, 0.01, &count, &near, 1, nullptr) >= 1 &&
            near) {
            a = start;
            b = near;
            return true;
        }
        // Last attempt: both picks may have hit neighbours of the open string. If it has points
        // within 0.001 of both places, those two are used.
        DBElement* open = DBgetOpenElement(ctx);
        if (open && DBreturnPointerTyp(open) == PT_STRING) {
            DBPoint* s = nullptr;
            DBPoint* e = nullptr;
            int n1 = 1, n2 = 1;
            if (DBidentifyPointsInElementUsingKnots(open, x1, y1, 0.001, &n1, &s, 1, nullptr) >= 1 && s &&
                DBidentifyPointsInElementUsingKnots(open, x2, y2, 0.001, &n2, &e, 1, nullptr) >= 1 && e) {
                a = s;
                b = e;
                return true;
            }
        }
        cons_show(ctx, "CAL", 108);
    }
}

// Answers the first string among the object's elements, or null if it has none; the selection
// modes then skip the object.
DBElement* firstString(DBObject* object) {
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
        if (DBreturnPointerTyp(e) == PT_STRING) return e;
    return nullptr;
}
} // namespace

TERVALO_EXPORT CommandResult ComputeLengthOfElement(int argc, char** argv, WorkFile* ctx) {
    if (cons_hasDashHelp(argc, argv)) {
        int flag = (getEcho(ctx) & 0x60) == 0x60 ? 0x40 : 0xa0;
        SYSmessageEx(ctx, "CAL", 1, flag);
        return 0;
    }
    // The values fill LengthRun in the order of its members, so a new member must not be put
    // between them without changing this list. Without arguments the mode is 5, with 3 decimals
    // and the name "LNG".
    LengthRun run{ctx,
                  wordNumber(argc, argv, "QTX/", 5),
                  wordNumber(argc, argv, "TYP/", 3),
                  wordText(argc, argv, "LBL/", "LNG"),
                  (getEcho(ctx) & ECHO_SILENT) || SYShasSwitch(argc, argv, "SILENT"),
                  SYShasSwitch(argc, argv, "FORCE") != 0,
                  DBgetVariableLong(ctx, "pIsHiddenL", 1, 8) == 0};
    int mode = run.mode;
    switch (mode) {
    // Modes between two points of a string. 0 stores the value and prints it unless silent, 5
    // prints even when silent, and 9 only returns the text.
    case 0:
    case 5:
    case 9: {
        DBPoint *a = nullptr, *b = nullptr;
        if (!twoPoints(ctx, argc, argv, a, b)) return 0;
        double v = run.length(a, b);
        DBElement* string = DBownerOfPoint(a);
        run.report(v, DBownerOfElement(string), mode == 5 || (mode == 0 && !run.silent), mode == 0);
        if (mode == 9) return textResult(v);
        // The measured string becomes the open element, which is what modes 1, 6 and 7 measure on
        // a later call.
        DBsetOpenElement(ctx, string);
        break;
    }
    // The open string from end to end: 1 acts like 0 above, 6 like 5, and 7 like 9.
    case 1:
    case 6:
    case 7: {
        DBElement* open = DBgetOpenElement(ctx);
        if (!open || DBreturnPointerTyp(open) != PT_STRING) {
            cons_show(ctx, "CAL", 109);
            return 0;
        }
        double v = run.length(DBfirstPointOfString(open), DBlastPointOfString(open));
        run.report(v, DBownerOfElement(open), mode == 6 || (mode == 1 && !run.silent), mode == 1);
        if (mode == 7) return textResult(v);
        break;
    }
    // Each selected object is measured by its first string only, and the value is stored on that
    // object. Mode 2 does not print, and mode 4 also highlights the string.
    case 2:
    case 3:
    case 4:
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
            DBElement* s = firstString(o);
            if (!s) continue;
            double v = run.length(DBfirstPointOfString(s), DBlastPointOfString(s));
            if (mode == 4) DBhighlight(s, 2);
            run.report(v, o, mode != 2 && !run.silent, true);
        }
        break;
    case 8: {
        DBObject* object = DBgetOpenObject(ctx);
        if (!object) {
            cons_show(ctx, "CAL", 109);
            return 0;
        }
        // The unrounded lengths are added and the sum is rounded once. Two strings of 1.004 with 2
        // decimals give 2.01; rounding each first would give 2.00.
        double sum = 0;
        for (DBString* s = DBfirstStringElementOfObject(object); s; s = DBnextStringElementOfObject(s))
            sum +=
                raba_lengthBetweenPoints(ctx, DBfirstPointOfString(s), DBlastPointOfString(s), run.skipJumps);
        run.report(raba_roundDecimals(sum, run.decimals), object, !run.silent, true);
        return 0;
    }
    default:
        raba_msgCancelled(ctx);
        return 0;
    }
    // An empty selection measures nothing and leaves the text buffer as it was.
    if (run.measured) {
        char text[400];
        std::snprintf(text, sizeof text, "%.*f", run.shownDecimals(), run.last);
        DBsetTextbufferContents(ctx, text);
    }
    return 0;
}

TERVALO_EXPORT CommandResult ComputeDistanceAndAngle(int argc, char** argv, WorkFile* ctx) {
    bool retAngle = SYShasSwitch(argc, argv, "RETANGLE") != 0;
    // Every exit goes through here, so RETANGLE gets a text in each case: the last angle, or "-1"
    // after a failure or when no target was measured. Without RETANGLE the answer is 0 or 1.
    auto finish = [&](bool ok, double angle, bool haveAngle) -> CommandResult {
        if (retAngle) {
            char text[40];
            if (ok && haveAngle)
                std::snprintf(text, sizeof text, "%f", angle);
            else
                std::snprintf(text, sizeof text, "-1");
            return reinterpret_cast<CommandResult>(SYSstrdup(text));
        }
        return ok ? 0 : 1;
    };
    if (cons_hasDashHelp(argc, argv)) {
        cons_show(ctx, "DAB", 1);
        return finish(true, 0, false);
    }
    bool ccw = false;
    int unit = 1;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i]) continue;
        if (SYSstrncasecmp(argv[i], "/CCW", 4) == 0) ccw = true;
        if (SYSstrncasecmp(argv[i], "ANG/", 4) == 0) unit = std::atoi(argv[i] + 4);
    }
    // 1 is degrees, 2 gon and 3 radians; other values count as degrees.
    if (unit < 1 || unit > 3) unit = 1;
    uint32_t mode = SYShasSwitch(argc, argv, "NOCLOSE") ? 0x9200 : 0x9201;
    raba_takeToleranceFromPlan(ctx);
    double x0, y0, rx, ry;
    if (!SYSidentifyCoordinate(ctx, &x0, &y0, nullptr, mode, cons_prompt("DAB", 2), 6))
        return finish(true, 0, false);
    // Without a picked reference, the direction of positive y from the station is used.
    if (!SYSidentifyCoordinate(ctx, &rx, &ry, nullptr, mode, cons_prompt("DAB", 3), 13)) {
        rx = x0;
        ry = y0 + 1;
    }
    // Two equal points give no reference direction, so the command fails before anything is drawn.
    if (raba_pointsEqual(x0, y0, rx, ry)) {
        cons_show(ctx, "DAB", 104);
        return finish(false, 0, false);
    }
    if (DBString* line = DBnewDisplayString(ctx, 2, 0)) {
        double a[3] = {x0, y0, 0}, b[3] = {rx, ry, 0};
        DBaddPointExisting(line, a, 3, 0, 0, 0);
        DBaddPointExisting(line, b, 1, 0, 0, 0);
        DBhighlight(line, 2);
    }
    const char* unitName = cons_prompt("DAB", unit == 1 ? 11 : unit == 2 ? 12 : 13);
    double last = 0;
    bool have = false;
    double x, y;
    while (SYSidentifyCoordinate(ctx, &x, &y, nullptr, mode, cons_prompt("DAB", 4), 8)) {
        // A target on the station has no direction. It is reported and skipped, and the last good
        // angle is kept.
        if (raba_pointsEqual(x, y, x0, y0)) {
            cons_show(ctx, "DAB", 105);
            continue;
        }
        // Swapping the two arms reverses the sense of turning. With the reference along positive y
        // and a target along positive x, the angle is 90 degrees by default and 270 with /CCW.
        double a = ccw ? raba_angleBetween(x0, y0, rx, ry, x0, y0, x, y)
                       : raba_angleBetween(x0, y0, x, y, x0, y0, rx, ry);
        if (a >= kTwoPi) a = 0.0;
        // Gon and radians are both converted from the degree value: 90 degrees gives 100 gon or
        // about 1.5708 radians.
        double v = raba_radToDeg(a);
        if (unit == 2) v = raba_degToGon(v);
        if (unit == 3) v = raba_degToRad(v);
        SYSmessageEx(ctx, "DAB", 10, MSG_CONSOLE, nullptr, raba_distance(x0, y0, x, y), v, unitName);
        last = v;
        have = true;
    }
    return finish(true, last, have);
}
