// A network plan of scale 1000 for the station-text cases: station objects with a symbol and labels, lines,
// other texts and symbols around them, and the symbol definitions (a 2 m square at that scale). Texts of size
// 250 are 2.5 m high and 1.5 m wide per character on the ground.
#pragma once

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../plan_cases.h"

namespace stations_test {

using plans_session::Output;

class StationsTest : public spezial_test::PlanCaseTest {
  protected:
    DBPlan* plan = nullptr;
    DBPlan* symbols = nullptr;
    void SetUp() override {
        SessionTest::SetUp();
        plan = openCasePlan("netz", 1000, 1000, 1000);
        symbols = DBaddPlan(DBaddSegment(ctx, SEG_SYMBOL_DEFINITIONS), "Symbole", 1, 0, 0, 1, 1, 1, "", 1, 0,
                            0, 3, "", 0.000001);
        definition(1, 0.001);
        definition(2, 0.0005);
        DBsetVariableText(ctx, "DisplayTextscale", "0", 8);
        Output::take();
    }
    void TearDown() override {
        DBdeselectAll(ctx);
        DBsetOpenObject(ctx, nullptr);
        DBsetOpenPlan(ctx, nullptr);
        DBdeleteSegment(DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS));
        DBclearDisplayObjects(ctx);
        SessionTest::TearDown();
    }
    // A square symbol definition of half side h (in metres on paper).
    void definition(int number, double h) {
        DBObject* def = DBaddTempObject(symbols, nullptr, 0, static_cast<uint32_t>(number), 0x40000000);
        line(def, {{-h, -h}, {h, -h}, {h, h}, {-h, h}, {-h, -h}});
    }
    DBObject* object(std::vector<int16_t> keys) {
        return DBaddObject(plan, keys.empty() ? nullptr : keys.data(), static_cast<int>(keys.size()));
    }
    DBString* line(DBObject* o, std::vector<std::pair<double, double>> pts, int dky = 5) {
        DBString* s = DBaddString(o, 0, dky, 0);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            double p[3] = {pts[i].first, pts[i].second, 0};
            DBaddPointExisting(s, p, i == 0 ? 3 : 1, 0, 0, 0);
        }
        return s;
    }
    DBText* text(DBObject* o, const char* t, double x, double y, int dky = 12, float angle = 0.0f,
                 int size = 250) {
        return DBaddText(o, dky, x, y, 0, angle, 0.0f, 0, 1, size, 0, t, nullptr, 0, 1);
    }
    DBSymbol* symbol(DBObject* o, int number, double x, double y) {
        return DBaddSymbol(o, number, x, y, 0, 0.0f, 1.0f);
    }
    // A station of key 500: its symbol at (x, y) and its labels.
    DBObject* station(double x, double y, std::vector<std::pair<double, double>> labels, int16_t key = 500) {
        DBObject* o = object({key});
        symbol(o, 1, x, y);
        int i = 0;
        for (auto [lx, ly] : labels) {
            std::string t = "S" + std::to_string(++i);
            text(o, t.c_str(), lx, ly);
        }
        return o;
    }
    static TextSettings settings(DBText* t) {
        TextSettings ts{};
        DBreturnTextSettings(t, &ts, 1);
        return ts;
    }
    static std::vector<DBText*> textsOf(DBObject* o) {
        std::vector<DBText*> out;
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t))
            out.push_back(t);
        return out;
    }
    static std::string at(DBText* t) {
        TextSettings ts = settings(t);
        char b[64];
        std::snprintf(b, sizeof b, "%.3f %.3f", ts.x, ts.y);
        return b;
    }
    std::string displayLog() {
        char* log = DBdisplayLogText(ctx, 1);
        std::string s = log ? log : "";
        Free(log);
        return s;
    }
};

} // namespace stations_test
