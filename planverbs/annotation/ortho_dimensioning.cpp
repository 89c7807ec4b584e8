// OrthogonalDimensioning: a base line (chainage line) from an origin O to an end E, and for every point the
// user then gives its perpendicular to the base line with a right-angle symbol at the foot, measure symbols
// and the texts of chainage (distance of the foot from O plus a start value) and ordinate. Points can also be
// dropped onto the base line, measured along the current ordinate, or marked as a new origin; typed "a,b"
// gives a point by chainage and ordinate, ",d" one along the current ordinate.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/anno_common.h"
#include "annotation/dim_ortho.h"
#include "edit.h"
#include "support/args.h"
#include "support/raba/markers.h"

namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr const char* kSection = "DIV";

// The defaults make a fresh Input a break-off, so a read that yields neither position nor text
// needs no extra handling. For a Point, status is the way 1 to 4 in which it was given. Some
// callers test status instead of kind, because values beyond 4 also mean something to them.
struct Input {
    enum Kind { Point, Text, Break } kind = Break;
    int status = kDimBreak;
    DimPoint p;
    std::string text;
};

// One input: a position with its way, a typed text when `allowText`, or a break-off.
Input readInput(WorkFile* ctx, bool allowText) {
    Input in;
    char buffer[101] = "";
    double x = 0, y = 0;
    // Without allowText no buffer is passed, so a Text result then carries an empty string. Bit 1
    // of the result counts as a position only together with a status from 1 to 4; anything else
    // can still turn out to be text through bit 0x10.
    int got = allowText ? SYSgetCoordinate(ctx, &in.status, &x, &y, 0x80000013u, buffer, 100, 0)
                        : SYSgetCoordinate(ctx, &in.status, &x, &y, 0x80000003u, 0);
    if ((got & 1) && in.status >= 1 && in.status <= 4) {
        in.kind = Input::Point;
        in.p = {x, y, 0.0};
    } else if (got & 0x10) {
        in.kind = Input::Text;
        in.text = buffer;
    }
    return in;
}

// Polar step from p: a negative length goes backwards, which the overhang of the ordinate lines
// relies on. The height is always set to 0.
DimPoint along(const DimPoint& p, double length, double angle) {
    return {p.x + length * std::cos(angle), p.y + length * std::sin(angle), 0.0};
}

double dir(const DimPoint& a, const DimPoint& b) {
    return GEOangle(a.x, a.y, b.x, b.y);
}

// fmod keeps the sign of its first argument, so a negative rest gets one full turn added: -90
// degrees becomes 270, 450 becomes 90. The comparisons with kPi further down need this range.
double normalised(double a) {
    a = std::fmod(a, 2 * kPi);
    return a < 0 ? a + 2 * kPi : a;
}

// The parameter t is dropped, so nothing here tells the caller whether the foot lies between a and
// b or beyond them.
DimPoint foot(const DimPoint& p, const DimPoint& a, const DimPoint& b) {
    DimPoint f;
    double t;
    GEOperpendicularToLine(p.x, p.y, a.x, a.y, b.x, b.y, &f.x, &f.y, &t);
    return f;
}

// The crossing of the line a-b with the line through p in direction h; the foot when they are parallel.
DimPoint alongDirection(const DimPoint& p, const DimPoint& a, const DimPoint& b, double h) {
    DimPoint f;
    double t1, t2;
    if (GEOintersectStraightStraight(a.x, a.y, b.x, b.y, p.x, p.y, p.x + std::cos(h), p.y + std::sin(h), &f.x, &f.y,
                                     &t1, &t2))
        return f;
    return foot(p, a, b);
}

// The whole text must be one number, with blanks allowed after it: "12.5 " is taken, "12x" is not.
// value is overwritten even when the result is false, so callers may use it only after a true.
bool parseNumber(const std::string& text, double& value) {
    const char* s = text.c_str();
    char* end = nullptr;
    value = std::strtod(s, &end);
    if (end == s) return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end == '\0';
}

// The side of p against the base line, with the line's direction taken modulo half a turn, so that the
// sign tells the same side for both directions of one line.
double sideOf(const DimPoint& p, const DimPoint& f, double alpha) {
    // This is the cross product of the line's direction and the way from f to p, positive on the
    // left of the reduced direction. With alpha 0 and p above the line it is positive; with alpha
    // at half a turn the reduced angle is 0 again, so the same p keeps its sign.
    double a = std::fmod(alpha, kPi);
    return std::cos(a) * (p.y - f.y) - std::sin(a) * (p.x - f.x);
}

// Holds what the drawing steps share, so that they name only number, place and angle. It owns
// neither the file nor the object.
struct Run {
    WorkFile* ctx;
    DBObject* object;
    bool optsym;
    // Number 0 stands for "no symbol" and gives null, as does a spot where OPTSYM finds a symbol
    // already and useOpt is set. Callers that go on to change the symbol must therefore test the
    // result.
    DBSymbol* place(int number, const DimPoint& p, double angle, bool useOpt) const {
        if (number == 0) return nullptr;
        if (useOpt && optsym && cmdlib_identifySymbol(ctx, p.x, p.y, 0) != 0) return nullptr;
        return DBaddSymbol(object, number, p.x, p.y, 0.0, static_cast<float>(angle), 1.0f);
    }
    DBString* line(int key, const DimPoint& a, const DimPoint& b) const {
        return dim_addLine(object, key, a, b);
    }
};

// Reads whole numbers separated by commas or blanks and stops at the first thing that is not one:
// "5,6 7x8" gives 5, 6 and 7. A null text gives an empty list, and at most 99 numbers are taken.
std::vector<int> numberList(const char* text) {
    std::vector<int> list;
    const char* p = text;
    while (p && *p && list.size() < 99) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) break;
        list.push_back(static_cast<int>(v));
        p = end;
        while (*p == ',' || *p == ' ')
            ++p;
    }
    return list;
}
} // namespace

// The switches are read first, then the base line is settled in one of three ways: from an
// existing line (OLD), in the direction of the horizon (ABS_Angle), or from picked points. Only
// then does the transaction open and drawing begin, so breaking off earlier leaves no new elements
// in the object. The point loop works on the fixed base line until the input ends. The result is 0
// after a full run or the help, otherwise 1.
TERVALO_EXPORT CommandResult OrthogonalDimensioning(int argc, char** argv, WorkFile* ctx) {
    double h = dim_referenceAngle(ctx);
    // The args_take calls receive the count by address together with the word array, so they work
    // on a copy of the pointer list with its own closing null. The strings themselves are still
    // those of argv.
    std::vector<char*> words(argv, argv + argc);
    words.push_back(nullptr);
    int n = argc;
    char** w = words.data();
    bool optsym = SYShasSwitch(n, w, "OPTSYM"), optText = SYShasSwitch(n, w, "OPTTEXT"), old = SYShasSwitch(n, w, "OLD");
    int underline = 2, ordUnderline = 3, tdka = 0;
    // A result of 0 or less covers both a missing switch and an unusable value, so the default is
    // set again in either case.
    if (SYShasValueSwitchInt(n, w, "UNDERLINE", &underline) <= 0) underline = 2;
    if (SYShasValueSwitchInt(n, w, "ORD_UNDERLINE", &ordUnderline) <= 0) ordUnderline = 3;
    if (SYShasValueSwitchInt(n, w, "TDKA", &tdka) <= 0) tdka = 0;
    dim_resetPlaceholders();
    if (SYShasSwitch(n, w, "HELP")) {
        SYSmessageEx(ctx, kSection, 1, anno_helpStyle(ctx));
        return 0;
    }
    DBObject* object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    // The old value is read before STARTCLS changes the variable, so that finish can put it back.
    int modeRpt = DBgetVariableLong(ctx, "ModeRPT", 0, 8);
    if (SYShasSwitch(n, w, "STARTCLS")) DBsetVariableLong(ctx, "ModeRPT", 1, 8);
    bool inTransaction = false;
    // Each return from here on has to go through finish: it closes the transaction if one was
    // started and restores ModeRPT as 0 or 1. A plain return would leave the changed mode behind.
    auto finish = [&](CommandResult r) {
        if (inTransaction) DBtransactionEnd(ctx);
        DBsetVariableLong(ctx, "ModeRPT", modeRpt ? 1 : 0, 8);
        return r;
    };

    // s is the number from which the default symbols are counted. It comes from SYM/, else from
    // NAM/, else from a typed answer, where atoi turns anything that is not a number into 0.
    int s = 0;
    if (!args_takeInt(&n, w, "SYM/", &s, 0) && !args_takeInt(&n, w, "NAM/", &s, 0)) {
        char line[302];
        IOnextAnswerKind(ctx, "number");
        dim_askLine(ctx, "Dimensioning", 1, line, sizeof line);
        s = std::atoi(line);
    }
    int dky = 10, odky, tdky;
    // Whether DKY was given is kept apart from its value, because OLD looks for the base line by
    // its key only when the user named one. Ordinates and texts default to the next two keys: 10
    // leads to 11 and 12.
    bool dkyGiven = SYShasValueSwitchInt(n, w, "DKY", &dky) > 0;
    if (!dkyGiven) dky = DBgetVariableLong(ctx, "DKY", 10, 8);
    if (SYShasValueSwitchInt(n, w, "ODKY", &odky) <= 0) odky = dky + 1;
    if (SYShasValueSwitchInt(n, w, "TDKY", &tdky) <= 0) tdky = dky + 2;
    double txi = DBgetVariableDouble(ctx, "TXI", 500.0, 8);
    args_takeDouble(&n, w, "TXI/", &txi, txi);
    int decimals = DBgetVariableLong(ctx, "STELLEN", 2, 8);
    args_takeInt(&n, w, "STELLEN/", &decimals, decimals);
    int textMode = SYShasSwitch(n, w, "SWAPTEXT") ? 2 : SYShasSwitch(n, w, "AUTOTEXT") ? 1 : 0;
    bool textOnRight = SYShasSwitch(n, w, "TEXTONRIGHT"), autoPos = SYShasSwitch(n, w, "AUTOPOS");
    double rExt = 0, rMeasure = 0, rRight = 0;
    args_takeDouble(&n, w, "RVERLAENGERUNGSSYMBOL/", &rExt, 0.0);
    args_takeDouble(&n, w, "RMASSSYMBOL/", &rMeasure, 0.0);
    args_takeDouble(&n, w, "RRECHTWINKELSYMBOL/", &rRight, 0.0);
    int txm = DBgetVariableLong(ctx, "TXM", 1, 8);
    SYShasValueSwitchInt(n, w, "TXM", &txm);
    double scale = DBgetTextScale(object);
    // Turns a paper length in 1/100 mm into a length in the plan: at scale 500 the factor is
    // 0.005, so ABSTAND/200 becomes 1.0. The default of 100000 / scale cancels the factor and
    // comes to 1.0 at any positive scale.
    double f = scale * 0.00001;
    double abstand = 0, ueberstand = 0;
    args_takeDouble(&n, w, "ABSTAND/", &abstand, scale > 0 ? 100000.0 / scale : 0.0);
    args_takeDouble(&n, w, "UEBERSTAND/", &ueberstand, 0.0);
    abstand *= f;
    ueberstand *= f;
    int autoMode = 1;
    if (SYShasValueSwitchInt(n, w, "AUTOMODE", &autoMode) <= 0) autoMode = 1;
    // With s = 10 the origin gets symbol 9, measure and foot 10, the right angle 11, the end list
    // 12 and the extension 13. With s = 1 the origin number is 0, and place then draws none.
    int originSymbol = s - 1, measureSymbol = s, footSymbol = s, rightSymbol = s + 1, extensionSymbol = s + 3;
    args_takeInt(&n, w, "NMASSSYMBOL/", &measureSymbol, s);
    args_takeInt(&n, w, "NUNTERMASSSYMBOL/", &footSymbol, s);
    args_takeInt(&n, w, "NRECHTWINKELSYMBOL/", &rightSymbol, s + 1);
    args_takeInt(&n, w, "NVERLAENGERUNGSSYMBOL/", &extensionSymbol, s + 3);
    std::vector<int> endSymbols{s + 2};
    if (const char* list = SYShasValueSwitchText(n, w, "NENDMASSSYMBOL")) endSymbols = numberList(list);
    bool between = SYShasSwitch(n, w, "BETWEEN"), noExtension = SYShasSwitch(n, w, "NOVERLAENGERUNG");
    bool rubber = SYShasSwitch(n, w, "RUBBERBAND"), absAngle = SYShasSwitch(n, w, "ABS_Angle");
    bool ordAngle = SYShasSwitch(n, w, "ORD_Angle"), optLine = SYShasSwitch(n, w, "OPTLINE");

    // The base line O-E and its direction alpha.
    DimPoint o, e;
    double alpha = 0.0, start = 0.0;
    std::vector<std::pair<DimPoint, DimPoint>> auxiliary;
    if (old) {
        DBString* only = nullptr;
        int count = 0;
        // Without a given DKY the loop starts at null, count stays 0 and the user has to pick both
        // ends. The same happens when several lines carry the key, since none of them is then the
        // obvious base line.
        for (DBString* str = dkyGiven ? DBfirstStringElementOfObject(object) : nullptr; str;
             str = DBnextStringElementOfObject(str)) {
            StringSettings ss{};
            if (DBreturnStringSettings(str, &ss, 1) == 0 && ss.dky == dky) {
                ++count;
                only = str;
            }
        }
        // The empty branch is meant: the condition itself has already filled o and e. The test for
        // exactly one match comes first because only is null without one.
        if (count == 1 && anno_pointXY(DBfirstPointOfString(only), o.x, o.y) &&
            anno_pointXY(DBlastPointOfString(only), e.x, e.y)) {
        } else {
            // Picking is narrowed to this one object for the two prompts. Both ways out must
            // restore the saved selection and free it.
            DBObject** saved = DBsaveSelection(ctx);
            DBselectObjectsByObjectlist(ctx, SEL_NEW, &object, 1);
            DBPoint* picked[2] = {nullptr, nullptr};
            for (int i = 0; i < 2; ++i) {
                SYSmessageShow(ctx, kSection, 102 + i);
                double x = 0, y = 0;
                if (SYSidentifyCoordinate(ctx, &x, &y, &picked[i], 0x1e2, 1, 1, 1, 1) != 1 || !picked[i]) {
                    DBrestoreSelection(ctx, saved);
                    Free(saved);
                    DBsetOpenObject(ctx, object);
                    return finish(1);
                }
            }
            DBrestoreSelection(ctx, saved);
            Free(saved);
            DBElement* owner = DBownerOfPoint(picked[0]);
            // Drawing continues in the object that owns the first picked point, so object may
            // change here, before anything is drawn.
            if (DBObject* ownerObject = owner ? DBownerOfElement(owner) : nullptr) object = ownerObject;
            DBsetOpenObject(ctx, object);
            anno_pointXY(picked[0], o.x, o.y);
            anno_pointXY(picked[1], e.x, e.y);
        }
        alpha = dir(o, e);
    } else if (absAngle) {
        alpha = DBgetHorizont(ctx);
        SYSmessageShow(ctx, kSection, 201);
        Input a = readInput(ctx, false);
        if (a.kind != Input::Point) return finish(1);
        Input a2;
        // After a first position of status 1 a second one may follow, whose foot becomes the
        // origin. Breaking off that prompt leaves a2 as Break, and the first position itself stays
        // the origin; typed text only repeats the prompt.
        if (a.status == 1) {
            do {
                SYSmessageShow(ctx, kSection, 202);
                a2 = readInput(ctx, false);
            } while (a2.kind == Input::Text);
        }
        SYSmessageShow(ctx, kSection, 3);
        Input end = readInput(ctx, true);
        o = a.p;
        DimPoint b = along(o, 1.0, alpha);
        // An auxiliary line from a given point across the base line to its foot and the overhang beyond.
        auto across = [&](const DimPoint& p) {
            DimPoint ft = foot(p, o, b);
            double side = sideOf(p, ft, alpha);
            // sideOf works with the direction modulo half a turn, so its sign has to be read the
            // other way round once alpha reaches kPi. Example: alpha = kPi and p above the line
            // give a positive side, phi = kPi / 2, and the line runs at 270 degrees, down to the
            // base line.
            double phi = alpha < kPi ? (side <= 0 ? kPi / 2 : -kPi / 2) : (side <= 0 ? -kPi / 2 : kPi / 2);
            // The line is only noted here, because the transaction is not open yet; it is drawn
            // once the object has been prepared.
            auxiliary.push_back({p, along(p, GEOdistance(p.x, p.y, ft.x, ft.y) + ueberstand, alpha + phi)});
            return ft;
        };
        if (a2.kind == Input::Point) {
            o = across(a2.p);
            // b must move along with o. If the new origin fell on the old b, the two points would
            // no longer define a direction.
            b = along(o, 1.0, alpha);
        }
        double length;
        if (end.kind == Input::Point && (end.status == 1 || end.status == 3))
            e = across(end.p);
        else if (end.kind == Input::Point)
            e = ordAngle && h != 0.0 ? alongDirection(end.p, o, b, h) : foot(end.p, o, b);
        else if (end.kind == Input::Text && parseNumber(end.text, length))
            e = along(o, length, alpha);
        else
            return finish(1);
    } else {
        Input a;
        // Typing "O 12.5" sets the start value of the chainage to 12.5 and asks for the first
        // point again; other text leaves the loop and ends the command. The rubber band is started
        // anew on each turn, so it has to be stopped right after the read.
        for (;;) {
            SYSmessageShow(ctx, kSection, between || noExtension ? 2 : 4);
            RubberBand* moving = nullptr;
            if (rubber && !ordAngle) {
                DBPointElement* marker = DBnewDisplayMarker(ctx, 0.0, 0.0, 0x37d9);
                DBItem* item = marker;
                if (marker) moving = DBrubberbandMoveStart(ctx, &item, 1, 1, 0.0, 0.0);
            }
            a = readInput(ctx, true);
            if (moving) DBrubberbandMoveStop(ctx, moving, 1);
            if (a.kind == Input::Text && !ordAngle && a.text.size() > 1 &&
                (a.text[0] == 'O' || a.text[0] == 'o') && a.text[1] == ' ') {
                start = std::atof(a.text.c_str() + 2);
                continue;
            }
            break;
        }
        if (a.kind != Input::Point) return finish(1);
        SYSmessageShow(ctx, kSection, between ? 4 : noExtension ? 22 : 2);
        RubberBand* lineBand = nullptr;
        if (rubber && !ordAngle) {
            DBString* band = DBnewDisplayStringColored(ctx, 6, 0xff00, 0, 0);
            const double xyz[3] = {a.p.x, a.p.y, 0.0};
            // The band's two points start at the same place; only the last one is handed to the
            // rubber band, so the line stretches from the first point to the cursor.
            if (band && DBaddPointExisting(band, xyz, 3, 0, 0, 0) && DBaddPointExisting(band, xyz, 1, 0, 0, 0)) {
                DBItem* last = DBlastPointOfString(band);
                lineBand = DBrubberbandMoveStart(ctx, &last, 1, 2, a.p.x, a.p.y);
            }
        }
        Input b = readInput(ctx, false);
        if (lineBand) DBrubberbandMoveStop(ctx, lineBand, 1);
        if (b.kind != Input::Point) return finish(1);
        alpha = dir(a.p, b.p);
        // With BETWEEN the origin is the first point. Otherwise the first point only gives the
        // direction, and the base line begins at the second.
        o = between ? a.p : b.p;
        if (!between) DBnewDisplayVector(ctx, a.p.x, a.p.y, b.p.x, b.p.y, 5, 1, 0, 0);
        if (noExtension) {
            // The second point is the end: the base line runs from the first point to it.
            o = a.p;
            e = b.p;
        } else {
            SYSmessageShow(ctx, kSection, 3);
            Input end = readInput(ctx, true);
            double length = 0;
            // A number is a length from the origin, and a position is brought onto the line.
            // Anything else takes the second point as the end and the first as the origin: given
            // is still b.p, which lies on the line already, so e becomes b.p.
            bool typedLength = end.kind == Input::Text && parseNumber(end.text, length);
            DimPoint given = b.p;
            if (end.kind == Input::Point)
                given = end.p;
            else if (!typedLength)
                o = a.p;
            if (typedLength)
                e = along(o, length, alpha);
            else if (ordAngle && h != 0.0)
                e = alongDirection(given, a.p, b.p, h);
            else
                e = foot(given, a.p, b.p);
        }
    }
    // Written as a negated "greater than" so that a distance that is not a number is refused too.
    if (!(GEOdistance(o.x, o.y, e.x, e.y) > 1e-9)) {
        // A base line of no length has no direction to measure along.
        SYSmessageShow(ctx, kSection, 34);
        return finish(1);
    }

    DBtransactionStartNamed(ctx, "OrthogonalDimensioning");
    // Set directly after the start, so that the failures below close the transaction through
    // finish.
    inTransaction = true;
    if (!anno_prepareObject(ctx, object)) return finish(1);
    Run run{ctx, object, optsym};
    for (auto& [from, to] : auxiliary)
        run.line(dky, from, to);
    // This is the direction actually drawn, whereas alpha is the one intended. A typed negative
    // length puts E behind O, and the two then differ by half a turn; the pass after the point
    // loop depends on that.
    double baseAngle = dir(o, e);
    if (!old && !SYShasSwitch(n, w, "NOABSZISSE")) {
        if (!(optLine && cmdlib_identifyStringPoint(o.x, o.y, e.x, e.y, ctx)) && !run.line(dky, o, e)) {
            SYSmessageEx(ctx, kSection, 31, MSG_REPORT);
            return finish(1);
        }
    }
    // The base line from here on is O-E.
    DimPoint baseEnd = e;

    if (rightSymbol != 0 && !SYShasSwitch(n, w, "NOSTARTWINKELSYMBOL")) {
        SYSmessageShow(ctx, kSection, 6);
        Input k = readInput(ctx, false);
        // Indexed by status: 1 leaves the symbol along the base line, 2 turns it by 90 degrees, 3
        // by -90 and 4 by -180. Entry 0 only fills the place.
        static const double turns[5] = {0, 0, kPi / 2, -kPi / 2, -kPi};
        if (k.status >= 1 && k.status <= 4) {
            run.place(rightSymbol, o, alpha + turns[k.status], false);
        } else if (k.status == 7) {
            DBSymbol* sym = run.place(rightSymbol, o, alpha, false);
            double turn = 0;
            // Each input but a break-off turns the symbol by another quarter. The fourth brings
            // the sum back to 0; the small margin absorbs the rounding of the added quarters. The
            // angle is built from alpha and the sum each time, not from the stored float.
            for (;;) {
                SYSmessageShow(ctx, kSection, 5);
                Input next = readInput(ctx, false);
                if (next.status == kDimBreak) break;
                turn += kPi / 2;
                if (turn >= 2 * kPi - 1e-9) turn = 0;
                if (sym) {
                    SymbolSettings ss{};
                    DBreturnSymbolSettings(sym, &ss, 1);
                    ss.angle = static_cast<float>(alpha + turn);
                    DBmodifySymbolSettings(sym, 2, &ss, 1);
                }
            }
        }
    }
    // RVERLAENGERUNGSSYMBOL/360 means no extension symbol. Any other value is added in degrees to
    // the direction from E back towards O.
    if (extensionSymbol != 0 && rExt != 360.0) run.place(extensionSymbol, e, alpha - kPi + rExt * kPi / 180, true);
    if (!SYShasSwitch(n, w, "NOURSPRUNG")) run.place(originSymbol, o, alpha, true);

    // Template for all texts of the run. It holds a pointer to endSymbols, so that list must
    // outlive the last text call.
    OrthoText base;
    base.theta = alpha;
    base.object = object;
    base.key = tdky;
    base.size = static_cast<int>(std::trunc(txi));
    base.symbols = &endSymbols;
    base.textMode = textMode;
    base.offset = abstand;
    base.decimals = decimals;
    base.font = txm;
    base.optText = optText;
    base.dka = tdka;
    // t is taken by value, so what is filled in here never reaches base or the caller's copy.
    auto text = [&](OrthoText t, int m1, int m2, const DimPoint& p, const DimPoint& q, int kind) {
        t.textMessage = m1;
        t.positionMessage = m2;
        t.p = p;
        t.q = q;
        t.kind = kind;
        dim_orthoText(ctx, t);
    };
    if (!SYShasSwitch(n, w, "NOANFANGSMASS")) {
        OrthoText t = base;
        t.textMode = 1;
        t.extra = start;
        text(t, 8, 7, o, o, 3);
    }
    if (!SYShasSwitch(n, w, "NOENDMASS")) {
        OrthoText t = base;
        t.extra = start;
        t.symbolMode = underline;
        text(t, 8, 9, e, o, 3);
    }

    // The point loop.
    bool noEndText = SYShasSwitch(n, w, "NOENDPOINTTEXT"), noBaseText = SYShasSwitch(n, w, "NOBASEPOINTTEXT");
    bool zeroText = SYShasSwitch(n, w, "ORD_ZEROTEXT"), autoRight = SYShasSwitch(n, w, "AUTORECHTWINKELSYMBOL");
    bool hasOrdinate = false;
    DimPoint ordM, ordF;
    double omega = 0.0;
    // Unit vector to the right of the base line. With O at (0, 0) and alpha 0, a typed "10,3" has
    // its foot at (10, 0) and its point at (10, -3); a negative ordinate lies on the left.
    const DimPoint normal = {std::sin(alpha), -std::cos(alpha), 0.0};
    // An empty line, a failed read or a break-off ends the loop, while input that cannot be used
    // just prompts again.
    for (;;) {
        SYSmessageShow(ctx, kSection, 11);
        char buffer[101] = "";
        if (IOgetText(ctx, buffer, sizeof buffer) < 0) break;
        std::string line = buffer;
        while (!line.empty() && (line[0] == ' ' || line[0] == '\t'))
            line.erase(0, 1);
        if (line.empty()) break;
        int status = 0;
        DimPoint m, fNumeric;
        bool numeric = false;
        // Only a line starting with a digit, a minus or a comma is read as numbers. A lone "5" has
        // no second value and is passed over.
        if (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '-' || line[0] == ',') {
            numeric = true;
            double a = 0, b = 0;
            if (line[0] == ',') {
                if (!parseNumber(line.substr(1), b)) continue;
                status = 1;
                // Measured from the foot of the current ordinate towards its point. Without an
                // ordinate m stays unset, and the branch for status 1 rejects the input before
                // using it.
                if (hasOrdinate) m = along(ordF, b, dir(ordF, ordM));
            } else if (std::sscanf(line.c_str(), "%lf,%lf", &a, &b) == 2) {
                fNumeric = along(o, a, alpha);
                // With ordinate 0 the point is its own foot and there is no direction from one to
                // the other, so it is treated as a point on the base line.
                if (b == 0) {
                    status = 2;
                    m = fNumeric;
                } else {
                    status = 3;
                    m = {fNumeric.x + b * normal.x, fNumeric.y + b * normal.y, 0.0};
                }
            } else {
                continue;
            }
        } else {
            int kind = 0;
            double x = 0, y = 0;
            if (DBconvertToCoordinates(ctx, line.c_str(), &kind, &x, &y) != 0) continue;
            if (kind == kDimBreak) break;
            if (kind < 1 || kind > 4) continue;
            status = kind;
            m = {x, y, 0.0};
        }
        if (status == 1) {
            if (!hasOrdinate) {
                SYSmessageShow(ctx, kSection, 20);
                continue;
            }
            DimPoint g = numeric ? m : foot(m, ordF, ordM);
            run.place(measureSymbol, g, rMeasure * kPi / 180 + omega, true);
            OrthoText t = base;
            t.theta = omega;
            t.right = normalised(omega - alpha) > kPi;
            text(t, 15, 18, g, ordF, 3);
        } else if (status == 2) {
            DimPoint ft = numeric ? fNumeric : foot(m, o, baseEnd);
            run.place(footSymbol, ft, alpha - kPi / 2, true);
            OrthoText t = base;
            t.right = textOnRight;
            t.extra = start;
            text(t, 21, 19, ft, o, 3);
        } else if (status == 3) {
            DimPoint ft;
            // Normally the ordinate's direction runs from the foot to the point. With ORD_Angle
            // and a reference angle other than 0 the foot is found along h, yet symbols and texts
            // are set at right angles to the base line.
            if (!ordAngle || h == 0.0) {
                ft = numeric ? fNumeric : foot(m, o, baseEnd);
                omega = dir(ft, m);
            } else {
                ft = numeric ? fNumeric : alongDirection(m, o, baseEnd, h);
                omega = alpha - kPi / 2;
            }
            // These values and omega stay current until the next ordinate; later input of status 1
            // is measured against them.
            hasOrdinate = true;
            ordM = m;
            ordF = ft;
            // The negative length carries the line past the foot, away from the point: from (10,
            // -3) with foot (10, 0) and an overhang of 0.5 it ends at (10, 0.5).
            if (!(optLine && cmdlib_identifyStringPoint(m.x, m.y, ft.x, ft.y, ctx)))
                run.line(odky, m, ueberstand != 0.0 ? along(ft, -ueberstand, dir(ft, m)) : ft);
            double rightAngle = rRight * kPi / 180 + omega;
            if (autoRight && GEOpointStraightOrientation(m.x, m.y, o.x, o.y, baseEnd.x, baseEnd.y) == 2)
                rightAngle -= kPi / 2;
            run.place(rightSymbol, ft, rightAngle, false);
            run.place(measureSymbol, m, rMeasure * kPi / 180 + omega, true);
            // Below kPi the ordinate lies left of the base line, above it right: a point to the
            // right gives -90 degrees, normalised to 270.
            double delta = normalised(omega - alpha);
            if (!noEndText) {
                OrthoText t = base;
                t.theta = omega;
                t.right = delta < kPi;
                t.symbolMode = ordUnderline;
                text(t, 13, 16, m, ft, autoMode);
            }
            if (!noBaseText) {
                OrthoText t = base;
                // The ordinate line may run past the foot by the overhang, so the text is moved
                // out by the same amount.
                t.offset = abstand + ueberstand;
                t.right = autoPos && delta < kPi;
                t.extra = start;
                text(t, 14, 17, ft, o, 3);
            }
            if (zeroText) {
                OrthoText t = base;
                t.theta = omega;
                t.textMode = 1;
                text(t, 8, 7, ft, ft, 3);
            }
        } else if (status == 4) {
            // Only the symbol is set; o stays as it is, and later chainages still count from the
            // first origin.
            run.place(originSymbol, foot(m, o, baseEnd), alpha, false);
        }
    }

    // The difference is in radians and is cut to a whole number, so deviations below 1 do not
    // count, while half a turn gives 3 and starts the pass. Texts and symbols are then turned by
    // kPi.
    if (absAngle && std::trunc(DBgetHorizont(ctx) - baseAngle) != 0) {
        double horizon = DBgetHorizont(ctx);
        for (DBText* t = DBfirstTextElementOfObject(object); t; t = DBnextTextElementOfObject(t)) {
            DBsetOpen(ctx, t);
            TextSettings ts{};
            DBreturnTextSettings(t, &ts, 1);
            ts.angle = static_cast<float>(ts.angle + kPi);
            DBmodifyTextSettings(t, 0x40, &ts, 1);
        }
        for (DBSymbol* y = DBfirstSymbolElementOfObject(object); y; y = DBnextSymbolElementOfObject(y)) {
            DBsetOpen(ctx, y);
            SymbolSettings ss{};
            DBreturnSymbolSettings(y, &ss, 1);
            // Symbol 324 is set to the horizon itself instead of being turned from its present
            // angle.
            ss.angle = static_cast<float>(ss.number == 324 ? horizon : ss.angle + kPi);
            DBmodifySymbolSettings(y, 2, &ss, 1);
        }
    }
    if ((absAngle || ordAngle) && SYShasSwitch(n, w, "Komma")) {
        for (DBText* t = DBfirstTextElementOfObject(object); t; t = DBnextTextElementOfObject(t)) {
            DBsetOpen(ctx, t);
            char* content = DBreturnTextString(t);
            if (content && std::strchr(content, '.')) {
                // A comma takes the same room as the dot, so the text can be changed in place.
                // Texts without a dot are not written back, but content is freed in either case.
                for (char* q = content; *q; ++q)
                    if (*q == '.') *q = ',';
                DBmodifyTextString(t, content);
            }
            Free(content);
        }
    }
    return finish(0);
}
