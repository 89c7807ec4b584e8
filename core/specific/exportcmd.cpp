// Export: writes objects of the work file into an exchange file.
//
//   Export FORMAT/KML|geoJSON|DXF|SHP|DWG NAME/path [SIG/n] [SCALE/s] [RESOLUTION/r] [VER/v] [CRS/code]
//          [/CLOSE_AREA] [/FILTER_UNDEFINED] [LOGFILE/name]
// then the answers: "j" and the corners of a polygon ("#P x y", an empty line ends them) followed by "j" to
// cut the objects at the polygon or "n" to take the objects that meet it whole; or "n" alone to export the
// selected objects.
//
// KML, GeoJSON and DXF are written by GDAL's OGR drivers; KML and GeoJSON in WGS 84 (longitude, latitude),
// transformed by PROJ from the plans' coordinate system (CRS/, else the plan's "TRS" or "CRS" record, else the
// variable "WMS.SRS"); DXF in work-file coordinates. SHP goes through the "SHP" converter. No free library
// writes DWG: it is refused. A file is written beside its name (NAME plus the format's extension) and renamed
// when it is complete, so a failed export leaves nothing behind and keeps an older file.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/ogrwriter.h"
#include "internal/render.h"
#include "io.h"
#include "siblinglibrary.h"
#include "specific.h"
#include "system.h"

namespace tervalo::core::plot {
namespace {

constexpr const char* kSection = "EXPORT";

CommandResult fail(WorkFile* ctx, int number, const std::string& detail = std::string()) {
    SYSmessageEx(ctx, kSection, number, MSG_ERROR, nullptr, detail.c_str());
    return 1;
}

std::string infoRecordText(DBItem* item, const char* name) {
    DBInfoRecord* r = item ? DBfindInformationRecord(item, name) : nullptr;
    if (!r) return {};
    char value[201] = "";
    int length = 200;
    if (DBreturnInformationRecord(r, nullptr, nullptr, value, &length) != 0) return {};
    value[std::clamp(length, 0, 200)] = 0;
    return trimmed(value);
}

// "EPSG::25832", "EPSG:25832" and "25832" name the same system.
std::string normalisedCrs(std::string crs) {
    crs = trimmed(crs);
    if (crs.empty()) return crs;
    if (crs.find_first_not_of("0123456789") == std::string::npos) return "EPSG:" + crs;
    std::size_t colons = crs.find("::");
    if (colons != std::string::npos && crs.find_first_not_of("0123456789", colons + 2) == std::string::npos)
        return crs.substr(0, colons) + ":" + crs.substr(colons + 2);
    return crs;
}

// What one export writes.
struct Options {
    std::string format;  // "KML", "GEOJSON", "DXF", "SHP"
    std::string path;
    double resolution = 0;
    bool closeAreas = false;
    std::string crs;
    std::vector<double> polygon;  // x, y pairs; empty: no polygon
    bool clip = false;
};

bool endsWith(const std::string& path, const std::string& ext) {
    return path.size() > ext.size() && SYSstrcasecmp(path.c_str() + path.size() - ext.size(), ext.c_str()) == 0;
}

// ".geojson" is GeoJSON's own extension: a name that has it is written as given, not as "x.geojson.json".
std::string withExtension(std::string path, const std::string& ext) {
    if (endsWith(path, ext) || (ext == ".json" && endsWith(path, ".geojson"))) return path;
    return path + ext;
}

// The writer library beside the core, opened at its first use; none when it cannot be loaded.
OgrWriteProc ogrWriter(WorkFile* ctx) {
    static std::once_flag once;
    static OgrWriteProc proc = nullptr;
    std::call_once(once, [] {
        proc = reinterpret_cast<OgrWriteProc>(SYSsiblingLibrarySymbol("libtervaloogr.so", "tervalo_ogrWrite"));
    });
    if (!proc) fail(ctx, 8, "KML, GeoJSON, DXF (libtervaloogr.so)");
    return proc;
}

// Finds the plans' coordinate system (the switch, else the first plan's "TRS" or "CRS" record, else the
// variable "WMS.SRS"), names the file and writes it.
int writeOgr(WorkFile* ctx, const std::vector<DBObject*>& objects, Options& o, const std::string& name,
             const std::string& crsSwitch) {
    DBPlan* firstPlan = objects.empty() ? nullptr : DBplanOfObject(objects.front());
    std::string crs = normalisedCrs(crsSwitch);
    if (crs.empty() && firstPlan) crs = normalisedCrs(infoRecordText(firstPlan, "TRS"));
    if (crs.empty() && firstPlan) crs = normalisedCrs(infoRecordText(firstPlan, "CRS"));
    if (crs.empty()) {
        char v[200] = "";
        DBgetVariableText(ctx, "WMS.SRS", v, "", 8, sizeof v);
        crs = normalisedCrs(v);
    }
    o.crs = crs;
    o.path = withExtension(name, o.format == "KML" ? ".kml" : o.format == "GEOJSON" ? ".json" : ".dxf");
    OgrWriteProc write = ogrWriter(ctx);
    if (!write) return 1;
    OgrRequest r{};
    r.ctx = ctx;
    r.objects = objects.data();
    r.count = static_cast<int>(objects.size());
    r.format = o.format.c_str();
    r.path = o.path.c_str();
    r.crs = o.crs.c_str();
    r.resolution = o.resolution;
    r.closeAreas = o.closeAreas;
    r.polygon = o.polygon.empty() ? nullptr : o.polygon.data();
    r.polygonPoints = static_cast<int>(o.polygon.size() / 2);
    r.clip = o.clip;
    int written = 0;
    r.written = &written;
    if (write(&r) != 0) return 1;
    SYSmessageEx(ctx, kSection, 14, MSG_REPORT, nullptr, written, o.path.c_str());
    return 0;
}
} // namespace

int exportWithOgr(WorkFile* ctx, const std::vector<DBObject*>& objects, const std::string& format,
                  const std::string& name, const std::string& crs, double resolution, bool closeAreas) {
    Options o;
    o.format = format;
    o.resolution = resolution;
    o.closeAreas = closeAreas;
    return writeOgr(ctx, objects, o, name, crs);
}

CommandResult exportCommand(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP") || SYShasSwitch(argc, argv, "?")) {
        SYSmessageEx(ctx, kSection, 1, MSG_HELP_CONSOLE);
        return 0;
    }
    const char* f = SYShasValueSwitchText(argc, argv, "FORMAT");
    std::string format = f ? trimmed(f) : "";
    for (char& c : format) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (format == "JSON") format = "GEOJSON";
    if (format == "DWG") return fail(ctx, 3);
    if (format != "KML" && format != "GEOJSON" && format != "DXF" && format != "SHP") return fail(ctx, 2, format);
    const char* nameSwitch = SYShasValueSwitchText(argc, argv, "NAME");
    std::string name = nameSwitch ? trimmed(nameSwitch) : "";
    char resolved[CORE_PATH_MAX] = "";
    if (!name.empty() && SYSresolvePath(name.c_str(), resolved, sizeof resolved, 0) == 0) name = resolved;
    if (name.empty()) return fail(ctx, 4);

    // The answers: a polygon (cut or not) or the selection.
    Options o;
    o.format = format;
    IOPipes* pipes = DBgetIOpipes(ctx);
    auto ask = [&](int number, int preselected) {
        char* q = SYSmessageString(kSection, number, 1);
        int a = IOyesNo3(ctx, q ? q : "", preselected, 0, nullptr, 0, 0);
        Free(q);
        return a;
    };
    int inPolygon = ask(10, 0);
    // A question broken off (Esc on the page, Ctrl-C) is no "no": nothing is exported.
    if (DBgetBreak(ctx) & BREAK_USER) return 1;
    if (inPolygon == 1) {
        char line[512];
        while (IOgetText(pipes, "", line, sizeof line) >= 0) {
            std::string l = trimmed(line);
            if (l.empty()) break;
            int kind = 0;
            double x, y;
            if (SYSconvertToCoordinate(l.c_str(), &kind, &x, &y) != 0 || kind < 1 || kind > 4) break;
            o.polygon.push_back(x);
            o.polygon.push_back(y);
        }
        if (o.polygon.size() < 6) return fail(ctx, 11);
        o.clip = ask(12, 1) == 1;
        if (DBgetBreak(ctx) & BREAK_USER) return 1;
    }
    std::vector<DBObject*> objects;
    DBPlan* firstPlan = nullptr;
    if (!o.polygon.empty()) {
        struct {
            double MinX = 1e300, MinY = 1e300, MaxX = -1e300, MaxY = -1e300;
        } e;
        for (std::size_t i = 0; i + 1 < o.polygon.size(); i += 2) {
            e.MinX = std::min(e.MinX, o.polygon[i]), e.MaxX = std::max(e.MaxX, o.polygon[i]);
            e.MinY = std::min(e.MinY, o.polygon[i + 1]), e.MaxY = std::max(e.MaxY, o.polygon[i + 1]);
        }
        for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
            int number = DBidFromSegment(s);
            if (number < 1 || number > SEG_LOU_SPECIAL || number == SEG_TRASH || number == SEG_TRACER_DEBUG) continue;
            for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
                if (!DBplanIsSelectable(p)) continue;
                for (DBObject* ob = DBfirstObjectOfPlan(p); ob; ob = DBnextObjectOfPlan(ob)) {
                    ObjectSettings os{};
                    if (DBreturnObjectSettings(ob, &os) != 0) continue;
                    if (os.xmax >= os.xmin &&
                        (os.xmax < e.MinX || os.xmin > e.MaxX || os.ymax < e.MinY || os.ymin > e.MaxY))
                        continue;
                    if (!firstPlan) firstPlan = p;
                    objects.push_back(ob);
                }
            }
        }
    } else {
        for (DBObject* ob = DBfirstObjectOfSelectionList(ctx); ob; ob = DBnextObjectOfSelectionList(ob)) {
            if (!firstPlan) firstPlan = DBplanOfObject(ob);
            objects.push_back(ob);
        }
        if (objects.empty()) return fail(ctx, 13);
    }
    o.closeAreas = SYShasSwitch(argc, argv, "CLOSE_AREA") != 0;
    SYShasValueSwitchDouble(argc, argv, "RESOLUTION", &o.resolution);

    if (format == "SHP") {
        const ConverterDescriptor* shp = DBgetConvertProcedures(ctx, "SHP");
        if (!shp || !shp->conv_export) return fail(ctx, 8, "SHP");
        name = trimmed(name);
        if (name.size() > 4 && SYSstrcasecmp(name.c_str() + name.size() - 4, ".shp") == 0) name.resize(name.size() - 4);
        std::size_t slash = name.find_last_of('/');
        PlanSettings ps{};
        if (firstPlan) DBreturnPlanSettings(firstPlan, &ps);
        std::string dir = slash == std::string::npos ? "." : name.substr(0, slash);
        std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
        SYSstrlcpy(ps.directory, dir.c_str(), sizeof ps.directory);
        SYSstrlcpy(ps.name, base.c_str(), sizeof ps.name);
        std::vector<DBObject*> list = objects;
        list.push_back(nullptr);
        std::intptr_t rc = shp->conv_export(argc, argv, shp, firstPlan, ctx, list.data(), &ps, 0, nullptr);
        if (rc != 0) return fail(ctx, 9, name + ".shp");
        SYSmessageEx(ctx, kSection, 14, MSG_REPORT, nullptr, static_cast<int>(objects.size()), (name + ".shp").c_str());
        return 0;
    }

    const char* crs = SYShasValueSwitchText(argc, argv, "CRS");
    return writeOgr(ctx, objects, o, name, crs ? crs : "");
}

} // namespace tervalo::core::plot
