// The raster interface: the exported functions of the raster library (`rasterstore`), bound by name, and
// the core's list of raster formats.
#pragma once

#include <cstdint>

#include "export.h"

extern "C" {
using RdbOpenProc = int (*)(const char* name, void** table);
using RdbCloseProc = int (*)(int handle);
using RdbWindowProc = int (*)(int handle, double lux, double luy, double lox, double loy, double rox,
                              double roy, double rux, double ruy, int ignored);
using RdbImageProc = int (*)(int handle, int width, int height, int luc, int lur, int loc, int lor, int roc,
                             int ror, int ruc, int rur, int ignored);
// The output holds width x height bytes, rows from the top; only pixels covered by image data are written.
using RdbGetImageProc = int (*)(int handle, unsigned char* image, int ignored, const int* stop);
using RdbColorTableProc = int (*)(int handle, uint16_t** red, uint16_t** green, uint16_t** blue);
using RdbSetLogicalProc = void (*)(const char* name, const char* value);
using RdbGetLogicalProc = void (*)(const char* name, char* buffer); // buffer of 80 characters
}

// One raster format: its name and the functions of the raster interface.
struct RasterDescriptor {
    const RasterDescriptor* next;
    const char* name;
    RdbOpenProc open;
    RdbWindowProc setWindow;
    RdbImageProc setImage;
    RdbGetImageProc getImage;
    RdbGetImageProc getTransformedImage;
    RdbColorTableProc getColorTable;
    RdbCloseProc close;
    RdbGetLogicalProc getLogical;
    RdbSetLogicalProc setLogical;
};

// The raster format list (head with none), or the format of that name, case-blind; none when no raster
// library is loaded or the name is unknown.
TERVALO_CORE const RasterDescriptor* DBgetRasterProcedures(const char* format) noexcept;
