// Group 4 sheets: a bilevel plan sheet of 10,000 x 7,000 pixels (rings, lines and text-like marks, written by
// libtiff in strips of 64 rows) decoded whole and as 100 random window images of 1024 x 768 through the
// raster database's retrieval, one to one. The peers in the same run: `tiffcp -c none` of the same file, and
// libtiff's TIFFReadEncodedStrip over the same strips (the whole sheet, and for each window the strips it
// meets with the window's columns copied out). Prints the best of five runs of each.
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rasterstore.h"

using namespace tervalo::rasterstore;

namespace {

// Writes a synthetic sheet and a one-entry raster table into a temporary directory, then times the
// same decoding work through the raster store, through libtiff and through tiffcp. main keeps one
// buffer for the whole sheet and one for a window, both with one byte a pixel, and the timed
// blocks reuse them in turn. The black pixels of the store's result must therefore be counted
// before libtiff overwrites the buffer. Standard output is discarded once the sheet is written, so
// the report goes to the terminal or to standard error.
constexpr int kW = 10000, kH = 7000, kRows = 64, kWinW = 1024, kWinH = 768, kWindows = 100;

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returns false if the file cannot be opened or a row cannot be written. The patterns and the seed
// are fixed, so each run draws the same sheet.
bool writeSheet(const std::string& path) {
    TIFF* t = TIFFOpen(path.c_str(), "w");
    if (!t) return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRows);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 254.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 254.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<unsigned char> row((kW + 7) / 8);
    std::mt19937 rnd(7);
    std::vector<std::pair<int, int>> marks;
    for (int k = 0; k < 20000; ++k)
        marks.push_back({int(rnd() % kW), int(rnd() % kH)});
    // Sorting by row lets each scanline find its marks by binary search instead of testing all
    // 20,000.
    std::sort(marks.begin(), marks.end(), [](auto a, auto b) { return a.second < b.second; });
    for (int y = 0; y < kH; ++y) {
        std::fill(row.begin(), row.end(), 0);
        // The leftmost pixel is the highest bit: x = 10 sets 0x80 >> 2 = 0x20 in byte 1. The range
        // check is needed because a mark that starts near the right edge runs past it.
        auto set = [&](int x) {
            if (x >= 0 && x < kW) row[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
        };
        for (int x = 0; x < kW; ++x) {
            int dx = x % 2500 - 1250, dy = y % 2500 - 1250;
            int r2 = dx * dx + dy * dy;
            // The rings are bands of squared radius, 400 wide and repeating every 29 * 400 =
            // 11,600, so they get thinner outwards: the centre disc has radius 20, the next ring
            // runs from about 107.7 to 109.5. The other terms draw slanting, horizontal and
            // vertical lines.
            if ((r2 / 400) % 29 == 0 || (x + 3 * y) % 997 < 3 || y % 500 < 2 || x % 700 < 2) set(x);
        }
        // Finds the marks that start in the rows y - 12 to y, so a mark at row 100 is drawn on the
        // 13 rows 100 to 112. Odd rows are moved by one pixel, which makes a checkerboard 30
        // pixels wide.
        auto lo = std::lower_bound(marks.begin(), marks.end(), std::pair<int, int>{0, y - 12},
                                   [](auto a, auto b) { return a.second < b.second; });
        for (auto it = lo; it != marks.end() && it->second <= y; ++it)
            for (int x = it->first; x < it->first + 30; x += 2)
                set(x + (y & 1));
        if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0) {
            TIFFClose(t);
            return false;
        }
    }
    TIFFClose(t);
    return true;
}

void writeTable(const std::string& dir, const std::string& sheet) {
    RdbDescriptionTable t{};
    std::snprintf(t.name, sizeof t.name, "bench");
    // The box and extent have to match the sheet at 10 pixels a unit: 10,000 x 7,000 pixels make
    // 1000 x 700. A change of kW or kH has to be carried over here and into the window
    // calculations in main.
    t.xLowerLeft = 0, t.yLowerLeft = 0, t.xUpperRight = 1000, t.yUpperRight = 700;
    t.extentX = 1000, t.extentY = 700, t.scaleNumber = 1000, t.unit = 1;
    t.resolutionCount = 1, t.resolution[0] = 254, t.recordCount = 1, t.entryCount = 1, t.version = 3;
    RdbEntry e{};
    std::snprintf(e.dataFile, sizeof e.dataFile, "%s", sheet.c_str());
    // The entry follows the 512 bytes of the table and the 8 bytes of this index, so it starts at
    // byte 520.
    int32_t index[2] = {512 + 8, 0};
    std::FILE* f = std::fopen((dir + "/bench.dbv").c_str(), "wb");
    std::fwrite(&t, 1, 512, f);
    std::fwrite(index, 4, 2, f);
    std::fwrite(&e, 1, 128, f);
    std::fclose(f);
}

struct Window {
    int x, y; // upper left pixel, 0-based
};

} // namespace

int main() {
    // mkdtemp replaces the X characters in this array and returns a pointer to it, so the array
    // has to live as long as dir is used.
    char tmpl[] = "/tmp/raster-bench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) return 1;
    std::string sheet = std::string(dir) + "/sheet.tif";
    std::printf("writing a %d x %d group 4 sheet ...\n", kW, kH);
    if (!writeSheet(sheet)) return 1;
    writeTable(dir, "sheet.tif");
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    set_logical("RASTERDB_DIR", (std::string(dir) + "/").c_str());
    set_logical("RASTERDATEN_DIR", (std::string(dir) + "/").c_str());
    std::mt19937 rnd(11);
    std::vector<Window> windows;
    // The remainders keep each window inside the sheet: x is at most 8,975, so its last column is
    // at most 9,998.
    for (int k = 0; k < kWindows; ++k)
        windows.push_back({int(rnd() % (kW - kWinW)), int(rnd() % (kH - kWinH))});

    // Runs the block five times and keeps the shortest time. The block has to be repeatable, which
    // is why the blocks open their own handles and reset the buffers or counters that must not
    // carry over between runs.
    auto best = [](auto f) {
        double b = 1e300;
        for (int r = 0; r < 5; ++r) {
            double t0 = now();
            f();
            b = std::min(b, now() - t0);
        }
        return b;
    };
    std::vector<unsigned char> whole(static_cast<std::size_t>(kW) * kH),
        win(static_cast<std::size_t>(kWinW) * kWinH);
    long blackOurs = 0, blackTiff = 0;
    // Ours: the retrieval of the whole box (10 pixels a metre), then of each window.
    double oursWhole = best([&] {
        int h = OpenRDBFile("bench", nullptr);
        // One column and row past the image give exactly 10 pixels a metre.
        SetRDBWindow(h, 0, 0, 0, 700, 1000, 700, 1000, 0);
        // The corners are paired in order with those of the window: the lower left (0, 0) belongs
        // to pixel (1, kH + 1) and the upper left (0, 700) to pixel (1, 1), as image rows count
        // downwards from 1.
        SetRDBImage(h, kW, kH, 1, kH + 1, 1, 1, kW + 1, 1, kW + 1, kH + 1);
        std::fill(whole.begin(), whole.end(), 0);
        GetRDBImage(h, whole.data(), 0, nullptr);
        CloseRDB(h);
    });
    // Counts the result of the last run, outside the timing.
    for (unsigned char v : whole)
        blackOurs += v != 0;
    double oursWindows = best([&] {
        int h = OpenRDBFile("bench", nullptr);
        for (const Window& w : windows) {
            // Turns pixels into plan units and flips the rows: a window at x = 2000, y = 1000 has
            // x0 = 200, y1 = 600, x1 = 302.4 and y0 = 523.2.
            double x0 = w.x / 10.0, y1 = 700 - w.y / 10.0, x1 = x0 + kWinW / 10.0, y0 = y1 - kWinH / 10.0;
            SetRDBWindow(h, x0, y0, x0, y1, x1, y1, x1, y0);
            SetRDBImage(h, kWinW, kWinH, 1, kWinH + 1, 1, 1, kWinW + 1, 1, kWinW + 1, kWinH + 1);
            std::fill(win.begin(), win.end(), 0);
            GetRDBImage(h, win.data(), 0, nullptr);
        }
        CloseRDB(h);
    });
    // libtiff: every strip decoded, the bits spread to one byte a pixel as ours are.
    double tiffWhole = best([&] {
        TIFF* t = TIFFOpen(sheet.c_str(), "r");
        tmsize_t size = TIFFStripSize(t);
        std::vector<unsigned char> buf(static_cast<std::size_t>(size));
        // Reset in each run, otherwise the total would add up over the five runs.
        blackTiff = 0;
        for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
            tmsize_t n = TIFFReadEncodedStrip(t, s, buf.data(), size);
            // The last strip is short: 7,000 rows fill 109 strips and leave 24 rows, 30,000 bytes
            // at 1,250 a row. A failed read returns -1, which divides to 0 rows and so skips the
            // strip.
            int rows = static_cast<int>(n / ((kW + 7) / 8));
            for (int r = 0; r < rows; ++r)
                for (int x = 0; x < kW; ++x) {
                    unsigned char v =
                        (buf[static_cast<std::size_t>(r) * ((kW + 7) / 8) + (x >> 3)] >> (7 - (x & 7))) & 1;
                    whole[(static_cast<std::size_t>(s) * kRows + r) * kW + x] = v;
                    blackTiff += v;
                }
        }
        TIFFClose(t);
    });
    double tiffWindows = best([&] {
        TIFF* t = TIFFOpen(sheet.c_str(), "r");
        tmsize_t size = TIFFStripSize(t);
        std::vector<unsigned char> buf(static_cast<std::size_t>(size));
        const int rowBytes = (kW + 7) / 8;
        for (const Window& w : windows) {
            // A window at row 1000 meets strips 15 to 27, since 1767 / 64 is 27: 13 strips are
            // decoded for its 768 rows. Nothing is kept between windows, so a strip shared by two
            // of them is decoded twice.
            for (int s = w.y / kRows; s <= (w.y + kWinH - 1) / kRows; ++s) {
                TIFFReadEncodedStrip(t, static_cast<tstrip_t>(s), buf.data(), size);
                for (int r = 0; r < kRows; ++r) {
                    int y = s * kRows + r;
                    // Also skips what an earlier strip left in the buffer behind the short last
                    // strip, because a window ends above the sheet's last row.
                    if (y < w.y || y >= w.y + kWinH) continue;
                    for (int x = 0; x < kWinW; ++x) {
                        int sx = w.x + x;
                        win[static_cast<std::size_t>(y - w.y) * kWinW + x] =
                            (buf[static_cast<std::size_t>(r) * rowBytes + (sx >> 3)] >> (7 - (sx & 7))) & 1;
                    }
                }
            }
        }
        TIFFClose(t);
    });
    std::string none = std::string(dir) + "/none.tif";
    std::string cmd = "tiffcp -c none '" + sheet + "' '" + none + "'";
    // The time covers starting the process and writing the uncompressed file as well as decoding.
    // A failure is reported, but its time still counts.
    double tiffcp = best([&] {
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "tiffcp failed\n");
    });
    std::FILE* tty = std::fopen("/dev/tty", "w");
    std::FILE* out = tty ? tty : stderr;
    std::fprintf(out, "sheet %d x %d, group 4 in strips of %d rows; best of 5 runs\n", kW, kH, kRows);
    // The ratios are our time over the peer's, so 0.2 s against 0.1 s prints as 2.00x and a value
    // below 1 means ours was faster.
    std::fprintf(out,
                 "whole sheet:  ours %.3f s   libtiff TIFFReadEncodedStrip %.3f s (%.2fx)   tiffcp -c none "
                 "%.3f s (%.2fx)\n",
                 oursWhole, tiffWhole, oursWhole / tiffWhole, tiffcp, oursWhole / tiffcp);
    std::fprintf(out, "%d windows %dx%d:  ours %.3f s   libtiff strips %.3f s (%.2fx)\n", kWindows, kWinW,
                 kWinH, oursWindows, tiffWindows, oursWindows / tiffWindows);
    // The two totals agree when both decoders deliver the same pixels; a difference means the
    // timings compare unequal results.
    std::fprintf(out, "black pixels: ours %ld, libtiff %ld\n", blackOurs, blackTiff);
    if (tty) std::fclose(tty);
    std::string rm = std::string("rm -rf '") + dir + "'";
    return std::system(rm.c_str()) == 0 ? 0 : 1;
}
