// The session store, the login check, the authentication of a request and the rights checks (sessions.h).
//
// A session row: created by svc_createSession with the user "*" -> its user set at a login
// (svc_setSessionUser) -> deleted at logout (svc_deleteSession), or when a request finds it past its end
// (svc_getSessionId). LastUse is the wall clock in seconds at creation and at every change; LifeTime the
// seconds left from LastUse, so LastUse + LifeTime is the fixed end: creation plus kSessionMaxAge.
//
// Every database failure is silent: session reads give 0, -1 or none, writes are skipped, rights give 0,
// logins are rejected. These routines take no lock and touch no work-file data, except svc_loginRequestUser,
// whose caller holds the core lock.
#include "sessions.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "httplib.h"
#include "login_throttle.h"
#include "request_helpers.h"
#include "web_context.h"

namespace webgate {

namespace {

constexpr const char* kWorkfile = "Workfile";
constexpr const char* kAccessDb = "AccessDB";
constexpr int16_t kSqlBigint = -5;

const char* const kCreateSessions =
    "CREATE TABLE \"Sessions\"(\"SessionID\" TEXT PRIMARY KEY NOT NULL, \"User\" TEXT NOT NULL, "
    "\"LastUse\" BIGINT NOT NULL, \"LifeTime\" BIGINT NOT NULL, \"Thread\" INTEGER)";

struct Results {
    char*** rows = nullptr;
    int count = 0;
    int columns = 0;
    ~Results() { EXTDBfreeResults(rows, count, columns); }
    const char* at(int r, int c) const { return rows && r < count && c < columns ? rows[r][c] : nullptr; }
};

std::string nowText() {
    return std::to_string(static_cast<long long>(std::time(nullptr)));
}

int run(ExtdbConnection* c, const char* sql, const std::vector<ExtdbParam>& params, Results* r = nullptr) {
    Results scratch;
    Results& out = r ? *r : scratch;
    return EXTDBexternQueryString(nullptr, c, sql, params.data(), static_cast<int>(params.size()), &out.rows,
                                  &out.count, &out.columns);
}

// Runs a statement on "Sessions"; when it fails the table may be missing: it is created and the statement
// runs once more.
int runOnSessions(ExtdbConnection* c, const char* sql, const std::vector<ExtdbParam>& params, Results* r = nullptr) {
    if (run(c, sql, params, r) == 0) return 0;
    EXTDBexternDbExec(nullptr, c, kCreateSessions);
    if (r) {
        EXTDBfreeResults(r->rows, r->count, r->columns);
        *r = Results{};
    }
    return run(c, sql, params, r);
}

bool granted(const char* v) {
    return v && std::strtol(v, nullptr, 10) != 0;
}

void copyField(char* field, const std::string& value) {
    if (field) std::snprintf(field, 100, "%s", value.c_str());
}

void clearField(char* field) {
    if (field) explicit_bzero(field, 100);
}

// The value of the cookie "session" in a Cookie header: a quoted value is preferred over a plain one, and
// only a cookie of exactly that name counts (not "xsession").
std::string sessionCookie(const char* header) {
    std::string plain, quoted;
    bool havePlain = false, haveQuoted = false;
    const char* p = header;
    while (p && *p) {
        while (*p == ' ' || *p == ';' || *p == '\t') ++p;
        const char* end = std::strchr(p, ';');
        std::string item(p, end ? static_cast<std::size_t>(end - p) : std::strlen(p));
        p = end ? end + 1 : nullptr;
        std::size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        std::string name = item.substr(0, eq);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (strcasecmp(name.c_str(), "session") != 0) continue;
        std::string value = item.substr(eq + 1);
        while (!value.empty() && value.back() == ' ') value.pop_back();
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            if (!haveQuoted) quoted = value.substr(1, value.size() - 2);
            haveQuoted = true;
        } else if (!havePlain) {
            plain = value;
            havePlain = true;
        }
    }
    if (haveQuoted) return quoted;
    if (havePlain) return plain;
    return std::string(1, '\0');  // no such cookie
}

struct BasicCredentials {
    bool present = false;  // a header value with a blank
    std::string user, password;
    ~BasicCredentials() {
        if (!password.empty()) explicit_bzero(password.data(), password.size());
    }
};

// The text after the first blank of an "Authorization" value, base64-decoded (at most 100 characters),
// with quotes and line breaks blanked, split at its first ':'. The console shows the user, never the
// password.
void decodeBasic(WorkFile* ctx, const char* header, BasicCredentials& out, bool show = true) {
    const char* blank = header ? std::strchr(header, ' ') : nullptr;
    if (!blank) return;
    out.present = true;
    char* text = svc_base64Decode(blank + 1, 100);
    if (!text) return;
    svc_blankQuotesAndNewlines(text);
    std::string s = text;
    explicit_bzero(text, std::strlen(text));
    Free(text);
    std::size_t colon = s.find(':');
    out.user = s.substr(0, colon).substr(0, 99);
    out.password = colon == std::string::npos ? "" : s.substr(colon + 1).substr(0, 99);
    explicit_bzero(s.data(), s.size());
    if (show)
        IOwprintf(DBgetIOpipes(ctx), "Auth:%s%s\n", out.user.c_str(),
                  out.password.empty() ? "" : ":********");
}

} // namespace

bool svc_decodeBasicAuth(WorkFile* ctx, const char* header, std::string& user, std::string& password) {
    BasicCredentials basic;
    decodeBasic(ctx, header, basic);
    user = basic.user;
    password = basic.password;
    return basic.present;
}

namespace {

std::string loginOf(WorkFile* ctx, const char* user) {
    if (user) return user;
    char login[200] = "";
    DBgetLogin(ctx, login, sizeof login);
    return login;
}

int rightOf(const Results& r, int row) {
    if (!granted(r.at(row, 1))) return 0;
    return granted(r.at(row, 2)) ? 2 : 1;
}

// The rows of the groups' rights that are relevant: ServiceName, KindEntry (none: any) and for REST the two
// parameters equal to the given texts, ignoring case. Columns: user, HasRight, HasExtRight.
bool relevantRights(WorkFile* ctx, ExtdbConnection* c, const char* kind, const char* name, const char* first,
                    const char* second, Results& r) {
    std::string sql =
        "SELECT \"Users\".\"User\", \"UserWMSRights\".\"HasRight\", \"UserWMSRights\".\"HasExtRight\" FROM "
        "(\"Users\" INNER JOIN \"UserGroups\" ON \"Users\".\"User\" = \"UserGroups\".\"UserName\") INNER JOIN "
        "\"UserWMSRights\" ON \"UserGroups\".\"GroupName\" = \"UserWMSRights\".\"GroupName\" WHERE "
        "UPPER(\"UserWMSRights\".\"ServiceName\") = UPPER(?)";
    std::vector<ExtdbParam> params = {{name, 0}};
    if (kind) {
        sql += " AND UPPER(\"UserWMSRights\".\"KindEntry\") = UPPER(?)";
        params.push_back({kind, 0});
    }
    if (first) {
        sql += " AND UPPER(\"UserWMSRights\".\"Param1\") = UPPER(?) AND UPPER(\"UserWMSRights\".\"Param2\") = UPPER(?)";
        params.push_back({first, 0});
        params.push_back({second, 0});
    }
    if (getEcho(ctx) & ECHO_VERBOSE) IOwprintf(DBgetIOpipes(ctx), "%s\n", sql.c_str());
    return run(c, sql.c_str(), params, &r) == 0;
}

// The procedure and service checks: the first relevant row of the user gives the right.
int firstRight(WorkFile* ctx, const char* kind, const char* name, const char* user, bool procedure) {
    ExtdbConnection* c = EXTDBgetConnection(kAccessDb);
    if (!c) return 0;
    std::string who = loginOf(ctx, user);
    bool verbose = getEcho(ctx) & ECHO_VERBOSE;
    Results r;
    // An empty name matches no row: empty cells never grant.
    bool ok = name && *name && relevantRights(ctx, c, kind, name, nullptr, nullptr, r);
    if (name && *name && !ok) return 0;
    if (!ok || r.count == 0) {
        if (verbose) {
            if (procedure) IOwprintf(DBgetIOpipes(ctx), "Procedure <%s> verboten\n", name ? name : "");
            else IOwprintf(DBgetIOpipes(ctx), "%s <%s> verboten\n", kind, name ? name : "");
        }
        return 0;
    }
    int value = 0;
    for (int i = 0; i < r.count; ++i) {
        const char* u = r.at(i, 0);
        if (u && *u && strcasecmp(u, who.c_str()) == 0) {
            value = rightOf(r, i);
            break;
        }
    }
    if (verbose) {
        const char* verdict = value ? "Erlaubt" : "Verboten";
        const char* ext = value == 2 ? "mit" : "ohne";
        if (procedure) IOwprintf(DBgetIOpipes(ctx), "Procedure <%s> %s %s Parameter\n", name, verdict, ext);
        else IOwprintf(DBgetIOpipes(ctx), "%s <%s> %s %s Parameter\n", kind, name, verdict, ext);
    }
    return value;
}

} // namespace

bool svc_isSessionId(const char* text) {
    if (!text || std::strlen(text) != kSessionIdLength) return false;
    for (const char* p = text; *p; ++p)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
}

int svc_createSession(char* id) {
    unsigned char bytes[16];
    if (!id || RAND_bytes(bytes, sizeof bytes) != 1) return 0;
    for (int i = 0; i < 16; ++i) std::snprintf(id + 2 * i, 3, "%02x", bytes[i]);
    ExtdbConnection* c = EXTDBgetConnection(kWorkfile);
    if (!c) return 1;
    std::string now = nowText(), life = std::to_string(kSessionMaxAge);
    if (runOnSessions(c,
                      "INSERT INTO \"Sessions\"(\"SessionID\", \"User\", \"LastUse\", \"LifeTime\", \"Thread\") "
                      "VALUES (?, '*', ?, ?, 0)",
                      {{id, 0}, {now.c_str(), kSqlBigint}, {life.c_str(), kSqlBigint}}) != 0) {
        id[0] = '\0';
        return 0;
    }
    return 1;
}

int svc_getSessionId(const HttpRequest* request, char* id) {
    if (id) id[0] = '\0';
    const char* header = request ? hpairnode_get_ignore_case(request->header, "Cookie") : nullptr;
    if (!header) return 0;
    std::string value = sessionCookie(header);
    if (value.size() == 1 && value[0] == '\0') return 0;
    for (char& ch : value) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!svc_isSessionId(value.c_str())) return -1;
    ExtdbConnection* c = EXTDBgetConnection(kWorkfile);
    if (!c) return -1;
    Results r;
    if (runOnSessions(c, "SELECT \"SessionID\", \"LastUse\", \"LifeTime\" FROM \"Sessions\" WHERE \"SessionID\" = ?",
                      {{value.c_str(), 0}}, &r) != 0 ||
        r.count == 0)
        return -1;
    const char* stored = r.at(0, 0);
    if (!stored || std::strlen(stored) != kSessionIdLength ||
        CRYPTO_memcmp(stored, value.data(), kSessionIdLength) != 0)
        return -1;
    long long lastUse = r.at(0, 1) ? std::atoll(r.at(0, 1)) : 0;
    long long lifeTime = r.at(0, 2) ? std::atoll(r.at(0, 2)) : 0;
    long long now = static_cast<long long>(std::time(nullptr));
    if (lifeTime > kSessionMaxAge) lifeTime = kSessionMaxAge;
    if (now - lastUse > lifeTime) {
        svc_deleteSession(value.c_str());
        return -1;
    }
    if (id) std::memcpy(id, value.c_str(), kSessionIdLength + 1);
    return 1;
}

// A change moves LastUse on and takes the time since the last one off LifeTime, so LastUse + LifeTime stays
// the moment the session was made plus its lifetime: use never renews a session past it.
void svc_setSessionUser(const char* id, const char* user) {
    ExtdbConnection* c = EXTDBgetConnection(kWorkfile);
    if (!c || !svc_isSessionId(id) || !user) return;
    std::string now = nowText();
    runOnSessions(c,
                  "UPDATE \"Sessions\" SET \"User\" = ?, \"LifeTime\" = \"LifeTime\" - (? - \"LastUse\"), "
                  "\"LastUse\" = ? WHERE \"SessionID\" = ?",
                  {{user, 0}, {now.c_str(), kSqlBigint}, {now.c_str(), kSqlBigint}, {id, 0}});
}

void svc_setSessionThread(const char* id, long thread) {
    ExtdbConnection* c = EXTDBgetConnection(kWorkfile);
    if (!c || !svc_isSessionId(id)) return;
    std::string now = nowText(), t = std::to_string(thread);
    runOnSessions(c,
                  "UPDATE \"Sessions\" SET \"Thread\" = ?, \"LifeTime\" = \"LifeTime\" - (? - \"LastUse\"), "
                  "\"LastUse\" = ? WHERE \"SessionID\" = ?",
                  {{t.c_str(), 4}, {now.c_str(), kSqlBigint}, {now.c_str(), kSqlBigint}, {id, 0}});
}

char* svc_getSessionUser(const char* id) {
    ExtdbConnection* c = EXTDBgetConnection(kWorkfile);
    if (!c || !svc_isSessionId(id)) return nullptr;
    Results r;
    if (runOnSessions(c, "SELECT \"User\" FROM \"Sessions\" WHERE \"SessionID\" = ?", {{id, 0}}, &r) != 0) return nullptr;
    const char* user = r.at(0, 0);
    if (!user || !*user || std::strcmp(user, "*") == 0) return nullptr;
    return SYSstrdup(user);
}

long svc_getSessionThread(const char* id) {
    ExtdbConnection* c = EXTDBgetConnection(kWorkfile);
    if (!c || !svc_isSessionId(id)) return 0;
    Results r;
    if (runOnSessions(c, "SELECT \"Thread\" FROM \"Sessions\" WHERE \"SessionID\" = ?", {{id, 0}}, &r) != 0) return 0;
    return r.at(0, 0) ? std::atol(r.at(0, 0)) : 0;
}

void svc_deleteSession(const char* id) {
    ExtdbConnection* c = EXTDBgetConnection(kWorkfile);
    if (!c || !svc_isSessionId(id)) return;
    runOnSessions(c, "DELETE FROM \"Sessions\" WHERE \"SessionID\" = ?", {{id, 0}});
}

char* svc_makeSessionCookie(const char* id, int maxAge) {
    auto* text = static_cast<char*>(Malloc(128));
    if (!text) return nullptr;
    if (!id || !*id)
        std::snprintf(text, 128, "session=; Max-Age=0; HttpOnly; SameSite=Strict; Path=/");
    else
        std::snprintf(text, 128, "session=%s; Max-Age=%i; HttpOnly; SameSite=Strict; Path=/", id, maxAge);
    return text;
}

int svc_checkLogin(const char* user, const char* password) {
    return svc_checkLoginThrottled(user, password) == LoginCheck::Accepted ? 0 : 1;
}

namespace {

int authenticate(WorkFile* ctx, const HttpRequest* request, char* user, char* password, bool show);

} // namespace

int svc_authenticateRequest(WorkFile* ctx, const HttpRequest* request, char* user, char* password) {
    return authenticate(ctx, request, user, password, true);
}

void svc_checkLoginEarly(WorkFile* ctx, const HttpRequest* request, const char* user, const char* password) {
    char u[100] = "", p[100] = "";
    std::snprintf(u, sizeof u, "%s", user ? user : "");
    std::snprintf(p, sizeof p, "%s", password ? password : "");
    authenticate(ctx, request, u, p, false);
    explicit_bzero(p, sizeof p);
}

namespace {

int authenticate(WorkFile* ctx, const HttpRequest* request, char* user, char* password, bool show) {
    const char* auth = request ? hpairnode_get_ignore_case(request->header, "Authorization") : nullptr;
    char id[kSessionIdLength + 1];
    int session = svc_getSessionId(request, id);
    bool fields = user && password;
    if (session > 0) {
        if (!user) return 0;
        char* name = svc_getSessionUser(id);
        if (!name) return 0;
        copyField(user, name);
        Free(name);
        return 1;
    }
    BasicCredentials basic;
    if (session == 0 && auth) decodeBasic(ctx, auth, basic, show);
    if (!basic.present) {
        if (!fields) return 0;
        if (svc_checkLogin(user, password) == 0) return 1;
        clearField(user);
        clearField(password);
        return 0;
    }
    if (!fields) return 0;
    copyField(user, basic.user);
    copyField(password, basic.password);
    if (svc_checkLogin(user, password) == 0) return 1;
    clearField(user);
    clearField(password);
    return 0;
}

} // namespace

void svc_loginRequestUser(WorkFile* ctx, const HttpRequest* request, char* user, char* password) {
    const char* auth = request ? hpairnode_get_ignore_case(request->header, "Authorization") : nullptr;
    char id[kSessionIdLength + 1];
    int session = svc_getSessionId(request, id);
    bool fields = user && password;
    if (session > 0) {
        if (char* name = svc_getSessionUser(id)) {
            DBsetLogin(ctx, name, "");
            copyField(user, name);
            Free(name);
            return;
        }
        clearField(user);
        clearField(password);
        DBsetLogin(ctx, "*", "");
        return;
    }
    BasicCredentials basic;
    if (session == 0 && auth) decodeBasic(ctx, auth, basic);
    if (!basic.present) {
        if (fields && svc_checkLogin(user, password) == 0) {
            DBsetLogin(ctx, user, "");
            return;
        }
        clearField(user);
        clearField(password);
        DBsetLogin(ctx, "*", "");
        return;
    }
    if (fields) {
        copyField(user, basic.user);
        copyField(password, basic.password);
        if (svc_checkLogin(user, password) != 0) {
            clearField(user);
            clearField(password);
            DBsetLogin(ctx, "*", "");
            return;
        }
    }
    // Checked once (svc_checkLogin remembers an accepted password): the caller holds the core lock.
    DBsetLogin(ctx,
               fields || svc_checkLogin(basic.user.c_str(), basic.password.c_str()) == 0 ? basic.user.c_str()
                                                                                         : "*",
               "");
}

int svc_checkProcedureRight(const char* procedure, WorkFile* ctx, const char* user) {
    return firstRight(ctx, "PROCEDURE", procedure, user, true);
}

int svc_checkServiceRight(const char* kind, const char* service, WorkFile* ctx, const char* user) {
    return firstRight(ctx, kind ? kind : "", service, user, false);
}

int svc_checkRestRight(const char* name, WorkFile* ctx, const char* user, const char* first, const char* second) {
    ExtdbConnection* c = EXTDBgetConnection(kAccessDb);
    if (!c || !second || !*second || !first || !*first) return 0;
    std::string who = loginOf(ctx, user);
    Results r;
    // The kind of a REST row is not looked at: ServiceName and the two parameters decide.
    if (!relevantRights(ctx, c, nullptr, "REST", first, second, r)) return 0;
    int value = 0;
    for (int i = 0; i < r.count; ++i) {
        const char* u = r.at(i, 0);
        if (u && *u && strcasecmp(u, who.c_str()) == 0) value = std::max(value, rightOf(r, i));
    }
    IOwprintf(DBgetIOpipes(ctx), "Procedure <%s> %s %s Parameter\n", name ? name : "", value ? "Erlaubt" : "Verboten",
              value == 2 ? "mit" : "ohne");
    return value;
}

} // namespace webgate
