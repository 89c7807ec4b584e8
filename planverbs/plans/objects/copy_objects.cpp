// CopyObject, CopyElement, CopyElement2 and CreateSymbol: copying or moving graphics to a new place, into
// another plan or object, placing library cells (segment 65509), and building symbol definitions (segment
// 65534). Copies are new objects and elements of the running command's undo step; an object that is moved
// or that receives copied elements is kept for the undo first. A plan that may not be written receives
// nothing: the command names it and ends with result 1.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"
#include "editing/edit_transform.h"
#include "plans/objects/objects_common.h"

using namespace tervalo::objects;

namespace {

// Says no without a message for a null plan or unreadable settings. A plan flagged as locked
// elsewhere is refused like a read-only one, and there the message names it.
bool planWritable(WorkFile* ctx, DBPlan* plan) {
    PlanSettings s{};
    if (!plan || DBreturnPlanSettings(plan, &s, 1) != 0) return false;
    if ((s.flags & PLAN_WRITABLE) && !(s.flags & PLAN_LOCKED_ELSEWHERE)) return true;
    SYSmessageShow(ctx, "EDIT", 1, static_cast<const char*>(s.name));
    return false;
}

bool objectWritable(WorkFile* ctx, DBObject* o) {
    return o && planWritable(ctx, DBplanOfObject(o));
}

// On failure x and y are left alone, so callers that start them at 0 go on with (0, 0).
bool pointXY(DBPoint* p, double& x, double& y) {
    PointSettings s{};
    if (!p || DBreturnPointSettings(p, &s, 1) != 0) return false;
    x = s.x, y = s.y;
    return true;
}

// Null when the object is null, has no string element, or its first string has no point.
DBPoint* firstStringPoint(DBObject* o) {
    DBString* s = o ? DBfirstStringElementOfObject(o) : nullptr;
    return s ? DBfirstPointOfString(s) : nullptr;
}

bool echoVerbose(WorkFile* ctx) {
    return getEcho(ctx) & ECHO_VERBOSE;
}

// The displacement input: a position minus the reference, or two typed numbers; a break off gives (0, 0).
// False with a missing reference (message 11 shown, (0, 0)).
void readDisplacement(WorkFile* ctx, const DBPoint* reference, double rx, double ry, double& dx, double& dy) {
    // Zeroed first, so that a break off or a missing reference returns no displacement.
    dx = dy = 0;
    for (;;) {
        char typed[301] = "";
        int status = 0;
        double x = 0, y = 0;
        int got = SYSgetCoordinate(ctx, &status, &x, &y, 0x8211u, typed, 300, text("COB", 10), 8);
        if (got & 0x10) {
            // Typed numbers are the displacement itself and need no reference. The finite test is
            // there because sscanf also accepts "nan" and "inf".
            if (std::sscanf(typed, "%lf %lf", &dx, &dy) == 2 && std::isfinite(dx) && std::isfinite(dy))
                return;
            // sscanf may have filled dx before it failed on the second number, so both are reset
            // before the user is asked again.
            dx = dy = 0;
            SYSmessageEx(ctx, "COB", 12, MSG_REPORT);
            continue;
        }
        if (!(got & 1) || status == 5) return;
        if (!reference) {
            SYSmessageEx(ctx, "COB", 11, MSG_REPORT);
            return;
        }
        // With the reference at (100, 50), a position of (130, 40) gives the displacement (30,
        // -10).
        dx = x - rx, dy = y - ry;
        return;
    }
}

int yesNo(WorkFile* ctx, const char* section, int number) {
    // A missing text becomes an empty question. Any answer but 1 counts as no.
    const char* t = text(section, number);
    return IOyesNo3(ctx, t ? t : "", 1, 0, nullptr, 0, 0) == 1 ? 1 : 0;
}

bool zero(double v) {
    return v == 0.0;
}

// Copies or moves the selected objects by one common displacement. The question whether to move
// comes after the displacement, and the target plan is checked before the first object is touched.
int copySelection(int argc, char** argv, WorkFile* ctx, DBPlan* plan) {
    // The selection is collected first because the copies made below are handed to the selection
    // too; walking it live could run into them.
    std::vector<DBObject*> list;
    try {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            list.push_back(o);
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 1;
    }
    if (list.empty()) {
        SYSmessageEx(ctx, "COB", 9, MSG_REPORT);
        return 0;
    }
    bool noRequest = SYShasSwitch(argc, argv, "NOREQUEST");
    if (SYShasSwitch(argc, argv, "SETWINDOW")) SYSdispatchBefehl(ctx, "SetWindow /SEL");
    if (!noRequest) {
        for (DBObject* o : list)
            DBhighlight(o, 4);
        int a = yesNo(ctx, "COB", 7);
        for (DBObject* o : list)
            DBhighlight(o, 0);
        if (!a) return 0;
    }
    DBPoint* reference = DBgetOpenPoint(ctx);
    // The open point is the reference; failing that, the first string point of the first selected
    // object stands for the whole selection.
    if (!reference) reference = firstStringPoint(list.front());
    double rx = 0, ry = 0;
    if (reference) pointXY(reference, rx, ry);
    RubberBand* band = nullptr;
    if (SYShasSwitch(argc, argv, "RUBBERBAND")) {
        if (!reference) {
            SYSerrorMessage(ctx, ERR_NO_POINT);
            return 1;
        }
        // The band takes DBItem pointers, so the list is converted element by element rather than
        // cast as an array.
        std::vector<DBItem*> items(list.begin(), list.end());
        band = DBrubberbandMoveStart(ctx, items.data(), static_cast<int>(items.size()), 1, rx, ry);
    }
    double dx = 0, dy = 0;
    readDisplacement(ctx, reference, rx, ry, dx, dy);
    if (band) DBrubberbandMoveStop(ctx, band, 1);
    if (echoVerbose(ctx)) SYSmessageEx(ctx, "COB", 13, MSG_REPORT, nullptr, dx, dy);
    for (DBObject* o : list)
        DBhighlight(o, 4);
    // With NOREQUEST the question is not asked and the objects are copied, never moved.
    bool move = !noRequest && yesNo(ctx, "COB", 8);
    if (!planWritable(ctx, plan)) {
        // The highlight was switched on just above, so this return has to switch it off again.
        for (DBObject* o : list)
            DBhighlight(o, 0);
        return 1;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        DBObject* o = list[i];
        if (move) {
            // A move also changes the source plan. An object there that may not be written is
            // passed over, and the others are still moved.
            if (!objectWritable(ctx, o)) {
                DBhighlight(o, 0);
                continue;
            }
            // Kept before the first change, so that the undo gets the state from before the move.
            DBtransactionKeepObject(ctx, o);
            DBmoveObjectToPlan(o, plan);
            if (!zero(dx) || !zero(dy)) edit_transformObject(o, 1, 1, 1, dx, dy, 0, 0);
        } else if (DBObject* copy = DBcopyObject(o, plan, 1, 1, 1, dx, dy, 0, 0, 1)) {
            DBselectObjectsByObjectlist(ctx, 1, &copy, 1);
        } else {
            SYSerrorMessage(ctx, 115);
            SYSmessageEx(ctx, "COB", 14, MSG_REPORT, nullptr, static_cast<int>(i));
            // Objects before `i` are finished and already lost their highlight; the rest still
            // carry it. The copies made so far remain, and message 14 gives their number.
            for (std::size_t j = i; j < list.size(); ++j)
                DBhighlight(list[j], 0);
            return 0;
        }
        DBhighlight(o, 0);
    }
    if (echoVerbose(ctx)) SYSmessageEx(ctx, "COB", 14, MSG_REPORT, nullptr, static_cast<int>(list.size()));
    return 0;
}

bool isGraphical(DBElement* e) {
    uint16_t k = DBreturnPointerTyp(e);
    return k == PT_STRING || k == PT_TEXT || k == PT_SYMBOL;
}

// Gives the flags of a string, text or symbol, the last of which holds them in a field of another
// name. Unreadable settings and other element types give 0.
uint16_t sysFlagsOf(DBElement* e) {
    switch (DBreturnPointerTyp(e)) {
    case PT_STRING: {
        StringSettings s{};
        return DBreturnStringSettings(static_cast<DBString*>(e), &s, 1) == 0 ? s.sysFlags : 0;
    }
    case PT_TEXT: {
        TextSettings s{};
        return DBreturnTextSettings(static_cast<DBText*>(e), &s, 1) == 0 ? s.sysFlags : 0;
    }
    case PT_SYMBOL: {
        SymbolSettings s{};
        return DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1) == 0 ? s.flags : 0;
    }
    default:
        return 0;
    }
}

// The reference point of a cell: the first point of the first graphical element flagged 0x40, else of the
// first symbol 11025, else of the first graphical element with a point.
DBPoint* cellReference(DBObject* cell, DBElement** holder) {
    // Each pass covers the whole cell before the next, looser one begins, so a flagged element at
    // the end wins over an unflagged one at the start.
    for (int pass = 0; pass < 3; ++pass)
        for (DBElement* e = DBfirstElementOfObject(cell); e; e = DBnextElementOfObject(e)) {
            // Elements without a point are skipped, so a returned point is never null and `holder`
            // is set along with it.
            if (!isGraphical(e) || !DBfirstPointOfString(e)) continue;
            bool takes = pass == 2 || (pass == 0 && (sysFlagsOf(e) & 0x40));
            if (pass == 1 && DBreturnPointerTyp(e) == PT_SYMBOL) {
                SymbolSettings s{};
                takes = DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1) == 0 && s.number == 11025;
            }
            if (takes) {
                *holder = e;
                return DBfirstPointOfString(e);
            }
        }
    return nullptr;
}

// A cell is known by the value of its "NAM" information element, compared without regard to case;
// the first match is taken.
DBObject* findCell(WorkFile* ctx, const char* name) {
    DBSegment* s = DBsegmentFromID(ctx, 65509);
    for (DBObject* o = s ? DBfirstObjectOfSegment(s) : nullptr; o; o = DBnextObjectOfSegment(o)) {
        std::string n, v;
        DBInfo* info = DBinfoElementOfObjectByName(o, "NAM");
        if (info && infoOf(info, n, v) && SYSstrcasecmp(v.c_str(), name) == 0) return o;
    }
    return nullptr;
}

void shift(DBObject* o, double dx, double dy) {
    edit_transformObject(o, 1, 1, 1, dx, dy, 0, 0);
}

// The cell is copied in place first and the copy is then shifted and turned, so the library object
// itself is not changed. Result 104 means that no such cell exists or that it has no reference
// point.
int placeCell(int argc, char** argv, WorkFile* ctx, DBPlan* plan, const char* name) {
    DBObject* cell = *name ? findCell(ctx, name) : nullptr;
    DBElement* holder = nullptr;
    if (!cell || !cellReference(cell, &holder)) return 104;
    if (!planWritable(ctx, plan)) return 1;
    DBObject* copy = DBcopyObject(cell, plan, 1, 1, 1, 0, 0, 0, 0, 1);
    if (!copy) {
        SYSerrorMessage(ctx, 115);
        return 1;
    }
    // Looked up again in the copy, because the band must start from a point of the new object and
    // not of the library cell.
    DBPoint* reference = cellReference(copy, &holder);
    double rx = 0, ry = 0;
    RubberBand* band = nullptr;
    DBItem* item = copy;
    bool rotating = false;
    if (SYShasSwitch(argc, argv, "RUBBERBAND")) {
        pointXY(reference, rx, ry);
        band = DBrubberbandMoveStart(ctx, &item, 1, 1, rx, ry);
    }
    if (!SYShasSwitch(argc, argv, "NOMOVE")) {
        // Runs until the copy has its place. Two typed numbers shift it, a break off leaves it
        // where it is, a position with status 1 also asks for an angle, and a position with
        // another status just moves it.
        for (bool done = false; !done;) {
            char typed[301] = "";
            int status = 0;
            double x = 0, y = 0;
            int got = SYSgetCoordinate(ctx, &status, &x, &y, 0x8211u, typed, 300, text("COB", 10), 8);
            double a = 0, b = 0;
            if (got & 0x10) {
                if (std::sscanf(typed, "%lf %lf", &a, &b) == 2 && std::isfinite(a) && std::isfinite(b)) {
                    shift(copy, a, b);
                    done = true;
                }
            } else if (!(got & 1) || status == 5) {
                done = true;
            } else if (status == 1) {
                shift(copy, x - rx, y - ry);
                // The picked position becomes the new reference, so a further round measures from
                // where the copy now stands.
                rx = x, ry = y;
                if (band) {
                    DBrubberbandMoveStop(ctx, band, 1);
                    // The move band is stopped before the turning band starts; `item` and the new
                    // reference carry over, and `rotating` records which kind is running.
                    band = DBrubberbandRotateStart(ctx, &item, 1, 1, 0.0, rx, ry, rx, ry, 1.0);
                    rotating = true;
                }
                char turn[301] = "";
                int s2 = 0;
                double px = 0, py = 0;
                int got2 = SYSgetCoordinate(ctx, &s2, &px, &py, 0x8211u, turn, 300, text("COB", 10), 8);
                bool angled = false;
                double angle = 0;
                if ((got2 & 1) && s2 != 5) {
                    // A second position gives the angle as the direction from the reference to
                    // that position.
                    angle = GEOangle(rx, ry, px, py);
                    angled = true;
                } else if ((got2 & 0x10) && std::sscanf(turn, "%lf", &angle) == 1 && std::isfinite(angle)) {
                    // A typed angle is in degrees: 90 becomes half of pi.
                    angle = angle / 180.0 * M_PI;
                    angled = true;
                }
                if (angled) {
                    // The reference is first brought to the origin, so that the turn happens
                    // around it; the second call turns the copy and carries it back to (rx, ry).
                    shift(copy, -rx, -ry);
                    edit_transformObject(copy, 1, 1, 1, rx, ry, 0, angle);
                    done = true;
                }
                // Without an angle the loop goes round again and expects a moving band, so the
                // turning band is replaced here.
                if (band && rotating) {
                    DBrubberbandRotateStop(ctx, band, 1);
                    band = DBrubberbandMoveStart(ctx, &item, 1, 1, rx, ry);
                    rotating = false;
                }
            } else {
                shift(copy, x - rx, y - ry);
                done = true;
            }
            if (!done) SYSmessageEx(ctx, "COB", 12, MSG_REPORT);
        }
    }
    // Each kind of band has its own stop function, and `rotating` chooses the right one.
    if (band) rotating ? DBrubberbandRotateStop(ctx, band, 1) : DBrubberbandMoveStop(ctx, band, 1);
    // The copy gives up the "NAM" record; the name goes as "CellName" to the element that holds
    // the reference point.
    if (DBInfo* nam = DBinfoElementOfObjectByName(copy, "NAM")) DBdeleteElement(nam);
    if (cellReference(copy, &holder) && holder)
        DBaddInformationRecord(holder, "CellName", name, static_cast<int>(std::strlen(name)) + 1);
    for (DBElement* e = DBfirstElementOfObject(copy); e; e = DBnextElementOfObject(e))
        if (isGraphical(e)) DBsetSysflags(e, 32, 0);
    DBselectObjectsByObjectlist(ctx, 1, &copy, 1);
    DBsetOpenObject(ctx, copy);
    return 0;
}

// Handles a single object: the open one, or one picked by the user. It is then moved, or its
// elements are copied into the object DEST, or the whole object is copied into the open plan,
// tested in that order.
int copyOne(int argc, char** argv, WorkFile* ctx, DBPlan* plan, double s) {
    DBObject* o = DBgetOpenObject(ctx);
    DBPoint* reference = nullptr;
    double rx = 0, ry = 0;
    // IDENTIFY forces a pick even when an object is open.
    if (!o || SYShasSwitch(argc, argv, "IDENTIFY")) {
        DBPoint* picked = nullptr;
        // Breaking off the pick is no error, so the command ends with result 0.
        if (SYSidentifyCoordinate(ctx, &rx, &ry, &picked, 0x200u, text("COB", 2)) != 1 || !picked) return 0;
        reference = picked;
        o = objectOf(picked);
        if (!o) return 0;
    } else {
        reference = DBgetOpenPoint(ctx);
        if (!reference) reference = firstStringPoint(o);
        if (reference) pointXY(reference, rx, ry);
    }
    bool noRequest = SYShasSwitch(argc, argv, "NOREQUEST");
    if (!noRequest) {
        DBhighlight(o, 2);
        if (!yesNo(ctx, "COB", 3)) {
            DBhighlight(o, 0);
            return 0;
        }
    }
    RubberBand* band = nullptr;
    if (SYShasSwitch(argc, argv, "RUBBERBAND")) {
        if (!reference) {
            // The object may still be highlighted from the question above, so that is undone
            // before the error return.
            DBhighlight(o, 0);
            SYSerrorMessage(ctx, ERR_NO_POINT);
            return 1;
        }
        DBItem* item = o;
        band = DBrubberbandMoveStart(ctx, &item, 1, 1, rx, ry);
    }
    double dx = 0, dy = 0;
    if (!SYShasSwitch(argc, argv, "NOMOVE")) readDisplacement(ctx, reference, rx, ry, dx, dy);
    if (band) DBrubberbandMoveStop(ctx, band, 1);
    if (echoVerbose(ctx)) SYSmessageEx(ctx, "COB", 13, MSG_REPORT, nullptr, dx, dy);
    DBhighlight(o, 0);
    // DELETE means a move without a question. NOREQUEST without DELETE means a copy.
    bool move = SYShasSwitch(argc, argv, "DELETE") || (!noRequest && yesNo(ctx, "COB", 5));
    if (move) {
        DBItem* target = nullptr;
        DBPlan* into = plan;
        // The pointer is used only when it really is a plan, which the cast below relies on;
        // otherwise the open plan stays the target.
        if (SYShasValueSwitchPointer(argc, argv, "PLAN", &target) && target &&
            DBreturnPointerTyp(target) == PT_PLAN)
            into = static_cast<DBPlan*>(target);
        // Both plans are checked before anything changes, since a move takes the object out of one
        // and puts it into the other.
        if (!objectWritable(ctx, o) || !planWritable(ctx, into)) return 1;
        DBtransactionKeepObject(ctx, o);
        DBmoveObjectToPlan(o, into);
        edit_transformObject(o, s, s, s, dx, dy, 0, 0);
        DBsetOpenObject(ctx, o);
        return 0;
    }
    if (SYShasSwitch(argc, argv, "OBJECT")) {
        DBItem* dest = nullptr;
        // Without a DEST that is an object nothing is copied, and the result is still 0.
        if (SYShasValueSwitchPointer(argc, argv, "DEST", &dest) && dest &&
            DBreturnPointerTyp(dest) == PT_OBJECT) {
            auto* d = static_cast<DBObject*>(dest);
            if (!objectWritable(ctx, d)) return 1;
            DBtransactionKeepObject(ctx, d);
            // Listed before copying because DEST may be the source object itself; a live walk
            // could then meet the elements it has just added.
            std::vector<DBElement*> elements;
            for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
                elements.push_back(e);
            for (DBElement* e : elements)
                DBcopyElement(e, d, s, s, s, dx * s, dy * s, 0, 0, 1);
        }
        return 0;
    }
    if (!planWritable(ctx, plan)) return 1;
    DBObject* copy = DBcopyObject(o, plan, s, s, s, dx * s, dy * s, 0, 0, 1);
    if (!copy) {
        SYSerrorMessage(ctx, 115);
        return 1;
    }
    DBsetOpenObject(ctx, copy);
    DBselectObjectsByObjectlist(ctx, 1, &copy, 1);
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult CopyObject(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "COB", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    double s = 1.0;
    // A missing or non-finite scale is set back to 1, since the switch reader may already have
    // written to `s`.
    if (!SYShasValueSwitchDouble(argc, argv, "SCALE", &s) || !std::isfinite(s)) s = 1.0;
    SYShasValueSwitchText(argc, argv, "LIBNAME"); // read, without effect
    // SELECTIONLIST goes before CELLNAME, and both before the single object. SCALE is passed on to
    // copyOne alone.
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) return copySelection(argc, argv, ctx, plan);
    if (const char* cell = SYShasValueSwitchText(argc, argv, "CELLNAME"))
        return placeCell(argc, argv, ctx, plan, cell);
    return copyOne(argc, argv, ctx, plan, s);
}

// Copies an element, named by HANDLE or picked, into the open object. Without an open object it
// shows its help text and copies nothing.
TERVALO_EXPORT CommandResult CopyElement(int argc, char** argv, WorkFile* ctx) {
    DBObject* target = DBgetOpenObject(ctx);
    if (!target || SYShasSwitch(argc, argv, "HELP")) {
        const char* t = text("CEL", 1);
        if (!t) return 1;
        IOwprintf(DBgetIOpipes(ctx), "%s\n", t);
        return 0;
    }
    DBElement* element = nullptr;
    double rx = 0, ry = 0;
    if (const char* handle = SYShasValueSwitchText(argc, argv, "HANDLE")) {
        DBItem* item = SYSparseObjectRef(ctx, handle);
        uint16_t k = item ? DBreturnPointerTyp(item) : 0;
        // Objects, points, plans, segments and the root are not elements; they are turned away
        // here because the cast below would otherwise treat them as one.
        if (!item || k == PT_OBJECT || k == PT_POINT || k == PT_PLAN || k == PT_SEGMENT || k == PT_ROOT)
            return 1;
        element = static_cast<DBElement*>(item);
        pointXY(DBfirstPointOfString(element), rx, ry);
    } else {
        SYSmessageEx(ctx, "CEL", 2, MSG_REPORT);
        DBPoint* picked = nullptr;
        if (SYSidentifyCoordinate(ctx, &rx, &ry, &picked, 0) != 1 || !picked) return 1;
        element = DBownerOfPoint(picked);
        if (!element) return 1;
    }
    if (!yesNo(ctx, "CEL", 3)) return 0;
    DBItem* item = element;
    RubberBand* band =
        SYShasSwitch(argc, argv, "RUBBERBAND") ? DBrubberbandMoveStart(ctx, &item, 1, 1, rx, ry) : nullptr;
    if (const char* t = text("CEL", 4)) IOwprintf(DBgetIOpipes(ctx), "%s\n", t);
    double dx = 0, dy = 0;
    // An element without a point passes a null reference, so a picked position is refused there
    // and typed numbers still work.
    readDisplacement(ctx, DBfirstPointOfString(element), rx, ry, dx, dy);
    if (band) DBrubberbandMoveStop(ctx, band, 1);
    if (!objectWritable(ctx, target)) return 1;
    DBtransactionKeepObject(ctx, target);
    DBElement* copy = DBcopyElement(element, target, 1, 1, 1, dx, dy, 0, 0, 1);
    if (!copy) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 1;
    }
    DBsetOpenElement(ctx, copy);
    if (yesNo(ctx, "CEL", 5)) {
        DBObject* owner = objectOf(element);
        // The original is deleted only when its own plan may be written. If not, the copy stays,
        // the original stays too, and the result is still 0.
        if (owner && objectWritable(ctx, owner)) {
            DBtransactionKeepObject(ctx, owner);
            DBdeleteElement(element);
        }
    }
    return 0;
}

// The open element is copied to one of three targets: with SELF into the open object, with a
// "PTR_" argument into the object that leads to, otherwise into an object the user picks. The
// first two copy in place; the third asks for a position.
TERVALO_EXPORT CommandResult CopyElement2(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "CEL2", 1, MSG_HELP_CONSOLE);
        return 1;
    }
    DBElement* element = DBgetOpenElement(ctx);
    if (!element) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 1;
    }
    DBObject* open = DBgetOpenObject(ctx);
    if (SYShasSwitch(argc, argv, "SELF")) {
        if (!objectWritable(ctx, open)) return 1;
        DBtransactionKeepObject(ctx, open);
        DBElement* copy = DBcopyElement(element, open, 1, 1, 1, 0, 0, 0, 0, 1);
        if (copy) DBsetOpenElement(ctx, copy);
        return 0;
    }
    // The prefix is matched without regard to case and looked for in the first argument alone.
    if (argc > 0 && argv[0] && SYSstrncasecmp(argv[0], "PTR_", 4) == 0) {
        DBItem* item = SYSparseObjectRef(ctx, argv[0]);
        DBObject* target = objectOf(item);
        if (!target || !objectWritable(ctx, target)) return 1;
        DBtransactionKeepObject(ctx, target);
        DBcopyElement(element, target, 1, 1, 1, 0, 0, 0, 0, 1);
        return 0;
    }
    DBPoint* reference = DBgetOpenPoint(ctx);
    if (!reference) reference = DBfirstPointOfString(element);
    // The last resort for a reference: the first point found in the open object. The loop stops as
    // soon as there is one.
    for (DBElement* e = open ? DBfirstElementOfObject(open) : nullptr; !reference && e;
         e = DBnextElementOfObject(e))
        reference = DBfirstPointOfString(e);
    double rx = 0, ry = 0;
    pointXY(reference, rx, ry);
    double px = 0, py = 0;
    DBPoint* picked = nullptr;
    // This pick chooses the target object only; where the copy goes is asked for separately below.
    if (SYSidentifyCoordinate(ctx, &px, &py, &picked, 0x200u, text("CEL", 6)) != 1 || !picked) return 1;
    DBObject* target = objectOf(picked);
    if (!target) return 1;
    SYSmessageEx(ctx, "CEL", 4, MSG_REPORT);
    DBItem* item = element;
    RubberBand* band =
        SYShasSwitch(argc, argv, "RUBBERBAND") ? DBrubberbandMoveStart(ctx, &item, 1, 1, rx, ry) : nullptr;
    int status = 0;
    double x = rx, y = ry;
    int got = SYSgetCoordinate(ctx, &status, &x, &y, 0);
    // After a break off the position equals the reference, so the displacement is 0 and the copy
    // is made in place.
    if (!(got & 1) || status == 5) x = rx, y = ry;
    if (band) DBrubberbandMoveStop(ctx, band, 1);
    if (!objectWritable(ctx, target)) return 1;
    DBtransactionKeepObject(ctx, target);
    DBElement* copy = DBcopyElement(element, target, 1, 1, 1, x - rx, y - ry, 0, 0, 1);
    if (!copy) {
        SYSerrorMessage(ctx, 118);
        return 1;
    }
    DBhighlight(element, 4);
    if (yesNo(ctx, "CEL", 5)) {
        if (DBObject* owner = objectOf(element)) DBtransactionKeepObject(ctx, owner);
        DBdeleteElement(element);
    } else {
        DBhighlight(element, 0);
    }
    DBsetOpenObject(ctx, target);
    DBsetOpenElement(ctx, copy);
    // The open point may have belonged to the element just deleted, so it is cleared.
    DBsetOpenPoint(ctx, nullptr);
    return 0;
}

// Copies the graphical elements of the selected objects into one new object of a plan named after
// the symbol, with the open point as origin and all sizes divided by 1000.
TERVALO_EXPORT CommandResult CreateSymbol(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "CreateSymbol", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    if (!DBfirstObjectOfSelectionList(ctx)) {
        SYSerrorMessage(ctx, 111);
        return 1;
    }
    DBPoint* reference = DBgetOpenPoint(ctx);
    if (!reference) {
        SYSmessageEx(ctx, "CreateSymbol", 2, MSG_WARNING);
        return 0;
    }
    const char* name = SYShasValueSwitchText(argc, argv, "SYMNAME");
    int32_t number = 0;
    if (!name || !*name || !SYShasValueSwitchLong(argc, argv, "SYMNUMBER", &number)) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    // The name is cut to 127 characters, and the cut form is used both to look up the plan and to
    // make it.
    std::string symbol(name, strnlen(name, 127));
    IOwprintf(DBgetIOpipes(ctx), "SymPlan %s\n", symbol.c_str());
    DBSegment* segment = DBsegmentFromID(ctx, 65534);
    if (!segment) segment = DBaddSegment(ctx, 65534);
    if (!segment) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT);
        return 1;
    }
    DBPlan* plan = DBplanOfSegmentByName(segment, symbol.c_str());
    // RESET discards an earlier definition of this name. Without it the new object is added to the
    // plan that exists.
    if (plan && SYShasSwitch(argc, argv, "RESET")) {
        DBdeletePlan(plan);
        plan = nullptr;
    }
    if (!plan)
        plan = DBaddPlan(segment, symbol.c_str(), 1, 0, 0, 1.0, 1.0, 1.0, "..\\rahmen\\symbols", 0, 0, 0, 3,
                         "RUZ", 1e-06);
    if (!plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    // The key holds just the low 16 bits, so 70000 becomes 4464; the call below also gets the
    // number in full.
    const int16_t key = static_cast<int16_t>(number);
    DBObject* o = DBaddTempObject(plan, &key, 1, static_cast<uint32_t>(number), 0x40000000u);
    if (!o) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    double x = 0, y = 0;
    pointXY(reference, x, y);
    // The displacement is scaled like the coordinates, which puts the reference at the origin:
    // with x at 2500, a point at 2600 lands at 2.6 - 2.5 = 0.1.
    const double k = 1.0 / 1000;
    for (DBObject* s = DBfirstObjectOfSelectionList(ctx); s; s = DBnextObjectOfSelectionList(s))
        for (DBElement* e = DBfirstGraphicalElementOfObject(s); e; e = DBnextGraphicalElementOfObject(e))
            DBcopyElement(e, o, k, k, k, -x * k, -y * k, 0, 0, 1);
    return 0;
}
