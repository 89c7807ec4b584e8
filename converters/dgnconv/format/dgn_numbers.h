// The number encodings of version-7 design files: 16-bit words stored low byte first, 32-bit integers
// stored high word first ("middle-endian"), VAX D doubles, angles in 1/360000 degree, sign-magnitude
// sweeps and RAD50 cell names. Pure functions over byte buffers; nothing here knows the work file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tervalo::converters::dgnconv::format {

inline uint16_t dgn_word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void dgn_putWord(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}
// DgnInt32: the high-order word first, each word low byte first.
inline int32_t dgn_int32(const uint8_t* p) {
    uint32_t v = (static_cast<uint32_t>(dgn_word(p)) << 16) | dgn_word(p + 2);
    return static_cast<int32_t>(v);
}
inline void dgn_putInt32(uint8_t* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    dgn_putWord(p, static_cast<uint16_t>(u >> 16));
    dgn_putWord(p + 2, static_cast<uint16_t>(u & 0xFFFF));
}
// A range value: stored as value + 2^31 taken unsigned, in the word order of DgnInt32.
inline void dgn_putRange(uint8_t* p, int32_t v) {
    dgn_putInt32(p, static_cast<int32_t>(static_cast<uint32_t>(v) ^ 0x80000000u));
}
// The sweep angle of an arc: bit 31 the sign, the other 31 bits the magnitude.
inline int32_t dgn_signMagnitude(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(dgn_int32(p));
    int32_t magnitude = static_cast<int32_t>(v & 0x7FFFFFFFu);
    return (v & 0x80000000u) ? -magnitude : magnitude;
}
inline void dgn_putSignMagnitude(uint8_t* p, int32_t v) {
    uint32_t m =
        v < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(v)) & 0x7FFFFFFFu : static_cast<uint32_t>(v);
    dgn_putInt32(p, static_cast<int32_t>(v < 0 ? (m | 0x80000000u) : m));
}

// VAX D: the first word holds the sign, the excess-128 exponent and the 7 highest fraction bits.
// A set sign with a zero exponent is the VAX "reserved operand", which has no value: files holding one
// are refused where a double is read.
bool dgn_vaxIsReserved(const uint8_t* p);
double dgn_vaxToIeee(const uint8_t* p);
// Writes the VAX D form of `v` into 8 bytes. Magnitudes of 2^127 and more (and NaN or infinity) cannot be
// represented: *overflow is set and zero is written. Magnitudes below the smallest VAX value become zero.
void dgn_ieeeToVax(double v, uint8_t* out, bool* overflow);

// Text sizes: a design file's text height, in master units, is its height multiplier * 6 / 1000 units of
// resolution (as MicroStation and GDAL read it); a work file's text size is in hundredths of a millimetre on
// paper at the plan's scale, so that its height on the ground is size * scale / 100000. `masterPerUor` is
// the file's master units per unit of resolution. Sizes are whole numbers and are rounded.
int dgn_textSize(int32_t multiplier, double masterPerUor, double planScale);
// The multiplier of a size; false when it does not fit the element's 32 bits.
bool dgn_textMultiplier(double size, double masterPerUor, double planScale, int32_t* out);

// RAD50 names: three characters a word (c1 * 1600 + c2 * 40 + c3).
// Packs upper-cased `text` (padded with blanks to whole triples) into (length + 2) / 3 words; answers the
// count.
int dgn_rad50Pack(const char* text, std::size_t length, uint16_t* words, int capacity);
// The three characters of one word, blanks kept.
std::string dgn_rad50Unpack(uint16_t word);

} // namespace tervalo::converters::dgnconv::format
