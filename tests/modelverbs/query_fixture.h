// A small work file for the object queries: one selectable plan with three objects (keys 10, 25 and 30/5;
// names b, a, c), two texts on the first and a string of three points on the second.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace plans_session {

class QueryWorkFile : public SessionTest {
  protected:
    DBPlan* plan = nullptr;
    std::vector<DBObject*> objects;
    void SetUp() override {
        SessionTest::SetUp();
        DBSegment* seg = DBaddSegment(ctx, 1);
        plan = DBaddPlan(seg, "Netzplan", 1, 0, 0, 1000, 100, 100, plans.c_str(), 1, 0, 0, 3, "DBB", 0.001);
        ASSERT_NE(plan, nullptr);
        DBmodifySegmentSelectability(seg, 1);
        DBmodifySegmentSelectability(plan, 1);
        // Three objects: keys 10, 25 and 30/5; names b, a, c.
        const int16_t keys[3][2] = {{10, 0}, {25, 0}, {30, 5}};
        const char* names[3] = {"b", "a", "c"};
        for (int i = 0; i < 3; ++i) {
            DBObject* o = DBaddObject(plan, keys[i], i == 2 ? 2 : 1);
            ASSERT_NE(o, nullptr);
            DBaddInfo(o, "Name", names[i], 2, 1);
            objects.push_back(o);
        }
        DBaddInfo(objects[0], "Wert", "7", 2, 1);
        DBaddText(objects[0], 3, 10.5, 20.25, 0, 0, 0, 4, 1, 2, 0, "erste", nullptr, 0, 0);
        DBaddText(objects[0], 3, 11, 21, 0, 0, 0, 4, 1, 2, 0, "zweite", nullptr, 0, 0);
        DBString* s = DBaddString(objects[1], 2, 6, 7);
        const double xyz[3][3] = {{0, 0, 0}, {10, 20, 0}, {30, 40, 0}};
        for (const auto& p : xyz)
            DBaddPointExisting(s, p, 0, 0, 0, 2);
        Output::take();
    }
    std::string ref(DBItem* h) {
        char b[32];
        SYSformatObjectRef(h, b);
        return b;
    }
    void select(std::vector<int> which) {
        DBdeselectAll(ctx);
        for (int i : which)
            DBselectObjectsByObjectlist(ctx, 1, &objects[static_cast<std::size_t>(i)], 1);
    }
    std::vector<int> selected() {
        std::vector<int> out;
        for (int i = 0; i < 3; ++i)
            if (DBobjectIsSelected(objects[static_cast<std::size_t>(i)])) out.push_back(i);
        return out;
    }
};

} // namespace plans_session
