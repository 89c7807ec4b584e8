// AddString: a line string digitised point by point into an object, or an existing string continued at
// either end. Every point comes from the core's coordinate input ("#P x y" lines headless, "#L", "#R", "#C"
// for the other ways, "#P code 12 9" for a function). Straight, jump and C points, arcs through three points,
// arcs that go on tangentially, taking back, deleting, closing and following the line network.
//
// State: the string is the open element and the last added point the open point throughout; the undo step
// "AddString" spans everything from the creation or continuation of the string to the end, where a string
// of fewer than two points is deleted inside it. The input-event handler is registered exactly while the
// point input runs. Transitions: set-up (Digitiser::start) -> first point (firstPoint) -> point loop (loop,
// with addPoint, arc, tangentArc, function) -> finish.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "annotation/anno_common.h"
#include "annotation/class_elements.h"
#include "construction/path_search.h"
#include "support/cmdlib.h"
#include "support/raba/raba.h"

namespace {

constexpr const char* kSection = "STR";
// Flag in the point symbol and class that the coordinate input hands back: with it set the value
// stays for the next input. 0x80000007, for example, means symbol 7, kept.
constexpr uint32_t kTopBit = 0x80000000u;

// Kinds 1 to 4 double as the link codes stored on points, where a code describes the piece
// arriving at its point from the one before. 5 and 9 occur as inputs and do not become the code of
// a point.
enum Kind { K_LINE = 1, K_ARC = 2, K_JUMP = 3, K_C = 4, K_BREAK = 5, K_FUNCTION = 9 };
enum Function { F_BACK = 4, F_DELETE_ALL = 5, F_ARC = 10, F_CLOSE = 11, F_FOLLOW = 14 };

// One answer of the coordinate input after the link table has been applied. For a function, x
// carries the function code and y must be 12: kind 9 with x = 4 and y = 12 is F_BACK.
struct Input {
    bool given = false; // a coordinate came with it
    int kind = 0;
    double x = 0, y = 0, z = 0;
    int psy = 0, pcl = 0;
    int code() const { return static_cast<int>(std::trunc(x)); }
    bool isFunction() const { return kind == K_FUNCTION && static_cast<int>(std::trunc(y)) == 12; }
};

// The status-bar texts the input-event handler answers with, fetched once.
struct StatusTexts {
    // Indexed by event code minus 16, so the order must follow codes 16, 17 and 18.
    const char* entry[3];
};

// Notifications of type 2 set the status bar to the text of codes 16, 17 and 18; type 3 clears it.
std::intptr_t statusHandler(void* data, const IOEvent* e) {
    // A result of 0 means there is nothing to send. Otherwise the handler hands out a buffer from
    // Malloc that it does not free itself, so the text must not be a local array.
    if (!e || (e->type != 2 && e->type != 3)) return 0;
    const auto* texts = static_cast<const StatusTexts*>(data);
    const char* entry = " ";
    // Type 2 with any other code keeps the single blank and so clears the status bar, just as type
    // 3 does.
    if (e->type == 2 && e->code >= 16 && e->code <= 18) entry = texts->entry[e->code - 16];
    auto* out = static_cast<char*>(Malloc(1000));
    if (!out) return 0;
    // The entry stands between double quotes: one inside it would end the value early.
    char clean[800];
    // At most 799 characters are copied. With the fixed part of the command that stays below 900,
    // so snprintf never cuts off the closing quotes in the 1000-byte buffer.
    std::size_t n = 0;
    for (const char* p = entry; *p && n + 1 < sizeof clean; ++p)
        clean[n++] = *p == '"' ? '\'' : *p;
    clean[n] = '\0';
    std::snprintf(out, 1000, "\x1bWindowSetMenuEntry -2 MENU_ART_STATUSBAR \"9\" \"%s\" 0 \"\"", clean);
    return reinterpret_cast<std::intptr_t>(out);
}

// The static object outlives each command and keeps one address, which the handler receives as its
// data and which is passed again when the handler is taken off.
StatusTexts& statusTexts() {
    static StatusTexts t = {{anno_text(kSection, 130), anno_text(kSection, 131), anno_text(kSection, 132)}};
    return t;
}

// Compares x and y exactly, without tolerance and without height. A missing or unreadable point
// counts as not the same.
bool samePosition(DBPoint* a, DBPoint* b) {
    double ax, ay, bx, by;
    return a && b && anno_pointXY(a, ax, ay) && anno_pointXY(b, bx, by) && ax == bx && ay == by;
}

// Holds the state of one AddString call. The methods from firstPoint on rely on string_ being set
// and on the undo step being open; finish is the one place that ends both the handler and the undo
// step once the input has begun.
class Digitiser {
  public:
    Digitiser(WorkFile* ctx, int argc, char** argv) : ctx_(ctx), argc_(argc), argv_(argv) {}
    CommandResult run();

  private:
    WorkFile* ctx_;
    int argc_;
    char** argv_;
    DBObject* object_ = nullptr;
    DBString* string_ = nullptr;
    bool force_ = false, silent_ = false, continueAtClose_ = false, lateDka_ = false;
    int dky_ = 10, dka_ = 0, pcl_ = 0, psy_ = 0, dim_ = 2;
    double z_ = 0;
    int modeRpt_ = 0;
    // Goes from 0 to 1 with DIM 3 or with the first height other than 0, and never back. Each
    // point added afterwards is passed this value.
    int dim3_ = 0;
    // Rows of four values: input kind, new kind, point symbol, point class.
    std::vector<int> links_;
    bool haveStart_ = false;
    double startX_ = 0, startY_ = 0;
    // atStart_ says which end grows; endPoint, inward and the arc code all depend on it.
    // endDecided_ is false just while a continued string still waits for its first position to
    // choose the end.
    bool atStart_ = false, endDecided_ = true;
    int curPsy_ = 0, curPcl_ = 0;
    // Taken from the top bit of the last input; while set, the current symbol or class is not
    // reset to PSY or PCL.
    bool keepPsy_ = false, keepPcl_ = false;
    bool handler_ = false;
    bool newString_ = false; // the string was made by this run, not continued

    // The value of a switch, or the given fallback when the switch is absent. Text that is no
    // number becomes 0 through atoi, not the fallback.
    int intSwitch(const char* name, int value) const {
        const char* v = cmdlib_switchValue(argc_, argv_, name);
        return v ? std::atoi(v) : value;
    }
    void readSettings();
    void readStartPoint();
    bool input(Input& in, bool prompt, int promptNumber, int promptValue = 0);
    void applyLinkTable(Input& in) const;
    DBPoint* first() const { return DBfirstPointOfString(string_); }
    DBPoint* last() const { return DBlastPointOfString(string_); }
    DBPoint* endPoint() const { return atStart_ ? first() : last(); }
    // The k-th point from the continued end inwards (0 the end point itself).
    DBPoint* inward(int k) const;
    int pointCount() const;
    bool closed() const;
    void note3D(double z) {
        if (z != 0.0) dim3_ = 1;
    }
    DBPoint* append(double x, double y, double z, int code, int psy, int pcl);
    DBPoint* prepend(double x, double y, double z, int code, int psy, int pcl);
    bool setCode(DBPoint* p, int code);
    void marker(double x, double y) { DBnewDisplayMarker(ctx_, x, y, 3); }
    void showTakenBack(DBPoint* p);
    bool firstPoint(bool& ended);
    // Next asks for another input; End leaves the loop and leads to finish. A step that was
    // refused but may be tried again answers Next.
    enum class Step { Next, End };
    Step straightPoint(const Input& in);
    Step threePointArc(const Input& in, bool askMiddle);
    Step tangentArc(const Input& in);
    Step function(int code);
    Step followNetwork();
    void loop();
    void dropEmptyTarget();
    CommandResult finish();
    CommandResult raster(DBElement* raster);
};

void Digitiser::readSettings() {
    // Remembered before any input so that finish can write it back as 0 or 1.
    modeRpt_ = DBgetVariableLong(ctx_, "ModeRPT", 0, 8);
    // A switch on the command line wins over the variable of the work file, which wins over the
    // constant.
    dky_ = intSwitch("DKY", DBgetVariableLong(ctx_, "DKY", 10, 8));
    dka_ = intSwitch("DKA", DBgetVariableLong(ctx_, "DKA", 0, 8));
    pcl_ = intSwitch("PCL", DBgetVariableLong(ctx_, "PCL", 0, 8));
    psy_ = intSwitch("PSY", DBgetVariableLong(ctx_, "PSY", 0, 8));
    dim_ = intSwitch("DIM", DBgetVariableLong(ctx_, "DIM", 2, 8));
    z_ = DBgetVariableDouble(ctx_, "Z", 0.0, 8);
    if (const char* v = cmdlib_switchValue(argc_, argv_, "Z")) z_ = std::strtod(v, nullptr);
    force_ = SYShasSwitch(argc_, argv_, "FORCE") != 0;
    silent_ = anno_silent(ctx_, argc_, argv_);
    continueAtClose_ = SYShasSwitch(argc_, argv_, "CONTINUEATCLOSE") != 0;
    lateDka_ = SYShasSwitch(argc_, argv_, "lateDKA") != 0;
    dim3_ = dim_ == 3 ? 1 : 0;
    // The ranges come as a count followed by from/to pairs, and just the from values are kept: {4,
    // 1, 1, 3, 3} gives 1 and 3. A real range such as 1 to 5 would count as 1.
    int32_t field[200];
    if (SYShasValueSwitchLongfield(argc_, argv_, "LINKS", field, 200) > 0)
        for (int i = 1; i + 1 <= field[0]; i += 2)
            links_.push_back(field[i]);
}

// A sign or a leading point does not count, so a negative start position is recognised only in the
// "#P x y" form.
bool startsWithDigit(const char* w) {
    return w && *w >= '0' && *w <= '9';
}

// Scans all words of the command line; when several positions are found the last one wins. The
// "#P" test comes first so that its two numbers are not taken for a bare pair.
void Digitiser::readStartPoint() {
    for (int i = 0; i < argc_;) {
        const char* w = argv_[i];
        bool hashP = w && (w[0] == '#') && (w[1] == 'P' || w[1] == 'p') && w[2] == '\0' && i + 2 < argc_;
        bool pair = !hashP && i + 1 < argc_ && startsWithDigit(w) && startsWithDigit(argv_[i + 1]);
        double x, y;
        if (hashP && std::sscanf(argv_[i + 1], "%lf", &x) == 1 && std::sscanf(argv_[i + 2], "%lf", &y) == 1) {
            haveStart_ = true, startX_ = x, startY_ = y;
            i += 3;
        } else if (pair && std::sscanf(w, "%lf", &x) == 1 && std::sscanf(argv_[i + 1], "%lf", &y) == 1) {
            haveStart_ = true, startX_ = x, startY_ = y;
            i += 3;
        } else {
            ++i;
        }
    }
}

// The first row whose kind matches is applied and the search stops, so a changed kind is not
// mapped a second time. Negative entries leave the value alone: the row 1, 3, -1, 20 turns a
// straight point into a jump with class 20 and its own symbol. An incomplete last row is ignored.
void Digitiser::applyLinkTable(Input& in) const {
    for (std::size_t r = 0; r + 3 < links_.size(); r += 4) {
        if (links_[r] != in.kind) continue;
        if (links_[r + 1] >= 0) in.kind = links_[r + 1];
        if (links_[r + 2] >= 0) in.psy = links_[r + 2];
        if (links_[r + 3] >= 0) in.pcl = links_[r + 3];
        return;
    }
}

// One input: the prompt unless silent, the current point symbol and class offered (reset to PSY and PCL
// unless the input kept them with the top bit), then the link table.
bool Digitiser::input(Input& in, bool prompt, int promptNumber, int promptValue) {
    if (prompt && !silent_) {
        if (promptNumber == 116) SYSmessageShow(ctx_, kSection, 116, promptValue);
        else SYSmessageShow(ctx_, kSection, promptNumber);
    }
    if (!keepPsy_) curPsy_ = psy_;
    if (!keepPcl_) curPcl_ = pcl_;
    int psy = curPsy_, pcl = curPcl_;
    // A copy for this input alone: a height the input changes does not become the default of the
    // next one.
    double z = z_;
    in = Input{};
    // After the first point (always a jump) the buttons' ways are named, so that a typed bare "x y" is the
    // straight point a left click gives ("#P x y" jumps).
    if (promptNumber != 114) IOnextAnswerKind(ctx_, "position", "#L\n#R\n#C");
    uint32_t mode = 0x84000000u | (silent_ ? 2u : 0u);
    in.given = (SYSgetCoordinate(ctx_, &in.kind, &in.x, &in.y, mode, &psy, &pcl, 33, &z) & 1) != 0;
    // The flag must be read before it is masked off below, since the stored symbol and class have
    // to be plain values.
    keepPsy_ = (static_cast<uint32_t>(psy) & kTopBit) != 0;
    keepPcl_ = (static_cast<uint32_t>(pcl) & kTopBit) != 0;
    curPsy_ = static_cast<int>(static_cast<uint32_t>(psy) & ~kTopBit);
    curPcl_ = static_cast<int>(static_cast<uint32_t>(pcl) & ~kTopBit);
    in.psy = curPsy_;
    in.pcl = curPcl_;
    in.z = z;
    applyLinkTable(in);
    // Tested after the link table, so a row that maps a kind to 5 makes that kind end the input as
    // well.
    return in.kind != K_BREAK;
}

// Answers null when the string has fewer than k + 1 points; callers use that to see that a piece
// is missing.
DBPoint* Digitiser::inward(int k) const {
    DBPoint* p = endPoint();
    for (int i = 0; p && i < k; ++i)
        p = atStart_ ? DBnextPointOfString(p) : DBpreviousPointOfString(p);
    return p;
}

int Digitiser::pointCount() const {
    int n = 0;
    for (DBPoint* p = first(); p; p = DBnextPointOfString(p))
        ++n;
    return n;
}

// First and last point are different points with exactly equal x and y.
bool Digitiser::closed() const {
    DBPoint* f = first();
    DBPoint* l = last();
    return f && l && f != l && samePosition(f, l);
}

// Adds behind the last point and makes the new point the open one. The height is noted first so
// that the point which brings the first height is already passed as 3-D. Null means that nothing
// was added, and the open point is then unchanged.
DBPoint* Digitiser::append(double x, double y, double z, int code, int psy, int pcl) {
    note3D(z);
    double xyz[3] = {x, y, z};
    DBPoint* p = DBaddPointExisting(string_, xyz, code, psy, pcl, dim3_, 0, 0);
    if (p) DBsetOpenPoint(ctx_, p);
    return p;
}

// The counterpart at the start of the string. Since a link code belongs to the later point of a
// piece, the caller must also set the code of the former first point, which now has a piece
// arriving at it.
DBPoint* Digitiser::prepend(double x, double y, double z, int code, int psy, int pcl) {
    note3D(z);
    double xyz[3] = {x, y, z};
    DBPoint* p = DBinsertPoint(string_, xyz, code, psy, pcl, dim3_);
    if (p) DBsetOpenPoint(ctx_, p);
    return p;
}

// Fills in the link code alone and names it in the mask PM_LINK. A null point answers false, which
// lets callers chain it with the adding calls.
bool Digitiser::setCode(DBPoint* p, int code) {
    PointSettings r{};
    r.linkCode = static_cast<uint8_t>(code);
    return p && DBmodifyPointSettings(p, PM_LINK, &r, 1) == 0;
}

// Must run before the point is deleted, because it reads the position from it. When reading fails
// the mark is left out and the deletion still goes on.
void Digitiser::showTakenBack(DBPoint* p) {
    PointSettings r{};
    if (!p || DBreturnPointSettings(p, &r, 1) != 0) return;
    if (DBObject* shown = DBnewDisplayObject(ctx_)) {
        double xyz[3] = {r.x, r.y, r.z};
        DBaddPointElement(shown, xyz, 3, 0, 2, 0);
    }
}

// The first point of a new or empty string: the start point of the command line, or one input.
bool Digitiser::firstPoint(bool& ended) {
    ended = false;
    Input in;
    if (haveStart_) {
        // A start point from the command line bypasses input, so no link table applies to it and
        // it takes the current symbol and class that run has just set.
        in.given = true;
        in.kind = K_JUMP;
        in.x = startX_, in.y = startY_, in.z = 0;
        in.psy = curPsy_, in.pcl = curPcl_;
    } else {
        if (!input(in, true, 114)) {
            ended = true;
            return false;
        }
        if (in.kind != K_JUMP) SYSmessageShow(ctx_, kSection, 115);
    }
    // Stored as a jump whatever kind came in, because no piece arrives at a first point. Message
    // 115 above tells the user, but the position is used all the same.
    if (!append(in.x, in.y, in.z, K_JUMP, in.psy, in.pcl)) {
        SYSerrorMessage(ctx_, 117);
        ended = true;
        return false;
    }
    marker(in.x, in.y);
    return true;
}

// Adds one point at the growing end. A position equal to the end point is refused with message 3,
// unless FORCE allows pieces of no length.
Digitiser::Step Digitiser::straightPoint(const Input& in) {
    DBPoint* e = endPoint();
    double ex, ey;
    if (!force_ && e && anno_pointXY(e, ex, ey) && ex == in.x && ey == in.y) {
        SYSmessageShow(ctx_, kSection, 3);
        return Step::Next;
    }
    DBPoint* added = nullptr;
    if (!atStart_ || !e) {
        added = append(in.x, in.y, in.z, in.kind, in.psy, in.pcl);
    } else {
        PointSettings former{};
        // At the start the new point becomes the jump and takes over the former first point's
        // symbol and class, while the input's kind moves to the former first point. From A(3)
        // B(1), a straight point Q gives Q(3) A(1) B(1).
        DBreturnPointSettings(e, &former, 1);
        added = prepend(in.x, in.y, in.z, K_JUMP, former.pointSymbol, former.pointClass);
        if (added && !setCode(e, in.kind)) added = nullptr;
    }
    if (!added) {
        SYSerrorMessage(ctx_, 117);
        return Step::End;
    }
    if (in.kind == K_JUMP) marker(in.x, in.y);
    // Reaching the other end exactly finishes the string, unless CONTINUEATCLOSE or FORCE asks to
    // go on.
    if (!continueAtClose_ && !force_ && closed()) return Step::End;
    return Step::Next;
}

// An arc is stored as two points with code 2, its middle and its end. Either the given position is
// the middle, or askMiddle fetches one first. Both positions are collected before the string is
// touched, so a break in between leaves no half arc behind.
Digitiser::Step Digitiser::threePointArc(const Input& in, bool askMiddle) {
    Input mid = in;
    if (askMiddle) {
        if (!input(mid, false, 0) || !mid.given) return Step::End;
    }
    if (!silent_) SYSmessageShow(ctx_, kSection, 117);
    Input end;
    if (!input(end, false, 0) || !end.given) return Step::End;
    // Just a notice: the end is stored as an arc point whatever kind it came with.
    if (end.kind != K_ARC) SYSmessageShow(ctx_, kSection, 118);
    bool ok;
    if (!atStart_) {
        ok = append(mid.x, mid.y, mid.z, K_ARC, mid.psy, mid.pcl) &&
             append(end.x, end.y, end.z, K_ARC, end.psy, end.pcl);
    } else {
        // Built from the inside out: E becomes an arc point, then the middle goes before it, then
        // the end as the new jump. The result reads end(3), middle(2), E(2).
        DBPoint* former = first();
        ok = setCode(former, K_ARC) && prepend(mid.x, mid.y, mid.z, K_ARC, mid.psy, mid.pcl) &&
             prepend(end.x, end.y, end.z, K_JUMP, end.psy, end.pcl);
    }
    if (!ok) {
        SYSerrorMessage(ctx_, 117);
        return Step::End;
    }
    return Step::Next;
}

// An arc from the end point E to Q that leaves E in the direction of the piece arriving at E.
Digitiser::Step Digitiser::tangentArc(const Input& in) {
    auto failed = [this] {
        SYSmessageShow(ctx_, kSection, 124);
        return Step::Next;
    };
    DBPoint* e = endPoint();
    DBPoint* behind = inward(1);
    double ex, ey, nx, ny;
    if (!e || !behind || !anno_pointXY(e, ex, ey)) return failed();
    // The piece between E and its neighbour carries its code on the later point of the two. Seen
    // from the start of the string that is the neighbour, otherwise E itself.
    int arriving = atStart_ ? anno_linkCode(behind) : anno_linkCode(e);
    if (arriving == K_ARC) {
        // After an arc, the neighbour is its middle point and the one behind it the arc's other
        // end; all three are needed to find the circle.
        DBPoint* s = inward(2);
        double ax, ay, sx, sy, cx, cy, r;
        if (!s || !anno_pointXY(behind, ax, ay) || !anno_pointXY(s, sx, sy) ||
            GEOarcFrom3Points(sx, sy, ax, ay, ex, ey, &r, &cx, &cy) != 0)
            return failed();
        // Angles are measured counterclockwise from S and brought into one full turn, so that the
        // order in which A and E are met gives the turning direction even across the jump of atan2
        // at 180 degrees.
        double base = std::atan2(sy - cy, sx - cx);
        auto from = [&](double px, double py) {
            double a = std::atan2(py - cy, px - cx);
            while (a < base)
                a += 2 * M_PI;
            while (a >= base + 2 * M_PI)
                a -= 2 * M_PI;
            return a;
        };
        bool ccw = from(ex, ey) > from(ax, ay);
        // N is put behind E on the tangent, so that N to E is the direction of travel, as for a
        // straight piece. With the centre at (0, 0), E = (1, 0) and a counterclockwise arc, N is
        // (1, -1) and the direction points up.
        if (ccw) nx = ex + (ey - cy), ny = ey - (ex - cx);
        else nx = ex - (ey - cy), ny = ey + (ex - cx);
    } else if (!anno_pointXY(behind, nx, ny)) {
        return failed();
    }
    double qx = in.x, qy = in.y;
    if (qx == ex && qy == ey) return failed();
    double hx = (qx + ex) * 0.5, hy = (qy + ey) * 0.5;
    double cx, cy, t1, t2;
    // The centre lies on the normal to the direction at E and on the perpendicular bisector of E
    // and Q. For N = (-1, 0), E = (0, 0), Q = (2, 2) these are x = 0 and x + y = 2, which gives
    // the centre (0, 2) and radius 2. With Q straight ahead the two lines are parallel and there
    // is no arc.
    if (GEOintersectStraightStraight(ex, ey, ex + (ey - ny), ey - (ex - nx), hx, hy, hx + (qy - ey), hy - (qx - ex), &cx,
                                     &cy, &t1, &t2) <= 0)
        return failed();
    double r = GEOdistance(cx, cy, ex, ey);
    // The two points of the circle on the bisector, one on each side of the centre: the candidates
    // for the arc's middle. In the example they are about (1.41, 0.59) and (-1.41, 3.41), and the
    // first, ahead of E, is the wanted one.
    double g[2][2];
    if (hx != cx && hy != cy) {
        double d = GEOdistance(cx, cy, hx, hy);
        double ux = (hx - cx) / d, uy = (hy - cy) / d;
        g[0][0] = cx + r * ux, g[0][1] = cy + r * uy;
        g[1][0] = cx - r * ux, g[1][1] = cy - r * uy;
    } else if (ey == qy) {
        g[0][0] = cx, g[0][1] = cy + r;
        g[1][0] = cx, g[1][1] = cy - r;
    } else if (ex == qx) {
        g[0][0] = cx + r, g[0][1] = cy;
        g[1][0] = cx - r, g[1][1] = cy;
    } else {
        return failed();
    }
    int pick = -1, beyond = 0;
    for (int i = 0; i < 2; ++i) {
        double fx, fy, t;
        if (GEOperpendicularToLine(g[i][0], g[i][1], nx, ny, ex, ey, &fx, &fy, &t) > 0) {
            pick = i;
            ++beyond;
        }
    }
    // Exactly one candidate has to pass; with none or both, the side on which the arc leaves E is
    // undecided and nothing is added.
    if (beyond != 1) return failed();
    double gx = g[pick][0], gy = g[pick][1];
    bool ok;
    if (!atStart_) {
        ok = append(gx, gy, in.z, K_ARC, 0, 0) && append(qx, qy, in.z, K_ARC, in.psy, in.pcl);
    } else {
        PointSettings former{};
        DBreturnPointSettings(e, &former, 1);
        // The middle goes in as a jump first and becomes an arc point only once Q stands before
        // it, so the string begins with a jump after each successful insertion.
        DBPoint* mid = prepend(gx, gy, in.z, K_JUMP, former.pointSymbol, former.pointClass);
        ok = mid && setCode(e, K_ARC);
        DBPoint* q = ok ? prepend(qx, qy, in.z, K_JUMP, former.pointSymbol, former.pointClass) : nullptr;
        ok = q && setCode(mid, K_ARC);
    }
    if (!ok) {
        SYSerrorMessage(ctx_, 117);
        return Step::End;
    }
    return closed() ? Step::End : Step::Next;
}

// Runs from the last point along existing strings to the knot found at the next input and copies
// the way into this string. Finding no way is no reason to stop: message 126 appears and the input
// goes on.
Digitiser::Step Digitiser::followNetwork() {
    if (!silent_) SYSmessageShow(ctx_, kSection, 125);
    Input in;
    if (!input(in, false, 0) || !in.given) return Step::End;
    DBPoint* knot = nullptr;
    int count = 1;
    DBidentifyObjectUsingKnots(ctx_, in.x, in.y, 0, &count, &knot, 1, nullptr);
    DBPoint* from = last();
    if (count < 1 || !knot || !from) return Step::End;
    DBString* path = pas_findPathAlongStrings(ctx_, from, knot, nullptr, 0, 9999);
    DBPoint* p = path ? DBfirstPointOfString(path) : nullptr;
    // A way needs at least two points. The path string is a temporary one owned by this method, so
    // it has to be deleted on this exit too.
    if (!p || !DBnextPointOfString(p)) {
        if (path) DBdeleteElement(path);
        SYSmessageShow(ctx_, kSection, 126);
        return Step::Next;
    }
    bool ok = true;
    // Starts at the second point, because the first stands for the end point the string already
    // has. The link codes are copied along, so arcs in the network remain arcs here.
    for (p = DBnextPointOfString(p); p && ok; p = DBnextPointOfString(p)) {
        PointSettings r{};
        ok = DBreturnPointSettings(p, &r, 1) == 0 && append(r.x, r.y, r.z, r.linkCode, psy_, pcl_);
    }
    DBdeleteElement(path);
    if (!ok) {
        SYSerrorMessage(ctx_, 117);
        return Step::End;
    }
    return Step::Next;
}

// Function inputs without a position: 4 take back, 5 delete all, 11 close; 10 and 14 are handled by the loop.
Digitiser::Step Digitiser::function(int code) {
    switch (code) {
    case F_BACK: {
        DBPoint* e = endPoint();
        if (!e) {
            SYSmessageShow(ctx_, kSection, 127);
            return Step::Next;
        }
        // An arc is taken back whole: its end and its middle go together. The second point must be
        // found before the first is deleted, since afterwards there is no neighbour to ask.
        DBPoint* second = nullptr;
        if (!atStart_) {
            if (anno_linkCode(e) == K_ARC) second = DBpreviousPointOfString(e);
        } else {
            DBPoint* next = DBnextPointOfString(e);
            if (next && anno_linkCode(next) == K_ARC) second = next;
        }
        for (DBPoint* gone : {e, second}) {
            if (!gone) continue;
            showTakenBack(gone);
            if (int err = DBdeletePoint(gone, 1)) {
                SYSerrorMessage(ctx_, err);
                break;
            }
        }
        // The new first point no longer has a piece arriving at it, so its former line or arc code
        // has to become a jump.
        if (atStart_)
            if (DBPoint* f = first(); f && anno_linkCode(f) != K_JUMP) setCode(f, K_JUMP);
        // The open point may have been the deleted one; clearing it keeps the work file from
        // pointing at a point that is gone.
        DBsetOpenPoint(ctx_, nullptr);
        return Step::Next;
    }
    case F_DELETE_ALL:
        // Takes the points off from the end until none is left. An error must break out, or the
        // same last point would be tried again without end.
        while (DBPoint* l = last()) {
            showTakenBack(l);
            if (int err = DBdeletePoint(l, 1)) {
                SYSerrorMessage(ctx_, err);
                break;
            }
        }
        DBsetOpenPoint(ctx_, nullptr);
        return Step::Next;
    case F_CLOSE: {
        // Closing adds a copy of the first point, height included, as a straight piece and ends
        // the input, whichever end was growing.
        PointSettings f{};
        DBPoint* fp = first();
        if (!fp || DBreturnPointSettings(fp, &f, 1) != 0) return Step::End;
        if (!append(f.x, f.y, f.z, K_LINE, curPsy_, curPcl_)) SYSerrorMessage(ctx_, 117);
        return Step::End;
    }
    default:
        SYSmessageShow(ctx_, kSection, 119);
        return Step::Next;
    }
}

void Digitiser::loop() {
    for (;;) {
        // Counted afresh each time, because steps add one, two or many points and functions remove
        // some. With three points present the prompt asks for number 4; with none left it asks for
        // a first point again.
        int n = pointCount();
        Input in;
        if (!input(in, true, n > 0 ? 116 : 114, n + 1)) return;
        bool arcRequested = false;
        if (!in.given) {
            if (in.kind != K_FUNCTION) return;
            if (!in.isFunction()) {
                SYSmessageShow(ctx_, kSection, 119);
                return;
            }
            int code = in.code();
            if (code == F_ARC) {
                // The function has no position of its own, so arcRequested makes the arc step ask
                // for the middle instead of reading x and y, which still hold the function code.
                in.kind = K_ARC;
                arcRequested = true;
            } else if (code == F_FOLLOW) {
                if (followNetwork() == Step::End) return;
                continue;
            } else {
                if (function(code) == Step::End) return;
                continue;
            }
        }
        // Reached at the latest after everything was deleted. Unlike firstPoint, the loop does not
        // turn another kind into a jump but asks again.
        if (n == 0 && in.kind != K_JUMP) {
            SYSmessageShow(ctx_, kSection, 115);
            continue;
        }
        // A continued string whose open point is neither end: the first position decides the end.
        if (!endDecided_ && in.given) {
            double fx, fy, lx, ly;
            // The comparison is strict, so with equal distances, as in a string of a single point,
            // growth stays at the end. It must be settled before the step runs, because endPoint
            // and inward read atStart_.
            if (anno_pointXY(first(), fx, fy) && anno_pointXY(last(), lx, ly))
                atStart_ = raba_distance(in.x, in.y, fx, fy) < raba_distance(in.x, in.y, lx, ly);
            endDecided_ = true;
        }
        Step step = Step::Next;
        if (in.kind == K_LINE || in.kind == K_JUMP || in.kind == K_C) {
            step = straightPoint(in);
        } else if (in.kind == K_ARC) {
            DBPoint* e = endPoint();
            double ex = 0, ey = 0;
            anno_pointXY(e, ex, ey);
            int eCode = anno_linkCode(e);
            int arriving = atStart_ ? (inward(1) ? anno_linkCode(inward(1)) : K_JUMP) : eCode;
            bool atE = in.given && in.x == ex && in.y == ey;
            // A jump or C piece gives no direction to go on from, so the position is taken as the
            // middle of a three-point arc. A position on E itself cannot be a middle, which is why
            // one is asked for. Example: after a straight piece from A to B, an arc input at Q
            // away from B makes Q the end of a tangential arc.
            if (arcRequested || atE || eCode == K_JUMP || eCode == K_C || arriving == K_JUMP || arriving == K_C)
                step = threePointArc(in, arcRequested || atE);
            else
                step = tangentArc(in);
        } else if (in.kind == K_FUNCTION && in.isFunction() && (in.code() == F_BACK || in.code() == F_DELETE_ALL)) {
            step = function(in.code());
        } else if (in.kind == K_FUNCTION && in.isFunction()) {
            SYSmessageShow(ctx_, kSection, 119);
        } else {
            SYSmessageShow(ctx_, kSection, 119);
            return;
        }
        if (step == Step::End) return;
    }
}

// A new string given up leaves its object as it found it; an object of the work file that then holds no
// element at all (made for this string, as the tool "Object 901" + "AddString" does) is no feature: it goes
// for real, so that neither the work file nor the undo log keeps an object without geometry.
void Digitiser::dropEmptyTarget() {
    // Counts on the string being deleted already; otherwise the object would still hold an element
    // and stay.
    if (!newString_ || !object_ || DBfirstElementOfObject(object_)) return;
    DBSegment* display = DBsegmentFromID(ctx_, SEG_REGISTER_AND_DISPLAY);
    // An object that belongs to the display segment is not one of the work file's features and is
    // left alone.
    if (display && DBownerOfObject(object_) == display) return;
    // The open object is cleared first, or the work file would go on naming an object that no
    // longer exists.
    if (DBgetOpenObject(ctx_) == object_) DBsetOpenObject(ctx_, nullptr);
    DBdeleteObjectReal(object_);
    object_ = nullptr;
}

CommandResult Digitiser::finish() {
    // Taken off before anything else, with the same function and data it was registered with.
    if (handler_) IOregisterEvent(DBgetIOpipes(ctx_), 3, statusHandler, &statusTexts(), 0, 2);
    handler_ = false;
    DBsetVariableLong(ctx_, "ModeRPT", modeRpt_ != 0 ? 1 : 0, 8);
    // The string is removed inside the still open undo step, and the open element is cleared
    // because it pointed at that string. With FORCE even a single point is kept.
    if (!force_ && pointCount() < 2) {
        SYSmessageShow(ctx_, kSection, 4);
        DBdeleteElement(string_);
        DBsetOpenElement(ctx_, nullptr);
        dropEmptyTarget();
        DBtransactionEnd(ctx_);
        return 1;
    }
    // CloseAreaDka closes the string only when a DKA other than 0 is in force; CLOSEAREA closes it
    // regardless. A string already closed gets no second closing point, and the point count keeps
    // a lone point from being doubled.
    bool closeArea = SYShasSwitch(argc_, argv_, "CLOSEAREA") != 0;
    bool closeAreaDka = SYShasSwitch(argc_, argv_, "CloseAreaDka") != 0 && dka_ != 0;
    DBPoint* f = first();
    if ((closeArea || closeAreaDka) && f && !closed() && pointCount() > 1) {
        PointSettings r{};
        // The closing point takes the first point's height too: a 3-D ring would otherwise drop to 0 there.
        if (DBreturnPointSettings(f, &r, 1) == 0 && !append(r.x, r.y, r.z, K_LINE, curPsy_, curPcl_))
            SYSerrorMessage(ctx_, 117);
    }
    // run created the string with DKA 0 in this case; the wanted value is set once all points are
    // in place. A continued string gets it here too.
    if (lateDka_) {
        StringSettings s{};
        s.dka = static_cast<uint16_t>(dka_);
        DBmodifyStringSettings(string_, STM_DKA, &s, 1);
    }
    DBtransactionEnd(ctx_);
    return 0;
}

// "old" on a raster: four corner positions, stored only when all four were given.
CommandResult Digitiser::raster(DBElement* raster) {
    double xy[4][2];
    // All four positions are read before the first is stored, so a break leaves the raster
    // unchanged. This runs before the handler and the undo step exist, so returning early leaves
    // nothing to undo.
    for (auto& p : xy) {
        if (!silent_) SYSmessageShow(ctx_, kSection, 114);
        int kind = 0;
        if (!(SYSgetCoordinate(ctx_, &kind, &p[0], &p[1], 0x80000000u | (silent_ ? 2u : 0u), 0) & 1) || kind == K_BREAK)
            return 0;
    }
    for (auto& p : xy) {
        double xyz[3] = {p[0], p[1], 0};
        DBaddPointExisting(raster, xyz, K_JUMP, 0, 0, 0, 0, 0);
    }
    return 0;
}

// Answers 0 when a string was kept, 1 after the help text or when the string was given up, and 2
// when the set-up failed. From the start of the undo step on, each early return has to end that
// step itself; after the handler is registered, finish does it.
CommandResult Digitiser::run() {
    if (SYShasSwitch(argc_, argv_, "HELP")) {
        SYSmessageShow(ctx_, kSection, 1);
        return 1;
    }
    readSettings();
    readStartPoint();
    bool old = SYShasSwitch(argc_, argv_, "old") != 0;
    DBItem* target = nullptr;
    if (SYShasValueSwitchPointer(argc_, argv_, "ID", &target)) object_ = DBcast<DBObject>(target);
    else object_ = DBgetOpenObject(ctx_);
    // An object is required with "old" too, although the owner of the open element replaces it
    // later.
    if (!object_) {
        SYSerrorMessage(ctx_, 104);
        return 2;
    }
    bool needFirst = true;
    if (!old) {
        if (const char* name = SYShasValueSwitchText(argc_, argv_, "NAME")) {
            // A named definition overrides DKY and DKA from switches and variables. It is looked
            // up before the undo step starts, so an unknown name can simply return.
            if (cons_findClassStringDefinition(ctx_, object_, name, &dky_, &dka_) != 0) {
                SYSmessageShow(ctx_, kSection, 5, name);
                return 2;
            }
        }
        if (dky_ < 0) dky_ = 0;
        if (dka_ < 0) dka_ = 0;
        DBtransactionStartNamed(ctx_, "AddString");
        if (!anno_prepareObject(ctx_, object_)) {
            DBtransactionEnd(ctx_);
            return 2;
        }
        string_ = DBaddString(object_, dim3_, dky_, lateDka_ ? 0 : dka_);
        // Set only for a string created here: dropEmptyTarget must not remove the object of a
        // continued one.
        newString_ = string_ != nullptr;
        if (!string_) {
            SYSerrorMessage(ctx_, 118);
            DBtransactionEnd(ctx_);
            return 2;
        }
        ColourSet colour{};
        if (anno_parseColour(SYShasValueSwitchText(argc_, argv_, "COLOR"), colour)) {
            StringSettings s{};
            s.lineColour = colour;
            DBmodifyStringSettings(string_, STM_DISPLAY, &s, 1);
        }
    } else {
        DBElement* open = DBgetOpenElement(ctx_);
        if (!open) {
            SYSerrorMessage(ctx_, 105);
            return 2;
        }
        if (DBreturnPointerTyp(open) == PT_RASTER) return raster(open);
        string_ = DBcast<DBString>(open);
        if (!string_) {
            SYSmessageShow(ctx_, kSection, 2);
            return 2;
        }
        object_ = DBownerOfElement(open);
        haveStart_ = false; // a continued string takes no start point, also when it has no points yet
        DBtransactionStartNamed(ctx_, "AddString");
        if (!anno_prepareObject(ctx_, object_)) {
            DBtransactionEnd(ctx_);
            return 2;
        }
        // A continued string without points keeps needFirst and is asked for its first point like
        // a new one.
        if (DBPoint* f = first()) {
            needFirst = false;
            DBPoint* l = last();
            DBPoint* open = DBgetOpenPoint(ctx_);
            double x, y;
            // The open point tells which end to continue, and a marker shows it. With a single
            // point, or an open point that is neither end, the choice is left to the first
            // position in the loop and both ends are marked.
            if (open == f && f != l) {
                atStart_ = true;
                if (anno_pointXY(f, x, y)) marker(x, y);
            } else if (open == l && f != l) {
                atStart_ = false;
                if (anno_pointXY(l, x, y)) marker(x, y);
            } else {
                endDecided_ = false;
                if (anno_pointXY(f, x, y)) marker(x, y);
                if (f != l && anno_pointXY(l, x, y)) marker(x, y);
            }
        }
    }
    DBsetOpenElement(ctx_, string_);
    IOregisterEvent(DBgetIOpipes(ctx_), 3, statusHandler, &statusTexts(), 1, 2);
    handler_ = true;
    // Set here because a start point from the command line is stored before input has had a chance
    // to set them.
    curPsy_ = psy_;
    curPcl_ = pcl_;
    if (needFirst) {
        bool ended = false;
        // A break at the first point still goes through finish, which takes off the handler,
        // deletes the empty string and ends the undo step.
        if (!firstPoint(ended) || ended) return finish();
    }
    loop();
    return finish();
}

} // namespace

TERVALO_EXPORT CommandResult AddString(int argc, char** argv, WorkFile* ctx) {
    Digitiser d(ctx, argc, argv);
    return d.run();
}
