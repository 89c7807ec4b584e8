// Flags of a converter's enumeration (conv_enumerate) beyond the names.
#pragma once

// ENUM_NAMES_ONLY reports names without reading the files; ENUM_OBJECT_COUNT asks a converter that reads them
// to count their objects as well (PlanSettings.objectCount).
enum EnumerateFlag : int { ENUM_NAMES_ONLY = 0x01, ENUM_OBJECT_COUNT = 0x10 };
