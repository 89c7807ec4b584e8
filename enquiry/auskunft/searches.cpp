// EXEC PLANART_SUCHE: opens a search of a plan type. Each kind ("Art") has its dialog: objects by value in the
// work file or an external database (22), plans by categories, from a list or of one layer (50), the address
// search (21, address.cpp), or a dialog of the configuration. The action fills the dialog's lists by queries
// and installs on its fields the command texts that run when the user picks a value or presses the button.
//
// In the installed texts a picked or typed value is a bound parameter of its query ("PARAM/%101c%"); table and
// column names are the configuration's and are asked of the database before they are used; the configured
// condition "Bedingung" is the administrator's and stands as it is.
#include <cstdlib>
#include <string>
#include <vector>

#include "ausk.h"

namespace ausk {
namespace {

// Number of the parameter that is 1 while a value list is being filled and is put back to 0
// straight afterwards.
constexpr int kListFill = 527;
const std::string kEsc = "\x1b";

// Every line of a text marked as generated.
std::string generated(const std::string& text) {
    // Each line gets an escape character in front and loses a trailing carriage return, so
    // "a\r\nb" becomes two escaped lines, both ended by a line feed. Empty text stays empty, and a
    // final line feed adds no extra line.
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += kEsc + line + "\n";
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    return out;
}

std::string where(const std::string& condition, const std::string& more = "") {
    if (condition.empty() && more.empty()) return "";
    if (condition.empty()) return " WHERE " + more;
    if (more.empty()) return " WHERE " + condition;
    // The brackets keep an OR inside the configured condition from bypassing the other test: "A =
    // ?" with "B = 1 OR C = 2" gives "WHERE A = ? AND (B = 1 OR C = 2)".
    return " WHERE " + more + " AND (" + condition + ")";
}

// A "SQLquery <db> DIALOG <dialog> <field>" line of a statement and its bound values.
std::string fillCommand(const std::string& db, int dialog, int field, const std::string& statement,
                        const std::vector<std::string>& params = {}) {
    std::string line = "SQLquery " + ausk_quote(db) + " DIALOG " + std::to_string(dialog) + " " +
                       std::to_string(field) + " " + ausk_quote(statement);
    // Values are bound by position, so params must follow the order of the question marks in the
    // statement.
    for (const std::string& p : params)
        line += " " + ausk_quote("PARAM/" + p);
    return line;
}

// Runs a fill at once while the dialog is being set up; commands installed on fields use the same
// text from fillCommand but run later. With listFill the switch surrounds the dispatch, so no
// return may be added between setting and resetting it.
void runFill(WorkFile* ctx, const std::string& line, bool listFill) {
    if (ausk_trace(ctx)) IOwprintf(DBgetIOpipes(ctx), "%s\n", line.c_str());
    if (listFill) DBsetParameterValueLong(ctx, kListFill, 1, 2);
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    if (CR_isText(r)) CR_free(r);
    if (listFill) DBsetParameterValueLong(ctx, kListFill, 0, 2);
}

// Gives access to one search's configuration. key reads below prefix, which a Reference may have
// redirected; rawKey first reads below raw, the place the search was called from, and falls back
// to key when that is empty. A search can thus share a referenced definition and still override
// single values.
struct Search {
    WorkFile* ctx;
    std::string name, prefix, raw;
    std::string key(const std::string& k) const { return ausk_text(ctx, prefix + "Suche." + name + "." + k); }
    std::string rawKey(const std::string& k) const {
        std::string v = ausk_text(ctx, raw + "Suche." + name + "." + k);
        return v.empty() ? key(k) : v;
    }
};

const char* kClearPlace = "InitializeParameter Auskunft.Variablen.Ort\n";
const char* kClearStreet = "InitializeParameter Auskunft.Variablen.Strasse\n";

// Without a Database the search runs in the work file: Tabelle is then a key list and ObjektSpalte
// an attribute name, and the button calls ausk_objectGroup. With a Database both are SQL names,
// and the button sets the window from four coordinate columns.
void objectSearch(const Search& s) {
    WorkFile* ctx = s.ctx;
    DialogScope d(ctx, "MakeDialogBox 22 " + ausk_quote(" Suche " + s.name), 22);
    std::string column = s.key("ObjektSpalte"), table = s.key("Tabelle"), db = s.key("Database"),
                condition = s.key("Bedingung"), batch = s.key("Batch");
    std::string command;
    if (db.empty()) {
        std::string mark = s.key("mark");
        // Arrives as the mode of ausk_objectGroup: 1 opens a single match, 2 highlights it.
        if (mark.empty()) mark = "1";
        // The same switch as in runFill, set by hand because ausk_fillKeyListbox dispatches its
        // command itself.
        DBsetParameterValueLong(ctx, kListFill, 1, 2);
        ausk_fillKeyListbox(ctx, table, column);
        DBsetParameterValueLong(ctx, kListFill, 0, 2);
        command = "AuskunftWorkproc EXEC OBJEKTGRUPPE_INTERN " + ausk_quote(table) + " " + ausk_quote(column) +
                  " \"%101c%\" \"%105c%\" " + ausk_quote(mark) + "\n";
        if (!batch.empty()) command += generated(batch);
        command += kClearPlace;
        command += kClearStreet;
        command += "InitializeParameter Auskunft.Variablen.Objekt \"%101c%\"\n";
        command += "InitializeParameter Auskunft.Variablen.Bereich %105c%\n";
        // Bereich is only the initial border; the command reads field 105 when it runs, so the
        // user's entry counts.
        ausk_setField(ctx, 22, 105, s.key("Bereich"));
    } else {
        std::string x1 = s.key("X1Spalte"), y1 = s.key("Y1Spalte"), x2 = s.key("X2Spalte"), y2 = s.key("Y2Spalte");
        // All five names must be configured, since an empty one fails the check. In that case
        // command stays empty and the list unfilled, but the dialog is still shown.
        if (ausk_knownNames(ctx, db, table, {column, x1, y1, x2, y2})) {
            runFill(ctx,
                    fillCommand(db, 22, 101,
                                "SELECT DISTINCT " + column + " FROM " + table + where(condition) + " ORDER BY " +
                                    column),
                    true);
            long autoLoad = ausk_long(ctx, s.prefix + "Suche." + s.name + ".autoLoad", 0);
            ausk_setField(ctx, 22, 105, s.key("Bereich"));
            // The four coordinates, split into words, are SetWindow's arguments, followed by the border: the
            // values of the database are never read as a command line.
            command = "SetWindow s_splitargs(SQLquery(" + ausk_quote(db) + " " +
                      ausk_quote("SELECT " + x1 + ", " + y1 + ", " + x2 + ", " + y2 + " FROM " + table + " WHERE " +
                                 column + " = ?") +
                      " \"PARAM/%101c%\" /NOQUOTE)) m_add(%105c% 0)\n";
            if (!batch.empty()) command += batch + "\n";
            command += autoLoad ? "AktualisiereEin\n" : "AuskunftWorkproc RELOAD\n";
            command += kClearPlace;
            command += kClearStreet;
            command += "InitializeParameter Auskunft.Variablen.Objekt \"%101c%\"\n";
            command += "InitializeParameter Auskunft.Variablen.Bereich %105c%\n";
        }
    }
    // Field 104 gets a command only if one was built.
    if (!command.empty()) ausk_setFieldCommand(ctx, 22, 104, command);
    // PreBatch runs after the lists and commands are in place and before the dialog is answered,
    // so it sees the finished dialog and can still change it.
    ausk_runSequence(ctx, s.key("PreBatch"));
    d.answer();
}

// Groups have categories and a check after loading, and load with mode 0; Lists load with mode 1;
// Plans load from the directories named in Layer.
enum class PlanKind { Groups, Lists, Plans };

// Fills dialog 50 and puts together the script of its button, field 104. Category lists narrow the
// plan list in field 101, and the script reads the entry picked there. Only Groups use categories,
// so for the other kinds cat1 and cat2 stay empty and those blocks drop out.
void planSearch(const Search& s, PlanKind kind) {
    WorkFile* ctx = s.ctx;
    long noSort = ausk_long(ctx, s.prefix + "Suche." + s.name + ".noSort", 0);
    DialogScope d(ctx, (noSort & 1) ? "MakeDialogBox 50 NAME/DialogNoSort" : "MakeDialogBox 50", 50);
    if (kind == PlanKind::Groups) {
        // Hands the name and the unredirected prefix to dialog 229, so that it can find this
        // search again from where it was called.
        std::string block = "Begin\n" + kEsc +
                            "  DialogSettings SAVE Dialog 229 POS s_concat(m_add(%px% 300) :%py%)\n"
                            "Declare suche praefix\n"
                            "Value suche " +
                            ausk_quote(s.name) + "\nValue praefix " + ausk_quote(s.raw) + "\n" + kEsc +
                            "MakeDialogBox 229\nEnd\n";
        ausk_setFieldCommand(ctx, 50, 120, block);
        ausk_setFieldStatus(ctx, 50, 103, 2);
        std::string prepare = s.key("prepareCMD");
        if (!prepare.empty()) ausk_runSequence(ctx, prepare);
    }
    // Emptied before the names are checked, so a failed check shows an empty list.
    ausk_emptyList(ctx, 50, 101);
    std::string column = s.key("ObjektSpalte"), table = s.key("Tabelle"), db = s.key("Database"),
                condition = s.key("Bedingung"), batch = s.key("Batch");
    std::string layer = kind == PlanKind::Plans ? s.key("Layer") : "";
    std::string cat1, cat2, postBatch;
    if (kind == PlanKind::Groups) {
        cat1 = s.rawKey("Kategorie1");
        cat2 = s.rawKey("Kategorie2");
        postBatch = s.rawKey("PostBatch");
    }
    std::vector<std::string> columns = {column};
    // Categories are optional and join the check only when set, because an empty name would make
    // it fail.
    if (!cat1.empty()) columns.push_back(cat1);
    if (!cat2.empty()) columns.push_back(cat2);
    // The dialog is still answered, but the button has no command and PreBatch does not run.
    if (!ausk_knownNames(ctx, db, table, columns)) {
        d.answer();
        return;
    }
    // Selects and sorts by the same column. The configured condition is added to each list, so
    // narrowing by category never widens beyond it.
    auto distinct = [&](const std::string& c, const std::string& more) {
        return "SELECT DISTINCT " + c + " FROM " + table + where(condition, more) + " ORDER BY " + c;
    };
    if (!cat1.empty()) {
        ausk_runSequence(ctx, "DialogStatus hide 50 107\nDialogStatus show 50 122\n");
        runFill(ctx, fillCommand(db, 50, 122, distinct(cat1, "")), false);
        // Picking a first category makes the contents of both dependent lists stale, so they are
        // emptied before they are refilled with the rows of that category.
        std::string c = "Begin\nio_emptyListbox 50 101\nio_emptyListbox 50 123\n";
        if (!cat2.empty()) c += fillCommand(db, 50, 123, distinct(cat2, cat1 + " = ?"), {"%122c%"}) + "\n";
        c += fillCommand(db, 50, 101, distinct(column, cat1 + " = ?"), {"%122c%"}) + "\nEnd\n";
        ausk_setFieldCommand(ctx, 50, 122, c);
    }
    if (!cat2.empty()) {
        ausk_runSequence(ctx, "DialogStatus show 50 123\n");
        runFill(ctx, fillCommand(db, 50, 123, distinct(cat2, "")), false);
        // The second category comes first in the statement, so %123c% must come before %122c%.
        std::string both = fillCommand(db, 50, 101, distinct(column, cat2 + " = ? AND " + cat1 + " = ?"),
                                       {"%123c%", "%122c%"});
        std::string one = fillCommand(db, 50, 101, distinct(column, cat2 + " = ?"), {"%123c%"});
        std::string c = "Begin\nio_emptyListbox 50 101\n";
        // With both categories configured the choice is made when the user picks: if field 122 is
        // filled both conditions apply, otherwise only the second. Without a first category the
        // text in both has no column name for it and is not used.
        c += cat1.empty() ? one : "%?(filled(122))?(" + both + "):(" + one + ")%";
        c += "\nEnd\n";
        ausk_setFieldCommand(ctx, 50, 123, c);
    }
    // The plan list starts with all plans that meet the condition, before any category is picked.
    runFill(ctx, fillCommand(db, 50, 101, distinct(column, "")), true);

    std::string pattern = s.key("Muster"), praefix = s.key("Praefix");
    // The whole script sits inside this test, whose c_else at the end reports that no plan was
    // given. Every c_if and Begin added below must be closed again in the same order.
    std::string b = kEsc + "c_if \"m_gt s_strlen(\"\"%101c%\"\") 0\"\n";
    b += "c_if \"m_eq %102c% 1\"\nNew\n\nj\nc_endIf\n";
    if (kind == PlanKind::Groups)
        b += "Begin\nDeclare planCount\nValue planCount m_add(DBquery( '1' from all plan /NOQ))\n";
    std::string loads;
    // The two builders differ in where the directories come from: here from the Layer setting,
    // below from the switched-on layers.
    if (kind == PlanKind::Plans)
        ausk_planLoadScript(loads, ctx, pattern, db, praefix, table, column, layer, "PV");
    else
        ausk_planGroupLoadScript(loads, ctx, pattern, db, praefix, table, column, kind == PlanKind::Groups ? 0 : 1);
    b += loads;
    b += "WDB\nSetFullRange /overview\n";
    if (kind == PlanKind::Groups) b += "%?(checked(103))?(AktualisiereEin):(AktualisiereAus)%\n";
    if (!batch.empty()) b += generated(batch);
    b += "AuskunftWorkproc RESELECT\n";
    // The picked plan is recorded as the place, and street, object and range are reset so that
    // nothing is left from an earlier search.
    b += "InitializeParameter Auskunft.Variablen.Ort \"%101c%\"\n";
    b += kClearStreet;
    b += "InitializeParameter Auskunft.Variablen.Objekt\nInitializeParameter Auskunft.Variablen.Bereich\n";
    if (kind == PlanKind::Groups) {
        // With 12 plans before and 12 after, nothing was loaded and the message appears; with 15
        // after, PostBatch runs instead.
        b += "c_if \"m_le(m_add(DBquery( '1' from all plan /NOQ)) Value(planCount))\"\n";
        b += "Echo Message(Auskunft_LoadNoData 1 /RETURN)\nc_else\n";
        if (!postBatch.empty()) b += postBatch + "\n";
        // Closes the count test and the Begin block in which planCount was declared.
        b += "c_endIf\nEnd\n";
    }
    b += kEsc + "WindowCloseMenue 50\n";
    b += "c_else\nEcho /w Kein Plan angegeben\nc_endIf\n";
    if (ausk_trace(ctx)) IOwprintf(DBgetIOpipes(ctx), "%s", b.c_str());
    ausk_setFieldCommand(ctx, 50, 104, b);
    ausk_runSequence(ctx, s.key("PreBatch"));
    d.answer();
}

} // namespace

// Settles where the configuration is read from, then chooses the dialog by Art. An unknown kind
// opens nothing and still returns 0.
CommandResult ausk_search(int argc, char** argv, WorkFile* ctx) {
    Search s{ctx, argv[2], "Auskunft.Planart->", ""};
    const char* sub = argv[1];
    bool standort = SYSstrcasecmp(sub, "PLANART_SUCHE_STANDORT") == 0;
    // The last argument is handed on to the address search, so it must come after the name and
    // prefix at argv[2] and argv[3].
    if (standort && argc < 5) return 0;
    if (argc > 3 && argv[3][0]) s.prefix = argv[3];
    // Must be copied before Reference replaces prefix; otherwise rawKey could no longer read the
    // search's own settings. Reference replaces only the prefix, and the search name stays the
    // same.
    s.raw = s.prefix;
    std::string reference = ausk_text(ctx, s.prefix + "Suche." + s.name + ".Reference");
    if (!reference.empty()) s.prefix = reference + ".";
    std::string kind = s.key("Art");
    if (ausk_sameName(kind, "ObjektEinfach")) {
        objectSearch(s);
    } else if (ausk_sameName(kind, "Plangruppen")) {
        planSearch(s, PlanKind::Groups);
    } else if (ausk_sameName(kind, "Planlisten")) {
        planSearch(s, PlanKind::Lists);
    } else if (ausk_sameName(kind, "Plaene")) {
        planSearch(s, PlanKind::Plans);
    } else if (ausk_sameName(kind, "GemStrHnr")) {
        ausk_setupAddressSearchDialog(ctx, s.prefix, sub, s.name, standort ? argv[argc - 1] : nullptr, s.raw);
    } else if (ausk_sameName(kind, "Dialog")) {
        // The configured dialog is a number of the dialog store; nothing else may run.
        std::string number = s.key("Dialog");
        // Emptiness needs its own test, because find_first_not_of finds nothing to object to in an
        // empty string.
        if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
            SYSmessageEx(ctx, "AuskunftWorkproc", 6, MSG_ERROR, nullptr, number.c_str());
            return 0;
        }
        CommandResult r = SYSdispatchBefehl(ctx, ("MakeDialogBox " + number).c_str());
        if (CR_isText(r)) CR_free(r);
    }
    return 0;
}

} // namespace ausk
