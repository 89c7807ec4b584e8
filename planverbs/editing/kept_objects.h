// For the commands that change many objects one by one: each object is kept for undo before its first
// change, and a plan that may not be written is named once and its objects are passed over after that.
#pragma once

#include <set>

#include "editing/edit_common.h"

struct edit_KeptObjects {
    WorkFile* ctx;
    std::set<DBObject*> kept, refused;
    // False (after the message, once) when the object's plan may not be written.
    bool prepare(DBObject* o) {
        if (kept.count(o)) return true;
        if (refused.count(o)) return false;
        if (!edit_prepareObject(ctx, o)) {
            refused.insert(o);
            return false;
        }
        kept.insert(o);
        return true;
    }
};
