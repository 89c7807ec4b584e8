// DisplayRotation and SetOrigin: how coordinates are seen. The display (not the data) is turned by a typed
// angle, a digitised direction or the work file's horizon angle; the database's coordinate origin is moved by
// a typed or digitised offset. Neither changes an object.
#include <cmath>
#include <cstdlib>

#include "core.h"
#include "support/cmdlib.h"
#include "support/raba/coordinput.h"
#include "transform.h"

namespace {

bool readNumber(const char* text, double& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    value = std::strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t'))
        ++end;
    return end && end != text && *end == '\0' && std::isfinite(value);
}

} // namespace

TERVALO_EXPORT CommandResult DisplayRotation(int argc, char** argv, WorkFile* ctx) {
    IOPipes* out = DBgetIOpipes(ctx);
    if (SYShasSwitch(argc, argv, "HELP")) Free(SYSmessage(ctx, "DisplayRotation", 1));
    if (SYShasSwitch(argc, argv, "HORIZONT")) IOrotateAbsolute(out, -DBgetHorizont(ctx, nullptr, 0), 0);
    Free(SYSmessage(ctx, "DisplayRotation", 3));
    double x1 = 0, y1 = 0;
    char typed[100] = "";
    int kind = cmdlib_inputCoordinate(ctx, &x1, &y1, 2, typed);
    if (kind == 0 &&
        (std::isdigit(static_cast<unsigned char>(typed[0])) || typed[0] == '-' || typed[0] == '+')) {
        IOrotateAbsolute(out, cmdlib_parseAngle(ctx, typed, 0), 0);
        return 0;
    }
    if (kind == 0 || kind == 5) {
        IOrotateAbsolute(out, 0, 0);
        Free(SYSmessage(ctx, "DisplayRotation", 2));
        return 0;
    }
    double x2 = 0, y2 = 0;
    int second = cmdlib_askCoordinate(ctx, &x2, &y2, 2);
    if (second < 1 || second > 4) return 0; // cancelled: the display stays as it is
    DBnewDisplayVector(ctx, x1, y1, x2, y2, 1, 1, 0, 0);
    IOrotateAbsolute(out, -GEOangle(x1, y1, x2, y2), 0);
    return 0;
}

TERVALO_EXPORT CommandResult SetOrigin(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SET", 6, 1);
        return 0;
    }
    double x = 0, y = 0;
    const char* first = SYSgetNormalArg(argc, argv, 1);
    if (!first) {
        Free(SYSmessage(ctx, "SET", 7));
        int status = 0;
        SYSgetCoordinate(ctx, &status, &x, &y, 0);
        if (status == 5 || status == 0) return 1;
    } else if (!readNumber(first, x) || !readNumber(SYSgetNormalArg(argc, argv, 2), y)) {
        return 1;
    }
    DBsetDatabaseOffset(ctx, x, y, 0);
    return 0;
}
