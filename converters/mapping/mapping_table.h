// Mapping tables ("logfiles"): small text files of rows of words that map the words of a foreign
// format (a class, a level and style, a layer, an EPSG code) onto work-file keys and back.
//
// The caller owns the MappingTable record; the library owns the rows and words hanging from it.
// State and lifecycle: maptab_open* -> lookups (which may move the found row to the front) and
// appends (written to the file at once, or kept pending when the file cannot be written) ->
// maptab_close (writes what is still pending, frees the rows). After close the record must be
// opened again. Library-wide state: the first-free-number start per column 0..12 and the flag
// "a table was loaded since the last search", shared by all tables and guarded by a lock.
//
// Row files: one row per line whose first byte is above 32; words separated by blanks (and tabs
// when `tabsSeparate`), commas ending a word; "..." quotes a word; a lone "-" is no word; a row
// keeps at most 99 words.
#pragma once

#include <cstdint>
#include <type_traits>

#include "types.h"

namespace tervalo::converters::mapping {

constexpr int MAPTAB_MAX_WORDS = 99;

struct MappingRow {
    MappingRow* next;
    MappingRow* prev;
    int pending;   // appended but not yet in the file
    int wordCount; // 0 .. 99
    char** words;  // wordCount + 1 entries, the last null; column 0 is the keyword
};

struct MappingTable {
    unsigned char moveToFront;
    char* fileName; // owned copy; a ";"-separated candidate list
    MappingRow* firstRow;
    WorkFile* ctx;
    unsigned char tabsSeparate;
};

enum MappingValueKind : int {
    MAPTAB_TEXT = 1,
    MAPTAB_INT = 2,
    MAPTAB_DOUBLE = 3,
    MAPTAB_SHORT_LIST = 4,
    MAPTAB_INT_LIST = 5,
};

struct MappingValue {
    const char* text;
    int32_t intValue;
    double doubleValue;
    int kind;
    const int16_t* shortList;
    const int32_t* intList;
    int listCount;
};

// ---- Opening, closing, writing ----
void maptab_open(MappingTable* table, const char* fileName, WorkFile* ctx);
void maptab_openTabs(MappingTable* table, const char* fileName, WorkFile* ctx, int tabsSeparate);
void maptab_openEx(MappingTable* table, const char* fileName, WorkFile* ctx, int tabsSeparate,
                   int moveToFront);
void maptab_load(MappingTable* table, const char* fileName);
MappingTable* maptab_close(MappingTable* table);
// Takes the row: links it at the end and writes it to the file at once (or keeps it pending). A row that
// the file could not give back as the same words (a line break, a double quote where the reader takes it for
// quoting, a row longer than a read line) is reported, freed and not written: answers 1; else 0.
int maptab_appendRow(MappingTable* table, MappingRow* row);
// Builds a row from `count` values (1..15) and appends it; answers the row, none when it was refused.
MappingRow* maptab_addRow(MappingTable* table, const MappingValue* values, int count);
// A row made by the caller for maptab_appendRow: `count` words, copied (a null word stays null).
MappingRow* maptab_newRow(const char* const* words, int count);
void maptab_dump(MappingTable* table);
int maptab_firstFreeNumber(MappingTable* table, int column);

// The fixed-arity adders of the converters: maptab_addRow1 (t, v1) ... maptab_addRow15.
template <class... V> MappingRow* maptab_addRowN(MappingTable* table, const V&... v) {
    static_assert(sizeof...(V) >= 1 && sizeof...(V) <= 15, "1 to 15 values");
    const MappingValue values[] = {v...};
    return maptab_addRow(table, values, static_cast<int>(sizeof...(V)));
}
#define TERVALO_MAPTAB_ADDROW(n)                                                                             \
    template <class... V> MappingRow* maptab_addRow##n(MappingTable* table, const V&... v) {                 \
        static_assert(sizeof...(V) == n, "maptab_addRow" #n " takes " #n " values");                         \
        return maptab_addRowN(table, v...);                                                                  \
    }
TERVALO_MAPTAB_ADDROW(1)
TERVALO_MAPTAB_ADDROW(2)
TERVALO_MAPTAB_ADDROW(3)
TERVALO_MAPTAB_ADDROW(4)
TERVALO_MAPTAB_ADDROW(5)
TERVALO_MAPTAB_ADDROW(6)
TERVALO_MAPTAB_ADDROW(7)
TERVALO_MAPTAB_ADDROW(8)
TERVALO_MAPTAB_ADDROW(9)
TERVALO_MAPTAB_ADDROW(10)
TERVALO_MAPTAB_ADDROW(11)
TERVALO_MAPTAB_ADDROW(12)
TERVALO_MAPTAB_ADDROW(13)
TERVALO_MAPTAB_ADDROW(14)
TERVALO_MAPTAB_ADDROW(15)
#undef TERVALO_MAPTAB_ADDROW

// ---- Values and cells ----
MappingValue* maptab_textValue(MappingValue* value, const char* text);
MappingValue* maptab_intValue(MappingValue* value, int32_t number);
MappingValue* maptab_longValue(MappingValue* value, long number);
MappingValue* maptab_doubleValue(MappingValue* value, double number);
MappingValue* maptab_shortListValue(MappingValue* value, int count, const int16_t* list);
MappingValue* maptab_intListValue(MappingValue* value, int count, const int32_t* list);
// The cell text of a value into a buffer of `size` bytes (cut to fit); answers its full length.
int maptab_formatValue(const MappingValue* value, char* buffer, int size);
int maptab_valueLength(const MappingValue* value);
int maptab_compareValue(const MappingValue* value, const char* cell);
int maptab_formatShortList(int count, const int16_t* list, char* buffer, int size);
int maptab_formatIntList(int count, const int32_t* list, char* buffer, int size);
bool maptab_hasWildcards(const char* cell);
// "(?i)" + pattern for patterns of five or more characters not yet case-blind (free with Free); else none.
char* maptab_caseBlindPattern(const char* pattern);
void maptab_moveToFront(MappingTable* table, MappingRow* row);

// The regular-expression matcher of pattern cells: `SYSmatchEx(pattern, value, 0)` of the core.
// The library's own is PCRE2 with a match limit, so a table cell cannot hang a conversion.
using MappingMatcher = int (*)(const char* pattern, const char* value, int wildcards);
void maptab_setMatcher(MappingMatcher matcher);
int maptab_defaultMatcher(const char* pattern, const char* value, int wildcards);

// ---- Keyed lookups: keyword in column 0 plus key columns, best match ----
MappingRow* maptab_findKeyedRow(MappingTable* t, const char* keyword, int column, const char* value);
MappingRow* maptab_findKeyedRow2(MappingTable* t, const char* keyword, int c1, const char* pattern1,
                                 int cLast, const char* last);
MappingRow* maptab_findKeyedRow4(MappingTable* t, const char* keyword, int c1, const char* pattern1, int c2,
                                 const char* text2, int c3, long int3, int cLast, const char* last);
MappingRow* maptab_findKeyedRow5(MappingTable* t, const char* keyword, int c1, const char* pattern1, int c2,
                                 const char* text2, int c3, long int3, int c4, long int4, int cLast,
                                 const char* last);
MappingRow* maptab_findKeyedRowRanges(MappingTable* t, const char* keyword, int c1, const char* pattern1,
                                      int c2, const char* text2, int c3, const char* text3, int c4, long int4,
                                      int lo5, int hi5, double x5, int lo6, int hi6, double x6, int cLast,
                                      const char* last);

// ---- Exact lookups: every condition holds, first row in list order ----
struct MappingCondition {
    enum Kind { T, I, R, IR, L, V } kind;
    int column;
    int column2; // high column of R and IR
    const char* text;
    long integer;
    double x;
    int listCount;
    const int16_t* list;
    MappingValue value;
};
inline MappingCondition maptabT(int c, const char* t) {
    return {MappingCondition::T, c, 0, t, 0, 0, 0, nullptr, {}};
}
inline MappingCondition maptabI(int c, long i) {
    return {MappingCondition::I, c, 0, nullptr, i, 0, 0, nullptr, {}};
}
inline MappingCondition maptabR(int lo, int hi, double x) {
    return {MappingCondition::R, lo, hi, nullptr, 0, x, 0, nullptr, {}};
}
inline MappingCondition maptabIR(int lo, int hi, long n) {
    return {MappingCondition::IR, lo, hi, nullptr, n, 0, 0, nullptr, {}};
}
inline MappingCondition maptabL(int c, int n, const int16_t* l) {
    return {MappingCondition::L, c, 0, nullptr, 0, 0, n, l, {}};
}
inline MappingCondition maptabV(int c, const MappingValue& v) {
    return {MappingCondition::V, c, 0, nullptr, 0, 0, 0, nullptr, v};
}
// The engine of every member below; texts compare case-blind when `caseBlind`.
MappingRow* maptab_findRowWhere(MappingTable* t, const MappingCondition* conditions, int count,
                                bool caseBlind = false);

#define TERVALO_MAPTAB_FIND(name, params, ...)                                                               \
    inline MappingRow* name params {                                                                         \
        const MappingCondition c[] = {__VA_ARGS__};                                                          \
        return maptab_findRowWhere(t, c, static_cast<int>(sizeof c / sizeof *c));                            \
    }
using L16 = const int16_t*;
TERVALO_MAPTAB_FIND(maptab_findRow, (MappingTable * t, int c1, const char* t1), maptabT(c1, t1))
inline MappingRow* maptab_findRow2(MappingTable* t, int c1, const char* t1, int c2, const char* t2) {
    const MappingCondition c[] = {maptabT(c1, t1), maptabT(c2, t2)};
    return maptab_findRowWhere(t, c, 2, true);
}
TERVALO_MAPTAB_FIND(maptab_findRowTTT,
                    (MappingTable * t, int c1, const char* t1, int c2, const char* t2, int c3,
                     const char* t3),
                    maptabT(c1, t1), maptabT(c2, t2), maptabT(c3, t3))
TERVALO_MAPTAB_FIND(maptab_findRowTTTT,
                    (MappingTable * t, int c1, const char* t1, int c2, const char* t2, int c3, const char* t3,
                     int c4, const char* t4),
                    maptabT(c1, t1), maptabT(c2, t2), maptabT(c3, t3), maptabT(c4, t4))
TERVALO_MAPTAB_FIND(maptab_findRowTTTI,
                    (MappingTable * t, int c1, const char* t1, int c2, const char* t2, int c3, const char* t3,
                     int c4, long i4),
                    maptabT(c1, t1), maptabT(c2, t2), maptabT(c3, t3), maptabI(c4, i4))
TERVALO_MAPTAB_FIND(maptab_findRowTTTII,
                    (MappingTable * t, int c1, const char* t1, int c2, const char* t2, int c3, const char* t3,
                     int c4, long i4, int c5, long i5),
                    maptabT(c1, t1), maptabT(c2, t2), maptabT(c3, t3), maptabI(c4, i4), maptabI(c5, i5))
TERVALO_MAPTAB_FIND(maptab_findRowTTIII,
                    (MappingTable * t, int c1, const char* t1, int c2, const char* t2, int c3, long i3,
                     int c4, long i4, int c5, long i5),
                    maptabT(c1, t1), maptabT(c2, t2), maptabI(c3, i3), maptabI(c4, i4), maptabI(c5, i5))
TERVALO_MAPTAB_FIND(maptab_findRowTTTTIRR,
                    (MappingTable * t, int c1, const char* t1, int c2, const char* t2, int c3, const char* t3,
                     int c4, const char* t4, int c5, long i5, int lo6, int hi6, double x6, int lo7, int hi7,
                     double x7),
                    maptabT(c1, t1), maptabT(c2, t2), maptabT(c3, t3), maptabT(c4, t4), maptabI(c5, i5),
                    maptabR(lo6, hi6, x6), maptabR(lo7, hi7, x7))
TERVALO_MAPTAB_FIND(maptab_findRowTI, (MappingTable * t, int c1, const char* t1, int c2, long i2),
                    maptabT(c1, t1), maptabI(c2, i2))
TERVALO_MAPTAB_FIND(maptab_findRowTII,
                    (MappingTable * t, int c1, const char* t1, int c2, long i2, int c3, long i3),
                    maptabT(c1, t1), maptabI(c2, i2), maptabI(c3, i3))
TERVALO_MAPTAB_FIND(maptab_findRowTIII,
                    (MappingTable * t, int c1, const char* t1, int c2, long i2, int c3, long i3, int c4,
                     long i4),
                    maptabT(c1, t1), maptabI(c2, i2), maptabI(c3, i3), maptabI(c4, i4))
TERVALO_MAPTAB_FIND(maptab_findRowTIIII,
                    (MappingTable * t, int c1, const char* t1, int c2, long i2, int c3, long i3, int c4,
                     long i4, int c5, long i5),
                    maptabT(c1, t1), maptabI(c2, i2), maptabI(c3, i3), maptabI(c4, i4), maptabI(c5, i5))
TERVALO_MAPTAB_FIND(maptab_findRowTIIIT,
                    (MappingTable * t, int c1, const char* t1, int c2, long i2, int c3, long i3, int c4,
                     long i4, int c5, const char* t5),
                    maptabT(c1, t1), maptabI(c2, i2), maptabI(c3, i3), maptabI(c4, i4), maptabT(c5, t5))
TERVALO_MAPTAB_FIND(maptab_findRowTVIIIV,
                    (MappingTable * t, int c1, const char* t1, int c2, MappingValue v2, int c3, long i3,
                     int c4, long i4, int c5, long i5, int c6, MappingValue v6),
                    maptabT(c1, t1), maptabV(c2, v2), maptabI(c3, i3), maptabI(c4, i4), maptabI(c5, i5),
                    maptabV(c6, v6))
TERVALO_MAPTAB_FIND(maptab_findRowTL, (MappingTable * t, int c1, const char* t1, int c2, int n2, L16 l2),
                    maptabT(c1, t1), maptabL(c2, n2, l2))
TERVALO_MAPTAB_FIND(maptab_findRowTIL,
                    (MappingTable * t, int c1, const char* t1, int c2, long i2, int c3, int n3, L16 l3),
                    maptabT(c1, t1), maptabI(c2, i2), maptabL(c3, n3, l3))
TERVALO_MAPTAB_FIND(maptab_findRowTILIIR,
                    (MappingTable * t, int c1, const char* t1, int c2, long i2, int c3, int n3, L16 l3,
                     int c4, long i4, int c5, long i5, int lo6, int hi6, long n6),
                    maptabT(c1, t1), maptabI(c2, i2), maptabI(c4, i4), maptabI(c5, i5),
                    maptabIR(lo6, hi6, n6), maptabL(c3, n3, l3))
TERVALO_MAPTAB_FIND(maptab_findRowTIIL,
                    (MappingTable * t, int c1, const char* t1, int c2, long i2, int c3, long i3, int c4,
                     int n4, L16 l4),
                    maptabT(c1, t1), maptabI(c2, i2), maptabI(c3, i3), maptabL(c4, n4, l4))
TERVALO_MAPTAB_FIND(maptab_findRowTLII,
                    (MappingTable * t, int c1, const char* t1, int c2, int n2, L16 l2, int c3, long i3,
                     int c4, long i4),
                    maptabT(c1, t1), maptabI(c3, i3), maptabI(c4, i4), maptabL(c2, n2, l2))
TERVALO_MAPTAB_FIND(maptab_findRowTLI,
                    (MappingTable * t, int c1, const char* t1, int c2, int n2, L16 l2, int c3, long i3),
                    maptabT(c1, t1), maptabI(c3, i3), maptabL(c2, n2, l2))
TERVALO_MAPTAB_FIND(maptab_findRowTLT,
                    (MappingTable * t, int c1, const char* t1, int c2, int n2, L16 l2, int c3,
                     const char* t3),
                    maptabT(c1, t1), maptabT(c3, t3), maptabL(c2, n2, l2))
TERVALO_MAPTAB_FIND(maptab_findRowTIIIL,
                    (MappingTable * t, int c1, const char* t1, int c2, long i2, int c3, long i3, int c4,
                     long i4, int c5, int n5, L16 l5),
                    maptabT(c1, t1), maptabI(c2, i2), maptabI(c3, i3), maptabI(c4, i4), maptabL(c5, n5, l5))
#undef TERVALO_MAPTAB_FIND

// maptab_findRowV6 ... maptab_findRowV10: 6 to 10 (column, value) pairs.
template <class... A> MappingRow* maptab_findRowVn(MappingTable* t, A... pairs) {
    static_assert(sizeof...(A) % 2 == 0, "pairs of column and value");
    MappingCondition c[sizeof...(A) / 2];
    int k = 0;
    int col = 0;
    (
        [&](const auto& a) {
            if constexpr (std::is_integral_v<std::decay_t<decltype(a)>>)
                col = static_cast<int>(a);
            else
                c[k++] = maptabV(col, a);
        }(pairs),
        ...);
    return maptab_findRowWhere(t, c, k);
}
#define TERVALO_MAPTAB_V(n)                                                                                  \
    template <class... A> MappingRow* maptab_findRowV##n(MappingTable* t, A... pairs) {                      \
        static_assert(sizeof...(A) == 2 * n, "maptab_findRowV" #n " takes " #n " (column, value) pairs");    \
        return maptab_findRowVn(t, pairs...);                                                                \
    }
TERVALO_MAPTAB_V(6)
TERVALO_MAPTAB_V(7)
TERVALO_MAPTAB_V(8)
TERVALO_MAPTAB_V(9)
TERVALO_MAPTAB_V(10)
#undef TERVALO_MAPTAB_V

} // namespace tervalo::converters::mapping
