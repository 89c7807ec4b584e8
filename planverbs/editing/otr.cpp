// OTR: takes the open object apart. Every string but the first (with ALL every graphical element but the
// first) goes into a new object of its own with the source's keys; strings of the DKY list, and with AUTO
// the texts and symbols, follow the nearest separated string into its object. ATTRIBUTE copies the source's
// attributes into each new object, DELETE removes what was separated from the source. One transaction.
#include <cstdint>
#include <vector>

#include "core.h"
#include "edit.h"
#include "support/raba/objrefdb.h"

namespace {

constexpr const char* kSection = "OTR";

struct OtrRun {
    WorkFile* ctx;
    DBObject* source;
    DBPlan* target;
    bool attributes, remove;
    std::vector<int16_t> keys;
    int copied = 0, deleted = 0, attributesCopied = 0;

    bool fail(int message) {
        SYSmessageEx(ctx, kSection, message, MSG_ERROR, nullptr);
        return false;
    }
    bool copy(DBElement* element, DBObject* into, DBElement** made = nullptr) {
        DBElement* c = DBcopyElement(element, into, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0);
        if (!c) return fail(4);
        ++copied;
        if (made) *made = c;
        return true;
    }
    bool drop(DBElement* element) {
        if (!remove) return true;
        if (DBdeleteElement(element) != 0) return fail(5);
        ++deleted;
        return true;
    }
    // The element into an object of its own, with the source's attributes when asked; the copy in `made`.
    bool separate(DBElement* element, DBElement** made = nullptr) {
        DBObject* o = DBaddObject(target, keys.data(), static_cast<int>(keys.size()));
        if (!o) return fail(3);
        DBselectObjectsByObjectlist(ctx, 1, &o, 1);
        if (!copy(element, o, made)) return false;
        if (attributes)
            for (DBInfo* i = DBfirstInfoElementOfObject(source); i; i = DBnextInfoElementOfObject(i)) {
                if (!DBcopyElement(i, o, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0)) return fail(4);
                ++attributesCopied;
            }
        return drop(element);
    }
    // An element follows the string nearest to it when that string lies in another object.
    bool follow(DBElement* element, const std::vector<DBElement*>& strings) {
        DBElement* nearest = otr_nearestString(strings, element);
        if (!nearest) return true; // no position or no string to follow: it stays
        DBObject* into = DBownerOfElement(nearest);
        if (!into || into == DBownerOfElement(element)) return true;
        return copy(element, into) && drop(element);
    }

    static bool referencePosition(DBElement* element, double* x, double* y) {
        switch (DBreturnPointerTyp(element)) {
        case PT_SYMBOL: {
            SymbolSettings s{};
            if (DBreturnSymbolSettings(static_cast<DBSymbol*>(static_cast<DBItem*>(element)), &s, 1) != 0)
                return false;
            *x = s.x, *y = s.y;
            return true;
        }
        case PT_TEXT: {
            TextSettings t{};
            if (DBreturnTextSettings(static_cast<DBText*>(static_cast<DBItem*>(element)), &t, 1) != 0)
                return false;
            *x = t.x, *y = t.y;
            return true;
        }
        case PT_STRING:
            return objref_pointXY(DBfirstPointOfString(element), x, y);
        default:
            return false;
        }
    }
    // The string of the list nearest the element's reference position, along each string; on equal
    // distances the earlier one. None for an empty list or an element without a position.
    static DBElement* otr_nearestString(const std::vector<DBElement*>& strings, DBElement* element) {
        double x, y;
        if (strings.empty() || !referencePosition(element, &x, &y)) return nullptr;
        DBElement* best = nullptr;
        double bestDistance = 0;
        for (DBElement* s : strings) {
            if (!s) return nullptr;
            int count = 1;
            DBPoint* point = nullptr;
            uint32_t flags = 0;
            double px = x, py = y;
            if (DBidentifyPointsInElementUsingPath(s, x, y, 0.0, &count, &point, &flags, &px, &py, 0,
                                                   nullptr) < 1 ||
                count < 1)
                continue;
            double d = GEOdistanceSquare(x, y, px, py);
            if (!best || d < bestDistance) best = s, bestDistance = d;
        }
        return best;
    }
};

bool separateAll(OtrRun& run) {
    DBElement* e = DBfirstGraphicalElementOfObject(run.source);
    for (e = e ? DBnextGraphicalElementOfObject(e) : nullptr; e;) {
        DBElement* next = DBnextGraphicalElementOfObject(e);
        if (!run.separate(e)) return false;
        e = next;
    }
    return true;
}

// The strings that anchor a new object (all of them, or those whose drawing key is not listed) in `strings`:
// the first stays in the source, each further one is separated and its copy listed.
bool separateStrings(OtrRun& run, const int16_t* followers, std::vector<DBElement*>& strings) {
    for (DBString* s = DBfirstStringElementOfObject(run.source); s;) {
        DBString* next = DBnextStringElementOfObject(s);
        bool anchors = true;
        if (followers) {
            StringSettings ss{};
            anchors = DBreturnStringSettings(s, &ss, 1) == 0 && !SYSvalueIsInShortfield(ss.dky, followers);
        }
        if (anchors) {
            if (strings.empty()) {
                strings.push_back(s);
            } else {
                DBElement* made = nullptr;
                if (!run.separate(s, &made)) return false;
                strings.push_back(made);
            }
        }
        s = next;
    }
    if (!followers || strings.empty()) return true;
    for (DBString* s = DBfirstStringElementOfObject(run.source); s;) {
        DBString* next = DBnextStringElementOfObject(s);
        StringSettings ss{};
        if (DBreturnStringSettings(s, &ss, 1) == 0 && SYSvalueIsInShortfield(ss.dky, followers) &&
            !run.follow(s, strings))
            return false;
        s = next;
    }
    return true;
}

bool textsAndSymbolsFollow(OtrRun& run, const std::vector<DBElement*>& strings) {
    for (DBElement* e = DBfirstGraphicalElementOfObject(run.source); e;) {
        DBElement* next = DBnextGraphicalElementOfObject(e);
        int kind = DBreturnPointerTyp(e);
        if ((kind == PT_SYMBOL || kind == PT_TEXT) && !run.follow(e, strings)) return false;
        e = next;
    }
    return true;
}

} // namespace

TERVALO_EXPORT CommandResult OTR(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 1, MSG_HELP_CONSOLE, nullptr);
        return 0;
    }
    bool all = SYShasSwitch(argc, argv, "ALL") != 0, autoFollow = SYShasSwitch(argc, argv, "AUTO") != 0;
    int16_t followers[101] = {0};
    bool dky = SYShasValueSwitchShortfield(argc, argv, "DKY", followers, 101) != 0;
    if (all && autoFollow) return SYSmessageEx(ctx, kSection, 6, MSG_ERROR, nullptr), 1;
    if (all && dky) return SYSmessageEx(ctx, kSection, 7, MSG_ERROR, nullptr), 1;
    DBObject* source = DBgetOpenObject(ctx);
    if (!source) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    DBPlan* target = SYShasSwitch(argc, argv, "SAMEPLAN") ? DBplanOfObject(source) : DBgetOpenPlan(ctx);
    if (!target) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    OtrRun run{ctx,
               source,
               target,
               SYShasSwitch(argc, argv, "ATTRIBUTE") != 0,
               SYShasSwitch(argc, argv, "DELETE") != 0,
               {}};
    DBtransactionStartNamed(ctx, "OTR");
    // The source as it was, for the undo of what DELETE and AUTO take out of it.
    DBtransactionKeepObject(ctx, source);
    bool ok = true;
    int count = 0;
    if (DBreturnObjectKeys(source, &count, nullptr) != 0 || count < 0) {
        ok = run.fail(2);
    } else if (count > 0) {
        run.keys.resize(static_cast<std::size_t>(count));
        if (DBreturnObjectKeys(source, &count, run.keys.data()) != 0) ok = run.fail(2);
        run.keys.resize(static_cast<std::size_t>(count > 0 ? count : 0));
    }
    std::vector<DBElement*> strings;
    if (ok && all) ok = separateAll(run);
    if (ok && !all) ok = separateStrings(run, dky ? followers : nullptr, strings);
    if (ok && autoFollow) ok = textsAndSymbolsFollow(run, strings);
    DBtransactionEnd(ctx);
    if (!ok) SYSmessageEx(ctx, kSection, 8, MSG_ERROR, nullptr);
    if (getEcho(ctx) & 0x10) {
        SYSmessageEx(ctx, kSection, 10, MSG_REPORT, nullptr, run.copied);
        SYSmessageEx(ctx, kSection, 11, MSG_REPORT, nullptr, run.deleted);
        SYSmessageEx(ctx, kSection, 12, MSG_REPORT, nullptr, run.attributesCopied);
    }
    return ok ? 0 : 1;
}
