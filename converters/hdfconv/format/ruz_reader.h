// Reading RUZ text: the lexer, the grammar and the file read with its restart while the file is rewritten.
#pragma once

#include <string>
#include <string_view>

#include "ruz_model.h"

namespace ruz {

enum ParseResult { PARSE_OK = 0, PARSE_FAILED = 1, PARSE_STOPPED = 2 };

struct ParseError {
    int line = 0;
    std::string near;    // the text of the token at which the error was found
    std::string message; // "parse error", "Planheader unvollständig", ...
};

// Takes the objects of a plan one by one as they are read, instead of collecting them in the plan.
class ObjectSink {
  public:
    virtual ~ObjectSink() = default;
    // Once, at the first object (`objectsFollow`) or at the end of a plan without objects: the header and the
    // plan's information records read so far. PARSE_OK goes on; PARSE_STOPPED ends the parse there.
    virtual ParseResult begin(const Plan& plan, bool objectsFollow) = 0;
    // Each object when its block ends; false fails the parse at that object with `why`.
    virtual bool object(Object& object, std::string& why) = 0;
    // The plan's records when the file is accepted (those after the first object included).
    virtual void end(const Plan& plan) = 0;
    // The parse that was fed failed: what it made must go.
    virtual void abandon() = 0;
};

struct ParseOptions {
    bool headerOnly = false;    // stop at the first object (PARSE_STOPPED) once the header is complete
    ObjectSink* sink = nullptr; // none: the objects are collected in the plan
};

// Parses a whole RUZ text (already uncompressed). On failure `plan` is left in an unspecified state; a sink
// has been told to abandon what it made.
ParseResult parsePlan(std::string_view text, Plan& plan, const ParseOptions& options, ParseError& error);

// A text read chunk by chunk: `fill` gives up to `room` further bytes, 0 at the end.
struct TextSource {
    std::size_t (*fill)(void* user, char* to, std::size_t room) = nullptr;
    void* user = nullptr;
};
// As parsePlan, for a streamed text; each chunk stays in the cache while it is read.
ParseResult parseStream(TextSource source, Plan& plan, const ParseOptions& options, ParseError& error);

struct FileReadOptions {
    ParseOptions parse;
    int maxRestarts = 1000;
    int restSeconds = 60; // a failed read of a file older than this is final
    int sleepMs = 10;
    // Told each restart: the sizes and modification times before and after, and the time now.
    void (*onRestart)(void* user, long long sizePre, long long sizePost, long long timePre,
                      long long timePost, long long now) = nullptr;
    void* user = nullptr;
};

struct FileReadResult {
    ParseResult result = PARSE_FAILED;
    bool opened = false;
    bool compressed = false;
    int restarts = 0;
    std::string ioError; // why the file could not be read
    ParseError error;
};

// Reads and parses a plain or gzip file; re-reads while the file is changing under the reader (a sink
// abandons what it made before each new attempt).
FileReadResult readPlanFile(const std::string& path, Plan& plan, const FileReadOptions& options);

} // namespace ruz
