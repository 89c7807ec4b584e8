#include "getmap_warp.h"

#include <mutex>

#include "capabilities.h"
#include "siblinglibrary.h"

namespace webgate::ogc {

namespace {

using WarpProc = int (*)(const char*, const char*, const char*, const double*, const char*, const double*, int, int);

// The warp library beside the core, opened at its first use; none when it cannot be loaded.
WarpProc warper() {
    static std::once_flag once;
    static WarpProc proc = nullptr;
    std::call_once(once, [] {
        proc = reinterpret_cast<WarpProc>(SYSsiblingLibrarySymbol("libtervalowarp.so", "tervalo_warpPicture"));
    });
    return proc;
}

} // namespace

bool wms_canWarp(const std::string& format) { return format == "png" || format == "jpeg" || format == "jpg"; }

bool wms_boxInCrs(const std::string& from, const std::string& to, const double box[4], double out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = box[i];
    return wms_transformBox(from, to, out);
}

bool wms_warpPicture(const std::string& path, const std::string& format, const std::string& drawnCrs,
                     const double drawn[4], const std::string& wantedCrs, const double wanted[4], int width,
                     int height) {
    WarpProc proc = wms_canWarp(format) ? warper() : nullptr;
    return proc && proc(path.c_str(), format.c_str(), wms_projCrsName(drawnCrs).c_str(), drawn,
                        wms_projCrsName(wantedCrs).c_str(), wanted, width, height) == 1;
}

} // namespace webgate::ogc
