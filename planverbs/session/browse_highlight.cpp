// Small session entries for scripts and menus: the file selection, file times as local date texts and back,
// and the highlighting of one work-file item.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "browse.h"
#include "core.h"
#include "selection.h"

namespace {

CommandResult textResult(const std::string& s) {
    char* t = SYSstrdup(s.c_str());
    return t ? CR_fromText(t) : 0;
}

// A value of at least two characters in double quotes loses them.
std::string unquoted(const char* value) {
    std::string v = value ? value : "";
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') return v.substr(1, v.size() - 2);
    return v;
}

} // namespace

TERVALO_EXPORT CommandResult Browse(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Browse", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    std::vector<std::string> parts;
    for (int i = 0; i < argc; ++i) parts.push_back(argv[i] ? argv[i] : "");
    if (SYSstrcasecmp(parts[0].c_str(), "FILE") == 0) {
        // The start folder, a preset name, the pattern and the filter (a display name in quotes, then the pattern).
        static const char* const defaults[] = {"\"%userprofile%eigene Dateien\"", "", "*.*",
                                               "\"All Files (*.*)\" *.*"};
        for (std::size_t i = parts.size(); i < 5; ++i) parts.push_back(defaults[i - 1]);
    }
    std::string request;
    for (const std::string& p : parts) request += unquoted(p.c_str()) + "\n";
    return IObrowse(DBgetIOpipes(ctx), request.c_str());
}

TERVALO_EXPORT CommandResult s_filetime2date(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    const char* text = argv[0];
    std::time_t seconds = static_cast<std::time_t>(std::strtoll(text, nullptr, 10));
    long milliseconds = 0;
    if (const char* dot = std::strchr(text, '.')) milliseconds = std::strtol(dot + 1, nullptr, 10);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return 0;
    char out[520];
    std::size_t n = std::strftime(out, 501, "%d.%m.%Y %H:%M:%S", &local);
    if (n == 0) return 0;
    if (milliseconds != 0) std::snprintf(out + n, sizeof out - n, ".%03ld", milliseconds);
    return textResult(out);
}

TERVALO_EXPORT CommandResult s_date2filetime(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 0;
    // The fields not given keep those of second 0 in local time.
    std::time_t zero = 0;
    std::tm t{};
    if (!localtime_r(&zero, &t)) return 0;
    int day = t.tm_mday, month = t.tm_mon + 1, year = t.tm_year, hour = t.tm_hour, minute = t.tm_min,
        second = t.tm_sec;
    std::sscanf(argv[0], "%d.%d.%d %d:%d:%d", &day, &month, &year, &hour, &minute, &second);
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = year > 500 ? year - 1900 : year;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // Read as standard time first; a moment in summer time is an hour earlier.
    std::tm asked = t;
    std::time_t result = std::mktime(&asked);
    std::tm back{};
    if (result != static_cast<std::time_t>(-1) && localtime_r(&result, &back) && back.tm_isdst > 0) {
        asked = t;
        asked.tm_hour -= 1;
        result = std::mktime(&asked);
    }
    char out[32];
    std::snprintf(out, sizeof out, "%lld", static_cast<long long>(static_cast<uint32_t>(result)));
    return textResult(out);
}

TERVALO_EXPORT CommandResult Highlight(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Highlight", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    int mode = 2;
    if (SYShasSwitch(argc, argv, "DELETE")) mode = 4;
    if (SYShasSwitch(argc, argv, "MARKPOINT")) mode -= 1;
    if (SYShasSwitch(argc, argv, "RESET")) mode = 0;
    DBItem* item = DBgetOpenObject(ctx);
    if (SYShasSwitch(argc, argv, "ELEMENT"))
        item = DBgetOpenElement(ctx);
    else if (SYShasSwitch(argc, argv, "POINT"))
        item = DBgetOpenPoint(ctx);
    // A handle typed as a number or as "PTR_..." counts only when it names a live item.
    if (const char* id = SYShasValueSwitchText(argc, argv, "ID"))
        item = SYSparseObjectRef(ctx, id, 0);
    else if (SYShasValueSwitchText(argc, argv, "PTR"))
        SYShasValueSwitchPointer(argc, argv, "PTR", &item);
    if (item) DBhighlight(item, mode);
    return 0;
}

TERVALO_EXPORT CommandResult ResetHighlight(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "ResetHighlight", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    DBresetHighlight(ctx);
    return 0;
}
