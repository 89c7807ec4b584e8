// The login name of each session, kept apart from the root record in a small map keyed by the session root;
// thread roots share their session's login.
#include <map>
#include <mutex>
#include <string>

#include "basic.h"
#include "codes.h"
#include "database.h"
#include "internal/session.h"

namespace {
std::mutex g_loginLock;
std::map<const tervalo::core::RootRecord*, std::string> g_logins;
} // namespace

int DBgetLogin(WorkFile* ctx, char* buffer, std::size_t size) noexcept {
    if (!buffer || size == 0) return 1;
    try {
        const tervalo::core::RootRecord* root = tervalo::core::sessionOf(ctx);
        std::lock_guard lock(g_loginLock);
        auto it = root ? g_logins.find(root) : g_logins.end();
        SYSstrlcpy(buffer, it == g_logins.end() ? "*" : it->second.c_str(), size);
        return 0;
    } catch (...) {
        SYSstrlcpy(buffer, "*", size);
        return 1;
    }
}

int DBsetLogin(WorkFile* ctx, const char* user, const char* reserved) noexcept {
    (void)reserved;
    try {
        const tervalo::core::RootRecord* root = tervalo::core::sessionOf(ctx);
        if (!root) return ERR_NO_WORKFILE;
        std::lock_guard lock(g_loginLock);
        if (!user || !*user || std::string(user) == "*")
            g_logins.erase(root);
        else
            g_logins[root] = user;
        return 0;
    } catch (...) {
        return 1;
    }
}
