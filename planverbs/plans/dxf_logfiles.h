// What DXFExportLogfileFromTable and DXFImportLogfileFromTable share: the mapping sheet read through the SQL
// command (SQLquery, run by text) on a named external connection, its values cleaned and checked, the log file
// written in the mapping-table text form, and the row errors gathered in an error file beside it.
//
// State and lifecycle of one run (LogRun): start() checks the switches and opens the log file (kept in backup
// generations) -> query() and the row writers -> finish() closes the log and the error file and shows the
// closing count. The error file is made only when the first row error or warning is written; a run without
// either leaves none. Nothing outlives the run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "core.h"

namespace tervalo::plans::dxflog {

// One row of a query answer: its values, unquoted.
using SheetRow = std::vector<std::string>;

// The text of a mapping-table word in double quotes (a quote inside becomes a single quote: the form has no
// escape for it).
std::string quoted(const std::string& word);

// Value cleaning: the number form drops blanks, tabs and non-breaking spaces (and, with `cutAtPointZero`,
// everything from the first ".0" on); the text form drops only non-breaking spaces.
std::string cleanNumber(std::string text, bool cutAtPointZero);
std::string cleanText(std::string text);
// An optional leading "-", then digits and commas only; empty is valid.
bool isKeyList(const std::string& text);
// Digits and points only; empty is valid.
bool isDecimal(const std::string& text);
// Digits only; empty is valid.
bool isWholeNumber(const std::string& text);
// The number of characters of a UTF-8 text.
std::size_t characters(const std::string& text);
std::string upperAscii(std::string text);
bool isNotConverted(const std::string& flag); // "N" or "NEIN", any case
// A row's message: `format` takes the row number (%d) and then up to two texts (%s), at most 1199 bytes.
std::string rowMessage(const char* format, int row, const std::string& a = "", const std::string& b = "");

// Splits an SQLquery answer (rows by line feed, values in double quotes with inner quotes doubled).
std::vector<SheetRow> parseAnswer(const char* answer);

class LogRun {
  public:
    LogRun(WorkFile* ctx, const char* section) : ctx_(ctx), section_(section) {}
    ~LogRun();
    LogRun(const LogRun&) = delete;
    LogRun& operator=(const LogRun&) = delete;

    // Reads HELP, SOURCE, TABLE and LOGFILE and opens the log file. False with `result` set when the run ends
    // here; the message numbers are those of the command's section.
    struct StartMessages {
        int help, noSource, noTable, defaultName, cannotOpen;
        const char* defaultLogName;
    };
    bool start(int argc, char** argv, const StartMessages& m, CommandResult& result);

    // Runs "SELECT <columns> FROM <sheet> <rest>". False when the query failed; `rows` holds the answer.
    bool query(const std::string& columns, const std::string& rest, std::vector<SheetRow>& rows);

    // Writes one log line (the words as they are, each followed by the separators in them).
    void line(const std::string& text);
    // Writes a row error or warning to the error file, opening it on first use; false (message
    // `cannotOpenMessage` once) when it cannot be opened.
    bool report(bool warning, const std::string& text);
    void setErrorFileMessage(int number) { cannotOpenErrorFile_ = number; }

    // Closes both files and shows the closing message (errors and warnings, errors, warnings). False when the
    // log could not be written completely (shown with `cannotWriteMessage` and the path) or the error file
    // could not be made.
    bool finish(int bothMessage, int errorsMessage, int warningsMessage, int cannotWriteMessage);

    WorkFile* ctx() const { return ctx_; }
    const char* section() const { return section_; }
    const std::string& logPath() const { return logPath_; }
    int errors() const { return errors_; }
    int warnings() const { return warnings_; }

  private:
    bool openErrorFile();

    WorkFile* ctx_;
    const char* section_;
    std::string source_, sheet_;
    std::FILE* log_ = nullptr;
    std::FILE* err_ = nullptr;
    std::string logPath_, errPath_;
    bool errFailed_ = false;
    bool writeFailed_ = false;
    int cannotOpenErrorFile_ = 8;
    int errors_ = 0, warnings_ = 0;
};

} // namespace tervalo::plans::dxflog
