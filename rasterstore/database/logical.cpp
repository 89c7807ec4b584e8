// Logical names, the error log, the time trace and the bit helpers of the raster library.
//
// Logical names: a table of at most ten name/value pairs that the host fills through set_logical_dll, with
// the environment as fallback; names compare exactly. The error log keeps one pending code: a new report
// prints the pending one first, so a code appears when the next result is recorded or on a flush, and a
// caller that handles a failure itself drops it with rdb_clearError. The texts come from the message file
// "raster.err" (code=text lines), read once on the first report; without it codes print without texts.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

// Counts distinct names, since setting a known name again replaces its value instead of adding a
// pair.
constexpr int kMaxLogicals = 10;
// One less than the 80 bytes that get_logical writes, so a stored value always fits there with its
// terminator.
constexpr std::size_t kLogicalLength = 79;

struct Logical {
    std::string name, value;
};
std::vector<Logical> g_logicals;

struct ErrorText {
    int code;
    std::string text;
};
// The sign of a code picks the list: negative codes are errors, positive ones warnings. Zero in
// pending means that nothing waits to be printed.
struct ErrorLog {
    bool loaded = false;
    std::vector<ErrorText> errors, warnings;
    int pending = 0;
    std::string set;
} g_log;

// Start times for trace levels 1 to 3, held at index level - 1.
std::time_t g_clock[3] = {0, 0, 0};

void loadMessages() {
    std::string path = "raster.err";
    // The directory is put straight in front of the file name, so its value has to end with a
    // separator.
    if (const char* dir = rdb_logicalValue("ERROR_DIR")) path = std::string(dir) + "raster.err";
    if (std::FILE* f = std::fopen(path.c_str(), "r")) {
        char line[80];
        // Lines are read in pieces of 79 characters; a piece without a leading number is passed over.
        while (std::fgets(line, sizeof line, f)) {
            char* end = nullptr;
            long code = std::strtol(line, &end, 10);
            // Code 0 is skipped because the log uses it for "nothing pending".
            if (end == line || code == 0) continue;
            // The text runs from the first equals sign to a second one, if there is one: "-3015=No
            // file=x" gives code -3015 with the text "No file". A line without an equals sign gets
            // an empty text.
            char* eq = std::strchr(end, '=');
            std::string text;
            if (eq) {
                char* stop = std::strchr(eq + 1, '=');
                text.assign(eq + 1, stop ? stop : eq + 1 + std::strlen(eq + 1));
            }
            auto& list = code < 0 ? g_log.errors : g_log.warnings;
            if (list.size() < 100) list.push_back({static_cast<int>(code), text});
        }
        std::fclose(f);
    }
    g_log.set.clear();
    // Set even when the file could not be opened, so it is not tried again on each report.
    // ERROR_DIR therefore has to be set before the first report, or rdb_resetErrorLog called after
    // it.
    g_log.loaded = true;
}

const std::string* textOf(int code) {
    const auto& list = code < 0 ? g_log.errors : g_log.warnings;
    for (const auto& e : list)
        if (e.code == code) return &e.text;
    return nullptr;
}

} // namespace

// Stores a null value as an empty string, which still counts as set and hides an environment
// variable of that name. Names are cut before the search, so a long name given twice meets its own
// entry.
void set_logical(const char* name, const char* value) {
    if (!name || static_cast<int>(g_logicals.size()) >= kMaxLogicals) return;
    std::string n(name), v(value ? value : "");
    if (n.size() > kLogicalLength) n.resize(kLogicalLength);
    if (v.size() > kLogicalLength) v.resize(kLogicalLength);
    for (auto& l : g_logicals)
        if (l.name == n) {
            l.value = v;
            return;
        }
    g_logicals.push_back({n, v});
}

// The pointer for a stored pair points into the table, so use or copy it before the next
// set_logical. Switches such as LOADTRACE are tested against nullptr only, so an empty value turns
// them on too.
const char* rdb_logicalValue(const char* name) {
    if (!name) return nullptr;
    for (const auto& l : g_logicals)
        if (l.name == name) return l.value.c_str();
    return std::getenv(name);
}

// The buffer must have room for 80 bytes; longer environment values are cut, and an unknown name
// gives an empty string.
void get_logical(const char* name, char* buffer) {
    if (!buffer) return;
    const char* v = rdb_logicalValue(name);
    std::snprintf(buffer, 80, "%s", v ? v : "");
}

// Loading comes first because rdb_flushError prints only once the messages are loaded. Reporting
// -3015 and then 3005 for DBIMAGE prints "% DBIMAGE-E-raster -3015 %" and leaves 3005 pending;
// reporting 0 just prints what was waiting.
void rdb_reportError(int code, const char* set) {
    if (!g_log.loaded) loadMessages();
    if (g_log.pending != 0) rdb_flushError();
    g_log.pending = code;
    g_log.set = set ? std::string(set).substr(0, 79) : std::string();
}

void rdb_flushError() {
    if (g_log.loaded && g_log.pending != 0) {
        std::printf(g_log.pending > 0 ? "\n%% %s-W-raster %d %%" : "\n%% %s-E-raster %d %%",
                    g_log.set.c_str(), g_log.pending);
        if (const std::string* t = textOf(g_log.pending)) std::printf("\n   %s", t->c_str());
    }
    g_log.pending = 0;
    g_log.set.clear();
}

// openTable calls this before reporting its own code; otherwise a code left by the failed call
// beneath it would be printed first.
void rdb_clearError() {
    g_log.pending = 0;
    g_log.set.clear();
}

int rdb_pendingError() {
    return g_log.pending;
}

void rdb_resetErrorLog() {
    g_log = ErrorLog{};
}

// Must run before the first rdb_timeTrace, as the clocks start at zero and the elapsed time would
// be counted from there.
void rdb_timeStart() {
    g_clock[0] = g_clock[1] = g_clock[2] = std::time(nullptr);
}
void rdb_timeResetLevel3() {
    g_clock[2] = std::time(nullptr);
}

// Prints the time since the clock of the level was started: 3725 seconds appear as 1:02:05. A
// negative level reads the same clock but marks the line with z and restarts nothing. The level 1
// clock is never restarted here, so it keeps the total since rdb_timeStart.
void rdb_timeTrace(const char* text, int level) {
    int which = level < 0 ? -level : level;
    if (which < 1 || which > 3) return;
    std::time_t now = std::time(nullptr);
    long e = static_cast<long>(now - g_clock[which - 1]);
    int h = static_cast<int>(e / 3600), m = static_cast<int>((e % 3600) / 60), s = static_cast<int>(e % 60);
    static const char* const formats[6] = {"\n %2d:%02d:%02d %s",     "\nz%2d:%02d:%02d %s",
                                           "\n   %2d:%02d:%02d %s",   "\nz  %2d:%02d:%02d %s",
                                           "\n     %2d:%02d:%02d %s", "\nz    %2d:%02d:%02d %s"};
    std::printf(formats[(which - 1) * 2 + (level < 0 ? 1 : 0)], h, m, s, text ? text : "");
    if (level == 1) g_clock[1] = g_clock[2] = now;
    if (level == 2) g_clock[1] = now;
    if (level == 3) g_clock[2] = g_clock[1] = now;
}

// Multiplies unsigned so that an overflow wraps instead of being undefined. An exponent of zero or
// less gives 1.
int32_t rdb_ipow(int32_t base, int32_t exponent) {
    uint32_t r = 1;
    for (int32_t i = 0; i < exponent; ++i)
        r *= static_cast<uint32_t>(base);
    return static_cast<int32_t>(r);
}

// Takes n bits starting at bit shift, counted from the lowest: 0xB4 with shift 2 and n 3 gives 5.
// The limit on shift matters because shifting a 32-bit value by 32 or more is undefined.
uint32_t rdb_bits(uint32_t value, int shift, int n) {
    if (n < 0 || n > 24 || shift < 0 || shift > 31) return 0;
    return (value >> shift) & ((uint32_t{1} << n) - 1);
}

// Bits count from the left, as pixels lie in a byte: n = 0 sets 0x80 and n = 3 sets 0x10.
unsigned char rdb_setBit(unsigned char byte, int n) {
    if (n < 0 || n >= 8) return byte;
    return static_cast<unsigned char>(byte | (0x80 >> n));
}

int rdb_copyToOut(const char* fileName) {
    const char* target = rdb_logicalValue("out");
    if (!fileName || !target || !*target) return 1;
    // The source is opened before the target, so a missing source does not empty an existing
    // target file.
    std::FILE* in = std::fopen(fileName, "rb");
    if (!in) return 1;
    std::FILE* out = std::fopen(target, "wb");
    if (!out) {
        std::fclose(in);
        return 1;
    }
    char buf[65536];
    std::size_t n;
    int rc = 0;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
        if (std::fwrite(buf, 1, n, out) != n) {
            rc = 1;
            break;
        }
    std::fclose(in);
    // Buffered data may reach the disk only on closing, so a failure here counts as a failed copy.
    if (std::fclose(out) != 0) rc = 1;
    return rc;
}

// Puts the read position back afterwards, so it can be called between reads. GetRDBImage derives
// its limit on chain links from this size.
long rdb_fileSize(std::FILE* file) {
    if (!file) return -1;
    long here = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(file);
    if (here >= 0) std::fseek(file, here, SEEK_SET);
    return size;
}

// ---- Load progress ----
namespace {
int g_percent = 10;
char g_sign = '%';
int g_progressActive = 0;
bool loadTrace() {
    return rdb_logicalValue("LOADTRACE") != nullptr;
}
} // namespace

void rdb_progressInit() {
    g_progressActive = 0;
    if (const char* p = rdb_logicalValue("LPROZENT")) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        // A value that does not start with a number leaves the earlier percentage in place.
        if (end != p) g_percent = static_cast<int>(v);
    }
    if (const char* s = rdb_logicalValue("LSIGN")) g_sign = s[0];
    if (loadTrace()) std::printf("   ");
}
int rdb_progressPercent() {
    return g_percent;
}
void rdb_progressOn() {
    g_progressActive = 1;
}
void rdb_progressOff() {
    g_progressActive = 0;
}
void rdb_progressBegin() {
    if (loadTrace()) std::printf("   ");
}
void rdb_progressStep() {
    if (loadTrace()) {
        std::printf("%c", g_sign);
        // The signs carry no newline, so without the flush they could stay in the buffer until the
        // load is over.
        std::fflush(stdout);
    }
}
void rdb_progressEnd() {
    if (loadTrace()) std::printf("   ");
}

} // namespace tervalo::rasterstore
