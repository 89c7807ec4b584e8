// The lexical toolkit of the XTC style files and the readers of their statements.
//
// A style file is read line by line (at most 511 characters); a statement whose parentheses do not balance
// on its first line goes on over the following lines (the statement gathering). Texts are compared over their
// trimmed length: trailing characters of code 32 or below never count. Every message goes to the session
// console; the line number printed is `xtc_lineNumber`, which every pass over the file resets and counts.
#pragma once

#include <cstdio>

#include "core.h"

namespace spezial::xtc {

constexpr int kLineSize = 512;
constexpr int kStatementSize = 8192;
constexpr int kStatementMax = 8190;
constexpr int kFieldSize = 80;
constexpr int kSectorPoints = 256;

// The number of the style-file line read last.
extern int xtc_lineNumber;

// Prints on the session console.
void xtc_print(WorkFile* ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The integer value of a text: leading blanks, one sign, then the leading digits; 0 without them.
int xtc_atoi(const char* text);

int xtc_trimmedLength(const char* text);
int xtc_equalsIgnoreCase(const char* a, const char* b);
int xtc_toggle(int flag);
int xtc_indexOf(char c, const char* text);
int xtc_findKeyword(int anchored, const char* keyword, const char* line, int* position);
// Both copy at most kFieldSize - 1 characters.
int xtc_copyUntil(char* out, const char* text, char stop);
int xtc_copyBetween(char* out, const char* text, char open, char close);
int xtc_getField(int n, char separator, const char* buffer, int first, int last, int capacity, char* out);
int xtc_getBracedField(int n, char separator, const char* buffer, int first, int last, int capacity,
                       char* out);
int xtc_appendRange(char* statement, int length, const char* text, int first, int last);
int xtc_parenthesesBalanced(const char* buffer, int last);
void xtc_dumpBuffer(WorkFile* ctx, const char* label, const char* buffer, int first, int last);
// Gathers the statement that begins at `position` of `line` into `buffer` (kStatementSize bytes), reading
// continuation lines from the file while its parentheses do not balance. 0 done, 1 failed.
int xtc_gatherStatement(std::FILE* file, const char* line, int position, char* buffer);

int scan_xy(WorkFile* ctx, const char* buffer, int position, double* x, double* y);
int scan_units(WorkFile* ctx, const char* buffer, int position, double* factor);
int scan_sectorkenn(WorkFile* ctx, const char* buffer, int position, char* word);
int xtc_sectorKind(WorkFile* ctx, const char* word);
int scan_sector(WorkFile* ctx, double scale, std::FILE* file, const char* line, int position, double* x,
                double* y, int* count, int* kind, int* clockwise);

// ---- Statement readers; every output text has room for kFieldSize bytes ----
int scan_color(WorkFile* ctx, const char* line, char* name, int* red, int* green, int* blue);
int scan_tbt(WorkFile* ctx, const char* line, char* name, char* size, char* aspect);
int xtc_lbtHasPattern(WorkFile* ctx, const char* line);
int scan_pattern(WorkFile* ctx, const char* line, char* patternName, char* dashes);
int scan_lbt(WorkFile* ctx, const char* line, char* name, char* patternName, char* width);
int scan_glt(WorkFile* ctx, const char* line, char* name, char* field4, char* field5);
int scan_gtt(WorkFile* ctx, const char* line, char* name, char* field4, char* field5);
int scan_gat(WorkFile* ctx, const char* line, char* name, char* field10, char* field7, int* flag4,
             int* flag9);
int scan_gpt(WorkFile* ctx, std::FILE* file, const char* line, int position, char* field11, char* field10);
int scan_crsrst(WorkFile* ctx, std::FILE* file, const char* line, int position, char* f2, char* f3, char* f4,
                char* f5, char* f6, char* f7, char* f11, int* substyle);
int scan_name(WorkFile* ctx, const char* line, int position, char* name);
int scan_symtxt(WorkFile* ctx, const char* line, int position, char* text);
int scan_scale(WorkFile* ctx, std::FILE* file, const char* line, int position, char* name, double* scale);
int scan_sid(WorkFile* ctx, const char* line, int position, char* id);

// Forgets the fields that scan_crsrst remembers between calls.
void xtc_resetCrsrst();

} // namespace spezial::xtc
