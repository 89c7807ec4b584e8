// The tile grid of big plans: tile sizes, the block that covers a plan, its divisions and the tile names.
// Sizes "scaled" are in plan units times the scale factor; the others are plan units.
#pragma once

#include <string>

namespace pvconv {

// True for a tile of a size the register knows: its width one of the tile sizes and its height the width
// (from 1000 on) or half of it.
bool tileSizeValid(double scaledWidth, double scaledHeight);

// The columns and rows that a block of that scaled size is divided into.
void tileDivisions(double scaledBlockSize, int& columns, int& rows);

// The grid of tiles that covers a plan's extent, in plan units.
struct TileGrid {
    double blockSize = 0;  // the scaled tile size the block was raised to
    double x0 = 0, y0 = 0; // the block's origin
    double blockWidth = 0, blockHeight = 0;
    int columns = 0, rows = 0; // doubled where the block does not reach the plan's far edge
    double tileWidth = 0, tileHeight = 0;
};
TileGrid tileGrid(double xmin, double ymin, double xmax, double ymax, double scaleFactor);

// The start of the tile names of a plan: its name up to its first "_", else the first two characters of the
// layer name and "_", else "_".
std::string tileNamePrefix(const std::string& planName, const std::string& layerName);

// The name of the tile with that origin and size.
std::string tileName(double x, double y, double width, double height, const std::string& prefix,
                     double scaleFactor);

} // namespace pvconv
