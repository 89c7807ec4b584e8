// ALKIS_ALB_Koord: the bounding boxes of the selected ALKIS objects into register rows that exist. For each
// object kind of the coordinate definition the row of an object is found by its search columns, and the box
// stored in it is widened so that it covers the object.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "alkis_control.h"
#include "alkis_object.h"
#include "alkis_rows.h"
#include "register_db.h"

namespace {

using alb::AlkisAlbControlFile;
using alb::hasKeyword;
using alb::Param;

// Handed to rowWords as its word limit, both when the definition is checked and when it is
// applied, so both passes read a row alike.
constexpr std::size_t kMaxWords = 30;
constexpr std::size_t kMaxColumns = 30;

// One column of a register row as collected from the definition. The value is kept as text even
// for numbers and is converted only when it is bound. A column takes part in the conditions
// (search), in the box (corner other than 0), or in both.
struct BoxColumn {
    std::string name, value;
    bool number = false, search = false, id = false;
    int corner = 0; // 1 xmin, 2 ymin, 3 xmax, 4 ymax
};

struct BoxTable {
    std::string name;
    std::vector<BoxColumn> columns;
};

// The scan starts at the third word, the table name, and the first word that equals a corner name
// decides. A row with "$YMIN" gives k = 1 and so returns 2; 0 is left free to mean that the row
// names no corner.
int cornerOf(const std::vector<std::string>& w) {
    static const char* kCorners[] = {"$XMIN", "$YMIN", "$XMAX", "$YMAX"};
    for (std::size_t i = 2; i < w.size(); ++i)
        for (int k = 0; k < 4; ++k)
            if (w[i] == kCorners[k]) return k + 1;
    return 0;
}

std::string words(const char* head, const std::vector<std::string>& w) {
    std::string s = head;
    for (const auto& x : w)
        s += " " + x;
    return s + "\n";
}

class Koord {
  public:
    Koord(WorkFile* ctx, alb::RegisterDb& db, AlkisAlbControlFile& def, bool debug)
        : db_(db), def_(def), debug_(debug), out_(DBgetIOpipes(ctx)) {}

    void object(DBObject* o, const std::string& kind);

  private:
    bool corner(DBObject* o, int which, std::string& value);
    void write(const BoxTable& t);
    void writeOne(const BoxTable& t);

    alb::RegisterDb& db_;
    AlkisAlbControlFile& def_;
    bool debug_;
    IOPipes* out_;
};

// An object without a line, symbol or text element has no box and yields false, which makes the
// caller leave the column out. The number becomes text with six decimals, so 12.5 is passed on as
// "12.500000".
bool Koord::corner(DBObject* o, int which, std::string& value) {
    if (!DBfirstStringElementOfObject(o) && !DBfirstSymbolElementOfObject(o) && !DBfirstTextElementOfObject(o))
        return false;
    ObjectSettings s{};
    if (DBreturnObjectSettings(o, &s) != 0) return false;
    double v;
    switch (which) {
    case 1: v = s.xmin; break;
    case 2: v = s.ymin; break;
    case 3: v = s.xmax; break;
    case 4: v = s.ymax; break;
    default: IOwprintf(out_, "Fehler in getObjBox Attr\n"); return false;
    }
    char b[64];
    std::snprintf(b, sizeof b, "%f", v);
    value = b;
    return true;
}

// Number columns are parsed and printed again, so that differently written values bind as the same
// number: "0012.50" becomes "12.5". Text that does not begin with a number becomes "0".
Param valueParam(const BoxColumn& c) {
    if (!c.number) return alb::textParam(c.value);
    char b[64];
    std::snprintf(b, sizeof b, "%.15g", std::strtod(c.value.c_str(), nullptr));
    return alb::numberParam(b);
}

// Widens the stored box of the rows that the search columns find. Each corner column is read,
// compared and updated on its own, so one corner may change while the other three stay. Rows are
// never inserted here.
void Koord::writeOne(const BoxTable& t) {
    std::vector<const BoxColumn*> search;
    for (const BoxColumn& c : t.columns)
        if (c.search) search.push_back(&c);
    // Without a condition the UPDATE below would reach every row of the table, so such a row
    // definition writes nothing.
    if (search.empty()) return;
    std::string where;
    std::vector<Param> conditions;
    for (const BoxColumn* c : search) {
        where += where.empty() ? " WHERE " : " AND ";
        where += c->name + " = ?";
        conditions.push_back(valueParam(*c));
    }
    for (const BoxColumn& c : t.columns) {
        if (!c.corner) continue;
        std::string stored;
        // No row, a null corner and a failed query all give false here, and the corner is left as
        // it is. Driver errors are not printed because report is false.
        if (!db_.first("SELECT " + c.name + " FROM " + t.name + where, conditions, stored, false)) continue;
        double old = std::strtod(stored.c_str(), nullptr), now = std::strtod(c.value.c_str(), nullptr);
        if (debug_) IOwprintf(out_, "Update Boxkoo alt %f\n", old);
        if (debug_) IOwprintf(out_, "Update Boxkoo neu %f\n", now);
        // A stored value within 0.000001 of zero counts as not yet set and is replaced by whatever
        // the object gives. Otherwise minimum corners only fall and maximum corners only rise:
        // with xmin stored as 100.5, an object at 98.25 updates it and one at 120 does not.
        bool change = std::fabs(old) < 0.000001 || ((c.corner == 1 || c.corner == 2) && now < old) ||
                      ((c.corner == 3 || c.corner == 4) && now > old);
        if (!change) continue;
        if (debug_) IOwprintf(out_, "Update Boxkoo\n");
        // The new value must come first, because the placeholder of SET stands before those of the
        // WHERE clause and values are bound in order.
        std::vector<Param> params{alb::numberParam(c.value)};
        params.insert(params.end(), conditions.begin(), conditions.end());
        std::string update = "UPDATE " + t.name + " SET " + c.name + " = ?" + where;
        // A failed update is printed and the loop goes on with the next corner; run() has undone
        // that statement alone.
        if (db_.run(update, params, true) != 0) {
            IOwprintf(out_, "Fehler beim Update\n");
            IOwprintf(out_, "%s\n", update.c_str());
        }
    }
}

// Calls writeOne once for each identifier in the first id column, whose value may be a list
// separated by blanks. Without an id column the row is written once as it stands; with an id value
// that is empty or all blanks nothing is written.
void Koord::write(const BoxTable& t) {
    const BoxColumn* idc = nullptr;
    for (const BoxColumn& c : t.columns)
        if (c.id) {
            idc = &c;
            break;
        }
    if (!idc) {
        writeOne(t);
        return;
    }
    // The position found in t is reused in the copy, so only the copy's id value is exchanged
    // while t stays unchanged.
    std::size_t index = static_cast<std::size_t>(idc - t.columns.data());
    BoxTable each = t;
    const std::string list = idc->value;
    std::size_t pos = 0;
    while (pos < list.size()) {
        // Runs of blanks are skipped. For "A1  B2" the first pass takes positions 0 to 2, the
        // second starts at 4, giving "A1" and then "B2".
        std::size_t a = list.find_first_not_of(' ', pos);
        if (a == std::string::npos) break;
        std::size_t b = list.find(' ', a);
        if (b == std::string::npos) b = list.size();
        each.columns[index].value = list.substr(a, b - a);
        writeOne(each);
        pos = b;
    }
}

// Builds table rows from the numbered definition rows of the kind and passes each finished one to
// write(). In a definition row the third word is the table, the fourth the column and, for a
// search column, the fifth the attribute to read.
void Koord::object(DBObject* o, const std::string& kind) {
    if (debug_) IOwprintf(out_, "Obj %lx %s\n", reinterpret_cast<unsigned long>(o), kind.c_str());
    std::string text;
    if (!def_.word3(kind.c_str(), "$NPARAMS", true, text)) return;
    int n = std::atoi(text.c_str());
    if (debug_) IOwprintf(out_, "nparams %d\n", n);
    BoxTable t;
    for (int i = 1; i <= n; ++i) {
        std::vector<std::string> w = def_.rowWords(kind.c_str(), std::to_string(i).c_str(), kMaxWords, true);
        if (w.empty()) continue;
        if (w.size() < 4) {
            IOwprintf(out_, "%s", words("Fehler im Logfile:", w).c_str());
            continue;
        }
        // A change of table name completes the row collected so far. Only neighbouring definition
        // rows are joined, so a table that returns after another one starts a new row with its own
        // search columns.
        if (w[2] != t.name && !t.columns.empty()) {
            write(t);
            t.columns.clear();
        }
        t.name = w[2];
        if (debug_) IOwprintf(out_, "%s", words("Logfile:", w).c_str());
        int which = cornerOf(w);
        // Box corners take precedence: a row that names a corner gets its value from the object's
        // box even when it also carries the search keyword.
        bool search = hasKeyword(w, "$SEARCH", 0, 3);
        std::string value;
        bool has = false;
        if (which) {
            has = corner(o, which, value);
            if (has && debug_) IOwprintf(out_, "obox %s\n", value.c_str());
        } else if (search) {
            if (debug_) IOwprintf(out_, "search\n");
            if (w.size() > 4) {
                has = alb::objectAttribute(o, w[4], value, 256);
                if (debug_) IOwprintf(out_, "attr %s %s %d\n", w[4].c_str(), value.c_str(), has ? 1 : 0);
                if (!has)
                    IOwprintf(out_, "Fehler im Objekt %s: Attribut %s fehlt !\n", alb::objectRef(o).c_str(),
                              w[4].c_str());
            }
        } else {
            IOwprintf(out_, "%s", words("Fehler im Logfile:", w).c_str());
        }
        if (!has) continue;
        BoxColumn c;
        c.name = w[3];
        c.value = value;
        c.number = hasKeyword(w, "$ZAHL", 0, 3) || which != 0;
        c.search = search;
        c.id = hasKeyword(w, "$ID", 0, 3);
        c.corner = which;
        // When neighbouring definition rows name the same column, the later one replaces the
        // earlier. Rows without a value have already been skipped, so the last one that gave a
        // value wins. Only the column collected last is compared.
        if (!t.columns.empty() && t.columns.back().name == c.name) {
            t.columns.back() = c;
            if (debug_)
                IOwprintf(out_, "App %d: %s %s   %d %d %d\n", static_cast<int>(t.columns.size() - 1), c.name.c_str(),
                          c.value.c_str(), c.number ? 2 : 1, c.search ? 1 : 0, c.corner);
        } else if (t.columns.size() < kMaxColumns) {
            t.columns.push_back(c);
            if (debug_)
                IOwprintf(out_, "Tab %d: %s %s   %d %d %d\n", static_cast<int>(t.columns.size() - 1), c.name.c_str(),
                          c.value.c_str(), c.number ? 2 : 1, c.search ? 1 : 0, c.corner);
        }
    }
    // The loop writes a row only when the table changes, so the last table is still waiting here.
    if (!t.columns.empty()) write(t);
}

} // namespace

// Runs in two passes: first the kinds are read and their tables and columns checked, then the
// selected objects are applied inside one transaction. Leaving early after begin() is covered by
// the destructor of db, which rolls back.
TERVALO_EXPORT CommandResult ALKIS_ALB_Koord(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "ALKIS_ALBimport", 1, MSG_HELP_CONSOLE, nullptr);
        return 0;
    }
    ExtdbConnection* c = alb::registerConnection(ctx, argc, argv);
    if (!c) return 1;
    AlkisAlbControlFile def;
    if (!def.open(ctx, argc, argv, "LOGFILE", "ALKIS_ALBKoord")) return 1;
    bool debug = SYShasSwitch(argc, argv, "DEBUG") != 0;
    IOPipes* out = DBgetIOpipes(ctx);
    std::string text;
    def.word3("KLASSE", "$NPARAMS", true, text);
    int n = std::atoi(text.c_str());
    if (debug) IOwprintf(out, "nklasse %d\n", n);
    if (n < 1) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 0;
    }
    alb::RegisterDb db(ctx, c);
    std::vector<std::string> kinds;
    for (int i = 1; i <= n; ++i) {
        std::string kind;
        def.word3("KLASSE", std::to_string(i).c_str(), true, kind);
        // Empty kinds are kept in the list and skipped again in the second pass.
        kinds.push_back(kind);
        if (kind.empty() || !def.word3(kind.c_str(), "$NPARAMS", false, text)) continue;
        // The tables and columns the definition names must exist before anything is written.
        int rows = std::atoi(text.c_str());
        for (int r = 1; r <= rows; ++r) {
            std::vector<std::string> w = def.rowWords(kind.c_str(), std::to_string(r).c_str(), kMaxWords, false);
            // The names are put into the SQL text unbound, so they have to pass check() first.
            // Checking before begin() also matters because the catalogue query does not get a
            // savepoint as the statements of run() do. Rows with fewer than four words are passed
            // over here and reported by Koord::object.
            if (w.size() >= 4 && !db.check(w[2], {w[3]})) return 1;
        }
    }
    if (!db.begin()) return 1;
    Koord koord(ctx, db, def, debug);
    for (const std::string& kind : kinds) {
        if (kind.empty()) continue;
        // The whole selection is walked once per kind, so the order of the kinds in the definition
        // governs the order of the updates. An object lacking the attribute "oart" is reported
        // again for each kind that is not empty.
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
            std::string value;
            if (!alb::objectAttribute(o, "oart", value, 256)) {
                IOwprintf(out, "Fehler im Objekt %s: Attribut %s fehlt !\n", alb::objectRef(o).c_str(), "oart");
                continue;
            }
            if (SYSstrcasecmp(value.c_str(), kind.c_str()) == 0) koord.object(o, kind);
        }
    }
    if (!db.commit()) {
        SYSmessageEx(ctx, "ALBimport", 22, MSG_WARNING, nullptr, def.path().c_str());
        return 1;
    }
    return 0;
}
