// Settings records of segments, plans and objects, extents and system flags.
#include <cstring>

#include "basic.h"
#include "database.h"
#include "database/model.h"
#include "internal/davcache.h"
#include "internal/lock.h"
#include "internal/session.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

namespace {
SegmentRec* seg(const DBItem* s) {
    return as<SegmentRec>(s, PT_SEGMENT);
}
PlanRec* plan(const DBItem* p) {
    return as<PlanRec>(p, PT_PLAN);
}
ObjectRec* obj(const DBItem* o) {
    return as<ObjectRec>(o, PT_OBJECT);
}

void copyText(char* dst, std::size_t room, const std::string& s) {
    SYSstrlcpy(dst, s.c_str(), room);
}
// Stops at the first zero byte or at the end of the field, so a completely filled field needs no
// terminator: room 4 holding a, b, c, d gives "abcd".
std::string fieldText(const char* field, std::size_t room) {
    return std::string(field, strnlen(field, room));
}

// Builds the plan's rectangle from its undeleted objects, bringing each object's own extent up to
// date first.
void refreshPlanExtent(PlanRec* p) {
    bool any = false;
    for (ObjectRec* o = p->first; o; o = o->next) {
        if (o->flagWord & OBJ_DELETED) continue;
        freshExtent(o);
        // A maximum below the minimum marks an object without an extent; including it would
        // distort the result.
        if (o->xmax < o->xmin) continue;
        // The first usable object replaces the old rectangle, so the plan can shrink as well as
        // grow. Objects spanning x 0 to 10 and 5 to 20 give 0 to 20, whatever was stored before.
        if (!any) {
            p->xmin = o->xmin, p->ymin = o->ymin, p->xmax = o->xmax, p->ymax = o->ymax;
            any = true;
            continue;
        }
        p->xmin = std::min(p->xmin, o->xmin);
        p->ymin = std::min(p->ymin, o->ymin);
        p->xmax = std::max(p->xmax, o->xmax);
        p->ymax = std::max(p->ymax, o->ymax);
    }
    p->extentStale = 0;
}
} // namespace

int DBreturnSegmentSettings(DBSegment* segment, SegmentSettings* r, int) noexcept {
    SegmentRec* s = seg(segment);
    if (!s || !r) return 1;
    std::memset(r, 0, sizeof *r);
    r->flagWord = s->flagWord;
    r->number = s->number;
    r->askBeforeDelete = s->askBeforeDelete;
    r->isVirtual = s->isVirtual;
    r->stateWord = s->stateWord;
    return 0;
}
// Writes only the fields chosen by the mask. `number` and `askBeforeDelete` can be read through
// DBreturnSegmentSettings but are not changed here.
int DBmodifySegmentSettings(DBSegment* segment, uint32_t mask, const SegmentSettings* r, int) noexcept {
    ModelChange change;
    SegmentRec* s = seg(segment);
    if (!s || !r) return 1;
    if (mask & SGM_FLAGWORD) s->flagWord = r->flagWord;
    if (mask & SGM_VIRTUAL) s->isVirtual = r->isVirtual;
    if (mask & SGM_STATE) s->stateWord = r->stateWord;
    return 0;
}

int DBreturnPlanSettings(DBPlan* p, PlanSettings* r, int level) noexcept {
    PlanRec* q = plan(p);
    if (!q || !r) return 1;
    std::memset(r, 0, sizeof *r);
    copyText(r->name, sizeof r->name, q->name);
    r->version = q->version;
    // These are the stored values, not recalculated on reading; `extentStale` is passed along so
    // the caller can judge them.
    r->xmin = q->xmin;
    r->ymin = q->ymin;
    r->xmax = q->xmax;
    r->ymax = q->ymax;
    r->extentStale = q->extentStale;
    r->planId = q->planId;
    r->flags = q->flags;
    r->scale = q->scale;
    r->resolution = q->resolution;
    r->changeMark = q->changeMark;
    copyText(r->directory, sizeof r->directory, q->directory);
    copyText(r->format, sizeof r->format, q->format);
    copyText(r->description, sizeof r->description, q->description);
    r->objectCount = q->objectCount;
    copyText(r->crs, sizeof r->crs, q->crs);
    // Below level 2 these four fields stay zero from the memset.
    if (level >= 2) {
        r->sxmin = q->sxmin;
        r->symin = q->symin;
        r->sxmax = q->sxmax;
        r->symax = q->symax;
    }
    r->touched = q->touched;
    return 0;
}
int DBmodifyPlanSettings(DBPlan* p, uint32_t mask, const PlanSettings* r, int level) noexcept {
    ModelChange change;
    PlanRec* q = plan(p);
    if (!q || !r) return 1;
    try {
        // The name is handled first, so a clash returns 1 before another field has been changed.
        if (mask & PLM_NAME) {
            std::string name = fieldText(r->name, sizeof r->name);
            // The name stays unique in its segment.
            for (PlanRec* o = q->segment->first; o; o = o->next)
                if (o != q && caseEqual(o->name, name.c_str())) return 1;
            q->name = name;
            q->segment->model->layoutChanged();
        }
        if (mask & PLM_FORMAT) q->format = fieldText(r->format, sizeof r->format);
        if (mask & PLM_EXTENT) {
            q->xmin = r->xmin;
            q->ymin = r->ymin;
            q->xmax = r->xmax;
            q->ymax = r->ymax;
            // Written whatever the level is. A record read below level 2 holds zeros here, so read
            // it at level 2 before writing an extent back.
            q->sxmin = r->sxmin;
            q->symin = r->symin;
            q->sxmax = r->sxmax;
            q->symax = r->symax;
        }
        if (mask & PLM_SCALE) q->scale = r->scale;
        if (mask & PLM_VERSION) q->version = r->version;
        if (mask & PLM_DIRECTORY) {
            q->directory = fieldText(r->directory, sizeof r->directory);
            // An empty result means there is no share name for this directory, and the text given
            // by the caller is kept.
            if (std::string shared = davShareNameOf(q->directory); !shared.empty()) q->directory = shared;
        }
        // Comes after PLM_EXTENT, so with both bits set the rectangle calculated from the objects
        // replaces the one given, while sxmin to symax keep the caller's values.
        if (mask & PLM_REFRESH_EXTENT) refreshPlanExtent(q);
        if (mask & PLM_FLAGS) {
            // The flags byte and the change mark are written as given.
            q->flags = r->flags;
            q->changeMark = r->changeMark;
            q->touched = r->touched;
        } else if (level != 2 && (mask & ~PLM_REFRESH_EXTENT)) {
            // Skipped at level 2 and when refreshing the extent is all that was asked. PLM_SCALE
            // at level 0 marks the plan; PLM_SCALE with PLM_FLAGS takes the branch above, so the
            // caller's change mark is not disturbed.
            markChanged(q);
        }
    } catch (...) {
        return 1;
    }
    return 0;
}

int DBreturnObjectSettings(DBObject* o, ObjectSettings* r, int) noexcept {
    ObjectRec* q = obj(o);
    if (!q || !r) return 1;
    // Must precede the copying below, or the caller could get an outdated rectangle.
    freshExtent(q);
    std::memset(r, 0, sizeof *r);
    r->idFirst = q->idFirst;
    r->idSecond = q->idSecond;
    // A pointer to the plan record itself, not a copy of it.
    r->plan = q->plan;
    r->extentKind = q->extentKind;
    r->xmin = q->xmin;
    r->ymin = q->ymin;
    r->xmax = q->xmax;
    r->ymax = q->ymax;
    r->keyCount = static_cast<int32_t>(q->keys.size());
    r->flagWord = q->flagWord & OBJ_FLAG_MASK;
    return 0;
}
// Applies identifier, flags and extent in that order, each only if its mask bit is set.
int DBmodifyObjectSettings(DBObject* o, uint32_t mask, const ObjectSettings* r, int) noexcept {
    ModelChange change;
    ObjectRec* q = obj(o);
    if (!q || !r) return 1;
    Model& m = *q->plan->segment->model;
    // Done before the first write, while the old flags and extent are still there to keep. A
    // change of identifier alone does not keep the object for undo.
    if (mask & (OM_FLAGS | OM_EXTENT)) keepForUndo(q);
    try {
        if (mask & OM_ID) {
            // The object has to leave the index while it still holds its old identifier, and is
            // entered again under the new one; otherwise lookups by identifier would go wrong.
            unindexObjectId(m, q);
            q->idFirst = r->idFirst;
            q->idSecond = r->idSecond;
            indexObjectId(m, q);
        }
        if (mask & OM_FLAGS) {
            bool wasDeleted = q->flagWord & OBJ_DELETED;
            q->flagWord = r->flagWord & OBJ_FLAG_MASK;
            bool isDeleted = q->flagWord & OBJ_DELETED;
            // Only a real change of the deleted state touches the count. Deleting one of 5 objects
            // gives 4 and showing it again gives 5; writing the same state twice changes nothing.
            if (wasDeleted != isDeleted) {
                q->plan->objectCount += isDeleted ? -1 : 1;
                noteContent(q);
                // Deleted by its flags, as by DBdeleteObject: undone by showing it again.
                if (isDeleted) recordUndo(m, UndoChange::Deleted, q);
            }
            if (isDeleted) afterDeletion(m);
        }
        if (mask & OM_EXTENT) {
            q->extentKind = r->extentKind;
            q->xmin = r->xmin;
            q->ymin = r->ymin;
            q->xmax = r->xmax;
            q->ymax = r->ymax;
            // The rectangle given by the caller now counts as up to date.
            q->extentStale = false;
        }
    } catch (...) {
        return 1;
    }
    markChanged(q->plan);
    return 0;
}

// Returns 0 only for a usable extent. The rectangle starts inverted (1 to 0), so an unknown item
// leaves the caller with an empty one.
int DBreturnExtent(DBItem* item, ExtentRect* rect, int) noexcept {
    if (!rect) return 1;
    rect->xmin = rect->ymin = 1;
    rect->xmax = rect->ymax = 0;
    uint16_t k = liveKind(item);
    if (k == PT_OBJECT) {
        ObjectRec* o = static_cast<ObjectRec*>(item);
        freshExtent(o);
        *rect = ExtentRect{o->xmin, o->xmax, o->ymin, o->ymax};
    } else if (k == PT_PLAN) {
        // Uses the plan's stored extent without refreshing it, unlike the object case;
        // DBmodifyPlanSettings with PLM_REFRESH_EXTENT recalculates it.
        PlanRec* p = static_cast<PlanRec*>(item);
        *rect = ExtentRect{p->xmin, p->xmax, p->ymin, p->ymax};
    } else if (isElementKind(k)) {
        // elementExtent fills these as xmin, ymin, xmax, ymax, while ExtentRect lists both x
        // values first, hence the swapped middle pair: 0, 1, 10, 5 becomes x 0 to 10 and y 1 to 5.
        double a, b, c, d;
        if (!elementExtent(static_cast<DBElement*>(item), a, b, c, d)) return 1;
        *rect = ExtentRect{a, c, b, d};
    } else {
        return 1;
    }
    // Equal values are accepted, so a single point is a valid extent; an inverted one gives 1
    // although the rectangle was filled.
    return rect->xmax < rect->xmin ? 1 : 0;
}

namespace {
// Returns the address of the flags inside the record, so callers change them in place. Null means
// the item has no such flags or is not alive.
uint16_t* sysFlagsOf(DBItem* item) {
    uint16_t k = liveKind(item);
    switch (k) {
    case PT_SEGMENT:
        return &static_cast<SegmentRec*>(item)->sysFlags;
    case PT_PLAN:
        return &static_cast<PlanRec*>(item)->sysFlags;
    case PT_OBJECT:
        return &static_cast<ObjectRec*>(item)->sysFlags;
    case PT_INFORECORD:
        return &static_cast<InfoRecordRec*>(item)->sysFlags;
    default:
        return isElementKind(k) ? &ec(item)->sysFlags : nullptr;
    }
}
// Clears the bits on the item, then on everything below it: segment, plans, objects, elements. The
// recursion ends at elements, and deleted objects are included. Flags 7 with mask 2 become 5.
void resetDeep(DBItem* item, uint16_t mask) {
    if (uint16_t* f = sysFlagsOf(item)) *f = static_cast<uint16_t>(*f & ~mask);
    switch (liveKind(item)) {
    case PT_SEGMENT:
        for (PlanRec* p = static_cast<SegmentRec*>(item)->first; p; p = p->next)
            resetDeep(p, mask);
        break;
    case PT_PLAN:
        for (ObjectRec* o = static_cast<PlanRec*>(item)->first; o; o = o->next)
            resetDeep(o, mask);
        break;
    case PT_OBJECT:
        for (DBElement* e = static_cast<ObjectRec*>(item)->first; e; e = ec(e)->next)
            resetDeep(e, mask);
        break;
    default:
        break;
    }
}
} // namespace

int DBresetSysflags(DBItem* item, int deep, uint32_t mask) noexcept {
    ModelChange change;
    uint16_t* f = sysFlagsOf(item);
    // Only the starting item is checked; resetDeep tests the items below it one by one.
    if (!f) return 1;
    if (deep) {
        // The flags are 16 bits wide, so the upper half of `mask` has no effect.
        resetDeep(item, static_cast<uint16_t>(mask));
    } else {
        *f = static_cast<uint16_t>(*f & ~mask);
    }
    return 0;
}
// Clears first and then sets, so a bit in both masks ends up set: flags 6, clear 2, set 3 gives 4
// and then 7.
int DBsetSysflags(DBItem* item, uint32_t clearMask, uint32_t setMask) noexcept {
    ModelChange change;
    uint16_t* f = sysFlagsOf(item);
    if (!f) return 1;
    *f = static_cast<uint16_t>((*f & ~clearMask) | setMask);
    return 0;
}

int DBreturnDatabaseOffset(WorkFile* ctx, double* x, double* y, double* z) noexcept {
    Model* m = modelOf(ctx);
    if (!m) return ERR_NO_WORKFILE;
    // Each pointer may be null when the caller does not need that value.
    if (x) *x = m->offsetX;
    if (y) *y = m->offsetY;
    if (z) *z = m->offsetZ;
    return 0;
}
int DBsetDatabaseOffset(WorkFile* ctx, double x, double y, double z) noexcept {
    ModelChange change;
    Model* m = modelOf(ctx);
    if (!m) return ERR_NO_WORKFILE;
    m->offsetX = x;
    m->offsetY = y;
    m->offsetZ = z;
    return 0;
}

// Errors are kept per item address. The result is 0 both for an item without a recorded error and
// for one whose model is not found.
int DBreturnLastError(const DBItem* item) noexcept {
    Model* m = modelOfItem(item);
    if (!m) return 0;
    auto it = m->lastError.find(item);
    return it == m->lastError.end() ? 0 : it->second;
}
