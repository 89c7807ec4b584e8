// The commands that create and remove the classes of the data model: ClassInitStructures, ClassDeleteClasses,
// ClassCreate, ClassCopy and ClassDelete. Classes are objects of the class segment 65100, one "CLS" plan per
// model; the superclass links and the key table are the core's.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "class_model.h"

using namespace classmodel;

namespace {

// Adds, copies and deletes class objects, reading arguments by position and answering with a
// result number. ClassInitStructures prepares the segment and its plans and sets
// currentModelName(), the one state kept between commands; ClassCreate, ClassDeleteClasses and
// ClassDelete refuse to run without that segment. ClassCreate turns the key text into numbers,
// looks for a clash by keys and then by name, and only after both adds the object with its DRA,
// NAM and OKL elements. ClassCopy duplicates a whole object and then replaces its names,
// superclass link and keys. A create or copy that meets a class of the new name leaves it as it
// is.
constexpr const char* kSection = "CLASS";

void classMessage(WorkFile* ctx, int number) {
    SYSmessageEx(ctx, kSection, number, 1, nullptr);
}
template <class A> void classMessage(WorkFile* ctx, int number, const A& argument) {
    SYSmessageEx(ctx, kSection, number, 1, nullptr, argument);
}

// "UNIQ_KEY": 22 keys from a new identifier, key i in the block of 64 values from 31296 + 64 i.
std::vector<int16_t> uniqueKeys(WorkFile* ctx) {
    unsigned char id[17] = {}; // one spare byte: the last piece reads 4 bits past the identifier
    DBnewUUID(ctx, nullptr, id);
    std::vector<int16_t> keys;
    // The blocks do not overlap, so the 22 keys differ from each other whatever the identifier is.
    // The highest possible value, 31296 + 64 * 21 + 63 = 32703, still fits int16_t.
    for (int i = 0; i < 22; ++i)
        keys.push_back(
            static_cast<int16_t>(31296 + 64 * i + static_cast<int>(cls_extractBits(id, 6 * i, 6))));
    return keys;
}

// Keeps the order written, duplicates included. Text that is no number becomes 0 in atol and is
// left out like a plain 0, and keys past kMaxClassKeys are dropped: "5,x,0,7" gives 5 and 7. An
// empty list makes ClassCreate skip its search by keys.
std::vector<int16_t> readKeys(WorkFile* ctx, const char* text) {
    if (SYSstrcasecmp(text, "UNIQ_KEY") == 0) return uniqueKeys(ctx);
    std::vector<int16_t> keys;
    std::string copy = text;
    char* cursor = copy.data();
    while (char* part = SYSstrtok(&cursor, ",")) {
        auto key = static_cast<int16_t>(std::atol(part));
        if (key != 0 && static_cast<int>(keys.size()) < kMaxClassKeys) keys.push_back(key);
    }
    return keys;
}

std::string keyList(const std::vector<int16_t>& keys) {
    std::string s;
    for (std::size_t i = 0; i < keys.size(); ++i)
        s += (i ? "," : "") + std::to_string(keys[i]);
    return s;
}

// A differing superclass name is reported alone and ends the report; otherwise both sets of keys
// are listed. For a clash of keys ClassCreate passes a null superclass, which leads straight to
// the lists.
void cls_reportClassConflict(WorkFile* ctx, DBObject* existing, DBObject* superclass,
                             const std::vector<int16_t>& given, const char* superArgument,
                             const char* existingName) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (superclass && hasInfo(superclass, "NAM")) {
        std::string name = infoText(superclass, "NAM");
        if (SYSstrcasecmp(name.c_str(), superArgument) != 0) {
            IOwprintf(pipes, "OKL: %s <-> %s\n", superArgument, name.c_str());
            return;
        }
    }
    if (existingName) IOwprintf(pipes, "Vorhandener Name: %s\n", existingName);
    IOwprintf(pipes, "Old Keys: %s\n", keyList(given).c_str());
    IOwprintf(pipes, "New Keys: %s\n", keyList(objectKeys(existing)).c_str());
}

// Without a superclass object, superArgument alone decides: empty text counts as equal, anything
// else as different, and the keys are not compared. With one, its name must equal superArgument
// and the keys must match in any order, so given 5,7 equals stored 7,5,0.
int cls_classDiffers(DBObject* existing, DBObject* superclass, const std::vector<int16_t>& given,
                     const char* superArgument) {
    if (!superclass) return *superArgument ? 1 : 0;
    if (hasInfo(superclass, "NAM") && SYSstrcasecmp(infoText(superclass, "NAM").c_str(), superArgument) != 0)
        return 1;
    std::vector<int16_t> keys = objectKeys(existing);
    return cls_sameKeys(static_cast<int>(given.size()), given.data(), static_cast<int>(keys.size()),
                        keys.data())
               ? 0
               : 1;
}

// Holds back only the conflict reports of ClassCreate; its messages for a missing segment,
// superclass or plan look at the SILENT switch alone.
bool quiet(WorkFile* ctx, bool silent) {
    return silent || (getEcho(ctx) & 0x200);
}

// Walks the whole segment, whichever plan an object lies in, so a name used in another model's
// plan also counts as taken. The first match in segment order wins.
DBObject* classNamed(DBSegment* segment, const char* name) {
    for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o))
        if (hasInfo(o, "NAM") && SYSstrcasecmp(infoText(o, "NAM").c_str(), name) == 0) return o;
    return nullptr;
}

} // namespace

TERVALO_EXPORT CommandResult ClassInitStructures(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) {
        classMessage(ctx, 1);
        return 1;
    }
    DBSegment* segment = DBsegmentFromID(ctx, SEG_CLASSES);
    if (!segment) segment = DBaddSegment(ctx, SEG_CLASSES);
    if (!segment) {
        classMessage(ctx, 3);
        return 1;
    }
    // Set before the plans are looked up, so the name stays in place even when a later step
    // returns 1.
    currentModelName() = std::string(argv[0]).substr(0, 211);
    if (!cls_classPlan(ctx, segment, "SYSTEM")) {
        classMessage(ctx, 4);
        return 1;
    }
    DBPlan* model = cls_classPlan(ctx, segment, argv[0]);
    if (!model) {
        classMessage(ctx, 4);
        return 1;
    }
    // The plans already exist here, so ATTRIBS has nothing left to do, and an unknown word returns
    // 1 without undoing them.
    if (SYSstrcasecmp(argv[1], "ATTRIBS") == 0) return 0;
    if (SYSstrcasecmp(argv[1], "KEYS") == 0) {
        const char* name = argc > 2 ? argv[2] : argv[0];
        if (DBInfoRecord* old = DBfindInformationRecord(model, "MODELNAME"))
            DBchangeInformationRecord(ctx, old, name, static_cast<int>(std::strlen(name) + 1));
        else
            DBaddInformationRecord(model, "MODELNAME", name, static_cast<int>(std::strlen(name) + 1));
        return 0;
    }
    classMessage(ctx, 6);
    return 1;
}

TERVALO_EXPORT CommandResult ClassDeleteClasses(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) {
        classMessage(ctx, 7);
        return 1;
    }
    DBSegment* segment = DBsegmentFromID(ctx, SEG_CLASSES);
    if (!segment) {
        classMessage(ctx, 8, SEG_CLASSES);
        return 1;
    }
    DBPlan* plan = cls_findPlanByName(segment, argv[0]);
    if (!plan) {
        classMessage(ctx, 9);
        return 1;
    }
    // The index is rebuilt whatever the deletion returned. currentModelName() is left alone: if it
    // named this plan, ClassCreate no longer finds it and takes its fallback plan.
    int result = DBdeletePlan(plan);
    DBreIndex(ctx);
    return result;
}

TERVALO_EXPORT CommandResult ClassCreate(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP") || argc < 3) {
        classMessage(ctx, 7);
        return 0;
    }
    bool silent = SYShasSwitch(argc, argv, "SILENT");
    DBSegment* segment = DBsegmentFromID(ctx, SEG_CLASSES);
    if (!segment) {
        if (!silent) classMessage(ctx, 8, SEG_CLASSES);
        return 1;
    }
    const char* name = argv[0];
    const char* superArgument = argv[2];
    DBPlan* system = cls_findPlanByName(segment, "SYSTEM");
    DBPlan* modelPlan = nullptr;
    const std::string& model = currentModelName();
    if (!model.empty()) modelPlan = cls_findPlanByName(segment, model.c_str());
    // Fallback when no model is set or its plan is gone: the first plan that is neither SYSTEM nor
    // directly before it. With the plans A, SYSTEM, B the choice is B.
    if (!modelPlan)
        for (DBPlan* p = DBfirstPlanOfSegment(segment); p && !modelPlan; p = DBnextPlanOfSegment(p))
            if (p != system && DBnextPlanOfSegment(p) != system) modelPlan = p;

    std::vector<int16_t> keys = readKeys(ctx, argv[1]);
    if (!keys.empty()) {
        // A class found by its keys ends the command with 1 even when it bears the requested name;
        // only a different name is reported.
        if (DBObject* same = DBclassClassobjectByKeys(ctx, static_cast<int>(keys.size()), keys.data())) {
            if (hasInfo(same, "NAM")) {
                std::string existing = infoText(same, "NAM");
                if (SYSstrcasecmp(existing.c_str(), name) != 0 && !quiet(ctx, silent)) {
                    classMessage(ctx, 36, name);
                    cls_reportClassConflict(ctx, same, nullptr, keys, superArgument, existing.c_str());
                }
            }
            return 1;
        }
    }
    DBObject* superclass = DBclassClassobjectByName(ctx, superArgument);
    if (DBObject* existing = classNamed(segment, name)) {
        if (cls_classDiffers(existing, superclass, keys, superArgument)) {
            if (!quiet(ctx, silent)) {
                classMessage(ctx, 36, name);
                cls_reportClassConflict(ctx, existing, superclass, keys, superArgument, nullptr);
            }
            return 1;
        }
        return 0;
    }
    // Only an empty argument asks for a class without a superclass; a name that leads to no class
    // is refused.
    if (!superclass && *superArgument) {
        if (!silent) classMessage(ctx, 37, superArgument);
        return 1;
    }
    // A set model decides the plan, even if the superclass lies in another one. Without a model
    // the class joins its superclass, or goes to the fallback plan when it has none.
    DBPlan* target = !model.empty() ? modelPlan : (superclass ? DBplanOfObject(superclass) : modelPlan);
    DBObject* cls = target ? DBaddObject(target, keys.data(), static_cast<int>(keys.size())) : nullptr;
    if (!cls) {
        if (!silent) classMessage(ctx, 9);
        return 0;
    }
    std::string superName;
    if (superclass && hasInfo(superclass, "NAM")) {
        superName = infoText(superclass, "NAM");
    } else {
        const char* bar = std::strrchr(superArgument, '|');
        superName = bar ? bar + 1 : superArgument;
    }
    std::vector<unsigned char> rules = initialDisplayRules();
    // DRA is added first because ClassCreateClassFunction takes the class's first element for this
    // record and writes into it.
    DBaddInfo(cls, "DRA", rules.data(), static_cast<int>(rules.size()), 8);
    DBaddInfo(cls, "NAM", name, static_cast<int>(std::strlen(name) + 1), 1);
    DBaddInfo(cls, "OKL", superName.c_str(), static_cast<int>(superName.size() + 1), 1);
    return 0;
}

TERVALO_EXPORT CommandResult ClassCopy(int argc, char** argv, WorkFile* ctx) {
    if (argc < 4) {
        SYSerrorMessage(ctx, 412);
        return 1;
    }
    bool silent = SYShasSwitch(argc, argv, "SILENT");
    const char* newName = argv[0];
    const char* key = argv[1];
    const char* superArgument = argv[2];
    if (DBclassClassobjectByName(ctx, newName)) return 1;
    DBObject* superclass = DBclassClassobjectByName(ctx, superArgument);
    if (!superclass) {
        if (!silent) classMessage(ctx, 37, superArgument);
        return 1;
    }
    DBObject* source = DBclassClassobjectByName(ctx, argv[3]);
    if (!source) {
        if (!silent) classMessage(ctx, 37, argv[3]);
        return 1;
    }
    DBObject* copy = DBcopyObject(source, DBplanOfObject(superclass), 1.0, 1.0, 1.0, 0, 0, 0, 0, 0);
    if (!copy) return 1;
    // The copy leaves the key table before its keys change and is entered again at the end, so
    // that the table files it under the final keys.
    DBremoveClassObjectFromKeyHashTable(copy);
    setInfoText(copy, "NAM", newName);
    // Deleted one step behind the walk, so that the walk stays on live elements.
    DBInfo* pending = nullptr;
    for (DBInfo* info = DBfirstInfoElementOfObject(copy); info; info = DBnextInfoElementOfObject(info)) {
        if (pending) DBdeleteElement(pending);
        pending = nullptr;
        std::string infoName, value;
        if (!readInfo(info, infoName, value, true)) continue;
        // These names belong to the source; cls_className would even prefer a copied NAM_ text to
        // the new NAM. NAM itself has no underscore and stays.
        if (SYSstrcasecmp(infoName.c_str(), "ALTNAME") == 0 ||
            SYSstrncasecmp(infoName.c_str(), "NAM_", 4) == 0)
            pending = info;
    }
    if (pending) DBdeleteElement(pending);
    setInfoText(copy, "OKL", superArgument);
    // "+7" keeps the source's keys and adds 7, while "7" leaves 7 as the only key.
    if (key[0] == '+') {
        DBaddObjectKeys(copy, static_cast<int16_t>(std::atol(key + 1)));
    } else {
        DBdeleteAllObjectKeys(copy);
        DBaddObjectKeys(copy, static_cast<int16_t>(std::atol(key)));
    }
    DBinsertClassObject2KeyHashTable(copy);
    return 0;
}

TERVALO_EXPORT CommandResult ClassDelete(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        classMessage(ctx, 39);
        return 1;
    }
    if (!DBsegmentFromID(ctx, SEG_CLASSES)) {
        classMessage(ctx, 8, SEG_CLASSES);
        return 1;
    }
    DBItem* pointer = nullptr;
    DBObject* cls = nullptr;
    // Once PTR is given, the name is not tried: a pointer to something other than an object ends
    // in the return of 1.
    if (SYShasValueSwitchPointer(argc, argv, "PTR", &pointer))
        cls = DBreturnPointerTypOf(ctx, pointer) == PT_OBJECT ? static_cast<DBObject*>(pointer) : nullptr;
    else
        cls = DBclassClassobjectByName(ctx, argv[0]);
    if (!cls) return 1;
    // The session must not keep as its open object one that is about to be deleted.
    if (DBgetOpenObject(ctx) == cls) DBsetOpenObject(ctx, nullptr);
    if (int code = DBdeleteClassObject(cls, 0)) SYSerrorMessage(ctx, code);
    return 0;
}

// Empties a class's display rules: the record keeps its two free entries, an empty object list and an empty
// table of rules by plan type.
TERVALO_EXPORT CommandResult ClassDeleteDisplayRules(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        classMessage(ctx, 25);
        return 0;
    }
    DBObject* cls = DBclassClassobjectByName(ctx, argv[0]);
    if (!cls) return 419;
    DBInfo* dra = DBinfoElementOfObjectByName(cls, "DRA");
    if (!dra) return 0;
    InfoSettings is{};
    if (DBreturnInfoSettings(dra, &is, 2) != 0) return 0;
    std::vector<unsigned char> record(52, 0);
    // Carries over bytes 4 to 7 and entries 0 and 1. A shorter old value leaves zeros behind it,
    // and whatever lies past 52 bytes is dropped.
    std::memcpy(record.data(), is.value, std::min<std::size_t>(is.valueLength, record.size()));
    Free(is.name);
    Free(is.value);
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            record[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    // Entries take 10 bytes after a 12-byte header, so entry 2 starts at 32 and entry 3 at 42,
    // which ends the record at 52. The type is stored low byte first.
    auto entry = [&](int index, uint16_t type) {
        std::size_t at = 12 + 10 * static_cast<std::size_t>(index);
        record[at] = static_cast<unsigned char>(type);
        record[at + 1] = static_cast<unsigned char>(type >> 8);
        put32(at + 2, 0);
    };
    put32(0, 52);
    put32(8, 4);
    entry(2, 41);
    entry(3, 8);
    DBchangeInfoElement(dra, record.data(), static_cast<int>(record.size()), 8);
    return 0;
}
