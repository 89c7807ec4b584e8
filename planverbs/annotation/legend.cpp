// Legend: one row per class of the selected objects in a plan of its own ("Legende"), each a sample of the
// class's first element kind and its display name; a row can be expanded into one sub-row per element kind,
// and the whole legend dragged to another place.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/anno_common.h"
#include "edit.h"
#include "editing/edit_transform.h"

namespace {
constexpr int kClassSegment = 65100;
constexpr double kPitch = 10;

enum RowKind { kNone = 0, kArea = 1, kLine = 2, kSymbol = 3 };

struct ElementKind {
    int kind = kNone;
    int number = 0; // the drawing key or symbol number named after the prefix
    long value = 0; // the area key of a string kind
};

// Name and text value of an information element; false when it cannot be read.
bool infoOf(DBInfo* e, std::string& name, std::string& value) {
    InfoSettings r{};
    if (DBreturnInfoSettings(e, &r, 1) != 0 || !r.name) return false;
    name = r.name;
    value = (r.value && r.kind == 1) ? std::string(static_cast<const char*>(r.value)) : std::string();
    Free(r.name);
    Free(r.value);
    return true;
}

bool hasPrefix(const std::string& name, const char* prefix) {
    return name.size() >= 5 && SYSstrncasecmp(name.c_str(), prefix, 5) == 0;
}

// The element kinds of a class in their legend order: area strings ("ELV.P" with an area key), line strings
// ("ELV.P" with 0), symbols ("ELN.S").
std::vector<ElementKind> elementKinds(DBObject* cls) {
    std::vector<ElementKind> kinds;
    for (int pass = 1; pass <= 3; ++pass) {
        for (DBInfo* e = DBfirstInfoElementOfObject(cls); e; e = DBnextInfoElementOfObject(e)) {
            std::string name, value;
            if (!infoOf(e, name, value)) continue;
            if (!hasPrefix(name, pass == 3 ? "ELN.S" : "ELV.P")) continue;
            const char* digits = name.c_str() + 5;
            char* end = nullptr;
            long n = std::strtol(digits, &end, 10);
            if (end == digits) continue;
            long v = std::strtol(value.c_str(), nullptr, 10);
            if ((pass == 1 && v == 0) || (pass == 2 && v != 0)) continue;
            kinds.push_back({pass, static_cast<int>(n), pass == 3 ? 0 : v});
        }
    }
    return kinds;
}

// The sample of one element kind with its base point (bx, by); false when it could not be drawn.
bool drawSample(DBObject* row, const ElementKind& k, double bx, double by) {
    if (k.kind == kSymbol) return DBaddSymbol(row, k.number, bx + 10, by + 4, 0, 0.0f, 0.0f) != nullptr;
    DBString* s = DBaddString(row, 0, k.number, k.kind == kArea ? static_cast<int>(k.value) : 0);
    if (!s) return false;
    static const double area[5][3] = {{0, 0, 3}, {20, 0, 1}, {20, 8, 1}, {0, 8, 1}, {0, 0, 1}};
    static const double line[4][3] = {{0, 0, 3}, {7, 8, 1}, {13, 0, 1}, {20, 8, 1}};
    int n = k.kind == kArea ? 5 : 4;
    for (int i = 0; i < n; ++i) {
        const double* p = k.kind == kArea ? area[i] : line[i];
        double xyz[3] = {bx + p[0], by + p[1], 0};
        if (!DBaddPointExisting(s, xyz, static_cast<int>(p[2]), 0, 0, 0)) return false;
    }
    return true;
}

// The class's keys with negative ones stored as 0; none when it has none.
std::vector<int16_t> classKeys(DBObject* cls) {
    int16_t keys[100];
    int count = 100;
    if (DBreturnObjectKeys(cls, &count, keys) != 0 || count <= 0) return {};
    if (count > 100) count = 100;
    std::vector<int16_t> out(keys, keys + count);
    for (int16_t& k : out)
        if (k < 0) k = 0;
    return out;
}

bool isLegendPlan(DBPlan* plan) {
    PlanSettings ps{};
    return plan && DBreturnPlanSettings(plan, &ps, 1) == 0 && SYSstrcasecmp(ps.name, "Legende") == 0;
}

// The class's display name, as the row object shows it.
std::string displayName(DBObject* row, DBObject* cls) {
    std::string name;
    if (char* v = DBreturnAttributeValue(row, "$altname")) {
        name = v;
        Free(v);
    }
    if (name.empty()) {
        char buffer[256];
        if (DBclassUsernameOfBlock(nullptr, cls, buffer, sizeof buffer) == 0) name = buffer;
    }
    return name;
}

int buildLegend(WorkFile* ctx, DBPlan* plan) {
    PlanSettings ps{};
    if (DBreturnPlanSettings(plan, &ps, 1) != 0) return 1;
    DBSegment* classes = DBsegmentFromID(ctx, kClassSegment);
    DBtransactionStartNamed(ctx, "Legend");
    int r = 1;
    for (DBObject* cls = classes ? DBfirstObjectOfSegment(classes) : nullptr; cls; cls = DBnextObjectOfSegment(cls)) {
        bool used = false;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o && !used; o = DBnextObjectOfSelectionList(o))
            used = DBclassObjectOfObject(o) == cls;
        if (!used) continue;
        std::vector<int16_t> keys = classKeys(cls);
        if (keys.empty()) continue;
        DBObject* row = DBaddObject(plan, keys.data(), static_cast<int>(keys.size()));
        if (!row) break;
        DBselectObjectsByObjectlist(ctx, 1, &row, 1);
        double by = ps.ymax - kPitch * r;
        std::vector<ElementKind> kinds = elementKinds(cls);
        if (!kinds.empty() && !drawSample(row, kinds.front(), ps.xmin, by)) break;
        std::string name = displayName(row, cls);
        DBaddText(row, 1, ps.xmin + 25, by, 0, 0.0f, 0.0f, 0, 0, 1000, 0, name.c_str(), nullptr, 0, 0);
        ++r;
    }
    ps.ymin = ps.ymax - kPitch * r;
    DBmodifyPlanSettings(plan, PLM_EXTENT, &ps, 1);
    DBtransactionEnd(ctx);
    return 0;
}

int countGraphicalElements(DBObject* o) {
    int n = 0;
    for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
        ++n;
    return n;
}

bool firstPoint(DBObject* o, double& x, double& y) {
    DBElement* e = DBfirstGraphicalElementOfObject(o);
    DBPoint* p = e ? DBfirstPointOfString(e) : nullptr;
    return p && anno_pointXY(p, x, y);
}

void expandRow(WorkFile* ctx, DBObject* row) {
    DBObject* cls = DBclassObjectOfObject(row);
    DBPlan* plan = DBplanOfObject(row);
    if (!cls || !isLegendPlan(plan) || countGraphicalElements(row) != 2) return;
    DBSegment* classes = DBsegmentFromID(ctx, kClassSegment);
    if (!classes || DBplanOfObject(cls) == nullptr || classKeys(cls).empty()) return;
    DBElement* first = DBfirstGraphicalElementOfObject(row);
    double bx, by;
    if (DBreturnPointerTyp(first) != PT_STRING || !firstPoint(row, bx, by)) return;
    bx += 25;
    std::vector<ElementKind> kinds = elementKinds(cls);
    int r = 1 + static_cast<int>(kinds.size());
    PlanSettings ps{};
    if (DBreturnPlanSettings(plan, &ps, 1) != 0) return;
    DBtransactionStartNamed(ctx, "Legend");
    std::vector<DBObject*> below;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        double x, y;
        if (firstPoint(o, x, y) && y < by) below.push_back(o);
    }
    for (DBObject* o : below) {
        DBtransactionKeepObject(ctx, o);
        edit_transformObject(o, 1, 1, 1, 0, -kPitch * (r - 1), 0, 0);
    }
    DBtransactionKeepObject(ctx, row);
    ps.ymin -= kPitch * r;
    DBmodifyPlanSettings(plan, PLM_EXTENT, &ps, 1);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        double y = by - kPitch * static_cast<double>(k + 1);
        drawSample(row, kinds[k], bx, y);
        char infoName[32];
        std::snprintf(infoName, sizeof infoName, kinds[k].kind == kSymbol ? "ELN.S%d" : "ELN.P%d", kinds[k].number);
        std::string name;
        if (DBInfo* e = DBinfoElementOfObjectByName(cls, infoName)) {
            std::string n;
            infoOf(e, n, name);
        }
        DBaddText(row, 1, bx + 35, y, 0, 0.0f, 0.0f, 0, 0, 1000, 0, name.c_str(), nullptr, 0, 0);
    }
    DBtransactionEnd(ctx);
}

// Drags the legend plan that holds the open object; false when there is no open point.
bool moveLegend(WorkFile* ctx) {
    DBPoint* point = DBgetOpenPoint(ctx);
    if (!point) {
        SYSerrorMessage(ctx, 107);
        return false;
    }
    DBObject* open = DBgetOpenObject(ctx);
    DBPlan* plan = open ? DBplanOfObject(open) : nullptr;
    if (!isLegendPlan(plan)) return true;
    double x0, y0;
    if (!anno_pointXY(point, x0, y0)) return true;
    std::vector<DBItem*> items;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        items.push_back(o);
    DBtransactionStartNamed(ctx, "Legend");
    RubberBand* band = DBrubberbandMoveStart(ctx, items.data(), static_cast<int>(items.size()), 1, x0, y0);
    int status = 0;
    double x = x0, y = y0;
    int given = SYSgetCoordinate(ctx, &status, &x, &y, 0) & 1;
    if (band) DBrubberbandMoveStop(ctx, band, 1);
    if (given && status != 5) {
        double dx = x - x0, dy = y - y0;
        for (DBItem* item : items) {
            auto* o = static_cast<DBObject*>(item);
            DBtransactionKeepObject(ctx, o);
            for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
                DBmoveElement(e, 1, 1, 1, dx, dy, 0, 0);
        }
        PlanSettings ps{};
        if (DBreturnPlanSettings(plan, &ps, 1) == 0) {
            ps.xmin += dx, ps.xmax += dx, ps.ymin += dy, ps.ymax += dy;
            DBmodifyPlanSettings(plan, PLM_EXTENT, &ps, 1);
        }
    }
    DBtransactionEnd(ctx);
    return true;
}
} // namespace

// Legend PTR_plan: the legend of the selection; Legend PTR_row EXPAND_COMPONENTS: one row expanded;
// Legend MOVE: the legend of the open point dragged.
TERVALO_EXPORT CommandResult Legend(int argc, char** argv, WorkFile* ctx) {
    int first = 0;
    if (argc > 0 && SYSstrcasecmp(argv[0], "MOVE") == 0) {
        if (!moveLegend(ctx)) return 1;
        first = 1;
    }
    if (argc <= first) return 1;
    DBItem* item = SYSparseObjectRef(ctx, argv[first], 0);
    if (!item) return 1;
    bool expand = SYShasSwitch(argc - first, argv + first, "EXPAND_COMPONENTS") > 0;
    if (expand) {
        if (DBreturnPointerTyp(item) != PT_OBJECT) return 1;
        expandRow(ctx, static_cast<DBObject*>(item));
        return 2;
    }
    if (DBreturnPointerTyp(item) != PT_PLAN) return 1;
    auto* plan = static_cast<DBPlan*>(item);
    return buildLegend(ctx, plan);
}
