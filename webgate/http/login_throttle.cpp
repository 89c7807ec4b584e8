// The brake on guessed passwords and the memory of checked ones (login_throttle.h).
#include "login_throttle.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <thread>
#include <vector>

#include "core.h"
#include "http.h"
#include "support/login_check.h"
#include "web_context.h"

namespace webgate {

namespace {

// A stored form of the same kind as the real ones (same rounds), which no password matches.
constexpr const char* kUnknownUser = "$M$1$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr std::size_t kRemembered = 1024;
constexpr std::chrono::seconds kRemember{60};
// How long a refusal of a locked login is held before it is answered. Answered at once, a client that
// ignores Retry-After could ask again thousands of times a second, and the server would spend on refusals
// what the other clients are waiting for; held, each of its connections gets one refusal a second (and an
// address holds at most SYSTEM.Http.ConnectionsPerAddress connections).
constexpr std::chrono::seconds kHoldRefusal{1};
// Refusals held at once: the server answers on a fixed number of workers, and a flood of held refusals must
// not take them all from the other clients. Beyond these, a refusal goes out at once (it costs no
// password check either way).
constexpr int kMostHeld = 4;
std::atomic<int> g_held{0};

std::atomic<unsigned long> g_hashes{0};

// Passwords accepted a moment ago, as HMACs under a secret of the process.
struct Remembered {
    Remembered() { ready = RAND_bytes(secret, sizeof secret) == 1; }
    std::mutex lock;
    unsigned char secret[32];
    bool ready = false;
    std::map<std::string, LoginThrottle::Clock::time_point> accepted;
};

Remembered& remembered() {
    static Remembered r;
    return r;
}

// The rejection this thread found last, and for which request, so that a handler that checks the same
// credentials twice for one request (before and under the core lock) runs the derivation once. A worker of
// the server answers many requests: another request's rejection counts again.
thread_local std::string t_lastRejected;
thread_local LoginThrottle::Clock::time_point t_lastRejectedAt;
thread_local unsigned long long t_lastRejectedRequest = 0;

std::string fingerprint(const char* user, const char* stored, const char* password) {
    Remembered& r = remembered();
    if (!r.ready) return {};
    std::string data = std::string(user) + '\0' + stored + '\0' + password;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    bool ok = HMAC(EVP_sha256(), r.secret, sizeof r.secret,
                   reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &n) != nullptr;
    explicit_bzero(data.data(), data.size());
    return ok ? std::string(reinterpret_cast<char*>(mac), n) : std::string();
}

bool wasAccepted(const std::string& print, LoginThrottle::Clock::time_point now) {
    if (print.empty()) return false;
    Remembered& r = remembered();
    std::lock_guard lock(r.lock);
    auto it = r.accepted.find(print);
    if (it == r.accepted.end()) return false;
    if (now - it->second > kRemember) {
        r.accepted.erase(it);
        return false;
    }
    return true;
}

void remember(const std::string& print, LoginThrottle::Clock::time_point now) {
    if (print.empty()) return;
    Remembered& r = remembered();
    std::lock_guard lock(r.lock);
    if (r.accepted.size() >= kRemembered) {
        for (auto it = r.accepted.begin(); it != r.accepted.end();)
            it = now - it->second > kRemember ? r.accepted.erase(it) : std::next(it);
        if (r.accepted.size() >= kRemembered) r.accepted.clear();
    }
    r.accepted[print] = now;
}

bool derivationAccepts(const char* password, const char* stored) {
    ++g_hashes;
    return loginCheckPassword(password, stored) == 0;
}

struct Rows {
    char*** rows = nullptr;
    int count = 0;
    int columns = 0;
    ~Rows() { EXTDBfreeResults(rows, count, columns); }
};

} // namespace

void LoginThrottle::forgetOld(Clock::time_point now) {
    for (auto it = counts_.begin(); it != counts_.end();)
        it = now - it->second.last > kForget ? counts_.erase(it) : std::next(it);
}

int LoginThrottle::lockedFor(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(lock_);
    auto it = counts_.find(key);
    if (it == counts_.end() || it->second.failures <= free_) return 0;
    int doublings = std::min(it->second.failures - free_ - 1, 16);
    auto span = std::min<Clock::duration>(std::chrono::seconds(1) * (1 << doublings), kMaxLock);
    auto left = it->second.last + span - now;
    if (left <= Clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

void LoginThrottle::failed(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(lock_);
    if (counts_.size() > 100000) forgetOld(now);
    Count& c = counts_[key];
    if (c.failures && now - c.last > kForget) c.failures = 0;
    ++c.failures;
    c.last = now;
}

void LoginThrottle::succeeded(const std::string& key) {
    std::lock_guard lock(lock_);
    counts_.erase(key);
}

LoginThrottle& svc_userThrottle() {
    static LoginThrottle t(4);
    return t;
}

LoginThrottle& svc_addressThrottle() {
    static LoginThrottle t(19);
    return t;
}

std::string svc_userKey(const std::string& user) {
    std::string k = user;
    for (char& c : k)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

unsigned long svc_loginHashes() {
    return g_hashes.load();
}

void svc_sendThrottled(HttpConnection* connection, int retryAfter) {
    const ServiceProcedures* s = svc_httpService();
    if (!s || !connection) return;
    std::string seconds = std::to_string(std::max(retryAfter, 1));
    // Outside every lock: the worker answering this request waits, nothing else does.
    if (g_held.fetch_add(1) < kMostHeld) std::this_thread::sleep_for(kHoldRefusal);
    g_held.fetch_sub(1);
    hpair_t header{const_cast<char*>("Retry-After"), seconds.data(), nullptr};
    WorkFile* ctx = svc_context();
    s->response->setContentType(ctx, connection, "text/html");
    s->response->sendHeader(ctx, connection, 429, "Too Many Requests", &header);
    for (const char* t : {"<html><body>", "<h3>TervaloGIS Http Server</h3>",
                          "Zu viele fehlgeschlagene Anmeldungen, bitte sp\xc3\xa4ter erneut versuchen.<br>",
                          "</body></html>"})
        s->response->writeText(ctx, connection->socket, t);
}

LoginCheck svc_checkLoginThrottled(const char* user, const char* password, int* retryAfter) {
    if (retryAfter) *retryAfter = 0;
    ExtdbConnection* c = EXTDBgetConnection("AccessDB");
    if (!c || !user || !*user || !password) return LoginCheck::Rejected;
    char address[64] = "";
    IOhttpClientAddress(address, sizeof address);
    LoginThrottle &users = svc_userThrottle(), &addresses = svc_addressThrottle();
    // The machine's own address is braked by user only: a proxy in front and the local browser come from it,
    // and one guesser there would lock out every user behind them.
    bool own = std::strcmp(address, "127.0.0.1") == 0 || std::strcmp(address, "::1") == 0;
    std::string userKey = svc_userKey(user), addressKey = own ? std::string() : std::string(address);
    auto now = LoginThrottle::Clock::now();
    int wait = users.lockedFor(userKey, now);
    if (!addressKey.empty()) wait = std::max(wait, addresses.lockedFor(addressKey, now));
    if (wait > 0) {
        if (retryAfter) *retryAfter = wait;
        return LoginCheck::Throttled;
    }
    Rows r;
    const char* params[] = {user};
    if (EXTDBexternQueryString(
            nullptr, c, "SELECT \"User\", \"Password\" FROM \"Users\" WHERE UPPER(\"User\") = UPPER(?)",
            params, 1, &r.rows, &r.count, &r.columns) != 0)
        return LoginCheck::Rejected;
    const char* name = nullptr;
    const char* stored = nullptr;
    for (int i = 0; i < r.count && !stored && r.columns >= 2; ++i)
        if (r.rows[i][0] && r.rows[i][1] && strcasecmp(r.rows[i][0], user) == 0) {
            name = r.rows[i][0];
            stored = r.rows[i][1];
        }
    std::string print = fingerprint(name ? name : user, stored ? stored : kUnknownUser, password);
    bool accepted;
    if (stored && wasAccepted(print, now)) {
        accepted = true;
    } else if (!print.empty() && print == t_lastRejected && t_lastRejectedRequest == IOhttpRequestSerial() &&
               now - t_lastRejectedAt < std::chrono::seconds(5)) {
        return LoginCheck::Rejected; // counted already
    } else {
        // An unknown name costs the same derivation as a known one.
        accepted = derivationAccepts(password, stored ? stored : kUnknownUser) && stored;
    }
    if (!accepted) {
        // The lock runs from when the failure is known, after the derivation, which takes long on a busy
        // machine.
        auto failedAt = LoginThrottle::Clock::now();
        t_lastRejected = print;
        t_lastRejectedAt = failedAt;
        t_lastRejectedRequest = IOhttpRequestSerial();
        users.failed(userKey, failedAt);
        if (!addressKey.empty()) addresses.failed(addressKey, failedAt);
        return LoginCheck::Rejected;
    }
    remember(print, now);
    users.succeeded(userKey);
    if (!addressKey.empty()) addresses.succeeded(addressKey);
    SYSmessageEx(svc_context(), "Login", 4, MSG_REPORT, nullptr, name);
    return LoginCheck::Accepted;
}

} // namespace webgate
