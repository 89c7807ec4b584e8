/*
 * Builds plans, classes and information elements in the shared session and reads back what
 * commands stored. Builders find a segment by its number and add it only when missing, so tests
 * using the same number share it. A failed step is reported with EXPECT, which does not stop the
 * test, while the readers report a missing item through a fallback value.
 */
#include "workfile_helpers.h"

#include <gtest/gtest.h>

#include "session_fixture.h"

namespace dialogs_test {

DBPlan* openPlan(int segment, const char* name, int writable) {
    DBSegment* s = DBsegmentFromID(session(), segment);
    if (!s) s = DBaddSegment(session(), segment);
    EXPECT_NE(s, nullptr);
    DBPlan* p = DBaddPlan(s, name, 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", writable, 0, 0, 0, "RUZ", 0.001);
    EXPECT_NE(p, nullptr);
    DBsetOpenSegment(session(), s);
    DBsetOpenPlan(session(), p);
    return p;
}

DBObject* addClass(const char* name, const std::vector<int16_t>& keys,
                   const std::vector<std::pair<std::string, std::string>>& infos) {
    DBSegment* s = DBsegmentFromID(session(), SEG_CLASSES);
    // Segment and SYSTEM plan are made by the first call; later calls add their class objects to
    // the same plan.
    if (!s) s = DBaddSegment(session(), SEG_CLASSES);
    DBPlan* p = DBplanOfSegmentByName(s, "SYSTEM");
    if (!p) p = DBaddPlan(s, "SYSTEM", 1, 0.0, 0.0, 1.0, 1.0, 1.0, "", 0, 0, 0, 3, "CLS", 0.01);
    DBObject* c = DBaddObject(p, keys.empty() ? nullptr : keys.data(), static_cast<int>(keys.size()));
    EXPECT_NE(c, nullptr);
    addInfo(c, "NAM", name);
    for (const auto& [n, v] : infos)
        addInfo(c, n.c_str(), v);
    return c;
}

void addInfo(DBObject* object, const char* name, const std::string& value) {
    // The length counts the terminating zero: "5" is stored with length 2.
    EXPECT_NE(DBaddInfo(object, name, value.c_str(), static_cast<int>(value.size() + 1), 1), nullptr) << name;
}

std::string infoOf(DBObject* object, const char* name) {
    DBInfo* e = DBinfoElementOfObjectByName(object, name);
    // Keeps a missing element apart from one with an empty value, which gives "".
    if (!e) return "<none>";
    char* v = DBreturnAttributeValue(e, "$value");
    std::string s = v ? v : "";
    Free(v);
    return s;
}

int infoKind(DBObject* object, const char* name, int* length) {
    DBInfo* e = DBinfoElementOfObjectByName(object, name);
    InfoSettings s{};
    // On this path length stays untouched, so the caller's variable keeps its old value.
    if (!e || DBreturnInfoSettings(e, &s, 1) != 0) return 0;
    // Name and value are released here; kind and valueLength are plain numbers and stay readable.
    Free(s.name);
    Free(s.value);
    if (length) *length = static_cast<int>(s.valueLength);
    return s.kind;
}

std::vector<int16_t> keysOf(DBObject* object) {
    // Goes in as the room in keys and comes back as the number of keys filled in.
    int count = 100;
    int16_t keys[100];
    // A failed read looks the same as an object without keys.
    if (DBreturnObjectKeys(object, &count, keys) != 0) return {};
    return std::vector<int16_t>(keys, keys + count);
}

std::string refText(const DBItem* item) {
    char b[32];
    SYSformatObjectRef(item, b);
    return b;
}

int objectCount(DBPlan* plan) {
    int n = 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        ++n;
    return n;
}

// Walks the whole plan and gives null when it has no objects.
DBObject* lastObject(DBPlan* plan) {
    DBObject* last = nullptr;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        last = o;
    return last;
}

} // namespace dialogs_test
