// The block chain of the command language's variables, as the variable store sees it.
#pragma once

#include <vector>

#include "internal/session.h"

namespace tervalo::core {

// The scopes of the calling thread's current block and its enclosing blocks, innermost first, without the
// base block. The caller holds the root's variable lock.
void blockChainScopes(RootRecord* r, std::vector<VariableScope*>& out);
// The scope of the calling thread's current block (the base block when no block is open). Lock held.
VariableScope* currentBlockScope(RootRecord* r);

} // namespace tervalo::core
