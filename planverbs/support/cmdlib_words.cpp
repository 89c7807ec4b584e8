// Command words and texts shared by the command libraries.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/cmdlib.h"

namespace {
char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
} // namespace

// A missing attribute and an empty one both come back as empty text; cmdlib_attributeValue tells
// the two apart.
std::string cmdlib_attributeText(const DBItem* item, const char* path) {
    std::string value;
    if (char* v = DBreturnAttributeValue(item, path)) {
        value = v;
        Free(v);
    }
    return value;
}

bool cmdlib_attributeValue(const DBItem* item, const char* path, std::string& value) {
    char* v = DBreturnAttributeValue(item, path);
    if (!v) return false;
    value = v;
    Free(v);
    return true;
}

bool cmdlib_isPlainIdentifier(const std::string& name) {
    if (name.empty() || name.size() > 63) return false;
    // isalpha and isalnum are defined only for unsigned char values and EOF, so a byte above 127
    // must not reach them as a negative char.
    unsigned char first = static_cast<unsigned char>(name[0]);
    if (!std::isalpha(first) && first != '_') return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_') return false;
    return true;
}

// `ok` is only ever cleared here, so a caller that starts it as true can quote several values in a
// row and test it once.
std::string cmdlib_quoted(const std::string& value, bool& ok) {
    char* q = SYSquoteArg(value.c_str());
    if (!q) {
        ok = false;
        return {};
    }
    std::string s = q;
    Free(q);
    return s;
}

uint32_t cmdlib_messageBoxStyle(int argc, char** argv) {
    struct Bit {
        const char* name;
        uint32_t bits;
    };
    static const Bit icons[] = {
        {"ICONERROR", 0x10}, {"ICONWARNING", 0x30}, {"ICONQUESTION", 0x20}, {"ICONINFORMATION", 0x40}};
    static const Bit buttons[] = {{"BUTTONOK", 0xF},
                                  {"BUTTONOKCANCEL", 1},
                                  {"BUTTONABORTRETRYIGNORE", 2},
                                  {"BUTTONRETRYIGNORE", 5},
                                  {"BUTTONYESNO", 4},
                                  {"BUTTONYESNOCANCEL", 3},
                                  {"BUTTONCANCELTRYCONTINUE", 6},
                                  {"BUTTONCLOSE", 0xE}};
    uint32_t style = 0;
    for (const auto& i : icons)
        if (SYShasSwitch(argc, argv, i.name)) style |= i.bits;
    // The break lets the first button word in table order win, while icon bits are all or-ed in:
    // BUTTONOKCANCEL with BUTTONYESNO and ICONQUESTION gives 0x20 | 1 = 0x21.
    for (const auto& b : buttons)
        if (SYShasSwitch(argc, argv, b.name)) {
            style |= b.bits;
            break;
        }
    return style;
}

void cmdlib_reportMissingAttribute(WorkFile* ctx, const DBObject* object, const char* attribute) noexcept {
    char ref[40];
    SYSformatObjectRef(object, ref);
    IOwprintf(DBgetIOpipes(ctx), "Fehler im Objekt %s: Attribut %s fehlt !\n", ref,
              attribute ? attribute : "");
}

// Answers 0 with the value, cut to fit: with size 8 a value of 10 characters leaves 7 and the
// terminating zero. A missing element answers 1 and is the one case `warn` reports; settings that
// cannot be read answer 1 silently. With size 0 the buffer is not touched.
int constr_getAttributeText(WorkFile* ctx, DBObject* object, bool warn, std::size_t size, const char* name,
                            char* buffer) noexcept {
    if (size > 0) buffer[0] = 0;
    DBInfo* info = object ? DBinfoElementOfObjectByName(object, name) : nullptr;
    if (!info) {
        if (warn) cmdlib_reportMissingAttribute(ctx, object, name);
        return 1;
    }
    InfoSettings r{};
    if (DBreturnInfoSettings(info, &r, 1) != 0) return 1;
    const char* v = r.value ? static_cast<const char*>(r.value) : "";
    std::size_t n = size > 0 ? std::min(std::strlen(v), size - 1) : 0;
    if (size > 0) {
        std::memcpy(buffer, v, n);
        buffer[n] = 0;
    }
    Free(r.name);
    Free(r.value);
    return 0;
}

void constr_getObjectId(DBObject* object, char* buffer, std::size_t size) noexcept {
    if (size == 0) return;
    buffer[0] = 0;
    char* v = DBreturnAttributeValue(object, "$id");
    if (!v) return;
    std::size_t n = std::min(std::strlen(v), size - 1);
    std::memcpy(buffer, v, n);
    buffer[n] = 0;
    Free(v);
}

// The answer is the index plus one, so that 0 can mean "not found" while a hit on argv[0] gives 1.
int cmdlib_findArg(int argc, char** argv, const char* word) {
    if (!argv || !word) return 0;
    for (int i = 0; i < argc; ++i)
        if (argv[i] && SYSstrcasecmp(argv[i], word) == 0) return i + 1;
    return 0;
}

// Finds a word of the form name/value: for "LAYER", "layer/12" gives "12" and "LAYERS/12" is
// passed over, because a '/' must follow the name directly. The result points into argv and is
// empty, not null, for "LAYER/".
char* cmdlib_switchValue(int argc, char** argv, const char* name) {
    if (!argv || !name) return nullptr;
    std::size_t n = std::strlen(name);
    for (int i = 0; i < argc; ++i) {
        char* w = argv[i];
        if (!w || std::strlen(w) < n) continue;
        if (SYSstrncasecmp(w, name, n) == 0 && w[n] == '/') return w + n + 1;
    }
    return nullptr;
}

// The pattern is tried at each position up to and including the terminating zero, so an empty
// pattern matches even an empty text. Only ASCII letters are folded; other bytes must be equal.
const char* cmdlib_findTextNoCase(const char* text, const char* pattern) {
    if (!text || !pattern) return nullptr;
    std::size_t n = std::strlen(pattern);
    for (const char* p = text;; ++p) {
        std::size_t k = 0;
        while (k < n && p[k] && upperAscii(p[k]) == upperAscii(pattern[k]))
            ++k;
        if (k == n) return p;
        if (!*p) return nullptr;
    }
}

char* cmdlib_findTextNoCase(char* text, const char* pattern) {
    return const_cast<char*>(cmdlib_findTextNoCase(static_cast<const char*>(text), pattern));
}

// Each digit that starts a run replaces `start`, so the last run counts: "A12B7" gives 7. A text
// of digits alone counts too, which conv_trailingNumber answers with 0.
int cmdlib_trailingNumber(const char* text) {
    if (!text) return 0;
    const char* start = nullptr;
    for (const char* p = text; *p; ++p)
        if (*p >= '0' && *p <= '9' && (p == text || p[-1] < '0' || p[-1] > '9')) start = p;
    return start ? std::atoi(start) : 0;
}

// Turns the text into radians by the WGR setting: under 2 a value of 200 becomes pi, under 3 it is
// taken as it stands, otherwise 180 becomes pi. Null or unreadable text counts as 0.
double cmdlib_parseAngle(WorkFile* ctx, const char* text) {
    double v = text ? std::strtod(text, nullptr) : 0.0;
    const double pi = 3.141592653589793;
    switch (DBgetVariableLong(ctx, "WGR", 1, 8)) {
    case 2:
        return v * pi * 0.005;
    case 3:
        return v;
    default:
        return v * pi * (1.0 / 180.0);
    }
}

double cmdlib_parseAngle(WorkFile* ctx, const char* text, int reserved) {
    (void)reserved;
    return cmdlib_parseAngle(ctx, text);
}

// Each newline becomes the two characters '\' and 'r' in place, so the buffer needs length + n + 1
// bytes: "a\nb" needs 5. When `size` is too small the text stays unchanged and the answer is
// false.
bool cmdlib_escapeNewlines(char* text, std::size_t size) {
    if (!text) return false;
    std::size_t length = std::strlen(text);
    std::size_t n = 0;
    for (const char* p = text; *p; ++p)
        if (*p == '\n') ++n;
    if (n == 0) return true;
    if (length + n + 1 > size) return false;
    // Backwards from the terminating zero, each character moves n places to the right.
    for (std::size_t i = length + 1; i-- > 0 && n > 0;) {
        if (text[i] == '\n') {
            text[i + n] = 'r';
            text[i + n - 1] = '\\';
            --n;
        } else {
            text[i + n] = text[i];
        }
    }
    return true;
}

// The text can only shrink, so the write position never overtakes the read position and no second
// buffer is needed.
void cmdlib_unescapeNewlines(char* text) {
    if (!text) return;
    char* w = text;
    for (const char* r = text; *r; ++r) {
        if (r[0] == '\\' && r[1] == 'r') {
            *w++ = '\n';
            ++r;
        } else {
            *w++ = *r;
        }
    }
    *w = '\0';
}

bool cmdlib_hasFourArgs(const int* count, const int* flag) {
    return count && flag && *count > 4 && *flag != 0;
}

double cmdlib_one() {
    return 1.0;
}

// Values that fit 16 signed bits travel in the result itself, going through uint16_t so that -1
// becomes 65535 without further sign bits; 40000 is handed over as the text "40000". Without
// memory for that text the result is 1.
CommandResult session_resultFromLong(long value) {
    if (value >= -32768 && value <= 32767) return static_cast<CommandResult>(static_cast<uint16_t>(value));
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "%ld", value);
    auto* text = static_cast<char*>(Malloc(static_cast<std::size_t>(n) + 1));
    if (!text) return 1;
    std::memcpy(text, buf, static_cast<std::size_t>(n) + 1);
    return CR_fromText(text);
}
