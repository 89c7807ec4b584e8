// The coordinate-system file ".prj": one line of ESRI well-known text, copied column by column
// from a row of the coordinate-system parameter table (no number is reformatted).
#pragma once

#include <string>
#include <vector>

#include "format_error.h"

namespace tervalo::converters::shapeconv::format {

// Columns of a parameter-table row.
enum PrjColumn : int {
    PRJ_EPSG = 0,
    PRJ_NAME = 1,
    PRJ_PROJCS = 2,
    PRJ_GEOGCS = 3,
    PRJ_DATUM = 4,
    PRJ_SPHEROID = 5,
    PRJ_SEMI_MAJOR = 6,
    PRJ_INV_FLATTENING = 7,
    PRJ_PRIMEM = 8,
    PRJ_PRIMEM_LON = 9,
    PRJ_ANGULAR_UNIT = 10,
    PRJ_ANGULAR_FACTOR = 11,
    PRJ_PROJECTION = 12,
    PRJ_FALSE_EASTING = 13,
    PRJ_FALSE_NORTHING = 14,
    PRJ_CENTRAL_MERIDIAN = 15,
    PRJ_SCALE_FACTOR = 16,
    PRJ_LATITUDE_OF_ORIGIN = 17,
    PRJ_LINEAR_UNIT = 18,
    PRJ_LINEAR_FACTOR = 19,
    PRJ_AUTHORITY = 20,
    PRJ_COLUMNS = 21
};

// The WKT line of a row; empty when the row has fewer than 21 columns or a column would break
// the text (a double quote or a line break in a name, a number column that is no number).
std::string prj_formatEsriWkt(const std::vector<std::string>& columns);

// The ".prj" beside a shape file: its last four characters replaced (appended for short paths).
std::string prj_pathFor(const std::string& shapePath);

// A plan's coordinate-system text: "EPSG:<code>" (a doubled colon alike) or a name.
struct CoordinateSystemKey {
    bool byCode = false;
    std::string key; // the code's digits, or the name
};
CoordinateSystemKey prj_parseCoordinateSystemText(const std::string& text);

// What a ".prj" says of its coordinate system: the name of its outer PROJCS and the code of the outer
// AUTHORITY when it is "EPSG" (GDAL and ESRI write ".prj" files without one). Both empty for a text that is
// no projected system.
struct PrjIdentity {
    std::string projcs;
    std::string epsg;
};
PrjIdentity prj_identify(const std::string& wkt);
// The value of a PARAMETER["name",value] of the text; false when it has none.
bool prj_parameter(const std::string& wkt, const std::string& name, double* value);
// The text of a ".prj" file (at most 64 KiB); empty when it cannot be read.
std::string prj_readFile(const std::string& path);
// Writes the text (no line end) to the path; false with the error set.
bool prj_writeFile(const std::string& path, const std::string& wkt, FormatError* error);

} // namespace tervalo::converters::shapeconv::format
