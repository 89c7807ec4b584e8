// The core's HTTP client calls on libcurl.
#include <curl/curl.h>
#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "basic.h"
#include "httpclient.h"

namespace {

constexpr long kDefaultTimeout = 30;
constexpr long kMaxRedirects = 5;

void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

struct UploadSource {
    const char* data;
    std::size_t left;
};

std::size_t supply(char* buffer, std::size_t size, std::size_t count, void* source) {
    auto* s = static_cast<UploadSource*>(source);
    std::size_t n = std::min(size * count, s->left);
    std::memcpy(buffer, s->data, n);
    s->data += n;
    s->left -= n;
    return n;
}

// The charset parameter of a Content-Type value ("text/html; charset=ISO-8859-1"), or "" when none is named.
std::string charsetOf(const char* contentType) {
    if (!contentType) return "";
    const char* p = strcasestr(contentType, "charset=");
    if (!p) return "";
    p += 8;
    if (*p == '"') ++p;
    std::string name;
    while (*p && *p != '"' && *p != ';' && *p != ' ')
        name += *p++;
    return name;
}

// The body in UTF-8: as it came when the answer names no charset or UTF-8; false when it cannot be converted.
bool toUtf8(const std::string& charset, std::string& body) {
    if (charset.empty() || strcasecmp(charset.c_str(), "utf-8") == 0 ||
        strcasecmp(charset.c_str(), "utf8") == 0 || strcasecmp(charset.c_str(), "us-ascii") == 0)
        return true;
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string out(body.size() * 4 + 4, '\0');
    char* in = body.data();
    std::size_t inLeft = body.size();
    char* target = out.data();
    std::size_t outLeft = out.size();
    std::size_t r = iconv(cd, &in, &inLeft, &target, &outLeft);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1)) return false;
    out.resize(out.size() - outLeft);
    body.swap(out);
    return true;
}

// The options every request shares: the time-out, verified TLS peers, and the answer collected into `body`.
void answerOptions(CURL* curl, int timeoutSeconds, std::string* body) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT,
                     timeoutSeconds > 0 ? static_cast<long>(timeoutSeconds) : kDefaultTimeout);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
}

char* transfer(const char* url, const char* putContent, int timeoutSeconds, const char* headerName,
               const char* headerValue) {
    if (!url || !*url) return nullptr;
    initOnce();
    CURL* curl = curl_easy_init();
    if (!curl) return nullptr;
    std::string body;
    curl_slist* headers = nullptr;
    std::string line;
    if (headerName && *headerName && headerValue) {
        // A line break would start a header line of its own.
        if (std::strpbrk(headerName, "\r\n:") || std::strpbrk(headerValue, "\r\n")) {
            curl_easy_cleanup(curl);
            return nullptr;
        }
        line = std::string(headerName) + ": " + headerValue;
        headers = curl_slist_append(headers, line.c_str());
    }
    UploadSource source{putContent, putContent ? std::strlen(putContent) : 0};
    if (putContent) {
        headers = curl_slist_append(headers, "Content-Type: text/plain");
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, supply);
        curl_easy_setopt(curl, CURLOPT_READDATA, &source);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.left));
    }
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    answerOptions(curl, timeoutSeconds, &body);
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    char* contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    std::string charset = charsetOf(contentType);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK || status < 200 || status > 299 || !toUtf8(charset, body)) return nullptr;
    auto* text = static_cast<char*>(Malloc(body.size() + 1));
    if (!text) return nullptr;
    std::memcpy(text, body.data(), body.size());
    text[body.size()] = '\0';
    return text;
}

} // namespace

char* SYShttpGet(const char* url, int flags, int timeoutSeconds, const char* headerName,
                 const char* headerValue) noexcept {
    (void)flags;
    try {
        return transfer(url, nullptr, timeoutSeconds, headerName, headerValue);
    } catch (...) {
        return nullptr;
    }
}

char* SYShttpPut(const char* url, const char* content, int flags, int timeoutSeconds) noexcept {
    (void)flags;
    try {
        return transfer(url, content ? content : "", timeoutSeconds, nullptr, nullptr);
    } catch (...) {
        return nullptr;
    }
}

namespace {

std::mutex g_sharesLock;
std::set<std::string>& connectedShares() {
    static std::set<std::string> shares;
    return shares;
}

// The URL of a share text, or "" when it names none.
std::string shareUrl(const char* share) {
    if (!share) return "";
    std::string s = share;
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    std::size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    s.erase(0, start);
    if (std::strpbrk(s.c_str(), "\r\n")) return "";
    if (strncasecmp(s.c_str(), "http://", 7) == 0 || strncasecmp(s.c_str(), "https://", 8) == 0)
        return s.back() == '/' ? s : s + "/";
    // "\\host@SSL@8443\DavWWWRoot\folder" or "//host/folder".
    for (char& c : s)
        if (c == '\\') c = '/';
    if (s.compare(0, 2, "//") != 0) return "";
    s.erase(0, 2);
    std::size_t slash = s.find('/');
    std::string host = s.substr(0, slash), path = slash == std::string::npos ? "/" : s.substr(slash);
    std::string scheme = "http", port;
    for (std::size_t at; (at = host.rfind('@')) != std::string::npos; host.resize(at)) {
        std::string mark = host.substr(at + 1);
        if (strcasecmp(mark.c_str(), "SSL") == 0)
            scheme = "https";
        else if (!mark.empty() && mark.find_first_not_of("0123456789") == std::string::npos)
            port = mark;
        else
            return "";
    }
    if (host.empty() || host.find_first_of(":/?#[]") != std::string::npos) return "";
    if (strncasecmp(path.c_str(), "/DavWWWRoot", 11) == 0 && (path.size() == 11 || path[11] == '/'))
        path.erase(0, 11);
    if (path.empty() || path.back() != '/') path += '/';
    return scheme + "://" + host + (port.empty() ? "" : ":" + port) + path;
}

} // namespace

int SYSwebdavConnect(const char* share, const char* user, const char* password, int timeoutSeconds) noexcept {
    try {
        std::string url = shareUrl(share);
        if (url.empty()) return 3;
        initOnce();
        CURL* curl = curl_easy_init();
        if (!curl) return 2;
        static const char kQuery[] =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/></D:prop></D:propfind>";
        UploadSource source{kQuery, sizeof kQuery - 1};
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Depth: 0");
        headers = curl_slist_append(headers, "Content-Type: application/xml; charset=utf-8");
        std::string body;
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PROPFIND");
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, supply);
        curl_easy_setopt(curl, CURLOPT_READDATA, &source);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source.left));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // The credentials go to the share's own host only, by whatever scheme it asks for.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
        curl_easy_setopt(curl, CURLOPT_USERNAME, user ? user : "");
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password ? password : "");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        answerOptions(curl, timeoutSeconds, &body);
        CURLcode rc = curl_easy_perform(curl);
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_cleanup(curl);
        curl_slist_free_all(headers);
        if (rc != CURLE_OK) return 2;
        if (status == 401 || status == 403) return 1;
        // A multi-status that names the collection; a plain web server answers 405 or 200 with a page.
        if (status != 207 || body.find("collection") == std::string::npos) return 2;
        std::lock_guard hold(g_sharesLock);
        connectedShares().insert(url);
        return 0;
    } catch (...) {
        return 2;
    }
}

int SYSwebdavDisconnect(const char* share) noexcept {
    try {
        std::string url = shareUrl(share);
        std::lock_guard hold(g_sharesLock);
        return !url.empty() && connectedShares().erase(url) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}
