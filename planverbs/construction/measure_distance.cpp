// ComputeDistanceOfTwoPoints: the straight distance between two positions, returned at once for four given
// coordinates, or picked with a temporary measuring line and its label, optionally chained into a running
// total. Everything drawn is display-only.
#include <cmath>
#include <cstdio>
#include <string>

#include "construction/cons_common.h"
#include "edit.h"
#include "interaction.h"
#include "support/conv/conv.h"
#include "support/raba/raba.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// Builds the printf format at run time, so decimals 3 gives "%.3lf". The answer is a heap copy
// cast into the CommandResult, because the local string ends with the function.
CommandResult distanceText(double d, int decimals) {
    char format[16];
    std::snprintf(format, sizeof format, "%s%d%s", "%.", decimals, "lf");
    // 41 characters beyond the decimals hold the whole digits, sign, point and terminator. With 3
    // decimals the buffer has 44 characters, room for 39 whole digits of a positive number;
    // snprintf cuts a longer one short.
    std::string text(static_cast<std::size_t>(decimals) + 41, '\0');
    std::snprintf(text.data(), text.size(), format, d);
    return reinterpret_cast<CommandResult>(SYSstrdup(text.c_str()));
}

// Distances as a measure gives them: in a work file of geographic degrees along geodesics on its ellipsoid,
// in metres (a distance of degrees means nothing), else in the plane.
struct Distances {
    bool geographic = false;
    double a = 0, f = 0;
    // The ellipsoid values a and f count only if the work file names a system and
    // SYSgeographicSystem answers 1. In the other cases geographic stays false and operator()
    // measures in the plane.
    explicit Distances(WorkFile* ctx) {
        std::string system = conv_workFileSystem(ctx, nullptr);
        geographic = !system.empty() && SYSgeographicSystem(system.c_str(), &a, &f) == 1;
    }
    // A geodesic result that is not finite becomes 0, so one bad pair of points cannot turn the
    // caller's running total into NaN.
    double operator()(double x1, double y1, double x2, double y2) const {
        if (!geographic) return raba_distance(x1, y1, x2, y2);
        double d = SYSgeodesicDistance(a, f, x1, y1, x2, y2);
        return std::isfinite(d) ? d : 0.0;
    }
};

// State of the piece being picked: its line, its label and the running rubber band. The command
// replaces line, and with RUBBERBAND the label, for each further piece of a chain; band is
// non-null only while a rubber band runs.
struct Measuring {
    WorkFile* ctx;
    int decimals;
    bool geographic = false; // the labels give the lengths in metres on the ellipsoid
    int labelSize = 0, width = 0;
    int labelNumber = 1;
    DBString* line = nullptr;
    DBText* label = nullptr;
    RubberBand* band = nullptr;

    // Divides view parameter 9 by parameter 8 and derives the label size and line width from it.
    // With 500 and 10, g is 50, labelSize 60 and width 10. If parameter 9 cannot be read, all
    // sizes become 0; a missing or zero parameter 8 counts as 1, which keeps the division valid.
    void sizes() {
        double p9 = 0, p8 = 1, b = 0;
        if (DBgetViewParameter(ctx, -2, 9, &p9, &b, nullptr, 0) != 0) {
            p9 = 0;
            p8 = 1;
        } else if (DBgetViewParameter(ctx, -2, 8, &p8, &b, nullptr, 0) != 0 || p8 == 0) {
            p8 = 1;
        }
        int g = static_cast<int>(p9 / p8 + 0.5);
        labelSize = static_cast<int>(1.2 * g);
        width = g / 5;
    }
    // Reads the last point's settings first and writes back with PM_COORDS only. A string without
    // a last point, or a failed read, leaves the line as it was.
    static void setEnd(DBString* s, double x, double y) {
        DBPoint* end = DBlastPointOfString(s);
        PointSettings r{};
        if (end && DBreturnPointSettings(end, &r, 1) == 0) {
            r.x = x;
            r.y = y;
            DBmodifyPointSettings(end, PM_COORDS, &r, 1);
        }
    }
    // The command uses 0xff00 for the piece still being picked and 0xff for a measured one. A null
    // string is ignored.
    static void colour(DBString* s, int value, int w) {
        StringSettings r{};
        if (!s || DBreturnStringSettings(s, &r, 1) != 0) return;
        r.lineColour.active = -1;
        r.lineColour.value = value;
        r.lineColour.size = static_cast<int16_t>(w);
        DBmodifyStringSettings(s, STM_DISPLAY, &r, 1);
    }
    static void textColour(DBText* t, int value, int w) {
        TextSettings r{};
        if (!t || DBreturnTextSettings(t, &r, 1) != 0) return;
        r.lineColour.active = -1;
        r.lineColour.kind = 6;
        r.lineColour.value = value;
        r.lineColour.size = static_cast<int16_t>(w);
        DBmodifyTextSettings(t, TM_COLOURS, &r, 1);
    }
    // The label is an attribute text: its expression shows the length of the line's piece (and of the whole
    // chain) as the core expands it, also while the band lengthens the piece.
    void addLabel(double x, double y, bool chained) {
        char text[112];
        const char* len = geographic ? "$geolen" : "$len";
        // With label number 2 and 3 decimals in the plane, the chained text is
        // "%$str.2.$len:res3%", a line break, then "%$len:res3%". The unchained text has the first
        // part only.
        if (chained)
            std::snprintf(text, sizeof text, "%%$str.%d.%s:res%d%%\n%%%s:res%d%%", labelNumber, len, decimals,
                          len, decimals);
        else
            std::snprintf(text, sizeof text, "%%$str.%d.%s:res%d%%", labelNumber, len, decimals);
        // The number selects the string inside the display object, so it must advance once for
        // each piece, in step with the strings the command adds to the same owner.
        ++labelNumber;
        DBObject* owner = DBownerOfElement(line);
        label = owner ? DBaddText(owner, 0, x, y, 0, 0.0f, 0.0f, 0, 0, labelSize, 0, text, nullptr, 1, 0)
                      : nullptr;
        if (chained) textColour(label, 0xff00, 0);
    }
    // Turns the live label into a fixed one: centred on the piece, turned along it, coloured as
    // measured, and with its expression replaced by plain text. The line's end must be final
    // before this call, since the text is expanded here.
    void freezeLabel(double x1, double y1, double x2, double y2) {
        if (!label) return;
        TextSettings r{};
        if (DBreturnTextSettings(label, &r, 1) != 0) return;
        double a = GEOangle(x1, y1, x2, y2);
        // Directions between 90 and 270 degrees would put the text upside down, so they are turned
        // by half a circle: 135 degrees becomes 315.
        if (a > kPi / 2 && a < 3 * kPi / 2) a = GEOnormAngle(a + kPi);
        // Moves the text off the line, 45 degrees from its own direction. With labelSize 60 and a
        // horizontal line, the shift of 0.06 adds about 0.042 to both x and y.
        double shift = labelSize * 0.001;
        r.x = (x1 + x2) / 2 + std::cos(a + kPi / 4) * shift;
        r.y = (y1 + y2) / 2 + std::sin(a + kPi / 4) * shift;
        r.angle = static_cast<float>(a);
        r.lineColour.active = -1;
        r.lineColour.kind = 6;
        r.lineColour.value = 0xff;
        r.lineColour.size = static_cast<int16_t>(width);
        DBmodifyTextSettings(label, TM_POSITION | TM_ANGLES | TM_COLOURS, &r, 1);
        // If the expansion fails, the label keeps its expression. The buffer holds 100 characters
        // and the terminator.
        char expanded[101] = "";
        if (DBreturnExpandedText(label, expanded, sizeof expanded) == 0) DBmodifyTextString(label, expanded);
    }
    void markPoint(double x, double y) {
        double xyz[3] = {x, y, 0};
        for (int icon : {17, 98})
            if (DBObject* o = DBnewDisplayObject(ctx)) DBaddPointElement(o, xyz, 1, icon, 0, 0);
    }
    void stopBand() {
        if (band) DBrubberbandMoveStop(ctx, band, 1);
        band = nullptr;
    }
    // Needs a line that already has its movable end point, because the band drags the line's last
    // point. Window variable 22 is set to 1 here and goes back to 0 in windowOff, not in stopBand,
    // so it stays on between the pieces of a chain.
    void startBand(double x, double y) {
        double on = 1;
        IOchangeWindowVariable(DBgetIOpipes(ctx), 22, 0, nullptr, &on);
        DBItem* end = DBlastPointOfString(line);
        band = end ? DBrubberbandMoveStart(ctx, &end, 1, 2, x, y) : nullptr;
    }
    void windowOff() {
        double off = 0;
        IOchangeWindowVariable(DBgetIOpipes(ctx), 22, 0, nullptr, &off);
    }
};
} // namespace

TERVALO_EXPORT CommandResult ComputeDistanceOfTwoPoints(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "CAD", 1);
        return 0;
    }
    int32_t decimals = 3;
    SYShasValueSwitchLong(argc, argv, "STELLEN", &decimals);
    // The limit of 60 keeps the number short enough for the fixed format buffer in distanceText
    // and the 128 characters of the window text.
    if (decimals < 0 || decimals > 60) decimals = 3;
    double x1, y1, x2, y2;
    // All four coordinates must be given. If one is missing, those already read are overwritten by
    // the picked points.
    if (SYShasValueSwitchDouble(argc, argv, "X1", &x1) > 0 &&
        SYShasValueSwitchDouble(argc, argv, "Y1", &y1) > 0 &&
        SYShasValueSwitchDouble(argc, argv, "X2", &x2) > 0 &&
        SYShasValueSwitchDouble(argc, argv, "Y2", &y2) > 0)
        return distanceText(raba_distance(x1, y1, x2, y2), decimals);

    bool giveBack = SYShasSwitch(argc, argv, "RETURN"), rubber = SYShasSwitch(argc, argv, "RUBBERBAND"),
         window = SYShasSwitch(argc, argv, "WINDOW"), multiple = SYShasSwitch(argc, argv, "MULTIPLE");
    uint32_t mode = SYShasSwitch(argc, argv, "NOCLOSE") ? 1u : 0x400001u;
    int status = 0;
    if (!(SYSgetCoordinate(ctx, &status, &x1, &y1, mode) & 1) || status == 5) return 1;
    const Distances distance(ctx);
    Measuring m{ctx, decimals, distance.geographic};
    m.sizes();
    m.line = DBnewDisplayStringColored(ctx, 6, 0xff00, 0, 0);
    if (!m.line) return 1;
    double xyz[3] = {x1, y1, 0};
    DBaddPointExisting(m.line, xyz, 3, 0, 0, 0);
    // The second point lies on the first and serves as the end that the band drags and setEnd
    // moves to the picked place.
    DBaddPointExisting(m.line, xyz, 1, 0, 0, 0);
    if (rubber) {
        m.addLabel(x1, y1, false);
        m.startBand(x1, y1);
    }
    double total = 0;
    bool chained = false;
    for (;;) {
        if (!(SYSgetCoordinate(ctx, &status, &x2, &y2, mode) & 1) || status == 5) break;
        double d = distance(x1, y1, x2, y2);
        // total does not yet include this piece, so d is added for display. Pieces of 3 and 4 show
        // 3, then 7.
        SYSmessageEx(ctx, "CAD", 4, MSG_CONSOLE, nullptr, static_cast<int>(decimals), d + total);
        double shown = d + total;
        Measuring::setEnd(m.line, x2, y2);
        Measuring::colour(m.line, 0xff, m.width);
        m.markPoint(x1, y1);
        if (m.band) {
            m.stopBand();
            m.freezeLabel(x1, y1, x2, y2);
        }
        if (window) {
            char text[128];
            std::snprintf(text, sizeof text, "%.*f Meter", static_cast<int>(decimals), shown);
            IOinformation(DBgetIOpipes(ctx), text, "Abstand", 0, "", 0);
        }
        if (!multiple) {
            m.markPoint(x2, y2);
            if (rubber) m.windowOff();
            return giveBack ? distanceText(shown, decimals) : 0;
        }
        if (giveBack) {
            SYSerrorMessage(ctx, 108);
            return 1;
        }
        // The picked end becomes the start of the next piece, whose string joins the same owner so
        // that the label's chain length covers it.
        total += d;
        x1 = x2;
        y1 = y2;
        DBObject* owner = DBownerOfElement(m.line);
        DBString* next = owner ? DBaddString(owner, 1, 0, 0) : nullptr;
        if (!next) return 1;
        m.line = next;
        Measuring::colour(m.line, 0xff00, 0);
        double at[3] = {x1, y1, 0};
        DBaddPointExisting(m.line, at, 3, 0, 0, 0);
        DBaddPointExisting(m.line, at, 1, 0, 0, 0);
        chained = true;
        if (rubber) {
            m.addLabel(x1, y1, chained);
            m.startBand(x1, y1);
        }
    }
    // The loop is left only when a pick is given up. The piece still on the band was not measured,
    // so its line and label go; earlier pieces stay.
    if (m.band) {
        m.stopBand();
        m.windowOff();
        if (m.label) DBdeleteElement(m.label);
        DBdeleteElement(m.line);
    }
    // The loop marks only the start of each piece in a chain, so the last end is marked here. If
    // nothing was measured, this marks the first point.
    m.markPoint(x1, y1);
    return 1;
}
