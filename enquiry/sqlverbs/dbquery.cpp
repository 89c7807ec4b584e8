// DBquery: attribute values out of the work file, one line per item found, by a small query language: the
// values, the items (FROM), ranges of segments, keys, display keys and symbols, containing plans or objects
// (INSIDE) and attribute conditions (QTX). It reads the work file only.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "class_queries.h"
#include "core.h"
#include "valueindex.h"

namespace {

// Values beyond this count are dropped from the list without a message.
constexpr int kMaxValues = 200;
constexpr int kMaxRanges = 99;
// The KEY filter compares at most this many keys of an object.
constexpr int kFilterKeys = 10;
// Without a SEGMENT clause, plans and segments are taken up to and including this number, while
// USERDB takes objects only from segments below it.
constexpr uint16_t kTopSegment = 65001;
constexpr CommandResult kMalformed = 0xFFFF;

// Both ends of a range belong to it. An empty list means "no restriction", but contains() is false
// for it, so callers test empty() first.
struct RangeList {
    // The numbers are kept in 16 signed bits, so a segment such as 65001 is stored as -535.
    // Whoever compares segment numbers has to convert them the same way.
    std::vector<std::pair<int16_t, int16_t>> ranges;
    bool empty() const { return ranges.empty(); }
    bool contains(int v) const {
        for (const auto& r : ranges)
            if (v >= r.first && v <= r.second) return true;
        return false;
    }
};

enum Op { Eq, Ne, Lt, Gt, Le, Ge, Like, IsNull };
// One QTX clause. EQ, NE and LIKE use the text, the order comparisons use the number, and IS NULL
// uses neither.
struct QueryCondition {
    std::string attribute;
    Op op;
    std::string value;
    double number = 0; // the value as a number, for the comparisons of order
};

// What the FROM clause asks for.
struct Kinds {
    // One FROM word can set several flags: TEXT sets both text kinds, and POINT sets points
    // together with the kinds of element it covers.
    bool plainTexts = false, attributeTexts = false, wholeText = false, strings = false, points = false,
         symbols = false, pointElements = false, rasters = false, attribs = false, objects = false, plans = false,
         segments = false, sets = false, masters = false, members = false, anyElement = false;
};

// The state of one DBquery call. DBquery() fills in the values and switches, sql_dbqueryEvaluate()
// the clauses, and evaluate() then walks the items and collects the lines in out through record().
struct Query {
    WorkFile* ctx = nullptr;
    std::vector<std::string> values;
    bool noquote = false, distinct = false;
    Kinds kind;
    // The FROM word as typed. openItem() decides by it, because the flags of different words
    // overlap.
    std::string kindWord;
    bool all = false, open = false, fullDB = false, userDB = false;
    DBItem* handle = nullptr;
    RangeList segment, key, dky, dka, sym;
    std::vector<DBItem*> inside;
    std::vector<QueryCondition> conditions;
    // Grows by one line per item found. DBquery() has to create the buffer before record() runs
    // and hands it over as the result.
    MemText out{};
    // The lines already put out; filled only with DISTINCT.
    std::unordered_set<std::string> written;
    // Holds one attribute value at a time and is reused by conditionsHold() for each condition.
    MemText scratch{};
    // The condition attributes that some item looked at had: one that none had is likely a typo.
    mutable std::unordered_set<std::string> seen;

    bool conditionsHold(const DBItem* item);
    bool indexedCandidates(std::vector<DBObject*>& candidates) const;
    void record(DBItem* item);
    void elements(DBObject* object);
    bool keysPass(DBObject* object) const;
    void objectOrElements(DBObject* object, bool pointsStopObject);
    void segmentsOrPlans(bool selectableOnly);
    void evaluate();
};

bool is(const char* word, const char* keyword) {
    return SYSstrcasecmp(word, keyword) == 0;
}

// Items separated by commas: a number, or two numbers joined by "-"; a number may carry a minus sign.
RangeList sql_parseRanges(const char* text) {
    RangeList list;
    std::string t = text ? text : "";
    std::size_t i = 0;
    // Reads the next number of the current item and leaves i behind its last digit. Characters in
    // front of the number are skipped, but never a comma, so an item cannot take its number from
    // the next one.
    auto number = [&](long& v) {
        while (i < t.size() && t[i] != ',' &&
               !(std::isdigit(static_cast<unsigned char>(t[i])) ||
                 (t[i] == '-' && i + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[i + 1])))))
            ++i;
        if (i >= t.size() || t[i] == ',') return false;
        bool negative = t[i] == '-';
        if (negative) ++i;
        v = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) {
            // The cap keeps a long run of digits from overflowing, and the remaining digits are
            // still consumed.
            v = std::min<long>(v * 10 + (t[i] - '0'), 100000L);
            ++i;
        }
        if (negative) v = -v;
        return true;
    };
    // "3,5-9,-2" gives 3 to 3, 5 to 9 and -2 to -2. In "-5--2" the second "-" joins the two
    // numbers and the third is a sign, which gives -5 to -2.
    while (i < t.size() && static_cast<int>(list.ranges.size()) < kMaxRanges) {
        long low = 0, high = 0;
        if (!number(low)) {
            if (i < t.size()) ++i; // the comma of an item without a number
            continue;
        }
        high = low;
        if (i < t.size() && t[i] == '-') {
            ++i;
            // An item such as "5-" has no upper number and counts as 5 alone.
            if (!number(high)) high = low;
        }
        list.ranges.push_back({static_cast<int16_t>(low), static_cast<int16_t>(high)});
        // What follows in the item is ignored. The joining "-" has to stand directly behind the
        // first number: "5- 9" is a range, but "5 - 9" gives only 5.
        while (i < t.size() && t[i] != ',')
            ++i;
        if (i < t.size()) ++i;
    }
    return list;
}

// An object passes when one of its keys lies in one of the ranges, or when there are no ranges. If
// its keys cannot be read it is left out.
bool sql_objectKeyInRanges(DBObject* object, const RangeList& ranges) {
    if (ranges.empty()) return true;
    int16_t keys[kFilterKeys];
    int count = kFilterKeys;
    if (DBreturnObjectKeys(object, &count, keys) != 0) return false;
    // The minimum keeps the loop inside the array even if a larger count is reported.
    for (int k = 0; k < std::min(count, kFilterKeys); ++k)
        if (ranges.contains(keys[k])) return true;
    return false;
}

bool Query::keysPass(DBObject* object) const {
    return sql_objectKeyInRanges(object, key);
}

// Every operator except IS NULL needs the attribute to exist, so NE does not hold for an item that
// lacks it. EQ and NE compare text, so "1.0" is not equal to "1". The order comparisons go through
// atof, where text that is no number counts as 0: "abc" LT 5 holds.
bool sql_conditionHolds(const QueryCondition& c, bool exists, const char* v) {
    switch (c.op) {
    case Eq: return exists && c.value == v;
    case Ne: return exists && c.value != v;
    case Lt: return exists && std::atof(v) < c.number;
    case Gt: return exists && std::atof(v) > c.number;
    case Le: return exists && std::atof(v) <= c.number;
    case Ge: return exists && std::atof(v) >= c.number;
    case Like: return exists && SYSmatch(c.value.c_str(), v);
    case IsNull: return !exists;
    }
    return false;
}

// The conditions are joined by "and", and the first one that fails ends the test.
bool Query::conditionsHold(const DBItem* item) {
    for (const QueryCondition& c : conditions) {
        // DBreturnAttributeValue() appends to the buffer, which record() relies on, so the
        // previous value has to be cleared or the two would run together.
        scratch.length = 0;
        if (scratch.text) scratch.text[0] = 0;
        bool exists = DBreturnAttributeValue(item, c.attribute.c_str(), &scratch) == 0;
        // Only condition names enter the set, so once it has as many entries as there are
        // conditions nothing new can come and the insertion is spared.
        if (exists && seen.size() < conditions.size()) seen.insert(c.attribute);
        if (!sql_conditionHolds(c, exists, scratch.text ? scratch.text : "")) return false;
    }
    return true;
}

// The value of an object's own attribute as a condition reads it; an object without one of its own gives
// none (its class may give one).
bool sql_ownAttributeText(DBObject* object, const char* name, std::string& text) {
    // An object's own attribute of that name is what the condition's reading finds first.
    DBInfo* own = DBinfoElementOfObjectByName(object, name);
    if (!own) return false;
    char* v = DBreturnAttributeValue(own, "$value");
    if (!v) return false;
    text = v;
    // This form of the call returns an allocated text, which is released once it is copied.
    Free(v);
    return true;
}

// The objects that may pass the conditions, in the work file's order, by the value index of the condition's
// attribute that leaves the fewest; false when no index serves, and the objects are walked. Each candidate
// is still tested in full: an object without an attribute of its own is always one.
bool Query::indexedCandidates(std::vector<DBObject*>& candidates) const {
    // The index yields objects, so it is of use only when objects themselves are asked for and
    // there is a condition to narrow them by.
    if (!kind.objects || conditions.empty()) return false;
    // Conditions on the same attribute are grouped so that one pass over its values tests them
    // together: GE 5 and LE 9 on one attribute leave only the values from 5 to 9.
    std::map<std::string, std::vector<const QueryCondition*>> byAttribute;
    for (const QueryCondition& c : conditions)
        if (!c.attribute.empty() && c.attribute[0] != '$') byAttribute[c.attribute].push_back(&c);
    bool any = false;
    for (const auto& entry : byAttribute) {
        const std::string& name = entry.first;
        const std::vector<const QueryCondition*>& on = entry.second;
        std::vector<DBObject*> found;
        auto accept = [&on, &name, this](const std::string* text) {
            // A null text means that the object has no attribute of its own. Its class may still
            // supply a value, so the object stays a candidate and conditionsHold() decides.
            if (!text) return true;
            // Objects rejected here never reach conditionsHold(). Without this entry a query that
            // finds nothing would warn about an attribute that does exist.
            seen.insert(name);
            for (const QueryCondition* c : on)
                if (!sql_conditionHolds(*c, true, text->c_str())) return false;
            return true;
        };
        // An attribute without a usable index is passed over; another one may still serve.
        if (!DBobjectsByValue(ctx, &sql_ownAttributeText, name.c_str(), accept, found)) continue;
        // The first list is taken whatever its size, later ones only when shorter. The flag any
        // tells "the index found nothing", which is a valid empty answer, from "no index served",
        // which calls for the walk.
        if (!any || found.size() < candidates.size()) candidates.swap(found);
        any = true;
    }
    return any;
}

// One step of "->" from an item: the owner of the set of its n-th member entry, or the first member of its
// set of that name.
DBItem* sql_step(DBItem* item, const std::string& step) {
    // Only objects have sets and member entries, so a step from any other item leads nowhere.
    if (DBreturnPointerTyp(item) != PT_OBJECT) return nullptr;
    auto* o = static_cast<DBObject*>(item);
    if (SYSstrncasecmp(step.c_str(), "$member.", 8) == 0) {
        // "$member.2" means the second member entry. Counting starts at 1.
        long n = std::atol(step.c_str() + 8);
        DBSetMember* m = DBfirstMemberElementOfObject(o);
        for (long k = 1; m && k < n; ++k)
            m = DBnextMemberElementOfObject(m);
        SetRelation relation{};
        // The loop does not run for n below 1 and would leave m on the first entry, so n is tested
        // here as well. A number past the last entry ends with m null.
        if (!m || n < 1 || DBreturnSetOfMemberElement(m, &relation) != 0) return nullptr;
        return relation.object;
    }
    DBSet* s = DBfindSetElementByName(o, step.c_str());
    DBSetMember* m = s ? DBfirstMemberOfConnection(s) : nullptr;
    return m ? DBowner(m) : nullptr;
}

// Appends one line with the values of the item, separated by blanks. The line break is written
// before a line and not after it, so the result does not end in one.
void Query::record(DBItem* item) {
    // start lies before the line break and begin after it. DISTINCT compares the text from begin
    // but cuts back to start, so that the line break goes too.
    std::size_t start = SYSmemstrlen(&out);
    if (start) SYSmemstrcat(&out, "\n");
    std::size_t begin = SYSmemstrlen(&out);
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) SYSmemstrcat(&out, " ");
        DBItem* current = item;
        std::string name = values[i];
        bool lost = false;
        // Each "->" moves current one step, and the name behind the last arrow is read there.
        // "PART->$member.1->LEN" goes to the first member of the set PART, from there to the owner
        // of the set of its first member entry, and reads LEN.
        for (std::size_t arrow = name.find("->"); arrow != std::string::npos; arrow = name.find("->")) {
            current = sql_step(current, name.substr(0, arrow));
            name = name.substr(arrow + 2);
            if (!current) {
                // A path that leads nowhere gives an empty value. The quotes and the separating
                // blank are still written, so later values keep their position.
                lost = true;
                break;
            }
        }
        if (!noquote) SYSmemstrcat(&out, "\"");
        // A value in single quotes is that text for every item: "'1' from all plan" counts the plans.
        if (!lost && name.size() >= 2 && name.front() == '\'' && name.back() == '\'')
            SYSmemstrcat(&out, name.substr(1, name.size() - 2).c_str());
        else if (!lost)
            DBreturnAttributeValue(current, name.c_str(), &out);
        if (!noquote) SYSmemstrcat(&out, "\"");
    }
    if (distinct) {
        std::string line(out.text + begin, SYSmemstrlen(&out) - begin);
        // insert() reports whether the line is new; a repeated one is cut off again. With "A" in
        // quotes already written, start is 3 and begin is 4; a second such line brings the length
        // to 7, and it goes back to 3.
        if (!written.insert(line).second) {
            out.length = start;
            out.text[start] = 0;
        }
    }
}

template <class H> void writeIfHolds(Query& q, H* h) {
    if (q.conditionsHold(h)) q.record(h);
}

// When points are asked for, the conditions are tested on each point and not on the element that
// holds it.
void pointsOrElement(Query& q, DBElement* e) {
    if (q.kind.points) {
        for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p))
            writeIfHolds(q, p);
    } else {
        writeIfHolds(q, e);
    }
}

// The elements of an object, kind by kind.
void Query::elements(DBObject* object) {
    // Each kind is walked separately, so the lines come grouped by kind and not in the order of
    // the elements in the object.
    bool wantTexts = kind.plainTexts || kind.attributeTexts;
    // Texts and strings are filtered by DKY and DKA, symbols by SYM. A range that belongs to the
    // other group excludes the whole kind, even when ELEMENT asked for it.
    if (wantTexts && sym.empty()) {
        for (DBText* t = DBfirstTextElementOfObject(object); t; t = DBnextTextElementOfObject(t)) {
            TextSettings ts{};
            DBreturnTextSettings(t, &ts, 1);
            // The lowest flag bit marks an attribute text; this is what separates ATX from FTEXT.
            bool attributeText = ts.flags & 1;
            if (attributeText ? !kind.attributeTexts : !kind.plainTexts) continue;
            if (!dky.empty() && !dky.contains(ts.dky)) continue;
            if (!dka.empty() && !dka.contains(ts.dka)) continue;
            pointsOrElement(*this, t);
        }
    }
    if (kind.strings && sym.empty()) {
        for (DBString* s = DBfirstStringElementOfObject(object); s; s = DBnextStringElementOfObject(s)) {
            StringSettings ss{};
            DBreturnStringSettings(s, &ss, 1);
            if (!dky.empty() && !dky.contains(ss.dky)) continue;
            if (!dka.empty() && !dka.contains(ss.dka)) continue;
            pointsOrElement(*this, s);
        }
    }
    if (kind.symbols && dky.empty() && dka.empty()) {
        for (DBSymbol* s = DBfirstSymbolElementOfObject(object); s; s = DBnextSymbolElementOfObject(s)) {
            SymbolSettings ss{};
            DBreturnSymbolSettings(s, &ss, 1);
            if (!sym.empty() && !sym.contains(ss.number)) continue;
            pointsOrElement(*this, s);
        }
    }
    // The remaining kinds are not matched against these three ranges, so giving one of them leaves
    // these kinds out.
    if (!sym.empty() || !dky.empty() || !dka.empty()) return;
    // The order of this table is the order of the output. Each wanted kind walks the object's
    // elements once more and picks its own type.
    const std::pair<bool, uint16_t> others[] = {{kind.rasters, PT_RASTER},       {kind.sets, PT_SET},
                                                {kind.masters, PT_SETMASTER}, {kind.members, PT_SETMEMBER},
                                                {kind.attribs, PT_INFO},     {kind.pointElements, PT_POINTELEMENT}};
    for (const auto& [wanted, type] : others) {
        if (!wanted) continue;
        for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
            if (DBreturnPointerTyp(e) == type) writeIfHolds(*this, e);
    }
}

// With pointsStopObject a query for points takes nothing from the object. evaluate() sets it for
// walks over the work file and clears it for the selection list and for plans given with INSIDE.
void Query::objectOrElements(DBObject* object, bool pointsStopObject) {
    if (kind.objects) {
        writeIfHolds(*this, object);
    } else if (!(pointsStopObject && kind.points)) {
        elements(object);
    }
}

uint16_t segmentNumber(DBSegment* s) {
    SegmentSettings ss{};
    DBreturnSegmentSettings(s, &ss, 1);
    return ss.number;
}

bool sql_objectSegmentInRanges(const Query& q, DBObject* object) {
    uint16_t n = segmentNumber(DBownerOfObject(object));
    // A SEGMENT list takes precedence over the limit of USERDB. The cast turns 65001 into -535,
    // the form in which the list holds it.
    if (!q.segment.empty()) return q.segment.contains(static_cast<int16_t>(n)) || q.segment.contains(n);
    if (q.userDB) return n < kTopSegment;
    return true;
}

void Query::segmentsOrPlans(bool selectableOnly) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        uint16_t n = segmentNumber(s);
        // A SEGMENT list replaces both the upper limit and the test whether the segment is
        // selectable. With selectableOnly, the plans inside such a segment are still tested one by
        // one.
        bool in = segment.empty() ? n <= kTopSegment && (!selectableOnly || DBsegmentIsSelectable(s))
                                  : segment.contains(static_cast<int16_t>(n)) || segment.contains(n);
        if (!in) continue;
        if (kind.segments) {
            writeIfHolds(*this, s);
            continue;
        }
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
            if (!selectableOnly || DBplanIsSelectable(p)) writeIfHolds(*this, p);
    }
}

// The first object of any segment, and the next one across segments.
DBObject* sql_firstObjectAnySegment(WorkFile* ctx) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s))
        if (DBObject* o = DBfirstObjectOfSegment(s)) return o;
    return nullptr;
}
DBObject* sql_nextObjectAnySegment(DBObject* object) {
    if (DBObject* o = DBnextObjectOfSegment(object)) return o;
    // Segments without objects are passed over until one has a first object.
    for (DBSegment* s = DBnextSegment(DBownerOfObject(object)); s; s = DBnextSegment(s))
        if (DBObject* o = DBfirstObjectOfSegment(s)) return o;
    return nullptr;
}

DBItem* openItem(WorkFile* ctx, const Query& q) {
    const std::string& w = q.kindWord;
    // An open element of another type counts as nothing open, and DBquery() then returns 0.
    auto openOfType = [&](uint16_t type) -> DBItem* {
        DBElement* e = DBgetOpenElement(ctx);
        return e && DBreturnPointerTyp(e) == type ? e : nullptr;
    };
    auto openText = [&](int wantAttribute) -> DBItem* {
        DBElement* e = DBgetOpenElement(ctx);
        if (!e || DBreturnPointerTyp(e) != PT_TEXT) return nullptr;
        TextSettings ts{};
        DBreturnTextSettings(static_cast<DBText*>(e), &ts, 1);
        return static_cast<int>(ts.flags & 1) == wantAttribute ? e : nullptr;
    };
    if (is(w.c_str(), "OBJECT")) return DBgetOpenObject(ctx);
    // This has to come before the tests of the element words: "STRING POINT" keeps the word STRING
    // but asks for the open point.
    if (q.kind.points) return DBgetOpenPoint(ctx);
    if (is(w.c_str(), "ELEMENT")) return DBgetOpenElement(ctx);
    if (is(w.c_str(), "TEXT")) return openOfType(PT_TEXT);
    if (is(w.c_str(), "FTEXT")) return openText(0);
    if (is(w.c_str(), "ATX")) return openText(1);
    if (is(w.c_str(), "STRING")) return openOfType(PT_STRING);
    if (is(w.c_str(), "SYMBOL")) return openOfType(PT_SYMBOL);
    if (is(w.c_str(), "POINTELEMENT")) return openOfType(PT_POINTELEMENT);
    if (is(w.c_str(), "RASTER")) return openOfType(PT_RASTER);
    if (is(w.c_str(), "SET")) return openOfType(PT_SET);
    if (is(w.c_str(), "MASTER")) return openOfType(PT_SETMASTER);
    if (is(w.c_str(), "MEMBER")) return openOfType(PT_SETMEMBER);
    if (is(w.c_str(), "PLAN")) return DBgetOpenPlan(ctx);
    if (is(w.c_str(), "SEGMENT")) return DBgetOpenSegment(ctx);
    if (is(w.c_str(), "ATTRIB")) return openOfType(PT_INFO);
    return nullptr;
}

// Chooses one source of items and uses no other. INSIDE comes first, then ALL, FULLDB and USERDB,
// then a single reference, and last the selection list.
void Query::evaluate() {
    bool planOrSegment = kind.plans || kind.segments;
    if (!inside.empty()) {
        for (DBItem* h : inside) {
            // An object gives its elements and a plan the objects in it. Segments, and references
            // whose type is reported as 0, give nothing.
            uint16_t type = DBreturnPointerTypOf(ctx, h);
            if (type == PT_OBJECT) {
                elements(static_cast<DBObject*>(h));
            } else if (type == PT_PLAN) {
                if (planOrSegment) continue;
                for (DBObject* o = DBfirstObjectOfPlan(static_cast<DBPlan*>(h)); o; o = DBnextObjectOfPlan(o))
                    if (keysPass(o)) objectOrElements(o, false);
            } else if (type != PT_SEGMENT && type != 0) {
                record(h);
            }
        }
        return;
    }
    if (all || fullDB || userDB) {
        if (planOrSegment) {
            segmentsOrPlans(false);
        } else if (userDB || fullDB || !segment.empty()) {
            // FULLDB, USERDB and a SEGMENT list go through every segment, while a plain ALL visits
            // only selectable objects in the branches below.
            for (DBObject* o = sql_firstObjectAnySegment(ctx); o; o = sql_nextObjectAnySegment(o))
                if (keysPass(o) && sql_objectSegmentInRanges(*this, o)) objectOrElements(o, true);
        } else if (std::vector<DBObject*> candidates; indexedCandidates(candidates)) {
            // The candidates take the same path as the walk below, the KEY filter and then the
            // full test of the conditions. The index therefore only saves work and does not change
            // the result.
            classmodel::query_visitSelectableCandidates(ctx, candidates, [this](DBObject* o) {
                if (keysPass(o)) objectOrElements(o, true);
            });
        } else {
            for (DBObject* o = classmodel::query_firstSelectableObject(ctx); o;
                 o = classmodel::query_nextSelectableObject(o))
                if (keysPass(o)) objectOrElements(o, true);
        }
        return;
    }
    if (handle) {
        record(handle);
        return;
    }
    // OPEN is answered by DBquery() through openItem() before this method is called.
    if (!open) {
        if (!planOrSegment) {
            for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
                if (keysPass(o)) objectOrElements(o, false);
        } else {
            segmentsOrPlans(true);
        }
    }
}

bool setKind(Kinds& k, const char* w) {
    if (is(w, "TEXT")) k.plainTexts = k.attributeTexts = true;
    else if (is(w, "FTEXT")) k.plainTexts = true;
    else if (is(w, "ATX")) k.attributeTexts = true;
    else if (is(w, "STRING")) k.strings = true;
    else if (is(w, "SYMBOL")) k.symbols = true;
    else if (is(w, "POINTELEMENT")) k.pointElements = true;
    else if (is(w, "RASTER")) k.rasters = true;
    else if (is(w, "ATTRIB")) k.attribs = true;
    else if (is(w, "POINT")) k.points = k.plainTexts = k.attributeTexts = k.strings = k.symbols = k.rasters = true;
    else if (is(w, "OBJECT")) k.objects = true;
    else if (is(w, "PLAN")) k.plans = true;
    else if (is(w, "SEGMENT")) k.segments = true;
    else if (is(w, "ELEMENT"))
        k.anyElement = k.plainTexts = k.attributeTexts = k.strings = k.symbols = k.pointElements = k.rasters =
            k.attribs = k.sets = k.masters = k.members = true;
    else if (is(w, "SET")) k.sets = true;
    else if (is(w, "MASTER")) k.masters = true;
    else if (is(w, "MEMBER")) k.members = true;
    else return false;
    return true;
}

// The switches may stand anywhere among the arguments. They are taken out before parsing because
// the clauses are found by position.
bool isSwitchWord(const char* w) {
    return is(w, "/NOQUOTE") || is(w, "/DISTINCT");
}

// Parses the words after the values; false when the query is malformed.
bool sql_dbqueryEvaluate(Query& q, const std::vector<char*>& w) {
    std::size_t i = 0, n = w.size();
    if (i < n && !is(w[i], "FROM")) return true; // no kind asked for: nothing is found
    // Without any words after the values, the objects of the selection list are meant.
    if (i == n) {
        q.kind.objects = true;
        q.kindWord = "OBJECT";
    } else {
        if (++i == n) return false;
        if (SYSstrncasecmp(w[i], "PTR_", 4) == 0) {
            q.handle = SYSparseObjectRef(q.ctx, w[i], 0);
            // A reference in FROM has to resolve, since it is the only item of the query.
            if (!q.handle) return false;
            ++i;
        } else {
            if (is(w[i], "ALL")) q.all = true;
            else if (is(w[i], "OPEN")) q.open = true;
            else if (is(w[i], "FULLDB")) q.fullDB = true;
            else if (is(w[i], "USERDB")) q.userDB = true;
            if (q.all || q.open || q.fullDB || q.userDB)
                if (++i == n) return false;
            // The kind is required after the source word, so "FROM ALL" alone is malformed. The
            // source word itself may be missing, which means the selection list.
            if (!setKind(q.kind, w[i])) return false;
            q.kindWord = w[i++];
            // POINT after a kind that includes strings asks for the points of those elements.
            // After the word POINT itself nothing more is taken, as the flag is set already.
            if (q.kind.strings && !q.kind.points && i < n && is(w[i], "POINT")) {
                q.kind.points = true;
                ++i;
            }
        }
    }
    // An open item or a reference names a single item, so segments and ranges do not apply to it.
    bool positional = q.open || q.handle;
    // The clauses are read in a fixed order: SEGMENT, INSIDE, KEY, DKY, DKA, SYM, QTX. One that
    // stands out of order is not read.
    if (i + 1 < n && is(w[i], "SEGMENT") && !positional) {
        q.segment = sql_parseRanges(w[i + 1]);
        i += 2;
    }
    if (i < n && is(w[i], "INSIDE")) {
        ++i;
        bool any = false;
        for (; i < n && SYSstrncasecmp(w[i], "PTR_", 4) == 0; ++i) {
            any = true;
            if (DBItem* h = SYSparseObjectRef(q.ctx, w[i], 0)) q.inside.push_back(h);
        }
        if (!any) return false;
    }
    bool rangesAllowed = !positional && !q.kind.plans && !q.kind.segments;
    for (auto [word, list] : {std::pair{"KEY", &q.key}, {"DKY", &q.dky}, {"DKA", &q.dka}, {"SYM", &q.sym}}) {
        if (rangesAllowed && i + 1 < n && is(w[i], word)) {
            *list = sql_parseRanges(w[i + 1]);
            i += 2;
        }
    }
    while (i + 1 < n && is(w[i], "QTX")) {
        QueryCondition c;
        c.attribute = w[i + 1];
        i += 2;
        // A missing operator becomes an empty word, which matches nothing below and ends in the
        // error message.
        const char* op = i < n ? w[i] : "";
        static const std::pair<const char*, Op> ops[] = {{"EQ", Eq}, {"NE", Ne}, {"LT", Lt}, {"GT", Gt},
                                                         {"LE", Le}, {"GE", Ge}, {"LIKE", Like}};
        bool known = false;
        for (const auto& [name, value] : ops)
            if (is(op, name)) {
                c.op = value;
                known = true;
            }
        if (known) {
            // A missing value counts as empty text. In that case i runs past n, which ends the
            // loop.
            c.value = i + 1 < n ? w[i + 1] : "";
            c.number = std::atof(c.value.c_str());
            i += 2;
        } else if (is(op, "IS") && i + 1 < n && is(w[i + 1], "NULL")) {
            c.op = IsNull;
            i += 2;
        } else {
            // The word is named: "bad arguments" alone leaves the user to guess which one.
            SYSmessageEx(q.ctx, "DBquery", 2, MSG_ERROR, nullptr, c.attribute.c_str(), op);
            return false;
        }
        q.conditions.push_back(c);
    }
    return true;
}

} // namespace

TERVALO_EXPORT CommandResult DBquery(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) {
        SYSmessageEx(ctx, "DBquery", 1, 1, nullptr);
        return 0;
    }
    Query q;
    q.ctx = ctx;
    q.noquote = SYShasSwitch(argc, argv, "NOQUOTE");
    q.distinct = SYShasSwitch(argc, argv, "DISTINCT");
    // The list is cut up in a copy, so the caller's argument stays as it was.
    std::string list = argv[0];
    char* cursor = list.data();
    while (char* part = SYSstrtok(&cursor, ","))
        if (static_cast<int>(q.values.size()) < kMaxValues) q.values.push_back(part);
    std::vector<char*> words;
    for (int i = 1; i < argc; ++i)
        if (!isSwitchWord(argv[i])) words.push_back(argv[i]);
    if (!sql_dbqueryEvaluate(q, words)) return kMalformed;
    // The open item needs no walk. record() uses only out, so scratch is not created on this path.
    if (q.open) {
        DBItem* item = openItem(ctx, q);
        if (!item) return 0;
        q.out = SYSmemMerkerMake();
        q.record(item);
        // Detaching hands the text over to the command result, so it is not removed here.
        return CR_fromText(SYSmemDetach(&q.out));
    }
    q.out = SYSmemMerkerMake();
    q.scratch = SYSmemMerkerMake();
    q.evaluate();
    SYSmemMerkerRemove(&q.scratch);
    // Nothing found, and an attribute of the conditions that no item looked at had: said, naming it.
    if (!SYSmemstrlen(&q.out))
        for (const QueryCondition& c : q.conditions)
            if (c.op != IsNull && !c.attribute.empty() && c.attribute[0] != '$' &&
                !q.seen.count(c.attribute)) {
                SYSmessageEx(ctx, "DBquery", 3, MSG_WARNING, nullptr, c.attribute.c_str());
                // Adding the name makes a second condition on the same attribute pass without a
                // second warning.
                q.seen.insert(c.attribute);
            }
    return CR_fromText(SYSmemDetach(&q.out));
}
