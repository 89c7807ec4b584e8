// Number lists: entry 0 counts the entries that follow, then (from, to) pairs; "1-3,5" gives {4, 1, 3, 5, 5}.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "basic.h"

namespace {
// Reads one number at p; a leading '-' belongs to the number. Answers false when none is there.
template <class T>
bool readNumber(const char*& p, T& out) {
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an ERANGE left by an earlier call
    // would refuse a good number.
    errno = 0;
    if constexpr (std::is_floating_point_v<T>) {
        double v = std::strtod(p, &end);
        if (end == p) return false;
        out = static_cast<T>(v);
    } else {
        long long v = std::strtoll(p, &end, 10);
        if (end == p || errno == ERANGE) return false;
        out = static_cast<T>(v);
    }
    // The cursor moves only on success; a refused number leaves it where the number should have
    // begun.
    p = end;
    return true;
}

// Returns the number of items stored, or -1 for an unusable list or a malformed text. Items that
// no longer fit are dropped without an error.
template <class T>
int parseList(const char* text, T* list, int capacity) {
    if (!list || capacity < 1) return -1;
    // Set before anything can fail, so a malformed text leaves a list that counts as empty, even
    // when pairs were already written behind entry 0.
    list[0] = 0;
    if (!text) return 0;
    int entries = 0, items = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == ',' || *p == '\t' || *p == ';') ++p;
        if (!*p) break;
        T from{}, to{};
        if (!readNumber(p, from)) return -1;
        to = from;
        while (*p == ' ') ++p;
        // A '-' after a number is the range sign, even behind blanks: "1 -3" is the range 1 to 3,
        // while "1,-3" is two items and "1--3" runs from 1 to -3.
        if (*p == '-' || (p[0] == '.' && p[1] == '.')) {
            p += (*p == '-') ? 1 : 2;
            while (*p == ' ') ++p;
            if (!readNumber(p, to)) return -1;
        }
        // The pair goes to indexes entries + 1 and entries + 2, so the latter must stay below
        // capacity: a capacity of 5 takes two pairs.
        if (entries + 2 >= capacity) break;
        list[1 + entries] = from;
        list[2 + entries] = to;
        entries += 2;
        ++items;
    }
    list[0] = static_cast<T>(entries);
    return items;
}

template <class T, class V>
int inList(V value, const T* list, double tolerance = 0.0) {
    // A missing or empty list sets no restriction: every value is in it.
    if (!list || list[0] <= 0) return 1;
    int n = static_cast<int>(list[0]);
    for (int i = 1; i + 1 <= n; i += 2) {
        double lo = static_cast<double>(list[i]), hi = static_cast<double>(list[i + 1]);
        // Pairs are stored as written, so "8-5" is put in order here and still matches 6.
        if (lo > hi) std::swap(lo, hi);
        double v = static_cast<double>(value);
        if (v >= lo - tolerance && v <= hi + tolerance) return 1;
    }
    return 0;
}
} // namespace

int SYStextToShortfield(const char* text, int16_t* list, int capacity) noexcept { return parseList(text, list, capacity); }
int SYStextToLongfield(const char* text, int32_t* list, int capacity) noexcept { return parseList(text, list, capacity); }
int SYStextToDoublefield(const char* text, double* list, int capacity) noexcept { return parseList(text, list, capacity); }
int SYSvalueIsInShortfield(int value, const int16_t* list) noexcept { return inList(value, list); }
int SYSvalueIsInLongfield(long value, const int32_t* list) noexcept { return inList(value, list); }
int SYSvalueIsInDoublefield(double value, const double* list, double tolerance) noexcept {
    return inList(value, list, tolerance);
}
int SYSshortfieldMapsArray(const int16_t* list, const int16_t* keys, int count) noexcept {
    // Tested ahead of the loop so that an empty list matches even when count is 0; with a filled
    // list, no keys means no match.
    if (!list || list[0] <= 0) return 1;
    for (int i = 0; i < count; ++i)
        if (inList(keys[i], list)) return 1;
    return 0;
}
