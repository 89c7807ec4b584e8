// The symbols of an XTC style file, made in three passes over the file: raw symbols in millimetres with
// provisional keys into the working tables (plan "rohsym"), scaled copies labelled with the identifier of
// their point style (plan "scalesym"), and the real symbols with new drawing keys and symbol numbers (plan
// "stylesym" of the symbol segment), each key recorded in the style tables.
#pragma once

#include <cstdio>

#include "common/xtc_info.h"
#include "core.h"
#include "edit.h"
#include "xtc/xtc_scan.h"
#include "xtc/xtc_tables.h"

namespace spezial::xtc {

constexpr int kMaxSegments = 50;

// One part of a symbol definition.
struct XtcGeometrySegment {
    int areaStyle;  // index into the area styles, -1 none
    int textStyle;  // index into the text styles, -1 none
    int lineStyle;  // index into the line styles, -1 none
    int partKind;   // 1 boundary, 2 symbol line, 3 symbol area, 4 symbol text
    int sectorKind; // 1 polygon or line, 2 arc, 3 circle
    int clockwise;
    int count;
    double x[kSectorPoints];
    double y[kSectorPoints];
    char text[kFieldSize];
    double textSize;
    int justification;
};

int addXTCSymbol(WorkFile* ctx, DBPlan* plan, double factor, const char* name,
                 const XtcGeometrySegment* segments, int count);
void genSymLine(WorkFile* ctx, double factor, DBObject* object, int dky, int dka, int partKind,
                int sectorKind, int clockwise, const double* x, const double* y, int count);
void genSymText(WorkFile* ctx, double factor, DBObject* object, int dky, int dka, const double* x,
                const double* y, int count, const char* text, double size, int justification);
// The text mode of a justification (vertical digit, horizontal digit).
int xtc_textMode(int justification);

int xtc_makeRawSymbols(WorkFile* ctx, std::FILE* file, DBPlan* plan, double factor,
                       const XtcVariableTables& t, int trace);
int xtc_makeScaledSymbols(WorkFile* ctx, std::FILE* file, DBPlan* raw, DBPlan* scaled, double a, double b,
                          int trace);
int xtc_makeRealSymbols(WorkFile* ctx, const char* connection, const char* style, std::FILE* file,
                        DBPlan* scaled, DBPlan* check, DBPlan* symbols, int firstDky, int firstSymbol,
                        const XtcVariableTables& t, int trace);

int xtc_compareSymbol(WorkFile* ctx, DBPlan* symbols, int number, DBObject* fresh, const char* description);
int xtc_sameString(DBString* a, DBString* b, double tolerance);
void xtc_dumpObjectStrings(WorkFile* ctx, DBObject* object);
void xtc_getStringKeys(DBString* string, int* dky, int* dka);
void xtc_getTextKey(DBText* text, int* dky);
void xtc_setStringDka(DBString* string, int dka);
void xtc_setTextDky(DBText* text, int dky);

} // namespace spezial::xtc
