// Display tables (".DLT"): colour numbers for drawing keys and area keys of the screen signature.
//   K n            the current object key becomes n (before any K: keys 0 to 32767)
//   D a/b          drawing key a of the current keys gets colour number b + 1
//   A a/b          area key a likewise
//   a/b            object key a, every drawing key, colour number b + 1
// K, D and A in either case; "!" comments to the end of the line. Colour numbers above 12 get a line pattern:
// (100, 50) for even ones, (100, 30, 30, 30) for odd ones.
#pragma once

#include <string>
#include <vector>

#include "table_input.h"

namespace tervalo::tables {

struct DisplayEntry {
    bool area = false;
    int keyFrom = 0, keyTo = 32767;
    int from = 0, to = 0;
    int colourNumber = 0;
    std::vector<double> pattern;
};

struct DisplayTable {
    std::vector<DisplayEntry> entries;
};

bool parseDisplayTable(const std::string& path, const std::string& bytes, DisplayTable& out, TableError& error);

} // namespace tervalo::tables
