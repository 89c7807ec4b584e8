// The digitiser driver for working without a digitiser: starting it succeeds and touches no device.
#include "export.h"

// Bound by the digitiser commands, not typed.
TERVALO_INTERFACE_ENTRIES("initDigitizer");

TERVALO_EXPORT void initDigitizer() {}
