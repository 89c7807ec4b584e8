// Geometric questions about the work file for scripts: the neighbours of line strings and points (Nachbar) and
// the scale at which the open text is displayed (db_GetDisplayedScale).
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "lang/common.h"
#include "support/planscale.h"
#include "support/raba/objrefdb.h"

namespace {
constexpr uint32_t kStringKnots = 0x141; // points of line strings, in the whole work file, every one
constexpr uint32_t kAnyKnots = 0x17F;    // points of every kind of element

bool samePlace(DBPoint* a, DBPoint* b) {
    double ax, ay, bx, by;
    return objref_pointXY(a, &ax, &ay) && objref_pointXY(b, &bx, &by) && ax == bx && ay == by;
}

// Every point of the kinds at (x, y): the count is asked first, so that no point is missed however many
// elements meet there.
std::vector<DBPoint*> pointsAt(WorkFile* ctx, double x, double y, uint32_t kinds) {
    int count = 0;
    DBidentifyObjectUsingKnots(ctx, x, y, 0.0, &count, nullptr, kinds, nullptr);
    if (count <= 0) return {};
    std::vector<DBPoint*> hits(static_cast<std::size_t>(count));
    DBidentifyObjectUsingKnots(ctx, x, y, 0.0, &count, hits.data(), kinds, nullptr);
    hits.resize(static_cast<std::size_t>(count < 0 ? 0 : count));
    return hits;
}

void appendOwner(std::string& out, DBPoint* q) {
    char text[40];
    SYSformatObjectRef(DBowner(q), text);
    out += text;
    out += '\n';
}

// A string's neighbours: the strings with a point at one of its points that share the segment to the next or
// the previous point there (with "TOUCH" the common point is enough).
void stringNeighbours(WorkFile* ctx, DBElement* string, bool touch, std::string& out) {
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        double x, y;
        if (!objref_pointXY(p, &x, &y)) continue;
        DBPoint* next = DBnextPointOfString(p);
        DBPoint* previous = DBpreviousPointOfString(p);
        for (DBPoint* q : pointsAt(ctx, x, y, kStringKnots)) {
            if (q == p) continue;
            bool counts = touch;
            if (!counts) {
                DBPoint* qNext = DBnextPointOfString(q);
                DBPoint* qPrevious = DBpreviousPointOfString(q);
                for (DBPoint* mine : {next, previous})
                    for (DBPoint* theirs : {qNext, qPrevious})
                        if (mine && theirs && samePlace(mine, theirs)) counts = true;
            }
            if (counts) appendOwner(out, q);
        }
    }
}

void pointNeighbours(WorkFile* ctx, DBPoint* p, std::string& out) {
    double x, y;
    if (!objref_pointXY(p, &x, &y)) return;
    for (DBPoint* q : pointsAt(ctx, x, y, kAnyKnots))
        if (q != p) appendOwner(out, q);
}
} // namespace

TERVALO_EXPORT CommandResult Nachbar(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 0;
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) {
            SYSmessageEx(ctx, "Nachbar", 1, 1);
            return 0;
        }
    bool touch = SYShasSwitch(argc, argv, "TOUCH") != 0;
    try {
        std::string out;
        for (int i = 0; i < argc; ++i) {
            // Anything that is no live handle (the switch, a stale or made-up text, the null handle) is passed over.
            DBItem* item = SYSparseObjectRef(ctx, argv[i], 0);
            if (!item) continue;
            switch (DBreturnPointerTyp(item)) {
            case PT_STRING:
                stringNeighbours(ctx, static_cast<DBElement*>(item), touch, out);
                break;
            case PT_POINT:
                pointNeighbours(ctx, static_cast<DBPoint*>(item), out);
                break;
            default:
                break;
            }
        }
        return lang::textResult(out);
    } catch (...) {
        SYSerrorMessage(ctx, 407);
        return 1;
    }
}

TERVALO_EXPORT CommandResult db_GetDisplayedScale(int argc, char** argv, WorkFile* ctx) {
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) {
            lang::showHelp(ctx, "db_GetDisplayedScale", 1);
            return 0;
        }
    int table = 2;
    SYShasValueSwitchInt(argc, argv, "TABLE", &table);
    DBElement* open = DBgetOpenElement(ctx);
    if (!open || DBreturnPointerTyp(open) != PT_TEXT) return 0;
    TextSettings text{};
    if (DBreturnTextSettings(static_cast<DBText*>(open), &text, 1) != 0) return 0;
    double base = cons_planScale(ctx);
    double scale = DBgetVariableDouble(ctx, "DisplayTextscale", base, 8);
    if (scale == 0.0) scale = base;
    int32_t first = DBgetParameterValueLong(ctx, 544, table);
    if (first != 0) {
        if (DBPlan* p = cons_findPlanAtPoint(first, DBgetParameterValueLong(ctx, 545, table), ctx, text.x, text.y)) {
            PlanSettings ps{};
            if (DBreturnPlanSettings(p, &ps, 1) == 0) scale = ps.scale;
        }
    } else if (scale == 0.0) {
        PlanSettings ps{};
        auto* plan = static_cast<DBPlan*>(DBgetAnyOwner(open, PT_PLAN));
        if (plan && DBreturnPlanSettings(plan, &ps, 1) == 0) scale = ps.scale;
    }
    if (scale == 0.0) return 0;
    char result[64];
    std::snprintf(result, sizeof result, "%f", scale);
    return lang::textResult(result);
}
