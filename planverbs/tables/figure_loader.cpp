// Symbol tables, symbol libraries and sheet headers: tables of figures, one object per figure in a plan of
// the table's segment (65534 symbols, 65509 libraries, 65528 sheet headers). A table in the RUZ plan format (its
// first word is "Begin", or only an ".RUZ" file exists) is read by the "RUZ" converter instead.
//
// A new plan is made and filled only after the whole table has read; a table of the same name that was loaded
// before (symbols, sheet headers) goes only once the new plan stands, so a failed load changes nothing.
#include <cstdio>
#include <cstring>

#include <algorithm>
#include "symbol_table.h"
#include "tables/table_loading.h"

namespace tervalo::tables {
namespace {

struct Route {
    const char* variable;
    int kind;
    const char* extension;
    int segment;
    FigureDialect dialect;
    bool replaceSameName;
    const char* noun;  // for the report: section TABLES message 6 or 7
};

const Route kSymbols{"PLM$TABLES_SYM", 6, ".SYM", SEG_SYMBOL_DEFINITIONS, FigureDialect::Symbols, true, "SY"};
const Route kLibraries{"PLM$TABLES_LIB", 28, ".RUZ", SEG_SYMBOL_LIBRARIES, FigureDialect::Symbols, false, "LIB"};

// The plan name of a table: its file name without directories, cut at the first dot.
std::string directoryOf(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool firstWordIsBegin(const std::string& bytes) {
    std::size_t i = 0;
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    return bytes.compare(i, 5, "Begin") == 0 &&
           (i + 5 == bytes.size() || bytes[i + 5] == ' ' || bytes[i + 5] == '\t' || bytes[i + 5] == '\r' ||
            bytes[i + 5] == '\n');
}

// Writes one figure's elements into its object; false when the work file refuses one.
bool writeElements(DBObject* o, const Figure& f) {
    for (const FigElement& e : f.elements) {
        switch (e.kind) {
        case FigElement::String: {
            DBString* s = DBaddString(o, 0, e.dky, e.dka);
            if (!s) return false;
            for (const FigPoint& p : e.points) {
                const double xyz[3] = {p.x, p.y, 0};
                if (!DBaddPointExisting(s, xyz, p.link, 0, 0, 0, 0, 0)) return false;
            }
            break;
        }
        case FigElement::Text: {
            const FigPoint& p = e.points.front();
            DBText* t = DBaddText(o, e.dky, p.x, p.y, 0, static_cast<float>(e.angle), static_cast<float>(e.angle2),
                                  e.dka, e.font, e.size, 0, e.text.c_str(), nullptr, 1, e.mode);
            if (!t) return false;
            if (e.flags) {
                TextSettings ts{};
                if (DBreturnTextSettings(t, &ts, 1) == 0) {
                    ts.flags = static_cast<uint16_t>(ts.flags | e.flags);
                    DBmodifyTextSettings(t, 1, &ts, 1);
                }
            }
            break;
        }
        case FigElement::Symbol: {
            const FigPoint& p = e.points.front();
            if (!DBaddSymbol(o, e.number, p.x, p.y, 0, static_cast<float>(e.angle), 1.0f)) return false;
            break;
        }
        case FigElement::PointElement: {
            const FigPoint& p = e.points.front();
            const double xyz[3] = {p.x, p.y, 0};
            if (!DBaddPointElement(o, xyz, 3, (e.code >> 8) & 0xFF, e.code & 0xFF, 0)) return false;
            break;
        }
        case FigElement::Raster: {
            const FigPoint& p = e.points.front();
            if (!DBaddRasterElement(o, 0, 1, 1, nullptr, 0, p.x, p.y, e.x2, e.y2, nullptr, 0, e.format.c_str(),
                                    e.text.c_str(), e.dky, 0))
                return false;
            break;
        }
        case FigElement::Info:
            // A second element of one name is refused by the work file and passed over, as the first holds.
            DBaddInfo(o, e.text.c_str(), e.value.data(), static_cast<int>(e.value.size()), e.valueKind);
            break;
        }
    }
    return true;
}

// The sheet-header plan's box: the smallest and largest x and y of its strings' points.
void frameSheetPlan(DBPlan* plan) {
    double xmin = 1e300, ymin = 1e300, xmax = -1e300, ymax = -1e300;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
                PointSettings ps{};
                if (DBreturnPointSettings(p, &ps, 1) != 0) continue;
                xmin = std::min(xmin, ps.x);
                ymin = std::min(ymin, ps.y);
                xmax = std::max(xmax, ps.x);
                ymax = std::max(ymax, ps.y);
            }
    if (xmin > xmax) return;
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) != 0) return;
    s.xmin = xmin;
    s.ymin = ymin;
    s.xmax = xmax;
    s.ymax = ymax;
    DBmodifyPlanSettings(plan, 2, &s, 1);
}

// The RUZ form of a table through the "RUZ" converter, into the table's segment.
// The RUZ form of a table: the file already found (`path`), else the table's name with ".RUZ".
int loadThroughRuz(WorkFile* ctx, const std::string& name, const char* variable, int kind, int segment,
                   bool replaceSameName, bool clear, std::string path = std::string()) {
    std::string bytes;
    if (path.empty() && !readTableFile(ctx, variable, kind, name, ".RUZ", false, path, bytes)) {
        SYSmessageEx(ctx, "TABLES", 7, MSG_REPORT, nullptr, name.c_str());
        return ERR_OPEN_INPUT;
    }
    return table_loadThroughRuz(ctx, path.c_str(), segment, replaceSameName ? table_planNameOf(name) : std::string(),
                                clear);
}

int loadFigures(WorkFile* ctx, const char* name, const Route& route, int base, bool clear) {
    std::string path, bytes;
    if (!readTableFile(ctx, route.variable, route.kind, name, route.extension, false, path, bytes))
        return loadThroughRuz(ctx, name, route.variable, route.kind, route.segment, route.replaceSameName, clear);
    if (firstWordIsBegin(bytes))
        return loadThroughRuz(ctx, name, route.variable, route.kind, route.segment, route.replaceSameName, clear, path);
    FigureTable table;
    TableError error;
    if (!parseFigureTable(path, bytes, route.dialect, tableIncludeOpener(ctx, route.variable, route.kind, route.extension),
                          table, error)) {
        reportTableError(ctx, error);
        return ERR_SYNTAX_TABLE;
    }
    reportTableNotes(ctx, table.notes);
    DBSegment* seg = DBsegmentFromID(ctx, route.segment);
    if (!seg) seg = DBaddSegment(ctx, route.segment);
    if (!seg) return ERR_NO_SEGMENT_CREATED;
    std::string planName = table_planNameOf(name);
    DBPlan* old = route.replaceSameName ? DBplanOfSegmentByName(seg, planName.c_str()) : nullptr;
    // A library loaded again is a further plan; a symbol table is filled beside the one it replaces.
    if (!route.replaceSameName) planName = table_freePlanName(seg, planName);
    DBPlan* plan = DBaddPlan(seg, table_freePlanName(seg, planName).c_str(), 1, 0, 0, 1.0, 1.0, 1.0,
                             directoryOf(path).c_str(), 0, 0, 0, 3, "RUZ", 0.00001);
    if (!plan) return ERR_PLAN_NOT_DELETABLE;
    for (const Figure& f : table.figures) {
        int16_t key = static_cast<int16_t>(f.key);
        DBObject* o = DBaddTempObject(plan, &key, 1, static_cast<uint32_t>(f.number),
                                      static_cast<uint32_t>(base) + 0x40000000u);
        if (!o || !writeElements(o, f)) {
            DBdeletePlan(plan);
            SYSmessageEx(ctx, "TABLES", 8, MSG_REPORT, nullptr, path.c_str(), static_cast<long>(f.number));
            return ERR_NO_OBJECT_CREATED;
        }
    }
    if (clear) table_clearSegment(ctx, route.segment, false, plan);
    table_replacePlan(clear ? nullptr : old, plan, planName);
    SYSmessageEx(ctx, "TABLES", 6, MSG_REPORT, nullptr, path.c_str(), static_cast<int>(table.figures.size()));
    return 0;
}

} // namespace

int table_loadSymbols(WorkFile* ctx, const char* name, int base, bool clear) {
    return loadFigures(ctx, name, kSymbols, base, clear);
}

int table_loadSymbolLibrary(WorkFile* ctx, const char* name, int base, bool clear) {
    return loadFigures(ctx, name, kLibraries, base, clear);
}

int table_loadSheetHeader(WorkFile* ctx, const char* name, bool clear) {
    // A name that begins with a digit is the number of a HEADn table.
    std::string file = name, planName = name;
    bool numbered = name[0] >= '0' && name[0] <= '9';
    if (numbered) planName = file = std::string("HEAD") + name;
    std::string path, bytes;
    if (!readTableFile(ctx, "PLM$TABLES_HEA", 7, file, numbered ? ".DAT" : ".HEA", false, path, bytes))
        return loadThroughRuz(ctx, planName, "PLM$TABLES_HEA", 7, SEG_SHEET_HEADERS, true, clear);
    if (firstWordIsBegin(bytes))
        return loadThroughRuz(ctx, planName, "PLM$TABLES_HEA", 7, SEG_SHEET_HEADERS, true, clear, path);
    FigureTable table;
    TableError error;
    if (!parseFigureTable(path, bytes, FigureDialect::SheetHeaders, IncludeOpener(), table, error)) {
        reportTableError(ctx, error);
        return ERR_SYNTAX_TABLE;
    }
    reportTableNotes(ctx, table.notes);
    DBSegment* seg = DBsegmentFromID(ctx, SEG_SHEET_HEADERS);
    if (!seg) seg = DBaddSegment(ctx, SEG_SHEET_HEADERS);
    if (!seg) return ERR_NO_SEGMENT_CREATED;
    std::string shortName = table_planNameOf(planName);
    DBPlan* old = DBplanOfSegmentByName(seg, shortName.c_str());
    DBPlan* plan = DBaddPlan(seg, table_freePlanName(seg, shortName).c_str(), 1, 0, 0, 1.0, 1.0, 1.0, "", 0, 0, 0, 3,
                             "RUZ", 0.00001);
    if (!plan) return ERR_NO_PLAN;
    for (const Figure& f : table.figures) {
        int16_t key = static_cast<int16_t>(f.key);
        DBObject* o = DBaddTempObject(plan, &key, 1, static_cast<uint32_t>(f.number), 0);
        if (!o || !writeElements(o, f)) {
            DBdeletePlan(plan);
            SYSmessageEx(ctx, "TABLES", 8, MSG_REPORT, nullptr, path.c_str(), static_cast<long>(f.number));
            return ERR_NO_OBJECT_CREATED;
        }
    }
    frameSheetPlan(plan);
    if (clear) table_clearSegment(ctx, SEG_SHEET_HEADERS, false, plan);
    table_replacePlan(clear ? nullptr : old, plan, shortName);
    SYSmessageEx(ctx, "TABLES", 6, MSG_REPORT, nullptr, path.c_str(), static_cast<int>(table.figures.size()));
    return 0;
}

} // namespace tervalo::tables
