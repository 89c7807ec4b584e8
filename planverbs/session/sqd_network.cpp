// The utility-network data of the SQD exchange: SQDcreateSymbols marks the open ends of pipe lines with
// symbols, SQDPlantrennung splits the open plan into plan kinds after the display keys' definitions in the
// exchange's database (connection "QXB").
#include <cstring>
#include <string>
#include <vector>

#include "core.h"

namespace {

// Both commands and their helpers take their messages from this section by number; only the help
// texts come from sections named after the commands.
constexpr const char* kSection = "SQDsym";

// Looks at the first argument alone: HELP in any letter case, /h and -h only in lower case.
// Without arguments the answer is false and the command goes on.
bool isHelp(int argc, char** argv) {
    return argc > 0 && (SYSstrcasecmp(argv[0], "HELP") == 0 || std::strcmp(argv[0], "/h") == 0 ||
                        std::strcmp(argv[0], "-h") == 0);
}

// Asks twice: the first call, without a buffer, gives the count, the second fills a vector of that
// size. A failure and an object without keys both give an empty vector, so callers test for empty
// before they take the first key.
std::vector<int16_t> keysOf(DBObject* object) {
    int count = 0;
    if (DBreturnObjectKeys(object, &count, nullptr) != 0 || count <= 0) return {};
    std::vector<int16_t> keys(static_cast<std::size_t>(count));
    if (DBreturnObjectKeys(object, &count, keys.data()) != 0) return {};
    keys.resize(static_cast<std::size_t>(count < 0 ? 0 : count));
    return keys;
}

// ---- SQDPlantrennung ----

struct PlanKind {
    // Compared byte for byte with the database's answer, so the umlauts must arrive in the
    // encoding of this source.
    const char* text;
    int16_t key;
};
// A kind's position here is also its position in the kindObjects array of splitObject:
// "Bestand-Planung" is entry 2, so its elements go to kindObjects[2], which gets key 1002.
const PlanKind kKinds[] = {
    {"Bestand-Betrieb", 1000},   {"Übersicht-Betrieb", 1001}, {"Bestand-Planung", 1002},
    {"Übersicht-Planung", 1003}, {"Bestand-Trasse", 1004},    {"Übersicht-Trasse", 1005},
};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

// One column of the definition query for an element's number: the answer text of the SQL command, or false
// when it answered a number (a failure). The number goes to the database as a bound value.
bool definition(WorkFile* ctx, const char* column, int number, std::string& answer) {
    // The column name becomes part of the SQL text, since only values can be bound; callers pass
    // fixed literals. For number 42 the line ends in PARAM/42.
    std::string line = std::string("SQLquery QXB \"SELECT ") + column +
                       " FROM SEL_Abfrage WHERE XTC_def_log.Wert2 = ?\" PARAM/" + std::to_string(number);
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    if (!CR_isText(r)) return false;
    // The text is copied before CR_free releases the result that holds it.
    answer = CR_text(r);
    CR_free(r);
    return true;
}

// An answer without the quotes the SQL command puts around a value.
std::string unquoted(const std::string& answer) {
    // Cuts the first and last character without looking at them: 'Bestand-Trasse' with its quotes
    // becomes Bestand-Trasse, two bare quotes become an empty text. Anything shorter than two
    // characters comes back as it is.
    return answer.size() >= 2 ? answer.substr(1, answer.size() - 2) : answer;
}

enum class ElementKind { String, Text, Symbol };

struct Split {
    WorkFile* ctx;
    DBPlan* target;
    std::string targetName;
    // Set when a kind object cannot be set up; the loops over elements and over objects test it
    // and end.
    bool stopped = false;
};

// Sorts one element into the kind object of its plan kind; true when it was copied there.
bool sortElement(Split& s, DBElement* element, ElementKind kind, int number, const std::vector<int16_t>& keys,
                 DBObject* (&kindObjects)[kKindCount]) {
    std::string answer;
    if (!definition(s.ctx, "Planwerkzuordnung.Planart", number, answer)) {
        if (kind == ElementKind::String) {
            SYSmessageEx(s.ctx, kSection, 9, MSG_WARNING, nullptr, number);
        } else if (kind == ElementKind::Symbol) {
            SYSmessageEx(s.ctx, kSection, 17, MSG_WARNING, nullptr, number);
        } else {
            // For a text the warning also names the table and column of its definition; a blank
            // stands in for whichever of the two queries fails.
            std::string table, column;
            table = definition(s.ctx, "XTC_def_log.Tabelle", number, table) ? unquoted(table) : " ";
            column = definition(s.ctx, "XTC_def_log.Spalte", number, column) ? unquoted(column) : " ";
            SYSmessageEx(s.ctx, kSection, 14, MSG_WARNING, nullptr, number);
            SYSmessageEx(s.ctx, kSection, 15, MSG_WARNING, nullptr, table.c_str(), column.c_str());
        }
        // False keeps the element out of the caller's list of moved ones, so it stays in the open
        // plan.
        return false;
    }
    // Too short to hold a quoted value: the element stays where it is, without a message.
    if (answer.size() < 2) return false;
    std::string text = unquoted(answer);
    int found = -1;
    for (int i = 0; i < kKindCount; ++i)
        if (text == kKinds[i].text) found = i;
    if (found < 0) {
        SYSmessageEx(s.ctx, kSection,
                     kind == ElementKind::String ? 11
                     : kind == ElementKind::Text ? 16
                                                 : 18,
                     MSG_WARNING);
        SYSmessageEx(s.ctx, kSection, 12, MSG_WARNING, nullptr, text.c_str());
        SYSmessageEx(s.ctx, kSection, kind == ElementKind::Symbol ? 19 : 13, MSG_WARNING, nullptr, number);
        return false;
    }
    // A reference into the caller's array, so an object created here serves the later elements of
    // the same kind from the same source object.
    DBObject*& target = kindObjects[found];
    if (!target) {
        // Created only when a first element needs it, with the source object's keys; the plan
        // kind's key is added to them.
        target = DBaddObject(s.target, keys.empty() ? nullptr : keys.data(), static_cast<int>(keys.size()));
        if (!target || DBaddObjectKeys(target, kKinds[found].key) != 0) {
            SYSmessageEx(s.ctx, kSection, 10, MSG_ERROR, nullptr, s.targetName.c_str());
            s.stopped = true;
            return false;
        }
    }
    // Only a copy that succeeded counts as sorted, because the caller deletes the original on
    // true.
    return DBcopyElement(element, target, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0) != nullptr;
}

// True for an object without elements as well, so splitObject also deletes one that was empty from
// the start.
bool onlyInformation(DBObject* object) {
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e))
        if (DBreturnPointerTyp(e) != PT_INFO) return false;
    return true;
}

// Moves the elements of one object of the open plan into the kind objects of the new plan.
void splitObject(Split& s, DBObject* object) {
    std::vector<int16_t> keys = keysOf(object);
    DBObject* kindObjects[kKindCount] = {};
    // Originals are collected and deleted only after the loops, because each loop steps on from
    // the current element, which must still exist.
    std::vector<DBElement*> moved;
    for (DBString* e = DBfirstStringElementOfObject(object); e && !s.stopped;
         e = DBnextStringElementOfObject(e)) {
        StringSettings st{};
        // An element whose settings cannot be read is passed over and stays in the open plan.
        if (DBreturnStringSettings(e, &st, 1) != 0) continue;
        if (sortElement(s, e, ElementKind::String, st.dky, keys, kindObjects)) moved.push_back(e);
    }
    for (DBText* e = DBfirstTextElementOfObject(object); e && !s.stopped; e = DBnextTextElementOfObject(e)) {
        TextSettings t{};
        if (DBreturnTextSettings(e, &t, 1) != 0) continue;
        if (sortElement(s, e, ElementKind::Text, t.dky, keys, kindObjects)) moved.push_back(e);
    }
    for (DBSymbol* e = DBfirstSymbolElementOfObject(object); e && !s.stopped;
         e = DBnextSymbolElementOfObject(e)) {
        SymbolSettings y{};
        if (DBreturnSymbolSettings(e, &y, 1) != 0) continue;
        if (sortElement(s, e, ElementKind::Symbol, y.number, keys, kindObjects)) moved.push_back(e);
    }
    // Runs after the three loops, when it is known which kinds occur. Each kind object gets its
    // own copy of the information elements; the originals stay with the source object.
    for (DBObject* k : kindObjects)
        if (k)
            for (DBInfo* i = DBfirstInfoElementOfObject(object); i; i = DBnextInfoElementOfObject(i))
                DBcopyElement(i, k, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0, 0.0, 0);
    // What moved leaves the open plan. Elements no kind took stay there with their object, so that a failed
    // query or an unknown definition loses nothing; an object with nothing else left goes.
    for (DBElement* e : moved)
        DBdeleteElement(e);
    if (onlyInformation(object)) DBdeleteObject(object);
}

} // namespace

// Takes the strings of the pipe objects and searches at the first and last point of each. Where
// nothing is found the end counts as open and gets a symbol in a new object of its own. Four
// totals are reported at the end.
TERVALO_EXPORT CommandResult SQDcreateSymbols(int argc, char** argv, WorkFile* ctx) {
    if (isHelp(argc, argv)) {
        SYSmessageEx(ctx, "SQDcreateSymbols", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSmessageEx(ctx, kSection, 1, MSG_ERROR);
        return 1;
    }
    int32_t symbol = 0, key = 0, pipeKey = 0;
    // All three switches are required; if one is missing or has no usable value, the command ends
    // with 1 before it changes the plan.
    if (SYShasValueSwitchLong(argc, argv, "SYMBOL", &symbol) <= 0 ||
        SYShasValueSwitchLong(argc, argv, "KEY", &key) <= 0 ||
        SYShasValueSwitchLong(argc, argv, "LEITUNGSKEY", &pipeKey) <= 0)
        return 1;
    // The pipes first: the objects of the new symbols go into the same plan.
    std::vector<DBObject*> pipes;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        std::vector<int16_t> keys = keysOf(o);
        // Only an object's first key decides whether it is a pipe; the pipe key in a later place
        // does not count.
        if (!keys.empty() && keys.front() == pipeKey) pipes.push_back(o);
    }
    long placed = 0, openStarts = 0, openEnds = 0;
    int16_t newKey = static_cast<int16_t>(key);
    for (DBObject* o : pipes)
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            for (int end = 0; end < 2; ++end) {
                DBPoint* p = end == 0 ? DBfirstPointOfString(s) : DBlastPointOfString(s);
                PointSettings ps{};
                if (!p || DBreturnPointSettings(p, &ps, 1) != 0) continue;
                // Goes in as 1 and is read again after the search; above zero means something was
                // found at this point, so the end is not open.
                int count = 1;
                DBPoint* hit = nullptr;
                DBidentifyObjectUsingKnots(ctx, ps.x, ps.y, 0.1, &count, &hit, 0x10, nullptr);
                if (count > 0) continue;
                // Counted before the symbol is placed, so the totals can differ: 5 open starts and
                // 4 open ends with one failed symbol report 8 placed.
                ++(end == 0 ? openStarts : openEnds);
                DBObject* marker = DBaddObject(plan, &newKey, 1);
                if (marker && DBaddSymbol(marker, symbol, ps.x, ps.y, 0.0, 0.0f, 1.0f)) {
                    ++placed;
                } else {
                    // Without its symbol the new object would stay behind empty in the plan.
                    if (marker) DBdeleteObject(marker);
                    SYSmessageEx(ctx, kSection, 3, MSG_WARNING, nullptr, static_cast<int>(symbol), ps.x,
                                 ps.y);
                }
            }
    SYSmessageEx(ctx, kSection, 4, MSG_REPORT, nullptr, placed);
    SYSmessageEx(ctx, kSection, 5, MSG_REPORT, nullptr, static_cast<long>(pipes.size()));
    SYSmessageEx(ctx, kSection, 6, MSG_REPORT, nullptr, openStarts);
    SYSmessageEx(ctx, kSection, 7, MSG_REPORT, nullptr, openEnds);
    return 0;
}

// Creates a second plan beside the open one, under the same owner and with its extent and scale,
// then lets splitObject move the elements over object by object. Elements left behind with a
// warning do not change the result 0; 1 means no open plan, no new plan, or a stop part way, after
// which the remaining objects stay untouched.
TERVALO_EXPORT CommandResult SQDPlantrennung(int argc, char** argv, WorkFile* ctx) {
    if (isHelp(argc, argv)) {
        SYSmessageEx(ctx, "SQDPlantrennung", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSmessageEx(ctx, kSection, 1, MSG_ERROR);
        return 1;
    }
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps, 1);
    // A plan named Nord is split into Nord_new.
    Split s{ctx, nullptr, std::string(ps.name) + "_new"};
    s.target = DBaddPlan(DBownerOfPlan(plan), s.targetName.c_str(), ps.version, ps.xmin, ps.ymin, ps.scale,
                         ps.xmax, ps.ymax, ps.directory, 1, 0, 0, 3, "RUZ", ps.resolution);
    if (!s.target) {
        SYSmessageEx(ctx, kSection, 8, MSG_ERROR, nullptr, s.targetName.c_str());
        return 1;
    }
    DBmodifySegmentSelectability(s.target, DBplanIsSelectable(plan));
    for (DBObject* o = DBfirstObjectOfPlan(plan); o && !s.stopped;) {
        // Fetched first, because splitObject may delete the object.
        DBObject* next = DBnextObjectOfPlan(o);
        splitObject(s, o);
        o = next;
    }
    return s.stopped ? 1 : 0;
}
