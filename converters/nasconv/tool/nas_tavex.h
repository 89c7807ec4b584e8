// A NAS file as a TAVEX file: the conversion that the NAS converter's outside tool (nba2tvl) performs.
//
// Every feature becomes one object block: its class in ATTSEG, "FID" (the feature identifier), "OBNR" (the
// 16-character object number) and every property as an attribute line named by its element path; after
// PICTURE its geometry as the geometry builder makes it: SYMB for points, LINE and ARC elements named by the
// class for lines and area rings (a ring after a jump is an element of its own, which the TAVEX reader turns
// into a hole of the area around it), TEXT with REFPOS, ANGLE and SIZE for the text presentations.
// References between features stay attributes of the feature that holds them.
#pragma once

#include <cstdio>
#include <string>

namespace tervalo::converters::nasconv {

struct NasTavexResult {
    bool ok = false;
    long features = 0;
    std::string error; // why the conversion failed (an XML error with its line, a refused value, a write error)
    std::string report; // the geometry builder's and the reader's messages
};

// Converts the NAS document read from `in` into TAVEX blocks written to `out`.
NasTavexResult nas_convertToTavex(std::FILE* in, std::FILE* out);

} // namespace tervalo::converters::nasconv
