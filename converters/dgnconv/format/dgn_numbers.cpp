// Number encodings of design files (see dgn_numbers.h).
#include "dgn_numbers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tervalo::converters::dgnconv::format {

namespace {

// The two 32-bit halves of a VAX D value: the high part carries sign, exponent and 23 fraction bits.
void vaxParts(const uint8_t* p, uint32_t* high, uint32_t* low) {
    *high = (static_cast<uint32_t>(dgn_word(p)) << 16) | dgn_word(p + 2);
    *low = (static_cast<uint32_t>(dgn_word(p + 4)) << 16) | dgn_word(p + 6);
}

// Results lie in 0 to 39, so three of them fit one word in dgn_rad50Pack: the largest is 39 * 1600
// + 39 * 40 + 39 = 63999.
int rad50Code(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c == '$') return 27;
    if (c == '.') return 28;
    if (c >= '0' && c <= '9') return c - '0' + 30;
    return 0; // blank, and what RAD50 cannot hold
}

char rad50Char(int v) {
    if (v == 0) return ' ';
    if (v == 27) return '$';
    if (v == 28) return '.';
    if (v >= 1 && v <= 29) return static_cast<char>(v + 64);
    return static_cast<char>(v + 18);
}

} // namespace

// Looks at sign and exponent only; the fraction may be anything. dgn_vaxToIeee does not repeat
// this test and would answer a number, so callers have to ask here first.
bool dgn_vaxIsReserved(const uint8_t* p) {
    uint32_t high, low;
    vaxParts(p, &high, &low);
    return (high & 0x80000000u) && ((high >> 23) & 0xFF) == 0;
}

double dgn_vaxToIeee(const uint8_t* p) {
    uint32_t high, low;
    vaxParts(p, &high, &low);
    if (high == 0 && low == 0) return 0.0;
    uint64_t sign = high >> 31;
    uint64_t exponent = (high >> 23) & 0xFF;
    // VAX D means 0.1f * 2^(e - 128), which is 1.f * 2^(e - 129); with the IEEE bias of 1023 that
    // makes e + 894. For 1.0 the stored 129 becomes 1023.
    if (exponent != 0) exponent += 894;
    // 55 fraction bits; the three that IEEE has no room for stick to the lowest bit kept.
    uint64_t fraction = (static_cast<uint64_t>(high & 0x7FFFFF) << 32) | low;
    uint64_t dropped = fraction & 7;
    fraction >>= 3;
    if (dropped) fraction |= 1;
    uint64_t bits = (sign << 63) | (exponent << 52) | fraction;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void dgn_ieeeToVax(double v, uint8_t* out, bool* overflow) {
    std::memset(out, 0, 8);
    if (overflow) *overflow = false;
    // Takes -0.0 as well and leaves eight zero bytes: a lone sign bit would be the reserved
    // operand.
    if (v == 0.0) return;
    if (!std::isfinite(v)) {
        if (overflow) *overflow = true;
        return;
    }
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    uint32_t sign = static_cast<uint32_t>(bits >> 63);
    // Undoes the 894 added in dgn_vaxToIeee. 2^127 has the IEEE exponent 1150 and gives 256, one
    // more than eight bits hold; 2^-128 gives 1, the smallest that is kept.
    int exponent = static_cast<int>((bits >> 52) & 0x7FF) - 894;
    if (exponent > 255) {
        if (overflow) *overflow = true;
        return;
    }
    if (exponent <= 0) return; // below the smallest VAX D magnitude
    // The 52 fraction bits move up into the 55 of VAX D with three zero bits below, so nothing is
    // rounded and dgn_vaxToIeee gives the same double back.
    uint64_t fraction = (bits & 0xFFFFFFFFFFFFFull) << 3;
    uint32_t high =
        (sign << 31) | (static_cast<uint32_t>(exponent) << 23) | static_cast<uint32_t>(fraction >> 32);
    uint32_t low = static_cast<uint32_t>(fraction & 0xFFFFFFFFu);
    dgn_putWord(out, static_cast<uint16_t>(high >> 16));
    dgn_putWord(out + 2, static_cast<uint16_t>(high & 0xFFFF));
    dgn_putWord(out + 4, static_cast<uint16_t>(low >> 16));
    dgn_putWord(out + 6, static_cast<uint16_t>(low & 0xFFFF));
}

int dgn_rad50Pack(const char* text, std::size_t length, uint16_t* words, int capacity) {
    // Characters beyond capacity * 3 are dropped, and words past the count are left as they were.
    int count = static_cast<int>((length + 2) / 3);
    if (count > capacity) count = capacity;
    for (int w = 0; w < count; ++w) {
        int v = 0;
        for (int k = 0; k < 3; ++k) {
            std::size_t i = static_cast<std::size_t>(w) * 3 + static_cast<std::size_t>(k);
            // Base 40 with the first character highest: "AB1" is (1 * 40 + 2) * 40 + 31 = 1711.
            v = v * 40 + (i < length ? rad50Code(text[i]) : 0);
        }
        words[w] = static_cast<uint16_t>(v);
    }
    return count;
}

std::string dgn_rad50Unpack(uint16_t word) {
    std::string s(3, ' ');
    s[0] = rad50Char(word / 1600);
    s[1] = rad50Char((word / 40) % 40);
    s[2] = rad50Char(word % 40);
    return s;
}

int dgn_textSize(int32_t multiplier, double masterPerUor, double planScale) {
    // Written as a negation so that NaN falls back to 1000 too, as does the 0 that dgn_mapScale
    // can answer.
    if (!(planScale > 0)) planScale = 1000;
    // With multiplier 500000, 0.001 master units per UOR and scale 1000 the height is 3.0, and 3.0
    // / 0.01 gives size 300; dgn_textMultiplier turns 300 back into 500000.
    double height = double(multiplier) * masterPerUor * 6.0 / 1000.0;
    double size = std::round(height / (planScale * 0.00001));
    return static_cast<int>(std::clamp(size, 0.0, 65535.0));
}

bool dgn_textMultiplier(double size, double masterPerUor, double planScale, int32_t* out) {
    if (!(masterPerUor > 0)) return false;
    if (!(planScale > 0)) planScale = 1000;
    double m = std::round(size * planScale * 0.00001 * 1000.0 / (6.0 * masterPerUor));
    // The range is tested before the cast because converting a double that int32_t cannot hold is
    // undefined; NaN fails the test as well. *out stays untouched on false.
    if (!(m >= -2147483648.0 && m <= 2147483647.0)) return false;
    *out = static_cast<int32_t>(m);
    return true;
}

} // namespace tervalo::converters::dgnconv::format
