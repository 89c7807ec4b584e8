// Reading RUZ plan files into the work file: rights, the plan lock of a read for changes, the plan and its
// segment, the coordinate-system switch while the objects are made, and the COMPRESS record afterwards.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge.h"
#include "ruz_plugin.h"
#include "ruz_reader.h"
#include "support/conv/conv.h"

namespace hdfconv {
namespace {

constexpr int kCrsLength = 20;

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

void updateCompressRecord(DBPlan* plan, bool compressed) {
    DBInfoRecord* r = DBfindInformationRecord(plan, "COMPRESS");
    const char* want = compressed ? "1" : "0";
    if (r) {
        if (std::atoi(recordText(plan, "COMPRESS").c_str()) != (compressed ? 1 : 0))
            DBchangeInformationRecord(DBsessionRoot(), r, want, 2);
    } else if (compressed) {
        DBaddInformationRecord(plan, "COMPRESS", want, 2);
    }
}

std::string crsText(const DBItem* item, const char* name, bool* found) {
    std::string v = recordText(item, name, found);
    if (v.size() > kCrsLength) v.resize(kCrsLength);
    return v;
}

// While the objects of a plan with its own coordinate system are made, the work file's "$coordSys" names the
// plan's system; the kept value goes back when the read ends, however it ends.
class CoordSysSwitch {
  public:
    explicit CoordSysSwitch(WorkFile* ctx) : ctx_(ctx) {}
    ~CoordSysSwitch() {
        if (switched_) DBmodifyAttributeValue(ctx_, "$coordSys", kept_.c_str(), 1);
    }
    CoordSysSwitch(const CoordSysSwitch&) = delete;
    CoordSysSwitch& operator=(const CoordSysSwitch&) = delete;

    void apply(DBPlan* plan, DBSegment* segment, int flags) {
        if (flags & 4) return;
        bool found = false;
        std::string crs = crsText(plan, "CRS", &found);
        std::string target = crsText(plan, "TRD", &found);
        if (!found && segment) target = crsText(segment, "TRD", &found);
        if (flags & 8) {
            const char* geographic = "EPSG::4326";
            if (DBInfoRecord* r = DBfindInformationRecord(plan, "TRD"))
                DBchangeInformationRecord(DBsessionRoot(), r, geographic,
                                          static_cast<int>(std::strlen(geographic)) + 1);
            else
                DBaddInformationRecord(plan, "TRD", geographic,
                                       static_cast<int>(std::strlen(geographic)) + 1);
            target = geographic;
        }
        if (crs.empty() || target.empty()) return;
        if (char* v = DBreturnAttributeValue(ctx_, "$coordSys")) {
            kept_ = v;
            Free(v);
        }
        if (DBmodifyAttributeValue(ctx_, "$coordSys", crs.c_str(), 1) != 0) return;
        switched_ = true;
        PlanSettings ps{};
        DBreturnPlanSettings(plan, &ps, 1);
        ps.flags |= 0x40;
        DBmodifyPlanSettings(plan, PLM_FLAGS, &ps, 2);
    }

  private:
    WorkFile* ctx_;
    std::string kept_;
    bool switched_ = false;
};

// The plan lock of a read for changes; released again unless the read hands it on with the plan.
class ReadLock {
  public:
    ReadLock(std::string path, int layer) : path_(std::move(path)), layer_(layer) {}
    ~ReadLock() {
        if (held_) SYSlockEntsperren(path_.c_str(), "RUZ", layer_, 0, workFile_.c_str(), nullptr, "");
    }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

    // 0 taken, else another holds it and `record` says who.
    int take(WorkFile* ctx, const std::string& user, LockRecord& record) {
        const char* wf = DBgetWorkfile(ctx);
        workFile_ = wf ? wf : "";
        int state = 1;
        SYSlockSperren(ctx, path_.c_str(), &state, user.c_str(), workFile_.c_str(), 'W', "RUZ", layer_, 0, "",
                       &record);
        held_ = state == 0;
        return state;
    }
    void keep() { held_ = false; }

  private:
    std::string path_;
    int layer_;
    std::string workFile_;
    bool held_ = false;
};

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
        path = conv_joinPath("", fullPath);
    } else {
        if (!conv_isPlainName(planName)) {
            SYSmessageEx(ctx, "LoadDBB", 38, MSG_ERROR, nullptr, planName ? planName : "", "RUZ");
            return 0;
        }
        path = conv_joinPath(directory ? directory : "", std::string(planName) + ".RUZ");
    }
    std::string user = sessionUser(ctx);
    if (AccessRightsRecord* rights = SYSparseRights(ctx, path.c_str(), user.c_str())) {
        uint8_t r = rights->fileRights;
        SYSfreeRights(rights);
        bool refused = !(r & RIGHT_READ) || ((flags & 1) && !(r & RIGHT_WRITE));
        if (refused) {
            if (!(r & RIGHT_QUIET)) SYSmessageEx(ctx, "LoadDBB", 26, MSG_ERROR, nullptr, path.c_str());
            return 0;
        }
        if (!(r & RIGHT_WRITE)) update = 0;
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
        SYSmessageEx(ctx, "RUZ", 10, MSG_ERROR, nullptr, r.error.line, r.error.near.c_str(), path.c_str(),
                     r.error.message.c_str());
        return 0;
    }
    if (getEcho(ctx) & ECHO_VERBOSE) {
        SYSmessageEx(ctx, "RUZ", 7, MSG_REPORT, nullptr, path.c_str());
        SYSmessageEx(ctx, "RUZ", 5, MSG_REPORT, nullptr, model.header.type);
    }
    std::string name = conv_fileNamePart(path);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    std::string dir = conv_directoryPart(path);
    bool limits = false;
    for (const ruz::InfoRecord& rec : model.infos)
        if (rec.name == ruz::kLimitVersion && std::atoi(rec.value.c_str()) == model.header.version)
            limits = true;

    int number = targetSegment ? DBidFromSegment(targetSegment) : model.header.segment;
    ReadLock lock(path, number);
    DBPlan* plan = targetPlan;
    bool made = false;
    if (!plan) {
        DBSegment* seg = targetSegment ? targetSegment : DBsegmentFromID(ctx, model.header.segment);
        if (seg && conv_findPlanInSegment(seg, name.c_str())) {
            // The loaded plan keeps its lock; nothing of this read is made.
            if (getEcho(ctx) & ECHO_VERBOSE)
                SYSmessageEx(ctx, "LoadDBB", 28, MSG_WARNING, nullptr, name.c_str());
            return 0;
        }
        if (update) {
            LockRecord holder{};
            if (lock.take(ctx, user, holder) != 0) {
                if (flags & 1) {
                    SYSmessageEx(ctx, "LoadDBB", 9, MSG_ERROR, nullptr, name.c_str(), holder.user,
                                 holder.workFile, holder.time);
                    return 0;
                }
                SYSmessageEx(ctx, "LoadDBB", 8, MSG_WARNING, nullptr, name.c_str(), holder.user,
                             holder.workFile, holder.time);
                update = 0;
            }
        }
        if (!seg) {
            seg = DBaddSegment(ctx, model.header.segment);
            const char* system = seg ? DBgetCoordSys(ctx) : nullptr;
            if (system && *system)
                DBaddInformationRecord(seg, "TRD", system, static_cast<int>(std::strlen(system)) + 1);
        }
        if (!seg) {
            SYSerrorMessage(ctx, 114);
            return 0;
        }
        auto add = [&](int writable) {
            return DBaddPlan(seg, name.c_str(), static_cast<int16_t>(model.header.version), model.header.xlow,
                             model.header.ylow, model.header.textscale, model.header.xhigh,
                             model.header.yhigh, dir.c_str(), writable, 0, 0, 3, "RUZ",
                             model.header.resolution);
        };
        plan = add(update);
        if (!plan && update) plan = add(0);
        if (!plan) {
            SYSmessageEx(ctx, "LoadDBB", 5, MSG_ERROR, nullptr, name.c_str());
            return 0;
        }
        PlanSettings ps{};
        DBreturnPlanSettings(plan, &ps, 1);
        if (!(ps.flags & PLAN_WRITABLE)) update = 0;
        made = true;
        addRecords(plan, model.infos);
    }
    std::string error;
    bool ok;
    {
        CoordSysSwitch crs(ctx);
        if (!model.objects.empty()) crs.apply(plan, DBownerOfPlan(plan), flags);
        try {
            ok = buildObjects(plan, model, filter, limits, error);
        } catch (...) {
            ok = false;
            error = "out of memory";
        }
    }
    if (!ok) {
        SYSmessageEx(ctx, "RUZ", 11, MSG_ERROR, nullptr, path.c_str(), error.c_str());
        if (made) DBdeletePlan(plan);
        return 0;
    }
    DBmodifySegmentSelectability(plan, 1);
    updateCompressRecord(plan, r.compressed);
    // The lock of a plan opened for changes stays with it until the plan is unlocked.
    if (made && update) lock.keep();
    return reinterpret_cast<std::intptr_t>(plan);
}

} // namespace

std::intptr_t ruz_readPlanFile(int argc, char** argv, const ConverterDescriptor*, const char* planName,
                               const char* directory, int updateFlag, WorkFile* ctx, const char* fullPath,
                               DBItem* target, int flags, std::intptr_t filter, std::intptr_t,
                               std::intptr_t) {
    int loading = DBsetLoadingStatus(ctx, 1);
    std::intptr_t plan = 0;
    try {
        plan = loadFile(argc, argv, planName, directory, updateFlag || (flags & 1), ctx, fullPath, target,
                        flags, reinterpret_cast<const RuzReadFilter*>(filter));
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
    }
    DBsetLoadingStatus(ctx, loading);
    return plan;
}

} // namespace hdfconv
