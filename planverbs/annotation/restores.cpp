// Symbol restoration: where the strings, texts and symbols of a selected object repeat the elements of a
// symbol definition (segment 65534, the object's id is the symbol number) up to a shift, a turn and a
// uniform scale, those elements are replaced by one symbol of that number. Test1RestoreSymbols draws every
// definition as loose elements, Test2RestoreSymbols runs the restoration between two counts.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/anno_common.h"
#include "support/raba/objrefdb.h"

namespace {
constexpr std::size_t kMaxDefinitions = 66000;
// Applies to the definition and to the object alike and bounds the nested loops of
// restore_matchOnce, which compare the two lists anew for each anchor pair.
constexpr std::size_t kMaxElements = 2000;
using Complex = std::complex<double>;

struct Definition {
    uint16_t number;
    int elements;
};

// The similarity that carries D1 onto O1 and D2 onto O2 (a shift, a turn and a uniform scale).
struct AnchorTransform {
    // Points are complex numbers, so one multiplication turns and scales at once, and a mirror
    // image cannot arise. With D1 (0,0), D2 (10,0), O1 (5,5) and O2 (5,25), a becomes 2i and b
    // 5+5i, and (1,0) lands on (5,7).
    Complex a{1, 0}, b{0, 0};
    // Not touched by set; whoever calls it must store the factor here as well, because
    // restore_sameGeometry reads it.
    double scale = 1;
    void set(Complex d1, Complex d2, Complex o1, Complex o2) {
        // D1 and D2 must differ, or this divides by zero; restore_anchor checks their distance
        // before the call.
        a = (o2 - o1) / (d2 - d1);
        b = o1 - a * d1;
    }
    Complex apply(Complex p) const { return a * p + b; }
};

// What the matching reads of an element, once.
struct Element {
    DBElement* handle;
    int kind;
    int dky = 0, dka = 0, font = 0, mode = 0;
    double x = 0, y = 0, angle = 0;
    int number = 0;
    std::string text;
    std::vector<Complex> points;
    std::vector<int> codes;
};

struct Elements {
    std::vector<Element> all;
    int strings = 0, symbols = 0, texts = 0;
};

// 0 collected, 1 too many elements (after the message), 2 none of the three kinds.
int collect(WorkFile* ctx, DBObject* o, Elements& out) {
    out = Elements{};
    for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e)) {
        int kind = DBreturnPointerTyp(e);
        if (kind != PT_STRING && kind != PT_SYMBOL && kind != PT_TEXT) continue;
        if (out.all.size() >= kMaxElements) {
            SYSmessageEx(ctx, "Restores", 1, 1, nullptr, static_cast<int>(kMaxElements));
            return 1;
        }
        Element el{e, kind};
        if (kind == PT_STRING) {
            StringSettings s{};
            DBreturnStringSettings(static_cast<DBString*>(e), &s, 1);
            el.dky = s.dky, el.dka = s.dka;
            for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p)) {
                PointSettings ps{};
                // A point that cannot be read is left out of points and codes alike, which keeps
                // the two vectors parallel.
                if (DBreturnPointSettings(p, &ps, 1) != 0) continue;
                el.points.emplace_back(ps.x, ps.y);
                el.codes.push_back(ps.linkCode);
            }
            ++out.strings;
        } else if (kind == PT_SYMBOL) {
            SymbolSettings s{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s, 1);
            el.x = s.x, el.y = s.y, el.angle = s.angle, el.number = s.number;
            ++out.symbols;
        } else {
            TextSettings s{};
            DBreturnTextSettings(static_cast<DBText*>(e), &s, 1);
            el.dky = s.dky, el.dka = s.dka, el.font = s.font, el.mode = s.mode;
            el.x = s.x, el.y = s.y, el.angle = s.angle;
            if (char* t = DBreturnTextString(static_cast<DBText*>(e))) {
                el.text = t;
                Free(t);
            }
            ++out.texts;
        }
        out.all.push_back(std::move(el));
    }
    return out.all.empty() ? 2 : 0;
}

// Compares properties that a shift, turn or scale leaves unchanged. For strings this includes the
// number of points, and restore_anchor relies on that when it indexes both strings with the same
// i.
bool restore_sameAttributes(const Element& e, const Element& f) {
    if (e.kind != f.kind) return false;
    if (e.kind == PT_TEXT) return e.dky == f.dky && e.dka == f.dka && e.font == f.font && e.mode == f.mode && e.text == f.text;
    if (e.kind == PT_STRING) return e.dky == f.dky && e.dka == f.dka && e.points.size() == f.points.size();
    return e.kind == PT_SYMBOL;
}

// Gives a direction a second point, so that position and angle can both be compared as distances
// between points. The angle is in radians.
Complex along(double x, double y, double angle, double length) {
    return {x + length * std::cos(angle), y + length * std::sin(angle)};
}

// Derives T from one pair of elements assumed to correspond. A definition with strings takes only
// strings as anchors, since these also yield the scale; a text yields just shift and turn. Symbols
// do not anchor, so a definition made of symbols alone is not restored. Call it only after
// restore_sameAttributes has accepted the pair.
bool restore_anchor(const Element& e, const Element& f, bool definitionHasStrings, double t, AnchorTransform& T) {
    if (definitionHasStrings && e.kind != PT_STRING) return false;
    if (e.kind == PT_TEXT) {
        Complex d1{e.x, e.y}, o1{f.x, f.y};
        Complex d2 = along(e.x, e.y, e.angle, 10), o2 = along(f.x, f.y, f.angle, 10);
        if (!(std::abs(d2 - d1) > 10 * t)) return false;
        T.set(d1, d2, o1, o2);
        T.scale = 1;
        return true;
    }
    if (e.kind != PT_STRING || e.points.empty()) return false;
    for (std::size_t i = 0; i < e.codes.size(); ++i)
        if (e.codes[i] != f.codes[i]) return false;
    // The point farthest from the first gives the longest base for turn and scale, which keeps the
    // influence of rounding small. In the closed square (0,0), (4,0), (4,4), (0,4), (0,0) it is
    // (4,4); the last point would give a base of length 0.
    std::size_t far = 0;
    double best = -1;
    for (std::size_t i = 0; i < e.points.size(); ++i)
        if (std::abs(e.points[i] - e.points[0]) > best) best = std::abs(e.points[i] - e.points[0]), far = i;
    double dd = std::abs(e.points[far] - e.points[0]), od = std::abs(f.points[far] - f.points[0]);
    // A base of ten tolerances or less is refused, since small errors in its ends would turn and
    // scale the result too much. The negated form refuses a NaN distance too.
    if (!(dd > 10 * t) || !(od > 10 * t)) return false;
    T.set(e.points[0], e.points[far], f.points[0], f.points[far]);
    T.scale = od / dd;
    return true;
}

bool restore_sameGeometry(const Element& e, const Element& f, const AnchorTransform* T, double t) {
    if (e.kind == PT_TEXT || e.kind == PT_SYMBOL) {
        Complex a1{e.x, e.y}, a2 = along(e.x, e.y, e.angle, 10);
        // The transformed reference point lies 10 times the scale from its position, so this one
        // must be set equally far out: with scale 2 both distances are 20. At scale 1 and equal
        // positions, a tolerance of 0.00001 allows an angle difference of about 0.000001.
        Complex b1{f.x, f.y}, b2 = along(f.x, f.y, f.angle, 10 * (T ? T->scale : 1.0));
        if (T) a1 = T->apply(a1), a2 = T->apply(a2);
        return std::abs(a1 - b1) <= t && std::abs(a2 - b2) <= t;
    }
    if (e.kind != PT_STRING) return false;
    std::size_t n = std::min(e.points.size(), f.points.size());
    for (std::size_t i = 0; i < n; ++i) {
        Complex p = T ? T->apply(e.points[i]) : e.points[i];
        // Points are compared in order, so the same line drawn from its other end does not match.
        if (std::abs(p - f.points[i]) > t) return false;
    }
    return true;
}

bool restore_elementsMatch(const Element& e, const Element& f, const AnchorTransform& T, double t) {
    return e.kind == f.kind && restore_sameAttributes(e, f) && restore_sameGeometry(e, f, &T, t);
}

// Removes symbols of the same number, place and angle that already lay where the new one was put.
// They are gathered first and deleted afterwards, so that the walk does not have to step on from a
// deleted element.
void restore_dropDuplicateSymbols(DBObject* o, DBSymbol* made, double t) {
    SymbolSettings ms{};
    if (DBreturnSymbolSettings(made, &ms, 1) != 0) return;
    Element m{made, PT_SYMBOL};
    m.x = ms.x, m.y = ms.y, m.angle = ms.angle;
    std::vector<DBSymbol*> drop;
    for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
        SymbolSettings ss{};
        if (s == made || DBreturnSymbolSettings(s, &ss, 1) != 0 || ss.number != ms.number) continue;
        Element e{s, PT_SYMBOL};
        e.x = ss.x, e.y = ss.y, e.angle = ss.angle;
        if (restore_sameGeometry(m, e, nullptr, t)) drop.push_back(s);
    }
    for (DBSymbol* s : drop)
        DBdeleteElement(s);
}

// 0 when it ran (restored counts up by one when an occurrence was replaced), non-zero on a failure.
int restore_matchOnce(WorkFile* ctx, DBObject* definition, DBObject* o, int number, double t, int& restored) {
    // Read anew on each call, because a previous replacement deleted elements and added a symbol,
    // which leaves older handles and copies stale.
    Elements d, e;
    if (collect(ctx, definition, d) != 0 || collect(ctx, o, e) != 0) return 1;
    if (e.strings < d.strings || e.symbols < d.symbols || e.texts < d.texts) return 0;
    bool hasStrings = d.strings > 0;
    // Tries each pair of alike elements as the anchor and checks whether, under its transform, all
    // elements of the definition find a partner. The first anchor that succeeds is replaced and
    // ends the call; further occurrences are left to the next call.
    for (const Element& de : d.all)
        for (const Element& oe : e.all) {
            AnchorTransform T;
            if (!restore_sameAttributes(de, oe) || !restore_anchor(de, oe, hasStrings, t, T)) continue;
            std::vector<int> partner(d.all.size(), -1);
            // One object element can serve only one definition element: a line drawn twice in the
            // definition needs two lines in the object.
            std::vector<bool> used(e.all.size(), false);
            for (std::size_t i = 0; i < d.all.size(); ++i)
                for (std::size_t j = 0; j < e.all.size(); ++j)
                    if (partner[i] < 0 && !used[j] && restore_elementsMatch(d.all[i], e.all[j], T, t)) {
                        partner[i] = static_cast<int>(j);
                        used[j] = true;
                    }
            // Nothing in the object has been changed up to here, so a partial match simply moves
            // on to the next anchor pair.
            if (std::find(partner.begin(), partner.end(), -1) != partner.end()) continue;
            for (int j : partner)
                DBdeleteElement(e.all[static_cast<std::size_t>(j)].handle);
            // The symbol belongs where the definition's origin lands, and its angle is the
            // direction from there to the image of (100,0). For a quarter turn and a shift by
            // (5,5) at scale 1 these are (5,5) and (5,105).
            Complex p0 = T.apply({0, 0}), p1 = T.apply({100, 0});
            double angle = GEOangle(p0.real(), p0.imag(), p1.real(), p1.imag());
            DBSymbol* s = DBaddSymbol(o, number, p0.real(), p0.imag(), 0, static_cast<float>(angle), 0);
            if (!s) return 1;
            restore_dropDuplicateSymbols(o, s, t);
            DBhighlight(o, 2);
            ++restored;
            return 0;
        }
    return 0;
}

// Writes a percentage whenever a new ten is reached and a dot for a new two in between, such as
// 0%....10%....20%. With a total of 100 steps or fewer it writes only the line breaks.
class Progress {
public:
    Progress(WorkFile* ctx, long total) : pipes_(DBgetIOpipes(ctx)), total_(total) {
        if (pipes_) IOwprintf(pipes_, "\n");
    }
    void step(long n) {
        if (!pipes_ || total_ <= 100) return;
        int p = static_cast<int>(static_cast<double>(n) / static_cast<double>(total_) * 100 + 0.5);
        if (p / 10 != last_ / 10) {
            IOwprintf(pipes_, "%d%s", p, "%");
            last_ = p;
        } else if (p / 2 != last_ / 2) {
            IOwprintf(pipes_, ".");
            last_ = p;
        }
    }
    void end() {
        if (pipes_) IOwprintf(pipes_, "\n");
        pipes_ = nullptr;
    }
    ~Progress() { end(); }

private:
    IOPipes* pipes_;
    long total_;
    // Far below zero, so that the first step differs in its tens and writes a percentage.
    int last_ = -1000;
};

// 0 restored (or nothing to restore), 1 on a failure of this number.
int restore_symbolNumber(WorkFile* ctx, DBSegment* definitions, int number, const std::vector<DBObject*>& selection,
                         Progress& progress, long& step, int& restored) {
    DBObject* definition = DBobjectFromID2(definitions, static_cast<uint32_t>(number), 0x40000000);
    if (!definition) {
        SYSmessageEx(ctx, "Restores", 27, 1, nullptr, number);
        return 1;
    }
    int failed = 0;
    DBPlan* previous = nullptr;
    DBObject* copy = nullptr;
    double t = 0.00001;
    for (DBObject* o : selection) {
        progress.step(++step);
        DBPlan* plan = DBplanOfObject(o);
        if (!plan) {
            if (copy) DBdeleteObject(copy);
            return 1;
        }
        // The definition is copied into the plan of the selected object at that plan's scale, so
        // that both are compared in the same units. The copy is kept while consecutive objects
        // share a plan and rebuilt when the plan changes.
        if (plan != previous) {
            if (copy) DBdeleteObject(copy);
            copy = nullptr;
            previous = plan;
            PlanSettings ps{};
            DBreturnPlanSettings(plan, &ps, 1);
            // A resolution of 0.001 gives 0.002; a resolution of 0 is caught by the lower limit
            // 0.00001.
            t = std::max(2 * ps.resolution, 0.00001);
            copy = DBaddObject(plan, nullptr, 0);
            if (!copy) return 1;
            for (DBElement* e = DBfirstGraphicalElementOfObject(definition); e; e = DBnextGraphicalElementOfObject(e))
                DBcopyElement(e, copy, ps.scale, ps.scale, 1, 0, 0, 0, 0, 0);
        }
        // Comes to an end because each success removes at least one string or text and adds only a
        // symbol, which cannot anchor. A failure leaves restored unchanged and so ends the loop as
        // well.
        for (;;) {
            int before = restored;
            if (restore_matchOnce(ctx, copy, o, number, t, restored) != 0) failed = 1;
            if (restored == before) break;
        }
    }
    if (copy) DBdeleteObject(copy);
    return failed;
}

bool restore_buildDefinitionTable(WorkFile* ctx, std::vector<Definition>& table) {
    table.clear();
    DBSegment* definitions = DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS);
    // Without a definition segment the loop is skipped, and the empty table is reported below.
    for (DBPlan* p = definitions ? DBfirstPlanOfSegment(definitions) : nullptr; p; p = DBnextPlanOfSegment(p))
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
            if (table.size() >= kMaxDefinitions) {
                SYSmessageEx(ctx, "Restores", 29, 1, nullptr, static_cast<int>(kMaxDefinitions));
                return false;
            }
            ObjectSettings os{};
            DBreturnObjectSettings(o, &os, 1);
            int count = 0;
            for (DBElement* e = DBfirstGraphicalElementOfObject(o); e; e = DBnextGraphicalElementOfObject(e))
                ++count;
            table.push_back({static_cast<uint16_t>(os.idSecond), count});
        }
    if (table.empty()) {
        SYSmessageEx(ctx, "Restores", 30, 1, nullptr);
        return false;
    }
    // Larger definitions first, so that a definition that is part of a larger one does not take its elements;
    // definitions of equal size keep their order.
    std::stable_sort(table.begin(), table.end(), [](const Definition& a, const Definition& b) { return a.elements > b.elements; });
    return true;
}

// Both callers go on to delete elements or objects, which should not be open then; plan and
// segment are left open.
void clearOpen(WorkFile* ctx) {
    DBsetOpenPoint(ctx, nullptr);
    DBsetOpenElement(ctx, nullptr);
    DBsetOpenObject(ctx, nullptr);
}

// A copy of the list, so that a caller can delete the objects while walking through it.
std::vector<DBObject*> selectedObjects(WorkFile* ctx) {
    std::vector<DBObject*> out;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        out.push_back(o);
    return out;
}
} // namespace

// Checks the plan, the table and the selection first, then works definition by definition, larger
// ones first, and takes each through the selected objects. A failure with one definition does not
// stop the others, and replacements already made remain.
TERVALO_EXPORT CommandResult RestoreSymbols(int argc, char** argv, WorkFile* ctx) {
    SYSmessageEx(ctx, "Restores", 31, 1, nullptr);
    int32_t list[401] = {0};
    if (argc == 0) {
        if (!IOyesNo3(ctx, anno_text("RestoreSymbols", 3), 1, 0, "restores", 771, 0)) return 0;
    } else if (SYShasValueSwitchLongfield(argc, argv, "SYMBOLS", list, 200) <= 0) {
        SYSmessageShow(ctx, "RestoreSymbols", 1);
        return 0;
    }
    if (!DBgetOpenSegment(ctx)) {
        SYSerrorMessage(ctx, 101);
        return 1;
    }
    if (!DBgetOpenPlan(ctx)) {
        SYSerrorMessage(ctx, 102);
        return 1;
    }
    std::vector<Definition> table;
    if (!restore_buildDefinitionTable(ctx, table)) return 1;
    clearOpen(ctx);
    std::vector<DBObject*> selection = selectedObjects(ctx);
    // Every selected object must be writable before the first one changes.
    for (DBObject* o : selection)
        if (!anno_prepareObject(ctx, o)) return 1;
    // Must use the same test as the loop below, since wanted times the number of objects is the
    // total that the progress is measured against.
    long wanted = 0;
    for (const Definition& d : table)
        wanted += SYSvalueIsInLongfield(d.number, list) ? 1 : 0;
    DBSegment* definitions = DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS);
    int failed = 0, restored = 0;
    long step = 0;
    {
        // The enclosing block makes the destructor end the progress line before the closing
        // message is written.
        Progress progress(ctx, static_cast<long>(selection.size()) * wanted);
        for (const Definition& d : table)
            if (SYSvalueIsInLongfield(d.number, list) &&
                restore_symbolNumber(ctx, definitions, d.number, selection, progress, step, restored) != 0)
                failed = 1;
    }
    SYSmessageEx(ctx, "RestoreSymbols", 2, 1, nullptr, restored);
    return failed;
}

TERVALO_EXPORT CommandResult Test1RestoreSymbols(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    if (!DBgetOpenSegment(ctx)) {
        SYSerrorMessage(ctx, 101);
        return 1;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    if (!plan) {
        SYSerrorMessage(ctx, 102);
        return 1;
    }
    std::vector<Definition> table;
    if (!restore_buildDefinitionTable(ctx, table)) return 1;
    clearOpen(ctx);
    // This deletes the selected objects themselves, not just the selection, to make room for the
    // drawn definitions.
    for (DBObject* o : selectedObjects(ctx))
        DBdeleteObject(o);
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps, 1);
    DBSegment* definitions = DBsegmentFromID(ctx, SEG_SYMBOL_DEFINITIONS);
    // Columns of the grid: 10 definitions give 3 columns, and the last one (i = 9) falls into
    // column 0 of row 3, a fourth row.
    int k = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(table.size()))));
    for (std::size_t i = 0; i < table.size(); ++i) {
        int c = static_cast<int>(i) % k, r = static_cast<int>(i) / k;
        DBObject* def = DBobjectFromID2(definitions, table[i].number, 0x40000000);
        if (!def) {
            SYSmessageEx(ctx, "Restores", 33, 1, nullptr, static_cast<int>(table[i].number));
            continue;
        }
        DBObject* o = DBaddObject(plan, nullptr, 0);
        if (!o) return 1;
        // The three turned copies share one object and one cell, so a later restoration has to
        // find the same definition several times in an object.
        for (double angle : {1.0, 2.0, 2.5})
            for (DBElement* e = DBfirstGraphicalElementOfObject(def); e; e = DBnextGraphicalElementOfObject(e))
                DBcopyElement(e, o, ps.scale, ps.scale, 1, 25.0 * c, 25.0 * r, 0, angle, 0);
    }
    return 0;
}

// The selection is read again for each count, and the arguments pass through unchanged. A
// definition of three strings found twice lowers the strings by 6 and raises the symbols by 2,
// unless duplicates are dropped. The result of RestoreSymbols is not passed on, so a failure shows
// only in its messages.
TERVALO_EXPORT CommandResult Test2RestoreSymbols(int argc, char** argv, WorkFile* ctx) {
    auto counts = [&] {
        int objects = 0, strings = 0, symbols = 0, texts = 0;
        for (DBObject* o : selectedObjects(ctx)) {
            ++objects;
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
                ++strings;
            for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s))
                ++symbols;
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t))
                ++texts;
        }
        SYSmessageEx(ctx, "Restores", 34, 1, nullptr, objects, strings, symbols, texts);
    };
    counts();
    RestoreSymbols(argc, argv, ctx);
    counts();
    return 0;
}
