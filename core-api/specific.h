// specific: views, display, rendering and geometry helpers.
#pragma once

#include "types.h"
