// The explode commands: composite graphics broken into plain elements, so that they can be edited, exported
// or measured element by element. ExplodeObjects gives each element an object of its own; ExplodeSymbols puts
// the elements of a symbol's definition, or the strokes of a text's characters, in their place; ExplodeAllPSY
// turns the point symbols of string points into symbol elements. With STRING, a string drawn with a composed
// line style gives way to what the style draws: copies of it for the components (set off as their
// parallels), the style's symbols, and a string for each dash, which keeps the colour and width it was drawn
// with as its own.
//
// Each command is one undo step: every existing object is kept before it changes, and the objects made and
// deleted are recorded by the core. An object is deleted only after all its elements were copied.
#include <cmath>
#include <cstring>
#include <vector>

#include "core.h"
#include "edit.h"
#include "linestyles.h"
#include "support/raba/markers.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"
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

// ---- Strings drawn with composed line styles ----

// The scale of the object's plan, by which the renderer draws its styles too.
double planScale(DBObject* o) {
    PlanSettings ps{};
    DBPlan* p = DBplanOfObject(o);
    if (!p || DBreturnPlanSettings(p, &ps) != 0 || !(ps.scale > 0)) return 1000.0;
    return ps.scale;
}

constexpr int kStyleDepth = 10;
// Copies one string's explosion makes at most: a style that names itself among its components would
// otherwise multiply its copies level by level.
constexpr int kStyleCopies = 4096;

struct StringExplosion {
    WorkFile* ctx;
    DrawingData* data;
    double scale; // of the open plan: the style's millimetres on paper in ground metres
    int copies = kStyleCopies;
};

std::vector<double> stringLine(DBString* s) {
    int n = DBreturnStringPoints(s, nullptr, nullptr, 0);
    if (n <= 0) return {};
    std::vector<double> xyz(3 * static_cast<std::size_t>(n)), xy(2 * static_cast<std::size_t>(n));
    n = std::min(n, DBreturnStringPoints(s, xyz.data(), nullptr, n));
    for (int i = 0; i < n; ++i) {
        xy[2 * i] = xyz[3 * i];
        xy[2 * i + 1] = xyz[3 * i + 1];
    }
    xy.resize(2 * static_cast<std::size_t>(n));
    return xy;
}

bool symbolDefined(WorkFile* ctx, int number) {
    DBSegment* seg = DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS);
    return seg && DBobjectFromID2(seg, static_cast<uint32_t>(number), 0x40000000u);
}

// The look the drawing key gives a line in the drawing data's signature slot, as a colour of the string's
// own: so a dash keeps the colour and width it was drawn with, and has no style of its own any more.
ColourSet drawnLook(WorkFile* ctx, DrawingData* data, DBObject* o, int dky) {
    ColourSet c{};
    c.active = -1;
    c.kind = 6;
    c.size = 18; // the width of a line without a signature entry
    int slot = data ? data->signatureSlot : 2;
    int index = DBsignaturFindDrawingkeyEntry(ctx, o, dky, slot);
    DrawingkeyEntry e{};
    if (index > 0 && DBsignaturReturnDrawingkeyEntry(ctx, slot, index, &e, nullptr, nullptr) == 0) {
        c.value = static_cast<int32_t>(e.colour & 0xFFFFFFu);
        if (e.size > 0) c.size = static_cast<int16_t>(std::min(e.size, 32767));
    }
    return c;
}

struct DashWriter {
    DBObject* object;
    int dimension, dky;
    ColourSet look;
    int made = 0;
};

int writeDash(void* user, const double* xy, int count) {
    auto* w = static_cast<DashWriter*>(user);
    DBString* piece = DBaddString(w->object, w->dimension, w->dky, 0);
    if (!piece) return 1;
    std::vector<double> xyz(3 * static_cast<std::size_t>(count), 0.0);
    std::vector<uint8_t> links(static_cast<std::size_t>(count), 1);
    links[0] = 3;
    for (int i = 0; i < count; ++i) {
        xyz[3 * i] = xy[2 * i];
        xyz[3 * i + 1] = xy[2 * i + 1];
    }
    if (!DBaddPointsExisting(piece, count, xyz.data(), links.data(), w->dimension)) {
        DBdeleteElement(piece);
        return 1;
    }
    StringSettings ss{};
    DBreturnStringSettings(piece, &ss);
    ss.lineColour = w->look;
    DBmodifyStringSettings(piece, STM_DISPLAY, &ss);
    ++w->made;
    return 0;
}

struct SymbolWriter {
    DBObject* object;
    int made = 0;
};

int writeSymbol(void* user, int number, double x, double y, double angle) {
    auto* w = static_cast<SymbolWriter*>(user);
    if (DBaddSymbol(w->object, number, x, y, 0, static_cast<float>(angle), 1)) ++w->made;
    return 0;
}

// The middle symbol: at the middle of the chord turned by its bearing, or half the string's length along it
// turned by its direction there.
bool placeMiddleSymbol(WorkFile* ctx, DBString* string, DBObject* o, const DkyStyle& st) {
    DBPoint* first = DBfirstPointOfString(string);
    DBPoint* last = DBlastPointOfString(string);
    PointSettings a{}, b{};
    if (!first || !last || DBreturnPointSettings(first, &a) != 0 || DBreturnPointSettings(last, &b) != 0)
        return false;
    double x = 0, y = 0, angle = 0;
    if (st.flags & DKY_CHORD) {
        x = (a.x + b.x) / 2;
        y = (a.y + b.y) / 2;
        angle = raba_bearing(a.x, a.y, b.x, b.y);
    } else {
        double half = raba_lengthBetweenPoints(ctx, first, last, false) / 2;
        DBPoint* at = nullptr;
        double remaining = 0;
        if (!raba_getStringElemPos(first, half, false, &at, &remaining, &x, &y, &angle)) return false;
    }
    return DBaddSymbol(o, st.symbol, x, y, 0, static_cast<float>(angle), 1) != nullptr;
}

// Replaces what the string's line style draws by strings and symbols of the work file: a copy of the string
// for each component (set off as its parallel, exploded in turn), the style's symbols, and a string for each
// dash. A replaceable string (a component copy) goes once its style was written. Answers whether strings were
// produced; `symbols` tells whether symbols were.
bool explode_stringStyle(StringExplosion& x, DBString* string, bool replace, int depth,
                         bool* symbols = nullptr) {
    if (++depth > kStyleDepth) return false;
    DBObject* o = DBownerOfElement(string);
    if (!o) return false;
    StringSettings ss{};
    if (DBreturnStringSettings(string, &ss) != 0) return false;
    int16_t keys[100];
    int count = 100;
    if (DBreturnObjectKeys(o, &count, keys) != 0) count = 0;
    DkyStyle st{};
    if (DBgetDkyTable(x.ctx, ss.dky, keys, count, o, string, 2, x.data, &st) != 0) return false;
    std::vector<double> line = stringLine(string);
    if (line.empty()) return false;
    int n = static_cast<int>(line.size() / 2);
    bool produced = false, placed = false;
    if (st.flags & DKY_COMPONENTS) {
        for (int i = 0; i < st.componentCount && i < DKY_MAX_COMPONENTS; ++i) {
            const DkyComponent& c = st.components[i];
            if (c.dky == 0 || --x.copies < 0) continue;
            auto* copy = static_cast<DBString*>(DBcopyElement(string, o, 1, 1, 1, 0, 0, 0, 0, 0));
            if (!copy) continue;
            StringSettings cs{};
            DBreturnStringSettings(copy, &cs);
            cs.dky = static_cast<uint16_t>(c.dky);
            DBmodifyStringSettings(copy, STM_DKY, &cs);
            if (c.offset != 0) {
                std::vector<double> side(line.size());
                if (DBlineStyleParallel(line.data(), n, c.offset * 1e-5 * x.scale, side.data()) == 0) {
                    int k = 0;
                    for (DBPoint* p = DBfirstPointOfString(copy); p && k < n;
                         p = DBnextPointOfString(p), ++k) {
                        PointSettings ps{};
                        DBreturnPointSettings(p, &ps);
                        ps.x = side[2 * k];
                        ps.y = side[2 * k + 1];
                        DBmodifyPointSettings(p, PM_COORDS, &ps);
                    }
                }
            }
            produced = true;
            explode_stringStyle(x, copy, true, depth);
        }
    }
    if (st.symbol && symbolDefined(x.ctx, st.symbol)) {
        if ((st.flags & DKY_MIDDLE_SYMBOL) && placeMiddleSymbol(x.ctx, string, o, st)) placed = true;
        SymbolWriter w{o};
        DBlineStyleSymbols(&st, line.data(), n, x.scale, 0, writeSymbol, &w);
        placed |= w.made > 0;
    }
    if (st.dashCount) {
        DashWriter w{o, ss.dimension, ss.dky, drawnLook(x.ctx, x.data, o, ss.dky)};
        DBlineStyleDashes(&st, line.data(), n, x.scale, writeDash, &w);
        produced |= w.made > 0;
    }
    bool composed = (st.flags & DKY_COMPONENTS) && st.componentCount > 0;
    bool symbolKinds = (st.flags & (DKY_MIDDLE_SYMBOL | DKY_INTERVAL_SYMBOLS | DKY_END_SYMBOLS)) != 0;
    if (replace && (composed || symbolKinds || st.dashCount)) DBdeleteElement(string);
    if (symbols) *symbols = placed;
    return produced;
}

struct SymbolOptions {
    const char* record = nullptr;
    bool useScale = false;
    bool deleteExploded = false;
    bool texts = false;
    bool strings = false;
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
    // The strings as they were: the copies and dashes an explosion adds are its own results.
    std::vector<DBString*> strings;
    if (opt.strings)
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            strings.push_back(s);
    if (symbols.empty() && texts.empty() && strings.empty()) return;
    DBtransactionKeepObject(ctx, o);
    std::vector<DBElement*> done;
    for (DBSymbol* s : symbols)
        if (explode_symbolElement(s, opt.record, opt.useScale)) done.push_back(s);
    for (DBText* t : texts)
        if (explode_textElement(t, opt.record)) done.push_back(t);
    StringExplosion x{ctx, DBgetPZEICHENDATEN(ctx, 2), planScale(o)};
    for (DBString* s : strings) {
        bool symbolsPlaced = false;
        if (explode_stringStyle(x, s, false, 0, &symbolsPlaced) || symbolsPlaced) done.push_back(s);
    }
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
    opt.strings = SYShasSwitch(argc, argv, "STRING") != 0;
    if (opt.strings) {
        int bad = DBloadLineStyles(ctx);
        if (bad > 0) SYSmessageEx(ctx, "Explode", 9301, MSG_WARNING, nullptr, bad);
    }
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
    Step step(ctx);
    DBObject* o = DBownerOfElement(e);
    if (o) DBtransactionKeepObject(ctx, o);
    bool done = false;
    if (kind == PT_STRING) {
        if (!o) return 0;
        StringExplosion x{ctx, DBgetPZEICHENDATEN(ctx, 2), planScale(o)};
        bool symbolsPlaced = false;
        done = explode_stringStyle(x, static_cast<DBString*>(e), false, 0, &symbolsPlaced) || symbolsPlaced;
    } else {
        done = kind == PT_SYMBOL ? explode_symbolElement(static_cast<DBSymbol*>(e), opt.record, opt.useScale)
                                 : explode_textElement(static_cast<DBText*>(e), opt.record);
    }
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
