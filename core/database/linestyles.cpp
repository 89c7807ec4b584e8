// The line-style table: which dashes, parallels and symbols a drawing key draws, read from "linestyles.tab"
// of the signature-table folder.
//
// One table for the process, replaced whole when a session's table file changed (size or time), so that a
// renderer holding a snapshot keeps drawing with the table it started with while another thread loads.
// Lookups take the snapshot under the lock and read it without.
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "basic.h"
#include "database.h"
#include "internal/styletable.h"
#include "linestyles.h"
#include "system.h"

namespace tervalo::core::linestyles {
namespace {

// Guards the table pointer and the file state below it. It is not recursive, so a function that
// holds it must not call load().
std::mutex g_lock;
// Starts as an empty table and is never null, so lookups need no check. A loaded table is not
// changed any more, only replaced, which is why a snapshot can be read without the lock.
std::shared_ptr<const Table> g_table = std::make_shared<Table>();
// Path, time and size describe the file g_table was read from. An empty path means there is none,
// and the next load reads the file again whatever its time.
std::string g_path;
struct timespec g_modified {};
off_t g_size = -1;
// Kept so that a load that finds the file unchanged can give the same answer as the one that read
// it.
int g_firstBad = 0;

std::string upper(std::string s) {
    // The cast matters for bytes above 127: a negative char passed to toupper is undefined.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The whole word must be a finite number: "2.5" passes, while "2.5mm", "inf" and "nan" do not.
bool number(const std::string& word, double& v) {
    if (word.empty()) return false;
    char* end = nullptr;
    v = std::strtod(word.c_str(), &end);
    return !*end && std::isfinite(v);
}

// Goes by value, not spelling, so "3.0" passes as 3. The limits are tested on the double, before
// the cast, so that a huge number cannot overflow the int.
bool whole(const std::string& word, int low, int high, int& v) {
    double d = 0;
    if (!number(word, d) || d != std::floor(d) || d < low || d > high) return false;
    v = static_cast<int>(d);
    return true;
}

// "*" leaves the range as it was constructed. "5-9" gives 5 to 9, and "-5--2" gives -5 to -2
// because the search for the dash starts after the first sign. "9-5" is refused.
bool range(const std::string& word, int low, int high, Range& r) {
    if (word == "*") return true;
    r.any = false;
    std::size_t dash = word.find('-', 1); // a leading minus is the sign of the first number
    if (dash == std::string::npos) {
        if (!whole(word, low, high, r.from)) return false;
        r.to = r.from;
        return true;
    }
    return whole(word.substr(0, dash), low, high, r.from) && whole(word.substr(dash + 1), low, high, r.to) &&
           r.to >= r.from;
}

// One line of the table file into an entry; false when it is no style.
bool parseLine(const std::string& line, Entry& e) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    // A line needs a drawing key range, a key range and at least one item.
    if (w.size() < 3 || !range(w[0], 0, 65535, e.dky) || !range(w[1], -32768, 32767, e.keys)) return false;
    DkyStyle& s = e.style;
    std::memset(&s, 0, sizeof s);
    // Holds only until the end of the function, where a missing FIRST is replaced by a computed
    // start.
    s.first = -1;
    bool symbolGiven = false, firstGiven = false;
    // Items may come in any order, so rules that join two of them are checked after the loop. Each
    // branch moves i past its own operands.
    for (std::size_t i = 2; i < w.size(); ++i) {
        std::string item = upper(w[i]);
        auto more = [&](std::size_t n) { return i + n < w.size(); };
        if (item == "DASH") {
            if (s.dashCount) return false;
            double total = 0;
            // Takes numbers until the first word that is none, which is then read as the next
            // item.
            while (more(1) && s.dashCount < DKY_MAX_DASHES) {
                double v = 0;
                if (!number(w[i + 1], v)) break;
                if (v < 0) return false;
                s.dashes[s.dashCount++] = v;
                total += v;
                ++i;
            }
            // A pattern of nothing drawn, or of nothing left out, is no dash pattern.
            if (s.dashCount < 2 || !(total > 0)) return false;
            if (more(1) && number(w[i + 1], total)) return false; // more than 16 lengths
            bool drawn = false, left = false;
            // Even places are drawn lengths, odd ones are gaps: "DASH 2 1" draws 2 and leaves out
            // 1, while "DASH 2 0" is refused because it has no gap.
            for (int k = 0; k < s.dashCount; ++k)
                (k % 2 ? left : drawn) |= s.dashes[k] > 0;
            if (!drawn || !left) return false;
        } else if (item == "COMPONENT") {
            int dky = 0;
            double offset = 0;
            if (!more(2) || s.componentCount >= DKY_MAX_COMPONENTS || !whole(w[i + 1], 0, 65535, dky) ||
                !number(w[i + 2], offset) || std::fabs(offset) > 327.67)
                return false;
            // Keys above 32767 wrap in the signed field: 40000 is stored as -25536, and casting
            // back to uint16_t restores it.
            s.components[s.componentCount].dky = static_cast<int16_t>(static_cast<uint16_t>(dky));
            // Kept in hundredths, so 1.25 becomes 125. The limit of 327.67 above is what makes
            // 32767, the largest value, still fit.
            s.components[s.componentCount].offset = static_cast<int16_t>(std::lround(offset * 100));
            ++s.componentCount;
            s.flags |= DKY_COMPONENTS;
            i += 2;
        } else if (item == "SYMBOL") {
            int n = 0;
            if (!more(1) || !whole(w[i + 1], 1, 32767, n)) return false;
            s.symbol = static_cast<int16_t>(n);
            symbolGiven = true;
            ++i;
        } else if (item == "MIDDLE") {
            s.flags |= DKY_MIDDLE_SYMBOL;
        } else if (item == "CHORD") {
            s.flags |= DKY_CHORD;
        } else if (item == "EVERY") {
            if (!more(1) || !number(w[i + 1], s.interval) || !(s.interval > 0)) return false;
            s.flags |= DKY_INTERVAL_SYMBOLS;
            ++i;
        } else if (item == "FIRST") {
            if (!more(1) || !number(w[i + 1], s.first) || s.first < 0) return false;
            firstGiven = true;
            ++i;
        } else if (item == "ENDS") {
            s.flags |= DKY_END_SYMBOLS;
        } else {
            return false;
        }
    }
    int symbols = s.flags & (DKY_MIDDLE_SYMBOL | DKY_INTERVAL_SYMBOLS | DKY_END_SYMBOLS);
    // A symbol and a placement (MIDDLE, EVERY or ENDS) need each other; either one alone makes the
    // line invalid.
    if (symbols ? !symbolGiven : symbolGiven) return false;
    if ((s.flags & DKY_CHORD) && !(s.flags & DKY_MIDDLE_SYMBOL)) return false;
    if (firstGiven && !(s.flags & DKY_INTERVAL_SYMBOLS)) return false;
    // Without FIRST the start is half the interval: "EVERY 10" gives 5. Without EVERY the interval
    // is 0, and so is the start.
    if (!firstGiven) s.first = s.interval / 2;
    return true;
}

// An empty answer means that no folder is set, which load() treats like a missing file. If the
// path cannot be resolved, the unresolved one is returned.
std::string tablePath(WorkFile* ctx) {
    char folder[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$TABLES_SIG", folder, DBgetPath(5), 8);
    std::string file = folder;
    if (file.empty()) return {};
    if (file.back() != '/' && file.back() != '\\') file += '/';
    file += "linestyles.tab";
    char native[CORE_PATH_MAX] = "";
    if (SYSresolvePath(file.c_str(), native, sizeof native, 0) != 0) return file;
    return native;
}

} // namespace

// One key in the range is enough. With no keys, only the "*" range holds.
bool keysHold(const Range& r, const int16_t* keys, int count) {
    if (r.any) return true;
    for (int i = 0; keys && i < count; ++i)
        if (r.holds(keys[i])) return true;
    return false;
}

// Turns a signature pattern in hundredths into a style: 150, 50 becomes a dash of 1.5 and a gap of
// 0.5. The style is written only on success, so callers keep their own value when the answer is
// false.
bool patternStyle(const double* pattern, int count, DkyStyle* style) {
    if (!pattern || count < 2) return false;
    DkyStyle s{};
    bool drawn = false, left = false;
    for (int i = 0; i < count && s.dashCount < DKY_MAX_DASHES; ++i) {
        double v = pattern[i];
        // Written as a negated comparison so that NaN is refused as well as negative lengths.
        if (!(v >= 0) || !std::isfinite(v)) return false;
        s.dashes[s.dashCount++] = v / 100.0;
        (i % 2 ? left : drawn) |= v > 0;
    }
    // A pattern of an odd count longer than the style holds is cut to pairs.
    if (s.dashCount % 2) --s.dashCount;
    if (!drawn || !left) return false;
    *style = s;
    return true;
}

// The first matching entry wins, so in the file a special line must stand above a general one. The
// pointer lives only as long as the table, so the caller has to hold the snapshot while using it.
const DkyStyle* Table::find(int dky, const int16_t* keys, int count) const {
    for (const Entry& e : entries)
        if (e.dky.holds(dky) && keysHold(e.keys, keys, count)) return &e.style;
    return nullptr;
}

// Answers -1 when there is no table file, 0 when every style line was read, else the number of the
// first bad line. Bad lines are skipped and the others still count.
int load(WorkFile* ctx) {
    std::string p = tablePath(ctx);
    std::lock_guard hold(g_lock);
    struct stat st {};
    if (p.empty() || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        // A new empty table is set instead of clearing the old one, which a renderer may still be
        // reading.
        if (!g_table->entries.empty()) g_table = std::make_shared<Table>();
        g_path.clear();
        g_firstBad = 0;
        return -1;
    }
    // The stored time and size were taken before the file was read, so a change during the reading
    // that alters either one is noticed at the next call.
    if (p == g_path && st.st_size == g_size && st.st_mtim.tv_sec == g_modified.tv_sec &&
        st.st_mtim.tv_nsec == g_modified.tv_nsec)
        return g_firstBad;
    std::ifstream in(p);
    if (!in) {
        g_table = std::make_shared<Table>();
        g_path.clear();
        return -1;
    }
    auto table = std::make_shared<Table>();
    std::string line;
    int count = 0, firstBad = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines are counted too, so the number reported is the line's place in
        // the file, starting at 1.
        ++count;
        std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.resize(hash);
        // The "\r" makes an empty line of a file with CRLF line ends count as blank.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        Entry e;
        if (parseLine(line, e))
            table->entries.push_back(e);
        else if (!firstBad)
            firstBad = count;
    }
    // Published only once it is complete; holders of the former table keep it alive through their
    // shared pointer.
    g_table = std::move(table);
    g_path = p;
    g_size = st.st_size;
    g_modified = st.st_mtim;
    g_firstBad = firstBad;
    return firstBad;
}

std::shared_ptr<const Table> current(WorkFile* ctx) {
    // Must run before the lock is taken, since load() takes it itself. Its answer can be ignored:
    // without a file the table is empty and finds nothing.
    load(ctx);
    std::lock_guard hold(g_lock);
    return g_table;
}

} // namespace tervalo::core::linestyles

using namespace tervalo::core;

// The two records are static and shared by all callers, who must not free them. A mode other than
// 1 or 2 gives null.
DrawingData* DBgetPZEICHENDATEN(WorkFile*, int mode) noexcept {
    static DrawingData plotter{1, 1}, screen{2, 2};
    return mode == 1 ? &plotter : mode == 2 ? &screen : nullptr;
}

// An exception is turned into -1, the same answer as for a missing file.
int DBloadLineStyles(WorkFile* ctx) noexcept {
    try {
        return linestyles::load(ctx);
    } catch (...) {
        return -1;
    }
}

// Answers 0 with the style filled in, or 1 when there is none. The style table is asked first, and
// the signature entry only if no line there matches.
int DBgetDkyTable(WorkFile* ctx, int dky, const int16_t* keys, int keyCount, DBObject* object,
                  DBElement* element, int mode, DrawingData* data, DkyStyle* style) noexcept {
    try {
        if (!style) return 1;
        if (element && DBreturnPointerTyp(element) == PT_STRING) {
            StringSettings ss{};
            if (DBreturnStringSettings(static_cast<DBString*>(element), &ss) == 0 &&
                ss.lineColour.active == -1)
                return 1;
        }
        // Keys given by the caller go before the object's own. If reading the object's keys fails,
        // the count becomes 0, so the unfilled array is not read.
        int16_t own[100];
        if (!keys && object) {
            int n = 100;
            keyCount = DBreturnObjectKeys(object, &n, own) == 0 ? n : 0;
            keys = own;
        }
        // Held in a local variable so that the entry found stays valid until it is copied, even if
        // another thread loads a new table meanwhile.
        std::shared_ptr<const linestyles::Table> table = linestyles::current(ctx);
        if (const DkyStyle* found = table->find(dky, keys, keys ? keyCount : 0)) {
            *style = *found;
            return 0;
        }
        // Else the line pattern of the drawing key's signature entry in the mode's slot, as the renderer draws
        // it.
        int slot = data ? data->signatureSlot : mode == 1 ? 1 : 2;
        int index = object ? DBsignaturFindDrawingkeyEntry(ctx, object, dky, slot)
                           : DBsignaturFindDrawingkeyEntry(ctx, keys, keys ? keyCount : 0, dky, slot);
        DrawingkeyEntry e{};
        double pattern[DKY_MAX_DASHES + 1];
        int length = DKY_MAX_DASHES + 1;
        // An index of 0 or below means that no entry was found.
        if (index <= 0 || DBsignaturReturnDrawingkeyEntry(ctx, slot, index, &e, &length, pattern) != 0) return 1;
        return linestyles::patternStyle(pattern, std::min(length, DKY_MAX_DASHES), style) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
