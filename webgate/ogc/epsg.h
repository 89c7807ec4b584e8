// The two lookups between EPSG codes and the system's own coordinate-system names, over the word file
// "epsg.log" of the parameter directory (PLM$PARAMETER). The file is read anew at every call; nothing is kept.
//
// The file is a sequence of words separated by white space, in triples: a system text
// ("GK3-3:D1" zoned, "UTM:D;" without zone and datum), an EPSG code ("EPSG:31467") and an axis order ("xy" or
// "yx"). The word "---END---" ends it. A zoned system's name is the text up to its "-" followed by "S".
#pragma once

#include <string>

struct WorkFile;

namespace webgate::ogc {

struct EpsgSystem {
    std::string name;      // the core's system name ("GK3-S"); empty when the code is unknown
    int params[2] = {0, 0}; // zoned: zone, datum; else datum
    int count = 0;          // 1 for a zoned system, else 0
    std::string axisOrder;  // "xy" or "yx"; left as it was when the code is unknown
};

// The path of "epsg.log" in the directory of PLM$PARAMETER.
std::string ogc_epsgFile(WorkFile* ctx);

// EPSG code to system. Answers 0 when found, 1 when not (the name is then empty), 2 when the file cannot be
// opened (message 1 of "RUZ"; nothing changed). A code shorter than two characters changes nothing (answer 1).
int ogc_systemForEpsg(WorkFile* ctx, const std::string& file, const char* code, EpsgSystem& out);

// System to EPSG code. `params` may be none; `count` is how many entries it holds. Answers 0 when found;
// otherwise `code` becomes "EPSG:4326" (message 1, 2 or 3 of "EPSG") and the answer is 1, or 2 when the file
// cannot be opened (outputs unchanged).
int ogc_epsgForSystem(WorkFile* ctx, const std::string& file, const char* system, const int* params, int count,
                      std::string& code, std::string& axisOrder);

// The axis order of a coordinate reference system as its definition (PROJ's database) gives it: "yx" when its
// first axis runs north or south (latitude first, as EPSG:4326, 4267 and 4258 have it, or northing first),
// else "xy". "CRS:84" and a code PROJ does not know are "xy". WMS 1.3.0 and the URN forms of a system
// ("urn:ogc:def:crs:EPSG::4326") take their coordinates in this order, whatever a site's word file says.
std::string ogc_axisOrder(const std::string& code);

// Whether a system's name is one of the forms that take the axes in the system's own order (a URN or the
// http URI of the OGC register) rather than as x and y ("EPSG:4326").
bool ogc_namesAxisOrder(const std::string& name);

} // namespace webgate::ogc
