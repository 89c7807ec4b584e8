// The console's help, from the command index and the message store.
//
// A command's help text is a message whose first line begins with the command's syntax: the command's name
// (alternatives joined by "|", or further forms after a lone "/"), its arguments, then ": " and one sentence
// (or the sentence on the next line). The texts are found by the names their syntax gives, so a command
// answers "HELP" with its help without being run: "<command> HELP" never acts, whatever the command would do
// with an argument it does not know. A command without such a text answers with its name and that it has no
// help. The manual's command list is made from the same answers.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "internal/commandhelp.h"
#include "internal/plugins.h"
#include "io.h"
#include "messagestore.h"
#include "system.h"

namespace tervalo::core {
namespace {

std::string folded(std::string_view s) {
    std::string k(s);
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return k;
}

bool isNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '@' || c == '.';
}

// The command names the syntax at the head of a help text gives; none for a text that is no help (a help's
// first line goes on to ": " and its sentence, the sentence stands on the next line, or the line is a syntax
// of arguments alone).
std::vector<std::string> namesOfSyntax(std::string_view text) {
    std::vector<std::string> names;
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    std::size_t colon = line.find(": ");
    bool nextLine = nl != std::string_view::npos && nl + 1 < text.size() && text[nl + 1] != '\n';
    // A help of one line may be its syntax alone: "SelectObjectsInPolygon [SEL/IN,OUT,PART] ...".
    bool syntaxAlone = line.find_first_of("[<{|") != std::string_view::npos;
    if (colon == std::string_view::npos && !nextLine && !syntaxAlone) return names;
    std::string_view syntax = colon == std::string_view::npos ? line : line.substr(0, colon);
    if (!syntax.empty() && syntax.back() == ':') syntax.remove_suffix(1);
    // The first word, its alternatives joined by "|".
    std::size_t i = 0;
    auto word = [&](std::size_t at) {
        std::size_t e = at;
        while (e < syntax.size() && (isNameChar(syntax[e]) || syntax[e] == '|')) ++e;
        std::string_view w = syntax.substr(at, e - at);
        for (std::size_t a = 0; a <= w.size();) {
            std::size_t b = std::min(w.find('|', a), w.size());
            if (b > a) names.emplace_back(w.substr(a, b - a));
            a = b + 1;
        }
        return e;
    };
    i = word(0);
    // Further forms after a lone "/": "m_or / m_bitxor <Zahlen>".
    while ((i = syntax.find(" / ", i)) != std::string_view::npos) i = word(i + 3);
    return names;
}

// A message with printf conversions is shown with arguments: it is no help text, which is shown as it stands.
bool hasConversion(const char* text) {
    for (const char* p = std::strchr(text, '%'); p; p = std::strchr(p, '%')) {
        ++p;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && std::strchr("-+ #0123456789.*l", *p)) ++p;
        if (*p && std::strchr("diouxXeEfgGcsp", *p)) return true;
    }
    return false;
}

struct HelpRef {
    std::string section;
    int number = 0;
    int rank = 0; // lower is better: the command's own section and message 1 first
};

// The help texts of the store by folded command name. The store can change during a session (messages put
// or loaded): it is walked for each question, which the console asks one at a time.
std::map<std::string, HelpRef> helpTexts() {
    struct Walk {
        std::map<std::string, HelpRef> refs;
        std::map<std::string, std::string> names; // folded -> as the index spells it
    } walk;
    for (const std::string& n : commandNames()) walk.names.emplace(folded(n), n);
    SYSwalkMessageStore(
        [](const MessageStoreEntry* e, void* data) -> int {
            auto& w = *static_cast<Walk*>(data);
            auto& refs = w.refs;
            auto indexName = [&w](const std::string& n) -> const std::string* {
                auto it = w.names.find(folded(n));
                return it == w.names.end() ? nullptr : &it->second;
            };
            if (!e || !e->text || !e->section || hasConversion(e->text)) return 0;
            bool shown = false, asked = false;
            for (const std::string& name : namesOfSyntax(e->text)) {
                // The name as the index spells it: a dialog "ABOUT DIALOG ..." is no help of "About".
                const std::string* spelled = indexName(name);
                if (!spelled || *spelled != name) continue;
                // Only texts of the language the session shows.
                if (!asked) {
                    asked = true;
                    if (char* t = SYSmessageString(e->section, e->number, 0)) {
                        shown = std::strcmp(t, e->text) == 0;
                        Free(t);
                    }
                }
                if (!shown) break;
                std::string key = folded(name);
                int rank = (folded(e->section) == key ? 0 : 2) + (e->number == 1 ? 0 : 1);
                auto it = refs.find(key);
                if (it == refs.end() || rank < it->second.rank)
                    refs[key] = HelpRef{e->section, e->number, rank};
            }
            return 0;
        },
        &walk);
    return walk.refs;
}

// The syntax line of a help text: its first line up to the sentence.
std::string syntaxLine(const std::string& text) {
    std::string line = text.substr(0, text.find('\n'));
    std::size_t colon = line.find(": ");
    if (colon != std::string::npos) line.erase(colon);
    while (!line.empty() && (line.back() == ':' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

std::string messageText(const HelpRef& ref) {
    std::string out;
    if (char* t = SYSmessageString(ref.section.c_str(), ref.number, 0)) {
        out = t;
        Free(t);
    }
    return out;
}

// A help text shown as the commands show theirs: in a window in dialog stop mode, else on the console.
int helpStyle(WorkFile* ctx) {
    return (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? MSG_WINDOW : MSG_HELP_CONSOLE;
}

bool isWord(std::string_view w, const char* name) {
    return w.size() == std::strlen(name) && SYSstrncasecmp(w.data(), name, w.size()) == 0;
}

} // namespace

CommandResult showCommandHelp(WorkFile* ctx, std::string_view name) {
    std::string shown(name);
    try {
        auto refs = helpTexts();
        auto it = refs.find(folded(name));
        if (it != refs.end()) {
            SYSmessageEx(ctx, it->second.section.c_str(), it->second.number, helpStyle(ctx));
            return 0;
        }
    } catch (...) {
    }
    SYSmessageEx(ctx, "SYSCMD", 130, helpStyle(ctx), nullptr, shown.c_str());
    return 1;
}

bool answerHelpWord(WorkFile* ctx, std::string_view word, int argc, char** argv, CommandResult& result) {
    if (!isWord(word, "help") && !isWord(word, "hilfe") && !isWord(word, "?")) return false;
    result = 0;
    const char* part = argc >= 1 && argv && argv[0] && *argv[0] ? argv[0] : nullptr;
    if (!part) {
        SYSmessageEx(ctx, "SYSCMD", 131, MSG_HELP_CONSOLE);
        return true;
    }
    try {
        std::string key = folded(part);
        std::vector<std::string> found;
        for (const std::string& n : commandNames())
            if (folded(n).find(key) != std::string::npos) found.push_back(n);
        std::sort(found.begin(), found.end(),
                  [](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
        if (found.empty()) {
            SYSmessageEx(ctx, "SYSCMD", 133, MSG_HELP_CONSOLE, nullptr, part);
            return true;
        }
        SYSmessageEx(ctx, "SYSCMD", 132, MSG_HELP_CONSOLE, nullptr, static_cast<int>(found.size()), part);
        auto refs = helpTexts();
        IOPipes* pipes = DBgetIOpipes(ctx);
        for (const std::string& n : found) {
            auto it = refs.find(folded(n));
            std::string syntax = it == refs.end() ? std::string() : syntaxLine(messageText(it->second));
            if (syntax.empty()) syntax = n;
            IOwprintf(pipes, "  %s\n", syntax.c_str());
        }
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        result = 1;
    }
    return true;
}

} // namespace tervalo::core
