// Work-file objects as a NAS import leaves them: attributes, strings, texts and symbols, made directly.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "session.h"

namespace nas_fixture {

using Attributes = std::initializer_list<std::pair<const char*, const char*>>;

// Segment 150 is looked up before it is added, so a second call in the same session puts its plan
// into the segment already there. Segment and plan are both made selectable because the tests hand
// their objects to the commands through a selection.
inline DBPlan* newPlan(WorkFile* ctx, const char* name = "nas") {
    DBSegment* s = DBsegmentFromID(ctx, 150);
    if (!s) s = DBaddSegment(ctx, 150);
    DBmodifySegmentSelectability(s, 1);
    DBPlan* p = DBaddPlan(s, name, 1, 0, 0, 1000, 1000, 1000, "", 1, 0, 0, 3, "RUZ", 0.001);
    DBmodifySegmentSelectability(p, 1);
    return p;
}

inline DBObject* object(DBPlan* plan, Attributes attributes) {
    DBObject* o = DBaddObject(plan, nullptr, 0);
    for (auto& [n, v] : attributes)
        DBaddInfo(o, n, v, static_cast<int>(std::string(v).size()) + 1, 1);
    return o;
}

inline DBString* string(DBObject* o, std::initializer_list<std::pair<double, double>> points, int dky = 0,
                        int dka = 0) {
    DBString* s = DBaddString(o, 0, dky, dka);
    bool first = true;
    for (auto& [x, y] : points) {
        const double xyz[3] = {x, y, 0};
        DBaddPointExisting(s, xyz, first ? 3 : 1, 0, 0, 0);
        first = false;
    }
    return s;
}

// The first corner is repeated as the fifth point to close the ring: x0 = 2, y0 = 0, side = 1 runs
// (2,0), (3,0), (3,1), (2,1), (2,0).
inline DBString* square(DBObject* o, double x0, double y0, double side, int dky = 0, int dka = 0) {
    return string(o, {{x0, y0}, {x0 + side, y0}, {x0 + side, y0 + side}, {x0, y0 + side}, {x0, y0}}, dky,
                  dka);
}

inline DBText* text(DBObject* o, double x, double y, const char* content, int dky = 1, int dka = 0) {
    return DBaddText(o, dky, x, y, 0, 0, 0, dka, 0, 10, 0, content, nullptr, 0, 0);
}

inline void record(DBItem* e, const char* name, const char* value) {
    DBaddInformationRecord(e, name, value, static_cast<int>(std::string(value).size()) + 1);
}

inline std::string recordOf(const DBItem* e, const char* name) {
    DBInfoRecord* r = DBfindInformationRecord(e, name);
    if (!r) return "<none>";
    char buffer[256] = "";
    // One byte less than the buffer is offered, so the zero from the initialiser still ends the
    // string when a value fills the other 255.
    int n = sizeof buffer - 1;
    DBreturnInformationRecord(r, nullptr, nullptr, buffer, &n);
    return buffer;
}

inline std::string attribute(DBObject* o, const char* name) {
    char* v = DBreturnAttributeValue(o, name);
    if (!v) return "<none>";
    // The value is copied before its buffer is released; the returned string does not depend on v.
    std::string s = v;
    Free(v);
    return s;
}

inline bool alive(DBObject* o) {
    ObjectSettings s{};
    // Both must hold: the settings can be read and bit 0x04 is clear. The tests also ask this of
    // objects already deleted, and again after Undo, so they keep using the old pointer.
    return DBreturnObjectSettings(o, &s, 1) == 0 && !(s.flagWord & 0x04);
}

inline void select(WorkFile* ctx, std::vector<DBObject*> objects) {
    DBdeselectAll(ctx);
    DBselectObjectsByObjectlist(ctx, SEL_NEW, objects.data(), static_cast<int>(objects.size()));
}

inline std::string keys(DBObject* o) {
    int16_t k[10] = {};
    // n goes in as the capacity of k and comes back as the number of keys: keys 1 and 2 give
    // "1,2", no keys give an empty string.
    int n = 10;
    DBreturnObjectKeys(o, &n, k);
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + std::to_string(k[i]);
    return s;
}

inline std::vector<std::string> texts(DBObject* o) {
    std::vector<std::string> out;
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
        char* s = DBreturnTextString(t);
        out.push_back(s ? s : "");
        Free(s);
    }
    return out;
}

inline int countGraphics(DBObject* o) {
    int n = 0;
    for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
        ++n;
    return n;
}

} // namespace nas_fixture
