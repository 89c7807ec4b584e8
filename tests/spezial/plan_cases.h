// What the fixtures of the special commands' plan cases share beside the session: information elements
// written and read back, and the selection the commands work on.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "session.h"

namespace spezial_test {

class PlanCaseTest : public plans_session::SessionTest {
  protected:
    // A writable plan of segment 3 in the test's plan directory, from the origin to (width, height),
    // selectable and open.
    DBPlan* openCasePlan(const char* name, double scale, double width, double height) {
        DBSegment* seg = DBaddSegment(ctx, 3);
        DBPlan* p = DBaddPlan(seg, name, 1, 0, 0, scale, width, height, (plans.string() + "/").c_str(), 1, 0,
                              0, 3, "DBB", 0.001);
        DBmodifySegmentSelectability(seg, 1);
        DBmodifySegmentSelectability(p, 1);
        DBsetOpenPlan(ctx, p);
        return p;
    }
    void info(DBObject* o, const char* name, const char* value) {
        DBaddInfo(o, name, value, static_cast<int>(std::strlen(value)) + 1, 1);
    }
    // The value of an information element, "<none>" when the object has none of that name.
    std::string infoValue(DBObject* o, const char* name) {
        DBInfo* i = DBinfoElementOfObjectByName(o, name);
        if (!i) return "<none>";
        InfoSettings is{};
        DBreturnInfoSettings(i, &is, 2);
        std::string v = is.value ? static_cast<const char*>(is.value) : "";
        Free(is.name);
        Free(is.value);
        return v;
    }
    void select(std::vector<DBObject*> objects) {
        DBdeselectAll(ctx);
        DBselectObjectsByObjectlist(ctx, 2, objects.data(), static_cast<int>(objects.size()));
    }
};

} // namespace spezial_test
