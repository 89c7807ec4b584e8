// Alternate coordinate sets: numbered copies of a point's coordinates (a surveyed and a displaced position,
// say) kept beside the point, and a plan switched between them. The sets live in the model
// (Model::alternates) and are saved with the work file (storage.cpp).
#include "construction.h"
#include "database/model.h"
#include "internal/lock.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
enum Operation { MAKE_CURRENT = 1, KEEP_CURRENT = 2, STORE_POINT = 4 };

template <class F> void eachPointOfPlan(PlanRec* plan, F f) {
    for (ObjectRec* o = plan->first; o; o = o->next)
        for (DBElement* e = o->first; e; e = ec(e)->next)
            forEachPoint(e, [&](PointRec* p) { f(o, p); });
}
} // namespace

int DBmanageAlternateCoordinates(DBItem* item, int operation, int reserved, int set) noexcept {
    (void)reserved;
    ModelChange change;
    Model* m = nullptr;
    uint16_t kind = liveKind(item, &m);
    if (!m) return 1;
    try {
        if (operation == STORE_POINT && kind == PT_POINT) {
            auto* p = static_cast<PointRec*>(item);
            m->alternates[p][set] = {p->x, p->y, p->z};
            return 0;
        }
        if (kind != PT_PLAN) return 1;
        auto* plan = static_cast<PlanRec*>(item);
        if (operation == KEEP_CURRENT) {
            eachPointOfPlan(plan, [&](ObjectRec*, PointRec* p) { m->alternates[p][0] = {p->x, p->y, p->z}; });
            return 0;
        }
        if (operation != MAKE_CURRENT) return 1;
        bool found = false;
        ObjectRec* last = nullptr;
        eachPointOfPlan(plan, [&](ObjectRec* o, PointRec* p) {
            auto it = m->alternates.find(p);
            if (it == m->alternates.end()) return;
            auto s = it->second.find(set);
            if (s == it->second.end()) return;
            found = true;
            const auto& xyz = s->second;
            if (p->x == xyz[0] && p->y == xyz[1] && p->z == xyz[2]) return;
            keepForUndo(o);
            p->x = xyz[0], p->y = xyz[1], p->z = xyz[2];
            if (o != last) {
                staleExtent(o);
                markChanged(o);
                last = o;
            }
        });
        return found ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
