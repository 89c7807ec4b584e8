// Load: stored plans come into the work file through the read slot of their format's converter.
//
// The command settles the format list, the names (typed, listed, wildcard patterns, or the plans of whole
// layers with /LOA), the directory, the receiving segment and whether plans open for writing; the converter
// reads. A plan the command loads has no change mark afterwards. Every road out ends the bracket it opened.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core.h"
#include "plans/objects/objects_common.h"
#include "plans/plans_common.h"
#include "support/conv/conv.h"
#include "support/files.h"
#include "support/planframes.h"

using namespace tervalo::plans;

namespace {

// A pass answers 0 (go on), 1 (the command fails) or PASS_END (the command ends without a failure).
constexpr int PASS_END = 2;

// Ends the layer mode's list of a layer at the first plan that passes the attribute filter.
std::atomic<bool> g_stopWhenFound{false};

struct AttributeFilter {
    std::string name, value;
    bool passes(DBPlan* plan) const {
        for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
            DBInfo* info = DBinfoElementOfObjectByName(o, name.c_str());
            if (!info) continue;
            InfoSettings s{};
            char nameBuffer[128];
            char valueBuffer[256];
            s.name = nameBuffer;
            s.nameCapacity = sizeof nameBuffer;
            s.value = valueBuffer;
            s.valueCapacity = sizeof valueBuffer - 1;
            if (DBreturnInfoSettings(info, &s, 1) != 0) continue;
            std::string v(static_cast<const char*>(s.value),
                          std::min<std::size_t>(s.valueLength, sizeof valueBuffer - 1));
            v = v.substr(0, std::strlen(v.c_str()));
            if (v.substr(0, 80) == value) return true;
        }
        return false;
    }
};

// "EPSG:n" and "EPSG::n" name one system; other names are compared case-blind.
std::string systemKey(std::string crs) {
    if (std::size_t at = crs.find("::"); at != std::string::npos) crs.erase(at, 1);
    for (char& c : crs)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return crs;
}

// A plan whose coordinate system differs from the work file's, or that has none where the work file has one,
// is loaded as it is (its coordinates are not transformed), with a warning.
void warnOfForeignSystem(WorkFile* ctx, DBPlan* plan) {
    std::string work = conv_workFileSystem(ctx, plan);
    if (work.empty()) return;
    std::string mine = conv_planSystem(plan);
    PlanSettings s{};
    DBreturnPlanSettings(plan, &s, 1);
    if (mine.empty())
        SYSmessageEx(ctx, "Load", 15, MSG_WARNING, nullptr, s.name, work.c_str());
    else if (systemKey(mine) != systemKey(work))
        SYSmessageEx(ctx, "Load", 14, MSG_WARNING, nullptr, s.name, mine.c_str(), work.c_str());
}

struct LoadRun {
    WorkFile* ctx;
    int argc;
    char** argv;
    bool silent = false;
    bool writable = true;
    int readFlags = 0;
    DBPlan* target = nullptr; // read into this plan (NOPLAN answered no, OLDPLAN)
    std::string variable;
    std::vector<const ConverterDescriptor*> formats;
    std::unique_ptr<AttributeFilter> filter;
    std::vector<DBPlan*> loaded; // the plans this command made
    DBPlan* lastRead = nullptr;

    bool has(const char* s) const { return SYShasSwitch(argc, argv, s) != 0; }
    std::string value(const char* s) const {
        const char* v = SYShasValueSwitchText(argc, argv, s);
        return v ? v : "";
    }

    DBSegment* segment(int number) {
        int32_t forced = 0;
        if (SYShasValueSwitchLong(argc, argv, "SEGMENT", &forced)) number = forced;
        if (number <= 0 || number > 65535) number = 150;
        DBSegment* seg = DBsegmentFromID(ctx, number);
        if (!seg) {
            seg = DBaddSegment(ctx, number);
            if (seg) DBmodifySegmentSelectability(seg, 1);
        }
        return seg;
    }

    // One read through the converter, inside the database bracket.
    DBPlan* read(const ConverterDescriptor* d, const std::string& name, const std::string& directory,
                 const char* fullPath, DBSegment* seg) {
        if (!d->conv_read) {
            SYSmessageShow(ctx, "Load", 4, d->name);
            return nullptr;
        }
        DBItem* into = target ? static_cast<DBItem*>(target) : static_cast<DBItem*>(seg);
        // A converter that finds its file read by a plan of the work file already (under another name or in
        // another segment) answers that plan when asked: it is taken as loaded, not read again.
        taken = nullptr;
        std::set<DBPlan*> before;
        if (!target)
            for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
                for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
                    before.insert(p);
        // The objects a read makes are no undo steps of their own.
        bool recording = DBtransactionLevel(ctx) != 0;
        if (recording) DBtransactionDump(ctx, 2, 0);
        DBenterDatabase(ctx, 0);
        std::intptr_t r = 0;
        try {
            r = d->conv_read(argc, argv, d, name.c_str(), directory.c_str(), writable ? 1 : 0, ctx, fullPath,
                             into, target ? readFlags : readFlags | CONV_READ_ANSWER_LOADED, 0, 0, 0);
        } catch (...) {
            r = 0;
        }
        DBleaveDatabase(ctx, 0);
        if (recording) DBtransactionDump(ctx, 2, 1);
        // Only a live plan handle counts: a small number, or anything else, is a failed read.
        DBPlan* plan = nullptr;
        if (r > 0xFFFF) {
            auto* item = reinterpret_cast<DBItem*>(r);
            if (DBreturnPointerTypOf(ctx, item) == PT_PLAN) plan = static_cast<DBPlan*>(item);
        }
        if (plan && before.count(plan)) {
            taken = plan;
            plan = nullptr;
        }
        return plan;
    }
    DBPlan* taken = nullptr; // the plan the last read took as loaded

    void clearChangeMark(DBPlan* plan, bool clearKeep) {
        PlanSettings s{};
        if (DBreturnPlanSettings(plan, &s, 1) != 0) return;
        s.changeMark = 0;
        if (clearKeep) s.flags &= static_cast<uint8_t>(~PLAN_MODIFIED);
        DBmodifyPlanSettings(plan, PLM_FLAGS, &s, 2);
    }

    // What every newly loaded plan goes through.
    void newPlan(DBPlan* plan, const ConverterDescriptor*& d) {
        loaded.push_back(plan);
        cmdlib_runPlanBackup(plan);
        if (DBreturnPointerTypOf(ctx, plan) != PT_PLAN) return; // the backup script removed it
        if (has("SELECT")) DBaddSelectSegment(ctx, plan);
        DBautoLoad(ctx, 3); // a reload the view made due while the automatic reloading is on
        DBdoEvents(9, ctx, plan, nullptr, nullptr);
        PlanSettings s{};
        DBreturnPlanSettings(plan, &s, 1);
        if (!DBgetOpenPlan(ctx) || (s.flags & PLAN_WRITABLE)) DBsetOpenPlan(ctx, plan);
        warnOfForeignSystem(ctx, plan);
        std::string dest = value("DestinationFormat");
        if (!dest.empty()) {
            const ConverterDescriptor* to =
                plan_findConverter(DBgetConvertProcedures(ctx, nullptr), dest.c_str());
            if (!to) {
                SYSmessageShow(ctx, "Load", 8, dest.c_str());
            } else {
                SYSstrlcpy(s.format, to->name, sizeof s.format);
                DBmodifyPlanSettings(plan, PLM_FORMAT, &s, 2);
                d = to;
            }
        }
    }

    // The plan of the name already in the segment: by the plain name, or by the name with the format's
    // extension that some converters give their plans ("flur.shp").
    DBPlan* alreadyThere(DBSegment* seg, const std::string& name, const ConverterDescriptor* d) const {
        if (target || !seg) return nullptr;
        DBPlan* there = DBplanOfSegmentByName(seg, name.c_str());
        if (!there && d && d->name) there = DBplanOfSegmentByName(seg, (name + "." + d->name).c_str());
        return there;
    }

    // A plan that is there already is not read again: it becomes the open plan as a new one would.
    void takeLoaded(DBPlan* there) {
        PlanSettings s{};
        DBreturnPlanSettings(there, &s, 1);
        if (!DBgetOpenPlan(ctx) || (s.flags & PLAN_WRITABLE)) DBsetOpenPlan(ctx, there);
    }

    void handleRead(DBPlan* plan, const ConverterDescriptor*& d, const std::string& name) {
        if (!plan) {
            if (!silent) {
                SYSmessageEx(ctx, "LoadDBB", 6, MSG_ERROR, nullptr, name.c_str());
                if (!target) SYSmessageShow(ctx, "Load", 9, name.c_str());
            }
            return;
        }
        lastRead = plan;
        if (has("NOCHANGE")) clearChangeMark(plan, true);
        if (!target) newPlan(plan, d);
    }

    int waitTries = 600;
    std::vector<std::string> planFiles(const ConverterDescriptor* f, const std::string& dir,
                                       const std::string& pattern, DBSegment* seg);
    int planPass();
    int layerPass();
};

struct EnumerateFilter {
    std::string text; // FILTER, upper case
    bool inverted = false;
    std::string pattern; // the name pattern, upper case
    std::string extension;
    std::vector<std::string>* out;
};

int collectEntry(const PlanSettings* s, void* data, WorkFile*) {
    auto* f = static_cast<EnumerateFilter*>(data);
    std::string dir = slashes(std::string(s->directory).substr(0, std::string(s->directory).find('|')));
    if (!dir.empty() && dir.back() != '/') dir += '/';
    std::string full = upper(dir + s->name);
    if (!f->text.empty() && (SYSmatch(f->text.c_str(), full.c_str()) != 0) == f->inverted) return 0;
    std::string name = upper(s->name);
    if (!SYSmatch(f->pattern.c_str(), name.c_str()) &&
        !SYSmatch(f->pattern.c_str(), (name + f->extension).c_str()))
        return 0;
    f->out->push_back(dir + s->name);
    return 0;
}

std::vector<std::string> LoadRun::planFiles(const ConverterDescriptor* f, const std::string& dir,
                                            const std::string& pattern, DBSegment* seg) {
    std::vector<std::string> out;
    bool wild = plan_hasWildcard(dir.c_str()) || plan_hasWildcard(pattern.c_str());
    std::string joined = (!pattern.empty() && (pattern[0] == '/' || pattern[0] == '\\' ||
                                               (pattern.size() > 1 && pattern[1] == ':')))
                             ? slashes(pattern)
                             : dir + pattern;
    if (!wild) {
        out.push_back(joined);
        return out;
    }
    if (f->conv_enumerate) {
        EnumerateFilter filterData;
        filterData.text = upper(value("FILTER"));
        // AUTOFILTER: the receiving segment's own filter text.
        if (char* own = has("AUTOFILTER") && seg ? DBreturnAttributeValue(seg, "$inf.FILTER") : nullptr) {
            filterData.text = upper(own);
            Free(own);
        }
        if (!filterData.text.empty() && filterData.text[0] == '^') {
            filterData.inverted = true;
            filterData.text.erase(0, 1);
            if (!filterData.text.empty() && filterData.text[0] == '(') {
                filterData.text.erase(0, 1);
                if (!filterData.text.empty()) filterData.text.pop_back();
            }
        }
        std::string p = slashes(pattern);
        filterData.pattern =
            upper(p.substr(p.find_last_of('/') == std::string::npos ? 0 : p.find_last_of('/') + 1));
        filterData.extension = upper(std::string(".") + f->name);
        filterData.out = &out;
        // The directory alone: the pattern is applied to each reported entry.
        f->conv_enumerate(dir.c_str(), f, ctx, collectEntry, &filterData, 0, 1, 0, seg, argc, argv);
        std::sort(out.begin(), out.end());
        return out;
    }
    char* list = util_findAllFiles(dir.c_str(), writable ? "w" : "r", pattern.c_str(), 1);
    if (list) {
        for (const auto& e : split(list, ";"))
            out.push_back(slashes(e));
        Free(list);
    }
    std::sort(out.begin(), out.end());
    return out;
}

int LoadRun::planPass() {
    const ConverterDescriptor* d = formats.front();
    std::string source = value("SOURCE");
    std::string name, directory, fullPath, targetDir, targetName;
    bool placeFromSource = !source.empty();
    DBSegment* seg = nullptr;
    char buffer[301];
    if (placeFromSource) {
        std::string file = value("SRCNAME");
        if (file.empty()) {
            SYSmessageShow(ctx, "Load", 6);
            if (IOgetText(ctx, buffer, sizeof buffer) < 0) buffer[0] = 0;
            file = buffer;
        }
        if (file.empty()) return 1;
        std::string root = variableDirectory(ctx, source.c_str(), 20);
        if (!underRoot(root, file, fullPath)) {
            SYSmessageShow(ctx, "Load", 12, file.c_str());
            return 1;
        }
        std::size_t s = slashes(file).find_last_of('/');
        name = s == std::string::npos ? file : file.substr(s + 1);
        name = planNameOfFile(name, d);
        std::string n = value("NAME");
        std::size_t ns = slashes(n).find_last_of('/');
        if (ns != std::string::npos) {
            targetDir = n.substr(0, ns + 1);
            if (ns + 1 < n.size()) targetName = n.substr(ns + 1);
        }
        seg = segment(150);
    } else {
        name = value("NAME");
        if (name.empty()) {
            SYSmessageShow(ctx, "Load", 6);
            if (IOgetText(ctx, buffer, sizeof buffer) < 0) buffer[0] = 0;
            name = buffer;
        }
        if (name.empty()) return 1;
        std::string dirPart;
        std::size_t s = slashes(name).find_last_of('/');
        if (s != std::string::npos) {
            dirPart = name.substr(0, s + 1);
            name = name.substr(s + 1);
        }
        int layer = dirPart.empty() ? 150 : cmdlib_openGdvLayer(dirPart.c_str(), nullptr, ctx, nullptr);
        seg = segment(layer ? layer : 150);
        std::string base = variableDirectory(ctx, variable.c_str());
        if (!underRoot(base, dirPart, directory)) {
            SYSmessageShow(ctx, "Load", 12, dirPart.c_str());
            return 1;
        }
    }
    if (!seg) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT);
        return 1;
    }
    char preName[301], preDir[CORE_PATH_MAX];
    SYSstrlcpy(preName, name.c_str(), sizeof preName);
    SYSstrlcpy(preDir, directory.c_str(), sizeof preDir);
    if (d->conv_preLoad) d->conv_preLoad(1, 0, argc, argv, d, preName, preDir, ctx);
    if (!*preName) return 0;
    std::vector<std::string> names;
    if (!placeFromSource && std::strpbrk(name.c_str(), "*?[")) {
        char* list = util_findFilesIn(directory.c_str(), name.c_str(), 0, UTIL_SCAN_FILES);
        if (list) {
            for (const auto& f : split(list, ";"))
                names.push_back(planNameOfFile(f, d));
            Free(list);
            // Directory order is the file system's; plans load in name order.
            std::sort(names.begin(), names.end());
        }
    } else if (placeFromSource) {
        names.push_back(name);
    } else {
        // "flurstuecke;gebaeude": a ';' list of names in the one directory.
        for (const auto& n : split(name, ";"))
            names.push_back(planNameOfFile(n, d));
    }
    for (const auto& n : names) {
        const ConverterDescriptor* used = d;
        DBPlan* plan = read(d, n, placeFromSource ? std::string() : directory,
                            placeFromSource ? fullPath.c_str() : nullptr, seg);
        // The converter answered nothing for a plan the segment holds already (it said so itself): no
        // failure.
        if (!plan && !placeFromSource) {
            if (DBPlan* there = taken ? taken : alreadyThere(seg, n, d)) {
                takeLoaded(there);
                continue;
            }
        }
        handleRead(plan, used, n);
        if (!plan || !placeFromSource || target) continue;
        PlanSettings s{};
        DBreturnPlanSettings(plan, &s, 1);
        if (!(s.flags & PLAN_WRITABLE)) continue;
        // Placed into the plan directory: unlocked at its source, renamed, locked at its new place.
        if (used->conv_unlock) used->conv_unlock(plan, 0, nullptr, 0, ctx, used);
        SegmentSettings ss{};
        DBreturnSegmentSettings(DBownerOfPlan(plan), &ss, 1);
        char layerDir[16];
        std::snprintf(layerDir, sizeof layerDir, "%03d/", ss.number);
        std::string place;
        if (!targetDir.empty()) {
            if (!underRoot(variableDirectory(ctx, variable.c_str()), targetDir, place)) place.clear();
        } else {
            place = variableDirectory(ctx, variable.c_str()) + layerDir;
        }
        if (place.empty()) {
            SYSmessageShow(ctx, "Load", 12, targetDir.c_str());
            s.flags &= static_cast<uint8_t>(~PLAN_WRITABLE);
            DBmodifyPlanSettings(plan, PLM_FLAGS, &s, 2);
            continue;
        }
        if (place.back() != '/') place += '/';
        {
            // The layer folder may be new: the plan's lock and its later write-back need it.
            char native[CORE_PATH_MAX];
            std::error_code ec;
            if (SYSresolvePath(place.c_str(), native, sizeof native, 0) == 0)
                std::filesystem::create_directories(native, ec);
        }
        uint32_t mask = PLM_DIRECTORY;
        if (!targetName.empty() || targetDir.empty()) {
            SYSstrlcpy(s.name, (targetName.empty() ? name : targetName).c_str(), sizeof s.name);
            mask |= PLM_NAME;
        }
        SYSstrlcpy(s.directory, place.c_str(), sizeof s.directory);
        DBmodifyPlanSettings(plan, mask, &s, 2);
        if (used->conv_lock && used->conv_lock(nullptr, 0, &s, ss.number, 0, ctx, used) != 0) {
            s.flags &= static_cast<uint8_t>(~PLAN_WRITABLE);
            DBmodifyPlanSettings(plan, PLM_FLAGS, &s, 2);
        }
    }
    return 0;
}

int LoadRun::layerPass() {
    std::string names = value("NAME");
    if (names.empty()) {
        SYSmessageShow(ctx, "Load", 6);
        char* text = nullptr;
        char buffer[4096];
        if (IOgetText(ctx, buffer, sizeof buffer) >= 0) text = buffer;
        names = text ? text : "";
    }
    if (names.empty()) return PASS_END;
    std::string layers = value("TYP");
    if (layers.empty()) {
        char buffer[301];
        SYSmessageShow(ctx, "Load", 7);
        if (IOgetText(ctx, buffer, sizeof buffer) < 0) buffer[0] = 0;
        layers = buffer;
    }
    if (layers.empty()) layers = "150";
    const ConverterDescriptor* first = formats.front();
    if (!first->conv_read) {
        SYSmessageEx(ctx, "LoadArea", 8, MSG_ERROR, nullptr, first->name);
        return 0;
    }
    std::string base = variableDirectory(ctx, variable.c_str());
    std::vector<std::string> layerList = split(layers, ",");
    for (std::size_t k = 0; k < layerList.size(); ++k) {
        const ConverterDescriptor* d = formats[std::min(k, formats.size() - 1)];
        char folderName[CMDLIB_LAYER_NAME_SIZE] = {};
        int number = cmdlib_openGdvLayer(layerList[k].c_str(), folderName, ctx, base.c_str());
        std::string folder = folderName;
        if (number == 0) {
            number = 150;
            folder = layerList[k];
        }
        std::string layerDir;
        if (!underRoot(base, folder, layerDir)) {
            SYSmessageShow(ctx, "Load", 12, folder.c_str());
            continue;
        }
        if (layerDir.back() != '/') layerDir += '/';
        DBSegment* seg = segment(number);
        if (!seg) continue;
        for (const auto& pattern0 : split(names, ",")) {
            if (!d) break;
            std::vector<const ConverterDescriptor*> tries{d};
            if (k + 1 < formats.size() && formats[k + 1] && formats[k + 1] != d)
                tries.push_back(formats[k + 1]);
            bool loadedAny = false;
            for (const ConverterDescriptor* f : tries) {
                if (loadedAny) break;
                char preName[301], preDir[CORE_PATH_MAX];
                SYSstrlcpy(preName, pattern0.c_str(), sizeof preName);
                SYSstrlcpy(preDir, layerDir.c_str(), sizeof preDir);
                if (f->conv_preLoad) f->conv_preLoad(1, 0, argc, argv, f, preName, preDir, ctx);
                // Each format's own extension: the first format's would find nothing in the folders of the
                // others.
                std::string ext = std::string(".") + f->name;
                std::string pattern = pattern0;
                if (pattern.size() < ext.size() ||
                    SYSstrcasecmp(pattern.c_str() + pattern.size() - ext.size(), ext.c_str()) != 0)
                    pattern += ext;
                std::vector<std::string> files = planFiles(f, layerDir, pattern, seg);
                for (const auto& entry : files) {
                    std::size_t cut = entry.find_last_of('/');
                    std::string fileDir = cut == std::string::npos ? layerDir : entry.substr(0, cut + 1);
                    std::string plan =
                        planNameOfFile(cut == std::string::npos ? entry : entry.substr(cut + 1), f);
                    if (DBPlan* there = alreadyThere(seg, plan, f)) {
                        if (char* text = SYSmessageString("LoadArea", 11, 1)) {
                            IOwprintf(DBgetIOpipes(ctx), "Load: ");
                            SYSmessage(ctx, "Load", 0, text, plan.c_str());
                            Free(text);
                        }
                        takeLoaded(there);
                        loadedAny = true;
                        continue;
                    }
                    DBPlan* p = read(f, plan, fileDir, nullptr, seg);
                    // WAIT: a plan another holds is tried again, for a bounded time and until the user
                    // breaks.
                    for (int tries = 0; !p && !taken && has("WAIT") && (readFlags & 1) && tries < waitTries;
                         ++tries) {
                        if (DBgetBreak(ctx) & 0x0E) break;
                        IOwprintf(DBgetIOpipes(ctx), "Waiting...\n");
                        SYSsleep(100);
                        p = read(f, plan, fileDir, nullptr, seg);
                    }
                    if (!p && taken) {
                        takeLoaded(taken);
                        loadedAny = true;
                        continue;
                    }
                    if (p && filter && !target && !filter->passes(p)) {
                        DBdeletePlan(p);
                        p = nullptr;
                    } else if (!p && !filter && !silent) {
                        SYSmessageEx(ctx, "LoadDBB", 38, MSG_ERROR, nullptr, plan.c_str(), f->name);
                    }
                    if (p) {
                        loadedAny = true;
                        lastRead = p;
                        const ConverterDescriptor* used = f;
                        if (!target) newPlan(p, used);
                        if (has("NOCHANGE")) clearChangeMark(p, true);
                        if (filter && g_stopWhenFound) break;
                    }
                    if (DBgetBreak(ctx) & 0x0E) break;
                }
            }
        }
    }
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult Load(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "Load", 1);
        return 1;
    }
    LoadRun run{ctx, argc, argv};
    g_stopWhenFound = run.has("STOPWHENFOUND");
    std::string qname = run.value("ONLYQTXNAME"), qvalue = run.value("ONLYQTXVALUE");
    bool hasName = SYShasValueSwitchText(argc, argv, "ONLYQTXNAME") != nullptr;
    bool hasValue = SYShasValueSwitchText(argc, argv, "ONLYQTXVALUE") != nullptr;
    if (hasName != hasValue) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    if (hasName) run.filter = std::make_unique<AttributeFilter>(AttributeFilter{qname, qvalue});
    // One transaction around the whole command, ended on every road out.
    tervalo::objects::Transaction transaction(ctx, nullptr);
    run.silent = isSilent(ctx, argc, argv);
    run.writable = !run.has("RO");
    run.readFlags = run.has("WRITE") ? 1 : 0;
    run.variable = run.value("VARIABLE");
    // A path variable that is not set would read the standard folder instead: a typo loads other plans.
    if (!run.variable.empty() && !pathVariableSet(ctx, run.variable.c_str())) {
        SYSmessageEx(ctx, "Load", 16, MSG_ERROR, nullptr, run.variable.c_str(), run.variable.c_str());
        return 1;
    }
    // How long WAIT waits for a plan that others hold, in tries 100 ms apart (a minute unless set).
    run.waitTries = DBgetVariableLong(ctx, "LOAD.WAITTRIES", 600, 1);
    if (run.has("NEW") && IOyesNo2(ctx, "Load", 2, 0, 0) == 1) {
        DBsetOpenSegment(ctx, nullptr);
        DBsetOpenObject(ctx, nullptr);
        DBdeleteDatabase(ctx);
    }
    if (run.has("OLDPLAN") || (run.has("NOPLAN") && IOyesNo2(ctx, "Load", 11, 1, 0) != 1)) {
        run.target = DBgetOpenPlan(ctx);
        if (!run.target) {
            SYSmessageShow(ctx, "Load", 13);
            return 1;
        }
    }
    std::string format = run.value("FORMAT");
    if (format.empty()) format = askFormat(ctx, "Load", 3);
    format = upper(format);
    const ConverterDescriptor* head = DBgetConvertProcedures(ctx, nullptr);
    std::vector<std::string> names = split(format, ",");
    const ConverterDescriptor* first =
        names.empty() ? nullptr : plan_findConverter(head, names.front().c_str());
    if (!first) {
        SYSmessageShow(ctx, "Load", 4, names.empty() ? "" : names.front().c_str());
        return 1;
    }
    for (std::size_t i = 0; i < names.size() && i < 100; ++i)
        run.formats.push_back(plan_findConverter(head, names[i].c_str()));
    if (first->conv_onEvent) first->conv_onEvent(1, 0, argc, argv, first, ctx, nullptr);
    bool layerMode = run.has("LOA");
    int rc = 0;
    do {
        rc = layerMode ? run.layerPass() : run.planPass();
        if (rc == PASS_END) {
            rc = 0;
            break;
        }
        if (rc != 0) break;
    } while (run.has("LOOP") && IOyesNo2(ctx, "Load", 5, 0, 0) == 1);
    // Nothing the command loaded counts as changed; a plan read into counts as changed as before.
    for (DBPlan* p : run.loaded)
        if (DBreturnPointerTypOf(ctx, p) == PT_PLAN) run.clearChangeMark(p, false);
    if (run.lastRead && !run.target && DBreturnPointerTypOf(ctx, run.lastRead) == PT_PLAN)
        run.clearChangeMark(run.lastRead, false);
    // An empty name ends the command as a failure only in plan mode and only before anything was read.
    if (rc != 0 && !run.loaded.empty()) rc = 0;
    return rc;
}
