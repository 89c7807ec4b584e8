// The GIF decoder (87a and 89a): the header values for the image description, and the whole image decoded
// (LZW, interlaced or not) with the source window copied, scaled, into the output as colour indexes.
//
// Extension blocks before the image and a local colour table are passed over, so the files common tools
// write open as well; the transparent index of a graphic control extension prints as the paper, as viewers
// show a GIF on white. Codes above the next free code, a table past 4096 entries and sizes past the
// library's limit end the decoding with an error; nothing is read outside the file's bytes.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

struct GifState {
    GifHeader header{};
    std::vector<uint16_t> red, green, blue;
    std::vector<unsigned char> bytesRed, bytesGreen, bytesBlue;
} g_gif;

bool readAll(std::FILE* f, std::vector<unsigned char>& out, bool& noMemory) {
    noMemory = false;
    long size = rdb_fileSize(f);
    if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) return false;
    try {
        out.assign(static_cast<std::size_t>(size), 0);
    } catch (...) {
        noMemory = true;
        return false;
    }
    return std::fread(out.data(), 1, out.size(), f) == out.size();
}

// The transparent index of the graphic control extension before the image, or -1: that index shows the
// paper beneath, as viewers show it, so its table entry is taken as white.
int transparentIndex(const std::vector<unsigned char>& d, std::size_t p) {
    while (p + 1 < d.size() && d[p] == 0x21) {
        const bool control = d[p + 1] == 0xF9;
        p += 2;
        if (control && p + 4 < d.size() && d[p] >= 4 && (d[p + 1] & 1)) return d[p + 4];
        while (p < d.size() && d[p] != 0)
            p += 1 + std::size_t{d[p]};
        ++p;
    }
    return -1;
}

// Where the image descriptor's separator lies: after the screen descriptor, the global colour table and
// any extension blocks. Returns the offset of ",", or 0 when none follows.
std::size_t imageSeparator(const std::vector<unsigned char>& d, std::size_t p) {
    while (p < d.size() && d[p] == 0x21) {
        p += 2; // introducer and label
        while (p < d.size() && d[p] != 0)
            p += 1 + std::size_t{d[p]};
        ++p; // the terminating empty sub-block
    }
    return p < d.size() && d[p] == ',' ? p : 0;
}

struct Screen {
    int width, height, flags, background, bits, colours;
    bool global;
};

Screen screenOf(const std::vector<unsigned char>& d) {
    Screen s{};
    s.width = d[6] | d[7] << 8;
    s.height = d[8] | d[9] << 8;
    s.flags = d[10];
    s.background = d[11];
    s.global = (s.flags & 0x80) != 0;
    s.bits = (s.flags & 7) + 1;
    s.colours = 1 << s.bits;
    return s;
}

// The global colour table (its bounds checked by the caller) with the transparent entry, if any, white.
std::vector<unsigned char> tableOf(const std::vector<unsigned char>& d, std::size_t p, int colours) {
    std::vector<unsigned char> table(d.begin() + static_cast<long>(p),
                                     d.begin() +
                                         static_cast<long>(p + 3u * static_cast<std::size_t>(colours)));
    int t = transparentIndex(d, p + table.size());
    if (t >= 0 && t < colours) std::fill_n(table.begin() + 3 * t, 3, 255);
    return table;
}

// Bilevel output means 0 white and 1 black: each index of a two-colour table goes to the output value its
// colour shows (the darker one black), in the output and in the description alike, so the sheet prints as
// its table shows it. Two colours alike (a transparent entry beside white, or black twice) go to the same
// value: white when they are light, black when dark.
struct Bilevel {
    unsigned char out[2] = {0, 1};
};

Bilevel bilevelOf(const unsigned char* first, const unsigned char* second) {
    auto light = [](const unsigned char* c) { return 299 * c[0] + 587 * c[1] + 114 * c[2]; };
    const int a = light(first), b = light(second);
    Bilevel m;
    if (a != b) {
        m.out[0] = a < b ? 1 : 0;
        m.out[1] = a < b ? 0 : 1;
    } else {
        m.out[0] = m.out[1] = a < 1000 * 255 / 2 ? 1 : 0;
    }
    return m;
}

} // namespace

const GifHeader& gif_header() {
    return g_gif.header;
}

int gif_readHeader(std::FILE* file) {
    std::vector<unsigned char> d;
    bool noMemory = false;
    if (!readAll(file, d, noMemory)) {
        std::printf(noMemory ? "not enough memory to read gif file" : "GIF data read failed");
        return noMemory ? -2016 : -2018;
    }
    if (d.size() < 13 ||
        (std::memcmp(d.data(), "GIF87a", 6) != 0 && std::memcmp(d.data(), "GIF89a", 6) != 0)) {
        std::printf("not a GIF file");
        return -2014;
    }
    GifHeader& h = g_gif.header;
    h = GifHeader{};
    h.version = d[4] == '7' ? 1 : 2;
    Screen s = screenOf(d);
    if (d[12] != 0) {
        std::printf("corrupt GIF file (bad screen descriptor)");
        return -2018;
    }
    h.colorCount = s.colours;
    g_gif.red.assign(static_cast<std::size_t>(s.colours), 0);
    g_gif.green.assign(static_cast<std::size_t>(s.colours), 0);
    g_gif.blue.assign(static_cast<std::size_t>(s.colours), 0);
    std::size_t p = 13;
    if (s.global) {
        if (p + 3u * s.colours > d.size()) {
            std::printf("corrupt GIF file (no image separator)");
            return -2018;
        }
        std::vector<unsigned char> table = tableOf(d, p, s.colours);
        p += 3u * static_cast<std::size_t>(s.colours);
        if (s.colours == 2) {
            // The description names the colour of each output value; a value no index reaches keeps the
            // paper or the ink.
            const Bilevel m = bilevelOf(&table[0], &table[3]);
            const unsigned char paper[3] = {255, 255, 255}, ink[3] = {0, 0, 0};
            for (std::size_t k = 0; k < 2; ++k) {
                const unsigned char* c = m.out[0] == k   ? &table[0]
                                         : m.out[1] == k ? &table[3]
                                         : k             ? ink
                                                         : paper;
                g_gif.red[k] = static_cast<uint16_t>(c[0] << 8);
                g_gif.green[k] = static_cast<uint16_t>(c[1] << 8);
                g_gif.blue[k] = static_cast<uint16_t>(c[2] << 8);
            }
        } else {
            for (std::size_t i = 0; i < static_cast<std::size_t>(s.colours); ++i) {
                g_gif.red[i] = static_cast<uint16_t>(table[3 * i] << 8);
                g_gif.green[i] = static_cast<uint16_t>(table[3 * i + 1] << 8);
                g_gif.blue[i] = static_cast<uint16_t>(table[3 * i + 2] << 8);
            }
        }
    }
    h.red = g_gif.red.data(), h.green = g_gif.green.data(), h.blue = g_gif.blue.data();
    std::size_t sep = imageSeparator(d, p);
    if (!sep || sep + 10 > d.size()) {
        std::printf("corrupt GIF file (no image separator)");
        return -2018;
    }
    h.width = d[sep + 5] | d[sep + 6] << 8;
    h.height = d[sep + 7] | d[sep + 8] << 8;
    if (rdb_logicalValue("IMAGETRACE")) {
        std::printf("\n GIF-Header \n");
        std::printf("\n Imagewidth    %d\n", h.width);
        std::printf("\n Imagelength   %d\n", h.height);
        std::printf("\n Colormapsize  %d\n", h.colorCount);
    }
    return 0;
}

int gif_decode(const DecodeArgs& a) {
    std::vector<unsigned char> d;
    bool noMemory = false;
    if (!readAll(a.file, d, noMemory)) {
        std::printf(noMemory ? "not enough memory to read gif file" : "GIF data read failed");
        return -2016;
    }
    if (d.size() < 13 ||
        (std::memcmp(d.data(), "GIF87a", 6) != 0 && std::memcmp(d.data(), "GIF89a", 6) != 0)) {
        std::printf("not a GIF file");
        return -2021;
    }
    Screen s = screenOf(d);
    if (d[12] != 0) std::printf("corrupt GIF file (bad screen descriptor)");
    std::size_t p = 13;
    if (s.global) {
        if (p + 3u * s.colours > d.size()) {
            std::printf("corrupt GIF file (no image separator)");
            return -2018;
        }
        g_gif.bytesRed.resize(static_cast<std::size_t>(s.colours));
        g_gif.bytesGreen.resize(static_cast<std::size_t>(s.colours));
        g_gif.bytesBlue.resize(static_cast<std::size_t>(s.colours));
        std::vector<unsigned char> table = tableOf(d, p, s.colours);
        p += 3u * static_cast<std::size_t>(s.colours);
        for (std::size_t i = 0; i < static_cast<std::size_t>(s.colours); ++i) {
            g_gif.bytesRed[i] = table[3 * i], g_gif.bytesGreen[i] = table[3 * i + 1],
            g_gif.bytesBlue[i] = table[3 * i + 2];
        }
    } else {
        std::fprintf(stderr, "%s:  warning!  no colortable in this file.  Winging it.\n", "");
    }
    std::size_t sep = imageSeparator(d, p);
    if (!sep || sep + 11 > d.size()) {
        std::printf("corrupt GIF file (no image separator)");
        return -2018;
    }
    const int width = d[sep + 5] | d[sep + 6] << 8, height = d[sep + 7] | d[sep + 8] << 8;
    const int flags = d[sep + 9];
    const bool interlaced = (flags & 0x40) != 0;
    p = sep + 10;
    if (flags & 0x80) p += 3u * (1u << ((flags & 7) + 1)); // a local colour table: passed over
    if (p >= d.size()) {
        std::printf("corrupt GIF file (no image separator)");
        return -2018;
    }
    const int initialSize = d[p++];
    if (initialSize < 1 || initialSize > 11) {
        std::printf("corrupt GIF file (no image separator)");
        return -2018;
    }
    std::vector<unsigned char> data;
    data.reserve(d.size());
    while (p < d.size() && d[p] != 0) {
        std::size_t n = d[p++];
        n = std::min(n, d.size() - p);
        data.insert(data.end(), d.begin() + static_cast<long>(p), d.begin() + static_cast<long>(p + n));
        p += n;
    }
    d.clear();
    d.shrink_to_fit();
    data.resize(data.size() + 4, 0);
    // Every code gives at most 4096 pixels: a size that the data cannot fill is refused before anything is
    // allocated for it.
    const uint64_t codes = uint64_t{data.size() - 4} * 8 / static_cast<uint64_t>(initialSize + 1) + 1;
    if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxImagePixels ||
        uint64_t(width) * uint64_t(height) > codes * 4096) {
        std::printf("not enough memory for XImage");
        return -1001;
    }
    // Only the rows of the source window are kept.
    const int firstRow = std::clamp(a.r0 - 1, 0, height), lastRow = std::clamp(a.r0 - 1 + a.h, 0, height);
    std::vector<unsigned char> img;
    try {
        img.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(lastRow - firstRow), 0);
    } catch (...) {
        std::printf("not enough memory for XImage");
        return -1001;
    }
    const int clear = 1 << initialSize, endCode = clear + 1, firstFree = clear + 2;
    const int colourMask = s.colours - 1;
    int size = initialSize + 1, limit = 1 << size, mask = limit - 1, free = firstFree;
    std::vector<uint16_t> prefix(4096, 0);
    std::vector<unsigned char> suffix(4096, 0), stack;
    stack.reserve(4096);
    uint64_t bitPos = 0;
    const uint64_t totalBits = uint64_t{data.size() - 4} * 8;
    int column = 0, row = 0, pass = 0;
    bool dataEnded = false;
    auto nextCode = [&]() -> int {
        if (bitPos + static_cast<uint64_t>(size) > totalBits) {
            dataEnded = true; // the data ends: so does the image
            return endCode;
        }
        std::size_t i = static_cast<std::size_t>(bitPos >> 3);
        int shift = static_cast<int>(bitPos & 7);
        uint32_t v = uint32_t{data[i]} | uint32_t{data[i + 1]} << 8 | uint32_t{data[i + 2]} << 16;
        bitPos += static_cast<uint64_t>(size);
        return static_cast<int>((v >> shift) & static_cast<uint32_t>(mask));
    };
    int64_t pixels = 0;
    auto putPixel = [&](int index) {
        ++pixels;
        if (row >= firstRow && row < lastRow)
            img[static_cast<std::size_t>(row - firstRow) * width + column] =
                static_cast<unsigned char>(index);
        if (++column < width) return;
        column = 0;
        if (!interlaced) {
            ++row;
            return;
        }
        static const int steps[4] = {8, 8, 4, 2}, starts[4] = {0, 4, 2, 1};
        row += steps[pass];
        while (row >= height && pass < 3)
            row = starts[++pass];
    };
    int previous = 0, first = 0, result = 0;
    int code = nextCode();
    while (code != endCode) {
        if (!interlaced && row >= lastRow) break; // the window's rows are complete
        if (code == clear) {
            size = initialSize + 1, limit = 1 << size, mask = limit - 1, free = firstFree;
            code = nextCode();
            if (code == endCode) break;
            if (code >= clear) {
                result = -2018;
                break;
            }
            previous = code;
            first = code & colourMask;
            putPixel(first);
        } else {
            if (code > free) {
                // A code past the next free one is corrupt: the table has no entry to follow.
                result = -2018;
                break;
            }
            int in = code, cur = code;
            stack.clear();
            if (cur >= free) {
                cur = previous;
                stack.push_back(static_cast<unsigned char>(first));
            }
            while (cur > colourMask && cur >= firstFree && stack.size() < 4096) {
                stack.push_back(suffix[cur]);
                cur = prefix[cur];
            }
            first = cur & colourMask;
            stack.push_back(static_cast<unsigned char>(first));
            for (auto it = stack.rbegin(); it != stack.rend(); ++it)
                putPixel(*it);
            if (free < 4096) {
                prefix[free] = static_cast<uint16_t>(previous);
                suffix[free] = static_cast<unsigned char>(first);
                ++free;
            }
            previous = in;
            if (free >= limit && size < 12) {
                ++size;
                limit <<= 1;
                mask = (1 << size) - 1;
            }
        }
        code = nextCode();
    }
    if (result) std::printf("corrupt GIF file (no image separator)");
    // Data that runs out before the window's rows are complete is a file cut short: what was decoded is
    // painted, and the file is named.
    if (!result && dataEnded && (interlaced ? pixels < int64_t{width} * height : row < lastRow)) {
        std::printf("GIF data read failed");
        result = -2018;
    }
    data.clear();
    // Colour indexes go out as they are; those of a two-colour table as the bilevel value they show.
    unsigned char value[256];
    for (int i = 0; i < 256; ++i)
        value[i] = static_cast<unsigned char>(i);
    if (s.global && s.colours == 2 && g_gif.bytesRed.size() == 2) {
        const unsigned char c0[3] = {g_gif.bytesRed[0], g_gif.bytesGreen[0], g_gif.bytesBlue[0]},
                            c1[3] = {g_gif.bytesRed[1], g_gif.bytesGreen[1], g_gif.bytesBlue[1]};
        const Bilevel m = bilevelOf(c0, c1);
        value[0] = m.out[0], value[1] = m.out[1];
    }
    const double fy = double(a.th) / a.h, fx = double(a.tw) / a.w;
    const int64_t total = int64_t{a.W} * a.H;
    for (int k = 0; k < a.h; ++k) {
        int64_t sr = a.r0 - 1 + k;
        int t0 = static_cast<int>(std::trunc(a.tr - 1 + k * fy));
        int t1 = static_cast<int>(std::trunc(a.tr - 1 + (k + 1) * fy));
        t1 = std::min(t1, a.tr + a.th - 1);
        if (t1 == t0) ++t1;
        for (int j = 0; j < a.w; ++j) {
            int64_t sc = a.c0 - 1 + j;
            if (sr < firstRow || sr >= lastRow || sc < 0 || sc >= width) continue;
            int64_t si = (sr - firstRow) * width + sc;
            int u0 = static_cast<int>(std::trunc(a.tc - 1 + j * fx));
            int u1 = static_cast<int>(std::trunc(a.tc - 1 + (j + 1) * fx));
            u1 = std::min(u1, a.tc + a.tw - 1);
            if (u1 <= u0) u1 = u0 + 1;
            for (int tr = t0; tr < t1; ++tr)
                for (int tc = u0; tc < u1; ++tc) {
                    int64_t ti = int64_t(tr) * a.W + tc;
                    if (tr >= 0 && tc >= 0 && tc < a.W && ti <= total - 1)
                        a.out[ti] = value[img[static_cast<std::size_t>(si)]];
                }
        }
    }
    return result;
}

} // namespace tervalo::rasterstore
