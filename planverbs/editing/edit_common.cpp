// The shared pieces of the geometry editing commands.
#include "editing/edit_common.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "editing/edit_transform.h"
#include "support/cmdlib.h"

// Gives the geometry commands the steps they share before a change: may the plan be written, is
// the object kept for undo, do the new coordinates stay finite. An object is kept only after its
// plan passes the check, so a command calls a prepare function and goes on when it answers true.
// The refuse functions work the other way round: they answer true, after an error message, when
// the command has to stop. They only read, so they belong before the first stored position.
// Message texts come from one cache that all threads share under a lock.
bool edit_planWritable(WorkFile* ctx, DBObject* object) noexcept {
    DBPlan* plan = object ? DBplanOfObject(object) : nullptr;
    if (!plan) return false;
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) != 0) return false;
    if ((s.flags & PLAN_WRITABLE) && !(s.flags & PLAN_LOCKED_ELSEWHERE)) return true;
    SYSmessageShow(ctx, "EDIT", 1, static_cast<const char*>(s.name));
    return false;
}

bool edit_prepareObject(WorkFile* ctx, DBObject* object) noexcept {
    if (!edit_planWritable(ctx, object)) return false;
    DBtransactionKeepObject(ctx, object);
    return true;
}

bool edit_prepareElement(WorkFile* ctx, DBElement* element) noexcept {
    DBObject* o = element ? DBownerOfElement(element) : nullptr;
    return o && edit_prepareObject(ctx, o);
}

bool edit_prepareSelection(WorkFile* ctx) noexcept {
    // The whole list is checked before the first object is kept: if the third of five is locked,
    // none has been entered for undo. An empty list passes.
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        if (!edit_planWritable(ctx, o)) return false;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        DBtransactionKeepObject(ctx, o);
    return true;
}

DBObject* edit_objectOfPoint(DBPoint* point) noexcept {
    DBElement* e = point ? DBownerOfPoint(point) : nullptr;
    return e ? DBownerOfElement(e) : nullptr;
}

const char* edit_text(const char* section, int number) noexcept {
    static std::mutex lock;
    // Callers hold the returned pointer after the lock is gone. That works because map nodes do
    // not move when others are added, and no entry is changed or erased here.
    static std::map<std::pair<std::string, int>, std::string> kept;
    try {
        std::lock_guard g(lock);
        auto key = std::make_pair(std::string(section), number);
        auto it = kept.find(key);
        if (it == kept.end()) {
            char* t = SYSmessageString(section, number, 1);
            // A missing text is stored as an empty one, so later calls find it and do not fetch
            // again.
            it = kept.emplace(key, t ? t : "").first;
            Free(t);
        }
        return it->second.c_str();
    } catch (...) {
        // The function is noexcept, so a failed allocation or lock ends here. The literal spares
        // callers a test for null.
        return "";
    }
}

void edit_print(WorkFile* ctx, const char* section, int number) noexcept {
    const char* t = edit_text(section, number);
    // The text goes in as an argument, so a percent sign inside it is not read as a format.
    if (*t)
        if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s", t);
}

double edit_elementAngle(DBElement* e) noexcept {
    int kind = DBreturnPointerTyp(e);
    if (kind == PT_TEXT) {
        TextSettings t{};
        if (DBreturnTextSettings(static_cast<DBText*>(e), &t, 1) == 0) return t.angle;
    } else if (kind == PT_SYMBOL) {
        SymbolSettings s{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1) == 0) return s.angle;
    }
    return 0.0;
}

bool edit_pointXY(DBPoint* point, double& x, double& y) noexcept {
    PointSettings s{};
    // On false x and y keep whatever the caller had in them.
    if (!point || DBreturnPointSettings(point, &s, 1) != 0) return false;
    x = s.x;
    y = s.y;
    return true;
}

int edit_linkCode(DBPoint* point) noexcept {
    PointSettings s{};
    if (!point || DBreturnPointSettings(point, &s, 1) != 0) return 0;
    return s.linkCode;
}

bool edit_hasWord(int argc, char** argv, const char* word) noexcept {
    return cmdlib_findArg(argc, argv, word) > 0;
}

void edit_transformObject(DBObject* object, double scaleX, double scaleY, double scaleZ, double shiftX,
                          double shiftY, double shiftZ, double angle) noexcept {
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
        DBmoveElement(e, scaleX, scaleY, scaleZ, shiftX, shiftY, shiftZ, angle);
}

namespace {
// Four corners are enough because the map is affine: every position inside the extent lands
// between the mapped corners. With sx = 2 and xmax = 1e308 the product passes the largest double,
// becomes infinite and gives false.
bool cornersStayFinite(DBItem* item, double sx, double sy, double dx, double dy, double angle, double cx,
                       double cy) {
    ExtentRect e{};
    if (!item || DBreturnExtent(item, &e, 1) != 0 || e.xmin > e.xmax) return true; // nothing to move
    double c = std::cos(angle), s = std::sin(angle);
    for (double x : {e.xmin, e.xmax})
        for (double y : {e.ymin, e.ymax}) {
            // The core's order: scale and take the centre off, then turn, then shift back.
            double ux = sx * x - cx, uy = sy * y - cy;
            double rx = c * ux - s * uy + cx + dx, ry = s * ux + c * uy + cy + dy;
            if (!std::isfinite(ux) || !std::isfinite(uy) || !std::isfinite(rx) || !std::isfinite(ry))
                return false;
        }
    return true;
}

// The refusal every finiteness check ends in.
bool refused(WorkFile* ctx, bool finite) {
    // True means refused, the opposite of the flag passed in, so a caller can write "if (refused)
    // return".
    if (finite) return false;
    SYSerrorMessage(ctx, ERR_ARGUMENTS);
    return true;
}
} // namespace

bool edit_staysFinite(WorkFile* ctx, DBItem* item, double sx, double sy, double dx, double dy, double angle,
                      double cx, double cy) noexcept {
    // The values are tested before any extent, since an item without a readable extent passes the
    // corner check and would let a NaN scale through.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(dx) || !std::isfinite(dy) ||
        !std::isfinite(angle) || !std::isfinite(cx) || !std::isfinite(cy))
        return false;
    if (item) return cornersStayFinite(item, sx, sy, dx, dy, angle, cx, cy);
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        if (!cornersStayFinite(o, sx, sy, dx, dy, angle, cx, cy)) return false;
    return true;
}

bool edit_refuseInfinite(WorkFile* ctx, DBItem* item, double sx, double sy, double dx, double dy,
                         double angle, double cx, double cy) noexcept {
    // Answers true, with the message already shown, when the result would leave the doubles.
    return refused(ctx, edit_staysFinite(ctx, item, sx, sy, dx, dy, angle, cx, cy));
}

bool edit_refuseNotFinite(WorkFile* ctx, std::span<const double> values) noexcept {
    // An empty list of values is not refused.
    return refused(ctx, std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }));
}

bool edit_refuseNotFinite(WorkFile* ctx, std::initializer_list<double> values) noexcept {
    return edit_refuseNotFinite(ctx, std::span<const double>(values.begin(), values.size()));
}

namespace {
// Every position of one element under the map: false when one leaves the doubles.
bool elementStaysFinite(DBElement* e, const edit_PositionMap& map) {
    // x and y are taken by value, so the map changes copies and the element keeps its position.
    auto finite = [&](double x, double y) {
        map(x, y);
        return std::isfinite(x) && std::isfinite(y);
    };
    switch (DBreturnPointerTyp(e)) {
    case PT_STRING: {
        int n = DBreturnStringPoints(e, nullptr, nullptr, 0);
        if (n <= 0) return true;
        std::vector<double> xyz(3 * static_cast<std::size_t>(n));
        // The first call only asks for the count. Taking the smaller of both answers keeps the
        // loop inside the buffer, which holds x, y, z per point; z is not tested.
        n = std::min(n, DBreturnStringPoints(e, xyz.data(), nullptr, n));
        for (int i = 0; i < n; ++i)
            if (!finite(xyz[3 * i], xyz[3 * i + 1])) return false;
        return true;
    }
    case PT_SYMBOL: {
        SymbolSettings s{};
        // A symbol that cannot be read counts as finite, and texts are treated alike.
        return DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1) != 0 || finite(s.x, s.y);
    }
    case PT_TEXT: {
        TextSettings t{};
        return DBreturnTextSettings(static_cast<DBText*>(e), &t, 1) != 0 || finite(t.x, t.y);
    }
    default:
        return true;
    }
}

bool objectStaysFinite(DBObject* o, const edit_PositionMap& map) {
    for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
        if (!elementStaysFinite(e, map)) return false;
    return true;
}
} // namespace

bool edit_refuseNotFinite(WorkFile* ctx, DBItem* item, const edit_PositionMap& map) noexcept {
    bool finite = true;
    try {
        if (!item) {
            // The loop stops at the first object that fails, so one message appears however many
            // objects would overflow.
            for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o && finite;
                 o = DBnextObjectOfSelectionList(o))
                finite = objectStaysFinite(o, map);
        } else if (DBreturnPointerTyp(item) == PT_OBJECT) {
            finite = objectStaysFinite(static_cast<DBObject*>(item), map);
        } else if (DBElement* e = DBcast<DBElement>(item)) {
            finite = elementStaysFinite(e, map);
        }
    } catch (...) {
        // Catches what the point buffer or the caller's map throws, and refuses, because the check
        // was not completed.
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return true;
    }
    return refused(ctx, finite);
}
