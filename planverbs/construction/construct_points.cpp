// ConstructPoints: typed survey measures (orthogonal or polar) become points of the construction buffer, all
// from one origin (mode 1, in the local or the world system) or as a traverse (mode 2).
//
// The second axis of the local system is the direction O->Q as stored; the sense only turns angles (and the
// left or right turn of a traverse's ordinate), so that MeasurePoints reads back the measures it was given.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "construction/cons_common.h"
#include "construction/locco.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// Reads typed measure lines and turns each into a point of the construction buffer, until an end
// line, a failed read or a point that cannot be added. ConstructPoints has locco_prepare fill the
// local system, settles mode and scale, and packs the axes into a Frame. It then hands over to
// runFixedOrigin or runTraverse, which both parse with parseMeasureLine, fill left-out values from
// the line before and store through cons_addConstructionPoint. The axes string is passed by
// reference because runFixedOrigin may replace it, and ConstructPoints deletes whichever one is
// current at the end.
struct Measure {
    double a = 0, b = 0;
    // The have flags tell a typed zero from a value left out, which the callers replace with the
    // one from the line before.
    bool haveA = false, haveB = false, relative = false;
};

double toRadians(double v, int unit) {
    // Unit 2 is gon and 3 is radians; any other value is taken as degrees. 200 in unit 2 and 180
    // in degrees both give pi.
    if (unit == 2) return raba_gonToRad(v);
    if (unit == 3) return v;
    return raba_degToRad(v);
}

bool isTokenChar(char c) {
    // The cast is needed because isdigit is undefined for negative char values. A blank belongs to
    // the token, so "- 5" reaches raba_parseReal in one piece. Letters do not, so the "e" of "1e3"
    // makes the line unusable.
    return std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == ' ';
}

// One measure line; false when it is refused (RABA 102 shown where the line is unusable, nothing for a
// malformed number).
bool parseMeasureLine(WorkFile* ctx, const char* line, bool continuation, Measure& m) {
    m = Measure{};
    bool second = false;
    for (const char* p = line; *p;) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++p;
        } else if (c == 'S' || c == 's' || c == '#') {
            m.relative = true;
            ++p;
        } else if (c == ',') {
            // Numbers after a comma go to b, those before it to a: "10,20" sets both, ",20" sets
            // only b. A further number on the same side replaces the earlier one.
            second = true;
            ++p;
        } else {
            const char* q = p;
            while (*q && isTokenChar(*q))
                ++q;
            if (q == p) {
                raba_msgCancelled(ctx);
                return false;
            }
            std::string token(p, q);
            double v;
            if (!raba_parseReal(token.c_str(), &v)) return false;
            (second ? m.b : m.a) = v;
            (second ? m.haveB : m.haveA) = true;
            p = q;
        }
    }
    // Later lines may leave out either measure or be relative. The first line has nothing to build
    // on, so it must give both as absolute values.
    if (continuation) return true;
    if (m.haveA && m.haveB && !m.relative) return true;
    m.relative = false;
    raba_msgCancelled(ctx);
    return false;
}

bool isEnd(const char* line) {
    const char* p = line;
    while (*p == ' ' || *p == '\t')
        ++p;
    // Must be tested before parsing, because parseMeasureLine would take the "#" of "#CON" as the
    // relative mark. Leading blanks are skipped for "#CON" only; a line of nothing but blanks is
    // not an end.
    return !*line || SYSstrncasecmp(p, "#CON", 4) == 0;
}

bool beginsWithMessage(const char* line, const char* section, int number) {
    const char* text = cons_prompt(section, number);
    std::size_t n = std::strlen(text);
    // Comparing zero characters would match every line, so an empty prompt text must count as no
    // match.
    return n > 0 && SYSstrncasecmp(line, text, n) == 0;
}

// Origin, unit vectors u and v of the two axes, bearing beta of u, and s, which is 1 or -1 for the
// sense in which angles turn. The defaults describe the world system.
struct Frame {
    double ox = 0, oy = 0, ux = 1, uy = 0, vx = 0, vy = 1, beta = 0;
    double s = 1;
};

// Deletes the string passed in, so the caller must replace its own pointer with the answer.
DBString* redrawAxes(WorkFile* ctx, DBString* axes, const LocalSystemSetup& setup, bool world) {
    if (axes) DBdeleteElement(axes);
    axes = DBnewDisplayString(ctx, 2, 0);
    if (world)
        locco_drawAxes(ctx, axes, 0, 0, 1, 0, 0, 1, true);
    else
        locco_drawAxes(ctx, axes, setup.ox, setup.oy, setup.px, setup.py, setup.qx, setup.qy, setup.sense);
    return axes;
}

int runFixedOrigin(WorkFile* ctx, LocalSystemSetup& setup, const Frame& local, double fx, double fy,
                   int prompt, DBString*& axes, DBString*& buffer) {
    bool world = setup.org;
    cons_show(ctx, "CNSTRPNT", world ? 12 : 13);
    bool continuation = false;
    double prevA = 0, prevB = 0;
    char line[256];
    for (;;) {
        cons_printPrompt(ctx, "CNSTRPNT", prompt);
        if (IOgetText(ctx, line, static_cast<int>(sizeof line)) < 0 || isEnd(line)) return 0;
        if (line[0] == '/' || beginsWithMessage(line, "CNSTRPNT", 21)) {
            world = true;
            // The kept values belong to the system being left, so the next line must again give
            // both measures as absolute values.
            continuation = false;
            cons_show(ctx, "CNSTRPNT", 12);
            axes = redrawAxes(ctx, axes, setup, true);
            continue;
        }
        if (line[0] == '*' || beginsWithMessage(line, "CNSTRPNT", 20)) {
            if (setup.have) {
                world = false;
                continuation = false;
                cons_show(ctx, "CNSTRPNT", 13);
                axes = redrawAxes(ctx, axes, setup, false);
            } else {
                cons_show(ctx, "CNSTRPNT", 106);
                cons_show(ctx, "CNSTRPNT", 12);
            }
            continue;
        }
        Measure m;
        if (!parseMeasureLine(ctx, line, continuation, m)) continue;
        // After "100,50", the line "#5" gives a = 105 and keeps b = 50, while "5" gives a = 5 and
        // b = 50.
        double a = m.haveA ? (m.relative ? prevA + m.a : m.a) : prevA;
        double b = m.haveB ? (m.relative ? prevB + m.b : m.b) : prevB;
        prevA = a;
        prevB = b;
        continuation = true;
        double x, y;
        // World measures are used as typed; the scale factors apply only in the local system.
        if (world) {
            double theta = toRadians(b, setup.angleUnit);
            x = setup.polar ? a * std::cos(theta) : a;
            y = setup.polar ? a * std::sin(theta) : b;
        } else if (setup.polar) {
            // s turns the angle before the axis bearing is added. With beta = 0 and s = -1, an
            // angle of 90 degrees gives phi = -pi/2, so the point lies below the origin.
            double phi = toRadians(b, setup.angleUnit) * local.s + local.beta;
            x = local.ox + std::cos(phi) * a * fx;
            y = local.oy + std::sin(phi) * a * fy;
        } else {
            x = local.ox + a * local.ux * fx + b * local.vx * fy;
            y = local.oy + a * local.uy * fx + b * local.vy * fy;
        }
        if (!cons_addConstructionPoint(ctx, &buffer, x, y, 8)) return 4;
    }
}

int runTraverse(WorkFile* ctx, const LocalSystemSetup& setup, Frame f, double fx, double fy, int prompt,
                bool pelmar, DBString*& buffer) {
    // The frame is a copy, so it can be reset here to the world axes without touching the
    // caller's.
    if (setup.org) {
        f = Frame{};
        fx = fy = 1;
    }
    DBString* legs = DBnewDisplayString(ctx, 2, 0);
    double tx = f.ox, ty = f.oy, prevX = f.ox, prevY = f.oy;
    double direction = f.beta, cux = f.ux, cuy = f.uy, cvx = f.vx, cvy = f.vy;
    double lastA = 0, lastB = 0;
    bool continuation = false;
    char line[256];
    int result = 0;
    for (;;) {
        cons_printPrompt(ctx, "CNSTRPNT", prompt);
        if (IOgetText(ctx, line, static_cast<int>(sizeof line)) < 0 || isEnd(line)) break;
        Measure m;
        if (!parseMeasureLine(ctx, line, continuation, m)) continue;
        // A left-out value repeats the one of the last leg. The relative mark changes nothing
        // here, since each leg already starts at the last point.
        double a = m.haveA ? m.a : lastA;
        double b = m.haveB ? m.b : lastB;
        // The factor s in phi cancels this one, so after the first leg the angle is -b in either
        // sense. It counts from the reversed direction set below: after a leg at bearing 0,
        // direction is pi, and b = 90 degrees gives phi = pi - pi/2 = pi/2.
        double bb = (pelmar && setup.polar && continuation) ? -f.s * b : b;
        double nx, ny;
        if (setup.polar) {
            double phi = toRadians(bb, setup.angleUnit) * f.s + direction;
            nx = tx + std::cos(phi) * fx * a;
            ny = ty + std::sin(phi) * fy * a;
        } else {
            nx = tx + (a * cux + b * cvx) * fx;
            ny = ty + (a * cuy + b * cvy) * fy;
        }
        // The first point has no leg before it, so drawing starts with the second.
        if (continuation) locco_showSegment(ctx, legs, prevX, prevY, nx, ny);
        if (!cons_addConstructionPoint(ctx, &buffer, nx, ny, 8)) {
            result = 1; // refused (a point beyond the doubles) or not stored
            // Leaves the loop instead of returning, so that the temporary legs are still deleted.
            break;
        }
        tx = nx;
        ty = ny;
        // A leg of no length has no direction: the last one stays in force.
        if (!raba_pointsEqual(prevX, prevY, nx, ny)) {
            if (setup.polar) {
                // Taken from the stored points, so the next angle counts from the leg as placed,
                // scaling included.
                direction = raba_bearing(prevX, prevY, nx, ny) + (pelmar ? 3.14159265358979323846 : 0.0);
            } else {
                cux = nx - prevX;
                cuy = ny - prevY;
                if (pelmar) {
                    cux = -cux;
                    cuy = -cuy;
                }
                // Without unit length, the next measures would be multiplied by the length of this
                // leg.
                raba_normalizeVector(&cux, &cuy);
                // v is u turned by a quarter, to the side given by s. For a leg along +x, s = 1
                // gives v = (0, 1) and s = -1 gives (0, -1).
                cvx = f.s * -cuy;
                cvy = f.s * cux;
            }
        }
        lastA = a;
        lastB = b;
        prevX = nx;
        prevY = ny;
        continuation = true;
    }
    if (legs) DBdeleteElement(legs);
    return result;
}
} // namespace

// Answers the code of locco_prepare when that is not 0, and 2 when the question for the mode gets
// no answer. Otherwise the result is that of the run: 0 at a normal end, or for a point that could
// not be added 4 in mode 1 and 1 in mode 2.
TERVALO_EXPORT CommandResult ConstructPoints(int argc, char** argv, WorkFile* ctx) {
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    DBString* axes = DBnewDisplayString(ctx, 2, 0);
    LocalSystemSetup setup;
    int prepared = locco_prepare(argc, argv, 2, ctx, &setup);
    if (prepared != 0) {
        if (axes) DBdeleteElement(axes);
        return prepared;
    }
    bool scaleX = SYShasSwitch(argc, argv, "X") != 0;
    bool scaleY = SYShasSwitch(argc, argv, "Y") != 0;
    bool pelmar = SYShasSwitch(argc, argv, "PELMAR") != 0;
    int mode = 0;
    // A missing switch and a value other than 1 or 2 both lead to the question.
    if (!SYShasValueSwitchInt(argc, argv, "CONSTRUCT", &mode) || (mode != 1 && mode != 2)) {
        bool second = false;
        if (!locco_askChoice(ctx, "CNSTRPNT", 3, &second)) {
            if (axes) DBdeleteElement(axes);
            return 2;
        }
        mode = second ? 2 : 1;
    }
    if (setup.org)
        locco_drawAxes(ctx, axes, 0, 0, 1, 0, 0, 1, true);
    else
        locco_drawAxes(ctx, axes, setup.ox, setup.oy, setup.px, setup.py, setup.qx, setup.qy, setup.sense);
    double fx = 1, fy = 1;
    if (setup.have && (scaleX || scaleY)) {
        locco_showSegment(ctx, axes, setup.ox, setup.oy, setup.px, setup.py);
        DBnewDisplayMarker(ctx, setup.ox, setup.oy, 2);
        DBnewDisplayMarker(ctx, setup.px, setup.py, 2);
        double length = raba_distance(setup.ox, setup.oy, setup.px, setup.py);
        SYSmessageEx(ctx, "CNSTRPNT", 5, MSG_CONSOLE, nullptr, length);
        IOnextAnswerKind(ctx, "number");
        char line[256];
        double typed;
        // A failed read, a cancel or something that is not a number leaves both factors at 1, and
        // the command goes on unscaled.
        if (IOgetText(ctx, line, static_cast<int>(sizeof line)) >= 0 && !raba_isCancelInput(line) &&
            raba_parseReal(line, &typed)) {
            if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, " %f \n", typed);
            // The factor is drawn length over typed length: 50 drawn and 100 typed give 0.5, so a
            // measure of 20 becomes 10. A typed zero gives 1 instead of a division by zero.
            double factor = raba_equalTol(typed, 0.0) ? 1.0 : length / typed;
            SYSmessageEx(ctx, "CNSTRPNT", 6, MSG_CONSOLE, nullptr, factor);
            if (scaleX) fx = factor;
            if (scaleY) fy = factor;
        }
    }
    int prompt = mode == 1 ? (setup.polar ? 8 : 7) : (setup.polar ? 10 : 9);
    // Without a local system the defaults stay, so the frame equals the world axes.
    Frame local;
    if (setup.have) {
        local.ox = setup.ox;
        local.oy = setup.oy;
        local.s = setup.sense ? 1.0 : -1.0;
        local.beta = raba_bearing(setup.ox, setup.oy, setup.px, setup.py);
        local.ux = setup.px - setup.ox;
        local.uy = setup.py - setup.oy;
        raba_normalizeVector(&local.ux, &local.uy);
        local.vx = setup.qx - setup.ox;
        local.vy = setup.qy - setup.oy;
        raba_normalizeVector(&local.vx, &local.vy);
    }
    int result = mode == 1 ? runFixedOrigin(ctx, setup, local, fx, fy, prompt, axes, buffer)
                           : runTraverse(ctx, setup, local, fx, fy, prompt, pelmar, buffer);
    if (axes) DBdeleteElement(axes);
    return result;
}
