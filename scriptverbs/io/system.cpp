// Operating-system functions: starting programs and opening documents, and the settings file in the place of
// the registry.
//
// ShellExec's process form starts the program with an argument vector: the parameter text is split into words
// by the command language's own rules (blanks separate, double quotes group) and no shell ever reads it, so
// no value in it can become a second command. The document form opens, prints or shows a file with the
// desktop's opener (xdg-open; lp for printing), again as an argument vector.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "functions/lists.h"
#include "lang/common.h"

namespace {
bool helpAsked(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) return true;
    return false;
}

// The arguments of ShellExec that are neither its switches nor value switches.
std::vector<const char*> plainArguments(int argc, char** argv) {
    static const char* const switches[] = {"PROCESS", "INVISIBLE", "WAIT", "RETURN", "PRINT", "EXPLORE"};
    std::vector<const char*> plain;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i][0] == '/' ? argv[i] + 1 : argv[i];
        bool isSwitch = SYSstrncasecmp(argv[i], "PROGRAM/", 8) == 0 || SYSstrncasecmp(argv[i], "PARAMETER/", 10) == 0;
        for (const char* name : switches) isSwitch = isSwitch || SYSstrcasecmp(w, name) == 0;
        if (!isSwitch) plain.push_back(argv[i]);
    }
    return plain;
}

bool hasWord(int argc, char** argv, const char* name) {
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i][0] == '/' ? argv[i] + 1 : argv[i];
        if (SYSstrcasecmp(w, name) == 0) return true;
    }
    return false;
}

std::string native(const std::string& path) {
    char buf[CORE_PATH_MAX];
    if (SYSresolvePath(path.c_str(), buf, sizeof buf, 0) != 0) return path;
    return buf;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A program named with a folder is found through the path rules; a bare name through $PATH.
std::string programPath(const std::string& program) {
    if (program.find_first_of("\\/") == std::string::npos) return program;
    return native(program);
}

// Starts `words` (words[0] the program) in the current directory; the child's id, or -1 with errno set.
pid_t spawn(const std::vector<std::string>& words, bool quiet) {
    std::vector<const char*> argv;
    for (const auto& w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    ProcessStart how{argv.data()};
    if (quiet) how.output = how.error = PROCESS_NULL;
    int pid = -1;
    int rc = SYSstartProcess(how, &pid);
    if (rc != 0) {
        errno = rc;
        return -1;
    }
    return pid;
}

// The exit code of a child (128 plus the signal for one a signal ended, as shells count). Ctrl-C or the end
// of the session ends the wait: the program goes on, and the answer is -1.
int waitFor(WorkFile* ctx, pid_t pid) {
    int code = -1;
    for (;;) {
        int rc = SYSwaitProcess(pid, &code, ctx);
        if (rc == 0) return code;
        if (rc < 0) return -1;
        if (DBgetBreak(ctx) & (BREAK_USER | BREAK_EXTREME)) {
            SYSreleaseProcess(pid);
            return -1;
        }
    }
}

// A child not waited for is collected when it ends, so that it leaves no zombie behind.
void reapLater(pid_t pid) {
    SYSreleaseProcess(pid);
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "";
    std::size_t at = 0;
    while (at <= p.size()) {
        std::size_t end = p.find(':', at);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(at, end - at);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

CommandResult processForm(WorkFile* ctx, int argc, char** argv, const std::string& program, const char* parameters) {
    std::vector<std::string> words{programPath(program)};
    if (parameters)
        for (auto& w : lang::lists::words(parameters)) words.push_back(w);
    if (lang::verbose(ctx))
        SYSmessageEx(ctx, "ShellExec", 5, MSG_REPORT, nullptr, program.c_str(), parameters ? parameters : "");
    pid_t pid = spawn(words, SYShasSwitch(argc, argv, "INVISIBLE") != 0);
    if (pid < 0) {
        SYSmessageEx(ctx, "ShellExec", 4, MSG_ERROR, nullptr, program.c_str(), parameters ? parameters : "");
        return 1;
    }
    if (!hasWord(argc, argv, "WAIT")) {
        reapLater(pid);
        return 0;
    }
    int code = waitFor(ctx, pid);
    if (!hasWord(argc, argv, "RETURN")) return 0;
    return CR_fromNumber(code < 0 ? 1 : code);
}

// The document form answers as the shell did: above 32 when the opener started, 2 for a file that is not
// there, 31 when no program opens it.
CommandResult documentForm(WorkFile* ctx, int argc, char** argv, const std::string& program) {
    char directory[CORE_PATH_MAX] = "";
    DBgetVariableText(ctx, "PLM$DATA_EXTERN", directory, "", 8, 500);
    char full[CORE_PATH_MAX] = "";
    std::string target;
    if (SYSfullPath(nullptr, nullptr, program.c_str(), nullptr, full, DBgetPath(22), directory, 0, sizeof full) == 0 &&
        exists(native(full)))
        target = native(full);
    else if (exists(native(program)))
        target = native(program);
    if (target.empty()) {
        SYSmessageEx(ctx, "ShellExec", 3, MSG_ERROR, nullptr, 2);
        return 2;
    }
    bool print = hasWord(argc, argv, "PRINT"), explore = hasWord(argc, argv, "EXPLORE");
    if (explore) {
        struct stat st {};
        if (stat(target.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) target = target.substr(0, target.rfind('/') + 1);
    }
    const char* opener = print ? "lp" : "xdg-open";
    if (!onPath(opener)) {
        SYSmessageEx(ctx, "ShellExec", 6, MSG_ERROR, nullptr, opener, target.c_str());
        return 31;
    }
    pid_t pid = spawn({opener, target}, true);
    if (pid < 0) {
        SYSmessageEx(ctx, "ShellExec", 6, MSG_ERROR, nullptr, opener, target.c_str());
        return 31;
    }
    reapLater(pid);
    return 42;
}
} // namespace

TERVALO_EXPORT CommandResult ShellExec(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || helpAsked(argc, argv)) {
        lang::showHelp(ctx, "ShellExec", 1);
        return 0;
    }
    std::vector<const char*> plain = plainArguments(argc, argv);
    const char* program = SYShasValueSwitchText(argc, argv, "PROGRAM");
    if (!program && !plain.empty()) program = plain[0];
    const char* parameters = SYShasValueSwitchText(argc, argv, "PARAMETER");
    if (!parameters && plain.size() > 1) parameters = plain[1];
    if (!program || !*program) {
        SYSmessageEx(ctx, "ShellExec", 2, MSG_ERROR);
        return 1;
    }
    if (hasWord(argc, argv, "PROCESS")) return processForm(ctx, argc, argv, program, parameters);
    return documentForm(ctx, argc, argv, program);
}

namespace {
// The settings file holds the keys of the current user and of the machine alike; the other hives keep their
// name in front of the key, so that they never mix with the program's own settings.
bool settingsKey(const char* hive, const char* key, std::string& out) {
    if (SYSstrcasecmp(hive, "HKEY_CURRENT_USER") == 0 || SYSstrcasecmp(hive, "HKEY_LOCAL_MACHINE") == 0) {
        out = key;
        return true;
    }
    if (SYSstrcasecmp(hive, "HKEY_CLASSES_ROOT") == 0 || SYSstrcasecmp(hive, "HKEY_USERS") == 0) {
        out = std::string(hive) + "\\" + key;
        return true;
    }
    return false;
}
} // namespace

TERVALO_EXPORT CommandResult RegistryValue(int argc, char** argv, WorkFile* ctx) {
    if (argc < 3 || lang::isHelp(argv[0])) {
        lang::showHelp(ctx, "RegistryValue", 1);
        return 0;
    }
    // The view switches stand behind the positional arguments; the settings file has one view only.
    int n = argc;
    for (int i = 0; i < argc; ++i)
        if (SYSstrcasecmp(argv[i], "WOW64_64") == 0 || SYSstrcasecmp(argv[i], "WOW64_32") == 0 ||
            SYSstrcasecmp(argv[i], "/WOW64_64") == 0 || SYSstrcasecmp(argv[i], "/WOW64_32") == 0)
            --n;
    std::string key;
    if (!settingsKey(argv[0], argv[1], key)) return 1;
    if (hasWord(argc, argv, "ENUM_KEYS") || hasWord(argc, argv, "ENUM_VALUES")) {
        char* names = SYSregistryNames(key.c_str(), hasWord(argc, argv, "ENUM_KEYS") ? 1 : 0);
        return names ? CR_fromText(names) : lang::emptyText();
    }
    bool deleteValue = hasWord(argc, argv, "DELETE_VALUE"), deleteKey = hasWord(argc, argv, "DELETE_KEY");
    if (deleteValue || deleteKey) {
        if (n != 4) return 1;
        if (SYSregistryDelete(key.c_str(), argv[2], deleteKey ? 1 : 0) != 0) {
            setErrorLevel(1, ctx);
            return 1;
        }
        return 0;
    }
    if (n == 3) {
        if (!SYSregistryKeyExists(key.c_str())) {
            setErrorLevel(1, ctx);
            return 1;
        }
        // 501 bytes of room: a value of more than 500 bytes does not fit and is not read.
        char value[502] = "";
        int type = 0;
        if (SYSregistryGet(key.c_str(), argv[2], value, sizeof value, &type) != 0 || std::strlen(value) > 500) {
            setErrorLevel(1, ctx);
            return 0;
        }
        return lang::textResult(value);
    }
    const char* datatype = SYShasValueSwitchText(argc, argv, "DATATYPE");
    int type = datatype && SYSstrcasecmp(datatype, "REG_EXPAND_SZ") == 0 ? 2 : 1;
    if (SYSregistrySet(key.c_str(), argv[2], argv[3], static_cast<int>(std::strlen(argv[3])), type) != 0) {
        setErrorLevel(1, ctx);
        return 1;
    }
    return 0;
}
