// FindConnection and FindQtxConnection: a connection through the network as a list of handles.
//
// FindConnection walks the line strings: between each pair of given points it deepens a depth-first search
// one node at a time (limits 3 to 98), so the first route found has the fewest points; positions already on
// the route are not entered again. The route is shown as a display string with markers.
// FindQtxConnection walks attributes: objects are linked where one's from- or to-attribute holds another's
// key attribute; the search is depth first, takes the first chain it finds and marks the objects it visits
// by highlighting them (and leaves them highlighted, so a second run does not enter them again).
#include <cstdio>
#include <string>
#include <vector>

#include "construction/cons_common.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// Answers a route as a text of PTR_ handles, found by one of two independent searches. For points,
// FindConnection starts a Search for each leg with rising limits; run looks up the strings at the
// current position and step tries each neighbour, both working on one shared node list. A limit
// lowered by the search signals success, and the display string carries the finished legs over to
// the next one. For objects, QtxSearch follows equal attribute values and fills its chain while
// the recursion returns, so that list runs from the last target back to the start, and an empty
// chain means failure.
constexpr int kRoom = 1000;
constexpr int kKnots = 40;

struct FindPathNode {
    DBPoint* point;
    double x, y;
    int linkCode;
};

bool userBreak(WorkFile* ctx) {
    return (DBgetBreak(ctx) & 0x0E) != 0;
}

// Takes the arguments that begin with PTR_ in either case, in the order given; one that does not
// resolve to a point is left out.
std::vector<DBPoint*> givenPoints(WorkFile* ctx, int argc, char** argv) {
    std::vector<DBPoint*> out;
    for (int i = 0; i < argc && out.size() < kRoom; ++i)
        if (argv[i] && SYSstrncasecmp(argv[i], "PTR_", 4) == 0)
            if (auto* p = DBcast<DBPoint>(SYSparseObjectRef(ctx, argv[i], PT_POINT))) out.push_back(p);
    return out;
}

std::vector<DBObject*> givenObjects(WorkFile* ctx, int argc, char** argv) {
    std::vector<DBObject*> out;
    for (int i = 0; i < argc && out.size() < 100; ++i)
        if (argv[i] && SYSstrncasecmp(argv[i], "PTR_", 4) == 0)
            if (auto* o = DBcast<DBObject>(SYSparseObjectRef(ctx, argv[i], PT_OBJECT))) out.push_back(o);
    return out;
}

// Joins the handles with newlines and none at the end, such as PTR_1a2b, newline, PTR_3c4d. An
// empty list gives an empty text.
CommandResult handles(const std::vector<const void*>& items) {
    std::string text;
    char t[40];
    for (const void* p : items) {
        std::snprintf(t, sizeof t, "PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
        if (!text.empty()) text += '\n';
        text += t;
    }
    return CR_fromText(SYSstrdup(text.c_str()));
}

struct Search {
    WorkFile* ctx;
    DBString* display;
    double tx, ty;
    // The nodes from the leg's start to the current position, and a copy of the shortest complete
    // route so far.
    std::vector<FindPathNode> work, best;
    // A route is accepted only with fewer nodes than this, so limit 3 allows just the start and
    // the target.
    std::size_t limit;

    bool usedPosition(double x, double y) const {
        // Positions are compared exactly, so two points at the same place count as one even when
        // they belong to different strings.
        for (const FindPathNode& n : work)
            if (n.x == x && n.y == y) return true;
        // The display string holds the legs already finished, which keeps a later leg from
        // crossing them.
        for (DBPoint* p = DBfirstPointOfString(display); p; p = DBnextPointOfString(p)) {
            double px, py;
            if (cons_pointXY(p, px, py) && px == x && py == y) return true;
        }
        return false;
    }

    // False once the target was reached at this level (the search there ends).
    bool step(DBPoint* next, int code) {
        double x, y;
        // A neighbour without readable coordinates is passed over, and the search goes on with the
        // next one.
        if (!cons_pointXY(next, x, y)) return true;
        // Code 3 is what FindConnection gives the start node of a leg, so a node reached by a step
        // is entered with 1 instead.
        FindPathNode n{next, x, y, code == 3 ? 1 : code};
        // The target is tested before the used positions, so a leg may end at a place that an
        // earlier leg already touched.
        if (x == tx && y == ty) {
            work.push_back(n);
            if (work.size() < limit) {
                best = work;
                // Lowering the limit makes the remaining search accept only shorter routes and
                // tells FindConnection that one was found: a route of 4 nodes under limit 5 leaves
                // 4.
                limit = work.size();
            }
            work.pop_back();
            return false;
        }
        if (usedPosition(x, y)) return true;
        work.push_back(n);
        run();
        work.pop_back();
        return true;
    }

    void run() {
        if (userBreak(ctx) || work.size() >= limit) return;
        // This reference holds only until step adds a node, which may move the whole vector, so it
        // must not be used inside the loop below.
        const FindPathNode& c = work.back();
        DBPoint* knots[kKnots] = {};
        // Passes in the room of the array and comes back as the number of points found.
        int count = kKnots;
        // Looking up by position instead of following one string lets the route change over to
        // another string that has a point at the same place.
        DBidentifyObjectUsingKnots(ctx, c.x, c.y, 1e-9, &count, knots, IDK_STRINGS, nullptr);
        for (int i = 0; i < count; ++i) {
            if (DBPoint* s = DBnextPointOfString(knots[i]))
                if (!step(s, cons_linkCode(s))) return;
            // The line between two points is described by the later one, so going backwards takes
            // the code of the knot itself, while going forwards takes that of the next point.
            if (DBPoint* p = DBpreviousPointOfString(knots[i]))
                if (!step(p, cons_linkCode(knots[i]))) return;
        }
    }
};

// 0 go on, 1 the first pick was broken off, 2 an identification answered nothing.
int pickPoints(WorkFile* ctx, std::vector<DBPoint*>& points) {
    DBPoint* p = nullptr;
    int status = 0;
    int r =
        SYSidentifyCoordinate(ctx, nullptr, nullptr, &p, 0x80007A0, 1, 1, 1, cons_prompt("PAS", 2), &status);
    if (status == 5) return 1;
    // Without a first point the list stays empty, and FindConnection then reports that there are
    // too few points.
    if (!(r & 1) || !p) return 0;
    raba_markPoint(p, 6);
    points.push_back(p);
    for (;;) {
        r = SYSidentifyCoordinate(ctx, nullptr, nullptr, &p, 0x200017A0, 0x81, 0x81, 0x81,
                                  cons_prompt("PAS", 6), &status);
        if (r == 0) return 2;
        if (status != 5 && p) {
            raba_markPoint(p, 3);
            if (points.size() < kRoom) points.push_back(p);
        }
        // Status 1 asks for another point; any other ends the picking, after the point has been
        // added unless the status was 5.
        if (status != 1) return 0;
    }
}
} // namespace

TERVALO_EXPORT CommandResult FindConnection(int argc, char** argv, WorkFile* ctx) {
    std::vector<DBPoint*> points = givenPoints(ctx, argc, argv);
    // Picking starts only when the command has no arguments at all; unusable arguments lead to the
    // message below instead.
    if (argc == 0) {
        int r = pickPoints(ctx, points);
        if (r == 1) return 1;
        if (r == 2) return 0;
    }
    if (points.size() < 2) {
        SYSmessageEx(ctx, "FindPath", 1, 1);
        return 0;
    }
    DBString* display = DBnewDisplayString(ctx, 1, 0);
    if (!display) return 0;
    std::vector<const void*> route;
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (std::size_t leg = 0; leg + 1 < points.size(); ++leg) {
        Search s{ctx, display, 0, 0, {}, {}, 0};
        double sx, sy;
        if (!cons_pointXY(points[leg], sx, sy) || !cons_pointXY(points[leg + 1], s.tx, s.ty)) {
            DBdeleteElement(display);
            return 0;
        }
        bool found = false;
        // Limit 3 finds routes of 2 points, limit 4 those of 3 points, and so on up to 97 points
        // under limit 98. Raising it one by one makes the first success the shortest route.
        for (std::size_t limit = 3; limit <= 98 && !found; ++limit) {
            if (pipes) IOwprintf(pipes, ".");
            if (userBreak(ctx)) return 0;
            // The search expects the start as its only node and reads its position from there.
            s.work.assign(1, FindPathNode{points[leg], sx, sy, 3});
            s.limit = limit;
            s.run();
            found = s.limit < limit;
        }
        // One leg without a connection gives up the whole route, including the legs already drawn.
        if (!found) {
            DBdeleteElement(display);
            return 0;
        }
        // Each leg holds both of its ends, so for A, B and C the point B enters the display and
        // the answer twice, once as a target and once as a start.
        for (const FindPathNode& n : s.best) {
            double xyz[3] = {n.x, n.y, 0.0};
            DBaddPointExisting(display, xyz, n.linkCode, 0, 0, 0);
            DBnewDisplayMarker(ctx, n.x, n.y, 3);
            if (route.size() < kRoom) route.push_back(n.point);
        }
    }
    for (DBPoint* p = DBfirstPointOfString(display); p;) {
        DBPoint* q = DBnextPointOfString(p);
        double ax, ay, bx, by;
        if (q && cons_pointXY(p, ax, ay) && cons_pointXY(q, bx, by) && ax == bx && ay == by) {
            // Removes the doubled joint from the display string only; the answer keeps both
            // handles. p stays where it is, so several equal points in a row all collapse into
            // one.
            DBdeletePoint(q, 1);
            continue;
        }
        p = q;
    }
    return handles(route);
}

namespace {
struct QtxSearch {
    WorkFile* ctx;
    std::string key, from, to;
    std::vector<DBObject*> excluded;
    // Filled from the far end while the recursion returns: for a start A, a link B and a target C
    // it receives C, then B.
    std::vector<DBObject*> chain;

    std::string value(DBObject* o, const std::string& name) {
        char* t = DBreturnAttributeValue(o, name.c_str());
        std::string v = t ? t : "";
        Free(t);
        return v;
    }

    std::vector<DBObject*> objectsWith(const std::string& name, const std::string& v) {
        std::vector<DBObject*> out;
        // Each call walks the objects of all segments and plans until 100 matches are found. The
        // values are compared without regard to case.
        for (DBSegment* s = DBfirstSegment(ctx); s && out.size() < 100; s = DBnextSegment(s))
            for (DBPlan* p = DBfirstPlanOfSegment(s); p && out.size() < 100; p = DBnextPlanOfSegment(p))
                for (DBObject* o = DBfirstObjectOfPlan(p); o && out.size() < 100; o = DBnextObjectOfPlan(o)) {
                    DBInfo* info = DBinfoElementOfObjectByName(o, name.c_str());
                    InfoSettings r{};
                    if (!info || DBreturnInfoSettings(info, &r, 1) != 0) continue;
                    bool match = r.value && SYSstrcasecmp(static_cast<const char*>(r.value), v.c_str()) == 0;
                    // Both texts are released whether or not the value matched, so this has to
                    // stay ahead of any early exit.
                    Free(r.name);
                    Free(r.value);
                    if (match) out.push_back(o);
                }
        return out;
    }

    static bool among(DBObject* o, const std::vector<DBObject*>& list) {
        for (DBObject* x : list)
            if (x == o) return true;
        return false;
    }

    void run(DBObject* current, DBObject* target, std::vector<DBObject*> later, int depth) {
        // Each pair names the attribute read from the current object and the one searched in the
        // others. The last two follow the links in the opposite direction, so a chain may run
        // either way.
        const std::string* pairs[4][2] = {{&from, &key}, {&to, &key}, {&key, &from}, {&key, &to}};
        for (auto& pr : pairs) {
            std::string v = value(current, *pr[0]);
            // An empty value would link the object with every other whose attribute is empty.
            if (v.empty()) continue;
            for (DBObject* o : objectsWith(*pr[1], v)) {
                if (o == target) {
                    if (!later.empty()) {
                        DBObject* next = later.front();
                        // An intermediate target becomes the start of the next stretch, with the
                        // following object as its target. It joins the chain only if that stretch
                        // succeeded.
                        run(o, next, std::vector<DBObject*>(later.begin() + 1, later.end()), depth - 1);
                        if (!chain.empty()) chain.push_back(o);
                    } else {
                        chain.push_back(o);
                    }
                    return;
                }
                // A later target may not be used as a mere link, since the given order has to be
                // kept. Below depth 0 only the target itself, tested above, is still accepted.
                if (among(o, later) || among(o, excluded) || depth < 0) continue;
                // The highlight marks the visited objects: one highlighted before is not entered.
                if (DBhighlight(o, 2) != 0) continue;
                run(o, target, later, depth - 1);
                // A filled chain means that the target was reached further down, so this object is
                // part of it; an empty one sends the loop on to the next candidate.
                if (!chain.empty()) {
                    chain.push_back(o);
                    return;
                }
            }
        }
    }
};

DBObject* objectOfPoint(DBPoint* p) {
    DBElement* e = p ? DBownerOfPoint(p) : nullptr;
    return e ? DBownerOfElement(e) : nullptr;
}
} // namespace

TERVALO_EXPORT CommandResult FindQtxConnection(int argc, char** argv, WorkFile* ctx) {
    QtxSearch q{ctx, {}, {}, {}, {}, {}};
    const char* names[3] = {"keyQTX", "vonQTX", "nachQTX"};
    std::string* slots[3] = {&q.key, &q.from, &q.to};
    for (int i = 0; i < 3; ++i) {
        const char* v = SYShasValueSwitchText(argc, argv, names[i]);
        if (!v || !*v) {
            // Messages 2, 3 and 4 stand for a missing key, from and to attribute; all three are
            // required.
            SYSmessageEx(ctx, "FindPath", 2 + i, 1);
            return 0;
        }
        *slots[i] = v;
    }
    std::vector<DBObject*> objects = givenObjects(ctx, argc, argv);
    if (objects.empty()) {
        DBPoint* p = nullptr;
        int status = 0;
        int r = SYSidentifyCoordinate(ctx, nullptr, nullptr, &p, 0x8000600, cons_prompt("PAS", 2), &status);
        if (status == 5) return 1;
        if ((r & 1) && p) {
            raba_markPoint(p, 6);
            objects.push_back(objectOfPoint(p));
            for (;;) {
                r = SYSidentifyCoordinate(ctx, nullptr, nullptr, &p, 0x20001600, cons_prompt("PAS", 6),
                                          &status);
                if (r == 0) return 0;
                // Status 5 ends the picking without adding a point, and the objects collected so
                // far are used.
                if (status == 5) break;
                // Both statuses add a target, but 3 makes it the last one, while after 1 the
                // picking goes on.
                if (status == 3 || status == 1) {
                    raba_markPoint(p, status == 3 ? 3 : 4);
                    if (objects.size() < 100) objects.push_back(objectOfPoint(p));
                    if (status == 3) break;
                } else if (status == 4) {
                    raba_markPoint(p, 5);
                    // Status 4 collects objects that the search must not pass through.
                    if (q.excluded.size() < 100) q.excluded.push_back(objectOfPoint(p));
                }
            }
        }
    }
    if (objects.size() < 2 || !objects[0]) {
        SYSmessageEx(ctx, "FindPath", 1, 1);
        return 0;
    }
    // Highlighting the start marks it as visited, so the search cannot come back to it as a link.
    DBhighlight(objects[0], 2);
    q.run(objects[0], objects[1], std::vector<DBObject*>(objects.begin() + 2, objects.end()), 100);
    // The search adds only the objects it reaches, so the start is appended here, and only to a
    // chain that was found; otherwise the answer is an empty text.
    if (!q.chain.empty()) q.chain.push_back(objects[0]);
    std::vector<const void*> items(q.chain.begin(), q.chain.end());
    return handles(items);
}
