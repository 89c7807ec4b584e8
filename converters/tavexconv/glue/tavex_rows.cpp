// The mapping table of a TAVEX run and the row lookups both passes share.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cctype>
#include <cstring>

#include "tavex_glue.h"

namespace tervalo::converters::tavexconv {

using namespace mapping;

namespace {
// One reading at a time: the table is held by the library from tavex_openTable to the end of the read.
MappingTable gTable{};
// True only while gTable holds an opened table; tavex_table and tavex_closeTable go by this flag,
// not by the table's fields.
bool gOpen = false;
} // namespace

// Tries the path as given, then with its extension in lower case: "/p/RUN.LOG" falls back to
// "/p/RUN.log". If neither exists the path comes back unchanged.
std::string tavex_existingVariant(const std::string& path, const char* extension) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return path;
    // The completed extension is upper case; a file written on Linux usually carries it in lower case.
    std::size_t n = std::strlen(extension);
    // The length test comes first because path.size() - n would wrap for a short path. The
    // comparison is case-sensitive, so a path ending in ".Log" is returned as it is.
    if (path.size() < n || path.compare(path.size() - n, n, extension) != 0) return path;
    std::string lower = path;
    for (std::size_t i = path.size() - n; i < lower.size(); ++i)
        lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
    return stat(lower.c_str(), &st) == 0 ? lower : path;
}

MappingTable* tavex_table() {
    return gOpen ? &gTable : nullptr;
}

int tavex_openTable(int argc, char** argv, WorkFile* ctx) {
    // The old table goes before the new one is looked for, so after a failed open tavex_table
    // answers none.
    if (gOpen) tavex_closeTable();
    char name[CORE_PATH_MAX] = "";
    SYShasValueSwitchText(argc, argv, "LOGFILE", name);
    const char* table = *name ? name : "BELQTAVEX_Default.log";
    char dir[2001] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", dir, "", 2, 2000);
    char path[CORE_PATH_MAX] = "";
    if (SYSfullPath("PLM$PARAMETER", nullptr, table, ".LOG", path, DBgetPath(2), DBgetPath(2, dir, 0), 0,
                    sizeof path) != 0) {
        SYSmessageEx(ctx, "tavexRead", 1, 2, nullptr, table);
        return 1;
    }
    std::string found = tavex_existingVariant(path, ".LOG");
    // Emptied first, so that a fileName found after the open can only come from that open; it is
    // the test for success below.
    gTable = MappingTable{};
    maptab_openEx(&gTable, found.c_str(), ctx, 0, 1);
    if (!gTable.fileName) {
        SYSmessageEx(ctx, "tavexRead", 1, 2, nullptr, path);
        maptab_close(&gTable);
        return 1;
    }
    gOpen = true;
    return 0;
}

void tavex_closeTable() {
    if (!gOpen) return;
    maptab_close(&gTable);
    gTable = MappingTable{};
    gOpen = false;
}

// Answers none for a missing row or a column past its words, so a lookup's result can be passed in
// unchecked.
const char* tavex_cell(const MappingRow* row, int column) {
    return row && column >= 0 && column < row->wordCount ? row->words[column] : nullptr;
}

void tavex_print(WorkFile* ctx, const char* format, ...) {
    char buffer[4096];
    va_list ap;
    va_start(ap, format);
    // Longer text is cut to 4095 characters plus the NUL.
    std::vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    // Passed through "%s" so that a percent sign in the finished text is not read as a conversion.
    IOwprintf(DBgetIOpipes(ctx), "%s", buffer);
}

MappingRow* tavex_addRow(WorkFile* ctx, MappingTable* t, const std::vector<std::string>& words) {
    if (!t) return nullptr;
    std::vector<const char*> w;
    std::string shown;
    for (const std::string& s : words) {
        w.push_back(s.c_str());
        shown += (shown.empty() ? "" : " ") + s;
    }
    MappingRow* row = maptab_newRow(w.data(), static_cast<int>(w.size()));
    if (!row) return nullptr;
    if (maptab_appendRow(t, row) != 0) return nullptr; // refused and freed: the lookup goes on without it
    tavex_print(ctx, "Achtung: Logfile erweitert: %s\n", shown.c_str());
    return row;
}

// Lowest number from 1 to 32767 not found in column 3 of the keyword's rows: with 1, 2 and 4 taken
// it answers 3. Gaps are filled first; 0 means all are taken, and no table gives 1.
int tavex_firstFreeNumber(MappingTable* t, const char* keyword) {
    std::vector<bool> used(32768, false);
    for (MappingRow* r = t ? t->firstRow : nullptr; r; r = r->next) {
        const char* k = tavex_cell(r, 0);
        const char* c = tavex_cell(r, 3);
        if (!k || !c || std::strcmp(k, keyword) != 0) continue;
        // Text without leading digits gives 0, which the range test drops.
        long n = std::strtol(c, nullptr, 10);
        if (n > 0 && n < 32768) used[static_cast<std::size_t>(n)] = true;
    }
    for (int n = 1; n < 32768; ++n)
        if (!used[static_cast<std::size_t>(n)]) return n;
    return 0;
}

MappingRow* tavex_generalRow(MappingTable* t, const char* keyword, const char* name) {
    return t ? maptab_findRowTTT(t, 0, keyword, 1, "*", 2, name) : nullptr;
}

// A row for the class itself wins over the one with "*" in column 1.
MappingRow* tavex_specificOrGeneral(MappingTable* t, const char* keyword, const char* className, const char* name) {
    if (!t) return nullptr;
    if (MappingRow* r = maptab_findRowTTT(t, 0, keyword, 1, className, 2, name)) return r;
    return tavex_generalRow(t, keyword, name);
}

// The role is looked up as decimal text, and *name stays untouched when false is answered.
bool tavex_relationName(MappingTable* t, int role, std::string* name) {
    if (!t) return false;
    std::string key = std::to_string(role);
    MappingRow* r = maptab_findRow2(t, 0, "REL_PAR", 1, key.c_str());
    const char* c = tavex_cell(r, 2);
    if (!c) return false;
    *name = c;
    return true;
}

bool tavex_attributeText(DBObject* object, const char* name, std::string* value) {
    DBInfo* info = object ? DBinfoElementOfObjectByName(object, name) : nullptr;
    if (!info) return false;
    InfoSettings s{};
    if (DBreturnInfoSettings(info, &s) != 0) return false;
    std::string v(static_cast<const char*>(s.value), s.valueLength);
    // The length may count closing NULs: "AB" with two of them, length 4, becomes "AB".
    while (!v.empty() && v.back() == '\0')
        v.pop_back();
    // Freed only now, since v was copied from s.value above.
    Free(s.name);
    Free(s.value);
    *value = std::move(v);
    return true;
}

} // namespace tervalo::converters::tavexconv
