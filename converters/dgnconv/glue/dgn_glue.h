// The "DGN" and "EXP" converters' work-file side: reading design files into plans, writing plans and
// object lists as design files, and the attribute export that reads design files and attaches database
// rows to their objects. The format code (format/) never calls the core; this does.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"
#include "dgn_file.h"
#include "mapping_table.h"

namespace tervalo::converters::dgnconv {

// ---- Slots ----
std::intptr_t dgn_readDesignFile(int argc, char** argv, const ConverterDescriptor* descriptor,
                                 const char* planName, const char* directory, int updateFlag, WorkFile* ctx,
                                 const char* fullPath, DBItem* target, int flags, std::intptr_t,
                                 std::intptr_t, std::intptr_t);
std::intptr_t dgn_writePlan(int argc, char** argv, const ConverterDescriptor* descriptor, DBPlan* plan,
                            WorkFile* ctx, const char* fileName, const char* directory, int flags,
                            std::intptr_t);
std::intptr_t dgn_exportObjects(int argc, char** argv, const ConverterDescriptor* descriptor, DBPlan* plan,
                                WorkFile* ctx, DBObject* const* objects, const PlanSettings* settings,
                                int flags, const SegmentSettings*);
std::intptr_t exp_readAttributeExport(int argc, char** argv, const ConverterDescriptor* descriptor,
                                      const char* planName, const char* directory, int updateFlag,
                                      WorkFile* ctx, const char* fullPath, DBItem* target, int flags,
                                      std::intptr_t, std::intptr_t, std::intptr_t);

// ---- Mapping rows of the design-file exchange ----
using mapping::MappingTable;

struct DgnMapResult {
    int dky = 0, dka = 0;
    std::vector<int16_t> keys;
    int ignore = 0;
    int symbol = 0;  // "Symbol" rows: the work-file symbol number
    int further = 0; // "Symbol" rows: column 8
    uint16_t cellName[2] = {0, 0};
};

// Cell values of the rows the exchange adds.
inline mapping::MappingValue dgn_textValue(const char* t) {
    mapping::MappingValue v;
    return *mapping::maptab_textValue(&v, t);
}
inline mapping::MappingValue dgn_intValue(long n) {
    mapping::MappingValue v;
    return *mapping::maptab_longValue(&v, n);
}
inline mapping::MappingValue dgn_realValue(double d) {
    mapping::MappingValue v;
    return *mapping::maptab_doubleValue(&v, d);
}
inline mapping::MappingValue dgn_keyListValue(int n, const int16_t* keys) {
    mapping::MappingValue v;
    return *mapping::maptab_shortListValue(&v, n, keys);
}
// A cell of a row as a number (0 when the row has no such cell).
inline long dgn_cellLong(const mapping::MappingRow* r, int column) {
    return r && column < r->wordCount && r->words[column] ? std::strtol(r->words[column], nullptr, 10) : 0;
}

// The object keys of a level; adds the row "Level" with the first free number when there is none.
std::vector<int16_t> dgn_mapLevel(MappingTable* table, int level);
// "Line", "Circle", "Arc", "Polyline" rows.
DgnMapResult dgn_mapSymbology(MappingTable* table, const char* keyword, int level, int style, int weight,
                              int colour);
DgnMapResult dgn_mapText(MappingTable* table, int level, int style, int weight, int colour, int mode,
                         int size, int font);
DgnMapResult dgn_mapSymbol(MappingTable* table, int level, int style, int weight, int colour,
                           const uint16_t cellName[2]);
// The plan scale of the "Scale" row of a plan (added with 1000 when missing).
double dgn_mapScale(MappingTable* table, const char* planName);
// The DKA of a shape's string from its "Shape" row (added with the fill colour when missing).
int dgn_mapShape(MappingTable* table, int level, int fillColour);
// Splits a key list cell ("12/3", "5 6") into 16-bit keys.
std::vector<int16_t> dgn_parseKeyList(const char* cell);

// The mapping table named by "LOGFILE" (default "dgn.log", ".LOG", below "PLM$PARAMETER"); an empty value
// opens one without a file. The caller closes it with dgn_closeTable.
MappingTable* dgn_openTable(WorkFile* ctx, int argc, char** argv);
void dgn_closeTable(MappingTable* table);

// Rotates (x, y, z) by the unit quaternion of four stored integers; all zero leaves the point alone.
void dgn_rotateByQuaternion(double x, double y, double z, const int32_t q[4], double* ox, double* oy,
                            double* oz);

// The segment of a read that names none: its number from "TYP" (which a full path needs: message 105 of
// "DGN"), else the directory's trailing number, else 150 (message 106); the first segment of that number, or
// a new one made the open segment (*made). False, after the message, when there is none.
bool dgn_segmentForRead(WorkFile* ctx, int argc, char** argv, const char* fullPath, const char* directory,
                        const char* shownPath, DBSegment** segment, int* number, bool* made);

// Shows a format fault of a design file: message 230 + code of "DGN" with path, offset, type and detail.
void dgn_showFormatError(WorkFile* ctx, const std::string& path, const format::DgnError& error);

} // namespace tervalo::converters::dgnconv
