// The control-id cache: the names the dialogs' controls were shown with, for the developers' look-up.
#include <map>
#include <mutex>
#include <string>

#include "basic.h"
#include "database.h"
#include "internal/controlids.h"

namespace {

struct CaseBlind {
    bool operator()(const std::string& a, const std::string& b) const {
        return SYSstrcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

struct Entry {
    bool isNumber = false;
    int number = 0;
    std::string text;
};

std::mutex g_lock;
std::map<std::string, Entry, CaseBlind>& cache() {
    static std::map<std::string, Entry, CaseBlind> entries;
    return entries;
}

std::string trimmed(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

} // namespace

void tervalo::database::registerControlID(std::intptr_t dialog, int number, const std::string& cls,
                                          const std::string& label) {
    std::lock_guard hold(g_lock);
    std::string name = trimmed(label);
    // A number that does not fit the id range is no control id; a name made only of digits would read as one.
    if (number >= 0 && number < 0x10000 && !name.empty() &&
        name.find_first_not_of("0123456789") != name.npos) {
        Entry e;
        e.isNumber = true;
        e.number = number;
        cache()[name] = e;
    }
    Entry e;
    e.text = cls + " \"" + label + "\"";
    cache()[std::to_string(static_cast<long long>(dialog)) + "." + std::to_string(number)] = e;
}

CommandResult DBcontrolIDcache(const char* id, int mode) noexcept {
    if (!id || mode != 1) return 0;
    try {
        std::lock_guard hold(g_lock);
        auto it = cache().find(trimmed(id));
        if (it == cache().end()) return 0;
        if (it->second.isNumber) return static_cast<CommandResult>(it->second.number);
        char* text = SYSstrdup(it->second.text.c_str());
        return text ? CR_fromText(text) : 0;
    } catch (...) {
        return 0;
    }
}
