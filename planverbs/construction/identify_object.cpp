// IdentifyObject: the user picks an object; the object at the picked position becomes the open object, with
// the element and point found there as the open element and point. Nothing found leaves them as they were.
//
// Run by text, the pick is a "#P x y" line (the knot there is taken) or "#PTR_..." naming a point.
#include "construction/identify_object.h"

TERVALO_EXPORT CommandResult IdentifyObject(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    char* prompt = SYSmessageString("IdentifyObject", 1, 1);
    double x = 0, y = 0;
    DBPoint* point = nullptr;
    int found = SYSidentifyCoordinate(ctx, &x, &y, &point, 0x200u, prompt ? prompt : "");
    Free(prompt);
    DBElement* element = point ? DBownerOfPoint(point) : nullptr;
    DBObject* object = element ? DBownerOfElement(element) : nullptr;
    if (!found || !object) return 1;
    DBsetOpenObject(ctx, object);
    DBsetOpenElement(ctx, element);
    DBsetOpenPoint(ctx, point);
    return 0;
}
