// Display rules of classes: the "DRA" record of a class holds, per plan type, lists of string, symbol, text,
// raster and object rules. ClassCreateDisplayRule adds or updates one rule, OptimizeDatamodel compacts the
// records, DumpAttributeRecord shows any typed record entry by entry or gives back the rules as text.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "class_model.h"
#include "display_rules.h"

using namespace classmodel;

namespace {

constexpr const char* kSection = "CLASS";
// A record starts with three 32-bit numbers: the total size at 0, the bytes marked as used at 4
// and the entry count at 8. The entries follow from 12 on.
constexpr std::size_t kHead = 12;
// An entry is a 16-bit type, a 32-bit length and a 32-bit value, packed without gaps. The value
// holds a small number itself or the offset of the entry's data from the start of the record.
constexpr std::size_t kEntry = 10;
constexpr int kMaxDepth = 16;

// The values are stored positions: list k of a plan type is entry k of its record, and k also
// picks from the three tables below. Renumbering would make existing records read as the wrong
// kind of rule.
enum RuleList { kString = 0, kSymbol = 1, kText = 2, kRaster = 3, kObject = 4 };
constexpr std::size_t kRuleSize[5] = {32, 52, 64, 24, 28};
const char* const kListName[5] = {"String", "Symbol", "Text", "Raster", "Object"};
const char* const kKindWord[5] = {"STRING", "SYMBOL", "TEXT", "RASTER", "OBJECT"};

__attribute__((format(printf, 1, 2))) std::string fmt(const char* format, ...) {
    va_list a, b;
    va_start(a, format);
    // The first vsnprintf consumes the argument list, so the second, writing pass needs its own
    // copy. A format error gives the empty text.
    va_copy(b, a);
    int n = std::vsnprintf(nullptr, 0, format, a);
    va_end(a);
    std::string s(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(s.data(), s.size() + 1, format, b);
    va_end(b);
    return s;
}

// Put together byte by byte: the number is little-endian on every machine, and its place need not
// be aligned. With entries of 10 bytes it often isn't: the first entry, at 12, has its length at
// 14.
uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint16_t get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// A rule as its bytes: 32-bit numbers and doubles at fixed places.
struct Rule {
    std::vector<unsigned char> bytes;
    explicit Rule(std::size_t size) : bytes(size, 0) {}
    int i(std::size_t at) const { return static_cast<int32_t>(get32(bytes.data() + at)); }
    void setI(std::size_t at, int v) { put32(bytes.data() + at, static_cast<uint32_t>(v)); }
    // Copied with memcpy because doubles lie at places such as 28, 36 and 44, which are not
    // multiples of 8. Unlike the 32-bit numbers they are kept in the byte order of the machine.
    double d(std::size_t at) const {
        double v;
        std::memcpy(&v, bytes.data() + at, sizeof v);
        return v;
    }
    void setD(std::size_t at, double v) { std::memcpy(bytes.data() + at, &v, sizeof v); }
};

// Field places of the five rule records.
namespace S {
constexpr std::size_t DKY = 0, DKA = 4, From = 8, To = 12, Key = 16, NewDKY = 20, NewDKA = 24, Prio = 28;
}
namespace Y {
constexpr std::size_t SYM = 0, From = 4, To = 8, Key = 12, DKY = 16, DKA = 20, Nr = 24, ScaleMode = 28,
                      Angle = 36, AngleMode = 44, Prio = 48;
}
namespace T {
constexpr std::size_t DKY = 0, DKA = 4, FONT = 8, From = 12, To = 16, Key = 20, NewDKY = 24, NewDKA = 28,
                      NewFONT = 32, ScaleMode = 36, Angle = 44, AngleMode = 52, Prio = 56, Idx = 60;
}
namespace R {
// The record order is not the order of the command, which gives the scale range and the priority
// first; ruleNumbers and ClassCreateDisplayRule both translate between the two.
constexpr std::size_t DKY = 0, NewDKY = 4, Key = 8, From = 12, To = 16, Prio = 20;
}
namespace O {
constexpr std::size_t Key = 0, Value = 4, DestSig = 8, From = 12, To = 16, Prio = 20, ScaleFactor = 24;
}

// The entry i of a (sub)record whose count lies at `countAt` (the top level: count at 8, entries at 12).
std::size_t entryAt(std::size_t countAt, std::size_t i) {
    // At the top level, entry 3 lies at 12 + 30 = 42; in a subrecord whose count is at 200, entry
    // 2 lies at 204 + 20 = 224. No entry can lie at 0, which openList uses to report failure.
    return (countAt == 8 ? kHead : countAt + 4) + kEntry * i;
}

// The record and the element it came from, released together.
struct RuleRecord {
    // Not owned; the destructor frees the data block alone. An object of this type must not be
    // copied, or the block would be freed twice.
    DBInfo* element = nullptr;
    unsigned char* data = nullptr;
    ~RuleRecord() { Free(data); }
    uint32_t total() const { return get32(data); }
    // Grows; false when the core refuses (the record is then unchanged).
    bool minsize(std::size_t entryPos, std::size_t size) {
        // Position 0 stands for the record itself, anything else for the entry to be given room.
        // On success the block pointer is replaced and positions worked out earlier may be stale;
        // on null the old block stays in place and owned.
        auto* grown = SYSattributRecordMinsize(reinterpret_cast<AttributeRecord*>(data),
                                               entryPos ? data + entryPos : data, size);
        if (!grown) return false;
        data = reinterpret_cast<unsigned char*>(grown);
        return true;
    }
    uint16_t type(std::size_t e) const { return get16(data + e); }
    uint32_t length(std::size_t e) const { return get32(data + e + 2); }
    uint32_t value(std::size_t e) const { return get32(data + e + 6); }
    // Length and value are cleared too, so this is for entries of type 0; a filled entry would
    // lose its link to its data.
    void setRecordType(std::size_t e, uint16_t t) {
        put16(data + e, t);
        put32(data + e + 2, 0);
        put32(data + e + 6, 0);
    }
    void writeBack() { DBchangeInfoElement(element, data, static_cast<int>(total()), 8); }
};

// Opens the rule list of a plan type, making room for it: answers the list entry's position, or 0.
std::size_t openList(RuleRecord& r, int planType, int list) {
    // The way down is top entry 3, then the entry of the plan type, then the entry of the list;
    // the first two are records of type 8. Room for four top entries is asked for because entry 3
    // is the fourth.
    if (!r.minsize(0, 4)) return 0;
    std::size_t e3 = entryAt(8, 3);
    if (r.type(e3) == 0) r.setRecordType(e3, 8);
    // An entry already used for another type is left alone and the call fails, so that foreign
    // data is not overwritten.
    if (r.type(e3) != 8) return 0;
    if (!r.minsize(e3, static_cast<std::size_t>(planType) + 1)) return 0;
    std::size_t ep = entryAt(r.value(e3), static_cast<std::size_t>(planType));
    if (r.type(ep) == 0) r.setRecordType(ep, 8);
    if (r.type(ep) != 8) return 0;
    // Object rules are list 4 and need a fifth entry; for the other kinds four are enough.
    if (!r.minsize(ep, list == kObject ? 5 : 4)) return 0;
    // Looked up again from the top, since making room may have moved the subrecords and changed
    // their offsets.
    ep = entryAt(r.value(entryAt(8, 3)), static_cast<std::size_t>(planType));
    return entryAt(r.value(ep), static_cast<std::size_t>(list));
}

bool matches(int list, const Rule& e, const Rule& n) {
    switch (list) {
    case kString:
        // `e` is the stored rule and `n` the new one. A negative DKY or DKA in the stored rule
        // matches any new value; the scale range and the key have to be equal.
        return (e.i(S::DKY) < 0 || e.i(S::DKY) == n.i(S::DKY)) &&
               (e.i(S::DKA) < 0 || e.i(S::DKA) == n.i(S::DKA)) && e.i(S::From) == n.i(S::From) &&
               e.i(S::To) == n.i(S::To) && e.i(S::Key) == n.i(S::Key);
    case kSymbol:
        // The upper scale bound may be larger in the stored rule: stored 0-5000 also takes a new
        // rule for 0-2500, and since update leaves the bounds alone it still reads 0-5000
        // afterwards.
        return (e.i(Y::SYM) < 0 || e.i(Y::SYM) == n.i(Y::SYM)) && e.i(Y::From) == n.i(Y::From) &&
               e.i(Y::To) >= n.i(Y::To) && e.i(Y::Key) == n.i(Y::Key);
    case kText:
        // Here the wildcard is in the new rule: a From or To of -1 matches every stored bound,
        // which lets one command change a text rule in all its scale ranges.
        return e.i(T::DKY) == n.i(T::DKY) && e.i(T::DKA) == n.i(T::DKA) && e.i(T::Key) == n.i(T::Key) &&
               (e.i(T::From) == n.i(T::From) || n.i(T::From) == -1) &&
               (e.i(T::To) == n.i(T::To) || n.i(T::To) == -1);
    case kRaster:
        // DKY is not compared for a raster rule, and neither is DestSig for an object rule below;
        // update and overwrite both keep the stored value of these two.
        return e.i(R::From) == n.i(R::From) && e.i(R::To) == n.i(R::To) && e.i(R::Key) == n.i(R::Key);
    default:
        return e.i(O::From) == n.i(O::From) && e.i(O::To) == n.i(O::To) && e.i(O::Key) == n.i(O::Key);
    }
}

void copyField(Rule& e, const Rule& n, std::size_t at, std::size_t width = 4) {
    std::memcpy(e.bytes.data() + at, n.bytes.data() + at, width);
}

// The fields a matching rule takes from the new one.
void update(int list, Rule& e, const Rule& n) {
    switch (list) {
    case kString:
        for (std::size_t at : {S::NewDKY, S::NewDKA, S::Prio})
            copyField(e, n, at);
        break;
    case kSymbol:
        for (std::size_t at : {Y::DKY, Y::DKA, Y::Nr, Y::AngleMode, Y::Prio})
            copyField(e, n, at);
        copyField(e, n, Y::ScaleMode, 8);
        copyField(e, n, Y::Angle, 8);
        break;
    case kText:
        // FONT is not compared by matches, so the stored rule takes over the new font here.
        for (std::size_t at : {T::FONT, T::NewDKY, T::NewDKA, T::NewFONT, T::AngleMode, T::Prio, T::Idx})
            copyField(e, n, at);
        copyField(e, n, T::ScaleMode, 8);
        copyField(e, n, T::Angle, 8);
        break;
    case kRaster:
        for (std::size_t at : {R::NewDKY, R::Prio})
            copyField(e, n, at);
        break;
    default:
        for (std::size_t at : {O::Value, O::ScaleFactor, O::Prio})
            copyField(e, n, at);
        break;
    }
}

// Overwrites a rule in place: every field, except the DKY of a raster rule and the DestSig of an object rule.
void overwrite(int list, Rule& e, const Rule& n) {
    Rule keep = e;
    e = n;
    if (list == kRaster) copyField(e, keep, R::DKY);
    if (list == kObject) copyField(e, keep, O::DestSig);
}

} // namespace

namespace classmodel {

// With an index of 0 or more the rule at that place is overwritten; otherwise matching rules are
// updated or, without a match, the rule is appended. 419 means an unknown class, or a text rule
// with an open scale bound and no match; 0 is also the answer when the record could not take the
// rule.
int cls_putRule(WorkFile* ctx, int planType, const char* className, int list,
                const std::vector<unsigned char>& rule, long index) {
    DBObject* cls = DBclassClassobjectByName(ctx, className);
    if (!cls) return 419;
    DBInfo* dra = DBinfoElementOfObjectByName(cls, "DRA");
    if (!dra) return 0;
    // The plan type is an entry number, so the record is grown to planType + 1 entries; the upper
    // limit keeps that to 10001 entries of 10 bytes, about 100 KB.
    if (planType < 0 || planType > 10000) return 0;
    InfoSettings is{};
    if (DBreturnInfoSettings(dra, &is, 2) != 0) return 0;
    RuleRecord r;
    r.element = dra;
    // The name is not needed. The value is freed by hand up to the point where it passes to `r`;
    // from then on each return frees it through the destructor.
    Free(is.name);
    // The core's growth works on blocks of its allocator; a record too short for its own head is left alone.
    if (!is.value || is.valueLength < static_cast<int>(kHead) ||
        get32(static_cast<unsigned char*>(is.value)) > static_cast<uint32_t>(is.valueLength)) {
        Free(is.value);
        return 0;
    }
    r.data = static_cast<unsigned char*>(is.value);
    // This may already have grown the record, but in memory only: without writeBack the stored
    // element keeps its old content.
    std::size_t le = openList(r, planType, list);
    if (!le) return 0;
    const std::size_t size = kRuleSize[list];
    Rule n(size);
    // The assignment also takes over the caller's length, so `rule` has to hold exactly
    // kRuleSize[list] bytes; the copies below rely on it.
    n.bytes = rule;
    // A list entry has type 2 once it holds rules and counts as empty before. The division drops
    // an incomplete rule at the end: 70 bytes of 32-byte rules count as 2.
    auto ruleCount = [&] { return r.type(le) == 2 ? r.length(le) / size : 0; };
    // This helper and storeAt capture by reference and work out the address on each call, so they
    // stay right after the block has moved and `le` has been set anew.
    auto ruleAt = [&](std::size_t k) {
        Rule e(size);
        std::memcpy(e.bytes.data(), r.data + r.value(le) + k * size, size);
        return e;
    };
    auto storeAt = [&](std::size_t k, const Rule& e) {
        std::memcpy(r.data + r.value(le) + k * size, e.bytes.data(), size);
    };

    if (index >= 0) {
        if (static_cast<std::size_t>(index) < ruleCount()) {
            Rule e = ruleAt(static_cast<std::size_t>(index));
            overwrite(list, e, n);
            storeAt(static_cast<std::size_t>(index), e);
            r.writeBack();
        }
        return 0;
    }
    // A text rule with an open scale bound can fit several stored rules, so the search goes on
    // past the first hit; for other rules it stops there.
    bool everyMatch = list == kText && (n.i(T::From) < 0 || n.i(T::To) < 0);
    bool found = false;
    for (std::size_t k = 0; k < ruleCount(); ++k) {
        Rule e = ruleAt(k);
        if (!matches(list, e, n)) continue;
        update(list, e, n);
        storeAt(k, e);
        found = true;
        if (!everyMatch) break;
    }
    if (found) {
        r.writeBack();
        return 0;
    }
    // An open bound is a wildcard for the search and no range to store, so without a match there
    // is nothing to append.
    if (list == kText && (n.i(T::From) == -1 || n.i(T::To) == -1)) return 419;
    if (r.type(le) == 0) r.setRecordType(le, 2);
    uint32_t length = r.length(le);
    // The list's place is found again after growing: the record may have moved and been laid out anew.
    std::size_t e3 = entryAt(8, 3);
    std::size_t ep = entryAt(r.value(e3), static_cast<std::size_t>(planType));
    // Room for one more rule behind the old ones: with two string rules the length is 64, 96 bytes
    // are asked for, and the new rule goes to index 2.
    if (!r.minsize(le, length + size)) return 0;
    e3 = entryAt(8, 3);
    ep = entryAt(r.value(e3), static_cast<std::size_t>(planType));
    le = entryAt(r.value(ep), static_cast<std::size_t>(list));
    storeAt(length / size, n);
    r.writeBack();
    return 0;
}

namespace {

// Walks a record the way both the dump and the rule listing read it.
struct RecordWalk {
    WorkFile* ctx = nullptr;
    const unsigned char* data = nullptr;
    uint32_t total = 0;
    // Bytes accounted for by the walk: it starts at 8 for the first two head fields, each level
    // adds 4 for its count and 10 per entry, and data blocks add their length. A flat record of
    // four entries without data comes to 52.
    int used = 0;
    // The rule listing: where its text goes and how.
    bool listing = false;
    MemText* text = nullptr;
    int form = 1;
    int filter = -1;
    std::string className;

    void out(const std::string& s) const { IOwprintf(DBgetIOpipes(ctx), "%s", s.c_str()); }
    static std::string blanks(int n) { return std::string(static_cast<std::size_t>(n > 0 ? n : 0), ' '); }
    bool inside(uint32_t offset, uint32_t length) const {
        // Written as a subtraction because offset + length could wrap in 32 bits: 0xfffffff0 +
        // 0x20 gives 0x10 and would pass a plain comparison.
        return offset <= total && length <= total - offset;
    }

    void blob(int type, uint32_t length, uint32_t offset, int indent) const {
        out(blanks(indent) +
            fmt("Blob(%d), %d Byte, Offset=%d\n", type, static_cast<int>(length), static_cast<int>(offset)));
        if (!inside(offset, length)) return;
        std::string line;
        for (uint32_t k = 0; k < length; ++k) {
            line += fmt("%02x ", data[offset + k]);
            if (k % 16 == 15 || k + 1 == length) {
                out(blanks(indent + 3) + line + "\n");
                line.clear();
            }
        }
    }

    std::string ruleLine(int list, const Rule& u) const {
        switch (list) {
        case kString:
            return fmt("DKY=%d, DKA=%d,scale=(%d-%d),Key=%d -> DKY=%d, DKA=%d, Prio=%d\n", u.i(S::DKY),
                       u.i(S::DKA), u.i(S::From), u.i(S::To), u.i(S::Key), u.i(S::NewDKY), u.i(S::NewDKA),
                       u.i(S::Prio));
        case kSymbol:
            return fmt("SYM=%d,scale=(%d-%d),Key=%d -> DKY=%d, DKA=%d, Nr=%d, scaleMode=%f, Angle=%f, "
                       "AngleMode=%d, Prio=%d\n",
                       u.i(Y::SYM), u.i(Y::From), u.i(Y::To), u.i(Y::Key), u.i(Y::DKY), u.i(Y::DKA),
                       u.i(Y::Nr), u.d(Y::ScaleMode), u.d(Y::Angle), u.i(Y::AngleMode), u.i(Y::Prio));
        case kText:
            return fmt("DKY=%d,DKA=%d,FONT=%d,scale=(%d-%d),Key=%d -> DKY=%d, DKA=%d, FONT=%d, "
                       "scaleMode=%f, Angle=%f, AngleMode=%d, Idx=%d, Prio=%d\n",
                       u.i(T::DKY), u.i(T::DKA), u.i(T::FONT), u.i(T::From), u.i(T::To), u.i(T::Key),
                       u.i(T::NewDKY), u.i(T::NewDKA), u.i(T::NewFONT), u.d(T::ScaleMode), u.d(T::Angle),
                       u.i(T::AngleMode), u.i(T::Idx), u.i(T::Prio));
        case kRaster:
            return fmt("DKY=%d, scale=(%d-%d),Key=%d -> DKY=%d, Prio=%d\n", u.i(R::DKY), u.i(R::From),
                       u.i(R::To), u.i(R::Key), u.i(R::NewDKY), u.i(R::Prio));
        default:
            return fmt("scale=(%d-%d), Key=%d -> DestSig=%d, scaleFactor=%d, Prio=%d\n", u.i(O::From),
                       u.i(O::To), u.i(O::Key), u.i(O::DestSig), u.i(O::ScaleFactor), u.i(O::Prio));
        }
    }

    // The numbers of a rule in the order ClassCreateDisplayRule takes them.
    static std::string ruleNumbers(int list, const Rule& u) {
        // The order must follow the parsing in ClassCreateDisplayRule, or a listed line given back
        // as a command would put values in the wrong fields. %f keeps six decimals, so a third
        // comes back as 0.333333.
        switch (list) {
        case kString:
            return fmt("%d %d %d %d %d %d %d %d", u.i(S::DKY), u.i(S::DKA), u.i(S::From), u.i(S::To),
                       u.i(S::Key), u.i(S::NewDKY), u.i(S::NewDKA), u.i(S::Prio));
        case kSymbol:
            return fmt("%d %d %d %d %d %d %d %f %f %d %d", u.i(Y::SYM), u.i(Y::From), u.i(Y::To), u.i(Y::Key),
                       u.i(Y::DKY), u.i(Y::DKA), u.i(Y::Nr), u.d(Y::ScaleMode), u.d(Y::Angle),
                       u.i(Y::AngleMode), u.i(Y::Prio));
        case kText:
            return fmt("%d %d %d %d %d %d %d %d %d %f %f %d %d %d", u.i(T::DKY), u.i(T::DKA), u.i(T::FONT),
                       u.i(T::From), u.i(T::To), u.i(T::Key), u.i(T::NewDKY), u.i(T::NewDKA), u.i(T::NewFONT),
                       u.d(T::ScaleMode), u.d(T::Angle), u.i(T::AngleMode), u.i(T::Prio), u.i(T::Idx));
        case kRaster:
            return fmt("%d %d %d %d %d %d", u.i(R::From), u.i(R::To), u.i(R::Prio), u.i(R::Key), u.i(R::DKY),
                       u.i(R::NewDKY));
        default:
            return fmt("%d %d %d %d %d %d %d", u.i(O::From), u.i(O::To), u.i(O::Prio), u.i(O::Key),
                       u.i(O::Value), u.i(O::DestSig), u.i(O::ScaleFactor));
        }
    }

    void listRule(int list, int planType, std::size_t index, const Rule& u) const {
        std::string numbers = ruleNumbers(list, u);
        // Forms 1 and 2 add to the text, form 2 with the rule's index, which can serve as INDEX of
        // ClassCreateDisplayRule. Other forms print complete commands at once and leave the text
        // untouched.
        if (form == 1) {
            SYSmemstrcat(text, fmt("%d %s %s\n", planType, kKindWord[list], numbers.c_str()).c_str());
        } else if (form == 2) {
            SYSmemstrcat(text, fmt("%d %s %d %s\n", planType, kKindWord[list], static_cast<int>(index),
                                   numbers.c_str())
                                   .c_str());
        } else {
            std::string type = filter < 0 ? std::to_string(planType) : "Value(modellNr)";
            out(fmt("ClassCreateDisplayRule \"%s\" %s %s %s\n", className.c_str(), type.c_str(),
                    kKindWord[list], numbers.c_str()));
        }
    }

    void ruleList(int list, uint32_t length, uint32_t offset, int planType, int indent) {
        const std::size_t size = kRuleSize[list];
        bool ok = inside(offset, length);
        if (!listing)
            out(blanks(indent) + fmt("%s Rules(%d), %d Byte, Offset=%d\n", kListName[list], 2,
                                     static_cast<int>(length), static_cast<int>(offset)));
        if (!ok) return;
        if (listing && filter >= 0 && filter != planType) return;
        // The whole rule has to fit into the length, so a rest shorter than one rule is ignored.
        for (std::size_t k = 0; (k + 1) * size <= length; ++k) {
            Rule u(size);
            std::memcpy(u.bytes.data(), data + offset + k * size, size);
            if (listing)
                listRule(list, planType, k, u);
            else
                out(blanks(indent + 3) + ruleLine(list, u));
        }
    }

    // One (sub)record: `countAt` is where its entry count lies.
    void level(std::size_t countAt, int indent, int mode, int planType, int depth) {
        if (countAt + 4 > total || depth > kMaxDepth) return;
        uint32_t count = get32(data + countAt);
        used += static_cast<int>(10 * count + 4);
        for (uint32_t i = 0; i < count; ++i) {
            std::size_t e = entryAt(countAt, i);
            // The count is taken from the record and may claim more entries than there is room
            // for; the first one reaching past the end stops the loop.
            if (e + kEntry > total) break;
            int type = get16(data + e);
            uint32_t length = get32(data + e + 2), value = get32(data + e + 6);
            std::string pad = blanks(indent);
            switch (type) {
            case 0:
                if (!listing)
                    out(pad + fmt("frei(%d), %d Byte (0x%x)\n", type, static_cast<int>(length), value));
                break;
            case 3:
            case 4:
            case 5:
            // Types 3 to 6 keep their number in the value field itself and so are expected to have
            // length 0; another length is reported along with the number. The short kinds use the
            // low 16 bits.
            case 6: {
                if (listing) break;
                std::string line;
                if (type == 3)
                    line = length == 0 ? fmt("Short(%d), %d\n", type, static_cast<int16_t>(value))
                                       : fmt("Short(%d), %d, Längenangabe falsch(0!=%d)\n", type,
                                             static_cast<int16_t>(value), static_cast<int>(length));
                else if (type == 4)
                    line = length == 0
                               ? fmt("Unsigned Short(%d), %u\n", type, static_cast<unsigned>(value & 0xffff))
                               : fmt("Unsigned Short(%d), %u, Längenangabe falsch(0!=%d)\n", type,
                                     static_cast<unsigned>(value & 0xffff), static_cast<int>(length));
                else if (type == 5)
                    line = length == 0 ? fmt("Long(%d), %d\n", type, static_cast<int32_t>(value))
                                       : fmt("Long(%d), %d, Längenangabe falsch(0!=%d)\n", type,
                                             static_cast<int32_t>(value), static_cast<int>(length));
                else
                    line = length == 0 ? fmt("Unsigned Long(%d), %d\n", type, static_cast<int32_t>(value))
                                       : fmt("ULong(%d), %d, Längenangabe falsch(0!=%d)\n", type,
                                             static_cast<int32_t>(value), static_cast<int>(length));
                out(pad + line);
                break;
            }
            case 41: {
                used += static_cast<int>(length);
                if (listing) break;
                out(pad + fmt("Long Pointer Array(%d), %d Byte, Offset=%d\n", type, static_cast<int>(length),
                              static_cast<int>(value)));
                if (!inside(value, length) || length < 12) break;
                std::string items;
                for (uint32_t k = 0; k + 12 <= length; k += 12) {
                    const unsigned char* p = data + value + k;
                    items += fmt("0x%08x%08x(PTR_%08x)", get32(p), get32(p + 4), get32(p + 8));
                }
                out(blanks(indent + 3) + items + "\n");
                break;
            }
            case 8: {
                if (!listing)
                    out(pad + fmt("Record(%d), offset=%d, len=%d\n", type, static_cast<int>(value),
                                  static_cast<int>(length)));
                if (value == 0 || length == 0) break;
                // The mode says what the entries of a level are: 1 the top of a class record, 2
                // the plan types under its entry 3, 3 the rule lists of one plan type, 0 anything
                // else. The path 3, 17, 1 thus reaches the symbol rules of plan type 17.
                int subMode = mode == 1 && i == 3 ? 2 : mode == 2 ? 3 : 0;
                if (subMode == 3 && !listing) out(pad + fmt("Planart %d\n", static_cast<int>(i)));
                level(value, indent + 3, subMode, static_cast<int>(i), depth + 1);
                break;
            }
            case 2:
                used += static_cast<int>(length);
                // Only here is a block known to hold rules; in other modes, or past entry 4, the
                // same type is treated as plain bytes.
                if (mode == 3 && i <= 4)
                    ruleList(static_cast<int>(i), length, value, planType, indent);
                else
                    blob(type, length, value, indent);
                break;
            default:
                if (!listing)
                    out(pad + fmt("unbekannt(%d), %d Byte (0x%x)\n", type, static_cast<int>(length), value));
                break;
            }
        }
    }
};

} // namespace

void cls_writeDisplayRules(WorkFile* ctx, const unsigned char* record, int mode, const char* className,
                           int filter, int form, MemText* text) {
    // `record` must have at least the 12 bytes of the head and a total no larger than its block,
    // as cls_readRecord delivers it; the range checks of the walk rest on that total. With mode 0
    // no rule list is recognised.
    RecordWalk w;
    w.ctx = ctx;
    w.data = record;
    w.total = get32(record);
    w.used = 8;
    w.listing = true;
    w.text = text;
    w.form = form;
    w.filter = filter;
    w.className = className ? className : "";
    w.level(8, 0, mode, -1, 0);
}

// Reads the "DRA" record of a class into a fresh block; false when there is none or it is too short.
bool cls_readRecord(DBInfo* info, std::vector<unsigned char>& record) {
    InfoSettings is{};
    if (DBreturnInfoSettings(info, &is, 2) != 0) return false;
    const auto* v = static_cast<const unsigned char*>(is.value);
    bool ok = v && is.valueLength >= static_cast<int>(kHead);
    if (ok) {
        record.assign(v, v + is.valueLength);
        // A record that claims more bytes than it holds is read only as far as it reaches.
        if (get32(record.data()) > record.size()) put32(record.data(), static_cast<uint32_t>(record.size()));
    }
    // Both blocks are released on success and refusal alike; the caller works on the copy in
    // `record`.
    Free(is.name);
    Free(is.value);
    return ok;
}

} // namespace classmodel

TERVALO_EXPORT CommandResult ClassCreateDisplayRule(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP") || argc < 3) {
        SYSmessageEx(ctx, kSection, 25, 1, nullptr);
        return 0;
    }
    int32_t index = -1;
    SYShasValueSwitchLong(argc, argv, "INDEX", &index);
    // Positions count from 1: 1 is the class, 2 the plan type, 3 the kind, and the numbers of the
    // rule start at 4.
    auto num = [&](int position) { return std::atoi(argv[position - 1]); };
    auto real = [&](int position) { return std::strtod(argv[position - 1], nullptr); };
    auto optional = [&](int position, int fallback) { return argc >= position ? num(position) : fallback; };
    int planType = num(2);
    const char* kind = argv[2];
    int list;
    Rule r(0);
    if (SYSstrcasecmp(kind, "STRING") == 0) {
        // Three leading arguments and the eight numbers make 11; the limits of the other kinds are
        // formed in the same way, without their optional arguments.
        if (argc < 11) return SYSmessageEx(ctx, kSection, 26, 1, nullptr), 0;
        list = kString;
        r = Rule(kRuleSize[list]);
        const std::size_t at[8] = {S::DKY, S::DKA, S::From, S::To, S::Key, S::NewDKY, S::NewDKA, S::Prio};
        for (int k = 0; k < 8; ++k)
            r.setI(at[k], num(4 + k));
    } else if (SYSstrcasecmp(kind, "SYMBOL") == 0) {
        if (argc < 14) return SYSmessageEx(ctx, kSection, 27, 1, nullptr), 0;
        list = kSymbol;
        r = Rule(kRuleSize[list]);
        const std::size_t at[7] = {Y::SYM, Y::From, Y::To, Y::Key, Y::DKY, Y::DKA, Y::Nr};
        for (int k = 0; k < 7; ++k)
            r.setI(at[k], num(4 + k));
        r.setD(Y::ScaleMode, real(11));
        r.setD(Y::Angle, real(12));
        r.setI(Y::AngleMode, num(13));
        r.setI(Y::Prio, num(14));
    } else if (SYSstrcasecmp(kind, "OBJECT") == 0) {
        if (argc < 8) return SYSmessageEx(ctx, kSection, 28, 1, nullptr), 0;
        list = kObject;
        r = Rule(kRuleSize[list]);
        r.setI(O::From, num(4));
        r.setI(O::To, num(5));
        r.setI(O::Prio, num(6));
        // The casts bring the number to 16 bits before it is stored in 32: as signed, 40000
        // becomes -25536; as unsigned in the next line, -1 becomes 65535.
        r.setI(O::Key, static_cast<int16_t>(num(7)));
        r.setI(O::Value, static_cast<uint16_t>(num(8)));
        r.setI(O::DestSig, static_cast<int16_t>(optional(9, -1)));
        r.setI(O::ScaleFactor, optional(10, 0));
    } else if (SYSstrcasecmp(kind, "TEXT") == 0) {
        if (argc < 16) return SYSmessageEx(ctx, kSection, 29, 1, nullptr), 0;
        list = kText;
        r = Rule(kRuleSize[list]);
        const std::size_t at[9] = {T::DKY, T::DKA,    T::FONT,   T::From,   T::To,
                                   T::Key, T::NewDKY, T::NewDKA, T::NewFONT};
        for (int k = 0; k < 9; ++k)
            r.setI(at[k], num(4 + k));
        r.setD(T::ScaleMode, real(13));
        r.setD(T::Angle, real(14));
        r.setI(T::AngleMode, num(15));
        r.setI(T::Prio, num(16));
        r.setI(T::Idx, optional(17, 0));
    } else if (SYSstrcasecmp(kind, "RASTER") == 0) {
        if (argc < 9) return SYSmessageEx(ctx, kSection, 30, 1, nullptr), 0;
        list = kRaster;
        r = Rule(kRuleSize[list]);
        r.setI(R::From, num(4));
        r.setI(R::To, num(5));
        r.setI(R::Prio, num(6));
        r.setI(R::Key, static_cast<int16_t>(num(7)));
        r.setI(R::DKY, static_cast<uint16_t>(num(8)));
        r.setI(R::NewDKY, static_cast<uint16_t>(num(9)));
    } else {
        return 0;
    }
    // The rules are kept per plan type in a record of that many entries: a number beyond the range would
    // store nothing, which is no success.
    if (planType < 0 || planType > 10000) {
        SYSmessageEx(ctx, kSection, 40, MSG_ERROR, nullptr, planType);
        return 1;
    }
    int result = cls_putRule(ctx, planType, argv[0], list, r.bytes, index);
    if (result != 0)
        IOwprintf(DBgetIOpipes(ctx), "ClassCreateDisplayRule: Klasse %s existiert nicht\n", argv[0]);
    return result;
}

TERVALO_EXPORT CommandResult OptimizeDatamodel(int, char**, WorkFile* ctx) {
    DBSegment* segment = DBsegmentFromID(ctx, SEG_CLASSES);
    if (!segment) return 0;
    for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p))
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
            DBInfo* dra = DBinfoElementOfObjectByName(o, "DRA");
            std::vector<unsigned char> record;
            if (!dra || !cls_readRecord(dra, record)) continue;
            // The reorganisation gets a block from Malloc, so the vector is copied into one.
            // Afterwards only the block it returns is used and freed; `block` must not be touched
            // again.
            void* block = Malloc(record.size());
            if (!block) continue;
            std::memcpy(block, record.data(), record.size());
            auto* compact = SYSattributRecordReorg(static_cast<AttributeRecord*>(block));
            DBchangeInfoElement(dra, compact, static_cast<int>(compact->totalSize), 8);
            Free(compact);
        }
    return 0;
}

TERVALO_EXPORT CommandResult DumpAttributeRecord(int argc, char** argv, WorkFile* ctx) {
    // The command answers 1 when the first argument leads to no object, and 2 when the object has
    // no such element or one too short for a record.
    if (argc < 2 || SYSstrncasecmp(argv[0], "PTR_", 4) != 0) return 1;
    DBItem* item = SYSparseObjectRef(ctx, argv[0], 0);
    if (!item) return 1;
    DBObject* object = nullptr;
    uint16_t kind = DBreturnPointerTypOf(ctx, item);
    if (kind == PT_OBJECT) object = static_cast<DBObject*>(item);
    if (!object) return 1;
    DBInfo* info = DBinfoElementOfObjectByName(object, argv[1]);
    if (!info) return 2;
    std::vector<unsigned char> record;
    if (!cls_readRecord(info, record)) return 2;
    // Entry 3 is read as display rules only for objects of the class segment; in others it is
    // shown like any other entry.
    int mode = DBidFromSegment(DBownerOfPlan(DBplanOfObject(object))) == SEG_CLASSES ? 1 : 0;
    if (!SYShasSwitch(argc, argv, "RETURN")) {
        RecordWalk w;
        w.ctx = ctx;
        w.data = record.data();
        w.total = get32(record.data());
        w.used = 8;
        IOwprintf(DBgetIOpipes(ctx), "Record, %d Byte, %d Einträge\n", static_cast<int>(w.total),
                  static_cast<int>(get32(record.data() + 8)));
        w.level(8, 3, mode, -1, 0);
        // Three sizes are compared: what the head claims in all, what the walk counted and what
        // the head marks as used. The line appears when they differ, for example with 400 bytes in
        // all and 352 counted.
        int marked = static_cast<int>(get32(record.data() + 4));
        if (w.used != static_cast<int>(w.total) || w.used != marked)
            IOwprintf(DBgetIOpipes(ctx), "%d Byte, %d verwendet, %d als Verwendet markiert\n",
                      static_cast<int>(w.total), w.used, marked);
        return 0;
    }
    int32_t filter = -1;
    SYShasValueSwitchLong(argc, argv, "PLANART", &filter);
    MemText text = SYSmemMerkerMake();
    cls_writeDisplayRules(ctx, record.data(), mode, "", static_cast<int>(filter),
                          SYShasSwitch(argc, argv, "INDEX") ? 2 : 1, &text);
    // The file is an extra copy: without MTEMP, or when it can't be opened, the text is still
    // given back as the result.
    if (SYShasSwitch(argc, argv, "FILE")) {
        if (const char* dir = std::getenv("MTEMP"); dir && *dir) {
            std::string path = std::string(dir) + "/DumpAttributeRecord.txt";
            if (FILE* f = std::fopen(path.c_str(), "w")) {
                std::fputs(text.text ? text.text : "", f);
                std::fclose(f);
            }
        }
    }
    // The buffer passes to the result, so it is not removed here as cls_dumpDisplayRules does with
    // its own.
    return CR_fromText(SYSmemDetach(&text));
}
