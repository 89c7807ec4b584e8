// CutString and CutAtLINK_P: the open string cut into two at one point (an existing one, or a new point
// inserted at a position on the string), the second part a new string of the same object or of a new one;
// and the open string split at every jump (link code 3). Arcs split at the cut stay arcs on both sides, each
// part with a middle point of its own. Each run is one undo step.
//
// Run by text, the position is a "#P x y [status]" line: status 1 cuts at the nearest existing point, 3
// inserts a new point.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "editing/edit_common.h"
#include "editing/edit_cut.h"
#include "support/raba/objref.h"
#include "support/raba/raba.h"

namespace {

bool readPoint(DBPoint* p, PointSettings& s) {
    return p && DBreturnPointSettings(p, &s, 1) == 0;
}

// Inserts after `after` a middle point on the circle (centre, signed radius) half-way from `from` to `to` in
// the arc's sense.
DBPoint* insertMiddle(DBPoint* after, double cx, double cy, double r, double fx, double fy, double tx, double ty) {
    double x, y;
    raba_arcMidpoint(cx, cy, r, fx, fy, tx, ty, &x, &y);
    if (!std::isfinite(x) || !std::isfinite(y)) return nullptr;
    double xyz[3] = {x, y, 0};
    return DBinsertPoint(after, xyz, 2, 0, 0, 0);
}

// A new link-2 point Q inside an arc: the arc half that Q does not cut gets a middle point of its own.
bool cut_splitArcAt(DBPoint* q) {
    DBPoint* a = DBpreviousPointOfString(q);
    DBPoint* b = DBnextPointOfString(q);
    PointSettings sa{}, sq{}, sb{};
    if (!readPoint(a, sa) || !readPoint(q, sq) || !readPoint(b, sb)) return false;
    double r, cx, cy;
    if (GEOarcFrom3Points(sa.x, sa.y, sq.x, sq.y, sb.x, sb.y, &r, &cx, &cy) != 0) return false;
    if (cut_arcRunLength(q) % 2 == 0)
        return insertMiddle(q, cx, cy, r, sq.x, sq.y, sb.x, sb.y) != nullptr;
    return insertMiddle(a, cx, cy, r, sa.x, sa.y, sq.x, sq.y) != nullptr;
}

// An arc's middle point P becomes the joint of two arcs: a middle point on each half.
bool splitAtMiddle(DBPoint* p) {
    DBPoint* a = DBpreviousPointOfString(p);
    DBPoint* b = DBnextPointOfString(p);
    PointSettings sa{}, sp{}, sb{};
    if (!readPoint(a, sa) || !readPoint(p, sp) || !readPoint(b, sb)) return false;
    double r, cx, cy;
    if (GEOarcFrom3Points(sa.x, sa.y, sp.x, sp.y, sb.x, sb.y, &r, &cx, &cy) != 0) return false;
    if (!insertMiddle(a, cx, cy, r, sa.x, sa.y, sp.x, sp.y)) return false;
    return insertMiddle(p, cx, cy, r, sp.x, sp.y, sb.x, sb.y) != nullptr;
}

int positionOf(DBElement* string, DBPoint* point, int& count) {
    int at = 0;
    count = 0;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        ++count;
        if (p == point) at = count;
    }
    return at;
}

// A cut at a string's end point leaves nothing to split off, unless that position recurs inside the string.
bool endCheck(DBElement* string, double x, double y) {
    DBPoint* first = DBfirstPointOfString(string);
    DBPoint* last = DBlastPointOfString(string);
    double fx, fy, lx, ly;
    if (!edit_pointXY(first, fx, fy) || !edit_pointXY(last, lx, ly)) return false;
    bool atFirst = fx == x && fy == y, atLast = lx == x && ly == y;
    if (!atFirst && !atLast) return true;
    for (DBPoint* p = DBpreviousPointOfString(last); p && p != first; p = DBpreviousPointOfString(p)) {
        double px, py;
        if (edit_pointXY(p, px, py) && px == x && py == y) return true;
    }
    return false;
}

// The open object and its open string; false, with the error message, when either is missing.
bool openString(WorkFile* ctx, DBObject*& object, DBElement*& string) {
    object = DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, 104);
        return false;
    }
    string = DBgetOpenElement(ctx);
    if (!string || DBreturnPointerTyp(string) != PT_STRING) {
        SYSerrorMessage(ctx, 105);
        return false;
    }
    return true;
}
} // namespace

int cut_arcRunLength(DBPoint* point) noexcept {
    if (edit_linkCode(point) != 2) return 0;
    int run = 0;
    for (DBPoint* p = point; p && edit_linkCode(p) == 2 && DBpreviousPointOfString(p); p = DBpreviousPointOfString(p))
        ++run;
    return run;
}

DBObject* cut_targetObject(WorkFile* ctx, int argc, char** argv, DBObject* object, bool& failed) noexcept {
    failed = false;
    bool newObject = SYShasSwitch(argc, argv, "NEWOBJ") != 0;
    const char* keyText = SYShasValueSwitchText(argc, argv, "KEYS");
    if (!newObject && !keyText) return nullptr;
    int16_t* given = nullptr;
    int givenCount = 0;
    if (keyText && (!objref_parseShortList(ctx, keyText, &given, &givenCount) || givenCount > 50)) {
        Free(given);
        SYSerrorMessage(ctx, 108);
        failed = true;
        return nullptr;
    }
    DBPlan* plan = DBplanOfObject(object);
    DBObject* target = nullptr;
    if (newObject) {
        int16_t keys[50];
        int count = 50;
        if (DBreturnObjectKeys(object, &count, keys) != 0) count = 0;
        target = plan ? DBaddObject(plan, keys, count > 50 ? 50 : count) : nullptr;
        if (target) {
            for (DBInfo* i = DBfirstInfoElementOfObject(object); i; i = DBnextInfoElementOfObject(i))
                DBcopyElement(i, target, 1, 1, 1, 0, 0, 0, 0, 0);
            if (givenCount > 0) DBaddObjectKeys(target, givenCount, given);
        }
    } else {
        target = plan ? DBaddObject(plan, given, givenCount) : nullptr;
    }
    Free(given);
    if (!target) failed = true;
    return target;
}

TERVALO_EXPORT CommandResult CutString(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "CutString", 1);
        return 0;
    }
    DBObject* object = nullptr;
    DBElement* string = nullptr;
    if (!openString(ctx, object, string)) return 1;
    DBItem* handle = nullptr;
    DBPoint* cut = nullptr;
    if (SYShasValueSwitchPointer(argc, argv, "HANDLE", &handle) > 0) {
        cut = handle && DBreturnPointerTyp(handle) == PT_POINT ? static_cast<DBPoint*>(handle) : nullptr;
        if (!cut || DBownerOfPoint(cut) != string) {
            SYSmessageShow(ctx, "CutString", 3);
            return 1;
        }
        if (!edit_prepareObject(ctx, object)) return 1;
    } else {
        double x = 0, y = 0;
        bool insert = false;
        if (SYShasValueSwitchDouble(argc, argv, "X", &x) > 0 && SYShasValueSwitchDouble(argc, argv, "Y", &y) > 0) {
            const char* link = SYShasValueSwitchText(argc, argv, "LINK");
            if (!link || (*link != 'P' && *link != 'L')) return 1;
            insert = *link == 'P';
        } else {
            SYSmessageShow(ctx, "CutString", 2);
            int status = 0;
            SYSgetCoordinate(ctx, &status, &x, &y, 0);
            if (status != 1 && status != 3) return 1;
            insert = status == 3;
        }
        if (!std::isfinite(x) || !std::isfinite(y)) {
            SYSerrorMessage(ctx, 108);
            return 1;
        }
        int hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8);
        int count = 1;
        DBPoint* reference = nullptr;
        uint32_t flags = 0;
        double px = 0, py = 0;
        DBidentifyPointsInElementUsingPath(string, x, y, 0, &count, &reference, &flags, &px, &py, hidden);
        if (count < 1 || !reference) {
            SYSmessageShow(ctx, "CutString", 3);
            return 1;
        }
        if (insert && (flags & PATH_AT_REFERENCE)) insert = false;
        DBPoint* nearest = nullptr;
        if (!insert) {
            int n = 1;
            DBidentifyPointsInElementUsingKnots(string, x, y, HUGE_VAL, &n, &nearest, 1, nullptr);
            if (n < 1 || !nearest) {
                SYSmessageShow(ctx, "CutString", 3);
                return 1;
            }
            if (!edit_pointXY(nearest, px, py)) return 1;
        }
        // The end check looks at the cut position itself, before anything is inserted: a refused cut
        // leaves the string as it was.
        if (!endCheck(string, px, py)) {
            SYSmessageShow(ctx, "CutString", 4);
            return 1;
        }
        if (!edit_prepareObject(ctx, object)) return 1;
        if (insert) {
            DBPoint* after = reference;
            int code = 2;
            if (flags & PATH_BEFORE_POINT) {
                after = DBpreviousPointOfString(reference);
                code = edit_linkCode(reference) == 2 ? 2 : 1;
            } else if (flags & PATH_AFTER_POINT) {
                DBPoint* next = DBnextPointOfString(reference);
                code = next && edit_linkCode(next) == 2 ? 2 : 1;
            }
            if (!after) return 1;
            double xyz[3] = {px, py, 0};
            cut = DBinsertPoint(after, xyz, code, 0, 0, 0);
            if (!cut) return 1;
            if (code == 2) cut_splitArcAt(cut);
        } else {
            cut = nearest;
            if (cut_arcRunLength(cut) % 2 == 1) splitAtMiddle(cut);
        }
    }
    bool failed = false;
    DBObject* target = cut_targetObject(ctx, argc, argv, object, failed);
    if (failed) return 1;
    if (!target) target = object;
    DBElement* copy = DBcopyElement(string, target, 1, 1, 1, 0, 0, 0, 0, 0);
    if (!copy) return 1;
    int n = 0;
    int k = positionOf(string, cut, n);
    if (k < 1) return 1;
    if (k > 1) DBdeletePoint(DBfirstPointOfString(copy), k - 1);
    PointSettings first{};
    first.linkCode = 3;
    if (DBPoint* f = DBfirstPointOfString(copy)) DBmodifyPointSettings(f, PM_LINK, &first, 1);
    if (n - k > 0) DBdeletePoint(DBnextPointOfString(cut), n - k);
    DBsetOpenElement(ctx, SYShasSwitch(argc, argv, "OPEN_NEW") ? copy : string);
    return 0;
}

TERVALO_EXPORT CommandResult CutAtLINK_P(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "CutLINK", 1);
        return 1;
    }
    DBObject* object = nullptr;
    DBElement* string = nullptr;
    if (!openString(ctx, object, string)) return 1;
    if (!edit_prepareObject(ctx, object)) return 1;
    DBPoint* first = DBfirstPointOfString(string);
    bool afterJump = true;
    for (DBPoint* p = DBlastPointOfString(string); p && p != first;) {
        DBPoint* previous = DBpreviousPointOfString(p);
        if (edit_linkCode(p) == 3) {
            if (!afterJump) {
                char ref[40], handle[64];
                SYSformatObjectRef(p, ref);
                std::snprintf(handle, sizeof handle, "HANDLE/%s", ref);
                std::vector<char*> args;
                std::string link = "LINK/L";
                args.push_back(link.data());
                args.push_back(handle);
                for (int i = 0; i < argc; ++i)
                    args.push_back(argv[i]);
                int before = DBstopRedraw(ctx, 1);
                DBsetOpenElement(ctx, string);
                CutString(static_cast<int>(args.size()), args.data(), ctx);
                DBstopRedraw(ctx, before);
            }
            // The jump point now starts the split-off part; in this string it is left over at the end.
            DBdeletePoint(DBlastPointOfString(string), 1);
            afterJump = true;
        } else {
            afterJump = false;
        }
        p = previous;
    }
    DBsetOpenElement(ctx, string);
    int n = 0;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p))
        ++n;
    if (n == 1) DBdeletePoint(DBfirstPointOfString(string), 1);
    return 0;
}
