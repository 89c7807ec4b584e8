// The decoders against libtiff's tools and ImageMagick: every file is made by those tools from pictures
// drawn here, and every decode must equal, pixel for pixel, what the tools decode from the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "peer_images.h"
#include "rasterstore.h"

using namespace tervalo::rasterstore;
using namespace rastertest;

namespace {

// 333 is 41 * 8 + 5, so a bilevel row ends within a byte and its padding bits must not show up as
// pixels. The 217 rows leave short last strips for the sizes used below: 17 rows for strips of 40,
// 9 for 13 and 1 for 9.
constexpr int kW = 333, kH = 217;

// What one decode gives. A slot below 1 is the code with which opening failed; then rc is still 0
// and pixels is empty, so a test has to check slot before the other two.
struct Decoded {
    int slot = 0;
    int rc = 0;
    std::vector<unsigned char> pixels;
    RdbImageInfo info{};
};

// Opens a file in a slot and decodes its source window (1-based, inclusive) into an output of ow x oh at
// the target window's place.
Decoded decode(const std::string& path, int c0, int r0, int c1, int r1, int ow, int oh, int tc, int tr,
               int tc1, int tr1) {
    Decoded d;
    RdbImageInfo* info = nullptr;
    // A refused file ends the function here, before any window is set or any memory taken for the
    // output.
    d.slot = rdb_openImageFile(path.c_str(), &info);
    if (d.slot < 1) return d;
    d.info = *info;
    // The output has to start at 0 because a group 4 decode adds its hits to what is there.
    d.pixels.assign(static_cast<std::size_t>(ow) * oh, 0);
    // The corners go lower left, upper left, upper right, lower right, with rows counted from the
    // top, so the lower left corner is (c0, r1). The image window below takes its corners in the
    // same order.
    EXPECT_EQ(rdb_setRasterWindow(d.slot, 1, c0, r1, c0, r0, c1, r0, c1, r1), 0);
    EXPECT_EQ(rdb_setImageWindow(d.slot, ow, oh, tc, tr1, tc, tr, tc1, tr, tc1, tr1), 0);
    // The code is kept and not checked here, since some tests expect a refusal. The slot is freed
    // whatever the code is.
    d.rc = GetImage(d.slot, d.pixels.data());
    FreeImage(d.slot);
    return d;
}

// Source and target have the same size, so one source pixel falls on one output pixel and the
// result can be compared byte for byte.
Decoded decodeWhole(const std::string& path, int w, int h) {
    return decode(path, 1, 1, w, h, w, h, 1, 1, w, h);
}

// Shares one set of files among its tests: each picture is drawn once and then coded by outside
// tools in the forms the readers must handle. The tests only read these files, so their order does
// not matter; rgbOf alone writes to the directory, to a scratch file of its own.
class Peers : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        bits_ = bilevelPicture(kW, kH);
        writeFile(*dir_ / "plan.pbm", pbm(bits_, kW, kH));
        writeFile(*dir_ / "colour.ppm", colourPicture(157, 101));
        // The bilevel base: uncompressed, MinIsWhite, made by ImageMagick; libtiff's tiffcp codes it anew.
        ASSERT_TRUE(run({"convert", *dir_ / "plan.pbm", "-compress", "None", "-define",
                         "quantum:polarity=min-is-white", *dir_ / "base.tif"}));
        // The three group 4 files hold the same picture but differ in strip layout, and the one
        // made with -B also in byte order, so strip arrays and tags are read in both orders.
        ASSERT_TRUE(run({"tiffcp", "-c", "g4", "-r", "40", *dir_ / "base.tif", *dir_ / "g4.tif"}));
        ASSERT_TRUE(run({"tiffcp", "-c", "g4", *dir_ / "base.tif", *dir_ / "g4one.tif"}));
        ASSERT_TRUE(run({"tiffcp", "-B", "-c", "g4", "-r", "7", *dir_ / "base.tif", *dir_ / "g4mm.tif"}));
        ASSERT_TRUE(run({"tiffcp", "-c", "g3", *dir_ / "base.tif", *dir_ / "g3.tif"}));
        ASSERT_TRUE(
            run({"tiffcp", "-c", "packbits", "-r", "13", *dir_ / "base.tif", *dir_ / "packbits.tif"}));
        // Made from the group 4 file and not from the base, so its bits have been through
        // libtiff's own group 4 decoder.
        ASSERT_TRUE(run({"tiffcp", "-c", "none", "-r", "9", *dir_ / "g4.tif", *dir_ / "none.tif"}));
        ASSERT_TRUE(run({"tiffcp", "-c", "none", "-t", *dir_ / "base.tif", *dir_ / "tiled.tif"}));
        // The tools' own decode of the group 4 file, as ImageMagick reads tiffcp's uncompressed copy.
        ASSERT_TRUE(run({"tiffcp", "-c", "none", *dir_ / "g4.tif", *dir_ / "g4none.tif"}));
        // This is the reference for the group 4 tests. Only the tools took part in it, so a
        // mistake in our reader cannot get into the expected picture.
        ASSERT_TRUE(run({"convert", *dir_ / "g4none.tif", "-depth", "8", *dir_ / "g4ref.pgm"}));
        // Colour files: a palette of 24 colours, no dithering, so every tool keeps the same colours.
        ASSERT_TRUE(
            run({"convert", *dir_ / "colour.ppm", "+dither", "-colors", "256", *dir_ / "colour.gif"}));
        // An interlaced GIF stores its rows in four passes, so the reader has to put them back
        // into their places. It is compared in the same way as the plain GIF.
        ASSERT_TRUE(run({"convert", *dir_ / "colour.ppm", "-interlace", "GIF", "+dither", "-colors", "256",
                         *dir_ / "interlaced.gif"}));
        ASSERT_TRUE(run({"convert", *dir_ / "colour.ppm", "+dither", "-colors", "256", "-type", "Palette",
                         *dir_ / "colour.pcx"}));
        ASSERT_TRUE(
            run({"convert", *dir_ / "colour.ppm", "-colorspace", "Gray", "-depth", "8", *dir_ / "grey.pgm"}));
        // The grey TIFFs derive from grey.pgm, which also serves as the expected picture, so the
        // decoded values can be compared without a palette.
        ASSERT_TRUE(run({"convert", *dir_ / "grey.pgm", "-compress", "None", *dir_ / "grey.tif"}));
        ASSERT_TRUE(
            run({"tiffcp", "-c", "packbits", "-r", "11", *dir_ / "grey.tif", *dir_ / "greypack.tif"}));
        // ImageMagick's RLE is PackBits in a TIFF. The library refuses this combination with RGB,
        // which PackBitsRefusesRgb checks.
        ASSERT_TRUE(run({"convert", *dir_ / "colour.ppm", "-compress", "RLE", *dir_ / "rgbpack.tif"}));
        ASSERT_TRUE(run(
            {"convert", *dir_ / "colour.ppm", "-compress", "None", "-type", "TrueColor", *dir_ / "rgb.tif"}));
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // The tools' RGB decode of a file, for comparison through the decoded file's palette.
    static std::vector<unsigned char> rgbOf(const std::string& file, int* w, int* h) {
        // The same file is overwritten by each call, so the pixels are returned by value. EXPECT
        // is used and not ASSERT because ASSERT needs a function that returns nothing.
        std::string out = *dir_ / "decoded.ppm";
        EXPECT_TRUE(run({"convert", file, "-depth", "8", "ppm:" + out}));
        return netpbmPixels(readFile(out), w, h);
    }
    static TempDir* dir_;
    static std::vector<unsigned char> bits_;
};
TempDir* Peers::dir_ = nullptr;
std::vector<unsigned char> Peers::bits_;

// Pictures of different size give -1, which fails a comparison with 0 and keeps the loop from
// reading past the shorter one. Otherwise the result is the number of unequal bytes.
int differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        n += a[i] != b[i];
    return n;
}

} // namespace

TEST_F(Peers, GroupFourPaintsGreyLevelsAsLibtiffDecodes) {
    int w = 0, h = 0;
    std::vector<unsigned char> ref = netpbmPixels(readFile(*dir_ / "g4ref.pgm"), &w, &h);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    std::vector<unsigned char> expect(ref.size());
    // The reference is an ordinary grey picture with black as 0, while the group 4 reader paints
    // black as 15 and white as 0. Values below 128 therefore become 15.
    for (std::size_t i = 0; i < ref.size(); ++i)
        expect[i] = ref[i] < 128 ? 15 : 0;
    int blackPixels = 0;
    for (unsigned char v : expect)
        blackPixels += v == 15;
    EXPECT_GT(blackPixels, 1000) << "the drawn picture is not blank";
    for (const char* file : {"g4.tif", "g4one.tif", "g4mm.tif"}) {
        Decoded d = decodeWhole(*dir_ / file, kW, kH);
        ASSERT_GE(d.slot, 1) << file;
        EXPECT_EQ(d.info.pixelKind, 1) << file;
        EXPECT_EQ(d.info.compression, 4) << file;
        EXPECT_EQ(differing(d.pixels, expect), 0) << file;
    }
    // And the drawn picture itself: the tools kept it, so must we.
    std::vector<unsigned char> drawn(bits_.size());
    // This checks the tools and not the library: if it fails, the reference is no longer the
    // picture that was drawn, and the comparisons above say nothing about the decoder.
    for (std::size_t i = 0; i < bits_.size(); ++i)
        drawn[i] = bits_[i] ? 15 : 0;
    EXPECT_EQ(differing(expect, drawn), 0);
}

TEST_F(Peers, GroupFourWindowInsideALaterStrip) {
    // Columns 101..260, rows 77..190: the window starts inside the second strip of 40 rows.
    Decoded d = decode(*dir_ / "g4.tif", 101, 77, 260, 190, 160, 114, 1, 1, 160, 114);
    // Row 77 is the 37th row of the second strip, which holds rows 41 to 80. Group 4 codes a row
    // against the one above it, so the 36 rows before the window have to be decoded even though
    // they are not painted.
    ASSERT_GE(d.slot, 1);
    int bad = 0;
    // Output pixel (0, 0) is source column 101 and row 77 counted from 1, or 100 and 76 counted
    // from 0, which are the offsets added here.
    for (int y = 0; y < 114; ++y)
        for (int x = 0; x < 160; ++x)
            bad += d.pixels[static_cast<std::size_t>(y) * 160 + x] !=
                   (bits_[static_cast<std::size_t>(y + 76) * kW + x + 100] ? 15 : 0);
    EXPECT_EQ(bad, 0);
}

TEST_F(Peers, GroupFourReducedByFourReachesFifteenOnlyUnderFullBlack) {
    // A quarter-size decode adds at most 16 hits per output pixel, limited to 15.
    Decoded d = decode(*dir_ / "g4.tif", 1, 1, 332, 216, 83, 54, 1, 1, 83, 54);
    // The window leaves out the last column and row so that the ratio is exact: 332 / 83 = 4 and
    // 216 / 54 = 4. An output pixel thus gathers 4 x 4 = 16 source pixels, one more than the
    // highest level.
    ASSERT_GE(d.slot, 1);
    int black = 0, any = 0;
    for (unsigned char v : d.pixels) {
        // Sixteen hits must stop at 15. A value of 16 would be outside the 16 grey levels.
        EXPECT_LE(v, 15);
        black += v == 15;
        any += v > 0;
    }
    EXPECT_GT(any, black) << "partly covered pixels show grey levels";
    EXPECT_GT(black, 0) << "the frame's two black columns fill their output pixels";
}

TEST_F(Peers, UncompressedAndPackBitsBilevelGiveTheBits) {
    for (const char* file : {"none.tif", "packbits.tif", "base.tif"}) {
        Decoded d = decodeWhole(*dir_ / file, kW, kH);
        ASSERT_GE(d.slot, 1) << file;
        EXPECT_EQ(d.info.pixelKind, 1) << file;
        // These readers write the colour map's entry 1 for black and not the grey level 15, so the
        // output equals the drawn bits without any conversion.
        EXPECT_EQ(differing(d.pixels, bits_), 0) << file;
    }
}

TEST_F(Peers, PackBitsGreyEqualsImageMagicksGrey) {
    int w = 0, h = 0;
    std::vector<unsigned char> grey = netpbmPixels(readFile(*dir_ / "grey.pgm"), &w, &h);
    for (const char* file : {"greypack.tif", "grey.tif"}) {
        Decoded d = decodeWhole(*dir_ / file, w, h);
        ASSERT_GE(d.slot, 1) << file;
        EXPECT_EQ(d.info.pixelKind, 4) << file;
        EXPECT_EQ(differing(d.pixels, grey), 0) << file;
    }
}

TEST_F(Peers, PackBitsRefusesRgb) {
    testing::internal::CaptureStdout();
    // The refusal happens while the file is opened, so slot carries the code and GetImage is not
    // reached. The line naming the form goes to the standard output, which is why it is captured.
    Decoded d = decodeWhole(*dir_ / "rgbpack.tif", 157, 101);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.slot, -2006) << "refused when it is opened, before anything is painted";
    EXPECT_NE(said.find("Compression 32773 (PackBits), Photometric 2 (RGB), 3 Kanal/Kanaele zu 8 Bit"),
              std::string::npos)
        << said;
    rdb_clearError();
}

TEST_F(Peers, GifIndexesThroughItsPaletteEqualImageMagicksColours) {
    for (const char* file : {"colour.gif", "interlaced.gif"}) {
        int w = 0, h = 0;
        std::vector<unsigned char> rgb = rgbOf(*dir_ / file, &w, &h);
        Decoded d = decodeWhole(*dir_ / file, w, h);
        ASSERT_GE(d.slot, 1) << file;
        EXPECT_STREQ(d.info.format, "GIF");
        int bad = 0;
        for (int i = 0; i < w * h; ++i) {
            unsigned idx = d.pixels[static_cast<std::size_t>(i)];
            // The index is checked before it is used, since one beyond the colour table would read
            // entries that belong to no colour. ASSERT ends the test at the first such pixel.
            ASSERT_LT(idx, static_cast<unsigned>(d.info.colorCount));
            // The palette keeps 16 bits for each colour part and the reference 8, so the upper
            // byte is compared. Going through the colours and not the indexes allows a tool to
            // number its palette differently.
            bad += (d.info.red[idx] >> 8) != rgb[3 * i] || (d.info.green[idx] >> 8) != rgb[3 * i + 1] ||
                   (d.info.blue[idx] >> 8) != rgb[3 * i + 2];
        }
        EXPECT_EQ(bad, 0) << file;
    }
}

TEST_F(Peers, PcxPlaneOfEightBitsEqualsImageMagicksColours) {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb = rgbOf(*dir_ / "colour.pcx", &w, &h);
    Decoded d = decodeWhole(*dir_ / "colour.pcx", w, h);
    ASSERT_GE(d.slot, 1);
    EXPECT_STREQ(d.info.format, "PCX");
    // Eight bits to a pixel can give any index from 0 to 255, so with the full 256 entries the
    // lookup below needs no check of its own.
    EXPECT_EQ(d.info.colorCount, 256);
    int bad = 0;
    for (int i = 0; i < w * h; ++i) {
        unsigned idx = d.pixels[static_cast<std::size_t>(i)];
        bad += (d.info.red[idx] >> 8) != rgb[3 * i] || (d.info.green[idx] >> 8) != rgb[3 * i + 1] ||
               (d.info.blue[idx] >> 8) != rgb[3 * i + 2];
    }
    EXPECT_EQ(bad, 0);
}

// Opening and decoding are separate steps: this file gets a slot and a description, and only
// GetImage returns the refusal. Callers therefore have to look at both results.
TEST_F(Peers, GroupThreeOpensButIsNotRead) {
    Decoded d = decodeWhole(*dir_ / "g3.tif", kW, kH);
    ASSERT_GE(d.slot, 1);
    EXPECT_EQ(d.info.pixelKind, 1);
    EXPECT_EQ(d.rc, -2006);
}

TEST_F(Peers, TiledTiffIsRefused) {
    RdbImageInfo* info = nullptr;
    // The file has the same picture as the others but is stored in tiles, and the same code -2006
    // is returned by the opening itself.
    EXPECT_EQ(rdb_openImageFile((*dir_ / "tiled.tif").c_str(), &info), -2006);
    rdb_clearError();
}

TEST_F(Peers, EnlargedWindowsFillTwoByTwo) {
    // A 20 x 10 window at twice its size: each source pixel fills 2 x 2 target pixels, in every decoder.
    struct Case {
        const char* file;
        unsigned char black;
    };
    for (Case c : {Case{"none.tif", 1}, Case{"packbits.tif", 1}, Case{"g4.tif", 15}}) {
        // Columns 31 to 50 and rows 41 to 50 are stretched to 40 x 20. In g4.tif row 41 is the
        // first row of the second strip, so the window begins exactly on a strip border.
        Decoded d = decode(*dir_ / c.file, 31, 41, 50, 50, 40, 20, 1, 1, 40, 20);
        ASSERT_GE(d.slot, 1) << c.file;
        int bad = 0;
        // Halving the target position gives the source pixel: targets 0 and 1 come from the first
        // one, 2 and 3 from the next. The offsets 30 and 40 are the window's first column and row
        // counted from 0.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 40; ++x)
                bad += d.pixels[static_cast<std::size_t>(y) * 40 + x] !=
                       (bits_[static_cast<std::size_t>(40 + y / 2) * kW + 30 + x / 2] ? c.black : 0);
        EXPECT_EQ(bad, 0) << c.file;
    }
}

TEST(ImageFiles, SignaturesAndShortFiles) {
    TempDir dir;
    // The signature is that of a TIFF, but the file ends after 5 of the header's 8 bytes. It is
    // reported as -2004, apart from the unknown signature of the JPEG file (-2005) and the file
    // that is missing (-2002).
    writeFile(dir / "short.tif", {'I', 'I', 42, 0, 8});
    writeFile(dir / "photo.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1});
    RdbImageInfo* info = nullptr;
    EXPECT_EQ(rdb_openImageFile((dir / "short.tif").c_str(), &info), -2004);
    EXPECT_EQ(rdb_openImageFile((dir / "photo.jpg").c_str(), &info), -2005);
    EXPECT_EQ(rdb_openImageFile((dir / "missing.tif").c_str(), &info), -2002);
    rdb_clearError();
}

TEST(Reduction, SmallestImageThatStillGivesOnePixelPerOutputPixel) {
    // Three directories at 400, 200 and 100 dpi; only the third is black, so the output shows which is read.
    TempDir dir;
    struct Part {
        const char* name;
        int side, dpi;
        unsigned char ink;
    };
    // The sides and resolutions describe the same area: 120 / 400, 60 / 200 and 30 / 100 are all
    // 0.3 inch. Only then can one directory stand in for another.
    for (Part p : {Part{"a", 120, 400, 0}, Part{"b", 60, 200, 0}, Part{"c", 30, 100, 1}}) {
        std::string n = p.name;
        writeFile(dir / (n + ".pbm"),
                  pbm(std::vector<unsigned char>(static_cast<std::size_t>(p.side) * p.side, p.ink), p.side,
                      p.side));
        ASSERT_TRUE(
            run({"convert", dir / (n + ".pbm"), "-density", std::to_string(p.dpi), "-units", "PixelsPerInch",
                 "-compress", "None", "-define", "quantum:polarity=min-is-white", dir / (n + ".tif")}));
    }
    ASSERT_TRUE(run({"tiffcp", dir / "a.tif", dir / "b.tif", dir / "c.tif", dir / "multi.tif"}));
    for (int reduction : {0, 1}) {
        RdbImageInfo* info = nullptr;
        int slot = rdb_openImageFile((dir / "multi.tif").c_str(), &info);
        ASSERT_GE(slot, 1);
        EXPECT_EQ(info->imageCount, 3);
        // The entries are counted from 1: images[2] is the second directory, the one at 200 dpi.
        EXPECT_FLOAT_EQ(info->images[2].resolution, 200.0f);
        std::vector<unsigned char> out(24 * 24, 0);
        // The window is given in pixels of the first, largest image whichever directory is read.
        // For 24 output pixels the images offer 120 / 24 = 5, 60 / 24 = 2.5 and 30 / 24 = 1.25
        // source pixels each, so the third is still large enough and is the one to be chosen.
        rdb_setRasterWindow(slot, 1, 1, 120, 1, 1, 120, 1, 120, 120);
        rdb_setImageWindow(slot, 24, 24, 1, 24, 1, 1, 24, 1, 24, 24);
        rdb_setReduction(slot, reduction);
        GetImage(slot, out.data());
        FreeImage(slot);
        int black = static_cast<int>(std::count(out.begin(), out.end(), 1));
        // With the reduction on, the black third image fills all 576 pixels. With it off, the
        // white first image leaves none.
        EXPECT_EQ(black, reduction ? 24 * 24 : 0) << "reduction " << reduction;
    }
}

TEST(ToolFiles, DirectoryDumpListsTheTagsTiffdumpShows) {
    TempDir dir;
    writeFile(dir / "p.pbm", pbm(bilevelPicture(64, 40), 64, 40));
    ASSERT_TRUE(run({"convert", dir / "p.pbm", "-compress", "None", "-define",
                     "quantum:polarity=min-is-white", dir / "p.tif"}));
    // Naming the same input twice gives a file with two directories, and -B writes it in
    // big-endian order, which the dump must report as the Motorola format.
    ASSERT_TRUE(run({"tiffcp", "-B", "-c", "g4", "-r", "8", dir / "p.tif", dir / "p.tif", dir / "two.tif"}));
    std::string theirs = dir / "dump.txt";
    // The shell is needed for the redirection, as the output of tiffdump has to end up in a file.
    ASSERT_TRUE(run({"sh", "-c", "tiffdump '" + (dir / "two.tif") + "' > '" + theirs + "'"}));
    std::FILE* f = std::fopen((dir / "two.tif").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(tiff_readDirectories(f, 2, (dir / "ours.txt").c_str()), 2);
    std::fclose(f);
    // tiffdump: "ImageWidth (256) SHORT (3) 1<64>"; ours: "Tag:256=ImageWidth ... Type: 3, Count: 1, ...".
    auto tags = [](const std::string& text, bool ours) {
        // Both dumps are brought to the same form, tag/type/count, so the width as one SHORT
        // becomes 256/3/1 on either side. Values are left out because the two programs print them
        // differently.
        std::vector<std::string> out;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            unsigned tag = 0, type = 0;
            unsigned long count = 0;
            char name[64];
            // Our dump has two kinds of line: tags with a name, and private tags without one,
            // which give three fields where the others give four. The width 63 leaves room in name
            // for the closing zero.
            if (ours &&
                (std::sscanf(line.c_str(), "Tag:%u=%63s Type: %u, Count: %lu", &tag, name, &type, &count) ==
                     4 ||
                 std::sscanf(line.c_str(), "privat Tag:%u Type: %u, Count: %lu", &tag, &type, &count) == 3))
                out.push_back(std::to_string(tag) + "/" + std::to_string(type) + "/" + std::to_string(count));
            // tiffdump puts the tag's name first, so reading starts at the first opening bracket
            // after a blank. Lines without one, or without all four fields, are headings and are
            // skipped.
            std::size_t open = line.find(" (");
            if (!ours && open != std::string::npos &&
                std::sscanf(line.c_str() + open, " (%u) %63s (%u) %lu<", &tag, name, &type, &count) == 4)
                out.push_back(std::to_string(tag) + "/" + std::to_string(type) + "/" + std::to_string(count));
        }
        return out;
    };
    std::vector<unsigned char> a = readFile(theirs), b = readFile(dir / "ours.txt");
    std::vector<std::string> t = tags(std::string(a.begin(), a.end()), false),
                             o = tags(std::string(b.begin(), b.end()), true);
    // Two empty lists would be equal, so a minimum number of tags is asked for first. The
    // comparison after it includes the order of the tags over both directories.
    EXPECT_GE(t.size(), 16u);
    EXPECT_EQ(o, t);
    EXPECT_NE(std::string(b.begin(), b.end()).find("Daten im Motorolaformat"), std::string::npos);
}

TEST(ToolFiles, GdalWrittenGeoTiffsDecodeAsGdalReadsThem) {
    TempDir dir;
    const int w = 97, h = 61;
    std::vector<unsigned char> bits = bilevelPicture(w, h);
    std::string pgm = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    std::vector<unsigned char> grey(pgm.begin(), pgm.end());
    // Black pixels get 1 and the others (i * 7) % 200 + 2, which lies between 2 and 201. A reader
    // that took the file for bilevel or turned the grey values over would be found out.
    for (int i = 0; i < w * h; ++i)
        grey.push_back(static_cast<unsigned char>(bits[static_cast<std::size_t>(i)] ? 1 : (i * 7) % 200 + 2));
    writeFile(dir / "g.pgm", grey);
    // The header still says 255 as the highest value, but the pixels are only 0 and 1. NBITS=1
    // then packs them as single bits, so a 1 in the picture is a 1 in the file.
    std::vector<unsigned char> binary(pgm.begin(), pgm.end());
    for (int i = 0; i < w * h; ++i)
        binary.push_back(bits[static_cast<std::size_t>(i)]);
    writeFile(dir / "b.pgm", binary);
    // Georeferenced by GDAL: a box in UTM zone 32, kept in GDAL's own tags beside the strips.
    const std::vector<std::string> geo = {"-a_srs",  "EPSG:25832", "-a_ullr", "500000",
                                          "5600061", "500097",     "5600000"};
    auto translate = [&](const std::string& in, const std::string& out, std::vector<std::string> co) {
        std::vector<std::string> args = {"gdal_translate", "-q", "-of", "GTiff"};
        args.insert(args.end(), geo.begin(), geo.end());
        for (const auto& c : co)
            args.insert(args.end(), {"-co", c});
        // The options come before the two names, and the output is the last argument.
        args.push_back(in);
        args.push_back(out);
        return run(args);
    };
    ASSERT_TRUE(translate(dir / "b.pgm", dir / "g4.tif", {"COMPRESS=CCITTFAX4", "NBITS=1"}));
    ASSERT_TRUE(translate(dir / "g.pgm", dir / "pack.tif", {"COMPRESS=PACKBITS"}));
    ASSERT_TRUE(translate(dir / "g.pgm", dir / "none.tif", {"COMPRESS=NONE"}));
    Decoded g4 = decodeWhole(dir / "g4.tif", w, h);
    ASSERT_GE(g4.slot, 1);
    // A set bit means white in this file, so the drawn pixels come out as 0 and the background as
    // 15. This is the reverse of the other group 4 tests, hence the comparison with bits equal to
    // 0.
    int bad = 0;
    for (int i = 0; i < w * h; ++i)
        bad += (g4.pixels[static_cast<std::size_t>(i)] == 15) != (bits[static_cast<std::size_t>(i)] == 0);
    EXPECT_EQ(bad, 0) << "GDAL's one bits are BlackIsZero: the zero bits print black, as GDAL shows them";
    // GDAL stores grey as BlackIsZero: the values come through as they are (0 and 1 included), and the grey
    // ramp of the slot's colour table shows them as GDAL does.
    std::vector<unsigned char> expect = netpbmPixels(grey);
    for (const char* file : {"pack.tif", "none.tif"}) {
        Decoded d = decodeWhole(dir / file, w, h);
        ASSERT_GE(d.slot, 1) << file;
        EXPECT_EQ(differing(d.pixels, expect), 0) << file;
        RdbImageInfo* info = nullptr;
        // The file is opened once more because decodeWhole has given its slot back, and here the
        // colour table is looked at while the slot is open. Grey v must have v in its upper byte,
        // such as 128 for entry 128.
        int slot = rdb_openImageFile((dir / file).c_str(), &info);
        ASSERT_GE(slot, 1) << file;
        ASSERT_EQ(info->colorCount, 256) << file;
        for (int v : {0, 1, 2, 128, 255})
            EXPECT_EQ(info->red[v] >> 8, v) << file << " grey " << v;
        FreeImage(slot);
    }
    // GDAL still reads its georeferencing from the file we read.
    std::string info = dir / "info.txt";
    ASSERT_TRUE(run({"sh", "-c", "gdalinfo '" + (dir / "g4.tif") + "' > '" + info + "'"}));
    std::vector<unsigned char> text = readFile(info);
    EXPECT_NE(std::string(text.begin(), text.end()).find("500000.000, 5600061.000"), std::string::npos);
}

TEST_F(Peers, PlainGroupFourPainterWritesTheBlackByteAndHalvesRowsWhenReducing) {
    std::FILE* f = std::fopen((*dir_ / "g4.tif").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The painter is called directly, without a slot, so the directories have to be read here
    // first; get_ccitt_4 gets only the open file and the windows.
    ASSERT_GE(tiff_readDirectories(f, 0), 1);
    uint32_t map[256];
    for (int i = 0; i < 256; ++i)
        map[i] = static_cast<uint32_t>(i);
    // Only the entry for black is changed. A 9 in the output shows that this painter writes the
    // map's value and not the grey level 15 that the slots give for group 4.
    map[1] = 9;
    std::vector<unsigned char> out(static_cast<std::size_t>(kW) * kH, 0);
    // The fields are the source window, the target window, the size of the output, the file, the
    // output, the colour map and the reduction flag, with windows counted from 1.
    DecodeArgs a{1, 1, kW, kH, 1, 1, kW, kH, kW, kH, f, out.data(), map, 0};
    EXPECT_EQ(get_ccitt_4(a), 0);
    int bad = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        bad += out[i] != (bits_[i] ? 9 : 0);
    EXPECT_EQ(bad, 0);
    // Half height with the reduction flag: every second source row only, the first of each pair.
    std::vector<unsigned char> half(static_cast<std::size_t>(kW) * 108, 0);
    // 216 source rows go to 108 target rows at full width. Output row y must equal source row 2 *
    // y counted from 0, so row 1 comes from row 2, and the rows between are dropped, not mixed in.
    DecodeArgs r{1, 1, kW, 216, 1, 1, kW, 108, kW, 108, f, half.data(), map, 1};
    EXPECT_EQ(get_ccitt_4(r), 0);
    bad = 0;
    for (int y = 0; y < 108; ++y)
        for (int x = 0; x < kW; ++x)
            bad += half[static_cast<std::size_t>(y) * kW + x] !=
                   (bits_[static_cast<std::size_t>(2 * y) * kW + x] ? 9 : 0);
    EXPECT_EQ(bad, 0);
    // The library is made to let go of the file before it is closed, so no later call can use a
    // closed handle.
    tiff_setCurrentFile(nullptr);
    std::fclose(f);
}

TEST(Polygons, FillInsideAndOutsideOfAMapPolygon) {
    std::vector<unsigned char> img(10 * 10, 0);
    double xs[4] = {2, 8, 8, 2}, ys[4] = {2, 2, 8, 8};
    // The map box of 10 x 10 units covers 10 x 10 pixels, one unit to a pixel, so the square from
    // 2 to 8 is 6 pixels wide and high. The last argument chooses the side: 0 fills inside, and 1
    // fills outside, which leaves 100 - 36 = 64.
    rdb_fillPolygonMap(img.data(), 10, 10, 0, 0, 10, 10, xs, ys, 4, 5, 0);
    EXPECT_EQ(std::count(img.begin(), img.end(), 5), 36) << "the square's 6 x 6 pixels";
    std::vector<unsigned char> out(10 * 10, 0);
    rdb_fillPolygonMap(out.data(), 10, 10, 0, 0, 10, 10, xs, ys, 4, 7, 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), 7), 64) << "everything but the square";
}

namespace {

// A sheet large enough that libtiff puts its directory's arrays past the first 64 KB of the file, decoded by
// us and by tiff2rgba: black as the reader of each compression paints it (15 for group 4, the colour
// map's entry 1 otherwise), white as 0.
struct Sheet {
    // A row of 1203 pixels takes 151 bytes, with 3 pixels in the last one, so the uncompressed
    // picture has 151 * 611 = 92261 bytes and passes 64 KB.
    static constexpr int W = 1203, H = 611;
    TempDir dir;
    std::vector<unsigned char> bits = bilevelPicture(W, H);
    // The directory and the bits are members declared above, so they are ready before this body
    // writes the picture.
    Sheet() { writeFile(dir / "sheet.pbm", pbm(bits, W, H)); }
    // tiff2rgba's reading of a file: 1 where it shows black.
    std::vector<unsigned char> libtiffBlack(const std::string& file) {
        // Both scratch files are overwritten by each call, so a result has to be taken before the
        // next file is read. tiff2rgba applies the photometric tag itself, which makes its output
        // independent of how the bits are stored.
        std::string rgba = dir / "rgba.tif", grey = dir / "rgba.pgm";
        EXPECT_TRUE(run({"tiff2rgba", "-c", "none", file, rgba}));
        EXPECT_TRUE(run({"convert", rgba, "-alpha", "off", "-colorspace", "Gray", "-depth", "8", grey}));
        std::vector<unsigned char> px = netpbmPixels(readFile(grey));
        for (unsigned char& v : px)
            v = v < 128;
        return px;
    }
};

// Counts the pixels that are not ink where black is set, or not 0 where it is clear. As in
// differing, -1 stands for pictures of unequal size.
int differingFrom(const std::vector<unsigned char>& ours, const std::vector<unsigned char>& black,
                  unsigned char ink) {
    if (ours.size() != black.size()) return -1;
    int n = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        n += ours[i] != (black[i] ? ink : 0);
    return n;
}

} // namespace

// Both polarities (a base of each, and the photometric tag turned over the same coded bits), in strips of
// every size, for every bilevel compression the library reads: as tiff2rgba shows them.
TEST(Polarity, EveryBilevelCompressionInBothPolaritiesAndStripSizesAsLibtiffShowsIt) {
    Sheet s;
    for (const char* polarity : {"min-is-white", "min-is-black"}) {
        ASSERT_TRUE(
            run({"convert", s.dir / "sheet.pbm", "-compress", "None", "-define",
                 std::string("quantum:polarity=") + polarity, s.dir / (std::string(polarity) + ".tif")}));
    }
    struct Compression {
        const char* tiffcp;
        unsigned char ink;
    };
    int files = 0;
    for (const char* polarity : {"min-is-white", "min-is-black"})
        for (Compression c : {Compression{"g4", 15}, Compression{"none", 1}, Compression{"packbits", 1}})
            for (const char* rows : {"1", "7", "32", "256", "611"})
                for (bool turned : {false, true}) {
                    // The name carries polarity, compression, strip size and turning, so the files
                    // do not overwrite each other and a failure tells which one it was.
                    std::string name =
                        std::string(polarity) + "-" + c.tiffcp + "-" + rows + (turned ? "t" : "");
                    std::string file = s.dir / (name + ".tif");
                    ASSERT_TRUE(run({"tiffcp", "-c", c.tiffcp, "-r", rows,
                                     s.dir / (std::string(polarity) + ".tif"), file}));
                    // Tag 262 is the photometric interpretation, where 0 is white and 1 is black
                    // for a zero bit. Writing the other value leaves the coded data alone and
                    // turns the picture over, so a reader that ignores the tag fails here.
                    if (turned) {
                        ASSERT_TRUE(run({"tiffset", "-s", "262",
                                         std::string(polarity) == "min-is-white" ? "1" : "0", file}));
                    }
                    // The reference is made from the file after its tag was changed, so it follows
                    // the turned picture and not the drawn one.
                    std::vector<unsigned char> black = s.libtiffBlack(file);
                    Decoded d = decodeWhole(file, Sheet::W, Sheet::H);
                    ASSERT_GE(d.slot, 1) << name;
                    EXPECT_EQ(d.rc, 0) << name;
                    EXPECT_EQ(differingFrom(d.pixels, black, c.ink), 0) << name;
                    ++files;
                }
    // Two polarities, three compressions, five strip sizes and two tag settings make 2 * 3 * 5 * 2
    // = 60. The count shows that the loops really ran over all of them.
    EXPECT_EQ(files, 60);
    // What ImageMagick writes for a bilevel picture, in group 4 and uncompressed.
    for (const char* compress : {"Group4", "None"}) {
        std::string file = s.dir / (std::string("im-") + compress + ".tif");
        ASSERT_TRUE(run({"convert", s.dir / "sheet.pbm", "-compress", compress, file}));
        Decoded d = decodeWhole(file, Sheet::W, Sheet::H);
        ASSERT_GE(d.slot, 1) << compress;
        // These files are compared with the drawn bits directly, without tiff2rgba: whichever
        // polarity ImageMagick chose, the picture must come out as drawn.
        EXPECT_EQ(differingFrom(d.pixels, s.bits, std::string(compress) == "Group4" ? 15 : 1), 0) << compress;
    }
}

// A palette and a grey picture past 64 KB: the colour map and the strip arrays are read where the directory
// says, not from the picture data.
TEST(Polarity, PaletteAndStripArraysPastTheFirst64KB) {
    TempDir dir;
    // At one byte a pixel the picture has 401 * 307 = 123107 bytes, so arrays written after it
    // start beyond 64 KB.
    writeFile(dir / "c.ppm", colourPicture(401, 307));
    ASSERT_TRUE(run({"convert", dir / "c.ppm", "+dither", "-colors", "200", "-type", "Palette", "-compress",
                     "None", dir / "pal.tif"}));
    for (const char* rows : {"32", "256"}) {
        std::string file = dir / (std::string("pal") + rows + ".tif");
        ASSERT_TRUE(run({"tiffcp", "-c", "none", "-r", rows, dir / "pal.tif", file}));
        ASSERT_TRUE(run({"convert", file, "-depth", "8", "ppm:" + (dir / "ref.ppm")}));
        int w = 0, h = 0;
        std::vector<unsigned char> rgb = netpbmPixels(readFile(dir / "ref.ppm"), &w, &h);
        Decoded d = decodeWhole(file, w, h);
        ASSERT_GE(d.slot, 1) << rows;
        // Fewer entries than this would mean a cut colour map, and the lookups below would go past
        // its end.
        ASSERT_GE(d.info.colorCount, 200) << rows;
        int bad = 0;
        for (int i = 0; i < w * h; ++i) {
            unsigned idx = d.pixels[static_cast<std::size_t>(i)];
            bad += (d.info.red[idx] >> 8) != rgb[3 * i] || (d.info.green[idx] >> 8) != rgb[3 * i + 1] ||
                   (d.info.blue[idx] >> 8) != rgb[3 * i + 2];
        }
        EXPECT_EQ(bad, 0) << rows;
    }
}

// A bilevel GIF as ImageMagick writes it (its colour table starts with black) prints black where its table
// says black, and its description names the colours of the indexes it paints.
TEST(Polarity, BilevelGifHonoursItsColourTable) {
    TempDir dir;
    std::vector<unsigned char> bits = bilevelPicture(97, 61);
    writeFile(dir / "b.pbm", pbm(bits, 97, 61));
    ASSERT_TRUE(run({"convert", dir / "b.pbm", dir / "b.gif"}));
    std::vector<unsigned char> head = readFile(dir / "b.gif");
    // The colour table follows 6 bytes of signature and 7 of screen description, so it starts at
    // byte 13. Its two entries of 3 bytes end at 13 + 6 = 19.
    ASSERT_GE(head.size(), 19u);
    EXPECT_EQ(head[13] + head[14] + head[15], 0) << "the table starts with black";
    Decoded d = decodeWhole(dir / "b.gif", 97, 61);
    ASSERT_GE(d.slot, 1);
    EXPECT_EQ(d.rc, 0);
    // Black is index 0 in the file but is painted as 1, as in the other bilevel readers. The
    // description has to be turned with it, which the next two checks show: entry 1 is black and
    // entry 0 is white, with 255 in the upper byte (0xFF00).
    EXPECT_EQ(differingFrom(d.pixels, bits, 1), 0);
    EXPECT_EQ(d.info.red[1], 0);
    EXPECT_EQ(d.info.red[0], 0xFF00);
}

// Every form the library does not decode is refused with its code in the error log, never painted blank
// without a word.
TEST(Polarity, RefusedFormsAreNamed) {
    TempDir dir;
    writeFile(dir / "b.pbm", pbm(bilevelPicture(97, 61), 97, 61));
    writeFile(dir / "c.ppm", colourPicture(57, 41));
    ASSERT_TRUE(run({"convert", dir / "b.pbm", "-compress", "None", dir / "b.tif"}));
    ASSERT_TRUE(run({"tiffcp", "-c", "g3", dir / "b.tif", dir / "g3.tif"}));
    ASSERT_TRUE(run({"tiffcp", "-c", "g3:2d", dir / "b.tif", dir / "g32d.tif"}));
    ASSERT_TRUE(run({"convert", dir / "c.ppm", "-compress", "RLE", dir / "rgbpack.tif"}));
    ASSERT_TRUE(run({"convert", dir / "c.ppm", "-compress", "None", "-type", "TrueColor", dir / "rgb.tif"}));
    ASSERT_TRUE(run({"convert", dir / "c.ppm", "-type", "TrueColor", dir / "rgb.pcx"}));
    ASSERT_TRUE(run({"convert", dir / "b.pbm", dir / "bilevel.pcx"}));
    ASSERT_TRUE(run({"convert", dir / "c.ppm", "+dither", "-colors", "64", dir / "whole.gif"}));
    std::vector<unsigned char> gif = readFile(dir / "whole.gif");
    // Two thirds of the file keep the header and the colour table, so it still opens. The picture
    // data breaks off, and only the decoding can notice that.
    gif.resize(gif.size() * 2 / 3);
    writeFile(dir / "short.gif", gif);
    // Forms no reader decodes are refused when they are opened, with a line that names the form.
    struct Form {
        const char *file, *named;
        int code;
    };
    for (Form f :
         {Form{"rgbpack.tif", "Compression 32773 (PackBits), Photometric 2 (RGB), 3 Kanal/Kanaele", -2006},
          Form{"rgb.tif", "Compression 1 (ohne), Photometric 2 (RGB), 3 Kanal/Kanaele zu 8 Bit", -2006},
          Form{"rgb.pcx", "PCX mit 3 Farbebene(n) zu 8 Bit (24 Bit je Pixel)", -2017},
          Form{"bilevel.pcx", "PCX mit 3 Farbebene(n) zu 8 Bit", -2017}}) {
        // The log is emptied before each file, so the code found afterwards must come from this
        // opening and not from the file before.
        rdb_clearError();
        RdbImageInfo* info = nullptr;
        testing::internal::CaptureStdout();
        int slot = rdb_openImageFile((dir / f.file).c_str(), &info);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(slot, f.code) << f.file;
        EXPECT_EQ(rdb_pendingError(), f.code) << f.file << ": the code waits in the error log";
        EXPECT_NE(said.find(f.named), std::string::npos) << f.file << ": " << said;
    }
    // Group 3 opens as bilevel and is refused by the decoding.
    struct Case {
        const char* file;
        int w, h, code;
    };
    for (Case c :
         {Case{"g3.tif", 97, 61, -2006}, Case{"g32d.tif", 97, 61, -2006}, Case{"short.gif", 57, 41, -2018}}) {
        rdb_clearError();
        Decoded d = decodeWhole(dir / c.file, c.w, c.h);
        ASSERT_GE(d.slot, 1) << c.file;
        EXPECT_EQ(d.rc, c.code) << c.file;
        EXPECT_EQ(rdb_pendingError(), c.code) << c.file << ": the code waits in the error log";
        // The cut GIF is left out because the rows before the break may already be painted when
        // the end is found. For group 3 the refusal comes before the first pixel, so the output
        // must still be all 0.
        if (std::string(c.file) != "short.gif") {
            EXPECT_EQ(std::count(d.pixels.begin(), d.pixels.end(), 0), c.w * c.h)
                << c.file << ": nothing painted";
        }
    }
    rdb_clearError();
}

// A GIF's transparent index shows the paper beneath: what ImageMagick shows of the file laid on white.
// ImageMagick's bilevel GIF with white made transparent holds black twice in its table, the second entry
// the transparent one; a colour GIF with one colour made transparent keeps that colour in its table.
TEST(Transparency, GifTransparentIndexPrintsAsThePaper) {
    TempDir dir;
    std::vector<unsigned char> bits = bilevelPicture(97, 61);
    writeFile(dir / "b.pbm", pbm(bits, 97, 61));
    writeFile(dir / "c.ppm", colourPicture(157, 101));
    ASSERT_TRUE(run({"convert", dir / "b.pbm", "-transparent", "white", dir / "bt.gif"}));
    ASSERT_TRUE(run({"convert", dir / "b.pbm", "-transparent", "black", dir / "btb.gif"}));
    ASSERT_TRUE(run({"convert", dir / "c.ppm", "+dither", "-colors", "64", dir / "c.gif"}));
    ASSERT_TRUE(run({"convert", dir / "c.gif", "-transparent", "#002864", dir / "ct.gif"}));
    ASSERT_TRUE(
        run({"convert", dir / "c.gif", "-transparent", "#002864", "-interlace", "GIF", dir / "cti.gif"}));
    for (const char* file : {"bt.gif", "btb.gif"}) {
        Decoded d = decodeWhole(dir / file, 97, 61);
        ASSERT_GE(d.slot, 1) << file;
        EXPECT_EQ(d.rc, 0) << file;
        std::vector<unsigned char> want = bits;
        // With black made transparent, neither colour leaves a mark on white paper, so the
        // expected picture is empty.
        if (std::string(file) == "btb.gif") std::fill(want.begin(), want.end(), 0); // all paper
        EXPECT_EQ(differingFrom(d.pixels, want, 1), 0) << file;
    }
    for (const char* file : {"ct.gif", "cti.gif"}) {
        // Laying the file on white makes ImageMagick replace the transparent pixels by the paper,
        // which gives the colours that our index and palette must show together.
        ASSERT_TRUE(run({"convert", dir / file, "-background", "white", "-flatten", "-depth", "8",
                         "ppm:" + (dir / "flat.ppm")}));
        int w = 0, h = 0;
        std::vector<unsigned char> rgb = netpbmPixels(readFile(dir / "flat.ppm"), &w, &h);
        int white = 0;
        for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
            white += rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 255;
        // Without enough white in the reference, the comparison would pass even if the transparent
        // index were ignored.
        ASSERT_GT(white, 100) << file << ": the transparent colour covers part of the picture";
        Decoded d = decodeWhole(dir / file, w, h);
        ASSERT_GE(d.slot, 1) << file;
        int bad = 0;
        for (int i = 0; i < w * h; ++i) {
            unsigned idx = d.pixels[static_cast<std::size_t>(i)];
            // The transparent pixels are not treated apart: their index must lead to a palette
            // entry that is white, although the file's own table may hold another colour there.
            bad += (d.info.red[idx] >> 8) != rgb[3 * i] || (d.info.green[idx] >> 8) != rgb[3 * i + 1] ||
                   (d.info.blue[idx] >> 8) != rgb[3 * i + 2];
        }
        EXPECT_EQ(bad, 0) << file;
    }
}

// FillOrder 2 stores every coded byte lowest bit first: uncompressed and PackBits strips of every depth
// decode as the same image in the usual order does, in both polarities.
TEST(FillOrder, LowestBitFirstDecodesAsTheUsualOrder) {
    TempDir dir;
    writeFile(dir / "c.ppm", colourPicture(157, 101));
    writeFile(dir / "b.pbm", pbm(bilevelPicture(157, 101), 157, 101));
    int files = 0;
    // At 157 pixels a row ends within a byte for 1, 2 and 4 bits, as 157 bits are 19 bytes and 5
    // bits. Turning the bit order must therefore also be right for a partly filled last byte.
    for (const char* depth : {"1", "2", "4", "8"})
        for (const char* polarity : {"min-is-black", "min-is-white"}) {
            std::string base = dir / (std::string("base") + depth + polarity + ".tif");
            const std::string picture = dir / (std::string(depth) == "1" ? "b.pbm" : "c.ppm");
            ASSERT_TRUE(run({"convert", picture, "-colorspace", "Gray", "-depth", depth, "-define",
                             std::string("quantum:polarity=") + polarity, "-compress", "None", base}));
            for (const char* compression : {"none", "packbits"}) {
                std::string usual = dir / "usual.tif", turned = dir / "turned.tif";
                ASSERT_TRUE(run({"tiffcp", "-c", compression, "-r", "7", base, usual}));
                // The two files differ only in the order of bits within the coded bytes. For
                // PackBits this includes the count bytes, so the bits must be turned before the
                // runs are read, not after.
                ASSERT_TRUE(run({"tiffcp", "-f", "lsb2msb", "-c", compression, "-r", "7", base, turned}));
                Decoded a = decodeWhole(usual, 157, 101), b = decodeWhole(turned, 157, 101);
                ASSERT_GE(a.slot, 1) << depth << polarity << compression;
                ASSERT_GE(b.slot, 1) << depth << polarity << compression;
                // Equal results prove little if both are blank, so more than 1000 pixels have to
                // differ from the first one.
                EXPECT_GT(std::count_if(a.pixels.begin(), a.pixels.end(),
                                        [&](unsigned char v) { return v != a.pixels[0]; }),
                          1000)
                    << depth << " bits " << polarity << " " << compression << ": the picture is not blank";
                EXPECT_EQ(differing(a.pixels, b.pixels), 0)
                    << depth << " bits " << polarity << " " << compression;
                ++files;
            }
        }
    EXPECT_EQ(files, 16);
}

// A PCX header whose line bytes are fewer than its width claims pixels its data does not hold: refused by
// name when it is opened, not stored to print as whatever follows.
TEST(ImageFiles, PcxWhoseLinesAreShorterThanItsWidthIsRefused) {
    TempDir dir;
    writeFile(dir / "c.ppm", colourPicture(88, 40));
    ASSERT_TRUE(
        run({"convert", dir / "c.ppm", "+dither", "-colors", "200", "-type", "Palette", dir / "c.pcx"}));
    std::vector<unsigned char> pcx = readFile(dir / "c.pcx");
    ASSERT_GT(pcx.size(), 128u);
    // Bytes 66 and 67 of the 128-byte PCX header hold the bytes per line, low byte first. At 8
    // bits a pixel, 88 pixels need 88 bytes, so the 12 written below cover only 12 of them.
    ASSERT_EQ(pcx[66] | pcx[67] << 8, 88);
    pcx[66] = 12, pcx[67] = 0;
    writeFile(dir / "short.pcx", pcx);
    rdb_clearError();
    RdbImageInfo* info = nullptr;
    testing::internal::CaptureStdout();
    int slot = rdb_openImageFile((dir / "short.pcx").c_str(), &info);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(slot, -2018);
    EXPECT_NE(said.find("PCX mit 12 Bytes je Zeile fuer 88 Pixel"), std::string::npos) << said;
    rdb_clearError();
    // The untouched file must still open, which shows that the refusal comes from the changed line
    // length and not from anything else in the picture.
    Decoded whole = decodeWhole(dir / "c.pcx", 88, 40);
    EXPECT_GE(whole.slot, 1) << "the file as ImageMagick wrote it still opens";
}
