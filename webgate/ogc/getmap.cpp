#include "getmap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <ctime>
#include <filesystem>

#include "core.h"
#include "plot.h"
#include "selection.h"
#include "getmap_commands.h"
#include "layers.h"

namespace webgate::ogc {

namespace {

void runSequence(WorkFile* ctx, const std::string& text) {
    CommandResult r = SYSdispatchBefehlsSequenzEx(ctx, text.c_str(), 0);
    if (r > 0xFFFF)
        Free(reinterpret_cast<void*>(r));
}

void runDirect(WorkFile* ctx, const char* line) {
    int status = 0;
    CommandResult r = SYSdispatchBefehlDirect(ctx, line, &status);
    if (r > 0xFFFF)
        Free(reinterpret_cast<void*>(r));
}

std::string crsCode(const std::string& crs) {
    std::size_t colon = crs.rfind(':');
    return colon == std::string::npos ? crs : crs.substr(colon + 1);
}

std::string stripExtension(const std::string& path) {
    std::filesystem::path p(path);
    return (p.parent_path() / p.stem()).string();
}

} // namespace

namespace {

bool hasSiteReorg(WorkFile* ctx) {
    // Asked directly: a block of the command language does not run as a command sequence.
    CommandResult valid = SYSdispatchBefehl(ctx, "s_isValidCommand WMSreorg");
    bool exists = !CR_isText(valid) && CR_number(valid) == 1;
    if (CR_isText(valid))
        Free(reinterpret_cast<void*>(valid));
    return exists;
}

} // namespace

void wms_runSiteReorg(WorkFile* ctx) {
    if (hasSiteReorg(ctx))
        runDirect(ctx, "WMSreorg");
}

void wms_finishMaps(std::vector<std::string>& markers) {
    SYSplotFinishPictures();
    for (const std::string& m : markers)
        wms_tileMarker(m, 2, 1);
    markers.clear();
}

int wms_zipFolder(const std::string& folder, const std::string& archive) {
    std::vector<std::string> args = {"7za", "a", "-tzip", "-bd", "-y", archive};
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        args.push_back(entry.path().string());
    if (args.size() == 6)
        return 1;
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ProcessStart how{argv.data()};
    how.output = PROCESS_NULL;
    int pid = -1;
    if (SYSstartProcess(how, &pid) != 0) return 1;
    int code = -1;
    return SYSwaitProcess(pid, &code) == 0 && code == 0 ? 0 : 1;
}

PrintSpec wms_boxPrint(const WmsRequest& r, const std::string& format, const std::string& output) {
    PrintSpec p;
    p.width = r.width;
    p.height = r.height;
    p.driver = format;
    p.output = output;
    p.transparent = r.transparent;
    p.x1 = r.x1, p.y1 = r.y1, p.x2 = r.x2, p.y2 = r.y2;
    return p;
}

bool wms_isMetatile(const MapJob& job) {
    std::string f = wms_normalizeFormat(job.request.format);
    return job.cached && job.numTiles > 1 && job.request.width == 256 && job.request.height == 256 &&
           (f == "png" || f == "jpg");
}

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The selected objects whose extent meets the box.
std::vector<DBObject*> selectedObjectsInBox(WorkFile* ctx, double x1, double y1, double x2, double y2) {
    std::vector<DBObject*> out;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        ObjectSettings s{};
        if (DBreturnObjectSettings(o, &s, OM_EXTENT) != 0 || s.xmax < s.xmin)
            continue;
        if (s.xmax >= x1 && s.ymax >= y1 && s.xmin <= x2 && s.ymin <= y2)
            out.push_back(o);
    }
    return out;
}

// The block print: the requested tile and its neighbours to the right and above, those the cache lacks, in one
// plot; each gets its work marker and an empty file first, so that their requests wait for this print. When
// more than half of them are there already only the requested tile is printed.
void printMetatile(WorkFile* ctx, const MapJob& job, const std::string& format, std::vector<std::string>* pending) {
    const WmsRequest& r = job.request;
    if (exists(job.output)) {
        // Another request's block holds this tile: wait for its print.
        long polls = std::min<long>(100000, job.timeout * 500);
        for (long k = 0; k < polls && wms_tileMarker(job.output, 0, 1); ++k)
            SYSsleep(2);
        return;
    }
    int n = job.numTiles;
    double dx = r.x2 - r.x1, dy = r.y2 - r.y1;
    std::vector<std::string> names(static_cast<std::size_t>(n * n));
    int dropped = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            std::string& name = names[static_cast<std::size_t>(j * n + i)];
            if (i == 0 && j == 0) {
                name = job.output;
                continue;
            }
            TileRequest t = job.tile;
            t.x1 = r.x1 + i * dx, t.x2 = r.x2 + i * dx, t.y1 = r.y1 + j * dy, t.y2 = r.y2 + j * dy;
            if (wms_tileCachePath(ctx, t, name) != 1 || exists(name)) {
                name.clear();
                ++dropped;
            }
        }
    bool block = dropped * 2 <= n * n;
    std::vector<std::string> marked = block ? names : std::vector<std::string>{job.output};
    for (const std::string& m : marked)
        if (!m.empty()) {
            wms_tileMarker(m, 1, 1);
            wms_tileMarker(m, 1, 0);
        }
    int tiles = block ? n : 1;
    char buf[6][80];
    std::snprintf(buf[0], sizeof buf[0], "XUL/%lf", r.x1);
    std::snprintf(buf[1], sizeof buf[1], "YUL/%lf", r.y1);
    std::snprintf(buf[2], sizeof buf[2], "XOR/%lf", r.x1 + tiles * dx);
    std::snprintf(buf[3], sizeof buf[3], "YOR/%lf", r.y1 + tiles * dy);
    std::snprintf(buf[4], sizeof buf[4], "SIGNATURTABELLE/%d", job.signature);
    std::snprintf(buf[5], sizeof buf[5], "WIDTH/%d", r.width * tiles);
    std::vector<std::string> words(buf, buf + 6);
    if (r.transparent)
        words.push_back("/TRANSPARENT");
    for (const char* w : {"LINESCALE/0", "TEXTSCALE/0", "SYMBOLSCALE/0"})
        words.push_back(w);
    if (job.scale > 0) {
        char sc[64];
        std::snprintf(sc, sizeof sc, "SCALE/%lf", job.scale);
        words.push_back(sc);
    }
    std::vector<const char*> list;
    for (const std::string& name : names)
        list.push_back(name.c_str());
    if (block) {
        char init[64], user[64];
        std::snprintf(init, sizeof init, "INITFUNCTION/TILES%dx%d", n, n);
        std::snprintf(user, sizeof user, "USERDATA/PTR_%lx",
                      static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(list.data())));
        words.push_back(init);
        words.push_back(user);
    }
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    std::vector<DBObject*> objects = selectedObjectsInBox(ctx, r.x1, r.y1, r.x1 + tiles * dx, r.y1 + tiles * dy);
    void* state = nullptr;
    int argc = static_cast<int>(argv.size());
    if (SYSplotObjectList(ctx, argc, argv.data(), 1, &state, static_cast<int>(objects.size()), objects.data(),
                          job.output.c_str(), format.c_str(), 0) != 0)
        SYSplotObjectList(ctx, argc, argv.data(), 2, &state, 0, nullptr, nullptr, nullptr, 7);
    SYSplotObjectList(ctx, argc, argv.data(), 3, &state, 0, nullptr, nullptr, nullptr, 0);
    for (const std::string& m : marked)
        if (!m.empty()) {
            if (pending)
                pending->push_back(m);
            else
                wms_tileMarker(m, 2, 1);
        }
}

} // namespace

namespace {
std::string produceFile(WorkFile* ctx, const MapJob& job, const std::string& format, bool metatile,
                        std::vector<std::string>* pending);
} // namespace

std::string wms_produceMap(WorkFile* ctx, const MapJob& job) {
    return wms_produceMap(ctx, job, nullptr);
}

namespace {

// What the last map's RESELECT and reload left: the selection (its generation), the selectability of every
// segment and plan, the work file's change generation and the layers asked for. RESELECT clears the selection
// and builds it from the layer switches, the selectable segments and plans and their objects' keys, a walk
// over every object of the switched-on plans; the next map of the same layers finds the same state when the
// work file has not changed since (its generation counts records, keys and variables) and the selection and
// the selectability are those that were left, and then it has nothing to build. Read and written under the
// core lock.
struct KeptSelection {
    unsigned long version = 0; // counted up whenever the kept state is made or given up
    WorkFile* ctx = nullptr;
    std::string layers;
    uint64_t generation = 0;
    std::vector<std::uintptr_t> selectability;
    uint64_t selection = 0; // DBselectionGeneration
};
KeptSelection g_kept;

std::vector<std::uintptr_t> selectabilityOf(WorkFile* ctx) {
    std::vector<std::uintptr_t> out;
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        out.push_back(reinterpret_cast<std::uintptr_t>(s));
        out.push_back(static_cast<std::uintptr_t>(DBsegmentIsSelectable(s)));
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            out.push_back(reinterpret_cast<std::uintptr_t>(p));
            out.push_back(static_cast<std::uintptr_t>(DBplanIsSelectable(p)));
        }
    }
    return out;
}

bool keptSelectionHolds(WorkFile* ctx, const std::string& layers) {
    return g_kept.ctx == ctx && g_kept.generation != 0 && g_kept.layers == layers &&
           DBchangeGeneration(ctx) == g_kept.generation && selectabilityOf(ctx) == g_kept.selectability &&
           DBselectionGeneration(ctx) == g_kept.selection;
}

std::string loginOf(WorkFile* ctx) {
    char login[128] = "";
    DBgetLogin(ctx, login, sizeof login);
    return login;
}

void keepSelection(WorkFile* ctx, const std::string& layers) {
    ++g_kept.version;
    g_kept.ctx = ctx;
    g_kept.layers = layers;
    g_kept.generation = DBchangeGeneration(ctx);
    g_kept.selectability = selectabilityOf(ctx);
    g_kept.selection = DBselectionGeneration(ctx);
}

} // namespace

void wms_forgetKeptSelection() {
    unsigned long version = g_kept.version + 1;
    g_kept = KeptSelection{};
    g_kept.version = version;
}

std::string wms_produceMap(WorkFile* ctx, const MapJob& job, std::vector<std::string>* pending) {
    const WmsRequest& r = job.request;
    std::string format = wms_normalizeFormat(r.format);
    wms_switchLayers(ctx, r.layers);
    bool kept = keptSelectionHolds(ctx, r.layers);
    if (!kept) runDirect(ctx, "AuskunftWorkproc RESELECT");
    bool metatile = wms_isMetatile(job);
    int reach = metatile ? job.numTiles : 1;
    std::string reload = wms_reloadCommand(r.x1, r.y1, r.x1 + reach * (r.x2 - r.x1), r.y1 + reach * (r.y2 - r.y1),
                                           job.scale);
    reload.pop_back();
    auto loadStart = std::chrono::steady_clock::now();
    uint64_t beforeLoad = DBchangeGeneration(ctx);
    runDirect(ctx, reload.c_str());
    // A reload that loaded plans selected them on top of what was there: the next map builds afresh.
    if (DBchangeGeneration(ctx) != beforeLoad)
        wms_forgetKeptSelection();
    else if (!kept)
        keepSelection(ctx, r.layers);
    auto printStart = std::chrono::steady_clock::now();
    if (job.times)
        job.times->load = std::chrono::duration<double>(printStart - loadStart).count();
    uint64_t beforePrint = DBchangeGeneration(ctx);
    std::string send = produceFile(ctx, job, format, metatile, pending);
    // A print (or the site's command after it) that changed the work file may have changed the selection.
    if (DBchangeGeneration(ctx) != beforePrint)
        wms_forgetKeptSelection();
    else if (g_kept.generation != 0 && g_kept.generation != beforePrint)
        wms_forgetKeptSelection();
    if (job.times)
        job.times->print = std::chrono::duration<double>(std::chrono::steady_clock::now() - printStart).count();
    return send;
}

bool wms_prepareMap(WorkFile* ctx, const MapJob& job, std::vector<std::string>* pending, std::string& send,
                    MapStep& step) {
    const WmsRequest& r = job.request;
    std::string format = wms_normalizeFormat(r.format);
    bool metatile = wms_isMetatile(job);
    if (!pending || metatile || wms_isExportFormat(format) || hasSiteReorg(ctx)) {
        send = wms_produceMap(ctx, job, pending);
        return false;
    }
    wms_switchLayers(ctx, r.layers);
    bool kept = keptSelectionHolds(ctx, r.layers);
    if (!kept) runDirect(ctx, "AuskunftWorkproc RESELECT");
    std::string reload = wms_reloadCommand(r.x1, r.y1, r.x2, r.y2, job.scale);
    reload.pop_back();
    auto loadStart = std::chrono::steady_clock::now();
    uint64_t beforeLoad = DBchangeGeneration(ctx);
    runDirect(ctx, reload.c_str());
    auto printStart = std::chrono::steady_clock::now();
    if (job.times) job.times->load = std::chrono::duration<double>(printStart - loadStart).count();
    if (DBchangeGeneration(ctx) != beforeLoad) {
        // The box loaded plans: this map is printed at once, under the exclusive lock, and the next one
        // selects afresh.
        wms_forgetKeptSelection();
        send = produceFile(ctx, job, format, false, pending);
        if (job.times)
            job.times->print =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - printStart).count();
        return false;
    }
    if (!kept) keepSelection(ctx, r.layers);
    step.generation = g_kept.generation;
    step.version = g_kept.version;
    step.login = loginOf(ctx);
    return true;
}

namespace {

// The print on `root`, the calling thread's own root, entered in the shared lock: true when the state of
// `step` held before and after it.
bool printOnRoot(WorkFile* ctx, WorkFile* root, const MapJob& job, const MapStep& step,
                 std::vector<std::string>* pending, std::string& send) {
    // The state the exclusive step left, still there: no other map switched other layers or logged in
    // another user, nothing changed.
    auto unchanged = [&] {
        return g_kept.version == step.version && g_kept.ctx == ctx &&
               DBchangeGeneration(ctx) == step.generation && loginOf(ctx) == step.login &&
               selectabilityOf(ctx) == g_kept.selectability;
    };
    // The session's selection is shared with this root, not copied, and let go before the lock is left: a
    // change of the session's selection after this map copies nothing.
    if (!unchanged() || DBtakeSelectionOf(root, ctx) != 0) return false;
    std::string file = produceFile(root, job, wms_normalizeFormat(job.request.format), false, pending);
    bool held = unchanged();
    DBdeselectAll(root);
    // A print that changed something (or met a change another thread made while it changed it) is printed
    // again under the exclusive lock by the caller; its picture is written first and then replaced.
    if (!held) return false;
    send = file;
    return true;
}

} // namespace

bool wms_printBeside(WorkFile* ctx, const MapJob& job, const MapStep& step, std::vector<std::string>* pending,
                     std::string& send) {
    auto printStart = std::chrono::steady_clock::now();
    WorkFile* root = DBcreateRoot4thread(ctx);
    if (!root) return false;
    DBenterDatabase(root, 0);
    bool printed = printOnRoot(ctx, root, job, step, pending, send);
    DBleaveDatabase(root, 0);
    DBreleaseRoot4thread(root);
    if (printed && job.times)
        job.times->print =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - printStart).count();
    return printed;
}

bool wms_printWithoutExclusive(WorkFile* ctx, const MapJob& job, std::vector<std::string>* pending,
                               std::string& send) {
    const WmsRequest& r = job.request;
    if (!pending || wms_isMetatile(job) || wms_isExportFormat(wms_normalizeFormat(r.format))) return false;
    WorkFile* root = DBcreateRoot4thread(ctx);
    if (!root) return false;
    bool printed = false;
    DBenterDatabase(root, 0);
    MapStep step{g_kept.generation, g_kept.version, loginOf(ctx)};
    // The layers stand as this map wants them and the last map's selection is there: the exclusive step would
    // change nothing. The reload of the box runs here as well; one that loads plans is a change, and the map
    // then takes the exclusive road.
    if ((step.login.empty() || step.login == "*") && wms_layersSwitchedAs(ctx, r.layers) &&
        keptSelectionHolds(ctx, r.layers) && !hasSiteReorg(root)) {
        std::string reload = wms_reloadCommand(r.x1, r.y1, r.x2, r.y2, job.scale);
        reload.pop_back();
        auto loadStart = std::chrono::steady_clock::now();
        runDirect(root, reload.c_str());
        auto printStart = std::chrono::steady_clock::now();
        if (DBchangeGeneration(ctx) == step.generation) {
            printed = printOnRoot(ctx, root, job, step, pending, send);
            if (printed && job.times) {
                job.times->load = std::chrono::duration<double>(printStart - loadStart).count();
                job.times->print =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - printStart).count();
            }
        }
    }
    DBleaveDatabase(root, 0);
    DBreleaseRoot4thread(root);
    return printed;
}

namespace {

std::string produceFile(WorkFile* ctx, const MapJob& job, const std::string& format, bool metatile,
                        std::vector<std::string>* pending) {
    const WmsRequest& r = job.request;

    std::string send = job.output;
    if (format == "kml" || format == "json" || format == "dxf" || format == "shp") {
        ExportSpec e;
        e.format = format;
        e.signature = job.signature;
        e.scaleText = r.scaleText;
        e.dxfVersion = r.dxfVersion;
        e.clip = r.clip;
        e.x1 = r.x1, e.y1 = r.y1, e.x2 = r.x2, e.y2 = r.y2;
        std::string base = stripExtension(job.output);
        if (format == "shp") {
            // A folder of its own for the shapefile's parts, packed into the zip that is sent.
            char stamp[32];
            std::time_t now = std::time(nullptr);
            std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", std::localtime(&now));
            std::string folder = base + "_shape_" + stamp;
            std::filesystem::create_directories(folder);
            e.name = folder;
            std::string text = wms_exportCommand(e);
            if (text.empty())
                return {};
            runSequence(ctx, text);
            send = base + ".zip";
            std::filesystem::remove(send);
            if (wms_zipFolder(folder, send) != 0)
                std::filesystem::remove(send);
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        } else {
            e.name = base;
            std::string text = wms_exportCommand(e);
            if (text.empty())
                return {};
            std::filesystem::remove(job.output);
            runSequence(ctx, text);
            send = base + (format == "kml" ? ".kml" : format == "json" ? ".json" : ".dxf");
        }
    } else if (metatile) {
        SYSplotDeferPictures(pending != nullptr);
        printMetatile(ctx, job, format, pending);
        SYSplotDeferPictures(0);
    } else {
        PrintSpec p;
        p.signature = job.signature;
        p.width = r.width;
        p.height = r.height;
        p.driver = format;
        p.output = job.output;
        p.crsCode = crsCode(r.crs);
        p.transparent = r.transparent;
        p.x1 = r.x1, p.y1 = r.y1, p.x2 = r.x2, p.y2 = r.y2;
        p.scale = job.scale;
        p.scaleText = r.scaleText;
        p.legend = job.legend != 0;
        p.frame = job.frame;
        std::string text = wms_printCommand(p);
        if (text.empty())
            return {};
        SYSplotDeferPictures(pending != nullptr);
        runSequence(ctx, text);
        SYSplotDeferPictures(0);
    }
    if (hasSiteReorg(ctx)) {
        // An installation's command may look at the picture: it is written first.
        if (pending)
            SYSplotFinishPictures();
        runDirect(ctx, "WMSreorg");
    }
    return send;
}

} // namespace

namespace {
// The settings file of this process: "set.cmd" in MTEMP, else in a folder of its own made once, never at a
// shared path where another user could leave a file for the restore to run.
std::string settingsFile() {
    const char* mtemp = std::getenv("MTEMP");
    if (mtemp && *mtemp)
        return std::string(mtemp) + "/set.cmd";
    static const std::string own = [] {
        char folder[] = "/tmp/tervalo-settings-XXXXXX";
        return mkdtemp(folder) ? std::string(folder) + "/set.cmd" : std::string();
    }();
    return own;
}
constexpr std::size_t kSettingsPathMax = 2000;
} // namespace

bool wms_renderWithSld(WorkFile* ctx, const WmsRequest& r, const std::string& output, const std::string& ids,
                       const std::string& properties, const std::string& literals) {
    std::string format = wms_normalizeFormat(r.format.empty() ? "JPEG" : r.format);
    std::string print = wms_sldPrintCommand(wms_boxPrint(r, format, output));
    if (print.empty())
        return false;
    // The session's display settings are kept in a command file and run again at the end. The old file goes
    // first: only a file this call wrote is ever run, and no backup generations pile up beside it.
    std::string settings = settingsFile();
    char* q = !settings.empty() && settings.size() <= kSettingsPathMax ? SYSquoteArg(settings.c_str()) : nullptr;
    std::string quoted = q ? q : "";
    Free(q);
    bool saved = false;
    if (!quoted.empty()) {
        std::remove(settings.c_str());
        CommandResult rc = SYSdispatchBefehlsSequenzEx(ctx, ("SaveSettings " + quoted + " /CHOOSE /SIGNATUR\n").c_str(), 0);
        if (rc > 0xFFFF)
            Free(reinterpret_cast<void*>(rc));
        struct stat st;
        saved = rc == 0 && stat(settings.c_str(), &st) == 0 && st.st_size > 0;
    }
    double scale = ((r.x2 - r.x1) / r.width * 72 * 0.39370078740157477 * 20 +
                    (r.y2 - r.y1) / r.height * 72 * 0.39370078740157477 * 20) /
                   2;
    DBenterDatabase(ctx, 0);
    runSequence(ctx, wms_sldWindowCommand(r.x1, r.y1, r.x2, r.y2, scale));
    // Without saved settings the marking colours would stay for every later map: the objects are selected,
    // but not marked. Without a selection of the filter every object is still selected (the last step ended
    // with SELECT ALL), and marking would colour the whole map: it is drawn unmarked.
    std::string selection = wms_sldSelectionCommand(ids, properties, literals);
    if (!saved || selection.rfind("SELECT", 0) != 0)
        selection = selection.substr(0, selection.find("\n _DisplaySettings") + 1);
    runSequence(ctx, selection);
    runSequence(ctx, print);
    wms_runSiteReorg(ctx);
    runSequence(ctx, saved ? "@" + quoted + "\nSELECT ALL\n" : std::string("SELECT ALL\n"));
    DBleaveDatabase(ctx, 0);
    struct stat st;
    return stat(output.c_str(), &st) == 0 && st.st_size > 0;
}

} // namespace webgate::ogc
