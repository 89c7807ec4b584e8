// Sets of objects: a named set element on one object with master and member entries naming other objects.
// AddSet, DeleteSet, AddMaster and AddMember build and change sets (from lists, or from objects identified at
// digitised points); ShowSetMasters and ShowSetMembers mark the objects of the open object's sets.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core.h"
#include "support/raba/markers.h"

namespace {

// Objects come from switch text, a pointer switch, the open object or a digitised point, and go as
// entries into a set found or made by name. AddSet follows the list path when MEMBER is given and
// otherwise prompts in loops; on both paths a repeated name extends the existing set. AddMaster
// and AddMember share one routine that works on the open element, so a set of the open object must
// be open first. The show commands walk the sets of the open object and mark the owners of their
// entries. Between commands, the open object and open element are held through the WorkFile.
constexpr int kNoOpenObject = 104;
constexpr int kNoOpenElement = 105;
constexpr int kNotASet = 467;
constexpr int kIdLength = 18;

void help(WorkFile* ctx, const char* section) {
    Free(SYSmessage(ctx, section, 1));
}

// The object at a digitised point: the owner of the element of the identified point; none when nothing was
// identified. `ended` is set when the user ended the input.
DBObject* identifyObject(WorkFile* ctx, double tolerance, bool& ended) {
    double x = 0, y = 0;
    DBPoint* point = nullptr;
    int status = 0;
    int answer = SYSidentifyCoordinate(ctx, &x, &y, &point, 0x88000003u, &status, 8, tolerance);
    ended = status == 5;
    // An ended input and a miss both give null, so a loop has to look at `ended` before the
    // pointer to tell stopping from trying again.
    if (ended || !(answer & 1) || !point) return nullptr;
    return DBownerOfElement(DBownerOfPoint(point));
}

// The set of that name on the object, found or made with the flag.
DBSet* findOrAddSet(DBObject* object, const char* name, int flag) {
    // The flag matters only for a new set; one that already exists is returned unchanged.
    if (DBSet* s = DBfindSetElementByName(object, name)) return s;
    return DBaddSet(object, name, flag);
}

DBObject* objectOf(WorkFile* ctx, const char* text) {
    if (SYSstrncasecmp(text, "PTR_", 4) != 0) return nullptr;
    DBItem* item = SYSparseObjectRef(ctx, text, 0);
    // The type is checked before the cast, so a reference to another kind of item gives null just
    // as text without the prefix does.
    return item && DBreturnPointerTypOf(ctx, item) == PT_OBJECT ? static_cast<DBObject*>(item) : nullptr;
}

// "ID" and 16 hexadecimal digits: the two halves of an object id.
bool readId(const char* text, uint32_t& first, uint32_t& second) {
    // The exact length makes both eight-digit cuts below valid. "ID0000001A000000FF" gives first =
    // 26 and second = 255.
    if (std::strlen(text) != kIdLength || SYSstrncasecmp(text, "ID", 2) != 0) return false;
    for (int i = 2; i < kIdLength; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    // Eight hexadecimal digits fill 32 bits exactly, so neither half can overflow. The digit check
    // has already excluded the signs and blanks that strtoul would accept.
    std::string a(text + 2, 8), b(text + 10, 8);
    first = static_cast<uint32_t>(std::strtoul(a.c_str(), nullptr, 16));
    second = static_cast<uint32_t>(std::strtoul(b.c_str(), nullptr, 16));
    return true;
}

std::string listOf(int argc, char** argv, const char* name) {
    const char* v = SYShasValueSwitchText(argc, argv, name);
    // A missing switch and an empty value look the same to the callers. They get their own copy,
    // which SYSstrtok may cut up.
    return v ? v : "";
}

// The set name given, cleaned of special characters (with a message naming the cleaned name).
std::string setName(WorkFile* ctx, const char* given) {
    std::string name = given;
    if (SYShasSpecialCharacter(name.c_str())) {
        SYSremoveSpecialCharacters(name.data());
        // The cleaning works on the character buffer and leaves the string's length as it was; the
        // resize cuts it back to the new terminator.
        name.resize(std::strlen(name.c_str()));
        SYSmessageEx(ctx, "SET", 9, 1, nullptr, name.c_str());
    }
    return name;
}

double toleranceOf(int argc, char** argv) {
    double tolerance = 0;
    SYShasValueSwitchDouble(argc, argv, "TOLERANZ", &tolerance);
    return tolerance;
}

CommandResult addSetFromLists(int argc, char** argv, WorkFile* ctx, const std::string& name) {
    bool nm = SYShasSwitch(argc, argv, "NMMODUS");
    std::string masters = listOf(argc, argv, "MASTER");
    DBObject* owner = nullptr;
    DBSet* set = nullptr;
    // With NMMODUS and a MASTER list, the set sits on the open object and each listed object
    // becomes a master entry. Otherwise MASTER names the one object that owns the set, or the open
    // object does when MASTER is empty.
    if (nm && !masters.empty()) {
        owner = DBgetOpenObject(ctx);
        if (!owner) return SYSerrorMessage(ctx, kNoOpenObject), 1;
        set = findOrAddSet(owner, name.c_str(), SYShasSwitch(argc, argv, "DELETEMASTERS"));
        char* cursor = masters.data();
        while (char* part = SYSstrtok(&cursor, ","))
            if (DBObject* m = objectOf(ctx, part)) DBaddMasterElement(m, set, 0, 0);
    } else {
        owner = !masters.empty() ? objectOf(ctx, masters.c_str()) : DBgetOpenObject(ctx);
        if (!owner) return SYSerrorMessage(ctx, kNoOpenObject), 1;
    }
    if (!set) set = findOrAddSet(owner, name.c_str(), SYShasSwitch(argc, argv, "DELETEMEMBERS"));
    if (!set) return 1;
    std::string members = listOf(argc, argv, "MEMBER");
    char* cursor = members.data();
    while (char* part = SYSstrtok(&cursor, ",")) {
        uint32_t first = 0, second = 0;
        // The pointer form is tried first. An ID is stored as its two halves without an object
        // pointer, so it is not looked up here; text in neither form is skipped without a message.
        if (DBObject* m = objectOf(ctx, part)) {
            if (m == owner) SYSmessageEx(ctx, "SET", 4, 1, nullptr);
            else DBaddMemberElement(m, set, 0, 0);
        } else if (readId(part, first, second)) {
            DBaddMemberElement(nullptr, set, first, second);
        }
    }
    return 0;
}

CommandResult addSetInteractively(int argc, char** argv, WorkFile* ctx, const std::string& name) {
    double tolerance = toleranceOf(argc, argv);
    std::string masterRef = listOf(argc, argv, "MASTER");
    bool nm = SYShasSwitch(argc, argv, "NMMODUS");
    // One pass handles one master and its members. A master given by switch allows a single pass,
    // since a second would only return to the same object.
    for (int pass = 1;; ++pass) {
        DBObject* master = nullptr;
        if (!masterRef.empty()) {
            if (pass > 1) return 0;
            master = objectOf(ctx, masterRef.c_str());
        } else {
            SYSmessageEx(ctx, "SET", 2, 1, nullptr);
            bool ended = false;
            master = identifyObject(ctx, tolerance, ended);
            if (ended) return 0;
            if (!master) {
                // A miss means the open object on the first pass but ends the command on later
                // ones; otherwise the open object would be taken again after each finished master.
                if (pass > 1) return 0;
                master = DBgetOpenObject(ctx);
            }
        }
        if (!master) return SYSerrorMessage(ctx, kNoOpenObject), 1;
        DBSet* set = findOrAddSet(master, name.c_str(), SYShasSwitch(argc, argv, "DELETEMASTERS"));
        if (!set) return 1;
        for (;;) {
            SYSmessageEx(ctx, "SET", 3, 1, nullptr);
            bool ended = false;
            DBObject* member = identifyObject(ctx, tolerance, ended);
            // Ending the input here closes only the member list; the command goes on to the
            // further masters or the next pass.
            if (ended) break;
            if (!member) continue;
            if (member == master) SYSmessageEx(ctx, "SET", 4, 1, nullptr);
            else DBaddMemberElement(member, set, 0, 0);
        }
        // The objects picked here become additional masters of the same set, whereas the next pass
        // of the outer loop starts with another owner.
        if (nm) {
            for (;;) {
                SYSmessageEx(ctx, "SET", 8, 1, nullptr);
                bool ended = false;
                DBObject* other = identifyObject(ctx, tolerance, ended);
                if (ended) break;
                if (other) DBaddMasterElement(other, set, 0, 0);
            }
        }
    }
}

// The open object of a set command; none after its help or the message that no object is open.
DBObject* openObjectOrHelp(int argc, char** argv, WorkFile* ctx, const char* section) {
    // Null stands for both help and a missing object. The callers return 0 for either, as any
    // message is already out.
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, section);
        return nullptr;
    }
    DBObject* open = DBgetOpenObject(ctx);
    if (!open) SYSerrorMessage(ctx, kNoOpenObject);
    return open;
}

CommandResult showSetEntries(int argc, char** argv, WorkFile* ctx, const char* section, bool masters) {
    DBObject* open = openObjectOrHelp(argc, argv, ctx, section);
    if (!open) return 0;
    const char* only = SYSgetNormalArg(argc, argv, 1);
    for (DBSet* s = DBfirstSetElementOfObject(open); s; s = DBnextSetElementOfObject(s)) {
        SetSettings ss{};
        DBreturnSetSettings(s, &ss, 1);
        // The terminator is forced so that strcmp stays inside the array even if the name fills
        // it.
        ss.name[sizeof ss.name - 1] = 0;
        // Without a name argument every set of the object is shown; with one, only an exact match,
        // upper and lower case being distinct.
        if (only && std::strcmp(ss.name, only) != 0) continue;
        if (masters) {
            for (DBSetMaster* m = DBfirstMasterOfConnection(s); m; m = DBnextMasterOfConnection(m))
                if (DBItem* o = DBowner(m); o && DBreturnPointerTyp(o) == PT_OBJECT)
                    cmdlib_markObjectPoints(ctx, static_cast<DBObject*>(o), 13);
        } else {
            for (DBSetMember* m = DBfirstMemberOfConnection(s); m; m = DBnextMemberOfConnection(m))
                if (DBItem* o = DBowner(m); o && DBreturnPointerTyp(o) == PT_OBJECT)
                    cmdlib_markObjectPoints(ctx, static_cast<DBObject*>(o), 3);
        }
    }
    return 0;
}

CommandResult addEntry(int argc, char** argv, WorkFile* ctx, const char* section, bool master) {
    DBObject* open = openObjectOrHelp(argc, argv, ctx, section);
    if (!open) return 0;
    DBElement* element = DBgetOpenElement(ctx);
    if (!element) {
        SYSerrorMessage(ctx, kNoOpenElement);
        return 0;
    }
    // The type test makes the cast below valid, and the owner test keeps the entry from going into
    // a set of some object other than the open one.
    if (DBreturnPointerTyp(element) != PT_SET || DBownerOfElement(element) != open) {
        SYSerrorMessage(ctx, kNotASet);
        return 0;
    }
    auto* set = static_cast<DBSet*>(element);
    DBItem* given = nullptr;
    DBObject* object = nullptr;
    // Once PTR is given there is no prompt: a pointer to something other than an object ends in
    // the message below.
    if (SYShasValueSwitchPointer(argc, argv, "PTR", &given)) {
        if (given && DBreturnPointerTypOf(ctx, given) == PT_OBJECT) object = static_cast<DBObject*>(given);
    } else {
        SYSmessageEx(ctx, section, 2, 1, nullptr);
        bool ended = false;
        // `ended` is not needed here, because a miss and an ended input both leave no object and
        // finish the same way.
        object = identifyObject(ctx, toleranceOf(argc, argv), ended);
    }
    if (!object) {
        SYSmessageEx(ctx, "SYSCMD", 122, 3, nullptr);
        return 0;
    }
    bool added = master ? DBaddMasterElement(object, set, 0, 0) != nullptr
                        : DBaddMemberElement(object, set, 0, 0) != nullptr;
    if (!added) {
        // The error number is read from the set itself; the command returns 1 even when there is
        // no number to report.
        if (int error = DBreturnLastError(set)) SYSerrorMessage(ctx, error);
        return 1;
    }
    char ref[32];
    SYSformatObjectRef(object, ref);
    SYSmessageEx(ctx, section, 3, 1, nullptr, ref);
    // With the set as open element, the next AddMaster or AddMember passes the check above and can
    // continue on it.
    DBsetOpenElement(ctx, set);
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult AddSet(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, "SET");
        return 0;
    }
    const char* given = SYSgetNormalArg(argc, argv, 1);
    if (!given || !*given) return 476;
    std::string name = setName(ctx, given);
    // MEMBER alone decides the path: with only MASTER given, the members are still asked for at
    // the screen.
    if (SYShasValueSwitchText(argc, argv, "MEMBER")) return addSetFromLists(argc, argv, ctx, name);
    return addSetInteractively(argc, argv, ctx, name);
}

TERVALO_EXPORT CommandResult DeleteSet(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, "DELSET");
        return 0;
    }
    DBItem* given = nullptr;
    DBObject* object = nullptr;
    // If ID is given but is not an object, there is no fallback to the open object, so a set of
    // the same name there is not deleted by mistake.
    if (SYShasValueSwitchPointer(argc, argv, "ID", &given)) {
        if (given && DBreturnPointerTypOf(ctx, given) == PT_OBJECT) object = static_cast<DBObject*>(given);
    } else {
        object = DBgetOpenObject(ctx);
    }
    if (!object) {
        SYSerrorMessage(ctx, kNoOpenObject);
        return 1;
    }
    const char* name = SYSgetNormalArg(argc, argv, 1);
    DBSet* set = name ? DBfindSetElementByName(object, name) : nullptr;
    // An unknown or missing set name counts as success with nothing to delete.
    if (!set) return 0;
    uint32_t first = 0, second = 0;
    if (SYShasValueSwitchText(argc, argv, "MEMBER")) {
        // MEMBER removes one entry and keeps the set. An unreadable or all-zero id removes
        // nothing, and the return below still prevents the whole set from being deleted.
        if (SYShasValueSwitchID(argc, argv, "MEMBER", &first, &second) && (first || second))
            DBdisconnectMember(set, nullptr, first, second);
        return 0;
    }
    DBdeleteElement(set);
    SYSmessageEx(ctx, "SET", 5, 1, nullptr);
    return 0;
}

TERVALO_EXPORT CommandResult ShowSetMasters(int argc, char** argv, WorkFile* ctx) {
    return showSetEntries(argc, argv, ctx, "ShowSetMasters", true);
}
TERVALO_EXPORT CommandResult ShowSetMembers(int argc, char** argv, WorkFile* ctx) {
    return showSetEntries(argc, argv, ctx, "ShowSetMembers", false);
}
TERVALO_EXPORT CommandResult AddMaster(int argc, char** argv, WorkFile* ctx) {
    return addEntry(argc, argv, ctx, "AddMaster", true);
}
TERVALO_EXPORT CommandResult AddMember(int argc, char** argv, WorkFile* ctx) {
    return addEntry(argc, argv, ctx, "AddMember", false);
}
