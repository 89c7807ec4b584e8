// Rededicate: moves an object into another class of the data model. The object takes the destination class's
// keys, keeps those of its old keys that the class offers (a negative class key -k offers the key k), and its
// symbols, texts and strings are renumbered so that each keeps its element definition: the definition of the
// old class ("ELN.S<n>", "ELN.T<n>", "ELN.P<n>" or their "_FKT" variants) is looked up by the element's
// number, and the first definition of the destination class with the same description gives the new number.
//
// Keys of value 0 stand for old keys the class does not offer; they are not added, nor is a key the object
// already carries, because the core would keep them as keys of their own and the object would then fit no
// class at all. The command is one undo step; a plan that may not be written refuses it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editing/edit_common.h"
#include "editing/info_text.h"
#include "support/cmdlib.h"

namespace {
constexpr const char* kSection = "Rededicate";

std::vector<int16_t> keysOf(DBItem* item) {
    int count = 0;
    if (DBreturnObjectKeys(item, &count, nullptr) != 0 || count <= 0) return {};
    std::vector<int16_t> keys(static_cast<std::size_t>(count));
    if (DBreturnObjectKeys(item, &count, keys.data()) != 0) return {};
    keys.resize(static_cast<std::size_t>(count));
    return keys;
}

// The number that the destination class gives the definition `format` (with `number`) of the old class;
// false when the old class lacks it or no destination definition has its description.
bool rededicate_mapNumber(DBObject* oldClass, DBObject* destination, const char* format, const char* prefix,
                          int number, int& mapped) {
    char name[64];
    std::snprintf(name, sizeof name, format, number);
    edit_InfoText old;
    if (!edit_readInfoText(DBinfoElementOfObjectByName(oldClass, name), old)) return false;
    std::size_t n = std::strlen(prefix);
    for (DBInfo* i = DBfirstInfoElementOfObject(destination); i; i = DBnextInfoElementOfObject(i)) {
        edit_InfoText d;
        if (!edit_readInfoText(i, d) || d.name.compare(0, n, prefix) != 0 || d.value != old.value) continue;
        std::size_t at = d.name.find_first_of("0123456789", n);
        if (at == std::string::npos) continue;
        long number = std::strtol(d.name.c_str() + at, nullptr, 10);
        // A number no element can carry is no counterpart.
        if (number < -32768 || number > 65535) continue;
        mapped = static_cast<int>(number);
        return true;
    }
    return false;
}

bool rededicate_lookup(DBObject* oldClass, DBObject* destination, char kind, int number, int& mapped) {
    char format[32], variant[32], prefix[8];
    std::snprintf(format, sizeof format, "ELN.%c%%d", kind);
    std::snprintf(variant, sizeof variant, "ELN.%c_FKT%%d", kind);
    std::snprintf(prefix, sizeof prefix, "ELN.%c", kind);
    return rededicate_mapNumber(oldClass, destination, format, prefix, number, mapped) ||
           rededicate_mapNumber(oldClass, destination, variant, prefix, number, mapped);
}

void rededicate_renumber(DBObject* object, DBObject* oldClass, DBObject* destination) {
    for (DBElement* e = DBfirstGraphicalElementOfObject(object); e; e = DBnextGraphicalElementOfObject(e)) {
        int mapped = 0;
        switch (DBreturnPointerTyp(e)) {
        case PT_SYMBOL: {
            auto* s = static_cast<DBSymbol*>(e);
            SymbolSettings r{};
            if (DBreturnSymbolSettings(s, &r, 0) != 0 ||
                !rededicate_lookup(oldClass, destination, 'S', r.number, mapped))
                break;
            r.number = static_cast<int16_t>(mapped);
            DBmodifySymbolSettings(s, SM_NUMBER, &r, 0);
            break;
        }
        case PT_TEXT: {
            auto* t = static_cast<DBText*>(e);
            TextSettings r{};
            if (DBreturnTextSettings(t, &r, 0) != 0 ||
                !rededicate_lookup(oldClass, destination, 'T', r.dky, mapped))
                break;
            r.dky = static_cast<uint16_t>(mapped);
            DBmodifyTextSettings(t, TM_DKY, &r, 0);
            break;
        }
        case PT_STRING: {
            auto* s = static_cast<DBString*>(e);
            StringSettings r{};
            if (DBreturnStringSettings(s, &r, 0) != 0 ||
                !rededicate_lookup(oldClass, destination, 'P', r.dky, mapped))
                break;
            r.dky = static_cast<uint16_t>(mapped);
            DBmodifyStringSettings(s, STM_DKY, &r, 0);
            break;
        }
        default:
            break;
        }
    }
}

// The destination's keys (negative ones, which are only offered, left out), then every old key that the
// destination offers, as its absolute value.
std::vector<int16_t> rededicate_newKeys(const std::vector<int16_t>& old, const std::vector<int16_t>& dest) {
    std::vector<int16_t> keys;
    auto add = [&keys](int16_t k) {
        if (k != 0 && std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    };
    for (int16_t k : dest)
        add(k < 0 ? 0 : k);
    for (int16_t k : old) {
        int16_t kept = 0;
        for (int16_t d : dest)
            if (k != INT16_MIN && d != INT16_MIN && std::abs(d) == std::abs(k))
                kept = static_cast<int16_t>(std::abs(k));
        add(kept);
    }
    return keys;
}
} // namespace

TERVALO_EXPORT CommandResult Rededicate(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP") || cmdlib_findArg(argc, argv, "/h") ||
        cmdlib_findArg(argc, argv, "-h")) {
        SYSmessageShow(ctx, kSection, 1);
        return 0;
    }
    DBItem* given = nullptr;
    DBObject* object =
        SYShasValueSwitchPointer(argc, argv, "SRC", &given) ? DBcast<DBObject>(given) : DBgetOpenObject(ctx);
    if (!object) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    char name[256] = "";
    if (!SYShasValueSwitchText(argc, argv, "DEST", name)) {
        const char* normal = SYSgetNormalArg(argc, argv, 1);
        SYSstrlcpy(name, normal ? normal : "", sizeof name);
    }
    DBObject* destination = *name ? DBclassClassobjectByName(ctx, name) : nullptr;
    if (!destination) {
        SYSerrorMessage(ctx, 123);
        return 2;
    }
    DBObject* oldClass = DBclassObjectOfObject(object);
    if (!edit_prepareObject(ctx, object)) return 1;

    std::vector<int16_t> old = keysOf(object);
    std::vector<int16_t> keys = rededicate_newKeys(old, keysOf(destination));
    DBdeleteAllObjectKeys(object);
    if (!keys.empty() && DBaddObjectKeys(object, static_cast<int>(keys.size()), keys.data()) != 0) {
        // The core refused the list: the object keeps the keys it had.
        DBdeleteAllObjectKeys(object);
        if (!old.empty()) DBaddObjectKeys(object, static_cast<int>(old.size()), old.data());
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 1;
    }
    if (oldClass) rededicate_renumber(object, oldClass, destination);
    return 0;
}
