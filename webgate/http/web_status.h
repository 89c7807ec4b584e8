// The web request counters that Webstatus prints: process-wide, zero at load, never reset. Handlers update
// them without the core lock; each count is atomic on its own.
#pragma once

#include <atomic>

namespace webgate {

struct WmsRequestStatistics {
    std::atomic<long> requests{0};
    std::atomic<long> cached{0};
    // Seconds.
    std::atomic<double> allTotal{0}, allMax{0}, renderTotal{0}, renderMax{0}, waitTotal{0}, waitMax{0};
    std::atomic<double> loadTotal{0}, loadMax{0}, printTotal{0}, printMax{0};
};

struct WebStatusCounters {
    std::atomic<long> wwwFound{0};
    std::atomic<long> wwwNotFound{0};
    WmsRequestStatistics wms;
};

WebStatusCounters& svc_webStatus();

// Adds the seconds to a total and raises the maximum when they exceed it.
void svc_addTime(std::atomic<double>& total, std::atomic<double>& max, double seconds);

} // namespace webgate
