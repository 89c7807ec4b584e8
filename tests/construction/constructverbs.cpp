// Commands that only the construction session tests load: they make strings and the local system, and show
// the construction buffer and the strings of the test plan, so that a session can be checked after a reload.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../common/verb_result.h"
#include "core.h"

namespace {
DBPlan* testPlan(WorkFile* ctx) {
    DBSegment* s = DBsegmentFromID(ctx, 100);
    if (!s) s = DBaddSegment(ctx, 100);
    DBPlan* p = s ? DBplanOfSegmentByName(s, "Probe") : nullptr;
    if (s && !p) {
        p = DBaddPlan(s, "Probe", 0, -1000, -1000, 1000, 1000, 1000, "", 1, 0, 0, 0, "", 0.0001);
        // Identification searches the selectable segments and plans only.
        DBmodifySegmentSelectability(s, 1);
        if (p) DBmodifySegmentSelectability(p, 1);
    }
    return p;
}

} // namespace

// CtString x y code x y code ...: a new object of the test plan with one string; it becomes the open object
// and element and the only selected object.
TERVALO_EXPORT CommandResult CtString(int argc, char** argv, WorkFile* ctx) {
    DBPlan* plan = testPlan(ctx);
    DBObject* o = plan ? DBaddObject(plan, nullptr, 0) : nullptr;
    DBString* s = o ? DBaddString(o, 0, 1, 0) : nullptr;
    if (!s || argc % 3 != 0) return 1;
    for (int i = 0; i + 2 < argc; i += 3) {
        double xyz[3] = {std::atof(argv[i]), std::atof(argv[i + 1]), 0.0};
        if (!DBaddPointExisting(s, xyz, std::atoi(argv[i + 2]), 0, 0, 0)) return 1;
    }
    DBsetOpenObject(ctx, o);
    DBsetOpenElement(ctx, s);
    DBselectObjectsByObjectlist(ctx, SEL_NEW, &o, 1);
    return 0;
}

// CtKeyString key dky x y code ...: as CtString, for an object with one key and a string of the given DKY.
TERVALO_EXPORT CommandResult CtKeyString(int argc, char** argv, WorkFile* ctx) {
    DBPlan* plan = testPlan(ctx);
    if (!plan || argc < 2 || (argc - 2) % 3 != 0) return 1;
    int16_t key = static_cast<int16_t>(std::atoi(argv[0]));
    DBObject* o = DBaddObject(plan, &key, 1);
    DBString* s = o ? DBaddString(o, 0, std::atoi(argv[1]), 0) : nullptr;
    if (!s) return 1;
    for (int i = 2; i + 2 < argc; i += 3) {
        double xyz[3] = {std::atof(argv[i]), std::atof(argv[i + 1]), 0.0};
        if (!DBaddPointExisting(s, xyz, std::atoi(argv[i + 2]), 0, 0, 0)) return 1;
    }
    DBsetOpenObject(ctx, o);
    DBsetOpenElement(ctx, s);
    return 0;
}

// CtTexts: every text of the test plan with its object's number: position, angle, keys, font, size, mode and
// content.
TERVALO_EXPORT CommandResult CtTexts(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    DBPlan* plan = testPlan(ctx);
    int n = 0;
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o), ++n)
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            TextSettings r{};
            if (DBreturnTextSettings(t, &r, 1) != 0) continue;
            char* content = DBreturnTextString(t);
            IOwprintf(pipes, "text %d: %.9f %.9f %.9f %d %d %d %d %d [%s]\n", n, r.x, r.y, static_cast<double>(r.angle),
                      r.dky, r.dka, r.font, r.size, r.mode, content ? content : "");
            Free(content);
        }
    return 0;
}

// CtOpenPlan: the test plan's segment and the plan become the open ones, as the commands that make new
// objects in the open plan expect.
TERVALO_EXPORT CommandResult CtOpenPlan(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBPlan* plan = testPlan(ctx);
    if (!plan) return 1;
    DBsetOpenSegment(ctx, DBsegmentFromID(ctx, 100));
    DBsetOpenPlan(ctx, plan);
    return 0;
}

// CtListObjects: one line per object of the test plan: its keys, the drawing key of its first string, and
// its attributes.
TERVALO_EXPORT CommandResult CtListObjects(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    DBPlan* plan = testPlan(ctx);
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o)) {
        std::string line = "key";
        int16_t keys[20];
        int count = 20;
        if (DBreturnObjectKeys(o, &count, keys) == 0)
            for (int i = 0; i < count && i < 20; ++i)
                line += " " + std::to_string(keys[i]);
        StringSettings r{};
        DBString* s = DBfirstStringElementOfObject(o);
        if (s && DBreturnStringSettings(s, &r, 1) == 0) line += " dky " + std::to_string(r.dky);
        line += ":";
        for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i)) {
            InfoSettings v{};
            if (DBreturnInfoSettings(i, &v, 1) == 0 && v.name) {
                line += std::string(" ") + v.name + "=" + (v.value ? static_cast<const char*>(v.value) : "");
                Free(v.name);
                Free(v.value);
            }
        }
        IOwprintf(pipes, "%s\n", line.c_str());
    }
    return 0;
}

// CtSelectAll: every object of the test plan becomes selected.
TERVALO_EXPORT CommandResult CtSelectAll(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBPlan* plan = testPlan(ctx);
    bool first = true;
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o)) {
        DBselectObjectsByObjectlist(ctx, first ? SEL_NEW : SEL_IOR, &o, 1);
        first = false;
    }
    return 0;
}

// CtLocal ox oy px py qx qy [NEG]: the stored local system.
TERVALO_EXPORT CommandResult CtLocal(int argc, char** argv, WorkFile* ctx) {
    if (argc < 6) return 1;
    DBSegment* s = DBsegmentFromID(ctx, 65533);
    if (!s) s = DBaddSegment(ctx, 65533);
    DBPlan* p = s ? DBfirstPlanOfSegment(s) : nullptr;
    if (s && !p) p = DBaddPlan(s, "KoordSys", 1, 0, 0, 1000, 1000, 1000, ".\\", 0, 0, 0, 3, "", 0.01);
    DBObject* o = s ? DBobjectFromID2(s, 15, 0) : nullptr;
    if (p && !o) o = DBaddTempObject(p, nullptr, 0, 15, 0);
    DBString* str = o ? DBfirstStringElementOfObject(o) : nullptr;
    if (o && !str) str = DBaddString(o, 0, 0, 0);
    if (!str) return 1;
    if (DBPoint* first = DBfirstPointOfString(str)) {
        int n = 0;
        for (DBPoint* q = first; q; q = DBnextPointOfString(q))
            ++n;
        DBdeletePoint(first, n);
    }
    int count = argc > 6 ? 4 : 3;
    for (int i = 0; i < count; ++i) {
        double xyz[3] = {i < 3 ? std::atof(argv[2 * i]) : 0.0, i < 3 ? std::atof(argv[2 * i + 1]) : 0.0, 0.0};
        if (!DBaddPointExisting(str, xyz, 3, 0, 0, 0)) return 1;
    }
    return 0;
}

// CtDump: the construction buffer's points, then every string of the test plan and its point elements.
TERVALO_EXPORT CommandResult CtDump(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOwprintf(pipes, "buffer:");
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    if (buffer) printStringPoints(pipes, buffer, false);
    DBPlan* plan = testPlan(ctx);
    int n = 0;
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o)) {
        int k = 0;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            IOwprintf(pipes, "string %d.%d:", n, k++);
            printStringPoints(pipes, s, false);
        }
        for (DBPointElement* e = DBfirstPointElementOfObject(o); e; e = DBnextPointElementOfObject(e)) {
            PointelementSettings r{};
            if (DBreturnPointelementSettings(e, &r, 1) == 0)
                IOwprintf(pipes, "pointelement %d: %.9f %.9f\n", n, r.x, r.y);
        }
        for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i)) {
            InfoSettings r{};
            if (DBreturnInfoSettings(i, &r, 1) == 0 && r.name) {
                IOwprintf(pipes, "info %d: %s=%s\n", n, r.name,
                          r.value ? static_cast<const char*>(r.value) : "");
                Free(r.name);
                Free(r.value);
            }
        }
        ++n;
    }
    return 0;
}

// CtStringKeys: the drawing and area key of every string of the test plan, numbered as CtDump numbers them.
TERVALO_EXPORT CommandResult CtStringKeys(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOPipes* pipes = DBgetIOpipes(ctx);
    DBPlan* plan = testPlan(ctx);
    int n = 0;
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o), ++n) {
        int k = 0;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s), ++k) {
            StringSettings r{};
            if (DBreturnStringSettings(s, &r, 1) == 0) IOwprintf(pipes, "keys %d.%d: %d %d\n", n, k, r.dky, r.dka);
        }
    }
    return 0;
}

// CtClearBuffer: the construction buffer emptied.
TERVALO_EXPORT CommandResult CtClearBuffer(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    DBPoint* first = buffer ? DBfirstPointOfString(buffer) : nullptr;
    int n = 0;
    for (DBPoint* q = first; q; q = DBnextPointOfString(q))
        ++n;
    if (first) DBdeletePoint(first, n);
    return 0;
}

// CtRun <command line>: runs the command and prints its result, a number or a text.
TERVALO_EXPORT CommandResult CtRun(int argc, char** argv, WorkFile* ctx) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        // An argument that held blanks was quoted: it stays one argument.
        if (!std::strpbrk(argv[i], " \t")) {
            line += argv[i];
            continue;
        }
        line += '"';
        for (const char* c = argv[i]; *c; ++c)
            line += *c == '"' ? std::string("\"\"") : std::string(1, *c);
        line += '"';
    }
    printCommandResult(ctx, SYSdispatchBefehl(ctx, line.c_str()));
    return 0;
}

namespace {
// The comma list of handles of the test plan's elements of one kind ("SYM" symbols, "TXT" texts, "STR<k>"
// strings of drawing key k, "STR" all strings), or the handle of the test plan itself ("PLN").
std::string handleList(WorkFile* ctx, const std::string& what) {
    DBPlan* plan = testPlan(ctx);
    std::string out;
    if (what == "PLN") {
        char h[32];
        std::snprintf(h, sizeof h, "PTR_%lx", reinterpret_cast<unsigned long>(plan));
        return h;
    }
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o))
        for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
            uint16_t kind = DBreturnPointerTyp(e);
            bool take = false;
            if (what == "SYM") take = kind == PT_SYMBOL;
            if (what == "TXT") take = kind == PT_TEXT;
            if (what.rfind("STR", 0) == 0 && kind == PT_STRING) {
                StringSettings r{};
                take = what.size() == 3 || (DBreturnStringSettings(static_cast<DBString*>(e), &r, 1) == 0 &&
                                            r.dky == std::atoi(what.c_str() + 3));
            }
            if (!take) continue;
            char h[32];
            std::snprintf(h, sizeof h, "PTR_%lx", reinterpret_cast<unsigned long>(e));
            if (!out.empty()) out += ",";
            out += h;
        }
    return out;
}
} // namespace

// CtRunRefs <command line>: as CtRun, with every "@SYM", "@TXT", "@STR" or "@STR<k>" inside a word replaced
// by the handles of those elements of the test plan.
TERVALO_EXPORT CommandResult CtRunRefs(int argc, char** argv, WorkFile* ctx) {
    std::vector<std::string> words;
    for (int i = 0; i < argc; ++i) {
        std::string w = argv[i];
        for (std::size_t at = w.find('@'); at != std::string::npos; at = w.find('@', at)) {
            std::size_t end = at + 1;
            while (end < w.size() && (std::isalnum(static_cast<unsigned char>(w[end]))))
                ++end;
            std::string list = handleList(ctx, w.substr(at + 1, end - at - 1));
            w = w.substr(0, at) + list + w.substr(end);
            at += list.size();
        }
        words.push_back(w);
    }
    std::vector<char*> list;
    for (auto& w : words)
        list.push_back(w.data());
    return CtRun(static_cast<int>(list.size()), list.data(), ctx);
}

// CtSelectable name 0|1: the plan of that name in the test segment made (not) selectable.
TERVALO_EXPORT CommandResult CtSelectable(int argc, char** argv, WorkFile* ctx) {
    DBSegment* s = DBsegmentFromID(ctx, 100);
    DBPlan* p = s && argc >= 2 ? DBplanOfSegmentByName(s, argv[0]) : nullptr;
    return p && DBmodifySegmentSelectability(p, std::atoi(argv[1])) == 0 ? 0 : 1;
}

// CtSymbolDef number refx refy x y code ...: a symbol definition (object `number` of segment 65534) with one
// string and, where not 0, the reference sizes "RefX" and "RefY".
TERVALO_EXPORT CommandResult CtSymbolDef(int argc, char** argv, WorkFile* ctx) {
    if (argc < 3 || (argc - 3) % 3 != 0) return 1;
    DBSegment* defs = DBsegmentFromID(ctx, 65534);
    if (!defs) defs = DBaddSegment(ctx, 65534);
    DBPlan* sym = defs ? DBplanOfSegmentByName(defs, "testsym") : nullptr;
    if (defs && !sym) sym = DBaddPlan(defs, "testsym", 1, -10, -10, 1, 10, 10, "SYSTEM\\", 1, 0, 0, 3, "", 0.001);
    DBObject* def =
        sym ? DBaddTempObject(sym, nullptr, 0, static_cast<uint32_t>(std::atoi(argv[0])), 0x40000000u) : nullptr;
    DBString* s = def ? DBaddString(def, 0, 1, 0) : nullptr;
    if (!s) return 1;
    for (int i = 0; i < 2; ++i) {
        auto v = static_cast<uint16_t>(std::atoi(argv[1 + i]));
        if (v && !DBaddInfo(def, i ? "RefY" : "RefX", &v, 2, INFO_USHORT)) return 1;
    }
    for (int i = 3; i + 2 < argc; i += 3) {
        double xyz[3] = {std::atof(argv[i]), std::atof(argv[i + 1]), 0.0};
        if (!DBaddPointExisting(s, xyz, std::atoi(argv[i + 2]), 0, 0, 0)) return 1;
    }
    return 0;
}

// CtDisplayLog: the display log's lines since the last call, each as "display <line>".
TERVALO_EXPORT CommandResult CtDisplayLog(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    char* log = DBdisplayLogText(ctx, 1);
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (char* line = log ? std::strtok(log, "\n") : nullptr; line; line = std::strtok(nullptr, "\n"))
        IOwprintf(pipes, "display %s\n", line);
    Free(log);
    return 0;
}

// CtSegmentObjects number: per plan of that segment the number of its objects ("plan <name>: <n>"), then the
// points of their strings ("segstring <plan>.<object>.<string>: x y code symbol class ...").
TERVALO_EXPORT CommandResult CtSegmentObjects(int argc, char** argv, WorkFile* ctx) {
    DBSegment* s = argc >= 1 ? DBsegmentFromID(ctx, std::atoi(argv[0])) : nullptr;
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (DBPlan* p = s ? DBfirstPlanOfSegment(s) : nullptr; p; p = DBnextPlanOfSegment(p)) {
        PlanSettings ps{};
        DBreturnPlanSettings(p, &ps, 1);
        int n = 0;
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
            ++n;
        IOwprintf(pipes, "plan %s: %d\n", ps.name, n);
        n = 0;
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o), ++n) {
            int k = 0;
            for (DBString* e = DBfirstStringElementOfObject(o); e; e = DBnextStringElementOfObject(e)) {
                IOwprintf(pipes, "segstring %s.%d.%d:", ps.name, n, k++);
                printStringPoints(pipes, e, false);
            }
        }
    }
    return 0;
}

// CtOpen: the open object, element and point as indices in the test plan ("open o e p", -1 for none).
TERVALO_EXPORT CommandResult CtOpen(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBObject* oo = DBgetOpenObject(ctx);
    DBElement* oe = DBgetOpenElement(ctx);
    DBPoint* op = DBgetOpenPoint(ctx);
    int io = -1, ie = -1, ip = -1, n = 0;
    DBPlan* plan = testPlan(ctx);
    for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o), ++n) {
        if (o == oo) io = n;
        int k = 0;
        for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e), ++k) {
            if (e == oe) ie = k;
            int j = 0;
            for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p), ++j)
                if (p == op) ip = j;
        }
    }
    IOwprintf(DBgetIOpipes(ctx), "open %d %d %d\n", io, ie, ip);
    return 0;
}
