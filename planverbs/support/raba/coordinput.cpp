// cmdlib coordinate input and the text-direction question.
#include "support/raba/coordinput.h"
#include "support/raba/raba.h"

namespace {
constexpr uint32_t kInputMode = 17;       // snap to knots, typed text accepted into the buffer
constexpr uint32_t kSilentInputMode = 19; // the same without the prompt echo
constexpr uint32_t kDirectionMode = 0x8201;
constexpr int kDirectionMarker = 8;
constexpr double kHalfPi = 1.5707963267948966;
} // namespace

int cmdlib_inputCoordinate(WorkFile* ctx, double* x, double* y, int unused, char* buffer) noexcept {
    (void)unused;
    int kind = 0;
    uint32_t mode = (getEcho(ctx) & ECHO_SILENT) ? kSilentInputMode : kInputMode;
    // An answer of 0 hides the kind, so callers see one value for no input.
    if (SYSgetCoordinate(ctx, &kind, x, y, mode, buffer, 100) == 0) return 0;
    return kind;
}

int cmdlib_askCoordinate(WorkFile* ctx, double* x, double* y, int unused) noexcept {
    char buffer[220];
    return cmdlib_inputCoordinate(ctx, x, y, unused, buffer);
}

bool cmdlib_askTextDirection(WorkFile* ctx, double x0, double y0, double x1, double y1,
                             double* direction) noexcept {
    char* prompt = SYSmessageString("TEXT", 9, 1);
    int kind = 0;
    double x = 0.0, y = 0.0;
    int given = SYSgetCoordinate(ctx, &kind, &x, &y, kDirectionMode, prompt, kDirectionMarker);
    Free(prompt);
    double d;
    // Without a usable point the text follows its own line from (x0, y0) to (x1, y1).
    if (!(given & 1) || kind == 5) {
        d = raba_bearing(x0, y0, x1, y1);
    } else {
        // Measured from the line's second point: with (x1, y1) at (10,0) and a pick at (10,5) the
        // bearing is π/2, and kind 2 makes it π. The sum is not brought back into one turn.
        d = raba_bearing(x1, y1, x, y);
        if (kind == 2) {
            d += kHalfPi;
        } else if (kind == 4) {
            double value = 0.0;
            // Leaves before the result is written, so a cancelled angle keeps the caller's
            // direction.
            if (!raba_askNumberReal(ctx, "TEXT", 15, &value)) return false;
            d += raba_degToRad(value);
        }
    }
    if (direction) *direction = d;
    return true;
}
