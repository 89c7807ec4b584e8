// DeleteAttribute, DeleteAllElementInfos and DeleteAllElements: removing attributes (the information
// elements of objects, the information records of elements and points) and whole kinds of elements. Every
// object they change is kept for the undo first, so that each command is one undo step.
//
// Walks that delete never go on from a deleted item: the next item is fetched before the current one goes.
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "plans/objects/objects_common.h"

using namespace tervalo::objects;

namespace {

// Compares without regard to case and only over the length of head, so "LBL/Width" starts with
// "lbl/". A word shorter than head does not match, because the comparison meets its terminating
// zero first.
bool startsWith(const char* word, const char* head) {
    return SYSstrncasecmp(word, head, std::strlen(head)) == 0;
}

// Gives the empty string when the record cannot be read, so a caller cannot tell that case from a
// record with an empty name.
std::string recordName(const DBInfoRecord* r) {
    char name[256] = "";
    // Goes in as the capacity of the buffer, 256 bytes.
    int n = sizeof name;
    int v = 0;
    if (DBreturnInformationRecord(r, name, &n, nullptr, &v) != 0) return {};
    // Ends the text at the last byte whatever the call wrote, so that building the string cannot
    // run past the buffer.
    name[sizeof name - 1] = 0;
    return name;
}

// What one deletion of a name needs to know.
struct NameRule {
    // Borrowed, not copied: it points into argv or into a string of the caller, which must outlive
    // the rule.
    const char* name;
    bool pattern = false;         // a wildcard pattern of names (SYSmatch)
    const char* values = nullptr; // a regular expression the value must match as well (objects only)
    // Suppresses the message for a name that was not found; it has no influence on what is
    // deleted.
    bool quiet = false;
};

// Without a value pattern every value passes, so callers need not test for one first.
bool valueMatches(const NameRule& r, const std::string& value) {
    return !r.values || SYSmatchEx(r.values, value.c_str(), 0);
}

// The order matters: the element is kept while it still exists, and the work file lets go of it as
// open element before it is deleted, so that no pointer to a deleted element stays behind there.
void deleteInfo(WorkFile* ctx, DBInfo* info) {
    keep(ctx, info);
    if (DBgetOpenElement(ctx) == info) DBsetOpenElement(ctx, nullptr);
    DBdeleteElement(info);
}

// One name (or pattern) deleted from one item: an object loses information elements, an element or a point
// information records.
void deleteName(WorkFile* ctx, DBItem* item, const NameRule& r) {
    // Serves only the message at the end; the function returns nothing to its callers.
    bool found = false;
    if (DBreturnPointerTyp(item) == PT_OBJECT) {
        auto* o = static_cast<DBObject*>(item);
        if (!r.pattern) {
            DBInfo* info = DBinfoElementOfObjectByName(o, r.name);
            std::string n, v;
            // Name and value are read only when there is a value pattern; otherwise the lookup by
            // name decides alone. If they cannot be read, the element stays and counts as not
            // found.
            if (info && (!r.values || (infoOf(info, n, v) && valueMatches(r, v)))) {
                deleteInfo(ctx, info);
                found = true;
            }
        } else {
            DBInfo* next = nullptr;
            for (DBInfo* info = DBfirstInfoElementOfObject(o); info; info = next) {
                next = DBnextInfoElementOfObject(info);
                std::string n, v;
                // An element goes only if it can be read and both its name and its value fit.
                // Going on here is harmless because next is already set.
                if (!infoOf(info, n, v) || !SYSmatch(r.name, n.c_str()) || !valueMatches(r, v)) continue;
                deleteInfo(ctx, info);
                found = true;
            }
        }
    } else if (!r.pattern) {
        // Records are chosen by name alone. If the deletion is refused, found stays false and the
        // name is reported like a missing one.
        if (DBInfoRecord* rec = DBfindInformationRecord(item, r.name)) {
            keep(ctx, item);
            found = DBdeleteInformationRecord(item, rec) == 0;
        }
    } else {
        DBInfoRecord* next = nullptr;
        for (DBInfoRecord* rec = DBfirstInformationRecord(item); rec; rec = next) {
            next = DBnextInformationRecord(rec);
            std::string n = recordName(rec);
            if (!SYSmatch(r.name, n.c_str())) continue;
            keep(ctx, item);
            // A refused deletion ends the walk; the records deleted before it stay deleted.
            if (DBdeleteInformationRecord(item, rec) != 0) break;
            found = true;
        }
    }
    // Only an exact name can be reported as missing. A pattern that fits nothing passes without a
    // message.
    if (!found && !r.pattern && !r.quiet) print(ctx, "DQL", 3, r.name);
}

// Every attribute of one item.
void deleteEvery(WorkFile* ctx, DBItem* item) {
    if (DBreturnPointerTyp(item) == PT_OBJECT) {
        if (DBfirstInfoElementOfObject(static_cast<DBObject*>(item))) keep(ctx, item);
        while (DBInfo* info = DBfirstInfoElementOfObject(static_cast<DBObject*>(item))) {
            if (DBgetOpenElement(ctx) == info) DBsetOpenElement(ctx, nullptr);
            // Leaving on failure is essential: the same element would come back as the first one
            // and the loop would never end.
            if (DBdeleteElement(info) != 0) return;
        }
        return;
    }
    if (DBfirstInformationRecord(item)) keep(ctx, item);
    while (DBInfoRecord* rec = DBfirstInformationRecord(item))
        if (DBdeleteInformationRecord(item, rec) != 0) return;
}

// The whole word has to match, in either case: "NAM/1" does, "nam/10" does not and is treated as
// an ordinary name. DeleteAttribute takes this word as the request to delete every attribute.
bool isNam1(const char* w) {
    return SYSstrcasecmp(w, "nam/1") == 0;
}

// Words that name no attribute: switches, the item and the value pattern.
bool skipped(const char* w) {
    return w[0] == '/' || startsWith(w, "ID/") || startsWith(w, "VREGEX/");
}

// The network form: the name from the object, its symbols, their first points and the objects and points of
// other objects that touch each symbol.
void deleteAlongNet(WorkFile* ctx, DBObject* o, const NameRule& r) {
    deleteName(ctx, o, r);
    for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
        deleteName(ctx, y, r);
        // Only the first point of the symbol is treated, and a symbol without one is passed over.
        if (DBPoint* p = DBfirstPointOfString(y)) deleteName(ctx, p, r);
        SymbolSettings s{};
        // The search needs the symbol's position. Without settings the neighbours are left out,
        // but the symbol and its point have already been treated.
        if (DBreturnSymbolSettings(y, &s, 1) != 0) continue;
        DBPoint* hits[100];
        // Tells the search how many pointers hits can hold; it must agree with the array size and
        // with the bound of the loop below.
        int count = 100;
        // The search answers how many it found, also in `count`.
        if (DBidentifyObjectUsingKnots(ctx, s.x, s.y, 1e-05, &count, hits, 63, nullptr) < 0) count = 0;
        // Both bounds are needed, since count may name more finds than the array holds: with 130
        // in count only the first 100 are visited.
        for (int i = 0; i < count && i < 100; ++i) {
            DBObject* other = objectOf(hits[i]);
            // Points of the starting object are passed over, as are points for which no object is
            // found.
            if (!other || other == o) continue;
            deleteName(ctx, other, r);
            deleteName(ctx, hits[i], r);
        }
    }
}

} // namespace

// The first form that applies decides: help, the selection, the network, the words given, and last
// a question to the user. The result is 1 when there is no item to work on or the network form has
// no name, otherwise 0.
TERVALO_EXPORT CommandResult DeleteAttribute(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DQL", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    const char* values = SYShasValueSwitchText(argc, argv, "VREGEX");
    bool regex = SYShasSwitch(argc, argv, "REGEX");
    if (SYShasSwitch(argc, argv, "SELECTIONLIST")) {
        // Spans all words and all selected objects, so that they belong to one transaction.
        Transaction t(ctx, "DeleteAttribute");
        for (int i = 0; i < argc; ++i) {
            const char* w = argv[i];
            if (!w || skipped(w)) continue;
            // Ends the command at once. Words before it have already been carried out, words after
            // it are not looked at.
            if (isNam1(w)) {
                for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
                    deleteEvery(ctx, o);
                return 0;
            }
            // A plain word is an exact name without a value test. It is quiet, so selected objects
            // that lack the attribute bring no message.
            NameRule r{w, false, nullptr, true};
            // The prefix is four characters long, so "lbl/Width" gives "Width". In this form only
            // a prefixed word can be a pattern or be tied to the value pattern.
            if (startsWith(w, "lbl/")) r = NameRule{w + 4, regex, values, true};
            for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
                deleteName(ctx, o, r);
        }
        return 0;
    }
    DBItem* item = nullptr;
    if (!SYShasValueSwitchPointer(argc, argv, "ID", &item) || !item) {
        // Clears whatever the switch may have left, so that the fallbacks below start from null.
        item = nullptr;
        // Each fallback applies only while nothing has been found: with ELEMENT but no open
        // element, POINT is tried if given, and then the open object.
        if (SYShasSwitch(argc, argv, "ELEMENT")) item = DBgetOpenElement(ctx);
        if (!item && SYShasSwitch(argc, argv, "POINT")) item = DBgetOpenPoint(ctx);
        if (!item) item = DBgetOpenObject(ctx);
    }
    if (!item) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    bool quiet = silent(ctx, argc, argv);
    if (SYShasSwitch(argc, argv, "NET")) {
        const char* name = SYSgetNormalArg(argc, argv, 1);
        if (!name) return 1;
        // The walk starts from an object's symbols, so an element or a point is left as it is; the
        // redraw and the result 0 follow all the same.
        if (DBreturnPointerTyp(item) == PT_OBJECT)
            deleteAlongNet(ctx, static_cast<DBObject*>(item), NameRule{name, regex, nullptr, quiet});
        DBrequestRedraw(ctx, 0);
        return 0;
    }
    bool handled = false;
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        if (!w || skipped(w)) continue;
        Transaction t(ctx, "DeleteAttribute");
        if (isNam1(w)) {
            deleteEvery(ctx, item);
            return 0;
        }
        // The prefix is optional here: "lbl/Width" and "Width" both delete the attribute "Width".
        deleteName(ctx, item, NameRule{startsWith(w, "lbl/") ? w + 4 : w, false, nullptr, quiet});
        handled = true;
    }
    // One usable word is enough to end here. The question below is asked only when every word was
    // a switch, an item or a value pattern.
    if (handled) return 0;
    Transaction t(ctx, "DeleteAttribute");
    SYSmessageEx(ctx, "DQL", 2, MSG_REPORT);
    // One byte more than is read, filled with zeros, so that a full line of 1000 characters still
    // ends in a zero.
    std::vector<char> line(1001, 0);
    // A negative answer means that no text came; nothing is deleted and the command still returns
    // 0.
    if (IOgetText(ctx, line.data(), 1000) < 0) return 0;
    std::string answer = line.data();
    // A single slash asks for every attribute, as nam/1 does among the arguments.
    if (answer == "/") {
        deleteEvery(ctx, item);
        return 0;
    }
    std::size_t at = 0;
    // Splits the answer at blanks: "AB CD" gives "AB" with at moving to 3, then "CD" with at set
    // to 5, the size, which ends the loop. Two blanks in a row give an empty word, which is
    // dropped.
    while (at < answer.size()) {
        std::size_t end = answer.find(' ', at);
        std::string word = answer.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? answer.size() : end + 1;
        if (!word.empty()) deleteName(ctx, item, NameRule{word.c_str(), false, nullptr, false});
    }
    return 0;
}

namespace {

// The records belong to item, but the object o is what is kept for the undo. An item without
// records returns before that, so unchanged objects are not kept.
void clearRecords(WorkFile* ctx, DBObject* o, DBItem* item) {
    if (!DBfirstInformationRecord(item)) return;
    keep(ctx, o);
    while (DBInfoRecord* rec = DBfirstInformationRecord(item))
        if (DBdeleteInformationRecord(item, rec) != 0) return;
}

// With points set, the records on the points of each element go as well as those on the element
// itself.
void clearElementRecords(WorkFile* ctx, DBObject* o, bool points) {
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
        clearRecords(ctx, o, e);
        if (points)
            for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p))
                clearRecords(ctx, o, p);
    }
}

} // namespace

// The two forms differ in depth: for the selection the records of points are cleared too, for the
// open plan only those of the elements.
TERVALO_EXPORT CommandResult DeleteAllElementInfos(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "SELECTION")) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            clearElementRecords(ctx, o, true);
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSmessageEx(ctx, "DelAll", 1, MSG_REPORT);
        return 0;
    }
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        clearElementRecords(ctx, o, false);
    return 0;
}

namespace {

// Every kind is off until its switch is given. The keys limit texts and strings, the numbers limit
// symbols and the name limits information elements; point elements have no limit.
struct KindFilter {
    bool texts = false, strings = false, symbols = false, pointElements = false, infos = false;
    // Room for the count and up to 256 numbers; the size given when the switches are read must be
    // the same 257.
    int16_t keys[257] = {0}; // counted lists: the count, then the numbers; empty: every one
    int16_t numbers[257] = {0};
    const char* name = nullptr; // of information elements; none: every one
};

// One kind of elements of an object, deleted where the filter takes them: the element that qualifies is
// deleted once the walk has moved past it. False when a deletion failed.
template <class First, class Next, class Takes>
bool deleteKind(WorkFile* ctx, DBObject* o, First first, Next next, Takes takes) {
    // With A, B and C in the object and A and C taken, A waits until the walk stands on B and is
    // then deleted; C is still waiting when the walk ends and goes in the return statement.
    DBElement* pending = nullptr;
    for (DBElement* e = first(o); e; e = next(e)) {
        if (pending) {
            if (DBdeleteElement(pending) != 0) return false;
            pending = nullptr;
        }
        if (takes(e)) {
            // Has to happen before the element is deleted, which is at the earliest in the next
            // round.
            keep(ctx, o);
            pending = e;
        }
    }
    return !pending || DBdeleteElement(pending) == 0;
}

} // namespace

TERVALO_EXPORT CommandResult DeleteAllElements(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DeleteAllElements", 10, MSG_WARNING);
        return 0;
    }
    KindFilter f;
    f.texts = SYShasSwitch(argc, argv, "TEXT");
    f.strings = SYShasSwitch(argc, argv, "STR");
    f.symbols = SYShasSwitch(argc, argv, "SYM");
    f.pointElements = SYShasSwitch(argc, argv, "POINTELEMENT");
    f.infos = SYShasSwitch(argc, argv, "ATT");
    SYShasValueSwitchShortfield(argc, argv, "DKY", f.keys, 257);
    SYShasValueSwitchShortfield(argc, argv, "NUM", f.numbers, 257);
    f.name = SYShasValueSwitchText(argc, argv, "NAME");
    // Reports the failure and gives the result 1. Leaving there keeps the deletions already made
    // and skips the removal of empty objects at the end.
    auto failed = [&](int message) {
        SYSmessageEx(ctx, "DeleteAllElements", message, MSG_WARNING);
        return 1;
    };
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        if (f.texts &&
            !deleteKind(
                ctx, o, [](DBObject* x) -> DBElement* { return DBfirstTextElementOfObject(x); },
                [](DBElement* e) -> DBElement* { return DBnextTextElementOfObject(static_cast<DBText*>(e)); },
                [&](DBElement* e) {
                    TextSettings s{};
                    // A text whose settings cannot be read is not taken and stays; strings and
                    // symbols are handled in the same way.
                    return DBreturnTextSettings(static_cast<DBText*>(e), &s, 1) == 0 &&
                           SYSvalueIsInShortfield(s.dky, f.keys);
                }))
            return failed(11);
        if (f.strings &&
            !deleteKind(
                ctx, o, [](DBObject* x) -> DBElement* { return DBfirstStringElementOfObject(x); },
                [](DBElement* e) -> DBElement* {
                    return DBnextStringElementOfObject(static_cast<DBString*>(e));
                },
                [&](DBElement* e) {
                    StringSettings s{};
                    return DBreturnStringSettings(static_cast<DBString*>(e), &s, 1) == 0 &&
                           SYSvalueIsInShortfield(s.dky, f.keys);
                }))
            return failed(14);
        if (f.symbols &&
            !deleteKind(
                ctx, o, [](DBObject* x) -> DBElement* { return DBfirstSymbolElementOfObject(x); },
                [](DBElement* e) -> DBElement* {
                    return DBnextSymbolElementOfObject(static_cast<DBSymbol*>(e));
                },
                [&](DBElement* e) {
                    SymbolSettings s{};
                    return DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1) == 0 &&
                           SYSvalueIsInShortfield(s.number, f.numbers);
                }))
            return failed(13);
        // There is nothing to filter here, so a plain walk that fetches the next element first
        // takes the place of deleteKind.
        if (f.pointElements) {
            DBPointElement* next = nullptr;
            for (DBPointElement* p = DBfirstPointElementOfObject(o); p; p = next) {
                next = DBnextPointElementOfObject(p);
                keep(ctx, o);
                DBdeleteElement(p);
            }
        }
        if (f.infos &&
            !deleteKind(
                ctx, o, [](DBObject* x) -> DBElement* { return DBfirstInfoElementOfObject(x); },
                [](DBElement* e) -> DBElement* { return DBnextInfoElementOfObject(static_cast<DBInfo*>(e)); },
                [&](DBElement* e) {
                    if (!f.name) return true;
                    std::string n, v;
                    // The name has to match in full, without regard to case. An element that
                    // cannot be read stays when a name is given.
                    return infoOf(static_cast<DBInfo*>(e), n, v) && SYSstrcasecmp(n.c_str(), f.name) == 0;
                }))
            return failed(12);
    }
    // A second walk, after all kinds are done, because an object may lose its last element to any
    // of them. Each selected object without elements goes, even one that was empty before the
    // command.
    DBObject* next = nullptr;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = next) {
        next = DBnextObjectOfSelectionList(o);
        if (!DBfirstElementOfObject(o)) DBdeleteObject(o);
    }
    return 0;
}
