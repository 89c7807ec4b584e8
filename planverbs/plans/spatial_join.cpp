// SpatialJoinObjects: every source object of the selection is merged into the one destination area that
// contains it; its elements are copied there and the source is deleted.
//
// The destination of a source is decided by four containment tests against each destination string (a shared
// point, a shared segment, all segments shared or inside, most of each area inside); the first test that
// exactly one destination passes decides, and among several areas that pass the third test the later one in
// selection order wins. Sources whose symbols or texts lie outside an area never go into it.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "support/boxes.h"
#include "selection.h"

namespace {
constexpr int kMaxKeys = 256;
constexpr int kKeysRead = 10;
constexpr int kTests = 4;
constexpr int16_t kTemporaryKey = 12345;

struct XY {
    double x, y;
};

struct Piece {
    XY a, b;
};

// The points and pieces of a string (pieces to a point of link code 3 are no pieces).
struct Lines {
    std::vector<XY> points;
    std::vector<Piece> pieces;
};

Lines linesOf(DBString* s) {
    Lines l;
    int n = DBreturnStringPoints(s, nullptr, nullptr, 0);
    if (n <= 0) return l;
    std::vector<double> xyz(static_cast<std::size_t>(n) * 3);
    std::vector<uint8_t> codes(static_cast<std::size_t>(n));
    n = std::min(n, DBreturnStringPoints(s, xyz.data(), codes.data(), n));
    for (int i = 0; i < n; ++i) {
        l.points.push_back({xyz[3 * i], xyz[3 * i + 1]});
        if (i > 0 && codes[static_cast<std::size_t>(i)] != 3)
            l.pieces.push_back({l.points[static_cast<std::size_t>(i) - 1], l.points.back()});
    }
    return l;
}

bool keyed(DBObject* o, const int32_t* list) {
    if (!list || list[0] <= 0) return false;
    int16_t keys[kKeysRead];
    int n = kKeysRead;
    if (DBreturnObjectKeys(o, &n, keys) != 0) return false;
    for (int i = 0; i < std::min(n, kKeysRead); ++i)
        if (SYSvalueIsInLongfield(keys[i], list)) return true;
    return false;
}

struct Box {
    double xmin, ymin, xmax, ymax;
};

Box extentOf(DBObject* o) {
    ObjectSettings e{};
    DBreturnObjectSettings(o, &e, 1);
    return {e.xmin, e.ymin, e.xmax, e.ymax};
}

struct StringLines {
    DBString* handle;
    Lines lines;
    bool ring = false; // of a destination: closed, once the tolerance is known
};

// A source's strings and marks (symbol and text positions) lie in the join's lists of them, source by
// source: a source is then a few words, and a hundred thousand of them are no hundred thousand allocations.
struct Source {
    DBObject* object;
    Box extent;
    std::size_t firstString, stringCount, firstMark, markCount;
};

struct Destination {
    DBObject* object;
    std::vector<StringLines> strings;
    bool kept = false; // its elements kept for undo before the first copy into it
};

// The destinations by extent on a grid of about one destination a cell. A join asks it once per source; the
// work file's object index would be rebuilt over every object of the work file after each join's changes.
struct DestinationGrid {
    double x0 = 0, y0 = 0, width = 1, height = 1;
    std::size_t nx = 1, ny = 1;
    // The destinations of cell c are members[starts[c]] to members[starts[c + 1]] (exclusive), ascending,
    // each with its extent: a query tests the boxes of a cell without reaching into the destinations.
    struct Member {
        Box extent;
        uint32_t place;
    };
    std::vector<uint32_t> starts;
    std::vector<Member> members;

    static bool usable(const Box& e) {
        return e.xmin <= e.xmax && e.ymin <= e.ymax && std::isfinite(e.xmin) && std::isfinite(e.xmax) &&
               std::isfinite(e.ymin) && std::isfinite(e.ymax);
    }

    void cellRange(double lo, double hi, double origin, double size, std::size_t n, std::size_t& a,
                   std::size_t& b) const {
        auto at = [&](double v) {
            double c = std::floor((v - origin) / size);
            return c <= 0 ? std::size_t{0} : std::min(n - 1, static_cast<std::size_t>(std::min(c, 1e9)));
        };
        a = at(lo), b = at(hi);
    }

    void build(const std::vector<Box>& extents);

    // The places of the destinations whose extent overlaps the box, ascending and each once.
    void query(const Box& b, std::vector<std::size_t>& out) const {
        out.clear();
        if (!(b.xmin <= b.xmax && b.ymin <= b.ymax)) return;
        std::size_t ax, bx, ay, by;
        cellRange(b.xmin, b.xmax, x0, width, nx, ax, bx);
        cellRange(b.ymin, b.ymax, y0, height, ny, ay, by);
        for (std::size_t j = ay; j <= by; ++j)
            for (std::size_t i = ax; i <= bx; ++i)
                for (uint32_t m = starts[j * nx + i]; m < starts[j * nx + i + 1]; ++m) {
                    const Box& e = members[m].extent;
                    if (sel_boxesOverlap(b.xmin, b.ymin, b.xmax, b.ymax, e.xmin, e.ymin, e.xmax, e.ymax))
                        out.push_back(members[m].place);
                }
        if (ax != bx || ay != by) {
            std::sort(out.begin(), out.end());
            out.erase(std::unique(out.begin(), out.end()), out.end());
        }
    }
};

struct Join {
    WorkFile* ctx;
    double tolerance = 0;
    std::vector<StringLines> strings; // the strings of all sources, source by source
    std::vector<XY> marks;            // the symbol and text positions of all sources, source by source

    std::span<const StringLines> stringsOf(const Source& s) const {
        return {strings.data() + s.firstString, s.stringCount};
    }

    bool near(XY a, XY b) const { return GEOdistance(a.x, a.y, b.x, b.y) <= tolerance; }

    bool nearAny(XY p, const Lines& d) const {
        for (XY q : d.points)
            if (near(p, q)) return true;
        return false;
    }

    bool sharedPiece(const Piece& p, const Lines& d) const {
        for (const Piece& q : d.pieces)
            if ((near(p.a, q.a) && near(p.b, q.b)) || (near(p.a, q.b) && near(p.b, q.a))) return true;
        return false;
    }

    bool middleInside(const Piece& p, DBString* ring) const {
        return DBippIsInsideString(ring, (p.a.x + p.b.x) * 0.5, (p.a.y + p.b.y) * 0.5) == 1;
    }

    // Test 4 for one closed string of the source: the part of it inside the ring, cut from a copy in a
    // temporary object; false when some piece left has less than half its area. `left` tells whether any
    // piece was left.
    bool mostlyInside(const Source& s, DBString* string, DBString* ring, bool& left) const {
        left = false;
        double area = 0;
        if (DBcomputeStringArea(ctx, string, 0, &area) != 0 || std::fabs(area) < tolerance) return false;
        DBPlan* plan = DBplanOfObject(s.object);
        DBObject* scratch = plan ? DBaddObject(plan, &kTemporaryKey, 1) : nullptr;
        if (!scratch) {
            SYSerrorMessage(ctx, ERR_NO_OBJECT_CREATED);
            return false;
        }
        bool ok = false;
        if (auto* copy = static_cast<DBString*>(DBcopyElement(string, scratch, 1, 1, 1, 0, 0, 0, 0, 0))) {
            StringSettings area1{};
            area1.dka = 1;
            DBmodifyStringSettings(copy, STM_DKA, &area1, 1);
            if (SYSdeleteAreaFromElement(ctx, copy, ring, 4, 4)) {
                ok = true;
                for (DBString* piece = DBfirstStringElementOfObject(scratch); piece;
                     piece = DBnextStringElementOfObject(piece)) {
                    double part = 0;
                    left = true;
                    if (DBcomputeStringArea(ctx, piece, 0, &part) != 0 || std::fabs(part) < 0.5 * std::fabs(area))
                        ok = false;
                }
            }
        }
        DBdeleteObject(scratch);
        return ok;
    }

    bool closed(const Lines& l) const {
        return l.points.size() >= 3 && near(l.points.front(), l.points.back());
    }

    // A string can hold a source only when its first and last point are different points within the
    // tolerance of each other.
    bool ring(DBString* string, const Lines& d) const {
        DBPoint* first = DBfirstPointOfString(string);
        DBPoint* last = DBlastPointOfString(string);
        return first && last && first != last && !d.points.empty() && near(d.points.front(), d.points.back());
    }

    // Every symbol and text of the source inside or on the ring.
    bool marksInside(const Source& s, DBString* ring) const {
        for (std::size_t k = s.firstMark; k < s.firstMark + s.markCount; ++k) {
            int at = DBippIsInsideString(ring, marks[k].x, marks[k].y);
            if (at != 1 && at != 4) return false;
        }
        return true;
    }

    // join_containedIn for a ring that holds the source's symbols and texts; what it asks of the ring and of
    // the marks is the same for every test, so it is asked once per source and ring (admitted below).
    bool containedIn(const Source& s, DBString* ring, const Lines& d, int test) const {
        std::span<const StringLines> own = stringsOf(s);
        switch (test) {
        case 1:
            for (const StringLines& l : own)
                for (XY p : l.lines.points)
                    if (nearAny(p, d) || DBippIsInsideString(ring, p.x, p.y) == 1) return true;
            return false;
        case 2:
            for (const StringLines& l : own)
                for (const Piece& p : l.lines.pieces)
                    if (sharedPiece(p, d) || middleInside(p, ring)) return true;
            return false;
        case 3:
            for (const StringLines& l : own)
                for (const Piece& p : l.lines.pieces)
                    if (!sharedPiece(p, d) && !middleInside(p, ring)) return false;
            return true;
        case 4: {
            bool anyLeft = false;
            for (const StringLines& l : own) {
                if (!closed(l.lines)) continue;
                bool left = false;
                if (!mostlyInside(s, l.handle, ring, left)) return false;
                anyLeft = anyLeft || left;
            }
            if (!anyLeft) return false;
            for (const StringLines& l : own)
                if (!closed(l.lines))
                    for (XY p : l.lines.points)
                        if (!nearAny(p, d) && DBippIsInsideString(ring, p.x, p.y) != 1) return false;
            return true;
        }
        default:
            return false;
        }
    }

    // join_findDestination. The destinations whose extent overlaps the source's, in selection order.
    Destination* find(const Source& s, std::vector<Destination>& destinations, const DestinationGrid& grid,
                      std::vector<std::size_t>& candidates, std::vector<signed char>& admitted) const {
        int passed[kTests + 1] = {0};
        Destination* lastPassed[kTests + 1] = {nullptr};
        grid.query(s.extent, candidates);
        // Per string of a candidate: -1 not asked yet, else whether it may hold the source.
        auto admits = [&](const StringLines& ring, std::size_t k) {
            if (admitted[k] < 0) admitted[k] = ring.ring && marksInside(s, ring.handle);
            return admitted[k] != 0;
        };
        auto count = [&](int first, int last) {
            for (std::size_t c : candidates) {
                Destination& d = destinations[c];
                admitted.assign(d.strings.size(), -1);
                for (int test = first; test <= last; ++test) {
                    bool any = false;
                    for (std::size_t k = 0; k < d.strings.size() && !any; ++k)
                        any = admits(d.strings[k], k) &&
                              containedIn(s, d.strings[k].handle, d.strings[k].lines, test);
                    if (any) {
                        ++passed[test];
                        lastPassed[test] = &d;
                    }
                }
            }
        };
        count(1, kTests - 1);
        for (int test = 1; test < kTests; ++test)
            if (passed[test] == 1) return lastPassed[test];
        // The area test, the dearest, counts only when none of the others decided.
        count(kTests, kTests);
        if (passed[kTests] == 1) return lastPassed[kTests];
        return passed[3] >= 2 ? lastPassed[3] : nullptr;
    }
};

void DestinationGrid::build(const std::vector<Box>& d) {
    bool any = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (const Box& e : d) {
        if (!usable(e)) continue;
        x1 = any ? std::min(x1, e.xmin) : e.xmin;
        y1 = any ? std::min(y1, e.ymin) : e.ymin;
        x2 = any ? std::max(x2, e.xmax) : e.xmax;
        y2 = any ? std::max(y2, e.ymax) : e.ymax;
        any = true;
    }
    std::size_t side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(std::max<std::size_t>(d.size(), 1)))));
    nx = ny = std::max<std::size_t>(1, std::min<std::size_t>(side, 4096));
    x0 = x1, y0 = y1;
    width = x2 > x1 ? (x2 - x1) / static_cast<double>(nx) : 1.0;
    height = y2 > y1 ? (y2 - y1) / static_cast<double>(ny) : 1.0;
    if (!std::isfinite(width) || width <= 0) width = 1.0;
    if (!std::isfinite(height) || height <= 0) height = 1.0;
    // Counted first, then filled: one array for all cells.
    starts.assign(nx * ny + 1, 0);
    auto eachCell = [&](auto&& visit) {
        for (std::size_t k = 0; k < d.size(); ++k) {
            const Box& e = d[k];
            if (!usable(e)) continue;
            std::size_t ax, bx, ay, by;
            cellRange(e.xmin, e.xmax, x0, width, nx, ax, bx);
            cellRange(e.ymin, e.ymax, y0, height, ny, ay, by);
            for (std::size_t j = ay; j <= by; ++j)
                for (std::size_t i = ax; i <= bx; ++i)
                    visit(j * nx + i, k);
        }
    };
    eachCell([&](std::size_t c, std::size_t) { ++starts[c + 1]; });
    for (std::size_t c = 0; c < nx * ny; ++c)
        starts[c + 1] += starts[c];
    members.resize(starts.back());
    std::vector<uint32_t> filled(starts.begin(), starts.end() - 1);
    eachCell([&](std::size_t c, std::size_t k) { members[filled[c]++] = {d[k], static_cast<uint32_t>(k)}; });
}

bool silentRun(int argc, char** argv) {
    return SYShasSwitch(argc, argv, "SILENT") != 0;
}

// Copies the source's elements into the destination; false when a checked copy failed. `elements` is the
// caller's buffer, kept from one source to the next.
bool copyInto(DBObject* source, DBObject* destination, bool ignoreAttributes, bool elementAttributes,
              std::vector<DBElement*>& elements) {
    bool graphicsOnly = ignoreAttributes || elementAttributes;
    elements.clear();
    for (DBElement* e = graphicsOnly ? DBfirstGraphicalElementOfObject(source) : DBfirstElementOfObject(source); e;
         e = graphicsOnly ? DBnextGraphicalElementOfObject(e) : DBnextElementOfObject(e))
        elements.push_back(e);
    for (DBElement* e : elements) {
        DBElement* copy = DBcopyElement(e, destination, 1, 1, 1, 0, 0, 0, 0, 1);
        if (!copy) {
            if (graphicsOnly) return false;
            continue;
        }
        if (!elementAttributes || ignoreAttributes) continue;
        for (DBInfo* i = DBfirstInfoElementOfObject(source); i; i = DBnextInfoElementOfObject(i)) {
            InfoSettings r{};
            if (DBreturnInfoSettings(i, &r, 2) != 0) continue;
            DBaddInformationRecord(copy, r.name ? r.name : "", r.value, static_cast<int>(r.valueLength) + 1);
            Free(r.name);
            Free(r.value);
        }
    }
    return true;
}
} // namespace

TERVALO_EXPORT CommandResult SpatialJoinObjects(int argc, char** argv, WorkFile* ctx) {
    uint32_t echo = getEcho(ctx);
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SpatialJoin", 1, (echo & 0x20) && (echo & 0x40) ? MSG_WINDOW : MSG_HELP_CONSOLE, nullptr);
        return 0;
    }
    int32_t sourceKeys[2 * kMaxKeys + 1] = {0}, destinationKeys[2 * kMaxKeys + 1] = {0};
    if (SYShasValueSwitchLongfield(argc, argv, "SrcKey", sourceKeys, 2 * kMaxKeys + 1) <= 0 ||
        SYShasValueSwitchLongfield(argc, argv, "DestKey", destinationKeys, 2 * kMaxKeys + 1) <= 0) {
        SYSmessageEx(ctx, "SpatialJoin", 2, MSG_ERROR, nullptr);
        return 1;
    }
    bool silent = silentRun(argc, argv);
    Join join{ctx};
    std::vector<Source> sources;
    std::vector<Destination> destinations;
    std::vector<Box> extents;   // of the destinations
    DBPlan* lastPlan = nullptr; // the objects of a plan come one after another: its settings read per run
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        PlanSettings ps{};
        if (DBPlan* p = DBplanOfObject(o); p && p != lastPlan) {
            lastPlan = p;
            if (DBreturnPlanSettings(p, &ps, 1) == 0)
                join.tolerance = std::max(join.tolerance, ps.resolution * 0.5);
        }
        if (keyed(o, sourceKeys)) {
            Source s{o, extentOf(o), join.strings.size(), 0, join.marks.size(), 0};
            for (DBString* str = DBfirstStringElementOfObject(o); str; str = DBnextStringElementOfObject(str))
                join.strings.push_back({str, linesOf(str)});
            s.stringCount = join.strings.size() - s.firstString;
            for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
                SymbolSettings r{};
                if (DBreturnSymbolSettings(y, &r, 1) == 0) join.marks.push_back({r.x, r.y});
            }
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
                TextSettings r{};
                if (DBreturnTextSettings(t, &r, 1) == 0) join.marks.push_back({r.x, r.y});
            }
            s.markCount = join.marks.size() - s.firstMark;
            sources.push_back(s);
        } else if (keyed(o, destinationKeys) && DBfirstStringElementOfObject(o)) {
            Destination d{o, {}, false};
            for (DBString* str = DBfirstStringElementOfObject(o); str; str = DBnextStringElementOfObject(str))
                d.strings.push_back({str, linesOf(str)});
            destinations.push_back(std::move(d));
            extents.push_back(extentOf(o));
        }
    }
    if (sources.empty() || destinations.empty()) {
        if (!silent) SYSmessageEx(ctx, "SpatialJoin", 3, MSG_CONSOLE, nullptr, 0);
        return 1;
    }
    for (Destination& d : destinations)
        for (StringLines& l : d.strings)
            l.ring = join.ring(l.handle, l.lines);
    DestinationGrid grid;
    grid.build(extents);
    std::vector<std::pair<DBObject*, Destination*>> pairs;
    std::vector<std::size_t> candidates;
    std::vector<signed char> admitted;
    for (const Source& s : sources)
        if (Destination* d = join.find(s, destinations, grid, candidates, admitted))
            pairs.push_back({s.object, d});
    bool ignoreAttributes = SYShasSwitch(argc, argv, "ignoreobjattr"),
         elementAttributes = SYShasSwitch(argc, argv, "addelemattr");
    DBtransactionStartNamed(ctx, "SpatialJoinObjects");
    // The sources leave the selection in one step, so that each deletion has no selection to tidy.
    std::vector<DBObject*> leaving;
    leaving.reserve(pairs.size());
    for (const auto& pair : pairs)
        leaving.push_back(pair.first);
    if (!leaving.empty()) DBselectObjectsByObjectlist(ctx, SEL_NOT, leaving.data(), static_cast<int>(leaving.size()));
    int joined = 0;
    std::vector<DBElement*> elements;
    for (auto [source, destination] : pairs) {
        // Undo gives the destination back its own elements only, as the sources come back.
        if (!destination->kept) {
            DBtransactionKeepObject(ctx, destination->object);
            destination->kept = true;
        }
        if (!copyInto(source, destination->object, ignoreAttributes, elementAttributes, elements)) {
            DBtransactionEnd(ctx);
            SYSerrorMessage(ctx, ERR_NO_ELEMENT);
            return 1;
        }
        DBdeleteObject(source);
        ++joined;
    }
    DBtransactionEnd(ctx);
    if (!silent && !(echo & ECHO_SILENT)) SYSmessageEx(ctx, "SpatialJoin", 3, MSG_CONSOLE, nullptr, joined);
    return 0;
}
