// The path search along strings: Dijkstra's method over the knots of the work file's line strings, a leg at
// a time (start to the first via knot, via to via, last via knot to the end).
//
// Nodes are positions: knots with exactly equal coordinates are one node, so strings join wherever their
// knots coincide; positions closer than any tolerance but not equal stay apart. The step to a string's next
// point carries that point's link code, the step to its previous point the knot's own. The table is reset,
// not reallocated, for every leg, and grows in blocks of 16384 bytes; the choice of the next node is a
// linear scan, bounded by the step limit and by the 40 knots looked at per position.
#include "construction/path_search.h"

#include <cmath>
#include <cstring>

#include "support/raba/raba.h"

namespace {
constexpr int kKnotsPerPosition = 40;
constexpr std::size_t kBlock = 16384;

struct Table {
    PathNode* nodes = nullptr;
    int count = 0;
    std::size_t bytes = 0;

    ~Table() { Free(nodes); }

    bool reserve(int entries) {
        std::size_t need = static_cast<std::size_t>(entries) * sizeof(PathNode);
        need = (need + kBlock - 1) / kBlock * kBlock;
        if (need <= bytes) return true;
        void* grown = Realloc(nodes, need);
        if (!grown) return false;
        nodes = static_cast<PathNode*>(grown);
        bytes = need;
        return true;
    }

    int find(double x, double y) const {
        for (int i = 0; i < count; ++i)
            if (nodes[i].x == x && nodes[i].y == y) return i;
        return -1;
    }
};

bool knotXY(DBPoint* p, double& x, double& y, int& code) {
    PointSettings s{};
    if (!p || DBreturnPointSettings(p, &s, 1) != 0) return false;
    x = s.x;
    y = s.y;
    code = s.linkCode;
    return true;
}

// One leg: the way from `from` to `to` into `path`; answers its number of points (0 for none), -1 for a
// failure (no memory).
int searchLeg(WorkFile* ctx, Table& table, DBPoint* from, DBPoint* to, PathNode* path, int maxSteps) {
    double sx, sy;
    int code;
    if (!knotXY(from, sx, sy, code) || !table.reserve(1)) return -1;
    table.count = 1;
    table.nodes[0] = PathNode{from, sx, sy, 3, 0, 0.0, 0, -1};
    for (;;) {
        int chosen = -1;
        for (int i = 0; i < table.count; ++i)
            if (!table.nodes[i].done && (chosen < 0 || table.nodes[i].length < table.nodes[chosen].length))
                chosen = i;
        if (chosen < 0) return 0;
        PathNode node = table.nodes[chosen];
        table.nodes[chosen].done = 1;
        if (node.steps > maxSteps) continue;
        DBPoint* knots[kKnotsPerPosition] = {};
        int n = kKnotsPerPosition;
        DBidentifyObjectUsingKnots(ctx, node.x, node.y, 0.0, &n, knots, 0x101, nullptr);
        bool reached = false;
        for (int k = 0; k < n; ++k)
            if (knots[k] == to) reached = true;
        if (reached) {
            int len = 0;
            for (int i = chosen; i >= 0; i = table.nodes[i].predecessor)
                ++len;
            if (len > maxSteps + 1) return -2;
            int at = len;
            for (int i = chosen; i >= 0; i = table.nodes[i].predecessor)
                path[--at] = table.nodes[i];
            return len;
        }
        for (int k = 0; k < n; ++k) {
            int ownCode = 0;
            double kx, ky;
            if (!knotXY(knots[k], kx, ky, ownCode)) continue;
            DBPoint* next = DBnextPointOfString(knots[k]);
            DBPoint* previous = DBpreviousPointOfString(knots[k]);
            for (int side = 0; side < 2; ++side) {
                DBPoint* neighbour = side == 0 ? next : previous;
                double nx, ny;
                int nextCode;
                if (!knotXY(neighbour, nx, ny, nextCode)) continue;
                int stepCode = side == 0 ? nextCode : ownCode;
                double length = node.length + GEOdistance(node.x, node.y, nx, ny);
                int at = table.find(nx, ny);
                if (at < 0) {
                    if (!table.reserve(table.count + 1)) return -1;
                    table.nodes[table.count++] =
                        PathNode{neighbour, nx, ny, stepCode, 0, length, node.steps + 1, chosen};
                } else if (length < table.nodes[at].length) {
                    PathNode& t = table.nodes[at];
                    t.point = neighbour;
                    t.linkCode = stepCode;
                    t.predecessor = chosen;
                    t.length = length;
                    t.steps = node.steps + 1;
                }
            }
        }
    }
}
} // namespace

DBString* pas_findPathAlongStrings(WorkFile* ctx, DBPoint* start, DBPoint* end, DBPoint** via, int viaCount,
                                   int maxSteps) noexcept {
    if (!ctx || !start || !end || viaCount < 0 || (viaCount > 0 && !via) || maxSteps < 0) return nullptr;
    Table table;
    auto* path = static_cast<PathNode*>(Malloc((static_cast<std::size_t>(maxSteps) + 1) * sizeof(PathNode)));
    DBString* result = DBnewDisplayString(ctx, 1, 0);
    bool ok = path && result && table.reserve(maxSteps + 1);
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (int leg = 0; ok && leg <= viaCount; ++leg) {
        DBPoint* from = leg == 0 ? start : via[leg - 1];
        DBPoint* to = leg == viaCount ? end : via[leg];
        if (pipes) IOwprintf(pipes, ".");
        if (DBgetBreak(ctx) & 0x0E) {
            ok = false;
            break;
        }
        int n = searchLeg(ctx, table, from, to, path, maxSteps);
        if (n < 0 || n >= maxSteps - 1) {
            ok = false;
            break;
        }
        for (int i = 0; i < n; ++i) {
            double xyz[3] = {path[i].x, path[i].y, 0.0};
            int code = i == 0 ? path[i].linkCode : (path[i].linkCode == 2 ? 2 : 1);
            if (!DBaddPointExisting(result, xyz, code, 0, 0, 0)) {
                ok = false;
                break;
            }
            DBnewDisplayMarker(ctx, path[i].x, path[i].y, 3);
        }
    }
    if (ok) {
        // The legs meet at their via knots: the doubled point goes.
        DBPoint* p = DBfirstPointOfString(result);
        while (p) {
            DBPoint* q = DBnextPointOfString(p);
            PointSettings a{}, b{};
            if (q && DBreturnPointSettings(p, &a, 1) == 0 && DBreturnPointSettings(q, &b, 1) == 0 &&
                a.x == b.x && a.y == b.y) {
                DBdeletePoint(q, 1);
                continue;
            }
            p = q;
        }
    }
    Free(path);
    if (!ok) {
        if (result) DBdeleteElement(result);
        return nullptr;
    }
    return result;
}
