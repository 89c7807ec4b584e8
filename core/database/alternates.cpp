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

// Goes through objects, then elements, then points, so the points of one object come in one
// unbroken run; MAKE_CURRENT relies on that.
template <class F> void eachPointOfPlan(PlanRec* plan, F f) {
    for (ObjectRec* o = plan->first; o; o = o->next)
        for (DBElement* e = o->first; e; e = ec(e)->next)
            forEachPoint(e, [&](ChainRef c, uint32_t i) { f(o, c, i); });
}
} // namespace

// STORE_POINT takes a point, the other two a plan; the result is 0 on success and 1 otherwise.
// KEEP_CURRENT ignores `set` and fills set 0. MAKE_CURRENT does not save the coordinates it
// replaces, so the way back is KEEP_CURRENT beforehand and MAKE_CURRENT with set 0 later.
int DBmanageAlternateCoordinates(DBItem* item, int operation, int reserved, int set) noexcept {
    (void)reserved;
    ModelChange change;
    Model* m = nullptr;
    uint16_t kind = liveKind(item, &m);
    if (!m) return 1;
    try {
        if (operation == STORE_POINT && kind == PT_POINT) {
            PointPlace at;
            if (!findPoint(item, at)) return 1;
            const PointBlock* b = at.block();
            m->alternates[handleValue(static_cast<DBPoint*>(item))][set] = {b->x(at.index), b->y(at.index),
                                                                            b->z(at.index)};
            return 0;
        }
        if (kind != PT_PLAN) return 1;
        auto* plan = static_cast<PlanRec*>(item);
        if (operation == KEEP_CURRENT) {
            eachPointOfPlan(plan, [&](ObjectRec*, ChainRef c, uint32_t i) {
                DBPoint* p = pointHandle(c, i);
                if (!p) throw std::bad_alloc();
                const PointBlock* b = c.get();
                m->alternates[handleValue(p)][0] = {b->x(i), b->y(i), b->z(i)};
            });
            return 0;
        }
        if (operation != MAKE_CURRENT) return 1;
        bool found = false;
        ObjectRec* last = nullptr;
        eachPointOfPlan(plan, [&](ObjectRec* o, ChainRef c, uint32_t i) {
            // Sets are filed under the point's handle, so a point without one (0) has no set and
            // stays where it is.
            uint64_t h = knownHandle(c, i);
            auto it = h ? m->alternates.find(h) : m->alternates.end();
            if (it == m->alternates.end()) return;
            auto s = it->second.find(set);
            if (s == it->second.end()) return;
            // Noted before the comparison below, so a plan that already stands on the set reports
            // success.
            found = true;
            const auto& xyz = s->second;
            const PointBlock* b = c.get();
            if (b->x(i) == xyz[0] && b->y(i) == xyz[1] && b->z(i) == xyz[2]) return;
            // Has to precede setCoordinates, or the state kept for undo would hold the new
            // position.
            keepForUndo(o);
            setCoordinates(*m, c, i, xyz[0], xyz[1], xyz[2]);
            // Marks an object once per run: 500 moved points of one object lead to a single
            // markChanged.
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
