// The construction commands' arithmetic and their edits of strings: 1,000,000 intersections of two straights,
// of a segment pair and of a straight with a circle through the core's plane geometry, and 100,000 point
// insertions into strings of 1,000 points the way InsertPoint makes them (the nearest piece of the open
// string found along its path, then the new point inserted after the piece's start). Prints seconds and the
// time per operation; shapely_peer.py times GEOS on the same kind of line pairs for comparison.
//
//   construct_bench [intersections] [insertions]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core.h"

using Clock = std::chrono::steady_clock;

namespace {
double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void report(const char* what, long n, double s) {
    std::printf("%-48s %9ld  %8.3f s  %8.1f ns per operation\n", what, n, s,
                s * 1e9 / static_cast<double>(n));
}
} // namespace

int main(int argc, char** argv) {
    long intersections = argc > 1 ? std::atol(argv[1]) : 1000000;
    long insertions = argc > 2 ? std::atol(argv[2]) : 100000;
    if (intersections < 1 || insertions < 1) {
        std::fprintf(stderr, "usage: construct_bench [intersections] [insertions]\n");
        return 1;
    }
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> u(0.0, 1000.0);
    std::vector<double> c(static_cast<std::size_t>(intersections) * 8);
    for (double& v : c)
        v = u(rng);
    double sum = 0;
    int met = 0;

    auto t0 = Clock::now();
    for (long i = 0; i < intersections; ++i) {
        const double* p = &c[static_cast<std::size_t>(i) * 8];
        double x, y;
        if (GEOintersectStraightStraight(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], &x, &y, nullptr,
                                         nullptr)) {
            sum += x + y;
            ++met;
        }
    }
    auto t1 = Clock::now();
    report("straight x straight (IntersectLineLine)", intersections, seconds(t0, t1));

    t0 = Clock::now();
    for (long i = 0; i < intersections; ++i) {
        const double* p = &c[static_cast<std::size_t>(i) * 8];
        double x, y, t, s;
        if (GEOintersectLineLine(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], &x, &y, &t, &s)) {
            sum += x + y;
            ++met;
        }
    }
    t1 = Clock::now();
    report("segment x segment (IntersectStringString)", intersections, seconds(t0, t1));

    t0 = Clock::now();
    for (long i = 0; i < intersections; ++i) {
        const double* p = &c[static_cast<std::size_t>(i) * 8];
        double x1, y1, x2, y2, t1s, t2s;
        int n = GEOintersectStraightCircle(p[0], p[1], p[2], p[3], p[4], p[5], p[6] * 0.5, &x1, &y1, &x2, &y2,
                                           &t1s, &t2s);
        if (n > 0) sum += x1 + y1;
        met += n;
    }
    t1 = Clock::now();
    report("straight x circle (IntersectLineCircle)", intersections, seconds(t0, t1));

    // Strings of 1,000 points along a zigzag; each insertion picks a random position near one of them.
    std::string dir =
        (std::filesystem::temp_directory_path() / ("constructbench." + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    std::string path = dir + "/bench.wfl";
    WorkFile* wf = DBopenWorkfile(path.c_str());
    DBSegment* seg = wf ? DBaddSegment(wf, 1) : nullptr;
    DBPlan* plan =
        seg ? DBaddPlan(seg, "Strecken", 1, 0, 0, 1000, 1000, 1000, "", 1, 0, 0, 3, "DBB", 0.001) : nullptr;
    if (!plan) {
        std::fprintf(stderr, "no work file\n");
        return 1;
    }
    const int kStrings = 100, kPoints = 1000;
    std::vector<DBString*> strings;
    for (int s = 0; s < kStrings; ++s) {
        DBObject* o = DBaddObject(plan, nullptr, 0);
        DBString* str = DBaddString(o, 0, 1, 0);
        for (int k = 0; k < kPoints; ++k) {
            double xyz[3] = {k * 1.0, s * 10.0 + (k % 2) * 2.0, 0};
            DBaddPointExisting(str, xyz, k ? 1 : 3, 0, 0, 0);
        }
        strings.push_back(str);
    }
    std::uniform_int_distribution<int> pick(0, kStrings - 1);
    std::uniform_real_distribution<double> along(0.0, kPoints - 1.0);
    long inserted = 0;
    t0 = Clock::now();
    for (long i = 0; i < insertions; ++i) {
        int s = pick(rng);
        double x = along(rng), y = s * 10.0 + 1.0;
        int count = 1;
        DBPoint* point = nullptr;
        uint32_t flags = 0;
        double fx, fy;
        if (DBidentifyPointsInElementUsingPath(strings[static_cast<std::size_t>(s)], x, y, 0.0, &count,
                                               &point, &flags, &fx, &fy, 0) < 1)
            continue;
        DBPoint* start = (flags & PATH_BEFORE_POINT) ? DBpreviousPointOfString(point) : point;
        if (!start || !(flags & PATH_FOOT_INSIDE)) continue;
        double xyz[3] = {fx, fy, 0};
        if (DBinsertPoint(start, xyz, 1, 0, 0, 1)) ++inserted;
    }
    t1 = Clock::now();
    report("insertions into strings of 1,000 points", insertions, seconds(t0, t1));
    std::printf("(%d crossings met, %ld points inserted, checksum %.3f)\n", met, inserted, sum);
    DBcloseWorkfile(wf);
    std::filesystem::remove_all(dir);
    return 0;
}
