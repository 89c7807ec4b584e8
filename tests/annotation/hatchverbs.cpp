// Commands that only the hatch session tests load: a command run as a sequence whose further lines name
// points by their handles (as the slope command answers the hatch's identifications), and a text with an
// area key.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"

namespace {
DBPoint* pointAt(WorkFile* ctx, int o, int e, int q) {
    DBSegment* s = DBsegmentFromID(ctx, 100);
    DBPlan* p = s ? DBplanOfSegmentByName(s, "Probe") : nullptr;
    if (!p) p = s ? DBfirstPlanOfSegment(s) : nullptr;
    DBObject* obj = p ? DBfirstObjectOfPlan(p) : nullptr;
    for (int i = 0; obj && i < o; ++i)
        obj = DBnextObjectOfPlan(obj);
    DBElement* el = obj ? DBfirstElementOfObject(obj) : nullptr;
    for (int i = 0; el && i < e; ++i)
        el = DBnextElementOfObject(el);
    DBPoint* pt = el ? DBfirstPointOfString(el) : nullptr;
    for (int i = 0; pt && i < q; ++i)
        pt = DBnextPointOfString(pt);
    return pt;
}
} // namespace

// HaSequence o.e.p ... -- command...: runs the command as a sequence, followed by one line "#PTR_..." for
// each point named (object, element and point index), and prints its result.
TERVALO_EXPORT CommandResult HaSequence(int argc, char** argv, WorkFile* ctx) {
    std::string refs, line;
    int i = 0;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        int o = 0, e = 0, q = 0;
        if (std::sscanf(argv[i], "%d.%d.%d", &o, &e, &q) != 3) return 1;
        char ref[40] = "";
        if (DBPoint* p = pointAt(ctx, o, e, q)) SYSformatObjectRef(p, ref);
        refs += std::string("#") + ref + "\n";
    }
    for (++i; i < argc; ++i)
        line += (line.empty() ? "" : " ") + std::string(argv[i]);
    CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, (line + "\n" + refs).c_str(), 0);
    IOwprintf(DBgetIOpipes(ctx), "result: %d\n", CR_isText(r) ? 0 : CR_number(r));
    return 0;
}

// HaText dka x y size mode text: a text of that area key in the open object.
TERVALO_EXPORT CommandResult HaText(int argc, char** argv, WorkFile* ctx) {
    DBObject* o = DBgetOpenObject(ctx);
    if (!o || argc < 6) return 1;
    DBText* t = DBaddText(o, 1, std::atof(argv[1]), std::atof(argv[2]), 0, 0.0f, 0.0f, std::atoi(argv[0]), 0,
                          std::atoi(argv[3]), 0.0, argv[5], nullptr, 0, std::atoi(argv[4]));
    return t ? 0 : 1;
}
