// Small routines every web handler shares (request_helpers.cpp): the transfer log, percent decoding, quoting
// for command lines, base64, temporary names, pair lookup and the choice of the answer's language. They keep
// no state; texts they hand out come from the core's allocator (Malloc) unless said otherwise.
#pragma once

#include <cstddef>

#include "core.h"
#include "http.h"

namespace webgate {

// Appends the text to "%MTemp%\transfer.log" when the level is 40 or below, or while global flag 22 (debug)
// is set; then the text is preceded by "<thread id> - <ctime>: ". Fails silently.
void svc_writeTransferLog(const char* text, int level);
void svc_writeTransferLogAlways(const char* text);

// "%" and two characters become one byte: the low eight bits of 16 times the first value plus the second,
// where a character that is no hexadecimal digit counts -1; "+" stays. Source and target may be the same.
void svc_urlDecode(const char* source, char* target);
// "%" and two hexadecimal digits become their byte; "%" followed by anything else stays as it stands.
void svc_urlDecodeInPlace(char* text);
// Decodes like svc_urlDecodeInPlace and doubles every double quote. With a quote in it the answer is a new
// text and the argument (from Malloc) is freed; otherwise the argument itself comes back.
char* svc_urlDecodeQuoted(char* text);
int svc_hexDigitValue(char c);
void svc_doubleBackslashes(const char* source, char* target);
void svc_blankQuotesAndNewlines(char* text);
// A fresh, empty file in the folder of the environment variable MTEMP (created, so no other process can take
// the name between this call and its use); its path goes into `target`. Answers 0, or 1 when none was made.
int svc_makeTempFileName(char* target, std::size_t size);
// Base64 (RFC 4648) into a new zero-filled text of length + 1 bytes; stops at "=", skips line breaks, ends at
// any other character outside the alphabet. `length` is the most characters read.
char* svc_base64Decode(const char* text, int length);
// Base64 with "=" padding; `length` in: the bytes, out: the characters.
char* svc_base64Encode(const char* text, int* length);
hpair_t* svc_findPair(hpair_t* list, const char* key);
// Decodes every value of the list in place (svc_urlDecodeInPlace), once per request.
void svc_decodeValues(hpair_t* list);
// Matches a language code ("en-GB") with the entries of "System.Languages": 1 with the language part in
// `language` and the entry in `entry` (each 20 bytes), else 0.
int svc_matchLanguage(WorkFile* ctx, const char* code, char* language, char* entry);
// The current language, changed for the whole session by a "LANG" pair that matches an entry.
void svc_selectRequestLanguage(WorkFile* ctx, hpair_t* query, const char** language);

} // namespace webgate
