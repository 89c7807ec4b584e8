// InsertPoint: new points in the open string where positions are given, on the line (the foot on the nearest
// segment) or, redirected, at the position itself; arcs are split so that both parts stay arcs. With
// "ALLLINES" the point also goes into every other string along the same segment; with "CONSTRUCT" the
// positions go to the construction buffer instead. InsertPointNearPoint makes neighbouring strings share
// vertices.
//
// Run by text, every "#P x y" line is one position on the line, "#EBD" followed by a "#P x y" line a
// redirected one; an empty line ends the input (result 1), "#CON" breaks it off (result 0).
#include <cmath>
#include <cstdlib>
#include <vector>

#include "construction/cons_common.h"
#include "editing/edit_transform.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {

// A kind of 0 leaves that marker out, since insertFound tests each one before drawing: at for the
// position, from and to for the segment's ends.
struct Markers {
    int at = 1, from = 2, to = 2;
};

// The marker kinds, read once for the life of the library.
const Markers& markers(WorkFile* ctx) {
    // The initialiser runs at the first call, with that call's work file. Later calls get the same
    // values even for another work file, so changing the variables afterwards has no effect.
    static const Markers kept = [ctx] {
        Markers m;
        m.at = DBgetVariableLong(ctx, "Functions.APO.markerAt", 1, 8);
        m.from = DBgetVariableLong(ctx, "Functions.APO.markerFrom", 2, 8);
        m.to = DBgetVariableLong(ctx, "Functions.APO.markerTo", 2, 8);
        return m;
    }();
    return kept;
}

// Filled by findPlace: the segment's ends in string order, the position to insert at (x, y, z) and
// the foot on the string (fx, fy). On the line, position and foot are equal; redirected, they
// differ.
struct Place {
    DBPoint* start = nullptr;
    DBPoint* end = nullptr;
    double x = 0, y = 0, z = 0, fx = 0, fy = 0;
    uint32_t flags = 0;
};

// 0 found, 1 nothing there, 4 refused (APO 4).
int findPlace(DBElement* string, double x, double y, bool redirect, int hidden, Place& place) {
    int count = 1;
    DBPoint* point = nullptr;
    if (DBidentifyPointsInElementUsingPath(string, x, y, 0.0, &count, &point, &place.flags, &place.fx,
                                           &place.fy, hidden) < 1 ||
        !point)
        return 1;
    // The hit is one end of the segment and the flag tells which. In a string A, B, C with the
    // foot between B and C, a hit on C with the flag set and a hit on B without it both give start
    // B and end C.
    if (place.flags & PATH_BEFORE_POINT) {
        place.end = point;
        place.start = DBpreviousPointOfString(point);
    } else {
        place.start = point;
        place.end = DBnextPointOfString(point);
    }
    // Before the first point or after the last there is no segment to split; this counts as
    // nothing there, which the callers pass over without a message.
    if (!place.start || !place.end) return 1;
    if (redirect) {
        // A redirected point has to leave the line, so a position that coincides with its own foot
        // is refused.
        if (GEOcmpPoints(place.fx, place.fy, x, y)) return 4;
        place.x = x;
        place.y = y;
    } else {
        // The foot must lie inside the segment, except where the segment's end has link code 4.
        if (!(place.flags & PATH_FOOT_INSIDE) && cons_linkCode(place.end) != 4) return 4;
        if (place.flags & PATH_AT_REFERENCE) return 4;
        place.x = place.fx;
        place.y = place.fy;
    }
    // The height is copied from the start point, not interpolated towards the end.
    PointSettings s{};
    DBreturnPointSettings(place.start, &s, 1);
    place.z = s.z;
    return 0;
}

// The angular middle, on the circle, of the arc from a over b's side to c (the arc's own sense).
bool arcMiddle(double cx, double cy, double r, double fromX, double fromY, double toX, double toY, double& x,
               double& y) {
    // The sign of r carries the arc's sense, so for a negative r the difference is taken the other
    // way round and negated. Half the sweep is added to the first angle: from 1.0 with a sweep of
    // 0.6 the middle lies at 1.3 radians.
    double a1 = GEOangle(cx, cy, fromX, fromY), a2 = GEOangle(cx, cy, toX, toY);
    double sweep = r >= 0 ? GEOdiffAngles(a1, a2) : -GEOdiffAngles(a2, a1);
    double m = a1 + sweep / 2;
    x = cx + std::fabs(r) * std::cos(m);
    y = cy + std::fabs(r) * std::sin(m);
    return std::isfinite(x) && std::isfinite(y);
}

// Inserts at the place; answers the new point (none on failure).
DBPoint* insertAt(WorkFile* ctx, const Place& place, int symbol, int pointClass) {
    double xyz[3] = {place.x, place.y, place.z};
    if (edit_refuseNotFinite(ctx, {place.x, place.y})) return nullptr;
    // The link code sits on a segment's end point and describes the way to it. Off an arc one
    // insertion is enough: the new point takes the end's code, the end keeps its own, and both
    // parts stay of one kind.
    if (cons_linkCode(place.end) != 2) {
        DBPoint* added = DBinsertPoint(place.start, xyz, cons_linkCode(place.end), symbol, pointClass, 1);
        if (added) DBsetOpenPoint(ctx, added);
        return added;
    }
    DBElement* string = DBownerOfPoint(place.start);
    DBPoint* before = nullptr;
    // An arc consists of three points a, m and e, and the place may lie in either half. Whether
    // start is the middle point decides how the three are gathered from start and end.
    bool startIsMiddle = raba_previousPointOfString(string, place.start, &before);
    DBPoint* a = startIsMiddle ? before : place.start;
    DBPoint* m = startIsMiddle ? place.start : place.end;
    DBPoint* e = startIsMiddle ? place.end : DBnextPointOfString(place.end);
    double ax, ay, mx, my, ex, ey, r, cx, cy;
    // The circle comes from the three old points before anything is inserted. A missing or
    // unreadable point, or three points without a circle, leaves the string unchanged.
    if (!a || !e || !cons_pointXY(a, ax, ay) || !cons_pointXY(m, mx, my) || !cons_pointXY(e, ex, ey) ||
        GEOarcFrom3Points(ax, ay, mx, my, ex, ey, &r, &cx, &cy) == -1)
        return nullptr;
    // The half that the new point does not split gets a middle point of its own.
    double qx, qy;
    // In the first half, a, m, e becomes a, new, m, q, e; in the second, a, q, m, new, e. Either
    // way m ends one arc and begins the next, and each arc has its three points again.
    bool ok = startIsMiddle ? arcMiddle(cx, cy, r, ax, ay, mx, my, qx, qy)
                            : arcMiddle(cx, cy, r, mx, my, ex, ey, qx, qy);
    if (!ok) return nullptr;
    DBPoint* added = DBinsertPoint(place.start, xyz, 2, symbol, pointClass, 1);
    if (!added) return nullptr;
    // The open point is the requested one, not the helper q, which also goes in without the given
    // symbol and class.
    DBsetOpenPoint(ctx, added);
    double q[3] = {qx, qy, place.z};
    DBinsertPoint(startIsMiddle ? a : place.end, q, 2, 0, 0, 1);
    return added;
}

bool samePoint(DBPoint* p, double x, double y) {
    double px, py;
    return cons_pointXY(p, px, py) && GEOcmpPoints(px, py, x, y);
}

// The same position into every other string that runs along the place's segment.
void propagate(WorkFile* ctx, const Place& place, double x, double y, int hidden) {
    // This runs after the insertion, but start and end are still the original ends, so their
    // coordinates describe the segment as the neighbouring strings have it.
    std::vector<double> xs, ys;
    double px, py;
    cons_pointXY(place.start, px, py);
    xs.push_back(px);
    ys.push_back(py);
    cons_pointXY(place.end, px, py);
    xs.push_back(px);
    ys.push_back(py);
    int secondCode = cons_linkCode(place.end);
    if (secondCode == 2) {
        DBElement* own = DBownerOfPoint(place.start);
        DBPoint* before = nullptr;
        DBPoint* third =
            raba_previousPointOfString(own, place.start, &before) ? before : DBnextPointOfString(place.end);
        if (third && cons_pointXY(third, px, py)) {
            xs.push_back(px);
            ys.push_back(py);
        }
    }
    // The buffer's size and count must agree. A string along the same segment has a point at the
    // segment's start, so searching closely around that one position is enough.
    std::vector<DBPoint*> hits(1000);
    int count = 1000;
    DBidentifyObjectUsingKnots(ctx, xs[0], ys[0], 0.001, &count, hits.data(), IDK_STRINGS | IDK_EVERY_POINT,
                               nullptr);
    // Seeded with the string that was just split, so that one is passed over; a string hit at
    // several points is handled once.
    std::vector<DBElement*> done{DBownerOfPoint(place.start)};
    for (int i = 0; i < count; ++i) {
        DBElement* other = DBownerOfPoint(hits[static_cast<std::size_t>(i)]);
        bool seen = false;
        for (DBElement* d : done)
            seen = seen || d == other;
        if (seen || !other) continue;
        done.push_back(other);
        // A run of consecutive points equal to the collected ones, in either order.
        bool run = false;
        std::size_t n = xs.size();
        for (DBPoint* p = DBfirstPointOfString(other); p && !run; p = DBnextPointOfString(p)) {
            // The other string is walked forwards both times and the collected list is reversed
            // instead. For a segment A, B, dir 0 compares with A then B and dir 1 with B then A,
            // so a string holding B, A matches in the second pass.
            for (int dir = 0; dir < 2 && !run; ++dir) {
                DBPoint* q = p;
                std::size_t k = 0;
                for (; k < n && q; ++k, q = DBnextPointOfString(q)) {
                    std::size_t j = dir == 0 ? k : n - 1 - k;
                    if (!samePoint(q, xs[j], ys[j])) break;
                    // The last point's link code describes the way into it, so a connection of
                    // another kind between the same points does not match.
                    if (k == n - 1 && cons_linkCode(q) != secondCode) break;
                }
                // A mismatch or an early end of the string leaves k below n, so n is reached by a
                // complete match alone.
                run = k == n;
            }
        }
        if (!run) continue;
        Place there;
        if (findPlace(other, x, y, false, hidden, there) == 0 && !GEOcmpPoints(there.fx, there.fy, x, y))
            insertAt(ctx, there, 0, 0);
    }
}

// Marks and inserts at a found place (into the buffer with `buffer`); answers whether a point was written.
bool insertFound(WorkFile* ctx, const Place& place, const Markers& mk, double atX, double atY,
                 DBString* buffer, bool allLines, double x, double y, int hidden, int psy, int pcl) {
    // Drawn before the insertion is tried, so the markers appear even if it then fails.
    if (mk.at) DBnewDisplayMarker(ctx, atX, atY, mk.at);
    double sx, sy, ex, ey;
    if (mk.from && cons_pointXY(place.start, sx, sy)) DBnewDisplayMarker(ctx, sx, sy, mk.from);
    if (mk.to && cons_pointXY(place.end, ex, ey)) DBnewDisplayMarker(ctx, ex, ey, mk.to);
    // With a buffer the open string stays as it is, and allLines, symbol and class have no effect.
    if (buffer) {
        double xyz[3] = {place.x, place.y, place.z};
        if (edit_refuseNotFinite(ctx, {place.x, place.y})) return false;
        return DBaddPointExisting(buffer, xyz, 3, 0, 0, 1, 0, 0) != nullptr;
    }
    if (!insertAt(ctx, place, psy, pcl)) return false;
    if (allLines) propagate(ctx, place, x, y, hidden);
    return true;
}

// The interactive variant's state; its variables hold it while the command runs.
struct Rubber {
    // The event handler works on this struct through a pointer, so it must outlive the
    // registration; what the input loop changes here shows in the next preview.
    DBElement* string;
    int hidden;
    // For the preview, ebd snaps the pointer to the foot on a nearby element and cls to a knot;
    // with both set, ebd wins.
    bool redirect, ebd, cls;
};

// These match the "#M12 15" and "#M12 16" functions given to the tool-bar entries below. The input
// loop expects them as status 9, with 12 in x and 15 or 16 in y.
constexpr int kFunctionRow = 12, kRedirectOn = 15, kRedirectOff = 16;
// Tool-bar check states.
constexpr int kChecked = 6, kUnchecked = 5;

void showRedirect(IOPipes* pipes, bool redirect) {
    IOmenueCheckEntry(pipes, -2, "#1134", redirect ? kChecked : kUnchecked, 3);
    IOmenueCheckEntry(pipes, -2, "#1135", redirect ? kUnchecked : kChecked, 3);
}

void storeRubber(WorkFile* ctx, const Rubber& r) {
    DBsetVariableLong(ctx, "ApoModeRedirect", r.redirect ? 1 : 0, 8);
    DBsetVariableLong(ctx, "ApoModeEBD", r.ebd ? 1 : 0, 8);
    DBsetVariableLong(ctx, "ApoModeCLS", r.cls ? 1 : 0, 8);
}

// The live preview while the pointer moves: rubber lines to the segment's ends (redirect), or the line to the
// foot and a cross there (on the line).
std::intptr_t rubberPreview(void* data, const IOEvent* event) {
    auto* r = static_cast<Rubber*>(data);
    if (!r || !event || event->event != 0 || !event->ctx) return 0;
    double x = event->x, y = event->y;
    // Snapping comes first so that the lines below start from the snapped position; without a hit
    // the pointer's own position is kept.
    if (r->ebd || r->cls) {
        int count = 1;
        DBPoint* hit = nullptr;
        uint32_t flags = 0;
        double fx = x, fy = y;
        if (r->ebd) {
            if (DBidentifyObjectUsingPath(event->ctx, x, y, 0.0, &count, 63, &hit, &flags, &fx, &fy,
                                          r->hidden) > 0 &&
                hit) {
                x = fx;
                y = fy;
            }
        } else if (DBidentifyObjectUsingKnots(event->ctx, x, y, 0.0, &count, &hit, 63, nullptr) > 0 && hit) {
            cons_pointXY(hit, x, y);
        }
    }
    if (!event->drawLine) return 0;
    Place redirected;
    // Asked as redirected in both modes. With the pointer exactly on the line this is refused, and
    // then nothing is drawn in either mode.
    bool there = findPlace(r->string, x, y, true, r->hidden, redirected) == 0;
    double sx, sy, ex, ey;
    if (r->redirect) {
        if (there && cons_pointXY(redirected.start, sx, sy) && cons_pointXY(redirected.end, ex, ey)) {
            event->drawLine(event, sx, sy, x, y);
            event->drawLine(event, ex, ey, x, y);
        }
        return 0;
    }
    Place onLine;
    if (there && findPlace(r->string, x, y, false, r->hidden, onLine) == 0) {
        event->drawLine(event, x, y, onLine.fx, onLine.fy);
        // Half the width of the cross, following the view's scale: 0.5 gives 5, while a scale of 0
        // or less counts as 1 and gives 10.
        double h = 10.0 * (event->scale > 0 ? event->scale : 1.0);
        event->drawLine(event, onLine.fx - h, onLine.fy - h, onLine.fx + h, onLine.fy + h);
        event->drawLine(event, onLine.fx - h, onLine.fy + h, onLine.fx + h, onLine.fy - h);
    }
    return 0;
}

CommandResult insertPointRubberband(int argc, char** argv, WorkFile* ctx) {
    const Markers& mk = markers(ctx);
    // The variables supply the defaults, which the switches of the same names can replace.
    int pcl = DBgetVariableLong(ctx, "PCL", 0, 8), psy = DBgetVariableLong(ctx, "PSY", 0, 8);
    SYShasValueSwitchInt(argc, argv, "PCL", &pcl);
    SYShasValueSwitchInt(argc, argv, "PSY", &psy);
    bool construct = SYShasSwitch(argc, argv, "CONSTRUCT") != 0;
    bool allLines = SYShasSwitch(argc, argv, "ALLLINES") != 0;
    bool silent = cons_isSilent(ctx, argc, argv);
    DBElement* open = DBgetOpenElement(ctx);
    if (!open) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    if (DBreturnPointerTyp(open) != PT_STRING) {
        SYSerrorMessage(ctx, 467);
        return 1;
    }
    // The redirect mode carries over from the previous run through its variable, while ebd and cls
    // start switched off.
    Rubber r{open, static_cast<int>(DBgetVariableLong(ctx, "pIsHiddenL", 0, 8)),
             DBgetVariableLong(ctx, "ApoModeRedirect", 0, 8) != 0, false, false};
    storeRubber(ctx, r);
    DBtransactionStartNamed(ctx, "InsertPoint");
    DBString* buffer = nullptr;
    if (construct && !(buffer = DBmakeConstructionBuffer(ctx))) {
        cons_show(ctx, "APO", 5);
        DBtransactionEnd(ctx);
        return 1;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    showRedirect(pipes, r.redirect);
    IOchangeDialogFunction(pipes, -2, 1134, "#M12 15\ns.Sleep(0.2)", 0);
    IOchangeDialogFunction(pipes, -2, 1135, "#M12 16\ns.Sleep(0.2)", 0);
    // The handler receives the address of the local r, so each way out of the loop has to pass the
    // matching call that takes the registration back.
    IOregisterEvent(pipes, 0, rubberPreview, &r, 1, 1);
    for (;;) {
        if (!silent) cons_show(ctx, "APO", r.redirect ? 8 : 7);
        uint32_t mode = 0x80050001u | (r.cls ? 0x400000u : 0x2000u);
        int flags = 1 | (r.ebd ? 16 : 0);
        int status = 0;
        double x = 0, y = 0;
        SYSgetCoordinate(ctx, &status, &x, &y, mode, flags);
        if (status == 5 || status == 0) break;
        // Status 8 turns both snap modes on; status 7 toggles cls alone and drops ebd.
        if (status == 8) {
            r.ebd = r.cls = true;
        } else if (status == 7) {
            r.ebd = false;
            r.cls = !r.cls;
        } else if (status == 9 && x == kFunctionRow && (y == kRedirectOn || y == kRedirectOff)) {
            r.redirect = y == kRedirectOn;
            showRedirect(pipes, r.redirect);
        } else if (status == 3) {
            // A snap mode counts for one position, so both are cleared as soon as a position
            // arrives.
            r.ebd = r.cls = false;
            IOmenueCheckEntry(pipes, -2, "#1115", kUnchecked, 3);
            IOmenueCheckEntry(pipes, -2, "#1116", kChecked, 3);
            Place place;
            int found = findPlace(open, x, y, r.redirect, r.hidden, place);
            // A refused place is explained to the user, one with nothing there is passed over
            // silently; the loop goes on in both cases.
            if (found == 4) cons_show(ctx, "APO", 4);
            if (found == 0)
                insertFound(ctx, place, mk, place.x, place.y, buffer, allLines, x, y, r.hidden, psy, pcl);
        }
        storeRubber(ctx, r);
    }
    IOregisterEvent(pipes, 0, rubberPreview, &r, 0, 1);
    DBtransactionEnd(ctx);
    IOchangeDialogFunction(pipes, -2, 1134, "", 0);
    IOchangeDialogFunction(pipes, -2, 1135, "", 0);
    IOmenueCheckEntry(pipes, -2, "#1134", kChecked, 3);
    IOmenueCheckEntry(pipes, -2, "#1135", kChecked, 3);
    // The snap modes end with the command; redirect is stored as it stands, and the next run
    // starts with it.
    r.ebd = r.cls = false;
    storeRubber(ctx, r);
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult InsertPoint(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        bool rubber = SYShasSwitch(argc, argv, "RUBBERBAND") != 0;
        char* text = SYSmessageString("APO", 1, 0);
        if (!text) return rubber ? 0 : 1;
        if (rubber) {
            SYSmessageEx(ctx, "APO", 1, (getEcho(ctx) & 0x60) == 0x60 ? 0x40 : 0xa0);
        } else if (IOPipes* pipes = DBgetIOpipes(ctx)) {
            IOwprintf(pipes, "%s\n", text);
        }
        Free(text);
        return 0;
    }
    // From here on the two variants part: the interactive one reads its own switches and runs its
    // own transaction.
    if (SYShasSwitch(argc, argv, "RUBBERBAND")) return insertPointRubberband(argc, argv, ctx);
    const Markers& mk = markers(ctx);
    int pcl = DBgetVariableLong(ctx, "PCL", 0, 8), psy = DBgetVariableLong(ctx, "PSY", 0, 8);
    SYShasValueSwitchInt(argc, argv, "PCL", &pcl);
    SYShasValueSwitchInt(argc, argv, "PSY", &psy);
    bool construct = SYShasSwitch(argc, argv, "CONSTRUCT") != 0;
    bool allLines = SYShasSwitch(argc, argv, "ALLLINES") != 0;
    bool silent = cons_isSilent(ctx, argc, argv);
    int hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8);
    int32_t modeRpt = DBgetVariableLong(ctx, "ModeRPT", 0, 8);
    DBElement* open = DBgetOpenElement(ctx);
    if (!open || DBreturnPointerTyp(open) != PT_STRING) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    DBString* buffer = nullptr;
    // Made before the transaction starts, so this failure has none to end, unlike in the
    // rubber-band variant.
    if (construct && !(buffer = DBmakeConstructionBuffer(ctx))) {
        cons_show(ctx, "APO", 5);
        return 1;
    }
    DBtransactionStartNamed(ctx, "InsertPoint");
    if (!silent) cons_show(ctx, "APO", 6);
    // Status 5 alone turns this into 0. An empty line, the end of the input or an unusable
    // redirected position leaves 1, whether or not a point was inserted.
    int result = 1;
    char line[256];
    for (;;) {
        IOnextAnswerKind(ctx, "position");
        if (IOgetText(ctx, line, static_cast<int>(sizeof line)) < 0) break;
        int status = 0;
        double x = 0, y = 0;
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p) break;
        // A line that cannot be converted is skipped and the input goes on.
        if (DBconvertToCoordinates(ctx, p, &status, &x, &y, 0) != 0) continue;
        if (status == 5) {
            result = 0;
            break;
        }
        if (status == 8) {
            // "#EBD": the redirected position follows.
            IOnextAnswerKind(ctx, "position");
            if (IOgetText(ctx, line, static_cast<int>(sizeof line)) < 0) break;
            int again = 0;
            // The second line replaces x and y while status stays 8, which makes the findPlace
            // call below a redirected one. If it cannot be used, the input ends.
            if (DBconvertToCoordinates(ctx, line, &again, &x, &y, 0) != 0 || again < 1 || again > 4) break;
        }
        if (status != 3 && status != 7 && status != 8) continue;
        Place place;
        int found = findPlace(open, x, y, status == 8, hidden, place);
        if (found == 4) cons_show(ctx, "APO", 4);
        if (found != 0) continue;
        // The position marker goes to the foot even for a redirected point, whereas the
        // rubber-band variant marks the inserted position.
        insertFound(ctx, place, mk, place.fx, place.fy, construct ? buffer : nullptr, allLines, x, y, hidden,
                    psy, pcl);
    }
    DBsetVariableLong(ctx, "ModeRPT", modeRpt ? 1 : 0, 8);
    DBtransactionEnd(ctx);
    return result;
}

TERVALO_EXPORT CommandResult InsertPointNearPoint(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        int flag = (getEcho(ctx) & 0x60) == 0x60 ? 0x40 : 0xa0;
        SYSmessageEx(ctx, "InsertPointNearPoint", 2, flag);
        return 0;
    }
    // The tolerance is compared with the distance cut to whole units. At the default 0, a hit 0.7
    // away counts as 0 and is passed over, while 1.2 counts as 1 and is used; at tolerance 1 a hit
    // needs at least 2.
    double tolerance = 0, distance = 0;
    SYShasValueSwitchDouble(argc, argv, "TOLERANCE", &tolerance);
    if (!SYShasValueSwitchDouble(argc, argv, "DISTANCE", &distance)) {
        cons_show(ctx, "InsertPointNearPoint", 1);
        IOnextAnswerKind(ctx, "number");
        char line[101] = "";
        if (IOgetText(ctx, line, static_cast<int>(sizeof line)) < 0) return 0;
        // Text that is not a number gives 0, which the check below refuses.
        distance = std::strtod(line, nullptr);
    }
    if (!std::isfinite(distance) || !(distance > 0.0) || !std::isfinite(tolerance)) return 0;
    // The vertices as they are before anything is inserted: new points are not visited again.
    struct Vertex {
        // The string is kept so that hits on the vertex's own string can be left out; the
        // coordinates are copies, independent of later insertions.
        DBElement* string;
        double x, y;
    };
    std::vector<Vertex> vertices;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
                double x, y;
                if (cons_pointXY(p, x, y)) vertices.push_back({s, x, y});
            }
    int inserted = 0;
    for (const Vertex& v : vertices) {
        DBPoint* points[100];
        uint32_t flags[100];
        double xs[100], ys[100];
        int count = 100;
        // At most 100 hits are taken for each vertex, as many as the four arrays hold. The search
        // runs anew each time, so it meets segments already split for earlier vertices.
        DBidentifyObjectUsingPath(ctx, v.x, v.y, distance, &count, IDK_STRINGS, points, flags, xs, ys, 1);
        for (int i = 0; i < count; ++i) {
            if (!(flags[i] & PATH_FOOT_INSIDE)) continue;
            // The distance counts in whole units: a hit less than one unit away is the point itself.
            if (!(std::trunc(GEOdistance(v.x, v.y, xs[i], ys[i])) > tolerance)) continue;
            DBPoint* start = (flags[i] & PATH_BEFORE_POINT) ? DBpreviousPointOfString(points[i]) : points[i];
            DBPoint* end = (flags[i] & PATH_BEFORE_POINT) ? points[i] : DBnextPointOfString(points[i]);
            if (!start || !end || DBownerOfPoint(start) == v.string) continue;
            int code = cons_linkCode(end);
            // An arc needs its three points. The single insertion made here would upset that
            // grouping, which insertAt keeps by adding a second point.
            if (code == 2) continue;
            // The new point is the foot on the other string; the vertex itself is not moved. Its
            // height is 0, not the start point's as in InsertPoint.
            double xyz[3] = {xs[i], ys[i], 0.0};
            // Taking the end's link code keeps both parts of the segment alike. The count of
            // successful insertions becomes the command's result.
            if (DBinsertPoint(start, xyz, code, 0, 0, 0)) ++inserted;
        }
    }
    return inserted;
}
