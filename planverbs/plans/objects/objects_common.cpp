/*
 * Wraps core calls so that commands decide on silence, fetch texts, ask questions and record undo
 * in one way. Questions take their wording from the text cache, the one state shared between
 * calls, which a mutex guards. Recording for the undo first climbs from an element or point to its
 * object, so the whole object is kept.
 */
#include "plans/objects/objects_common.h"

#include <map>
#include <mutex>
#include <utility>

#include "edit.h"

namespace tervalo::objects {

bool silent(WorkFile* ctx, int argc, char** argv) noexcept {
    return (getEcho(ctx) & ECHO_SILENT) || SYShasSwitch(argc, argv, "SILENT");
}

const char* text(const char* section, int number) noexcept {
    static std::mutex lock;
    static std::map<std::pair<std::string, int>, std::pair<bool, std::string>> kept;
    try {
        std::lock_guard g(lock);
        auto key = std::make_pair(std::string(section), number);
        auto it = kept.find(key);
        // A missing text is stored too, with false in the pair, so it is looked up once and stays
        // distinct from an empty text. Entries are never erased, which keeps the returned pointer
        // valid.
        if (it == kept.end()) {
            char* t = SYSmessageString(section, number, 0);
            it = kept.emplace(key, std::make_pair(t != nullptr, t ? std::string(t) : std::string())).first;
            Free(t);
        }
        return it->second.first ? it->second.second.c_str() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

int ask(WorkFile* ctx, const char* section, int number, const char* source, int line) noexcept {
    const char* t = text(section, number);
    if (!t) return -1;
    return IOyesNo3(ctx, t, 0, 0, source, line, 0) == 1 ? 1 : 0;
}

DBObject* objectOf(DBItem* item) noexcept {
    if (!item) return nullptr;
    if (DBreturnPointerTyp(item) == PT_OBJECT) return static_cast<DBObject*>(item);
    return static_cast<DBObject*>(DBgetAnyOwner(item, PT_OBJECT));
}

void keep(WorkFile* ctx, DBItem* item) noexcept {
    if (DBObject* o = objectOf(item)) DBtransactionKeepObject(ctx, o);
}

void help(WorkFile* ctx, const char* section, int number) noexcept {
    // Kind 64 needs every bit of the mask set, hence the comparison with the mask itself.
    SYSmessageEx(ctx, section, number, (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? 64 : 160);
}

// An absent name or value is returned as an empty string, and both texts are freed even when
// copying them throws.
bool infoOf(DBInfo* info, std::string& name, std::string& value, int level) noexcept {
    InfoSettings r{};
    if (DBreturnInfoSettings(info, &r, level) != 0) return false;
    try {
        name = r.name ? r.name : "";
        value = r.value ? static_cast<const char*>(r.value) : "";
    } catch (...) {
        Free(r.name);
        Free(r.value);
        return false;
    }
    Free(r.name);
    Free(r.value);
    return true;
}

} // namespace tervalo::objects
