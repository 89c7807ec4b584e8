/*
 * Keeps drawn WMS maps as files, finds them again by a path built from the request, and drops them
 * when they are too old, too many or older than the last data change. wms_tileCachePath builds the
 * path and deletes a stale tile, after which a caller either claims the tile to draw it or opens
 * the finished one. A marker file beside the tile shows that it is being drawn, and claiming,
 * reading and trimming all look at it. Process-wide atomics hold the data generation last seen and
 * the moment it changed; the note calls around a request's loads keep them right and must come in
 * pairs on one thread.
 */
#include "tile_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "core.h"
#include "contentgeneration.h"
#include "layers.h"

namespace webgate::ogc {

namespace fs = std::filesystem;

namespace {

// Counts characters of the raw layer list, not layers; a longer list is not cached.
constexpr std::size_t kMaxLayerList = 200;
// Applies to the full path with the root, so a deep root folder leads to the digest form sooner.
constexpr std::size_t kMaxPath = 250;

std::string format(const char* fmt, double a, double b, double c, double d) {
    char buf[200];
    std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
    return buf;
}

std::string textVariable(WorkFile* ctx, const char* name) { return ogc_variableText(ctx, name); }

bool under(const fs::path& root, const fs::path& path) {
    // Compares whole path components after "." and ".." are resolved in the text, without touching
    // the disk. "/cache2/x" is therefore not under "/cache", which a plain prefix test would
    // accept. A root written with a trailing slash ends in an empty component, which the second
    // condition lets pass.
    fs::path r = root.lexically_normal(), p = path.lexically_normal();
    auto [a, b] = std::mismatch(r.begin(), r.end(), p.begin(), p.end());
    return a == r.end() || (std::next(a) == r.end() && a->empty());
}

// When the user's data last changed as this process saw it. The core's content generation is compared at
// every lookup and before every map is drawn; a kept picture made before that moment shows the data as it
// was and is stale.
std::atomic<uint64_t> g_seenGeneration{0};
// Moves only when dataChangedAt sees a new generation. As the seen generation starts at 0, any
// other value at the first look counts as a change, and tiles from before that look become stale.
std::atomic<int64_t> g_changedAt{0}; // nanoseconds since the epoch

// The clock the file system stamps files with: a tile written after the moment is never older than it.
int64_t nowNs() {
    // The precise clock can run ahead of the coarse one by up to a tick, and a tile written right
    // after a change would then look older than the change.
    timespec t{};
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t mtimeNs(const struct stat& st) {
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int64_t dataChangedAt(WorkFile* ctx) {
    uint64_t now = DBcontentGeneration(ctx);
    uint64_t seen = g_seenGeneration.load();
    // Several threads may notice the same change; the exchange lets one of them win, and only that
    // one stamps the time.
    if (now != seen && g_seenGeneration.compare_exchange_strong(seen, now)) g_changedAt = nowNs();
    return g_changedAt.load();
}

// Maps drawn by this process, counted to space out the trimming.
std::atomic<unsigned> g_drawn{0};

// The change generation when the request on this thread began its own loads, and the sum of the changes all
// requests made for themselves so.
thread_local uint64_t t_changesBefore = 0;
std::atomic<uint64_t> g_ownChanges{0};

} // namespace

void wms_noteOwnLoadsBefore(WorkFile* ctx) {
    // Must come before the loads: a foreign change not yet noticed gets its time stamped now.
    // Otherwise the later note would take over the new generation as seen, and the old tiles would
    // pass as fresh.
    dataChangedAt(ctx);
    t_changesBefore = DBchangeGeneration(ctx);
}

void wms_noteOwnLoadsAfter(WorkFile* ctx) {
    // The plans the request loaded for its box are no change of what a map or a document shows. Under the
    // core lock nobody else changed anything meanwhile.
    g_seenGeneration = DBcontentGeneration(ctx);
    // With a change generation of 40 before and 43 after the loads, 3 is added here, and
    // ogc_documentGeneration gives 43 - 3 = 40 again, so kept documents stay valid.
    g_ownChanges += DBchangeGeneration(ctx) - t_changesBefore;
}

void wms_noteDataBeforeDrawing(WorkFile* ctx) {
    wms_noteOwnLoadsBefore(ctx);
}

void wms_noteDataAfterDrawing(WorkFile* ctx) {
    wms_noteOwnLoadsAfter(ctx);
    // True for the 1st, 65th, 129th map and so on, so the walk over the whole tree is not paid for
    // at each drawing.
    if (++g_drawn % 64 == 1) wms_trimTileCache(ctx);
}

uint64_t ogc_documentGeneration(WorkFile* ctx) {
    return DBchangeGeneration(ctx) - g_ownChanges.load();
}

void wms_trimTileCache(WorkFile* ctx) {
    char* rootText = SYSgetenv("MTEMP");
    std::string rootName = rootText ? rootText : "";
    Free(rootText);
    if (rootName.empty()) return;
    long maxAge = DBgetVariableLong(ctx, "WMS.CacheMaxAge", 100000, 8);
    // The cast comes before the multiplication so that large settings are computed in long long;
    // the default of 1024 gives 1073741824 bytes.
    long long maxBytes =
        static_cast<long long>(DBgetVariableLong(ctx, "WMS.CacheMaxMB", 1024, 8)) * 1024 * 1024;
    struct Tile {
        int64_t mtime;
        long long size;
        fs::path path;
    };
    std::vector<Tile> tiles;
    std::error_code ec;
    int64_t now = nowNs();
    // Only the cache's own tree: the folders it makes begin with "APP(".
    for (fs::directory_iterator d(rootName, ec), end; !ec && d != end; d.increment(ec)) {
        if (!d->is_directory(ec) || d->path().filename().string().rfind("APP(", 0) != 0) continue;
        for (fs::recursive_directory_iterator f(d->path(), ec), fend; !ec && f != fend; f.increment(ec)) {
            // Markers are passed over, so they are neither counted nor removed by age.
            struct stat st;
            if (!f->is_regular_file(ec) || f->path().extension() == ".wrk" ||
                ::stat(f->path().c_str(), &st) != 0)
                continue;
            if ((now - mtimeNs(st)) / 1000000000 > maxAge)
                ::unlink(f->path().c_str());
            else
                tiles.push_back({mtimeNs(st), static_cast<long long>(st.st_size), f->path()});
        }
    }
    long long total = 0;
    for (const Tile& t : tiles)
        total += t.size;
    if (total <= maxBytes) return;
    // Oldest first, so the loop below can stop as soon as the rest fits.
    std::sort(tiles.begin(), tiles.end(), [](const Tile& a, const Tile& b) { return a.mtime < b.mtime; });
    for (const Tile& t : tiles) {
        if (total <= maxBytes) break;
        // A tile being drawn keeps its marker: it is left alone.
        if (wms_tileMarker(t.path.string(), 0, 1)) continue;
        // Only a removal that worked lowers the total; after a failed one the loop goes on to
        // younger tiles.
        if (::unlink(t.path.c_str()) == 0) total -= t.size;
    }
}

std::string wms_cacheName(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        // The cast keeps bytes from 0x80 up, as in UTF-8 names, from being negative and passing as
        // control characters.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || std::strchr("/\\:*?\"<>|", c))
            c = '_';
    }
    // Runs after the separators are gone: "../a" is first ".._a" and then "___a". Single dots
    // stay, and the loop ends because the replacement holds no dot.
    for (std::size_t p; (p = out.find("..")) != std::string::npos;)
        out.replace(p, 2, "__");
    return out;
}

std::string wms_tileKey(const TileRequest& r, const std::string& planType, const std::string& groups, bool allOut) {
    std::string layers, selections;
    for (const LayerItem& item : wms_splitLayerList(r.layers)) {
        layers += (layers.empty() ? "" : ",") + item.layer;
        if (!item.selection.empty())
            selections += (selections.empty() ? "" : ",") + item.selection;
    }
    // The groups are part of the path, so users with different groups do not get each other's
    // pictures.
    std::string key = "APP(" + wms_cacheName(planType) + ")/USER(" + wms_cacheName(groups) + ")/LAYERS(" +
                      wms_cacheName(layers) + ")";
    if (!selections.empty())
        key += "/SELECTION(" + wms_cacheName(selections) + ")";
    // Cuts the five characters of "EPSG:", so "EPSG:25832" gives 25832; a text of five characters
    // or fewer gives an empty code.
    key += "/STYLES(" + wms_cacheName(r.styles) + ")/EPSG(" + wms_cacheName(r.crs.size() > 5 ? r.crs.substr(5) : "") +
           ")";
    std::string size, box;
    // When every layer is out of scale, the place no longer matters, and such requests share one
    // file name.
    if (allOut) {
        size = box = "Empty";
    } else {
        char buf[200];
        // The box 0,0,100,50 at 400 by 200 pixels in format "png" becomes
        // "SIZE(100.00,50.00,400,200) BBOX(0,0,100,50).png".
        std::snprintf(buf, sizeof buf, "%.2f,%.2f,%d,%d", r.x2 - r.x1, r.y2 - r.y1, r.width, r.height);
        size = buf;
        box = format("%.7g,%.7g,%.7g,%.7g", r.x1, r.y1, r.x2, r.y2);
    }
    char background[16] = "";
    // White adds nothing to the name; 0xFF0000 adds " BGff0000".
    if (r.background != 0xFFFFFF) std::snprintf(background, sizeof background, " BG%06x", r.background & 0xFFFFFF);
    key += "/SIZE(" + size + ") BBOX(" + box + (r.transparent ? ") Transparent" : ")") + background + "." +
           wms_cacheName(r.format);
    return key;
}

std::string wms_userGroupsKey(WorkFile* ctx, const char* user) {
    ExtdbConnection* db = EXTDBgetConnection("AccessDB");
    if (!db)
        return {};
    char login[100] = "";
    // Without a user name the login of the work file is taken; `login` is declared outside the
    // block because `user` points into it during the query.
    if (!user || !*user) {
        DBgetLogin(ctx, login, sizeof login);
        user = login;
    }
    const char* params[1] = {user};
    char*** rows = nullptr;
    int count = 0, columns = 0;
    if (EXTDBexternQueryString(DBgetIOpipes(ctx), db,
                               "SELECT GroupName FROM UserGroups WHERE UserName = ? ORDER BY GroupName", params, 1,
                               &rows, &count, &columns) != 0)
        return {};
    // The query's ORDER BY makes the key independent of the order in which groups were stored. A
    // null name counts as an empty entry.
    std::string key;
    for (int i = 0; i < count; ++i) {
        if (i)
            key += ',';
        key += rows[i][0] ? rows[i][0] : "";
    }
    EXTDBfreeResults(rows, count, columns);
    // Done here because wms_cacheName would turn "*" into "_" instead.
    for (char& c : key)
        if (c == '*')
            c = '-';
    return key;
}

int wms_allLayersOutOfScale(WorkFile* ctx, const std::string& list, double scale) {
    for (const LayerItem& item : wms_splitLayerList(list)) {
        std::string range = textVariable(ctx, ("Auskunft.Planart->Layer." + item.layer + ".DisplayScale").c_str());
        double lo = 0, hi = 0;
        // Both bounds belong to the range: with "500,5000" a scale of 5000 is inside and 10000
        // outside. A layer without two readable numbers counts as visible, and one visible layer
        // settles the answer.
        if (std::sscanf(range.c_str(), "%lf,%lf", &lo, &hi) != 2 || (lo <= scale && scale <= hi))
            return 0;
    }
    return 1;
}

int wms_tileCachePath(WorkFile* ctx, const TileRequest& r, std::string& path) {
    if (r.layers.size() > kMaxLayerList)
        return 0;
    char* rootText = SYSgetenv("MTEMP");
    std::string rootName = rootText ? rootText : "";
    Free(rootText);
    if (rootName.empty())
        return 0;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(rootName, ec);
    if (ec)
        return 0;
    std::string planType = textVariable(ctx, "Auskunft.Planart");
    // Only the part after the last dot names the plan type.
    if (std::size_t dot = planType.rfind('.'); dot != std::string::npos)
        planType = planType.substr(dot + 1);
    std::string key =
        wms_tileKey(r, planType, wms_userGroupsKey(ctx, r.user.c_str()), wms_allLayersOutOfScale(ctx, r.layers, r.scale));
    fs::path full = root / key;
    if (full.string().size() > kMaxPath) {
        // USER(…) up to the end of the EPSG folder becomes one digest folder.
        std::size_t from = key.find("/USER(");
        // The last slash stands before "SIZE(", since wms_cacheName leaves no slash inside a
        // piece. The result is APP(...)/32 hex digits/SIZE(...), so plan type, box and size stay
        // readable.
        std::size_t to = key.rfind('/');
        std::string middle = key.substr(from + 1, to - from - 1);
        unsigned char digest[16];
        SYShashMD5(digest, middle.data(), middle.size());
        char hex[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        key = key.substr(0, from + 1) + hex + key.substr(to);
        full = root / key;
    }
    // Tested before any folder is made, so a refused path leaves nothing on the disk.
    if (!under(root, full))
        return 0;
    fs::create_directories(full.parent_path(), ec);
    path = full.string();
    struct stat st;
    // A tile with a marker is still being drawn and must not be deleted under its renderer. The
    // answer is 1 whether or not a tile exists, so the caller has to look for itself.
    if (::stat(path.c_str(), &st) == 0 && !wms_tileMarker(path, 0, 1)) {
        long age = static_cast<long>(std::time(nullptr) - st.st_mtime);
        if (wms_layerCacheTime(ctx, r.layers) < age || mtimeNs(st) < dataChangedAt(ctx))
            ::unlink(path.c_str());
    }
    return 1;
}

std::string wms_markerPath(const std::string& path) {
    // Only a dot in the file name counts as the start of an extension; "a.b/tile" becomes
    // "a.b/tile.wrk", not a change to the folder's name.
    std::size_t dot = path.rfind('.');
    std::size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".wrk";
    return path.substr(0, dot + 1) + "wrk";
}

int wms_tileMarker(const std::string& path, int operation, int marker) {
    std::string p = marker ? wms_markerPath(path) : path;
    switch (operation) {
    case 0:
        return ::access(p.c_str(), F_OK) == 0 ? 1 : 0;
    case 1: {
        // Opening with "wb" also succeeds on an existing file and empties it, so this cannot
        // decide who draws; wms_claimTile does that.
        std::FILE* f = std::fopen(p.c_str(), "wb");
        if (!f)
            return 0;
        std::fclose(f);
        return 1;
    }
    case 2:
        return ::unlink(p.c_str()) == 0 ? 1 : 0;
    }
    return 0;
}

bool wms_claimTile(const std::string& path) {
    if (::access(path.c_str(), F_OK) == 0) return false;
    // O_EXCL makes the test for a marker and its creation one step, so one of several requests
    // succeeds. Any other failure, such as a missing folder, also means not claimed. The winner
    // has to remove the marker when the tile is finished, since readers wait for that.
    int fd = ::open(wms_markerPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    // A tile another request finished between the look and the marker is no tile to print again.
    if (::access(path.c_str(), F_OK) == 0) {
        ::unlink(wms_markerPath(path).c_str());
        return false;
    }
    return true;
}

std::FILE* wms_openCachedTile(const std::string& path, long maxPolls) {
    // The default of 100000 polls at 2 ms bounds the wait to about 200 seconds. The caller closes
    // the returned file.
    for (long i = 0; i < maxPolls && wms_tileMarker(path, 0, 1); ++i)
        SYSsleep(2);
    return std::fopen(path.c_str(), "rb");
}

} // namespace webgate::ogc
