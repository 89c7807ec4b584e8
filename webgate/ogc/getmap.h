// The map road of a WMS GetMap under the core lock: switch the requested layers, let the enquiry reload the
// plans of the box, print the window into a picture file or export it (KML, GeoJSON, DXF, SHP as a zip
// archive). The caller holds the core lock for the whole call and sends the file it names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "getmap_commands.h"
#include "getmap_request.h"
#include "tile_cache.h"

struct WorkFile;

namespace webgate::ogc {

// Seconds the road spent loading the plans of the box and producing the file.
struct MapTimes {
    double load = 0;
    double print = 0;
};

struct MapJob {
    WmsRequest request;   // format normalised, layers filtered by rights, pseudo layers taken out
    std::string output;   // the file the print writes (a tile of the cache or a temporary file)
    int signature = 1;
    int legend = 0;
    std::string frame;
    double scale = 0;     // the scale denominator used for reload and print
    bool cached = false;  // `output` is a tile of the cache, with the key of `tile`
    TileRequest tile;
    int numTiles = 1;     // tiles per direction that one print renders ("WMS.NUMTILES")
    long timeout = 120;   // seconds a request waits for a block another one prints ("WMS.TIMEOUT")
    MapTimes* times = nullptr;  // filled when given
};

// A 256 x 256 PNG (or "jpg") tile of the cache with more than one tile per direction is printed as the lower
// left tile of a block of numTiles x numTiles tiles, which the cache then holds for the neighbours' requests.
bool wms_isMetatile(const MapJob& job);

// The print of a request's box at its size into `output` with the driver `format`.
PrintSpec wms_boxPrint(const WmsRequest& r, const std::string& format, const std::string& output);

// Runs the road; answers the path of the file to send (the output, or the export's own file), empty when no
// command text could be built.
std::string wms_produceMap(WorkFile* ctx, const MapJob& job);
// The same, with the picture only recorded under the lock when `pending` is given: the caller leaves the lock
// and then calls wms_finishMaps, which rasterises and writes it and removes the work markers of the tiles
// listed in `pending`, so that maps rasterise side by side. Exports are written at once either way.
std::string wms_produceMap(WorkFile* ctx, const MapJob& job, std::vector<std::string>* pending);
// The map road in two steps, so that maps print side by side. The first runs under the exclusive core lock,
// which the caller holds: the layers switched, the selection made (or the last map's kept) and the box
// loaded, as wms_produceMap does. It answers false when it had to finish the map itself under that lock (an
// export, a block of tiles, a site command, plans loaded for the box), with `send` as wms_produceMap gives
// it. Answering true, it leaves the print: the caller releases the lock and calls wms_printBeside, which
// prints on a root of the calling thread under the shared lock and answers false, having sent nothing, when
// the state of the first step is gone (another map switched other layers, the work file changed); the caller
// then runs wms_produceMap under the exclusive lock.
struct MapStep {
    uint64_t generation = 0;
    unsigned long version = 0;
    std::string login; // the session's login the print is made for
};
bool wms_prepareMap(WorkFile* ctx, const MapJob& job, std::vector<std::string>* pending, std::string& send,
                    MapStep& step);
bool wms_printBeside(WorkFile* ctx, const MapJob& job, const MapStep& step, std::vector<std::string>* pending,
                     std::string& send);
// The whole map under the shared lock, for an anonymous request when the exclusive step would change nothing
// (the layers switched as it wants them, the last map's selection kept, the session logged in as nobody, no
// plans to load for the box): answers false, having sent nothing, when it cannot; the caller then takes
// the exclusive road.
bool wms_printWithoutExclusive(WorkFile* ctx, const MapJob& job, std::vector<std::string>* pending,
                               std::string& send);
// Forgets what the last map's selection step left, so that the next map selects afresh (a road that changes
// the selection or the layers' state outside the map road calls it; the map road checks the work file's
// state itself).
void wms_forgetKeptSelection();
// Writes the pictures this thread recorded and removes the work markers in `markers` (no core lock needed).
void wms_finishMaps(std::vector<std::string>& markers);

// The rendering step of a GetMap with an SLD filter (layers already switched, core lock held): saves the
// session's settings, moves the window to the box, reloads it, selects and marks the filtered objects, prints
// the window into the picture `output` and restores the settings. True when a picture was made. `ids`,
// `properties`, `literals` are the filter's lists.
bool wms_renderWithSld(WorkFile* ctx, const WmsRequest& r, const std::string& output, const std::string& ids,
                       const std::string& properties, const std::string& literals);

// Runs the site command "WMSreorg" when there is one (a command, procedure or command file).
void wms_runSiteReorg(WorkFile* ctx);

// Packs the files of `folder` into `archive` with 7za, started with an argument vector. Answers 0 on success.
int wms_zipFolder(const std::string& folder, const std::string& archive);

} // namespace webgate::ogc
