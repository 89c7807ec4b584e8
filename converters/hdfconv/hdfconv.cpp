// The "RUZ" converter: the system's own text plan files, bound to the work file. The format itself lives in
// format/; this file opens, names, locks out and reports.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge.h"
#include "core.h"
#include "export.h"
#include "ruz_reader.h"
#include "ruz_writer.h"
#include "support/files.h"

namespace {

constexpr int kApplySegment = SEG_RUZ_APPLY;

// Plan and format names become file names: nothing that leaves the directory.
bool safeName(const char* name) {
    if (!name || !*name || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    return !std::strpbrk(name, "/\\");
}

bool endsWithSeparator(const std::string& d) { return !d.empty() && (d.back() == '/' || d.back() == '\\'); }

std::string nativePath(std::string p) {
    for (char& c : p)
        if (c == '\\') c = '/';
    return p;
}

// Directory and name joined with one separator; a directory given as a drive alone ("X:") is dropped.
std::string joinPath(const std::string& directory, const std::string& name) {
    std::string d = directory;
    if (d.size() == 2 && d[1] == ':') d.clear();
    if (d.empty()) return name;
    return nativePath(endsWithSeparator(d) ? d + name : d + "/" + name);
}

std::string fileNamePart(const std::string& path) {
    std::size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? path : path.substr(s + 1);
}
std::string directoryPart(const std::string& path) {
    std::size_t s = path.find_last_of("/\\");
    return s == std::string::npos ? std::string() : path.substr(0, s + 1);
}
std::string withoutExtension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string recordText(const DBItem* item, const char* name, bool* found = nullptr) {
    if (found) *found = false;
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return {};
    if (found) *found = true;
    char value[64] = "";
    int vl = sizeof value - 1;
    DBreturnInformationRecord(r, nullptr, nullptr, value, &vl);
    value[vl >= 0 && vl < static_cast<int>(sizeof value) ? vl : 0] = 0;
    return value;
}

int planRevision(DBPlan* plan, int argc, char** argv) {
    bool found = false;
    std::string r = recordText(plan, "REVISION", &found);
    int revision = found ? std::atoi(r.c_str()) : 4;
    int32_t v = 0;
    if (SYShasValueSwitchLong(argc, argv, "REVISION", &v)) revision = v;
    return revision;
}

bool writesPlain(DBPlan* plan) {
    bool found = false;
    std::string v = recordText(plan, "COMPRESS", &found);
    return found && std::atoi(v.c_str()) == 0;
}

struct BackupContext {
    int generations;
};
void rotate(const std::string& path, void* user) {
    auto* b = static_cast<BackupContext*>(user);
    if (b->generations > 0 && access(path.c_str(), F_OK) == 0) util_rotateBackups(path.c_str(), b->generations);
}

void reportSkipped(WorkFile* ctx, const std::vector<int>& kinds) {
    for (int k : kinds)
        SYSmessageEx(ctx, "RUZ", 2, MSG_WARNING, nullptr, k);
}

// Writes the model to `path` with the backup generations of "SYSTEM.fileGenerations"; 0 or 415.
int writeModel(WorkFile* ctx, const ruz::Plan& model, const std::string& path, const ruz::WriteOptions& options,
               int defaultGenerations) {
    BackupContext b{DBgetVariableLong(ctx, "SYSTEM.fileGenerations", defaultGenerations, 8)};
    std::string error;
    if (!ruz::writePlanFile(path, model, options, error, rotate, &b)) {
        SYSmessageEx(ctx, "RUZ", 1, MSG_ERROR, nullptr, path.c_str(), error.c_str());
        return ERR_OPEN_INPUT;
    }
    return 0;
}

// ---- writing ----
std::intptr_t writePlanFile(DBPlan* plan, bool noIds, WorkFile* ctx, const char* directory, int flags,
                            int revision, int segmentNumber = -1) {
    PlanSettings ps{};
    if (DBreturnPlanSettings(plan, &ps, 1) != 0) return ERR_NO_PLAN;
    if (!safeName(ps.name)) {
        SYSmessageEx(ctx, "RUZ", 1, MSG_ERROR, nullptr, ps.name, "name");
        return ERR_OPEN_INPUT;
    }
    if (!directory) {
        // Saved in place: the file carries the next version.
        ps.version = static_cast<int16_t>(ps.version + 1);
        DBmodifyPlanSettings(plan, PLM_VERSION, &ps);
    }
    ruz::WriteOptions o;
    o.noIds = noIds;
    o.objectFlags = flags & 2;
    o.revision = revision;
    o.compact = DBfindInformationRecord(plan, "KOMPACT") != nullptr;
    o.compress = !writesPlain(plan);
    o.commitToDisk = SYSglobalFlag(GF_COMMIT_TO_DISK, 0, 0) != 0;
    if (!(getEcho(ctx) & ECHO_SILENT)) SYSmessageEx(ctx, "RUZ", 3, MSG_REPORT, nullptr, ps.name);
    std::string dir = directory ? directory : ps.directory;
    std::string path = joinPath(dir, ps.name);
    if (!(flags & 1)) path += ".RUZ";
    std::vector<int> skipped;
    hdfconv::ToModelOptions mo;
    mo.flaggedOnly = flags & 2;
    ruz::Plan model = hdfconv::planToModel(plan, mo, &skipped);
    if (segmentNumber >= 0) model.header.segment = model.header.type = segmentNumber;
    reportSkipped(ctx, skipped);
    return writeModel(ctx, model, path, o, 1);
}

std::intptr_t ruz_writePlan(int argc, char** argv, const ConverterDescriptor*, DBPlan* plan, WorkFile* ctx,
                            const char*, const char* directory, int flags, std::intptr_t) {
    if (DBreturnPointerTypOf(ctx, plan) != PT_PLAN) return ERR_NO_PLAN;
    try {
        return writePlanFile(plan, SYShasSwitch(argc, argv, "NOIDS") != 0, ctx, directory, flags,
                             planRevision(plan, argc, argv));
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return ERR_OUT_OF_MEMORY;
    }
}

// ---- reading ----
struct RestartNotice {
    WorkFile* ctx;
    const char* what;
};
void restartNotice(void* user, long long sizePre, long long sizePost, long long timePre, long long timePost,
                   long long now) {
    auto* n = static_cast<RestartNotice*>(user);
    IOPipes* io = DBgetIOpipes(n->ctx);
    IOwprintf(io, "%s", n->what);
    IOwprintf(io, "size Pre: %lld, Post: %lld\n", sizePre, sizePost);
    IOwprintf(io, "time Pre: %lld, Post: %lld, Jetzt: %lld\n", timePre, timePost, now);
}

void reportParseError(WorkFile* ctx, const ruz::FileReadResult& r, const std::string& path) {
    SYSmessageEx(ctx, "RUZ", 10, MSG_ERROR, nullptr, r.error.line, r.error.near.c_str(), path.c_str(),
                 r.error.message.c_str());
}

void updateCompressRecord(DBPlan* plan, bool compressed) {
    DBInfoRecord* r = DBfindInformationRecord(plan, "COMPRESS");
    const char* want = compressed ? "1" : "0";
    if (r) {
        char value[32] = "";
        int vl = sizeof value - 1;
        DBreturnInformationRecord(r, nullptr, nullptr, value, &vl);
        value[vl >= 0 && vl < static_cast<int>(sizeof value) ? vl : 0] = 0;
        if (std::atoi(value) != (compressed ? 1 : 0)) DBchangeInformationRecord(DBsessionRoot(), r, want, 2);
    } else if (compressed) {
        DBaddInformationRecord(plan, "COMPRESS", want, 2);
    }
}

std::intptr_t loadFile(int, char**, const char* planName, const char* directory, int update, WorkFile* ctx,
                       const char* fullPath, DBItem* target, int flags, const RuzReadFilter* filter) {
    DBPlan* targetPlan = nullptr;
    DBSegment* targetSegment = nullptr;
    if (target) {
        uint16_t kind = DBreturnPointerTypOf(ctx, target);
        if (kind == PT_PLAN) {
            targetPlan = static_cast<DBPlan*>(target);
            targetSegment = DBownerOfPlan(targetPlan);
        } else if (kind == PT_SEGMENT) {
            targetSegment = static_cast<DBSegment*>(target);
        } else if (kind != PT_ROOT) {
            return 0;
        }
    }
    std::string path;
    if (fullPath && *fullPath) {
        path = nativePath(fullPath);
    } else {
        if (!safeName(planName)) {
            SYSmessageEx(ctx, "LoadDBB", 38, MSG_ERROR, nullptr, planName ? planName : "", "RUZ");
            return 0;
        }
        path = joinPath(directory ? directory : "", std::string(planName) + ".RUZ");
    }
    if (update && access(path.c_str(), W_OK) != 0) {
        if (flags & 1) {
            SYSmessageEx(ctx, "RUZ", 6, MSG_ERROR, nullptr, path.c_str());
            return 0;
        }
        update = 0;
    }
    RestartNotice notice{ctx, "File changed while reading, restarting\n"};
    ruz::FileReadOptions ro;
    ro.onRestart = restartNotice;
    ro.user = &notice;
    ruz::Plan model;
    ruz::FileReadResult r = ruz::readPlanFile(path, model, ro);
    if (!r.opened) {
        SYSmessageEx(ctx, "LoadDBB", 38, MSG_ERROR, nullptr, path.c_str(), "RUZ");
        return 0;
    }
    if (r.result != ruz::PARSE_OK) {
        reportParseError(ctx, r, path);
        return 0;
    }
    if (getEcho(ctx) & ECHO_VERBOSE) {
        SYSmessageEx(ctx, "RUZ", 7, MSG_REPORT, nullptr, path.c_str());
        SYSmessageEx(ctx, "RUZ", 5, MSG_REPORT, nullptr, model.header.type);
    }
    std::string name = withoutExtension(fileNamePart(path));
    std::string dir = directoryPart(path);
    bool limits = false;
    for (const ruz::InfoRecord& rec : model.infos)
        if (rec.name == ruz::kLimitVersion && std::atoi(rec.value.c_str()) == model.header.version) limits = true;

    DBPlan* plan = targetPlan;
    bool made = false;
    if (!plan) {
        DBSegment* seg = targetSegment;
        if (!seg) {
            seg = DBsegmentFromID(ctx, model.header.segment);
            if (!seg) {
                seg = DBaddSegment(ctx, model.header.segment);
            }
        }
        if (!seg) {
            SYSerrorMessage(ctx, 114);
            return 0;
        }
        auto add = [&](int writable) {
            return DBaddPlan(seg, name.c_str(), static_cast<int16_t>(model.header.version), model.header.xlow,
                             model.header.ylow, model.header.textscale, model.header.xhigh, model.header.yhigh,
                             dir.c_str(), writable, 0, 0, 3, "RUZ", model.header.resolution);
        };
        plan = add(update);
        if (!plan && update) plan = add(0);
        if (!plan) {
            if (DBplanOfSegmentByName(seg, name.c_str())) {
                if (getEcho(ctx) & ECHO_VERBOSE) SYSmessageEx(ctx, "LoadDBB", 28, MSG_WARNING, nullptr, name.c_str());
            } else {
                SYSmessageEx(ctx, "LoadDBB", 5, MSG_ERROR, nullptr, name.c_str());
            }
            return 0;
        }
        made = true;
        hdfconv::addRecords(plan, model.infos);
    }
    int loading = DBsetLoadingStatus(ctx, 1);
    std::string error;
    bool ok = hdfconv::buildObjects(plan, model, filter, limits, error);
    DBsetLoadingStatus(ctx, loading);
    if (!ok) {
        SYSmessageEx(ctx, "RUZ", 11, MSG_ERROR, nullptr, path.c_str(), error.c_str());
        if (made) DBdeletePlan(plan);
        return 0;
    }
    DBmodifySegmentSelectability(plan, 1);
    updateCompressRecord(plan, r.compressed);
    return reinterpret_cast<std::intptr_t>(plan);
}

std::intptr_t ruz_readPlanFile(int argc, char** argv, const ConverterDescriptor*, const char* planName,
                               const char* directory, int updateFlag, WorkFile* ctx, const char* fullPath,
                               DBItem* target, int flags, std::intptr_t filter, std::intptr_t, std::intptr_t) {
    try {
        return loadFile(argc, argv, planName, directory, updateFlag || (flags & 1), ctx, fullPath, target, flags,
                        reinterpret_cast<const RuzReadFilter*>(filter));
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 0;
    }
}

// ---- enumeration ----
std::vector<std::string> splitList(const char* list) {
    std::vector<std::string> out;
    std::string cur;
    for (const char* p = list; *p; ++p) {
        if (*p == ';') {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::intptr_t ruz_enumeratePlans(const char* directory, const ConverterDescriptor*, WorkFile* ctx,
                                 EnumerateCallback callback, void* userData, std::intptr_t, int flags,
                                 std::intptr_t, DBSegment*, int, char**) {
    if (!directory || !callback) return 0;
    try {
        for (const std::string& d : splitList(directory)) {
            std::string dir = nativePath(d);
            DIR* h = opendir(dir.c_str());
            if (!h) continue;
            std::vector<std::string> files;
            while (dirent* e = readdir(h)) {
                std::string f = e->d_name;
                if (f.size() > 4 && SYSstrcasecmp(f.substr(f.size() - 4).c_str(), ".RUZ") == 0) files.push_back(f);
            }
            closedir(h);
            std::sort(files.begin(), files.end());
            for (const std::string& f : files) {
                std::string path = joinPath(dir, f);
                PlanSettings ps{};
                SYSstrlcpy(ps.name, withoutExtension(f).c_str(), sizeof ps.name);
                SYSstrlcpy(ps.directory, directoryPart(path).c_str(), sizeof ps.directory);
                SYSstrlcpy(ps.format, "RUZ", sizeof ps.format);
                if (!(flags & 1)) {
                    RestartNotice notice{ctx, "File changed while parsing, restarting\n"};
                    ruz::FileReadOptions ro;
                    ro.parse.headerOnly = true;
                    ro.onRestart = restartNotice;
                    ro.user = &notice;
                    ruz::Plan model;
                    ruz::FileReadResult r = ruz::readPlanFile(path, model, ro);
                    if (r.result == ruz::PARSE_FAILED) continue; // unreadable files are not listed
                    const ruz::Header& hd = model.header;
                    ps.version = static_cast<int16_t>(hd.version);
                    ps.xmin = hd.xlow;
                    ps.ymin = hd.ylow;
                    ps.xmax = hd.xhigh;
                    ps.ymax = hd.yhigh;
                    ps.scale = hd.textscale;
                    ps.resolution = hd.resolution;
                    for (const ruz::InfoRecord& rec : model.infos)
                        if (SYSstrcasecmp(rec.name.c_str(), "CRS") == 0)
                            SYSstrlcpy(ps.crs, rec.value.c_str(), sizeof ps.crs);
                }
                callback(&ps, userData, ctx);
            }
        }
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
    }
    return 0;
}

// ---- events, apply, export, delete ----
std::intptr_t ruz_onPlanEvent(int event, int, int argc, char** argv, const ConverterDescriptor*, WorkFile* ctx,
                              DBPlan* plan) {
    if (event == 3 && plan && DBreturnPointerTypOf(ctx, plan) == PT_PLAN && SYShasSwitch(argc, argv, "COMPRESS"))
        DBaddInformationRecord(plan, "COMPRESS", "1", 2);
    return 0;
}

DBObject* findById(DBPlan* plan, DBObject* given) {
    ObjectSettings g{};
    if (DBreturnObjectSettings(given, &g) != 0) return nullptr;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        ObjectSettings s{};
        DBreturnObjectSettings(o, &s);
        if (s.idFirst == g.idFirst && s.idSecond == g.idSecond) return o;
    }
    return nullptr;
}

std::intptr_t ruz_applyObjectOps(int argc, char** argv, const ConverterDescriptor* d, const PlanSettings* settings,
                                 int flags, const ApplyOperation* ops, std::intptr_t, WorkFile* ctx) {
    if (!settings) return ERR_ARGUMENTS;
    DBSegment* seg = DBsegmentFromID(ctx, kApplySegment);
    if (!seg) seg = DBaddSegment(ctx, kApplySegment);
    if (!seg) return 114;
    std::intptr_t p = ruz_readPlanFile(argc, argv, d, settings->name, settings->directory, 0, ctx, nullptr, seg,
                                       flags & ~1, 0, 0, 0);
    if (!p) return ERR_OPEN_INPUT;
    auto* plan = reinterpret_cast<DBPlan*>(p);
    // The stored plan keeps its own segment number, not the one of the temporary segment.
    int storedSegment = -1;
    {
        ruz::Plan header;
        ruz::FileReadOptions ro;
        ro.parse.headerOnly = true;
        ro.maxRestarts = 0;
        std::string path = joinPath(settings->directory, std::string(settings->name) + ".RUZ");
        if (ruz::readPlanFile(path, header, ro).result != ruz::PARSE_FAILED) storedSegment = header.header.segment;
    }
    for (const ApplyOperation* op = ops; op && op->code != 0; ++op) {
        if (!op->object || DBreturnPointerTypOf(ctx, op->object) != PT_OBJECT) continue;
        if (op->code == 1) {
            DBObject* copy = DBcopyObject(op->object, plan, 1.0, 1.0, 1.0, 0, 0, 0, 0, 0);
            ObjectSettings s{};
            if (copy && DBreturnObjectSettings(op->object, &s) == 0) DBmodifyObjectSettings(copy, OM_ID, &s);
        } else if (op->code == 2) {
            if (DBObject* stored = findById(plan, op->object)) {
                // Bring the stored object up to the given one: its elements and keys are replaced.
                while (DBElement* e = DBfirstElementOfObject(stored))
                    if (DBdeleteElement(e) != 0) break;
                for (DBElement* e = DBfirstElementOfObject(op->object); e; e = DBnextElementOfObject(e))
                    DBcopyElement(e, stored, 1.0, 1.0, 1.0, 0, 0, 0, 0, 0);
                DBdeleteAllObjectKeys(stored);
                int16_t keys[200];
                int count = 200;
                if (DBreturnObjectKeys(op->object, &count, keys) == 0 && count > 0) DBaddObjectKeys(stored, count, keys);
            }
        } else if (op->code == 3) {
            if (DBObject* stored = findById(plan, op->object)) DBdeleteObject(stored);
        }
    }
    std::intptr_t rc = writePlanFile(plan, SYShasSwitch(argc, argv, "NOIDS") != 0, ctx, nullptr, flags & ~2,
                                     planRevision(plan, argc, argv), storedSegment);
    DBdeletePlan(plan);
    return rc;
}

std::intptr_t ruz_exportObjects(int argc, char** argv, const ConverterDescriptor*, DBPlan* plan, WorkFile* ctx,
                                DBObject* const* objects, const PlanSettings* settings, int flags,
                                const SegmentSettings* segment) {
    if (!settings || !safeName(settings->name)) return 419;
    try {
        ruz::Plan model;
        ruz::Header& h = model.header;
        h.resolution = settings->resolution > 0 ? settings->resolution : 0.001;
        h.xlow = settings->xmin;
        h.ylow = settings->ymin;
        h.xhigh = settings->xmax;
        h.yhigh = settings->ymax;
        h.textscale = settings->scale;
        h.version = settings->version;
        h.name = settings->name;
        h.segment = h.type = segment ? segment->number : 0;
        if (plan && DBreturnPointerTypOf(ctx, plan) == PT_PLAN) model.infos = hdfconv::recordsOf(plan);
        ruz::WriteOptions o;
        o.noIds = true;
        o.revision = plan && DBreturnPointerTypOf(ctx, plan) == PT_PLAN ? planRevision(plan, argc, argv) : 4;
        o.compress = SYShasSwitch(argc, argv, "COMPRESS") != 0;
        SYSmessageEx(ctx, "RUZ", 4, MSG_REPORT, nullptr, settings->name);
        std::vector<int> skipped;
        for (DBObject* const* p = objects; p && *p; ++p) {
            ruz::Object ob;
            if (DBreturnPointerTypOf(ctx, *p) != PT_OBJECT || !hdfconv::objectToModel(*p, ob, false, &skipped))
                return 419;
            model.objects.push_back(std::move(ob));
        }
        reportSkipped(ctx, skipped);
        std::string path = joinPath(settings->directory, settings->name);
        if (!(flags & 1)) path += ".RUZ";
        return writeModel(ctx, model, path, o, 1) == 0 ? 0 : 419;
    } catch (...) {
        return 419;
    }
}

std::intptr_t ruz_deletePlanFile(int, char**, WorkFile* ctx, const char* planName, const char* formatName,
                                 const char* directory, const char* layer, std::intptr_t,
                                 const ConverterDescriptor*) {
    if (!planName || !formatName || !directory || !*planName || !*formatName) return 16;
    if (!safeName(planName) || !safeName(formatName) || (layer && *layer && !safeName(layer))) {
        SYSmessageEx(ctx, "KILL", 3, MSG_ERROR, nullptr, planName);
        return 1;
    }
    std::string file = std::string(planName) + "." + formatName;
    std::vector<std::string> candidates{joinPath(directory, file)};
    if (layer && *layer) candidates.push_back(joinPath(joinPath(directory, layer), file));
    std::string found;
    for (const std::string& c : candidates) {
        struct stat st {};
        if (::stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            found = c;
            break;
        }
    }
    if (found.empty()) {
        SYSmessageEx(ctx, "KILL", 3, MSG_ERROR, nullptr, planName);
        return 1;
    }
    int generations = DBgetVariableLong(ctx, "SYSTEM.fileGenerations", 5, 8);
    if (generations > 0)
        util_rotateBackups(found.c_str(), generations);
    else
        ::unlink(found.c_str());
    if (access(found.c_str(), F_OK) == 0) {
        SYSmessageEx(ctx, "KILL", 3, MSG_ERROR, nullptr, planName);
        return 1;
    }
    SYSmessageEx(ctx, "KILL", 10, MSG_REPORT, nullptr, found.c_str());
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (DBidFromSegment(s) >= SEG_FIRST_SYSTEM) continue;
        if (DBPlan* p = DBplanOfSegmentByName(s, planName)) {
            DBdeletePlan(p);
            SYSmessageEx(ctx, "KILL", 9, MSG_REPORT, nullptr, planName);
            break;
        }
    }
    return 0;
}

ConverterDescriptor makeDescriptor() {
    ConverterDescriptor d{};
    d.size = sizeof(ConverterDescriptor);
    d.name = "RUZ";
    d.description = "RUZ-Plandateien";
    d.displayName = "RUZ";
    d.conv_onEvent = ruz_onPlanEvent;
    d.conv_read = ruz_readPlanFile;
    d.conv_write = ruz_writePlan;
    d.conv_enumerate = ruz_enumeratePlans;
    d.conv_apply = ruz_applyObjectOps;
    d.conv_export = ruz_exportObjects;
    d.conv_delete = ruz_deletePlanFile;
    d.kind = 2;
    d.extensions = "TIF;ECW;TWF";
    return d;
}

} // namespace

TERVALO_EXPORT const ConverterDescriptor* __CONVERT_PROCS(WorkFile*) {
    static const ConverterDescriptor descriptor = makeDescriptor();
    return &descriptor;
}
