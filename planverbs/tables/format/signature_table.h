// The signature table language (".SIG"): how lines, areas and symbols are drawn, by object-key range and
// drawing-key (DKY) or area-key (DKA) range. parseSignatureTable reads a table and the tables it includes into
// the entries that go to a signature slot; nothing of the work file is touched, so a table that fails leaves
// the slot as it was.
//
// Grammar (hand-written recursive descent; n, m numbers, braces any number, brackets optional):
//   table   = entry { entry }
//   entry   = DKY n [m] { TLN n | BLN { n n } | SYM n n [n] | colour | condition | FLAGS f }
//           | DKA n [m] { SRA n n [n] | colour | TLN n | BLN { n n } | condition | FLAGS f | SYM n n [n] }
//           | DEF COLVAL name (v | r g b | r g b a) | KEY n [m] | AOK [n [m]]
//           | SYM n [m] condition [FLAGS f] REPLACE SYM t | INCLUDE DEF | INCLUDE name
//   colour  = RGB c [s] | RGB r g b [s] | COLVAL name [n]
//   condition = QTX name (INT a [b] | REAL x [y] | TEXT t)
// Keywords compare case-blind, also when quoted; "!" at a token start comments to the end of the line; a
// double quote in a token reads on to the next one. Attributes carry over from entry to entry by the rules in
// settle() of the source.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "table_input.h"

namespace tervalo::tables {

constexpr int kSigColourNames = 300;
constexpr int kSigExtraKeyRanges = 12;
constexpr int kSigConditions = 10;
constexpr int kSigPattern = 1998;
constexpr std::size_t kSigConditionName = 30;
constexpr std::size_t kSigConditionText = 99;

struct SigCondition {
    int kind = 0;  // 1 integer range, 2 integer, 3 real range, 4 real, 5 text
    std::string name;
    int32_t intLow = 0, intHigh = 0;
    double realLow = 0, realHigh = 0;
    std::string text;  // UTF-8
};

// One entry with the values as they go to the core (colour and line type already settled).
struct SigEntry {
    enum Kind { Drawing, Area, Symbol } kind = Drawing;
    int keyFrom = 0, keyTo = 32767;
    int from = 0, to = 0;  // DKY, DKA or symbol range
    std::vector<std::pair<int, int>> extraKeys;
    int lineType = 0;
    uint32_t colour = 0;
    int secondary = 0;  // the size of a drawing entry
    int hatch1 = 0, hatch2 = 0;
    int flags = 0;
    int symbol[3] = {0, 0, 0};
    std::vector<int> pattern;
    std::vector<SigCondition> conditions;
    int target = 0;  // symbol entries
};

struct SignatureTable {
    std::vector<SigEntry> entries;
};

struct SignatureEnv {
    IncludeOpener include;
    // The text of the core variable "SYSTEM.COLORS[name]" (false when it has none) and of
    // "SYSTEM.COLORS[name.n]".
    std::function<bool(const std::string& name, std::string& text)> colourText;
    std::function<bool(const std::string& name, int n, std::string& text)> secondaryText;
};

// Reads the table `bytes` of `path`; false with the place and reason in `error`.
bool parseSignatureTable(const std::string& path, const std::string& bytes, const SignatureEnv& env,
                         SignatureTable& out, TableError& error);

// A colour text ("0x20 0x40 0x60", "255 0 0 128", "0.5 0.5 0.5"): one to four words; false when a word is
// no number.
bool parseColourText(const std::string& text, uint32_t& value);

} // namespace tervalo::tables
