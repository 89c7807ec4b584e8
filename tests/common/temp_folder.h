// Temporary folders of a test's own: always freshly made (never a folder an earlier run under a reused pid left
// behind, with its files in it) and removed with everything in them when they end, after failed checks too.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tervalotest {

// Removes a tree the test made, also where a test took the rights away from its folders or files. Links are
// removed, never followed.
inline void removeTree(const std::filesystem::path& p) {
    std::error_code ec;
    if (std::filesystem::symlink_status(p, ec).type() == std::filesystem::file_type::directory) {
        ::chmod(p.c_str(), 0700);
        for (std::filesystem::directory_iterator it(p, ec), end; !ec && it != end; it.increment(ec))
            removeTree(it->path());
    }
    std::filesystem::remove(p, ec);
}

class TempFolder {
  public:
    // A new folder "<base>/<prefix>XXXXXX"; base defaults to the system's temporary folder ($TMPDIR).
    explicit TempFolder(const std::string& prefix, std::string base = {}) : owner_(::getpid()) {
        if (base.empty()) {
            std::error_code ec;
            base = std::filesystem::temp_directory_path(ec).string();
            if (base.empty()) base = "/tmp";
        }
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        std::string pattern = base + "/" + prefix + "XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder " + pattern);
        path_ = pattern;
    }
    // Only the process that made the folder removes it: a forked child that ends leaves it to its parent.
    ~TempFolder() {
        if (!path_.empty() && ::getpid() == owner_) removeTree(path_);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    pid_t owner_;
};

// A file the test writes, its folders made first, and a file read back whole; both byte for byte.
inline void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}
inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder that lives until the program ends, for tests that share one folder through the whole run.
inline std::string programTempFolder(const std::string& prefix, const std::string& base = {}) {
    static std::deque<TempFolder> folders;
    return folders.emplace_back(prefix, base).path();
}

} // namespace tervalotest
