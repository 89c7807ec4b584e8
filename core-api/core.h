// Every core operation, record and code.
#pragma once

#include "types.h"
#include "records.h"
#include "codes.h"
#include "basic.h"
#include "database.h"
#include "extdb.h"
#include "io.h"
#include "specific.h"
#include "system.h"
