// CreateNet: the strings of the selected objects as a line network. A knot where the number of string ends is
// not two, or where a symbol stands, is a node; from every node each chain of strings through plain two-end
// knots is walked and its strings are gathered into the object of the chain's first string, as long as
// drawing keys, object keys and the chosen attributes agree. Emptied objects are deleted, and the core joins
// the strings inside every selected object, so that each chain becomes one string.
//
// The knot table is sorted by x once; every knot lookup is a binary search and a scan of the x band of the
// tolerance. The symbols of the work file are indexed the same way once per run: the knot identification of
// the core walks the whole work file for each question, which a network of a million strings cannot afford.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "editing/constr.h"
#include "editing/edit_common.h"
#include "support/raba/thdsupp.h"

namespace {
// Upper bound on the table rows one lookup returns. Each `found` array handed to
// constr_findEndsAtKnot has this size, so the two must change together.
constexpr int kMostAtKnot = 256;

// Each readable string gives two rows, one per end. A null `string` marks an end already used by a
// walk. The row and its coordinates stay, so the number of ends counted at a knot does not change
// while strings are moved and deleted.
struct StringEndEntry {
    double x, y;
    DBString* string;
    int end; // 1 first point, 2 last point
};

// The start value -1000 differs from any real percentage in its tens, so the first step prints a
// number.
struct Progress {
    long total = 0;
    int last = -1000;
} g_progress;

void print(WorkFile* ctx, const char* text) {
    if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s", text);
}

// Mode 1 starts with `value` as the total, mode 2 reports `value` done, mode 3 ends and resets.
// Totals up to 100 print nothing. A number appears at each new ten and a dot at each new even
// percent: with 1000 rows, row 1 gives "0%", 2, 4, 6 and 8 percent give dots, then "10%" follows.
void constr_printProgress(WorkFile* ctx, int mode, long value) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    if (mode == 1) {
        g_progress.total = value;
        g_progress.last = -1000;
        if (value > 100 && pipes) IOwprintf(pipes, "\n");
        return;
    }
    if (g_progress.total <= 100) {
        if (mode == 3) g_progress = Progress{};
        return;
    }
    if (mode == 2) {
        int p = static_cast<int>(static_cast<double>(value) / static_cast<double>(g_progress.total) * 100 + 0.5);
        if (p / 10 != g_progress.last / 10) {
            if (pipes) IOwprintf(pipes, "%d%s", p, "%");
            g_progress.last = p;
        } else if (p / 2 != g_progress.last / 2) {
            if (pipes) IOwprintf(pipes, "%s", ".");
            g_progress.last = p;
        }
    } else if (mode == 3) {
        if (pipes) IOwprintf(pipes, "\n");
        g_progress = Progress{};
    }
}

// Compares instead of subtracting, because a difference below 1 turned into an int would be 0 and
// leave close knots unsorted. Rows with equal x come in no particular order.
int constr_compareEndX(const void* a, const void* b) {
    double xa = static_cast<const StringEndEntry*>(a)->x, xb = static_cast<const StringEndEntry*>(b)->x;
    return xa < xb ? -1 : xa > xb ? 1 : 0;
}

// Stores the row numbers of the ends within `tol` of (x, y) and answers how many, used ends
// included. The table must be sorted by x. With x 5, tol 0.5 and rows at 4.4, 4.6, 5.2 and 5.8,
// the search for 4.5 stops at 4.6, the step back reaches 4.4, and the scan ends before 5.8; the
// distance test drops 4.4 and keeps the other two if their y fits.
int constr_findEndsAtKnot(double x, double y, double tol, const StringEndEntry* table, int rows, int* found) {
    if (rows <= 0) return 0;
    double key = x - tol;
    int lo = 0, hi = rows - 1;
    // A key outside the table closes the range at once, so the search below only sees keys between
    // the first and the last x.
    if (key < table[0].x) hi = 0;
    if (key > table[hi].x) lo = hi;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (key < table[mid].x) hi = mid;
        else if (key > table[mid].x) lo = lo == mid ? lo + 1 : mid;
        else lo = hi = mid;
    }
    // The search may stop anywhere in a run of equal x, so the start goes back over the
    // neighbours. Rows picked up too far left are dropped by the distance test.
    while (lo > 0 && std::fabs(key - table[lo - 1].x) <= tol)
        --lo;
    int n = 0;
    for (int i = lo; i < rows && table[i].x <= x + tol; ++i)
        if (GEOdistance(table[i].x, table[i].y, x, y) <= tol && n < kMostAtKnot) found[n++] = i;
    return n;
}

// The symbol positions of the searched segments and plans (those the core's identification searches),
// sorted by x.
struct SymbolIndex {
    // Positions are held by value, so elements deleted during the walks leave no stale pointers
    // here. count() needs build() to have run, since its binary search relies on the sorting.
    std::vector<std::pair<double, double>> at;
    void build(WorkFile* ctx) {
        for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
            if (DBidFromSegment(s) == SEG_REGISTER_AND_DISPLAY || !DBsegmentIsSelectable(s)) continue;
            for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
                if (!DBplanIsSelectable(p)) continue;
                for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o))
                    for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
                        SymbolSettings ss{};
                        if (DBreturnSymbolSettings(y, &ss, 1) == 0) at.emplace_back(ss.x, ss.y);
                    }
            }
        }
        std::sort(at.begin(), at.end());
    }
    int count(double x, double y, double tol) const {
        // Pairs compare by x first and then y, so the lowest possible y makes the search begin at
        // the first symbol of the band, whatever its y.
        auto it = std::lower_bound(at.begin(), at.end(), std::make_pair(x - tol, -HUGE_VAL));
        int n = 0;
        for (; it != at.end() && it->first <= x + tol; ++it)
            if (std::hypot(it->first - x, it->second - y) <= tol && n < kMostAtKnot) ++n;
        return n;
    }
};

// State of one run, shared by the walks. CreateNet allocates and frees `table`; Net has no
// destructor that would do it, so each return after the allocation has to free it.
struct Net {
    WorkFile* ctx;
    char** names;
    int nameCount;
    bool strict;
    double tol;
    StringEndEntry* table;
    int rows;
    SymbolIndex symbols;
    long moved = 0;
    std::vector<DBObject*> emptied;
};

// Compares the attribute names of both objects, not their values, and prints what is missing. Pass
// 0 looks for the names of `a` in `b`, pass 1 the reverse: with A, B in one and B, C in the other,
// A is reported missing in the second and C in the first. The heading with the knot is printed
// once, the object once per pass.
bool constr_attributeNamesDiffer(WorkFile* ctx, double x, double y, DBObject* a, DBObject* b) {
    bool differ = false;
    IOPipes* pipes = DBgetIOpipes(ctx);
    for (int pass = 0; pass < 2; ++pass) {
        DBObject* from = pass == 0 ? a : b;
        DBObject* in = pass == 0 ? b : a;
        bool started = false;
        for (DBInfo* i = DBfirstInfoElementOfObject(from); i; i = DBnextInfoElementOfObject(i)) {
            InfoSettings r{};
            if (DBreturnInfoSettings(i, &r, 1) != 0 || !r.name) continue;
            // The name is copied because both texts of the settings are released before it is used
            // again.
            std::string name = r.name;
            Free(r.name);
            Free(r.value);
            if (DBinfoElementOfObjectByName(in, name.c_str())) continue;
            if (!differ && pipes) IOwprintf(pipes, "\nKnoten %f %f: Matchende Objekte mit unterschiedlichen Attributen\n", x, y);
            differ = true;
            if (!started && pipes) {
                char ref[40];
                SYSformatObjectRef(in, ref);
                IOwprintf(pipes, "Obj %s: Fehlend", ref);
            }
            started = true;
            if (pipes) IOwprintf(pipes, " %s", name.c_str());
        }
        if (started && pipes) IOwprintf(pipes, "\n");
    }
    return differ;
}

// Decides whether the chain may go on from `s` to `t` at the knot (x, y), which serves only the
// message. Drawing keys come first, then object keys, then attributes, so the strict check, which
// prints, runs only when all else agrees.
bool constr_mayJoin(const Net& net, double x, double y, DBString* s, DBString* t) {
    StringSettings ss{}, ts{};
    if (DBreturnStringSettings(s, &ss, 1) != 0 || DBreturnStringSettings(t, &ts, 1) != 0) return false;
    if (ss.dky != ts.dky || ss.dka != ts.dka) return false;
    DBObject* a = DBownerOfElement(s);
    DBObject* b = DBownerOfElement(t);
    int16_t ka[10], kb[10];
    int na = 10, nb = 10;
    if (DBreturnObjectKeys(a, &na, ka) != 0 || DBreturnObjectKeys(b, &nb, kb) != 0 || na != nb) return false;
    // The keys must agree in order as well: 1, 2 and 2, 1 do not join.
    for (int i = 0; i < na; ++i)
        if (ka[i] != kb[i]) return false;
    // Within one object the attributes are the same by nature; only the drawing keys of the
    // strings could differ.
    if (a == b) return true;
    for (int i = 0; i < net.nameCount; ++i) {
        char va[256], vb[256];
        int ra = constr_getAttributeText(net.ctx, a, false, 255, net.names[i], va);
        int rb = constr_getAttributeText(net.ctx, b, false, 255, net.names[i], vb);
        // The results must match before the texts count. Two equal results other than 0 pass as
        // agreement, and the text buffers are then not looked at.
        if (ra != rb) return false;
        if (ra == 0 && std::strcmp(va, vb) != 0) return false;
    }
    // The strict check has an effect only when attribute names are given.
    if (net.nameCount > 0 && net.strict && constr_attributeNamesDiffer(net.ctx, x, y, a, b)) return false;
    return true;
}

// Marks both ends of the string as used. This has to happen before the string is deleted, while
// its end points can still be read and before its rows would point to a deleted element. A closed
// string has both rows at one knot; the second round then finds nothing left to do.
void constr_consumeStringEnds(Net& net, DBString* string) {
    DBPoint* ends[2] = {DBfirstPointOfString(string), DBlastPointOfString(string)};
    int found[kMostAtKnot];
    for (DBPoint* e : ends) {
        double x, y;
        if (!edit_pointXY(e, x, y)) continue;
        int n = constr_findEndsAtKnot(x, y, net.tol, net.table, net.rows, found);
        for (int i = 0; i < n; ++i)
            if (net.table[found[i]].string == string) net.table[found[i]].string = nullptr;
    }
}

// The end of the string away from the knot; the last point's test wins when both ends lie there.
DBPoint* _nextpnt(WorkFile* ctx, double x, double y, double tol, DBString* string) {
    DBPoint* first = DBfirstPointOfString(string);
    DBPoint* last = DBlastPointOfString(string);
    double fx, fy, lx, ly;
    DBPoint* result = nullptr;
    if (edit_pointXY(first, fx, fy) && GEOdistance(fx, fy, x, y) <= tol) result = last;
    if (edit_pointXY(last, lx, ly) && GEOdistance(lx, ly, x, y) <= tol) result = first;
    if (!result) print(ctx, "Fehler in _nextpnt\n");
    return result;
}

// Walks one chain from the node (x, y), beginning with `s0`, and moves each string it meets into
// the object of `s0`. Answers 0 where the chain ends for whatever reason, 1 when a copy or
// deletion fails. Every step uses up the ends of one more string, so the loop comes to an end.
int _workkno_concat(Net& net, double x, double y, DBString* s0) {
    WorkFile* ctx = net.ctx;
    DBObject* home = DBownerOfElement(s0);
    // With its own ends used up, `s0` cannot be found again as its own neighbour at the next knot.
    // It also keeps the node at the far end from walking the same chain back.
    constr_consumeStringEnds(net, s0);
    DBString* s = s0;
    double kx, ky;
    DBPoint* at = _nextpnt(ctx, x, y, net.tol, s0);
    if (!at || !edit_pointXY(at, kx, ky)) return 0;
    int found[kMostAtKnot];
    for (;;) {
        if (net.symbols.count(kx, ky, net.tol) > 0) return 0;
        int n = constr_findEndsAtKnot(kx, ky, net.tol, net.table, net.rows, found);
        DBString* t = nullptr;
        // Of the two ends here, one belongs to the string just walked and is already null, so the
        // candidate left is the neighbour. With both null there is none and the walk stops.
        if (n == 2)
            for (int i = 0; i < n; ++i) {
                DBString* cand = net.table[found[i]].string;
                if (cand && constr_mayJoin(net, kx, ky, s, cand)) t = cand;
            }
        if (!t) return 0;
        constr_consumeStringEnds(net, t);
        // The next knot is read before the string may go.
        DBPoint* next = _nextpnt(ctx, kx, ky, net.tol, t);
        double nx = 0, ny = 0;
        bool more = next && edit_pointXY(next, nx, ny);
        DBObject* owner = DBownerOfElement(t);
        if (owner == home) {
            s = t;
        } else {
            // The copy is made before the original is deleted, so a failed copy leaves the string
            // where it was.
            DBElement* copy = DBcopyElement(t, home, 1, 1, 1, 0, 0, 0, 0, 1);
            if (!copy) {
                print(ctx, "Fehler 1 in _workkno_concat\n");
                return 1;
            }
            if (DBdeleteElement(t) != 0) {
                print(ctx, "Fehler 2 in _workkno_concat\n");
                return 1;
            }
            // Once its last string has gone, the remaining graphical elements of the object follow
            // to `home`, as the object itself is to be deleted. An object gets here once at most:
            // without strings it can neither lose another nor become the home of a later walk.
            if (!DBfirstStringElementOfObject(owner)) {
                while (DBElement* g = DBfirstGraphicalElementOfObject(owner)) {
                    DBcopyElement(g, home, 1, 1, 1, 0, 0, 0, 0, 0);
                    if (DBdeleteElement(g) != 0) {
                        print(ctx, "Fehler 3 in _workkno_concat\n");
                        return 1;
                    }
                }
                // Deleted after the walk, all at once: taking many objects out of a long selection one by one
                // would cost its length each time.
                net.emptied.push_back(owner);
            }
            // The walk goes on from the copy, as the original no longer exists. Its owner is
            // `home`, so the next string is compared with the attributes of the object it would
            // move to.
            s = static_cast<DBString*>(copy);
            ++net.moved;
        }
        if (!more) return 0;
        kx = nx;
        ky = ny;
    }
}
} // namespace

// "LINK/L" gives 5 and `value` at "L"; "a/b/c" gives 2 and "b/c". `value` points into `word` and
// is valid only as long as that text; it may be null when just the length is wanted.
int edit_splitAtSlash(const char* word, const char** value) noexcept {
    if (!word || !*word) return 0;
    const char* slash = std::strchr(word, '/');
    if (!slash) return 0;
    if (value) *value = slash + 1;
    return static_cast<int>(slash - word) + 1;
}

int edit_splitWords(char* text, const char* separators, char** words) noexcept {
    if (!text || !*text) return 0;
    char* cursor = text;
    int n = 0;
    words[n++] = SYSstrtok(&cursor, separators, separators);
    while (char* w = SYSstrtok(&cursor, separators, separators))
        words[n++] = w;
    return n;
}

// The order of the steps matters: the tolerance is settled before any lookup, the objects are
// prepared for undo before the first change, the table is sorted and the symbols indexed before
// the walks, and emptied objects leave the selection before they are deleted.
int CreateNet(WorkFile* ctx, char** names, int nameCount, bool strict) noexcept {
    // The vectors and texts used below can throw, and an exception leaving a noexcept function
    // would end the program; it becomes error 407 instead.
    try {
        Net net{ctx, names, nameCount, strict, 0.0001, nullptr, 0, {}, 0, {}};
        long strings = 0;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
            PlanSettings ps{};
            // The coarsest plan resolution counts for the whole run, but never less than 0.0001:
            // plans with 0 and 0.01 give 0.01 for all knots.
            if (DBreturnPlanSettings(DBplanOfObject(o), &ps, 1) == 0 && ps.resolution > net.tol) net.tol = ps.resolution;
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
                ++strings;
        }
        if (strings == 0) {
            SYSerrorMessage(ctx, 111);
            return 1;
        }
        // The limit is 1073741823 strings, which makes 2147483646 rows, just within the range of
        // the int row numbers.
        if (strings > 0x3FFFFFFF) {
            SYSerrorMessage(ctx, 407);
            return 1;
        }
        net.table = static_cast<StringEndEntry*>(Calloc(static_cast<std::size_t>(2 * strings), sizeof(StringEndEntry)));
        if (!net.table) {
            SYSerrorMessage(ctx, 407);
            return 1;
        }
        // Every changed object is kept for the undo of the command: those of the selection are all there is.
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            if (!edit_prepareObject(ctx, o)) {
                Free(net.table);
                return 1;
            }
        // Strings with an unreadable end are passed over, so `rows` can be smaller than the room
        // allocated, but it is always even.
        int rows = 0;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
                double fx, fy, lx, ly;
                if (!edit_pointXY(DBfirstPointOfString(s), fx, fy) || !edit_pointXY(DBlastPointOfString(s), lx, ly))
                    continue;
                net.table[rows++] = {fx, fy, s, 1};
                net.table[rows++] = {lx, ly, s, 2};
            }
        net.rows = rows;
        if (rows > 1) std::qsort(net.table, static_cast<std::size_t>(rows), sizeof(StringEndEntry), constr_compareEndX);
        net.symbols.build(ctx);
        bool verbose = (getEcho(ctx) & 0x10) != 0;
        if (verbose) {
            print(ctx, "ConcatStrings ...\n");
            constr_printProgress(ctx, 1, rows);
        }
        int found[kMostAtKnot];
        // A knot comes up once for each of its ends; after the first visit its strings are used up
        // and the later ones do nothing. The row itself is counted: a free end gives 1 and a
        // branch of three gives 3, both nodes, while 2 without a symbol is passed over. A ring of
        // plain knots alone has no node and is not walked.
        for (int i = 0; i < rows; ++i) {
            if (verbose) constr_printProgress(ctx, 2, i + 1);
            double kx = net.table[i].x, ky = net.table[i].y;
            int n = constr_findEndsAtKnot(kx, ky, net.tol, net.table, rows, found);
            bool node = n != 2 || net.symbols.count(kx, ky, net.tol) > 0;
            if (!node) continue;
            for (int k = 0; k < n; ++k) {
                // Read afresh each time, because a walk from this node may have come back to it
                // and used up an end further on in `found`.
                DBString* s = net.table[found[k]].string;
                if (!s) continue;
                if (_workkno_concat(net, kx, ky, s) != 0) {
                    print(ctx, "CreateNet: Fehler in _workkno_concat\n");
                    Free(net.table);
                    return 1;
                }
            }
        }
        if (verbose) constr_printProgress(ctx, 3, 0);
        Free(net.table);
        net.table = nullptr;
        if (!net.emptied.empty()) {
            // The selection is set anew without them: one pass, where taking each out would walk the list.
            std::unordered_set<DBObject*> gone(net.emptied.begin(), net.emptied.end());
            std::vector<DBObject*> kept;
            for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
                if (!gone.count(o)) kept.push_back(o);
            // `kept` is not empty here: every moved string went to a selected object, and an
            // object that still holds strings is not among the emptied ones.
            DBselectObjectsByObjectlist(ctx, SEL_NEW, kept.data(), static_cast<int>(kept.size()));
            for (DBObject* o : net.emptied) {
                // An object that cannot be deleted is only reported and the run still succeeds. It
                // is no longer selected, so the joining below passes it by.
                if (DBdeleteObject(o) == 0) continue;
                char ref[40], id[256];
                SYSformatObjectRef(o, ref);
                constr_getObjectId(o, id, sizeof id);
                if (IOPipes* pipes = DBgetIOpipes(ctx))
                    IOwprintf(pipes, "Objekt %s, $id %s kann nicht gelöscht werden, da Verbindungen vorhanden !\n", ref, id);
            }
        }
        if (verbose) print(ctx, "ConcatSections ...\n");
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
            SYSconcatSections(ctx, o);
        if (verbose) {
            if (IOPipes* pipes = DBgetIOpipes(ctx)) {
                // Two rows make one string, so this counts the strings whose ends could be read.
                IOwprintf(pipes, "Strings vorgefunden: %ld\n", rows / 2L);
                IOwprintf(pipes, "Strings für Aggregation kopiert: %ld\n", net.moved);
            }
        }
        return 0;
    } catch (...) {
        SYSerrorMessage(ctx, 407);
        return 1;
    }
}
