// Commands that only the session tests of the stepping, exchange, relocation, multi-line text and navigation
// commands load, beside those of editverbs: texts with every setting, a dump of every setting of the test
// plans' elements, the open items as indices, and a recording navigation service.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/verb_result.h"
#include "core.h"
#include "services.h"

namespace {
DBSegment* testSegment(WorkFile* ctx) {
    return DBsegmentFromID(ctx, 100);
}

std::string unescape(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '\\' && p[1] == 'n')
            out += '\n', ++p;
        else if (p[0] == '\\' && p[1] == 's')
            out += ' ', ++p;
        else
            out += *p;
    }
    return out;
}

std::string escape(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            out += "\\n";
        else if (*p == ' ')
            out += "\\s";
        else
            out += *p;
    }
    return out.empty() ? "-" : out;
}

void dumpElements(IOPipes* pipes, const char* planName, int n, DBObject* o) {
    int k = 0;
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e), ++k) {
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING: {
            StringSettings s{};
            DBreturnStringSettings(static_cast<DBString*>(e), &s, 1);
            IOwprintf(pipes, "xstring %s.%d.%d %d %d:", planName, n, k, s.dky, s.dka);
            printStringPoints(pipes, e, true);
            break;
        }
        case PT_TEXT: {
            TextSettings t{};
            DBreturnTextSettings(static_cast<DBText*>(e), &t, 1);
            char* content = DBreturnTextString(static_cast<DBText*>(e));
            IOwprintf(pipes,
                      "xtext %s.%d.%d: %.9f %.9f %.9f %.9f dky %d dka %d font %d size %d mode %d flags %d "
                      "len %.9f prev %d %s\n",
                      planName, n, k, t.x, t.y, t.z, static_cast<double>(t.angle), t.dky, t.dka, t.font,
                      t.size, t.mode, t.flags, t.length, t.previous ? 1 : 0,
                      escape(content ? content : "").c_str());
            Free(content);
            break;
        }
        case PT_SYMBOL: {
            SymbolSettings s{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1);
            IOwprintf(pipes, "xsymbol %s.%d.%d: %.9f %.9f %.9f %d\n", planName, n, k, s.x, s.y,
                      static_cast<double>(s.angle), s.number);
            break;
        }
        default:
            break;
        }
    }
}

// The indices of an item in the test segment: plan name, object, element, point; false when it is not there.
bool indicesOf(WorkFile* ctx, DBItem* item, std::string& where) {
    DBSegment* s = testSegment(ctx);
    for (DBPlan* p = s ? DBfirstPlanOfSegment(s) : nullptr; p; p = DBnextPlanOfSegment(p)) {
        PlanSettings ps{};
        DBreturnPlanSettings(p, &ps, 1);
        int n = 0;
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o), ++n) {
            if (o == item) return where = std::string(ps.name) + "." + std::to_string(n), true;
            int k = 0;
            for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e), ++k) {
                if (e == item)
                    return where = std::string(ps.name) + "." + std::to_string(n) + "." + std::to_string(k),
                           true;
                int q = 0;
                for (DBPoint* pt = DBfirstPointOfString(e); pt; pt = DBnextPointOfString(pt), ++q)
                    if (pt == item)
                        return where = std::string(ps.name) + "." + std::to_string(n) + "." +
                                       std::to_string(k) + "." + std::to_string(q),
                               true;
            }
        }
    }
    return false;
}

// The recording navigation service: every call is printed on the session console.
int serviceStartAnswer = 0;

int navStart(WorkFile* ctx) {
    IOwprintf(DBgetIOpipes(ctx), "nav start\n");
    return serviceStartAnswer;
}
int navStop(WorkFile* ctx) {
    IOwprintf(DBgetIOpipes(ctx), "nav stop\n");
    return 0;
}
int navCode(WorkFile* ctx, int code, int reserved) {
    IOwprintf(DBgetIOpipes(ctx), "nav code %d %d\n", code, reserved);
    return 0;
}
int navRequest(WorkFile* ctx, MemText* request, const char* name) {
    IOwprintf(DBgetIOpipes(ctx), "nav request %s [%s]\n", name,
              request && request->text ? request->text : "");
    return 0;
}
} // namespace

// ExText x y angle size mode font flags dky length text: a text with these settings in the open object ("\n"
// in the text a line break, "\s" a blank); it becomes the open element.
TERVALO_EXPORT CommandResult ExText(int argc, char** argv, WorkFile* ctx) {
    DBObject* o = DBgetOpenObject(ctx);
    if (!o || argc < 10) return 1;
    std::string content = unescape(argv[9]);
    DBText* t =
        DBaddText(o, std::atoi(argv[7]), std::atof(argv[0]), std::atof(argv[1]), 0,
                  static_cast<float>(std::atof(argv[2])), 0, 0, std::atoi(argv[5]), std::atoi(argv[3]),
                  std::atof(argv[8]), content.c_str(), nullptr, std::atoi(argv[6]), std::atoi(argv[4]));
    if (!t) return 1;
    DBsetOpenElement(ctx, t);
    return 0;
}

// ExDump: every element of every plan of the test segment with all the settings the tests look at.
TERVALO_EXPORT CommandResult ExDump(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOwprintf(pipes, "xdump:\n");
    dumpSegmentObjects(pipes, testSegment(ctx), dumpElements);
    IOwprintf(pipes, "end xdump\n");
    return 0;
}

// ExOpen: the open object, element and point as indices ("-" for none).
TERVALO_EXPORT CommandResult ExOpen(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    std::string o = "-", e = "-", p = "-";
    if (DBItem* x = DBgetOpenObject(ctx)) indicesOf(ctx, x, o);
    if (DBItem* x = DBgetOpenElement(ctx)) indicesOf(ctx, x, e);
    if (DBItem* x = DBgetOpenPoint(ctx)) indicesOf(ctx, x, p);
    IOwprintf(DBgetIOpipes(ctx), "open: %s %s %s\n", o.c_str(), e.c_str(), p.c_str());
    return 0;
}

// ExSelected: the selected objects as indices, in list order.
TERVALO_EXPORT CommandResult ExSelected(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    std::string line = "selected:";
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        std::string w = "?";
        indicesOf(ctx, o, w);
        line += " " + w;
    }
    IOwprintf(DBgetIOpipes(ctx), "%s\n", line.c_str());
    return 0;
}

// ExNavService [start-answer | none]: puts the recording operations into the service "MAPTRIP" (the core's
// record, or one of its own when there is none); its start answers the number. With "none" the service has
// no operations: it is not available.
TERVALO_EXPORT CommandResult ExNavService(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    static ServiceOperations operations{nullptr, navCode, navRequest};
    static ServiceProcedures service{};
    bool none = argc > 0 && std::strcmp(argv[0], "none") == 0;
    serviceStartAnswer = argc > 0 && !none ? std::atoi(argv[0]) : 0;
    auto* record = const_cast<ServiceProcedures*>(DBgetServiceProcedures("MAPTRIP"));
    if (!record) {
        service.name = "MAPTRIP";
        if (DBaddServiceProcedures(&service) != 0) return 1;
        record = &service;
    }
    record->start = navStart;
    record->stop = navStop;
    return DBsetServiceOperations("MAPTRIP", none ? nullptr : &operations) == 0 ? 0 : 1;
}

// ExTextVar name text: a text variable of the session.
TERVALO_EXPORT CommandResult ExTextVar(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    std::string v = argc > 1 ? unescape(argv[1]) : "";
    return DBsetVariableText(ctx, argv[0], v.c_str(), 8) == 0 ? 0 : 1;
}

// ExParameter index value: sets a core parameter (the line spacing is 538).
TERVALO_EXPORT CommandResult ExParameter(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    return DBsetParameterValueLong(ctx, std::atoi(argv[0]), std::atoi(argv[1]), 2) == 0 ? 0 : 1;
}

// ExClear: no open object, element or point.
TERVALO_EXPORT CommandResult ExClear(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBsetOpenObject(ctx, nullptr);
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenPoint(ctx, nullptr);
    return 0;
}

// ExView: the centre and the half extent of the current view.
TERVALO_EXPORT CommandResult ExView(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    double cx = 0, cy = 0, rx = 0, ry = 0;
    DBgetDisplayCenter(ctx, &cx, &cy);
    DBgetDisplayRange(ctx, &rx, &ry);
    IOwprintf(DBgetIOpipes(ctx), "view: %.6f %.6f %.6f %.6f\n", cx, cy, rx, ry);
    return 0;
}

// ExDisplayLog: prints the display log and clears it.
TERVALO_EXPORT CommandResult ExDisplayLog(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    char* text = DBdisplayLogText(ctx, 1);
    IOwprintf(DBgetIOpipes(ctx), "display log:\n%s\nend display log\n", text ? text : "");
    Free(text);
    return 0;
}

// ExRunElements o.e ... -- command...: runs the command with "#1", "#2", ... replaced by the handles of the
// elements named (object and element index in the plan "Probe"), and prints its result.
TERVALO_EXPORT CommandResult ExRunElements(int argc, char** argv, WorkFile* ctx) {
    DBSegment* s = testSegment(ctx);
    DBPlan* plan = s ? DBplanOfSegmentByName(s, "Probe") : nullptr;
    std::vector<std::string> refs;
    int i = 0;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        int o = 0, e = 0;
        if (std::sscanf(argv[i], "%d.%d", &o, &e) != 2) return 1;
        DBObject* obj = plan ? DBfirstObjectOfPlan(plan) : nullptr;
        for (int k = 0; obj && k < o; ++k)
            obj = DBnextObjectOfPlan(obj);
        DBElement* el = obj ? DBfirstElementOfObject(obj) : nullptr;
        for (int k = 0; el && k < e; ++k)
            el = DBnextElementOfObject(el);
        char ref[40] = "PTR_0";
        if (el) SYSformatObjectRef(el, ref);
        refs.push_back(ref);
    }
    printCommandResult(ctx, SYSdispatchBefehl(ctx, commandWithRefs(i + 1, argc, argv, refs).c_str()));
    return 0;
}
