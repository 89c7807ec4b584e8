// kantentest, ReplaceTexts and FindRoadFillDB: commands over the objects of the selection list that check a
// network-like drawing of symbols and lines, write measured lengths into the texts after the lines, and write
// the extent of each street name into a table of an external database.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"

namespace {

// ---- kantentest ----

struct EdgeString;

// A string that begins and ends at the same symbol stands in `strings` twice, once for each end.
// The pointers don't own anything; the nodes belong to the lists in EdgeTestLists.
struct EdgeSymbol {
    double x = 0, y = 0;
    std::vector<EdgeString*> strings; // the strings that end at the symbol
};

// `start` and `end` stay null while no symbol node lies exactly at that end, so a null pointer
// marks a loose end of the drawing.
struct EdgeString {
    double first[2] = {0, 0}, last[2] = {0, 0};
    EdgeSymbol* start = nullptr;
    EdgeSymbol* end = nullptr;
};

// New nodes go to the head of each list; the lists stay until the next run.
struct EdgeTestLists {
    // The nodes refer to each other by raw pointer. Holding them by unique_ptr keeps their
    // addresses when a vector grows, which plain values in the vectors would not.
    std::vector<std::unique_ptr<EdgeSymbol>> symbols;
    std::vector<std::unique_ptr<EdgeString>> strings;
    // Both lists go together, because a node left in one would point to freed nodes of the other.
    void clear() {
        symbols.clear();
        strings.clear();
    }
};

// Held by kantentest for its whole run. The helpers that touch g_edges don't lock it themselves,
// and must not, since a std::mutex can't be taken twice by one thread.
std::mutex g_edgeLock;
EdgeTestLists g_edges;

// The symbol node at exactly (x, y), the newest first.
EdgeSymbol* symbolAt(double x, double y) {
    // The comparison has no tolerance: a symbol at x = 100 and a string end at x = 100.001 stay
    // unconnected.
    for (auto it = g_edges.symbols.rbegin(); it != g_edges.symbols.rend(); ++it)
        if ((*it)->x == x && (*it)->y == y) return it->get();
    return nullptr;
}

// Refuses a second symbol at the same point and reports its position, so a string end can match
// one node at most. Links are made by whichever partner comes second: here for strings already in
// the list, in spec_insertEdgeString for symbols already there.
bool spec_insertEdgeSymbol(WorkFile* ctx, double x, double y) {
    if (symbolAt(x, y)) {
        SYSmessageEx(ctx, "LIST", 1, 1, nullptr, x, y);
        return false;
    }
    auto node = std::make_unique<EdgeSymbol>();
    node->x = x, node->y = y;
    for (auto& s : g_edges.strings) {
        if (!s->start && s->first[0] == x && s->first[1] == y) s->start = node.get(), node->strings.push_back(s.get());
        if (!s->end && s->last[0] == x && s->last[1] == y) s->end = node.get(), node->strings.push_back(s.get());
    }
    // Moving the unique_ptr leaves the node where it is, so the pointers handed to the strings
    // above remain valid.
    g_edges.symbols.push_back(std::move(node));
    return true;
}

// Unlike symbols, strings are not checked for duplicates; two equal strings become two nodes, and
// both are listed at their symbols.
void spec_insertEdgeString(const double first[2], const double last[2]) {
    auto node = std::make_unique<EdgeString>();
    std::memcpy(node->first, first, sizeof node->first);
    std::memcpy(node->last, last, sizeof node->last);
    if (EdgeSymbol* s = symbolAt(first[0], first[1])) node->start = s, s->strings.push_back(node.get());
    if (EdgeSymbol* s = symbolAt(last[0], last[1])) node->end = s, s->strings.push_back(node.get());
    g_edges.strings.push_back(std::move(node));
}

// On false the two arrays are left unwritten. Callers pass them uninitialised and therefore have
// to test the answer before reading them.
bool endsOf(DBString* string, double first[2], double last[2]) {
    DBPoint* a = DBfirstPointOfString(string);
    DBPoint* b = DBlastPointOfString(string);
    if (!a || !b) return false;
    PointSettings pa{}, pb{};
    DBreturnPointSettings(a, &pa);
    DBreturnPointSettings(b, &pb);
    first[0] = pa.x, first[1] = pa.y;
    last[0] = pb.x, last[1] = pb.y;
    return true;
}

// ---- ReplaceTexts ----

constexpr double kPi = 3.14159265358979323846;

// Strings in nearly the same or the opposite direction start a new run; the difference is taken around the
// circle, so that directions on either side of the x axis count as the same.
bool startsNewRun(double direction, double runDirection) {
    // Directions 0.05 and 6.25 differ by 6.20, which is more than pi and folds to about 0.08, so
    // they count as the same. A difference of 3.10 lies above pi - 0.1 and counts as opposite;
    // 1.57, a right angle, is neither.
    double d = std::fmod(std::fabs(direction - runDirection), 2 * kPi);
    if (d > kPi) d = 2 * kPi - d;
    return d < 0.1 || d > kPi - 0.1;
}

// Writes `value` into an attribute text and makes every visited text an ordinary one.
void labelText(DBText* text, const char* value) {
    TextSettings ts{};
    DBreturnTextSettings(text, &ts);
    // Bit 1 of the flags marks the attribute text. It is tested before being cleared below, so a
    // text that is already ordinary keeps its wording, also when the command runs again.
    if (ts.flags & 1) DBmodifyTextString(text, value);
    ts.flags &= static_cast<uint16_t>(~1u);
    DBmodifyTextSettings(text, 1, &ts);
}

// Walks the elements in order and labels up to two texts after each string: the first with the
// string's length ("0.0" where a run starts), the second with the distance from the run's start to
// the string's first point. Take (0,0)-(3,4) followed by (3,4)-(11,-2): the first string starts
// the run and gets "0.0" and "5.00", the second is at right angles to it and gets "10.00" and
// "5.00".
void replaceTextsOfObject(WorkFile* ctx, DBObject* object) {
    bool running = false;
    double runDirection = 0, runStart[2] = {0, 0};
    bool kept = false;
    for (DBElement* e = DBfirstElementOfObject(object); e;) {
        DBString* string = DBcast<DBString>(e);
        double first[2], last[2];
        if (!string || !endsOf(string, first, last)) {
            e = DBnextElementOfObject(e);
            continue;
        }
        double direction = GEOangle(last[0], last[1], first[0], first[1]);
        bool runStarts = !running;
        // The comparison is with the string that opened the run, not with the previous one, as
        // runDirection changes only when a run starts. The first string opens a run without a
        // message.
        if (running && startsNewRun(direction, runDirection)) {
            SYSmessageEx(ctx, "Test", 4, 1);
            runStarts = true;
        }
        if (runStarts) {
            running = true;
            runDirection = direction;
            runStart[0] = first[0], runStart[1] = first[1];
        }
        // The first text after the string; a string before it is handled next.
        DBElement* next = DBnextElementOfObject(e);
        while (next && !DBcast<DBText>(next) && !DBcast<DBString>(next)) next = DBnextElementOfObject(next);
        DBText* text = next ? DBcast<DBText>(next) : nullptr;
        // `next` is now a string or the end of the object. Going on from there, not from the
        // element after it, keeps that string from being skipped. The run opened above stays open
        // although nothing was labelled.
        if (!text) {
            e = next;
            continue;
        }
        // Done before the object's first change, and not at all for objects without a text to
        // label. Once the call has answered 0 it is not repeated for this object.
        if (!kept) kept = DBtransactionKeepObject(ctx, object) == 0;
        double length = GEOdistance(first[0], first[1], last[0], last[1]);
        char value[64];
        if (runStarts)
            labelText(text, "0.0");
        else {
            std::snprintf(value, sizeof value, "%.2f", length);
            labelText(text, value);
        }
        // The second text has to follow the first directly. Another element here goes back to the
        // loop, which may find the next string in it.
        e = DBnextElementOfObject(text);
        if (DBText* second = e ? DBcast<DBText>(e) : nullptr) {
            // At a run's start the distance to its own start would be 0, so the string's length is
            // written here, while the first text carries "0.0".
            double distance = runStarts ? length : GEOdistance(runStart[0], runStart[1], first[0], first[1]);
            std::snprintf(value, sizeof value, "%.2f", distance);
            labelText(second, value);
            e = DBnextElementOfObject(second);
        }
    }
}

// ---- FindRoadFillDB ----

struct RoadEntry {
    // The spelling is that of the first text found; the box spans the positions of the texts with
    // that name, not their outlines.
    std::string text;
    double xmin, ymin, xmax, ymax;
};

// Table and column names go into the SQL text as they are and can't be parameters, hence the
// narrow set of characters. An empty name fails too.
bool plainIdentifier(const char* name) {
    if (!*name) return false;
    for (const char* p = name; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
    return true;
}

// One command word, quoted for the command line; empty when the value cannot stand in one (a line break).
std::string quoted(const std::string& value) {
    char* q = SYSquoteArg(value.c_str());
    if (!q) return {};
    std::string s = q;
    Free(q);
    return s;
}

} // namespace

TERVALO_EXPORT CommandResult kantentest(int, char**, WorkFile* ctx) {
    std::lock_guard g(g_edgeLock);
    SYSmessageEx(ctx, "LIST", 2, 1);
    g_edges.clear();
    SYSmessageEx(ctx, "LIST", 3, 1);
    // All symbols go in before the first string, so each string finds its partners while it is
    // inserted. Only symbols with number 1 and strings with dky 2 take part.
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        for (DBSymbol* s = DBfirstSymbolElementOfObject(o); s; s = DBnextSymbolElementOfObject(s)) {
            SymbolSettings ss{};
            DBreturnSymbolSettings(s, &ss);
            if (ss.number == 1) spec_insertEdgeSymbol(ctx, ss.x, ss.y);
        }
    SYSmessageEx(ctx, "LIST", 4, 1);
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
            StringSettings ss{};
            DBreturnStringSettings(s, &ss);
            double first[2], last[2];
            if (ss.dky == 2 && endsOf(s, first, last)) spec_insertEdgeString(first, last);
        }
    return 0;
}

TERVALO_EXPORT CommandResult ReplaceTexts(int, char**, WorkFile* ctx) {
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        replaceTextsOfObject(ctx, o);
    return 0;
}

// The arguments are the connection, the table, and the columns for name, xmin, ymin, xmax and
// ymax, in this order. Texts are first merged by name, then one INSERT is sent for each entry.
TERVALO_EXPORT CommandResult FindRoadFillDB(int argc, char** argv, WorkFile* ctx) {
    if (argc < 7) {
        SYSmessageEx(ctx, "Test", 5, 2);
        return 0;
    }
    for (int i = 1; i < 7; ++i)
        if (!plainIdentifier(argv[i])) {
            SYSmessageEx(ctx, "Test", 6, 3, nullptr, argv[i]);
            return 1;
        }
    std::vector<RoadEntry> entries;
    // The scan ends at 10000 names, so objects after that point no longer widen known entries
    // either.
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o && entries.size() < 10000;
         o = DBnextObjectOfSelectionList(o)) {
        DBText* t = DBfirstTextElementOfObject(o);
        if (!t) continue;
        char text[101] = "";
        DBreturnExpandedText(t, text, sizeof text);
        // Drops empty texts, those beginning with a digit or sign, and letters beyond 'z', which
        // isalpha may accept in some locales.
        if (!std::isalpha(static_cast<unsigned char>(text[0])) || static_cast<unsigned char>(text[0]) > 'z') continue;
        TextSettings ts{};
        DBreturnTextSettings(t, &ts);
        RoadEntry* known = nullptr;
        for (RoadEntry& e : entries)
            if (SYSstrcasecmp(e.text.c_str(), text) == 0) known = &e;
        if (known) {
            known->xmin = std::min(known->xmin, ts.x), known->xmax = std::max(known->xmax, ts.x);
            known->ymin = std::min(known->ymin, ts.y), known->ymax = std::max(known->ymax, ts.y);
        } else {
            entries.push_back({text, ts.x, ts.y, ts.x, ts.y});
            DBnewDisplayMarker(ctx, ts.x, ts.y, 2);
        }
    }
    std::string connection = quoted(argv[0]);
    std::string statement = std::string("INSERT INTO ") + argv[1] + " (" + argv[2] + ", " + argv[3] + ", " +
                            argv[4] + ", " + argv[5] + ", " + argv[6] + ") VALUES (?, ?, ?, ?, ?)";
    CommandResult result = 0;
    for (const RoadEntry& e : entries) {
        char number[4][32];
        const double values[4] = {e.xmin, e.ymin, e.xmax, e.ymax};
        for (int i = 0; i < 4; ++i) std::snprintf(number[i], sizeof number[i], "%.3f", values[i]);
        std::string name = quoted("PARAM/" + e.text);
        // An empty word would shift the words after it on the command line, so the entry is
        // reported and left out while the others go on.
        if (connection.empty() || name.empty()) {
            SYSmessageEx(ctx, "Test", 7, 3, nullptr, e.text.c_str());
            result = 1;
            continue;
        }
        std::string line = "SQLquery " + connection + " " + quoted(statement) + " " + name;
        for (auto& n : number) line += std::string(" PARAM/") + n;
        // A text result has to be freed here. A failed row sets the result to 1 but doesn't stop
        // the remaining ones.
        CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
        if (CR_isText(r))
            CR_free(r);
        else if (r != 0)
            result = 1;
    }
    return result;
}
