// A synthetic cadastre of 100,000 objects with one string of 10 points each (1,000,000 points): build it in
// memory, walk every point, save it, load it back; and beside it the same rows written and read with plain
// prepared SQLite statements into plain structs, the floor our save and load are measured against.
//
// The work files go to $TERVALO_BENCH_DIR (default /tmp); $TERVALO_BENCH_OBJECTS sets the number of objects.
// `workfile_bench --peak=ours` and `--peak=peer` run one side alone, for the peak resident size of each
// ($TERVALO_BENCH_STEPS=1 prints the resident size after each step of ours).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core.h"

namespace {

constexpr int kPointsPerObject = 10;
// 100,000 objects unless TERVALO_BENCH_OBJECTS says otherwise (the memory per point at other sizes).
const int kObjects = [] {
    // An unset variable, text that is no number, zero and negative values all end in the default
    // of 100,000. The value is fixed before main runs, so the variable has to be set when the
    // process starts.
    const char* n = std::getenv("TERVALO_BENCH_OBJECTS");
    int v = n ? std::atoi(n) : 0;
    return v > 0 ? v : 100000;
}();

std::string benchDir() {
    const char* d = std::getenv("TERVALO_BENCH_DIR");
    // A variable that is set but empty counts as unset; otherwise the files would land in the root
    // folder.
    return d && *d ? d : "/tmp";
}
// The process id keeps parallel runs apart, and within one process each call gives the same path,
// so the benchmarks and the cleanup in main find the same file without passing it on.
std::string ourPath() {
    return benchDir() + "/tervalo-bench-" + std::to_string(getpid()) + ".twf";
}
std::string rawPath() {
    return benchDir() + "/tervalo-bench-raw-" + std::to_string(getpid()) + ".db";
}

// The second number in statm is the count of resident pages; the first is read only to get past
// it. With pages of 4096 bytes, 25,600 resident pages give 104,857,600 bytes. The answer is 0
// where the file cannot be read.
std::size_t residentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Objects stand 25 apart in rows of 1000, and a string is 9 * 2.5 = 22.5 long, so neighbours in a
// row do not overlap. Object 1002, point 3 has x = 3500000 + 50 + 7.5 = 3500057.5.
double coordX(int object, int k) {
    return 3500000.0 + (object % 1000) * 25.0 + k * 2.5;
}
// Odd points lie 3 higher than even ones, so a string zigzags and its top is already reached at
// point 1. Object 1002, point 3 has y = 5700000 + 25 + 3 = 5700028.
double coordY(int object, int k) {
    return 5700000.0 + (object / 1000) * 25.0 + (k % 2) * 3.0;
}

// Builds the cadastre into a fresh work file; answers the root.
WorkFile* buildCadastre(const std::string& path) {
    // DBopenWorkfile loads a file that exists, as BM_LoadWorkFile uses it, so an old one has to go
    // for the cadastre to start empty.
    std::remove(path.c_str());
    WorkFile* wf = DBopenWorkfile(path.c_str());
    DBSegment* seg = DBaddSegment(wf, 1);
    DBPlan* plan = DBaddPlan(seg, "Kataster", 1, 0, 0, 1000, 1, 1, "", 1, 0, 0, 3, "DBB", 0.001);
    for (int i = 0; i < kObjects; ++i) {
        // The first key runs from 100 to 139 and then repeats. rawWrite builds the same pair, and
        // a change here has to be made there too, or the two sides no longer store the same rows.
        int16_t keys[2] = {static_cast<int16_t>(100 + i % 40), 7};
        DBObject* o = DBaddObject(plan, keys, 2);
        DBString* s = DBaddString(o, 0, 11, i % 3 == 0 ? 5 : 0);
        for (int k = 0; k < kPointsPerObject; ++k) {
            double xyz[3] = {coordX(i, k), coordY(i, k), 0};
            // The first point of a string gets 3 and the others 1; rawWrite puts the same values
            // into byte 27 of its point records.
            DBaddPointExisting(s, xyz, k ? 1 : 3, 0, 0, 0);
        }
    }
    return wf;
}

// The cadastre that the walk, save and load benchmarks work on, built once, with the memory it
// took per point. The root stays open until main closes it.
struct Shared {
    WorkFile* wf = nullptr;
    double bytesPerPoint = 0;
};
Shared& shared() {
    static Shared s;
    if (!s.wf) {
        std::size_t before = residentBytes();
        s.wf = buildCadastre(ourPath());
        std::size_t after = residentBytes();
        // Growth of the resident size divided by the points: 100,000,000 bytes more for 1,000,000
        // points would give 100.
        s.bytesPerPoint = static_cast<double>(after - before) / (kObjects * kPointsPerObject);
    }
    return s;
}

void BM_BuildInMemory(benchmark::State& state) {
    // A path of its own, because the shared cadastre is still open on ourPath() and buildCadastre
    // deletes the file it is given.
    std::string path = benchDir() + "/tervalo-bench-build-" + std::to_string(getpid()) + ".twf";
    for (auto _ : state) {
        WorkFile* wf = buildCadastre(path);
        benchmark::DoNotOptimize(wf);
        // Closing is kept out of the measured time, so an iteration covers removing the old file,
        // opening the new one and adding the objects.
        state.PauseTiming();
        DBcloseWorkfile(wf);
        state.ResumeTiming();
    }
    state.counters["points"] = kObjects * kPointsPerObject;
    state.counters["bytes_per_point"] = shared().bytesPerPoint;
}

void BM_WalkEveryPoint(benchmark::State& state) {
    WorkFile* wf = shared().wf;
    for (auto _ : state) {
        double sum = 0;
        long n = 0;
        for (DBSegment* s = DBfirstSegment(wf); s; s = DBnextSegment(s))
            for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
                for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                    for (DBString* e = DBfirstStringElementOfObject(o); e; e = DBnextStringElementOfObject(e))
                        for (DBPoint* q = DBfirstPointOfString(e); q; q = DBnextPointOfString(q)) {
                            PointSettings ps;
                            DBreturnPointSettings(q, &ps);
                            sum += ps.x;
                            ++n;
                        }
        // Summing x and handing the sum over keeps the compiler from dropping the reads. The count
        // then proves that the walk reached all the points, so a faster walk cannot come from
        // skipping some.
        benchmark::DoNotOptimize(sum);
        if (n != kObjects * kPointsPerObject) state.SkipWithError("point count");
    }
}

void BM_SaveWorkFile(benchmark::State& state) {
    WorkFile* wf = shared().wf;
    for (auto _ : state)
        if (DBsaveWorkfile(wf) != 0) state.SkipWithError("save failed");
}

void BM_LoadWorkFile(benchmark::State& state) {
    WorkFile* wf = shared().wf;
    // Saving here makes the file complete even when a filter leaves BM_SaveWorkFile out.
    if (DBsaveWorkfile(wf) != 0) state.SkipWithError("save failed");
    // A copy of the saved file: the session holds its own file, and a second root on it would work read-only.
    std::string path = benchDir() + "/tervalo-bench-load-" + std::to_string(getpid()) + ".twf";
    std::filesystem::copy_file(ourPath(), path, std::filesystem::copy_options::overwrite_existing);
    for (auto _ : state) {
        WorkFile* loaded = DBopenWorkfile(path.c_str());
        if (!loaded) state.SkipWithError("load failed");
        // Only the opening is measured; releasing the loaded tree happens while the clock stands
        // still.
        state.PauseTiming();
        DBcloseWorkfile(loaded);
        state.ResumeTiming();
    }
    std::remove(path.c_str());
}

// ---- Plain SQLite with the same schema and the same rows ----
constexpr const char* kRawSchema =
    "CREATE TABLE tervalo_plans(id INTEGER PRIMARY KEY, segment INTEGER, name TEXT);"
    "CREATE TABLE tervalo_objects(id INTEGER PRIMARY KEY, plan INTEGER, id_first INTEGER, id_second INTEGER,"
    " flag_word INTEGER, extent_kind INTEGER, xmin REAL, ymin REAL, xmax REAL, ymax REAL, sys_flags INTEGER,"
    " keys BLOB);"
    "CREATE TABLE tervalo_elements(id INTEGER PRIMARY KEY, object INTEGER, kind INTEGER, sys_flags INTEGER,"
    " id_first INTEGER, id_second INTEGER, fields BLOB, points BLOB);";

// A point as the peer holds it in memory. The stored record has the same fields packed into 38
// bytes, while the compiler usually pads this struct to 40, so rawRead copies field by field and
// never the whole struct.
struct RawPoint {
    double x, y, z;
    int16_t dimension;
    uint8_t pointClass, linkCode;
    int16_t symbol;
    uint32_t idFirst, idSecond;
};
// One object row with its keys; the points are filled in later, from the second query of rawRead.
struct RawObject {
    int64_t id;
    uint32_t idFirst, idSecond;
    double xmin, ymin, xmax, ymax;
    std::vector<int16_t> keys;
    std::vector<RawPoint> points;
};

// The rows written with plain prepared statements, then the file synced.
void rawWrite(const std::string& path) {
    // A record is three doubles (24 bytes), dimension (2), class and link code (1 each), symbol
    // (2) and two ids (4 each), 38 in all. The buffer of 380 bytes is refilled for each object.
    std::vector<uint8_t> pts(kPointsPerObject * 38);
    std::remove(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    // One transaction holds all the rows, as a commit for each insert would dominate the time.
    // SQLite itself neither journals nor syncs here; the fsync at the end does that once.
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, kRawSchema, nullptr, nullptr, nullptr);
    sqlite3_exec(db, "INSERT INTO tervalo_plans VALUES(1, 1, 'Kataster')", nullptr, nullptr, nullptr);
    sqlite3_stmt *obj = nullptr, *elem = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO tervalo_objects VALUES(?,?,?,?,?,?,?,?,?,?,?,?)", -1, &obj, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO tervalo_elements VALUES(?,?,?,?,?,?,?,?)", -1, &elem, nullptr);
    for (int i = 0; i < kObjects; ++i) {
        int16_t keys[2] = {static_cast<int16_t>(100 + i % 40), 7};
        // Ids count from 1 without gaps. rawRead depends on this when it turns an object id into a
        // vector index.
        sqlite3_bind_int64(obj, 1, i + 1);
        sqlite3_bind_int64(obj, 2, 1);
        sqlite3_bind_int64(obj, 3, 0);
        sqlite3_bind_int64(obj, 4, i + 1);
        sqlite3_bind_int64(obj, 5, 1);
        sqlite3_bind_int64(obj, 6, 0);
        // The box follows from the shape of the string: x grows from the first point to the last,
        // and y has its low at point 0 and its high at point 1. For object 0 that is 3500000 to
        // 3500022.5 and 5700000 to 5700003.
        sqlite3_bind_double(obj, 7, coordX(i, 0));
        sqlite3_bind_double(obj, 8, coordY(i, 0));
        sqlite3_bind_double(obj, 9, coordX(i, kPointsPerObject - 1));
        sqlite3_bind_double(obj, 10, coordY(i, 1));
        sqlite3_bind_int64(obj, 11, 0);
        // SQLITE_STATIC means SQLite does not copy the bytes, so keys must stay alive and
        // unchanged until the step below has run. The same holds for fields and pts.
        sqlite3_bind_blob(obj, 12, keys, sizeof keys, SQLITE_STATIC);
        sqlite3_step(obj);
        // A statement has to be reset before it can run again. The old bindings survive the reset,
        // but each one is bound anew for the next object.
        sqlite3_reset(obj);
        uint8_t* q = pts.data();
        for (int k = 0; k < kPointsPerObject; ++k, q += 38) {
            double x = coordX(i, k), y = coordY(i, k), z = 0;
            std::memcpy(q, &x, 8), std::memcpy(q + 8, &y, 8), std::memcpy(q + 16, &z, 8);
            // The tail of 14 bytes is cleared first and the link code set afterwards; the other
            // way round the code would be wiped out.
            std::memset(q + 24, 0, 14);
            q[27] = k ? 1 : 3;
        }
        // Bytes 2 and 4 carry the values that buildCadastre hands to DBaddString: 11, and 5 for
        // every third object.
        uint8_t fields[9] = {0, 0, 11, 0, static_cast<uint8_t>(i % 3 == 0 ? 5 : 0), 0, 0, 0, 0};
        sqlite3_bind_int64(elem, 1, i + 1);
        sqlite3_bind_int64(elem, 2, i + 1);
        sqlite3_bind_int64(elem, 3, 8);
        sqlite3_bind_int64(elem, 4, 0);
        sqlite3_bind_int64(elem, 5, 0);
        sqlite3_bind_int64(elem, 6, 0);
        sqlite3_bind_blob(elem, 7, fields, sizeof fields, SQLITE_STATIC);
        sqlite3_bind_blob(elem, 8, pts.data(), static_cast<int>(pts.size()), SQLITE_STATIC);
        sqlite3_step(elem);
        sqlite3_reset(elem);
    }
    // Both statements are finalized before the close, because sqlite3_close refuses to close a
    // connection that still has open statements.
    sqlite3_finalize(obj);
    sqlite3_finalize(elem);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // The same durability as the work file's save: the data on disk before the file counts.
    int fd = open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Each iteration deletes the file and writes it afresh. The last one stays in place as the input
// of BM_RawSqliteRead.
void BM_RawSqliteWrite(benchmark::State& state) {
    std::string path = rawPath();
    for (auto _ : state)
        rawWrite(path);
}

// Every row read back into plain structs; answers the number of points read.
long rawRead(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::vector<RawObject> objects;
    objects.reserve(kObjects);
    sqlite3_stmt* st = nullptr;
    // The order by id puts the object with id n at index n - 1, which the second query relies on.
    sqlite3_prepare_v2(db,
                       "SELECT id, id_first, id_second, xmin, ymin, xmax, ymax, keys FROM tervalo_objects"
                       " ORDER BY id",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        RawObject o;
        o.id = sqlite3_column_int64(st, 0);
        o.idFirst = static_cast<uint32_t>(sqlite3_column_int64(st, 1));
        o.idSecond = static_cast<uint32_t>(sqlite3_column_int64(st, 2));
        o.xmin = sqlite3_column_double(st, 3), o.ymin = sqlite3_column_double(st, 4);
        o.xmax = sqlite3_column_double(st, 5), o.ymax = sqlite3_column_double(st, 6);
        auto* k = static_cast<const int16_t*>(sqlite3_column_blob(st, 7));
        // The blob pointer is valid only until the next step, so the keys are copied out. The size
        // is in bytes: 4 bytes make 2 keys.
        o.keys.assign(k, k + sqlite3_column_bytes(st, 7) / 2);
        objects.push_back(std::move(o));
    }
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT object, fields, points FROM tervalo_elements ORDER BY id", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Object id 1 is index 0. The points go straight to their object without a search.
        RawObject& o = objects[static_cast<std::size_t>(sqlite3_column_int64(st, 0) - 1)];
        auto* q = static_cast<const uint8_t*>(sqlite3_column_blob(st, 2));
        int n = sqlite3_column_bytes(st, 2) / 38;
        o.points.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i, q += 38) {
            RawPoint& p = o.points[static_cast<std::size_t>(i)];
            // Fields such as the first id at offset 30 are not aligned for their type, so memcpy
            // is used instead of reading through a cast pointer.
            std::memcpy(&p.x, q, 8), std::memcpy(&p.y, q + 8, 8), std::memcpy(&p.z, q + 16, 8);
            std::memcpy(&p.dimension, q + 24, 2);
            p.pointClass = q[26], p.linkCode = q[27];
            std::memcpy(&p.symbol, q + 28, 2), std::memcpy(&p.idFirst, q + 30, 4),
                std::memcpy(&p.idSecond, q + 34, 4);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Counted from the finished structs and not while reading, so the result shows what was really
    // kept; peakRun compares it with the expected number.
    long n = 0;
    for (const RawObject& o : objects)
        n += static_cast<long>(o.points.size());
    return n;
}

void BM_RawSqliteRead(benchmark::State& state) {
    std::string path = rawPath();
    for (auto _ : state)
        benchmark::DoNotOptimize(rawRead(path));
}

} // namespace

// The iteration counts are fixed, so the library does not search for a number by itself. The order
// matters too: BM_RawSqliteWrite has to come before BM_RawSqliteRead, which reads its file.
BENCHMARK(BM_BuildInMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WalkEveryPoint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SaveWorkFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawSqliteWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadWorkFile)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RawSqliteRead)->Unit(benchmark::kMillisecond)->Iterations(5);

// One life cycle of the cadastre in a process of its own, for its peak resident size beside the peer's
// (bench/alternate.py): "ours" builds the work file, saves and closes it, loads it again and walks every
// point; "peer" writes the same rows with plain SQLite and reads them back into plain structs.
int peakRun(const std::string& which) {
    long points = 0;
    // Prints the current resident size (VmRSS) and the highest so far (VmHWM), which never falls,
    // so a step shows there only if it sets a new peak. The lines read keep their own line break,
    // hence none in the format.
    auto mark = [](const char* what) {
        if (!std::getenv("TERVALO_BENCH_STEPS")) return;
        char line[256];
        FILE* f = std::fopen("/proc/self/status", "r");
        while (f && std::fgets(line, sizeof line, f))
            if (!std::strncmp(line, "VmRSS", 5) || !std::strncmp(line, "VmHWM", 5))
                std::fprintf(stderr, "%s %s", what, line);
        if (f) std::fclose(f);
    };
    mark("start");
    if (which == "ours") {
        std::string path = ourPath();
        WorkFile* wf = buildCadastre(path);
        if (!wf || DBsaveWorkfile(wf) != 0) {
            std::fprintf(stderr, "the work file could not be built and saved\n");
            return 1;
        }
        mark("saved");
        // The first tree is released before the file is opened again, so the two are never in
        // memory together and the peak is that of one cadastre.
        DBcloseWorkfile(wf);
        mark("closed");
        wf = DBopenWorkfile(path.c_str());
        mark("loaded");
        if (!wf) {
            std::fprintf(stderr, "the saved work file could not be loaded\n");
            return 1;
        }
        for (DBSegment* s = DBfirstSegment(wf); s; s = DBnextSegment(s))
            for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
                for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                    for (DBString* e = DBfirstStringElementOfObject(o); e; e = DBnextStringElementOfObject(e))
                        for (DBPoint* q = DBfirstPointOfString(e); q; q = DBnextPointOfString(q))
                            ++points;
        DBcloseWorkfile(wf);
        std::remove(path.c_str());
    } else if (which == "peer") {
        rawWrite(rawPath());
        points = rawRead(rawPath());
        std::remove(rawPath().c_str());
    } else {
        std::fprintf(stderr, "usage: workfile_bench --peak=ours|peer\n");
        return 1;
    }
    std::printf("%s: %ld points %s\n", which.c_str(), points,
                which == "ours" ? "built, saved, loaded and walked" : "written and read back");
    // A wrong number of points makes the exit status 1, so a calling script notices a side that
    // lost data. The cast widens the product before it is formed.
    return points == static_cast<long>(kObjects) * kPointsPerObject ? 0 : 1;
}

int main(int argc, char** argv) {
    // Handled before anything else: the option is not one of the benchmark library's, and shared()
    // would build a cadastre that counts towards the peak of either side.
    if (argc == 2 && std::strncmp(argv[1], "--peak=", 7) == 0) return peakRun(argv[1] + 7);
    benchmark::Initialize(&argc, argv);
    // The resident memory per point is measured on a fresh process, before any other work file.
    shared();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // This returns the cadastre built above and builds nothing new. The root is closed before its
    // file is deleted.
    Shared& s = shared();
    if (s.wf) DBcloseWorkfile(s.wf);
    std::remove(ourPath().c_str());
    std::remove(rawPath().c_str());
    return 0;
}
