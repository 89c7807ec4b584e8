// The shared run of the DXF log-file generators: switches, the sheet query, value cleaning and the two files.
#include "plans/dxf_logfiles.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "support/files.h"

namespace tervalo::plans::dxflog {
namespace {

constexpr const char* kNbsp = "\xC2\xA0"; // the sheet's non-breaking space, in UTF-8

// The search resumes at the position of the erased match, so neighbouring occurrences all go. The
// pattern must not be empty: it would match at the same place without end.
std::string withoutAll(std::string text, const char* what) {
    std::size_t n = std::strlen(what);
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, n);
    return text;
}

bool onlyOf(const std::string& text, const char* allowed) {
    return text.find_first_not_of(allowed) == std::string::npos;
}

} // namespace

std::string quoted(const std::string& word) {
    return "\"" + word + "\"";
}

// Non-breaking spaces go first, then blanks and tabs, and only then is ".0" looked for, so a point
// and zero separated by a blank are found as well. With the cut, " 1 250.0" becomes "1250", while
// "2.50" stays as it is.
std::string cleanNumber(std::string text, bool cutAtPointZero) {
    text = withoutAll(std::move(text), kNbsp);
    std::string out;
    for (char c : text)
        if (c != ' ' && c != '\t') out += c;
    if (cutAtPointZero) {
        std::size_t at = out.find(".0");
        if (at != std::string::npos) out.erase(at);
    }
    return out;
}

std::string cleanText(std::string text) {
    return withoutAll(std::move(text), kNbsp);
}

bool isKeyList(const std::string& text) {
    // Only one leading minus is taken off before the check, so "-12,40" passes and "12,-40" does
    // not.
    return onlyOf(text.empty() || text[0] != '-' ? text : text.substr(1), "0123456789,");
}

bool isDecimal(const std::string& text) {
    return onlyOf(text, "0123456789.");
}

bool isWholeNumber(const std::string& text) {
    return onlyOf(text, "0123456789");
}

std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string upperAscii(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string rowMessage(const char* format, int row, const std::string& a, const std::string& b) {
    char text[1200];
    // A format that uses fewer than two texts leaves the surplus arguments unread; longer results
    // are cut to the buffer.
    std::snprintf(text, sizeof text, format, row, a.c_str(), b.c_str());
    return text;
}

bool isNotConverted(const std::string& flag) {
    // Blanks around or inside the flag do not matter, so " nein " counts too. An empty flag means
    // converted.
    std::string f = upperAscii(cleanNumber(flag, false));
    return f == "N" || f == "NEIN";
}

// Walks the answer once: blanks separate values, a line feed or the end closes a row. The answer
// "a" "b""c" with a final line feed gives one row of two values, a and b"c. An empty line gives a
// row without values, so callers have to check a row's size before indexing it.
std::vector<SheetRow> parseAnswer(const char* answer) {
    std::vector<SheetRow> rows;
    if (!answer || !*answer) return rows;
    SheetRow row;
    const char* p = answer;
    for (;;) {
        while (*p == ' ')
            ++p;
        if (*p == '\0' || *p == '\n') {
            rows.push_back(std::move(row));
            row.clear();
            // A line feed at the very end closes the last row and does not start an empty one.
            if (*p == '\0' || p[1] == '\0') break;
            ++p;
            continue;
        }
        std::string value;
        if (*p == '"') {
            for (++p; *p; ++p) {
                if (*p == '"') {
                    // A quote not followed by another ends the value; of a doubled pair the first
                    // is skipped and the second falls through to be added.
                    if (p[1] != '"') {
                        ++p;
                        break;
                    }
                    ++p;
                }
                value += *p;
            }
        } else {
            while (*p && *p != ' ' && *p != '\n')
                value += *p++;
        }
        row.push_back(std::move(value));
    }
    return rows;
}

// Closes what is still open when a run ends before finish(), which sets both pointers to null.
LogRun::~LogRun() {
    if (log_) std::fclose(log_);
    if (err_) std::fclose(err_);
}

bool LogRun::start(int argc, char** argv, const StartMessages& m, CommandResult& result) {
    // Failure is preset for the early returns below; only HELP changes it to 0. It still holds 1
    // when start() returns true, so the caller has to set success itself.
    result = 1;
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx_, section_, m.help));
        result = 0;
        return false;
    }
    // SOURCE goes into the command line as one word, TABLE into the statement as a bracketed name: values
    // that would leave their place count as missing.
    const char* source = SYShasValueSwitchText(argc, argv, "SOURCE");
    if (!source || !*source || std::strpbrk(source, " \t\"\r\n")) {
        SYSmessageEx(ctx_, section_, m.noSource, MSG_ERROR, nullptr);
        return false;
    }
    const char* table = SYShasValueSwitchText(argc, argv, "TABLE");
    if (!table || !*table || std::strpbrk(table, "]\"\r\n")) {
        SYSmessageEx(ctx_, section_, m.noTable, MSG_ERROR, nullptr);
        return false;
    }
    source_ = source;
    // TABLE "Pens" becomes [Pens$], the form in which query() puts it after FROM.
    sheet_ = std::string("[") + table + "$]";
    const char* name = SYShasValueSwitchText(argc, argv, "LOGFILE");
    if (!name || !*name) {
        name = m.defaultLogName;
        SYSmessageEx(ctx_, section_, m.defaultName, MSG_REPORT, nullptr, name);
    }
    char value[300] = "";
    DBgetVariableText(ctx_, "PLM$PARAMETER", value, "", 8);
    char full[UTIL_PATH_SIZE] = "";
    if (SYSfullPath("PLM$PARAMETER", "", name, ".LOG", full, DBgetPath(2), value, 0, sizeof full) != 0) {
        SYSmessageEx(ctx_, section_, m.cannotOpen, MSG_ERROR, nullptr, name);
        return false;
    }
    int generations = DBgetVariableLong(ctx_, "SYSTEM.fileGenerations", 1, 8);
    char opened[UTIL_PATH_SIZE] = "";
    log_ = util_openOnSearchPath(full, "w", generations, opened);
    if (!log_) {
        SYSmessageEx(ctx_, section_, m.cannotOpen, MSG_ERROR, nullptr, full);
        return false;
    }
    // The path reported by the opening call is preferred; the error file's name is derived from it
    // later.
    logPath_ = *opened ? opened : full;
    return true;
}

// The statement contains blanks, so it is quoted to stay one argument of the command line. Rows
// are cleared first, so a failed query leaves them empty.
bool LogRun::query(const std::string& columns, const std::string& rest, std::vector<SheetRow>& rows) {
    rows.clear();
    std::string statement = "SELECT " + columns + " FROM " + sheet_ + (rest.empty() ? "" : " " + rest);
    char* q = SYSquoteArg(statement.c_str());
    if (!q) return false;
    std::string line = "SQLquery " + source_ + " " + q;
    Free(q);
    CommandResult r = SYSdispatchBefehl(ctx_, line.c_str());
    if (!CR_isText(r)) return false;
    // The values are copied into strings here, so the answer can be released right after.
    rows = parseAnswer(CR_text(r));
    CR_free(r);
    return true;
}

// A failed write is only remembered; finish() shows it once for the whole log. Without an open log
// the text is dropped.
void LogRun::line(const std::string& text) {
    if (!log_) return;
    if (std::fputs(text.c_str(), log_) < 0 || std::fputc('\n', log_) == EOF) writeFailed_ = true;
}

bool LogRun::openErrorFile() {
    if (err_) return true;
    // After one failure no further attempt is made, which keeps the message to a single showing.
    if (errFailed_) return false;
    // Beside the log file, its extension replaced by ".ERR".
    std::string path = logPath_;
    std::size_t slash = path.find_last_of("/\\");
    std::size_t dot = path.find_last_of('.');
    // A point counts as the start of an extension only after the last separator: "out.d/run.LOG"
    // gives "out.d/run.ERR", while "out.d/run" keeps its folder name and gives "out.d/run.ERR"
    // too.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.erase(dot);
    path += ".ERR";
    char opened[UTIL_PATH_SIZE] = "";
    int generations = DBgetVariableLong(ctx_, "SYSTEM.fileGenerations", 1, 8);
    if (path.size() < UTIL_ENTRY_LIMIT) err_ = util_openOnSearchPath(path.c_str(), "w", generations, opened);
    if (!err_) {
        errFailed_ = true;
        SYSmessageEx(ctx_, section_, cannotOpenErrorFile_, MSG_ERROR, nullptr);
        return false;
    }
    errPath_ = *opened ? opened : path;
    return true;
}

bool LogRun::report(bool warning, const std::string& text) {
    if (!openErrorFile()) return false;
    std::fputs(text.c_str(), err_);
    std::fputc('\n', err_);
    // Counted only once the file is open, so the totals in the closing message refer to a file
    // that exists.
    ++(warning ? warnings_ : errors_);
    return true;
}

bool LogRun::finish(int bothMessage, int errorsMessage, int warningsMessage, int cannotWriteMessage) {
    // Errors that could not be recorded fail the run as well: the log alone does not say what it lacks.
    bool ok = !writeFailed_ && !errFailed_;
    // Closing flushes the buffered text, so a full disk may show only here. The pointer is cleared
    // afterwards to keep the destructor from closing the file twice.
    if (log_ && std::fclose(log_) != 0) ok = false;
    log_ = nullptr;
    if (err_ && std::fclose(err_) != 0) ok = false;
    err_ = nullptr;
    if (errors_ && warnings_)
        SYSmessageEx(ctx_, section_, bothMessage, MSG_WARNING, nullptr, errPath_.c_str(), errors_, warnings_);
    else if (errors_)
        SYSmessageEx(ctx_, section_, errorsMessage, MSG_WARNING, nullptr, errPath_.c_str(), errors_);
    else if (warnings_)
        SYSmessageEx(ctx_, section_, warningsMessage, MSG_WARNING, nullptr, errPath_.c_str(), warnings_);
    if (writeFailed_) SYSmessageEx(ctx_, section_, cannotWriteMessage, MSG_ERROR, nullptr, logPath_.c_str());
    return ok;
}

} // namespace tervalo::plans::dxflog
