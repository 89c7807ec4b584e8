// Commands that only the enquiry session test loads: what the enquiry left in the work file, as lines.
#include <cstdio>
#include <cstring>
#include <string>

#include "core.h"

// One line per plan of the user segments: segment, name, extent, selectable; and each segment's EXTENT.
TERVALO_EXPORT CommandResult TestLoadedPlans(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* out = DBgetIOpipes(ctx);
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        int n = DBidFromSegment(s);
        if (n >= 65001) continue;
        char extent[200] = "-";
        if (DBInfoRecord* r = DBfindInformationRecord(s, "EXTENT")) {
            char name[64];
            int nl = sizeof name, vl = sizeof extent - 1;
            DBreturnInformationRecord(r, name, &nl, extent, &vl);
        }
        IOwprintf(out, "segment %d selectable %d extent %s\n", n, DBsegmentIsSelectable(s) ? 1 : 0, extent);
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            DBreturnPlanSettings(p, &ps, 1);
            IOwprintf(out, "plan %d %s %.3f %.3f %.3f %.3f selectable %d\n", n, ps.name, ps.xmin, ps.ymin,
                      ps.xmax, ps.ymax, DBplanIsSelectable(p) ? 1 : 0);
        }
    }
    return 0;
}

// The display log's lines since the last call.
TERVALO_EXPORT CommandResult TestDisplayLog(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    char* log = DBdisplayLogText(ctx, 1);
    IOwprintf(DBgetIOpipes(ctx), "%s", log ? log : "");
    Free(log);
    return 0;
}

// The main view's centre and half size.
TERVALO_EXPORT CommandResult TestView(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    double cx = 0, cy = 0, hw = 0, hh = 0;
    DBgetViewParameter(ctx, -2, 257, &cx, &cy, nullptr, 0);
    DBgetViewParameter(ctx, -2, 3, &hw, &hh, nullptr, 0);
    IOwprintf(DBgetIOpipes(ctx), "view -2 %f %f %f %f\n", cx, cy, hw, hh);
    return 0;
}
