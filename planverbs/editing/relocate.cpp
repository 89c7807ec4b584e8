// RelocateSymPosition and RelocateTextPosition: clean-up commands that move annotation to better places. The
// first moves the symbol of an area object (one closed string, one symbol) that sits inside the area but too
// close to its boundary to a central place; the second finds rows of texts on one straight line and pushes
// the overlapping texts of each row apart along it, optionally dragging the leader-line ends they hang on.
// Both are one undo step: each object is kept before its first change.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <strings.h>
#include <vector>

#include "editing/edit_common.h"
#include "support/cmdlib.h"
#include "selection.h"
#include "support/raba/objref.h"

namespace {
// Moves symbols and texts by testing each candidate first and rewriting its position only when the
// tests call for it. A symbol passes through one chain of checks in edit_relocateSymbol, with a
// single write at the end. Texts are gathered, grouped into rows on a common line, sorted by
// signed distance along it and handed to a Spreader, which measures neighbouring frames and shifts
// runs of texts. The sort must precede the spreading, because the overlap measure expects the
// lower text to lie first along the direction. Frames are read again for every measurement, so
// later steps see the texts where earlier ones put them.
constexpr double kTwoPi = 6.283185307179586;
// In radians, about 2.9 degrees. It decides both which frame edges count as parallel to a ray and
// which texts count as lying on a row's line.
constexpr double kParallel = 0.05;

// ---- RelocateSymPosition ----

// The distance from (x, y) to the nearest position on the string; -1 when none is found.
double edit_distanceToString(WorkFile* ctx, DBString* s, double x, double y) {
    int hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8);
    int count = 1;
    DBPoint* point = nullptr;
    uint32_t flags = 0;
    double fx = 0, fy = 0;
    if (DBidentifyPointsInElementUsingPath(s, x, y, 0.0, &count, &point, &flags, &fx, &fy, hidden) < 1 ||
        count < 1)
        return -1.0;
    return GEOdistance(x, y, fx, fy);
}

// Only the answer 1 counts as inside; any other answer makes the callers leave the symbol alone.
bool edit_insideString(DBString* s, double x, double y) {
    return DBippIsInsideString(DBfirstPointOfString(s), DBlastPointOfString(s), nullptr, x, y) == 1;
}

// A central place inside a closed string: the centre of the extent of its points after the first, else
// their mean; false when neither lies inside.
bool edit_freeSymbolPosition(DBString* s, double& qx, double& qy) {
    DBPoint* first = DBfirstPointOfString(s);
    DBPoint* last = DBlastPointOfString(s);
    double fx, fy, lx, ly;
    // The first and last points must coincide. An open string is refused here, before the outputs
    // are set.
    if (!edit_pointXY(first, fx, fy) || !edit_pointXY(last, lx, ly) || !GEOcmpPoints(fx, fy, lx, ly))
        return false;
    double xmin = INFINITY, ymin = INFINITY, xmax = -INFINITY, ymax = -INFINITY, sx = 0, sy = 0;
    int n = 0;
    // Starting after the first point counts the closing corner once. For the square (0,0), (10,0),
    // (10,10), (0,10), (0,0) the mean is 20/4 = 5 in each axis; with the first point included it
    // would be pulled to 4.
    for (DBPoint* p = DBnextPointOfString(first); p; p = DBnextPointOfString(p)) {
        double x, y;
        if (!edit_pointXY(p, x, y)) continue;
        xmin = std::min(xmin, x), xmax = std::max(xmax, x), ymin = std::min(ymin, y),
        ymax = std::max(ymax, y);
        sx += x, sy += y, ++n;
    }
    if (n < 2) return false;
    qx = (xmin + xmax) * 0.5, qy = (ymin + ymax) * 0.5;
    // The centre of the extent can fall outside a bent area. For an L with arms 2 wide and 10 long
    // it is (5,5), and the mean of the corners, (4,4), is outside as well, so the result is false.
    // The outputs then hold the rejected place and must not be used.
    if (edit_insideString(s, qx, qy)) return true;
    qx = sx / n, qy = sy / n;
    return edit_insideString(s, qx, qy);
}

void edit_relocateSymbol(WorkFile* ctx, DBObject* o, double tol, bool debug) {
    DBString* s = DBfirstStringElementOfObject(o);
    DBSymbol* sym = DBfirstSymbolElementOfObject(o);
    // Exactly one string and one symbol are required; with more of either it would be open which
    // symbol belongs to which boundary.
    if (!s || !sym || DBnextStringElementOfObject(s) || DBnextSymbolElementOfObject(sym)) return;
    double area = 0;
    int warning = 0;
    if (DBcomputeStringArea(ctx, s, 0, &area, &warning) != 0 || warning) return;
    area = std::fabs(area);
    SymbolSettings ss{};
    // Written as a negation so that an area that is not a number is refused along with zero.
    if (!(area > 0) || DBreturnSymbolSettings(sym, &ss, 1) != 0) return;
    if (!edit_insideString(s, ss.x, ss.y)) return;
    // The limit grows with the size of the area: for an area of 400 and a tolerance of 0.1 it is
    // 20 * 0.1 = 2. A tolerance of 0 gives the limit 0, and then no symbol qualifies.
    double minimum = std::sqrt(area) * tol;
    double d0 = edit_distanceToString(ctx, s, ss.x, ss.y);
    // Leaves alone a symbol that is far enough away, one exactly on the boundary (0) and one whose
    // distance could not be found (-1).
    if (!(d0 > 0 && d0 < minimum)) return;
    double qx, qy;
    if (!edit_freeSymbolPosition(s, qx, qy)) return;
    double d1 = edit_distanceToString(ctx, s, qx, qy);
    // The new place must itself clear the limit, otherwise the symbol would be moved again by the
    // next run. The object is prepared last, so that one which stays unchanged is not touched.
    if (!(d1 > minimum) || !edit_prepareObject(ctx, o)) return;
    ss.x = qx, ss.y = qy;
    DBmodifySymbolSettings(sym, SM_POSITION, &ss, 1);
    if (debug) {
        IOPipes* pipes = DBgetIOpipes(ctx);
        char ref[40] = "";
        SYSformatObjectRef(o, ref);
        IOwprintf(pipes, "Objekt %s: Symbol wurde verschoben\n", ref);
        IOwprintf(pipes, "    #P %f %f\n", qx, qy);
        IOwprintf(pipes, "    Fla %f, Min Abstand %f, Abstand vorher %f, Abstand nachher %f\n", area, minimum,
                  d0, d1);
    }
}

// ---- RelocateTextPosition ----

struct TextRowMember {
    DBText* text;
    double direction; // from the row's first text
    double distance;  // signed, from the row's first text
    int side;
    double x, y;
    bool moved;
};

// The four corners of a text in running order; corner i and corner (i + 1) % 4 bound one edge.
struct Frame {
    double x[4], y[4];
};

bool edit_textFrame(DBText* t, Frame& f) {
    TextSettings s{};
    if (DBreturnTextSettings(t, &s, 2) != 0) return false;
    for (int i = 0; i < 4; ++i)
        f.x[i] = s.corner[i].x, f.y[i] = s.corner[i].y;
    return true;
}

// Opposite directions count as parallel, hence the folding by half a turn. For a = 0.02 and b = π
// the normalised difference is π + 0.02, which folds to 0.02 and passes.
bool edit_isParallelDirection(double a, double b) {
    double d = GEOnormAngle(a - b);
    if (d >= kTwoPi / 2) d -= kTwoPi / 2;
    return d < kParallel || d > kTwoPi / 2 - kParallel;
}

// +1 when the direction agrees with d, -1 when it agrees with d + π, else 0.
int edit_sideOnTextLine(double direction, double d) {
    double diff = GEOnormAngle(direction - d);
    // The second test catches differences just below a full turn: 6.26 against 0 is only about
    // 0.02 off, yet far from 0 as a number.
    if (diff < kParallel || diff > kTwoPi - kParallel) return 1;
    diff = GEOnormAngle(direction - d - kTwoPi / 2);
    if (diff < kParallel || diff > kTwoPi - kParallel) return -1;
    return 0;
}

// The largest non-negative distance along the rays from the corners of `from` in direction `dir` to an edge
// of `to`; -1 when no ray meets one.
double edit_rayHits(const Frame& from, const Frame& to, double dir) {
    double ux = std::cos(dir), uy = std::sin(dir), best = -1.0;
    for (int e = 0; e < 4; ++e) {
        int f = (e + 1) % 4;
        double ex = to.x[f] - to.x[e], ey = to.y[f] - to.y[e];
        // An edge without length has no direction to compare.
        if (ex == 0 && ey == 0) continue;
        // A ray nearly parallel to an edge would meet its line very far away or nowhere; the edges
        // across the ray give the distance.
        if (edit_isParallelDirection(dir, GEOangle(0, 0, ex, ey))) continue;
        for (int c = 0; c < 4; ++c) {
            double t = 0;
            // The ray's second point is one unit from the corner, so t is a length in drawing
            // units. Negative values lie behind the corner and do not count.
            if (GEOintersectStraightLine(from.x[c], from.y[c], from.x[c] + ux, from.y[c] + uy, to.x[e],
                                         to.y[e], to.x[f], to.y[f], nullptr, nullptr, &t, nullptr) &&
                t >= 0 && t > best)
                best = t;
        }
    }
    return best;
}

// How far text b must go along d to clear text a, as a vector; zero when they do not overlap.
void edit_textOverlapAlong(DBText* a, DBText* b, double d, double& vx, double& vy) {
    vx = vy = 0;
    Frame fa, fb;
    if (!edit_textFrame(a, fa) || !edit_textFrame(b, fb)) return;
    // Rays run from b forwards to a and from a backwards to b, so the overlap is also found when
    // only one frame has corners level with the other. With a from 0 to 10 and b from 8 to 18
    // along d = 0, both give 2. Text a must come before b along d: with the two exchanged, the
    // distance past the whole of the other text would be measured.
    double t = std::max(edit_rayHits(fb, fa, d), edit_rayHits(fa, fb, d + kTwoPi / 2));
    // Frames that merely touch give 0 and count as clear.
    if (t > 0) vx = t * std::cos(d), vy = t * std::sin(d);
}

// Works on one row sorted along d. It holds the row by reference, so the row must outlive it, and
// indices rise in the direction of d.
struct Spreader {
    WorkFile* ctx;
    std::vector<TextRowMember>& row;
    double d;
    double spacing;
    bool anchor;
    bool polyline;

    // The vector moves the upper text clear of the lower one; the downward pass applies it negated
    // to the lower text instead.
    bool push(int lower, int upper, double& vx, double& vy) const {
        edit_textOverlapAlong(row[lower].text, row[upper].text, d, vx, vy);
        return vx != 0 || vy != 0;
    }

    // The leader-line end at the text's reference point, with its neighbour in POLYLINE mode.
    void moveAnchor(DBText* t, double x, double y, double dx, double dy) const {
        DBObject* o = DBownerOfElement(t);
        for (DBString* s = o ? DBfirstStringElementOfObject(o) : nullptr; s;
             s = DBnextStringElementOfObject(s)) {
            int count = 1;
            DBPoint* p = nullptr;
            // The search uses the text's position before the move, because the leader line still
            // ends there.
            if (DBidentifyPointsInElementUsingKnots(s, x, y, 0.0, &count, &p, IDK_STRINGS, nullptr) < 1 || !p)
                continue;
            DBPoint* first = DBfirstPointOfString(s);
            DBPoint* last = DBlastPointOfString(s);
            // The first string with a point at this place decides. If that point is not an end of
            // the string, nothing is dragged and later strings are not tried.
            if (p != first && p != last) return;
            movePoint(p, dx, dy);
            if (polyline) {
                // Shifting the neighbour by the same vector keeps the last piece's length and
                // direction. A string of two points moves as a whole.
                DBPoint* neighbour = p == first ? DBnextPointOfString(p) : DBpreviousPointOfString(p);
                if (neighbour && neighbour != p) movePoint(neighbour, dx, dy);
            }
            return;
        }
    }

    // Does no undo preparation itself; moveRun has already called edit_prepareElement for the text
    // whose owner also holds this string.
    static void movePoint(DBPoint* p, double dx, double dy) {
        PointSettings s{};
        if (DBreturnPointSettings(p, &s, 1) != 0) return;
        s.x += dx, s.y += dy;
        DBmodifyPointSettings(p, PM_COORDS, &s, 1);
    }

    void moveRun(int first, int last, double vx, double vy) const {
        // The gap is a share of the overlap, not of the text size: an overlap of 2 with spacing
        // 0.1 moves the run by 2.2 and leaves 0.2 free.
        double dx = (1 + spacing) * vx, dy = (1 + spacing) * vy;
        for (int i = first; i <= last; ++i) {
            TextSettings s{};
            DBText* t = row[i].text;
            // A text that cannot be read or prepared stays where it is, and so does its leader
            // line; the rest of the run still moves.
            if (DBreturnTextSettings(t, &s, 1) != 0 || !edit_prepareElement(ctx, t)) continue;
            double ox = s.x, oy = s.y;
            s.x += dx, s.y += dy;
            DBmodifyTextSettings(t, TM_POSITION, &s, 1);
            row[i].x = s.x, row[i].y = s.y;
            if (anchor) moveAnchor(t, ox, oy, dx, dy);
        }
    }

    // Upwards over R[lo] … R[hi]: each overlapping text pushes the chain of texts stuck on it along d.
    void up(int lo, int hi) {
        // R[lo] never moves. Texts 10 wide at 0, 8 and 16 with spacing 0.1: the first pair
        // overlaps by 2, so both upper texts move to 10.2 and 18.2; the next pair still overlaps
        // by 2, and the last text ends at 20.4. A text that a moved chain runs into is dealt with
        // when its own turn comes.
        for (int i = lo + 1; i <= hi; ++i) {
            double vx, vy, wx, wy;
            if (!push(i - 1, i, vx, vy)) continue;
            int end = i;
            for (int j = i + 1; j <= hi && push(j - 1, j, wx, wy); ++j)
                end = j;
            moveRun(i, end, vx, vy);
            row[i].moved = true;
        }
    }

    // Downwards from the pair (R[start-1], R[start]) to R[lo]; with `stopAtClear` it ends at the first pair
    // that does not overlap and answers its upper index, else -1.
    int down(int lo, int start, bool mark, bool stopAtClear) {
        // The mirror image of up: R[start] stays fixed and the chains below it move against d.
        for (int h = start; h >= lo + 1; --h) {
            double vx, vy, wx, wy;
            if (!push(h - 1, h, vx, vy)) {
                if (stopAtClear) return h;
                continue;
            }
            if (mark) row[h - 1].moved = true;
            int begin = h - 1;
            for (int j = h - 1; j >= lo + 1 && push(j - 1, j, wx, wy); --j) {
                begin = j - 1;
                if (mark) row[j - 1].moved = true;
            }
            moveRun(begin, h - 1, -vx, -vy);
        }
        return -1;
    }

    void inner() {
        int n = static_cast<int>(row.size());
        // The last text is the fixed end. An answer p means that the pair R[p-1], R[p] is clear
        // and the texts from R[p] on are settled; -1 means that the whole row has been worked
        // through.
        int p = down(0, n - 1, true, true);
        if (p < 0) return;
        // The remaining lower part is spread from its own fixed first text, so both parts grow
        // towards the gap between R[p-1] and R[p].
        up(0, p - 1);
        int u = n - 1;
        while (u > 0 && p > 1) {
            bool any = false;
            for (int k = p - 1; k <= u - 2 && !any; ++k) {
                double vx, vy;
                any = push(k + 1, k, vx, vy);
            }
            if (!any) return;
            int q = p - 1;
            while (q > 0 && row[q].moved)
                --q;
            u = p - 1;
            // q is at most p - 1, so p falls with every round and the loop comes to an end.
            p = q;
            down(q, u + 1 < n ? u + 1 : u, false, false);
        }
    }
};

void edit_spreadTextRow(WorkFile* ctx, std::vector<TextRowMember>& row, double d, const char* function,
                        double spacing, bool anchor, bool polyline) {
    Spreader sp{ctx, row, d, spacing, anchor, polyline};
    int n = static_cast<int>(row.size());
    // Case does not matter. UP keeps the row's first text in place and DOWN its last; any other
    // word than these three leaves the row as it is.
    if (strcasecmp(function, "UP") == 0)
        sp.up(0, n - 1);
    else if (strcasecmp(function, "DOWN") == 0)
        sp.down(0, n - 1, true, false);
    else if (strcasecmp(function, "INNER") == 0)
        sp.inner();
}

// The texts to work on: those listed, else the texts of the selected objects that pass the filters. A text
// whose plan may not be written is left out with a message.
bool edit_textCandidates(WorkFile* ctx, int argc, char** argv, std::vector<DBText*>& out) {
    // An explicit list replaces the selection, and the key filters are not applied to it.
    if (const char* list = cmdlib_switchValue(argc, argv, "PTR")) {
        DBItem** items = nullptr;
        int count = 0;
        if (!objref_parsePtrList(ctx, list, &items, &count)) {
            SYSerrorMessage(ctx, ERR_ARGUMENTS);
            return false;
        }
        // Remembers refused objects, so that several listed texts of one object do not repeat the
        // same message.
        std::set<DBObject*> refused;
        for (int i = 0; i < count; ++i) {
            if (DBreturnPointerTyp(items[i]) != PT_TEXT) continue;
            DBText* t = static_cast<DBText*>(items[i]);
            DBObject* o = DBownerOfElement(t);
            if (refused.count(o)) continue;
            if (!edit_planWritable(ctx, o))
                refused.insert(o);
            else
                out.push_back(t);
        }
        Free(items);
        return true;
    }
    int16_t keys[101] = {0}, dky[101] = {0}, dka[101] = {0};
    bool hasKeys = SYShasValueSwitchShortfield(argc, argv, "KEY", keys, 100) > 0;
    bool hasDky = SYShasValueSwitchShortfield(argc, argv, "DKY", dky, 100) > 0;
    bool hasDka = SYShasValueSwitchShortfield(argc, argv, "DKA", dka, 100) > 0;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        if (!DBfirstTextElementOfObject(o)) continue;
        if (hasKeys) {
            int16_t own[100];
            int n = 100;
            // An object whose keys cannot be read is matched as one without keys.
            if (DBreturnObjectKeys(o, &n, own) != 0) n = 0;
            if (!SYSshortfieldMapsArray(keys, own, std::min(n, 100))) continue;
        }
        bool writable = false, asked = false;
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            TextSettings s{};
            if (DBreturnTextSettings(t, &s, 1) != 0) continue;
            if ((hasDky && !SYSvalueIsInShortfield(s.dky, dky)) ||
                (hasDka && !SYSvalueIsInShortfield(s.dka, dka)))
                continue;
            // Asked only once a text has passed the filters, and once per object, so objects with
            // nothing to move cause no message.
            if (!asked) writable = edit_planWritable(ctx, o), asked = true;
            if (writable) out.push_back(t);
        }
    }
    return true;
}

bool edit_textPosition(DBText* t, double& x, double& y) {
    TextSettings s{};
    if (DBreturnTextSettings(t, &s, 1) != 0) return false;
    x = s.x, y = s.y;
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult RelocateSymPosition(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "RecalcSymbolPosition", 1, 1);
        return 0;
    }
    double tol = 0.1;
    if (SYShasValueSwitchDouble(argc, argv, "TOL", &tol) < 0 || !std::isfinite(tol) || tol < 0) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    bool debug = SYShasSwitch(argc, argv, "DEBUG");
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        // Objects that fail a test are passed over silently; the command answers 0 whether or not
        // a symbol moved.
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            edit_relocateSymbol(ctx, o, tol, debug);
        return 0;
    }
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    edit_relocateSymbol(ctx, o, tol, debug);
    return 0;
}

TERVALO_EXPORT CommandResult RelocateTextPosition(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "RelocateTextPosition", 1, 1);
        return 0;
    }
    double space = 10;
    if (SYShasValueSwitchDouble(argc, argv, "SPACE", &space) < 0 || !std::isfinite(space)) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    const char* function = cmdlib_switchValue(argc, argv, "FUNCTION");
    if (!function) function = "UP";
    bool anchor = SYShasSwitch(argc, argv, "ANKER");
    // Compared with exact case, and without effect unless ANKER is given, since only then are
    // leader lines looked for.
    const char* mode = cmdlib_switchValue(argc, argv, "ANKERMODE");
    bool polyline = mode && std::strcmp(mode, "POLYLINE") == 0;

    std::vector<DBText*> candidates;
    if (!edit_textCandidates(ctx, argc, argv, candidates)) return 1;
    std::size_t minimum = 3, start = 0;
    while (candidates.size() > 1) {
        bool spread = false;
        while (candidates.size() > 1 && start < candidates.size()) {
            std::vector<TextRowMember> row;
            DBText* t0 = candidates[start];
            // The row's first text leaves the list, so the entry now at `start` is the next one to
            // compare.
            candidates.erase(candidates.begin() + static_cast<long>(start));
            double x0, y0;
            if (!edit_textPosition(t0, x0, y0)) continue;
            row.push_back({t0, 0.0, 0.0, 1, x0, y0, false});
            double d = 0;
            for (std::size_t i = start; i < candidates.size();) {
                double x, y;
                if (!edit_textPosition(candidates[i], x, y)) {
                    ++i;
                    continue;
                }
                double direction = GEOangle(x0, y0, x, y);
                int side = 1;
                // The first text that joins fixes the row's direction; later ones must agree with
                // it or its opposite. The tolerance is an angle, so the sideways deviation allowed
                // grows with distance, to about 5 units at a distance of 100.
                if (row.size() == 1)
                    d = direction;
                else
                    side = edit_sideOnTextLine(direction, d);
                if (side == 0) {
                    ++i;
                    continue;
                }
                // Texts behind the first one get a negative distance. With the first at (0,0) and
                // others at (10,0) and (-5,0), d is 0 and the distances 0, 10 and -5 sort to -5,
                // 0, 10.
                row.push_back(
                    {candidates[i], direction, side * GEOdistance(x0, y0, x, y), side, x, y, false});
                // The index stays, because the next candidate moves into the freed place.
                candidates.erase(candidates.begin() + static_cast<long>(i));
            }
            if (row.size() >= minimum) {
                std::stable_sort(row.begin(), row.end(), [](const TextRowMember& a, const TextRowMember& b) {
                    return a.distance < b.distance;
                });
                // SPACE is a percentage of the overlap: the default 10 becomes 0.1.
                edit_spreadTextRow(ctx, row, d, function, space * 0.01, anchor, polyline);
                spread = true;
            } else {
                ++start;
            }
        }
        start = 0;
        // Spread texts have left the list, so each repetition starts with fewer candidates.
        if (spread) continue;
        if (minimum == 3 && candidates.size() > 1) {
            minimum = 2;
            continue;
        }
        break;
    }
    return 0;
}
