// selectcpx: clauses, quantifiers and the object test of Select's CONDITION.
//
// A condition is read once per command: the clauses are split and every expression is parsed into its words
// before the first object is tested, so that the test of an object reads attributes and compares, nothing
// else. The counters of the clauses start at 0 for every object.
#include "plans/selectcpx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "valueindex.h"

namespace {
const char* const kOperators[] = {"GT", "GE", "LT", "LE", "EQ", "NE", "NOTIN", "IN", "BETWEEN"};

bool isOperator(const char* w) {
    for (const char* op : kOperators)
        if (w && SYSstrcasecmp(w, op) == 0) return true;
    return false;
}

long leadingNumber(const char* s) {
    if (!s) return 0;
    // Short decimal numbers, as attribute values mostly are, read directly; anything else as strtol reads it.
    const char* p = s;
    bool minus = *p == '-';
    if (minus || *p == '+') ++p;
    long v = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 18) {
        v = v * 10 + (*p++ - '0');
        ++digits;
    }
    if (digits == 0 || (*p >= '0' && *p <= '9')) return std::strtol(s, nullptr, 10);
    return minus ? -v : v;
}

// The element kinds that "SYSTEM.SelectOptions" lets pass the element level untested.
bool acceptedByOptions(uint16_t kind, long options) {
    switch (kind) {
    case PT_STRING:
        return options & 0x01;
    case PT_SYMBOL:
        return options & 0x02;
    case PT_TEXT:
        return options & 0x04;
    case PT_RASTER:
        return options & 0x08;
    case PT_SET:
    case PT_SETMASTER:
    case PT_SETMEMBER:
        return options & 0x10;
    case 6:
        return options & 0x20;
    default:
        return false;
    }
}

// One condition, parsed: the level letters and the clauses with their expression words.
struct Condition {
    bool levels = false; // the criterion word has a "/"
    std::string letters;
    // The tests of a clause's expression, each on one attribute: a value it must equal, or a quantifier its
    // leading number must pass; the expression holds where every test holds.
    struct Test {
        std::string name, value;
        std::vector<char*> quantifier; // points into the clause's expression; empty: compare with value
        mutable bool had = false; // some tested item had the attribute
        // A quantifier that a missing attribute (read as 0) passes: the objects it let pass so, counted for
        // the warning, and whether it did so for the object being tested.
        bool zeroHolds = false;
        mutable bool missingHeldNow = false;
        mutable long passedMissing = 0;
        // The quantifier read once: its operator and operands (as selectcpx_testQuantifier reads them).
        int op = -1; // index into kOperators; -1 an operator it does not know (never holds)
        std::vector<long> operands;
        bool holds(const std::string& text) const { return holds(text.c_str(), text.size()); }
        bool holds(const char* text, std::size_t length) const {
            if (quantifier.empty()) return length == value.size() && std::memcmp(text, value.data(), length) == 0;
            return holdsNumber(leadingNumber(text));
        }
        bool holdsNumber(long v) const {
            const std::size_t n = operands.size();
            switch (op) {
            case 0: return n >= 1 && v > operands[0];
            case 1: return n >= 1 && v >= operands[0];
            case 2: return n >= 1 && v < operands[0];
            case 3: return n >= 1 && v <= operands[0];
            case 4: return n >= 1 && v == operands[0];
            case 5: return n >= 1 && v != operands[0];
            case 6:
            case 7: {
                bool in = false;
                for (long a : operands) in = in || a == v;
                return n >= 1 && (op == 7 ? in : !in);
            }
            case 8: return n >= 2 && v >= operands[0] && v <= operands[1];
            default: return false;
            }
        }
        void readQuantifier() {
            op = -1;
            operands.clear();
            if (quantifier.empty() || !quantifier[0]) return;
            for (int i = 0; i < static_cast<int>(sizeof kOperators / sizeof kOperators[0]); ++i)
                if (SYSstrcasecmp(quantifier[0], kOperators[i]) == 0) op = i;
            for (std::size_t i = 1; i < quantifier.size(); ++i) operands.push_back(leadingNumber(quantifier[i]));
            zeroHolds = holdsNumber(0);
        }
    };
    struct Clause {
        std::vector<std::string> expression;
        std::vector<Test> tests; // over expression's words: made once all clauses stand
        bool objectType = false; // the expression begins "#( $typ OBJECT"
        int op = 0, opCount = 0;
        Test quantifier; // the clause's own quantifier (words op to op + opCount), read once
    };
    std::vector<Clause> clauses;
    int wordCount = 0;
    char** words = nullptr;
    bool help = false;
    // The attributes of the tests that some tested item had: one that none had is likely a typo.
    mutable std::unordered_set<std::string> seen;
    // Some test's quantifier passes for a missing attribute: the objects that pass so are counted.
    bool tracksMissing = false;

    bool parse(int n, char** w) {
        wordCount = n, words = w;
        help = SYShasSwitch(n, w, "HELP") != 0;
        if (n < 1 || !w[0]) return false;
        const char* slash = std::strchr(w[0], '/');
        levels = slash != nullptr;
        if (slash) letters = slash + 1;
        int starts[SELECTCPX_MAX_CLAUSES], lengths[SELECTCPX_MAX_CLAUSES], ops[SELECTCPX_MAX_CLAUSES],
            counts[SELECTCPX_MAX_CLAUSES];
        int k = selectcpx_splitClauses(n, w, starts, lengths, ops, counts);
        for (int i = 0; i < k; ++i) {
            Clause c;
            const char* text = w[starts[i]] ? w[starts[i]] : "";
            char* slots[1000] = {nullptr};
            char** parsed = slots;
            std::string bounded(text, std::min<std::size_t>(std::strlen(text), 9999));
            int m = SYSparseArgs(&parsed, 1000, bounded.c_str());
            for (int j = 0; j < m; ++j)
                c.expression.push_back(parsed[j] ? parsed[j] : "");
            SYSfreeArgs(parsed, m, slots);
            c.objectType = SYSstrncasecmp(text, "#( $typ OBJECT", 14) == 0;
            c.op = ops[i];
            c.opCount = counts[i];
            if (c.opCount > 0 && c.op < n) {
                for (int k = 0; k < c.opCount; ++k) c.quantifier.quantifier.push_back(w[c.op + k]);
                c.quantifier.readQuantifier();
            }
            clauses.push_back(std::move(c));
        }
        for (Clause& c : clauses) {
            c.tests = testsOf(c);
            for (const Test& t : c.tests)
                tracksMissing = tracksMissing || (!t.quantifier.empty() && t.zeroHolds);
        }
        return true;
    }

    // The operands of the quantifiers, inside the expressions and after them, that are no whole number:
    // they compare as the number they begin with (0 for a text). (test, operand word; test null for the
    // quantifier of a clause's count)
    std::vector<std::pair<const Test*, std::string>> operandsNoNumber() const {
        std::vector<std::pair<const Test*, std::string>> out;
        auto scan = [&](const Test& t, const Test* named) {
            for (std::size_t i = 1; i < t.quantifier.size(); ++i)
                if (t.quantifier[i] && !wholeNumber(t.quantifier[i]))
                    out.emplace_back(named, t.quantifier[i]);
        };
        for (const Clause& c : clauses) {
            for (const Test& t : c.tests)
                if (!t.quantifier.empty() && isOperator(t.quantifier[0])) scan(t, &t);
            if (!c.quantifier.quantifier.empty() && isOperator(c.quantifier.quantifier[0]))
                scan(c.quantifier, nullptr);
        }
        return out;
    }

    static bool wholeNumber(const char* w) {
        if (*w == '-' || *w == '+') ++w;
        if (!*w) return false;
        for (; *w; ++w)
            if (*w < '0' || *w > '9') return false;
        return true;
    }

    // The operator words that are no operator: right after a clause's expression, or opening the quantifier
    // of a test inside it. Such a clause never passes.
    std::vector<std::string> unknownOperators() const {
        std::vector<std::string> out;
        int at = 1;
        for (const Clause& c : clauses) {
            int next = selectcpx_nextClause(wordCount, words, at + 1);
            if (at + 1 < next && words[at + 1] && !isOperator(words[at + 1])) out.push_back(words[at + 1]);
            for (const Test& t : c.tests)
                if (!t.quantifier.empty() && !isOperator(t.quantifier[0])) out.push_back(t.quantifier[0]);
            at = next;
        }
        return out;
    }

    // The tested attributes that no item had (names of the core's own, "$..", are left out).
    std::vector<std::string> unseenAttributes() const {
        std::vector<std::string> out;
        for (const Clause& c : clauses)
            for (const Test& t : c.tests)
                if (t.had) seen.insert(t.name);
        for (const Clause& c : clauses)
            for (const Test& t : c.tests)
                if (!t.name.empty() && t.name[0] != '$' && !seen.count(t.name) &&
                    std::find(out.begin(), out.end(), t.name) == out.end())
                    out.push_back(t.name);
        return out;
    }

    bool passes(const Clause& c, long counter) const {
        if (c.opCount <= 0 || c.op >= wordCount) return false;
        return c.quantifier.holdsNumber(counter);
    }

    static std::vector<Test> testsOf(const Clause& c) {
        const auto& w = c.expression;
        std::size_t n = w.size();
        std::vector<Test> out;
        for (std::size_t at = 1; n >= 2 && at + 1 < n - 1;) {
            if (w[at] != "(") {
                out.push_back({w[at], w[at + 1], {}});
                at += 2;
                continue;
            }
            std::size_t end = at + 2;
            while (end < n && w[end] != ")")
                ++end;
            Test t{w[at + 1], {}, {}};
            for (std::size_t k = at + 2; k < end; ++k)
                t.quantifier.push_back(const_cast<char*>(w[k].c_str()));
            t.readQuantifier();
            out.push_back(std::move(t));
            at = end + 1;
        }
        return out;
    }

    // The value of the attribute a test reads, in one buffer for every test (the objects are many).
    struct Buffer {
        MemText text{};
        Buffer() { SYSmemMerkerMake(&text); }
        ~Buffer() { SYSmemMerkerRemove(&text); }
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;
    };
    mutable Buffer value;
    bool holds(const DBItem* item, const Test& t) const {
        MemText& m = value.text;
        if (!m.text) {
            char* v = DBreturnAttributeValue(item, t.name.c_str());
            if (v) t.had = true;
            std::string text = v ? v : "";
            Free(v);
            bool h = t.holds(text);
            if (h && !v && t.zeroHolds && !t.quantifier.empty()) t.missingHeldNow = true;
            return h;
        }
        m.length = 0;
        m.text[0] = '\0';
        // A missing attribute reads as the empty text.
        bool missing = DBreturnAttributeValue(item, t.name.c_str(), &m) != 0;
        if (missing) {
            m.length = 0;
            m.text[0] = '\0';
        } else {
            t.had = true;
        }
        bool h = t.holds(m.text, std::strlen(m.text));
        if (h && missing && t.zeroHolds && !t.quantifier.empty()) t.missingHeldNow = true;
        return h;
    }

    // After an object's test: the tests that passed it for an attribute it lacks count it.
    void countMissing(bool passed) const {
        for (const Clause& c : clauses)
            for (const Test& t : c.tests) {
                if (t.missingHeldNow && passed) ++t.passedMissing;
                t.missingHeldNow = false;
            }
    }

    // selectcpx_testItem.
    template <class Counters>
    int testItem(const DBItem* item, char level, Counters& counters) const {
        if (levels && letters.find(level) == std::string::npos) return 1;
        bool any = false;
        for (std::size_t i = 0; i < clauses.size(); ++i) {
            bool holds = true;
            for (const Test& t : clauses[i].tests)
                if (!(holds = this->holds(item, t))) break;
            if (holds) {
                ++counters[i];
                any = true;
            }
        }
        return any ? 1 : 0;
    }

    bool check(WorkFile* ctx, DBObject* object) const {
        if (help) {
            SYSmessageEx(ctx, "CheckObject", 1, MSG_HELP_CONSOLE, nullptr);
            return false;
        }
        if (wordCount < 2) return false;
        // The counters of a few clauses stay on the stack: every object is tested.
        constexpr std::size_t kFew = 16;
        bool passed;
        if (clauses.size() <= kFew) {
            long counters[kFew] = {};
            passed = checkWith(ctx, object, counters);
        } else {
            std::vector<long> counters(clauses.size(), 0);
            passed = checkWith(ctx, object, counters);
        }
        if (tracksMissing) countMissing(passed);
        return passed;
    }

    // The objects found through the value index did not pass through check: those among them that lack the
    // attribute of a test that passes a missing one are counted here. The index keeps the objects without
    // the attribute as a group of their own, mostly empty, so no object needs to be read for it.
    void countMissingOf(WorkFile* ctx, const std::vector<DBObject*>& objects) const;

    template <class Counters>
    bool checkWith(WorkFile* ctx, DBObject* object, Counters& counters) const {
        if (!testItem(object, 'O', counters)) return false;
        if (!clauses.empty() && clauses[0].objectType && !passes(clauses[0], counters[0])) return false;
        bool elements = letters.find('E') != std::string::npos, points = letters.find('P') != std::string::npos;
        if (elements || points) {
            for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e)) {
                long options = DBgetVariableLong(ctx, "SYSTEM.SelectOptions", 0, 1);
                if (acceptedByOptions(DBreturnPointerTyp(e), options)) continue;
                if (!testItem(e, 'E', counters)) return false;
                if (!points) continue;
                for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p))
                    if (!testItem(p, 'P', counters)) return false;
            }
        }
        for (std::size_t i = 0; i < clauses.size(); ++i)
            if (!passes(clauses[i], counters[i])) return false;
        return true;
    }
};

bool planSelectable(DBPlan* p) {
    PlanSettings ps{};
    return p && DBreturnPlanSettings(p, &ps, 1) == 0 && (ps.flags & PLAN_SELECTABLE);
}

bool attributeText(DBObject* object, const char* name, std::string& text) {
    char* v = DBreturnAttributeValue(object, name);
    if (!v) return false;
    text = v;
    Free(v);
    return true;
}

void Condition::countMissingOf(WorkFile* ctx, const std::vector<DBObject*>& objects) const {
    if (!tracksMissing || objects.empty()) return;
    std::unordered_map<std::string, std::unordered_set<const DBObject*>> lackingOf;
    for (const Clause& c : clauses)
        for (const Test& t : c.tests) {
            if (t.quantifier.empty() || !t.zeroHolds) continue;
            auto [at, fresh] = lackingOf.try_emplace(t.name);
            std::unordered_set<const DBObject*>& lacking = at->second;
            if (fresh) {
                std::vector<DBObject*> without;
                if (!DBobjectsByValue(
                        ctx, &attributeText, t.name.c_str(),
                        [](const std::string* text) { return text == nullptr; }, without)) {
                    // No index of the attribute kept (any more): each object is read.
                    for (DBObject* o : objects) {
                        char* v = DBreturnAttributeValue(o, t.name.c_str());
                        if (!v) lacking.insert(o);
                        Free(v);
                    }
                } else {
                    lacking.insert(without.begin(), without.end());
                }
            }
            if (lacking.empty()) continue;
            for (DBObject* o : objects)
                if (lacking.count(o)) ++t.passedMissing;
        }
}

// Keeps the objects that `keep` takes, in their order, with their runs by plan.
template <class Keep>
void keepOnly(std::vector<DBObject*>& objects, std::vector<DBPlanRun>& runs, Keep keep) {
    std::vector<DBPlanRun> keptRuns;
    std::size_t kept = 0, run = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        while (run < runs.size() && runs[run].from <= i)
            ++run;
        if (!keep(objects[i])) continue;
        DBPlan* plan = runs[run - 1].plan;
        if (keptRuns.empty() || keptRuns.back().plan != plan) keptRuns.push_back({kept, plan});
        objects[kept++] = objects[i];
    }
    objects.resize(kept);
    runs.swap(keptRuns);
}

// The objects of the value-indexed segments that pass a condition on object attributes alone, in the work
// file's order with their runs by plan, found through the value index of each tested attribute instead of a
// walk of every object. False when the condition reaches below the object, or an attribute has no index
// (yet): the caller walks.
bool indexedPassing(WorkFile* ctx, const Condition& c, std::vector<DBObject*>& out,
                    std::vector<DBPlanRun>& runs) {
    if (c.help || c.wordCount < 2 || c.clauses.empty() || c.clauses[0].objectType) return false;
    if (c.levels && (c.letters.find('O') == std::string::npos || c.letters.find_first_of("EP") != std::string::npos))
        return false;
    // Per object the clauses whose expression holds (bit i for clause i), for the first 64 clauses.
    if (c.clauses.size() > 64) return false;
    std::unordered_map<DBObject*, uint64_t> holding;
    std::vector<DBObject*> found;
    std::vector<DBPlanRun> foundRuns;
    for (std::size_t i = 0; i < c.clauses.size(); ++i) {
        const auto& tests = c.clauses[i].tests;
        if (tests.empty()) return false; // holds everywhere: no gain over the walk
        std::unordered_set<DBObject*> kept;
        for (std::size_t t = 0; t < tests.size(); ++t) {
            auto accept = [&](const std::string* text) {
                if (text) tests[t].had = true;
                return tests[t].holds(text ? *text : std::string());
            };
            if (!DBobjectsByValue(ctx, &attributeText, tests[t].name.c_str(), accept, found, foundRuns))
                return false;
            if (t == 0) {
                if (tests.size() == 1) break;
                kept.insert(found.begin(), found.end());
                continue;
            }
            std::unordered_set<DBObject*> both;
            for (DBObject* o : found)
                if (kept.count(o)) both.insert(o);
            kept.swap(both);
        }
        if (tests.size() > 1) {
            // The first test's objects, in order, that passed every other test.
            auto accept = [&](const std::string* text) { return tests[0].holds(text ? *text : std::string()); };
            if (!DBobjectsByValue(ctx, &attributeText, tests[0].name.c_str(), accept, found, foundRuns))
                return false;
            keepOnly(found, foundRuns, [&](DBObject* o) { return kept.count(o) != 0; });
        }
        if (c.clauses.size() == 1) {
            // One clause: its objects are those that hold it, when a counter of 1 passes.
            out.clear();
            runs.clear();
            if (c.passes(c.clauses[0], 1)) {
                out.swap(found);
                runs.swap(foundRuns);
            }
            return true;
        }
        for (DBObject* o : found)
            holding[o] |= uint64_t{1} << i;
    }
    // An object passes when some clause holds and every clause's counter (1 where it holds) passes. The
    // objects were gathered clause by clause: back into the work file's order.
    if (!DBobjectsByValue(
            ctx, &attributeText, c.clauses[0].tests[0].name.c_str(), [](const std::string*) { return true; },
            out, runs))
        return false;
    keepOnly(out, runs, [&](DBObject* o) {
        auto it = holding.find(o);
        if (it == holding.end()) return false;
        for (std::size_t i = 0; i < c.clauses.size(); ++i)
            if (!c.passes(c.clauses[i], (it->second >> i) & 1)) return false;
        return true;
    });
    return true;
}
} // namespace

int selectcpx_nextClause(int wordCount, char** words, int from) noexcept {
    for (int i = std::max(from, 0); i < wordCount; ++i)
        if (words[i] && SYSstrncasecmp(words[i], "#(", 2) == 0) return i;
    return wordCount;
}

int selectcpx_findOperator(int wordCount, char** words, int from) noexcept {
    for (int i = std::max(from, 0); i < wordCount; ++i)
        if (isOperator(words[i])) return i;
    return wordCount;
}

bool selectcpx_testQuantifier(int wordCount, char** words, long value) noexcept {
    if (wordCount < 1 || !words[0]) return false;
    const char* op = words[0];
    int operands = wordCount - 1;
    auto at = [&](int i) { return leadingNumber(words[1 + i]); };
    auto one = [&](auto test) { return operands >= 1 && test(at(0)); };
    if (SYSstrcasecmp(op, "GT") == 0) return one([&](long a) { return value > a; });
    if (SYSstrcasecmp(op, "GE") == 0) return one([&](long a) { return value >= a; });
    if (SYSstrcasecmp(op, "LT") == 0) return one([&](long a) { return value < a; });
    if (SYSstrcasecmp(op, "LE") == 0) return one([&](long a) { return value <= a; });
    if (SYSstrcasecmp(op, "EQ") == 0) return one([&](long a) { return value == a; });
    if (SYSstrcasecmp(op, "NE") == 0) return one([&](long a) { return value != a; });
    bool in = false;
    for (int i = 0; i < operands; ++i)
        in = in || at(i) == value;
    if (SYSstrcasecmp(op, "IN") == 0) return operands >= 1 && in;
    if (SYSstrcasecmp(op, "NOTIN") == 0) return operands >= 1 && !in;
    if (SYSstrcasecmp(op, "BETWEEN") == 0) return operands >= 2 && value >= at(0) && value <= at(1);
    return false;
}

int selectcpx_splitClauses(int wordCount, char** words, int* starts, int* lengths, int* operatorPositions,
                           int* operandCounts) noexcept {
    int n = 0;
    for (int at = 1; at < wordCount && n < SELECTCPX_MAX_CLAUSES;) {
        int next = selectcpx_nextClause(wordCount, words, at + 1);
        int op = selectcpx_findOperator(wordCount, words, at + 1);
        starts[n] = at;
        lengths[n] = next - at;
        operatorPositions[n] = op;
        operandCounts[n] = op < next ? next - op : 0;
        ++n;
        at = next;
    }
    return n;
}

int CheckObject(WorkFile* ctx, DBObject* object, int wordCount, char** words) noexcept {
    try {
        Condition c;
        if (!c.parse(wordCount, words)) return 0;
        return c.check(ctx, object) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

namespace {
// A condition's mistakes, said once per command: an operator word that is none makes its clause fail for
// every object; an attribute that no tested item had, when no object passed, is likely a typo.
void sayUnknownOperators(WorkFile* ctx, const Condition& c) {
    if (c.help) return;
    for (const std::string& w : c.unknownOperators())
        SYSmessageEx(ctx, "CheckObject", 2, MSG_WARNING, nullptr, w.c_str());
}
void sayUnseenAttributes(WorkFile* ctx, const Condition& c) {
    if (c.help) return;
    for (const std::string& name : c.unseenAttributes())
        SYSmessageEx(ctx, "CheckObject", 3, MSG_WARNING, nullptr, name.c_str());
}
// An operand that is no whole number compares as the number it begins with: a text such as "Acker" reads 0,
// as every text value and every missing attribute do, so that "( nutzung EQ Acker )" holds for every object.
void sayOperandsNoNumber(WorkFile* ctx, const Condition& c) {
    if (c.help) return;
    for (const auto& [test, word] : c.operandsNoNumber()) {
        long read = leadingNumber(word.c_str());
        const char* op = test ? test->quantifier[0] : "";
        if (test && read == 0 && word.find_first_of("0123456789") == std::string::npos)
            SYSmessageEx(ctx, "CheckObject", 4, MSG_WARNING, nullptr, test->name.c_str(), op, word.c_str(),
                         word.c_str(), word.c_str(), test->name.c_str(), word.c_str());
        else if (test)
            SYSmessageEx(ctx, "CheckObject", 5, MSG_WARNING, nullptr, test->name.c_str(), op, word.c_str(),
                         word.c_str(), read);
        else
            SYSmessageEx(ctx, "CheckObject", 6, MSG_WARNING, nullptr, word.c_str(), read);
    }
}
// The objects that passed a quantifier only because they lack its attribute (read as 0).
void sayPassedWithoutAttribute(WorkFile* ctx, const Condition& c) {
    if (c.help) return;
    for (const auto& clause : c.clauses)
        for (const auto& t : clause.tests)
            if (t.passedMissing > 0)
                SYSmessageEx(ctx, "CheckObject", 7, MSG_WARNING, nullptr, t.name.c_str(), t.quantifier[0],
                             t.passedMissing, t.name.c_str());
}
} // namespace

int selectcpx_selectByCondition(WorkFile* ctx, int mode, const int* values, int count, int argc,
                                char** argv) noexcept {
    (void)values;
    (void)count;
    try {
        Condition c;
        c.parse(argc, argv);
        if (mode == SEL_AND || mode == SEL_NEW || mode == SEL_IOR) {
            sayUnknownOperators(ctx, c);
            sayOperandsNoNumber(ctx, c);
        }
        if (mode == SEL_AND) {
            std::vector<DBObject*> failing;
            bool anyPassed = false;
            for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
                if (!c.check(ctx, o))
                    failing.push_back(o);
                else
                    anyPassed = true;
            }
            if (!failing.empty())
                DBselectObjectsByObjectlist(ctx, SEL_NOT, failing.data(), static_cast<int>(failing.size()));
            if (!anyPassed && !failing.empty()) sayUnseenAttributes(ctx, c);
            sayPassedWithoutAttribute(ctx, c);
            return 0;
        }
        if (mode == SEL_NEW) {
            DBdeselectAll(ctx);
            mode = SEL_IOR;
        }
        if (mode != SEL_IOR) return 0;
        std::vector<DBObject*> passing, indexed;
        std::vector<DBPlanRun> runs;
        bool useIndex = indexedPassing(ctx, c, indexed, runs);
        auto selectable = [](DBSegment* s) {
            SegmentSettings ss{};
            return DBreturnSegmentSettings(s, &ss, 1) == 0 && ss.flagWord != 0;
        };
        if (useIndex) {
            // Whether a plan and its segment take part, asked once per run of the plan's objects; the objects
            // themselves are not read.
            std::unordered_map<DBPlan*, bool> planOn;
            // After NEW nothing is selected: no object needs asking.
            bool noneSelected = DBcountSelectedObjects(ctx) == 0;
            // The passing objects are kept in place, in front of those looked at: no second list.
            std::size_t kept = 0;
            for (std::size_t r = 0; r < runs.size(); ++r) {
                auto [it, fresh] = planOn.try_emplace(runs[r].plan, false);
                if (fresh)
                    it->second = selectable(DBownerOfPlan(runs[r].plan)) && planSelectable(runs[r].plan);
                if (!it->second) continue;
                std::size_t to = r + 1 < runs.size() ? runs[r + 1].from : indexed.size();
                for (std::size_t i = runs[r].from; i < to; ++i)
                    if (noneSelected || !DBobjectIsSelected(indexed[i])) indexed[kept++] = indexed[i];
            }
            indexed.resize(kept);
            passing.swap(indexed);
            c.countMissingOf(ctx, passing);
        }
        for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
            SegmentSettings ss{};
            if (DBreturnSegmentSettings(s, &ss, 1) != 0 || ss.flagWord == 0) continue;
            if (useIndex && ss.number <= DB_VALUE_INDEX_TOP_SEGMENT) continue;
            // Plan by plan, in the segment's order of objects: whether a plan takes part is asked once.
            for (DBPlan* plan = DBfirstPlanOfSegment(s); plan; plan = DBnextPlanOfSegment(plan)) {
                PlanSettings ps{};
                if (DBreturnPlanSettings(plan, &ps, 1) != 0 || !(ps.flags & PLAN_SELECTABLE)) continue;
                for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
                    if (!DBobjectIsSelected(o) && c.check(ctx, o)) passing.push_back(o);
            }
        }
        if (!passing.empty())
            DBselectObjectsByObjectlist(ctx, SEL_IOR, passing.data(), static_cast<int>(passing.size()));
        else
            sayUnseenAttributes(ctx, c);
        sayPassedWithoutAttribute(ctx, c);
        return 0;
    } catch (...) {
        return 0;
    }
}
