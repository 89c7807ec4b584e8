// Sessions, logins and rights with the user tables in a real database (SQLite or PostgreSQL, see testdb.h)
// reached as "AccessDB" and "Workfile", and the HTTP server of the session on a free loopback port.
#include <chrono>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>

#include "httplib.h"
#include "login_throttle.h"
#include "request_helpers.h"
#include "sessions.h"
#include "testdb.h"

using testdb::backend;
using testdb::takeOutput;
using namespace webgate;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

// Stays 0 until SetUpTestSuite reads the real port from the server's console output, so it is of
// use only to tests of the WebSessions fixture.
int g_port = 0;

using testdb::run;

ExtdbConnection* access() {
    return EXTDBgetConnection("AccessDB");
}

// Each "?" takes the next entry of params, and a nullptr entry stores no value, as for carl's
// password. ASSERT_EQ leaves only this function: a failed statement marks the test as failed, but
// the caller goes on with its next line.
void exec(const std::string& s, std::initializer_list<const char*> params = {}) {
    std::vector<const char*> p(params);
    ASSERT_EQ(EXTDBexternQueryString(testdb::pipes(), access(), s.c_str(), p.data(), static_cast<int>(p.size()),
                                     nullptr, nullptr, nullptr),
              0)
        << s << "\n"
        << takeOutput();
}

// Makes the text a user's row holds: a fixed prefix, the salt in base64, then the base64 digest of
// the salt bytes followed by the password. In base64 12 salt bytes give 16 characters without
// padding and 32 digest bytes give 44, so the whole is 5 + 16 + 44 = 65 characters and fits the
// VARCHAR(100) column.
std::string storedPassword(const std::string& password, unsigned char seed) {
    unsigned char salt[12];
    // The salt depends on the seed alone, so the rows are the same in each run: seed 1 gives the
    // bytes 29, 34 up to 84, seed 2 gives 58, 63 up to 113.
    for (int i = 0; i < 12; ++i) salt[i] = static_cast<unsigned char>(seed * 29 + i * 5);
    std::string data(reinterpret_cast<char*>(salt), 12);
    data += password;
    unsigned char digest[32];
    std::size_t n = 32;
    EXPECT_EQ(SYScryptHash(data.data(), data.size(), digest, &n), 0);
    char saltText[32], digestText[64];
    std::size_t sl = sizeof saltText, dl = sizeof digestText;
    SYSbase64Encode(salt, 12, saltText, &sl);
    SYSbase64Encode(digest, 32, digestText, &dl);
    return std::string("$M$1$") + saltText + digestText;
}

// Runs the command through the system's shell and returns its standard output. The exit status is
// dropped, so callers judge by the text and add 2>&1 where error messages should count. If the
// pipe cannot be opened the result is empty.
std::string shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (p) pclose(p);
    return out;
}

// The tables, the two connections and the server are set up once and shared by the tests of this
// fixture. A test that changes the login of the context or a failure count therefore has to put it
// back, while sessions are made fresh by the test that needs one.
class WebSessions : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        std::string user = backend().user.empty() ? "" : " USER/" + backend().user;
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/AccessDB" + user), "#0") << takeOutput();
        ASSERT_EQ(run("SQLconnect TervaloTest ALIAS/Workfile" + user), "#0") << takeOutput();
        // The results of the drops are ignored, because on a new database the tables do not exist
        // yet. "Sessions" is dropped but gets no CREATE below, so the table the tests update has
        // to come from the code under test.
        for (const char* t : {"Users", "UserGroups", "UserWMSRights", "Sessions"})
            EXTDBexternDbExec(nullptr, access(), (std::string("DROP TABLE \"") + t + "\"").c_str());
        exec("CREATE TABLE \"Users\" (\"User\" VARCHAR(40), \"Password\" VARCHAR(100))");
        exec("CREATE TABLE \"UserGroups\" (\"UserName\" VARCHAR(40), \"GroupName\" VARCHAR(40))");
        exec("CREATE TABLE \"UserWMSRights\" (\"GroupName\" VARCHAR(40), \"HasRight\" VARCHAR(5), \"HasExtRight\" "
             "VARCHAR(5), \"KindEntry\" VARCHAR(20), \"ServiceName\" VARCHAR(40), \"ServiceTyp\" VARCHAR(20), "
             "\"Param1\" VARCHAR(40), \"Param2\" VARCHAR(40), \"Param3\" VARCHAR(40), \"Param4\" VARCHAR(40))");
        // The quotes, semicolon, ampersand, plus and percent sign are there to show that the
        // password survives SQL, the shell and form encoding unchanged.
        std::string anna = storedPassword("geheim's;\"1 &+%", 1);
        std::string bert = storedPassword("bert", 2);
        exec("INSERT INTO \"Users\" VALUES (?, ?)", {"anna", anna.c_str()});
        exec("INSERT INTO \"Users\" VALUES (?, ?)", {"BERT", bert.c_str()});
        // carl has no password but does belong to a group, so logins for him fail while the rights
        // checks still find rows for him.
        exec("INSERT INTO \"Users\" VALUES (?, ?)", {"carl", nullptr});
        // anna is in two groups on purpose: both have a row for the same REST path with different
        // rights, which shows which of them wins.
        for (auto [u, g] : {std::pair{"anna", "Web"}, {"anna", "Planer"}, {"BERT", "Gast"}, {"carl", "Web"}})
            exec("INSERT INTO \"UserGroups\" VALUES (?, ?)", {u, g});
        // One rights row. As the rights test expects, right "1" with ext "0" counts as 1, both "1"
        // as 2, and right "0" as 0. The REST rows carry the kinds "x" and "y" to show that the
        // kind plays no part there, and the last row has an empty name that must not match an
        // empty request.
        struct Row {
            const char* group;
            const char* right;
            const char* ext;
            const char* kind;
            const char* name;
            const char* p1;
            const char* p2;
        } rows[] = {
            {"Web", "1", "0", "PROCEDURE", "ZeigePlan", "", ""},
            {"Planer", "1", "1", "PROCEDURE", "Speichern", "", ""},
            {"Gast", "0", "0", "PROCEDURE", "Speichern", "", ""},
            {"Web", "1", "1", "GETMAP", "Stadtplan", "", ""},
            {"Web", "1", "0", "x", "REST", "objekt", "lesen"},
            {"Planer", "1", "1", "y", "REST", "objekt", "lesen"},
            {"Gast", "1", "0", "PROCEDURE", "", "", ""},
        };
        // The columns left out here, "ServiceTyp", "Param3" and "Param4", stay NULL in these rows.
        for (const Row& r : rows)
            exec("INSERT INTO \"UserWMSRights\" (\"GroupName\", \"HasRight\", \"HasExtRight\", \"KindEntry\", "
                 "\"ServiceName\", \"Param1\", \"Param2\") VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {r.group, r.right, r.ext, r.kind, r.name, r.p1, r.p2});
        // Empties the collected console text, so that the address searched for below is the one
        // this start prints.
        takeOutput();
        // Port 0 lets the system pick a free port, so runs side by side do not collide. The number
        // is known only from the address the service prints.
        ASSERT_EQ(run("io_startService http 127.0.0.1:0"), "#0");
        std::smatch m;
        // The match refers into this string, so it must stay alive and unchanged until the port
        // has been read from it.
        std::string out = takeOutput();
        ASSERT_TRUE(std::regex_search(out, m, std::regex("http://127\\.0\\.0\\.1:([0-9]+)/"))) << out;
        g_port = std::stoi(m[1]);
        ASSERT_EQ(run("io_registerHttpService API_AUTH_SERVICE"), "#0");
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(g_port); }
};

// A request made by hand for calling the session functions without the server. It owns the header
// list and frees it at its end; record points into the same list, so a copy of this object would
// free it twice. New nodes go to the front, so the list runs in reverse order of the arguments.
struct Request {
    HttpRequest record{};
    hpair_t* header = nullptr;
    explicit Request(std::initializer_list<std::pair<const char*, const char*>> headers) {
        for (auto [k, v] : headers) header = hpairnode_new(k, v, header);
        record.header = header;
    }
    ~Request() { http_freePairList(header); }
};

// The encoder's result is released with Free once it is copied into the string. A text without a
// colon, such as "BERT", gives a header that has a user but no password part.
std::string basic(const std::string& userColonPassword) {
    int n = static_cast<int>(userColonPassword.size());
    char* b = svc_base64Encode(userColonPassword.c_str(), &n);
    std::string s = std::string("Basic ") + b;
    Free(b);
    return s;
}

TEST_F(WebSessions, PythonClientLogsInAndOut) {
    std::string out = shell("/usr/bin/python3 " TERVALO_TEST_SOURCE "/sessions_client.py 127.0.0.1 " +
                            std::to_string(g_port) + " 2>&1");
    // Errors are merged into the output, so a warning from Python fails the comparison as much as
    // a wrong answer does.
    EXPECT_EQ(out, "OK\n");
    // The server runs in this process, so its messages land in the same console text. The word
    // looked for is the start of anna's password.
    EXPECT_EQ(takeOutput().find("geheim"), std::string::npos) << "a password on the console";
}

TEST_F(WebSessions, TheServerRefusesASessionOlderThanItsMaxAge) {
    char id[33];
    ASSERT_EQ(svc_createSession(id), 1);
    EXPECT_TRUE(svc_isSessionId(id));
    svc_setSessionUser(id, "anna");
    std::string cookie = std::string("session=") + id;
    // First shows that the cookie is accepted while the session is young, so the 401 further down
    // can only come from its age.
    Request fresh({{"Cookie", cookie.c_str()}});
    char got[33];
    EXPECT_EQ(svc_getSessionId(&fresh.record, got), 1);
    EXPECT_STREQ(got, id);
    // Five seconds beyond the limit rather than exactly on it, so that the result does not hang on
    // the second in which the check runs.
    std::string old = std::to_string(static_cast<long long>(std::time(nullptr)) - kSessionMaxAge - 5);
    ExtdbParam params[] = {{old.c_str(), -5}, {id, 0}};
    ASSERT_EQ(EXTDBexternQueryString(nullptr, EXTDBgetConnection("Workfile"),
                                     "UPDATE \"Sessions\" SET \"LastUse\" = ? WHERE \"SessionID\" = ?", params, 2,
                                     nullptr, nullptr, nullptr),
              0);
    std::string out = shell("curl -s -o /dev/null -w '%{http_code}' -H 'Cookie: " + cookie + "' '" + base() +
                            "/api-auth/getUserInfo'");
    EXPECT_EQ(out, "401");
    // Asked after the HTTP request on purpose: refusing the session is expected to have removed
    // its row as well.
    char* user = svc_getSessionUser(id);
    EXPECT_EQ(user, nullptr) << "the row is gone";
    Free(user);
}

// Every use of a session (each /process call sets its thread) moves LastUse on, but never its end: a session
// made longer ago than its Max-Age is over however busy it was.
TEST_F(WebSessions, UseDoesNotRenewASessionPastItsLifetime) {
    char id[33];
    ASSERT_EQ(svc_createSession(id), 1);
    svc_setSessionUser(id, "anna");
    long long now = static_cast<long long>(std::time(nullptr));
    // The session now looks 1209600 - 60 = 1209540 seconds old, which leaves it one minute.
    std::string made = std::to_string(now - kSessionMaxAge + 60);
    ExtdbParam params[] = {{made.c_str(), -5}, {id, 0}};
    ASSERT_EQ(EXTDBexternQueryString(nullptr, EXTDBgetConnection("Workfile"),
                                     "UPDATE \"Sessions\" SET \"LastUse\" = ? WHERE \"SessionID\" = ?",
                                     params, 2, nullptr, nullptr, nullptr),
              0);
    std::string cookie = std::string("session=") + id;
    Request r({{"Cookie", cookie.c_str()}});
    svc_setSessionThread(id, 3);
    EXPECT_EQ(svc_getSessionId(&r.record, nullptr), 1) << "a minute is left";
    made = std::to_string(now - kSessionMaxAge - 5);
    // Assigning to made may have moved its characters, so the parameter has to take the pointer
    // again. The second parameter, the id, is unchanged.
    params[0] = {made.c_str(), -5};
    // LifeTime goes back to the full span together with LastUse, whatever the use above did to the
    // row. The two then describe a session that ended five seconds ago.
    ASSERT_EQ(EXTDBexternQueryString(nullptr, EXTDBgetConnection("Workfile"),
                                     "UPDATE \"Sessions\" SET \"LastUse\" = ?, \"LifeTime\" = 1209600 WHERE "
                                     "\"SessionID\" = ?",
                                     params, 2, nullptr, nullptr, nullptr),
              0);
    // If one of these uses, or setting the user after them, gave the session a new end, the check
    // below would return 1 instead of -1.
    for (int use = 0; use < 3; ++use)
        svc_setSessionThread(id, use);
    svc_setSessionUser(id, "anna");
    EXPECT_EQ(svc_getSessionId(&r.record, nullptr), -1) << "used, but made longer ago than its Max-Age";
}

TEST_F(WebSessions, SessionThreadAndCookieTexts) {
    char id[33];
    ASSERT_EQ(svc_createSession(id), 1);
    EXPECT_EQ(svc_getSessionThread(id), 0);
    svc_setSessionThread(id, 7);
    EXPECT_EQ(svc_getSessionThread(id), 7);
    char* c = svc_makeSessionCookie(id, kSessionMaxAge);
    EXPECT_EQ(std::string(c),
              std::string("session=") + id + "; Max-Age=1209600; HttpOnly; SameSite=Strict; Path=/");
    Free(c);
    // Without an id the cookie has an empty value and Max-Age=0, which makes a browser drop the
    // one it holds.
    c = svc_makeSessionCookie(nullptr, 0);
    EXPECT_STREQ(c, "session=; Max-Age=0; HttpOnly; SameSite=Strict; Path=/");
    Free(c);
    svc_deleteSession(id);
    // The lower-case header name must be found too. The result -1 means a session cookie was sent
    // but names no valid session, while 0, checked next, means there was no session cookie at all.
    Request r({{"cookie", (std::string("session=") + id).c_str()}});
    EXPECT_EQ(svc_getSessionId(&r.record, nullptr), -1);
    Request none({{"Cookie", "a=1"}});
    EXPECT_EQ(svc_getSessionId(&none.record, nullptr), 0);
}

TEST_F(WebSessions, LoginCheckUsesTheStoredDigest) {
    // Here 0 means accepted and 1 rejected, the reverse of svc_authenticateRequest. The stored
    // name is "anna", so this also shows that the case of a user name does not matter.
    EXPECT_EQ(svc_checkLogin("ANNA", "geheim's;\"1 &+%"), 0);
    EXPECT_EQ(svc_checkLogin("anna", "geheim"), 1);
    EXPECT_EQ(svc_checkLogin("carl", ""), 1) << "no stored password";
    EXPECT_EQ(svc_checkLogin("niemand", "x"), 1);
    EXPECT_EQ(svc_checkLogin("' OR '1'='1", "x"), 1);
}

// The brake on guessing, with the clock in the test's hand: four failures lock nothing, then each failure
// locks for twice as long as the one before, up to five minutes; a success clears the count.
TEST(LoginThrottle, FailuresInARowLockForLongerAndLonger) {
    using namespace std::chrono;
    // A throttle of its own, so the failures counted here lock nobody in the other tests. Passing
    // the time in lets the test cross seconds and minutes without waiting.
    LoginThrottle t(4);
    auto now = LoginThrottle::Clock::now();
    for (int i = 0; i < 4; ++i)
        t.failed("anna", now);
    EXPECT_EQ(t.lockedFor("anna", now), 0);
    t.failed("anna", now);
    EXPECT_EQ(t.lockedFor("anna", now), 1);
    EXPECT_EQ(t.lockedFor("anna", now + milliseconds(1001)), 0);
    EXPECT_EQ(t.lockedFor("bert", now), 0) << "another key";
    t.failed("anna", now);
    EXPECT_EQ(t.lockedFor("anna", now), 2);
    // Failure 5 locks for 1 second, failure 6 for 2, and doubling on gives 256 at failure 13. The
    // next step would be 512, so from failure 14 on the limit of 300 seconds holds.
    for (int i = 0; i < 20; ++i)
        t.failed("anna", now);
    EXPECT_EQ(t.lockedFor("anna", now), 300);
    t.succeeded("anna");
    EXPECT_EQ(t.lockedFor("anna", now), 0);
    for (int i = 0; i < 5; ++i)
        t.failed("carl", now);
    // Counted on from before, this would be the sixth failure and lock for 2 seconds. As the first
    // of a new count it locks nothing.
    t.failed("carl", now + minutes(16)); // a quarter of an hour later the count starts again
    EXPECT_EQ(t.lockedFor("carl", now + minutes(16)), 0);
}

// Every check runs the key derivation once: for an unknown name and a name without a password as well, so
// that the time of the answer does not tell names apart; a password accepted a moment ago is not derived
// again, and the same rejected one checked twice for one request is derived once.
TEST_F(WebSessions, EveryPasswordCheckRunsTheDerivationOnce) {
    // The order of the cases matters: the repeated rejection and the remembered password cost no
    // derivation only because the case before each has just paid for it. An empty user name is
    // turned away without one.
    struct Case {
        const char* user;
        const char* password;
        int result;
        unsigned long derivations;
    } cases[] = {
        {"niemand", "x", 1, 1},   {"carl", "x", 1, 1},
        {"BERT", "falsch", 1, 1}, {"BERT", "falsch", 1, 0}, // the same rejection again on this thread
        {"BERT", "bert", 0, 1},   {"bert", "bert", 0, 0},   // remembered
        {"", "x", 1, 0},
    };
    for (const Case& c : cases) {
        // The counter runs on through the whole process, so the test compares its growth and not
        // its value.
        unsigned long before = svc_loginHashes();
        EXPECT_EQ(svc_checkLogin(c.user, c.password), c.result) << c.user << " " << c.password;
        EXPECT_EQ(svc_loginHashes() - before, c.derivations) << c.user << " " << c.password;
    }
    // Clears BERT's count, so that the wrong passwords tried here do not lock him in a later test.
    svc_userThrottle().succeeded(svc_userKey("BERT"));
}

// Guessing over HTTP (the server's handlers are the plug-in's, with a brake of their own): after five wrong
// passwords the user is refused with 429 and Retry-After, also with the right password, the refusal held for a
// second; the login runs outside the core lock, so a held lock does not hold it up.
TEST_F(WebSessions, RepeatedFailuresAreThrottledAndTheCheckTakesNoCoreLock) {
    // Wraps a text in single quotes for the shell. A quote inside closes the quoting, adds an
    // escaped quote and opens it again, so geheim's becomes 'geheim'\''s'.
    auto quoted = [](const std::string& s) {
        std::string q = "'";
        for (char c : s)
            q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    };
    // Returns the response headers and drops the body. The time limit turns a login that hangs
    // into an empty answer, which fails the check instead of blocking the test for good. The fixed
    // sender address makes the logins of this test come from one client.
    auto login = [&](const std::string& user, const std::string& password) {
        return shell("curl -s -m 20 -o /dev/null -D - --interface 127.0.0.3 --data-urlencode " +
                     quoted("uname=" + user) + " --data-urlencode " + quoted("psw=" + password) + " '" +
                     base() + "/api-auth/login'");
    };
    {
        // The handler runs in this same process, so if the login needed the lock it would wait
        // until curl gave up.
        CoreLock held;
        EXPECT_EQ(login("BERT", "bert").rfind("HTTP/1.1 200 ", 0), 0u) << "answered while the lock is held";
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(login("BERT", "falsch").rfind("HTTP/1.1 403 ", 0), 0u) << i;
    // The right password has to follow the fifth failure at once, while the user is still locked.
    // The bound of 950 milliseconds below leaves some room under the full second for the timing.
    auto asked = std::chrono::steady_clock::now();
    std::string locked = login("BERT", "bert");
    // The refusal is held, so a client that ignores Retry-After cannot ask thousands of times a second.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(950));
    EXPECT_EQ(locked.rfind("HTTP/1.1 429 ", 0), 0u) << locked;
    EXPECT_NE(locked.find("Retry-After: "), std::string::npos) << locked;
    EXPECT_EQ(locked.find("Set-Cookie"), std::string::npos);
    // The sender address is the same as for BERT's failures, so this shows that they locked the
    // user and not the address.
    EXPECT_EQ(login("anna", "geheim's;\"1 &+%").rfind("HTTP/1.1 200 ", 0), 0u) << "another user from there";
}

TEST_F(WebSessions, AuthenticationByBasicHeaderAndFields) {
    takeOutput();
    std::string good = basic("BERT:bert"), bad = basic("BERT:falsch"), empty = basic("BERT");
    char user[100] = "", password[100] = "";
    Request byHeader({{"Authorization", good.c_str()}});
    EXPECT_EQ(svc_authenticateRequest(testdb::ctx(), &byHeader.record, user, password), 1);
    EXPECT_STREQ(user, "BERT");
    EXPECT_NE(takeOutput().find("Auth:BERT:********\n"), std::string::npos);
    Request wrong({{"Authorization", bad.c_str()}});
    // A rejected login must also empty both buffers, or the caller would go on with BERT, left
    // there by the call before.
    EXPECT_EQ(svc_authenticateRequest(testdb::ctx(), &wrong.record, user, password), 0);
    EXPECT_STREQ(user, "");
    EXPECT_STREQ(password, "");
    Request noPassword({{"Authorization", empty.c_str()}});
    // The result is left aside here. What counts is the console line, which has no masked part
    // when the header brought no password.
    svc_authenticateRequest(testdb::ctx(), &noPassword.record, user, password);
    std::string out = takeOutput();
    EXPECT_NE(out.find("Auth:BERT\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("falsch"), std::string::npos);
    // Without a header the fields the handler took from its query are checked.
    Request plain({});
    std::strcpy(user, "anna");
    std::strcpy(password, "geheim's;\"1 &+%");
    EXPECT_EQ(svc_authenticateRequest(testdb::ctx(), &plain.record, user, password), 1);
    std::strcpy(password, "nein");
    EXPECT_EQ(svc_authenticateRequest(testdb::ctx(), &plain.record, user, password), 0);
    EXPECT_STREQ(user, "");
    // Even a valid header is refused when there are no buffers to receive the user and password.
    EXPECT_EQ(svc_authenticateRequest(testdb::ctx(), &byHeader.record, nullptr, nullptr), 0);
}

TEST_F(WebSessions, RequestUserBecomesTheLoginAndNobodyWithoutValidCredentials) {
    auto login = [] {
        char buf[200];
        DBgetLogin(testdb::ctx(), buf, sizeof buf);
        return std::string(buf);
    };
    CoreLock lock;
    std::string good = basic("BERT:bert"), bad = basic("anna:falsch");
    Request byHeader({{"Authorization", good.c_str()}});
    svc_loginRequestUser(testdb::ctx(), &byHeader.record, nullptr, nullptr);
    EXPECT_EQ(login(), "BERT");
    Request wrong({{"Authorization", bad.c_str()}});
    svc_loginRequestUser(testdb::ctx(), &wrong.record, nullptr, nullptr);
    EXPECT_EQ(login(), "*") << "a rejected login keeps no earlier user";
    // Logs BERT in again first, so that the anonymous request has an earlier user to clear.
    // Otherwise the login would be "*" already and the check would prove nothing.
    svc_loginRequestUser(testdb::ctx(), &byHeader.record, nullptr, nullptr);
    Request anonymous({});
    svc_loginRequestUser(testdb::ctx(), &anonymous.record, nullptr, nullptr);
    EXPECT_EQ(login(), "*") << "no credentials: nobody, not the server's account";
    char id[33];
    ASSERT_EQ(svc_createSession(id), 1);
    svc_setSessionUser(id, "anna");
    std::string cookie = std::string("session=") + id;
    Request bySession({{"Cookie", cookie.c_str()}});
    char user[100] = "", password[100] = "";
    // The session's user becomes the login without a password, and the name is also written to the
    // caller's buffer.
    svc_loginRequestUser(testdb::ctx(), &bySession.record, user, password);
    EXPECT_EQ(login(), "anna");
    EXPECT_STREQ(user, "anna");
    // The login belongs to the context that the tests share, so it is set back to nobody.
    DBsetLogin(testdb::ctx(), "*", "");
}

TEST_F(WebSessions, RightsOfProceduresServicesAndRestPaths) {
    WorkFile* ctx = testdb::ctx();
    // The calls run while the array is being filled, before the first comparison, so what names
    // the case in a failure message. For instance, anna gets 2 for the REST path because her
    // groups give 1 and 2 and the higher counts, while carl has only the 1 of "Web".
    struct Case {
        const char* what;
        int got;
        int expected;
    } cases[] = {
        {"procedure of the group", svc_checkProcedureRight("zeigeplan", ctx, "ANNA"), 1},
        {"extended right", svc_checkProcedureRight("Speichern", ctx, "anna"), 2},
        {"a row that denies", svc_checkProcedureRight("Speichern", ctx, "BERT"), 0},
        {"no row for the user", svc_checkProcedureRight("ZeigePlan", ctx, "BERT"), 0},
        {"unknown procedure", svc_checkProcedureRight("Loeschen", ctx, "anna"), 0},
        {"empty cells never match", svc_checkProcedureRight("", ctx, "BERT"), 0},
        {"injection is a name", svc_checkProcedureRight("x' OR '1'='1", ctx, "anna"), 0},
        {"service", svc_checkServiceRight("GETMAP", "Stadtplan", ctx, "carl"), 2},
        {"service of another kind", svc_checkServiceRight("GETFEATUREINFO", "Stadtplan", ctx, "carl"), 0},
        {"REST highest of all rows", svc_checkRestRight("r", ctx, "anna", "objekt", "lesen"), 2},
        {"REST one row", svc_checkRestRight("r", ctx, "carl", "objekt", "lesen"), 1},
        {"REST without second parameter", svc_checkRestRight("r", ctx, "anna", "objekt", nullptr), 0},
        {"REST other path", svc_checkRestRight("r", ctx, "anna", "objekt", "schreiben"), 0},
    };
    for (const Case& k : cases) EXPECT_EQ(k.got, k.expected) << k.what;
    // With no user given the check falls back to the context's login, so anna is logged in for
    // this one call and out again after it.
    DBsetLogin(ctx, "anna", "");
    EXPECT_EQ(svc_checkProcedureRight("Speichern", ctx, nullptr), 2) << "the session's login";
    DBsetLogin(ctx, "*", "");
    takeOutput();
    // The messages on rights are checked with the verbose echo on. The flag is set for these two
    // calls alone, and the output is emptied before them so that the search sees only their text.
    setEcho(getEcho(ctx) | ECHO_VERBOSE, ctx);
    svc_checkProcedureRight("Loeschen", ctx, "anna");
    svc_checkServiceRight("GETMAP", "Stadtplan", ctx, "carl");
    setEcho(getEcho(ctx) & ~static_cast<uint32_t>(ECHO_VERBOSE), ctx);
    std::string out = takeOutput();
    EXPECT_NE(out.find("Procedure <Loeschen> verboten\n"), std::string::npos) << out;
    EXPECT_NE(out.find("GETMAP <Stadtplan> Erlaubt mit Parameter\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Password"), std::string::npos) << "the rights query reads no passwords";
}

} // namespace
