// ModifyTablett: the layout of the digitiser tablet in the view, a frame for the tablet and every stored
// paper menu as a quadrilateral with its name and number. A pick in the upper part of a menu switches it on
// or off, a pick in its lower third ("move") asks for its corners anew, an empty pick ends the editor. The
// view, the display text scale, the menus' states and the input transformation come back at the end.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core.h"
#include "planetransform.h"
#include "session/paper_menus.h"
#include "transform.h"

namespace {

// Draws the stored tablet layout and edits it pick by pick until the user ends the input.
// ModifyTablett notes the transformation, menu states, view and text scale, switches the menus
// off, then loops: redraw from the stored objects, take a pick, find the menu under it. A pick
// then either flips an entry in the state map of Editor or leads to enterCorners, which writes new
// corners to the object. The menus get their states from that map only after the loop, so nothing
// is switched on while editing.
struct Pt {
    double x, y;
};

double min4(double a, double b, double c, double d) {
    return std::min(std::min(a, b), std::min(c, d));
}
double max4(double a, double b, double c, double d) {
    return std::max(std::max(a, b), std::max(c, d));
}
double midRange(double a, double b, double c, double d) {
    return (min4(a, b, c, d) + max4(a, b, c, d)) * 0.5;
}
Pt midpoint(Pt a, Pt b) {
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

// 1 when P and Q lie strictly on opposite sides of the line through R and S.
int oppositeSides(Pt p, Pt q, Pt r, Pt s) {
    // a and b are signed distances of P and Q from the line. Vertical and horizontal lines are
    // split off first, since a vertical one would divide by zero in the slope.
    double a, b;
    if (r.x == s.x) {
        a = p.x - r.x;
        b = q.x - r.x;
    } else if (r.y == s.y) {
        a = p.y - r.y;
        b = q.y - r.y;
    } else {
        double m = (s.y - r.y) / (s.x - r.x);
        double c = r.y - m * r.x;
        // Steep lines are measured along x, flat ones along y. For R (0,0), S (4,2), P (2,3) and Q
        // (2,0), m is 0.5, a is 2 and b is -1, so the result is 1.
        if (std::fabs(m) > 1) {
            a = p.x - (p.y - c) / m;
            b = q.x - (q.y - c) / m;
        } else {
            a = p.y - (m * p.x + c);
            b = q.y - (m * q.x + c);
        }
    }
    // A point exactly on the line gives zero and counts as not opposite, so picks on a menu's edge
    // are inside it.
    return (a < 0 && b > 0) || (a > 0 && b < 0) ? 1 : 0;
}

// p1 and p2 are opposite corners, and so are p3 and p4: lower left, upper right, upper left, lower
// right, in the order the corners are asked for. The outline therefore runs p1, p4, p2, p3.
struct Quad {
    Pt p1, p2, p3, p4;
};

Quad quadOf(const PaperMenuLayout& l, int number) {
    if (number == 1) {
        // The cursor viewport: the rectangle of P1 and P2, its corners by least and greatest coordinates.
        double xl = std::min(l.x1, l.x2), xh = std::max(l.x1, l.x2);
        double yl = std::min(l.y1, l.y2), yh = std::max(l.y1, l.y2);
        // P1 (50,80) and P2 (10,20) give p1 (10,20), p2 (50,80), p3 (10,80) and p4 (50,20).
        // pointInMenu relies on p1 holding the least and p2 the greatest coordinates here.
        return {{xl, yl}, {xh, yh}, {xl, yh}, {xh, yl}};
    }
    return {{l.x1, l.y1}, {l.x2, l.y2}, {l.x3, l.y3}, {l.x4, l.y4}};
}

// The middle of the bounding box, not the mean of the corners: x values 0, 10, 0 and 30 give 15,
// not 10.
Pt centre(const Quad& q) {
    return {midRange(q.p1.x, q.p2.x, q.p3.x, q.p4.x), midRange(q.p1.y, q.p2.y, q.p3.y, q.p4.y)};
}

// Qa one third of the way from P1 to P3, Qb one third from P4 to P2.
void thirdPoints(const Quad& q, Pt& qa, Pt& qb) {
    qa = {q.p1.x + (q.p3.x - q.p1.x) / 3.0, q.p1.y + (q.p3.y - q.p1.y) / 3.0};
    qb = {q.p4.x + (q.p2.x - q.p4.x) / 3.0, q.p4.y + (q.p2.y - q.p4.y) / 3.0};
}

bool pointInMenu(Pt pick, const Quad& q, int number) {
    if (number == 1) return pick.x >= q.p1.x && pick.x <= q.p2.x && pick.y >= q.p1.y && pick.y <= q.p2.y;
    // The bounding box rejects distant picks cheaply. What remains must lie on the same side as
    // the centre for all four edges.
    if (pick.x < min4(q.p1.x, q.p2.x, q.p3.x, q.p4.x) || pick.x > max4(q.p1.x, q.p2.x, q.p3.x, q.p4.x) ||
        pick.y < min4(q.p1.y, q.p2.y, q.p3.y, q.p4.y) || pick.y > max4(q.p1.y, q.p2.y, q.p3.y, q.p4.y))
        return false;
    Pt c = centre(q);
    return !oppositeSides(pick, c, q.p1, q.p4) && !oppositeSides(pick, c, q.p4, q.p2) &&
           !oppositeSides(pick, c, q.p2, q.p3) && !oppositeSides(pick, c, q.p3, q.p1);
}

// The centre lies above the dividing line of an upright menu, so sharing its side means the upper
// part. With a height of 90 the line is at 30: a pick at 50 or exactly 30 switches the state, one
// at 20 moves the menu.
bool inStateZone(Pt pick, const Quad& q) {
    Pt qa, qb;
    thirdPoints(q, qa, qb);
    return !oppositeSides(pick, centre(q), qa, qb);
}

// Tests p1-p2 against p3-p4, the two diagonals; corners for which no intersection is reported are
// refused.
bool cornersValid(const Quad& q) {
    return GEOintersectLineLine(q.p1.x, q.p1.y, q.p2.x, q.p2.y, q.p3.x, q.p3.y, q.p4.x, q.p4.y, nullptr,
                                nullptr, nullptr, nullptr) != 0;
}

// The editor's state while it runs.
struct Editor {
    WorkFile* ctx;
    IOPipes* pipes;
    // Key -1 holds the state of the tablet frame. A number without an entry counts as off, and
    // toggling it creates the entry as on.
    std::map<int, bool> saved; // menu number -> on, from the core's list at the start
    double width = 120000, height = 80000;
    double textScale = 2000;

    bool savedState(int number) const {
        auto it = saved.find(number);
        return it != saved.end() && it->second;
    }
    void toggle(int number) { saved[number] = !savedState(number); }
    // At the default scale of 2000 this is 2000 * 0.00001 * 15000 * 0.5 = 150; 15000 is the value
    // text() also passes on.
    double labelOffset() const { return textScale * 0.00001 * 15000 * 0.5; }

    void vector(Pt a, Pt b, bool on) const {
        DBnewDisplayVector(ctx, a.x, a.y, b.x, b.y, 1, on ? 2 : 16, 200, 0);
    }
    void text(Pt at, const char* t) const {
        if (DBObject* o = DBnewDisplayObject(ctx))
            DBaddText(o, 1, at.x, at.y, 0, 0.0f, 0.0f, 0, 0, 15000, 0.0, t, nullptr, 0, 0);
    }
    void drawQuad(const Quad& q, bool on) const {
        vector(q.p1, q.p4, on);
        vector(q.p4, q.p2, on);
        vector(q.p2, q.p3, on);
        vector(q.p3, q.p1, on);
    }
    void drawMenu(const Quad& q, bool on, const std::string& label) const {
        drawQuad(q, on);
        Pt qa, qb;
        thirdPoints(q, qa, qb);
        vector(qa, qb, on);
        Pt top = midpoint(q.p3, q.p2), third = midpoint(qa, qb), bottom = midpoint(q.p1, q.p4);
        // Each text is centred in height within its part, then lowered by the offset. In a
        // rectangle from y 0 to 9000 the dividing line is at 3000, so the label lands at 5850 and
        // "move" at 1350 with the default scale.
        Pt l = midpoint(top, third), m = midpoint(third, bottom);
        l.y -= labelOffset();
        m.y -= labelOffset();
        text(l, label.c_str());
        text(m, "move");
    }
};

std::string menuLabel(DBObject* o, int number) {
    if (number == 1) return "Cursorviewport/1";
    std::string file;
    tablet_infoText(o, "Datei", file);
    std::size_t slash = file.find_last_of("\\/");
    // Only the last dot is cut, so a file "plans/a.b.txt" of menu 7 is labelled "a.b/7".
    if (slash != std::string::npos) file = file.substr(slash + 1);
    std::size_t dot = file.rfind('.');
    if (dot != std::string::npos) file = file.substr(0, dot);
    return file + "/" + std::to_string(number);
}

void drawLayout(Editor& e, DBSegment* segment) {
    Quad frame{{0, 0}, {0.9 * e.width, 0.9 * e.height}, {0, 0.9 * e.height}, {0.9 * e.width, 0}};
    e.drawQuad(frame, e.savedState(-1));
    for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o)) {
        int number = tablet_menuNumber(o);
        PaperMenuLayout l{};
        // An unreadable layout ends the drawing with a message, leaving later menus undrawn; the
        // pick loop merely skips such an object.
        if (!tablet_readLayout(o, &l)) {
            SYSmessageShow(e.ctx, "ModifyTablett", 3);
            return;
        }
        e.drawMenu(quadOf(l, number), e.savedState(number), menuLabel(o, number));
    }
}

const char* kCornerTexts[4] = {
    "Koordinaten für untere linke Ecke eingeben", "Koordinaten für obere rechte Ecke eingeben",
    "Koordinaten für obere linke Ecke eingeben", "Koordinaten für untere rechte Ecke eingeben"};

void enterCorners(Editor& e, DBObject* object, int number, PaperMenuLayout& l) {
    SYSmessageShow(e.ctx, "tablett", 1);
    int wanted = number == 1 ? 2 : 4;
    Pt c[4] = {};
    int got = 0;
    for (; got < wanted; ++got) {
        SYSmessageShow(e.ctx, "tablett", 2, kCornerTexts[got]);
        int r = DBgetCoordinates(e.ctx, &c[got].x, &c[got].y, nullptr);
        if (r == 5 || r == 0) break;
    }
    // Ending the input after exactly two corners of a normal menu means an upright rectangle:
    // (10,20) and (110,80) add (10,80) and (110,20). Stopping after none, one or three changes
    // nothing.
    if (got < wanted) {
        if (got != 2) return; // cancelled
        c[2] = {c[0].x, c[1].y};
        c[3] = {c[1].x, c[0].y};
    } else if (number == 1) {
        c[2] = {c[0].x, c[1].y};
        c[3] = {c[1].x, c[0].y};
    }
    int count = number == 1 ? 2 : 4;
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j)
            if (c[i].x == c[j].x && c[i].y == c[j].y) {
                SYSmessageShow(e.ctx, "tablett", 3);
                return;
            }
    Quad q{c[0], c[1], c[2], c[3]};
    if (!cornersValid(q)) {
        SYSmessageShow(e.ctx, "tablett", 4);
        return;
    }
    l.x1 = c[0].x;
    l.y1 = c[0].y;
    l.x2 = c[1].x;
    l.y2 = c[1].y;
    // The cursor viewport keeps its stored third and fourth corners, which quadOf ignores for
    // number 1.
    if (number != 1) {
        l.x3 = c[2].x;
        l.y3 = c[2].y;
        l.x4 = c[3].x;
        l.y4 = c[3].y;
    }
    // All checks are passed by now. The old menu is deleted first, then the layout is written, and
    // only then is the reload sent, so that it follows the new data.
    if (number == 1)
        IOdeleteCursorViewport(e.pipes);
    else
        IOdeletePapiermenue(e.pipes, number);
    DBclearDisplayObjects(e.ctx);
    DBfindChangeInfoElement(object, "Daten", &l, static_cast<int>(sizeof l), 2);
    char line[48];
    std::snprintf(line, sizeof line, "ReloadPapiermenue %d", number);
    CR_free(SYSdispatchBefehl(e.ctx, line));
    // Status 2 is off: the menu stays off while the editor runs, whatever its saved state.
    IOpapiermenueStatus(e.pipes, number, 2);
}

} // namespace

TERVALO_EXPORT CommandResult ModifyTablett(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "ModifyTablett", 1);
        return 0;
    }
    DBSegment* segment = DBsegmentFromID(ctx, kPaperMenuSegment);
    if (!segment) {
        SYSmessageShow(ctx, "ModifyTablett", 2);
        return 1;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    // Read before the change to 0 and set again at the very end. The returns above come before any
    // change, so they have nothing to restore.
    int previousKind = IOgetTransformation(pipes, nullptr);
    IOsetTransformation(pipes, 0);

    Editor e{ctx, pipes, {}};
    // Filled before the next loop switches the menus off, so that the map holds the states at the
    // start.
    for (const PaperMenuStatusEntry& m : tablet_paperMenuStates(pipes))
        e.saved[m.menu] = m.on != 0;
    for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o))
        IOpapiermenueStatus(pipes, tablet_menuNumber(o), 2);
    double rangeX = 0, rangeY = 0, centreX = 0, centreY = 0;
    DBgetDisplayRange(ctx, &rangeX, &rangeY);
    DBgetDisplayCenter(ctx, &centreX, &centreY);
    char savedScale[200] = "";
    DBgetVariableText(ctx, "DisplayTextScale", savedScale, "", 8);
    if (const char* w = SYSgetNormalArg(argc, argv, 1)) {
        // Zero or text that is no number keeps the default, so the arguments "0 60000" give 120000
        // by 60000.
        if (int v = std::atoi(w)) e.width = v;
        if (const char* h = SYSgetNormalArg(argc, argv, 2))
            if (int v = std::atoi(h)) e.height = v;
    }
    // A negative size puts the frame on the negative side; the range needs the absolute value,
    // while the centre keeps the sign and stays in the middle of the frame.
    DBzoomAbsolut(ctx, std::fabs(e.width) * 0.5, std::fabs(e.height) * 0.5, -2);
    DBmoveAbsolut(ctx, 0.45 * e.width, 0.45 * e.height, -2);
    if (savedScale[0]) {
        double v = std::strtod(savedScale, nullptr);
        if (std::isfinite(v) && v > 0) e.textScale = v;
    }
    char line[200];
    std::snprintf(line, sizeof line, "InitializeParameter DisplayTextScale %f", e.textScale);
    CR_free(SYSdispatchBefehl(ctx, line));

    for (;;) {
        DBclearDisplayObjects(ctx);
        drawLayout(e, segment);
        SYSmessageShow(ctx, "tablett", 5);
        double x = 0, y = 0;
        int r = DBgetCoordinates(ctx, &x, &y, nullptr);
        if (r == 5 || r == 0) break;
        Pt pick{x, y};
        e.text(pick, "V");
        bool handled = false;
        // Where menus overlap, the first one in segment order takes the pick.
        for (DBObject* o = DBfirstObjectOfSegment(segment); o && !handled; o = DBnextObjectOfSegment(o)) {
            int number = tablet_menuNumber(o);
            PaperMenuLayout l{};
            if (!tablet_readLayout(o, &l)) continue;
            Quad q = quadOf(l, number);
            if (!pointInMenu(pick, q, number)) continue;
            handled = true;
            if (inStateZone(pick, q)) {
                e.toggle(number);
                SYSsleep(200);
            } else {
                enterCorners(e, o, number, l);
            }
        }
        if (!handled) {
            // A pick outside the menus flips only the frame's entry, seen at the next redraw.
            e.toggle(-1);
            SYSsleep(200);
        }
    }

    DBzoomAbsolut(ctx, rangeX, rangeY, -2);
    DBmoveAbsolut(ctx, centreX, centreY, -2);
    std::string restore = "InitializeParameter DisplayTextScale";
    // The saved value goes back onto a command line only as the number it is.
    char* end = nullptr;
    std::strtod(savedScale, &end);
    // The whole text must be a number: "12abc" served as 12 during editing, but here the command
    // goes out without a value.
    if (savedScale[0] && end != savedScale && *end == '\0') restore += std::string(" ") + savedScale;
    CR_free(SYSdispatchBefehl(ctx, restore.c_str()));
    DBclearDisplayObjects(ctx);
    for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o)) {
        int number = tablet_menuNumber(o);
        // Sends the states as toggled during the session, not those found at the start.
        IOpapiermenueStatus(pipes, number, e.savedState(number) ? 1 : 2);
    }
    IOputs(pipes, "\nOk\n");
    IOsetTransformation(pipes, previousKind);
    return 0;
}
