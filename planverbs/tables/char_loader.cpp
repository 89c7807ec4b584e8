// Character tables into segment 65532: one plan per table, one object per character numbered set * 256 +
// code, with its width ("Breite", which DBcalculateTextLen reads) and its drawing. A table of the same name
// loaded before is replaced once the new plan stands.
#include <cstdint>
#include <string>

#include "glyph_table.h"
#include "tables/table_loading.h"

namespace tervalo::tables {
namespace {

// Writes one glyph as an object with its width and drawing; code 65 of set 3 becomes object 833.
// It stops at the first failure and leaves what it has written so far, which commit removes by
// deleting the whole plan.
bool writeGlyph(DBPlan* plan, int set, const Glyph& g) {
    DBObject* o = DBaddTempObject(plan, nullptr, 0, static_cast<uint32_t>(set * 256 + g.code), 0);
    if (!o) return false;
    int16_t width = static_cast<int16_t>(g.width);
    if (!DBaddInfo(o, "Breite", &width, 2, 4)) return false;
    for (const FigElement& e : g.elements) {
        if (e.kind == FigElement::String) {
            DBString* s = DBaddString(o, 0, 0, 0);
            if (!s) return false;
            for (const FigPoint& p : e.points) {
                const double xyz[3] = {p.x, p.y, 0};
                if (!DBaddPointExisting(s, xyz, p.link, 0, 0, 0, 0, 0)) return false;
            }
        } else if (e.kind == FigElement::Text) {
            // A text element is placed by its first point alone and must have at least one.
            const FigPoint& p = e.points.front();
            if (!DBaddText(o, 0, p.x, p.y, 0, static_cast<float>(e.angle), 0.0f, 0, e.font, e.size, 0, e.text.c_str(),
                           nullptr, 0, e.mode))
                return false;
        }
    }
    return true;
}

// Builds the new plan under a free name beside the old one and touches the old one only when every
// glyph is written. A failure on the way thus leaves the table loaded before in force.
int commit(WorkFile* ctx, const char* name, const std::string& path, int segment, int set, bool clear,
           const GlyphTable& table, bool geometry) {
    DBSegment* seg = DBsegmentFromID(ctx, segment);
    if (!seg) seg = DBaddSegment(ctx, segment);
    if (!seg) return ERR_NO_SEGMENT_CREATED;
    // Looked up before the new plan is added, so that this can only be the plan of the earlier
    // load.
    DBPlan* old = DBplanOfSegmentByName(seg, name);
    std::string directory = geometry ? (std::string(name).find('\\') != std::string::npos ? "" : "Text\\") : "TEXT\\";
    DBPlan* plan = DBaddPlan(seg, table_freePlanName(seg, name).c_str(), 1, 0, 0, 1, 1, 1, directory.c_str(), 1, 0, 0,
                             -2, geometry ? "SYM" : "", 0.0000000625);
    if (!plan) {
        SYSmessageEx(ctx, "PARS", 8, MSG_REPORT, nullptr, name);
        return 1;
    }
    if (geometry) {
        // The set number serves as both name and value of the record: set 3 gives "3" with length
        // 2, NUL included. Set 0 gives empty text with length 1.
        std::string number = set ? std::to_string(set) : std::string();
        DBaddInformationRecord(plan, number.c_str(), number.c_str(), static_cast<int>(number.size() + 1));
    }
    for (const Glyph& g : table.glyphs)
        if (!writeGlyph(plan, set, g)) {
            // Deleting the plan also takes away the glyphs already written to it.
            DBdeletePlan(plan);
            SYSmessageEx(ctx, "PARS", 3, MSG_REPORT, nullptr, path.c_str(), g.code);
            return ERR_SYNTAX_TABLE;
        }
    // The new plan is handed over because it already stands in the segment being cleared. After
    // clearing, old must not be used again, so table_replacePlan gets null in its place.
    if (clear) table_clearSegment(ctx, segment, false, plan);
    table_replacePlan(clear ? nullptr : old, plan, name);
    SYSmessageEx(ctx, "PARS", 9, MSG_REPORT, nullptr, path.c_str(),
                 geometry ? static_cast<int>(table.glyphs.size()) : table.characterLines);
    return 0;
}

} // namespace

// Reads and parses the whole file before commit touches the segment, so an unreadable or faulty
// file changes nothing there. The notes of the parser are shown only when parsing succeeded.
int table_loadCharWidths(WorkFile* ctx, const char* name, int segment, int set, bool clear) {
    std::string path, bytes;
    if (!readTableFile(ctx, "PLM$TABLES_CHAR", 9, name, ".DAT", false, path, bytes)) {
        SYSmessageEx(ctx, "PARS", 7, MSG_REPORT, nullptr, name);
        return ERR_OPEN_INPUT;
    }
    GlyphTable table;
    TableError error;
    if (!parseWidthTable(path, bytes, table, error)) {
        reportTableError(ctx, error);
        return ERR_SYNTAX_TABLE;
    }
    reportTableNotes(ctx, table.notes);
    return commit(ctx, name, path, segment, set, clear, table, false);
}

// Works like table_loadCharWidths but on a ".SYM" file, and the parser is also given the set. The
// true passed to commit selects the directory rule, the "SYM" mark, the set record and the count
// of glyphs in the final message.
int table_loadCharGeometry(WorkFile* ctx, const char* name, int segment, int set, bool clear) {
    std::string path, bytes;
    if (!readTableFile(ctx, "PLM$TABLES_CHAR", 9, name, ".SYM", false, path, bytes)) {
        SYSmessageEx(ctx, "PARS", 7, MSG_REPORT, nullptr, name);
        return ERR_OPEN_INPUT;
    }
    GlyphTable table;
    TableError error;
    if (!parseGeometryTable(path, bytes, set, table, error)) {
        reportTableError(ctx, error);
        return ERR_SYNTAX_TABLE;
    }
    return commit(ctx, name, path, segment, set, clear, table, true);
}

} // namespace tervalo::tables
