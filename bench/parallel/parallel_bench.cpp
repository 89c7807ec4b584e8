// GeneralParallels on 10,000 strings of 100 vertices (random walks whose corners turn by at most 60
// degrees), each at the distances 0.5, 2 and 8 to the right: one command per parallel, the start and end
// knots answered by their handles, so the time is the command's own (selection, engine, loop cutting,
// storing). Writes the strings to the file named by the first argument for shapely_peer.py, which times
// GEOS's parallel_offset on the same strings.
//
//   parallel_bench strings.txt [strings] [vertices]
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
// Generates random walks as strings in a plan, prepares a file of answers for the commands'
// prompts, and then runs one command per string and distance under a single clock. The answers are
// written and pushed onto the input once, before the timing, and are used up line by line. Their
// order therefore has to follow the order in which the commands run. The strings and points found
// afterwards are counted outside the timed stretch.
void quiet(void*, int, const char*, std::size_t) {}

std::string ptr(const void* p) {
    char t[40];
    std::snprintf(t, sizeof t, "#PTR_%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)));
    return t;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: parallel_bench strings.txt [strings] [vertices]\n");
        return 1;
    }
    int nStrings = argc > 2 ? std::atoi(argv[2]) : 10000;
    int nVertices = argc > 3 ? std::atoi(argv[3]) : 100;
    const double distances[3] = {0.5, 2.0, 8.0};
    auto dir =
        std::filesystem::temp_directory_path() / ("tervalo-parallel-bench-" + std::to_string(getpid()));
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
    // A step is shorter than 20, so a walk of 100 vertices ends less than 99 * 20 = 1980 from its
    // start.
    std::uniform_real_distribution<double> turn(-M_PI / 3, M_PI / 3), step(5.0, 20.0), place(0.0, 50000.0);
    FILE* f = std::fopen(argv[1], "w");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    std::vector<DBObject*> objects;
    std::vector<DBString*> bases;
    std::string answers;
    for (int i = 0; i < nStrings; ++i) {
        DBObject* o = DBaddObject(plan, nullptr, 0);
        DBString* str = o ? DBaddString(o, 0, 1, 0) : nullptr;
        if (!str) return 1;
        // Three times a turn of up to 60 degrees either way lets the first segment head in any
        // direction.
        double x = place(rng), y = place(rng), a = turn(rng) * 3;
        for (int k = 0; k < nVertices; ++k) {
            double xyz[3] = {x, y, 0.0};
            DBaddPointExisting(str, xyz, k == 0 ? 3 : 1, 0, 0, 0);
            std::fprintf(f, "%s%.6f %.6f", k ? " " : "", x, y);
            // The heading and step are also drawn after the last vertex, where they go unused;
            // dropping them there would change the strings that follow.
            a += turn(rng);
            double l = step(rng);
            x += l * std::cos(a);
            y += l * std::sin(a);
        }
        std::fprintf(f, "\n");
        // objects[i] owns bases[i]; the timed loop relies on the two lists keeping the same index.
        objects.push_back(o);
        bases.push_back(str);
    }
    std::fclose(f);
    for (double d : distances) {
        (void)d;
        // Two lines per command, the first and last point of its base string, in the order of the
        // timed loops: distances outside, strings inside. With the defaults that is 3 * 10,000 * 2
        // = 60,000 lines. The distance itself does not matter here, as each pass gives the same
        // answers.
        for (DBString* str : bases)
            answers += ptr(DBfirstPointOfString(str)) + "\n" + ptr(DBlastPointOfString(str)) + "\n";
    }
    auto inputFile = dir / "answers.txt";
    FILE* in = std::fopen(inputFile.c_str(), "w");
    if (!in) return 1;
    std::fputs(answers.c_str(), in);
    std::fclose(in);
    // The file is closed before it is pushed, so its buffered text has been written out by the
    // time the commands read it.
    IOpushInputToFile(DBgetIOpipes(ctx), inputFile.c_str());

    long written = 0, failed = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (double d : distances) {
        char line[128];
        std::snprintf(line, sizeof line, "GeneralParallels ABSTAND/%g METER COUNT/1 ORTHO", d);
        for (int i = 0; i < nStrings; ++i) {
            // The command line names no string, so the base is handed over by making its object
            // and element the open ones before each call. These two calls are part of the measured
            // time.
            DBsetOpenObject(ctx, objects[static_cast<std::size_t>(i)]);
            DBsetOpenElement(ctx, bases[static_cast<std::size_t>(i)]);
            if (CR_number(SYSdispatchBefehl(ctx, line)) != 0) ++failed;
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    long points = 0;
    // The walk over each object meets the base string as well as its parallels, so nStrings is
    // taken off for the report; the point count still includes the points of the bases.
    for (DBObject* o : objects)
        for (DBString* str = DBfirstStringElementOfObject(o); str; str = DBnextStringElementOfObject(str)) {
            ++written;
            for (DBPoint* q = DBfirstPointOfString(str); q; q = DBnextPointOfString(q))
                ++points;
        }
    double sec = std::chrono::duration<double>(t1 - t0).count();
    // The divisor is the number of commands, failed ones included: 3 s for 30,000 commands would
    // print as 100 us.
    long n = static_cast<long>(nStrings) * 3;
    std::printf("%-44s %7ld  %8.3f s  %8.1f us per parallel (%ld strings written, %ld failed; %ld points in "
                "the work file)\n",
                "GeneralParallels (ours)", n, sec, sec * 1e6 / static_cast<double>(n), written - nStrings,
                failed, points);
    std::filesystem::remove_all(dir);
    return 0;
}
