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

namespace {
DBObject* definition(WorkFile* ctx, int number) {
    DBSegment* defs = DBsegmentFromID(ctx, 65534);
    if (!defs) defs = DBaddSegment(ctx, 65534);
    DBPlan* sym = defs ? DBplanOfSegmentByName(defs, "hatchsym") : nullptr;
    if (defs && !sym) sym = DBaddPlan(defs, "hatchsym", 1, -10, -10, 1, 10, 10, "SYSTEM\\", 1, 0, 0, 3, "", 0.001);
    if (!sym) return nullptr;
    if (DBObject* o = DBobjectFromID2(defs, static_cast<uint32_t>(number), 0x40000000)) return o;
    return DBaddTempObject(sym, nullptr, 0, static_cast<uint32_t>(number), 0x40000000u);
}
} // namespace

// HaDefString number x y code ...: a string in the symbol definition of that number (made when missing).
TERVALO_EXPORT CommandResult HaDefString(int argc, char** argv, WorkFile* ctx) {
    DBObject* d = argc > 0 ? definition(ctx, std::atoi(argv[0])) : nullptr;
    DBString* s = d ? DBaddString(d, 0, 1, 0) : nullptr;
    if (!s) return 1;
    for (int i = 1; i + 2 < argc; i += 3) {
        double xyz[3] = {std::atof(argv[i]), std::atof(argv[i + 1]), 0};
        if (!DBaddPointExisting(s, xyz, std::atoi(argv[i + 2]), 0, 0, 0)) return 1;
    }
    return 0;
}

// HaDefText number x y size mode text: a text in the symbol definition of that number.
TERVALO_EXPORT CommandResult HaDefText(int argc, char** argv, WorkFile* ctx) {
    DBObject* d = argc > 5 ? definition(ctx, std::atoi(argv[0])) : nullptr;
    return d && DBaddText(d, 1, std::atof(argv[1]), std::atof(argv[2]), 0, 0.0f, 0.0f, 0, 0, std::atoi(argv[3]), 0.0,
                          argv[5], nullptr, 0, std::atoi(argv[4]))
               ? 0
               : 1;
}

// HaDefInfo number name value: an information element of the symbol definition.
TERVALO_EXPORT CommandResult HaDefInfo(int argc, char** argv, WorkFile* ctx) {
    DBObject* d = argc > 2 ? definition(ctx, std::atoi(argv[0])) : nullptr;
    return d && DBaddInfo(d, argv[1], argv[2], -1, 1) ? 0 : 1;
}

// HaCharset: an empty character-table segment.
TERVALO_EXPORT CommandResult HaCharset(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    return DBsegmentFromID(ctx, 65532) || DBaddSegment(ctx, 65532) ? 0 : 1;
}

// HaDefDump: the information elements of every symbol definition, "definfo number name=value".
TERVALO_EXPORT CommandResult HaDefDump(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    DBSegment* defs = DBsegmentFromID(ctx, 65534);
    IOwprintf(pipes, "definitions:\n");
    for (DBObject* o = defs ? DBfirstObjectOfSegment(defs) : nullptr; o; o = DBnextObjectOfSegment(o)) {
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os, 1);
        for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
            if (DBreturnPointerTyp(e) != PT_INFO) continue;
            InfoSettings r{};
            if (DBreturnInfoSettings(static_cast<DBInfo*>(e), &r, 1) == 0 && r.name) {
                IOwprintf(pipes, "definfo %u %s=%s\n", os.idSecond, r.name, r.value ? static_cast<const char*>(r.value) : "");
                Free(r.name);
                Free(r.value);
            }
        }
    }
    IOwprintf(pipes, "end definitions\n");
    return 0;
}
