// The loaded text table and the session's text buffer.
//
// Text tables live in segment 65522: the first object of its first plan holds one text element per entry,
// the drawing key being the entry number; the first text of a number is its entry. The text buffer is the
// default content of the next text command and the paste text, one per session (thread roots share it); it
// lives in the work file's model, so it ends with the session.
#include <cstring>
#include <mutex>
#include <string>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "database/model.h"
#include "internal/session.h"

using namespace tervalo::core;
using namespace tervalo::core::db;

int DBgetTexttabEntry(WorkFile* ctx, char* buffer, int size, int number) noexcept {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    DBSegment* segment = DBsegmentFromID(ctx, SEG_TEXT_TABLES);
    DBPlan* plan = segment ? DBfirstPlanOfSegment(segment) : nullptr;
    DBObject* table = plan ? DBfirstObjectOfPlan(plan) : nullptr;
    if (!table || number <= 0) return 0;
    for (DBText* t = DBfirstTextElementOfObject(table); t; t = DBnextTextElementOfObject(t)) {
        TextSettings settings{};
        if (DBreturnTextSettings(t, &settings, 1) != 0 || settings.dky != number) continue;
        DBreturnTextString(t, buffer, size);
        return static_cast<int>(std::strlen(buffer));
    }
    return 0;
}

int DBsetTextbufferContents(WorkFile* ctx, const char* text) noexcept {
    try {
        const RootRecord* root = sessionOf(ctx);
        if (!root || !root->model) return ERR_NO_WORKFILE;
        std::lock_guard lock(root->model->textBufferLock);
        root->model->textBuffer = text ? text : "";
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

int DBgetTextbufferContents(WorkFile* ctx, char* buffer, int size) noexcept {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    try {
        const RootRecord* root = sessionOf(ctx);
        if (!root || !root->model) return 0;
        std::lock_guard lock(root->model->textBufferLock);
        SYSstrlcpy(buffer, root->model->textBuffer.c_str(), static_cast<std::size_t>(size));
        return static_cast<int>(std::strlen(buffer));
    } catch (...) {
        return 0;
    }
}
