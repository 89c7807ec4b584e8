// Signature tables into the core's signature slots.
//
// The table is read whole (with its includes) before the slot is touched; then, in one go, the slot is emptied
// when asked, the table's name is appended to the slot's name list (so its entries form the next table part)
// and the entries are handed over in the order the core expects: the entry, its further key ranges (modify 2)
// and its further conditions (modify 4).
#include <cstdio>
#include <cstring>

#include "signature_table.h"
#include "tables/table_loading.h"

namespace tervalo::tables {
namespace {

// The struct starts zeroed, so fields not set here reach the core as 0, and snprintf cuts a name
// or text that is too long for its array but still ends it with a NUL.
SignatureCondition coreCondition(const SigCondition& c) {
    SignatureCondition k{};
    k.kind = c.kind;
    std::snprintf(k.name, sizeof k.name, "%s", c.name.c_str());
    k.intLow = c.intLow;
    k.intHigh = c.intHigh;
    k.realLow = c.realLow;
    k.realHigh = c.realHigh;
    std::snprintf(k.text, sizeof k.text, "%s", c.text.c_str());
    return k;
}

// Hands one parsed entry to the core. The entry itself goes first with modify 0, because the calls
// for further key ranges and conditions that follow add to it.
void addEntry(WorkFile* ctx, int slot, const SigEntry& e) {
    // The core takes the pattern as a pointer to doubles with a count, so the values are copied
    // into a vector that lives until the function returns. An empty pattern goes over as a null
    // pointer with count 0.
    std::vector<double> pattern(e.pattern.begin(), e.pattern.end());
    const double* p = pattern.empty() ? nullptr : pattern.data();
    int n = static_cast<int>(pattern.size());
    // The first condition travels with the entry itself. It is held in a local because `cond`
    // points at it during the calls below; an entry without conditions passes null.
    SignatureCondition first = e.conditions.empty() ? SignatureCondition{} : coreCondition(e.conditions.front());
    const SignatureCondition* cond = e.conditions.empty() ? nullptr : &first;
    switch (e.kind) {
    case SigEntry::Drawing:
        DBsignaturAddDrawingkeyEntryEx(ctx, slot, e.keyFrom, e.keyTo, e.from, e.to, e.lineType, e.colour, e.secondary,
                                       e.flags, e.symbol[0], e.symbol[1], e.symbol[2], n, p, 0, 0, 0, cond);
        // Each further key range repeats the drawing values of the entry with modify 2; only the
        // key bounds differ.
        for (const auto& [from, to] : e.extraKeys)
            DBsignaturAddDrawingkeyEntry(ctx, slot, from, to, e.from, e.to, e.lineType, e.colour, e.secondary,
                                         e.flags, e.symbol[0], e.symbol[1], e.symbol[2], n, p, 0, 1, 2);
        // Starts at 1 because condition 0 went over with the entry. An entry with three conditions
        // therefore makes two modify-4 calls, which carry the entry's keys and range but zeros for
        // the drawing values.
        for (std::size_t i = 1; i < e.conditions.size(); ++i) {
            SignatureCondition c = coreCondition(e.conditions[i]);
            DBsignaturAddDrawingkeyEntryEx(ctx, slot, e.keyFrom, e.keyTo, e.from, e.to, 0, 0, 0, 0, 0, 0, 0, 0,
                                           nullptr, 0, 1, 4, &c);
        }
        return;
    // Same three steps as for a drawing entry, with the two hatch values added to the argument
    // list.
    case SigEntry::Area:
        DBsignaturAddAreakeyEntryEx(ctx, slot, e.keyFrom, e.keyTo, e.from, e.to, e.lineType, e.colour, e.secondary,
                                    e.hatch1, e.hatch2, e.flags, e.symbol[0], e.symbol[1], e.symbol[2], n, p, 0, 0,
                                    0, cond);
        for (const auto& [from, to] : e.extraKeys)
            DBsignaturAddAreakeyEntry(ctx, slot, from, to, e.from, e.to, e.lineType, e.colour, e.secondary, e.hatch1,
                                      e.hatch2, e.flags, e.symbol[0], e.symbol[1], e.symbol[2], n, p, 0, 1, 2);
        for (std::size_t i = 1; i < e.conditions.size(); ++i) {
            SignatureCondition c = coreCondition(e.conditions[i]);
            DBsignaturAddAreakeyEntryEx(ctx, slot, e.keyFrom, e.keyTo, e.from, e.to, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        nullptr, 0, 1, 4, &c);
        }
        return;
    case SigEntry::Symbol: {
        // The call wants the target both as a number and as an array of 16-bit values; this local
        // is that array, with a length of 1.
        int16_t target = static_cast<int16_t>(e.target);
        DBsignaturAddSymbolEntry(ctx, slot, e.keyFrom, e.keyTo, e.from, e.to, e.flags, e.target, 1, &target, 0, cond);
        return;
    }
    }
}

// Puts the parsed table into one slot. With `clear`, the name list is emptied together with the
// entries, so that names and table parts stay in step; without it, the new table comes behind
// those already there.
void commit(WorkFile* ctx, int slot, const char* name, const SignatureTable& table, bool clear) {
    if (clear) {
        DBsignaturSetTableName(ctx, slot, "");
        DBsignaturDeleteTable(ctx, slot);
    }
    // Must come before the entries are added, since the name opens the table part they belong to.
    // LoadTable's DELETE later uses the position of a name in this list as the number of the part
    // to delete.
    table_appendSlotName(ctx, slot, name);
    for (const SigEntry& e : table.entries) addEntry(ctx, slot, e);
}

} // namespace

// Reads and parses once, then commits the same table to one or two slots. Both error returns lie
// before the first commit, so a failed load changes neither slot.
int table_loadSignatures(WorkFile* ctx, const char* name, int slot, int secondSlot, bool clear) {
    std::string path, bytes;
    if (!readTableFile(ctx, "PLM$TABLES_SIG", 5, name, ".SIG", false, path, bytes)) {
        SYSmessageEx(ctx, "TABLES", 4, MSG_REPORT, nullptr, name);
        return ERR_OPEN_INPUT;
    }
    SignatureEnv env;
    env.include = tableIncludeOpener(ctx, "PLM$TABLES_SIG", 5, ".SIG");
    // Looks a colour up as a system variable: colour "7" asks for SYSTEM.COLORS[7]. The returned
    // text is released here after copying, and a null or empty result counts as not found.
    env.colourText = [ctx](const std::string& colour, std::string& text) {
        char* v = DBgetVariableTextLong(ctx, ("SYSTEM.COLORS[" + colour + "]").c_str(), "", 8);
        text = v ? v : "";
        Free(v);
        return !text.empty();
    };
    // As above for a numbered secondary text: colour "7" with n = 2 asks for SYSTEM.COLORS[7.2].
    env.secondaryText = [ctx](const std::string& colour, int n, std::string& text) {
        std::string var = "SYSTEM.COLORS[" + colour + "." + std::to_string(n) + "]";
        char* v = DBgetVariableTextLong(ctx, var.c_str(), "", 8);
        text = v ? v : "";
        Free(v);
        return !text.empty();
    };
    SignatureTable table;
    TableError error;
    if (!parseSignatureTable(path, bytes, env, table, error)) {
        reportTableError(ctx, error);
        return ERR_SYNTAX_TABLE;
    }
    commit(ctx, slot, name, table, clear);
    if (secondSlot >= 0) commit(ctx, secondSlot, name, table, clear);
    SYSmessageEx(ctx, "TABLES", 5, MSG_REPORT, nullptr, path.c_str(), static_cast<int>(table.entries.size()));
    return 0;
}

} // namespace tervalo::tables
