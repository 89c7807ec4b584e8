// The input of the table languages: the bytes of a table file and of the files it includes, read one
// character at a time with a line count per file.
//
// Tables are 8-bit text in code page 1252 unless they are UTF-8 (with the byte-order mark, or without it when
// every byte above 127 is part of a well-formed UTF-8 sequence), which is turned into code page 1252 here, so
// that the lexers see one code page. A file in UTF-16 (a byte-order
// mark, or NUL bytes among its first characters) or a UTF-8 file with a character outside code page 1252 is
// refused with a message instead of being read as garbage.
//
// Includes form a stack, innermost last. A file that is already on the stack is an include cycle and is
// refused; so is a stack deeper than kIncludeDepth. At the end of an included file reading goes on in the
// file that included it; the end of the outermost file ends the input. A NUL byte ends its file.
#pragma once

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace tervalo::tables {

constexpr int kIncludeDepth = 16;

// Where and why a table failed. `line` counts from 1; 0 when the failure is not at a line (a missing file).
struct TableError {
    std::string file;
    int line = 0;
    std::string message;
    bool failed() const { return !message.empty(); }
};

// Non-fatal notes of a parse (an arc that cannot be drawn and the like), with their places.
struct TableNote {
    std::string file;
    int line = 0;
    std::string message;
};

// Opens an included table. `name` is the name as written; `next` asks for the file of the same name that comes
// after `currentPath` along the search path (INCLUDE DEF). Answers true with the path and bytes of the file,
// false when there is none.
using IncludeOpener =
    std::function<bool(const std::string& name, bool next, const std::string& currentPath, std::string& path,
                       std::string& bytes)>;

// Checks the code page of a table's bytes and gives them in code page 1252; false with a message when refused.
bool tableBytesToCp1252(const std::string& bytes, std::string& out, std::string& message);
// A code-page 1252 text as UTF-8, for the texts the tables put into the work file.
std::string cp1252ToUtf8(const std::string& text);

// A whole word as a decimal integer (an optional sign and digits) or as a decimal number; false otherwise.
bool wordToInteger(const std::string& word, long long& value);
bool wordToReal(const std::string& word, double& value);

// Thrown inside a parser only, with the place and reason; runTableParser turns it into its result.
struct TableFailure {
    TableError error;
};

// Runs a parser that fills `out` and throws TableFailure: true when it read the table, else false with the
// error and `out` empty again (nothing half-read is left to the caller).
template <class Out, class Run>
bool runTableParser(const std::string& path, Out& out, TableError& error, Run run) {
    out = Out{};
    try {
        run();
        return true;
    } catch (const TableFailure& f) {
        error = f.error;
    } catch (const std::bad_alloc&) {
        error = {path, 0, "Speicher erschöpft"};
    }
    out = Out{};
    return false;
}

class TableInput {
  public:
    // Starts with the table file itself; false with `error` set when its bytes are refused.
    bool start(const std::string& path, const std::string& bytes, TableError& error);
    // Pushes an included file; false with `error` set on a cycle, a stack too deep or refused bytes. `chain` is
    // the stack as it was when the include's keyword was read (chain()): the lookahead behind the include's
    // name may already have ended the file that holds it.
    bool include(const std::string& path, const std::string& bytes, TableError& error,
                 const std::vector<std::string>& chain);
    // The paths of the files being read, outermost first.
    std::vector<std::string> chain() const;
    // The next character (0-255), or -1 at the end of the input. The end of an included file is read as a
    // line end, so that no token runs from one file into the next.
    int get();
    // Gives back the character read last (one level).
    void unget(int c);
    // The file and line of the character read last.
    int line() const { return line_; }
    const std::string& file() const { return file_; }
    // The path of the file being read (the innermost).
    const std::string& currentPath() const { return files_.empty() ? file_ : files_.back().path; }
    std::size_t depth() const { return files_.size(); }

  private:
    struct File {
        std::string path;
        std::string text;
        std::size_t at = 0;
        int line = 1;
    };
    std::vector<File> files_;
    int pushed_ = -2;
    int pushedLine_ = 0;
    int line_ = 0;
    std::string file_;
};

} // namespace tervalo::tables
