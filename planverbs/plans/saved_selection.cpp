// db_SaveSelection, db_RestoreSelection and db_SetSelection: selections kept in the library's one slot or in
// a script variable, and objects given by reference combined with the selection.
//
// State: the slot holds the last selection saved without a name, from its first save to the end of the
// process; a save without a name replaces it, a restore leaves it as it is. The core's saved form ends with a
// 0 entry and has no 0 entry before it, so its length is found by counting up to that entry. A variable's
// value is restored only when it holds such an array (value kind 11, whole entries, the end entry inside),
// so that a variable of another kind is never read as handles.
#include <cstring>
#include <string>
#include <vector>

#include "support/lang/variables.h"
#include "selection.h"

namespace {
constexpr uint16_t kSavedSelectionKind = 11;

uint32_t* g_slot = nullptr;

std::size_t entriesOf(const uint32_t* saved) {
    std::size_t n = 0;
    while (saved[n])
        ++n;
    return n + 1;
}

// The objects an array names: the entries between its header and its end, four to an object.
int objectsNamed(const uint32_t* saved) {
    std::size_t n = entriesOf(saved);
    return n > 2 ? static_cast<int>((n - 2) / 4) : 0;
}

// The first normal argument that is not the switch IDS: the name of a variable, or none for the slot.
const char* nameArgument(int argc, char** argv) {
    for (int n = 1;; ++n) {
        const char* a = SYSgetNormalArg(argc, argv, n);
        if (!a || SYSstrcasecmp(a, "IDS") != 0) return a;
    }
}

DBInfo* variableElement(WorkFile* ctx, const char* name) {
    VariableRef ref;
    if (!plan_findVariableElement(ctx, name, 0, ref)) return nullptr;
    return DBinfoElementOfObjectByName(ref.owner, ref.name.c_str());
}

// Restores and tells about the objects that are gone.
int restore(WorkFile* ctx, const uint32_t* saved, const char* name) {
    int status = DBrestoreSelection(ctx, saved);
    if (status != 0) {
        SYSerrorMessage(ctx, status);
        return 1;
    }
    int missing = objectsNamed(saved) - DBcountSelectedObjects(ctx);
    std::string named = *name ? std::string(" ") + name : std::string();
    if (missing > 0) SYSmessageEx(ctx, "SAVSEL", 6, MSG_WARNING, nullptr, named.c_str(), missing);
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult db_SaveSelection(int argc, char** argv, WorkFile* ctx) {
    int byIds = SYShasSwitch(argc, argv, "IDS") ? 1 : 0;
    const char* name = nameArgument(argc, argv);
    if (!name) {
        uint32_t* saved = DBsaveSelectionEx(ctx, byIds);
        if (!saved) {
            SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
            return 1;
        }
        Free(g_slot);
        g_slot = saved;
        return 0;
    }
    DBInfo* element = variableElement(ctx, name);
    if (!element) return 1;
    uint32_t* saved = DBsaveSelectionEx(ctx, byIds);
    if (!saved) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 1;
    }
    std::size_t n = entriesOf(saved);
    int status = DBchangeInfoElement(element, saved, static_cast<int>(n * sizeof(uint32_t)), kSavedSelectionKind);
    Free(saved);
    if (status != 0) {
        SYSerrorMessage(ctx, status);
        return 1;
    }
    return 0;
}

TERVALO_EXPORT CommandResult db_RestoreSelection(int argc, char** argv, WorkFile* ctx) {
    const char* name = nameArgument(argc, argv);
    if (!name) {
        if (!g_slot) {
            SYSmessageEx(ctx, "SAVSEL", 4, MSG_CONSOLE, nullptr, "");
            return 1;
        }
        return restore(ctx, g_slot, "");
    }
    DBInfo* element = variableElement(ctx, name);
    InfoSettings info{};
    if (!element || DBreturnInfoSettings(element, &info, 2) != 0) {
        SYSmessageEx(ctx, "SAVSEL", 4, MSG_CONSOLE, nullptr, name);
        return 1;
    }
    Free(info.name);
    // An aligned copy with one more end entry, so that no read goes past the value.
    std::size_t words = info.valueLength / sizeof(uint32_t);
    std::vector<uint32_t> saved(words + 1, 0);
    if (info.value && words) std::memcpy(saved.data(), info.value, words * sizeof(uint32_t));
    Free(info.value);
    bool usable = info.kind == kSavedSelectionKind && words > 0 && info.valueLength % sizeof(uint32_t) == 0 &&
                  saved[words - 1] == 0 && entriesOf(saved.data()) == words;
    if (!usable) {
        SYSmessageEx(ctx, "SAVSEL", 4, MSG_CONSOLE, nullptr, name);
        return 1;
    }
    return restore(ctx, saved.data(), name);
}

TERVALO_EXPORT CommandResult db_SetSelection(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || !argv[0]) return 1;
    static const struct {
        const char* word;
        int mode;
    } modes[] = {{"OR", SEL_IOR}, {"AND", SEL_AND}, {"NOT", SEL_NOT}, {"NEW", SEL_NEW}};
    int mode = -1;
    for (const auto& m : modes)
        if (SYSstrcasecmp(argv[0], m.word) == 0) mode = m.mode;
    if (mode < 0) {
        SYSmessageEx(ctx, "SAVSEL", 5, MSG_CONSOLE, nullptr);
        return 1;
    }
    std::vector<DBObject*> list;
    for (int i = 1; i < argc; ++i) {
        // Only live objects of this work file are taken; any other word is passed over.
        bool ref = argv[i] && std::strncmp(argv[i], "PTR_", 4) == 0;
        DBItem* item = ref ? SYSparseObjectRef(ctx, argv[i], PT_OBJECT) : nullptr;
        if (item) list.push_back(static_cast<DBObject*>(item));
    }
    if (!list.empty()) DBselectObjectsByObjectlist(ctx, mode, list.data(), static_cast<int>(list.size()));
    return 0;
}
