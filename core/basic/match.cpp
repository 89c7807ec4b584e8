// Wildcard and regular-expression matching of names (file lists, variable names, filters).
//
// Wildcard patterns are translated into PCRE2 once and kept compiled per pattern text; matching is
// case-blind and covers the whole text. Regular expressions (SYSmatchEx with 0) are PCRE2 syntax, not
// anchored. The cache is shared by every thread, so it is guarded; match data is per call.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "basic.h"
#include "io.h"

namespace {

using Code = std::shared_ptr<pcre2_code>;

std::mutex g_cacheLock;
std::map<std::pair<int, std::string>, Code> g_cache; // key: (kind, pattern); a null code marks a bad pattern
std::set<std::string> g_reported;
constexpr std::size_t kCacheLimit = 512;

void appendLiteral(std::string& re, char c) {
    static const std::string special = "\\^$.|?*+()[]{}";
    if (special.find(c) != std::string::npos) re += '\\';
    re += c;
}

// Translates the core's wildcard form into a PCRE2 pattern. Unbalanced brackets and braces stand for
// themselves, so no wildcard text is an error.
std::string translateWildcard(const std::string& p) {
    std::string re = "^(?:";
    int braces = 0, groups = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        char c = p[i];
        switch (c) {
        case '*':
            re += ".*";
            break;
        case '?':
            re += '.';
            break;
        case '\\':
            if (i + 1 < p.size())
                appendLiteral(re, p[++i]);
            else
                appendLiteral(re, c);
            break;
        case '[': {
            std::size_t close = p.find(']', i + 2);
            if (close == std::string::npos) {
                appendLiteral(re, c);
                break;
            }
            std::string body = p.substr(i + 1, close - i - 1);
            std::string cls = "[";
            std::size_t k = 0;
            if (!body.empty() && (body[0] == '!' || body[0] == '^')) {
                cls += '^';
                k = 1;
            }
            for (; k < body.size(); ++k) {
                char b = body[k];
                if (b == '\\' || b == ']' || b == '[' || (b == '^' && k == 0)) cls += '\\';
                cls += b;
            }
            cls += ']';
            re += cls;
            i = close;
            break;
        }
        case '{':
            ++braces;
            re += "(?:";
            break;
        case '}':
            if (braces > 0) {
                --braces;
                re += ")?";
            } else {
                appendLiteral(re, c);
            }
            break;
        case '(':
            ++groups;
            re += "(?:";
            break;
        case ')':
            if (groups > 0) {
                --groups;
                re += ')';
            } else {
                appendLiteral(re, c);
            }
            break;
        case '|':
            re += '|';
            break;
        case '+':
            // One or more of the preceding item; at the start it stands for itself.
            if (re.size() > 4)
                re += '+';
            else
                appendLiteral(re, c);
            break;
        default:
            appendLiteral(re, c);
            break;
        }
    }
    while (groups-- > 0)
        re += ')';
    while (braces-- > 0)
        re += ")?";
    re += ")$";
    return re;
}

Code compiled(const char* pattern, int wildcards) {
    std::lock_guard lock(g_cacheLock);
    auto key = std::make_pair(wildcards, std::string(pattern));
    auto it = g_cache.find(key);
    if (it != g_cache.end()) return it->second;
    std::string source = wildcards ? translateWildcard(pattern) : std::string(pattern);
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (wildcards ? PCRE2_CASELESS | PCRE2_DOTALL : 0);
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.c_str()), source.size(), options,
                                     &error, &offset, nullptr);
    if (!code && g_reported.insert(source).second) {
        PCRE2_UCHAR text[256];
        pcre2_get_error_message(error, text, sizeof text);
        IOpprintf("Muster \"%s\" ist ungueltig (Stelle %zu): %s\n", pattern, static_cast<std::size_t>(offset),
                  reinterpret_cast<const char*>(text));
    }
    if (g_cache.size() >= kCacheLimit) g_cache.clear();
    Code shared(code, [](pcre2_code* c) { pcre2_code_free(c); });
    g_cache.emplace(key, shared);
    return shared;
}

int run(const char* pattern, const char* text, int wildcards) {
    if (!pattern || !text) return 0;
    try {
        Code code = compiled(pattern, wildcards ? 1 : 0);
        if (!code) return 0;
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code.get(), nullptr);
        if (!md) return 0;
        int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED, 0, 0, md,
                             nullptr);
        pcre2_match_data_free(md);
        return rc >= 0 ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

} // namespace

int SYSmatch(const char* pattern, const char* text) noexcept {
    return run(pattern, text, 1);
}

int SYSmatchEx(const char* pattern, const char* text, int wildcards) noexcept {
    return run(pattern, text, wildcards);
}
