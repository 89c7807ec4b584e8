// DBquery and SelectDB over 1,000,000 objects of 20 classes (keys 1 to 20) with 5 attributes each, asking for
// the objects of the keys 1 to 10 whose attribute a1 is below 20 (1 % of the objects). The peer in the same
// run is the same rows in an SQLite table, the same question asked through the sqlite3 shell, without and
// with an index on a1. Prints the best of three runs of each (and each run of ours), and the ratios to the
// indexed SQLite query.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core.h"

namespace {

constexpr int kObjects = 1000000;
constexpr int kClasses = 20;
constexpr int kRuns = 3;

void quiet(void*, int, const char*, std::size_t) {}

double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int a1Of(int i) {
    return static_cast<int>((static_cast<long long>(i) * 7919) % 1000);
}

int lines(const char* text) {
    if (!text || !*text) return 0;
    return 1 + static_cast<int>(std::count(text, text + std::strlen(text), '\n'));
}

// The best wall time of the command, the time of each run, and the number of its result lines.
double timeCommand(WorkFile* ctx, const std::string& line, int& found, double (&each)[kRuns]) {
    double best = 1e9;
    for (int r = 0; r < kRuns; ++r) {
        double t0 = now();
        CommandResult result = SYSdispatchBefehl(ctx, line.c_str());
        each[r] = now() - t0;
        best = std::min(best, each[r]);
        found = CR_isText(result) ? lines(CR_text(result)) : -1;
        CR_free(result);
    }
    return best;
}

// The best "Run Time: real" of the query in the sqlite3 shell, and the count it printed.
double timeSqlite(const std::filesystem::path& db, const std::filesystem::path& dir, const std::string& query,
                  int& found) {
    std::filesystem::path script = dir / "q.sql", out = dir / "q.out";
    {
        std::ofstream s(script);
        s << "SELECT count(*) FROM (" << query << ");\n.output /dev/null\n.timer on\n";
        for (int r = 0; r < kRuns; ++r)
            s << query << ";\n";
    }
    std::string command = "sqlite3 '" + db.string() + "' < '" + script.string() + "' > '" + out.string() + "' 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    std::ifstream in(out);
    std::string line;
    double best = 1e9;
    found = -1;
    while (std::getline(in, line)) {
        double real = 0;
        if (std::sscanf(line.c_str(), "Run Time: real %lf", &real) == 1) best = std::min(best, real);
        else if (found < 0) found = std::atoi(line.c_str());
    }
    return best;
}

} // namespace

int main() {
    auto base = std::filesystem::temp_directory_path() / ("tervalo-query-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(base);
    SYSsetReplaceExpression("____USERINIT_____", "1");
    IOsetOutputHook(&quiet, nullptr);
    SessionRecord* s = PelmarPC_Init((base / "bench.wfl").c_str(), nullptr, 3, 0);
    if (!s || !SYSfindCommand("SelectDB") || !SYSfindCommand("DBquery")) {
        std::fprintf(stderr, "cannot start the session with the data model and SQL libraries\n");
        return 1;
    }
    WorkFile* ctx = s->root;
    DBsetVariableText(ctx, "PLM$TABLES_CLASSES", (base.string() + "/").c_str(), 8);
    std::string model = "ClassInitStructures Bench KEYS Bench\nClassCreate \"\" \"0\" \"\"\n";
    for (int k = 1; k <= kClasses; ++k)
        model += "ClassCreate \"K" + std::to_string(k) + "\" \"" + std::to_string(k) + "\" \"\"\n";
    SYSdispatchBefehlsSequenz(ctx, model.c_str());

    double t0 = now();
    DBSegment* seg = DBaddSegment(ctx, 1);
    DBPlan* plan = DBaddPlan(seg, "Bench", 1, 0, 0, 1000, 1000, 1, base.c_str(), 1, 0, 0, 3, "DBB", 0.001);
    DBmodifySegmentSelectability(seg, 1);
    DBmodifySegmentSelectability(plan, 1);
    std::ofstream csv(base / "rows.csv");
    const char* names[5] = {"a1", "a2", "a3", "a4", "a5"};
    const int kinds[5] = {1, 1, 1, 1, 1};
    for (int i = 0; i < kObjects; ++i) {
        int16_t key = static_cast<int16_t>(i % kClasses + 1);
        DBObject* o = DBaddObject(plan, &key, 1);
        std::string v[5] = {std::to_string(a1Of(i)), "n" + std::to_string(i), std::to_string(i % 97),
                            std::to_string(i % 13), "w" + std::to_string(i % 1009)};
        const void* values[5];
        int lengths[5];
        for (int k = 0; k < 5; ++k) {
            values[k] = v[k].c_str();
            lengths[k] = static_cast<int>(v[k].size() + 1);
        }
        DBaddInfos(o, 5, names, values, lengths, kinds);
        csv << i << ',' << key << ',' << v[0] << ',' << v[1] << ',' << v[2] << ',' << v[3] << ',' << v[4] << '\n';
    }
    csv.close();
    double built = now() - t0;

    std::filesystem::path db = base / "rows.db";
    std::string load = "sqlite3 '" + db.string() + "' \"CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, a1 INTEGER, "
                       "a2 TEXT, a3 INTEGER, a4 INTEGER, a5 TEXT);\" \".mode csv\" \".import '" +
                       (base / "rows.csv").string() + "' t\"";
    if (std::system(load.c_str()) != 0) {
        std::fprintf(stderr, "sqlite3 cannot load the rows\n");
        return 1;
    }
    const std::string question = "SELECT a1, a2 FROM t WHERE k BETWEEN 1 AND 10 AND a1 < 20";

    int nDBquery = 0, nSelectDB = 0, nPlain = 0, nIndexed = 0;
    double runsDBquery[kRuns], runsSelectDB[kRuns];
    double tDBquery = timeCommand(ctx, "DBquery a1,a2 FROM ALL OBJECT KEY 1-10 QTX a1 LT 20", nDBquery, runsDBquery);
    double tSelectDB =
        timeCommand(ctx, "SelectDB a1,a2 FROM ALL 1-10 WHERE \"m_lt($a1 20)\"", nSelectDB, runsSelectDB);
    double tPlain = timeSqlite(db, base, question, nPlain);
    std::string index = "sqlite3 '" + db.string() + "' \"CREATE INDEX ta1 ON t(a1);\"";
    if (std::system(index.c_str()) != 0) return 1;
    double tIndexed = timeSqlite(db, base, question, nIndexed);

    double load3[3] = {0, 0, 0};
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load3[0], &load3[1], &load3[2]) != 3) load3[0] = -1;
        std::fclose(f);
    }
    std::printf("%d objects in %d classes, 5 attributes each, built in %.2f s; load %.1f\n", kObjects, kClasses,
                built, load3[0]);
    // The first run of a query walks every object, the second builds the value index of a1 and answers
    // through it, the third finds it built.
    std::printf("DBquery            %8.4f s  %6d lines  %6.1f x indexed SQLite  (runs %.4f %.4f %.4f s)\n",
                tDBquery, nDBquery, tDBquery / tIndexed, runsDBquery[0], runsDBquery[1], runsDBquery[2]);
    std::printf("SelectDB           %8.4f s  %6d lines  %6.1f x indexed SQLite  (runs %.4f %.4f %.4f s)\n",
                tSelectDB, nSelectDB, tSelectDB / tIndexed, runsSelectDB[0], runsSelectDB[1], runsSelectDB[2]);
    std::printf("sqlite3, no index  %8.4f s  %6d rows\n", tPlain, nPlain);
    std::printf("sqlite3, index a1  %8.4f s  %6d rows\n", tIndexed, nIndexed);
    std::filesystem::remove_all(base);
    return nDBquery == nIndexed && nSelectDB == nIndexed && nPlain == nIndexed ? 0 : 2;
}
