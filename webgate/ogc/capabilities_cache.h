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
//
// A kept document goes out with an ETag (a digest of its text), the Last-Modified of the moment its text
// last changed and "Cache-Control: no-cache": a client or proxy may keep it but asks again each time, and a
// request whose If-None-Match names the tag (or, without one, whose If-Modified-Since is not before that
// moment) gets 304 without the document. So a client sees a change at its next request.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "wfs_common.h"

namespace webgate::ogc {

constexpr int kCapabilitiesMaxAge = 60; // seconds

// The validators a request sends with a conditional GET (If-None-Match, If-Modified-Since; empty when
// absent).
struct OgcConditions {
    std::string ifNoneMatch, ifModifiedSince;
};

// Whether a client that holds the answer tagged `etag`, last modified at `modified`, may keep it: an
// If-None-Match naming the tag (weak or strong) or "*"; without If-None-Match, an If-Modified-Since not
// before `modified`.
bool ogc_notModified(const OgcConditions& conditions, const std::string& etag, std::time_t modified);

// HTTP dates (RFC 7231, "Sun, 06 Nov 1994 08:49:37 GMT").
std::string ogc_httpDate(std::time_t t);
bool ogc_readHttpDate(const std::string& text, std::time_t& out);

// Answers `out` with the kept document of `key`, or builds it with `build` (under the core lock, which the
// cache takes) and keeps it. `key` names everything the document depends on besides the work file. With
// `conditions` a client that holds the document gets 304.
void ogc_cachedCapabilities(WorkFile* ctx, const std::string& key,
                            const std::function<void(WfsAnswer&)>& build, WfsAnswer& out,
                            const OgcConditions* conditions = nullptr);

// How many documents were built since the start (tests tell a kept answer from a new one by it).
unsigned long ogc_capabilitiesBuilt();

} // namespace webgate::ogc
