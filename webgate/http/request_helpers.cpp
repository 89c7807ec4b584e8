// The request helpers and the transfer log. No lock guards the log: each call opens the file, appends its
// prefix and its text and closes it again, so lines of concurrent callers may interleave.
#include "request_helpers.h"

#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "support/files.h"

namespace webgate {

// The text is written with fputs as it stands: percent signs have no meaning in it, and callers
// bring their own line breaks.
void svc_writeTransferLog(const char* text, int level) {
    if (!text) return;
    bool debug = SYSglobalFlag(GF_DEBUG) != 0;
    // Without debug, level 40 is still written and 41 is dropped, before the file is opened.
    if (level > 40 && !debug) return;
    std::FILE* f = util_openOnSearchPath("%MTemp%\\transfer.log", "a", 0);
    if (!f) return;
    if (debug) {
        std::time_t now = std::time(nullptr);
        char when[64] = "";
        ctime_r(&now, when);
        // ctime_r ends its text with a line feed, which would part the prefix from the message.
        if (char* nl = std::strchr(when, '\n')) *nl = '\0';
        std::fprintf(f, "%lu - %s: ", SYSgetCurrentThreadId(), when);
    }
    std::fputs(text, f);
    std::fclose(f);
}

// 40 is the highest level that is written without the debug flag.
void svc_writeTransferLogAlways(const char* text) {
    svc_writeTransferLog(text, 40);
}

// -1 marks a character that is no digit. svc_urlDecodeInPlace tests for it, while svc_urlDecode
// calculates with it.
int svc_hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The target needs at most the length of the source plus one. Three characters shrink to one, so
// writing never overtakes reading when both are the same buffer.
void svc_urlDecode(const char* source, char* target) {
    if (!source || !target) return;
    const char* s = source;
    char* t = target;
    while (*s) {
        // Testing s[1] before s[2] keeps the read inside the text: a "%" or "%4" at the very end
        // is copied as it stands.
        if (*s == '%' && s[1] && s[2]) {
            // "%41" gives 16 * 4 + 1 = 65, "A"; "%4G" gives 16 * 4 - 1 = 63, "?".
            int v = 16 * svc_hexDigitValue(s[1]) + svc_hexDigitValue(s[2]);
            *t++ = static_cast<char>(v & 0xFF);
            s += 3;
        } else {
            *t++ = *s++;
        }
    }
    *t = '\0';
}

// The two characters as a hexadecimal number as far as they are digits: "%4x" gives 4. A "%" whose next
// character is no digit stays as it stands.
void svc_urlDecodeInPlace(char* text) {
    if (!text) return;
    char* s = text;
    char* t = text;
    while (*s) {
        if (*s == '%' && s[1] && s[2] && svc_hexDigitValue(s[1]) >= 0) {
            int v = svc_hexDigitValue(s[1]);
            int low = svc_hexDigitValue(s[2]);
            // "%2F" gives 2 * 16 + 15 = 47, "/". When the second character is no digit it is still
            // consumed with the other two.
            if (low >= 0) v = v * 16 + low;
            *t++ = static_cast<char>(v);
            s += 3;
        } else {
            *t++ = *s++;
        }
    }
    *t = '\0';
}

// Takes over the argument: the caller must go on with the returned pointer only, since the old one
// may be freed. Decoding comes before the search for quotes because "%22" becomes a quote only
// then.
char* svc_urlDecodeQuoted(char* text) {
    if (!text) return nullptr;
    svc_urlDecodeInPlace(text);
    if (!std::strchr(text, '"')) return text;
    std::size_t n = std::strlen(text);
    // Room for the worst case, a text of nothing but quotes: 2 * n characters and the terminator.
    auto* out = static_cast<char*>(Malloc(2 * n + 1));
    if (!out) return text;
    char* t = out;
    for (const char* s = text; *s; ++s) {
        *t++ = *s;
        if (*s == '"') *t++ = '"';
    }
    *t = '\0';
    Free(text);
    return out;
}

// The target may need twice the source's length plus one, and must not be the source, as writing
// would overtake reading. The three characters a\b become four.
void svc_doubleBackslashes(const char* source, char* target) {
    if (!source || !target) return;
    char* t = target;
    for (const char* s = source; *s; ++s) {
        *t++ = *s;
        if (*s == '\\') *t++ = '\\';
    }
    *t = '\0';
}

// Replaces one character by one, so the length stays and the text can be changed in place.
void svc_blankQuotesAndNewlines(char* text) {
    for (char* p = text; p && *p; ++p)
        if (*p == '"' || *p == '\n' || *p == '\r') *p = ' ';
}

// The caller owns the file and has to remove it. `target` is emptied first, so a failure leaves an
// empty text there.
int svc_makeTempFileName(char* target, std::size_t size) {
    if (!target || size == 0) return 1;
    target[0] = '\0';
    const char* dir = std::getenv("MTEMP");
    if (!dir) dir = std::getenv("MTemp");
    // A variable that is set but empty leads to /tmp; with an empty MTEMP, "MTemp" is not asked.
    std::string path = std::string(dir && *dir ? dir : "/tmp") + "/tervalo-XXXXXX";
    // Checked before the file is made, so no file is left behind whose name does not fit. A path
    // as long as `size` fails too, for want of room for the terminator.
    if (path.size() >= size) return 1;
    // mkstemp writes the chosen name over the six X in `path` while it creates the file, so `path`
    // is copied out only afterwards.
    int fd = mkstemp(path.data());
    if (fd < 0) return 1;
    close(fd);
    std::memcpy(target, path.c_str(), path.size() + 1);
    return 0;
}

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    // strchr also finds the terminator of the alphabet, so a zero character would otherwise count
    // as 64.
    const char* p = c ? std::strchr(kAlphabet, c) : nullptr;
    return p ? static_cast<int>(p - kAlphabet) : -1;
}
} // namespace

char* svc_base64Decode(const char* text, int length) {
    if (length < 0) length = 0;
    // The zero fill ends the result wherever decoding stops. Its size is ample, since four
    // characters give at most three bytes.
    auto* out = static_cast<char*>(Calloc(static_cast<std::size_t>(length) + 1, 1));
    if (!out || !text) return out;
    unsigned bits = 0;
    int count = 0;
    std::size_t o = 0;
    for (int i = 0; i < length && text[i]; ++i) {
        char c = text[i];
        if (c == '=') break;
        if (c == '\n' || c == '\r') continue;
        int v = base64Value(c);
        if (v < 0) break;
        // Six bits per character gather here and a byte leaves once eight are there. For "TW", 19
        // and 22 make 1238 with 12 bits; shifted right by 4 that is 77, "M", and 4 bits wait. Bits
        // pushed out at the top have already been written.
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out[o++] = static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

char* svc_base64Encode(const char* text, int* length) {
    int n = length && *length > 0 ? *length : 0;
    // Rounds up to whole groups: 4 bytes make 2 groups, so 8 characters and the terminator.
    int groups = (n + 2) / 3;
    auto* out = static_cast<char*>(Malloc(static_cast<std::size_t>(groups) * 4 + 1));
    if (!out) return nullptr;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int o = 0;
    for (int i = 0; i < n; i += 3) {
        // Three bytes form one 24-bit number, and missing ones count as zero bits. The single byte
        // "M" (77) gives 19 and 16, so "TQ==".
        unsigned v = static_cast<unsigned>(s[i]) << 16;
        if (i + 1 < n) v |= static_cast<unsigned>(s[i + 1]) << 8;
        if (i + 2 < n) v |= s[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = i + 2 < n ? kAlphabet[v & 63] : '=';
    }
    out[o] = '\0';
    if (length) *length = o;
    return out;
}

// The first pair with the key wins, compared case-blind; pairs without a key are passed over. The
// answer points into the list and is not to be freed.
hpair_t* svc_findPair(hpair_t* list, const char* key) {
    if (!key) return nullptr;
    for (hpair_t* p = list; p; p = p->next)
        if (p->key && strcasecmp(p->key, key) == 0) return p;
    return nullptr;
}

int svc_matchLanguage(WorkFile* ctx, const char* code, char* language, char* entry) {
    if (language) language[0] = '\0';
    if (entry) entry[0] = '\0';
    if (!code) return 0;
    const char* dash = std::strchr(code, '-');
    std::size_t partLength = dash ? static_cast<std::size_t>(dash - code) : std::strlen(code);
    // The bound of 8 also makes the language part fit the 20-byte fields uncut.
    if (partLength < 1 || partLength > 8) return 0;
    char languages[200] = "";
    DBgetVariableText(ctx, "System.Languages", languages, "", 8);
    // Every line feed ends an entry, so a final one gives an empty entry, which agrees with any language.
    std::string list = languages;
    std::size_t pos = 0;
    while (pos < list.size()) {
        std::size_t end = list.find('\n', pos);
        if (end == std::string::npos) end = list.size();
        std::string e = list.substr(pos, end - pos);
        // Only the shorter length is compared, so "en-GB" with the part "en" matches an entry
        // "english", and "e" matches "en". The first entry that agrees wins, which makes the order
        // of the list matter.
        std::size_t shorter = std::min(partLength, e.size());
        if (strncasecmp(code, e.c_str(), shorter) == 0) {
            // Both fields hold 19 characters: longer entries are cut.
            if (language) std::snprintf(language, 20, "%.*s", static_cast<int>(partLength), code);
            if (entry) std::snprintf(entry, 20, "%s", e.c_str());
            return 1;
        }
        pos = end + 1;
        // True only when the list ends in a line feed. Without one, `end` is the list's size,
        // `pos` passes it and the loop ends with no match.
        if (end + 1 == list.size()) {
            // The final line feed's empty entry.
            if (language) std::snprintf(language, 20, "%.*s", static_cast<int>(partLength), code);
            return 1;
        }
    }
    return 0;
}

// A second pass over the same list would change the values again: "%2541" becomes "%41" and then
// "A".
void svc_decodeValues(hpair_t* list) {
    for (hpair_t* p = list; p; p = p->next)
        if (p->value) svc_urlDecodeInPlace(p->value);
}

void svc_selectRequestLanguage(WorkFile* ctx, hpair_t* query, const char** language) {
    const char* current = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
    if (language) *language = current;
    hpair_t* lang = svc_findPair(query, "LANG");
    if (!lang) return;
    char part[20], entry[20];
    if (!svc_matchLanguage(ctx, lang->value, part, entry)) return;
    // An entry that equals the current language, compared case-blind, leaves the session's flag
    // unwritten.
    if (current && strcasecmp(current, entry) == 0) return;
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>(entry));
    // Read again because the pointer fetched at the start belongs to the language before the
    // change.
    if (language) *language = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
}

} // namespace webgate
