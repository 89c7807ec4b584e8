// A value read as a result table: the layout of the external query results (rows of column texts, a missing
// cell none), freed with SYSfreeResults (which frees the query results too).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "basic.h"

namespace {
// Empty parts are kept, so cells hold their column: "a||b" gives three parts, and an empty text
// gives one empty part.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}
} // namespace

int SYSstring2resultarray(const char* value, char**** rows, int* rowCount, int* columnCount) noexcept {
    // The outputs are cleared before the arguments are checked, so a failed call leaves no stale
    // table or counts behind.
    if (rows) *rows = nullptr;
    if (rowCount) *rowCount = 0;
    if (columnCount) *columnCount = 0;
    if (!value || !rows || !rowCount || !columnCount) return 1;
    // An empty value is a success with no rows: the table stays null.
    if (!*value) return 0;
    try {
        std::vector<std::string> lines = split(value, '\n');
        // A value that ends with a line break has no empty row behind it.
        if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
        // Lines were cut at '\n' only, so a CRLF text still has a '\r' at the end of its last
        // cell.
        for (auto& l : lines)
            if (!l.empty() && l.back() == '\r') l.pop_back();
        // The first line decides for all rows: '|' wins, and a tab separates only when that line
        // has a tab and no '|'.
        char separator = lines.empty() || lines[0].find('|') != std::string::npos ||
                                 lines[0].find('\t') == std::string::npos
                             ? '|'
                             : '\t';
        std::vector<std::vector<std::string>> cells;
        std::size_t columns = 0;
        for (const auto& l : lines) {
            cells.push_back(split(l, separator));
            columns = std::max(columns, cells.back().size());
        }
        // The string and vector work is finished by now, so an exception from it leaves no table
        // to free.
        auto*** table = static_cast<char***>(Calloc(cells.size() + 1, sizeof(char**)));
        if (!table) return 1;
        for (std::size_t r = 0; r < cells.size(); ++r) {
            table[r] = static_cast<char**>(Calloc(columns + 1, sizeof(char*)));
            if (!table[r]) {
                // Only the r rows before this one have been allocated, so r is passed as the row
                // count.
                SYSfreeResults(table, static_cast<int>(r), static_cast<int>(columns));
                return 1;
            }
            // A row shorter than the widest one fills only its own cells; the rest stay as Calloc
            // left them.
            for (std::size_t c = 0; c < cells[r].size(); ++c)
                table[r][c] = SYSstrdup(cells[r][c].c_str());
        }
        *rows = table;
        *rowCount = static_cast<int>(cells.size());
        *columnCount = static_cast<int>(columns);
        return 0;
    } catch (...) {
        return 1;
    }
}

// Both counts must be those the table was made with, because rows and cells are walked by count
// and not up to a null entry.
void SYSfreeResults(char*** rows, int rowCount, int columnCount) noexcept {
    if (!rows) return;
    for (int r = 0; r < rowCount; ++r) {
        if (!rows[r]) continue;
        for (int c = 0; c < columnCount; ++c)
            Free(rows[r][c]);
        Free(rows[r]);
    }
    Free(rows);
}
