// Evaluation of embedded expressions in command arguments.
//
// Before a command runs, each of its argument words is evaluated left to right:
//   name(arguments)       a loaded script function (c_, m_, s_, db_, io_, f_, DBquery, GetEnvironment,
//                         SQLquery, Value, Message, Datamodel) is called with its arguments, which are split
//                         like a command line and evaluated first (so calls nest innermost first); the call is
//                         replaced by its result. A word that is nothing but a call whose result is a list
//                         (items separated by "\n") becomes one argument per item, so that
//                         s_printf("%s-%s" s_splitargs("x y")) gives "x-y"; a result without "\n" stays one
//                         argument, blanks and quotes in it included
//   %NAME%                the value of the variable NAME (block chain, then global); unknown names stay.
//                         The value is one argument even when it holds a list (Value(NAME) gives its items)
//   %%                    one "%"
//   %?(cond)?(a):(b)%     a when cond evaluates to a text that is neither empty nor "0", else b
// Text in double quotes is literal, and so is every result of an evaluation: a value that holds "(" or "%"
// never runs anything. That is also how a script defers evaluation by one level (the body of a one-line loop).
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/evaluate.h"
#include "internal/lock.h"
#include "evaluation.h"
#include "system.h"

namespace tervalo::core {
namespace {
constexpr int kMaxDepth = 64;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// kPlainStop: the bytes that end a plain word (blanks, quotes, calls, variables); kRunStop: those that end a
// run of plain characters inside a word being evaluated (the same but "%").
constexpr uint8_t kPlainStop = 1, kRunStop = 2;
constexpr auto kStops = [] {
    std::array<uint8_t, 256> t{};
    for (unsigned char c : {' ', '\t', '\r', '\n', '"', '('})
        t[c] = kPlainStop | kRunStop;
    t[static_cast<unsigned char>('%')] = kPlainStop;
    return t;
}();
bool stops(char c, uint8_t kind) {
    return kStops[static_cast<unsigned char>(c)] & kind;
}
bool isIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }
bool isVarChar(char c) { return isIdentChar(c) || c == '.' || c == '$' || c == '-' || c == '>'; }

// The names that are calls when "(" follows them: the script-function families, and the commands that scripts
// also use as functions ("Value(name)" reads a variable, "Message(section n /RETURN)" gives a message text,
// "Datamodel(CheckLoaded name)" tells whether a model is loaded).
bool hasScriptPrefix(const std::string& name) {
    static const char* const prefixes[] = {"c_", "m_", "s_", "db_", "io_", "f_"};
    for (const char* p : prefixes)
        if (name.size() > std::strlen(p) && SYSstrncasecmp(name.c_str(), p, std::strlen(p)) == 0) return true;
    static const char* const functions[] = {"DBquery", "GetEnvironment", "SQLquery",
                                            "Value",   "Message",        "Datamodel"};
    for (const char* f : functions)
        if (SYSstrcasecmp(name.c_str(), f) == 0) return true;
    return false;
}

CommandProc scriptFunction(const std::string& name) {
    if (!hasScriptPrefix(name)) return nullptr;
    return SYSfindCommand(name.c_str());
}

// The identifier that ends `raw`, or empty.
std::string trailingIdent(const std::string& raw) {
    std::size_t e = raw.size(), b = e;
    while (b > 0 && isIdentChar(raw[b - 1])) --b;
    if (b == e || !isIdentStart(raw[b])) return "";
    return raw.substr(b);
}

// True when a "(" after `raw` opens a group whose blanks do not split words.
bool opensGroup(const std::string& raw) {
    std::size_t n = raw.size();
    if (n >= 2 && raw[n - 2] == '%' && raw[n - 1] == '?') return true;
    if (n >= 2 && raw[n - 2] == ')' && (raw[n - 1] == '?' || raw[n - 1] == ':')) return true;
    std::string id = trailingIdent(raw);
    return !id.empty() && scriptFunction(id) != nullptr;
}

// The positions of the ")" matching each "(" of a text, quotes respected, found in one pass when first asked
// for: a long line of unbalanced calls is scanned once, not once for each of its "(". Every "(" the
// evaluation asks about lies outside quotes (quoted text is passed over whole), so one pass from the start
// pairs them as counting from each "(" would.
class ParenMatches {
  public:
    explicit ParenMatches(const std::string& t) : t_(t) {}
    // The ")" matching the "(" at `open`; npos when unbalanced.
    std::size_t of(std::size_t open) {
        if (!built_) build();
        return open < match_.size() ? match_[open] : std::string::npos;
    }

  private:
    void build() {
        built_ = true;
        match_.assign(t_.size(), std::string::npos);
        std::vector<std::size_t> opened;
        bool quoted = false;
        for (std::size_t i = 0; i < t_.size(); ++i) {
            char c = t_[i];
            if (c == '"')
                quoted = !quoted;
            else if (quoted)
                continue;
            else if (c == '(')
                opened.push_back(i);
            else if (c == ')' && !opened.empty()) {
                match_[opened.back()] = i;
                opened.pop_back();
            }
        }
    }
    const std::string& t_;
    std::vector<std::size_t> match_;
    bool built_ = false;
};

// A break (Ctrl-C, the end of the session) stops the evaluation of a long line: it is looked at once every
// few thousand characters of a line, so that short lines never see it.
constexpr unsigned kBreakStride = 4096;
thread_local unsigned t_sinceBreakCheck = 0;
void checkBreak(WorkFile* ctx, std::size_t characters) {
    t_sinceBreakCheck += static_cast<unsigned>(characters);
    if (t_sinceBreakCheck < kBreakStride) return;
    t_sinceBreakCheck = 0;
    if (DBgetBreak(ctx) & (BREAK_USER | BREAK_EXTREME)) throw EvaluationStopped{};
}

std::string resultText(CommandResult r) {
    if (CR_isText(r)) {
        std::string s = CR_text(r);
        CR_free(r);
        return s;
    }
    return std::to_string(CR_number(r));
}

void split(WorkFile* ctx, std::string_view line, bool evaluate, bool firstIsCommand, int depth,
           std::vector<std::string>& words);

// A call's result as the words of an argument list: a list (items separated by "\n", a final "\n" ending the
// last item) gives one word per item, as the list functions and commands that take items expect; any other
// text is one word, blanks and all.
void appendResultWords(std::string&& text, std::vector<std::string>& words) {
    std::size_t nl = text.find('\n');
    if (nl == std::string::npos) {
        words.push_back(std::move(text));
        return;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        words.emplace_back(text, at, end - at);
        at = end + 1;
    }
}

// The call "name(arguments)" that makes up the whole word at `i` (up to a blank or the end): its function,
// its argument text and the end of the word. False for a word that is anything else or more than the call.
struct WordCall {
    CommandProc proc = nullptr;
    std::string inner;
    std::size_t end = 0;
};
bool wholeWordCall(std::string_view line, std::size_t i, WordCall& call) {
    std::size_t n = line.size(), k = i;
    if (!isIdentStart(line[i])) return false;
    while (k < n && isIdentChar(line[k]))
        ++k;
    if (k >= n || line[k] != '(') return false;
    CommandProc proc = scriptFunction(std::string(line.substr(i, k - i)));
    if (!proc) return false;
    int open = 0;
    bool quoted = false;
    for (std::size_t j = k; j < n; ++j) {
        char c = line[j];
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == '(')
            ++open;
        else if (c == ')' && --open == 0) {
            if (j + 1 < n && !isBlank(line[j + 1])) return false;
            call.proc = proc;
            call.inner.assign(line.substr(k + 1, j - k - 1));
            call.end = j + 1;
            return true;
        }
    }
    return false;
}

std::string callFunction(WorkFile* ctx, CommandProc proc, const std::string& inner, int depth) {
    std::vector<std::string> args;
    split(ctx, inner, true, false, depth + 1, args);
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return resultText(callGuarded(ctx, proc, static_cast<int>(args.size()), argv.data()));
}

std::string evaluate(WorkFile* ctx, const std::string& t, int depth) {
    if (depth > kMaxDepth || t.find_first_of("%(") == std::string::npos) return t;
    std::string out;
    out.reserve(t.size());
    ParenMatches matches(t);
    std::size_t i = 0, n = t.size();
    while (i < n) {
        checkBreak(ctx, 1);
        char c = t[i];
        if (c == '"') {
            std::size_t e = t.find('"', i + 1);
            if (e == std::string::npos) e = n - 1;
            out.append(t, i, e - i + 1);
            i = e + 1;
            continue;
        }
        if (c == '%') {
            if (i + 1 < n && t[i + 1] == '%') {
                out += '%';
                i += 2;
                continue;
            }
            if (i + 2 < n && t[i + 1] == '?' && t[i + 2] == '(') {
                std::size_t ce = matches.of(i + 2);
                std::size_t ae = std::string::npos, be = std::string::npos;
                if (ce != std::string::npos && ce + 2 < n && t[ce + 1] == '?' && t[ce + 2] == '(')
                    ae = matches.of(ce + 2);
                if (ae != std::string::npos && ae + 2 < n && t[ae + 1] == ':' && t[ae + 2] == '(')
                    be = matches.of(ae + 2);
                if (be != std::string::npos && be + 1 < n && t[be + 1] == '%') {
                    std::string cond = evaluate(ctx, t.substr(i + 3, ce - i - 3), depth + 1);
                    bool yes = !cond.empty() && cond != "0";
                    out += yes ? evaluate(ctx, t.substr(ce + 3, ae - ce - 3), depth + 1)
                               : evaluate(ctx, t.substr(ae + 3, be - ae - 3), depth + 1);
                    i = be + 2;
                    continue;
                }
            }
            std::size_t j = i + 1;
            while (j < n && isVarChar(t[j])) ++j;
            if (j < n && t[j] == '%' && j > i + 1 &&
                appendVariableText(ctx, std::string_view(t).substr(i + 1, j - i - 1), 1, out)) {
                i = j + 1;
                continue;
            }
            out += '%';
            ++i;
            continue;
        }
        if (isIdentStart(c) && (i == 0 || !isIdentChar(t[i - 1]))) {
            std::size_t k = i;
            while (k < n && isIdentChar(t[k])) ++k;
            if (k < n && t[k] == '(') {
                CommandProc proc = scriptFunction(t.substr(i, k - i));
                std::size_t close = proc ? matches.of(k) : std::string::npos;
                if (close != std::string::npos) {
                    out += callFunction(ctx, proc, t.substr(k + 1, close - k - 1), depth);
                    i = close + 1;
                    continue;
                }
            }
            out.append(t, i, k - i);
            i = k;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

void split(WorkFile* ctx, std::string_view line, bool evaluateWords, bool firstIsCommand, int depth,
           std::vector<std::string>& words) {
    std::size_t i = 0, n = line.size();
    words.reserve(8);
    while (i < n) {
        while (i < n && isBlank(line[i])) ++i;
        if (i >= n) break;
        bool doEval = evaluateWords && !(firstIsCommand && words.empty());
        // Most words are plain: no quotes, no calls, no variables.
        std::size_t e = i;
        while (e < n && !stops(line[e], kPlainStop))
            ++e;
        if (e == n || isBlank(line[e])) {
            words.emplace_back(line, i, e - i);
            i = e;
            continue;
        }
        // A word that is one call: a list result gives one argument per item.
        if (doEval && depth <= kMaxDepth && isIdentStart(line[i])) {
            WordCall call;
            if (wholeWordCall(line, i, call)) {
                checkBreak(ctx, call.end - i);
                appendResultWords(callFunction(ctx, call.proc, call.inner, depth), words);
                i = call.end;
                continue;
            }
        }
        // A word that is one variable reference "%name%", as loop and procedure bodies mostly have: the value
        // goes straight into the word. An unknown name is left to the general path, which keeps it as
        // written.
        if (doEval && line[e] == '%' && e == i) {
            std::size_t j = i + 1;
            while (j < n && isVarChar(line[j]))
                ++j;
            if (j > i + 1 && j < n && line[j] == '%' && (j + 1 == n || isBlank(line[j + 1]))) {
                std::string& w = words.emplace_back();
                if (appendVariableText(ctx, line.substr(i + 1, j - i - 1), 1, w)) {
                    i = j + 1;
                    continue;
                }
                words.pop_back();
            }
        }
        std::string out, raw;
        int group = 0;
        bool groupQuote = false;
        auto flush = [&] {
            if (raw.empty()) return;
            out += doEval ? evaluate(ctx, raw, depth) : raw;
            raw.clear();
        };
        while (i < n) {
            checkBreak(ctx, 1);
            char c = line[i];
            if (group > 0) {
                // Inside a call's parentheses everything is kept as written for the call's own split.
                if (c == '"') groupQuote = !groupQuote;
                else if (!groupQuote && c == '(') ++group;
                else if (!groupQuote && c == ')') --group;
                raw += c;
                ++i;
                continue;
            }
            if (c == '"') {
                flush();
                ++i;
                while (i < n) {
                    std::size_t q = line.find('"', i);
                    if (q == std::string::npos) q = n;
                    out.append(line, i, q - i);
                    i = q;
                    if (i >= n) break;
                    if (i + 1 < n && line[i + 1] == '"') {
                        out += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                continue;
            }
            if (isBlank(c)) break;
            if (c == '(') {
                // The command word written as a call ("MakeDialogBox("3")") keeps its arguments as written
                // for the call's own split.
                bool commandCall = firstIsCommand && words.empty() && out.empty() && !raw.empty() &&
                                   trailingIdent(raw) == raw && SYSfindCommand(raw.c_str()) != nullptr;
                if (commandCall || opensGroup(raw)) group = 1;
                raw += c;
                ++i;
                continue;
            }
            // A run of plain characters at once.
            std::size_t e = i + 1;
            while (e < n && !stops(line[e], kRunStop))
                ++e;
            raw.append(line, i, e - i);
            i = e;
        }
        flush();
        words.push_back(std::move(out));
    }
}
} // namespace

bool prepareWords(std::string_view line, std::vector<PreparedWord>& prepared) {
    prepared.clear();
    std::size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && isBlank(line[i])) ++i;
        if (i >= n) break;
        std::size_t e = i;
        while (e < n && !stops(line[e], kPlainStop)) ++e;
        if (e == n || isBlank(line[e])) {
            prepared.push_back({std::string(line.substr(i, e - i)), false});
            i = e;
            continue;
        }
        // A quoted argument standing alone is its text ("" inside gives one quote).
        if (!prepared.empty() && line[e] == '"' && e == i) {
            std::string text;
            std::size_t q = i + 1;
            bool closed = false;
            while (q < n) {
                std::size_t k = line.find('"', q);
                if (k == std::string_view::npos) break;
                text.append(line, q, k - q);
                if (k + 1 < n && line[k + 1] == '"') {
                    text += '"';
                    q = k + 2;
                    continue;
                }
                q = k + 1;
                closed = true;
                break;
            }
            if (!closed || (q < n && !isBlank(line[q]))) return false;
            prepared.push_back({std::move(text), false});
            i = q;
            continue;
        }
        // The command word is never evaluated; one that is not plain goes the general way.
        if (prepared.empty() || line[e] != '%' || e != i) return false;
        std::size_t j = i + 1;
        while (j < n && isVarChar(line[j])) ++j;
        if (!(j > i + 1 && j < n && line[j] == '%' && (j + 1 == n || isBlank(line[j + 1])))) return false;
        std::string_view name = line.substr(i + 1, j - i - 1);
        prepared.push_back({std::string(name), true, name.find("->") != std::string_view::npos});
        i = j + 1;
    }
    return !prepared.empty();
}

void evaluatePrepared(WorkFile* ctx, const std::vector<PreparedWord>& prepared, std::vector<std::string>& words) {
    // The words of the line before are written over: their buffers stay.
    words.resize(prepared.size());
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const PreparedWord& p = prepared[i];
        std::string& w = words[i];
        w.clear();
        if (!p.variable) {
            w.append(p.text);
        } else if (!appendVariableTextOf(ctx, p.text.c_str(), p.path, 1, w)) {
            // The general evaluation keeps a reference to an unknown variable as written.
            w.reserve(p.text.size() + 2);
            w += '%';
            w += p.text;
            w += '%';
        }
    }
}

void splitAndEvaluate(WorkFile* ctx, std::string_view line, bool evaluateWords, std::vector<std::string>& words) {
    t_sinceBreakCheck = 0;
    split(ctx, line, evaluateWords, true, 0, words);
}

std::string evaluateText(WorkFile* ctx, const std::string& text, int depth) {
    if (depth == 0) t_sinceBreakCheck = 0;
    return evaluate(ctx, text, depth);
}

CommandResult callGuarded(WorkFile* ctx, CommandProc proc, int argc, char** argv) {
    // A command on the thread's own thread root reads beside the other roots' commands; its changes lock
    // per operation. Every other command holds the core lock.
    enterWorkFile(ctx);
    CommandResult result = callEntered(ctx, proc, argc, argv);
    leaveWorkFile(ctx);
    return result;
}

CommandResult callEntered(WorkFile* ctx, CommandProc proc, int argc, char** argv) {
    CommandResult result = 1;
    try {
        result = proc(argc, argv, ctx);
    } catch (const std::bad_alloc&) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        result = 1;
    } catch (...) {
        SYSerrorMessage(ctx, ERR_INTERNAL);
        result = 1;
    }
    return result;
}

bool callFormLine(WorkFile* ctx, const std::string& word, CommandResult& result) {
    std::size_t open = word.find('(');
    if (open == std::string::npos || open == 0 || word.back() != ')') return false;
    std::string name = word.substr(0, open);
    if (trailingIdent(name) != name) return false;
    CommandProc proc = scriptFunction(name);
    if (!proc) return false;
    ParenMatches matches(word);
    if (matches.of(open) != word.size() - 1) return false; // "f(a) (b)" is no single call
    t_sinceBreakCheck = 0;
    std::vector<std::string> args;
    try {
        split(ctx, std::string_view(word).substr(open + 1, word.size() - open - 2), true, false, 1, args);
    } catch (const EvaluationStopped&) {
        result = 1;
        return true;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    result = callGuarded(ctx, proc, static_cast<int>(args.size()), argv.data());
    return true;
}

bool commandCallWords(WorkFile* ctx, std::vector<std::string>& words) {
    if (words.size() != 1) return false;
    const std::string& word = words[0];
    std::size_t open = word.find('(');
    if (open == std::string::npos || open == 0 || word.back() != ')') return false;
    std::string name = word.substr(0, open);
    if (trailingIdent(name) != name || !SYSfindCommand(name.c_str())) return false;
    ParenMatches matches(word);
    if (matches.of(open) != word.size() - 1) return false;
    t_sinceBreakCheck = 0;
    std::vector<std::string> args;
    split(ctx, std::string_view(word).substr(open + 1, word.size() - open - 2), true, false, 1, args);
    args.insert(args.begin(), std::move(name));
    words.swap(args);
    return true;
}

} // namespace tervalo::core

char* SYSevaluateParameter(WorkFile* ctx, const char* text) noexcept {
    try {
        return SYSstrdup(tervalo::core::evaluateText(ctx, text ? text : "").c_str());
    } catch (...) {
        return nullptr;
    }
}

// Scanned with the evaluation's own character rules, so a rights check cannot miss a call the evaluation makes.
int SYSlistEvaluationCalls(const char* line, void (*each)(const char* name, void* data), void* data) noexcept {
    using namespace tervalo::core;
    try {
        const std::string t = line ? line : "";
        bool variables = false;
        std::size_t i = 0, n = t.size();
        while (i < n) {
            char c = t[i];
            if (c == '"') {
                std::size_t e = t.find('"', i + 1);
                i = e == std::string::npos ? n : e + 1;
                continue;
            }
            if (c == '%') {
                if (i + 1 < n && t[i + 1] == '%') {
                    i += 2;
                    continue;
                }
                std::size_t j = i + 1;
                while (j < n && isVarChar(t[j])) ++j;
                if (j < n && t[j] == '%' && j > i + 1) {
                    variables = true;
                    i = j + 1;
                    continue;
                }
                ++i;
                continue;
            }
            if (isIdentStart(c) && (i == 0 || !isIdentChar(t[i - 1]))) {
                std::size_t k = i;
                while (k < n && isIdentChar(t[k])) ++k;
                std::string name = t.substr(i, k - i);
                if (k < n && t[k] == '(' && SYSfindCommand(name.c_str()) && each) each(name.c_str(), data);
                i = k;
                continue;
            }
            ++i;
        }
        return variables ? 1 : 0;
    } catch (...) {
        return -1;
    }
}
