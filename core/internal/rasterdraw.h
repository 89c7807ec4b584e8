// Raster elements in a plot.
#pragma once

#include "plot.h"
#include "types.h"

namespace tervalo::core::plot {

// Work-file coordinates to plot coordinates, as the renderer places an object.
using PlacePoint = void (*)(const void* placement, double x, double y, double* px, double* py);

// Draws a raster element whose format is one of the raster libraries' formats ("RDB": its file names the
// raster database, with or without its folder) through the device's drawRaster: the part of the database
// that falls on the element's frame and the device's window, at the device's resolution, clipped by the
// element's clip outline when it has one. The frame's corners (the rectangle of its two points, or the four
// corners behind them after a transformation) stand for the database box's corners; a frame turned against
// the plot is read through the transformed retrieval.
// Draws nothing for other formats or when the database cannot be opened. Answers the callback's result.
int drawRasterElement(PlotDevice* device, DBRaster* raster, PlacePoint place, const void* placement);

} // namespace tervalo::core::plot
