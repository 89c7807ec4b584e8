// The scales of plans: see planscale.h.
#include "planscale.h"

namespace {
// Gives 0.0 for a null plan or when the settings cannot be read, so cons_planScale answers 0.0 and
// not 250 when it finds a plan whose read fails.
double scaleOf(DBPlan* plan) {
    PlanSettings ps{};
    return plan && DBreturnPlanSettings(plan, &ps, 1) == 0 ? ps.scale : 0.0;
}
} // namespace

double cons_planScale(WorkFile* ctx) noexcept {
    if (DBPlan* open = DBgetOpenPlan(ctx)) return scaleOf(open);
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
        if (DBidFromSegment(s) < 65001)
            if (DBPlan* p = DBfirstPlanOfSegment(s)) return scaleOf(p);
    return 250.0;
}

DBPlan* cons_findPlanAtPoint(int firstId, int lastId, WorkFile* ctx, double x, double y) noexcept {
    if (lastId == 0) lastId = firstId;
    for (int id = firstId; id <= lastId; ++id) {
        DBSegment* s = DBsegmentFromID(ctx, id);
        // A number with no segment gives a null start, so gaps in the range are passed over; a
        // plan whose settings cannot be read is skipped as well.
        for (DBPlan* p = s ? DBfirstPlanOfSegment(s) : nullptr; p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) == 0 && x >= ps.xmin && x <= ps.xmax && y >= ps.ymin && y <= ps.ymax)
                return p;
        }
    }
    return nullptr;
}
