// The loaded plug-ins and their commands.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "types.h"

namespace tervalo::core {

struct LoadedLibrary {
    std::string name;  // "planverbs"
    std::string path;
    void* handle = nullptr;
};

struct CommandEntry {
    std::string name;  // as exported
    std::string library;
    CommandProc proc = nullptr;
};

const std::vector<LoadedLibrary>& loadedLibraries();
void unloadLibraries();
// SYSfindCommand for a name of known length (the dispatcher's command word).
CommandProc findCommand(std::string_view name) noexcept;
// Changes whenever libraries are loaded or unloaded (caches of exports compare it).
unsigned commandIndexGeneration();
// Up to `max` names of the command index nearest to a name that is no command (case-blind edit distance,
// a leading part counting as near), nearest first; none when nothing is near enough to be a typo.
std::vector<std::string> nearestCommandNames(std::string_view name, std::size_t max);
// Every name of the command index, the core's own commands included, each once (case-blind).
std::vector<std::string> commandNames();
// The commands the core answers itself ("@", "s_isValidCommand"); a library's command of the same name wins.
CommandProc builtinCommand(const char* name);
// The names of those commands as a user types them ("@" left out), for the near names of a typo.
std::vector<std::string> builtinCommandNames();

} // namespace tervalo::core
