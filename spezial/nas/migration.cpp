// MigrationNAS: objects that a NAS import has just selected are turned into the system's own form under the
// rules of the control file.
//
// The run, in order: read the control file (a bad line or a missing file stops it), index the selected
// objects by their "OBNR", give every object the keys and its strings the display key of its class, merge
// presentation objects into the objects they present, merge objects linked by a reference attribute or
// lying inside one another, and delete what was merged. A stop before the keys are set changes nothing;
// the whole run is one undo step.
//
// Marks written into the work file: the attribute "aggreg" = "1" on every object whose graphics went into
// another (deleted by the final pass), and the record "defgeo" = "1" on the strings of an object that
// receives objects by location.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "core.h"
#include "edit.h"
#include "nas/control_file.h"
#include "nas/nas_util.h"

using namespace spezial::nas;

namespace {

constexpr std::size_t kReferenceLimit = 60;
constexpr int kKnotLimit = 10000;
constexpr int kProgressStep = 2048;

struct mig_ObnrIndexEntry {
    DBObject* object;
    std::string obnr;
};

struct Run {
    WorkFile* ctx;
    IOPipes* out;
    const NasMigrationControlFile& rules;
    std::vector<mig_ObnrIndexEntry> index;
};

void print(Run& run, const char* text) {
    IOwprintf(run.out, "%s", text);
}

bool oartOf(Run& run, DBObject* object, bool warn, std::string& oart) {
    if (!nas_attribute(run.ctx, object, warn, "OART", oart, 199)) return false;
    oart = nas_rtrim(oart);
    return true;
}

// A reference counts from its first "DE" to its end, without trailing blanks (the "urn:adv:oid:" prefix of
// NAS references falls away so); without "DE" it is empty.
std::string referenceOf(const std::string& value) {
    std::string v = value.substr(0, kReferenceLimit);
    std::size_t at = v.find("DE");
    return at == std::string::npos ? std::string() : nas_rtrim(v.substr(at));
}

// Step: the object keys and the display keys of the strings.
int mig_setObjectKeys(Run& run) {
    print(run, "\nAufsetzen der Objektschlüssel\n");
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o; o = DBnextObjectOfSelectionList(o)) {
        std::string oart;
        if (!oartOf(run, o, true, oart)) continue;
        int key1 = 0, key2 = 0, dky = 0;
        if (mig_findClassKeys(run.ctx, run.rules.classRules, o, oart, key1, key2, dky) != 0 || dky <= 0)
            continue;
        nas_keep(run.ctx, o);
        int16_t keys[5] = {};
        int count = 5;
        if (DBreturnObjectKeys(o, &count, keys) == 0 && count > 0)
            DBdeleteObjectKeys(o, std::min(count, 5), keys);
        const int16_t fresh[2] = {static_cast<int16_t>(key1), static_cast<int16_t>(key2)};
        DBaddObjectKeys(o, 2, fresh);
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            StringSettings st{};
            if (DBreturnStringSettings(s, &st, 1) != 0) continue;
            StringSettings set{};
            set.dky = static_cast<uint16_t>(dky);
            set.dka = static_cast<uint16_t>(dky);
            DBmodifyStringSettings(s, st.dka != 0 ? (STM_DKY | STM_DKA) : STM_DKY, &set, 1);
        }
    }
    return 0;
}

// Step: the index of the selected objects by OBNR. An object without "OART" takes part in no rule and stays
// out of the index; one with "OART" but without "OBNR" stops the run.
int mig_buildObnrIndex(Run& run) {
    bool complete = true;
    for (DBObject* o = DBfirstObjectOfSelectionList(run.ctx); o; o = DBnextObjectOfSelectionList(o)) {
        std::string oart, obnr;
        if (!oartOf(run, o, true, oart)) continue;
        if (!nas_attribute(run.ctx, o, true, "OBNR", obnr, 199)) {
            complete = false;
            continue;
        }
        run.index.push_back({o, nas_rtrim(obnr)});
    }
    std::stable_sort(
        run.index.begin(), run.index.end(),
        [](const mig_ObnrIndexEntry& a, const mig_ObnrIndexEntry& b) { return a.obnr < b.obnr; });
    return complete ? 0 : 1;
}

DBObject* mig_findByObnr(Run& run, const std::string& reference) {
    std::string key = nas_rtrim(reference);
    auto it = std::lower_bound(run.index.begin(), run.index.end(), key,
                               [](const mig_ObnrIndexEntry& e, const std::string& k) { return e.obnr < k; });
    if (it != run.index.end() && it->obnr == key) {
        IOwprintf(run.out, "Objekt mit OBNR %s gefunden !\n", it->obnr.c_str());
        return it->object;
    }
    IOwprintf(run.out, "Fehler: Objekt mit OBNR %s nicht gefunden !\n", key.c_str());
    return nullptr;
}

void mig_copyAttributesToElement(DBObject* source, DBElement* element) {
    for (DBInfo* i = DBfirstInfoElementOfObject(source); i; i = DBnextInfoElementOfObject(i)) {
        InfoSettings r{};
        if (DBreturnInfoSettings(i, &r, 2) != 0) continue;
        const char* v = r.value ? static_cast<const char*>(r.value) : "";
        std::size_t n = strnlen(v, r.valueLength);
        if (r.name && *r.name)
            DBaddInformationRecord(element, r.name, std::string(v, n).c_str(), static_cast<int>(n) + 1);
        Free(r.name);
        Free(r.value);
    }
}

void mig_expandPlaceholderText(Run& run, DBText* text) {
    std::string s = nas_textString(text, 80);
    if (s.empty() || s[0] != '%') return;
    std::string name = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
    for (const mig_PresentationTextRule& r : run.rules.presentationTexts) {
        if (!mig_sameTrimmed(r.placeholder, name)) continue;
        std::string value;
        std::string attribute = mig_attributeName(r.attribute);
        if (nas_attribute(run.ctx, DBownerOfElement(text), true, attribute.c_str(), value, 1024))
            DBmodifyTextString(text, value.c_str());
        return;
    }
    IOwprintf(run.out, "Fehler: Text %s kann nicht expandiert werden !\n", s.c_str());
}

// Copies the graphics of `source` into `target` unchanged; with `withAttributes` every copy receives the
// source's attributes as records, and texts are expanded.
void mig_mergeGraphics(Run& run, DBObject* source, DBObject* target, bool withAttributes, bool expandTexts) {
    nas_keep(run.ctx, target);
    // The copies go behind the target's elements: collect the source's first, so that a merge of an object
    // into itself cannot run on.
    std::vector<DBElement*> elements;
    for (DBElement* e = DBfirstGraphicalElementOfObject(source); e; e = DBnextGraphicalElementOfObject(e))
        elements.push_back(e);
    for (DBElement* e : elements) {
        DBElement* copy = DBcopyElement(e, target, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1);
        if (!copy) continue;
        if (withAttributes) mig_copyAttributesToElement(source, copy);
        if (expandTexts && DBreturnPointerTyp(copy) == PT_TEXT)
            mig_expandPlaceholderText(run, static_cast<DBText*>(copy));
    }
}

void markMerged(Run& run, DBObject* object) {
    nas_keep(run.ctx, object);
    nas_setAttribute(object, "aggreg", "1");
}

void progress(Run& run, std::size_t i) {
    if (i % kProgressStep == 0) IOwprintf(run.out, "  %d\n", static_cast<int>(i));
}

// Step: presentation objects into the objects they present.
int mig_aggregatePresentationObjects(Run& run) {
    print(run, "\nPraesentationsobjekte aggregieren\n");
    for (std::size_t i = 0; i < run.index.size(); ++i) {
        progress(run, i);
        DBObject* p = run.index[i].object;
        std::string oart, value;
        if (!oartOf(run, p, true, oart)) continue;
        bool found = false;
        for (const mig_PresentationObjectRule& r : run.rules.presentationObjects) {
            if (!mig_sameTrimmed(r.oart, oart)) continue;
            std::string attribute = mig_attributeName(r.attribute);
            if (!DBinfoElementOfObjectByName(p, attribute.c_str())) continue;
            nas_attribute(run.ctx, p, false, attribute.c_str(), value, 199);
            found = true;
            break;
        }
        if (!found) continue;
        DBObject* t = mig_findByObnr(run, referenceOf(value));
        if (!t || t == p) continue;
        std::string oartT, oartP;
        if (!oartOf(run, t, true, oartT) || !oartOf(run, p, true, oartP)) continue;
        mig_mergeGraphics(run, p, t, true, true);
        markMerged(run, p);
    }
    return 0;
}

const mig_AggregationRule* findAttributeRule(Run& run, const std::string& oart, bool asClassB) {
    for (const mig_AggregationRule& r : run.rules.aggregationRules) {
        if (r.location()) continue;
        if (mig_sameTrimmed(asClassB ? r.classB : r.classA, oart)) return &r;
    }
    return nullptr;
}

const mig_AggregationRule* findLocationRule(Run& run, const std::string& classA, const std::string* classB) {
    for (const mig_AggregationRule& r : run.rules.aggregationRules) {
        if (!r.location() || !mig_sameTrimmed(r.classA, classA)) continue;
        if (!classB || mig_sameTrimmed(r.classB, *classB)) return &r;
    }
    return nullptr;
}

// Step: objects linked by a reference attribute.
int mig_aggregateByAttribute(Run& run) {
    print(run, "\nObjektaggregation über Attribut\n");
    for (std::size_t i = 0; i < run.index.size(); ++i) {
        progress(run, i);
        DBObject* o = run.index[i].object;
        std::string oart;
        if (!oartOf(run, o, false, oart)) continue;
        const mig_AggregationRule* r = findAttributeRule(run, oart, true);
        if (r && r->kind == 2) {
            std::string value;
            std::string attribute = mig_attributeName(r->attribute);
            if (!nas_attribute(run.ctx, o, true, attribute.c_str(), value, 199)) continue;
            DBObject* t = mig_findByObnr(run, referenceOf(value));
            if (!t || t == o) continue;
            mig_mergeGraphics(run, o, t, true, false);
            markMerged(run, o);
            continue;
        }
        r = findAttributeRule(run, oart, false);
        if (r && r->kind == 1) {
            std::string value;
            std::string attribute = mig_attributeName(r->attribute);
            if (!nas_attribute(run.ctx, o, false, attribute.c_str(), value, 199)) continue;
            DBObject* b = mig_findByObnr(run, referenceOf(value));
            if (!b || b == o) continue;
            mig_mergeGraphics(run, b, o, true, false);
            markMerged(run, b);
        }
    }
    return 0;
}

// Every point of the candidate's strings, the position of each symbol and the reference point of each text
// lies inside the closed string (a candidate without elements counts as inside).
bool mig_liesInsideString(DBString* ring, DBObject* candidate) {
    auto inside = [&](double x, double y) {
        int r = DBippIsInsideString(ring, x, y);
        return r != 0 && r != 2 && r != 8;
    };
    for (DBString* s = DBfirstStringElementOfObject(candidate); s; s = DBnextStringElementOfObject(s))
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            if (DBreturnPointSettings(p, &ps, 1) != 0 || !inside(ps.x, ps.y)) return false;
        }
    for (DBSymbol* s = DBfirstSymbolElementOfObject(candidate); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(s, &ss, 1) != 0 || !inside(ss.x, ss.y)) return false;
    }
    for (DBText* t = DBfirstTextElementOfObject(candidate); t; t = DBnextTextElementOfObject(t)) {
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 1) != 0 || !inside(ts.x, ts.y)) return false;
    }
    return true;
}

bool mig_locationMatches(Run& run, DBObject* a, DBObject* c) {
    std::string classA, classC;
    if (!oartOf(run, a, true, classA) || !oartOf(run, c, true, classC)) return false;
    if (!findLocationRule(run, classA, &classC)) return false;
    bool anyRing = false;
    for (DBString* s = DBfirstStringElementOfObject(a); s; s = DBnextStringElementOfObject(s)) {
        if (!DBfindInformationRecord(s, "defgeo")) continue;
        anyRing = true;
        if (mig_liesInsideString(s, c)) return true;
    }
    if (!anyRing) {
        char ref[40];
        SYSformatObjectRef(a, ref);
        IOwprintf(run.out, "Fehler im Objekt %s: Kein Defstring vorhanden !\n", ref);
    }
    return false;
}

// Step: objects lying inside others.
int mig_aggregateByLocation(Run& run) {
    print(run, "\nObjektaggregation über Lage\n");
    std::vector<DBPoint*> hits(kKnotLimit);
    for (std::size_t i = 0; i < run.index.size(); ++i) {
        DBObject* a = run.index[i].object;
        std::string classA;
        if (!oartOf(run, a, false, classA)) continue;
        const mig_AggregationRule* rule = findLocationRule(run, classA, nullptr);
        if (!rule) continue;
        if (!DBfirstStringElementOfObject(a)) {
            char ref[40];
            SYSformatObjectRef(a, ref);
            IOwprintf(run.out, "Fehler im Objekt %s: Keine Strings vorhanden !\n", ref);
            continue;
        }
        nas_keep(run.ctx, a);
        for (DBString* s = DBfirstStringElementOfObject(a); s; s = DBnextStringElementOfObject(s))
            if (!DBfindInformationRecord(s, "defgeo")) DBaddInformationRecord(s, "defgeo", "1", 2);
        ObjectSettings os{};
        DBreturnObjectSettings(a, &os, 1);
        if (os.xmax < os.xmin) continue;
        // Half the diagonal reaches the corners of the extent too.
        double cx = (os.xmin + os.xmax) / 2, cy = (os.ymin + os.ymax) / 2;
        double radius = std::hypot(os.xmax - os.xmin, os.ymax - os.ymin) / 2;
        int count = kKnotLimit;
        DBidentifyObjectUsingKnots(run.ctx, cx, cy, std::max(radius, 1e-9), &count, hits.data(), 1, nullptr);
        std::vector<DBObject*> candidates;
        std::unordered_set<DBObject*> seen;
        for (int k = 0; k < count && k < kKnotLimit; ++k) {
            DBElement* e = DBownerOfPoint(hits[static_cast<std::size_t>(k)]);
            DBObject* c = e ? DBownerOfElement(e) : nullptr;
            if (c && c != a && seen.insert(c).second) candidates.push_back(c);
        }
        for (DBObject* c : candidates) {
            if (!mig_locationMatches(run, a, c)) continue;
            IOwprintf(run.out, "Geometrische Aggregation: Klassen: %s %s\n", rule->classA.c_str(),
                      rule->classB.c_str());
            mig_mergeGraphics(run, c, a, false, false);
            markMerged(run, c);
        }
    }
    return 0;
}

int mig_finalPass(Run& run) {
    print(run, "\nEndebehandlung\n");
    for (const mig_ObnrIndexEntry& e : run.index) {
        if (!DBinfoElementOfObjectByName(e.object, "aggreg")) continue;
        std::string oart;
        if (!oartOf(run, e.object, true, oart)) continue;
        DBdeleteObject(e.object);
    }
    return 0;
}

// Closes the run's undo step on every way out.
struct Step {
    WorkFile* ctx;
    explicit Step(WorkFile* c) : ctx(c) { DBtransactionStartNamed(ctx, "MigrationNAS"); }
    ~Step() { DBtransactionEnd(ctx); }
};

} // namespace

TERVALO_EXPORT CommandResult MigrationNAS(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "MigrationNAS", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    IOPipes* out = DBgetIOpipes(ctx);
    std::string name = "NAS";
    if (const char* given = SYShasValueSwitchText(argc, argv, "LOGFILE"); given && *given) name = given;
    try {
        NasMigrationControlFile rules;
        if (mig_readControlFile(ctx, name.c_str(), rules) != 0 || DBcountSelectedObjects(ctx) == 0) {
            IOwprintf(out, "Es wurden keine Daten importiert !\n\n");
            return 1;
        }
        Run run{ctx, out, rules, {}};
        // The index is built before anything changes, so that an object without "OBNR" stops the run with
        // the work file untouched.
        if (mig_buildObnrIndex(run) != 0) {
            SYSmessageEx(ctx, "MigrationNAS", 2, MSG_ERROR, nullptr);
            return 1;
        }
        Step step(ctx);
        if (mig_setObjectKeys(run) != 0) return 1;
        if (!rules.presentationObjects.empty() && mig_aggregatePresentationObjects(run) != 0) return 1;
        if (!rules.aggregationRules.empty()) {
            if (mig_aggregateByAttribute(run) != 0) return 1;
            if (mig_aggregateByLocation(run) != 0) return 1;
        }
        return mig_finalPass(run);
    } catch (const std::bad_alloc&) {
        SYSerrorMessage(ctx, 407);
        return 1;
    }
}
