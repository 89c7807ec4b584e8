/*
 * Keeps a text file of word rows in memory as a doubly linked list, finds rows in it and adds new
 * ones to the end of the file. Opening sets the table's options and then loads, because the split
 * into words depends on them. Keyed lookups score rows and take the best, while the others take
 * the first row that meets the request; a hit may be relinked to the front, so even a search
 * changes the table. An appended row is written at once where possible and otherwise stays pending
 * until maptab_close tries again and frees the rows. The free-number starts, the load flag and the
 * matcher are shared by all tables.
 */
#include "mapping_table.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "basic.h"
#include "io.h"

namespace tervalo::converters::mapping {

namespace {

// ---- Library-wide state: first-free-number starts and the "loaded" flag ----
std::mutex gStateLock;
// One start for each column 0 to 12, used by maptab_firstFreeNumber to resume where its last
// search for that column ended. The starts belong to no single table.
int gFreeStart[13] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
bool gLoadedSinceSearch = false;
// Null means that patternMatches uses maptab_defaultMatcher.
MappingMatcher gMatcher = nullptr;

// The file's spelling of a cell without a value. A null word is written this way but reads back as
// this text, so the lookups have to deal with both forms.
const char kNull[] = "<NULL>";

// False for a null pointer: callers that treat both kinds of empty cell alike must test the
// pointer themselves.
bool isNullCell(const char* c) {
    return c && std::strcmp(c, kNull) == 0;
}

// Reads the leading number and ignores the rest: "12abc" gives 12, while a null pointer or a text
// without digits at its start gives 0.
long cellInteger(const char* c) {
    return c ? std::strtol(c, nullptr, 10) : 0;
}
double cellDouble(const char* c) {
    return c ? std::strtod(c, nullptr) : 0.0;
}

// Cuts the list at semicolons and drops empty pieces, so "a;;b" gives a and b. A null or empty
// list gives no candidates.
std::vector<std::string> candidates(const char* list) {
    std::vector<std::string> out;
    if (!list) return out;
    std::string s = list;
    std::size_t b = 0;
    while (b <= s.size()) {
        std::size_t e = s.find(';', b);
        if (e == std::string::npos) e = s.size();
        if (e > b) out.push_back(s.substr(b, e - b));
        b = e + 1;
    }
    return out;
}

// The file a table reads and writes: the first candidate that exists, else the first one.
std::string tablePath(const MappingTable* t) {
    // The choice is made afresh on each call, so rows can go to another file than the one loaded
    // if an earlier candidate has appeared in the meantime.
    auto list = candidates(t->fileName);
    for (const auto& c : list)
        if (std::FILE* f = std::fopen(c.c_str(), "r")) {
            std::fclose(f);
            return c;
        }
    return list.empty() ? std::string() : list.front();
}

// Splits one line into words by the rules of the file format; false when the line is no row.
bool splitLine(std::string line, bool tabs, std::vector<std::string>& words) {
    words.clear();
    // A blank or control byte in front marks a line that holds no row. Past this test the first
    // character is above 32, so the trimming below stops there at the latest.
    if (line.empty() || static_cast<unsigned char>(line[0]) <= 32) return false;
    while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32)
        line.pop_back();
    std::size_t i = 0, n = line.size();
    auto isSkip = [&](char c) { return c == ' ' || (tabs && c == '\t'); };
    while (i < n) {
        while (i < n && isSkip(line[i]))
            ++i;
        if (i >= n) break;
        std::string w;
        // A quoted word keeps blanks and commas. Without a closing quote it runs to the end of the
        // line, and i then lies beyond n, which ends the loop.
        if (line[i] == '"') {
            std::size_t e = line.find('"', i + 1);
            if (e == std::string::npos) e = n;
            w = line.substr(i + 1, e - i - 1);
            i = e + 1; // the closing quote is the word's end
        } else {
            std::size_t b = i;
            // A comma ends a word but is not skipped in front of one, as blanks are. So "a,,b"
            // gives three words with an empty one in the middle, while "a  b" gives two.
            while (i < n && line[i] != ' ' && line[i] != '\n' && line[i] != ',' && !(tabs && line[i] == '\t'))
                ++i;
            w = line.substr(b, i - b);
            if (i < n) ++i; // the character that ends the word is consumed
        }
        // A lone dash is dropped and takes no column: "a - b" gives a and b, with b in column 1.
        if (w == "-") continue;
        words.push_back(std::move(w));
        // A line with too many words is rejected whole rather than cut, so no row is loaded with
        // its last columns missing.
        if (words.size() > static_cast<std::size_t>(MAPTAB_MAX_WORDS)) return false;
    }
    // True even if no word was kept, as for a line holding just a dash. Such a row has wordCount
    // 0, which is why the lookups check the count before they read words[0].
    return true;
}

MappingRow* makeRow(const std::vector<std::string>& words) {
    auto* row = static_cast<MappingRow*>(Calloc(1, sizeof(MappingRow)));
    if (!row) return nullptr;
    // The additional slot keeps the request above zero bytes for a row without words.
    row->words = static_cast<char**>(Calloc(words.size() + 1, sizeof(char*)));
    if (!row->words) {
        Free(row);
        return nullptr;
    }
    row->wordCount = static_cast<int>(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        row->words[i] = SYSstrdup(words[i].c_str());
    return row;
}

// Frees the row and its words but does not unlink it. A row still in a table must not be passed
// here unless the whole list is being dropped, as in maptab_close.
void freeRow(MappingRow* row) {
    if (!row) return;
    if (row->words)
        for (int i = 0; i < row->wordCount; ++i)
            Free(row->words[i]);
    Free(row->words);
    Free(row);
}

// Walks the list from the front to its end; null for an empty table.
MappingRow* lastRow(MappingTable* t) {
    MappingRow* r = t->firstRow;
    while (r && r->next)
        r = r->next;
    return r;
}

// The longest line the reader keeps; a row must end within it.
constexpr std::size_t kLineRoom = 1u << 20;

bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// Why a row cannot be written so that it reads back as the same words.
struct Unwritable {
    enum Kind { None, Word, Length } kind = None;
    // Zero-based index of the offending word for Word; without meaning for the other kinds.
    int column = 0;
};

// The row as the file holds it. Words that would not read back as themselves are quoted: besides a blank
// and the empty word, a comma and (with tab separation) a tab, which would split the word, a leading blank
// or control byte of the first word (the line would be a comment) and a trailing one of the last word (the
// reader cuts it). The format has no escape: a line break, a double quote in a quoted word and a plain word
// beginning with one cannot be written; nor can a row longer than the reader keeps.
Unwritable rowText(const MappingTable* t, const MappingRow* row, std::string& out) {
    out.clear();
    for (int i = 0; i < row->wordCount; ++i) {
        const char* w = row->words[i];
        // The padding to ten characters does no harm on reading, since the reader skips repeated
        // blanks between words and trims them at the line's end.
        if (!w) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%-10s ", kNull);
            out += buf;
            continue;
        }
        std::size_t n = std::strlen(w);
        bool quote = n == 0 || std::strchr(w, ' ') || std::strchr(w, ',') ||
                     (t->tabsSeparate && std::strchr(w, '\t')) || (i == 0 && isBlankOrControl(w[0])) ||
                     (i == row->wordCount - 1 && n > 0 && isBlankOrControl(w[n - 1]));
        // A quote inside a plain word is ordinary text to the reader, so 5" can be written as it
        // is. The word 5" x needs quoting for its blank, and the reader would then end it at the
        // inner quote, so it is refused.
        if (std::strchr(w, '\n') || (quote ? std::strchr(w, '"') != nullptr : w[0] == '"'))
            return {Unwritable::Word, i};
        if (quote) out += '"';
        out += w;
        if (quote) out += '"';
        out += ' ';
    }
    // Trailing blanks are cut on reading; everything before them must lie within the kept line.
    std::size_t end = out.size();
    while (end > 0 && isBlankOrControl(out[end - 1]))
        --end;
    if (end > kLineRoom) return {Unwritable::Length, 0};
    // Added after the length check because the reader does not count the line break towards
    // kLineRoom.
    out += '\n';
    return {};
}

// Reports a row that cannot be written; true when it can.
bool writable(MappingTable* t, const MappingRow* row, const std::string& file, std::string& text) {
    // On success text holds the finished line, which the caller can write without building it
    // again.
    Unwritable u = rowText(t, row, text);
    if (u.kind == Unwritable::Word)
        Free(SYSmessage(t->ctx, "Maptab", 1, nullptr, file.c_str(), u.column));
    else if (u.kind == Unwritable::Length)
        Free(SYSmessage(t->ctx, "Maptab", 2, nullptr, file.c_str(), static_cast<int>(kLineRoom)));
    return u.kind == Unwritable::None;
}

// Appends the rows whole or not at all: a write cut short (a full disk, a file-size limit) is taken back to
// the table's old end, so that no half row is left to be read as a row.
bool writeAtEnd(std::FILE* f, const std::string& text) {
    if (std::fseek(f, 0, SEEK_END) != 0) return false;
    // The old end of the file is the length to return to if the write fails.
    long end = std::ftell(f);
    if (end < 0) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // The flush stands first so that it runs even after a short write. Errors and bytes that
    // surfaced only at fclose would come too late for the truncation below.
    ok = std::fflush(f) == 0 && ok;
    if (!ok) {
        std::clearerr(f);
        if (ftruncate(fileno(f), end) != 0) return false;
    }
    return ok;
}

void reportMessage(MappingTable* t, const char* section, int number, const std::string& file) {
    Free(SYSmessage(t->ctx, section, number, nullptr, file.c_str()));
}

// ---- Scoring of the keyed lookups ----
struct Key {
    // The kind decides which fields count: Pattern, Text and Last use text, Integer uses integer,
    // and Range takes column as the low bound, column2 as the high bound and x as the value
    // between them.
    enum Kind { Pattern, Text, Integer, Range, Last } kind;
    int column;
    int column2;
    const char* text;
    long integer;
    double x;
};

bool equalsCaseBlind(const char* a, const char* b) {
    return strcasecmp(a, b) == 0;
}

bool patternMatches(const char* cell, const char* value) {
    // A cell without wildcards gives false here, even if it equals the value, so callers compare
    // for equality themselves.
    if (maptab_hasWildcards(cell)) {
        // Null means the pattern is to be used unchanged, hence the fallback to the cell in the
        // call below. Only the copy is freed.
        char* blind = maptab_caseBlindPattern(cell);
        MappingMatcher m = gMatcher ? gMatcher : maptab_defaultMatcher;
        int hit = m(blind ? blind : cell, value, 0);
        Free(blind);
        return hit != 0;
    }
    return false;
}

// Points of a pattern cell against a value: -1 rejects the row.
int patternPoints(const char* cell, const char* value) {
    // A missing value or cell neither supports nor rejects the row.
    if (!value || !cell) return 0;
    // Equality is tested before the wildcards, so a cell holding "A?" also matches the value "a?"
    // literally.
    if (equalsCaseBlind(cell, value)) return 1;
    if (maptab_hasWildcards(cell)) return patternMatches(cell, value) ? 1 : -1;
    // An empty cell accepts any value but earns nothing, so a row that names the value outright
    // scores higher than this general one.
    if (isNullCell(cell)) return 0;
    return -1;
}

// The score of a row, -1 when it is no candidate.
int scoreRow(const MappingRow* row, const char* keyword, const Key* keys, int count) {
    if (row->wordCount == 0 || !row->words[0] || isNullCell(row->words[0])) return -1;
    // The keyword must match in case too, unlike the cells compared below.
    if (std::strcmp(row->words[0], keyword) != 0) return -1;
    // The keyword itself earns one point, so each candidate has a positive score even if all its
    // other cells are empty.
    int points = 1;
    for (int i = 0; i < count; ++i) {
        const Key& k = keys[i];
        bool last = k.kind == Key::Last;
        auto cellAt = [&](int c, bool* beyond) -> const char* {
            // A column outside the row is told apart from a null word inside it: the first rejects
            // the row for all kinds but Last, the second merely earns nothing.
            if (c < 0 || c >= row->wordCount) {
                *beyond = true;
                return nullptr;
            }
            return row->words[c];
        };
        bool beyond = false;
        const char* cell = cellAt(k.column, &beyond);
        if (beyond && !last) return -1;
        int p = 0;
        switch (k.kind) {
        case Key::Pattern:
            p = patternPoints(cell, k.text);
            break;
        case Key::Text:
            if (!k.text || !cell)
                p = 0;
            else if (equalsCaseBlind(cell, k.text))
                p = 1;
            else if (isNullCell(cell))
                p = 0;
            else
                p = -1;
            break;
        case Key::Integer:
            if (!cell || isNullCell(cell))
                p = 0;
            else
                p = cellInteger(cell) == k.integer ? 1 : -1;
            break;
        // Bounds are inclusive, and an empty one is open. With x = 15, cells 10 and 20 earn 2
        // points, 10 and <NULL> earn 1, and 20 and 30 reject the row. Two closed bounds thus
        // outrank a half-open range.
        case Key::Range: {
            bool b2 = false;
            const char* high = cellAt(k.column2, &b2);
            if (b2) return -1;
            if (!cell || !high || (isNullCell(cell) && isNullCell(high)))
                p = 0;
            else if (isNullCell(high))
                p = cellDouble(cell) <= k.x ? 1 : -1;
            else if (isNullCell(cell))
                p = k.x <= cellDouble(high) ? 1 : -1;
            else
                p = (cellDouble(cell) <= k.x && k.x <= cellDouble(high)) ? 2 : -1;
            break;
        }
        // The last column is optional: a row too short to have it still qualifies. When the caller
        // passes no text, a row that has a real entry there is rejected, so rows with a special
        // last column are found only by asking for it.
        case Key::Last:
            if (!cell)
                p = 0;
            else if (!k.text)
                p = isNullCell(cell) ? 0 : -1;
            else
                p = patternPoints(cell, k.text);
            break;
        }
        // One failed key rejects the row, however many points it has gathered.
        if (p < 0) return -1;
        points += p;
    }
    return points;
}

// Scans for the highest score. A positive fullScore is the most a row can reach and ends the scan
// early; 0 makes it look at every row.
MappingRow* bestRow(MappingTable* t, const char* keyword, const Key* keys, int count, int fullScore) {
    if (!t || !keyword) return nullptr;
    MappingRow* best = nullptr;
    int bestScore = 0;
    for (MappingRow* r = t->firstRow; r; r = r->next) {
        int s = scoreRow(r, keyword, keys, count);
        if (s <= 0) continue;
        // Strictly greater, so among equal scores the row nearest the front wins. With moving to
        // the front switched on, that order depends on earlier lookups.
        if (s > bestScore) {
            best = r;
            bestScore = s;
            if (fullScore > 0 && s >= fullScore) break;
        }
    }
    if (best) maptab_moveToFront(t, best);
    return best;
}

// ---- Exact conditions ----
bool listMet(const char* cell, int n, const int16_t* list) {
    // Every number in the cell must occur in the list: "3/5" is met by 1, 3, 5, but "3/7" is not.
    // A null cell, or one that does not start with a number, sets no demand and is met.
    if (!cell) return true;
    std::string s(cell, strnlen(cell, 223));
    const char* p = s.c_str();
    int seen = 0;
    while (*p && seen < 200) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) break;
        ++seen;
        int16_t v16 = static_cast<int16_t>(v);
        bool found = false;
        for (int i = 0; i < n && !found; ++i)
            found = list[i] == v16;
        if (!found) return false;
        p = end;
        // Only a slash continues the list; any other character after a number ends the reading,
        // and what was read so far decides.
        if (*p == '/')
            ++p;
        else
            break;
    }
    return true;
}

// Yes-or-no counterpart of scoreRow, without points. A column outside the row fails the condition
// for every kind.
bool conditionMet(const MappingRow* row, const MappingCondition& c, bool caseBlind) {
    auto in = [&](int col) { return col >= 0 && col < row->wordCount; };
    if (!in(c.column)) return false;
    const char* cell = row->words[c.column];
    switch (c.kind) {
    case MappingCondition::T:
        // A null word or a null text is met by anything. The text <NULL> gets no special treatment
        // here and is compared like other words.
        if (!c.text || !cell) return true;
        return caseBlind ? equalsCaseBlind(cell, c.text) : std::strcmp(cell, c.text) == 0;
    case MappingCondition::I:
        // Both forms of an empty cell count as 0, so they meet a condition for 0 and no other. In
        // the keyed lookups an empty cell accepts every number.
        return cellInteger(isNullCell(cell) ? nullptr : cell) == c.integer;
    case MappingCondition::R: {
        if (!in(c.column2)) return false;
        const char* hi = row->words[c.column2];
        // An empty bound counts as 0 here and is not open as in scoreRow: <NULL> to 5 admits 0 to
        // 5 but not -1.
        double lo = isNullCell(cell) ? 0 : cellDouble(cell), h = isNullCell(hi) ? 0 : cellDouble(hi);
        return lo <= c.x && c.x <= h;
    }
    case MappingCondition::IR: {
        if (!in(c.column2)) return false;
        const char* hi = row->words[c.column2];
        // Same rule as for R, but the cells are read as whole numbers, so a bound of "2.9" counts
        // as 2.
        long lo = isNullCell(cell) ? 0 : cellInteger(cell), h = isNullCell(hi) ? 0 : cellInteger(hi);
        return lo <= c.integer && c.integer <= h;
    }
    case MappingCondition::L:
        return listMet(cell, c.listCount, c.list);
    case MappingCondition::V:
        return !cell || maptab_compareValue(&c.value, cell) == 0;
    }
    return false;
}

} // namespace

// ---- Opening, closing, writing ----

void maptab_open(MappingTable* t, const char* fileName, WorkFile* ctx) {
    maptab_openEx(t, fileName, ctx, 0, 1);
}

void maptab_openTabs(MappingTable* t, const char* fileName, WorkFile* ctx, int tabsSeparate) {
    maptab_openEx(t, fileName, ctx, tabsSeparate, 1);
}

void maptab_openEx(MappingTable* t, const char* fileName, WorkFile* ctx, int tabsSeparate, int moveToFront) {
    if (!t) return;
    t->moveToFront = moveToFront ? 1 : 0;
    t->tabsSeparate = tabsSeparate ? 1 : 0;
    t->ctx = ctx;
    // Both pointers are overwritten without being freed. The structure may therefore be
    // uninitialised on entry, but a table that is already open must be closed first.
    t->fileName = nullptr;
    t->firstRow = nullptr;
    maptab_load(t, fileName);
}

void maptab_load(MappingTable* t, const char* fileName) {
    if (!t) return;
    // The whole candidate list is kept, not the path chosen from it, because tablePath chooses
    // again for every append and on closing.
    t->fileName = fileName ? SYSstrdup(fileName) : nullptr;
    t->firstRow = nullptr;
    if (t->fileName) {
        std::string path = tablePath(t);
        // A file that is missing or cannot be read leaves an empty table, and no message is given.
        if (std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r")) {
            MappingRow* tail = nullptr;
            std::string line;
            std::vector<std::string> words;
            int c;
            // Whole lines: a long line stays one row instead of leaving its tail as a row of its own.
            for (;;) {
                line.clear();
                bool any = false;
                while ((c = std::fgetc(f)) != EOF) {
                    any = true;
                    if (c == '\n') break;
                    // Characters beyond the limit are still read, only not kept, so that the next
                    // line starts after the line break.
                    if (line.size() < kLineRoom) line.push_back(static_cast<char>(c));
                }
                // Tells the end of the file from an empty line, which has read at least its line
                // break. A last line without a break is still handled, and the check at the end of
                // the loop then stops the reading.
                if (!any) break;
                if (splitLine(line, t->tabsSeparate != 0, words)) {
                    MappingRow* row = makeRow(words);
                    if (row) {
                        // Rows are linked behind the tail, so the list starts out in file order.
                        row->prev = tail;
                        if (tail)
                            tail->next = row;
                        else
                            t->firstRow = row;
                        tail = row;
                    }
                }
                if (c == EOF) break;
            }
            std::fclose(f);
        }
    }
    // Set even if no file could be read. The next search for a free number, in whichever table,
    // then starts again at 1 for all columns.
    std::lock_guard<std::mutex> lock(gStateLock);
    gLoadedSinceSearch = true;
}

// Given a table and a row, this takes the row over: result 0 means it is linked into the table, 1
// that it was refused and freed, so the caller must not touch it afterwards. A row that cannot be
// written is refused before linking, which keeps memory and file in step.
int maptab_appendRow(MappingTable* t, MappingRow* row) {
    if (!t || !row) return 1;
    std::string path = t->fileName ? tablePath(t) : std::string();
    std::string text;
    if (!path.empty() && !writable(t, row, path, text)) {
        freeRow(row);
        return 1;
    }
    // Pending until the write is known to have succeeded; maptab_close tries the rows still marked
    // again.
    row->pending = 1;
    row->next = nullptr;
    row->prev = lastRow(t);
    if (row->prev)
        row->prev->next = row;
    else
        t->firstRow = row;
    if (path.empty()) return 0;
    // Mode r+ opens an existing file without emptying it. Mode w would empty it, so that is used
    // only after opening for reading has failed as well.
    std::FILE* f = std::fopen(path.c_str(), "r+");
    if (!f) {
        if (std::FILE* ro = std::fopen(path.c_str(), "r")) {
            std::fclose(ro); // exists but cannot be written: the row stays pending
            return 0;
        }
        f = std::fopen(path.c_str(), "w");
    }
    if (!f) return 0;
    bool ok = writeAtEnd(f, text);
    // The close comes first so that it happens in any case, and its result counts because an error
    // may show up only there.
    ok = (std::fclose(f) == 0) && ok;
    if (ok) row->pending = 0;
    return 0;
}

// Writes what is still pending, then frees the file name and all rows. The structure itself is not
// freed but returned, and row pointers obtained from lookups are invalid afterwards.
MappingTable* maptab_close(MappingTable* t) {
    if (!t) return t;
    if (t->fileName) {
        std::string path = tablePath(t);
        std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "r+");
        if (!f && !path.empty()) {
            if (std::FILE* ro = std::fopen(path.c_str(), "r")) {
                std::fclose(ro);
                reportMessage(t, "Config", 2, path);
            } else {
                f = std::fopen(path.c_str(), "w");
                if (f) reportMessage(t, "DXF", 170, path);
            }
        }
        if (f) {
            std::string text, one;
            // Pending rows are gathered in list order into one text, so that writeAtEnd adds all
            // of them or none. A row that cannot be written is reported and left out without
            // holding back the others.
            for (MappingRow* r = t->firstRow; r; r = r->next)
                if (r->pending && writable(t, r, path, one)) text += one;
            bool ok = text.empty() || writeAtEnd(f, text);
            ok = std::fclose(f) == 0 && ok;
            if (!ok) reportMessage(t, "Maptab", 3, path);
        }
    }
    Free(t->fileName);
    t->fileName = nullptr;
    for (MappingRow* r = t->firstRow; r;) {
        // Read before the row is freed, since the link lies inside it.
        MappingRow* next = r->next;
        freeRow(r);
        r = next;
    }
    t->firstRow = nullptr;
    return t;
}

// Builds a loose row that belongs to the caller until maptab_appendRow takes it over. Unlike
// makeRow it allows null words: a null entry, or a null array, leaves the word null.
MappingRow* maptab_newRow(const char* const* words, int count) {
    if (count < 0 || count > MAPTAB_MAX_WORDS) return nullptr;
    auto* row = static_cast<MappingRow*>(Calloc(1, sizeof(MappingRow)));
    if (!row) return nullptr;
    row->words = static_cast<char**>(Calloc(static_cast<std::size_t>(count) + 1, sizeof(char*)));
    if (!row->words) {
        Free(row);
        return nullptr;
    }
    row->wordCount = count;
    for (int i = 0; i < count; ++i)
        row->words[i] = words && words[i] ? SYSstrdup(words[i]) : nullptr;
    return row;
}

MappingRow* maptab_addRow(MappingTable* t, const MappingValue* values, int count) {
    if (!t || !values || count < 1 || count > 15) return nullptr;
    std::vector<std::string> cells(count);
    for (int i = 0; i < count; ++i) {
        int len = maptab_valueLength(&values[i]);
        // Room for the terminating zero that maptab_formatValue writes; the second resize takes it
        // off again. For "3/5" the cell grows to 4 characters and goes back to 3.
        cells[i].resize(static_cast<std::size_t>(len) + 1);
        maptab_formatValue(&values[i], cells[i].data(), len + 1);
        cells[i].resize(static_cast<std::size_t>(len));
    }
    MappingRow* row = makeRow(cells);
    // No freeing is needed on refusal, since maptab_appendRow has already done it. On success the
    // returned row belongs to the table.
    if (!row || maptab_appendRow(t, row) != 0) return nullptr;
    return row;
}

void maptab_dump(MappingTable* t) {
    if (!t || !t->firstRow) return;
    IOPipes* io = DBgetIOpipes(t->ctx);
    int n = 0;
    for (MappingRow* r = t->firstRow; r; r = r->next)
        ++n;
    IOwprintf(io, "Anzahl Zeilen: %2d\n", n);
    int i = 0;
    for (MappingRow* r = t->firstRow; r; r = r->next, ++i) {
        IOwprintf(io, "%2d (strcnt %2d) ", i, r->wordCount);
        for (int k = 0; k < r->wordCount; ++k)
            IOwprintf(io, "%s ", r->words[k] ? r->words[k] : kNull);
        IOwprintf(io, "\n");
    }
}

// Returns the lowest number from the column's start up to 65534 that no row uses, or -1 if there
// is none or the column is not 0 to 12. With 1, 2 and 4 in use and a start of 1 it gives 3.
int maptab_firstFreeNumber(MappingTable* t, int column) {
    if (!t || column < 0 || column >= 13) return -1;
    std::set<long> used;
    // Cells without a number count as 0, which lies below the first candidate and so blocks
    // nothing.
    for (MappingRow* r = t->firstRow; r; r = r->next)
        if (r->wordCount > column && r->words[column]) used.insert(cellInteger(r->words[column]));
    std::lock_guard<std::mutex> lock(gStateLock);
    if (gLoadedSinceSearch) {
        for (int& s : gFreeStart)
            s = 1;
        gLoadedSinceSearch = false;
    }
    for (int candidate = gFreeStart[column]; candidate <= 65534; ++candidate)
        if (!used.count(candidate)) {
            // The number itself is stored, not its successor: a second call returns it again
            // unless a row has taken it by then. Smaller numbers are not looked at again until a
            // table is loaded.
            gFreeStart[column] = candidate;
            return candidate;
        }
    return -1;
}

// ---- Values and cells ----

MappingValue* maptab_textValue(MappingValue* v, const char* text) {
    *v = MappingValue{};
    v->kind = MAPTAB_TEXT;
    // Only the pointer is stored, so the text must outlive the value.
    v->text = text;
    return v;
}
MappingValue* maptab_intValue(MappingValue* v, int32_t number) {
    *v = MappingValue{};
    v->kind = MAPTAB_INT;
    v->intValue = number;
    return v;
}
MappingValue* maptab_longValue(MappingValue* v, long number) {
    return maptab_intValue(v, static_cast<int32_t>(number));
}
MappingValue* maptab_doubleValue(MappingValue* v, double number) {
    *v = MappingValue{};
    v->kind = MAPTAB_DOUBLE;
    v->doubleValue = number;
    return v;
}
MappingValue* maptab_shortListValue(MappingValue* v, int count, const int16_t* list) {
    *v = MappingValue{};
    v->kind = MAPTAB_SHORT_LIST;
    v->listCount = count;
    // The array is not copied and must stay valid, with at least count elements, as long as the
    // value is used.
    v->shortList = list;
    return v;
}
MappingValue* maptab_intListValue(MappingValue* v, int count, const int32_t* list) {
    *v = MappingValue{};
    v->kind = MAPTAB_INT_LIST;
    v->listCount = count;
    v->intList = list;
    return v;
}

namespace {
// Gives a value the form it has in a cell. Doubles get six decimals, so 1.5 becomes "1.500000",
// and lists are joined with slashes, the form that listMet reads. A null value or an unknown kind
// gives an empty text.
std::string cellText(const MappingValue* v) {
    if (!v) return {};
    char buf[64];
    switch (v->kind) {
    case MAPTAB_TEXT:
        return v->text ? v->text : "";
    case MAPTAB_INT:
        std::snprintf(buf, sizeof buf, "%d", v->intValue);
        return buf;
    case MAPTAB_DOUBLE:
        std::snprintf(buf, sizeof buf, "%f", v->doubleValue);
        return buf;
    case MAPTAB_SHORT_LIST:
    case MAPTAB_INT_LIST: {
        std::string s;
        for (int i = 0; i < v->listCount; ++i) {
            long e = v->kind == MAPTAB_SHORT_LIST ? (v->shortList ? v->shortList[i] : 0)
                                                  : (v->intList ? v->intList[i] : 0);
            std::snprintf(buf, sizeof buf, i ? "/%ld" : "%ld", e);
            s += buf;
        }
        return s;
    }
    default:
        return {};
    }
}
// Returns the full length even when the copy is cut, so a result of size or more tells the caller
// that the buffer was too small. "3/5/7" with size 4 leaves "3/5" and returns 5.
int copyOut(const std::string& s, char* buffer, int size) {
    if (buffer && size > 0) {
        std::size_t n =
            s.size() < static_cast<std::size_t>(size - 1) ? s.size() : static_cast<std::size_t>(size - 1);
        std::memcpy(buffer, s.data(), n);
        buffer[n] = 0;
    }
    return static_cast<int>(s.size());
}
} // namespace

int maptab_formatValue(const MappingValue* v, char* buffer, int size) {
    return copyOut(cellText(v), buffer, size);
}
int maptab_valueLength(const MappingValue* v) {
    return static_cast<int>(cellText(v).size());
}

int maptab_formatShortList(int count, const int16_t* list, char* buffer, int size) {
    MappingValue v;
    return copyOut(cellText(maptab_shortListValue(&v, count, list)), buffer, size);
}
int maptab_formatIntList(int count, const int32_t* list, char* buffer, int size) {
    MappingValue v;
    return copyOut(cellText(maptab_intListValue(&v, count, list)), buffer, size);
}

// The sign is that of the cell against the value: negative when the cell is smaller. A null cell
// gives -1 and a null value with a cell gives 1, so neither ever counts as equal.
int maptab_compareValue(const MappingValue* v, const char* cell) {
    if (!v || !cell) return cell ? 1 : -1;
    switch (v->kind) {
    case MAPTAB_TEXT:
        return std::strcmp(cell, v->text ? v->text : "");
    case MAPTAB_INT: {
        long c = cellInteger(cell);
        return c < v->intValue ? -1 : c > v->intValue ? 1 : 0;
    }
    case MAPTAB_DOUBLE: {
        double c = cellDouble(cell);
        return c < v->doubleValue ? -1 : c > v->doubleValue ? 1 : 0;
    }
    default:
        // Lists are compared as text, so 3 and 5 equal the cell "3/5" but not "3/05".
        return std::strcmp(cell, cellText(v).c_str());
    }
}

// Only ?, [, ^ and | outside a backslash escape make a cell a pattern. A star or a dot alone does
// not, so "A.*" is compared as plain text.
bool maptab_hasWildcards(const char* cell) {
    if (!cell) return false;
    for (const char* p = cell; *p; ++p) {
        if (*p == '\\') {
            if (!p[1]) return false;
            ++p;
            continue;
        }
        if (*p == '?' || *p == '[' || *p == '^' || *p == '|') return true;
    }
    return false;
}

char* maptab_caseBlindPattern(const char* pattern) {
    // Null means there is nothing to add: the pattern is null, shorter than five characters or
    // already begins with the case option. Otherwise the caller must free the copy returned.
    if (!pattern || std::strlen(pattern) < 5 || std::strncmp(pattern, "(?i)", 4) == 0) return nullptr;
    std::string s = std::string("(?i)") + pattern;
    return SYSstrdup(s.c_str());
}

// Relinks a row of this table as its first, so that repeated lookups find it sooner. It changes
// row->next, so a loop over the list must not carry on from the row afterwards; the lookups here
// return or have finished scanning by then.
void maptab_moveToFront(MappingTable* t, MappingRow* row) {
    if (!t || !row || !t->moveToFront || t->firstRow == row) return;
    if (row->prev) row->prev->next = row->next;
    if (row->next) row->next->prev = row->prev;
    row->prev = nullptr;
    row->next = t->firstRow;
    if (t->firstRow) t->firstRow->prev = row;
    t->firstRow = row;
}

// Applies to all tables; null brings the default matcher back.
void maptab_setMatcher(MappingMatcher matcher) {
    std::lock_guard<std::mutex> lock(gStateLock);
    gMatcher = matcher;
}

// Returns 1 if the regular expression matches anywhere in the value: "B[12]" matches "AB1C", since
// nothing anchors it.
int maptab_defaultMatcher(const char* pattern, const char* value, int wildcards) {
    (void)wildcards;
    if (!pattern || !value) return 0;
    // Compiled patterns are kept per thread; a table holds few distinct patterns.
    struct Cache {
        std::unordered_map<std::string, pcre2_code*> codes;
        pcre2_match_context* context = nullptr;
        ~Cache() {
            for (auto& [k, c] : codes)
                pcre2_code_free(c);
            if (context) pcre2_match_context_free(context);
        }
    };
    // One cache per thread needs no lock, and its destructor frees the compiled patterns when the
    // thread ends.
    thread_local Cache cache;
    if (!cache.context) {
        cache.context = pcre2_match_context_create(nullptr);
        if (!cache.context) return 0;
        // Bounds the work spent on patterns that backtrack heavily. Reaching a limit gives a
        // negative result, which counts as no match.
        pcre2_set_match_limit(cache.context, 100000);
        pcre2_set_depth_limit(cache.context, 1000);
    }
    // The lookup inserts a null entry for a new pattern, so one that does not compile has to be
    // erased again below. It is then compiled anew at each call and gives 0.
    pcre2_code*& code = cache.codes[pattern];
    if (!code) {
        int err = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, PCRE2_UTF, &err,
                             &offset, nullptr);
        if (!code) {
            cache.codes.erase(pattern);
            return 0;
        }
        // Erasing other entries leaves the reference code valid, because an unordered_map
        // invalidates only references to the erased elements.
        if (cache.codes.size() > 512) {
            // Bound the cache: drop everything but this pattern.
            for (auto it = cache.codes.begin(); it != cache.codes.end();)
                if (it->second != code) {
                    pcre2_code_free(it->second);
                    it = cache.codes.erase(it);
                } else {
                    ++it;
                }
        }
    }
    pcre2_code* c = cache.codes[pattern];
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(c, nullptr);
    if (!md) return 0;
    int rc =
        pcre2_match(c, reinterpret_cast<PCRE2_SPTR>(value), PCRE2_ZERO_TERMINATED, 0, 0, md, cache.context);
    pcre2_match_data_free(md);
    // Every negative result, whether no match or an error such as invalid UTF-8 in the value,
    // becomes 0.
    return rc >= 0 ? 1 : 0;
}

// ---- Lookups ----

MappingRow* maptab_findKeyedRow(MappingTable* t, const char* keyword, int column, const char* value) {
    if (!t || !keyword || !value) return nullptr;
    for (MappingRow* r = t->firstRow; r; r = r->next) {
        if (r->wordCount == 0 || !r->words[0] || isNullCell(r->words[0]) ||
            std::strcmp(r->words[0], keyword) != 0)
            continue;
        if (column < 0 || column >= r->wordCount) continue;
        const char* cell = r->words[column];
        if (!cell || isNullCell(cell)) continue;
        if (equalsCaseBlind(cell, value) || patternMatches(cell, value)) {
            maptab_moveToFront(t, r);
            return r;
        }
    }
    return nullptr;
}

MappingRow* maptab_findKeyedRow2(MappingTable* t, const char* keyword, int c1, const char* pattern1,
                                 int cLast, const char* last) {
    const Key keys[] = {{Key::Pattern, c1, 0, pattern1, 0, 0}, {Key::Last, cLast, 0, last, 0, 0}};
    // Full score 3: one point for the keyword and one for each of the two keys.
    return bestRow(t, keyword, keys, 2, 3);
}

MappingRow* maptab_findKeyedRow4(MappingTable* t, const char* keyword, int c1, const char* pattern1, int c2,
                                 const char* text2, int c3, long int3, int cLast, const char* last) {
    const Key keys[] = {{Key::Pattern, c1, 0, pattern1, 0, 0},
                        {Key::Text, c2, 0, text2, 0, 0},
                        {Key::Integer, c3, 0, nullptr, int3, 0},
                        {Key::Last, cLast, 0, last, 0, 0}};
    // Full score 5: the keyword and four keys at one point each.
    return bestRow(t, keyword, keys, 4, 5);
}

MappingRow* maptab_findKeyedRow5(MappingTable* t, const char* keyword, int c1, const char* pattern1, int c2,
                                 const char* text2, int c3, long int3, int c4, long int4, int cLast,
                                 const char* last) {
    const Key keys[] = {{Key::Pattern, c1, 0, pattern1, 0, 0},
                        {Key::Text, c2, 0, text2, 0, 0},
                        {Key::Integer, c3, 0, nullptr, int3, 0},
                        {Key::Integer, c4, 0, nullptr, int4, 0},
                        {Key::Last, cLast, 0, last, 0, 0}};
    return bestRow(t, keyword, keys, 5, 6);
}

MappingRow* maptab_findKeyedRowRanges(MappingTable* t, const char* keyword, int c1, const char* pattern1,
                                      int c2, const char* text2, int c3, const char* text3, int c4, long int4,
                                      int lo5, int hi5, double x5, int lo6, int hi6, double x6, int cLast,
                                      const char* last) {
    const Key keys[] = {{Key::Pattern, c1, 0, pattern1, 0, 0},  {Key::Text, c2, 0, text2, 0, 0},
                        {Key::Text, c3, 0, text3, 0, 0},        {Key::Integer, c4, 0, nullptr, int4, 0},
                        {Key::Range, lo5, hi5, nullptr, 0, x5}, {Key::Range, lo6, hi6, nullptr, 0, x6},
                        {Key::Last, cLast, 0, last, 0, 0}};
    // With 0 every row is scored. A range can earn two points, so a complete hit would reach 1 + 5
    // + 4 = 10.
    return bestRow(t, keyword, keys, 7, 0);
}

// Returns the first row that meets all conditions; column 0 is not treated as a keyword unless a
// condition names it. With a count of 0 nothing is demanded, and the first row is returned.
MappingRow* maptab_findRowWhere(MappingTable* t, const MappingCondition* conditions, int count,
                                bool caseBlind) {
    if (!t) return nullptr;
    for (MappingRow* r = t->firstRow; r; r = r->next) {
        bool all = true;
        for (int i = 0; i < count && all; ++i)
            all = conditionMet(r, conditions[i], caseBlind);
        if (all) {
            maptab_moveToFront(t, r);
            return r;
        }
    }
    return nullptr;
}

} // namespace tervalo::converters::mapping
