// The letters of a point's link code, as the point displays, the dump and the rekeying print them.
#pragma once

namespace tervalo::plans {

// "L", "R", "P" or "C"; a code without a letter gives `unknown`, which each output chooses for its readers.
inline const char* linkLetter(int code, const char* unknown) {
    switch (code) {
    case 1:
        return "L";
    case 2:
        return "R";
    case 3:
        return "P";
    case 4:
        return "C";
    default:
        return unknown;
    }
}

} // namespace tervalo::plans
