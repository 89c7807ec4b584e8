// The extent index of register tables (see pv_index.h).
//
// A table's index is built from one pass over its rows and kept while the file keeps its identity, size and
// modification time. A file changed less than two seconds before the index was built may change again within
// the same time stamp, so its index is used only for that listing and built anew for the next one. The few
// indexes kept are shared by all threads under one lock.
#include "pv_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <list>
#include <memory>
#include <mutex>

#include "extdb.h"

namespace pvconv {
namespace {

// Narrows an area listing to the register rows that can matter, by filing each row's box in a
// uniform grid. candidateRows looks up or builds the index through indexOf, starts from the
// `always` rows and adds those whose cells the area touches and whose extent overlaps it. The lock
// covers lookup and build only; a finished index is not changed again, so callers read it through
// their shared pointer without the lock. When the index cannot be had, the answer is false and the
// caller reads the whole table.
struct Row {
    long index;
    // Both boxes are ordered xmin, ymin, xmax, ymax.
    double plan[4], sheet[4];
};

struct Index {
    std::string file;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    bool settled = false; // the file was older than two seconds when it was read
    long count = 0;
    std::vector<Row> rows;
    std::vector<long> always; // rows with a coordinate system, or too large for the grid
    double x0 = 0, y0 = 0, cellW = 1, cellH = 1;
    int columns = 0, lines = 0;
    // A cell sits at line * columns + column; a row is entered in each cell its box touches.
    std::vector<std::vector<std::size_t>> cells; // positions in `rows`
};

constexpr std::size_t kKept = 8;
// A row over 8 by 8 cells (64) still goes into the grid, one over 5 by 13 (65) into `always`.
constexpr long kMaxCellsPerRow = 64;
std::mutex g_lock;
std::list<std::shared_ptr<Index>> g_indexes; // most recently used first

bool sameFile(const Index& x, const struct stat& st) {
    return x.device == st.st_dev && x.inode == st.st_ino && x.size == st.st_size &&
           x.modified.tv_sec == st.st_mtim.tv_sec && x.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// Rows are filed under this joint box because the flags of a later listing decide which extent
// counts; one index then serves listings with different flags.
void unionBox(const Row& r, double b[4]) {
    b[0] = std::min(r.plan[0], r.sheet[0]);
    b[1] = std::min(r.plan[1], r.sheet[1]);
    b[2] = std::max(r.plan[2], r.sheet[2]);
    b[3] = std::max(r.plan[3], r.sheet[3]);
}

bool finiteBox(const double b[4]) {
    return std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]);
}

std::shared_ptr<Index> build(const std::string& file, const struct stat& st, ExtdbTable* table) {
    auto x = std::make_shared<Index>();
    x->file = file;
    x->device = st.st_dev;
    x->inode = st.st_ino;
    x->size = st.st_size;
    x->modified = st.st_mtim;
    // Whole seconds are compared, so a difference of 3 counts as settled and 2 does not.
    x->settled = std::time(nullptr) - st.st_mtim.tv_sec > 2;
    x->count = EXTDBcountDatasets(table);
    static const char* planColumns[4] = {"MINXUL", "MINYUL", "MAXXOR", "MAXYOR"};
    static const char* sheetColumns[4] = {"XUL", "YUL", "XOR", "YOR"};
    double bx0 = HUGE_VAL, by0 = HUGE_VAL, bx1 = -HUGE_VAL, by1 = -HUGE_VAL;
    for (long i = 0; i < x->count; ++i) {
        ExtdbRow* row = EXTDBgetDataset(table, i);
        if (!row) return nullptr;
        bool deleted = EXTDBdatasetIsDeleted(row) != 0;
        Row r{i, {}, {}};
        for (int k = 0; k < 4; ++k) {
            r.plan[k] = EXTDBgetDoubleByName(row, planColumns[k]);
            r.sheet[k] = EXTDBgetDoubleByName(row, sheetColumns[k]);
        }
        char crs[64] = "";
        EXTDBgetFieldByName(row, "CRS", crs, sizeof crs);
        // The values are copied out by now, so the row is released before a `continue` below can
        // skip it.
        EXTDBdisposeDataset(row);
        if (deleted) continue; // a listing never reports a deleted row
        bool hasCrs = false;
        for (const char* p = crs; *p; ++p)
            if (*p != ' ') hasCrs = true;
        double b[4];
        unionBox(r, b);
        if (hasCrs || !finiteBox(b)) {
            x->always.push_back(i);
            continue;
        }
        bx0 = std::min(bx0, b[0]);
        by0 = std::min(by0, b[1]);
        bx1 = std::max(bx1, b[2]);
        by1 = std::max(by1, b[3]);
        x->rows.push_back(r);
    }
    if (x->rows.empty()) return x;
    // Aims at about two rows a cell: 200 rows give a side of 10 and so 100 cells.
    int side = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(x->rows.size()) / 2)));
    x->columns = x->lines = side;
    x->x0 = bx0;
    x->y0 = by0;
    // Boxes without any width in total would give a cell width of 0 and a division by zero below;
    // 1 puts them in column 0.
    x->cellW = bx1 > bx0 ? (bx1 - bx0) / side : 1;
    x->cellH = by1 > by0 ? (by1 - by0) / side : 1;
    x->cells.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), {});
    std::vector<Row> kept;
    for (const Row& r : x->rows) {
        double b[4];
        unionBox(r, b);
        auto col = [&](double v) {
            // The largest x divides to `side` itself, one past the last column, hence the clamp.
            return std::clamp(static_cast<int>((v - x->x0) / x->cellW), 0, side - 1);
        };
        auto line = [&](double v) {
            return std::clamp(static_cast<int>((v - x->y0) / x->cellH), 0, side - 1);
        };
        int c0 = col(b[0]), c1 = col(b[2]), l0 = line(b[1]), l1 = line(b[3]);
        if (static_cast<long>(c1 - c0 + 1) * (l1 - l0 + 1) > kMaxCellsPerRow) {
            x->always.push_back(r.index);
            continue;
        }
        // kept.size() is the position the row takes when it is pushed below; positions in x->rows
        // would shift once the large rows drop out.
        for (int c = c0; c <= c1; ++c)
            for (int l = l0; l <= l1; ++l)
                x->cells[static_cast<std::size_t>(l) * side + c].push_back(kept.size());
        kept.push_back(r);
    }
    x->rows.swap(kept);
    return x;
}

std::shared_ptr<Index> indexOf(const std::string& file, ExtdbTable* table) {
    struct stat st {};
    // Taken before the rows are read, so a change during the build can show as a different stamp
    // at the next lookup.
    if (::stat(file.c_str(), &st) != 0) return nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto it = g_indexes.begin(); it != g_indexes.end(); ++it) {
        if ((*it)->file != file) continue;
        if ((*it)->settled && sameFile(**it, st) && (*it)->count == EXTDBcountDatasets(table)) {
            g_indexes.splice(g_indexes.begin(), g_indexes, it);
            return g_indexes.front();
        }
        // Threads still reading the stale index hold their own shared pointer to it.
        g_indexes.erase(it);
        break;
    }
    std::shared_ptr<Index> x = build(file, st, table);
    if (!x) return nullptr;
    g_indexes.push_front(x);
    if (g_indexes.size() > kKept) g_indexes.pop_back();
    return x;
}

} // namespace

bool candidateRows(const std::string& tableFile, ExtdbTable* table, int flags, const PvArea& area,
                   std::vector<long>& rows) {
    rows.clear();
    char resolved[CORE_PATH_MAX];
    if (SYSresolvePath(tableFile.c_str(), resolved, sizeof resolved, 1) != 0) return false;
    std::shared_ptr<Index> x;
    try {
        x = indexOf(resolved, table);
    } catch (...) {
        return false;
    }
    if (!x) return false;
    // Taken unfiltered: rowSettings applies the area test to them again.
    rows = x->always;
    if (!x->rows.empty()) {
        auto col = [&](double v) {
            return std::clamp(static_cast<int>(std::floor((v - x->x0) / x->cellW)), 0, x->columns - 1);
        };
        auto line = [&](double v) {
            return std::clamp(static_cast<int>(std::floor((v - x->y0) / x->cellH)), 0, x->lines - 1);
        };
        int c0 = col(area.xmin), c1 = col(area.xmax), l0 = line(area.ymin), l1 = line(area.ymax);
        for (int c = c0; c <= c1; ++c)
            for (int l = l0; l <= l1; ++l)
                for (std::size_t k : x->cells[static_cast<std::size_t>(l) * x->columns + c]) {
                    const Row& r = x->rows[k];
                    // The extent the listing takes for the row, as rowSettings forms it.
                    const double* e = r.plan;
                    double both[4];
                    // Must pick the same extent as rowSettings; a row dropped here never reaches
                    // its test.
                    if ((flags & 0x108) == 0x108) {
                        unionBox(r, both);
                        e = both;
                    } else if ((flags & 8) || (r.plan[0] == r.plan[2] && r.plan[0] == 0)) {
                        e = r.sheet;
                    }
                    if (overlaps(area, e[0], e[1], e[2], e[3])) rows.push_back(r.index);
                }
    }
    // A row lying in several cells was added once for each; listRows also relies on ascending
    // order when it stops at the first row past the count.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return true;
}

} // namespace pvconv
