// Login and user rights: the checks the menu and dialog commands share.
#pragma once

#include "core.h"
#include "support/login_check.h"

namespace planverbs::login {

// The password check lives in the support library, which the web login shares.
using ::loginCheckPassword;

// The right of the session's login to a menu entry: 0 forbidden, 1 allowed, 2 allowed without the extended
// right (shown greyed). Without the connection "AccessDB" everything is allowed; a failed query forbids.
int pulldown_queryMenuRight(const char* entry, const char* menu, WorkFile* ctx);

} // namespace planverbs::login
