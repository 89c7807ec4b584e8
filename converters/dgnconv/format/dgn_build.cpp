// Element encoders (see dgn_build.h).
#include "dgn_build.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dgn_numbers.h"

namespace tervalo::converters::dgnconv::format {

namespace {

// Appends the 18 header words of a graphic element of `words` words in all; answers its byte position.
std::size_t header(std::vector<uint8_t>& out, int type, const DgnSymbology& s, bool complex,
                   std::size_t words, const DgnRange& r) {
    // The element's position is a byte index into out, not a pointer, because the resize may move
    // the buffer. The new words start as zero, so the graphic group at byte 28 and the attribute
    // index at byte 30 need no write of their own.
    std::size_t at = out.size();
    out.resize(at + words * 2, 0);
    uint8_t* p = out.data() + at;
    // The masks keep a level or type that is too large from spilling into the neighbouring bits of
    // word 0.
    dgn_putWord(p, static_cast<uint16_t>((s.level & 0x3F) | (complex ? 0x80 : 0) | ((type & 0x7F) << 8)));
    // Words to follow leaves out words 0 and 1, so a 2D line of 26 words stores 24.
    // dgn_setGraphicGroup relies on this when it steps from element to element.
    dgn_putWord(p + 2, static_cast<uint16_t>(words - 2));
    for (int k = 0; k < 3; ++k) {
        dgn_putRange(p + 4 + 4 * k, r.lo[k]);
        dgn_putRange(p + 16 + 4 * k, r.hi[k]);
    }
    // Bit 0x0800, by which decodeBody recognises attribute data, is clear here, so the attribute
    // index of 0 is not followed on reading.
    dgn_putWord(p + 32, 0x0200);
    // Style takes 3 bits, weight 5 and colour the high byte: style 2, weight 3 and colour 4 give 2
    // + 24 + 1024 = 0x041A.
    dgn_putWord(p + 34,
                static_cast<uint16_t>((s.style & 7) | ((s.weight & 0x1F) << 3) | ((s.colour & 0xFF) << 8)));
    return at;
}

// The axis and the centre of a circle as VAX D; which of them does not fit.
DgnOverflow circleDoubles(double axis, double cx, double cy, uint8_t* a, uint8_t* x, uint8_t* y) {
    // The axis is tried first, so Axis is reported even when the centre does not fit either.
    // Callers run this before header(), which is why a failed arc or ellipse leaves out untouched.
    bool o1 = false, o2 = false, o3 = false;
    dgn_ieeeToVax(axis, a, &o1);
    if (o1) return DgnOverflow::Axis;
    dgn_ieeeToVax(cx, x, &o2);
    dgn_ieeeToVax(cy, y, &o3);
    return o2 || o3 ? DgnOverflow::Centre : DgnOverflow::None;
}

// Copies without a bound of its own; the caller has already cut the string to the size it
// reserved.
void putText(uint8_t* p, const std::string& bytes) {
    std::memcpy(p, bytes.data(), bytes.size());
}

} // namespace

// The first point replaces the initial zeros. Without that, points (5,5) and (9,7) would give a
// low corner of (0,0) instead of (5,5).
void DgnRange::widen(int32_t x, int32_t y, int32_t z, bool first) {
    const int32_t v[3] = {x, y, z};
    for (int k = 0; k < 3; ++k) {
        lo[k] = first ? v[k] : std::min(lo[k], v[k]);
        hi[k] = first ? v[k] : std::max(hi[k], v[k]);
    }
}

// Two points of 4-byte coordinates follow the 36 header bytes: 36 + 24 = 60 bytes or 30 words in
// 3D, 36 + 16 = 52 bytes or 26 words in 2D. In 2D the third coordinate is not read and the z range
// stays 0.
void dgn_appendLine(std::vector<uint8_t>& out, const DgnSymbology& s, bool complex, int dimension,
                    const int32_t a[3], const int32_t b[3]) {
    bool d3 = dimension == 3;
    DgnRange r;
    r.widen(a[0], a[1], d3 ? a[2] : 0, true);
    r.widen(b[0], b[1], d3 ? b[2] : 0, false);
    std::size_t at = header(out, 3, s, complex, d3 ? 30 : 26, r);
    uint8_t* p = out.data() + at;
    if (d3) {
        for (int k = 0; k < 3; ++k) {
            dgn_putInt32(p + 36 + 4 * k, a[k]);
            dgn_putInt32(p + 48 + 4 * k, b[k]);
        }
    } else {
        dgn_putInt32(p + 36, a[0]);
        dgn_putInt32(p + 40, a[1]);
        dgn_putInt32(p + 44, b[0]);
        dgn_putInt32(p + 48, b[1]);
    }
}

// The size is 18 header words, one count word and 4 words per vertex, so 5 vertices take 39 words
// or 78 bytes. Neither the vertex limit nor the closing vertex of a shape is checked or added
// here; the caller must see to both.
void dgn_appendLineString(std::vector<uint8_t>& out, const DgnSymbology& s, bool complex,
                          const std::vector<std::array<int32_t, 2>>& vertices, bool shape) {
    DgnRange r;
    for (std::size_t i = 0; i < vertices.size(); ++i)
        r.widen(vertices[i][0], vertices[i][1], 0, i == 0);
    std::size_t at = header(out, shape ? 6 : 4, s, complex, 19 + 4 * vertices.size(), r);
    uint8_t* p = out.data() + at;
    dgn_putWord(p + 36, static_cast<uint16_t>(vertices.size()));
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        dgn_putInt32(p + 38 + 8 * i, vertices[i][0]);
        dgn_putInt32(p + 42 + 8 * i, vertices[i][1]);
    }
}

DgnOverflow dgn_appendArc(std::vector<uint8_t>& out, const DgnSymbology& s, bool complex,
                          const DgnRange& range, int32_t start, int32_t sweep, double axis, double cx,
                          double cy) {
    uint8_t a[8], x[8], y[8];
    if (DgnOverflow o = circleDoubles(axis, cx, cy, a, x, y); o != DgnOverflow::None) return o;
    std::size_t at = header(out, 16, s, complex, 40, range);
    uint8_t* p = out.data() + at;
    dgn_putInt32(p + 36, start);
    // The sweep is stored as sign and magnitude, unlike the start angle before it; decodeBody
    // reads the two back with matching functions.
    dgn_putSignMagnitude(p + 40, sweep);
    // The same eight bytes serve as primary and secondary axis, which makes the arc circular.
    std::memcpy(p + 44, a, 8);
    std::memcpy(p + 52, a, 8);
    dgn_putInt32(p + 60, 0);
    std::memcpy(p + 64, x, 8);
    std::memcpy(p + 72, y, 8);
    return DgnOverflow::None;
}

DgnOverflow dgn_appendEllipse(std::vector<uint8_t>& out, const DgnSymbology& s, const DgnRange& range,
                              double axis, double cx, double cy) {
    uint8_t a[8], x[8], y[8];
    if (DgnOverflow o = circleDoubles(axis, cx, cy, a, x, y); o != DgnOverflow::None) return o;
    // The layout is the arc's without the start and sweep angles, so the fields sit 8 bytes
    // earlier and 36 words are enough.
    std::size_t at = header(out, 15, s, false, 36, range);
    uint8_t* p = out.data() + at;
    std::memcpy(p + 36, a, 8);
    std::memcpy(p + 44, a, 8);
    dgn_putInt32(p + 52, 0);
    std::memcpy(p + 56, x, 8);
    std::memcpy(p + 64, y, 8);
    return DgnOverflow::None;
}

void dgn_appendText2D(std::vector<uint8_t>& out, const DgnSymbology& s, const DgnRange& range, int font,
                      int justification, int32_t multiplier, int32_t rotation, int32_t x, int32_t y,
                      const std::string& bytes) {
    // The length is stored in a single byte, so longer text is cut to 255 characters.
    std::size_t n = std::min<std::size_t>(bytes.size(), 255);
    // The 60 fixed bytes are followed by the text rounded up to a whole word: 3 characters give 30
    // + 2 = 32 words, with the spare byte left at zero.
    std::size_t at = header(out, 17, s, false, 30 + (n + 1) / 2, range);
    uint8_t* p = out.data() + at;
    p[36] = static_cast<uint8_t>(font);
    p[37] = static_cast<uint8_t>(justification);
    dgn_putInt32(p + 38, multiplier);
    dgn_putInt32(p + 42, multiplier);
    dgn_putInt32(p + 46, rotation);
    dgn_putInt32(p + 50, x);
    dgn_putInt32(p + 54, y);
    p[58] = static_cast<uint8_t>(n);
    putText(p + 60, bytes.substr(0, n));
}

void dgn_appendText3D(std::vector<uint8_t>& out, const DgnSymbology& s, const DgnRange& range, int font,
                      int justification, int32_t multiplier, const int32_t quaternion[4], int32_t x,
                      int32_t y, int32_t z, const std::string& bytes) {
    std::size_t n = std::min<std::size_t>(bytes.size(), 255);
    // Four quaternion values replace the single rotation and the origin gains a z, 16 bytes more
    // than in 2D. The length therefore moves from byte 58 to 74 and the text from 60 to 76.
    std::size_t at = header(out, 17, s, false, 38 + (n + 1) / 2, range);
    uint8_t* p = out.data() + at;
    p[36] = static_cast<uint8_t>(font);
    p[37] = static_cast<uint8_t>(justification);
    dgn_putInt32(p + 38, multiplier);
    dgn_putInt32(p + 42, multiplier);
    for (int k = 0; k < 4; ++k)
        dgn_putInt32(p + 46 + 4 * k, quaternion[k]);
    dgn_putInt32(p + 62, x);
    dgn_putInt32(p + 66, y);
    dgn_putInt32(p + 70, z);
    p[74] = static_cast<uint8_t>(n);
    putText(p + 76, bytes.substr(0, n));
}

std::size_t dgn_appendChainHeader(std::vector<uint8_t>& out, const DgnSymbology& s, const DgnRange& range,
                                  bool shape) {
    // The totals in words 18 and 19 stay zero until dgn_completeChain is called with the position
    // returned here.
    return header(out, shape ? 14 : 12, s, false, 24, range);
}

// Call this once the last component is in and before anything else is appended, because everything
// from the end of the 24-word header to the end of out is counted. Two 2D lines of 26 words give
// 52, stored as 57.
void dgn_completeChain(std::vector<uint8_t>& out, std::size_t headerAt, int components) {
    std::size_t words = (out.size() - headerAt) / 2 - 24;
    uint8_t* p = out.data() + headerAt;
    dgn_putWord(p + 36, static_cast<uint16_t>(words + 5));
    dgn_putWord(p + 38, static_cast<uint16_t>(components));
}

// Run this before dgn_appendEnd: the walk does not look for the end marker and would treat it as
// another element. The position given must be the start of an element.
void dgn_setGraphicGroup(std::vector<uint8_t>& out, std::size_t from, uint16_t group) {
    for (std::size_t at = from; at + 36 <= out.size();) {
        uint8_t* p = out.data() + at;
        dgn_putWord(p + 28, group);
        at += (static_cast<std::size_t>(dgn_word(p + 2)) + 2) * 2;
    }
}

void dgn_appendEnd(std::vector<uint8_t>& out) {
    auto word = [&](uint16_t w) {
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>(w >> 8));
    };
    word(0xFFFF);
    word(0);
    // The size must be even on entry, as it is after whole elements, or the condition is never
    // met. Two bytes are kept back for the closing 0xFFFF: 1000 bytes become 1004 with the marker,
    // are padded to 1022 and end at 1024.
    while ((out.size() + 2) % 256 != 0)
        word(0);
    word(0xFFFF);
}

bool dgn_patchSeedHeader(uint8_t* h, std::size_t bytes, int32_t subunitsPerMaster, int32_t uorPerSubunit,
                         const char* masterName, const char* subunitName, double originX, double originY) {
    // The last field written, the y origin, ends at byte 1248 + 8 = 1256. The z origin behind it
    // keeps the seed's value.
    if (bytes < 1256) return false;
    dgn_putInt32(h + 1112, subunitsPerMaster);
    dgn_putInt32(h + 1116, uorPerSubunit);
    h[1120] = static_cast<uint8_t>(masterName[0]);
    // An empty name must not be read beyond its terminator, so the second character is fetched
    // only when the first is not zero.
    h[1121] = static_cast<uint8_t>(masterName[0] ? masterName[1] : 0);
    h[1122] = static_cast<uint8_t>(subunitName[0]);
    h[1123] = static_cast<uint8_t>(subunitName[0] ? subunitName[1] : 0);
    bool overflow = false;
    dgn_ieeeToVax(originX, h + 1240, &overflow);
    dgn_ieeeToVax(originY, h + 1248, &overflow);
    return true;
}

} // namespace tervalo::converters::dgnconv::format
