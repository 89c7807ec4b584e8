// FileDump, StringDump and StringExtractNumbers: for working out the layout of binary data of unknown origin
// (old exchange files written on other machines). Every byte position is read under all eight byte orders as a
// character, a byte, a double, a float, a PDP-11 double, a 32-bit integer and a short text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core.h"
#include "dump_utils.h"
#include "io.h"
#include "selection.h"

namespace {

uint32_t le32(const unsigned char* b) {
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}

// Order bit 1 swaps the bytes of every 16-bit pair, bit 2 the 16-bit words of every 32-bit half, bit 4 the two
// 32-bit halves (doubles only); in that order.
void reorder(unsigned char* b, int size, int order) {
    if (order & 1)
        for (int i = 0; i + 1 < size; i += 2) std::swap(b[i], b[i + 1]);
    if (order & 2)
        for (int i = 0; i + 3 < size; i += 4) {
            std::swap(b[i], b[i + 2]);
            std::swap(b[i + 1], b[i + 3]);
        }
    if ((order & 4) && size == 8)
        for (int i = 0; i < 4; ++i) std::swap(b[i], b[i + 4]);
}

// Hexadecimal text to bytes, two digits a byte; a last single digit is ignored. None for other characters.
std::optional<std::vector<unsigned char>> decodeHex(const char* text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<unsigned char> bytes;
    size_t n = std::strlen(text) / 2;
    bytes.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return bytes;
}

// Eight zero bytes follow the data, so that every position has eight bytes to read.
void dump(const char* name, std::vector<unsigned char> data) {
    size_t n = data.size();
    data.resize(n + 8, 0);
    char text[9];
    for (int order = 0; order < 8; ++order) {
        IOpprintf("Dump %s %d\n", name, static_cast<int>(n));
        for (size_t i = 0; i < n; ++i) {
            const unsigned char* b = &data[i];
            std::memcpy(text, b, 8);
            text[8] = 0;
            int ch = b[0] < 32 ? ' ' : b[0];
            IOpprintf("%5d/%4x: Ch:'%c' B: %02x Dbl:%16.8g Flt:%16.8g PDP:%16.8g Hex:%08x Txt:%s\n",
                      static_cast<int>(i), static_cast<unsigned>(i), ch, b[0], spec_readDoubleOrdered(b, order),
                      static_cast<double>(spec_readFloatOrdered(b, order)), spec_pdp11DoubleToIeee(b), le32(b),
                      text);
        }
    }
}

} // namespace

double spec_readDoubleOrdered(const unsigned char* bytes, int order) {
    unsigned char b[8];
    std::memcpy(b, bytes, 8);
    reorder(b, 8, order);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
    double v;
    std::memcpy(&v, &bits, 8);
    if (v > 1e8) return 1e8;
    if (v < -1e8) return -1e8;
    if (std::fabs(v) < 1e-7) return 0.0;
    return v;
}

float spec_readFloatOrdered(const unsigned char* bytes, int order) {
    unsigned char b[4];
    std::memcpy(b, bytes, 4);
    reorder(b, 4, order);
    uint32_t bits = le32(b);
    float v;
    std::memcpy(&v, &bits, 4);
    // A positive pattern above that of 1e8 is also infinity or a NaN: it shows as the bound too.
    const float big = 1e8f;
    uint32_t bigBits;
    std::memcpy(&bigBits, &big, 4);
    if (v > big || (!(bits & 0x80000000u) && bits > bigBits)) return big;
    if (v < -big) return -big;
    if (std::fabs(v) < 1e-7f) return 0.0f;
    return v;
}

double spec_pdp11DoubleToIeee(const unsigned char* bytes) {
    uint32_t a = le32(bytes), b = le32(bytes + 4);
    // The top bit of the second word is a low mantissa bit, not the sign; it is dropped.
    b &= 0x7FFFFFFFu;
    // The first PDP-11 word is the high half.
    a = a << 16 | a >> 16;
    b = b << 16 | b >> 16;
    if (a == 0 && b == 0) return 0.0;
    uint32_t sign = a >> 31;
    uint32_t e = (a >> 23) & 0xFF;
    if (e != 0) e += 894; // excess 128 with the hidden bit after the point becomes excess 1023
    uint32_t high = sign << 31 | e << 20 | ((a >> 3) & 0xFFFFF);
    uint32_t low = (a & 7) << 29 | ((b >> 3) & 0x1FFFFFFF);
    if (b != 0) low |= 1;
    uint64_t bits = static_cast<uint64_t>(high) << 32 | low;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

TERVALO_EXPORT CommandResult FileDump(int argc, char** argv, WorkFile*) {
    if (argc < 1) return 1;
    FILE* f = std::fopen(argv[0], "rb");
    if (!f) return 0; // a file that cannot be opened dumps nothing
    std::vector<unsigned char> data;
    unsigned char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + got);
    std::fclose(f);
    dump(argv[0], std::move(data));
    return 0;
}

TERVALO_EXPORT CommandResult StringDump(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    auto bytes = decodeHex(argv[0]);
    if (!bytes) {
        SYSprintf(ctx, 0, 3, nullptr, "Keine Hexadezimalzahl: %s\n", argv[0]);
        return 1;
    }
    dump(argv[0], std::move(*bytes));
    return 0;
}

TERVALO_EXPORT CommandResult StringExtractNumbers(int argc, char** argv, WorkFile* ctx) {
    if (argc < 4) return 0;
    auto bytes = decodeHex(argv[0]);
    if (!bytes) {
        SYSprintf(ctx, 0, 3, nullptr, "Keine Hexadezimalzahl: %s\n", argv[0]);
        return 0;
    }
    long position = std::strtol(argv[1], nullptr, 10);
    int order = argc > 4 ? std::atoi(argv[4]) : 0;
    // A negative position is out of range as well: it would read before the data.
    if (position < 0 || static_cast<size_t>(position) + 8 > bytes->size()) {
        SYSprintf(ctx, 0, 3, nullptr, "Index out of range %d %s\n", static_cast<int>(position), argv[0]);
        return 0;
    }
    const unsigned char* b = bytes->data() + position;
    char text[64];
    if (SYSstrcasecmp(argv[3], "double") == 0)
        std::snprintf(text, sizeof text, "%f", spec_readDoubleOrdered(b, order));
    else if (SYSstrcasecmp(argv[3], "float") == 0)
        std::snprintf(text, sizeof text, "%f", static_cast<double>(spec_readFloatOrdered(b, order)));
    else if (SYSstrcasecmp(argv[3], "long") == 0)
        std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(le32(b)));
    else
        text[0] = 0;
    return CR_fromText(SYSstrdup(text));
}
