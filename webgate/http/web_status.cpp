// The web request counters (web_status.h).
#include "web_status.h"

namespace webgate {

WebStatusCounters& svc_webStatus() {
    static WebStatusCounters counters;
    return counters;
}

void svc_addTime(std::atomic<double>& total, std::atomic<double>& max, double seconds) {
    total.fetch_add(seconds);
    double seen = max.load();
    // A failed exchange reloads seen, so the loop ends once another thread has stored a maximum at
    // least as large as seconds.
    while (seconds > seen && !max.compare_exchange_weak(seen, seconds)) {
    }
}

} // namespace webgate
