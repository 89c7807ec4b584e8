// Repair: checks the objects of the selection list for defects of their points, strings, area strings,
// texts, information elements and set entries, reports each defect and repairs it. Other commands run it by
// text ("Repair /EMPTYOBJECT /EMPTYSTRING ..." and "Repair /closearea /nographics"): its switches and its
// result (0 all repaired, 1 something counted stayed) are what they rely on.
//
// One call is one run (RepairRun): every check walks the whole selection in the fixed order of the check
// table. A check that finds a defect goes through one frame (repair_defect): report it, or ask about it in
// interactive mode; repair unless the check honours MARK and MARK is given, or the answer was not Yes.
// The last answer survives from check to check: Cancel (-1) ends every walk that follows, so a Cancel
// ends the run. Deletions are made after the walk has taken the next item, never under it.
//
// Changes go through the running command's undo step: each object is kept before its first change, and
// an object whose plan may not be written is reported once and left as it is (its defects stay counted).
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "editing/edit_common.h"
#include "editing/repair_arcruns.h"
#include "selection.h"

namespace {
constexpr const char* kSection = "Repair";
constexpr const char* kModule = "repair";

// The two report texts of a check, fetched at its start and freed at its end.
struct CheckTexts {
    // Both may be null; a() and b() turn that into an empty text, so callers can pass them on
    // without a test.
    char* first;
    char* second;
    CheckTexts(int a, int b) : first(SYSmessageString(kSection, a, 1)), second(SYSmessageString(kSection, b, 1)) {}
    ~CheckTexts() {
        Free(first);
        Free(second);
    }
    // The destructor frees both texts, so a copy would free them a second time.
    CheckTexts(const CheckTexts&) = delete;
    CheckTexts& operator=(const CheckTexts&) = delete;
    const char* a() const { return first ? first : ""; }
    const char* b() const { return second ? second : ""; }
};

// How a defect is asked about in interactive mode: a numbered question of the section, or the element's
// error text (of `errorItem`, with its own two texts) followed by message `number`.
struct Question {
    // With `composed` false only this number is used, and the texts and errorItem are ignored. A
    // null errorItem stands for the element that is shown.
    int number;
    bool composed = false;
    const char* text1 = nullptr;
    const char* text2 = nullptr;
    DBItem* errorItem = nullptr;
};

// The state all checks of one call share. `unrepaired` is only ever set, never cleared, so one
// counted defect that stays decides the result. `stringChecked` only decides about the redraw at
// the end. An arcRadius of -1 means that there is no limit.
struct RepairRun {
    WorkFile* ctx;
    bool interactive = false, mark = false, silentSwitch = false, ignoreSets = false;
    int lastAnswer = 0;
    bool unrepaired = false, stringChecked = false;
    double distance = 0.0, arcRadius = -1.0;
    std::set<DBObject*> refused; // objects whose plan may not be written

    // Silence comes from the switch or from the echo state of the file. It suppresses the report
    // and the MARK display in repair_defect, but not the repair.
    bool silent() const { return silentSwitch || (getEcho(ctx) & ECHO_SILENT); }
    // Only interactive answers write lastAnswer, so a run without INTERACTIVE never ends early.
    bool cancelled() const { return lastAnswer == -1; }
};

// ---- Showing a defect ----

void repair_zoomToObject(WorkFile* ctx, DBItem* element) {
    // Any element can be passed: its owning object is looked up first. Without an owner, graphics
    // or readable settings the view stays as it was.
    DBItem* owner = DBreturnPointerTyp(element) == PT_OBJECT ? element : DBgetAnyOwner(element, PT_OBJECT);
    auto* object = static_cast<DBObject*>(owner);
    if (!object || !DBfirstGraphicalElementOfObject(object)) return;
    ObjectSettings s{};
    if (DBreturnObjectSettings(object, &s, 1) != 0) return;
    // A fifth is added to the object's extent so that it does not touch the border: a width of 100
    // gives a view of 120.
    DBzoomAbsolut(ctx, 1.2 * std::fabs(s.xmax - s.xmin), 1.2 * std::fabs(s.ymax - s.ymin), -2);
    double cx = ((s.xmin - 0.05 * s.xmin) + (s.xmax + 0.05 * s.xmax)) / 2;
    double cy = ((s.ymin - 0.05 * s.ymin) + (s.ymax + 0.05 * s.ymax)) / 2;
    DBmoveAbsolut(ctx, cx, cy, -2);
}

// A point is shown through its owner, which is highlighted, plus a marker at its own coordinates.
// Types not listed, such as texts, information elements and set entries, get no mark, only the
// zoom of repair_show.
void repair_markElement(WorkFile* ctx, DBItem* element) {
    switch (DBreturnPointerTyp(element)) {
    case PT_POINT: {
        auto* p = static_cast<DBPoint*>(element);
        if (DBElement* owner = DBownerOfPoint(p)) DBhighlight(owner, 2);
        PointSettings s{};
        if (DBreturnPointSettings(p, &s, 1) == 0) DBnewDisplayMarker(ctx, s.x, s.y, 6);
        break;
    }
    case PT_STRING:
    case PT_OBJECT:
        DBhighlight(element, 2);
        break;
    default:
        break;
    }
}

void repair_show(WorkFile* ctx, DBItem* element) {
    repair_zoomToObject(ctx, element);
    repair_markElement(ctx, element);
}

// Gives back the raw answer; the callers reduce it to -1, 0 or 1 before they store it.
int repair_askNumbered(RepairRun& run, DBItem* shown, int number) {
    repair_show(run.ctx, shown);
    return IOyesNoCancel2(run.ctx, kSection, number, 0, 0);
}

// Builds the question from two parts: the error text of the element, then the numbered message of
// the section. Either part may be missing and is then left out.
int repair_askWithErrorText(RepairRun& run, DBItem* shown, const Question& q) {
    repair_show(run.ctx, shown);
    std::string text;
    if (char* e = SYSreturnError(q.errorItem ? q.errorItem : shown, q.text1, q.text2)) {
        // The text is copied at once because the returned buffer belongs to the caller and is
        // freed here.
        text = e;
        Free(e);
    }
    if (char* m = SYSmessageString(kSection, q.number, 1)) {
        text += m;
        Free(m);
    }
    // The cut takes the end, so with a very long error text it is the question message behind it
    // that gets shortened.
    if (text.size() > 2000) text.resize(2000);
    return IOyesNoCancel3(run.ctx, text.c_str(), 0, 0, kModule, __LINE__, 0);
}

// The frame of every check at a defect: reports or asks, and tells whether to repair. `reported` is the
// element the report names, `shown` the one that is shown.
bool repair_defect(RepairRun& run, DBItem* reported, DBItem* shown, const CheckTexts& texts, const Question& q,
                   bool honoursMark, bool counts) {
    // Without INTERACTIVE the defect is printed and, under MARK, shown first. With INTERACTIVE
    // nothing is printed here and the silent state is not consulted: the question takes the place
    // of the report.
    if (!run.interactive) {
        if (!run.silent()) {
            if (run.mark) repair_show(run.ctx, shown);
            SYSprintError(reported, 3, kModule, __LINE__, texts.a(), texts.b());
        }
    } else {
        int answer = q.composed ? repair_askWithErrorText(run, shown, q) : repair_askNumbered(run, shown, q.number);
        // Any answer other than -1 and 1 is stored as 0, which means no repair of this defect
        // while the walk goes on.
        run.lastAnswer = answer == -1 ? -1 : answer == 1 ? 1 : 0;
    }
    // MARK outranks a Yes: a check that honours it does not repair even when the user agreed. A
    // check that passes honoursMark as false repairs under MARK as well.
    bool repair = !(honoursMark && run.mark) && (!run.interactive || run.lastAnswer == 1);
    // A defect left because of MARK, No or Cancel makes the command return 1, provided that the
    // check counts its defects.
    if (!repair && counts) run.unrepaired = true;
    return repair;
}

// The object kept for undo before its first change; false (the change is left out) when its plan may not
// be written. A refused defect that counts stays counted.
bool repair_mayChange(RepairRun& run, DBItem* item, bool counts) {
    // Callers ask this only after repair_defect has said yes, so an object is not prepared for a
    // defect that is left alone. Undo is kept per object, hence the step from the item to its
    // owner.
    DBItem* owner = DBreturnPointerTyp(item) == PT_OBJECT ? item : DBgetAnyOwner(item, PT_OBJECT);
    auto* object = static_cast<DBObject*>(owner);
    if (!object) return false;
    // An object refused once is not prepared again. This is what keeps the refusal from being
    // repeated for each further defect of the same object, while each of these defects can still
    // be counted.
    if (run.refused.count(object)) {
        if (counts) run.unrepaired = true;
        return false;
    }
    if (edit_prepareObject(run.ctx, object)) return true;
    run.refused.insert(object);
    if (counts) run.unrepaired = true;
    return false;
}

// ---- Small point helpers ----

bool readPoint(DBPoint* p, PointSettings& s) {
    // The record is cleared before the read, so after a failure, or for a null point, the caller
    // holds zeros and not values of an earlier point.
    s = PointSettings{};
    return p && DBreturnPointSettings(p, &s, 1) == 0;
}

// Two different points at exactly one x and y (z not compared).
bool repair_samePosition(DBPoint* a, DBPoint* b) {
    // A point is not at the same position as itself. Searches that run over the whole string, such
    // as repair_isRingPosition, rely on this to leave out the point they ask about. The comparison
    // is exact, without tolerance.
    if (!a || !b || a == b) return false;
    PointSettings s, t;
    return readPoint(a, s) && readPoint(b, t) && s.x == t.x && s.y == t.y;
}

void setLink(DBPoint* p, int code) {
    // PM_LINK limits the change to the link code, so the zero coordinates of this otherwise empty
    // record are not written.
    PointSettings s{};
    s.linkCode = static_cast<uint8_t>(code);
    DBmodifyPointSettings(p, PM_LINK, &s, 1);
}

// A dka other than 0 makes a string an area string. Unreadable settings count as not an area, so
// the area checks leave such a string out.
bool isAreaString(DBString* s) {
    StringSettings r{};
    return DBreturnStringSettings(s, &r, 1) == 0 && r.dka != 0;
}

// ---- Checks of Part one: points, strings, objects, texts ----

void checkNan(RepairRun& run) {
    run.stringChecked = true;
    CheckTexts texts(42, 28);
    // Brings one coordinate into the range -1e30 to 1e30 and tells whether it changed. The test
    // for finite values comes first, so infinity becomes 0 and not 1e30, while 1e31 becomes 1e30.
    auto fix = [](double& v) {
        bool changed = false;
        if (!std::isfinite(v)) v = 0.0, changed = true;
        if (v > 1e30) v = 1e30, changed = true;
        if (v < -1e30) v = -1e30, changed = true;
        return changed;
    };
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s && !run.cancelled(); s = DBnextStringElementOfObject(s))
            for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
                PointSettings r;
                if (!readPoint(p, r)) continue;
                bool changed = fix(r.x);
                // The operator |= evaluates its right side each time. With || a changed x would
                // leave y and z uncorrected.
                changed |= fix(r.y);
                changed |= fix(r.z);
                if (!changed) continue;
                // The two false arguments mean that coordinates are corrected even under MARK and
                // that a point left as it is does not change the result of the command.
                if (repair_defect(run, s, p, texts, {19}, false, false) && repair_mayChange(run, s, false))
                    DBmodifyPointSettings(p, PM_COORDS, &r, 1);
            }
}

// Removes one of two neighbouring points with equal x and y; z is not compared. The string is
// walked again after each pass that deleted something, until a pass deletes nothing.
void checkEqualCoords(RepairRun& run) {
    run.stringChecked = true;
    CheckTexts texts(27, 28);
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s && !run.cancelled(); s = DBnextStringElementOfObject(s)) {
            bool repaired = true;
            while (repaired) {
                repaired = false;
                DBPoint* p = DBfirstPointOfString(s);
                while (p) {
                    DBPoint* q = DBnextPointOfString(p);
                    if (!q) break;
                    PointSettings a, b;
                    if (!readPoint(p, a) || !readPoint(q, b) || a.x != b.x || a.y != b.y) {
                        p = q;
                        continue;
                    }
                    if (!repair_defect(run, s, p, texts, {10}, true, true) || !repair_mayChange(run, s, true)) {
                        p = q;
                        continue;
                    }
                    bool first = p == DBfirstPointOfString(s);
                    // Chooses the point that goes. The earlier one goes when the string would
                    // start with two points of link code 3 (3, 3), or when a point of link code 1
                    // follows one that is not 3 (2, 1 keeps the 1). Otherwise the later one goes,
                    // so 3, 1 at the start keeps the 3.
                    if ((first && b.linkCode == 3) || (b.linkCode == 1 && a.linkCode != 3)) {
                        DBdeletePoint(p, 1);
                        p = q;
                    } else {
                        // p stays where it is and is compared with its new neighbour. Three equal
                        // points with codes 3, 1, 1 thus shrink to the single 3 within one pass.
                        DBdeletePoint(q, 1);
                    }
                    repaired = true;
                }
            }
        }
}

void checkFirstLinkP(RepairRun& run) {
    run.stringChecked = true;
    CheckTexts texts(16, 6);
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s && !run.cancelled(); s = DBnextStringElementOfObject(s)) {
            DBPoint* p = DBfirstPointOfString(s);
            PointSettings r;
            // An empty string has no first point to read and is left to EMPTYSTRING. Link code 3
            // is the rule for the first point of a string.
            if (!readPoint(p, r) || r.linkCode == 3) continue;
            if (repair_defect(run, s, p, texts, {15}, true, true) && repair_mayChange(run, s, true)) setLink(p, 3);
        }
}

// EMPTYSTRING (onePoint false) and 1POINTSTRING (onePoint true); the string is deleted once the walk has
// taken the next one.
void checkShortStrings(RepairRun& run, bool onePoint) {
    run.stringChecked = true;
    CheckTexts empty(29, 30), single(31, 30);
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o)) {
        // The string marked for deletion. It must exist until the loop header has fetched its
        // successor, so it is deleted at the top of the next round.
        DBString* pending = nullptr;
        for (DBString* s = DBfirstStringElementOfObject(o); s && !run.cancelled(); s = DBnextStringElementOfObject(s)) {
            if (pending) DBdeleteElement(pending), pending = nullptr;
            DBPoint* first = DBfirstPointOfString(s);
            bool isEmpty = !first, isSingle = first && !DBnextPointOfString(first);
            // An empty string is a defect in both modes, so 1POINTSTRING covers what EMPTYSTRING
            // finds.
            if (!isEmpty && !(onePoint && isSingle)) continue;
            Question q{5, true};
            if (isEmpty)
                q.text1 = "Leerer Linienzug", q.text2 = "Fehler";
            else
                q.text1 = single.a(), q.text2 = single.b();
            if (repair_defect(run, s, s, isEmpty ? empty : single, q, true, true) && repair_mayChange(run, s, true))
                pending = s;
        }
        // The last string of an object has no next round that could delete it, so this is done
        // here, before the walk goes on to the next object.
        if (pending) DBdeleteElement(pending);
    }
}

void checkOddArcRuns(RepairRun& run) {
    run.stringChecked = true;
    CheckTexts texts(32, 30);
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s && !run.cancelled(); s = DBnextStringElementOfObject(s)) {
            // One report and one answer cover the whole string, however many odd runs it has. The
            // string is reported, but the end point of an odd run is what gets shown.
            if (repair_countOddArcRuns(s) == 0) continue;
            if (!repair_defect(run, s, repair_findOddArcRunEnd(s), texts, {11}, true, true) ||
                !repair_mayChange(run, s, true))
                continue;
            // The end is searched anew after each change, because the change alters the runs. The
            // loop relies on each conversion lowering the count; otherwise it would not end.
            while (repair_countOddArcRuns(s) != 0)
                repair_setLinkL(repair_findOddArcRunEnd(s));
        }
}

// The entry's set no longer exists.
template <class Entry> bool setMissing(Entry* e);
template <> bool setMissing(DBSetMember* e) {
    // Either a failed lookup or a lookup that succeeds without an object counts as a missing set.
    SetRelation r{};
    return DBreturnSetOfMemberElement(e, &r) != 0 || !r.object;
}
template <> bool setMissing(DBSetMaster* e) {
    SetRelation r{};
    return DBreturnSetOfMasterElement(e, &r) != 0 || !r.object;
}

void checkSets(RepairRun& run) {
    // Nothing is reported and MARK is not consulted; only the interactive answer decides.
    auto decide = [&](DBElement* entry, int question) {
        // This does by hand what repair_defect does for the other checks, including the stored
        // answer, so that a Cancel here also ends the checks that follow. Without INTERACTIVE the
        // entry is deleted without a question.
        if (run.interactive) {
            int a = repair_askNumbered(run, entry, question);
            run.lastAnswer = a == -1 ? -1 : a == 1 ? 1 : 0;
            if (run.lastAnswer != 1) return false;
        }
        return repair_mayChange(run, entry, false);
    };
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o)) {
        for (DBSetMember* e = DBfirstMemberElementOfObject(o); e && !run.cancelled();) {
            // The successor is fetched first because e may be deleted in this round.
            DBSetMember* next = DBnextMemberElementOfObject(e);
            if (setMissing(e) && decide(e, 43)) DBdeleteElement(e);
            e = next;
        }
        for (DBSetMaster* e = DBfirstMasterElementOfObject(o); e && !run.cancelled();) {
            DBSetMaster* next = DBnextMasterElementOfObject(e);
            if (setMissing(e) && decide(e, 44)) DBdeleteElement(e);
            e = next;
        }
    }
}

// Deletes information elements for which "$blockName" yields an empty text. As with the short
// strings, the deletion waits until the walk has moved on.
void checkUnknownAttributes(RepairRun& run) {
    CheckTexts texts(47, 30);
    MemText buffer = SYSmemMerkerMake();
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o)) {
        DBInfo* pending = nullptr;
        for (DBInfo* i = DBfirstInfoElementOfObject(o); i && !run.cancelled(); i = DBnextInfoElementOfObject(i)) {
            if (pending) DBdeleteElement(pending), pending = nullptr;
            // The buffer is shared by the whole check. Clearing it keeps the name read for the
            // previous element from passing as the name of this one.
            SYSmemstrcpy(&buffer, "");
            int kind = 0;
            DBreturnAttributeValueEx(i, "$blockName", &buffer, 0, &kind);
            if (SYSmemstrlen(&buffer) != 0) continue;
            Question q{46, true, texts.a(), texts.b()};
            if (repair_defect(run, i, i, texts, q, true, true) && repair_mayChange(run, i, true)) pending = i;
        }
        if (pending) DBdeleteElement(pending);
    }
    SYSmemMerkerRemove(&buffer);
}

bool repair_findSetElement(DBObject* o) {
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
        int k = DBreturnPointerTyp(e);
        if (k == PT_SET || k == PT_SETMASTER || k == PT_SETMEMBER) return true;
    }
    return false;
}

// Removes the same three element types that repair_findSetElement looks for; a change to one list
// belongs in the other too.
void repair_deleteSetElements(DBObject* o) {
    for (DBElement* e = DBfirstElementOfObject(o); e;) {
        DBElement* next = DBnextElementOfObject(e);
        int k = DBreturnPointerTyp(e);
        if (k == PT_SET || k == PT_SETMASTER || k == PT_SETMEMBER) DBdeleteElement(e);
        e = next;
    }
}

// EMPTYOBJECT (graphics false) and NOGRAPHICS (graphics true); the object goes once the walk has taken the
// next one.
void checkObjects(RepairRun& run, bool graphics) {
    CheckTexts texts(graphics ? 34 : 33, 30);
    DBObject* pending = nullptr;
    // Deletes the object marked in an earlier round. Under NOGRAPHICS its set elements go first,
    // since with IGNORE_SETS an object can be marked although it still has some.
    auto flush = [&] {
        if (!pending) return;
        if (graphics) repair_deleteSetElements(pending);
        DBdeleteObject(pending);
        pending = nullptr;
    };
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled();) {
        // The successor is fetched before flush. Only the object before o is deleted then, so
        // neither o nor next is touched.
        DBObject* next = DBnextObjectOfSelectionList(o);
        flush();
        // EMPTYOBJECT wants an object with no element at all. NOGRAPHICS also takes one that still
        // has elements, as long as none is graphical; set elements protect it unless IGNORE_SETS
        // is given.
        bool defect = graphics ? !DBfirstGraphicalElementOfObject(o) && (run.ignoreSets || !repair_findSetElement(o))
                               : !DBfirstElementOfObject(o);
        Question q{3, true, texts.a(), texts.b()};
        if (defect && repair_defect(run, o, o, texts, q, true, true) && repair_mayChange(run, o, true)) pending = o;
        o = next;
    }
    flush();
}

// False means an invalid arc: no circle could be computed from the three points, or its radius is
// above the limit. With a limit of 50 a radius of 60 or -60 is invalid, as the sign is dropped. A
// limit of -1 accepts each radius that could be computed.
bool repair_arcWithinRadius(const PointSettings& a, const PointSettings& m, const PointSettings& e, double limit) {
    double radius, cx, cy;
    if (GEOarcFrom3Points(a.x, a.y, m.x, m.y, e.x, e.y, &radius, &cx, &cy) == -1) return false;
    if (limit == -1) return true;
    return std::fabs(radius) <= limit;
}

// Gives the middle point of the first invalid arc, or null. Points of link code 2 are taken in
// pairs, middle then end, and the point before the middle is the arc's start: codes 3, 2, 2 are
// one arc over three points. This needs an even number of such points in each run, which
// INVALID_RLINK_STRING, run earlier by Repair, sees to when it is given.
DBPoint* repair_findInvalidArc(DBString* s, double limit, DBPoint* start) {
    DBPoint* p = start ? start : DBfirstPointOfString(s);
    PointSettings previous, arcStart, middle;
    if (!readPoint(p, previous)) return nullptr;
    bool expectMiddle = true;
    DBPoint* before = p;
    for (DBPoint* q = DBnextPointOfString(p); q; before = q, q = DBnextPointOfString(q)) {
        PointSettings r;
        if (!readPoint(q, r)) return nullptr;
        if (r.linkCode == 2) {
            if (expectMiddle) {
                arcStart = previous, middle = r, expectMiddle = false;
            } else {
                expectMiddle = true;
                // At the arc's end, `before` still holds the point ahead of q, which is the middle
                // the caller expects.
                if (!repair_arcWithinRadius(arcStart, middle, r, limit)) return before;
            }
        }
        previous = r;
    }
    return nullptr;
}

void checkArcs(RepairRun& run) {
    run.stringChecked = true;
    CheckTexts texts(36, 30);
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s && !run.cancelled(); s = DBnextStringElementOfObject(s)) {
            DBPoint* start = nullptr;
            while (DBPoint* middle = repair_findInvalidArc(s, run.arcRadius, start)) {
                DBPoint* end = DBnextPointOfString(middle);
                // Arcs are repaired even under MARK, but one that stays counts for the result.
                if (repair_defect(run, s, middle, texts, {14}, false, true) && repair_mayChange(run, s, true)) {
                    // Link code 1 on both points turns the arc into two straight segments, from
                    // start to middle and from middle to end. The points keep their positions.
                    setLink(middle, 1);
                    if (end) setLink(end, 1);
                }
                start = end ? DBnextPointOfString(end) : nullptr;
                // A null start would make repair_findInvalidArc begin again at the first point,
                // and an arc that was not repaired would then be found over and over.
                if (!start || run.cancelled()) break;
            }
        }
}

void checkBaselines(RepairRun& run) {
    run.stringChecked = true;
    CheckTexts texts(37, 30);
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o))
        for (DBText* t = DBfirstTextElementOfObject(o); t && !run.cancelled(); t = DBnextTextElementOfObject(t)) {
            TextSettings r{};
            if (DBreturnTextSettings(t, &r, 1) != 0) continue;
            // The defect is a text that still names baseline ids although its base string is gone.
            // A text without ids, or with a base string, is in order.
            if ((r.baseIdFirst == 0 && r.baseIdSecond == 0) || r.baseString) continue;
            // The question uses the error text of the object, while the report in repair_defect
            // names the text itself.
            Question q{38, true, texts.a(), texts.b(), o};
            if (!repair_defect(run, t, t, texts, q, false, true) || !repair_mayChange(run, t, true)) continue;
            r.baseWord1 = r.baseWord2 = 0;
            r.baseIdFirst = r.baseIdSecond = 0;
            r.baseString = nullptr;
            // The mask limits the change to the three baseline entries; the rest of the record
            // goes back unread.
            DBmodifyTextSettings(t, TM_BASEWORDS | TM_BASESTRING | TM_BASEID, &r, 1);
        }
}

// ---- Checks of area strings ----

// SETDKA0onOpen (setDka0 true) and CLOSEAREA.
void checkOpenAreas(RepairRun& run, bool setDka0) {
    // Handles area strings whose first and last point differ in x or y. A gap within DISTANCE is
    // closed by moving the last point, in both modes. A wider one makes the string a plain line
    // under SETDKA0onOpen or gets a closing point under CLOSEAREA.
    run.stringChecked = true;
    CheckTexts texts(35, 30);
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s && !run.cancelled(); s = DBnextStringElementOfObject(s)) {
            if (!isAreaString(s)) continue;
            DBPoint *first = DBfirstPointOfString(s), *last = DBlastPointOfString(s);
            PointSettings a, b;
            if (!first || first == last || !readPoint(first, a) || !readPoint(last, b)) continue;
            if (a.x == b.x && a.y == b.y) continue;
            double gap = GEOdistance(a.x, a.y, b.x, b.y);
            // With DISTANCE 1, ends at 0,0 and 0.3,0.4 have a gap of 0.5 and count as near; with
            // DISTANCE 0.4 they do not.
            bool near = gap <= run.distance;
            if (!repair_defect(run, s, s, texts, {near ? 13 : setDka0 ? 48 : 12}, true, true) ||
                !repair_mayChange(run, s, true))
                continue;
            if (near) {
                // Only x and y are taken over. b was read from the last point, so that point keeps
                // its own z.
                b.x = a.x, b.y = a.y;
                DBmodifyPointSettings(last, PM_COORDS, &b, 1);
            } else if (setDka0) {
                StringSettings r{};
                // With dka 0 the string is no longer an area string, so CLOSEAREA, which runs
                // after this check, passes it over.
                r.dka = 0;
                DBmodifyStringSettings(s, STM_DKA, &r, 1);
            } else {
                // The new last point takes position, symbol and class from the first one, so the
                // area ends where it begins.
                double xyz[3] = {a.x, a.y, a.z};
                DBaddPointExisting(s, xyz, 1, a.pointSymbol, a.pointClass, 1, 0, 0);
            }
        }
}

void checkDoubleEdges(RepairRun& run) {
    // This check goes neither through repair_defect nor to the result: it asks nothing, does not
    // consult MARK and prints directly.
    CheckTexts spike(41, 28), edge(41, 30);
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s && !run.cancelled(); s = DBnextStringElementOfObject(s)) {
            if (!isAreaString(s)) continue;
            // Spikes A, B, A': always removed, in passes until none is left.
            bool removed = true;
            // A removal can expose another spike further back. In A, B, C, B', A' the first pass
            // removes C and B', leaving A, B, A'; since prev has already passed A, only the next
            // pass finds that one.
            while (removed) {
                removed = false;
                DBPoint* prev = DBfirstPointOfString(s);
                DBPoint* p = prev ? DBnextPointOfString(prev) : nullptr;
                while (p) {
                    DBPoint* next = DBnextPointOfString(p);
                    if (!next) break;
                    int lp = edit_linkCode(p), ln = edit_linkCode(next);
                    // Both points must have link code 1 or 3. A point of an arc, code 2, is left
                    // alone, since removing it would tear the arc's pair of points apart.
                    if (repair_samePosition(prev, next) && (lp == 3 || lp == 1) && (ln == 3 || ln == 1) &&
                        repair_mayChange(run, s, false)) {
                        SYSprintError(p, 3, kModule, __LINE__, spike.a(), spike.b());
                        // Two points go, B and A'. A remains, and the point after A' now follows A
                        // directly.
                        DBdeletePoint(p, 2);
                        removed = true;
                        p = DBnextPointOfString(prev);
                        continue;
                    }
                    prev = p;
                    p = next;
                }
            }
            // Double edges running the same way: reported only.
            DBPoint *first = DBfirstPointOfString(s), *last = DBlastPointOfString(s);
            for (DBPoint* a = first; a; a = DBnextPointOfString(a)) {
                DBPoint* an = DBnextPointOfString(a);
                if (!an) break;
                // Each edge a-an is compared with each later edge c-cn by position alone; link
                // codes play no part. The effort grows with the square of the number of points.
                for (DBPoint* c = an; c; c = DBnextPointOfString(c)) {
                    if (a == first && c == last) continue;
                    DBPoint* cn = DBnextPointOfString(c);
                    if (cn && repair_samePosition(a, c) && repair_samePosition(an, cn))
                        SYSprintError(a, 3, kModule, __LINE__, edge.a(), edge.b());
                }
            }
        }
}

// ---- ISLANDS: the rings of an area string ----

struct PointList {
    // Both vectors have one entry per point in string order. An unreadable point is entered with a
    // cleared record, so that the indexes stay in step.
    std::vector<DBPoint*> points;
    std::vector<PointSettings> records;
    explicit PointList(DBString* s) {
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings r;
            readPoint(p, r);
            points.push_back(p);
            records.push_back(r);
        }
    }
    // The point asked about is counted too, so 1 means that its position occurs nowhere else.
    int countAt(double x, double y) const {
        int n = 0;
        for (const auto& r : records)
            n += r.x == x && r.y == y;
        return n;
    }
};

// A ring starts at a point of link code 3 that is followed by a point of another code. In a row of
// 3s this is the last one: codes 3, 3, 3, 1 give the third point.
DBPoint* repair_nextRingStart(DBPoint* from) {
    for (DBPoint* p = from; p; p = DBnextPointOfString(p)) {
        DBPoint* n = DBnextPointOfString(p);
        if (edit_linkCode(p) == 3 && n && edit_linkCode(n) != 3) return p;
    }
    return nullptr;
}

// The ring ends at the first later point at the start's position. Null means that the ring does
// not close, or that there was no start.
DBPoint* repair_ringEnd(DBPoint* s) {
    if (!s) return nullptr;
    for (DBPoint* p = DBnextPointOfString(s); p; p = DBnextPointOfString(p))
        if (repair_samePosition(s, p)) return p;
    return nullptr;
}

// Two or more consecutive points of link code 3 from `f` on; `last` gets the run's last point.
bool repair_findJumpRun(DBPoint* f, DBPoint** last) {
    // A single point of code 3 is an ordinary jump and no run. When the result is false, `last` is
    // left untouched.
    if (!f || edit_linkCode(f) != 3) return false;
    DBPoint* l = f;
    int n = 1;
    for (DBPoint* p = DBnextPointOfString(f); p && edit_linkCode(p) == 3; p = DBnextPointOfString(p))
        l = p, ++n;
    if (n < 2) return false;
    *last = l;
    return true;
}

// Looks only at the points before p, not at p's own code; the caller passes a ring start, which
// has code 3.
DBPoint* repair_firstOfJumpRun(DBPoint* p) {
    while (p) {
        DBPoint* prev = DBpreviousPointOfString(p);
        if (!prev || edit_linkCode(prev) != 3) break;
        p = prev;
    }
    return p;
}

// Another point of the string at the point's position has a link code other than 3 or is followed by one.
bool repair_isRingPosition(DBString* s, DBPoint* point) {
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        if (!repair_samePosition(p, point)) continue;
        DBPoint* n = DBnextPointOfString(p);
        if (edit_linkCode(p) != 3 || (n && edit_linkCode(n) != 3)) return true;
    }
    return false;
}

int positionCount(DBString* s, DBPoint* point) {
    // The list is built anew on each call because the caller deletes points in between. An
    // unreadable point gives 0 and is therefore not taken for one that stands alone.
    PointSettings r;
    if (!readPoint(point, r)) return 0;
    return PointList(s).countAt(r.x, r.y);
}

// Deletes from `from` up to but not including `to`. The points are counted first, since the
// deletion takes a number and not an end point.
void repair_deletePointRange(DBPoint* from, DBPoint* to) {
    int n = 0;
    for (DBPoint* p = from; p && p != to; p = DBnextPointOfString(p))
        ++n;
    if (n > 0) DBdeletePoint(from, n);
}

// Reduces the run f to l to one point. This is l, because the next ring may start there; only when
// l is the string's last point and stands alone at its position does the point before it take its
// place. `l` must be reachable from f, and n is the number of points left in the run.
void repair_reduceJumpRun(DBPoint* f, DBPoint* l) {
    if (!f || !l || f == l) return;
    DBString* s = static_cast<DBString*>(DBownerOfPoint(f));
    if (!s) return;
    int n = 0;
    for (DBPoint* p = f; p; p = DBnextPointOfString(p)) {
        ++n;
        if (p == l) break;
    }
    // Points whose position is nowhere else in the string carry nothing.
    for (DBPoint* p = f; p && p != l && n > 1;) {
        DBPoint* next = DBnextPointOfString(p);
        if (positionCount(s, p) == 1) {
            // f moves on when its point is deleted, so that it keeps naming a living first point
            // of the run.
            if (p == f) f = next;
            DBdeletePoint(p, 1);
            --n;
        }
        p = next;
    }
    if (f == l || n == 1) return;
    if (l == DBlastPointOfString(s) && positionCount(s, l) == 1) {
        DBPoint* before = DBpreviousPointOfString(l);
        DBdeletePoint(l, 1);
        l = before;
        --n;
    }
    if (!l || f == l || n == 1) return;
    for (DBPoint* p = f; p && p != l && n > 1;) {
        DBPoint* next = DBnextPointOfString(p);
        if (!repair_isRingPosition(s, p)) {
            if (p == f) f = next;
            DBdeletePoint(p, 1);
            --n;
        }
        p = next;
    }
    if (f == l || n == 1) return;
    // What is still in front of l lies on ring positions; it goes as well, and l alone performs
    // the jump.
    repair_deletePointRange(f, l);
}

// Segments a-b and c-d lie on each other (either way round).
bool covers(DBPoint* a, DBPoint* b, DBPoint* c, DBPoint* d) {
    // Since a point never matches itself, the reversed test does not fire for two edges that share
    // their middle point, as in A, B, A'. Those spikes are the business of checkDoubleEdges.
    return (repair_samePosition(a, c) && repair_samePosition(b, d)) ||
           (repair_samePosition(a, d) && repair_samePosition(b, c));
}

void repair_markRunStart(WorkFile* ctx, DBPoint* f) {
    repair_show(ctx, f);
}

// A double edge a-b / c-d: MARK shows a and b, the question shows b.
bool islandEdgeDefect(RepairRun& run, DBString* s, DBPoint* a, DBPoint* b, const CheckTexts& texts) {
    if (!run.interactive && run.mark && !run.silent()) repair_show(run.ctx, a);
    return repair_defect(run, s, b, texts, {18}, true, true) && repair_mayChange(run, s, true);
}

// Walks the string ring by ring, turning edges that lie on each other into jumps and shortening
// the jump runs around each ring. After that the whole string is searched once more for edges that
// coincide across ring borders.
void checkIslandsOf(RepairRun& run, DBString* s, const CheckTexts& edgeTexts, const CheckTexts& runTexts) {
    DBPoint* first = DBfirstPointOfString(s);
    DBPoint* st = first;
    DBPoint* e = repair_ringEnd(st);
    // When the first ring closes only at the string's last point, it encloses the whole string, so
    // the walk starts with the next ring inside it.
    if (e && e == DBlastPointOfString(s)) {
        st = repair_nextRingStart(DBnextPointOfString(first));
        e = repair_ringEnd(st);
    }
    // An area of one simple ring ends here: no further ring start is found, and the pass over the
    // whole string is left out too.
    if (!st || !e) return;
    while (st && !run.cancelled()) {
        if (e && e != st) {
            // Edges inside the ring that lie on each other.
            for (DBPoint* a = st; a && !run.cancelled(); a = DBnextPointOfString(a)) {
                DBPoint* b = DBnextPointOfString(a);
                // The edge that closes the ring is not taken as a-b. It is still compared with the
                // others as c-d, because d may be e.
                if (!b || b == e) break;
                for (DBPoint* c = b; c && c != e && !run.cancelled(); c = DBnextPointOfString(c)) {
                    DBPoint* d = DBnextPointOfString(c);
                    if (!d) break;
                    // Inside a ring both edges must be drawn with link code 1. Arcs and jumps are
                    // left out.
                    if (edit_linkCode(b) == 1 && edit_linkCode(d) == 1 && covers(a, b, c, d) &&
                        islandEdgeDefect(run, s, a, b, edgeTexts)) {
                        // The link code of a point belongs to the segment that leads to it. Code 3
                        // on b and d therefore turns both coinciding edges into jumps without
                        // moving a point.
                        setLink(b, 3);
                        setLink(d, 3);
                    }
                }
            }
            // Jump runs before and after the ring.
            for (DBPoint* f : {repair_firstOfJumpRun(st), DBnextPointOfString(e)}) {
                DBPoint* l = nullptr;
                // The point after e may be null when the ring ends the string; repair_findJumpRun
                // then gives false.
                if (run.cancelled() || !repair_findJumpRun(f, &l)) continue;
                if (!run.interactive && run.mark && !run.silent()) repair_markRunStart(run.ctx, f);
                if (repair_defect(run, s, f, runTexts, {17}, true, true) && repair_mayChange(run, s, true))
                    repair_reduceJumpRun(f, l);
            }
        }
        // The search goes on behind the ring's end. For a ring that does not close it goes on
        // behind its start, so that the walk still advances.
        DBPoint* from = e ? DBnextPointOfString(e) : DBnextPointOfString(st);
        st = repair_nextRingStart(from);
        e = repair_ringEnd(st);
    }
    // Edges of the whole string that lie on each other.
    for (DBPoint* a = DBfirstPointOfString(s); a && !run.cancelled(); a = DBnextPointOfString(a)) {
        DBPoint* b = DBnextPointOfString(a);
        if (!b) break;
        for (DBPoint* c = b; c && !run.cancelled(); c = DBnextPointOfString(c)) {
            DBPoint* d = DBnextPointOfString(c);
            if (!d) break;
            // One drawn edge is enough here, unlike inside a ring: a drawn edge that lies on a
            // jump is a defect too. Only the drawn ones are changed, and an edge that already is a
            // jump stays one.
            bool lb = edit_linkCode(b) == 1, ld = edit_linkCode(d) == 1;
            if ((lb || ld) && covers(a, b, c, d) && islandEdgeDefect(run, s, a, b, edgeTexts)) {
                if (lb) setLink(b, 3);
                if (ld) setLink(d, 3);
            }
        }
    }
}

void checkIslands(RepairRun& run) {
    run.stringChecked = true;
    CheckTexts edgeTexts(40, 30), runTexts(39, 30);
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s && !run.cancelled(); s = DBnextStringElementOfObject(s))
            if (isAreaString(s)) checkIslandsOf(run, s, edgeTexts, runTexts);
}

// AREADIRECTION (nesting false) and STDAREA; neither changes the result.
void checkDirection(RepairRun& run, bool nesting) {
    CheckTexts texts(45, 30);
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o && !run.cancelled(); o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s && !run.cancelled(); s = DBnextStringElementOfObject(s)) {
            // The first call, with mode 1 or 3, only tests, as nobody has agreed to a change yet;
            // the call with 0 or 2 repairs. A result other than 0 means that a defect is there, or
            // is still there.
            if (DBrepairAreaDirection(s, nesting ? 3 : 1) == 0) continue;
            Question q{6, true, nesting ? "Ungültige Flächenschachtelung" : "Ungültige Flächenrichtung", "Fehler"};
            if (!repair_defect(run, s, s, texts, q, true, false) || !repair_mayChange(run, s, false)) continue;
            // A repair that fails is printed even in interactive mode, since this report does not
            // go through repair_defect.
            if (DBrepairAreaDirection(s, nesting ? 2 : 0) != 0)
                SYSprintError(s, 3, kModule, __LINE__, "Reparatur unmöglich", texts.b());
        }
}
} // namespace

TERVALO_EXPORT CommandResult Repair(int argc, char** argv, WorkFile* ctx) {
    // HELP shows the message and ends the command; other switches given with it have no effect.
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 1, (getEcho(ctx) & 0x60) == 0x60 ? 0x40 : 0xA0, nullptr);
        return 0;
    }
    RepairRun run{ctx};
    run.interactive = SYShasSwitch(argc, argv, "INTERACTIVE");
    run.mark = SYShasSwitch(argc, argv, "MARK");
    run.silentSwitch = SYShasSwitch(argc, argv, "SILENT");
    run.ignoreSets = SYShasSwitch(argc, argv, "IGNORE_SETS");
    double value = 0.0;
    if (SYShasValueSwitchDouble(argc, argv, "DISTANCE", &value) > 0) run.distance = value;
    // ARC_RADIUS alone starts the arc check, without INVALID_RADIUS. The other way round,
    // INVALID_RADIUS alone leaves the limit at -1 and finds only arcs for which no circle can be
    // computed.
    bool arcLimit = SYShasValueSwitchDouble(argc, argv, "ARC_RADIUS", &value) > 0;
    if (arcLimit) run.arcRadius = value;
    auto has = [&](const char* name) { return SYShasSwitch(argc, argv, name) != 0; };

    // The order lets one check clear the way for the next. Coordinates become finite before they
    // are compared, equal points are merged before strings of one point are sought, and strings
    // and set entries go before objects are tested for being empty or without graphics.
    if (has("NAN")) checkNan(run);
    if (has("EQUALCOORDS")) checkEqualCoords(run);
    if (has("FIRST_LINK_P")) checkFirstLinkP(run);
    if (has("EMPTYSTRING")) checkShortStrings(run, false);
    // The core's switch reader takes no name that begins with a digit: "/1POINTSTRING" is matched as a word.
    if (has("1POINTSTRING") || edit_hasWord(argc, argv, "/1POINTSTRING")) checkShortStrings(run, true);
    if (has("INVALID_RLINK_STRING")) checkOddArcRuns(run);
    if (has("REPAIR_SETS")) checkSets(run);
    if (has("UNKNOWNQTX")) checkUnknownAttributes(run);
    if (has("EMPTYOBJECT")) checkObjects(run, false);
    if (has("NOGRAPHICS")) checkObjects(run, true);
    if (has("SETDKA0onOpen")) checkOpenAreas(run, true);
    if (has("CLOSEAREA")) checkOpenAreas(run, false);
    if (has("DOUBLEEDGE")) checkDoubleEdges(run);
    if (has("INVALID_RADIUS") || arcLimit) checkArcs(run);
    if (has("EMPTYBASELINE")) checkBaselines(run);
    if (has("ISLANDS")) checkIslands(run);
    if (has("AREADIRECTION")) checkDirection(run, false);
    if (has("STDAREA")) checkDirection(run, true);

    // The questions may have left highlights and markers behind, which are cleared at the end.
    // After a Cancel they stay.
    if (run.interactive && !run.cancelled() && run.stringChecked) {
        DBresetHighlight(ctx);
        DBrequestRedraw(ctx, 0);
    }
    return run.unrepaired ? 1 : 0;
}

// RepairMifAreas: an area string imported from MIF data into the ring form of the area functions: every ring
// that closes is followed by a jump back to the string's first position, unless the next ring starts there.
TERVALO_EXPORT CommandResult RepairMifAreas(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    // Works on the currently open element and not on the selection; anything but a string ends
    // with message 105 and result 1.
    DBElement* e = DBgetOpenElement(ctx);
    if (!e || DBreturnPointerTyp(e) != PT_STRING) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    auto* s = static_cast<DBString*>(e);
    if (!edit_prepareElement(ctx, s)) return 1;
    // The tolerance follows the size of the coordinates: a largest distance of 500000 from the
    // origin gives 0.00005. Imported ring ends thus need not agree to the last digit.
    double tolerance = 0.0;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        PointSettings r;
        if (readPoint(p, r)) tolerance = std::max(tolerance, GEOdistance(0, 0, r.x, r.y));
    }
    tolerance *= 1e-10;
    PointSettings start;
    if (!readPoint(DBfirstPointOfString(s), start)) return 0;
    // True while the next point read is the first of a ring; rx and ry hold that ring's first
    // position.
    bool newRing = true;
    double rx = 0, ry = 0;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
        PointSettings r;
        if (!readPoint(p, r)) continue;
        if (newRing) {
            newRing = false;
            rx = r.x, ry = r.y;
            continue;
        }
        if (GEOdistance(rx, ry, r.x, r.y) >= tolerance) continue;
        DBPoint* next = DBnextPointOfString(p);
        // A ring may pass through its start position and go on. It counts as closed only when the
        // string ends here or the next point is a jump.
        if (next && edit_linkCode(next) != 3) continue;
        newRing = true;
        // `at` is where the next ring starts, or this point itself at the end of the string. If
        // that is already the string's first position, no jump back is needed.
        PointSettings at = r;
        if (next) readPoint(next, at);
        if (GEOdistance(at.x, at.y, start.x, start.y) >= tolerance) {
            double xyz[3] = {start.x, start.y, 0.0};
            // p moves onto the inserted point, so the loop goes on with the first point of the
            // next ring. Otherwise the jump itself would be taken for a ring start. Rings A, B, C,
            // A and D, E, F, D become A, B, C, A, A, D, E, F, D, A.
            if (DBPoint* jump = DBinsertPoint(p, xyz, 3, 0, 0, 0)) p = jump;
        }
    }
    // The last ring did not close, so the loop added no jump behind it; the jump to the string's
    // first position is appended here.
    if (!newRing) {
        double xyz[3] = {start.x, start.y, 0.0};
        DBaddPointExisting(s, xyz, 3, 0, 0, 0, 0, 0);
    }
    return 0;
}
