// Icons on the printer through a recording page: the icon number's parts, normal icons at their screen size
// with white left out, scaled icons after the size and the icon factor, and icons that draw nothing.
#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "icons.h"
#include "session.h"

using namespace printdrv;
using namespace testing_session;
namespace fs = std::filesystem;

namespace {

struct Piece {
    int kind, width, height;
    std::vector<uint32_t> pixels;
    double x, y, x2, y2;
};
std::vector<Piece> g_pieces;

int record(PlotDevice*, DrawStyle, int kind, int width, int height, const void* pixels, int, int, double x,
           double y, double x2, double y2, const uint32_t*, int, int, int, int, const double*) {
    const auto* p = static_cast<const uint32_t*>(pixels);
    g_pieces.push_back(Piece{kind, width, height, {p, p + static_cast<std::size_t>(width) * height}, x, y, x2, y2});
    return 0;
}

// A 16 x 16 icon: its upper left quarter red, the rest white.
void writeIcon(const fs::path& file) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 16, 16);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 8, 8);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, file.c_str());
    cairo_surface_destroy(s);
}

class PrintIcons : public SessionTest {
  protected:
    PlotDevice d{};
    fs::path dir;
    void SetUp() override {
        SessionTest::SetUp();
        dir = fs::temp_directory_path() / ("tervalo-icons-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        writeIcon(dir / "10000.png");
        writeIcon(dir / "10005.png");
        SYSimageListSource(strdup(dir.c_str()));
        // A screen pixel is 0.5 mm of paper, a device pixel 0.25 mm: a normal icon pixel prints 2 x 2.
        ASSERT_EQ(DBsetViewParameter(ctx, -2, 8, 0.0005, 0, nullptr, 0), 0);
        d.ctx = ctx;
        d.scale = 1000;
        d.pixelSize = 0.00025;  // 0.25 plot units a device pixel
        g_pieces.clear();
        plot_resetIconFactor();
        DBsetVariableDouble(ctx, "System.PlotterIconsize", 1.0, 8);
    }
    void TearDown() override {
        SYSimageListSource(nullptr);
        fs::remove_all(dir);
    }
};

} // namespace

TEST_F(PrintIcons, NumbersCarryIndexAnchorsAndList) {
    struct Case {
        int icon;
        bool drawn;
        IconCode want;
    } cases[] = {
        {1000, true, {0, 0, 0, 2}},
        {1000 + 27 * 5 + 9 + 3 + 2, true, {5, 1, 1, 1}},
        {1000 + 27 * 3 + 18 + 6 + 1, true, {3, 2, 2, 0}},
        {999, false, {}},
    };
    for (const Case& c : cases) {
        IconCode got{};
        ASSERT_EQ(plot_decodeIcon(c.icon, &got), c.drawn) << c.icon;
        if (!c.drawn) continue;
        EXPECT_EQ(got.index, c.want.index) << c.icon;
        EXPECT_EQ(got.horizontal, c.want.horizontal) << c.icon;
        EXPECT_EQ(got.vertical, c.want.vertical) << c.icon;
        EXPECT_EQ(got.list, c.want.list) << c.icon;
    }
}

TEST_F(PrintIcons, NormalIconPrintsAtScreenSizeWithWhiteLeftOut) {
    // Icon 1000: index 0 of list 2 (32 pixels), its upper left corner on the point.
    ASSERT_EQ(plot_drawIcon(record, &d, 100, 200, 1000, 0), 0);
    ASSERT_EQ(g_pieces.size(), 1u);
    const Piece& p = g_pieces[0];
    EXPECT_EQ(p.kind, 4);
    EXPECT_EQ(p.width, 64);
    EXPECT_EQ(p.height, 64);
    EXPECT_DOUBLE_EQ(p.x, 100);
    EXPECT_DOUBLE_EQ(p.y, 200);
    EXPECT_DOUBLE_EQ(p.x2, 116);
    EXPECT_DOUBLE_EQ(p.y2, 184);
    EXPECT_EQ(p.pixels[5 * 64 + 5], 0xFFFF0000u) << "the red quarter prints";
    EXPECT_EQ(p.pixels[40 * 64 + 40] >> 24, 0u) << "white is transparent";
    EXPECT_EQ(p.pixels[5 * 64 + 40] >> 24, 0u);
}

TEST_F(PrintIcons, CentredIconOfTheMiddleList) {
    // Index 5 of list 1 (24 pixels), centred: 48 device pixels, 24 of them left of and above the point.
    ASSERT_EQ(plot_drawIcon(record, &d, 100, 200, 1000 + 27 * 5 + 9 + 3 + 2, 0), 0);
    ASSERT_EQ(g_pieces.size(), 1u);
    EXPECT_EQ(g_pieces[0].width, 48);
    EXPECT_DOUBLE_EQ(g_pieces[0].x, 94);
    EXPECT_DOUBLE_EQ(g_pieces[0].y, 206);
}

TEST_F(PrintIcons, ScaledIconsFollowSizeAndIconFactor) {
    // Size 32 on the 16-pixel list 0: 32 pixels wide, as high as the list's icons; 5000 stops at 1024.
    ASSERT_EQ(plot_drawIcon(record, &d, 0, 0, 1001, 32), 0);
    ASSERT_EQ(plot_drawIcon(record, &d, 0, 0, 1001, 5000), 0);
    ASSERT_EQ(g_pieces.size(), 2u);
    EXPECT_EQ(g_pieces[0].width, 32);
    EXPECT_EQ(g_pieces[0].height, 16);
    EXPECT_EQ(g_pieces[1].width, 1024);
    EXPECT_EQ(g_pieces[0].pixels[2 * 32 + 2], 0xFFFF0000u);
    EXPECT_EQ(g_pieces[0].pixels[10 * 32 + 30], 0xFFFFFFFFu) << "a scaled icon keeps its own white";
    // The factor is read once: a changed variable counts only after a reset.
    DBsetVariableDouble(ctx, "System.PlotterIconsize", 2.0, 8);
    ASSERT_EQ(plot_drawIcon(record, &d, 0, 0, 1001, 32), 0);
    EXPECT_EQ(g_pieces[2].width, 32);
    plot_resetIconFactor();
    ASSERT_EQ(plot_drawIcon(record, &d, 0, 0, 1001, 32), 0);
    EXPECT_EQ(g_pieces[3].width, 64);
    EXPECT_EQ(g_pieces[3].height, 32);
    ASSERT_EQ(plot_drawIcon(record, &d, 0, 0, 1000, 0), 0);
    EXPECT_EQ(g_pieces[4].width, 64) << "normal icons keep their screen size";
}

TEST_F(PrintIcons, NothingForLowNumbersAndMissingIcons) {
    EXPECT_EQ(plot_drawIcon(record, &d, 0, 0, 999, 0), 0);
    EXPECT_EQ(plot_drawIcon(record, &d, 0, 0, 1000 + 27 * 7, 0), 0);
    EXPECT_EQ(plot_drawIcon(record, &d, 0, 0, 1000 + 27 * 7, 64), 0);
    EXPECT_TRUE(g_pieces.empty());
}
