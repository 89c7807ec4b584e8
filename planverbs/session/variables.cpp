// InitializeParameter: set, ask, reset and return core variables ("parameters"); InfoBox, BusyBox and
// SetIconPath drive the core's information box, busy box and tool-bar image source.
//
// Names of at most three characters are the classic short parameters and are stored in capitals.
// The kind is 8 (normal variables), or 4 with "HIDDEN".
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"

namespace {
struct Default {
    const char* name;
    const char* value;
};
constexpr Default kDefaults[] = {{"DIM", "2"}, {"DKA", "0"}, {"DKY", "10"}, {"HOR", "0"}, {"KEY", "0"},
                                 {"PCL", "0"}, {"ROT", "0"}, {"SCA", "1"},  {"TIM", "2"}, {"TOL", "0"},
                                 {"TRK", "1"}, {"TXI", "0"}, {"TTR", "0"},  {"TXM", "1"}, {"WGR", "1"}};

bool same(const char* a, const char* b) {
    return a && b && SYSstrcasecmp(a, b) == 0;
}

std::string parameterName(const std::string& name) {
    if (name.size() > 3) return name;
    std::string n = name;
    for (char& c : n)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return n;
}

void setDefaults(WorkFile* ctx) {
    for (const auto& d : kDefaults)
        DBsetVariableText(ctx, d.name, d.value, 8);
}

// The plain words of the command, without the keyword HIDDEN.
std::vector<const char*> plainWords(int argc, char** argv) {
    std::vector<const char*> words;
    for (int i = 1;; ++i) {
        const char* w = SYSgetNormalArg(argc, argv, i);
        if (!w) break;
        if (!same(w, "HIDDEN")) words.push_back(w);
    }
    return words;
}

bool hidden(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (same(argv[i], "HIDDEN") || same(argv[i], "/HIDDEN")) return true;
    return false;
}

int ask(WorkFile* ctx, const char* name, int kind) {
    if (!name) {
        SYSmessageEx(ctx, "INI", 4, 3);
        return 1;
    }
    std::string n = parameterName(name);
    char value[501];
    DBgetVariableText(ctx, n.c_str(), value, "", kind, 500);
    SYSmessageShow(ctx, "INI", 5, n.c_str(), value);
    char answer[501];
    if (IOgetText(ctx, answer, sizeof answer) > 0 && std::strcmp(answer, value) != 0)
        DBsetVariableText(ctx, n.c_str(), answer, kind);
    return 0;
}

// RETURN with one exact name: the value, quoted unless NOQUOTE, the name before it under NAME.
CommandResult returnOne(WorkFile* ctx, const char* pattern, bool withName, bool noQuote, int kind) {
    std::string name = pattern;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    char value[2001];
    std::string out;
    if (DBgetVariableText(ctx, name.c_str(), value, "", kind, 2000)) {
        if (!noQuote) out += '"';
        if (withName) {
            out += name;
            if (!noQuote) out += "\" \"";
        }
        out += value;
        if (!noQuote) out += "\"\n";
    }
    char* t = SYSstrdup(out.c_str());
    return t ? CR_fromText(t) : 1;
}

// One line of the interactive dialogue: a name and a value ("name value", "name,value", name "quoted text").
void storeLine(WorkFile* ctx, const std::string& line, int kind) {
    std::size_t a = line.find_first_not_of(" \t");
    if (a == std::string::npos) return;
    std::size_t b = line.find_first_of(" ,\t", a);
    std::string name = parameterName(line.substr(a, b == std::string::npos ? std::string::npos : b - a));
    std::string value;
    if (b != std::string::npos) {
        std::size_t c = line.find_first_not_of(" ,\t", b);
        if (c != std::string::npos) {
            if (line[c] == '"') {
                std::size_t close = line.find('"', c + 1);
                value = line.substr(c + 1, close == std::string::npos ? std::string::npos : close - c - 1);
            } else {
                std::size_t d = line.find_first_of(" \t", c);
                value = line.substr(c, d == std::string::npos ? std::string::npos : d - c);
            }
        }
    }
    DBsetVariableText(ctx, name.c_str(), value.c_str(), kind);
}

void interactive(WorkFile* ctx, int kind) {
    char line[101];
    for (;;) {
        SYSmessageShow(ctx, "INI", 2);
        if (IOgetText(ctx, line, sizeof line) < 0) return; // end of input ends the dialogue
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p || *p == '#') return;
        if (same(p, "DEF")) {
            SYSmessageShow(ctx, "INI", 3);
            setDefaults(ctx);
        } else if (SYSstrncasecmp(p, "DIS", 3) == 0 && (p[3] == '\0' || p[3] == ' ')) {
            SYSmessageShow(ctx, "INI", 6);
        } else {
            storeLine(ctx, p, kind);
        }
    }
}
} // namespace

TERVALO_EXPORT CommandResult InitializeParameter(int argc, char** argv, WorkFile* ctx) {
    int kind = hidden(argc, argv) ? 4 : 8;
    std::vector<const char*> words = plainWords(argc, argv);
    const char* first = words.empty() ? nullptr : words[0];
    if (SYShasSwitch(argc, argv, "HELP") && (!first || same(first, "HELP"))) {
        SYSmessageShow(ctx, "INI", 1);
        return 0;
    }
    if (same(first, "DEF")) {
        setDefaults(ctx);
        return 0;
    }
    if (same(first, "VOLATILE") || same(first, "DISPLAY")) {
        // These forms list or mark the elements of the variable store objects of the work file.
        SYSmessageShow(ctx, "INI", 6);
        return 1;
    }
    if (same(first, "ASK")) return ask(ctx, words.size() > 1 ? words[1] : nullptr, kind);
    if (same(first, "RETURN")) {
        const char* pattern = words.size() > 1 ? words[1] : nullptr;
        bool withName = false, noQuote = false;
        for (std::size_t i = 2; i < words.size(); ++i) {
            if (same(words[i], "NAME")) withName = true;
            if (same(words[i], "NOQUOTE")) noQuote = true;
        }
        if (!pattern || std::strpbrk(pattern, "?*[")) {
            SYSmessageShow(ctx, "INI", 6);
            return 0;
        }
        return returnOne(ctx, pattern, withName, noQuote, kind);
    }
    if (!first) {
        interactive(ctx, kind);
        return 0;
    }
    std::string name = parameterName(first);
    const char* value = SYShasValueSwitchText(argc, argv, "VALUE");
    if (!value && words.size() > 1) value = words[1];
    if (value) DBsetVariableText(ctx, name.c_str(), value, kind);
    return 0;
}

TERVALO_EXPORT CommandResult InfoBox(int argc, char** argv, WorkFile* ctx) {
    bool inWindow = SYShasSwitch(argc, argv, "WINDOW") ||
                    ((getEcho(ctx) & ECHO_STOPMODE_MASK) == 0x60 && !SYShasSwitch(argc, argv, "NOWINDOW"));
    if (SYShasSwitch(argc, argv, "HELP")) {
        if (inWindow) {
            char* text = SYSmessageString("InfoBox", 1, 1);
            IOinformation(DBgetIOpipes(ctx), text ? text : "", "Help", 0, "", 0);
            Free(text);
        } else {
            SYSmessageShow(ctx, "InfoBox", 1);
        }
        return 0;
    }
    bool multiline = SYShasSwitch(argc, argv, "MULTILINE") != 0;
    int lines = DBgetVariableLong(ctx, "SYSTEM.Infobox.lines", 3, 8);
    int columns = DBgetVariableLong(ctx, "SYSTEM.Infobox.cols", 40, 8);
    bool title = false;
    std::string text;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        if (std::strchr(w, '/')) {
            if (same(w, "/TITLE")) {
                title = true;
                continue;
            }
            if (same(w, "/HIDE")) {
                SYSinformationBoxShow(ctx, 0);
                continue;
            }
            if (same(w, "/SHOW")) {
                SYSinformationBoxShow(ctx, 1);
                continue;
            }
            if (same(w, "/CREATE")) {
                SYSinformationBox(ctx, lines, columns);
                continue;
            }
            if (SYSstrncasecmp(w, "ROW/", 4) == 0 || SYSstrncasecmp(w, "/MUL", 4) == 0) continue;
        } else if (same(w, "WINDOW") || same(w, "NOWINDOW") || same(w, "MULTILINE")) {
            continue;
        }
        if (!text.empty()) text += multiline ? "\n" : " ";
        text += w;
    }
    if (text.size() > 3999) text.resize(SYSutf8Truncate(text.data(), 4000));
    int row = 0;
    if (title) {
        SYSinformationBoxTitle(ctx, text.c_str());
    } else if (SYShasValueSwitchInt(argc, argv, "ROW", &row) > 0) {
        SYSinformationBoxLine(ctx, row, text.c_str());
    } else if (!text.empty()) {
        text += "\n\n\n\n";
        SYSinformationBox(ctx, lines, columns);
        SYSinformationBoxText(ctx, text.c_str());
        SYSinformationBoxShow(ctx, 1);
    }
    return 0;
}

TERVALO_EXPORT CommandResult BusyBox(int argc, char** argv, WorkFile* ctx) {
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        if (same(w, "/CREATE"))
            SYSbusyBox(ctx, 0, "");
        else if (same(w, "/SHOW"))
            SYSbusyBoxShow(ctx, 1);
        else if (same(w, "/HIDE"))
            SYSbusyBoxShow(ctx, 0);
        else if (same(w, "/TITLE") || same(w, "/BREAK"))
            continue;
        else
            SYSbusyBoxText(ctx, w);
    }
    return 0;
}

TERVALO_EXPORT CommandResult SetIconPath(int argc, char** argv, WorkFile* ctx) {
    (void)ctx;
    if (argc < 1 || !argv[0]) return 1;
    // The core keeps the text: it is made with the C library's allocator as it expects.
    char* copy = strdup(argv[0]);
    if (!copy) return 1;
    SYSimageListSource(copy);
    return 0;
}
