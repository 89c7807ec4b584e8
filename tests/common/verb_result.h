// What the verbs of the test plug-ins print for the session tests to read: the result of a command they ran
// (its words with handles put in for their marks), and the pieces of their dumps: every object of a segment,
// an object's keys, the points of a string and an information element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core.h"

// "result text: [<text>]" (the text is freed) or "result: <number>", on the session console.
inline void printCommandResult(WorkFile* ctx, CommandResult r) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (CR_isText(r)) {
        IOwprintf(pipes, "result text: [%s]\n", reinterpret_cast<const char*>(r));
        Free(reinterpret_cast<void*>(r));
    } else {
        IOwprintf(pipes, "result: %d\n", CR_number(r));
    }
}

// The words argv[from] ... argv[argc - 1] as one command line, every "#1", "#2", ... in them replaced by
// refs[0], refs[1], ...; the higher numbers go first, so that "#12" is never taken for "#1" and a "2".
inline std::string commandWithRefs(int from, int argc, char** argv, const std::vector<std::string>& refs) {
    std::string line;
    for (int i = from; i < argc; ++i) {
        std::string w = argv[i];
        for (std::size_t k = refs.size(); k-- > 0;) {
            std::string mark = "#" + std::to_string(k + 1);
            for (auto at = w.find(mark); at != std::string::npos; at = w.find(mark))
                w.replace(at, mark.size(), refs[k]);
        }
        line += (line.empty() ? "" : " ") + w;
    }
    return line;
}

// A dump line of one object: the plan's name, the object's index in its plan, the object.
using ObjectDump = void (*)(IOPipes* pipes, const char* planName, int n, DBObject* o);

// Every object of every plan of the segment (none for no segment) through `dump`, in plan order.
inline void dumpSegmentObjects(IOPipes* pipes, DBSegment* segment, ObjectDump dump) {
    for (DBPlan* p = segment ? DBfirstPlanOfSegment(segment) : nullptr; p; p = DBnextPlanOfSegment(p)) {
        PlanSettings ps{};
        DBreturnPlanSettings(p, &ps, 1);
        int n = 0;
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
            dump(pipes, ps.name, n++, o);
    }
}

// "object <plan>.<n> keys: k ..." with at most `room` keys.
inline void printObjectKeys(IOPipes* pipes, const char* planName, int n, DBObject* o, int room) {
    std::vector<int16_t> keys(static_cast<std::size_t>(room));
    int count = room;
    if (DBreturnObjectKeys(o, &count, keys.data()) != 0) count = 0;
    IOwprintf(pipes, "object %s.%d keys:", planName, n);
    for (int i = 0; i < count && i < room; ++i)
        IOwprintf(pipes, " %d", keys[static_cast<std::size_t>(i)]);
    IOwprintf(pipes, "\n");
}

// The points of a string (or a raster's corners) as " x y [z] code symbol class" each, and the line's end.
inline void printStringPoints(IOPipes* pipes, DBElement* e, bool withHeight) {
    for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p)) {
        PointSettings r{};
        if (DBreturnPointSettings(p, &r, 1) != 0) continue;
        if (withHeight)
            IOwprintf(pipes, " %.9f %.9f %.9f %d %d %d", r.x, r.y, r.z, r.linkCode, r.pointSymbol,
                      r.pointClass);
        else
            IOwprintf(pipes, " %.9f %.9f %d %d %d", r.x, r.y, r.linkCode, r.pointSymbol, r.pointClass);
    }
    IOwprintf(pipes, "\n");
}

// "info <plan>.<n>: <name>=<value>" of an information element; nothing when it cannot be read.
inline void printInfoElement(IOPipes* pipes, const char* planName, int n, DBInfo* info) {
    InfoSettings r{};
    if (DBreturnInfoSettings(info, &r, 1) != 0 || !r.name) return;
    IOwprintf(pipes, "info %s.%d: %s=%s\n", planName, n, r.name,
              r.value ? static_cast<const char*>(r.value) : "");
    Free(r.name);
    Free(r.value);
}
