// RelayerObjects: objects moved into the plans of a target segment that contain them.
//
// Modes 1 to 4 choose a plan by the plans' extents; modes 5 to 7 by area objects of the target's plans
// (objects with one of the given keys whose strings are closed rings): the first area in plan and object
// order that contains an object wins it, and in mode 7 an object on the border of areas is copied into each
// of their plans and then removed from its own. Mode 8 gathers every object in the target's first plan and
// saves it. The moves, copies and deletions of one run are one undo step: every object is kept before it
// moves.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"
#include "selection.h"
#include "support/planframes.h"

namespace {

// Moves a list of objects, taken from a source segment or the saved selection, into plans of a
// target segment. The command first collects the objects and reads the target's plans into a
// vector, and only then opens the transaction and starts moving. For each object a plan is picked
// by extents, by closed area rings, or simply as the first plan. In the extent and area modes the
// plan flags can still hold the object back. Moves go through one helper that records the object
// for undo first, and the counters feed the closing report.
constexpr int kMaxKeys = 100;
constexpr int kObjectKeys = 10;

struct Box {
    // The default box is inverted and so counts as empty. An object whose settings cannot be read
    // therefore fits no plan.
    double xmin = 0, ymin = 0, xmax = -1, ymax = -1;
    bool empty() const { return xmax < xmin || ymax < ymin; }
    double area() const { return (xmax - xmin) * (ymax - ymin); }
    // Unlike the area, this still ranks boxes without width or height: a 10 by 0 box has area 0
    // but half perimeter 10.
    double halfPerimeter() const { return (xmax - xmin) + (ymax - ymin); }
    bool contains(double x, double y) const { return x >= xmin && x <= xmax && y >= ymin && y <= ymax; }
    Box widened(double t) const { return {xmin - t, ymin - t, xmax + t, ymax + t}; }
};

// Settings of a target plan, read once before anything moves. Chosen plans and area objects point
// into the vector of these, so it must not grow or be reordered after they are taken.
struct Plan {
    DBPlan* plan;
    Box box;
    uint8_t flags;
    double resolution;
};

// Border copies count in moved as well as in copied: an object copied into two areas adds 2 to
// both. An object held back by the plan flags adds 1 to kept.
struct Counters {
    int moved = 0, copied = 0, kept = 0;
};

Plan planOf(DBPlan* p) {
    PlanSettings ps{};
    DBreturnPlanSettings(p, &ps, 1);
    return {p, {ps.xmin, ps.ymin, ps.xmax, ps.ymax}, ps.flags, ps.resolution};
}

Box objectBox(DBObject* o) {
    ObjectSettings os{};
    if (DBreturnObjectSettings(o, &os, 1) != 0) return {};
    return {os.xmin, os.ymin, os.xmax, os.ymax};
}

// The key list of "KEYS" as the core fills it: {count, from1, to1, ...}.
bool edit_objectHasKey(DBObject* o, const int32_t* keys) {
    int16_t own[kObjectKeys] = {};
    int count = kObjectKeys;
    if (DBreturnObjectKeys(o, &count, own) != 0) return false;
    // One matching key is enough. The loop is bounded by the array size as well as the returned
    // count, so a larger count cannot read past the array.
    for (int i = 0; i < count && i < kObjectKeys; ++i)
        if (SYSvalueIsInLongfield(own[i], keys)) return true;
    return false;
}

// The first position of an object: a point of its strings, else a symbol, a point element, a text.
bool firstPosition(DBObject* o, double& x, double& y) {
    // Points whose settings cannot be read are skipped and the search goes on. When the result is
    // false x and y stay unset, so callers must test it before using them.
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            if (DBreturnPointSettings(p, &ps, 1) == 0) return x = ps.x, y = ps.y, true;
        }
    for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(s, &ss, 1) == 0) return x = ss.x, y = ss.y, true;
    }
    for (DBPointElement* e = DBfirstPointElementOfObject(o); e; e = DBnextPointElementOfObject(e)) {
        PointelementSettings ps{};
        if (DBreturnPointelementSettings(e, &ps, 1) == 0) return x = ps.x, y = ps.y, true;
    }
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 1) == 0) return x = ts.x, y = ts.y, true;
    }
    return false;
}

bool relayer_positionInPlan(const Plan& p, DBObject* o) {
    double x, y;
    return firstPosition(o, x, y) && p.box.contains(x, y);
}

// The bounds are inclusive, so an object on the common edge of two plans can fit both and the
// caller's order decides. An object without any readable position never fits, whatever its box
// says.
bool relayer_planContainsObject(const Plan& p, DBObject* o, const Box& b) {
    return !b.empty() && b.xmin >= p.box.xmin && b.xmax <= p.box.xmax && b.ymin >= p.box.ymin &&
           b.ymax <= p.box.ymax && relayer_positionInPlan(p, o);
}

// Touching boxes count as overlapping, but the object's first position must still lie in the plan.
// An object that merely reaches into a plan with its far end is not taken.
bool relayer_planOverlapsObject(const Plan& p, DBObject* o, const Box& b) {
    return !b.empty() && b.xmax >= p.box.xmin && b.xmin <= p.box.xmax && b.ymax >= p.box.ymin &&
           b.ymin <= p.box.ymax && relayer_positionInPlan(p, o);
}

// Sum of the x and y distances between the lower left corners; smaller is nearer. A plan starting
// at 0,0 and an object box starting at 30,40 give 70. The upper corners play no part, so this is
// only a last resort after containment and overlap.
double relayer_nearerPlan(const Plan& p, const Box& b) {
    return std::fabs(p.box.xmin - b.xmin) + std::fabs(p.box.ymin - b.ymin);
}

// Without FORCE an object moves only between plans that both have plan flag 0x01.
bool relayer_keepInPlace(DBObject* o, const Plan& target, bool force) {
    if (force) return false;
    DBPlan* current = DBplanOfObject(o);
    // True means the object stays. That also covers an object without a plan and one whose plan
    // settings cannot be read.
    if (!current) return true;
    PlanSettings ps{};
    if (DBreturnPlanSettings(current, &ps, 1) != 0) return true;
    return !((target.flags & PLAN_WRITABLE) && (ps.flags & PLAN_WRITABLE));
}

void moveInto(WorkFile* ctx, DBObject* o, DBPlan* plan) {
    DBtransactionKeepObject(ctx, o);
    DBmoveObjectToPlan(o, plan);
}

// The plan of modes 1 to 4, or none.
const Plan* choosePlan(int mode, const std::vector<Plan>& plans, DBObject* o) {
    Box b = objectBox(o);
    if (mode == 1) {
        // The current plan is tried first so that an object already well placed does not move to
        // an earlier plan that also contains it. The caller sees the same plan and skips the
        // object.
        DBPlan* current = DBplanOfObject(o);
        for (const Plan& p : plans)
            if (p.plan == current && relayer_planContainsObject(p, o, b)) return &p;
        for (const Plan& p : plans)
            if (relayer_planContainsObject(p, o, b)) return &p;
        return nullptr;
    }
    // The smallest containing plan wins; the strict comparison leaves a tie with the plan that
    // comes first.
    const Plan* best = nullptr;
    for (const Plan& p : plans)
        if (relayer_planContainsObject(p, o, b) && (!best || p.box.area() < best->box.area())) best = &p;
    if (best || mode == 2) return best;
    // No plan contains the object, so the smallest overlapping plan that is larger than the object
    // is sought. For a 30 by 10 object (40), a 20 by 20 plan (40) is not larger, and a 50 by 50
    // plan (100) wins.
    for (const Plan& p : plans)
        if (relayer_planOverlapsObject(p, o, b) && p.box.halfPerimeter() > b.halfPerimeter() &&
            (!best || p.box.halfPerimeter() < best->box.halfPerimeter()))
            best = &p;
    if (best) return best;
    // Reached only when no overlapping plan is larger than the object; the smallest overlapping
    // one is then accepted.
    for (const Plan& p : plans)
        if (relayer_planOverlapsObject(p, o, b) &&
            (!best || p.box.halfPerimeter() < best->box.halfPerimeter()))
            best = &p;
    if (best || mode == 3) return best;
    // Mode 4 drops the overlap condition, so it finds a plan unless the target has none or the
    // object's box is empty.
    for (const Plan& p : plans)
        if (!b.empty() && (!best || relayer_nearerPlan(p, b) < relayer_nearerPlan(*best, b))) best = &p;
    return best;
}

// The plan is the one the area was found in when the areas were collected; it is not read again
// during the run.
struct AreaObject {
    DBObject* object;
    const Plan* plan;
};

// Every string must end exactly where it starts in x and y, without a tolerance; z is not
// compared. The first open string is reported and ends the check of this area.
bool relayer_areaIsClosed(WorkFile* ctx, DBObject* area) {
    IOPipes* out = DBgetIOpipes(ctx);
    DBString* s = DBfirstStringElementOfObject(area);
    if (!s) {
        IOwprintf(out, "Flaechenobj PTR_%lx: kein String\n", reinterpret_cast<unsigned long>(area));
        return false;
    }
    for (; s; s = DBnextStringElementOfObject(s)) {
        PointSettings a{}, b{};
        DBPoint* first = DBfirstPointOfString(s);
        DBPoint* last = DBlastPointOfString(s);
        if (!first || !last || DBreturnPointSettings(first, &a, 1) != 0 ||
            DBreturnPointSettings(last, &b, 1) != 0 || a.x != b.x || a.y != b.y) {
            IOwprintf(out, "Flaechenobj PTR_%lx: String nicht geschlossen\n",
                      reinterpret_cast<unsigned long>(area));
            return false;
        }
    }
    return true;
}

// The box of all string points, widened by the longest chord from an arc point to the point before it.
Box relayer_areaBox(DBObject* area) {
    // The box starts inverted, so the first readable point sets all four bounds.
    Box b{1e300, 1e300, -1e300, -1e300};
    double widen = 0;
    for (DBString* s = DBfirstStringElementOfObject(area); s; s = DBnextStringElementOfObject(s)) {
        PointSettings prev{};
        bool havePrev = false;
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            if (DBreturnPointSettings(p, &ps, 1) != 0) continue;
            b.xmin = std::min(b.xmin, ps.x), b.ymin = std::min(b.ymin, ps.y);
            b.xmax = std::max(b.xmax, ps.x), b.ymax = std::max(b.ymax, ps.y);
            // An arc can bulge beyond its end points, which are all the box has seen. Up to a half
            // circle the bulge is at most half the chord: a chord of 10 needs 5 and widens the box
            // by 10.
            if (havePrev && ps.linkCode == 2)
                widen = std::max(widen, GEOdistance(prev.x, prev.y, ps.x, ps.y));
            prev = ps, havePrev = true;
        }
    }
    return b.widened(widen);
}

// 4 on the border (a ring point nearer than the tolerance, or the nine probes around the point on both
// sides), 1 inside, 0 outside.
int relayer_pointInArea(double t, DBString* ring, double x, double y) {
    for (DBPoint* p = DBfirstPointOfString(ring); p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        if (DBreturnPointSettings(p, &ps, 1) == 0 && GEOdistance(ps.x, ps.y, x, y) < t) return 4;
    }
    DBPoint* first = DBfirstPointOfString(ring);
    DBPoint* last = DBlastPointOfString(ring);
    // The answers of the probes are gathered as bits, and seeing both 1 and 2 means the border
    // runs between them. With t = 0.1, a point 0.05 inside a straight edge has probes beyond it
    // and gives 4, while one 0.5 inside has all nine agreeing and gives 1.
    int seen = 0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            seen |= DBippIsInsideString(first, last, nullptr, x + i * t, y + j * t);
            if ((seen & 1) && (seen & 2)) return 4;
        }
    return (seen & 1) ? 1 : 0;
}

// Both attributes must begin with a finite number; text after the number is ignored. x and y may
// be overwritten even when the result is false.
bool referencePoint(DBObject* o, double& x, double& y) {
    char* ox = DBreturnAttributeValue(o, "OKOX");
    char* oy = DBreturnAttributeValue(o, "OKOY");
    bool ok = false;
    if (ox && oy) {
        char* ex = nullptr;
        char* ey = nullptr;
        x = std::strtod(ox, &ex), y = std::strtod(oy, &ey);
        ok = ex != ox && ey != oy && std::isfinite(x) && std::isfinite(y);
    }
    Free(ox), Free(oy);
    return ok;
}

// A missing or empty value gives a blank, which matches none of the kinds tested by the caller.
char objectKind(DBObject* o) {
    char* v = DBreturnAttributeValue(o, "OTYP");
    char k = v && *v ? static_cast<char>(std::toupper(static_cast<unsigned char>(*v))) : ' ';
    Free(v);
    return k;
}

// 1: the object goes into the area's plan; 2: a copy goes there (it lies on the border); 0: neither.
int relayer_areaContains(WorkFile* ctx, int mode, const AreaObject& area, const Box& box, DBObject* o) {
    if (!DBfirstStringElementOfObject(area.object)) return 0;
    if (mode == 7) {
        DBPlan* own = DBplanOfObject(o);
        // The tolerance follows the coarser of the two plans: resolutions 0.01 and 0.05 give 0.5.
        // An object without a plan contributes 0.
        double t = 10 * std::max(area.plan->resolution, own ? planOf(own).resolution : 0.0);
        // The box is widened by the same tolerance, otherwise this quick test would drop points
        // just outside the area that count as border.
        Box near = box.widened(t);
        char kind = objectKind(o);
        double rx, ry;
        bool ref = referencePoint(o, rx, ry);
        // These objects are judged by their reference point alone, and their strings are not
        // looked at even when the point lies in no ring.
        if ((kind == 'F' && ref) || (kind == 'P' && ref && DBfirstSymbolElementOfObject(o))) {
            for (DBString* s = DBfirstStringElementOfObject(area.object); s;
                 s = DBnextStringElementOfObject(s)) {
                if (!near.contains(rx, ry)) continue;
                int at = relayer_pointInArea(t, s, rx, ry);
                if (at == 1) return 1;
                // On the border, kind F is moved into the first such area, while kind P is copied
                // and stays available to the neighbouring areas.
                if (at == 4) return kind == 'F' ? 1 : 2;
            }
            return 0;
        }
        if (DBfirstStringElementOfObject(o)) {
            for (DBString* s = DBfirstStringElementOfObject(area.object); s;
                 s = DBnextStringElementOfObject(s)) {
                // Counted anew for each ring. One point inside settles the object at once;
                // otherwise two border points are needed, so a line along a shared edge is copied
                // to both sides but one that touches with a single point is not.
                int border = 0;
                for (DBString* os = DBfirstStringElementOfObject(o); os; os = DBnextStringElementOfObject(os))
                    for (DBPoint* p = DBfirstPointOfString(os); p; p = DBnextPointOfString(p)) {
                        PointSettings ps{};
                        if (DBreturnPointSettings(p, &ps, 1) != 0 || !near.contains(ps.x, ps.y)) continue;
                        int at = relayer_pointInArea(t, s, ps.x, ps.y);
                        if (at == 1) return 1;
                        if (at == 4) ++border;
                    }
                if (border > 1) return 2;
            }
            return 0;
        }
    }
    // The core answers 1 completely inside, 2 crossing, 4 completely outside.
    for (DBString* s = DBfirstStringElementOfObject(area.object); s; s = DBnextStringElementOfObject(s)) {
        // A crossing element (2) sets both flags. Mode 6 thus needs every element completely
        // inside the same ring, and the inside flag keeps out objects without elements; in the
        // other modes one element inside or crossing is enough.
        bool inside = false, outside = false;
        for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e)) {
            int at = DBippLocationOfElement(ctx, e, s);
            if (at & 3) {
                inside = true;
                if (mode != 6) return 1;
            }
            if (at & 0xE) outside = true;
        }
        if (mode == 6 && inside && !outside) return 1;
    }
    return 0;
}

int relayByAreas(WorkFile* ctx, int mode, const int32_t* keys, const std::vector<Plan>& plans,
                 std::vector<DBObject*>& list, DBSegment* target, bool force, Counters& n) {
    std::vector<AreaObject> areas;
    bool ok = true;
    for (const Plan& p : plans)
        for (DBObject* o = DBfirstObjectOfPlan(p.plan); o; o = DBnextObjectOfPlan(o))
            if (edit_objectHasKey(o, keys)) {
                areas.push_back({o, &p});
                // The loop goes on after an open area so that all of them are reported before the
                // run is given up, with nothing moved yet.
                if (!relayer_areaIsClosed(ctx, o)) ok = false;
            }
    if (!ok) return 1;
    if (areas.empty()) {
        int option =
            (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? MSG_WINDOW : MSG_HELP_CONSOLE;
        SYSmessageEx(ctx, "RelayerObjects", 3, option);
        return 1;
    }
    if (list.empty()) return 0;
    SegmentSettings ss{};
    DBreturnSegmentSettings(target, &ss, 1);
    IOPipes* out = DBgetIOpipes(ctx);
    // Working copy of the list: an entry is set to null once its object is settled, and later
    // areas pass over it.
    std::vector<DBObject*> pending = list;
    std::vector<DBObject*> toDelete;
    for (const AreaObject& a : areas) {
        if (!DBfirstStringElementOfObject(a.object)) continue;
        Box box = relayer_areaBox(a.object);
        PlanSettings ps{};
        DBreturnPlanSettings(a.plan->plan, &ps, 1);
        IOwprintf(out, "Relayer zu Flaechenobjekt %lx des Plans %s im Segment %d ...\n",
                  reinterpret_cast<unsigned long>(a.object), ps.name, static_cast<int>(ss.number));
        int assigned = 0;
        for (DBObject*& o : pending) {
            // An object already in this area's plan is passed over but stays pending for later
            // areas.
            if (!o || o == a.object || DBplanOfObject(o) == a.plan->plan) continue;
            int r = relayer_areaContains(ctx, mode, a, box, o);
            if (r == 0) continue;
            if (relayer_keepInPlace(o, *a.plan, force)) {
                ++n.kept;
                // Settled as well, so that it is counted as kept only once.
                o = nullptr;
                continue;
            }
            if (r == 1) {
                moveInto(ctx, o, a.plan->plan);
                // An object that found its area is no longer one to remove after its border copies.
                toDelete.erase(std::remove(toDelete.begin(), toDelete.end(), o), toDelete.end());
                o = nullptr;
            } else {
                // A copied object stays pending so that further areas can receive a copy. A failed
                // copy is neither counted nor a reason to remove the original.
                if (!DBcopyObject(o, a.plan->plan, 1, 1, 1, 0, 0, 0, 0, 0)) continue;
                ++n.copied;
                // Listed once however many copies were made, since each entry is deleted later.
                if (std::find(toDelete.begin(), toDelete.end(), o) == toDelete.end()) toDelete.push_back(o);
            }
            ++n.moved;
            ++assigned;
        }
        IOwprintf(out, "Objekte zugeordnet: %d   (Randobjekte werden ggf. mehrfach zugeordnet)\n", assigned);
        if (std::none_of(pending.begin(), pending.end(), [](DBObject* o) { return o != nullptr; })) break;
    }
    // Deleted only after the last area, because the originals are still tested and copied until
    // then.
    for (DBObject* o : toDelete)
        DBdeleteObject(o);
    return 0;
}

// A word starting with a digit is read as a number, any other word is handed on as a layer name.
// Callers refuse results that are not positive.
int segmentArgument(WorkFile* ctx, const char* word) {
    if (!word) return -1;
    if (std::isdigit(static_cast<unsigned char>(word[0]))) return std::atoi(word);
    return cmdlib_openGdvLayer(word, nullptr, ctx, nullptr);
}

// The objects are gathered up front because moving one while walking its plan would disturb the
// walk.
std::vector<DBObject*> relayer_segmentObjects(DBSegment* segment) {
    std::vector<DBObject*> out;
    for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p))
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
            out.push_back(o);
    return out;
}

} // namespace

TERVALO_EXPORT CommandResult RelayerObjects(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        int option =
            (getEcho(ctx) & ECHO_STOPMODE_MASK) == ECHO_STOPMODE_MASK ? MSG_WINDOW : MSG_HELP_CONSOLE;
        SYSmessageEx(ctx, "RelayerObjects", 1, option);
        return 0;
    }
    int32_t mode = 1;
    SYShasValueSwitchLong(argc, argv, "MODE", &mode);
    // One count followed by up to kMaxKeys pairs of bounds.
    int32_t keys[2 * kMaxKeys + 1] = {0};
    bool haveKeys = SYShasValueSwitchLongfield(argc, argv, "KEYS", keys, 2 * kMaxKeys + 1) > 0;
    if (mode >= 5 && mode <= 7 && !haveKeys) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    bool selection = SYShasSwitch(argc, argv, "SELECTIONLIST") != 0;
    bool force = SYShasSwitch(argc, argv, "FORCE") != 0;
    const char* first = SYSgetNormalArg(argc, argv, 1);
    const char* second = SYSgetNormalArg(argc, argv, 2);
    // With SELECTIONLIST the first argument is the target; otherwise the first is the source and
    // the second the target.
    if (!first || (!selection && !second)) return 1;
    std::vector<DBObject*> list;
    if (selection) {
        DBObject** saved = DBsaveSelection(ctx);
        if (!saved) return 1;
        // The saved selection ends with a null entry; only the array is released, after its
        // pointers have been copied.
        for (DBObject** o = saved; *o; ++o)
            list.push_back(*o);
        Free(saved);
    } else {
        int id = segmentArgument(ctx, first);
        DBSegment* source = id > 0 ? DBsegmentFromID(ctx, id & 0xFFFF) : nullptr;
        if (!source) return 1;
        list = relayer_segmentObjects(source);
    }
    int targetId = segmentArgument(ctx, selection ? first : second);
    DBSegment* target = targetId > 0 ? DBsegmentFromID(ctx, targetId & 0xFFFF) : nullptr;
    if (!target) return 1;
    std::vector<Plan> plans;
    for (DBPlan* p = DBfirstPlanOfSegment(target); p; p = DBnextPlanOfSegment(p))
        plans.push_back(planOf(p));

    Counters n;
    // From here on a failure is carried in this variable instead of returning at once, so the
    // transaction started next is always ended.
    int result = 0;
    DBtransactionStartNamed(ctx, "RelayerObjects");
    if (mode >= 1 && mode <= 4) {
        for (DBObject* o : list) {
            const Plan* p = choosePlan(mode, plans, o);
            // An object already in its chosen plan is neither moved nor counted.
            if (!p || DBplanOfObject(o) == p->plan) continue;
            if (relayer_keepInPlace(o, *p, force)) {
                ++n.kept;
                continue;
            }
            moveInto(ctx, o, p->plan);
            ++n.moved;
        }
    } else if (mode >= 5 && mode <= 7) {
        result = relayByAreas(ctx, mode, keys, plans, list, target, force, n);
    } else if (mode == 8 && !plans.empty()) {
        for (DBObject* o : list)
            if (DBplanOfObject(o) != plans.front().plan) {
                moveInto(ctx, o, plans.front().plan);
                ++n.moved;
            }
        DBsavePlan(plans.front().plan, nullptr, nullptr, 1);
    }
    DBtransactionEnd(ctx);
    // A failed area run gives no totals; its messages were written where the failure was found.
    if (result) return result;
    if (!(getEcho(ctx) & ECHO_SILENT) && !SYShasSwitch(argc, argv, "SILENT")) {
        if (n.copied)
            SYSmessageEx(ctx, "RelayerObjects", 4, MSG_REPORT, nullptr, n.moved, n.copied, n.kept);
        else
            SYSmessageEx(ctx, "RelayerObjects", 2, MSG_REPORT, nullptr, n.moved, n.kept);
    }
    return 0;
}
