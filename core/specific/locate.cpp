// The object locator and the window variables of the interactive commands (interaction.h).
//
// The locator walks the work file through the ordinary navigation calls, so it finds what the commands see:
// live items only, and by key or position only in selectable plans of selectable segments. Window variables
// are kept per session, as the session's windows would keep them, and every change is a display-log line.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "interaction.h"
#include "internal/session.h"
#include "io.h"
#include "specific.h"
#include "system.h"

namespace {
// Both ends belong to the range, and hasKeyIn finds nothing in one whose from lies above its to.
struct Range {
    int from, to;
};

// "a", "a-b", separated by commas; false for anything else (so that a typing error finds nothing).
bool readRanges(const char* text, std::vector<Range>& ranges) {
    // On false, ranges may already hold the items read before the error, so a caller has to drop
    // it. "5-2,7" gives 2 to 5 and 7 to 7; since strtol takes a sign, "-5--3" gives -5 to -3.
    const char* p = text;
    while (*p) {
        char* end = nullptr;
        long a = std::strtol(p, &end, 10);
        // No digits were read, as at the second comma of "3,,5".
        if (end == p) return false;
        long b = a;
        p = end;
        if (*p == '-') {
            b = std::strtol(p + 1, &end, 10);
            if (end == p + 1) return false;
            p = end;
        }
        if (*p == ',') ++p;
        else if (*p) return false;
        if (a > b) std::swap(a, b);
        // Keys are 16-bit, so "1-99999" becomes 1 to 32767. "40000" becomes from 40000 to 32767,
        // which matches no key.
        ranges.push_back({static_cast<int>(std::max(a, -32768L)), static_cast<int>(std::min(b, 32767L))});
    }
    return !ranges.empty();
}

// The next object is read from o after visit returns, so visit must not delete the object it is
// given.
template <class Visit> void eachSelectableObject(WorkFile* ctx, Visit visit) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (!DBsegmentIsSelectable(s)) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
            if (DBplanIsSelectable(p))
                for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) visit(o);
    }
}

bool hasKeyIn(DBObject* o, const std::vector<Range>& ranges) {
    int count = 0;
    // The first call asks for the count alone, the second fills the vector sized from it.
    DBreturnObjectKeys(o, &count, nullptr);
    if (count <= 0) return false;
    std::vector<int16_t> keys(static_cast<std::size_t>(count));
    DBreturnObjectKeys(o, &count, keys.data());
    for (int i = 0; i < count && i < static_cast<int>(keys.size()); ++i)
        for (const Range& r : ranges)
            if (keys[static_cast<std::size_t>(i)] >= r.from && keys[static_cast<std::size_t>(i)] <= r.to) return true;
    return false;
}

// The leading slash is optional and case is ignored, but the whole word must match: "/ask" is ASK,
// "/ASK/1" is not.
bool isSwitch(const char* word, const char* name) {
    if (*word == '/') ++word;
    return SYSstrcasecmp(word, name) == 0;
}
// For KEY, "/key/5-9" gives "5-9", a pointer into word itself. Without the second slash the result
// is null and the word goes on to the later tests.
const char* valueOf(const char* word, const char* name) {
    if (*word == '/') ++word;
    std::size_t n = std::strlen(name);
    return SYSstrncasecmp(word, name, n) == 0 && word[n] == '/' ? word + n + 1 : nullptr;
}

// The lock guards values. The work file pointers serve as map keys and are not followed here.
struct WindowVariables {
    std::mutex lock;
    std::map<WorkFile*, std::map<int, double>> values;
} g_windows;

WorkFile* sessionRoot(IOPipes* pipes) {
    WorkFile* ctx = pipes ? pipes->root : nullptr;
    return ctx ? tervalo::core::sessionOf(ctx) : nullptr;
}
} // namespace

// The words add up: each appends its finds in argument order. The result is 1 for a null ctx, or
// when neither an item nor a position came out, and ERR_OUT_OF_MEMORY on an exception or a failed
// Malloc.
int SYSlocateObjectEx(WorkFile* ctx, int argc, char** argv, int reserved, int* count, DBItem*** items,
                      double position[2], double* value, int* flag) noexcept {
    (void)reserved;
    if (count) *count = 0;
    if (items) *items = nullptr;
    if (position) position[0] = position[1] = 0.0;
    if (value) *value = 0.0;
    if (flag) *flag = 0;
    if (!ctx) return 1;
    try {
        std::vector<DBItem*> found;
        auto add = [&](DBItem* item) {
            // An item named by several words stays once, at its first place.
            if (item && std::find(found.begin(), found.end(), item) == found.end()) found.push_back(item);
        };
        bool positioned = false;
        double px = 0, py = 0, nearest = 0;
        for (int i = 0; i < argc; ++i) {
            const char* word = argv[i];
            if (!word) continue;
            if (const char* keys = valueOf(word, "KEY")) {
                std::vector<Range> ranges;
                if (readRanges(keys, ranges))
                    eachSelectableObject(ctx, [&](DBObject* o) {
                        if (hasKeyIn(o, ranges)) add(o);
                    });
                continue;
            }
            if (isSwitch(word, "ASK")) {
                int status = 0;
                double x = 0, y = 0;
                // A result with its low bit clear gives no position, and the word is passed over.
                if (!(SYSgetCoordinate(ctx, &status, &x, &y, 0) & 1)) continue;
                positioned = true;
                px = x, py = y;
                std::vector<std::pair<double, DBObject*>> holding;
                eachSelectableObject(ctx, [&](DBObject* o) {
                    ObjectSettings os{};
                    if (DBreturnObjectSettings(o, &os, 1) != 0 || os.xmax < os.xmin) return;
                    if (x < os.xmin || x > os.xmax || y < os.ymin || y > os.ymax) return;
                    // The distance runs to the middle of the object's box, not to its drawing: in
                    // a box from 0,0 to 10,4 the point 8,2 is 3 away.
                    holding.emplace_back(std::hypot(x - (os.xmin + os.xmax) / 2, y - (os.ymin + os.ymax) / 2), o);
                });
                // Stable, so objects at equal distance keep their work file order.
                std::stable_sort(holding.begin(), holding.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                if (!holding.empty()) nearest = holding.front().first;
                for (const auto& h : holding) add(h.second);
                continue;
            }
            // Reference texts, one or several to a word.
            std::string list = word;
            std::size_t start = 0;
            // After a trailing comma start equals the size; substr then gives an empty piece,
            // which is skipped, and the loop ends.
            while (start <= list.size()) {
                std::size_t comma = list.find(',', start);
                std::string piece = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!piece.empty()) add(SYSparseObjectRef(ctx, piece.c_str(), 0));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        if (positioned) {
            if (position) position[0] = px, position[1] = py;
            if (flag) *flag = 1;
            if (value) *value = nearest;
        }
        // Without items just the number found is reported. Otherwise the array comes from Malloc
        // and passes to the caller.
        if (!found.empty() && items) {
            auto* array = static_cast<DBItem**>(Malloc(found.size() * sizeof(DBItem*)));
            if (!array) return ERR_OUT_OF_MEMORY;
            std::copy(found.begin(), found.end(), array);
            *items = array;
            if (count) *count = static_cast<int>(found.size());
        } else if (count) {
            *count = items ? 0 : static_cast<int>(found.size());
        }
        // A position counts as success even where no object holds it.
        return found.empty() && !positioned ? 1 : 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

int IOchangeWindowVariable(IOPipes* pipes, int variable, double value, const char* text,
                           const double* valuePtr) noexcept {
    (void)text;
    // Taken before the check below, so a value given by pointer must be finite too.
    if (valuePtr) value = *valuePtr;
    WorkFile* session = sessionRoot(pipes);
    if (!session || variable < 1 || !std::isfinite(value)) return ERR_ARGUMENTS;
    try {
        {
            // The block releases the lock before the log call; std::mutex is not recursive, so a
            // call back into these functions under it would deadlock.
            std::lock_guard g(g_windows.lock);
            g_windows.values[session][variable] = value;
        }
        char line[96];
        // A very large value, such as 1e300, is cut to the buffer in the log line, while the map
        // keeps it whole.
        std::snprintf(line, sizeof line, "window variable %d %.6f", variable, value);
        DBdisplayLogAdd(session, line);
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

double IOgetWindowVariable(IOPipes* pipes, int variable) noexcept {
    WorkFile* session = sessionRoot(pipes);
    std::lock_guard g(g_windows.lock);
    // Looking up with find adds no entries. A null session is not in the map, since changes refuse
    // it, so it reads 0.0 like an unset variable.
    auto s = g_windows.values.find(session);
    if (s == g_windows.values.end()) return 0.0;
    auto v = s->second.find(variable);
    return v == s->second.end() ? 0.0 : v->second;
}
