// The request the core hands its exchange-file writer library (libtervaloogr.so, opened at the first export).
#pragma once

#include "types.h"

namespace tervalo::core::plot {

struct OgrRequest {
    WorkFile* ctx;
    DBObject* const* objects;
    int count;
    const char* format;  // "KML", "GEOJSON" or "DXF"
    const char* path;    // the file to write, with its extension
    const char* crs;     // the objects' coordinate system (KML and GeoJSON)
    double resolution;   // coordinates rounded to multiples of it; 0 keeps them
    int closeAreas;
    const double* polygon;  // x, y pairs, or none
    int polygonPoints;
    int clip;       // cut at the polygon (else whole objects that meet it)
    int* written;   // the number of features written
};
// Answers 0, or -1 after a message.
using OgrWriteProc = int (*)(const OgrRequest* request);

} // namespace tervalo::core::plot
