// The print and file services (file_services.h).
#include <fcntl.h>
#include <linux/openat2.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "file_services.h"
#include "web_status.h"

#include "change_logs.h"
#include "command_services.h"
#include "httplib.h"
#include "request_helpers.h"
#include "sessions.h"
#include "web_context.h"

namespace webgate {

namespace {

const HttpResponseProcedures* responses() {
    return svc_httpService()->response;
}

void notFound(HttpConnection* c, const char* message) {
    WorkFile* ctx = svc_context();
    responses()->setContentType(ctx, c, "text/html");
    responses()->sendHeader(ctx, c, 404, "Not Found", nullptr);
    for (const char* t : {"<html><head><title>404 Not Found</title></head><body>",
                          "<h3>TervaloGIS Http Server</h3>", message, "</body></html>"})
        responses()->writeText(ctx, c->socket, t);
}

// The directory of a path variable: its text with "%VAR%" expanded, or the standard directory of the kind.
// Every request asks, on the polling thread too, which may not wait for the core lock: each thread keeps the
// variables' texts it read with the core's change generation of that moment, which every change of a
// variable's value counts up, and reads a text again (under the variable store's own brief lock) only when
// the generation has moved. The generation is taken before the text, so a change in between is read next
// time.
std::string directoryOf(WorkFile* ctx, const char* variable, int kind) {
    struct Kept {
        WorkFile* ctx = nullptr;
        const char* variable = nullptr;
        uint64_t generation = 0;
        std::string value;
    };
    // The handlers' five variables, and room to spare.
    thread_local Kept kept[8];
    thread_local unsigned next = 0;
    uint64_t generation = DBchangeGeneration(ctx);
    Kept* k = nullptr;
    for (Kept& e : kept)
        if (e.ctx == ctx && e.variable && std::strcmp(e.variable, variable) == 0) k = &e;
    if (!k) {
        k = &kept[next++ % 8];
        *k = Kept{ctx, variable, 0, ""};
    }
    if (k->generation != generation || generation == 0) {
        char value[2000] = "";
        DBgetVariableText(ctx, variable, value, "", 8);
        k->value = value;
        k->generation = generation;
    }
    const char* dir = DBgetPath(kind, k->value.c_str(), 0);
    return dir ? dir : "";
}

// A FTYPES.LOG line split into its words: blanks separate, a word ends at a blank, line feed or comma, a
// quoted word runs to the next quote; "-" is dropped; at most 100 words.
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size() && words.size() < 100) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size()) break;
        std::string w;
        if (line[i] == '"') {
            std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos) end = line.size();
            w = line.substr(i + 1, end - i - 1);
            i = end + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\n' && line[i] != ',')
                w += line[i++];
        }
        if (i < line.size() && line[i] == ',') ++i;
        if (w != "-" && !w.empty()) words.push_back(w);
    }
    return words;
}

// Whether the session's console shows the content type of each file (echo verbose).
bool announcesTypes(WorkFile* ctx) {
    return (getEcho(ctx) & 0x10) != 0;
}

// A file type table from FTYPES.LOG, read at its first use. Until it is read, a request on the polling thread
// goes to a worker, which reads it.
struct TypeTable {
    std::once_flag once;
    std::vector<FileTypeEntry> entries;
    std::atomic<bool> loaded{false};

    const std::vector<FileTypeEntry>& of(WorkFile* ctx) {
        std::call_once(once, [this, ctx] {
            entries = svc_loadFileTypes(ctx);
            loaded.store(true, std::memory_order_release);
        });
        return entries;
    }
    // Whether serving `name` may wait: the table not read yet, a template, or the verbose echo's line.
    bool mayWait(WorkFile* ctx, const char* name) const {
        if (!loaded.load(std::memory_order_acquire)) return true;
        FileCallback callback = nullptr;
        const char* type = svc_fileTypeOfName(entries, name, &callback);
        return callback || (type && announcesTypes(ctx));
    }
};

TypeTable g_filesTypes, g_directoryTypes;

// A file up to this size is read with one pread and answered from memory: for a small file that costs fewer
// system calls than the descriptor's road (a duplicate, sendfile after the header, its close). A larger one
// is sent from its descriptor, so that no file costs more memory than this.
constexpr uint64_t kSentFromMemory = 64 * 1024;

bool readAll(int fd, std::size_t size, std::string& out);
bool readRange(int fd, uint64_t offset, uint64_t length, std::string& out);

bool digitsOf(const std::string& text, uint64_t& value) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoull(text);
    return true;
}

// The one range of a file of `size` bytes that a Range header asks for ("bytes=a-b", "bytes=a-",
// "bytes=-n", RFC 9110 14.1.2): 1 with its first byte and its length; 0 when the whole file is answered (no
// header, another unit, several ranges, a text that is no range); -1 when it lies wholly beyond the file
// (416).
int byteRange(const char* header, uint64_t size, uint64_t& first, uint64_t& length) {
    if (!header) return 0;
    std::string h = header;
    while (!h.empty() && (h.back() == ' ' || h.back() == '\t'))
        h.pop_back();
    std::size_t start = h.find_first_not_of(" \t");
    if (start == std::string::npos || strncasecmp(h.c_str() + start, "bytes=", 6) != 0) return 0;
    std::string spec = h.substr(start + 6);
    if (spec.find(',') != std::string::npos) return 0;
    std::size_t dash = spec.find('-');
    if (dash == std::string::npos) return 0;
    std::string a = spec.substr(0, dash), b = spec.substr(dash + 1);
    uint64_t from = 0, to = 0;
    if (a.empty()) {
        // The last n bytes.
        if (!digitsOf(b, to)) return 0;
        if (to == 0 || size == 0) return -1;
        length = std::min(to, size);
        first = size - length;
        return 1;
    }
    if (!digitsOf(a, from) || (!b.empty() && (!digitsOf(b, to) || to < from))) return 0;
    if (from >= size) return -1;
    first = from;
    length = (b.empty() || to >= size ? size - 1 : to) - from + 1;
    return 1;
}

// Answers the file `name` below `root`; false when there is none such. A template is read and expanded; any
// other file is answered from its descriptor, whole or the one range the request asks for, never read into
// memory.
bool sendFile(HttpConnection* c, HttpRequest* request, const char* type, FileCallback callback,
              const std::string& root, const std::string& name) {
    WorkFile* ctx = svc_context();
    if (callback) {
        std::string content;
        if (!svc_readFileUnderRoot(root, name, content)) return false;
        char* text = static_cast<char*>(Malloc(content.size() + 1));
        if (text) {
            std::memcpy(text, content.data(), content.size());
            text[content.size()] = '\0';
            char* expanded = callback(ctx, text);
            content = expanded ? expanded : "";
            Free(expanded);
        }
        if (type) responses()->setContentType(ctx, c, type);
        responses()->sendHeader(ctx, c, 200, "OK", nullptr);
        responses()->writeData(ctx, c->socket, content.data(), content.size());
        return true;
    }
    uint64_t size = 0;
    int fd = svc_openFileUnderRoot(root, name, &size);
    if (fd < 0) return false;
    uint64_t first = 0, length = size;
    int range = 0;
    bool plainRead = request->method == HTTP_REQUEST_GET || request->method == HTTP_REQUEST_HEAD;
    // Without validators of ours, a range asked for under a condition (If-Range) gets the whole file.
    if (plainRead && !hpairnode_get_ignore_case(request->header, "If-Range"))
        range = byteRange(hpairnode_get_ignore_case(request->header, "Range"), size, first, length);
    std::string ranges = "bytes", content = range == 1 ? "bytes " + std::to_string(first) + "-" +
                                                             std::to_string(first + length - 1) + "/" +
                                                             std::to_string(size)
                                                       : "bytes */" + std::to_string(size);
    hpair_t contentRange{const_cast<char*>("Content-Range"), content.data(), nullptr};
    hpair_t acceptRanges{const_cast<char*>("Accept-Ranges"), ranges.data(),
                         range != 0 ? &contentRange : nullptr};
    if (range < 0) {
        responses()->setContentType(ctx, c, "text/html");
        responses()->sendHeader(ctx, c, 416, "Range Not Satisfiable", &acceptRanges);
        responses()->writeText(ctx, c->socket,
                               "<html><body><h3>TervaloGIS Http Server</h3>"
                               "Range Not Satisfiable<br></body></html>");
        return true;
    }
    std::string small;
    if (length <= kSentFromMemory && !(range == 1 ? readRange(fd, first, length, small)
                                                  : readAll(fd, static_cast<std::size_t>(size), small))) {
        responses()->sendHeader(ctx, c, 500, "Internal Server Error", nullptr);
        return true;
    }
    if (type) responses()->setContentType(ctx, c, type);
    if (range == 1)
        responses()->sendHeader(ctx, c, 206, "Partial Content", &acceptRanges);
    else
        responses()->sendHeader(ctx, c, 200, "OK", &acceptRanges);
    if (length <= kSentFromMemory) {
        responses()->writeData(ctx, c->socket, small.data(), small.size());
    } else if (responses()->writeFile(ctx, c->socket, fd, first, length) != 0) {
        // The file was cut shorter under the request: a fresh look at the next one.
        responses()->sendHeader(ctx, c, 500, "Internal Server Error", nullptr);
    }
    return true;
}

void announceType(WorkFile* ctx, const std::string& name, const char* type) {
    if (type && announcesTypes(ctx))
        IOwprintf(DBgetIOpipes(ctx), "Content type for %s is %s\n", name.c_str(), type);
}

// The file handlers are registered as answering at once: a plain file is answered on the polling thread that
// read the request. What may wait goes to a worker before the request is touched (its values are decoded in
// place later): the first build of a type table, a template (its instructions run commands under the core
// lock) and the console line of echo verbose. On a worker IOhttpHandToWorker refuses, and the handler goes
// on.
bool onWorkerIfNeeded(HttpConnection* connection, bool needed) {
    return needed && IOhttpHandToWorker(connection) == 0;
}

void serveDirectoryFile(HttpConnection* connection, HttpRequest* request, const char* variable, int kind) {
    if (!svc_httpService() || !request) return;
    WorkFile* ctx = svc_context();
    std::string path = request->path;
    std::size_t second = path.find('/', 1);
    std::string rest = second == std::string::npos ? "" : path.substr(second);
    // Decoded once, so an encoded dot segment is removed like a plain one.
    svc_urlDecodeInPlace(rest.data());
    rest = rest.c_str();
    for (char& ch : rest)
        if (ch == '\\') ch = '/';
    rest = svc_removeDotSegments(rest);
    for (char& ch : rest)
        if (ch == ';' || ch == ':') ch = ' ';
    std::size_t start = rest.find_first_not_of('/');
    std::string name = start == std::string::npos ? "" : rest.substr(start);
    if (onWorkerIfNeeded(connection, g_directoryTypes.mayWait(ctx, name.c_str()))) return;
    svc_decodeValues(request->header);
    svc_selectRequestLanguage(ctx, request->header, nullptr);
    svc_decodeValues(request->query);
    svc_selectRequestLanguage(ctx, request->query, nullptr);
    FileCallback callback = nullptr;
    const char* type = svc_fileTypeOfName(g_directoryTypes.of(ctx), name.c_str(), &callback);
    announceType(ctx, name, type);
    if (name.empty() ||
        !sendFile(connection, request, type, callback, directoryOf(ctx, variable, kind), name)) {
        svc_webStatus().wwwNotFound++;
        notFound(connection, "The requested URL was not found on this server.<br>");
        return;
    }
    svc_webStatus().wwwFound++;
}

} // namespace

bool svc_readWholeFile(const std::string& path, std::string& out) {
    std::FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return true;
}

namespace {

// The real path of an open descriptor (symbolic links resolved), from the kernel's own record of it.
std::string realPathOf(int fd) {
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path);
    return n > 0 && static_cast<std::size_t>(n) < sizeof path ? std::string(path, static_cast<std::size_t>(n))
                                                              : "";
}

// Opens `name` below the open folder `dir` so that no step of its path leaves the folder (the kernel checks
// every step, links too); -1 when the path would leave it, when it fails, or where the kernel cannot check.
int openBeneath(int dir, const char* name, int flags) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, dir, name, &how, sizeof how));
#else
    (void)dir, (void)name, (void)flags;
    return -1;
#endif
}

// Appends the whole file from offset 0 (a file that grows meanwhile is read to its new end; a short read is
// the end). False when it cannot be read.
bool readAll(int fd, std::size_t size, std::string& out) {
    std::size_t have = out.size(), start = have, want = size + 1;
    for (;;) {
        out.resize(have + want);
        ssize_t n = pread(fd, out.data() + have, want, static_cast<off_t>(have - start));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.resize(start);
            return false;
        }
        have += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < want) break;
        want = 65536;
    }
    out.resize(have);
    return true;
}

// Exactly `length` bytes from `offset`; false when the file cannot give them.
bool readRange(int fd, uint64_t offset, uint64_t length, std::string& out) {
    out.resize(static_cast<std::size_t>(length));
    std::size_t have = 0;
    while (have < out.size()) {
        ssize_t n = pread(fd, out.data() + have, out.size() - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        have += static_cast<std::size_t>(n);
    }
    return true;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The files a thread answered last, kept open: a file asked for again is read through its descriptor, so
// its content is always the present one, as long as its path still leads to the same file unchanged in its
// standing (the same inode with the same change time: a rename, a new link or a replaced file changes it).
// Anything else opens and checks it afresh. Few per thread, so that the descriptors stay few.
struct OpenFiles {
    struct Entry {
        std::string key; // the folder, a NUL, the name
        int fd = -1;
        struct stat st {};
        unsigned long long used = 0;
    };
    Entry entries[8];
    unsigned long long clock = 0;
    ~OpenFiles() {
        for (Entry& e : entries)
            if (e.fd >= 0) close(e.fd);
    }
    void drop(Entry& e) {
        if (e.fd >= 0) close(e.fd);
        e.fd = -1;
        e.key.clear();
    }
    void keep(std::string key, int fd, const struct stat& st) {
        Entry* oldest = &entries[0];
        for (Entry& e : entries)
            if (e.used < oldest->used) oldest = &e;
        drop(*oldest);
        *oldest = Entry{std::move(key), fd, st, ++clock};
    }
};
thread_local OpenFiles t_openFiles;

} // namespace

int svc_openFileUnderRoot(const std::string& root, const std::string& name, uint64_t* size) {
    if (size) *size = 0;
    if (root.empty() || name.empty()) return -1;
    std::string key = root + '\0' + name;
    for (OpenFiles::Entry& e : t_openFiles.entries) {
        if (e.fd < 0 || e.key != key) continue;
        std::string full = root + (root.back() == '/' ? "" : "/") + name;
        struct stat st {};
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && sameFile(st, e.st)) {
            e.used = ++t_openFiles.clock;
            if (size) *size = static_cast<uint64_t>(st.st_size);
            return e.fd;
        }
        t_openFiles.drop(e);
        break;
    }
    // Opened first and checked after: the check is of the file that is read, and it costs a few system calls
    // where resolving both paths component by component cost a dozen and more.
    int dir = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return -1;
    // Not blocking: a FIFO put into the folder must not hold the thread that answers.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openBeneath(dir, name.c_str(), flags);
    bool under = fd >= 0;
    if (!under) {
        // A path that leaves the folder on its way (an absolute link to a file in it, a link out and back
        // in), or a kernel without the check: the file's real path must lie under the folder's.
        std::string base = realPathOf(dir);
        fd = openat(dir, name.c_str(), flags);
        std::string real = fd >= 0 ? realPathOf(fd) : "";
        under = !base.empty() && !real.empty();
        if (under && base.back() != '/') base += '/';
        under = under && real.size() > base.size() && real.compare(0, base.size(), base) == 0;
    }
    close(dir);
    if (fd < 0) return -1;
    struct stat st {};
    // Only a regular file: a directory, a device or a FIFO is no file of the service.
    if (!under || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return -1;
    }
    t_openFiles.keep(std::move(key), fd, st);
    if (size) *size = static_cast<uint64_t>(st.st_size);
    return fd;
}

bool svc_readFileUnderRoot(const std::string& root, const std::string& name, std::string& out) {
    uint64_t size = 0;
    int fd = svc_openFileUnderRoot(root, name, &size);
    return fd >= 0 && readAll(fd, static_cast<std::size_t>(size), out);
}

std::string svc_pathUnderRoot(const std::string& root, const std::string& name) {
    if (root.empty() || name.empty()) return "";
    std::error_code ec;
    std::filesystem::path base = std::filesystem::weakly_canonical(root, ec);
    if (ec) return "";
    std::filesystem::path full = std::filesystem::weakly_canonical(base / name, ec);
    if (ec) return "";
    std::string b = base.string(), f = full.string();
    if (!b.empty() && b.back() != '/') b += '/';
    return f.size() > b.size() && f.compare(0, b.size(), b) == 0 ? f : "";
}

std::string svc_removeDotSegments(const std::string& text) {
    std::size_t q = text.find('?');
    std::string input = text.substr(0, q), output;
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0) {
            input.erase(0, 3);
        } else if (input.rfind("./", 0) == 0) {
            input.erase(0, 2);
        } else if (input.rfind("/./", 0) == 0) {
            input.erase(0, 2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.rfind("/../", 0) == 0 || input == "/..") {
            input = input == "/.." ? "/" : input.substr(3);
            std::size_t last = output.rfind('/');
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            std::size_t next = input.find('/', input[0] == '/' ? 1 : 0);
            output += input.substr(0, next);
            input.erase(0, next == std::string::npos ? input.size() : next);
        }
    }
    return q == std::string::npos ? output : output + text.substr(q);
}

std::vector<FileTypeEntry> svc_loadFileTypes(WorkFile* ctx) {
    std::vector<FileTypeEntry> table;
    std::string dir = directoryOf(ctx, "PLM$PARAMETER", 2);
    std::string file = svc_pathUnderRoot(dir, "FTYPES.LOG");
    if (file.empty() || !std::filesystem::exists(file)) file = svc_pathUnderRoot(dir, "ftypes.log");
    std::FILE* f = file.empty() ? nullptr : std::fopen(file.c_str(), "r");
    if (!f) return table;
    char piece[1000];
    while (std::fgets(piece, sizeof piece, f)) {
        std::string line = piece;
        if (line.empty() || static_cast<unsigned char>(line[0]) <= 32) continue;
        while (!line.empty() && static_cast<unsigned char>(line.back()) <= 32)
            line.pop_back();
        FileTypeEntry e;
        e.words = wordsOf(line);
        table.push_back(std::move(e));
    }
    std::fclose(f);
    for (FileTypeEntry& e : table)
        if (!e.words.empty() && strcasecmp(e.words[0].c_str(), "mr") == 0) e.callback = svc_expandTemplate;
    return table;
}

const char* svc_fileTypeOfName(const std::vector<FileTypeEntry>& table, const char* name,
                               FileCallback* callback) {
    if (callback) *callback = nullptr;
    const char* dot = name ? std::strrchr(name, '.') : nullptr;
    if (!dot) return nullptr;
    for (const FileTypeEntry& e : table)
        if (e.words.size() >= 2 && strcasecmp(e.words[0].c_str(), dot + 1) == 0) {
            if (callback) *callback = e.callback;
            return e.words[1].c_str();
        }
    return nullptr;
}

void svc_printHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    WorkFile* ctx = svc_context();
    std::string user;
    if (!svc_requireUser(connection, request, user)) return;
    if (svc_checkProcedureRight("Print", ctx, user.c_str()) < 1) {
        svc_writeMessagePage(connection, 403, "Forbidden", "Keine Berechtigung.<br>");
        return;
    }
    svc_decodeValues(request->query);
    svc_selectRequestLanguage(ctx, request->query, nullptr);
    int width = 640;
    double x1, y1, x2, y2;
    long maxSize;
    {
        CoreLock lock;
        double cx = 0, cy = 0, hx = 0, hy = 0;
        DBgetViewParameter(ctx, -2, 1, &cx, &cy, nullptr, 0);
        DBgetViewParameter(ctx, -2, 3, &hx, &hy, nullptr, 0);
        x1 = cx - hx, y1 = cy - hy, x2 = cx + hx, y2 = cy + hy;
        maxSize = DBgetVariableLong(ctx, "WMS.MaxSize", 4096, 8);
    }
    for (hpair_t* p = request->query; p; p = p->next) {
        if (!p->key || !p->value) continue;
        if (strcasecmp(p->key, "BBOX") == 0) std::sscanf(p->value, "%lf,%lf,%lf,%lf", &x1, &y1, &x2, &y2);
        if (strcasecmp(p->key, "WIDTH") == 0) std::sscanf(p->value, "%d", &width);
    }
    if (width < 1 || width > maxSize) {
        svc_writeMessagePage(connection, 400, "Bad Request", "WIDTH<br>");
        return;
    }
    responses()->setContentType(ctx, connection, "image/jpeg");
    responses()->sendHeader(ctx, connection, 200, "OK", nullptr);
    char file[4096];
    if (svc_makeTempFileName(file, sizeof file) != 0) return;
    std::string image = std::string(file) + ".jpg";
    std::rename(file, image.c_str());
    char* plotter = SYSquoteArg(("PLOTTER/" + image).c_str());
    if (plotter) {
        char corners[200];
        std::snprintf(corners, sizeof corners, "#P %f %f\n#P %f %f\n\n", x1, y1, x2, y2);
        std::string text = "Print /batch TOOL/BETRIEB.TLS SCA/1 WIDTH/" + std::to_string(width) +
                           " DRIVER/JPEG " + plotter +
                           " BLATTRAHMEN/--- /USEWINDOW /OVERWRITE SIG/1\nOhne Name\n\n" + corners;
        Free(plotter);
        CoreLock lock;
        DBsetLogin(ctx, user.c_str(), "");
        CR_free(SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0));
    }
    std::string content;
    if (svc_readWholeFile(image, content))
        responses()->writeData(ctx, connection->socket, content.data(), content.size());
    std::remove(image.c_str());
}

void svc_filesHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    WorkFile* ctx = svc_context();
    struct Kind {
        const char* art;
        const char* type;
        const char* variable;
        int dir;
    };
    static const Kind kinds[] = {
        {"JPEG", "image/jpeg", "PLM$BITMAP", 24},      {"GIF", "image/gif", "PLM$BITMAP", 24},
        {"PNG", "image/png", "PLM$BITMAP", 24},        {"JS", "application/javascript", "PLM$BITMAP", 24},
        {"MPEG", "video/mpeg", "PLM$DATA_EXTERN", 22}, {"MP4", "video/mp4", "PLM$DATA_EXTERN", 22},
        {"PAR", "text/plain", "PLM$DATA_EXTERN", 22}};
    std::string name;
    const Kind* kind = nullptr;
    bool automatic = true, unknown = false;
    // The values as decoded copies: the request stays as it came until it is known where it is answered.
    for (hpair_t* p = request->query; p; p = p->next) {
        if (!p->key || !p->value) continue;
        std::string value = p->value;
        svc_urlDecodeInPlace(value.data());
        value = value.c_str();
        if (strcasecmp(p->key, "NAME") == 0) name = value;
        if (strcasecmp(p->key, "ART") == 0) {
            kind = nullptr;
            automatic = strcasecmp(value.c_str(), "AUTO") == 0;
            unknown = !automatic;
            for (const Kind& k : kinds)
                if (strcasecmp(value.c_str(), k.art) == 0) {
                    kind = &k;
                    unknown = false;
                }
        }
    }
    const char* type = kind ? kind->type : nullptr;
    FileCallback callback = nullptr;
    if (!kind && automatic && onWorkerIfNeeded(connection, g_filesTypes.mayWait(ctx, name.c_str()))) return;
    svc_decodeValues(request->query);
    svc_selectRequestLanguage(ctx, request->query, nullptr);
    if (!kind && automatic) {
        type = svc_fileTypeOfName(g_filesTypes.of(ctx), name.c_str(), &callback);
        announceType(ctx, name, type);
    }
    if (name.empty() || unknown ||
        !sendFile(connection, request, type, callback,
                  directoryOf(ctx, kind ? kind->variable : "PLM$WWW", kind ? kind->dir : 25), name)) {
        svc_writeMessagePage(connection, 200, "OK", "Parameter unvollstaendig<br>");
        return;
    }
}

void svc_wwwHandler(HttpConnection* connection, HttpRequest* request) {
    serveDirectoryFile(connection, request, "PLM$WWW", 25);
}

void svc_documentsHandler(HttpConnection* connection, HttpRequest* request) {
    serveDirectoryFile(connection, request, "PLM$Data_Extern", 22);
}

void svc_cgiHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    notFound(connection, "CGI not supported.<br>");
}

} // namespace webgate
