// The translation unit that compiles tests/common/precompiled.h once for every test executable.
