// LoadArea and PlanBorders: the loading of a layer's plan files for a range, and the borders of its files.
//
// A layer is a folder of plan files under the plan root ("PLM$DBB") and is held in the work file as one
// segment. The layer's converter (FORMAT/, default "DBB") enumerates the folder's files with their extents;
// LoadArea reads each file that meets the range and whose plan the segment does not hold yet, and records the
// range it loaded in the segment's information record "EXTENT", so that a later request inside that range
// reads nothing. Plans already in a segment are never replaced here; only UNLOAD removes them.
//
// What LoadArea promises beyond that: a file that fails to read is reported and counted (the result is the
// count) and the other files still load; the "EXTENT" record is stored only when every file of the layer in
// the range was read, so that a failed file is tried again by the next request for that range; a range with
// a value that is no number is refused before anything is loaded.
//
// The state of one run (the range, the request, the border graphics) lives in the run's own records, handed
// to the converter's enumeration as its user data; only the counter of border rectangles is kept across runs.
// A run takes the core lock (DBenterDatabase) for its reads the first time it reads a file and leaves it at
// its end.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "ausk.h"
#include "support/planframes.h"

namespace ausk {
namespace {

constexpr const char* kSection = "LoadArea";
constexpr int kMaxFormats = 100;

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}
bool hasSeparator(const std::string& s) {
    return s.find_first_of("\\/") != std::string::npos;
}
void closeWithSeparator(std::string& s) {
    if (!s.empty() && !isSeparator(s.back())) s += '\\';
}

std::string planRoot(WorkFile* ctx) {
    char value[CORE_PATH_MAX] = "";
    char full[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$DBB", value, "", 8);
    if (SYSfullPath("PLM$DBB", "", "", "", full, DBgetPath(0), value, 0, sizeof full) != 0) return value;
    return full;
}

// The text of an information record, up to its terminating zero; empty when there is none.
std::string recordText(const DBItem* item, const char* name, int room) {
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return {};
    std::vector<char> value(static_cast<std::size_t>(room) + 1, '\0');
    char recordName[64];
    int nameLength = sizeof recordName;
    int valueLength = room;
    if (DBreturnInformationRecord(r, recordName, &nameLength, value.data(), &valueLength) != 0) return {};
    value[static_cast<std::size_t>(room)] = '\0';
    return value.data();
}

bool folderExists(const std::string& folder) {
    char resolved[CORE_PATH_MAX];
    if (SYSresolvePath(folder.c_str(), resolved, sizeof resolved, 1) != 0) return false;
    struct stat st {};
    return ::stat(resolved, &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- the load run ----

struct AreaLoadRequest {
    const ConverterDescriptor* descriptor = nullptr;
    int argc = 0;
    char** argv = nullptr;
    int updateFlag = 0;
    int keepUnchanged = 0;
    DBSegment* segment = nullptr;
    int failures = 0;
    int entered = 0;
    int onlyOneFile = 0;
    int select = 0;
    std::string pattern = "*";
    bool negated = false;
    // The range of the run, and whether the work file has a coordinate system of its own; then geo holds
    // the range as a box in geographic degrees.
    Range range;
    bool geographic = false;
    Range geo;
    bool stopped = false; // ONLY_1_FILE ended the enumeration
};

bool meets(const Range& r, double xmin, double ymin, double xmax, double ymax) {
    return !(r.xlow > xmax || r.xhigh < xmin || r.ylow > ymax || r.yhigh < ymin);
}

// The plan a file gave when it was loaded: some formats name the plan after the file with its extension.
DBPlan* loadedPlanOf(WorkFile* ctx, DBSegment* segment, const std::string& planName, const char* format) {
    if (DBPlan* p = DBplanOfSegmentByName(segment, planName.c_str())) return p;
    const ConverterDescriptor* d = format && *format ? DBgetConvertProcedures(ctx, format) : nullptr;
    if (!d || !d->name) return nullptr;
    // The format's name is its files' extension too ("SHP"); the descriptor's list names further ones.
    std::string list = d->name;
    if (d->extensions) list = list + ";" + d->extensions;
    for (char& c : list)
        if (c == ';') c = ',';
    for (const std::string& ext : ausk_items(list))
        if (DBPlan* p = DBplanOfSegmentByName(segment, (planName + "." + ext).c_str())) return p;
    return nullptr;
}

// The range as a box in geographic degrees, from its four corners in the work file's system. A corner
// that fails keeps its value, as the box is only a coarse first test.
Range geographicRange(const char* system, const Range& r) {
    double xs[4] = {r.xlow, r.xlow, r.xhigh, r.xhigh};
    double ys[4] = {r.ylow, r.yhigh, r.ylow, r.yhigh};
    for (int i = 0; i < 4; ++i) SYStransformCoordinateExtern(system, "EPSG::4326", nullptr, xs + i, ys + i, 1, 0, 0);
    Range g;
    g.xlow = std::min(xs[0], xs[1]);
    g.xhigh = std::max(xs[2], xs[3]);
    g.ylow = std::min(ys[0], ys[2]);
    g.yhigh = std::max(ys[1], ys[3]);
    return g;
}

void makeOpenWhenFitting(WorkFile* ctx, DBPlan* plan, const PlanSettings& ps) {
    if (!DBgetOpenPlan(ctx) || (ps.flags & PLAN_WRITABLE)) DBsetOpenPlan(ctx, plan);
}

int ausk_loadFileCallback(const PlanSettings* p, void* data, WorkFile* ctx) {
    auto* r = static_cast<AreaLoadRequest*>(data);
    if (!p || !r) return 0;
    // A file that names a coordinate system gives its extent in geographic degrees.
    if (!p->crs[0]) {
        if (!meets(r->range, p->xmin, p->ymin, p->xmax, p->ymax)) return 0;
    } else if (r->geographic) {
        if (!meets(r->geo, p->xmin, p->ymin, p->xmax, p->ymax)) return 0;
    } else {
        std::string crs(p->crs, strnlen(p->crs, sizeof p->crs));
        double xs[4] = {p->xmin, p->xmax, p->xmax, p->xmin};
        double ys[4] = {p->ymin, p->ymin, p->ymax, p->ymax};
        // A corner outside the file's system leaves its extent open: it reaches over all positive values.
        Range e{DBL_MIN, DBL_MIN, DBL_MAX, DBL_MAX};
        if (SYStransformCoordinateExtern("EPSG::4326", crs.c_str(), nullptr, xs, ys, 4, 0, 0) == 0)
            e = Range{std::min({xs[0], xs[1], xs[2], xs[3]}), std::min({ys[0], ys[1], ys[2], ys[3]}),
                      std::max({xs[0], xs[1], xs[2], xs[3]}), std::max({ys[0], ys[1], ys[2], ys[3]})};
        if (!meets(r->range, e.xlow, e.ylow, e.xhigh, e.yhigh)) return 0;
    }
    if (!r->descriptor || !r->descriptor->conv_read) {
        ++r->failures;
        SYSmessageEx(ctx, kSection, 12, MSG_ERROR, nullptr, p->name);
        return 0;
    }
    std::string name = p->name;
    std::size_t cut = name.find_last_of("\\/");
    std::string planName = cut == std::string::npos ? name : name.substr(cut + 1);
    if (DBPlan* loaded = loadedPlanOf(ctx, r->segment, planName, p->format)) {
        PlanSettings ps{};
        DBreturnPlanSettings(loaded, &ps, 1);
        makeOpenWhenFitting(ctx, loaded, ps);
        if (r->onlyOneFile) {
            r->stopped = true;
            return 1;
        }
        return 0;
    }
    std::string directory = p->directory;
    std::string file = name;
    std::string directoryArgument = directory;
    if (name.rfind("..\\", 0) == 0 || name.rfind(".\\", 0) == 0 || name.rfind("../", 0) == 0 ||
        name.rfind("./", 0) == 0) {
        file = directory;
        closeWithSeparator(file);
        file += name;
        directoryArgument.clear();
    }
    std::string upper = directoryArgument.empty() ? file : directoryArgument + file;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    bool matches = SYSmatch(r->pattern.c_str(), upper.c_str()) != 0;
    if (matches == r->negated) return 0;
    if (!r->entered) {
        DBenterDatabase(ctx, 0);
        r->entered = 1;
    }
    bool recording = DBtransactionLevel(ctx) != 0;
    if (recording) DBtransactionDump(ctx, 2, 0, 0, 0, 0);
    std::intptr_t got =
        r->descriptor->conv_read(r->argc, r->argv, r->descriptor, file.c_str(), directoryArgument.c_str(),
                                 r->updateFlag, ctx, nullptr, r->segment, 0, 0, 0, 0);
    if (recording) DBtransactionDump(ctx, 2, 1, 0, 0, 0);
    DBPlan* plan = got > 0xFFFF ? DBcast<DBPlan>(reinterpret_cast<DBItem*>(got)) : nullptr;
    if (!plan) {
        ++r->failures;
        std::string where = directory;
        closeWithSeparator(where);
        where += name;
        SYSmessageEx(ctx, "LoadDBB", 38, r->updateFlag ? MSG_ERROR : MSG_WARNING, nullptr, where.c_str(),
                     r->descriptor->name ? r->descriptor->name : "");
        return 0;
    }
    cmdlib_runPlanBackup(plan);
    DBdoEvents(9, ctx, plan, nullptr, nullptr);
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps, 1);
    makeOpenWhenFitting(ctx, plan, ps);
    if (r->select) DBaddSelectSegment(ctx, plan);
    if (r->keepUnchanged && !(ps.flags & PLAN_WRITABLE)) {
        ps.flags = static_cast<uint8_t>(ps.flags & ~PLAN_MODIFIED);
        DBmodifyPlanSettings(plan, PLM_FLAGS, &ps, 1);
    }
    if (r->onlyOneFile) {
        r->stopped = true;
        return 1;
    }
    return 0;
}

// ---- borders ----

// Display rectangles go into one display object until it holds this many.
constexpr int kRectanglesPerObject = 100;
int g_rectangles = 0; // kept across runs, as the display object it counts for may be

struct BorderRequest {
    int addObjects = 0;
    DBPlan* plan = nullptr;
    DBObject* object = nullptr;
    DBString* string = nullptr;
    double xmin = DBL_MAX, ymin = DBL_MAX, xmax = -DBL_MAX, ymax = -DBL_MAX;
    int files = 0;
};

void startDisplayObject(WorkFile* ctx, BorderRequest& b) {
    b.object = DBnewDisplayObject(ctx);
    b.string = b.object ? DBaddString(b.object, 0, 1, 0) : nullptr;
}

int ausk_borderCallback(const PlanSettings* p, void* data, WorkFile* ctx) {
    auto* b = static_cast<BorderRequest*>(data);
    if (!p || !b) return 0;
    ++b->files;
    b->xmin = std::min(b->xmin, p->xmin);
    b->ymin = std::min(b->ymin, p->ymin);
    b->xmax = std::max(b->xmax, p->xmax);
    b->ymax = std::max(b->ymax, p->ymax);
    if (b->addObjects && b->plan) {
        b->object = DBaddObject(b->plan, nullptr, 0);
        b->string = b->object ? DBaddString(b->object, 0, 1, 0) : nullptr;
        if (b->object)
            DBaddText(b->object, 0, (p->xmin + p->xmax) / 2, (p->ymin + p->ymax) / 2, 0, 0, 0, 0, 1, 100, 0,
                      p->name, nullptr, 0, 3);
    } else if (++g_rectangles > kRectanglesPerObject || !b->string) {
        startDisplayObject(ctx, *b);
        g_rectangles = 0;
    }
    if (b->string) {
        const double corners[5][2] = {{p->xmin, p->ymin},
                                      {p->xmax, p->ymin},
                                      {p->xmax, p->ymax},
                                      {p->xmin, p->ymax},
                                      {p->xmin, p->ymin}};
        for (int i = 0; i < 5; ++i) {
            double xyz[3] = {corners[i][0], corners[i][1], 0};
            DBaddPointExisting(b->string, xyz, i == 0 ? 3 : 1, 0, 0, 0);
        }
    }
    if (b->object) {
        std::string count = std::to_string(p->objectCount);
        DBaddInfo(b->object, "CNT", count.c_str(), static_cast<int>(count.size() + 1), 1);
    }
    return 0;
}

// ---- arguments ----

struct Formats {
    std::string text = "DBB";
    std::vector<const ConverterDescriptor*> descriptors;
    const ConverterDescriptor* forLayer(std::size_t i) const {
        if (descriptors.empty()) return nullptr;
        return descriptors[std::min(i, descriptors.size() - 1)];
    }
};

Formats readFormats(WorkFile* ctx, int argc, char** argv) {
    Formats f;
    if (const char* v = SYShasValueSwitchText(argc, argv, "FORMAT"); v && *v) f.text = v;
    for (const std::string& name : ausk_items(f.text)) {
        if (f.descriptors.size() >= static_cast<std::size_t>(kMaxFormats)) break;
        f.descriptors.push_back(DBgetConvertProcedures(ctx, name.c_str()));
    }
    if (f.descriptors.empty()) f.descriptors.push_back(nullptr);
    return f;
}

int enumerationFlags(int argc, char** argv, const char* bordersSwitch) {
    int flags = 0;
    if (SYShasSwitch(argc, argv, bordersSwitch)) flags |= 8;
    if (SYShasSwitch(argc, argv, "DATABORDERS")) flags |= 0x100;
    return flags;
}

// A coordinate of the range form: the whole word must be a finite number.
bool readCoordinate(const char* text, double& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return end != text && *end == '\0' && errno != ERANGE && std::isfinite(out);
}

void order(Range& r) {
    if (r.xlow > r.xhigh) std::swap(r.xlow, r.xhigh);
    if (r.ylow > r.yhigh) std::swap(r.ylow, r.yhigh);
}

void unload(WorkFile* ctx, const char* layers) {
    for (const std::string& name : ausk_items(layers)) {
        Layer l;
        ausk_resolveLayer(name.c_str(), ctx, l, false);
        if (!l.segment) continue;
        if (DBfirstPlanOfSegment(l.segment)) {
            SYSclearSegment(ctx, l.segment, 1);
            ausk_setDisplayTransformationToPlans(ctx);
        }
        ausk_storeExtent(l.segment, 1, 0, 0, 0);
    }
}

std::string layerFilter(DBSegment* segment, bool& negated) {
    negated = false;
    char* v = DBreturnAttributeValue(segment, "$inf.FILTER");
    std::string f = v ? v : "";
    Free(v);
    if (f.empty()) return "*";
    if (f[0] == '^') {
        negated = true;
        if (f.size() > 2 && f[1] == '(' && f.back() == ')') return f.substr(2, f.size() - 3);
        return f.substr(1);
    }
    return f;
}

int updateFlagOf(int argc, char** argv, const ConverterDescriptor* d) {
    return (!SYShasSwitch(argc, argv, "RO") && d && d->conv_write) ? 1 : 0;
}

int loadRange(WorkFile* ctx, int argc, char** argv, const Formats& formats, const Range& requested,
              const Range& widened) {
    AreaLoadRequest base;
    base.argc = argc;
    base.argv = argv;
    base.keepUnchanged = SYShasSwitch(argc, argv, "NOCHANGE") ? 1 : 0;
    base.onlyOneFile = SYShasSwitch(argc, argv, "ONLY_1_FILE") ? 1 : 0;
    base.select = SYShasSwitch(argc, argv, "SELECT") ? 1 : 0;
    base.range = widened;
    int flags = enumerationFlags(argc, argv, "PLANBORDERS");
    int failures = 0;
    bool entered = false;
    std::size_t index = 0;
    for (const std::string& name : ausk_items(argv[0])) {
        const ConverterDescriptor* d = formats.forLayer(index++);
        if (!d || !d->conv_read) {
            SYSmessageEx(ctx, kSection, 8, MSG_ERROR, nullptr, formats.text.c_str());
            continue;
        }
        Layer layer;
        ausk_resolveLayer(name.c_str(), ctx, layer, true);
        if (!layer.segment) {
            SYSmessageEx(ctx, kSection, 15, MSG_ERROR, nullptr, name.c_str());
            ++failures;
            continue;
        }
        if (ausk_extentCovers(layer.segment, requested.xlow, requested.ylow, requested.xhigh,
                              requested.yhigh)) {
            DBmodifySegmentSelectability(layer.segment, 1);
            continue;
        }
        if (!folderExists(layer.directory)) {
            SYSmessageEx(ctx, kSection, 16, MSG_ERROR, nullptr, name.c_str(), layer.directory.c_str());
            ++failures;
            continue;
        }
        AreaLoadRequest r = base;
        r.descriptor = d;
        r.updateFlag = updateFlagOf(argc, argv, d);
        r.segment = layer.segment;
        r.pattern = layerFilter(layer.segment, r.negated);
        r.geographic = DBgetCoordSys(ctx) && *DBgetCoordSys(ctx);
        if (r.geographic) r.geo = geographicRange(DBgetCoordSys(ctx), widened);
        EnumerateRange box;
        box.flags = r.geographic ? 0 : 1;
        box.xlow = widened.xlow;
        box.ylow = widened.ylow;
        box.xhigh = widened.xhigh;
        box.yhigh = widened.yhigh;
        if (d->conv_enumerate)
            d->conv_enumerate(layer.directory.c_str(), d, ctx, ausk_loadFileCallback, &r, 0, flags,
                              reinterpret_cast<std::intptr_t>(&box), layer.segment, argc, argv);
        entered = entered || r.entered;
        failures += r.failures;
        // A range with a file that failed, or one that ONLY_1_FILE cut short, is not complete: the next
        // request for it must try again.
        if (r.failures == 0 && !r.stopped)
            ausk_storeExtent(layer.segment, widened.xlow, widened.ylow, widened.xhigh, widened.yhigh);
        DBmodifySegmentSelectability(layer.segment, 1);
        ausk_setDisplayTransformationToPlans(ctx);
    }
    if (entered) DBleaveDatabase(ctx, 0);
    return failures;
}

// The range around a point: none when the point belongs to a loaded element already.
bool pointRange(WorkFile* ctx, const char* ref, Range& out) {
    auto* point = DBcast<DBPoint>(SYSparseObjectRef(ctx, ref, PT_POINT));
    if (!point) return false;
    PointSettings ps{};
    if (DBreturnPointSettings(point, &ps, 1) != 0) return false;
    DBPoint* hits[2] = {point, nullptr};
    int count = 1;
    DBidentifyObjectUsingKnots(ctx, ps.x, ps.y, 1e-9, &count, hits, 0x803f, nullptr);
    if (count > 0) return false;
    out = Range{ps.x - 1, ps.y - 1, ps.x + 1, ps.y + 1};
    return true;
}

// A corner picked by the user; false when cancelled.
bool pickCorner(WorkFile* ctx, int message, double& x, double& y) {
    if (char* text = SYSmessage(ctx, kSection, message)) {
        SYSinformationBoxText(ctx, text);
        Free(text);
    }
    int status = DBgetCoordinates(ctx, &x, &y, nullptr);
    return status != 0 && status != 5;
}

// The first format's converter when it can both read and list a layer's files; none, with the message.
const ConverterDescriptor* listingReader(WorkFile* ctx, const Formats& formats) {
    const ConverterDescriptor* d = formats.forLayer(0);
    if (!d || !d->conv_read) {
        SYSmessageEx(ctx, kSection, 8, MSG_ERROR, nullptr, formats.text.c_str());
        return nullptr;
    }
    if (!d->conv_enumerate) {
        SYSmessageEx(ctx, kSection, 2, MSG_ERROR, nullptr, formats.text.c_str());
        return nullptr;
    }
    return d;
}

int interactive(WorkFile* ctx, int argc, char** argv, const Formats& formats) {
    const ConverterDescriptor* d = listingReader(ctx, formats);
    if (!d) return 1;
    Layer layer;
    ausk_resolveLayer(argv[0], ctx, layer, true);
    if (!layer.segment) {
        SYSmessageEx(ctx, kSection, 15, MSG_ERROR, nullptr, argv[0]);
        return 1;
    }
    int flags = enumerationFlags(argc, argv, "PLANBORDERS");
    BorderRequest borders;
    borders.plan = DBgetOpenPlan(ctx);
    startDisplayObject(ctx, borders);
    SYSinformationBox(ctx, 3, 40);
    SYSinformationBoxShow(ctx, 1);
    if (char* text = SYSmessage(ctx, kSection, 4)) {
        SYSinformationBoxText(ctx, text);
        Free(text);
    }
    d->conv_enumerate(layer.directory.c_str(), d, ctx, ausk_borderCallback, &borders, 0, flags, 0,
                      layer.segment, argc, argv);
    if (borders.xmax < borders.xmin) {
        SYSmessageEx(ctx, kSection, 14, MSG_WARNING, nullptr, layer.directory.c_str());
        SYSinformationBoxShow(ctx, 0);
        return 1;
    }
    double cx = (borders.xmin + borders.xmax) / 2, cy = (borders.ymin + borders.ymax) / 2;
    double hw = (borders.xmax - borders.xmin) / 2, hh = (borders.ymax - borders.ymin) / 2;
    DBzoomAbsolut(ctx, hw, hh, -2);
    DBmoveAbsolut(ctx, cx, cy, -2);
    IOsetDisplayTransformation(DBgetIOpipes(ctx), cx, cy, hw, hh, -2);
    Range r;
    if (!pickCorner(ctx, 3, r.xlow, r.ylow)) {
        SYSinformationBoxShow(ctx, 0);
        return 0;
    }
    DBnewDisplayMarker(ctx, r.xlow, r.ylow, 15);
    if (pickCorner(ctx, 5, r.xhigh, r.yhigh)) {
        DBnewDisplayVector(ctx, r.xlow, r.ylow, r.xhigh, r.ylow, 5, 1, 0, 0);
        DBnewDisplayVector(ctx, r.xhigh, r.ylow, r.xhigh, r.yhigh, 5, 1, 0, 0);
        DBnewDisplayVector(ctx, r.xhigh, r.yhigh, r.xlow, r.yhigh, 5, 1, 0, 0);
        DBnewDisplayVector(ctx, r.xlow, r.yhigh, r.xlow, r.ylow, 5, 1, 0, 0);
        DBnewDisplayMarker(ctx, r.xlow, r.ylow, 15);
    } else {
        r.xhigh = r.xlow;
        r.yhigh = r.ylow;
    }
    order(r);
    if (char* text = SYSmessage(ctx, kSection, 6)) {
        SYSinformationBoxText(ctx, text);
        Free(text);
    }
    AreaLoadRequest request;
    request.descriptor = d;
    request.argc = argc;
    request.argv = argv;
    request.updateFlag = updateFlagOf(argc, argv, d);
    request.keepUnchanged = SYShasSwitch(argc, argv, "NOCHANGE") ? 1 : 0;
    request.onlyOneFile = SYShasSwitch(argc, argv, "ONLY_1_FILE") ? 1 : 0;
    request.select = SYShasSwitch(argc, argv, "SELECT") ? 1 : 0;
    request.segment = layer.segment;
    request.range = r;
    EnumerateRange box;
    box.flags = 1;
    box.xlow = r.xlow;
    box.ylow = r.ylow;
    box.xhigh = r.xhigh;
    box.yhigh = r.yhigh;
    d->conv_enumerate(layer.directory.c_str(), d, ctx, ausk_loadFileCallback, &request, 0, flags,
                      reinterpret_cast<std::intptr_t>(&box), layer.segment, argc, argv);
    if (request.entered) DBleaveDatabase(ctx, 0);
    SYSinformationBoxShow(ctx, 0);
    return request.failures & 0xFFFF;
}

} // namespace

// ---- layers and their segments ----

bool ausk_resolveLayer(const char* layerName, WorkFile* ctx, Layer& out, bool create) {
    out = Layer{};
    std::string n = layerName ? layerName : "";
    if (n.empty()) return false;
    bool bare = !hasSeparator(n);
    std::string root = bare ? planRoot(ctx) : std::string();
    if (bare) {
        if (DBSegment* s = cmdlib_findSegmentByDir(ctx, n.c_str())) {
            out.name = n;
            out.number = DBidFromSegment(s);
            out.segment = s;
            out.directory = root;
            closeWithSeparator(out.directory);
            out.directory += n;
            closeWithSeparator(out.directory);
            return true;
        }
    }
    char name[CMDLIB_LAYER_NAME_SIZE] = "";
    out.number = cmdlib_openGdvLayer(n.c_str(), name, ctx, bare ? root.c_str() : nullptr) & 0xFFFF;
    if (out.number == 0) out.number = 150;
    out.name = name[0] ? name : n;
    if (bare) {
        out.directory = root;
        closeWithSeparator(out.directory);
        out.directory += out.name;
        if (getEcho(ctx) & ECHO_VERBOSE)
            SYSmessageEx(ctx, kSection, 13, MSG_REPORT, nullptr, out.directory.c_str());
    } else if (isSeparator(n[0]) || n.find(':') != std::string::npos) {
        out.directory = n;
    } else {
        out.directory = planRoot(ctx);
        closeWithSeparator(out.directory);
        out.directory += n;
    }
    closeWithSeparator(out.directory);
    out.segment = DBsegmentFromID(ctx, out.number);
    if (!out.segment && create) out.segment = DBaddSegment(ctx, out.number);
    if (bare && out.number != 150 && out.segment && !DBfindInformationRecord(out.segment, "DIR"))
        DBaddInformationRecord(out.segment, "DIR", n.c_str(), static_cast<int>(n.size() + 1));
    return out.segment != nullptr;
}

int ausk_extentCovers(DBSegment* segment, double xlow, double ylow, double xhigh, double yhigh) {
    std::string text = recordText(segment, "EXTENT", 1000);
    if (text.empty()) return 0;
    double e[4];
    const char* p = text.c_str();
    for (double& v : e) {
        char* end = nullptr;
        v = std::strtod(p, &end);
        if (end == p) return 0;
        p = end;
    }
    return xlow >= e[0] && yhigh <= e[3] && xhigh <= e[2] && ylow >= e[1] ? 1 : 0;
}

void ausk_storeExtent(DBSegment* segment, double xlow, double ylow, double xhigh, double yhigh) {
    if (!segment) return;
    while (DBInfoRecord* r = DBfindInformationRecord(segment, "EXTENT"))
        if (DBdeleteInformationRecord(segment, r) != 0) break;
    if (xlow > xhigh) return;
    char text[200];
    std::snprintf(text, sizeof text, "%f %f %f %f", xlow, ylow, xhigh, yhigh);
    DBaddInformationRecord(segment, "EXTENT", text, static_cast<int>(std::strlen(text) + 1));
}

void ausk_clearLayerSegments(WorkFile* ctx, const char* layerList, int keep) {
    for (const std::string& name : ausk_items(layerList ? layerList : "")) {
        Layer l;
        ausk_resolveLayer(name.c_str(), ctx, l, false);
        if (l.segment && l.number != 0 && l.number != 150) SYSclearSegment(ctx, l.segment, keep == 0 ? 1 : 0);
    }
}

} // namespace ausk

using namespace ausk;

TERVALO_EXPORT CommandResult LoadArea(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "LoadArea", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    if (argc < 1 || !argv[0] || !*argv[0]) return 1;
    Formats formats = readFormats(ctx, argc, argv);
    if (SYShasSwitch(argc, argv, "UNLOAD")) {
        unload(ctx, argv[0]);
        return 0;
    }
    const char* second = argc >= 2 ? argv[1] : nullptr;
    bool rangeOrPoint = argc >= 2 && (std::strchr(argv[0], ',') || SYSgetNormalArg(argc, argv, 5) ||
                                      std::strncmp(second, "PTR_", 4) == 0 || !*second);
    if (!rangeOrPoint) return interactive(ctx, argc, argv, formats);
    Range requested;
    if (std::strncmp(second, "PTR_", 4) == 0) {
        if (!pointRange(ctx, second, requested)) return 0;
    } else {
        const char* words[4] = {second, argc > 2 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr,
                                argc > 4 ? argv[4] : nullptr};
        double v[4];
        for (int i = 0; i < 4; ++i) {
            if (!readCoordinate(words[i], v[i])) {
                SYSmessageEx(ctx, "LoadArea", 9, MSG_ERROR, nullptr, words[i] ? words[i] : "");
                return 1;
            }
        }
        requested = Range{v[0], v[1], v[2], v[3]};
    }
    order(requested);
    Range widened = requested;
    if (SYShasSwitch(argc, argv, "OVERSIZE")) {
        double w = (requested.xhigh - requested.xlow) / 2, h = (requested.yhigh - requested.ylow) / 2;
        widened = Range{requested.xlow - w, requested.ylow - h, requested.xhigh + w, requested.yhigh + h};
    }
    return CR_fromNumber(loadRange(ctx, argc, argv, formats, requested, widened));
}

TERVALO_EXPORT CommandResult PlanBorders(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "PlanBorders", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    if (argc < 1 || !argv[0] || !*argv[0]) return 1;
    Formats formats = readFormats(ctx, argc, argv);
    const ConverterDescriptor* d = listingReader(ctx, formats);
    if (!d) return 1;
    Layer layer;
    ausk_resolveLayer(argv[0], ctx, layer, true);
    BorderRequest borders;
    borders.addObjects = 1;
    borders.plan = DBgetOpenPlan(ctx);
    if (!borders.plan) startDisplayObject(ctx, borders);
    int flags = SYShasSwitch(argc, argv, "BORDERS") ? 8 : 0;
    d->conv_enumerate(layer.directory.c_str(), d, ctx, ausk_borderCallback, &borders, 0, flags, 0,
                      layer.segment, argc, argv);
    return 0;
}
