// basic: memory, growable texts, text helpers and the message store.
#pragma once

#include <string_view>
#include <type_traits>

#include "records.h"
#include "types.h"

// ---- Memory ----
TERVALO_CORE void* Malloc(std::size_t size) noexcept;
TERVALO_CORE void* Calloc(std::size_t count, std::size_t size) noexcept;
TERVALO_CORE void* Realloc(void* p, std::size_t size) noexcept;
TERVALO_CORE char* SYSstrdup(const char* text) noexcept;
TERVALO_CORE int MemDump(MemDumpRecord* rec) noexcept;

// ---- Growable texts ----
TERVALO_CORE int SYSmemMerkerMake(MemText* m) noexcept;
TERVALO_CORE MemText SYSmemMerkerMake() noexcept;
TERVALO_CORE void SYSmemMerkerRemove(MemText* m) noexcept;
TERVALO_CORE int SYSmemstrcat(MemText* m, const char* text) noexcept;
TERVALO_CORE int SYSmemstrcpy(MemText* m, const char* text) noexcept;
TERVALO_CORE std::size_t SYSmemstrlen(const MemText* m) noexcept;
TERVALO_CORE int SYSmemMerkerAssertFree(MemText* m, std::size_t bytes) noexcept;
TERVALO_CORE char* SYSmemDetach(MemText* m) noexcept;

// ---- Text helpers ----
TERVALO_CORE int SYSstrcasecmp(const char* a, const char* b) noexcept;
TERVALO_CORE int SYSstrncasecmp(const char* a, const char* b, std::size_t n) noexcept;
TERVALO_CORE const char* SYSstristr(const char* text, const char* part) noexcept;
TERVALO_CORE char* SYSstristr(char* text, const char* part) noexcept;
TERVALO_CORE std::size_t SYSutf8Truncate(char* text, std::size_t size) noexcept;
// Copies into a fixed buffer of `size` bytes, cut at a character boundary; answers the length.
TERVALO_CORE std::size_t SYSstrlcpy(char* dst, const char* src, std::size_t size) noexcept;
// A date text: "dd.mm.yyyy", "dd.mm.yy" (years below 50 are 20yy), "yyyy-mm-dd" or "yyyymmdd". Non-zero for a date
// that exists, with `*number` = year + month/100 + day/10000.
TERVALO_CORE int SYSscandate(const char* text, double* number) noexcept;
// `text` shortened to at most `length` characters into `result` (room: the text's length plus 10 bytes): mode "M"
// keeps both ends around "…", "L" the left part, "R" (default) the right part; below 4 it cuts without "…".
TERVALO_CORE int SYStrim(const char* text, char* result, const char* mode, long length) noexcept;
// In place: typographic quotes, dashes, the ellipsis and fixed blanks become their ASCII forms; the second form also
// turns every character outside Windows-1252 into "?".
TERVALO_CORE char* SYSconvertNoUnicodeIfPossible(char* text) noexcept;
TERVALO_CORE char* SYSconvertNoUnicodeIfPossible2(char* text) noexcept;
// The Unicode code point of a Windows-1252 byte (0 for the five unused bytes), and back (-1 when none).
TERVALO_CORE unsigned SYScp1252ToUnicode(unsigned char byte) noexcept;
TERVALO_CORE int SYSunicodeToCp1252(unsigned codePoint) noexcept;
TERVALO_CORE char* SYSstrtok(char** cursor, const char* delimiters, const char* skip = nullptr) noexcept;
TERVALO_CORE char* SYSstripLeftBlanks(char* text) noexcept;
TERVALO_CORE char* SYSstripRightBlanks(char* text) noexcept;
TERVALO_CORE char* SYSstripLeftBlanksOrTabs(char* text) noexcept;
TERVALO_CORE char* SYSstripRightBlanksOrTabs(char* text) noexcept;

// A value as a result table: rows at "\n", columns at "|" (at TAB when the first row holds none); a missing
// cell is none, an empty value has no rows. The layout of the external query results; free with
// SYSfreeResults. Answers 0.
TERVALO_CORE int SYSstring2resultarray(const char* value, char**** rows, int* rowCount,
                                       int* columnCount) noexcept;
TERVALO_CORE void SYSfreeResults(char*** rows, int rowCount, int columnCount) noexcept;

// ---- Messages ----
// A typed argument of a message format; the store checks each conversion against it.
struct MessageArg {
    enum Kind : int { Signed, Unsigned, Double, Text, Pointer } kind;
    union {
        long long i;
        unsigned long long u;
        double d;
        const char* s;
        const void* p;
    };
};

namespace tervalo_detail {
template <class T>
MessageArg toMessageArg(const T& v) noexcept {
    MessageArg a{};
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        a.kind = MessageArg::Signed;
        a.i = v ? 1 : 0;
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = MessageArg::Signed;
        a.i = static_cast<long long>(v);
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = MessageArg::Unsigned;
        a.u = static_cast<unsigned long long>(v);
    } else if constexpr (std::is_enum_v<D>) {
        a.kind = MessageArg::Signed;
        a.i = static_cast<long long>(v);
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = MessageArg::Double;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_convertible_v<D, const char*>) {
        a.kind = MessageArg::Text;
        a.s = static_cast<const char*>(v);
    } else if constexpr (std::is_pointer_v<D> || std::is_null_pointer_v<D>) {
        a.kind = MessageArg::Pointer;
        a.p = static_cast<const void*>(v);
    } else {
        static_assert(sizeof(D) == 0, "unsupported message argument type");
    }
    return a;
}
} // namespace tervalo_detail

// Formats `format` with checked arguments into a new text; "<bad argument>" for a missing or mistyped one.
TERVALO_CORE char* SYSformatMessage(const char* format, const MessageArg* args, int count) noexcept;
TERVALO_CORE char* SYSmessageV(WorkFile* ctx, const char* section, int number, char* cache,
                               const MessageArg* args, int count) noexcept;
TERVALO_CORE int SYSmessageExV(WorkFile* ctx, const char* section, int number, int style,
                               const char* caption, const MessageArg* args, int count) noexcept;

template <class... A>
char* SYSmessage(WorkFile* ctx, const char* section, int number, char* cache, const A&... args) noexcept {
    MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
    return SYSmessageV(ctx, section, number, cache, packed, static_cast<int>(sizeof...(A)));
}
inline char* SYSmessage(WorkFile* ctx, const char* section, int number) noexcept {
    return SYSmessageV(ctx, section, number, nullptr, nullptr, 0);
}
template <class... A>
void SYSmessageShow(WorkFile* ctx, const char* section, int number, const A&... args) noexcept {
    MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
    Free(SYSmessageV(ctx, section, number, nullptr, packed, static_cast<int>(sizeof...(A))));
}
template <class... A>
int SYSmessageEx(WorkFile* ctx, const char* section, int number, int style, const char* caption,
                 const A&... args) noexcept {
    MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
    return SYSmessageExV(ctx, section, number, style, caption, packed, static_cast<int>(sizeof...(A)));
}
inline int SYSmessageEx(WorkFile* ctx, const char* section, int number, int style) noexcept {
    return SYSmessageExV(ctx, section, number, style, nullptr, nullptr, 0);
}

TERVALO_CORE char* SYSmessageString(const char* section, int number, int allowDefault) noexcept;
TERVALO_CORE int SYSmessageString() noexcept;
TERVALO_CORE char* SYSmessageStringFromFile(const char* file, const char* section, int number,
                                            int allowDefault) noexcept;
TERVALO_CORE int SYSputMessage(const char* section, int number, const char* text, const char* language) noexcept;
TERVALO_CORE int SYSerrorMessage(WorkFile* ctx, int number) noexcept;
TERVALO_CORE char* SYSerrorString(int number) noexcept;
// Loads every message file of a directory into the store; answers the number of files that failed.
TERVALO_CORE int SYSmessageLoadDirectory(const char* directory) noexcept;

// ---- Number lists ----
TERVALO_CORE int SYStextToShortfield(const char* text, int16_t* list, int capacity) noexcept;
TERVALO_CORE int SYStextToLongfield(const char* text, int32_t* list, int capacity) noexcept;
TERVALO_CORE int SYStextToDoublefield(const char* text, double* list, int capacity) noexcept;
TERVALO_CORE int SYSvalueIsInShortfield(int value, const int16_t* list) noexcept;
TERVALO_CORE int SYSvalueIsInLongfield(long value, const int32_t* list) noexcept;
TERVALO_CORE int SYSvalueIsInDoublefield(double value, const double* list, double tolerance = 0.0) noexcept;
TERVALO_CORE int SYSshortfieldMapsArray(const int16_t* list, const int16_t* keys, int count) noexcept;

// ---- Command support: matching and translation ----
// Wildcard match of a whole text, case-blind: "*", "?", "[...]", "{...}" optional, "|", "+", "(...)", "\\x".
TERVALO_CORE int SYSmatch(const char* pattern, const char* text) noexcept;
// `wildcards` 1: SYSmatch; 0: a PCRE2 regular expression, not anchored (an invalid one answers 0).
TERVALO_CORE int SYSmatchEx(const char* pattern, const char* text, int wildcards) noexcept;
// The dictionary translation of a text into `language`; the text itself when there is none. Always new.
TERVALO_CORE char* SYStranslatedString(const char* text, const char* language) noexcept;

// ---- Digests and encodings (login and stored passwords) ----
// A 32-byte digest of a block: PBKDF2-HMAC-SHA256 with a fixed iteration count. `*digestLength` is the room
// on entry and 32 on return. Answers 0, or 1 when the room is short or the digest fails.
TERVALO_CORE int SYScryptHash(const void* data, std::size_t length, unsigned char* digest,
                              std::size_t* digestLength) noexcept;
// Standard base64 with padding, no line breaks. `out` none: only *outLength (without the NUL) is set;
// otherwise *outLength is the room (with the NUL) in and the length out. Answers 0, or 1 when short.
TERVALO_CORE int SYSbase64Encode(const void* data, std::size_t length, char* out, std::size_t* outLength) noexcept;
// The inverse; whitespace is ignored, other characters outside the alphabet answer 1.
TERVALO_CORE int SYSbase64Decode(const char* text, std::size_t length, unsigned char* out,
                                 std::size_t* outLength) noexcept;
// Compares two blocks in a time that does not depend on where they differ; 0 when equal.
TERVALO_CORE int SYSconstantTimeCompare(const void* a, const void* b, std::size_t length) noexcept;

// ---- basic: digests (shapefile converter) ----
// MD5 of a block into a 16-byte digest; answers 0, 1 when the digest cannot be computed.
TERVALO_CORE int SYShashMD5(unsigned char digest[16], const void* data, std::size_t length) noexcept;
// A 64-bit checksum of a text that stays the same across runs and platforms (FNV-1a 64 over its bytes).
TERVALO_CORE uint64_t SYScalcDBChecksum(const char* text) noexcept;

// ---- Code pages to UTF-16 ----
// Converts from `codePage` (65001 UTF-8; 0 the ANSI page, taken as 1252; other Windows numbers through iconv)
// to UTF-16, at most `capacity` units, with a NUL behind them when there is room. A length of -1 means up to the
// NUL. Answers the number of units written (the NUL not counted). Malformed input becomes U+FFFD.
TERVALO_CORE int SYSmultiByteToWideChar(int codePage, int flags, const char* text, int length, char16_t* wide,
                                        int capacity) noexcept;
// UTF-16 to `codePage` (65001 UTF-8; 0 the ANSI page, taken as 1252; 28591-28606 ISO-8859-1 to -16; other
// Windows numbers through iconv), at most `size` bytes, with a NUL behind them when there is room; a character
// the page lacks becomes `defaultChar` ("?" when none) and sets *usedDefault. A length of -1 means up to the
// NUL. Answers the number of bytes written (the NUL not counted).
TERVALO_CORE int SYSwideCharToMultiByte(int codePage, int flags, const char16_t* wide, int length, char* text,
                                        int size, const char* defaultChar = nullptr,
                                        int* usedDefault = nullptr) noexcept;
// True when the text is valid UTF-8 and holds at least one multi-byte character.
TERVALO_CORE int SYSisMultiByte(const char* text) noexcept;
// The character conversion at a boundary, in place, in a buffer of `size` bytes (0: four times the text's
// length plus one). Direction 0 makes UTF-8 of a text that is not valid UTF-8 (taken as Windows-1252) and
// leaves valid UTF-8 as it is; direction 1 makes Windows-1252 of UTF-8 ("?" for what the page lacks). Answers
// 0, or 1 when the result did not fit (it is then cut at a character boundary).
TERVALO_CORE int SYSconvertCharacter(char* buffer, std::size_t size = 0, int direction = 0) noexcept;

// ---- Typed attribute records ----
// Grows an entry of a record (allocated with Malloc) to at least `size` bytes of data; for a sub-record entry
// (type 8) or the record itself `size` is the least number of entries, new ones free. Answers the record,
// which may have moved (keep offsets, not pointers), or none with the old record unchanged.
TERVALO_CORE AttributeRecord* SYSattributRecordMinsize(AttributeRecord* record, void* entry, std::size_t size) noexcept;
// Compacts a record: the holes that growth left are removed. Answers the possibly moved record.
TERVALO_CORE AttributeRecord* SYSattributRecordReorg(AttributeRecord* record) noexcept;

// ---- Set names ----
// True when a name holds a character other than letters (non-ASCII letters included), digits, "_", "-", ".".
TERVALO_CORE int SYShasSpecialCharacter(const char* name) noexcept;
// Removes those characters in place; answers `name`.
TERVALO_CORE char* SYSremoveSpecialCharacters(char* name) noexcept;
