// Variante: the variants of plans. A plan that has variants has a plan of the same name in segment 65517,
// its variant list, whose "$REF%d" records name the plans that belong to it. The command lists the plans with
// variant lists and the references of the open plan itself; adding, removing and applying are the business
// of the converter registered as "VAR", which it finds in the core's converter list and hands its whole
// argument list, so that the converter reads its own switches.
//
// The command's transaction is closed on every path: the converter's changes make one undo step.
#include <strings.h>

#include <string>

#include "core.h"
#include "plans/objects/objects_common.h"
#include "plans/plan_refs.h"
#include "session/view_support.h"
#include "support/conv/conv.h"

namespace {

CommandResult variantList(WorkFile* ctx, int argc, char** argv) {
    const char* separator = SYShasValueSwitchText(argc, argv, "SEPARATOR");
    std::string sep = separator ? separator : "\n";
    std::string list;
    if (DBSegment* segment = DBsegmentFromID(ctx, SEG_PLAN_REFERENCES))
        for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings s{};
            if (DBreturnPlanSettings(p, &s, 1) != 0 || std::string(s.name).find('|') != std::string::npos)
                continue;
            if (!list.empty()) list += sep;
            list += s.name;
        }
    char* text = SYSstrdup(list.c_str());
    return text ? CR_fromText(text) : 1;
}

} // namespace

TERVALO_EXPORT CommandResult Variante(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Variante", 1, planverbs::views::helpStyle(ctx));
        return 0;
    }
    const ConverterDescriptor* var = plan_findConverter(DBgetConvertProcedures(ctx, nullptr), "VAR");
    if (!var) {
        SYSmessageEx(ctx, "Variante", 10, MSG_ERROR, nullptr);
        return 1;
    }
    tervalo::objects::Transaction transaction(ctx, nullptr);
    const char* sub = argv[0];
    if (strcasecmp(sub, "LIST") == 0) return variantList(ctx, argc, argv);
    if (argc < 2) {
        SYSmessageEx(ctx, "Variante", 1, planverbs::views::helpStyle(ctx));
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    if (!plan_findPlanInSegment(ctx, plan)) {
        SYSmessageEx(ctx, "Variante", 11, MSG_ERROR, nullptr);
        return 1;
    }
    if (strcasecmp(sub, "GETPLAN") == 0) {
        char* list = plan_listReferencesOfPlan(ctx, plan, argc, argv);
        return list ? CR_fromText(list) : 1;
    }
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) != 0 || !(s.flags & PLAN_WRITABLE)) {
        SYSmessageEx(ctx, "SYSERROR", 446, MSG_ERROR, nullptr);
        return 1;
    }
    std::intptr_t r = 1;
    if (strcasecmp(sub, "ADDPLAN") == 0 || strcasecmp(sub, "REMOVEPLAN") == 0) {
        int code = strcasecmp(sub, "ADDPLAN") == 0 ? 1 : 2;
        r = var->conv_query ? var->conv_query(code, 0, argc, argv, nullptr, plan, ctx, 0) : 1;
    } else if (strcasecmp(sub, "APPLY") == 0) {
        r = var->conv_write ? var->conv_write(argc, argv, nullptr, plan, ctx, nullptr, nullptr, 8, 0) : 1;
    }
    return static_cast<CommandResult>(r);
}
