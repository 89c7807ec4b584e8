// The printer's raster output through a recording page: reduction to the page's resolution, the kinds'
// conversion to palette and RGB pieces with the top row first, fading, and the progress dots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster.h"

using namespace printdrv;

namespace {

// Each test sends a raster through draw to plot_drawRaster, with record and progress standing in
// for a real page. The two callbacks append to g_pieces and g_progress, where the test then checks
// sizes, kinds, pixels and colour tables, indexed in drawing order. Both globals outlive a test,
// so SetUp empties them and resets the progress count first.
struct Piece {
    int kind, width, height;
    std::vector<unsigned char> pixels;
    std::vector<uint32_t> table;
    double x, y, x2, y2;
};
std::vector<Piece> g_pieces;
std::string g_progress;

int record(PlotDevice*, DrawStyle, int kind, int width, int height, const void* pixels, int, int, double x,
           double y, double x2, double y2, const uint32_t* table, int, int, int, int, const double*) {
    Piece p{kind, width, height, {}, {}, x, y, x2, y2};
    const auto* b = static_cast<const unsigned char*>(pixels);
    // Kind 1 holds three bytes a pixel and other kinds are read as one, so a 150 x 150 RGB piece
    // copies 67500 bytes.
    p.pixels.assign(b, b + static_cast<std::size_t>(width) * height * (kind == 1 ? 3 : 1));
    // A table that is passed must have 256 entries; a null one leaves the copy empty.
    if (table) p.table.assign(table, table + 256);
    g_pieces.push_back(p);
    return 0;
}
void progress(PlotDevice*, const char* text) {
    g_progress += text;
}

class PrintRaster : public ::testing::Test {
  protected:
    PlotDevice d{};
    RasterTarget target{record, progress};
    void SetUp() override {
        d.scale = 1000;
        d.pixelSize = 0.001; // one device pixel a plot unit
        d.colours[0] = 0xFFFFFF;
        g_pieces.clear();
        g_progress.clear();
        plot_resetRasterProgress();
    }
    // A piece of w x h raster pixels on a device rectangle of dw x dh pixels.
    int draw(int kind, int w, int h, const void* px, double dw, double dh, const uint32_t* table = nullptr,
             int intensity = 100) {
        // The corners run from (0, dh) to (dw, 0), top left to bottom right with y upward; at one
        // device pixel a plot unit, dw and dh serve directly as coordinates.
        return plot_drawRaster(target, &d, DrawStyle{}, kind, w, h, px, 1, 0, dh, dw, 0, table, intensity,
                               nullptr);
    }
};

} // namespace

TEST_F(PrintRaster, PalettePiecesAreReducedNeverEnlarged) {
    std::vector<unsigned char> px(1000 * 1000, 3);
    std::vector<uint32_t> table(256, 0x123456);
    draw(2, 1000, 1000, px.data(), 500, 500, table.data());
    draw(2, 1000, 1000, px.data(), 3000, 3000, table.data());
    ASSERT_EQ(g_pieces.size(), 2u);
    EXPECT_EQ(g_pieces[0].width, 500);
    EXPECT_EQ(g_pieces[0].height, 500);
    EXPECT_EQ(g_pieces[1].width, 1000);
    EXPECT_EQ(g_pieces[1].height, 1000);
}

TEST_F(PrintRaster, RgbPiecesAreBuiltAtThePagesResolutionUpToTwice) {
    std::vector<unsigned char> px(100 * 100 * 3, 200);
    // 150 is 1.5 times the source and is built at full size; 300 is three times, beyond the limit,
    // so that piece keeps its 100 pixels.
    draw(3, 100, 100, px.data(), 150, 150);
    draw(3, 100, 100, px.data(), 300, 300);
    ASSERT_EQ(g_pieces.size(), 2u);
    EXPECT_EQ(g_pieces[0].width, 150);
    EXPECT_EQ(g_pieces[1].width, 100);
    EXPECT_EQ(g_pieces[0].kind, 1) << "the page's RGB kind";
    EXPECT_DOUBLE_EQ(g_pieces[0].x2, 151) << "one pixel more against gaps";
}

TEST_F(PrintRaster, IntensityFadesTowardTheBackground) {
    // Half of 255 is 127.5: red and green must come out as 7F but blue as 80, so a change in
    // rounding shows here.
    EXPECT_EQ(plot_fadeColour(0x000000, 50, 0xFFFFFF), 0x7F7F80u);
    EXPECT_EQ(plot_fadeColour(0x336699, 100, 0xFFFFFF), 0x336699u);
    std::vector<unsigned char> px(4, 1);
    std::vector<uint32_t> table(256, 0);
    draw(2, 2, 2, px.data(), 2, 2, table.data(), 50);
    ASSERT_EQ(g_pieces.size(), 1u);
    EXPECT_EQ(g_pieces[0].table[1], 0x7F7F80u);
    // RGB pieces fade toward black when the table's first byte is 0, else toward white.
    std::vector<unsigned char> rgb = {100, 100, 100};
    uint32_t dark[256] = {0}, light[256] = {0xFF};
    draw(3, 1, 1, rgb.data(), 1, 1, dark, 50);
    // At 50 percent, 100 becomes 50 toward black, and 177.5 toward white, which is expected as
    // 178.
    draw(3, 1, 1, rgb.data(), 1, 1, light, 50);
    EXPECT_EQ(g_pieces[1].pixels[0], 50);
    EXPECT_EQ(g_pieces[2].pixels[0], 178);
}

TEST_F(PrintRaster, TwoColourPiecesComeLowestRowFirst) {
    // Two rows of 9 pixels: the lowest all black, the upper all white.
    std::vector<unsigned char> bits = {0xFF, 0x80, 0x00, 0x00};
    uint32_t table[256] = {0xFFFFFF, 0x0000FF};
    draw(1, 9, 2, bits.data(), 9, 2, table);
    ASSERT_EQ(g_pieces.size(), 1u);
    const Piece& p = g_pieces[0];
    EXPECT_EQ(p.width, 9);
    EXPECT_EQ(p.pixels[0], 0) << "the top row is the upper, white one";
    // Row 1, column 8 comes from the row's second byte.
    EXPECT_EQ(p.pixels[9 + 8], 1) << "the bottom row's last pixel is black";
    EXPECT_EQ(p.table[1], 0x0000FFu);
    EXPECT_EQ(p.table[0], 0xFFFFFFu);
}

TEST_F(PrintRaster, RgbaAndUnknownKindsDrawNothing) {
    std::vector<unsigned char> px(16, 255);
    draw(4, 2, 2, px.data(), 2, 2);
    draw(7, 2, 2, px.data(), 2, 2);
    // A valid kind, but on a rectangle of zero width.
    draw(2, 2, 2, px.data(), 0, 2);
    EXPECT_TRUE(g_pieces.empty());
}

TEST_F(PrintRaster, TwentyThreePiecesPrintTwentyTwoDotsALine) {
    std::vector<unsigned char> px(4, 0);
    uint32_t table[256] = {0};
    for (int i = 0; i < 23; ++i)
        draw(2, 2, 2, px.data(), 2, 2, table);
    // The line break falls between the 22nd and 23rd dots.
    EXPECT_EQ(g_progress, std::string(22, '.') + "\n.");
}
