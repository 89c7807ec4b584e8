/*
 * Picture work goes to a library looked up at run time, so when it is missing both picture
 * functions answer false; the box conversion goes through wms_transformBox instead.
 */
#include "getmap_warp.h"

#include <mutex>

#include "capabilities.h"
#include "siblinglibrary.h"

namespace webgate::ogc {

namespace {

using WarpProc = int (*)(const char*, const char*, const char*, const double*, const char*, const double*, int, int);
using BackgroundProc = int (*)(const char*, const char*, int);

// An entry of the warp library beside the core, opened at its first use; none when it cannot be loaded. One
// entry per type of procedure.
template <class Proc> Proc entry(const char* name) {
    // Both statics belong to the signature, not to the name: a second procedure of the same type
    // would get the first one's pointer.
    static std::once_flag once;
    static Proc proc = nullptr;
    // A failed lookup is kept too: the pointer stays null and later calls do not try again.
    std::call_once(once, [name] { proc = reinterpret_cast<Proc>(SYSsiblingLibrarySymbol("libtervalowarp.so", name)); });
    return proc;
}

} // namespace

// The match is exact, so "PNG" or "image/png" is refused until normalised.
bool wms_canWarp(const std::string& format) { return format == "png" || format == "jpeg" || format == "jpg"; }

bool wms_boxInCrs(const std::string& from, const std::string& to, const double box[4], double out[4]) {
    // The transform works in place on `out`; the copy keeps the caller's `box` unchanged.
    for (int i = 0; i < 4; ++i)
        out[i] = box[i];
    return wms_transformBox(from, to, out);
}

bool wms_warpPicture(const std::string& path, const std::string& format, const std::string& drawnCrs,
                     const double drawn[4], const std::string& wantedCrs, const double wanted[4], int width,
                     int height) {
    // A format that cannot be written leaves the pointer null without opening the library.
    WarpProc proc = wms_canWarp(format) ? entry<WarpProc>("tervalo_warpPicture") : nullptr;
    return proc && proc(path.c_str(), format.c_str(), wms_projCrsName(drawnCrs).c_str(), drawn,
                        wms_projCrsName(wantedCrs).c_str(), wanted, width, height) == 1;
}

bool wms_backgroundPicture(const std::string& path, const std::string& format, int colour) {
    BackgroundProc proc = wms_canWarp(format) ? entry<BackgroundProc>("tervalo_backgroundPicture") : nullptr;
    // Only the answer 1 counts as success; a null pointer ends the test before the call.
    return proc && proc(path.c_str(), format.c_str(), colour) == 1;
}

} // namespace webgate::ogc
