// The address search (kind "GemStrHnr"): municipality, street and house number in the tables of an external
// database. The set-up fills dialog 21 and installs the commands of its lists and button; picking a street
// fills the house-number lists (EXEC GEM_STR_HNR_FILLHNR); the button zooms to the positions found
// (EXEC GEM_STR_HNR_SEARCH).
//
// Every value picked or typed, the location and the arguments of the two actions are bound parameters; the
// tables and columns of the settings are asked of the database before they are used; the configured
// conditions "GemBedingung" and "StrBedingung" stand as the administrator wrote them.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ausk.h"

namespace ausk {
namespace {

// The parameter set to 1 before a run of list fills and back to 0 after it; a return added in
// between must reset it too.
constexpr int kListFill = 527;
constexpr int kMainView = -2;
// A std::string, not a literal, so that it can begin a chain of + with literals.
const std::string kEsc = "\x1b";

// The settings the constructor reads for a search. A key missing here reads as empty in Address,
// so a new setting must be added to this list. "GSHhnrSpalte" and "GSHHnrSpalte" differ in one
// capital and are separate entries.
const char* const kKeys[] = {
    "Database",        "dbAutoconnect",   "Gemeindetabelle",  "GemNameSpalte",     "GemNummerSpalte",
    "GemOrtSpalte",    "GemStandortSpalte", "GemBedingung",   "Strassentabelle",   "StrNameSpalte",
    "StrNummerSpalte", "StrGemSpalte",    "StrBedingung",     "PositionsTabelle",  "PositionsTabelle2",
    "PositionsTabelle3", "GSHgemSpalte",  "GSHstrSpalte",     "GSHhnrSpalte",      "GSHhnrSpalte2",
    "GSHhnrSpalte3",   "GSHHnrSpalte",    "GSHX1spalte",      "GSHY1spalte",       "GSHX2spalte",
    "GSHY2spalte",     "ShowStrNr",       "Feldnamen",        "VisibleFelder",     "Batch",
    "PreBatch",        "Bereich",         "autoLoad"};

// One statement and its bound values.
struct Query {
    std::string sql;
    // One value for each "?" of sql, in the order in which the marks stand in the text. A value
    // may be a field reference such as "%100c%" when the statement goes into a field's command.
    std::vector<std::string> params;
};

// Holds the settings of one search and turns them into SQL and command lines. Table and column
// names are pasted into the statements, since a "?" can stand for a value but not for a name; the
// entry points therefore call namesKnown before they build a statement.
class Address {
  public:
    Address(WorkFile* ctx, const std::string& prefix, const std::string& search) : ctx_(ctx), search_(search) {
        // With the prefix "Auskunft.Planart->" and the search "X", the key "Database" is read from
        // "Auskunft.Planart->Suche.X.Database".
        for (const char* k : kKeys)
            cfg_[k] = ausk_text(ctx, prefix + "Suche." + search + "." + k);
    }
    // The map's operator[] adds an empty entry for an unknown key. References handed out stay
    // valid, because adding to a std::map does not move its entries.
    const std::string& operator[](const char* k) { return cfg_[k]; }
    // A setting that reads as empty counts as not configured; the choice between the table layouts
    // rests on this.
    bool has(const char* k) { return !cfg_[k].empty(); }

    // Whether the database knows the configured tables with the columns used of them.
    bool namesKnown() {
        const std::string& db = cfg_["Database"];
        struct T {
            const char* table;
            std::vector<const char*> columns;
        };
        // The three position tables share the municipality column "GSHgemSpalte", so it is asked
        // of each of them, while each has its own house-number column.
        const T tables[] = {
            {"Gemeindetabelle", {"GemNameSpalte", "GemNummerSpalte", "GemOrtSpalte", "GemStandortSpalte"}},
            {"Strassentabelle", {"StrNameSpalte", "StrNummerSpalte", "StrGemSpalte"}},
            {"PositionsTabelle",
             {"GSHgemSpalte", "GSHstrSpalte", "GSHhnrSpalte", "GSHX1spalte", "GSHY1spalte", "GSHX2spalte",
              "GSHY2spalte"}},
            {"PositionsTabelle2", {"GSHgemSpalte", "GSHhnrSpalte2"}},
            {"PositionsTabelle3", {"GSHgemSpalte", "GSHhnrSpalte3"}}};
        for (const T& t : tables) {
            // A table that is not configured is no error, nor is an empty column setting; the
            // first unknown name ends the check with false.
            if (!has(t.table)) continue;
            std::vector<std::string> cols;
            for (const char* c : t.columns)
                if (has(c)) cols.push_back(cfg_[c]);
            if (!ausk_knownNames(ctx_, db, cfg_[t.table], cols)) return false;
        }
        return true;
    }

    // The municipality numbers of a municipality name.
    std::string gemNumbers() {
        // Holds one "?", for the name. It is used as a subquery, so that lists showing names can
        // select rows that store numbers.
        return "SELECT " + cfg_["GemNummerSpalte"] + " FROM " + cfg_["Gemeindetabelle"] + " WHERE " +
               cfg_["GemNameSpalte"] + " = ?";
    }
    // M(v): the position rows of a municipality.
    std::string positionsOf(const char* column = "GSHgemSpalte") {
        // Either form has exactly one "?", so callers add the municipality once. With a
        // municipality table the value is a name and is translated to its numbers; without one it
        // is compared with the column directly.
        return cfg_[column] + (has("Gemeindetabelle") ? " IN (" + gemNumbers() + ")" : " = ?");
    }
    // The street numbers of a street name (equal, or LIKE when it holds "%"); with a municipality when
    // `withGem` is set.
    std::string streetNumbers(const std::string& street, bool withGem) {
        // Looks for "%" alone, so a caller that accepts "*" has to replace it first: "Haupt%"
        // gives LIKE, "Hauptweg" gives "=".
        std::string op = street.find('%') != std::string::npos ? " LIKE ?" : " = ?";
        std::string s = "SELECT DISTINCT " + cfg_["StrNummerSpalte"] + " FROM " + cfg_["Strassentabelle"] +
                        " WHERE " + cfg_["StrNameSpalte"] + op;
        // Adds a second "?": the values are then the street first and the municipality second.
        if (withGem) s += " AND " + cfg_["StrGemSpalte"] + " IN (" + gemNumbers() + ")";
        return s;
    }

    // Ends with a newline, so it can be run as it is or put in front of other lines of a field's
    // command; empty when there is nothing to connect automatically.
    std::string connectLine() {
        if (!has("dbAutoconnect")) return "";
        return "M_AnyDBconnect " + ausk_quote(cfg_["Database"]) + " " + ausk_quote(cfg_["dbAutoconnect"]) + "\n";
    }
    void connect() {
        std::string l = connectLine();
        if (!l.empty()) ausk_runSequence(ctx_, l);
    }

    // "SQLquery <db> DIALOG 21 <field>" of a query; a list of distinct values comes sorted.
    std::string fill(int field, const Query& q) {
        std::string sql = q.sql;
        const std::string head = "SELECT DISTINCT ";
        // The first " FROM " ends the outer column list, since subqueries come later in the text.
        // "SELECT DISTINCT NAME FROM T" gets " ORDER BY NAME"; a list with a comma or a select
        // without DISTINCT keeps the order the database gives.
        std::size_t from = sql.find(" FROM ");
        if (sql.compare(0, head.size(), head) == 0 && from != std::string::npos) {
            std::string column = sql.substr(head.size(), from - head.size());
            if (column.find(',') == std::string::npos) sql += " ORDER BY " + column;
        }
        std::string line = "SQLquery " + ausk_quote(cfg_["Database"]) + " DIALOG 21 " + std::to_string(field) + " " +
                           ausk_quote(sql);
        // Each value becomes a quoted argument of its own, in the order of the "?" marks. The line
        // has no newline, so that it can also stand inside a "%?(...)" choice.
        for (const std::string& p : q.params)
            line += " " + ausk_quote("PARAM/" + p);
        return line;
    }
    // Runs a list fill now; its row count.
    long runFill(int field, const Query& q) {
        connect();
        std::string line = fill(field, q);
        if (ausk_trace(ctx_)) IOwprintf(DBgetIOpipes(ctx_), "%s\n", line.c_str());
        CommandResult r = SYSdispatchBefehl(ctx_, line.c_str());
        // A text answer is not a row count: it is released and counted as no rows. Otherwise the
        // result itself is the number, which ausk_fillHouseNumbers compares with 1.
        if (CR_isText(r)) {
            CR_free(r);
            return 0;
        }
        return static_cast<long>(r);
    }
    // The rows of a query as the SQL command's text result.
    std::string text(const Query& q, bool noQuote) {
        connect();
        std::string line = "SQLquery " + ausk_quote(cfg_["Database"]) + " " + ausk_quote(q.sql);
        for (const std::string& p : q.params)
            line += " " + ausk_quote("PARAM/" + p);
        // Without this switch the caller has to take quotes off the values itself, as
        // ausk_fillHouseNumbers does.
        if (noQuote) line += " /NOQUOTE";
        CommandResult r = SYSdispatchBefehl(ctx_, line.c_str());
        std::string out;
        // Any answer that is not text leaves out empty, so a caller cannot tell it from a query
        // without rows. The text is copied before the result is freed.
        if (CR_isText(r)) {
            out = CR_text(r);
            CR_free(r);
        }
        return out;
    }

    WorkFile* ctx_;
    std::string search_;
    std::map<std::string, std::string> cfg_;
};

// Empty parts are left out: {"", "a = ?"} gives " WHERE a = ?", and with no part left the result
// is "", so it can be appended to a statement without a test.
std::string where(const std::vector<std::string>& parts) {
    std::string w;
    for (const std::string& p : parts)
        if (!p.empty()) w += (w.empty() ? " WHERE " : " AND ") + p;
    return w;
}

// The brackets keep an OR in a configured condition from mixing with the AND that where() adds. An
// empty condition stays empty, so that where() skips it.
std::string paren(const std::string& condition) {
    return condition.empty() ? "" : "(" + condition + ")";
}

// The searches of "Suchenliste" as a "|" list that begins with the current search.
std::string rotated(std::string list, const std::string& name) {
    // Commas count as separators too. "A,B,C" with the current search "B" becomes "A|B|C" and then
    // "B|C|A": the entries before the current one move to the end.
    for (char& c : list)
        if (c == ',') c = '|';
    // The name must end at a "|" or at the end of the list, so that "Ort" is not taken for
    // "Ortsteil".
    auto startsWith = [&](const std::string& l) {
        return l.compare(0, name.size(), name) == 0 && (l.size() == name.size() || l[name.size()] == '|');
    };
    if (startsWith(list)) return list;
    std::string lowerList = list, lowerName = "|" + name;
    for (char& c : lowerList)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (char& c : lowerName)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A name that is not in the list leaves the order as it is.
    if (lowerList.find(lowerName) == std::string::npos) return list;
    std::size_t cut = list.find("|" + name + "|");
    // The last entry has no "|" after it, so the cut is made at the last bar: "A|B|C" with "C"
    // gives "C|A|B".
    if (cut == std::string::npos) cut = list.rfind('|');
    return list.substr(cut + 1) + "|" + list.substr(0, cut);
}

// Entries "<field> <text>" separated by "|".
std::vector<std::pair<int, std::string>> fieldEntries(const std::string& text) {
    // "100 Ort|101 Weg" gives {100, "Ort"} and {101, "Weg"}. An entry without a blank gets an
    // empty text, and empty entries, as between two bars, are dropped.
    std::vector<std::pair<int, std::string>> out;
    std::size_t pos = 0;
    while (pos <= text.size() && !text.empty()) {
        std::size_t bar = text.find('|', pos);
        std::string e = text.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        std::size_t blank = e.find(' ');
        // Everything after the first blank is the text, so a caption may itself contain blanks.
        if (!e.empty()) out.emplace_back(std::atoi(e.c_str()), blank == std::string::npos ? "" : e.substr(blank + 1));
        if (bar == std::string::npos) break;
        pos = bar + 1;
    }
    return out;
}

std::string prefixOf(WorkFile* ctx, const std::string& search) {
    // A search can take its settings from another place: the reference "X" gives the prefix "X.",
    // to which Address adds "Suche.", the search and the key.
    std::string ref = ausk_text(ctx, "Auskunft.Planart->Suche." + search + ".Reference");
    return ref.empty() ? "Auskunft.Planart->" : ref + ".";
}

// The distinct municipalities of the configured tables, under "GemBedingung" and `extra`.
Query municipalities(Address& a, const std::string& extra, const std::vector<std::string>& params) {
    // Each "?" in extra needs its value in params; the configured condition comes first and is
    // applied whichever table is chosen below.
    std::string condition = where({paren(a["GemBedingung"]), extra});
    if (a.has("Gemeindetabelle"))
        return {"SELECT DISTINCT " + a["GemNameSpalte"] + " FROM " + a["Gemeindetabelle"] + condition, params};
    // Without a municipality table the list shows the values of the municipality column itself,
    // first from the street table, then from the positions. positionsOf() expects the same kind of
    // value back from the list.
    if (a.has("Strassentabelle"))
        return {"SELECT DISTINCT " + a["StrGemSpalte"] + " FROM " + a["Strassentabelle"] + condition, params};
    return {"SELECT DISTINCT " + a["GSHgemSpalte"] + " FROM " + a["PositionsTabelle"] + condition, params};
}

} // namespace

void ausk_setupAddressSearchDialog(WorkFile* ctx, const std::string& prefix, const char* sub,
                                   const std::string& search, const char* location, const std::string& raw) {
    Address a(ctx, prefix, search);
    // Checked before the dialog is made, so unknown names leave neither a dialog nor a changed
    // field behind.
    if (!a.namesKnown()) return;
    // A null location means a first set-up that makes the dialog and waits for its answer. Any
    // other, even an empty one, refills the dialog that is already open.
    bool withLocation = location != nullptr;
    std::string loc = location ? location : "";
    // Stays empty when a location is given; the last block, which calls d->answer(), is then
    // skipped.
    std::unique_ptr<DialogScope> d;
    if (!withLocation) {
        std::string box = ausk_text(ctx, "SYSTEM.Suchbox");
        d = std::make_unique<DialogScope>(ctx, ausk_sameName(box, "MULTI") ? "MakeDialogBox 21 NAME/Dialog2"
                                                                          : "MakeDialogBox 21",
                                          21);
        std::string list = rotated(ausk_text(ctx, raw + "Suchenliste"), search);
        if (SYSstrcasecmp(sub, "PLANART_SUCHE") == 0) ausk_setField(ctx, 21, 90, list);
        ausk_emptyList(ctx, 21, 92);
        ausk_emptyList(ctx, 21, 94);
        for (const auto& [field, caption] : fieldEntries(a["Feldnamen"]))
            ausk_setField(ctx, 21, field, caption);
        // The flag is a number: "101 0" gives field 101 the status 1, "101 1" the status 2.
        for (const auto& [field, flag] : fieldEntries(a["VisibleFelder"]))
            ausk_setFieldStatus(ctx, 21, field, std::atoi(flag.c_str()) != 0 ? 2 : 1);
    }
    // List 92 is not emptied here: when the set-up runs again for a picked location, that list is
    // the one the pick came from.
    for (int f : {94, 100, 101, 102, 103})
        ausk_emptyList(ctx, 21, f);

    // List 100: the streets (or house numbers) of the picked municipality.
    {
        // The lines collected in c are stored as the list's command, so the statements are built
        // now while the "%...c%" references stand for what is picked later. List 101 is emptied
        // first, as its entries belong to the previous municipality.
        std::string c = kEsc + "WindowSoftBreak\n" + kEsc + "c_resetBreak\n" + kEsc + "io_emptyListbox 21 101\n" +
                        a.connectLine();
        // Writes a choice into the command: with an entry picked in list 100 the fill restricted
        // to it runs, otherwise the fill with all values. The condition must hold exactly one "?",
        // as one value, "%c%", is bound.
        auto conditional = [&](int field, const std::string& selectAll, const std::string& condition) {
            Query with{selectAll + " WHERE " + condition, {"%c%"}};
            Query all{selectAll, {}};
            return "%?(filled(100))?(" + a.fill(field, with) + "):(" + a.fill(field, all) + ")%\n";
        };
        // Three layouts: street names from a street table, street values straight from the
        // positions, or no streets at all, in which case the lists show house numbers.
        if (a.has("Strassentabelle")) {
            std::string select = "SELECT DISTINCT " + a["StrNameSpalte"] + " FROM " + a["Strassentabelle"];
            // A street table with a municipality column is restricted by it, through the
            // municipality's numbers if there is a municipality table and by the value itself if
            // not. Without that column, the streets are those that occur in the positions of the
            // municipality.
            std::string condition;
            if (a.has("StrGemSpalte") && a.has("Gemeindetabelle"))
                condition = a["StrGemSpalte"] + " IN (" + a.gemNumbers() + ")";
            else if (a.has("StrGemSpalte"))
                condition = a["StrGemSpalte"] + " = ?";
            else
                condition = a["StrNummerSpalte"] + " IN (SELECT DISTINCT " + a["GSHstrSpalte"] + " FROM " +
                            a["PositionsTabelle"] + " WHERE " + a.positionsOf() + ")";
            c += conditional(101, select, condition);
        } else if (a.has("GSHstrSpalte")) {
            c += kEsc + "io_emptyListbox 21 101\n";
            c += conditional(101, "SELECT DISTINCT " + a["GSHstrSpalte"] + " FROM " + a["PositionsTabelle"],
                             a.positionsOf());
        } else {
            // The lists used here must agree with ausk_addressSearch: list 103 arrives there as f,
            // list 102 as t and list 101 as s, and without a street table s or t is then read as a
            // single house number.
            if (a.has("PositionsTabelle2")) {
                c += kEsc + "io_emptyListbox 21 103\n";
                c += conditional(103, "SELECT DISTINCT " + a["GSHhnrSpalte2"] + " FROM " + a["PositionsTabelle2"],
                                 a.positionsOf());
                c += kEsc + "io_emptyListbox 21 102\n";
                c += conditional(102, "SELECT DISTINCT " + a["GSHhnrSpalte"] + " FROM " + a["PositionsTabelle"],
                                 a.positionsOf());
            }
            if (a.has("PositionsTabelle3")) {
                c += kEsc + "io_emptyListbox 21 101\n";
                c += conditional(101, "SELECT DISTINCT " + a["GSHhnrSpalte3"] + " FROM " + a["PositionsTabelle3"],
                                 a.positionsOf());
            }
        }
        if (ausk_trace(ctx)) IOwprintf(DBgetIOpipes(ctx), "<%s>\n", c.c_str());
        ausk_setFieldCommand(ctx, 21, 100, c);
    }
    // List 94: the municipalities and streets of the picked place.
    if (a.has("Gemeindetabelle") && a.has("GemOrtSpalte")) {
        // "%94c%" names the list explicitly, because the same value also restricts the streets
        // filled into list 101. Both statements select without DISTINCT, so fill() adds no ORDER
        // BY.
        std::string c = kEsc + "io_emptyListbox 21 100\n";
        c += kEsc +
             a.fill(100, {"SELECT " + a["GemNameSpalte"] + " FROM " + a["Gemeindetabelle"] + " WHERE " +
                              a["GemOrtSpalte"] + " = ?",
                          {"%94c%"}}) +
             "\n";
        if (a.has("Strassentabelle")) {
            const std::string &st = a["Strassentabelle"], &gt = a["Gemeindetabelle"], &nr = a["GemNummerSpalte"];
            c += kEsc +
                 a.fill(101, {"SELECT " + st + "." + a["StrNameSpalte"] + " FROM " + st + " INNER JOIN " + gt +
                                  " ON " + st + "." + nr + " = " + gt + "." + nr + " WHERE " + gt + "." +
                                  a["GemOrtSpalte"] + " = ?",
                              {"%94c%"}}) +
                 "\n";
        }
        ausk_setFieldCommand(ctx, 21, 94, c);
    }
    // List 101: the house numbers of the picked street.
    if (!a.has("PositionsTabelle3"))
        ausk_setFieldCommand(ctx, 21, 101,
                             kEsc + "WindowSoftBreak\n" + kEsc + "c_resetBreak\n" + kEsc +
                                 "AuskunftWorkproc EXEC GEM_STR_HNR_FILLHNR " + ausk_quote(search) +
                                 " \"%100c%\" \"%101c%\"\n");
    // Button 104: the search, then the search's batch and the reload; window message 12 (a console sends it
    // by the answer "104 #MSG 12") toggles whether the dialog stays open after a hit: the mode in field
    // 1001, the button's help and its label. The button leaves closing to this command (XX_KEEPOPEN).
    {
        auto helpText = [](int number) {
            char* t = SYSmessageString("Dialog2Help_21", number, 0);
            // The text is copied before it is freed, and a missing message becomes an empty help
            // text.
            std::string h = t ? t : "";
            Free(t);
            // The help stands inside one command line, where a newline would end the command:
            // those at the end are removed, those inside become blanks.
            while (!h.empty() && (h.back() == '\n' || h.back() == '\r'))
                h.pop_back();
            for (char& c : h)
                if (c == '\n' || c == '\r') c = ' ';
            return h;
        };
        // The first branch is for a mode other than OPEN and switches to it; the else branch goes
        // back to CLOSE. Field 1001 keeps the mode between clicks, and the run part reads it after
        // a hit.
        std::string toggle = "c_if \"s_compare \"\"%1001c%\"\" OPEN\"\n"
                             "io_setDialogField 21 1001 OPEN\n"
                             "io_setDialogField 21 104 " +
                             ausk_quote(helpText(201)) +
                             " /CHANGEHELP\n"
                             "io_setDialogField 21 104 \"Dialog geöffnet lassen\"\n"
                             "c_else\n"
                             "io_setDialogField 21 1001 CLOSE\n"
                             "io_setDialogField 21 104 " +
                             ausk_quote(helpText(202)) +
                             " /CHANGEHELP\n"
                             "io_setDialogField 21 104 \"Dialog schließen\"\n"
                             "c_endIf\n";
        // The words of the condition stand inside its quoted text: their quotes are doubled.
        std::string name = search;
        // The name stands two quoting levels deep, and each level doubles a quote: one quote
        // becomes two and then four.
        ausk_replaceAll(name, "\"", "\"\"\"\"");
        // The condition is run as a command line: a search without a hit answers non-zero (true), so the
        // hit lines stand in the else branch.
        std::string run = "c_if \"AuskunftWorkproc EXEC GEM_STR_HNR_SEARCH \"\"" + name +
                          "\"\" \"\"%100c%\"\" \"\"%101c%\"\" \"\"%103c%\"\" \"\"%102c%\"\" \"\"%110c%\"\"\"\n";
        run += "c_else\n";
        run += a["Batch"] + " \n";
        // The setting "autoLoad" decides how the data is loaded after the batch: non-zero takes
        // AktualisiereEin, zero or no value the RELOAD of the work procedure.
        run += ausk_long(ctx, prefix + "Suche." + search + ".autoLoad", 0) ? "AktualisiereEin\n"
                                                                           : "AuskunftWorkproc RELOAD\n";
        run += "SetFullRange /overview\n";
        // What was picked is kept in parameters after a hit. "vonHnr" comes from list 103 and
        // "bisHnr" from list 102, the same lower and upper ends that the search uses.
        run += "InitializeParameter Auskunft.Variablen.Ort \"%100c%\"\n";
        run += "InitializeParameter Auskunft.Variablen.Strasse \"%101c%\"\n";
        run += "InitializeParameter Auskunft.Variablen.vonHnr \"%103c%\"\n";
        run += "InitializeParameter Auskunft.Variablen.bisHnr \"%102c%\"\n";
        run += "InitializeParameter Auskunft.Variablen.Objekt\n";
        run += "InitializeParameter Auskunft.Variablen.Bereich \"%110c%\"\n";
        // Closes the dialog unless the mode is OPEN. The first c_endIf ends this condition, the
        // second the one around the search, so both are needed.
        run += "c_if \"s_compare \"\"%1001c%\"\" OPEN\"\n" + kEsc + "WindowCloseMenue 21\nc_endIf\nc_endIf\n";
        ausk_setFieldCommand(ctx, 21, 104, "%?(message(12))?(" + toggle + "):(" + run + ")%");
    }
    // List 92: the set-up again for the picked location.
    ausk_setFieldCommand(ctx, 21, 92,
                         kEsc + "AuskunftWorkproc EXEC planart_suche_standort " + ausk_quote(search) +
                             " Auskunft.Planart-> \"%c%\"\n");
    // The button passes field 110 to the search as its last argument, so the configured "Bereich"
    // is the margin unless the field is changed.
    ausk_setField(ctx, 21, 110, a["Bereich"]);
    DBsetParameterValueLong(ctx, kListFill, 1, 2);
    // The locations are listed on the first set-up only; a later run with a location leaves list
    // 92 as it is.
    bool standort = a.has("Gemeindetabelle") && a.has("GemStandortSpalte");
    if (!withLocation && standort)
        a.runFill(92, {"SELECT DISTINCT " + a["GemStandortSpalte"] + " FROM " + a["Gemeindetabelle"] +
                           where({paren(a["GemBedingung"])}),
                       {}});
    // The condition and its value are set together or not at all, which keeps the "?" marks and
    // params in step in the fills below.
    std::string locationCondition;
    std::vector<std::string> params;
    if (withLocation && a.has("GemStandortSpalte")) {
        locationCondition = a["GemStandortSpalte"] + " = ?";
        params.push_back(loc);
    }
    a.runFill(100, municipalities(a, locationCondition, params));
    if (a.has("Gemeindetabelle") && a.has("GemOrtSpalte"))
        a.runFill(94, {"SELECT DISTINCT " + a["GemOrtSpalte"] + " FROM " + a["Gemeindetabelle"] +
                           where({paren(a["GemBedingung"]), locationCondition}),
                       params});
    // Shows the streets before a municipality is picked. With "PositionsTabelle3" list 101 holds
    // house numbers, so it is not filled with streets.
    if (!a.has("PositionsTabelle3") && ausk_long(ctx, prefix + "Suche." + search + ".ShowStrNr", 0) != 0) {
        if (a.has("Strassentabelle"))
            a.runFill(101, {"SELECT DISTINCT " + a["StrNameSpalte"] + " FROM " + a["Strassentabelle"] +
                                where({paren(a["StrBedingung"]), locationCondition}),
                            params});
        else
            a.runFill(101, {"SELECT DISTINCT " + a["GSHstrSpalte"] + " FROM " + a["PositionsTabelle"] +
                                where({paren(a["StrBedingung"]), locationCondition}),
                            params});
    }
    // Switched back before the dialog is answered, so the fills started from the dialog run
    // without it unless they set it themselves.
    DBsetParameterValueLong(ctx, kListFill, 0, 2);
    if (!withLocation) {
        // "PreBatch" runs when the lists are filled but before the dialog waits, so its commands
        // can still change the fields.
        ausk_runSequence(ctx, a["PreBatch"]);
        d->answer();
    }
}

CommandResult ausk_fillHouseNumbers(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    // The order is that of the command installed on list 101: the search, the entry of list 100
    // and the entry of list 101. All three arguments must be present; the last two may be empty.
    std::string search = argv[2], gem = argv[3], street = argv[4];
    Address a(ctx, prefixOf(ctx, search), search);
    if (!a.namesKnown()) return 0;
    if (gem.empty()) ausk_setField(ctx, 21, 111, "");
    DBsetParameterValueLong(ctx, kListFill, 1, 2);
    // No street picked: the municipalities are listed again in full, without a location, and the
    // house-number lists are not filled. This path returns early and so resets kListFill itself.
    if (street.empty()) {
        ausk_emptyList(ctx, 21, 100);
        ausk_setField(ctx, 21, 111, "");
        ausk_runSequence(ctx, "c_resetBreak\n");
        a.runFill(100, municipalities(a, "", {}));
        DBsetParameterValueLong(ctx, kListFill, 0, 2);
        return 0;
    }
    // A street without a municipality narrows list 100 to the municipalities in which the street
    // has positions. If that is exactly one, it counts as picked and the house numbers follow at
    // once; with several or none, gem stays empty.
    if (gem.empty()) {
        // The municipalities of the street's positions.
        std::string rows = a.has("Strassentabelle")
                               ? a["GSHstrSpalte"] + " IN (" + a.streetNumbers(street, false) + ")"
                               : a["GSHstrSpalte"] + " = ?";
        std::string positions = "SELECT DISTINCT " + a["GSHgemSpalte"] + " FROM " + a["PositionsTabelle"] +
                                " WHERE " + rows;
        // With a municipality table the numbers found in the positions are turned into names. The
        // one "?" is the street in both forms, so the values are the same.
        Query q = a.has("Gemeindetabelle")
                      ? Query{"SELECT " + a["GemNameSpalte"] + " FROM " + a["Gemeindetabelle"] + " WHERE " +
                                  a["GemNummerSpalte"] + " IN (" + positions + ")",
                              {street}}
                      : Query{positions, {street}};
        ausk_setField(ctx, 21, 111, "");
        ausk_emptyList(ctx, 21, 100);
        if (a.runFill(100, q) == 1) {
            // The fill only told the number of rows, so the query runs again for the value. It
            // comes with quotes, and one at each end is removed, because gem is bound as a value
            // afterwards.
            gem = a.text(q, false);
            if (!gem.empty() && gem.front() == '"') gem.erase(0, 1);
            if (!gem.empty() && gem.back() == '"') gem.pop_back();
        } else {
            gem.clear();
        }
    }
    if (a.has("GSHHnrSpalte")) {
        // Emptied even when no municipality is known, so that the numbers of the street picked
        // before do not remain.
        ausk_emptyList(ctx, 21, 102);
        ausk_emptyList(ctx, 21, 103);
        if (!gem.empty()) {
            // Has to come before op is chosen and before streetNumbers() is called, since both
            // look for "%" to decide on LIKE.
            ausk_replaceAll(street, "*", "%");
            std::vector<std::string> params;
            std::string condition;
            std::string op = street.find('%') != std::string::npos ? " LIKE ?" : " = ?";
            // The values follow the "?" marks from left to right. With a street table, a
            // municipality table and "GSHgemSpalte" there are three: the street, the municipality
            // inside the street subquery, and the municipality again for the positions.
            if (a.has("Strassentabelle")) {
                bool withGem = a.has("Gemeindetabelle") && a.has("GSHgemSpalte");
                condition = a["GSHstrSpalte"] + " IN (" + a.streetNumbers(street, withGem) + ")";
                params.push_back(street);
                if (withGem) params.push_back(gem);
            } else {
                condition = a["GSHstrSpalte"] + op;
                params.push_back(street);
            }
            if (a.has("GSHgemSpalte")) {
                condition += " AND " + a.positionsOf();
                params.push_back(gem);
            }
            Query q{"SELECT DISTINCT " + a["GSHHnrSpalte"] + " FROM " + a["PositionsTabelle"] + " WHERE " + condition,
                    params};
            ausk_runSequence(ctx, "c_resetBreak\n");
            // Both ends of the house-number range offer the same numbers, so one query serves
            // lists 102 and 103.
            a.runFill(102, q);
            a.runFill(103, q);
        }
    }
    DBsetParameterValueLong(ctx, kListFill, 0, 2);
    return 0;
}

CommandResult ausk_addressSearch(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    // Filled from the button's command in the order 100, 101, 103, 102, 110: m is the
    // municipality, s the street, f the lower and t the upper house number, and the last the
    // margin. The answer 1 means no hit and 0 a hit, which the button's condition relies on.
    std::string search = argv[2], m = argv[3], s = argv[4], f = argv[5], t = argv[6];
    // An empty or non-numeric margin gives 0.
    double margin = std::strtod(argv[7], nullptr);
    Address a(ctx, prefixOf(ctx, search), search);
    if (!a.namesKnown()) return 1;
    // With a second pair of columns a row describes two points, and both go into the extent.
    bool second = a.has("GSHX2spalte");
    std::string columns = a["GSHX1spalte"] + ", " + a["GSHY1spalte"];
    if (second) columns += ", " + a["GSHX2spalte"] + ", " + a["GSHY2spalte"];
    // Without a street table, lists 101 and 102 may hold house numbers of their own. A pick there
    // becomes f, and s or t is cleared so that it is not used as a street or an upper limit as
    // well. With "PositionsTabelle2" alone, t = "12" ends as f = "12" and the search asks for
    // equality.
    if (!a.has("Strassentabelle")) {
        if (a.has("PositionsTabelle3") && !s.empty())
            f = s;
        else if (a.has("PositionsTabelle2") && !t.empty())
            f = t;
        if (a.has("PositionsTabelle3")) s.clear();
        if (a.has("PositionsTabelle2")) t.clear();
    }
    std::vector<std::string> parts, params;
    const std::string& hnr = a["GSHhnrSpalte"];
    // A lower number alone asks for equality, an upper number alone for everything up to it, and
    // both for the range. With f = "3" and t = "9" the conditions are "<= ?" and then ">= ?", so
    // the values are added as "9", "3".
    if (!t.empty()) {
        parts.push_back(hnr + " <= ?");
        params.push_back(t);
    }
    if (!f.empty() && t.empty()) {
        parts.push_back(hnr + " = ?");
        params.push_back(f);
    }
    if (!f.empty() && !t.empty()) {
        parts.push_back(hnr + " >= ?");
        params.push_back(f);
    }
    if (!s.empty()) {
        // "*" is accepted as a wildcard; replacing it first makes both branches below choose LIKE.
        ausk_replaceAll(s, "*", "%");
        if (a.has("Strassentabelle")) {
            bool withGem = a.has("Gemeindetabelle");
            parts.push_back(a["GSHstrSpalte"] + " IN (" + a.streetNumbers(s, withGem) + ")");
            params.push_back(s);
            if (withGem) params.push_back(m);
        } else {
            parts.push_back(a["GSHstrSpalte"] + (s.find('%') != std::string::npos ? " LIKE ?" : " = ?"));
            params.push_back(s);
        }
    }
    // Comes last, so its value is the last one added. With a street and a municipality table, m is
    // bound twice: in the street subquery and here.
    if (!m.empty() && a.has("GSHgemSpalte")) {
        parts.push_back(a.positionsOf());
        params.push_back(m);
    }
    // Nothing to search for, or nothing found, is no hit: the button's batch, reload and zoom do not run.
    if (parts.empty()) {
        SYSmessageEx(ctx, "Auskunft", 2, MSG_WARNING, nullptr, "Suche");
        return 1;
    }
    // House numbers compare as the texts they are stored as.
    std::string rows = a.text({"SELECT DISTINCT " + columns + " FROM " + a["PositionsTabelle"] + where(parts), params},
                              true);
    bool trace = ausk_trace(ctx);
    if (trace) IOwprintf(DBgetIOpipes(ctx), "%s\n", rows.c_str());
    // text() also returns "" when the command gave no text, so that case ends as no hit too.
    if (rows.empty()) {
        SYSmessageEx(ctx, "Auskunft", 2, MSG_WARNING, nullptr, "Suche");
        return 1;
    }
    // Starting with the limits reversed lets the first point set all four values without a special
    // case.
    double x0 = DBL_MAX, y0 = DBL_MAX, x1 = -DBL_MAX, y1 = -DBL_MAX;
    bool any = false;
    std::size_t pos = 0;
    while (pos <= rows.size()) {
        std::size_t nl = rows.find('\n', pos);
        std::string line = rows.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // Moving past the end stops the loop after a last line without a newline. A newline at the
        // very end yields one more, empty line, which is skipped for lack of numbers.
        pos = nl == std::string::npos ? rows.size() + 1 : nl + 1;
        if (trace) IOwprintf(DBgetIOpipes(ctx), "<%s>\n", line.c_str());
        // The numbers of the line in order; a sign belongs to its number.
        std::vector<double> v;
        const char* p = line.c_str();
        // At most four numbers are read; whatever stands between them is skipped. "12.5 -3" gives
        // 12.5 and -3, as the sign is followed by a digit.
        while (*p && v.size() < 4) {
            while (*p && !std::isdigit(static_cast<unsigned char>(*p)) &&
                   !((*p == '-' || *p == '+' || *p == '.') && std::isdigit(static_cast<unsigned char>(p[1]))))
                ++p;
            if (!*p) break;
            char* end = nullptr;
            double d = std::strtod(p, &end);
            // Without progress the loop would read the same place for ever.
            if (end == p) break;
            v.push_back(d);
            p = end;
        }
        // A row without a full coordinate pair, for example with empty columns, does not touch the
        // extent and does not count as a hit.
        if (v.size() < 2) continue;
        auto widen = [&](double x, double y) {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        };
        widen(v[0], v[1]);
        // The second point needs both of its numbers; with three, the row counts as a single
        // point.
        if (v.size() >= 4) widen(v[2], v[3]);
        any = true;
    }
    // Rows came back, but none held a coordinate pair: reported like a search that found nothing,
    // so the view is not moved.
    if (!any) {
        SYSmessageEx(ctx, "Auskunft", 2, MSG_WARNING, nullptr, "Suche");
        return 1;
    }
    // The margin is added on each side: x from 1000 to 1200 with a margin of 50 becomes 950 to
    // 1250.
    x0 -= margin;
    y0 -= margin;
    x1 += margin;
    y1 += margin;
    if (trace) IOwprintf(DBgetIOpipes(ctx), "%f %f %f %f %f\n", x1, y1, x0, y0, margin);
    // Half the width and half the height are passed here, the centre in the next call: for x from
    // 950 to 1250 these are 150 and 1100.
    DBzoomAbsolut(ctx, (x1 - x0) / 2, (y1 - y0) / 2, kMainView);
    DBmoveAbsolut(ctx, (x0 + x1) / 2, (y0 + y1) / 2, kMainView);
    return 0;
}

} // namespace ausk
