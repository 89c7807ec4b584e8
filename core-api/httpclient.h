// The core's HTTP client calls (core/system/httpclient.cpp).
#pragma once

#include "export.h"

// ---- HTTP client ----
// HTTP(S) GET through libcurl with one optional extra header (name and value, as "Authorization" and "Basic
// …"). Redirects are followed up to 5 times; TLS peers are verified. `flags` is reserved (pass 0); a time-out
// of 0 means 30 seconds. Answers the body as a new text (Free), converted to UTF-8 from the charset the
// answer names, or none on any failure or a status other than 2xx.
TERVALO_CORE char* SYShttpGet(const char* url, int flags = 0, int timeoutSeconds = 0,
                              const char* headerName = nullptr, const char* headerValue = nullptr) noexcept;
// HTTP(S) PUT of a text body (sent as it stands, "text/plain"), with SYShttpGet's rules for the answer.
TERVALO_CORE char* SYShttpPut(const char* url, const char* content, int flags = 0,
                              int timeoutSeconds = 0) noexcept;

// ---- WebDAV shares (Login /TYP/DAV, 3.138) ----
// Connects a WebDAV share for the process: the share ("https://host/path", or the Windows form
// "\\host[@SSL][@port]\path", whose "DavWWWRoot" folder is dropped) is asked for its properties (PROPFIND,
// Depth 0) with the user's credentials. The password is used for that request only: it is neither kept nor
// logged. Answers 0 when the share answered as a WebDAV collection (207) and is now connected, 1 when it
// refused the credentials (401, 403), 2 when it is no WebDAV share or cannot be reached, 3 for a share text
// that names no share.
TERVALO_CORE int SYSwebdavConnect(const char* share, const char* user, const char* password,
                                  int timeoutSeconds = 0) noexcept;
// Cancels the connection of a share. Answers 0, or 1 when the share was not connected.
TERVALO_CORE int SYSwebdavDisconnect(const char* share) noexcept;
