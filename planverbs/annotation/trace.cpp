// Trace: the path of the cursor recorded as a string of the open object, by a handler of the core's cursor
// events (kind 4 the digitiser, kind 0 the mouse) that adds a point whenever the cursor has moved by at least
// DELTA (|dx| + |dy|). PointsToConstructionBuffer: picked points, or the points of strings and the positions
// of symbols, copied into the work file's construction buffer.
//
// State kept for the session between calls, on the main thread: the trace string (checked again, with its
// handle generation, whenever the handler uses it), DELTA, and the last point the handler added.
#include <cmath>
#include <cstdio>

#include "annotation/anno_common.h"
#include "support/raba/markers.h"

namespace {
struct TraceState {
    DBString* string = nullptr;
    uint32_t generation = 0;
    double delta = 0;
    double lastX = 0, lastY = 0;
};
TraceState g_trace;

bool traceStringLive() {
    return g_trace.string && DBreturnPointerTyp(g_trace.string) == PT_STRING &&
           DBhandleGeneration(g_trace.string) == g_trace.generation;
}

std::intptr_t traceHandler(void*, const IOEvent* e) {
    if (!e || !traceStringLive()) return 0;
    double x = e->x, y = e->y;
    if (g_trace.delta <= 0 || std::fabs(x - g_trace.lastX) + std::fabs(y - g_trace.lastY) >= g_trace.delta) {
        double xyz[3] = {x, y, 0};
        if (DBaddPointExisting(g_trace.string, xyz, 1, 0, 0, 1, 0, 0)) {
            g_trace.lastX = x;
            g_trace.lastY = y;
        }
    }
    return 0;
}

void forget() {
    g_trace.string = nullptr;
    g_trace.generation = 0;
}
// The switch written out in full ("MOUSE" is no abbreviation of "MOUSEON" here), with or without a slash.
bool exactSwitch(int argc, char** argv, const char* name) {
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (w && (*w == '/' || *w == '-')) ++w;
        if (w && SYSstrcasecmp(w, name) == 0) return true;
    }
    return false;
}
} // namespace

TERVALO_EXPORT CommandResult Trace(int argc, char** argv, WorkFile* ctx) {
    const char* section = "Trace";
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, section, 1, anno_helpStyle(ctx));
        return 0;
    }
    if (exactSwitch(argc, argv, "OFF")) {
        IOregisterEvent(pipes, 4, traceHandler, nullptr, 0, 1);
        forget();
        return 0;
    }
    if (exactSwitch(argc, argv, "MOUSEOFF")) {
        IOregisterEvent(pipes, 0, traceHandler, nullptr, 0, 1);
        forget();
        return 0;
    }
    int dky = 1;
    SYShasValueSwitchInt(argc, argv, "DKY", &dky);
    double delta = 0;
    SYShasValueSwitchDouble(argc, argv, "DELTA", &delta);
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) return 1;
    DBString* string = DBaddString(object, 1, dky, 0);
    if (!string) return 1;
    g_trace.string = string;
    g_trace.generation = DBhandleGeneration(string);
    g_trace.delta = delta;
    g_trace.lastX = g_trace.lastY = 0;
    if (exactSwitch(argc, argv, "MOUSEON")) {
        IOregisterEvent(pipes, 0, traceHandler, nullptr, 1, 1);
        return 0;
    }
    if (!exactSwitch(argc, argv, "MOUSE")) {
        IOregisterEvent(pipes, 4, traceHandler, nullptr, 1, 1);
        return 0;
    }
    // Between two inputs: the first gives the start, the cursor moves until the second one.
    SYSmessageShow(ctx, "STR", 114);
    int kind = 0, psy = 0, pcl = 0;
    double x = 0, y = 0;
    SYSgetCoordinate(ctx, &kind, &x, &y, 0x84000000u, &psy, &pcl, 0);
    if (kind == 5) {
        DBdeleteElement(string);
        forget();
        return 1;
    }
    if (kind != 3) SYSmessageShow(ctx, "STR", 115);
    double xyz[3] = {x, y, 0};
    if (!DBaddPointExisting(string, xyz, 3, 0, 0, 1, 0, 0)) {
        SYSerrorMessage(ctx, 117);
        return 1;
    }
    DBnewDisplayMarker(ctx, x, y, 3);
    IOregisterEvent(pipes, 0, traceHandler, nullptr, 1, 1);
    SYSgetCoordinate(ctx, &kind, &x, &y, 0x84000000u, &psy, &pcl, 0);
    IOregisterEvent(pipes, 0, traceHandler, nullptr, 0, 1);
    return 0;
}

namespace {
void copyElement(WorkFile* ctx, DBElement* e, bool endsOnly, bool noMarker) {
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    if (!buffer) return;
    if (auto* s = DBcast<DBSymbol>(e)) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(s, &ss, 1) != 0) return;
        double xyz[3] = {ss.x, ss.y, ss.z};
        DBPoint* p = DBaddPointExisting(buffer, xyz, ss.linkCode, ss.pointSymbol, ss.pointClass, 1, 0, 0);
        if (p && !noMarker) cmdlib_markPoint(ctx, p, 5);
        return;
    }
    auto* string = DBcast<DBString>(e);
    if (!string) return;
    auto copy = [&](DBPoint* source, bool keepCode) {
        DBPoint* p = DBcopyPoint(source, buffer);
        if (!p) return;
        if (keepCode) {
            PointSettings r{};
            r.linkCode = static_cast<uint8_t>(anno_linkCode(source));
            DBmodifyPointSettings(p, PM_LINK, &r, 1);
        }
        if (!noMarker) cmdlib_markPoint(ctx, p, 5);
    };
    if (endsOnly) {
        // A string of one point gives it twice: as its first and as its last point.
        if (DBPoint* f = DBfirstPointOfString(string)) copy(f, false);
        if (DBPoint* l = DBlastPointOfString(string)) copy(l, false);
        return;
    }
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p))
        copy(p, true);
}

void copyObject(WorkFile* ctx, DBObject* o, bool endsOnly, bool noMarker) {
    for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
        copyElement(ctx, e, endsOnly, noMarker);
}
} // namespace

TERVALO_EXPORT CommandResult PointsToConstructionBuffer(int argc, char** argv, WorkFile* ctx) {
    const char* section = "TWS";
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, section, 1, anno_helpStyle(ctx));
        return 0;
    }
    if (argc == 0) {
        DBString* buffer = DBmakeConstructionBuffer(ctx);
        if (!buffer) return 1;
        for (;;) {
            SYSmessageShow(ctx, section, 2);
            double x = 0, y = 0;
            DBPoint* point = nullptr;
            int r = cmdlib_identifyAndMark(ctx, &x, &y, &point, 1);
            if (r == 0 || r == 5 || !point) break;
            cmdlib_markPoint(ctx, point, 5);
            DBcopyPoint(point, buffer);
        }
        return 0;
    }
    int values[3] = {0, 0, 0};
    for (int i = 0; i < argc && i < 3; ++i)
        if (std::sscanf(argv[i], "%d", &values[i]) != 1) values[i] = 0;
    bool endsOnly = values[1] != 0, noMarker = values[2] != 0;
    switch (values[0]) {
    case 0:
        if (DBElement* e = DBgetOpenElement(ctx)) copyElement(ctx, e, endsOnly, noMarker);
        else SYSerrorMessage(ctx, 105);
        break;
    case 1:
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            copyObject(ctx, o, endsOnly, noMarker);
        break;
    case 2:
        if (DBObject* o = DBgetOpenObject(ctx)) copyObject(ctx, o, endsOnly, noMarker);
        else SYSerrorMessage(ctx, 104);
        break;
    default:
        break;
    }
    return 0;
}
