// Raster output on the printer: the print driver's drawRaster. A raster piece of one of four kinds (1 two
// colours of 1 bit, 2 8-bit palette indexes, both with the lowest row first; 3 RGB and 4 RGBA, the top row
// first) is reduced to at most the resolution the page needs, its colours faded by the intensity, and handed
// to the page's own raster drawing (the PDF canvas) as a palette or RGB piece with the top row first.
#pragma once

#include "plot.h"

namespace printdrv {

// The page's drawRaster (palette kind 2 and RGB kind 1 with the top row first) that the driver draws on.
struct RasterTarget {
    PlotRasterProc draw = nullptr;
    void (*progress)(PlotDevice* device, const char* text) = nullptr;
};

// `colour` faded toward `base` by `percent` (100 keeps it), each channel in its place.
uint32_t plot_fadeColour(uint32_t colour, int percent, uint32_t base);

int plot_drawRaster(const RasterTarget& target, PlotDevice* device, DrawStyle style, int kind, int width,
                    int height, const void* pixels, int flags, double x, double y, double x2, double y2,
                    const uint32_t* colourTable, int intensity, const double* clip);

// The progress counter of the dots, for tests.
void plot_resetRasterProgress();

} // namespace printdrv
