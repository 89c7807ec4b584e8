// UpdateLogfile: edits one line of a column text file (the control and mapping files of the imports: lines
// of words separated by single blanks). The first line whose columns hold the given values gets one column
// replaced, or is deleted; when no line matches, a line with the key values and the new text is appended.
//
// The whole file is read before anything is written, so a file that cannot be read is left untouched; it is
// then written through the support library's open with two backup generations, and when that write fails
// the previous content comes back from the backup. Lines that are not changed come out byte for byte.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"
#include "support/files.h"

namespace {

struct Condition {
    int column;
    std::string value; // empty: the column holds only the line end (the value "0")
};

struct Line {
    std::string body;
    std::string end; // "\n", "\r\n" or empty for a last line without one
};

std::vector<std::string> splitAt(const std::string& text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t e = text.find(separator, start);
        out.push_back(text.substr(start, e == std::string::npos ? std::string::npos : e - start));
        if (e == std::string::npos) break;
        start = e + 1;
    }
    return out;
}

std::vector<Condition> parseConditions(const std::string& text) {
    std::vector<Condition> out;
    if (text.empty()) return out;
    for (const std::string& pair : splitAt(text, ',')) {
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        Condition c{std::atoi(pair.substr(0, eq).c_str()),
                    eq == std::string::npos ? "" : pair.substr(eq + 1)};
        if (c.value == "0") c.value.clear();
        out.push_back(c);
    }
    return out;
}

std::vector<Line> splitLines(const std::string& content) {
    std::vector<Line> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t nl = content.find('\n', start);
        Line l;
        if (nl == std::string::npos) {
            l.body = content.substr(start);
            start = content.size();
        } else {
            l.body = content.substr(start, nl - start);
            l.end = "\n";
            if (!l.body.empty() && l.body.back() == '\r') {
                l.body.pop_back();
                l.end = "\r\n";
            }
            start = nl + 1;
        }
        lines.push_back(std::move(l));
    }
    return lines;
}

bool selected(const std::vector<std::string>& words, const std::vector<Condition>& conditions) {
    for (const Condition& c : conditions) {
        if (c.column < 0) return false;
        // A column the line does not have holds nothing but the line end.
        std::string word =
            static_cast<std::size_t>(c.column) < words.size() ? words[c.column] : std::string();
        if (strcasecmp(word.c_str(), c.value.c_str()) != 0) return false;
    }
    return true;
}

std::string joinWords(const std::vector<std::string>& words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ' ';
        out += words[i];
    }
    return out;
}

bool readWhole(const char* name, std::string& content, char* opened) {
    std::FILE* in = util_openOnSearchPath(name, "rb", 0, opened);
    if (!in) return false;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
        content.append(buffer, n);
    bool ok = !std::ferror(in);
    std::fclose(in);
    return ok;
}

} // namespace

TERVALO_EXPORT CommandResult UpdateLogfile(int argc, char** argv, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    const char* logfile = SYShasValueSwitchText(argc, argv, "LOGFILE");
    const char* update = SYShasValueSwitchText(argc, argv, "UPDATE");
    const char* values = SYShasValueSwitchText(argc, argv, "VALUES");
    bool remove = SYShasSwitch(argc, argv, "DELETE") != 0;
    int columns = 0;
    bool haveColumns = SYShasValueSwitchInt(argc, argv, "COLUMNS", &columns) != 0;
    bool missing = false;
    auto report = [&](bool present, const char* name) {
        if (present) return;
        IOwprintf(pipes, "Fehlender Parameter %s\n", name);
        missing = true;
    };
    report(logfile && *logfile, "LOGFILE");
    report(update != nullptr, "UPDATE");
    report(values || remove, "VALUES oder DELETE");
    report(haveColumns, "COLUMNS");
    if (missing) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }

    try {
        std::vector<Condition> conditions = parseConditions(update);
        int changeColumn = -1;
        std::string newText;
        if (!remove) {
            std::string v = values;
            std::size_t eq = v.find('=');
            changeColumn = std::atoi(v.substr(0, eq).c_str());
            newText = eq == std::string::npos ? std::string() : v.substr(eq + 1);
            if (changeColumn < 0) {
                SYSerrorMessage(ctx, ERR_ARGUMENTS);
                return 1;
            }
        }

        char path[UTIL_PATH_SIZE] = "";
        std::string content;
        if (!readWhole(logfile, content, path)) {
            SYSerrorMessage(ctx, ERR_OPEN_INPUT);
            return 1;
        }
        if (!*path) SYSstrlcpy(path, logfile, sizeof path);
        std::vector<Line> lines = splitLines(content);

        std::string out;
        bool done = false;
        for (const Line& line : lines) {
            if (done || conditions.empty()) {
                out += line.body + line.end;
                continue;
            }
            std::vector<std::string> words = splitAt(line.body, ' ');
            if (!selected(words, conditions)) {
                out += line.body + line.end;
                continue;
            }
            done = true;
            if (remove) continue;
            if (words.size() <= static_cast<std::size_t>(changeColumn)) words.resize(changeColumn + 1);
            words[changeColumn] = newText;
            out += joinWords(words) + line.end;
        }
        if (!done && !remove) {
            // The new line carries the key values of the conditions, so that the next update finds it.
            std::size_t width = static_cast<std::size_t>(columns > 0 ? columns : 1);
            for (const Condition& c : conditions)
                if (c.column >= 0 && static_cast<std::size_t>(c.column) >= width) width = c.column + 1;
            if (static_cast<std::size_t>(changeColumn) >= width) width = changeColumn + 1;
            std::vector<std::string> words(width);
            for (const Condition& c : conditions)
                if (c.column >= 0) words[c.column] = c.value;
            words[changeColumn] = newText;
            std::string end = !lines.empty() && lines.front().end == "\r\n" ? "\r\n" : "\n";
            if (!lines.empty() && lines.back().end.empty()) out += end;
            out += joinWords(words) + end;
        }

        std::FILE* f = util_openOnSearchPath(path, "w", 2, nullptr);
        if (!f) {
            SYSerrorMessage(ctx, ERR_OPEN_INPUT);
            return 1;
        }
        bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
        written = std::fclose(f) == 0 && written;
        if (!written) {
            // The previous content is the newest backup: it takes the place of the broken file again.
            util_restoreBackups(path, 2);
            SYSerrorMessage(ctx, ERR_WRITE);
            return 1;
        }
        return 0;
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 1;
    }
}
