// A temporary directory per test, removed afterwards.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

// Gives each test a fresh directory under /tmp and deletes it with its contents afterwards; path()
// builds names in it, and run() returns what a shell command prints.
class TempDirTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;
    void SetUp() override {
        // mkdtemp writes the unique name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/planstoreXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        // With an error code these calls do not throw when cleaning up fails.
        std::error_code ec;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    static std::string run(const std::string& command) {
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        if (!p) return out;
        char buf[512];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
        return out;
    }
};
