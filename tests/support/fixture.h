// Helpers of the support library tests: word arrays, a temporary directory, files and console capture.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"

namespace testing_support {

struct Words {
    std::vector<std::string> store;
    std::vector<char*> ptrs;
    explicit Words(std::initializer_list<const char*> w) : store(w.begin(), w.end()) {
        for (auto& s : store)
            ptrs.push_back(s.data());
    }
    int argc = 0;
    int* count() {
        argc = static_cast<int>(ptrs.size());
        return &argc;
    }
    char** argv() { return ptrs.data(); }
    // The words left after a helper lowered the count.
    std::vector<std::string> left() const {
        std::vector<std::string> out;
        for (int i = 0; i < argc; ++i)
            out.emplace_back(ptrs[static_cast<std::size_t>(i)]);
        return out;
    }
};

// A fresh directory under the system's temporary directory, removed with everything in it.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "tervalo-support-XXXXXX").string();
        char* made = mkdtemp(t.data());
        path = made ? made : t;
    }
    ~TempDir() {
        std::error_code ec;
        // Read-only folders made by a test must become writable again to be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec)) chmod(it->path().c_str(), 0755);
        chmod(path.c_str(), 0755);
        std::filesystem::remove_all(path, ec);
    }
    std::string str() const { return path.string(); }
    // The same folder written the Windows way: backslashes.
    std::string windows() const {
        std::string s = path.string();
        for (char& c : s)
            if (c == '/') c = '\\';
        return s;
    }
    std::string operator/(const std::string& rel) const { return (path / rel).string(); }
};

inline void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

// Captures both consoles while alive.
struct Capture {
    static inline std::mutex lock;
    static inline std::string text;
    Capture() {
        text.clear();
        IOsetOutputHook(
            [](void*, int, const char* t, std::size_t n) {
                std::lock_guard g(lock);
                text.append(t, n);
            },
            nullptr);
    }
    ~Capture() { IOsetOutputHook(nullptr, nullptr); }
    std::string take() {
        std::lock_guard g(lock);
        std::string t = text;
        text.clear();
        return t;
    }
};

// A session root for the tests that read core variables (no plug-ins are loaded).
inline WorkFile* testRoot() {
    static WorkFile* root = [] {
        std::string p = (std::filesystem::temp_directory_path() / "tervalo-support-root.wfl").string();
        std::filesystem::remove(p);
        return DBopenWorkfile(p.c_str());
    }();
    return root;
}

} // namespace testing_support
