// The export macro of plug-in entries: everything else in a library stays hidden.
#pragma once

#define TERVALO_EXPORT extern "C" __attribute__((visibility("default")))
// Core operations are visible from libtervalocore.so; the plug-ins link against them.
#define TERVALO_CORE __attribute__((visibility("default")))
// The exports of a library that are bound by name with a signature of their own (draw options, plot functions,
// parser callbacks), so the command index leaves them out; once per library, e.g.
// TERVALO_INTERFACE_ENTRIES("OnlyDraw", "OnlyPrint").
#define TERVALO_INTERFACE_ENTRIES(...)                                                                      \
    extern "C" __attribute__((visibility("default"))) const char* const tervalo_interfaceEntries[] = {      \
        __VA_ARGS__, nullptr}
