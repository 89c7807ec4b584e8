// ConcatSections, ConcatHoles and ReverseString: the core joins the string sections of an object; the holes
// of an area object are appended to its first string as sections of their own; the open string's point
// order is reversed with every piece keeping its kind. Each run is one undo step.
#include <vector>

#include "editing/edit_common.h"
#include "editing/edit_cut.h"
#include "support/args.h"

namespace {
bool concatOne(WorkFile* ctx, DBObject* o) {
    if (!edit_prepareObject(ctx, o)) return false;
    return SYSconcatSections(ctx, o) != 0;
}

// The first string takes the further strings in their order, each as a section that begins with a jump and
// is followed by a jump back to the end of the outer ring.
void concatHoles(DBObject* o) {
    DBString* first = DBfirstStringElementOfObject(o);
    if (!first) return;
    DBString* pending = nullptr;
    for (DBString* h = DBnextStringElementOfObject(first); h; h = DBnextStringElementOfObject(h)) {
        DBPoint* last = DBlastPointOfString(first);
        for (DBPoint* p = DBfirstPointOfString(h); p; p = DBnextPointOfString(p))
            DBcopyPoint(p, first);
        if (last) {
            if (DBPoint* back = DBcopyPoint(last, first)) {
                PointSettings s{};
                s.linkCode = 3;
                DBmodifyPointSettings(back, PM_LINK, &s, 1);
            }
        }
        // Deleted only after the next one is reached, so that the walk is not disturbed.
        if (pending) DBdeleteElement(pending);
        pending = h;
    }
    if (pending) DBdeleteElement(pending);
}
} // namespace

TERVALO_EXPORT CommandResult ConcatSections(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "ConcatSections", 1);
        return 0;
    }
    if (!SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        DBObject* o = DBgetOpenObject(ctx);
        if (!o) {
            SYSerrorMessage(ctx, 104);
            return 1;
        }
        if (!concatOne(ctx, o)) {
            SYSmessageShow(ctx, "ConcatSections", 2);
            return 1;
        }
        return 0;
    }
    bool shown = false, failed = false;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        if (concatOne(ctx, o)) continue;
        failed = true;
        if (!shown) SYSmessageShow(ctx, "ConcatSections", 2);
        shown = true;
    }
    return failed ? 1 : 0;
}

TERVALO_EXPORT CommandResult ConcatHoles(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        std::vector<DBObject*> objects;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            if (DBfirstStringElementOfObject(o)) objects.push_back(o);
        for (DBObject* o : objects)
            if (!edit_planWritable(ctx, o)) return 1;
        for (DBObject* o : objects) {
            DBtransactionKeepObject(ctx, o);
            concatHoles(o);
        }
        return 0;
    }
    DBObject* o = DBgetOpenObject(ctx);
    if (!o || !DBfirstStringElementOfObject(o)) return 105;
    if (!edit_prepareObject(ctx, o)) return 1;
    concatHoles(o);
    return 0;
}

TERVALO_EXPORT CommandResult ReverseString(int argc, char** argv, WorkFile* ctx) {
    std::vector<char*> args(argv, argv + argc);
    int n = argc;
    int help = 0;
    args_takeFlag(&n, args.data(), "/H", &help);
    if (help) {
        SYSmessageShow(ctx, "ReverseString", 999);
        return 0;
    }
    DBElement* string = DBgetOpenElement(ctx);
    if (!string || DBreturnPointerTyp(string) != PT_STRING) return 1;
    std::vector<DBPoint*> points;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p))
        points.push_back(p);
    if (points.size() < 2) {
        SYSmessageShow(ctx, "ReverseString", 4);
        return 0;
    }
    DBObject* object = DBownerOfElement(string);
    if (!edit_prepareObject(ctx, object)) return 1;
    bool selected = false;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o && !selected; o = DBnextObjectOfSelectionList(o))
        selected = o == object;
    if (selected) {
        if (DBselectObjectsByObjectlist(ctx, 0, &object, 1) != 0) SYSmessageShow(ctx, "ReverseString", 3);
    } else {
        SYSmessageShow(ctx, "ReverseString", 2);
    }
    std::size_t count = points.size();
    std::vector<PointSettings> s(count);
    for (std::size_t i = 0; i < count; ++i)
        DBreturnPointSettings(points[i], &s[i], 1);
    // Whole points swap places, then each takes the link code of the point that followed it before: straight
    // pieces stay straight, arcs stay arcs, the first point keeps its code.
    for (std::size_t i = 0; i < count; ++i) {
        PointSettings w = s[count - 1 - i];
        w.linkCode = i == 0 ? s[0].linkCode : s[count - i].linkCode;
        DBmodifyPointSettings(points[i], PM_COORDS | PM_LINK | PM_CLASS | PM_SYMBOL, &w, 1);
    }
    if (selected && DBselectObjectsByObjectlist(ctx, 1, &object, 1) != 0) SYSmessageShow(ctx, "ReverseString", 5);
    return 0;
}
