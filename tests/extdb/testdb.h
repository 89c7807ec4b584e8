// The database of a test run and the session the tests run in.
//
// TERVALO_TEST_DB selects the backend: "sqlite" (a fresh SQLite file through libsqliteodbc) or "postgres"
// (the loopback server that tests/extdb/pgserver.sh started; TERVALO_PG_ENV names its file of PGTEST_*
// values). Either way the tests connect to the data source "TervaloTest", registered in driver and
// data-source lists of a temporary directory (ODBCSYSINI, ODBCINI), so nothing of the machine's ODBC set-up
// is used.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "../common/workfile_session.h"
#include "core.h"
#include "support/connections.h"

namespace testdb {

inline std::mutex g_outLock;
inline std::string g_out;

inline void hook(void*, int, const char* text, std::size_t n) {
    std::lock_guard lock(g_outLock);
    g_out.append(text, n);
}

// The console output since the last call.
inline std::string takeOutput() {
    std::lock_guard lock(g_outLock);
    std::string s;
    s.swap(g_out);
    return s;
}

struct Backend {
    bool postgres = false;
    std::string dir; // the temporary directory of the run
    std::string source = "TervaloTest";
    std::string user;    // the database user the tests connect as
    std::string envFile; // PostgreSQL: the server's file of PGTEST_* values
    std::string port;
};

inline Backend& backend() {
    static Backend b;
    return b;
}

inline std::string readEnvValue(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

inline WorkFile*& sessionRoot() {
    static WorkFile* root = nullptr;
    return root;
}

inline WorkFile* ctx() {
    return sessionRoot();
}
inline IOPipes* pipes() {
    return DBgetIOpipes(sessionRoot());
}

// Runs one command line in the session: its text, or "#" and the raw result value (-1 reads "#65535").
inline std::string run(const std::string& line) {
    return workfile_session::rawResultText(SYSdispatchBefehl(ctx(), line.c_str()));
}

// The same with the number read as the command's signed value (-1 reads "#-1").
inline std::string runSigned(const std::string& line) {
    return workfile_session::resultText(SYSdispatchBefehl(ctx(), line.c_str()));
}

// Runs the pgserver script with a command on the server of this run.
inline int pgServer(const char* command) {
    std::string cmd = std::string(TERVALO_PGSERVER_SCRIPT) + " " + command + " " + backend().envFile;
    return std::system(cmd.c_str());
}

// Sets up the data source and starts the session on a temporary work file.
class Environment : public ::testing::Environment {
  public:
    void SetUp() override {
        Backend& b = backend();
        const char* which = std::getenv("TERVALO_TEST_DB");
        b.postgres = which && std::string(which) == "postgres";
        char tmpl[] = "/tmp/tervalo-dbtest.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        b.dir = tmpl;
        {
            std::ofstream inst(b.dir + "/odbcinst.ini");
            inst << "[TestSQLite]\nDontDLClose=1\nDriver=" << TERVALO_SQLITE_ODBC
                 << "\n\n[TestPostgreSQL]\nDontDLClose=1\nDriver=" << TERVALO_PSQL_ODBC << "\n";
        }
        std::ofstream ini(b.dir + "/odbc.ini");
        if (b.postgres) {
            const char* env = std::getenv("TERVALO_PG_ENV");
            ASSERT_NE(env, nullptr) << "TERVALO_PG_ENV is not set";
            b.envFile = env;
            b.port = readEnvValue(b.envFile, "PGTEST_PORT");
            ASSERT_FALSE(b.port.empty()) << "the PostgreSQL test server is not running";
            b.user = "postgres";
            ini << "[TervaloTest]\nDriver=TestPostgreSQL\nServername=127.0.0.1\nPort=" << b.port
                << "\nDatabase=tervalo_test\n";
        } else {
            ini << "[TervaloTest]\nDriver=TestSQLite\nDatabase=" << b.dir << "/test.sqlite\nTimeout=5000\n";
        }
        ini.close();
        setenv("ODBCSYSINI", b.dir.c_str(), 1);
        setenv("ODBCINI", (b.dir + "/odbc.ini").c_str(), 1);
        IOsetOutputHook(hook, nullptr);
        SessionRecord* s = PelmarPC_Init((b.dir + "/test.wfl").c_str(), nullptr, 0, 0);
        ASSERT_NE(s, nullptr);
        sessionRoot() = s->root;
        session_ = s;
    }
    void TearDown() override {
        // As the program ends: the connections the tests left open (those of a suite's set-up) first.
        util_disconnectAllConnections();
        if (session_) PelmarPC_Exit(session_, 0);
        IOsetOutputHook(nullptr, nullptr);
        std::string cmd = "rm -rf '" + backend().dir + "'";
        if (backend().dir.rfind("/tmp/tervalo-dbtest.", 0) == 0) (void)std::system(cmd.c_str());
    }

  private:
    SessionRecord* session_ = nullptr;
};

// A connection string to the same database (the driver's other connect path).
inline std::string connectionString() {
    Backend& b = backend();
    if (b.postgres)
        return "DRIVER={TestPostgreSQL};Servername=127.0.0.1;Port=" + b.port + ";Database=tervalo_test";
    return "DRIVER={TestSQLite};Database=" + b.dir + "/test.sqlite";
}

inline ExtdbConnection* connect(const char* user = nullptr) {
    Backend& b = backend();
    return EXTDBexternDbConnect(pipes(), "ODBC", b.source.c_str(), user ? user : b.user.c_str(), "", 0);
}

// Rows of a query as one text: values separated by "|", rows by "\n", NULL as "<N>".
inline std::string table(ExtdbConnection* c, const char* statement,
                         std::initializer_list<const char*> params = {}, int* status = nullptr) {
    std::vector<const char*> p(params);
    char*** rows = nullptr;
    int nr = 0, nc = 0;
    int r =
        EXTDBexternQueryString(pipes(), c, statement, p.data(), static_cast<int>(p.size()), &rows, &nr, &nc);
    if (status) *status = r;
    std::string s;
    for (int i = 0; i < nr; ++i) {
        if (i) s += "\n";
        for (int j = 0; j < nc; ++j) {
            if (j) s += "|";
            s += rows[i][j] ? rows[i][j] : "<N>";
        }
    }
    EXTDBfreeResults(rows, nr, nc);
    return s;
}

} // namespace testdb
