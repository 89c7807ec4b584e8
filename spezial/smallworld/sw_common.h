// What the Smallworld dimension commands share: the dimension parts of the selection with their attributes,
// their order by group, their measure lines and the formatting of measured values.
#pragma once

#include <string>
#include <vector>

#include "core.h"
#include "support/cmdlib.h"

namespace spezial::smallworld {

// The four line numbers every dimension command needs; false (nothing printed) when one is missing.
struct SwLineKeys {
    int32_t leader1 = 0, leader2 = 0, auxiliary = 0, measure = 0;
};
bool sw_readLineKeys(int argc, char** argv, SwLineKeys& keys);

// One object of the selection that has the attribute "komponente".
struct SwPart {
    DBObject* object = nullptr;
    std::string kind;       // "komponente"
    std::string group;      // "bem_bemassungsgruppe_id"
    bool hasGroup = false;  // parts without a group belong to no group, not even to each other
};

// Case-blind equality of ASCII texts.
bool sw_sameCaseBlind(const std::string& a, const std::string& b);
bool sw_isG1(const SwPart& p);
bool sw_isP(const SwPart& p);  // an upper-case "P" first

// A measured value in hundredths ("gemwert1", "gemwert2") as shown: the number × 0.01 with "%.1f"; a missing
// or unreadable value counts as 0.
double sw_measuredValue(const DBObject* object, const char* name);
std::string sw_formatValue(double value);

// The group order: byte-wise by group identifier, ascending; parts without one after all others.
bool sw_compareDimensionGroup(const SwPart& a, const SwPart& b);
// Whether two parts belong to one group (both have an identifier and they are equal).
bool sw_sameGroup(const SwPart& a, const SwPart& b);

// The selection's parts, in the group order (selection order within a group).
std::vector<SwPart> sw_collectParts(WorkFile* ctx);

// The points of a string, in order.
struct SwPoint {
    double x = 0, y = 0;
};
std::vector<SwPoint> sw_points(DBString* string);

// The texts of an object, as their content.
std::vector<std::string> sw_textContents(DBObject* object);
bool sw_hasText(DBObject* object, const std::string& content);

} // namespace spezial::smallworld
