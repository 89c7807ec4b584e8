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
    for (DBObject* o = DBnextObjectOfSegment(object); o; o = DBnextObjectOfSegment(o))
        if (DBplanIsSelectable(DBplanOfObject(o))) return o;
    for (DBSegment* s = DBnextSegment(DBownerOfObject(object)); s; s = DBnextSegment(s)) {
        if (!DBsegmentIsSelectable(s)) continue;
        for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o))
            if (DBplanIsSelectable(DBplanOfObject(o))) return o;
    }
    return nullptr;
}

} // namespace classmodel
