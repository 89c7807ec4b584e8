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
