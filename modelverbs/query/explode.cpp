// The explode commands: composite graphics broken into plain elements, so that they can be edited, exported
// or measured element by element. ExplodeObjects gives each element an object of its own; ExplodeSymbols puts
// the elements of a symbol's definition, or the strokes of a text's characters, in their place; ExplodeAllPSY
// turns the point symbols of string points into symbol elements.
//
// Each command is one undo step: every existing object is kept before it changes, and the objects made and
// deleted are recorded by the core. An object is deleted only after all its elements were copied.
#include <cstring>
#include <vector>

#include "core.h"
#include "edit.h"
#include "support/raba/markers.h"
#include "support/textgeom.h"

namespace {

constexpr int kListValues = 200;
constexpr int kRecordBytes = 200;

void help(WorkFile* ctx, int number) {
    SYSmessageEx(ctx, "Explode", number, MSG_REPORT);
}

void closeOpenItems(WorkFile* ctx) {
    DBsetOpenPoint(ctx, nullptr);
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenObject(ctx, nullptr);
}

// 0 when the session has an open segment and an open plan, else the core error shown.
int needOpenPlan(WorkFile* ctx) {
    if (!DBgetOpenSegment(ctx)) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT);
        return 1;
    }
    if (!DBgetOpenPlan(ctx)) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }
    return 0;
}

struct Step {
    WorkFile* ctx;
    explicit Step(WorkFile* c) : ctx(c) { DBtransactionStartNamed(ctx, nullptr); }
    ~Step() { DBtransactionEnd(ctx); }
};

// Copies every element of the object unchanged into a new object of the open plan with the key; false when an
// object could not be made or an element not copied (the walk stops there).
bool explode_splitObject(WorkFile* ctx, DBObject* object, int16_t key) {
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (key == 0) {
        int16_t first = 0;
        int count = 1;
        if (DBreturnObjectKeys(object, &count, &first) == 0 && count > 0) key = first;
    }
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e)) {
        DBObject* piece = plan ? DBaddObject(plan, &key, 1) : nullptr;
        if (!piece) return false;
        if (!DBcopyElement(e, piece, 1, 1, 1, 0, 0, 0, 0, 0)) return false;
    }
    return true;
}

// The content of the inherited record on an element, or false when the element carries none.
bool inheritedRecord(DBElement* e, const char* name, char (&content)[kRecordBytes]) {
    std::memset(content, 0, sizeof content);
    if (!name || !*name) return false;
    DBInfoRecord* r = DBfindInformationRecord(e, name);
    if (!r) return false;
    int length = kRecordBytes - 1; // the content stays a terminated text
    return DBreturnInformationRecord(r, nullptr, nullptr, content, &length) == 0;
}

// True when the symbol's definition was copied in its place.
bool explode_symbolElement(DBSymbol* symbol, const char* record, bool useScale) {
    SymbolSettings ss{};
    DBObject* object = DBownerOfElement(symbol);
    if (!object || DBreturnSymbolSettings(symbol, &ss, 1) != 0) return false;
    double scale = useScale && ss.scale != 0 ? ss.scale : 1.0;
    char content[kRecordBytes];
    bool inherit = inheritedRecord(symbol, record, content);
    return cmdlib_copyElementsWithInfo(ss.number, ss.x, ss.y, ss.angle, scale, scale, object,
                                       inherit ? record : nullptr, inherit ? content : nullptr) == 0;
}

bool explode_textElement(DBText* text, const char* record) {
    char content[kRecordBytes];
    bool inherit = inheritedRecord(text, record, content);
    return cmdlib_copyWithWidth(text, inherit ? record : nullptr, inherit ? content : nullptr) == 0;
}

struct SymbolOptions {
    const char* record = nullptr;
    bool useScale = false;
    bool deleteExploded = false;
    bool texts = false;
    int16_t symbols[2 * kListValues + 1] = {0};
    int16_t dkys[2 * kListValues + 1] = {0};
};

// The symbols and texts of one selected object. They are gathered before any is exploded, so that the
// elements a definition adds (also symbols) are not exploded in turn.
void explodeObjectSymbols(WorkFile* ctx, DBObject* o, const SymbolOptions& opt) {
    std::vector<DBSymbol*> symbols;
    std::vector<DBText*> texts;
    for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(s, &ss, 1) == 0 && SYSvalueIsInShortfield(ss.number, opt.symbols))
            symbols.push_back(s);
    }
    if (opt.texts)
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            TextSettings ts{};
            if (DBreturnTextSettings(t, &ts, 1) == 0 && SYSvalueIsInShortfield(ts.dky, opt.dkys))
                texts.push_back(t);
        }
    if (symbols.empty() && texts.empty()) return;
    DBtransactionKeepObject(ctx, o);
    std::vector<DBElement*> done;
    for (DBSymbol* s : symbols)
        if (explode_symbolElement(s, opt.record, opt.useScale)) done.push_back(s);
    for (DBText* t : texts)
        if (explode_textElement(t, opt.record)) done.push_back(t);
    if (opt.deleteExploded)
        for (DBElement* e : done)
            DBdeleteElement(e);
}

// The point symbols of a string's points as symbol elements of its object.
void explode_pointSymbols(DBString* string, bool clear, bool onlyMissing, WorkFile* ctx) {
    DBObject* object = DBownerOfElement(string);
    if (!object) return;
    for (DBPoint* p = DBfirstPointOfString(string); p; p = DBnextPointOfString(p)) {
        PointSettings ps{};
        if (DBreturnPointSettings(p, &ps, 1) != 0 || ps.pointSymbol == 0) continue;
        if (!onlyMissing || !cmdlib_identifySymbol(ctx, ps.x, ps.y, ps.pointSymbol))
            DBaddSymbol(object, ps.pointSymbol, ps.x, ps.y, 0, 0, 1);
        if (clear) {
            ps.pointSymbol = 0;
            DBmodifyPointSettings(p, PM_SYMBOL, &ps, 1);
        }
    }
}

bool hasPointSymbols(DBObject* o) {
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
        for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
            PointSettings ps{};
            if (DBreturnPointSettings(p, &ps, 1) == 0 && ps.pointSymbol != 0) return true;
        }
    return false;
}

} // namespace

TERVALO_EXPORT CommandResult ExplodeObjects(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, 1);
        return 1;
    }
    int32_t key = 0;
    SYShasValueSwitchLong(argc, argv, "KEY", &key);
    bool del = SYShasSwitch(argc, argv, "DEL") != 0;
    if (SYShasSwitch(argc, argv, "SEL")) {
        if (needOpenPlan(ctx)) return 1;
        closeOpenItems(ctx);
        Step step(ctx);
        if (del) {
            // An object that cannot be split whole stays, and ends the run: it would be met again.
            while (DBObject* o = DBfirstObjectOfSelectionList(ctx)) {
                if (!explode_splitObject(ctx, o, static_cast<int16_t>(key))) break;
                DBdeleteObject(o);
                if (DBfirstObjectOfSelectionList(ctx) == o) break;
            }
        } else {
            std::vector<DBObject*> selected;
            for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
                selected.push_back(o);
            for (DBObject* o : selected)
                explode_splitObject(ctx, o, static_cast<int16_t>(key));
        }
        return 0;
    }
    DBObject* o = DBgetOpenObject(ctx);
    if (!o) {
        SYSerrorMessage(ctx, ERR_NO_OBJECT);
        return 1;
    }
    Step step(ctx);
    bool whole = explode_splitObject(ctx, o, static_cast<int16_t>(key));
    if (del && whole) {
        DBdeleteObject(o);
        closeOpenItems(ctx);
    }
    return 0;
}

TERVALO_EXPORT CommandResult ExplodeSymbols(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, 2);
        return 1;
    }
    SymbolOptions opt;
    opt.record = SYShasValueSwitchText(argc, argv, "INHERIT");
    opt.useScale = SYShasSwitch(argc, argv, "USESCALE") != 0;
    opt.deleteExploded = SYShasSwitch(argc, argv, "DEL") != 0;
    SYShasValueSwitchShortfield(argc, argv, "SYMBOLS", opt.symbols, 2 * kListValues + 1);
    opt.texts = SYShasValueSwitchShortfield(argc, argv, "DKY", opt.dkys, 2 * kListValues + 1) > 0;
    // Strings drawn with composite or symbol line styles have nothing to explode into: the core keeps no such
    // line-style definitions, so "STRING" leaves every string as it is, as for a style without a definition.
    if (SYShasSwitch(argc, argv, "SEL")) {
        if (needOpenPlan(ctx)) return 1;
        Step step(ctx);
        closeOpenItems(ctx);
        std::vector<DBObject*> selected;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            selected.push_back(o);
        for (DBObject* o : selected)
            explodeObjectSymbols(ctx, o, opt);
        return 0;
    }
    DBElement* e = DBgetOpenElement(ctx);
    uint16_t kind = e ? DBreturnPointerTyp(e) : 0;
    if (kind != PT_SYMBOL && kind != PT_TEXT && kind != PT_STRING) {
        SYSerrorMessage(ctx, ERR_NO_ELEMENT);
        return 1;
    }
    if (kind == PT_STRING) return 0;
    Step step(ctx);
    DBObject* o = DBownerOfElement(e);
    if (o) DBtransactionKeepObject(ctx, o);
    bool done = kind == PT_SYMBOL ? explode_symbolElement(static_cast<DBSymbol*>(e), opt.record, opt.useScale)
                                  : explode_textElement(static_cast<DBText*>(e), opt.record);
    if (opt.deleteExploded && done) {
        DBsetOpenPoint(ctx, nullptr);
        DBsetOpenElement(ctx, nullptr);
        DBdeleteElement(e);
    }
    return 0;
}

TERVALO_EXPORT CommandResult ExplodeAllPSY(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        help(ctx, 3);
        return 1;
    }
    if (needOpenPlan(ctx)) return 1;
    closeOpenItems(ctx);
    bool del = SYShasSwitch(argc, argv, "DEL") != 0;
    bool onlyMissing = SYShasSwitch(argc, argv, "optsym") != 0;
    Step step(ctx);
    std::vector<DBObject*> selected;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        selected.push_back(o);
    for (DBObject* o : selected) {
        if (!hasPointSymbols(o)) continue;
        DBtransactionKeepObject(ctx, o);
        std::vector<DBString*> strings;
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            strings.push_back(s);
        for (DBString* s : strings)
            explode_pointSymbols(s, del, onlyMissing, ctx);
    }
    return 0;
}
