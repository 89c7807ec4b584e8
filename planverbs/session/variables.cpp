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

// A "VALUE/" token holds its value escaped, as the settings files write it: two backslashes, backslash-n,
// backslash-r and backslash-377 stand for a backslash, a line feed, a carriage return and the byte 255 (the
// command parser has made a doubled double quote one already). Any other backslash stays as it is.
std::string valueOfToken(const char* token) {
    std::string out;
    for (const char* p = token; *p; ++p) {
        if (*p != '\\') {
            out += *p;
            continue;
        }
        if (p[1] == '\\') {
            out += '\\';
            ++p;
        } else if (p[1] == 'n') {
            out += '\n';
            ++p;
        } else if (p[1] == 'r') {
            out += '\r';
            ++p;
        } else if (p[1] == '3' && p[2] == '7' && p[3] == '7') {
            out += '\xFF';
            p += 3;
        } else {
            out += *p;
        }
    }
    return out;
}

// The store's own index element is never listed or returned.
constexpr const char* kInternalIndex = "_InternalInfoIndex4d04799b";

struct Variable {
    std::string name;
    std::string value;
};

// The variables of one store object, in store order; names read into 200 and values into 2000 characters.
std::vector<Variable> variablesOf(DBObject* store) {
    std::vector<Variable> out;
    for (DBInfo* e = store ? DBfirstInfoElementOfObject(store) : nullptr; e;
         e = DBnextInfoElementOfObject(e)) {
        char name[200];
        char value[2001];
        InfoSettings r{};
        r.name = name;
        r.nameCapacity = sizeof name;
        r.value = value;
        r.valueCapacity = sizeof value - 1;
        if (DBreturnInfoSettings(e, &r, 1) != 0) continue;
        value[r.valueLength < sizeof value - 1 ? r.valueLength : sizeof value - 1] = '\0';
        if (std::strcmp(name, kInternalIndex) == 0) continue;
        out.push_back({name, value});
    }
    return out;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

bool hasWildcard(const char* pattern) {
    return std::strpbrk(pattern, "?*[") != nullptr;
}

// Lists the variables as "%10s %s\n"; `shortOnly` keeps names of at most three characters; `pattern`
// (capitalised) keeps the names that match it.
void listVariables(WorkFile* ctx, DBObject* store, bool shortOnly, const char* pattern) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    std::string p = pattern ? upper(pattern) : "";
    for (const auto& v : variablesOf(store)) {
        if (shortOnly && v.name.size() > 3) continue;
        if (pattern && !SYSmatch(p.c_str(), upper(v.name).c_str())) continue;
        IOwprintf(pipes, "%10s %s\n", v.name.c_str(), v.value.c_str());
    }
}

// One returned variable: the value, quoted unless NOQUOTE, the name before it under NAME.
std::string returnLine(const std::string& name, const std::string& value, bool withName, bool noQuote) {
    std::string out;
    if (!noQuote) out += '"';
    if (withName) {
        out += name;
        if (!noQuote) out += "\" \"";
    }
    out += value;
    if (!noQuote) out += "\"\n";
    return out;
}

CommandResult textResult(const std::string& text) {
    char* t = SYSstrdup(text.c_str());
    return t ? CR_fromText(t) : 1;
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
    if (DBgetVariableText(ctx, name.c_str(), value, "", kind, 2000))
        out = returnLine(name, value, withName, noQuote);
    return textResult(out);
}

// RETURN without a pattern (every variable as "name" "value") or with a wildcard pattern.
CommandResult returnMany(WorkFile* ctx, const char* pattern, bool withName, bool noQuote, int kind) {
    DBObject* store = DBgetInitial(ctx, kind);
    if (!store) return 0;
    std::string out;
    std::string p = pattern ? upper(pattern) : "";
    for (const auto& v : variablesOf(store)) {
        if (!pattern)
            out += "\"" + v.name + "\" \"" + v.value + "\"\n";
        else if (SYSmatch(p.c_str(), upper(v.name).c_str()))
            out += returnLine(v.name, v.value, withName, noQuote);
    }
    return textResult(out);
}

// VOLATILE: the variable lives on the store that DBmakeInitial provides and is marked volatile (not saved).
int makeVolatile(WorkFile* ctx, int argc, char** argv, const std::vector<const char*>& words, int kind) {
    if (words.size() < 2) {
        SYSmessageEx(ctx, "INI", 4, 3);
        return 1;
    }
    DBObject* store = DBmakeInitial(ctx, kind);
    if (!store) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    std::string name = parameterName(words[1]);
    const char* token = SYShasValueSwitchText(argc, argv, "VALUE");
    std::string decoded = token ? valueOfToken(token) : std::string();
    const char* value = token ? decoded.c_str() : nullptr;
    if (!value && words.size() > 2) value = words[2];
    DBInfo* e =
        value ? DBfindChangeInfoElement(store, name.c_str(), value, static_cast<int>(std::strlen(value)) + 1)
              : DBfindChangeInfoElement(store, name.c_str(), nullptr, 1, 1);
    if (e) DBsetSysflags(e, 0, 8);
    return 0;
}

// DISPLAY [3] [LOCAL]: the variables of the store, then with LOCAL those of each further object of its plan.
int display(WorkFile* ctx, const std::vector<const char*>& words, int kind) {
    bool shortOnly = false, local = false;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (std::strcmp(words[i], "3") == 0) shortOnly = true;
        if (same(words[i], "LOCAL")) local = true;
    }
    DBObject* store = DBgetInitial(ctx, kind);
    listVariables(ctx, store, shortOnly, nullptr);
    if (local && store) {
        int number = 0;
        for (DBObject* o = DBnextObjectOfPlan(store); o; o = DBnextObjectOfPlan(o)) {
            SYSmessageShow(ctx, "INI", 7, ++number);
            listVariables(ctx, o, shortOnly, nullptr);
        }
    }
    return 0;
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

// The short variables five to a line, as the interactive dialogue shows them with "3".
void listShortVariables(WorkFile* ctx, int kind) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    int n = 0;
    for (const auto& v : variablesOf(DBgetInitial(ctx, kind))) {
        if (v.name.size() > 3) continue;
        IOwprintf(pipes, "%6s %8s", v.name.c_str(), v.value.c_str());
        if (++n % 5 == 0) IOwprintf(pipes, "\n");
    }
    if (n % 5 != 0) IOwprintf(pipes, "\n");
}

void interactive(WorkFile* ctx, int kind, bool shortOnly) {
    char line[101];
    for (;;) {
        if (shortOnly) listShortVariables(ctx, kind);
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
            const char* pattern = p + 3;
            while (*pattern == ' ')
                ++pattern;
            listVariables(ctx, DBgetInitial(ctx, kind), shortOnly, *pattern ? pattern : nullptr);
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
    if (same(first, "VOLATILE")) return makeVolatile(ctx, argc, argv, words, kind);
    if (same(first, "DISPLAY")) return display(ctx, words, kind);
    if (same(first, "ASK")) return ask(ctx, words.size() > 1 ? words[1] : nullptr, kind);
    if (same(first, "RETURN")) {
        const char* pattern = words.size() > 1 ? words[1] : nullptr;
        bool withName = false, noQuote = false;
        for (std::size_t i = 2; i < words.size(); ++i) {
            if (same(words[i], "NAME")) withName = true;
            if (same(words[i], "NOQUOTE")) noQuote = true;
        }
        if (!pattern || hasWildcard(pattern)) return returnMany(ctx, pattern, withName, noQuote, kind);
        return returnOne(ctx, pattern, withName, noQuote, kind);
    }
    if (!first || (std::strcmp(first, "3") == 0 && words.size() == 1)) {
        interactive(ctx, kind, first != nullptr);
        return 0;
    }
    std::string name = parameterName(first);
    const char* token = SYShasValueSwitchText(argc, argv, "VALUE");
    std::string decoded = token ? valueOfToken(token) : std::string();
    const char* value = token ? decoded.c_str() : nullptr;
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
