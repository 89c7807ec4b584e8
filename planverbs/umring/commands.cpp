// Umring and UmringPartial: closed outlines (buffers) at a width around strings, texts and symbols, on both
// sides or, for UmringPartial, on one side of the open string. The commands read their switches into one
// option record, turn the source elements into outline pieces, hand them to the builder and let it write each
// outline as one new string of its target object. Neither command opens a transaction of its own.
//
// Sources of Umring, in this order: SRC (an element or an object), SELECTIONLIST, OBJECT (the open object),
// else the open element. Grouping (CONCAT): NONE one outline per element, OBJECT one per object, ALL one for
// the whole selection. A failed element or object does not stop the others; the command then answers 1.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/raba/objref.h"
#include "umring/umring.h"

namespace {
// Used for the help text alone; the other messages of UmringPartial come from the section that
// umring_message uses.
constexpr const char* kPartialSection = "UmringPartial";

// A switch that holds no finite number gives width 0 and still answers true; "width" with the text
// "abc" is then refused by the caller's test for a width above 0. Without the switch the user is
// asked, and only a failed question answers false.
bool readWidth(WorkFile* ctx, int argc, char** argv, double* width) {
    char text[256] = {0};
    if (SYShasValueSwitchText(argc, argv, "width", text)) {
        double w = 0.0;
        if (std::sscanf(text, "%lf", &w) != 1 || !std::isfinite(w)) w = 0.0;
        *width = w;
        return true;
    }
    double w = 0.0;
    if (!objref_askReal(ctx, kUmringSection, 4, &w)) {
        umring_message(ctx, 5);
        return false;
    }
    *width = std::isfinite(w) ? w : 0.0;
    return true;
}

// A switch with one of the given values (exact case unless `blind`): its index, -1 when absent, -2 otherwise.
int choice(int argc, char** argv, const char* name, std::initializer_list<const char*> values, bool blind) {
    char text[64] = {0};
    if (!SYShasValueSwitchText(argc, argv, name, text)) return -1;
    int i = 0;
    for (const char* v : values) {
        if (blind ? SYSstrcasecmp(text, v) == 0 : std::strcmp(text, v) == 0) return i;
        ++i;
    }
    // Kept apart from -1 so that callers can leave the default in place when the switch is absent
    // but refuse a value they do not know.
    return -2;
}

// Three spellings of one switch. It sets paint flag 3, under which the jumps of a string are read
// as drawn lines.
bool paintLinkSwitch(int argc, char** argv) {
    return SYShasSwitch(argc, argv, "PAINT_LINK_P") || SYShasSwitch(argc, argv, "PAINT_LINKP") ||
           SYShasSwitch(argc, argv, "PAINTLINKP");
}

// Fills in only what the switches name, so everything else keeps the defaults of the record. It
// stops at the first bad value with a message; the record is then half filled and must not be
// used.
bool umring_parseOptions(WorkFile* ctx, int argc, char** argv, umring_Options& o) {
    DBItem* dest = nullptr;
    // Looked at before the width, so that a wrong target is refused before the user is asked for a
    // number.
    if (SYShasValueSwitchPointer(argc, argv, "DEST", &dest)) {
        if (!dest) {
            umring_message(ctx, 101);
            return false;
        }
        if (DBreturnPointerTyp(dest) != PT_OBJECT) {
            umring_message(ctx, 100);
            return false;
        }
        // This target wins over KEY: umring_targetObject returns it before it looks at the key.
        o.target = static_cast<DBObject*>(dest);
    }
    if (!readWidth(ctx, argc, argv, &o.width)) return false;
    // Negative widths are refused here, while UmringPartial drops the sign. Written as a negated
    // comparison, the test would also catch a NaN.
    if (!(o.width > 0)) {
        umring_message(ctx, 2);
        return false;
    }
    int value = 0;
    if (SYShasValueSwitchInt(argc, argv, "KEY", &value)) {
        // A flag of its own records that a key was given, so the key's value needs no special
        // meaning for "none".
        o.keyGiven = 1;
        o.key = static_cast<int16_t>(value);
    }
    if (SYShasValueSwitchInt(argc, argv, "DKY", &value)) o.dky = value;
    if (SYShasValueSwitchInt(argc, argv, "DKA", &value)) o.dka = value;
    SYShasValueSwitchShortfield(argc, argv, "RESTRICT_DKY", o.restrictDky, 100);
    // The index follows the order of this list, and the assignment below relies on it: 0 is ALL, 1
    // is NONE, 2 is OBJECT. Case counts here, so "none" is refused with message 14.
    int c = choice(argc, argv, "CONCAT", {"ALL", "NONE", "OBJECT"}, false);
    if (c == -2) {
        umring_message(ctx, 14);
        return false;
    }
    if (c >= 0)
        o.concatMode = static_cast<uint8_t>(c == 0   ? UMRING_CONCAT_ALL
                                            : c == 1 ? UMRING_CONCAT_NONE
                                                     : UMRING_CONCAT_OBJECT);
    if (paintLinkSwitch(argc, argv)) o.paintFlag = 3;
    c = choice(argc, argv, "CORNER", {"ANGULAR", "ROUND"}, false);
    if (c == -2) {
        umring_message(ctx, 13);
        return false;
    }
    if (c >= 0) o.cornerStyle = c == 0 ? UMRING_CORNER_ANGULAR : UMRING_CORNER_ROUND;
    c = choice(argc, argv, "END", {"CUT", "ROUND"}, false);
    if (c == -2) {
        umring_message(ctx, 12);
        return false;
    }
    if (c >= 0) o.endStyle = c == 0 ? UMRING_END_CUT : UMRING_END_ROUND;
    c = choice(argc, argv, "FILTER", {"ON", "OFF"}, false);
    if (c == -2) {
        umring_message(ctx, 15);
        return false;
    }
    if (c >= 0) o.filter = c == 0 ? 1 : 0;
    return true;
}

// Reads the smaller set of switches of UmringPartial, whose values may be written in any case. The
// width comes after CORNER and FILTER, so a bad value there is refused before the user is asked
// for a number.
bool umring_parsePartialOptions(WorkFile* ctx, int argc, char** argv, umring_Options& o) {
    o.endStyle = UMRING_END_CUT;
    int value = 0;
    if (SYShasValueSwitchInt(argc, argv, "DKY", &value)) o.dky = value;
    if (SYShasValueSwitchInt(argc, argv, "KEY", &value)) {
        o.keyGiven = 1;
        o.key = static_cast<int16_t>(value);
    }
    if (paintLinkSwitch(argc, argv)) o.paintFlag = 3;
    int c = choice(argc, argv, "CORNER", {"ANGULAR", "ROUND"}, true);
    if (c == -2) {
        umring_message(ctx, 13);
        return false;
    }
    if (c >= 0) o.cornerStyle = c == 0 ? UMRING_CORNER_ANGULAR : UMRING_CORNER_ROUND;
    c = choice(argc, argv, "FILTER", {"ON", "OFF"}, true);
    if (c == -2) {
        umring_message(ctx, 15);
        return false;
    }
    if (c >= 0) o.filter = c == 0 ? 1 : 0;
    if (!readWidth(ctx, argc, argv, &o.width)) return false;
    // The side is decided by POSITION alone, so a sign typed with the width is dropped first.
    o.width = std::fabs(o.width);
    // A width of 0 would build an outline on the string itself, with a tolerance of 0.
    if (!(o.width > 0)) {
        umring_message(ctx, 2);
        return false;
    }
    char text[256] = {0};
    // The words are searched for anywhere in the text, in any case: with width 2, "Inside-Left"
    // gives position inside and width -2. Inside is looked for before outside and left before
    // right. With neither left nor right the width stays positive, the same as right.
    if (SYShasValueSwitchText(argc, argv, "POSITION", text)) {
        std::string p = text;
        for (char& ch : p)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (p.find("inside") != std::string::npos)
            o.position = UMRING_INSIDE;
        else if (p.find("outside") != std::string::npos)
            o.position = UMRING_OUTSIDE;
        if (p.find("left") != std::string::npos)
            o.width = -std::fabs(o.width);
        else if (p.find("right") != std::string::npos)
            o.width = std::fabs(o.width);
    }
    return true;
}

// A first entry of 0 means no restriction. Once there is one, only strings and texts can pass, so
// symbols drop out, and so does an element whose settings cannot be read.
bool umring_passesRestriction(DBElement* element, const umring_Options& o) {
    if (o.restrictDky[0] == 0) return true;
    uint16_t kind = DBreturnPointerTyp(element);
    if (kind == PT_STRING) {
        StringSettings s{};
        return DBreturnStringSettings(static_cast<DBString*>(element), &s, 1) == 0 &&
               SYSvalueIsInShortfield(s.dky, o.restrictDky);
    }
    if (kind == PT_TEXT) {
        TextSettings t{};
        return DBreturnTextSettings(static_cast<DBText*>(element), &t, 1) == 0 &&
               SYSvalueIsInShortfield(t.dky, o.restrictDky);
    }
    return false;
}

// Gives the element a piece list of its own and so an outline of its own, by default in the object
// that owns it. An element that yields no pieces counts as done. The pieces are freed whether or
// not the build succeeds.
bool umring_outlineElement(WorkFile* ctx, DBElement* element, const umring_Options& o) {
    ListHeader* pieces = nullptr;
    if (!list_create(&pieces)) {
        umring_message(ctx, 6);
        return false;
    }
    bool ok = umring_collectElement(ctx, element, pieces, o);
    if (ok && !list_isEmpty(pieces)) ok = umring_buildRing(ctx, pieces, DBownerOfElement(element), o);
    umring_pieceListFree(ctx, &pieces);
    return ok;
}

// The elements of an object that pass the drawing-key restriction, in element order.
bool restrictedElements(DBObject* object, const umring_Options& o, std::vector<DBElement*>& out) {
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
        if (umring_passesRestriction(e, o)) out.push_back(e);
    return true;
}

// `common` exists only when the object is to get one outline. Then the loop merely collects and a
// single build follows; otherwise each element is built by itself within the loop.
bool umring_outlineObject(WorkFile* ctx, DBObject* object, const umring_Options& o) {
    ListHeader* common = nullptr;
    if (o.concatMode == UMRING_CONCAT_OBJECT && !list_create(&common)) {
        umring_message(ctx, 6);
        return false;
    }
    std::vector<DBElement*> elements;
    // The elements are listed before anything is built. New outlines may be written into this same
    // object, and a walk over its live elements could run into them.
    restrictedElements(object, o, elements);
    bool ok = true;
    for (DBElement* e : elements) {
        bool one = common ? umring_collectElement(ctx, e, common, o) : umring_outlineElement(ctx, e, o);
        // The loop goes on after a failure and only remembers it.
        ok = ok && one;
    }
    if (common) {
        // One element that could not be collected leaves the common outline unbuilt, whereas
        // separate outlines of other elements are still written.
        if (ok && !list_isEmpty(common)) ok = umring_buildRing(ctx, common, object, o);
        umring_pieceListFree(ctx, &common);
    }
    return ok;
}

// For ALL the pieces of every object go into one list and one build. The other modes leave each
// object to umring_outlineObject.
bool umring_outlineSelection(WorkFile* ctx, const umring_Options& o) {
    ListHeader* common = nullptr;
    if (o.concatMode == UMRING_CONCAT_ALL && !list_create(&common)) {
        umring_message(ctx, 6);
        return false;
    }
    std::vector<DBObject*> objects;
    // The list is copied first because a build with KEY adds its target object to the selection,
    // which would change the list during the walk.
    for (DBObject* obj = DBfirstObjectOfSelectionList(ctx); obj; obj = DBnextObjectOfSelectionList(obj))
        objects.push_back(obj);
    bool ok = true;
    for (DBObject* obj : objects) {
        bool one = true;
        if (common) {
            std::vector<DBElement*> elements;
            restrictedElements(obj, o, elements);
            // The call stands on the left of the `&&`, so the remaining elements are still
            // collected after one has failed.
            for (DBElement* e : elements)
                one = umring_collectElement(ctx, e, common, o) && one;
        } else {
            one = umring_outlineObject(ctx, obj, o);
        }
        ok = ok && one;
    }
    if (common) {
        if (ok && !list_isEmpty(common)) {
            // One outline for several objects needs a single home: the first selected object,
            // unless DEST or KEY names another.
            ok = umring_buildRing(ctx, common, objects.empty() ? nullptr : objects.front(), o);
            if (!ok) umring_message(ctx, 18);
        }
        umring_pieceListFree(ctx, &common);
    }
    return ok;
}
} // namespace

// Answers 0 when everything asked for was done and 1 otherwise. Nothing here takes back outlines
// that were written before a later element failed.
TERVALO_EXPORT CommandResult Umring(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        umring_message(ctx, 1);
        return 0;
    }
    // Tested before the switches are read, so nobody is asked for a width while no plan is open.
    if (!DBgetOpenPlan(ctx)) {
        SYSerrorMessage(ctx, 102);
        return 1;
    }
    umring_Options o;
    if (!umring_parseOptions(ctx, argc, argv, o)) return 1;
    // Filtering is kept only for round corners together with round ends, whatever FILTER says:
    // CORNER ROUND, END CUT, FILTER ON still ends with the filter off. The builder then writes the
    // offset rings as they are, without cutting or tracing them.
    if (o.cornerStyle == UMRING_CORNER_ANGULAR || o.endStyle == UMRING_END_CUT) o.filter = 0;
    bool ok;
    DBItem* src = nullptr;
    if (SYShasValueSwitchPointer(argc, argv, "SRC", &src)) {
        if (!src) {
            umring_message(ctx, 102);
            return 1;
        }
        if (DBreturnPointerTyp(src) == PT_OBJECT) {
            // For a single object ALL means the same as OBJECT. umring_outlineObject knows only
            // the latter and would otherwise make one outline per element.
            if (o.concatMode == UMRING_CONCAT_ALL) o.concatMode = UMRING_CONCAT_OBJECT;
            ok = umring_outlineObject(ctx, static_cast<DBObject*>(src), o);
        } else {
            // An element named directly is outlined by itself; neither the grouping nor
            // RESTRICT_DKY is applied to it.
            ok = umring_outlineElement(ctx, static_cast<DBElement*>(src), o);
        }
    } else if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        ok = umring_outlineSelection(ctx, o);
    } else if (SYShasSwitch(argc, argv, "OBJECT")) {
        DBObject* object = DBgetOpenObject(ctx);
        if (!object) {
            SYSerrorMessage(ctx, 104);
            return 1;
        }
        if (o.concatMode == UMRING_CONCAT_ALL) o.concatMode = UMRING_CONCAT_OBJECT;
        ok = umring_outlineObject(ctx, object, o);
    } else {
        DBElement* element = DBgetOpenElement(ctx);
        if (!element) {
            SYSerrorMessage(ctx, 105);
            return 1;
        }
        ok = umring_outlineElement(ctx, element, o);
    }
    return ok ? 0 : 1;
}

// Works on the open element only and has no SRC or selection. The switches are read first, so a
// missing width is asked for before the open element is looked at.
TERVALO_EXPORT CommandResult UmringPartial(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, kPartialSection, 1));
        return 0;
    }
    if (!DBgetOpenPlan(ctx)) {
        SYSerrorMessage(ctx, 102);
        return 1;
    }
    umring_Options o;
    // The ends are cut in any case, as this command has no END switch.
    o.endStyle = UMRING_END_CUT;
    if (!umring_parsePartialOptions(ctx, argc, argv, o)) return 1;
    DBElement* element = DBgetOpenElement(ctx);
    if (!element) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    // Only a string has a side; any other open element is left as it is.
    if (DBreturnPointerTyp(element) != PT_STRING) return 0;
    return umring_buildPartialRing(ctx, element, o) ? 0 : 1;
}
