// The brake on guessed passwords of the web logins, and the memory of passwords just checked.
//
// Failures count per user name and per client address. From the 5th failure in a row of a user (the 20th of
// an address, where an office may sit behind one) on, the key is locked for a time that doubles with every
// further failure: 1 s after the 5th, 2 s after the 6th, up to 5 minutes; while it is locked, logins of that
// user or from that address are refused (429), without a look at the password, the refusal held for a second. The machine's own
// address (127.0.0.1, ::1: a reverse proxy in front, the local browser) counts by user only.
// A successful login clears the counts of its user and address; a key without a failure for 15 minutes is
// forgotten. So a person who mistypes a few times is never slowed down, and a guesser gets a few hundred
// tries a day per name and address instead of thousands a minute.
//
// Each check of a password runs the key derivation of its stored form (100,000 rounds): an unknown name is
// checked against a stored form of the same kind, so that the time of the answer does not tell which names
// exist. A password that was just accepted is remembered for a minute (its HMAC under a secret of the
// process, with the stored form, so a changed password is checked anew): a client that sends its Basic login
// with every request, and a handler that checks it again under the core lock, do not run the derivation each
// time.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "http.h"

namespace webgate {

class LoginThrottle {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kMaxLock{300};
    static constexpr std::chrono::seconds kForget{900};

    // `freeFailures`: the failures in a row that lock nothing yet.
    explicit LoginThrottle(int freeFailures) : free_(freeFailures) {}
    // Seconds the key is still locked for at `now` (0: not locked).
    int lockedFor(const std::string& key, Clock::time_point now);
    void failed(const std::string& key, Clock::time_point now);
    void succeeded(const std::string& key);

  private:
    struct Count {
        int failures = 0;
        Clock::time_point last;
    };
    void forgetOld(Clock::time_point now);
    const int free_;
    std::mutex lock_;
    std::map<std::string, Count> counts_;
};

// The throttles of the web logins: per user name (its key case-blind) and per client address.
LoginThrottle& svc_userThrottle();
LoginThrottle& svc_addressThrottle();
std::string svc_userKey(const std::string& user);

// How often the key derivation of a stored password ran for a web login (tests count them).
unsigned long svc_loginHashes();

// The result of one password check of a web login.
enum class LoginCheck { Accepted, Rejected, Throttled };

// Checks `password` of `user` against "AccessDB" with the rules above, the client address being the one of
// the request the calling thread handles (IOhttpClientAddress; none outside a request). `retryAfter` gets
// the seconds a throttled login must wait.
LoginCheck svc_checkLoginThrottled(const char* user, const char* password, int* retryAfter = nullptr);

// The answer to a throttled login: 429 with "Retry-After" and a short page.
void svc_sendThrottled(HttpConnection* connection, int retryAfter);

} // namespace webgate
