// IdentifyElement, IdentifyPoint and ICL: an element, a point or a labelled string opened by a pick or by the
// open text. The found point, its element and its object stay open for the commands that follow;
// IdentifyPoint searches only the open element's points when an element is open.
#include <cmath>
#include <cstdio>

#include "construction/cons_common.h"
#include "construction/identify_object.h"
#include "support/cmdlib.h"
#include "support/raba/objref.h"
#include "support/raba/objrefdb.h"

namespace {
// Style 2 at the point (or at the position of a text, symbol or point element), style 3 at a string's other
// points unless `onlyPoint`, style 3 at a raster's point.
void markElement(DBObject* display, DBElement* element, DBPoint* point, bool onlyPoint) {
    // Both stay unset until objref_pointXY succeeds, so each marker below depends on its result; a
    // point without a readable position gets no marker.
    double x, y;
    switch (DBreturnPointerTyp(element)) {
    case PT_RASTER:
        if (objref_pointXY(point, &x, &y)) iob_addMarker(display, x, y, 3);
        break;
    case PT_STRING:
        if (objref_pointXY(point, &x, &y)) iob_addMarker(display, x, y, 2);
        if (!onlyPoint)
            for (DBPoint* p = DBfirstPointOfString(element); p; p = DBnextPointOfString(p))
                if (p != point && objref_pointXY(p, &x, &y)) iob_addMarker(display, x, y, 3);
        break;
    case PT_TEXT:
    case PT_POINTELEMENT:
    case PT_SYMBOL:
        if (objref_pointXY(DBfirstPointOfString(element), &x, &y)) iob_addMarker(display, x, y, 2);
        break;
    default:
        break;
    }
}

// Takes the element from the point and the object from that element, so the three open pointers
// belong together whatever was open before. The point must not be null; both callers check it
// first.
void openPoint(WorkFile* ctx, DBPoint* point) {
    DBsetOpenPoint(ctx, point);
    DBElement* element = DBownerOfPoint(point);
    DBsetOpenElement(ctx, element);
    DBsetOpenObject(ctx, DBownerOfElement(element));
}

// ICL's geometry: the text's place and angle, and a string segment's direction and distance.
bool icl_textPosition(DBElement* text, double& x, double& y) {
    TextSettings r{};
    // DBreturnTextSettings answers 0 on success. On failure x and y are left as the caller had
    // them, so the result must be tested before they are used.
    if (!text || DBreturnTextSettings(static_cast<DBText*>(text), &r, 1) != 0) return false;
    x = r.x;
    y = r.y;
    return true;
}

bool icl_textAngle(DBElement* text, double& angle) {
    TextSettings r{};
    if (!text || DBreturnTextSettings(static_cast<DBText*>(text), &r, 1) != 0) return false;
    angle = r.angle;
    return true;
}

double icl_segmentAngle(DBPoint* a, DBPoint* b) {
    double xa = 0, ya = 0, xb = 0, yb = 0;
    objref_pointXY(a, &xa, &ya);
    objref_pointXY(b, &xb, &yb);
    return GEOangle(xa, ya, xb, yb);
}

constexpr double kDirectionSlack = 5.0; // degrees, either way along or against the text

// Differences near 0, 180 and 360 pass, because a string may run either way along the text and a
// difference may come out just short of a full turn. With a slack of 5, the values 3, 177 and 357
// pass while 90 and 174 fail.
bool icl_directionMatches(double a1, double a2) {
    double d = std::fabs(objref_scaleDown(GEOdiffAngles(a1, a2)));
    return d <= kDirectionSlack || d >= 360.0 - kDirectionSlack ||
           (d >= 180.0 - kDirectionSlack && d <= 180.0 + kDirectionSlack);
}

// Measures to the segment, not to the endless line through it: past b the distance to b counts,
// before a the distance to a. From (13, 4) to the segment (0, 0) to (10, 0) the answer is 5, not
// 4.
double icl_distanceToSegment(double x, double y, DBPoint* a, DBPoint* b) {
    double xa = 0, ya = 0, xb = 0, yb = 0;
    objref_pointXY(a, &xa, &ya);
    objref_pointXY(b, &xb, &yb);
    double fx, fy, t;
    int where = GEOperpendicularToLine(x, y, xa, ya, xb, yb, &fx, &fy, &t);
    if (where == 1) return GEOdistance(x, y, xb, yb);
    if (where == -1) return GEOdistance(x, y, xa, ya);
    return GEOdistance(x, y, fx, fy);
}

// Keeps the string that owns the nearest fitting segment among the selected objects. The distance
// has no upper limit, so a far string wins when nothing nearer fits; an empty selection or no
// fitting segment gives null.
DBString* icl_findLabelledString(WorkFile* ctx, double x, double y, double angle) {
    if (!ctx) return nullptr;
    DBString* best = nullptr;
    double bestDistance = 0;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            for (DBPoint* a = DBfirstPointOfString(s); a; a = DBnextPointOfString(a)) {
                // Link code and direction are tested before the distance, so a closer segment
                // running across the text cannot win. The link code is read from the segment's end
                // point b; a point without a successor starts no segment.
                DBPoint* b = DBnextPointOfString(a);
                if (!b || objref_pointLinkCode(b) != 1 ||
                    !icl_directionMatches(angle, icl_segmentAngle(a, b)))
                    continue;
                double d = icl_distanceToSegment(x, y, a, b);
                // A null best marks the first candidate, so the initial 0 in bestDistance is not
                // compared. Strictly less keeps the earlier string when two are equally far.
                if (!best || d < bestDistance) {
                    best = s;
                    bestDistance = d;
                }
            }
    return best;
}
} // namespace

// Results: 0 for success or help, 1 without a work file, 2 when the pick is broken off, 3 when
// nothing is found, 0xFFFF when no display object can be made.
TERVALO_EXPORT CommandResult IdentifyElement(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "IEL", 1);
        return 0;
    }
    if (!ctx) {
        SYSerrorMessage(ctx, 103);
        return 1;
    }
    bool markers = !iob_markersOff(ctx, argc, argv);
    bool path = SYShasSwitch(argc, argv, "path");
    char* nam = cmdlib_switchValue(argc, argv, "nam");
    // A value of 1 limits the knot markers to the found point; without the switch, or with another
    // value, a string's other points are marked too.
    bool onlyPoint = nam && std::atoi(nam) == 1;
    cons_printPrompt(ctx, "IEL", 2);
    double x = 0, y = 0;
    int status = IOgetCoordinates(ctx, &x, &y, static_cast<int>(getEcho(ctx) & 4), nullptr);
    if (status == 5) return 2;
    uint32_t kinds = iob_kindsOfWay(status);
    if (status == 1 && SYShasSwitch(argc, argv, "vanthrell")) path = true;
    if (SYShasSwitch(argc, argv, "FULLDB")) kinds |= IDK_WHOLE_FILE;
    DBtransactionStartNamed(ctx, "IdentifyElement");
    DBPoint* point = nullptr;
    int count = 1;
    uint32_t flag = 0;
    double hitX = x, hitY = y;
    // The command line's DKY/, DKA/ and KEYS/ reach the identification through the parameter list.
    ParameterList* parameters = SYSmakeParameterList(argc, argv);
    if (path)
        DBidentifyObjectUsingPath(ctx, x, y, 0, &count, kinds, &point, &flag, &hitX, &hitY,
                                  DBgetVariableLong(ctx, "pIsHiddenL", 1, 8), parameters);
    else
        DBidentifyObjectUsingKnots(ctx, x, y, 0, &count, &point, kinds, parameters);
    SYSfreeParameterList(parameters);
    if (count < 1 || !point) {
        cons_show(ctx, "IEL", 3);
        DBtransactionEnd(ctx);
        return 3;
    }
    // Opened before the display object is made: if that fails, the command answers 0xFFFF but the
    // found point, element and object stay open.
    openPoint(ctx, point);
    DBObject* display = DBnewDisplayObject(ctx);
    if (!display) {
        SYSmessageEx(ctx, "IEL", 4, MSG_REPORT, nullptr);
        DBtransactionEnd(ctx);
        return 0xFFFF;
    }
    if (markers) {
        DBElement* element = DBownerOfPoint(point);
        // A path search can hit a string between its points, so the hit gets a marker of its own
        // beside those of the knots.
        if (path && DBreturnPointerTyp(element) == PT_STRING) iob_addMarker(display, hitX, hitY, 8);
        markElement(display, element, point, onlyPoint);
    }
    DBtransactionEnd(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult IdentifyPoint(int argc, char** argv, WorkFile* ctx) {
    if (!ctx) {
        SYSerrorMessage(ctx, 103);
        return 1;
    }
    bool path = SYShasSwitch(argc, argv, "Path");
    cons_printPrompt(ctx, "IPO", 120);
    double x = 0, y = 0;
    int status = IOgetCoordinates(ctx, &x, &y, static_cast<int>(getEcho(ctx) & 4), nullptr);
    if (status == 5) return 2;
    uint32_t kinds = iob_kindsOfWay(status);
    // Unlike in IdentifyElement, the switch also widens the search to IDK_ALL, replacing the kinds
    // that the pick's way chose.
    if (status == 1 && SYShasSwitch(argc, argv, "Vanthrell")) {
        kinds = IDK_ALL;
        path = true;
    }
    DBtransactionStartNamed(ctx, "IdentifyPoint");
    int hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8);
    DBPoint* point = nullptr;
    int count = 1;
    uint32_t flag = 0;
    double hitX, hitY;
    DBElement* open = DBgetOpenElement(ctx);
    if (!open && path)
        DBidentifyObjectUsingPath(ctx, x, y, 0, &count, kinds, &point, &flag, &hitX, &hitY, hidden);
    else if (!open)
        DBidentifyObjectUsingKnots(ctx, x, y, 0, &count, &point, kinds, nullptr);
    else if (path)
        DBidentifyPointsInElementUsingPath(open, x, y, 0, &count, &point, &flag, &hitX, &hitY, hidden);
    else
        DBidentifyPointsInElementUsingKnots(open, x, y, 0, &count, &point, kinds, nullptr);
    if (count < 1 || !point) {
        cons_show(ctx, "IPO", 123);
        DBtransactionEnd(ctx);
        return 1;
    }
    openPoint(ctx, point);
    // Markers are optional here: without a display object the point is still open and the result
    // is still 0.
    if (DBObject* display = DBnewDisplayObject(ctx))
        markElement(display, DBownerOfPoint(point), point, false);
    DBtransactionEnd(ctx);
    return 0;
}

// Treats the open text as a label, finds the nearest string running along or against it and
// answers the owning object's address as text, such as PTR_1a2b. Help and failures answer 0.
TERVALO_EXPORT CommandResult ICL(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "ICL", 1);
        return 0;
    }
    DBElement* text = DBgetOpenElement(ctx);
    if (!text) {
        SYSerrorMessage(ctx, 105);
        return 0;
    }
    if (DBreturnPointerTyp(text) != PT_TEXT) {
        cons_show(ctx, "ICL", 2);
        return 0;
    }
    double x, y, angle;
    if (!icl_textPosition(text, x, y) || !icl_textAngle(text, angle)) return 0;
    DBString* string = icl_findLabelledString(ctx, x, y, angle);
    if (!string) return 0;
    DBObject* object = DBownerOfElement(string);
    if (SYShasSwitch(argc, argv, "HIGHLIGHT")) DBhighlight(string, 2);
    char result[32];
    std::snprintf(result, sizeof result, "PTR_%lx", reinterpret_cast<unsigned long>(object));
    // The result is a pointer to text, not a status number; it is a copy because the local array
    // ends with the call.
    return reinterpret_cast<CommandResult>(SYSstrdup(result));
}
