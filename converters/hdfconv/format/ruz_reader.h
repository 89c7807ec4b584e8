// Reading RUZ text: the lexer, the grammar and the file read with its restart while the file is rewritten.
#pragma once

#include <string>
#include <string_view>

#include "ruz_model.h"

namespace ruz {

enum ParseResult { PARSE_OK = 0, PARSE_FAILED = 1, PARSE_STOPPED = 2 };

struct ParseError {
    int line = 0;
    std::string near;     // the text of the token at which the error was found
    std::string message;  // "parse error", "Planheader unvollständig", ...
};

struct ParseOptions {
    bool headerOnly = false;  // stop at the first object (PARSE_STOPPED) once the header is complete
};

// Parses a whole RUZ text (already uncompressed). On failure `plan` is left in an unspecified state.
ParseResult parsePlan(std::string_view text, Plan& plan, const ParseOptions& options, ParseError& error);

struct FileReadOptions {
    ParseOptions parse;
    int maxRestarts = 1000;
    int restSeconds = 60;  // a failed read of a file older than this is final
    int sleepMs = 10;
    // Told each restart: the sizes and modification times before and after, and the time now.
    void (*onRestart)(void* user, long long sizePre, long long sizePost, long long timePre, long long timePost,
                      long long now) = nullptr;
    void* user = nullptr;
};

struct FileReadResult {
    ParseResult result = PARSE_FAILED;
    bool opened = false;
    bool compressed = false;
    int restarts = 0;
    std::string ioError;  // why the file could not be read
    ParseError error;
};

// Reads and parses a plain or gzip file; re-reads while the file is changing under the reader.
FileReadResult readPlanFile(const std::string& path, Plan& plan, const FileReadOptions& options);

} // namespace ruz
