// The CCITT group 4 decoder (two-dimensional coding of ITU-T T.6) and its two strip readers.
//
// A row is a list of changing elements: element 1 is the first 1-based column where white turns black,
// element 2 where it turns back, and so on; the all-white row is one element, ImageWidth + 1. Each row is
// coded against the previous one (the reference line), the first row of every strip against an all-white
// line, and every strip ends with an end-of-facsimile block.
//
//   closed --ccitt_openStrips--> strip 0 loaded --ccitt_seekRow--> the wanted row's strip, positioned
//     --ccitt_decodeRow (per row; strips follow one another)--> ... --ccitt_freeLines--> closed
//
// Run lengths come from the code tables of ITU-T T.4, looked up by the next 13 bits at once. Bytes past a
// strip's data read as zero, which no mode code matches, so a truncated strip ends its row with an error; a
// coding line never grows past its room (ImageWidth + 2 elements). FillOrder 2 strips are turned bit by bit
// when loaded.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

struct Code {
    const char* bits;
    int run;
};

const Code kWhiteTerminating[] = {
    {"00110101", 0},  {"000111", 1},    {"0111", 2},      {"1000", 3},      {"1011", 4},
    {"1100", 5},      {"1110", 6},      {"1111", 7},      {"10011", 8},     {"10100", 9},
    {"00111", 10},    {"01000", 11},    {"001000", 12},   {"000011", 13},   {"110100", 14},
    {"110101", 15},   {"101010", 16},   {"101011", 17},   {"0100111", 18},  {"0001100", 19},
    {"0001000", 20},  {"0010111", 21},  {"0000011", 22},  {"0000100", 23},  {"0101000", 24},
    {"0101011", 25},  {"0010011", 26},  {"0100100", 27},  {"0011000", 28},  {"00000010", 29},
    {"00000011", 30}, {"00011010", 31}, {"00011011", 32}, {"00010010", 33}, {"00010011", 34},
    {"00010100", 35}, {"00010101", 36}, {"00010110", 37}, {"00010111", 38}, {"00101000", 39},
    {"00101001", 40}, {"00101010", 41}, {"00101011", 42}, {"00101100", 43}, {"00101101", 44},
    {"00000100", 45}, {"00000101", 46}, {"00001010", 47}, {"00001011", 48}, {"01010010", 49},
    {"01010011", 50}, {"01010100", 51}, {"01010101", 52}, {"00100100", 53}, {"00100101", 54},
    {"01011000", 55}, {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59},
    {"01001011", 60}, {"00110010", 61}, {"00110011", 62}, {"00110100", 63}};
const Code kWhiteMakeUp[] = {
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},    {"00110110", 320},
    {"00110111", 384},   {"01100100", 448},   {"01100101", 512},   {"01101000", 576},   {"01100111", 640},
    {"011001100", 704},  {"011001101", 768},  {"011010010", 832},  {"011010011", 896},  {"011010100", 960},
    {"011010101", 1024}, {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600},
    {"011000", 1664},    {"010011011", 1728}};
const Code kBlackTerminating[] = {{"0000110111", 0},
                                  {"010", 1},
                                  {"11", 2},
                                  {"10", 3},
                                  {"011", 4},
                                  {"0011", 5},
                                  {"0010", 6},
                                  {"00011", 7},
                                  {"000101", 8},
                                  {"000100", 9},
                                  {"0000100", 10},
                                  {"0000101", 11},
                                  {"0000111", 12},
                                  {"00000100", 13},
                                  {"00000111", 14},
                                  {"000011000", 15},
                                  {"0000010111", 16},
                                  {"0000011000", 17},
                                  {"0000001000", 18},
                                  {"00001100111", 19},
                                  {"00001101000", 20},
                                  {"00001101100", 21},
                                  {"00000110111", 22},
                                  {"00000101000", 23},
                                  {"00000010111", 24},
                                  {"00000011000", 25},
                                  {"000011001010", 26},
                                  {"000011001011", 27},
                                  {"000011001100", 28},
                                  {"000011001101", 29},
                                  {"000001101000", 30},
                                  {"000001101001", 31},
                                  {"000001101010", 32},
                                  {"000001101011", 33},
                                  {"000011010010", 34},
                                  {"000011010011", 35},
                                  {"000011010100", 36},
                                  {"000011010101", 37},
                                  {"000011010110", 38},
                                  {"000011010111", 39},
                                  {"000001101100", 40},
                                  {"000001101101", 41},
                                  {"000011011010", 42},
                                  {"000011011011", 43},
                                  {"000001010100", 44},
                                  {"000001010101", 45},
                                  {"000001010110", 46},
                                  {"000001010111", 47},
                                  {"000001100100", 48},
                                  {"000001100101", 49},
                                  {"000001010010", 50},
                                  {"000001010011", 51},
                                  {"000000100100", 52},
                                  {"000000110111", 53},
                                  {"000000111000", 54},
                                  {"000000100111", 55},
                                  {"000000101000", 56},
                                  {"000001011000", 57},
                                  {"000001011001", 58},
                                  {"000000101011", 59},
                                  {"000000101100", 60},
                                  {"000001011010", 61},
                                  {"000001100110", 62},
                                  {"000001100111", 63}};
const Code kBlackMakeUp[] = {
    {"0000001111", 64},      {"000011001000", 128},   {"000011001001", 192},   {"000001011011", 256},
    {"000000110011", 320},   {"000000110100", 384},   {"000000110101", 448},   {"0000001101100", 512},
    {"0000001101101", 576},  {"0000001001010", 640},  {"0000001001011", 704},  {"0000001001100", 768},
    {"0000001001101", 832},  {"0000001110010", 896},  {"0000001110011", 960},  {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728}};
const Code kExtendedMakeUp[] = {{"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},
                                {"000000010010", 1984}, {"000000010011", 2048}, {"000000010100", 2112},
                                {"000000010101", 2176}, {"000000010110", 2240}, {"000000010111", 2304},
                                {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
                                {"000000011111", 2560}};

// One cell of a run table: what the next 13 bits begin with.
struct RunCell {
    uint8_t length = 0; // 0: no code
    uint8_t terminating = 0;
    uint16_t run = 0;
};
RunCell g_runs[2][1 << 13]; // [colour][next 13 bits]
bool g_tablesBuilt = false;

const char* const kOccupied[5] = {"\ncode weiss %d schon belegt", "\nmu code weiss %d schon belegt",
                                  "\ncode schwarz %d schon belegt", "\nmu code schwarz %d schon belegt",
                                  "\ncode mu %d schon belegt"};

void enter(int colour, const Code* codes, int count, bool terminating, int list) {
    for (int i = 0; i < count; ++i) {
        int len = static_cast<int>(std::strlen(codes[i].bits));
        unsigned v = 0;
        for (int b = 0; b < len; ++b)
            v = (v << 1) | (codes[i].bits[b] == '1');
        unsigned first = v << (13 - len), last = (v + 1) << (13 - len);
        if (g_runs[colour][first].length) std::printf(kOccupied[list], i);
        for (unsigned c = first; c < last; ++c)
            g_runs[colour][c] = {static_cast<uint8_t>(len), static_cast<uint8_t>(terminating),
                                 static_cast<uint16_t>(codes[i].run)};
    }
}

int ccitt_buildTables() {
    if (g_tablesBuilt) return 0;
    enter(0, kWhiteTerminating, 64, true, 0);
    enter(0, kWhiteMakeUp, 27, false, 1);
    enter(1, kBlackTerminating, 64, true, 2);
    enter(1, kBlackMakeUp, 27, false, 3);
    enter(0, kExtendedMakeUp, 13, false, 4);
    enter(1, kExtendedMakeUp, 13, false, 4);
    g_tablesBuilt = true;
    return 0;
}

struct Decoder {
    std::FILE* file = nullptr;
    int width = 0, length = 0, rowsPerStrip = 0, fillOrder = 1;
    // The coding's black runs are the stored one bits; under BlackIsZero those are the white ones.
    int blackParity = 1;
    std::vector<uint32_t> offsets, counts;
    std::vector<int32_t> ref, cur; // 1-based: [1..count]; [0] stands for the row start
    int refCount = 0, curCount = 0;
    int strip = -1;
    static constexpr std::size_t kPad = 16;
    std::vector<unsigned char> data; // the strip's bytes and kPad zero bytes
    std::size_t dataBytes = 0;
    uint64_t pos = 0;
    int rowsLeft = 0;
    int colour = 0;
    int searchIndex = 1;
    bool open = false;

    // The next 32 bits: eight bytes read at once (the strip's bytes are followed by kPad zero bytes, and a
    // position past them reads zeros).
    uint32_t peek32() const {
        std::size_t i = static_cast<std::size_t>(pos >> 3);
        if (i + 8 > data.size()) {
            uint64_t v = 0;
            for (int k = 0; k < 8; ++k)
                v = (v << 8) | (i + k < data.size() ? data[i + k] : 0);
            return static_cast<uint32_t>((v << (pos & 7)) >> 32);
        }
        uint64_t v;
        std::memcpy(&v, data.data() + i, 8);
        v = __builtin_bswap64(v);
        return static_cast<uint32_t>((v << (pos & 7)) >> 32);
    }
    uint32_t peek(int n) const { return peek32() >> (32 - n); }

    // The reference line ends with its last element repeated twice more, so that the search for b1 and b2
    // never runs past it.
    void closeReference() { ref[refCount + 1] = ref[refCount + 2] = ref[refCount]; }
    void whiteReference() {
        refCount = 1;
        ref[1] = width + 1;
        closeReference();
    }

    int loadStrip(int s) {
        data.clear();
        dataBytes = 0;
        pos = 0;
        strip = s;
        if (s < 0 || s >= static_cast<int>(offsets.size())) return -2020;
        long size = rdb_fileSize(file);
        uint64_t want = s < static_cast<int>(counts.size()) ? counts[s] : 0;
        // A strip cut short by the end of the file is read as far as it goes; the rest reads as zero.
        uint64_t avail =
            size > 0 && offsets[s] < static_cast<uint64_t>(size) ? uint64_t(size) - offsets[s] : 0;
        want = std::min(want, avail);
        try {
            data.assign(static_cast<std::size_t>(want) + kPad, 0);
        } catch (...) {
            std::printf("\nNicht genuegend Speicherplatz fuer Bilddaten");
            return -2016;
        }
        if (want > 0 && std::fseek(file, static_cast<long>(offsets[s]), SEEK_SET) == 0)
            dataBytes = std::fread(data.data(), 1, static_cast<std::size_t>(want), file);
        if (fillOrder == 2) rdb_reverseBits(data.data(), dataBytes);
        rowsLeft = rowsPerStrip;
        return 0;
    }

    int decodeRow() {
        colour = 0;
        if (rowsLeft <= 0) {
            for (int k = 0; k < 2; ++k) {
                if (peek(12) != 1) {
                    std::printf("\nNo End Of Facsimile Block !!");
                    break;
                }
                pos += 12;
            }
            int rc = loadStrip(strip + 1);
            if (rc) return rc;
            whiteReference();
        }
        // The row's state in locals: the coding line's stores through a pointer could otherwise be the
        // decoder's own counters, which the compiler would read again after each one.
        const int32_t* r = ref.data();
        int32_t* c = cur.data();
        const int refN = refCount, room = static_cast<int>(cur.size()) - 4, w = width;
        const unsigned char* bytes = data.data();
        const std::size_t size = data.size(), limit = dataBytes + 4;
        uint64_t p = pos;
        int n = 0, col = 0, si = 1;
        auto peekBits = [&](int count) -> uint32_t {
            std::size_t i = static_cast<std::size_t>(p >> 3);
            uint64_t v;
            if (i + 8 <= size) {
                std::memcpy(&v, bytes + i, 8);
                v = __builtin_bswap64(v);
            } else {
                v = 0;
                for (int k = 0; k < 8; ++k)
                    v = (v << 8) | (i + k < size ? bytes[i + k] : 0);
            }
            return static_cast<uint32_t>((v << (p & 7)) >> (64 - count));
        };
        // b1: the first changing element of the reference line right of a0 whose colour is the opposite of
        // a0's, that is of odd index on a white a0 and of even index on a black one; b2 the one after it.
        // Past refN stand the copies of the last element (closeReference), which is beyond any a0.
        int b1 = r[1], b2 = refN > 1 ? r[2] : 0;
        auto find = [&](int a0) {
            int i = si;
            if (((i & 1) != 0) != (col == 0)) --i;
            if (i < 0) i = 0;
            while (i <= refN && r[i] <= a0)
                i += 2;
            if (i <= refN && i >= 1) {
                b1 = r[i];
                b2 = r[i + 1];
                si = i;
            } else {
                b1 = b2 = r[refN];
            }
            if (b1 <= a0) b1 = b2 = r[refN];
        };
        auto run = [&](int colourOfRun) {
            int sum = 0;
            for (int guard = 0; guard < 64; ++guard) {
                const RunCell& cell = g_runs[colourOfRun][peekBits(13)];
                if (!cell.length) return sum;
                p += cell.length;
                sum += cell.run;
                if (cell.terminating) return sum;
            }
            return sum;
        };
        int a0 = 1;
        int failed = 0;
        while (a0 <= w) {
            if ((p >> 3) > limit) {
                failed = -2018;
                break;
            }
            uint32_t bits = peekBits(10);
            int next;
            if (bits & 0x200) { // 1: vertical 0
                p += 1;
                next = b1;
            } else if ((bits >> 7) == 1) { // 001: horizontal
                p += 3;
                for (int k = 0; k < 2 && !failed; ++k) {
                    a0 += run(col);
                    col ^= 1;
                    if (n >= room)
                        failed = -1;
                    else
                        c[++n] = a0;
                    find(a0);
                }
                if (failed) break;
                continue;
            } else if ((bits >> 6) == 1) { // 0001: pass
                p += 4;
                a0 = b2;
                find(a0);
                continue;
            } else if ((bits >> 7) == 3) {
                p += 3;
                next = b1 + 1;
            } else if ((bits >> 7) == 2) {
                p += 3;
                next = b1 - 1;
            } else if ((bits >> 4) == 3) {
                p += 6;
                next = b1 + 2;
            } else if ((bits >> 4) == 2) {
                p += 6;
                next = b1 - 2;
            } else if ((bits >> 3) == 3) {
                p += 7;
                next = b1 + 3;
            } else if ((bits >> 3) == 2) {
                p += 7;
                next = b1 - 3;
            } else if (bits == 2) {
                // Uncompressed extensions are not decoded: the row is given up.
                p += 10;
                failed = -2;
                break;
            } else {
                failed = -2018;
                break;
            }
            a0 = next;
            col ^= 1;
            if (n >= room) {
                failed = -1;
                break;
            }
            c[++n] = a0;
            find(a0);
        }
        pos = p;
        colour = col;
        searchIndex = si;
        curCount = n;
        if (failed == -1) return overflow();
        if (failed == -2) {
            std::printf("\nExtension Code!!");
            return -2018;
        }
        if (failed) {
            std::printf("\nKomprimiermodus nicht zu erkennen!!");
            return failed;
        }
        std::swap(ref, cur);
        refCount = curCount;
        if (refCount == 0)
            whiteReference();
        else
            closeReference();
        curCount = 0;
        --rowsLeft;
        return refCount;
    }

    int overflow() {
        std::printf("\nKomprimiermodus nicht zu erkennen!!");
        return -2018;
    }
};

Decoder g_dec;

} // namespace

int ccitt_openStrips(std::FILE* file) {
    ccitt_buildTables();
    Decoder& d = g_dec;
    d.file = file;
    d.width = tiff_imageWidth();
    d.length = tiff_imageLength();
    d.rowsPerStrip = tiff_rowsPerStrip() > 0 ? tiff_rowsPerStrip() : d.length;
    d.fillOrder = tiff_fillOrder();
    d.blackParity = tiff_photometric() == 1 ? 0 : 1;
    const uint32_t* offs = tiff_stripOffsets();
    const uint32_t* cnts = tiff_stripByteCounts();
    if (!file || !offs || !cnts || tiff_stripOffsetsCount() < 1 || d.width < 1 || d.width > kMaxImageSide ||
        d.length < 1 || d.length > kMaxImageSide) {
        d.open = false;
        rdb_reportError(-2020, "TIFF");
        return -2020;
    }
    d.offsets.assign(offs, offs + tiff_stripOffsetsCount());
    d.counts.assign(cnts, cnts + tiff_stripByteCountsCount());
    try {
        d.ref.assign(static_cast<std::size_t>(d.width) + 5, 0);
        d.cur.assign(static_cast<std::size_t>(d.width) + 5, 0);
    } catch (...) {
        return -2016;
    }
    d.whiteReference();
    d.curCount = 0;
    d.open = true;
    return d.loadStrip(0);
}

int ccitt_seekRow(int row) {
    Decoder& d = g_dec;
    if (!d.open) return -2016;
    int s = (row - 1) / d.rowsPerStrip;
    d.curCount = 0;
    d.whiteReference();
    d.colour = 0;
    int rc = d.loadStrip(s);
    if (rc) return rc;
    for (int k = row - s * d.rowsPerStrip - 1; k > 0; --k)
        if (d.decodeRow() < 0) return 2;
    return 0;
}

int ccitt_decodeRow(int32_t** list) {
    int n = g_dec.decodeRow();
    if (list) *list = g_dec.ref.data();
    return n;
}

void ccitt_freeLines() {
    g_dec.ref.clear();
    g_dec.cur.clear();
    g_dec.data.clear();
    g_dec.data.shrink_to_fit();
    g_dec.open = false;
}

namespace {

// Walks the black segments of a decoded row inside the source window and hands each one's target span
// (start x as an absolute index of the target row, scaled length) to the painter. Segment j runs from
// element j to element j + 1; the odd ones are the coding's black runs, which BlackIsZero shows white.
template <typename Paint>
void walkRow(const int32_t* e, int n, int c0, int w, double x, double fx, Paint paint) {
    const int black = g_dec.blackParity;
    int start = 0; // element 0: the row start
    for (int j = 0; j < n; ++j) {
        int end = e[j + 1];
        int s0 = j == 0 ? 0 : e[j];
        if (j > 0) start = s0;
        if (end <= c0) continue;
        if (start > c0 + w - 1) break;
        if (start < c0) start = c0;
        double s = (end - start) * fx;
        if ((j & 1) == black && s > 0) paint(x, s);
        x += s;
    }
}

struct Window {
    int64_t total; // W x H
    int W;
};

} // namespace

int get_ccitt_4(const DecodeArgs& a) {
    rdb_progressInit();
    int step = std::max(1, a.w * rdb_progressPercent() / 100);
    int threshold = a.r0 + step;
    rdb_progressBegin();
    int rc = ccitt_openStrips(a.file);
    if (rc) {
        rdb_clearError();
        rdb_reportError(rc, "TIFF");
        return rc;
    }
    const double fx = double(a.tw) / a.w;
    const float fy = static_cast<float>(double(a.th) / a.h);
    const int64_t total = int64_t{a.W} * a.H;
    const unsigned char value = static_cast<unsigned char>(a.colorMap[1]);
    int r = std::max(1, a.r0);
    int result = ccitt_seekRow(r);
    float y = 0;
    int lastRow = -1;
    bool trace = rdb_logicalValue("IMAGETRACE") != nullptr;
    for (int i = r; i <= a.r0 + a.h - 1; ++i) {
        if (i >= threshold) {
            rdb_progressStep();
            threshold += step;
        }
        int32_t* e = nullptr;
        int n = ccitt_decodeRow(&e);
        int t = static_cast<int>(y);
        int64_t base = int64_t(a.tr + t - 1) * a.W + a.tc - 1;
        if (n < 0) {
            std::printf("\nDatenfehler in der %d .ten Zeile! \n", i);
            rdb_reportError(n, "TIFF");
            result = n;
            y += fy;
            continue;
        }
        if (base < 0) {
            if (trace) std::printf("\nImage Offset negativ (get_ccitt_4)");
            continue;
        }
        if (a.reduction == 1 && t == lastRow) {
            y += fy;
            continue;
        }
        lastRow = t;
        int64_t last = std::min(base + a.tw - 1, total - 1);
        walkRow(e, n, a.c0, a.w, double(base), fx,
                [&](double x, double s) { rdb_paintRun(a, x, s, double(y), double(fy), last, value); });
        y += fy;
    }
    ccitt_freeLines();
    return result;
}

int get_ccitt_4_grey(const DecodeArgs& a) {
    rdb_progressInit();
    rdb_progressPercent();
    rdb_progressBegin();
    const double fx = double(a.tw) / a.w, fy = double(a.th) / a.h;
    int R = 4, P = 4, G = 1;
    if (fx > 0.25) R = 2, P = 2, G = 4;
    if (fx > 0.5) R = 1, P = 1, G = 15;
    if (fy > 0.5) R = 1;
    int rc = ccitt_openStrips(a.file);
    if (rc) {
        rdb_clearError();
        rdb_reportError(rc, "TIFF");
        return rc;
    }
    const int64_t total = int64_t{a.W} * a.H;
    int r = std::max(1, a.r0);
    int result = ccitt_seekRow(r);
    double y = 0;
    int T = 0;
    bool trace = rdb_logicalValue("IMAGETRACE") != nullptr;
    const int end = a.r0 + a.h;
    while (r < end) {
        for (int k = 0; k < R && r < end; ++k) {
            int32_t* e = nullptr;
            int n = ccitt_decodeRow(&e);
            ++r;
            if (n < 0) {
                std::printf("\nDatenfehler in der %d .ten Zeile! \n", r);
                rdb_reportError(n, "TIFF");
                result = n;
                y += fy;
                break;
            }
            int t = static_cast<int>(y);
            int64_t base = int64_t(a.tr + t - 1) * a.W + a.tc - 1;
            if (base < 0) {
                if (trace) std::printf("\nImage Offset negativ (get_ccitt_4)");
                continue;
            }
            int64_t last = std::min(base + a.tw - 1, total - 1);
            walkRow(e, n, a.c0, a.w, double(base), fx, [&](double x, double s) {
                for (int kk = 0; t + kk < y + fy; ++kk) {
                    if (P == 1 && G >= 15) {
                        // One hit of 15 makes a pixel black whatever it held: the span is filled at once.
                        int64_t from = static_cast<int64_t>(x);
                        int64_t to =
                            std::min(std::max(static_cast<int64_t>(std::ceil(x + s)), from + 1), last + 1);
                        int64_t lo = std::max<int64_t>(from + int64_t(kk) * a.W, 0);
                        int64_t hi = std::min<int64_t>(to + int64_t(kk) * a.W, total);
                        if (hi > lo) std::memset(a.out + lo, 15, static_cast<std::size_t>(hi - lo));
                        continue;
                    }
                    for (int64_t col = static_cast<int64_t>(x); col < x + s && col <= last; ++col) {
                        int64_t at = int64_t(kk) * a.W + col;
                        if (at < 0 || at >= total) continue;
                        int hits = 0, v = a.out[at];
                        for (double u = double(col); u <= x + s && hits < P; u += fx, ++hits)
                            v += G;
                        a.out[at] = static_cast<unsigned char>(std::min(v, 15));
                    }
                }
            });
            y += fy;
        }
        while (static_cast<int>(y) == T && r < end) {
            int n = ccitt_decodeRow(nullptr);
            ++r;
            y += fy;
            if (n < 0) {
                std::printf("\nDatenfehler in der %d .ten Zeile! \n", r);
                rdb_reportError(n, "TIFF");
                result = n;
                break;
            }
        }
        T = static_cast<int>(y);
    }
    ccitt_freeLines();
    return result;
}

} // namespace tervalo::rasterstore
