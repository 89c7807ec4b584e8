// Solid lines of a few pixels' width stroked straight into a 32-bit image. A map's outlines are most of what
// it draws: through cairo's stroker and scan converter a vertex of a one-pixel line costs about a
// microsecond, here a few pixels' coverage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tervalo::core::plot {

class ThinLines {
  public:
    // The widest line drawn this way, in pixels; wider ones are cairo's.
    static constexpr double kMaxWidth = 4;

    // Strokes the polyline of `count` points (x, y pairs in device pixels) `width` pixels wide with round
    // joins and caps in the opaque colour `rgb` (0xRRGGBB) onto the image (cairo's RGB24 or, with `alpha`,
    // premultiplied ARGB32), inside the clip rectangle (x0, y0, x1, y1 in pixels). A pixel's coverage is the
    // share of it the line covers, once, wherever the line crosses itself. Answers the box of the pixels it
    // changed (x, y, width, height; width 0 when none).
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Box stroke(unsigned char* data, int stride, int imageWidth, int imageHeight, bool alpha, const double* xy,
               std::size_t count, double width, uint32_t rgb, const double (&clip)[4]);

  private:
    // A pixel's coverage (0..255) by its squared distance from the line, in steps of 1/kSteps of a squared
    // pixel, for kDirections + 1 slopes from level to diagonal, for lines of width tableWidth_.
    static constexpr int kDirections = 16, kSteps = 256;
    void makeTable(double width);
    std::vector<uint8_t> table_;
    int tableRow_ = 0; // entries per slope
    double tableWidth_ = -1;
    std::vector<uint8_t> cover_;    // per pixel of the image, 0 outside the line being drawn
    std::vector<uint32_t> touched_; // the pixels whose cover is not 0
    int imageWidth_ = 0, imageHeight_ = 0;
};

} // namespace tervalo::core::plot
