// The digitiser driver for working without a digitiser: starting it succeeds and touches no device.
#include "export.h"

TERVALO_EXPORT void initDigitizer() {}
