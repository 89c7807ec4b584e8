// AddIntersectionPoints: a digitised cutting line inserts a point into every straight segment of the selected
// strings that it crosses. The strings change in the work file; the construction buffer is not touched.
//
// A crossing at a shared vertex of two straight segments is inserted once: the point that the first segment's
// end would get already is that vertex, so no zero-length piece is made there.
#include <cstdio>
#include <string>
#include <utility>

#include "construction/cons_common.h"

namespace {
void showAdp(WorkFile* ctx, int number) {
    Free(SYSmessage(ctx, "ADP", number, nullptr));
}

// Asks again until the low bit of the call's result is set; status 5 ends the input with false,
// and it is tested first, so it wins over a position returned with it.
bool readEnd(WorkFile* ctx, int prompt, double& x, double& y) {
    for (;;) {
        showAdp(ctx, prompt);
        int status = 0;
        int got = SYSgetCoordinate(ctx, &status, &x, &y, 0x140000);
        if (status == 5) return false;
        if (got & 1) break;
    }
    DBnewDisplayMarker(ctx, x, y, 6);
    return true;
}
} // namespace

bool cons_inputCuttingLine(WorkFile* ctx, double* x1, double* y1, double* x2, double* y2) {
    showAdp(ctx, 4);
    if (!readEnd(ctx, 1, *x1, *y1) || !readEnd(ctx, 2, *x2, *y2)) return false;
    // Orders the ends so that x1 <= x2. Each y moves with its x, so the line stays the same and
    // only its direction turns: (10,0)-(2,5) becomes (2,5)-(10,0).
    if (*x1 > *x2) {
        std::swap(*x1, *x2);
        std::swap(*y1, *y2);
    }
    DBnewDisplayVector(ctx, *x1, *y1, *x2, *y2, 1, 0, 0, 2);
    return true;
}

// True proves that the two cannot cross; false only means that the exact intersection must be
// computed. The comparisons are strict, so boxes that merely touch are not apart: (0,0)-(4,0)
// against a line at x = 4 goes on to the exact test.
bool cons_segmentBoxesApart(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                            double dy) {
    if ((ax < cx && ax < dx && bx < cx && bx < dx) || (ax > cx && ax > dx && bx > cx && bx > dx)) return true;
    return (ay < cy && ay < dy && by < cy && by < dy) || (ay > cy && ay > dy && by > cy && by > dy);
}

int cons_insertCrossings(WorkFile* ctx, double x1, double y1, double x2, double y2, bool list,
                         std::string& text) {
    showAdp(ctx, 3);
    int count = 0;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            for (DBPoint* p = DBfirstPointOfString(s); p;) {
                // Taken before any insertion, so the walk goes on from the old end of the segment
                // and does not start again at the point just added.
                DBPoint* q = DBnextPointOfString(p);
                if (!q) break;
                PointSettings a{}, b{};
                // The link code of the end point q decides whether the segment from p to q is
                // straight; the first point's code plays no part here.
                if (DBreturnPointSettings(p, &a, 1) != 0 || DBreturnPointSettings(q, &b, 1) != 0 ||
                    b.linkCode != 1 || cons_segmentBoxesApart(a.x, a.y, b.x, b.y, x1, y1, x2, y2)) {
                    p = q;
                    continue;
                }
                double x, y, t1, t2;
                // Both parameters must lie in 0 to 1, or the crossing is only on the extension of
                // a line. A cut from (4,-1) to (4,3) meets (0,0)-(10,0) at 0.4 and 0.25 and is
                // accepted. A crossing that falls on either end of the segment adds nothing.
                if (GEOintersectLineLine(a.x, a.y, b.x, b.y, x1, y1, x2, y2, &x, &y, &t1, &t2) && t1 >= 0.0 &&
                    t1 <= 1.0 && t2 >= 0.0 && t2 <= 1.0 && !GEOcmpPoints(x, y, a.x, a.y) &&
                    !GEOcmpPoints(x, y, b.x, b.y)) {
                    double xyz[3] = {x, y, 0.0};
                    // The new point takes its symbol and class from the start of the segment.
                    DBPoint* added = DBinsertPoint(p, xyz, 1, a.pointSymbol, a.pointClass, 0);
                    if (added) {
                        DBnewDisplayMarker(ctx, x, y, 3);
                        ++count;
                        if (list) {
                            char ref[32];
                            SYSformatObjectRef(added, ref);
                            text += ref;
                            text += '\n';
                        }
                    }
                }
                p = q;
            }
        }
    }
    return count;
}

TERVALO_EXPORT CommandResult AddIntersectionPoints(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        showAdp(ctx, 999);
        return 0;
    }
    bool list = SYShasSwitch(argc, argv, "PTR");
    bool loop = SYShasSwitch(argc, argv, "LOOP");
    std::string text;
    int total = 0;
    double x1, y1, x2, y2;
    // With LOOP, count and references add up over all cutting lines until an input is ended;
    // without it one line is enough.
    while (cons_inputCuttingLine(ctx, &x1, &y1, &x2, &y2)) {
        total += cons_insertCrossings(ctx, x1, y1, x2, y2, list, text);
        if (!loop) break;
    }
    if (!list) return total;
    // Drops the line break after the last reference; the test is needed because pop_back on an
    // empty string is undefined.
    if (!text.empty()) text.pop_back();
    return reinterpret_cast<CommandResult>(SYSstrdup(text.c_str()));
}
