// The value tests of the attribute search: whether an object's value meets a condition value (an optional
// operator ">=", ">", "<=", "<" before the operand), compared as numbers, texts or dates, and the text match
// (wildcard patterns, UTF-8 read as ISO-8859-15) that also serves for names. Plain functions of their
// inputs, called from pool threads at the same time: they keep no state and never write what they are given.
#pragma once

#include <optional>

namespace tervalo::objects {

// Comparison kinds, from the switches of the same names; none: found out from the texts.
enum CompareBits : int { FIND_TEXT = 1, FIND_NUMBER = 2, FIND_DATE = 4 };

bool find_valueMatches(const char* text, const char* condition, int bits) noexcept;
// A pattern holding "*", "?" or "[" is a wildcard match; otherwise the whole texts compare, exactly when
// `caseSensitive` is set.
bool find_textMatches(const char* text, const char* pattern, bool caseSensitive) noexcept;
// The date number year.MMDD of a date text ("15.04.2020", "15-apr-2020", "1.Dez.99"), or the year of a text
// of digits alone; none when the text is no date.
std::optional<double> find_readDate(const char* text) noexcept;

} // namespace tervalo::objects
