// Questions about the classes in use: ListClassnames lists the classes with their use and selection state,
// CheckClassname answers as bit flags whether objects of a class or of its subclasses exist and are selected.
// Both walk the selectable objects of the work file.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "class_model.h"
#include "class_queries.h"

using namespace classmodel;

namespace classmodel {

// Answers questions about classes by walking the selectable objects and climbing from each
// object's class through its superclasses. ListClassnames gathers the classes first, then marks
// them in a map of flag bits during that walk, and turns names and bits into text last.
// CheckClassname needs no list: it compares one name at each step of the climb and sums up the
// finds in a number. Names come from cls_className, which prefers the localized text and joins a
// path such as "Top|Leaf" unless the short name is wanted. Each climb stops at a class without a
// superclass, at one that is its own, or after 1000 steps.
std::string cls_className(DBObject* cls, bool shortName, const char* language) {
    auto nameOf = [&](DBObject* c) {
        if (language && *language) {
            std::string localized = std::string("NAM_") + language;
            if (hasInfo(c, localized.c_str())) return infoText(c, localized.c_str());
        }
        return infoText(c, "NAM");
    };
    if (shortName) return nameOf(cls);
    std::string path = nameOf(cls);
    DBObject* c = cls;
    for (int guard = 0; guard < 1000; ++guard) {
        DBObject* up = DBclassSuperOfClass(c);
        if (!up || up == c) break;
        path = nameOf(up) + "|" + path;
        c = up;
    }
    return path;
}

} // namespace classmodel

namespace {

// The Group bits come from objects of subclasses, the others from a class's own objects. Selected
// and unselected have separate bits, so that both together mean partly selected.
constexpr unsigned kUsed = 0x01, kGroupUsed = 0x02, kSelected = 0x04, kGroupSelected = 0x08,
                   kUnselected = 0x10, kGroupUnselected = 0x20;

bool inSystemPlan(DBObject* o) {
    PlanSettings ps{};
    DBreturnPlanSettings(DBplanOfObject(o), &ps, 1);
    return SYSstrcasecmp(ps.name, "System") == 0;
}

} // namespace

TERVALO_EXPORT CommandResult ListClassnames(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "ClassSupp", 4, 1, nullptr);
        return 0;
    }
    DBSegment* segment = DBsegmentFromID(ctx, SEG_CLASSES);
    if (!segment) {
        SYSmessageEx(ctx, "ClassSupp", 2, 1, nullptr);
        return 1;
    }
    bool collect = SYShasSwitch(argc, argv, "RETURN");
    // Quotes, status and selection words go only into returned text; without RETURN just the names
    // are printed.
    bool quotes = collect && SYShasSwitch(argc, argv, "QUOTES");
    bool status = SYShasSwitch(argc, argv, "STATUS");
    bool shortNames = SYShasSwitch(argc, argv, "SHORTNAMES");
    bool used = SYShasSwitch(argc, argv, "USED");
    // Only USED or STATUSED starts the walk over the objects; otherwise each class simply begins
    // as used.
    bool counted = used || SYShasSwitch(argc, argv, "STATUSED");
    const char* language = SYShasSwitch(argc, argv, "LANGUAGE")
                               ? reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE))
                               : nullptr;
    std::string lines;
    auto emit = [&](const std::string& line) {
        if (collect)
            lines += line + "\n";
        else
            SYSmessageEx(ctx, "ClassSupp", 3, 1, nullptr, line.c_str());
    };
    // The lines are duplicated because the local string ends with the command while the result
    // lives on.
    auto result = [&]() { return collect ? CR_fromText(SYSstrdup(lines.c_str())) : CR_fromNumber(0); };

    if (SYShasSwitch(argc, argv, "ELEMENTS")) {
        DBObject* open = DBgetOpenObject(ctx);
        if (!open) {
            SYSerrorMessage(ctx, 104);
            return 1;
        }
        DBObject* cls = DBclassObjectOfObject(open);
        if (!cls) {
            SYSerrorMessage(ctx, 123);
            return 1;
        }
        for (DBInfo* info = DBfirstInfoElementOfObject(cls); info; info = DBnextInfoElementOfObject(info)) {
            std::string name, value;
            if (!readInfo(info, name, value, true)) continue;
            name.resize(std::min<std::size_t>(name.size(), 200));
            // Lists the component names that ClassCreateObjectComponent stored in the open
            // object's class.
            if (SYSstrncasecmp(name.c_str(), "ELN.", 4) == 0) emit(value);
        }
        return result();
    }

    int32_t selectionFlag = 0;
    bool hasSelectionFlag = SYShasValueSwitchLong(argc, argv, "SELFLAG", &selectionFlag) != 0;
    std::vector<DBObject*> classes;
    if (SYShasSwitch(argc, argv, "OPEN")) {
        DBObject* open = DBgetOpenObject(ctx);
        if (!open) {
            SYSerrorMessage(ctx, 104);
            return 1;
        }
        DBObject* cls = DBclassObjectOfObject(open);
        // An open object without a class, or with one from the SYSTEM plan, gives an empty result
        // and no error.
        if (!cls || inSystemPlan(cls)) return result();
        classes.push_back(cls);
    } else {
        for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o))
            if (!inSystemPlan(o)) classes.push_back(o);
    }
    std::map<DBObject*, unsigned> flags;
    for (DBObject* c : classes)
        flags[c] = counted ? 0u : kUsed;
    // Each object marks its own class and all classes above it. A selected object of C under B
    // sets, with STATUS, 0x05 on C and 0x0A on B; a second, unselected one raises C to 0x15, which
    // is printed as PARTSELECTED.
    if (counted)
        for (DBObject* o = query_firstSelectableObject(ctx); o; o = query_nextSelectableObject(o)) {
            DBObject* cls = DBclassObjectOfObject(o);
            if (!cls) continue;
            bool selected = DBobjectIsSelected(o);
            // Looked up with find, since operator[] would add classes that were left out of the
            // list. The climb goes on past such a class to those above it.
            if (auto it = flags.find(cls); it != flags.end())
                it->second |= kUsed | (status ? (selected ? kSelected : kUnselected) : 0u);
            DBObject* c = cls;
            for (int guard = 0; guard < 1000; ++guard) {
                DBObject* up = DBclassSuperOfClass(c);
                if (!up || up == c) break;
                if (auto it = flags.find(up); it != flags.end())
                    it->second |= kGroupUsed | (status ? (selected ? kGroupSelected : kGroupUnselected) : 0u);
                c = up;
            }
        }
    for (DBObject* c : classes) {
        unsigned f = flags[c];
        // A class without objects of its own stays in the list when a subclass has some.
        if (used && !(f & (kUsed | kGroupUsed))) continue;
        std::string name = cls_className(c, shortNames, language);
        if (!collect) {
            emit(name);
            continue;
        }
        std::string line = quotes ? "\"" + name + "\"" : name;
        if (status) {
            line += f & kUsed ? " USED" : " UNUSED";
            line += f & kGroupUsed ? " GROUPUSED" : " GROUPUNUSED";
            line += (f & kSelected) && (f & kUnselected) ? " PARTSELECTED"
                    : f & kSelected                      ? " SELECTED"
                                                         : " UNSELECTED";
            line += (f & kGroupSelected) && (f & kGroupUnselected) ? " GROUPPARTSELECTED"
                    : f & kGroupSelected                           ? " GROUPSELECTED"
                                                                   : " GROUPUNSELECTED";
        }
        if (hasSelectionFlag)
            line += DBselectGetClassState(ctx, 0, c, selectionFlag, 0) ? " CLASSSELECTED" : " CLASSUNSELECTED";
        emit(line);
    }
    return result();
}

TERVALO_EXPORT CommandResult CheckClassname(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 0;
    bool own = false, ownSelected = false, ownUnselected = false;
    bool sub = false, subSelected = false, subUnselected = false;
    // The walk does not stop at the first match, because telling partly from fully selected takes
    // all objects.
    for (DBObject* o = query_firstSelectableObject(ctx); o; o = query_nextSelectableObject(o)) {
        DBObject* cls = DBclassObjectOfObject(o);
        if (!cls) continue;
        bool selected = DBobjectIsSelected(o);
        auto matches = [&](DBObject* c) {
            const char* name = DBclassNameOfClass(c);
            return name && SYSstrcasecmp(std::string(name).substr(0, 200).c_str(), argv[0]) == 0;
        };
        // Both tests run for every object, so a class with objects of its own and of subclasses
        // sets both groups of flags.
        if (matches(cls)) {
            own = true;
            (selected ? ownSelected : ownUnselected) = true;
        }
        DBObject* c = cls;
        for (int guard = 0; guard < 1000; ++guard) {
            DBObject* up = DBclassObjectOfObject(c);
            // The superclass is asked only when the first call gives nothing new, so one step up
            // may follow either link.
            if (!up || up == c) up = DBclassSuperOfClass(c);
            if (!up || up == c) break;
            if (matches(up)) {
                sub = true;
                (selected ? subSelected : subUnselected) = true;
            }
            c = up;
        }
    }
    // One selected and one unselected object of the class give 0x01 + 0x04 = 5; a single selected
    // object of a subclass gives 0x02 + 0x20 = 34. Objects that are all unselected add no
    // selection bit.
    int result = (own ? 0x01 : 0) | (sub ? 0x02 : 0);
    if (ownSelected && ownUnselected)
        result |= 0x04;
    else if (ownSelected)
        result |= 0x08;
    if (subSelected && subUnselected)
        result |= 0x10;
    else if (subSelected)
        result |= 0x20;
    return CR_fromNumber(result);
}
