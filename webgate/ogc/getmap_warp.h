// A map in a CRS other than the map's own: the print draws the map's coordinates only, so the box asked for is
// drawn as the box around it in the map's CRS and the picture is then warped into the grid of the request.
#pragma once

#include <string>

namespace webgate::ogc {

// The box of `from` (x1, y1, x2, y2 with x east, y north) as the box around it in `to`; false when PROJ
// knows either CRS not.
bool wms_boxInCrs(const std::string& from, const std::string& to, const double box[4], double out[4]);

// Warps the picture `path` (the box `drawn` of the CRS `drawnCrs`, its whole size) into the grid of
// `width` x `height` pixels over `wanted` of `wantedCrs`, written back to `path` in the picture's own format
// ("png", "jpeg", "jpg"). Pixels outside the drawn picture stay white (transparent with an alpha band).
// False when the picture cannot be read or written; the file is then left as it was.
bool wms_warpPicture(const std::string& path, const std::string& format, const std::string& drawnCrs,
                     const double drawn[4], const std::string& wantedCrs, const double wanted[4], int width,
                     int height);

// Lays the picture `path`, drawn with an alpha band (a transparent PNG), over the colour 0xRRGGBB and writes
// it back in `format` ("png", "jpeg", "jpg") without alpha. False when it cannot be read or written.
bool wms_backgroundPicture(const std::string& path, const std::string& format, int colour);

// Formats the warp can write.
bool wms_canWarp(const std::string& format);

} // namespace webgate::ogc
