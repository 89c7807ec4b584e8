// Writing and reading one plan of 100,000 objects (one string of 10 points, two attributes each) as RUZ,
// plain and gzip, and as DBB, the core's own format, in the same run. Files go to $TERVALO_BENCH_DIR.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core.h"

namespace {

constexpr int kObjects = 100000;
constexpr int kPoints = 10;

struct Fixture {
    std::string dir;
    WorkFile* wf = nullptr;
    DBPlan* plain = nullptr;
    DBPlan* gz = nullptr;
    DBPlan* dbb = nullptr;
    const ConverterDescriptor* ruz = nullptr;
    const ConverterDescriptor* dbbConv = nullptr;
};

DBPlan* build(WorkFile* wf, int segment, const char* name, const char* format, const std::string& dir) {
    DBPlan* p = DBaddPlan(DBaddSegment(wf, segment), name, 1, 0, 0, 1000, 1e6, 1e6, (dir + "/").c_str(), 1, 0,
                          0, 3, format, 0.001);
    for (int i = 0; i < kObjects; ++i) {
        int16_t keys[2] = {static_cast<int16_t>(i % 3000), 12};
        DBObject* o = DBaddObject(p, keys, 2);
        char v[32];
        std::snprintf(v, sizeof v, "Flur %d", i);
        DBaddInfo(o, "NAM", v, -1, 1);
        int32_t n = i;
        DBaddInfo(o, "NR", &n, 4, 5);
        DBString* s = DBaddString(o, 1, 1, 0);
        for (int k = 0; k < kPoints; ++k) {
            double xyz[3] = {i * 10.0 + k * 0.5, i * 3.0 - k * 0.25, 0};
            DBaddPointExisting(s, xyz, 3, 0, 0, 1);
        }
    }
    return p;
}

Fixture& fixture() {
    static Fixture* f = [] {
        auto* x = new Fixture;
        const char* base = std::getenv("TERVALO_BENCH_DIR");
        x->dir = std::string(base && *base ? base : "/tmp") + "/tervalo-ruzbench-" + std::to_string(getpid());
        std::filesystem::create_directories(x->dir);
        SYSloadLibrary(TERVALO_PLUGIN_DIR "/libhdfconv.so");
        x->wf = DBopenWorkfile((x->dir + "/work.twf").c_str());
        x->ruz = DBgetConvertProcedures(x->wf, "RUZ");
        x->dbbConv = DBgetConvertProcedures(x->wf, "DBB");
        x->plain = build(x->wf, 10, "Plain", "RUZ", x->dir);
        DBaddInformationRecord(x->plain, "COMPRESS", "0", 2);
        x->gz = build(x->wf, 11, "Packed", "RUZ", x->dir);
        x->dbb = build(x->wf, 12, "Base", "DBB", x->dir);
        DBsetVariableLong(x->wf, "SYSTEM.fileGenerations", 0, 8);
        // The stored plans, so that the reads can run on their own.
        for (DBPlan* p : {x->plain, x->gz})
            if (x->ruz) x->ruz->conv_write(0, nullptr, x->ruz, p, x->wf, nullptr, x->dir.c_str(), 0, 0);
        if (x->dbbConv)
            x->dbbConv->conv_write(0, nullptr, x->dbbConv, x->dbb, x->wf, nullptr, x->dir.c_str(), 0, 0);
        return x;
    }();
    return *f;
}

void write(benchmark::State& state, DBPlan* (*which)(Fixture&), bool dbb) {
    Fixture& f = fixture();
    if (!f.ruz || !f.dbbConv) {
        state.SkipWithError("converter missing");
        return;
    }
    DBPlan* p = which(f);
    const ConverterDescriptor* d = dbb ? f.dbbConv : f.ruz;
    for (auto _ : state)
        if (d->conv_write(0, nullptr, d, p, f.wf, nullptr, f.dir.c_str(), 0, 0) != 0)
            state.SkipWithError("write failed");
    PlanSettings ps{};
    DBreturnPlanSettings(p, &ps);
    std::string file = f.dir + "/" + ps.name + (dbb ? ".dbb" : ".RUZ");
    state.counters["MB"] = std::filesystem::exists(file) ? std::filesystem::file_size(file) / 1e6 : 0;
}

// One read of a stored plan into a new plan of segment 20, timed; the plan is deleted untimed.
double timedRead(Fixture& f, const char* name, bool dbb) {
    const ConverterDescriptor* d = dbb ? f.dbbConv : f.ruz;
    DBSegment* s = DBaddSegment(f.wf, 20);
    auto start = std::chrono::steady_clock::now();
    std::intptr_t r = d->conv_read(0, nullptr, d, name, f.dir.c_str(), 0, f.wf, nullptr, s, 0, 0, 0, 0);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!r) return -1;
    DBdeletePlan(reinterpret_cast<DBPlan*>(r));
    return ms;
}

// The reads of the formats in the argument's bits (1 plain RUZ, 2 gzip RUZ, 4 DBB) take turns, each first,
// second and third equally often: every read adds to the work file's storage, so a format always read last
// would pay for the ones before it. A single bit, filtered on its own, reads one format in a fresh process.
void BM_Read(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ruz || !f.dbbConv) {
        state.SkipWithError("converter missing");
        return;
    }
    const char* names[3] = {"Plain", "Packed", "Base"};
    double total[3] = {0, 0, 0};
    int round = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            int which = (round + k) % 3;
            if (!(state.range(0) & (1 << which))) continue;
            double ms = timedRead(f, names[which], which == 2);
            if (ms < 0) {
                state.SkipWithError("read failed");
                return;
            }
            total[which] += ms;
        }
        ++round;
    }
    const char* counters[3] = {"RUZ_plain_ms", "RUZ_gzip_ms", "DBB_ms"};
    for (int k = 0; k < 3; ++k)
        if (state.range(0) & (1 << k)) state.counters[counters[k]] = total[k] / round;
    if ((state.range(0) & 7) == 7) {
        state.counters["plain/DBB"] = total[0] / total[2];
        state.counters["gzip/DBB"] = total[1] / total[2];
    }
}

DBPlan* plainPlan(Fixture& f) {
    return f.plain;
}
DBPlan* gzPlan(Fixture& f) {
    return f.gz;
}
DBPlan* dbbPlan(Fixture& f) {
    return f.dbb;
}

void BM_WriteRuzPlain(benchmark::State& s) {
    write(s, plainPlan, false);
}
void BM_WriteRuzGzip(benchmark::State& s) {
    write(s, gzPlan, false);
}
void BM_WriteDbb(benchmark::State& s) {
    write(s, dbbPlan, true);
}

BENCHMARK(BM_WriteRuzPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteRuzGzip)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WriteDbb)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Read)->Arg(7)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(fixture().dir);
    return 0;
}
