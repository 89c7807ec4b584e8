// The kept capabilities documents (capabilities_cache.h).
//
// An entry: missing -> built (a builder ran under the core lock, at generation G) -> stale (the generation
// moved on from G, or it is older than kCapabilitiesMaxAge) -> built again at the next request. Requests that
// find their entry stale together build it once: the second one to get the core lock finds it built.
// At most kEntries entries are kept (the address a document names comes from the request's Host header, so
// the keys are the clients' to choose); the oldest goes first.
#include "capabilities_cache.h"

#include "tile_cache.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

namespace webgate::ogc {

namespace {

constexpr std::size_t kEntries = 64;

using Clock = std::chrono::steady_clock;

struct Entry {
    uint64_t generation = 0;
    Clock::time_point built;
    std::shared_ptr<const WfsTextAnswer> answer;
};

std::mutex g_lock;
std::map<std::string, Entry> g_entries;
std::atomic<unsigned long> g_built{0};

// The entry of `key` when it is still valid at `generation`.
std::shared_ptr<const WfsTextAnswer> find(const std::string& key, uint64_t generation) {
    std::lock_guard lock(g_lock);
    auto it = g_entries.find(key);
    if (it == g_entries.end() || it->second.generation != generation ||
        Clock::now() - it->second.built > std::chrono::seconds(kCapabilitiesMaxAge))
        return nullptr;
    return it->second.answer;
}

void keep(const std::string& key, uint64_t generation, std::shared_ptr<const WfsTextAnswer> answer) {
    std::lock_guard lock(g_lock);
    if (g_entries.size() >= kEntries && !g_entries.count(key)) {
        auto oldest = g_entries.begin();
        for (auto it = g_entries.begin(); it != g_entries.end(); ++it)
            if (it->second.built < oldest->second.built) oldest = it;
        g_entries.erase(oldest);
    }
    g_entries[key] = Entry{generation, Clock::now(), std::move(answer)};
}

void replay(const WfsTextAnswer& kept, WfsAnswer& out) {
    out.begin(kept.media.c_str(), kept.status, kept.reason.c_str(), kept.headers);
    out.write(kept.body);
}

} // namespace

void ogc_cachedCapabilities(WorkFile* ctx, const std::string& key,
                            const std::function<void(WfsAnswer&)>& build, WfsAnswer& out) {
    std::shared_ptr<const WfsTextAnswer> kept = find(key, ogc_documentGeneration(ctx));
    if (!kept) {
        CoreLock lock;
        // Read under the lock, before the build: a change during the build leaves the entry stale.
        uint64_t generation = ogc_documentGeneration(ctx);
        kept = find(key, generation);
        if (!kept) {
            auto built = std::make_shared<WfsTextAnswer>();
            build(*built);
            ++g_built;
            // An answer that failed (no begin, or an error status) is not kept: the next request tries again.
            if (built->status == 200) keep(key, generation, built);
            kept = std::move(built);
        }
    }
    replay(*kept, out);
}

unsigned long ogc_capabilitiesBuilt() {
    return g_built.load();
}

} // namespace webgate::ogc
