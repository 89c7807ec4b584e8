// IdentifyPlan, SelectPlan, SelectAllPlans, SelectPlans and __ChangeSelectability: which plan is open and
// which plans take part in selections.
//
// A plan's selectability is plan flag 0x04, a segment's its selection flag; both are switched with
// DBmodifySegmentSelectability. Ordinary segments are those with an id below 65001. A plan is looked up by a
// typed text: a coordinate finds the plan whose extent holds it, any other text the plan of that name.
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/args.h"
#include "support/planframes.h"
#include "support/raba/thdsupp.h"

namespace {
// Turns typed words, coordinates and switches into changes of the open plan, the open segment and
// the selectability flags. Where a single plan is meant, lookUp chooses between search by position
// and by name; IdentifyPlan and SelectPlan then open the plan, while SelectPlans and
// __ChangeSelectability share switchSelectability, which also keeps the open plan in step with the
// flag. SelectAllPlans needs no lookup and walks the segments itself. Each command groups its
// changes in a Transaction that ends when the command returns.
constexpr int kFirstSystemSegment = 65001;
constexpr int kTextRoom = 200;

// Ties the end of a transaction to the scope, so the early returns of the commands need no end
// call of their own. With start false nothing begins until start() is called, and a repeated
// start() does nothing, so that one end always meets one beginning.
struct Transaction {
    WorkFile* ctx;
    bool open;
    Transaction(WorkFile* c, const char* name, bool start = true) : ctx(c), open(start) {
        if (open) DBtransactionStartNamed(ctx, name);
    }
    void start(const char* name) {
        if (!open) DBtransactionStartNamed(ctx, name);
        open = true;
    }
    ~Transaction() {
        if (open) DBtransactionEnd(ctx);
    }
};

// Reads one line after the message; false when the input ended. `kind` gets the coordinate kind of the line
// (0 when it is no coordinate).
bool askLine(WorkFile* ctx, const char* section, int number, std::string& text, int* kind = nullptr) {
    SYSmessageEx(ctx, section, number, MSG_CONSOLE, nullptr);
    char buffer[kTextRoom + 1] = "";
    // On ended input the caller's text and kind stay untouched. An empty line still answers true,
    // so callers for whom it means giving up test the text themselves.
    if (IOgetText(ctx, buffer, sizeof buffer) < 0) return false;
    text = buffer;
    if (kind) {
        int k = 0;
        *kind = SYSconvertToCoordinate(buffer, &k, nullptr, nullptr, 0) == 0 ? k : 0;
    }
    return true;
}

// The plan lookup: `all` searches every ordinary segment, otherwise the selected ones; `segmentId`, when
// given, restricts it to that segment.
bool lookUp(WorkFile* ctx, const std::string& text, const int* segmentId, bool all, DBPlan** plan,
            DBSegment** segment) {
    *plan = nullptr;
    *segment = nullptr;
    // A text that converts with kind 5 is not used as a position and goes to the name search;
    // SelectPlans takes the same kind as the sign to stop asking.
    int kind = 0;
    double x = 0, y = 0;
    if (SYSconvertToCoordinate(text.c_str(), &kind, &x, &y, 0) == 0 && kind != 5)
        thdsupp_identifyPlanAt(ctx, x, y, segmentId, plan, segment, all);
    else
        thdsupp_identifyPlanByName(ctx, text.c_str(), segmentId, plan, segment, all);
    // Success is judged by the plan alone, so a caller must be ready for a null segment, as
    // openPlan is.
    return *plan != nullptr;
}

void openPlan(WorkFile* ctx, DBPlan* plan, DBSegment* segment) {
    // The segment is opened before the plan, and comes from the plan's owner when the lookup named
    // none.
    DBsetOpenSegment(ctx, segment ? segment : DBownerOfPlan(plan));
    DBsetOpenPlan(ctx, plan);
}

// A segment whose settings cannot be read gives -1, which SelectAllPlans uses to pass it over.
int segmentNumber(DBSegment* s) {
    SegmentSettings ss{};
    return DBreturnSegmentSettings(s, &ss, 1) == 0 ? ss.number : -1;
}

bool segmentSelected(DBSegment* s) {
    SegmentSettings ss{};
    return DBreturnSegmentSettings(s, &ss, 1) == 0 && ss.flagWord != 0;
}

void redrawFrames(WorkFile* ctx) {
    cmdlib_drawPlanFrames(ctx, nullptr, true, false);
}

// The window needs both echo bits: 0x60 gives MSG_WINDOW, 0x20 or 0x40 alone the console.
int helpKind(WorkFile* ctx) {
    uint32_t echo = getEcho(ctx);
    return (echo & 0x20) && (echo & 0x40) ? MSG_WINDOW : MSG_HELP_CONSOLE;
}

// plan_switchSelectability: answers whether the plan changed.
bool switchSelectability(WorkFile* ctx, const std::string& name, std::string& switchText, const int* segmentId,
                         bool* redrawn = nullptr) {
    // An empty switchText means that ON or OFF is asked for once the plan is found. The answer is
    // held in the caller's string only for this call and cleared at the end, so that the next
    // round of a loop asks again; a text given by the caller stays in force.
    bool asked = switchText.empty();
    DBPlan* plan;
    DBSegment* segment;
    bool changed = false;
    if (lookUp(ctx, name, segmentId, true, &plan, &segment)) {
        if (asked) {
            std::string answer;
            IOnextAnswerKind(ctx, "choice", "ON\nOFF");
            // Giving up here leaves the plan as it was, switchText still empty, and skips the
            // redrawing of the frames.
            if (!askLine(ctx, "SSH", 5, answer) || answer.empty()) return false;
            switchText = answer;
        }
        // The flag is read before and after, so the answer tells of a real change: ON for a plan
        // that is already on returns false, and the callers then show message 4 instead of 2.
        PlanSettings before{};
        DBreturnPlanSettings(plan, &before, 1);
        // Only the leading letters count, in either case, so "on" and "ONE" both switch on. A text
        // beginning with neither word changes nothing.
        if (SYSstrncasecmp(switchText.c_str(), "ON", 2) == 0) {
            DBmodifySegmentSelectability(plan, 1);
            openPlan(ctx, plan, segment);
        } else if (SYSstrncasecmp(switchText.c_str(), "OFF", 3) == 0) {
            DBmodifySegmentSelectability(plan, 0);
            // A plan that is switched off must not remain the open one; another open plan is left
            // alone.
            if (DBgetOpenPlan(ctx) == plan) DBsetOpenPlan(ctx, nullptr);
        }
        PlanSettings after{};
        DBreturnPlanSettings(plan, &after, 1);
        changed = (before.flags & PLAN_SELECTABLE) != (after.flags & PLAN_SELECTABLE);
        if (asked) switchText.clear();
    }
    // Reached after a failed lookup too, so the frames are redrawn even when no plan was found.
    redrawFrames(ctx);
    if (redrawn) *redrawn = true;
    return changed;
}
} // namespace

// Opens a plan, or with SEG only a segment. The result is 1 when no text was entered and 0
// otherwise, even if the search found nothing; the difference between hit and miss shows only in
// the message.
TERVALO_EXPORT CommandResult IdentifyPlan(int argc, char** argv, WorkFile* ctx) {
    int seg = 0;
    args_takeFlag(&argc, argv, "SEG", &seg);
    int16_t type = 0;
    bool typed = args_takeShort(&argc, argv, "TYP/", &type, 0) != 0;
    int segmentId = type;
    Transaction transaction(ctx, "IdentifyPlan");
    if (!seg) {
        char name[kTextRoom + 1] = "";
        std::string text;
        if (args_takeText(&argc, argv, "NAM/", name, "", sizeof name))
            text = name;
        else if (argc == 1)
            text = argv[0];
        else if (!askLine(ctx, "IdentifyPlan", 1, text) || text.empty())
            return 1;
        DBPlan* plan;
        DBSegment* segment;
        // The restriction depends on whether TYP/ was given, not on its value, so TYP/0 limits the
        // search to segment 0. SelectPlan differs: there 0 means no restriction.
        if (lookUp(ctx, text, typed ? &segmentId : nullptr, false, &plan, &segment)) {
            openPlan(ctx, plan, segment);
            SYSmessageEx(ctx, "IdentifyPlan", 3, MSG_CONSOLE, nullptr);
        } else {
            SYSmessageEx(ctx, "IdentifyPlan", 6, MSG_CONSOLE, nullptr);
        }
        return 0;
    }
    char number[kTextRoom + 1] = "";
    std::string text;
    if (args_takeText(&argc, argv, "NUM/", number, "", sizeof number))
        text = number;
    else if (!askLine(ctx, "IdentifyPlan", 2, text) || text.empty())
        return 1;
    DBSegment* found = nullptr;
    int kind = 0;
    double x = 0, y = 0;
    if (SYSconvertToCoordinate(text.c_str(), &kind, &x, &y, 0) == 0) {
        DBPoint* hit = nullptr;
        int count = 1;
        DBidentifyObjectUsingKnots(ctx, x, y, 0.0, &count, &hit, IDK_STRINGS, nullptr);
        if (hit && count > 0) {
            // Preset with the typed position, so the marker has defined coordinates even if the
            // call leaves them unset.
            double kx = x, ky = y;
            thdsupp_coordinatesOf(hit, &kx, &ky, nullptr);
            DBnewDisplayMarker(ctx, kx, ky, 2);
            auto* o = static_cast<DBObject*>(DBgetAnyOwner(hit, PT_OBJECT));
            DBSegment* s = o ? DBownerOfObject(o) : nullptr;
            // A picked point counts only if its segment is selected and ordinary. The search by
            // number below sets neither condition and stops at the first segment with that id.
            if (s && segmentSelected(s) && segmentNumber(s) < kFirstSystemSegment) found = s;
        }
    } else {
        int id = std::atoi(text.c_str());
        for (DBSegment* s = DBfirstSegment(ctx); s && !found; s = DBnextSegment(s))
            if (segmentNumber(s) == id) found = s;
    }
    if (found) {
        DBsetOpenSegment(ctx, found);
        SYSmessageEx(ctx, "IdentifyPlan", 4, MSG_CONSOLE, nullptr);
    } else {
        SYSmessageEx(ctx, "IdentifyPlan", 7, MSG_CONSOLE, nullptr);
    }
    return 0;
}

// Makes a plan the open one. Giving up at the question returns 0 and an unsuccessful search 1, and
// both happen before the transaction is begun.
TERVALO_EXPORT CommandResult SelectPlan(int argc, char** argv, WorkFile* ctx) {
    int16_t type = 0;
    args_takeShort(&argc, argv, "TYP/", &type, 0);
    int segmentId = type;
    char name[kTextRoom + 1] = "";
    std::string text;
    // The name stands after NAM/, or as the command's word as its help writes it ("SelectPlan gebaeude.shp");
    // only without either is it asked for.
    if (args_takeText(&argc, argv, "NAM/", name, "", sizeof name))
        text = name;
    else if (const char* word = SYSgetNormalArg(argc, argv, 1); word && *word)
        text = word;
    else if (!askLine(ctx, "SGO", 1, text) || text.empty())
        return 0;
    DBPlan* plan;
    DBSegment* segment;
    if (!lookUp(ctx, text, type ? &segmentId : nullptr, false, &plan, &segment)) {
        SYSmessageEx(ctx, "SGO", 3, MSG_CONSOLE, nullptr);
        return 1;
    }
    Transaction transaction(ctx, "SelectPlan");
    // The open point, element and object are let go before the plan changes, so that none of them
    // is left pointing into the previously open plan.
    DBsetOpenPoint(ctx, nullptr);
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenObject(ctx, nullptr);
    openPlan(ctx, plan, segment);
    SYSmessageEx(ctx, "SGO", 2, MSG_CONSOLE, nullptr);
    return 0;
}

TERVALO_EXPORT CommandResult SelectAllPlans(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SGS", 1, helpKind(ctx), nullptr);
        return 0;
    }
    int32_t exclude[101] = {0};
    // The list is consulted only when EXCLUDE supplied at least one value; the zeros it starts
    // with are then not taken for segment 0.
    bool excluding = SYShasValueSwitchLongfield(argc, argv, "EXCLUDE", exclude, 101) > 0;
    Transaction transaction(ctx, "SelectAllPlans");
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        int id = segmentNumber(s);
        // Passed-over segments keep their present state: EXCLUDE prevents switching on, it does
        // not switch off.
        if (id < 0 || id >= kFirstSystemSegment || (excluding && SYSvalueIsInLongfield(id, exclude))) continue;
        DBmodifySegmentSelectability(s, 1);
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
            DBmodifySegmentSelectability(p, 1);
    }
    return 0;
}

// With NAM one plan is switched and the command ends; without it the command keeps asking for
// plans until the input ends or a line of kind 5 comes. The single transaction spans the whole
// dialogue.
TERVALO_EXPORT CommandResult SelectPlans(int argc, char** argv, WorkFile* ctx) {
    bool haveName = SYShasValueSwitchText(argc, argv, "NAM") != nullptr;
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SSH", 6, helpKind(ctx), nullptr);
        return 0;
    }
    args_takeFlag(&argc, argv, "SEG");
    int16_t type = 0;
    args_takeShort(&argc, argv, "TYP/", &type, 0);
    int segmentId = type;
    char switchBuffer[kTextRoom + 1] = "";
    bool haveSwitch = args_takeText(&argc, argv, "SWITCH/", switchBuffer, "", sizeof switchBuffer) && *switchBuffer;
    Transaction transaction(ctx, "SelectPlans");
    std::string switchText = switchBuffer;
    bool interactive = !haveSwitch;
    // Without SWITCH/ the choice starts from nothing: ordinary segments go on and their plans off,
    // unless NOINIT keeps the present selection. This holds with NAM/ too, so that afterwards the
    // named plan is the one switched on. Because switchText is set, switchSelectability does not
    // ask for ON or OFF.
    if (interactive) {
        if (!SYShasSwitch(argc, argv, "NOINIT"))
            for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
                if (segmentNumber(s) >= kFirstSystemSegment) continue;
                DBmodifySegmentSelectability(s, 1);
                for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
                    DBmodifySegmentSelectability(p, 0);
            }
        switchText = "ON";
    }
    // The frames must be visible before the first question; with a name the redraw in
    // switchSelectability is enough.
    if (!haveName) redrawFrames(ctx);
    char nameBuffer[kTextRoom + 1] = "";
    args_takeText(&argc, argv, "NAM/", nameBuffer, "", sizeof nameBuffer);
    for (;;) {
        std::string name;
        if (haveName) {
            name = nameBuffer;
        } else {
            int kind = 0;
            if (!askLine(ctx, "SSH", 1, name, &kind) || kind == 5) return 0;
            // The direction lasts until another line changes it: kind 3, kind 1 and then a typed
            // name switch on, off and off. A given SWITCH/ is not overridden.
            if (interactive && kind == 1) switchText = "OFF";
            if (interactive && kind == 3) switchText = "ON";
        }
        bool changed = switchSelectability(ctx, name, switchText, type ? &segmentId : nullptr);
        SYSmessageEx(ctx, "SSH", changed ? 2 : 4, MSG_CONSOLE, nullptr);
        if (haveName) return 0;
    }
}

// Switches plans one after another. A name from NAM/ serves the first round only, after which
// further names are asked for until an empty line or the end of input. Without SWITCH/ each plan
// found brings its own question for ON or OFF.
TERVALO_EXPORT CommandResult __ChangeSelectability(int argc, char** argv, WorkFile* ctx) {
    args_takeFlag(&argc, argv, "SEG");
    int16_t type = 0;
    bool typed = args_takeShort(&argc, argv, "TYP/", &type, 0) != 0;
    int segmentId = type;
    char nameBuffer[kTextRoom + 1] = "";
    bool haveName = args_takeText(&argc, argv, "NAM/", nameBuffer, "", sizeof nameBuffer) && *nameBuffer;
    char switchBuffer[kTextRoom + 1] = "";
    args_takeText(&argc, argv, "SWITCH/", switchBuffer, "", sizeof switchBuffer);
    std::string switchText = switchBuffer;
    Transaction transaction(ctx, "__ChangeSelectability");
    for (bool first = true;; first = false) {
        std::string name;
        if (first && haveName) {
            name = nameBuffer;
        } else if (!askLine(ctx, "SSH", 1, name) || name.empty()) {
            return 0;
        }
        bool changed = switchSelectability(ctx, name, switchText, typed ? &segmentId : nullptr);
        SYSmessageEx(ctx, "SSH", changed ? 2 : 4, MSG_CONSOLE, nullptr);
    }
}
