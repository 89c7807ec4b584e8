// Cluster and CTO: objects that describe the same thing twice. Cluster marks the later selected objects of
// the same class whose centres lie close to an earlier one and whose attributes agree ("DUPLIKAT"), merging
// their missing attributes into the first; it deletes nothing. CTO takes a picked object's elements over
// into the open object and, on request, deletes the picked object. Objects are kept for the undo first.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"
#include "plans/objects/objects_common.h"

using namespace tervalo::objects;

namespace {

// Finds objects that stand for the same thing and brings their data together, in two ways. Cluster
// compares each selected object with those after it in the list, by class, centre and attributes,
// so the order of the selection decides which object is the reference and which gets the mark. CTO
// works on two objects the user names, the open one and a picked one, and settles all its
// questions before it changes the first element. Both read attributes as name and value pairs and
// look them up by name in the other object.
bool centreOf(DBObject* o, double& x, double& y) {
    ExtentRect r{};
    if (DBreturnExtent(o, &r, 1) != 0) return false;
    x = (r.xmin + r.xmax) * 0.5, y = (r.ymin + r.ymax) * 0.5;
    return true;
}

// Whether b's attributes that a has too hold the same values (except the ignored name); false on a read
// failure.
bool attributesAgree(DBObject* a, DBObject* b, const char* ignore) {
    for (DBInfo* i = DBfirstInfoElementOfObject(b); i; i = DBnextInfoElementOfObject(i)) {
        std::string n, v;
        if (!infoOf(i, n, v)) return false;
        DBInfo* mine = DBinfoElementOfObjectByName(a, n.c_str());
        // An attribute that only b has is no disagreement, since Cluster copies it into a
        // afterwards. One that only a has is not noticed, because the walk runs over b. The
        // ignored name is compared without regard to case.
        if (!mine || (ignore && SYSstrcasecmp(n.c_str(), ignore) == 0)) continue;
        std::string n2, v2;
        if (!infoOf(mine, n2, v2) || v != v2) return false;
    }
    return true;
}

} // namespace

TERVALO_EXPORT CommandResult Cluster(int argc, char** argv, WorkFile* ctx) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (SYShasSwitch(argc, argv, "HELP")) {
        const char* t = text("Cluster", 1);
        if (!t) return 1;
        IOwprintf(pipes, "%s\n", t);
        return 0;
    }
    double distance = 0.5;
    // The fallback also replaces a value that was read but is infinite or not a number, as no
    // comparison with it would be useful.
    if (!SYShasValueSwitchDouble(argc, argv, "DISTANCE", &distance) || !std::isfinite(distance))
        distance = 0.5;
    const char* ignore = SYShasValueSwitchText(argc, argv, "IGNORE");
    std::vector<DBObject*> list;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        list.push_back(o);
    for (std::size_t i = 0; i < list.size(); ++i) {
        DBObject* a = list[i];
        double ax = 0, ay = 0;
        // A marked object is not used as a reference. The test is made when its turn comes, so
        // marks set earlier in this same run count too.
        if (DBinfoElementOfObjectByName(a, "DUPLIKAT") || !centreOf(a, ax, ay)) continue;
        DBObject* cls = DBclassObjectOfObject(a);
        for (std::size_t j = i + 1; j < list.size(); ++j) {
            DBObject* b = list[j];
            double bx = 0, by = 0;
            if (DBclassObjectOfObject(b) != cls || !centreOf(b, bx, by)) continue;
            // The value is compared with the squared distance of the centres.
            if ((ax - bx) * (ax - bx) + (ay - by) * (ay - by) > distance) continue;
            // The reference grows as the loop goes on. If a has N=1 and takes M=2 over from one
            // object, a later object with N=1 and M=3 no longer agrees, though it would have
            // before the merge.
            if (!attributesAgree(a, b, ignore)) continue;
            IOwprintf(pipes, "Objekt mischen.\n");
            // Both objects are about to change, a by the added attributes and b by the mark, so
            // both are kept.
            DBtransactionKeepObject(ctx, a);
            DBtransactionKeepObject(ctx, b);
            std::vector<DBInfo*> missing;
            for (DBInfo* e = DBfirstInfoElementOfObject(b); e; e = DBnextInfoElementOfObject(e)) {
                std::string n, v;
                if (!infoOf(e, n, v)) break; // a read failure ends the copying for this object
                if (!DBinfoElementOfObjectByName(a, n.c_str())) missing.push_back(e);
            }
            for (DBInfo* e : missing)
                if (!DBcopyElement(e, a, 1, 1, 1, 0, 0, 0, 0, 0)) {
                    std::string n, v;
                    infoOf(e, n, v);
                    IOwprintf(pipes, "Kopierfehler %s %s\n", n.c_str(), v.c_str());
                }
            // The length 2 is the digit and its closing zero.
            if (!DBinfoElementOfObjectByName(b, "DUPLIKAT")) DBaddInfo(b, "DUPLIKAT", "1", 2, 1);
        }
    }
    return 0;
}

namespace {

// Returns 0 or 1 for the decision, -1 when the user cancels and -2 for a switch value other than 0
// and 1. A valid switch answers the question, so nothing is asked. CTO ends with 1 on -2 but with
// 0 on -1.
int askSwitch(WorkFile* ctx, int argc, char** argv, const char* name, int bad, int question, int line) {
    int32_t v = 0;
    if (SYShasValueSwitchLong(argc, argv, name, &v)) {
        if (v != 0 && v != 1) {
            SYSmessageEx(ctx, "CTO", bad, MSG_REPORT);
            return -2;
        }
        return v;
    }
    const char* t = text("CTO", question);
    int a = IOyesNoCancel3(ctx, t ? t : "", 1, 0, "..\\cto", line, 0);
    return a < 0 ? -1 : a == 1 ? 1 : 0;
}

// Compares names only, never values. The walk finds names that the second object lacks, and the
// counts find extra ones there: A, B against A, B, C passes the walk but fails on 2 against 3. An
// unreadable attribute counts as a difference.
bool sameNames(DBObject* from, DBObject* to) {
    int a = 0, b = 0;
    for (DBInfo* i = DBfirstInfoElementOfObject(from); i; i = DBnextInfoElementOfObject(i), ++a) {
        std::string n, v;
        if (!infoOf(i, n, v) || !DBinfoElementOfObjectByName(to, n.c_str())) return false;
    }
    for (DBInfo* i = DBfirstInfoElementOfObject(to); i; i = DBnextInfoElementOfObject(i))
        ++b;
    return a == b;
}

// Works in one direction, so CTO calls it twice with the objects swapped to show what each side
// lacks.
void listMissing(WorkFile* ctx, DBObject* from, DBObject* in) {
    for (DBInfo* i = DBfirstInfoElementOfObject(from); i; i = DBnextInfoElementOfObject(i)) {
        std::string n, v;
        if (infoOf(i, n, v) && !DBinfoElementOfObjectByName(in, n.c_str()))
            SYSmessageEx(ctx, "CTO", 20, MSG_REPORT, nullptr, n.c_str(), v.c_str());
    }
}

} // namespace

TERVALO_EXPORT CommandResult CTO(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "CTO", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    DBObject* open = DBgetOpenObject(ctx);
    if (!open) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    double x = 0, y = 0;
    DBPoint* picked = nullptr;
    if (SYSidentifyCoordinate(ctx, &x, &y, &picked, 0x200u, text("CTO", 8)) != 1 || !picked) return 0;
    DBObject* other = objectOf(picked);
    if (!other) return 0;
    // Copying an object into itself would double its elements, and the deletion at the end would
    // take the open object away.
    if (other == open) {
        SYSmessageEx(ctx, "CTO", 9, MSG_REPORT);
        return 1;
    }
    if (IOyesNo2(ctx, "CTO", 2, 1, 0) != 1) return 0;
    int compare = askSwitch(ctx, argc, argv, "COMPARE", 10, 3, 319);
    if (compare == -2) return 1;
    if (compare == -1) return 0;
    int del = askSwitch(ctx, argc, argv, "DELETE", 11, 4, 320);
    if (del == -2) return 1;
    if (del == -1) return 0;
    // The names must match before anything is touched. On a difference both lists are printed and
    // neither object is changed.
    if (compare == 1 && !sameNames(other, open)) {
        SYSmessageEx(ctx, "CTO", 21, MSG_REPORT);
        listMissing(ctx, other, open);
        SYSmessageEx(ctx, "CTO", 22, MSG_REPORT);
        listMissing(ctx, open, other);
        SYSmessageEx(ctx, "CTO", 23, MSG_REPORT);
        return 0;
    }
    DBtransactionKeepObject(ctx, open);
    std::vector<DBElement*> elements;
    // The elements are listed first so that the walk is over before copying starts.
    for (DBElement* e = DBfirstElementOfObject(other); e; e = DBnextElementOfObject(e))
        elements.push_back(e);
    for (DBElement* e : elements) {
        if (DBreturnPointerTyp(e) == PT_INFO) {
            InfoSettings r{};
            if (DBreturnInfoSettings(static_cast<DBInfo*>(e), &r, 1) != 0 || !r.name) {
                SYSmessageEx(ctx, "CTO", 5, MSG_REPORT);
                return 1;
            }
            // Attributes are set by name in the open object instead of being copied as new
            // elements. The name and value strings belong to this code after the read and are
            // freed once they have been used.
            DBfindChangeInfoElement(open, r.name, r.value, static_cast<int>(r.valueLength), r.kind);
            Free(r.name);
            Free(r.value);
        } else if (!DBcopyElement(e, open, 1, 1, 1, 0, 0, 0, 0, 0)) {
            SYSmessageEx(ctx, "CTO", 7, MSG_REPORT);
            return 1;
        }
    }
    // The picked object goes last, because its elements are the source of the copies. If a copy
    // fails, the function has returned before this and the picked object is still there.
    if (del == 1 && DBdeleteObject(other) != 0) {
        SYSmessageEx(ctx, "CTO", 6, MSG_REPORT);
        return 1;
    }
    return 0;
}
