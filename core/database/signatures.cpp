// Signature slots: the drawing-key, area-key and symbol entries that say how a work file is drawn.
//
// Owns: the SignatureStore of each model. A slot is made on first use and holds its entries in the order they
// were added; entries are numbered from 1 in the operations' arguments and answers.
//
// Invariants:
//   - Every entry carries the table part it came from: the place of the last name in the slot's name list when
//     it was added (0 with an empty list). Deleting a part removes its entries and moves the later parts down,
//     so the parts stay the places of the names that DBsignaturSetTableName keeps.
//   - The entries of one table entry (its further key ranges, modify 2) share a group; a further condition
//     (modify 4) goes to every entry of the group, and all conditions of an entry must hold for it to match.
//   - The store's lock is held only to copy or change entries, never while an object's attributes are read
//     for a condition (the attribute readers may take the core lock).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "basic.h"
#include "database.h"
#include "database/model.h"

using namespace tervalo::core::db;

namespace {

// Valid slots run from 0 to kSignatureSlots - 1. The operations test this before they index the
// slot map, since operator[] would otherwise make a slot under any number.
bool slotValid(int slot) {
    return slot >= 0 && slot < kSignatureSlots;
}

// Answers null when the work file has no model, so callers test the result before they touch the
// store's lock.
SignatureStore* storeOf(WorkFile* ctx) {
    Model* m = modelOf(ctx);
    return m ? &m->signatures : nullptr;
}

// Counts commas plus one, so "a,b,c" gives 3 and an empty list 0. Empty names count too: "a,,b"
// gives 3, although splitList would return only two names for it.
int countNames(const std::string& list) {
    if (list.empty()) return 0;
    return static_cast<int>(std::count(list.begin(), list.end(), ',')) + 1;
}

// Parts count from 0: with the table name "roads,water" a new entry gets part 1, with "roads" part
// 0. The max turns the -1 of an empty list into 0.
int currentPart(const SignatureSlot& s) {
    return std::max(0, countNames(s.tableName) - 1);
}

// A null condition becomes one of kind 0, which the rest of the code reads as "no condition
// given". The last byte of both text fields is set to zero because they are later read as C
// strings by sameCondition and conditionHolds.
SignatureCondition copyCondition(const SignatureCondition* c) {
    SignatureCondition out{};
    if (!c) return out;
    out = *c;
    out.name[sizeof out.name - 1] = 0;
    out.text[sizeof out.text - 1] = 0;
    return out;
}

// Compares the name and text only up to their terminators, so bytes left behind them don't matter.
// The fields are compared one by one for that reason; a memcmp would see such leftovers as a
// difference. The real limits must be exactly equal.
bool sameCondition(const SignatureCondition& a, const SignatureCondition& b) {
    return a.kind == b.kind && std::strcmp(a.name, b.name) == 0 && a.intLow == b.intLow && a.intHigh == b.intHigh &&
           a.realLow == b.realLow && a.realHigh == b.realHigh && std::strcmp(a.text, b.text) == 0;
}

// Narrows by conversion and does not saturate: 65535 is stored as -1 and 40000 as -25536.
// rangeMatch turns such values back into their unsigned form, so dky and dka limits above 32767
// survive the trip.
int16_t clamp16(int v) {
    return static_cast<int16_t>(v);
}

// A missing pattern or a count of 0 or less gives an empty pattern, and a longer one is cut to
// kSignaturePatternLimit. In::common refuses more values than that on loading, so both places must
// use the same limit.
std::vector<double> patternOf(int count, const double* pattern) {
    std::vector<double> p;
    if (count <= 0 || !pattern) return p;
    count = std::min(count, kSignaturePatternLimit);
    p.assign(pattern, pattern + count);
    return p;
}

// Places a new entry of `list` by index and modify (see database.h); answers its index from 1, or -1.
template <class Entry>
int place(SignatureStore& st, SignatureSlot& s, std::vector<Entry>& list, int kind, Entry entry, int index,
          int modify, const SignatureCondition* condition) {
    // From here on a kind of 0 in c means that the caller gave no condition.
    SignatureCondition c = copyCondition(condition);
    entry.part = currentPart(s);
    // A replacement stays at its index and takes over the old part and group. Deleting a part or
    // adding a further condition therefore still reaches it. lastKind and lastGroup stay as they
    // are, so a following modify 2 or 4 still belongs to the entry added last, not to the replaced
    // one.
    if (modify == 1) {
        if (index < 1 || index > static_cast<int>(list.size())) return -1;
        Entry& old = list[index - 1];
        entry.part = old.part;
        entry.group = old.group;
        // A replacement that gives no condition, or the entry's first one (as the entry records read back
        // carry it), keeps all the entry's conditions; another condition takes their place.
        if (!c.kind || (!old.conditions.empty() && sameCondition(c, old.conditions.front())))
            entry.conditions = old.conditions;
        else
            entry.conditions.push_back(c);
        // The record's own condition field mirrors the first condition of the full list, because
        // the record is what the Return operations hand out. Every path that changes the list has
        // to keep the two in step.
        entry.e.condition = entry.conditions.empty() ? SignatureCondition{} : entry.conditions.front();
        old = std::move(entry);
        return index;
    }
    if (modify == 4) {
        // A further condition of the entry added last and of its further key ranges.
        if (s.lastKind != kind || !c.kind) return -1;
        // Ends as the index of the last entry in the group. It stays -1 when the group's entries
        // have all been deleted since they were added.
        int last = -1;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].group == s.lastGroup) {
                list[i].conditions.push_back(c);
                // Only the first condition appears in the record; for an entry that already had
                // one, the record stays unchanged.
                if (list[i].conditions.size() == 1) list[i].e.condition = c;
                last = static_cast<int>(i) + 1;
            }
        return last;
    }
    // A further key range joins the group only if the last new entry of this slot was of the same
    // kind. Otherwise modify 2 falls through to the other branch and starts a group of its own.
    if (modify == 2 && s.lastKind == kind) {
        entry.group = s.lastGroup;
        // The new range takes its conditions from the first entry left in the group, so that it is
        // bound by what modify 4 added before it.
        for (const Entry& other : list)
            if (other.group == s.lastGroup) {
                entry.conditions = other.conditions;
                break;
            }
        // A condition given along with a further key range is added to this range alone; the other
        // entries of the group don't get it.
        if (c.kind) entry.conditions.push_back(c);
    } else {
        // Group numbers come from one counter for the whole store, so new groups in different
        // slots or lists don't share a number. lastKind and lastGroup record which group a
        // following modify 2 or 4 refers to.
        entry.group = st.nextGroup++;
        if (c.kind) entry.conditions.push_back(c);
        s.lastKind = kind;
        s.lastGroup = entry.group;
    }
    entry.e.condition = entry.conditions.empty() ? SignatureCondition{} : entry.conditions.front();
    // A further key range follows its entry whatever index comes with it.
    if (modify != 2 && index >= 1 && index <= static_cast<int>(list.size())) {
        // The new entry goes in front of the one now at index. With index 2 in a list of five it
        // becomes entry 2 and the old 2 to 5 become 3 to 6. Since find takes the first match, this
        // also gives it precedence over them. An index outside the list appends instead.
        list.insert(list.begin() + (index - 1), std::move(entry));
        return index;
    }
    list.push_back(std::move(entry));
    return static_cast<int>(list.size());
}

// Builds the entry completely before taking the lock, then lets place put it into the list. The
// function is noexcept, so a failed allocation has to be caught here and becomes -1, the same
// answer as for a bad slot or index.
int addDrawing(WorkFile* ctx, int slot, int keyFrom, int keyTo, int dkyFrom, int dkyTo, int lineType,
               uint32_t colour, int size, int style, int s1, int s2, int s3, int patternCount,
               const double* pattern, int colourNumber, int index, int modify,
               const SignatureCondition* condition) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) return -1;
    try {
        DrawingkeySlotEntry n;
        n.pattern = patternOf(patternCount, pattern);
        DrawingkeyEntry& e = n.e;
        e.keyFrom = clamp16(keyFrom);
        e.keyTo = clamp16(keyTo);
        e.dkyFrom = clamp16(dkyFrom);
        e.dkyTo = clamp16(dkyTo);
        e.lineType = lineType;
        e.size = size;
        e.style = style;
        e.colour = colour;
        e.symbol[0] = clamp16(s1);
        e.symbol[1] = clamp16(s2);
        e.symbol[2] = clamp16(s3);
        e.colourNumber = colourNumber;
        // The count comes from the pattern actually kept, not from the argument, which may be
        // negative or above the limit.
        e.patternCount = static_cast<int32_t>(n.pattern.size());
        std::lock_guard lock(st->lock);
        SignatureSlot& s = st->slots[slot];
        // The kind numbers, 1 for drawing keys, 2 for area keys and 3 for symbols, keep lastKind
        // apart for the three lists. DBsignaturCountEntries uses the same numbers.
        return place(*st, s, s.drawing, 1, std::move(n), index, modify, condition);
    } catch (...) {
        return -1;
    }
}

// Works like addDrawing, but on the area list with kind 2.
int addArea(WorkFile* ctx, int slot, int keyFrom, int keyTo, int dkaFrom, int dkaTo, int lineType, uint32_t colour,
            int secondary, int hatch1, int hatch2, int flags, int s1, int s2, int s3, int patternCount,
            const double* pattern, int colourNumber, int index, int modify,
            const SignatureCondition* condition) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) return -1;
    try {
        AreakeySlotEntry n;
        n.pattern = patternOf(patternCount, pattern);
        // The colour number is kept beside the record, not in it, so DBsignaturReturnAreakeyEntry
        // doesn't hand it out and encodeSignatureSlot has to write it separately.
        n.colourNumber = colourNumber;
        AreakeyEntry& e = n.e;
        e.keyFrom = clamp16(keyFrom);
        e.keyTo = clamp16(keyTo);
        e.dkaFrom = clamp16(dkaFrom);
        e.dkaTo = clamp16(dkaTo);
        e.lineType = lineType;
        e.colour = colour;
        e.secondary = secondary;
        e.hatch1 = hatch1;
        e.hatch2 = hatch2;
        e.flags = flags;
        e.symbol[0] = clamp16(s1);
        e.symbol[1] = clamp16(s2);
        e.symbol[2] = clamp16(s3);
        e.patternCount = static_cast<int32_t>(n.pattern.size());
        std::lock_guard lock(st->lock);
        SignatureSlot& s = st->slots[slot];
        return place(*st, s, s.areas, 2, std::move(n), index, modify, condition);
    } catch (...) {
        return -1;
    }
}

// The member pointer selects the list, so one body serves both drawing and area keys. It looks the
// slot up with find, which, unlike operator[], does not make a missing slot.
template <class Entry> int deleteEntry(WorkFile* ctx, int slot, int index, std::vector<Entry> SignatureSlot::*list) {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) return ERR_ARGUMENTS;
    std::lock_guard lock(st->lock);
    auto it = st->slots.find(slot);
    if (it == st->slots.end()) return ERR_ARGUMENTS;
    auto& v = it->second.*list;
    if (index < 1 || index > static_cast<int>(v.size())) return ERR_ARGUMENTS;
    // Later entries move down by one: after deleting entry 2 of 4, the old 3 is entry 2. A caller
    // that deletes several by index should go from the highest to the lowest.
    v.erase(v.begin() + (index - 1));
    return 0;
}

// ---- Matching ----
bool keysMatch(const int16_t* keys, int count, int16_t from, int16_t to) {
    if (!keys || count <= 0) return from <= 0 && to >= 0; // an object without keys counts as key 0
    for (int i = 0; i < count; ++i)
        if (keys[i] >= from && keys[i] <= to) return true;
    return false;
}

// Compares all three as unsigned 16-bit values. Limits 0 and -1 thus mean 0 to 65535 and cover
// every value, and limits stored as 30000 and -20000 mean 30000 to 45536, so 40000 matches.
bool rangeMatch(int value, int16_t from, int16_t to) {
    auto f = static_cast<uint16_t>(from), t = static_cast<uint16_t>(to);
    auto v = static_cast<uint16_t>(value);
    return v >= f && v <= t;
}

// Reads the attribute as text and converts it as the kind asks. It must be called without the
// store's lock. A condition of kind 0 holds even without an object; any other fails when the
// object is null or the attribute can't be read.
bool conditionHolds(const DBObject* object, const SignatureCondition& c) {
    if (c.kind == 0) return true;
    if (!object) return false;
    MemText value = SYSmemMerkerMake();
    bool exists = DBreturnAttributeValue(object, c.name, &value) == 0;
    // The text is copied before the MemText is released, and the release comes before the exit for
    // a missing attribute, so both paths free it. An attribute that exists without text counts as
    // an empty string.
    std::string text = exists && value.text ? value.text : "";
    SYSmemMerkerRemove(&value);
    if (!exists) return false;
    // Kinds 1 and 3 test an inclusive range, as integer and as real, kinds 2 and 4 test equality
    // with the lower limit, and 5 compares text with its case. An unknown kind never holds.
    switch (c.kind) {
    case 1: {
        // strtol reads only the leading number: "12 m" counts as 12, and text without a number
        // counts as 0, so it falls into a range such as -1 to 1.
        long v = std::strtol(text.c_str(), nullptr, 10);
        return v >= c.intLow && v <= c.intHigh;
    }
    case 2:
        return std::strtol(text.c_str(), nullptr, 10) == c.intLow;
    case 3: {
        double v = std::strtod(text.c_str(), nullptr);
        return v >= c.realLow && v <= c.realHigh;
    }
    case 4:
        return std::strtod(text.c_str(), nullptr) == c.realLow;
    case 5:
        return text == c.text;
    default:
        return false;
    }
}

// Carries its own copy of the conditions, so they can be tested after the lock is gone, even if
// the entry has been changed or deleted by then.
struct Candidate {
    int index;
    std::vector<SignatureCondition> conditions;
};

// The candidates of a slot list whose keys and value range match, in order, with their conditions.
template <class Entry, class Range>
std::vector<Candidate> candidates(SignatureStore* st, int slot, std::vector<Entry> SignatureSlot::*list,
                                  const int16_t* keys, int count, int value, Range range, bool withConditions) {
    std::vector<Candidate> out;
    std::lock_guard lock(st->lock);
    // A slot that was never made has no candidates; the search doesn't create it.
    auto it = st->slots.find(slot);
    if (it == st->slots.end()) return out;
    const auto& v = it->second.*list;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const Entry& e = v[i];
        if (!keysMatch(keys, count, e.e.keyFrom, e.e.keyTo) || !range(e.e, value)) continue;
        // When no object is given the conditions can't be tested, so a conditional entry is passed
        // over instead of being taken as a match.
        if (!e.conditions.empty() && !withConditions) continue;
        out.push_back({static_cast<int>(i) + 1, e.conditions});
        if (e.conditions.empty()) break; // nothing after it can come first
    }
    return out;
}

// Searches in two steps: candidates copies what may match under the lock, then the conditions are
// tested here without it. List order is precedence, and the first candidate whose conditions all
// hold wins. The answer is the index it had when the list was copied, or 0 if nothing matches, the
// arguments are bad or an exception occurs.
template <class Entry, class Range>
int find(WorkFile* ctx, int slot, std::vector<Entry> SignatureSlot::*list, const int16_t* keys, int count,
         const DBObject* object, bool withObject, int value, Range range) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) return 0;
    try {
        // candidates has released the lock by the time it returns, and the returned vector lives
        // until the loop ends. conditionHolds can therefore read attributes here.
        for (const Candidate& c : candidates(st, slot, list, keys, count, value, range, withObject)) {
            bool holds = true;
            for (const SignatureCondition& cond : c.conditions)
                if (!conditionHolds(object, cond)) {
                    holds = false;
                    break;
                }
            if (holds) return c.index;
        }
    } catch (...) {
    }
    return 0;
}

// Copies the object's keys and answers false if it isn't an ObjectRec. An object with no keys
// still answers true, and keysMatch then treats it as key 0.
bool objectKeys(const DBObject* object, std::vector<int16_t>& keys) {
    auto* o = as<ObjectRec>(object, PT_OBJECT);
    if (!o) return false;
    keys.assign(o->keys.begin(), o->keys.end());
    return true;
}

auto dkyRange = [](const DrawingkeyEntry& e, int v) { return rangeMatch(v, e.dkyFrom, e.dkyTo); };
auto dkaRange = [](const AreakeyEntry& e, int v) { return rangeMatch(v, e.dkaFrom, e.dkaTo); };
// Symbol ranges are compared as signed integers, unlike the dky and dka ranges, so limits 0 and -1
// match nothing here.
auto symRange = [](const SymbolEntry& e, int v) { return v >= e.symbolFrom && v <= e.symbolTo; };

// ---- Encoding of a slot for the work file ----
struct Out {
    std::string b;
    // Appends the raw bytes of the value, so T must be trivially copyable. The saved form follows
    // the memory layout of the record types: changing a field of one of them changes the slot
    // format.
    template <class T> void put(T v) { b.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void text(const std::string& s) {
        put<uint32_t>(static_cast<uint32_t>(s.size()));
        b += s;
    }
    // In::common reads these fields back in exactly this order; change the two together.
    void common(const SignatureCommon& c) {
        put<int32_t>(c.part);
        put<uint32_t>(static_cast<uint32_t>(c.conditions.size()));
        for (const auto& k : c.conditions) put(k);
        put<uint32_t>(static_cast<uint32_t>(c.pattern.size()));
        for (double d : c.pattern) put(d);
    }
};

// A reader over bytes it doesn't own, so the string must outlive it. Once ok is false it stays
// false and further reads give zero values, which lets callers read several fields before they
// test it. The position never passes the end, so b.size() - at can't wrap.
struct In {
    const std::string& b;
    std::size_t at = 0;
    bool ok = true;
    template <class T> T get() {
        T v{};
        if (!ok || b.size() - at < sizeof v) {
            ok = false;
            return v;
        }
        std::memcpy(&v, b.data() + at, sizeof v);
        at += sizeof v;
        return v;
    }
    // Checks the length against the bytes left before copying, and moves the position only on
    // success.
    std::string text() {
        auto n = get<uint32_t>();
        if (!ok || b.size() - at < n) {
            ok = false;
            return {};
        }
        std::string s = b.substr(at, n);
        at += n;
        return s;
    }
    // A count that the rest of the bytes can hold, each item at least `size` bytes.
    uint32_t count(std::size_t size) {
        // With 40 bytes left and items of 8 bytes, 5 is accepted and 6 clears ok. Dividing avoids
        // the overflow that n * size could have, and a corrupt count is refused before a loop
        // starts to fill a list.
        auto n = get<uint32_t>();
        if (ok && n > (b.size() - at) / size) ok = false;
        return ok ? n : 0;
    }
    void common(SignatureCommon& c) {
        c.part = get<int32_t>();
        uint32_t n = count(sizeof(SignatureCondition));
        for (uint32_t i = 0; i < n && ok; ++i) {
            auto k = get<SignatureCondition>();
            // The fields come straight from the saved bytes, so they are terminated here just as
            // copyCondition does for new conditions.
            k.name[sizeof k.name - 1] = 0;
            k.text[sizeof k.text - 1] = 0;
            c.conditions.push_back(k);
        }
        n = count(sizeof(double));
        if (n > static_cast<uint32_t>(kSignaturePatternLimit)) ok = false;
        for (uint32_t i = 0; i < n && ok; ++i) c.pattern.push_back(get<double>());
    }
};

// Written first in each encoded slot; decodeSignatureSlot refuses any other number. A change to
// the order or layout of the fields needs a new one.
constexpr uint32_t kSlotFormat = 1;

} // namespace

namespace tervalo::core::db {

// Writes the names, the references and then the three lists, each with its count in front.
// decodeSignatureSlot must read the same sequence. lastKind and lastGroup are not saved.
std::string encodeSignatureSlot(const SignatureSlot& s) {
    Out o;
    o.put(kSlotFormat);
    o.text(s.tableName);
    o.text(s.slotName);
    o.put<uint32_t>(static_cast<uint32_t>(s.references.size()));
    for (const auto& r : s.references) o.text(r);
    // Groups are saved as the group numbers they have; a loaded slot starts new groups above them.
    o.put<uint32_t>(static_cast<uint32_t>(s.drawing.size()));
    for (const auto& e : s.drawing) {
        o.common(e);
        o.put<int32_t>(e.group);
        o.put(e.e);
    }
    o.put<uint32_t>(static_cast<uint32_t>(s.areas.size()));
    for (const auto& e : s.areas) {
        o.common(e);
        o.put<int32_t>(e.group);
        o.put(e.e);
        o.put<int32_t>(e.colourNumber);
    }
    o.put<uint32_t>(static_cast<uint32_t>(s.symbols.size()));
    for (const auto& e : s.symbols) {
        o.common(e);
        o.put<int32_t>(e.group);
        o.put(e.e);
        // The full symbol list is written after the record, because the record itself holds at
        // most the first 16 values.
        o.put<uint32_t>(static_cast<uint32_t>(e.list.size()));
        for (int16_t v : e.list) o.put(v);
    }
    return o.b;
}

// Answers true only if every field could be read and no bytes are left over. A wrong format number
// leaves s untouched, but a later failure leaves it partly filled, so the caller must not use it
// after false.
bool decodeSignatureSlot(const std::string& bytes, SignatureSlot& s) {
    In in{bytes};
    if (in.get<uint32_t>() != kSlotFormat) return false;
    s = SignatureSlot{};
    s.tableName = in.text();
    s.slotName = in.text();
    // Each reference takes at least the 4 bytes of its length, which is the smallest size count
    // can assume. The entry lists below use the size of their record as the lower bound in the
    // same way.
    uint32_t n = in.count(4);
    for (uint32_t i = 0; i < n && in.ok; ++i) s.references.push_back(in.text());
    n = in.count(sizeof(DrawingkeyEntry));
    for (uint32_t i = 0; i < n && in.ok; ++i) {
        DrawingkeySlotEntry e;
        in.common(e);
        e.group = in.get<int32_t>();
        e.e = in.get<DrawingkeyEntry>();
        // Set from the values actually read, so the record agrees with the pattern even if the
        // saved count differs.
        e.e.patternCount = static_cast<int32_t>(e.pattern.size());
        s.drawing.push_back(std::move(e));
    }
    n = in.count(sizeof(AreakeyEntry));
    for (uint32_t i = 0; i < n && in.ok; ++i) {
        AreakeySlotEntry e;
        in.common(e);
        e.group = in.get<int32_t>();
        e.e = in.get<AreakeyEntry>();
        e.colourNumber = in.get<int32_t>();
        e.e.patternCount = static_cast<int32_t>(e.pattern.size());
        s.areas.push_back(std::move(e));
    }
    n = in.count(sizeof(SymbolEntry));
    for (uint32_t i = 0; i < n && in.ok; ++i) {
        SymbolSlotEntry e;
        in.common(e);
        e.group = in.get<int32_t>();
        e.e = in.get<SymbolEntry>();
        uint32_t k = in.count(sizeof(int16_t));
        for (uint32_t j = 0; j < k && in.ok; ++j) e.list.push_back(in.get<int16_t>());
        s.symbols.push_back(std::move(e));
    }
    return in.ok && in.at == bytes.size();
}

} // namespace tervalo::core::db

// Passes no condition. With modify 1 this keeps the conditions the entry already has; with modify
// 4 it answers -1, as there is nothing to add.
int DBsignaturAddDrawingkeyEntry(WorkFile* ctx, int slot, int keyFrom, int keyTo, int dkyFrom, int dkyTo,
                                 int lineType, uint32_t colour, int size, int style, int symbol1, int symbol2,
                                 int symbol3, int patternCount, const double* pattern, int colourNumber, int index,
                                 int modify) noexcept {
    return addDrawing(ctx, slot, keyFrom, keyTo, dkyFrom, dkyTo, lineType, colour, size, style, symbol1, symbol2,
                      symbol3, patternCount, pattern, colourNumber, index, modify, nullptr);
}

// The same addition with a condition, which place copies; null behaves like the form without one.
int DBsignaturAddDrawingkeyEntryEx(WorkFile* ctx, int slot, int keyFrom, int keyTo, int dkyFrom, int dkyTo,
                                   int lineType, uint32_t colour, int size, int style, int symbol1, int symbol2,
                                   int symbol3, int patternCount, const double* pattern, int colourNumber,
                                   int index, int modify, const SignatureCondition* condition) noexcept {
    return addDrawing(ctx, slot, keyFrom, keyTo, dkyFrom, dkyTo, lineType, colour, size, style, symbol1, symbol2,
                      symbol3, patternCount, pattern, colourNumber, index, modify, condition);
}

// Adds an area key without a condition; index and modify work as for drawing keys.
int DBsignaturAddAreakeyEntry(WorkFile* ctx, int slot, int keyFrom, int keyTo, int dkaFrom, int dkaTo, int lineType,
                              uint32_t colour, int secondary, int hatch1, int hatch2, int flags, int symbol1,
                              int symbol2, int symbol3, int patternCount, const double* pattern, int colourNumber,
                              int index, int modify) noexcept {
    return addArea(ctx, slot, keyFrom, keyTo, dkaFrom, dkaTo, lineType, colour, secondary, hatch1, hatch2, flags,
                   symbol1, symbol2, symbol3, patternCount, pattern, colourNumber, index, modify, nullptr);
}

int DBsignaturAddAreakeyEntryEx(WorkFile* ctx, int slot, int keyFrom, int keyTo, int dkaFrom, int dkaTo,
                                int lineType, uint32_t colour, int secondary, int hatch1, int hatch2, int flags,
                                int symbol1, int symbol2, int symbol3, int patternCount, const double* pattern,
                                int colourNumber, int index, int modify,
                                const SignatureCondition* condition) noexcept {
    return addArea(ctx, slot, keyFrom, keyTo, dkaFrom, dkaTo, lineType, colour, secondary, hatch1, hatch2, flags,
                   symbol1, symbol2, symbol3, patternCount, pattern, colourNumber, index, modify, condition);
}

// Symbol entries take no index or modify: the unnamed argument is ignored, and each entry is
// appended in a group of its own.
int DBsignaturAddSymbolEntry(WorkFile* ctx, int slot, int keyFrom, int keyTo, int symbolFrom, int symbolTo,
                             int flags, int target, int count, const int16_t* list, int,
                             const SignatureCondition* condition) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) return -1;
    try {
        SymbolSlotEntry n;
        // Keeps at most 1000 values; a null list or a count of 0 or less leaves it empty.
        if (list && count > 0) n.list.assign(list, list + std::min(count, 1000));
        SymbolEntry& e = n.e;
        e.keyFrom = clamp16(keyFrom);
        e.keyTo = clamp16(keyTo);
        e.symbolFrom = clamp16(symbolFrom);
        e.symbolTo = clamp16(symbolTo);
        e.flags = flags;
        e.target = target;
        // The record shows no more than the first 16 values while the slot entry keeps them all: a
        // list of 20 gives a count of 16 here and 20 values in n.list.
        e.count = static_cast<int32_t>(std::min<std::size_t>(n.list.size(), 16));
        for (int i = 0; i < e.count; ++i) e.list[i] = n.list[i];
        std::lock_guard lock(st->lock);
        SignatureSlot& s = st->slots[slot];
        return place(*st, s, s.symbols, 3, std::move(n), -1, 0, condition);
    } catch (...) {
        return -1;
    }
}

// Answers 0 when the entry exists and 1 otherwise; both outputs are optional. To get a whole
// pattern, call once with a null pattern to learn its length, then again with a buffer and its
// size in patternLength.
int DBsignaturReturnDrawingkeyEntry(WorkFile* ctx, int slot, int index, DrawingkeyEntry* entry, int* patternLength,
                                    double* pattern) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) return 1;
    std::lock_guard lock(st->lock);
    auto it = st->slots.find(slot);
    if (it == st->slots.end() || index < 1 || index > static_cast<int>(it->second.drawing.size())) return 1;
    const auto& e = it->second.drawing[index - 1];
    if (entry) *entry = e.e;
    if (patternLength) {
        // On entry patternLength is the room in the buffer, on return the number of values copied.
        // With 6 values and room for 4, four are copied and 4 is answered, so a short buffer does
        // not reveal the full length. A negative room counts as 0.
        int n = std::min<int>(static_cast<int>(e.pattern.size()), pattern ? std::max(0, *patternLength) : 0);
        for (int i = 0; i < n; ++i) pattern[i] = e.pattern[i];
        *patternLength = pattern ? n : static_cast<int>(e.pattern.size());
    }
    return 0;
}

// Follows the same rules for patternLength and pattern as the drawing-key form.
int DBsignaturReturnAreakeyEntry(WorkFile* ctx, int slot, int index, AreakeyEntry* entry, int* patternLength,
                                 double* pattern) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) return 1;
    std::lock_guard lock(st->lock);
    auto it = st->slots.find(slot);
    if (it == st->slots.end() || index < 1 || index > static_cast<int>(it->second.areas.size())) return 1;
    const auto& e = it->second.areas[index - 1];
    if (entry) *entry = e.e;
    if (patternLength) {
        int n = std::min<int>(static_cast<int>(e.pattern.size()), pattern ? std::max(0, *patternLength) : 0);
        for (int i = 0; i < n; ++i) pattern[i] = e.pattern[i];
        *patternLength = pattern ? n : static_cast<int>(e.pattern.size());
    }
    return 0;
}

// Gives only the record, and so no more than 16 values of the symbol list.
int DBsignaturReturnSymbolEntry(WorkFile* ctx, int slot, int index, SymbolEntry* entry) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) return 1;
    std::lock_guard lock(st->lock);
    auto it = st->slots.find(slot);
    if (it == st->slots.end() || index < 1 || index > static_cast<int>(it->second.symbols.size())) return 1;
    if (entry) *entry = it->second.symbols[index - 1].e;
    return 0;
}

// Answers 0 alike for an empty list, a slot not yet made and an unknown kind. The count is also
// the highest valid index.
int DBsignaturCountEntries(WorkFile* ctx, int slot, int kind) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) return 0;
    std::lock_guard lock(st->lock);
    auto it = st->slots.find(slot);
    if (it == st->slots.end()) return 0;
    switch (kind) {
    case 1:
        return static_cast<int>(it->second.drawing.size());
    case 2:
        return static_cast<int>(it->second.areas.size());
    case 3:
        return static_cast<int>(it->second.symbols.size());
    default:
        return 0;
    }
}

int DBsignaturDeleteDrawingkeyEntry(WorkFile* ctx, int slot, int index) noexcept {
    return deleteEntry(ctx, slot, index, &SignatureSlot::drawing);
}

int DBsignaturDeleteAreakeyEntry(WorkFile* ctx, int slot, int index) noexcept {
    return deleteEntry(ctx, slot, index, &SignatureSlot::areas);
}

// Removes the entries but keeps the slot with its table name, slot name and references. A slot
// that doesn't exist counts as already empty.
int DBsignaturDeleteTable(WorkFile* ctx, int slot) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) return ERR_ARGUMENTS;
    std::lock_guard lock(st->lock);
    auto it = st->slots.find(slot);
    if (it == st->slots.end()) return 0;
    it->second.drawing.clear();
    it->second.areas.clear();
    it->second.symbols.clear();
    // Forgets the last entry, so a following modify 4 is refused and a modify 2 starts a new
    // group.
    it->second.lastKind = 0;
    return 0;
}

// Changes only the entries. The table name list stays as it is, so the caller also has to take the
// name out through DBsignaturSetTableName to keep names and parts aligned.
int DBsignaturDeleteTablePart(WorkFile* ctx, int slot, int position) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot) || position < 0) return ERR_ARGUMENTS;
    std::lock_guard lock(st->lock);
    auto it = st->slots.find(slot);
    if (it == st->slots.end()) return 0;
    auto drop = [position](auto& list) {
        // Erasing comes before the renumbering. With parts 0, 1 and 2 and position 1, part 1 goes
        // first and 2 then becomes 1; the other way round, the moved entries would be erased as
        // well.
        std::erase_if(list, [position](const auto& e) { return e.part == position; });
        for (auto& e : list)
            if (e.part > position) --e.part;
    };
    drop(it->second.drawing);
    drop(it->second.areas);
    drop(it->second.symbols);
    it->second.lastKind = 0;
    return 0;
}

// Replaces the three lists of the target and leaves its names and references alone. A source slot
// that was never made empties the target.
int DBsignaturCopyEntries(WorkFile* ctx, int from, int to) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(from) || !slotValid(to)) return ERR_ARGUMENTS;
    if (from == to) return 0;
    try {
        std::lock_guard lock(st->lock);
        // The source is copied in full before the target is touched, so if memory runs out the
        // target still has its old entries. The lists can then be moved out of the copy without
        // changing the source slot.
        SignatureSlot source;
        if (auto it = st->slots.find(from); it != st->slots.end()) source = it->second;
        SignatureSlot& target = st->slots[to];
        target.drawing = std::move(source.drawing);
        target.areas = std::move(source.areas);
        target.symbols = std::move(source.symbols);
        // Further key ranges and conditions follow an entry added to this slot, not a copied one.
        target.lastKind = 0;
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

// Always answers the full length of the name, also when the buffer is null or too small. With size
// 5 the name "roads" is written as "road" and the answer is 5, so an answer of size or more means
// it was cut.
int DBsignaturGetTableName(WorkFile* ctx, int slot, BufferArg buffer, int size) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) {
        if (buffer.p && size != 0) buffer.p[0] = 0;
        return 0;
    }
    std::string name;
    {
        // The lock covers only the copy of the name; the caller's buffer is written after it is
        // released.
        std::lock_guard lock(st->lock);
        auto it = st->slots.find(slot);
        if (it != st->slots.end()) name = it->second.tableName;
    }
    if (!buffer.p) return static_cast<int>(name.size());
    // A negative size means that the caller gives no limit, so the buffer must have room for the
    // whole name and its terminator.
    std::size_t room = size < 0 ? CORE_UNSIZED_BUFFER : static_cast<std::size_t>(size);
    if (room == 0) return static_cast<int>(name.size());
    std::size_t n = std::min(name.size(), room - 1);
    std::memcpy(buffer.p, name.data(), n);
    buffer.p[n] = 0;
    return static_cast<int>(name.size());
}

// Set the names before adding the entries of a table: place takes an entry's part from the list as
// it stands at that moment, and entries already there are not renumbered here.
int DBsignaturSetTableName(WorkFile* ctx, int slot, const char* names) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st || !slotValid(slot)) return ERR_ARGUMENTS;
    try {
        std::lock_guard lock(st->lock);
        st->slots[slot].tableName = names ? names : "";
        return 0;
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

namespace {

// Empty names are dropped and blanks are kept: "a,,b," gives "a" and "b". The terminator is
// handled like a comma, so that the last name is stored before the loop ends.
std::vector<std::string> splitList(const char* text) {
    std::vector<std::string> out;
    if (!text) return out;
    std::string cur;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == 0) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    return out;
}

std::string joinList(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) {
        if (!s.empty()) s += ',';
        s += x;
    }
    return s;
}

// room includes the terminator, so at most room - 1 characters are copied. Nothing is written when
// there is no room at all.
void copyOut(const std::string& s, char* text, intptr_t room) {
    if (!text || room <= 0) return;
    std::size_t n = std::min(s.size(), static_cast<std::size_t>(room) - 1);
    std::memcpy(text, s.data(), n);
    text[n] = 0;
}

// Compares without regard to case and skips unnamed slots, so an empty name finds nothing. The
// caller must hold the store's lock.
int slotOfName(SignatureStore& st, const char* name) {
    for (auto& [n, s] : st.slots)
        if (!s.slotName.empty() && SYSstrcasecmp(s.slotName.c_str(), name) == 0) return n;
    return -1;
}

// Accepts text only if all of it after leading blanks is a number in the slot range: "12" passes,
// "12a" and "-1" don't. A number too large for long fails the range test as well. value is set
// only on success.
bool numberText(const char* text, int& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (*end || v < 0 || v >= kSignatureSlots) return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

// The meaning of text and extra depends on the operation: 2 and 6 write to text with extra as its
// size, while 8, 9 and 11 take extra as a pointer to an int for the answer. The lock is held for
// the whole call, so finding a free slot and naming it in operation 8 can't be split by another
// thread.
int DBsignaturReference(WorkFile* ctx, int slot, int operation, char* text, intptr_t extra) noexcept {
    SignatureStore* st = storeOf(ctx);
    if (!st) return ERR_NO_WORKFILE;
    try {
        std::lock_guard lock(st->lock);
        bool slotOk = slotValid(slot);
        switch (operation) {
        case 1:
            if (!slotOk) return ERR_ARGUMENTS;
            st->slots[slot].references = splitList(text);
            return 0;
        // A missing slot gives an empty text. With an invalid slot number the text is emptied too,
        // and the error is answered after that.
        case 2: {
            auto it = st->slots.find(slot);
            copyOut(it == st->slots.end() ? "" : joinList(it->second.references), text, extra);
            return slotOk ? 0 : ERR_ARGUMENTS;
        }
        // Operation 3 adds the name at the end and 10 puts it first. A name already there,
        // whatever its case, stays where it is and counts as success, so 10 does not move it to
        // the front.
        case 3:
        case 10: {
            if (!slotOk || !text || !*text) return ERR_ARGUMENTS;
            auto& refs = st->slots[slot].references;
            for (const auto& r : refs)
                if (SYSstrcasecmp(r.c_str(), text) == 0) return 0;
            if (operation == 3)
                refs.push_back(text);
            else
                refs.insert(refs.begin(), text);
            return 0;
        }
        // A name that isn't in the list is no error.
        case 4: {
            if (!slotOk || !text) return ERR_ARGUMENTS;
            auto& refs = st->slots[slot].references;
            std::erase_if(refs, [text](const std::string& r) { return SYSstrcasecmp(r.c_str(), text) == 0; });
            return 0;
        }
        case 5:
            if (!slotOk) return ERR_ARGUMENTS;
            st->slots[slot].slotName = text ? text : "";
            return 0;
        case 6: {
            auto it = st->slots.find(slot);
            copyOut(it == st->slots.end() ? "" : it->second.slotName, text, extra);
            return slotOk ? 0 : ERR_ARGUMENTS;
        }
        // Finds the slot by the name in text, not by the slot argument, and removes it with its
        // entries and references.
        case 7: {
            int n = text ? slotOfName(*st, text) : -1;
            if (n < 0) return ERR_ARGUMENTS;
            st->slots.erase(n);
            return 0;
        }
        // Operation 9 only looks a slot up, while 8 also makes one for an unknown name.
        case 8:
        case 9: {
            int* out = reinterpret_cast<int*>(extra);
            if (!out || !text || !*text) return ERR_ARGUMENTS;
            int n;
            // A number in the slot range is taken as the slot itself before names are searched, so
            // a slot named "12" can't be reached by that name here. The slot need not exist.
            if (numberText(text, n)) {
                *out = n;
                return 0;
            }
            n = slotOfName(*st, text);
            if (n < 0 && operation == 8) {
                // Takes the lowest slot from kSignatureFirstNamedSlot on that is missing or empty.
                // Slots below that are never given out this way.
                for (int k = kSignatureFirstNamedSlot; k < kSignatureSlots; ++k) {
                    auto it = st->slots.find(k);
                    if (it == st->slots.end() || it->second.empty()) {
                        st->slots[k].slotName = text;
                        n = k;
                        break;
                    }
                }
                if (n < 0) return ERR_ARGUMENTS; // every named slot is taken
            }
            *out = n < 0 ? 0 : n;
            // When operation 9 finds nothing, the answer is set to 0 along with the error. As 0 is
            // also a valid slot, the caller has to check the return value.
            return n < 0 ? ERR_ARGUMENTS : 0;
        }
        // Slots can exist without content, since several operations make one on access, so the
        // size of the map would count too many.
        case 11: {
            int* out = reinterpret_cast<int*>(extra);
            if (!out) return ERR_ARGUMENTS;
            int count = 0;
            for (auto& [n, s] : st->slots)
                if (!s.empty()) ++count;
            *out = count;
            return 0;
        }
        // Drops the slots but leaves the group counter running, so later groups get new numbers.
        case 12:
            st->slots.clear();
            return 0;
        default:
            return ERR_ARGUMENTS;
        }
    } catch (...) {
        return ERR_OUT_OF_MEMORY;
    }
}

// With keys alone there is no object to test conditions on, so only entries without conditions can
// match.
int DBsignaturFindDrawingkeyEntry(WorkFile* ctx, const int16_t* keys, int count, int dky, int slot) noexcept {
    return find(ctx, slot, &SignatureSlot::drawing, keys, count, nullptr, false, dky, dkyRange);
}

// Tests conditions as well, so it may answer a different entry than the form with keys does for
// the same keys. Answers 0 if the object's keys can't be read.
int DBsignaturFindDrawingkeyEntry(WorkFile* ctx, const DBObject* object, int dky, int slot) noexcept {
    std::vector<int16_t> keys;
    if (!objectKeys(object, keys)) return 0;
    return find(ctx, slot, &SignatureSlot::drawing, keys.data(), static_cast<int>(keys.size()), object, true, dky,
                dkyRange);
}

int DBsignaturFindAreakeyEntry(WorkFile* ctx, const int16_t* keys, int count, int dka, int slot) noexcept {
    return find(ctx, slot, &SignatureSlot::areas, keys, count, nullptr, false, dka, dkaRange);
}

// Searches the area keys with the object's own keys and conditions; an earlier conditional entry
// wins over a later one without conditions only if its conditions hold.
int DBsignaturFindAreakeyEntry(WorkFile* ctx, const DBObject* object, int dka, int slot) noexcept {
    std::vector<int16_t> keys;
    if (!objectKeys(object, keys)) return 0;
    return find(ctx, slot, &SignatureSlot::areas, keys.data(), static_cast<int>(keys.size()), object, true, dka,
                dkaRange);
}

int DBsignaturFindSymbolEntry(WorkFile* ctx, const int16_t* keys, int count, int symbol, int slot) noexcept {
    return find(ctx, slot, &SignatureSlot::symbols, keys, count, nullptr, false, symbol, symRange);
}

// The symbol is compared at full int width, so a value outside the 16-bit range matches no entry.
int DBsignaturFindSymbolEntry(WorkFile* ctx, const DBObject* object, int symbol, int slot) noexcept {
    std::vector<int16_t> keys;
    if (!objectKeys(object, keys)) return 0;
    return find(ctx, slot, &SignatureSlot::symbols, keys.data(), static_cast<int>(keys.size()), object, true,
                symbol, symRange);
}
