// The read filter that callers of the "RUZ" reader may hand in (eleventh argument of conv_read).
#pragma once

#include <cstdint>

struct RuzKeyPattern {
    const RuzKeyPattern* next;
    const int16_t* keys;  // a key pattern as SYSshortfieldMapsArray takes it
};

struct RuzReadFilter {
    const RuzKeyPattern* patterns;  // none: no key test
    double xmin, ymin, xmax, ymax;
    int areaOn;
};
