// Icons on the printer: the print driver's drawIcon. An icon number n >= 1000 carries, with m = n - 1000,
// the icon index m / 27 (resource index + 10000), the horizontal anchor (m mod 27) / 9, the vertical anchor
// ((m mod 27) / 3) mod 3 (0 left or top, 1 centre, 2 right or bottom) and the size class m mod 3 (image
// list 2, 0, 1). A size of 4 or less prints the icon at its screen size with white as transparent; a larger
// size prints it size / 16 times the list's icon width, scaled by "System.PlotterIconsize".
#pragma once

#include "plot.h"

namespace printdrv {

struct IconCode {
    int index, horizontal, vertical, list;
};
// The parts of an icon number; false below 1000.
bool plot_decodeIcon(int icon, IconCode* code);

// Draws through `pageRaster` (the page's drawRaster, which takes kind 4: colours 0xAARRGGBB, top row first).
int plot_drawIcon(PlotRasterProc pageRaster, PlotDevice* device, double x, double y, int icon, int size);

// Forgets the icon factor, so that the next icon reads "System.PlotterIconsize" again (for tests).
void plot_resetIconFactor();

} // namespace printdrv
