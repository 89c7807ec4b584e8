// IntersectPoints2Net: for each given element (symbol, text or string) the first closed string of an area
// net, in net order, that holds it, and the transfer of named attributes of that area onto the element's
// object or onto a copy of it in another plan. The net strings are found through a grid of their extents;
// the candidates of a cell are tried in net order, so the answer is the one a walk over the whole net gives.
#include "construction/ip2net.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "construction/cons_common.h"
#include "selection.h"
#include "support/raba/objref.h"
#include "support/raba/objrefdb.h"

namespace {
// Splits at the first equals sign, so "A=B=C" gives target "A" and source "B=C". An item with an
// empty side is refused before anything is allocated.
bool parseQtxItem(const char* item, char** target, char** source) {
    const char* eq = std::strchr(item, '=');
    if (!eq || eq == item || !eq[1]) return false;
    std::size_t n = static_cast<std::size_t>(eq - item);
    *target = static_cast<char*>(Calloc(n + 1, 1));
    *source = static_cast<char*>(Calloc(std::strlen(eq + 1) + 1, 1));
    if (!*target || !*source) return false;
    // Calloc has zeroed n + 1 bytes, so the copied name is already terminated.
    std::memcpy(*target, item, n);
    std::strcpy(*source, eq + 1);
    return true;
}

// The element's own attribute wins; its object is asked only when that lookup fails. When both
// fail the result is empty, which a caller cannot tell from an attribute that is present but
// empty.
std::string ip2net_attributeValue(DBElement* element, const char* name) {
    MemText m = SYSmemMerkerMake();
    std::string value;
    if (DBreturnAttributeValue(element, name, &m) == 0 ||
        DBreturnAttributeValue(DBownerOfElement(element), name, &m) == 0)
        value = m.text ? m.text : "";
    SYSmemMerkerRemove(&m);
    return value;
}

// The result tells only whether the write succeeded. A source without the attribute still leads to
// a write, with an empty value.
bool ip2net_copyAttribute(DBElement* target, DBElement* source, const char* targetName,
                          const char* sourceName) {
    std::string value = ip2net_attributeValue(source, sourceName);
    return DBmodifyAttributeValue(DBowner(target), targetName, value.c_str(), 1) == 0;
}

// The extents of the net strings in a grid of cells; a cell lists the strings whose extent meets it.
class AreaGrid {
  public:
    // Works in two passes: the first finds each string's extent and the extent of them all, the
    // second enters the strings in the cells. The cell size depends on the overall extent, so the
    // passes cannot be merged.
    void build(DBString** net, int count) {
        boxes_.assign(static_cast<std::size_t>(count), Box{});
        bool any = false;
        for (int i = 0; i < count; ++i) {
            Box& b = boxes_[static_cast<std::size_t>(i)];
            StringSettings r{};
            std::vector<double> xyz;
            int n = net[i] ? DBreturnStringPoints(net[i], nullptr, nullptr, 0) : -1;
            // A null or pointless string keeps its place with used = false, so that box numbers
            // and net numbers stay the same.
            if (n <= 0) continue;
            xyz.resize(static_cast<std::size_t>(n) * 3);
            n = DBreturnStringPoints(net[i], xyz.data(), nullptr, n);
            b = {xyz[0], xyz[1], xyz[0], xyz[1], true};
            for (int k = 1; k < n; ++k) {
                b.x0 = std::min(b.x0, xyz[3 * k]), b.x1 = std::max(b.x1, xyz[3 * k]);
                b.y0 = std::min(b.y0, xyz[3 * k + 1]), b.y1 = std::max(b.y1, xyz[3 * k + 1]);
            }
            // An arc may bulge beyond its points: widen by the half diagonal, which bounds any arc the
            // points' extent leaves out only loosely, so the exact test decides.
            double pad = 0.5 * std::hypot(b.x1 - b.x0, b.y1 - b.y0) + 1e-9;
            // An extent of 30 by 40 has a diagonal of 50, so each side moves out by 25 and the box
            // becomes 80 by 90.
            b.x0 -= pad, b.y0 -= pad, b.x1 += pad, b.y1 += pad;
            (void)r;
            if (!any) {
                x0_ = b.x0, y0_ = b.y0, x1_ = b.x1, y1_ = b.y1;
                any = true;
            }
            x0_ = std::min(x0_, b.x0), y0_ = std::min(y0_, b.y0), x1_ = std::max(x1_, b.x1),
            y1_ = std::max(y1_, b.y1);
        }
        // Leaves cells_ empty, which candidates() takes as a net with nothing to find.
        if (!any) return;
        // About one cell per string: 400 strings give 20 by 20 cells. The upper limit of 2048
        // keeps the grid at about four million cells however large the net is.
        side_ = static_cast<int>(std::clamp(std::sqrt(static_cast<double>(count)), 1.0, 2048.0));
        // The lower bound keeps the division in cell() defined should the overall extent have no
        // width; the height below is treated the same way.
        cw_ = std::max((x1_ - x0_) / side_, 1e-12);
        ch_ = std::max((y1_ - y0_) / side_, 1e-12);
        cells_.assign(static_cast<std::size_t>(side_) * static_cast<std::size_t>(side_), {});
        // Strings are entered by rising number, so the list of each cell is in net order by
        // itself.
        for (int i = 0; i < count; ++i) {
            const Box& b = boxes_[static_cast<std::size_t>(i)];
            if (!b.used) continue;
            int cx0 = cell(b.x0, x0_, cw_), cx1 = cell(b.x1, x0_, cw_), cy0 = cell(b.y0, y0_, ch_),
                cy1 = cell(b.y1, y0_, ch_);
            for (int cy = cy0; cy <= cy1; ++cy)
                for (int cx = cx0; cx <= cx1; ++cx)
                    cells_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(side_) +
                           static_cast<std::size_t>(cx)]
                        .push_back(i);
        }
    }
    // The strings whose extent may meet the box, in net order.
    void candidates(double x0, double y0, double x1, double y1, std::vector<int>& out) const {
        out.clear();
        // Also keeps cell() from being used on a grid that was never laid out.
        if (cells_.empty() || x1 < x0_ || x0 > x1_ || y1 < y0_ || y0 > y1_) return;
        int cx0 = cell(x0, x0_, cw_), cx1 = cell(x1, x0_, cw_), cy0 = cell(y0, y0_, ch_),
            cy1 = cell(y1, y0_, ch_);
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx)
                for (int i : cells_[static_cast<std::size_t>(cy) * static_cast<std::size_t>(side_) +
                                    static_cast<std::size_t>(cx)]) {
                    // Sharing a cell does not mean that the extents meet, so the boxes themselves
                    // are compared; touching counts as meeting.
                    const Box& b = boxes_[static_cast<std::size_t>(i)];
                    if (b.x1 >= x0 && b.x0 <= x1 && b.y1 >= y0 && b.y0 <= y1) out.push_back(i);
                }
        // Over several cells a string can turn up repeatedly and the order is lost: lists 2,7 and
        // 1,7 give 2,7,1,7 and must become 1,2,7. The caller takes the first match, so this order
        // decides the answer. A single cell needs no sorting.
        if (cx0 != cx1 || cy0 != cy1) {
            std::sort(out.begin(), out.end());
            out.erase(std::unique(out.begin(), out.end()), out.end());
        }
    }

  private:
    struct Box {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool used = false;
    };
    // The clamp puts the upper edge into the last cell: with origin 0, size 10 and 4 cells, 40
    // gives 4 and becomes 3. It also serves boxes that reach beyond the grid.
    int cell(double v, double origin, double size) const {
        return std::clamp(static_cast<int>((v - origin) / size), 0, side_ - 1);
    }
    // Indexed like the net array given to build().
    std::vector<Box> boxes_;
    // Row by row: the cell in column cx and row cy is at cy * side_ + cx.
    std::vector<std::vector<int>> cells_;
    double x0_ = 0, y0_ = 0, x1_ = 0, y1_ = 0, cw_ = 1, ch_ = 1;
    int side_ = 1;
};

// Extent of the element's points, without the widening that the net strings get. False when it has
// no points; the caller then has no candidates and reports the element as not located.
bool elementBox(DBElement* e, double& x0, double& y0, double& x1, double& y1) {
    int n = DBreturnStringPoints(e, nullptr, nullptr, 0);
    if (n <= 0) return false;
    std::vector<double> xyz(static_cast<std::size_t>(n) * 3);
    n = DBreturnStringPoints(e, xyz.data(), nullptr, n);
    if (n <= 0) return false;
    x0 = x1 = xyz[0];
    y0 = y1 = xyz[1];
    for (int k = 1; k < n; ++k) {
        x0 = std::min(x0, xyz[3 * k]), x1 = std::max(x1, xyz[3 * k]);
        y0 = std::min(y0, xyz[3 * k + 1]), y1 = std::max(y1, xyz[3 * k + 1]);
    }
    return true;
}

// Prints two texts for the item: the one chosen by the caller and the common text 13. A text that
// could not be fetched is replaced by an empty one, and both are freed here.
void reportElement(DBItem* item, int first) {
    char* a = SYSmessageString("IntersectPoints2Net", first, 1);
    char* b = SYSmessageString("IntersectPoints2Net", 13, 1);
    SYSprintError(item, 2, "..\\ip2net", __LINE__, a ? a : "", b ? b : "");
    Free(a);
    Free(b);
}

// With a segment, the copy goes into the plan there that bears the name of the object's own plan;
// without one it goes into the open plan. Null when no plan can be had.
DBObject* ip2net_copyObjectToPlan(WorkFile* ctx, DBObject* object, DBSegment* segment, int number) {
    DBPlan* plan = nullptr;
    if (segment) {
        DBPlan* from = DBplanOfObject(object);
        PlanSettings r{};
        if (!from || DBreturnPlanSettings(from, &r, 1) != 0) return nullptr;
        plan = DBplanOfSegmentByName(segment, r.name);
        // Made only when missing, so later objects from the same source plan find this one by name
        // and join it.
        if (!plan) {
            char dir[64];
            // Number 7 gives "007\".
            std::snprintf(dir, sizeof dir, "%03d\\", number);
            char base[1024] = "", full[2048] = "";
            DBgetVariableText(ctx, "PLM$DBB", base, "", -1);
            // A separator is added only if the base has text and does not end in one: "C:\data"
            // gives "C:\data\007\", an empty base just "007\".
            std::snprintf(full, sizeof full, "%s%s%s", base,
                          (*base && base[std::strlen(base) - 1] != '\\' && base[std::strlen(base) - 1] != '/')
                              ? "\\"
                              : "",
                          dir);
            // The layer folder may be new: the plan's Save writes its file there.
            char native[CORE_PATH_MAX];
            // Takes the outcome of creating the folder in place of an exception; the plan is added
            // whatever it says.
            std::error_code ec;
            if (SYSresolvePath(full, native, sizeof native, 0) == 0)
                std::filesystem::create_directories(native, ec);
            // The new plan repeats the name, extent, scale, format and resolution of the source
            // plan.
            plan = DBaddPlan(segment, r.name, 0, r.xmin, r.ymin, r.scale, r.xmax, r.ymax, full, 1, 0, 0, 0,
                             r.format, r.resolution);
        }
    } else {
        plan = DBgetOpenPlan(ctx);
    }
    return plan ? DBcopyObject(object, plan, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1) : nullptr;
}
} // namespace

// Tests each part of the string by itself: its first and last point must coincide. Fewer than two
// points are never an area.
bool ip2net_isClosedArea(DBElement* string) noexcept {
    int n = string ? DBreturnStringPoints(string, nullptr, nullptr, 0) : -1;
    if (n < 2) return false;
    try {
        std::vector<double> xyz(static_cast<std::size_t>(n) * 3);
        std::vector<uint8_t> codes(static_cast<std::size_t>(n));
        n = DBreturnStringPoints(string, xyz.data(), codes.data(), n);
        int start = 0;
        for (int i = 1; i <= n; ++i) {
            // Code 3 at a point starts a new part, and i == n ends the last one. With 8 points and
            // code 3 at index 4, points 0 and 3 are compared, then 4 and 7.
            if (i < n && codes[static_cast<std::size_t>(i)] != 3) continue;
            auto a = static_cast<std::size_t>(start) * 3, b = static_cast<std::size_t>(i - 1) * 3;
            if (!GEOcmpPoints(xyz[a], xyz[a + 1], xyz[b], xyz[b + 1])) return false;
            start = i;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// On success the caller owns both arrays and frees them with count. Empty text, or text of commas
// only, succeeds with null arrays and count 0.
bool parseQtxList(WorkFile* ctx, const char* text, char*** targets, char*** sources, int* count) noexcept {
    if (!text || !targets || !sources || !count) return false;
    *targets = *sources = nullptr;
    *count = 0;
    if (!*text) return true;
    try {
        std::vector<std::string> items;
        std::string all(text);
        std::size_t at = 0;
        // Empty items are skipped. For "A=B,,C=D" the positions are 0, 4 and 5, which yield two
        // items; then at becomes 9, past the size of 8, and the loop ends.
        while (at <= all.size()) {
            std::size_t comma = all.find(',', at);
            if (comma == std::string::npos) comma = all.size();
            if (comma > at) items.push_back(all.substr(at, comma - at));
            at = comma + 1;
        }
        int n = static_cast<int>(items.size());
        if (n == 0) return true;
        *targets = static_cast<char**>(Calloc(static_cast<std::size_t>(n), sizeof(char*)));
        *sources = static_cast<char**>(Calloc(static_cast<std::size_t>(n), sizeof(char*)));
        if (!*targets || !*sources) {
            SYSerrorMessage(ctx, 407);
            Free(*targets);
            Free(*sources);
            *targets = *sources = nullptr;
            return false;
        }
        for (int i = 0; i < n; ++i)
            if (!parseQtxItem(items[static_cast<std::size_t>(i)].c_str(), &(*targets)[i], &(*sources)[i])) {
                // One bad item discards the whole list. The arrays came zeroed from Calloc, so
                // entries not yet filled are null, and count is still 0.
                objref_freeTextArray(targets, n);
                objref_freeTextArray(sources, n);
                return false;
            }
        *count = n;
        return true;
    } catch (...) {
        return false;
    }
}

// Takes the names from the source's object, but reads each value through ip2net_copyAttribute,
// where the element's own value comes first. One failure does not stop the rest.
bool ip2net_copyAllAttributes(WorkFile* ctx, DBElement* target, DBElement* source) noexcept {
    DBObject* from = DBownerOfElement(source);
    // Source and target in the same object: nothing to transfer, which counts as success.
    if (from == DBownerOfElement(target)) return true;
    bool ok = true;
    for (DBInfo* i = DBfirstInfoElementOfObject(from); i; i = DBnextInfoElementOfObject(i)) {
        InfoSettings r{};
        if (DBreturnInfoSettings(i, &r, 1) != 0 || !r.name) {
            ok = false;
            continue;
        }
        if (!ip2net_copyAttribute(target, source, r.name, r.name)) {
            SYSmessageEx(ctx, "IntersectPoints2Net", 11, MSG_REPORT, nullptr,
                         static_cast<const char*>(r.name));
            ok = false;
        }
        Free(r.name);
        Free(r.value);
    }
    return ok;
}

// Tries every pair even after a failure, with a message for each one that fails; a count of 0 is a
// success.
bool ip2net_copyNamedAttributes(WorkFile* ctx, DBElement* target, DBElement* source, char** targets,
                                char** sources, int count) noexcept {
    bool ok = true;
    for (int i = 0; i < count; ++i)
        if (!ip2net_copyAttribute(target, source, targets[i], sources[i])) {
            SYSmessageEx(ctx, "IntersectPoints2Net", 11, MSG_REPORT, nullptr,
                         static_cast<const char*>(targets[i]));
            ok = false;
        }
    return ok;
}

TERVALO_EXPORT CommandResult IntersectPoints2Net(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "IntersectPoints2Net", 1);
        return 0;
    }
    bool failed = false;
    bool copy = SYShasSwitch(argc, argv, "COPY");
    DBSegment* segment = nullptr;
    int32_t number = 0;
    // The target of the copies is settled first: these errors return at once, which is possible
    // because no array has been allocated yet. Later errors only set failed, so that one run
    // reports all faulty arguments and still reaches the freeing at the end.
    if (copy) {
        if (SYShasValueSwitchLong(argc, argv, "AUTOPLAN", &number) > 0) {
            segment = DBsegmentFromID(ctx, static_cast<uint16_t>(number));
            if (!segment) segment = DBaddSegment(ctx, static_cast<uint16_t>(number));
            if (!segment) {
                SYSmessageEx(ctx, "IntersectPoints2Net", 14, MSG_REPORT, nullptr, static_cast<int>(number));
                return 1;
            }
        } else if (!DBgetOpenPlan(ctx)) {
            SYSerrorMessage(ctx, 102);
            return 1;
        }
    }
    DBItem** points = nullptr;
    int pointCount = 0;
    if (const char* text = SYShasValueSwitchText(argc, argv, "POINTS")) {
        if (!objref_parsePtrList(ctx, text, &points, &pointCount)) {
            SYSmessageEx(ctx, "IntersectPoints2Net", 9, MSG_REPORT, nullptr, text);
            failed = true;
        }
        for (int i = 0; i < pointCount; ++i) {
            uint16_t k = DBreturnPointerTyp(points[i]);
            if (k != PT_SYMBOL && k != PT_TEXT && k != PT_STRING) {
                char h[32];
                std::snprintf(h, sizeof h, "PTR_%lx", reinterpret_cast<unsigned long>(points[i]));
                SYSmessageEx(ctx, "IntersectPoints2Net", 5, MSG_REPORT, nullptr, static_cast<const char*>(h));
                failed = true;
            }
        }
    }
    // Having no elements is only a notice and does not make the run fail, unlike an empty net
    // below.
    if (pointCount == 0) cons_show(ctx, "IntersectPoints2Net", 3);
    DBString** net = nullptr;
    int netCount = 0;
    // Without NET the selected strings form the net.
    if (const char* text = SYShasValueSwitchText(argc, argv, "NET")) {
        DBItem** items = nullptr;
        if (!objref_parsePtrList(ctx, text, &items, &netCount)) {
            SYSmessageEx(ctx, "IntersectPoints2Net", 10, MSG_REPORT, nullptr, text);
            failed = true;
        }
        // The cast comes before the type check, but the strings are used as such only while failed
        // is false.
        net = reinterpret_cast<DBString**>(items);
        for (int i = 0; i < netCount; ++i)
            if (DBreturnPointerTyp(net[i]) != PT_STRING) {
                char h[32];
                std::snprintf(h, sizeof h, "PTR_%lx", reinterpret_cast<unsigned long>(net[i]));
                SYSmessageEx(ctx, "IntersectPoints2Net", 6, MSG_REPORT, nullptr, static_cast<const char*>(h));
                failed = true;
            }
    } else if (!objref_selectedStringsArray(ctx, &net, &netCount)) {
        failed = true;
    }
    if (netCount == 0) {
        cons_show(ctx, "IntersectPoints2Net", 2);
        failed = true;
    }
    char **targets = nullptr, **sources = nullptr;
    int pairCount = 0;
    const char* qtx = SYShasValueSwitchText(argc, argv, "QTX");
    if (!qtx || !*qtx) {
        cons_show(ctx, "IntersectPoints2Net", 4);
        failed = true;
    } else if (*qtx == '*') {
        // A negative count stands for all attributes; it also keeps the freeing at the end away
        // from the arrays, which stay null.
        pairCount = -1;
    } else if (!parseQtxList(ctx, qtx, &targets, &sources, &pairCount)) {
        SYSmessageEx(ctx, "IntersectPoints2Net", 8, MSG_REPORT, nullptr, qtx);
        failed = true;
    }
    // Marks by net number the strings that are not closed. They still go into the grid, so the
    // numbers agree, and are passed over in the search.
    std::vector<char> open(static_cast<std::size_t>(netCount), 0);
    AreaGrid grid;
    if (!failed) {
        for (int i = 0; i < netCount; ++i)
            if (!ip2net_isClosedArea(net[i])) {
                open[static_cast<std::size_t>(i)] = 1;
                reportElement(net[i], 15);
            }
        grid.build(net, netCount);
    }
    std::vector<int> candidates;
    // A failed transfer or copy ends the run after that element; what was written before stays. An
    // element without an area is only reported and the loop goes on.
    for (int e = 0; e < pointCount && !failed; ++e) {
        auto* element = static_cast<DBElement*>(points[e]);
        DBString* area = nullptr;
        double x0, y0, x1, y1;
        if (elementBox(element, x0, y0, x1, y1))
            grid.candidates(x0, y0, x1, y1, candidates);
        else
            candidates.clear();
        for (int i : candidates) {
            if (open[static_cast<std::size_t>(i)]) continue;
            int where = DBippLocationOfElement(ctx, element, net[i]);
            // Accepted when bit 1 or 2 is set and bit 4 is not: 1 and 2 pass, 5 does not. A result
            // with none of the three bits is reported, and the next candidate is tried.
            if ((where & 3) && !(where & 4)) {
                area = net[i];
                break;
            }
            if (!(where & 7)) reportElement(element, 12);
        }
        if (!area) {
            reportElement(element, 7);
            continue;
        }
        DBElement* target = element;
        // Copied only once an area is found, so elements that lie in none leave no copy behind.
        if (copy) {
            DBObject* c = ip2net_copyObjectToPlan(ctx, DBownerOfElement(element), segment, number);
            // Any element of the copy would do, since attributes are written to the owner of the
            // target.
            target = c ? DBfirstElementOfObject(c) : nullptr;
            if (!target) {
                failed = true;
                break;
            }
        }
        bool ok = pairCount < 0 ? ip2net_copyAllAttributes(ctx, target, area)
                                : ip2net_copyNamedAttributes(ctx, target, area, targets, sources, pairCount);
        if (!ok) failed = true;
    }
    // Frees the arrays only; the elements they point to belong to the work file.
    Free(points);
    Free(net);
    if (pairCount > 0) {
        objref_freeTextArray(&targets, pairCount);
        objref_freeTextArray(&sources, pairCount);
    }
    return failed ? 1 : 0;
}
