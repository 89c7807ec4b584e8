// The embedded data source "Tervalo" of the installation works with no ODBC set-up of the machine, and the
// machine's drivers and data sources stay usable beside it: extdb points the driver manager at the joined
// lists of the machine and the installation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core.h"

namespace {
std::string fileText(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> sectionNames(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] == '[') names.push_back(line.substr(0, line.find(']') + 1));
    return names;
}
} // namespace

TEST(EmbeddedSource, ConnectsWithoutSetUpAndKeepsTheMachinesLists) {
    char tmpl[] = "/tmp/tervalo-odbc-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string cache = tmpl;
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
    ExtdbConnection* c = EXTDBexternDbConnect(nullptr, "ODBC", "Tervalo", nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    std::string dir = cache + "/tervalo/odbc";
    EXPECT_STREQ(getenv("ODBCSYSINI"), dir.c_str());
    // Every driver and data source of the machine is there, and ours beside them.
    for (const char* list : {"odbcinst.ini", "odbc.ini"}) {
        std::string joined = fileText(dir + "/" + list);
        for (const auto& name : sectionNames(fileText(std::string("/etc/") + list)))
            EXPECT_NE(joined.find(name), std::string::npos) << list << " lacks " << name;
        for (const auto& name : sectionNames(fileText(std::string(SYSdataDirectory()) + "/odbc/" + list)))
            EXPECT_NE(joined.find(name), std::string::npos) << list << " lacks " << name;
    }
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    const char* p[] = {"ok"};
    ASSERT_EQ(EXTDBexternQueryString(nullptr, c, "SELECT ?", p, 1, &rows, &nr, &nc), 0);
    ASSERT_EQ(nr, 1);
    EXPECT_STREQ(rows[0][0], "ok");
    EXTDBfreeResults(rows, nr, nc);
    EXTDBexternDbDisconnect(nullptr, c);
    // A user's data source on a driver of the machine (Debian's libsqliteodbc registers "SQLite3").
    if (fileText("/etc/odbcinst.ini").find("[SQLite3]") != std::string::npos) {
        setenv("ODBCINI", (cache + "/user.odbc.ini").c_str(), 1);
        std::ofstream(cache + "/user.odbc.ini") << "[Eigene]\nDriver=SQLite3\nDatabase=" << cache << "/eigene.db\n";
        ExtdbConnection* mine = EXTDBexternDbConnect(nullptr, "ODBC", "Eigene", nullptr, nullptr, 0);
        ASSERT_NE(mine, nullptr);
        ASSERT_EQ(EXTDBexternQueryString(nullptr, mine, "SELECT ?", p, 1, &rows, &nr, &nc), 0);
        EXTDBfreeResults(rows, nr, nc);
        EXTDBexternDbDisconnect(nullptr, mine);
    }
    std::string rm = "rm -rf " + cache;
    EXPECT_EQ(std::system(rm.c_str()), 0);
}
