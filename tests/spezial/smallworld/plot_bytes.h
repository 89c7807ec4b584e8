// Smallworld plot files written byte by byte: the 26-byte header and the records the reader knows, each as
// the format lays it out (little-endian integers, short and long floats), so that a test can also cut a file
// short, break a head or put odd values into a field.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace sw_plot {

struct Bytes {
    std::vector<unsigned char> b;

    Bytes& u8(int v) {
        b.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    Bytes& u16(int v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Bytes& i32(int64_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        return u8(u & 0xFF).u8((u >> 8) & 0xFF).u8((u >> 16) & 0xFF).u8(u >> 24);
    }
    Bytes& zeros(std::size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
    Bytes& raw(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Short float: mantissa m and exponent e, m / 32768 · 2^e.
    Bytes& shortFloat(int m, int e) { return u16(m).u16(e); }
    // Long float: unsigned mantissa, unsigned exponent, m · 2^(e - 32) / divisor.
    Bytes& longFloat(uint32_t m, int e) { return i32(m).u16(e); }
    Bytes& append(const Bytes& o) {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
    std::size_t size() const { return b.size(); }
};

inline Bytes header(int width = 1200, int height = 800) {
    Bytes h;
    h.raw("lp").zeros(4).i32(width).i32(height).zeros(12);
    return h;
}

// A polyline (0x41) or polygon (0x42): key byte, first point, increments; L = 10 + 4 · increments.
inline Bytes polyline(int code, int key, int x, int y, const std::vector<std::pair<int, int>>& steps) {
    Bytes r;
    int length = 10 + 4 * static_cast<int>(steps.size());
    r.u8(code).u8(0).u8(length).u8(0).u8(key).u8(0).i32(x).i32(y);
    for (auto [dx, dy] : steps)
        r.u16(dx).u16(dy);
    return r;
}

// Pen (0x10): width in thousandths, colour bytes at record offsets 10, 12 and 14.
inline Bytes pen(int32_t width, int r, int g, int b) {
    Bytes p;
    p.u8(0x10).u8(0).u8(9).u8(0).zeros(2).i32(width).u8(r).u8(0).u8(g).u8(0).u8(b).zeros(7);
    return p;
}

// Text key (0x15): the body byte at record offset 4.
inline Bytes textKey(int key) {
    Bytes t;
    t.u8(0x15).u8(0).u8(10).u8(0).u8(key).zeros(19);
    return t;
}

// First text form (0x0b): L = 18 + characters.
inline Bytes text1(int x, int y, std::pair<int, int> height, std::pair<int, int> angle, const std::string& text) {
    Bytes t;
    int length = 18 + static_cast<int>(text.size());
    t.u8(0x0b).u8(0).u8(length).u8(0).zeros(2).i32(x).i32(y).shortFloat(height.first, height.second).zeros(4);
    t.shortFloat(angle.first, angle.second).raw(text);
    return t;
}

// Second text form (0x1e): 2·L body bytes; A1 at 6, B1 at 14, angle at 28, text at 32 (two bytes a
// character), A2 at 2L - 28, B2 at 2L - 4.
struct LongFloat {
    uint32_t m;
    int e;
};
inline Bytes text2(int length, LongFloat a1, LongFloat b1, std::pair<int, int> angle, const std::string& text,
                   LongFloat a2, LongFloat b2) {
    std::vector<unsigned char> r(4 + 2 * static_cast<std::size_t>(length), 0);
    r[0] = 0x1e, r[2] = static_cast<unsigned char>(length);
    auto put = [&](std::size_t at, const Bytes& v) {
        for (std::size_t i = 0; i < v.size(); ++i)
            r[at + i] = v.b[i];
    };
    put(6, Bytes().longFloat(a1.m, a1.e));
    put(14, Bytes().longFloat(b1.m, b1.e));
    put(28, Bytes().shortFloat(angle.first, angle.second));
    for (std::size_t i = 0; i < text.size(); ++i)
        r[32 + 2 * i] = static_cast<unsigned char>(text[i]);
    put(2 * length - 28, Bytes().longFloat(a2.m, a2.e));
    put(2 * length - 4, Bytes().longFloat(b2.m, b2.e));
    Bytes t;
    t.b = r;
    return t;
}

inline void write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.b.data()), static_cast<std::streamsize>(bytes.b.size()));
}

} // namespace sw_plot
