// A scratch folder for a whole test executable: made at first use under /tmp, removed with all it holds when
// the executable ends, so that a test leaves nothing behind even when it fails.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace test_scratch {

// A new folder "/tmp/<prefix>-XXXXXX".
inline std::filesystem::path make(const std::string& prefix) {
    static std::vector<std::string> made;
    if (made.empty())
        std::atexit([] {
            std::error_code ec;
            for (const std::string& d : made)
                std::filesystem::remove_all(d, ec);
        });
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    std::filesystem::path p = mkdtemp(pattern.data());
    made.push_back(p.string());
    return p;
}

} // namespace test_scratch
