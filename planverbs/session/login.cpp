// Login, Logout and CheckUser: the session's login name and the rights of its groups, kept in the tables
// Users, UserGroups and UserRights of the external connection "AccessDB".
//
// "Login /TYP/DAV" connects a WebDAV share through the core (a PROPFIND with the credentials), "Logout
// /TYP/DAV" cancels it.
//
// Passwords are compared with their stored salted digests only, never printed, and wiped from buffers after
// use. Every name, kind and entry reaches the database as a bound parameter; the table and column names are
// quoted identifiers, since "User" is a reserved word in SQL. User names compare without case, here as in
// the group lookups. Without "AccessDB" everything is allowed; a rights query that fails forbids.
#include "session/login.h"

#include "httpclient.h"

#include "support/login_check.h"

#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace planverbs::login {

namespace {

constexpr const char* kAccessDb = "AccessDB";

// Owns the rows of one query: the query fills the three fields through their addresses, and the
// destructor hands them back on whichever return is taken. at() checks the column but not the row,
// so r must stay below count.
struct Results {
    char*** rows = nullptr;
    int count = 0;
    int columns = 0;
    ~Results() { EXTDBfreeResults(rows, count, columns); }
    const char* at(int r, int c) const { return c < columns ? rows[r][c] : nullptr; }
};

// Rights arrive as text. Null, an empty text, "0" and a text that does not begin with a number are
// no grant; "1" and "-1" are.
bool granted(const char* v) {
    return v && std::strtol(v, nullptr, 10) != 0;
}

// explicit_bzero is used because a plain memset before the clear could be removed by the
// optimizer. It has to come before clear(), after which size() is 0.
void wipe(std::string& s) {
    if (!s.empty()) explicit_bzero(s.data(), s.size());
    s.clear();
}

void wipe(char* buf, std::size_t n) {
    explicit_bzero(buf, n);
}

// A value switch given as "NAME/value" or "/NAME/value".
const char* switchValue(int argc, char** argv, const char* name) {
    // The result points into argv and is not a copy. "USER/meier" gives "meier", "USER/" gives an
    // empty text, and a missing switch gives null, which makes callers fall back to a prompt or a
    // default. The first match wins.
    std::size_t n = std::strlen(name);
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        if (*w == '/') ++w;
        // The slash must follow the name directly, so "USERNAME/x" is not taken for USER. Equal
        // first n characters guarantee that w[n] can be read.
        if (SYSstrncasecmp(w, name, n) == 0 && w[n] == '/') return w + n + 1;
    }
    return nullptr;
}

// Tells switches from plain arguments for CheckUser: "/RETURN" and "USER/meier" are switches,
// "Open As/Copy" is not, because a blank stands before the slash. A null word counts as a switch
// and so ends the plain arguments.
bool isSwitchWord(const char* w) {
    if (!w) return true;
    if (*w == '/') return true;
    const char* slash = std::strchr(w, '/');
    if (!slash) return false;
    for (const char* p = w; p < slash; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
    return slash > w;
}

std::string systemUserName() {
    char buf[1024];
    passwd pw{};
    passwd* found = nullptr;
    // Takes the name of the effective user. pw_name points into buf, so it is copied before the
    // function returns; a failed lookup gives an empty name, which Login treats as a failed login.
    if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name) {
        std::string n = found->pw_name;
        return n.substr(0, 100);
    }
    return "";
}

// Reads one answer line after a prompt message; the password line without echo.
std::string ask(WorkFile* ctx, int message, int size, bool secret) {
    SYSmessageEx(ctx, "Login", message, MSG_REPORT, nullptr);
    // One zero byte beyond size ends the text even when the answer fills the whole length.
    std::vector<char> buf(static_cast<std::size_t>(size) + 1, '\0');
    // The password is hidden on the screen as well; the shares, read without echo too, are no secret there.
    if (secret && message == 3) IOnextAnswerKind(ctx, "secret");
    int n = secret ? IOgetTextNoEcho(ctx, buf.data(), size) : IOgetText(ctx, buf.data(), size);
    std::string s = n < 0 ? std::string() : std::string(buf.data());
    // The buffer is wiped after the copy for each kind of answer. The returned string is not, so a
    // caller that asked for a password has to wipe that itself.
    wipe(buf.data(), buf.size());
    return s;
}

// Sets the login name to "*", which replaces the previous name: a failed attempt does not leave
// the session with its earlier user.
void loginFailed(WorkFile* ctx) {
    DBsetLogin(ctx, "*", "");
    SYSmessageEx(ctx, "Login", 5, MSG_ERROR, nullptr);
}

void loginDone(WorkFile* ctx, const std::string& name) {
    DBsetLogin(ctx, name.c_str(), "");
    SYSmessageEx(ctx, "Login", 4, MSG_REPORT, nullptr, name.c_str());
}

const char* kGroupsOf = "SELECT \"GroupName\" FROM \"UserGroups\" WHERE UPPER(\"UserName\") = UPPER(?)";

} // namespace

int pulldown_queryMenuRight(const char* entry, const char* menu, WorkFile* ctx) {
    ExtdbConnection* c = EXTDBgetConnection(kAccessDb);
    if (!c) return 1;
    char login[200];
    DBgetLogin(ctx, login, sizeof login);
    // The order follows the question marks in the SQL text: the login in the inner select first,
    // then menu, then entry.
    const char* params[] = {login, menu ? menu : "", entry ? entry : ""};
    Results r;
    int rc = EXTDBexternQueryString(
        nullptr, c,
        "SELECT \"HasRight\", \"HasExtRight\" FROM \"UserRights\" WHERE \"GroupName\" IN "
        "(SELECT \"GroupName\" FROM \"UserGroups\" WHERE UPPER(\"UserName\") = UPPER(?)) "
        "AND \"KindEntry\" = 'MENU' AND \"MenuName\" = ? AND \"MenuEntry\" = ?",
        params, 3, &r.rows, &r.count, &r.columns);
    // A failed query forbids, while a query without rows allows: an entry that has no row for the
    // user's groups is unrestricted.
    int right;
    if (rc != 0) {
        right = 0;
    } else if (r.count == 0) {
        right = 1;
    } else {
        // One granting group is enough. The extended right is gathered over the rows in the same
        // way, apart from the first: rows (0,0) and (1,0) give 2, rows (1,0) and (0,1) give 1.
        bool any = false;
        for (int i = 0; i < r.count; ++i)
            any = any || granted(r.at(i, 0));
        right = any ? 1 : 0;
        if (right && r.columns > 1) {
            bool ext = false;
            for (int i = 0; i < r.count; ++i)
                ext = ext || granted(r.at(i, 1));
            if (!ext) right = 2;
        }
    }
    if (getEcho(ctx) & ECHO_VERBOSE)
        IOwprintf(DBgetIOpipes(ctx), "Menue <%s> in <%s> ist %s\n", entry ? entry : "", menu ? menu : "",
                  right ? "erlaubt" : "verboten");
    return right;
}

} // namespace planverbs::login

using namespace planverbs::login;

// Handles four cases in order: RETURN gives back the current name, DEFAULT logs the system user
// in, TYP/DAV connects a share, and otherwise name and password are checked against the Users
// table. The first two finish before a prompt could appear.
TERVALO_EXPORT CommandResult Login(int argc, char** argv, WorkFile* ctx) {
    ExtdbConnection* c = EXTDBgetConnection(kAccessDb);
    if (SYShasSwitch(argc, argv, "RETURN")) {
        char login[200];
        DBgetLogin(ctx, login, sizeof login);
        // login is a local array, so the result needs a copy of its own; if that cannot be made
        // the command returns 1.
        char* t = SYSstrdup(login);
        return t ? CR_fromText(t) : 1;
    }
    // Asks for no password: the system user must belong to at least one group. Without the
    // connection this fails, unlike the rights checks, which then allow everything.
    if (SYShasSwitch(argc, argv, "DEFAULT")) {
        std::string name = systemUserName();
        if (c && !name.empty()) {
            const char* params[] = {name.c_str()};
            Results r;
            if (EXTDBexternQueryString(nullptr, c, kGroupsOf, params, 1, &r.rows, &r.count, &r.columns) ==
                    0 &&
                r.count > 0) {
                loginDone(ctx, name);
                return 0;
            }
        }
        loginFailed(ctx);
        return 1;
    }
    const char* given = switchValue(argc, argv, "USER");
    std::string user = given ? given : ask(ctx, 2, 200, false);
    const char* givenPassword = switchValue(argc, argv, "PASSWORD");
    std::string password = givenPassword ? givenPassword : ask(ctx, 3, 200, true);
    const char* typ = switchValue(argc, argv, "TYP");
    if (typ && SYSstrcasecmp(typ, "DAV") == 0) {
        // A WebDAV share: its PROPFIND with the user's credentials decides; the session's login stays.
        const char* unc = switchValue(argc, argv, "UNC");
        std::string share = unc ? unc : ask(ctx, 6, 500, true);
        int rc = SYSwebdavConnect(share.c_str(), user.c_str(), password.c_str());
        // Wiped before rc is looked at, so the failing and the successful return both leave the
        // password cleared.
        wipe(password);
        if (rc != 0) {
            SYSmessageEx(ctx, "Login",
                         rc == 1   ? 8
                         : rc == 2 ? 9
                         : rc == 4 ? 12
                                   : 10,
                         MSG_ERROR, nullptr, share.c_str());
            return 1;
        }
        if (getEcho(ctx) & ECHO_VERBOSE) SYSmessageShow(ctx, "Login", 7, share.c_str());
        return 0;
    }
    // Stays false without a connection, after a failed query and for an unknown name, and these
    // cases end in the same message as a wrong password.
    bool ok = false;
    if (c) {
        Results r;
        if (EXTDBexternQueryStringRow(DBgetIOpipes(ctx), c, "SELECT \"User\", \"Password\" FROM \"Users\"",
                                      nullptr, 0, &r.rows, &r.count, &r.columns, 0, 0, 0x7fffffff, 1, nullptr,
                                      nullptr) == 0) {
            // The whole table is read and the name compared here, without case. The first row that
            // has both the name and a stored digest decides; a row of that name without a digest
            // is passed over.
            for (int i = 0; i < r.count; ++i) {
                const char* u = r.at(i, 0);
                if (!u) continue;
                // Without a second column there is no digest to compare, so further rows cannot
                // help.
                if (r.columns < 2) break;
                const char* stored = r.at(i, 1);
                if (SYSstrcasecmp(u, user.c_str()) != 0 || !stored) continue;
                ok = loginCheckPassword(password.c_str(), stored) == 0;
                break;
            }
        }
    }
    wipe(password);
    if (!ok) {
        loginFailed(ctx);
        return 1;
    }
    // The name is stored as it was typed, not as the table spells it; the group queries compare in
    // upper case and so still find it.
    loginDone(ctx, user);
    return 0;
}

TERVALO_EXPORT CommandResult Logout(int argc, char** argv, WorkFile* ctx) {
    const char* unc = switchValue(argc, argv, "UNC");
    // The share is settled before the type is looked at, so without UNC the prompt appears for
    // either type.
    std::string share = unc ? unc : ask(ctx, 6, 500, true);
    const char* typ = switchValue(argc, argv, "TYP");
    if (typ && SYSstrcasecmp(typ, "DAV") == 0) {
        if (SYSwebdavDisconnect(share.c_str()) == 0) return 0;
        SYSmessageEx(ctx, "Login", 11, MSG_WARNING, nullptr, share.c_str());
        return 1;
    }
    return 0;
}

// Answers 1 for allowed and 0 for forbidden. A missing entry name gives 0.
TERVALO_EXPORT CommandResult CheckUser(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || isSwitchWord(argv[0])) return 0;
    const char* entry = argv[0];
    const char* kind = argc > 1 && !isSwitchWord(argv[1]) ? argv[1] : "APPLICATION";
    // Plain arguments count by position: a third one is the menu only if the second is plain as
    // well, so a switch in between ends the list.
    const char* menu = argc > 2 && !isSwitchWord(argv[1]) && !isSwitchWord(argv[2]) ? argv[2] : nullptr;
    ExtdbConnection* c = EXTDBgetConnection(kAccessDb);
    if (!c) return 1;
    const char* user = switchValue(argc, argv, "USER");
    // USER takes precedence over GROUP; with neither, the session's own login is checked.
    const char* group = user ? nullptr : switchValue(argc, argv, "GROUP");
    char login[200];
    DBgetLogin(ctx, login, sizeof login);
    std::string sql = "SELECT \"HasRight\" FROM \"UserRights\" WHERE \"KindEntry\" = ? AND \"MenuEntry\" = ?";
    // Placeholders and parameters must grow in step, so a piece added to the SQL text is followed
    // by its push_back. The pointers refer to argv and to the local login buffer, which outlive
    // the query.
    std::vector<const char*> params = {kind, entry};
    if (menu) {
        sql += " AND \"MenuName\" = ?";
        params.push_back(menu);
    }
    if (group) {
        sql += " AND \"GroupName\" = ?";
        params.push_back(group);
    } else {
        sql += " AND \"GroupName\" IN (SELECT \"GroupName\" FROM \"UserGroups\" WHERE UPPER(\"UserName\") = "
               "UPPER(?))";
        params.push_back(user ? user : login);
    }
    if (getEcho(ctx) & ECHO_VERBOSE) IOwprintf(DBgetIOpipes(ctx), "%s\n", sql.c_str());
    Results r;
    if (EXTDBexternQueryString(nullptr, c, sql.c_str(), params.data(), static_cast<int>(params.size()),
                               &r.rows, &r.count, &r.columns) != 0)
        return 0;
    // The same rule as in pulldown_queryMenuRight: no row means no restriction, and one granting
    // row is enough.
    if (r.count == 0) return 1;
    for (int i = 0; i < r.count; ++i)
        if (granted(r.at(i, 0))) return 1;
    return 0;
}
