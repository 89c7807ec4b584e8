// SyncGraphic: lays a run of line work (the source, between two of its points, possibly over several strings
// joined end to end) onto another line (the destination, between two points of one string). Every source
// vertex moves to the destination point at the same relative length, the points of other line work at the
// same place move with it, and the destination vertices in between are inserted into the source strings.
//
// Line work of another kind does not take part: the segment of the first source point's object stands for
// the sheet type, and only strings and points of objects in that segment are followed and moved.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editing/constr.h"
#include "editing/edit_common.h"
#include "support/raba/rabadb.h"

namespace {
constexpr const char* kSection = "SyncGraphic";
// Bounds both the hits of one knot search and the strings in one chain.
constexpr int kMaxStrings = 512;

// Settings shared by the steps of one run. r is the distance within which two places count as the
// same, segment limits what is followed and moved, and destination is left out of both. trace is
// set only for the repeated walk that explains a failure.
struct SyncContext {
    double r = 0.0001;
    DBSegment* segment = nullptr;
    DBString* destination = nullptr;
    bool debug = false, trace = false;
};

IOPipes* out(WorkFile* ctx) {
    return DBgetIOpipes(ctx);
}

bool xyOf(DBPoint* p, double& x, double& y) {
    return edit_pointXY(p, x, y);
}

double distance(DBPoint* a, DBPoint* b) {
    double ax, ay, bx, by;
    // A point without coordinates gives 0, which SyncGraphic rejects in the same way as two points
    // lying too close together.
    if (!xyOf(a, ax, ay) || !xyOf(b, bx, by)) return 0;
    return std::hypot(ax - bx, ay - by);
}

DBSegment* segmentOf(DBPoint* p) {
    DBObject* o = edit_objectOfPoint(p);
    return o ? static_cast<DBSegment*>(DBgetAnyOwner(o, PT_SEGMENT)) : nullptr;
}

// Gives 0 when the point has no object or the plan settings can't be read, so the larger values in
// SyncGraphic's maximum decide.
double resolutionOf(DBPoint* p) {
    DBObject* o = edit_objectOfPoint(p);
    PlanSettings s{};
    return o && DBreturnPlanSettings(DBplanOfObject(o), &s, 1) == 0 ? s.resolution : 0.0;
}

// True when b is a or comes after it on their string.
bool follows(DBPoint* a, DBPoint* b) {
    // The walk stops at the end of the string, so points of different strings give false. The cost
    // grows with the length of the string.
    for (DBPoint* p = a; p; p = DBnextPointOfString(p))
        if (p == b) return true;
    return false;
}

// Collects the points from one to the other, both included, in travel order, which may run against
// the string. Both must lie on the same string, or the walk would run on to the string's end
// without meeting its goal.
std::vector<DBPoint*> edit_syncStringPath(DBPoint* from, DBPoint* to) {
    std::vector<DBPoint*> path;
    bool forward = follows(from, to);
    for (DBPoint* p = from; p; p = forward ? DBnextPointOfString(p) : DBpreviousPointOfString(p)) {
        path.push_back(p);
        if (p == to) break;
    }
    return path;
}

// One string of the chain; forward means it is travelled from its first point to its last.
struct Aggregated {
    DBString* string;
    bool forward;
};

// Follows the line work from the end point `end` to the one string that begins or ends there.
bool edit_syncFollowLine(WorkFile* ctx, const SyncContext& c, DBPoint* end, std::vector<Aggregated>& agg,
                         DBPoint* target) {
    // Each round looks for strings that touch the current end, appends the single match to agg and
    // goes on from its far end. The caller puts the starting string into agg first. The walk
    // succeeds once the string of target has been appended, and the limit on agg bounds the
    // rounds.
    for (;;) {
        double ex, ey;
        if (!xyOf(end, ex, ey)) return false;
        std::vector<DBPoint*> found(kMaxStrings);
        int count = kMaxStrings;
        DBidentifyObjectUsingKnots(ctx, ex, ey, c.r, &count, found.data(), 1, nullptr);
        int candidates = 0;
        Aggregated next{nullptr, true};
        for (int i = 0; i < count; ++i) {
            auto* s = static_cast<DBString*>(DBownerOfPoint(found[static_cast<std::size_t>(i)]));
            DBPoint* p = found[static_cast<std::size_t>(i)];
            if (!s || s == c.destination || segmentOf(p) != c.segment) continue;
            // A string that merely passes through this place with an inner point is no
            // continuation.
            if (p != DBfirstPointOfString(s) && p != DBlastPointOfString(s)) continue;
            bool known = false;
            for (const Aggregated& a : agg)
                known |= a.string == s;
            // Strings already in the chain are skipped; otherwise the string just left would be
            // found again at its own end, and a closed run would go round in circles.
            if (known) continue;
            double fx, fy;
            // The string is entered at its first point if that lies here, otherwise at its last. A
            // closed string has both ends here and is taken forward.
            bool forward = xyOf(DBfirstPointOfString(s), fx, fy) && std::hypot(fx - ex, fy - ey) <= c.r;
            // Both end points of a closed string may be found, and in a row they count once. Hits
            // A, A give 1, while A, B, A give 3 and are refused like any other branch.
            if (next.string != s) ++candidates;
            next = {s, forward};
        }
        // None means a dead end and several mean a branch; in neither case is there one clear way
        // on.
        if (candidates != 1) {
            if (c.trace) IOwprintf(out(ctx), "Follow Fehler\n");
            return false;
        }
        if (static_cast<int>(agg.size()) > kMaxStrings - 1) {
            IOwprintf(out(ctx), "Fehler in Leitungsverfolgung: Mehr als %d Strings !\n", kMaxStrings);
            return false;
        }
        agg.push_back(next);
        if (c.trace) IOwprintf(out(ctx), "Follow cntneu %d\n", static_cast<int>(agg.size()));
        if (DBownerOfPoint(target) == next.string) return true;
        end = next.forward ? DBlastPointOfString(next.string) : DBfirstPointOfString(next.string);
    }
}

// Builds the vertex path between two points on different strings, or an empty one if no clear
// chain joins them. The order of the chain found by edit_syncFollowLine becomes the order of the
// path.
std::vector<DBPoint*> getPolygonAggreg(WorkFile* ctx, const SyncContext& c, DBPoint* src1, DBPoint* src2) {
    auto* first = static_cast<DBString*>(DBownerOfPoint(src1));
    std::vector<Aggregated> agg;
    bool ok = false;
    // A start at the first point is followed forward, one at the last point backward. From an
    // inner point both ways are tried, forward first.
    if (src1 == DBfirstPointOfString(first)) {
        agg = {{first, true}};
        ok = edit_syncFollowLine(ctx, c, DBlastPointOfString(first), agg, src2);
    } else if (src1 == DBlastPointOfString(first)) {
        agg = {{first, false}};
        ok = edit_syncFollowLine(ctx, c, DBfirstPointOfString(first), agg, src2);
    } else {
        agg = {{first, true}};
        ok = edit_syncFollowLine(ctx, c, DBlastPointOfString(first), agg, src2);
        if (!ok) {
            // The chain is set up afresh, because the failed walk may have left strings in it.
            agg = {{first, false}};
            ok = edit_syncFollowLine(ctx, c, DBfirstPointOfString(first), agg, src2);
        }
    }
    if (!ok) return {};
    if (agg.back().string != DBownerOfPoint(src2)) {
        IOwprintf(out(ctx), "Logikfehler(1) in getPolygonAggreg\n");
        return {};
    }
    if (agg.size() < 2) {
        IOwprintf(out(ctx), "Logikfehler(2) in getPolygonAggreg\n");
        return {};
    }
    std::vector<DBPoint*> path;
    // The first string is entered at src1 and the last one left at src2; those between are taken
    // whole. A joint therefore appears twice, once per string: a1, a2, a3 and b1, b2 from a2 to b2
    // give a2, a3, b1, b2.
    for (std::size_t i = 0; i < agg.size(); ++i) {
        const Aggregated& a = agg[i];
        DBPoint* from = i == 0 ? src1 : a.forward ? DBfirstPointOfString(a.string) : DBlastPointOfString(a.string);
        DBPoint* to = i + 1 == agg.size() ? src2 : a.forward ? DBlastPointOfString(a.string) : DBfirstPointOfString(a.string);
        for (DBPoint* p = from; p; p = a.forward ? DBnextPointOfString(p) : DBpreviousPointOfString(p)) {
            path.push_back(p);
            if (p == to) break;
        }
    }
    return path;
}

// Moves the points of the segment that lie at the old place, not just the one on the path, so
// lines that met there still meet afterwards. Points of the destination stay where they are, and a
// shift within the tolerance is left undone.
void edit_syncMoveKnot(WorkFile* ctx, const SyncContext& c, double fx, double fy, double tx, double ty) {
    if (std::hypot(tx - fx, ty - fy) <= c.r) return;
    if (c.debug) IOwprintf(out(ctx), "moveKnot %f %f -> %f %f   %f\n", fx, fy, tx, ty, c.r);
    std::vector<DBPoint*> found(10000);
    int count = 10000;
    DBidentifyObjectUsingKnots(ctx, fx, fy, c.r, &count, found.data(), 63, nullptr);
    for (int i = 0; i < count; ++i) {
        DBPoint* p = found[static_cast<std::size_t>(i)];
        // This search uses a wider mask than the one for following lines, so its hits are tested
        // for being points before they are treated as such.
        if (DBreturnPointerTyp(p) != PT_POINT || DBownerOfPoint(p) == c.destination || segmentOf(p) != c.segment)
            continue;
        PointSettings s{};
        if (DBreturnPointSettings(p, &s, 1) != 0 || std::hypot(s.x - fx, s.y - fy) > c.r) continue;
        // The object is handed to the transaction before its point changes, so that the state kept
        // is the old one.
        if (DBObject* o = edit_objectOfPoint(p)) DBtransactionKeepObject(ctx, o);
        s.x = tx, s.y = ty;
        DBmodifyPointSettings(p, PM_COORDS, &s, 1);
    }
}

void moveKnotTo(WorkFile* ctx, const SyncContext& c, DBPoint* p, double tx, double ty) {
    double x, y;
    if (xyOf(p, x, y)) edit_syncMoveKnot(ctx, c, x, y, tx, ty);
}

// One pending insertion: the source point it belongs behind, and the destination vertex whose
// position is copied.
struct Insert {
    DBPoint* after;
    DBPoint* vertex;
};

void edit_syncInsertPoints(WorkFile* ctx, bool debug, const std::vector<Insert>& queue) {
    DBPoint* lastSource = nullptr;
    DBPoint* lastInserted = nullptr;
    int n = 0;
    for (const Insert& q : queue) {
        double x, y;
        if (!xyOf(q.vertex, x, y)) continue;
        // Entries with the same source point are chained, each behind the one inserted before it.
        // V1 and V2 after P give P, V1, V2; inserting both straight after P would give P, V2, V1.
        // For this, the entries of one pair must follow each other in the queue.
        DBPoint* after = q.after == lastSource && lastInserted ? lastInserted : q.after;
        if (debug) IOwprintf(out(ctx), "Insert %d: %lx %lx\n", n++, reinterpret_cast<unsigned long>(q.after),
                             reinterpret_cast<unsigned long>(q.vertex));
        PointSettings like{};
        DBreturnPointSettings(q.after, &like, 1);
        double xyz[3] = {x, y, 0};
        // New points are linked straight, which fits because edit_syncAdapt refuses arcs, and they
        // take symbol and class from the source point they follow.
        lastInserted = DBinsertPoint(after, xyz, 1, like.pointSymbol, like.pointClass, 0);
        lastSource = q.after;
        if (debug && lastInserted)
            IOwprintf(out(ctx), "Insert %lx: %f %f\n", reinterpret_cast<unsigned long>(lastInserted), x, y);
    }
}

// The destination vertex at the start of the piece that holds the length `at` from DEST1.
bool destinationAt(WorkFile* ctx, DBPoint* dest1, double at, DBPoint** vertex, double* d, double* x, double* y) {
    if (!raba_getStringElemPos(dest1, at, false, vertex, d, x, y)) {
        IOwprintf(out(ctx), "Fehler in raba_getStringElemPos\n");
        return false;
    }
    return true;
}

// Spreads the path over the destination by relative length. With source pieces of 4 and 6 and a
// destination of 20, the middle knot goes to 4 / 10 * 20 = 8. Expects dest1 to come before dest2
// on their string; SyncGraphic sees to that. Returns 0 on success and 1 otherwise.
int edit_syncAdapt(WorkFile* ctx, const SyncContext& c, const std::vector<DBPoint*>& path, DBPoint* dest1,
                   DBPoint* dest2) {
    for (DBPoint* p = dest1; p; p = DBnextPointOfString(p)) {
        // The link code describes the piece arriving at a point, so that of dest1 belongs to a
        // piece outside the range and is not tested.
        if (p != dest1 && edit_linkCode(p) == 2) {
            edit_print(ctx, kSection, 4);
            return 1;
        }
        if (p == dest2) break;
    }
    for (DBPoint* p : path)
        if (edit_linkCode(p) == 2) {
            edit_print(ctx, kSection, 4);
            return 1;
        }
    auto sameString = [](DBPoint* a, DBPoint* b) { return DBownerOfPoint(a) == DBownerOfPoint(b); };
    auto pairLength = [&](DBPoint* a, DBPoint* b) {
        // The length is asked for in string order, so a pair travelled backward is swapped first.
        return follows(a, b) ? raba_lengthBetweenPoints(ctx, a, b, false) : raba_lengthBetweenPoints(ctx, b, a, false);
    };
    // The pair lengths are taken before the first knot moves: the walk measures the source as it was.
    std::vector<double> pair(path.size(), 0.0);
    double lsrc = 0;
    // The step from one string to the next adds no length; its entry in pair stays 0.
    for (std::size_t i = 1; i < path.size(); ++i)
        if (sameString(path[i - 1], path[i])) lsrc += pair[i] = pairLength(path[i - 1], path[i]);
    double ldest = raba_lengthBetweenPoints(ctx, dest1, dest2, false);
    if (c.debug) IOwprintf(out(ctx), "lsrc  %f\nldest %f\n", lsrc, ldest);
    // Both totals must be positive, since lsrc is a divisor below and an empty destination has
    // nowhere to spread the knots.
    if (lsrc <= 0 || ldest <= 0) return 1;
    double d1x, d1y, d2x, d2y;
    xyOf(dest1, d1x, d1y);
    xyOf(dest2, d2x, d2y);
    std::vector<Insert> queue;
    double s = 0;
    std::size_t n = path.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0) {
            moveKnotTo(ctx, c, path[0], d1x, d1y);
            continue;
        }
        // The first point of the next string lies at the joint, so it has already moved along with
        // the last point of the string before it.
        if (!sameString(path[i - 1], path[i])) continue;
        // w is the destination vertex at or before the start of the pair. For the first pair that
        // is dest1 itself; for later pairs it is looked up from the length s covered so far.
        DBPoint* w = dest1;
        if (i > 1) {
            double d, x, y;
            if (!destinationAt(ctx, dest1, s / lsrc * ldest, &w, &d, &x, &y)) return 1;
        }
        s += pair[i];
        DBPoint* u = nullptr;
        if (i == n - 1) {
            // The last knot is put on dest2 directly rather than looked up at the full length, so
            // rounding can't leave it beside the end.
            moveKnotTo(ctx, c, path[i], d2x, d2y);
            u = DBpreviousPointOfString(dest2);
        } else {
            DBPoint* v = nullptr;
            double d = 0, x = 0, y = 0;
            if (!destinationAt(ctx, dest1, s / lsrc * ldest, &v, &d, &x, &y)) return 1;
            moveKnotTo(ctx, c, path[i], x, y);
            // If the knot lands on a destination vertex it takes that vertex's place, so the
            // insertions stop one vertex earlier. Otherwise v lies before the knot and is itself
            // inserted.
            u = std::fabs(d) <= c.r ? DBpreviousPointOfString(v) : v;
        }
        // Nothing lies between when both ends fall in the same piece, or when u comes out before
        // w. With vertices at 0, 5, 12 and 20 and the knot at 8, the first pair gets the vertex at
        // 5 and the second the one at 12.
        if (!u || u == w || !follows(w, u)) continue;
        // The destination vertices after W up to U go between the pair, in the pair's order along its string.
        std::vector<DBPoint*> vertices;
        for (DBPoint* p = DBnextPointOfString(w); p; p = DBnextPointOfString(p)) {
            vertices.push_back(p);
            if (p == u) break;
        }
        if (follows(path[i - 1], path[i])) {
            for (DBPoint* v : vertices)
                queue.push_back({path[i - 1], v});
        } else {
            // On a string travelled backward, path[i] comes first in string order, so the vertices
            // go behind it in reverse. From A to B over V1, V2 the string reads B, V2, V1, A.
            for (auto it = vertices.rbegin(); it != vertices.rend(); ++it)
                queue.push_back({path[i], *it});
        }
    }
    // Inserting waits until the knots have moved, so that the search in edit_syncMoveKnot can't
    // pick up points that were just added.
    edit_syncInsertPoints(ctx, c.debug, queue);
    return 0;
}

void reportPair(WorkFile* ctx, const char* label, DBPoint* a, DBPoint* b) {
    auto describe = [&](DBPoint* p, std::string& id, double& x, double& y) {
        char buffer[64] = "";
        constr_getObjectId(edit_objectOfPoint(p), buffer, sizeof buffer);
        id = buffer;
        xyOf(p, x, y);
    };
    std::string ia, ib;
    // The coordinates start at 0, so a point whose position can't be read is still reported.
    double ax = 0, ay = 0, bx = 0, by = 0;
    describe(a, ia, ax, ay);
    describe(b, ib, bx, by);
    IOwprintf(out(ctx), "%s\n", label);
    IOwprintf(out(ctx), "Obj: %lx, Id %s, Pkt %lx %f %f --> Obj: %lx, Id %s, Pkt %lx %f %f\n",
              reinterpret_cast<unsigned long>(edit_objectOfPoint(a)), ia.c_str(), reinterpret_cast<unsigned long>(a),
              ax, ay, reinterpret_cast<unsigned long>(edit_objectOfPoint(b)), ib.c_str(),
              reinterpret_cast<unsigned long>(b), bx, by);
}
} // namespace

TERVALO_EXPORT CommandResult SyncGraphic(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        edit_print(ctx, kSection, 1);
        return 0;
    }
    DBItem *s1 = nullptr, *s2 = nullptr, *d1 = nullptr, *d2 = nullptr;
    SYShasValueSwitchPointer(argc, argv, "SRC1", &s1);
    SYShasValueSwitchPointer(argc, argv, "SRC2", &s2);
    SYShasValueSwitchPointer(argc, argv, "DEST1", &d1);
    SYShasValueSwitchPointer(argc, argv, "DEST2", &d2);
    // The casts below rely on this test: each of the four switches must be given and must name a
    // point.
    for (DBItem* p : {s1, s2, d1, d2})
        if (!p || DBreturnPointerTyp(p) != PT_POINT) {
            SYSerrorMessage(ctx, 108);
            return 1;
        }
    auto *src1 = static_cast<DBPoint*>(s1), *src2 = static_cast<DBPoint*>(s2);
    auto *dest1 = static_cast<DBPoint*>(d1), *dest2 = static_cast<DBPoint*>(d2);
    SyncContext c;
    c.debug = SYShasSwitch(argc, argv, "DEBUG");
    if (c.debug) {
        IOwprintf(out(ctx), "Start SyncGraphic\n");
        double x, y;
        for (DBPoint* p : {src1, src2})
            if (xyOf(p, x, y)) DBnewDisplayMarker(ctx, x, y, 2);
        for (DBPoint* p : {dest1, dest2})
            if (xyOf(p, x, y)) DBnewDisplayMarker(ctx, x, y, 6);
    }
    // The coarser of the two plan resolutions sets the tolerance, but it is at least 0.0001.
    c.r = std::max({0.0001, resolutionOf(src1), resolutionOf(dest1)});
    if (distance(src1, src2) <= c.r || distance(dest1, dest2) <= c.r) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    if (DBownerOfPoint(dest1) != DBownerOfPoint(dest2)) {
        edit_print(ctx, kSection, 2);
        return 1;
    }
    if (c.debug) IOwprintf(out(ctx), "Resolution: %f\n", c.r);
    // The destination is walked from dest1 with next-point steps only, so dest1 has to come first.
    // Swapping the source along with it keeps SRC1 paired with DEST1. This must come before the
    // path is built, because the path starts at src1.
    if (!follows(dest1, dest2)) {
        std::swap(src1, src2);
        std::swap(dest1, dest2);
    }
    c.segment = segmentOf(src1);
    c.destination = static_cast<DBString*>(DBownerOfPoint(dest1));
    std::vector<DBPoint*> path = DBownerOfPoint(src1) == DBownerOfPoint(src2) ? edit_syncStringPath(src1, src2)
                                                                            : getPolygonAggreg(ctx, c, src1, src2);
    if (path.empty()) {
        edit_print(ctx, kSection, 3);
        reportPair(ctx, "Quelle:", src1, src2);
        reportPair(ctx, "Ziel:  ", dest1, dest2);
        // The walk is repeated with tracing on, just for its messages; the result is not used.
        c.trace = true;
        getPolygonAggreg(ctx, c, src1, src2);
        return 1;
    }
    if (c.debug)
        for (std::size_t i = 0; i < path.size(); ++i) {
            double x, y;
            if (xyOf(path[i], x, y)) IOwprintf(out(ctx), "SrcPol %d: %f %f\n", static_cast<int>(i), x, y);
        }
    // The objects along the path are prepared before the first knot moves, so a refusal ends the
    // command with the line work unchanged.
    for (DBPoint* p : path)
        if (DBObject* o = edit_objectOfPoint(p))
            if (!edit_prepareObject(ctx, o)) return 1;
    return edit_syncAdapt(ctx, c, path, dest1, dest2);
}
