// AuskunftWorkproc RELOAD over a plan register: registers of 250, 1,000 and 4,000 RUZ plans of 1,000 points
// each (sheets of 1,000 m on a square grid; the 1,000-plan register holds 1,000,000 points), and 200 random
// map windows of 500 m x 350 m inside the grid, reloaded one after the other into one work file as a web map
// service does. The peer in the same run is the least work a reload can do: the RUZ reads of exactly the
// plans a window meets, found by testing every plan's extent. Prints, per register size, the time per
// RELOAD (all, and those that read nothing because the window's plans are loaded), the time per peer read,
// and the plans loaded; the first RELOAD, which reads the register's extents, apart.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core.h"

namespace {

constexpr int kPointsPerPlan = 1000;
constexpr int kObjectsPerPlan = 50;
constexpr double kSheet = 1000;
constexpr double kWindowW = 500, kWindowH = 350;
constexpr int kRanges = 200;

void quiet(void*, int, const char*, std::size_t) {}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void writePlan(const std::filesystem::path& file, const std::string& name, double x0, double y0) {
    std::ofstream f(file);
    char b[256];
    std::snprintf(
        b, sizeof b,
        "Begin Plan\n Resolution=0.001\n Xlow=%f\n Ylow=%f\n Xhigh=%f\n Yhigh=%f\n Textscale=1000.0\n ID=0\n"
        " Typ=160\n Segment=160\n Version=1\n Name=\"%s\"\n",
        x0, y0, x0 + kSheet, y0 + kSheet, name.c_str());
    f << b;
    std::mt19937 rnd(static_cast<unsigned>(x0 * 7 + y0));
    std::uniform_real_distribution<double> u(0, kSheet);
    int perObject = kPointsPerPlan / kObjectsPerPlan;
    for (int o = 0; o < kObjectsPerPlan; ++o) {
        f << "Begin Object\nKeys=( 12)\nBegin String\nDKY=1\nDKA=0\n";
        for (int p = 0; p < perObject; ++p) {
            std::snprintf(b, sizeof b, "Position=(%.3f,%.3f%s)\n", x0 + u(rnd), y0 + u(rnd),
                          p ? ",LINK=L" : "");
            f << b;
        }
        f << "End String\nEnd Object\n";
    }
    f << "End Plan\n";
}

struct Window {
    double x0, y0;
};

struct Result {
    int plans = 0;
    double first = 0, reloadAll = 0, reloadIdle = 0, peer = 0;
    int idle = 0, loaded = 0, peerReads = 0;
};

void clearUserSegments(WorkFile* ctx) {
    for (DBSegment* s = DBfirstSegment(ctx); s;) {
        DBSegment* next = DBnextSegment(s);
        if (DBidFromSegment(s) < 65001) DBdeleteSegment(s);
        s = next;
    }
}

int countPlans(WorkFile* ctx) {
    int n = 0;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
        for (DBPlan* p = DBidFromSegment(s) < 65001 ? DBfirstPlanOfSegment(s) : nullptr; p;
             p = DBnextPlanOfSegment(p))
            ++n;
    return n;
}

Result measure(WorkFile* ctx, const std::filesystem::path& root, int side,
               const std::vector<Window>& windows) {
    Result r;
    r.plans = side * side;
    std::filesystem::path layer = root / "160";
    std::filesystem::create_directories(layer);
    for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
            std::string name = "P" + std::to_string(i) + "_" + std::to_string(j);
            writePlan(layer / (name + ".RUZ"), name, i * kSheet, j * kSheet);
        }
    // Files written a moment ago are waited for by the reader; these are complete.
    auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
    for (const auto& e : std::filesystem::directory_iterator(layer))
        std::filesystem::last_write_time(e.path(), old);
    std::string setup = "InitializeParameter PLM$DBB " + root.string() + "/\n" +
                        "Planverwaltung CREATE Register\nPlanverwaltung OPEN Register\n"
                        "Planverwaltung LAYER 160 1000 0.001 160 1 R 0 0 W 0 RUZ\n"
                        "Planverwaltung ADDPLANS 160 LOADER/RUZ\n";
    SYSdispatchBefehlsSequenzEx(ctx, setup.c_str(), 0);
    // A register as an earlier session left it: the converter keeps the extents of a register table only
    // once the table has not changed for a moment.
    for (const auto& e : std::filesystem::directory_iterator(layer))
        if (e.path().extension() != ".RUZ") std::filesystem::last_write_time(e.path(), old);
    clearUserSegments(ctx);
    for (const Window& w : windows) {
        char line[300];
        std::snprintf(line, sizeof line,
                      "AuskunftWorkproc RELOAD /MANUAL_RANGE XLOW/%f YLOW/%f XHIGH/%f YHIGH/%f", w.x0, w.y0,
                      w.x0 + kWindowW, w.y0 + kWindowH);
        int before = countPlans(ctx);
        double t0 = now();
        CR_free(SYSdispatchBefehl(ctx, line));
        double t = now() - t0;
        // The first RELOAD after the register changed reads the register's extents once.
        if (&w == &windows.front()) {
            r.first = t;
            continue;
        }
        r.reloadAll += t;
        if (countPlans(ctx) == before) {
            r.reloadIdle += t;
            ++r.idle;
        }
    }
    r.loaded = countPlans(ctx);
    // The peer: the plans each window meets, by a test of every extent, read once each in the same order.
    clearUserSegments(ctx);
    const ConverterDescriptor* ruz = DBgetConvertProcedures(ctx, "RUZ");
    DBSegment* seg = DBaddSegment(ctx, 160);
    std::vector<char> read(static_cast<std::size_t>(side * side), 0);
    std::string dir = layer.string() + "/";
    double t0 = now();
    for (const Window& w : windows)
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) {
                double x = i * kSheet, y = j * kSheet;
                bool meets =
                    !(w.x0 > x + kSheet || w.x0 + kWindowW < x || w.y0 > y + kSheet || w.y0 + kWindowH < y);
                char& done = read[static_cast<std::size_t>(i * side + j)];
                if (!meets || done) continue;
                done = 1;
                std::string name = "P" + std::to_string(i) + "_" + std::to_string(j);
                ruz->conv_read(0, nullptr, ruz, name.c_str(), dir.c_str(), 0, ctx, nullptr, seg, 0, 0, 0, 0);
                ++r.peerReads;
            }
    r.peer = now() - t0;
    clearUserSegments(ctx);
    DBgdvClose(ctx);
    std::filesystem::remove_all(root);
    return r;
}

} // namespace

int main() {
    auto base =
        std::filesystem::temp_directory_path() / ("tervalo-loadarea-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(base);
    SYSsetReplaceExpression("____USERINIT_____", "1");
    IOsetOutputHook(&quiet, nullptr);
    SessionRecord* s = PelmarPC_Init((base / "bench.wfl").c_str(), nullptr, 3, 0);
    if (!s || !SYSfindCommand("AuskunftWorkproc")) {
        std::fprintf(stderr, "cannot start the session with the enquiry library\n");
        return 1;
    }
    WorkFile* ctx = s->root;
    const char* vars[][2] = {{"Auskunft.Planart", "Auskunft.Planarten.Bench"},
                             {"Auskunft.Planarten.Bench.Layerliste", "Plaene"},
                             {"Auskunft.Planarten.Bench.Layer.Plaene.Verzeichnis", "160"},
                             {"Auskunft.Planarten.Bench.Layer.Plaene.Datenformat", "PV"},
                             {"Auskunft.Planarten.Bench.Layer.Plaene.ReadOnly", "1"}};
    for (auto& v : vars)
        DBsetVariableText(ctx, v[0], v[1], 8);
    double load[3] = {0, 0, 0};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    std::printf("%8s %10s %10s %12s %10s %14s %10s\n", "plans", "loaded", "first ms", "RELOAD ms", "idle ms",
                "peer ms/read", "ratio");
    std::vector<int> sides = {16, 32, 64}; // 256, 1,024 and 4,096 plans
    // LOADAREA_BENCH_SIDE runs one register size alone (its side in sheets), for a profiler.
    if (const char* one = std::getenv("LOADAREA_BENCH_SIDE")) sides = {std::max(4, std::atoi(one))};
    for (int side : sides) {
        std::mt19937 rnd(42);
        // The same share of the grid for every size: the windows keep to a 4 x 4 sheet corner, as a map
        // service's users keep to their town; the register around it grows.
        std::uniform_real_distribution<double> ux(0, 4 * kSheet - kWindowW), uy(0, 4 * kSheet - kWindowH);
        std::vector<Window> windows;
        for (int i = 0; i < kRanges; ++i)
            windows.push_back({ux(rnd), uy(rnd)});
        Result r = measure(ctx, base / ("r" + std::to_string(side)), side, windows);
        double perReload = 1000 * r.reloadAll / (kRanges - 1);
        double perIdle = r.idle ? 1000 * r.reloadIdle / r.idle : 0;
        double perPeer = r.peerReads ? 1000 * r.peer / r.peerReads : 0;
        std::printf("%8d %10d %10.3f %12.3f %10.3f %14.3f %10.2f\n", r.plans, r.loaded, 1000 * r.first,
                    perReload, perIdle, perPeer, r.peer > 0 ? (r.first + r.reloadAll) / r.peer : 0);
    }
    PelmarPC_Exit(s, 0);
    std::filesystem::remove_all(base);
    return 0;
}
