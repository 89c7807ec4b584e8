// Core operations of the work-file templates. Included by the files that use them (core.h does not), so that
// adding to it rebuilds only those.
//
// A template is a work file that new work files start from: the user's own ("template.wfl" in the settings
// folder, beside the registry file) or the installation's ("system/template.wfl" of the data folder). A work
// file that does not exist yet starts as a copy of the user's template, else of the installation's, else
// empty.
#pragma once

#include "core.h"

// Writes the work file as a template and closes it: kind 2 the user's template, kind 3 the installation's.
// A template holds what the work file alone holds (the system segments with their tables, menus, class model
// and variables, the parameters and plans without a plan file); plans that belong to plan files are loaded
// from their files and are left out, as are the variant copies of segment 65517. The session's work file is
// saved first; the session then goes on with an empty work file that is bound to no file, so that neither
// Save nor the end of the session writes it over the saved one. Answers 0, or a core error number (with a
// message) when the template cannot be written or the work file cannot be saved; the session then keeps its
// work file as it was.
TERVALO_CORE int DBwriteCloseDatabase(WorkFile* ctx, int kind, int reserved = 0) noexcept;
