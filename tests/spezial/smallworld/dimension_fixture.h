// Dimension parts as they come over from Smallworld: objects with "komponente", a group and measured values,
// and their lines told apart by drawing key.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "exchange_fixture.h"

namespace sw_dimension {

constexpr int kLeader1 = 21, kLeader2 = 22, kAuxiliary = 23, kMeasure = 24;
constexpr const char* kKeys = " Hinweislinie1DKY/21 Hinweislinie2DKY/22 HilfslinieDKY/23 MasslinieDKY/24";
constexpr double kPi = 3.141592653589793;

struct Text {
    std::string content;
    double x, y;
    float angle;
    int mode, dky, size;
};

class DimensionTest : public exchange_test::ExchangeTest {
  protected:
    // A part; an empty group or value leaves the attribute out ("-" for the group too).
    DBObject* part(const std::string& kind, const std::string& group, const std::string& value1 = "",
                   const std::string& value2 = "") {
        DBObject* o = object({});
        info(o, "komponente", kind.c_str());
        if (!group.empty()) info(o, "bem_bemassungsgruppe_id", group.c_str());
        if (!value1.empty()) info(o, "gemwert1", value1.c_str());
        if (!value2.empty()) info(o, "gemwert2", value2.c_str());
        return o;
    }
    DBString* lineOf(DBObject* o, int dky, std::vector<std::pair<double, double>> pts) {
        DBString* s = DBaddString(o, 0, dky, 0);
        for (std::size_t i = 0; i < pts.size(); ++i) {
            double p[3] = {pts[i].first, pts[i].second, 0};
            DBaddPointExisting(s, p, i == 0 ? 3 : 1, 0, 0, 0);
        }
        return s;
    }
    // A loose value text as the import leaves it: an object whose "komponente" is empty.
    DBObject* looseText(const char* content, double x, double y, double angle) {
        DBObject* o = object({});
        info(o, "komponente", "");
        DBaddText(o, 12, x, y, 0, static_cast<float>(angle), 0.0f, 0, 1, 75, 0, content, nullptr, 0, 1);
        return o;
    }
    static std::vector<Text> textsWithSettings(DBObject* o) {
        std::vector<Text> out;
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            TextSettings ts{};
            DBreturnTextSettings(t, &ts, 1);
            char buffer[200] = "";
            DBreturnTextString(t, buffer, static_cast<int>(sizeof buffer));
            out.push_back({buffer, ts.x, ts.y, ts.angle, ts.mode, ts.dky, ts.size});
        }
        return out;
    }
    static std::vector<int> keysOf(DBObject* o) {
        int n = 10;
        int16_t keys[10] = {};
        DBreturnObjectKeys(o, &n, keys);
        return std::vector<int>(keys, keys + n);
    }
};

} // namespace sw_dimension
