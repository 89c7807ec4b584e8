// SpanDimensioning: the span between two picked points dimensioned directly: the dimension line from the
// first to the second point, end symbols, and the length as a text with or without the unit; a generated
// text that lies on the line cuts a gap into it.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "annotation/anno_common.h"
#include "annotation/dim_common.h"
#include "edit.h"
#include "support/args.h"
#include "support/raba/markers.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kSection = "Dimensioning";

DimPoint along(const DimPoint& p, double length, double angle) {
    return {p.x + length * std::cos(angle), p.y + length * std::sin(angle), 0.0};
}

// Where a text of height h and length lt, referenced at p by code r, meets the span p1-p2 of direction a:
// 0 it does not reach the span's height, 1 it begins on the span (q1 its start) and runs beyond its end,
// 2 it ends on the span, 3 it lies inside (q1 and q2 its ends), 4 it lies beside the span or covers all of it.
int dim_textGap(const DimPoint& p1, const DimPoint& p2, double a, const DimPoint& p, double h, double lt, int r,
                DimPoint* q1, DimPoint* q2) {
    double span = GEOdistance(p1.x, p1.y, p2.x, p2.y);
    double beta = GEOangle(p1.x, p1.y, p.x, p.y), d = GEOdistance(p1.x, p1.y, p.x, p.y);
    // The reference is turned about p1 by the span's direction, so that the span lies level. From
    // here on height is a comparison in y and position along the span one in x.
    DimPoint turned = {p1.x + d * std::cos(beta - a), p1.y + d * std::sin(beta - a), 0.0};
    // Code 1 references the text at its left end, 2 at its right end and 3 at its centre: with x =
    // 5 and a length of 4 the text starts at 5, 1 or 3.
    double left = r == 3 ? turned.x - lt / 2 : r == 2 ? turned.x - lt : turned.x;
    // The text reaches from its reference up to h above it. Text standing above the line, which is
    // the default placement for a positive TXH, leaves here with 0 and cuts no gap.
    if (p1.y < turned.y || turned.y + h < p1.y) return 0;
    double end = p1.x + span;
    if (p1.x <= left && left <= end) {
        // Ends are found in the level position but returned as points on the real span, by walking
        // from p1 in direction a. With p1 at 0, a span of 10 and a text from 3 to 7, q1 lies 3 and
        // q2 lies 7 along the span and the result is 3.
        if (q1) *q1 = along(p1, left - p1.x, a);
        if (left + lt <= end) {
            if (q2) *q2 = along(p1, left + lt - p1.x, a);
            return 3;
        }
        return 1;
    }
    if (p1.x <= left + lt && left + lt <= end) {
        if (q1) *q1 = along(p1, left + lt - p1.x, a);
        return 2;
    }
    return 4;
}

// The shift, in text lengths along the line, that moves a text's reference from code r to code t.
double referenceShift(int t, int r) {
    // Rows are the wanted code, columns the present one. From centre (3) to left (1) the factor is
    // -0.5: the left end lies half a text length before the centre. Codes outside 1 to 3 move
    // nothing.
    static const double k[3][3] = {{0, -1, -0.5}, {1, 0, 0.5}, {0.5, -0.5, 0}};
    if (t < 1 || t > 3 || r < 1 || r > 3) return 0;
    return k[t - 1][r - 1];
}

void endSymbol(WorkFile* ctx, DBObject* object, int number, const DimPoint& p, double angle, bool optsym) {
    // With optsym a symbol already found at this place is kept and no second one is put on top.
    if (optsym && cmdlib_identifySymbol(ctx, p.x, p.y, 0) != 0) return;
    DBaddSymbol(object, number, p.x, p.y, 0.0, static_cast<float>(angle), 1.0f);
}
} // namespace

// All switches and points are gathered first, apart from the text position; then one transaction
// creates text, line and symbols. Breaking off at either of the two points ends with 0 and leaves
// nothing in the object.
TERVALO_EXPORT CommandResult SpanDimensioning(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SpanDimensioning", 1, anno_helpStyle(ctx));
        return 0;
    }
    // The args_take functions get the count by address and may shorten the list, so they work on a
    // copy and the caller's argv stays whole. The closing null keeps the usual form of an argument
    // vector.
    std::vector<char*> words(argv, argv + argc);
    words.push_back(nullptr);
    int n = argc;
    char** w = words.data();
    bool optsym = SYShasSwitch(n, w, "OPTSYM"), pos = SYShasSwitch(n, w, "POS"), out = SYShasSwitch(n, w, "OUT");
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    if (!DBownerOfObject(object)) {
        SYSerrorMessage(ctx, 101);
        return 1;
    }
    int txm = 0, tdka = 0;
    if (SYShasValueSwitchInt(n, w, "TXM", &txm) <= 0) txm = DBgetVariableLong(ctx, "TXM", 1, 8);
    if (SYShasValueSwitchInt(n, w, "TDKA", &tdka) <= 0) tdka = 0;
    bool gen = SYShasSwitch(n, w, "GEN");
    DBSegment* metrics = DBsegmentFromID(ctx, 0xfffc);
    // The metrics segment is needed to measure the text, so its absence matters only with GEN.
    if (gen && !metrics) {
        SYSmessageShow(ctx, kSection, 18);
        return 1;
    }
    bool noUnit = SYShasSwitch(n, w, "NOUNIT"), rubber = SYShasSwitch(n, w, "RUBBERBAND");
    int sym = 0;
    if (!args_takeInt(&n, w, "SYM/", &sym, 0)) {
        char line[302];
        IOnextAnswerKind(ctx, "number");
        dim_askLine(ctx, kSection, 1, line, sizeof line);
        // An answer that is no number becomes 0, and symbols are drawn only for numbers above 0.
        sym = std::atoi(line);
    }
    int16_t dky = 0;
    args_takeShort(&n, w, "DKY/", &dky, static_cast<int16_t>(DBgetVariableLong(ctx, "DKY", 0, 8)));
    int tdky = dky;
    if (SYShasValueSwitchInt(n, w, "TDKY", &tdky) <= 0) tdky = dky;

    DimPoint p1, p2;
    if (dim_askPoint(ctx, kSection, 2, p1) == kDimBreak) return 0;
    RubberBand* band = nullptr;
    DBString* bandString = nullptr;
    if (rubber) {
        // The temporary string starts with both points at p1; the last one follows the cursor
        // while the second point is picked.
        bandString = DBnewDisplayStringColored(ctx, 6, 0xff00, 0, 0);
        const double xyz[3] = {p1.x, p1.y, 0.0};
        if (bandString && DBaddPointExisting(bandString, xyz, 3, 0, 0, 0) &&
            DBaddPointExisting(bandString, xyz, 1, 0, 0, 0)) {
            DBItem* moving = DBlastPointOfString(bandString);
            band = DBrubberbandMoveStart(ctx, &moving, 1, 2, p1.x, p1.y);
        }
        IOwprintf(DBgetIOpipes(ctx), " Gummi %f %f\n", p1.x, p1.y);
    }
    int status2 = dim_askPoint(ctx, kSection, 3, p2);
    // The movement is stopped before the string is deleted, because it still holds that string's
    // last point. Both happen before the break is tested, so breaking off leaves no temporary line
    // behind.
    if (band) DBrubberbandMoveStop(ctx, band, 1);
    if (bandString)
        if (DBObject* owner = DBownerOfElement(bandString)) DBdeleteObject(owner);
    if (status2 == kDimBreak) return 0;
    double a = GEOangle(p1.x, p1.y, p2.x, p2.y), length = GEOdistance(p1.x, p1.y, p2.x, p2.y);
    // Written as a negated comparison so that a length that is not a number is refused too.
    if (!(length > 1e-9)) {
        // Two equal points span nothing: no line, no symbols, no text.
        SYSmessageShow(ctx, kSection, 30);
        return 1;
    }
    dim_marker(ctx, p1.x, p1.y);
    dim_marker(ctx, p2.x, p2.y);
    SYSmessageShow(ctx, kSection, 8);
    IOwprintf(DBgetIOpipes(ctx), " %f m\n", length);

    double txi = DBgetVariableDouble(ctx, "TXI", 125.0, 8), txh = DBgetVariableDouble(ctx, "TXH", 125.0, 8);
    args_takeDouble(&n, w, "TXI/", &txi, txi);
    args_takeDouble(&n, w, "TXH/", &txh, txh);
    txh *= 10.0;
    int decimals = 2;
    args_takeInt(&n, w, "TYP/", &decimals, 2);
    std::string text = dim_formatValue(length, decimals, noUnit ? "" : " m");
    char* given = nullptr;
    args_takeDupText(&n, w, "TXT/", &given, "-1");
    // ASK prompts for the text, and an empty answer keeps the measured length; -1, also the
    // default, keeps it as well. Other words replace it.
    if (given && dim_beginsWith(given, "ASK")) {
        char line[302];
        dim_askLine(ctx, kSection, 20, line, sizeof line);
        if (line[0]) text = line;
    } else if (given && !dim_beginsWith(given, "-1")) {
        text = given;
    }
    std::free(given);

    // From here on, each way out has to end the transaction first.
    DBtransactionStartNamed(ctx, "SpanDimensioning");
    if (!anno_prepareObject(ctx, object)) {
        DBtransactionEnd(ctx);
        return 1;
    }
    double scale = DBgetTextScale(object);
    DimPoint p;
    double lt = 0.0;
    int r = 3;
    if (gen) {
        if (SYShasValueSwitchInt(n, w, "Refpoint", &r) <= 0) r = 3;
        double h = txi * 0.00001 * scale;
        // The text length in plan units, needed both for moving the reference and for finding the
        // gap.
        lt = DBcalculateTextLen(metrics, text.c_str(), 0) * h * (1.0 / 265.0);
        bool placed = false;
        if (pos) {
            int status3 = dim_askPoint(ctx, kSection, 19, p);
            // The answer also sets the reference: status 2 makes it the right end, 1 the left. A
            // break does not cancel the command but falls back to the default place.
            if (status3 != kDimBreak) {
                placed = true;
                if (status3 == 2) r = 2;
                if (status3 == 1) r = 1;
            }
        }
        // The default place is the middle of the span, set off at a right angle to it. With TXH
        // 125 and a scale of 1000 the offset is 1250 * 0.00001 * 1000 = 12.5.
        if (!placed) p = along(along(p1, length / 2, a), txh * 0.00001 * scale, a + kPi / 2);
        int t = 0;
        if (SYShasValueSwitchInt(n, w, "TXN", &t) > 0 && t != r) {
            if (!metrics) {
                SYSmessageShow(ctx, kSection, 22);
            } else if (t >= 1 && t <= 3) {
                // TXN changes the reference code while the text stays where it is: from 3 to 1
                // with a length of 4, p moves 2 back along the line.
                p = along(p, referenceShift(t, r) * lt, a);
                r = t;
            }
        }
        DBaddText(object, tdky, p.x, p.y, 0.0, static_cast<float>(a), 0.0f, tdka, txm, static_cast<int>(std::trunc(txi)),
                  0.0, text.c_str(), nullptr, 0, r);
    }
    DBsetTextbufferContents(ctx, text.c_str());

    DBString* dimensionLine = nullptr;
    CommandResult result = 0;
    if (!out) {
        DimPoint q1, q2;
        // Only code 3 cuts a gap. Codes 0, 1 and 2 get the whole line, and 4 gets a message and
        // neither line nor symbols.
        int code = gen ? dim_textGap(p1, p2, a, p, txi * 0.00001 * scale, lt, r, &q1, &q2) : 0;
        if (code == 4) {
            SYSmessageShow(ctx, kSection, 17);
        } else {
            if (code == 3) {
                dimensionLine = DBaddString(object, 0, dky, 0);
                const double pts[4][3] = {{p1.x, p1.y, 0}, {q1.x, q1.y, 0}, {q2.x, q2.y, 0}, {p2.x, p2.y, 0}};
                // Code 3 begins a new stretch, so one string holds both halves: for a span of 10
                // with text from 3 to 7 it draws 0 to 3, jumps, and draws 7 to 10.
                const int codes[4] = {3, 1, 3, 1};
                for (int i = 0; dimensionLine && i < 4; ++i)
                    if (!DBaddPointExisting(dimensionLine, pts[i], codes[i], 0, 0, 0)) {
                        // A half-built line is removed, and the null pointer ends the loop and
                        // leads to the error below.
                        DBdeleteElement(dimensionLine);
                        dimensionLine = nullptr;
                    }
            } else {
                dimensionLine = dim_addLine(object, dky, p1, p2);
            }
            if (!dimensionLine) {
                SYSmessageShow(ctx, kSection, 16);
                result = 1;
            } else if (sym > 0) {
                endSymbol(ctx, object, sym, p1, a, optsym);
                // Half a turn more makes the symbol at the second point face the opposite way.
                endSymbol(ctx, object, sym, p2, a + kPi, optsym);
            }
        }
    } else {
        // Without a generated text there is nothing to collide with: the end symbols are drawn.
        int code = gen ? dim_textGap(p1, p2, a, p, txi * 0.00001, lt, 3, nullptr, nullptr) : 0;
        if (code == 4) {
            SYSmessageShow(ctx, kSection, 17);
        } else if (sym > 0) {
            // With OUT no dimension line is drawn, and the symbols are taken from the next number
            // after sym.
            endSymbol(ctx, object, sym + 1, p1, a, optsym);
            endSymbol(ctx, object, sym + 1, p2, a + kPi, optsym);
        }
    }
    // The transaction is ended before the result is looked at, so a failed line closes it as well.
    DBtransactionEnd(ctx);
    if (result != 0) return result;
    DBsetOpenElement(ctx, dimensionLine);
    dim_previewString(ctx, p2.x, p2.y);
    return 0;
}
