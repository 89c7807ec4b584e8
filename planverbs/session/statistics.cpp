// WriteStatistics: a statistics report of the objects of the selection list, written into a result file
// (".SDS", named after the open plan in the result directory) through the result-file services of the dump.
// Every line's wording is a text of section "SDS" of the message store; this module fixes only which values
// each line gets and in which order.
//
// The collection is one pass over the selection: counters, sets of distinct numbers (kept ascending), sets of
// distinct texts (newest first) and the list of key combinations with the class of their first object. A
// collection that meets data it cannot count (a link code outside 1-4, an information element without a
// name) stops there with message 100; what was collected is still reported.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "core.h"
#include "plans/result_files.h"

namespace {

constexpr const char* kSection = "SDS";

// Indexes into Collection::counters. The values 4 and 13 have no name, so those slots stay zero.
// kCounters is the array size and must stay above the highest index in use.
enum Counter {
    kObjects = 0,
    kKeys = 1,
    kInfos = 2,
    kStrings = 3,
    kSymbols = 5,
    kTexts = 6,
    kLinkP = 7,
    kLinkL = 8,
    kLinkR = 9,
    kLinkC = 10,
    kPointAttributes = 11,
    kPointBytes = 12,
    kAttributeTexts = 14,
    kCounters = 15
};

// Indexes into Collection::numbers. Up to kModeSet a set holds property values. From kEmptyObjects
// on, it holds the idSecond of objects or elements that writeReport lists only when warnings are
// on.
enum NumberSet {
    kKeySet = 0,
    kDkySet = 1,
    kDkaSet = 2,
    kPointByteSet = 3,
    kPointAttributeSet = 4,
    kSymbolNumberSet = 5,
    kFontSet = 6,
    kModeSet = 7,
    kEmptyObjects = 8,
    kPointlessStrings = 9,
    kOnePointStrings = 10,
    kNumberlessSymbols = 11,
    kEmptyTexts = 12,
    kSizelessTexts = 13,
    kNumberSets = 14
};

enum TextSet { kPlanNames = 0, kInfoNames = 1, kSwapTexts = 2, kTextSets = 3 };

// Distinct texts, the newest in front.
struct TextList {
    std::deque<std::string> items;
    // Compares the new text with each stored one, so a repeated text keeps its first place. A new
    // text costs a search through the whole list.
    void add(const std::string& t) {
        if (std::find(items.begin(), items.end(), t) == items.end()) items.push_front(t);
    }
};

// One distinct set of keys with the number of objects that carry exactly this set. className comes
// from the object that created the entry; later objects with the same keys raise count only, even
// if their class differs.
struct Combination {
    long count = 0;
    std::string className;
    std::set<int> keys;
};

struct Collection {
    // The empty braces zero all slots; collectObject only ever increments them.
    long counters[kCounters] = {};
    std::set<long> numbers[kNumberSets];
    TextList texts[kTextSets];
    std::deque<Combination> combinations; // new ones in front
    // -1 means that no text with a positive size was met, and message 29 then receives -1 for both
    // values.
    int smallestSize = -1, largestSize = -1;
};

// Both parts are on by default; WriteStatistics turns them off with the switches NOWARNINGS and
// SIMPLE.
struct Options {
    bool warnings = true;
    bool detailed = true;
};

// The class name of the object's class; empty when it has none.
std::string classNameOf(WorkFile* ctx, DBObject* object) {
    DBObject* cls = DBclassObjectOfObject(object);
    if (!cls) return {};
    char name[200] = "";
    if (DBclassNameOfClass(ctx, cls, name, sizeof name) != 0) return {};
    // The terminator is forced so that the conversion to std::string ends inside the buffer,
    // however the call filled it.
    name[sizeof name - 1] = '\0';
    return name;
}

// One object into the collection; false when the collection has to stop.
bool collectObject(WorkFile* ctx, DBObject* object, const Options& opt, Collection& c) {
    // Counted before anything can fail, so an object at which the collection stops is still part
    // of the total. The element counters below work the same way.
    ++c.counters[kObjects];
    ObjectSettings os{};
    PlanSettings ps{};
    if (DBreturnObjectSettings(object, &os, 1) != 0) return false;
    DBPlan* plan = DBplanOfObject(object);
    if (!plan || DBreturnPlanSettings(plan, &ps, 1) != 0) return false;
    ps.name[sizeof ps.name - 1] = '\0';
    c.texts[kPlanNames].add(ps.name);

    // The first call, without a buffer, asks for the number of keys; the second fills a vector of
    // that size. An object without keys skips the second call.
    int count = 0;
    if (DBreturnObjectKeys(object, &count, nullptr) != 0) return false;
    std::vector<int16_t> keys(static_cast<std::size_t>(count > 0 ? count : 0));
    if (count > 0 && DBreturnObjectKeys(object, &count, keys.data()) != 0) return false;
    // The second call may change count, so the vector is cut to what was delivered but never
    // grown. With 3 announced and 2 delivered it shrinks to 2; with 5 reported back it stays at 3,
    // since growing would add zeros that are no keys.
    keys.resize(static_cast<std::size_t>(std::max(0, std::min<int>(count, static_cast<int>(keys.size())))));
    // Repeated keys count here but enter the set once: an object with the keys 5, 5 and 7 adds 3
    // to the counter and at most 2 members to kKeySet.
    c.counters[kKeys] += static_cast<long>(keys.size());
    for (int16_t k : keys)
        c.numbers[kKeySet].insert(k);

    if (opt.detailed) {
        // A combination is the set of distinct keys: an object that carries a key twice still has the
        // combination of its distinct keys.
        std::set<int> own(keys.begin(), keys.end());
        // Whole sets are compared, so the order of keys in the object does not matter. An object
        // without keys has the empty set as its combination and is counted under it.
        auto it = std::find_if(c.combinations.begin(), c.combinations.end(),
                               [&](const Combination& k) { return k.keys == own; });
        if (it != c.combinations.end()) {
            ++it->count;
        } else {
            Combination k;
            k.count = 1;
            k.className = classNameOf(ctx, object);
            k.keys = std::move(own);
            c.combinations.push_front(std::move(k));
        }
    }

    // An object without elements is no reason to stop: its plan, keys and combination are already
    // recorded, and the pass goes on with the next object.
    if (!DBfirstElementOfObject(object)) {
        if (opt.warnings) c.numbers[kEmptyObjects].insert(os.idSecond);
        return true;
    }

    // Information elements are read only for the detailed report, so one without a name cannot
    // stop a collection run with SIMPLE.
    if (opt.detailed)
        for (DBInfo* info = DBfirstInfoElementOfObject(object); info;
             info = DBnextInfoElementOfObject(info)) {
            ++c.counters[kInfos];
            InfoSettings is{};
            if (DBreturnInfoSettings(info, &is, 1) != 0) return false;
            // The name is copied before both strings are released. Releasing comes before the
            // check for an empty name so that the early return leaves neither behind.
            std::string name = is.name ? is.name : "";
            Free(is.name);
            Free(is.value);
            if (name.empty()) return false;
            c.texts[kInfoNames].add(name);
        }

    for (DBString* s = DBfirstStringElementOfObject(object); s; s = DBnextStringElementOfObject(s)) {
        ++c.counters[kStrings];
        StringSettings ss{};
        if (DBreturnStringSettings(s, &ss, 1) != 0) return false;
        c.numbers[kDkySet].insert(ss.dky);
        c.numbers[kDkaSet].insert(ss.dka);
        DBPoint* first = DBfirstPointOfString(s);
        if (!first) {
            if (opt.warnings) c.numbers[kPointlessStrings].insert(ss.idSecond);
            continue;
        }
        // The point of a one-point string is not examined: its link code is neither counted nor
        // checked, and its class and dimension are not recorded. The string's dky and dka are
        // already in their sets.
        if (!DBnextPointOfString(first)) {
            if (opt.warnings) c.numbers[kOnePointStrings].insert(ss.idSecond);
            continue;
        }
        for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
            PointSettings r{};
            if (DBreturnPointSettings(p, &r, 1) != 0) return false;
            // The codes 1 to 4 mean L, R, P, C here, while the counters stand in the order P, L,
            // R, C. A code therefore cannot be turned into a counter index by adding an offset.
            switch (r.linkCode) {
            case 1:
                ++c.counters[kLinkL];
                break;
            case 2:
                ++c.counters[kLinkR];
                break;
            case 3:
                ++c.counters[kLinkP];
                break;
            case 4:
                ++c.counters[kLinkC];
                break;
            default:
                // Ends the whole collection, not just this string. Counts made up to this point
                // remain in the collection and are reported.
                return false;
            }
            // Zero and negative values count as not set. Points with the classes 0, 4 and 4 add 2
            // to the counter and the single member 4 to the set.
            if (r.pointClass > 0) {
                ++c.counters[kPointBytes];
                c.numbers[kPointByteSet].insert(r.pointClass);
            }
            if (r.dimension > 0) {
                ++c.counters[kPointAttributes];
                c.numbers[kPointAttributeSet].insert(r.dimension);
            }
        }
    }

    for (DBSymbol* s = DBfirstSymbolElementOfObject(object); s; s = DBnextSymbolElementOfObject(s)) {
        ++c.counters[kSymbols];
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(s, &ss, 1) != 0) return false;
        if (ss.number > 0)
            c.numbers[kSymbolNumberSet].insert(ss.number);
        else
            c.numbers[kNumberlessSymbols].insert(ss.idSecond);
    }

    for (DBText* t = DBfirstTextElementOfObject(object); t; t = DBnextTextElementOfObject(t)) {
        ++c.counters[kTexts];
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 1) != 0) return false;
        // With SIMPLE the dky and dka of texts are left out, so messages 13 and 14 then cover
        // strings only.
        if (opt.detailed) {
            if (ts.flags & 1) ++c.counters[kAttributeTexts];
            c.numbers[kDkySet].insert(ts.dky);
            c.numbers[kDkaSet].insert(ts.dka);
            c.numbers[kModeSet].insert(ts.mode);
            c.numbers[kFontSet].insert(ts.font);
            if (ts.size > 0) {
                // The test for a negative value lets the first size set both limits. Sizes 40, 25
                // and 60 lead to a largest of 40, 40, 60 and a smallest of 40, 25, 25.
                if (c.largestSize < 0 || ts.size > c.largestSize) c.largestSize = ts.size;
                if (c.smallestSize < 0 || ts.size < c.smallestSize) c.smallestSize = ts.size;
            } else {
                c.numbers[kSizelessTexts].insert(ts.idSecond);
            }
        }
        if (opt.warnings) {
            if (ts.characterCount == 0) c.numbers[kEmptyTexts].insert(ts.idSecond);
            // The returned string is released here after each text; the list keeps its own copy.
            // The comparison with "SWT" ignores case and looks at the first three characters only.
            char* content = DBreturnTextString(t);
            if (content && SYSstrncasecmp(content, "SWT", 3) == 0) c.texts[kSwapTexts].add(content);
            Free(content);
        }
    }
    return true;
}

// Writes the report lines; false when the file could not take them.
class Report {
  public:
    // The file is borrowed: WriteStatistics opens it and closes it after the report is written.
    explicit Report(std::FILE* f) : file_(f) {}

    // Fetches the wording by number from the message store, fills in the values and writes one
    // line. A number without wording writes nothing and does not count as a failure.
    template <class... A> void line(int number, const A&... args) {
        if (failed_) return;
        char* format = SYSmessageString(kSection, number, 1);
        // The extra element keeps the array length above zero for a call without values; the count
        // passed on leaves it out.
        MessageArg packed[sizeof...(A) + 1] = {tervalo_detail::toMessageArg(args)...};
        char* text = format ? SYSformatMessage(format, packed, static_cast<int>(sizeof...(A))) : nullptr;
        Free(format);
        if (text) {
            put(text);
            put("\n");
        }
        Free(text);
    }

    // The members of a set as the indented list text of the report: members separated by ", ", a line broken
    // after the separator once the line passed 70 characters.
    template <class Range> void list(const Range& members) {
        // The whole list is built in memory and written with one put. An empty range still gives a
        // line, holding only the indent.
        if (failed_) return;
        const std::string indent(10, ' ');
        std::string text = indent;
        std::size_t lineStart = 0;
        bool firstMember = true;
        for (const auto& m : members) {
            if (!firstMember) {
                // The length includes the indent and is tested before the next member is added, so
                // a line may exceed 70. With five-digit members a line grows 15, 22 and so on up
                // to 71 after nine members; the tenth starts a new line.
                if (text.size() > lineStart + 70) {
                    text += ",\n";
                    lineStart = text.size();
                    text += indent;
                } else {
                    text += ", ";
                }
            }
            firstMember = false;
            text += member(m);
        }
        text += '\n';
        put(text.c_str());
    }

    bool failed() const { return failed_; }

  private:
    static std::string member(long v) { return std::to_string(v); }
    static std::string member(const std::string& t) { return t; }

    // The first failed write sets failed_ for good, and everything after it is skipped, so the
    // file gets no later lines behind a gap.
    void put(const char* text) {
        if (!failed_ && std::fputs(text, file_) < 0) failed_ = true;
    }

    std::FILE* file_;
    bool failed_ = false;
};

// Gives the keys in ascending order, such as "3, 7, 12", and an empty text for the combination
// without keys.
std::string joinKeys(const std::set<int>& keys) {
    std::string s;
    for (int k : keys) {
        if (!s.empty()) s += ", ";
        s += std::to_string(k);
    }
    return s;
}

// Returns long like the counters, so that the numbers handed to Report::line share one type.
long sizeOf(const std::set<long>& s) {
    return static_cast<long>(s.size());
}

long sizeOf(const TextList& t) {
    return static_cast<long>(t.items.size());
}

// The order of the calls is the layout of the report. Usually a line gives the count and a list
// its members. Warning sections appear only when their set has members, while the regular lists
// are written even when empty.
void writeReport(const Collection& c, const Options& opt, Report& r) {
    const long* n = c.counters;
    r.line(10, sizeOf(c.texts[kPlanNames]));
    r.list(c.texts[kPlanNames].items);
    r.line(11, n[kObjects]);
    if (opt.warnings && !c.numbers[kEmptyObjects].empty()) {
        r.line(30, sizeOf(c.numbers[kEmptyObjects]));
        r.list(c.numbers[kEmptyObjects]);
    }
    r.line(12, n[kKeys], sizeOf(c.numbers[kKeySet]));
    r.list(c.numbers[kKeySet]);
    if (opt.detailed) {
        r.line(20, static_cast<long>(c.combinations.size()));
        // The text from joinKeys is a temporary that lives until the call to line ends, which is
        // long enough because line formats and writes before it returns.
        for (const Combination& k : c.combinations)
            r.line(19, k.count, k.className.c_str(), joinKeys(k.keys).c_str());
        if (n[kInfos] > 0) {
            r.line(21, n[kInfos], sizeOf(c.texts[kInfoNames]));
            r.list(c.texts[kInfoNames].items);
        }
    }
    r.line(13, sizeOf(c.numbers[kDkySet]));
    r.list(c.numbers[kDkySet]);
    r.line(14, sizeOf(c.numbers[kDkaSet]));
    r.list(c.numbers[kDkaSet]);
    // The sum comes first, then its parts: 4 strings, 2 symbols and 3 texts pass 9, 4, 2, 3.
    // Information elements are not in the sum.
    r.line(15, n[kStrings] + n[kSymbols] + n[kTexts], n[kStrings], n[kSymbols], n[kTexts]);
    r.line(16, n[kLinkP] + n[kLinkL] + n[kLinkR] + n[kLinkC], n[kLinkP], n[kLinkL], n[kLinkR], n[kLinkC]);
    if (opt.warnings) {
        // The position in this array fixes the message number, 31 for the first set up to 34 for
        // the last. Reordering it would put ids under the wrong wording, and 35 is already taken
        // by the swap texts.
        const int sets[] = {kPointlessStrings, kOnePointStrings, kNumberlessSymbols, kEmptyTexts};
        for (int i = 0; i < 4; ++i)
            if (!c.numbers[sets[i]].empty()) {
                r.line(31 + i, sizeOf(c.numbers[sets[i]]));
                r.list(c.numbers[sets[i]]);
            }
        if (!c.texts[kSwapTexts].items.empty()) {
            r.line(35, sizeOf(c.texts[kSwapTexts]));
            r.list(c.texts[kSwapTexts].items);
        }
        // This set is filled only in detailed mode, so the section needs both options.
        if (!c.numbers[kSizelessTexts].empty()) {
            r.line(36, sizeOf(c.numbers[kSizelessTexts]));
            r.list(c.numbers[kSizelessTexts]);
        }
    }
    if (opt.detailed) {
        r.line(22, n[kLinkP], n[kLinkL], n[kLinkR], n[kLinkC]);
        r.line(23, n[kPointBytes], sizeOf(c.numbers[kPointByteSet]));
        r.list(c.numbers[kPointByteSet]);
        r.line(24, n[kPointAttributes], sizeOf(c.numbers[kPointAttributeSet]));
        r.list(c.numbers[kPointAttributeSet]);
        r.line(25, sizeOf(c.numbers[kSymbolNumberSet]));
        r.list(c.numbers[kSymbolNumberSet]);
        r.line(26, n[kAttributeTexts]);
        r.line(27, sizeOf(c.numbers[kModeSet]));
        r.list(c.numbers[kModeSet]);
        r.line(28, sizeOf(c.numbers[kFontSet]));
        r.list(c.numbers[kFontSet]);
        r.line(29, static_cast<long>(c.smallestSize), static_cast<long>(c.largestSize));
    }
}

} // namespace

TERVALO_EXPORT CommandResult WriteStatistics(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        Free(SYSmessage(ctx, kSection, 1));
        return 0;
    }
    Options opt;
    opt.warnings = SYShasSwitch(argc, argv, "NOWARNINGS") == 0;
    opt.detailed = SYShasSwitch(argc, argv, "SIMPLE") == 0;
    std::FILE* file = nullptr;
    DBObject* first = nullptr;
    DBPlan* plan = nullptr;
    if (!plan_openResultFile(ctx, &file, ".SDS", &first, &plan)) return 1;
    plan_writeResultHead("STATISTIK", file);
    // Stays false unless the report is written to its end, so an exception leads to the failure
    // path below.
    bool written = false;
    try {
        Collection c;
        for (DBObject* o = first; o; o = DBnextObjectOfSelectionList(o)) {
            bool ok = false;
            // Running out of memory within one object is treated like data that cannot be counted:
            // message 100, then a report of what was collected so far.
            try {
                ok = collectObject(ctx, o, opt, c);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
            if (!ok) {
                Free(SYSmessage(ctx, kSection, 100));
                break;
            }
        }
        Report report(file);
        writeReport(c, opt, report);
        // fputs may only fill the stream's buffer, so a full disk can show up later. That is why
        // the flush and the stream's error state are tested as well before the file is closed as
        // complete.
        written = !report.failed();
    } catch (...) {
        written = false;
    }
    // A report that could not be written whole keeps no closing line, so that it does not pass for complete.
    if (written && std::fflush(file) == 0 && !std::ferror(file)) {
        if (plan_closeResultFile(&file)) return 0;
        SYSerrorMessage(ctx, ERR_WRITE);
        return 1;
    }
    // Closes the stream directly instead of through plan_closeResultFile, since this path must
    // leave out the closing line. The command then reports the write error and returns 1.
    std::fclose(file);
    SYSerrorMessage(ctx, ERR_WRITE);
    return 1;
}
