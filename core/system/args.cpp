// Command words, switches and value switches.
//
// A switch word is "/NAME"; a value-switch word is "NAME/value", where NAME begins with a letter and holds
// letters, digits, "_", "$" and ".". A word matches a name when it equals it case-blind, or is a leading
// abbreviation of it of at least three characters. Linux paths stay normal words: a word beginning with "/"
// is a switch only when the rest is a plain name ("/tmp/a.wfl" is a path, "/DEBUG" a switch).
// Syntax lines write value switches with a leading slash as well ("/VIEW/2"): the value readers take that
// form for the full name only, so that a path such as "/var/plan.ruz" never reads as "VARIABLE/plan.ruz";
// for every other purpose such a word stays a normal word.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "argcheck.h"
#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/argwatch.h"
#include "internal/commandhelp.h"
#include "internal/handles.h"
#include "system.h"

namespace {
// Character classes of switch names, by byte: every argument of every switch query is scanned with them.
constexpr uint8_t kStart = 1, kName = 2, kDotted = 4;
constexpr auto kClasses = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        bool name = letter || (c >= '0' && c <= '9') || c == '_' || c == '$';
        t[static_cast<std::size_t>(c)] = static_cast<uint8_t>(
            (letter ? kStart : 0) | (name ? kName | kDotted : 0) | (c == '.' ? kDotted : 0));
    }
    return t;
}();
uint8_t classOf(char c) {
    return kClasses[static_cast<unsigned char>(c)];
}
bool isNameStart(char c) {
    return classOf(c) & kStart;
}
bool isNameChar(char c, bool allowDot) {
    return classOf(c) & (allowDot ? kDotted : kName);
}

// "/NAME": answers the name's length, 0 when the word is no switch word.
std::size_t switchName(const char* w) {
    if (!w || w[0] != '/' || !isNameStart(w[1])) return 0;
    std::size_t i = 1;
    while (w[i] && isNameChar(w[i], false)) ++i;
    return w[i] ? 0 : i - 1;
}

// "NAME/value": answers the name's length, 0 when the word is no value-switch word.
std::size_t valueSwitchName(const char* w) {
    if (!w || !isNameStart(w[0])) return 0;
    std::size_t i = 0;
    while (w[i] && isNameChar(w[i], true)) ++i;
    return w[i] == '/' ? i : 0;
}

bool matches(const char* word, std::size_t len, const char* name) {
    std::size_t n = std::strlen(name);
    if (len == n) return SYSstrncasecmp(word, name, n) == 0;
    return len >= 3 && len < n && SYSstrncasecmp(word, name, len) == 0;
}

bool bareMatches(const char* w, const char* name) {
    if (!w || std::strchr(w, '/')) return false;
    return matches(w, std::strlen(w), name);
}

// The index of the value-switch word for `name`, or -1; `value` is where its value begins.
int findValueSwitch(int argc, char** argv, const char* name, const char** value = nullptr) {
    if (!argv || !name) return -1;
    std::size_t full = std::strlen(name);
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        bool slashed = w[0] == '/';
        if (slashed) ++w;
        std::size_t n = valueSwitchName(w);
        if (n && (slashed ? n == full && SYSstrncasecmp(w, name, n) == 0 : matches(w, n, name))) {
            if (value) *value = w + n + 1;
            return i;
        }
    }
    return -1;
}

bool parseLong(const char* s, long long& out) {
    if (!s) return false;
    while (*s == ' ') ++s;
    if (!*s) return false;
    char* end = nullptr;
    errno = 0;
    int base = 10;
    const char* digits = s;
    bool neg = false;
    if (*digits == '-' || *digits == '+') {
        neg = *digits == '-';
        ++digits;
    }
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    long long v = std::strtoll(digits, &end, base);
    if (end == digits || errno == ERANGE) return false;
    while (*end == ' ') ++end;
    if (*end) return false;
    out = neg ? -v : v;
    return true;
}
} // namespace

namespace tervalo::core {
namespace {
constinit thread_local ArgumentWatch* t_watch = nullptr;

// Whether a help text names the switch (its full name, or a name it abbreviates) as one of its words.
bool helpNames(const std::string& help, const char* word) {
    std::size_t n = switchName(word);
    if (!n) return true;
    for (std::size_t i = 0; i < help.size();) {
        while (i < help.size() && !isNameChar(help[i], false))
            ++i;
        std::size_t b = i;
        while (i < help.size() && isNameChar(help[i], false))
            ++i;
        if (i > b && matches(word + 1, n, help.substr(b, i - b).c_str())) return true;
    }
    return false;
}
} // namespace

ArgumentWatch::ArgumentWatch(WorkFile* ctx, std::string_view command, int argc, char** argv) noexcept {
    for (int i = 0; i < argc && argv; ++i) {
        const char* w = argv[i];
        // Only "/NAME" words: a value word may be a path ("dir/file.shp") and a bare word a value. The help
        // words ("/h", "/HELP") every command may take in its own way.
        if (!w || w[0] != '/' || !switchName(w)) continue;
        if (SYSstrcasecmp(w, "/h") == 0 || SYSstrcasecmp(w, "/help") == 0) continue;
        if (count_ < kWords) words_[count_++] = w;
    }
    ctx_ = ctx;
    command_ = command;
    active_ = true;
    outer_ = t_watch;
    t_watch = this;
}

ArgumentWatch::~ArgumentWatch() {
    if (!active_) return;
    report();
    t_watch = outer_;
}

void ArgumentWatch::report() noexcept {
    if (reported_ || !count_) return;
    reported_ = true;
    uint32_t open = 0;
    for (int i = 0; i < count_; ++i)
        if (!(used_ & (1u << i)) && !(said_ & (1u << i))) open |= 1u << i;
    if (!open) return;
    try {
        std::string help = commandHelpText(command_);
        std::string name(command_);
        for (int i = 0; i < count_; ++i) {
            if (!(open & (1u << i)) || helpNames(help, words_[i])) continue;
            said_ |= 1u << i;
            SYSmessageEx(ctx_, "SYSCMD", 134, MSG_WARNING, nullptr, name.c_str(), words_[i], name.c_str());
        }
    } catch (...) {
    }
}

namespace {
// Commands that refuse a switch they do not take, before they act: a typo among their switches would
// otherwise save, select, print, measure or move the view other than the user meant. A switch is taken when
// the command's help names it or the entry lists it (switches the help leaves out). Each gives its failure
// result for bad arguments. Load is not among them: its words go on to the format's converter, whose switches
// are known only as it reads them. The other commands say the word and go on.
struct RefusingCommand {
    const char* name;
    CommandResult failure;
    const char* alsoTakes;
};
constexpr RefusingCommand kRefusing[] = {
    {"ComputeArea", 1, "FORCE"},
    {"Save", 1, ""},
    {"Select", -1, "SILENT EXPANDED"},
    {"SelectPlans", 1, "NOINIT SEG"},
    {"SelectPlan", 1, ""},
    {"SelectAllPlans", 1, ""},
    {"Print", 1, "batch OVERWRITE"},
    {"SetWindow", 1, "OPEN SELECTION RAW"},
    {"ZoomFactor", 1, ""},
    {"ZoomOut", 1, ""},
    {"ZoomAbsolut", 1, "NOMOVE"},
    {"ZoomToObject", 1, ""},
};
} // namespace

bool refusesUnknownSwitch(WorkFile* ctx, std::string_view command, int argc, char** argv,
                          CommandResult& failure) noexcept {
    const RefusingCommand* found = nullptr;
    if (command.empty()) return false;
    // Asked before every command: the first letter tells nearly all names apart.
    const char first = static_cast<char>(command[0] | 0x20);
    for (const RefusingCommand& c : kRefusing)
        if ((c.name[0] | 0x20) == first && std::strlen(c.name) == command.size() &&
            SYSstrncasecmp(c.name, command.data(), command.size()) == 0)
            found = &c;
    if (!found || !argv) return false;
    try {
        std::string help;
        bool helpRead = false;
        bool refused = false;
        std::string name(command);
        for (int i = 0; i < argc; ++i) {
            const char* w = argv[i];
            if (!w || w[0] != '/' || !switchName(w)) continue;
            if (SYSstrcasecmp(w, "/h") == 0 || SYSstrcasecmp(w, "/help") == 0) continue;
            if (!helpRead) {
                help = commandHelpText(command) + " " + found->alsoTakes;
                helpRead = true;
            }
            if (helpNames(help, w)) continue;
            SYSmessageEx(ctx, "SYSCMD", 136, MSG_ERROR, nullptr, name.c_str(), w, name.c_str());
            refused = true;
        }
        if (refused) failure = found->failure;
        return refused;
    } catch (...) {
        return false;
    }
}

void noteArgumentUsed(const char* word) noexcept {
    for (ArgumentWatch* w = t_watch; w; w = w->outer_)
        for (int i = 0; i < w->count_; ++i)
            if (w->words_[i] == word) {
                w->used_ |= 1u << i;
                return;
            }
}

void noteBadNumber(const char* word, const char* value) noexcept {
    ArgumentWatch* w = t_watch;
    // Said for the words of a running command only: a command's own probing of texts it made is its affair.
    if (!w || !word) return;
    for (const char*& said : w->badNumbers_) {
        if (said == word) return;
        if (!said) {
            said = word;
            break;
        }
    }
    try {
        std::string name(w->command_);
        SYSmessageEx(w->ctx_, "SYSCMD", 135, MSG_WARNING, nullptr, name.c_str(), word, value ? value : "");
    } catch (...) {
    }
}

std::string_view runningCommand() noexcept {
    return t_watch ? t_watch->command_ : std::string_view();
}

void reportUnknownSwitches() noexcept {
    for (ArgumentWatch* w = t_watch; w; w = w->outer_)
        w->report();
}

} // namespace tervalo::core

using tervalo::core::noteArgumentUsed;

int SYShasSwitch(int argc, char** argv, const char* name) noexcept {
    if (!argv || !name) return 0;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        std::size_t n = switchName(w);
        if ((n && matches(w + 1, n, name)) || bareMatches(w, name)) {
            if (n) noteArgumentUsed(w);
            return i + 1;
        }
    }
    return 0;
}

void SYSargumentUsed(const char* word) noexcept {
    noteArgumentUsed(word);
}

void SYSargumentNotNumber(const char* word, const char* value) noexcept {
    tervalo::core::noteBadNumber(word, value);
}

int SYShasValueSwitchText(int argc, char** argv, const char* name, BufferArg value, int size) noexcept {
    const char* v = nullptr;
    int i = findValueSwitch(argc, argv, name, &v);
    if (i < 0) return 0;
    if (value.p) SYSstrlcpy(value.p, v, size < 0 ? CORE_UNSIZED_BUFFER : static_cast<std::size_t>(size));
    return i + 1;
}

const char* SYShasValueSwitchText(int argc, char** argv, const char* name) noexcept {
    const char* v = nullptr;
    return findValueSwitch(argc, argv, name, &v) < 0 ? nullptr : v;
}

int SYShasValueSwitchLong(int argc, char** argv, const char* name, int32_t* value) noexcept {
    const char* v = SYShasValueSwitchText(argc, argv, name);
    if (!v) return 0;
    long long n;
    if (!parseLong(v, n) || n < INT32_MIN || n > static_cast<long long>(UINT32_MAX)) {
        int at = findValueSwitch(argc, argv, name);
        tervalo::core::noteBadNumber(at >= 0 ? argv[at] : v, v);
        return -1;
    }
    if (value) *value = static_cast<int32_t>(n);
    return findValueSwitch(argc, argv, name) + 1;
}

int SYShasValueSwitchInt(int argc, char** argv, const char* name, int* value) noexcept {
    int32_t v = 0;
    int rc = SYShasValueSwitchLong(argc, argv, name, &v);
    if (rc > 0 && value) *value = v;
    return rc;
}

int SYShasValueSwitchDouble(int argc, char** argv, const char* name, double* value) noexcept {
    const char* v = SYShasValueSwitchText(argc, argv, name);
    if (!v) return 0;
    std::string s = v;
    for (char& c : s)
        if (c == ',') c = '.';
    char* end = nullptr;
    errno = 0;
    double d = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end || errno == ERANGE) {
        int at = findValueSwitch(argc, argv, name);
        tervalo::core::noteBadNumber(at >= 0 ? argv[at] : v, v);
        return -1;
    }
    if (value) *value = d;
    return findValueSwitch(argc, argv, name) + 1;
}

int SYShasValueSwitchPointer(int argc, char** argv, const char* name, DBItem** handle) noexcept {
    const char* v = SYShasValueSwitchText(argc, argv, name);
    if (!v) return 0;
    if (handle) *handle = SYSparseObjectRef(nullptr, v, 0);
    return findValueSwitch(argc, argv, name) + 1;
}

int SYShasValueSwitchID(int argc, char** argv, const char* name, uint32_t* first, uint32_t* second) noexcept {
    const char* v = SYShasValueSwitchText(argc, argv, name);
    if (!v) return 0;
    if (std::strlen(v) != 16) return -1;
    uint64_t id = 0;
    for (int i = 0; i < 16; ++i) {
        char c = v[i];
        int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
        if (d < 0) return -1;
        id = (id << 4) | static_cast<unsigned>(d);
    }
    if (first) *first = static_cast<uint32_t>(id >> 32);
    if (second) *second = static_cast<uint32_t>(id & 0xFFFFFFFFu);
    return findValueSwitch(argc, argv, name) + 1;
}

int SYShasValueSwitchShortfield(int argc, char** argv, const char* name, int16_t* list, int capacity) noexcept {
    if (list && capacity > 0) list[0] = 0;
    const char* v = SYShasValueSwitchText(argc, argv, name);
    if (!v) return 0;
    SYStextToShortfield(v, list, capacity);
    return findValueSwitch(argc, argv, name) + 1;
}

int SYShasValueSwitchLongfield(int argc, char** argv, const char* name, int32_t* list, int capacity) noexcept {
    if (list && capacity > 0) list[0] = 0;
    const char* v = SYShasValueSwitchText(argc, argv, name);
    if (!v) return 0;
    SYStextToLongfield(v, list, capacity);
    return findValueSwitch(argc, argv, name) + 1;
}

const char* SYSgetNormalArg(int argc, char** argv, int n) noexcept {
    if (!argv || n < 1) return nullptr;
    int seen = 0;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w || switchName(w) || valueSwitchName(w)) continue;
        if (++seen == n) return w;
    }
    return nullptr;
}

int SYSparseArgs(char*** words, int max, const char* text, int grow) noexcept {
    if (!words || !*words || max < 0) return 0;
    std::vector<std::string> out;
    try {
        const char* p = text ? text : "";
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
            if (!*p) break;
            std::string w;
            bool quoted = false;
            while (*p) {
                if (*p == '"') {
                    if (quoted && p[1] == '"') {
                        w += '"';
                        p += 2;
                        continue;
                    }
                    quoted = !quoted;
                    ++p;
                    continue;
                }
                if (!quoted && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) break;
                w += *p++;
            }
            out.push_back(std::move(w));
            if (!grow && static_cast<int>(out.size()) >= max) break;
        }
    } catch (...) {
        return 0;
    }
    int count = static_cast<int>(out.size());
    char** target = *words;
    if (grow && count > max) {
        target = static_cast<char**>(Calloc(static_cast<std::size_t>(count) + 1, sizeof(char*)));
        if (!target) return 0;
        *words = target;
    }
    for (int i = 0; i < count; ++i) target[i] = SYSstrdup(out[static_cast<std::size_t>(i)].c_str());
    return count;
}

void SYSfreeArgs(char** words, int count, char** callersArray) noexcept {
    if (!words) return;
    for (int i = 0; i < count; ++i) {
        Free(words[i]);
        words[i] = nullptr;
    }
    if (words != callersArray) Free(words);
}

int SYSformatObjectRef(const DBItem* handle, char* buffer) noexcept {
    if (!buffer) return ERR_ARGUMENTS;
    // A record whose handle went out as text keeps its place for good: the text never names a newer record.
    tervalo::core::publishHandle(handle);
    std::snprintf(buffer, 32, "PTR_%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle)));
    return 0;
}

DBItem* SYSparseObjectRef(WorkFile* ctx, const char* text, uint16_t kind) noexcept {
    if (!text) return nullptr;
    const char* p = text;
    while (*p == ' ') ++p;
    if (*p == '#') ++p;
    std::uintptr_t value = 0;
    if (SYSstrncasecmp(p, "PTR_", 4) == 0 || SYSstrncasecmp(p, "HNDL_", 5) == 0) {
        p += (p[0] == 'P' || p[0] == 'p') ? 4 : 5;
        char* end = nullptr;
        value = static_cast<std::uintptr_t>(std::strtoull(p, &end, 16));
        if (end == p) return nullptr;
    } else {
        char* end = nullptr;
        value = static_cast<std::uintptr_t>(std::strtoull(p, &end, 10));
        if (end == p) return nullptr;
    }
    auto* item = reinterpret_cast<DBItem*>(value);
    uint16_t t = ctx ? DBreturnPointerTypOf(ctx, item) : DBreturnPointerTyp(item);
    if (t == 0 || (kind != 0 && t != kind)) return nullptr;
    return item;
}

char* SYSquoteArg(const char* value) noexcept {
    if (!value) value = "";
    std::string q = "\"";
    for (const char* p = value; *p; ++p) {
        if (*p == '\n' || *p == '\r') return nullptr;
        if (*p == '"') q += '"';
        q += *p;
    }
    q += '"';
    return SYSstrdup(q.c_str());
}

int SYSconvertToSpecialText(char** result, const char* value, const char* keep, const char* set) noexcept {
    if (!result) return 1;
    *result = nullptr;
    try {
        std::string out;
        for (const char* p = value ? value : ""; *p; ++p) {
            char c = *p;
            bool kept = keep && std::strchr(keep, c);
            if (!kept && c == '\\') {
                out += "\\\\";
            } else if (!kept && set && std::strchr(set, c)) {
                switch (c) {
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\x1b': out += "\\033"; break;
                case '\t': out += "\\t"; break;
                default: {
                    char octal[8];
                    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
                    out += octal;
                }
                }
            } else {
                out += c;
            }
        }
        *result = SYSstrdup(out.c_str());
        return *result ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

char* SYSquoteArgAt(const char* before, const char* value) noexcept {
    // Doubled quotes inside a quoted word count twice, so the parity of all quotes tells whether one is open.
    bool open = false;
    for (const char* p = before; p && *p; ++p)
        if (*p == '"') open = !open;
    char* q = SYSquoteArg(value);
    if (!q || !open) return q;
    std::size_t n = std::strlen(q);
    std::memmove(q, q + 1, n - 2);
    q[n - 2] = '\0';
    return q;
}
