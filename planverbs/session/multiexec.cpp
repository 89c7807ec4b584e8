// MultiExec and ParallelExec: a command template run once per argument, the argument's words filling the
// placeholders; MultiExec runs each text in turn and collects the results, ParallelExec hands each text to
// the core's pool, where it runs in a main loop of its own on a root of its own.
//
// A substituted command longer than the command buffer is not run (a cut command could do something other
// than what was asked), nor is one whose inserted word holds a line break (argument words are often read
// from files or databases, and a line break in one would add command lines of its own to the run);
// MultiExec counts either as a failed run. The pool tasks own their command text and their root and
// release both when they end.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core.h"
#include "session/view_support.h"

namespace {

constexpr std::size_t kCommandRoom = 4999;
constexpr int kMaxWords = 100;

void session_appendEscaped(std::string& out, const char* text, bool quotes) {
    for (const char* p = text; p && *p; ++p) {
        if (*p == '\\') out += '\\';
        if (quotes && *p == '"') out += '"';
        out += *p;
    }
}

std::vector<std::string> splitWords(const char* text) {
    std::vector<std::string> out;
    char* fixed[kMaxWords];
    char** words = fixed;
    int n = SYSparseArgs(&words, kMaxWords, text ? text : "", 0);
    for (int i = 0; i < n; ++i)
        out.emplace_back(words[i] ? words[i] : "");
    SYSfreeArgs(words, n, fixed);
    return out;
}

bool hasPlaceholder(const char* t) {
    for (const char* p = t; *p; ++p) {
        if (*p != '%') continue;
        const char* q = p + 1;
        if (*q == 'q') ++q;
        if (*q == '-') ++q;
        if (*q >= '0' && *q <= '9') return true;
        if (p[1]) ++p;
    }
    return false;
}

bool holdsLineBreak(const std::string& word) {
    return word.find_first_of("\r\n") != std::string::npos;
}

// The template with its placeholders filled; `lineBreak` tells whether an inserted word held a line break
// (those of the template itself are the user's own).
std::string substitute(const char* t, const std::vector<std::string>& words,
                       const std::vector<std::string>& previous, bool& lineBreak) {
    std::string out;
    lineBreak = false;
    for (const char* p = t; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const char* q = p + 1;
        bool quotes = false, fromPrevious = false;
        if (*q == 'q') quotes = true, ++q;
        if (*q == '-') fromPrevious = true, ++q;
        if (*q >= '0' && *q <= '9') {
            int n = *q - '0';
            ++q;
            if (*q >= '0' && *q <= '9') n = n * 10 + (*q - '0'), ++q;
            const auto& list = fromPrevious ? previous : words;
            if (n < static_cast<int>(list.size())) {
                session_appendEscaped(out, list[n].c_str(), quotes);
                if (holdsLineBreak(list[n])) lineBreak = true;
            }
            p = q - 1;
            continue;
        }
        // Not a placeholder: the percent sign and the character after it are copied.
        out += '%';
        if (p[1]) out += *++p;
    }
    return out;
}

// The start of a command for a message, its line breaks written as \n and \r.
std::string shownOnOneLine(const std::string& command, std::size_t room) {
    std::string out;
    for (char c : command.substr(0, room)) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

struct Options {
    bool raw = false, aggregate = false, reverse = false, multiline = false;
    const char* findEmpty = nullptr;
    const char* emptyLine = nullptr;
    int sliderDialog = -1, sliderControl = -1;
    int first = 0; // index of the template
};

Options readOptions(int argc, char** argv) {
    Options o;
    int i = 0;
    auto is = [&](const char* name) {
        if (i >= argc) return false;
        char* one[1] = {argv[i]};
        return SYShasSwitch(1, one, name) != 0;
    };
    auto value = [&](const char* name) -> const char* {
        if (i >= argc) return nullptr;
        char* one[1] = {argv[i]};
        return SYShasValueSwitchText(1, one, name);
    };
    if (is("RAW")) o.raw = true, ++i;
    if (is("AGGREGATE")) o.aggregate = true, ++i;
    if (argc - i >= 2)
        if (const char* v = value("FINDEMPTY")) o.findEmpty = v, ++i;
    if (const char* v = value("EMPTYLINE")) o.emptyLine = v, ++i;
    if (argc - i >= 2)
        if (const char* v = value("SLIDER")) {
            if (std::sscanf(v, "%d,%d", &o.sliderDialog, &o.sliderControl) != 2) o.sliderDialog = -1;
            ++i;
        }
    if (is("REVERSE")) o.reverse = true, ++i;
    if (is("MULTILINE")) o.multiline = true, ++i;
    o.first = i;
    return o;
}

// One ParallelExec task: its own copy of the command text.
struct ExecTask {
    WorkFile* caller;
    std::string text;
    bool whole;
};

int session_parallelExecTask(void* a, void* b, void* c) {
    (void)b, (void)c;
    std::unique_ptr<ExecTask> task(static_cast<ExecTask*>(a));
    if (DBgetBreak(task->caller) & 0x0E) return 0;
    RawRecord* record = nullptr;
    if (task->whole) {
        // The text as one unconverted input line.
        record = static_cast<RawRecord*>(Calloc(1, sizeof(RawRecord)));
        if (record) {
            record->text = SYSstrdup(task->text.c_str());
            if (!record->text) Free(record), record = nullptr;
        }
    } else {
        record = IOstringToCmd(task->text.c_str());
    }
    if (!record) return 1;
    WorkFile* root = DBcreateRoot4thread(task->caller);
    if (!root) {
        IOfreeBefehl(record);
        return 1;
    }
    IOpushInputToCMD(DBgetIOpipes(root), record);
    CommandResult r = SYShauptschleife(root, nullptr, nullptr, 1);
    if (CR_isText(r)) CR_free(r);
    DBreleaseRoot4thread(root);
    return 0;
}

CommandResult execWorker(int argc, char** argv, WorkFile* ctx, bool parallel) {
    for (int i = 0; i < argc; ++i) {
        char* one[1] = {argv[i]};
        if (SYShasSwitch(1, one, "HELP")) {
            char* text = SYSmessageString("MultiExec", 1, 1);
            // The stored text is a format ("%%" for the placeholders' "%"), formatted here without arguments.
            char* help = SYSformatMessage(text, nullptr, 0);
            IOwprintf(DBgetIOpipes(ctx), "%s\n", help ? help : "");
            Free(help);
            Free(text);
            return 0;
        }
    }
    Options o = readOptions(argc, argv);
    if (argc - o.first < 2) return 0;
    const char* templ = argv[o.first];
    int firstArg = o.first + 1;
    int count = argc - firstArg;
    if (o.findEmpty && count == 1 && std::strcmp(argv[firstArg], o.findEmpty) == 0) return 0;
    if (!hasPlaceholder(templ)) SYSmessageEx(ctx, "MultiExec", 3, MSG_WARNING, nullptr, templ);
    // The percentage counts the words left after the switches before REVERSE.
    int left = argc - (o.first - (o.reverse ? 1 : 0) - (o.multiline ? 1 : 0));
    int processed = 0, lastPercent = -1;
    std::string result;
    std::vector<std::string> previous;
    bool dispatched = false;
    for (int k = 0; k < count; ++k) {
        if (DBgetBreak(ctx) & 0x0E) break;
        const char* arg = argv[o.reverse ? firstArg + k : argc - 1 - k];
        if (o.emptyLine && std::strcmp(arg, o.emptyLine) == 0) continue;
        if (o.sliderDialog >= 0 && left > 0) {
            ++processed;
            int percent = processed * 100 / left;
            if (percent != lastPercent) {
                char text[16];
                std::snprintf(text, sizeof text, "%d", percent);
                IOchangeDialogEntry(DBgetIOpipes(ctx), o.sliderDialog, o.sliderControl, text, 0);
                lastPercent = percent;
            }
        }
        if (o.aggregate) previous = splitWords(result.c_str());
        std::vector<std::string> words;
        if (o.raw) {
            words.emplace_back(arg);
        } else {
            // The core's word splitting keeps backslashes as they are, so the argument is split as given:
            // the placeholders double each backslash once, as the command should see it.
            words = splitWords(arg);
        }
        bool lineBreak = false;
        std::string command = substitute(templ, words, previous, lineBreak);
        bool tooLong = command.size() > kCommandRoom;
        if (tooLong || lineBreak) {
            if (tooLong)
                SYSmessageEx(ctx, "MultiExec", 2, MSG_ERROR, nullptr, static_cast<int>(kCommandRoom),
                             command.substr(0, 60).c_str());
            else
                SYSmessageEx(ctx, "MultiExec", 4, MSG_ERROR, nullptr, shownOnOneLine(command, 60).c_str());
            if (!parallel) {
                if (o.aggregate) result.clear();
                result += o.aggregate ? "1" : "1\n";
            }
            continue;
        }
        if (parallel) {
            auto* task = new (std::nothrow) ExecTask{ctx, std::move(command), o.multiline};
            if (!task) break;
            if (SYSthreadpoolDispatch(session_parallelExecTask, task, nullptr, nullptr) != 0) {
                delete task;
                break;
            }
            dispatched = true;
            continue;
        }
        CommandResult r = o.multiline ? SYSdispatchBefehl(ctx, command.c_str())
                                      : SYSdispatchBefehlsSequenzEx(ctx, command.c_str(), 0);
        if (o.aggregate) result.clear();
        if (CR_isText(r)) {
            result += CR_text(r);
            CR_free(r);
        } else {
            result += std::to_string(CR_number(r));
        }
        if (!o.aggregate) result += '\n';
    }
    if (parallel) {
        if (dispatched) SYSthreadpoolWaitEmpty(nullptr);
        result.clear();
    }
    char* text = SYSstrdup(result.c_str());
    return text ? reinterpret_cast<CommandResult>(text) : 1;
}

} // namespace

extern "C" {

TERVALO_EXPORT CommandResult MultiExec(int argc, char** argv, WorkFile* ctx) {
    return execWorker(argc, argv, ctx, false);
}

TERVALO_EXPORT CommandResult ParallelExec(int argc, char** argv, WorkFile* ctx) {
    return execWorker(argc, argv, ctx, true);
}

} // extern "C"
