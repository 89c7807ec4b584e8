// The chart exports of plotextras: a pie, a stacked bar and a column chart of a few values at a point of the
// map, drawn through a plot device's callbacks. Names are slots of kChartNameSlot characters, one after the
// other. Each answers 0 when a callback it needs is missing (nothing drawn), else 1.
#pragma once

#include "plot.h"

namespace tervalo::plotextras {
// Bytes per name with its terminating zero, so a name has room for 99 characters. Name i begins at
// byte i * 100, the third one at 200. The code that fills the block and the code that reads it
// must use the same width.
constexpr int kChartNameSlot = 100;
}

extern "C" {
using PlotTorteProc = int (*)(PlotDevice* device, void* drawContext, int* outputFlag, double* position, int border,
                              int total, double size, int threshold, double increment, int step, double tilt,
                              int count, const int* angles, const int* percents, const int* colours,
                              const char* names, int legend, int labelKind, const double* values, int pass,
                              int b0, int b1, int b2, int b3);
using PlotBalkenProc = int (*)(PlotDevice* device, void* drawContext, int* outputFlag, double* position, int border,
                               int total, double size, int threshold, double increment, int step, double tilt,
                               int count, const int* percents, const int* colours, const char* names, int legend,
                               int labelKind, const double* values, int pass, int b0, int b1, int b2, int b3);
using PlotSaeuleProc = int (*)(PlotDevice* device, void* drawContext, int* outputFlag, double* position, int border,
                               double size, int unused1, double tilt, int count, const int* unused2,
                               const int* colours, const char* names, int unused3, int unused4,
                               const double* values, int grid, int axisColour, int gridColour, int textColour,
                               int b0, int b1, int b2, int b3);
}

// DrawDiagram calls this twice, first with 0 as pass and then with the first answer as pass. The
// position is writable, so each call gets its own copy of the point. The angles arrive as whole
// degrees brought to a sum of 360, the percents as plain truncated shares. PlotTorteProc repeats
// this parameter list and must change along with it.
TERVALO_EXPORT int SYSplotTorte(PlotDevice* device, void* drawContext, int* outputFlag, double* position, int border,
                                int total, double size, int threshold, double increment, int step, double tilt,
                                int count, const int* angles, const int* percents, const int* colours,
                                const char* names, int legend, int labelKind, const double* values, int pass,
                                int b0, int b1, int b2, int b3);
// Takes the same two calls as the pie but has no angles; here it is the percents that the caller
// brings to a sum of 100. PlotBalkenProc must keep the same parameter order.
TERVALO_EXPORT int SYSplotBalken(PlotDevice* device, void* drawContext, int* outputFlag, double* position,
                                 int border, int total, double size, int threshold, double increment, int step,
                                 double tilt, int count, const int* percents, const int* colours, const char* names,
                                 int legend, int labelKind, const double* values, int pass, int b0, int b1, int b2,
                                 int b3);
// Called once, so there is no pass, and no total or increment either. The size follows the border
// directly, unlike in the other two charts, so argument lists cannot be copied between them.
// PlotSaeuleProc must match this list.
TERVALO_EXPORT int SYSplotSaeule(PlotDevice* device, void* drawContext, int* outputFlag, double* position,
                                 int border, double size, int unused1, double tilt, int count, const int* unused2,
                                 const int* colours, const char* names, int unused3, int unused4,
                                 const double* values, int grid, int axisColour, int gridColour, int textColour,
                                 int b0, int b1, int b2, int b3);
