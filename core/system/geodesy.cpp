// Geographic work files: whether a coordinate system is one of longitudes and latitudes in degrees, and the
// lengths and areas of its positions on its ellipsoid (PROJ's geodesics), so that a measure in such a file
// is given in metres rather than in degrees.
//
// What it promises: a system is geographic only when PROJ knows it as a geographic system whose axes are in
// degrees; its ellipsoid is PROJ's. The lengths and areas are those of geodesics on that ellipsoid (PROJ's
// geod_inverse and geod_polygonarea, after Karney), with x the longitude and y the latitude.
#include <geodesic.h>
#include <proj.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "codes.h"
#include "system.h"

namespace {

struct Ellipsoid {
    bool geographic = false;
    double a = 0, f = 0;
};

std::mutex g_lock;
std::map<std::string, Ellipsoid>& known() {
    static auto* m =
        new std::map<std::string, Ellipsoid>(); // kept to the end of the process, as PROJ's objects
    return *m;
}

// The PROJ text of a system's name: "GEO" and "EPSG:n" / "EPSG::n" as the transformations name them, else the
// text itself (a PROJ string or WKT).
std::string definitionOf(const std::string& name) {
    std::string n = name;
    while (!n.empty() && std::isspace(static_cast<unsigned char>(n.back())))
        n.pop_back();
    if (n.size() == 3 && strncasecmp(n.c_str(), "GEO", 3) == 0) return "EPSG:4326";
    if (n.size() > 5 && strncasecmp(n.c_str(), "EPSG:", 5) == 0)
        return "EPSG:" + n.substr(n[5] == ':' ? 6 : 5);
    return n;
}

Ellipsoid lookUp(const std::string& name) {
    Ellipsoid out;
    PJ_CONTEXT* context = proj_context_create();
    if (!context) return out;
    proj_log_level(context, PJ_LOG_NONE);
    PJ* crs = proj_create(context, definitionOf(name).c_str());
    if (crs) {
        PJ_TYPE type = proj_get_type(crs);
        bool geographic = type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS ||
                          type == PJ_TYPE_GEOGRAPHIC_CRS;
        // Degrees on both horizontal axes: a system in grads or radians is no work file of degrees.
        if (geographic) {
            PJ* cs = proj_crs_get_coordinate_system(context, crs);
            int axes = cs ? proj_cs_get_axis_count(context, cs) : 0;
            for (int i = 0; i < axes && i < 2; ++i) {
                double factor = 0;
                if (!proj_cs_get_axis_info(context, cs, i, nullptr, nullptr, nullptr, &factor, nullptr,
                                           nullptr, nullptr) ||
                    std::fabs(factor - M_PI / 180) > 1e-12)
                    geographic = false;
            }
            if (axes < 2) geographic = false;
            proj_destroy(cs);
        }
        if (geographic)
            if (PJ* e = proj_get_ellipsoid(context, crs)) {
                double a = 0, b = 0, inverse = 0;
                int computed = 0;
                if (proj_ellipsoid_get_parameters(context, e, &a, &b, &computed, &inverse) && a > 0) {
                    out.geographic = true;
                    out.a = a;
                    out.f = inverse > 0 ? 1 / inverse : 0;
                }
                proj_destroy(e);
            }
        proj_destroy(crs);
    }
    proj_context_destroy(context);
    return out;
}

bool position(double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && y >= -90 && y <= 90;
}

} // namespace

int SYSgeographicSystem(const char* system, double* a, double* f) noexcept {
    if (!system || !*system) return 0;
    try {
        Ellipsoid e;
        {
            std::lock_guard hold(g_lock);
            auto it = known().find(system);
            if (it == known().end()) it = known().emplace(system, lookUp(system)).first;
            e = it->second;
        }
        if (!e.geographic) return 0;
        if (a) *a = e.a;
        if (f) *f = e.f;
        return 1;
    } catch (...) {
        return 0;
    }
}

double SYSgeodesicDistance(double a, double f, double x1, double y1, double x2, double y2) noexcept {
    if (!(a > 0) || !position(x1, y1) || !position(x2, y2)) return NAN;
    geod_geodesic g;
    geod_init(&g, a, f);
    double s12 = 0;
    geod_inverse(&g, y1, x1, y2, x2, &s12, nullptr, nullptr);
    return s12;
}

double SYSgeodesicArea(double a, double f, const double* xs, const double* ys, int count) noexcept {
    if (!(a > 0) || !xs || !ys) return NAN;
    if (count < 3) return 0.0;
    try {
        std::vector<double> lats, lons;
        lats.reserve(static_cast<std::size_t>(count));
        lons.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            if (!position(xs[i], ys[i])) return NAN;
            // A ring closed back to its first point counts that point once.
            if (i == count - 1 && count > 1 && xs[i] == xs[0] && ys[i] == ys[0]) break;
            lons.push_back(xs[i]);
            lats.push_back(ys[i]);
        }
        if (lats.size() < 3) return 0.0;
        geod_geodesic g;
        geod_init(&g, a, f);
        double area = 0;
        geod_polygonarea(&g, lats.data(), lons.data(), static_cast<int>(lats.size()), &area, nullptr);
        return area;
    } catch (...) {
        return NAN;
    }
}
