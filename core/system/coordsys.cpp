// Transformations between named coordinate systems through PROJ.
#include <proj.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "codes.h"
#include "system.h"

namespace {

// The installation's named systems. A system with free parameters builds its definition from them.
struct NamedSystem {
    const char* name;
    int parameters; // how many values the system takes (0 = none)
    const char* definition; // without parameters
};

const NamedSystem kNamed[] = {
    {"GEO", 0, "EPSG:4326"},
    // Gauss-Krueger, 3-degree zones on DHDN: zone and datum (1 = DHDN); zone 3 when none are given.
    {"GK3-S", 2, "EPSG:31467"},
};

bool sameName(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::toupper(static_cast<unsigned char>(*a)) != std::toupper(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// The PROJ definition of a system with its values; "" for an unknown system, "?" for values it does not take.
std::string definitionOf(const char* name, const TransformValue* values, int valueCount) {
    if (!name || !*name) return "";
    std::string n = name;
    while (!n.empty() && std::isspace(static_cast<unsigned char>(n.back()))) n.pop_back();
    if (n.size() > 5 && sameName(n.substr(0, 5).c_str(), "EPSG:")) {
        std::size_t at = n[5] == ':' ? 6 : 5;
        std::string code = n.substr(at);
        if (code.empty() || code.size() > 9) return "";
        for (char c : code)
            if (!std::isdigit(static_cast<unsigned char>(c))) return "";
        if (valueCount > 0) return "?";
        return "EPSG:" + code;
    }
    for (const NamedSystem& s : kNamed) {
        if (!sameName(n.c_str(), s.name)) continue;
        if (valueCount == 0) return s.definition;
        if (valueCount != s.parameters || !values) return "?";
        // Gauss-Krueger: zones 2 to 5 of DHDN. Datum 1 takes the DHDN datum with its shift to other datums;
        // datum 0 is the projection on the Bessel ellipsoid alone, whose geographic coordinates are taken as
        // they are (no datum shift).
        int zone = values[0].i;
        int datum = values[1].i;
        if ((datum != 0 && datum != 1) || zone < 2 || zone > 5) return "?";
        if (datum == 1) return "EPSG:" + std::to_string(31464 + zone);
        return "+proj=tmerc +lat_0=0 +lon_0=" + std::to_string(3 * zone) + " +k=1 +x_0=" +
               std::to_string(zone * 1000000 + 500000) + " +y_0=0 +ellps=bessel +units=m +no_defs +type=crs";
    }
    return "";
}

struct Cache {
    std::mutex mutex;
    PJ_CONTEXT* context = nullptr;
    std::map<std::pair<std::string, std::string>, PJ*> operations;
};

Cache& cache() {
    static Cache* c = new Cache; // kept to the end of the process: PROJ objects are not torn down at exit
    return *c;
}

// A PROJ definition accepted by PROJ itself; unknown EPSG codes are not.
bool known(PJ_CONTEXT* context, const std::string& definition) {
    PJ* crs = proj_create(context, definition.c_str());
    if (!crs) return false;
    proj_destroy(crs);
    return true;
}

} // namespace

int SYStransformCoordinateExtern(const char* source, const char* target, const TransformValue* values, double* xs,
                                 double* ys, int count, int sourceValueCount, int targetValueCount) noexcept {
    try {
        if (sourceValueCount < 0 || targetValueCount < 0 || count < 0) return ERR_ARGUMENTS;
        std::string from = definitionOf(source, values, sourceValueCount);
        std::string to = definitionOf(target, values ? values + sourceValueCount : nullptr, targetValueCount);
        if (from.empty() || to.empty()) return ERR_UNKNOWN_COORDSYS;
        if (from == "?" || to == "?") return ERR_ARGUMENTS;
        if (count > 0 && (!xs || !ys)) return ERR_ARGUMENTS;
        Cache& c = cache();
        std::lock_guard<std::mutex> hold(c.mutex);
        if (!c.context) {
            c.context = proj_context_create();
            if (!c.context) return ERR_INTERNAL;
            proj_log_level(c.context, PJ_LOG_NONE);
        }
        auto key = std::make_pair(from, to);
        auto it = c.operations.find(key);
        if (it == c.operations.end()) {
            if (!known(c.context, from) || !known(c.context, to)) return ERR_UNKNOWN_COORDSYS;
            PJ* raw = proj_create_crs_to_crs(c.context, from.c_str(), to.c_str(), nullptr);
            if (!raw) return ERR_UNKNOWN_COORDSYS;
            // Easting (longitude) first, whatever the axis order of the system's definition.
            PJ* op = proj_normalize_for_visualization(c.context, raw);
            proj_destroy(raw);
            if (!op) return ERR_UNKNOWN_COORDSYS;
            it = c.operations.emplace(key, op).first;
        }
        for (int i = 0; i < count; ++i) {
            if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) return ERR_ARGUMENTS;
            PJ_COORD in = proj_coord(xs[i], ys[i], 0, 0);
            proj_errno_reset(it->second);
            PJ_COORD out = proj_trans(it->second, PJ_FWD, in);
            if (proj_errno(it->second) != 0 || !std::isfinite(out.xy.x) || !std::isfinite(out.xy.y))
                return ERR_ARGUMENTS;
            xs[i] = out.xy.x;
            ys[i] = out.xy.y;
        }
        return 0;
    } catch (...) {
        return ERR_INTERNAL;
    }
}
