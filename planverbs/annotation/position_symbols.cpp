// Positioning and connecting symbols: PositionAndConnectSymbols places a run of numbered symbols along
// strings, from a first position at a fixed spacing or in the middle of every piece, the numbers counting
// through a sequence; the symbols go into the string's object, one new object or a new object per string,
// and with DETACHED each one slides along its string until it no longer lies on other line work.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "annotation/anno_common.h"
#include "annotation/stationing.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
const char* const kSection = "LCH";
// Segment in which symbolSquare looks up the definition object of a symbol number.
constexpr int kSymbolSegment = 65534;
constexpr uint32_t kSymbolDefinition = 0x40000000u;

// Filled by parseArgs from the words and then by questions for what is still missing. The starting
// values double as marks for "not given".
struct LchValues {
    double spacing = 0, position = 0;
    // Separate flags are needed because 0 is a real value here: spacing 0 means one symbol in the
    // middle of every piece.
    bool hasSpacing = false, hasPosition = false;
    // A symbol or sequence of 0 and a mode below 0 lead to a question; key 0 leaves the receiving
    // object's keys as they are.
    int symbol = 0, sequence = 0, mode = -1, newObject = 1, key = 0;
    bool detached = false;
    int last = 0;
};

// A word "NAME/value" by its case-blind prefix; false when the word is another one.
bool valueOf(const char* word, const char* prefix, const char*& value) {
    std::size_t n = std::strlen(prefix);
    if (SYSstrncasecmp(word, prefix, n) != 0) return false;
    // Points into the word itself, so nothing is copied and the value lives as long as argv.
    value = word + n;
    return true;
}

// Unknown words are passed over, and of a repeated word the later one counts.
void parseArgs(int argc, char** argv, LchValues& v) {
    for (int i = 0; i < argc; ++i) {
        const char* w = argv[i];
        const char* value = nullptr;
        if (!w) continue;
        if (valueOf(w, "ABS/", value)) {
            // "ABS/" without a readable number leaves the flag false, so the command asks for the
            // spacing.
            v.hasSpacing = std::sscanf(value, "%lf", &v.spacing) == 1;
        } else if (valueOf(w, "POS/", value)) {
            v.hasPosition = std::sscanf(value, "%lf", &v.position) == 1;
        } else if (valueOf(w, "SYM/", value)) {
            std::sscanf(value, "%d", &v.symbol);
        } else if (valueOf(w, "SEQ/", value)) {
            std::sscanf(value, "%d", &v.sequence);
        } else if (valueOf(w, "MOD/", value)) {
            std::sscanf(value, "%d", &v.mode);
        } else if (valueOf(w, "NEW/", value)) {
            // Anything but 0, 1 or 2 falls back to 1.
            if (std::sscanf(value, "%d", &v.newObject) != 1 || v.newObject < 0 || v.newObject > 2) v.newObject = 1;
        } else if (valueOf(w, "KEY/", value)) {
            std::sscanf(value, "%d", &v.key);
        } else if (SYSstrncasecmp(w, "DETACHED", 8) == 0) {
            v.detached = true;
        }
    }
}

// State that lives across all strings of one call: the receiving object, whether a new one is
// wanted, and the next number. The numbers therefore run on from string to string instead of
// starting again.
struct Run {
    WorkFile* ctx;
    LchValues v;
    bool gaps;
    DBObject* receiver = nullptr;
    bool requestNew = false;
    int number = 0;

    // Counts towards last, up or down, and then starts again. Symbol 10 with sequence 3 gives last
    // 12 and 10, 11, 12, 10; with sequence -3 last is 8 and the run is 10, 9, 8, 10.
    int nextNumber(int n) const {
        if (n == v.last) return v.symbol;
        return v.last >= v.symbol ? n + 1 : n - 1;
    }

    // The object that receives the symbols of this string; none when it cannot be had.
    DBObject* prepareTarget(DBString* string) {
        DBObject* own = DBownerOfElement(string);
        if (!own) return nullptr;
        if (!receiver) receiver = own;
        bool made = false;
        // A new object is made in the plan of the string's object and takes over its keys; an
        // object without keys cannot be copied this way and ends the placing with a message.
        if (requestNew) {
            int16_t keys[100];
            int count = 100;
            if (DBreturnObjectKeys(own, &count, keys) != 0 || count <= 0) {
                SYSmessageShow(ctx, kSection, 105);
                return nullptr;
            }
            DBObject* o = DBaddObject(DBplanOfObject(own), keys, count > 100 ? 100 : count);
            if (!o) return nullptr;
            receiver = o;
            // The receiver belongs to another string's object, so it also gets the keys of this
            // one and gathers the keys of all objects it serves.
            made = true;
        } else if (receiver != own) {
            int16_t keys[100];
            int count = 100;
            if (!anno_prepareObject(ctx, receiver)) return nullptr;
            if (DBreturnObjectKeys(own, &count, keys) == 0)
                for (int i = 0; i < count && i < 100; ++i)
                    DBaddObjectKeys(receiver, keys[i]);
        }
        if (!anno_prepareObject(ctx, receiver)) return nullptr;
        // Has to follow the copying of keys above, because it replaces them all with the one given
        // key.
        if (v.key > 0) {
            DBdeleteAllObjectKeys(receiver);
            DBaddObjectKeys(receiver, static_cast<int16_t>(v.key));
        }
        // The new object is put into the selection. PositionAndConnectSymbols walks a copy of the
        // selection, so this does not lengthen its loop.
        if (made) DBselectObjectsByObjectlist(ctx, 1, &receiver, 1);
        return receiver;
    }

    // The square about the symbol that its definition covers at the plan's scale; false when unknown.
    bool symbolSquare(DBSymbol* symbol, double& h) {
        SymbolSettings ss{};
        DBSegment* defs = DBsegmentFromID(ctx, kSymbolSegment);
        if (!defs || !DBfirstPlanOfSegment(defs) || DBreturnSymbolSettings(symbol, &ss, 1) != 0) return false;
        DBObject* def = DBobjectFromID2(defs, static_cast<uint32_t>(ss.number), kSymbolDefinition);
        ObjectSettings os{};
        PlanSettings ps{};
        DBObject* owner = DBownerOfElement(symbol);
        DBPlan* plan = owner ? DBplanOfObject(owner) : nullptr;
        // A box with xmin above xmax has no extent, so the size counts as unknown and detach
        // leaves the symbol where it is.
        if (!def || !plan || DBreturnObjectSettings(def, &os, 1) != 0 || os.xmin > os.xmax ||
            DBreturnPlanSettings(plan, &ps, 1) != 0)
            return false;
        double s = ps.scale;
        // The largest reach from the insertion point to any edge of the box. A box from -2 to 3 in
        // x and -1 to 4 in y at scale 10 gives 40.
        h = std::fmax(std::fmax(-os.xmin * s, -os.ymin * s), std::fmax(os.xmax * s, os.ymax * s));
        // detach steps by h, so a value of 0 would keep its loops on the spot.
        return h > 0;
    }

    // Looks around the symbol's present place, not its first one, so it must be asked again after
    // each move. The two points of the piece the symbol sits on do not count; two or more others
    // make a collision.
    bool collides(DBSymbol* symbol, DBPoint* p, double h) {
        SymbolSettings ss{};
        if (DBreturnSymbolSettings(symbol, &ss, 1) != 0) return false;
        int hidden = static_cast<int>(DBgetVariableLong(ctx, "pIsHiddenL", 0, 8));
        int count = 1000;
        std::vector<DBPoint*> points(static_cast<std::size_t>(count));
        DBidentifyObjectUsingPath(ctx, ss.x, ss.y, 2 * h, &count, 0x3f, points.data(), nullptr, nullptr, nullptr,
                                  hidden);
        DBPoint* after = DBnextPointOfString(p);
        int left = 0;
        for (int i = 0; i < count; ++i)
            if (points[static_cast<std::size_t>(i)] != p && points[static_cast<std::size_t>(i)] != after) ++left;
        return left >= 2;
    }

    // Takes a distance s along the string from p. DBmoveElement wants an offset, hence the
    // difference to the present place; false means the place could not be found or the symbol not
    // be read.
    bool moveTo(DBSymbol* symbol, DBPoint* p, double s) {
        DBPoint* at = nullptr;
        double rest = 0, x = 0, y = 0;
        SymbolSettings ss{};
        if (!raba_getStringElemPos(p, s, gaps, &at, &rest, &x, &y) || DBreturnSymbolSettings(symbol, &ss, 1) != 0)
            return false;
        DBmoveElement(symbol, 1, 1, 1, x - ss.x, y - ss.y, 0, 0);
        return true;
    }

    // Tries places in steps of h, first forward to below twice s0, then back towards p. With s0 =
    // 10 and h = 3 these are 13, 16, 19 and then 7, 4, 1. Each loop tests before it moves, so a
    // symbol that lies free at once stays put.
    void detach(DBSymbol* symbol, DBPoint* p, double s0) {
        double h = 0;
        if (!symbolSquare(symbol, h)) return;
        SymbolSettings first{};
        DBreturnSymbolSettings(symbol, &first, 1);
        double s = s0 + h;
        while (collides(symbol, p, h) && s < 2 * s0) {
            if (!moveTo(symbol, p, s)) break;
            s += h;
        }
        if (!collides(symbol, p, h)) return;
        s = s0 - h;
        while (collides(symbol, p, h) && s > 0) {
            if (!moveTo(symbol, p, s)) break;
            s -= h;
        }
        // No free place on either side: back where it was first placed.
        if (collides(symbol, p, h)) {
            SymbolSettings now{};
            // The way back is taken from the present place, because several moves may have added
            // up.
            DBreturnSymbolSettings(symbol, &now, 1);
            DBmoveElement(symbol, 1, 1, 1, first.x - now.x, first.y - now.y, 0, 0);
        }
    }

    // Half the straight distance from the point to the next one; false when either is missing.
    static bool halfPiece(DBPoint* p, double& length) {
        DBPoint* n = p ? DBnextPointOfString(p) : nullptr;
        double ax, ay, bx, by;
        if (!n || !anno_pointXY(p, ax, ay) || !anno_pointXY(n, bx, by)) return false;
        length = 0.5 * raba_distance(ax, ay, bx, by);
        return true;
    }

    // Returns true when the string simply ends, even without a symbol; false means no receiving
    // object or a symbol that could not be added, and stops the run over the selection.
    bool placeAlong(DBString* string) {
        DBObject* target = prepareTarget(string);
        if (!target) return false;
        DBPoint* from = DBfirstPointOfString(string);
        double length = v.position;
        // With spacing 0 the first position is ignored and half of the first piece takes its
        // place.
        if (v.spacing == 0 && !halfPiece(from, length)) return true;
        for (;;) {
            DBPoint* p = nullptr;
            double rest = 0, x = 0, y = 0;
            if (!raba_getStringElemPos(from, length, gaps, &p, &rest, &x, &y) || !p) return true;
            double angle = cons_directionAfterPoint(p, x, y);
            DBSymbol* s = DBaddSymbol(target, number, x, y, 0, static_cast<float>(angle), 1);
            if (!s) {
                SYSmessageShow(ctx, kSection, 104, number);
                return false;
            }
            // detach gets its own copy of rest, so a symbol that slides away does not shift the
            // ones after it.
            if (v.detached) detach(s, p, rest);
            number = nextNumber(number);
            if (v.spacing == 0) {
                // Goes on to the piece after the one just served; at the last point halfPiece
                // finds no next point and the string is done.
                from = DBnextPointOfString(p);
                if (!halfPiece(from, length)) return true;
            } else {
                from = p;
                // The next distance is measured from p, not from the start of the string: a symbol
                // 4 beyond p with spacing 10 puts the next one 14 from p.
                length = rest + v.spacing;
            }
        }
    }
};
} // namespace

TERVALO_EXPORT CommandResult PositionAndConnectSymbols(int argc, char** argv, WorkFile* ctx) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && (SYSstrncasecmp(argv[i], "-h", 2) == 0 || SYSstrncasecmp(argv[i], "/h", 2) == 0)) {
            SYSmessageEx(ctx, kSection, 1, anno_helpStyle(ctx));
            return 1;
        }
    Run run{ctx, {}, true};
    // An alias, so the words and the answers land directly in the values that Run works with.
    LchValues& v = run.v;
    parseArgs(argc, argv, v);
    raba_takeToleranceFromPlan(ctx);
    // Needed only for the text scale: the open object, or else the first object in the first plan
    // of the open segment.
    DBObject* scaleObject = DBgetOpenObject(ctx);
    if (!scaleObject) {
        DBSegment* segment = DBgetOpenSegment(ctx);
        DBPlan* plan = segment ? DBfirstPlanOfSegment(segment) : nullptr;
        scaleObject = plan ? DBfirstObjectOfPlan(plan) : nullptr;
    }
    if (!scaleObject) {
        SYSmessageShow(ctx, kSection, 103);
        return 1;
    }
    // Factor for both lengths, whether given as words or typed in. A text scale of 1000 gives
    // 0.01, so a spacing of 50 becomes 0.5.
    double paper = DBgetTextScale(scaleObject) * 0.00001;
    if (!v.hasSpacing && !raba_askNumberReal(ctx, kSection, 2, &v.spacing)) return 1;
    v.spacing *= paper;
    if (!v.hasPosition && !raba_askNumberReal(ctx, kSection, 5, &v.position)) return 1;
    v.position *= paper;
    if (v.symbol == 0 && !raba_askNumberInt(ctx, kSection, 4, &v.symbol)) return 1;
    if (v.sequence == 0 && !raba_askNumberInt(ctx, kSection, 3, &v.sequence)) return 1;
    // The last number is included, hence the 1 taken off or added. If the answer is still 0, last
    // equals symbol and every symbol gets the same number.
    v.last = v.sequence > 0 ? v.symbol + v.sequence - 1 : v.sequence < 0 ? v.symbol + v.sequence + 1 : v.symbol;
    if (v.mode < 0 && !raba_askNumberInt(ctx, kSection, 6, &v.mode)) return 1;
    // A spacing below 0 or that is no number would never leave its place.
    if (!(v.spacing >= 0) || !std::isfinite(v.spacing) || !std::isfinite(v.position)) {
        SYSerrorMessage(ctx, 108);
        return 1;
    }
    run.gaps = DBgetVariableLong(ctx, "pIsHiddenL", 0, 8) == 0;
    run.number = v.symbol;
    run.requestNew = v.newObject >= 1;
    int result = 0;
    DBtransactionStartNamed(ctx, "PositionAndConnectSymbols");
    if (v.mode == 0) {
        auto* string = DBcast<DBString>(DBgetOpenElement(ctx));
        if (!string)
            SYSmessageShow(ctx, kSection, 103);
        else
            run.placeAlong(string);
    } else if (v.mode == 1) {
        // The selection is copied first because prepareTarget may add new objects to it while the
        // strings are being worked on.
        std::vector<DBObject*> selected;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            selected.push_back(o);
        for (DBObject* o : selected) {
            for (DBElement* e = DBfirstElementOfObject(o); e && result == 0; e = DBnextElementOfObject(e)) {
                // New symbols can land in the very object being walked; the cast lets only strings
                // through.
                if (auto* s = DBcast<DBString>(e))
                    if (!run.placeAlong(s)) result = 1;
                if (v.newObject < 2) run.requestNew = false;
            }
            if (result != 0) break;
            // With NEW/0 the receiver is forgotten after each object, so the next object's symbols
            // go into that object itself.
            if (v.newObject == 0) run.receiver = nullptr;
        }
    } else if (v.mode == 2) {
        SYSmessageShow(ctx, kSection, 7);
        double x = 0, y = 0;
        DBPoint* point = nullptr;
        if ((SYSidentifyCoordinate(ctx, &x, &y, &point, 0x81a3, 1, 1, 1, 2) & 1) && point)
            if (auto* s = DBcast<DBString>(DBownerOfPoint(point))) run.placeAlong(s);
    } else {
        raba_msgCancelled(ctx);
        result = 1;
    }
    DBtransactionEnd(ctx);
    return result;
}
