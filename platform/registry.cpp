#include "platform/registry.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace tervalo::platform {

namespace {
std::mutex g_lock;

std::string trim(const std::string& s) {
    auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::string normKey(std::string k) {
    for (char& c : k)
        if (c == '/') c = '\\';
    while (!k.empty() && k.back() == '\\') k.pop_back();
    return k;
}
} // namespace

std::string registryFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg)
        base = xdg;
    else if (const char* home = std::getenv("HOME"))
        base = std::string(home) + "/.config";
    else
        base = ".";
    return base + "/tervalo/registry";
}

std::optional<std::string> registryGet(const std::string& key, const std::string& name, int* type) {
    std::lock_guard lock(g_lock);
    std::ifstream in(registryFile());
    if (!in) return std::nullopt;
    std::string line, section;
    std::string want = normKey(key);
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = normKey(line.substr(1, line.size() - 2));
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        if (strcasecmp(section.c_str(), want.c_str()) != 0) continue;
        if (strcasecmp(trim(line.substr(0, eq)).c_str(), name.c_str()) != 0) continue;
        std::string value = trim(line.substr(eq + 1));
        int t = REG_TYPE_SZ;
        if (value.rfind("dword:", 0) == 0) {
            t = REG_TYPE_DWORD;
            value = value.substr(6);
        }
        if (type) *type = t;
        return value;
    }
    return std::nullopt;
}

bool registrySet(const std::string& key, const std::string& name, const std::string& value, int type) {
    std::lock_guard lock(g_lock);
    std::string file = registryFile();
    std::vector<std::string> lines;
    {
        std::ifstream in(file);
        std::string l;
        while (std::getline(in, l)) lines.push_back(l);
    }
    std::string want = normKey(key);
    std::string entry = name + "=" + (type == REG_TYPE_DWORD ? "dword:" : "") + value;
    std::string section;
    int sectionEnd = -1;
    bool done = false;
    for (std::size_t i = 0; i < lines.size() && !done; ++i) {
        std::string t = trim(lines[i]);
        if (!t.empty() && t.front() == '[' && t.back() == ']') {
            section = normKey(t.substr(1, t.size() - 2));
            if (strcasecmp(section.c_str(), want.c_str()) == 0) sectionEnd = static_cast<int>(i) + 1;
            continue;
        }
        if (strcasecmp(section.c_str(), want.c_str()) != 0) continue;
        sectionEnd = static_cast<int>(i) + 1;
        auto eq = t.find('=');
        if (eq != std::string::npos && strcasecmp(trim(t.substr(0, eq)).c_str(), name.c_str()) == 0) {
            lines[i] = entry;
            done = true;
        }
    }
    if (!done) {
        if (sectionEnd < 0) {
            lines.push_back("[" + want + "]");
            lines.push_back(entry);
        } else {
            lines.insert(lines.begin() + sectionEnd, entry);
        }
    }
    // Write beside and rename, so that a failed write never leaves a broken settings file.
    std::string dir = file.substr(0, file.rfind('/'));
    std::string parent = dir.substr(0, dir.rfind('/'));
    mkdir(parent.c_str(), 0700);
    mkdir(dir.c_str(), 0700);
    std::string tmp = file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return false;
        for (const auto& l : lines) out << l << "\n";
        if (!out.good()) return false;
    }
    return std::rename(tmp.c_str(), file.c_str()) == 0;
}

} // namespace tervalo::platform
