// The tree-cadastre service (arvelta.h).
#include <fcntl.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "arvelta.h"

#include "file_services.h"
#include "httplib.h"
#include "request_bodies.h"
#include "request_helpers.h"
#include "sessions.h"
#include "web_context.h"

namespace webgate {

namespace {

namespace fs = std::filesystem;

constexpr const char* kPlanName = "PWKPWK-Einzelbaum";
constexpr const char* kServer = "DIZA121";
constexpr int kSupervisorWaitMs = 20000;
// 268435456 bytes; a longer body is refused while it is read in upload().
constexpr long kMaxUpload = 256L * 1024 * 1024;

// Does not check for a missing service: svc_arveltaHandler returns before any helper runs when
// svc_httpService() is null.
const HttpResponseProcedures* responses() {
    return svc_httpService()->response;
}

void page(HttpConnection* c, const char* text) {
    svc_writeMessagePage(c, 200, "OK", text);
}

void plain(HttpConnection* c, int status, const std::string& text) {
    WorkFile* ctx = svc_context();
    responses()->setContentType(ctx, c, "text/html");
    responses()->sendHeader(ctx, c, status, "OK", nullptr);
    responses()->writeData(ctx, c->socket, text.data(), text.size());
}

void notFound(HttpConnection* c) {
    svc_writeMessagePage(c, 404, "Not Found", "The requested URL was not found on this server.<br>");
}

// Reads "Auskunft.Planarten.Arvelta." plus the name, so "MapsTable" becomes
// "Auskunft.Planarten.Arvelta.MapsTable". runTool calls this, and uploadPlan reaches variable()
// through planFile, while their own CoreLock is held; the lock therefore has to allow nesting in
// one thread.
std::string setting(WorkFile* ctx, const char* name, const char* fallback) {
    char value[2000] = "";
    CoreLock lock;
    DBgetVariableText(ctx, (std::string("Auskunft.Planarten.Arvelta.") + name).c_str(), value, fallback, 8);
    return value;
}

std::string variable(WorkFile* ctx, const char* name) {
    char value[2000] = "";
    CoreLock lock;
    DBgetVariableText(ctx, name, value, "", 8);
    // DBgetPath may give null, which becomes an empty string here because a std::string must not
    // be built from null.
    const char* dir = DBgetPath(0, value, 0);
    return dir ? dir : "";
}

// A path of the installation's settings with its separators as this system writes them.
std::string localPath(std::string path) {
    // "C:\VARDELO\Database" becomes "C:/VARDELO/Database"; without this, fs::path on a POSIX
    // system would take the whole text as one file name.
    for (char& ch : path)
        if (ch == '\\') ch = '/';
    return path;
}

// The folder shared by the operations: backups are made in "db" and fetched from there by
// getDatabase, uploads for a restore go to "db_up". With MTEMP unset or empty it is /tmp/abcd.
fs::path workFolder() {
    char* m = SYSgetenv("MTEMP");
    std::string base = m && *m ? m : "/tmp";
    Free(m);
    return fs::path(localPath(base)) / "abcd";
}

fs::path planFile(WorkFile* ctx, const std::string& name) {
    return fs::path(localPath(variable(ctx, "PLM$DBB"))) / "Einzelbaum" / (name + ".ruz");
}

// Written whole or not at all: a temporary file beside the target, renamed over it.
bool writeFile(const fs::path& path, const std::string& content) {
    fs::path temp = path;
    // The temporary file lies in the same directory, so the rename stays within one file system
    // and replaces the target in one step.
    temp += ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    // fclose stands first so that the file is closed even after a short write. It can also be the
    // call that reports a full disk, as it flushes the buffer.
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temp.c_str(), path.c_str()) == 0) return true;
    std::remove(temp.c_str());
    return false;
}

void sendDownload(HttpConnection* c, const fs::path& path, const std::string& downloadName) {
    std::string content;
    // The whole file is read before any header goes out, so an unreadable file can still be
    // answered with 404.
    if (!svc_readWholeFile(path.string(), content)) return notFound(c);
    WorkFile* ctx = svc_context();
    std::string disposition = "attachment; filename=" + downloadName;
    hpair_t header{const_cast<char*>("Content-Disposition"), disposition.data(), nullptr};
    responses()->setContentType(ctx, c, "application/octet-stream");
    responses()->sendHeader(ctx, c, 200, "OK", &header);
    responses()->writeData(ctx, c->socket, content.data(), content.size());
}

// The body and the "X-Filename" of an upload: 1 with both, 0 when either is missing, -1 when the body was too
// large (the refusal is answered).
int upload(HttpConnection* c, HttpRequest* request, std::string& body, std::string& name) {
    const char* given = hpairnode_get_ignore_case(request->header, "X-Filename");
    name = given ? std::string(given).substr(0, 249) : "";
    // Snapshots and plans are binary: the bytes as they came.
    if (!svc_readBodyBytes(c, request, kMaxUpload, body)) return -1;
    return !body.empty() && !name.empty() ? 1 : 0;
}

// The command-line tool of the database on a script, in its installation folder, waited for.
void runTool(WorkFile* ctx, const fs::path& script) {
    std::string folder = localPath(setting(ctx, "ToolFolder", "C:\\VARDELO\\SQLBase121"));
    std::string tool = (fs::path(folder) / "sqlnttlk.exe").string();
    std::string input = "INPUT=" + script.string();
    // The array only points into tool and input, so both strings must live until the process has
    // started. The null pointer ends the list.
    const char* args[] = {tool.c_str(), "BAT", "NOCONNECT", input.c_str(), nullptr};
    ProcessStart how{args};
    how.directory = folder.c_str();
    int pid = -1;
    // Waits for the tool to end, since startBackup lists the files it made and restoreDatabase
    // reconnects right after it. A failed start is only reported to the output; the callers go on.
    if (SYSstartProcess(how, &pid) == 0)
        SYSwaitProcess(pid, nullptr);
    else
        IOwprintf(DBgetIOpipes(ctx), "%s kann nicht gestartet werden\n", tool.c_str());
}

// One message ("start" or "stop" with its zero byte) to the supervisor and its reply; false when the exchange
// did not complete. A busy supervisor is waited for up to 20 seconds.
bool askSupervisor(WorkFile* ctx, const char* message, std::string& reply) {
    std::string path = localPath(setting(ctx, "SupervisorSocket", ""));
    sockaddr_un address{};
    // The path and its zero byte must fit into sun_path, so a path exactly as long as the array is
    // refused too. An empty setting means there is no supervisor to ask.
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSupervisorWaitMs);
    int fd = -1;
    for (;;) {
        // SEQPACKET keeps message boundaries, so one send is one message and a single recv takes
        // one whole reply, up to the buffer's size. Each attempt gets a new socket, as the last
        // one was closed after its failed connect.
        fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        int error = errno;
        close(fd);
        fd = -1;
        // Only EAGAIN is worth another try, 50 ms later; any other error, such as no listener at
        // the path, ends the exchange at once.
        if (error != EAGAIN || std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    timeval limit{kSupervisorWaitMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    // The length includes the zero byte that ends the message. MSG_NOSIGNAL turns a closed peer
    // into an error here instead of a SIGPIPE, which by default would end the process.
    bool ok = send(fd, message, std::strlen(message) + 1, MSG_NOSIGNAL) ==
              static_cast<ssize_t>(std::strlen(message) + 1);
    char buffer[512];
    // One byte of the buffer is kept free for the zero byte set below.
    ssize_t n = ok ? recv(fd, buffer, sizeof buffer - 1, 0) : -1;
    close(fd);
    if (n < 0) return false;
    buffer[n] = '\0';
    reply = buffer;
    return true;
}

void supervisor(HttpConnection* c, bool start) {
    WorkFile* ctx = svc_context();
    // Our own connection is given up before the supervisor is told to stop, and made again only
    // after a start whose exchange completed. Both steps take the core lock for themselves, so it
    // is not held during the wait for the supervisor, which can last many seconds.
    if (!start) {
        CoreLock lock;
        int status = 0;
        CR_free(SYSdispatchBefehlDirect(ctx, "ArveltaDisconnect", &status));
    }
    std::string reply;
    if (askSupervisor(ctx, start ? "start" : "stop", reply) && start) {
        CoreLock lock;
        int status = 0;
        CR_free(SYSdispatchBefehlDirect(ctx, "ArveltaConnect", &status));
    }
    reply += "<br>";
    page(c, reply.c_str());
}

void uploadPlan(HttpConnection* c, HttpRequest* request) {
    WorkFile* ctx = svc_context();
    std::string body, name;
    // A result of 0 goes on: with the name checked next, it can only mean an empty body. The
    // loaded plan is then deleted and loaded again without a new file being written.
    if (upload(c, request, body, name) < 0) return;
    if (name != kPlanName) return notFound(c);
    std::string table = setting(ctx, "MapsTable", "");
    // The table is an identifier of the installation's settings, never a text of the request.
    bool plainTable = !table.empty();
    // Letters, digits, "_" and "." pass, so "OWNER.MAPS_1" is accepted, while a blank, quote or
    // semicolon is refused. This matters because the name is pasted into the SELECT below and
    // cannot be a bound value there.
    for (char ch : table)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '.') plainTable = false;
    {
        // Deleting, writing and loading happen under one lock, so no other holder of it sees the
        // state between them.
        CoreLock lock;
        CR_free(SYSdispatchBefehl(ctx, (std::string("DeletePlan NAM/") + kPlanName).c_str()));
        if (!body.empty()) {
            fs::path file = planFile(ctx, kPlanName);
            std::error_code ec;
            fs::create_directories(file.parent_path(), ec);
            if (!writeFile(file, body))
                IOwprintf(DBgetIOpipes(ctx), "%s kann nicht geschrieben werden\n", file.c_str());
        }
        if (plainTable) {
            // The inner SQLquery supplies the name that s_concat puts behind "name/", so the plan
            // to load is chosen by the row with Layer '180' in the configured table.
            std::string load = "Load /LOA format/RUZ /SELECT var/PLM$DBB TYP/Einzelbaum s_concat(\"name/\" "
                               "SQLquery(Arvelta \"SELECT Name FROM " +
                               table + " WHERE Layer = '180'\" /noq))";
            CR_free(SYSdispatchBefehl(ctx, load.c_str()));
        } else {
            IOwprintf(DBgetIOpipes(ctx), "Auskunft.Planarten.Arvelta.MapsTable fehlt\n");
        }
    }
    plain(c, 200, "Upload Plan");
}

void restoreDatabase(HttpConnection* c) {
    WorkFile* ctx = svc_context();
    std::string database = setting(ctx, "Database", "");
    if (database.empty()) return plain(c, 500, "Error");
    fs::path folder = workFolder();
    std::error_code ec;
    // uploadDatabase stores its files in this same folder; the restore reads the snapshot from
    // there.
    fs::create_directories(folder / "db_up", ec);
    fs::path script = folder / "SQLBaseRestore.sql";
    writeFile(script, std::string("SET SERVER ") + kServer + ";\nRESTORE SNAPSHOT FROM " +
                          (folder / "db_up").string() + " TO " + database + ";\n");
    std::string user = setting(ctx, "AdminUser", ""), password = setting(ctx, "AdminPassword", "");
    // Each answer is one line of the sequence: a line break would start a command of its own.
    bool answers = user.find_first_of("\r\n") == std::string::npos &&
                   password.find_first_of("\r\n") == std::string::npos;
    {
        // The lock is held from the disconnect to the reconnect, so other work that needs it waits
        // until the tool has finished.
        CoreLock lock;
        CR_free(SYSdispatchBefehl(ctx, "SQLdisconnect Arvelta"));
        CR_free(SYSdispatchBefehlsSequenzEx(ctx, "ESN\nSQLdisconnect Arvelta\n", 0));
        runTool(ctx, script);
        if (answers) {
            std::string again = "arveltaconnect\nBSN\n" + user + "\n" + password + "\n";
            CR_free(SYSdispatchBefehlsSequenzEx(ctx, again.c_str(), 0));
            // The sequence holds a copy of the password, so it is wiped here as well as the
            // variable itself.
            explicit_bzero(again.data(), again.size());
        }
    }
    explicit_bzero(password.data(), password.size());
    plain(c, 200, "Restore Database");
}

void startBackup(HttpConnection* c) {
    WorkFile* ctx = svc_context();
    std::string database = setting(ctx, "Database", "");
    if (database.empty()) return plain(c, 500, "Error");
    fs::path folder = workFolder();
    std::error_code ec;
    fs::create_directories(folder / "db", ec);
    fs::path script = folder / "SQLBaseBackup.sql";
    writeFile(script, std::string("SET SERVER ") + kServer + ";\nBACKUP SNAPSHOT FROM " + database + " TO " +
                          (folder / "db").string() + ";\n");
    {
        CoreLock lock;
        runTool(ctx, script);
    }
    std::vector<std::string> names;
    // With an error code the iterator does not throw: a folder that cannot be read gives an empty
    // list.
    for (const auto& e : fs::directory_iterator(folder / "db", ec))
        if (e.is_regular_file(ec)) names.push_back(e.path().filename().string());
    // A directory is read in no fixed order; sorting makes the answer the same for the same files.
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names)
        list += n + "\n";
    plain(c, 200, list);
}

void stopBackup(HttpConnection* c) {
    fs::path folder = workFolder();
    std::error_code ec;
    for (const char* script : {"SQLBaseBackup.sql", "BackupSQLBase.bat"})
        fs::remove(folder / script, ec);
    // Regular files and links go, a link itself and not its target; subdirectories and the folder
    // stay. Missing scripts or a missing folder are no error.
    for (const auto& e : fs::directory_iterator(folder / "db", ec))
        if (e.is_regular_file(ec) || e.is_symlink(ec)) fs::remove(e.path(), ec);
    plain(c, 200, "Ok");
}

// Compares just the first count characters. A count below the word's length accepts shortened
// names: "restoreDatabase" with 14 already matches "restoreDatabas". A text shorter than count
// never matches.
bool startsWith(const std::string& text, const char* word, std::size_t count) {
    return text.compare(0, count, word, count) == 0;
}

} // namespace

// Accepts a single path component. The slash matters most, because fs::path drops the folder on
// the left when the part appended to it is absolute. Control characters are refused too, as a name
// may end up in a response header. Bytes above 127 pass, so UTF-8 names work.
bool svc_isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char ch : name)
        if (ch < 32 || ch == 127 || ch == '\\' || ch == '/' || ch == ':') return false;
    return true;
}

void svc_arveltaHandler(HttpConnection* connection, HttpRequest* request) {
    if (!svc_httpService() || !request) return;
    WorkFile* ctx = svc_context();
    char user[100] = "", password[100] = "";
    // Longer values are cut to 99 characters, and the last of several equal keys wins. These two
    // are read before svc_decodeValues runs, so they are taken as they stand in the query at this
    // point.
    for (hpair_t* p = request->query; p; p = p->next) {
        if (!p->key || !p->value) continue;
        if (std::strcmp(p->key, "user") == 0) std::snprintf(user, sizeof user, "%s", p->value);
        if (std::strcmp(p->key, "pw") == 0) std::snprintf(password, sizeof password, "%s", p->value);
    }
    int authenticated = svc_authenticateRequest(ctx, request, user, password);
    explicit_bzero(password, sizeof password);
    // A request without a valid login is checked as user "*", so the rights of "*" decide whether
    // it may go on. This check comes before every operation.
    if (authenticated != 1 || !*user) std::strcpy(user, "*");
    if (svc_checkProcedureRight("syncDatabase", ctx, user) < 1)
        return page(connection, "User has not the right to access this service<br>");
    std::string path = request->path;
    svc_urlDecodeInPlace(path.data());
    // Decoding in place shortens the text but not the string's length; assigning from c_str() cuts
    // it at the first zero byte.
    path = path.c_str();
    // A path of nine characters or fewer leaves the operation empty and ends at the service page
    // on the last line.
    std::string operation = path.size() > 9 ? path.substr(9) : "";
    svc_decodeValues(request->query);
    const char* fileName = nullptr;
    // Must follow svc_decodeValues, so that the name checks below see the decoded text: an encoded
    // slash is a slash by then.
    for (hpair_t* p = request->query; p; p = p->next)
        if (p->key && strcasecmp(p->key, "FILENAME") == 0) fileName = p->value;
    if (operation == "getDatabase") {
        // With FILENAME a file of the last backup is sent, without it the database file itself: a
        // Database setting of "arvelta" gives arvelta/arvelta.dbs below DatabasePath.
        if (fileName) {
            if (!svc_isPlainFileName(fileName)) return notFound(connection);
            return sendDownload(connection, workFolder() / "db" / fileName, "export.kml");
        }
        std::string database = setting(ctx, "Database", "arvelta");
        if (!svc_isPlainFileName(database)) return notFound(connection);
        fs::path file = fs::path(localPath(setting(ctx, "DatabasePath", "C:\\VARDELO\\Database"))) /
                        database / (database + ".dbs");
        return sendDownload(connection, file, "export.kml");
    }
    if (operation == "getPlan") {
        if (!fileName) return page(connection, "<br>");
        // svc_isPlainFileName lets a double quote through, so it is refused separately before the
        // name goes into the Content-Disposition header.
        if (!svc_isPlainFileName(fileName) || std::strchr(fileName, '"')) return notFound(connection);
        return sendDownload(connection, planFile(ctx, fileName), std::string(fileName) + ".ruz");
    }
    if (startsWith(operation, "stopDatabase", 12)) return supervisor(connection, false);
    if (startsWith(operation, "startDatabase", 13)) return supervisor(connection, true);
    if (startsWith(operation, "uploadDatabase", 14)) {
        std::string body, name;
        int got = upload(connection, request, body, name);
        if (got < 0) return;
        // An empty body, a missing name or one that is not plain stores nothing; the answer text
        // is the same in each case.
        if (got > 0 && svc_isPlainFileName(name)) {
            std::error_code ec;
            fs::create_directories(workFolder() / "db_up", ec);
            writeFile(workFolder() / "db_up" / name, body);
        }
        return plain(connection, 200, "Backup Database");
    }
    if (startsWith(operation, "uploadPlan", 10)) return uploadPlan(connection, request);
    if (startsWith(operation, "restoreDatabase", 14)) return restoreDatabase(connection);
    if (startsWith(operation, "startBackupDatabase", 14)) return startBackup(connection);
    if (startsWith(operation, "stopBackupDatabase", 14)) return stopBackup(connection);
    page(connection, "Arvelta Service<br>");
}

} // namespace webgate
