// SetLocalCoordinateSystem: the local coordinate system of the construction and measuring commands, an
// origin, a point on the first axis and one on the second, picked in the view, with the turning sense; kept
// in the construction object "KoordSys" and drawn across the work file. /D removes it.
#include <cstring>

#include "construction/locco.h"
#include "core.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {

// Prompt texts are kept for the life of the process once loaded. Valid indexes are 0 to 4.
char* g_prompt[5] = {};

const char* prompt(int n) {
    // A text that could not be loaded leaves its slot null, so the next call tries again; the
    // caller gets an empty string meanwhile, not a null pointer.
    if (!g_prompt[n]) g_prompt[n] = SYSmessageString("SLO", n, 1);
    return g_prompt[n] ? g_prompt[n] : "";
}

int pointCount(DBString* s) {
    int n = 0;
    for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p))
        ++n;
    return n;
}

bool setPoint(DBPoint* p, double x, double y) {
    // The settings are read first and written back with x and y replaced, so the point's other
    // settings keep their values.
    PointSettings r{};
    if (DBreturnPointSettings(p, &r) != 0) return false;
    r.x = x;
    r.y = y;
    return DBmodifyPointSettings(p, 1, &r, 1) == 0;
}

// Stores origin, first-axis point and second-axis point in that order. The number of points
// carries the turning sense: three mean positive, while a fourth point at 0,0 marks the negative
// sense.
bool storeSystem(WorkFile* ctx, const double o[2], const double p[2], const double q[2], bool positive) {
    DBString* s = nullptr;
    if (!locco_coordSysObject(ctx, &s) || !s) return false;
    int n = pointCount(s);
    if (n == 0) {
        if (!raba_addConstructionPoint(ctx, &s, o[0], o[1], 0) ||
            !raba_addConstructionPoint(ctx, &s, p[0], p[1], 0) ||
            !raba_addConstructionPoint(ctx, &s, q[0], q[1], 0))
            return false;
        return positive || raba_addConstructionPoint(ctx, &s, 0, 0, 0);
    }
    // One or two points are no complete system; they are refused, not filled up.
    if (n < 3) return false;
    DBPoint* a = DBfirstPointOfString(s);
    DBPoint* b = DBnextPointOfString(a);
    DBPoint* c = DBnextPointOfString(b);
    if (!setPoint(a, o[0], o[1]) || !setPoint(b, p[0], p[1]) || !setPoint(c, q[0], q[1])) return false;
    DBPoint* d = DBnextPointOfString(c);
    // For the positive sense the mark has to go, along with whatever follows it: with n = 4 one
    // point is deleted, with n = 3 there is none to delete.
    if (positive) return !d || DBdeletePoint(d, n - 3) == 0;
    // The fourth point counts by being there, so an existing one is left as it is.
    if (d) return true;
    return raba_addConstructionPoint(ctx, &s, 0, 0, 0);
}

bool deleteSystem(WorkFile* ctx) {
    DBString* s = nullptr;
    if (!locco_coordSysObject(ctx, &s) || !s) return false;
    int n = pointCount(s);
    // An object without points counts as "no system", so the caller reports it just like a missing
    // object. Otherwise the points are deleted and the object itself stays for the next
    // storeSystem.
    if (n == 0) return false;
    DBdeletePoint(DBfirstPointOfString(s), n);
    return true;
}

// Closes the information box when the command returns, whichever return is taken. With used false
// neither method calls the core, so the prompts need no test of their own.
struct Box {
    WorkFile* ctx;
    bool used;
    ~Box() {
        if (used) SYSinformationBoxShow(ctx, 0);
    }
    void text(const char* t) const {
        if (used) SYSinformationBoxText(ctx, t);
    }
};

} // namespace

TERVALO_EXPORT CommandResult SetLocalCoordinateSystem(int argc, char** argv, WorkFile* ctx) {
    DBString* display = DBnewDisplayString(ctx, 2, 0);
    int forced = 0; // 1 /POS, -1 /NEG
    // Help is looked for in a pass of its own, so "/D /H" shows the help and deletes nothing. Two
    // characters are compared, so "-help" matches as well.
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i] ? argv[i] : "";
        if (SYSstrncasecmp(a, "-h", 2) == 0 || SYSstrncasecmp(a, "/h", 2) == 0) {
            SYSmessageShow(ctx, "SLO", 1);
            return 0;
        }
    }
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i] ? argv[i] : "";
        // When both senses are given, the later one wins. /D acts as soon as it is met, and the
        // arguments after it are not read.
        if (SYSstrncasecmp(a, "/POS", 4) == 0) forced = 1;
        if (SYSstrncasecmp(a, "/NEG", 4) == 0) forced = -1;
        if (SYSstrncasecmp(a, "/D", 2) == 0) {
            if (!deleteSystem(ctx)) SYSmessageShow(ctx, "SLO", 105);
            return 0;
        }
    }
    raba_takeToleranceFromPlan(ctx);

    bool useBox = false;
    if (SYShasSwitch(argc, argv, "WINDOW"))
        useBox = true;
    else if (SYShasSwitch(argc, argv, "NOWINDOW"))
        useBox = false;
    else {
        uint32_t echo = getEcho(nullptr);
        // Without a switch the box appears when both echo bits, 0x20 and 0x40, are set.
        useBox = (echo & 0x20) && (echo & 0x40);
    }
    if (useBox) {
        SYSinformationBox(ctx, DBgetVariableLong(ctx, "SYSTEM.Infobox.lines", 3, 8),
                          DBgetVariableLong(ctx, "SYSTEM.Infobox.cols", 40, 8));
        SYSinformationBoxShow(ctx, 1);
    }
    Box box{ctx, useBox};

    double o[2], p[2], q[2];
    int status = 0;
    box.text(prompt(2));
    // Status 5 ends the command at the first two points; at the third it picks the default second
    // axis instead.
    if (!(SYSgetCoordinate(ctx, &status, &o[0], &o[1], 512, prompt(2)) & 1) || status == 5) return 1;
    DBnewDisplayMarker(ctx, o[0], o[1], 2);
    box.text(prompt(3));
    if (!(SYSgetCoordinate(ctx, &status, &p[0], &p[1], 512, prompt(3)) & 1) || status == 5) return 1;
    DBnewDisplayMarker(ctx, p[0], p[1], 8);
    // Two points that count as equal give the first axis no direction.
    if (raba_pointsEqual(o[0], o[1], p[0], p[1])) {
        SYSmessageShow(ctx, "SLO", 104);
        return 1;
    }
    double dx = p[0] - o[0], dy = p[1] - o[1];
    bool positive = true;
    // With /POS or /NEG the third point is computed and no prompt for it appears.
    if (forced == 0) {
        box.text(prompt(4));
        int r = SYSgetCoordinate(ctx, &status, &q[0], &q[1], 512, prompt(4));
        if (!(r & 1)) return 1;
        if (status == 5) forced = 1;
    }
    if (forced != 0) {
        // A quarter turn of the first axis: counter-clockwise for the positive sense.
        positive = forced > 0;
        // For o = (0,0) and p = (2,1), dx is 2 and dy is 1: the positive sense gives q = (-1,2),
        // the negative one q = (1,-2).
        q[0] = positive ? o[0] - dy : o[0] + dy;
        q[1] = positive ? o[1] + dx : o[1] - dx;
    } else {
        DBnewDisplayMarker(ctx, q[0], q[1], 8);
        // A point on the first axis lies on neither side of it, so no turning sense could be
        // derived.
        if (raba_pointOnLine(q[0], q[1], o[0], o[1], p[0], p[1])) {
            SYSmessageShow(ctx, "SLO", 104);
            return 1;
        }
        double fx = o[0], fy = o[1];
        // The foot of the perpendicular from q makes the axes meet at a right angle while both
        // picked points stay on them. With o = (0,0), p = (4,0) and q = (1,3) the origin moves to
        // (1,0).
        raba_distancePointLine(q[0], q[1], o[0], o[1], p[0], p[1], &fx, &fy);
        // The foot becomes the origin; at P itself the first axis would have no direction.
        if (raba_pointsEqual(fx, fy, p[0], p[1])) {
            SYSmessageShow(ctx, "SLO", 104);
            return 1;
        }
        o[0] = fx;
        o[1] = fy;
        // A counter-clockwise quarter turn of p - f is (fy - py, px - fx). As q - f is
        // perpendicular to the axis, comparing signs is enough: with f = (1,0) and p = (4,0), q =
        // (1,3) matches and is positive, while q = (1,-3) is negative.
        positive =
            raba_sign(q[0] - fx) == raba_sign(fy - p[1]) && raba_sign(q[1] - fy) == raba_sign(p[0] - fx);
    }
    locco_drawAxes(ctx, display, o[0], o[1], p[0], p[1], q[0], q[1], positive);
    // A system that could not be stored is a failure, though the axes are shown.
    if (!storeSystem(ctx, o, p, q, positive)) {
        SYSmessageShow(ctx, "SLO", 106);
        return 1;
    }
    return 0;
}
