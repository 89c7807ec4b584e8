// The trace engine: knots and their candidates, the walk along a line and the visit of a knot, the passage
// of station feeders, busbar couplers and disconnectors, power sources and their direction marks.
//
// The two steps recurse into each other, one level per line and per knot; a line element that carries the
// visited mark (highlight 9) is never entered again. Levels of the records: 3L for lines, 3L + 1 for knot
// elements, 3L + 2 for connections; branch keys grow as K × 10 + i + 1 below a key K.
#include <sys/mman.h>
#include <ucontext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "selection.h"
#include "verfolg/trace.h"

namespace verfolg {

namespace {

// Capacity of one knot search buffer, and the bound that keeps the candidate list of a line-shaped
// stop or station from growing without limit.
constexpr int kRoom = 10000;
constexpr uint32_t kSeedSearch = 0x803F, kReloadSearch = 0x17F, kVertexReloadSearch = 0x13F,
                   kFilterSearch = 0x1003F;

double searchTolerance(TraceContext* ctx) {
    // Tolerance 0 asks for coincident knots only.
    return ctx->tolerance > 0 ? ctx->tolerance : 1e-9;
}

// Returns false for a null point or a failed read and then leaves x and y untouched, so a caller
// that goes on regardless must set them first, as trace_countSource does.
bool xyOf(DBPoint* p, double& x, double& y) {
    PointSettings ps{};
    if (!p || DBreturnPointSettings(p, &ps, 1) != 0) return false;
    x = ps.x;
    y = ps.y;
    return true;
}

DBPoint* firstOf(DBPoint* p) {
    return DBfirstPointOfString(DBownerOfPoint(p));
}
DBPoint* lastOf(DBPoint* p) {
    return DBlastPointOfString(DBownerOfPoint(p));
}
bool isEnd(DBPoint* p) {
    return p == firstOf(p) || p == lastOf(p);
}
// A null or unreadable point yields 0, which interrupted() treats as a connected vertex.
int linkOf(DBPoint* p) {
    PointSettings ps{};
    return p && DBreturnPointSettings(p, &ps, 1) == 0 ? ps.linkCode : 0;
}
int symbolValueOf(DBPoint* p) {
    PointSettings ps{};
    return p && DBreturnPointSettings(p, &ps, 1) == 0 ? ps.pointSymbol : 0;
}
// The line does not connect at this vertex: a new section begins at it, or ends at it.
bool interrupted(DBPoint* p) {
    // The link code of the first point is left out, because no section of the line leads up to it.
    if (p != firstOf(p) && linkOf(p) == 3) return true;
    // A code 3 on the following vertex means that the section ends here. The last point has no
    // successor and so can be interrupted through its own code alone.
    DBPoint* n = DBnextPointOfString(p);
    return n && linkOf(n) == 3;
}
// Measures straight between two points, not along the line. trace_walkLine uses it to compare
// which end of a line is nearer, where an unreadable point counts as distance 0.
double manhattan(DBPoint* a, DBPoint* b) {
    double ax, ay, bx, by;
    if (!xyOf(a, ax, ay) || !xyOf(b, bx, by)) return 0;
    return std::fabs(bx - ax) + std::fabs(by - ay);
}
// The length along the line between two of its points, in either order.
double lengthBetween(DBPoint* a, DBPoint* b) {
    double len = 0;
    // Points can only be followed forwards, so the first pass assumes that a comes before b and
    // the second the reverse. With a at vertex 3 and b at vertex 1, pass 0 runs off the end of the
    // line, the sum is reset, and pass 1 adds the sections 1-2 and 2-3.
    for (int pass = 0; pass < 2; ++pass) {
        DBPoint* from = pass ? b : a;
        DBPoint* to = pass ? a : b;
        len = 0;
        DBPoint* p = from;
        while (p && p != to) {
            DBPoint* n = DBnextPointOfString(p);
            if (!n) break;
            double x0, y0, x1, y1;
            if (xyOf(p, x0, y0) && xyOf(n, x1, y1)) len += std::hypot(x1 - x0, y1 - y0);
            p = n;
        }
        if (p == to) return len;
    }
    // Reached when neither order meets the other point, for example because the two lie on
    // different lines.
    return 0;
}

void debugLine(TraceContext* ctx, DBItem* item, int line, int number, const std::string& a = "",
               const std::string& b = "") {
    if (!trace_debugOn(ctx)) return;
    std::string text = trace_messageText(number, a.c_str(), b.c_str());
    SYSprintError(item, 2, kModule, line, "%s", "Debug", text.c_str());
}

// Called for an end by distance as well as by depth. The level test keeps the text back below
// level 201, so a trace cut at level 51 under a depth limit of 50 prints nothing.
void depthMessage(TraceContext* ctx, int level) {
    if (level >= 201) SYSprintf(ctx->wf, 0, 1, nullptr, "Maximaltiefe %d überschritten\n", ctx->depthLimit);
}

bool hasLoadedMark(DBPoint* p) {
    return DBfindInformationRecord(p, ".loaded") != nullptr;
}
void markLoaded(DBPoint* p) {
    if (DBInfoRecord* r = DBaddInformationRecord(p, ".loaded", "1", 2)) DBsetSysflags(r, 0, 8);
}

// The points at the knot of `p` other than `p` itself, by the seed search; with nothing found, after a
// reload, in the whole work file (or the reload segment).
std::vector<DBPoint*> searchKnot(TraceContext* ctx, DBPoint* p, uint32_t secondMode, bool worldFilter) {
    // The buffer serves both ways: it carries the seed point in at index 0 and the hits out. In
    // the same way n goes in as the capacity and comes back as the number found.
    std::vector<DBPoint*> buf(kRoom);
    buf[0] = p;
    int n = kRoom;
    DBidentifyObjectUsingKnots(ctx->wf, 0, 0, searchTolerance(ctx), &n, buf.data(), kSeedSearch, nullptr);
    // A hit of the seed search is returned as it is, without reload, world filter or the final
    // filter pass below.
    if (n > 0) return std::vector<DBPoint*>(buf.begin(), buf.begin() + n);
    // Read before the reload and kept, because the marks are set further down. A point that
    // carries the mark does not trigger another reload.
    bool loaded = hasLoadedMark(p);
    if (!loaded) trace_reloadAround(ctx, p);
    double x, y;
    if (!xyOf(p, x, y)) return {};
    // The seed search has overwritten n with its count, so the capacity must be set again.
    n = kRoom;
    DBidentifyObjectUsingKnots(ctx->wf, x, y, searchTolerance(ctx), &n, buf.data(), secondMode, nullptr);
    std::vector<DBPoint*> found;
    for (int i = 0; i < n; ++i) {
        DBPoint* q = buf[static_cast<std::size_t>(i)];
        if (q == p) continue;
        // With a reload segment set, hits that belong to any other segment are ignored.
        if (ctx->reloadSegment && DBgetAnyOwner(q, PT_SEGMENT) != ctx->reloadSegment) continue;
        found.push_back(q);
    }
    // The points found share the knot, so they are marked as well. A later search that starts from
    // one of them then skips the reload of the same surroundings.
    if (!loaded) {
        markLoaded(p);
        for (DBPoint* q : found)
            if (!hasLoadedMark(q)) markLoaded(q);
    }
    // Drops a point only if its object has the world attribute with a different value. If p
    // carries "A", a point with "B" goes, while a point whose object lacks the attribute stays.
    // The search along a line-shaped stop turns this filter off.
    if (worldFilter && !ctx->worldAttr.empty()) {
        DBObject* o = trace_objectOf(p);
        if (o && DBinfoElementOfObjectByName(o, ctx->worldAttr.c_str())) {
            std::string world = trace_attr(o, ctx->worldAttr);
            std::erase_if(found, [&](DBPoint* q) {
                DBObject* qo = trace_objectOf(q);
                return qo && DBinfoElementOfObjectByName(qo, ctx->worldAttr.c_str()) &&
                       trace_attr(qo, ctx->worldAttr) != world;
            });
        }
    }
    // The surviving points are passed through one more search as its input list, and what that
    // search leaves replaces them. It works on a copy, and a negative count is taken as zero.
    if (!found.empty()) {
        int kept = static_cast<int>(found.size());
        std::vector<DBPoint*> f = found;
        DBidentifyObjectUsingKnots(ctx->wf, x, y, searchTolerance(ctx), &kept, f.data(), kFilterSearch,
                                   nullptr);
        f.resize(static_cast<std::size_t>(std::max(kept, 0)));
        found = f;
    }
    return found;
}

// Fills the candidates once per knot visit. The point itself comes first in the list, which is why
// callers that loop over neighbours skip V. Once searched is set, a call with a different point
// still gets the list of the first one.
void ensureSearched(TraceContext* ctx, DBPoint* p, KnotCandidates& c) {
    if (c.searched) return;
    c.searched = true;
    c.points.clear();
    c.points.push_back(p);
    for (DBPoint* q : searchKnot(ctx, p, kReloadSearch, true))
        c.points.push_back(q);
}

// A line-shaped stop or station joins every line that touches any of its vertices.
void extendAlongLine(TraceContext* ctx, DBPoint* matched, KnotCandidates& c) {
    // Set before the vertices are gathered; trace_findAtKnot tests it, so one candidate list is
    // extended at most once.
    c.extended = true;
    DBElement* line = DBownerOfPoint(matched);
    for (DBPoint* v = DBfirstPointOfString(line); v && c.points.size() < kRoom - 1;
         v = DBnextPointOfString(v)) {
        if (v == matched) continue;
        // The vertex itself joins the list along with the points found at it. Both are checked for
        // duplicates, since neighbouring searches can return the same point twice.
        if (std::find(c.points.begin(), c.points.end(), v) == c.points.end()) c.points.push_back(v);
        for (DBPoint* q : searchKnot(ctx, v, kVertexReloadSearch, false)) {
            if (c.points.size() >= kRoom - 1) break;
            if (std::find(c.points.begin(), c.points.end(), q) == c.points.end()) c.points.push_back(q);
        }
    }
}

// Reads a direction number from an attribute of the object of p. An empty attribute name and text
// that is not a number both give 0, which the callers treat as no direction.
int directionValue(TraceContext* ctx, DBPoint* p, const std::string& attr) {
    (void)ctx;
    if (attr.empty()) return 0;
    return std::atoi(trace_attr(trace_objectOf(p), attr).c_str());
}

// Marks every record from `from` on with the direction bits of its own point, except the given ranges.
void markDirections(TraceContext* ctx, std::size_t from, std::size_t skipFrom, std::size_t skipTo,
                    std::size_t own) {
    // The skipped range is half open, so 0, 0 skips nothing. An own index of -1 converted to
    // size_t matches no record.
    for (std::size_t i = from; i < ctx->results.size(); ++i) {
        if (i == own || (i >= skipFrom && i < skipTo)) continue;
        TraceResultElement& r = ctx->results[i];
        // STRANG records carry feeder text and keep their bits. The type test that follows
        // protects the cast to a point.
        if (r.kind == STRANG) continue;
        if (DBreturnPointerTyp(r.element) == PT_POINT)
            r.bits = trace_directionBits(static_cast<DBPoint*>(r.element));
    }
}

// Counts the branches below a line or knot that reached a source. One range is enough, because
// settlePower uses it only when exactly one branch was powered.
struct Branches {
    int powered = 0;
    std::size_t from = 0, to = 0; // the records of the last powered branch
};

// Step 8 of both walks: the direction marks after the branches below have been followed.
void settlePower(TraceContext* ctx, const Branches& b, std::size_t begin, std::size_t own, int handedIn,
                 int sub, int* power) {
    // Nothing is re-marked if the caller had already counted a source before this step. With one
    // powered branch its own records are left out: for records 10 to 20 and a powered range 14 to
    // 18, the records 10 to 13 and 18 to 20 are rewritten. With two or more, every eligible record
    // from begin on is.
    if (b.powered > 0 && handedIn == 0) {
        if (b.powered == 1)
            markDirections(ctx, begin, b.from, b.to, own);
        else
            markDirections(ctx, begin, 0, 0, own);
    }
    *power += sub;
}

} // namespace

// Accepts an object as well as any element inside one, and gives null for a null element, so
// callers can chain it but must check the result.
DBObject* trace_objectOf(DBItem* element) {
    if (!element) return nullptr;
    uint16_t k = DBreturnPointerTyp(element);
    if (k == PT_OBJECT) return static_cast<DBObject*>(element);
    return static_cast<DBObject*>(DBgetAnyOwner(element, PT_OBJECT));
}

// The value is a pair of bits: 1 for the first point of a line, 2 for the last, and 3, both
// together, for a vertex in between. A point that does not belong to a string gives 0.
int trace_directionBits(DBPoint* p) {
    DBElement* e = DBownerOfPoint(p);
    if (!e || DBreturnPointerTyp(e) != PT_STRING) return 0;
    if (p == DBfirstPointOfString(e)) return 1;
    if (p == DBlastPointOfString(e)) return 2;
    return 3;
}

// Returns the first candidate that fills one of the roles, in list order, so a match on the point
// itself comes before its neighbours. An unset role list matches nothing, and found is cleared on
// every failure, so callers may test that pointer alone.
const TraceRoleEntry* trace_findAtKnot(DBPoint* point, DBPoint** found, const Roles& roles, TraceContext* ctx,
                                       KnotCandidates& c) {
    if (found) *found = nullptr;
    if (!roles || !point) return nullptr;
    ensureSearched(ctx, point, c);
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        DBPoint* q = c.points[i];
        const TraceRoleEntry* e = trace_matchRole(q, roles.get(), ctx, point);
        if (!e) continue;
        if (found) *found = q;
        // A line-shaped match widens the shared candidate list. Later role lookups and the
        // neighbour list that use the same c then also see whatever touches the other vertices of
        // that line.
        if (e->kind == kLineRole && !c.extended && c.points.size() < kRoom) extendAlongLine(ctx, q, c);
        return e;
    }
    return nullptr;
}

// Lists the line points that connect at the knot. The point itself can be among them, so callers
// compare against it before they follow or record an entry.
std::vector<DBPoint*> trace_knotNeighbours(DBPoint* point, TraceContext* ctx, bool all, KnotCandidates& c) {
    ensureSearched(ctx, point, c);
    // These two lookups are made for their side effect: a line-shaped stop or station extends c
    // before the neighbours are collected. Their results are not used.
    if (!c.extended) {
        trace_findAtKnot(point, nullptr, ctx->stop, ctx, c);
        if (!c.extended) trace_findAtKnot(point, nullptr, ctx->dbstop, ctx, c);
    }
    std::vector<DBPoint*> out;
    for (DBPoint* q : c.points) {
        DBElement* e = DBownerOfPoint(q);
        if (!e || DBreturnPointerTyp(e) != PT_STRING) continue;
        const TraceRoleEntry* r = trace_matchRole(q, ctx->leitungs.get(), nullptr, nullptr);
        if (!r) continue;
        // A line whose role lacks kMidContacts connects at its two ends alone; a vertex in its
        // middle is passed over here.
        if (!(r->flags & kMidContacts) && !isEnd(q)) continue;
        // Interrupted vertices count as neighbours only when the caller asks for all, which
        // happens at stations and where a branch stops.
        if (!all && interrupted(q)) continue;
        out.push_back(q);
    }
    return out;
}

void trace_reloadAround(TraceContext* ctx, DBPoint* p) {
    if (ctx->reloadLayer.empty()) return;
    double x, y;
    if (!xyOf(p, x, y)) return;
    double* b = ctx->box;
    // Loads again only when the point comes within 50 units of the edge of the last area or leaves
    // it. After a load around (1000, 1000) the box spans 600 to 1400, and points from 650 to 1350
    // on both axes need no new load.
    if (x >= b[0] + 50 && x <= b[2] - 50 && y >= b[1] + 50 && y <= b[3] - 50) return;
    b[0] = x - 400;
    b[1] = y - 400;
    b[2] = x + 400;
    b[3] = y + 400;
    char* layer = SYSquoteArg(ctx->reloadLayer.c_str());
    if (!layer) return;
    std::string format = ctx->format.empty() ? "PV" : ctx->format;
    char* fmt = SYSquoteArg(format.c_str());
    char line[1200];
    std::snprintf(line, sizeof line, "LoadArea %s %f %f %f %f FORMAT/%s /SELECT %s", layer, b[0], b[1], b[2],
                  b[3], fmt ? fmt : "PV", ctx->readOnly ? "/RO" : "");
    Free(layer);
    Free(fmt);
    CommandResult r = SYSdispatchBefehl(ctx->wf, line);
    if (CR_isText(r)) CR_free(r);
}

// An empty colour leaves the previous one in place; otherwise the latest call wins.
void trace_takeStationColour(TraceContext* ctx, const std::string& colour) {
    if (!colour.empty()) ctx->stationColour = colour;
}

// Keeps two counts apart. ctx->sources tells how many distinct sources the trace has met, while
// *power tells the calling step that its branch reached one and therefore rises on each call.
void trace_countSource(TraceContext* ctx, DBPoint* at, bool lowVoltage, const std::string& colour,
                       int* power) {
    double x = 0, y = 0;
    xyOf(at, x, y);
    if (ctx->sources == 0) {
        ctx->sources = 1;
        ctx->firstSource[0] = x;
        ctx->firstSource[1] = y;
        if (ctx->colOnlyFromPwr) trace_takeStationColour(ctx, colour);
    } else {
        // Positions are compared exactly. A second arrival at a source at the same coordinates
        // leaves the count at 1, unless markRing is set and the feeder is not low voltage, in
        // which case it becomes 2.
        bool elsewhere = x != ctx->firstSource[0] || y != ctx->firstSource[1];
        if (elsewhere || (ctx->markRing && !lowVoltage)) ++ctx->sources;
        // Among low-voltage sources after the first, the smallest colour number is kept: "7"
        // followed by "3" gives "3", and a later "5" changes nothing.
        if (lowVoltage && ctx->colOnlyFromPwr && !colour.empty()) {
            int now = std::atoi(ctx->stationColour.c_str());
            int c = std::atoi(colour.c_str());
            if (ctx->stationColour.empty() || c < now) ctx->stationColour = colour;
        }
    }
    if (power) ++*power;
}

// True means that a subnet stop takes effect at p. Value 1 lifts it at the first point of a line
// and value 2 at the last; at other points, and without a direction, it stands.
bool trace_directionHolds(TraceContext* ctx, DBPoint* p) {
    int d = directionValue(ctx, p, ctx->dirAttr);
    if (d == 0) return true;
    int bits = trace_directionBits(p);
    if (bits == 1) return d != 1;
    if (bits == 2) return d != 2;
    return true;
}

// The counterpart for sources at a stop: true suppresses the POWER record, though the source is
// still counted. It is true for value 2 at the first point and value 1 at the last, and false when
// no direction is given.
bool trace_directionExists(TraceContext* ctx, DBPoint* p) {
    if (ctx->dirExistsAttr.empty()) return false;
    int d = directionValue(ctx, p, ctx->dirExistsAttr);
    if (d == 0) return false;
    int bits = trace_directionBits(p);
    if (bits == 1) return d == 2;
    if (bits == 2) return d == 1;
    return false;
}

// A source counts as online unless a status row says otherwise. No connection, no configured name
// and no matching row all let it supply the trace.
bool trace_scadaPowerOnline(TraceContext* ctx, DBPoint* source) {
    if (!ctx->scada || ctx->scadaName.empty()) return true;
    std::string tpl = trace_attr(trace_objectOf(source), ctx->scadaName);
    Rows rows;
    trace_queryCached(ctx, ctx->scada, "SELECT isOffline FROM StatusPower WHERE TPL = ?", {tpl}, rows, source,
                      ctx->cache ? ".scadaPwr" : nullptr);
    return rows.rows.empty() || std::atoi(rows.cell(0, 0).c_str()) == 0;
}

// ---- Feeders, couplers, disconnectors ----

namespace {

// The order is a contract with trace_feederPasses, which reads by position: state 0, feeder 1,
// busbar 2, feeder name 3. Temporary state and its flag take 4 and 5 if present, so the colour
// column sits at 6 with them and at 4 without. New columns must not shift these.
std::string feederColumns(TraceContext* ctx) {
    std::string s = "ZUSTAND, ABGANG, SCHIENE, ABGANGNAME";
    if (ctx->tempState) s += ", TEMPZUSTAND, TEMPZUSTANDBELEGT";
    if (!ctx->colourColumn.empty()) s += ", " + ctx->colourColumn;
    return s;
}

// Tells whether a closed switch joins two busbars of the station. The query accepts the pair in
// either order, but the record name keeps the order given, so a-b and b-a are cached separately.
bool busbarsCoupled(TraceContext* ctx, DBPoint* station, DBPoint* line, const std::string& a,
                    const std::string& b) {
    std::string isa = trace_identifier(station, ctx->isaName);
    std::string rec = (ctx->tempState ? ".schienenVT" : ".schienenV") + a + "-" + b;
    Rows rows;
    trace_queryCached(ctx, ctx->connection,
                      "SELECT ARTVERBINDUNG, ZUSTAND, TEMPZUSTAND, TEMPZUSTANDBELEGT FROM STATIONINNEN WHERE "
                      "STATIONISA = ? AND ((VONSCHIENE = ? AND NACHSCHIENE = ?) OR (VONSCHIENE = ? AND "
                      "NACHSCHIENE = ?))",
                      {isa, a, b, b, a}, rows, line, ctx->cache ? rec.c_str() : nullptr);
    bool first = true;
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        if (!trace_equalNoCase(rows.cell(r, 0), "Schalter")) continue;
        // Without temporary states, one switch row that is not open is enough. With them, the
        // first switch row alone decides.
        if (!ctx->tempState) {
            std::string s = rows.cell(r, 1);
            if (!trace_equalNoCase(s, "Offen") && !trace_equalNoCase(s, "Offen-LV")) return true;
            continue;
        }
        if (!first) continue;
        first = false;
        std::string word;
        // The temporary state counts only if its flag is set and a value is present; otherwise the
        // regular state applies. A null there reads as open, so the busbars stay separate.
        if (std::atoi(rows.cell(r, 3).c_str()) != 0 && rows.rows[r].size() > 2 && rows.rows[r][2])
            word = rows.cell(r, 2);
        else
            word = rows.rows[r].size() > 1 && rows.rows[r][1] ? rows.cell(r, 1) : "offen";
        return !trace_startsWith(word, "offen");
    }
    return false;
}

// A feeder of the station beginning "Trenner" numbered strictly between a and b on the busbar.
bool disconnectorBetween(TraceContext* ctx, DBPoint* station, int a, int b, const std::string& busbar) {
    // The feeder numbers may come in either order. For 7 and 3 the range becomes 3 to 7, and a
    // disconnector numbered 5 separates them while one numbered 7 does not.
    if (a > b) std::swap(a, b);
    // Neighbouring or equal numbers leave no whole number in between, so no query is needed: 3 and
    // 4 end here, 3 and 5 go on.
    if (b < a + 2) return false;
    std::string isa = trace_identifier(station, ctx->isaName);
    std::string rec = ".trenner" + busbar;
    Rows rows;
    if (DBInfoRecord* r = ctx->cache ? DBfindInformationRecord(station, rec.c_str()) : nullptr) {
        (void)r;
        trace_queryCached(ctx, ctx->connection, "", {}, rows, station, rec.c_str());
    } else {
        // Fetches the occupancy of the whole station uncached and filters it here, so that the
        // record stored below holds just the disconnector rows of this busbar. An empty busbar
        // lets the rows of every busbar through.
        Rows all;
        trace_queryCached(ctx, ctx->connection,
                          "SELECT ABGANG, SCHIENE, ZUSTAND FROM STATIONSBELEGUNG WHERE STATIONISA = ?", {isa},
                          all, nullptr, nullptr);
        for (auto& row : all.rows) {
            Rows one;
            one.rows.push_back(row);
            if (!trace_startsWith(one.cell(0, 2), "Trenner")) continue;
            if (!busbar.empty() && !trace_equalNoCase(one.cell(0, 1), busbar)) continue;
            rows.rows.push_back(row);
        }
        // An empty result is stored too, so the next test on this busbar finds a record instead of
        // querying again. The length includes the terminating zero.
        if (ctx->cache) {
            std::string text = trace_encodeRows(rows);
            if (DBInfoRecord* r = DBaddInformationRecord(station, rec.c_str(), text.c_str(),
                                                         static_cast<int>(text.size()) + 1))
                DBsetSysflags(r, 0, 8);
        }
    }
    for (std::size_t r = 0; r < rows.rows.size(); ++r) {
        int n = std::atoi(rows.cell(r, 0).c_str());
        if (n > a && n < b) return true;
    }
    return false;
}

} // namespace

// Fills the feeder record of the neighbours with one query per station, so that the
// trace_feederPasses calls that follow need not ask for each line. Without a cache there is
// nowhere to put the rows and it does nothing.
void trace_fetchStationFeeders(TraceContext* ctx, DBPoint* station, const std::vector<DBPoint*>& neighbours) {
    if (!ctx->connection || !ctx->cache) return;
    const char* rec = ctx->feederRecord.c_str();
    bool missing = std::any_of(neighbours.begin(), neighbours.end(),
                               [&](DBPoint* n) { return !DBfindInformationRecord(n, rec); });
    if (!missing) return;
    std::string isa = trace_identifier(station, ctx->isaName);
    std::string sql =
        "SELECT LEITUNGISA, " + feederColumns(ctx) + " FROM STATIONSBELEGUNG WHERE STATIONISA = ?";
    Rows all;
    // After a failed query nothing is stored; otherwise the empty records written at the end would
    // pass for lines without a row.
    if (trace_queryCached(ctx, ctx->connection, sql.c_str(), {isa}, all, nullptr, nullptr) != 0) return;
    auto store = [](DBItem* item, const char* name, const Rows& rows) {
        std::string text = trace_encodeRows(rows);
        if (DBInfoRecord* r =
                DBaddInformationRecord(item, name, text.c_str(), static_cast<int>(text.size()) + 1))
            DBsetSysflags(r, 0, 8);
    };
    for (auto& row : all.rows) {
        Rows one;
        // The leading LEITUNGISA column served to find the line and is cut off, so the record has
        // the same layout as the single-line query.
        one.rows.push_back(std::vector<std::optional<std::string>>(row.begin() + 1, row.end()));
        std::string lineIsa = row[0] ? *row[0] : "";
        if (trace_startsWith(one.cell(0, 0), "Trenner")) continue; // the disconnector test reads them itself
        // The first row for a line wins, since the record then exists. Several neighbours with the
        // same identifier each receive it.
        for (DBPoint* n : neighbours)
            if (!DBfindInformationRecord(n, rec) && trace_identifier(n, ctx->isaName) == lineIsa)
                store(n, rec, one);
    }
    // An empty record states that the station has no row for this line, which trace_feederPasses
    // handles as the default busbar.
    for (DBPoint* n : neighbours)
        if (!DBfindInformationRecord(n, rec)) store(n, rec, Rows{});
}

bool trace_feederPasses(TraceContext* ctx, DBPoint* line, DBPoint* station, FeederState& st,
                        bool wantMismatch, const TraceRoleEntry* entry) {
    // Resets the outputs but not st.busbar, which is also an input: empty means that the busbar of
    // the row is taken over, otherwise the row must agree with it. trace_visitKnot passes the
    // busbar of the incoming line to the neighbours this way.
    st.feeder = -1;
    st.mismatch = 1;
    st.lowVoltage = false;
    st.impulse = false;
    // With no connection open, feeders pass only if none was configured by name.
    if (!ctx->connection) return !ctx->connectionNamed;
    std::string isa = trace_identifier(station, ctx->isaName);
    std::string lineIsa = trace_identifier(line, ctx->isaName);
    std::string sql =
        "SELECT " + feederColumns(ctx) + " FROM STATIONSBELEGUNG WHERE STATIONISA = ? AND LEITUNGISA = ?";
    Rows rows;
    trace_queryCached(ctx, ctx->connection, sql.c_str(), {isa, lineIsa}, rows, line,
                      ctx->cache ? ctx->feederRecord.c_str() : nullptr);
    debugLine(ctx, station, __LINE__, 6, isa, lineIsa);
    if (ctx->debug) {
        // Show the two objects and wait until the user has looked at them.
        DBObject* so = trace_objectOf(station);
        DBObject* lo = trace_objectOf(line);
        DBhighlight(so, 4);
        DBhighlight(lo, 4);
        char answer[100];
        IOnextAnswerKind(ctx->wf, "continue");
        IOgetText(ctx->wf, answer, sizeof answer);
        DBhighlight(so, 0);
        DBhighlight(lo, 0);
    }
    bool hasRow = !rows.rows.empty();
    bool blank = true;
    if (hasRow) {
        // Colour and feeder number are taken before any test can return, because callers use them
        // even when the feeder does not pass.
        if (!ctx->colourColumn.empty()) st.colour = rows.cell(0, ctx->tempState ? 6 : 4);
        st.feeder = std::atoi(rows.cell(0, 1).c_str());
        std::string rowBusbar = rows.cell(0, 2).empty() ? ctx->defaultBusbar : rows.cell(0, 2);
        debugLine(ctx, station, __LINE__, 9, std::to_string(st.feeder), rowBusbar);
        if (st.busbar.empty()) st.busbar = rowBusbar;
        // Differing busbars fail at once unless the caller wants the couplers examined. Only an
        // uncoupled pair clears st.mismatch.
        if (!trace_equalNoCase(st.busbar, rowBusbar)) {
            if (!wantMismatch) return false;
            bool coupled = busbarsCoupled(ctx, station, line, st.busbar, rowBusbar);
            debugLine(ctx, station, __LINE__, 10, st.busbar + " - " + rowBusbar, coupled ? "1" : "0");
            if (!coupled) {
                st.mismatch = 0;
                return false;
            }
        }
        std::string state = rows.cell(0, 0);
        bool stateAbsent = rows.rows[0].empty() || !rows.rows[0][0];
        // A set flag makes the temporary state replace the regular one entirely, even if it is
        // null. It then counts as blank below rather than falling back.
        if (ctx->tempState && std::atoi(rows.cell(0, 5).c_str()) != 0) {
            state = rows.cell(0, 4);
            stateAbsent = rows.rows[0].size() <= 4 || !rows.rows[0][4];
            debugLine(ctx, station, __LINE__, 11, state);
        }
        debugLine(ctx, station, __LINE__, 7, state);
        blank = stateAbsent || state.empty() || state[0] == ' ';
        if (!blank) {
            if (trace_startsWith(state, "Offen") || trace_startsWith(state, "SS_Off")) return false;
            KnotCandidates c;
            // A relay state blocks and reports an impulse only when a subnet stop lies at the
            // station. Without one, the feeder goes on through the tests below. The station needs
            // candidates of its own, since those of the caller belong to the line point.
            if (trace_startsWith(state, "Relai") && ctx->subnetstop &&
                trace_findAtKnot(station, nullptr, ctx->subnetstop, ctx, c)) {
                st.impulse = true;
                return false;
            }
            // With a named breaker and a SCADA connection, the breaker alone decides and the
            // remaining tests are skipped.
            if (trace_equalNoCase(state, "SS") && !rows.cell(0, 3).empty() && ctx->scada)
                return !trace_breakerOffline(ctx, station, rows.cell(0, 3));
            if (state.size() >= 3 && trace_equalNoCase(state.substr(state.size() - 3), "-LV"))
                st.lowVoltage = true;
        }
    } else {
        debugLine(ctx, station, __LINE__, 12, ctx->defaultBusbar);
        // A line without a row is taken to sit on the default busbar. If the incoming line is on
        // another one it fails, without a look at the couplers.
        if (!st.busbar.empty() && !trace_equalNoCase(st.busbar, ctx->defaultBusbar)) {
            st.mismatch = 0;
            return false;
        }
        if (st.busbar.empty()) st.busbar = ctx->defaultBusbar;
    }
    // A missing row or a blank state normally passes; stations whose role has kDefaultOff turn
    // that into a block.
    if (entry && (entry->flags & kDefaultOff) && (!hasRow || blank)) return false;
    return true;
}

// ---- The two steps ----

int trace_walkLine(TraceContext* ctx, DBPoint* P, int L, double K, double D, int* power) {
    if (!P) return 0;
    DBElement* line = DBownerOfPoint(P);
    if (!line || DBreturnPointerTyp(line) != PT_STRING) return 0;
    if (DBreturnHighlight(line) == 9) return 0;
    // Marked before anything is followed, so a ring that leads back to this line finds the mark
    // and ends. This also holds for a line given up at the depth limit just below.
    DBhighlight(line, 9);
    ctx->visited.push_back(P);
    if (L > ctx->depthLimit) {
        depthMessage(ctx, L);
        return 0;
    }
    const TraceRoleEntry* role = trace_matchRole(P, ctx->leitungs.get(), nullptr, nullptr);
    if (!role) {
        SYSmessageEx(ctx->wf, kSection, 21, MSG_REPORT);
        return 0;
    }
    // Sources below this line are counted in sub and added to *power at the end. The value handed
    // in thus still tells whether a source was known before.
    int handedIn = *power;
    int sub = 0;
    std::size_t begin = ctx->results.size();
    Branches branches;
    DBPoint* first = DBfirstPointOfString(line);
    DBPoint* last = DBlastPointOfString(line);
    bool blockedFwd = false, blockedBwd = false, dropped = false;
    // With the limit at the largest double the distance cannot matter, so the lengths are not
    // computed and D is passed on unchanged.
    bool limited = ctx->distanceLimit < 1.7976931348623157e308;
    // Lines with contacts along their length are followed through their inner vertices first, from
    // P towards the last point and then towards the first. The two ends are left to the loop
    // further down.
    if (role->flags & kMidContacts) {
        for (int dir = 0; dir < 2 && !dropped; ++dir) {
            bool fwd = dir == 0;
            DBPoint* end = fwd ? last : first;
            for (DBPoint* V = fwd ? DBnextPointOfString(P) : DBpreviousPointOfString(P); V && V != end;
                 V = fwd ? DBnextPointOfString(V) : DBpreviousPointOfString(V)) {
                double farSide = fwd ? manhattan(V, last) : manhattan(first, V);
                double nearSide = fwd ? manhattan(first, V) : manhattan(V, last);
                // An interrupted vertex is not visited as a knot. A stop there blocks this
                // direction; otherwise the walk carries on past it.
                if (interrupted(V)) {
                    KnotCandidates c;
                    DBPoint* at = nullptr;
                    if (trace_findAtKnot(V, &at, ctx->stop, ctx, c)) {
                        trace_addResult(ctx, STOP, at, 3 * L, K);
                        (fwd ? blockedFwd : blockedBwd) = true;
                        // Gives the line up when the blocking vertex is farther from the end ahead
                        // than from the end behind. On a line from (0, 0) to (100, 0) walked
                        // forwards, a stop at (30, 0) compares 70 with 30 and drops it, while one
                        // at (80, 0) compares 20 with 80 and keeps it.
                        if (farSide > nearSide) dropped = true;
                        break;
                    }
                    continue;
                }
                int before = sub;
                std::size_t from = ctx->results.size();
                int r = trace_visitKnot(ctx, V, L + 1, K, D + (limited ? lengthBetween(P, V) : 0), &sub);
                if (sub > before) {
                    ++branches.powered;
                    branches.from = from;
                    branches.to = ctx->results.size();
                }
                if (!r) {
                    DBPoint* adjacent = fwd ? DBnextPointOfString(P) : DBpreviousPointOfString(P);
                    // A block at the vertex right next to P is excused if P is not the end this
                    // direction starts from. The loop still ends, but the direction is not marked
                    // blocked, so the end point is visited below.
                    bool exempt = V == adjacent && P != (fwd ? first : last);
                    if (!exempt) {
                        (fwd ? blockedFwd : blockedBwd) = true;
                        if (farSide > nearSide) dropped = true;
                    }
                    break;
                }
            }
        }
        if (dropped) {
            // A dropped line gets 8 instead of 9 and no LEITUNG record, so the entry test does not
            // bar it from being reached by another way. Sources found at its inner vertices are
            // still passed up.
            DBhighlight(line, 8);
            settlePower(ctx, branches, begin, static_cast<std::size_t>(-1), handedIn, sub, power);
            return 0;
        }
    }
    int own = trace_addResult(ctx, LEITUNG, P, 3 * L, K);
    // If a source was known on arrival, the line is marked from the point where it was entered. A
    // source found beyond one of its ends replaces this below.
    if (own >= 0 && *power != 0) ctx->results[static_cast<std::size_t>(own)].bits = trace_directionBits(P);
    for (int side = 0; side < 2; ++side) {
        DBPoint* endPoint = side == 0 ? first : last;
        bool blocked = side == 0 ? blockedBwd : blockedFwd;
        // P at an end is the knot the walk came from, so it is not visited again.
        if (P == endPoint) continue;
        if (!blocked) {
            int before = sub;
            std::size_t from = ctx->results.size();
            trace_visitKnot(ctx, endPoint, L + 1, K, D + (limited ? lengthBetween(P, endPoint) : 0), &sub);
            if (sub > before) {
                ++branches.powered;
                branches.from = from;
                branches.to = ctx->results.size();
                // The line takes the mark of the end that led to a source; if both did, the last
                // point wins. settlePower receives the index of this record so that it keeps the
                // mark.
                if (own >= 0)
                    ctx->results[static_cast<std::size_t>(own)].bits = trace_directionBits(endPoint);
            }
        } else {
            // Past a block the end knot is not visited; the lines that connect there are recorded
            // as connections and not followed.
            KnotCandidates c;
            for (DBPoint* n : trace_knotNeighbours(endPoint, ctx, false, c))
                if (n != endPoint) trace_addResult(ctx, ANSCHLUSS, n, 9 * L + 2, K);
        }
    }
    settlePower(ctx, branches, begin, own >= 0 ? static_cast<std::size_t>(own) : static_cast<std::size_t>(-1),
                handedIn, sub, power);
    return 1;
}

namespace {

// Step 9 of the knot visit: the trace ends here.
int stopBranch(TraceContext* ctx, DBPoint* V, DBPoint* stopAt, int L, double K, int* power,
               KnotCandidates& c) {
    // At a depth or distance limit there is no stop element, so the knot point itself is recorded.
    trace_addResult(ctx, STOP, stopAt ? stopAt : V, 3 * L + 1, K);
    DBPoint* src = nullptr;
    // A source at the stop still counts if it is online. With a station present its feeder must
    // pass as well, and the station rather than the source is then recorded.
    if (trace_findAtKnot(V, &src, ctx->pwrsrc, ctx, c) && trace_scadaPowerOnline(ctx, src)) {
        DBPoint* S = nullptr;
        const TraceRoleEntry* db = trace_findAtKnot(V, &S, ctx->dbstop, ctx, c);
        if (db) {
            FeederState st;
            if (trace_feederPasses(ctx, V, S, st, true, db)) {
                trace_countSource(ctx, S, st.lowVoltage, st.colour, power);
                if (!trace_directionExists(ctx, V)) trace_addResult(ctx, POWER, S, 3 * L + 1, K);
                trace_addResultText(ctx, STRANG, V, 3 * L + 1, K, st.feeder, st.busbar);
            } else if (st.impulse) {
                trace_addResult(ctx, IMPULS, S, 3 * L + 1, K);
            }
            // The colour is taken even if the feeder did not pass.
            if (!ctx->colOnlyFromPwr) trace_takeStationColour(ctx, st.colour);
        } else {
            trace_countSource(ctx, src, false, "", power);
            if (!trace_directionExists(ctx, V))
                trace_addResult(ctx, POWER, stopAt ? stopAt : src, 3 * L + 1, K);
            trace_addResultText(ctx, STRANG, V, 3 * L + 1, K, 0, "Std-1");
        }
    }
    for (DBPoint* n : trace_knotNeighbours(V, ctx, true, c))
        if (n != V) trace_addResult(ctx, ANSCHLUSS, n, 3 * L + 2, K);
    return 0;
}

} // namespace

int trace_visitKnot(TraceContext* ctx, DBPoint* V, int L, double K, double D, int* power) {
    KnotCandidates c;
    // Tested before any search, so a knot beyond the limits is closed without being followed. Zero
    // as a result tells trace_walkLine that the way is blocked.
    if (D > ctx->distanceLimit || L > ctx->depthLimit) {
        depthMessage(ctx, L);
        return stopBranch(ctx, V, nullptr, L, K, power, c);
    }
    DBPoint* stopAt = nullptr;
    // A stop is tested before the station, so where both lie at one knot the trace ends here.
    if (trace_findAtKnot(V, &stopAt, ctx->stop, ctx, c)) return stopBranch(ctx, V, stopAt, L, K, power, c);
    DBPoint* S = nullptr;
    // Stations act on line ends; an inner vertex that touches one is treated as a plain knot.
    const TraceRoleEntry* db = isEnd(V) ? trace_findAtKnot(V, &S, ctx->dbstop, ctx, c) : nullptr;
    std::vector<DBPoint*> nbs = trace_knotNeighbours(V, ctx, S != nullptr, c);
    std::vector<DBPoint*> excluded;
    bool testKnotPower = false;
    int powerRecord = -1;
    int handedIn = *power;
    int sub = 0;
    std::size_t begin = ctx->results.size();
    if (S) {
        // Must come before the first trace_feederPasses, which reads the records filled here.
        trace_fetchStationFeeders(ctx, S, nbs);
        FeederState in;
        bool passes = trace_feederPasses(ctx, V, S, in, true, db);
        debugLine(ctx, S, __LINE__, 8, passes ? "1" : "0");
        if (!passes) {
            if (in.impulse) trace_addResult(ctx, IMPULS, S, 3 * L + 1, K);
            trace_addResult(ctx, DBSTOP_OFF, S, 3 * L + 1, K);
            int index = 0;
            for (DBPoint* N : nbs) {
                if (N == V) continue;
                FeederState st;
                st.busbar = in.busbar;
                trace_feederPasses(ctx, N, S, st, true, db);
                // Behind an open feeder, lines on the same feeder and busbar as the incoming one
                // are still followed, since they do not cross the station. Others are recorded as
                // connections.
                if (st.feeder == in.feeder && trace_equalNoCase(st.busbar, in.busbar))
                    trace_walkLine(ctx, N, L + 1, K * 10 + index + 1, D, power);
                else
                    trace_addResult(ctx, ANSCHLUSS, N, 3 * L + 2, K);
                ++index;
            }
            if (!ctx->colOnlyFromPwr) trace_takeStationColour(ctx, in.colour);
            return 0;
        }
        DBPoint* src = nullptr;
        if (trace_findAtKnot(V, &src, ctx->pwrsrc, ctx, c)) {
            trace_countSource(ctx, src, in.lowVoltage, in.colour, &sub);
            // The index is kept because a subnet stop at this knot may turn the record into a STOP
            // further down.
            powerRecord = trace_addResult(ctx, POWER, src, 3 * L + 1, K);
            trace_addResultText(ctx, STRANG, V, 3 * L + 1, K, in.feeder, in.busbar);
        }
        // Sorts out neighbours whose feeder blocks or that lie behind a disconnector. They stay in
        // nbs and are listed as excluded, so they still take up a number when the branch keys are
        // formed.
        for (DBPoint* N : nbs) {
            if (N == V) continue;
            FeederState st;
            st.busbar = in.busbar;
            if (!trace_feederPasses(ctx, N, S, st, true, db)) {
                trace_addResult(ctx, ANSCHLUSS, N, 3 * L, K);
                excluded.push_back(N);
            } else if (ctx->connection && disconnectorBetween(ctx, S, in.feeder, st.feeder, st.busbar)) {
                trace_addResult(ctx, ANSCHLUSS, N, 3 * L + 2, K);
                excluded.push_back(N);
            }
        }
        if (!ctx->colOnlyFromPwr) trace_takeStationColour(ctx, in.colour);
    } else if (isEnd(V)) {
        // Without a station the source test waits until after the subnet stop, so a knot that ends
        // there counts no source.
        testKnotPower = true;
    }
    bool subnet = trace_findAtKnot(V, nullptr, ctx->subnetstop, ctx, c) != nullptr;
    if (subnet && trace_directionHolds(ctx, V)) {
        for (DBPoint* N : nbs)
            if (N != V) trace_addResult(ctx, ANSCHLUSS, N, 3 * L + 2, K);
        // The trace ends at the subnet stop, so the source noted at the station becomes a STOP and
        // the counts step back by one, not below zero.
        if (powerRecord >= 0) {
            ctx->results[static_cast<std::size_t>(powerRecord)].kind = STOP;
            if (ctx->sources > 0) --ctx->sources;
            if (sub > 0) --sub;
        }
        *power += sub;
        return 0;
    }
    DBPoint* src = nullptr;
    if (testKnotPower && trace_findAtKnot(V, &src, ctx->pwrsrc, ctx, c)) {
        trace_countSource(ctx, src, false, "", &sub);
        trace_addResult(ctx, POWER, src, 3 * L + 1, K);
        trace_addResultText(ctx, STRANG, V, 3 * L + 1, K, 0, "Std-3");
    }
    if (S) trace_addResult(ctx, KNOT, S, 3 * L + 1, K);
    Branches branches;
    int index = 0, skipped = 0;
    int ownValue = symbolValueOf(V);
    for (DBPoint* N : nbs) {
        if (N == V) continue;
        int i = index++;
        if (std::find(excluded.begin(), excluded.end(), N) != excluded.end()) continue;
        // Without a database the point symbol separates the lines: those whose value differs from
        // that of V are not followed.
        if (!ctx->connection && symbolValueOf(N) != ownValue) continue;
        // Reached when the direction at V lifted the subnet stop; each neighbour is then tested by
        // its own direction.
        if (subnet && trace_directionHolds(ctx, N)) {
            trace_addResult(ctx, ANSCHLUSS, N, 3 * L + 2, K);
            continue;
        }
        // c has already been searched for V, so this looks through the candidates of V and N goes
        // only into the role match. At a junction the branch keeps the key of its parent.
        bool junction = ctx->junction && trace_findAtKnot(N, nullptr, ctx->junction, ctx, c);
        // Branches that returned 0 give their number back. With K = 1 the keys start at 11; if the
        // second branch gets 12 and returns 0, the third has i = 2 and skipped = 1 and gets 12
        // again.
        double key = junction ? K : K * 10 + i + 1 - skipped;
        int before = sub;
        std::size_t from = ctx->results.size();
        int r = trace_walkLine(ctx, N, L + 1, key, D, &sub);
        if (!r) ++skipped;
        if (sub > before) {
            ++branches.powered;
            branches.from = from;
            branches.to = ctx->results.size();
        }
    }
    settlePower(ctx, branches, begin, static_cast<std::size_t>(-1), handedIn, sub, power);
    return 1;
}

// ---- The private stack ----

namespace {
// Lives in the frame of trace_onPrivateStack, which stays in place until the callee has switched
// back.
struct StackCall {
    void (*call)(void*);
    void* data;
    ucontext_t caller, callee;
};
// makecontext portably passes int arguments only, so the pointer travels through this variable.
// Being per thread, it keeps concurrent traces apart.
thread_local StackCall* t_stackCall = nullptr;
void trampoline() {
    // Copied at once, because a nested private stack changes the variable while the call runs.
    StackCall* s = t_stackCall;
    // No exception may unwind past the frame that makecontext made.
    try {
        s->call(s->data);
    } catch (...) {
    }
    // Switches back explicitly. uc_link is null, so returning from this function would end the
    // thread instead.
    swapcontext(&s->callee, &s->caller);
}
} // namespace

bool trace_onPrivateStack(std::size_t bytes, void (*call)(void*), void* data) {
    // Zero runs the call on the current stack, where an exception reaches the caller. On the
    // private stack it is swallowed, so the call must leave its outcome in data.
    if (bytes == 0) {
        call(data);
        return true;
    }
    long page = sysconf(_SC_PAGESIZE);
    std::size_t ps = page > 0 ? static_cast<std::size_t>(page) : 4096;
    // Rounds up to whole pages: 10,000 bytes with pages of 4,096 give 12,288. One further page is
    // mapped for the guard.
    std::size_t size = (bytes + ps - 1) / ps * ps;
    void* mem =
        mmap(nullptr, size + ps, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // False means that the call has not been run.
    if (mem == MAP_FAILED) return false;
    mprotect(mem, ps, PROT_NONE); // the guard page below the stack
    StackCall s{call, data, {}, {}};
    // makecontext changes an existing context, so it has to be filled by getcontext first.
    getcontext(&s.callee);
    s.callee.uc_stack.ss_sp = static_cast<char*>(mem) + ps;
    s.callee.uc_stack.ss_size = size - 1000; // 1,000 bytes stay free at the top
    s.callee.uc_link = nullptr;
    makecontext(&s.callee, trampoline, 0);
    // Saved and restored so that a call which itself opens a private stack finds its own entry
    // again.
    StackCall* previous = t_stackCall;
    t_stackCall = &s;
    swapcontext(&s.caller, &s.callee);
    t_stackCall = previous;
    // The mapping may go only now, when execution is back on the stack of the caller.
    munmap(mem, size + ps);
    return true;
}

} // namespace verfolg
