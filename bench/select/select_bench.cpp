// Select and SelectObjectsInPolygon over 1,000,000 objects (or the count given after the figures file), and
// SpatialJoinObjects of 100,000 points into 10,000 areas. The objects are small squares with a key (1 to 100)
// and an attribute a1 (0 to 999), spread over a 10 km square; the polygon has 100 vertices and holds about 10
// % of them. The peers run the same questions on the same coordinates (spatialite_peer.py): SQLite with
// SpatiaLite and its spatial index, and GEOS's STRtree for the join. Prints the best of three runs of each,
// and writes the figures for the peer.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core.h"

namespace {
int g_objects = 1000000; // or the count the command line names
constexpr int kRuns = 3;
constexpr double kSide = 10000.0;
constexpr int kJoinPoints = 100000;
constexpr int kJoinAreas = 10000; // 100 x 100 squares over the square

void quiet(void*, int, const char*, std::size_t) {}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The same pseudo-random coordinates as the peer: a linear congruential sequence.
struct Sequence {
    uint64_t s;
    double next() {
        s = (s * 6364136223846793005ULL + 1442695040888963407ULL);
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

// The polygon: a 100-gon around the centre, wavy, holding about 10 % of the square.
void polygon(double* xy) {
    const double r = std::sqrt(0.1 * kSide * kSide / M_PI);
    for (int k = 0; k < 100; ++k) {
        double a = 2 * M_PI * k / 100, rr = r * (1.0 + 0.08 * std::sin(7 * a));
        xy[2 * k] = kSide / 2 + rr * std::cos(a);
        xy[2 * k + 1] = kSide / 2 + rr * std::sin(a);
    }
}

// The best of kRuns; in *first (when given) the time of the first run.
double best(WorkFile* ctx, const std::string& line, int& selected, double* first = nullptr) {
    double b = 1e9;
    for (int r = 0; r < kRuns; ++r) {
        double t0 = now();
        CR_free(SYSdispatchBefehl(ctx, line.c_str()));
        double t = now() - t0;
        if (r == 0 && first) *first = t;
        b = std::min(b, t);
        selected = DBcountSelectedObjects(ctx);
    }
    return b;
}
} // namespace

int main(int argc, char** argv) {
    const char* figures = argc > 1 ? argv[1] : nullptr;
    if (argc > 2) g_objects = std::max(1000, std::atoi(argv[2]));
    auto base = std::filesystem::temp_directory_path() / ("tervalo-select-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(base);
    SYSsetReplaceExpression("____USERINIT_____", "1");
    IOsetOutputHook(&quiet, nullptr);
    SessionRecord* s = PelmarPC_Init((base / "bench.wfl").c_str(), nullptr, 3, 0);
    if (!s || !SYSfindCommand("Select") || !SYSfindCommand("SelectObjectsInPolygon")) {
        std::fprintf(stderr, "cannot start the session with the selection commands\n");
        return 1;
    }
    WorkFile* ctx = s->root;
    double t0 = now();
    DBSegment* seg = DBaddSegment(ctx, 1);
    DBPlan* plan = DBaddPlan(seg, "Bench", 1, 0, 0, 1000, kSide, kSide, base.c_str(), 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(seg, 1);
    DBmodifySegmentSelectability(plan, 1);
    Sequence seq{29};
    for (int i = 0; i < g_objects; ++i) {
        int16_t key = static_cast<int16_t>(i % 100 + 1);
        DBObject* o = DBaddObject(plan, &key, 1);
        double x = seq.next() * kSide, y = seq.next() * kSide, d = 1.0 + 4.0 * seq.next();
        double xyz[15] = {x, y, 0, x + d, y, 0, x + d, y + d, 0, x, y + d, 0, x, y, 0};
        uint8_t codes[5] = {3, 1, 1, 1, 1};
        DBString* str = DBaddString(o, 0, 1, 0);
        DBaddPointsExisting(str, 5, xyz, codes, 0);
        std::string a1 = std::to_string((static_cast<long long>(i) * 7919) % 1000);
        DBaddInfo(o, "a1", a1.c_str(), static_cast<int>(a1.size() + 1), 1);
    }
    // The polygon in a plan of its own segment that takes no part in selections.
    DBSegment* pseg = DBaddSegment(ctx, 2);
    DBPlan* pplan = DBaddPlan(pseg, "Polygon", 1, 0, 0, 1000, kSide, kSide, base.c_str(), 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(pseg, 0);
    DBObject* po = DBaddObject(pplan, nullptr, 0);
    DBString* ring = DBaddString(po, 0, 0, 0);
    double xy[200];
    polygon(xy);
    for (int k = 0; k <= 100; ++k) {
        double p[3] = {xy[2 * (k % 100)], xy[2 * (k % 100) + 1], 0};
        DBaddPointExisting(ring, p, k == 0 ? 3 : 1, 0, 0, 0);
    }
    DBsetOpenSegment(ctx, seg);
    DBsetOpenPlan(ctx, plan);
    double built = now() - t0;
    char ref[32];
    SYSformatObjectRef(ring, ref);

    int nKey = 0, nAttr = 0, nPoly = 0, nPolyFirst = 0;
    double tKey = best(ctx, "Select NEW GRP/1,10 SILENT", nKey);
    // The first asking walks every object (no value index yet); the later ones go through the index.
    double tAttrFirst = 0;
    const std::string condition = "Select NEW CONDITION/O \"#( ( a1 LT 100 ) )\" EQ 1 SILENT";
    double tAttr = best(ctx, condition, nAttr, &tAttrFirst);
    // Of those three the second builds the index: three more through it.
    tAttr = std::min(tAttr, best(ctx, condition, nAttr));
    // The first polygon query builds the object index; the later ones use it.
    double tFirst = now();
    std::string poly = std::string("SelectObjectsInPolygon SEL/IN NEW SILENT SRC/") + ref;
    CR_free(SYSdispatchBefehl(ctx, poly.c_str()));
    tFirst = now() - tFirst;
    nPolyFirst = DBcountSelectedObjects(ctx);
    double tPoly = best(ctx, poly, nPoly);

    // The join: 100,000 point objects (a symbol each, key 1) into 10,000 squares (key 2) of a new work file
    // segment; the objects of the first segment take no part.
    DBmodifySegmentSelectability(seg, 0);
    DBSegment* jseg = DBaddSegment(ctx, 3);
    DBPlan* jplan = DBaddPlan(jseg, "Join", 1, 0, 0, 1000, kSide, kSide, base.c_str(), 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(jseg, 1);
    DBmodifySegmentSelectability(jplan, 1);
    const double cell = kSide / 100;
    for (int k = 0; k < kJoinAreas; ++k) {
        int16_t key = 2;
        DBObject* o = DBaddObject(jplan, &key, 1);
        double x = (k % 100) * cell, y = (k / 100) * cell;
        double xyz[15] = {x, y, 0, x + cell, y, 0, x + cell, y + cell, 0, x, y + cell, 0, x, y, 0};
        uint8_t codes[5] = {3, 1, 1, 1, 1};
        DBaddPointsExisting(DBaddString(o, 0, 1, 1), 5, xyz, codes, 0);
    }
    Sequence jseq{71};
    for (int k = 0; k < kJoinPoints; ++k) {
        int16_t key = 1;
        DBObject* o = DBaddObject(jplan, &key, 1);
        DBaddSymbol(o, 5, jseq.next() * kSide, jseq.next() * kSide, 0, 0, 1);
    }
    DBdeselectAll(ctx);
    CR_free(SYSdispatchBefehl(ctx, "Select ALL SILENT"));
    int selectedForJoin = DBcountSelectedObjects(ctx);
    double tJoin = now();
    CR_free(SYSdispatchBefehl(ctx, "SpatialJoinObjects SrcKey/1 DestKey/2 SILENT"));
    tJoin = now() - tJoin;
    int joinedLeft = 0;
    for (DBObject* o = DBfirstObjectOfPlan(jplan); o; o = DBnextObjectOfPlan(o))
        ++joinedLeft;

    double load[3] = {0, 0, 0};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = -1;
        std::fclose(f);
    }
    std::printf("%d objects built in %.2f s; load %.1f\n", g_objects, built, load[0]);
    std::printf("Select GRP/1,10                 %8.4f s  %7d objects\n", tKey, nKey);
    std::printf("Select CONDITION a1 < 100 first %8.4f s  (every object walked)\n", tAttrFirst);
    std::printf("Select CONDITION a1 < 100       %8.4f s  %7d objects\n", tAttr, nAttr);
    std::printf("SelectObjectsInPolygon (first)  %8.4f s  %7d objects (builds the object index)\n", tFirst,
                nPolyFirst);
    std::printf("SelectObjectsInPolygon          %8.4f s  %7d objects\n", tPoly, nPoly);
    std::printf("SpatialJoinObjects              %8.4f s  %7d selected, %d objects left\n", tJoin,
                selectedForJoin, joinedLeft);
    if (figures) {
        if (std::FILE* f = std::fopen(figures, "w")) {
            std::fprintf(
                f, "objects 0 %d\nkey %.6f %d\nattr %.6f %d\nattrfirst %.6f %d\npoly %.6f %d\njoin %.6f %d\n",
                g_objects, tKey, nKey, tAttr, nAttr, tAttrFirst, nAttr, tPoly, nPoly, tJoin,
                kJoinAreas + kJoinPoints - joinedLeft);
            std::fclose(f);
        }
    }
    std::filesystem::remove_all(base);
    return 0;
}
