// DeleteObjectsInPolygon: the selected objects clipped at a polygon the user digitises or picks. With "part"
// (the default) objects are cut at the polygon by the core and keep what lies on the kept side; without it
// whole elements go by where they lie. Objects left without graphics go too. One undo step.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "plans/objects/objects_common.h"
#include "editing/polysel.h"
#include "selection.h"
#include "support/args.h"
#include "support/raba/rabadb.h"

using namespace tervalo::objects;

namespace {

// These values hold when no DEL/ text is given: cut at the polygon and delete what lies inside.
struct Choice {
    bool inside = true, outside = false, part = true;
};

bool startsWithNoCase(const std::string& w, const char* prefix) {
    return SYSstrncasecmp(w.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A given text replaces the defaults entirely: "OUT" alone means outside without cutting,
// "IN,PART" means inside with cutting. Only the beginning of a word counts, so "INSIDE" works like
// "IN", and unknown words are ignored.
Choice choiceOf(const char* words) {
    Choice c;
    if (!words) return c;
    c.inside = c.outside = c.part = false;
    std::string all = words;
    std::size_t at = 0;
    // Equality is allowed for a text that ends in a separator: after "IN," at is 3, the size,
    // where substr still gives an empty word and the search finds no further separator, which ends
    // the loop.
    while (at <= all.size()) {
        std::size_t end = all.find_first_of(",;:.", at);
        std::string w = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (startsWithNoCase(w, "IN")) c.inside = true;
        if (startsWithNoCase(w, "OUT")) c.outside = true;
        if (startsWithNoCase(w, "PART")) c.part = true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return c;
}

// Compares bounding boxes only. Boxes that touch are not disjoint: an edge at 10 against an edge
// at 10 gives false, 10 against 11 gives true. False therefore does not prove that the shapes
// themselves meet.
bool disjoint(const ObjectSettings& p, const ObjectSettings& o) {
    return p.xmin > o.xmax || p.ymin > o.ymax || p.xmax < o.xmin || p.ymax < o.ymin;
}

} // namespace

TERVALO_EXPORT CommandResult DeleteObjectsInPolygon(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DLA", 4, MSG_HELP_CONSOLE);
        return 1;
    }
    raba_takeToleranceFromPlan(ctx);
    if (!DBgetOpenSegment(ctx)) return 1;
    // A copy of the pointer array, so that taking out the DEL/ text leaves the caller's argv
    // alone; the switches below are read from this copy with n.
    std::vector<char*> args(argv, argv + argc);
    int n = argc;
    char* words = nullptr;
    args_takeDupText(&n, args.data(), "DEL/", &words, nullptr);
    Choice c = choiceOf(words);
    // Can be freed here because choiceOf copies the text and the Choice holds no pointer into it.
    std::free(words);
    bool replace = SYShasSwitch(n, args.data(), "REPLACE"), copy = SYShasSwitch(n, args.data(), "COPY");
    DBString* polygon = polysel_getPolygon(ctx, SYShasSwitch(n, args.data(), "IDENTIFY") != 0,
                                           SYShasSwitch(n, args.data(), "SILENT") != 0, true);
    if (!polygon) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 1;
    }
    // The polygon has to be a string element; for anything else the message names the kind that
    // was picked, and nothing has been changed yet.
    if (DBreturnPointerTyp(polygon) != PT_STRING) {
        char* kind = DBreturnPointerName(polygon);
        SYSmessageEx(ctx, "DLA", 3, MSG_REPORT, nullptr, kind ? kind : "");
        Free(kind);
        return 1;
    }
    Transaction t(ctx, "DeleteObjectsInPolygon");
    DBObject* polygonObject = static_cast<DBObject*>(DBgetAnyOwner(polygon, PT_OBJECT));
    // Remembers whether the polygon's own object was selected: it is taken out of the selection
    // for the work and put back at the end.
    bool polygonSelected = false;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o && polygonObject; o = DBnextObjectOfSelectionList(o))
        polygonSelected = polygonSelected || o == polygonObject;
    if (polygonSelected) DBselectObjectsByObjectlist(ctx, SEL_NOT, &polygonObject, 1);
    ObjectSettings area{};
    if (polygonObject) DBreturnObjectSettings(polygonObject, &area, 1);
    // The objects are taken first: cutting and deleting change the selection.
    std::vector<DBObject*> objects;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        if (o != polygonObject) objects.push_back(o);
    DBPlan* openPlan = DBgetOpenPlan(ctx);
    bool failed = false;
    for (DBObject* o : objects) {
        // Noted before anything is cut, so that an object that had no graphics to begin with is
        // not deleted at the end of the round.
        bool hadGraphics = DBfirstGraphicalElementOfObject(o) != nullptr;
        if (c.part) {
            int side = c.inside ? 2 : 4;
            ObjectSettings extent{};
            DBreturnObjectSettings(o, &extent, 1);
            // If the outside is to go and the boxes do not meet, the object goes whole without
            // being cut. With COPY the original stays and no copy is made.
            if (c.outside && disjoint(area, extent)) {
                if (!copy) DBdeleteObject(o);
                continue;
            }
            if (copy) {
                DBObject* twin = openPlan ? DBcopyObject(o, openPlan, 1, 1, 1, 0, 0, 0, 0, 0) : nullptr;
                if (!twin) {
                    SYSerrorMessage(ctx, ERR_NO_OBJECT_CREATED);
                    failed = true;
                    continue;
                }
                // From here on the round works on the copy: it is the copy that is cut and, if
                // left without graphics, deleted, while the original stays as it was.
                o = twin;
            }
            if (!SYSdeleteAreaFromElement(ctx, o, polygon, side, replace ? 2 : 0)) failed = true;
        } else {
            keep(ctx, o);
            // Collected first, so that deleting an element cannot disturb the walk over the
            // object.
            std::vector<DBElement*> elements;
            for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
                if (e != static_cast<DBElement*>(static_cast<DBItem*>(polygon))) elements.push_back(e);
            for (DBElement* e : elements) {
                // Zero means that the position could not be determined: the element is highlighted
                // and stays, the others go on, and the command returns 1 at the end.
                int where = DBippLocationOfElement(ctx, e, polygon);
                if (where == 0) {
                    SYSprintError(e, 2, "..\\dla", 169, "die Lage des Elements konnte nicht bestimmt werden",
                                  "Warnung");
                    DBhighlight(e, 2);
                    failed = true;
                    continue;
                }
                // Either of the two lowest bits counts as inside, so 1, 2 and 3 are inside and 4
                // is outside. If both sides were asked for, every element with a known position
                // goes.
                bool in = (where & 3) != 0;
                if ((c.inside && in) || (c.outside && !in)) DBdeleteElement(e);
            }
        }
        if (hadGraphics && !DBfirstGraphicalElementOfObject(o)) DBdeleteObject(o);
    }
    if (polygonSelected) DBselectObjectsByObjectlist(ctx, SEL_IOR, &polygonObject, 1);
    DBreIndex(ctx);
    DBrequestRedraw(ctx, 0);
    // A failure does not stop the work on the remaining objects; 1 says that at least one object
    // or element could not be handled.
    return failed ? 1 : 0;
}
