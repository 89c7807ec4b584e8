// Helpers of the design-file tests: hand-built design files for the faults and edge cases the GDAL writer
// cannot produce, on top of the shapefile tests' scratch folders and tool runs.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../shapeconv/test_util.h"
#include "dgn_build.h"
#include "dgn_numbers.h"

namespace dgntest {

using namespace tervalo::converters::dgnconv::format;

// A design file header (type 9, level 8, 766 words to follow) with 1000 subunits of 100 UOR, "m"/"mm".
inline std::vector<uint8_t> header(int dimension = 2, double ox = 0, double oy = 0) {
    std::vector<uint8_t> e(768 * 2, 0);
    dgn_putWord(e.data(), dimension == 3 ? 0x09C8 : 0x0908);
    dgn_putWord(e.data() + 2, 766);
    dgn_patchSeedHeader(e.data(), e.size(), 1000, 100, "m", "mm", ox, oy);
    if (dimension == 3) e[1214] |= 0x40;
    return e;
}

inline void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// A 2D line string of integer UOR vertices; `properties` and `attributes` (the attribute area) as given.
inline std::vector<uint8_t> lineString(int type, int level, const std::vector<std::pair<int32_t, int32_t>>& v,
                                       uint16_t properties = 0x0200,
                                       const std::vector<uint8_t>& attributes = {}, int colour = 0) {
    std::size_t words = 19 + 4 * v.size() + attributes.size() / 2;
    std::vector<uint8_t> e(words * 2, 0);
    dgn_putWord(e.data(), static_cast<uint16_t>(level | (type << 8)));
    dgn_putWord(e.data() + 2, static_cast<uint16_t>(words - 2));
    dgn_putWord(e.data() + 30, static_cast<uint16_t>(19 + 4 * v.size() - 16));
    if (!attributes.empty()) properties |= 0x0800;
    dgn_putWord(e.data() + 32, properties);
    dgn_putWord(e.data() + 34, static_cast<uint16_t>(colour << 8));
    dgn_putWord(e.data() + 36, static_cast<uint16_t>(v.size()));
    for (std::size_t i = 0; i < v.size(); ++i) {
        dgn_putInt32(e.data() + 38 + 8 * i, v[i].first);
        dgn_putInt32(e.data() + 42 + 8 * i, v[i].second);
    }
    if (!attributes.empty()) std::memcpy(e.data() + (19 + 4 * v.size()) * 2, attributes.data(), attributes.size());
    return e;
}

// A graphic element of `words` words of a type: header, level, symbology, the rest zero for `body` to fill.
inline std::vector<uint8_t> element(int type, int level, std::size_t words, int colour = 0) {
    std::vector<uint8_t> e(words * 2, 0);
    dgn_putWord(e.data(), static_cast<uint16_t>(level | (type << 8)));
    dgn_putWord(e.data() + 2, static_cast<uint16_t>(words - 2));
    dgn_putWord(e.data() + 30, static_cast<uint16_t>(words - 16));
    dgn_putWord(e.data() + 32, 0x0200);
    dgn_putWord(e.data() + 34, static_cast<uint16_t>(colour << 8));
    return e;
}

// Appends an attribute area to an element and marks it.
inline void withAttributes(std::vector<uint8_t>& e, const std::vector<uint8_t>& area) {
    std::size_t words = e.size() / 2;
    dgn_putWord(e.data() + 30, static_cast<uint16_t>(words - 16));
    e.insert(e.end(), area.begin(), area.end());
    dgn_putWord(e.data() + 2, static_cast<uint16_t>(e.size() / 2 - 2));
    dgn_putWord(e.data() + 32, static_cast<uint16_t>(dgn_word(e.data() + 32) | 0x0800));
}

inline std::vector<uint8_t> end() {
    std::vector<uint8_t> out;
    dgn_appendEnd(out);
    return out;
}

} // namespace dgntest
