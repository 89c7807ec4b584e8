#include "epsg_table.h"

#include <sys/stat.h>

#include <proj.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "basic.h"
#include "database.h"
#include "prj_file.h"
#include "system.h"

namespace tervalo::converters::shapeconv {

using namespace mapping;
using namespace format;

namespace {

// PROJ, for the systems the table does not hold: a context of its own per call, quiet.
struct ProjContext {
    PJ_CONTEXT* c = proj_context_create();
    ProjContext() {
        if (c) proj_log_level(c, PJ_LOG_NONE);
    }
    ~ProjContext() {
        if (c) proj_context_destroy(c);
    }
};

// The EPSG code PROJ finds for a ".prj" text: the best match it is sure of; empty for none.
std::string projEpsgOf(const std::string& wkt) {
    ProjContext ctx;
    if (!ctx.c || wkt.empty()) return {};
    PJ* crs = proj_create(ctx.c, wkt.c_str());
    if (!crs) return {};
    std::string code;
    int* confidence = nullptr;
    PJ_OBJ_LIST* list = proj_identify(ctx.c, crs, "EPSG", nullptr, &confidence);
    if (list) {
        // The best match, as gdalsrsinfo -e takes it: one PROJ is sure of (70 and more), else a single
        // likely one (50 and more: an ESRI text with a datum named "D_unknown" on the WGS 84 ellipsoid is
        // 60 % its WGS 84 system) that no other match equals.
        int best = -1, ties = 0;
        for (int i = 0; i < proj_list_get_count(list); ++i) {
            if (best >= 0 && confidence[i] == confidence[best]) ++ties;
            if (best < 0 || confidence[i] > confidence[best]) {
                best = i;
                ties = 0;
            }
        }
        if (best >= 0 && (confidence[best] < 50 || (confidence[best] < 70 && ties > 0))) best = -1;
        if (best >= 0) {
            PJ* match = proj_list_get(ctx.c, list, best);
            const char* c = match ? proj_get_id_code(match, 0) : nullptr;
            if (c) code = c;
            proj_destroy(match);
        }
        proj_list_destroy(list);
        proj_int_list_destroy(confidence);
    }
    proj_destroy(crs);
    return code;
}

} // namespace

MappingTable* shp_openEpsgTableAt(const char* path, WorkFile* ctx) {
    if (!path || !*path) return nullptr;
    auto* t = static_cast<MappingTable*>(Calloc(1, sizeof(MappingTable)));
    if (!t) return nullptr;
    maptab_openTabs(t, path, ctx, 1);
    return t;
}

MappingTable* shp_openEpsgTable(WorkFile* ctx) {
    char dir[2001] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", dir, "", 2, 2000);
    // The variable's directory (its "%VAR%" parts expanded), else the installation's parameter folder.
    char path[CORE_PATH_MAX] = "";
    if (SYSfullPath("PLM$PARAMETER", nullptr, "EPSGparams.log", ".LOG", path, DBgetPath(2),
                    DBgetPath(2, dir, 0), 0, sizeof path) != 0)
        return nullptr;
    // A parameter folder of the user's own without the table (the demo's start-up file points at one): the
    // installation's table, so that the plans still get their coordinate system.
    struct stat st {};
    char installed[CORE_PATH_MAX] = "";
    if (stat(path, &st) != 0 &&
        SYSfullPath(nullptr, nullptr, "EPSGparams.log", ".LOG", installed, DBgetPath(2), DBgetPath(2), 0,
                    sizeof installed) == 0 &&
        stat(installed, &st) == 0)
        return shp_openEpsgTableAt(installed, ctx);
    return shp_openEpsgTableAt(path, ctx);
}

void shp_closeEpsgTable(MappingTable* t) {
    if (!t) return;
    // The parameter table is only read: its close must not create a missing file in the
    // parameter folder, so the name goes before the rows are freed.
    Free(t->fileName);
    t->fileName = nullptr;
    maptab_close(t);
    Free(t);
}

bool shp_hasCoordinateSystem(MappingTable* t, int column, const char* key) {
    return t && key && maptab_findRow(t, column, key) != nullptr;
}

std::string shp_projectionText(MappingTable* t, int column, const char* key) {
    if (!t || !key) return {};
    MappingRow* row = maptab_findRow(t, column, key);
    if (!row) return {};
    std::vector<std::string> columns;
    for (int i = 0; i < row->wordCount; ++i)
        columns.emplace_back(row->words[i] ? row->words[i] : "");
    return prj_formatEsriWkt(columns);
}

std::string shp_projectionTextFor(MappingTable* t, const char* coordinateSystem) {
    if (!t || !coordinateSystem || !*coordinateSystem) return {};
    CoordinateSystemKey k = prj_parseCoordinateSystemText(coordinateSystem);
    return shp_projectionText(t, k.byCode ? PRJ_EPSG : PRJ_NAME, k.key.c_str());
}

std::string shp_identifyPrj(MappingTable* t, const std::string& wkt) {
    std::string fromTable = t ? shp_coordinateSystemOfPrj(t, wkt) : std::string();
    if (!fromTable.empty()) return fromTable;
    // Any other system PROJ knows (geographic ones among them) by its EPSG code.
    std::string code = projEpsgOf(wkt);
    return code.empty() ? std::string() : "EPSG:" + code;
}

std::string shp_coordinateSystemOfPrj(MappingTable* t, const std::string& wkt) {
    if (!t) return {};
    PrjIdentity id = prj_identify(wkt);
    if (!id.epsg.empty() && maptab_findRow(t, PRJ_EPSG, id.epsg.c_str())) return "EPSG:" + id.epsg;
    if (id.projcs.empty()) return {};
    MappingRow* row = maptab_findRow(t, PRJ_PROJCS, id.projcs.c_str());
    if (!row || row->wordCount < PRJ_COLUMNS || !row->words[PRJ_EPSG] || !*row->words[PRJ_EPSG]) return {};
    // A name alone does not make the system: a file of that name with other parameters (a false easting with
    // the zone in front, say) keeps its own ".prj" rather than get the table's.
    static const std::pair<const char*, int> parameters[] = {{"False_Easting", PRJ_FALSE_EASTING},
                                                             {"False_Northing", PRJ_FALSE_NORTHING},
                                                             {"Central_Meridian", PRJ_CENTRAL_MERIDIAN},
                                                             {"Scale_Factor", PRJ_SCALE_FACTOR},
                                                             {"Latitude_Of_Origin", PRJ_LATITUDE_OF_ORIGIN}};
    for (const auto& [name, column] : parameters) {
        double inFile = 0;
        const char* word = row->words[column];
        if (!word || !prj_parameter(wkt, name, &inFile)) return {};
        double inTable = std::strtod(word, nullptr);
        if (std::fabs(inFile - inTable) > 1e-9 * std::max(1.0, std::fabs(inTable))) return {};
    }
    return std::string("EPSG:") + row->words[PRJ_EPSG];
}

bool shp_writePrjFile(MappingTable* t, int column, const char* key, const char* prjPath) {
    std::string wkt = shp_projectionText(t, column, key);
    return !wkt.empty() && prjPath && prj_writeFile(prjPath, wkt, nullptr);
}

bool shp_writeProjectionFileWith(const char* tablePath, WorkFile* ctx, const char* shapePath,
                                 const char* coordinateSystem) {
    if (!shapePath || !coordinateSystem || !*coordinateSystem) return false;
    MappingTable* t = tablePath ? shp_openEpsgTableAt(tablePath, ctx) : shp_openEpsgTable(ctx);
    if (!t) return false;
    std::string wkt = shp_projectionTextFor(t, coordinateSystem);
    shp_closeEpsgTable(t);
    return !wkt.empty() && prj_writeFile(prj_pathFor(shapePath), wkt, nullptr);
}

bool shp_writeProjectionFile(WorkFile* ctx, const char* shapePath, const char* coordinateSystem) {
    return shp_writeProjectionFileWith(nullptr, ctx, shapePath, coordinateSystem);
}

namespace {

// The PROJ definition of a system text: an EPSG code as PROJ writes it, any other text as it stands.
std::string projDefinition(const std::string& system) {
    std::string s = system;
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.pop_back();
    if (s.size() > 5 && strncasecmp(s.c_str(), "EPSG:", 5) == 0) {
        std::string code = s.substr(s[5] == ':' ? 6 : 5);
        if (code.empty() || code.size() > 9 || code.find_first_not_of("0123456789") != std::string::npos)
            return {};
        return "EPSG:" + code;
    }
    return s;
}

} // namespace

bool shp_projReads(const std::string& definition) {
    ProjContext ctx;
    std::string d = projDefinition(definition);
    if (!ctx.c || d.empty()) return false;
    PJ* crs = proj_create(ctx.c, d.c_str());
    if (!crs) return false;
    PJ_TYPE type = proj_get_type(crs);
    proj_destroy(crs);
    return type == PJ_TYPE_PROJECTED_CRS || type == PJ_TYPE_GEOGRAPHIC_2D_CRS ||
           type == PJ_TYPE_GEOGRAPHIC_3D_CRS || type == PJ_TYPE_COMPOUND_CRS || type == PJ_TYPE_BOUND_CRS ||
           type == PJ_TYPE_GEOCENTRIC_CRS || type == PJ_TYPE_OTHER_CRS || type == PJ_TYPE_ENGINEERING_CRS;
}

CrsTransform::~CrsTransform() {
    if (op_) proj_destroy(static_cast<PJ*>(op_));
    if (context_) proj_context_destroy(static_cast<PJ_CONTEXT*>(context_));
}

bool CrsTransform::open(const std::string& from, const std::string& to) {
    if (op_) proj_destroy(static_cast<PJ*>(op_));
    op_ = nullptr;
    if (!context_) {
        context_ = proj_context_create();
        if (!context_) return false;
        proj_log_level(static_cast<PJ_CONTEXT*>(context_), PJ_LOG_NONE);
    }
    auto* c = static_cast<PJ_CONTEXT*>(context_);
    std::string a = projDefinition(from), b = projDefinition(to);
    if (a.empty() || b.empty()) return false;
    PJ* raw = proj_create_crs_to_crs(c, a.c_str(), b.c_str(), nullptr);
    if (!raw) return false;
    PJ* op = proj_normalize_for_visualization(c, raw);
    proj_destroy(raw);
    op_ = op;
    return op != nullptr;
}

bool CrsTransform::apply(double* xs, double* ys, int count) const {
    if (!op_ || count < 0) return false;
    auto* op = static_cast<PJ*>(op_);
    std::vector<double> x(xs, xs + count), y(ys, ys + count);
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i])) return false;
        proj_errno_reset(op);
        PJ_COORD out = proj_trans(op, PJ_FWD, proj_coord(x[i], y[i], 0, 0));
        if (proj_errno(op) != 0 || !std::isfinite(out.xy.x) || !std::isfinite(out.xy.y)) return false;
        x[i] = out.xy.x;
        y[i] = out.xy.y;
    }
    std::copy(x.begin(), x.end(), xs);
    std::copy(y.begin(), y.end(), ys);
    return true;
}

bool CrsTransform::rotationAt(double x, double y, double* angle) const {
    // A short step east of the position, in the source system's units, and where the two land.
    double step = 1e-7 * std::max(1.0, std::fabs(x) + std::fabs(y));
    double xs[2] = {x, x + step}, ys[2] = {y, y};
    if (!apply(xs, ys, 2)) return false;
    double dx = xs[1] - xs[0], dy = ys[1] - ys[0];
    if (dx == 0 && dy == 0) return false;
    *angle = std::atan2(dy, dx);
    return true;
}

bool shp_sameSystem(const std::string& a, const std::string& b) {
    auto key = [](std::string s) {
        if (std::size_t at = s.find("::"); at != std::string::npos) s.erase(at, 1);
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    return key(a) == key(b);
}

} // namespace tervalo::converters::shapeconv
