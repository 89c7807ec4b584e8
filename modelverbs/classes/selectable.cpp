// The walk over the selectable objects of the work file: the objects of selectable plans of selectable
// segments, in segment and object order. A static library of its own, shared by the class and object queries
// of this library and by the SQL commands' DBquery.
#include "class_queries.h"

namespace classmodel {

DBObject* query_firstSelectableObject(WorkFile* ctx) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (!DBsegmentIsSelectable(s)) continue;
        for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o))
            if (DBplanIsSelectable(DBplanOfObject(o))) return o;
    }
    return nullptr;
}

DBObject* query_nextSelectableObject(DBObject* object) {
    // Plan by plan: whether a plan is selectable is asked once, not of each of its objects.
    DBPlan* plan = DBplanOfObject(object);
    if (!plan) return nullptr;
    if (DBplanIsSelectable(plan))
        if (DBObject* o = DBnextObjectOfPlan(object)) return o;
    for (DBPlan* p = DBnextPlanOfSegment(plan); p; p = DBnextPlanOfSegment(p))
        if (DBplanIsSelectable(p))
            if (DBObject* o = DBfirstObjectOfPlan(p)) return o;
    for (DBSegment* s = DBnextSegment(DBownerOfObject(object)); s; s = DBnextSegment(s)) {
        if (!DBsegmentIsSelectable(s)) continue;
        for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o))
            if (DBplanIsSelectable(DBplanOfObject(o))) return o;
    }
    return nullptr;
}

void query_visitSelectableCandidates(WorkFile* ctx, const std::vector<DBObject*>& candidates,
                                     const std::function<void(DBObject*)>& visit) {
    constexpr uint16_t kUserSegmentTop = 65001;
    std::size_t at = 0;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        bool selectable = DBsegmentIsSelectable(s);
        SegmentSettings ss{};
        DBreturnSegmentSettings(s, &ss, 1);
        if (ss.number <= kUserSegmentTop) {
            // The candidates come segment by segment, as the segments stand.
            for (; at < candidates.size() && DBownerOfObject(candidates[at]) == s; ++at)
                if (selectable && DBplanIsSelectable(DBplanOfObject(candidates[at]))) visit(candidates[at]);
            continue;
        }
        if (!selectable) continue;
        for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o))
            if (DBplanIsSelectable(DBplanOfObject(o))) visit(o);
    }
}

} // namespace classmodel
