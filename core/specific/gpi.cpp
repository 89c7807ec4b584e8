// The drawing-state functions of the graphics layer: they record pen, fill and text attributes in a
// DrawingState, and GpiRealizeDrawParameter makes them current on its cairo context.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "basic.h"
#include "plot.h"

namespace {
// The cast is unchecked: dc must hold a cairo context or be null.
cairo_t* contextOf(DrawingState* s) { return s ? static_cast<cairo_t*>(s->dc) : nullptr; }
void source(cairo_t* cr, uint32_t c) {
    // The colour is 0xRRGGBB and its top byte is ignored: 0xFF8000 becomes 1.0, about 0.502 and 0.
    cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0);
}
} // namespace

// Like the other setters, this returns 0 even for a null state, so the result does not tell
// whether anything was recorded.
int GpiSetColor(DrawingState* state, uint32_t colour) noexcept {
    if (state) state->colour = colour;
    return 0;
}
int GpiSetLineType(DrawingState* state, int lineType) noexcept {
    if (state) state->lineType = lineType;
    return 0;
}
int GpiSetLineWidthGeom(DrawingState* state, int width) noexcept {
    if (state) state->lineWidth = width;
    return 0;
}
int GpiSetFillStyle(DrawingState* state, int style, int kind, int hatch) noexcept {
    (void)style;
    if (state) {
        state->fillKind = kind;
        state->hatch = std::clamp(hatch, 0, 14);
    }
    return 0;
}
int GpiSetCharBox(DrawingState* state, const int32_t box[2]) noexcept {
    if (state && box) std::memcpy(state->charBox, box, sizeof state->charBox);
    return 0;
}
int GpiSetCharShear(DrawingState* state, const int32_t shear[2]) noexcept {
    if (state && shear) std::memcpy(state->charShear, shear, sizeof state->charShear);
    return 0;
}
int AllGpiSetCharAngle(DrawingState* state, const int32_t direction[2], double angle) noexcept {
    if (!state) return 0;
    // A direction other than (0,0) takes precedence over the angle, and charAngle is derived from
    // it: (1,1) gives π/4. Otherwise the stored direction is cleared, so that it cannot contradict
    // the angle.
    if (direction && (direction[0] || direction[1])) {
        std::memcpy(state->charDirection, direction, sizeof state->charDirection);
        state->charAngle = std::atan2(direction[1], direction[0]);
    } else {
        state->charDirection[0] = state->charDirection[1] = 0;
        state->charAngle = angle;
    }
    return 0;
}
int AllCreateFont(const char* name, int, DrawingState* state) noexcept {
    if (state) SYSstrlcpy(state->fontName, name && *name ? name : "DejaVu Sans", sizeof state->fontName);
    return 0;
}
int GpiRealizeDrawParameter(DrawingState* state, int what) noexcept {
    cairo_t* cr = contextOf(state);
    if (!cr) return 0;
    source(cr, state->colour);
    // The colour is set for any value of what, the line width only for 1 and 2, the font only for
    // 4. A recorded width below 1 is raised to 1, as a pen of width 0 would leave no visible line.
    if (what == 1 || what == 2) cairo_set_line_width(cr, std::max(1, state->lineWidth));
    if (what == 4) {
        cairo_select_font_face(cr, state->fontName[0] ? state->fontName : "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                               CAIRO_FONT_WEIGHT_NORMAL);
        // The box is in 16.16 fixed point: 786432 is 12.0.
        double w = state->charBox[0] / 65536.0, h = state->charBox[1] / 65536.0;
        // The shear is a ratio of two integers; a zero divisor means upright text.
        double shear = state->charShear[1] ? static_cast<double>(state->charShear[0]) / state->charShear[1] : 0;
        cairo_matrix_t m;
        // In cairo's y-down space the glyph tops have negative y, so the negative term moves them
        // right for a positive shear: with h = 10 and shear 1/4, a point at the full height shifts
        // by 2.5.
        cairo_matrix_init(&m, w, 0, -shear * h, h, 0, 0);
        cairo_set_font_matrix(cr, &m);
    }
    return 0;
}
