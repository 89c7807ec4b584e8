// ShowLinkage: how each point of line strings joins the previous one, as temporary labels.
#include <cstring>

#include "annotation/link_labels.h"

namespace {
// Labels the links of line strings, either for each string element in the selection list or for a
// single string. The single string is the open element, or the owner of a point the user
// identifies. One display object is made first and handed with each string to txt_labelLinkCodes,
// together with the size from TXI or 500. A help request returns before anything is created.
bool helpAsked(int argc, char** argv) {
    if (SYShasSwitch(argc, argv, "HELP")) return true;
    // Two characters are compared without regard to case, so "/Help" and "-H" both count.
    for (int i = 0; i < argc; ++i)
        if (argv[i] && (SYSstrncasecmp(argv[i], "-h", 2) == 0 || SYSstrncasecmp(argv[i], "/h", 2) == 0))
            return true;
    return false;
}
} // namespace

TERVALO_EXPORT CommandResult ShowLinkage(int argc, char** argv, WorkFile* ctx) {
    if (helpAsked(argc, argv)) {
        SYSmessageEx(ctx, "ShowLinkage", 999, MSG_HELP_CONSOLE, nullptr);
        return 0;
    }
    DBObject* display = DBnewDisplayObject(ctx);
    if (!display) return 104;
    int size = 500;
    SYShasValueSwitchInt(argc, argv, "TXI", &size);
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e))
                if (DBreturnPointerTyp(e) == PT_STRING)
                    txt_labelLinkCodes(ctx, display, static_cast<DBString*>(static_cast<DBItem*>(e)), size);
        return 0;
    }
    // The open element is the fallback: a failed identification, or a point whose owner is no
    // string, leaves it as the candidate.
    DBElement* candidate = DBgetOpenElement(ctx);
    if (SYShasSwitch(argc, argv, "IDENTIFY")) {
        SYSmessageEx(ctx, "ShowLinkage", 1, MSG_CONSOLE, nullptr);
        double x = 0, y = 0;
        DBPoint* point = nullptr;
        if (SYSidentifyCoordinate(ctx, &x, &y, &point, 0) == 1 && point) {
            DBElement* owner = DBreturnPointerTyp(point) == PT_POINT ? DBownerOfPoint(point) : nullptr;
            if (DBreturnPointerTyp(owner) == PT_STRING)
                candidate = owner;
            else
                SYSmessageEx(ctx, "ShowLinkage", 3, MSG_CONSOLE, nullptr);
        }
    }
    if (DBreturnPointerTyp(candidate) != PT_STRING) {
        // The display object was made before the candidate was known, so it is removed before
        // leaving.
        DBdeleteObjectReal(display);
        SYSmessageEx(ctx, "ShowLinkage", 2, MSG_CONSOLE, nullptr);
        return 2;
    }
    txt_labelLinkCodes(ctx, display, static_cast<DBString*>(static_cast<DBItem*>(candidate)), size);
    return 0;
}
