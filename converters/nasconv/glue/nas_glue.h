// The "NAS" converter's slots and the steps they share.
#pragma once

#include <cstdint>
#include <string>

#include "core.h"

namespace tervalo::converters::nasconv {

std::intptr_t nas_readNasFile(int argc, char** argv, const ConverterDescriptor*, const char* planName,
                              const char* directory, int updateFlag, WorkFile* ctx, const char* fullPath,
                              DBItem* target, int flags, std::intptr_t, std::intptr_t, std::intptr_t);
std::intptr_t nas_queryFileInfo(int code, int subCode, int argc, char** argv, const ConverterDescriptor*, DBPlan*,
                                WorkFile* ctx, std::intptr_t);

// The TAVEX file the tool writes for a conversion: the working directory, the federal state, the base name.
std::string nas_markerPath(const std::string& workDirectory, const std::string& state, const std::string& baseName);
// The base name of a plan name: blanks made "_", upper case.
std::string nas_baseName(const std::string& planName);
// Work-file identifiers from the ALKIS object numbers of the open plan's objects.
void nas_assignIdentifiers(WorkFile* ctx);
// The identifier of an object number (16 characters) with the prefix number; false when it has none.
bool nas_identifier(const std::string& objectNumber, int prefixNumber, uint32_t* high, uint32_t* low);
// What the query slot answers for a file: code 0 schema, 1 federal-state number, 2 coordinate system,
// 3 application number.
std::string nas_searchFileHead(const char* path, int code);

} // namespace tervalo::converters::nasconv
