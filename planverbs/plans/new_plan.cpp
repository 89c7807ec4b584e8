// New: an empty plan in the work file, asked for interactively (by default after clearing the work file), or
// made from the register's layer (AUTOCREATE) or as a plain working plan (INTERNAL).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core.h"
#include "plans/plans_common.h"
#include "support/conv/conv.h"
#include "support/files.h"

using namespace tervalo::plans;

namespace {

constexpr const char* kSection = "NEW";
// Core errors: the plan cannot be made, the register has no such layer, no register can be opened.
constexpr int kNoPlanMade = 116;
constexpr int kNoLayer = 119;
constexpr int kNoRegister = 422;

// Values of the plan to be made, filled from answers, switches or the register before DBaddPlan is
// called. A field that a route does not set keeps its default from here.
struct NewPlan {
    std::string name = "Testplot";
    int version = 1;
    int layer = 150;
    std::string layerText;
    double scale = 10;
    double resolution = 0.01;
    double xlow = 0, ylow = 0, xhigh = 1000, yhigh = 500;
    std::string directory;
    std::string loader;
    bool writable = true;
};

// One answer of at most `size` characters; false when the input ended.
bool ask(WorkFile* ctx, int message, std::string& answer, int size) {
    SYSmessageEx(ctx, kSection, message, MSG_REPORT);
    // One byte more than `size` and filled with zeros, so that an answer of the full length still
    // ends in a zero when it is read as a C string below.
    std::string buffer(static_cast<std::size_t>(size) + 1, '\0');
    // A negative result is the end of the input. An empty line is not: it returns true with an
    // empty answer, and the callers decide what that means.
    if (IOgetText(ctx, buffer.data(), size) < 0) return false;
    answer = buffer.c_str();
    while (!answer.empty() && (answer.back() == ' ' || answer.back() == '\t')) answer.pop_back();
    return true;
}

// Takes the leading number and ignores what follows it, so "12abc" gives 12. A text without a
// number leaves `value` untouched, which keeps the caller's default.
bool readNumber(const std::string& text, double& value) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    value = v;
    return true;
}

// Lets a user give two opposite corners in either order: 500 and 0 become 0 and 500.
void ordered(double& low, double& high) {
    if (low > high) std::swap(low, high);
}

// The open object, plan and segment are reset first, so that none of them still points at
// something the clearing removes. `ok` is true when SYSclearWorkspace answers non-zero.
void clearWorkFile(WorkFile* ctx, bool& ok) {
    DBsetOpenObject(ctx, nullptr);
    DBsetOpenPlan(ctx, nullptr);
    DBsetOpenSegment(ctx, nullptr);
    ok = SYSclearWorkspace(ctx, 1) != 0;
}

// Whether the work file holds plans the user loaded or made (system plans are not counted).
bool holdsLoadedPlans(WorkFile* ctx) {
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        int number = DBidFromSegment(seg);
        // A segment counts only when its number lies in 1 to SEG_LOU_SPECIAL and it has at least
        // one plan; an empty segment is passed over.
        if (number >= 1 && number <= SEG_LOU_SPECIAL && DBfirstPlanOfSegment(seg)) return true;
    }
    return false;
}

// The extent of POSITION, else the current view, else the defaults.
void extentOf(WorkFile* ctx, int argc, char** argv, NewPlan& p) {
    if (const char* pos = SYShasValueSwitchText(argc, argv, "POSITION")) {
        double v[4];
        // The numbers must be separated by commas, as in "0,0,500,300". With fewer than four
        // readable numbers the defaults stay, and the view is not consulted, because the switch
        // was given.
        if (std::sscanf(pos, "%lf,%lf,%lf,%lf", &v[0], &v[1], &v[2], &v[3]) == 4) {
            p.xlow = v[0], p.ylow = v[1], p.xhigh = v[2], p.yhigh = v[3];
            ordered(p.xlow, p.xhigh);
            ordered(p.ylow, p.yhigh);
        }
        return;
    }
    double cx = 0, cy = 0, hx = 0, hy = 0;
    DBgetViewParameter(ctx, -2, 1, &cx, &cy, nullptr, 0);
    DBgetViewParameter(ctx, -2, 3, &hx, &hy, nullptr, 0);
    // The first pair is used as the middle of the view and the second as half its size: a middle
    // of 100 with a half size of 50 gives 50 to 150. Two zero half sizes mean there is no usable
    // view, and the defaults stay.
    if (hx != 0 || hy != 0) p.xlow = cx - hx, p.ylow = cy - hy, p.xhigh = cx + hx, p.yhigh = cy + hy;
}

// The settings a converter needs to lock or unlock a plan file, built from the gathered values
// because no DBPlan exists at that time. lockChecked and releaseLock both use it, so the unlocking
// names the same file as the locking.
PlanSettings lockSettings(const NewPlan& p) {
    PlanSettings s{};
    SYSstrlcpy(s.name, p.name.c_str(), sizeof s.name);
    SYSstrlcpy(s.directory, p.directory.c_str(), sizeof s.directory);
    SYSstrlcpy(s.format, p.loader.c_str(), sizeof s.format);
    s.flags = PLAN_WRITABLE;
    return s;
}

// The lock check of a new writable plan: no register row of the name in the plan's directory, and the
// converter's lock. `locked` tells whether the converter's lock was taken.
bool lockChecked(WorkFile* ctx, const NewPlan& p, const ConverterDescriptor* d, bool& locked) {
    // Set before the first return, so that a refusal never leaves the caller with a lock to give
    // back.
    locked = false;
    // Without a converter nobody can take the lock, so the check fails and the callers go on with
    // a read-only plan.
    if (!d) return false;
    std::string reg = p.directory + "GDVdefault";
    GdvPlanEntry row{};
    // A result of 0 means a row was found, so the name is already taken in this register. The path
    // is built by plain joining, which needs `p.directory` to end in a separator.
    if (DBgdvReturnPlanByName(ctx, p.name.c_str(), &row, 1, reg.c_str()) == 0) return false;
    // A converter without a lock function passes the check, but `locked` stays false and
    // releaseLock then has nothing to do.
    if (!d->conv_lock) return true;
    PlanSettings s = lockSettings(p);
    locked = d->conv_lock(nullptr, 0, &s, p.layer, 0, ctx, d) == 0;
    return locked;
}

// The lock taken for a plan that was then not made is given back, unless a writable plan of the work file
// stands for the same plan file (its lock is the same one, and stays with it).
void releaseLock(WorkFile* ctx, const NewPlan& p, const ConverterDescriptor* d, bool locked) {
    if (!locked || !d || !d->conv_unlock) return;
    PlanSettings s = lockSettings(p);
    char mine[600], other[600];
    // Plans are compared by lock name and not by pointer, since two plans of the work file can
    // stand for the same plan file.
    conv_lockName(s, mine, sizeof mine);
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg))
        for (DBPlan* q = DBfirstPlanOfSegment(seg); q; q = DBnextPlanOfSegment(q)) {
            PlanSettings o{};
            // A plan whose settings cannot be read, or that is not writable, does not hold a lock
            // and cannot be a reason to keep this one.
            if (DBreturnPlanSettings(q, &o, 1) != 0 || !(o.flags & PLAN_WRITABLE)) continue;
            conv_lockName(o, other, sizeof other);
            if (SYSstrcasecmp(mine, other) == 0) return;
        }
    d->conv_unlock(nullptr, 0, &s, 0, ctx, d);
}

void dateRecord(DBPlan* plan) {
    char date[101];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::size_t n = std::strftime(date, sizeof date, "%d-%h-%y", &local);
    // strftime answers 0 when the text does not fit and leaves the buffer undefined; the zero
    // written here turns that case into an empty text.
    date[n] = '\0';
    // The length handed over includes the closing zero.
    DBaddInformationRecord(plan, "$D1", date, static_cast<int>(n) + 1);
}

// The plan made open and selectable, its date record, and event 3 of its converter; false when the converter
// refused it (the plan is then gone).
bool announce(WorkFile* ctx, int argc, char** argv, DBPlan* plan, const std::string& loader, bool dateFirst) {
    // AUTOCREATE writes the date before the event, so its converter already finds the record. The
    // interactive route writes it at the end, once the converter has accepted the plan.
    if (dateFirst) dateRecord(plan);
    DBsetOpenPlan(ctx, plan);
    DBmodifySegmentSelectability(plan, 1);
    const ConverterDescriptor* d = plan_findConverter(DBgetConvertProcedures(ctx, nullptr), loader.c_str());
    // A non-zero answer is a refusal. A missing converter, or one without an event function,
    // counts as acceptance.
    if (d && d->conv_onEvent && d->conv_onEvent(3, 0, argc, argv, d, ctx, plan) != 0) {
        SYSerrorMessage(ctx, kNoPlanMade);
        // The open plan is reset before the deletion so that the work file does not keep a pointer
        // to a deleted plan. The deletion also has to come before the caller's releaseLock, whose
        // search would otherwise find this plan and keep the lock.
        DBsetOpenPlan(ctx, nullptr);
        DBdeletePlan(plan);
        return false;
    }
    if (!dateFirst) dateRecord(plan);
    return true;
}

// True for digits alone: "150" passes, while "-5", "1.5" and an empty text do not. It decides
// whether a layer is looked up by number or by name.
bool isNumber(const char* text) {
    if (!text || !*text) return false;
    // The cast is needed because isdigit is undefined for negative values, which bytes above 127
    // are where char is signed.
    for (const char* c = text; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
    return true;
}

// Asks nothing and does not clear the work file. The layer found in the register supplies the
// segment number, converter, version, scale and resolution; the switches supply the name, the
// layer and, if given, the extent.
CommandResult autoCreate(WorkFile* ctx, int argc, char** argv, NewPlan& p) {
    const char* typ = SYShasValueSwitchText(argc, argv, "TYP");
    const char* name = SYShasValueSwitchText(argc, argv, "NAME");
    if (!typ || !*typ || !name || !*name) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    p.name = name;
    extentOf(ctx, argc, argv, p);
    p.directory = planDirectory(ctx);
    char open[300] = "";
    bool opened = false;
    // The register's name answers its length: an open register is one with a name.
    if (DBgdvReturnGdvName(ctx, open) <= 0 || !*open) {
        // With no register open, the one in the folder for this layer is opened for the length of
        // the call.
        std::string folder = planDirectory(ctx, typ);
        if (folder.empty() || DBgdvOpen(ctx, (folder + "GDVdefault").c_str(), 1) != 0) {
            SYSerrorMessage(ctx, kNoRegister);
            return 1;
        }
        opened = true;
    }
    // Closes the register on every return below, but only when it was opened here; one that was
    // already open stays open.
    struct Closer {
        WorkFile* ctx;
        bool on;
        ~Closer() {
            if (on) DBgdvClose(ctx);
        }
    } closer{ctx, opened};
    GdvLayer layer{};
    int found = 1;
    // `layer` is input and output: in the search by name its name field carries the key, and the
    // found row then replaces it. The fourth argument tells the two searches apart.
    if (isNumber(typ)) {
        found = DBgdvReturnLayer(ctx, std::atoi(typ), &layer, 1, nullptr);
    } else {
        SYSstrlcpy(layer.name, typ, sizeof layer.name);
        found = DBgdvReturnLayer(ctx, 0, &layer, 2, nullptr);
    }
    if (found != 0) {
        SYSerrorMessage(ctx, kNoLayer);
        return 1;
    }
    // Segment numbers run from 0 to 65535. A layer number outside that range leaves the pointer
    // null and ends in the error below; inside it, an existing segment is reused before a new one
    // is added.
    DBSegment* segment = layer.number >= 0 && layer.number <= 65535 ? DBsegmentFromID(ctx, layer.number) : nullptr;
    if (!segment && layer.number >= 0 && layer.number <= 65535) segment = DBaddSegment(ctx, layer.number);
    if (!segment) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT_CREATED);
        return 1;
    }
    p.loader = layer.loader;
    char found_dir[UTIL_ENTRY_LIMIT] = "";
    // Writing needs both an access field of exactly "W" and a successful search for the layer's
    // name from the plan directory.
    p.writable = std::strcmp(layer.access, "W") == 0 &&
                 util_locateOnPathTraced(ctx, p.directory.c_str(), found_dir, layer.name, 1) == 0;
    p.layer = layer.number;
    const ConverterDescriptor* d = plan_findConverter(DBgetConvertProcedures(ctx, nullptr), p.loader.c_str());
    bool locked = false;
    // A failed lock check does not end the command: the plan is made read-only and a warning tells
    // the user.
    if (p.writable && !lockChecked(ctx, p, d, locked)) {
        p.writable = false;
        SYSmessageEx(ctx, kSection, 5, MSG_WARNING);
    }
    DBPlan* plan = DBaddPlan(segment, p.name.c_str(), layer.version, p.xlow, p.ylow, layer.scale, p.xhigh, p.yhigh,
                             p.directory.c_str(), p.writable ? 1 : 0, 0, 0, 0, p.loader.c_str(), layer.resolution);
    if (!plan) {
        SYSerrorMessage(ctx, kNoPlanMade);
        // No plan was made that could carry the lock, so it has to be given back here.
        releaseLock(ctx, p, d, locked);
        return 1;
    }
    DBsetOpenSegment(ctx, segment);
    if (announce(ctx, argc, argv, plan, p.loader, true)) return 0;
    releaseLock(ctx, p, d, locked);
    return 1;
}

// The short route: no register, lock, date record or converter event, and the new plan is not made
// the open one. TYP must be a number here, whereas AUTOCREATE also takes a layer name.
CommandResult internalPlan(WorkFile* ctx, int argc, char** argv, NewPlan& p) {
    int32_t typ = 0;
    const char* name = SYShasValueSwitchText(argc, argv, "NAME");
    if (!SYShasValueSwitchLong(argc, argv, "TYP", &typ) || !name || !*name) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    p.name = name;
    extentOf(ctx, argc, argv, p);
    DBSegment* segment = typ >= 0 && typ <= 65535 ? DBsegmentFromID(ctx, typ) : nullptr;
    if (!segment && typ >= 0 && typ <= 65535) segment = DBaddSegment(ctx, typ);
    if (!segment) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT_CREATED);
        return 1;
    }
    const char* loader = SYShasValueSwitchText(argc, argv, "LOADER");
    // A name that holds a backslash already carries its own path, so no directory is put before
    // it.
    const char* directory = p.name.find('\\') != std::string::npos ? "" : ".\\";
    // Version 1, scale 1000 and resolution 0.001 are fixed for these plans. They are read-only
    // unless WRITE is given, and "RUZ" stands in for a missing or empty LOADER.
    DBPlan* plan = DBaddPlan(segment, p.name.c_str(), 1, p.xlow, p.ylow, 1000, p.xhigh, p.yhigh, directory,
                             SYShasSwitch(argc, argv, "WRITE") ? 1 : 0, 0, 0, 0, loader && *loader ? loader : "RUZ",
                             0.001);
    if (!plan) {
        SYSerrorMessage(ctx, kNoPlanMade);
        return 1;
    }
    return 0;
}

// The version, layer, directory, scale, resolution and extent asked for; false on an empty answer.
bool askValues(WorkFile* ctx, NewPlan& p, bool registerOpen) {
    SYSmessageEx(ctx, kSection, 129, MSG_REPORT);
    std::string a;
    if (!ask(ctx, 130, a, 6) || a.empty()) return false;
    // Only the first two characters count: "123" gives version 12, and a text without a leading
    // number gives 0.
    p.version = std::atoi(a.substr(0, 2).c_str());
    if (!ask(ctx, 131, a, 25) || a.empty()) return false;
    if (isNumber(a.c_str())) {
        p.layer = std::atoi(a.c_str());
        char text[16];
        // The number is padded to three digits, so 7 becomes "007". New later searches for the
        // plan's directory by this text.
        std::snprintf(text, sizeof text, "%03d", p.layer);
        p.layerText = text;
    } else {
        GdvLayer layer{};
        SYSstrlcpy(layer.name, a.c_str(), sizeof layer.name);
        if (registerOpen && DBgdvReturnLayer(ctx, 0, &layer, 2, nullptr) == 0) {
            p.layer = layer.number;
            p.layerText = layer.name;
        } else {
            // An unknown name does not end the questions: layer 150 is used, and the typed text is
            // kept for the directory search in New. The error is shown only when there was a
            // register to search.
            if (registerOpen) SYSerrorMessage(ctx, kNoLayer);
            p.layer = 150;
            p.layerText = a;
        }
    }
    // A full path names the plan's directory itself.
    const std::string& n = p.name;
    // Full means a colon together with a backslash, as in "C:\work\P1", or two backslashes at the
    // start; rfind from position 0 is a test of the beginning alone.
    bool fullPath = (n.find(':') != std::string::npos && n.find('\\') != std::string::npos) || n.rfind("\\\\", 0) == 0;
    if (fullPath) {
        std::size_t cut = n.find_last_of('\\');
        p.directory = slashes(n.substr(0, cut + 1));
        // `n` refers to p.name itself, so the directory has to be cut out before this line
        // overwrites the name. "C:\work\P1" leaves "P1" here.
        p.name = n.substr(cut + 1);
        // An empty layer text makes New skip the directory search, which would replace the
        // directory just taken from the name.
        p.layerText.clear();
    }
    if (!ask(ctx, 132, a, 40) || a.empty() || !readNumber(a, p.scale)) return false;
    if (!ask(ctx, 133, a, 40) || a.empty() || !readNumber(a, p.resolution)) return false;
    // The sign is dropped: -0.01 is taken as 0.01.
    if (p.resolution < 0) p.resolution = -p.resolution;
    if (!ask(ctx, 134, a, 200) || a.empty()) return false;
    double v[4];
    int n4 = 0;
    // Words that are not numbers are skipped and a fifth number is ignored. The count is tested
    // before the read, so nothing is written past v[3].
    for (const std::string& w : split(a, " ,\t"))
        if (n4 < 4 && readNumber(w, v[n4])) ++n4;
    if (n4 == 0) return false;
    p.xlow = v[0];
    // The count decides what is still asked: one number needs ylow and the upper corner, two need
    // the upper corner, three need yhigh alone, and four need nothing more.
    if (n4 >= 2) {
        p.ylow = v[1];
    } else {
        if (!ask(ctx, 136, a, 40) || a.empty() || !readNumber(a, p.ylow)) return false;
    }
    if (n4 >= 4) {
        p.xhigh = v[2], p.yhigh = v[3];
    } else if (n4 == 3) {
        p.xhigh = v[2];
        if (!ask(ctx, 135, a, 40) || a.empty() || !readNumber(a, p.yhigh)) return false;
    } else {
        if (!ask(ctx, 137, a, 80)) return false;
        double w[2];
        int k = 0;
        for (const std::string& t : split(a, " ,\t"))
            if (k < 2 && readNumber(t, w[k])) ++k;
        if (k == 0) return false;
        p.xhigh = w[0];
        // With a single number in the answer yhigh keeps its default of 500.
        if (k == 2) p.yhigh = w[1];
    }
    // Sorted only now, when both corners are complete, since the values can come from several
    // answers.
    ordered(p.xlow, p.xhigh);
    ordered(p.ylow, p.yhigh);
    return true;
}

} // namespace

// The interactive route gathers all values first, then clears the work file, finds the segment and
// directory, takes the lock, makes the plan and tells the converter. That order matters: the lock
// depends on the final directory, and the segment must be looked up after the clearing.
TERVALO_EXPORT CommandResult New(int argc, char** argv, WorkFile* ctx) {
    NewPlan p;
    if (SYShasSwitch(argc, argv, "RO")) p.writable = false;
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 1, MSG_HELP_CONSOLE);
        return 0;
    }
    // Verbose echo overrules SILENT. The flag suppresses just the summary of the answers, not
    // warnings or errors.
    bool silent = SYShasSwitch(argc, argv, "SILENT") && !(getEcho(ctx) & ECHO_VERBOSE);
    if (SYShasSwitch(argc, argv, "AUTOCREATE")) return autoCreate(ctx, argc, argv, p);
    if (SYShasSwitch(argc, argv, "INTERNAL")) return internalPlan(ctx, argc, argv, p);
    SYSmessageEx(ctx, kSection, 126, MSG_REPORT);
    if (const char* name = SYShasValueSwitchText(argc, argv, "NAME")) {
        p.name = name;
        while (!p.name.empty() && p.name.back() == ' ') p.name.pop_back();
    } else if (!ask(ctx, 127, p.name, 300)) {
        return 1;
    }
    bool cleared = true;
    // An empty name makes no plan; it offers to clear the work file and ends with result 0
    // whatever the answer.
    if (p.name.empty()) {
        if (IOyesNo2(ctx, kSection, 2, 0, 0) == 1) clearWorkFile(ctx, cleared);
        return 0;
    }
    if (const char* loader = SYShasValueSwitchText(argc, argv, "LOADER")) {
        p.loader = loader;
    } else if (!ask(ctx, 4, p.loader, 100)) {
        return 1;
    }
    char registerName[300] = "";
    bool registerOpen = DBgdvReturnGdvName(ctx, registerName) > 0 && *registerName;
    GdvPlanEntry row{};
    p.directory = planDirectory(ctx);
    // A plan already in the open register needs no further questions: its row gives version and
    // extent, and its layer gives scale and resolution.
    if (registerOpen && DBgdvReturnPlanByName(ctx, p.name.c_str(), &row, 1, nullptr) == 0) {
        GdvLayer layer{};
        if (DBgdvReturnLayer(ctx, row.layer, &layer, 1, nullptr) != 0) {
            SYSerrorMessage(ctx, kNoLayer);
            return 1;
        }
        p.version = row.version;
        p.xlow = row.xmin, p.ylow = row.ymin, p.xhigh = row.xmax, p.yhigh = row.ymax;
        p.scale = layer.scale;
        // The layer's resolution, as AUTOCREATE takes it: the default would round a finer layer's plans.
        if (layer.resolution > 0) p.resolution = layer.resolution;
        p.layer = layer.number;
        p.layerText = layer.name;
        // The register can take write access away but not grant it, so a plan asked for with RO
        // stays read-only.
        p.writable = p.writable && row.access[0] == 'W';
    } else {
        if (!askValues(ctx, p, registerOpen)) return 1;
        if (!silent) {
            SYSmessageEx(ctx, kSection, 138, MSG_REPORT, nullptr, p.name.c_str(), p.version, p.layer, p.scale,
                         p.resolution, p.xhigh - p.xlow, p.yhigh - p.ylow, p.xlow, p.ylow, p.xhigh, p.yhigh);
        }
    }
    // The work file is emptied only once every answer is in, and never of loaded plans without asking: an
    // answer that ends the dialogue leaves them all where they were.
    if (!SYShasSwitch(argc, argv, "NODELETE")) {
        if (holdsLoadedPlans(ctx) && IOyesNo2(ctx, kSection, 139, 0, 0) != 1) {
            SYSmessageEx(ctx, kSection, 140, MSG_WARNING);
            return 1;
        }
        clearWorkFile(ctx, cleared);
        // A failed clearing ends the command before a segment or plan is added to a half-emptied
        // work file.
        if (!cleared) {
            SYSmessageEx(ctx, kSection, 3, MSG_ERROR);
            return 1;
        }
    }
    // Looked up after the clearing, because a segment pointer taken earlier might no longer be
    // valid.
    DBSegment* segment = p.layer >= 0 && p.layer <= 65535 ? DBsegmentFromID(ctx, p.layer) : nullptr;
    if (!segment && p.layer >= 0 && p.layer <= 65535) segment = DBaddSegment(ctx, p.layer);
    if (!segment) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT_CREATED);
        return 1;
    }
    DBsetOpenSegment(ctx, segment);
    // A writable plan goes to the directory found for its layer text; if none is found it becomes
    // read-only and keeps its directory. An empty layer text means the directory came from a full
    // path and is left alone.
    if (!p.layerText.empty() && p.writable) {
        char found[UTIL_ENTRY_LIMIT] = "";
        if (util_locateOnPathTraced(ctx, p.directory.c_str(), found, p.layerText.c_str(), 1) != 0) {
            p.writable = false;
        } else {
            p.directory = found;
            // The closing slash is required: lockChecked and the CHECKPV step below append the
            // register's file name directly.
            if (!p.directory.empty() && p.directory.back() != '/') p.directory += '/';
        }
    }
    const ConverterDescriptor* d = plan_findConverter(DBgetConvertProcedures(ctx, nullptr), p.loader.c_str());
    bool locked = false;
    if (p.writable && !lockChecked(ctx, p, d, locked)) {
        p.writable = false;
        SYSmessageEx(ctx, kSection, 5, MSG_WARNING);
    }
    // 0x83 is the usual 3 with bit 0x80 added.
    int flags = SYShasSwitch(argc, argv, "SEMAPHORE") ? 0x83 : 3;
    DBPlan* plan = DBaddPlan(segment, p.name.c_str(), p.version, p.xlow, p.ylow, p.scale, p.xhigh, p.yhigh,
                             p.directory.c_str(), p.writable ? 1 : 0, 0, 0, flags, p.loader.c_str(), p.resolution);
    if (!plan) {
        SYSerrorMessage(ctx, kNoPlanMade);
        releaseLock(ctx, p, d, locked);
        return 1;
    }
    // Compares the chosen loader with the one the register in the plan's directory names for the
    // layer. If they agree, the plan's format is set to "PV"; `p.loader` stays as it was, so the
    // event and a later unlocking still go to the converter that took the lock.
    if (SYShasSwitch(argc, argv, "CHECKPV") && strcasecmp(p.loader.c_str(), "PV") != 0 && p.writable) {
        GdvLayer layer{};
        std::string reg = p.directory + "GDVdefault";
        if (DBgdvReturnLayer(ctx, 0, &layer, 3, reg.c_str()) == 0) {
            if (strcasecmp(layer.loader, p.loader.c_str()) == 0) {
                PlanSettings s{};
                SYSstrlcpy(s.format, "PV", sizeof s.format);
                DBmodifyPlanSettings(plan, PLM_FORMAT, &s, 1);
                SYSmessageEx(ctx, kSection, 6, MSG_REPORT);
            } else if (layer.state[0] == 'R') {
                SYSmessageEx(ctx, kSection, 8, MSG_REPORT);
            } else if (layer.state[0] == 'D') {
                SYSmessageEx(ctx, kSection, 9, MSG_REPORT);
            }
        }
    }
    if (announce(ctx, argc, argv, plan, p.loader, false)) return 0;
    // announce has already deleted the refused plan, so the lock is free to go unless another
    // writable plan shares it.
    releaseLock(ctx, p, d, locked);
    return 1;
}
