// List functions: split, select, sort and reduce lists, and comma-list tests.
//
// A script list is one text whose items are separated by "\n"; a comma list separates them by "," and is
// compared without case. Most functions take their items as separate arguments and answer a script list.
#include "functions/lists.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core.h"
#include "functions/utf8.h"
#include "lang/common.h"
#include "support/cmdlib.h"

namespace lang::lists {

// Supplies the text primitives for lists and the script functions built on them. Exported sort,
// selection and duplicate functions first pass their arguments through Items, which takes newline
// lists apart, and then hand the flat argument array to an internal worker. The workers collect
// strings and return one newline-separated text. The comma-list functions skip Items and search
// the list text directly, accepting a match only where commas or the ends of the text enclose it.
int text_listHasItem(const char* item, const char* list) {
    if (!item || !*item || !list) return 0;
    std::size_t n = std::strlen(item);
    const char* p = list;
    while (const char* hit = SYSstristr(p, item)) {
        // The test for the list start comes first so that hit[-1] is never read before the text.
        // For "ab" in "xab,ab" the first hit fails here, the search resumes behind the comma, and
        // the second hit counts.
        bool startsItem = hit == list || hit[-1] == ',';
        bool endsItem = hit[n] == ',' || hit[n] == 0;
        if (startsItem && endsItem) return 1;
        const char* comma = std::strchr(hit, ',');
        if (!comma) return 0;
        p = comma + 1;
    }
    return 0;
}

std::string quotedWord(const std::string& word) {
    // Without quotes an empty word would vanish when the line is split again, and a word with a
    // blank would become two.
    if (word.empty() || word.find(' ') != std::string::npos) return "\"" + word + "\"";
    return word;
}

std::vector<std::string> words(const char* text) {
    std::vector<std::string> out;
    char* first[100];
    char** array = first;
    // The parser receives the address of array and may change it, so the words are read and freed
    // through array rather than first. They are copied out before SYSfreeArgs runs.
    int n = SYSparseArgs(&array, 100, text ? text : "", 1);
    for (int i = 0; i < n; ++i) out.emplace_back(array[i]);
    SYSfreeArgs(array, n, first);
    return out;
}

Items::Items(int argc, char** argv, int from) {
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i] ? argv[i] : "";
        // Arguments before from stay whole even when they hold line breaks, which protects a
        // leading control argument.
        if (i < from || a.find('\n') == std::string::npos) {
            store_.push_back(a);
            continue;
        }
        std::size_t at = 0;
        for (;;) {
            std::size_t end = a.find('\n', at);
            // Empty items are kept: "a\n\nb" gives three items, and a trailing line break adds an
            // empty one at the end.
            store_.push_back(a.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    // Pointers are taken only once store_ is complete, because its growth moves the strings and
    // would leave earlier pointers dangling. They stay usable only while this object lives.
    for (auto& s : store_) pointers_.push_back(s.data());
    // The closing null pointer follows the argv convention, and count() subtracts it.
    pointers_.push_back(nullptr);
}

std::vector<int> rangeNumbers(const char* text, int most) {
    // Here most sizes the field of range bounds, not the output; one wide pair can expand to more
    // numbers than most.
    std::vector<int16_t> list(static_cast<std::size_t>(most) + 1, 0);
    std::vector<int> out;
    if (SYStextToShortfield(text, list.data(), most + 1) < 0) return out;
    // Element 0 holds the number of bounds that follow, and these are read as inclusive pairs: 4,
    // 1, 3, 5, 5 gives 1, 2, 3, 5. A pair whose end is below its start adds nothing.
    for (int i = 1; i + 1 <= list[0]; i += 2)
        for (int v = list[static_cast<std::size_t>(i)]; v <= list[static_cast<std::size_t>(i) + 1]; ++v)
            out.push_back(v);
    return out;
}

} // namespace lang::lists

using namespace lang::lists;

namespace {
// A switch word of the list functions: the name alone or behind "/", without case; never an abbreviation,
// since the values that follow may be any words.
bool isSwitch(const char* arg, const char* name) {
    if (!arg) return false;
    if (*arg == '/') ++arg;
    return SYSstrcasecmp(arg, name) == 0;
}

std::string joinLines(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += '\n';
        out += items[i];
    }
    return out;
}

CommandResult position(std::string_view list, std::size_t byteOffset) {
    // Adding 1 keeps 0 free as the answer for an item that is not in the list.
    return session_resultFromLong(static_cast<long>(lang::utf8::indexOf(list, byteOffset) + 1));
}
} // namespace

TERVALO_EXPORT CommandResult s_strtok(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) {
        if (argc >= 1 && lang::isHelp(argv[0])) SYSmessageEx(ctx, "Scriptverbs", 25, MSG_HELP_CONSOLE);
        return 0xFFFF;
    }
    std::string text = argv[0], out;
    char* cursor = text.data();
    while (char* piece = SYSstrtok(&cursor, argv[1], nullptr)) {
        out += piece;
        // Every piece gets a line break, the last one included, so "a,b" split at "," gives
        // "a\nb\n".
        out += '\n';
    }
    return lang::textResult(out);
}

namespace {
CommandResult s_resortParameterItems(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) {
        if (argc >= 1 && lang::isHelp(argv[0])) SYSmessageEx(ctx, "Scriptverbs", 26, MSG_HELP_CONSOLE);
        return 0;
    }
    std::string out;
    for (int i : rangeNumbers(argv[0], 1000)) {
        // Numbers outside the arguments are skipped. Since argument 0 is the range list itself, 1
        // means the first item: "2,1" with a and b gives b, then a.
        if (i < 0 || i >= argc) continue;
        if (!out.empty()) out += '\n';
        out += argv[i];
    }
    return lang::textResult(out);
}
} // namespace

TERVALO_EXPORT CommandResult s_resortParameter(int argc, char** argv, WorkFile* ctx) {
    // Splitting starts at argument 1, so the range list keeps its place at index 0 and the item
    // numbers stay right.
    Items items(argc, argv, 1);
    return s_resortParameterItems(items.count(), items.values(), ctx);
}

TERVALO_EXPORT CommandResult s_splitargs(int argc, char** argv, WorkFile*) {
    std::string out;
    for (int i = 0; i < argc; ++i) {
        std::vector<std::string> ws = words(argv[i]);
        for (std::size_t k = 0; k < ws.size(); ++k) {
            if (i != 0 || k != 0) out += '\n';
            for (char c : ws[k]) {
                // A line break inside a word is written as a backslash and an n; otherwise that
                // one word would read as two items of the result.
                if (c == '\n') out += "\\n";
                else out += c;
            }
        }
    }
    return lang::textResult(out);
}

TERVALO_EXPORT CommandResult s_isInCommaList(int argc, char** argv, WorkFile*) {
    if (argc < 2) return 1;
    std::string_view item = argv[0], list = argv[1];
    std::size_t n = item.size();
    // The item is looked for at the front first, then at the end, then in the middle. An item that
    // stands both in the middle and at the end is therefore reported at the end.
    if (SYSstrncasecmp(argv[1], argv[0], n) == 0 && list.size() >= n && (list.size() == n || list[n] == ','))
        return 1;
    // This must precede the subtraction: with equal lengths last would be 0, and last - 1 would
    // wrap around.
    if (list.size() <= n) return 0;
    std::size_t last = list.size() - n;
    if (list[last - 1] == ',' && SYSstrcasecmp(argv[1] + last, argv[0]) == 0) return position(list, last);
    std::string needle = "," + std::string(item) + ",";
    const char* hit = SYSstristr(static_cast<const char*>(argv[1]), needle.c_str());
    if (!hit) return 0;
    // The hit lies on the comma before the item, hence the extra 1: in "a,b,c" the text ",b," is
    // found at 1 and b begins at byte 2.
    return position(list, static_cast<std::size_t>(hit - argv[1]) + 1);
}

TERVALO_EXPORT CommandResult s_removeFromCommaList(int argc, char** argv, WorkFile*) {
    if (argc < 2) return 1;
    std::string item = argv[0], list = argv[1];
    std::size_t n = item.size();
    // Each of the four cases removes the item with exactly one comma, or none when it is the
    // entire list. Only one occurrence goes: taking a from "a,b,a" leaves "b,a". A list without
    // the item comes back unchanged.
    if (SYSstrcasecmp(list.c_str(), item.c_str()) == 0) return lang::textResult("");
    if (SYSstrncasecmp(list.c_str(), item.c_str(), n) == 0 && list.size() > n && list[n] == ',')
        return lang::textResult(list.substr(n + 1));
    if (list.size() <= n) return lang::textResult(list);
    std::size_t last = list.size() - n;
    if (list[last - 1] == ',' && SYSstrcasecmp(list.c_str() + last, item.c_str()) == 0)
        return lang::textResult(list.substr(0, last - 1));
    std::string needle = "," + item + ",";
    const char* hit = SYSstristr(list.c_str(), needle.c_str());
    if (!hit) return lang::textResult(list);
    std::size_t at = static_cast<std::size_t>(hit - list.c_str());
    // The erased stretch is the leading comma and the item, so the following comma remains as
    // separator: "a,b,c" without b erases two characters at 1 and leaves "a,c".
    return lang::textResult(list.erase(at, n + 1));
}

namespace {
// A value that reads as a number sorts by its value, after every value that does not.
struct NumberKey {
    bool number;
    double value;
};
NumberKey numberKey(const char* text) {
    double v;
    // Reading a leading number is enough, so "12abc" sorts as 12. NaN is treated as text because
    // it compares false with everything and would break the ordering that the sort requires.
    if (std::sscanf(text, "%lf", &v) == 1 && !std::isnan(v)) return {true, v};
    return {false, 0};
}
} // namespace

namespace {
CommandResult m_sortItems(int argc, char** argv, WorkFile*) {
    if (argc < 1 || lang::isHelp(argv[0])) {
        Free(SYSmessageString("m_sort", 1, 1));
        return 0;
    }
    int from = 0;
    bool uniq = false;
    if (SYSstrcasecmp(argv[0], "/UNIQ") == 0) {
        uniq = true;
        from = 1;
    }
    if (from >= argc) return 0;
    std::vector<std::pair<NumberKey, const char*>> items;
    for (int i = from; i < argc; ++i) items.emplace_back(numberKey(argv[i]), argv[i]);
    // Two texts count as equal here, so the stable sort leaves them in input order: b, 10, a, 9
    // becomes b, a, 9, 10.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
        if (a.first.number != b.first.number) return !a.first.number;
        return a.first.number && a.first.value < b.first.value;
    });
    std::vector<std::string> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Only neighbours with identical text are dropped. Equal numbers written differently, such
        // as 1 and 1.0, both stay, and so do equal texts with another text between them.
        if (uniq && i > 0 && std::strcmp(items[i].second, items[i - 1].second) == 0) continue;
        out.emplace_back(items[i].second);
    }
    return lang::textResult(joinLines(out));
}
} // namespace

TERVALO_EXPORT CommandResult m_sort(int argc, char** argv, WorkFile* ctx) {
    Items items(argc, argv, 0);
    return m_sortItems(items.count(), items.values(), ctx);
}

namespace {
CommandResult s_sortItems(int argc, char** argv, WorkFile*) {
    int i = 0;
    bool noCase = false, uniq = false, reverse = false;
    // The switches count only at the front and in this order.
    if (i < argc && SYSstrcasecmp(argv[i], "/NOCASE") == 0) noCase = true, ++i;
    if (i < argc && SYSstrcasecmp(argv[i], "/UNIQ") == 0) uniq = true, ++i;
    if (i < argc && SYSstrcasecmp(argv[i], "/REVERSE") == 0) reverse = true, ++i;
    if (i >= argc) return 0;
    auto cmp = [noCase](const char* a, const char* b) { return noCase ? SYSstrcasecmp(a, b) : std::strcmp(a, b); };
    std::vector<const char*> values(argv + i, argv + argc);
    std::stable_sort(values.begin(), values.end(), [&](const char* a, const char* b) { return cmp(a, b) < 0; });
    // Reversing also turns round the order among equal values. With /NOCASE, a and A become A and
    // a, and /UNIQ then keeps A, the later one of the input.
    if (reverse) std::reverse(values.begin(), values.end());
    std::vector<std::string> out;
    const char* previous = nullptr;
    for (const char* v : values) {
        if (uniq && previous && cmp(v, previous) == 0) continue;
        out.emplace_back(v);
        previous = v;
    }
    return lang::textResult(joinLines(out));
}
} // namespace

TERVALO_EXPORT CommandResult s_sort(int argc, char** argv, WorkFile* ctx) {
    Items items(argc, argv, 0);
    return s_sortItems(items.count(), items.values(), ctx);
}

namespace {
CommandResult uniq(int argc, char** argv, bool noCase) {
    if (argc < 1) return 0;
    int from = 0;
    bool count = false, quote = true, unsorted = false;
    // COUNT is recognised only in the comparison with case; for s_uniqi the word is an ordinary
    // value. The slash is optional, so a first item that reads "count" is taken as the switch.
    if (!noCase && isSwitch(argv[0], "COUNT")) {
        count = true;
        from = 1;
        if (argc > 1 && isSwitch(argv[1], "NOQUOTE")) {
            quote = false;
            from = 2;
        }
    } else if (isSwitch(argv[0], "UNSORTED")) {
        unsorted = true;
        from = 1;
    }
    auto cmp = [noCase](const std::string& a, const std::string& b) {
        return (noCase ? SYSstrcasecmp(a.c_str(), b.c_str()) : std::strcmp(a.c_str(), b.c_str())) < 0;
    };
    std::vector<std::string> out;
    if (unsorted) {
        // The set remembers every value seen, so repeats are found at any distance and the first
        // occurrence stays in place: a, b, a gives a, b.
        std::set<std::string, decltype(cmp)> seen(cmp);
        for (int i = from; i < argc; ++i)
            if (seen.insert(argv[i]).second) out.emplace_back(argv[i]);
    } else if (count) {
        for (int i = from; i < argc;) {
            int run = 1;
            while (i + run < argc && std::strcmp(argv[i + run], argv[i]) == 0) ++run;
            std::string v = argv[i];
            // Each run becomes the value and its length: a, a, b gives "a" 2 and "b" 1, the quotes
            // being left out with NOQUOTE.
            out.push_back((quote ? "\"" + v + "\"" : v) + " " + std::to_string(run));
            i += run;
        }
    } else {
        // Only the argument just before is compared, so a, b, a stays complete and the input
        // should be sorted for full removal. Neither value being less than the other means they
        // are equal.
        for (int i = from; i < argc; ++i)
            if (i == from || cmp(argv[i], argv[i - 1]) || cmp(argv[i - 1], argv[i])) out.emplace_back(argv[i]);
    }
    return lang::textResult(joinLines(out));
}
} // namespace

TERVALO_EXPORT CommandResult s_uniq(int argc, char** argv, WorkFile*) {
    Items items(argc, argv);
    return uniq(items.count(), items.values(), false);
}
TERVALO_EXPORT CommandResult s_uniqi(int argc, char** argv, WorkFile*) {
    Items items(argc, argv);
    return uniq(items.count(), items.values(), true);
}
