/*
 * Turns the current selection into part records for the dimension commands and supplies the small
 * readers they combine with them. sw_collectParts copies two attributes of the objects and sorts
 * the records with sw_compareDimensionGroup, so that members of one group lie side by side and
 * sw_sameGroup on neighbours tells where a group ends. Points, texts and measured values are read
 * from the database at each call; nothing is kept between calls.
 */
#include "smallworld/sw_common.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace spezial::smallworld {

bool sw_readLineKeys(int argc, char** argv, SwLineKeys& keys) {
    // The switches are read in this order and the first missing one ends the reading, so after
    // false the keys may be partly filled.
    return SYShasValueSwitchLong(argc, argv, "Hinweislinie1DKY", &keys.leader1) > 0 &&
           SYShasValueSwitchLong(argc, argv, "Hinweislinie2DKY", &keys.leader2) > 0 &&
           SYShasValueSwitchLong(argc, argv, "HilfslinieDKY", &keys.auxiliary) > 0 &&
           SYShasValueSwitchLong(argc, argv, "MasslinieDKY", &keys.measure) > 0;
}

bool sw_sameCaseBlind(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool sw_isG1(const SwPart& p) {
    return sw_sameCaseBlind(p.kind, "G1");
}

bool sw_isP(const SwPart& p) {
    return !p.kind.empty() && p.kind[0] == 'P';
}

double sw_measuredValue(const DBObject* object, const char* name) {
    std::string text;
    if (!cmdlib_attributeValue(object, name, text)) return 0.0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // Text without a leading number leaves end at its start; infinity and not-a-number are refused
    // too. The text 1234 gives 12.34, which sw_formatValue shows as 12.3.
    if (end == text.c_str() || !std::isfinite(v)) return 0.0;
    return v * 0.01;
}

std::string sw_formatValue(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

bool sw_compareDimensionGroup(const SwPart& a, const SwPart& b) {
    // Two parts without a group compare as equal, which keeps this a strict weak order, as
    // std::stable_sort requires.
    if (a.hasGroup != b.hasGroup) return a.hasGroup;
    if (!a.hasGroup) return false;
    return std::strcmp(a.group.c_str(), b.group.c_str()) < 0;
}

bool sw_sameGroup(const SwPart& a, const SwPart& b) {
    return a.hasGroup && b.hasGroup && a.group == b.group;
}

std::vector<SwPart> sw_collectParts(WorkFile* ctx) {
    std::vector<SwPart> parts;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        SwPart p;
        if (!cmdlib_attributeValue(o, "komponente", p.kind)) continue;
        p.object = o;
        p.hasGroup = cmdlib_attributeValue(o, "bem_bemassungsgruppe_id", p.group);
        parts.push_back(std::move(p));
    }
    std::stable_sort(parts.begin(), parts.end(), sw_compareDimensionGroup);
    return parts;
}

std::vector<SwPoint> sw_points(DBString* string) {
    std::vector<SwPoint> out;
    // The first call, without buffers, only asks for the number of points; it sizes the array for
    // the second.
    int n = DBreturnStringPoints(string, nullptr, nullptr, 0);
    if (n <= 0) return out;
    std::vector<double> xyz(3 * static_cast<std::size_t>(n));
    n = std::min(n, DBreturnStringPoints(string, xyz.data(), nullptr, n));
    for (int i = 0; i < n; ++i)
        out.push_back({xyz[3 * i], xyz[3 * i + 1]});
    return out;
}

std::vector<std::string> sw_textContents(DBObject* object) {
    std::vector<std::string> out;
    for (DBText* t = DBfirstTextElementOfObject(object); t; t = DBnextTextElementOfObject(t)) {
        // Room for 100 characters and the closing zero.
        char buffer[101] = "";
        DBreturnTextString(t, buffer, static_cast<int>(sizeof buffer));
        out.push_back(buffer);
    }
    return out;
}

bool sw_hasText(DBObject* object, const std::string& content) {
    std::vector<std::string> texts = sw_textContents(object);
    return std::find(texts.begin(), texts.end(), content) != texts.end();
}

} // namespace spezial::smallworld
