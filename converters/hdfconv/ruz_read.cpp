// Reading RUZ plan files into the work file: rights, the plan lock of a read for changes, the plan and its
// segment, the coordinate-system switch while the objects are made, and the COMPRESS record afterwards.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bridge.h"
#include "ruz_plugin.h"
#include "ruz_reader.h"
#include "support/conv/conv.h"

namespace hdfconv {
namespace {

// Loads a plan file by streaming it into the work file. loadFile settles target, path and rights,
// then hands a PlanBuilder to the parser as its sink. begin makes the plan and takes its lock,
// object adds one object at a time, and end adds the records that came late; abandon undoes an
// attempt so that the parser can start again. The lock and the changed coordinate system belong to
// helper objects whose destructors put them back, so early returns and exceptions need no cleanup
// of their own. After success handOver leaves the lock with the plan.
constexpr int kCrsLength = 20;

// Brings the record into line with how the file was really stored, since a later save reads it to
// choose the form. The record is touched only when its number differs, and a plain file without a
// record gets none.
void updateCompressRecord(DBPlan* plan, bool compressed) {
    DBInfoRecord* r = DBfindInformationRecord(plan, "COMPRESS");
    const char* want = compressed ? "1" : "0";
    if (r) {
        if (std::atoi(conv_recordText(plan, "COMPRESS").c_str()) != (compressed ? 1 : 0))
            DBchangeInformationRecord(DBsessionRoot(), r, want, 2);
    } else if (compressed) {
        DBaddInformationRecord(plan, "COMPRESS", want, 2);
    }
}

// Cuts a coordinate system name to its first kCrsLength characters; `found` tells whether the
// record exists, apart from its text.
std::string crsText(const DBItem* item, const char* name, bool* found) {
    std::string v = conv_recordText(item, name, found);
    if (v.size() > kCrsLength) v.resize(kCrsLength);
    return v;
}

// While the objects of a plan with its own coordinate system are made, the work file's "$coordSys" names the
// plan's system; the kept value goes back when the read ends, however it ends.
class CoordSysSwitch {
  public:
    explicit CoordSysSwitch(WorkFile* ctx) : ctx_(ctx) {}
    ~CoordSysSwitch() { restore(); }
    // Runs from end, from abandon and from the destructor. `switched_` lets only the first call
    // after a switch write the kept value back.
    void restore() {
        if (switched_) DBmodifyAttributeValue(ctx_, "$coordSys", kept_.c_str(), 1);
        switched_ = false;
    }
    // A copy would put the old value back a second time, perhaps over a newer one.
    CoordSysSwitch(const CoordSysSwitch&) = delete;
    CoordSysSwitch& operator=(const CoordSysSwitch&) = delete;

    // The plan's CRS record names its own system; the target is its TRD record or, without one,
    // the segment's. Bit 4 of `flags` turns the switch off, and bit 8 makes EPSG::4326 the target
    // and records it in the plan. If either name is empty, "$coordSys" stays as it is.
    void apply(DBPlan* plan, DBSegment* segment, int flags) {
        if (flags & 4) return;
        bool found = false;
        std::string crs = crsText(plan, "CRS", &found);
        std::string target = crsText(plan, "TRD", &found);
        if (!found && segment) target = crsText(segment, "TRD", &found);
        if (flags & 8) {
            // EPSG::4326 is WGS 84 in geographic coordinates. The record length counts the
            // terminating null: 10 characters give 11.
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
        // The old value must be read before the next call overwrites it. The returned string
        // belongs to the caller and is freed once copied.
        if (char* v = DBreturnAttributeValue(ctx_, "$coordSys")) {
            kept_ = v;
            Free(v);
        }
        // If the change fails, `switched_` stays false, so nothing is put back later and the plan
        // does not get its flag.
        if (DBmodifyAttributeValue(ctx_, "$coordSys", crs.c_str(), 1) != 0) return;
        switched_ = true;
        PlanSettings ps{};
        // The settings are read first so that the new bit joins the flags already set.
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
    explicit ReadLock(std::string path) : path_(std::move(path)) {}
    ~ReadLock() { release(); }
    // Does nothing unless the lock is held, so abandon, makePlan and the destructor may each call
    // it.
    void release() {
        if (held_) SYSlockEntsperren(path_.c_str(), "RUZ", layer_, 0, workFile_.c_str(), nullptr, "");
        held_ = false;
    }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

    // 0 taken, else another holds it and `record` says who.
    int take(WorkFile* ctx, int layer, const std::string& user, LockRecord& record) {
        // Layer and work file are remembered because the release must name the same lock entry.
        layer_ = layer;
        const char* wf = DBgetWorkfile(ctx);
        workFile_ = wf ? wf : "";
        // Starts as "not taken", so only a 0 set by the call counts as success.
        int state = 1;
        SYSlockSperren(ctx, path_.c_str(), &state, user.c_str(), workFile_.c_str(), 'W', "RUZ", layer_, 0, "",
                       &record);
        held_ = state == 0;
        return state;
    }
    // Forgets the lock without releasing it. From then on the plan's own unlocking has to do that.
    void keep() { held_ = false; }

  private:
    std::string path_;
    int layer_ = 0;
    std::string workFile_;
    bool held_ = false;
};

// Makes the plan at the first object (or at the end of a file without objects) and each object as its block
// ends, so that a plan file is never held whole in memory; a failed attempt leaves nothing behind.
class PlanBuilder : public ruz::ObjectSink {
  public:
    // What stays fixed over all attempts. When targetPlan is given, targetSegment is its owner.
    // `update` is the wish at the start, while the builder's own update_ may drop to 0 during an
    // attempt.
    struct Setup {
        WorkFile* ctx;
        std::string path, name, directory, user;
        int update, flags;
        DBPlan* targetPlan;
        DBSegment* targetSegment;
        const RuzReadFilter* filter;
    };
    // `s` is moved into s_ first, and lock_ and crs_ then read from s_. This relies on s_ being
    // declared before them, because members are initialised in the order of declaration.
    explicit PlanBuilder(Setup s) : s_(std::move(s)), lock_(s_.path), crs_(s_.ctx), update_(s_.update) {}

    ruz::ParseResult begin(const ruz::Plan& model, bool objectsFollow) override {
        WorkFile* ctx = s_.ctx;
        if (getEcho(ctx) & ECHO_VERBOSE) {
            SYSmessageEx(ctx, "RUZ", 7, MSG_REPORT, nullptr, s_.path.c_str());
            SYSmessageEx(ctx, "RUZ", 5, MSG_REPORT, nullptr, model.header.type);
        }
        limits_ = false;
        // The limits count only if the record names the version in the header: a record of 7 fits
        // version 7, but not a file since saved as version 8.
        for (const ruz::InfoRecord& rec : model.infos)
            if (rec.name == ruz::kLimitVersion && std::atoi(rec.value.c_str()) == model.header.version)
                limits_ = true;
        // A null plan stops the parse; makePlan has already reported the reason, in one case only
        // with verbose echo.
        plan_ = s_.targetPlan ? s_.targetPlan : makePlan(model);
        if (!plan_) return ruz::PARSE_STOPPED;
        // A given plan keeps its own records. For a new one they must be in place before
        // crs_.apply, which looks up CRS and TRD in the plan.
        if (made_) addRecords(plan_, model.infos);
        recordsApplied_ = model.infos.size();
        if (objectsFollow) crs_.apply(plan_, DBownerOfPlan(plan_), s_.flags);
        return ruz::PARSE_OK;
    }

    bool object(ruz::Object& object, std::string& why) override {
        bool failed = false;
        // A null result without `failed` is not an error: the object is left out and the parse
        // goes on.
        DBObject* o = buildObject(plan_, object, s_.filter, limits_, &failed);
        if (failed) {
            why = "Objekt kann nicht angelegt werden";
            return false;
        }
        // Only needed for a given plan. In a plan made here, the objects go when the plan is
        // deleted.
        if (o && !made_) objects_.push_back(o);
        return true;
    }

    void end(const ruz::Plan& model) override {
        // The objects are finished, so the work file gets its own system back before the remaining
        // records are added. With 3 records known at begin and 5 at the end, the last two are
        // added here.
        crs_.restore();
        if (made_ && recordsApplied_ < model.infos.size())
            addRecords(plan_,
                       ruz::InfoList(model.infos.begin() + static_cast<std::ptrdiff_t>(recordsApplied_),
                                     model.infos.end()));
    }

    // Returns the builder to its starting state. A plan made here is deleted whole; from a given
    // plan only this attempt's objects are removed. update_ goes back to the original wish,
    // because a lock that was refused may be free at the next attempt.
    void abandon() override {
        crs_.restore();
        if (made_)
            DBdeletePlan(plan_);
        else
            for (DBObject* o : objects_)
                DBdeleteObjectReal(o);
        objects_.clear();
        plan_ = nullptr;
        made_ = false;
        lock_.release();
        update_ = s_.update;
    }

    DBPlan* plan() const { return plan_; }
    bool made() const { return made_; }
    // The lock of a plan opened for changes stays with it until the plan is unlocked.
    void handOver() {
        // For a plan that ended up read-only or was given by the caller, the lock is not kept, and
        // the builder's destructor releases it if held.
        if (made_ && update_) lock_.keep();
    }

  private:
    // The order matters: first the test for a plan of the same name, then the lock, then the
    // segment. A refusal by the first two thus leaves no new, empty segment behind. Returning null
    // stops the parse.
    DBPlan* makePlan(const ruz::Plan& model) {
        WorkFile* ctx = s_.ctx;
        const ruz::Header& h = model.header;
        DBSegment* seg = s_.targetSegment ? s_.targetSegment : DBsegmentFromID(ctx, h.segment);
        if (seg && conv_findPlanInSegment(seg, s_.name.c_str())) {
            // The loaded plan keeps its lock; nothing of this read is made.
            if (getEcho(ctx) & ECHO_VERBOSE)
                SYSmessageEx(ctx, "LoadDBB", 28, MSG_WARNING, nullptr, s_.name.c_str());
            return nullptr;
        }
        if (update_) {
            LockRecord holder{};
            // The lock carries the number of the segment the plan goes into, which is the target's
            // rather than the header's when a target is given.
            int layer = s_.targetSegment ? DBidFromSegment(s_.targetSegment) : h.segment;
            if (lock_.take(ctx, layer, s_.user, holder) != 0) {
                // With bit 1 the caller insists on changing the plan, so a foreign lock ends the
                // read. Otherwise the plan is loaded read-only with a warning.
                if (s_.flags & 1) {
                    SYSmessageEx(ctx, "LoadDBB", 9, MSG_ERROR, nullptr, s_.name.c_str(), holder.user,
                                 holder.workFile, holder.time);
                    return nullptr;
                }
                SYSmessageEx(ctx, "LoadDBB", 8, MSG_WARNING, nullptr, s_.name.c_str(), holder.user,
                             holder.workFile, holder.time);
                update_ = 0;
            }
        }
        if (!seg) {
            seg = DBaddSegment(ctx, h.segment);
            // A new segment takes the work file's system as its TRD record, where crs_.apply finds
            // it if the plan has none.
            const char* system = seg ? DBgetCoordSys(ctx) : nullptr;
            if (system && *system)
                DBaddInformationRecord(seg, "TRD", system, static_cast<int>(std::strlen(system)) + 1);
        }
        if (!seg) {
            SYSerrorMessage(ctx, 114);
            lock_.release();
            return nullptr;
        }
        auto add = [&](int writable) {
            return DBaddPlan(seg, s_.name.c_str(), static_cast<int16_t>(h.version), h.xlow, h.ylow,
                             h.textscale, h.xhigh, h.yhigh, s_.directory.c_str(), writable, 0, 0, 3, "RUZ",
                             h.resolution);
        };
        DBPlan* plan = add(update_);
        // If the plan cannot be added as writable, it is tried once more as read-only.
        if (!plan && update_) plan = add(0);
        if (!plan) {
            SYSmessageEx(ctx, "LoadDBB", 5, MSG_ERROR, nullptr, s_.name.c_str());
            lock_.release();
            return nullptr;
        }
        PlanSettings ps{};
        DBreturnPlanSettings(plan, &ps, 1);
        // The plan's actual state decides, not the wish. With update_ at 0, handOver does not keep
        // the lock and it is released with the builder.
        if (!(ps.flags & PLAN_WRITABLE)) update_ = 0;
        made_ = true;
        return plan;
    }

    Setup s_;
    ReadLock lock_;
    CoordSysSwitch crs_;
    int update_;
    DBPlan* plan_ = nullptr;
    bool made_ = false;
    bool limits_ = false;
    std::size_t recordsApplied_ = 0;
    std::vector<DBObject*> objects_; // made in a given plan, for an attempt that fails
};

// Returns the plan as an integer, or 0 when nothing was loaded. Bit 1 of `flags` demands write
// access; `update` without it is a wish that falls back to reading.
std::intptr_t loadFile(const char* planName, const char* directory, int update, WorkFile* ctx,
                       const char* fullPath, DBItem* target, int flags, const RuzReadFilter* filter) {
    DBPlan* targetPlan = nullptr;
    DBSegment* targetSegment = nullptr;
    // A plan as target also fixes the segment. The root counts as no target, so the header's
    // segment number decides; other kinds are refused.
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
    // A full path goes before name and directory, and the plan name is then not looked at.
    if (fullPath && *fullPath) {
        path = conv_joinPath("", fullPath);
    } else {
        if (!conv_isPlainName(planName)) {
            SYSmessageEx(ctx, "LoadDBB", 38, MSG_ERROR, nullptr, planName ? planName : "", "RUZ");
            return 0;
        }
        path = planFilePath(directory ? directory : "", planName);
    }
    std::string user = conv_sessionUser(ctx);
    uint8_t rights = conv_rightsTo(ctx, path);
    if (!(rights & RIGHT_READ) || ((flags & 1) && !(rights & RIGHT_WRITE))) {
        if (!(rights & RIGHT_QUIET)) SYSmessageEx(ctx, "LoadDBB", 26, MSG_ERROR, nullptr, path.c_str());
        return 0;
    }
    if (!(rights & RIGHT_WRITE)) update = 0;
    // The right to write may be there while the file's permissions forbid it, so both are tested.
    if (update && access(path.c_str(), W_OK) != 0) {
        if (flags & 1) {
            SYSmessageEx(ctx, "RUZ", 6, MSG_ERROR, nullptr, path.c_str());
            return 0;
        }
        update = 0;
    }
    // The plan is named after the file found, not after the request: asking for "Mitte" when
    // "mitte.ruz" is on disk gives the plan "mitte".
    std::string name = conv_fileNamePart(path);
    std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    // Must outlive the read: the parser calls it through a pointer, and its destructor releases
    // the lock and restores the coordinate system on the returns below.
    PlanBuilder builder(
        {ctx, path, name, conv_directoryPart(path), user, update, flags, targetPlan, targetSegment, filter});
    RestartNotice notice{ctx, "File changed while reading, restarting\n"};
    ruz::FileReadOptions ro;
    ro.parse.sink = &builder;
    ro.onRestart = restartNotice;
    ro.user = &notice;
    ruz::Plan model;
    ruz::FileReadResult r = ruz::readPlanFile(path, model, ro);
    if (!r.opened) {
        SYSmessageEx(ctx, "LoadDBB", 38, MSG_ERROR, nullptr, path.c_str(), "RUZ");
        return 0;
    }
    if (r.result == ruz::PARSE_FAILED)
        SYSmessageEx(ctx, "RUZ", 10, MSG_ERROR, nullptr, r.error.line, r.error.near.c_str(), path.c_str(),
                     r.error.message.c_str());
    if (r.result != ruz::PARSE_OK) {
        // Refused while the plan was being made (reported there): what the attempt made goes.
        if (r.result == ruz::PARSE_STOPPED) builder.abandon();
        return 0;
    }
    DBPlan* plan = builder.plan();
    DBmodifySegmentSelectability(plan, 1);
    updateCompressRecord(plan, r.compressed);
    // Comes last, when nothing can refuse the plan any more; a return before this point still
    // releases the lock.
    builder.handOver();
    return reinterpret_cast<std::intptr_t>(plan);
}

} // namespace

void restartNotice(void* user, long long sizePre, long long sizePost, long long timePre, long long timePost,
                   long long now) {
    // `user` must point to a RestartNotice that lives until the read is over; the callers keep it
    // on their stack beside the read.
    auto* n = static_cast<RestartNotice*>(user);
    IOPipes* io = DBgetIOpipes(n->ctx);
    IOwprintf(io, "%s", n->what);
    IOwprintf(io, "size Pre: %lld, Post: %lld\n", sizePre, sizePost);
    IOwprintf(io, "time Pre: %lld, Post: %lld, Jetzt: %lld\n", timePre, timePost, now);
}

std::intptr_t ruz_readPlanFile(int, char**, const ConverterDescriptor*, const char* planName,
                               const char* directory, int updateFlag, WorkFile* ctx, const char* fullPath,
                               DBItem* target, int flags, std::intptr_t filter, std::intptr_t,
                               std::intptr_t) {
    // The former status is kept and put back rather than set to 0, so a read within another load
    // does not end the outer one's status. The catch below makes sure this also happens after an
    // exception.
    int loading = DBsetLoadingStatus(ctx, 1);
    std::intptr_t plan = 0;
    try {
        plan = loadFile(planName, directory, updateFlag || (flags & 1), ctx, fullPath, target, flags,
                        reinterpret_cast<const RuzReadFilter*>(filter));
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
    }
    DBsetLoadingStatus(ctx, loading);
    return plan;
}

} // namespace hdfconv
