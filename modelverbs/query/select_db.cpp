// SelectDB: values of objects of the work file as lines of text, one line per object, from the selection, all
// selectable objects, one referenced object or the open object, element or point; with a key filter, a sort
// expression and a condition; or, with a selection mode, the objects that pass combined into the selection.
// getObj, getElem and getPnt print one attribute value of the open object, element or point.
#include <algorithm>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classes/class_model.h"
#include "classes/class_queries.h"
#include "query.h"
#include "valueindex.h"

using namespace classmodel;

namespace {

constexpr int kMaxExpressions = 200;
constexpr std::size_t kMaxExpressionLength = 199;
constexpr int kMaxRanges = 499;
constexpr int kFilterKeys = 10;
constexpr int kValueKeys = 100;

bool startsWith(const std::string& s, const char* prefix) {
    return SYSstrncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}
bool equals(const std::string& s, const char* word) {
    return SYSstrcasecmp(s.c_str(), word) == 0;
}
std::string real2(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// The value of one expression: `counts` when it delivered a value; `bare` when nothing but the separator goes
// into the line.
struct Value {
    std::string text;
    bool counts = false;
    bool bare = false;
};
Value found(std::string text) {
    return Value{std::move(text), true, false};
}
Value missing() {
    return Value{};
}

// The element index after a prefix: 1 when none is written, 0 when it is left empty (a missing value);
// `after` is the place behind the index and its dot.
int elementIndex(const std::string& e, std::size_t prefix, std::size_t& after) {
    after = prefix;
    if (prefix < e.size() && e[prefix] == '.') return 0;
    if (prefix >= e.size() || !std::isdigit(static_cast<unsigned char>(e[prefix]))) return 1;
    std::size_t i = prefix;
    long n = 0;
    while (i < e.size() && std::isdigit(static_cast<unsigned char>(e[i]))) {
        n = std::min<long>(n * 10 + (e[i] - '0'), 1000000000L);
        ++i;
    }
    if (i < e.size() && e[i] == '.') ++i;
    after = i;
    return n < 1 ? 1 : static_cast<int>(n);
}

template <class H, class First, class Next> H* nth(DBObject* o, int n, First first, Next next) {
    H* h = first(o);
    for (int k = 1; h && k < n; ++k)
        h = next(h);
    return h;
}

std::string attribute(const std::string& e) {
    std::size_t dot = e.rfind('.');
    return dot == std::string::npos ? std::string() : e.substr(dot);
}

std::string infoValue(DBObject* o, const char* name, bool& present) {
    DBInfo* info = DBinfoElementOfObjectByName(o, name);
    present = info != nullptr;
    if (!info) return {};
    std::string n, v;
    // A value shorter than the buffer is read without the copies readInfo makes of name and value: a query
    // reads one of every object.
    char buffer[256];
    InfoSettings is{};
    is.value = buffer;
    is.valueCapacity = sizeof buffer;
    bool read = DBreturnInfoSettings(info, &is, 1) == 0;
    int kind = is.kind & 0xFF;
    if (read && ((kind >= INFO_SHORT && kind <= INFO_BYTE) || kind == INFO_DOUBLE)) {
        // A number of the binary kinds compares as its decimal text, as the language reads it.
        char* t = DBreturnAttributeValue(info, "$value");
        v = t ? t : "";
        Free(t);
    } else if (read && is.valueLength < sizeof buffer) {
        v.assign(buffer, is.valueLength);
        if (auto nul = v.find('\0'); nul != std::string::npos) v.resize(nul);
    } else {
        readInfo(info, n, v, false);
    }
    if (v.size() > 199) v.resize(199);
    return v;
}

std::string handleText(const DBItem* h) {
    char b[32];
    SYSformatObjectRef(h, b);
    return b;
}

Value textValue(DBObject* o, const std::string& e) {
    std::size_t after;
    int n = elementIndex(e, 6, after);
    if (!n) return missing();
    DBText* t = nth<DBText>(o, n, DBfirstTextElementOfObject, DBnextTextElementOfObject);
    if (!t) return missing();
    TextSettings ts{};
    DBreturnTextSettings(t, &ts, 1);
    std::string a = attribute(e);
    if (equals(a, ".x")) return found(real2(ts.x));
    if (equals(a, ".y")) return found(real2(ts.y));
    if (equals(a, ".z")) return found(real2(ts.z));
    if (equals(a, ".alpha")) return found(real2(ts.angle));
    if (equals(a, ".dky")) return found(std::to_string(ts.dky));
    if (equals(a, ".size")) return found(std::to_string(ts.size));
    if (equals(a, ".mode")) return found(std::to_string(ts.mode));
    if (equals(a, ".font")) return found(std::to_string(ts.font));
    if (equals(a, ".dka")) return found(std::to_string(ts.dka));
    if (equals(a, ".atx")) return found(ts.flags & 1 ? "1" : "0");
    if (equals(a, ".text")) {
        char buffer[100] = "";
        int length = sizeof buffer;
        DBreturnTextString(t, &length, buffer);
        buffer[sizeof buffer - 1] = 0;
        return found(buffer);
    }
    return missing();
}

// The set of a member entry, found among the sets of its set's owner.
DBSet* setOfMemberEntry(DBSetMember* entry) {
    SetRelation relation{};
    if (DBreturnSetOfMemberElement(entry, &relation) != 0 || !relation.object) return nullptr;
    for (DBSet* s = DBfirstSetElementOfObject(relation.object); s; s = DBnextSetElementOfObject(s))
        for (DBSetMember* m = DBfirstMemberOfConnection(s); m; m = DBnextMemberOfConnection(m))
            if (m == entry) return s;
    return nullptr;
}

std::string setName(DBSet* s) {
    SetSettings ss{};
    DBreturnSetSettings(s, &ss, 1);
    ss.name[sizeof ss.name - 1] = 0;
    return ss.name;
}

Value pointCoordinate(DBString* s, const std::string& a) {
    // a is "x", "x.3", "x.last" (any letter case for the coordinate).
    char axis = static_cast<char>(std::tolower(static_cast<unsigned char>(a[0])));
    DBPoint* p = nullptr;
    if (a.size() == 1) {
        p = DBfirstPointOfString(s);
    } else if (equals(a.substr(1), ".last")) {
        p = DBlastPointOfString(s);
    } else {
        std::string rest = a.substr(2);
        bool digits = !rest.empty() && std::all_of(rest.begin(), rest.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        });
        long n = digits && rest.size() < 10 ? std::atol(rest.c_str()) : 0;
        if (n < 1) return Value{};
        p = DBfirstPointOfString(s);
        for (long k = 1; p && k < n; ++k)
            p = DBnextPointOfString(p);
    }
    if (!p) return Value{};
    PointSettings ps{};
    DBreturnPointSettings(p, &ps, 1);
    return found(real2(axis == 'x' ? ps.x : axis == 'y' ? ps.y : ps.z));
}

Value stringValue(DBObject* o, const std::string& e) {
    std::size_t after;
    int n = elementIndex(e, 8, after);
    if (!n) return missing();
    DBString* s = nth<DBString>(o, n, DBfirstStringElementOfObject, DBnextStringElementOfObject);
    if (!s) return missing();
    std::string a = e.substr(after);
    StringSettings ss{};
    DBreturnStringSettings(s, &ss, 1);
    if (equals(a, "dky")) return found(std::to_string(ss.dky));
    if (equals(a, "dka")) return found(std::to_string(ss.dka));
    if (equals(a, "numPoints")) {
        int count = 0;
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p))
            ++count;
        return found(std::to_string(count));
    }
    if (!a.empty() && std::strchr("xXyYzZ", a[0]) && (a.size() == 1 || a[1] == '.')) return pointCoordinate(s, a);
    if (startsWith(a, "center.") && a.size() > 7) {
        char axis = static_cast<char>(std::tolower(static_cast<unsigned char>(a[7])));
        double sum = 0;
        int count = 0;
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            DBreturnPointSettings(p, &ps, 1);
            sum += axis == 'x' ? ps.x : axis == 'y' ? ps.y : ps.z;
            ++count;
        }
        // A string without points has no centre.
        if (!count) return missing();
        return found(real2(sum / count));
    }
    return missing();
}

Value symbolValue(DBObject* o, const std::string& e) {
    std::size_t after;
    int n = elementIndex(e, 8, after);
    if (!n) return missing();
    DBSymbol* s = nth<DBSymbol>(o, n, DBfirstSymbolElementOfObject, DBnextSymbolElementOfObject);
    if (!s) return missing();
    SymbolSettings ss{};
    DBreturnSymbolSettings(s, &ss, 1);
    std::string a = attribute(e);
    Value v = found("");
    if (equals(a, ".x")) v.text = real2(ss.x);
    else if (equals(a, ".y")) v.text = real2(ss.y);
    else if (equals(a, ".z")) v.text = real2(ss.z);
    else if (equals(a, ".pointer")) v.text = handleText(s);
    else if (equals(a, ".number")) v.text = std::to_string(ss.number);
    return v;
}

Value attribValue(DBObject* o, const std::string& e) {
    std::size_t after;
    int n = elementIndex(e, 8, after);
    if (!n) return missing();
    DBInfo* info = nth<DBInfo>(o, n, DBfirstInfoElementOfObject, DBnextInfoElementOfObject);
    if (!info) return missing();
    std::string a = attribute(e);
    std::string name, value;
    readInfo(info, name, value, false);
    if (equals(a, ".name")) return found(name.substr(0, 99));
    if (equals(a, ".wert")) return found(value.substr(0, 1999));
    Value bare;
    bare.bare = true;
    return bare;
}

template <class H, class First, class Next> int countOf(DBObject* o, First first, Next next) {
    int n = 0;
    for (H* h = first(o); h; h = next(h))
        ++n;
    return n;
}

Value evaluate(DBObject* o, const std::string& e) {
    bool present = false;
    // Every value of its own begins with "$": any other expression is an attribute name, asked of every
    // object of a query.
    if (e.empty() || e[0] != '$') {
        std::string v = infoValue(o, e.c_str(), present);
        return present ? found(v) : missing();
    }
    if (startsWith(e, "$object.selected")) return found(DBobjectIsSelected(o) ? "1" : "0");
    if (startsWith(e, "$object.pointer")) {
        if (equals(e.substr(15), ":long")) return found(std::to_string(reinterpret_cast<std::uintptr_t>(o)));
        return found(handleText(o));
    }
    if (equals(e, "$object.plan.left") || equals(e, "$object.plan.right") || equals(e, "$object.plan.bottom") ||
        equals(e, "$object.plan.top") || equals(e, "$object.plan")) {
        PlanSettings ps{};
        if (DBreturnPlanSettings(DBplanOfObject(o), &ps, 1) != 0) return missing();
        if (equals(e, "$object.plan")) return found(ps.name);
        if (equals(e, "$object.plan.left")) return found(real2(ps.xmin));
        if (equals(e, "$object.plan.right")) return found(real2(ps.xmax));
        if (equals(e, "$object.plan.bottom")) return found(real2(ps.ymin));
        return found(real2(ps.ymax));
    }
    if (equals(e, "$object.number")) {
        int n = 1;
        for (DBObject* p = DBfirstObjectOfPlan(DBplanOfObject(o)); p; p = DBnextObjectOfPlan(p), ++n)
            if (p == o) return found(std::to_string(n));
        return missing();
    }
    if (startsWith(e, "$text.")) return textValue(o, e);
    if (startsWith(e, "$member.")) {
        std::size_t after;
        int n = elementIndex(e, 8, after);
        DBSetMember* m = n ? nth<DBSetMember>(o, n, DBfirstMemberElementOfObject, DBnextMemberElementOfObject)
                           : nullptr;
        DBSet* s = m ? setOfMemberEntry(m) : nullptr;
        if (!s || !equals(attribute(e), ".name")) return missing();
        return found(setName(s));
    }
    if (startsWith(e, "$set.")) {
        std::size_t after;
        int n = elementIndex(e, 5, after);
        DBSet* s = n ? nth<DBSet>(o, n, DBfirstSetElementOfObject, DBnextSetElementOfObject) : nullptr;
        if (!s || !equals(attribute(e), ".name")) return missing();
        return found(setName(s));
    }
    if (startsWith(e, "$string.")) return stringValue(o, e);
    if (startsWith(e, "$symbol.")) return symbolValue(o, e);
    std::vector<int16_t> keys;
    if (startsWith(e, "$object.key") || equals(e, "$object.keylist")) keys = objectKeys(o);
    if (startsWith(e, "$object.key.")) {
        long n = std::atol(e.c_str() + 12);
        if (n < 1 || n > static_cast<long>(keys.size()) || n > kValueKeys) return missing();
        return found(std::to_string(keys[static_cast<std::size_t>(n - 1)]));
    }
    if (equals(e, "$object.numElems"))
        return found(std::to_string(countOf<DBElement>(o, DBfirstElementOfObject, DBnextElementOfObject)));
    if (equals(e, "$object.numTexts"))
        return found(std::to_string(countOf<DBText>(o, DBfirstTextElementOfObject, DBnextTextElementOfObject)));
    if (equals(e, "$object.numStrings"))
        return found(
            std::to_string(countOf<DBString>(o, DBfirstStringElementOfObject, DBnextStringElementOfObject)));
    if (equals(e, "$object.numSymbols"))
        return found(
            std::to_string(countOf<DBSymbol>(o, DBfirstSymbolElementOfObject, DBnextSymbolElementOfObject)));
    if (equals(e, "$object.numAttribs"))
        return found(std::to_string(countOf<DBInfo>(o, DBfirstInfoElementOfObject, DBnextInfoElementOfObject)));
    if (equals(e, "$object.keys") || equals(e, "$object.keylist")) {
        if (keys.empty()) return missing();
        std::string s;
        for (std::size_t i = 0; i < keys.size(); ++i)
            s += (i ? (equals(e, "$object.keys") ? "/" : " ") : "") + std::to_string(keys[i]);
        return found(s);
    }
    if (startsWith(e, "$attrib.")) return attribValue(o, e);
    std::string name = startsWith(e, "$object.attribut.") ? e.substr(17) : e;
    std::string v = infoValue(o, name.c_str(), present);
    return present ? found(v) : missing();
}

// One step of "->": a member entry's set owner, or the first member of a named set.
DBObject* navigate(DBObject* o, const std::string& step) {
    if (step.empty() || !o) return nullptr;
    if (startsWith(step, "$member.")) {
        long n = std::atol(step.c_str() + 8);
        DBSetMember* m = nth<DBSetMember>(o, n < 1 ? 1 : static_cast<int>(std::min(n, 1000000000L)),
                                          DBfirstMemberElementOfObject, DBnextMemberElementOfObject);
        SetRelation relation{};
        if (!m || DBreturnSetOfMemberElement(m, &relation) != 0) return nullptr;
        return relation.object;
    }
    DBSet* s = DBfindSetElementByName(o, step.c_str());
    DBSetMember* m = s ? DBfirstMemberOfConnection(s) : nullptr;
    DBItem* owner = m ? DBowner(m) : nullptr;
    return owner && DBreturnPointerTyp(owner) == PT_OBJECT ? static_cast<DBObject*>(owner) : nullptr;
}

// Follows the "->" steps of an expression from the item; false when a step finds nothing.
bool followSteps(DBItem*& current, std::string& e) {
    for (std::size_t arrow = e.find("->"); arrow != std::string::npos; arrow = e.find("->")) {
        DBObject* o = DBreturnPointerTyp(current) == PT_OBJECT ? static_cast<DBObject*>(current) : nullptr;
        DBObject* next = navigate(o, e.substr(0, arrow));
        if (!next) return false;
        current = next;
        e = e.substr(arrow + 2);
    }
    return true;
}

void cutBack(MemText* text, std::size_t length) {
    if (text->text && length <= text->length) {
        text->length = length;
        text->text[length] = 0;
    }
}

void appendValue(MemText* text, const std::string& value, bool noquote) {
    if (!noquote) SYSmemstrcat(text, "\"");
    SYSmemstrcat(text, value.c_str());
    if (!noquote) SYSmemstrcat(text, "\"");
}

// A value put into a condition text: quoted, inner quotes doubled, inner line ends as separate quoted words.
std::string quotedForCondition(const std::string& value) {
    std::string v = value;
    if (!v.empty() && v.back() == '\n') v.pop_back();
    std::string out = "\"";
    for (char c : v) {
        if (c == '"') out += "\"\"";
        else if (c == '\n') out += "\" \"";
        else out += c;
    }
    return out + "\" ";
}

// The first character outside quoted text that the predicate accepts, from `from` on; npos when none.
template <class P> std::size_t findOutsideQuotes(const std::string& s, P accept) {
    bool quoted = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '"') quoted = !quoted;
        else if (!quoted && accept(s, i)) return i;
    }
    return std::string::npos;
}

// The first "$" reference of a condition: from its "$" up to the blank or ")" behind it.
bool query_nextReference(const std::string& condition, std::size_t& dollar, std::size_t& end) {
    dollar = findOutsideQuotes(condition, [](const std::string& s, std::size_t i) {
        return s[i] == '$' && i + 1 < s.size();
    });
    if (dollar == std::string::npos) return false;
    end = condition.find_first_of(" )", dollar + 1);
    if (end == std::string::npos) end = condition.size();
    return true;
}

bool query_substituteValue(std::string& condition, DBObject* object, QueryCallCache* cache = nullptr) {
    std::size_t dollar, end;
    if (!query_nextReference(condition, dollar, end)) return false;
    std::string reference = condition.substr(dollar + 1, end - dollar - 1);
    DBItem* current = object;
    std::string value;
    bool found = false;
    if (followSteps(current, reference) && DBreturnPointerTyp(current) == PT_OBJECT) {
        Value v = evaluate(static_cast<DBObject*>(current), reference);
        value = v.text;
        found = v.counts;
    }
    // Whether some object had the attribute a plain reference names: one that none had is likely a typo.
    if (cache && !reference.empty() && reference[0] != '$' && reference.find("->") == std::string::npos &&
        cache->references.size() < 64)
        cache->references[reference] = cache->references[reference] || found;
    condition.replace(dollar, end - dollar, quotedForCondition(value));
    return true;
}

// The comparison and logic functions answer the same for the same text: a query asks them once per text.
bool isPureName(const std::string& name) {
    static const char* const pure[] = {"m_eq", "m_ne", "m_lt", "m_le", "m_gt", "m_ge",
                                       "m_and", "m_or", "m_not", "m_xor"};
    for (const char* p : pure)
        if (SYSstrcasecmp(name.c_str(), p) == 0) return true;
    return false;
}
bool isPureCall(const std::string& name, const std::string& arguments) {
    return arguments.find('%') == std::string::npos && isPureName(name);
}

// The place of a call's name before its bracket at `open`: the word before it, up to a blank, "(" or ",".
std::pair<std::size_t, std::size_t> callName(const std::string& condition, std::size_t open) {
    std::size_t nameEnd = open;
    while (nameEnd > 0 && condition[nameEnd - 1] == ' ')
        --nameEnd;
    std::size_t nameStart = nameEnd;
    while (nameStart > 0 && !std::strchr(" (,", condition[nameStart - 1]))
        --nameStart;
    return {nameStart, nameEnd};
}

// The name of the one attribute a condition refers to when the condition depends on that attribute's value
// alone: every "$" reference names it plainly (an attribute of the object itself, no step, no "$" value),
// every call is a comparison or logic call, and no "%" asks for a variable. Empty otherwise.
std::string query_soleAttribute(const std::string& condition) {
    if (condition.find('%') != std::string::npos) return {};
    std::string name;
    bool quoted = false;
    for (std::size_t i = 0; i < condition.size(); ++i) {
        char c = condition[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == '$' && i + 1 < condition.size()) {
            std::size_t end = condition.find_first_of(" )", i + 1);
            if (end == std::string::npos) end = condition.size();
            std::string reference = condition.substr(i + 1, end - i - 1);
            bool plain = !reference.empty() && std::all_of(reference.begin(), reference.end(), [](char r) {
                auto u = static_cast<unsigned char>(r);
                return std::isalnum(u) || r == '_' || r == '.' || u >= 0x80;
            });
            if (!plain || (!name.empty() && reference != name)) return {};
            name = reference;
            i = end - 1;
        } else if (c == '(') {
            auto [nameStart, nameEnd] = callName(condition, i);
            if (!isPureName(condition.substr(nameStart, nameEnd - nameStart))) return {};
        }
    }
    return name;
}

// A call's result as it stands in the condition: a text quoted, a number in decimal (bit 0x8000 negative).
std::string resultForCondition(CommandResult r) {
    if (CR_isText(r)) {
        std::string quoted = quotedForCondition(CR_text(r));
        CR_free(r);
        return quoted;
    }
    int v = static_cast<int>(r & 0xFFFF);
    if (v & 0x8000) v -= 0x10000;
    return std::to_string(v);
}

bool query_reduceCall(std::string& condition, WorkFile* ctx, QueryCallCache* cache) {
    std::size_t close = findOutsideQuotes(condition, [](const std::string& s, std::size_t i) { return s[i] == ')'; });
    if (close == std::string::npos) return false;
    std::size_t open = std::string::npos;
    bool quoted = false;
    for (std::size_t i = 0; i < close; ++i) {
        if (condition[i] == '"') quoted = !quoted;
        else if (!quoted && condition[i] == '(') open = i;
    }
    if (open == std::string::npos || open < 2) return false;
    auto [nameStart, nameEnd] = callName(condition, open);
    if (nameStart >= nameEnd || !std::isalpha(static_cast<unsigned char>(condition[nameStart]))) return false;
    // The call "name(arguments)" runs as the command line "name arguments".
    std::string name = condition.substr(nameStart, nameEnd - nameStart);
    std::string call = name + " " + condition.substr(open + 1, close - open - 1);
    // A function that is no command (a typo: "m_gtx") answers as a failed command does, which does not begin
    // with "0" and so let every object pass: it is named once (the console names it with the commands near
    // it) and the call gives 0. A name the command index does not know may still be a stored procedure.
    if (cache && cache->unknownCalls.count(name)) {
        condition.replace(nameStart, close + 1 - nameStart, "0");
        return true;
    }
    if (!SYSfindCommand(name.c_str()) && !SYSgetStoredCommand(name.c_str(), nullptr, nullptr)) {
        int unknown = 0;
        CommandResult r = SYSdispatchBefehlDirect(ctx, call.c_str(), &unknown);
        if (unknown) {
            if (!cache || cache->unknownCalls.insert(name).second)
                SYSmessageEx(ctx, "selectDB", 2, MSG_ERROR, nullptr, name.c_str());
            condition.replace(nameStart, close + 1 - nameStart, "0");
            return true;
        }
        condition.replace(nameStart, close + 1 - nameStart, resultForCondition(r));
        return true;
    }
    bool pure = cache && isPureCall(name, call);
    if (pure) {
        if (auto known = cache->results.find(call); known != cache->results.end()) {
            condition.replace(nameStart, close + 1 - nameStart, known->second);
            return true;
        }
    }
    std::string replacement = resultForCondition(SYSdispatchBefehl(ctx, call.c_str()));
    if (pure && cache->results.size() < QueryCallCache::kMaxEntries) cache->results.emplace(call, replacement);
    condition.replace(nameStart, close + 1 - nameStart, replacement);
    return true;
}

struct SortItem {
    DBObject* object;
    std::string key;
};

} // namespace

namespace classmodel {

std::vector<std::string> query_splitExpressions(const char* list) {
    std::vector<std::string> out;
    std::string copy = list ? list : "";
    char* cursor = copy.data();
    while (char* part = SYSstrtok(&cursor, ",")) {
        if (static_cast<int>(out.size()) >= kMaxExpressions) break;
        std::string e = part;
        if (e.size() > kMaxExpressionLength) e.resize(kMaxExpressionLength);
        out.push_back(e);
    }
    return out;
}

void query_objectValues(DBObject* object, const std::vector<std::string>& expressions, MemText* text, bool noquote) {
    std::size_t start = SYSmemstrlen(text);
    if (start) SYSmemstrcat(text, "\n");
    bool counted = false;
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        if (i) SYSmemstrcat(text, " ");
        DBItem* current = object;
        std::string e = expressions[i];
        if (!followSteps(current, e) || e.empty()) {
            if (!noquote) SYSmemstrcat(text, "\"\"");
            continue;
        }
        Value v = evaluate(static_cast<DBObject*>(current), e);
        counted = counted || v.counts;
        if (!v.bare) appendValue(text, v.text, noquote);
    }
    if (!counted) cutBack(text, start);
}

void query_handleValues(DBItem* handle, const std::vector<std::string>& expressions, MemText* text, bool noquote) {
    if (SYSmemstrlen(text)) SYSmemstrcat(text, "\n");
    for (std::size_t i = 0; i < expressions.size(); ++i) {
        if (i) SYSmemstrcat(text, " ");
        DBItem* current = handle;
        std::string e = expressions[i];
        if (!followSteps(current, e) || e.empty()) {
            if (!noquote) SYSmemstrcat(text, "\"\"");
            continue;
        }
        if (!noquote) SYSmemstrcat(text, "\"");
        DBreturnAttributeValue(current, e.c_str(), text);
        if (!noquote) SYSmemstrcat(text, "\"");
    }
}

KeyRangeFilter query_parseKeyFilter(const char* word) {
    KeyRangeFilter f;
    std::string w = word ? word : "";
    auto digits = [&](std::size_t& i) {
        long v = 0;
        while (i < w.size() && std::isdigit(static_cast<unsigned char>(w[i]))) {
            v = std::min<long>(v * 10 + (w[i] - '0'), 100000L);
            ++i;
        }
        return static_cast<int16_t>(v);
    };
    std::size_t i = 0;
    while (i < w.size() && static_cast<int>(f.ranges.size()) < kMaxRanges) {
        if (!std::isdigit(static_cast<unsigned char>(w[i]))) {
            ++i;
            continue;
        }
        int16_t low = digits(i);
        if (i == w.size() || w[i] == ',') {
            f.ranges.push_back({low, low});
            if (i < w.size()) ++i;
        } else if (w[i] == '-' && i + 1 < w.size() && std::isdigit(static_cast<unsigned char>(w[i + 1]))) {
            ++i;
            int16_t high = digits(i);
            f.ranges.push_back({low, high});
            if (i < w.size()) ++i;
        }
    }
    return f;
}

bool query_keyFilterPasses(DBObject* object, const KeyRangeFilter& filter) {
    if (filter.ranges.empty()) return true;
    int16_t keys[kFilterKeys];
    int count = kFilterKeys;
    if (DBreturnObjectKeys(object, &count, keys) != 0) return false;
    for (int k = 0; k < std::min(count, kFilterKeys); ++k)
        for (const auto& r : filter.ranges)
            if (keys[k] >= r.first && keys[k] <= r.second) return true;
    return false;
}

} // namespace classmodel

namespace {

std::string joinedCondition(int count, char** words, QueryCallCache* cache) {
    std::string joined;
    if (!cache || !cache->joined) {
        for (int i = 0; i < count; ++i)
            joined += (i ? " " : "") + std::string(words[i]);
        if (cache) {
            cache->condition = std::move(joined);
            cache->joined = true;
        }
    }
    return cache ? cache->condition : joined;
}

// The condition run to its end: each pass replaces the "$" references (by `substitute`) and one call; a
// bound keeps a text that keeps growing from running on. True unless the final text begins with "0".
template <class Substitute>
bool conditionHolds(std::string condition, WorkFile* ctx, QueryCallCache* cache, Substitute substitute) {
    for (int pass = 0; pass < 100000; ++pass) {
        bool changed = false;
        while (substitute(condition))
            changed = true;
        if (query_reduceCall(condition, ctx, cache)) changed = true;
        if (!changed) break;
    }
    return condition.empty() || condition[0] != '0';
}

// The value a "$" reference of a plain name gives (infoValue): the object's own attribute, none without one.
bool query_ownValueText(DBObject* object, const char* name, std::string& text) {
    bool present = false;
    text = infoValue(object, name, present);
    return present;
}

} // namespace

namespace classmodel {

bool query_whereHolds(WorkFile* ctx, int count, char** words, DBObject* object, QueryCallCache* cache) {
    return conditionHolds(joinedCondition(count, words, cache), ctx, cache, [object, cache](std::string& c) {
        return query_substituteValue(c, object, cache);
    });
}

bool query_indexedCandidates(WorkFile* ctx, int count, char** words, QueryCallCache* cache,
                             std::vector<DBObject*>& candidates) {
    std::string condition = joinedCondition(count, words, cache);
    std::string name = query_soleAttribute(condition);
    if (name.empty()) return false;
    // The condition is asked once per distinct value, with the value put in as each reference would put it;
    // an object without the attribute gives the empty value. A value with "%" is left to the test of the
    // object itself.
    if (cache) cache->references.try_emplace(name, false);
    auto accept = [&](const std::string* text) {
        if (text && cache) cache->references[name] = true;
        std::string value = text ? *text : std::string();
        if (value.find('%') != std::string::npos) return true;
        return conditionHolds(condition, ctx, cache, [&value](std::string& c) {
            std::size_t dollar, end;
            if (!query_nextReference(c, dollar, end)) return false;
            c.replace(dollar, end - dollar, quotedForCondition(value));
            return true;
        });
    };
    return DBobjectsByValue(ctx, &query_ownValueText, name.c_str(), accept, candidates);
}

} // namespace classmodel

TERVALO_EXPORT CommandResult SelectDB(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) {
        SYSmessageEx(ctx, "selectDB", 1, 1, nullptr);
        return 0;
    }
    bool noquote = SYShasSwitch(argc, argv, "NOQUOTE");
    std::vector<std::string> expressions = query_splitExpressions(argv[0]);
    MemText text = SYSmemMerkerMake();
    auto result = [&] { return CR_fromText(SYSmemDetach(&text)); };

    if (argc <= 2) {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o;) {
            DBObject* next = DBnextObjectOfSelectionList(o);
            query_objectValues(o, expressions, &text, noquote);
            o = next;
        }
        return result();
    }
    const char* source = argv[2];
    bool openObject = SYSstrcasecmp(source, "OPEN_OBJECT") == 0;
    bool openElement = SYSstrcasecmp(source, "OPEN_ELEMENT") == 0;
    bool openPoint = SYSstrcasecmp(source, "OPEN_POINT") == 0;
    bool reference = SYSstrncasecmp(source, "PTR_", 4) == 0;
    if (SYSstrcasecmp(argv[1], "FROM") == 0 && (openObject || openElement || openPoint || reference)) {
        DBItem* handle = nullptr;
        if (openObject) handle = DBgetOpenObject(ctx);
        if (openElement) handle = DBgetOpenElement(ctx);
        if (openPoint) handle = DBgetOpenPoint(ctx);
        if (reference) {
            // A reference that names nothing live, or no object, gives no line.
            DBItem* item = SYSparseObjectRef(ctx, source, 0);
            if (!item || DBreturnPointerTypOf(ctx, item) != PT_OBJECT) return result();
            handle = item;
        }
        if (!handle) {
            SYSmemMerkerRemove(&text);
            return 0;
        }
        if (openElement || openPoint)
            query_handleValues(handle, expressions, &text, noquote);
        else
            query_objectValues(static_cast<DBObject*>(handle), expressions, &text, noquote);
        return result();
    }
    bool all = false;
    KeyRangeFilter filter;
    std::string sortExpression;
    bool sorted = false;
    int i = 1;
    if (i < argc && SYSstrcasecmp(argv[i], "FROM") == 0 && i + 1 < argc) {
        ++i;
        if (SYSstrcasecmp(argv[i], "ALL") == 0) {
            all = true;
            ++i;
        }
        if (i < argc) filter = query_parseKeyFilter(argv[i++]);
    }
    if (i + 1 < argc && SYSstrcasecmp(argv[i], "SORT") == 0 && SYSstrcasecmp(argv[i + 1], "BY") == 0) {
        i += 2;
        sorted = true;
        if (i < argc) sortExpression = argv[i++];
    }
    int whereCount = 0;
    char** whereWords = nullptr;
    if (i < argc && SYSstrcasecmp(argv[i], "WHERE") == 0) {
        whereWords = argv + i + 1;
        whereCount = argc - i - 1;
    }
    // The selection mode: the first of IOR (NEW), AND, NOT, XOR that is given.
    enum Mode { None, Ior, And, Not, Xor } mode = None;
    bool fresh = SYShasSwitch(argc, argv, "SELECT_NEW");
    if (fresh || SYShasSwitch(argc, argv, "SELECT_IOR")) mode = Ior;
    else if (SYShasSwitch(argc, argv, "SELECT_AND")) mode = And;
    else if (SYShasSwitch(argc, argv, "SELECT_NOT")) mode = Not;
    else if (SYShasSwitch(argc, argv, "SELECT_XOR")) mode = Xor;
    if (fresh) DBdeselectAll(ctx);
    if (mode == Ior || mode == Xor) all = true;

    std::vector<SortItem> items;
    QueryCallCache calls;
    bool passedAny = false;
    auto handle = [&](DBObject* o) {
        if (!query_keyFilterPasses(o, filter)) return;
        if (all && mode == Ior && DBobjectIsSelected(o)) return;
        if (all && (mode == And || mode == Not) && !DBobjectIsSelected(o)) return;
        if (whereWords && !query_whereHolds(ctx, whereCount, whereWords, o, &calls)) return;
        passedAny = true;
        if (mode != None) {
            int how = mode == Ior ? 1 : mode == And ? 3 : mode == Not ? 0 : DBobjectIsSelected(o) ? 0 : 1;
            DBselectObjectsByObjectlist(ctx, how, &o, 1);
        } else if (sorted) {
            MemText key = SYSmemMerkerMake();
            query_objectValues(o, {sortExpression}, &key, noquote);
            items.push_back({o, key.text ? key.text : ""});
            SYSmemMerkerRemove(&key);
        } else {
            query_objectValues(o, expressions, &text, noquote);
        }
    };
    std::vector<DBObject*> candidates;
    if (all && whereWords && query_indexedCandidates(ctx, whereCount, whereWords, &calls, candidates)) {
        // Only the objects whose value can pass; each is tested in full as in the walk.
        query_visitSelectableCandidates(ctx, candidates, handle);
    } else if (all) {
        for (DBObject* o = query_firstSelectableObject(ctx); o; o = query_nextSelectableObject(o))
            handle(o);
    } else {
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o;) {
            DBObject* next = DBnextObjectOfSelectionList(o);
            handle(o);
            o = next;
        }
    }
    // Nothing passed, and an attribute of the condition that no object had: said, naming it.
    if (whereWords && calls.unknownCalls.empty() && SYSmemstrlen(&text) == 0 && items.empty() && !passedAny)
        for (const auto& [reference, found] : calls.references)
            if (!found) SYSmessageEx(ctx, "selectDB", 3, MSG_WARNING, nullptr, reference.c_str());
    if (sorted && mode == None) {
        std::sort(items.begin(), items.end(), [](const SortItem& a, const SortItem& b) { return a.key < b.key; });
        for (const SortItem& item : items)
            query_objectValues(item.object, expressions, &text, noquote);
    }
    return result();
}

namespace {

CommandResult printOpenValue(int argc, char** argv, WorkFile* ctx, DBItem* open) {
    if (!open) return 1;
    MemText value = SYSmemMerkerMake();
    if (argc >= 1) DBreturnAttributeValue(open, argv[0], &value);
    IOwprintf(DBgetIOpipes(ctx), "%s\n", value.text ? value.text : "");
    SYSmemMerkerRemove(&value);
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult getObj(int argc, char** argv, WorkFile* ctx) {
    return printOpenValue(argc, argv, ctx, DBgetOpenObject(ctx));
}
TERVALO_EXPORT CommandResult getElem(int argc, char** argv, WorkFile* ctx) {
    return printOpenValue(argc, argv, ctx, DBgetOpenElement(ctx));
}
TERVALO_EXPORT CommandResult getPnt(int argc, char** argv, WorkFile* ctx) {
    return printOpenValue(argc, argv, ctx, DBgetOpenPoint(ctx));
}
