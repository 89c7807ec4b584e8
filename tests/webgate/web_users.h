// The users, groups and rights of the web-service tests in a real database (SQLite or PostgreSQL, testdb.h)
// reached as "AccessDB" and "Workfile", the HTTP server of the session on a free loopback port with every
// service registered, and curl as the client.
//
// Users: anna (password "anna-pw", group Web: all rights of the table below), bert ("bert-pw", group Gast:
// rights without extended right), carl ("carl-pw", group Leer: no rights at all).
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "request_helpers.h"
#include "testdb.h"

namespace webusers {

using testdb::takeOutput;

// One session and database for all tests of the program.
inline ::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

inline int& port() {
    static int p = 0;
    return p;
}

inline std::string base() {
    return "http://127.0.0.1:" + std::to_string(port());
}

using testdb::run;

inline int exec(const std::string& s, std::initializer_list<const char*> params = {},
                const char* connection = "AccessDB") {
    std::vector<const char*> p(params);
    return EXTDBexternQueryString(testdb::pipes(), EXTDBgetConnection(connection), s.c_str(), p.data(),
                                  static_cast<int>(p.size()), nullptr, nullptr, nullptr);
}

inline std::string storedPassword(const std::string& password, unsigned char seed) {
    unsigned char salt[12];
    for (int i = 0; i < 12; ++i) salt[i] = static_cast<unsigned char>(seed * 31 + i * 7);
    std::string data(reinterpret_cast<char*>(salt), 12);
    data += password;
    unsigned char digest[32];
    std::size_t n = 32;
    SYScryptHash(data.data(), data.size(), digest, &n);
    char saltText[32], digestText[64];
    std::size_t sl = sizeof saltText, dl = sizeof digestText;
    SYSbase64Encode(salt, 12, saltText, &sl);
    SYSbase64Encode(digest, 32, digestText, &dl);
    return std::string("$M$1$") + saltText + digestText;
}

struct Right {
    const char* kind;  // KindEntry
    const char* name;  // ServiceName
    const char* p1;
    const char* p2;
};

// The rights of every test of the program (the tables are made once).
inline const std::initializer_list<Right> kRights = {
    {"PROCEDURE", "Echo", "", ""},       {"PROCEDURE", "InitializeParameter", "", ""},
    {"x", "REST", "Flurstueck", "NUTZUNG"}, {"x", "REST", "Flurstueck", "NEU"},
    {"RESTDB", "AccessDB", "", ""},       {"PROCEDURE", "admin", "", ""},
    {"PROCEDURE", "reboot", "", ""},    {"PROCEDURE", "Print", "", ""},
    {"PROCEDURE", "syncDatabase", "", ""},
};

// Makes the tables, the three users and the rights (anna: right and extended right, bert: right only),
// starts the server and registers every service; later calls in the same program do nothing.
inline void setUp(std::initializer_list<Right> rights) {
    static bool done = false;
    if (done) return;
    done = true;
    std::string user = testdb::backend().user.empty() ? "" : " USER/" + testdb::backend().user;
    ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/AccessDB" + user), "#0") << takeOutput();
    ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/Workfile" + user), "#0") << takeOutput();
    for (const char* t : {"Users", "UserGroups", "UserWMSRights", "Sessions"})
        EXTDBexternDbExec(nullptr, EXTDBgetConnection("AccessDB"), (std::string("DROP TABLE \"") + t + "\"").c_str());
    ASSERT_EQ(exec("CREATE TABLE \"Users\" (\"User\" VARCHAR(40), \"Password\" VARCHAR(100), \"Firstname\" "
                   "VARCHAR(40), \"Surname\" VARCHAR(40), \"Comment\" VARCHAR(100))"),
              0);
    ASSERT_EQ(exec("CREATE TABLE \"UserGroups\" (\"UserName\" VARCHAR(40), \"GroupName\" VARCHAR(40))"), 0);
    ASSERT_EQ(exec("CREATE TABLE \"UserWMSRights\" (\"GroupName\" VARCHAR(40), \"HasRight\" VARCHAR(5), "
                   "\"HasExtRight\" VARCHAR(5), \"KindEntry\" VARCHAR(20), \"ServiceName\" VARCHAR(60), "
                   "\"ServiceTyp\" VARCHAR(20), \"Param1\" VARCHAR(60), \"Param2\" VARCHAR(60), \"Param3\" "
                   "VARCHAR(40), \"Param4\" VARCHAR(40))"),
              0);
    unsigned char seed = 1;
    for (auto [u, g] : {std::pair{"anna", "Web"}, {"bert", "Gast"}, {"carl", "Leer"}}) {
        std::string stored = storedPassword(std::string(u) + "-pw", seed++);
        ASSERT_EQ(exec("INSERT INTO \"Users\" (\"User\", \"Password\") VALUES (?, ?)", {u, stored.c_str()}), 0);
        ASSERT_EQ(exec("INSERT INTO \"UserGroups\" VALUES (?, ?)", {u, g}), 0);
    }
    for (const Right& r : rights)
        for (auto [group, ext] : {std::pair{"Web", "1"}, {"Gast", "0"}})
            ASSERT_EQ(exec("INSERT INTO \"UserWMSRights\" (\"GroupName\", \"HasRight\", \"HasExtRight\", "
                           "\"KindEntry\", \"ServiceName\", \"Param1\", \"Param2\") VALUES (?, '1', ?, ?, ?, ?, ?)",
                           {group, ext, r.kind, r.name, r.p1, r.p2}),
                      0);
    takeOutput();
    ASSERT_EQ(run("io_startService http 127.0.0.1:0"), "#0");
    std::smatch m;
    std::string out = takeOutput();
    ASSERT_TRUE(std::regex_search(out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) << out;
    port() = std::stoi(m[1]);
    ASSERT_EQ(run("io_registerHttpService"), "#0") << takeOutput();
}

inline std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    return out;
}

// curl on a path of the server: the body, a line feed, then the status code.
inline std::string curl(const std::string& options, const std::string& path) {
    return shell("curl -s -m 30 -o - -w '\\n%{http_code}' " + options + " '" + base() + path + "' 2>/dev/null");
}

inline std::string statusOf(const std::string& out) {
    std::size_t nl = out.rfind('\n');
    return nl == std::string::npos ? out : out.substr(nl + 1);
}

inline std::string bodyOf(const std::string& out) {
    std::size_t nl = out.rfind('\n');
    return nl == std::string::npos ? "" : out.substr(0, nl);
}

// A session of the user from "/api-auth/login": the Cookie header value "session=<id>", or "" when refused.
inline std::string loginCookie(const std::string& user, const std::string& password) {
    std::string out = shell("curl -s -D - -o /dev/null --data-urlencode 'uname=" + user + "' --data-urlencode 'psw=" +
                            password + "' '" + base() + "/api-auth/login'");
    std::smatch m;
    if (!std::regex_search(out, m, std::regex("Set-Cookie: (session=[0-9a-f]{32})"))) return "";
    return m[1];
}

} // namespace webusers
