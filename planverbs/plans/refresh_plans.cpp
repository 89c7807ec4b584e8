// RefreshDBplans: reloads the plans whose stored copy has another version than the loaded one, in the segments
// that ask for it with a non-zero information record "AUTOREFRESH"; the reloaded plans' objects join the
// selection, and EXEC/ runs a command after a reload.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "core.h"
#include "support/conv/conv.h"
#include "support/planframes.h"

namespace {

struct Versions {
    const char* name;
    std::string text;
};

int collectVersion(const PlanSettings* s, void* data, WorkFile*) {
    auto* v = static_cast<Versions*>(data);
    if (s && strcasecmp(s->name, v->name) == 0) {
        char line[32];
        std::snprintf(line, sizeof line, "%d\n", static_cast<int>(s->version));
        v->text += line;
    }
    return 0;
}

bool asksForRefresh(DBSegment* segment) {
    DBInfoRecord* r = DBfindInformationRecord(segment, "AUTOREFRESH");
    if (!r) return false;
    char value[101] = "";
    int nameLength = 0, valueLength = 100;
    if (DBreturnInformationRecord(r, nullptr, &nameLength, value, &valueLength) != 0) return false;
    value[100] = '\0';
    return std::atoi(value) != 0;
}

// plan_reloadPlan: the plan deleted and read again into its segment; its objects added to the selection.
void plan_reloadPlan(WorkFile* ctx, DBSegment* segment, DBPlan* plan, const PlanSettings& old,
                     const ConverterDescriptor* d) {
    bool wasOpen = DBgetOpenPlan(ctx) == plan;
    if (int rc = DBdeletePlan(plan)) {
        SYSerrorMessage(ctx, rc);
        return;
    }
    bool recording = DBtransactionLevel(ctx) != 0;
    if (recording) DBtransactionDump(ctx, 2, 0);
    std::intptr_t r = 0;
    try {
        r = d->conv_read(0, nullptr, d, old.name, old.directory, 0, ctx, nullptr, segment, 0, 0, 0, 0);
    } catch (...) {
        r = 0;
    }
    if (recording) DBtransactionDump(ctx, 2, 1);
    // Only a live plan handle counts as read.
    auto* item = r > 0xFFFF ? reinterpret_cast<DBItem*>(r) : nullptr;
    if (!item || DBreturnPointerTypOf(ctx, item) != PT_PLAN) return;
    auto* fresh = static_cast<DBPlan*>(item);
    cmdlib_runPlanBackup(fresh);
    if (wasOpen) DBsetOpenPlan(ctx, fresh);
    for (DBObject* o = DBfirstObjectOfPlan(fresh); o; o = DBnextObjectOfPlan(o))
        DBselectObjectsByObjectlist(ctx, SEL_IOR, &o, 1);
}

} // namespace

TERVALO_EXPORT CommandResult RefreshDBplans(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "RefreshDBplans", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    bool reloaded = false;
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        if (!DBsegmentIsSelectable(seg) || !asksForRefresh(seg)) continue;
        DBPlan* next = nullptr;
        for (DBPlan* plan = DBfirstPlanOfSegment(seg); plan; plan = next) {
            next = DBnextPlanOfSegment(plan);
            if (!DBplanIsSelectable(plan)) continue;
            PlanSettings s{};
            if (DBreturnPlanSettings(plan, &s, 1) != 0) continue;
            const ConverterDescriptor* d = plan_findConverter(DBgetConvertProcedures(ctx, nullptr), s.format);
            if (!d || !d->conv_enumerate || !d->conv_read) continue;
            Versions v{s.name, {}};
            d->conv_enumerate(s.directory, d, ctx, collectVersion, &v, 0, 0, 0, nullptr, argc, argv);
            char* end = nullptr;
            long stored = std::strtol(v.text.c_str(), &end, 10);
            if (end == v.text.c_str() || stored == s.version) continue;
            plan_reloadPlan(ctx, seg, plan, s, d);
            reloaded = true;
        }
    }
    if (reloaded)
        if (const char* command = SYShasValueSwitchText(argc, argv, "EXEC")) SYSdispatchBefehl(ctx, command);
    return 0;
}
