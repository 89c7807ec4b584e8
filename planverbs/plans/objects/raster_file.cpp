// AddRasterFile: a raster element for an image file or raster database in the open object, placed by one or
// two digitised points (or on the unit square without digitising), optionally with a clip outline digitised
// point by point.
#include <cstdio>
#include <cstring>
#include <string>

#include "core.h"
#include "support/raba/coordinput.h"

namespace {

constexpr uint32_t kNoDigitising = 0x8, kTwoPoints = 0x1;

// The file name: the first argument that is not a switch ("/CLIP", "FLAGS/8", "FORMAT/RDB"); a path may hold
// slashes of its own.
std::string firstPlainArgument(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        if (!a || !*a) continue;
        if (a[0] == '/' && !std::strchr(a + 1, '/')) continue;
        if (SYSstrncasecmp(a, "FLAGS/", 6) == 0 || SYSstrncasecmp(a, "FORMAT/", 7) == 0) continue;
        return a;
    }
    return "";
}

std::string ask(WorkFile* ctx, int message) {
    SYSmessageShow(ctx, "TIFRAST", message);
    char buffer[101] = "";
    IOgetText(ctx, buffer, sizeof buffer);
    return buffer;
}

// A digitised point; false for none or a break off.
bool point(WorkFile* ctx, double* x, double* y) {
    char buffer[220];
    int kind = cmdlib_inputCoordinate(ctx, x, y, 0, buffer);
    return kind != 0 && kind != 5;
}

} // namespace

TERVALO_EXPORT CommandResult AddRasterFile(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "AddRasterFile", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    std::string file = firstPlainArgument(argc, argv);
    int32_t flags = 0;
    SYShasValueSwitchLong(argc, argv, "FLAGS", &flags);
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    if (file.empty()) file = ask(ctx, 2);
    const char* f = SYShasValueSwitchText(argc, argv, "FORMAT");
    std::string format = f ? f : ask(ctx, 3);
    uint32_t bits = static_cast<uint32_t>(flags);
    double x1 = 0, y1 = 0, x2 = 1, y2 = 1;
    if (!(bits & kNoDigitising)) {
        if (!point(ctx, &x1, &y1)) {
            SYSmessageShow(ctx, "TIFRAST", 4);
            return 1;
        }
        if (point(ctx, &x2, &y2)) {
            bits |= kTwoPoints;
        } else {
            x2 = x1, y2 = y1;
            bits &= ~kTwoPoints;
        }
    }
    DBRaster* raster = DBaddRasterElement(object, 0, 1, 1, nullptr, bits, x1, y1, x2, y2, nullptr, 0,
                                          file.c_str(), format.c_str(), 0, 0);
    if (!raster) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    DBsetOpenElement(ctx, raster);
    if (SYShasSwitch(argc, argv, "CLIP")) {
        DBPoint* previous = nullptr;
        double x, y;
        while (point(ctx, &x, &y)) {
            if (!previous) {
                // The core makes the outline; its first point moves to the digitised one.
                RasterSettings rs{};
                DBreturnRasterSettings(raster, &rs);
                rs.makeOutline = 1;
                DBmodifyRasterSettings(raster, RM_CLIP, &rs);
                DBreturnRasterSettings(raster, &rs);
                previous = rs.firstClipPoint;
                if (!previous) break;
                PointSettings ps{};
                DBreturnPointSettings(previous, &ps);
                ps.x = x, ps.y = y;
                DBmodifyPointSettings(previous, 1, &ps);
            } else {
                double xyz[3] = {x, y, 0};
                DBPoint* next = DBinsertPoint(previous, xyz, 1, 0, 0, 0);
                if (!next) break;
                previous = next;
            }
        }
    }
    return 0;
}
