// The construction buffer's own commands: DeleteConstructionBuffer, DivideDistance (equal parts of a
// distance), DistanceToFirstPoint (the station of a position on the open string), Sections2Buffer (the
// crossings of a section line with strings), HLK (a chain of typed distances along or across a base line)
// and MovePoint; PlaceSymbol puts a symbol at a station and offset beside a string. Points go into the buffer
// with link code 3, each standing alone.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/stationing.h"
#include "construction/cons_common.h"
#include "edit.h"
#include "editing/edit_transform.h"
#include "support/cmdlib.h"
#include "support/raba/markers.h"
#include "support/raba/coordinput.h"
#include "support/raba/objrefdb.h"
#include "support/raba/raba.h"

namespace {
// The text is a heap copy handed out inside the command result, so whoever receives it has to free
// it, as HLK does with results for which CR_isText holds.
CommandResult stationText(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", v);
    return reinterpret_cast<CommandResult>(SYSstrdup(text));
}

// A range list "1-5,7": each item a range (ends in either order) or one number; empty items skipped.
struct Range {
    int low, high;
};
// A null text and an empty one both give an empty list, and inRanges then matches nothing. Each
// item goes to the front, so the list is in reverse order, which does not matter to inRanges.
std::vector<Range> rangeList(const char* text) {
    std::vector<Range> list;
    if (!text) return list;
    std::string all(text);
    std::size_t at = 0;
    while (at <= all.size()) {
        std::size_t comma = all.find(',', at);
        if (comma == std::string::npos) comma = all.size();
        // An item has room for 19 characters; a longer one is read from its first 19.
        std::string item = all.substr(at, std::min<std::size_t>(comma - at, 19));
        at = comma + 1;
        if (item.empty()) continue;
        // The search begins at the second character so that a leading minus stays a sign: "-5-3"
        // is the range -5 to 3 and "-5" the single number. "9-5" becomes 5 to 9, because atoi
        // stops at the dash and the ends are sorted afterwards.
        std::size_t dash = item.find('-', 1);
        int a = std::atoi(item.c_str());
        int b = dash == std::string::npos ? a : std::atoi(item.c_str() + dash + 1);
        list.insert(list.begin(), {std::min(a, b), std::max(a, b)});
    }
    return list;
}
bool inRanges(const std::vector<Range>& list, int v) {
    for (const Range& r : list)
        if (r.low <= v && v <= r.high) return true;
    return false;
}

// Holds the section line and the buffer that receives its crossings. The two end points and the
// buffer must be set before crossString is called, since store writes straight into the buffer.
struct Section {
    WorkFile* ctx;
    double x1, y1, x2, y2;
    DBString* buffer = nullptr;

    // False means that the point could not be stored. crossString passes it up and Sections2Buffer
    // then stops with 1, leaving in the buffer the points stored before.
    bool store(double x, double y) {
        double xyz[3] = {x, y, 0.0};
        if (edit_refuseNotFinite(ctx, {x, y})) return false;
        if (!DBaddPointExisting(buffer, xyz, 3, 1, 0, 0, 0, 0)) {
            SYSmessageEx(ctx, "ATP", 7, MSG_CONSOLE, nullptr);
            return false;
        }
        DBnewDisplayMarker(ctx, x, y, 1);
        return true;
    }

    // The crossings of the section with one string, in the order of its pieces.
    bool crossString(DBString* s) {
        // An empty string is only reported; the answer is still true, so that the command goes on
        // with the next string.
        DBPoint* p = DBfirstPointOfString(s);
        if (!p) {
            SYSmessageEx(ctx, "ATP", 6, MSG_CONSOLE, nullptr);
            return true;
        }
        // p is the start of the current piece and c the point after it, whose link code says how
        // the two are joined. Codes 1 and 3 are tested as straight pieces and code 2 makes c the
        // middle of an arc. Any other code is passed over without a test.
        for (DBPoint* c = DBnextPointOfString(p); c;) {
            double px, py, cx, cy;
            objref_pointXY(p, &px, &py);
            objref_pointXY(c, &cx, &cy);
            int code = objref_pointLinkCode(c);
            if (code == 1 || code == 3) {
                double x, y;
                if (GEOintersectLineLine(px, py, cx, cy, x1, y1, x2, y2, &x, &y, nullptr, nullptr) &&
                    !store(x, y))
                    return false;
            } else if (code == 2) {
                DBPoint* n = DBnextPointOfString(c);
                // A middle point that ends its string has no arc to cut. This is reported and the
                // step forward ends the loop, while the crossings found earlier in the string
                // stay.
                if (!n) {
                    SYSmessageEx(ctx, "ATP", 9, MSG_CONSOLE, nullptr);
                    p = c;
                    c = DBnextPointOfString(c);
                    continue;
                }
                double nx, ny, r, mx, my;
                objref_pointXY(n, &nx, &ny);
                if (GEOarcFrom3Points(px, py, cx, cy, nx, ny, &r, &mx, &my) == 0) {
                    double sx = px, sy = py, ex = nx, ey = ny;
                    // The sign of the radius tells the sense of the arc. For a negative one the
                    // ends are exchanged, so that the angles a1 to a2 describe the arc in the same
                    // sense however it was drawn; the radius itself is passed on without its sign.
                    if (r < 0) {
                        std::swap(sx, ex);
                        std::swap(sy, ey);
                    }
                    double a1 = GEOangle(mx, my, sx, sy), a2 = GEOangle(mx, my, ex, ey);
                    double qx[2], qy[2], t[2];
                    int k = GEOintersectStraightArc(x1, y1, x2, y2, mx, my, std::fabs(r), a1, a2, &qx[0],
                                                    &qy[0], &qx[1], &qy[1], &t[0], &t[1]);
                    // A hit has to pass two tests: its parameter t between 0 and 1 keeps it on the
                    // section between its end points, and its angle between a1 and a2 keeps it on
                    // the arc and not merely on the circle. The limit of 2 is the size of the
                    // arrays.
                    for (int i = 0; i < k && i < 2; ++i)
                        if (t[i] >= 0 && t[i] <= 1 &&
                            GEOisAngleBetween(GEOangle(mx, my, qx[i], qy[i]), a1, a2) && !store(qx[i], qy[i]))
                            return false;
                }
                // The arc uses up two points, so the walk goes on from its end point; the next
                // piece starts there.
                p = n;
                c = DBnextPointOfString(n);
                continue;
            }
            p = c;
            c = DBnextPointOfString(c);
        }
        return true;
    }
};

// One point of the section line, asked again after "no" to ATP 5; false when the user ends.
bool sectionPoint(WorkFile* ctx, int prompt, double& x, double& y) {
    for (;;) {
        SYSmessageEx(ctx, "ATP", prompt, MSG_WARNING, nullptr);
        int status = 0;
        int got = SYSgetCoordinate(ctx, &status, nullptr, nullptr, 268435456u, &x, &y);
        if (status == 5) return false;
        if (got & 1) {
            DBnewDisplayMarker(ctx, x, y, 1);
            return true;
        }
        if (IOyesNo2(ctx, "ATP", 5, 1, 0) != 1) return false;
    }
}
} // namespace

TERVALO_EXPORT CommandResult DeleteConstructionBuffer(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    // Only an existing buffer is looked up here, none is made, and a missing one still counts as
    // success.
    if (DBString* buffer = DBgetConstructionBuffer(ctx)) DBdeleteElement(buffer);
    return 0;
}

// The number is the count of dividing points, not of parts: n points cut the distance into n + 1
// equal parts. It comes from the first argument or, without arguments, from a question. The two
// ends themselves are not stored.
TERVALO_EXPORT CommandResult DivideDistance(int argc, char** argv, WorkFile* ctx) {
    if (cmdlib_findArg(argc, argv, "/h") || cmdlib_findArg(argc, argv, "-h")) {
        cons_show(ctx, "DVS", 1);
        return 0;
    }
    double x1, y1, x2, y2;
    cons_printPrompt(ctx, "DVS", 2);
    if (cmdlib_identifyAndMark(ctx, &x1, &y1, nullptr, 1) == 5) return 1;
    cons_printPrompt(ctx, "DVS", 3);
    if (cmdlib_identifyAndMark(ctx, &x2, &y2, nullptr, 1) == 5) return 1;
    int n = 0;
    if (argc > 0) {
        if (std::sscanf(argv[0], "%d", &n) != 1) return 1;
    } else {
        cons_printPrompt(ctx, "DVS", 4);
        IOnextAnswerKind(ctx, "number");
        char line[101] = "";
        IOgetText(ctx, line, 100);
        if (std::sscanf(line, "%d", &n) != 1) return 1;
    }
    if (n <= 0) return 1;
    // The dividing points first: one beyond the doubles (ends near both limits) refuses them all.
    std::vector<double> xyz;
    // Each point is the weighted mean of the ends. From x1 = 0 to x2 = 10 with n = 4 the values
    // are 2, 4, 6 and 8.
    for (int i = 1; i <= n; ++i)
        xyz.insert(xyz.end(),
                   {((n + 1 - i) * x1 + i * x2) / (n + 1), ((n + 1 - i) * y1 + i * y2) / (n + 1), 0.0});
    if (edit_refuseNotFinite(ctx, xyz)) return 1;
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    // The display object only shows the points on the screen. The command works without it,
    // whereas a missing buffer ends it.
    DBObject* display = DBnewDisplayObject(ctx);
    if (!buffer) return 1;
    for (std::size_t at = 0; at < xyz.size(); at += 3) {
        DBaddPointExisting(buffer, &xyz[at], 3, 0, 0, 0, 0, 0);
        if (display) DBaddPointElement(display, &xyz[at], 3, 0, 9, 0);
    }
    return 0;
}

// The station comes back as text, while 0xffff stands for no result: no open element, no position
// given, or a position that cons_stationOnString cannot place on the string.
TERVALO_EXPORT CommandResult DistanceToFirstPoint(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    DBElement* open = DBgetOpenElement(ctx);
    if (!open) return 0xffff;
    int status = 0;
    double x = 0, y = 0;
    // Without a position there is nothing to station.
    if (!(SYSgetCoordinate(ctx, &status, nullptr, nullptr, 268435456u, &x, &y) & 1)) return 0xffff;
    double station, bearing, fx, fy;
    if (!cons_stationOnString(ctx, open, x, y, true, &station, &bearing, &fx, &fy, nullptr)) return 0xffff;
    return stationText(station);
}

// KEY and DKY change where objects come from as well as which ones pass: with either of them the
// whole database is searched, otherwise only the selection. If both are given, an object must pass
// KEY and its string DKY.
TERVALO_EXPORT CommandResult Sections2Buffer(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "ATP", 1);
        return 0;
    }
    if (!DBgetOpenPlan(ctx)) {
        cons_show(ctx, "ATP", 2);
        return 1;
    }
    const char* keyText = SYShasValueSwitchText(argc, argv, "KEY");
    const char* dkyText = SYShasValueSwitchText(argc, argv, "DKY");
    std::vector<Range> keys = rangeList(keyText), dkys = rangeList(dkyText);
    Section s{ctx};
    // Both points are asked before the buffer is requested, so breaking off changes nothing and
    // counts as a regular end.
    if (!sectionPoint(ctx, 3, s.x1, s.y1) || !sectionPoint(ctx, 4, s.x2, s.y2)) return 0;
    DBnewDisplayVector(ctx, s.x1, s.y1, s.x2, s.y2, 5, 3, 0, 0);
    s.buffer = DBmakeConstructionBuffer(ctx);
    if (!s.buffer) {
        cons_show(ctx, "ATP", 8);
        return 1;
    }
    bool filtered = keyText || dkyText;
    for (DBObject* o = filtered ? DBfirstObjectOfDB(ctx) : DBfirstObjectOfSelectionList(ctx); o;
         o = filtered ? DBnextObjectOfDB(o) : DBnextObjectOfSelectionList(o)) {
        if (keyText) {
            // The first call fetches only the number of keys, to size the array for the second.
            // One matching key is enough, and an object without keys never passes the KEY filter.
            int count = 0;
            DBreturnObjectKeys(o, &count, nullptr);
            if (count <= 0) continue;
            std::vector<int16_t> k(static_cast<std::size_t>(count));
            if (DBreturnObjectKeys(o, &count, k.data()) != 0) continue;
            bool hit = false;
            for (int i = 0; i < count && !hit; ++i)
                hit = inRanges(keys, k[static_cast<std::size_t>(i)]);
            if (!hit) continue;
        }
        // Objects that the section cannot meet are dropped here, before the walk through all their
        // strings and points.
        if (!cmdlib_segmentTouchesBox(o, s.x1, s.y1, s.x2, s.y2)) continue;
        for (DBString* str = DBfirstStringElementOfObject(o); str; str = DBnextStringElementOfObject(str)) {
            if (dkyText) {
                StringSettings r{};
                // DKY is compared as an unsigned 16-bit number: a stored -25536 is matched as
                // 40000. The object keys above are compared with their sign.
                if (DBreturnStringSettings(str, &r, 1) != 0 || !inRanges(dkys, static_cast<uint16_t>(r.dky)))
                    continue;
            }
            if (!s.crossString(str)) return 1;
        }
    }
    return 0;
}

// The chain runs from B along A-B, or with way 1 along the perpendicular at B, towards the side on
// which C lies. Every distance is measured from B, not from the point before. With DIA the command
// in the second argument is run for pieces of the chain.
TERVALO_EXPORT CommandResult HLK(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "HLK", 1);
        return 0;
    }
    auto show = [&](int n) { SYSmessageEx(ctx, "HLK", n, MSG_REPORT, nullptr); };
    double ax, ay, bx, by, cx, cy;
    int status = 0;
    show(2);
    show(3);
    if (!(SYSgetCoordinate(ctx, &status, &ax, &ay, 4194304u) & 1) || status == 5) return 1;
    DBnewDisplayMarker(ctx, ax, ay, 3);
    show(4);
    if (!(SYSgetCoordinate(ctx, &status, &bx, &by, 4194304u) & 1) || status == 5) return 1;
    DBnewDisplayMarker(ctx, bx, by, 3);
    DBnewDisplayVector(ctx, ax, ay, bx, by, 5, 15, 0, 0);
    show(5);
    show(6);
    if (!(SYSgetCoordinate(ctx, &status, &cx, &cy, 0u) & 1) || status == 5) return 1;
    DBnewDisplayMarker(ctx, cx, cy, 4);
    // The direction line: A-B, or with way 1 the perpendicular at B, shown towards C's side.
    double lx1 = ax, ly1 = ay, lx2 = bx, ly2 = by;
    if (status == 1) {
        // d and o are the two ends of the perpendicular, to the right and left of A-B. For A (0,0)
        // and B (10,0) they are (10,-10) and (10,10). The choice between them affects only the
        // vector shown; the line runs through both, and the side of the chain is settled later by
        // the crossing nearer to C.
        double dx = bx + (by - ay), dy = by - (bx - ax);
        double ox = bx - (by - ay), oy = by + (bx - ax);
        lx1 = bx;
        ly1 = by;
        lx2 = dx;
        ly2 = dy;
        bool other = GEOdistance(ox, oy, cx, cy) < GEOdistance(dx, dy, cx, cy);
        DBnewDisplayVector(ctx, bx, by, other ? ox : dx, other ? oy : dy, 5, 15, 0, 0);
        // From here on both ways share one path; status 3 marks a usable direction line, and any
        // other value ends the command without a chain.
        status = 3;
    }
    if (status != 3) return 0;
    double r = GEOdistance(bx, by, cx, cy);
    show(7);
    char line[101] = "";
    IOgetText(ctx, line, 100);
    // An empty answer or one beginning with "#" takes the distance from B to C as the only
    // distance.
    if (!line[0] || line[0] == '#') std::snprintf(line, sizeof line, "%f", r);
    std::vector<double> distances;
    for (char* cursor = line; char* word = SYSstrtok(&cursor, ", ", ", ");)
        distances.push_back(std::strtod(word, nullptr));
    // The chain's direction: from B to the crossing of the direction line with the circle about B through C
    // that lies nearer to C. Every point of the chain is worked out before any is written, so that one
    // beyond the doubles refuses the chain.
    double s1x, s1y, s2x, s2y;
    int k =
        GEOintersectStraightCircle(lx1, ly1, lx2, ly2, bx, by, r, &s1x, &s1y, &s2x, &s2y, nullptr, nullptr);
    // Without a crossing, or with C on B, there is no direction, and the division by r further
    // down would fail.
    if (!distances.empty() && (k < 1 || !(r > 0))) {
        show(8);
        return 1;
    }
    double sx = s1x, sy = s1y;
    if (k >= 2 && GEOdistance(s2x, s2y, cx, cy) <= GEOdistance(s1x, s1y, cx, cy)) {
        sx = s2x;
        sy = s2y;
    }
    std::vector<double> points;
    // The step from B to the crossing has length r, so v / r scales it to the wanted distance.
    // With A (0,0), B (10,0) and C (14,3), r is 5 and the crossing nearer to C is (15,0); the
    // distances 2 and 5 then give x = 12 and 15. A negative distance goes to the other side of B.
    for (double v : distances)
        points.insert(points.end(), {bx + (sx - bx) * v / r, by + (sy - by) * v / r, 0.0});
    if (edit_refuseNotFinite(ctx, points)) return 1;
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    if (!buffer) return 1;
    // The chain is a second copy for the display and may be missing; the buffer holds the result.
    DBString* chain = DBnewDisplayString(ctx, 0, 0);
    StringSettings look{};
    look.lineColour.active = -1;
    look.lineColour.kind = 5;
    look.lineColour.value = 14;
    look.lineColour.size = 0;
    DBmodifyStringSettings(buffer, STM_DISPLAY, &look, 1);
    if (chain) DBmodifyStringSettings(chain, STM_DISPLAY, &look, 1);
    double p[3] = {bx, by, 0.0};
    // B starts the chain with link code 3 and the distances follow with code 1, so unlike the
    // points of DivideDistance they are joined to one line.
    DBaddPointExisting(buffer, p, 3, 0, 0, 0, 0, 0);
    if (chain) DBaddPointExisting(chain, p, 3, 0, 0, 0, 0, 0);
    // The second argument is the command to run, so DIA has no effect without it.
    bool dia = SYShasSwitch(argc, argv, "DIA") && argc >= 2;
    // Runs the command with two "#P" lines that answer its questions for a start and an end point.
    // A text result belongs to the caller and is freed here.
    auto runFor = [&](double x1, double y1, double x2, double y2) {
        char text[512];
        std::snprintf(text, sizeof text, "%s\n#P %f %f\n#P %f %f\n", argv[1], x1, y1, x2, y2);
        CommandResult rc = SYSdispatchBefehlsSequenzEx(ctx, text, 0);
        if (CR_isText(rc)) Free(reinterpret_cast<void*>(rc));
    };
    double prevX = bx, prevY = by, firstX = bx, firstY = by;
    for (std::size_t i = 0; i < distances.size(); ++i) {
        const double* n = &points[3 * i];
        DBaddPointExisting(buffer, n, 1, 0, 0, 0, 0, 0);
        if (chain) DBaddPointExisting(chain, n, 1, 0, 0, 0, 0, 0);
        DBnewDisplayMarker(ctx, n[0], n[1], 1);
        // From the second point on, each piece between neighbouring points is run. The piece from
        // B to the first point is added once, at i == 1, and only if the second distance lies
        // beyond the first on the same side: 2,5 runs 2 to 5 and then B to 2, while -2,5 runs only
        // the piece from -2 to 5, which already covers B.
        if (dia && i >= 1) {
            runFor(prevX, prevY, n[0], n[1]);
            double d1 = distances[0], d2 = distances[1];
            if (i == 1 && ((0 < d1 && d1 < d2) || (d1 < 0 && d2 < d1))) runFor(bx, by, firstX, firstY);
        }
        if (i == 0) {
            firstX = n[0];
            firstY = n[1];
        }
        prevX = n[0];
        prevY = n[1];
    }
    // A single distance has no neighbouring pair, so the loop has run nothing and the piece from B
    // is run here.
    if (dia && distances.size() == 1) runFor(bx, by, firstX, firstY);
    return 0;
}

namespace {
// The points of the point's own string that lie where it lies: the point itself and, for a closed ring, its
// closing point (first and last record stand for one vertex), or where an outline leaves an island and comes
// back to it. They move together, so that the ring stays closed. Points of other strings at that place are
// other objects' vertices and stay.
std::vector<DBPoint*> sameVertex(DBPoint* point) {
    // The point itself comes first and is left out of the search below, so it is not listed twice.
    // If its owner is not a string, or its position cannot be read, the list holds just this
    // point.
    std::vector<DBPoint*> points{point};
    DBElement* owner = DBownerOfPoint(point);
    PointSettings at{};
    if (!owner || DBreturnPointerTyp(owner) != PT_STRING || DBreturnPointSettings(point, &at, 1) != 0)
        return points;
    constexpr double kSamePlace = 1e-6;
    for (DBPoint* p = DBfirstPointOfString(owner); p; p = DBnextPointOfString(p)) {
        PointSettings r{};
        if (p != point && DBreturnPointSettings(p, &r, 1) == 0 && std::fabs(r.x - at.x) <= kSamePlace &&
            std::fabs(r.y - at.y) <= kSamePlace)
            points.push_back(p);
    }
    return points;
}
} // namespace

// The point comes from /S (the open point), from two coordinates given as arguments, or else from
// the open point again. Its whole vertex is then moved to the position the user gives. Only x and
// y change.
TERVALO_EXPORT CommandResult MovePoint(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        char* text = SYSmessageString("MPO", 1, 1);
        if (text && DBgetIOpipes(ctx)) IOwprintf(DBgetIOpipes(ctx), "%s\n", text);
        Free(text);
        return 0;
    }
    bool silent = SYShasSwitch(argc, argv, "SILENT") || (getEcho(ctx) & ECHO_SILENT);
    bool useOpen = cmdlib_findArg(argc, argv, "/S") || cmdlib_findArg(argv ? argc : 0, argv, "-S");
    DBtransactionStartNamed(ctx, "MovePoint");
    // Every way out after the transaction has started must go through this helper, or the
    // transaction would stay open.
    auto end = [&](CommandResult r) {
        DBtransactionEnd(ctx);
        return r;
    };
    DBPoint* point = nullptr;
    const char* ax = SYSgetNormalArg(argc, argv, 1);
    const char* ay = SYSgetNormalArg(argc, argv, 2);
    double x, y;
    if (useOpen) {
        point = DBgetOpenPoint(ctx);
        if (!point) {
            cons_show(ctx, "SYS", 1);
            return end(1);
        }
    } else if (ax && ay && std::sscanf(ax, "%lf", &x) == 1 && std::sscanf(ay, "%lf", &y) == 1) {
        // This way is taken only when both arguments read as numbers; otherwise the command falls
        // through to the open point. The point found becomes the open point, so a later command
        // can go on with it.
        DBclearDisplayObjects(ctx);
        int count = 1;
        DBidentifyObjectUsingKnots(ctx, x, y, 0.0, &count, &point, IDK_ALL, nullptr);
        if (count < 1 || !point) {
            cons_show(ctx, "SYS", 2);
            return end(1);
        }
        DBsetOpenPoint(ctx, point);
        cmdlib_markPoint(ctx, point, 1);
    } else {
        point = DBgetOpenPoint(ctx);
        if (!point) {
            cons_show(ctx, "SYS", 2);
            return end(1);
        }
    }
    const char* prompt = cons_prompt("MPO", 2);
    if (!*prompt) return end(1);
    if (!silent) cons_printPrompt(ctx, "MPO", 2);
    PointSettings r{};
    if (DBreturnPointSettings(point, &r, 1) != 0) return end(1);
    // Collected before the question, so that the rubber band can drag all points of the vertex
    // together and the same list is moved afterwards.
    const std::vector<DBPoint*> vertex = sameVertex(point);
    RubberBand* band = nullptr;
    if (SYShasSwitch(argc, argv, "RUBBERBAND")) {
        std::vector<DBItem*> items(vertex.begin(), vertex.end());
        band = DBrubberbandMoveStart(ctx, items.data(), static_cast<int>(items.size()), 1, r.x, r.y);
    }
    double nx = 0, ny = 0;
    int status = cmdlib_askCoordinate(ctx, &nx, &ny, 0);
    // The band is stopped before the answer is looked at, so that it also ends when the user
    // breaks off.
    if (band) DBrubberbandMoveStop(ctx, band, 1);
    // Breaking off or giving no position changes nothing and still counts as a regular end.
    if (status == 5 || status == 0) return end(0);
    if (edit_refuseNotFinite(ctx, {nx, ny})) return end(1);
    // The object as it was goes into the step, so that Undo puts the point back and nothing else.
    DBElement* owner = DBownerOfPoint(point);
    if (DBObject* object = owner ? DBownerOfElement(owner) : nullptr) DBtransactionKeepObject(ctx, object);
    for (DBPoint* p : vertex) {
        // The current settings are read first and only x and y replaced, so the record passed on
        // keeps the point's other values. A point that cannot be read is left where it is, and the
        // rest still move.
        PointSettings q{};
        if (DBreturnPointSettings(p, &q, 1) != 0) continue;
        q.x = nx;
        q.y = ny;
        DBmodifyPointSettings(p, PM_COORDS, &q, 1);
    }
    return end(0);
}

namespace {
void placeSymbolUsage(IOPipes* pipes) {
    static const char* const kLines[] = {
        "D E B U G   A U S G A B E",
        "PlaceSymbol",
        "Aufruf: PlaceSymbol [/H] dol/<nnn> dtl/<nnn> [/left | /right] [/ident] sym/<nnn> [obj/<nnn>]",
        "H         - Diese Hilfe wird angezeigt.",
        "dol/<nnn> - Beginnend vom ersten Stützpunkt wird auf dem Linienelement diese Distanz abgetragen.",
        "dtl/<nnn> - Abstand vom zu berechnenden Punkt und dem Lotfusspunkt auf der Linie mit Abstand dol.",
        "            Ist der Wert positive wird der Punkt auf der rechten Seite im Sinne der Linienelement-",
        "            Orientierung konstruiert. Bei negativem Wert wird der Punkt auf der linken Seite erzeugt.",
        "/left     - Hiermit wird erzwungen, dass alle Punkte nur auf der linke Seite erzeugt werden.",
        "/right    - Hiermit wird erzwungen, dass alle Punkte nur auf der rechten Seite erzeugt werden.",
        "Werden beide Parameter angegeben, werden sie ignoriert.",
        "",
        "/ident    - Benutzer wird aufgefordert Linienelement zu identifizieren, auch wenn ein Linienelement",
        "            bereits identifiziert ist.",
        "sym/<nnn> - Symbolnummer",
        "obj/<nnn> - Objektschlüssel, worunter das Symbol abgelegt wird. Fehlt dieser Parameter wird der",
        "            Objektschlüssel durch das identifizierte Linienelement ermittelt.",
        "Fehlende notwendige Parameter werden abgefragt.",
        "Wird kein Parameter übergeben wird dieser Text angezeigt.",
    };
    if (!pipes) return;
    for (const char* line : kLines)
        IOwprintf(pipes, "%s\n", line);
}

void placeSymbolSay(IOPipes* pipes, const char* text) {
    if (pipes) IOwprintf(pipes, " D E B U G - A U S G A B E\n%s\n", text);
}
} // namespace

// Missing values are asked for one after the other, then the position is worked out from station
// and offset, and the symbol is added last. Station, symbol number and key are used without their
// sign; the sign of the offset can choose the side.
TERVALO_EXPORT CommandResult PlaceSymbol(int argc, char** argv, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (argc == 0 || SYShasSwitch(argc, argv, "HELP")) {
        placeSymbolUsage(pipes);
        return 1;
    }
    double station = 0, offset = 0;
    int symbol = 0, key = 0;
    bool hasStation = SYShasValueSwitchDouble(argc, argv, "dol", &station) > 0;
    bool hasOffset = SYShasValueSwitchDouble(argc, argv, "dtl", &offset) > 0;
    bool hasSymbol = SYShasValueSwitchInt(argc, argv, "sym", &symbol) > 0;
    bool hasKey = SYShasValueSwitchInt(argc, argv, "obj", &key) > 0;
    bool left = SYShasSwitch(argc, argv, "left"), right = SYShasSwitch(argc, argv, "right");
    DBElement* string = DBgetOpenElement(ctx);
    if (SYShasSwitch(argc, argv, "ident")) {
        placeSymbolSay(pipes, "Linienzug identifizieren!");
        double x, y;
        DBPoint* point = nullptr;
        // A failed identification clears the string instead of keeping the open one, so the symbol
        // is not placed beside a string the user did not mean.
        string =
            SYSidentifyCoordinate(ctx, &x, &y, &point, 1) == 1 && point ? DBownerOfPoint(point) : nullptr;
    }
    if (!string || DBreturnPointerTyp(string) != PT_STRING) {
        placeSymbolSay(
            pipes, "Fehler: Entweder konnte kein Linienelement identifiziert werden, oder das identifizierte "
                   "Element\nist kein Linienelement.");
        placeSymbolUsage(pipes);
        return 1;
    }
    auto failed = [&] {
        placeSymbolUsage(pipes);
        return 1;
    };
    if (!hasStation) {
        placeSymbolSay(
            pipes, "Bitte geben Sie den Abstand vom ersten Stützpunkt zum Punkt auf dem Linienelement an:");
        if (!raba_askNumberReal(ctx, "PLACESYMBOL", 4, &station)) return failed();
    }
    station = std::fabs(station);
    if (!hasOffset) {
        placeSymbolSay(
            pipes, "Bitte geben Sie den Abstand vom Punkt auf der Linie zum zu konstruierenden Punkt an:");
        if (!raba_askNumberReal(ctx, "PLACESYMBOL", 5, &offset)) return failed();
    }
    if (!hasSymbol) {
        placeSymbolSay(pipes, "Bitte geben Sie die Symbolnummer an, die eingefügt werden soll:");
        if (!raba_askNumberInt(ctx, "PLACESYMBOL", 6, &symbol)) return failed();
    }
    symbol = std::abs(symbol);
    if (!hasKey) {
        placeSymbolSay(pipes, "Bitte geben Sie den Objektschlüssel an, der eingefügt werden soll:");
        if (!raba_askNumberInt(ctx, "PLACESYMBOL", 7, &key)) return failed();
    }
    auto key16 = static_cast<int16_t>(std::abs(key));
    // The stationing's sides: 1 right of the string's direction, 2 left of it.
    constexpr int kRight = 1, kLeft = 2;
    int side;
    // With neither or both of the switches, the sign of the offset decides: dtl/-2 means 2 to the
    // left, and 0 gives side 0, on the line. With one switch the sign is ignored, so dtl/-2 with
    // /right means 2 to the right.
    if (left == right) {
        side = offset < 0 ? kLeft : offset > 0 ? kRight : 0;
    } else {
        side = left ? kLeft : kRight;
    }
    // The sign may be dropped only now, after the side has been read from it.
    offset = std::fabs(offset);
    double x, y, z;
    if (!cons_pointAtStationOffset(ctx, string, station, true, side, offset, nullptr, nullptr, &x, &y, &z))
        return 0;
    // The position is tested before an object is made, so a refusal does not leave an empty object
    // in the plan.
    if (edit_refuseNotFinite(ctx, {x, y})) return 1;
    DBObject* object = DBownerOfElement(string);
    // A key other than 0 makes a new object in the string's plan for the symbol. Key 0 puts the
    // symbol into the string's own object.
    if (key16 != 0) {
        DBPlan* plan = object ? DBplanOfObject(object) : nullptr;
        object = plan ? DBaddObject(plan, &key16, 1) : nullptr;
    }
    if (!object) return 0;
    DBaddSymbol(object, static_cast<int16_t>(symbol), x, y, 0, 0.0f, 0);
    return 0;
}
