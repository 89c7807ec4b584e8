// ForeachParallel against Foreach on the same work file: 100,000 objects in 64 plans, one text each; the
// command measures the open object's text length. Prints the times and the speed-up.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core.h"

namespace {

std::string ptr(const void* p) {
    char t[32];
    std::snprintf(t, sizeof t, "PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return t;
}

void quiet(void*, int, const char*, std::size_t) {}

// The machine's own limit at the moment: a computation that shares nothing, once on one thread and once
// split over `threads`; keeps the best time of each. On a shared machine it says how many processors are
// free, and so what speed-up any parallel code can show then.
struct Machine {
    double one = 1e30, all = 1e30;
};
void measureMachine(int threads, Machine& best) {
    auto spin = [](unsigned long n) {
        unsigned long x = 1;
        for (unsigned long i = 0; i < n; ++i)
            x = x * 6364136223846793005ul + 1442695040888963407ul;
        return x;
    };
    const unsigned long n = 5'000'000;
    std::vector<unsigned long> out(static_cast<std::size_t>(threads) + 1);
    auto t0 = std::chrono::steady_clock::now();
    out[0] = spin(n * static_cast<unsigned long>(threads));
    auto t1 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int i = 1; i <= threads; ++i)
        pool.emplace_back([&, i] { out[static_cast<std::size_t>(i)] = spin(n); });
    for (auto& t : pool)
        t.join();
    auto t2 = std::chrono::steady_clock::now();
    best.one = std::min(best.one, std::chrono::duration<double>(t1 - t0).count());
    best.all = std::min(best.all, std::chrono::duration<double>(t2 - t1).count());
}

std::string total(WorkFile* ctx) {
    CommandResult r = SYSdispatchBefehl(ctx, "BenchTextLengthTotal");
    std::string s = CR_isText(r) ? CR_text(r) : "?";
    CR_free(r);
    return s;
}

} // namespace

int main() {
    constexpr int kObjects = 100000, kPlans = 64;
    auto wf = std::filesystem::temp_directory_path() /
              ("tervalo-foreach-bench-" + std::to_string(getpid()) + ".wfl");
    SYSsetReplaceExpression("____USERINIT_____", "1");
    IOsetOutputHook(&quiet, nullptr);
    SessionRecord* s = PelmarPC_Init(wf.c_str(), nullptr, 3, 0);
    if (!s || SYSloadLibrary(FOREACH_BENCH_VERBS) != 0) {
        std::fprintf(stderr, "cannot start the session\n");
        return 1;
    }
    WorkFile* ctx = s->root;
    DBSegment* seg = DBaddSegment(ctx, 5);
    // The same objects named two ways: by their 64 plans (a task per plan), and one by one (a task each).
    std::string plans, objects;
    for (int p = 0; p < kPlans; ++p) {
        std::string name = "Plan" + std::to_string(p);
        DBPlan* plan = DBaddPlan(seg, name.c_str(), 1, 0, 0, 500, 100, 100, ".\\", 1, 0, 0, 3, "DBB", 0.001);
        plans += (p ? "," : "") + ptr(plan);
        for (int i = p; i < kObjects; i += kPlans) {
            DBObject* o = DBaddObject(plan, nullptr, 0);
            objects += (objects.empty() ? "" : ",") + ptr(o);
            std::string text = "Flurstueck " + std::to_string(i);
            DBaddText(o, 1, i, 0, 0, 0.f, 0.f, 0, 0, 100, 0, text.c_str(), nullptr, 0, 0);
        }
    }
    // Wall time and the processor time of all threads: on a shared machine the wall time of the parallel
    // form depends on how many processors are free, the processor time shows the work it does.
    struct Times {
        double wall = 1e30, cpu = 1e30;
    };
    auto cpuNow = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    auto time = [&](const char* command, const std::string& list, Times& best) {
        std::string line = std::string(command) + " OBJECT IN " + list + " DO BenchTextLength";
        double c0 = cpuNow();
        auto t0 = std::chrono::steady_clock::now();
        CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
        auto t1 = std::chrono::steady_clock::now();
        double c1 = cpuNow();
        if (CR_isText(r)) CR_free(r);
        best.wall = std::min(best.wall, std::chrono::duration<double>(t1 - t0).count());
        best.cpu = std::min(best.cpu, c1 - c0);
    };
    int rounds = 5;
    if (const char* r = std::getenv("FOREACH_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(r));
    std::printf("objects %d, plans %d, pool threads %d, processors %u, best of %d\n", kObjects, kPlans,
                SYSthreadpoolSize(), std::thread::hardware_concurrency(), rounds);
    // FOREACH_BENCH_LIST=plans or objects runs one of the two lists, FOREACH_BENCH_FORM=serial or parallel
    // one of the two forms, for a profiler.
    const char* only = std::getenv("FOREACH_BENCH_LIST");
    const char* form = std::getenv("FOREACH_BENCH_FORM");
    bool runSerial = !form || std::strcmp(form, "parallel") != 0;
    bool runParallel = !form || std::strcmp(form, "serial") != 0;
    bool same = true;
    for (const auto& [label, list] : {std::pair<const char*, const std::string&>{"by plan", plans},
                                      std::pair<const char*, const std::string&>{"by object", objects}}) {
        if (only && std::strcmp(only, &list == &plans ? "plans" : "objects") != 0) continue;
        Times serial, parallel;
        std::string serialTotal, parallelTotal;
        Machine machine;
        for (int round = 0; round < rounds; ++round) {
            if (runSerial) {
                time("Foreach", list, serial);
                serialTotal = total(ctx);
            }
            if (runParallel) {
                time("ForeachParallel", list, parallel);
                parallelTotal = total(ctx);
            }
            measureMachine(SYSthreadpoolSize(), machine);
        }
        std::printf("%s\n", label);
        if (runSerial)
            std::printf("  Foreach          %.3f s, processor time %.3f s  (text length %s)\n", serial.wall,
                        serial.cpu, serialTotal.c_str());
        if (runParallel)
            std::printf("  ForeachParallel  %.3f s, processor time %.3f s  (text length %s)\n", parallel.wall,
                        parallel.cpu, parallelTotal.c_str());
        if (runSerial && runParallel) {
            // The goal is stated against what the machine gives in the same minute, not against idle cores.
            double speedUp = serial.wall / parallel.wall, reference = machine.one / machine.all;
            std::printf("  speed-up         %.2f  (a computation that shares nothing: %.2f on %d threads)\n",
                        speedUp, reference, SYSthreadpoolSize());
            std::printf("  of the reference %.2f  (goal at least 0.80: %s)\n", speedUp / reference,
                        speedUp >= 0.8 * reference ? "met" : "not met");
        }
        same = same && (!runSerial || !runParallel || serialTotal == parallelTotal);
    }
    std::filesystem::remove(wf);
    return same ? 0 : 1;
}
