// A small work file for the view and batch tests: segment 5 with plans of objects whose extents are known.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace views_test {

inline std::string ptr(const void* p) {
    char t[32];
    std::snprintf(t, sizeof t, "PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return t;
}

inline DBPlan* makePlan(WorkFile* ctx, int segment, const char* name) {
    DBSegment* s = DBsegmentFromID(ctx, segment);
    if (!s) s = DBaddSegment(ctx, segment);
    return DBaddPlan(s, name, 1, 0, 0, 500, 100, 100, ".\\", 1, 0, 0, 3, "DBB", 0.001);
}

// An object holding one closed rectangular string from (x0, y0) to (x1, y1).
inline DBObject* makeBox(DBPlan* plan, double x0, double y0, double x1, double y1) {
    DBObject* o = DBaddObject(plan, nullptr, 0);
    DBString* s = DBaddString(o, 0, 1, 0);
    const double pts[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 5; ++i) {
        double xyz[3] = {pts[i][0], pts[i][1], 0};
        DBaddPointExisting(s, xyz, i == 0 ? 3 : 1, 0, 0, 0);
    }
    return o;
}

inline DBText* addText(DBObject* o, double x, double y, const char* text) {
    return DBaddText(o, 1, x, y, 0, 0.f, 0.f, 0, 0, 100, 0, text, nullptr, 0, 0);
}

inline std::vector<std::string> logLines(WorkFile* ctx, const char* prefix) {
    char* t = DBdisplayLogText(ctx, 1);
    std::vector<std::string> out;
    std::string all = t ? t : "";
    Free(t);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        std::string line = all.substr(start, end - start);
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
        start = end + 1;
    }
    return out;
}

} // namespace views_test
