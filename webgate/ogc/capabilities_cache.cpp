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
#include <cstdio>
#include <cstring>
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
    std::string etag;
    std::time_t modified = 0; // when the text last changed, as far as this process saw it
};

// A tag of the answer's text: the same text gives the same tag, in this process and after a restart.
std::string tagOf(const WfsTextAnswer& a) {
    uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](std::string_view s) {
        for (unsigned char c : s) {
            h ^= c;
            h *= 1099511628211ULL;
        }
    };
    mix(a.media);
    mix("\n");
    mix(a.body);
    char b[24];
    std::snprintf(b, sizeof b, "\"%016llx\"", static_cast<unsigned long long>(h));
    return b;
}

std::mutex g_lock;
std::map<std::string, Entry> g_entries;
std::atomic<unsigned long> g_built{0};

// The entry of `key` when it is still valid at `generation`.
bool find(const std::string& key, uint64_t generation, Entry& found) {
    std::lock_guard lock(g_lock);
    auto it = g_entries.find(key);
    if (it == g_entries.end() || it->second.generation != generation ||
        Clock::now() - it->second.built > std::chrono::seconds(kCapabilitiesMaxAge))
        return false;
    found = it->second;
    return true;
}

Entry keep(const std::string& key, uint64_t generation, std::shared_ptr<const WfsTextAnswer> answer) {
    std::lock_guard lock(g_lock);
    Entry e{generation, Clock::now(), std::move(answer), {}, std::time(nullptr)};
    e.etag = tagOf(*e.answer);
    // A document built again with the same text keeps the moment it last changed.
    if (auto old = g_entries.find(key); old != g_entries.end() && old->second.etag == e.etag)
        e.modified = old->second.modified;
    if (g_entries.size() >= kEntries && !g_entries.count(key)) {
        auto oldest = g_entries.begin();
        for (auto it = g_entries.begin(); it != g_entries.end(); ++it)
            if (it->second.built < oldest->second.built) oldest = it;
        g_entries.erase(oldest);
    }
    g_entries[key] = e;
    return e;
}

void replay(const Entry& kept, WfsAnswer& out, const OgcConditions* conditions) {
    const WfsTextAnswer& a = *kept.answer;
    if (a.status != 200 || kept.etag.empty()) {
        out.begin(a.media.c_str(), a.status, a.reason.c_str(), a.headers);
        out.write(a.body);
        return;
    }
    std::vector<std::pair<std::string, std::string>> headers = a.headers;
    headers.emplace_back("ETag", kept.etag);
    headers.emplace_back("Last-Modified", ogc_httpDate(kept.modified));
    headers.emplace_back("Cache-Control", "no-cache");
    if (conditions && ogc_notModified(*conditions, kept.etag, kept.modified)) {
        out.begin(a.media.c_str(), 304, "Not Modified", headers);
        return;
    }
    out.begin(a.media.c_str(), a.status, a.reason.c_str(), headers);
    out.write(a.body);
}

} // namespace

bool ogc_notModified(const OgcConditions& conditions, const std::string& etag, std::time_t modified) {
    auto strong = [](std::string t) {
        std::size_t a = t.find_first_not_of(" \t"), b = t.find_last_not_of(" \t");
        t = a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
        if (t.rfind("W/", 0) == 0) t = t.substr(2);
        return t;
    };
    if (!conditions.ifNoneMatch.empty()) {
        std::size_t start = 0;
        while (start <= conditions.ifNoneMatch.size()) {
            std::size_t comma = conditions.ifNoneMatch.find(',', start);
            std::string item = strong(conditions.ifNoneMatch.substr(
                start, comma == std::string::npos ? std::string::npos : comma - start));
            if (item == "*" || (!etag.empty() && item == strong(etag))) return true;
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        return false; // If-None-Match decides alone
    }
    std::time_t since = 0;
    return !conditions.ifModifiedSince.empty() && ogc_readHttpDate(conditions.ifModifiedSince, since) &&
           since >= modified;
}

std::string ogc_httpDate(std::time_t t) {
    static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    gmtime_r(&t, &tm);
    char b[40];
    std::snprintf(b, sizeof b, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday], tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return b;
}

bool ogc_readHttpDate(const std::string& text, std::time_t& out) {
    static const char* months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char day[4], month[4];
    std::tm tm{};
    if (std::sscanf(text.c_str(), "%3s, %d %3s %d %d:%d:%d", day, &tm.tm_mday, month, &tm.tm_year,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 7)
        return false;
    const char* m = std::strstr(months, month);
    if (!m || std::strlen(month) != 3 || (m - months) % 3 != 0) return false;
    tm.tm_mon = static_cast<int>((m - months) / 3);
    tm.tm_year -= 1900;
    out = timegm(&tm);
    return true;
}

void ogc_cachedCapabilities(WorkFile* ctx, const std::string& key,
                            const std::function<void(WfsAnswer&)>& build, WfsAnswer& out,
                            const OgcConditions* conditions) {
    Entry kept;
    if (!find(key, ogc_documentGeneration(ctx), kept)) {
        CoreLock lock;
        // Read under the lock, before the build: a change during the build leaves the entry stale.
        uint64_t generation = ogc_documentGeneration(ctx);
        if (!find(key, generation, kept)) {
            auto built = std::make_shared<WfsTextAnswer>();
            build(*built);
            ++g_built;
            // An answer that failed (no begin, or an error status) is not kept: the next request tries again.
            if (built->status == 200)
                kept = keep(key, generation, built);
            else
                kept = Entry{generation, Clock::now(), std::move(built), {}, 0};
        }
    }
    replay(kept, out, conditions);
}

unsigned long ogc_capabilitiesBuilt() {
    return g_built.load();
}

} // namespace webgate::ogc
