// The TIFF strip readers besides group 4: uncompressed rows, PackBits rows, and the two private run
// codings (33000 bilevel, 33002 sixteen colours; one row per strip, a length word and 16-bit run words,
// least significant byte first).
//
// Each reader takes the source window of the current directory and writes it, scaled, into the output.
// Strips are read one by one at their own offsets, whatever order they lie in the file, and never past the
// file's end: missing bytes read as zero (uncompressed) or end the row (the run codings, PackBits). FillOrder
// 2 is honoured for uncompressed and PackBits strips; the private run codings store words, not bit rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

// The bytes at an offset, as many as the file holds of `count`.
std::vector<unsigned char> readAt(std::FILE* f, uint32_t offset, uint64_t count, long fileSize) {
    std::vector<unsigned char> out;
    if (fileSize <= 0 || offset >= static_cast<uint64_t>(fileSize)) return out;
    count = std::min<uint64_t>(count, static_cast<uint64_t>(fileSize) - offset);
    out.resize(static_cast<std::size_t>(count));
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return {};
    out.resize(std::fread(out.data(), 1, out.size(), f));
    return out;
}

// A strip of the directory's own coding (uncompressed or PackBits), in the usual bit order: with FillOrder 2
// every coded byte, PackBits' counts included, was stored lowest bit first.
std::vector<unsigned char> readStrip(std::FILE* f, uint32_t offset, uint64_t count, long fileSize) {
    std::vector<unsigned char> out = readAt(f, offset, count, fileSize);
    if (tiff_fillOrder() == 2) rdb_reverseBits(out.data(), out.size());
    return out;
}

// The bytes a strip holds: its byte count, or up to the next strip's offset or the file's end without one.
uint64_t stripBytes(int s, long fileSize) {
    const uint32_t* counts = tiff_stripByteCounts();
    if (counts && s < tiff_stripByteCountsCount()) return counts[s];
    return fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0;
}

// Both private run codings: `words` splits one run word into its runs, each with the byte to paint (-1 for a
// white or background run).
template <typename Words> int readRuns(const DecodeArgs& a, bool withEnd, Words words) {
    rdb_progressInit();
    int step = std::max(1, a.w * rdb_progressPercent() / 100);
    rdb_progressBegin();
    int threshold = step;
    const int r = std::max(a.r0, 1), right = a.c0 + a.w - 1;
    int strips = std::min(tiff_stripOffsetsCount(), tiff_imageLength());
    const uint32_t* offsets = tiff_stripOffsets();
    if (!offsets) strips = 0;
    const double fx = double(a.tw) / a.w, fy = double(a.th) / a.h;
    const int64_t total = int64_t{a.W} * a.H;
    const long fileSize = rdb_fileSize(a.file);
    double y = 0;
    int lastPainted = -1;
    for (int k = 0; k < a.h; ++k) {
        if (k >= threshold) {
            rdb_progressStep();
            threshold += step;
        }
        int s = r - 1 + k;
        if (s >= strips) break;
        std::vector<unsigned char> head = readAt(a.file, offsets[s], 2, fileSize);
        if (head.size() < 2) break;
        int length = head[0] | head[1] << 8;
        std::vector<unsigned char> row =
            readAt(a.file, offsets[s] + 2u, static_cast<uint64_t>(length), fileSize);
        if (static_cast<int>(row.size()) < length) break;
        int t = static_cast<int>(y);
        if (a.reduction == 1 && t == lastPainted) {
            y += fy;
            continue;
        }
        lastPainted = t;
        int64_t base = int64_t(a.tr + t - 1) * a.W + a.tc - 1;
        int64_t last = std::min(base + a.tw - 1, total - 1);
        double x = static_cast<double>(base);
        int p = 1;
        auto run = [&](int n, int value) {
            int from = std::max(p, a.c0), to = std::min(p + n - 1, right);
            if (to >= from) {
                double len = (to - from + 1) * fx;
                if (value >= 0) rdb_paintRun(a, x, len, y, fy, last, static_cast<unsigned char>(value));
                x += len;
            }
            p += n;
        };
        for (int i = 0; i + 1 < length && p <= right; i += 2) {
            unsigned word = row[static_cast<std::size_t>(i)] | row[static_cast<std::size_t>(i) + 1] << 8;
            if (!words(word, run, p, right)) break;
        }
        y += fy;
    }
    if (withEnd) rdb_progressEnd();
    return 0;
}

// Colour (RGB) pixels and more than one sample per pixel have no decoder: refused with 1 and a line on the
// console, so the block does not print blank without a word.
bool refusedSamples() {
    if (tiff_photometric() != 2 && tiff_samplesPerPixel() < 2) return false;
    std::printf("\nTIFF mit %d Kanaelen je Pixel (Photometric %d) wird nicht gelesen", tiff_samplesPerPixel(),
                tiff_photometric());
    return true;
}

} // namespace

void rdb_reverseBits(unsigned char* data, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char b = data[i];
        b = static_cast<unsigned char>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
        b = static_cast<unsigned char>((b & 0xCC) >> 2 | (b & 0x33) << 2);
        data[i] = static_cast<unsigned char>((b & 0xAA) >> 1 | (b & 0x55) << 1);
    }
}

// Paints a run: from target position x (an index of the target row), s target pixels wide, in the target
// rows of the current source row; at least one and at most max(1, s) pixels a row, never past `last`.
void rdb_paintRun(const DecodeArgs& a, double x, double s, double y, double fy, int64_t last,
                  unsigned char value) {
    const int64_t total = int64_t{a.W} * a.H;
    const int most = std::max(1, static_cast<int>(s));
    const int t = static_cast<int>(y);
    for (int k = 0; t + k < y + fy; ++k) {
        int painted = 0;
        for (int64_t col = static_cast<int64_t>(x); col < x + s && col <= last && painted < most;
             ++col, ++painted) {
            int64_t at = int64_t(k) * a.W + col;
            if (at >= 0 && at < total) a.out[at] = value;
        }
    }
}

int tiff_readBilevelRuns(const DecodeArgs& a) {
    const int black = static_cast<int>(a.colorMap[0] & 0xFF);
    return readRuns(a, true, [&](unsigned word, auto& run, int& p, int right) {
        if (word & 0x8000) {
            run(static_cast<int>(word & 0x3FFF), (word & 0x4000) ? black : -1);
        } else {
            run(static_cast<int>((word & 0x7F80) >> 7), -1);
            if (p > right) return false;
            run(static_cast<int>(word & 0x7F), black);
        }
        return true;
    });
}

int tiff_readColourRuns(const DecodeArgs& a) {
    return readRuns(a, false, [&](unsigned word, auto& run, int&, int) {
        int index = static_cast<int>(word >> 12);
        run(static_cast<int>(word & 0x0FFF), index ? static_cast<int>(a.colorMap[index] & 0xFF) : -1);
        return true;
    });
}

int tiff_readUncompressed(const DecodeArgs& a) {
    if (refusedSamples()) return 1;
    const int width = tiff_imageWidth(), length = tiff_imageLength(), bits = tiff_bitsPerSample();
    const uint32_t* offsets = tiff_stripOffsets();
    const int strips = tiff_stripOffsetsCount();
    if (!offsets || strips < 1 || width < 1 || bits < 1 || bits > 8 || width > kMaxImageSide) return 1;
    const int rps = tiff_rowsPerStrip() > 0 ? tiff_rowsPerStrip() : std::max(length, 1);
    const int f = std::max(a.r0, 1) - 1, c = std::max(a.c0, 1) - 1;
    const uint32_t mask = (1u << bits) - 1;
    const int64_t rowBytes = (int64_t{width} * bits - 1) / 8 + 1;
    const double fx = double(a.tw) / a.w;
    const int64_t total = int64_t{a.W} * a.H;
    const long fileSize = rdb_fileSize(a.file);
    std::vector<unsigned char> rowData;
    int loadedStrip = -1;
    std::vector<unsigned char> stripData;
    double y = 0;
    for (int i = f; i < f + a.h; ++i) {
        int s = i / rps;
        if (s >= strips) break;
        if (s != loadedStrip) {
            try {
                stripData = readStrip(a.file, offsets[s],
                                      std::min<uint64_t>(stripBytes(s, fileSize), uint64_t(rowBytes) * rps),
                                      fileSize);
            } catch (...) {
                std::printf("not enough memory\n");
                return -2016;
            }
            loadedStrip = s;
        }
        const uint64_t rowStart = uint64_t(i - s * rps) * static_cast<uint64_t>(rowBytes) * 8;
        const int64_t base =
            int64_t(std::max(a.tr, 1) + static_cast<int>(y) - 1) * a.W + std::max(a.tc, 1) - 1;
        double x = static_cast<double>(base);
        for (int j = 0; j < a.w && c + j < width; ++j) {
            uint64_t bit = rowStart + uint64_t(c + j) * static_cast<uint64_t>(bits);
            std::size_t byte = static_cast<std::size_t>(bit >> 3);
            uint32_t v = 0;
            if (byte + 1 < stripData.size())
                v = (uint32_t{stripData[byte]} << 8 | stripData[byte + 1]);
            else if (byte < stripData.size())
                v = uint32_t{stripData[byte]} << 8;
            unsigned pixel = (v >> (16 - bits - static_cast<int>(bit & 7))) & mask;
            unsigned char value = static_cast<unsigned char>(a.colorMap[pixel]);
            if (fx < 1) {
                int64_t at = static_cast<int64_t>(base + j * fx);
                if (at >= total) break;
                if (at >= 0) a.out[at] = value;
            } else {
                const int t = static_cast<int>(y);
                for (int k = 0; t + k < y + fx; ++k)
                    for (int64_t col = static_cast<int64_t>(x); col < x + fx; ++col) {
                        int64_t at = int64_t(k) * a.W + col;
                        if (at >= 0 && at < total) a.out[at] = value;
                    }
                x += fx;
            }
        }
        y += fx;
    }
    return 0;
}

int tiff_readPackBits(const DecodeArgs& a) {
    rdb_progressInit();
    rdb_progressBegin();
    if (refusedSamples()) return 1;
    const int width = tiff_imageWidth(), length = tiff_imageLength(), bits = tiff_bitsPerSample();
    const uint32_t* offsets = tiff_stripOffsets();
    const int strips = tiff_stripOffsetsCount();
    if (!offsets || strips < 1 || width < 1 || width > kMaxImageSide ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8))
        return 1;
    const int rps = tiff_rowsPerStrip() > 0 ? tiff_rowsPerStrip() : std::max(length, 1);
    const float f = static_cast<float>(double(a.w) / a.tw), g = static_cast<float>(double(a.tw) / a.w);
    const int lastRow = a.r0 + a.h - 1;
    const int ppb = 8 / bits;
    const int64_t total = int64_t{a.W} * a.H;
    const long fileSize = rdb_fileSize(a.file);
    std::vector<unsigned char> rowBuf(static_cast<std::size_t>(width));
    float y = 0;
    int s = std::max(a.r0 - 1, 0) / rps;
    int row = s * rps + 1;
    for (; s < strips && row <= lastRow && row <= length; ++s) {
        std::vector<unsigned char> d;
        try {
            d = readStrip(a.file, offsets[s], stripBytes(s, fileSize), fileSize);
        } catch (...) {
            std::printf("not enough memory\n");
            return -2016;
        }
        std::size_t at = 0;
        for (int r = 0; r < rps && row <= lastRow && row <= length; ++r, ++row) {
            int n = 0;
            if (row < a.r0) {
                // Rows before the window: their codes are walked, nothing is unpacked.
                while (n < width && at < d.size()) {
                    int code = d[at++];
                    if (code < 128) {
                        at += static_cast<std::size_t>(code) + 1;
                        n += (code + 1) * ppb;
                    } else if (code > 128) {
                        ++at;
                        n += (257 - code) * ppb;
                    }
                }
                continue;
            }
            // Unpack one row; a run that would pass the row's end is cut there.
            while (n < width && at < d.size()) {
                int code = d[at++];
                if (code < 128) {
                    for (int k = 0; k <= code && at < d.size(); ++k, ++at)
                        for (int q = 0; q < ppb && n < width; ++q)
                            rowBuf[static_cast<std::size_t>(n++)] = static_cast<unsigned char>(
                                (d[at] >> (8 - bits * (q + 1))) & ((1 << bits) - 1));
                } else if (code > 128) {
                    if (at >= d.size()) break;
                    unsigned char b = d[at++];
                    for (int k = 0; k < 257 - code; ++k)
                        for (int q = 0; q < ppb && n < width; ++q)
                            rowBuf[static_cast<std::size_t>(n++)] =
                                static_cast<unsigned char>((b >> (8 - bits * (q + 1))) & ((1 << bits) - 1));
                }
            }
            if (n < width) std::fill(rowBuf.begin() + n, rowBuf.end(), 0);
            const int64_t base = int64_t(a.tr + static_cast<int>(y) - 1) * a.W + a.tc - 1;
            int v = 0;
            for (int p = a.c0 - 1; p <= a.c0 + a.w - 2 && p < width; ++p, ++v) {
                if (p < 0) continue;
                unsigned char value =
                    static_cast<unsigned char>(a.colorMap[rowBuf[static_cast<std::size_t>(p)]]);
                if (f >= 1) {
                    int64_t at2 = static_cast<int64_t>(base + v * g);
                    if (at2 >= total) break;
                    if (at2 >= 0) a.out[at2] = value;
                } else {
                    for (int tr = static_cast<int>(y); tr < y + g; ++tr)
                        for (int tc = static_cast<int>(v * g); tc < (v + 1) * g; ++tc) {
                            if (tc >= a.tw || a.tc - 1 + tc >= a.W) continue;
                            int64_t at2 = int64_t(a.tr - 1 + tr) * a.W + a.tc - 1 + tc;
                            if (at2 >= 0 && at2 < total) a.out[at2] = value;
                        }
                }
            }
            y += g;
        }
    }
    return 0;
}

} // namespace tervalo::rasterstore
