// The SHP import: a shapefile, or the kind files of one base name, into a plan of the work file.
//
// Everything is read through the format code first and turned into core calls record by record. A file
// that fails half-way takes back what this import added (the objects it made, and the plan and segment
// when it made them), so a bad file never leaves a half-filled plan behind.
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <limits>
#include <map>
#include <set>
#include <unordered_map>
#include <string>
#include <vector>

#include "area_of_use.h"
#include "control_file.h"
#include "support/conv/conv.h"
#include "dbf_table.h"
#include "epsg_table.h"
#include "import_rules.h"
#include "prj_file.h"
#include "shape_file.h"
#include "shapefile_reader.h"
#include "shp_glue.h"
#include "shp_patch.h"
#include "shp_sync.h"
#include "support/file_sets.h"

namespace tervalo::converters::shapeconv {

using namespace format;

void shp_showFormatError(WorkFile* ctx, const FormatError& error) {
    SYSmessageShow(ctx, "ShpFormat", static_cast<int>(error.code), error.file.c_str(), error.detail.c_str());
    if (error.record >= 0) SYSmessageShow(ctx, "ShpFormat", 100, error.record);
}

namespace {

enum State { OK = 0, NOT_READ = 2, NO_RECORD = 3, NOT_ADDED = 4, NO_NUMBERING = 5, NOT_TRANSFORMED = 6 };

bool isFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool endsWithCaseBlind(const std::string& s, const char* tail) {
    std::size_t n = std::strlen(tail);
    return s.size() >= n && SYSstrcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

std::string fileNameOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The shape file an import reads: the full path, or the plan name in the directory, ".shp" by default.
std::string shapePath(const char* planName, const char* directory, const char* fullPath) {
    char buffer[CORE_PATH_MAX] = "";
    const char* file = fullPath && *fullPath ? fullPath : planName;
    const char* dir = fullPath && *fullPath ? "" : (directory ? directory : "");
    if (!file || !*file) return {};
    if (SYSfullPath(nullptr, nullptr, file, ".shp", buffer, dir, dir, 0, sizeof buffer) != 0) return {};
    std::string path = buffer;
    if (!isFile(path) && !endsWithCaseBlind(path, ".shp") && isFile(path + ".shp")) path += ".shp";
    // A table without shapes (a ".dbf" that no ".shp" goes with) is read as records without geometry.
    if (!isFile(path) && endsWithCaseBlind(path, ".shp")) {
        std::string stem = path.substr(0, path.size() - 4);
        for (const char* ext : {".dbf", ".DBF"})
            if (isFile(stem + ext)) return stem + ext;
    }
    return path;
}

// The text of a field as the attribute store keeps it.
std::string valueText(const FieldValue& v) {
    switch (v.type) {
    case FieldValue::Type::Null:
        return {};
    case FieldValue::Type::Logical:
        return v.logical ? "T" : "F";
    case FieldValue::Type::Date:
        if (v.text.empty()) {
            char b[16];
            std::snprintf(b, sizeof b, "%08lld", v.integer);
            return b;
        }
        return v.text;
    default:
        return v.text;
    }
}
// The largest integer that a double holds exactly (2^53).
constexpr long long kExactDouble = 9007199254740992LL;

long long valueInteger(const Feature& f, int field) {
    if (field < 0 || field >= static_cast<int>(f.values.size())) return 0;
    const FieldValue& v = f.values[field];
    if (v.type == FieldValue::Type::Integer) return v.integer;
    if (v.type == FieldValue::Type::Double) {
        // A number beyond the range (or not a number) has no integer; it reads as the nearest end, as the
        // table reader does for integer fields.
        constexpr double kMax = 9223372036854775807.0; // 2^63, the first double above the range
        if (std::isnan(v.number)) return 0;
        if (v.number >= kMax) return std::numeric_limits<long long>::max();
        if (v.number < -kMax) return std::numeric_limits<long long>::min();
        return static_cast<long long>(v.number);
    }
    return std::strtoll(v.text.c_str(), nullptr, 10);
}
double valueDouble(const Feature& f, int field) {
    if (field < 0 || field >= static_cast<int>(f.values.size())) return 0;
    const FieldValue& v = f.values[field];
    if (v.type == FieldValue::Type::Integer || v.type == FieldValue::Type::Double) return v.number;
    return std::strtod(v.text.c_str(), nullptr);
}

std::string folderOf(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Two folder texts name the same folder: compared as the system resolves them, else as written.
bool sameFolder(const std::string& a, const std::string& b) {
    auto resolved = [](const std::string& dir) {
        char buffer[PATH_MAX];
        std::string d = realpath(dir.c_str(), buffer) ? std::string(buffer) : dir;
        while (d.size() > 1 && (d.back() == '/' || d.back() == '\\'))
            d.pop_back();
        return d;
    };
    return resolved(a) == resolved(b);
}

DBPlan* planNamed(DBSegment* segment, const std::string& name) {
    for (DBPlan* p = segment ? DBfirstPlanOfSegment(segment) : nullptr; p; p = DBnextPlanOfSegment(p)) {
        PlanSettings s{};
        if (DBreturnPlanSettings(p, &s, 1) == 0 && SYSstrcasecmp(s.name, name.c_str()) == 0) return p;
    }
    return nullptr;
}

// The keys a new plan must not get by accident: those of the data model's classes and those that objects of
// the user's segments carry already (another user's plan). The objects are walked once, when first asked.
class KeyUse {
  public:
    explicit KeyUse(WorkFile* ctx) : ctx_(ctx) {}
    const char* className(int key) {
        int16_t k = static_cast<int16_t>(key);
        DBObject* cls = DBclassClassobjectByKeys(ctx_, 1, &k);
        return cls ? DBclassNameOfClass(cls) : nullptr;
    }
    bool taken(int key) {
        if (className(key)) return true;
        if (!walked_) walk();
        return std::binary_search(used_.begin(), used_.end(), static_cast<int16_t>(key));
    }

  private:
    void walk() {
        walked_ = true;
        int16_t keys[64];
        for (DBSegment* s = DBfirstSegment(ctx_); s; s = DBnextSegment(s)) {
            SegmentSettings ss{};
            if (DBreturnSegmentSettings(s, &ss) != 0 || ss.number > 65000) continue;
            for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
                for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
                    int n = 64;
                    if (DBreturnObjectKeys(o, &n, keys) == 0 && n > 0)
                        used_.insert(used_.end(), keys, keys + n);
                }
        }
        std::sort(used_.begin(), used_.end());
        used_.erase(std::unique(used_.begin(), used_.end()), used_.end());
    }
    WorkFile* ctx_;
    bool walked_ = false;
    std::vector<int16_t> used_;
};

class Import {
  public:
    Import(WorkFile* ctx, int argc, char** argv, int flags = 0)
        : ctx_(ctx), argc_(argc), argv_(argv), takeExisting_((flags & CONV_READ_ANSWER_LOADED) != 0) {}

    std::intptr_t run(const char* planName, const char* directory, const char* fullPath, DBItem* target);

  private:
    int openSlot(const ImportSlot& slot);
    bool createPlan(DBItem* target, const std::string& base, const std::string& found);
    DBSegment* targetSegment(DBItem* target);
    int importFile(std::size_t index, int slot, ShapefileReader& reader,
                   const std::vector<std::string>& attributeNames);
    bool transform(Feature& f);
    int convert(int slot, const Feature& f, const std::vector<std::string>& fieldNames,
                const std::vector<std::string>& attributeNames, const TrailingFields& trailing);
    DBObject* objectFor(const Feature& f, const std::vector<std::string>& fieldNames, bool asString);
    void addAttributes(DBObject* object, const Feature& f, const std::vector<std::string>& fieldNames,
                       const std::vector<std::string>& attributeNames, int count);
    void rollBack();
    bool placedInWorkFileArea(const std::vector<std::unique_ptr<ShapefileReader>>& readers,
                              const std::string& planShown);

    WorkFile* ctx_;
    int argc_;
    char** argv_;
    std::string directory_;
    bool idProc_ = false;
    bool echo_ = false;
    bool alreadyLoaded_ = false; // the segment holds a plan of this name: nothing is read
    bool takeExisting_ = false;  // a plan that reads the file already is the answer
    std::string identity_;       // the files' identity before they are read
    // The files' coordinate system and the work file's, when the records are transformed from one to the
    // other.
    std::string fromSystem_, toSystem_;
    std::vector<double> xs_, ys_;
    NumberingValues numbering_;
    DBPlan* plan_ = nullptr;
    DBSegment* segment_ = nullptr;
    bool planCreated_ = false, segmentCreated_ = false;
    std::map<std::string, DBObject*> byObjId_;
    std::vector<DBObject*> created_;
    std::vector<int16_t> keys_; // the keys of one object, reused from record to record
    std::vector<const char*> names_;
    std::vector<const void*> values_;
    std::vector<int> lengths_, kinds_;
    std::vector<std::string> made_;
    std::vector<double> xyz_; // the points of one run, likewise
    std::vector<uint8_t> links_;
    // The files' system into the work file's (the plan's records say which); the angle of each symbol and
    // text turns as the transformation turns directions there.
    CrsTransform transform_;
    // What the source index of the plan needs: the files read and, per record, the object it went into.
    std::vector<SourceFile> sources_;
    std::vector<std::vector<DBObject*>> recordObjects_;
    DBObject* converted_ = nullptr; // the object the last record went into
    double rotation_ = 0;           // the turn of directions at the record's position
    void recordSourceIndex();
    bool readsOwnFile(const std::string& found);
};

std::intptr_t Import::run(const char* planName, const char* directory, const char* fullPath, DBItem* target) {
    directory_ = directory ? directory : "";
    echo_ = (getEcho(ctx_) & 0x10) != 0;
    std::string found = shapePath(planName, directory, fullPath);
    // A write-back that a kill interrupted while it renamed its files is finished before the set is read.
    if (std::size_t sep = found.find_last_of('/'); !found.empty()) {
        std::vector<std::string> notes;
        util_completeFileSets(sep == std::string::npos ? std::string(".") : found.substr(0, sep ? sep : 1),
                              &notes);
        for (const std::string& n : notes)
            SYSmessageEx(ctx_, "ShpConvert", 65, MSG_WARNING, nullptr, n.c_str());
    }
    std::string shown =
        found.empty() ? std::string(fullPath && *fullPath ? fullPath : (planName ? planName : "")) : found;
    if (found.empty() || !isFile(found)) {
        SYSmessageEx(ctx_, "ShpConvert", 2, 1, nullptr, shown.c_str());
        return 0;
    }
    idProc_ = SYShasValueSwitchLong(argc_, argv_, "IDPROC") == 1;
    identity_ = shp_setIdentity(found);

    std::string stem = fileNameOf(shp_importBaseName(found));
    std::string numberingName = planName && *planName ? std::string(planName) : stem;
    // One file, one plan: a plan that reads this file already (by device and inode, whatever its name or
    // segment) is the plan of the file, brought in step with it, and nothing is read; a second plan would be
    // written back over the first one's edits. A caller that asks gets that plan.
    uint16_t targetKind = target ? DBreturnPointerTyp(target) : static_cast<uint16_t>(PT_ROOT);
    if (targetKind != PT_PLAN)
        if (DBPlan* there = shp_planReading(ctx_, found)) {
            shp_bringInStep(ctx_, there);
            PlanSettings ps{};
            DBreturnPlanSettings(there, &ps, 1);
            DBSegment* at = DBownerOfPlan(there);
            bool silent = SYShasSwitch(argc_, argv_, "SILENT") != 0;
            if (!silent &&
                (at != targetSegment(target) || SYSstrcasecmp(ps.name, (stem + ".shp").c_str()) != 0))
                SYSmessageEx(ctx_, "ShpConvert", 66, MSG_REPORT, nullptr, found.c_str(), ps.name,
                             at ? DBidFromSegment(at) : 0);
            else if (echo_)
                SYSmessageEx(ctx_, "LoadDBB", 28, MSG_WARNING, nullptr, ps.name);
            return takeExisting_ ? reinterpret_cast<std::intptr_t>(there) : 0;
        }
    FormatError nerr;
    std::string control = controlfile_pathBeside(found);
    KeyUse use(ctx_);
    if (!shp_readNumbering(control, numberingName, numbering_, &nerr,
                           [&use](int k) { return use.taken(k); })) {
        if (nerr) shp_showFormatError(ctx_, nerr);
        return 0;
    }
    // A plan new to the control file gets the next free key: the user needs it to give a class of the data
    // model; a key passed over is named with its owner, so that the user sees why and how to join it. Not
    // said for a file that is not read because a plan of its name is there already.
    if (numbering_.lineAdded && !numbering_.keys.empty() &&
        !planNamed(targetSegment(target), stem + ".shp")) {
        int key = numbering_.keys.front();
        if (int passed = numbering_.passedOver) {
            if (const char* cls = use.className(passed))
                SYSmessageShow(ctx_, "ShpConvert", 13, numberingName.c_str(), key, control.c_str(), passed,
                               cls, passed);
            else
                SYSmessageShow(ctx_, "ShpConvert", 14, numberingName.c_str(), key, control.c_str(), passed);
        } else {
            SYSmessageShow(ctx_, "ShpConvert", 12, numberingName.c_str(), key, control.c_str());
        }
    }

    // Every file is opened and checked before the work file is touched.
    std::vector<ImportSlot> slots = shp_findImportFiles(found);
    std::vector<std::unique_ptr<ShapefileReader>> readers;
    std::vector<std::vector<std::string>> names;
    const char* dbfSwitch = SYShasValueSwitchText(argc_, argv_, "DBF");
    for (const ImportSlot& s : slots) {
        auto r = std::make_unique<ShapefileReader>();
        ReaderOptions o;
        if (dbfSwitch && *dbfSwitch) {
            std::string t = dbfSwitch;
            if (t.find('\\') == std::string::npos && t.find('/') == std::string::npos && !directory_.empty())
                t = directory_ + (directory_.back() == '/' || directory_.back() == '\\' ? "" : "/") + t;
            if (!endsWithCaseBlind(t, ".dbf")) t += ".dbf";
            o.dbfPath = t;
        }
        FormatError e = r->open(s.path, o);
        if (e) {
            shp_showFormatError(ctx_, e);
            SYSmessageEx(ctx_, "ShpConvert", 2, 1, nullptr, s.path.c_str());
            return 0;
        }
        std::vector<std::string> attributeNames;
        if (r->hasTable()) {
            if (echo_) SYSmessageShow(ctx_, "ShpConvert", 7, r->tablePath().c_str());
            std::string control = controlfile_pathBeside(r->tablePath());
            std::string tableName = fileNameOf(r->tablePath());
            if (DbfTable* t = dbf_openTable(r->tablePath(), "rb")) {
                shp_extendAttributeFile(t, control, tableName);
                attributeNames = shp_readAttributeNames(t, control, tableName);
                dbf_closeTable(t);
            }
        } else if (echo_) {
            // The table that was looked for: the DBF switch's, else the shape file's with ".dbf".
            std::string missing = o.dbfPath;
            if (missing.empty()) {
                missing = s.path;
                if (endsWithCaseBlind(missing, ".shp")) missing.resize(missing.size() - 4);
                missing += ".dbf";
            }
            SYSmessageShow(ctx_, "ShpConvert", 3, missing.c_str());
        }
        // What the write-back needs to find this file's records again: its bytes' fingerprints now.
        SourceFile source;
        source.name = fileNameOf(r->tableOnly() ? r->tablePath() : r->shapePath());
        shp_fingerprintSet(r->tableOnly() ? r->tablePath() : r->shapePath(), r->tableOnly(), source);
        sources_.push_back(std::move(source));
        recordObjects_.emplace_back();
        recordObjects_.back().reserve(static_cast<std::size_t>(std::max(0, r->featureCount())));
        readers.push_back(std::move(r));
        names.push_back(std::move(attributeNames));
    }
    // Read with another table than its own, the set is not what a write-back writes: nothing to patch.
    if (dbfSwitch && *dbfSwitch) sources_.clear();

    if (!createPlan(target, stem, found)) {
        // A plan that is already loaded is answered as the RUZ reader answers it, not as a failure; a caller
        // that asks gets the plan that reads the file.
        if (!alreadyLoaded_) SYSmessageShow(ctx_, "ShpConvert", 5);
        return 0;
    }
    // A key of the plan's own line that a class has: the objects join that class, as the file asks.
    if (planCreated_ && !numbering_.lineAdded && !numbering_.keys.empty())
        if (const char* cls = use.className(numbering_.keys.front()))
            SYSmessageShow(ctx_, "ShpConvert", 15, numberingName.c_str(), numbering_.keys.front(),
                           control.c_str(), cls);
    // The files' coordinate system (their ".prj") against the work file's: the same, or none on either side,
    // reads the records as they are; another one that both sides know is transformed into the work file's;
    // one that cannot be known or transformed is refused, so that no plan lands far off without a word.
    std::string wkt, prjPath, fileSystem, tableName = "EPSGparams.log";
    {
        std::vector<std::string> shapes{found};
        for (const ImportSlot& s : slots)
            shapes.push_back(s.path);
        for (const std::string& shape : shapes) {
            wkt = prj_readFile(prj_pathFor(shape));
            if (wkt.empty()) continue;
            prjPath = prj_pathFor(shape);
            MappingTable* table = shp_openEpsgTable(ctx_);
            fileSystem = shp_identifyPrj(table, wkt);
            if (table && table->fileName) tableName = table->fileName;
            shp_closeEpsgTable(table);
            break;
        }
    }
    std::string work = planCreated_ ? std::string() : conv_planSystem(plan_);
    if (work.empty()) work = conv_workFileSystem(ctx_, plan_);
    std::string planShown = planCreated_ ? stem + ".shp" : numberingName;
    // A ".prj" without an EPSG code that PROJ reads is its own definition: the transformation takes it.
    bool ownDefinition = !wkt.empty() && fileSystem.empty() && shp_projReads(wkt);
    if (!wkt.empty() && !work.empty()) {
        if (fileSystem.empty() && !ownDefinition) {
            SYSmessageEx(ctx_, "ShpConvert", 40, MSG_ERROR, nullptr, prjPath.c_str(), work.c_str());
            rollBack();
            return 0;
        }
        std::string from = ownDefinition ? wkt : fileSystem;
        if (ownDefinition || !shp_sameSystem(fileSystem, work)) {
            if (!transform_.open(from, work)) {
                SYSmessageEx(ctx_, "ShpConvert", 41, MSG_ERROR, nullptr, planShown.c_str(),
                             ownDefinition ? prjPath.c_str() : fileSystem.c_str(), work.c_str());
                rollBack();
                return 0;
            }
            fromSystem_ = from;
            toSystem_ = work;
            if (!placedInWorkFileArea(readers, planShown)) {
                rollBack();
                return 0;
            }
            if (ownDefinition)
                SYSmessageEx(ctx_, "ShpConvert", 80, MSG_REPORT, nullptr, planShown.c_str(), prjPath.c_str());
        }
    }
    DBPlan* previous = DBgetOpenPlan(ctx_);
    int state = OK;
    for (std::size_t i = 0; i < slots.size() && state == OK; ++i)
        state = importFile(i, slots[i].slot, *readers[i], names[i]);
    for (auto& r : readers)
        r->close();
    if (state != OK) {
        if (state == NOT_READ) SYSmessageEx(ctx_, "ShpConvert", 2, 1, nullptr, found.c_str());
        if (state == NO_RECORD) SYSmessageShow(ctx_, "ShpConvert", 4);
        if (state == NOT_ADDED) SYSmessageShow(ctx_, "ShpConvert", 5);
        SYSmessageShow(ctx_, "ShpConvert", 9, found.c_str());
        rollBack();
        return 0;
    }
    if (planCreated_) {
        // A new plan keeps the coordinate system of its ".prj": a plan written again elsewhere, and the
        // exports that transform, would otherwise lose it. A transformed plan is in the work file's system;
        // "SHP.CRS" keeps the system of the files, which the write-back into them checks.
        if (!fromSystem_.empty()) {
            DBaddInformationRecord(plan_, "CRS", toSystem_.c_str(), static_cast<int>(toSystem_.size() + 1));
            DBaddInformationRecord(plan_, SHP_FILE_SYSTEM, fromSystem_.c_str(),
                                   static_cast<int>(fromSystem_.size() + 1));
        } else if (!fileSystem.empty()) {
            DBaddInformationRecord(plan_, "CRS", fileSystem.c_str(), static_cast<int>(fileSystem.size() + 1));
        } else if (ownDefinition) {
            // No code names it, but PROJ reads it: the plan keeps the definition for a transformation later.
            DBaddInformationRecord(plan_, SHP_FILE_SYSTEM, wkt.c_str(), static_cast<int>(wkt.size() + 1));
            SYSmessageEx(ctx_, "ShpConvert", 81, MSG_WARNING, nullptr, prjPath.c_str(), tableName.c_str());
        } else if (!wkt.empty()) {
            SYSmessageEx(ctx_, "ShpConvert", 11, MSG_WARNING, nullptr, prjPath.c_str(), tableName.c_str());
        }
        // The plan's box is that of what it holds now, not the default sheet.
        DBsetOpenPlan(ctx_, plan_);
        if (SYSfindCommand("AdjustPlanLimits")) {
            CommandResult r = SYSdispatchBefehl(ctx_, "AdjustPlanLimits /SHRINK");
            CR_free(r);
        } else {
            ExtentRect box{1, 0, 1, 0};
            bool any = false;
            for (DBObject* o = DBfirstObjectOfPlan(plan_); o; o = DBnextObjectOfPlan(o)) {
                ExtentRect e{};
                if (DBreturnExtent(o, &e) != 0) continue;
                if (!any) box = e;
                box.xmin = std::min(box.xmin, e.xmin);
                box.ymin = std::min(box.ymin, e.ymin);
                box.xmax = std::max(box.xmax, e.xmax);
                box.ymax = std::max(box.ymax, e.ymax);
                any = true;
            }
            if (any) {
                PlanSettings ps{};
                DBreturnPlanSettings(plan_, &ps);
                ps.xmin = box.xmin;
                ps.ymin = box.ymin;
                ps.xmax = box.xmax;
                ps.ymax = box.ymax;
                DBmodifyPlanSettings(plan_, PLM_EXTENT, &ps);
            }
        }
        DBsetOpenPlan(ctx_, previous);
        // A plan just read is what its files hold: no change to write back, and the files' identity and
        // columns kept.
        if (!shp_onShare(directory_)) shp_recordIdentity(plan_, identity_);
        shp_recordFields(plan_, found);
        PlanSettings ps{};
        if (DBreturnPlanSettings(plan_, &ps, 1) == 0) {
            ps.changeMark = 0;
            ps.flags = static_cast<uint8_t>(ps.flags & ~PLAN_MODIFIED);
            DBmodifyPlanSettings(plan_, PLM_FLAGS, &ps, 2);
        }
    }
    // The plan made for the file, or the plan of the file read into it again (the objects it had before are
    // then the caller's to remove): which records its new objects came from.
    if (planCreated_ || readsOwnFile(found)) recordSourceIndex();
    if (!fromSystem_.empty())
        SYSmessageEx(ctx_, "ShpConvert", 42, MSG_REPORT, nullptr, planShown.c_str(), fromSystem_.c_str(),
                     toSystem_.c_str());
    return reinterpret_cast<std::intptr_t>(plan_);
}

// A plan transformed into the work file's system: where its data lie against the area in which that system
// may be used. A file of a system whose area has no ground in common with the work file's cannot belong to
// it (the records would land distorted thousands of kilometres away) and is not loaded; data outside the
// work file's area of a system that reaches it are loaded and said. False when the plan is not loaded.
bool Import::placedInWorkFileArea(const std::vector<std::unique_ptr<ShapefileReader>>& readers,
                                  const std::string& planShown) {
    double xmin = 0, ymin = 0, xmax = -1, ymax = -1;
    for (const auto& r : readers) {
        if (!r || r->featureCount() <= 0) continue;
        double lo[4] = {0, 0, 0, 0}, hi[4] = {0, 0, 0, 0};
        r->bounds(lo, hi);
        if (xmax < xmin) {
            xmin = lo[0], ymin = lo[1], xmax = hi[0], ymax = hi[1];
        } else {
            xmin = std::min(xmin, lo[0]), ymin = std::min(ymin, lo[1]);
            xmax = std::max(xmax, hi[0]), ymax = std::max(ymax, hi[1]);
        }
    }
    if (xmax < xmin) return true;
    AreaCheck a = shp_checkAreaOfUse(fromSystem_, toSystem_, xmin, ymin, xmax, ymax);
    if (!a.known || !a.outside) return true;
    const AreaOfUse &f = a.from, &t = a.to;
    if (a.disjoint) {
        SYSmessageEx(ctx_, "ShpConvert", 44, MSG_ERROR, nullptr, planShown.c_str(), fromSystem_.c_str(),
                     f.name.c_str(), f.west, f.east, f.south, f.north, toSystem_.c_str(), t.name.c_str(),
                     t.west, t.east, t.south, t.north, a.distanceKm);
        return false;
    }
    SYSmessageEx(ctx_, "ShpConvert", 45, MSG_WARNING, nullptr, planShown.c_str(), a.distanceKm,
                 toSystem_.c_str(), t.name.c_str(), t.west, t.east, t.south, t.north, fromSystem_.c_str());
    return true;
}

// Whether the plan read into is the one of the file: its name and folder are the file's.
bool Import::readsOwnFile(const std::string& found) {
    PlanSettings ps{};
    if (!plan_ || DBreturnPlanSettings(plan_, &ps) != 0) return false;
    std::string stem = fileNameOf(shp_importBaseName(found));
    return SYSstrcasecmp(ps.name, (stem + ".shp").c_str()) == 0 && *ps.directory &&
           sameFolder(ps.directory, folderOf(found));
}

// The plan remembers which records of which files its objects came from (see shp_patch.h), so that writing
// it back copies every record no command changed as it was read.
void Import::recordSourceIndex() {
    if (sources_.empty() || sources_.size() != recordObjects_.size()) return;
    SourceIndex index;
    std::unordered_map<DBObject*, int32_t> ordinal;
    ordinal.reserve(created_.size());
    index.objects.reserve(created_.size());
    for (DBObject* o : created_) {
        if (!ordinal.emplace(o, static_cast<int32_t>(index.objects.size())).second) continue;
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os);
        SourceObject so;
        so.idFirst = os.idFirst;
        so.idSecond = os.idSecond;
        so.geometry = shp_geometryFingerprint(o);
        index.objects.push_back(so);
    }
    for (std::size_t i = 0; i < sources_.size(); ++i) {
        SourceFile& f = sources_[i];
        f.recordObject.resize(recordObjects_[i].size());
        for (std::size_t r = 0; r < recordObjects_[i].size(); ++r) {
            auto it = recordObjects_[i][r] ? ordinal.find(recordObjects_[i][r]) : ordinal.end();
            f.recordObject[r] = it == ordinal.end() ? -1 : it->second;
        }
        recordObjects_[i] = {};
        index.files.push_back(std::move(f));
    }
    sources_.clear();
    shp_storeSourceIndex(plan_, index);
}

// The segment a new plan would go into: the target segment, segment 150 for the work file; none for a plan.
DBSegment* Import::targetSegment(DBItem* target) {
    uint16_t kind = target ? DBreturnPointerTyp(target) : static_cast<uint16_t>(PT_ROOT);
    if (kind == PT_SEGMENT) return static_cast<DBSegment*>(target);
    if (kind == PT_ROOT) return DBsegmentFromID(ctx_, 150);
    return nullptr;
}

bool Import::createPlan(DBItem* target, const std::string& base, const std::string& found) {
    uint16_t kind = target ? DBreturnPointerTyp(target) : static_cast<uint16_t>(PT_ROOT);
    if (kind == PT_PLAN) {
        plan_ = static_cast<DBPlan*>(target);
        segment_ = DBownerOfPlan(plan_);
    } else if (kind == PT_SEGMENT) {
        segment_ = static_cast<DBSegment*>(target);
    } else if (kind == PT_ROOT) {
        DBSegment* existing = DBsegmentFromID(ctx_, 150);
        segment_ = existing ? existing : DBaddSegment(ctx_, 150);
        segmentCreated_ = segment_ && !existing;
        if (!segment_) {
            SYSerrorMessage(ctx_, ERR_NO_SEGMENT_CREATED);
            return false;
        }
    } else {
        return false;
    }
    DBsetOpenSegment(ctx_, segment_);
    if (plan_) return true;
    std::string name = base + ".shp";
    if (name.size() >= sizeof(PlanSettings{}.name)) return false;
    if (DBPlan* there = planNamed(segment_, name)) {
        alreadyLoaded_ = true;
        // The same file again is answered quietly, as the RUZ reader answers it; a file of the same name from
        // another folder is another user's data, and passing over it needs saying.
        PlanSettings ps{};
        std::string from = DBreturnPlanSettings(there, &ps) == 0 ? std::string(ps.directory) : std::string();
        if (!from.empty() && !sameFolder(from, folderOf(found)))
            SYSmessageEx(ctx_, "ShpConvert", 16, MSG_WARNING, nullptr, name.c_str(), from.c_str(),
                         found.c_str());
        else if (echo_)
            SYSmessageEx(ctx_, "LoadDBB", 28, MSG_WARNING, nullptr, name.c_str());
        return false;
    }
    plan_ = DBaddPlan(segment_, name.c_str(), 1, 0.0, 0.0, 500.0, 2000.0, 1000.0, directory_.c_str(), 1, 0, 0,
                      0, "SHP", 0.00001);
    if (!plan_) {
        SYSerrorMessage(ctx_, ERR_PLAN_NOT_DELETABLE);
        return false;
    }
    planCreated_ = true;
    DBmodifySegmentSelectability(plan_, 1);
    return true;
}

void Import::rollBack() {
    if (planCreated_) {
        DBdeletePlan(plan_);
        if (segmentCreated_) DBdeleteSegment(segment_);
    } else {
        for (auto it = created_.rbegin(); it != created_.rend(); ++it)
            DBdeleteObjectReal(*it);
    }
    plan_ = nullptr;
    created_.clear();
    byObjId_.clear();
}

int Import::importFile(std::size_t index, int slot, ShapefileReader& reader,
                       const std::vector<std::string>& attributeNames) {
    if (echo_) {
        double mn[4], mx[4];
        reader.bounds(mn, mx);
        SYSmessageShow(ctx_, "SHP", 12, reader.featureCount(), reader.shapeType(), mn[0], mn[1], mn[2], mx[0],
                       mx[1], mx[2]);
    }
    std::vector<std::string> fieldNames;
    for (const FieldDef& d : reader.fields())
        fieldNames.push_back(d.name);
    bool textSlot = slot == SHP_TEXT_SLOT;
    TrailingFields trailing = shp_recogniseTrailingFields(fieldNames, reader.shapeType(), textSlot);
    if (textSlot && trailing.textFieldsMissing) return NOT_READ;
    Feature f;
    for (int i = 0; i < reader.featureCount(); ++i) {
        FormatError e = reader.read(i, f);
        if (e) {
            shp_showFormatError(ctx_, e);
            SYSmessageShow(ctx_, "ShpConvert", 8, i + 1);
            return NOT_READ;
        }
        rotation_ = 0;
        if (!fromSystem_.empty() && f.geometry.vertexCount() > 0) {
            // Directions turn with the transformation: the angles of the record's symbols and text by the
            // turn at its first position.
            const Vertex& at =
                f.geometry.parts.front().vertices.empty() ? Vertex{} : f.geometry.parts.front().vertices[0];
            if (!transform_.rotationAt(at.x, at.y, &rotation_)) rotation_ = 0;
        }
        if (!fromSystem_.empty() && !transform(f)) {
            SYSmessageEx(ctx_, "ShpConvert", 43, MSG_ERROR, nullptr, i + 1, fromSystem_.c_str(),
                         toSystem_.c_str());
            return NOT_TRANSFORMED;
        }
        converted_ = nullptr;
        int state = convert(slot, f, fieldNames, attributeNames, trailing);
        if (state != OK) return state;
        if (index < recordObjects_.size()) recordObjects_[index].push_back(converted_);
    }
    return OK;
}

// The record's positions in the work file's system; heights and measures stay as they are.
bool Import::transform(Feature& f) {
    xs_.clear();
    ys_.clear();
    for (const Part& p : f.geometry.parts)
        for (const Vertex& v : p.vertices) {
            xs_.push_back(v.x);
            ys_.push_back(v.y);
        }
    if (xs_.empty()) return true;
    if (!transform_.apply(xs_.data(), ys_.data(), static_cast<int>(xs_.size()))) return false;
    std::size_t i = 0;
    for (Part& p : f.geometry.parts)
        for (Vertex& v : p.vertices) {
            v.x = xs_[i];
            v.y = ys_[i++];
        }
    return true;
}

DBObject* Import::objectFor(const Feature& f, const std::vector<std::string>& fieldNames, bool asString) {
    std::vector<int16_t>& keys = keys_;
    keys.clear();
    for (int k : numbering_.keys)
        keys.push_back(static_cast<int16_t>(k));
    if (fieldNames.size() > 2 && fieldNames[2] == "ObjKeys" && f.values.size() > 2) {
        std::vector<int> own = shp_parseObjectKeys(valueText(f.values[2]));
        if (!own.empty()) {
            keys.clear();
            for (int k : own)
                keys.push_back(static_cast<int16_t>(k));
        }
    }
    std::string objId;
    bool hasObjId = !fieldNames.empty() && fieldNames[0] == "OBJ_ID" && !f.values.empty();
    if (hasObjId) {
        objId = valueText(f.values[0]);
        auto it = byObjId_.find(objId);
        if (it != byObjId_.end() && it->second) return it->second;
    }
    DBObject* o = nullptr;
    uint32_t first = 0, second = 0;
    if (hasObjId && objId.size() == 16 && shp_parseHexObjectId(objId, &first, &second)) {
        o = DBaddTempObject(plan_, keys.data(), static_cast<int>(keys.size()), second, first);
    } else if (idProc_ && hasObjId && shp_parseObjectId(objId, &first, &second)) {
        o = DBaddTempObject(plan_, keys.data(), static_cast<int>(keys.size()), second, first);
    } else if (keys.empty()) {
        return nullptr;
    } else if (f.geometry.vertexCount() == 0) {
        o = DBaddObject(plan_, keys.data(), static_cast<int>(keys.size()));
    } else {
        std::vector<unsigned char> block = shp_idHashBlock(keys[0], f.geometry, asString);
        unsigned char digest[16];
        if (SYShashMD5(digest, block.data(), block.size()) != 0) return nullptr;
        shp_idFromDigest(digest, &first, &second);
        o = DBaddTempObject(plan_, keys.data(), static_cast<int>(keys.size()), second, first);
    }
    if (o) {
        created_.push_back(o);
        if (hasObjId) byObjId_[objId] = o;
    }
    return o;
}

void Import::addAttributes(DBObject* object, const Feature& f, const std::vector<std::string>& fieldNames,
                           const std::vector<std::string>& attributeNames, int count) {
    // The record's values go to the object in one call.
    names_.clear();
    values_.clear();
    lengths_.clear();
    kinds_.clear();
    made_.resize(f.values.size());
    for (int i = 0; i < count && i < static_cast<int>(f.values.size()); ++i) {
        const std::string& field = fieldNames[i];
        if (field.empty() || shp_isSkippedAttribute(i, field)) continue;
        const FieldValue& v = f.values[i];
        if (v.type != FieldValue::Type::Logical && v.type != FieldValue::Type::Date && v.text.empty())
            continue; // an empty field
        const std::string& name = i < static_cast<int>(attributeNames.size()) && !attributeNames[i].empty()
                                      ? attributeNames[i]
                                      : field;
        // Numbers are stored in the binary kinds that the core reads them in, so that the field's type goes
        // with the value and an export writes the same kind of field again.
        int kind = INFO_TEXT;
        std::string& value = made_[i];
        const char* bytes = nullptr; // a text is handed over as read
        switch (v.type) {
        case FieldValue::Type::Integer:
            if (v.integer >= INT32_MIN && v.integer <= INT32_MAX) {
                kind = INFO_LONG;
                int32_t x = static_cast<int32_t>(v.integer);
                value.assign(reinterpret_cast<const char*>(&x), sizeof x);
            } else if (v.integer >= -kExactDouble && v.integer <= kExactDouble) {
                kind = INFO_DOUBLE;
                double x = static_cast<double>(v.integer);
                value.assign(reinterpret_cast<const char*>(&x), sizeof x);
            } else {
                value.assign(v.text.c_str(), v.text.size() + 1); // beyond a double's digits: kept as text
            }
            break;
        case FieldValue::Type::Double:
            kind = INFO_DOUBLE;
            value.assign(reinterpret_cast<const char*>(&v.number), sizeof v.number);
            break;
        case FieldValue::Type::Date:
            kind = 12; // a date: its text, under the kind the export writes date fields for
            value = valueText(v);
            value.push_back('\0');
            break;
        case FieldValue::Type::Text:
            bytes = v.text.c_str();
            break;
        default:
            value = valueText(v);
            value.push_back('\0');
            break;
        }
        names_.push_back(name.c_str());
        values_.push_back(bytes ? bytes : value.data());
        lengths_.push_back(static_cast<int>(bytes ? v.text.size() + 1 : value.size()));
        kinds_.push_back(kind);
    }
    if (!names_.empty())
        DBaddInfos(object, static_cast<int>(names_.size()), names_.data(), values_.data(), lengths_.data(),
                   kinds_.data());
}

int Import::convert(int slot, const Feature& read, const std::vector<std::string>& fieldNames,
                    const std::vector<std::string>& attributeNames, const TrailingFields& trailing) {
    const Feature* source = &read;
    Feature patches;
    if (read.geometry.shapeType == SHPT_MULTIPATCH) {
        // Its rings and triangles are areas with their heights.
        patches.id = read.id;
        patches.values = read.values;
        patches.geometry = shp_multiPatchAsPolygons(read.geometry);
        source = &patches;
    }
    const Feature& f = *source;
    int type = f.geometry.shapeType;
    if (!plan_) return NO_RECORD;
    bool isText = slot == SHP_TEXT_SLOT && type == SHPT_POINT;
    bool isSymbol = !isText && (type == SHPT_POINT || type == SHPT_MULTIPOINT || type == SHPT_POINTM ||
                                type == SHPT_POINTZ || type == SHPT_MULTIPOINTZ || type == SHPT_MULTIPOINTM);
    bool raised = type == SHPT_POINTZ || type == SHPT_MULTIPOINTZ;
    // Measures go with the elements: every one of an M record, those of a Z record that has some.
    bool measured =
        type == SHPT_POINTM || type == SHPT_MULTIPOINTM || type == SHPT_ARCM || type == SHPT_POLYGONM;
    if (!measured && read.geometry.shapeType != SHPT_MULTIPATCH && shp_hasZ(type))
        for (const Part& p : f.geometry.parts)
            for (const Vertex& v : p.vertices)
                measured = measured || v.m != 0;
    bool isLine = type == SHPT_ARC || type == SHPT_ARCZ || type == SHPT_ARCM;
    bool isArea = type == SHPT_POLYGON || type == SHPT_POLYGONZ || type == SHPT_POLYGONM;
    if (type == SHPT_NULL) {
        // A record without geometry is still a record: an object with its attributes and no element.
        DBObject* object = objectFor(f, fieldNames, false);
        if (!object) return NOT_ADDED;
        converted_ = object;
        addAttributes(object, f, fieldNames, attributeNames, trailing.attributeFields);
        return OK;
    }
    if (!isText && !isSymbol && !isLine && !isArea) return OK; // kinds we keep no element for
    DBObject* object = objectFor(f, fieldNames, isLine || isArea);
    if (!object) return NOT_ADDED;
    converted_ = object;

    if (isText) {
        int b = trailing.textBase;
        if (b < 0 || f.geometry.vertexCount() == 0) return NOT_READ;
        const Vertex& v = f.geometry.parts[0].vertices[0];
        std::string raw = valueText(f.values[b + 7]);
        std::string expanded = valueText(f.values[b + 10]);
        int attributeText = raw.substr(0, 1000) != expanded.substr(0, 1000) ? 1 : 0;
        if (!DBaddText(object, static_cast<int>(valueInteger(f, b)), v.x, v.y, 0.0,
                       static_cast<float>(valueDouble(f, b + 1) + rotation_),
                       static_cast<float>(valueDouble(f, b + 2)), static_cast<int>(valueInteger(f, b + 3)),
                       static_cast<int>(valueInteger(f, b + 4)), static_cast<int>(valueInteger(f, b + 5)),
                       valueDouble(f, b + 6), raw.c_str(), nullptr, attributeText,
                       static_cast<int>(valueInteger(f, b + 9))))
            return NOT_ADDED;
    } else if (isSymbol) {
        int number = numbering_.symbol;
        double angle = 0;
        if (trailing.symbolField >= 0) number = static_cast<int>(valueInteger(f, trailing.symbolField));
        if (trailing.angleField >= 0) angle = valueDouble(f, trailing.angleField);
        angle += rotation_;
        for (const Part& p : f.geometry.parts)
            for (const Vertex& v : p.vertices) {
                DBSymbol* symbol = DBaddSymbol(object, number, v.x, v.y, raised ? v.z : 0.0,
                                               static_cast<float>(angle), 1.0f);
                if (!symbol) return NOT_ADDED;
                if (measured) {
                    std::string m = shp_measuresText({v.m});
                    DBaddInformationRecord(symbol, SHP_MEASURES, m.c_str(), static_cast<int>(m.size() + 1));
                }
                if (raised) {
                    // The symbol carries its height: an export writes it as a PointZ again.
                    SymbolSettings ss{};
                    DBreturnSymbolSettings(symbol, &ss);
                    ss.dimension = 1;
                    DBmodifySymbolSettings(symbol, SM_POSITION, &ss);
                }
            }
    } else {
        bool withZ = type == SHPT_ARCZ || type == SHPT_POLYGONZ;
        int dky = isLine ? numbering_.lineDky : numbering_.areaDky;
        int dka = isLine ? numbering_.lineDka : numbering_.areaDka;
        if (trailing.dkyField >= 0) dky = static_cast<int>(valueInteger(f, trailing.dkyField));
        if (trailing.dkaField >= 0) dka = static_cast<int>(valueInteger(f, trailing.dkaField));
        std::vector<std::vector<StringPoint>> runs;
        if (isLine)
            runs = shp_lineStringRuns(f.geometry, withZ);
        else
            runs.push_back(shp_areaStringPoints(f.geometry, withZ));
        for (const auto& run : runs) {
            if (run.empty()) continue;
            DBString* s = DBaddString(object, withZ ? 1 : 0, dky, dka);
            if (!s) return NOT_ADDED;
            // The run goes into the string in one call.
            xyz_.resize(3 * run.size());
            links_.resize(run.size());
            for (std::size_t i = 0; i < run.size(); ++i) {
                xyz_[3 * i] = run[i].x;
                xyz_[3 * i + 1] = run[i].y;
                xyz_[3 * i + 2] = run[i].z;
                links_[i] = static_cast<uint8_t>(run[i].linkCode);
            }
            if (!DBaddPointsExisting(s, static_cast<int>(run.size()), xyz_.data(), links_.data(),
                                     withZ ? 1 : 0))
                return NOT_ADDED;
            if (measured) {
                // With the positions read, so that an edited string keeps the measures of its points.
                std::string text = shp_pointMeasuresText(run);
                DBaddInformationRecord(s, SHP_MEASURES, text.c_str(), static_cast<int>(text.size() + 1));
            }
        }
    }
    addAttributes(object, f, fieldNames, attributeNames, trailing.attributeFields);
    return OK;
}

} // namespace

bool shp_reloadPlan(WorkFile* ctx, DBPlan* plan, const std::string& shapePath) {
    if (!ctx || !plan) return false;
    std::vector<DBObject*> old;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        old.push_back(o);
    auto keysOf = [](DBObject* o) {
        int16_t keys[200];
        int n = 200;
        if (DBreturnObjectKeys(o, &n, keys) != 0 || n < 0) n = 0;
        return std::vector<int16_t>(keys, keys + std::min(n, 200));
    };
    // Keys the plan's objects were given after the load (one class's own, as ServeShapefile gives them) stay.
    std::vector<int16_t> oldKeys = old.empty() ? std::vector<int16_t>() : keysOf(old.front());
    bool oneKeySet = !old.empty();
    for (DBObject* o : old)
        oneKeySet = oneKeySet && keysOf(o) == oldKeys;
    PlanSettings ps{};
    if (DBreturnPlanSettings(plan, &ps, 1) != 0) return false;
    std::string stem = fileNameOf(shp_importBaseName(shapePath));
    std::string identity = shp_setIdentity(shapePath);
    char* none[] = {nullptr};
    Import import(ctx, 0, none);
    if (!import.run(stem.c_str(), ps.directory, shapePath.c_str(), plan)) return false;
    std::set<DBObject*> was(old.begin(), old.end());
    std::vector<DBObject*> fresh;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        if (!was.count(o)) fresh.push_back(o);
    if (oneKeySet && !fresh.empty()) {
        std::vector<int16_t> newKeys = keysOf(fresh.front());
        bool same = true;
        for (DBObject* o : fresh)
            same = same && keysOf(o) == newKeys;
        if (same && newKeys != oldKeys)
            for (DBObject* o : fresh) {
                for (int16_t k : oldKeys)
                    DBaddObjectKeys(o, k);
                for (int16_t k : newKeys)
                    if (std::find(oldKeys.begin(), oldKeys.end(), k) == oldKeys.end())
                        DBdeleteObjectKeys(o, 1, &k);
            }
    }
    for (DBObject* o : old)
        DBdeleteObjectReal(o);
    shp_recordIdentity(plan, identity);
    shp_recordFields(plan, shapePath);
    PlanSettings now{};
    if (DBreturnPlanSettings(plan, &now, 1) == 0) {
        DBmodifyPlanSettings(plan, PLM_REFRESH_EXTENT, &now, 2);
        now.changeMark = 0;
        now.flags = static_cast<uint8_t>(now.flags & ~PLAN_MODIFIED);
        DBmodifyPlanSettings(plan, PLM_FLAGS, &now, 2);
    }
    return true;
}

std::intptr_t shp_readShapefile(int argc, char** argv, const ConverterDescriptor*, const char* planName,
                                const char* directory, int, WorkFile* ctx, const char* fullPath,
                                DBItem* target, int flags, std::intptr_t, std::intptr_t, std::intptr_t) {
    if (!ctx) return 0;
    try {
        Import import(ctx, argc, argv, flags);
        return import.run(planName, directory, fullPath, target);
    } catch (...) {
        SYSmessageShow(ctx, "ShpConvert", 5);
        return 0;
    }
}

} // namespace tervalo::converters::shapeconv
