// The interpretation table of display outfits: which display keys, font, size and symbol an element takes in
// a display model at a display scale. One table for the process, read from its table file.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "basic.h"
#include "database.h"

namespace {

// Keeps a process-wide table of rules that replace an element's display keys or symbol according
// to model, scale and keys. The load function parses the file line by line into outfits and swaps
// them in under one mutex. The three lookups take the same mutex, walk the table in file order and
// write the first matching rule's values over the caller's arguments. When no rule matches, they
// return 1 and leave the arguments alone.
enum class Kind { Text, String, Symbol };

struct Range {
    // While this is set the bounds are ignored, so an outfit's ranges that its kind does not read
    // stay open.
    bool any = true;
    double from = 0, to = 0;
    bool holds(double v) const { return any || (v >= from && v <= to); }
};

struct Outfit {
    Kind kind = Kind::Text;
    int model = 0;
    Range scales, keys, dky, dka, symbol;
    int newDky = 0, newDka = 0, font = 0, newSymbol = 0;
    double sizeFactor = 0;
};

std::mutex g_lock;
std::vector<Outfit> g_table;
std::string g_path;
struct timespec g_modified {};
off_t g_size = -1;

bool number(const std::string& word, double& v, bool whole) {
    if (word.empty()) return false;
    char* end = nullptr;
    v = std::strtod(word.c_str(), &end);
    // Text left after the number refuses the word, so "12x" fails.
    if (*end) return false;
    // The round trip through an integer drops any fraction: 2.5 comes back as 2 and is refused.
    // The bounds keep the later cast to int in range.
    return !whole ||
           (v == static_cast<double>(static_cast<long long>(v)) && v >= -2147483648.0 && v <= 2147483647.0);
}

bool range(const std::string& word, Range& r) {
    if (word == "*") return true;
    r.any = false;
    // For "-10--5" the search finds the dash at position 3, giving -10 to -5.
    std::size_t dash = word.find('-', 1); // a leading minus is the sign of the first number
    if (dash == std::string::npos) {
        if (!number(word, r.from, false)) return false;
        r.to = r.from;
        return true;
    }
    std::string high = word.substr(dash + 1);
    if (!number(word.substr(0, dash), r.from, false)) return false;
    if (high == "*") {
        // An open top such as "100-*" becomes a bound far beyond any scale or key.
        r.to = 1e300;
        return true;
    }
    // A descending range such as "10-5" makes the whole line invalid.
    return number(high, r.to, false) && r.to >= r.from;
}

bool whole(const std::string& word, int& v) {
    double d = 0;
    if (!number(word, d, true)) return false;
    v = static_cast<int>(d);
    return true;
}

bool parseLine(const std::string& line, Outfit& o) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    std::string kind = w.empty() ? "" : w[0];
    for (char& c : kind)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The word count includes the kind. "TEXT 3 500-1000 * 4 * 7 0 2 1.5" has ten: model 3, scales
    // 500 to 1000, any keys, dky 4, any dka, then the results 7 and 0, font 2 and factor 1.5.
    std::size_t want = kind == "TEXT" ? 10 : kind == "STRING" ? 8 : kind == "SYMBOL" ? 6 : 0;
    if (!want || w.size() != want) return false;
    o.kind = kind == "TEXT" ? Kind::Text : kind == "STRING" ? Kind::String : Kind::Symbol;
    if (!whole(w[1], o.model) || o.model == 0 || !range(w[2], o.scales) || !range(w[3], o.keys)) return false;
    if (o.kind == Kind::Symbol) return range(w[4], o.symbol) && whole(w[5], o.newSymbol);
    if (!range(w[4], o.dky) || !range(w[5], o.dka) || !whole(w[6], o.newDky) || !whole(w[7], o.newDka))
        return false;
    if (o.kind == Kind::String) return true;
    double factor = 0;
    if (!whole(w[8], o.font) || !number(w[9], factor, false)) return false;
    o.sizeFactor = factor;
    return true;
}

// One key inside the range is enough. With no keys, only "*" holds.
bool keysHold(const Range& r, const int16_t* keys, int count) {
    if (r.any) return true;
    for (int i = 0; keys && i < count; ++i)
        if (r.holds(keys[i])) return true;
    return false;
}

// The first entry of the kind that holds; none when there is no such entry.
const Outfit* find(Kind kind, const int16_t* keys, int count, float scale, int model, double first,
                   double second) {
    // File order decides between overlapping entries, so a narrow entry must stand before a wider
    // one.
    for (const Outfit& o : g_table) {
        if (o.kind != kind || o.model != model || !o.scales.holds(scale) || !keysHold(o.keys, keys, count))
            continue;
        if (kind == Kind::Symbol ? !o.symbol.holds(first) : !o.dky.holds(first) || !o.dka.holds(second))
            continue;
        return &o;
    }
    return nullptr;
}

} // namespace

// Returns 0 when loaded or unchanged, -1 when the file can't be read, otherwise the number of the
// first broken line; the good lines still take effect.
int DBloadInterpretationsTab(const char* path) noexcept {
    try {
        std::lock_guard hold(g_lock);
        struct stat st {};
        std::string p = path ? path : "";
        if (p.empty() || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            g_table.clear();
            g_path.clear();
            return -1;
        }
        // An empty remembered path never matches here, because an empty argument has already
        // returned.
        if (p == g_path && st.st_size == g_size && st.st_mtim.tv_sec == g_modified.tv_sec &&
            st.st_mtim.tv_nsec == g_modified.tv_nsec)
            return 0;
        std::ifstream in(p);
        if (!in) {
            g_table.clear();
            g_path.clear();
            return -1;
        }
        // Built aside, so an exception while reading lines leaves the previous table in use.
        std::vector<Outfit> table;
        std::string line;
        int number = 0, firstBad = 0;
        while (std::getline(in, line)) {
            // Blank and comment lines count too, so the result matches an editor's numbering.
            ++number;
            std::size_t hash = line.find('#');
            if (hash != std::string::npos) line.resize(hash);
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            Outfit o;
            if (parseLine(line, o))
                table.push_back(o);
            else if (!firstBad)
                firstBad = number;
        }
        g_table = std::move(table);
        // A table with a broken line is read again next time, so that the fault is reported until it is
        // mended.
        g_path = firstBad ? std::string() : p;
        g_size = st.st_size;
        g_modified = st.st_mtim;
        return firstBad;
    } catch (...) {
        return -1;
    }
}

int DBfindInterpretationsTabDataText(const int16_t* keys, int count, int* dky, int* dka, float scale,
                                     int model, int* font, double* sizeFactor) noexcept {
    if (!dky || !dka) return 1;
    // Held until the results are copied, because the found entry points into the table that a load
    // replaces.
    std::lock_guard hold(g_lock);
    const Outfit* o = find(Kind::Text, keys, count, scale, model, *dky, *dka);
    if (!o) return 1;
    *dky = o->newDky;
    *dka = o->newDka;
    if (font) *font = o->font;
    if (sizeFactor) *sizeFactor = o->sizeFactor;
    return 0;
}

int DBfindInterpretationsTabDataString(const int16_t* keys, int count, int* dky, int* dka, float scale,
                                       int model) noexcept {
    if (!dky || !dka) return 1;
    std::lock_guard hold(g_lock);
    const Outfit* o = find(Kind::String, keys, count, scale, model, *dky, *dka);
    if (!o) return 1;
    *dky = o->newDky;
    *dka = o->newDka;
    return 0;
}

int DBfindInterpretationsTabDataSymbol(const int16_t* keys, int count, int* symbol, float scale,
                                       int model) noexcept {
    if (!symbol) return 1;
    std::lock_guard hold(g_lock);
    // The last argument is a filler that symbol entries don't test.
    const Outfit* o = find(Kind::Symbol, keys, count, scale, model, *symbol, 0);
    if (!o) return 1;
    *symbol = o->newSymbol;
    return 0;
}
