// io_InstallAsService and io_DeleteService: the program as a systemd service that starts at boot (a system
// unit with /SYSTEM) or at the user's log-in (a user unit), on a work file, with a start-up file of commands.
//
// The unit "TervaloService<name>.service" runs the program in the current directory on the work file and
// feeds it the start-up file, then keeps its input open, so that the session stays up and serving until
// systemd stops it (SIGTERM ends a session cleanly) or the session ends itself. The start-up file lies beside
// the unit's folder, in "tervalo/services" of the configuration folder ($XDG_CONFIG_HOME or ~/.config for a
// user unit, /etc for a system unit). A system unit runs under the account of the setting
// "System.ServiceAccount" when it is set; systemd takes no password, so a password is neither asked for nor
// kept.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"

namespace {

struct ServicePlace {
    bool system = false;
    std::string unitDirectory, startDirectory;
    std::string name, unitPath, startPath;
};

std::string configHome() {
    const char* x = std::getenv("XDG_CONFIG_HOME");
    if (x && *x == '/') return x;
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config";
}

ServicePlace placeOf(int argc, char** argv) {
    ServicePlace p;
    p.system = SYShasSwitch(argc, argv, "SYSTEM") != 0;
    const char* part = SYShasValueSwitchText(argc, argv, "NAME");
    p.name = std::string("TervaloService") + (part && *part ? part : "TEST");
    std::string base = p.system ? std::string("/etc") : configHome();
    p.unitDirectory = base + (p.system ? "/systemd/system" : "/systemd/user");
    p.startDirectory = base + "/tervalo/services";
    p.unitPath = p.unitDirectory + "/" + p.name + ".service";
    p.startPath = p.startDirectory + "/" + p.name + ".cmd";
    return p;
}

void say(WorkFile* ctx, const std::string& text) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (!text.empty() && text.back() == '\n')
        IOwprintf(pipes, "%s", text.c_str());
    else
        IOwprintf(pipes, " %s\n", text.c_str());
}

int makeDirectories(const std::string& path) {
    for (std::size_t at = 1; at <= path.size(); ++at) {
        if (at != path.size() && path[at] != '/') continue;
        std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return errno;
    }
    return 0;
}

// One word of ExecStart: double quotes, with what systemd would otherwise expand written literally.
std::string unitWord(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        if (c == '$') out += '$';
        out += c;
    }
    return out + "\"";
}

std::string executable() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    return n > 0 ? std::string(buf.data(), static_cast<std::size_t>(n)) : std::string();
}

std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::vector<char> cwd(4096);
    if (!getcwd(cwd.data(), cwd.size())) return path;
    if (path.empty() || path == ".") return cwd.data();
    return std::string(cwd.data()) + "/" + path;
}

// A path setting of the unit, which systemd takes whole and unquoted: only its specifier sign is doubled.
std::string unitPath(const std::string& path) {
    std::string out;
    for (char c : path)
        out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

// The text written once, never over an existing file; answers 0 or the errno.
int writeNew(const std::string& path, const std::string& text) {
    std::FILE* f = std::fopen(path.c_str(), "wx");
    if (!f) return errno;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        int e = errno ? errno : EIO;
        std::remove(path.c_str());
        return e;
    }
    return 0;
}

// systemctl with an argument vector, when a systemd manager runs; answers its exit code, -1 without one.
int systemctl(bool system, const char* verb, const std::string& unit) {
    struct stat st {};
    if (stat("/run/systemd/system", &st) != 0) return -1;
    std::vector<const char*> args{"systemctl"};
    if (!system) args.push_back("--user");
    args.push_back(verb);
    if (!unit.empty()) args.push_back(unit.c_str());
    args.push_back(nullptr);
    ProcessStart how{args.data()};
    int pid = -1;
    if (SYSstartProcess(how, &pid) != 0) return 127;
    int code = 1;
    if (SYSwaitProcess(pid, &code) != 0) return 1;
    return code < 128 ? code : 1;
}

} // namespace

TERVALO_EXPORT CommandResult io_InstallAsService(int argc, char** argv, WorkFile* ctx) {
    ServicePlace p = placeOf(argc, argv);
    int e = makeDirectories(p.unitDirectory);
    if (e == 0) e = makeDirectories(p.startDirectory);
    if (e != 0) {
        say(ctx, "OpenSCManager failed, error code = " + std::to_string(e));
        return 0;
    }
    const char* workfile = SYShasValueSwitchText(argc, argv, "WORKFILE");
    const char* exec = SYShasValueSwitchText(argc, argv, "EXEC");
    // The commands, one a line; "\n" in the switch's value starts a new line too.
    std::string commands = exec ? exec : "@Loadall\n@startwebLocal";
    for (std::size_t at; (at = commands.find("\\n")) != std::string::npos;)
        commands.replace(at, 2, "\n");
    if (commands.empty() || commands.back() != '\n') commands += '\n';
    // The start-up file passes through a pipe before the session reads it: it has to fit into one.
    if (commands.size() > 32768) {
        say(ctx, "Failed to create service " + p.name + ", error code = " + std::to_string(E2BIG));
        return 0;
    }
    std::string program = executable();
    char account[200] = "";
    DBgetVariableText(ctx, "System.ServiceAccount", account, "", 8, sizeof account);
    std::string unit = "[Unit]\nDescription=" + p.name + "\n";
    if (p.system) unit += "Wants=network-online.target\nAfter=network-online.target\n";
    unit += "\n[Service]\nType=simple\n";
    if (p.system && account[0]) unit += std::string("User=") + account + "\n";
    unit += "WorkingDirectory=" + unitPath(absolute(".")) + "\n";
    // The input is a pipe that the program itself keeps open for writing, so that it never ends: the
    // start-up file is put into it, then the shell becomes the program, the service's main process. The
    // session so ends only when it is stopped or ends itself (EOJ), and the service with it.
    unit += "ExecStart=/bin/sh -c 'd=$$(mktemp -d) && mkfifo \"$$d/in\" && exec 3<>\"$$d/in\" && rm -r "
            "\"$$d\" && "
            "cat \"$$2\" >&3 && exec \"$$0\" \"$$1\" <&3' " +
            unitWord(program) + " " + unitWord(absolute(workfile && *workfile ? workfile : "MAIN_5")) + " " +
            unitWord(p.startPath) + "\n";
    unit +=
        std::string("\n[Install]\nWantedBy=") + (p.system ? "multi-user.target" : "default.target") + "\n";
    e = access(p.unitPath.c_str(), F_OK) == 0 ? EEXIST : 0;
    if (e == 0) e = writeNew(p.startPath, commands);
    if (e == 0 && (e = writeNew(p.unitPath, unit)) != 0) std::remove(p.startPath.c_str());
    if (e != 0) {
        say(ctx, "Failed to create service " + p.name + ", error code = " + std::to_string(e));
        return 0;
    }
    say(ctx, "Service " + p.name + " installed");
    int rc = systemctl(p.system, "daemon-reload", "");
    if (rc == 0) rc = systemctl(p.system, "enable", p.name + ".service");
    if (rc != 0)
        SYSmessageEx(ctx, "io_InstallAsService", 1, MSG_WARNING, nullptr, p.unitPath.c_str(),
                     p.system ? "" : " --user", p.name.c_str());
    return 0;
}

TERVALO_EXPORT CommandResult io_DeleteService(int argc, char** argv, WorkFile* ctx) {
    ServicePlace p = placeOf(argc, argv);
    struct stat st {};
    if (stat(p.unitPath.c_str(), &st) != 0) {
        say(ctx, "OpenService failed (" + std::to_string(errno) + ")\n");
        return 1;
    }
    systemctl(p.system, "disable", p.name + ".service");
    if (std::remove(p.unitPath.c_str()) != 0) {
        say(ctx, "DeleteService failed (" + std::to_string(errno) + ")\n");
        return 0;
    }
    std::remove(p.startPath.c_str());
    systemctl(p.system, "daemon-reload", "");
    say(ctx, "Service deleted successfully\n");
    return 0;
}
