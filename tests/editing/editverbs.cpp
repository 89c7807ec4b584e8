// Commands that only the editing session tests load: they make plans, objects, strings, texts and symbols,
// open and select items, undo and redo steps, and dump every object of the test plans so that a session can
// be checked line by line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/verb_result.h"
#include "core.h"

namespace {
DBSegment* testSegment(WorkFile* ctx) {
    DBSegment* s = DBsegmentFromID(ctx, 100);
    if (!s) {
        s = DBaddSegment(ctx, 100);
        if (s) DBmodifySegmentSelectability(s, 1);
    }
    return s;
}

DBPlan* plan(WorkFile* ctx, const char* name, double x0 = -100000, double y0 = -100000, double x1 = 100000,
             double y1 = 100000, double resolution = 0.0001) {
    DBSegment* s = testSegment(ctx);
    DBPlan* p = s ? DBplanOfSegmentByName(s, name) : nullptr;
    if (s && !p) {
        p = DBaddPlan(s, name, 0, x0, y0, 1000, x1, y1, "", 1, 0, 0, 0, "", resolution);
        if (p) DBmodifySegmentSelectability(p, 1);
    }
    return p;
}

std::string currentPlan = "Probe";

DBObject* objectAt(WorkFile* ctx, int index) {
    DBPlan* p = plan(ctx, currentPlan.c_str());
    int i = 0;
    for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o), ++i)
        if (i == index) return o;
    return p ? DBaddObject(p, nullptr, 0) : nullptr;
}

bool takeValue(const char* word, const char* key, long& value) {
    std::size_t n = std::strlen(key);
    if (std::strncmp(word, key, n) != 0) return false;
    value = std::strtol(word + n, nullptr, 10);
    return true;
}

void dumpObject(IOPipes* pipes, const char* planName, int n, DBObject* o) {
    printObjectKeys(pipes, planName, n, o, 50);
    int k = 0;
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e), ++k) {
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING: {
            StringSettings s{};
            DBreturnStringSettings(static_cast<DBString*>(e), &s, 1);
            IOwprintf(pipes, "string %s.%d.%d %d %d:", planName, n, k, s.dky, s.dka);
            printStringPoints(pipes, e, false);
            break;
        }
        case PT_TEXT: {
            TextSettings t{};
            DBreturnTextSettings(static_cast<DBText*>(e), &t, 1);
            IOwprintf(pipes, "text %s.%d.%d: %.9f %.9f %.9f\n", planName, n, k, t.x, t.y, static_cast<double>(t.angle));
            break;
        }
        case PT_SYMBOL: {
            SymbolSettings s{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1);
            IOwprintf(pipes, "symbol %s.%d.%d: %.9f %.9f %.9f %d\n", planName, n, k, s.x, s.y,
                      static_cast<double>(s.angle), s.number);
            break;
        }
        case PT_INFO:
            printInfoElement(pipes, planName, n, static_cast<DBInfo*>(e));
            break;
        default:
            break;
        }
    }
}
} // namespace

// EdPlan name xmin ymin xmax ymax [resolution]: a plan of the test segment with that box (and resolution);
// later objects go into it.
TERVALO_EXPORT CommandResult EdPlan(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    currentPlan = argv[0];
    if (argc >= 5)
        return plan(ctx, argv[0], std::atof(argv[1]), std::atof(argv[2]), std::atof(argv[3]), std::atof(argv[4]),
                    argc >= 6 ? std::atof(argv[5]) : 0.0001)
                   ? 0
                   : 1;
    return plan(ctx, argv[0]) ? 0 : 1;
}

// EdString [OBJ/n] [DKY/n] [DKA/n] x y code ...: a string in object n of the current plan (a new object when
// there is no object n or no OBJ/); it becomes the open object and element, its first point the open point.
TERVALO_EXPORT CommandResult EdString(int argc, char** argv, WorkFile* ctx) {
    long index = 1 << 30, dky = 1, dka = 0;
    int i = 0;
    for (; i < argc; ++i) {
        if (takeValue(argv[i], "OBJ/", index) || takeValue(argv[i], "DKY/", dky) || takeValue(argv[i], "DKA/", dka)) continue;
        break;
    }
    DBObject* o = objectAt(ctx, static_cast<int>(index));
    DBString* s = o ? DBaddString(o, 0, static_cast<int>(dky), static_cast<int>(dka)) : nullptr;
    if (!s || (argc - i) % 3 != 0) return 1;
    for (; i + 2 < argc; i += 3) {
        double xyz[3] = {std::atof(argv[i]), std::atof(argv[i + 1]), 0.0};
        if (!DBaddPointExisting(s, xyz, std::atoi(argv[i + 2]), 0, 0, 0)) return 1;
    }
    DBsetOpenObject(ctx, o);
    DBsetOpenElement(ctx, s);
    DBsetOpenPoint(ctx, DBfirstPointOfString(s));
    return 0;
}

// EdText x y angle size mode length text: a text in the open object, open element afterwards.
TERVALO_EXPORT CommandResult EdText(int argc, char** argv, WorkFile* ctx) {
    DBObject* o = DBgetOpenObject(ctx);
    if (!o || argc < 7) return 1;
    DBText* t = DBaddText(o, 1, std::atof(argv[0]), std::atof(argv[1]), 0, static_cast<float>(std::atof(argv[2])), 0, 0,
                          0, std::atoi(argv[3]), std::atof(argv[5]), argv[6], nullptr, 0, std::atoi(argv[4]));
    if (!t) return 1;
    DBsetOpenElement(ctx, t);
    DBsetOpenPoint(ctx, DBfirstPointOfString(t));
    return 0;
}

// EdSymbol x y angle number: a symbol in the open object, open element afterwards.
TERVALO_EXPORT CommandResult EdSymbol(int argc, char** argv, WorkFile* ctx) {
    DBObject* o = DBgetOpenObject(ctx);
    if (!o || argc < 4) return 1;
    DBSymbol* s = DBaddSymbol(o, std::atoi(argv[3]), std::atof(argv[0]), std::atof(argv[1]), 0,
                              static_cast<float>(std::atof(argv[2])), 1);
    if (!s) return 1;
    DBsetOpenElement(ctx, s);
    DBsetOpenPoint(ctx, DBfirstPointOfString(s));
    return 0;
}

// EdInfo name value: an information element of the open object.
TERVALO_EXPORT CommandResult EdInfo(int argc, char** argv, WorkFile* ctx) {
    DBObject* o = DBgetOpenObject(ctx);
    if (!o || argc < 2) return 1;
    return DBaddInfo(o, argv[0], argv[1], -1, 1) ? 0 : 1;
}

// EdKeys k ...: keys of the open object.
TERVALO_EXPORT CommandResult EdKeys(int argc, char** argv, WorkFile* ctx) {
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) return 1;
    for (int i = 0; i < argc; ++i)
        DBaddObjectKeys(o, static_cast<int16_t>(std::atoi(argv[i])));
    return 0;
}

// EdOpen object [element [point]]: indices in the current plan, the element among all of the object.
TERVALO_EXPORT CommandResult EdOpen(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    DBObject* o = objectAt(ctx, std::atoi(argv[0]));
    if (!o) return 1;
    DBsetOpen(ctx, o); // the open element and point below it are cleared
    if (argc < 2) return 0;
    int k = std::atoi(argv[1]);
    DBElement* e = DBfirstElementOfObject(o);
    for (int i = 0; e && i < k; ++i)
        e = DBnextElementOfObject(e);
    if (!e) return 1;
    DBsetOpen(ctx, e);
    if (argc < 3) return 0;
    int q = std::atoi(argv[2]);
    DBPoint* p = DBfirstPointOfString(e);
    for (int i = 0; p && i < q; ++i)
        p = DBnextPointOfString(p);
    return p ? DBsetOpen(ctx, p) : 1;
}

// EdSelect i ...: exactly these objects of the current plan selected (none: the selection emptied).
TERVALO_EXPORT CommandResult EdSelect(int argc, char** argv, WorkFile* ctx) {
    std::vector<DBObject*> list;
    for (int i = 0; i < argc; ++i)
        if (DBObject* o = objectAt(ctx, std::atoi(argv[i]))) list.push_back(o);
    DBselectObjectsByObjectlist(ctx, SEL_NEW, list.data(), static_cast<int>(list.size()));
    return 0;
}

// EdReadOnly: the current plan may no longer be written.
TERVALO_EXPORT CommandResult EdReadOnly(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBPlan* p = plan(ctx, currentPlan.c_str());
    PlanSettings s{};
    if (!p || DBreturnPlanSettings(p, &s, 1) != 0) return 1;
    s.flags &= static_cast<uint8_t>(~PLAN_WRITABLE);
    return DBmodifyPlanSettings(p, PLM_FLAGS, &s, 2);
}

TERVALO_EXPORT CommandResult EdUndo(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    return DBtransactionRollback(ctx, 1, 0) == 0 ? 0 : 1;
}

TERVALO_EXPORT CommandResult EdRedo(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    return DBtransactionRollforward(ctx, 1, 0) == 0 ? 0 : 1;
}

// EdDump: every object of every plan of the test segment with its strings, texts, symbols and information.
TERVALO_EXPORT CommandResult EdDump(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOwprintf(pipes, "dump:\n");
    dumpSegmentObjects(pipes, testSegment(ctx), dumpObject);
    IOwprintf(pipes, "end dump\n");
    return 0;
}

// EdRun <command line>: runs the command and prints its result.
TERVALO_EXPORT CommandResult EdRun(int argc, char** argv, WorkFile* ctx) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        line += argv[i];
    }
    printCommandResult(ctx, SYSdispatchBefehl(ctx, line.c_str()));
    return 0;
}

// EdVar name value: a real-number variable of the session (kind 8, as the commands read them).
TERVALO_EXPORT CommandResult EdVar(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    return DBsetVariableDouble(ctx, argv[0], std::atof(argv[1]), 8) == 0 ? 0 : 1;
}

// EdSetPoint x y z: the open point gets these coordinates ("inf" and "nan" read as such).
TERVALO_EXPORT CommandResult EdSetPoint(int argc, char** argv, WorkFile* ctx) {
    DBPoint* p = DBgetOpenPoint(ctx);
    if (!p || argc < 3) return 1;
    PointSettings s{};
    s.x = std::strtod(argv[0], nullptr), s.y = std::strtod(argv[1], nullptr), s.z = std::strtod(argv[2], nullptr);
    return DBmodifyPointSettings(p, PM_COORDS, &s, 1) == 0 ? 0 : 1;
}

// EdPointZ: prints the open point's coordinates with z.
TERVALO_EXPORT CommandResult EdPointZ(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    PointSettings s{};
    if (DBreturnPointSettings(DBgetOpenPoint(ctx), &s, 1) != 0) return 1;
    IOwprintf(DBgetIOpipes(ctx), "point: %.9g %.9g %.9g\n", s.x, s.y, s.z);
    return 0;
}

// EdDanglingSets: the open object gets a member and a master entry of a set that does not exist.
TERVALO_EXPORT CommandResult EdDanglingSets(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) return 1;
    return DBaddMember(o, 4711, 815) && DBaddMaster(o, 4712, 815) ? 0 : 1;
}

// EdLostBaseline: the open text names a baseline string that is gone.
TERVALO_EXPORT CommandResult EdLostBaseline(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBElement* e = DBgetOpenElement(ctx);
    if (DBreturnPointerTyp(e) != PT_TEXT) return 1;
    TextSettings t{};
    DBreturnTextSettings(static_cast<DBText*>(e), &t, 1);
    t.baseIdFirst = 7, t.baseIdSecond = 9, t.baseWord1 = 3, t.baseString = nullptr;
    return DBmodifyTextSettings(static_cast<DBText*>(e), TM_BASEID | TM_BASEWORDS | TM_BASESTRING, &t, 1);
}

// EdElements: prints the element kinds of every object of the current plan and the set entries.
TERVALO_EXPORT CommandResult EdElements(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    DBPlan* p = plan(ctx, currentPlan.c_str());
    int n = 0;
    for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o), ++n) {
        IOwprintf(pipes, "elements %d:", n);
        for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
            IOwprintf(pipes, " %d", DBreturnPointerTyp(e));
        TextSettings t{};
        if (DBText* x = DBfirstTextElementOfObject(o); x && DBreturnTextSettings(x, &t, 1) == 0)
            IOwprintf(pipes, " base %u %u %d", t.baseIdFirst, t.baseIdSecond, t.baseWord1);
        IOwprintf(pipes, "\n");
    }
    return 0;
}

// EdRunRefs i j command...: runs the command with "#1" and "#2" replaced by the handles of the i-th and j-th
// point of the open string, and prints its result.
TERVALO_EXPORT CommandResult EdRunRefs(int argc, char** argv, WorkFile* ctx) {
    DBElement* s = DBgetOpenElement(ctx);
    if (argc < 3 || !s) return 1;
    auto nth = [&](int n) {
        DBPoint* p = DBfirstPointOfString(s);
        for (int i = 0; p && i < n; ++i)
            p = DBnextPointOfString(p);
        char ref[40] = "";
        if (p) SYSformatObjectRef(p, ref);
        return std::string(ref);
    };
    std::vector<std::string> refs{nth(std::atoi(argv[0])), nth(std::atoi(argv[1]))};
    printCommandResult(ctx, SYSdispatchBefehl(ctx, commandWithRefs(2, argc, argv, refs).c_str()));
    return 0;
}

// EdOpenPlan: the current plan becomes the open plan, the test segment the open segment.
TERVALO_EXPORT CommandResult EdOpenPlan(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBPlan* p = plan(ctx, currentPlan.c_str());
    return p && DBsetOpenSegment(ctx, testSegment(ctx)) == 0 && DBsetOpenPlan(ctx, p) == 0 ? 0 : 1;
}

// EdRunPoints o.e.p ... -- command...: runs the command with "#1", "#2", ... replaced by the handles of the
// points named (object, element and point index in the current plan), and prints its result.
TERVALO_EXPORT CommandResult EdRunPoints(int argc, char** argv, WorkFile* ctx) {
    std::vector<std::string> refs;
    int i = 0;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        int o = 0, e = 0, q = 0;
        if (std::sscanf(argv[i], "%d.%d.%d", &o, &e, &q) != 3) return 1;
        DBObject* obj = objectAt(ctx, o);
        DBElement* el = obj ? DBfirstElementOfObject(obj) : nullptr;
        for (int k = 0; el && k < e; ++k)
            el = DBnextElementOfObject(el);
        DBPoint* p = el ? DBfirstPointOfString(el) : nullptr;
        for (int k = 0; p && k < q; ++k)
            p = DBnextPointOfString(p);
        char ref[40] = "";
        if (p) SYSformatObjectRef(p, ref);
        refs.push_back(ref);
    }
    printCommandResult(ctx, SYSdispatchBefehl(ctx, commandWithRefs(i + 1, argc, argv, refs).c_str()));
    return 0;
}
