// Points in areas and the net overlay at size: a net of 100,000 quadrilateral areas (a 316 x 316 grid whose
// inner nodes are jittered, so every area has its own shape and neighbours share edges exactly) with
// 1,000,000 random points as symbols, and for the overlay two nets of 158 x 158 areas (100,000 ring segments
// each), the second shifted by a third of a cell and turned by 3 degrees. Times IntersectPoints2Net (one
// attribute per point) and IntersectNet2Net (all attributes of both nets onto every piece) through the
// command dispatcher, and writes the data for shapely_peer.py.
//
//   overlay_bench data.txt [cells per side] [points] [overlay cells per side]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core.h"

namespace {
// Builds jittered nets and random points in one plan, then sends two long command lines through
// the dispatcher and reads the clock around each. makeGrid computes the nodes, storeNet turns them
// into closed rings with an attribute and writes the same coordinates to the data file, and list
// joins the element handles for the command lines. One random generator runs through the three
// grids and then the points, so the order of these calls fixes the data. The results are counted
// outside the timed stretches.
void quiet(void*, int, const char*, std::size_t) {}

std::string ptr(const void* p) {
    char t[40];
    std::snprintf(t, sizeof t, "PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return t;
}

// Holds the (n + 1) x (n + 1) nodes of n x n areas row by row. With n = 316, at(1, 2, 0) reads x[2
// * 317 + 1] = x[635]; a c other than 0 reads y instead.
struct Grid {
    int n;
    std::vector<double> x, y;
    double at(int i, int j, int c) const { return (c ? y : x)[static_cast<std::size_t>(j) * (n + 1) + i]; }
};

// A quarter cell of jitter either way keeps neighbouring nodes at least half a cell apart along
// their grid direction, so no area folds over itself. The turn is in radians about the origin and
// is applied before the shift by dx and dy.
Grid makeGrid(int n, double cell, double dx, double dy, double turn, std::mt19937_64& rng) {
    std::uniform_real_distribution<double> jitter(-0.25 * cell, 0.25 * cell);
    Grid g{n, {}, {}};
    double c = std::cos(turn), s = std::sin(turn);
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            // Border nodes stay on the straight outline, so an unturned, unshifted grid fills its
            // square from 0 to n * cell without gaps.
            bool inner = i > 0 && j > 0 && i < n && j < n;
            double px = i * cell + (inner ? jitter(rng) : 0), py = j * cell + (inner ? jitter(rng) : 0);
            g.x.push_back(dx + c * px - s * py);
            g.y.push_back(dy + s * px + c * py);
        }
    return g;
}

// Returns the rings in row order, or an empty list as soon as an object or string cannot be added;
// areas stored before that stay in the plan.
std::vector<DBString*> storeNet(DBPlan* plan, const Grid& g, const char* name, int dky, FILE* f) {
    std::vector<DBString*> net;
    for (int j = 0; j < g.n; ++j)
        for (int i = 0; i < g.n; ++i) {
            DBObject* o = DBaddObject(plan, nullptr, 0);
            DBString* s = o ? DBaddString(o, 0, dky, 0) : nullptr;
            if (!s) return {};
            // The corners run counter-clockwise and the fifth repeats the first to close the ring:
            // area (0, 0) takes the nodes (0,0), (1,0), (1,1), (0,1), (0,0).
            int ci[5] = {i, i + 1, i + 1, i, i}, cj[5] = {j, j, j + 1, j + 1, j};
            double xyz[15];
            uint8_t codes[5] = {3, 1, 1, 1, 1};
            std::fprintf(f, "%s", name);
            for (int k = 0; k < 5; ++k) {
                xyz[3 * k] = g.at(ci[k], cj[k], 0), xyz[3 * k + 1] = g.at(ci[k], cj[k], 1),
                        xyz[3 * k + 2] = 0;
                std::fprintf(f, " %.6f %.6f", xyz[3 * k], xyz[3 * k + 1]);
            }
            std::fprintf(f, "\n");
            DBaddPointsExisting(s, 5, xyz, codes, 0);
            char value[16];
            // The value is unique within its net: row 2, column 3 of a 316 grid gives 2 * 316 + 3
            // = 635.
            std::snprintf(value, sizeof value, "%d", j * g.n + i);
            DBaddInfo(o, name, value, -1, 1);
            net.push_back(s);
        }
    return net;
}

std::string list(const std::vector<DBString*>& items) {
    std::string out;
    out.reserve(items.size() * 16);
    for (DBString* s : items) {
        if (!out.empty()) out += ',';
        out += ptr(s);
    }
    return out;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: overlay_bench data.txt [cells per side] [points] [overlay cells per side]\n");
        return 1;
    }
    int side = argc > 2 ? std::atoi(argv[2]) : 316;
    long nPoints = argc > 3 ? std::atol(argv[3]) : 1000000;
    int overlaySide = argc > 4 ? std::atoi(argv[4]) : 158;
    const double cell = 10.0;
    auto dir = std::filesystem::temp_directory_path() / ("tervalo-overlay-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    SYSsetReplaceExpression("____USERINIT_____", "1");
    IOsetOutputHook(&quiet, nullptr);
    SessionRecord* session = PelmarPC_Init((dir / "w.wfl").c_str(), nullptr, 3, 0);
    if (!session) {
        std::fprintf(stderr, "cannot start the session\n");
        return 1;
    }
    WorkFile* ctx = session->root;
    DBSegment* seg = DBaddSegment(ctx, 5);
    double size = side * cell;
    DBPlan* plan =
        DBaddPlan(seg, "Bench", 1, -size, -size, 1000, 2 * size, 2 * size, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    DBsetOpenSegment(ctx, seg);
    DBsetOpenPlan(ctx, plan);
    FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::mt19937_64 rng(20261217);
    std::vector<DBString*> netA = storeNet(plan, makeGrid(side, cell, 0, 0, 0, rng), "A", 1, f);
    std::vector<DBString*> overA = storeNet(plan, makeGrid(overlaySide, cell, 0, 0, 0, rng), "C", 3, f);
    std::vector<DBString*> netB =
        storeNet(plan, makeGrid(overlaySide, cell, cell / 3, cell / 3, 0.05235987755982988, rng), "B", 2, f);
    // The points fall in the square that net A fills, so the located count can be held against
    // nPoints.
    std::uniform_real_distribution<double> place(0.0, size);
    std::vector<DBString*> symbols;
    for (long k = 0; k < nPoints; ++k) {
        double x = place(rng), y = place(rng);
        DBObject* o = DBaddObject(plan, nullptr, 0);
        DBSymbol* s = o ? DBaddSymbol(o, 1, x, y, 0, 0.0f, 1) : nullptr;
        if (!s) return 1;
        // list prints just the address, so the cast lets it serve symbols too; the pointer is cast
        // to DBElement before its owner is looked up.
        symbols.push_back(reinterpret_cast<DBString*>(s));
        std::fprintf(f, "P %.6f %.6f\n", x, y);
    }
    std::fclose(f);

    // Joined before the clock starts, so building the line is not timed, while reading it is part
    // of the command's time.
    std::string points =
        "IntersectPoints2Net POINTS/" + list(symbols) + " NET/" + list(netA) + " QTX/FLAECHE=A";
    auto t0 = std::chrono::steady_clock::now();
    long rc1 = CR_number(SYSdispatchBefehl(ctx, points.c_str()));
    auto t1 = std::chrono::steady_clock::now();
    long located = 0;
    for (DBString* s : symbols)
        if (DBinfoElementOfObjectByName(DBownerOfElement(reinterpret_cast<DBElement*>(s)), "FLAECHE"))
            ++located;
    double sec = std::chrono::duration<double>(t1 - t0).count();
    std::printf("%-44s %8ld  %8.3f s  %8.2f us per point (%ld located, result %ld)\n",
                "IntersectPoints2Net (ours)", nPoints, sec, sec * 1e6 / static_cast<double>(nPoints), located,
                rc1);

    std::string overlay = "IntersectNet2Net AF/" + list(overA) + " BF/" + list(netB) + " AQTX/* BQTX/*";
    // The plan already holds both nets and the points, so the difference of the two counts is the
    // net number of objects the overlay added.
    int before = 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        ++before;
    t0 = std::chrono::steady_clock::now();
    long rc2 = CR_number(SYSdispatchBefehl(ctx, overlay.c_str()));
    t1 = std::chrono::steady_clock::now();
    int after = 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        ++after;
    sec = std::chrono::duration<double>(t1 - t0).count();
    // Four sides per area in two nets of equal size make 8 segments per area of the first: 158 *
    // 158 = 24,964 areas give 199,712.
    std::printf("%-44s %8zu  %8.3f s  %8.2f us per segment (%d pieces, result %ld)\n",
                "IntersectNet2Net (ours)", 8 * overA.size(), sec,
                sec * 1e6 / (8.0 * static_cast<double>(overA.size())), after - before, rc2);
    std::filesystem::remove_all(dir);
    return 0;
}
