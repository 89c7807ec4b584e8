// ReportRTF: a document from a template (RTF, HTML or plain text) whose "$$" markers are replaced by the
// results of commands: $$Feld(...) a value, $$Tabelle(...) rows of a table, $$Page(...) ... $$PageEnd a
// repeated part, $$Exec(...) commands without output. The web pages fill their HTML templates with it.
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "support/files.h"

namespace {

enum Mode { kRtf = 1, kHtml = 2, kText = 3 };

constexpr std::size_t kWordLimit = 101;
constexpr std::size_t kFieldCapacity = 1500;
constexpr std::size_t kTableCapacity = 15000;
constexpr int kMaxValues = 100;

const char* const kTopWords[] = {"Feld(", "Tabelle(", "Field(", "Table(", "Exec(", "Page("};
const char* const kRowWords[] = {"Zelle", "Zeile2", "Cell", "Line2"};
const char* const kLastRowWords[] = {"Zelle", "Ende", "Cell", "EndTable"};

template <std::size_t N>
const char* matchWord(const std::string& word, const char* const (&words)[N], bool exact) {
    for (const char* w : words)
        if (exact ? word == w : strcasecmp(word.c_str(), w) == 0) return w;
    return nullptr;
}

// A command text in the function-call form "name(arguments)" as the command line "name arguments" that the
// dispatcher runs; any other text as it stands.
std::string commandLineOf(const std::string& text) {
    std::size_t a = text.find_first_not_of(" \t\r\n");
    std::size_t b = text.find_last_not_of(" \t\r\n");
    if (a == std::string::npos || text[b] != ')') return text;
    std::size_t open = a;
    while (open < b &&
           (std::isalnum(static_cast<unsigned char>(text[open])) || text[open] == '_' || text[open] == '.'))
        ++open;
    if (open == a || open >= b || text[open] != '(') return text;
    // The parenthesis after the name must close at the end, outside quotes.
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = open; i <= b; ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (quoted) continue;
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0 && i != b) return text;
    }
    if (depth != 0) return text;
    return text.substr(a, open - a) + " " + text.substr(open + 1, b - open - 1);
}

class Report {
  public:
    Report(WorkFile* ctx, std::FILE* out, int mode) : ctx_(ctx), out_(out), mode_(mode) {}

    // The main copy from `in` (after its first character), markers run as they come.
    void copy(std::FILE* in) {
        for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
            if (c != '$') {
                std::fputc(c, out_);
                continue;
            }
            int next = std::fgetc(in);
            if (next == EOF) {
                std::fputc('$', out_);
                break;
            }
            if (next != '$') {
                std::fputc('$', out_);
                std::fputc(next, out_);
                continue;
            }
            std::string raw;
            const char* word = readWord(in, kTopWords, false, raw);
            if (!word) {
                SYSmessageEx(ctx_, "Report", 4, MSG_WARNING, nullptr, raw.c_str());
                continue;
            }
            runMarker(in, word);
        }
    }

  private:
    // One character of a marker word or command text with the mode's formatting dropped; EOF at the end.
    int formatted(std::FILE* in, bool keepDoubleBackslash = false) {
        for (;;) {
            int c = std::fgetc(in);
            if (c == EOF) return EOF;
            if (mode_ == kRtf) {
                if (c == '{' || c == '}' || c == '\r' || c == '\n') continue;
                if (c == '\\') {
                    int n = std::fgetc(in);
                    if (keepDoubleBackslash && n == '\\') {
                        pending_ = '\\';
                        return '\\';
                    }
                    // The control word up to and including the next blank.
                    while (n != EOF && n != ' ')
                        n = std::fgetc(in);
                    continue;
                }
            } else if (mode_ == kHtml && c == '<') {
                int n = std::fgetc(in);
                while (n != EOF && n != '>')
                    n = std::fgetc(in);
                continue;
            }
            return c;
        }
    }

    int nextFormatted(std::FILE* in, bool keepDoubleBackslash = false) {
        if (pending_) {
            int c = pending_;
            pending_ = 0;
            return c;
        }
        return formatted(in, keepDoubleBackslash);
    }

    // Reads a marker word after "$$" until it equals one of `words`; `raw` gets what was read. None when the
    // word matches nothing after kWordLimit characters or at the end of the file.
    template <std::size_t N>
    const char* readWord(std::FILE* in, const char* const (&words)[N], bool exact, std::string& raw) {
        raw.clear();
        while (raw.size() < kWordLimit) {
            int c = nextFormatted(in);
            if (c == EOF) break;
            raw += static_cast<char>(c);
            if (const char* w = matchWord(raw, words, exact)) return w;
        }
        return matchWord(raw, words, exact);
    }

    // The command text up to the parenthesis that closes the marker (which is not kept).
    std::string readCommand(std::FILE* in, std::size_t capacity, bool exec) {
        std::string text;
        int depth = 0, floor = 0;
        bool inner = false;
        for (;;) {
            if (text.size() + 10 >= capacity) {
                IOwprintf(DBgetIOpipes(ctx_), "Report, Source Function to long, ')' missing?\n");
                break;
            }
            int c = nextFormatted(in, true);
            if (c == EOF) break;
            text += static_cast<char>(c);
            if (c == '(') {
                ++depth;
                inner = true;
            } else if (c == ')') {
                --depth;
            }
            if (!inner)
                floor = std::min(floor, depth);
            else if (depth >= 0)
                floor = 0;
            if (inner && depth < floor) break;
        }
        if (!text.empty()) text.pop_back();
        return mode_ == kRtf ? cleanRtf(text, exec) : text;
    }

    static std::string cleanRtf(const std::string& text, bool exec) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            char c = text[i];
            if (c == '{' || c == '}' || c == '\n') continue;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '\\') {
                if (exec && i + 2 < text.size() && text[i + 2] == 'n') {
                    out += '\n';
                    i += 2;
                } else {
                    out += '\\';
                    ++i;
                }
                continue;
            }
            if (text.compare(i, 11, "\\rdblquote ") == 0) {
                out += '"';
                i += 10;
                continue;
            }
            // Another control word up to and including the next blank, or up to the next backslash.
            std::size_t j = i + 1;
            while (j < text.size() && text[j] != ' ' && text[j] != '\\')
                ++j;
            i = j < text.size() && text[j] == '\\' ? j - 1 : j;
        }
        return out;
    }

    // A number result as "%d" (negative with bit 0x8000), a text result as it is.
    static std::string resultText(CommandResult r) {
        if (CR_isText(r)) {
            std::string s = CR_text(r);
            CR_free(r);
            return s;
        }
        long v = static_cast<long>(r);
        if (v & 0x8000) v -= 0x10000;
        return std::to_string(v);
    }

    std::string converted(std::string value) const {
        if (mode_ == kHtml) {
            std::vector<char> buffer(value.size() * 4 + 1);
            std::memcpy(buffer.data(), value.c_str(), value.size() + 1);
            SYSconvertCharacter(buffer.data(), buffer.size(), 0);
            return buffer.data();
        }
        return SYSconvertNoUnicodeIfPossible2(value.data());
    }

    void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }

    void runMarker(std::FILE* in, const char* word) {
        if (!strcasecmp(word, "Feld(") || !strcasecmp(word, "Field(")) {
            std::string text = commandLineOf(readCommand(in, kFieldCapacity, false));
            CommandResult r = SYSdispatchBefehl(ctx_, text.c_str());
            if (CR_isText(r)) {
                std::string s = CR_text(r);
                CR_free(r);
                write(SYSconvertNoUnicodeIfPossible2(s.data()));
            } else {
                write(resultText(r));
            }
        } else if (!strcasecmp(word, "Exec(")) {
            std::string lines, text = readCommand(in, kFieldCapacity, true);
            for (std::size_t pos = 0; pos <= text.size();) {
                std::size_t nl = text.find('\n', pos);
                if (nl == std::string::npos) nl = text.size();
                lines += commandLineOf(text.substr(pos, nl - pos)) + "\n";
                pos = nl + 1;
            }
            CR_free(SYSdispatchBefehlsSequenzEx(ctx_, lines.c_str(), 0));
        } else if (!strcasecmp(word, "Tabelle(") || !strcasecmp(word, "Table(")) {
            table(in, commandLineOf(readCommand(in, kTableCapacity, false)));
        } else {
            page(in, commandLineOf(readCommand(in, kTableCapacity, false)));
        }
    }

    void echoCommand(const std::string& text) {
        if (getEcho(ctx_) & 0x10) SYSmessageEx(ctx_, "Report", 2, MSG_CONSOLE, nullptr, text.c_str());
    }

    static std::vector<std::string> values(const std::string& line) {
        std::vector<std::string> out;
        char* fixed[kMaxValues];
        char** words = fixed;
        int n = SYSparseArgs(&words, kMaxValues, line.c_str(), 0);
        for (int i = 0; i < n; ++i)
            out.emplace_back(words[i] ? words[i] : "");
        SYSfreeArgs(words, n, fixed);
        return out;
    }

    void table(std::FILE* in, const std::string& command) {
        echoCommand(command);
        std::string data = resultText(SYSdispatchBefehl(ctx_, command.c_str()));
        // The repeated row: text pieces with a cell place before each (the first one at the marker).
        std::vector<std::string> pieces(1);
        bool hasCells = false, ended = false;
        for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
            int next = c == '$' ? std::fgetc(in) : 0;
            if (c != '$' || next != '$') {
                pieces.back() += static_cast<char>(c);
                if (c == '$' && next != EOF) pieces.back() += static_cast<char>(next);
                if (next == EOF) break;
                continue;
            }
            std::string raw;
            const char* w = readWord(in, kRowWords, true, raw);
            if (w && (!std::strcmp(w, "Zeile2") || !std::strcmp(w, "Line2"))) {
                ended = true;
                break;
            }
            if (w) {
                hasCells = true;
                pieces.emplace_back();
            } else {
                pieces.back() += "$$" + raw;
            }
        }
        if (!ended) {
            SYSmessageEx(ctx_, "Report", 3, MSG_WARNING);
            return;
        }
        while (data.size() > 1 && static_cast<unsigned char>(data.back()) < 32)
            data.pop_back();
        std::vector<std::string> lines;
        for (std::size_t pos = 0;;) {
            std::size_t nl = data.find('\n', pos);
            lines.push_back(data.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos));
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            std::vector<std::string> v = values(lines[i]);
            for (std::size_t k = 0; k < pieces.size(); ++k) {
                if (k < v.size()) write(converted(v[k]));
                write(pieces[k]);
            }
        }
        std::vector<std::string> v = values(lines.back());
        std::size_t next = 0;
        if (next < v.size()) write(converted(v[next]));
        ++next;
        for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
            int second = c == '$' ? std::fgetc(in) : 0;
            if (c != '$' || second != '$') {
                std::fputc(c, out_);
                if (c == '$' && second != EOF) std::fputc(second, out_);
                if (second == EOF) break;
                continue;
            }
            std::string raw;
            const char* w = readWord(in, kLastRowWords, false, raw);
            if (!w) continue;
            if (next < v.size()) write(converted(v[next]));
            ++next;
            bool cell = !strcasecmp(w, "Zelle") || !strcasecmp(w, "Cell");
            if (!cell || !hasCells) break;
        }
    }

    void page(std::FILE* in, const std::string& command) {
        echoCommand(command);
        CommandResult r = SYSdispatchBefehl(ctx_, command.c_str());
        long count;
        if (CR_isText(r)) {
            count = std::atol(CR_text(r));
            CR_free(r);
        } else {
            count = static_cast<long>(r);
            if (count & 0x8000) count -= 0x10000;
        }
        // The body up to the matching "$$PageEnd", pages inside it nested.
        std::string body;
        int level = 1;
        for (int c = std::fgetc(in); c != EOF; c = std::fgetc(in)) {
            body += static_cast<char>(c);
            if (body.size() >= 9 && body.compare(body.size() - 9, 9, "$$PageEnd") == 0) {
                if (--level == 0) {
                    body.resize(body.size() - 9);
                    break;
                }
            } else if (body.size() >= 7 && body.compare(body.size() - 7, 7, "$$Page(") == 0) {
                ++level;
            }
        }
        if (level != 0) {
            SYSmessageEx(ctx_, "Report", 3, MSG_WARNING);
            return;
        }
        for (long i = 0; i < count; ++i) {
            std::FILE* tmp = std::tmpfile();
            if (!tmp) continue;
            std::fwrite(body.data(), 1, body.size(), tmp);
            std::rewind(tmp);
            copy(tmp);
            std::fclose(tmp);
        }
    }

    WorkFile* ctx_;
    std::FILE* out_;
    int mode_;
    int pending_ = 0;
};

// The result path: the result name in the directory of "PLM$RESULT", never the template itself.
std::string resultPath(WorkFile* ctx, const std::string& name, const std::string& templatePath) {
    char value[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$RESULT", value, "", 8);
    // Without the variable the report is the user's, in the user's own result folder, not the installation's.
    if (!*value) SYSstrlcpy(value, DBgetUserPath(18, true), sizeof value);
    char path[CORE_PATH_MAX] = "";
    struct Attempt {
        const char* extension;
        int flags;
    };
    const Attempt attempts[] = {{".RTF", 0}, {"OUT.RTF", 0}, {".OUT", 1}};
    for (std::size_t i = 0; i < 3; ++i) {
        if (SYSfullPath("PLM$RESULT", "", name.c_str(), attempts[i].extension, path, DBgetPath(18), value,
                        attempts[i].flags) != 0)
            return "";
        if (strcasecmp(path, templatePath.c_str()) != 0 || i == 2) break;
        SYSmessageEx(ctx, "Report", 6, MSG_WARNING, nullptr, path);
    }
    return path;
}

} // namespace

TERVALO_EXPORT CommandResult ReportRTF(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Report", 1, MSG_HELP_CONSOLE);
        return 1;
    }
    const char* templateName = argv[0];
    char opened[UTIL_PATH_SIZE] = "";
    std::FILE* in = util_openInVariableDir(ctx, templateName, "r", "PLM$REPORT", ".RTF", 16, opened);
    if (!in) {
        SYSmessageEx(ctx, "Report", 5, MSG_ERROR, nullptr, templateName);
        return 1;
    }
    // The result name: NEW_NAME (the web pages give "NEW/;<path>": the name is what follows the ";"), else
    // the template's name after its last backslash.
    std::string name;
    if (const char* given = SYShasValueSwitchText(argc, argv, "NEW_NAME")) {
        name = given;
        std::size_t semicolon = name.find(';');
        if (semicolon != std::string::npos) name = name.substr(semicolon + 1);
    } else {
        name = templateName;
        std::size_t slash = name.find_last_of('\\');
        if (slash != std::string::npos) name = name.substr(slash + 1);
    }
    std::string target = name.empty() ? "" : resultPath(ctx, name, opened);
    // The report is written beside its name and takes it only when complete: the template read may be that
    // very file, and a failed write keeps the older report.
    std::string partial = target + ".part" + std::to_string(getpid());
    std::FILE* out = target.empty() ? nullptr : std::fopen(partial.c_str(), "wb");
    if (!out) {
        SYSmessageEx(ctx, "Report", 7, MSG_ERROR, nullptr, target.c_str());
        std::fclose(in);
        return 1;
    }
    int first = std::fgetc(in);
    if (first != EOF) {
        std::fputc(first, out);
        Report report(ctx, out, first == '{' ? kRtf : first == '<' ? kHtml : kText);
        report.copy(in);
    }
    std::fclose(in);
    bool written = !std::ferror(out);
    written = std::fclose(out) == 0 && written;
    if (!written || std::rename(partial.c_str(), target.c_str()) != 0) {
        std::remove(partial.c_str());
        SYSmessageEx(ctx, "Report", 8, MSG_ERROR, nullptr, target.c_str());
        return 1;
    }
    if (SYShasSwitch(argc, argv, "PRINT")) {
        int32_t count = 1;
        SYShasValueSwitchLong(argc, argv, "COUNT", &count);
        std::string copies = std::to_string(count < 2 ? 1 : count);
        // The system's print spooler, started with an argument vector.
        const char* args[] = {"lp", "-n", copies.c_str(), "--", target.c_str(), nullptr};
        ProcessStart how{args};
        int pid = -1;
        if (SYSstartProcess(how, &pid) == 0) SYSwaitProcess(pid, nullptr);
    }
    return 0;
}
