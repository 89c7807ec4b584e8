// Project: project plans (format "PRJ"), plans that stand for a set of other plans named in their "$REF%d"
// records. It opens or saves a project plan by name and lists, adds or removes members of the open one; adding
// and removing go through the query slot of the "PRJ" converter, which some installed converter provides.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

#include "core.h"
#include "plans/plan_refs.h"
#include "support/conv/conv.h"
#include "support/planframes.h"

namespace {

constexpr const char* kSection = "Project";
constexpr int kUserSegments = 65001;

bool isProject(const PlanSettings& s) {
    return strcasecmp(s.format, "PRJ") == 0;
}

// The project plan of that name: in the layer's segment when a layer is given, else in the user segments.
DBPlan* findProject(WorkFile* ctx, const char* name, int layer) {
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        int number = DBidFromSegment(seg);
        if (number >= kUserSegments || (layer >= 0 && number != layer)) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(seg); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings s{};
            if (DBreturnPlanSettings(p, &s, 1) == 0 && isProject(s) && strcasecmp(s.name, name) == 0) return p;
        }
    }
    return nullptr;
}

// The layer of LAYER/ or the second argument after the sub-command: a number, or a register folder; -1 for
// none.
int layerOf(WorkFile* ctx, int argc, char** argv) {
    const char* text = SYShasValueSwitchText(argc, argv, "LAYER");
    if (!text) text = SYSgetNormalArg(argc, argv, 3);
    if (!text || !*text) return -1;
    if (std::isdigit(static_cast<unsigned char>(*text))) return std::atoi(text);
    return cmdlib_openGdvLayer(text, nullptr, ctx, nullptr);
}

} // namespace

TERVALO_EXPORT CommandResult Project(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        uint32_t echo = getEcho(ctx);
        SYSmessageEx(ctx, kSection, 1, (echo & 0x20) && (echo & 0x40) ? MSG_WINDOW : MSG_HELP_CONSOLE);
        return 0;
    }
    const ConverterDescriptor* prj = plan_findConverter(DBgetConvertProcedures(ctx, nullptr), "PRJ");
    if (!prj) {
        SYSmessageEx(ctx, kSection, 27, MSG_WARNING);
        return 0;
    }
    DBtransactionStartNamed(ctx, nullptr);
    std::string sub = argv[0];
    bool open = strcasecmp(sub.c_str(), "OPEN") == 0, save = strcasecmp(sub.c_str(), "SAVE") == 0;
    if (open || save) {
        const char* name = SYShasValueSwitchText(argc, argv, "NAME");
        if (!name) name = SYSgetNormalArg(argc, argv, 2);
        DBPlan* plan = name && *name ? findProject(ctx, name, layerOf(ctx, argc, argv)) : nullptr;
        if (plan && open) {
            DBsetOpenPlan(ctx, plan);
            DBtransactionEnd(ctx);
            return 0;
        }
        if (plan) {
            plan_touchPlan(plan);
            PlanSettings s{};
            DBreturnPlanSettings(plan, &s, 1);
            // The name is the answer line of Save: a line break in it would run as a further command.
            std::string name = s.name;
            if (name.find_first_of("\r\n") == std::string::npos) {
                CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, ("Save\n" + name + "\n").c_str(), 0);
                CR_free(r);
            }
            if (DBreturnPlanSettings(plan, &s, 1) == 0) {
                s.flags &= static_cast<uint8_t>(~PLAN_MODIFIED);
                DBmodifyPlanSettings(plan, PLM_FLAGS, &s, 1);
            }
            DBtransactionEnd(ctx);
            return 0;
        }
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        DBtransactionEnd(ctx);
        return 0;
    }
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) != 0 || !isProject(s)) {
        SYSmessageEx(ctx, kSection, 6, MSG_WARNING);
        DBtransactionEnd(ctx);
        return 0;
    }
    bool add = strcasecmp(sub.c_str(), "ADDPLAN") == 0, remove = strcasecmp(sub.c_str(), "REMOVEPLAN") == 0;
    if (add || remove) {
        std::intptr_t r = prj->conv_query ? prj->conv_query(add ? 1 : 2, 0, argc, argv, nullptr, plan, ctx, 0) : 0;
        DBtransactionEnd(ctx);
        return static_cast<CommandResult>(r);
    }
    DBtransactionEnd(ctx);
    if (strcasecmp(sub.c_str(), "GETPLAN") == 0) {
        char* list = plan_listReferences(ctx, plan, argc, argv, 1);
        return list ? CR_fromText(list) : 1;
    }
    return 1;
}
