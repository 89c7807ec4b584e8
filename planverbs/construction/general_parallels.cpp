// GeneralParallels: one or more parallels to a stretch of line work. The stretch is chosen between two
// points of one string, along the way the path search finds through the line network ("MULTIELEMENT"), or
// given as a polyline of coordinates ("X" and "Y"); each parallel's ends are cut to a closing line or left
// square ("ORTHO"), a closed stretch gives closed parallels. The geometry is the parallel engine's; this
// command chooses the base, the distances and the ends and drives the engine once per parallel.
//
// The base list always runs in the base string's point order. A stretch picked against that order is
// "reversed": its start and end and their closing lines are swapped, and distances typed at the prompt are
// negated, so that a positive distance still lies to the right of the direction the user picked in. A
// distance picked as a point is measured against the base list itself and keeps its sign: the parallel goes
// through the picked side.
//
// Lifecycle: everything lives for one run. What lasts are the stored parallels, a new object when one had
// to be made, the selection of the target object, and link codes the arc repair changed in a given base.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "construction/cons_common.h"
#include "construction/parallel_engine.h"
#include "construction/parallel_switches.h"
#include "construction/path_search.h"
#include "editing/repair_arcruns.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
constexpr int kMaxVia = 2000;

// A closing line of one end, or none (a square end).
struct ClosingLine {
    // A default ClosingLine therefore means a square end, and the points count only once this is
    // false.
    bool none = true;
    double ax = 0, ay = 0, bx = 0, by = 0;
};

// What the selection settles.
struct Stretch {
    DBElement* base = nullptr;
    // Start and end are kept in picking order until the command swaps them for a reversed stretch,
    // after the closing lines have been asked for.
    DBPoint* start = nullptr;
    DBPoint* end = nullptr;
    bool reversed = false;
    bool closed = false;
};

// The distances as the input gave them.
struct Distances {
    // Typed input fills first and step. Picked input fills last as well, and its step has to wait
    // until the number of parallels is known.
    double first = 0, last = 0, step = 0;
    int picks = 0; // 0 typed, 1 or 2 picked points
};

// The command answers both Cancelled and Failed with return code 1.
enum class Outcome { Done, Cancelled, Failed };

bool pointXY(DBPoint* p, double& x, double& y) {
    return cons_pointXY(p, x, y);
}

// The values of every "NAME/value" word in order ("/NAME/value" as well).
bool collectValues(int argc, char** argv, const char* name, std::vector<double>& out) {
    // The slash must follow the name directly, so "X/5" matches "X" but "XY/5" does not. The
    // comparison ahead of it also keeps w[n] within the word.
    std::size_t n = std::strlen(name);
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w) continue;
        if (*w == '/') ++w;
        if (SYSstrncasecmp(w, name, n) != 0 || w[n] != '/') continue;
        // A decimal comma is accepted: "12,5" is read as 12.5.
        std::string v = w + n + 1;
        for (char& c : v)
            if (c == ',') c = '.';
        char* end = nullptr;
        double d = std::strtod(v.c_str(), &end);
        // One value that is not wholly a finite number refuses the entire input; values read
        // before it stay in out.
        if (end == v.c_str() || *end || !std::isfinite(d)) return false;
        out.push_back(d);
    }
    return true;
}

// The first X goes with the first Y and so on, however the words are mixed: X/0 X/10 Y/0 Y/5 gives
// (0,0) and (10,5). Unequal counts or fewer than two points are refused.
bool collectPairs(int argc, char** argv, std::vector<double>& xs, std::vector<double>& ys) {
    return collectValues(argc, argv, "X", xs) && collectValues(argc, argv, "Y", ys) &&
           xs.size() == ys.size() && xs.size() >= 2;
}

// Asks only when both ends lie at the same position within the tolerance. Coinciding ends alone do
// not close the figure; the user has to say yes.
void closedQuestion(WorkFile* ctx, Stretch& s) {
    s.closed = false;
    if (raba_samePoint(s.start, s.end))
        s.closed = IOyesNo3(ctx, cons_prompt("PAS", 3), 1, 0, "general_parallels", __LINE__, 0) == 1;
}

// Each pass changes the link at the end of one odd run and counts again, until none is left or no
// end can be found. The string is changed in place.
void repairArcs(DBElement* string) {
    while (repair_countOddArcRuns(string) != 0) {
        DBPoint* p = repair_findOddArcRunEnd(string);
        if (!p) break;
        repair_setLinkL(p);
    }
}

// True when `target` is reached by walking forward from `from`.
bool reachedForward(DBPoint* from, DBPoint* target) {
    // The walk begins behind from, so equal points give false.
    for (DBPoint* p = DBnextPointOfString(from); p; p = DBnextPointOfString(p))
        if (p == target) return true;
    return false;
}

// Draws the coordinates as a display string and uses that as the base. Its point order is the
// order given, so the stretch can never be reversed.
Outcome polylineBase(WorkFile* ctx, int argc, char** argv, Stretch& s) {
    std::vector<double> xs, ys;
    if (!collectPairs(argc, argv, xs, ys)) return Outcome::Failed;
    DBString* line = DBnewDisplayString(ctx, 1, 0);
    if (!line) return Outcome::Failed;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        double xyz[3] = {xs[i], ys[i], 0.0};
        DBPoint* p = DBaddPointExisting(line, xyz, i == 0 ? 3 : 1, 0, 0, 0);
        if (!p) return Outcome::Failed;
        DBnewDisplayMarker(ctx, xs[i], ys[i], 3);
    }
    s.base = line;
    s.start = DBfirstPointOfString(line);
    s.end = DBlastPointOfString(line);
    s.reversed = false;
    closedQuestion(ctx, s);
    return Outcome::Done;
}

// The knots of the coordinates given with "MULTIELEMENT"; false when one position has none.
bool knotsAt(WorkFile* ctx, const std::vector<double>& xs, const std::vector<double>& ys,
             std::vector<DBPoint*>& knots) {
    // Knots are kept in the order of the coordinates, because identify hands them out as start,
    // via points and end in that order.
    for (std::size_t i = 0; i < xs.size(); ++i) {
        int count = 1;
        DBPoint* p = nullptr;
        DBidentifyObjectUsingKnots(ctx, xs[i], ys[i], 0.0, &count, &p, IDK_STRINGS, nullptr);
        if (count != 1 || !p) return false;
        knots.push_back(p);
    }
    return true;
}

// One identification at the start or end prompt, answered by the next given knot when there are any.
int identify(WorkFile* ctx, bool atStart, DBElement* base, const std::vector<DBPoint*>& given,
             std::size_t& next, DBPoint** point, int* status) {
    // Given knots imitate the user's answers. With A, B, C in the list the start prompt gets A,
    // the first end prompt gets B with status 1 as a via point, and the next gets C with status 3
    // as the end. An exhausted list acts like a break-off.
    if (!given.empty()) {
        if (next >= given.size()) {
            *status = 5;
            return 0;
        }
        *point = given[next++];
        *status = (!atStart && next < given.size()) ? 1 : 3;
        return 1;
    }
    uint32_t mode = atStart ? 0x080007A0u : 0x200017A0u;
    int a = atStart ? 1 : 0x81;
    const char* prompt = cons_prompt("PAS", atStart ? 2 : 6);
    if (base)
        return SYSidentifyCoordinate(ctx, nullptr, nullptr, point, mode | 0x80000000u, a, a, a, prompt,
                                     status, 4, base);
    return SYSidentifyCoordinate(ctx, nullptr, nullptr, point, mode, a, a, a, prompt, status);
}

// A choice that cannot be used starts over at the start prompt. With given knots it fails instead,
// since the same knots would be handed out again and the loop would not end.
Outcome interactiveBase(WorkFile* ctx, int argc, char** argv, bool multi, int depth, Stretch& s) {
    std::vector<DBPoint*> given;
    if (multi) {
        std::vector<double> xs, ys;
        collectValues(argc, argv, "X", xs);
        collectValues(argc, argv, "Y", ys);
        if (!xs.empty() || !ys.empty()) {
            if (!collectPairs(argc, argv, xs, ys)) return Outcome::Failed;
            if (!knotsAt(ctx, xs, ys, given)) return Outcome::Failed;
        }
    }
    DBElement* base = s.base;
    for (;;) {
        // Each new attempt begins with the first given knot again.
        std::size_t next = 0;
        DBPoint* start = nullptr;
        int status = 0;
        int r = identify(ctx, true, base, given, next, &start, &status);
        if (status == 5) return Outcome::Cancelled;
        if (!(r & 1) || !start) {
            // Status 7 takes the whole base string without picking, in its own point order, so
            // reversed stays false.
            if (status == 7 && base) {
                s.start = DBfirstPointOfString(base);
                s.end = DBlastPointOfString(base);
                raba_markPoint(s.start, 6);
                raba_markPoint(s.end, 6);
                closedQuestion(ctx, s);
                return Outcome::Done;
            }
            raba_msgCancelled(ctx);
            if (!given.empty()) return Outcome::Failed;
            continue;
        }
        if (base && DBownerOfPoint(start) != base) {
            cons_show(ctx, "PAS", 106);
            if (!given.empty()) return Outcome::Failed;
            continue;
        }
        raba_markPoint(start, 6);
        std::vector<DBPoint*> via;
        DBPoint* end = nullptr;
        // Status 1 adds a via point and asks again; another status makes the point the end. The
        // via points matter only to the path search, not to a stretch of a given base string.
        for (;;) {
            DBPoint* p = nullptr;
            r = identify(ctx, false, base, given, next, &p, &status);
            if (r == 0 || !p) return Outcome::Cancelled;
            if (status == 1) {
                raba_markPoint(p, 3);
                // The via list holds 2000 knots; further ones are marked and passed over.
                if (via.size() < kMaxVia) via.push_back(p);
                continue;
            }
            end = p;
            break;
        }
        raba_markPoint(end, 6);
        if (base && DBownerOfPoint(end) != base) {
            cons_show(ctx, "PAS", 106);
            if (!given.empty()) return Outcome::Failed;
            continue;
        }
        // This compares the points themselves, not their positions. The first and last point of a
        // ring pass here, and closedQuestion deals with them.
        if (end == start) {
            cons_show(ctx, "PAS", 105);
            if (!given.empty()) return Outcome::Failed;
            continue;
        }
        if (!base) {
            DBString* path =
                pas_findPathAlongStrings(ctx, start, end, via.data(), static_cast<int>(via.size()), depth);
            if (!path || !DBfirstPointOfString(path)) {
                if (path) DBdeleteElement(path);
                SYSmessageEx(ctx, "PAS", 104, 3);
                if (!given.empty()) return Outcome::Failed;
                continue;
            }
            // The picked knots belong to other strings, so start and end are replaced by the
            // path's own points, which the geometry list is built between.
            s.base = path;
            s.start = DBfirstPointOfString(path);
            s.end = DBlastPointOfString(path);
            repairArcs(path);
            closedQuestion(ctx, s);
            return Outcome::Done;
        }
        s.start = start;
        s.end = end;
        repairArcs(base);
        // With start at point 4 and end at point 2 of the string, walking on from 2 meets 4, so
        // the stretch runs against the point order.
        s.reversed = reachedForward(end, start);
        raba_markPoint(end, 6);
        closedQuestion(ctx, s);
        return Outcome::Done;
    }
}

// Centre and radius are thrown away; the only question is whether an arc can be made through the
// three points.
bool arcConstructible(DBPoint* a, DBPoint* b, DBPoint* c) {
    double ax, ay, bx, by, cx, cy, mx, my, r;
    return pointXY(a, ax, ay) && pointXY(b, bx, by) && pointXY(c, cx, cy) &&
           raba_arcFrom3Points(ax, ay, bx, by, cx, cy, &mx, &my, &r);
}

// Closing a parallel joins its last piece to its first, so the links at both ends of the string
// have to be usable. A link's code sits on the point it leads to, which is why the second point
// describes the first link. An arc needs code 2 on two points in a row.
bool closedFigureCheck(WorkFile* ctx, DBElement* base) {
    DBPoint* first = DBfirstPointOfString(base);
    DBPoint* second = first ? DBnextPointOfString(first) : nullptr;
    DBPoint* last = DBlastPointOfString(base);
    bool ok = second != nullptr;
    if (ok) {
        int c = cons_linkCode(second);
        DBPoint* third = DBnextPointOfString(second);
        ok = c == 1 || c == 4 ||
             (c == 2 && third && cons_linkCode(third) == 2 && arcConstructible(first, second, third));
    }
    if (ok) {
        int c = cons_linkCode(last);
        DBPoint* before = DBpreviousPointOfString(last);
        DBPoint* twoBefore = before ? DBpreviousPointOfString(before) : nullptr;
        ok = c == 1 || c == 3 || c == 4 ||
             (c == 2 && before && twoBefore && cons_linkCode(before) == 2 &&
              arcConstructible(twoBefore, before, last));
    }
    if (!ok) cons_parallelMessage(ctx, 107);
    return ok;
}

// The closing line of one end; Cancelled for a break-off or a point on the end's own string point.
Outcome askClosingLine(WorkFile* ctx, int prompt, double px, double py, ClosingLine& line) {
    // Status 3 draws the line from the end's own point to the pick, status 2 leaves the end
    // square, and status 1 takes the pick as the first of two free points.
    for (;;) {
        int status = 0;
        double x = 0, y = 0;
        int r = SYSgetCoordinate(ctx, &status, &x, &y, 0x8201, cons_prompt("PAS", prompt), 10);
        if (status == 5) return Outcome::Cancelled;
        if (!(r & 1)) {
            raba_msgCancelled(ctx);
            continue;
        }
        // A pick on the end's own point would give a line without a direction.
        if (raba_pointsEqual(x, y, px, py)) {
            cons_show(ctx, "PAS", 105);
            return Outcome::Cancelled;
        }
        if (status == 3) {
            line = {false, px, py, x, y};
            return Outcome::Done;
        }
        if (status == 2) {
            line = ClosingLine{};
            return Outcome::Done;
        }
        if (status == 1) {
            double bx = 0, by = 0;
            // Only a break-off or a pick with status 1 leaves this loop; the rest is asked again
            // without a message.
            for (;;) {
                int s2 = 0;
                int r2 = SYSgetCoordinate(ctx, &s2, &bx, &by, 0x8201, cons_prompt("PAS", 5), 10);
                if (s2 == 5) return Outcome::Cancelled;
                if ((r2 & 1) && s2 == 1) break;
            }
            if (raba_pointsEqual(x, y, bx, by)) {
                cons_show(ctx, "PAS", 105);
                return Outcome::Cancelled;
            }
            line = {false, x, y, bx, by};
            return Outcome::Done;
        }
        raba_msgCancelled(ctx);
    }
}

// The signed distance of a point to a piece: positive on the right of the piece's direction. False for a
// piece of another kind.
bool signedDistance(const GeometryPiece* p, double x, double y, double& d) {
    // An angle below half a turn from the line's direction to the foot-to-point direction means
    // left. For (0,0) to (10,0) the point (4,3) gives -3 and (4,-3) gives +3.
    if (p->kind == PIECE_LINE) {
        double fx, fy;
        d = raba_distancePointLine(x, y, p->g[0], p->g[1], p->g[2], p->g[3], &fx, &fy);
        if (raba_angleBetween(p->g[0], p->g[1], p->g[2], p->g[3], fx, fy, x, y) < 3.14159265358979323846)
            d = -d;
        return true;
    }
    if (p->kind == PIECE_ARC) {
        double r = p->g[0], nx, ny;
        d = raba_distancePointArc(x, y, p->g[1], p->g[2], r, p->g[3], p->g[4], p->g[5], p->g[6], &nx, &ny);
        // A positive radius turns left around its centre, so the inside is the left, negative
        // side; a negative radius reverses that. With radius 5 about (0,0) the point (3,0),
        // nearest to (5,0), gives -2.
        bool inside = raba_distance(x, y, p->g[1], p->g[2]) < std::fabs(r);
        if ((r > 0 && inside) || (r < 0 && !inside)) d = -d;
        return true;
    }
    return false;
}

// Treats whatever is not a line as an arc, so it must follow a successful signedDistance, which
// refuses other kinds. The arc's ends are tested separately so that a pick there counts as on the
// piece.
bool onPiece(const GeometryPiece* p, double x, double y) {
    if (p->kind == PIECE_LINE) return raba_pointOnLine(x, y, p->g[0], p->g[1], p->g[2], p->g[3]);
    return raba_pointOnArc(x, y, p->g[1], p->g[2], p->g[0], p->g[3], p->g[4], p->g[5], p->g[6]) ||
           raba_pointsEqual(x, y, p->g[3], p->g[4]) || raba_pointsEqual(x, y, p->g[5], p->g[6]);
}

// The first number is the first distance, the second the step; a single number serves as both. "5"
// gives 5, 10, 15 and "5 2" gives 5, 7, 9. The comma separates here, so "2,5" means distance 2 and
// step 5, unlike in the "X" and "Y" words. Numbers after the second are ignored.
bool parseTypedDistances(const char* text, double sign, Distances& out) {
    std::string t = text;
    for (char& c : t)
        if (c == ',') c = ' ';
    std::vector<double> numbers;
    const char* p = t.c_str();
    while (*p) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p) break;
        char* end = nullptr;
        double v = std::strtod(p, &end);
        // A number must end at a blank, a tab or the end of the text; anything else refuses the
        // whole input.
        if (end == p || (*end && *end != ' ' && *end != '\t') || !std::isfinite(v)) return false;
        numbers.push_back(v);
        p = end;
    }
    if (numbers.empty()) return false;
    out.first = numbers[0] * sign;
    out.step = numbers.size() > 1 ? numbers[1] * sign : out.first;
    out.picks = 0;
    return true;
}

// Takes typed numbers, one pick with status 3, or two picks of which the first has status 1. Input
// that cannot be used is asked for again, so only a usable answer or a break-off returns.
Outcome askDistances(WorkFile* ctx, const GeometryPiece* piece, double sign, Distances& out) {
    for (;;) {
        char text[256];
        int status = 0;
        double x = 0, y = 0;
        int r = SYSgetCoordinate(ctx, &status, &x, &y, 0x210, text, 256, cons_prompt("PAS", 8));
        if (status == 5) return Outcome::Cancelled;
        if (!(r & 1)) {
            if (r != 0 && parseTypedDistances(text, sign, out)) return Outcome::Done;
            raba_msgCancelled(ctx);
            continue;
        }
        if (status != 1 && status != 3) {
            raba_msgCancelled(ctx);
            continue;
        }
        double d;
        if (!signedDistance(piece, x, y, d)) {
            cons_parallelMessage(ctx, 107);
            continue;
        }
        if (status == 3) {
            // A point on the base has no side and no distance to divide.
            if (onPiece(piece, x, y) || raba_equalTol(d, 0.0)) {
                cons_parallelMessage(ctx, 108);
                continue;
            }
            DBnewDisplayMarker(ctx, x, y, 10);
            out = {0.0, d, 0.0, 1};
            return Outcome::Done;
        }
        DBnewDisplayMarker(ctx, x, y, 10);
        double second = 0;
        for (;;) {
            int s2 = 0;
            double x2 = 0, y2 = 0;
            int r2 = SYSgetCoordinate(ctx, &s2, &x2, &y2, 0x200, cons_prompt("PAS", 9));
            if (s2 == 5) return Outcome::Cancelled;
            if (!(r2 & 1) || (s2 != 1 && s2 != 3)) {
                raba_msgCancelled(ctx);
                continue;
            }
            // The result needs no test, because the same piece was already measured for the first
            // pick.
            signedDistance(piece, x2, y2, second);
            DBnewDisplayMarker(ctx, x2, y2, 10);
            break;
        }
        // Sorting lets the row run from the leftmost to the rightmost parallel whatever the
        // picking order: picks at 4 and -2 give first -2 and last 4.
        out = {std::fmin(d, second), std::fmax(d, second), 0.0, 2};
        return Outcome::Done;
    }
}

// Along a piece: the parameter of a straight piece, the swept angle of an arc from its start.
double sweepTo(const GeometryPiece* p, double x, double y) {
    return raba_arcSweep(p->g[1], p->g[2], p->g[0], p->g[3], p->g[4], x, y);
}

// Cuts or extends the start (atStart) or the end of a parallel to a closing line; false after a failure.
bool cutToClosingLine(WorkFile* ctx, GeometryList* list, const ClosingLine& cl, bool atStart) {
    // Works inwards from the chosen end: a piece that the closing line does not meet usefully is
    // removed and its neighbour tried. When nothing is left the list counts as done.
    for (;;) {
        GeometryPiece* p = atStart ? list->first : list->last;
        if (!p) return true;
        if (p->kind == PIECE_LINE) {
            double x, y, t;
            // t is the position along the piece, 0 at its start and 1 at its end. The start may be
            // drawn back without limit but not past the piece's end, and the other way round for
            // the end. For (0,0) to (10,0) a closing line at x = -3 has t = -0.3 and extends the
            // start; at x = 12 it has t = 1.2 and the piece goes.
            if (GEOintersectStraightStraight(p->g[0], p->g[1], p->g[2], p->g[3], cl.ax, cl.ay, cl.bx, cl.by,
                                             &x, &y, &t, nullptr) == 1 &&
                (atStart ? t <= 1.0 : t >= 0.0)) {
                if (atStart)
                    cons_setPieceStart(p, x, y);
                else
                    cons_setPieceEnd(p, x, y);
                return true;
            }
        } else if (p->kind == PIECE_ARC) {
            double x1, y1, x2, y2;
            const double* g = p->g;
            int n = raba_intersectLineArc(cl.ax, cl.ay, cl.bx, cl.by, g[1], g[2], g[0], g[3], g[4], g[5],
                                          g[6], &x1, &y1, &x2, &y2);
            if (n == 2) {
                // Of two crossings the one nearer to the end being cut is taken, so that as much
                // of the arc as possible remains.
                bool firstNearer = atStart ? sweepTo(p, x1, y1) < sweepTo(p, x2, y2)
                                           : sweepTo(p, x1, y1) > sweepTo(p, x2, y2);
                if (!firstNearer) {
                    x1 = x2;
                    y1 = y2;
                }
            }
            if (n == 1 || n == 2) {
                if (atStart)
                    cons_setPieceStart(p, x1, y1);
                else
                    cons_setPieceEnd(p, x1, y1);
                return true;
            }
            // Results other than 0, 1 and 2 are failures of the intersection, not a missing
            // crossing, so no piece may be dropped for them.
            if (n != 0) {
                cons_parallelMessage(ctx, 111);
                return false;
            }
            double tx, ty, x, y, t;
            double ox = atStart ? g[3] : g[5], oy = atStart ? g[4] : g[6];
            // When the arc itself is not crossed it is lengthened by a straight piece along its
            // tangent. The tangent points out of the arc at either end, so a negative t means the
            // closing line lies behind, and the arc is removed below.
            if (raba_arcTangent(g[1], g[2], g[0], g[3], g[4], g[5], g[6], atStart ? 1 : 0, &tx, &ty) &&
                GEOintersectStraightStraight(ox, oy, ox + tx, oy + ty, cl.ax, cl.ay, cl.bx, cl.by, &x, &y, &t,
                                             nullptr) == 1 &&
                t >= 0.0) {
                GeometryPiece* line = nullptr;
                // The new piece has to run in the direction of the list: from the crossing to the
                // arc at the start, from the arc to the crossing at the end.
                if (!cons_newLinePiece(ctx, &line, atStart ? x : ox, atStart ? y : oy, atStart ? ox : x,
                                       atStart ? oy : y))
                    return false;
                if (atStart) {
                    line->next = list->first;
                    list->first->previous = line;
                    list->first = line;
                } else {
                    cons_appendPiece(line, list);
                }
                return true;
            }
        } else {
            cons_parallelMessage(ctx, 109);
            return false;
        }
        // No usable crossing on this piece: it goes, and the next one is tried.
        GeometryPiece* gone = p;
        if (atStart) {
            gone = cons_popFirstPiece(list);
        } else {
            // Unlinking the last piece must also clear first when it was the only one, or the list
            // would keep a pointer to freed memory.
            list->last = p->previous;
            if (list->last)
                list->last->next = nullptr;
            else
                list->first = nullptr;
        }
        std::free(gone);
    }
}

// The plan of the target object comes first, then that of the open object, then the open plan.
// Without a readable plan the factor 1.0 leaves typed distances as they are.
double planResolution(WorkFile* ctx, DBObject* target) {
    DBPlan* plan = target ? DBplanOfObject(target) : nullptr;
    if (!plan && DBgetOpenObject(ctx)) plan = DBplanOfObject(DBgetOpenObject(ctx));
    if (!plan) plan = DBgetOpenPlan(ctx);
    PlanSettings s{};
    if (!plan || DBreturnPlanSettings(plan, &s, 1) != 0) return 1.0;
    return s.resolution;
}

// Frees the base list on every way out of the command.
struct BaseList {
    GeometryList list;
    ~BaseList() { cons_freeGeometryList(&list); }
};
} // namespace

// The order matters: the stretch fixes the base list, the closing lines are asked for in picking
// order and then swapped, and the step of picked distances can be worked out only after the count
// is known.
TERVALO_EXPORT CommandResult GeneralParallels(int argc, char** argv, WorkFile* ctx) {
    if (!ctx) {
        SYSerrorMessage(ctx, 103);
        return 1;
    }
    if (!DBgetOpenSegment(ctx)) {
        SYSerrorMessage(ctx, 101);
        return 1;
    }
    ParallelSwitches sw;
    if (!cons_parseParallelSwitches(ctx, "PAS", argc, argv, &sw)) return 1;
    raba::ToleranceScope tolerance;
    raba_takeToleranceFromPlan(ctx);

    int32_t depth = 9999, symbol = 0;
    // A given depth below 3 is raised to 3; without the switch the path search gets 9999.
    if (SYShasValueSwitchLong(argc, argv, "TIEFE", &depth) > 0 && depth <= 3) depth = 3;
    if (sw.buffer) SYShasValueSwitchLong(argc, argv, "SYM", &symbol);
    bool multi = SYShasSwitch(argc, argv, "MULTIELEMENT") != 0;
    // Without a base string the selection has to go through the path search, even if the switches
    // named one.
    if (multi) sw.baseString = nullptr;
    double v;
    bool haveXY =
        SYShasValueSwitchDouble(argc, argv, "X", &v) && SYShasValueSwitchDouble(argc, argv, "Y", &v);

    Stretch s;
    s.base = sw.baseString;
    // With "MULTIELEMENT" the coordinates name knots for the path search; without it they are the
    // base polyline itself.
    Outcome chosen = haveXY && !multi ? polylineBase(ctx, argc, argv, s)
                                      : interactiveBase(ctx, argc, argv, multi, depth, s);
    if (chosen != Outcome::Done || !s.base || !s.start || !s.end) return 1;

    BaseList base;
    // The geometry list is built from the point that comes first in the string, whichever end was
    // picked first.
    DBPoint* earlier = s.reversed ? s.end : s.start;
    DBPoint* later = s.reversed ? s.start : s.end;
    if (!cons_buildGeometryList(ctx, s.base, earlier, later, &base.list) || !base.list.first) {
        cons_parallelMessage(ctx, 111);
        return 1;
    }

    ClosingLine startLine, endLine;
    if (s.closed) {
        if (!closedFigureCheck(ctx, s.base)) return 0;
    } else if (!SYShasSwitch(argc, argv, "ORTHO")) {
        double x, y;
        pointXY(s.start, x, y);
        if (askClosingLine(ctx, 4, x, y, startLine) != Outcome::Done) return 1;
        pointXY(s.end, x, y);
        if (askClosingLine(ctx, 7, x, y, endLine) != Outcome::Done) return 1;
    }
    // From here on start means the beginning of the base list, so startLine is the one that cuts
    // the first piece.
    if (s.reversed) {
        std::swap(s.start, s.end);
        std::swap(startLine, endLine);
    }
    if (!cons_classifyJoins(ctx, base.list)) return 1;

    Distances dist;
    double step = 0;
    // "ABSTAND" is the step and, unless "BASIS" gives another, also the first distance: step 5
    // with basis 2 gives 2, 7, 12.
    if (SYShasValueSwitchDouble(argc, argv, "ABSTAND", &step) > 0) {
        dist.step = step;
        dist.first = step;
        SYShasValueSwitchDouble(argc, argv, "BASIS", &dist.first);
    } else {
        // The distance is measured at the piece where the user began picking, which is the last
        // one of a reversed list.
        const GeometryPiece* piece = s.reversed ? base.list.last : base.list.first;
        if (askDistances(ctx, piece, sw.sign, dist) != Outcome::Done) return 1;
        if (s.reversed && dist.picks == 0) {
            dist.first = -dist.first;
            dist.step = -dist.step;
        }
    }
    int32_t count = 0;
    if (SYShasValueSwitchLong(argc, argv, "COUNT", &count) <= 0 && !cons_askParallelCount(ctx, &count))
        return 1;

    if (dist.picks == 0) {
        // Distances given as numbers are in units of the plan unless "METER" is set: 500 at a
        // resolution of 0.001 becomes 0.5. Picked distances come from coordinates and are not
        // scaled.
        if (!SYShasSwitch(argc, argv, "METER")) {
            double res = planResolution(ctx, sw.object);
            dist.first *= res;
            dist.step *= res;
        }
    } else if (dist.picks == 2) {
        // Both picked parallels belong to the count, hence count - 1 gaps: 2 and 8 with four
        // parallels give a step of 2 and the row 2, 4, 6, 8. The test for more than one avoids a
        // division by 0.
        dist.step = count > 1 ? (dist.last - dist.first) / (count - 1) : dist.last - dist.first;
    } else {
        // One pick sets the far end of a row that starts at the base: 6 with three parallels gives
        // a step of 2. Without "BASE" the 0 is stepped over, leaving 2, 4, 6.
        dist.step = count > 0 ? (dist.last - dist.first) / count : dist.last;
        dist.first = 0.0;
    }

    StringSettings baseSettings{};
    DBreturnStringSettings(static_cast<DBString*>(s.base), &baseSettings, 1);
    OffsetParameters op;
    op.roundEdges = sw.roundEdges;
    op.keepStart = SYShasSwitch(argc, argv, "CLOSESTART") != 0;
    op.keepEnd = SYShasSwitch(argc, argv, "CLOSEEND") != 0;
    double d = dist.first;
    // A row that would begin on the base begins one step further, and the count is not reduced.
    if (!sw.base && raba_equalTol(d, 0.0)) d += dist.step;
    for (; count > 0; --count) {
        // A step of 0 leaves the distance at 0: without "BASE" no copy of the base is made.
        if (!sw.base && raba_equalTol(d, 0.0)) continue;
        GeometryList parallel;
        // The engine takes the opposite sign: d is positive on the right of the base list.
        op.distance = -d;
        bool ok = cons_offsetGeometryList(ctx, base.list, op, &parallel);
        if (ok && s.closed) {
            // The seam between last and first piece is not part of the offset list; unless it is
            // smooth it has to be closed separately. A closed figure has no ends, so no closing
            // lines apply.
            uint8_t kind = cons_joinKind(ctx, *base.list.last, *base.list.first);
            if (kind != JOIN_SMOOTH)
                ok = cons_closeOffsetFigure(ctx, d, sw.roundEdges, kind, &base.list, &parallel);
        } else if (ok) {
            if (!startLine.none) ok = cutToClosingLine(ctx, &parallel, startLine, true);
            // The end is cut on what the start cut has left, so both work on one and the same
            // list.
            if (ok && !endLine.none) ok = cutToClosingLine(ctx, &parallel, endLine, false);
        }
        if (ok && sw.cut) ok = cons_cutOverlaps(ctx, s.base, d, &parallel);
        bool refused = false;
        if (ok)
            ok = cons_writeGeometryList(ctx, parallel, sw.buffer, sw.object, baseSettings.dky,
                                        baseSettings.dka, static_cast<int16_t>(symbol), &refused);
        // The list is released before the result is tested, so neither return leaks it.
        cons_freeGeometryList(&parallel);
        // A parallel beyond the doubles is refused with 1; other failures of the engine keep 0 and the
        // parallels made before.
        if (!ok) return refused ? 1 : 0;
        d += dist.step;
        // Keeps the row off the base when it crosses from one side to the other; the skipped
        // distance does not use up a count.
        if (!sw.base && raba_equalTol(d, 0.0)) d += dist.step;
    }
    if (sw.object) DBselectObjectsByObjectlist(ctx, SEL_IOR, &sw.object, 1);
    return 0;
}
