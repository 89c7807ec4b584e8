// The charts: SYSplotTorte (a pie, tilted into a disc with a front wall), SYSplotBalken (one bar of stacked
// segments, as a block with side and top) and SYSplotSaeule (columns over axes, grid and a value scale). They
// draw only through the device's callbacks and keep nothing; the pie and the bar are called twice with the
// same data, shapes first and labels second, so that no shape of a chart covers one of its labels.
#include "charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "drawoptions.h"

using namespace tervalo::plotextras;

namespace {

// The cast keeps the bit pattern, so a colour with its top bit set becomes a negative number in
// the record.
DrawStyle directStyle(uint32_t colour) {
    DrawStyle s{};
    s.flags = 2;
    s.colour = static_cast<int32_t>(colour);
    return s;
}

DrawStyle borderStyle() {
    DrawStyle s{};
    s.flags = 1;
    s.colour = 1;
    return s;
}

// The side of a face: the colour times 110 plus 50, wrapping in 32 bits like the stored charts always did.
DrawStyle sideStyle(int colour) { return directStyle(static_cast<uint32_t>(colour) * 110u + 50u); }

// b0 ends in the highest byte: 1, 2, 3, 4 give 0x01020304. Only the low eight bits of each value
// count, so -1 acts as 255.
uint32_t backgroundColour(int b0, int b1, int b2, int b3) {
    auto byte = [](int v) { return static_cast<uint32_t>(v) & 0xFFu; };
    return (byte(b0) << 24) | (byte(b1) << 16) | (byte(b2) << 8) | byte(b3);
}

struct Pt {
    double x, y;
};

// Collects one outline: the edges go to the device now and are kept to be drawn again as the border.
struct Outline {
    PlotDevice* d;
    DrawStyle style;
    bool keep;
    struct Edge {
        bool arc;
        Pt a, b, c;
    };
    // Edges beyond 64 would still reach the device but be missing from the border. The pie stays
    // far below that: its largest outline is a line, eight arcs and a line.
    Edge edges[64];
    int n = 0;
    Outline(PlotDevice* device, DrawStyle st, bool keepEdges) : d(device), style(st), keep(keepEdges), edges{} {}
    // With border false an edge helps to close the area but is left out of the border. For a line
    // the third point is only a filler.
    void line(Pt a, Pt b, bool border = true) {
        d->drawPolyline(d, style, a.x, a.y, b.x, b.y);
        if (keep && border && n < 64) edges[n++] = {false, a, b, b};
    }
    void arc(Pt a, Pt b, Pt c, bool border = true) {
        d->drawArc(d, style, a.x, a.y, b.x, b.y, c.x, c.y);
        if (keep && border && n < 64) edges[n++] = {true, a, b, c};
    }
    // Call this after endArea: the border is a drawing of its own and must not become part of the
    // filled area.
    void drawBorder() {
        DrawStyle b = borderStyle();
        for (int i = 0; i < n; ++i) {
            const Edge& e = edges[i];
            if (e.arc)
                d->drawArc(d, b, e.a.x, e.a.y, e.b.x, e.b.y, e.c.x, e.c.y);
            else
                d->drawPolyline(d, b, e.a.x, e.a.y, e.b.x, e.b.y);
        }
    }
};

// The outline has to be closed by the caller, with the first point repeated at the end: a
// rectangle is passed as 5 points and draws 4 edges. The border follows after the area has ended,
// so it lies over the fill. extra is one inner edge of two points, drawn only together with the
// border.
void filledPolygon(PlotDevice* d, DrawStyle style, const Pt* pts, int count, bool border, const Pt* extra = nullptr) {
    d->beginArea(d, style, 1, 0);
    for (int i = 0; i + 1 < count; ++i) d->drawPolyline(d, style, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
    d->endArea(d, style, 1, 0);
    if (!border) return;
    DrawStyle b = borderStyle();
    for (int i = 0; i + 1 < count; ++i) d->drawPolyline(d, b, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y);
    if (extra) d->drawPolyline(d, b, extra[0].x, extra[0].y, extra[1].x, extra[1].y);
}

// The background rectangle from the lower left corner: up, right, down and back.
void background(PlotDevice* d, uint32_t colour, double x1, double y1, double x2, double y2) {
    Pt p[5] = {{x1, y1}, {x1, y2}, {x2, y2}, {x2, y1}, {x1, y1}};
    filledPolygon(d, directStyle(colour), p, 5, false);
}

// Tilt factors below 0 or above 1 draw flat; the least tilt is 0.1.
double clampTilt(double e) {
    // Written as a negated range so that NaN fails it too and draws flat. 0.05 becomes 0.1, 1.5
    // becomes 1.
    if (!(e >= 0 && e <= 1)) e = 1;
    return e < 0.1 ? 0.1 : e;
}

// Both branches give 0.25 at 0.75, so the depth does not jump there. A tilt of 0.9 gives 0.1 and a
// flat chart 0.
double depthFactor(double e) { return e > 0.75 ? 1 - e : 0.25; }

// The size grows by `increment` percent of the base size for every step the total passes the threshold.
double grownSize(double s, int total, int threshold, double increment, int step) {
    // Only full steps count. Size 10, total 250, threshold 100, increment 5 and step 50 give 3
    // steps of 0.5, so 11.5. The subtraction is done in 64 bits, as a negative threshold could
    // overflow an int.
    if (step <= 0 || total <= threshold) return s;
    long long steps = (static_cast<long long>(total) - threshold) / step;
    double add = s * increment * 0.01;
    // Up to 1000 steps are added one by one, which can differ from the product in the last digits;
    // beyond that the product keeps the time bounded.
    if (steps <= 1000) {
        double size = s;
        for (long long i = 0; i < steps; ++i) size += add;
        return size;
    }
    return s + static_cast<double>(steps) * add;
}

// length is counted from lengthOf, not from the text that is drawn: callers pass a chart name
// there even when the label is a number. A null lengthOf gives 0.
TextSettings labelRecord(double x, double y, int mode, const char* lengthOf) {
    TextSettings t{};
    t.dky = 2;
    t.dka = 0;
    t.font = 1;
    t.size = 1500;
    t.x = x;
    t.y = y;
    t.mode = static_cast<uint16_t>(mode);
    t.length = lengthOf ? static_cast<double>(strnlen(lengthOf, kChartNameSlot - 1)) : 0;
    return t;
}

// A name slot as a terminated text (slots hold at most 99 characters).
struct Name {
    char text[kChartNameSlot];
    Name(const char* names, int i) {
        text[0] = 0;
        if (!names) return;
        // The whole slot is copied whatever its text length, so names must hold a full slot of
        // kChartNameSlot bytes for each index used, the last one included.
        std::memcpy(text, names + static_cast<std::size_t>(i) * kChartNameSlot, kChartNameSlot - 1);
        text[kChartNameSlot - 1] = 0;
    }
    bool empty() const { return text[0] == 0; }
};

void label(PlotDevice* d, DrawStyle style, const char* text, double x, double y, int mode, float angle,
           const char* lengthOf, void* drawContext, int* outputFlag) {
    TextSettings t = labelRecord(x, y, mode, lengthOf);
    t.angle = angle;
    d->drawText(d, style, text, &t, drawContext, x, y, nullptr, outputFlag);
}

// Replaces NaN and both infinities, which would otherwise spread into each coordinate computed
// from them.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

// The charts draw at their position in plot units, and the caller gets that position back.
Pt chartOrigin(PlotDevice* d, double* position) {
    Pt o{};
    // The conversion applies to whatever position holds at the time of the call, and the result
    // overwrites it.
    toPlot(d, position[0], position[1], &o.x, &o.y);
    position[0] = o.x;
    position[1] = o.y;
    return o;
}

// A bar or column from b up to t between l and r, and with depth its side face `dk` back and up.
void drawBlock(PlotDevice* d, int colour, double l, double r, double b, double t, double dk, bool depth,
               bool border) {
    // The side goes first because the front face is drawn over it.
    if (depth) {
        // One closed outline covers both the right wall and the top. The extra edge, from the back
        // corner to the front one, separates the two in the border.
        Pt side[7] = {{r, b}, {r + dk, b + dk}, {r + dk, t + dk}, {l + dk, t + dk}, {l, t}, {r, t}, {r, b}};
        Pt extra[2] = {{r + dk, t + dk}, {r, t}};
        filledPolygon(d, sideStyle(colour), side, 7, border, extra);
    }
    Pt face[5] = {{l, b}, {r, b}, {r, t}, {l, t}, {l, b}};
    filledPolygon(d, directStyle(static_cast<uint32_t>(colour)), face, 5, border);
}

} // namespace

// Slices follow each other clockwise from the top, each angle being a slice's width in whole
// degrees. Pass 0 draws the background and the shapes, any other pass only the labels. It answers
// 0, with position untouched, when a callback or a needed array is missing. percents, values and
// names may be null, which only leaves labels out.
TERVALO_EXPORT int SYSplotTorte(PlotDevice* d, void* drawContext, int* outputFlag, double* position, int border,
                                int total, double size, int threshold, double increment, int step, double tilt,
                                int count, const int* angles, const int* percents, const int* colours,
                                const char* names, int legend, int labelKind, const double* values, int pass,
                                int b0, int b1, int b2, int b3) {
    if (!d || !d->beginArea || !d->endArea || !d->drawPolyline || !d->drawArc || !d->drawText) return 0;
    if (!position) return 0;
    // A negative count acts as 0; pass 0 then still draws the background.
    int n = std::max(count, 0);
    if (n > 0 && (!angles || !colours)) return 0;
    const Pt origin = chartOrigin(d, position);
    const double cx = origin.x, cy = origin.y;
    double e = clampTilt(tilt);
    bool depth = e != 1.0;
    double k = depthFactor(e);
    double r = finiteOr(grownSize(size, total, threshold, increment, step), 0);
    double ry = r * e;
    double dd = k * r;
    // A flat pie has a depth of 0, which would leave the background no margin. With r 10 this
    // makes dd 1 and the margin at the sides 1.25. No wall is drawn from it, since walls need
    // depth.
    if (pass == 0 && !depth) dd = 0.1 * r;
    const double rad = M_PI / 180.0;
    // Sine for x and cosine for y put 0 degrees at the top and 90 at the right; 180 is the front,
    // where the wall shows.
    auto rim = [&](double deg) { return Pt{cx + r * std::sin(deg * rad), cy + ry * std::cos(deg * rad)}; };
    auto lowered = [&](Pt p) { return Pt{p.x, p.y - dd}; };
    Pt centre{cx, cy};

    if (pass == 0)
        background(d, backgroundColour(b0, b1, b2, b3), cx - r - 1.25 * dd, cy - r - 1.25 * dd, cx + r + 1.25 * dd,
                   cy + r + 0.25 * dd);

    // Start angle of the current slice, summed in 64 bits so that large angles do not overflow.
    long long s = 0;
    for (int i = 0; i < n; ++i) {
        long long a = angles[i];
        if (a == 0) continue;
        Pt P[17];
        // Sixteen steps along the rim, cut to whole degrees: a slice of 90 puts its first inner
        // point at 5 degrees, not 5.625.
        for (int kk = 0; kk < 16; ++kk) P[kk] = rim(static_cast<double>(s + (kk * a) / 16));
        P[16] = rim(static_cast<double>(s + a));
        // The arcs over the rim: (first, middle, last) indexes of P.
        int arcs = a <= 60 ? 1 : a <= 120 ? 2 : a <= 180 ? 4 : 8;
        // The arc counts 1, 2, 4 and 8 all divide 16 and leave an even span, so each arc has a
        // middle point. For 90 degrees there are 2 arcs of span 8: points 0, 4, 8 and 8, 12, 16.
        int span = 16 / arcs;
        d->textScale = r * 25;
        if (pass == 0) {
            int colour = colours[i];
            // The wall shows only between 90 and 270 degrees. A slice ending at 90 or starting at
            // 270 merely touches that range and gets none. The wall comes before the top face,
            // which covers its upper edge.
            if (depth && s <= 269 && s + a >= 91) {
                DrawStyle side = sideStyle(colour);
                Outline o{d, side, border != 0};
                d->beginArea(d, side, 1, 0);
                // The slice lies wholly in the front half, so the wall can use the same rim points
                // as the top. The outline goes down, along the lowered rim, up, and back along the
                // rim; the way back is kept out of the border because the top face draws that
                // edge.
                if (s > 90 && s + a <= 270) {
                    o.line(P[0], lowered(P[0]));
                    for (int j = 0; j < arcs; ++j)
                        o.arc(lowered(P[j * span]), lowered(P[j * span + span / 2]), lowered(P[(j + 1) * span]));
                    o.line(lowered(P[16]), P[16]);
                    for (int j = arcs - 1; j >= 0; --j)
                        o.arc(P[(j + 1) * span], P[j * span + span / 2], P[j * span], false);
                } else {
                    // Rim points of the visible part of a slice that reaches beyond the front
                    // half. One that spans the half uses 90 to 270, one that starts at or before
                    // 90 uses 90 to its end, the remaining ones their start to 270. A slice from
                    // 60 to 150 is cut to 90 to 150, with point 8 at 120 degrees.
                    Pt W[17];
                    for (int kk = 0; kk <= 16; ++kk) {
                        double deg;
                        if (s <= 90 && s + a > 270)
                            deg = 90 + 11.25 * kk;
                        else if (s <= 90)
                            deg = static_cast<double>(90 + ((s + a - 90) * kk) / 16);
                        else
                            deg = static_cast<double>(s + ((270 - s) * kk) / 16);
                        W[kk] = rim(deg);
                    }
                    // The visible part is at most 180 degrees, so four arcs are enough.
                    int wArcs = a <= 60 ? 1 : a <= 120 ? 2 : 4;
                    int wSpan = 16 / wArcs;
                    o.line(W[0], lowered(W[0]));
                    for (int j = 0; j < wArcs; ++j)
                        o.arc(lowered(W[j * wSpan]), lowered(W[j * wSpan + wSpan / 2]), lowered(W[(j + 1) * wSpan]));
                    o.line(lowered(W[16]), W[16]);
                    // A straight line closes the area here instead of arcs. What it fills above
                    // the rim lies inside this same slice and is covered by the top face drawn
                    // next.
                    o.line(W[16], W[0], false);
                }
                d->endArea(d, side, 1, 0);
                if (border) o.drawBorder();
            }
            DrawStyle face = directStyle(static_cast<uint32_t>(colour));
            Outline top{d, face, border != 0};
            d->beginArea(d, face, 1, 0);
            top.line(centre, P[0]);
            for (int j = 0; j < arcs; ++j) top.arc(P[j * span], P[j * span + span / 2], P[(j + 1) * span]);
            top.line(P[16], centre);
            d->endArea(d, face, 1, 0);
            if (border) top.drawBorder();
        } else {
            // Middle of the slice in whole degrees; a slice from 0 to 45 gives 22.
            long long mid = s + a / 2;
            double f = 1.2;
            int mode = 1;
            // Labels at the right keep 1.2 radii; those near the front, 160 to 200, move out to
            // 1.75 and those beyond 200 to 1.4.
            if (mid >= 160 && mid <= 200) f = 1.75, mode = 3;
            if (mid > 200) f = 1.4, mode = 2;
            double m = static_cast<double>(mid) * rad;
            // O, outside the pie, takes the name and V, at 0.6 of the radius, the figure.
            Pt O{cx + f * r * std::sin(m), cy + f * ry * std::cos(m)};
            // With textScale at 25 r, the last term lowers the figure by 0.1875 r, so by 1.875 for
            // a radius of 10.
            Pt V{cx + 0.6 * r * std::sin(m), cy + 0.6 * ry * std::cos(m) - 0.5 * 1500 * d->textScale * 0.00001};
            Name name(names, i);
            DrawStyle text = directStyle(0);
            if (legend == 0) {
                char buffer[100] = "";
                if (labelKind == 0 && percents)
                    std::snprintf(buffer, sizeof buffer, "%d%%", percents[i]);
                else if (labelKind == 1 && values)
                    std::snprintf(buffer, sizeof buffer, "%.1f", values[i]);
                // The buffer is still empty when labelKind is neither 0 nor 1 or its array is
                // null, and then no label is drawn.
                if (buffer[0]) label(d, text, buffer, V.x, V.y, 3, 0.f, name.text, drawContext, outputFlag);
            } else if (!name.empty()) {
                char buffer[100];
                std::snprintf(buffer, sizeof buffer, "%s", name.text);
                label(d, text, buffer, O.x, O.y, mode, 0.f, name.text, drawContext, outputFlag);
                // Front slices of a tilted pie get a line from the middle of the wall's lower edge
                // to their name. Near the very front, 170 to 190, it ends at the label point
                // itself, elsewhere at that point lowered by the wall height.
                if (depth && mid >= 90 && mid <= 270) {
                    Pt from = lowered(P[8]);
                    Pt to = mid >= 170 && mid <= 190 ? O : lowered(O);
                    d->drawPolyline(d, borderStyle(), from.x, from.y, to.x, to.y);
                }
            }
        }
        s += a;
    }
    return 1;
}

// Stacks the segments from the foot upwards, each as high as its percentage of the bar. Pass 0
// draws background and blocks, any other pass the labels. Here percents is required, as it sets
// the heights; names and values may be null.
TERVALO_EXPORT int SYSplotBalken(PlotDevice* d, void* drawContext, int* outputFlag, double* position, int border,
                                 int total, double size, int threshold, double increment, int step, double tilt,
                                 int count, const int* percents, const int* colours, const char* names, int legend,
                                 int labelKind, const double* values, int pass, int b0, int b1, int b2, int b3) {
    if (!d || !d->beginArea || !d->endArea || !d->drawPolyline || !d->drawText) return 0;
    if (!position) return 0;
    int n = std::max(count, 0);
    if (n > 0 && (!percents || !colours)) return 0;
    const Pt origin = chartOrigin(d, position);
    const double cx = origin.x, cy = origin.y;
    double e = clampTilt(tilt);
    bool depth = e != 1.0;
    double k = depthFactor(e);
    // The width comes from the size as given; only the height grows with the total.
    double W = 2 * size;
    double H = 2 * finiteOr(grownSize(size, total, threshold, increment, step), 0);
    if (pass == 0)
        background(d, backgroundColour(b0, b1, b2, b3), cx - 2 * k * W, cy - 0.5 * k * H, cx + W + 2 * k * W,
                   cy + H + 0.5 * k * H);
    double b = cy, L = cx, R = cx + W;
    for (int i = 0; i < n; ++i) {
        if (percents[i] == 0) continue;
        // With H 20, a segment of 25 percent is 5 high and the next one starts on top of it. The
        // sum is not limited, so percentages above 100 in all make a taller bar.
        double t = b + percents[i] * H * 0.01;
        if (pass == 0) {
            // Going from the foot up matters with depth: each block covers the top strip of the
            // one below it.
            drawBlock(d, colours[i], L, R, b, t, k * W, depth, border != 0);
        } else {
            d->textScale = W * 25;
            // With textScale at 25 W this comes to 0.375 W; half of it lowers a figure from the
            // segment's middle.
            double h = 1500 * d->textScale * 0.00001;
            Name name(names, 0);
            DrawStyle text = directStyle(0);
            if (legend == 0) {
                char buffer[100];
                // Any kind other than 0 prints the value, and 0.0 when there are no values, where
                // the pie would leave the label out.
                if (labelKind == 0)
                    std::snprintf(buffer, sizeof buffer, "%d%%", percents[i]);
                else
                    std::snprintf(buffer, sizeof buffer, "%.1f", values ? values[i] : 0.0);
                label(d, text, buffer, L + 0.5 * W, b + 0.5 * (t - b) - 0.5 * h, 3, 0.f, name.text, drawContext,
                      outputFlag);
            } else {
                Name own(names, i);
                if (!own.empty()) {
                    char buffer[100];
                    std::snprintf(buffer, sizeof buffer, "%s", own.text);
                    if (i == 0)
                        label(d, text, buffer, L - 0.2 * W, b + 0.5 * (t - b) - 0.5 * h, 2, 0.f, name.text,
                              drawContext, outputFlag);
                    else
                        label(d, text, buffer, cx - 0.2 * W, t - 0.5 * (t - b) + 0.5 * h, 2, 0.f, name.text,
                              drawContext, outputFlag);
                }
            }
        }
        b = t;
    }
    return 1;
}

namespace {
// The value scale's ticks, grid lines and numbers stop here: a column of millions would otherwise draw
// millions of ticks, one a value unit apart, and hold up the plot.
constexpr long long kMostScaleSteps = 10000;
}

// Draws everything in one call, without passes: background, base line, floor grid, names, then the
// value scale, and the columns last so that they cover the grid lines. The unnamed parameters are
// ignored. Heights come from values alone, at a fixed length for each value unit.
TERVALO_EXPORT int SYSplotSaeule(PlotDevice* d, void* drawContext, int* outputFlag, double* position, int border,
                                 double size, int, double tilt, int count, const int*, const int* colours,
                                 const char* names, int, int, const double* values, int grid, int axisColour,
                                 int gridColour, int textColour, int b0, int b1, int b2, int b3) {
    if (!d || !d->beginArea || !d->endArea || !d->drawPolyline || !d->drawText) return 0;
    if (!position) return 0;
    int n = std::max(count, 0);
    if (n > 0 && (!values || !colours)) return 0;
    const Pt origin = chartOrigin(d, position);
    const double cx = origin.x, cy = origin.y;
    double e = tilt;
    // Unlike in the other two charts, a tilt below 0.1 draws flat instead of being raised to 0.1.
    // NaN ends up flat as well.
    if (!(e >= 0.1 && e <= 1)) e = 1;
    bool depth = e != 1.0;
    double k = depthFactor(e);
    double s = size;
    // A size of 50 gives w 10 and q 4: columns 5 wide, 15 apart, and 4 high for each value unit.
    double w = s / 5, q = 0.08 * s, kw = k * w;
    background(d, backgroundColour(b0, b1, b2, b3), cx - 2 * k * w, cy - 0.4 * k * s, cx + w + 2 * k * w,
               cy + 0.8 * s + 0.4 * k * s);
    d->textScale = 10 * s;
    // -1 selects a default: colour 0 for the axes, 0xC0C0C0 for the grid, and the axis colour for
    // the text.
    DrawStyle axis = directStyle(axisColour == -1 ? 0u : static_cast<uint32_t>(axisColour));
    DrawStyle gridStyle = directStyle(gridColour == -1 ? 0xC0C0C0u : static_cast<uint32_t>(gridColour));
    DrawStyle text = textColour == -1 ? axis : directStyle(static_cast<uint32_t>(textColour));
    const float angle = 1.0466666f;
    Name first(names, 0);
    auto write = [&](const char* t, double x, double y) {
        label(d, text, t, x, y, 2, angle, first.text, drawContext, outputFlag);
    };
    // Holds the largest value cut to a whole number. With 7.9 as the largest it is 7, and the axis
    // ends at 8 units, above the highest column. Without positive values the axis is one unit
    // high.
    double max = 0;
    for (int i = 0; i < n; ++i)
        if (std::isfinite(values[i]) && values[i] > max) max = std::trunc(values[i]);
    double width = 1.5 * n * w, top = (max + 1) * q;
    auto line = [&](DrawStyle st, double x1, double y1, double x2, double y2) { d->drawPolyline(d, st, x1, y1, x2, y2); };
    line(axis, cx, cy, cx + width, cy);
    line(axis, cx, cy - 1, cx, cy + 1);
    // The outline of the floor, running back and to the right by kw, and the upright at its far
    // right corner.
    if (grid && depth) {
        line(gridStyle, cx, cy, cx + kw, cy + kw);
        line(gridStyle, cx + kw, cy + kw, cx + kw + width, cy + kw);
        line(gridStyle, cx + kw + width, cy + kw, cx + width, cy);
        line(gridStyle, cx + kw + width, cy + kw, cx + kw + width, cy + kw + top);
    }
    for (int i = 0; i < n; ++i) {
        // The mark stands to the right of its column: with w 10 the first column runs from 5 to 10
        // and its mark is at 15.
        double x = cx + 1.5 * w * (i + 1);
        line(axis, x, cy - 1, x, cy + 1);
        Name name(names, i);
        if (!name.empty()) {
            char buffer[100];
            std::snprintf(buffer, sizeof buffer, "%s", name.text);
            write(buffer, x, cy - 1500 * d->textScale * 0.00001);
        }
    }
    line(axis, cx, cy, cx, cy + top);
    // The limit is applied before the cast, because converting a double too large for a long long
    // is undefined.
    long long last = static_cast<long long>(std::min(max + 1, static_cast<double>(kMostScaleSteps)));
    for (long long j = 0; j <= last; ++j) {
        double y = cy + static_cast<double>(j) * q;
        // Value 0 gets no grid line, as the base line is already there.
        if (grid && j > 0) {
            if (depth) {
                line(gridStyle, cx, y, cx + kw, y + kw);
                line(gridStyle, cx + kw, y + kw, cx + kw + width, y + kw);
            } else {
                line(gridStyle, cx - 1, y, cx + width, y);
                line(gridStyle, cx + width, cy, cx + width, cy + top);
            }
        }
        line(axis, cx - 1, y, cx + 1, y);
        // Each unit has a tick, but only every fifth one a number.
        if (j % 5 == 0) {
            char buffer[100];
            std::snprintf(buffer, sizeof buffer, "%lld", j);
            write(buffer, cx - 1.5, y - 0.5 * 1500 * d->textScale * 0.00001);
        }
    }
    // The columns share the first colour. colours may be null when there are no columns, so it is
    // tested here.
    int colour = colours ? colours[0] : 0;
    for (int i = 0; i < n; ++i) {
        double l = cx + 0.5 * w + 1.5 * w * i, r = l + 0.5 * w;
        // A value that is not finite draws a column of height 0; a negative one reaches below the
        // base line.
        double t = cy + finiteOr(values[i], 0) * q;
        drawBlock(d, colour, l, r, cy, t, kw, depth, border != 0);
    }
    return 1;
}
