// Repair and CheckAreas over a grid of parcel areas: most are plain quadrilaterals with a few more vertices,
// one in ten has a hole, and some are broken the ways Repair looks for: duplicate points, open rings, spikes,
// clockwise outlines, holes outside their area, holes joined by a double bridge. One object per parcel, all
// selected. Prints the time of each run and writes the areas for shapely_peer.py, which times GEOS's is_valid
// and make_valid on the same areas.
//
//   repair_bench [areas] [areas file]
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
// Installed by main as the output hook before the session starts; it drops what it is handed, so
// only the benchmark's own printf lines and its errors come out.
void quiet(void*, int, const char*, std::size_t) {}

// parcels gives code 3 to the first point of a ring and to the return to the outline after a
// separate hole; the other points carry 1.
struct P {
    double x, y;
    int code;
};

// The fixed seed makes repeated runs build the same areas, so timings stay comparable. Each area
// is one flat point list in which holes follow the outline.
std::vector<std::vector<P>> parcels(long wanted) {
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> jitter(-1.0, 1.0);
    std::uniform_int_distribution<int> fault(0, 99);
    int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(wanted))));
    constexpr double size = 25.0;
    std::vector<std::vector<P>> out;
    out.reserve(static_cast<std::size_t>(wanted));
    for (long i = 0; i < wanted; ++i) {
        // Row by row in a grid just wide enough: 100000 areas give side 317, so i = 320 falls in
        // column 3, row 1, at x0 = 75, y0 = 25.
        double x0 = (i % side) * size, y0 = (i / side) * size;
        // Counter-clockwise, with a vertex in the middle of each side.
        std::vector<P> r;
        double c[8][2] = {{0, 0}, {0.5, 0}, {1, 0}, {1, 0.5}, {1, 1}, {0.5, 1}, {0, 1}, {0, 0.5}};
        // An outline spans 22.5 of the 25 units and each vertex moves by at most 0.5, so
        // neighbouring outlines stay at least 1.5 apart.
        for (auto& v : c)
            r.push_back({x0 + v[0] * size * 0.9 + jitter(rng) * 0.5, y0 + v[1] * size * 0.9 + jitter(rng) * 0.5, 1});
        r.front().code = 3;
        // Closes the ring with a ninth point that repeats the first exactly; the open-ring case
        // below shifts this one.
        r.push_back({r.front().x, r.front().y, 1});
        // One draw decides the shape: 0 to 25 pick a hole or a fault, the other 74 values leave
        // the outline plain.
        int f = fault(rng);
        auto hole = [&](double hx, double hy, bool bridged) {
            // Runs clockwise, against the outline's direction, and closes on its own first point.
            P h[5] = {{hx, hy, 3}, {hx, hy + 3, 1}, {hx + 3, hy + 3, 1}, {hx + 3, hy, 1}, {hx, hy, 1}};
            if (bridged) {
                P corner = r.front();
                // With code 1 the hole is joined to the outline: the path runs from the corner to
                // the hole, round it and back along the same line.
                h[0].code = 1;
                for (P& q : h)
                    r.push_back(q);
                r.push_back({corner.x, corner.y, 1});
                return;
            }
            for (P& q : h)
                r.push_back(q);
            r.push_back({r.front().x, r.front().y, 3});
        };
        if (f < 10) hole(x0 + 8, y0 + 8, false);
        else if (f < 13) r.insert(r.begin() + 3, r[3]);                               // duplicate point
        else if (f < 16) r.back().y += 0.4;                                          // open ring
        else if (f < 19) {                                                            // spike
            // Copied because the inserts shift the elements. The path goes 4 units out to the
            // right and returns to the same point.
            P a = r[3];
            r.insert(r.begin() + 4, {a.x + 4, a.y, 1});
            r.insert(r.begin() + 5, a);
        } else if (f < 22) {                                                          // clockwise
            std::vector<P> rev(r.rbegin(), r.rend());
            for (P& q : rev)
                q.code = 1;
            // Reversing puts the old start at the end, so the codes are set afresh; the ring stays
            // closed because its ends are equal.
            rev.front().code = 3;
            r = rev;
        } else if (f < 24) hole(x0 + 40, y0 + 8, false);                            // hole outside
        else if (f < 26) hole(x0 + 8, y0 + 8, true);                                 // bridged hole
        out.push_back(std::move(r));
    }
    return out;
}

double timed(WorkFile* ctx, const char* command, CommandResult* r) {
    auto t0 = std::chrono::steady_clock::now();
    *r = SYSdispatchBefehl(ctx, command);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
} // namespace

int main(int argc, char** argv) {
    long wanted = argc > 1 ? std::atol(argv[1]) : 100000;
    std::string areasFile = argc > 2 ? argv[2] : "/tmp/repair_areas.txt";
    // Text that is no number becomes 0 in atol and also ends here.
    if (wanted < 10) {
        std::fprintf(stderr, "usage: repair_bench [areas >= 10] [areas file]\n");
        return 1;
    }
    std::vector<std::vector<P>> areas = parcels(wanted);
    if (FILE* f = std::fopen(areasFile.c_str(), "w")) {
        // One line per area, as x y code triples; 17 significant digits bring back the same
        // doubles when read.
        for (const auto& a : areas) {
            for (const P& p : a)
                std::fprintf(f, "%.17g %.17g %d ", p.x, p.y, p.code);
            std::fprintf(f, "\n");
        }
        std::fclose(f);
    }
    auto wf = std::filesystem::temp_directory_path() / ("tervalo-repair-bench-" + std::to_string(getpid()) + ".wfl");
    SYSsetReplaceExpression("____USERINIT_____", "1");
    IOsetOutputHook(&quiet, nullptr);
    SessionRecord* session = PelmarPC_Init(wf.c_str(), nullptr, 3, 0);
    if (!session) {
        std::fprintf(stderr, "cannot start the session\n");
        return 1;
    }
    WorkFile* ctx = session->root;
    DBSegment* seg = DBaddSegment(ctx, 5);
    DBmodifySegmentSelectability(seg, 1);
    DBPlan* plan = DBaddPlan(seg, "Flurstuecke", 1, -1000, -1000, 1000, 1e6, 1e6, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(plan, 1);
    std::vector<DBObject*> objects;
    objects.reserve(areas.size());
    // The same key that CheckAreas is given below as KEYS/7; the two must change together.
    int16_t key = 7;
    for (const auto& a : areas) {
        DBObject* o = DBaddObject(plan, &key, 1);
        DBString* s = DBaddString(o, 0, 20, 1);
        for (const P& p : a) {
            double xyz[3] = {p.x, p.y, 0};
            DBaddPointExisting(s, xyz, p.code, 0, 0, 0);
        }
        objects.push_back(o);
    }
    // Has to come before the commands, as the Repair lines name no keys. It is not part of any
    // measured time.
    DBselectObjectsByObjectlist(ctx, SEL_NEW, objects.data(), static_cast<int>(objects.size()));
    CommandResult r = 0;
    double check = timed(ctx, "CheckAreas KEYS/7 MARKER/0 /SILENT", &r);
    std::printf("%-48s %9ld  %8.3f s  result %d\n", "CheckAreas", wanted, check, CR_number(r));
    // The marking run comes before the repairing one, which has the same switches without /MARK,
    // so that it still meets the faults.
    double marked = timed(ctx, "Repair /EQUALCOORDS /CLOSEAREA /DOUBLEEDGE /ISLANDS /AREADIRECTION /STDAREA /MARK /SILENT", &r);
    std::printf("%-48s %9ld  %8.3f s  result %d\n", "Repair (area checks, /MARK)", wanted, marked, CR_number(r));
    double repaired = timed(ctx, "Repair /EQUALCOORDS /CLOSEAREA /DOUBLEEDGE /ISLANDS /AREADIRECTION /STDAREA /SILENT", &r);
    std::printf("%-48s %9ld  %8.3f s  result %d\n", "Repair (area checks, repairing)", wanted, repaired, CR_number(r));
    // Adds the three command times only; building the plan and selecting its objects are left out.
    std::printf("%-48s %9ld  %8.3f s\n", "ours in all (check + mark + repair)", wanted, check + marked + repaired);
    // Only the work file goes; the areas file stays for the peer script.
    std::filesystem::remove(wf);
    return 0;
}
