// PlanEdgeState: records in the information record "BST" of two adjoining plans the edge at which the other
// lies ("N", "S", "O", "W"), when their extents share a complete edge (compared exactly).
#include <cstring>
#include <string>
#include <vector>

#include "core.h"

namespace {

bool takesPart(DBSegment* s) {
    SegmentSettings ss{};
    return DBreturnSegmentSettings(s, &ss, 1) == 0 && ss.number < 65001 && ss.flagWord != 0;
}

// The plans that take part, in segment and plan order, at most `limit` of them.
std::vector<DBPlan*> plansTakingPart(WorkFile* ctx, std::size_t limit) {
    std::vector<DBPlan*> list;
    for (DBSegment* s = DBfirstSegment(ctx); s && list.size() < limit; s = DBnextSegment(s))
        if (takesPart(s))
            for (DBPlan* p = DBfirstPlanOfSegment(s); p && list.size() < limit; p = DBnextPlanOfSegment(p))
                list.push_back(p);
    return list;
}

// A plan picked on screen: the first that takes part and whose extent holds the point; asked again on a miss.
DBPlan* pick(WorkFile* ctx, int message) {
    double ox = 0, oy = 0;
    DBreturnDatabaseOffset(ctx, &ox, &oy);
    for (;;) {
        SYSmessageEx(ctx, "BST", message, MSG_REPORT);
        int status = 0;
        double x = 0, y = 0;
        int got = SYSgetCoordinate(ctx, &status, &x, &y, 2);
        if (!(got & 1) || status == 5) return nullptr;
        x += ox, y += oy;
        for (DBPlan* p : plansTakingPart(ctx, static_cast<std::size_t>(-1))) {
            PlanSettings s{};
            if (DBreturnPlanSettings(p, &s, 1) == 0 && s.xmin <= x && x <= s.xmax && s.ymin <= y &&
                y <= s.ymax)
                return p;
        }
        SYSmessageEx(ctx, "BST", 4, MSG_REPORT);
    }
}

// The edge letter added to a plan's record unless it holds that letter already.
void record(DBPlan* plan, char letter) {
    DBInfoRecord* r = DBfindInformationRecord(plan, "BST");
    char one[2] = {letter, 0};
    if (!r) {
        DBaddInformationRecord(plan, "BST", one, 2);
        return;
    }
    char name[64] = "", value[256] = "";
    int n = sizeof name, v = sizeof value - 1;
    if (DBreturnInformationRecord(r, name, &n, value, &v) != 0) return;
    value[sizeof value - 1] = 0;
    if (std::strchr(value, letter)) return;
    std::string text = value;
    text += ' ';
    text += letter;
    text.resize(std::min<std::size_t>(text.size(), 254));
    DBchangeInformationRecord(static_cast<WorkFile*>(DBgetAnyOwner(plan, PT_ROOT)), r, text.c_str(),
                              static_cast<int>(text.size()) + 1);
}

} // namespace

TERVALO_EXPORT CommandResult PlanEdgeState(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "BST", 999, MSG_HELP_CONSOLE);
        return 0;
    }
    std::vector<DBPlan*> plans = plansTakingPart(ctx, 3);
    if (plans.size() < 2) {
        SYSmessageEx(ctx, "BST", 1, MSG_REPORT);
        return static_cast<CommandResult>(plans.size());
    }
    DBPlan* a = plans[0];
    DBPlan* b = plans[1];
    if (plans.size() > 2) {
        a = pick(ctx, 2);
        b = a ? pick(ctx, 3) : nullptr;
        if (!a || !b) return 2;
    }
    PlanSettings A{}, B{};
    if (DBreturnPlanSettings(a, &A, 1) != 0 || DBreturnPlanSettings(b, &B, 1) != 0) return 2;
    char forA = 0, forB = 0;
    if (A.xmax == B.xmin && A.ymin == B.ymin && A.ymax == B.ymax)
        forA = 'O', forB = 'W';
    else if (A.xmin == B.xmax && A.ymin == B.ymin && A.ymax == B.ymax)
        forA = 'W', forB = 'O';
    else if (A.xmin == B.xmin && A.xmax == B.xmax && A.ymin == B.ymax)
        forA = 'S', forB = 'N';
    else if (A.xmin == B.xmin && A.xmax == B.xmax && A.ymax == B.ymin)
        forA = 'N', forB = 'S';
    if (forA) {
        record(a, forA);
        record(b, forB);
    }
    return 2;
}
