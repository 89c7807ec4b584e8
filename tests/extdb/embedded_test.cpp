// The embedded data source "Tervalo" of the installation works with no ODBC set-up of the machine: extdb
// points the driver manager at the installation's own driver and data-source lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core.h"

TEST(EmbeddedSource, ConnectsWithoutSetUp) {
    unsetenv("ODBCSYSINI");
    unsetenv("ODBCINI");
    ExtdbConnection* c = EXTDBexternDbConnect(nullptr, "ODBC", "Tervalo", nullptr, nullptr, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(getenv("ODBCSYSINI"), (std::string(SYSdataDirectory()) + "/odbc").c_str());
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    const char* p[] = {"ok"};
    ASSERT_EQ(EXTDBexternQueryString(nullptr, c, "SELECT ?", p, 1, &rows, &nr, &nc), 0);
    ASSERT_EQ(nr, 1);
    EXPECT_STREQ(rows[0][0], "ok");
    EXTDBfreeResults(rows, nr, nc);
    EXTDBexternDbDisconnect(nullptr, c);
}
