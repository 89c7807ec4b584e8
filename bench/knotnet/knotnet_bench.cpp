// CreateNet ("ConcatString connect") on a synthetic street network: a grid of streets, each street between
// two crossings drawn as several segments (knots of two ends inside it), with dangling stubs, duplicated
// segments and segments that overlap half of another. One object per segment, all selected; the command
// gathers each chain between crossings into one string. Prints the time and the strings before and after,
// and writes the segments for shapely_peer.py, which times GEOS (linemerge of unary_union) on the same lines.
// Where the command's wall-clock time went: on the CPU (user, system), waiting for a CPU while runnable (the
// scheduler's run-queue delay of the thread: a loaded machine), or neither (sleeping: a lock, I/O, a wait).
//
//   knotnet_bench [segments] [lines file]
#include <sys/resource.h>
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
void quiet(void*, int, const char*, std::size_t) {}

struct Segment {
    double x1, y1, x2, y2;
};

// About `wanted` segments: a square grid of streets, each cut into `pieces` segments, plus one per cent of
// stubs, duplicates and overlaps.
std::vector<Segment> network(long wanted) {
    constexpr int pieces = 8;
    constexpr double spacing = 80.0;
    long extras = wanted / 100;
    long streets = (wanted - extras) / pieces;
    int n = static_cast<int>(std::floor(std::sqrt(static_cast<double>(streets) / 2.0))) + 1;
    std::vector<Segment> out;
    out.reserve(static_cast<std::size_t>(wanted) + 16);
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    // The crossings, a little off the grid, so that streets are not all axis-parallel.
    std::vector<double> cx(static_cast<std::size_t>(n) * n), cy(cx.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            cx[static_cast<std::size_t>(i) * n + j] = i * spacing + jitter(rng) * 10;
            cy[static_cast<std::size_t>(i) * n + j] = j * spacing + jitter(rng) * 10;
        }
    auto street = [&](std::size_t a, std::size_t b) {
        for (int k = 0; k < pieces; ++k) {
            double t0 = static_cast<double>(k) / pieces, t1 = static_cast<double>(k + 1) / pieces;
            out.push_back({cx[a] + (cx[b] - cx[a]) * t0, cy[a] + (cy[b] - cy[a]) * t0, cx[a] + (cx[b] - cx[a]) * t1,
                           cy[a] + (cy[b] - cy[a]) * t1});
        }
    };
    for (int i = 0; i < n && static_cast<long>(out.size()) < wanted - extras; ++i)
        for (int j = 0; j < n && static_cast<long>(out.size()) < wanted - extras; ++j) {
            std::size_t a = static_cast<std::size_t>(i) * n + j;
            if (i + 1 < n) street(a, a + static_cast<std::size_t>(n));
            if (j + 1 < n) street(a, a + 1);
        }
    std::uniform_int_distribution<std::size_t> pick(0, out.size() - 1);
    std::uniform_int_distribution<int> kind(0, 2);
    std::size_t base = out.size();
    while (static_cast<long>(out.size()) < wanted) {
        const Segment s = out[pick(rng) % base];
        switch (kind(rng)) {
        case 0: // a dangling stub at the segment's start
            out.push_back({s.x1, s.y1, s.x1 + 3 + jitter(rng), s.y1 + 4 + jitter(rng)});
            break;
        case 1: // the same segment twice
            out.push_back(s);
            break;
        default: // half of the segment again, from its start
            out.push_back({s.x1, s.y1, (s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2});
            break;
        }
    }
    return out;
}

// The thread's time on a CPU and waiting in the run queue, seconds (/proc/thread-self/schedstat).
bool schedTimes(double& onCpu, double& waiting) {
    FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f) return false;
    unsigned long long run = 0, wait = 0;
    bool ok = std::fscanf(f, "%llu %llu", &run, &wait) == 2;
    std::fclose(f);
    onCpu = static_cast<double>(run) / 1e9;
    waiting = static_cast<double>(wait) / 1e9;
    return ok;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

long countStrings(DBPlan* plan) {
    long n = 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            ++n;
    return n;
}
} // namespace

int main(int argc, char** argv) {
    long wanted = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::string linesFile = argc > 2 ? argv[2] : "/tmp/knotnet_lines.txt";
    if (wanted < 100) {
        std::fprintf(stderr, "usage: knotnet_bench [segments >= 100] [lines file]\n");
        return 1;
    }
    std::vector<Segment> segs = network(wanted);
    if (FILE* f = std::fopen(linesFile.c_str(), "w")) {
        for (const Segment& s : segs)
            std::fprintf(f, "%.17g %.17g %.17g %.17g\n", s.x1, s.y1, s.x2, s.y2);
        std::fclose(f);
    }
    auto wf = std::filesystem::temp_directory_path() / ("tervalo-knotnet-bench-" + std::to_string(getpid()) + ".wfl");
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
    DBPlan* plan = DBaddPlan(seg, "Strassen", 1, -1000, -1000, 1000, 1e6, 1e6, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(plan, 1);
    std::vector<DBObject*> objects;
    objects.reserve(segs.size());
    int16_t key = 7;
    for (const Segment& s : segs) {
        DBObject* o = DBaddObject(plan, &key, 1);
        DBString* str = DBaddString(o, 0, 12, 0);
        double a[3] = {s.x1, s.y1, 0}, b[3] = {s.x2, s.y2, 0};
        DBaddPointExisting(str, a, 3, 0, 0, 0);
        DBaddPointExisting(str, b, 1, 0, 0, 0);
        objects.push_back(o);
    }
    DBselectObjectsByObjectlist(ctx, SEL_NEW, objects.data(), static_cast<int>(objects.size()));
    long before = countStrings(plan);
    rusage u0{}, u1{};
    double cpu0 = 0, wait0 = 0, cpu1 = 0, wait1 = 0;
    getrusage(RUSAGE_SELF, &u0);
    bool sched = schedTimes(cpu0, wait0);
    auto t0 = std::chrono::steady_clock::now();
    CommandResult r = SYSdispatchBefehl(ctx, "ConcatString connect");
    auto t1 = std::chrono::steady_clock::now();
    sched = schedTimes(cpu1, wait1) && sched;
    getrusage(RUSAGE_SELF, &u1);
    long after = countStrings(plan);
    double s = std::chrono::duration<double>(t1 - t0).count();
    std::printf("%-48s %9ld  %8.3f s  result %d, strings %ld -> %ld\n", "CreateNet (ConcatString connect)",
                static_cast<long>(segs.size()), s, CR_number(r), before, after);
    double user = seconds(u1.ru_utime) - seconds(u0.ru_utime), sys = seconds(u1.ru_stime) - seconds(u0.ru_stime);
    std::printf("  wall %.3f s: CPU %.3f s (user %.3f, system %.3f)", s, user + sys, user, sys);
    if (sched)
        std::printf(", waiting for a CPU %.3f s, off the CPU otherwise %.3f s", wait1 - wait0,
                    std::fmax(0.0, s - (cpu1 - cpu0) - (wait1 - wait0)));
    std::printf("; context switches %ld voluntary, %ld involuntary\n", u1.ru_nvcsw - u0.ru_nvcsw,
                u1.ru_nivcsw - u0.ru_nivcsw);
    std::filesystem::remove(wf);
    return 0;
}
