// A plan of segment 3 to draw the cases into, and the selection the commands work on.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "../plan_cases.h"

namespace exchange_test {

// Opens a case plan for each test and offers short calls that fill it and read it back. Objects
// come from object(), while line() and text() hang elements on them, and selectAll() passes the
// plan's objects on as the selection. The plan pointer is null until SetUp has run, so a derived
// SetUp must call this one before it draws.
class ExchangeTest : public spezial_test::PlanCaseTest {
  protected:
    DBPlan* plan = nullptr;
    void SetUp() override {
        SessionTest::SetUp();
        plan = openCasePlan("faelle", 500, 1000, 1000);
    }
    DBObject* object(std::vector<int16_t> keys, DBPlan* in = nullptr) {
        // An object without keys is made with a null pointer and count 0; a null plan argument
        // falls back to the fixture's plan.
        return DBaddObject(in ? in : plan, keys.empty() ? nullptr : keys.data(),
                           static_cast<int>(keys.size()));
    }
    DBString* line(DBObject* o, std::vector<std::pair<double, double>> pts, std::vector<int> links = {}) {
        DBString* s = DBaddString(o, 0, 5, 0);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            double p[3] = {pts[i].first, pts[i].second, 0};
            // Missing link codes are filled in point by point: 3 (P) for the first point, 1 (L)
            // for each later one.
            int link = i < links.size() ? links[i] : (i == 0 ? 3 : 1);
            DBaddPointExisting(s, p, link, 0, 0, 0);
        }
        return s;
    }
    DBText* text(DBObject* o, const char* t, double x, double y, float angle = 0.0f, int size = 250) {
        return DBaddText(o, 12, x, y, 0, angle, 0.0f, 0, 1, size, 0, t, nullptr, 0, 1);
    }
    void selectAll() {
        std::vector<DBObject*> all;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
            all.push_back(o);
        select(all);
    }
    // The live objects of the plan, in order.
    std::vector<DBObject*> objects() {
        std::vector<DBObject*> out;
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
            out.push_back(o);
        return out;
    }
    static std::vector<std::string> textsOf(DBObject* o) {
        std::vector<std::string> out;
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            char* c = DBreturnTextString(t);
            // The string is copied before Free releases the buffer; a null result still gives an
            // entry, so the count matches the text elements.
            out.push_back(c ? c : "");
            Free(c);
        }
        return out;
    }
};

// The console lines that begin with `head`.
inline std::vector<std::string> linesStartingWith(const std::string& out, const std::string& head) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        std::string l = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (l.rfind(head, 0) == 0) lines.push_back(l);
        // A last line without a newline is still tested before the loop ends.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

} // namespace exchange_test
