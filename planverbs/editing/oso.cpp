// OpenSelectedObject: steps through the selected objects one at a time, marking, describing and optionally
// zooming to each, and opens the one the user takes.
//
// State of the walk (kept for the session, on the thread that runs the commands):
//   current  the object last shown or opened, none at the start;
//   next     the object that followed it in the selection list when it was shown.
// Transitions: oso_restart (the switch /RESTART, a cancel) clears both; oso_show sets both to the object
// shown and its follower. Both are only handles: before use each is checked to be a live object that is
// still selected, so deleting or deselecting objects between calls never leads to a stale handle.
#include <cmath>
#include <string>

#include "editing/edit_common.h"
#include "plans/objects/element_counts.h"

namespace {
struct WalkState {
    DBObject* current = nullptr;
    DBObject* next = nullptr;
};
WalkState walk;

void oso_restart() {
    walk = WalkState{};
}

bool oso_isLiveObject(WorkFile* ctx, DBObject* o) {
    return o && DBreturnPointerTypOf(ctx, o) == PT_OBJECT;
}

bool oso_isSelected(WorkFile* ctx, DBObject* o) {
    return oso_isLiveObject(ctx, o) && DBobjectIsSelected(o);
}

void oso_zoomToObject(WorkFile* ctx, DBObject* o) {
    ObjectSettings s{};
    if (DBreturnObjectSettings(o, &s, 1) != 0 || (s.xmax < s.xmin && s.ymax < s.ymin)) {
        SYSerrorMessage(ctx, 468);
        return;
    }
    double margin = DBgetVariableLong(ctx, "SYSTEM.Umgebung", 1, 8);
    DBzoomAbsolut(ctx, (s.xmax - s.xmin) * 0.5 + margin, (s.ymax - s.ymin) * 0.5 + margin, -2);
    DBmoveAbsolut(ctx, (s.xmin + s.xmax) * 0.5, (s.ymin + s.ymax) * 0.5, -2);
}

// The message's text used as a format with checked arguments; nothing when the store has no such text.
template <class... A> void oso_printFormatted(IOPipes* pipes, const char* format, const A&... args) {
    if (!*format) return;
    MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
    char* text = SYSformatMessage(format, packed, static_cast<int>(sizeof...(A)));
    if (text) IOwprintf(pipes, "%s", text);
    Free(text);
}

void oso_describeObject(WorkFile* ctx, DBObject* o) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    const char* head = edit_text("VOB", 1);
    const char* counts = edit_text("VOB", 3);
    if (!pipes || !*head || !*counts) return;
    ObjectSettings s{};
    DBreturnObjectSettings(o, &s, 1);
    DBPlan* plan = DBplanOfObject(o);
    int position = 0;
    std::string name = "???????", field = "???";
    PlanSettings ps{};
    if (plan && DBreturnPlanSettings(plan, &ps, 1) == 0) {
        name = ps.name;
        field = ps.description;
        int i = 1;
        for (DBObject* x = DBfirstObjectOfPlan(plan); x; x = DBnextObjectOfPlan(x), ++i)
            if (x == o) {
                position = i;
                break;
            }
    }
    oso_printFormatted(pipes, head, position, name.c_str(), field.c_str(), s.idFirst, s.idSecond);
    int16_t keys[30];
    int count = 30;
    if (DBreturnObjectKeys(o, &count, keys) != 0) count = 0;
    for (int i = 0; i < count && i < 30; ++i)
        IOwprintf(pipes, " %d\n", keys[i]);
    const tervalo::objects::ElementCounts c = tervalo::objects::countElements(o);
    oso_printFormatted(pipes, counts, c.strings, c.symbols, c.texts, c.infos, c.pointElements, c.others);
}

// The object to show now, or none after the message that says why.
DBObject* oso_chooseObject(WorkFile* ctx) {
    if (!walk.current) return DBfirstObjectOfSelectionList(ctx);
    DBObject* open = DBgetOpenObject(ctx);
    if (open == walk.current && oso_isSelected(ctx, walk.current)) {
        DBObject* after = DBnextObjectOfSelectionList(walk.current);
        if (!after) SYSmessageEx(ctx, "OSO", 5, 1);
        return after;
    }
    // Another object was opened meanwhile: go on after the last one shown.
    if (!walk.next) {
        SYSmessageEx(ctx, "OSO", 4, 1);
        return nullptr;
    }
    if (oso_isSelected(ctx, walk.next)) return walk.next;
    return DBfirstObjectOfSelectionList(ctx);
}
} // namespace

TERVALO_EXPORT CommandResult OpenSelectedObject(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "OSO", 3, 1);
        return 0;
    }
    if (SYShasSwitch(argc, argv, "RESTART")) oso_restart();
    bool next = SYShasSwitch(argc, argv, "NEXT"), deselect = SYShasSwitch(argc, argv, "DESELECT"),
         zoom = SYShasSwitch(argc, argv, "ZOOM"), silent = SYShasSwitch(argc, argv, "SILENT");
    DBObject* o = oso_chooseObject(ctx);
    while (o) {
        walk.current = o;
        walk.next = DBnextObjectOfSelectionList(o);
        if (next) {
            if (zoom) oso_zoomToObject(ctx, o);
            DBsetOpenObject(ctx, o);
            return 0;
        }
        DBhighlight(o, 2);
        if (zoom) oso_zoomToObject(ctx, o);
        if (!silent) oso_describeObject(ctx, o);
        int answer = IOyesNoCancel3(ctx, edit_text("OSO", 2), 0, 0, "oso", 0, 0);
        DBhighlight(o, 0);
        if (answer == 1) {
            DBsetOpenObject(ctx, o);
            return 0;
        }
        if (answer < 0) {
            oso_restart();
            return 1;
        }
        DBObject* following = walk.next;
        if (answer == 0 && deselect) DBselectObjectsByObjectlist(ctx, SEL_NOT, &o, 1);
        o = oso_isSelected(ctx, following) ? following : nullptr;
    }
    return 1;
}
