// DeleteObject, DeleteElement, DeletePoint and DSY: removing objects, elements, points and symbols. Each
// command is one undo step: objects are deleted with undo (DBdeleteObject, unless "FINALLY" asks for removal
// for good) and an object whose elements or points go is kept for the undo first.
//
// Walks that delete never go on from a deleted item: the next item is fetched before the current one goes.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "plans/objects/objects_common.h"
#include "support/raba/markers.h"

using namespace tervalo::objects;

namespace {

// Takes objects, elements, points and symbols out of the plans of a work file. The first three
// commands start from the open item in the work file (DeleteObject also from an ID or the
// selection list), while DSY walks the objects of all segments and picks symbols by number or
// window. The order is the same throughout: find the item, ask, keep what must be restorable, then
// delete. The open pointer is shared state that other commands read, so it is cleared before the
// item behind it goes. FORCE skips the opening question except in DSY, which has no such switch.
DBElement* firstSetRelated(DBObject* o) {
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
        uint16_t k = DBreturnPointerTyp(e);
        if (k == PT_SETMASTER || k == PT_SETMEMBER || k == PT_SET) return e;
    }
    return nullptr;
}

// An entry without an object pointer but with at least one id refers to a partner that is not
// loaded, and only the ids are left to name it. With both ids zero there is no partner to name, so
// nothing is printed.
void reportUnloaded(WorkFile* ctx, const SetRelation& r) {
    if (!r.object && (r.idFirst || r.idSecond))
        SYSmessageEx(ctx, "DOB", 5, MSG_REPORT, nullptr, static_cast<long>(r.idFirst),
                     static_cast<long>(r.idSecond));
}

// The set elements and set entries of an object go first; partners that are not loaded are named unless
// silent. False when an element cannot be deleted.
bool removeSetRelated(WorkFile* ctx, DBObject* o, bool quiet) {
    // The search starts again at the object's first element on each pass, because the element
    // found last has been deleted and cannot be walked on from.
    while (DBElement* e = firstSetRelated(o)) {
        if (!quiet) {
            uint16_t k = DBreturnPointerTyp(e);
            if (k == PT_SET) {
                SetRelation list[100];
                // The count returned may exceed the 100 entries of the array, so both loops stop
                // at 100 as well as at n. The array is used twice, first for the masters and then
                // for the members of the set.
                int n = DBreturnSetMasters(static_cast<DBSet*>(e), list, 100);
                for (int i = 0; i < n && i < 100; ++i)
                    reportUnloaded(ctx, list[i]);
                n = DBreturnSetMembers(static_cast<DBSet*>(e), list, 100);
                for (int i = 0; i < n && i < 100; ++i)
                    reportUnloaded(ctx, list[i]);
            } else {
                SetRelation r{};
                int ok = k == PT_SETMASTER ? DBreturnSetOfMasterElement(static_cast<DBSetMaster*>(e), &r)
                                           : DBreturnSetOfMemberElement(static_cast<DBSetMember*>(e), &r);
                if (ok == 0) reportUnloaded(ctx, r);
            }
        }
        // A failed deletion has to leave the loop: the element would still be there and
        // firstSetRelated would return it again without end.
        if (DBdeleteElement(e) != 0) return false;
    }
    return true;
}

// Both ways return 0 on success and an error number otherwise, which DeleteObject passes on to
// SYSerrorMessage for a single object.
int deleteOne(DBObject* o, bool finally) {
    return finally ? DBdeleteObjectReal(o) : DBdeleteObject(o);
}

// The question before the selection goes: a selection of several plans (a condition over every plan, a
// window over all) names how many objects of each plan go, the plans in the order the selection meets them.
int askSelection(WorkFile* ctx) {
    std::vector<std::pair<DBPlan*, long>> plans;
    long total = 0;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        DBPlan* p = DBplanOfObject(o);
        // A linear search in a vector keeps the plans in the order they were first met, which a
        // map sorted by pointer would not.
        auto at = std::find_if(plans.begin(), plans.end(), [p](const auto& e) { return e.first == p; });
        if (at == plans.end())
            plans.emplace_back(p, 1);
        else
            ++at->second;
        ++total;
    }
    // With all objects in one plan, or none selected, the ordinary question without counts is
    // enough.
    if (plans.size() < 2) return ask(ctx, "DOB", 2, "..\\dob", 1);
    std::string each;
    for (const auto& [plan, n] : plans) {
        PlanSettings ps{};
        if (!each.empty()) each += ", ";
        // The name points to settings that live for this pass only, so it has to be formatted into
        // the text before the pass ends. A plan that is null or cannot be read is shown as "?" and
        // its objects are still counted.
        const char* name = plan && DBreturnPlanSettings(plan, &ps, 1) == 0 ? ps.name : "?";
        each += format("DOB", 7, n, name);
    }
    std::string question = format("DOB", 6, total, static_cast<long>(plans.size()), each.c_str());
    if (question.empty()) return -1;
    return IOyesNo3(ctx, question.c_str(), 0, 0, "..\\dob", 1, 0) == 1 ? 1 : 0;
}

} // namespace

TERVALO_EXPORT CommandResult DeleteObject(int argc, char** argv, WorkFile* ctx) {
    bool finally = SYShasSwitch(argc, argv, "FINALLY");
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, "DOB", 1);
        return 0;
    }
    bool quiet = silent(ctx, argc, argv);
    bool force = SYShasSwitch(argc, argv, "FORCE");
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        // FORCE skips the window command as well as the question.
        if (!force) {
            if (SYShasSwitch(argc, argv, "SETWINDOW")) SYSdispatchBefehl(ctx, "SetWindow /SEL");
            if (askSelection(ctx) != 1) return 1;
        }
        Transaction t(ctx, "DeleteObject");
        // The open object may itself be in the selection, so it is closed before the first
        // deletion.
        DBsetOpenObject(ctx, nullptr);
        bool failed = false;
        // The loop takes the first selected object again and again instead of stepping on, so it
        // relies on a deleted object leaving the selection list. It ends when the list is empty.
        while (DBObject* o = DBfirstObjectOfSelectionList(ctx)) {
            if (!removeSetRelated(ctx, o, quiet)) {
                failed = true;
                break;
            }
            if (deleteOne(o, finally) != 0) {
                // A selected object that cannot go would be met again at once.
                failed = true;
                break;
            }
        }
        return failed ? 1 : 0;
    }
    DBItem* given = nullptr;
    DBObject* o = nullptr;
    // The ID counts only when it leads to an object. An ID that leads to nothing or to another
    // kind of item falls back to the open object.
    if (SYShasValueSwitchPointer(argc, argv, "ID", &given) && given && DBreturnPointerTyp(given) == PT_OBJECT)
        o = static_cast<DBObject*>(given);
    else
        o = DBgetOpenObject(ctx);
    if (!o) {
        if (!quiet) SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    Transaction t(ctx, "DeleteObject");
    if (!force) {
        DBhighlight(o, 4);
        int a = ask(ctx, "DOB", 2, "..\\dob", 2);
        // Anything but a yes ends with 1 here, whereas DeleteElement and DeletePoint return 0 when
        // the user says no.
        if (a != 1) {
            if (a == 0) DBhighlight(o, 0);
            return 1;
        }
    }
    DBsetOpenObject(ctx, nullptr);
    // The set relations go before the object, while its elements can still be walked. If one of
    // them cannot be deleted, the object stays.
    if (!removeSetRelated(ctx, o, quiet)) return 1;
    if (int r = deleteOne(o, finally); r != 0) {
        SYSerrorMessage(ctx, r);
        return 1;
    }
    return 0;
}

TERVALO_EXPORT CommandResult DeleteElement(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DEL", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    DBElement* e = DBgetOpenElement(ctx);
    if (!e) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 1;
    }
    Transaction t(ctx, "DeleteElement");
    if (!SYShasSwitch(argc, argv, "FORCE")) {
        int32_t how = 0;
        // The switch only chooses what is marked on the display: 1 marks the open point, 2 the
        // points of the element, and without it the whole element is highlighted. Another value is
        // an argument error. The element is deleted whole in each case.
        bool marked = SYShasValueSwitchLong(argc, argv, "nam", &how) != 0;
        if (marked && how == 1) {
            cmdlib_markPoint(ctx, DBgetOpenPoint(ctx), 6);
        } else if (marked && how == 2) {
            cmdlib_markElementPoints(ctx, e, 6);
        } else if (marked) {
            SYSerrorMessage(ctx, ERR_ARGUMENTS);
            return 1;
        } else {
            DBhighlight(e, 4);
        }
        int a = ask(ctx, "DEL", 2, "..\\del", 1);
        if (a < 0) return 1;
        if (a == 0) {
            DBhighlight(e, 0);
            return 0;
        }
    }
    // The element must be kept while it still exists and is unchanged, so this comes before the
    // deletion.
    keep(ctx, e);
    DBsetOpenElement(ctx, nullptr);
    if (DBdeleteElement(e) != 0) return 1;
    return 0;
}

namespace {

// A null or unreadable point gives 0, which matches none of the codes tested here (2 for an arc
// point, 3 for the first point of a string).
int linkOf(DBPoint* p) {
    PointSettings s{};
    return p && DBreturnPointSettings(p, &s, 1) == 0 ? s.linkCode : 0;
}

// The settings are read first and written back with PM_LINK, so the call asks for the link code
// alone to be changed.
void setLink(DBPoint* p, int code) {
    PointSettings s{};
    if (!p || DBreturnPointSettings(p, &s, 1) != 0) return;
    s.linkCode = static_cast<uint8_t>(code);
    DBmodifyPointSettings(p, PM_LINK, &s, 1);
}

bool xyOf(DBPoint* p, double& x, double& y) {
    PointSettings s{};
    if (!p || DBreturnPointSettings(p, &s, 1) != 0) return false;
    x = s.x, y = s.y;
    return true;
}

// How many arc points run up to and including `point` from the first point of its string.
int arcRun(DBElement* string, DBPoint* point) {
    int run = 0;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        run = linkOf(p) == 2 ? run + 1 : 0;
        if (p == point) break;
    }
    return run;
}

} // namespace

TERVALO_EXPORT CommandResult DeletePoint(int argc, char** argv, WorkFile* ctx) {
    DBPoint* point = DBgetOpenPoint(ctx);
    if (!point) {
        SYSerrorMessage(ctx, ERR_NO_POINT);
        return 1;
    }
    DBElement* string = DBownerOfPoint(point);
    uint16_t kind = string ? DBreturnPointerTyp(string) : 0;
    if (kind == PT_RASTER) {
        // The last remaining point of a raster is refused, since the raster would be left without
        // any.
        if (!DBnextPointOfString(point) && !DBpreviousPointOfString(point)) {
            SYSerrorMessage(ctx, 470);
            return 1;
        }
    } else if (kind != PT_STRING) {
        SYSmessageEx(ctx, "DPO", 3, MSG_REPORT);
        return 1;
    }
    Transaction t(ctx, "DeletePoint");
    cmdlib_markPoint(ctx, point, 6);
    // Both question texts are checked before anything changes, so that a missing text cannot stop
    // the command halfway through an arc.
    if (!text("DPO", 2) || !text("DPO", 4)) return 1;
    if (!SYShasSwitch(argc, argv, "FORCE")) {
        if (ask(ctx, "DPO", 2, "..\\dpo", 1) != 1) {
            DBhighlight(point, 0);
            return 0;
        }
    } else {
        DBhighlight(point, 0);
    }
    keep(ctx, string);
    DBsetOpenPoint(ctx, nullptr);
    // This must be read before the deletion, as the point cannot be asked for its neighbours
    // afterwards.
    bool wasFirst = DBpreviousPointOfString(point) == nullptr;
    bool deleted = true;
    if (linkOf(point) != 2) {
        DBdeletePoint(point, 1);
    } else if (arcRun(string, point) % 2 == 1) {
        // The middle point of an arc: the arc becomes a straight segment.
        if (DBPoint* next = DBnextPointOfString(point)) setLink(next, 1);
        DBdeletePoint(point, 1);
    } else {
        // The end point of an arc goes with the arc's middle point; where a second arc follows, both arcs
        // become one straight segment when the user agrees.
        DBPoint* prev = DBpreviousPointOfString(point);
        DBPoint* next = DBnextPointOfString(point);
        // An even run is at least 2, so the previous point exists and is the arc's middle. With no
        // arc following, the two points from there on go: 3, 2, 2, 1 becomes 3, 1.
        if (!next || linkOf(next) != 2) {
            DBdeletePoint(prev, 2);
        } else if (!DBnextPointOfString(next)) {
            DBdeletePoint(prev, 3);
        } else {
            DBPoint* next2 = DBnextPointOfString(next);
            DBPoint* prev2 = DBpreviousPointOfString(prev);
            double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            xyOf(next2, x1, y1);
            xyOf(prev2, x2, y2);
            // The vector shows the straight segment that would replace both arcs. It is there only
            // for the question and is removed whatever the answer.
            DBString* vector = DBnewDisplayVector(ctx, x1, y1, x2, y2, 1, 3, 0, 0);
            // This question comes even with FORCE, because two arcs are lost and not just the one
            // picked.
            int a = ask(ctx, "DPO", 4, "..\\dpo", 2);
            if (vector) DBdeleteElement(vector);
            if (a == 1) {
                // The end of the second arc becomes the end of the straight segment, and the three
                // points before it go. With the codes 3, 2, 2, 2, 2 and the third point picked, 3,
                // 1 is left.
                setLink(next2, 1);
                DBdeletePoint(prev, 3);
            } else {
                deleted = false;
            }
        }
    }
    // The next point has moved up to the front and still carries the code of a segment that led to
    // it. It gets the code 3 of a first point: 3, 1, 1 without its first point is 1, 1 and then 3,
    // 1.
    if (deleted && wasFirst)
        if (DBPoint* first = DBfirstPointOfString(string); first && linkOf(first) != 3) setLink(first, 3);
    return 0;
}

namespace {

struct SymbolChoice {
    int mode = 0; // 0 one number, 1 window, 2 list
    int number = 0;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    std::vector<int16_t> list;
    bool takes(const SymbolSettings& s) const {
        if (mode == 0) return s.number == number;
        if (mode == 2)
            for (int16_t n : list)
                if (n == s.number) return true;
        // Reached in list mode only when no number matched, and then false because the mode is not
        // 1. The window includes its edges and tests the symbol's own position, not its extent.
        return mode == 1 && xmin <= s.x && s.x <= xmax && ymin <= s.y && s.y <= ymax;
    }
};

// A corner of the window: false when none was given or the input was broken off.
bool corner(WorkFile* ctx, int message, double& x, double& y) {
    SYSmessageEx(ctx, "DSY", message, MSG_REPORT);
    int status = DBgetCoordinates(ctx, &x, &y);
    if (status == 0 || status == 5) return false;
    DBnewDisplayMarker(ctx, x, y, 1);
    return true;
}

} // namespace

TERVALO_EXPORT CommandResult DSY(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DSY", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    SymbolChoice c;
    int16_t numbers[102]; // a counted list: the count, then up to 100 numbers
    if (SYShasSwitch(argc, argv, "CLIP")) {
        double x1, y1, x2, y2;
        if (!corner(ctx, 4, x1, y1) || !corner(ctx, 5, x2, y2)) return 0;
        cmdlib_drawRectangle(ctx, x1, y1, x2, y2, 3);
        c.mode = 1;
        // The corners may be picked in any order. From (10, 2) and (4, 8) the window runs from 4
        // to 10 in x and from 2 to 8 in y.
        c.xmin = std::min(x1, x2), c.xmax = std::max(x1, x2);
        c.ymin = std::min(y1, y2), c.ymax = std::max(y1, y2);
    } else if (SYShasValueSwitchShortfield(argc, argv, "SYM", numbers, 102) && numbers[0] > 0) {
        c.mode = 2;
        // The first entry is the count and not a symbol number: 3, 5, 7, 9 gives the list 5, 7, 9.
        // The cap of 100 keeps the copy inside the array.
        c.list.assign(numbers + 1, numbers + 1 + std::min<int>(numbers[0], 100));
    } else if (const char* word = SYSgetNormalArg(argc, argv, 1)) {
        if (std::sscanf(word, "%d", &c.number) != 1) {
            SYSmessageEx(ctx, "DSY", 2, MSG_REPORT);
            return 1;
        }
    } else {
        SYSmessageEx(ctx, "DSY", 3, MSG_REPORT);
        IOnextAnswerKind(ctx, "number");
        char line[201] = "";
        if (IOgetText(ctx, line, 200) < 0) return 0;
        char rest = 0;
        // The extra %c catches anything after the number: "12" reads one value and is taken, "12
        // x" reads two and ends the command, as does an empty line.
        if (std::sscanf(line, "%d %c", &c.number, &rest) != 1) return 0;
    }
    if (ask(ctx, "DSY", 6, "..\\dsy", 1) != 1) return 0;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
        for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o)) {
            DBSymbol* next = nullptr;
            for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = next) {
                next = DBnextSymbolElementOfObject(y);
                SymbolSettings ss{};
                if (DBreturnSymbolSettings(y, &ss, 1) != 0 || !c.takes(ss)) continue;
                keep(ctx, o);
                // A failure ends the whole command. Symbols deleted up to then stay deleted.
                if (DBdeleteElement(y) != 0) return 1;
            }
        }
    return 0;
}
