// The PCX decoder: the 128-byte header with a check of the whole run-length data when a file is opened,
// and the rows of the source window decoded and written, scaled, through the slot's colour map. Only one
// plane of 8 bits per pixel is decoded; a file of another depth is refused when it is opened.
//
// A byte with both top bits set is a run of (b & 0x3F) pixels of the next byte; any other byte is one
// pixel. A run never reaches past its row, and a header whose size or depth leaves no pixels is refused.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

struct PcxState {
    PcxHeader header{};
    bool trace = false;
    std::vector<uint16_t> red, green, blue;
} g_pcx;

int u16(const unsigned char* p) {
    return p[0] | p[1] << 8;
}

bool readData(std::FILE* f, std::vector<unsigned char>& data, const char* failure) {
    long size = rdb_fileSize(f);
    long n = size > 128 ? size - 128 : 0;
    if (g_pcx.trace) std::printf("\nAnzahl Datenbytes: %ld", n);
    try {
        data.assign(static_cast<std::size_t>(n), 0);
    } catch (...) {
        std::printf("%s", failure);
        return false;
    }
    std::size_t got = 0;
    if (n > 0 && std::fseek(f, 128, SEEK_SET) == 0) got = std::fread(data.data(), 1, data.size(), f);
    data.resize(got);
    if (g_pcx.trace) std::printf("\nAnzahl Daten gelesen: %d", static_cast<int>(got));
    return true;
}

int endOfData(int row) {
    std::printf("\nDaten konnten nicht vollstaendig uebernommen werden!");
    std::printf("\nDatenfehler in der %d.ten Zeile!", row);
    return -2018;
}

} // namespace

const PcxHeader& pcx_header() {
    return g_pcx.header;
}

int pcx_readHeader(std::FILE* file, const char*) {
    g_pcx.trace = rdb_logicalValue("IMAGETRACE") != nullptr;
    const bool trace = g_pcx.trace;
    unsigned char h[128] = {};
    std::size_t got = 0;
    if (std::fseek(file, 0, SEEK_SET) == 0) got = std::fread(h, 1, 128, file);
    if (trace) std::printf("\nAnzahl Elemente: %d", static_cast<int>(got));
    PcxHeader& p = g_pcx.header;
    p = PcxHeader{};
    p.version = h[1];
    p.encoding = h[2];
    p.bitsPerPixel = h[3];
    int xmin = u16(h + 4), ymin = u16(h + 6), xmax = u16(h + 8), ymax = u16(h + 10);
    p.hres = u16(h + 12);
    p.planes = h[65];
    p.bytesPerLine = u16(h + 66);
    p.width = xmax + 1 - xmin;
    p.height = ymax + 1 - ymin;
    if (trace) {
        std::printf("\n PCX Kennung: %d", h[0]);
        std::printf("\n PCX Dateiversion: %d", p.version);
        std::printf("\n Komprimerungsflag: %d", p.encoding);
        std::printf("\n Bits pro Pixel: %d", p.bitsPerPixel);
        std::printf("\nxmin %d ymin %d  xmax %d  ymax %d", xmin, ymin, xmax, ymax);
        std::printf("\n Aufloesung in X: %d  in Y: %d", p.hres, u16(h + 14));
        std::printf("\n Farbebenen: %d", p.planes);
        std::printf("\n Bytes pro Bildzeile: %d", p.bytesPerLine);
        std::printf("\n Palettendaten: %d", u16(h + 68));
    }
    // A header that leaves no pixels (no width, no depth, no planes or no line bytes) cannot be decoded.
    int bits = p.bitsPerPixel;
    if (got < 128 || p.width <= 0 || p.height <= 0 || (bits != 1 && bits != 2 && bits != 4 && bits != 8) ||
        p.planes < 1 || p.bytesPerLine < 1 || int64_t{p.width} * p.height > kMaxImagePixels)
        return endOfData(0);
    // Only one plane of 8 bits is decoded: any other form is refused here, by name, before it could be
    // stored or printed blank.
    if (p.planes != 1 || bits != 8) {
        std::printf(
            "\nPCX mit %d Farbebene(n) zu %d Bit (%d Bit je Pixel) wird nicht gelesen, nur 8 Bit mit Palette",
            p.planes, bits, p.planes * bits);
        std::fflush(stdout);
        return -2017;
    }
    // A line holds every pixel of the row: a header whose line bytes are fewer than its width claims pixels
    // the data does not hold, and the picture would print as whatever follows.
    if (p.bytesPerLine < p.width) {
        std::printf(
            "\nPCX mit %d Bytes je Zeile fuer %d Pixel zu 8 Bit: Kopf und Daten passen nicht zusammen, "
            "wird nicht gelesen",
            p.bytesPerLine, p.width);
        std::fflush(stdout);
        return -2018;
    }
    g_pcx.red.assign(16, 0), g_pcx.green.assign(16, 0), g_pcx.blue.assign(16, 0);
    for (int i = 0; i < 16; ++i) {
        g_pcx.red[i] = static_cast<uint16_t>(h[16 + 3 * i] << 8);
        g_pcx.green[i] = static_cast<uint16_t>(h[17 + 3 * i] << 8);
        g_pcx.blue[i] = static_cast<uint16_t>(h[18 + 3 * i] << 8);
    }
    p.colorCount = 16;
    std::vector<unsigned char> data;
    if (!readData(file, data, "\nDatenfeld nicht allokiert!")) return -2016;
    const int ppb = 8 / bits;
    std::vector<bool> used(256, false);
    std::size_t at = 0;
    int runs = 0, literals = 0, line = 0;
    for (int row = 0; row < p.height; ++row) {
        for (int plane = 0; plane < p.planes; ++plane, ++line) {
            int count = 0;
            while (count < p.bytesPerLine) {
                if (at >= data.size()) return endOfData(row);
                unsigned char b = data[at++];
                if ((b & 0xC0) == 0xC0) {
                    if (at >= data.size()) return endOfData(row);
                    used[data[at++]] = true;
                    count += (b & 0x3F) * ppb;
                    ++runs;
                } else {
                    used[b] = true;
                    count += ppb;
                    ++literals;
                }
            }
            if (count > p.bytesPerLine && trace)
                std::printf("\nLine %d Counter %d Width %d", line, count, p.bytesPerLine);
        }
    }
    if (trace) {
        std::printf("\n Anzahl RL-Daten: %d  Anzahl uk-Daten: %d", runs, literals);
        std::printf("\n Anzahl Datenbytes gelesen: %d", static_cast<int>(at));
    }
    if (p.version == 5 && at < data.size() && data[at] == 12 && at + 1 + 768 <= data.size()) {
        if (trace) std::printf("\n Erweiterte Farbtabelle! (256 Farben)");
        g_pcx.red.assign(256, 0), g_pcx.green.assign(256, 0), g_pcx.blue.assign(256, 0);
        for (int i = 0; i < 256; ++i) {
            g_pcx.red[i] = static_cast<uint16_t>(data[at + 1 + 3 * i] << 8);
            g_pcx.green[i] = static_cast<uint16_t>(data[at + 2 + 3 * i] << 8);
            g_pcx.blue[i] = static_cast<uint16_t>(data[at + 3 + 3 * i] << 8);
        }
        p.colorCount = 256;
    }
    p.red = g_pcx.red.data(), p.green = g_pcx.green.data(), p.blue = g_pcx.blue.data();
    if (trace) {
        std::printf("\n Benutzte Farben:");
        for (int i = 0; i < p.colorCount; ++i)
            if (used[i])
                std::printf("\n Index: %d rot: %d gruen: %d blau: %d", i, g_pcx.red[i], g_pcx.green[i],
                            g_pcx.blue[i]);
    }
    return 0;
}

int pcx_decode(const DecodeArgs& a) {
    const PcxHeader& p = g_pcx.header;
    const float f = static_cast<float>(double(a.tw) / a.w), g = static_cast<float>(double(a.w) / a.tw);
    std::vector<unsigned char> data;
    if (!readData(a.file, data, "\nFehler bei malloc daten!")) return -2016;
    if (p.planes != 1 || p.bitsPerPixel != 8) return -2017;
    const int64_t total = int64_t{a.W} * a.H;
    std::size_t at = 0;
    int runs = 0, literals = 0;
    float y = 0;
    const int lastRow = a.r0 + a.h - 1;
    for (int row = 1; row <= p.height && row <= lastRow; ++row) {
        const bool inWindow = row >= a.r0;
        const int64_t base = int64_t(a.tr + static_cast<int>(y) - 1) * a.W + a.tc - 1;
        int v = 0;
        auto put = [&](unsigned char x) {
            uint32_t value = a.colorMap[x];
            if (g < 1) {
                for (int tr = static_cast<int>(y); tr < y + f; ++tr)
                    for (int tc = static_cast<int>(v * f); tc < (v + 1) * f; ++tc) {
                        int64_t i = int64_t(a.tr - 1 + tr) * a.W + a.tc - 1 + tc;
                        if (i >= 0 && i < total) a.out[i] = static_cast<unsigned char>(value);
                    }
            } else {
                int64_t i = static_cast<int64_t>(base + v * f);
                if (i >= 0 && i < total) a.out[i] = static_cast<unsigned char>(value);
            }
            ++v;
        };
        int px = 0;
        while (px < p.bytesPerLine) {
            if (at >= data.size()) return endOfData(row - 1);
            unsigned char b = data[at++];
            int n = 1;
            unsigned char value = b;
            if ((b & 0xC0) == 0xC0) {
                if (at >= data.size()) return endOfData(row - 1);
                n = b & 0x3F;
                value = data[at++];
                ++runs;
            } else {
                ++literals;
            }
            if (inWindow) {
                int from = std::max(px, a.c0 - 1),
                    to = std::min({px + n - 1, a.c0 + a.w - 2, p.bytesPerLine - 1});
                for (int q = from; q <= to; ++q)
                    put(value);
            }
            px += n;
        }
        if (inWindow) y += f;
    }
    if (g_pcx.trace) {
        std::printf("\n Anzahl RL-Daten: %d  Anzahl uk-Daten: %d", runs, literals);
        std::printf("\n Anzahl Datenbytes gelesen: %d", static_cast<int>(at));
    }
    return 0;
}

} // namespace tervalo::rasterstore
