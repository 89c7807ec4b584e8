// The dialogs' side of the control-id cache (DBcontrolIDcache reads it).
#pragma once

#include <cstdint>
#include <string>

namespace tervalo::database {

// Registers one control of a dialog shown: its label names its number, "<dialog>.<number>" its class and
// label.
void registerControlID(std::intptr_t dialog, int number, const std::string& cls, const std::string& label);

} // namespace tervalo::database
