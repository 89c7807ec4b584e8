// The core's HTTP client calls (core/system/httpclient.cpp).
#pragma once

#include <cstdio>

#include "export.h"

// ---- HTTP client ----
// HTTP(S) GET through libcurl with one optional extra header (name and value, as "Authorization" and "Basic
// …"). Redirects are followed up to 5 times; TLS peers are verified. `flags` is reserved (pass 0); a time-out
// of 0 means 30 seconds. Answers the body as a new text (Free), converted to UTF-8 from the charset the
// answer names, or none on any failure or a status other than 2xx. An answer may bring 256 MiB at most: a
// server that sends more is cut off, and the answer is none with errno EFBIG (so for every call below).
TERVALO_CORE char* SYShttpGet(const char* url, int flags = 0, int timeoutSeconds = 0,
                              const char* headerName = nullptr, const char* headerValue = nullptr) noexcept;
// HTTP(S) PUT of a text body (sent as it stands, "text/plain"), with SYShttpGet's rules for the answer.
TERVALO_CORE char* SYShttpPut(const char* url, const char* content, int flags = 0,
                              int timeoutSeconds = 0) noexcept;

// ---- WebDAV shares (Login /TYP/DAV, 3.138) ----
// Connects a WebDAV share for the process: the share ("https://host/path", or the Windows form
// "\\host[@SSL][@port]\path", whose "DavWWWRoot" folder is dropped) is asked for its properties (PROPFIND,
// Depth 0) with the user's credentials. The credentials stay in the process's memory for the share's own
// requests (below) until it is cancelled; they are never written nor logged. Answers 0 when the share
// answered as a WebDAV collection (207) and is now connected, 1 when it refused the credentials (401, 403), 2
// when it is no WebDAV share or cannot be reached, 3 for a share text that names no share, 4 when its answer
// was cut off at 256 MiB.
TERVALO_CORE int SYSwebdavConnect(const char* share, const char* user, const char* password,
                                  int timeoutSeconds = 0) noexcept;
// Cancels the connection of a share. Answers 0, or 1 when the share was not connected.
TERVALO_CORE int SYSwebdavDisconnect(const char* share) noexcept;

// ---- Names on a connected share ----
// A name on a share is written as the share was ("\\\\host@port\\folder\\file.txt" or
// "http://host:port/folder/file.txt"). Answers 1 when the name lies on a share connected by SYSwebdavConnect,
// else 0.
TERVALO_CORE int SYSwebdavOwns(const char* name) noexcept;
// Opens a name on a connected share as a stream, with the share's credentials. Modes as fopen's: "r" reads
// the file (GET; none with errno ENOENT when it is not there), "w" starts it empty, "a" appends to it, "+"
// reads and writes. What is written goes to the share whole (PUT) when the stream is closed; fclose answers
// EOF when the share refused it. None with errno set when the name lies on no connected share or the share
// refuses.
TERVALO_CORE std::FILE* SYSwebdavOpen(const char* name, const char* mode) noexcept;
// The entries of a folder on a connected share (PROPFIND, Depth 1), one a line, a folder's with a "/" behind
// its name, as a new text (Free); none when the name lies on no connected share or the share refuses.
TERVALO_CORE char* SYSwebdavList(const char* name) noexcept;
