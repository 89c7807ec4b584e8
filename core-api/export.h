// The export macro of plug-in entries: everything else in a library stays hidden.
#pragma once

#define TERVALO_EXPORT extern "C" __attribute__((visibility("default")))
// Core operations are visible from libtervalocore.so; the plug-ins link against them.
#define TERVALO_CORE __attribute__((visibility("default")))
