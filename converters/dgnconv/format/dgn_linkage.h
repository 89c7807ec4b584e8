// The linkages of an element's attribute area, turned into named values.
//
// A linkage is told by the low three bits of its first byte: 0 a database (DMRS) linkage of 8 bytes, 3 an
// identifier of 8 bytes, 7 a user data linkage of 16 bytes told apart by its user identifier (bytes 2-3);
// any other first byte ends the walk. 16- and 32-bit fields of linkages are plain little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tervalo::converters::dgnconv::format {

struct DgnLinkageValue {
    std::string name;
    std::string value;
    int length = 0;         // stored length of the value (its text and the end, 40 for dumps)
    bool onElement = false; // "ID": belongs to the work-file element made for the DGN element, if any
};

struct DgnLinkages {
    std::vector<DgnLinkageValue> values;
    bool fillColourSet = false;
    uint16_t fillColour = 0;
    bool anyKnown = false; // a DMRS, identifier or user data linkage was found
};

// Walks `size` bytes of an attribute area.
DgnLinkages dgn_decodeLinkageArea(const uint8_t* area, std::size_t size);

} // namespace tervalo::converters::dgnconv::format
