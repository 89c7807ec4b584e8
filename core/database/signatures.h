// The signature slots of a work file (signatures.cpp): the tables that say how lines, areas and symbols are
// drawn. Kept in the model, saved with the work file (storage.cpp through encodeSignatureSlot and
// decodeSignatureSlot).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "records.h"

namespace tervalo::core::db {

constexpr int kSignatureSlots = 100;
constexpr int kSignatureFirstNamedSlot = 10;
constexpr int kSignaturePatternLimit = 1998;

struct SignatureCommon {
    int part = 0;   // the table part (place in the slot's name list) the entry came from
    int group = 0;  // entries of one table entry (further key ranges) share a group
    std::vector<SignatureCondition> conditions;
    std::vector<double> pattern;
};

struct DrawingkeySlotEntry : SignatureCommon {
    DrawingkeyEntry e{};
};
struct AreakeySlotEntry : SignatureCommon {
    AreakeyEntry e{};
    int32_t colourNumber = 0;
};
struct SymbolSlotEntry : SignatureCommon {
    SymbolEntry e{};
    std::vector<int16_t> list;
};

struct SignatureSlot {
    std::string tableName;
    std::string slotName;
    std::vector<std::string> references;
    std::vector<DrawingkeySlotEntry> drawing;
    std::vector<AreakeySlotEntry> areas;
    std::vector<SymbolSlotEntry> symbols;
    // The entry added last with modify 0, for the further key ranges and conditions that follow it: kind 1
    // drawing, 2 area, 3 symbol.
    int lastKind = 0;
    int lastGroup = 0;
    bool empty() const {
        return tableName.empty() && slotName.empty() && references.empty() && drawing.empty() && areas.empty() &&
               symbols.empty();
    }
};

struct SignatureStore {
    mutable std::mutex lock;  // the renderer reads the slots from other threads
    std::map<int, SignatureSlot> slots;
    int nextGroup = 1;
};

// The slot as a byte string of our own layout, and back; decoding refuses (false) a damaged text.
std::string encodeSignatureSlot(const SignatureSlot& slot);
bool decodeSignatureSlot(const std::string& bytes, SignatureSlot& slot);

} // namespace tervalo::core::db
