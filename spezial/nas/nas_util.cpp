/*
 * Wraps the database calls so that callers work with std::string: a value is read into a buffer or
 * taken over as a returned string, copied, and cut through spez_cutUtf8. The two setters delete
 * the entry found under the name and then add the new one. They record nothing for undo, so a
 * caller runs nas_keep on the object first.
 */
#include "nas/nas_util.h"

#include <cstring>
#include <vector>

#include "common/spez_common.h"
#include "edit.h"

namespace spezial::nas {

bool nas_attribute(WorkFile* ctx, DBObject* object, bool warn, const char* name, std::string& value,
                   std::size_t limit) {
    return spez_attribute(ctx, object, warn, name, value, limit);
}

bool nas_record(const DBItem* item, const char* name, std::string& value, std::size_t limit) {
    value.clear();
    DBInfoRecord* rec = item && name && *name ? DBfindInformationRecord(item, name) : nullptr;
    if (!rec) return false;
    int length = 0;
    if (DBreturnInformationRecord(rec, nullptr, nullptr, nullptr, &length) != 0) return false;
    // One byte more than the stored length, all zero, so data() is valid and terminated even for a
    // record of length 0.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, 0);
    int room = length;
    if (length > 0) DBreturnInformationRecord(rec, nullptr, nullptr, buffer.data(), &room);
    value.assign(buffer.data(), strnlen(buffer.data(), static_cast<std::size_t>(length)));
    value = spez_cutUtf8(value, limit);
    return true;
}

void nas_setAttribute(DBObject* object, const char* name, const char* value) {
    if (DBInfo* old = DBinfoElementOfObjectByName(object, name)) DBdeleteElement(old);
    // The length counts the terminating NUL: "OBJ" is stored with length 4.
    DBaddInfo(object, name, value, static_cast<int>(std::strlen(value)) + 1, 1);
}

void nas_setRecord(DBItem* item, const char* name, const char* value) {
    if (DBInfoRecord* old = DBfindInformationRecord(item, name)) DBdeleteInformationRecord(item, old);
    DBaddInformationRecord(item, name, value, static_cast<int>(std::strlen(value)) + 1);
}

std::string nas_textString(const DBText* text, std::size_t limit) {
    std::string s;
    if (char* t = DBreturnTextString(text)) {
        s = t;
        Free(t);
    }
    s = spez_cutUtf8(s, limit);
    return s;
}

std::string nas_rtrim(const std::string& value) {
    std::size_t n = value.size();
    // The cast keeps UTF-8 bytes from 0x80 up out of the trimmed range where char is signed;
    // without it a trailing umlaut would be cut off.
    while (n > 0 && static_cast<unsigned char>(value[n - 1]) <= ' ')
        --n;
    return value.substr(0, n);
}

void nas_keep(WorkFile* ctx, DBObject* object) {
    DBtransactionKeepObject(ctx, object);
}

std::string nas_planName(DBObject* object) {
    PlanSettings p{};
    DBPlan* plan = DBplanOfObject(object);
    if (!plan || DBreturnPlanSettings(plan, &p, 1) != 0) return {};
    return p.name;
}

} // namespace spezial::nas
