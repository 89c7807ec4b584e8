// SelectObjectsInPolygon: the objects inside, outside or partly inside a polygon, selected or returned as
// references.
//
// An object's location is the union over its graphical elements of what the core reports against the polygon;
// an element that crosses the polygon's border counts as inside and outside at once, so that IN takes the
// objects wholly inside, OUT those wholly outside and PART those on both sides. Objects whose extent misses
// the polygon's box are outside without a test; the core's object index hands out only the objects whose
// extent meets the box, so that the rest is never visited.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "construction/bbox.h"
#include "plans/selection_input.h"
#include "support/raba/rabadb.h"
#include "selection.h"

namespace {
constexpr int kTakeIn = 1, kTakeOut = 2, kTakePart = 4;
constexpr int kMaxSegments = 100;
constexpr uint16_t kFirstSystemSegment = 65001;

struct Box {
    double xmin, ymin, xmax, ymax;
};

bool boxesDisjoint(const Box& a, const ObjectSettings& o) {
    return o.xmin > a.xmax || a.xmin > o.xmax || o.ymin > a.ymax || a.ymin > o.ymax;
}

struct PolygonRun {
    WorkFile* ctx;
    DBString* polygon;
    Box box;
    int take;
    int32_t segments[kMaxSegments * 2 + 1] = {0};
    bool haveSegments = false;

    bool segmentWanted(int id) const { return !haveSegments || SYSvalueIsInLongfield(id, segments); }

    // sla_locateObject: the union of the element locations; a crossing element is inside and outside.
    int locate(DBObject* o) const {
        int loc = 0;
        for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e)) {
            int l = DBippLocationOfElement(ctx, e, polygon);
            if (l == 0) {
                char* where = SYSmessageString("SLA", 6, 1);
                char* what = SYSmessageString("SLA", 5, 1);
                SYSprintError(e, 2, "sla", __LINE__, "%s: %s", "Warnung", where ? where : "",
                              what ? what : "");
                Free(where);
                Free(what);
                DBhighlight(e, 2);
                continue;
            }
            loc |= l == 2 ? 5 : l;
            if ((loc & 1) && (loc & 4)) break;
        }
        return loc;
    }

    // sla_acceptObject.
    bool accept(DBObject* o) const {
        ObjectSettings s{};
        int loc;
        if (DBreturnObjectSettings(o, &s, 1) != 0) return false;
        if (s.xmax < s.xmin || boxesDisjoint(box, s))
            loc = 4;
        else
            loc = locate(o);
        bool inside = loc & 1, outside = loc & 4;
        if (inside && outside) return take & kTakePart;
        if (inside) return take & kTakeIn;
        if (outside) return take & kTakeOut;
        return true;
    }

    // The objects whose extent meets the polygon's box, of the segments and plans that `plan` admits; the
    // others are outside and are visited only when OUT is asked for.
    template <class Admit> void visitIndexed(Admit admit, std::vector<DBObject*>& out) const {
        if (take & kTakeOut) {
            for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
                for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
                    if (!admit(s, p)) continue;
                    for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                        if (accept(o)) out.push_back(o);
                }
            return;
        }
        // How many first, which puts nothing in order, then all of them in the work file's order.
        int n = DBobjectsInBox(ctx, box.xmin, box.ymin, box.xmax, box.ymax, nullptr, 0);
        std::vector<DBObject*> candidates(static_cast<std::size_t>(std::max(n, 0)));
        if (n > 0) n = DBobjectsInBox(ctx, box.xmin, box.ymin, box.xmax, box.ymax, candidates.data(), n);
        // The objects of one plan come one after another: its segment and plan are judged once.
        DBPlan* judged = nullptr;
        bool admitted = false;
        for (int i = 0; i < n && i < static_cast<int>(candidates.size()); ++i) {
            DBObject* o = candidates[static_cast<std::size_t>(i)];
            DBPlan* p = DBplanOfObject(o);
            if (!p) continue;
            if (p != judged) {
                DBSegment* s = DBownerOfPlan(p);
                judged = p;
                admitted = s && admit(s, p);
            }
            if (admitted && accept(o)) out.push_back(o);
        }
    }

    // sla_collectObjectsOfSegments: every object of the user segments (restricted by "SEG").
    void collectSegments(std::vector<DBObject*>& out) const {
        visitIndexed(
            [&](DBSegment* s, DBPlan*) {
                SegmentSettings ss{};
                return DBreturnSegmentSettings(s, &ss, 1) == 0 && ss.number < kFirstSystemSegment &&
                       segmentWanted(ss.number);
            },
            out);
    }

    // sla_collectObjectsOfPlans: the selectable plans of the selected user segments (restricted by "SEG").
    void collectPlans(std::vector<DBObject*>& out) const {
        visitIndexed(
            [&](DBSegment* s, DBPlan* p) {
                SegmentSettings ss{};
                PlanSettings ps{};
                return DBreturnSegmentSettings(s, &ss, 1) == 0 && ss.flagWord != 0 &&
                       ss.number < kFirstSystemSegment && segmentWanted(ss.number) &&
                       DBreturnPlanSettings(p, &ps, 1) == 0 && (ps.flags & PLAN_SELECTABLE);
            },
            out);
    }

    // sla_collectSelectedObjects: the selection list ("SEG" does not apply).
    void collectSelected(std::vector<DBObject*>& out) const {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            if (accept(o)) out.push_back(o);
    }
};

bool silentRun(WorkFile* ctx, int argc, char** argv) {
    return SYShasSwitch(argc, argv, "SILENT") || (getEcho(ctx) & ECHO_SILENT);
}

// The take flags of "SEL/", with the report of what is taken.
int takeFlags(WorkFile* ctx, const char* value, bool silent) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (!value) return kTakeIn;
    if (!silent) SYSmessageEx(ctx, "SLA", 7, MSG_CONSOLE, nullptr);
    std::string list = value;
    char* cursor = list.data();
    int take = 0;
    bool first = true;
    while (char* word = SYSstrtok(&cursor, ",;:.")) {
        if (!*word) continue;
        int number = 0;
        if (SYSstrncasecmp(word, "IN", 2) == 0) take |= kTakeIn, number = 8;
        if (SYSstrncasecmp(word, "OUT", 3) == 0) take |= kTakeOut, number = 9;
        if (SYSstrncasecmp(word, "PART", 4) == 0) take |= kTakePart, number = 10;
        if (silent) continue;
        if (!first && pipes) IOwprintf(pipes, ",");
        first = false;
        if (number) SYSmessageEx(ctx, "SLA", number, MSG_CONSOLE, nullptr);
    }
    if (!silent && pipes) IOwprintf(pipes, "\n");
    return take;
}

// The polygon named by "SRC", the open element with "IDENTIFY", or a digitised one; none after a message.
DBString* polygonOf(WorkFile* ctx, int argc, char** argv, bool silent, bool closed) {
    auto notString = [&](DBItem* item) {
        char* name = DBreturnPointerName(item);
        SYSmessageEx(ctx, "SLA", 4, MSG_CONSOLE, nullptr, name ? name : "?");
        Free(name);
        return nullptr;
    };
    if (SYShasValueSwitchText(argc, argv, "SRC")) {
        DBItem* src = nullptr;
        if (SYShasValueSwitchPointer(argc, argv, "SRC", &src) < 1 || !src) {
            SYSmessageEx(ctx, "Umring", 102, MSG_CONSOLE, nullptr);
            return nullptr;
        }
        if (DBreturnPointerTyp(src) != PT_STRING) return notString(src);
        return static_cast<DBString*>(src);
    }
    if (SYShasSwitch(argc, argv, "IDENTIFY")) {
        DBElement* open = DBgetOpenElement(ctx);
        if (!open) {
            SYSerrorMessage(ctx, ERR_NO_ELEMENT);
            return nullptr;
        }
        if (DBreturnPointerTyp(open) != PT_STRING) return notString(open);
        return static_cast<DBString*>(static_cast<DBItem*>(open));
    }
    return polysel_getPolygon(ctx, false, silent, closed);
}

// The line followed by its points back to the first, so that an open line closes without enclosing anything.
DBString* doubledLine(WorkFile* ctx, DBString* line) {
    DBString* t = DBnewDisplayString(ctx, 0, 0);
    if (!t) return nullptr;
    for (DBPoint* p = DBfirstPointOfString(line); p; p = DBnextPointOfString(p)) {
        PointSettings r{};
        if (DBreturnPointSettings(p, &r, 1) != 0 ||
            !DBaddPointExisting(t, &r, r.linkCode, r.pointSymbol, r.pointClass, r.dimension))
            return nullptr;
    }
    for (DBPoint* p = DBlastPointOfString(line); p; p = DBpreviousPointOfString(p)) {
        DBPoint* before = DBpreviousPointOfString(p);
        if (!before) break;
        PointSettings later{}, r{};
        if (DBreturnPointSettings(p, &later, 1) != 0 || DBreturnPointSettings(before, &r, 1) != 0)
            return nullptr;
        if (!DBaddPointExisting(t, &r, later.linkCode, r.pointSymbol, r.pointClass, r.dimension))
            return nullptr;
    }
    return t;
}

// True when two pieces of the ring that do not follow each other cross; arcs are judged by their chords.
bool crossesItself(DBString* ring) {
    int n = DBreturnStringPoints(ring, nullptr, nullptr, 0);
    if (n < 4) return false;
    std::vector<double> xyz(static_cast<std::size_t>(n) * 3);
    std::vector<uint8_t> codes(static_cast<std::size_t>(n));
    n = std::min(n, DBreturnStringPoints(ring, xyz.data(), codes.data(), n));
    struct Seg {
        double ax, ay, bx, by;
    };
    std::vector<Seg> segs;
    for (int i = 1; i < n; ++i)
        if (codes[static_cast<std::size_t>(i)] != 3)
            segs.push_back({xyz[3 * (i - 1)], xyz[3 * (i - 1) + 1], xyz[3 * i], xyz[3 * i + 1]});
    if (xyz[0] != xyz[3 * (n - 1)] || xyz[1] != xyz[3 * (n - 1) + 1])
        segs.push_back({xyz[3 * (n - 1)], xyz[3 * (n - 1) + 1], xyz[0], xyz[1]});
    auto side = [](double ox, double oy, double ax, double ay, double bx, double by) {
        double c = (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
        return c > 0 ? 1 : (c < 0 ? -1 : 0);
    };
    for (std::size_t i = 0; i < segs.size(); ++i)
        for (std::size_t j = i + 2; j < segs.size(); ++j) {
            if (i == 0 && j + 1 == segs.size()) continue;
            const Seg &a = segs[i], &b = segs[j];
            int d1 = side(b.ax, b.ay, b.bx, b.by, a.ax, a.ay), d2 = side(b.ax, b.ay, b.bx, b.by, a.bx, a.by);
            int d3 = side(a.ax, a.ay, a.bx, a.by, b.ax, b.ay), d4 = side(a.ax, a.ay, a.bx, a.by, b.bx, b.by);
            if (d1 * d2 < 0 && d3 * d4 < 0) return true;
        }
    return false;
}

bool samePosition(DBPoint* a, DBPoint* b) {
    PointSettings ra{}, rb{};
    return a && b && DBreturnPointSettings(a, &ra, 1) == 0 && DBreturnPointSettings(b, &rb, 1) == 0 &&
           ra.x == rb.x && ra.y == rb.y;
}

// Removes the display strings that the command made for itself when it ends.
struct TemporaryStrings {
    std::vector<DBString*> strings;
    ~TemporaryStrings() {
        for (DBString* s : strings) {
            DBObject* holder = DBownerOfElement(s);
            DBdeleteElement(s);
            if (holder && !DBfirstElementOfObject(holder)) DBdeleteObjectReal(holder);
        }
    }
};

// The display items that digitising the polygon made (the polygon, the marks of its points) go when the
// command ends, whichever way it ends: they were the command's own input, not a picture for later.
class DigitisingScratch {
  public:
    explicit DigitisingScratch(WorkFile* ctx) : ctx_(ctx), before_(items()) {}
    ~DigitisingScratch() {
        for (const Item& i : items())
            if (std::find(before_.begin(), before_.end(), i) == before_.end()) DBdeleteObjectReal(i.object);
    }
    DigitisingScratch(const DigitisingScratch&) = delete;
    DigitisingScratch& operator=(const DigitisingScratch&) = delete;

  private:
    struct Item {
        DBObject* object;
        uint32_t idFirst, idSecond;
        bool operator==(const Item&) const = default;
    };
    std::vector<Item> items() const {
        std::vector<Item> out;
        DBSegment* seg = DBsegmentFromID(ctx_, 65535);
        DBPlan* plan = seg ? DBplanOfSegmentByName(seg, "$Display") : nullptr;
        for (DBObject* o = plan ? DBfirstObjectOfPlan(plan) : nullptr; o; o = DBnextObjectOfPlan(o)) {
            ObjectSettings r{};
            if (DBreturnObjectSettings(o, &r, 1) == 0) out.push_back({o, r.idFirst, r.idSecond});
        }
        return out;
    }
    WorkFile* ctx_;
    std::vector<Item> before_;
};

CommandResult textOf(const std::vector<DBObject*>& objects) {
    std::string out;
    char ref[32];
    for (DBObject* o : objects) {
        SYSformatObjectRef(o, ref);
        if (!out.empty()) out += "\n";
        out += ref;
    }
    return reinterpret_cast<CommandResult>(SYSstrdup(out.c_str()));
}
} // namespace

TERVALO_EXPORT CommandResult SelectObjectsInPolygon(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "SLA", 1, MSG_HELP_CONSOLE, nullptr);
        return 0;
    }
    if (!raba_takeToleranceFromPlan(ctx)) return 1;
    bool silent = silentRun(ctx, argc, argv);
    bool allPlans = SYShasSwitch(argc, argv, "ALL_PLANS");
    if (!DBgetOpenSegment(ctx) && !allPlans) {
        if (!silent) SYSerrorMessage(ctx, ERR_NO_SEGMENT);
        return 1;
    }
    int take = takeFlags(ctx, SYShasValueSwitchText(argc, argv, "SEL"), silent);
    bool closed = take != kTakePart;
    bool digitised = !SYShasValueSwitchText(argc, argv, "SRC") && !SYShasSwitch(argc, argv, "IDENTIFY");
    // Two corners make the rectangle they span: on the screen a box dragged gives them, ends the digitising
    // and confirms the polygon, as the web services answer it.
    if (digitised && closed) IOnextBoxQuestion(ctx, "brechen ab, es wird nichts ausgewählt", "\nj");
    std::optional<DigitisingScratch> scratch;
    if (digitised) scratch.emplace(ctx);
    DBString* polygon = polygonOf(ctx, argc, argv, silent, closed);
    if (!polygon) return 1;
    TemporaryStrings temporary;
    PolygonRun run{ctx, polygon, {}, take};
    if (!cons_boundingBox(ctx, polygon, &run.box.xmin, &run.box.ymin, &run.box.xmax, &run.box.ymax)) {
        SYSmessageEx(ctx, "SLA", 3, MSG_CONSOLE, nullptr);
        return 1;
    }
    // Inside and outside of a ring that crosses itself mean nothing: refused before anything changes.
    if (closed && crossesItself(polygon)) {
        SYSmessageEx(ctx, "SLA", 11, MSG_CONSOLE, nullptr);
        return 1;
    }
    if (take == (kTakeIn | kTakeOut | kTakePart)) return 0;
    if (take == 0) {
        DBdeselectAll(ctx);
        return 0;
    }
    ObjectSettings holder{};
    DBObject* owner = DBownerOfElement(polygon);
    // The pre-test box is the extent of the polygon's object, widened by the polygon's own box: the object's
    // extent runs over the points only, the box over the whole circle of an arc, so an object inside the
    // bulge of an arc is not passed over.
    if (owner && DBreturnObjectSettings(owner, &holder, 1) == 0 && holder.xmax >= holder.xmin)
        run.box = {std::min(run.box.xmin, holder.xmin), std::min(run.box.ymin, holder.ymin),
                   std::max(run.box.xmax, holder.xmax), std::max(run.box.ymax, holder.ymax)};
    run.haveSegments = SYShasValueSwitchLongfield(argc, argv, "SEG", run.segments, kMaxSegments * 2 + 1) > 0;
    if (!closed && !samePosition(DBfirstPointOfString(polygon), DBlastPointOfString(polygon))) {
        run.polygon = doubledLine(ctx, polygon);
        if (run.polygon) temporary.strings.push_back(run.polygon);
        if (!run.polygon) {
            SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
            return 1;
        }
    }

    std::vector<DBObject*> taken;
    try {
        if (SYShasSwitch(argc, argv, "RETURN")) {
            bool ior = false;
            if (SYShasSwitch(argc, argv, "NEW")) {
                allPlans ? run.collectSegments(taken) : run.collectPlans(taken);
            } else if (SYShasSwitch(argc, argv, "IOR")) {
                allPlans ? run.collectSegments(taken) : run.collectPlans(taken);
                ior = true;
            } else if (SYShasValueSwitchText(argc, argv, "SEG") || SYShasSwitch(argc, argv, "XOR")) {
                run.collectPlans(taken);
            } else {
                allPlans ? run.collectSegments(taken) : run.collectPlans(taken);
            }
            if (ior) std::erase_if(taken, [](DBObject* o) { return DBobjectIsSelected(o) != 0; });
            return textOf(taken);
        }
        int mode = SEL_NEW;
        if (SYShasSwitch(argc, argv, "NEW") || SYShasSwitch(argc, argv, "XOR")) {
            allPlans ? run.collectSegments(taken) : run.collectPlans(taken);
            if (!SYShasSwitch(argc, argv, "NEW")) mode = SEL_XOR;
        } else if (allPlans) {
            run.collectSegments(taken);
        } else {
            run.collectSelected(taken);
        }
        int status = DBselectObjectsByObjectlist(ctx, mode, taken.data(), static_cast<int>(taken.size()));
        if (status != 0) {
            SYSerrorMessage(ctx, status);
            return 1;
        }
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 1;
    }
    if (!silent) SYSmessageEx(ctx, "SELECT", 1, MSG_CONSOLE, nullptr, DBcountSelectedObjects(ctx));
    return 0;
}
