// Commands that only the object session tests load, beside the editing tests' commands (EdString, EdDump,
// EdUndo ...): information records on the open element and point, the selection as indices of the test plan,
// the records of every element and point, and a command line run with handles of test objects put in.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "../common/verb_result.h"
#include "core.h"

namespace {
DBPlan* testPlan(WorkFile* ctx, const char* name = "Probe") {
    DBSegment* s = DBsegmentFromID(ctx, 100);
    return s ? DBplanOfSegmentByName(s, name) : nullptr;
}

int indexOf(WorkFile* ctx, DBObject* o) {
    int i = 0;
    DBPlan* p = testPlan(ctx);
    for (DBObject* x = p ? DBfirstObjectOfPlan(p) : nullptr; x; x = DBnextObjectOfPlan(x), ++i)
        if (x == o) return i;
    return -1;
}

DBObject* objectAt(WorkFile* ctx, int index) {
    int i = 0;
    DBPlan* p = testPlan(ctx);
    for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o), ++i)
        if (i == index) return o;
    return nullptr;
}

void printRecords(IOPipes* pipes, const char* what, DBItem* item) {
    for (DBInfoRecord* r = DBfirstInformationRecord(item); r; r = DBnextInformationRecord(r)) {
        char name[256] = "", value[256] = "";
        int n = sizeof name, v = sizeof value - 1;
        DBreturnInformationRecord(r, name, &n, value, &v);
        IOwprintf(pipes, "record %s %s=%s\n", what, name, value);
    }
}
} // namespace

// ObRecord [/POINT] name value: an information record on the open element (or the open point).
TERVALO_EXPORT CommandResult ObRecord(int argc, char** argv, WorkFile* ctx) {
    bool point = argc > 0 && std::strcmp(argv[0], "/POINT") == 0;
    if (point) --argc, ++argv;
    DBItem* item = point ? static_cast<DBItem*>(DBgetOpenPoint(ctx)) : DBgetOpenElement(ctx);
    if (!item || argc < 2) return 1;
    return DBaddInformationRecord(item, argv[0], argv[1], static_cast<int>(std::strlen(argv[1])) + 1) ? 0 : 1;
}

// ObRecords: the records of every element and point of the test plan, as "record o.e[.p] name=value".
TERVALO_EXPORT CommandResult ObRecords(int, char**, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOwprintf(pipes, "records:\n");
    DBPlan* p = testPlan(ctx);
    int i = 0;
    for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o), ++i) {
        int k = 0;
        for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e), ++k) {
            char where[64];
            std::snprintf(where, sizeof where, "%d.%d", i, k);
            printRecords(pipes, where, e);
            int q = 0;
            for (DBPoint* pt = DBfirstPointOfString(e); pt; pt = DBnextPointOfString(pt), ++q) {
                std::snprintf(where, sizeof where, "%d.%d.%d", i, k, q);
                printRecords(pipes, where, pt);
            }
        }
    }
    IOwprintf(pipes, "end records\n");
    return 0;
}

// ObSel: the indices of the selected objects of the test plan, in selection order.
TERVALO_EXPORT CommandResult ObSel(int, char**, WorkFile* ctx) {
    std::string line = "selected:";
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        line += " " + std::to_string(indexOf(ctx, o));
    IOwprintf(DBgetIOpipes(ctx), "%s\n", line.c_str());
    return 0;
}

// ObRun <command line>: runs it with every "{i}" replaced by the handle text of object i of the test plan
// (the plan itself for "{P}"), words with blanks quoted again, and prints the result.
TERVALO_EXPORT CommandResult ObRun(int argc, char** argv, WorkFile* ctx) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        std::string w = argv[i];
        if (w.size() >= 3 && w.front() == '{' && w.back() == '}') {
            DBItem* item =
                w[1] == 'P' ? static_cast<DBItem*>(testPlan(ctx)) : objectAt(ctx, std::atoi(w.c_str() + 1));
            char ref[40] = "PTR_0";
            if (item) SYSformatObjectRef(item, ref);
            w = ref;
        } else if (w.size() > 3 && w.find("/{") != std::string::npos && w.back() == '}') {
            std::size_t at = w.find("/{");
            DBItem* item = objectAt(ctx, std::atoi(w.c_str() + at + 2));
            char ref[40] = "PTR_0";
            if (item) SYSformatObjectRef(item, ref);
            w = w.substr(0, at + 1) + ref;
        }
        // A word with blanks, or an empty one, was one quoted argument: it goes on as one.
        if (w.find(' ') != std::string::npos || w.empty()) w = "\"" + w + "\"";
        line += (i ? " " : "") + w;
    }
    printCommandResult(ctx, SYSdispatchBefehl(ctx, line.c_str()));
    return 0;
}

// ObPlanInfo: the "BST" record of every plan of the test segment, as "plan <name> BST=<value>".
TERVALO_EXPORT CommandResult ObPlanInfo(int, char**, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    DBSegment* s = DBsegmentFromID(ctx, 100);
    for (DBPlan* p = s ? DBfirstPlanOfSegment(s) : nullptr; p; p = DBnextPlanOfSegment(p)) {
        PlanSettings ps{};
        DBreturnPlanSettings(p, &ps, 1);
        char name[64] = "", value[256] = "";
        int n = sizeof name, v = sizeof value - 1;
        DBInfoRecord* r = DBfindInformationRecord(p, "BST");
        if (r) DBreturnInformationRecord(r, name, &n, value, &v);
        IOwprintf(pipes, "plan %s BST=%s\n", ps.name, r ? value : "-");
        IOwprintf(pipes, "limits %s %g %g %g %g\n", ps.name, ps.xmin, ps.ymin, ps.xmax, ps.ymax);
    }
    return 0;
}

// ObVar name text: a text variable of the session; the text "CWD" stands for the current directory.
TERVALO_EXPORT CommandResult ObVar(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    std::string value = argv[1];
    if (value == "CWD") {
        char here[4096];
        if (!getcwd(here, sizeof here)) return 1;
        value = std::string(here) + "/";
    }
    return DBsetVariableText(ctx, argv[0], value.c_str(), 8) == 0 ? 0 : 1;
}

// ObCat file: the file's lines, each as "file: <line>".
TERVALO_EXPORT CommandResult ObCat(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    std::FILE* f = std::fopen(argv[0], "r");
    if (!f) return 1;
    char line[2048];
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\r\n")] = 0;
        IOwprintf(DBgetIOpipes(ctx), "file: %s\n", line);
    }
    std::fclose(f);
    return 0;
}

// ObOpenPlan name: the plan of the test segment becomes the open plan.
TERVALO_EXPORT CommandResult ObOpenPlan(int argc, char** argv, WorkFile* ctx) {
    DBPlan* p = argc > 0 ? testPlan(ctx, argv[0]) : nullptr;
    return p ? DBsetOpenPlan(ctx, p) : 1;
}

namespace {
DBPlan* systemPlan(WorkFile* ctx, int number, const char* name) {
    DBSegment* s = DBsegmentFromID(ctx, number);
    if (!s) s = DBaddSegment(ctx, number);
    DBPlan* p = s ? DBplanOfSegmentByName(s, name) : nullptr;
    if (s && !p) p = DBaddPlan(s, name, 1, -1000, -1000, 1000, 1000, 1000, "", 1, 0, 0, 0, "", 0.001);
    return p;
}
} // namespace

// ObCell name x y: a library cell (segment 65509) named by its "NAM" element: a string from (x, y) to
// (x + 4, y) and the reference symbol 11025 at (x + 1, y + 1).
TERVALO_EXPORT CommandResult ObCell(int argc, char** argv, WorkFile* ctx) {
    DBPlan* p = argc >= 3 ? systemPlan(ctx, 65509, "Zellen") : nullptr;
    DBObject* o = p ? DBaddObject(p, nullptr, 0) : nullptr;
    if (!o) return 1;
    double x = std::atof(argv[1]), y = std::atof(argv[2]);
    DBString* s = DBaddString(o, 0, 1, 0);
    double a[3] = {x, y, 0}, b[3] = {x + 4, y, 0};
    if (!s || !DBaddPointExisting(s, a, 3, 0, 0, 0) || !DBaddPointExisting(s, b, 1, 0, 0, 0)) return 1;
    if (!DBaddSymbol(o, 11025, x + 1, y + 1, 0, 0, 1)) return 1;
    return DBaddInfo(o, "NAM", argv[0], -1, 1) ? 0 : 1;
}

// ObClass name [element=value ...]: a class of the data model (segment 65100) with those information
// elements.
TERVALO_EXPORT CommandResult ObClass(int argc, char** argv, WorkFile* ctx) {
    DBPlan* p = argc >= 1 ? systemPlan(ctx, 65100, "Klassen") : nullptr;
    DBObject* o = p ? DBaddObject(p, nullptr, 0) : nullptr;
    if (!o || !DBaddInfo(o, "NAM", argv[0], -1, 1)) return 1;
    for (int i = 1; i < argc; ++i) {
        std::string w = argv[i];
        std::size_t eq = w.find('=');
        if (eq == std::string::npos || !DBaddInfo(o, w.substr(0, eq).c_str(), w.substr(eq + 1).c_str(), -1, 1))
            return 1;
    }
    return 0;
}

// ObAttrText dky x y text: an attribute text ("%NAME%" placeholders) in the open object.
TERVALO_EXPORT CommandResult ObAttrText(int argc, char** argv, WorkFile* ctx) {
    DBObject* o = DBgetOpenObject(ctx);
    if (!o || argc < 4) return 1;
    return DBaddText(o, std::atoi(argv[0]), std::atof(argv[1]), std::atof(argv[2]), 0, 0, 0, 0, 0, 250, 0, argv[3],
                     nullptr, 1, 0)
               ? 0
               : 1;
}

// ObTexts: every text of the test plan as "text <object> <attribute flag> <content>".
TERVALO_EXPORT CommandResult ObTexts(int, char**, WorkFile* ctx) {
    DBPlan* p = testPlan(ctx);
    int i = 0;
    for (DBObject* o = p ? DBfirstObjectOfPlan(p) : nullptr; o; o = DBnextObjectOfPlan(o), ++i)
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            TextSettings s{};
            char content[256] = "";
            DBreturnTextSettings(t, &s, 1);
            DBreturnTextString(t, content, sizeof content);
            IOwprintf(DBgetIOpipes(ctx), "text %d %d %s\n", i, s.flags & 1, content);
        }
    return 0;
}
