// The loaders of the symbology tables behind LoadTable: signature tables into a signature slot, symbol tables
// and libraries into segments 65534 and 65509, sheet headers into 65528, character tables into 65532, the
// attribute-text table into 65527.
//
// Every loader reads its whole table first (the parsers of tables/format); only a table that has read without
// an error goes into the work file, so a failed load leaves the table in force that was loaded before. The
// clearing that LoadTable asks for therefore happens inside the loaders, after the read (`clear`).
#pragma once

#include <string>

#include "core.h"
#include "table_input.h"

namespace tervalo::tables {

constexpr int SEG_ATX_TABLES = 65527;
constexpr int SEG_SHEET_HEADERS = 65528;
constexpr int SEG_SYMBOL_LIBRARIES = 65509;
constexpr int SEG_DETAIL_TABLES = 65508;
constexpr int ERR_SYNTAX_TABLE = 454;

// Reads a table found along the path variable `variable` (standard directory `kind`) with the default
// extension; `next` takes the file after `path` along the path (INCLUDE DEF). False when none opens.
bool readTableFile(WorkFile* ctx, const char* variable, int kind, const std::string& name, const char* extension,
                   bool next, std::string& path, std::string& bytes);
IncludeOpener tableIncludeOpener(WorkFile* ctx, const char* variable, int kind, const char* extension);

// Shows a table error with file and line (section "TABLES" 1, or 2 without a line).
void reportTableError(WorkFile* ctx, const TableError& error);
void reportTableNotes(WorkFile* ctx, const std::vector<TableNote>& notes);

// The loaders answer 0, or the core error number that LoadTable prints with the table's name (415 no file,
// 454 a table that does not read, 116/102/1 a plan that cannot be made).
// Signature tables: `slots` one or two slots (second < 0: none); `clear` empties them first.
int table_loadSignatures(WorkFile* ctx, const char* name, int slot, int secondSlot, bool clear);
int table_loadSymbols(WorkFile* ctx, const char* name, int base, bool clear);
int table_loadSymbolLibrary(WorkFile* ctx, const char* name, int base, bool clear);
int table_loadSheetHeader(WorkFile* ctx, const char* name, bool clear);
int table_loadCharWidths(WorkFile* ctx, const char* name, int segment, int set, bool clear);
int table_loadCharGeometry(WorkFile* ctx, const char* name, int segment, int set, bool clear);
int table_readAtxTable(WorkFile* ctx, const char* name);

// The table-name list of a signature slot, and the same with `name` appended (after a comma).
std::string table_slotNames(WorkFile* ctx, int slot);
void table_appendSlotName(WorkFile* ctx, int slot, const std::string& name);
// Reads an RUZ plan into `segment` through the "RUZ" converter; the plan of `replace` (none allowed) goes when
// the new one stands, the whole segment with `clear`.
int table_loadThroughRuz(WorkFile* ctx, const char* fullPath, int segment, const std::string& replace, bool clear);

// The plan a table file gives: its name without folder and extension.
std::string table_planNameOf(const std::string& name);
// A plan name of the segment that is free: `name`, else "name(2)", "name(3)" ... (names are unique per segment).
std::string table_freePlanName(DBSegment* segment, const std::string& name);
// Puts a filled plan in the place of the plan of its final name: `old` (none allowed) goes, `fresh` takes `name`.
void table_replacePlan(DBPlan* old, DBPlan* fresh, const std::string& name);

// Deletes every object and plan of a segment (and the segment with `segmentToo`); a missing one is left alone.
void table_clearSegment(WorkFile* ctx, int number, bool segmentToo, DBPlan* keep = nullptr);
// Removes `name` (case-blind) from a comma-separated list in place; answers its position from 0, or -1.
int table_removeNameFromList(std::string& list, const std::string& name);

} // namespace tervalo::tables
