// Image slots: one open raster image file each, from opening (format detection and header) to freeing.
//
//   free --rdb_openImageFile--> in use, windows zero, image 1
//        --rdb_setRasterWindow / rdb_setImageWindow / rdb_setColorMap / rdb_setReduction--> set
//        --GetImage (any number of times)--> ... --FreeImage--> free
//
// Slots 1..4 are handed out (0 is never used). The format is told by the first 16 bytes: "II"/"MM" TIFF,
// "GIF87a"/"GIF89a" GIF, a first byte of 10 PCX. The library keeps one current TIFF file, the one whose
// directories were read last; GetImage reads a slot's directories again when its file is not that one.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

// The slot number indexes both arrays, so a slot's state and its description belong together.
// Callers get pointers into these arrays, so the addresses stay good for the whole run, but the
// next opening of the same slot overwrites the contents.
RdbImage g_slots[kImageSlots];
RdbImageInfo g_infos[kImageSlots];
bool g_initialised = false;

// Runs its body once, on the first rdb_openImageFile, and gives each slot the identity colour map
// (index i paints value i). Later openings do not come back here: they carry over whatever map the
// slot holds at that time.
void initialise() {
    if (g_initialised) return;
    for (int k = 0; k < kImageSlots; ++k) {
        g_slots[k] = RdbImage{};
        g_infos[k] = RdbImageInfo{};
        g_slots[k].colorMapCount = 16;
        for (int i = 0; i < 256; ++i)
            g_slots[k].colorMap[i] = static_cast<uint32_t>(i);
    }
    g_initialised = true;
}

// The range is tested before the array is touched, so a slot number from a caller can be passed in
// unchecked. Number 0 is in range but counts as unused, because opening starts its search at 1.
bool inUse(int slot) {
    return slot >= 0 && slot < kImageSlots && g_slots[slot].used != 0;
}

// Hands the code back so that a caller can log and leave in one statement, return report(code).
int report(int code) {
    rdb_reportError(code, "IMAGE");
    return code;
}

// The grey colour tables of the slots whose TIFF has grey samples and no colour map.
std::vector<uint16_t> g_grey[kImageSlots][3];

// Builds a ramp of 2^bits entries in the slot's own tables and points info at them, so the
// pointers hold until the next ramp for the same slot. With 4 bits, index 5 gives 5 * 255 / 15 =
// 85, stored as 85 << 8 = 21760 to match 16-bit colour tables; with whiteIsZero it gives 10 * 255
// / 15 = 170 instead. bits must be at least 1, or top would be 0 and the division fail.
int greyRamp(int slot, int bits, bool whiteIsZero, RdbImageInfo& info) {
    const int n = 1 << bits, top = n - 1;
    for (auto& channel : g_grey[slot])
        channel.assign(static_cast<std::size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        int v = (whiteIsZero ? top - i : i) * 255 / top;
        for (auto& channel : g_grey[slot])
            channel[static_cast<std::size_t>(i)] = static_cast<uint16_t>(v << 8);
    }
    info.red = g_grey[slot][0].data(), info.green = g_grey[slot][1].data(),
    info.blue = g_grey[slot][2].data();
    return n;
}

// Serves only the text of the refusal message; whether a coding is accepted is decided in
// unreadableTiffForm by number, so a name listed here does not mean that the coding can be read.
const char* compressionName(int c) {
    switch (c) {
    case 1:
        return "ohne";
    case 2:
        return "CCITT RLE";
    case 3:
        return "CCITT Gruppe 3";
    case 4:
        return "CCITT Gruppe 4";
    case 5:
        return "LZW";
    case 6:
    case 7:
        return "JPEG";
    case 8:
    case 32946:
        return "Deflate";
    case 32773:
        return "PackBits";
    case 34712:
        return "JPEG 2000";
    case 50000:
        return "ZSTD";
    case 50001:
        return "WebP";
    default:
        return "unbekannt";
    }
}

const char* photometricName(int p) {
    switch (p) {
    case 0:
        return "MinIsWhite";
    case 1:
        return "MinIsBlack";
    case 2:
        return "RGB";
    case 3:
        return "Palette";
    case 4:
        return "Maske";
    case 5:
        return "CMYK";
    case 6:
        return "YCbCr";
    case 8:
        return "CIELab";
    default:
        return "unbekannt";
    }
}

// Why the current directory's image cannot be decoded as it is meant, or "" when the readers decode it:
// one sample of 1, 2, 4 or 8 bits, grey or through a colour map, uncompressed or PackBits; bilevel group 3
// and 4; the system's own run-length codings.
std::string unreadableTiffForm() {
    // The values come from the directory selected at the moment, so the caller has to select one
    // first.
    const int c = tiff_compression(), p = tiff_photometric(), bits = tiff_bitsPerSample(),
              samples = tiff_samplesPerPixel();
    char form[200];
    std::snprintf(form, sizeof form, "Compression %d (%s), Photometric %d (%s), %d Kanal/Kanaele zu %d Bit",
                  c, compressionName(c), p, photometricName(p), samples, bits);
    // The codings 3, 4 and 33000 need one sample of one bit; 33002 passes whatever its depth.
    // These four return here, so the photometric tests further down apply only to uncompressed and
    // PackBits data.
    if (c == 3 || c == 4 || c == 33000 || c == 33002) {
        if ((c == 3 || c == 4 || c == 33000) && (bits != 1 || samples != 1)) return form;
        return "";
    }
    if (c != 1 && c != 32773) return form;
    if (samples != 1 || (bits != 1 && bits != 2 && bits != 4 && bits != 8)) return form;
    // Palette samples are mere indexes; without a colour map there is no telling which colours
    // they mean, so the message names that as the reason.
    if (p == 3 && tiff_colorMapCount() <= 0) return std::string(form) + ", ohne ColorMap";
    if (p != 0 && p != 1 && p != 3) return form;
    return "";
}

} // namespace

// The pointer leads to the live slot, not to a copy: changes made through it are seen by the next
// GetImage.
RdbImage* rdb_imageSlot(int slot) {
    return inUse(slot) ? &g_slots[slot] : nullptr;
}

// Returns the slot number, 1 or higher, or the code of the reported error. The slot itself is
// filled only after the format branch has succeeded, so a refused file leaves it free; each
// refusal after fopen closes the file. The description g_infos[k] is cleared earlier, so after a
// refusal it no longer holds what an earlier file left there.
int rdb_openImageFile(const char* path, RdbImageInfo** out) {
    initialise();
    int k = 0;
    // The lowest free slot wins: !k ends the loop at the first hit, and k still 0 afterwards means
    // that all are taken.
    for (int s = 1; s < kImageSlots && !k; ++s)
        if (!g_slots[s].used) k = s;
    if (!k) return report(-2001);
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return report(-2002);
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return report(-2003);
    }
    unsigned char head[16];
    // Sixteen bytes are required whatever the format, so the signature tests below can index head
    // without checking its length.
    if (std::fread(head, 1, 16, f) != 16) {
        std::fclose(f);
        return report(-2004);
    }
    RdbImageInfo& info = g_infos[k];
    info = RdbImageInfo{};
    RdbImage& slot = g_slots[k];
    int kind = 0;
    if ((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')) {
        int n = tiff_readDirectories(f, 0);
        if (n <= 0) {
            rdb_clearError();
            std::fclose(f);
            return report(-2005);
        }
        // The description holds the first fourteen images; further reduced copies are not offered.
        info.imageCount = std::min(n, kMaxImages);
        std::snprintf(info.format, sizeof info.format, "TIFF");
        std::snprintf(info.version, sizeof info.version, "4.2");
        // Directories are numbered from 1. The form, size and strip checks below all look at this
        // first image.
        tiff_selectDirectory(1);
        int c = tiff_compression();
        info.compression = c;
        if (std::string why = unreadableTiffForm(); !why.empty()) {
            // Refused by name, before it could be stored or printed as something else.
            std::printf("\nTIFF %s wird nicht gelesen: %s", path, why.c_str());
            std::fflush(stdout);
            std::fclose(f);
            // The directories just read belong to a file that is now closed. With no current file
            // recorded, the next GetImage on another TIFF slot reads its own directories again
            // instead of working with these.
            tiff_setCurrentFile(nullptr);
            return report(-2006);
        }
        // A first guess from coding and depth, corrected further down by the number of colours: a
        // 4-bit grey image starts as 4, gets a ramp of 16 entries and ends as 2, while an 8-bit
        // one with 256 entries stays 4.
        if (c == 4 || c == 33000 || c == 3)
            info.pixelKind = 1;
        else if (c == 33002)
            info.pixelKind = 2;
        else
            info.pixelKind = tiff_bitsPerSample() == 1 ? 1 : 4;
        if (tiff_imageWidth() < 1 || tiff_imageWidth() > kMaxImageSide || tiff_imageLength() < 1 ||
            tiff_imageLength() > kMaxImageSide) {
            std::fclose(f);
            tiff_setCurrentFile(nullptr);
            return report(-2005);
        }
        // Tiled files carry no strips, and only strip readers exist.
        if (!tiff_stripOffsets() || tiff_stripOffsetsCount() < 1) {
            std::fclose(f);
            tiff_setCurrentFile(nullptr);
            return report(-2006);
        }
        info.colorCount = tiff_colorMap(&info.red, &info.green, &info.blue);
        // Grey samples without a colour map show through a grey ramp of their depth, as TIFF readers show
        // them: MinIsBlack rises from black to white, MinIsWhite falls.
        if (info.colorCount == 0 && (c == 1 || c == 32773) && tiff_bitsPerSample() > 1)
            info.colorCount = greyRamp(k, tiff_bitsPerSample(), tiff_photometric() == 0, info);
        if (info.colorCount == 16) info.pixelKind = 2;
        if (info.colorCount == 256) info.pixelKind = 4;
        for (int j = 1; j <= info.imageCount; ++j) {
            tiff_selectDirectory(j);
            // Unit 3 is dots per centimetre, turned into dots per inch here: 100 becomes 254.
            // GetImage compares the images by the ratio of these values, so they must share one
            // unit.
            float res = static_cast<float>(tiff_xResolution());
            if (tiff_resolutionUnit() == 3) res *= 2.54f;
            info.images[j] = {tiff_imageWidth(), tiff_imageLength(), res};
        }
        // The loop leaves the last image selected; the first one is selected again before the file
        // is recorded as the current one.
        tiff_selectDirectory(1);
        tiff_setCurrentFile(f);
        kind = 1;
    } else if (std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0) {
        int r = gif_readHeader(f);
        if (r != 0) {
            rdb_clearError();
            std::fclose(f);
            return report(r);
        }
        const GifHeader& g = gif_header();
        info.imageCount = 1;
        std::snprintf(info.format, sizeof info.format, "GIF");
        std::snprintf(info.version, sizeof info.version, "%s",
                      g.version == 1   ? "GIF 87a"
                      : g.version == 2 ? "GIF 89a"
                                       : " ");
        info.pixelKind = 4;
        info.colorCount = g.colorCount;
        info.red = g.red, info.green = g.green, info.blue = g.blue;
        // The resolution is stored as 0, meaning none is known; only the TIFF branch of GetImage
        // makes use of it.
        info.images[1] = {g.width, g.height, 0.0f};
        kind = 2;
    } else if (head[0] == 10) {
        int r = pcx_readHeader(f, path);
        if (r != 0) {
            rdb_clearError();
            std::fclose(f);
            return report(r);
        }
        const PcxHeader& p = pcx_header();
        static const char* const versions[] = {" ", "2.5", " ", "2.8 Palette", "2.8", "3.0"};
        info.imageCount = 1;
        std::snprintf(info.format, sizeof info.format, "PCX");
        std::snprintf(info.version, sizeof info.version, "%s",
                      p.version >= 0 && p.version <= 5 ? versions[p.version] : "?");
        info.compression = p.encoding;
        info.pixelKind = 4;
        info.colorCount = p.colorCount;
        info.red = p.red, info.green = p.green, info.blue = p.blue;
        info.images[1] = {p.width, p.height, static_cast<float>(p.hres)};
        kind = 3;
    } else {
        rdb_clearError();
        std::fclose(f);
        return report(-2005);
    }
    // Colour map, its count and the reduction flag belong to the slot number, not to the file:
    // they are saved across the reset and survive FreeImage and the next opening. A caller who
    // needs the identity map in a reused slot has to set it again.
    uint32_t map[256];
    std::memcpy(map, slot.colorMap, sizeof map);
    int mapCount = slot.colorMapCount, reduction = slot.reduction;
    // The reset also empties the windows, so GetImage reports -2013 until rdb_setRasterWindow and
    // rdb_setImageWindow have been called for the new file.
    slot = RdbImage{};
    std::memcpy(slot.colorMap, map, sizeof map);
    slot.colorMapCount = mapCount;
    slot.reduction = reduction;
    // k is at least 1 here, so storing it doubles as the in-use mark that inUse tests.
    slot.used = k;
    slot.formatKind = kind;
    slot.file = f;
    std::snprintf(slot.fileName, sizeof slot.fileName, "%s", path);
    slot.image = 1;
    slot.colorCount = info.colorCount;
    slot.red = info.red, slot.green = info.green, slot.blue = info.blue;
    if (out) *out = &info;
    return k;
}

// Any slot number in range is accepted, open or not; freeing a slot twice returns 0 both times,
// because the file pointer is cleared after the first close.
int FreeImage(int slot) {
    if (slot < 0 || slot >= kImageSlots) return report(-2009);
    RdbImage& s = g_slots[slot];
    if (s.file) {
        // This has to come before fclose: a later fopen may return the same pointer value, and
        // GetImage would then take the closed file's directories for those of the new one.
        if (tiff_currentFile() == s.file) tiff_setCurrentFile(nullptr);
        std::fclose(s.file);
    }
    s.file = nullptr;
    s.used = 0;
    return 0;
}

// Corners are kept in the order lower left, upper left, upper right, lower right, with rows
// counted downwards from 1. GetImage relies on this order when it takes element 2 minus element 0
// as the width and row 0 minus row 1 as the height. The values are stored as given, without
// clamping to the image.
int rdb_setRasterWindow(int slot, int image, int luc, int lur, int loc, int lor, int roc, int ror, int ruc,
                        int rur) {
    if (!inUse(slot)) return report(-2009);
    if (image < 1 || image > g_infos[slot].imageCount) return report(-2010);
    RdbImage& s = g_slots[slot];
    s.image = image;
    int c[4] = {luc, loc, roc, ruc}, r[4] = {lur, lor, ror, rur};
    std::memcpy(s.rasterColumns, c, sizeof c);
    std::memcpy(s.rasterRows, r, sizeof r);
    return 0;
}

// Besides the window this sets the size of the output, which GetImage and rdb_fillPolygon take as
// the layout of the caller's buffer: width * height bytes, row after row. Each coordinate is
// limited only on its outer side, so with width 800 a right column of 900 becomes 800 and a left
// column of -5 becomes 1.
int rdb_setImageWindow(int slot, int width, int height, int luc, int lur, int loc, int lor, int roc, int ror,
                       int ruc, int rur) {
    if (!inUse(slot)) return report(-2009);
    RdbImage& s = g_slots[slot];
    // Corners are 1-based: the last column and row of the output are width and height, so a window may
    // reach them.
    s.imageColumns[0] = std::max(luc, 1);
    s.imageColumns[1] = std::max(loc, 1);
    s.imageColumns[2] = std::min(roc, width);
    s.imageColumns[3] = std::min(ruc, width);
    s.imageRows[0] = std::min(lur, height);
    s.imageRows[1] = std::max(lor, 1);
    s.imageRows[2] = std::max(ror, 1);
    s.imageRows[3] = std::min(rur, height);
    s.width = width;
    s.height = height;
    return 0;
}

// With 1, GetImage may decode a smaller copy from the same TIFF file when that still has enough
// pixels for the output; the other formats ignore the flag.
int rdb_setReduction(int slot, int flag) {
    if (flag != 0 && flag != 1) return report(-2011);
    if (!inUse(slot)) return report(-2009);
    g_slots[slot].reduction = flag;
    return 0;
}

// The values are copied, so the caller's array may go afterwards. Entries from count upwards keep
// what they held: setting 16 values after a map of 256 changes only the first 16.
int rdb_setColorMap(int slot, const uint32_t* values, int count) {
    if (count < 1 || count > 256 || !values) return report(-2012);
    if (!inUse(slot)) return report(-2009);
    std::memcpy(g_slots[slot].colorMap, values, sizeof(uint32_t) * static_cast<std::size_t>(count));
    g_slots[slot].colorMapCount = count;
    return 0;
}

// Turns the stored corners into the boxes of DecodeArgs, picks the directory and colour map for a
// TIFF, and hands over to the reader of the format. image must have room for the width * height
// bytes given to rdb_setImageWindow. A null image or an empty output is no error: nothing is
// painted and 0 is returned.
int GetImage(int slot, unsigned char* image) {
    if (!inUse(slot)) return report(-2009);
    RdbImage& s = g_slots[slot];
    // Catches windows that were never set, whose corners are all 0. A raster window one column
    // wide and an output window one row high are refused by the same test.
    if (s.rasterColumns[0] == s.rasterColumns[2] || s.imageRows[0] == s.imageRows[1]) return report(-2013);
    // Takes the bounding box of the four corners, both ends included: columns 11, 11, 20, 20 give
    // lo 11 and extent 10. The order of the corners does not matter here.
    auto box = [](const int* v, int& lo, int& extent) {
        int mn = *std::min_element(v, v + 4), mx = *std::max_element(v, v + 4);
        lo = mn;
        extent = mx - mn + 1;
    };
    DecodeArgs a{};
    box(s.rasterColumns, a.c0, a.w);
    box(s.rasterRows, a.r0, a.h);
    box(s.imageColumns, a.tc, a.tw);
    box(s.imageRows, a.tr, a.th);
    a.W = s.width, a.H = s.height;
    a.file = s.file;
    a.out = image;
    a.colorMap = s.colorMap;
    a.reduction = s.reduction;
    // Nothing to paint: an output without pixels or a window off it.
    if (!image || a.W <= 0 || a.H <= 0 || a.w <= 0 || a.h <= 0 || a.tw <= 0 || a.th <= 0 ||
        int64_t{a.W} * a.H > kMaxImagePixels)
        return 0;
    if (rdb_logicalValue("IMAGETRACE")) {
        std::printf("\n\nGetImage Kontrolloutput");
        std::printf("\n  Rasterwindow (lu/lo/ro/ru): %d %d  %d %d  %d %d  %d %d", s.rasterColumns[0],
                    s.rasterRows[0], s.rasterColumns[1], s.rasterRows[1], s.rasterColumns[2], s.rasterRows[2],
                    s.rasterColumns[3], s.rasterRows[3]);
        std::printf("\n  Imagewindow (lu/lo/ro/ru): %d %d  %d %d  %d %d  %d %d", s.imageColumns[0],
                    s.imageRows[0], s.imageColumns[1], s.imageRows[1], s.imageColumns[2], s.imageRows[2],
                    s.imageColumns[3], s.imageRows[3]);
        std::printf("\n  Imagegroesse (x/y)  : %d %d", s.width, s.height);
        std::printf("\n  Komprimierung:   %d", g_infos[slot].compression);
        std::printf("\n  Bildoffsets/Ausdehnung: %d %d  %d %d", a.c0, a.r0, a.w, a.h);
        std::printf("\n  Imageoffsets/Ausdehnung: %d %d  %d %d", a.tc, a.tr, a.tw, a.th);
    }
    if (s.formatKind == 1) {
        if (tiff_currentFile() != s.file) {
            if (tiff_readDirectories(s.file, 0) <= 0) {
                rdb_clearError();
                rdb_reportError(0, "IMAGE");
                return 0;
            }
            tiff_setCurrentFile(s.file);
        }
        int n = s.image;
        const RdbImageInfo& info = g_infos[slot];
        // The resolution of image 1 is the divisor below, so a file that does not state it is
        // decoded at full size.
        if (s.reduction == 1 && info.images[1].resolution > 0) {
            int ws = s.rasterColumns[2] - s.rasterColumns[0] + 1, hs = s.rasterRows[0] - s.rasterRows[1] + 1;
            int wo = s.imageColumns[2] - s.imageColumns[0] + 1, ho = s.imageRows[0] - s.imageRows[1] + 1;
            // Goes from the last image down to the second and takes the first that still covers
            // the output. With resolutions 300, 150 and 75, a source window of 1000 by 1000 and an
            // output of 400 by 400, image 3 gives 250 - 1 = 249, too few; image 2 gives 500 - 1 =
            // 499 and is used. If none fits, the image chosen by rdb_setRasterWindow stays.
            for (int k = info.imageCount; k >= 2; --k) {
                double q = double(info.images[k].resolution) / double(info.images[1].resolution);
                if (ws * q - 1 >= wo && hs * q - 1 >= ho) {
                    // The source box is moved into the pixels of the smaller copy. Column 201 at q
                    // = 0.5 becomes 100; column 1 would be cut to 0, hence the lower limit of 1.
                    a.c0 = std::max(1, static_cast<int>(a.c0 * q));
                    a.r0 = std::max(1, static_cast<int>(a.r0 * q));
                    a.h = static_cast<int>(a.h * q);
                    a.w = static_cast<int>(a.w * q);
                    n = k;
                    break;
                }
            }
        }
        // The compression is read only after the final image is selected, since each directory
        // states its own.
        tiff_selectDirectory(n);
        int c = tiff_compression();
        // A copy, because the bilevel changes below depend on the image just selected; written
        // into the slot they would spoil the caller's map for later calls. It stays in scope until
        // the reader has returned, as a.colorMap points to it.
        uint32_t map[256];
        std::memcpy(map, s.colorMap, sizeof map);
        // Bilevel pixels are painted 1 for black: BlackIsZero turns them round, and a two-colour palette
        // gives each index the value of its colour's brightness.
        if ((c == 1 || c == 32773 || c == 33000) && tiff_bitsPerSample() == 1) {
            const uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
            int colours = tiff_photometric() == 3 ? tiff_colorMap(&red, &green, &blue) : 0;
            if (colours >= 2 && red && green && blue) {
                for (int i = 0; i < 2; ++i) {
                    // The weights add up to 1, so light keeps the 16-bit range of the palette and
                    // 32768 is its middle. A palette of black (0) and white (65535) gives map[0] =
                    // 1 and map[1] = 0. The caller's first two map entries are replaced in this
                    // case.
                    double light = 0.299 * red[i] + 0.587 * green[i] + 0.114 * blue[i];
                    map[i] = light < 32768.0 ? 1 : 0;
                }
            } else if (tiff_photometric() == 1) {
                map[0] = 1;
                map[1] = 0;
            }
        }
        a.colorMap = map;
        if (a.w <= 0 || a.h <= 0) return 0;
        int rc = 0;
        switch (c) {
        case 33000: {
            // This reader is given the address of one value, not of a table, so it may use entry 0
            // only. The value is map[1], after any turning round above.
            uint32_t one = map[1];
            DecodeArgs b = a;
            b.colorMap = &one;
            rc = tiff_readBilevelRuns(b);
            break;
        }
        case 33002:
            rc = tiff_readColourRuns(a);
            break;
        case 32773:
            rc = tiff_readPackBits(a);
            break;
        case 1:
            rc = tiff_readUncompressed(a);
            break;
        case 4:
            // The group 4 readers report their own errors, row by row.
            return get_ccitt_4_grey(a);
        default:
            return report(-2006);
        }
        // The other readers only return what they refused; it goes to the error log here.
        return rc ? report(rc) : 0;
    }
    if (s.formatKind == 2 || s.formatKind == 3) {
        int rc = s.formatKind == 2 ? gif_decode(a) : pcx_decode(a);
        return rc ? report(rc) : 0;
    }
    // Opening stores only the kinds 1, 2 and 3; a further format needs its own branch above, or it
    // ends here.
    return report(-2014);
}

// Paints the inside of a polygon, or with outside nonzero everything around it, in a buffer laid
// out by rdb_setImageWindow; before that call the size is 0 and nothing happens. Coordinates are
// 1-based. Each row keeps just one span from left to right, so a hollow in the side of a shape is
// filled over. The corners must run clockwise on the screen, as in the window calls, because the
// direction of an edge decides which side it bounds.
int rdb_fillPolygon(int slot, unsigned char* image, const int* columns, const int* rows, int count,
                    unsigned char value, int outside) {
    if (!inUse(slot) || !image || !columns || !rows || count < 2) return 0;
    const int W = g_slots[slot].width, H = g_slots[slot].height;
    if (W <= 0 || H <= 0) return 0;
    int top = *std::min_element(rows, rows + count), bottom = *std::max_element(rows, rows + count);
    top = std::clamp(top, 1, H), bottom = std::clamp(bottom, 1, H);
    std::vector<int> left, right;
    try {
        // A row that no edge touches keeps left = W + 1 and right = 0, an empty span: nothing is
        // painted inside, the whole row outside. Entry 0 is unused, as rows count from 1.
        left.assign(static_cast<std::size_t>(H) + 1, W + 1);
        right.assign(static_cast<std::size_t>(H) + 1, 0);
    } catch (...) {
        return report(-1002);
    }
    for (int i = 0; i < count; ++i) {
        int c1 = columns[i], r1 = rows[i], c2 = columns[(i + 1) % count], r2 = rows[(i + 1) % count];
        // A level edge would divide by zero below. Its row is not lost, because the neighbouring
        // edges include their end points.
        if (r1 == r2) continue;
        // Going clockwise, an edge that climbs the screen (falling row numbers) is on the left and
        // one that descends is on the right.
        bool isLeft = r2 < r1;
        for (int r = std::max(std::min(r1, r2), top); r <= std::min(std::max(r1, r2), bottom); ++r) {
            // The column where the edge meets row r: from column 10, row 40 to column 20, row 20,
            // row 30 gives 10 + 10 * -10 / -20 = 15.
            int c = static_cast<int>(c1 + double(c2 - c1) * (r - r1) / double(r2 - r1));
            if (isLeft)
                left[r] = std::max(1, std::min(left[r], c));
            else
                right[r] = std::min(W, std::max(right[r], c));
        }
    }
    auto set = [&](int r, int c) {
        int64_t off = int64_t(r - 1) * W + (c - 1);
        if (off < 0 || off >= int64_t(W) * H)
            std::printf("\n ungueltiger Imagepointer (FreeImage) : %d", static_cast<int>(off));
        else
            image[off] = value;
    };
    for (int r = 1; r <= H; ++r) {
        bool inRange = r >= top && r <= bottom;
        if (!outside) {
            if (inRange)
                for (int c = left[r]; c <= right[r]; ++c)
                    set(r, c);
        } else if (!inRange) {
            for (int c = 1; c <= W; ++c)
                set(r, c);
        } else {
            // With W = 100 and a span from 20 to 60, this loop paints columns 1 to 19 and the next
            // one 61 to 100.
            for (int c = 1; c < std::min(left[r], W + 1); ++c)
                set(r, c);
            for (int c = std::max(right[r] + 1, 1); c <= W; ++c)
                set(r, c);
        }
    }
    return 0;
}

// Fills a polygon given in map coordinates, without needing a slot. Each pixel row is cut with all
// edges at its middle and painted between pairs of crossings, so hollow shapes come out right and
// the direction of the corners does not matter. Rows and columns count from 0 here, unlike in
// rdb_fillPolygon.
int rdb_fillPolygonMap(unsigned char* image, int width, int height, double xmin, double ymin, double xmax,
                       double ymax, const double* xs, const double* ys, int count, unsigned char value,
                       int outside) {
    // Written as !(xmax > xmin) so that a NaN limit is refused as well as an empty or reversed
    // extent.
    if (!image || width <= 0 || height <= 0 || count < 2 || !(xmax > xmin) || !(ymax > ymin)) return 0;
    std::vector<double> px, py;
    bool trace = rdb_logicalValue("IMAGETRACE") != nullptr;
    for (int i = 0; i < count; ++i) {
        // Map y grows upwards and rows grow downwards, so ymax falls on row 0. For x from 0 to
        // 1000 on a width of 500, x = 250 becomes column 125.
        double c = (xs[i] - xmin) * width / (xmax - xmin), r = (ymax - ys[i]) * height / (ymax - ymin);
        if (trace) std::printf("\nAK-Koordinaten: %lf %lf  Pixel: %f %f", xs[i], ys[i], c, r);
        px.push_back(c), py.push_back(r);
    }
    // The edge loop joins only neighbouring points, so an open ring gets its first point again at
    // the end; one that is already closed is left alone.
    if (px.front() != px.back() || py.front() != py.back())
        px.push_back(px.front()), py.push_back(py.front());
    double lo = *std::min_element(py.begin(), py.end()), hi = *std::max_element(py.begin(), py.end());
    // Paints from c0 up to but not including c1, cut to the image, so spans that meet at a column
    // do not overlap.
    auto put = [&](int r, int c0, int c1) {
        if (r < 0 || r >= height) return;
        for (int c = std::max(c0, 0); c < std::min(c1, width); ++c)
            image[static_cast<std::size_t>(r) * width + c] = value;
    };
    for (int r = 0; r < height; ++r) {
        double y = r + 0.5;
        // Only the value 1 selects the outside here; any other value fills the inside.
        if (y < lo || y > hi) {
            if (outside == 1) put(r, 0, width);
            continue;
        }
        std::vector<double> xs2;
        for (std::size_t i = 0; i + 1 < px.size(); ++i) {
            double y1 = py[i], y2 = py[i + 1];
            // One end of the edge counts and the other does not, so a corner lying exactly on y is
            // not counted twice for two edges passing through it, and crossings come in pairs. A
            // level edge meets neither condition, which keeps y2 - y1 from being 0 in the
            // division.
            if ((y1 <= y && y2 > y) || (y2 <= y && y1 > y))
                xs2.push_back(px[i] + (y - y1) * (px[i + 1] - px[i]) / (y2 - y1));
        }
        std::sort(xs2.begin(), xs2.end());
        if (outside != 1) {
            // Crossings are cut to whole columns: 12.7 and 20.3 paint columns 12 to 19.
            for (std::size_t i = 0; i + 1 < xs2.size(); i += 2)
                put(r, static_cast<int>(xs2[i]), static_cast<int>(xs2[i + 1]));
        } else {
            // Possible when y equals the greatest row value exactly: the range test above lets it
            // through, but no edge counts its lower end.
            if (xs2.empty()) {
                put(r, 0, width);
                continue;
            }
            // The gaps are painted instead of the spans. Crossings at 10, 20, 30 and 40 in a width
            // of 50 give columns 0 to 9, 20 to 29 and 40 to 49.
            put(r, 0, static_cast<int>(xs2.front()));
            for (std::size_t i = 1; i + 1 < xs2.size(); i += 2)
                put(r, static_cast<int>(xs2[i]), static_cast<int>(xs2[i + 1]));
            put(r, static_cast<int>(xs2.back()), width);
        }
    }
    return 0;
}

} // namespace tervalo::rasterstore
