// Taking plans out of the work file: Close, DeletePlan, DeleteSegment; deleting stored plans: KillPlan; and
// the commands that only forget the open segment, plan, object, element or point.
//
// A plan leaves the work file through its converter: event 4 lets the converter write it back and release its
// lock, or keep the plan (465), or report that it removed the plan itself (464). Where a converter has no
// event procedure, a changed writable plan is written back through its write slot before it leaves (a failed
// write keeps it) and its lock is released through the unlock slot, so that no road leaves a lock behind.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "plans/plans_common.h"
#include "support/args.h"
#include "support/cmdlib.h"
#include "support/conv/conv.h"
#include "support/planframes.h"
#include "support/raba/thdsupp.h"

using namespace tervalo::plans;

namespace {

constexpr int KEEP_PLAN = 465;
// After this answer neither the plan pointer nor a saved successor can be relied on, so the walks
// start again at the first plan of the segment.
constexpr int WALK_AGAIN = 464;

// What the converter answers for a plan that is to leave the work file.
int leaveEvent(WorkFile* ctx, DBPlan* plan, const PlanSettings& s, const ConverterDescriptor* d) {
    if (d && d->conv_onEvent) {
        // The converter gets a copy through its argument list, so whatever it changes there does
        // not alter the caller's settings.
        PlanSettings copy = s;
        char* args[1] = {reinterpret_cast<char*>(&copy)};
        return static_cast<int>(d->conv_onEvent(4, 0, 1, args, nullptr, ctx, plan));
    }
    if (d && (s.flags & PLAN_WRITABLE)) {
        // A failed write returns before the unlock below: a plan that stays in the work file keeps
        // its lock. A writable plan whose change mark is not 1 skips the write and is only
        // unlocked.
        if (s.changeMark == 1 && d->conv_write &&
            d->conv_write(0, nullptr, d, plan, ctx, nullptr, nullptr, 0, 0) != 0)
            return KEEP_PLAN;
        if (d->conv_unlock) d->conv_unlock(plan, 0, nullptr, 0, ctx, d);
    }
    return 0;
}

const ConverterDescriptor* converterOf(WorkFile* ctx, const PlanSettings& s) {
    std::string format = s.format;
    // Only the part before the first "|" names the converter: "ABC|2" looks up "ABC". Without a
    // bar, find gives npos and substr keeps the whole text.
    format = format.substr(0, format.find('|'));
    return plan_findConverter(DBgetConvertProcedures(ctx, nullptr), format.c_str());
}

// Removes a plan unless its converter keeps it; answers 0 removed, KEEP_PLAN, WALK_AGAIN.
int removePlan(WorkFile* ctx, DBPlan* plan, bool reportKeep) {
    PlanSettings s{};
    // Without its settings neither the converter nor the lock state is known, so the plan stays.
    if (DBreturnPlanSettings(plan, &s, 1) != 0) return KEEP_PLAN;
    int answer = leaveEvent(ctx, plan, s, converterOf(ctx, s));
    if (answer == KEEP_PLAN) {
        if (reportKeep) SYSmessageShow(ctx, "Close", 11, s.name);
        return KEEP_PLAN;
    }
    if (answer == WALK_AGAIN) return WALK_AGAIN;
    // Forgotten before the delete, so that the work file never has an open plan that is already
    // gone. A kept plan has returned above and stays open.
    if (DBgetOpenPlan(ctx) == plan) DBsetOpenPlan(ctx, nullptr);
    int rc = DBdeletePlan(plan);
    // The error is shown here and answered like a refusal, so callers do not count the plan as
    // removed.
    if (rc != 0) {
        SYSerrorMessage(ctx, rc);
        return KEEP_PLAN;
    }
    return 0;
}

int segmentNumber(DBSegment* seg) {
    SegmentSettings ss{};
    DBreturnSegmentSettings(seg, &ss, 1);
    return ss.number;
}

// Shared body of the commands that forget one open item. "/h" or "-h" at any position prints
// message 1 of the section and leaves the item open; otherwise the clear function runs. The
// lambdas passed in capture nothing, which is what lets them convert to a plain function pointer.
CommandResult forget(int argc, char** argv, WorkFile* ctx, const char* section, void (*clear)(WorkFile*)) {
    for (int i = 0; i < argc; ++i) {
        if (SYSstrcasecmp(argv[i], "/h") == 0 || SYSstrcasecmp(argv[i], "-h") == 0) {
            char* text = SYSmessageString(section, 1, 1);
            if (!text) return 1;
            IOwprintf(DBgetIOpipes(ctx), "%s\n", text);
            Free(text);
            return 0;
        }
    }
    clear(ctx);
    return 0;
}

// Builds a message around one text argument. If the message is not found the bare argument is
// returned, so a question still shows the plan name. Both C strings are released here and the
// caller gets its own copy.
std::string formatted(const char* section, int number, const char* arg) {
    char* format = SYSmessageString(section, number, 1);
    if (!format) return arg ? arg : "";
    MessageArg a{};
    a.kind = MessageArg::Text;
    a.s = arg;
    char* text = SYSformatMessage(format, &a, 1);
    Free(format);
    std::string out = text ? text : "";
    Free(text);
    return out;
}

} // namespace

TERVALO_EXPORT CommandResult Close(int argc, char** argv, WorkFile* ctx) {
    bool force = SYShasSwitch(argc, argv, "FORCE") != 0;
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "Close", 1);
        return 0;
    }
    SYSmessageShow(ctx, "Close", 2);
    char name[301];
    // A failed read counts as an empty name, not as "0", so it cannot close all plans.
    if (IOgetText(ctx, name, sizeof name) < 0) name[0] = 0;
    bool all = std::strcmp(name, "0") == 0;
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        if (segmentNumber(seg) >= 65001) continue;
        // Counted anew for each segment. The limit ends the walk even if a converter answers
        // WALK_AGAIN every time without the list getting shorter.
        int restarts = 0;
        for (DBPlan* plan = DBfirstPlanOfSegment(seg); plan;) {
            // Fetched before the removal, because the plan can no longer be asked for its
            // successor afterwards.
            DBPlan* next = DBnextPlanOfSegment(plan);
            PlanSettings s{};
            DBreturnPlanSettings(plan, &s, 1);
            // A plan flagged as modified is passed over unless FORCE is given. With FORCE it still
            // goes through leaveEvent, so its converter can write it back or keep it.
            bool qualifies =
                (force || !(s.flags & PLAN_MODIFIED)) && (all || SYSstrcasecmp(s.name, name) == 0);
            if (qualifies) {
                SYSmessageEx(ctx, "Close", 10, MSG_REPORT, nullptr, s.name, s.directory, s.format);
                // Without a converter nobody could write the plan back or release its lock, so it
                // stays and error 465 is shown.
                if (!converterOf(ctx, s)) {
                    SYSerrorMessage(ctx, KEEP_PLAN);
                } else if (removePlan(ctx, plan, true) == WALK_AGAIN && ++restarts < 1000) {
                    next = DBfirstPlanOfSegment(seg);
                }
            }
            plan = next;
        }
    }
    return 0;
}

TERVALO_EXPORT CommandResult ClosePlan(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "ClosePlan", 1);
        return 0;
    }
    DBsetOpenPlan(ctx, nullptr);
    return 0;
}
TERVALO_EXPORT CommandResult CloseSegment(int argc, char** argv, WorkFile* ctx) {
    return forget(argc, argv, ctx, "CloseSegment", [](WorkFile* c) { DBsetOpenSegment(c, nullptr); });
}
TERVALO_EXPORT CommandResult CloseElement(int argc, char** argv, WorkFile* ctx) {
    return forget(argc, argv, ctx, "CloseElement", [](WorkFile* c) { DBsetOpenElement(c, nullptr); });
}
TERVALO_EXPORT CommandResult CloseObject(int argc, char** argv, WorkFile* ctx) {
    return forget(argc, argv, ctx, "CloseObject", [](WorkFile* c) { DBsetOpenObject(c, nullptr); });
}
TERVALO_EXPORT CommandResult ClosePoint(int argc, char** argv, WorkFile* ctx) {
    return forget(argc, argv, ctx, "ClosePoint", [](WorkFile* c) { DBsetOpenPoint(c, nullptr); });
}

// Removes plans by position, by name pattern or by exact name. The pattern branch removes its
// matches directly; the other lookups put a single plan in found, which is removed further down
// after a question if it has changes.
TERVALO_EXPORT CommandResult DeletePlan(int argc, char** argv, WorkFile* ctx) {
    int type = -1;
    char typ[101];
    const char* typValue = SYShasValueSwitchText(argc, argv, "TYP");
    // A value starting with a digit is taken as the segment number itself, anything else as a
    // layer name to be resolved. Without TYP the type stays -1, which means no restriction.
    if (typValue && std::isdigit(static_cast<unsigned char>(*typValue))) {
        int16_t v = 0;
        args_takeShort(&argc, argv, "TYP/", &v, 0);
        type = v;
    } else if (typValue && args_takeText(&argc, argv, "TYP/", typ, "", sizeof typ)) {
        type = cmdlib_openGdvLayer(typ, nullptr, ctx, nullptr);
    }
    char name[201] = {};
    args_takeText(&argc, argv, "NAM/", name, "", sizeof name);
    if (!*name) {
        // argc is tested after the switches have been taken, as those calls receive its address. A
        // single argument left over is the name; otherwise the user is asked, and an empty answer
        // ends the command.
        if (argc == 1) {
            SYSstrlcpy(name, argv[0], sizeof name);
        } else {
            SYSmessageShow(ctx, "DeletePlan", 1);
            if (IOgetText(ctx, name, sizeof name) < 0) name[0] = 0;
            if (!*name) return 0;
        }
    }
    bool removed = false;
    const int* filter = type >= 0 ? &type : nullptr;
    DBPlan* found = nullptr;
    int kind = 0;
    double x = 0.0, y = 0.0;
    if (SYSconvertToCoordinate(name, &kind, &x, &y, 0) == 0 && kind >= 1 && kind <= 4) {
        // A position: the plan whose extent holds it.
        thdsupp_identifyPlanAt(ctx, x, y, filter, &found, nullptr, false);
    } else {
        if (std::strpbrk(name, "*?[")) {
            // The walk may remove any plan, so the open items are dropped beforehand instead of
            // being compared with each plan.
            DBsetOpenObject(ctx, nullptr);
            DBsetOpenPlan(ctx, nullptr);
            DBsetOpenSegment(ctx, nullptr);
            std::string pattern = upper(name);
            for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
                SegmentSettings ss{};
                DBreturnSegmentSettings(seg, &ss, 1);
                if (ss.flagWord == 0 || ss.number > 65001 || (type >= 0 && ss.number != type)) continue;
                int restarts = 0;
                for (DBPlan* plan = DBfirstPlanOfSegment(seg); plan;) {
                    DBPlan* next = DBnextPlanOfSegment(plan);
                    PlanSettings s{};
                    DBreturnPlanSettings(plan, &s, 1);
                    // Both sides are upper case, so "ab*" also finds the plan "ABC".
                    if (SYSmatch(pattern.c_str(), upper(s.name).c_str())) {
                        int rc = removePlan(ctx, plan, true);
                        // WALK_AGAIN counts as removed too, since the converter then took the plan
                        // out itself.
                        if (rc != KEEP_PLAN) removed = true;
                        if (rc == WALK_AGAIN && ++restarts < 1000) next = DBfirstPlanOfSegment(seg);
                    }
                    plan = next;
                }
            }
        }
        // The plan of exactly that name; the user says which segment is meant when several hold one.
        thdsupp_identifyPlanByName(ctx, name, filter, &found, nullptr, false);
    }
    if (found) {
        PlanSettings s{};
        DBreturnPlanSettings(found, &s, 1);
        bool go = true;
        if (s.changeMark == 1) {
            // Message 4 asks about a writable plan, 6 about one that is not. Any answer other than
            // 1 leaves the plan in place.
            std::string q = formatted("DeletePlan", (s.flags & PLAN_WRITABLE) ? 4 : 6, s.name);
            go = IOyesNo3(ctx, q.c_str(), 0, 0, "..\\delplan", 168, 0) == 1;
            // Removed anyway: the changes are discarded, not written over the stored plan on the way out.
            if (go) {
                s.changeMark = 0;
                s.flags = static_cast<uint8_t>(s.flags & ~PLAN_MODIFIED);
                // The cleared marks must be stored in the plan, because removePlan reads the
                // settings afresh. Clearing only the local copy would let leaveEvent still see
                // change mark 1 and write the plan.
                DBmodifyPlanSettings(found, PLM_FLAGS, &s);
            }
        }
        if (go) {
            // The open point, element and object go when they belong to the plan.
            DBPoint* pt = DBgetOpenPoint(ctx);
            // All three are fetched before any is cleared, and their owners are followed up to the
            // plan while it still exists; after removePlan the comparison with found would come
            // too late.
            DBElement* el = DBgetOpenElement(ctx);
            DBObject* obj = DBgetOpenObject(ctx);
            if (pt && DBplanOfObject(DBownerOfElement(DBownerOfPoint(pt))) == found)
                DBsetOpenPoint(ctx, nullptr);
            if (el && DBplanOfObject(DBownerOfElement(el)) == found) DBsetOpenElement(ctx, nullptr);
            if (obj && DBplanOfObject(obj) == found) DBsetOpenObject(ctx, nullptr);
            if (removePlan(ctx, found, true) != KEEP_PLAN) removed = true;
        }
    }
    // Message 5 also appears when the user declined the question or the converter kept the plan.
    SYSmessageShow(ctx, "DeletePlan", removed ? 2 : 5);
    return 0;
}

TERVALO_EXPORT CommandResult DeleteSegment(int argc, char** argv, WorkFile* ctx) {
    // FORCE counts only as the second argument, without a switch sign; any other second argument
    // shows the usage.
    bool force = argc == 2 && SYSstrcasecmp(argv[1], "FORCE") == 0;
    if (argc != 1 && !force) {
        SYSmessageEx(ctx, "DelSeg", 1, MSG_REPORT);
        return 0;
    }
    int number = 0;
    const char* a = argv[0];
    if (SYSstrcasecmp(a, "ZEICHEN") == 0) {
        number = 65532;
    } else if (SYSstrcasecmp(a, "SYMBOL") == 0) {
        number = 65534;
    } else if (!std::isalpha(static_cast<unsigned char>(*a))) {
        char* end = nullptr;
        long v = std::strtol(a, &end, 10);
        // The whole argument must be a number from 0 to 65535: "12" is accepted, while "12x",
        // "70000" and an empty argument return 1.
        if (end == a || *end || v < 0 || v > 65535) return 1;
        number = static_cast<int>(v);
    } else {
        // A word that names no layer deletes nothing (not the default layer's segment).
        number = layerOfFolder(ctx, a, nullptr);
        if (number == 0) return 0;
    }
    DBSegment* seg = DBsegmentFromID(ctx, number);
    // A segment that is not in the work file is no error; there is nothing to delete.
    if (!seg) return 0;
    SegmentSettings ss{};
    DBreturnSegmentSettings(seg, &ss, 1);
    if (ss.askBeforeDelete && !force) {
        char* q = SYSmessageString("DeleteSegment", 2, 1);
        // This return comes before the loop below, so a refusal leaves every lock and open item as
        // it was.
        if (IOyesNo3(ctx, q ? q : "", 0, 0, "..\\delseg", 52, 0) != 1) return 0;
    }
    // The plans go without their converters' event; their locks must not outlive them.
    for (DBPlan* plan = DBfirstPlanOfSegment(seg); plan; plan = DBnextPlanOfSegment(plan)) {
        PlanSettings s{};
        DBreturnPlanSettings(plan, &s, 1);
        const ConverterDescriptor* d = converterOf(ctx, s);
        // Only the lock is released here; conv_write is not called, so this loop stores no
        // changes. Plans that are not writable are left out, as in leaveEvent.
        if ((s.flags & PLAN_WRITABLE) && d && d->conv_unlock) d->conv_unlock(plan, 0, nullptr, 0, ctx, d);
        if (DBgetOpenPlan(ctx) == plan) DBsetOpenPlan(ctx, nullptr);
    }
    // Object, element and point are forgotten whatever segment they belong to, whereas the open
    // plan and segment are dropped only if they are part of this one.
    DBsetOpenObject(ctx, nullptr);
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenPoint(ctx, nullptr);
    if (DBgetOpenSegment(ctx) == seg) DBsetOpenSegment(ctx, nullptr);
    // Comes last, because the loop above still needs the segment's plan list and the settings of
    // each plan.
    DBdeleteSegment(seg);
    return 0;
}

// Deletes a stored plan through the delete slot of its converter and does not touch the plans in
// the work file. Name, format and directories are checked first, so conv_delete runs only when all
// of them have passed.
TERVALO_EXPORT CommandResult KillPlan(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "KILL", 1);
        return 1;
    }
    std::string plan = argv[0];
    if (!isPlainName(plan)) {
        SYSmessageShow(ctx, "KILL", 14, plan.c_str());
        return 1;
    }
    const char* f = SYShasValueSwitchText(argc, argv, "FORMAT");
    std::string format = f ? f : askFormat(ctx, "KILL", 5);
    // An empty format, for instance from an empty answer, ends the command with a message and
    // result 0, before any converter is looked up.
    if (format.empty()) {
        SYSmessageShow(ctx, "KILL", 13);
        return 0;
    }
    format = upper(format);
    const ConverterDescriptor* d = plan_findConverter(DBgetConvertProcedures(ctx, nullptr), format.c_str());
    if (!d) {
        SYSmessageShow(ctx, "KILL", 6, format.c_str());
        return 1;
    }
    // The slot is optional: a converter without it gets message 8, and nothing is deleted.
    if (!d->conv_delete) {
        SYSmessageEx(ctx, "KILL", 8, MSG_REPORT, nullptr, plan.c_str());
        return 0;
    }
    std::string layer;
    if (const char* t = SYShasValueSwitchText(argc, argv, "TYP")) {
        layer = t;
    } else {
        char buffer[101];
        SYSmessageShow(ctx, "KILL", 7);
        // A failed read leaves the layer empty, which reaches the converter as a null pointer,
        // just like an empty answer.
        if (IOgetText(ctx, buffer, sizeof buffer) < 0) buffer[0] = 0;
        layer = buffer;
    }
    std::string path;
    if (const char* p = SYShasValueSwitchText(argc, argv, "PATH"))
        path = p;
    else
        path = planDirectory(ctx);
    // A relative step up would reach stored plans outside the directories named.
    for (const auto& entry : split(path, ";")) {
        // Whole path parts are compared, so "plans/../old" is refused but "a..b" passes. The check
        // covers the default directories as well as PATH, and one bad entry stops the command
        // before anything is deleted.
        for (const auto& part : split(slashes(entry), "/"))
            if (part == "..") {
                SYSmessageShow(ctx, "KILL", 14, entry.c_str());
                return 1;
            }
    }
    // A list of directories is handed over with a closing semicolon: "a;b" becomes "a;b;", while
    // "a" and "a;b;" stay as they are. back() is reached only after a semicolon was found, so
    // never on an empty path.
    if (path.find(';') != std::string::npos && path.back() != ';') path += ';';
    return CR_fromNumber(
        static_cast<int>(d->conv_delete(argc, argv, ctx, plan.c_str(), format.c_str(), path.c_str(),
                                        layer.empty() ? nullptr : layer.c_str(), 0, d)));
}
