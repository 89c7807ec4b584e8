// Requests that a page of another site makes a browser send, and the tokens that tie a form to its session.
//
// A browser sends a session's cookie with every request to this server, also with a link, form or image of
// another site's page; what a handler does for the cookie alone another site can make it do. The browser says
// where such a request comes from: "Sec-Fetch-Site" (every current browser), "Origin" (every POST and every
// script request) and "Referer". A request that says nothing of its origin comes from no browser page (curl,
// scripts, other servers) and has no cookie it did not set itself.
//
// The token is an HMAC-SHA256 of the session's key under a secret made at random when the process first needs
// it; a page that shows a form puts it into the form, and the handler of the form checks it. It names the
// session, not the form, and lives as long as the session and the process do.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <strings.h>

#include <cstring>
#include <mutex>
#include <string>

#include "http.h"
#include "io.h"

namespace {

const char* headerValue(const HttpRequest* request, const char* key) {
    for (const hpair_t* p = request ? request->header : nullptr; p; p = p->next)
        if (p->key && p->value && strcasecmp(p->key, key) == 0) return p->value;
    return nullptr;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The host and port of an origin or a URL: "http://Host:8080/path" gives "host:8080"; empty for a text that
// names no http(s) origin ("null", a file: URL).
std::string authorityOf(const char* url) {
    std::string s = lower(url ? url : "");
    std::size_t start;
    if (s.rfind("http://", 0) == 0)
        start = 7;
    else if (s.rfind("https://", 0) == 0)
        start = 8;
    else
        return {};
    std::size_t end = s.find_first_of("/?#", start);
    return s.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The names this server is reached by in the request: its Host, and the host a proxy in front says it
// forwarded (a page cannot set that header on a request to another site without asking the server first).
bool isOwnAuthority(const HttpRequest* request, const std::string& authority) {
    if (authority.empty()) return false;
    for (const char* key : {"Host", "X-Forwarded-Host"}) {
        const char* v = headerValue(request, key);
        if (v && lower(v) == authority) return true;
    }
    return false;
}

unsigned char g_secret[32];
std::once_flag g_secretMade;
bool g_secretOk = false;

} // namespace

int IOhttpCrossSite(const HttpRequest* request) noexcept {
    try {
        if (const char* site = headerValue(request, "Sec-Fetch-Site"))
            return strcasecmp(site, "same-origin") != 0 && strcasecmp(site, "none") != 0;
        if (const char* origin = headerValue(request, "Origin"))
            return !isOwnAuthority(request, authorityOf(origin));
        if (const char* referer = headerValue(request, "Referer"))
            return !isOwnAuthority(request, authorityOf(referer));
        return 0;
    } catch (...) {
        return 1;
    }
}

int IOhttpCsrfToken(const char* sessionKey, char* out) noexcept {
    if (!out) return 1;
    out[0] = '\0';
    if (!sessionKey || !*sessionKey) return 1;
    std::call_once(g_secretMade, [] { g_secretOk = RAND_bytes(g_secret, sizeof g_secret) == 1; });
    if (!g_secretOk) return 1;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!HMAC(EVP_sha256(), g_secret, sizeof g_secret, reinterpret_cast<const unsigned char*>(sessionKey),
              std::strlen(sessionKey), mac, &n) ||
        n != 32)
        return 1;
    static const char digits[] = "0123456789abcdef";
    for (unsigned i = 0; i < n; ++i) {
        out[2 * i] = digits[mac[i] >> 4];
        out[2 * i + 1] = digits[mac[i] & 15];
    }
    out[2 * n] = '\0';
    return 0;
}

int IOhttpCheckCsrfToken(const char* sessionKey, const char* token) noexcept {
    char expected[65];
    if (!token || std::strlen(token) != 64 || IOhttpCsrfToken(sessionKey, expected) != 0) return 0;
    return CRYPTO_memcmp(expected, token, 64) == 0;
}
