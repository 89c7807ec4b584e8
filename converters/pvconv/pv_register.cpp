// The register as "PV" reads it: the layer of a folder, and the listing of a layer's plans from its table
// "GDVdefault.dbf", through its sub-registers and from the index map of an index layer.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "extdb.h"
#include "pv_index.h"
#include "pv_plugin.h"
#include "support/conv/conv.h"

namespace pvconv {

// Finds the register layer of a folder and reports the plans of a layer through a callback. A
// listing enters at pv_enumeratePlans, which turns the range record into a PvArea; the folder is
// then cut out of the path, and enumerateLayer chooses by the layer's kind letter between index
// map, sub-registers and plain rows. Sub-registers go back through the converter's enumerate slot,
// with prefixCallback wrapped around the caller's callback. A callback result of 1 stops the
// listing and is handed up through the levels. The folders being walked are kept per thread, the
// index maps are shared under a lock.
std::string folderText(const std::string& path) {
    std::string f = path;
    for (char& c : f)
        if (c == '\\' || c == '|') c = '/';
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}

std::string folderRegister(const std::string& folder) {
    return folderText(folder) + "GDVdefault";
}

// Asks the folder's own register first. Failing that, only a folder whose last name is all digits
// is tried as a layer number; others answer 424.
int layerOfFolder(WorkFile* ctx, const std::string& folder, GdvLayer& layer) {
    std::memset(&layer, 0, sizeof layer);
    if (DBgdvReturnLayer(ctx, 0, &layer, 3, folderRegister(folder).c_str()) == 0) return 0;
    // A folder named by its number stands for that layer of the open register; any other folder without a
    // register of its own is no layer at all.
    std::string f = folderText(folder);
    // Starts the search before the trailing slash: in "a/12/" it finds position 1, and the rest
    // "12/" then loses its slash and leaves "12".
    std::size_t start = f.find_last_of('/', f.size() >= 2 ? f.size() - 2 : 0);
    std::string last = f.substr(start == std::string::npos ? 0 : start + 1);
    if (!last.empty()) last.pop_back();
    if (last.empty() || last.find_first_not_of("0123456789") != std::string::npos) return 424;
    return layerOfNumber(ctx, conv_gdvDefaultLayer(f.c_str(), nullptr, ctx, nullptr), layer);
}

int layerOfNumber(WorkFile* ctx, int number, GdvLayer& layer) {
    std::memset(&layer, 0, sizeof layer);
    return DBgdvReturnLayer(ctx, number, &layer, 1, nullptr);
}

const ConverterDescriptor* storedFormat(WorkFile* ctx, const GdvLayer& layer) {
    return plan_findConverter(DBgetConvertProcedures(ctx, nullptr), layer.loader);
}

bool isPvFormat(const char* name) {
    return name && SYSstrcasecmp(name, "PV") == 0;
}

// Boxes that only touch do overlap: an area up to x 10 meets a box starting at 10. A coordinate
// that is not a number fails its comparison and so does not exclude the box.
bool overlaps(const PvArea& a, double xmin, double ymin, double xmax, double ymax) {
    return !(xmax < a.xmin || xmin > a.xmax || ymax < a.ymin || ymin > a.ymax);
}

// Splits at both separators and checks each step, so "a/../b" fails while "a..b" passes. An empty
// step, as in "a//b" or after a final slash, is accepted.
bool isRelativeSubPath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'))
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "." || part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

namespace {

constexpr int kMaxDepth = 32;

// The folders of the listing in progress on this thread, outermost first: a register that names itself or one
// above it is not listed again.
thread_local std::vector<std::string> t_walk;

// Enters a folder for the lifetime of the object. `entered` stays false when the folder is already
// on the walk or 32 are open, and then the destructor removes nothing.
struct WalkStep {
    bool entered = false;
    explicit WalkStep(const std::string& folder) {
        std::error_code ec;
        // Canonical paths are compared, so a folder reached by another spelling or a link is
        // recognised; the plain text serves when that fails.
        std::string key = std::filesystem::weakly_canonical(folder.empty() ? "." : folder, ec).string();
        if (ec) key = folder;
        if (t_walk.size() >= kMaxDepth) return;
        for (const std::string& k : t_walk)
            if (k == key) return;
        t_walk.push_back(key);
        entered = true;
    }
    ~WalkStep() {
        if (entered) t_walk.pop_back();
    }
    WalkStep(const WalkStep&) = delete;
    WalkStep& operator=(const WalkStep&) = delete;
};

// Callers test names for being empty, so a field holding nothing but blanks must not come back as
// a single blank.
std::string field(const ExtdbRow* row, const char* name) {
    char buffer[512] = "";
    EXTDBgetFieldByName(row, name, buffer, sizeof buffer);
    conv_trimRight(buffer);
    if (buffer[0] == ' ' && buffer[1] == 0) buffer[0] = 0;
    return buffer;
}

bool isAbsoluteName(const std::string& name) {
    return !name.empty() && (name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':'));
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// One listing's request, passed by reference through the steps. `layer` is filled after the table
// is open, and a null `area` means that no row is left out.
struct Listing {
    WorkFile* ctx;
    EnumerateCallback callback;
    void* userData;
    std::string folder; // with "/"
    int flags;
    const PvArea* area;
    GdvLayer layer;
};

// Fills the settings of a register row; false when the area leaves it out.
bool rowSettings(const Listing& l, const ExtdbRow* row, PlanSettings& ps) {
    std::memset(&ps, 0, sizeof ps);
    std::string name = field(row, "NAME");
    SYSstrlcpy(ps.name, name.c_str(), sizeof ps.name);
    std::string dir = l.folder;
    if ((l.flags & 0x40) && !dir.empty()) dir.back() = '|';
    SYSstrlcpy(ps.directory, dir.c_str(), sizeof ps.directory);
    SYSstrlcpy(ps.format, l.layer.loader, sizeof ps.format);
    double plan[4], sheet[4];
    static const char* planColumns[4] = {"MINXUL", "MINYUL", "MAXXOR", "MAXYOR"};
    static const char* sheetColumns[4] = {"XUL", "YUL", "XOR", "YOR"};
    for (int i = 0; i < 4; ++i) {
        plan[i] = EXTDBgetDoubleByName(row, planColumns[i]);
        sheet[i] = EXTDBgetDoubleByName(row, sheetColumns[i]);
    }
    const double* e = plan;
    double both[4];
    // Both bits together take the box around the two extents, 8 alone the sheet extent. Otherwise
    // the plan extent counts, unless its x range is 0 to 0. candidateRows repeats this choice and
    // must be changed with it.
    if ((l.flags & 0x108) == 0x108) {
        both[0] = std::min(plan[0], sheet[0]);
        both[1] = std::min(plan[1], sheet[1]);
        both[2] = std::max(plan[2], sheet[2]);
        both[3] = std::max(plan[3], sheet[3]);
        e = both;
    } else if ((l.flags & 8) || (plan[0] == plan[2] && plan[0] == 0)) {
        e = sheet;
    }
    ps.xmin = e[0];
    ps.ymin = e[1];
    ps.xmax = e[2];
    ps.ymax = e[3];
    ps.objectCount = static_cast<int32_t>(EXTDBgetDoubleByName(row, "OBJCNT"));
    ps.version = static_cast<int16_t>(EXTDBgetDoubleByName(row, "VERSION"));
    ps.scale = l.layer.scale;
    ps.resolution = l.layer.resolution;
    SYSstrlcpy(ps.crs, field(row, "CRS").c_str(), sizeof ps.crs);
    if (l.area && (l.area->on & 1) && !ps.crs[0] && !overlaps(*l.area, ps.xmin, ps.ymin, ps.xmax, ps.ymax))
        return false;
    if (getEcho(l.ctx) & ECHO_VERBOSE)
        SYSmessageEx(l.ctx, "Planverwaltung", 11, MSG_REPORT, nullptr, ps.name, ps.xmin, ps.ymin, ps.xmax,
                     ps.ymax);
    return true;
}

// Builds the file path before it appends anything to the name: with flag 4 and a lock held by user
// u, "p1" becomes "p1|u". For the same reason it runs after the sub-register test in listRows.
void lockState(const Listing& l, PlanSettings& ps) {
    std::string file = l.folder + ps.name + "." + l.layer.loader;
    LockRecord info{};
    if (!exists(file) || !SYSgetLockStatus(l.ctx, file.c_str(), &info)) return;
    ps.flags |= 0x08;
    if (l.flags & 4) {
        std::string n = std::string(ps.name) + "|" + info.user;
        SYSstrlcpy(ps.name, n.c_str(), sizeof ps.name);
    }
    if (l.flags & 0x80) {
        std::string f = std::string(ps.format) + "|" + info.workFile + "|" + info.time + "|" + info.mode +
                        "|" + info.kind;
        SYSstrlcpy(ps.format, f.c_str(), sizeof ps.format);
    }
}

// 1 when the callback asked to stop.
int report(const Listing& l, PlanSettings& ps) {
    if (getEcho(l.ctx) & ECHO_VERBOSE)
        SYSmessageEx(l.ctx, "Planverwaltung", 12, MSG_REPORT, nullptr, ps.name);
    return l.callback(&ps, l.userData, l.ctx) == 1 ? 1 : 0;
}

// The folder a sub-register row names, with "/"; empty when it names none that may be listed.
std::string subRegister(const Listing& l, const std::string& name) {
    std::string path;
    // An absolute name is taken as it stands, a relative one only if it stays below this folder;
    // either must hold a register table to count.
    if (isAbsoluteName(name))
        path = folderText(name);
    else if (isRelativeSubPath(name))
        path = folderText(l.folder + name);
    else
        return {};
    return exists(path + "GDVdefault.dbf") ? path : std::string();
}

struct Prefixed {
    EnumerateCallback callback;
    void* userData;
    std::string prefix;
    std::string directory; // the outer layer's folder, where a name with its sub-path is found
    bool absolute;
};

// Works on a copy of the inner listing's settings. Prefixes add up over the levels: plan "p1" of
// "b" inside "a" becomes "b/p1" in the inner callback and "a/b/p1" in the outer one.
int prefixCallback(const PlanSettings* s, void* data, WorkFile* ctx) {
    auto* p = static_cast<Prefixed*>(data);
    PlanSettings ps = *s;
    SYSstrlcpy(ps.name, (p->prefix + s->name).c_str(), sizeof ps.name);
    if (p->absolute) ps.flags |= 0x10;
    // Replaces the stored format's name, including lock details that lockState may have appended
    // to it.
    SYSstrlcpy(ps.format, "PV", sizeof ps.format);
    if (std::strlen(ps.directory) > p->prefix.size())
        SYSstrlcpy(ps.directory, p->directory.c_str(), sizeof ps.directory);
    return p->callback(&ps, p->userData, ctx);
}

// Lists the sub-registers of a layer table ("D" and "M" layers); 1 when a callback asked to stop.
int walkSubRegisters(const Listing& l, ExtdbTable* table, bool alsoPlans, std::vector<long>& planRows) {
    const ConverterDescriptor* pv = DBgetConvertProcedures(l.ctx, "PV");
    long count = EXTDBcountDatasets(table);
    for (long i = 0; i < count; ++i) {
        ExtdbRow* row = EXTDBgetDataset(table, i);
        if (!row) break;
        std::string name;
        bool live = EXTDBdatasetIsDeleted(row) == 0;
        if (live) name = field(row, "NAME");
        std::string sub = live && !name.empty() ? subRegister(l, name) : std::string();
        PlanSettings ps{};
        // The area test uses the extent in the sub-register's own row, so a sub-register whose row
        // misses the area is not walked at all.
        bool listed = !sub.empty() && rowSettings(l, row, ps);
        EXTDBdisposeDataset(row);
        // Deleted rows are left out; the row numbers stay ascending for listRows, which reads them
        // once the walk is over.
        if (live && sub.empty() && alsoPlans) planRows.push_back(i);
        // In a layer of sub-registers only, a row that names none is a register fault worth telling.
        if (live && !name.empty() && sub.empty() && !alsoPlans)
            SYSmessageEx(l.ctx, "PV", 3, MSG_WARNING, nullptr, (l.folder + "GDVdefault").c_str(),
                         name.c_str());
        if (!listed) continue;
        if (!pv || !pv->conv_enumerate) {
            SYSmessageEx(l.ctx, "MERIDOLA", 3, MSG_ERROR, nullptr, "PV");
            return 0;
        }
        if (getEcho(l.ctx) & ECHO_VERBOSE)
            SYSmessageEx(l.ctx, "Planverwaltung", 12, MSG_REPORT, nullptr, ps.name);
        std::string outer = l.folder;
        if ((l.flags & 0x40) && !outer.empty()) outer.back() = '|';
        Prefixed p{l.callback, l.userData, name + "/", outer, isAbsoluteName(name)};
        std::string path = sub;
        // With 0x40 the receiving listing cuts the folder at the last "|", so the path must end in
        // one to keep its last folder.
        if ((l.flags & 0x40) && !path.empty()) path.back() = '|';
        // The sub-register is listed through the slot, which takes the range in the callers' record.
        EnumerateRange range;
        if (l.area) {
            range.flags = l.area->on & 1;
            range.xlow = l.area->xmin;
            range.ylow = l.area->ymin;
            range.xhigh = l.area->xmax;
            range.yhigh = l.area->ymax;
        }
        if (pv->conv_enumerate(path.c_str(), pv, l.ctx, prefixCallback, &p, 0, l.flags,
                               l.area ? reinterpret_cast<std::intptr_t>(&range) : 0, nullptr, 0,
                               nullptr) == 1)
            return 1;
    }
    return 0;
}

// `only` holds the rows walkSubRegisters left over, already checked for sub-registers, so that
// test is skipped for them. Without it the rows come from the area index or, failing that, from
// the whole table.
int listRows(const Listing& l, ExtdbTable* table, const std::vector<long>* only) {
    long count = EXTDBcountDatasets(table);
    // With an area only the rows the register's extents put near it are read.
    std::vector<long> near;
    const std::vector<long>* read = only;
    if (!only && l.area && (l.area->on & 1) &&
        candidateRows(l.folder + "GDVdefault.dbf", table, l.flags, *l.area, near))
        read = &near;
    std::size_t n = read ? read->size() : static_cast<std::size_t>(std::max(count, 0L));
    for (std::size_t k = 0; k < n; ++k) {
        long i = read ? (*read)[k] : static_cast<long>(k);
        if (i >= count) break;
        ExtdbRow* row = EXTDBgetDataset(table, i);
        if (!row) break;
        PlanSettings ps{};
        bool listed = EXTDBdatasetIsDeleted(row) == 0 && rowSettings(l, row, ps);
        EXTDBdisposeDataset(row);
        if (!listed || (!ps.name[0] && !(l.flags & 0x40))) continue;
        // The row of a folder register below (the summary a save enters there) is no plan.
        if (!only && ps.name[0] && !subRegister(l, ps.name).empty()) continue;
        if ((l.flags & 2) && ps.name[0]) lockState(l, ps);
        if (report(l, ps)) return 1;
    }
    return 0;
}

// ---- index layers ----

struct IndexMap {
    bool used = false;
    std::string file;
    int32_t recordSize = 0, values[3] = {0, 0, 0};
    double extent[4] = {0, 0, 0, 0};
    std::string name;
    std::FILE* fp = nullptr;
    unsigned long long lastUse = 0;
};
// Guards the slots and the use counter. indexMapOf does not lock, so its caller must hold this
// lock while it uses the returned slot, which another listing could otherwise empty.
std::mutex g_indexLock;
IndexMap g_index[5];
unsigned long long g_indexUse = 0;

void closeMap(IndexMap& m) {
    if (m.fp) std::fclose(m.fp);
    m = IndexMap{};
}

// The index map of a folder, from the table of kept maps or read into a slot (the one used longest ago when
// all five are taken).
IndexMap* indexMapOf(const std::string& folder) {
    std::string file = folder + "index.map";
    IndexMap* free = nullptr;
    for (IndexMap& m : g_index) {
        if (m.used && m.file == file) {
            m.lastUse = ++g_indexUse;
            return &m;
        }
        if (!m.used && !free) free = &m;
    }
    // lastUse comes from one rising counter, so the smallest value marks the slot idle for
    // longest. It is emptied before the file is opened; if that fails the slot stays free.
    if (!free) {
        free = &g_index[0];
        for (IndexMap& m : g_index)
            if (m.lastUse < free->lastUse) free = &m;
        closeMap(*free);
    }
    std::FILE* fp = std::fopen(file.c_str(), "rb");
    if (!fp) return nullptr;
    unsigned char head[512];
    if (std::fread(head, 1, sizeof head, fp) != sizeof head) {
        std::fclose(fp);
        return nullptr;
    }
    IndexMap& m = *free;
    // Nothing is stored in the slot until the whole head is read, so a missing or short file
    // leaves it unused.
    m.used = true;
    m.file = file;
    m.fp = fp;
    std::memcpy(&m.recordSize, head + 32, 4);
    std::memcpy(&m.values[0], head + 36, 4);
    std::memcpy(&m.values[1], head + 40, 4);
    // Four doubles at bytes 44, 52, 60 and 68, copied bytewise because the buffer guarantees no
    // alignment for them.
    for (int i = 0; i < 4; ++i)
        std::memcpy(&m.extent[i], head + 44 + 8 * i, 8);
    std::memcpy(&m.values[2], head + 76, 4);
    // The name may fill the remaining 428 bytes without a closing zero, so its length is bounded.
    m.name.assign(reinterpret_cast<const char*>(head + 84),
                  strnlen(reinterpret_cast<const char*>(head + 84), 512 - 84));
    m.lastUse = ++g_indexUse;
    return &m;
}

int listIndexLayer(const Listing& l) {
    PlanSettings ps{};
    {
        // Held only in this block: the callback runs after it, so a nested listing on the same
        // thread can take the lock again.
        std::lock_guard<std::mutex> guard(g_indexLock);
        IndexMap* m = indexMapOf(l.folder);
        if (!m || m->recordSize <= 0) return 0;
        int32_t first = 0;
        // Reads the number that stands two record lengths into the file: at byte 256 for a record
        // size of 128.
        if (std::fseek(m->fp, 2L * m->recordSize, SEEK_SET) != 0 || std::fread(&first, 4, 1, m->fp) != 1)
            return 0;
        if (first != 1) {
            // Drops the kept map, so the next listing reads the file anew.
            if (first > 1) closeMap(*m);
            return 0;
        }
        SYSstrlcpy(ps.name, m->name.c_str(), sizeof ps.name);
        ps.xmin = m->extent[0];
        ps.ymin = m->extent[1];
        ps.xmax = m->extent[2];
        ps.ymax = m->extent[3];
    }
    SYSstrlcpy(ps.directory, l.folder.c_str(), sizeof ps.directory);
    SYSstrlcpy(ps.format, "PV", sizeof ps.format);
    ps.scale = l.layer.scale;
    ps.resolution = l.layer.resolution;
    return report(l, ps);
}

// The step must outlive the nested listings, which check against it. A folder without a table, or
// one already being walked, lists nothing and answers 0.
int enumerateLayer(WorkFile* ctx, EnumerateCallback callback, void* userData, const std::string& path,
                   int flags, const PvArea* area) {
    Listing l{ctx, callback, userData, folderText(path), flags, area, {}};
    WalkStep step(l.folder);
    if (!step.entered) return 0;
    ExtdbTable* table = EXTDBopen((l.folder + "GDVdefault.dbf").c_str(), EXTDB_READ, 0);
    if (!table) return 0;
    DBgdvReturnLayer(ctx, 0, &l.layer, 3, folderRegister(l.folder).c_str());
    char kind = l.layer.state[0];
    int rc = 0;
    if (kind == 'I') {
        rc = listIndexLayer(l);
    } else if (kind == 'D' || kind == 'M') {
        std::vector<long> planRows;
        rc = walkSubRegisters(l, table, kind == 'M', planRows);
        if (rc == 0 && kind == 'M') rc = listRows(l, table, &planRows);
    } else {
        rc = listRows(l, table, nullptr);
    }
    EXTDBclose(table);
    return rc;
}

} // namespace

std::intptr_t pv_enumeratePlans(const char* directory, const ConverterDescriptor* d, WorkFile* ctx,
                                EnumerateCallback callback, void* userData, std::intptr_t, int flags,
                                std::intptr_t range, DBSegment* segment, int argc, char** argv) {
    // The caller's range record: its box, and whether files outside it may be left out.
    PvArea area{};
    const PvArea* inArea = nullptr;
    if (range) {
        const auto* r = reinterpret_cast<const EnumerateRange*>(range);
        // With the bit clear the area is still passed on but leaves no row out.
        area = PvArea{static_cast<uint8_t>(r->flags & 1), r->xlow, r->ylow, r->xhigh, r->yhigh};
        inArea = &area;
    }
    return pv_enumeratePlansInArea(directory, d, ctx, callback, userData, flags, inArea, segment, argc, argv);
}

// Answers 1 for a folder without a layer or a segment with id 0 as well as for a stopped listing;
// a missing directory or callback gives 0.
std::intptr_t pv_enumeratePlansInArea(const char* directory, const ConverterDescriptor*, WorkFile* ctx,
                                      EnumerateCallback callback, void* userData, int flags,
                                      const PvArea* area, DBSegment* segment, int, char**) {
    if (!directory || !callback) return 0;
    try {
        // The last component names a file or register, not a folder.
        std::string path = directory;
        // "plans/north/x" becomes "plans/north/"; with 0x40, "plans/north|x" becomes
        // "plans/north|", whose bar folderText later turns into a slash. A path without a
        // separator gives an empty folder.
        std::size_t cut = path.find_last_of((flags & 0x40) ? "|" : "/\\");
        path = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
        if (segment) {
            if (DBidFromSegment(segment) == 0) return 1;
        } else {
            GdvLayer layer{};
            if (layerOfFolder(ctx, path, layer) != 0) return 1;
        }
        return enumerateLayer(ctx, callback, userData, path, flags, area);
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 1;
    }
}

} // namespace pvconv
