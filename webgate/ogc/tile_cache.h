// The WMS tile cache: GetMap answers kept as files under the folder of the environment variable MTEMP.
//
// The key is a folder path built from the request, piece by piece, each folder made as it is appended:
//   <MTEMP>/APP(<plan type>)/USER(<groups>)/LAYERS(<layers>)[/SELECTION(<selections>)]/STYLES(<styles>)/
//   EPSG(<code>)/SIZE(<dx,dy,w,h>) BBOX(<x1,y1,x2,y2>)[ Transparent][ BG<rrggbb>].<format>
// Every request text becomes a name only after the characters a file name cannot hold or that lead out of
// the folder are replaced by "_", and the finished path is checked to lie under the root. A path longer than
// 250 characters keeps the MD5 digest of its USER…EPSG part as one folder instead.
//
// Freshness: a tile older than the smallest cache time of its layers is deleted when its key is built.
// Concurrency: lookups run without the core lock. A renderer makes the work marker (the tile's name with the
// extension "wrk") and an empty tile, prints, then removes the marker; a reader that finds the tile waits for
// the marker to vanish before it opens it.
#pragma once

#include <cstdio>
#include <string>

struct WorkFile;

namespace webgate::ogc {

struct TileRequest {
    std::string format, layers, styles, crs, user;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool transparent = false;
    double scale = 0;
    int width = 0, height = 0;
    int background = 0xFFFFFF; // BGCOLOR; another than white is part of the key
};

// Replaces what a file name cannot hold (separators, "..", ":", "*", "?", '"', "<", ">", "|", control
// characters) by "_".
std::string wms_cacheName(const std::string& text);

// The folder pieces below the root and the file name, without touching the file system. `groups` is the
// user's group key, `planType` the plan type's name, `allOut` whether every layer lies outside its scale.
std::string wms_tileKey(const TileRequest& r, const std::string& planType, const std::string& groups, bool allOut);

// 1 with the tile's path (folders made, a stale tile deleted); 0 when the request is not cached (no MTEMP,
// a layer list over 200 characters, a path that would leave the root).
int wms_tileCachePath(WorkFile* ctx, const TileRequest& r, std::string& path);

// Operation 0: 1 when the file exists; 1 creates it empty; 2 removes it. `marker` chooses the work marker.
int wms_tileMarker(const std::string& path, int operation, int marker);
// Makes the work marker of a tile that neither exists nor has a marker, as one step that only one request
// can win: true for the winner, which then prints the tile.
bool wms_claimTile(const std::string& path);
std::string wms_markerPath(const std::string& path);

// Waits while the work marker exists (2 ms steps, at most `maxPolls`), then opens the tile; none when absent.
std::FILE* wms_openCachedTile(const std::string& path, long maxPolls = 100000);

// Stale pictures: a change of the user's data (commands, REST, WFS transactions) makes every picture kept
// before it stale. The map road notes the data's state under the core lock before it draws (a change since
// the last look) and after it (the plans it loaded are no change); lookups compare without the lock.
void wms_noteDataBeforeDrawing(WorkFile* ctx);
void wms_noteDataAfterDrawing(WorkFile* ctx);
// The same for a request that loads plans for itself without drawing (feature info, a feature request with a
// box): under the core lock, around the loads.
void wms_noteOwnLoadsBefore(WorkFile* ctx);
void wms_noteOwnLoadsAfter(WorkFile* ctx);

// The generation a kept document compares (the capabilities): the core's change generation without the
// changes the requests made for themselves between the notes above (plans loaded for a box, layers switched),
// so that map traffic leaves the kept documents valid while every other change of the work file, its data
// included, makes them stale. Read without the core lock.
uint64_t ogc_documentGeneration(WorkFile* ctx);

// The cache's bound: tiles older than "WMS.CacheMaxAge" seconds (default 100000) go, then the oldest ones
// until the tree holds at most "WMS.CacheMaxMB" megabytes (default 1024). Run now and then after a map.
void wms_trimTileCache(WorkFile* ctx);

// 1 when every layer of the list lies outside its "DisplayScale" range at `scale` (an empty list too).
int wms_allLayersOutOfScale(WorkFile* ctx, const std::string& list, double scale);

// The "GroupName"s of the user in "UserGroups" of "AccessDB", ordered, joined by ",", "*" turned into "-".
std::string wms_userGroupsKey(WorkFile* ctx, const char* user);

} // namespace webgate::ogc
