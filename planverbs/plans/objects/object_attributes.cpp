// AddDate, ReplaceAttributetextByText and Arrange, which change what an object holds or where it stands in
// the drawing order (each object kept for the undo first), and the script functions GetComponentNames and
// BuildHierarchy, which compute texts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core.h"
#include "plans/objects/objects_common.h"

using namespace tervalo::objects;

// Tells whether bit 1 of the text's flags is set, the same mark freezeTexts tests. A null text or
// settings that cannot be read count as no.
bool plan_isAttributeText(DBText* text) noexcept {
    TextSettings s{};
    return text && DBreturnTextSettings(text, &s, 1) == 0 && (s.flags & 1);
}

TERVALO_EXPORT CommandResult AddDate(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DAT", 1, MSG_HELP_CONSOLE);
        return 1;
    }
    const char* format = SYShasValueSwitchText(argc, argv, "FORMAT");
    if (!format) format = "%d-%b-%Y";
    const char* name = SYShasValueSwitchText(argc, argv, "LBL");
    // Without LBL the first argument serves as the name, but only if it holds no slash, since a
    // switch with a value carries one: FORMAT/%Y alone leaves the name DAT.
    if (!name) name = argc > 0 && argv[0] && !std::strchr(argv[0], '/') ? argv[0] : "DAT";
    char date[81] = "";
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // strftime returns 0 when the result does not fit the 81 bytes, and the buffer content is then
    // undefined, so it is emptied before use.
    if (std::strftime(date, sizeof date, format, &local) == 0) date[0] = 0;
    // The text goes back before the open object is looked up, so this path needs no object and
    // changes none.
    if (SYShasSwitch(argc, argv, "RETURNIT")) return CR_fromText(SYSstrdup(date));
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    keep(ctx, o);
    // The length counts the closing zero: 05-Mar-2024 has 11 characters and is passed as 12.
    DBfindChangeInfoElement(o, name, date, static_cast<int>(std::strlen(date)) + 1, 1);
    return 0;
}

namespace {

// Turns the attribute texts of one object into plain texts that show their present expansion. The
// object is kept only once a text passes the test, so an object without a match is not recorded
// for the undo.
void freezeTexts(WorkFile* ctx, DBObject* o, bool filtered, int dky) {
    for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
        TextSettings s{};
        if (DBreturnTextSettings(t, &s, 1) != 0 || !(s.flags & 1) || (filtered && s.dky != dky)) continue;
        char expanded[201] = "";
        // The expansion has to be taken first, because the steps below clear the flags and
        // overwrite the string.
        if (DBreturnExpandedText(t, expanded, sizeof expanded) != 0) expanded[0] = 0;
        expanded[200] = 0;
        keep(ctx, o);
        s.flags = 0;
        DBmodifyTextSettings(t, TM_FLAGS, &s, 1);
        DBmodifyTextString(t, expanded);
    }
}

} // namespace

TERVALO_EXPORT CommandResult ReplaceAttributetextByText(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, "ATX2TXT", 1);
        return 0;
    }
    int32_t dky = 0;
    // Whether DKY was given is held apart from its value, so DKY/0 selects the texts with dky 0
    // instead of meaning no filter.
    bool filtered = SYShasValueSwitchLong(argc, argv, "DKY", &dky) != 0;
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        DBtransactionStartNamed(ctx, "ReplaceAttributetextByText");
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            freezeTexts(ctx, o, filtered, dky);
        DBtransactionEnd(ctx);
        return 0;
    }
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    DBtransactionStartNamed(ctx, "ReplaceAttributetextByText");
    freezeTexts(ctx, o, filtered, dky);
    DBtransactionEnd(ctx);
    return 0;
}

TERVALO_EXPORT CommandResult Arrange(int argc, char** argv, WorkFile* ctx) {
    if (argc != 2) return 1;
    DBItem* item = SYSparseObjectRef(ctx, argv[0], PT_OBJECT);
    if (!item) return 1;
    DBItem* target = nullptr;
    if (SYSstrcasecmp(argv[1], "UP") == 0) {
        target = DBnextBlock(item);
    } else if (SYSstrcasecmp(argv[1], "DOWN") == 0) {
        // The target is the item the object will follow, so one place down means looking two items
        // back. In the order A B C, moving C down gives target A and the order A C B. Moving B
        // down finds nothing before A, so the owner becomes the target and B comes first. A itself
        // has nothing before it and ends with 1.
        DBItem* before = DBpreviousBlock(item);
        if (!before) return 1;
        target = DBpreviousBlock(before);
        if (!target) target = DBowner(item);
    } else {
        target = SYSparseObjectRef(ctx, argv[1]);
    }
    if (!target) return 1;
    keep(ctx, item);
    return DBmoveObjectToPlan(item, target) == 0 ? 0 : 1;
}

TERVALO_EXPORT CommandResult GetComponentNames(int argc, char** argv, WorkFile* ctx) {
    std::string joined;
    if (argc >= 2) {
        std::string prefix = std::string("ELN.") + (argv[0] ? argv[0] : "");
        bool sub = argv[1] && *argv[1];
        if (sub) prefix += std::string("_") + argv[1];
        // ELN. takes four of the 19 characters, so at most 15 of the arguments take part in the
        // comparison.
        prefix.resize(std::min<std::size_t>(prefix.size(), 19));
        for (int i = 2; i < argc; ++i) {
            DBObject* cls = argv[i] ? DBclassClassobjectByName(ctx, argv[i]) : nullptr;
            if (!cls) continue;
            for (DBInfo* info = DBfirstInfoElementOfObject(cls); info;
                 info = DBnextInfoElementOfObject(info)) {
                std::string n, v;
                if (!infoOf(info, n, v) || n.compare(0, prefix.size(), prefix) != 0) continue;
                // Without a second argument, names that go on with an underscore belong to a
                // sub-entry and are left out: for 12, ELN.12 is taken and ELN.12_3 is not. With 12
                // and 3 the prefix is ELN.12_3 itself.
                if (!sub && n.size() > prefix.size() && n[prefix.size()] == '_') continue;
                if (!joined.empty()) joined += '\n';
                joined += v.substr(0, 200);
            }
        }
    }
    return CR_fromText(SYSstrdup(joined.c_str()));
}

namespace {

struct Item {
    long id;
    std::string name;
    long parent;
};

} // namespace

// Writes one line per item with the names from ROOT down to it. The arguments "1 Root 0", "2 Wall
// 1" and "3 Door 2" give the lines Root, Root|Wall and Root|Wall|Door; with ONLY/3 just the last
// one appears.
TERVALO_EXPORT CommandResult BuildHierarchy(int argc, char** argv, WorkFile* ctx) {
    if (argc == 0) return 0;
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "BH", 1, MSG_REPORT);
        return 0;
    }
    int32_t only = 0;
    bool one = SYShasValueSwitchLong(argc, argv, "ONLY", &only) != 0;
    if (argc == 1 && std::strcmp(argv[0], "1") == 0) {
        SYSmessageEx(ctx, "BH", 2, MSG_REPORT);
        return 1;
    }
    std::vector<Item> items;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i] || SYSstrncasecmp(argv[i], "ONLY/", 5) == 0) continue;
        char* room[4] = {};
        char** words = room;
        // The parser receives the address of words and may redirect it, so kept still holds the
        // local array when both go to SYSfreeArgs.
        char** kept = room;
        int n = SYSparseArgs(&words, 3, argv[i]);
        if (n < 3) {
            SYSfreeArgs(words, n, kept);
            SYSmessageEx(ctx, "BH", 2, MSG_REPORT);
            return 1;
        }
        items.push_back({static_cast<long>(std::strtod(words[0], nullptr)), words[1],
                         static_cast<long>(std::strtod(words[2], nullptr))});
        SYSfreeArgs(words, n, kept);
    }
    std::string result;
    for (const Item& item : items) {
        if (one && item.id != only) continue;
        // The chain runs from the item upwards and points into items, which must not grow while it
        // is in use.
        std::vector<const Item*> chain{&item};
        const Item* current = &item;
        while (SYSstrcasecmp(current->name.c_str(), "ROOT") != 0) {
            const Item* parent = nullptr;
            for (const Item& p : items)
                if (p.id == current->parent) {
                    parent = &p;
                    break;
                }
            if (!parent) {
                // An item whose parent id is not in the list is written with its own name alone.
                chain.resize(1);
                break;
            }
            // Parents that form a loop would never reach ROOT, so the climb ends at 100 entries
            // with a message naming the item.
            if (chain.size() >= 100) {
                SYSmessageEx(ctx, "BH", 3, MSG_REPORT, nullptr, item.name.c_str());
                chain.resize(1);
                break;
            }
            chain.push_back(parent);
            current = parent;
        }
        for (auto c = chain.rbegin(); c != chain.rend(); ++c)
            result += (*c)->name + "|";
        // The chain holds at least the item itself, so the last character is a separator, which
        // becomes the line end.
        result.back() = '\n';
    }
    return CR_fromText(SYSstrdup(result.c_str()));
}
