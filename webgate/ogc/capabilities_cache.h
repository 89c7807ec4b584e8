// The kept capabilities documents of the OGC services. Building one reads the configuration, the layers and
// the extents of the served data under the core lock, which all other requests wait for; it changes only when
// those do. So each document (per service, version, language and address it names) is built once and then
// served without the core lock, as long as the core's change generation (DBchangeGeneration) is the one it
// was built at, less the changes the map and feature requests made for themselves (the plans they loaded, the
// layers they switched: ogc_documentGeneration of tile_cache.h), as the map cache leaves those aside. The builders stay what they are: the cache records what a builder writes and replays it
// whole.
//
// What the generation cannot see, tables of external databases a document reads (the layer groups), is read
// again at the latest after kCapabilitiesMaxAge.
#pragma once

#include <functional>
#include <string>

#include "wfs_common.h"

namespace webgate::ogc {

constexpr int kCapabilitiesMaxAge = 60; // seconds

// Answers `out` with the kept document of `key`, or builds it with `build` (under the core lock, which the
// cache takes) and keeps it. `key` names everything the document depends on besides the work file.
void ogc_cachedCapabilities(WorkFile* ctx, const std::string& key,
                            const std::function<void(WfsAnswer&)>& build, WfsAnswer& out);

// How many documents were built since the start (tests tell a kept answer from a new one by it).
unsigned long ogc_capabilitiesBuilt();

} // namespace webgate::ogc
