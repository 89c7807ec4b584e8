// The working tables of one style conversion (colours, dash patterns, bundles and styles of the style file)
// and the style tables of the external database that the conversion and the log import fill.
//
// Indices of the working tables count from 0 and -1 means "none"; in the database colours and patterns count
// from 1. Every statement runs through the command SQLquery on the named connection: text values are bound
// parameters ("PARAM/"), numbers are written in decimal, and table and column names are fixed or checked.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core.h"

namespace spezial::xtc {

constexpr int kMaxColours = 256;
constexpr int kMaxPatterns = 80;
constexpr int kMaxTextBundles = 1500;
constexpr int kMaxLineBundles = 1500;
constexpr int kMaxLineStyles = 15000;
constexpr int kMaxTextStyles = 15000;
constexpr int kMaxAreaStyles = 5000;
constexpr int kMaxPointStyles = 40000;
constexpr int kNameSize = 10; // names hold 9 characters
constexpr const char* kNoName = "   ";

struct XtcColour {
    char name[kNameSize];
    int id;
    int red, green, blue;
    int isNew;
};
struct XtcPattern {
    char name[20];
    char format[80];
    int isNew;
};
struct XtcTextBundle {
    char name[kNameSize];
    int id;
    double size, aspect;
};
struct XtcLineBundle {
    char name[kNameSize];
    int id;
    int pattern;
    int width;
};
struct XtcLineStyle {
    char name[kNameSize];
    int id;
    int bundle;
    int colour;
};
struct XtcTextStyle {
    char name[kNameSize];
    int id;
    int bundle;
    int colour;
};
struct XtcAreaStyle {
    char name[kNameSize];
    int id;
    int fill;
    int outline;
};
struct XtcPointStyle {
    char name[kNameSize];
    char symbol[40];
    int id;
    double factor;
    int colour;
};

struct XtcVariableTables {
    XtcColour col[kMaxColours];
    int ncol = 0;
    XtcPattern pattern[kMaxPatterns];
    int npattern = 0;
    XtcTextBundle* tbt = nullptr;
    int ntbt = 0;
    XtcLineBundle* lbt = nullptr;
    int nlbt = 0;
    XtcLineStyle* glt = nullptr;
    int nglt = 0;
    XtcTextStyle* gtt = nullptr;
    int ngtt = 0;
    XtcAreaStyle* gat = nullptr;
    int ngat = 0;
    XtcPointStyle* gpt = nullptr;
    int ngpt = 0;
};

// Allocates the six large tables zero-filled; false without memory (nothing stays allocated).
bool xtc_allocateTables(XtcVariableTables& t);
void xtc_releaseTables(XtcVariableTables& t);

// Copies a name into a name field, cut to its room.
void xtc_setName(char* field, std::size_t room, const char* name);

int xtc_numericId(const char* reference);
int get_col(WorkFile* ctx, int trace, const char* reference, XtcColour* col, int* count);
int get_txt(WorkFile* ctx, int trace, const char* reference, const XtcTextBundle* tbt, int count);
int get_lbt(WorkFile* ctx, const char* reference, const XtcLineBundle* lbt, int count);
int get_glt(WorkFile* ctx, const char* reference, const XtcLineStyle* glt, int count);
int xtc_firstSameColour(const XtcColour* col, int index);
// The index for a new colour. Numbers that stored rows hold beyond the run read at the start (a gap in the
// numbering) are never given again: unnamed placeholders that match no colour take their indices. -1 when the
// table is full.
int xtc_newColourIndex(XtcColour* col, int* count);
int get_styleentry(WorkFile* ctx, const char* reference, int trace, const XtcVariableTables& t, int* kind,
                   int* index);
int exec_sh(WorkFile* ctx, const char* line, int trace, XtcVariableTables& t);
void del_var(const char* name, XtcVariableTables& t);
int xtc_lineWidth(double pixelSize, int width);
int xtc_scanSytInsert(const char* line, char* first, char* fifth);
int xtc_scanShAssign(const char* line, char* name, int* number);

// ---- Colours and patterns ----
int xtc_colourById(int id, int* red, int* green, int* blue);
int xtc_percentToByte(double percent);
int xtc_byteToPercent(int value);
void xtc_patternDashText(const char* format, char* out);
int xtc_loadColour(WorkFile* ctx, const char* connection, int number, int* red, int* green, int* blue);
int xtc_loadPattern(WorkFile* ctx, const char* connection, int number, char* name, char* format);
// Loads the stored colours and patterns into the tables; 1 after a table overflow (reported).
int xtc_loadColoursAndPatterns(WorkFile* ctx, const char* connection, XtcVariableTables& t);
int xtc_storeNewColours(WorkFile* ctx, const char* connection, XtcColour* col, int count);
int xtc_storeNewPatterns(WorkFile* ctx, const char* connection, XtcPattern* pattern, int count);

// ---- The access convention of the style tables ----
struct XtcAnswer {
    bool ran = false;       // a text came back
    std::string text;       // rows separated by line feeds, values by blanks
    std::string dispatched; // the command text as it was dispatched
};
// Runs `statement` (with "?" markers for `values`) through SQLquery; reads carry /NOQ.
// A text size or aspect as the style tables store it: three decimals.
std::string xtc_threeDecimals(double v);
// A working-table index as the database counts it (from 1); "none" (-1) stays.
int xtc_plusOne(int index);

XtcAnswer xtc_sql(WorkFile* ctx, const char* connection, const std::string& statement,
                  const std::vector<std::string>& values, bool read);
// The first row's blank-separated words.
std::vector<std::string> xtc_firstRow(const std::string& text);
// True for a plain name of letters, digits and underscores.
bool xtc_isPlainName(const char* name);
// Runs a statement that nobody examines (the emptying of the tables); the dispatch result is released.
CommandResult xtc_runSql(WorkFile* ctx, const char* connection, const char* statement);

int xtc_selectMax(WorkFile* ctx, const char* connection, const char* table, const char* column);
int xtc_symNrInUse(WorkFile* ctx, const char* connection, int number);
int xtc_symRowExists(WorkFile* ctx, const char* connection, const char* style, const char* klasse,
                     const char* element, int scale, int dky);
int AddSym(WorkFile* ctx, const char* connection, const char* style, const char* klasse, const char* element,
           int symbol, int scale, int dky, int dka, int colour, int width, int pattern, int areaColour,
           int elementType, double textSize, double textAspect, int trace);
int xtc_subSymExists(WorkFile* ctx, const char* connection, const char* style, const char* klasse,
                     const char* element, int scale, int subcode);
int xtc_getSubSym(WorkFile* ctx, const char* connection, const char* style, const char* klasse,
                  const char* element, int scale, int subcode);
int xtc_insertSubSym(WorkFile* ctx, const char* connection, const char* style, const char* klasse,
                     const char* element, int scale, int key, int sym, int subcode, int subsym, int trace);
void xtc_insertModifiedSymbol(WorkFile* ctx, const char* connection, const char* style, const char* klasse,
                              const char* element, int scale, int subcode, int subsym);

} // namespace spezial::xtc
