// How elements look without a signature table: the renderer and the exchange-file writers share it.
// An element's own colour (an active colour set) wins; otherwise lines are black, 0.18 mm wide (area
// outlines 0.13 mm), and areas take a light fill by their area key.
#pragma once

#include "plot.h"

namespace tervalo::core::plot {

// The pens of the index colours 1-16 (a plot device's colours 1-16 unless a driver sets others).
inline constexpr uint32_t kPenColours[16] = {0x000000, 0xFF0000, 0x00A000, 0x0000FF, 0xFFFF00, 0xFF00FF,
                                             0x00FFFF, 0x808080, 0x800000, 0x008000, 0x000080, 0x808000,
                                             0x800080, 0x008080, 0xC0C0C0, 0xFFFFFF};

inline constexpr uint16_t kLineWidth = 18;     // 1/100 mm
inline constexpr uint16_t kOutlineWidth = 13;  // 1/100 mm
inline constexpr uint32_t kBlack = 0x000000;

// Light fills by area key, so that neighbouring kinds of area stay apart without a signature table.
inline uint32_t defaultFill(int dka) {
    static const uint32_t palette[8] = {0xF2E6C9, 0xD9EAD3, 0xCFE2F3, 0xF4CCCC,
                                        0xFFF2CC, 0xD9D2E9, 0xE6E6E6, 0xFCE5CD};
    return palette[static_cast<unsigned>(dka) % 8];
}

// The colour of a colour set when it is the element's own (active -1): RGB (kind 6) or a pen (kind 5).
inline bool ownColour(const ColourSet& c, DrawStyle& style) {
    if (c.active != -1) return false;
    if (c.kind == 5) {
        style.flags |= DS_INDEX_COLOUR;
        style.colour = c.value;
    } else {
        style.flags &= static_cast<uint8_t>(~DS_INDEX_COLOUR);
        style.colour = c.value & 0xFFFFFF;
    }
    if (c.lineType) style.lineTypeOrArea = c.lineType;
    if (c.size > 0) style.width = static_cast<uint16_t>(c.size);
    return true;
}

inline DrawStyle lineStyle(const StringSettings& ss) {
    DrawStyle s{};
    s.colour = kBlack;
    s.width = ss.dka ? kOutlineWidth : kLineWidth;
    ownColour(ss.lineColour, s);
    return s;
}

inline DrawStyle fillStyle(const StringSettings& ss) {
    DrawStyle s{};
    s.colour = static_cast<int32_t>(defaultFill(ss.dka));
    bool own = ownColour(ss.areaColour, s);
    s.width = 0;
    // For a fill the second byte holds the hatch; a hatch without its own colour is dark grey.
    s.lineTypeOrArea = static_cast<uint8_t>(ss.hatching >= 1 && ss.hatching <= 15 ? ss.hatching : 0);
    if (s.lineTypeOrArea && !own) s.colour = 0x606060;
    return s;
}

inline uint32_t rgbOf(DrawStyle s) {
    if (s.flags & DS_INDEX_COLOUR) return kPenColours[(s.colour >= 1 && s.colour <= 16) ? s.colour - 1 : 0];
    return static_cast<uint32_t>(s.colour) & 0xFFFFFFu;
}


} // namespace tervalo::core::plot
