// ServeShapefile: a user's shapefile served as a layer of the web map and a feature type of the feature
// service in one step.
//
// The file is loaded into a segment of its own through the shapefile converter (Load FORMAT/SHP SEGMENT/n),
// which keeps the table's numbers and dates in their own kinds; the layer of the current plan type reads that
// segment as a preloaded layer (KindOfLayer 1 with its "Preload" record, so the enquiry's reload leaves it
// alone), and a class of the data model with the plan's key gets the table's columns and the geometry as its
// components. The capabilities then name the layer with the box of its data, and DescribeFeatureType types
// the columns as their values are kept. Whatever fails takes back what the command did so far: the loaded
// plan, its segment and the class.
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "capabilities.h"
#include "core.h"
#include "layers.h"
#include "support/conv/conv.h"
#include "wfs_common.h"

namespace webgate::ogc {

namespace {

constexpr const char* kSection = "ServeShapefile";

std::string variable(WorkFile* ctx, const std::string& name) {
    char b[4096] = "";
    DBgetVariableText(ctx, name.c_str(), b, "", 8);
    return b;
}

bool plainName(const std::string& s) {
    return !s.empty() && s.size() <= 40 && std::isalpha(static_cast<unsigned char>(s[0])) &&
           std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

// "EPSG:25832", "EPSG::25832" (any case) as "EPSG:25832"; empty for anything else.
std::string epsgName(const std::string& text) {
    if (text.size() < 6 || strncasecmp(text.c_str(), "EPSG:", 5) != 0) return {};
    std::string code = text.substr(text[5] == ':' ? 6 : 5);
    if (code.empty() || code.size() > 6 || code.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return "EPSG:" + code;
}

// The coordinate system the plan's import named: its "CRS" record, else the plan's own; empty when none.
std::string planSystem(DBPlan* plan) {
    for (DBInfoRecord* r = DBfirstInformationRecord(plan); r; r = DBnextInformationRecord(r)) {
        char name[201] = "", value[201] = "";
        int nameLength = 200, valueLength = 200;
        if (DBreturnInformationRecord(r, name, &nameLength, value, &valueLength) != 0) continue;
        value[valueLength >= 0 && valueLength <= 200 ? valueLength : 0] = 0;
        if (strcasecmp(name, "CRS") == 0 && *value) return value;
    }
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) == 0) return s.crs;
    return {};
}

std::vector<int16_t> keysOf(DBObject* o) {
    int16_t keys[200];
    int count = 200;
    if (DBreturnObjectKeys(o, &count, keys) != 0 || count <= 0) return {};
    return std::vector<int16_t>(keys, keys + std::min(count, 200));
}

// What the command made, taken back when a later step fails (the class is made last, when nothing can fail
// any more). A plan that was there before (the file loaded already) stays.
struct Made {
    DBSegment* segment = nullptr;
    DBPlan* plan = nullptr;
    DBObject* cls = nullptr;
    bool keep = false;
    bool existed = false;
    ~Made() {
        if (keep || existed) return;
        if (plan) DBdeletePlan(plan);
        if (segment) DBdeleteSegment(segment);
    }
};

// The shapefile a Load of the name with the path variable reads, as the shapefile import finds it: the name
// in the variable's folder, ".shp" by default.
std::string shapefilePath(WorkFile* ctx, const std::string& name, const char* pathVariable) {
    char value[CORE_PATH_MAX] = "", folder[CORE_PATH_MAX] = "", path[CORE_PATH_MAX] = "";
    if (pathVariable && *pathVariable) {
        DBgetVariableText(ctx, pathVariable, value, "", 8);
        if (SYSfullPath(pathVariable, "", "", "", folder, DBgetPath(0), value, 0) != 0)
            SYSstrlcpy(folder, value, sizeof folder);
    } else {
        SYSstrlcpy(folder, DBgetPath(0), sizeof folder);
    }
    std::string dir = folder;
    for (char& c : dir)
        if (c == '\\') c = '/';
    if (!dir.empty() && dir.back() != '/') dir += '/';
    if (SYSfullPath(nullptr, nullptr, name.c_str(), ".shp", path, dir.c_str(), dir.c_str(), 0, sizeof path) !=
        0)
        return {};
    struct stat st {};
    std::string found = path;
    if (stat(found.c_str(), &st) != 0 && stat((found + ".shp").c_str(), &st) == 0) found += ".shp";
    return found;
}

// Whether the objects of the plan carry a key of the class.
bool planOfClass(DBPlan* plan, const WfsClass& cls) {
    DBObject* o = DBfirstObjectOfPlan(plan);
    if (!o) return false;
    for (int16_t k : keysOf(o))
        if (std::find(cls.keys.begin(), cls.keys.end(), k) != cls.keys.end()) return true;
    return false;
}

// The segment (above 150) of a plan of that name whose objects carry a key of the class: what an earlier
// ServeShapefile of the file made and the work file kept.
DBSegment* servedSegment(WorkFile* ctx, const std::string& planName, const WfsClass& cls) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        int id = DBidFromSegment(s);
        if (id <= 150 || id >= 65000) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) != 0 || strcasecmp(ps.name, planName.c_str()) != 0) continue;
            DBObject* o = DBfirstObjectOfPlan(p);
            if (!o) continue;
            for (int16_t k : keysOf(o))
                if (std::find(cls.keys.begin(), cls.keys.end(), k) != cls.keys.end()) return s;
        }
    }
    return nullptr;
}

// The layer of the plan type that reads segment `number` as preloaded, appended to the layer list. It names
// the feature type it serves: in a segment it shares with other layers, its plan is the one that names it.
void addLayer(WorkFile* ctx, const std::string& planType, const std::string& layers, const std::string& layer,
              int number, const std::string& className) {
    if (DBSegment* s = DBsegmentFromID(ctx, number)) DBmodifySegmentSelectability(s, 1);
    std::string base = planType + ".Layer." + layer;
    DBsetVariableText(ctx, (base + ".Verzeichnis").c_str(), std::to_string(number).c_str(), 8);
    DBsetVariableText(ctx, (base + ".KindOfLayer").c_str(), "1", 8);
    DBsetVariableText(ctx, (base + ".Objektart").c_str(), className.c_str(), 8);
    DBsetVariableText(ctx, (planType + ".Layerliste").c_str(),
                      (layers.empty() ? layer : layers + "," + layer).c_str(), 8);
}

// The plan type of a work file that has none when it serves its first file.
constexpr const char* kOwnPlanType = "Auskunft.Planarten.Web";

// The map and feature services on the session's HTTP server (registering again changes nothing); the
// session's other services stay the user's choice (io_registerHttpService). The server itself is the user's
// to start, since it opens a port: without one running yet, the command says that nothing answers until then
// (a start-up file may serve its files before it starts the server).
void registerServices(WorkFile* ctx) {
    for (const char* service :
         {"OGC_WMS_SERVICE", "OGC_WMS_LANG_SERVICE", "OGC_WFS_SERVICE", "OGC_WFS_LAYER_SERVICE"}) {
        std::string line = std::string("io_registerHttpService ") + service;
        CR_free(SYSdispatchBefehl(ctx, line.c_str()));
    }
    if (IOhttpServerPort() == 0) SYSmessageEx(ctx, kSection, 4, MSG_WARNING);
}

CommandResult fail(WorkFile* ctx, int message) {
    SYSmessageEx(ctx, kSection, message, MSG_ERROR);
    return 1;
}

template <class... A> CommandResult fail(WorkFile* ctx, int message, const A&... args) {
    SYSmessageEx(ctx, kSection, message, MSG_ERROR, nullptr, args...);
    return 1;
}

CommandResult run(WorkFile* ctx, const std::string& name, const char* pathVariable,
                  const std::string& crsAsked, std::string layer, std::string className) {
    std::size_t slash = name.find_last_of("/\\");
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    if (file.size() > 4 && strcasecmp(file.c_str() + file.size() - 4, ".shp") == 0)
        file.resize(file.size() - 4);
    if (layer.empty()) layer = file;
    if (className.empty()) {
        className = file;
        if (!className.empty())
            className[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(className[0])));
    }
    if (!plainName(layer) || !plainName(className)) return fail(ctx, 3, layer.c_str(), className.c_str());

    // The plan type whose layers the web map serves; a work file without one gets its own.
    std::string planType = variable(ctx, "Auskunft.Planart");
    bool newPlanType = planType.empty() || planType == "Fehler";
    if (newPlanType) planType = kOwnPlanType;
    std::string layers = variable(ctx, planType + ".Layerliste");
    bool found = DBsegmentFromID(ctx, 65100) != nullptr;
    std::vector<WfsClass> classes;
    if (found) classes = wfs_classes(ctx, found);
    // One file, one plan: a plan that reads the file already (loaded before, or served in an earlier session
    // and kept by the work file) is the plan served; Load brings it in step with its file (a file changed
    // outside since is read anew).
    std::string shapePath = shapefilePath(ctx, name, pathVariable);
    DBPlan* reading = shapePath.empty() ? nullptr : conv_planReadingFile(ctx, shapePath, "SHP");
    auto quotedSwitch = [](const std::string& word) {
        char* q = SYSquoteArg(word.c_str());
        std::string out = q ? q : "";
        Free(q);
        return out;
    };
    std::string loadWords = quotedSwitch("NAME/" + name);
    if (loadWords.empty()) return fail(ctx, 9, name.c_str());
    if (pathVariable && *pathVariable) {
        std::string v = quotedSwitch(std::string("VARIABLE/") + pathVariable);
        if (v.empty()) return fail(ctx, 9, name.c_str());
        loadWords += " " + v;
    }
    if (reading) CR_free(SYSdispatchBefehl(ctx, ("Load FORMAT/SHP " + loadWords + " SILENT").c_str()));
    // Served before: the work file kept the plan and the class, while the layer is a setting of the session
    // that a start-up file may have set anew. The layer is then made again.
    const WfsClass* existing = nullptr;
    for (const WfsClass& c : classes)
        if (c.name == className) existing = &c;
    DBSegment* kept = nullptr;
    if (existing && reading && planOfClass(reading, *existing))
        kept = DBownerOfPlan(reading);
    else if (existing && !reading)
        kept = servedSegment(ctx, file + ".shp", *existing);
    int keptNumber = kept ? DBidFromSegment(kept) : 0;
    std::set<int> usedSegments;
    for (const std::string& l : wms_splitList(layers)) {
        std::vector<std::string> directories =
            wms_splitList(variable(ctx, planType + ".Layer." + l + ".Verzeichnis"));
        if (strcasecmp(l.c_str(), layer.c_str()) == 0) {
            if (keptNumber && directories.size() == 1 && std::atoi(directories[0].c_str()) == keptNumber) {
                registerServices(ctx);
                SYSmessageEx(ctx, kSection, 20, MSG_REPORT, nullptr, name.c_str(), layer.c_str(),
                             className.c_str());
                return 0;
            }
            return fail(ctx, 5, layer.c_str());
        }
        for (const std::string& d : directories)
            usedSegments.insert(std::atoi(d.c_str()));
    }
    if (existing && !kept) return fail(ctx, 7, className.c_str());
    if (kept) {
        if (newPlanType) {
            DBsetVariableText(ctx, "Auskunft.Planart", planType.c_str(), 8);
            SYSmessageEx(ctx, kSection, 23, MSG_REPORT, nullptr, planType.c_str());
        }
        if (reading && !DBfindInformationRecord(reading, "WFS.CLASS"))
            DBaddInformationRecord(reading, "WFS.CLASS", className.c_str(),
                                   static_cast<int>(className.size() + 1));
        addLayer(ctx, planType, layers, layer, keptNumber, className);
        registerServices(ctx);
        SYSmessageEx(ctx, kSection, 20, MSG_REPORT, nullptr, name.c_str(), layer.c_str(), className.c_str());
        return 0;
    }

    Made made;
    int number = 0;
    if (reading) {
        // The plan that reads the file, where it is; its layer reads its segment.
        made.existed = true;
        made.plan = reading;
        made.segment = DBownerOfPlan(reading);
        number = DBidFromSegment(made.segment);
        PlanSettings ps{};
        DBreturnPlanSettings(reading, &ps, 1);
        int others = 0;
        for (DBPlan* p = DBfirstPlanOfSegment(made.segment); p; p = DBnextPlanOfSegment(p))
            others += p != reading;
        SYSmessageEx(ctx, kSection, 21, MSG_REPORT, nullptr, shapePath.c_str(), ps.name, number, others);
    } else {
        // A segment of its own: the first free number above the demo's 150. Each switch one quoted word: a
        // name with blanks or quotes stays the one value.
        number = 151;
        while (number < 65000 && (DBsegmentFromID(ctx, number) || usedSegments.count(number)))
            ++number;
        if (number >= 65000) return fail(ctx, 8);
        CR_free(SYSdispatchBefehl(
            ctx, ("Load FORMAT/SHP " + loadWords + " SEGMENT/" + std::to_string(number)).c_str()));
        made.segment = DBsegmentFromID(ctx, number);
        made.plan = made.segment ? DBfirstPlanOfSegment(made.segment) : nullptr;
        if (!made.plan) return fail(ctx, 9, name.c_str());
    }

    // The system: the one its ".prj" names, or the one the user names for a file without; never a guess.
    std::string own = epsgName(planSystem(made.plan));
    if (own.empty() && !planSystem(made.plan).empty())
        return fail(ctx, 10, name.c_str(), planSystem(made.plan).c_str());
    if (own.empty()) {
        if (crsAsked.empty()) return fail(ctx, 11, name.c_str());
        own = crsAsked;
        DBaddInformationRecord(made.plan, "CRS", own.c_str(), static_cast<int>(own.size() + 1));
        SYSmessageEx(ctx, kSection, 12, MSG_WARNING, nullptr, name.c_str(), own.c_str());
    } else if (!crsAsked.empty() && crsAsked != own) {
        return fail(ctx, 13, name.c_str(), own.c_str(), crsAsked.c_str());
    }
    // The services draw and answer in one system; the data are served in it, never moved.
    std::string map = variable(ctx, "WMS.SRS");
    if (map.empty() || map == "Fehler") {
        std::string set = "EPSG::" + own.substr(5);
        DBsetVariableText(ctx, "WMS.SRS", set.c_str(), 8);
    } else if (epsgName(map) != own) {
        return fail(ctx, 14, name.c_str(), own.c_str(), map.c_str());
    }

    // The class takes the plan's key; a key another class has, or objects elsewhere carry, would mix
    // features of two tables, so the plan's objects get a free one instead.
    DBObject* first = DBfirstObjectOfPlan(made.plan);
    if (!first) return fail(ctx, 15, name.c_str());
    std::vector<int16_t> planKeys = keysOf(first);
    if (planKeys.empty()) return fail(ctx, 15, name.c_str());
    std::set<int> taken;
    for (const WfsClass& c : classes)
        for (int16_t k : c.keys)
            taken.insert(k);
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (DBidFromSegment(s) >= 65000) continue;
        for (DBObject* o = DBfirstObjectOfSegment(s); o; o = DBnextObjectOfSegment(o))
            if (DBplanOfObject(o) != made.plan)
                for (int16_t k : keysOf(o))
                    taken.insert(k);
    }
    int16_t key = planKeys.front();
    if (taken.count(key)) {
        int16_t fresh = 1;
        while (fresh < 32000 && taken.count(fresh))
            ++fresh;
        if (fresh >= 32000) return fail(ctx, 16);
        for (DBObject* o = DBfirstObjectOfPlan(made.plan); o; o = DBnextObjectOfPlan(o)) {
            DBaddObjectKeys(o, fresh);
            DBdeleteObjectKeys(o, 1, &key);
        }
        SYSmessageEx(ctx, kSection, 17, MSG_WARNING, nullptr, static_cast<int>(key), static_cast<int>(fresh));
        key = fresh;
    }

    // The columns, in the order the records carry them, and the kinds of geometry. A column whose name is
    // no plain name (no XML element name the answers could carry) is not served, and the command says which.
    std::vector<std::string> columns, leftOut;
    std::set<std::string> seen;
    bool strings = false, texts = false;
    int symbol = -1;
    long objects = 0;
    for (DBObject* o = DBfirstObjectOfPlan(made.plan); o; o = DBnextObjectOfPlan(o)) {
        ++objects;
        for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i)) {
            char n[256] = "", v[4096] = "";
            InfoSettings st{};
            st.name = n;
            st.nameCapacity = sizeof n;
            st.value = v;
            st.valueCapacity = sizeof v - 1;
            if (DBreturnInfoSettings(i, &st) != 0) continue;
            std::string column = n;
            if (column.empty() || seen.count(column)) continue;
            seen.insert(column);
            (plainName(column) ? columns : leftOut).push_back(column);
        }
        strings = strings || DBfirstStringElementOfObject(o) != nullptr;
        texts = texts || DBfirstTextElementOfObject(o) != nullptr;
        if (symbol < 0)
            if (DBSymbol* sy = DBfirstSymbolElementOfObject(o)) {
                SymbolSettings ss{};
                if (DBreturnSymbolSettings(sy, &ss) == 0) symbol = ss.number;
            }
    }

    // The data model's class segment, for a work file that has none yet.
    if (!found) {
        CR_free(SYSdispatchBefehl(ctx, "ClassInitStructures Web KEYS \"Web-Dienste\""));
        if (!DBsegmentFromID(ctx, 65100)) return fail(ctx, 6);
        SYSmessageEx(ctx, kSection, 24, MSG_REPORT, nullptr, "Web");
    }
    std::string create = "ClassCreate \"" + className + "\" \"" + std::to_string(key) + "\" \"\" SILENT";
    CR_free(SYSdispatchBefehl(ctx, create.c_str()));
    for (const WfsClass& c : wfs_classes(ctx, found))
        if (c.name == className) made.cls = c.object;
    if (!made.cls) return fail(ctx, 18, className.c_str());
    char id[40];
    std::snprintf(id, sizeof id, " ID/PTR_%lx", reinterpret_cast<unsigned long>(made.cls));
    auto component = [&](const std::string& element, const std::string& label) {
        std::string line = "AddAttribut ELN." + element + " " + label + id + " /FORCE /NOWARNINGS";
        CR_free(SYSdispatchBefehl(ctx, line.c_str()));
    };
    for (const std::string& c : columns)
        component("A" + c, c);
    if (strings) component("P", "Geometrie");
    if (symbol >= 0) component("S" + std::to_string(symbol), "Punkt");
    if (texts) component("T", "Text");

    // The layer: the plan type reads the segment as preloaded. The plan names its feature type, for the
    // inserts of the feature service.
    if (!DBfindInformationRecord(made.segment, "Preload"))
        DBaddInformationRecord(made.segment, "Preload", "0", 2);
    DBaddInformationRecord(made.plan, "WFS.CLASS", className.c_str(), static_cast<int>(className.size() + 1));
    if (newPlanType) {
        DBsetVariableText(ctx, "Auskunft.Planart", planType.c_str(), 8);
        SYSmessageEx(ctx, kSection, 23, MSG_REPORT, nullptr, planType.c_str());
    }
    addLayer(ctx, planType, layers, layer, number, className);
    registerServices(ctx);
    if (!leftOut.empty()) {
        std::string list;
        for (const std::string& c : leftOut)
            list += (list.empty() ? "" : ", ") + c;
        SYSmessageEx(ctx, kSection, 22, MSG_WARNING, nullptr, list.c_str());
    }

    made.keep = true;
    double box[4] = {0, 0, 0, 0};
    wms_layerExtent(ctx, layer, box);
    SYSmessageEx(ctx, kSection, 2, MSG_REPORT, nullptr, name.c_str(), layer.c_str(), className.c_str(),
                 static_cast<int>(objects), static_cast<int>(columns.size()), own.c_str(), box[0], box[1],
                 box[2], box[3]);
    return 0;
}

} // namespace

} // namespace webgate::ogc

using namespace webgate::ogc;

TERVALO_EXPORT CommandResult ServeShapefile(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, kSection, 1);
        return 1;
    }
    const char* name = SYShasValueSwitchText(argc, argv, "NAME");
    std::string file = name ? name : "";
    if (file.empty()) {
        SYSmessageShow(ctx, kSection, 1);
        return 1;
    }
    const char* crs = SYShasValueSwitchText(argc, argv, "CRS");
    std::string asked;
    if (crs && *crs) {
        asked = epsgName(crs);
        if (asked.empty()) return fail(ctx, 19, crs);
    }
    const char* layer = SYShasValueSwitchText(argc, argv, "LAYER");
    const char* cls = SYShasValueSwitchText(argc, argv, "CLASS");
    CoreLock lock;
    return run(ctx, file, SYShasValueSwitchText(argc, argv, "VARIABLE"), asked, layer ? layer : "",
               cls ? cls : "");
}
