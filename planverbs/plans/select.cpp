// Select: the selection list built from a combination mode and a criterion.
//
// State: the keyword table (the mode and criterion words of section "SELECT", or the built-in words where a
// message is missing) and the count format are read at the first call and kept for the life of the process.
// Everything else lives for one call; the selection changes only inside the transaction "Select".
//
// A word matches a keyword when the shorter of the two is a prefix of the other, case-blind, so that typed
// abbreviations work and a word that carries a value ("KEY/5") still matches by its first letters.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plans/objects/objects_common.h"
#include "plans/selectcpx.h"
#include "plans/selection_input.h"
#include "support/raba/markers.h"
#include "selection.h"

namespace {
// The order of the roles is used as an index: kKeywords and Table::words are read by role, and
// Select turns R_NEW to R_NOT (1 to 5) into core modes through a table in the same order. A new
// role must go before R_COUNT, and moving one means changing those tables too.
enum Role {
    R_ALL, R_NEW, R_IOR, R_XOR, R_AND, R_NOT, R_INV,
    R_KEY, R_GRP, R_OBJ, R_SET, R_DKY, R_DKA, R_ID, R_TXT, R_SYM, R_FLAG, R_QTX, R_CONDITION,
    R_COUNT
};
// One keyword: the number of its message in section "SELECT" and the word that stands in when that
// message is missing or empty.
struct KeywordDef {
    int message;
    const char* word;
};
// One row for each role, in the order of Role. A row left out would leave a null word at the end,
// from which loadTable could not build a string.
const KeywordDef kKeywords[R_COUNT] = {{2, "ALL"},  {3, "NEW"},  {4, "IOR"},  {39, "XOR"},       {5, "AND"},
                                       {6, "NOT"},  {30, "INV"}, {7, "KEY"},  {8, "GRP"},        {9, "OBJ"},
                                       {10, "SET"}, {15, "DKY"}, {16, "DKA"}, {17, "ID"},        {18, "TXT"},
                                       {19, "SYM"}, {28, "FLAG"}, {31, "QTX"}, {36, "CONDITION"}};

// Limits on input. kMaxWord and kMaxText count characters without the closing 0; kMaxIds counts
// single numbers, so byIds looks up at most 100 pairs.
constexpr int kMaxValues = 200;
constexpr int kMaxWord = 20;
constexpr int kMaxText = 256;
constexpr int kMaxQtx = 200;
constexpr int kMaxGroupKeys = 200;
constexpr int kMaxIds = 200;
constexpr int kMaxObjNumbers = 100;
constexpr int kMaxPicks = 199;
// Travels as a status like the core's own errors, so failure() shows it as message 412 of
// "SYSERROR".
constexpr int kStatusBadRange = 412;

// The process-wide words and count format. The format is handed to snprintf with a single int, so
// a translated message may hold one integer conversion and no other.
struct Table {
    bool loaded = false;
    std::string words[R_COUNT];
    std::string countFormat = "%d";
};
Table g_table;

// Fills the table once. The loaded mark is set last, so a call broken off by an exception reads
// everything again the next time.
void loadTable() {
    if (g_table.loaded) return;
    for (int i = 0; i < R_COUNT; ++i) {
        char* t = SYSmessageString("SELECT", kKeywords[i].message, 0);
        g_table.words[i] = (t && *t) ? t : kKeywords[i].word;
        // The word has been copied into the std::string by now, so the message string can go.
        Free(t);
    }
    char* f = SYSmessageString("SELECT", 1, 0);
    if (f && *f) g_table.countFormat = f;
    Free(f);
    g_table.loaded = true;
}

// Compares only as many letters as the shorter word has: "K" is tested on one letter and "KEY/5"
// on three, and both match "KEY". A short word can therefore match several keywords, and the
// caller's order decides between them.
bool matches(const char* word, Role role) {
    const std::string& k = g_table.words[role];
    std::size_t n = std::min(std::strlen(word), k.size());
    return SYSstrncasecmp(word, k.c_str(), n) == 0;
}

// Answers the first matching role of the order given, or -1. With the built-in words "A" fits both
// ALL and AND, so whichever stands first in the list wins.
int firstMatch(const char* word, std::initializer_list<Role> order) {
    for (Role r : order)
        if (matches(word, r)) return r;
    return -1;
}

// The value of a criterion. When numeric is set the numbers are in ints and shorts, which are
// filled in step and have the same length; otherwise the value is in text. The ints keep the full
// number, so that byGroups can check the range before anything is narrowed to 16 bits.
struct Values {
    std::vector<int> ints;
    std::vector<int16_t> shorts;
    std::string text;
    bool numeric = false, given = false;
};

// The first character decides: a digit makes the value a comma list, anything else, a minus sign
// included, makes it text. "12,15" gives the ints 12 and 15, while "PIPE" stays a text. Numbers
// beyond kMaxValues are dropped.
void parseValue(const char* v, Values& out) {
    out.given = true;
    if (v[0] >= '0' && v[0] <= '9') {
        out.numeric = true;
        // The tokenizer needs text it can write to, so it works on a copy and leaves the argument
        // alone.
        std::string list = v;
        char* cursor = list.data();
        while (char* w = SYSstrtok(&cursor, ",")) {
            if (static_cast<int>(out.ints.size()) >= kMaxValues) break;
            int n = std::atoi(w);
            out.ints.push_back(n);
            out.shorts.push_back(static_cast<int16_t>(n));
        }
    } else {
        out.text = v;
    }
}

// The state of one Select call. Select sets mode and criterionWord before it calls value(),
// byObject() or one of the selecting methods, which read them from here.
struct Run {
    WorkFile* ctx;
    int argc;
    char** argv;
    bool silent;
    int mode = SEL_NEW;
    std::string criterionWord;

    bool echoSilent() const { return (getEcho(ctx) & ECHO_SILENT) != 0; }

    // Asks a question of section "SELECT"; false when cancelled.
    bool ask(int number, std::string& answer, int room) {
        // The room does not count the closing 0, hence the extra byte in the buffer. On a cancel
        // the answer keeps its former content.
        SYSmessageEx(ctx, "SELECT", number, MSG_CONSOLE, nullptr);
        std::vector<char> buffer(static_cast<std::size_t>(room) + 1, 0);
        if (IOgetText(ctx, buffer.data(), room + 1) < 0) return false;
        answer = buffer.data();
        return true;
    }

    int count() const { return DBcountSelectedObjects(ctx); }

    // A count up to 32767 is returned as a number; from 32768 on it is returned as a newly
    // allocated string cast to the result type, so 40000 comes back as the text "40000". The
    // string is not freed here, it passes to the caller.
    CommandResult countResult(int n) const {
        if (n < 32768) return n;
        return reinterpret_cast<CommandResult>(SYSstrdup(std::to_string(n).c_str()));
    }

    // Prints the count unless the switch SILENT or the echo state forbids it. A format that runs
    // past the line buffer is cut off by snprintf.
    void report() const {
        if (silent || echoSilent()) return;
        IOPipes* pipes = DBgetIOpipes(ctx);
        if (!pipes) return;
        char line[300];
        std::snprintf(line, sizeof line, g_table.countFormat.c_str(), count());
        IOwprintf(pipes, "%s\n", line);
    }

    void unknown() const {
        if (!silent && !echoSilent()) SYSmessageEx(ctx, "SELECT", 13, MSG_CONSOLE, nullptr);
    }

    // Every object of the segments whose selection flag is set, with whether its plan is selectable (none for
    // an object without plan). `flagged` includes the flagged objects.
    template <class F> void eachObject(bool flagged, F f) const {
        for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
            SegmentSettings ss{};
            // Segments whose settings cannot be read are passed over like those without the flag.
            if (DBreturnSegmentSettings(s, &ss, 1) != 0 || ss.flagWord == 0) continue;
            DBObject* o = flagged ? DBfirstObjectOfSegmentFlagged(s, 0) : DBfirstObjectOfSegment(s);
            for (; o; o = flagged ? DBnextObjectOfSegmentFlagged(o, 0) : DBnextObjectOfSegment(o)) {
                DBPlan* p = DBplanOfObject(o);
                PlanSettings ps{};
                // Gives -1 without a plan, 1 for a selectable plan and 0 for any other; a plan
                // whose settings cannot be read counts as not selectable.
                int selectable = !p ? -1 : (DBreturnPlanSettings(p, &ps, 1) == 0 && (ps.flags & PLAN_SELECTABLE));
                f(o, selectable);
            }
        }
    }

    // Adds and removals gathered over a walk and applied at its end.
    struct Changes {
        // Removals are applied first, and the additions only when the removals succeeded; the
        // first failing status is the answer. Empty lists cause no core call, so a walk without
        // hits leaves the selection alone.
        std::vector<DBObject*> add, remove;
        int apply(WorkFile* ctx) {
            int s = 0;
            if (!remove.empty()) s = DBselectObjectsByObjectlist(ctx, SEL_NOT, remove.data(), int(remove.size()));
            if (s == 0 && !add.empty()) s = DBselectObjectsByObjectlist(ctx, SEL_IOR, add.data(), int(add.size()));
            return s;
        }
    };

    // NEW clears the selection and goes on as IOR; the other modes stay.
    int startMode() {
        // The selection is cleared at once, before the walk, so NEW without a hit ends with
        // nothing selected. Callers must go on with the mode returned here, because their tests
        // know IOR, NOT and AND but not NEW.
        if (mode != SEL_NEW) return mode;
        DBdeselectAll(ctx);
        return SEL_IOR;
    }

    // The object-wise rule. `unselectable`: 0 skip objects of plans that are not selectable, 1 also test
    // those without a plan, 2 the class-name rule (tested, but only removed under AND).
    template <class Match> int objectWise(int rule, Match match) {
        int m = startMode();
        Changes ch;
        eachObject(false, [&](DBObject* o, int selectable) {
            // Objects of plans that are not selectable are skipped under each rule, those without
            // a plan only under rule 0. Under rules 0 and 1 a skipped object keeps its state even
            // under AND; under rule 2 it goes on to the test, is never added or removed for a hit,
            // but loses its selection under AND when it does not match.
            bool skipped = selectable == 0 || (selectable < 0 && rule == 0);
            if (skipped && rule != 2) return;
            bool hit = match(o);
            if (hit && !skipped) {
                if (m == SEL_IOR) ch.add.push_back(o);
                if (m == SEL_NOT) ch.remove.push_back(o);
            }
            // AND is done by taking out the misses; the hits need nothing, since an object that
            // was not selected must stay so.
            if (!hit && m == SEL_AND) ch.remove.push_back(o);
        });
        return ch.apply(ctx);
    }

    // select_byClassName: answers the status, 412 after "SelectHW" 1 for an unknown class.
    int byClassName(const std::string& name, bool subclasses) {
        // The class is looked up before objectWise starts, so an unknown name under NEW leaves the
        // old selection in place. KEY and GRP ask for subclasses too, OBJ for the exact class
        // only.
        DBObject* cls = DBclassClassobjectByName(ctx, name.c_str());
        if (!cls) {
            SYSmessageEx(ctx, "SelectHW", 1, MSG_CONSOLE, nullptr);
            return kStatusBadRange;
        }
        return objectWise(2, [&](DBObject* o) {
            DBObject* c = DBclassObjectOfObject(o);
            if (c == cls) return true;
            // Climbs from the object's class through its superclasses until the wanted class turns
            // up. A class that is its own superclass ends the climb, and the limit of 1000 steps
            // ends it should the chain run in a longer circle.
            for (int guard = 0; subclasses && c && guard < 1000; ++guard) {
                DBObject* super = DBclassSuperOfClass(c);
                if (super == cls) return true;
                if (super == c) break;
                c = super;
            }
            return false;
        });
    }

    // The count report of the class-name and OBJ steps, which "SILENT" does not silence.
    CommandResult directCount(int status) {
        // Select returns this result directly, past its own report(), so the count is printed
        // once. A status other than 0 gives the error message and -2 in place of a count.
        if (status != 0) return failure(status);
        if (!echoSilent()) {
            IOPipes* pipes = DBgetIOpipes(ctx);
            char line[300];
            std::snprintf(line, sizeof line, g_table.countFormat.c_str(), count());
            if (pipes) IOwprintf(pipes, "%s\n", line);
        }
        return countResult(count());
    }

    // The status doubles as the message number in section "SYSERROR"; the command's result for a
    // failed selection is -2.
    CommandResult failure(int status) {
        SYSmessageEx(ctx, "SYSERROR", status, MSG_ERROR, nullptr, "Select");
        return -2;
    }

    int byGroups(const Values& v) {
        // The numbers are read in pairs, each a first and last group. A single number stands for
        // both ends, so "GRP/5" means 5 to 5; no number at all gives message 35 and an argument
        // error.
        std::vector<int> n = v.ints;
        if (n.size() == 1) n.push_back(n[0]);
        if (n.size() < 2) {
            SYSmessageEx(ctx, "SELECT", 35, MSG_CONSOLE, nullptr);
            return ERR_ARGUMENTS;
        }
        auto inShort = [](int x) { return x >= -32768 && x <= 32767; };
        if (!inShort(n[0]) || !inShort(n[1])) return kStatusBadRange;
        auto pair = [&](int m, int first, int last) {
            // A range whose first number is the larger wraps around: 100,20 selects 0 to 20 and
            // 100 to 32767. Under NEW the second part has to run as IOR, or it would clear what
            // the first part selected. The joined status is 0 only when both parts succeeded.
            if (first <= last) return DBselectObjectsByKeygroup(ctx, m, first, last);
            int a = DBselectObjectsByKeygroup(ctx, m, 0, last);
            int b = DBselectObjectsByKeygroup(ctx, m == SEL_NEW ? SEL_IOR : m, first, 32767);
            return a | b;
        };
        if (n.size() == 2) {
            if (n[0] < 0 || n[1] < 0) return kStatusBadRange;
            return pair(mode, n[0], n[1]);
        }
        // With several ranges AND cannot be applied range by range, since each step would cut down
        // what the one before had kept. Instead each selected object is tested once against all
        // ranges: with 1,5,10,20 an object with key 12 stays and one with only key 7 goes.
        if (mode == SEL_AND) {
            Changes ch;
            for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
                int16_t keys[kMaxGroupKeys];
                // The count goes in as the room in the array and comes back as the number of keys,
                // so the loop below is bounded by both. An object whose keys cannot be read counts
                // as having none and is removed.
                int count = kMaxGroupKeys;
                if (DBreturnObjectKeys(o, &count, keys) != 0) count = 0;
                bool keep = false;
                for (int k = 0; k < std::min(count, kMaxGroupKeys) && !keep; ++k)
                    for (std::size_t g = 0; g + 1 < n.size() && !keep; g += 2) {
                        int first = n[g], last = n[g + 1];
                        keep = first <= last ? keys[k] >= first && keys[k] <= last
                                             : (keys[k] >= 0 && keys[k] <= last) || (keys[k] >= first);
                    }
                // Only noted here; removing it now would change the list that the loop is walking.
                if (!keep) ch.remove.push_back(o);
            }
            return ch.apply(ctx);
        }
        int status = 0, m = mode;
        for (std::size_t g = 0; g + 1 < n.size(); g += 2) {
            status = pair(m, n[g], n[g + 1]);
            // Only the first range may clear the selection; the later ones add to it.
            if (m == SEL_NEW) m = SEL_IOR;
        }
        return status;
    }

    // DKY, DKA and SYM ranges; a range needs numbers.
    int byRange(Role criterion, const Values& v) {
        // Without numbers the test fails for each object: NEW ends empty, AND drops the objects it
        // tests, and IOR and NOT change nothing.
        if (!v.numeric || v.ints.empty()) return objectWise(0, [](DBObject*) { return false; });
        // One number is a range of itself, so "SYM/7" looks for 7 to 7; numbers after the second
        // are ignored.
        int16_t from = v.shorts[0], to = v.shorts.size() > 1 ? v.shorts[1] : v.shorts[0];
        auto in = [&](int x) { return x >= from && x <= to; };
        return objectWise(0, [&](DBObject* o) {
            // SYM compares the numbers of the object's symbols, and one symbol inside the range is
            // enough.
            if (criterion == R_SYM) {
                for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
                    SymbolSettings r{};
                    if (DBreturnSymbolSettings(s, &r, 1) != 0) return false;
                    if (in(r.number)) return true;
                }
                return false;
            }
            // DKY and DKA look at string and text elements alone, each through its own settings
            // type; one element whose chosen field lies in the range selects the object.
            for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e)) {
                uint16_t k = DBreturnPointerTyp(e);
                if (k == PT_STRING) {
                    StringSettings r{};
                    if (DBreturnStringSettings(static_cast<DBString*>(static_cast<DBItem*>(e)), &r, 1) == 0 &&
                        in(criterion == R_DKY ? r.dky : r.dka))
                        return true;
                } else if (k == PT_TEXT) {
                    TextSettings r{};
                    if (DBreturnTextSettings(static_cast<DBText*>(static_cast<DBItem*>(e)), &r, 1) == 0 &&
                        in(criterion == R_DKY ? r.dky : r.dka))
                        return true;
                }
            }
            return false;
        });
    }

    // One matching text element selects the object. The switch EXPANDED compares the expanded text
    // instead of the text string, and both are read into a buffer of 201 bytes.
    int byText(const std::string& pattern) {
        bool expanded = SYShasSwitch(argc, argv, "EXPANDED");
        return objectWise(1, [&](DBObject* o) {
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
                char text[201] = "";
                if (expanded)
                    DBreturnExpandedText(t, text, sizeof text);
                else
                    DBreturnTextString(t, text, sizeof text);
                if (SYSmatch(pattern.c_str(), text)) return true;
            }
            return false;
        });
    }

    int byAttribute(const std::string& name) {
        // The words from the third on are the accepted values, joined by "or": NEW QTX/COLOUR red
        // blue takes objects whose value is red or blue. The comparison is exact, case included.
        std::vector<std::string> wanted;
        if (argc > 2) {
            for (int i = 2; i < argc; ++i)
                wanted.push_back(argv[i] ? argv[i] : "");
        } else {
            SYSmessageEx(ctx, "SELECT", 33, MSG_CONSOLE, nullptr);
            char value[kMaxQtx + 1] = "";
            // This question comes before objectWise, so a cancel leaves the selection as it was.
            // Select takes the negative answer as a cancel, not as an error number.
            if (IOgetText(ctx, value, sizeof value) < 0) return -1;
            wanted.push_back(value);
        }
        MemText buffer = SYSmemMerkerMake();
        int status = objectWise(1, [&](DBObject* o) {
            // One buffer serves the whole walk; it is emptied first so that no value of the
            // previous object is left in it.
            SYSmemstrcpy(&buffer, "");
            if (DBreturnAttributeValue(o, name.c_str(), &buffer) != 0) return false;
            const char* v = buffer.text ? buffer.text : "";
            for (const auto& w : wanted)
                if (w == v) return true;
            return false;
        });
        SYSmemMerkerRemove(&buffer);
        return status;
    }

    int byFlags(const std::string& value) {
        // A leading digit makes the value a class state, which the core applies to each segment
        // whose selection flag is set; the combination mode plays no part in this branch.
        if (value[0] >= '0' && value[0] <= '9') {
            int state = std::atoi(value.c_str());
            for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
                SegmentSettings ss{};
                if (DBreturnSegmentSettings(s, &ss, 1) == 0 && ss.flagWord != 0)
                    DBselectSegmentByClassState(s, state, 0);
            }
            return 0;
        }
        // Each known letter sets one bit and other letters are passed over: "ND" gives 0x05. An
        // object hits when it has at least one of the wanted bits, so 0x04 alone is enough here.
        uint16_t wanted = 0;
        for (char c : value) {
            switch (c) {
            case 'N': case 'n': wanted |= 0x01; break;
            case 'M': case 'm': wanted |= 0x02; break;
            case 'D': case 'd': wanted |= 0x04; break;
            case 'V': case 'v': wanted |= 0x08; break;
            default: break;
            }
        }
        int m = startMode();
        Changes ch;
        eachObject(true, [&](DBObject* o, int selectable) {
            ObjectSettings os{};
            if (DBreturnObjectSettings(o, &os, 1) != 0) return;
            uint16_t has = static_cast<uint16_t>(os.flagWord & 0x1FFF) & wanted;
            // Stricter than objectWise with rule 1: objects without a plan are left out as well,
            // and so keep their selection even under AND.
            if (selectable != 1) return;
            if (has && m == SEL_IOR) ch.add.push_back(o);
            if (has && m == SEL_NOT) ch.remove.push_back(o);
            if (!has && m == SEL_AND) ch.remove.push_back(o);
        });
        return ch.apply(ctx);
    }

    int byIds(const Values& v, bool& noSegment) {
        // IDs are looked up in the open segment only. Its absence is reported through noSegment,
        // not the status, because Select answers it with its own message and -3.
        DBSegment* segment = DBgetOpenSegment(ctx);
        if (!segment) {
            noSegment = true;
            return 0;
        }
        std::vector<DBObject*> found;
        // The numbers form pairs, and the second of a pair is handed over first: "ID/7,9" looks up
        // (9, 7). A last number without a partner is ignored.
        for (std::size_t i = 0; i + 1 < v.ints.size() && i + 1 < kMaxIds; i += 2)
            if (DBObject* o = DBobjectFromID2(segment, static_cast<uint32_t>(v.ints[i + 1]),
                                              static_cast<uint32_t>(v.ints[i])))
                found.push_back(o);
        // With no object found the selection stays untouched, even under NEW, and the command
        // still ends with a count.
        if (found.empty()) {
            unknown();
            return 0;
        }
        return DBselectObjectsByObjectlist(ctx, mode, found.data(), static_cast<int>(found.size()));
    }

    // OBJ: object numbers of the open plan, a class name, or picks.
    CommandResult byObject(DBPlan* plan) {
        const char* value = nullptr;
        std::string answer;
        // The value is taken from the criterion word ("OBJ/3"), then from the fourth word, and
        // only then asked for.
        if (!edit_splitAtSlash(criterionWord.c_str(), &value) && argc > 3) edit_splitAtSlash(argv[3], &value);
        if (!value) {
            if (!ask(20, answer, kMaxText)) return -1;
            // An answer that begins with # is a position: it starts the picking, with itself as
            // the first input.
            if (answer[0] == '#') return directCount(pick(answer));
            // The value points into answer from here on, so answer must stay unchanged to the end
            // of the method.
            value = answer.c_str();
        }
        // Whatever does not begin with a number other than 0 is taken as a class name.
        if (std::atoi(value) == 0) return directCount(byClassName(value, false));
        std::vector<DBObject*> found;
        bool skipped = false;
        std::string list = value;
        char* cursor = list.data();
        int numbers = 0;
        while (char* w = SYSstrtok(&cursor, ",")) {
            if (++numbers > kMaxObjNumbers) break;
            int n = std::atoi(w);
            DBObject* o = n > 0 ? DBfirstObjectOfPlanFlagged(plan, 0) : nullptr;
            // Objects are numbered from 1 in the order of the plan: for 3 the loop takes two steps
            // on from the first object. A number past the end leaves o null and is counted as
            // skipped; the other numbers still take effect.
            for (int k = 1; o && k < n; ++k)
                o = DBnextObjectOfPlanFlagged(o, 0);
            if (o)
                found.push_back(o);
            else
                skipped = true;
        }
        if (skipped && !echoSilent()) SYSmessageEx(ctx, "SELECT", 34, MSG_CONSOLE, nullptr);
        int status = 0;
        if (!found.empty())
            status = DBselectObjectsByObjectlist(ctx, mode, found.data(), static_cast<int>(found.size()));
        else if (mode == SEL_AND || mode == SEL_NEW)
            DBdeselectAll(ctx);
        return directCount(status);
    }

    int pick(const std::string& answer) {
        IOPipes* pipes = DBgetIOpipes(ctx);
        // Puts the typed position back into the input, so that the first IOgetCoordinates below
        // reads it like any later click.
        if (pipes) IOungetRawData(pipes, IOstringToCmd(answer.c_str()), 1);
        std::vector<DBObject*> list;
        // The kind of element looked for outlasts a click: status 1 to 4 change it, and another
        // status that does not end the loop uses the last one again. The path search, by contrast,
        // is chosen afresh for each click, by status 1 alone.
        uint32_t mask = IDK_ALL;
        int echo = static_cast<int>(getEcho(ctx) & 4);
        while (static_cast<int>(list.size()) < kMaxPicks) {
            double x = 0, y = 0;
            int status = IOgetCoordinates(ctx, &x, &y, echo);
            // These two statuses end the picking; so does reaching kMaxPicks objects. What has
            // been picked up to then is used.
            if (status == 0 || status == 5) break;
            bool path = false;
            if (status == 1) mask = IDK_STRINGS, path = true;
            if (status == 2) mask = IDK_SYMBOLS;
            if (status == 3) mask = IDK_ALL;
            if (status == 4) mask = IDK_TEXTS;
            uint32_t kinds = mask;
            // IOR, XOR and NEW can bring in objects that are not selected yet, so their search is
            // widened; AND and NOT can only keep or drop what is selected.
            if (mode == SEL_IOR || mode == SEL_XOR || mode == SEL_NEW) kinds |= IDK_WHOLE_FILE;
            // A click into an area picks the smallest area holding it, not a nearer line of another object.
            int hidden = DBgetVariableLong(ctx, "pIsHiddenL", 0, 1);
            DBPoint* hit = path ? cmdlib_areaHolding(ctx, x, y, kinds, hidden, nullptr, false) : nullptr;
            int count = 1;
            // A path click that lies in no area falls back to the nearest path; the other kinds
            // are found by their knots.
            if (!hit && path) {
                uint32_t flags = 0;
                double fx, fy;
                DBidentifyObjectUsingPath(ctx, x, y, 0.0, &count, kinds, &hit, &flags, &fx, &fy, hidden);
            } else if (!hit) {
                DBidentifyObjectUsingKnots(ctx, x, y, 0.0, &count, &hit, kinds, nullptr);
            }
            auto* o = hit && count > 0 ? static_cast<DBObject*>(DBgetAnyOwner(hit, PT_OBJECT)) : nullptr;
            if (o) {
                // The list works as a toggle: a second click on an object takes it out again and
                // undoes its marking, which differs for objects that were already selected.
                auto it = std::find(list.begin(), list.end(), o);
                if (it == list.end()) {
                    list.push_back(o);
                    if (DBobjectIsSelected(o))
                        DBhighlight(o, 2);
                    else
                        cmdlib_markObjectPoints(ctx, o, 12);
                } else {
                    if (DBobjectIsSelected(o))
                        DBhighlight(o, 0);
                    else
                        cmdlib_markObjectPoints(ctx, o, 18);
                    *it = list.back();
                    // The last entry has been moved into the gap, so removal needs no shifting.
                    // The order of the picks is lost, which does no harm in a set combination.
                    list.pop_back();
                }
            }
            SYSmessageEx(ctx, "SELECT", 27, MSG_REPORT, nullptr);
        }
        // The selection changes once, after the last pick, so DBobjectIsSelected told the state
        // from before the command during the whole loop. The highlighting is then taken off the
        // picked objects.
        int status = DBselectObjectsByObjectlist(ctx, mode, list.data(), static_cast<int>(list.size()));
        for (DBObject* o : list)
            DBhighlight(o, 0);
        return status;
    }

    // Gets the value of a criterion that takes one; false when the user cancelled.
    bool value(Role criterion, Values& v) {
        // The question for each criterion that comes through here; OBJ is missing because byObject
        // asks its own.
        static const std::pair<Role, int> prompts[] = {{R_KEY, 14}, {R_GRP, 21}, {R_TXT, 22}, {R_DKY, 23},
                                                       {R_DKA, 24}, {R_ID, 25},  {R_SYM, 26}, {R_FLAG, 29},
                                                       {R_QTX, 32}, {R_CONDITION, 37}, {R_SET, 38}};
        int prompt = 0;
        for (auto& p : prompts)
            if (p.first == criterion) prompt = p.second;
        const char* after = nullptr;
        // These values stay text even when they begin with a digit: "TXT/12" searches for the text
        // 12, and byFlags reads a state number from the text itself.
        bool textual = criterion == R_TXT || criterion == R_FLAG || criterion == R_SET;
        if (edit_splitAtSlash(criterionWord.c_str(), &after)) {
            if (textual) {
                v.given = true;
                v.text = after;
            } else {
                parseValue(after, v);
            }
            return true;
        }
        // For the other criteria the value may also stand behind a slash in the third word.
        if (!textual && argc > 2 && edit_splitAtSlash(argv[2], &after)) {
            parseValue(after, v);
            return true;
        }
        std::string answer;
        if (!ask(prompt, answer, kMaxText)) return false;
        if (textual) {
            v.given = true;
            v.text = answer;
            return true;
        }
        int kind = 0;
        double x = 0, y = 0;
        // The position test has to come before parseValue, which would read an answer that begins
        // with a digit as a list of numbers.
        if (!answer.empty() && SYSconvertToCoordinate(answer.c_str(), &kind, &x, &y, 0) == 0) {
            // A position: the object there gives its first key.
            DBnewDisplayMarker(ctx, x, y, 1);
            DBPoint* hit = nullptr;
            int count = 1;
            DBidentifyObjectUsingKnots(ctx, x, y, 0.0, &count, &hit, IDK_ALL, nullptr);
            auto* o = hit && count > 0 ? static_cast<DBObject*>(DBgetAnyOwner(hit, PT_OBJECT)) : nullptr;
            int16_t keys[kMaxGroupKeys];
            int n = kMaxGroupKeys;
            // Marked numeric even when no object is hit, so that KEY and GRP do not take the empty
            // text for a class name. The number lists then stay empty, and GRP for one answers
            // with message 35.
            v.given = v.numeric = true;
            if (o && DBreturnObjectKeys(o, &n, keys) == 0 && n > 0) {
                v.ints.push_back(keys[0]);
                v.shorts.push_back(keys[0]);
            }
            return true;
        }
        parseValue(answer.c_str(), v);
        return true;
    }
};

// Reads or sets the selection state of a class: the second word names the class, the third is the
// verb. Select calls it before the transaction is opened.
CommandResult perm(WorkFile* ctx, int argc, char** argv) {
    if (argc < 3) {
        SYSmessageEx(ctx, "Select", 40, MSG_ERROR, nullptr, "Select");
        return 1;
    }
    DBObject* cls = DBclassClassobjectByName(ctx, argv[1]);
    const char* verb = argv[2];
    if (SYSstrcasecmp(verb, "GET") == 0) return DBselectGetClassState(ctx, 0, cls, 1, 0) & 0xFFFF;
    // ON gives state 1 for the class, ALLON state 1 with the all mark, ALLOFF state 0 with the all
    // mark. Any other word, OFF among them, leaves both at 0. The mask keeps the answer within 0
    // to 65535.
    int state = 0, all = 0;
    if (SYSstrcasecmp(verb, "ON") == 0) state = 1;
    if (SYSstrcasecmp(verb, "ALLON") == 0) state = 1, all = 1;
    if (SYSstrcasecmp(verb, "ALLOFF") == 0) all = 1;
    return DBselectSetClassState(ctx, 0, cls, 1, state, all) & 0xFFFF;
}

} // namespace

// Settles the mode, then the criterion, then its value, taking each from the arguments or else
// asking for it, and hands them to the matching method of Run. Answers the number of selected
// objects; -1 after a cancel or an unknown word, -2 after a failure, -3 when the open plan or
// segment needed is not there. PERM answers the class state instead.
TERVALO_EXPORT CommandResult Select(int argc, char** argv, WorkFile* ctx) {
    try {
        // Must come first: the matching of words and the count format both read the table.
        loadTable();
        Run run{ctx, argc, argv, SYShasSwitch(argc, argv, "SILENT") != 0};
        char modeWord[kMaxWord + 1] = "";
        std::string asked;
        if (const char* m = SYSgetNormalArg(argc, argv, 1)) {
            std::snprintf(modeWord, sizeof modeWord, "%s", m);
        } else {
            if (!run.ask(11, asked, kMaxWord)) return -1;
            std::snprintf(modeWord, sizeof modeWord, "%s", asked.c_str());
        }
        // PERM is compared as a whole word and before the keywords, as it is not one of them.
        if (SYSstrcasecmp(modeWord, "PERM") == 0) return perm(ctx, argc, argv);
        // A typed answer "NEW KEY/12" carries its criterion.
        std::string typedCriterion;
        if (argc < 2) {
            // The split words point into line, which ends with this block, so both are copied out:
            // "NEW KEY/12" leaves NEW as the mode and KEY/12 as the criterion.
            std::string line = asked.empty() ? modeWord : asked;
            char* words[200];
            int n = edit_splitWords(line.data(), " \t", words, 200);
            if (n >= 1) std::snprintf(modeWord, sizeof modeWord, "%s", words[0]);
            if (n >= 2) typedCriterion = words[1];
        }
        // The order settles short words: with the built-in words "A" means ALL, "I" means INV and
        // "N" means NEW, so AND, IOR and NOT need at least two letters.
        int mode = firstMatch(modeWord, {R_ALL, R_INV, R_NEW, R_AND, R_IOR, R_XOR, R_NOT});
        if (mode < 0) {
            run.unknown();
            return -1;
        }
        // Opened only once the mode is known; it stays in scope through the questions and the
        // returns below, until the try block is left.
        tervalo::objects::Transaction transaction(ctx, "Select");
        int status = 0;
        if (mode == R_ALL) {
            status = DBselectAllSelectableSegments(ctx);
        } else if (mode == R_INV) {
            for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
                SegmentSettings ss{};
                if (DBreturnSegmentSettings(s, &ss, 1) != 0 || ss.flagWord == 0) continue;
                for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
                    PlanSettings ps{};
                    if (DBreturnPlanSettings(p, &ps, 1) != 0 || !(ps.flags & PLAN_SELECTABLE)) continue;
                    // Both lists are filled before either change is made. Inverting object by
                    // object in two passes would find the objects just removed unselected and add
                    // them again. Objects without a plan or in plans that are not selectable keep
                    // their state.
                    std::vector<DBObject*> in, out;
                    for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                        (DBobjectIsSelected(o) ? in : out).push_back(o);
                    DBselectObjectsByObjectlist(ctx, SEL_NOT, in.data(), static_cast<int>(in.size()));
                    DBselectObjectsByObjectlist(ctx, SEL_IOR, out.data(), static_cast<int>(out.size()));
                }
            }
        } else {
            // Indexed by role, R_NEW being 1. Place 0 belongs to R_ALL, which like R_INV has been
            // dealt with above and never gets here.
            static const int modes[] = {0, SEL_NEW, SEL_IOR, SEL_XOR, SEL_AND, SEL_NOT};
            run.mode = modes[mode];
            if (argc >= 2) {
                run.criterionWord = argv[1] ? argv[1] : "";
            } else if (!typedCriterion.empty()) {
                run.criterionWord = typedCriterion;
            } else {
                std::string c;
                if (!run.ask(12, c, kMaxWord)) return -1;
                run.criterionWord = c;
            }
            // KEY stands first and SYM before SET, so with the built-in words "S" means SYM and
            // "D" means DKY.
            int criterion = firstMatch(run.criterionWord.c_str(), {R_KEY, R_GRP, R_OBJ, R_DKY, R_DKA, R_TXT, R_QTX,
                                                                    R_CONDITION, R_SYM, R_ID, R_FLAG, R_SET});
            if (criterion < 0) {
                run.unknown();
                return -1;
            }
            if (criterion == R_OBJ) {
                DBPlan* plan = DBgetOpenPlan(ctx);
                if (!plan) {
                    char* a = SYSmessageString("SelectHW", 2, 1);
                    char* b = SYSmessageString("SelectHW", 3, 1);
                    SYSprintf(ctx, 0, 3, a, "%s", b ? b : "");
                    Free(a);
                    Free(b);
                    return -3;
                }
                // byObject reports and counts by itself, so its result skips the common ending
                // below.
                return run.byObject(plan);
            }
            Values v;
            // A cancel here comes before any criterion has run, so the selection is still
            // unchanged.
            if (!run.value(static_cast<Role>(criterion), v)) return -1;
            bool noSegment = false;
            switch (criterion) {
            case R_KEY:
                // KEY and GRP with a word instead of numbers select by class name, subclasses
                // included.
                if (!v.numeric) return run.directCount(run.byClassName(v.text, true));
                status = DBselectObjectsByKeylist(ctx, run.mode, v.shorts.data(), static_cast<int>(v.shorts.size()));
                break;
            case R_GRP:
                if (!v.numeric) return run.directCount(run.byClassName(v.text, true));
                status = run.byGroups(v);
                break;
            case R_DKY:
            case R_DKA:
            case R_SYM:
                status = run.byRange(static_cast<Role>(criterion), v);
                break;
            case R_TXT:
                status = run.byText(v.text);
                break;
            case R_SET:
                status = run.objectWise(1, [&](DBObject* o) { return DBfindSetElementByName(o, v.text.c_str()) != nullptr; });
                break;
            case R_QTX: {
                // An attribute name made of digits was parsed as a number, so it is turned back
                // into text: "QTX/12" asks for the attribute "12".
                std::string name = v.numeric ? std::to_string(v.ints.empty() ? 0 : v.ints[0]) : v.text;
                status = run.byAttribute(name);
                if (status < 0) return -1;
                break;
            }
            case R_FLAG:
                // Without flag letters nothing is selected or cleared, and the command goes on to
                // report the present count.
                status = v.text.empty() ? 0 : run.byFlags(v.text);
                break;
            case R_CONDITION: {
                // The condition words begin with the criterion word.
                status = selectcpx_selectByCondition(ctx, run.mode, v.ints.data(), static_cast<int>(v.ints.size()),
                                                     argc - 1, argv + 1);
                break;
            }
            case R_ID:
                status = run.byIds(v, noSegment);
                if (noSegment) {
                    char* a = SYSmessageString("SelectHW", 2, 1);
                    char* b = SYSmessageString("SelectHW", 5, 1);
                    SYSprintf(ctx, 0, 3, a, "%s", b ? b : "");
                    Free(a);
                    Free(b);
                    return -3;
                }
                break;
            default:
                break;
            }
        }
        // Reached by ALL, INV and the criteria that only set a status; the count is taken afresh
        // from the core after the change.
        if (status != 0) return run.failure(status);
        run.report();
        return run.countResult(run.count());
    } catch (...) {
        // No exception may leave the exported function. Whichever one arrives is reported as lack
        // of memory, with the result of a failure.
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return -2;
    }
}
