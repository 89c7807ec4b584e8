// Login and user rights: the checks the menu and dialog commands share.
#pragma once

#include "core.h"

namespace planverbs::login {

// 0 when the entered password matches the stored form "$M$<rounds>$<16 salt><44 digest>", non-zero otherwise.
int loginCheckPassword(const char* entered, const char* stored);

// The right of the session's login to a menu entry: 0 forbidden, 1 allowed, 2 allowed without the extended
// right (shown greyed). Without the connection "AccessDB" everything is allowed; a failed query forbids.
int pulldown_queryMenuRight(const char* entry, const char* menu, WorkFile* ctx);

} // namespace planverbs::login
