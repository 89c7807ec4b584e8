// f_SendTo: hands a file to a "send to" target as the desktop does when the user drops the file on it, or
// lists the targets' names.
//
// The targets are the desktop entries (".desktop" files, Type=Application) of the send-to folders, in this
// order: the system's own, $XDG_DATA_HOME/tervalo/sendto (~/.local/share when XDG_DATA_HOME is not set), then
// the desktop's, "Thunar/sendto" under $XDG_DATA_HOME and under each folder of $XDG_DATA_DIRS
// (/usr/local/share:/usr/share). An entry's file name found in an earlier folder hides the later ones; within
// a folder the entries go by file name. The display name is the entry's Name. Hidden and NoDisplay entries
// are no targets.
//
// The hand-over runs the entry's Exec line as an argument vector, never through a shell: the file takes the
// place of %f, %F, %u or %U as one argument, %c is the name, %k the entry's file and %% a percent sign; the
// other field codes drop out. A field code inside a quoted argument (`sh -c "rec %f"`, which the desktop
// entry rules leave undefined) is usually a command line for a shell: there the value goes in quoted for a
// shell as the desktop's own launcher (GLib) quotes it, 'name' with each ' written '\'', so that no name,
// whatever it holds, becomes a second word or a command. Then the function waits WAITTIME seconds (3 when
// not given) for the target to take the file, as the user would see it work, or until Ctrl-C or the end of
// the session; a target still running then is left running.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core.h"

namespace {

struct Target {
    std::string name, exec, file;
};

std::string environmentOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : fallback;
}

std::vector<std::string> sendToFolders() {
    std::string home = environmentOr("HOME", "");
    std::string data = environmentOr("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share");
    std::vector<std::string> folders;
    if (!data.empty()) {
        folders.push_back(data + "/tervalo/sendto");
        folders.push_back(data + "/Thunar/sendto");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        std::string d = list.substr(at, end - at);
        if (!d.empty() && d.front() == '/') folders.push_back(d + "/Thunar/sendto");
        at = end + 1;
    }
    return folders;
}

// Reads the keys of the [Desktop Entry] group; false when the file is no application entry to show.
bool readEntry(const std::string& path, Target& t) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line, type;
    bool inGroup = false, hidden = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::size_t v = value.find_first_not_of(' ');
        value = v == std::string::npos ? "" : value.substr(v);
        if (key == "Name")
            t.name = value;
        else if (key == "Exec")
            t.exec = value;
        else if (key == "Type")
            type = value;
        else if ((key == "Hidden" || key == "NoDisplay") && value == "true")
            hidden = true;
    }
    t.file = path;
    return type == "Application" && !hidden && !t.name.empty() && !t.exec.empty();
}

std::vector<Target> sendToTargets() {
    std::vector<Target> targets;
    std::set<std::string> seen;
    for (const std::string& folder : sendToFolders()) {
        DIR* d = opendir(folder.c_str());
        if (!d) continue;
        std::vector<std::string> files;
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 8 && n.compare(n.size() - 8, 8, ".desktop") == 0) files.push_back(n);
        }
        closedir(d);
        std::sort(files.begin(), files.end());
        for (const std::string& f : files) {
            if (!seen.insert(f).second) continue; // hidden by the entry of an earlier folder
            Target t;
            if (readEntry(folder + "/" + f, t)) targets.push_back(t);
        }
    }
    return targets;
}

// One argument of an Exec line as it was written: its characters, and for each whether it stood inside
// double quotes.
struct ExecWord {
    std::string text;
    std::vector<bool> quoted;
    void add(char c, bool inQuotes) {
        text += c;
        quoted.push_back(inQuotes);
    }
};

// Splits an Exec line into its arguments: blanks separate them, double quotes group, and within quotes a
// backslash takes the next character as it is. False when a quote is left open.
bool splitExec(const std::string& exec, std::vector<ExecWord>& words) {
    ExecWord word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        char c = exec[i];
        if (quoted) {
            if (c == '"')
                quoted = false;
            else if (c == '\\' && i + 1 < exec.size())
                word.add(exec[++i], true);
            else
                word.add(c, true);
        } else if (c == '"') {
            quoted = inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(word);
            word = ExecWord{};
            inWord = false;
        } else {
            word.add(c, false);
            inWord = true;
        }
    }
    if (quoted) return false;
    if (inWord) words.push_back(word);
    return !words.empty();
}

// A value quoted for a shell as GLib's g_shell_quote quotes it: in single quotes, each single quote of the
// value written as '\''.
std::string shellQuoted(const std::string& value) {
    std::string out = "'";
    for (char c : value)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The argument vector of a target for a file: each field code replaced within its own argument.
bool targetArguments(const Target& t, const std::string& file, std::vector<std::string>& argv) {
    std::vector<ExecWord> words;
    if (!splitExec(t.exec, words)) return false;
    for (const ExecWord& word : words) {
        const std::string& w = word.text;
        std::string out;
        bool dropped = false;
        for (std::size_t i = 0; i < w.size(); ++i) {
            if (w[i] != '%' || i + 1 >= w.size()) {
                out += w[i];
                continue;
            }
            // Inside quotes the value is part of a longer text, for a shell that reads it again.
            auto value = [&](const std::string& v) { return word.quoted[i] ? shellQuoted(v) : v; };
            char code = w[++i];
            switch (code) {
            case 'f':
            case 'F':
            case 'u':
            case 'U':
                out += value(file);
                break;
            case 'c':
                out += value(t.name);
                break;
            case 'k':
                out += value(t.file);
                break;
            case '%':
                out += '%';
                break;
            default:
                dropped = w.size() == 2;
                break; // %i, %d, %n and the like: nothing of ours to give
            }
        }
        if (!dropped) argv.push_back(out);
    }
    return !argv.empty();
}

// Waits until the clock is past `start` plus the wait (WAITTIME/0 waits into the next full second), or until
// Ctrl-C or the end of the session.
void waitOut(WorkFile* ctx, std::time_t start, int32_t waitSeconds) {
    while (std::time(nullptr) <= start + waitSeconds && !(DBgetBreak(ctx) & (BREAK_USER | BREAK_EXTREME)))
        SYSsleep(20);
}

// Starts the target; a target still running after the wait is left running.
void handOver(WorkFile* ctx, const std::vector<std::string>& args, int32_t waitSeconds) {
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::time_t start = std::time(nullptr);
    ProcessStart how{argv.data()};
    int pid = -1;
    bool running = SYSstartProcess(how, &pid) == 0;
    while (running && std::time(nullptr) <= start + waitSeconds) {
        if (SYSwaitProcess(pid, nullptr, ctx, 100) != 1) running = false;
        if (DBgetBreak(ctx) & (BREAK_USER | BREAK_EXTREME)) break;
    }
    waitOut(ctx, start, waitSeconds);
    if (running) SYSreleaseProcess(pid);
}

} // namespace

TERVALO_EXPORT CommandResult f_SendTo(int argc, char** argv, WorkFile* ctx) {
    bool help =
        argc < 1 || SYShasSwitch(argc, argv, "HELP") || (argv[0] && SYSstrcasecmp(argv[0], "HELP") == 0);
    if (help) {
        SYSmessageEx(ctx, "f_SendTo", 1, (getEcho(ctx) & ECHO_STOPMODE_MASK) == 0x60 ? 0x40 : 0xA0);
        return 1;
    }
    if (SYShasSwitch(argc, argv, "NAMES")) {
        std::string names;
        for (const Target& t : sendToTargets())
            names += (names.empty() ? "" : "\n") + t.name;
        char* text = SYSstrdup(names.c_str());
        return text ? CR_fromText(text) : 1;
    }
    // The target and the file are the first two words other than the wait; a file's path may begin with "/".
    std::vector<std::string> plain;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        const char* bare = w[0] == '/' ? w + 1 : w;
        if (SYSstrncasecmp(bare, "WAITTIME/", 9) != 0) plain.emplace_back(w);
    }
    if (plain.size() < 2) {
        SYSmessageEx(ctx, "SendTo", 1, MSG_WARNING);
        return 1;
    }
    int32_t waitSeconds = 3;
    SYShasValueSwitchLong(argc, argv, "WAITTIME", &waitSeconds);
    if (waitSeconds < 0) waitSeconds = 0;
    if (waitSeconds > 3600) waitSeconds = 3600;
    char native[CORE_PATH_MAX];
    struct stat st {};
    // A file that is not there is handed to no one; the wait still takes place.
    bool exists = SYSresolvePath(plain[1].c_str(), native, sizeof native, 0) == 0 && stat(native, &st) == 0;
    char absolute[PATH_MAX];
    // The target gets the whole path: it may run in a folder of its own.
    if (exists && realpath(native, absolute)) SYSstrlcpy(native, absolute, sizeof native);
    std::vector<std::string> args;
    if (exists) {
        for (const Target& t : sendToTargets()) {
            if (SYSstrcasecmp(t.name.c_str(), plain[0].c_str()) != 0) continue;
            if (!targetArguments(t, native, args)) args.clear();
            break;
        }
    }
    if (args.empty()) {
        waitOut(ctx, std::time(nullptr), waitSeconds);
        return 0;
    }
    handOver(ctx, args, waitSeconds);
    return 0;
}
