// NASparse: a NAS exchange file straight into a new plan of segment 150, one object per feature; and
// NASmodifyIDs16to18, the widening of 16-character object numbers.
//
// A feature's object is made when its element starts and its geometry is built when it ends. An XML error
// ends the import: the features read whole stay, the one broken off is taken out again.
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "read/nas_reader.h"
#include "xml_common.h"

using namespace tervalo::xml;

namespace {

class WorkFileFeatures : public NasSink {
  public:
    WorkFileFeatures(WorkFile* ctx, DBPlan* plan) : ctx_(ctx), plan_(plan) {}
    bool beginFeature(const std::string& className, const std::string& objectId, const std::string&) override {
        object_ = DBaddObject(plan_, nullptr, 0);
        if (!object_) return false;
        class_ = className;
        id_ = objectId;
        DBaddInfo(object_, "OART", className.c_str(), static_cast<int>(className.size()) + 1, 1);
        DBaddInfo(object_, "OBNR", objectId.c_str(), static_cast<int>(objectId.size()) + 1, 1);
        return true;
    }
    void attribute(const std::string& name, const std::string& value) override {
        if (object_) xml_addOrAppendInfo(object_, name.substr(0, 255), value, 255);
    }
    void endFeature(const std::vector<GeometryRecord>& records, int count, bool geometryValid) override {
        if (object_ && geometryValid && count > 0) addObjGeo(ctx_, object_, records, count, id_.c_str(), class_.c_str());
        object_ = nullptr;
    }
    void abandonFeature() override {
        if (object_) DBdeleteObject(object_);
        object_ = nullptr;
    }
    void print(const std::string& line) override { IOwprintf(DBgetIOpipes(ctx_), "%s", line.c_str()); }

  private:
    WorkFile* ctx_;
    DBPlan* plan_;
    DBObject* object_ = nullptr;
    std::string class_, id_;
};

void setPlanExtent(DBPlan* plan) {
    PlanSettings p{};
    bool any = false;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        ObjectSettings s{};
        if (DBreturnObjectSettings(o, &s, 1) != 0 || s.xmax < s.xmin) continue;
        if (!any) {
            p.xmin = s.xmin, p.ymin = s.ymin, p.xmax = s.xmax, p.ymax = s.ymax;
            any = true;
        } else {
            p.xmin = std::min(p.xmin, s.xmin), p.ymin = std::min(p.ymin, s.ymin);
            p.xmax = std::max(p.xmax, s.xmax), p.ymax = std::max(p.ymax, s.ymax);
        }
    }
    if (any) DBmodifyPlanSettings(plan, PLM_EXTENT, &p, 1);
}

// "/daten/nas/flur17.xml" -> "flur17"; "\\daten\\flur17" -> "flur17".
std::string planNameOf(const char* file) {
    std::string name = file;
    if (std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    if (std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    if (name.empty()) name = "NAS";
    return name.substr(0, 90); // room for a number in the plan name
}

} // namespace

TERVALO_EXPORT CommandResult NASparse(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 0;
    const char* file = argv[0];
    DBSegment* segment = DBsegmentFromID(ctx, 150);
    if (!segment) {
        segment = DBaddSegment(ctx, 150);
        if (segment) DBmodifySegmentSelectability(segment, 1);
    }
    if (!segment) {
        SYSerrorMessage(ctx, 114);
        return 0;
    }
    // The plan is named by the file's base name: a RUZ plan named by the path could never be saved, and its
    // save would aim at the NAS file itself. A name another plan of the segment has gets a number.
    std::string base = planNameOf(file);
    DBPlan* plan =
        DBaddPlan(segment, base.c_str(), 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 1, 0, 0, 3, "RUZ", 0.001);
    for (int n = 2; !plan && n < 1000; ++n) {
        std::string numbered = base + "_" + std::to_string(n);
        if (DBplanOfSegmentByName(segment, numbered.c_str())) continue;
        plan = DBaddPlan(segment, numbered.c_str(), 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "", 1, 0, 0, 3,
                         "RUZ", 0.001);
    }
    if (!plan) {
        SYSerrorMessage(ctx, 116);
        return 1;
    }
    DBmodifySegmentSelectability(plan, 1);
    DBsetOpenPlan(ctx, plan);
    SYSmessageEx(ctx, "Scriptverbs", 31, MSG_REPORT, nullptr, file);
    char path[CORE_PATH_MAX];
    std::FILE* f = SYSresolvePath(file, path, sizeof path, 0) == 0 ? std::fopen(path, "r") : nullptr;
    if (!f) {
        // Nothing was read: the empty plan made for the file goes again.
        DBdeletePlan(plan);
        SYSerrorMessage(ctx, 108);
        return 0;
    }
    std::vector<char> streamBuffer(16384);
    std::setvbuf(f, streamBuffer.data(), _IOFBF, streamBuffer.size());
    WorkFileFeatures features(ctx, plan);
    NasReader reader(features);
    XmlParser parser(reader);
    if (!parser.valid()) {
        std::fclose(f);
        SYSerrorMessage(ctx, 407);
        return 1;
    }
    reader.setParser(&parser);
    xml_stopOnBreak(parser, ctx);
    parser.parseFile(f);
    std::fclose(f);
    if (parser.failed() || parser.stopped()) {
        reader.broken();
        if (!xml_reportError(ctx, parser)) IOwprintf(DBgetIOpipes(ctx), "%s", reader.refusal().c_str());
        return 0;
    }
    setPlanExtent(plan);
    return 0;
}

// The two check characters of an 18-character object number: bit k of each index is set when the character at
// position 10 - k (15 - k for the second) is a lower-case letter.
TERVALO_EXPORT CommandResult NASmodifyIDs16to18(int argc, char** argv, WorkFile* ctx) {
    static const char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        for (int a = 0; a < argc; ++a) {
            std::string v;
            if (!xml_infoText(o, argv[a], v)) continue;
            if (v.size() > 17) v.resize(17);
            if (v.size() != 16) continue;
            int first = 0, second = 0;
            for (int k = 0; k < 5; ++k) {
                if (v[static_cast<std::size_t>(10 - k)] >= 'a' && v[static_cast<std::size_t>(10 - k)] <= 'z')
                    first |= 1 << k;
                if (v[static_cast<std::size_t>(15 - k)] >= 'a' && v[static_cast<std::size_t>(15 - k)] <= 'z')
                    second |= 1 << k;
            }
            v += alphabet[first];
            v += alphabet[second];
            DBchangeInfoElement(DBinfoElementOfObjectByName(o, argv[a]), v.c_str(), 19, 1);
        }
    }
    return 0;
}
