// A server that goes away: the driver reconnects once; when it cannot, the connection's names are gone and
// every later call on the handle fails cleanly.
#include "testdb.h"

using testdb::pipes;
using testdb::table;
using testdb::takeOutput;

namespace {
::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);
}

TEST(ExtdbReconnect, ServerGoneAndBack) {
    ExtdbConnection* c = testdb::connect();
    ASSERT_NE(c, nullptr) << takeOutput();
    EXTDBsetConnection("TervaloTest", c);
    EXTDBsetConnection("Other", c);
    EXPECT_EQ(table(c, "SELECT 1"), "1");

    // Restarted server: the first statement reconnects and is not run (121); the next one runs.
    ASSERT_EQ(testdb::pgServer("halt"), 0);
    ASSERT_EQ(testdb::pgServer("resume"), 0);
    int status = 0;
    table(c, "SELECT 2", {}, &status);
    EXPECT_EQ(status, EXTDB_RECONNECTED) << takeOutput();
    EXPECT_EQ(table(c, "SELECT 3", {}, &status), "3");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(EXTDBgetConnection("Other"), c);

    // Server gone for good: the reconnect fails, the names go, the handle stays safe to hold.
    ASSERT_EQ(testdb::pgServer("halt"), 0);
    takeOutput();
    table(c, "SELECT 4", {}, &status);
    EXPECT_EQ(status, EXTDB_FAILED);
    EXPECT_EQ(EXTDBgetConnection("TervaloTest"), nullptr);
    EXPECT_EQ(EXTDBgetConnection("Other"), nullptr);
    EXPECT_NE(takeOutput().find("ODBC-Fehler"), std::string::npos);
    // The connection is gone with its names: the handle is refused, with a message.
    table(c, "SELECT 5", {}, &status);
    EXPECT_NE(status, 0);
    EXPECT_FALSE(takeOutput().empty());
    EXPECT_EQ(EXTDBdriverName(c), nullptr);
    EXTDBexternDbDisconnect(pipes(), c);
    ASSERT_EQ(testdb::pgServer("resume"), 0);
    ExtdbConnection* d = testdb::connect();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(table(d, "SELECT 6"), "6");
    EXTDBexternDbDisconnect(pipes(), d);
}

// With NOTIFY the session gets the SQLevent hook pushed into its input: mode 1 when the connection is back.
// The hook names the source without its password.
TEST(ExtdbReconnect, NotifyPushesTheHookWithoutThePassword) {
    std::string source = testdb::connectionString() + ";PWD=topsecret";
    ExtdbConnection* c =
        EXTDBexternDbConnect(pipes(), "ODBC", source.c_str(), "postgres", nullptr, EXTDB_NOTIFY);
    ASSERT_NE(c, nullptr) << takeOutput();
    ASSERT_EQ(testdb::pgServer("halt"), 0);
    ASSERT_EQ(testdb::pgServer("resume"), 0);
    int status = 0;
    table(c, "SELECT 1", {}, &status);
    EXPECT_EQ(status, EXTDB_RECONNECTED);
    std::string hook;
    while (RawRecord* r = IOgetRawData(pipes())) {
        for (RawRecord* p = r; p; p = p->next)
            hook += std::string(p->text ? p->text : "") + "\n";
        bool last = hook.find("c_endIf\" )") != std::string::npos;
        IOfreeBefehl(r);
        if (last) break;
    }
    EXPECT_NE(hook.find("\x1bis.SQLevent MODE/1 "), std::string::npos) << hook;
    EXPECT_NE(hook.find("DRIVER/ODBC USER/POSTGRES"), std::string::npos) << hook;
    EXPECT_NE(hook.find("Database=tervalo_test"), std::string::npos) << hook;
    EXPECT_EQ(hook.find("topsecret"), std::string::npos) << hook;
    EXPECT_EQ(table(c, "SELECT 2"), "2");
    EXTDBexternDbDisconnect(pipes(), c);
}
