// Writing a plan as RUZ text, plain or gzip-compressed.
#pragma once

#include <string>

#include "ruz_model.h"

namespace ruz {

struct WriteOptions {
    bool noIds = false;        // no ID lines at all
    bool objectFlags = false;  // every object gets its Flags line (flagged-object saves)
    int revision = 4;
    bool compact = false;      // the seven short line forms
    bool compress = true;
    bool commitToDisk = false; // flush and sync before the file is closed
};

// The decimals of positions for a resolution (0.001 gives 3).
int positionDecimals(double resolution);

// Renders the whole file as text (Windows-1252), uncompressed. Counts characters the code page lacks.
std::string renderPlan(const Plan& plan, const WriteOptions& options, int* lost = nullptr);

// Writes the plan to `path` through a temporary file beside it that replaces the old file only when every
// byte was written; `error` tells why not. Backups are the caller's, before the replacement (`beforeReplace`
// runs when the new file is complete).
bool writePlanFile(const std::string& path, const Plan& plan, const WriteOptions& options, std::string& error,
                   void (*beforeReplace)(const std::string& path, void* user) = nullptr, void* user = nullptr);

} // namespace ruz
