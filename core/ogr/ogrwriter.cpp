// The exchange-file writer of Export and SaveAs on GDAL's OGR: KML and GeoJSON in WGS 84 through PROJ, DXF in
// work-file coordinates. It is a library of the core's own that the core opens at the first export, so that
// GDAL and its many libraries are loaded only by the sessions that write exchange files.
//
// Promises: the file is written beside its name and renamed over it when complete; on any failure it is
// removed, an older file of the name stays, and the answer is -1 after a message.
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#include <cpl_vsi.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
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
#include "internal/styles.h"
#include "io.h"
#include "specific.h"
#include "system.h"

namespace tervalo::core::plot {
namespace {

constexpr const char* kSection = "EXPORT";

std::string extensionOf(const std::string& path) {
    std::size_t dot = path.find_last_of('.');
    std::size_t slash = path.find_last_of('/');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string()
                                                                                   : path.substr(dot);
}

// The file written beside its name, synced and renamed over it; on any failure (a full disk, a file-size
// limit) it is removed and an older file of the name stays as it was.
bool writeWhole(const std::string& path, const GByte* bytes, std::size_t size, std::string& why) {
    std::string partial = path + ".part" + std::to_string(getpid());
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    bool ok = true;
    errno = 0;
    for (std::size_t done = 0; ok && done < size;) {
        ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (!ok) why = std::strerror(errno ? errno : EIO);
    if (::close(fd) != 0 && ok) {
        why = std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(partial.c_str(), path.c_str()) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) std::remove(partial.c_str());
    return ok;
}

CommandResult fail(WorkFile* ctx, int number, const std::string& detail = std::string()) {
    SYSmessageEx(ctx, kSection, number, MSG_ERROR, nullptr, detail.c_str());
    return 1;
}

struct XYZ {
    double x, y, z;
};

// The runs of a string (a jump starts a new one), arcs as chords of at most 5 degrees; z as stored.
std::vector<std::vector<XYZ>> runsOf(const DBItem* element) {
    std::vector<std::vector<XYZ>> runs;
    int n = DBreturnStringPoints(element, nullptr, nullptr, 0);
    if (n <= 0) return runs;
    std::vector<double> xyz(3 * static_cast<std::size_t>(n));
    std::vector<uint8_t> links(static_cast<std::size_t>(n));
    n = std::min(n, DBreturnStringPoints(element, xyz.data(), links.data(), n));
    runs.emplace_back();
    runs.back().push_back({xyz[0], xyz[1], xyz[2]});
    for (int i = 1; i < n; ++i) {
        double x = xyz[3 * i], y = xyz[3 * i + 1], z = xyz[3 * i + 2];
        if (links[i] == 3) {
            runs.emplace_back();
            runs.back().push_back({x, y, z});
            continue;
        }
        if (links[i] == 2 && i + 1 < n && links[i + 1] == 2) {
            // The arc from the last point over (x, y) to the next one, in steps of at most 5 degrees.
            auto [ax, ay, az] = runs.back().back();
            double ex = xyz[3 * (i + 1)], ey = xyz[3 * (i + 1) + 1], ez = xyz[3 * (i + 1) + 2];
            double d = 2 * (ax * (y - ey) + x * (ey - ay) + ex * (ay - y));
            if (std::fabs(d) > 1e-12) {
                double a2 = ax * ax + ay * ay, b2 = x * x + y * y, c2 = ex * ex + ey * ey;
                double mx = (a2 * (y - ey) + b2 * (ey - ay) + c2 * (ay - y)) / d;
                double my = (a2 * (ex - x) + b2 * (ax - ex) + c2 * (x - ax)) / d;
                double r = std::hypot(ax - mx, ay - my);
                double a1 = std::atan2(ay - my, ax - mx), a3 = std::atan2(ey - my, ex - mx);
                bool ccw = (x - ax) * (ey - y) - (y - ay) * (ex - x) > 0;
                double sweep = a3 - a1;
                if (ccw && sweep <= 0) sweep += 2 * M_PI;
                if (!ccw && sweep >= 0) sweep -= 2 * M_PI;
                int steps = std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 36))));
                for (int k = 1; k < steps; ++k) {
                    double a = a1 + sweep * k / steps;
                    runs.back().push_back({mx + r * std::cos(a), my + r * std::sin(a), z});
                }
            } else {
                runs.back().push_back({x, y, z});
            }
            runs.back().push_back({ex, ey, ez});
            (void)az;
            ++i;
            continue;
        }
        runs.back().push_back({x, y, z});
    }
    return runs;
}

bool isRaised(const DBString* element) {
    StringSettings ss{};
    return DBreturnStringSettings(element, &ss) == 0 && (ss.dimension & 1);
}

void addTo(OGRSimpleCurve* c, const XYZ& p, bool raised) {
    if (raised)
        c->addPoint(p.x, p.y, p.z);
    else
        c->addPoint(p.x, p.y);
}

// The rings of an object's area strings as polygons with their holes: rings inside another ring are its holes,
// the others further parts.
std::unique_ptr<OGRGeometry> areaGeometry(const std::vector<const DBString*>& elements) {
    std::vector<OGRGeometry*> polygons;
    for (const DBString* element : elements) {
        bool raised = isRaised(element);
        for (auto& run : runsOf(element)) {
            if (run.size() < 3) continue;
            auto* ring = new OGRLinearRing;
            for (const XYZ& p : run) addTo(ring, p, raised);
            ring->closeRings();
            auto* p = new OGRPolygon;
            p->addRingDirectly(ring);
            polygons.push_back(p);
        }
    }
    if (polygons.empty()) return nullptr;
    if (polygons.size() == 1) return std::unique_ptr<OGRGeometry>(polygons[0]);
    int valid = 0;
    OGRGeometry* g = OGRGeometryFactory::organizePolygons(polygons.data(), static_cast<int>(polygons.size()), &valid,
                                                          nullptr);
    return std::unique_ptr<OGRGeometry>(g);
}

// An object's line strings as one line, or as one multi-line of all their parts.
std::unique_ptr<OGRGeometry> lineGeometry(const std::vector<const DBString*>& elements) {
    auto lines = std::make_unique<OGRMultiLineString>();
    for (const DBString* element : elements) {
        bool raised = isRaised(element);
        for (auto& run : runsOf(element)) {
            if (run.size() < 2) continue;
            auto* l = new OGRLineString;
            for (const XYZ& p : run) addTo(l, p, raised);
            lines->addGeometryDirectly(l);
        }
    }
    if (lines->getNumGeometries() == 0) return nullptr;
    if (lines->getNumGeometries() == 1) return std::unique_ptr<OGRGeometry>(lines->getGeometryRef(0)->clone());
    return lines;
}

// Rounds every coordinate to the resolution (a multiple of it).
void roundTo(OGRGeometry* g, double resolution) {
    if (!g || !(resolution > 0)) return;
    struct Rounder : public OGRDefaultGeometryVisitor {
        double r;
        using OGRDefaultGeometryVisitor::visit;
        void visit(OGRPoint* p) override {
            p->setX(std::round(p->getX() / r) * r);
            p->setY(std::round(p->getY() / r) * r);
        }
        void visit(OGRLineString* l) override {
            for (int i = 0; i < l->getNumPoints(); ++i) {
                double x = std::round(l->getX(i) / r) * r, y = std::round(l->getY(i) / r) * r;
                if (l->Is3D())
                    l->setPoint(i, x, y, l->getZ(i));
                else
                    l->setPoint(i, x, y);
            }
        }
        void visit(OGRLinearRing* l) override { visit(static_cast<OGRLineString*>(l)); }
    } rounder;
    rounder.r = resolution;
    g->accept(&rounder);
}

std::string hex(uint32_t rgb, int alpha = -1) {
    char t[16];
    if (alpha >= 0)
        std::snprintf(t, sizeof t, "#%06X%02X", rgb & 0xFFFFFF, alpha);
    else
        std::snprintf(t, sizeof t, "#%06X", rgb & 0xFFFFFF);
    return t;
}

std::string quotedLabel(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

struct Feature {
    DBObject* object;
    std::unique_ptr<OGRGeometry> geometry;
    std::string style;
    std::string text;
    double angle = 0;
    double size = 0;
    int symbol = 0;
};

struct Options {
    std::string format;  // "KML", "GEOJSON", "DXF"
    std::string path;    // final file
    double resolution = 0;
    bool closeAreas = false;
    std::string crs;
    std::unique_ptr<OGRGeometry> polygon;
    bool clip = false;
};

// A column of a layer: its name and type as a reader of the file finds them.
struct Column {
    std::string name;
    OGRFieldType type = OFTString;
    OGRFieldSubType subType = OFSTNone;
    int width = 0, precision = 0;
};

// What the file the objects were read from says of its records, as GDAL reads it: its columns in their order
// with their types and its geometry type. `present` is false for objects of several plans, of a plan not
// read from a shapefile, or of a file that is not there (any more).
struct SourceSchema {
    bool present = false;
    std::vector<Column> columns;
    OGRwkbGeometryType geometry = wkbUnknown;
};

// The plan all the objects belong to; none when they belong to several.
DBPlan* onePlan(const std::vector<DBObject*>& objects) {
    DBPlan* plan = nullptr;
    for (DBObject* o : objects) {
        DBPlan* p = DBplanOfObject(o);
        if (plan && p != plan) return nullptr;
        plan = p;
    }
    return plan;
}

std::string withoutShp(std::string name) {
    if (name.size() > 4 && SYSstrcasecmp(name.c_str() + name.size() - 4, ".shp") == 0) name.resize(name.size() - 4);
    return name;
}

SourceSchema sourceSchema(DBPlan* plan) {
    SourceSchema s;
    PlanSettings ps{};
    if (!plan || DBreturnPlanSettings(plan, &ps) != 0 || SYSstrncasecmp(ps.format, "SHP", 3) != 0) return s;
    std::string directory(ps.directory, strnlen(ps.directory, sizeof ps.directory));
    std::replace(directory.begin(), directory.end(), '\\', '/');
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    std::string name = withoutShp(std::string(ps.name, strnlen(ps.name, sizeof ps.name)));
    if (name.empty()) return s;
    std::string path = (directory.empty() ? name : directory + "/" + name) + ".shp";
    if (access(path.c_str(), R_OK) != 0) return s;
    const char* const drivers[] = {"ESRI Shapefile", nullptr};
    GDALDataset* ds = static_cast<GDALDataset*>(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
    if (!ds) return s;
    if (OGRLayer* layer = ds->GetLayerCount() > 0 ? ds->GetLayer(0) : nullptr) {
        OGRFeatureDefn* d = layer->GetLayerDefn();
        for (int i = 0; i < d->GetFieldCount(); ++i) {
            OGRFieldDefn* f = d->GetFieldDefn(i);
            s.columns.push_back({f->GetNameRef(), f->GetType(), f->GetSubType(), f->GetWidth(), f->GetPrecision()});
        }
        s.geometry = layer->GetGeomType();
        s.present = true;
    }
    GDALClose(ds);
    return s;
}

// A date as the shapefile import keeps a table's date ("YYYYMMDD"), also written "YYYY-MM-DD"; false for any
// other text (an empty date).
bool dateOf(const std::string& text, int& y, int& m, int& d) {
    std::string t;
    for (char c : text)
        if (c != '-' && c != '/' && c != ' ') t += c;
    if (t.size() != 8 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    y = std::atoi(t.substr(0, 4).c_str()), m = std::atoi(t.substr(4, 2).c_str()), d = std::atoi(t.substr(6, 2).c_str());
    return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// The value kind the shapefile import gives a table's date: its text "YYYYMMDD".
constexpr int kDateKind = 12;

std::once_flag g_gdalInit;

class OgrExport {
public:
    OgrExport(WorkFile* ctx, Options& o) : ctx_(ctx), o_(o) {}

    int run(const std::vector<DBObject*>& objects, int* written) {
        std::call_once(g_gdalInit, [] { GDALAllRegister(); });
        // GDAL's own messages stay off the console: a failure is reported with ours.
        CPLErrorReset();
        CPLPushErrorHandler(CPLQuietErrorHandler);
        struct Pop {
            ~Pop() { CPLPopErrorHandler(); }
        } pop;
        bool geographic = o_.format != "DXF";
        std::unique_ptr<OGRCoordinateTransformation> toWgs84;
        OGRSpatialReference wgs84;
        wgs84.SetWellKnownGeogCS("WGS84");
        wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        if (geographic) {
            OGRSpatialReference source;
            if (o_.crs.empty()) return fail(ctx_, 6), -1;
            if (source.SetFromUserInput(o_.crs.c_str()) != OGRERR_NONE) return fail(ctx_, 7, o_.crs), -1;
            source.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            toWgs84.reset(OGRCreateCoordinateTransformation(&source, &wgs84));
            if (!toWgs84) return fail(ctx_, 7, o_.crs), -1;
        }
        bool geojson = o_.format == "GEOJSON";
        // GeoJSON keeps what the file the objects came from says of its records, as GDAL's ogr2ogr writes it:
        // its columns in their order and with their types (a null value and an all-null column as null), its
        // multipoints as multipoints and the layer named after the plan.
        DBPlan* plan = onePlan(objects);
        if (geojson) schema_ = sourceSchema(plan);
        std::vector<Feature> features;
        std::vector<Column> fieldNames;
        for (DBObject* o : objects) collect(o, features);
        for (const Feature& f : features) attributeNames(f.object, fieldNames, geojson);
        if (schema_.present)
            for (const Column& c : fieldNames)
                if (std::none_of(schema_.columns.begin(), schema_.columns.end(),
                                 [&](const Column& k) { return k.name == c.name; })) {
                    // The objects carry attributes the file has not (named otherwise on the way in): the
                    // file's columns are not theirs.
                    schema_ = SourceSchema{};
                    break;
                }
        if (schema_.present) fieldNames = schema_.columns;
        std::string layerName = "export";
        PlanSettings ps{};
        if (geojson && plan && DBreturnPlanSettings(plan, &ps) == 0 && *ps.name)
            layerName = withoutShp(std::string(ps.name, strnlen(ps.name, sizeof ps.name)));

        const char* driverName = o_.format == "KML" ? "KML" : o_.format == "GEOJSON" ? "GeoJSON" : "DXF";
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
        if (!driver) return fail(ctx_, 8, driverName), -1;
        // GDAL does not check its own writes to a file: it writes into memory, and the file is written from
        // there with every write, the sync and the close checked.
        static std::atomic<unsigned> serial{0};
        std::string inMemory = "/vsimem/tervalo-export-" + std::to_string(getpid()) + "-" +
                               std::to_string(++serial) + extensionOf(o_.path);
        struct Drop {
            const std::string& name;
            ~Drop() { VSIUnlink(name.c_str()); }
        } drop{inMemory};
        CPLErrorReset();
        GDALDataset* ds = driver->Create(inMemory.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
        if (!ds) return fail(ctx_, 9, o_.path), -1;
        char** layerOptions = nullptr;
        if (o_.format == "GEOJSON" && o_.resolution > 0) {
            int digits = std::clamp(static_cast<int>(std::ceil(-std::log10(o_.resolution) - 1e-9)), 0, 15);
            layerOptions = CSLSetNameValue(layerOptions, "COORDINATE_PRECISION", std::to_string(digits).c_str());
        }
        OGRLayer* layer = ds->CreateLayer(layerName.c_str(), geographic ? &wgs84 : nullptr, wkbUnknown, layerOptions);
        CSLDestroy(layerOptions);
        bool ok = layer != nullptr;
        bool dxf = o_.format == "DXF";
        if (ok && !dxf) {
            // The columns of ours go only where no file says what the records hold.
            for (const char* name : {"Name", "objekt", "schluessel", "symbol", "winkel"}) {
                // An attribute of the name keeps its own spelling and values; the column of ours gives way.
                bool taken = schema_.present || std::any_of(fieldNames.begin(), fieldNames.end(), [&](const Column& f) {
                                 return EQUAL(f.name.c_str(), name);
                             });
                if (taken) continue;
                own_.insert(name);
                OGRFieldDefn fd(name, std::strcmp(name, "symbol") == 0 ? OFTInteger
                                      : std::strcmp(name, "winkel") == 0 ? OFTReal
                                                                          : OFTString);
                ok = ok && layer->CreateField(&fd) == OGRERR_NONE;
            }
            for (const Column& c : fieldNames) {
                OGRFieldDefn fd(c.name.c_str(), c.type);
                fd.SetSubType(c.subType);
                fd.SetWidth(c.width);
                fd.SetPrecision(c.precision);
                ok = ok && layer->CreateField(&fd) == OGRERR_NONE;
            }
        }
        int count = 0;
        for (Feature& f : features) {
            if (!ok) break;
            if (toWgs84 && f.geometry && f.geometry->transform(toWgs84.get()) != OGRERR_NONE) {
                ok = false;
                break;
            }
            roundTo(f.geometry.get(), o_.resolution);
            OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
            if (f.geometry) feature->SetGeometryDirectly(f.geometry.release());
            std::string style = f.style;
            if (!f.text.empty()) {
                char label[64];
                std::snprintf(label, sizeof label, ",a:%.2f,s:%.3fg)", f.angle, f.size > 0 ? f.size : 1.0);
                style = "LABEL(f:\"Arial\",t:\"" + quotedLabel(f.text) + "\"" + label;
            }
            if (!style.empty()) feature->SetStyleString(style.c_str());
            if (dxf) {
                int16_t keys[200];
                int n = 200;
                std::string layerName = "0";
                if (DBreturnObjectKeys(f.object, &n, keys) == 0 && n > 0) layerName = std::to_string(keys[0]);
                feature->SetField("Layer", layerName.c_str());
                if (!f.text.empty()) feature->SetField("Text", f.text.c_str());
            } else {
                fill(feature, f);
            }
            ok = layer->CreateFeature(feature) == OGRERR_NONE;
            OGRFeature::DestroyFeature(feature);
            ++count;
        }
        GDALClose(ds);
        std::string why;
        if (ok && CPLGetLastErrorType() < CE_Failure) {
            vsi_l_offset size = 0;
            GByte* bytes = VSIGetMemFileBuffer(inMemory.c_str(), &size, FALSE);
            if (bytes && writeWhole(o_.path, bytes, static_cast<std::size_t>(size), why)) {
                *written = count;
                return 0;
            }
            if (!bytes) why = "no output";
        } else {
            why = CPLGetLastErrorMsg();
        }
        return fail(ctx_, 9, o_.path + (why.empty() ? "" : ": " + why)), -1;
    }

private:
    void add(std::vector<Feature>& out, DBObject* o, std::unique_ptr<OGRGeometry> g, std::string style) {
        if (!g || g->IsEmpty()) return;
        if (o_.polygon) {
            if (!g->Intersects(o_.polygon.get())) return;
            if (o_.clip) {
                std::unique_ptr<OGRGeometry> cut(g->Intersection(o_.polygon.get()));
                if (!cut || cut->IsEmpty()) return;
                // A cut area keeps only its areal parts; its new edge along the polygon closes it.
                if (wkbFlatten(g->getGeometryType()) == wkbPolygon || wkbFlatten(g->getGeometryType()) == wkbMultiPolygon) {
                    if (wkbFlatten(cut->getGeometryType()) == wkbGeometryCollection) {
                        auto polys = std::make_unique<OGRMultiPolygon>();
                        for (auto* part : *cut->toGeometryCollection())
                            if (wkbFlatten(part->getGeometryType()) == wkbPolygon) polys->addGeometry(part);
                        cut = std::move(polys);
                    }
                    if (o_.closeAreas) cut->closeRings();
                }
                g = std::move(cut);
            }
        }
        Feature f;
        f.object = o;
        f.geometry = std::move(g);
        f.style = std::move(style);
        out.push_back(std::move(f));
    }

    // One feature per object and kind of geometry, as the shapefile record it may have come from: its line
    // strings as one (multi-)line, its areas as one (multi-)polygon, its symbols as one (multi-)point; every
    // text a feature with its label. An object without elements is a feature without geometry.
    void collect(DBObject* o, std::vector<Feature>& out) {
        std::vector<const DBString*> lines, areas;
        std::string linePen, areaStyle;
        bool any = false;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            any = true;
            StringSettings ss{};
            if (DBreturnStringSettings(s, &ss) != 0) continue;
            DrawStyle line = lineStyle(ss);
            std::string pen = "PEN(c:" + hex(rgbOf(line)) + ",w:" + std::to_string(line.width / 100.0).substr(0, 4) + "mm)";
            if (ss.dka) {
                if (areas.empty()) areaStyle = "BRUSH(fc:" + hex(rgbOf(fillStyle(ss)), 0xC0) + ");" + pen;
                areas.push_back(s);
            } else {
                if (lines.empty()) linePen = pen;
                lines.push_back(s);
            }
        }
        if (!areas.empty()) {
            auto g = areaGeometry(areas);
            if (g && o_.closeAreas) g->closeRings();
            add(out, o, std::move(g), areaStyle);
        }
        if (!lines.empty()) add(out, o, lineGeometry(lines), linePen);
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            any = true;
            TextSettings ts{};
            if (DBreturnTextSettings(t, &ts) != 0) continue;
            char buffer[2048] = "";
            DBreturnExpandedText(t, buffer, sizeof buffer);
            std::size_t before = out.size();
            add(out, o, std::make_unique<OGRPoint>(ts.x, ts.y), "");
            if (out.size() > before) {
                out.back().text = buffer;
                out.back().angle = ts.angle * 180.0 / M_PI;
                PlanSettings ps{};
                double planScale = DBreturnPlanSettings(DBplanOfObject(o), &ps) == 0 && ps.scale > 0 ? ps.scale : 1000;
                out.back().size = ts.size * 0.00001 * planScale;  // metres on the ground
            }
        }
        std::unique_ptr<OGRMultiPoint> points;
        SymbolSettings first{};
        for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
            any = true;
            SymbolSettings ss{};
            if (DBreturnSymbolSettings(y, &ss) != 0) continue;
            if (!points) {
                points = std::make_unique<OGRMultiPoint>();
                first = ss;
            }
            points->addGeometryDirectly(ss.dimension == 1 ? new OGRPoint(ss.x, ss.y, ss.z) : new OGRPoint(ss.x, ss.y));
        }
        if (points) {
            std::unique_ptr<OGRGeometry> g;
            // A record of a multipoint file is a multipoint also of one point, as GDAL reads it.
            bool multi = wkbFlatten(schema_.geometry) == wkbMultiPoint;
            if (points->getNumGeometries() == 1 && !multi)
                g.reset(points->getGeometryRef(0)->clone());
            else
                g = std::move(points);
            std::size_t before = out.size();
            add(out, o, std::move(g), "SYMBOL(id:\"ogr-sym-0\")");
            if (out.size() > before) {
                out.back().symbol = first.number;
                out.back().angle = first.angle * 180.0 / M_PI;
            }
        }
        if (!any && !o_.polygon && o_.format != "DXF") {
            Feature f;
            f.object = o;
            out.push_back(std::move(f));
        }
    }

    // The field type of an information element's kind: numbers stay numbers for the reader of the file, and
    // in GeoJSON a table's dates dates.
    static OGRFieldType fieldTypeOf(int kind, bool dates = false) {
        kind &= 0xFF;
        if (kind >= INFO_SHORT && kind <= INFO_BYTE) return OFTInteger64;
        if (dates && kind == kDateKind) return OFTDate;
        return kind == INFO_DOUBLE ? OFTReal : OFTString;
    }

    // Every attribute name, in the order the objects first carry them, with the type that holds all its
    // values: integers, else reals, else texts (dates in GeoJSON).
    void attributeNames(DBObject* o, std::vector<Column>& names, bool dates) {
        for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i)) {
            InfoSettings is{};
            if (DBreturnInfoSettings(i, &is, 2) != 0) continue;
            if (is.name && *is.name) {
                OGRFieldType t = fieldTypeOf(is.kind, dates);
                auto at = std::find_if(names.begin(), names.end(), [&](const Column& c) { return c.name == is.name; });
                if (at == names.end())
                    names.push_back({is.name, t});
                else if (at->type != t)
                    at->type = at->type != OFTString && t != OFTString && at->type != OFTDate && t != OFTDate
                                   ? OFTReal
                                   : OFTString;
            }
            Free(is.name);
            Free(is.value);
        }
    }

    // The values of a GeoJSON feature, column by column: a column the object carries no value of is null.
    void fillColumns(OGRFeature* feature, const Feature& f) {
        OGRFeatureDefn* d = feature->GetDefnRef();
        for (int k = 0; k < d->GetFieldCount(); ++k) {
            const char* column = d->GetFieldDefn(k)->GetNameRef();
            if (own_.count(column)) continue;
            feature->SetFieldNull(k);
            DBInfo* i = DBinfoElementOfObjectByName(f.object, column);
            InfoSettings is{};
            if (!i || DBreturnInfoSettings(i, &is, 2) != 0) continue;
            OGRFieldType type = d->GetFieldDefn(k)->GetType();
            int kind = is.kind & 0xFF;
            char* number = fieldTypeOf(kind) != OFTString ? DBreturnAttributeValue(i, "$value") : nullptr;
            std::string text = number ? number
                               : (kind == INFO_TEXT || kind == kDateKind || kind == 33) && is.value
                                   ? std::string(static_cast<const char*>(is.value))
                                   : std::string();
            Free(number);
            Free(is.name);
            Free(is.value);
            int y = 0, m = 0, day = 0;
            if (type == OFTDate || type == OFTDateTime) {
                if (dateOf(text, y, m, day)) feature->SetField(k, y, m, day, 0, 0, 0, 0);
            } else if (type == OFTString || !text.empty()) {
                // A number that is none (an empty field) stays null.
                feature->SetField(k, text.c_str());
            }
        }
    }

    void fill(OGRFeature* feature, const Feature& f) {
        ObjectSettings os{};
        if (DBreturnObjectSettings(f.object, &os) == 0) {
            char id[32];
            std::snprintf(id, sizeof id, "%08X%08X", os.idFirst, os.idSecond);
            if (own_.count("objekt")) feature->SetField("objekt", id);
        }
        int16_t keys[200];
        int n = 200;
        if (DBreturnObjectKeys(f.object, &n, keys) == 0 && n > 0) {
            std::string k;
            for (int i = 0; i < n && i < 200; ++i) k += (i ? "/" : "") + std::to_string(keys[i]);
            if (own_.count("schluessel")) feature->SetField("schluessel", k.c_str());
        }
        if (!f.text.empty() && own_.count("Name")) feature->SetField("Name", f.text.c_str());
        if (f.symbol && own_.count("symbol")) feature->SetField("symbol", f.symbol);
        if ((!f.text.empty() || f.symbol) && own_.count("winkel")) feature->SetField("winkel", f.angle);
        if (o_.format == "GEOJSON") {
            fillColumns(feature, f);
            return;
        }
        for (DBInfo* i = DBfirstInfoElementOfObject(f.object); i; i = DBnextInfoElementOfObject(i)) {
            InfoSettings is{};
            if (DBreturnInfoSettings(i, &is, 2) != 0) continue;
            // A number is written as the language reads it; its bytes are the core's, in its own layout.
            char* number = fieldTypeOf(is.kind) != OFTString ? DBreturnAttributeValue(i, "$value") : nullptr;
            const char* text = number;
            if (!number && (is.kind == 1 || is.kind == 12 || is.kind == 33))
                text = static_cast<const char*>(is.value);
            if (is.name && text) feature->SetField(is.name, text);
            Free(number);
            Free(is.name);
            Free(is.value);
        }
    }

    WorkFile* ctx_;
    Options& o_;
    std::set<std::string> own_; // the columns of ours that the layer has
    SourceSchema schema_;       // of the file the objects came from (GeoJSON)
};

} // namespace
} // namespace tervalo::core::plot

using namespace tervalo::core::plot;

extern "C" __attribute__((visibility("default"))) int tervalo_ogrWrite(const OgrRequest* r) {
    if (!r || !r->ctx || !r->format || !r->path) return -1;
    try {
        Options o;
        o.format = r->format;
        o.path = r->path;
        o.resolution = r->resolution;
        o.closeAreas = r->closeAreas != 0;
        o.crs = r->crs ? r->crs : "";
        if (r->polygon && r->polygonPoints >= 3) {
            auto ring = new OGRLinearRing;
            for (int i = 0; i < r->polygonPoints; ++i) ring->addPoint(r->polygon[2 * i], r->polygon[2 * i + 1]);
            ring->closeRings();
            auto poly = std::make_unique<OGRPolygon>();
            poly->addRingDirectly(ring);
            o.polygon = std::move(poly);
            o.clip = r->clip != 0;
        }
        std::vector<DBObject*> objects(r->objects, r->objects + r->count);
        OgrExport e(r->ctx, o);
        int written = 0;
        int rc = e.run(objects, &written);
        if (r->written) *r->written = written;
        return rc;
    } catch (...) {
        fail(r->ctx, 9, r->path);
        return -1;
    }
}
