// The registry replacement: a small settings file per user under the configuration folder.
//
// File "$XDG_CONFIG_HOME/tervalo/registry" (or "~/.config/tervalo/registry"): sections "[KEY\\PATH]" and lines
// "name=value"; a value written as "dword:N" is a number. Keys and names compare case-blind.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tervalo::platform {

enum RegistryType { REG_TYPE_SZ = 1, REG_TYPE_EXPAND_SZ = 2, REG_TYPE_DWORD = 4 };

std::string registryFile();
std::optional<std::string> registryGet(const std::string& key, const std::string& name, int* type = nullptr);
bool registrySet(const std::string& key, const std::string& name, const std::string& value,
                 int type = REG_TYPE_SZ);
// Whether the key has a section of its own or below it.
bool registryKeyExists(const std::string& key);
// The names of the key's values, or of its direct sub-keys, in the order of the file.
std::vector<std::string> registryNames(const std::string& key, bool subkeys);
// Removes a value; removes a sub-key only when it has no sub-keys of its own. False when there was none.
bool registryDeleteValue(const std::string& key, const std::string& name);
bool registryDeleteKey(const std::string& key, const std::string& subkey);

} // namespace tervalo::platform
