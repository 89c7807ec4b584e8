// Key-range selection of one segment by a short field of ranges: entry 0 the count of the entries that
// follow, then (from, to) pairs. Works on the session root's selection like the single-range form.
#include <algorithm>
#include <vector>

#include "database.h"
#include "database/model.h"
#include "internal/lock.h"
#include "internal/session.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
// An object without a class counts as off, so a selection that asks for the class state leaves it
// out.
bool classStateOn(const ObjectRec* o, int flag) {
    DBObject* cls = DBclassObjectOfObject(o);
    return cls && DBselectGetClassState(nullptr, 0, cls, flag, 0) != 0;
}
} // namespace

// Ranges and mode are checked before the selection is touched, so refused arguments leave it as it
// was. With null ranges or a count of 0 no object matches: SEL_NEW then only clears, and SEL_AND
// empties the selection.
int DBselectSegmentObjectsByKeygroups(DBSegment* segment, int mode, const int16_t* ranges) noexcept {
    ModelChange change;
    SegmentRec* s = as<SegmentRec>(segment, PT_SEGMENT);
    if (!s || !s->model->session) return ERR_NO_SEGMENT;
    RootRecord* r = s->model->session;
    // Bit 8 asks that the object's class has its selection flag 1 on as well.
    const bool withClassState = (mode & SEL_WITH_CLASS_STATE) != 0;
    // The bit has to go before the range check below, which knows only the plain modes.
    mode &= ~SEL_WITH_CLASS_STATE;
    if (mode < SEL_NOT || mode > SEL_XOR) return ERR_ARGUMENTS;
    // Entry 0 counts values, not pairs, so it must be even: {4, 10, 20, 35, 30} stands for the
    // ranges 10 to 20 and 30 to 35, the second one turned round by min and max.
    if (ranges && (ranges[0] < 0 || ranges[0] % 2 != 0)) return ERR_ARGUMENTS;
    try {
        std::vector<std::pair<int, int>> pairs;
        for (int i = 0; ranges && i < ranges[0]; i += 2)
            pairs.emplace_back(std::min(ranges[1 + i], ranges[2 + i]),
                               std::max(ranges[1 + i], ranges[2 + i]));
        auto matches = [&](const ObjectRec* o) {
            // SEL_AND walks the whole selection of the session, which can hold objects of other
            // segments; they fail here and are dropped.
            if (o->plan->segment != s) return false;
            if (withClassState && !classStateOn(o, 1)) return false;
            // One key inside one range is enough, both ends included.
            for (int16_t key : o->keys)
                for (auto& [from, to] : pairs)
                    if (key >= from && key <= to) return true;
            return false;
        };
        if (mode == SEL_NEW) r->selClear();
        SelectionList& sl = r->selMut();
        if (mode == SEL_AND) {
            std::vector<DBObject*> keep;
            // The list is rebuilt in its old order while the set loses the dropped objects, so
            // both end up with the same members.
            for (DBObject* o : sl.selection)
                if (matches(static_cast<ObjectRec*>(o)))
                    keep.push_back(o);
                else
                    sl.selected.erase(o);
            sl.selection.swap(keep);
            return 0;
        }
        for (PlanRec* p = s->first; p; p = p->next) {
            // Objects of a plan that is not selectable are passed over in every mode that gets
            // here, so SEL_NOT does not deselect them either.
            if (!(p->flags & PLAN_SELECTABLE)) continue;
            for (ObjectRec* o = p->first; o; o = o->next) {
                if ((o->flagWord & OBJ_DELETED) || !matches(o)) continue;
                bool in = sl.selected.count(o) != 0;
                if (mode == SEL_NOT || (mode == SEL_XOR && in)) {
                    if (in) {
                        sl.selected.erase(o);
                        // This relies on the list holding whatever the set holds: find must hit,
                        // as erasing at end() is undefined.
                        sl.selection.erase(std::find(sl.selection.begin(), sl.selection.end(), o));
                    }
                } else if (!in) {
                    sl.selected.insert(o);
                    sl.selection.push_back(o);
                }
            }
        }
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}

// Only adds to the selection and clears nothing first. The last parameter is not used.
int DBselectSegmentByClassState(DBSegment* segment, int state, int) noexcept {
    ModelChange change;
    SegmentRec* s = as<SegmentRec>(segment, PT_SEGMENT);
    if (!s || !s->model->session) return ERR_NO_SEGMENT;
    RootRecord* r = s->model->session;
    try {
        SelectionList& sl = r->selMut();
        for (PlanRec* p = s->first; p; p = p->next) {
            if (!(p->flags & PLAN_SELECTABLE)) continue;
            for (ObjectRec* o = p->first; o; o = o->next) {
                // Testing the set first keeps an object from entering the list twice.
                if ((o->flagWord & OBJ_DELETED) || sl.selected.count(o) || !classStateOn(o, state)) continue;
                sl.selected.insert(o);
                sl.selection.push_back(o);
            }
        }
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
    return 0;
}
