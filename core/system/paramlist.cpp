// Parameter lists of the identification: a command's switches DKY/, DKA/ and KEYS/ (number lists) parsed
// once and handed to the identification calls, which then find only elements with such a drawing key, such
// an area key (strings and texts) and objects with one of the keys.
#include "internal/paramlist.h"

#include <new>

#include "basic.h"
#include "database.h"
#include "records.h"
#include "specific.h"
#include "system.h"

namespace {
// One slot more than the values, because element 0 holds their count.
constexpr int kRoom = 101; // up to 100 values a list

// Element 0 of the result is the count and the values follow, so a switch with 5 and 7 gives {2,
// 5, 7}. A missing switch or a count of zero gives an empty vector, which parametersAdmit takes as
// no restriction.
std::vector<int16_t> listOf(int argc, char** argv, const char* name) {
    std::vector<int16_t> v(kRoom, 0);
    if (!SYShasValueSwitchShortfield(argc, argv, name, v.data(), kRoom) || v[0] <= 0) return {};
    v.resize(static_cast<std::size_t>(v[0]) + 1);
    return v;
}
} // namespace

ParameterList* SYSmakeParameterList(int argc, char** argv) noexcept {
    auto* list = new (std::nothrow) ParameterList();
    if (!list) return nullptr;
    try {
        list->dky = listOf(argc, argv, "DKY");
        list->dka = listOf(argc, argv, "DKA");
        list->keys = listOf(argc, argv, "KEYS");
    } catch (...) {
        delete list;
        return nullptr;
    }
    return list;
}

// Works on a copy, so the caller's list stays unchanged and the result has to be freed separately.
ParameterList* SYSevaluateCoordinateParameters(ParameterList* list, const InputRecord* input,
                                               WorkFile*) noexcept {
    if (!list) return nullptr;
    auto* evaluated = new (std::nothrow) ParameterList();
    if (!evaluated) return nullptr;
    try {
        *evaluated = *list;
    } catch (...) {
        delete evaluated;
        return nullptr;
    }
    // Without a large enough record that has this flag set, the copy keeps the window of the list
    // it came from.
    if (input && input->size >= 20 && (input->flags & 4)) evaluated->window = input->window;
    return evaluated;
}

void SYSfreeParameterList(ParameterList* list) noexcept {
    delete list;
}

namespace tervalo::core {
// Values within one list are alternatives, but every list given must match: with DKY 1,5 and DKA
// 2, a string with dky 5 and dka 3 is refused. A null list or element restricts nothing.
bool parametersAdmit(const void* params, DBElement* element) noexcept {
    const auto* list = static_cast<const ParameterList*>(params);
    if (!list || !element) return true;
    if (!list->keys.empty()) {
        DBObject* o = DBownerOfElement(element);
        int16_t keys[64];
        // Passed in as the room in keys and used afterwards as the number of keys to test.
        int count = 64;
        if (!o || DBreturnObjectKeys(o, &count, keys) != 0) return false;
        bool any = false;
        for (int i = 0; i < count && !any; ++i)
            any = SYSvalueIsInShortfield(keys[i], list->keys.data()) != 0;
        if (!any) return false;
    }
    if (list->dky.empty() && list->dka.empty()) return true;
    // -1 means the element has no such key. A symbol never sets dka, so any DKA list refuses it;
    // element types outside the switch are refused by either list.
    int dky = -1, dka = -1;
    switch (DBreturnPointerTyp(element)) {
    case PT_STRING: {
        StringSettings s{};
        if (DBreturnStringSettings(static_cast<DBString*>(element), &s, 1) != 0) return false;
        dky = s.dky, dka = s.dka;
        break;
    }
    case PT_TEXT: {
        TextSettings t{};
        if (DBreturnTextSettings(static_cast<DBText*>(element), &t, 1) != 0) return false;
        dky = t.dky, dka = t.dka;
        break;
    }
    case PT_SYMBOL: {
        SymbolSettings s{};
        if (DBreturnSymbolSettings(static_cast<DBSymbol*>(element), &s, 1) != 0) return false;
        dky = s.dky;
        break;
    }
    default:
        break;
    }
    if (!list->dky.empty() && !(dky >= 0 && SYSvalueIsInShortfield(dky, list->dky.data()))) return false;
    if (!list->dka.empty() && !(dka >= 0 && SYSvalueIsInShortfield(dka, list->dka.data()))) return false;
    return true;
}
} // namespace tervalo::core
