// The launcher's start-up, main loop and shut-down.
//
// States: not started -> splash shown -> core session open -> splash closed -> main loop -> shut down ->
// ended or restarted. Flags written: 22 debug, 24 language, 26 instance; read and cleared at the end:
// 23 restart requested and 21 end of job under way.
#include "launcher.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "splash.h"
#include "support/connections.h"

namespace tervalo::launcher {

namespace {
constexpr int kMaxWords = 100;
constexpr const char* kProgramName = "TervaloDorvelian";
constexpr const char* kRegistryKey = "SOFTWARE\\Tervalo\\dorvelianConfig";
constexpr const char* kUsage = "tervaloDorvelian {/IDLE} {LANGUAGE/}<lang>\n";

// What the console handler may touch: stored by the main thread before the handler is installed.
std::atomic<SessionRecord*> g_session{nullptr};
int g_instance = 0;  // its address stands for the process instance

void consoleHandler(platform::ConsoleEvent event) {
    SessionRecord* s = g_session.load();
    WorkFile* root = s ? s->root : nullptr;
    IOwprintf(DBgetIOpipes(root), "Interrupt\n");
    switch (event) {
    case platform::CONSOLE_CTRL_C:
        DBsetUserBreak(root);
        break;
    case platform::CONSOLE_BREAK:
    case platform::CONSOLE_CLOSE:
        IOwprintf(DBgetIOpipes(root), "Terminiere\n");
        // From this thread the core only asks the main thread to end; it finishes the session itself.
        PelmarPC_Exit(s, 0);
        break;
    case platform::CONSOLE_LOGOFF:
    case platform::CONSOLE_SHUTDOWN:
        IOwprintf(DBgetIOpipes(root), "Terminiere\n");
        break;
    }
}

bool isPlainName(const char* s) {
    if (!s || !((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z'))) return false;
    for (; *s; ++s)
        if (!((*s >= 'A' && *s <= 'Z') || (*s >= 'a' && *s <= 'z') || (*s >= '0' && *s <= '9') || *s == '_' || *s == '$'))
            return false;
    return true;
}
} // namespace

std::string rawCommandLine(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        std::string w = argv[i] ? argv[i] : "";
        if (w.empty() || w.find_first_of(" \t\"") != std::string::npos) {
            line += '"';
            for (char c : w) {
                if (c == '"') line += '"';
                line += c;
            }
            line += '"';
        } else {
            line += w;
        }
    }
    return line;
}

std::string workfileFromFirstWord(const char* word) {
    if (!word || !*word || word[0] == '-') return "";
    if (word[0] == '/' && isPlainName(word + 1)) return "";
    // "/LANGUAGE/EN" is the same switch as "LANGUAGE/EN".
    if (word[0] == '/' && SYSstrncasecmp(word + 1, "LANGUAGE/", 9) == 0) return "";
    const char* slash = std::strchr(word, '/');
    if (slash && slash != word) {
        std::string name(word, static_cast<std::size_t>(slash - word));
        // "LANGUAGE/EN" and its abbreviations are the launcher's value switch, not a path.
        if (name.size() >= 3 && SYSstrncasecmp("LANGUAGE", name.c_str(), name.size()) == 0 && name.size() <= 8)
            return "";
    }
    return word;
}

DashWord dashWord(const char* word) {
    if (!word || word[0] != '-') return DashWord::None;
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) return DashWord::Help;
    return DashWord::Refused;
}

std::string defaultWorkfileName() {
    VersionRecord v{};
    IOversion(&v);
    char buf[128];
    std::snprintf(buf, sizeof buf, "dorvelian-%d-%02d-%d%s%s", v.major, v.minor, v.third - 96, "-64", "");
    return buf;
}

std::vector<std::string> restartArguments(const std::string& program, const std::string& workfile, bool debug) {
    std::vector<std::string> args{program, workfile};
    if (debug) args.push_back("/DEBUG");
    return args;
}

std::string nthPlainWord(const std::vector<std::string>& words, int n) {
    int seen = 0;
    for (const auto& w : words) {
        if (w.find('/') != std::string::npos || (!w.empty() && w[0] == '-')) continue;
        if (++seen == n) return w;
    }
    return "";
}

int switchIndex(const std::vector<std::string>& words, const std::string& name) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.size() == name.size() + 1 && (w[0] == '-' || w[0] == '/') &&
            SYSstrcasecmp(w.c_str() + 1, name.c_str()) == 0)
            return static_cast<int>(i) + 1;
    }
    return 0;
}

std::string unescapeMessage(const std::string& text) {
    std::string out;
    if (!text.empty() && text[0] == '[') {
        for (char c : text) {
            if (c == '[') continue;
            if (c == ']')
                out += '\n';
            else if (c == '\\')
                out += "\\\\";
            else
                out += c;
        }
        return out;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            char n = text[i + 1];
            if (n == 'n') {
                out += '\n';
                ++i;
                continue;
            }
            if (n == 'r') {
                out += '\r';
                ++i;
                continue;
            }
            if (n == '\\') {
                out += '\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string messageFromFiles(const std::string& first, const std::string& second, const char* section, int number) {
    char* t = SYSmessageStringFromFile(first.c_str(), section, number, 0);
    if (!t) t = SYSmessageStringFromFile(second.c_str(), section, number, 0);
    if (!t) return "";
    std::string s = t;
    Free(t);
    return s;
}

int run(int argc, char** argv) {
    // Console signals go to a thread of their own; block them before any other thread starts.
    platform::blockConsoleSignals();
    // A write beyond the file-size limit fails with EFBIG, which the save reports, instead of killing the
    // session without a word and leaving a half-written file.
    std::signal(SIGXFSZ, SIG_IGN);

    // 1. Start line and instance.
    IOpprintf("Tervalo Start\n");

    // 2. The command text.
    std::string raw = rawCommandLine(argc, argv);
    std::string commandText = std::string(kProgramName) + " " + raw;

    // 3. The word array: the program name, then at most 100 words of the command line.
    char* wordArray[kMaxWords + 1] = {};
    wordArray[0] = const_cast<char*>(kProgramName);
    char** rest = wordArray + 1;
    int parsed = SYSparseArgs(&rest, kMaxWords, raw.c_str());
    int count = parsed + 1;
    auto freeWords = [&]() { SYSfreeArgs(wordArray + 1, parsed, wordArray + 1); };

    // 4. HELP prints the usage line and starts nothing. A first word beginning with "-" names no work
    // file: "--help" and "-h" are HELP as Linux users write it, any other such word is refused.
    DashWord dash = dashWord(parsed > 0 ? wordArray[1] : nullptr);
    if (dash == DashWord::Refused) {
        std::fprintf(stderr, "Unbekannter Schalter %s\n%s", wordArray[1], kUsage);
        freeWords();
        return 2;
    }
    if (dash == DashWord::Help || SYShasSwitch(count, wordArray, "HELP")) {
        std::fputs(kUsage, stdout);
        std::fflush(stdout);
        freeWords();
        return 0;
    }

    // 5. Language: the switch, else the registry, else German.
    char language[51] = "";
    if (!SYShasValueSwitchText(count, wordArray, "LANGUAGE", language) || !*language) {
        if (auto v = platform::registryGet(kRegistryKey, "Language"))
            SYSstrlcpy(language, v->c_str(), sizeof language);
        else
            SYSstrlcpy(language, "DE", sizeof language);
        if (!*language) SYSstrlcpy(language, "DE", sizeof language);
    }
    SYSglobalFlag(GF_LANGUAGE, 1, reinterpret_cast<std::intptr_t>(language));

    // 6. DEBUG.
    bool debug = SYShasSwitch(count, wordArray, "DEBUG") != 0;
    if (debug) SYSglobalFlag(GF_DEBUG, 1, 1);

    // 7. Splash.
    startSplash();

    // 8. IDLE.
    if (SYShasSwitch(count, wordArray, "IDLE")) platform::lowerPriority();

    // 9. Work file.
    std::string workfile = parsed > 0 ? workfileFromFirstWord(wordArray[1]) : "";
    if (workfile.empty()) workfile = defaultWorkfileName();
    freeWords();

    // 10. - 12.
    SYSsetenv("TervaloPRJ", "..\\..\\Applications");
    SYSglobalFlag(GF_INSTANCE, 1, reinterpret_cast<std::intptr_t>(&g_instance));
    SYSsetReplaceExpression("____USERINIT_____", "init_Dorvelian");

    // 13. The core.
    SessionRecord* session = PelmarPC_Init(workfile.c_str(), &g_instance, 3, 0);
    if (!session) return 1;
    WorkFile* root = session->root;

    // 14. - 16.
    DBsetVariableText(root, "System.cmdline", commandText.c_str(), 2);
    closeSplash();
    if (DBgetSystemID(root) == 0) DBsetSystemID(root, 1);

    // 17. Console handler.
    g_session = session;
    platform::startConsoleSignalThread(consoleHandler);

    // 18. The main loop.
    CR_free(SYShauptschleife(root, "*******", &session->mainLoopState, 1));

    // Shut-down.
    DBdoEvents(8, root, nullptr, nullptr, SYSdispatchBefehlsSequenz);
    util_disconnectAllConnections();
    std::string restartName = DBgetWorkfile(root) ? DBgetWorkfile(root) : workfile;
    int requested = SYSprocessExitCode();
    g_session = nullptr;
    PelmarPC_Exit(session, 0);

    if (requested >= 0) return requested;
    if (SYSglobalFlag(GF_RESTART) != 0) {
        SYSglobalFlag(GF_RESTART, 1, 0);
        SYSglobalFlag(GF_END_OF_JOB, 1, 0);
        std::string program = platform::executableDirectory() + "/tervalodorvelian";
        int err = platform::restartProcess(restartArguments(program, restartName, debug));
        // Only a failed start comes back here.
        IOpprintf("Neustart auf %s fehlgeschlagen: %s\n", restartName.c_str(), std::strerror(err));
        return 1;
    }
    return 0;
}

} // namespace tervalo::launcher
