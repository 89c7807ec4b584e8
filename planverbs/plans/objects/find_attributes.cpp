// FindByAttributes: objects found by attribute conditions (name/value) in every selectable user plan, then
// selected (the default), highlighted or zoomed to. The conditions of the latest search stay in the work
// file: one object with the key -1 in the plan "Find" of segment 65524, one information element per
// condition.
//
// Conditions on computed attributes ("$" names) run on the core's pool, one task per plan, when the pool has
// more than one thread. The calling thread walks the plans, hands each to a free slot of a table of 100 and
// merges finished slots; a task reads the shared context, writes only its own slot and sets its done flag
// last (release; the caller reads it with acquire), after which the slot is the caller's again.
#include <atomic>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core.h"
#include "plans/objects/attribute_tests.h"
#include "plans/objects/objects_common.h"
#include "support/args.h"

using namespace tervalo::objects;

namespace {

constexpr uint16_t kStoreSegment = 65524;
constexpr std::size_t kPart = 255; // characters of a name or a value part

using Hits = std::vector<DBObject*>;

struct FindTaskContext {
    std::string name, value;
    bool caseSensitive;
    int bits;
};

struct FindTaskSlot {
    std::atomic<int32_t> done{0};
    int32_t busy = 0;
    Hits hits;
};

// Whether an object's value of a computed attribute passes the value test; `buffer` is reused.
bool attributePasses(DBObject* o, const char* name, const char* value, int bits, MemText& buffer) {
    SYSmemstrcpy(&buffer, "");
    return DBreturnAttributeValue(o, name, &buffer) == 0 &&
           find_valueMatches(buffer.text ? buffer.text : "", value, bits);
}

int findAttrTask(void* plan, void* context, void* slot) {
    auto* c = static_cast<const FindTaskContext*>(context);
    auto* s = static_cast<FindTaskSlot*>(slot);
    MemText buffer{};
    if (SYSmemMerkerMake(&buffer) == 0) {
        try {
            for (DBObject* o = DBfirstObjectOfPlan(static_cast<DBPlan*>(plan)); o; o = DBnextObjectOfPlan(o))
                if (attributePasses(o, c->name.c_str(), c->value.c_str(), c->bits, buffer))
                    s->hits.push_back(o);
        } catch (...) {
            // Out of memory: the plan's hits found so far count.
        }
        SYSmemMerkerRemove(&buffer);
    }
    s->done.store(1, std::memory_order_release);
    return 0;
}

int find_mergeSlots(Hits& result, std::vector<FindTaskSlot>& slots, std::size_t first, std::size_t end) {
    int merged = 0;
    for (std::size_t i = first; i < end; ++i) {
        FindTaskSlot& s = slots[i];
        if (!s.busy || !s.done.load(std::memory_order_acquire)) continue;
        result.insert(result.end(), s.hits.begin(), s.hits.end());
        s.hits.clear();
        s.busy = 0;
        s.done.store(0, std::memory_order_relaxed);
        ++merged;
    }
    return merged;
}

// The plans searched: selectable plans with objects of the user segments that are switched on.
template <class F> void forPlans(WorkFile* ctx, F f) {
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        SegmentSettings ss{};
        if (DBreturnSegmentSettings(s, &ss, 1) != 0 || ss.number >= 65001 || ss.flagWord == 0) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p))
            if (DBplanIsSelectable(p) && DBfirstObjectOfPlan(p)) f(p);
    }
}

bool hasPattern(const std::string& name) {
    return name.find_first_of("*?[") != std::string::npos;
}

struct Search {
    WorkFile* ctx;
    int bits = 0;
    bool pseudo = false;
    bool caseSensitive = false;

    // An object with a matching information element, else (patterns, PSEUDO and `loose`) its attribute
    // value of that name.
    bool objectPasses(DBObject* o, const std::string& name, const std::string& value, MemText& buffer,
                      bool loose = false) const {
        if (name[0] == '$') return attributePasses(o, name.c_str(), value.c_str(), bits, buffer);
        if (!hasPattern(name) && !pseudo && !loose) {
            DBInfo* info = DBinfoElementOfObjectByName(o, name.c_str());
            std::string n, v;
            return info && infoOf(info, n, v) && find_valueMatches(v.c_str(), value.c_str(), bits);
        }
        for (DBInfo* info = DBfirstInfoElementOfObject(o); info; info = DBnextInfoElementOfObject(info)) {
            std::string n, v;
            if (infoOf(info, n, v) && find_textMatches(n.c_str(), name.c_str(), caseSensitive) &&
                find_valueMatches(v.c_str(), value.c_str(), bits))
                return true;
        }
        return attributePasses(o, name.c_str(), value.c_str(), bits, buffer);
    }

    void collectOnPool(const std::string& name, const std::string& value, Hits& hits) const {
        FindTaskContext context{name, value, caseSensitive, bits};
        std::vector<FindTaskSlot> slots(100);
        forPlans(ctx, [&](DBPlan* p) {
            for (;;) {
                for (std::size_t i = 0; i < slots.size(); ++i) {
                    find_mergeSlots(hits, slots, i, i + 1);
                    if (slots[i].busy) continue;
                    FindTaskSlot& s = slots[i];
                    s.busy = 1;
                    s.done.store(0, std::memory_order_relaxed);
                    s.hits.clear();
                    if (s.hits.capacity() == 0) s.hits.reserve(256);
                    if (SYSthreadpoolDispatch(findAttrTask, p, &context, &s) != 0)
                        findAttrTask(p, &context, &s);
                    return;
                }
                if (find_mergeSlots(hits, slots, 0, slots.size()) == 0) SYSsleep(1);
            }
        });
        SYSthreadpoolWaitEmpty(nullptr);
        find_mergeSlots(hits, slots, 0, slots.size());
    }

    // The hits of one condition appended to `hits` (each once); with `filter` the list keeps only the
    // objects that pass, in place.
    void find_collectHits(const std::string& name, const std::string& value, Hits& hits, bool filter) const {
        MemText buffer{};
        if (SYSmemMerkerMake(&buffer) != 0) return;
        if (filter) {
            for (DBObject*& o : hits)
                if (o && !objectPasses(o, name, value, buffer, true)) o = nullptr;
        } else if (name[0] == '$' && SYSthreadpoolSize() > 1) {
            collectOnPool(name, value, hits);
        } else {
            forPlans(ctx, [&](DBPlan* p) {
                for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                    if (objectPasses(o, name, value, buffer)) hits.push_back(o);
            });
        }
        SYSmemMerkerRemove(&buffer);
    }
};

// The store object of this search, made anew; none when the store cannot be had.
DBObject* freshStore(WorkFile* ctx) {
    DBSegment* s = DBsegmentFromID(ctx, kStoreSegment);
    if (!s) s = DBaddSegment(ctx, kStoreSegment);
    if (!s) return nullptr;
    DBPlan* p = DBfirstPlanOfSegment(s);
    if (!p) p = DBaddPlan(s, "Find", 1, 0.0, 0.0, 1000.0, 1000.0, 1000.0, "SYSTEM\\", 0, 0, 0, 3, "", 0.01);
    if (!p) return nullptr;
    while (DBObject* o = DBfirstObjectOfPlan(p))
        if (DBdeleteObjectReal(o) != 0) return nullptr;
    const int16_t key = -1;
    return DBaddObject(p, &key, 1);
}

struct Condition {
    std::string name, value;
};

std::vector<Condition> conditionsOf(DBObject* store) {
    std::vector<Condition> list;
    for (DBInfo* info = DBfirstInfoElementOfObject(store); info; info = DBnextInfoElementOfObject(info)) {
        Condition c;
        if (infoOf(info, c.name, c.value)) list.push_back(std::move(c));
    }
    return list;
}

// A condition added to the store; a name that is there already is reported with the condition it has.
void addCondition(WorkFile* ctx, DBObject* store, std::string name, std::string value) {
    name.resize(std::min(name.size(), kPart));
    value.resize(std::min(value.size(), kPart));
    if (DBaddInfo(store, name.c_str(), value.c_str(), static_cast<int>(value.size()) + 1, 1)) return;
    std::string n, v;
    if (DBInfo* old = DBinfoElementOfObjectByName(store, name.c_str()); old && infoOf(old, n, v))
        print(ctx, "FND", 9, n.c_str(), v.c_str());
}

bool readLine(WorkFile* ctx, std::string& line) {
    char buffer[2 * kPart + 2] = "";
    if (IOgetText(ctx, buffer, static_cast<int>(sizeof buffer) - 1) < 0) return false;
    line = buffer;
    return true;
}

void dialogue(WorkFile* ctx, DBObject* store) {
    bool any = false;
    for (DBInfo* info = DBfirstInfoElementOfObject(store); info; info = DBnextInfoElementOfObject(info)) {
        any = true;
        std::string n, v;
        if (!infoOf(info, n, v) || !v.empty()) continue;
        print(ctx, "FND", 8, n.c_str());
        SYSmessageEx(ctx, "FND", 7, MSG_REPORT);
        std::string line;
        readLine(ctx, line);
        line.resize(std::min(line.size(), kPart));
        DBchangeInfoElement(info, line.c_str(), static_cast<int>(line.size()) + 1, 1);
    }
    if (any) return;
    for (;;) {
        SYSmessageEx(ctx, "FND", 6, MSG_REPORT);
        std::string line;
        if (!readLine(ctx, line) || line.empty() || line[0] == '#') return;
        std::string name = line, value;
        if (std::size_t slash = line.find('/'); slash != std::string::npos) {
            name = line.substr(0, slash);
            value = line.substr(slash + 1);
        } else {
            SYSmessageEx(ctx, "FND", 7, MSG_REPORT);
            readLine(ctx, value);
        }
        if (!name.empty()) addCondition(ctx, store, name, value);
    }
}

} // namespace

TERVALO_EXPORT CommandResult FindByAttributes(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "FND", 999, MSG_HELP_CONSOLE);
        return 0;
    }
    DBObject* store = freshStore(ctx);
    if (!store) return 0;
    Search search{ctx};
    if (SYShasSwitch(argc, argv, "TEXT")) search.bits |= FIND_TEXT;
    if (SYShasSwitch(argc, argv, "NUMBER")) search.bits |= FIND_NUMBER;
    if (SYShasSwitch(argc, argv, "DATE")) search.bits |= FIND_DATE;
    search.pseudo = SYShasSwitch(argc, argv, "PSEUDO");
    search.caseSensitive = DBgetVariableLong(ctx, "CaseSensitive", 0, 8) != 0;
    bool highlight = SYShasSwitch(argc, argv, "HIGHLIGHT"), zoom = SYShasSwitch(argc, argv, "ZOOM");
    int orWord = 0, andWord = 0, notWord = 0;
    args_takeFlag(&argc, argv, "/AND", &andWord);
    args_takeFlag(&argc, argv, "/OR", &orWord);
    args_takeFlag(&argc, argv, "/NOT", &notWord);
    // Of several, /OR wins over /AND and /NOT, /AND over /NOT.
    enum { None, Or, And, Not } combination = orWord ? Or : andWord ? And : notWord ? Not : None;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i] || argv[i][0] == '/') continue;
        std::string word = argv[i], name = word, value;
        if (std::size_t slash = word.find('/'); slash != std::string::npos) {
            name = word.substr(0, slash);
            value = word.substr(slash + 1);
        }
        if (SYSstrcasecmp(name.c_str(), "LBL") == 0) {
            if (!value.empty()) addCondition(ctx, store, value, "");
            continue;
        }
        if (!name.empty()) addCondition(ctx, store, name, value);
    }
    dialogue(ctx, store);
    std::vector<Condition> conditions = conditionsOf(store);
    try {
        if (highlight) {
            for (const Condition& c : conditions) {
                Hits hits;
                search.find_collectHits(c.name, c.value, hits, false);
                for (DBObject* o : hits)
                    DBhighlight(o, combination == And || combination == Not ? 0 : 2);
            }
        } else if (zoom) {
            Hits hits;
            for (std::size_t i = 0; i < conditions.size(); ++i)
                search.find_collectHits(conditions[i].name, conditions[i].value, hits, i > 0);
            double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
            bool any = false;
            for (DBObject* o : hits) {
                ObjectSettings s{};
                if (!o || DBreturnObjectSettings(o, &s, 1) != 0 || s.xmax < s.xmin) continue;
                if (!any || s.xmin < xmin) xmin = s.xmin;
                if (!any || s.ymin < ymin) ymin = s.ymin;
                if (!any || s.xmax > xmax) xmax = s.xmax;
                if (!any || s.ymax > ymax) ymax = s.ymax;
                any = true;
            }
            if (!any) return 1;
            double u = DBgetVariableLong(ctx, "SYSTEM.Umgebung", 10, 8);
            DBzoomAbsolut(ctx, (xmax - xmin) / 2 + u, (ymax - ymin) / 2 + u, -2);
            DBmoveAbsolut(ctx, (xmin + xmax) / 2, (ymin + ymax) / 2, -2);
            DBsetViewParameter(ctx, -2, 12, 0, 0, nullptr, 0);
            return 0;
        } else {
            for (std::size_t i = 0; i < conditions.size(); ++i) {
                Hits hits;
                search.find_collectHits(conditions[i].name, conditions[i].value, hits, false);
                int mode = combination == Or    ? 1
                           : combination == And ? 3
                           : combination == Not ? 0
                           : i == 0             ? 2
                                                : 1;
                DBselectObjectsByObjectlist(ctx, mode, hits.data(), static_cast<int>(hits.size()));
            }
        }
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
    }
    int count = DBcountSelectedObjects(ctx);
    SYSmessageEx(ctx, "FND", 3, MSG_REPORT, nullptr, count);
    return CR_fromLong(count);
}
