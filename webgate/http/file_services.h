// The print and file services (file_services.cpp): "/print.jpeg" renders a box of the map into a JPEG image,
// "/files" answers a named file of the bitmap, external-data or web directory, "/WWW/*" and "/documents/*"
// the file the rest of the path names below the web or external-data directory, typed by FTYPES.LOG ("mr"
// templates expanded), and "/cgi-bin/*" refuses every request.
//
// A plain file over 64 KiB is answered from its descriptor, never read into memory, whatever its size (a
// smaller one with one read, which costs fewer system calls); a single byte range (Range: bytes=...) gets 206
// with Content-Range, one beyond the file 416, several ranges the whole file; every plain file's answer says
// Accept-Ranges: bytes.
//
// Safe forms: a file name from a request is decoded once, its dot segments removed, and the file must lie
// under its directory with symbolic links resolved and be a regular file (no folder, FIFO or device), else
// 404; "/print.jpeg" needs a logged-in user with the procedure right "Print" and a WIDTH of 1 to WMS.MaxSize
// (default 4096).
//
// "/files", "/WWW/*" and "/documents/*" are registered as answering at once: a plain file is answered on the
// server's polling thread, which never waits for the core lock; a template, the verbose echo's console line
// and the first reading of FTYPES.LOG are passed on to a worker (IOhttpHandToWorker).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core.h"
#include "http.h"

namespace webgate {

using FileCallback = char* (*)(WorkFile* ctx, char* text);

struct FileTypeEntry {
    std::vector<std::string> words;  // the extension, the content type, further words
    FileCallback callback = nullptr;
};

void svc_printHandler(HttpConnection* connection, HttpRequest* request);
void svc_filesHandler(HttpConnection* connection, HttpRequest* request);
void svc_wwwHandler(HttpConnection* connection, HttpRequest* request);
void svc_documentsHandler(HttpConnection* connection, HttpRequest* request);
void svc_cgiHandler(HttpConnection* connection, HttpRequest* request);

std::vector<FileTypeEntry> svc_loadFileTypes(WorkFile* ctx);
// The content type of a file name by its extension, or none; `callback` gets the entry's callback.
const char* svc_fileTypeOfName(const std::vector<FileTypeEntry>& table, const char* name, FileCallback* callback);
// RFC 3986 section 5.2.4 on the part before "?"; the query is kept as it is.
std::string svc_removeDotSegments(const std::string& path);
// Appends the file's bytes to `out`; false when it cannot be opened.
bool svc_readWholeFile(const std::string& path, std::string& out);
// The canonical path of `name` below the directory, or "" when it would lie outside it.
std::string svc_pathUnderRoot(const std::string& root, const std::string& name);
// Appends the bytes of the file `name` below the directory `root` to `out`: a regular file whose real path
// (symbolic links resolved) lies under the directory's real path. False when there is none such or it cannot
// be read.
bool svc_readFileUnderRoot(const std::string& root, const std::string& name, std::string& out);
// The same file opened: a descriptor that the calling thread keeps open among its last files (the caller
// does not close it; it stays valid until the thread's next open), with the file's size; -1 when there is
// none such.
int svc_openFileUnderRoot(const std::string& root, const std::string& name, uint64_t* size);

} // namespace webgate
