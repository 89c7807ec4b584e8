// The plan register: the catalogue of the plan directory.
//
// A register "<base>" is three dBASE tables: "<base>.gdv" the layer table (one row per layer: its number, its
// folder TYP, state letter and LOADER format), "<base>.dbf" the plan table (row 0 the summary row, blank
// NAME, with the limits of everything below; further rows are plans, sub-folders or links) and "<base>.hea"
// header values; "<base>.idx", made by the first index definition, keeps those definitions. Every layer
// folder holds its own three tables named "GDVdefault"; index 0 of a folder's layer table is that folder's
// layer. Plan rows given without a folder register go into the layer folder's "GDVdefault".
//
// Register paths are native paths without extension; texts from rows (folders, links) may be written with
// backslashes and are turned into native paths here. A layer folder must stay inside the register directory
// unless it is written as an absolute path; ".." components are refused.
//
// State: one open register per session root (`DBgdvOpen` ... `DBgdvClose`). Opened for writing (mode 1) the
// session holds a lock on the layer table above the table lock range, so a second writer is refused.
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "database.h"
#include "extdb.h"
#include "platform/path.h"
#include "system.h"

namespace {

// Codes answered by the DBgdv calls, with 0 for success. Two of them stand for no open register:
// this one comes from DBgdvReturnPlanByName and DBgdvListAllPlans, GDV_NO_REGISTER from the other
// calls that answer codes.
constexpr int GDV_REGISTER_NOT_OPEN = 414;
constexpr int GDV_FOLDER_UNUSABLE = 416;
constexpr int GDV_EMPTY_INPUT = 419;
// Answered only when a layer is read by row index (DBgdvReturnLayer, mode 3): the index lies
// within the table, but its row is deleted or cannot be read. An index outside the table gives
// GDV_UNKNOWN.
constexpr int GDV_GAP = 420;
constexpr int GDV_NO_REGISTER = 422;
constexpr int GDV_UNKNOWN = 424;
// Besides a table that cannot be opened or written, this is the answer for an exception caught in
// a public call.
constexpr int GDV_TABLE = 425;
constexpr int GDV_EXISTS = 426;
// The table is there but not in the expected shape, such as a plan table whose row 0 is not the
// summary row, or a value does not fit its column.
constexpr int GDV_STATE = 460;
constexpr int GDV_REPAIR_REFUSED = 464;

// One session's open register. There is no destructor that closes lockFd, so code that erases or
// replaces an entry must close the descriptor first, as DBgdvOpen and DBgdvClose do.
struct OpenRegister {
    // Native path without extension; the tables are reached by appending ".gdv", ".dbf", ".hea" or
    // ".idx".
    std::string base;
    int mode = 0;
    // Descriptor that carries the writer's lock, or -1 when the register was opened in a mode
    // other than 1.
    int lockFd = -1;
};

// Guards g_open. Calls copy the base path out under it in registerBase and do their table work
// after releasing it.
std::recursive_mutex g_mutex;
std::map<WorkFile*, OpenRegister> g_open;

// Thread roots share their session's register.
WorkFile* sessionKey(WorkFile* ctx) {
    // Climbs the DBowner chain to the topmost root, so that a thread root and its owner give the
    // same key of g_open. The limit of 16 steps ends the climb even if the chain should run in a
    // circle. A null ctx gives a null key, which the map treats like another key.
    WorkFile* key = ctx;
    for (int depth = 0; key && depth < 16; ++depth) {
        WorkFile* owner = DBowner(key);
        if (!owner) break;
        key = owner;
    }
    return key;
}

// Both separators must become '/' before a path is split or resolved, since dirOf and lastElement
// look for '/' alone.
std::string slashes(std::string s) {
    for (auto& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Works on the raw text of a row, before slashes(), and so accepts both separators. "/data",
// "\\srv\x" and "C:\x" are absolute; "north\a" is not.
bool isAbsoluteText(const std::string& s) {
    return (!s.empty() && (s[0] == '/' || s[0] == '\\')) || (s.size() > 1 && s[1] == ':');
}

std::string nativePath(const std::string& text) {
    return tervalo::platform::resolve(slashes(text));
}

// Takes off one extension at most, whatever its case: "city.GDV" becomes "city". The break matters
// for a name like "x.dbf.gdv", which ends as "x.dbf"; without it the next pass would strip that
// too. A bare ".gdv" is kept, because nothing would remain of the name.
std::string stripGdvExtension(std::string p) {
    for (const char* ext : {".gdv", ".dbf", ".hea"}) {
        if (p.size() > 4 && SYSstrcasecmp(p.c_str() + p.size() - 4, ext) == 0) {
            p.resize(p.size() - 4);
            break;
        }
    }
    return p;
}

// Expects '/' separators. "/a/b" gives "/a", "/a" gives "/", and a plain "a" gives ".", so that
// the result can always be followed by "/" and a name.
std::string dirOf(const std::string& p) {
    size_t s = p.find_last_of('/');
    return s == std::string::npos ? std::string(".") : (s == 0 ? std::string("/") : p.substr(0, s));
}

std::string lastElement(const std::string& p) {
    size_t s = p.find_last_of('/');
    return s == std::string::npos ? p : p.substr(s + 1);
}

// Compares the first ten letters of the last path element, ignoring case. The answer changes how a
// register is used: a folder register is its own and only plan folder, so no layer folders are
// looked up or created below it.
bool isFolderRegister(const std::string& base) {
    return SYSstrncasecmp(lastElement(base).c_str(), "GDVdefault", 10) == 0;
}

// Tests whole path components, so "a..b" passes while "a\..\b" is caught. The loop runs up to and
// including s.size(), because a text ending in a separator leaves one last empty component to look
// at.
bool hasDotDot(const std::string& text) {
    std::string s = slashes(text);
    size_t start = 0;
    while (start <= s.size()) {
        size_t e = s.find('/', start);
        std::string part = s.substr(start, e == std::string::npos ? std::string::npos : e - start);
        if (part == "..") return true;
        if (e == std::string::npos) break;
        start = e + 1;
    }
    return false;
}

// The native folder of a layer's folder text (its first ';' entry) below the register's directory.
bool folderOf(const std::string& base, const std::string& folderText, std::string& out) {
    // With no ';' in the text, find answers npos and substr takes all of it. For the base
    // "/data/city" and the text "north\a;old" the path handed to nativePath is "/data/north/a".
    std::string first = folderText.substr(0, folderText.find(';'));
    if (first.empty()) return false;
    if (isAbsoluteText(first)) {
        out = nativePath(first);
        return true;
    }
    if (hasDotDot(first)) return false;
    out = nativePath(dirOf(base) + "/" + slashes(first));
    // Callers append "/GDVdefault" or "/" and a row name, so trailing slashes go. One character is
    // kept so that the root stays "/".
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return true;
}

// Reading gets a single attempt. An open for writing that fails although the file exists is taken
// as a passing conflict and tried up to ten times with a pause between; a file that does not exist
// ends the attempts at once, since waiting would not create it.
ExtdbTable* openRetry(const std::string& path, int mode) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        ExtdbTable* t = EXTDBopen(path.c_str(), mode, 0);
        if (t || mode == EXTDB_READ) return t;
        struct stat st {};
        if (::stat(tervalo::platform::resolve(path).c_str(), &st) != 0) return nullptr;
        SYSsleep(100);
    }
    return nullptr;
}

// Owns an open table for the length of a scope, so that early returns and exceptions close it too.
struct TableCloser {
    ExtdbTable* t;
    ~TableCloser() { EXTDBclose(t); }
};
// Owns a row fetched from a table. Declare it after the TableCloser: locals are destroyed in
// reverse order, so the row goes before its table. A row made by EXTDBnewDataset and passed to
// EXTDBaddDataset is not wrapped in it, as that call is treated as taking the row over.
struct RowDisposer {
    ExtdbRow* r;
    ~RowDisposer() { EXTDBdisposeDataset(r); }
};

// The widest text column of the tables made here is 100 characters, well within the buffer.
std::string fieldText(const ExtdbRow* row, const char* name) {
    char buffer[512];
    EXTDBgetFieldByName(row, name, buffer, sizeof buffer);
    return buffer;
}

bool createLayerTable(const std::string& path) {
    // The last argument, 11, is the number of columns and must agree with the inserts below. The
    // column names are the ones layerFromRow and layerToRow use, so a column renamed here must be
    // renamed there as well.
    ExtdbTable* t = EXTDBcreateDatabase(path.c_str(), 0, 11);
    if (!t) return false;
    EXTDBinsertField(t, "NUMBER", 'N', 6, 0);
    EXTDBinsertField(t, "SCALE", 'N', 11, 0);
    EXTDBinsertField(t, "RESOL", 'N', 20, 6);
    EXTDBinsertField(t, "TYP", 'C', 50, 0);
    EXTDBinsertField(t, "VERSION", 'N', 6, 0);
    EXTDBinsertField(t, "STATE", 'C', 1, 0);
    EXTDBinsertField(t, "V7", 'N', 11, 0);
    EXTDBinsertField(t, "HIER", 'N', 11, 0);
    EXTDBinsertField(t, "ACCESS", 'C', 1, 0);
    EXTDBinsertField(t, "V10", 'N', 11, 0);
    EXTDBinsertField(t, "LOADER", 'C', 19, 0);
    return EXTDBendCreateDatabase(t) == 0;
}

bool createPlanTable(const std::string& path) {
    ExtdbTable* t = EXTDBcreateDatabase(path.c_str(), 0, 15);
    if (!t) return false;
    EXTDBinsertField(t, "NAME", 'C', 100, 0);
    // Eight limits of one format. putBox and DBgdvUpdatePlanLimits address them by the same names
    // in the same order.
    for (const char* f : {"XUL", "YUL", "XOR", "YOR", "MINXUL", "MINYUL", "MAXXOR", "MAXYOR"})
        EXTDBinsertField(t, f, 'N', 24, 6);
    EXTDBinsertField(t, "LAYER", 'N', 6, 0);
    EXTDBinsertField(t, "VERSION", 'N', 6, 0);
    EXTDBinsertField(t, "OBJCNT", 'N', 11, 0);
    EXTDBinsertField(t, "LOADER", 'C', 19, 0);
    EXTDBinsertField(t, "CRS", 'C', 20, 0);
    EXTDBinsertField(t, "ACCESS", 'C', 1, 0);
    if (EXTDBendCreateDatabase(t) != 0) return false;
    // The summary row: blank name, empty limits.
    ExtdbTable* o = EXTDBopen(path.c_str(), EXTDB_READWRITE, 0);
    if (!o) return false;
    TableCloser closer{o};
    // EXTDBaddDataset answers the index of the new row, and here it has to be exactly 0:
    // summaryInPlace looks for the summary there, and the loops over plans start at row 1.
    return EXTDBaddDataset(o, EXTDBnewDataset(o)) == 0;
}

// Rows are free key and value sets; DBgdvReturnPlanPrename finds its value by the text in A and
// takes it from C.
bool createHeaderTable(const std::string& path) {
    ExtdbTable* t = EXTDBcreateDatabase(path.c_str(), 0, 4);
    if (!t) return false;
    EXTDBinsertField(t, "A", 'C', 50, 0);
    EXTDBinsertField(t, "B", 'N', 11, 0);
    EXTDBinsertField(t, "C", 'C', 100, 0);
    EXTDBinsertField(t, "D", 'C', 100, 0);
    return EXTDBendCreateDatabase(t) == 0;
}

// The index table: the nine values of one index definition, kept as they are given.
bool createIndexTable(const std::string& path) {
    ExtdbTable* t = EXTDBcreateDatabase(path.c_str(), 0, 9);
    if (!t) return false;
    EXTDBinsertField(t, "I1", 'N', 11, 0);
    EXTDBinsertField(t, "T2", 'C', 100, 0);
    for (const char* f : {"D3", "D4", "D5", "D6", "D7"})
        EXTDBinsertField(t, f, 'N', 24, 6);
    EXTDBinsertField(t, "I8", 'N', 11, 0);
    EXTDBinsertField(t, "I9", 'N', 11, 0);
    return EXTDBendCreateDatabase(t) == 0;
}

// The path is resolved first, so that it is tested under the name the table calls would open. Any
// failure of stat counts as absent.
bool fileExists(const std::string& p) {
    struct stat st {};
    return ::stat(tervalo::platform::resolve(p).c_str(), &st) == 0;
}

// Creates only the tables that are missing, so it can be called again on a complete register
// without touching its rows, and it also completes a partial one: with "<base>.gdv" present and
// the others absent, just those two are made. It stops at the first failure and leaves what it has
// created so far.
int newRegister(const std::string& base) {
    if (base.empty()) return GDV_TABLE;
    bool ok = (fileExists(base + ".gdv") || createLayerTable(base + ".gdv")) &&
              (fileExists(base + ".dbf") || createPlanTable(base + ".dbf")) &&
              (fileExists(base + ".hea") || createHeaderTable(base + ".hea"));
    return ok ? 0 : GDV_TABLE;
}

// The register a call works on: the given path, or the session's open one.
bool registerBase(WorkFile* ctx, const char* registerPath, std::string& base) {
    if (registerPath && *registerPath) {
        // A base names no file of its own: it is found through one of its tables, so that the case-blind
        // search of the folder (thousands of plan files in a layer's folder) is needed only when the exact
        // name differs.
        std::string given = stripGdvExtension(slashes(registerPath));
        // The layer table is tried before the plan table, and the first one found supplies the
        // base in the spelling resolve answers.
        for (const char* ext : {".gdv", ".dbf"}) {
            bool found = false;
            std::string table = tervalo::platform::resolve(given + ext, &found);
            if (found) {
                base = stripGdvExtension(table);
                return true;
            }
        }
        // With neither table present the path is still answered as a base. The caller then fails
        // on opening its table, or, in DBgdvRepair, creates the tables at that place.
        base = stripGdvExtension(nativePath(registerPath));
        return true;
    }
    // No path was given, so the session must have a register open; this is the one way to get
    // false from here.
    std::lock_guard<std::recursive_mutex> guard(g_mutex);
    auto it = g_open.find(sessionKey(ctx));
    if (it == g_open.end()) return false;
    base = it->second.base;
    return true;
}

// Table numbers arrive as doubles. Rounding to the nearest integer keeps a 3 that reads as
// 2.9999999 from becoming 2, which a plain cast would do.
int intField(const ExtdbRow* row, const char* name) {
    return static_cast<int>(std::lround(EXTDBgetDoubleByName(row, name)));
}

// Overwrites the whole record, so a caller that uses the record as input, as DBgdvReturnLayer does
// with the name, has to copy that value out beforehand. Clearing first leaves no bytes of an
// earlier layer behind the copied texts.
void layerFromRow(const ExtdbRow* row, GdvLayer* rec) {
    std::memset(rec, 0, sizeof *rec);
    rec->number = intField(row, "NUMBER");
    rec->scale = intField(row, "SCALE");
    rec->resolution = EXTDBgetDoubleByName(row, "RESOL");
    SYSstrlcpy(rec->name, fieldText(row, "TYP").c_str(), sizeof rec->name);
    rec->version = intField(row, "VERSION");
    SYSstrlcpy(rec->state, fieldText(row, "STATE").c_str(), sizeof rec->state);
    rec->v7 = intField(row, "V7");
    rec->hierarchy = intField(row, "HIER");
    SYSstrlcpy(rec->access, fieldText(row, "ACCESS").c_str(), sizeof rec->access);
    rec->v10 = intField(row, "V10");
    SYSstrlcpy(rec->loader, fieldText(row, "LOADER").c_str(), sizeof rec->loader);
}

// Bit k of the mask is LAYER value k + 2 (0x3FF all ten, 0x210 state and loader); the number is always kept.
void layerToRow(ExtdbTable* t, ExtdbRow* row, const GdvLayer* rec, uint32_t mask, bool withNumber) {
    // STATE and ACCESS are columns of width 1, so only the first letter of each is written; the
    // second element stays 0 and ends the text.
    char one[2] = {0, 0};
    // DBgdvModifyLayer passes false, so changing a layer cannot renumber it.
    if (withNumber) EXTDBputLong(t, row, "NUMBER", rec->number);
    if (mask & 0x001) EXTDBputLong(t, row, "SCALE", rec->scale);
    if (mask & 0x002) EXTDBputDouble(t, row, "RESOL", rec->resolution);
    if (mask & 0x004) EXTDBputField(t, row, "TYP", rec->name);
    if (mask & 0x008) EXTDBputLong(t, row, "VERSION", rec->version);
    if (mask & 0x010) {
        one[0] = rec->state[0];
        EXTDBputField(t, row, "STATE", one);
    }
    if (mask & 0x020) EXTDBputLong(t, row, "V7", rec->v7);
    if (mask & 0x040) EXTDBputLong(t, row, "HIER", rec->hierarchy);
    if (mask & 0x080) {
        one[0] = rec->access[0];
        EXTDBputField(t, row, "ACCESS", one);
    }
    if (mask & 0x100) EXTDBputLong(t, row, "V10", rec->v10);
    if (mask & 0x200) EXTDBputField(t, row, "LOADER", rec->loader);
}

// The columns XUL, YUL, XOR and YOR become xmin, ymin, xmax and ymax. The second set of limits,
// MINXUL to MAXYOR, has no place in the entry and is not read.
void entryFromRow(const ExtdbRow* row, GdvPlanEntry* e) {
    std::memset(e, 0, sizeof *e);
    SYSstrlcpy(e->name, fieldText(row, "NAME").c_str(), sizeof e->name);
    e->xmin = EXTDBgetDoubleByName(row, "XUL");
    e->ymin = EXTDBgetDoubleByName(row, "YUL");
    e->xmax = EXTDBgetDoubleByName(row, "XOR");
    e->ymax = EXTDBgetDoubleByName(row, "YOR");
    e->layer = intField(row, "LAYER");
    e->version = intField(row, "VERSION");
    SYSstrlcpy(e->access, fieldText(row, "ACCESS").c_str(), sizeof e->access);
    SYSstrlcpy(e->format, fieldText(row, "LOADER").c_str(), sizeof e->format);
    SYSstrlcpy(e->crs, fieldText(row, "CRS").c_str(), sizeof e->crs);
    e->objectCount = intField(row, "OBJCNT");
}

// Finds the live layer row of a number (or, with index >= 0, the row at that index); answers its index or -1.
long findLayerRow(ExtdbTable* t, int number) {
    // A linear search in which the first live match wins. Deleted rows are passed over, so the
    // number of a deleted layer can be used again. The index fits EXTDBgetDataset and
    // EXTDBputDataset on the same table, which callers keep open between finding and writing. An
    // unreadable row ends the search as not found.
    long n = EXTDBcountDatasets(t);
    for (long i = 0; i < n; ++i) {
        ExtdbRow* row = EXTDBgetDataset(t, i);
        if (!row) return -1;
        RowDisposer d{row};
        if (EXTDBdatasetIsDeleted(row) == 0 && intField(row, "NUMBER") == number) return i;
    }
    return -1;
}

int readLayer(const std::string& base, int number, GdvLayer* rec) {
    ExtdbTable* t = openRetry(base + ".gdv", EXTDB_READ);
    if (!t) return GDV_TABLE;
    TableCloser c{t};
    long i = findLayerRow(t, number);
    if (i < 0) return GDV_UNKNOWN;
    // findLayerRow has already disposed of the row it looked at, so the row is fetched again by
    // index.
    ExtdbRow* row = EXTDBgetDataset(t, i);
    RowDisposer d{row};
    layerFromRow(row, rec);
    return 0;
}

// Names that lead out of the folder: those starting with a dot, such as "..\other", and absolute
// ones. They are listed in the tree but never entered or counted as plans.
bool isLinkName(const std::string& name) {
    return !name.empty() && (name[0] == '.' || isAbsoluteText(name));
}

// Makes sure a folder has its tables, with `rec` as its own layer (index 0).
int ensureFolderTables(const std::string& folder, const GdvLayer& rec) {
    std::error_code ec;
    // The error code of the creation is not examined; the directory test below decides. A folder
    // that exists already passes, while a plain file of that name gives GDV_FOLDER_UNUSABLE.
    std::filesystem::create_directories(folder, ec);
    if (!std::filesystem::is_directory(folder, ec)) return GDV_FOLDER_UNUSABLE;
    std::string g = folder + "/GDVdefault";
    if (newRegister(g) != 0) return GDV_TABLE;
    ExtdbTable* t = openRetry(g + ".gdv", EXTDB_READWRITE);
    if (!t) return GDV_TABLE;
    TableCloser c{t};
    // A layer table just created has no rows, so the layer's row is added and becomes row 0.
    // Otherwise row 0 is rewritten below with every value including the number, which means the
    // folder's own layer follows whatever `rec` the last call brought.
    if (EXTDBcountDatasets(t) == 0) {
        ExtdbRow* row = EXTDBnewDataset(t);
        layerToRow(t, row, &rec, 0x3FF, true);
        return EXTDBaddDataset(t, row) >= 0 ? 0 : GDV_TABLE;
    }
    ExtdbRow* row = EXTDBgetDataset(t, 0);
    RowDisposer d{row};
    layerToRow(t, row, &rec, 0x3FF, true);
    // Row 0 may have been marked deleted; writing new values alone would leave it invisible to
    // findLayerRow.
    EXTDBsetDatasetDeleted(row, 0);
    return EXTDBputDataset(t, 0, row) == 0 ? 0 : GDV_TABLE;
}

// Adds a row of that name to a plan table when it has none; answers its index.
long ensureEntry(ExtdbTable* t, const std::string& name, int layer) {
    // A row found is left as it is, even if its LAYER differs from `layer`. A new row carries just
    // name and layer, and without limits it adds nothing in DBgdvUpdatePlanLimits. The answer is
    // negative when adding fails.
    long pos = -1;
    ExtdbRow* found = EXTDBfindDataset(t, 1, &pos, "NAME", name.c_str());
    if (found) {
        EXTDBdisposeDataset(found);
        return pos;
    }
    ExtdbRow* row = EXTDBnewDataset(t);
    EXTDBputField(t, row, "NAME", name.c_str());
    EXTDBputLong(t, row, "LAYER", layer);
    return EXTDBaddDataset(t, row);
}

// A plan table is usable when its row 0 is the summary row (blank or blank-led name).
bool summaryInPlace(ExtdbTable* t) {
    // Checked before plan rows are written or row 0 is used. If a plan sat in row 0, the loops
    // that start at row 1 would miss it and DBgdvUpdatePlanLimits would overwrite its limits.
    if (EXTDBcountDatasets(t) < 1) return false;
    ExtdbRow* row = EXTDBgetDataset(t, 0);
    if (!row) return false;
    RowDisposer d{row};
    std::string name = fieldText(row, "NAME");
    return name.empty();
}

// The folder register (".../GDVdefault") of a layer of the register `base`.
int layerRegister(const std::string& base, int layer, std::string& out) {
    GdvLayer rec;
    // The layer is read first, so an unknown number fails before any folder is created. For a
    // folder register the number must be in its own layer table too.
    int rc = readLayer(base, layer, &rec);
    if (rc) return rc;
    if (isFolderRegister(base)) {
        out = base;
        return 0;
    }
    std::string folder;
    if (!folderOf(base, rec.name, folder)) return GDV_FOLDER_UNUSABLE;
    // This has effects on disk: a missing folder and its tables are created, and row 0 of the
    // folder's layer table is set to the values of the register above. Differing values written to
    // that row directly last only until the next plan is entered through the layer.
    rc = ensureFolderTables(folder, rec);
    if (rc) return rc;
    out = folder + "/GDVdefault";
    return 0;
}

struct TreeLine {
    std::string text;   // relative to the register directory, with backslashes
    std::string folder; // native folder, empty for links
    // Number of the layer at the top of the branch; sub-folders and links inherit it, whatever
    // LAYER their own row holds.
    int layer = 0;
};

// Reads one folder's plan table and appends a line for each link and each existing sub-folder,
// going down into the latter at once, so a folder stands before its contents. The row "a" in the
// folder "north" gives "north\a". A folder without a readable plan table just ends the branch.
void walkFolder(const std::string& relative, const std::string& folder, int layer, int depth,
                std::vector<TreeLine>& lines) {
    // The layer folder is depth 0, so tables down to depth 32 are read. The limit ends folders
    // that lead back into themselves through the file system. Each level keeps its table open
    // while those below are walked, so it also bounds the number of open tables.
    if (depth > 32) return;
    ExtdbTable* t = openRetry(folder + "/GDVdefault.dbf", EXTDB_READ);
    if (!t) return;
    TableCloser c{t};
    long n = EXTDBcountDatasets(t);
    for (long i = 1; i < n; ++i) {
        ExtdbRow* row = EXTDBgetDataset(t, i);
        if (!row) break;
        RowDisposer d{row};
        if (EXTDBdatasetIsDeleted(row) != 0) continue;
        std::string name = fieldText(row, "NAME");
        if (name.empty()) continue;
        if (isLinkName(name) || (name.size() > 1 && name[0] == '\\' && name[1] == '\\')) {
            lines.push_back({relative + "\\" + name, "", layer});
            continue;
        }
        std::error_code ec;
        std::string sub = folder + "/" + slashes(name);
        // Whether a row is a sub-folder is decided by the disk, not by the row. A name with no
        // such directory is a plan and gives no line; one with a ".." component is not followed.
        if (!hasDotDot(name) && std::filesystem::is_directory(sub, ec)) {
            lines.push_back({relative + "\\" + name, sub, layer});
            walkFolder(relative + "\\" + name, sub, layer, depth + 1, lines);
        }
    }
}

std::vector<TreeLine> tree(const std::string& base) {
    std::vector<TreeLine> lines;
    ExtdbTable* t = openRetry(base + ".gdv", EXTDB_READ);
    if (!t) return lines;
    std::vector<GdvLayer> layers;
    {
        // This block copies the live layers and closes the layer table before the folders are
        // walked, so it is not held open during a long recursion.
        TableCloser c{t};
        long n = EXTDBcountDatasets(t);
        for (long i = 0; i < n; ++i) {
            ExtdbRow* row = EXTDBgetDataset(t, i);
            if (!row) break;
            RowDisposer d{row};
            if (EXTDBdatasetIsDeleted(row) != 0) continue;
            GdvLayer rec;
            layerFromRow(row, &rec);
            layers.push_back(rec);
        }
    }
    for (const auto& rec : layers) {
        std::string folder;
        // A layer whose folder text is refused is left out together with everything below it; the
        // other layers are still listed.
        if (!folderOf(base, rec.name, folder)) continue;
        // The layer gets its line even if its folder has no tables yet, so users of the list must
        // expect a folder register that does not open.
        lines.push_back({rec.name, folder, rec.number});
        walkFolder(rec.name, folder, rec.number, 0, lines);
    }
    return lines;
}

// Every folder register of the register (the layer folders and the folders below them).
std::vector<std::pair<std::string, int>> folderRegisters(const std::string& base) {
    std::vector<std::pair<std::string, int>> out;
    if (isFolderRegister(base)) {
        // A folder register stands for itself alone, and its sub-folders are not searched. Its
        // layer table is not read for this, so the number is given as 0.
        out.push_back({base, 0});
        return out;
    }
    for (const auto& line : tree(base))
        if (!line.folder.empty()) out.push_back({line.folder + "/GDVdefault", line.layer});
    return out;
}

// A row counts as a plan when it is neither a link nor the name of an existing directory; no file
// of that name has to exist. `folderDir` must be the folder that holds the table, because row
// names are relative to it.
bool isPlanRow(const std::string& folderDir, const std::string& name) {
    if (name.empty() || isLinkName(name)) return false;
    std::error_code ec;
    return !std::filesystem::is_directory(folderDir + "/" + slashes(name), ec);
}

bool nameMatches(const std::string& rowName, const char* name) {
    if (SYSstrcasecmp(rowName.c_str(), name) == 0) return true;
    // A row named "sub\\plan" is also found by the plan name alone.
    size_t s = rowName.find_last_of("\\/");
    // The comparison works one way: the row "north\p1" is found by "p1" and by "north\p1", but a
    // row "p1" is not found by "north\p1".
    return s != std::string::npos && SYSstrcasecmp(rowName.c_str() + s + 1, name) == 0;
}

void putBox(ExtdbTable* t, ExtdbRow* row, const double box[8]) {
    // The order is the contract with the callers that build `box`: x and y minimum, x and y
    // maximum, then the second set in the same order.
    static const char* names[8] = {"XUL", "YUL", "XOR", "YOR", "MINXUL", "MINYUL", "MAXXOR", "MAXYOR"};
    for (int i = 0; i < 8; ++i)
        EXTDBputDouble(t, row, names[i], box[i]);
}

// Updates the row of that name or adds one, so a name does not need to be checked before. With
// `extended` false an existing row keeps its object count, format, version and CRS; with true all
// four are replaced, and a null format or CRS becomes blank.
int writePlanRow(const std::string& reg, const char* name, const double box[8], int layer, int objectCount,
                 const char* format, int version, const char* crs, bool extended) {
    ExtdbTable* t = openRetry(reg + ".dbf", EXTDB_READWRITE);
    if (!t) return GDV_TABLE;
    TableCloser c{t};
    if (!summaryInPlace(t)) return GDV_STATE;
    long pos = -1;
    ExtdbRow* row = EXTDBfindDataset(t, 1, &pos, "NAME", name);
    bool adding = row == nullptr;
    if (adding) row = EXTDBnewDataset(t);
    if (!row) return GDV_TABLE;
    // Setting the name is checked before anything reaches the table. The row has not been handed
    // over at this point, so it is disposed of here.
    if (EXTDBputField(t, row, "NAME", name) != 0) {
        EXTDBdisposeDataset(row);
        return GDV_STATE;
    }
    putBox(t, row, box);
    EXTDBputLong(t, row, "LAYER", layer);
    if (extended) {
        EXTDBputLong(t, row, "OBJCNT", objectCount);
        EXTDBputField(t, row, "LOADER", format ? format : "");
        EXTDBputLong(t, row, "VERSION", version);
        EXTDBputField(t, row, "CRS", crs ? crs : "");
    }
    // The added row is not disposed of, since EXTDBaddDataset has taken it; the row of an update
    // stays ours and is released below.
    if (adding) return EXTDBaddDataset(t, row) >= 0 ? 0 : GDV_TABLE;
    int rc = EXTDBputDataset(t, pos, row) == 0 ? 0 : GDV_TABLE;
    EXTDBdisposeDataset(row);
    return rc;
}

// Marks the live rows of that name deleted in one plan table; answers how many.
int deleteRows(const std::string& reg, const char* name) {
    // A table that cannot be opened counts as no rows deleted, so one missing folder table does
    // not stop a deletion that runs over many folders.
    ExtdbTable* t = openRetry(reg + ".dbf", EXTDB_READWRITE);
    if (!t) return 0;
    TableCloser c{t};
    int deleted = 0;
    long n = EXTDBcountDatasets(t);
    for (long i = 1; i < n; ++i) {
        ExtdbRow* row = EXTDBgetDataset(t, i);
        if (!row) break;
        RowDisposer d{row};
        // Does not stop at the first hit: every live row the name fits is marked, including one
        // stored as "sub\plan" when only "plan" was given. Rows stay where they are, so the
        // indexes of this loop remain valid, and a row counts only once it has been written back.
        if (EXTDBdatasetIsDeleted(row) == 0 && nameMatches(fieldText(row, "NAME"), name)) {
            EXTDBsetDatasetDeleted(row, 1);
            if (EXTDBputDataset(t, i, row) == 0) ++deleted;
        }
    }
    return deleted;
}

} // namespace

// Creates the tables but opens nothing for a session; DBgdvOpen is a separate step. As in the
// other public calls, exceptions are caught here because one leaving a noexcept function would end
// the program.
int DBgdvNewDatabase(const char* pathWithoutExtension) noexcept {
    if (!pathWithoutExtension || !*pathWithoutExtension) return GDV_TABLE;
    try {
        return newRegister(stripGdvExtension(nativePath(pathWithoutExtension)));
    } catch (...) {
        return GDV_TABLE;
    }
}

// Tables and lock are checked before the session's entry is touched, so a failed open leaves the
// register opened earlier in place. A successful one replaces it and releases its lock.
int DBgdvOpen(WorkFile* ctx, const char* path, int mode) noexcept {
    if (!path || !*path) return GDV_EMPTY_INPUT;
    try {
        std::string base = stripGdvExtension(nativePath(path));
        ExtdbTable* t = EXTDBopen((base + ".gdv").c_str(), EXTDB_READ, 0);
        if (!t) return GDV_TABLE;
        EXTDBclose(t);
        t = EXTDBopen((base + ".dbf").c_str(), EXTDB_READ, 0);
        if (!t) return GDV_TABLE;
        bool usable = summaryInPlace(t);
        EXTDBclose(t);
        if (!usable) return GDV_STATE;
        int fd = -1;
        if (mode == 1) {
            // A write lock needs a descriptor open for writing. O_CLOEXEC keeps a program started
            // from here from inheriting the descriptor and with it the lock.
            fd = ::open(tervalo::platform::resolve(base + ".gdv").c_str(), O_RDWR | O_CLOEXEC);
            // The zero initialisation is required: F_OFD_SETLK demands that l_pid be 0.
            struct flock fl {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            fl.l_start = 0x40000001;
            fl.l_len = 1;
            // An open file description lock is used because the layer table is opened and closed
            // again and again in this process: a classic record lock would be lost as soon as any
            // descriptor of the file was closed. The call does not wait. Such locks also conflict
            // within one process, so a session holding the lock must close before it opens the
            // same register for writing again.
            if (fd < 0 || fcntl(fd, F_OFD_SETLK, &fl) != 0) {
                if (fd >= 0) ::close(fd);
                return GDV_TABLE;
            }
        }
        std::lock_guard<std::recursive_mutex> guard(g_mutex);
        WorkFile* key = sessionKey(ctx);
        auto it = g_open.find(key);
        if (it != g_open.end()) {
            // Closing the old descriptor is what releases its lock, and after the erase its number
            // would be gone.
            if (it->second.lockFd >= 0) ::close(it->second.lockFd);
            g_open.erase(it);
        }
        g_open[key] = OpenRegister{base, mode, fd};
        return 0;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvClose(WorkFile* ctx) noexcept {
    std::lock_guard<std::recursive_mutex> guard(g_mutex);
    auto it = g_open.find(sessionKey(ctx));
    if (it == g_open.end()) return GDV_NO_REGISTER;
    if (it->second.lockFd >= 0) ::close(it->second.lockFd);
    g_open.erase(it);
    return 0;
}

// Leaves an empty text and answers 0 when no register is open; otherwise the result is that of
// SYSstrlcpy.
int DBgdvReturnGdvName(WorkFile* ctx, int size, char* buffer) noexcept {
    if (!buffer || size <= 0) return 0;
    buffer[0] = 0;
    std::string base;
    if (!registerBase(ctx, nullptr, base)) return 0;
    return static_cast<int>(SYSstrlcpy(buffer, base.c_str(), static_cast<size_t>(size)));
}

int DBgdvGetTree(WorkFile* ctx, MemText* text, int flags) noexcept {
    (void)flags;
    if (!text) return GDV_EMPTY_INPUT;
    try {
        std::string base;
        if (!registerBase(ctx, nullptr, base)) return GDV_NO_REGISTER;
        // Text already present is kept and the tree is appended to it; an unset MemText is set up
        // first.
        if (!text->text) SYSmemMerkerMake(text);
        for (const auto& line : tree(base)) {
            SYSmemstrcat(text, line.text.c_str());
            // Each line ends in a backslash and a line break, links included. A layer "north" with
            // the sub-folder "a" gives "north\" and then "north\a\".
            SYSmemstrcat(text, "\\\n");
        }
        return 0;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvReturnLayer(WorkFile* ctx, int number, GdvLayer* record, int mode,
                     const char* registerPath) noexcept {
    if (!record) return GDV_EMPTY_INPUT;
    try {
        std::string base;
        if (!registerBase(ctx, registerPath, base)) return GDV_NO_REGISTER;
        ExtdbTable* t = openRetry(base + ".gdv", EXTDB_READ);
        if (!t) return GDV_TABLE;
        TableCloser c{t};
        long n = EXTDBcountDatasets(t);
        // In mode 3 `number` is a row index. A caller can count up from 0, skip GDV_GAP and stop
        // at GDV_UNKNOWN: with three rows of which row 1 is deleted, the answers for 0 to 3 are 0,
        // 420, 0 and 424.
        if (mode == 3) {
            if (number < 0 || number >= n) return GDV_UNKNOWN;
            ExtdbRow* row = EXTDBgetDataset(t, number);
            RowDisposer d{row};
            if (!row || EXTDBdatasetIsDeleted(row) != 0) return GDV_GAP;
            layerFromRow(row, record);
            return 0;
        }
        // In mode 2 the record's name is the search text, and it is copied because layerFromRow
        // overwrites the record. An empty name takes the first live layer; other modes search by
        // `number`.
        std::string wanted = mode == 2 ? std::string(record->name) : std::string();
        for (long i = 0; i < n; ++i) {
            ExtdbRow* row = EXTDBgetDataset(t, i);
            if (!row) break;
            RowDisposer d{row};
            if (EXTDBdatasetIsDeleted(row) != 0) continue;
            bool hit = mode == 2 ? (wanted.empty() ||
                                    SYSstrcasecmp(fieldText(row, "TYP").c_str(), wanted.c_str()) == 0)
                                 : intField(row, "NUMBER") == number;
            if (hit) {
                layerFromRow(row, record);
                return 0;
            }
        }
        return GDV_UNKNOWN;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvInsertLayer(WorkFile* ctx, int number, int v2, double v3, const char* folder, int v5, char state,
                     int v7, int v8, char v9, int v10, const char* loader,
                     const char* registerPath) noexcept {
    try {
        std::string base;
        if (!registerBase(ctx, registerPath, base)) return GDV_NO_REGISTER;
        if (!folder || !*folder) return GDV_FOLDER_UNUSABLE;
        // Zeroed so that the single letters put into state and access are followed by a
        // terminating 0.
        GdvLayer rec{};
        rec.number = number;
        rec.scale = v2;
        rec.resolution = v3;
        SYSstrlcpy(rec.name, folder, sizeof rec.name);
        rec.version = v5;
        rec.state[0] = state;
        rec.v7 = v7;
        rec.hierarchy = v8;
        rec.access[0] = v9;
        rec.v10 = v10;
        SYSstrlcpy(rec.loader, loader ? loader : "", sizeof rec.loader);
        std::string folderDir;
        bool folderRegister = isFolderRegister(base);
        // In a folder register the row is added without a folder of its own, so the text is not
        // resolved there.
        if (!folderRegister && !folderOf(base, folder, folderDir)) return GDV_FOLDER_UNUSABLE;
        ExtdbTable* t = openRetry(base + ".gdv", EXTDB_READWRITE);
        if (!t) return GDV_TABLE;
        {
            TableCloser c{t};
            // Layer numbers are unique among live rows only; the number of a deleted layer is
            // accepted.
            if (findLayerRow(t, number) >= 0) return GDV_EXISTS;
            if (!folderRegister) {
                // The folder is made ready before the row is added, so a failure here leaves no
                // layer that points to an unusable folder.
                int rc = ensureFolderTables(folderDir, rec);
                if (rc) return rc;
            }
            ExtdbRow* row = EXTDBnewDataset(t);
            layerToRow(t, row, &rec, 0x3FF, true);
            if (EXTDBaddDataset(t, row) < 0) return GDV_TABLE;
        }
        return 0;
    } catch (...) {
        return GDV_TABLE;
    }
}

// Only the columns chosen by `mask` change. Writing a new folder text (0x004) neither moves nor
// creates a folder, and the copy of the layer in the folder's own table stays as it was until
// layerRegister next refreshes it.
int DBgdvModifyLayer(WorkFile* ctx, int number, uint32_t mask, const GdvLayer* record, int level,
                     const char* registerPath) noexcept {
    (void)level;
    if (!record) return GDV_EMPTY_INPUT;
    try {
        std::string base;
        if (!registerBase(ctx, registerPath, base)) return GDV_NO_REGISTER;
        ExtdbTable* t = openRetry(base + ".gdv", EXTDB_READWRITE);
        if (!t) return GDV_TABLE;
        TableCloser c{t};
        long i = findLayerRow(t, number);
        // A folder register's own layer is its row 0 whatever number it carries.
        if (i < 0 && isFolderRegister(base) && EXTDBcountDatasets(t) > 0) i = 0;
        if (i < 0) return GDV_UNKNOWN;
        ExtdbRow* row = EXTDBgetDataset(t, i);
        RowDisposer d{row};
        if (!row) return GDV_TABLE;
        layerToRow(t, row, record, mask, false);
        return EXTDBputDataset(t, i, row) == 0 ? 0 : GDV_TABLE;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvDeleteLayer(WorkFile* ctx, int number, const char* registerPath) noexcept {
    try {
        std::string base;
        if (!registerBase(ctx, registerPath, base)) return GDV_NO_REGISTER;
        ExtdbTable* t = openRetry(base + ".gdv", EXTDB_READWRITE);
        if (!t) return GDV_TABLE;
        TableCloser c{t};
        long i = findLayerRow(t, number);
        if (i < 0) return GDV_UNKNOWN;
        ExtdbRow* row = EXTDBgetDataset(t, i);
        RowDisposer d{row};
        // Deletion is a mark on the row. The layer's folder and tables stay on disk, and the rows
        // behind it keep their indexes.
        EXTDBsetDatasetDeleted(row, 1);
        return EXTDBputDataset(t, i, row) == 0 ? 0 : GDV_TABLE;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvInsertPlan(WorkFile* ctx, const char* name, double xmin, double ymin, double xmax, double ymax,
                    int layer, const char* folderRegisterPath, double sxmin, double symin, double sxmax,
                    double symax, int flags) noexcept {
    (void)flags;
    if (!name || !*name) return GDV_EMPTY_INPUT;
    try {
        std::string base, reg;
        // A register given by path is written directly, and `layer` is stored without being looked
        // up. Without a path the layer must exist in the open register, and its folder is created
        // if necessary.
        if (folderRegisterPath && *folderRegisterPath) {
            reg = stripGdvExtension(nativePath(folderRegisterPath));
        } else {
            if (!registerBase(ctx, nullptr, base)) return GDV_NO_REGISTER;
            int rc = layerRegister(base, layer, reg);
            if (rc) return rc;
        }
        double box[8] = {xmin, ymin, xmax, ymax, sxmin, symin, sxmax, symax};
        // With `extended` false the zeros and nulls before it are not written, so entering a known
        // plan again changes its limits and layer only.
        return writePlanRow(reg, name, box, layer, 0, nullptr, 0, nullptr, false);
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvInsertOrUpdatePlan(WorkFile* ctx, const char* nameOrNull, const PlanSettings* settingsOrNull,
                            double xmin, double ymin, double xmax, double ymax, int layer,
                            const char* registerPath, double sxmin, double symin, double sxmax, double symax,
                            int objectCount, const char* format, int version, const char* crs) noexcept {
    // One more than the 100 characters of the NAME column, for the terminating 0. A non-empty
    // `nameOrNull` takes precedence over the name in the settings.
    char name[101] = {};
    if (nameOrNull && *nameOrNull)
        SYSstrlcpy(name, nameOrNull, sizeof name);
    else if (settingsOrNull)
        SYSstrlcpy(name, settingsOrNull->name, sizeof settingsOrNull->name);
    if (!*name) return GDV_EMPTY_INPUT;
    try {
        std::string base, reg;
        if (registerPath && *registerPath) {
            reg = stripGdvExtension(nativePath(registerPath));
        } else {
            if (!registerBase(ctx, nullptr, base)) return GDV_NO_REGISTER;
            int rc = layerRegister(base, layer, reg);
            if (rc) return rc;
        }
        if (format && *format) {
            // A format the plan table cannot hold would be a different format.
            if (std::strlen(format) > 19) return GDV_STATE;
        }
        double box[8] = {xmin, ymin, xmax, ymax, sxmin, symin, sxmax, symax};
        // The extended values are written even when they are 0 or null, so an update must pass
        // everything it wants to keep.
        return writePlanRow(reg, name, box, layer, objectCount, format, version, crs, true);
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvReturnPlanByName(WorkFile* ctx, const char* name, GdvPlanEntry* entry, int mode,
                          const char* registerPath) noexcept {
    if (!entry) return GDV_EMPTY_INPUT;
    // Cleared first, so that after a failure the entry holds zeros and not the plan of an earlier
    // call.
    std::memset(entry, 0, sizeof *entry);
    try {
        std::string base;
        if (!registerBase(ctx, registerPath, base)) return GDV_REGISTER_NOT_OPEN;
        // Mode 4 answers the summary row, whose limits cover the whole table; `name` is not looked
        // at and may be null.
        if (mode == 4) {
            ExtdbTable* t = openRetry(base + ".dbf", EXTDB_READ);
            if (!t) return GDV_TABLE;
            TableCloser c{t};
            if (!summaryInPlace(t)) return GDV_STATE;
            ExtdbRow* row = EXTDBgetDataset(t, 0);
            RowDisposer d{row};
            entryFromRow(row, entry);
            return 0;
        }
        if (!name || !*name) return GDV_UNKNOWN;
        std::vector<std::string> regs;
        // A given path, or mode 3, restricts the search to one table. Otherwise the folder
        // registers are searched in layer order and the register's own table last, so of two plans
        // with the same name the one in the earlier layer is answered.
        if ((registerPath && *registerPath) || mode == 3) {
            regs.push_back(base);
        } else {
            for (const auto& r : folderRegisters(base))
                regs.push_back(r.first);
            regs.push_back(base);
        }
        for (const auto& reg : regs) {
            ExtdbTable* t = openRetry(reg + ".dbf", EXTDB_READ);
            if (!t) continue;
            TableCloser c{t};
            std::string folder = dirOf(reg);
            long n = EXTDBcountDatasets(t);
            for (long i = 1; i < n; ++i) {
                ExtdbRow* row = EXTDBgetDataset(t, i);
                if (!row) break;
                RowDisposer d{row};
                if (EXTDBdatasetIsDeleted(row) != 0) continue;
                std::string rowName = fieldText(row, "NAME");
                // Mode 3 compares the full row name and also accepts folders and links; a row
                // "sub\p1" has to be asked for as such. The other modes accept plans only and find
                // it by "p1" too.
                bool wanted = mode == 3 ? SYSstrcasecmp(rowName.c_str(), name) == 0
                                        : isPlanRow(folder, rowName) && nameMatches(rowName, name);
                if (wanted) {
                    entryFromRow(row, entry);
                    return 0;
                }
            }
        }
        return GDV_UNKNOWN;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvListAllPlans(WorkFile* ctx, const char* pattern, GdvPlanEntry** array, int mode, int reserved,
                      int* count) noexcept {
    (void)reserved;
    // The outputs are set before the arguments are checked, so a caller that passes both can rely
    // on null and 0 after an error.
    if (array) *array = nullptr;
    if (count) *count = 0;
    if (!array || !count) return GDV_EMPTY_INPUT;
    try {
        std::string base;
        if (!registerBase(ctx, nullptr, base)) return GDV_REGISTER_NOT_OPEN;
        std::vector<GdvPlanEntry> found;
        std::vector<std::pair<std::string, int>> regs = folderRegisters(base);
        // Mode 2 keeps the first folder register only, which is the folder of the first layer with
        // a usable folder text.
        if (mode == 2 && !regs.empty()) regs.resize(1);
        const char* pat = pattern && *pattern ? pattern : "*";
        for (const auto& reg : regs) {
            ExtdbTable* t = openRetry(reg.first + ".dbf", EXTDB_READ);
            if (!t) continue;
            TableCloser c{t};
            std::string folder = dirOf(reg.first);
            long n = EXTDBcountDatasets(t);
            for (long i = 1; i < n; ++i) {
                ExtdbRow* row = EXTDBgetDataset(t, i);
                if (!row) break;
                RowDisposer d{row};
                if (EXTDBdatasetIsDeleted(row) != 0) continue;
                std::string name = fieldText(row, "NAME");
                // FNM_PATHNAME is not set, so "*" also matches across separators. In the pattern
                // itself a backslash quotes the character after it: to match the row "sub\p1" it
                // has to be doubled.
                if (!isPlanRow(folder, name) || fnmatch(pat, name.c_str(), FNM_CASEFOLD) != 0) continue;
                GdvPlanEntry e;
                entryFromRow(row, &e);
                found.push_back(e);
            }
        }
        // Finding nothing is a success with a null array and a count of 0.
        if (found.empty()) return 0;
        // The array passes to the caller, who has to release it. The entries were zeroed before
        // being filled and are copied as plain bytes.
        auto* out = static_cast<GdvPlanEntry*>(Malloc(found.size() * sizeof(GdvPlanEntry)));
        if (!out) return 407;
        std::memcpy(out, found.data(), found.size() * sizeof(GdvPlanEntry));
        *array = out;
        *count = static_cast<int>(found.size());
        return 0;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvDeletePlan(WorkFile* ctx, const char* name, const char* registerPath) noexcept {
    if (!name || !*name) return GDV_EMPTY_INPUT;
    try {
        std::string base;
        if (!registerBase(ctx, registerPath, base)) return GDV_NO_REGISTER;
        int deleted = 0;
        // A given path limits the deletion to that one table; without it the folders are covered
        // as well. When the open register is a folder register its table is visited twice, but the
        // second pass finds the rows already marked and adds nothing.
        if (!(registerPath && *registerPath))
            for (const auto& reg : folderRegisters(base))
                deleted += deleteRows(reg.first, name);
        deleted += deleteRows(base, name);
        return deleted ? 0 : GDV_UNKNOWN;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvDeletePlanInLayer(WorkFile* ctx, const char* name, int layer, const char* registerPath) noexcept {
    if (!name || !*name) return GDV_EMPTY_INPUT;
    try {
        std::string base;
        if (!registerBase(ctx, registerPath, base)) return GDV_NO_REGISTER;
        int deleted = 0;
        // Sub-folders carry the number of their layer and are therefore included, while the
        // register's own plan table is left alone.
        for (const auto& reg : folderRegisters(base))
            if (reg.second == layer) deleted += deleteRows(reg.first, name);
        return deleted ? 0 : GDV_UNKNOWN;
    } catch (...) {
        return GDV_TABLE;
    }
}

// The eight pointers are read as well as written. With an entry name their values are stored in
// that row as given; without one they are merged with the table's live rows, stored in the summary
// row and handed back. The result for a folder can thus be passed on as that folder's entry in the
// register above.
int DBgdvUpdatePlanLimits(WorkFile* ctx, const char* registerPath, int layer, const char* entryName,
                          double* xul, double* yul, double* xor_, double* yor, double* minxul, double* minyul,
                          double* maxxor, double* maxyor, const char* crs) noexcept {
    double* out[8] = {xul, yul, xor_, yor, minxul, minyul, maxxor, maxyor};
    for (double* p : out)
        if (!p) return GDV_EMPTY_INPUT;
    try {
        std::string base;
        if (!registerBase(ctx, registerPath, base)) return GDV_NO_REGISTER;
        ExtdbTable* t = openRetry(base + ".dbf", EXTDB_READWRITE);
        if (!t) return GDV_TABLE;
        TableCloser c{t};
        if (!summaryInPlace(t)) return GDV_STATE;
        static const char* names[8] = {"XUL", "YUL", "XOR", "YOR", "MINXUL", "MINYUL", "MAXXOR", "MAXYOR"};
        if (entryName && *entryName) {
            long pos = -1;
            ExtdbRow* row = EXTDBfindDataset(t, 1, &pos, "NAME", entryName);
            if (!row) return GDV_UNKNOWN;
            RowDisposer d{row};
            double box[8];
            for (int i = 0; i < 8; ++i)
                box[i] = *out[i];
            putBox(t, row, box);
            // A `layer` of 0 and an empty `crs` mean that the row keeps what it has.
            if (layer) EXTDBputLong(t, row, "LAYER", layer);
            if (crs && *crs) EXTDBputField(t, row, "CRS", crs);
            return EXTDBputDataset(t, pos, row) == 0 ? 0 : GDV_TABLE;
        }
        double box[8];
        // The merge starts from the caller's values, not from the old summary, so the result never
        // gets smaller than the box passed in. To get the extent of the rows alone, pass minima
        // above and maxima below anything in the table.
        for (int i = 0; i < 8; ++i)
            box[i] = *out[i];
        long n = EXTDBcountDatasets(t);
        for (long r = 1; r < n; ++r) {
            ExtdbRow* row = EXTDBgetDataset(t, r);
            if (!row) break;
            RowDisposer d{row};
            if (EXTDBdatasetIsDeleted(row) != 0) continue;
            double v[8];
            bool ok = true;
            // Stops at the first missing limit and leaves the rest of v unset; the test of `ok`
            // below must therefore stay in front of the comparisons.
            for (int i = 0; i < 8 && ok; ++i) {
                int has = 0;
                v[i] = EXTDBgetDoubleByName(row, names[i], &has);
                ok = has != 0;
            }
            // Rows without limits (a folder not yet summed up, a plan entered by name only) add nothing.
            if (!ok || v[0] > v[2] || v[1] > v[3]) continue;
            // Four zeros are treated as limits that were never entered; counting them would
            // stretch the box to the origin.
            if (v[0] == 0 && v[1] == 0 && v[2] == 0 && v[3] == 0) continue;
            // Places 0, 1, 4 and 5 are minima, the others maxima. With XUL 10 and XOR 20 in the
            // box, a row with 5 and 15 gives 5 and 20.
            for (int i = 0; i < 2; ++i)
                box[i] = std::min(box[i], v[i]);
            for (int i = 2; i < 4; ++i)
                box[i] = std::max(box[i], v[i]);
            for (int i = 4; i < 6; ++i)
                box[i] = std::min(box[i], v[i]);
            for (int i = 6; i < 8; ++i)
                box[i] = std::max(box[i], v[i]);
        }
        ExtdbRow* summary = EXTDBgetDataset(t, 0);
        RowDisposer d{summary};
        putBox(t, summary, box);
        if (crs && *crs) EXTDBputField(t, summary, "CRS", crs);
        if (EXTDBputDataset(t, 0, summary) != 0) return GDV_TABLE;
        // Reached only after the summary row is written, so on an error the caller's values are
        // unchanged.
        for (int i = 0; i < 8; ++i)
            *out[i] = box[i];
        return 0;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvRepair(WorkFile* ctx, const char* registerPath, int layer, const char* folder,
                GdvLayer record) noexcept {
    if (!folder || !*folder) return GDV_EMPTY_INPUT;
    try {
        std::string base;
        if (!registerBase(ctx, registerPath, base)) return GDV_NO_REGISTER;
        std::string folderDir;
        if (!folderOf(base, folder, folderDir)) return GDV_REPAIR_REFUSED;
        std::error_code ec;
        // Repair works on a folder that exists. The test has to come before ensureFolderTables,
        // which would otherwise create the missing one.
        if (!std::filesystem::is_directory(folderDir, ec)) return GDV_REPAIR_REFUSED;
        // A copy of the given record in which number, name and state are replaced, whatever the
        // caller put there. The name is the last part of the folder text: "a\north" gives "north".
        GdvLayer own = record;
        own.number = layer;
        SYSstrlcpy(own.name, lastElement(slashes(folder)).c_str(), sizeof own.name);
        own.state[0] = 'R';
        own.state[1] = 0;
        int rc = ensureFolderTables(folderDir, own);
        if (rc) return rc;
        // The folder's entry in the register above it, so that the tree reaches it.
        if (newRegister(base) != 0) return GDV_TABLE;
        ExtdbTable* t = openRetry(base + ".dbf", EXTDB_READWRITE);
        if (!t) return GDV_TABLE;
        {
            TableCloser c{t};
            if (!summaryInPlace(t)) return GDV_STATE;
            // The entry is stored under the folder text as given. An entry already present is
            // accepted, so a repair can be repeated without adding a second row.
            if (ensureEntry(t, folder, layer) < 0) return GDV_TABLE;
        }
        // Marking the layer is optional: if the layer table does not open or has no such number,
        // the repair still succeeds.
        ExtdbTable* lt = openRetry(base + ".gdv", EXTDB_READWRITE);
        if (lt) {
            TableCloser c{lt};
            long i = findLayerRow(lt, layer);
            if (i >= 0) {
                ExtdbRow* row = EXTDBgetDataset(lt, i);
                RowDisposer d{row};
                EXTDBputField(lt, row, "STATE", "R");
                EXTDBputDataset(lt, i, row);
            }
        }
        return 0;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvInsertHeader(WorkFile* ctx, const char* a, int b, const char* c, const char* d,
                      int reserved) noexcept {
    (void)reserved;
    try {
        std::string base;
        if (!registerBase(ctx, nullptr, base)) return GDV_NO_REGISTER;
        ExtdbTable* t = openRetry(base + ".hea", EXTDB_READWRITE);
        if (!t) return GDV_TABLE;
        TableCloser closer{t};
        // A row is added each time, without looking for an earlier one with the same A.
        // DBgdvReturnPlanPrename takes the first live match, so a second "PRENAME" row has no
        // effect while the first is live.
        ExtdbRow* row = EXTDBnewDataset(t);
        EXTDBputField(t, row, "A", a ? a : "");
        EXTDBputLong(t, row, "B", b);
        EXTDBputField(t, row, "C", c ? c : "");
        EXTDBputField(t, row, "D", d ? d : "");
        return EXTDBaddDataset(t, row) >= 0 ? 0 : GDV_TABLE;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvCreateIndex(WorkFile* ctx, int i1, const char* t2, double d3, double d4, double d5, double d6,
                     double d7, int i8, int i9) noexcept {
    try {
        std::string base;
        if (!registerBase(ctx, nullptr, base)) return GDV_NO_REGISTER;
        std::string path = base + ".idx";
        // This table is not part of newRegister and comes into being with the first definition.
        // Later calls append to it, and equal definitions are not merged.
        if (!fileExists(path) && !createIndexTable(path)) return GDV_TABLE;
        ExtdbTable* t = openRetry(path, EXTDB_READWRITE);
        if (!t) return GDV_TABLE;
        TableCloser closer{t};
        ExtdbRow* row = EXTDBnewDataset(t);
        EXTDBputLong(t, row, "I1", i1);
        EXTDBputField(t, row, "T2", t2 ? t2 : "");
        // Values and column names are paired by position, so both lists must keep the same order.
        const double values[5] = {d3, d4, d5, d6, d7};
        const char* names[5] = {"D3", "D4", "D5", "D6", "D7"};
        for (int i = 0; i < 5; ++i)
            EXTDBputDouble(t, row, names[i], values[i]);
        EXTDBputLong(t, row, "I8", i8);
        EXTDBputLong(t, row, "I9", i9);
        return EXTDBaddDataset(t, row) >= 0 ? 0 : GDV_TABLE;
    } catch (...) {
        return GDV_TABLE;
    }
}

int DBgdvReturnPlanPrename(WorkFile* ctx, const char* registerPath, char* buffer, int size) noexcept {
    if (!buffer || size <= 0) return 0;
    // Emptied first, so that every way out that answers 0, including a missing header table,
    // leaves a valid empty text.
    buffer[0] = 0;
    try {
        std::string base;
        if (!registerBase(ctx, registerPath, base)) return 0;
        ExtdbTable* t = openRetry(base + ".hea", EXTDB_READ);
        if (!t) return 0;
        TableCloser closer{t};
        long n = EXTDBcountDatasets(t);
        for (long i = 0; i < n; ++i) {
            ExtdbRow* row = EXTDBgetDataset(t, i);
            if (!row) break;
            RowDisposer d{row};
            // The key is compared without regard to case, and a deleted row does not hide a live
            // one after it.
            if (EXTDBdatasetIsDeleted(row) == 0 && SYSstrcasecmp(fieldText(row, "A").c_str(), "PRENAME") == 0)
                return static_cast<int>(
                    SYSstrlcpy(buffer, fieldText(row, "C").c_str(), static_cast<size_t>(size)));
        }
        return 0;
    } catch (...) {
        return 0;
    }
}
