// The comparison of two objects within a tolerance (DBcompTwoObjects): keys, information elements, the
// graphical elements one by one, and the number of set entries. It only reads the work file.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "compare.h"

namespace {
// In radians, because sameAngle folds at two pi. It is fixed and separate from the caller's
// tolerance, which applies to coordinates.
constexpr double kAngleTolerance = 0.0001;

// Asks twice: the first call, without a buffer, yields the number of keys, and the second fills a
// vector of that size. A failing call gives an empty list, the same answer as for an object
// without keys.
std::vector<int16_t> keysOf(DBObject* o) {
    int count = 0;
    if (DBreturnObjectKeys(o, &count, nullptr) != 0 || count <= 0) return {};
    std::vector<int16_t> keys(static_cast<std::size_t>(count));
    if (DBreturnObjectKeys(o, &count, keys.data()) != 0) return {};
    // The second call writes count again, so the vector takes the length reported there.
    keys.resize(static_cast<std::size_t>(count));
    return keys;
}

// Only A to Z are folded, whatever the locale; other bytes, such as those of UTF-8 umlauts, stay
// as they are.
std::string folded(const std::string& s) {
    std::string f = s;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return f;
}

// Splits at blanks, commas and tabs, and treats the closing NUL as one more separator so that the
// last word is kept too. "Area, LENGTH" gives "area" and "length"; null gives an empty list.
std::vector<std::string> nameList(const char* text) {
    std::vector<std::string> names;
    std::string word;
    for (const char* p = text ? text : "";; ++p) {
        if (*p == 0 || *p == ' ' || *p == ',' || *p == '\t') {
            if (!word.empty()) names.push_back(folded(word));
            word.clear();
            if (*p == 0) break;
        } else {
            word += *p;
        }
    }
    return names;
}

// The information elements as (folded name, value bytes), sorted, without the ignored names.
std::vector<std::pair<std::string, std::string>> attributesOf(DBObject* o,
                                                              const std::vector<std::string>& ignore) {
    std::vector<std::pair<std::string, std::string>> out;
    for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i)) {
        InfoSettings s{};
        if (DBreturnInfoSettings(i, &s, 1) != 0) continue;
        std::string name = folded(s.name ? s.name : "");
        std::string value =
            s.value ? std::string(static_cast<const char*>(s.value), s.valueLength) : std::string();
        // Both strings have been copied by now. They are freed before the test for ignored names
        // so that its continue leaks nothing.
        Free(s.name);
        Free(s.value);
        // A text's terminating NUL is no part of its value.
        if (!value.empty() && value.back() == 0) value.pop_back();
        if (std::find(ignore.begin(), ignore.end(), name) != ignore.end()) continue;
        out.emplace_back(std::move(name), std::move(value));
    }
    // Sorting makes the comparison independent of the order in which the elements are stored.
    // Duplicates stay, so a name held twice does not match the same name held once.
    std::sort(out.begin(), out.end());
    return out;
}

// The bound itself still counts as near, so a tolerance of 0 accepts equal values. A NaN is near
// to nothing.
bool near(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance;
}

// Takes the shorter way round the circle. For 0.00002 and 6.28316 the difference d is 6.28314, but
// two pi minus d is about 0.000045, so they count as the same angle. Whole extra turns drop out
// through fmod.
bool sameAngle(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 6.283185307179586);
    return std::min(d, 6.283185307179586 - d) <= kAngleTolerance;
}

bool sameString(DBString* a, DBString* b, double tolerance) {
    StringSettings sa{}, sb{};
    if (DBreturnStringSettings(a, &sa, 1) != 0 || DBreturnStringSettings(b, &sb, 1) != 0) return false;
    if (sa.dky != sb.dky || sa.dka != sb.dka) return false;
    DBPoint* p = DBfirstPointOfString(a);
    DBPoint* q = DBfirstPointOfString(b);
    // Points are paired in stored order, so the same line running the other way is a different
    // one. The flag exempts the link code of the first pair from the comparison.
    for (bool first = true; p && q; p = DBnextPointOfString(p), q = DBnextPointOfString(q), first = false) {
        PointSettings u{}, v{};
        if (DBreturnPointSettings(p, &u, 1) != 0 || DBreturnPointSettings(q, &v, 1) != 0) return false;
        if (!near(u.x, v.x, tolerance) || !near(u.y, v.y, tolerance)) return false;
        if ((!first && u.linkCode != v.linkCode) || u.pointClass != v.pointClass ||
            u.pointSymbol != v.pointSymbol)
            return false;
    }
    // Both lists must end together; otherwise one string is merely the beginning of the other.
    return !p && !q;
}

bool sameText(DBText* a, DBText* b, double tolerance, int noAngle) {
    TextSettings ta{}, tb{};
    if (DBreturnTextSettings(a, &ta, 1) != 0 || DBreturnTextSettings(b, &tb, 1) != 0) return false;
    if (ta.dky != tb.dky || ta.font != tb.font || ta.size != tb.size) return false;
    if (!near(ta.x, tb.x, tolerance) || !near(ta.y, tb.y, tolerance)) return false;
    if (!noAngle && !sameAngle(ta.angle, tb.angle)) return false;
    char* ca = DBreturnTextString(a);
    char* cb = DBreturnTextString(b);
    // A text without a string equals one with an empty string.
    bool same = std::strcmp(ca ? ca : "", cb ? cb : "") == 0;
    Free(ca);
    Free(cb);
    return same;
}

bool sameSymbol(DBSymbol* a, DBSymbol* b, double tolerance, int noAngle) {
    SymbolSettings sa{}, sb{};
    if (DBreturnSymbolSettings(a, &sa, 1) != 0 || DBreturnSymbolSettings(b, &sb, 1) != 0) return false;
    return sa.number == sb.number && near(sa.x, sb.x, tolerance) && near(sa.y, sb.y, tolerance) &&
           (noAngle || sameAngle(sa.angle, sb.angle));
}

bool samePointElement(DBPointElement* a, DBPointElement* b, double tolerance) {
    PointelementSettings pa{}, pb{};
    if (DBreturnPointelementSettings(a, &pa, 1) != 0 || DBreturnPointelementSettings(b, &pb, 1) != 0)
        return false;
    return near(pa.x, pb.x, tolerance) && near(pa.y, pb.y, tolerance);
}

// The kinds must agree before anything else, because the casts below apply the kind of the first
// element to both.
bool sameElement(DBElement* a, DBElement* b, double tolerance, int noAngle) {
    int kind = DBreturnPointerTyp(a);
    if (kind != DBreturnPointerTyp(b)) return false;
    switch (kind) {
    case PT_STRING:
        return sameString(static_cast<DBString*>(a), static_cast<DBString*>(b), tolerance);
    case PT_TEXT:
        return sameText(static_cast<DBText*>(a), static_cast<DBText*>(b), tolerance, noAngle);
    case PT_SYMBOL:
        return sameSymbol(static_cast<DBSymbol*>(a), static_cast<DBSymbol*>(b), tolerance, noAngle);
    case PT_POINTELEMENT:
        return samePointElement(static_cast<DBPointElement*>(a), static_cast<DBPointElement*>(b), tolerance);
    default:
        return true;
    }
}

// T appears in no parameter, so the caller has to name it; the two functions are deduced.
template <class T, class First, class Next> int countOf(DBObject* o, First first, Next next) {
    int n = 0;
    for (T* e = first(o); e; e = next(e))
        ++n;
    return n;
}

// Compares how many entries of each sort the objects have, not which sets they belong to.
bool sameSets(DBObject* a, DBObject* b) {
    return countOf<DBSet>(a, DBfirstSetElementOfObject, DBnextSetElementOfObject) ==
               countOf<DBSet>(b, DBfirstSetElementOfObject, DBnextSetElementOfObject) &&
           countOf<DBSetMaster>(a, DBfirstMasterElementOfObject, DBnextMasterElementOfObject) ==
               countOf<DBSetMaster>(b, DBfirstMasterElementOfObject, DBnextMasterElementOfObject) &&
           countOf<DBSetMember>(a, DBfirstMemberElementOfObject, DBnextMemberElementOfObject) ==
               countOf<DBSetMember>(b, DBfirstMemberElementOfObject, DBnextMemberElementOfObject);
}

// -1 when `a` is the better object, 1 when `b` is, 0 when the attribute does not tell.
int betterByAttribute(DBObject* a, DBObject* b, const char* name) {
    if (!name || !*name) return 0;
    char* va = DBreturnAttributeValue(a, name);
    char* vb = DBreturnAttributeValue(b, name);
    int answer = 0;
    if (va && !vb) {
        answer = -1;
    } else if (!va && vb) {
        answer = 1;
    } else if (va && vb) {
        char *ea = nullptr, *eb = nullptr;
        double na = std::strtod(va, &ea), nb = std::strtod(vb, &eb);
        // Both values must be numbers from end to end, else they are compared as text. "10" beats
        // "9" as a number, while "10 m" loses to "9" because '1' sorts before '9'.
        bool numbers = ea != va && !*ea && eb != vb && !*eb;
        int c = numbers ? (na > nb) - (na < nb) : std::strcmp(va, vb);
        answer = c > 0 ? -1 : c < 0 ? 1 : 0;
    }
    Free(va);
    Free(vb);
    return answer;
}

int infoCount(DBObject* o) {
    int n = 0;
    for (DBInfo* i = DBfirstInfoElementOfObject(o); i; i = DBnextInfoElementOfObject(i))
        ++n;
    return n;
}
} // namespace

// Returns 1 for different objects and 0 for equal ones. With COMP_GET_BETTER equal objects give 2
// when the first is better and 3 when the second is.
int DBcompTwoObjects(DBObject* a, DBObject* b, double tolerance, uint32_t flags, int noAngle,
                     const char* ignore, const char* better) noexcept {
    if (!DBcast<DBObject>(a) || !DBcast<DBObject>(b)) return 1;
    try {
        // Written as a negation so that a NaN becomes 0 as well as a negative tolerance.
        if (!(tolerance >= 0)) tolerance = 0;
        std::vector<int16_t> ka = keysOf(a), kb = keysOf(b);
        for (int16_t k : ka)
            if (std::find(kb.begin(), kb.end(), k) == kb.end()) return 1;
        if (!(flags & COMP_NO_ATTRIBUTES)) {
            std::vector<std::string> ignored = nameList(ignore);
            if (attributesOf(a, ignored) != attributesOf(b, ignored)) return 1;
        }
        // Elements are paired by position, so the same elements in another order make the objects
        // different.
        DBElement* e = DBfirstGraphicalElementOfObject(a);
        DBElement* f = DBfirstGraphicalElementOfObject(b);
        for (; e && f; e = DBnextGraphicalElementOfObject(e), f = DBnextGraphicalElementOfObject(f))
            if (!sameElement(e, f, tolerance, noAngle)) return 1;
        if (e || f) return 1;
        if (!(flags & COMP_NO_SETS) && !sameSets(a, b)) return 1;
        if (!(flags & COMP_GET_BETTER)) return 0;
        int choice = betterByAttribute(a, b, better);
        // The counts can differ although the objects passed as equal, since they include ignored
        // names and attributes skipped by COMP_NO_ATTRIBUTES. A tie goes to the first object.
        if (choice == 0) choice = infoCount(a) >= infoCount(b) ? -1 : 1;
        return choice < 0 ? 2 : 3;
    } catch (...) {
        // No exception may leave a noexcept function, so a failed allocation, for example, is
        // reported as a difference.
        return 1;
    }
}
