// Shared pieces of the construction commands (see cons_common.h).
#include "construction/cons_common.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "editing/edit_transform.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// Keeps message texts for reuse, and turns computed crossings of lines, circles and arcs into
// construction buffer points with marks on the screen. An intersection routine takes up to two
// crossings from the GEO functions, drops those outside a bounded segment or arc, and has
// refuseCrossings judge the rest together before the first is written. Each crossing left then
// goes through cons_appendBufferPoint, and its marks are drawn only when that succeeds. The kept
// texts and their lock are the state shared between calls.
std::mutex g_promptLock;
// Built on the first call, so it does not depend on the order in which globals are initialised.
// The caller must hold g_promptLock while using the map.
std::map<std::pair<std::string, int>, std::string>& prompts() {
    static std::map<std::pair<std::string, int>, std::string> kept;
    return kept;
}
constexpr double kTenDegrees = 3.14159265358979323846 / 18.0;

// The crossings for which `keep` (given a crossing's index) holds, moved to the front in their order;
// answers how many.
template <class Keep> int keepCrossings(int n, double px[2], double py[2], Keep keep) {
    // kept never passes i, so packing in place overwrites only entries already examined, and keep
    // may read px[i] and py[i] itself. With n = 2 and only crossing 1 wanted, px[1] moves to px[0]
    // and the answer is 1. Other arrays indexed by crossing, such as t, are not moved and no
    // longer match afterwards.
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (!keep(i)) continue;
        px[kept] = px[i];
        py[kept] = py[i];
        ++kept;
    }
    return kept;
}

// The crossings of an intersection are written all or none: one beyond the doubles refuses them all.
bool refuseCrossings(WorkFile* ctx, int n, const double px[2], const double py[2]) {
    // Stored point by point, so the first 2 * n values belong to the first n crossings; with n = 1
    // the unused second slot is not judged.
    const double all[4] = {px[0], py[0], px[1], py[1]};
    return n > 0 && edit_refuseNotFinite(
                        ctx, std::span<const double>(all, 2 * static_cast<std::size_t>(std::min(n, 2))));
}
} // namespace

const char* cons_prompt(const char* section, int number) noexcept {
    try {
        // Held over both the lookup and the fetch, so two threads asking for the same new text
        // cannot both fetch it.
        std::lock_guard g(g_promptLock);
        auto key = std::make_pair(std::string(section), number);
        auto& kept = prompts();
        auto it = kept.find(key);
        if (it == kept.end()) {
            char* text = SYSmessageString(section, number, 1);
            // The text is copied into the map before it is freed. A null is kept as an empty text,
            // so the same key is not asked for again.
            it = kept.emplace(key, text ? text : "").first;
            Free(text);
        }
        // Entries are never erased or changed, and a map does not move its nodes on later inserts,
        // so the pointer stays valid after the lock is released.
        return it->second.c_str();
    } catch (...) {
        return "";
    }
}

void cons_printPrompt(WorkFile* ctx, const char* section, int number) noexcept {
    const char* text = cons_prompt(section, number);
    IOPipes* pipes = DBgetIOpipes(ctx);
    // The text goes in as an argument, so a percent sign in a message is not read as a format.
    if (pipes && *text) IOwprintf(pipes, "%s", text);
}

void cons_show(WorkFile* ctx, const char* section, int number) noexcept {
    Free(SYSmessage(ctx, section, number, nullptr));
}

bool cons_isSilent(WorkFile* ctx, int argc, char** argv) noexcept {
    return (getEcho(ctx) & ECHO_SILENT) || SYShasSwitch(argc, argv, "SILENT");
}

bool cons_hasDashHelp(int argc, char** argv) noexcept {
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        // Only the first two characters count, so "-height" matches as well. For a lone "-" the
        // second one is the terminator and the test fails.
        if (a && (a[0] == '-' || a[0] == '/') && (a[1] == 'h' || a[1] == 'H')) return true;
    }
    return false;
}

bool cons_appendBufferPoint(WorkFile* ctx, DBString** buffer, double x, double y) noexcept {
    // Checked before a buffer is made, so a refused position leaves *buffer as it was.
    if (edit_refuseNotFinite(ctx, {x, y})) return false;
    DBString* b = buffer && *buffer ? *buffer : DBmakeConstructionBuffer(ctx);
    if (!b) {
        cons_show(ctx, "RABA", 111);
        return false;
    }
    // Handed back before the point is added, so the caller knows the new buffer even when adding
    // the point fails.
    if (buffer) *buffer = b;
    double xyz[3] = {x, y, 0.0};
    if (!DBaddPointExisting(b, xyz, 3, 0, 0, 0)) {
        cons_show(ctx, "RABA", 210);
        return false;
    }
    return true;
}

bool cons_addConstructionPoint(WorkFile* ctx, DBString** buffer, double x, double y, int kind) noexcept {
    if (edit_refuseNotFinite(ctx, {x, y})) return false;
    return raba_addConstructionPoint(ctx, buffer, x, y, kind);
}

void cons_showVector(WorkFile* ctx, double x1, double y1, double x2, double y2) noexcept {
    DBnewDisplayVector(ctx, x1, y1, x2, y2, 5, 15, 0, 0);
}

void cons_showArcMark(WorkFile* ctx, double cx, double cy, double r, double px, double py) noexcept {
    double b = GEOangle(cx, cy, px, py);
    // A negative radius would put both ends on the far side of the centre, hence the absolute
    // value. With r = 10 and the point at bearing 0, the ends are about (9.848, -1.736) and
    // (9.848, 1.736).
    double a = std::fabs(r);
    DBString* s = DBnewDisplayString(ctx, 1, 1);
    if (!s) return;
    double p1[3] = {cx + a * std::cos(b - kTenDegrees), cy + a * std::sin(b - kTenDegrees), 0.0};
    double p2[3] = {px, py, 0.0};
    double p3[3] = {cx + a * std::cos(b + kTenDegrees), cy + a * std::sin(b + kTenDegrees), 0.0};
    DBaddPointExisting(s, p1, 3, 0, 0, 0);
    DBaddPointExisting(s, p2, 2, 0, 0, 0);
    DBaddPointExisting(s, p3, 2, 0, 0, 0);
}

int cons_intersectLineCircle(WorkFile* ctx, double x1, double y1, double x2, double y2, double cx, double cy,
                             double r, bool unbounded, double start, double end) noexcept {
    double px[2] = {0, 0}, py[2] = {0, 0}, t[2] = {0, 0};
    int n;
    if (start == 0.0 && end == 0.0)
        n = GEOintersectStraightCircle(x1, y1, x2, y2, cx, cy, std::fabs(r), &px[0], &py[0], &px[1], &py[1],
                                       &t[0], &t[1]);
    else
        n = GEOintersectStraightArc(x1, y1, x2, y2, cx, cy, r, start, end, &px[0], &py[0], &px[1], &py[1],
                                    &t[0], &t[1]);
    if (n <= 0) return 0;
    if (n > 2) n = 2;
    // Both ends of the segment count, t = 0 and t = 1 included. The negated form also keeps a
    // crossing whose t is NaN, leaving the decision to the check of its coordinates.
    if (!unbounded) n = keepCrossings(n, px, py, [&](int i) { return !(t[i] < 0.0 || t[i] > 1.0); });
    if (refuseCrossings(ctx, n, px, py)) return -1;
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    int written = 0;
    double length = GEOdistance(x1, y1, x2, y2);
    for (int i = 0; i < n; ++i) {
        if (!cons_appendBufferPoint(ctx, &buffer, px[i], py[i])) continue;
        ++written;
        DBnewDisplayMarker(ctx, px[i], py[i], 1);
        cons_showArcMark(ctx, cx, cy, std::fabs(r), px[i], py[i]);
        double d1 = GEOdistance(x1, y1, px[i], py[i]), d2 = GEOdistance(x2, y2, px[i], py[i]);
        bool between = d1 + d2 == length;
        // A crossing between the ends gets its vector from the first end, one outside from the
        // nearer end. On (0, 0)-(10, 0), a crossing at (8, 0) has 8 + 2 = 10 and is drawn from (0,
        // 0); one at (12, 0) has 12 + 2 = 14 and is drawn from (10, 0).
        if (d1 <= d2 || between)
            cons_showVector(ctx, x1, y1, px[i], py[i]);
        else
            cons_showVector(ctx, x2, y2, px[i], py[i]);
    }
    return written;
}

int cons_intersectCircles(WorkFile* ctx, double c1x, double c1y, double r1, double c2x, double c2y,
                          double r2) noexcept {
    double px[2] = {0, 0}, py[2] = {0, 0};
    int n = GEOintersectCircleCircle(c1x, c1y, std::fabs(r1), c2x, c2y, std::fabs(r2), &px[0], &py[0], &px[1],
                                     &py[1]);
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    if (n != 1 && n != 2) return 0;
    if (refuseCrossings(ctx, n, px, py)) return -1;
    int written = 0;
    for (int i = 0; i < n; ++i) {
        if (!cons_appendBufferPoint(ctx, &buffer, px[i], py[i])) continue;
        ++written;
        cons_showArcMark(ctx, c1x, c1y, r1, px[i], py[i]);
        cons_showArcMark(ctx, c2x, c2y, r2, px[i], py[i]);
        DBnewDisplayMarker(ctx, px[i], py[i], 1);
    }
    return written;
}

bool cons_pointXY(DBPoint* point, double& x, double& y) noexcept {
    PointSettings r{};
    // A zero from DBreturnPointSettings means success; on failure x and y keep the caller's
    // values.
    if (!point || DBreturnPointSettings(point, &r, 1) != 0) return false;
    x = r.x;
    y = r.y;
    return true;
}

int cons_linkCode(DBPoint* point) noexcept {
    PointSettings r{};
    if (!point || DBreturnPointSettings(point, &r, 1) != 0) return 0;
    return r.linkCode;
}

bool cons_onArc(double cx, double cy, double r, double start, double end, double x, double y) noexcept {
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kSlack = 1e-12 * kTwoPi;
    double s = GEOnormAngle(start), e = GEOnormAngle(end);
    // Equal bearings after normalising mean a full circle, so every position is accepted.
    if (s == e) return true;
    double at = GEOangle(cx, cy, x, y);
    // Both angles are measured from the start in the turning sense, and a negative radius swaps
    // the arguments. For an arc from 0 to 90 degrees, a point at 180 has 180 against 90 and is off
    // it when r is positive; when r is negative it has 180 against 270 and is on it.
    double full = r >= 0.0 ? GEOdiffAngles(s, e) : GEOdiffAngles(e, s);
    double from = r >= 0.0 ? GEOdiffAngles(s, at) : GEOdiffAngles(at, s);
    // A point a hair before the start measures almost a full turn instead of a small negative
    // angle, so the second test is what gives the start its slack.
    return from <= full + kSlack || from >= kTwoPi - kSlack;
}

int cons_intersectArcs(WorkFile* ctx, double c1x, double c1y, double r1, double s1, double e1, double c2x,
                       double c2y, double r2, double s2, double e2) noexcept {
    double px[2] = {0, 0}, py[2] = {0, 0};
    int n = GEOintersectCircleCircle(c1x, c1y, std::fabs(r1), c2x, c2y, std::fabs(r2), &px[0], &py[0], &px[1],
                                     &py[1]);
    if (n != 1 && n != 2) return 0;
    // Only the crossings that lie on both arcs count.
    n = keepCrossings(n, px, py, [&](int i) {
        // The circles were crossed with absolute radii; here the signs matter again, because they
        // choose which way each arc runs.
        return cons_onArc(c1x, c1y, r1, s1, e1, px[i], py[i]) &&
               cons_onArc(c2x, c2y, r2, s2, e2, px[i], py[i]);
    });
    if (refuseCrossings(ctx, n, px, py)) return -1;
    DBString* buffer = DBmakeConstructionBuffer(ctx);
    int written = 0;
    for (int i = 0; i < n; ++i) {
        if (!cons_appendBufferPoint(ctx, &buffer, px[i], py[i])) continue;
        ++written;
        cons_showArcMark(ctx, c1x, c1y, r1, px[i], py[i]);
        cons_showArcMark(ctx, c2x, c2y, r2, px[i], py[i]);
        DBnewDisplayMarker(ctx, px[i], py[i], 1);
    }
    return written;
}
