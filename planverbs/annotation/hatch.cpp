// HatchWithLines: the hatch command. Modes 1-3 hatch the strip between two edges (open object, each object
// of the selection, two identified strings), modes 4-7 the inside of boundary strings (the open object's
// first string, each selected object's first string, an identified string, every selected string that
// passes the SDKY/SDKA filters). The lines become new strings with the hatch's drawing key in the
// boundary's object; the dispatcher's step makes one undo step of the whole call.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "annotation/anno_common.h"
#include "annotation/hatch.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
const char* const kSection = "SCH";

// Compares without regard to case and only over the length of the key, so a word matches as soon
// as it begins with it: "dky/12" matches "DKY/", and whatever follows is left for the caller to
// read.
bool keyword(const char* word, const char* key) {
    return strncasecmp(word, key, std::strlen(key)) == 0;
}

// Returns 1 for help, 0 otherwise.
int hatch_parseArguments(WorkFile* ctx, int argc, char** argv, HatchValues& v) {
    // The variable supplies the starting value, which a DKY/ word in the loop below replaces. If
    // the result is still 0, hatch_checkArguments asks for the key.
    v.dky = static_cast<int>(DBgetVariableLong(ctx, "DKY", 0, 8));
    // Words are taken in order, so the last of several equal keys wins. Words that match no key
    // are passed over without a message.
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        // Help ends the parsing at once and leaves the remaining values unread, so the caller must
        // not go on with v after a result of 1.
        if (keyword(w, "-h") || keyword(w, "/h")) return 1;
        // The offset skips the four characters of the key. Without digits after it strtol yields
        // 0, which counts as not given.
        if (keyword(w, "DKY/")) v.dky = static_cast<int>(std::strtol(w + 4, nullptr, 10));
        else if (keyword(w, "ABS/")) v.spacing = std::strtod(w + 4, nullptr);
        else if (keyword(w, "PRP/")) v.ratio = std::strtod(w + 4, nullptr);
        else if (keyword(w, "ANG/")) {
            v.angle = std::strtod(w + 4, nullptr);
            // Since 0 is a usable angle, this flag and not the value tells hatch_checkArguments
            // whether to ask for one.
            v.angleGiven = true;
        } else if (keyword(w, "MOD/")) v.mode = static_cast<int>(std::strtol(w + 4, nullptr, 10));
        else if (keyword(w, "/SINGLE")) v.single = true;
        else if (keyword(w, "/CLOSE")) v.close = true;
        else if (keyword(w, "ALTERNATE/")) v.alternate = std::strtod(w + 10, nullptr);
        else if (keyword(w, "/SMART")) v.smart = true;
    }
    v.cross = SYShasSwitch(argc, argv, "CROSS") != 0;
    v.fromHorizon = SYShasSwitch(argc, argv, "FROMHORIZON") != 0;
    return 0;
}

// The modes that take their objects from the selection list; the others need an open object. A new
// mode that reads the selection must be added here, or hatch_checkArguments will demand an open
// object for it.
bool selectionMode(int mode) {
    return mode == 2 || mode == 5 || mode == 7;
}

// 0 to go on, otherwise the command's result + 1.
int hatch_checkArguments(WorkFile* ctx, HatchValues& v) {
    // The shift by one lets 0 mean "go on": 2 becomes command result 1, for a failure or a
    // question left unanswered, and 1 becomes result 0.
    if (v.dky == 0 && !raba_askNumberInt(ctx, kSection, 2, &v.dky)) return 2;
    // A spacing of 0 would put every line on the same place and never leave the area: it is asked again
    // like a negative one.
    if (!(v.spacing > 0) || !std::isfinite(v.spacing)) {
        if (v.spacing == 0) SYSmessageShow(ctx, kSection, 90);
        if (!raba_askNumberReal(ctx, kSection, 3, &v.spacing)) return 2;
        // The negated comparison also catches NaN, which a plain "<= 0" would let through;
        // infinity is caught by isfinite.
        while (!(v.spacing > 0) || !std::isfinite(v.spacing)) {
            SYSmessageShow(ctx, kSection, 90);
            if (!raba_askNumberReal(ctx, kSection, 3, &v.spacing)) return 2;
        }
    }
    DBObject* reference = nullptr;
    if (selectionMode(v.mode)) {
        // Only the first selected object supplies the text scale, and the spacing derived from it
        // serves all objects of the selection.
        reference = DBfirstObjectOfSelectionList(ctx);
        if (!reference) {
            if (getEcho(ctx) & ECHO_VERBOSE) SYSmessageShow(ctx, kSection, 11);
            // An empty selection is not an error: the command ends with result 0, and the message
            // appears only with verbose echo.
            return 1;
        }
    } else {
        reference = DBgetOpenObject(ctx);
        if (!reference) {
            SYSerrorMessage(ctx, 104);
            return 2;
        }
    }
    // From here on the spacing is in drawing units: 500 at a text scale of 1000 gives 500 * 1000 *
    // 0.00001 = 5. It must be scaled just once, after the questions, because the answers are
    // unscaled too.
    v.spacing = v.spacing * DBgetTextScale(reference) * 0.00001;
    // Checked again because the scale can turn a valid entry into zero, a negative or an infinite
    // value. Asking again would not help against a bad scale, so the command stops.
    if (!(v.spacing > 0) || !std::isfinite(v.spacing)) {
        SYSmessageShow(ctx, kSection, 90);
        return 2;
    }
    if (v.ratio < 0 || v.ratio > 100 || !std::isfinite(v.ratio)) {
        if (!raba_askNumberReal(ctx, kSection, 4, &v.ratio)) return 2;
        while (v.ratio < 0 || v.ratio > 100 || !std::isfinite(v.ratio)) {
            SYSmessageShow(ctx, kSection, 91);
            if (!raba_askNumberReal(ctx, kSection, 4, &v.ratio)) return 2;
        }
    }
    // Percent to fraction: 25 becomes 0.25.
    v.ratio *= 0.01;
    if (v.smart) v.angle = 90;
    else if (!v.angleGiven && !raba_askNumberReal(ctx, kSection, 5, &v.angle)) return 2;
    if (!std::isfinite(v.angle)) {
        SYSerrorMessage(ctx, 108);
        return 2;
    }
    int unit = static_cast<int>(DBgetVariableLong(ctx, "WGR", 1, 8));
    if (unit != 3) {
        double full = unit == 2 ? 400.0 : 360.0;
        // fmod keeps the sign of its first operand, hence the correction after it: -390 degrees
        // gives -30, then 330. The reduction has to precede the conversion, as the full turn is
        // counted in the entered unit, 400 for gon and 360 for degrees.
        v.angle = std::fmod(v.angle, full);
        if (v.angle < 0) v.angle += full;
        v.angle = unit == 2 ? raba_gonToRad(v.angle) : raba_degToRad(v.angle);
    }
    if (v.mode < 1 || v.mode > 7) {
        if (!raba_askNumberInt(ctx, kSection, 6, &v.mode)) return 2;
        while (v.mode < 1 || v.mode > 7) {
            SYSmessageShow(ctx, kSection, 92);
            if (!raba_askNumberInt(ctx, kSection, 6, &v.mode)) return 2;
        }
    }
    return 0;
}

// Returns the drawing key and stores the second key through dka, which may be null. When the
// settings can't be read the result is -1 and *dka keeps the caller's value.
int stringKeys(DBString* s, int* dka) {
    StringSettings r{};
    if (DBreturnStringSettings(s, &r, 1) != 0) return -1;
    if (dka) *dka = r.dka;
    return r.dky;
}

DBObject* ownerOf(DBString* s) {
    return static_cast<DBObject*>(DBownerOfElement(s));
}

// Every object that gets lines must be writable; all are checked before the first line is written, so
// that a refused object leaves nothing half-hatched.
bool prepareAll(WorkFile* ctx, const std::vector<DBString*>& boundaries) {
    for (DBString* b : boundaries)
        if (!anno_prepareObject(ctx, ownerOf(b))) return false;
    return true;
}

// Returns the command's result. An empty list gives 0 with nothing drawn; the first boundary that
// fails ends the loop, and those after it are not tried.
int areaHatchAll(WorkFile* ctx, const std::vector<DBString*>& boundaries, const HatchValues& v) {
    if (!prepareAll(ctx, boundaries)) return 1;
    for (DBString* b : boundaries)
        if (!hatch_areaHatch(ctx, b, v.spacing, v.angle, v.dky, v.cross, v.fromHorizon)) {
            SYSmessageShow(ctx, kSection, 107);
            return 1;
        }
    return 0;
}

// Either pointer may be null, and both may name the same string, which must be deleted only once.
void deleteHalves(DBString* upper, DBString* lower) {
    if (upper) DBdeleteElement(upper);
    if (lower && lower != upper) DBdeleteElement(lower);
}
} // namespace

TERVALO_EXPORT CommandResult HatchWithLines(int argc, char** argv, WorkFile* ctx) {
    HatchValues v;
    if (hatch_parseArguments(ctx, argc, argv, v) == 1) {
        SYSmessageShow(ctx, kSection, 1);
        return 0;
    }
    if (!raba_takeToleranceFromPlan(ctx)) return 1;
    // Undoes the shift by one of hatch_checkArguments.
    if (int stop = hatch_checkArguments(ctx, v)) return stop - 1;
    switch (v.mode) {
    case 1: {
        DBObject* o = DBgetOpenObject(ctx);
        DBString *closed = nullptr, *upper = nullptr, *lower = nullptr;
        bool temporary = false;
        if (!o || !anno_prepareObject(ctx, o) || !hatch_edgesOfObject(o, &closed, &upper, &lower, &temporary)) {
            SYSmessageShow(ctx, kSection, 103);
            return 1;
        }
        hatch_stripHatch(ctx, o, closed, upper, lower, v);
        // Halves marked as temporary serve only this call and must go once the lines are drawn;
        // otherwise they are the object's own strings and stay.
        if (temporary) deleteHalves(upper, lower);
        return 0;
    }
    case 2: {
        std::vector<DBObject*> objects;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            objects.push_back(o);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            DBObject* o = objects[i];
            DBString *closed = nullptr, *upper = nullptr, *lower = nullptr;
            bool temporary = false;
            if (!anno_prepareObject(ctx, o) || !hatch_edgesOfObject(o, &closed, &upper, &lower, &temporary)) {
                // Only a failure at the first object is reported as an error. If the third of five
                // fails, the first two keep their hatch, the last two are not tried and the result
                // is 0.
                if (i == 0) {
                    SYSmessageShow(ctx, kSection, 103);
                    return 1;
                }
                break;
            }
            hatch_stripHatch(ctx, o, closed, upper, lower, v);
            if (temporary) deleteHalves(upper, lower);
        }
        return 0;
    }
    case 3: {
        DBObject* o = DBgetOpenObject(ctx);
        DBString *closed = nullptr, *upper = nullptr, *lower = nullptr;
        if (!o || !anno_prepareObject(ctx, o) || !hatch_identifyEdges(ctx, &closed, &upper, &lower)) {
            SYSmessageShow(ctx, kSection, 103);
            return 1;
        }
        hatch_stripHatch(ctx, o, closed, upper, lower, v);
        // There is no temporary flag here; a closed string takes its place. With one, upper and
        // lower are halves cut from it and are deleted; without one they are the identified
        // strings themselves and must stay.
        if (closed) deleteHalves(upper, lower);
        return 0;
    }
    case 4: {
        DBObject* o = DBgetOpenObject(ctx);
        DBString* b = o ? DBfirstStringElementOfObject(o) : nullptr;
        if (!b) {
            SYSmessageShow(ctx, kSection, 103);
            return 1;
        }
        return areaHatchAll(ctx, {b}, v);
    }
    case 5: {
        DBObject* o = DBfirstObjectOfSelectionList(ctx);
        // The first selected object must have a string; later objects without one are skipped
        // silently.
        if (!o || !DBfirstStringElementOfObject(o)) {
            SYSmessageShow(ctx, kSection, 103);
            return 1;
        }
        std::vector<DBString*> boundaries;
        for (; o; o = DBnextObjectOfSelectionList(o))
            if (DBString* b = DBfirstStringElementOfObject(o)) boundaries.push_back(b);
        return areaHatchAll(ctx, boundaries, v);
    }
    case 6: {
        DBString *closed = nullptr, *upper = nullptr, *lower = nullptr;
        // An area needs a closed string, so two separate edges are refused, and they are not
        // deleted because closed is null then.
        if (!DBgetOpenObject(ctx) || !hatch_identifyEdges(ctx, &closed, &upper, &lower) || !closed) {
            if (closed) deleteHalves(upper, lower);
            SYSmessageShow(ctx, kSection, 103);
            return 1;
        }
        // The area hatch works on the closed string alone, so the halves go before it starts.
        deleteHalves(upper, lower);
        return areaHatchAll(ctx, {closed}, v);
    }
    case 7: {
        int32_t sdky = 0, sdka = 0;
        bool byDky = SYShasValueSwitchLong(argc, argv, "SDKY", &sdky) > 0;
        bool byDka = SYShasValueSwitchLong(argc, argv, "SDKA", &sdka) > 0;
        // The strings are gathered before any hatching, because the lines become strings of the
        // same objects and a walk during the hatching could meet them as boundaries.
        std::vector<DBString*> boundaries;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
                int dka = 0, dky = stringKeys(s, &dka);
                // A filter that was not given lets everything pass; with both given both must
                // match, so SDKY 12 with SDKA 3 rejects a string with keys 12 and 4.
                if ((!byDky || dky == sdky) && (!byDka || dka == sdka)) boundaries.push_back(s);
            }
        return areaHatchAll(ctx, boundaries, v);
    }
    // Not reached while hatch_checkArguments admits just 1 to 7; it catches a mode admitted there
    // without a case here.
    default:
        SYSmessageShow(ctx, kSection, 105);
        return 1;
    }
}
