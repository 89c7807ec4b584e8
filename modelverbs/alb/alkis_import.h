// Shared by the ALKIS-ALB commands.
#pragma once

#include <string>
#include <vector>

#include "alkis_control.h"
#include "register_db.h"

namespace alb {

// True when every table and column that the parameter rows of the definition sets write exists in the
// database; else the first missing one is reported.
bool checkDefinitionTables(RegisterDb& db, AlkisAlbControlFile& def, const std::vector<std::string>& sets);

} // namespace alb
