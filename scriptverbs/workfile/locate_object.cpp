// LocateObject: moves the view onto the objects the core's locator finds for the arguments, opens the first
// and marks the others.
#include <algorithm>
#include <cmath>

#include "core.h"
#include "interaction.h"
#include "lang/common.h"

namespace {
// Hands the script's arguments to the core's locator, then turns the returned items into an open
// item, highlights and a new view. objectOf decides which items count, and Box collects the
// extents of their objects. The position the locator reports is only a fallback for when no item
// counted. The result is 0 for a find or a set flag, and 1 after the warning.
constexpr const char* kSection = "LocateObject";

// The empty flag lets the first add replace the zeros, so the origin never stretches the box.
// Adding x 5 to 8 and then 2 to 7 gives 2 to 8.
struct Box {
    bool empty = true;
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    void add(double x1, double y1, double x2, double y2) {
        if (empty) {
            xmin = x1, ymin = y1, xmax = x2, ymax = y2;
            empty = false;
            return;
        }
        xmin = std::min(xmin, x1), ymin = std::min(ymin, y1);
        xmax = std::max(xmax, x2), ymax = std::max(ymax, y2);
    }
};

// The object an item counts with: an object itself, an element of the kinds shown its object; none else.
DBObject* objectOf(DBItem* item) {
    switch (DBreturnPointerTyp(item)) {
    case PT_OBJECT:
        return static_cast<DBObject*>(item);
    case PT_STRING:
    case PT_INFO:
    case PT_TEXT:
    case PT_SYMBOL:
    case PT_POINTELEMENT:
        return static_cast<DBObject*>(DBgetAnyOwner(item, PT_OBJECT));
    default:
        return nullptr;
    }
}
} // namespace

TERVALO_EXPORT CommandResult LocateObject(int argc, char** argv, WorkFile* ctx) {
    bool help = argc < 1;
    for (int i = 0; i < argc; ++i)
        if (lang::isHelp(argv[i])) help = true;
    if (help) {
        lang::showHelp(ctx, kSection, 1);
        return 0;
    }
    int count = 0, flag = 0;
    DBItem** items = nullptr;
    double position[2] = {0, 0}, value = 0;
    SYSlocateObjectEx(ctx, argc, argv, 0, &count, &items, position, &value, &flag);
    Box box;
    int counted = 0;
    for (int i = 0; i < count; ++i) {
        DBItem* item = items[i];
        DBObject* object = objectOf(item);
        if (!object) continue;
        ObjectSettings os{};
        // An object with unreadable or inverted extents still counts and is opened or marked; it
        // just leaves the box alone.
        if (DBreturnObjectSettings(object, &os, 1) == 0 && os.xmax >= os.xmin) box.add(os.xmin, os.ymin, os.xmax, os.ymax);
        if (counted++ == 0) {
            // The item with its owners: an element opens its object too.
            DBsetOpen(ctx, item);
        } else {
            DBhighlight(item, 2);
        }
    }
    Free(items);
    // A bare position makes a box of zero size, which gets its extent from the margin below.
    if (counted == 0 && position[0] > 0) box.add(position[0], position[1], position[0], position[1]);
    if (!box.empty) {
        double margin = static_cast<double>(DBgetVariableLong(ctx, "SYSTEM.Umgebung", 1, 8));
        box.xmin -= margin, box.ymin -= margin, box.xmax += margin, box.ymax += margin;
        // Half sizes go to the zoom and the centre to the move: x 100 to 120 with margin 10
        // becomes 90 to 130, so half width 20 and centre 110.
        DBzoomAbsolut(ctx, (box.xmax - box.xmin) / 2, (box.ymax - box.ymin) / 2, -2);
        DBmoveAbsolut(ctx, (box.xmin + box.xmax) / 2, (box.ymin + box.ymax) / 2, -2);
        DBsetViewParameter(ctx, -2, 12, 0, 0, nullptr, 0);
    }
    if (counted > 0) {
        SYSmessageEx(ctx, kSection, 3, MSG_REPORT, nullptr, counted);
        return 0;
    }
    if (flag) {
        SYSmessageEx(ctx, kSection, 4, MSG_REPORT);
        return 0;
    }
    SYSmessageEx(ctx, kSection, 2, MSG_WARNING);
    return 1;
}
