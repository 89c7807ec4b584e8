// Areas of use of coordinate systems through PROJ, and the distance of data from such an area.
//
// Boxes are compared on the sphere: longitudes wrap (the nearest way round counts), and the distance between
// two boxes that do not meet is the great-circle distance between their nearest points, found from points
// along the edges of one to the nearest point of each edge of the other. The figure is for a message
// ("about 6,000 km"), not for measuring.
#include "area_of_use.h"

#include <proj.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

namespace tervalo::converters::shapeconv {

namespace {

struct Context {
    PJ_CONTEXT* c = proj_context_create();
    Context() {
        if (c) proj_log_level(c, PJ_LOG_NONE);
    }
    ~Context() {
        if (c) proj_context_destroy(c);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

// "EPSG:n" for "EPSG:n" and "EPSG::n"; empty for any other text.
std::string epsgDefinition(const std::string& system) {
    if (system.size() < 6) return {};
    for (int i = 0; i < 4; ++i)
        if (std::toupper(static_cast<unsigned char>(system[static_cast<std::size_t>(i)])) != "EPSG"[i])
            return {};
    if (system[4] != ':') return {};
    std::size_t at = system[5] == ':' ? 6 : 5;
    std::string code = system.substr(at);
    if (code.empty() || code.size() > 9) return {};
    for (char c : code)
        if (!std::isdigit(static_cast<unsigned char>(c))) return {};
    return "EPSG:" + code;
}

bool areaOf(PJ_CONTEXT* c, const std::string& system, AreaOfUse& area) {
    std::string definition = epsgDefinition(system);
    if (definition.empty()) return false;
    PJ* crs = proj_create(c, definition.c_str());
    if (!crs) return false;
    const char* name = nullptr;
    bool ok = proj_get_area_of_use(c, crs, &area.west, &area.south, &area.east, &area.north, &name) != 0 &&
              area.west > -1000 && area.south > -1000;
    // The region's name before its list of countries ("Europe between 6°E and 12°E: Austria; …").
    if (ok && name) {
        area.name = name;
        if (std::size_t colon = area.name.find(": "); colon != std::string::npos) area.name.resize(colon);
    }
    proj_destroy(crs);
    return ok;
}

constexpr double kEarthKm = 6371.0088;

double haversineKm(double lon1, double lat1, double lon2, double lat2) {
    const double r = M_PI / 180;
    double dlat = (lat2 - lat1) * r, dlon = (lon2 - lon1) * r;
    double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
               std::cos(lat1 * r) * std::cos(lat2 * r) * std::sin(dlon / 2) * std::sin(dlon / 2);
    return 2 * kEarthKm * std::asin(std::min(1.0, std::sqrt(a)));
}

struct Box {
    double w, s, e, n; // e >= w: an area across the antimeridian reaches past 180
};

Box boxOf(const AreaOfUse& a) {
    return Box{a.west, a.south, a.east < a.west ? a.east + 360 : a.east, a.north};
}

// The nearest point of a meridian arc (longitude `lon`, latitudes s..n) to a point: the distance along it
// has one minimum, found by narrowing the interval.
double toMeridianKm(double plon, double plat, double lon, double s, double n) {
    for (int i = 0; i < 60; ++i) {
        double a = s + (n - s) / 3, b = n - (n - s) / 3;
        if (haversineKm(plon, plat, lon, a) < haversineKm(plon, plat, lon, b))
            n = b;
        else
            s = a;
    }
    return haversineKm(plon, plat, lon, (s + n) / 2);
}

// The nearest point of a parallel arc (latitude `lat`, longitudes w..e) to a point: the longitude of the arc
// nearest to the point's own, the nearest way round.
double toParallelKm(double plon, double plat, double lat, double w, double e) {
    double best = std::min(haversineKm(plon, plat, w, lat), haversineKm(plon, plat, e, lat));
    for (double k : {-360.0, 0.0, 360.0})
        if (plon + k >= w && plon + k <= e) best = std::min(best, haversineKm(plon, plat, plon + k, lat));
    return best;
}

// 0 when the boxes meet; else the great-circle distance of their nearest points: the points along a's edges
// against each edge of b (great circles bend towards the poles, so the nearest points are seldom corners).
double distanceKm(const Box& a, const Box& b) {
    bool lonMeet = false;
    for (double k : {-360.0, 0.0, 360.0})
        lonMeet = lonMeet || (std::max(a.w, b.w + k) <= std::min(a.e, b.e + k));
    if (lonMeet && std::max(a.s, b.s) <= std::min(a.n, b.n)) return 0;
    double best = 1e18;
    constexpr int kSteps = 40;
    for (int side = 0; side < 4; ++side)
        for (int i = 0; i <= kSteps; ++i) {
            double t = static_cast<double>(i) / kSteps;
            double lon = side < 2 ? a.w + (a.e - a.w) * t : (side == 2 ? a.w : a.e);
            double lat = side >= 2 ? a.s + (a.n - a.s) * t : (side == 0 ? a.s : a.n);
            best =
                std::min({best, toMeridianKm(lon, lat, b.w, b.s, b.n), toMeridianKm(lon, lat, b.e, b.s, b.n),
                          toParallelKm(lon, lat, b.s, b.w, b.e), toParallelKm(lon, lat, b.n, b.w, b.e)});
        }
    return best;
}

// The data's box in degrees: its edges, taken point by point from the file's system to longitude and
// latitude. False when PROJ cannot take them.
bool dataBox(PJ_CONTEXT* c, const std::string& from, double xmin, double ymin, double xmax, double ymax,
             Box& out) {
    std::string definition = epsgDefinition(from);
    if (definition.empty()) return false;
    PJ* raw = proj_create_crs_to_crs(c, definition.c_str(), "EPSG:4326", nullptr);
    if (!raw) return false;
    PJ* op = proj_normalize_for_visualization(c, raw);
    proj_destroy(raw);
    if (!op) return false;
    bool any = false;
    out = Box{1e9, 1e9, -1e9, -1e9};
    constexpr int kSteps = 20;
    for (int side = 0; side < 4; ++side)
        for (int i = 0; i <= kSteps; ++i) {
            double t = static_cast<double>(i) / kSteps;
            double x = side == 0   ? xmin + (xmax - xmin) * t
                       : side == 1 ? xmax
                       : side == 2 ? xmax - (xmax - xmin) * t
                                   : xmin;
            double y = side == 0   ? ymin
                       : side == 1 ? ymin + (ymax - ymin) * t
                       : side == 2 ? ymax
                                   : ymax - (ymax - ymin) * t;
            proj_errno_reset(op);
            PJ_COORD p = proj_trans(op, PJ_FWD, proj_coord(x, y, 0, 0));
            if (proj_errno(op) != 0 || !std::isfinite(p.xy.x) || !std::isfinite(p.xy.y)) continue;
            out.w = std::min(out.w, p.xy.x), out.e = std::max(out.e, p.xy.x);
            out.s = std::min(out.s, p.xy.y), out.n = std::max(out.n, p.xy.y);
            any = true;
        }
    proj_destroy(op);
    return any;
}

} // namespace

bool shp_areaOfUse(const std::string& system, AreaOfUse& area) {
    Context c;
    return c.c && areaOf(c.c, system, area);
}

AreaCheck shp_checkAreaOfUse(const std::string& from, const std::string& to, double xmin, double ymin,
                             double xmax, double ymax) {
    AreaCheck r;
    Context c;
    if (!c.c || !std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) ||
        !std::isfinite(ymax) || xmin > xmax || ymin > ymax)
        return r;
    if (!areaOf(c.c, from, r.from) || !areaOf(c.c, to, r.to)) return r;
    Box data{};
    if (!dataBox(c.c, from, xmin, ymin, xmax, ymax, data)) return r;
    r.known = true;
    r.disjoint = distanceKm(boxOf(r.from), boxOf(r.to)) > 0;
    r.distanceKm = distanceKm(data, boxOf(r.to));
    r.outside = r.distanceKm > 0;
    return r;
}

} // namespace tervalo::converters::shapeconv
