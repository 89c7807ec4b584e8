// Storage helpers of the class data model shared by the class commands.
#include "class_model.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace classmodel {

std::string& currentModelName() {
    static std::string name;
    return name;
}

DBPlan* cls_findPlanByName(DBSegment* segment, const char* name) {
    for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p)) {
        PlanSettings ps{};
        DBreturnPlanSettings(p, &ps, 1);
        if (SYSstrcasecmp(ps.name, name) == 0) return p;
    }
    return nullptr;
}

DBPlan* cls_classPlan(WorkFile* ctx, DBSegment* segment, const char* name) {
    if (DBPlan* p = cls_findPlanByName(segment, name)) return p;
    char dir[CORE_PATH_MAX];
    DBgetVariableText(ctx, "PLM$TABLES_CLASSES", dir, "", 8);
    // Without the variable a class the installation ships is read from there; a new one is the user's and is
    // saved into the user's own folder, not into the installation.
    std::string list = dir;
    if (list.empty()) list = std::string(DBgetUserPath(13, true)) + ";" + DBgetPath(13);
    char path[CORE_PATH_MAX];
    if (SYSfullPath("PLM$TABLES_CLASSES", "", name, "CLS", path, DBgetPath(13), list.c_str(), 0) != 0)
        return nullptr;
    // The core keeps a plan's file as its name in its directory: the name stays the model's, the
    // directory is the one of the class file.
    std::string directory = std::filesystem::path(path).parent_path().string();
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return DBaddPlan(segment, name, 1, 0.0, 0.0, 1.0, 1.0, 1.0, directory.c_str(), 0, 0, 0, 3, "CLS", 0.01);
}

uint32_t cls_extractBits(const unsigned char* bytes, int offset, int count) {
    uint32_t value = 0;
    for (int k = 0; k < count; ++k) {
        int bit = offset + k;
        if (bytes[bit / 8] >> (bit % 8) & 1) value |= 1u << k;
    }
    return value;
}

int cls_sameKeys(int givenCount, const int16_t* given, int existingCount, const int16_t* existing) {
    while (existingCount > 0 && existing[existingCount - 1] == 0)
        --existingCount;
    for (int i = 0; i < givenCount; ++i) {
        bool found = false;
        for (int j = 0; j < existingCount && !found; ++j)
            found = existing[j] == given[i];
        if (!found) return 0;
    }
    return givenCount == existingCount ? 1 : 0;
}

std::vector<int16_t> objectKeys(DBObject* object) {
    int16_t keys[kMaxClassKeys];
    int count = kMaxClassKeys;
    if (DBreturnObjectKeys(object, &count, keys) != 0 || count < 0) return {};
    if (count > kMaxClassKeys) count = kMaxClassKeys;
    return std::vector<int16_t>(keys, keys + count);
}

std::string infoText(DBObject* object, const char* name) {
    DBInfo* info = DBinfoElementOfObjectByName(object, name);
    std::string infoName, value;
    if (!info || !readInfo(info, infoName, value, false)) return {};
    return value;
}

bool readInfo(DBInfo* info, std::string& name, std::string& value, bool textOnly) {
    InfoSettings is{};
    if (DBreturnInfoSettings(info, &is, 2) != 0) return false;
    name = is.name ? is.name : "";
    value = !textOnly || is.kind == INFO_TEXT
                ? std::string(static_cast<const char*>(is.value), is.valueLength)
                : "";
    Free(is.name);
    Free(is.value);
    if (auto nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
    return true;
}

bool hasInfo(DBObject* object, const char* name) {
    return DBinfoElementOfObjectByName(object, name) != nullptr;
}

void setInfoText(DBObject* object, const char* name, const std::string& value) {
    DBfindChangeInfoElement(object, name, value.c_str(), static_cast<int>(value.size() + 1), 1, 1);
}

std::vector<unsigned char> initialDisplayRules() {
    std::vector<unsigned char> r(82, 0);
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            r[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    auto put16 = [&](std::size_t at, uint16_t v) {
        r[at] = static_cast<unsigned char>(v);
        r[at + 1] = static_cast<unsigned char>(v >> 8);
    };
    put32(0, 82);
    put32(4, 0);
    put32(8, 7);
    // Entries: free, free, object list, rules by plan type, a Long 1, two ULongs.
    const uint16_t types[7] = {0, 0, 41, 8, 5, 6, 6};
    for (int i = 0; i < 7; ++i) {
        std::size_t at = 12 + 10 * static_cast<std::size_t>(i);
        put16(at, types[i]);
        put32(at + 2, 0);
        put32(at + 6, i == 4 ? 1 : 0);
    }
    return r;
}

} // namespace classmodel
