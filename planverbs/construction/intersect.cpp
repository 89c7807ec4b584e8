// Intersection commands: IntersectLineLine (two straights, or the foot of a perpendicular),
// IntersectLineCircle and IntersectCircleCircle. Every point goes to the construction buffer with link
// code 3.
//
// Positions are identified through the core's input; a position that hits no knot is taken as it stands (the
// commands ask for no item), so "#P x y" lines of a script give free positions and knots alike.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "construction/cons_common.h"
#include "editing/edit_transform.h"
#include "support/raba/markers.h"
#include "support/raba/thdsupp.h"

namespace {
// Turns picked or typed positions into intersection points, feet of perpendiculars and circle
// crossings, and stores them in the construction buffer. The line readers return how much was
// given (0, 1 or 2), and the line command turns a second line with only one point into a
// perpendicular onto the first. The circle reader reduces its forms of input to a centre and a
// positive radius, so the circle commands need not know how the circle was given. The first line
// or circle must be complete before the next is asked for, and a point is drawn and returned only
// once the buffer has taken it.
constexpr int kRubberMarker = 14297;

struct Line {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// The neighbour of `point` whose line lies nearest to (px, py): the second point of a picked line.
bool nearestNeighbourLine(DBPoint* point, double px, double py, double& nx, double& ny) {
    // The distance is measured to the foot of the perpendicular on each neighbour's line. With the
    // point at (0,0), neighbours (-10,0) and (0,10) and a pick at (1,4), the feet lie 4 and 1
    // away, so (0,10) is chosen. On a tie the previous point wins, because only a smaller distance
    // replaces it. When the result is false, nx and ny are left untouched.
    double ax, ay;
    if (!cons_pointXY(point, ax, ay)) return false;
    DBPoint* candidates[2] = {DBpreviousPointOfString(point), DBnextPointOfString(point)};
    bool found = false;
    double best = 0.0;
    for (DBPoint* c : candidates) {
        double cx, cy;
        // A neighbour at the same position gives no direction for a line, so it is passed over;
        // the negated test also drops a distance that is not a number.
        if (!c || !cons_pointXY(c, cx, cy) || !(GEOdistance(ax, ay, cx, cy) > 0.0)) continue;
        double fx, fy;
        if (GEOperpendicularToLine(px, py, ax, ay, cx, cy, &fx, &fy, nullptr) == -2) continue;
        double d = GEOdistance(px, py, fx, fy);
        if (!found || d < best) {
            found = true;
            best = d;
            nx = cx;
            ny = cy;
        }
    }
    return found;
}
} // namespace

// 0 nothing given, 1 only the first point, 2 the line is complete.
int cons_inputRubberLine(WorkFile* ctx, double* x1, double* y1, double* x2, double* y2, int marker,
                         int firstPrompt, int secondPrompt, DBString** lineSlot) noexcept {
    SYSmessageEx(ctx, "IntersectLineLine", firstPrompt, MSG_REPORT);
    DBnewDisplayMarker(ctx, 0.0, 0.0, kRubberMarker);
    char text[50] = "";
    int status = 0;
    double x = 0, y = 0;
    int got = SYSgetCoordinate(ctx, &status, &x, &y, 0x400010, text, static_cast<int>(sizeof text));
    if (!(got & 1) || status == 5) return 0;
    if (status == 1) {
        char word[50];
        double tx, ty;
        // Where the text holds a word and two numbers, those numbers replace the returned
        // coordinate; otherwise x and y stay as SYSgetCoordinate gave them.
        if (std::sscanf(text, "%49s %lf %lf", word, &tx, &ty) == 3) {
            x = tx;
            y = ty;
        }
        int count = 1;
        DBPoint* point = nullptr;
        uint32_t flags = 0;
        // Both start at the pick, so they hold a usable position for choosing the neighbour even
        // before the identification sets them.
        double fx = x, fy = y;
        int32_t hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8);
        DBidentifyObjectUsingPath(ctx, x, y, 0.0, &count, 1, &point, &flags, &fx, &fy, hidden);
        if (count < 1 || !point) return 1;
        if (!cons_pointXY(point, *x1, *y1)) return 1;
        DBnewDisplayMarker(ctx, *x1, *y1, 1);
        // A knot without a usable neighbour line still counts as a first point: x1 and y1 are
        // already set, and the result 1 lets the caller drop a perpendicular from it.
        if (!nearestNeighbourLine(point, fx, fy, *x2, *y2)) return 1;
        DBnewDisplayMarker(ctx, *x2, *y2, marker);
        return 2;
    }
    *x1 = x;
    *y1 = y;
    DBnewDisplayMarker(ctx, x, y, 1);
    DBString* line = DBnewDisplayStringColored(ctx, 6, 0xff00, 0, 0);
    double a[3] = {x, y, 0.0};
    if (line) {
        // The first position is added twice, so the line starts without length and has a last
        // point of its own that can be moved later.
        DBaddPointExisting(line, a, 3, 0, 0, 0);
        DBaddPointExisting(line, a, 1, 0, 0, 0);
    }
    SYSmessageEx(ctx, "IntersectLineLine", secondPrompt, MSG_REPORT);
    got = SYSgetCoordinate(ctx, &status, &x, &y, 0x400001);
    // Ending the input here keeps the first point, stored before x and y were reused, and removes
    // the unfinished line from the display.
    if (!(got & 1) || status == 5) {
        if (line) DBdeleteElement(line);
        return 1;
    }
    *x2 = x;
    *y2 = y;
    // An empty slot takes over the drawn line, which the caller must then delete. With a filled
    // slot, or none, the lines are removed here: for two drawn lines the first call stores its
    // line, and the second deletes both and clears the slot.
    if (lineSlot && !*lineSlot) {
        if (line) {
            PointSettings r{};
            DBPoint* last = DBlastPointOfString(line);
            if (last && DBreturnPointSettings(last, &r, 1) == 0) {
                r.x = x;
                r.y = y;
                DBmodifyPointSettings(last, PM_COORDS, &r, 1);
            }
        }
        *lineSlot = line;
    } else {
        if (lineSlot && *lineSlot) DBdeleteElement(*lineSlot);
        if (lineSlot) *lineSlot = nullptr;
        if (line) DBdeleteElement(line);
    }
    DBnewDisplayMarker(ctx, x, y, marker);
    return 2;
}

// Returns the same 0, 1 and 2 as cons_inputRubberLine. With kind 1 the second point comes from the
// neighbour line nearest to the picked position, and no second prompt follows even if there is
// none; any other kind asks for a second point.
int cons_inputPickedLine(WorkFile* ctx, double* x1, double* y1, double* x2, double* y2, int marker,
                         const char* firstPrompt, const char* secondPrompt) noexcept {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (pipes && firstPrompt && *firstPrompt) IOwprintf(pipes, "%s", firstPrompt);
    DBPoint* item = nullptr;
    double px = 0, py = 0;
    int kind = 0;
    if (SYSidentifyCoordinate(ctx, x1, y1, &item, 0x30000002, &px, &py, &kind) != 1 || !item) return 0;
    DBnewDisplayMarker(ctx, *x1, *y1, 1);
    int result = 1;
    if (kind == 1) {
        if (nearestNeighbourLine(item, px, py, *x2, *y2)) result = 2;
    } else {
        if (pipes && secondPrompt && *secondPrompt) IOwprintf(pipes, "%s", secondPrompt);
        DBPoint* second = nullptr;
        if (SYSidentifyCoordinate(ctx, x2, y2, &second, 0x30000002, &px, &py, &kind) == 1 && second)
            result = 2;
    }
    if (result == 2) DBnewDisplayMarker(ctx, *x2, *y2, marker);
    return result;
}

// A circle given by an identified string point (the circle through it and its neighbours) or by its centre
// and a radius (typed, or the distance to an identified point).
bool cons_inputCircle(WorkFile* ctx, double* cx, double* cy, double* r, bool forceCentre, bool hint,
                      double lx1, double ly1, double lx2, double ly2) noexcept {
    // Returns false without a circle as soon as any part of the input is missing or unusable. The
    // centre outputs may already be written by then, so callers must use them only after true.
    char text[100];
    if (IOgetText(ctx, text, static_cast<int>(sizeof text)) < 0) return false;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (!*p) return false;
    int kind = 0;
    double x = 0, y = 0;
    DBPoint* item = nullptr;
    if (*p == '#') {
        if (DBconvertToCoordinates(ctx, p, &kind, &x, &y, 0) != 0 || kind < 1 || kind > 4) return false;
        // With forceCentre a position of kind 4 is kept exactly as given; in the other cases it
        // moves to the coordinates of a knot found there.
        if (kind != 4 || !forceCentre) {
            int count = 1;
            DBidentifyObjectUsingKnots(ctx, x, y, 0.0, &count, &item, 0x3F, nullptr);
            if (count < 1) item = nullptr;
            if (item) cons_pointXY(item, x, y);
        }
        if (kind != 4 && !item) return false;
        if (item) DBnewDisplayMarker(ctx, x, y, 1);
    } else {
        // A typed text: the centre as two numbers.
        char rest[2];
        // The third conversion catches trailing text: "10 20" converts two values and passes,
        // while "10 20 x" converts three and is refused.
        if (std::sscanf(p, "%lf %lf %1s", &x, &y, rest) != 2 || !std::isfinite(x) || !std::isfinite(y))
            return false;
        kind = 4;
    }
    // The circle runs through the identified point and both neighbours, so the first or last point
    // of an open string is refused for want of one. With forceCentre the same point serves as the
    // centre instead.
    if (kind == 3 && !forceCentre) {
        DBPoint* prev = DBpreviousPointOfString(item);
        DBPoint* next = DBnextPointOfString(item);
        double ax, ay, bx, by, radius, mx, my;
        if (!prev || !next || !cons_pointXY(prev, ax, ay) || !cons_pointXY(next, bx, by)) return false;
        if (GEOarcFrom3Points(ax, ay, x, y, bx, by, &radius, &mx, &my) == -1) return false;
        *cx = mx;
        *cy = my;
        *r = std::fabs(radius);
        return true;
    }
    if (kind != 4 && !forceCentre) return false;
    *cx = x;
    *cy = y;
    cons_show(ctx, "Intersect", 1);
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The distance from the centre to the line is shown as a lower bound, since a circle with a
    // smaller radius does not reach the line.
    if (hint && pipes) IOwprintf(pipes, "[>%f]", GEOdistancePointLine(x, y, lx1, ly1, lx2, ly2));
    const int masks[4] = {63, -1, 63, -1};
    char radiusText[100];
    double qx = 0, qy = 0;
    DBPoint* at = nullptr;
    int way = thdsupp_readPointInput(ctx, radiusText, static_cast<int>(sizeof radiusText), &qx, &qy, &at,
                                     true, masks);
    double radius;
    // An identified point sets the radius by its distance from the centre: centre (0,0) and point
    // (3,4) give 5. Otherwise the typed text must be a single number, so "12.5 m" is refused; a
    // negative number loses its sign below.
    if (way != 5 && at) {
        radius = GEOdistance(x, y, qx, qy);
    } else {
        char rest[2];
        if (!radiusText[0] || std::sscanf(radiusText, "%lf %1s", &radius, rest) != 1) return false;
    }
    // A circle without extent, or one that is not a number, gives no crossing to construct.
    if (!std::isfinite(radius) || radius == 0.0) return false;
    *r = std::fabs(radius);
    return true;
}

// Points 1 and 2 are the first line, points 3 and 4 the second, in each of the three input modes.
// Without a fourth point, the result is the foot of the perpendicular from point 3.
TERVALO_EXPORT CommandResult IntersectLineLine(int argc, char** argv, WorkFile* ctx) {
    bool silent = cons_isSilent(ctx, argc, argv);
    bool wantText = SYShasSwitch(argc, argv, "Return");
    bool perpendicular = false;
    double px[4] = {0, 0, 0, 0}, py[4] = {0, 0, 0, 0};
    if (SYShasSwitch(argc, argv, "RUBBERBAND")) {
        DBString* slot = nullptr;
        if (cons_inputRubberLine(ctx, &px[0], &py[0], &px[1], &py[1], 1, 9, 10, &slot) != 2) return 0;
        int second = cons_inputRubberLine(ctx, &px[2], &py[2], &px[3], &py[3], 1, 11, 12, &slot);
        // The slot is still filled here if the second input ended early or only one of the lines
        // was drawn by hand; otherwise it is already null.
        if (slot) DBdeleteElement(slot);
        if (second == 0) return 0;
        perpendicular = second == 1;
    } else if (SYShasSwitch(argc, argv, "LPICK")) {
        if (cons_inputPickedLine(ctx, &px[0], &py[0], &px[1], &py[1], 1, cons_prompt("IntersectLineLine", 5),
                                 cons_prompt("IntersectLineLine", 6)) != 2)
            return 0;
        int second =
            cons_inputPickedLine(ctx, &px[2], &py[2], &px[3], &py[3], 1, cons_prompt("IntersectLineLine", 7),
                                 cons_prompt("IntersectLineLine", 8));
        if (second == 0) return 0;
        perpendicular = second == 1;
    } else {
        bool lot = SYShasSwitch(argc, argv, "LOT");
        for (int i = 0; i < 4; ++i) {
            if (i == 3 && lot) {
                perpendicular = true;
                break;
            }
            char nx[4], ny[4];
            std::snprintf(nx, sizeof nx, "X%d", i + 1);
            std::snprintf(ny, sizeof ny, "Y%d", i + 1);
            double vx, vy;
            // A point is taken from the switches only if both its values are present and finite;
            // with X2 but no Y2, for example, point 2 is asked for as a whole.
            if (SYShasValueSwitchDouble(argc, argv, nx, &vx) &&
                SYShasValueSwitchDouble(argc, argv, ny, &vy) && std::isfinite(vx) && std::isfinite(vy)) {
                px[i] = vx;
                py[i] = vy;
                continue;
            }
            if (!silent) cons_printPrompt(ctx, "IntersectLineLine", i + 1);
            if (cmdlib_identifyAndMark(ctx, &px[i], &py[i], nullptr, 1) != 3) {
                // Stopping at the first point is a plain cancel, at the second or third a failure.
                // Stopping at the fourth selects the perpendicular, just as LOT does without
                // asking.
                if (i == 0) return 0;
                if (i < 3) return 1;
                perpendicular = true;
            }
        }
        if (lot) perpendicular = true;
    }
    double x = 0, y = 0;
    bool made = false;
    if (perpendicular) {
        // For the line (0,0) to (10,0) and point 3 at (4,3) the foot is (4,0).
        made = GEOperpendicularToLine(px[2], py[2], px[0], py[0], px[1], py[1], &x, &y, nullptr) != -2;
        if (!made) SYSmessageShow(ctx, "Intersect", 2);
    } else if (GEOintersectStraightStraight(px[0], py[0], px[1], py[1], px[2], py[2], px[3], py[3], &x, &y,
                                            nullptr, nullptr) == 1) {
        made = true;
    } else {
        SYSmessageShow(ctx, "Intersect", 2);
    }
    if (made) {
        // A crossing beyond the doubles (lines all but parallel far out) is refused.
        if (edit_refuseNotFinite(ctx, {x, y})) return 1;
        DBString* buffer = nullptr;
        // From here on, made also says whether the buffer accepted the point; if not, nothing is
        // drawn and no text is returned.
        made = cons_appendBufferPoint(ctx, &buffer, x, y);
    }
    if (made && !silent) {
        DBnewDisplayMarker(ctx, x, y, 1);
        cons_showVector(ctx, px[0], py[0], x, y);
        cons_showVector(ctx, px[2], py[2], x, y);
    }
    // Without Return, a construction that found no point still ends with 0; only a caller that
    // asked for the text gets 1 for it.
    if (!wantText) return 0;
    if (!made) return 1;
    char text[128];
    std::snprintf(text, sizeof text, "%f %f", x, y);
    // The text is copied because the local array ends with the call, and the pointer travels
    // inside the command result.
    return reinterpret_cast<CommandResult>(SYSstrdup(text));
}

TERVALO_EXPORT CommandResult IntersectLineCircle(int argc, char** argv, WorkFile* ctx) {
    if (!ctx) {
        SYSerrorMessage(ctx, 103);
        return 1;
    }
    double x1, y1, x2, y2;
    cons_printPrompt(ctx, "IntersectLineCircle", 1);
    if (cmdlib_identifyAndMark(ctx, &x1, &y1, nullptr, 1) != 3) return 0;
    cons_printPrompt(ctx, "IntersectLineCircle", 2);
    if (cmdlib_identifyAndMark(ctx, &x2, &y2, nullptr, 1) != 3) return 1;
    cons_showVector(ctx, x1, y1, x2, y2);
    cons_printPrompt(ctx, "IntersectLineCircle", 3);
    double cx, cy, r;
    if (!cons_inputCircle(ctx, &cx, &cy, &r, SYShasSwitch(argc, argv, "FORCECENTER") != 0, true, x1, y1, x2,
                          y2))
        return 1;
    // The true flag and zero bearings ask for the full circle, where a string's arc would pass
    // false with its start and end bearings.
    return cons_intersectLineCircle(ctx, x1, y1, x2, y2, cx, cy, r, true, 0.0, 0.0) < 0 ? 1 : 0;
}

TERVALO_EXPORT CommandResult IntersectCircleCircle(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    if (!ctx) {
        SYSerrorMessage(ctx, 103);
        return 1;
    }
    double c1x, c1y, r1, c2x, c2y, r2;
    cons_printPrompt(ctx, "IntersectCircleCircle", 1);
    // No centre is forced, so a string point of kind 3 gives the circle through it and its
    // neighbours, and no line distance is shown.
    if (!cons_inputCircle(ctx, &c1x, &c1y, &r1, false, false, 0, 0, 0, 0)) return 1;
    cons_printPrompt(ctx, "IntersectCircleCircle", 2);
    if (!cons_inputCircle(ctx, &c2x, &c2y, &r2, false, false, 0, 0, 0, 0)) return 1;
    return cons_intersectCircles(ctx, c1x, c1y, r1, c2x, c2y, r2) < 0 ? 1 : 0;
}
