// Umring on 10,000 strings of 100 vertices (random walks whose corners turn by at most 60 degrees) and on
// 100,000 symbols, each its own selected object, at the width 2 with round corners and ends: one command over
// the selection list, so the time is the command's own (pieces, offsets, corners, caps, crossings, the
// distance filter, tracing and writing). Writes the strings and symbol positions to the files named by the
// arguments for shapely_peer.py, which times GEOS's buffer of the same geometry.
//
//   umring_bench strings.txt symbols.txt [strings] [vertices] [symbols] [outlines.txt]
//
// With a sixth argument every written outline is printed there (points with 17 digits and link codes), so
// that two builds can be compared byte for byte.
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

struct Counts {
    long strings = 0, points = 0, arcPoints = 0;
};

Counts written(const std::vector<DBObject*>& objects, int sourceStrings, FILE* dump) {
    Counts c;
    for (DBObject* o : objects) {
        int k = 0;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s), ++k) {
            if (k < sourceStrings) continue;
            ++c.strings;
            for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
                PointSettings r{};
                DBreturnPointSettings(p, &r, 1);
                ++c.points;
                if (r.linkCode == 2) ++c.arcPoints;
                if (dump) std::fprintf(dump, "%.17g %.17g %d\n", r.x, r.y, r.linkCode);
            }
            if (dump) std::fprintf(dump, "\n");
        }
    }
    return c;
}

double run(WorkFile* ctx, const std::vector<DBObject*>& objects, const char* line) {
    bool first = true;
    for (DBObject* o : objects) {
        DBObject* one = o;
        DBselectObjectsByObjectlist(ctx, first ? SEL_NEW : SEL_IOR, &one, 1);
        first = false;
    }
    auto t0 = std::chrono::steady_clock::now();
    CommandResult r = SYSdispatchBefehl(ctx, line);
    auto t1 = std::chrono::steady_clock::now();
    if (CR_number(r) != 0) std::fprintf(stderr, "%s answered %d\n", line, CR_number(r));
    return std::chrono::duration<double>(t1 - t0).count();
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: umring_bench strings.txt symbols.txt [strings] [vertices] [symbols]\n");
        return 1;
    }
    int nStrings = argc > 3 ? std::atoi(argv[3]) : 10000;
    int nVertices = argc > 4 ? std::atoi(argv[4]) : 100;
    int nSymbols = argc > 5 ? std::atoi(argv[5]) : 100000;
    FILE* dump = argc > 6 ? std::fopen(argv[6], "w") : nullptr;
    if (argc > 6 && !dump) {
        std::perror(argv[6]);
        return 1;
    }
    auto dir = std::filesystem::temp_directory_path() / ("tervalo-umring-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    SYSsetReplaceExpression("____USERINIT_____", "1");
    IOsetOutputHook(&quiet, nullptr);
    SessionRecord* s = PelmarPC_Init((dir / "w.wfl").c_str(), nullptr, 3, 0);
    if (!s) {
        std::fprintf(stderr, "cannot start the session\n");
        return 1;
    }
    WorkFile* ctx = s->root;
    DBSegment* seg = DBaddSegment(ctx, 5);
    DBPlan* plan = DBaddPlan(seg, "Bench", 1, 0, 0, 100000, 100000, 1000, ".\\", 1, 0, 0, 3, "DBB", 0.001);
    DBsetOpenSegment(ctx, seg);
    DBsetOpenPlan(ctx, plan);

    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> turn(-M_PI / 3, M_PI / 3), step(5.0, 20.0), place(0.0, 50000.0);
    FILE* f = std::fopen(argv[1], "w");
    FILE* g = std::fopen(argv[2], "w");
    if (!f || !g) {
        std::perror("output");
        return 1;
    }
    std::vector<DBObject*> lines, symbols;
    for (int i = 0; i < nStrings; ++i) {
        DBObject* o = DBaddObject(plan, nullptr, 0);
        DBString* str = o ? DBaddString(o, 0, 1, 0) : nullptr;
        if (!str) return 1;
        double x = place(rng), y = place(rng), a = turn(rng) * 3;
        for (int k = 0; k < nVertices; ++k) {
            double xyz[3] = {x, y, 0.0};
            DBaddPointExisting(str, xyz, k == 0 ? 3 : 1, 0, 0, 0);
            std::fprintf(f, "%s%.6f %.6f", k ? " " : "", x, y);
            a += turn(rng);
            double l = step(rng);
            x += l * std::cos(a);
            y += l * std::sin(a);
        }
        std::fprintf(f, "\n");
        lines.push_back(o);
    }
    for (int i = 0; i < nSymbols; ++i) {
        DBObject* o = DBaddObject(plan, nullptr, 0);
        double x = place(rng), y = place(rng);
        if (!o || !DBaddSymbol(o, 1, x, y, 0, 0.0f, 1)) return 1;
        std::fprintf(g, "%.6f %.6f\n", x, y);
        symbols.push_back(o);
    }
    std::fclose(f);
    std::fclose(g);

    double tl = run(ctx, lines, "Umring width/2 SELECTIONLIST");
    Counts cl = written(lines, 1, dump);
    std::printf("%-44s %7d  %8.3f s  %8.1f us per outline (%ld written, %ld points, %ld arc points)\n",
                "Umring, strings (ours)", nStrings, tl, tl * 1e6 / nStrings, cl.strings, cl.points,
                cl.arcPoints);
    double ts = run(ctx, symbols, "Umring width/2 SELECTIONLIST");
    Counts cs = written(symbols, 0, dump);
    std::printf("%-44s %7d  %8.3f s  %8.1f us per outline (%ld written, %ld points, %ld arc points)\n",
                "Umring, symbols (ours)", nSymbols, ts, ts * 1e6 / nSymbols, cs.strings, cs.points,
                cs.arcPoints);
    if (dump) std::fclose(dump);
    std::filesystem::remove_all(dir);
    return 0;
}
