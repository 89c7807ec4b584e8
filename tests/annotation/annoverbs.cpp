// Commands that only the digitising and annotation session tests load: plans and objects to draw into,
// opening items, firing pointing-device events, and a dump of every element with all the settings the
// annotation commands write, so that a session can be checked line by line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../common/verb_result.h"
#include "core.h"
#include "ioevents.h"

namespace {
constexpr int kSegment = 100;

std::string currentPlan = "Plan";

DBPlan* plan(WorkFile* ctx, const char* name) {
    DBSegment* s = DBsegmentFromID(ctx, kSegment);
    if (!s) {
        s = DBaddSegment(ctx, kSegment);
        if (s) DBmodifySegmentSelectability(s, 1);
    }
    return s ? DBplanOfSegmentByName(s, name) : nullptr;
}

DBObject* objectAt(WorkFile* ctx, int index) {
    DBPlan* p = plan(ctx, currentPlan.c_str());
    int i = 0;
    for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o), ++i)
        if (i == index) return o;
    return nullptr;
}

void dumpColour(IOPipes* pipes, const ColourSet& c) {
    IOwprintf(pipes, " colour %d %d %d %d %d", c.active, c.kind, c.value, c.size, c.lineType);
}

void dumpObject(IOPipes* pipes, const char* planName, int n, DBObject* o) {
    printObjectKeys(pipes, planName, n, o, 20);
    int k = 0;
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e), ++k) {
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING: {
            StringSettings s{};
            DBreturnStringSettings(static_cast<DBString*>(e), &s, 1);
            IOwprintf(pipes, "string %s.%d.%d dky %d dka %d dim %d", planName, n, k, s.dky, s.dka, s.dimension);
            dumpColour(pipes, s.lineColour);
            IOwprintf(pipes, ":");
            for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p)) {
                PointSettings r{};
                if (DBreturnPointSettings(p, &r, 1) == 0)
                    IOwprintf(pipes, " %.9f %.9f %.9f %d %d %d %d", r.x, r.y, r.z, r.linkCode, r.pointSymbol,
                              r.pointClass, r.dimension);
            }
            IOwprintf(pipes, "\n");
            break;
        }
        case PT_TEXT: {
            TextSettings t{};
            DBreturnTextSettings(static_cast<DBText*>(e), &t, 1);
            char raw[2100] = "";
            DBreturnTextString(static_cast<DBText*>(e), raw, sizeof raw);
            // Line breaks as "\n", so that a text stays on its dump line.
            std::string content;
            for (const char* c = raw; *c; ++c)
                content += *c == '\n' ? std::string("\\n") : std::string(1, *c);
            IOwprintf(pipes, "text %s.%d.%d dky %d dka %d font %d size %d mode %d flags %d at %.9f %.9f %.9f angle %.9f "
                             "length %.9f base %d previous %d",
                      planName, n, k, t.dky, t.dka, t.font, t.size, t.mode, t.flags & 1, t.x, t.y, t.z,
                      static_cast<double>(t.angle), t.length, t.baseString ? 1 : 0, t.previous ? 1 : 0);
            dumpColour(pipes, t.lineColour);
            IOwprintf(pipes, " content [%s]\n", content.c_str());
            break;
        }
        case PT_SYMBOL: {
            SymbolSettings s{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1);
            IOwprintf(pipes, "symbol %s.%d.%d number %d at %.9f %.9f %.9f angle %.9f\n", planName, n, k, s.number, s.x,
                      s.y, s.z, static_cast<double>(s.angle));
            break;
        }
        case PT_RASTER: {
            IOwprintf(pipes, "raster %s.%d.%d:", planName, n, k);
            printStringPoints(pipes, e, true);
            break;
        }
        default:
            break;
        }
    }
}
} // namespace

// AnPlan name scale xmin ymin xmax ymax [flags]: a plan of segment 100, made open with a new empty object.
TERVALO_EXPORT CommandResult AnPlan(int argc, char** argv, WorkFile* ctx) {
    if (argc < 6) return 1;
    currentPlan = argv[0];
    DBPlan* p = plan(ctx, argv[0]);
    if (!p) {
        DBSegment* s = DBsegmentFromID(ctx, kSegment);
        p = DBaddPlan(s, argv[0], 1, std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[1]), std::atof(argv[4]),
                      std::atof(argv[5]), ".\\", 1, 0, 0, 3, "DBB", 0.001);
        if (!p) return 1;
        DBmodifySegmentSelectability(p, 1);
        if (argc > 6) {
            PlanSettings ps{};
            DBreturnPlanSettings(p, &ps, 1);
            ps.flags = static_cast<uint8_t>(ps.flags | std::atoi(argv[6]));
            DBmodifyPlanSettings(p, PLM_FLAGS, &ps, 2);
        }
    }
    DBsetOpenPlan(ctx, p);
    DBObject* o = DBaddObject(p, nullptr, 0);
    DBsetOpenObject(ctx, o);
    return o ? 0 : 1;
}

// AnObject [key ...]: a new object of the current plan with these keys, made the open object.
TERVALO_EXPORT CommandResult AnObject(int argc, char** argv, WorkFile* ctx) {
    DBPlan* p = plan(ctx, currentPlan.c_str());
    if (!p) return 1;
    int16_t keys[20];
    int n = 0;
    for (int i = 0; i < argc && n < 20; ++i)
        keys[n++] = static_cast<int16_t>(std::atoi(argv[i]));
    DBObject* o = DBaddObject(p, n ? keys : nullptr, n);
    DBsetOpenPlan(ctx, p);
    DBsetOpenObject(ctx, o);
    return o ? 0 : 1;
}

// AnSelect i ...: exactly these objects of the current plan selected (none: the selection emptied).
TERVALO_EXPORT CommandResult AnSelect(int argc, char** argv, WorkFile* ctx) {
    DBObject* list[64];
    int n = 0;
    for (int i = 0; i < argc && n < 64; ++i)
        if (DBObject* o = objectAt(ctx, std::atoi(argv[i]))) list[n++] = o;
    DBselectObjectsByObjectlist(ctx, SEL_NEW, list, n);
    return 0;
}

// AnOpen object [element [point]]: indices in the current plan; the point -1 is the last one.
TERVALO_EXPORT CommandResult AnOpen(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    DBObject* o = objectAt(ctx, std::atoi(argv[0]));
    if (!o) return 1;
    DBsetOpen(ctx, o);
    if (argc < 2) return 0;
    DBElement* e = DBfirstElementOfObject(o);
    for (int i = 0, k = std::atoi(argv[1]); e && i < k; ++i)
        e = DBnextElementOfObject(e);
    if (!e) return 1;
    DBsetOpen(ctx, e);
    if (argc < 3) return 0;
    int q = std::atoi(argv[2]);
    DBPoint* p = q < 0 ? DBlastPointOfString(e) : DBfirstPointOfString(e);
    for (int i = 0; p && i < q; ++i)
        p = DBnextPointOfString(p);
    return p ? DBsetOpen(ctx, p) : 1;
}

// AnClose: no open element and point (the object stays open).
TERVALO_EXPORT CommandResult AnClose(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenPoint(ctx, nullptr);
    return 0;
}

// AnNoPlan: nothing open at all.
TERVALO_EXPORT CommandResult AnNoPlan(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBsetOpenPoint(ctx, nullptr);
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenObject(ctx, nullptr);
    DBsetOpenPlan(ctx, nullptr);
    return 0;
}

// AnDump: every object of every plan of segment 100.
TERVALO_EXPORT CommandResult AnDump(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOwprintf(pipes, "dump:\n");
    dumpSegmentObjects(pipes, DBsegmentFromID(ctx, kSegment), dumpObject);
    char text[2100] = "";
    DBgetTextbufferContents(ctx, text, sizeof text);
    IOwprintf(pipes, "textbuffer [%s]\n", text);
    IOwprintf(pipes, "open element %d point %d\n", DBgetOpenElement(ctx) ? DBreturnPointerTyp(DBgetOpenElement(ctx)) : 0,
              DBgetOpenPoint(ctx) ? 1 : 0);
    IOwprintf(pipes, "end dump\n");
    return 0;
}

// AnBuffer: the points of the construction buffer.
TERVALO_EXPORT CommandResult AnBuffer(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    DBString* b = DBmakeConstructionBuffer(ctx);
    IOwprintf(pipes, "buffer:");
    for (DBPoint* p = b ? DBfirstPointOfString(b) : nullptr; p; p = DBnextPointOfString(p)) {
        PointSettings r{};
        if (DBreturnPointSettings(p, &r, 1) == 0) IOwprintf(pipes, " %.9f %.9f %.9f %d", r.x, r.y, r.z, r.linkCode);
    }
    IOwprintf(pipes, "\n");
    return 0;
}

// AnEvent k a b: the pointing device's event k (cursor position a, b for 0 and 4; type a and code b else).
TERVALO_EXPORT CommandResult AnEvent(int argc, char** argv, WorkFile* ctx) {
    if (argc < 3) return 1;
    IOEvent e{};
    e.event = std::atoi(argv[0]);
    e.ctx = ctx;
    if (e.event == 0 || e.event == 4) {
        e.x = std::atof(argv[1]);
        e.y = std::atof(argv[2]);
    } else {
        e.type = std::atoi(argv[1]);
        e.code = std::atoi(argv[2]);
    }
    IOwprintf(DBgetIOpipes(ctx), "event callbacks: %d\n", IOfireEvent(DBgetIOpipes(ctx), &e));
    return 0;
}

// AnLog: the display log's lines since the last call.
TERVALO_EXPORT CommandResult AnLog(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    char* log = DBdisplayLogText(ctx, 1);
    IOwprintf(DBgetIOpipes(ctx), "log:\n%send log\n", log ? log : "");
    Free(log);
    return 0;
}

// AnVar name value: a whole-number variable (kind 8, as the commands read them).
TERVALO_EXPORT CommandResult AnVar(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    return DBsetVariableLong(ctx, argv[0], std::atoi(argv[1]), 8) == 0 ? 0 : 1;
}
TERVALO_EXPORT CommandResult AnShowVar(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    IOwprintf(DBgetIOpipes(ctx), "var %s = %d\n", argv[0], DBgetVariableLong(ctx, argv[0], -999, 8));
    return 0;
}

// AnSymbolDef number: a compound symbol definition (object with that id in segment 65534): a square
// around its origin and a line along +x, in paper units (4 mm wide; at 1:1000 4 m).
TERVALO_EXPORT CommandResult AnSymbolDef(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    DBSegment* defs = DBsegmentFromID(ctx, 65534);
    if (!defs) defs = DBaddSegment(ctx, 65534);
    DBPlan* sym = defs ? DBplanOfSegmentByName(defs, "testsym") : nullptr;
    if (defs && !sym) sym = DBaddPlan(defs, "testsym", 1, -10, -10, 1, 10, 10, "SYSTEM\\", 1, 0, 0, 3, "", 0.001);
    DBObject* def = sym ? DBaddTempObject(sym, nullptr, 0, static_cast<uint32_t>(std::atoi(argv[0])), 0x40000000u) : nullptr;
    if (!def) return 1;
    DBString* s = DBaddString(def, 0, 1, 0);
    double pts[][3] = {{-0.002, -0.002, 3}, {0.002, -0.002, 1}, {0.002, 0.002, 1}, {-0.002, 0.002, 1},
                       {-0.002, -0.002, 1}, {0, 0, 3}, {0.004, 0, 1}};
    for (auto& p : pts) {
        double xyz[3] = {p[0], p[1], 0};
        DBaddPointExisting(s, xyz, static_cast<int>(p[2]), 0, 0, 0);
    }
    return 0;
}

// AnClassInfo class name: an information element of the class object, its value the next input line as typed.
TERVALO_EXPORT CommandResult AnClassInfo(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    DBObject* cls = DBclassClassobjectByName(ctx, argv[0]);
    char value[1000] = "";
    if (IOgetText(ctx, value, sizeof value) < 0 || !cls) return 1;
    return DBaddInfo(cls, argv[1], value, -1, 1) ? 0 : 1;
}
