// ShiftArea: moves everything of the selected objects that lies inside a selection polygon by a vector.
// Objects wholly inside move as a whole; of objects across the boundary the texts, symbols, point elements,
// wholly inside strings and the inside points of strings move. Where a string crosses the boundary the user
// can have a connecting piece inserted from the unmoved crossing to its moved copy.
//
// The crossings and inside points are collected through the polygon classification's callback into an entry
// list (SarList), shown as marker points of a temporary plan in segment 65401 that lives from the collection
// to the end of the run. The run is one undo step.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "construction/bbox.h"
#include "editing/edit_common.h"
#include "editing/polysel.h"
#include "plans/selection_input.h"
#include "support/args.h"
#include "support/raba/rabadb.h"

namespace {
constexpr const char* kSection = "SAR";
constexpr int kListSegment = 65401;

// LEAVES and ENTERS qualify a CROSSING entry and tell which way the string runs over the boundary.
// A crossing with neither gets a marker but no connecting piece in applyEntries. CHOSEN is added
// after the collection, by picking or by /NEW.
enum SarFlags { SAR_CHOSEN = 0x01, SAR_INSIDE = 0x02, SAR_CROSSING = 0x04, SAR_LEAVES = 0x08, SAR_ENTERS = 0x10 };

struct SarEntry {
    double x, y;
    DBPoint* point;
    DBPoint* marker;
    int flags;
};

struct SarList {
    std::vector<SarEntry> entries;
    DBSegment* segment = nullptr;
    DBString* markers = nullptr;
};

// One context serves all objects of a run. With `inside` set, sar_collect records nothing and only
// moves whole elements; `list` must be set before the classification starts, since the callback
// uses it unchecked.
struct ShiftContext {
    double dx = 0, dy = 0;
    bool inside = false;
    DBItem* lastItem = nullptr;
    SarList* list = nullptr;
};

bool sar_createList(WorkFile* ctx, SarList& list) {
    // A segment of the same number that is still present is removed first, so the list starts
    // empty.
    if (DBSegment* old = DBsegmentFromID(ctx, kListSegment)) DBdeleteSegment(old);
    list.segment = DBaddSegment(ctx, kListSegment);
    DBPlan* plan = list.segment ? DBaddPlan(list.segment, "SARLIST", 0, -1e9, -1e9, 1000, 1e9, 1e9, "SYSTEM\\", 1, 0,
                                            0, 0, "", 0.01)
                                : nullptr;
    DBObject* o = plan ? DBaddObject(plan, nullptr, 0) : nullptr;
    if (!o) return false;
    ObjectSettings os{};
    os.idFirst = 0, os.idSecond = 32767;
    DBmodifyObjectSettings(o, OM_ID, &os, 1);
    list.markers = DBaddString(o, 0, 0, 0);
    return list.markers != nullptr;
}

void sar_freeList(SarList& list) {
    list.entries.clear();
    if (list.segment) DBdeleteSegment(list.segment);
    list.segment = nullptr;
}

void sar_addEntry(SarList& list, double x, double y, DBPoint* point, int flags) {
    double xyz[3] = {x, y, 0};
    DBPoint* marker = list.markers ? DBaddPointExisting(list.markers, xyz, 3, 0, 0, 0) : nullptr;
    // An entry is stored only together with its marker, because sar_findEntryAt can reach it in no
    // other way.
    if (!marker) return;
    list.entries.push_back({x, y, point, marker, flags});
}

// The result points into the vector, so it holds only until the next entry is added.
// sar_pickEntries runs after the collection and uses it at once.
SarEntry* sar_findEntryAt(SarList& list, DBPoint* marker) {
    for (SarEntry& e : list.entries)
        if (e.marker == marker) return &e;
    return nullptr;
}

// String points and crossings are only recorded here and changed later by applyEntries, so the
// strings keep their shape while they are being classified. Elements of the kinds 5, 6 and 7 are
// moved on the spot when their state is 2.
void sar_collect(WorkFile* ctx, const PolySelEvent* e, void* context) {
    auto* c = static_cast<ShiftContext*>(context);
    switch (e->kind) {
    case 1:
        if (!c->inside && e->state == 2)
            sar_addEntry(*c->list, e->x, e->y, static_cast<DBPoint*>(e->item), SAR_INSIDE);
        break;
    case 2:
        if (c->inside) break;
        if (e->subkind == 4) {
            DBnewDisplayMarker(ctx, e->x, e->y, 3);
            sar_addEntry(*c->list, e->x, e->y, static_cast<DBPoint*>(e->item), SAR_CROSSING);
        } else if (e->subkind == 3 && (e->state == 2 || e->state == 0)) {
            DBnewDisplayMarker(ctx, e->x, e->y, 3);
            // State 2 means the string comes from inside and leaves the area, state 0 that it
            // enters. The difference decides the order in which applyEntries inserts the shifted
            // and the unshifted crossing.
            sar_addEntry(*c->list, e->x, e->y, static_cast<DBPoint*>(e->item),
                         SAR_CROSSING | (e->state == 2 ? SAR_LEAVES : SAR_ENTERS));
        } else if (e->subkind == 0 && e->state == 2) {
            sar_addEntry(*c->list, e->x, e->y, static_cast<DBPoint*>(e->item), SAR_INSIDE);
        }
        break;
    case 3:
        // Without `inside` the points of such an element are in the list already, and moving the
        // element here as well would shift them twice.
        if (e->state == 2 && c->inside) DBmoveElement(static_cast<DBElement*>(e->item), 1, 1, 1, c->dx, c->dy, 0, 0);
        break;
    case 5:
    case 6:
    case 7:
        if (e->state == 2) DBmoveElement(static_cast<DBElement*>(e->item), 1, 1, 1, c->dx, c->dy, 0, 0);
        break;
    default:
        break;
    }
    c->lastItem = e->item;
}

void sar_classifySelection(WorkFile* ctx, DBString* polygon, ShiftContext& c) {
    double xmin = 0, ymin = 0, xmax = -1, ymax = -1;
    if (!cons_boundingBox(ctx, polygon, &xmin, &ymin, &xmax, &ymax)) edit_print(ctx, kSection, 12);
    DBObject* holder = DBownerOfElement(polygon);
    std::vector<DBObject*> objects;
    // The object that holds the polygon is left out, so that the area's own outline is not
    // shifted.
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        if (o != holder) objects.push_back(o);
    for (DBObject* o : objects) {
        double oxmin, oymin, oxmax, oymax;
        if (!cons_boundingBox(ctx, o, &oxmin, &oymin, &oxmax, &oymax)) continue;
        // The box test spares the full classification for objects that are clearly apart. Boxes
        // that merely touch still go on to it.
        if (oxmax < xmin || oxmin > xmax || oymax < ymin || oymin > ymax) continue;
        // The first call has no callback and only yields the class. For 2 the whole object moves
        // and no entries arise, so applyEntries cannot shift it again; for 1 a second call reports
        // the details to sar_collect; other results leave the object alone.
        int r = polysel_classifyObject(ctx, polygon, o, nullptr, nullptr);
        if (r == 2) {
            for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
                DBmoveElement(e, 1, 1, 1, c.dx, c.dy, 0, 0);
        } else if (r == 1) {
            polysel_classifyObject(ctx, polygon, o, &sar_collect, &c);
        }
    }
}

bool readPosition(WorkFile* ctx, int prompt, double& x, double& y) {
    int status = 0;
    int r = SYSgetCoordinate(ctx, &status, &x, &y, 0x200, edit_text(kSection, prompt));
    return (r & 1) && status != 5;
}

// The first two positions fix the direction, the third input the length. With (0,0) and (3,4),
// ending the input gives the vector (3,4), and typing 10 gives (6,8). A third position at (0,5)
// counts only by its distance 5 from the first and gives (3,4) again.
bool sar_askShiftVector(WorkFile* ctx, double* dx, double* dy, double* angle, double* length) {
    double x1, y1, x2, y2;
    if (!readPosition(ctx, 4, x1, y1) || !readPosition(ctx, 5, x2, y2)) return false;
    DBnewDisplayMarker(ctx, x1, y1, 3);
    DBnewDisplayMarker(ctx, x2, y2, 3);
    // If both positions coincide, atan2 yields 0 and a typed length shifts along the positive x
    // axis.
    double a = std::atan2(y2 - y1, x2 - x1);
    char text[101] = "";
    int status = 0;
    double x3 = 0, y3 = 0;
    int r = SYSgetCoordinate(ctx, &status, &x3, &y3, 0x10 | 0x200, text, 100, edit_text(kSection, 6));
    double len;
    if (r & 0x10) {
        if (!*text) return false;
        // A negative number shifts against the direction.
        len = std::strtod(text, nullptr);
        *dx = len * std::cos(a), *dy = len * std::sin(a);
    } else if (status == 8) {
        // The end of the input instead of a third point: the vector from the first to the second point.
        *dx = x2 - x1, *dy = y2 - y1;
        len = std::hypot(*dx, *dy);
    } else if ((r & 1) && status != 5) {
        len = std::hypot(x3 - x1, y3 - y1);
        *dx = len * std::cos(a), *dy = len * std::sin(a);
    } else {
        return false;
    }
    DBnewDisplayMarker(ctx, x1 + *dx, y1 + *dy, 3);
    if (angle) *angle = a;
    if (length) *length = len;
    return true;
}

// Each hit marks one entry as chosen, and there is no way to take a choice back. A click that
// meets no marker shows a message and the loop goes on; it ends when no position is delivered.
void sar_pickEntries(WorkFile* ctx, SarList& list) {
    const char* prompt = edit_text(kSection, 8);
    for (int n = 1;; ++n) {
        SYSmessageEx(ctx, kSection, 8, 1, nullptr, n);
        (void)prompt;
        double x = 0, y = 0;
        int status = 0;
        int r = SYSgetCoordinate(ctx, &status, &x, &y, 0);
        if (!(r & 1) || status == 5) break;
        int count = 1;
        DBPoint* hit = nullptr;
        DBidentifyPointsInElementUsingKnots(list.markers, x, y, 10, &count, &hit, 1, nullptr);
        SarEntry* e = count == 1 && hit ? sar_findEntryAt(list, hit) : nullptr;
        if (!e) {
            edit_print(ctx, kSection, 9);
            continue;
        }
        e->flags |= SAR_CHOSEN;
        DBnewDisplayMarker(ctx, x, y, 6);
    }
}

// The new point gets link code 1, a straight piece, and takes symbol and class from `like`.
DBPoint* insertAfter(DBPoint* after, double x, double y, const PointSettings& like) {
    double xyz[3] = {x, y, 0};
    return DBinsertPoint(after, xyz, 1, like.pointSymbol, like.pointClass, 0);
}

// Works through the entries in the order of their collection. Crossings use the stored x and y, so
// it does not matter whether neighbouring inside points have been shifted already.
void applyEntries(const SarList& list, double dx, double dy) {
    for (const SarEntry& e : list.entries) {
        PointSettings p{};
        if (!e.point || DBreturnPointSettings(e.point, &p, 1) != 0) continue;
        if (e.flags & SAR_CROSSING) {
            if (!(e.flags & SAR_CHOSEN) || !(e.flags & (SAR_LEAVES | SAR_ENTERS))) continue;
            // The predecessor is looked up anew for each entry. A second crossing on the same
            // piece is therefore inserted behind the two points of the first, not before them.
            DBPoint* q = DBpreviousPointOfString(e.point);
            if (!q) continue;
            bool leaves = e.flags & SAR_LEAVES;
            // The shifted crossing goes on the side of the shifted points. A string from (8,0)
            // inside to (12,0) outside, cut at (10,0) and shifted by (0,5), becomes (8,5), (10,5),
            // (10,0), (12,0). When the string enters, the two points come in the opposite order.
            DBPoint* first = insertAfter(q, leaves ? e.x + dx : e.x, leaves ? e.y + dy : e.y, p);
            if (first) insertAfter(first, leaves ? e.x : e.x + dx, leaves ? e.y : e.y + dy, p);
        } else if (e.flags & SAR_INSIDE) {
            if (e.flags & SAR_CHOSEN) {
                // A chosen inside point stays where it is and gets a shifted copy behind it. /NEW
                // chooses crossings only, so there the inside points move.
                insertAfter(e.point, p.x + dx, p.y + dy, p);
            } else {
                p.x += dx, p.y += dy;
                DBmodifyPointSettings(e.point, PM_COORDS, &p, 1);
            }
        }
    }
}

bool hasFlag(int& argc, char** argv, const char* key) {
    int found = 0;
    args_takeFlag(&argc, argv, key, &found);
    return found != 0;
}
} // namespace

TERVALO_EXPORT CommandResult ShiftArea(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        edit_print(ctx, kSection, 999);
        return 0;
    }
    if (!raba_takeToleranceFromPlan(ctx) || !DBgetOpenSegment(ctx)) return 1;
    // The flags are taken from a copy of the argument list, with its own count, so the caller's
    // array stays as it was.
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    int n = argc;
    bool silent = SYShasSwitch(argc, argv, "SILENT");
    bool inside = hasFlag(n, args.data(), "/INSIDE"), fresh = hasFlag(n, args.data(), "/NEW");
    bool useString = hasFlag(n, args.data(), "/STRING");
    // Either flag answers this question beforehand. If both are given, /INSIDE wins, because the
    // choosing further down is skipped.
    if (!inside && !fresh) inside = IOyesNo2(ctx, kSection, 11, 0, 0) == 1;
    bool choose = false;
    if (!inside) choose = fresh || IOyesNo2(ctx, kSection, 10, 1, 0) == 1;
    DBString* polygon = polysel_getPolygon(ctx, useString, silent, true);
    if (!polygon) {
        if (useString) edit_print(ctx, kSection, 12);
        return 1;
    }
    if (DBreturnPointerTyp(polygon) != PT_STRING) {
        char* name = DBreturnPointerName(polygon);
        SYSmessageEx(ctx, kSection, 13, 1, nullptr, name ? name : "?");
        Free(name);
        return 1;
    }
    // A polygon named by /STRING belongs to the drawing and is kept. The holder has to be read
    // before the element is deleted, as the element cannot be asked for it afterwards.
    auto dropPolygon = [&] {
        if (useString) return;
        DBObject* holder = DBownerOfElement(polygon);
        DBdeleteElement(polygon);
        if (holder) DBdeleteObjectReal(holder);
    };
    double xmin, ymin, xmax, ymax;
    if (!cons_boundingBox(ctx, polygon, &xmin, &ymin, &xmax, &ymax) || (xmax <= xmin && ymax <= ymin)) {
        edit_print(ctx, kSection, 3);
        dropPolygon();
        return 1;
    }
    ShiftContext c;
    c.inside = inside;
    // The vector is asked for before edit_prepareSelection, so a cancelled input ends the run
    // before any object is prepared or moved.
    if (!sar_askShiftVector(ctx, &c.dx, &c.dy, nullptr, nullptr)) {
        dropPolygon();
        edit_print(ctx, kSection, 7);
        return 1;
    }
    if (!edit_prepareSelection(ctx)) {
        dropPolygon();
        return 1;
    }
    SarList list;
    if (!sar_createList(ctx, list)) {
        sar_freeList(list);
        return 1;
    }
    c.list = &list;
    sar_classifySelection(ctx, polygon, c);
    if (!inside) {
        if (fresh) {
            // Crossings without a direction are marked here too, but applyEntries passes over
            // them.
            for (SarEntry& e : list.entries)
                if (e.flags & SAR_CROSSING) e.flags |= SAR_CHOSEN;
        } else if (choose) {
            sar_pickEntries(ctx, list);
        }
    }
    DBrequestRedraw(ctx, 0);
    // The changes come after picking, and the list is freed last, because the entries are still
    // read here.
    applyEntries(list, c.dx, c.dy);
    sar_freeList(list);
    DBrequestRedraw(ctx, 0);
    return 0;
}
