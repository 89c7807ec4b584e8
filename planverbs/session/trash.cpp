// Trash, ShowTrash and EmptyTrash: a trash for objects marked as deleted.
//
// The trash is one RUZ plan file beside the work file, named after it ("Netz.wfl" gives "Netz_-Trash"), read
// and written through the "RUZ" converter. While it is loaded it is the first plan of segment 64998.
//
// State of the trash plan:
//
//     stored only ──load (trash_loadPlan)──▶ loaded ──store (trash_storePlan)──▶ stored only
//                                              │ store failed: stays loaded, system flags cleared
//                                              ▼
//                                        loaded, unsaved ──next store──▶ stored only
//
// Trash and EmptyTrash end in "stored only"; ShowTrash leaves the plan loaded to show it. A loaded trash plan
// is reused by the next command instead of being read again, and one that holds unsaved objects is stored
// before it leaves the work file, so the objects of a failed store are not lost. A trash file that exists but
// cannot be read is never replaced by a new empty trash. The deleted objects themselves stay where they are:
// removing them is the business of whoever saves their plan.
#include <cstring>
#include <string>

#include "core.h"
#include "session/view_support.h"
#include "support/conv/conv.h"

namespace {

constexpr int kTrashSegment = SEG_TRASH;
constexpr uint32_t kAssignedId = 0x40000000u;

struct TrashPlace {
    std::string directory;
    std::string name;
};

// The trash file's directory and plan name from the work file's full name. Every '.' but a leading one
// becomes '_' and the last three characters give way to "-Trash"; a name of three characters or fewer keeps
// all of them, so that no work file gets the bare "-Trash" of another.
bool trash_place(WorkFile* ctx, TrashPlace& place) {
    const char* wf = DBgetWorkfile(ctx);
    std::string full = wf ? wf : "";
    if (full.empty()) return false;
    std::size_t cut = full.find_last_of("\\/");
    if (cut == std::string::npos)
        place.directory.assign(1, '.');
    else if (cut == 0)
        place.directory.assign(1, '/');
    else
        place.directory.assign(full, 0, cut);
    std::string name = cut == std::string::npos ? full : full.substr(cut + 1);
    if (name.empty()) return false;
    for (std::size_t i = 1; i < name.size(); ++i)
        if (name[i] == '.') name[i] = '_';
    if (name.size() > 3) name.resize(name.size() - 3);
    place.name = name + "-Trash";
    return true;
}

DBSegment* trash_segment(WorkFile* ctx) {
    DBSegment* s = DBsegmentFromID(ctx, kTrashSegment);
    if (!s) s = DBaddSegment(ctx, kTrashSegment);
    if (!s) SYSerrorMessage(ctx, ERR_NO_SEGMENT_CREATED);
    return s;
}

const ConverterDescriptor* ruzConverter(WorkFile* ctx, bool forWriting) {
    const ConverterDescriptor* d = DBgetConvertProcedures(ctx, "RUZ");
    if (!d || !(forWriting ? d->conv_write != nullptr : d->conv_read != nullptr)) {
        SYSmessageEx(ctx, "Load", 4, MSG_ERROR, nullptr, "RUZ");
        return nullptr;
    }
    return d;
}

bool fileExists(const TrashPlace& place) {
    char native[CORE_PATH_MAX];
    return SYSresolvePath(conv_joinPath(place.directory, place.name + ".RUZ").c_str(), native, sizeof native,
                          1) == 0;
}

DBPlan* trash_newPlan(DBSegment* segment, const TrashPlace& place) {
    return DBaddPlan(segment, place.name.c_str(), 1, 0, 0, 500.0, 1.0, 1.0, place.directory.c_str(), 1, 0, 0,
                     0, "RUZ", 0.001);
}

// Reads the stored trash into the segment, or makes a new trash plan when none is stored yet.
DBPlan* trash_loadPlan(WorkFile* ctx, DBSegment* segment) {
    TrashPlace place;
    if (!trash_place(ctx, place)) return nullptr;
    const ConverterDescriptor* d = ruzConverter(ctx, false);
    if (!d) return nullptr;
    if (fileExists(place)) {
        std::intptr_t r = d->conv_read(0, nullptr, d, place.name.c_str(), place.directory.c_str(), 1, ctx,
                                       nullptr, segment, 0, 0, 0, 0);
        if (r > 0xFFFF) return reinterpret_cast<DBPlan*>(r);
        // A trash that is there but cannot be read is not replaced by an empty one.
        return nullptr;
    }
    return trash_newPlan(segment, place);
}

// The first plan of the trash segment, else the stored trash loaded.
DBPlan* trash_plan(WorkFile* ctx, DBSegment* segment) {
    if (DBPlan* p = DBfirstPlanOfSegment(segment)) return p;
    return trash_loadPlan(ctx, segment);
}

void setChanged(DBPlan* plan) {
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) != 0) return;
    s.changeMark = 1;
    DBmodifyPlanSettings(plan, PLM_FLAGS, &s, 1);
}

// Takes the plan out of the work file and gives back the lock its read took.
void trash_release(WorkFile* ctx, DBPlan* plan) {
    PlanSettings s{};
    const ConverterDescriptor* d = DBgetConvertProcedures(ctx, "RUZ");
    if (d && d->conv_unlock && DBreturnPlanSettings(plan, &s, 1) == 0 && (s.flags & PLAN_WRITABLE))
        d->conv_unlock(plan, 0, nullptr, 0, ctx, d);
    DBdeletePlan(plan);
}

// Stores the trash plan to its file and takes it out of the work file; answers 0 or the converter's error
// number (the plan then stays loaded).
CommandResult trash_storePlan(WorkFile* ctx, DBPlan* plan) {
    if (!plan) return 0;
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) != 0) return 0;
    if (s.changeMark == 0) {
        trash_release(ctx, plan);
        return 0;
    }
    const ConverterDescriptor* d = ruzConverter(ctx, true);
    if (!d) return 0;
    std::intptr_t rc = d->conv_write(0, nullptr, d, plan, ctx, nullptr, nullptr, 0, 0);
    if (rc == 0) {
        trash_release(ctx, plan);
        return 0;
    }
    DBresetSysflags(plan, 0, 3);
    return static_cast<CommandResult>(rc & 0xFFFF);
}

bool helpAsked(WorkFile* ctx, int argc, char** argv, const char* section) {
    if (!SYShasSwitch(argc, argv, "HELP")) return false;
    SYSmessageEx(ctx, section, 1, planverbs::views::helpStyle(ctx));
    return true;
}

// Copies one deleted object into the trash plan: 0 copied, 3 already in the trash, 1 not copied. A plan file
// keeps only assigned identifiers (bit 30 of the first word), so a copy of an object without one gets its
// identifier with that bit set: the stored trash still knows the object when it is read again.
int trash_copyObject(DBSegment* segment, DBPlan* trashPlan, DBObject* object) {
    ObjectSettings s{};
    if (DBreturnObjectSettings(object, &s, 1) != 0) return 1;
    uint32_t assigned = s.idFirst | kAssignedId;
    if (DBobjectFromID2(segment, s.idSecond, s.idFirst) || DBobjectFromID2(segment, s.idSecond, assigned))
        return 3;
    s.idFirst = assigned;
    DBObject* copy = DBcopyObject(object, trashPlan, 1.0, 1.0, 1.0, 0, 0, 0, 0, 0);
    if (!copy) return 1;
    DBmodifyObjectSettings(copy, OM_ID, &s, 1);
    s.flagWord = static_cast<uint16_t>(s.flagWord & ~OBJ_DELETED);
    DBmodifyObjectSettings(copy, OM_FLAGS, &s, 1);
    return 0;
}

CommandResult trash_run(WorkFile* ctx, int argc, char** argv) {
    DBItem* only = nullptr;
    bool planGiven = SYShasValueSwitchPointer(argc, argv, "PLAN", &only) != 0;
    DBPlan* onlyPlan = only ? DBcast<DBPlan>(only) : nullptr;
    if (planGiven && !onlyPlan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    DBSegment* segment = trash_segment(ctx);
    if (!segment) return 1;
    if (onlyPlan && DBownerOfPlan(onlyPlan) == segment) return 0;

    DBPlan* trashPlan = nullptr;
    bool copied = false;
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        int number = DBidFromSegment(seg);
        // The trash's own segment is never a source of deleted objects.
        if (number >= SEG_FIRST_SYSTEM || number == kTrashSegment) continue;
        for (DBPlan* plan = DBfirstPlanOfSegment(seg); plan; plan = DBnextPlanOfSegment(plan)) {
            if (onlyPlan && plan != onlyPlan) continue;
            PlanSettings ps{};
            if (DBreturnPlanSettings(plan, &ps, 1) != 0 || ps.changeMark != 1 || !(ps.flags & PLAN_WRITABLE))
                continue;
            for (DBObject* o = DBfirstObjectOfPlanFlagged(plan, OBJ_DELETED, 0); o;
                 o = DBnextObjectOfPlanFlagged(o, OBJ_DELETED, 0)) {
                ObjectSettings os{};
                if (DBreturnObjectSettings(o, &os, 1) != 0 || !(os.flagWord & OBJ_DELETED)) continue;
                if (!trashPlan) {
                    trashPlan = trash_plan(ctx, segment);
                    if (!trashPlan) {
                        SYSmessageEx(ctx, "Trash", 2, MSG_ERROR, nullptr);
                        return 1;
                    }
                }
                int code = trash_copyObject(segment, trashPlan, o);
                if (code == 0) copied = true;
                if (code != 0 && (getEcho(ctx) & ECHO_VERBOSE))
                    SYSmessageEx(ctx, "Trash", code, MSG_REPORT, nullptr);
            }
        }
    }
    if (copied) setChanged(trashPlan);
    return trash_storePlan(ctx, trashPlan);
}

} // namespace

TERVALO_EXPORT CommandResult Trash(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(ctx, argc, argv, "Trash")) return 0;
    return trash_run(ctx, argc, argv);
}

TERVALO_EXPORT CommandResult ShowTrash(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(ctx, argc, argv, "ShowTrash")) return 0;
    DBSegment* segment = trash_segment(ctx);
    if (!segment) return 1;
    DBPlan* plan = trash_plan(ctx, segment);
    if (!plan) {
        SYSmessageEx(ctx, "Trash", 2, MSG_ERROR, nullptr);
        return 1;
    }
    // Stored rather than dropped: a loaded trash may hold the objects of an earlier store that failed.
    if (CommandResult rc = trash_storePlan(ctx, plan)) return rc;
    if (CommandResult rc = trash_run(ctx, 0, nullptr); rc != 0) return rc;
    plan = trash_plan(ctx, segment);
    if (!plan) {
        SYSmessageEx(ctx, "Trash", 2, MSG_ERROR, nullptr);
        return 1;
    }
    DBdeselectAll(ctx);
    long count = 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        DBselectObjectsByObjectlist(ctx, 1, &o, 1);
        DBhighlight(o, 2);
        ++count;
    }
    SYSmessageEx(ctx, "ShowTrash", 2, MSG_REPORT, nullptr, count);
    // A number result ends below the sign bit of a CommandResult.
    return static_cast<CommandResult>(count > 0x7FFF ? 0x7FFF : count);
}

TERVALO_EXPORT CommandResult EmptyTrash(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(ctx, argc, argv, "EmptyTrash")) return 0;
    DBSegment* segment = trash_segment(ctx);
    if (!segment) return 1;
    TrashPlace place;
    if (!trash_place(ctx, place)) {
        SYSmessageEx(ctx, "Trash", 2, MSG_ERROR, nullptr);
        return 1;
    }
    while (DBPlan* old = DBfirstPlanOfSegment(segment))
        trash_release(ctx, old);
    DBPlan* plan = trash_newPlan(segment, place);
    if (!plan) {
        SYSmessageEx(ctx, "Trash", 2, MSG_ERROR, nullptr);
        return 1;
    }
    setChanged(plan);
    // The RUZ writer keeps the replaced trash file as a backup generation.
    return trash_storePlan(ctx, plan);
}
