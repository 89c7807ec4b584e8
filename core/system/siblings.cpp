/*
 * Looks up a symbol in a library that lies in the same directory as the module holding this code.
 */
#include <dlfcn.h>

#include <string>

#include "siblinglibrary.h"

void* SYSsiblingLibrarySymbol(const char* name, const char* symbol) noexcept {
    if (!name || !symbol) return nullptr;
    try {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&SYSsiblingLibrarySymbol), &info) || !info.dli_fname) return nullptr;
        std::string dir = info.dli_fname;
        std::size_t slash = dir.find_last_of('/');
        // Keeps the slash ("/a/b.so" gives "/a/"): dlopen takes a name containing one as a path,
        // without searching.
        dir = slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
        void* h = dlopen((dir + name).c_str(), RTLD_NOW | RTLD_LOCAL);
        return h ? dlsym(h, symbol) : nullptr;
    } catch (...) {
        return nullptr;
    }
}
