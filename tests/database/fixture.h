// A fresh work file in a temporary directory for each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core.h"

// Gives each test an open work file in a directory of its own, with helpers that read and write
// whole files as bytes. SetUp must run before wf is used, so an override calls it first; TearDown
// closes the file before removing the directory.
inline std::string fileBytes(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeBytes(const std::string& p, const std::string& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << b;
}

class WorkFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An array rather than a literal, because mkdtemp writes the chosen name over the X
        // characters.
        char tmpl[] = "/tmp/tervalo-db-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/work.twf";
        wf = DBopenWorkfile(path.c_str());
        ASSERT_NE(wf, nullptr);
    }
    void TearDown() override {
        if (wf) DBcloseWorkfile(wf);
        std::filesystem::remove_all(dir);
    }
    // Closes the work file and opens it again from disk.
    void reopen() {
        // Handles taken from the old wf are invalid after this.
        DBcloseWorkfile(wf);
        wf = DBopenWorkfile(path.c_str());
        ASSERT_NE(wf, nullptr);
    }
    DBPlan* plan(int segment, const char* name) {
        DBSegment* s = DBaddSegment(wf, segment);
        return DBaddPlan(s, name, 1, 0, 0, 500, 100, 100, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    }
    std::string dir, path;
    WorkFile* wf = nullptr;
};
