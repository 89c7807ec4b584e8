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

void movePoint(DBPoint* p, double x, double y) {
    PointSettings ps{};
    DBreturnPointSettings(p, &ps);
    ps.x = x, ps.y = y;
    DBmodifyPointSettings(p, 1, &ps);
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
                movePoint(previous, x, y);
            } else {
                double xyz[3] = {x, y, 0};
                DBPoint* next = DBinsertPoint(previous, xyz, 1, 0, 0, 0);
                if (!next) break;
                previous = next;
            }
        }
        // The outline is the digitised points: what is left of the core's outline behind them goes.
        int rest = 0;
        for (DBPoint* p = previous ? DBnextPointOfString(previous) : nullptr; p; p = DBnextPointOfString(p))
            ++rest;
        if (rest > 0) DBdeletePoint(DBnextPointOfString(previous), rest);
    }
    return 0;
}

namespace {

// The frame coordinates from before the first transformation: "CLIP0", "CLIP1", ... with "x y".
void saveFrame(DBRaster* raster, DBPoint* first, bool onOwner) {
    if (DBfindInformationRecord(raster, "CLIP0")) return;
    DBObject* owner = DBownerOfElement(raster);
    if (onOwner && !owner) return;
    int i = 0;
    for (DBPoint* p = first; p; p = DBnextPointOfString(p), ++i) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps);
        char name[32], value[80];
        std::snprintf(name, sizeof name, "%s%d", "CLIP", i);
        std::snprintf(value, sizeof value, "%lf %lf", ps.x, ps.y);
        int length = static_cast<int>(std::strlen(value)) + 1;
        if (onOwner)
            DBaddInfo(owner, name, value, length, 1);
        else
            DBaddInformationRecord(raster, name, value, length);
    }
}

} // namespace

// TransformRasterElement: the frame of the open raster element through the coordinate transformation from
// Gauss-Krueger zone 3 into zone 2 (MODE/1: zone 4), its former coordinates kept as "CLIP<i>".
TERVALO_EXPORT CommandResult TransformRasterElement(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "TRE", 1, (getEcho(ctx) & 0x60) == 0x60 ? 64 : MSG_HELP_CONSOLE);
        return 0;
    }
    int32_t mode = 0;
    SYShasValueSwitchLong(argc, argv, "MODE", &mode);
    DBElement* element = DBgetOpenElement(ctx);
    if (!element) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    if (DBreturnPointerTypOf(ctx, element) != PT_RASTER) {
        SYSmessageEx(ctx, "TRE", 2, MSG_ERROR);
        return 1;
    }
    auto* raster = static_cast<DBRaster*>(element);
    RasterSettings rs{};
    DBreturnRasterSettings(raster, &rs);
    DBPoint* p1 = rs.firstOriginPoint;
    DBPoint* p2 = p1 ? DBnextPointOfString(p1) : nullptr;
    if (!p1 || !p2) {
        SYSmessageEx(ctx, "TRE", 2, MSG_ERROR);
        return 1;
    }
    // A frame of two corners gets the rectangle's four corners behind the second.
    DBPoint* corners[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!DBnextPointOfString(p2)) {
        PointSettings a{}, b{};
        DBreturnPointSettings(p1, &a);
        DBreturnPointSettings(p2, &b);
        const double xy[4][3] = {{a.x, a.y, 0}, {b.x, a.y, 0}, {b.x, b.y, 0}, {a.x, b.y, 0}};
        for (int i = 0; i < 4; ++i) {
            corners[i] = DBinsertPoint(p2, xy[i], 3, 0, 0, 1);
            if (!corners[i]) return 1;
        }
    }
    saveFrame(raster, p1, SYShasSwitch(argc, argv, "QTX") != 0);
    // Source and target: Gauss-Krueger, zone 3 into zone 2 (4 with MODE 1), both on DHDN.
    TransformValue values[4];
    values[0].i = 3;
    values[1].i = 1;
    values[2].i = mode == 1 ? 4 : 2;
    values[3].i = 1;
    for (DBPoint* p = p1; p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        DBreturnPointSettings(p, &ps);
        double x = ps.x, y = ps.y;
        if (SYStransformCoordinateExtern("GK3-S", "GK3-S", values, &x, &y, 1, 2, 2) == 0) movePoint(p, x, y);
    }
    if (corners[0]) {
        double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
        for (int i = 0; i < 4; ++i) {
            PointSettings ps{};
            DBreturnPointSettings(corners[i], &ps);
            if (i == 0 || ps.x < xmin) xmin = ps.x;
            if (i == 0 || ps.y < ymin) ymin = ps.y;
            if (i == 0 || ps.x > xmax) xmax = ps.x;
            if (i == 0 || ps.y > ymax) ymax = ps.y;
        }
        movePoint(p1, xmin, ymin);
        movePoint(p2, xmax, ymax);
    }
    rs.flags = 128;
    DBmodifyRasterSettings(raster, RM_FLAGS, &rs);
    return 0;
}
