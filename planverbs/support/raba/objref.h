// objref: lists of handle texts and numbers given as switch values, comma lists, point records and a simple
// text prompt, shared by the network, outline, area and construction commands.
//
// A handle text ("PTR_%lx", lower-case hex as written by the commands) is valid only within the running
// session; every one is checked against the core's live-handle registry before it is handed out.
// Parsed lists are arrays of the core allocator (`Calloc`), freed by the caller with `Free` (text arrays with
// `objref_freeTextArray`). The separator of every list is "," alone; one bad item fails the whole list.
#pragma once

#include "core.h"

// Every list parser: false for a NULL text; true with no array and count 0 for an empty text or one without
// tokens; error 407 and false when memory is short.
bool objref_parsePtrList(WorkFile* ctx, const char* text, DBItem*** items, int* count) noexcept;
bool objref_parseShortList(WorkFile* ctx, const char* text, int16_t** values, int* count) noexcept;
bool objref_parseIntList(WorkFile* ctx, const char* text, int** values, int* count) noexcept;
bool objref_splitList(WorkFile* ctx, const char* text, char*** texts, int* count) noexcept;
// The number of tokens the core's tokeniser yields on a copy of the text.
int objref_countTokens(const char* text, const char* separators) noexcept;
char* objref_dupText(const char* text) noexcept;
void objref_freeTextArray(char*** texts, int count) noexcept;
// "Service" 1 with the argument and the count, then every value as " %x" and a line break; "Service" 2 for
// a NULL array.
void objref_printHexList(WorkFile* ctx, const char* argument, const int* values, int count) noexcept;

void objref_swapPoints(double* a, double* b) noexcept;

// A point record as the area commands sort them: only number, x and y are read.
struct ObjrefPointRecord {
    int32_t number;
    DBPoint* point;
    double x;
    double y;
};
// qsort order: x ascending, then y, then the number; exact comparisons (no tolerance).
int objref_comparePointRecords(const void* a, const void* b) noexcept;

double objref_scaleUp(double x) noexcept;
double objref_scaleDown(double x) noexcept;
int objref_sign(double x) noexcept;

// Prints the message (when a section is given) and reads a line; an empty line, the end of input or exactly
// "#CON", "#con", "#N" or "#n" empties the buffer and answers false.
bool objref_askText(WorkFile* ctx, const char* section, int number, int size, char* buffer) noexcept;
// The answer of objref_askText read with strtod; 0.0 and false when cancelled.
bool objref_askReal(WorkFile* ctx, const char* section, int number, double* value) noexcept;
