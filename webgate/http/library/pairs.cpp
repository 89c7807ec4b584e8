// Key/value lists and the Content-Type parser of the HTTP library.
//
// A list is its first node; hpairnode_new puts the new node in front of the list it is given, so builders
// that pass the old list prepend, and content_type_parse appends. Lookups answer the first match.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "httplib.h"

// Copies both strings; a null key or value stays null in the pair. The list passed as next is
// linked only on success, so after a null result the caller still holds it unchanged.
hpair_t* hpairnode_new(const char* key, const char* value, hpair_t* next) {
    auto* p = static_cast<hpair_t*>(std::calloc(1, sizeof(hpair_t)));
    if (!p) {
        log_error("hpairnode_new", "malloc failed (%s)", std::strerror(errno));
        return nullptr;
    }
    p->key = key ? strdup(key) : nullptr;
    p->value = value ? strdup(value) : nullptr;
    // A null copy counts as a failure only if there was a string to copy.
    if ((key && !p->key) || (value && !p->value)) {
        log_error("hpairnode_new", "malloc failed (%s)", std::strerror(errno));
        hpairnode_free(p);
        return nullptr;
    }
    p->next = next;
    return p;
}

// Cuts one token out of text in place. A null text continues from *rest, so the caller passes the
// string once and null afterwards. Leading delimiters are skipped, so empty tokens are never
// returned.
char* http_next_token(char* text, const char* delimiters, char** rest) {
    char* s = text ? text : (rest ? *rest : nullptr);
    if (!s) return nullptr;
    while (*s && std::strchr(delimiters, *s)) ++s;
    if (!*s) {
        // Left at the closing NUL, so a further call finds nothing again.
        if (rest) *rest = s;
        return nullptr;
    }
    char* end = s;
    while (*end && !std::strchr(delimiters, *end)) ++end;
    // Only the one delimiter after the token is consumed: "a:b:c" cut at ":" gives "a" and leaves
    // "b:c". At the end of the text *rest stays on the NUL rather than passing it.
    if (*end) {
        *end = '\0';
        if (rest) *rest = end + 1;
    } else if (rest) {
        *rest = end;
    }
    return s;
}

// Only the first token is split off, so later delimiters stay in the value: "Location: a:b" cut at
// ":" gives "Location" and "a:b". A line without a delimiter becomes a key with an empty value,
// never a null one.
hpair_t* hpairnode_parse(char* line, const char* delimiters, hpair_t* next) {
    char* rest = nullptr;
    char* key = http_next_token(line, delimiters, &rest);
    const char* value = rest ? rest : "";
    while (*value == ' ') ++value;
    auto* p = static_cast<hpair_t*>(std::calloc(1, sizeof(hpair_t)));
    if (!p) return nullptr;
    p->key = strdup(key ? key : "");
    p->value = strdup(value);
    if (!p->key || !p->value) {
        hpairnode_free(p);
        return nullptr;
    }
    p->next = next;
    return p;
}

char* hpairnode_get(hpair_t* list, const char* key) {
    if (!key) {
        log_error("hpairnode_get", "key is NULL");
        return nullptr;
    }
    for (hpair_t* p = list; p; p = p->next)
        if (p->key && std::strcmp(p->key, key) == 0) return p->value;
    return nullptr;
}

// For names whose case may vary, as HTTP header names do; otherwise it works like hpairnode_get.
char* hpairnode_get_ignore_case(hpair_t* list, const char* key) {
    if (!key) {
        log_error("hpairnode_get_ignore_case", "key is NULL");
        return nullptr;
    }
    for (hpair_t* p = list; p; p = p->next)
        if (p->key && strcasecmp(p->key, key) == 0) return p->value;
    return nullptr;
}

// Does not follow next, so a pair that is still in a list must be unlinked first.
void hpairnode_free(hpair_t* pair) {
    if (!pair) return;
    std::free(pair->key);
    std::free(pair->value);
    std::free(pair);
}

void http_freePairList(hpair_t* list) {
    while (list) {
        // Read before the node is freed, since the link goes with it.
        hpair_t* next = list->next;
        hpairnode_free(list);
        list = next;
    }
}

// Logs at VERBOSE, which log_write drops, so nothing is printed at the present threshold.
void hpairnode_dump(const hpair_t* pair) {
    if (!pair) {
        log_verbose("hpairnode_dump", "(NULL)[]");
        return;
    }
    log_verbose("hpairnode_dump", "(%p)['%s','%s','%p']", static_cast<const void*>(pair),
                pair->key ? pair->key : "(null)", pair->value ? pair->value : "(null)",
                static_cast<const void*>(pair->next));
}

void hpairnode_dump_deep(const hpair_t* list) {
    log_verbose("hpairnode_dump_deep", "-- BEGIN dump_deep hpair_t --");
    for (const hpair_t* p = list; p; p = p->next) hpairnode_dump(p);
    log_verbose("hpairnode_dump_deep", "-- END dump_deep hpair_t --\n");
}

// The media type, then parameters "key=value" separated by ';'; quoted values keep blanks and ';'. The text
// is read with one blank after it, which ends a last value. Texts too long for their fields are cut.
HttpContentType* content_type_parse(const char* text) {
    auto* ct = static_cast<HttpContentType*>(std::calloc(1, sizeof(HttpContentType)));
    if (!ct) return nullptr;
    // A null text gives an empty type without parameters; a null result means only that memory ran
    // out.
    if (!text) return ct;
    constexpr std::size_t kField = 256;
    char key[kField] = "", value[kField] = "";
    std::size_t typeLength = 0, keyLength = 0, valueLength = 0;
    // 0 reads the media type, 1 a parameter's key, 2 its value. A finished value leads back to 1.
    int mode = 0;
    bool inQuote = false, started = false;
    // Points to the link where the next parameter goes, which keeps the order of the text without
    // walking the list.
    hpair_t** tail = &ct->params;
    std::size_t n = std::strlen(text);
    // Runs one step past the text to supply the final blank: in "a/b; c=d" that blank is what
    // stores c.
    for (std::size_t i = 0; i <= n; ++i) {
        char c = i < n ? text[i] : ' ';
        if (mode == 0) {
            if (c == ';') mode = 1;
            else if (c == ' ' || c == '\t' || c == '\r') continue;
            else if (typeLength < sizeof ct->type - 1) ct->type[typeLength++] = c;
        } else if (mode == 1) {
            if (c == '=') mode = 2;
            else if (c == ' ' || c == '\t' || c == '\r') continue;
            else if (keyLength < kField - 1) key[keyLength++] = c;
        } else {
            // Blanks before a value are passed over until its first other character. A ';' right
            // after '=' also counts as a start, so "a=;" stores an empty value.
            if (c != ' ') started = true;
            // Within quotes neither character ends the value: boundary="a b;c" gives a b;c, and
            // the ';' or blank after the closing quote stores it.
            if ((c == ' ' || c == ';') && !inQuote && started) {
                key[keyLength] = '\0';
                value[valueLength] = '\0';
                hpair_t* p = hpairnode_new(key, value, nullptr);
                if (p) {
                    *tail = p;
                    // If the allocation failed, tail stays put and the next parameter takes this
                    // place.
                    tail = &p->next;
                }
                keyLength = valueLength = 0;
                started = false;
                mode = 1;
            } else if (c == '"') {
                // The quotes themselves are not stored.
                inQuote = !inQuote;
            } else if (c != '\r' && started && valueLength < kField - 1) {
                value[valueLength++] = c;
            }
        }
    }
    ct->type[typeLength] = '\0';
    return ct;
}

// Frees the parameters too, so values obtained through hpairnode_get end here.
void content_type_free(HttpContentType* ct) {
    if (!ct) return;
    http_freePairList(ct->params);
    std::free(ct);
}
