// The core's HTTP client calls on libcurl.
#include <curl/curl.h>
#include <expat.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "httpclient.h"
#include "internal/davcache.h"

namespace {

constexpr long kDefaultTimeout = 30;
constexpr long kMaxRedirects = 5;
// The most a peer's answer may bring: a server that sends without end (or far more than any file or listing
// it serves) is cut off there, and the request fails with EFBIG, before the session's memory runs out.
constexpr std::size_t kMaxAnswer = 256u << 20;

void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The answer's body as it comes, up to kMaxAnswer.
struct Collected {
    std::string body;
    bool tooLarge = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
    auto* c = static_cast<Collected*>(target);
    std::size_t n = size * count;
    if (n > kMaxAnswer - c->body.size()) {
        c->tooLarge = true;
        return 0; // libcurl ends the transfer (CURLE_WRITE_ERROR)
    }
    try {
        c->body.append(data, n);
    } catch (...) {
        c->tooLarge = true;
        return 0;
    }
    return n;
}

// A body to send. It can be sent again from its start: a server that reads the whole body before it asks for
// credentials (401) gets the body once more with them.
struct UploadSource {
    const char* data;
    std::size_t left;
    const char* start = data;
    std::size_t size = left;
};

int rewindSource(void* source, curl_off_t offset, int origin) {
    auto* s = static_cast<UploadSource*>(source);
    if (origin != SEEK_SET || offset < 0 || static_cast<std::size_t>(offset) > s->size)
        return CURL_SEEKFUNC_CANTSEEK;
    s->data = s->start + offset;
    s->left = s->size - static_cast<std::size_t>(offset);
    return CURL_SEEKFUNC_OK;
}

std::size_t supply(char* buffer, std::size_t size, std::size_t count, void* source) {
    auto* s = static_cast<UploadSource*>(source);
    std::size_t n = std::min(size * count, s->left);
    std::memcpy(buffer, s->data, n);
    s->data += n;
    s->left -= n;
    return n;
}

void uploadOptions(CURL* curl, UploadSource* source) {
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, supply);
    curl_easy_setopt(curl, CURLOPT_READDATA, source);
    curl_easy_setopt(curl, CURLOPT_SEEKFUNCTION, rewindSource);
    curl_easy_setopt(curl, CURLOPT_SEEKDATA, source);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(source->size));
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
void answerOptions(CURL* curl, int timeoutSeconds, Collected* body) {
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
    Collected answer;
    std::string& body = answer.body;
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
        uploadOptions(curl, &source);
    }
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    answerOptions(curl, timeoutSeconds, &answer);
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    char* contentType = nullptr;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &contentType);
    std::string charset = charsetOf(contentType);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    if (answer.tooLarge) errno = EFBIG;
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

// A connected share: its URL (ending in "/") and the credentials the session connected it with. They stay in
// the process's memory only, for the share's own requests, as a mounted share keeps them; they are never
// written or logged.
struct Share {
    std::string user, password;
};

std::mutex g_sharesLock;
std::map<std::string, Share>& connectedShares() {
    static std::map<std::string, Share> shares;
    return shares;
}

// Bytes that stand as they are in a path of a URL; every other byte is written as %XX.
bool keptInPath(unsigned char c, bool keepPercent) {
    return std::isalnum(c) || std::strchr("-._~/!$&'()*+,;=:@", c) || (keepPercent && c == '%');
}

std::string encodePath(const std::string& path, bool keepPercent) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (keptInPath(c, keepPercent)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// The URL a share text or a name on a share stands for, without a slash added; "" when it names none.
std::string nameUrl(const char* name) {
    if (!name) return "";
    std::string s = name;
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    std::size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    s.erase(0, start);
    if (std::strpbrk(s.c_str(), "\r\n")) return "";
    if (strncasecmp(s.c_str(), "http://", 7) == 0 || strncasecmp(s.c_str(), "https://", 8) == 0) {
        std::size_t hostEnd = s.find('/', s.find("//") + 2);
        if (hostEnd == std::string::npos) return s + "/";
        // The path may come with blanks or umlauts, and with the backslashes of Windows names put behind it;
        // what is already escaped stays as it is.
        std::string path = s.substr(hostEnd);
        for (char& c : path)
            if (c == '\\') c = '/';
        return s.substr(0, hostEnd) + encodePath(path, true);
    }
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
    if (path.empty()) path = "/";
    return scheme + "://" + host + (port.empty() ? "" : ":" + port) + encodePath(path, false);
}

// The URL of a share text (ending in "/"), or "" when it names none.
std::string shareUrl(const char* share) {
    std::string url = nameUrl(share);
    if (!url.empty() && url.back() != '/') url += '/';
    return url;
}

// The connected share a name lies on, with the name's URL; false when it lies on none.
bool shareOf(const char* name, std::string& url, Share& share) {
    url = nameUrl(name);
    if (url.empty()) return false;
    std::lock_guard hold(g_sharesLock);
    for (const auto& [root, credentials] : connectedShares()) {
        bool inside = url.compare(0, root.size(), root) == 0 || url + "/" == root;
        if (!inside) continue;
        share = credentials;
        return true;
    }
    return false;
}

struct Answer {
    CURLcode rc = CURLE_OK;
    long status = 0;
    std::string body;
    bool tooLarge = false; // cut off at kMaxAnswer
};

// One request to a share with its credentials, by whatever scheme the share asks for; never redirected
// elsewhere, so the credentials go to the share's own host only.
Answer davRequest(const std::string& url, const char* method, const Share& share, const std::string* upload,
                  const std::vector<std::string>& headerLines, int timeoutSeconds) {
    Answer a;
    initOnce();
    CURL* curl = curl_easy_init();
    if (!curl) {
        a.rc = CURLE_FAILED_INIT;
        return a;
    }
    curl_slist* headers = nullptr;
    for (const auto& line : headerLines)
        headers = curl_slist_append(headers, line.c_str());
    UploadSource source{upload ? upload->data() : "", upload ? upload->size() : 0};
    if (upload) uploadOptions(curl, &source);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "PUT") != 0)
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_ANY);
    curl_easy_setopt(curl, CURLOPT_USERNAME, share.user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, share.password.c_str());
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    Collected answer;
    answerOptions(curl, timeoutSeconds, &answer);
    a.rc = curl_easy_perform(curl);
    a.body = std::move(answer.body);
    a.tooLarge = answer.tooLarge;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &a.status);
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);
    return a;
}

// ---- a name on a share as a stream ----
// Reading takes the file's content (GET) when the stream is opened; what is written goes to the share (PUT)
// when the stream is closed, whole, so that the share never holds half a file.
struct DavStream {
    std::string url;
    Share share;
    std::string data;
    std::size_t at = 0;
    bool append = false, changed = false;
};

ssize_t davRead(void* cookie, char* buffer, std::size_t size) {
    auto* s = static_cast<DavStream*>(cookie);
    std::size_t n = s->at < s->data.size() ? std::min(size, s->data.size() - s->at) : 0;
    std::memcpy(buffer, s->data.data() + s->at, n);
    s->at += n;
    return static_cast<ssize_t>(n);
}

ssize_t davWrite(void* cookie, const char* buffer, std::size_t size) {
    auto* s = static_cast<DavStream*>(cookie);
    try {
        if (s->append) s->at = s->data.size();
        if (s->at > s->data.size()) s->data.resize(s->at, '\0');
        s->data.replace(s->at, std::min(size, s->data.size() - s->at), buffer, size);
        s->at += size;
        s->changed = true;
        return static_cast<ssize_t>(size);
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
}

int davSeek(void* cookie, off64_t* offset, int whence) {
    auto* s = static_cast<DavStream*>(cookie);
    off64_t base = whence == SEEK_SET   ? 0
                   : whence == SEEK_CUR ? static_cast<off64_t>(s->at)
                                        : static_cast<off64_t>(s->data.size());
    if (base + *offset < 0) {
        errno = EINVAL;
        return -1;
    }
    s->at = static_cast<std::size_t>(base + *offset);
    *offset = static_cast<off64_t>(s->at);
    return 0;
}

int davClose(void* cookie) {
    auto* s = static_cast<DavStream*>(cookie);
    int rc = 0;
    if (s->changed) {
        Answer a =
            davRequest(s->url, "PUT", s->share, &s->data, {"Content-Type: application/octet-stream"}, 0);
        if (a.rc != CURLE_OK || a.status < 200 || a.status > 299) {
            errno = a.status == 401 || a.status == 403 ? EACCES : EIO;
            rc = -1;
        }
    }
    delete s;
    return rc;
}

// The local part of an href ("/dav/a%20b.txt" or a whole URL) decoded, relative to the listed folder.
std::string hrefPath(const std::string& href) {
    std::string path = href;
    std::size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        std::size_t slash = path.find('/', scheme + 3);
        path = slash == std::string::npos ? "/" : path.substr(slash);
    }
    return path;
}

std::string decodePercent(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The responses of a multi-status: each href with whether it is a collection.
struct MultiStatus {
    std::vector<std::pair<std::string, bool>> entries;
    std::string text;
    bool inHref = false;
};

void XMLCALL davStart(void* data, const XML_Char* name, const XML_Char**) {
    auto* m = static_cast<MultiStatus*>(data);
    if (std::strcmp(name, "DAV:|response") == 0) m->entries.emplace_back("", false);
    if (std::strcmp(name, "DAV:|href") == 0 && !m->entries.empty()) {
        m->inHref = true;
        m->text.clear();
    }
    if (std::strcmp(name, "DAV:|collection") == 0 && !m->entries.empty()) m->entries.back().second = true;
}

void XMLCALL davEnd(void* data, const XML_Char* name) {
    auto* m = static_cast<MultiStatus*>(data);
    if (std::strcmp(name, "DAV:|href") == 0 && m->inHref) {
        m->entries.back().first = m->text;
        m->inHref = false;
    }
}

void XMLCALL davText(void* data, const XML_Char* text, int length) {
    auto* m = static_cast<MultiStatus*>(data);
    if (m->inHref) m->text.append(text, static_cast<std::size_t>(length));
}

} // namespace

int SYSwebdavConnect(const char* share, const char* user, const char* password, int timeoutSeconds) noexcept {
    try {
        std::string url = shareUrl(share);
        if (url.empty()) return 3;
        static const char kQuery[] =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/></D:prop></D:propfind>";
        std::string query = kQuery;
        Share credentials{user ? user : "", password ? password : ""};
        Answer a = davRequest(url, "PROPFIND", credentials, &query,
                              {"Depth: 0", "Content-Type: application/xml; charset=utf-8"}, timeoutSeconds);
        if (a.tooLarge) return 4;
        if (a.rc != CURLE_OK) return 2;
        if (a.status == 401 || a.status == 403) return 1;
        // A multi-status that names the collection; a plain web server answers 405 or 200 with a page.
        if (a.status != 207 || a.body.find("collection") == std::string::npos) return 2;
        std::lock_guard hold(g_sharesLock);
        connectedShares()[url] = credentials;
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

int SYSwebdavOwns(const char* name) noexcept {
    try {
        std::string url;
        Share share;
        return shareOf(name, url, share) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

std::FILE* SYSwebdavOpen(const char* name, const char* mode) noexcept {
    try {
        if (!mode || !std::strchr("rwa", mode[0])) {
            errno = EINVAL;
            return nullptr;
        }
        auto* s = new DavStream;
        if (!shareOf(name, s->url, s->share)) {
            delete s;
            errno = ENOENT;
            return nullptr;
        }
        bool update = std::strchr(mode, '+') != nullptr;
        s->append = mode[0] == 'a';
        if (mode[0] != 'w') {
            Answer a = davRequest(s->url, "GET", s->share, nullptr, {}, 0);
            bool missing = a.rc == CURLE_OK && a.status == 404;
            if (a.rc != CURLE_OK || (!missing && (a.status < 200 || a.status > 299)) ||
                (missing && mode[0] == 'r')) {
                errno = a.tooLarge                           ? EFBIG
                        : missing                            ? ENOENT
                        : a.status == 401 || a.status == 403 ? EACCES
                                                             : EIO;
                delete s;
                return nullptr;
            }
            if (!missing) s->data = std::move(a.body);
            // A file appended to that was not there yet is made even when nothing is written.
            if (missing) s->changed = true;
        } else {
            s->changed = true; // "w" empties the file even when nothing is written
        }
        cookie_io_functions_t io{};
        io.read = davRead;
        if (mode[0] != 'r' || update) io.write = davWrite;
        io.seek = davSeek;
        io.close = davClose;
        std::string fmode = mode;
        std::FILE* f = fopencookie(s, fmode.c_str(), io);
        if (!f) delete s;
        return f;
    } catch (...) {
        errno = ENOMEM;
        return nullptr;
    }
}

char* SYSwebdavList(const char* name) noexcept {
    try {
        std::string url;
        Share share;
        if (!shareOf(name, url, share)) return nullptr;
        if (url.back() != '/') url += '/';
        static const char kQuery[] =
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
            "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/></D:prop></D:propfind>";
        std::string query = kQuery;
        Answer a = davRequest(url, "PROPFIND", share, &query,
                              {"Depth: 1", "Content-Type: application/xml; charset=utf-8"}, 0);
        if (a.rc != CURLE_OK || a.status != 207) return nullptr;
        MultiStatus m;
        XML_Parser parser = XML_ParserCreateNS(nullptr, '|');
        if (!parser) return nullptr;
        XML_SetUserData(parser, &m);
        XML_SetElementHandler(parser, davStart, davEnd);
        XML_SetCharacterDataHandler(parser, davText);
        bool parsed = XML_Parse(parser, a.body.data(), static_cast<int>(a.body.size()), 1) == XML_STATUS_OK;
        XML_ParserFree(parser);
        if (!parsed) return nullptr;
        std::string folder = decodePercent(hrefPath(url));
        std::string out;
        for (auto& [href, collection] : m.entries) {
            std::string path = decodePercent(hrefPath(href));
            if (!path.empty() && path.back() == '/') path.pop_back();
            if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
            std::string entry = path.substr(folder.size());
            if (entry.empty() || entry.find('/') != std::string::npos) continue;
            out += entry + (collection ? "/" : "") + "\n";
        }
        char* text = static_cast<char*>(Malloc(out.size() + 1));
        if (!text) return nullptr;
        std::memcpy(text, out.c_str(), out.size() + 1);
        return text;
    } catch (...) {
        return nullptr;
    }
}

namespace tervalo::core {

std::string davEncodedPath(const std::string& path) {
    return encodePath(path, false);
}

int davDelete(const char* name) {
    try {
        std::string url;
        Share share;
        if (!shareOf(name, url, share)) return 1;
        Answer a = davRequest(url, "DELETE", share, nullptr, {}, 0);
        // Gone already is gone.
        return a.rc == CURLE_OK && ((a.status >= 200 && a.status <= 299) || a.status == 404) ? 0 : 1;
    } catch (...) {
        return 1;
    }
}

bool davShareOf(const char* name, std::string& shareUrl, std::string& relative) {
    try {
        std::string url = nameUrl(name);
        if (url.empty()) return false;
        std::lock_guard hold(g_sharesLock);
        for (const auto& [root, credentials] : connectedShares()) {
            (void)credentials;
            bool inside = url.compare(0, root.size(), root) == 0;
            if (!inside && url + "/" != root) continue;
            shareUrl = root;
            relative = inside ? decodePercent(url.substr(root.size())) : std::string();
            return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

} // namespace tervalo::core
