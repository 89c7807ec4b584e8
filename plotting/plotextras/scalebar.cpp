// The draw option DrawScalebar: an object drawn as a scale bar from its point, alternately coloured segments
// (or ticks on a line) of a round step from draw_scalebarSteps, labelled at the ticks. Its information
// elements set length, division, height, colours, style and labels; a bar on a sheet header is measured at
// the header's scale.
//
// The labels take the direct colour "Hintergrund" (the background's): read as a pen index, an RRGGBB value
// would fall back to the first pen for every colour but the sixteen smallest.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "drawoptions.h"

using namespace tervalo::plotextras;

namespace {

// Label k is the text at k steps from the bar's start, so eleven labels are enough for the ten
// segments a bar has at most. The unit is kept apart because only the label at the bar's end
// carries it.
struct ScaleStep {
    double step;
    std::string labels[11];
    const char* unit;
};

// The 28 steps: record 0 and 27 bound the search, 1 to 26 are the steps a bar uses.
const ScaleStep* draw_scalebarSteps() {
    static ScaleStep table[28];
    // The initialiser of this local static fills the table during the first call, and only once
    // even if several threads arrive together; later calls just return the finished table.
    static bool built = [] {
        const double steps[28] = {0,     0.1,    0.2,    0.5,    1,      2,       5,       10,       20,  25,
                                  50,    100,    250,    500,    1000,   2000,    5000,    10000,    20000, 25000,
                                  50000, 100000, 250000, 500000, 1000000, 2500000, 5000000, 999999999};
        for (int r = 0; r < 28; ++r) {
            ScaleStep& s = table[r];
            s.step = steps[r];
            // From record 14 (step 1000) on, the labels count in thousands: record 15 with step
            // 2000 gives "0", "2", "4" and "km", while record 13 with step 500 gives "0", "500",
            // "1000" and "m".
            s.unit = r == 27 ? "n.n." : r >= 14 ? "km" : "m";
            for (int k = 0; k <= 10; ++k) {
                char t[32];
                if (r == 0)
                    std::snprintf(t, sizeof t, "0");
                else if (r == 27)
                    std::snprintf(t, sizeof t, " ");
                else if (r <= 3)
                    std::snprintf(t, sizeof t, "%g", std::round(k * steps[r] * 10) / 10);
                else
                    std::snprintf(t, sizeof t, "%ld", static_cast<long>(k * (r >= 14 ? steps[r] / 1000 : steps[r])));
                s.labels[k] = t;
            }
        }
        return true;
    }();
    (void)built;
    return table;
}

// Divides the length into n parts and rounds the part down to a table step, so the bar may come
// out shorter than asked: length 130 in 4 parts gives 32.5, record 9 makes it 25, and the bar is
// 100 long. The search runs in scaled units and the result is scaled back: length 0.4 at scale 500
// in 4 parts finds 50 and returns 0.1.
void draw_scalebarStep(double length, double scale, int wanted, int* count, double* step, bool even, int* record) {
    const ScaleStep* t = draw_scalebarSteps();
    *record = 0;
    int n = std::clamp(wanted, 1, 10);
    // Clearing the lowest bit turns 5 into 4, but would turn 1 into 0, hence the lower bound of 2.
    // The half style needs an even n so that n / 2 segments are exactly half the bar.
    if (even) n = std::max(2, n & ~1);
    *count = n;
    *step = length / n;
    for (int i = 0; i < 27; ++i)
        if (*step * scale >= t[i].step && *step * scale < t[i + 1].step) {
            *record = i;
            *step = t[i].step / scale;
            return;
        }
}

bool yes(const std::optional<std::string>& v) { return v && SYSstrcasecmp(v->c_str(), "ja") == 0; }

// The fallback serves only a missing element. In a text that is there, pairs that cannot be read
// stay 0, so "ff" gives 0xFF0000.
uint32_t colourOf(const std::optional<std::string>& v, const char* fallback) {
    unsigned r = 0, g = 0, b = 0;
    std::sscanf(v ? v->c_str() : fallback, "%2x%2x%2x", &r, &g, &b);
    return (r << 16) | (g << 8) | b;
}

// Text after the number is ignored ("12 m" gives 12); a missing or empty text, or one that does
// not start with a number, gives the fallback.
double number(const std::optional<std::string>& v, double fallback) {
    if (!v || v->empty()) return fallback;
    char* end = nullptr;
    double d = std::strtod(v->c_str(), &end);
    return end == v->c_str() ? fallback : d;
}

struct Bar {
    bool inverted = false, halfTexts = false, area = true, half = false, scalable = false;
    // Where the base line lies in the bar's height: 0 at the bottom, 1 in the middle, 2 at the
    // top.
    int measure = 1;
    double length = 0, heightFraction = 0.03, textHeight = 0, scale = 1;
    int wanted = 0;
    std::string textPosition = "unten";
    uint32_t colours[3] = {0, 0xFFFFFF, 0};  // even, odd, background
    double x = 0, y = 0;
};

DrawStyle direct(uint32_t colour) {
    DrawStyle s{};
    s.flags = 2;
    s.colour = static_cast<int32_t>(colour);
    return s;
}

// The four edges run head to tail back to the first corner, so the outline between beginArea and
// endArea is closed.
void rect(PlotDevice* d, uint32_t colour, double x1, double y1, double x2, double y2) {
    DrawStyle s = direct(colour);
    d->beginArea(d, s, 1, 0);
    d->drawPolyline(d, s, x1, y1, x2, y1);
    d->drawPolyline(d, s, x2, y1, x2, y2);
    d->drawPolyline(d, s, x2, y2, x1, y2);
    d->drawPolyline(d, s, x1, y2, x1, y1);
    d->endArea(d, s, 1, 0);
}

// Pass 0 draws the background and the segments or ticks, pass 1 only the labels. Both derive
// segment count, step and record from the same bar, which keeps labels and ticks aligned. Returns
// 0 when the device lacks one of the four functions used here.
int draw_scalebarPass(PlotDevice* d, void* drawContext, int* outputFlag, const Bar& bar, int pass) {
    if (!d->beginArea || !d->endArea || !d->drawPolyline || !d->drawText) return 0;
    double savedTextScale = d->textScale;
    double px, py;
    toPlot(d, bar.x, bar.y, &px, &py);
    double length = bar.length;
    double lineScale = d->lineScale != 0 ? d->lineScale : 1;
    // Has to come before the step is chosen, because segment width, height and text scale all
    // follow from the adjusted length.
    if (bar.scalable) length = length * d->plotFactor / lineScale;
    int n = 0, r = 0;
    double s = 0;
    draw_scalebarStep(length, bar.scale, bar.wanted, &n, &s, bar.half, &r);
    const ScaleStep& record = draw_scalebarSteps()[r];
    double h = bar.heightFraction * length;
    TextSettings label{};
    label.font = 2;
    label.dky = 1;
    double t = bar.textHeight * 100;
    label.size = static_cast<uint16_t>(std::clamp(bar.scalable ? t * d->plotFactor / lineScale : t, 0.0, 65535.0));
    uint32_t c1 = bar.colours[0], c2 = bar.colours[1], bg = bar.colours[2];
    if (pass == 0) {
        if (bar.area)
            rect(d, bg, px, py, px + n * s, py + h);
        else
            d->drawPolyline(d, direct(bg), px, py + h * 0.5 * bar.measure, px + n * s, py + h * 0.5 * bar.measure);
    }
    // An inverted bar has two rows within the same total height, so h is one row from here on and
    // 2 * h the whole. The background above still needed the full height.
    if (bar.inverted) h *= 0.5;
    // Shift of the short odd ticks, chosen so that they touch the base line: with measure 1 they
    // run from 0.5 * h to 1.5 * h around a line at h.
    double m = bar.measure * h * 0.5;
    if (pass == 1) {
        // The label offsets below are computed from this value, so they grow with the bar: text
        // height 3 on a bar of length 200 gives size 300 and text scale 2000, which puts labels
        // below the bar 6 lower than its point.
        d->textScale = length * 10;
        label.mode = 3;
    }
    // Runs to n inclusive because n segments have n + 1 ticks and labels; px carries the running
    // position from one turn to the next.
    for (int i = 0; i <= n; ++i) {
        double x0 = px, y0 = py;
        uint32_t c = i % 2 == 0 ? c1 : c2, other = i % 2 == 0 ? c2 : c1;
        if (pass == 0) {
            // In the half style only the first half is subdivided. With n = 4 and step 25 this
            // gives two segments of 25 and then, at i = 2, one of 50.
            int limit = bar.half ? n / 2 : n;
            if (i < limit) {
                if (bar.area) {
                    rect(d, c, x0, y0, x0 + s, y0 + h);
                    // The second row takes the opposite colour, which makes a chequered pattern.
                    if (bar.inverted) rect(d, other, x0, y0 + h, x0 + s, y0 + 2 * h);
                } else if (bar.inverted) {
                    if (i % 2 == 0)
                        d->drawPolyline(d, direct(c), x0, y0, x0, y0 + 2 * h);
                    else
                        d->drawPolyline(d, direct(c), x0, y0 + m, x0, y0 + h + m);
                } else {
                    d->drawPolyline(d, direct(c), x0, y0, x0, y0 + h);
                }
                px = x0 + s;
                continue;
            }
            if (bar.half) {
                double w = (n / 2) * s;
                if (bar.area) {
                    rect(d, c, x0, y0, x0 + w, y0 + h);
                    if (bar.inverted) rect(d, other, x0, y0 + h, x0 + n * s / 2, y0 + 2 * h);
                } else {
                    d->drawPolyline(d, direct(c), x0, y0, x0, y0 + h);
                }
                px = x0 + w;
            } else {
                px = x0;
            }
            // Closes the tick row at the bar's far end; px was moved there by the branch above.
            if (!bar.area) d->drawPolyline(d, direct(c), px, y0, px, y0 + (bar.inverted ? 2 * h : h));
            break;
        }
        // Labels.
        px = x0 + s;
        double ly;
        if (SYSstrcasecmp(bar.textPosition.c_str(), "unten") == 0)
            ly = y0 - label.size * d->textScale * 0.00001;
        else if (SYSstrcasecmp(bar.textPosition.c_str(), "oben") == 0)
            ly = y0 + (bar.inverted ? 2 * h : h) + d->textScale * 0.001;
        else
            continue;
        // The undivided second half has no inner ticks, so only its two ends are labelled.
        if (bar.half && i > n / 2 && i < n) continue;
        if (bar.halfTexts && i % 2) continue;
        std::string text = record.labels[std::min(i, 10)] + (i == n ? record.unit : "");
        d->drawText(d, direct(bg), text.c_str(), &label, drawContext, x0, ly, nullptr, outputFlag);
    }
    // The text scale belongs to the device, so the value found on entry is put back for whatever
    // is drawn next.
    d->textScale = savedTextScale;
    return 1;
}

// The scale of a sheet header's bar: the header object's record "SCALE", else 500.
double headerScale(const PlotDevice* d) {
    if (!d->headerObject) return 500;
    DBInfoRecord* r = DBfindInformationRecord(d->headerObject, "SCALE");
    if (!r) return 500;
    char name[20] = "", value[20] = "";
    // Both lengths leave one byte free, so the terminator set below fits even when the value fills
    // its buffer.
    int nl = sizeof name - 1, vl = sizeof value - 1;
    if (DBreturnInformationRecord(r, name, &nl, value, &vl) != 0) return 500;
    value[std::clamp(vl, 0, 19)] = 0;
    long s = std::strtol(value, nullptr, 10);
    return s > 0 ? static_cast<double>(s) : 500;
}

} // namespace

using namespace tervalo::plotextras;

TERVALO_EXPORT int DrawScalebar(DBObject* object, int phase, void* drawContext, PlotDevice* d, std::intptr_t,
                                std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, int* outputFlag) {
    if (phase != 1) return 0;
    // Without output nothing is drawn, yet the answer is 1, which keeps the core from drawing the
    // object itself.
    if (!outputFlag || !*outputFlag || !object || !d) return 1;
    try {
        Bar bar;
        bar.inverted = yes(infoText(object, "Invertiert"));
        bar.halfTexts = yes(infoText(object, "halbeTexte"));
        auto area = infoText(object, "Fläche", "AREA");
        bar.area = !(area && SYSstrcasecmp(area->c_str(), "nein") == 0);
        auto pos = infoText(object, "Position Maßlinien", "POSMEASURE");
        bar.measure = pos && SYSstrcasecmp(pos->c_str(), "Unten") == 0 ? 0
                      : pos && SYSstrcasecmp(pos->c_str(), "Oben") == 0 ? 2
                                                                        : 1;
        bar.half = yes(infoText(object, "Halbe Maße", "HALFMEASURE"));
        double intervals = number(infoText(object, "Intervalle"), 4);
        auto size = infoText(object, "Größe", "SIZE");
        bar.scalable = size && SYSstrcasecmp(size->c_str(), "skalierbar") == 0;
        char* len = DBreturnAttributeValue(object, "$len");
        double lenValue = len ? std::trunc(std::strtod(len, nullptr)) : 0;
        Free(len);
        bar.length = number(infoText(object, "Breite"), lenValue);
        bar.heightFraction = number(infoText(object, "Höhe", "HEIGHT"), 3) / 100.0;
        // An explicit number of divisions wins; otherwise "Intervalle" is the length of one
        // division: length 100 with 25 gives 4. An interval of 0 gives 0 divisions, and then no
        // bar is drawn.
        double wanted = number(infoText(object, "Teilungssequenz"), intervals != 0 ? std::trunc(bar.length / intervals) : 0);
        // Converting a double outside the range of int is undefined, so the value is limited
        // first; the step search later narrows it to 1 to 10.
        bar.wanted = static_cast<int>(std::clamp(std::trunc(wanted), -1e9, 1e9));
        if (auto tp = infoText(object, "Textposition")) bar.textPosition = *tp;
        bar.textHeight = number(infoText(object, "Texthöhe", "TXTHEIGHT"), bar.heightFraction * bar.length * 2.5);
        bar.colours[0] = colourOf(infoText(object, "Farbe1"), "000000");
        bar.colours[1] = colourOf(infoText(object, "Farbe2"), "ffffff");
        bar.colours[2] = colourOf(infoText(object, "Hintergrund"), "000000");
        DBItem* plan = DBowner(object);
        DBItem* segment = plan ? DBowner(plan) : nullptr;
        // The type test must stand before the cast, since the owner's owner need not be a segment.
        bool header = yes(infoText(object, "Header")) ||
                      (segment && DBreturnPointerTyp(segment) == PT_SEGMENT &&
                       DBidFromSegment(static_cast<DBSegment*>(segment)) == 65528);
        bar.scale = header ? headerScale(d) : 1;
        char* x = DBreturnAttributeValue(object, "$x");
        char* y = DBreturnAttributeValue(object, "$y");
        bar.x = x ? std::strtod(x, nullptr) : 0;
        bar.y = y ? std::strtod(y, nullptr) : 0;
        Free(x);
        Free(y);
        if (bar.wanted == 0) return 1;
        // On an inverted line bar the odd ticks are the short ones, so only the full-height even
        // ticks get labels.
        if (!bar.area && bar.inverted) bar.halfTexts = true;
        // The labels come second so that they lie on top of the areas.
        if (draw_scalebarPass(d, drawContext, outputFlag, bar, 0)) draw_scalebarPass(d, drawContext, outputFlag, bar, 1);
    } catch (...) {
    }
    return 1;
}
