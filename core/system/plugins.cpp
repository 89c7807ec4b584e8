// Plug-in loading and the case-blind command index.
//
// Each plug-in is dlopen'ed and its exported function names are read from its ELF dynamic symbol table.
// The first library in load order keeps a name; a duplicate is reported once.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "basic.h"
#include "internal/plugins.h"
#include "io.h"
#include "system.h"

namespace tervalo::core {
namespace {
std::shared_mutex g_indexLock;
std::map<std::string, CommandEntry> g_index;  // key: folded name
std::vector<LoadedLibrary> g_libraries;
// Bumped whenever the index changes; each thread's cache of looked-up names is valid for one generation.
std::atomic<unsigned> g_generation{0};

// The names a library lists in its "tervalo_interfaceEntries" (TERVALO_INTERFACE_ENTRIES): exports bound by name
// with a signature of their own, which run as commands would take the argument count and texts for pointers.
// "USERinit", the start hook, is the core's own.
std::vector<std::string> interfaceEntries(void* handle) {
    std::vector<std::string> out{"USERinit"};
    if (auto* list = static_cast<const char* const*>(dlsym(handle, "tervalo_interfaceEntries")))
        for (; *list; ++list) out.emplace_back(*list);
    return out;
}

std::string fold(const char* s) {
    std::string k = s ? s : "";
    for (char& c : k)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return k;
}

// Lists the defined, global, default-visibility function symbols of an ELF64 shared object.
bool exportedFunctions(const std::string& path, std::vector<std::string>& names, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
        ::close(fd);
        error = "keine Bibliothek";
        return false;
    }
    void* map = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
        error = std::strerror(errno);
        return false;
    }
    auto* base = static_cast<const unsigned char*>(map);
    std::size_t size = static_cast<std::size_t>(st.st_size);
    auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
    bool ok = std::memcmp(eh->e_ident, ELFMAG, SELFMAG) == 0 && eh->e_ident[EI_CLASS] == ELFCLASS64 &&
              eh->e_shoff > 0 && eh->e_shoff + static_cast<std::size_t>(eh->e_shnum) * sizeof(Elf64_Shdr) <= size;
    if (!ok) {
        munmap(map, size);
        error = "keine Bibliothek";
        return false;
    }
    auto* sh = reinterpret_cast<const Elf64_Shdr*>(base + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sh[i].sh_type != SHT_DYNSYM) continue;
        if (sh[i].sh_link >= eh->e_shnum) continue;
        const Elf64_Shdr& strs = sh[sh[i].sh_link];
        if (sh[i].sh_offset + sh[i].sh_size > size || strs.sh_offset + strs.sh_size > size) continue;
        auto* syms = reinterpret_cast<const Elf64_Sym*>(base + sh[i].sh_offset);
        std::size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
        const char* strtab = reinterpret_cast<const char*>(base + strs.sh_offset);
        for (std::size_t k = 0; k < count; ++k) {
            const Elf64_Sym& s = syms[k];
            if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF) continue;
            if (ELF64_ST_BIND(s.st_info) != STB_GLOBAL) continue;
            if (ELF64_ST_VISIBILITY(s.st_other) != STV_DEFAULT) continue;
            if (s.st_name >= strs.sh_size) continue;
            const char* n = strtab + s.st_name;
            // Command names may begin with one underscore ("_DisplaySettings") or with two and a capitalised
            // word ("__ChangeSelectability"); mangled names, the run-time's own names ("__cxa_atexit",
            // "__gmon_start__"), the converters' internal hooks ("__CONVERT_PROCS") and entry points may not.
            if (!*n || std::strchr(n, '@')) continue;
            if (n[0] == '_' && n[1] == '_' && !(n[2] >= 'A' && n[2] <= 'Z' && n[3] >= 'a' && n[3] <= 'z')) continue;
            if (n[0] == '_' && (n[1] == 'Z' || !std::strcmp(n, "_init") || !std::strcmp(n, "_fini"))) continue;
            names.emplace_back(n);
        }
    }
    munmap(map, size);
    return true;
}
} // namespace

const std::vector<LoadedLibrary>& loadedLibraries() { return g_libraries; }

unsigned commandIndexGeneration() { return g_generation.load(std::memory_order_acquire); }

void unloadLibraries() {
    std::unique_lock lock(g_indexLock);
    ++g_generation;
    g_index.clear();
    // The handles stay open: threads of a library may still be ending, and its texts may be in use.
    g_libraries.clear();
}

} // namespace tervalo::core

using namespace tervalo::core;

int SYSloadLibrary(const char* path) noexcept {
    try {
        if (!path) return 1;
        std::vector<std::string> names;
        std::string error;
        if (!exportedFunctions(path, names, error)) {
            IOpprintf("Bibliothek %s kann nicht geladen werden: %s\n", path, error.c_str());
            return 1;
        }
        void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* e = dlerror();
            IOpprintf("Bibliothek %s kann nicht geladen werden: %s\n", path, e ? e : "");
            return 1;
        }
        std::string lib = path;
        auto slash = lib.rfind('/');
        if (slash != std::string::npos) lib = lib.substr(slash + 1);
        if (lib.rfind("lib", 0) == 0) lib = lib.substr(3);
        auto dot = lib.find(".so");
        if (dot != std::string::npos) lib = lib.substr(0, dot);
        LoadedLibrary L{lib, path, handle};
        const std::vector<std::string> interfaces = interfaceEntries(handle);
        std::unique_lock lock(g_indexLock);
        for (const auto& n : names) {
            if (std::find(interfaces.begin(), interfaces.end(), n) != interfaces.end()) continue;
            // The raster interface's functions ("OpenRDBFile_dll" ...) take arguments of their own: they are
            // bound by name, never run as commands.
            if (n.size() > 4 && n.compare(n.size() - 4, 4, "_dll") == 0) continue;
            void* sym = dlsym(handle, n.c_str());
            if (!sym) continue;
            std::string key = fold(n.c_str());
            auto it = g_index.find(key);
            if (it != g_index.end()) {
                IOpprintf("Befehl %s doppelt in %s und %s; es gilt %s\n", n.c_str(), it->second.library.c_str(),
                          lib.c_str(), it->second.library.c_str());
                continue;
            }
            g_index.emplace(key, CommandEntry{n, lib, reinterpret_cast<CommandProc>(sym)});
            ++g_generation;
        }
        g_libraries.push_back(L);
        return 0;
    } catch (...) {
        return 1;
    }
}

CommandProc SYSfindCommand(const char* name) noexcept {
    if (!name) return nullptr;
    return tervalo::core::findCommand(name);
}

CommandProc tervalo::core::findCommand(std::string_view name) noexcept {
    try {
        // Scripts look the same few names up again and again: a per-thread cache by the name as written.
        // Looked up by the name as given, without making a string of it first.
        struct Hash {
            using is_transparent = void;
            std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
        };
        struct Cache {
            unsigned generation = ~0u;
            std::unordered_map<std::string, CommandProc, Hash, std::equal_to<>> names;
        };
        thread_local Cache cache;
        unsigned gen = g_generation.load(std::memory_order_acquire);
        if (cache.generation != gen || cache.names.size() > 4096) {
            cache.names.clear();
            cache.generation = gen;
        }
        auto hit = cache.names.find(name);
        if (hit != cache.names.end()) return hit->second;
        CommandProc proc = nullptr;
        std::string key(name);
        {
            std::shared_lock lock(g_indexLock);
            auto it = g_index.find(fold(key.c_str()));
            proc = it == g_index.end() ? nullptr : it->second.proc;
        }
        if (!proc) proc = builtinCommand(key.c_str());
        cache.names.emplace(std::move(key), proc);
        return proc;
    } catch (...) {
        return nullptr;
    }
}

namespace {
// Edit distance with adjacent transpositions ("Lod" -> "Load" 1, "Laod" -> "Load" 1), on folded names.
std::size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}
} // namespace

std::vector<std::string> tervalo::core::nearestCommandNames(std::string_view name, std::size_t max) {
    std::vector<std::string> out;
    try {
        std::string key = fold(std::string(name).c_str());
        if (key.empty() || max == 0) return out;
        // Short words allow one slip, longer ones two, long ones three.
        std::size_t allowed = key.size() <= 4 ? 1 : key.size() <= 8 ? 2 : 3;
        struct Near {
            std::size_t distance;  // a leading part counts as one slip
            std::size_t edits;     // the plain edit distance, which orders names of the same distance
            std::string name;
        };
        std::vector<Near> near;
        auto consider = [&](const std::string& folded, const std::string& shown) {
            std::size_t gap = key.size() > folded.size() ? key.size() - folded.size() : folded.size() - key.size();
            if (key.size() >= 3 && folded.size() > key.size() && folded.compare(0, key.size(), key) == 0) {
                // A leading part: its edit distance is the characters it lacks.
                near.push_back({1, gap, shown});
                return;
            }
            // The distance is at least the difference in length: a long pasted word is compared with nothing.
            if (gap > allowed) return;
            std::size_t edits = editDistance(key, folded);
            if (edits <= allowed) near.push_back({edits, edits, shown});
        };
        {
            std::shared_lock lock(g_indexLock);
            for (const auto& [folded, entry] : g_index) consider(folded, entry.name);
        }
        // The core's own commands (Print, Save, ...) are typed as often as the libraries' ones.
        for (const std::string& builtin : builtinCommandNames()) {
            std::string folded = fold(builtin.c_str());
            if (std::none_of(near.begin(), near.end(), [&](const Near& n) { return fold(n.name.c_str()) == folded; }))
                consider(folded, builtin);
        }
        std::stable_sort(near.begin(), near.end(), [](const Near& x, const Near& y) {
            return x.distance != y.distance ? x.distance < y.distance : x.edits < y.edits;
        });
        for (std::size_t i = 0; i < near.size() && out.size() < max; ++i) out.push_back(near[i].name);
    } catch (...) {
        out.clear();
    }
    return out;
}

std::vector<std::string> tervalo::core::commandNames() {
    std::vector<std::string> out;
    try {
        std::vector<std::string> folded;
        {
            std::shared_lock lock(g_indexLock);
            for (const auto& [key, entry] : g_index) {
                out.push_back(entry.name);
                folded.push_back(key);
            }
        }
        for (const std::string& builtin : builtinCommandNames())
            if (std::find(folded.begin(), folded.end(), fold(builtin.c_str())) == folded.end()) out.push_back(builtin);
    } catch (...) {
        out.clear();
    }
    return out;
}

int SYSfindExports(const char* symbol, void** entries, int capacity) noexcept {
    if (!symbol) return 0;
    std::shared_lock lock(g_indexLock);
    int n = 0;
    for (const auto& L : g_libraries) {
        if (void* s = dlsym(L.handle, symbol)) {
            if (entries && n < capacity) entries[n] = s;
            ++n;
        }
    }
    return n;
}
