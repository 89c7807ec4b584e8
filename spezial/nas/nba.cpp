// NASNBA_Insert, NASNBA_Replace and NASNBA_Delete: an NBA update of the cadastre (a NAS delivery of changes)
// applied to the objects of the selection.
//
// The update arrives as imported objects: new object versions (they carry the Work attribute) and
// transaction objects (their AtrNam attribute has the value AtrVal) that name, by FilterFId, the old object
// that is replaced or deleted. Every attribute and record name comes from the command's switches.
//
// State kept in the work file between runs, so that the phases can run one command after the other:
//   Phase 1  mark      the named old objects get the Flag attribute ("OBJ", or "1" with Obj) and their named
//                      components the Flag record "1"; a transaction whose old object was found gets the
//                      Flag attribute too (Phase 3 reads it)
//   Phase 2  classify  Flag := 1 remove whole, 2 named but not all components, 3 named, no component named,
//                      4 not named, all identified components named, 5 not named, some, 99 a component
//                      without FId; then report and, with Update, apply
//   Phase 3  report    the transactions whose old object was not found
// Phase 0 runs them all and begins by clearing the marks of earlier runs. Objects are deleted only with
// Update; a run is one undo step.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core.h"
#include "nas/nas_util.h"

using namespace spezial::nas;

namespace {

constexpr const char* kUrnPrefix = "urn:adv:oid:";
// Length of the index key. Ids that differ only after 16 characters share one key, so whoever
// searches by key still has to compare the whole id.
constexpr std::size_t kKeyLength = 16;
constexpr std::size_t kNameLimit = 79;
constexpr std::size_t kValueLimit = 79;
constexpr const char* kDummyText = ".";

// The command's switches after checking. The text members hold names to look up (atrVal holds a
// value), and Insert fills only atrNam, atrVal, oart, work and oid; the others keep their defaults
// there.
struct nba_Settings {
    std::string atrNam, atrVal, oid, fid, filterFid, oart, work, flag;
    int errKey = 0;
    int phase = 0;
    bool update = false;
    bool obj = false;
    const char* operation = "";
};

// One data object with its shortened FId. `old` stays null until Replace has found both the new
// object and the one it replaces; the update step then reads the pair from here.
struct nba_FidIndexEntry {
    DBObject* object;
    std::string key;
    DBObject* old = nullptr;
    std::size_t position;
};

struct Run {
    WorkFile* ctx;
    IOPipes* out;
    nba_Settings s;
    std::vector<nba_FidIndexEntry> index;
};

// False for a missing switch and for an empty value alike, so an empty name never reaches a
// lookup. Longer values are cut to 79 characters without a message.
bool textSwitch(int argc, char** argv, const char* name, std::string& value) {
    const char* v = SYShasValueSwitchText(argc, argv, name);
    if (!v) return false;
    value.assign(v);
    if (value.size() > kNameLimit) value.resize(kNameLimit);
    return !value.empty();
}

std::string withoutPrefix(const std::string& id) {
    std::size_t n = std::strlen(kUrnPrefix);
    // compare() looks at no more characters than the id has, so an id shorter than the
    // 12-character prefix simply differs and is returned as it is.
    return id.compare(0, n, kUrnPrefix) == 0 ? id.substr(n) : id;
}

std::string keyOf(const std::string& id) {
    return withoutPrefix(id).substr(0, kKeyLength);
}

// Values are cut to 79 characters with the prefix still on them: an id written with "urn:adv:oid:"
// keeps 67 characters of its own. Both sides of an id comparison go through the same limit.
bool attr(Run& run, DBObject* o, bool warn, const std::string& name, std::string& value) {
    return nas_attribute(run.ctx, o, warn, name.c_str(), value, kValueLimit);
}

bool isTransaction(Run& run, DBObject* o) {
    std::string v;
    return attr(run, o, false, run.s.atrNam, v) && v == run.s.atrVal;
}

// Not the opposite of isTransaction: an object that has the AtrNam attribute with some other value
// is neither data nor transaction and is passed over by both kinds of loop.
bool isData(Run& run, DBObject* o) {
    return !DBinfoElementOfObjectByName(o, run.s.atrNam.c_str());
}

std::vector<DBObject*> selection(WorkFile* ctx) {
    std::vector<DBObject*> list;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        list.push_back(o);
    return list;
}

// A copy of the element list, so that callers can delete elements or their records while they loop
// without losing the chain.
std::vector<DBElement*> graphics(DBObject* o) {
    std::vector<DBElement*> list;
    for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
        list.push_back(e);
    return list;
}

// Clears both places a mark can sit in, the attribute on the object and the record on its
// graphical elements, and does so for transactions as well as data objects. Without this a result
// of an earlier run would be read as a fresh mark.
void removeFlags(Run& run, const std::vector<DBObject*>& objects) {
    for (DBObject* o : objects) {
        DBInfo* flag = DBinfoElementOfObjectByName(o, run.s.flag.c_str());
        std::vector<DBElement*> elements = graphics(o);
        bool any = flag != nullptr;
        for (DBElement* e : elements)
            any = any || DBfindInformationRecord(e, run.s.flag.c_str());
        // Unmarked objects leave before nas_keep, so the undo step holds just those that really
        // change.
        if (!any) continue;
        nas_keep(run.ctx, o);
        if (flag) DBdeleteElement(flag);
        for (DBElement* e : elements)
            if (DBInfoRecord* r = DBfindInformationRecord(e, run.s.flag.c_str()))
                DBdeleteInformationRecord(e, r);
    }
}

// Old and new object versions go into the same index; the Work attribute tells them apart later.
// After the sort nothing may be added or moved, because Replace keeps pointers to entries while it
// fills in `old`.
void buildIndex(Run& run, const std::vector<DBObject*>& objects) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
        std::string fid;
        if (!isData(run, objects[i]) || !attr(run, objects[i], false, run.s.fid, fid)) continue;
        run.index.push_back({objects[i], keyOf(fid), nullptr, i});
    }
    // Stable, so entries with equal keys stay in selection order. The loops that keep the last
    // match therefore pick the one selected last.
    std::stable_sort(run.index.begin(), run.index.end(),
                     [](const nba_FidIndexEntry& a, const nba_FidIndexEntry& b) { return a.key < b.key; });
}

// The entries of one key: [first, last).
std::pair<std::size_t, std::size_t> nba_findFidRange(Run& run, const std::string& key) {
    // Both searches need the index sorted by key. An absent key gives first == last, and the
    // callers' loops then do nothing. The second lambda takes its arguments the other way round
    // because upper_bound passes the sought value first.
    auto lo = std::lower_bound(run.index.begin(), run.index.end(), key,
                               [](const nba_FidIndexEntry& e, const std::string& k) { return e.key < k; });
    auto hi = std::upper_bound(lo, run.index.end(), key,
                               [](const std::string& k, const nba_FidIndexEntry& e) { return k < e.key; });
    return {static_cast<std::size_t>(lo - run.index.begin()),
            static_cast<std::size_t>(hi - run.index.begin())};
}

void setFlag(Run& run, DBObject* o, const char* value) {
    nas_keep(run.ctx, o);
    nas_setAttribute(o, run.s.flag.c_str(), value);
}

// Marks every data object whose whole id equals the transaction's FilterFId and returns the last
// of them, or null when there is none or the filter attribute is missing. It needs the index from
// buildIndex. A missing OArt only puts "?" into the output and does not stop the marking.
DBObject* nba_markFilterObject(Run& run, DBObject* t) {
    std::string filter, oart;
    if (!attr(run, t, true, run.s.filterFid, filter)) {
        IOwprintf(run.out, "Fehler: Transaktionsobjekt ohne Attribut FilterFId %s\n",
                  run.s.filterFid.c_str());
        return nullptr;
    }
    if (!attr(run, t, true, run.s.oart, oart)) oart = "?";
    std::string id = withoutPrefix(filter);
    IOwprintf(run.out, "Transaktion %s\n", run.s.operation);
    IOwprintf(run.out, "  Filter     FId %s OArt %s\n", id.c_str(), oart.c_str());
    DBObject* found = nullptr;
    auto [first, last] = nba_findFidRange(run, keyOf(id));
    for (std::size_t i = first; i < last; ++i) {
        DBObject* o = run.index[i].object;
        std::string fid, oartO;
        // The range only guarantees the first 16 characters. For a filter id of 24 characters the
        // remaining 8 are decided here; without this test a neighbour with the same beginning
        // would be marked too.
        if (!attr(run, o, true, run.s.fid, fid) || withoutPrefix(fid) != id) continue;
        if (!attr(run, o, false, run.s.oart, oartO)) oartO = "?";
        IOwprintf(run.out, "  Found Obj  FId %s Oart %s\n", id.c_str(), oartO.c_str());
        IOwprintf(run.out, "             Plan %s\n", nas_planName(o).c_str());
        // With Obj no classification follows, so the final value "1" (remove whole) is written at
        // once. Otherwise "OBJ" is a provisional mark that nba_classifyFlags replaces by a number.
        setFlag(run, o, run.s.obj ? "1" : "OBJ");
        if (!run.s.obj)
            for (DBElement* e : graphics(o)) {
                std::string rec;
                // A component counts as named only if its own FId record carries the same whole
                // id. An object can therefore be named while none of its components is, which is
                // the case "3" of the classification.
                if (!nas_record(e, run.s.fid.c_str(), rec, kValueLimit) || withoutPrefix(rec) != id) continue;
                IOwprintf(run.out, "  Found Komp FId %s\n", id.c_str());
                nas_setRecord(e, run.s.flag.c_str(), "1");
            }
        found = o;
    }
    if (found) {
        // Remembered on the transaction, so that a later Phase 3 run tells found from unfound ones.
        setFlag(run, t, "OBJ");
    } else if (run.s.phase == 0) {
        // Reached in Phase 0 only. In a separate Phase 1 run a miss prints nothing here; it shows
        // later as a transaction without the Flag attribute.
        if (!run.s.obj) {
            IOwprintf(run.out, "*** Fehler: Objekt oder Komponente mit FId %s wurde nicht gefunden !\n",
                      id.c_str());
        } else {
            IOwprintf(run.out, "*** Fehler: Objekt mit FId %s wurde nicht gefunden !\n", id.c_str());
            IOwprintf(run.out, "        Plan des Filters: %s\n", nas_planName(t).c_str());
        }
    }
    return found;
}

// Turns the provisional marks into the numbers that the update acts on, so it has to come after
// the marking. New versions, recognised by the Work attribute, are left out, as are objects
// without FId. Any value of the Flag attribute on the object counts as "named".
void nba_classifyFlags(Run& run, const std::vector<DBObject*>& objects) {
    const char* flag = run.s.flag.c_str();
    for (DBObject* d : objects) {
        std::string fid, work;
        if (!isData(run, d) || !attr(run, d, false, run.s.fid, fid) ||
            DBinfoElementOfObjectByName(d, run.s.work.c_str()))
            continue;
        bool marked = false, unmarked = false, unidentified = false, anyGraphics = false;
        for (DBElement* e : graphics(d)) {
            anyGraphics = true;
            bool hasFid = DBfindInformationRecord(e, run.s.fid.c_str()) != nullptr;
            bool hasFlag = DBfindInformationRecord(e, flag) != nullptr;
            // A component without FId cannot be matched to a transaction, so it counts neither as
            // marked nor as unmarked, even if it has a Flag record.
            if (!hasFid)
                unidentified = true;
            else if (hasFlag)
                marked = true;
            else
                unmarked = true;
        }
        const char* value = nullptr;
        // Take a named object with three identified components: all three marked gives "1", two
        // marked gives "2", none marked gives "3". A named object without graphics also gets "1",
        // because anyGraphics keeps it out of "3"; there is nothing in it that could remain.
        if (DBinfoElementOfObjectByName(d, flag))
            value = !marked && anyGraphics ? "3" : unmarked ? "2" : "1";
        else if (marked)
            value = unmarked ? "5" : "4";
        // Neither the object nor an identified component was named, so it gets no Flag. This test
        // stands before the next one so that an uninvolved object with an unidentified component
        // does not become "99".
        if (!value) continue;
        if (unidentified) value = "99";
        setFlag(run, d, value);
    }
}

// Replaces %s by the values in turn and "%%" by "%": message-store texts are not trusted as formats.
std::string fill(const char* text, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else if (p[0] == '%' && p[1] == 's') {
            // A %s beyond the last value yields nothing, and surplus values are dropped. Other
            // sequences such as "%d" are copied as they are: "%s=%s 100%%" with {"F", "2"} becomes
            // "F=2 100%".
            if (next < values.size()) out += values[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Guards the atoi of the caller: "OBJ" or an empty value is not numeric and so selects no message,
// where atoi alone would turn it into number 0, the number of the head line.
bool numeric(const std::string& v) {
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void nba_reportFlag(Run& run, DBObject* d, const char* operation) {
    std::string fid, flag, oart;
    if (!attr(run, d, true, run.s.fid, fid) || !attr(run, d, true, run.s.flag, flag)) return;
    if (!attr(run, d, false, run.s.oart, oart)) oart = " ";
    IOwprintf(run.out, "*** Fehler in Objekt FId %s %s\n", fid.c_str(), oart.c_str());
    IOwprintf(run.out, "FindByAttributes /and FId/%s\n", fid.c_str());
    char* head = SYSmessageString("NASNBA", 0, 0);
    // The Flag value is itself the message number, "3" fetching message 3. A value that is not a
    // number, or one without a stored text, ends in the "Unplausible Flag" line below.
    char* body = numeric(flag) ? SYSmessageString("NASNBA", std::atoi(flag.c_str()), 0) : nullptr;
    if (head && body) {
        std::string line = fill(head, {run.s.flag, flag}) + fill(body, {operation}) + "\n";
        IOwprintf(run.out, "%s", line.c_str());
    } else {
        IOwprintf(run.out, "    Unplausible Flag %s=%s\n", run.s.flag.c_str(), flag.c_str());
    }
    Free(head);
    Free(body);
}

// Fills the placeholder text of the new object `n` with the string of a text of the old object
// `o`; `t` is the transaction that links them. It must run while the old object still exists, so
// before the deletions of the update. Each failed check prints a line and leaves `n` unchanged.
void _repairTxt(Run& run, DBObject* n, DBObject* o, DBObject* t) {
    std::vector<DBText*> dummies;
    for (DBText* x = DBfirstTextElementOfObject(n); x; x = DBnextTextElementOfObject(x))
        if (nas_textString(x) == kDummyText) dummies.push_back(x);
    if (dummies.empty()) return;
    IOwprintf(run.out, "+++ Dummytext !\n");
    // With two placeholders it could not be decided which one the old string belongs to, so none
    // is changed.
    if (dummies.size() > 1) {
        IOwprintf(run.out, "Fehler: Mehr als ein Dummytext !\n");
        return;
    }
    std::string filter, fid;
    if (!attr(run, t, true, run.s.filterFid, filter)) {
        IOwprintf(run.out, "Fehler: Transaktionsobjekt ohne Attribut FilterFId %s\n",
                  run.s.filterFid.c_str());
        return;
    }
    std::string key = withoutPrefix(filter);
    if (!attr(run, o, true, run.s.fid, fid)) {
        IOwprintf(run.out, "Fehler: Alkisobjekt ohne Attribut FId %s\n", run.s.fid.c_str());
        return;
    }
    // Compares only as many characters as the filter id has, so an old FId that continues after
    // the filter id is accepted. The component records below are compared in the same way.
    if (withoutPrefix(fid).compare(0, key.size(), key) != 0) {
        IOwprintf(run.out, "Logikfehler in _repairTxt\n");
        return;
    }
    DBText* source = nullptr;
    // The loop ends at the first hit. With Obj that is simply the old object's first text, since
    // components are not looked at singly in that mode; otherwise the text's own FId record has to
    // match.
    for (DBText* x = DBfirstTextElementOfObject(o); x && !source; x = DBnextTextElementOfObject(x)) {
        std::string rec;
        if (run.s.obj || (nas_record(x, run.s.fid.c_str(), rec, kValueLimit) &&
                          withoutPrefix(rec).compare(0, key.size(), key) == 0))
            source = x;
    }
    if (!source) {
        IOwprintf(run.out, "Fehler: Dummytext konnte nicht expandiert werden !\n");
        return;
    }
    std::string content = nas_textString(source, 512);
    IOwprintf(run.out, "Text %s\n", content.c_str());
    nas_keep(run.ctx, n);
    DBmodifyTextString(dummies[0], content.c_str());
}

// The deletions of an update, made after the walk.
struct Deletions {
    std::vector<DBObject*> objects;
    std::vector<std::pair<DBObject*, DBElement*>> elements;
    void apply(WorkFile* ctx) {
        // Elements go first, while the objects that own them still exist. The owner is kept for
        // undo before its element is removed.
        for (auto& [o, e] : elements) {
            nas_keep(ctx, o);
            DBdeleteElement(e);
        }
        for (DBObject* o : objects)
            DBdeleteObject(o);
    }
};

// Only collects; nothing is deleted until apply(). An object with Flag "3" has no flagged
// identified component, so normally adds nothing here.
void flaggedElements(Run& run, DBObject* o, Deletions& del) {
    for (DBElement* e : graphics(o))
        if (DBfindInformationRecord(e, run.s.flag.c_str())) del.elements.push_back({o, e});
}

bool readSettings(int argc, char** argv, bool insert, nba_Settings& s) {
    // The && chain stops at the first missing switch and leaves later members empty, so the
    // settings may be used only when the result is true.
    bool ok = textSwitch(argc, argv, "AtrNam", s.atrNam) && textSwitch(argc, argv, "AtrVal", s.atrVal) &&
              textSwitch(argc, argv, "OArt", s.oart) && textSwitch(argc, argv, "Work", s.work);
    if (insert) return ok && textSwitch(argc, argv, "OId", s.oid);
    ok = ok && textSwitch(argc, argv, "FId", s.fid) && textSwitch(argc, argv, "FilterFId", s.filterFid) &&
         textSwitch(argc, argv, "Flag", s.flag) && SYShasValueSwitchInt(argc, argv, "ErrKey", &s.errKey) > 0;
    // A result of 0 counts as "no Phase given" and selects phase 0, the complete run. A negative
    // result or a number outside 0 to 3 makes the settings invalid.
    int phase = SYShasValueSwitchInt(argc, argv, "Phase", &s.phase);
    if (phase == 0) s.phase = 0;
    ok = ok && phase >= 0 && s.phase >= 0 && s.phase <= 3;
    s.update = SYShasSwitch(argc, argv, "Update") != 0;
    s.obj = SYShasSwitch(argc, argv, "Obj") != 0;
    return ok;
}

// The destructor ends the undo step on normal returns and on exceptions. The commands create it
// after their checks, so a refused call opens no step.
struct Step {
    WorkFile* ctx;
    Step(WorkFile* c, const char* name) : ctx(c) { DBtransactionStartNamed(ctx, name); }
    ~Step() { DBtransactionEnd(ctx); }
};

// The checks and the common start of Replace and Delete; -1 to go on, else the command's result.
int start(Run& run, int argc, char** argv, const char* operation, std::vector<DBObject*>& objects) {
    if (!readSettings(argc, argv, false, run.s)) {
        SYSerrorMessage(run.ctx, 108);
        return 1;
    }
    run.s.operation = operation;
    objects = selection(run.ctx);
    // An empty selection ends the command with 1 and without a message; a bad switch is reported
    // above.
    if (objects.empty()) return 1;
    return -1;
}

} // namespace

// A pure check: for each insert transaction it looks for a new object, one with the Work
// attribute, that has the same OId. It changes nothing in the work file, so it opens no undo step
// and needs no index. All transactions are gone through, and one failure is enough for the result
// 1.
TERVALO_EXPORT CommandResult NASNBA_Insert(int argc, char** argv, WorkFile* ctx) {
    Run run{ctx, DBgetIOpipes(ctx), {}, {}};
    if (!readSettings(argc, argv, true, run.s)) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    std::vector<DBObject*> objects = selection(ctx);
    if (objects.empty()) return 1;
    bool failed = false;
    for (DBObject* t : objects) {
        if (!isTransaction(run, t)) continue;
        std::string oid, oart;
        // Both attributes are read before either is tested, so the console names both when both
        // are missing. The error line below then shows the OId name.
        bool hasOid = attr(run, t, true, run.s.oid, oid);
        bool hasOart = attr(run, t, true, run.s.oart, oart);
        if (!hasOid || !hasOart) {
            IOwprintf(run.out, "Fehler: Löschobjekt ohne Attribut %s\n",
                      (!hasOid ? run.s.oid : run.s.oart).c_str());
            failed = true;
            continue;
        }
        IOwprintf(run.out, "Insert Obj  OId %s %s\n", oid.c_str(), oart.c_str());
        bool found = false;
        for (DBObject* d : objects) {
            std::string v;
            // The OId values are compared as read, prefix included, unlike the FId comparisons of
            // Replace and Delete.
            if (d != t && isData(run, d) && DBinfoElementOfObjectByName(d, run.s.work.c_str()) &&
                attr(run, d, false, run.s.oid, v) && v == oid) {
                found = true;
                break;
            }
        }
        if (!found) {
            IOwprintf(run.out, "Fehler: Objekt nicht gefunden !\n");
            failed = true;
        }
    }
    return failed ? 1 : 0;
}

TERVALO_EXPORT CommandResult NASNBA_Replace(int argc, char** argv, WorkFile* ctx) {
    try {
        Run run{ctx, DBgetIOpipes(ctx), {}, {}};
        std::vector<DBObject*> objects;
        if (int r = start(run, argc, argv, "Replace", objects); r >= 0) return r;
        bool marking = run.s.phase == 0 || run.s.phase == 1;
        if (marking) {
            // A replace transaction without its FId stops the command before anything is marked.
            bool complete = true;
            for (DBObject* t : objects) {
                std::string fid;
                // No break here: the loop goes on so that every incomplete transaction gets its
                // console line in one run.
                if (isTransaction(run, t) && !attr(run, t, true, run.s.fid, fid)) complete = false;
            }
            if (!complete) return 1;
        }
        Step step(ctx, "NASNBA_Replace");
        if (run.s.phase == 0) removeFlags(run, objects);
        buildIndex(run, objects);
        if (marking) {
            int count = 0;
            for (DBObject* t : objects) {
                if (!isTransaction(run, t)) continue;
                ++count;
                std::string fid;
                attr(run, t, true, run.s.fid, fid);
                std::string id = withoutPrefix(fid);
                // Points into run.index, which no longer grows after buildIndex. If several new
                // objects have this id, the last one in the range is taken.
                nba_FidIndexEntry* fresh = nullptr;
                auto [first, last] = nba_findFidRange(run, keyOf(id));
                for (std::size_t i = first; i < last; ++i) {
                    std::string v;
                    if (DBinfoElementOfObjectByName(run.index[i].object, run.s.work.c_str()) &&
                        attr(run, run.index[i].object, true, run.s.fid, v) && withoutPrefix(v) == id)
                        fresh = &run.index[i];
                }
                if (!fresh) {
                    IOwprintf(run.out, "*** Fehler bei Replace: Neues Objekt FID=%s nicht gefunden !\n",
                              id.c_str());
                    IOwprintf(run.out, "             Plan %s\n", nas_planName(t).c_str());
                }
                // Runs even without a new object, so the old one is still marked and reported. The
                // text repair and the pairing need both.
                DBObject* old = nba_markFilterObject(run, t);
                if (fresh && old) {
                    _repairTxt(run, fresh->object, old, t);
                    // The pairing exists only in this run's index, not in the work file. An update
                    // started alone with Phase 2 or 3 therefore finds no pairs and passes no
                    // object settings on.
                    fresh->old = old;
                }
            }
            IOwprintf(run.out, "Replace-Operationen: %d\n", count);
        }
        // Independent of the phase here. With Obj it is left out because the marking has already
        // written the final "1".
        if (!run.s.obj) nba_classifyFlags(run, objects);
        if (run.s.update) {
            IOwprintf(run.out, "Update\n");
            for (const nba_FidIndexEntry& e : run.index) {
                if (!e.old) continue;
                ObjectSettings os{};
                // The new object takes over from the old one what OM_ID selects. This has to
                // happen before del.apply, after which the old object can no longer be read.
                if (DBreturnObjectSettings(e.old, &os, 1) == 0)
                    DBmodifyObjectSettings(e.object, OM_ID, &os, 1);
            }
            Deletions del;
            for (DBObject* o : objects) {
                std::string flag;
                // The isData test matters: a transaction whose old object was found carries the
                // Flag attribute too and would otherwise be handled as an object to change.
                if (!isData(run, o) || !attr(run, o, false, run.s.flag, flag)) continue;
                // "1" removes the whole object, "99" is only reported and loses nothing, and every
                // other value removes just the flagged components.
                if (flag == "1")
                    del.objects.push_back(o);
                else if (flag == "99")
                    nba_reportFlag(run, o, "Replace");
                else
                    flaggedElements(run, o, del);
            }
            del.apply(ctx);
        }
        return 0;
    } catch (const std::bad_alloc&) {
        SYSerrorMessage(ctx, 407);
        return 1;
    }
}

TERVALO_EXPORT CommandResult NASNBA_Delete(int argc, char** argv, WorkFile* ctx) {
    try {
        Run run{ctx, DBgetIOpipes(ctx), {}, {}};
        std::vector<DBObject*> objects;
        if (int r = start(run, argc, argv, "Delete ", objects); r >= 0) return r;
        Step step(ctx, "NASNBA_Delete");
        if (run.s.phase == 0) removeFlags(run, objects);
        buildIndex(run, objects);
        if (run.s.phase == 0 || run.s.phase == 1) {
            int count = 0;
            for (DBObject* t : objects) {
                if (!isTransaction(run, t)) continue;
                ++count;
                std::string filter, oart;
                bool hasFilter = attr(run, t, true, run.s.filterFid, filter);
                bool hasOart = attr(run, t, true, run.s.oart, oart);
                // An incomplete transaction is reported and skipped but has already been counted,
                // so the total below is the number of transactions, not of successful deletions.
                if (!hasFilter || !hasOart) {
                    IOwprintf(run.out, "Fehler: Deleteobjekt ohne Attribut %s\n",
                              (!hasFilter ? run.s.filterFid : run.s.oart).c_str());
                    continue;
                }
                nba_markFilterObject(run, t);
            }
            IOwprintf(run.out, "Löschoperationen: %d\n", count);
        }
        // A Phase 1 run stops short of this block and leaves the provisional "OBJ" marks in the
        // work file for a later Phase 2.
        if (run.s.phase == 0 || run.s.phase == 2) {
            if (!run.s.obj) nba_classifyFlags(run, objects);
            for (DBObject* o : objects) {
                std::string flag;
                if (!isData(run, o) || !attr(run, o, false, run.s.flag, flag)) continue;
                // Complete removals and objects that merely lose named components are expected
                // results. "2", "3" and "99" are reported, with or without Update.
                if (flag != "1" && flag != "4" && flag != "5") nba_reportFlag(run, o, "Lösche");
            }
            if (run.s.update) {
                IOwprintf(run.out, "Update\n");
                Deletions del;
                std::vector<DBObject*> split;
                for (DBObject* o : objects) {
                    std::string flag;
                    if (!isData(run, o) || !attr(run, o, false, run.s.flag, flag)) continue;
                    if (flag == "1") {
                        del.objects.push_back(o);
                        continue;
                    }
                    flaggedElements(run, o, del);
                    // Only "2" and "3" are split up, since there the object itself was named but
                    // components remain. With "4", "5" and "99" the object stays and just its
                    // flagged components go.
                    if (flag == "2" || flag == "3") split.push_back(o);
                }
                // Must come before the splitting, so that graphics(o) below returns only what is
                // left and no deleted component is copied into a new object.
                del.apply(ctx);
                // The remains of a partly deleted object become objects of the error key in its plan.
                for (DBObject* o : split) {
                    DBPlan* plan = DBplanOfObject(o);
                    const int16_t key = static_cast<int16_t>(run.s.errKey);
                    // Each remaining component gets an object of its own: a "2" with three
                    // components, one of them named, ends as two new objects. The originals
                    // disappear with DBdeleteObject, which therefore comes last.
                    for (DBElement* e : graphics(o)) {
                        DBObject* rest = DBaddObject(plan, &key, 1);
                        if (rest) DBcopyElement(e, rest, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1);
                    }
                    DBdeleteObject(o);
                }
            }
        }
        // Works from the Flag attribute that an earlier marking run left on the transactions, so
        // it changes nothing. Phase 0 does not pass here because it reports a miss during the
        // marking.
        if (run.s.phase == 3) {
            for (DBObject* t : objects) {
                if (!isTransaction(run, t) || DBinfoElementOfObjectByName(t, run.s.flag.c_str())) continue;
                std::string filter, oart;
                attr(run, t, false, run.s.filterFid, filter);
                if (!attr(run, t, false, run.s.oart, oart)) oart = "?";
                IOwprintf(run.out, "Transaktion %s\n", run.s.operation);
                IOwprintf(run.out, "  Filter     FId %s OArt %s\n", withoutPrefix(filter).c_str(),
                          oart.c_str());
                IOwprintf(run.out, "  +++ Filterobjekt wurde nicht gefunden !\n");
            }
        }
        return 0;
    } catch (const std::bad_alloc&) {
        SYSerrorMessage(ctx, 407);
        return 1;
    }
}
