// txt_labelLinkCodes: the labels are display texts, never written to a plan.
#include "annotation/link_labels.h"

void txt_labelLinkCodes(WorkFile* ctx, DBObject* display, DBString* string, int size) noexcept {
    if (!display || !string) return;
    // The labels stand a hundredth of the open plan's scale number beside their points, 100 without a plan.
    double shift = 100.0;
    PlanSettings ps{};
    if (DBPlan* plan = DBgetOpenPlan(ctx); plan && DBreturnPlanSettings(plan, &ps, 1) == 0)
        shift = 0.01 * ps.scale;
    DBPoint* p = DBfirstPointOfString(string);
    for (p = p ? DBnextPointOfString(p) : nullptr; p; p = DBnextPointOfString(p)) {
        PointSettings r{};
        if (DBreturnPointSettings(p, &r, 1) != 0) continue;
        const char* label = r.linkCode == 1 ? "L" : r.linkCode == 2 ? "R" : r.linkCode == 4 ? "C" : "P";
        DBaddText(display, 0, r.x + shift, r.y + shift, 0, 0, 0, 0, 1, size, 0, label, nullptr, 0, 1);
    }
}
