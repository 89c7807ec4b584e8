// The measure texts of OrthogonalDimensioning: text, place, angle and end-measure symbol by the placement kind.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "annotation/dim_ortho.h"
#include "support/raba/markers.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
// Half-width of the cone around the line's extension in which a position counts as beyond P.
constexpr double kNarrow = 0.39269908169872414; // 22.5 degrees
constexpr const char* kSection = "DIV";

// The placeholder number of this run; 0 until the run's first placeholder.
int placeholder = 0;

void move(DimPoint& x, double length, double angle) {
    x.x += length * std::cos(angle);
    x.y += length * std::sin(angle);
}

double dir(const DimPoint& a, const DimPoint& b) {
    return GEOangle(a.x, a.y, b.x, b.y);
}
} // namespace

void dim_resetPlaceholders() noexcept {
    // Zero makes the next placeholder read "SwapTextBase" again.
    placeholder = 0;
}

// The text is settled first, then a raw position `x` with a direction point `d`, then the offset
// and angle, and last the drawing. `placement` selects the offset rule and `align` the end of the
// text that `x` fixes; the symbol step relies on both.
void dim_orthoText(WorkFile* ctx, const OrthoText& t) noexcept {
    double scale = DBgetTextScale(t.object);
    // Text height in plan units: size 300 at scale 1000 gives 3.
    double h = t.size * 0.00001 * scale;
    double value = GEOdistance(t.p.x, t.p.y, t.q.x, t.q.y) + t.extra;
    std::string valueText = dim_formatValue(value, t.decimals, "");
    std::string text;
    if (t.textMode == 0) {
        SYSmessageShow(ctx, kSection, t.textMessage);
        IOchangeDialogEntry(DBgetIOpipes(ctx), -1, 2, valueText.c_str(), 0);
        char line[101] = "";
        if (IOgetText(ctx, line, sizeof line) < 0) line[0] = '\0';
        text = line;
    } else if (t.textMode == 2) {
        // With 0 stored, the first text is "SWP1" and the variable then holds 2. It is written
        // after each placeholder.
        if (placeholder == 0) placeholder = DBgetVariableLong(ctx, "SwapTextBase", 0, 8) + 1;
        char name[32];
        std::snprintf(name, sizeof name, "SWP%d", placeholder);
        text = name;
        ++placeholder;
        DBsetVariableLong(ctx, "SwapTextBase", placeholder, 8);
    } else {
        text = valueText;
    }
    // An empty answer ends the call before any text or symbol is made.
    if (text.empty()) return;

    DimPoint x, d;
    int placement, align;
    bool withOffset = true;
    double o = t.offset;
    if (!t.autoPosition) {
        SYSmessageShow(ctx, kSection, t.positionMessage);
        int status = 0;
        double cx, cy;
        if (SYSconvertToCoordinate(text.c_str(), &status, &cx, &cy) == 0 && status >= 1 && status <= 4) {
            // The answer to the text question was already the position: the text is the value.
            x = d = {cx, cy, 0.0};
            text = valueText;
            withOffset = false;
        } else {
            double dx = 0, dy = 0;
            int got = SYSgetCoordinate(ctx, &status, &cx, &cy, 0x90000002u, &dx, &dy, 1);
            if (!(got & 1) || status == kDimBreak) return;
            x = {cx, cy, 0.0};
            d = {dx, dy, 0.0};
            withOffset = (got & 6) != 0;
        }
        // The input status doubles as the placement, so an asked position takes the same branches
        // below as a derived one.
        placement = status;
        align = status == 2 ? 2 : 1;
    } else if (t.kind == 1) {
        x = t.p;
        // Q mirrored through P: P (10, 0) and Q (4, 0) give (16, 0). That makes delta 0 and r 2
        // below, the case beyond P.
        d = {2 * t.p.x - t.q.x, 2 * t.p.y - t.q.y, 0.0};
        placement = 1;
        align = 1;
    } else if (t.kind == 3) {
        x = d = t.p;
        placement = 3;
        align = t.right ? 1 : 2;
    } else {
        x = {(t.p.x + t.q.x) / 2, (t.p.y + t.q.y) / 2, 0.0};
        d = x;
        // One unit off the middle, on the side the text belongs to; only its direction from Q
        // matters later.
        move(d, 1.0, t.theta + (t.right ? -kPi / 2 : kPi / 2));
        placement = 4;
        align = 1;
    }

    double phi = t.theta;
    if (placement == 1) {
        double delta = dir(t.p, t.q) - dir(d, t.p);
        double qp = GEOdistance(t.q.x, t.q.y, t.p.x, t.p.y);
        // The ratio exceeds 1 when d is farther from Q than P is. Coinciding P and Q give 0
        // instead of a division by zero and take the other branch.
        double r = qp > 0 ? GEOdistance(t.q.x, t.q.y, d.x, d.y) / qp : 0.0;
        if (-kNarrow < delta && delta < kNarrow && r > 1) {
            if (withOffset) {
                move(x, o, t.theta);
                // Half a text height across the line centres the text on it.
                move(x, h / 2, t.right ? t.theta + kPi / 2 : t.theta - kPi / 2);
            }
            if (t.right) {
                // The half turn alone would make the text run back over the line; alignment 2
                // fixes its end at `x`, so it still reaches outward.
                phi = t.theta - kPi;
                align = 2;
            }
        } else {
            // The sign tells on which side of the line from Q to P the point d lies.
            double delta2 = dir(t.q, t.p) - dir(t.q, d);
            if (delta2 >= 0) {
                if (withOffset) {
                    // Unturned text on this side has its top towards the line, so its height is
                    // added to keep the gap: offset 2 and height 3 move it by 5.
                    if (!t.right) o += h;
                    move(x, o, t.theta - kPi / 2);
                }
            } else if (withOffset) {
                if (t.right) o += h;
                move(x, o, t.theta + kPi / 2);
            }
            if (t.right)
                phi = t.theta - kPi;
            else
                align = 2;
        }
    } else if (placement == 4) {
        align = 3;
        phi = t.theta + (t.right ? kPi : 0.0);
        if (withOffset) {
            // An asked position is replaced by the middle of P and Q; d only decides the side.
            x = {(t.p.x + t.q.x) / 2, (t.p.y + t.q.y) / 2, 0.0};
            double delta3 = dir(t.q, d) - dir(t.q, t.p);
            // The half turn for `right` swaps the sides as seen from phi, so the test is swapped
            // too. The text stays on d's side, and its height is added where its top faces the
            // line.
            if ((delta3 < 0) != t.right) {
                o += h;
                move(x, o, phi - kPi / 2);
            } else {
                move(x, o, phi + kPi / 2);
            }
        }
    } else {
        if (t.kind == 2 && t.right) phi += kPi;
        // The shift uses phi before the next line turns it across the line. For kind 3 at theta 0
        // with alignment 2 and offset 2, x moves from (0, 0) to (0, 2), where the text then ends.
        if (withOffset) move(x, o, align == 1 ? phi - kPi / 2 : phi + kPi / 2);
        if (t.kind != 2) phi = t.theta - kPi / 2;
    }

    // Stays null when the text is left out; the symbol step still runs and tests it.
    DBText* made = nullptr;
    if (t.optText && cmdlib_identifyAt(ctx, x.x, x.y) != 0)
        SYSmessageEx(ctx, kSection, 30, MSG_REPORT);
    else
        made = DBaddText(t.object, t.key, x.x, x.y, 0.0, static_cast<float>(phi), 0.0f, t.dka, t.font, t.size, 0.0,
                         text.c_str(), nullptr, 0, align);

    // The end-measure symbol: a longer text takes a later entry of the list.
    int n = t.symbols ? static_cast<int>(t.symbols->size()) : 0;
    if (n == 0) return;
    int length = static_cast<int>(text.size());
    // A list of three gives its first entry for one character, the second for two and the last for
    // three or more.
    int number = n == 1 ? (*t.symbols)[0] : (*t.symbols)[std::min(std::max(length, 1), n) - 1];
    bool place;
    if (t.symbolMode == 0)
        place = false;
    else if (t.symbolMode == 1)
        place = true;
    else if (t.symbolMode == 3)
        place = placement == 2 || placement == 3;
    else {
        char* question = SYSmessageString(kSection, 10, 1);
        // Only the answer 1 places the symbol.
        place = IOyesNo3(ctx, question ? question : "", 1, 0, "div", 664, 0) == 1;
        Free(question);
    }
    if (!place || number == 0) return;
    if (align == 2) {
        // The computed length is scaled by the text height and 1/256: 512 at height 3 gives 6 plan
        // units.
        double l = DBcalculateTextLen(DBsegmentFromID(ctx, 0xfffc), text.c_str(), 0) * t.size * 0.00001 * scale *
                   0.00390625;
        DimPoint at = x;
        // Alignment 2 ends the text at `x`, so going back by its length finds its start, where the
        // symbol belongs.
        move(at, -l, phi);
        DBaddSymbol(t.object, number, at.x, at.y, 0.0, static_cast<float>(phi), 1.0f);
        if (made) {
            TextSettings ts{};
            DBreturnTextSettings(made, &ts, 1);
            ts.x = at.x;
            ts.y = at.y;
            // Replaces the alignment in the low three bits with 1 and keeps the others: 0x12
            // becomes 0x11. With the position moved to the start as well, the text stays where it
            // was but now shares its anchor with the symbol.
            ts.mode = static_cast<uint16_t>((ts.mode & ~7u) | 1u);
            DBmodifyTextSettings(made, 0x220, &ts, 1);
        }
    } else {
        DBaddSymbol(t.object, number, x.x, x.y, 0.0, static_cast<float>(phi), 1.0f);
    }
}
