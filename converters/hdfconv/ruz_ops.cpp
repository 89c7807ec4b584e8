// Operations on stored RUZ plans: the plan events, the listing of a plan directory, changes of single
// objects without loading the plan, the export of objects and the deletion of a plan file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bridge.h"
#include "enumerate.h"
#include "extdb.h"
#include "ruz_plugin.h"
#include "ruz_reader.h"
#include "support/conv/conv.h"
#include "support/files.h"

namespace hdfconv {
namespace {

// Works on plans as files and uses the work file where the task needs it. The listing reads
// headers, or whole files through a counting sink, and hands each result to a callback. A change
// of stored objects loads the plan into a temporary segment, edits it there, writes it back
// through writePlanFile and drops the loaded copy. Export builds a model straight from the given
// objects, without a loaded plan of its own. Deletion checks rights and locks first, removes the
// file next, and takes the loaded plan out of the work file last.
constexpr int kApplySegment = SEG_RUZ_APPLY;

// Empty parts are dropped, so "a;;b;" gives "a" and "b", and an empty list gives nothing. `list`
// must not be null; both callers test that first.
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

// Cuts at the last dot, so "a.b.RUZ" gives "a.b". A name whose one dot comes first, such as
// ".RUZ", is returned unchanged instead of becoming empty.
std::string withoutExtension(const std::string& name) {
    std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// Walks the plan's objects in order and compares both halves of the ID, since one half alone does
// not identify an object. Returns null when the given object's settings cannot be read or no
// object matches.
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

// Brings two spellings of a directory to one form, so that they can be compared as text.
// weakly_canonical also takes paths that do not exist; if it still fails, the text as given is
// used. Trailing slashes go, except for the root: "/plans/" becomes "/plans", while "/" stays.
std::string canonicalDirectory(const std::string& dir) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(dir.empty() ? std::string(".") : dir, ec);
    std::string s = ec ? dir : p.string();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

// Whether another work file or user holds a lock on the plan file `found`: the first such holder's user, or
// nothing when the plan may go. Which work file holds a row is the lock table's to say (it names work files
// by their full paths); the rows of this work file must belong to this user too.
bool heldByAnother(WorkFile* ctx, const std::string& found, const std::string& folder, const char* planName,
                   std::string& holder) {
    // The lock status is asked first, because a holder reported there settles the matter without
    // opening the table.
    LockRecord other{};
    if (SYSgetLockStatus(ctx, found.c_str(), &other)) {
        holder = other.user;
        return true;
    }
    // The lock table lies in the plan's own folder. When it cannot be opened, there are no rows to
    // object and the plan counts as free.
    ExtdbTable* t = EXTDBopen(conv_joinPath(folder, "sperren.dbf").c_str(), EXTDB_READ, 0);
    if (!t) return false;
    std::string me = conv_sessionUser(ctx);
    char account[100] = "";
    SYSgetUserName(account, sizeof account);
    bool refused = false;
    long count = EXTDBcountDatasets(t);
    // The loop ends through `refused` rather than a break at the match, so that the matching row
    // is still disposed of. `holder` then names the first foreign user.
    for (long i = 0; i < count && !refused; ++i) {
        ExtdbRow* row = EXTDBgetDataset(t, i);
        if (!row) break;
        char plan[128] = "", user[128] = "";
        EXTDBgetFieldByName(row, "PLAN", plan, sizeof plan);
        if (EXTDBdatasetIsDeleted(row) == 0 && SYSstrcasecmp(plan, planName) == 0) {
            EXTDBgetFieldByName(row, "USER", user, sizeof user);
            // A row counts as the user's own under the session name, under the system account
            // name, or with "*" as its user. Case does not matter for the two names.
            bool ownUser = SYSstrcasecmp(user, me.c_str()) == 0 || SYSstrcasecmp(user, account) == 0 ||
                           std::strcmp(user, "*") == 0;
            if (!ownUser) {
                holder = user;
                refused = true;
            }
        }
        EXTDBdisposeDataset(row);
    }
    EXTDBclose(t);
    return refused;
}

} // namespace

// Counts the objects of a parse without keeping them.
class ObjectCounter : public ruz::ObjectSink {
  public:
    long long count = 0;
    // The count starts again with each attempt, because a file that changes during the read is
    // parsed again from its beginning. Without this, objects of the broken attempt would be
    // counted twice.
    ruz::ParseResult begin(const ruz::Plan&, bool) override {
        count = 0;
        return ruz::PARSE_OK;
    }
    bool object(ruz::Object&, std::string&) override {
        ++count;
        return true;
    }
    void end(const ruz::Plan&) override {}
    void abandon() override { count = 0; }
};

// Bits of `flags`: 1 lists by file name alone and opens no plan file, 2 looks up locks, and 4
// together with 2 puts the lock's user into the name. ENUM_OBJECT_COUNT has an effect only when
// bit 1 is clear. The result is 0 in every case; plans already handed to the callback before an
// exception stay reported.
std::intptr_t ruz_enumeratePlans(const char* directory, const ConverterDescriptor*, WorkFile* ctx,
                                 EnumerateCallback callback, void* userData, std::intptr_t, int flags,
                                 std::intptr_t, DBSegment*, int, char**) {
    if (!directory || !callback) return 0;
    try {
        for (const std::string& d : splitList(directory)) {
            std::string dir = conv_joinPath(d, "");
            DIR* h = opendir(dir.empty() ? "." : dir.c_str());
            // A directory that cannot be opened is passed over, and the rest of the list is still
            // searched.
            if (!h) continue;
            std::vector<std::string> files;
            while (dirent* e = readdir(h)) {
                std::string f = e->d_name;
                // The length test keeps out a file called just ".RUZ", which would have no plan
                // name. The extension matches in either case, so "mitte.ruz" is listed too.
                if (f.size() > 4 && SYSstrcasecmp(f.substr(f.size() - 4).c_str(), ".RUZ") == 0)
                    files.push_back(f);
            }
            closedir(h);
            // readdir promises no order. Sorting makes the listing repeatable within a directory,
            // while the directories keep the order of the list.
            std::sort(files.begin(), files.end());
            for (const std::string& f : files) {
                std::string path = conv_joinPath(dir, f);
                // A fresh, zeroed record for each file, so that no value of the plan before shows
                // through where a field is not filled. The name comes from the file name, not from
                // the header.
                PlanSettings ps{};
                SYSstrlcpy(ps.name, withoutExtension(f).c_str(), sizeof ps.name);
                SYSstrlcpy(ps.directory, conv_directoryPart(path).c_str(), sizeof ps.directory);
                SYSstrlcpy(ps.format, "RUZ", sizeof ps.format);
                if (!(flags & 1)) {
                    RestartNotice notice{ctx, "File changed while parsing, restarting\n"};
                    ruz::FileReadOptions ro;
                    // The object count asks for the whole file; the objects are counted, not kept.
                    ObjectCounter counter;
                    ro.parse.headerOnly = !(flags & ENUM_OBJECT_COUNT);
                    if (flags & ENUM_OBJECT_COUNT) ro.parse.sink = &counter;
                    ro.onRestart = restartNotice;
                    ro.user = &notice;
                    ruz::Plan model;
                    ruz::FileReadResult r = ruz::readPlanFile(path, model, ro);
                    // Unreadable files are not listed; a plan without objects is.
                    if (r.result == ruz::PARSE_FAILED) continue;
                    const ruz::Header& hd = model.header;
                    ps.version = static_cast<int16_t>(hd.version);
                    ps.xmin = hd.xlow;
                    ps.ymin = hd.ylow;
                    ps.xmax = hd.xhigh;
                    ps.ymax = hd.yhigh;
                    ps.scale = hd.textscale;
                    ps.resolution = hd.resolution;
                    if (flags & ENUM_OBJECT_COUNT) ps.objectCount = static_cast<int32_t>(counter.count);
                    // The loop does not stop at a match, so with several CRS records the last one
                    // is shown.
                    for (const ruz::InfoRecord& rec : model.infos)
                        if (SYSstrcasecmp(rec.name.c_str(), "CRS") == 0)
                            SYSstrlcpy(ps.crs, rec.value.c_str(), sizeof ps.crs);
                }
                // Stands outside the header block, so locks are also looked up in a listing by
                // names alone. The lookup uses `path`, which was formed before the name is changed
                // below.
                if (flags & 2) {
                    LockRecord info{};
                    if (SYSgetLockStatus(ctx, path.c_str(), &info)) {
                        ps.flags |= 0x08;
                        if (flags & 4) {
                            // Plan "Mitte" locked by "user1" is listed as "Mitte|user1". A
                            // callback that needs the bare plan name must cut at the bar.
                            std::string shown = std::string(ps.name) + "|" + info.user;
                            SYSstrlcpy(ps.name, shown.c_str(), sizeof ps.name);
                        }
                    }
                }
                // `ps` lives on this loop's stack, so the callback must copy what it wants to
                // keep.
                callback(&ps, userData, ctx);
            }
        }
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
    }
    return 0;
}

// Event 3 records a COMPRESS switch on the plan, and event 4 is the plan's leaving. A result other
// than 0 is given only for event 4, when the changed plan could not be written.
std::intptr_t ruz_onPlanEvent(int event, int, int argc, char** argv, const ConverterDescriptor*,
                              WorkFile* ctx, DBPlan* plan) {
    if (!plan || DBreturnPointerTypOf(ctx, plan) != PT_PLAN) return 0;
    // The length 2 is the digit and its terminating null.
    if (event == 3 && SYShasSwitch(argc, argv, "COMPRESS")) DBaddInformationRecord(plan, "COMPRESS", "1", 2);
    if (event != 4) return 0;
    // Before a plan leaves the work file: a changed plan open for writing goes back to its file, and its lock
    // is released; a plan that cannot be written back stays.
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) != 0 || !(s.flags & PLAN_WRITABLE)) return 0;
    const ConverterDescriptor* d = DBgetConvertProcedures(ctx, "RUZ");
    // Without a directory or file name the plan is saved in place, which raises its version. On
    // failure the return comes before the release below, so the plan that stays also keeps its
    // lock.
    if (s.changeMark == 1 && ruz_writePlan(0, nullptr, d, plan, ctx, nullptr, nullptr, 0, 0) != 0) return 465;
    conv_releasePlanLock(plan, 0, nullptr, 0, ctx, d);
    return 0;
}

// `ops` is an array ended by an entry with code 0. Code 1 adds a copy of the object, 2 replaces
// the content of the stored object with the same ID, and 3 deletes it. Objects are matched by ID
// because the given ones are not those of the plan loaded here.
std::intptr_t ruz_applyObjectOps(int argc, char** argv, const ConverterDescriptor* d,
                                 const PlanSettings* settings, int flags, const ApplyOperation* ops,
                                 std::intptr_t, WorkFile* ctx) {
    if (!settings || !conv_isPlainName(settings->name)) return ERR_ARGUMENTS;
    std::string path = planFilePath(settings->directory, settings->name);
    // The stored plan is rewritten in place: only with the right to write it and while no other work file
    // holds it.
    uint8_t rights = conv_rightsTo(ctx, path);
    if (!(rights & RIGHT_WRITE)) {
        if (!(rights & RIGHT_QUIET)) SYSmessageEx(ctx, "LoadDBB", 26, MSG_ERROR, nullptr, path.c_str());
        return ERR_OPEN_INPUT;
    }
    LockRecord holder{};
    if (SYSgetLockStatus(ctx, path.c_str(), &holder)) {
        SYSmessageEx(ctx, "LoadDBB", 9, MSG_ERROR, nullptr, settings->name, holder.user, holder.workFile,
                     holder.time);
        return ERR_OPEN_INPUT;
    }
    // The temporary segment is reused if an earlier call left it behind; only the plan in it is
    // deleted at the end.
    DBSegment* seg = DBsegmentFromID(ctx, kApplySegment);
    if (!seg) seg = DBaddSegment(ctx, kApplySegment);
    if (!seg) return 114;
    // The stored plan keeps its own segment number, not the one of the temporary segment.
    int storedSegment = -1;
    {
        // Only the header is read here. If that fails, storedSegment stays -1, which writePlanFile
        // takes as "leave the number alone". With 12 in the stored header, 12 is written back even
        // though the plan sat in the temporary segment.
        ruz::Plan header;
        ruz::FileReadOptions ro;
        ro.parse.headerOnly = true;
        ro.maxRestarts = 0;
        if (ruz::readPlanFile(path, header, ro).result != ruz::PARSE_FAILED)
            storedSegment = header.header.segment;
    }
    // Bit 1 is cleared and the update flag is 0, because either one would make the reader open the
    // plan for changes and take a plan lock.
    std::intptr_t p = ruz_readPlanFile(argc, argv, d, settings->name, settings->directory, 0, ctx, nullptr,
                                       seg, flags & ~1, 0, 0, 0);
    if (!p) return ERR_OPEN_INPUT;
    auto* plan = reinterpret_cast<DBPlan*>(p);
    for (const ApplyOperation* op = ops; op && op->code != 0; ++op) {
        // An entry without a usable object is skipped; the entries after it are still carried out.
        if (!op->object || DBreturnPointerTypOf(ctx, op->object) != PT_OBJECT) continue;
        if (op->code == 1) {
            // The copy takes over the ID of the given object, so that a later entry with code 2 or
            // 3 can find it again.
            DBObject* copy = DBcopyObject(op->object, plan, 1.0, 1.0, 1.0, 0, 0, 0, 0, 0);
            ObjectSettings s{};
            if (copy && DBreturnObjectSettings(op->object, &s) == 0) DBmodifyObjectSettings(copy, OM_ID, &s);
        } else if (op->code == 2) {
            // An object that is not stored is not added here. The stored object itself stays and
            // only its content changes; a failed element deletion ends the emptying loop, which
            // would otherwise meet the same first element forever.
            if (DBObject* stored = findById(plan, op->object)) {
                // Bring the stored object up to the given one: its elements and keys are replaced.
                while (DBElement* e = DBfirstElementOfObject(stored))
                    if (DBdeleteElement(e) != 0) break;
                for (DBElement* e = DBfirstElementOfObject(op->object); e; e = DBnextElementOfObject(e))
                    DBcopyElement(e, stored, 1.0, 1.0, 1.0, 0, 0, 0, 0, 0);
                DBdeleteAllObjectKeys(stored);
                // `count` goes in as the room in the array. The old keys are already gone, so a
                // given object without keys leaves the stored one without keys as well.
                int16_t keys[200];
                int count = 200;
                if (DBreturnObjectKeys(op->object, &count, keys) == 0 && count > 0)
                    DBaddObjectKeys(stored, count, keys);
            }
        } else if (op->code == 3) {
            if (DBObject* stored = findById(plan, op->object)) DBdeleteObject(stored);
        }
    }
    std::intptr_t rc;
    try {
        // Bit 2 must be cleared: it limits a save to flagged objects, and the rewritten file would
        // lose the others. The missing directory makes this a save in place, with the next version
        // number.
        rc = writePlanFile(plan, SYShasSwitch(argc, argv, "NOIDS") != 0, ctx, nullptr, flags & ~2,
                           planRevision(plan, argc, argv), storedSegment);
    } catch (...) {
        rc = ERR_OUT_OF_MEMORY;
    }
    // Reached after an exception in the write too, so the loaded copy does not stay in the
    // temporary segment.
    DBdeletePlan(plan);
    return rc;
}

// Writes the objects of a null-terminated array as a new plan file whose header comes from
// `settings`. Failures give 419, whatever number the step inside returned. `plan` may be null; it
// supplies the information records and the revision.
std::intptr_t ruz_exportObjects(int argc, char** argv, const ConverterDescriptor*, DBPlan* plan,
                                WorkFile* ctx, DBObject* const* objects, const PlanSettings* settings,
                                int flags, const SegmentSettings* segment) {
    if (!settings || !conv_isPlainName(settings->name)) return 419;
    try {
        ruz::Plan model;
        ruz::Header& h = model.header;
        // A resolution of 0 or below falls back to 0.001, which stands for three decimals in the
        // written positions.
        h.resolution = settings->resolution > 0 ? settings->resolution : 0.001;
        h.xlow = settings->xmin;
        h.ylow = settings->ymin;
        h.xhigh = settings->xmax;
        h.yhigh = settings->ymax;
        h.textscale = settings->scale;
        h.version = settings->version;
        h.name = settings->name;
        h.segment = h.type = segment ? segment->number : 0;
        bool isPlan = plan && DBreturnPointerTypOf(ctx, plan) == PT_PLAN;
        if (isPlan) model.infos = recordsOf(plan);
        ruz::WriteOptions o;
        o.noIds = true;
        o.revision = isPlan ? planRevision(plan, argc, argv) : 4;
        // Here the switch alone decides on compression. An ordinary save compresses unless the
        // plan's COMPRESS record says 0.
        o.compress = SYShasSwitch(argc, argv, "COMPRESS") != 0;
        SYSmessageEx(ctx, "RUZ", 4, MSG_REPORT, nullptr, settings->name);
        std::vector<int> skipped;
        // The whole model is built before the file is touched, so an unusable object ends the
        // export with an existing file unchanged.
        for (DBObject* const* p = objects; p && *p; ++p) {
            ruz::Object ob;
            if (DBreturnPointerTypOf(ctx, *p) != PT_OBJECT || !objectToModel(*p, ob, false, &skipped))
                return 419;
            model.objects.push_back(std::move(ob));
        }
        reportSkipped(ctx, skipped);
        std::string path = conv_joinPath(settings->directory, settings->name);
        if (!(flags & 1)) path += ".RUZ";
        return writeModel(ctx, model, path, o, 1) == 0 ? 0 : 419;
    } catch (...) {
        return 419;
    }
}

// Returns 0 when the file is gone, 16 for missing arguments, 2 when another holds the plan, and 1
// for other refusals.
std::intptr_t ruz_deletePlanFile(int, char**, WorkFile* ctx, const char* planName, const char* formatName,
                                 const char* directory, const char* layer, std::intptr_t,
                                 const ConverterDescriptor*) {
    if (!planName || !formatName || !directory || !*planName || !*formatName) return 16;
    // Only plan files of this format go: a name or layer with a path, or another extension, names other
    // files.
    if (!conv_isPlainName(planName) || SYSstrcasecmp(formatName, "RUZ") != 0 ||
        (layer && *layer && !conv_isPlainName(layer))) {
        SYSmessageEx(ctx, "KILL", 3, MSG_ERROR, nullptr, planName);
        return 1;
    }
    std::string file = std::string(planName) + "." + formatName;
    std::string found;
    for (const std::string& d : splitList(directory)) {
        // For the list "a;b" and layer "L" the order is a, a/L, b, b/L, and the first regular file
        // wins. The extension is used as given, so "ruz" looks for "Mitte.ruz".
        std::vector<std::string> candidates{conv_joinPath(d, file)};
        if (layer && *layer) candidates.push_back(conv_joinPath(conv_joinPath(d, layer), file));
        for (const std::string& c : candidates) {
            struct stat st {};
            if (::stat(c.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                found = c;
                break;
            }
        }
        // The break above leaves only the candidates; this one ends the search through the
        // directories.
        if (!found.empty()) break;
    }
    if (found.empty()) {
        SYSmessageEx(ctx, "KILL", 3, MSG_ERROR, nullptr, planName);
        return 1;
    }
    // The right to delete is asked separately from the right to write. RIGHT_QUIET suppresses the
    // message but not the refusal.
    uint8_t rights = conv_rightsTo(ctx, found);
    if (!(rights & RIGHT_DELETE)) {
        if (!(rights & RIGHT_QUIET)) SYSmessageEx(ctx, "LoadDBB", 26, MSG_ERROR, nullptr, found.c_str());
        return 1;
    }
    std::string folder = conv_directoryPart(found);
    std::string holder;
    if (heldByAnother(ctx, found, folder, planName, holder)) {
        SYSmessageEx(ctx, "KILL", 4, MSG_ERROR, nullptr, planName, holder.c_str());
        return 2;
    }
    const char* workFile = DBgetWorkfile(ctx);
    // The lock entry is released only after the test for other holders, and before the file goes.
    SYSlockEntsperren(found.c_str(), formatName, 0, 0, workFile ? workFile : "", nullptr, "");
    // With generations kept, the file moves into the backups instead of being unlinked. The
    // default is 5 here, against 1 for saves.
    int generations = DBgetVariableLong(ctx, "SYSTEM.fileGenerations", 5, 8);
    if (generations > 0)
        util_rotateBackups(found.c_str(), generations);
    else
        ::unlink(found.c_str());
    // Neither removal above reports its result, so the file's presence decides whether the
    // deletion worked.
    if (access(found.c_str(), F_OK) == 0) {
        SYSmessageEx(ctx, "KILL", 3, MSG_ERROR, nullptr, planName);
        return 1;
    }
    SYSmessageEx(ctx, "KILL", 10, MSG_REPORT, nullptr, found.c_str());
    // The loaded plan of this file leaves the work file; a plan of the same name from elsewhere stays.
    std::string where = canonicalDirectory(folder);
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (DBidFromSegment(s) >= SEG_FIRST_SYSTEM) continue;
        DBPlan* p = DBplanOfSegmentByName(s, planName);
        PlanSettings ps{};
        if (!p || DBreturnPlanSettings(p, &ps, 1) != 0 || canonicalDirectory(ps.directory) != where) continue;
        // The work file's open plan is cleared before the deletion, or it would point at a plan
        // that no longer exists.
        if (DBgetOpenPlan(ctx) == p) DBsetOpenPlan(ctx, nullptr);
        DBdeletePlan(p);
        SYSmessageEx(ctx, "KILL", 9, MSG_REPORT, nullptr, planName);
        break;
    }
    return 0;
}

} // namespace hdfconv
