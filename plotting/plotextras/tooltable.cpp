// The tool table reader. Every line names a colour (a number, or RGB(r,g,b)) and then a first number and
// the following numbers; each following number gives one entry {kind, colour, first, following}.
#include "tooltable.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/files.h"

namespace {

// Characters beyond this limit are dropped, but reading goes on to the line's end, so the rest is
// not taken for a new line.
constexpr std::size_t kLineMost = 9998;
constexpr std::size_t kGrowth = 100;

bool separator(char c) { return c == ' ' || c == ',' || c == 7; }

// A number at `p`: its value and the position after it.
bool readNumber(const char* p, long* value, const char** end) {
    char* e = nullptr;
    long v = std::strtol(p, &e, 10);
    if (e == p) return false;
    *value = v;
    *end = e;
    return true;
}

// Keeps the low 32 bits instead of saturating: 4294967295 becomes -1.
int32_t wrap(long long v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v))); }

// A name of a table in the tool folder: no path of its own, nothing a path list would read.
bool plainName(const char* name) {
    if (!name || !*name) return false;
    if (std::strpbrk(name, "/\\;%:")) return false;
    return std::strstr(name, "..") == nullptr;
}

// Slot 0 is left free for the header that draw_readToolTable writes at the end, so entries start
// at index 1 and count excludes the header.
struct Builder {
    ToolTable* table = nullptr;
    std::size_t capacity = 0, count = 0;
    bool add(uint8_t kind, int32_t colour, int32_t first, int32_t following) {
        // The first block has 101 slots, the header and 100 entries; the 101st entry enlarges it
        // to 201.
        if (count + 1 >= capacity) {
            std::size_t grown = capacity == 0 ? kGrowth + 1 : capacity + kGrowth;
            void* p = capacity == 0 ? Malloc(grown * sizeof(ToolTableEntry)) : Realloc(table, grown * sizeof(ToolTableEntry));
            // The table pointer is unchanged here, so draw_readToolTable can still free what was
            // built.
            if (!p) return false;
            table = static_cast<ToolTable*>(p);
            capacity = grown;
        }
        ++count;
        table[count].kind = kind;
        table[count].colour = colour;
        table[count].first = first;
        table[count].following = following;
        return true;
    }
};

// False means only that memory ran out; blank and unreadable lines are skipped with true. "5 10 20
// 30" adds {2, 5, 10, 20} and {2, 5, 10, 30}.
bool readLine(Builder& b, std::string line) {
    if (line.size() > kLineMost) line.resize(kLineMost);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const char* p = line.c_str();
    while (*p == ' ' || *p == 7) ++p;
    if (!*p) return true;
    uint8_t kind;
    int32_t colour;
    if (*p >= '0' && *p <= '9') {
        long v = 0;
        const char* e = p;
        readNumber(p, &v, &e);
        kind = 2;
        colour = wrap(v);
        p = draw_skipToken(p);
    } else {
        int r = 0, g = 0, bl = 0, used = 0;
        // The %n is reached only after the closing bracket has matched, so used == 0 exposes a
        // missing one, which the count of 3 would not.
        if (std::sscanf(p, "RGB(%d,%d,%d)%n", &r, &g, &bl, &used) != 3 || used == 0) return true;
        kind = 1;
        // RGB(1,2,3) gives 65536 + 512 + 3 = 66051.
        colour = wrap(static_cast<long long>(r) * 65536 + static_cast<long long>(g) * 256 + bl);
        p += used;
        while (separator(*p)) ++p;
    }
    long first = 0;
    const char* e = p;
    if (!readNumber(p, &first, &e)) return true;
    p = draw_skipToken(p);
    long following = 0;
    // Stops at the first token that does not start with a number; entries already added from this
    // line stay.
    while (*p && readNumber(p, &following, &e)) {
        if (!b.add(kind, colour, wrap(first), wrap(following))) return false;
        p = draw_skipToken(p);
    }
    return true;
}

} // namespace

// A run of separators counts as one, so "12, 30" moves on to "30". At the end of the text the
// result points at the terminating zero.
const char* draw_skipToken(const char* text) {
    if (!text) return text;
    while (*text && !separator(*text)) ++text;
    while (separator(*text)) ++text;
    return text;
}

ToolTable* draw_readToolTable(WorkFile* ctx, const char* name) {
    if (!plainName(name)) return nullptr;
    char folder[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$TABLES_TOOL", folder, "", 8);
    char path[CORE_PATH_MAX] = "";
    if (SYSfullPath("PLM$TABLES_TOOL", "", name, ".TLS", path, DBgetPath(4), folder, 0, sizeof path) != 0) return nullptr;
    std::FILE* f = util_openOnSearchPath(path, "r", 0, nullptr);
    if (!f) return nullptr;
    Builder b;
    std::string line;
    bool ok = true;
    for (int c; ok && (c = std::fgetc(f)) != EOF;) {
        if (line.size() <= kLineMost) line += static_cast<char>(c);
        if (c == '\n') {
            ok = readLine(b, line);
            line.clear();
        }
    }
    // The last line may lack a newline and is still waiting here.
    if (ok && !line.empty()) ok = readLine(b, line);
    std::fclose(f);
    // A table without entries is treated like a failure, so a table that is returned has at least
    // one entry.
    if (!ok || b.count == 0) {
        Free(b.table);
        return nullptr;
    }
    b.table[0].kind = 0;
    // The header holds the number of entries in its colour field; valid indexes run from 1 to that
    // number.
    b.table[0].colour = static_cast<int32_t>(b.count);
    b.table[0].first = 0;
    b.table[0].following = 0;
    return b.table;
}
