/*
 * Translates between EPSG codes and the core's system names by scanning a word file, and finds the
 * axis order of a system through PROJ. Both lookups read the file into a word list and work by
 * position: the system text stands before its code, the axis order after it. The axis order from
 * PROJ is independent of that file and is remembered for the life of the process in a map behind a
 * mutex.
 */
#include "epsg.h"

#include <proj.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "core.h"

namespace webgate::ogc {

namespace {

constexpr std::size_t kWordMax = 51;
constexpr int kParameterPath = 2; // PLM$PARAMETER

// The words of the file up to "---END---"; false when it cannot be opened.
bool readWords(WorkFile* ctx, const std::string& file, std::vector<std::string>& words) {
    std::ifstream in(file);
    if (!in) {
        SYSmessageEx(ctx, "RUZ", 1, 1, nullptr, file.c_str(), std::strerror(errno));
        return false;
    }
    std::string w;
    while (in >> w) {
        if (w == "---END---")
            break;
        // Longer words are cut, not refused, so the positions of the words after them stay right.
        if (w.size() > kWordMax)
            w.resize(kWordMax);
        words.push_back(w);
    }
    return true;
}

// A word shorter than the prefix does not match; an empty prefix matches every word.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// ":D<n>" in the word, or no ";" when n is 0 (the system text without datum).
bool datumMatches(const std::string& word, int datum) {
    if (datum == 0)
        return word.find(';') == std::string::npos;
    return word.find(":D" + std::to_string(datum)) != std::string::npos;
}

} // namespace

std::string ogc_epsgFile(WorkFile* ctx) {
    char value[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", value, "", 8);
    char path[CORE_PATH_MAX] = "";
    // When no path can be formed the empty answer makes the later opening fail, which the lookups
    // report as 2.
    if (SYSfullPath("PLM$PARAMETER", "", "epsg.log", "", path, DBgetPath(kParameterPath), value, 0, sizeof path) != 0)
        return {};
    return path;
}

int ogc_systemForEpsg(WorkFile* ctx, const std::string& file, const char* code, EpsgSystem& out) {
    if (!code || std::strlen(code) < 2)
        return 1;
    std::vector<std::string> words;
    if (!readWords(ctx, file, words))
        return 2;
    // The size of the list stands for "not found", as no word has that index.
    std::size_t hit = words.size();
    for (std::size_t i = 0; i < words.size(); ++i)
        if (strcasecmp(words[i].c_str(), code) == 0) {
            hit = i;
            break;
        }
    if (hit == words.size()) {
        out.name.clear();
        return 1;
    }
    if (hit + 1 < words.size())
        out.axisOrder = words[hit + 1];
    // The system text is the word before the code. "GK3-3:D1" splits into "GK3-3" and "D1" and
    // gives the name "GK3-S" with params {3, 1}; "UTM:D;" gives "UTM" with params[0] 0.
    std::string spec = hit > 0 ? words[hit - 1] : std::string();
    std::size_t colon = spec.find(':');
    std::string namePart = spec.substr(0, colon);
    std::string datumPart = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
    std::size_t dash = namePart.find('-');
    if (dash != std::string::npos) {
        out.name = namePart.substr(0, dash + 1) + "S";
        out.params[0] = std::atoi(namePart.c_str() + dash + 1);
        out.count = 1;
    } else {
        out.name = namePart;
        out.count = 0;
    }
    // The + 1 steps over the "D" before the number; a ";" or a missing part means no datum.
    int datum = datumPart.find(';') != std::string::npos || datumPart.empty() ? 0 : std::atoi(datumPart.c_str() + 1);
    // The datum follows the zone, so a zoned system fills two entries although its count is 1.
    // Without a zone params[1] keeps its old value.
    out.params[out.count == 1 ? 1 : 0] = datum;
    return 0;
}

int ogc_epsgForSystem(WorkFile* ctx, const std::string& file, const char* system, const int* params, int count,
                      std::string& code, std::string& axisOrder) {
    std::vector<std::string> words;
    if (!readWords(ctx, file, words))
        return 2;
    std::string name = system ? system : "";
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool match;
        // Here `count` is the number of entries in `params`, unlike EpsgSystem::count: a zoned
        // system needs 2, or its zone would be read as the datum.
        if (!params)
            match = w == "D0";
        else if (count < 2)
            match = startsWith(w, name) && datumMatches(w, params[0]);
        else {
            // The closing "S" of the name gives way to the zone: "GK3-S" with {3, 1} looks for a
            // word beginning "GK3-3" that holds ":D1".
            std::string prefix = name.empty() ? std::string() : name.substr(0, name.size() - 1);
            prefix += std::to_string(params[0]);
            match = startsWith(w, prefix) && datumMatches(w, params[1]);
        }
        if (match) {
            if (i + 1 < words.size())
                code = words[i + 1];
            if (i + 2 < words.size())
                axisOrder = words[i + 2];
            return 0;
        }
    }
    if (!params)
        SYSmessageEx(ctx, "EPSG", 3, 1, nullptr, name.c_str());
    else if (count < 2)
        SYSmessageEx(ctx, "EPSG", 1, 1, nullptr, name.c_str(), params[0]);
    else
        SYSmessageEx(ctx, "EPSG", 2, 1, nullptr, name.c_str(), params[0], params[1]);
    code = "EPSG:4326";
    return 1;
}

std::string ogc_axisOrder(const std::string& code) {
    if (strcasecmp(code.c_str(), "CRS:84") == 0 || code.empty()) return "xy";
    static std::mutex lock;
    static std::map<std::string, std::string> known;
    {
        // The lock is held for the map alone, not during the PROJ lookup. Two threads may work out
        // the same code at once; both store the same order.
        std::lock_guard<std::mutex> hold(lock);
        if (auto it = known.find(code); it != known.end()) return it->second;
    }
    std::string order = "xy";
    // Each lookup has its own context, since a PROJ context must not be used by several threads at
    // the same time.
    PJ_CONTEXT* pc = proj_context_create();
    if (PJ* crs = proj_create(pc, code.c_str())) {
        // A compound or bound system has its horizontal part first.
        PJ* horizontal =
            proj_get_type(crs) == PJ_TYPE_COMPOUND_CRS ? proj_crs_get_sub_crs(pc, crs, 0) : nullptr;
        PJ* base = horizontal ? horizontal : crs;
        PJ* bound = proj_get_type(base) == PJ_TYPE_BOUND_CRS ? proj_get_source_crs(pc, base) : nullptr;
        if (PJ* cs = proj_crs_get_coordinate_system(pc, bound ? bound : base)) {
            const char* direction = nullptr;
            if (proj_cs_get_axis_count(pc, cs) >= 2 &&
                proj_cs_get_axis_info(pc, cs, 0, nullptr, nullptr, &direction, nullptr, nullptr, nullptr,
                                      nullptr) &&
                direction && (strcasecmp(direction, "north") == 0 || strcasecmp(direction, "south") == 0))
                order = "yx";
            // `direction` points into `cs`, so it is compared before this call.
            proj_destroy(cs);
        }
        proj_destroy(bound);
        proj_destroy(horizontal);
        proj_destroy(crs);
    }
    proj_context_destroy(pc);
    std::lock_guard<std::mutex> hold(lock);
    // The "xy" of a code PROJ does not know is kept too, so it is not looked up again.
    known[code] = order;
    return order;
}

bool ogc_namesAxisOrder(const std::string& name) {
    return strncasecmp(name.c_str(), "urn:", 4) == 0 || std::strstr(name.c_str(), "/def/crs/") != nullptr;
}

} // namespace webgate::ogc
