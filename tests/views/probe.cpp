// A small library the batch tests load into their session: its commands write what they see to the
// display log, which the tests read.
#include <cstdio>
#include <cstring>

#include "core.h"

extern "C" {

// "open <kind> PTR_<item>": the deepest open item of the root the command runs on.
__attribute__((visibility("default"))) CommandResult ProbeOpen(int argc, char** argv, WorkFile* ctx) {
    DBItem* item = DBgetOpen(ctx);
    char line[96];
    std::snprintf(line, sizeof line, "open %u PTR_%lx%s%s", DBreturnPointerTyp(item),
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(item)), argc ? " " : "",
                  argc ? argv[0] : "");
    DBdisplayLogAdd(ctx, line);
    return 0;
}

// Fails on purpose, for the batch's handling of failed commands.
__attribute__((visibility("default"))) CommandResult ProbeFail(int, char**, WorkFile*) {
    return 1;
}

// Sets the break of the root it runs on's session: a Ctrl-C in the middle of a batch.
__attribute__((visibility("default"))) CommandResult ProbeBreak(int, char**, WorkFile* ctx) {
    WorkFile* owner = DBowner(ctx);
    DBsetUserBreak(owner ? owner : ctx);
    return 0;
}

// Adds an information element "SEEN" holding its argument to the open object.
__attribute__((visibility("default"))) CommandResult ProbeMark(int argc, char** argv, WorkFile* ctx) {
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) return 1;
    const char* value = argc ? argv[0] : "1";
    SYSsync(1);
    DBInfo* info =
        DBfindChangeInfoElement(object, "SEEN", value, static_cast<int>(std::strlen(value)) + 1, 1, 1);
    SYSsync(0);
    return info ? 0 : 1;
}

// Copies the open object into the plan its argument names, marks the copy with "FROM" naming the original,
// then moves the original up by 10. It takes no lock of its own: the core guards each change.
__attribute__((visibility("default"))) CommandResult ProbeCopy(int argc, char** argv, WorkFile* ctx) {
    DBObject* object = DBgetOpenObject(ctx);
    auto* plan = argc ? static_cast<DBPlan*>(SYSparseObjectRef(ctx, argv[0], PT_PLAN)) : nullptr;
    if (!object || !plan) return 1;
    DBObject* copy = DBcopyObject(object, plan, 1, 1, 1, 0, 0, 0, 0, 0);
    if (!copy) return 1;
    char from[32];
    SYSformatObjectRef(object, from);
    if (!DBfindChangeInfoElement(copy, "FROM", from, static_cast<int>(std::strlen(from)) + 1, 1)) return 1;
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
        if (DBmoveElement(e, 1, 1, 1, 0, 10, 0, 0) != 0) return 1;
    return 0;
}

} // extern "C"

extern "C" __attribute__((visibility("default"))) CommandResult ProbeSelected(int, char**, WorkFile* ctx) {
    char line[48];
    std::snprintf(line, sizeof line, "selected %d", DBcountSelectedObjects(ctx));
    DBdisplayLogAdd(ctx, line);
    return 0;
}

// "root PTR_<root>": the root the command runs on.
extern "C" __attribute__((visibility("default"))) CommandResult ProbeRoot(int, char**, WorkFile* ctx) {
    char line[48];
    std::snprintf(line, sizeof line, "root PTR_%lx",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(ctx)));
    DBdisplayLogAdd(ctx, line);
    return 0;
}
