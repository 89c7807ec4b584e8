// Work-file templates inside the core (database/templates.cpp).
#pragma once

#include <string>

namespace tervalo::core {
struct RootRecord;

// The template of a kind (2 the user's, 3 the installation's) as a native path.
std::string workfileTemplatePath(int kind);
// A new work file (one that did not exist) starts from the user's template, else the installation's; a
// template that cannot be read is named and passed over. True when one was read.
bool startFromTemplate(RootRecord* root);
} // namespace tervalo::core
