// Commands that only the stationing, legend and replacement session tests load: a command line run with the
// text references of plans and objects put in by name, and the making of cell and character definitions.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../common/verb_result.h"
#include "core.h"

namespace {
constexpr int kSegment = 100;

DBPlan* planByName(WorkFile* ctx, const std::string& name) {
    DBSegment* s = DBsegmentFromID(ctx, kSegment);
    return s ? DBplanOfSegmentByName(s, name.c_str()) : nullptr;
}

std::string ref(const void* item) {
    char text[40];
    std::snprintf(text, sizeof text, "PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(item)));
    return text;
}

// "@PLAN:name@" the plan of segment 100, "@OBJ:name:i@" its object i, "@ELEM:name:i:k@" element k of it.
std::string expand(WorkFile* ctx, const std::string& line) {
    std::string out;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t at = line.find('@', i);
        std::size_t end = at == std::string::npos ? at : line.find('@', at + 1);
        if (end == std::string::npos) {
            out += line.substr(i);
            break;
        }
        out += line.substr(i, at - i);
        std::string word = line.substr(at + 1, end - at - 1);
        std::string kind = word.substr(0, word.find(':'));
        std::string rest = word.find(':') == std::string::npos ? "" : word.substr(word.find(':') + 1);
        std::string name = rest.substr(0, rest.find(':'));
        DBPlan* p = planByName(ctx, name);
        const void* item = p;
        if (kind != "PLAN" && p) {
            rest = rest.find(':') == std::string::npos ? "" : rest.substr(rest.find(':') + 1);
            int index = std::atoi(rest.c_str());
            DBObject* o = DBfirstObjectOfPlan(p);
            for (int k = 0; o && k < index; ++k)
                o = DBnextObjectOfPlan(o);
            item = o;
            if (kind == "ELEM" && o) {
                int e = std::atoi(rest.substr(rest.find(':') + 1).c_str());
                DBElement* el = DBfirstElementOfObject(o);
                for (int k = 0; el && k < e; ++k)
                    el = DBnextElementOfObject(el);
                item = el;
            }
        }
        out += item ? ref(item) : std::string("PTR_0");
        i = end + 1;
    }
    return out;
}
} // namespace

// AxRun <command line>: the line with its "@…@" references put in, run, and its result printed.
TERVALO_EXPORT CommandResult AxRun(int argc, char** argv, WorkFile* ctx) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i) line += ' ';
        line += argv[i];
    }
    std::string run = expand(ctx, line);
    printCommandResult(ctx, SYSdispatchBefehl(ctx, run.c_str()));
    return 0;
}

// AxCellDef name key x y angle: a cell definition of segment 65509 named by "NAM", with the key, a reference
// symbol 11025 at (x, y) turned by the angle and a string from there 2 along the angle.
TERVALO_EXPORT CommandResult AxCellDef(int argc, char** argv, WorkFile* ctx) {
    if (argc < 5) return 1;
    DBSegment* cells = DBsegmentFromID(ctx, 65509);
    if (!cells) cells = DBaddSegment(ctx, 65509);
    DBPlan* p = cells ? DBplanOfSegmentByName(cells, "cells") : nullptr;
    if (cells && !p) p = DBaddPlan(cells, "cells", 1, -1000, -1000, 1, 1000, 1000, "SYSTEM\\", 1, 0, 0, 3, "", 0.001);
    int16_t key = static_cast<int16_t>(std::atoi(argv[1]));
    DBObject* o = p ? DBaddObject(p, &key, 1) : nullptr;
    if (!o || !DBaddInfo(o, "NAM", argv[0], -1, 1)) return 1;
    double x = std::atof(argv[2]), y = std::atof(argv[3]), a = std::atof(argv[4]);
    DBaddSymbol(o, 11025, x, y, 0, static_cast<float>(a), 1);
    DBString* s = DBaddString(o, 0, 1, 0);
    double p0[3] = {x, y, 0}, p1[3] = {x + 2 * std::cos(a), y + 2 * std::sin(a), 0};
    return s && DBaddPointExisting(s, p0, 3, 0, 0, 0) && DBaddPointExisting(s, p1, 1, 0, 0, 0) ? 0 : 1;
}

// AxCellName name: the open element gets the information record "CellName".
TERVALO_EXPORT CommandResult AxCellName(int argc, char** argv, WorkFile* ctx) {
    DBElement* e = DBgetOpenElement(ctx);
    if (argc < 1 || !e) return 1;
    return DBaddInformationRecord(e, "CellName", argv[0], static_cast<int>(std::strlen(argv[0]) + 1)) ? 0 : 1;
}
