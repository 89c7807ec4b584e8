// Commands that only the object editing session tests load: a full dump of every object of a segment (keys,
// points with height, texts with keys, font, size, mode, length and content, symbols, attributes and the
// information records of elements) and the class of the open object.
#include <cstdlib>
#include <string>

#include "../common/verb_result.h"
#include "core.h"

namespace {
std::string recordsOf(DBItem* e) {
    std::string out;
    for (DBInfoRecord* r = DBfirstInformationRecord(e); r; r = DBnextInformationRecord(r)) {
        char name[256] = "";
        char value[1024] = "";
        int nameLength = sizeof name, valueLength = sizeof value - 1;
        if (DBreturnInformationRecord(r, name, &nameLength, value, &valueLength) != 0) continue;
        value[valueLength >= 0 && valueLength < static_cast<int>(sizeof value) ? valueLength : 0] = 0;
        out += std::string(" {") + name + "=" + value + "}";
    }
    return out;
}

void dumpObject(IOPipes* pipes, const char* planName, int n, DBObject* o) {
    printObjectKeys(pipes, planName, n, o, 100);
    int k = 0;
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e), ++k) {
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING: {
            StringSettings s{};
            DBreturnStringSettings(static_cast<DBString*>(e), &s, 1);
            IOwprintf(pipes, "string %s.%d.%d %d %d:", planName, n, k, s.dky, s.dka);
            for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p)) {
                PointSettings r{};
                if (DBreturnPointSettings(p, &r, 1) == 0)
                    IOwprintf(pipes, " %.6f %.6f %.6f %d %d %d", r.x, r.y, r.z, r.linkCode, r.pointSymbol,
                              r.pointClass);
            }
            IOwprintf(pipes, "%s\n", recordsOf(e).c_str());
            break;
        }
        case PT_TEXT: {
            auto* t = static_cast<DBText*>(e);
            TextSettings s{};
            DBreturnTextSettings(t, &s, 1);
            char* content = DBreturnTextString(t);
            IOwprintf(pipes,
                      "text %s.%d.%d: %.6f %.6f %.6f dky %d dka %d font %d size %d mode %d length %.3f flags "
                      "%d [%s]%s\n",
                      planName, n, k, s.x, s.y, static_cast<double>(s.angle), s.dky, s.dka, s.font, s.size,
                      s.mode, s.length, s.flags, content ? content : "", recordsOf(e).c_str());
            Free(content);
            break;
        }
        case PT_SYMBOL: {
            SymbolSettings s{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1);
            IOwprintf(pipes, "symbol %s.%d.%d: %.6f %.6f %.6f %d%s\n", planName, n, k, s.x, s.y,
                      static_cast<double>(s.angle), s.number, recordsOf(e).c_str());
            break;
        }
        case PT_INFO:
            printInfoElement(pipes, planName, n, static_cast<DBInfo*>(e));
            break;
        default:
            IOwprintf(pipes, "element %s.%d.%d kind %d\n", planName, n, k, DBreturnPointerTyp(e));
            break;
        }
    }
}
} // namespace

// OeDump segment: every object of every plan of the segment.
TERVALO_EXPORT CommandResult OeDump(int argc, char** argv, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOwprintf(pipes, "obdump:\n");
    dumpSegmentObjects(pipes, DBsegmentFromID(ctx, argc > 0 ? std::atoi(argv[0]) : 100), dumpObject);
    IOwprintf(pipes, "end obdump\n");
    return 0;
}

// OeClass: the name of the open object's class ("-" when it has none).
TERVALO_EXPORT CommandResult OeClass(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBObject* o = DBgetOpenObject(ctx);
    DBObject* cls = o ? DBclassObjectOfObject(o) : nullptr;
    const char* name = cls ? DBclassNameOfClass(cls) : nullptr;
    IOwprintf(DBgetIOpipes(ctx), "class: %s\n", name && *name ? name : "-");
    return 0;
}

// OeSelected: the indices of the selected objects among all objects of the test segment's plans, in plan
// order.
TERVALO_EXPORT CommandResult OeSelected(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOwprintf(pipes, "selected:");
    DBSegment* s = DBsegmentFromID(ctx, 100);
    int n = 0;
    for (DBPlan* p = s ? DBfirstPlanOfSegment(s) : nullptr; p; p = DBnextPlanOfSegment(p))
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o), ++n)
            if (DBobjectIsSelected(o)) IOwprintf(pipes, " %d", n);
    IOwprintf(pipes, "\n");
    return 0;
}

// OeClose: no object is open afterwards.
TERVALO_EXPORT CommandResult OeClose(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    return DBsetOpenObject(ctx, nullptr) == 0 ? 0 : 1;
}

// OeRun i command...: runs the command with "#O" replaced by the handle of object i of the test segment
// (counted over its plans), and prints its result.
TERVALO_EXPORT CommandResult OeRun(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    int wanted = std::atoi(argv[0]), n = 0;
    DBObject* found = nullptr;
    DBSegment* s = DBsegmentFromID(ctx, 100);
    for (DBPlan* p = s ? DBfirstPlanOfSegment(s) : nullptr; p && !found; p = DBnextPlanOfSegment(p))
        for (DBObject* o = DBfirstObjectOfPlan(p); o && !found; o = DBnextObjectOfPlan(o), ++n)
            if (n == wanted) found = o;
    char ref[40] = "PTR_0";
    if (found) SYSformatObjectRef(found, ref);
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string w = argv[i];
        if (auto at = w.find("#O"); at != std::string::npos) w.replace(at, 2, ref);
        line += (i > 1 ? " " : "") + w;
    }
    printCommandResult(ctx, SYSdispatchBefehl(ctx, line.c_str()));
    return 0;
}
