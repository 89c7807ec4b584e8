// What the plan commands share: directories of path variables, the plan directory, the format prompt and path
// checks for names that come from outside.
#pragma once

#include <string>
#include <vector>

#include "core.h"

namespace tervalo::plans {

// The directory of a path variable as a native path ending with "/"; an empty name gives the base path.
std::string variableDirectory(WorkFile* ctx, const char* variable, int baseKind = 0);
// Whether a path variable names a folder: it is set, or it is one of the core's standard path variables.
bool pathVariableSet(WorkFile* ctx, const char* variable);
// The plan directory ("PLM$DBB"), optionally with a layer folder below it, ending with "/".
std::string planDirectory(WorkFile* ctx, const char* layer = nullptr);
// Shows the format prompt `number` of `section`, the formats on one line, and reads the answer (100 bytes).
std::string askFormat(WorkFile* ctx, const char* section, int number);
// The register layer a folder names (cmdlib_openGdvLayer), but 0 where that falls back to the default layer
// for a folder no register knows: for the commands that delete or rebuild what the layer holds.
int layerOfFolder(WorkFile* ctx, const char* folder, const char* registerPath);
// Joins a relative path under `root` and refuses one that would leave it; an absolute path stays as it is.
bool underRoot(const std::string& root, const std::string& relative, std::string& out);
// Whether a folder (a relative one below `root`, with ".." refused as by underRoot) lies inside the tree of
// `root` once its Windows form is made native and symbolic links are resolved; `canonical` receives that
// path. For commands that may change only what lies inside the tree.
bool insideTree(const std::string& root, const std::string& path, std::string& canonical);
// "a\\b/c" -> "a/b/c"; the trailing separator kept.
std::string slashes(std::string text);
// A plan or file name without directory parts (no separators, not "." or "..").
bool isPlainName(const std::string& name);
// The plan name of a file name: the format's own extensions (".<format>" or one of `extensions`) cut off.
std::string planNameOfFile(const std::string& file, const ConverterDescriptor* d);
// Splits a text at any of the separators; empty parts dropped.
std::vector<std::string> split(const std::string& text, const char* separators);
bool isSilent(WorkFile* ctx, int argc, char** argv);
std::string upper(std::string text);

} // namespace tervalo::plans
