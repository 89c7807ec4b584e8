// The command scripts the searches install, and the object groups they zoom to: the load scripts that load
// the plans an external query names into every switched-on layer, the key list of the object search dialog,
// and EXEC OBJEKTGRUPPE_INTERN, which zooms to the objects of a key list whose attribute has a value.
//
// Values typed or picked in a dialog reach a query only as bound parameters ("PARAM/%101c%"); table and column
// names of the configuration only after the database behind the connection has been asked whether it knows
// them (ausk_knownNames).
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdlib>
#include <string>
#include <vector>

#include "ausk.h"

namespace ausk {
namespace {

// The zoom and the move in ausk_objectGroup both take this view number, so they must keep acting
// on the same view.
constexpr int kMainView = -2;

// Accepts a letter or underscore followed by letters, digits, underscores and dots, up to 128
// characters. So "owner.table" passes, while an empty name or one with a blank, quote or bracket
// does not. Names need this because SQL binds only values; a table or column name has to be pasted
// into the statement text.
bool plainName(const std::string& name) {
    if (name.empty() || name.size() > 128) return false;
    // The cast is needed: std::isalpha is undefined for negative arguments, which umlaut bytes
    // would be where char is signed.
    if (!std::isalpha(static_cast<unsigned char>(name[0])) && name[0] != '_') return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_' && c != '.') return false;
    return true;
}

// The layer properties a load script reads.
struct LoadLayer {
    std::string directories, parameters, format;
    // A bit field: bit 1 writes /RO and bit 2 writes /NOCHANGE, so 3 writes both and 0 neither.
    long readOnly = 0;
    // Set for layers that come from the other active plan types; their Load goes without /SILENT
    // and /AUTOFILTER.
    bool further = false;
};

// Appends one Load as four lines in fixed order: the command, the input line, the directories and
// a lone "n". The lines after the command belong to it, so nothing may be written between them.
void appendLoad(std::string& out, const LoadLayer& l, const std::string& input) {
    out += "\x1bLoad /LOA /loop format/" + l.format + " var/PLM$DBB " + ((l.readOnly & 1) ? "/RO" : "") + " " +
           ((l.readOnly & 2) ? "/NOCHANGE" : "") + " " + l.parameters;
    if (!l.further) out += " /SILENT /AUTOFILTER";
    out += "\n" + input + "\n" + l.directories + "\nn\n";
}

// The input line that gives the plan names of the picked entry: each row of the query is one argument of
// s_splitargs, whose words (the values, quoted by the query, so that a name with a blank stays whole) become
// the arguments of the format.
std::string inputLine(const std::string& resultFormat, const std::string& connection, const std::string& value,
                      const std::string& table, const std::string& key, bool list) {
    // The question mark is the one bound value; %101c%, the entry picked in the list, fills it
    // when the installed script runs, not when this text is built.
    std::string query = "SQLquery(" + ausk_quote(connection) + " \"SELECT DISTINCT " + value + " FROM " + table +
                        " WHERE " + key + " = ?\" \"PARAM/%101c%\")";
    std::string args = "s_splitargs(" + query + ")";
    // Without list the format receives the words themselves as its arguments; with list it
    // receives what s_concatComma makes of them, so the configured format has to suit the caller's
    // mode.
    if (list) args = "s_concatComma(" + args + ")";
    return "%%input s_printf( " + ausk_quote(resultFormat) + " " + args + ")";
}

// Ends both load scripts and is appended once, after the last Load, even when no layer produced
// one.
const char* kClosing = "db_SetPlan DBquery($pointer from plan QTX $write EQ 1 /NOQ)\n";

} // namespace

// Checks the spelling first, then the connection, and only then sends a probe query, so a badly
// spelled name never reaches the database. True means the probe succeeded; each failure has
// already been reported to the user, so callers just stop. An empty column name fails, which means
// optional columns must be left out of the list.
bool ausk_knownNames(WorkFile* ctx, const std::string& connection, const std::string& table,
                     const std::vector<std::string>& columns) {
    std::string bad;
    if (!plainName(table)) bad = table;
    for (const std::string& c : columns)
        if (bad.empty() && !plainName(c)) bad = c;
    ExtdbConnection* c = EXTDBgetConnection(connection.c_str());
    if (!c) {
        SYSmessageEx(ctx, "Query", 2, MSG_ERROR, nullptr, connection.c_str());
        return false;
    }
    if (bad.empty()) {
        // The condition 1 = 0 fetches no rows, yet the database must still resolve the names.
        // Table T with columns A and B gives "SELECT A, B FROM T WHERE 1 = 0"; without columns
        // only the table is tested.
        std::string sql = "SELECT ";
        for (std::size_t i = 0; i < columns.size(); ++i)
            sql += (i ? ", " : "") + columns[i];
        if (columns.empty()) sql += "*";
        sql += " FROM " + table + " WHERE 1 = 0";
        char*** rows = nullptr;
        int nr = 0, nc = 0;
        int r = EXTDBexternQueryString(nullptr, c, sql.c_str(), static_cast<const char* const*>(nullptr), 0, &rows,
                                       &nr, &nc);
        // Freed before the return code is looked at, so success and failure both release the
        // result.
        EXTDBfreeResults(rows, nr, nc);
        if (r == 0) return true;
        bad = table;
    }
    std::string names;
    for (const std::string& col : columns)
        names += (names.empty() ? "" : ", ") + col;
    SYSmessageEx(ctx, "AuskunftWorkproc", 5, MSG_ERROR, nullptr, table.c_str(), names.c_str(), connection.c_str());
    return false;
}

// Works in two passes: first the layers of the selected plan type, then those of each further
// active type. Mode 0 passes the plan names to the format as separate words, mode 1 through
// s_concatComma; any other mode writes only the closing line.
void ausk_planGroupLoadScript(std::string& out, WorkFile* ctx, const std::string& resultFormat,
                              const std::string& connection, const std::string& value, const std::string& table,
                              const std::string& key, int mode) {
    if (mode == 0 || mode == 1) {
        // The input line does not depend on the layer, so one text serves every Load of both
        // passes.
        std::string input = inputLine(resultFormat, connection, value, table, key, mode == 1);
        for (const std::string& L : ausk_items(ausk_text(ctx, "Auskunft.Planart->Layerliste"))) {
            std::string own = ausk_ownBase(L);
            std::string ref = ausk_referenceBase(ctx, L);
            if (ausk_long(ctx, ref + ".Ein", 1) == 0) continue;
            LoadLayer l;
            l.directories = ausk_text(ctx, ref + ".Verzeichnis");
            // The layer's own read-only setting wins and the referenced one is the fallback; the
            // other properties are read from the referenced base alone.
            std::string ro = ausk_text(ctx, own + ".ReadOnly");
            if (ro.empty()) ro = ausk_text(ctx, ref + ".Readonly");
            l.readOnly = std::strtol(ro.c_str(), nullptr, 10);
            l.parameters = ausk_text(ctx, ref + ".Parameter");
            l.format = ausk_text(ctx, ref + ".Datenformat", "DBB");
            // A format that is configured but empty must also become DBB, or the command would
            // carry a bare "format/".
            if (l.format.empty()) l.format = "DBB";
            appendLoad(out, l, input);
        }
        for (const std::string& T : ausk_items(ausk_text(ctx, "Auskunft.Planart->active")))
            for (const std::string& L : ausk_items(ausk_text(ctx, "Auskunft.Planarten." + T + ".Layerliste"))) {
                std::string base = ausk_typeLayerBase(T, L);
                if (ausk_long(ctx, base + ".Ein", 1) == 0) continue;
                LoadLayer l;
                l.further = true;
                l.directories = ausk_text(ctx, base + ".Verzeichnis");
                l.readOnly = ausk_long(ctx, base + ".Readonly", 0);
                l.parameters = ausk_text(ctx, base + ".Parameter");
                l.format = ausk_text(ctx, base + ".Datenformat");
                if (l.format.empty()) l.format = "DBB";
                appendLoad(out, l, input);
            }
    }
    out += kClosing;
}

// Writes one read-only Load per directory, so two directories give two Loads and a single closing
// line. The layers' own settings play no part here.
void ausk_planLoadScript(std::string& out, WorkFile* ctx, const std::string& resultFormat,
                         const std::string& connection, const std::string& value, const std::string& table,
                         const std::string& key, const std::string& directories, const std::string& format) {
    (void)ctx;
    std::string input = inputLine(resultFormat, connection, value, table, key, true);
    for (const std::string& d : ausk_items(directories)) {
        LoadLayer l;
        l.directories = d;
        l.format = format;
        l.readOnly = 1;
        appendLoad(out, l, input);
    }
    out += kClosing;
}

// Returns 1 if at least one object matches and leaves the union of the matching extents in the
// four references. A name beginning with "$" is read as an attribute of the object itself; any
// other name selects an info element, whose "$value" is compared.
int ausk_objectGroupExtent(WorkFile* ctx, const std::string& keys, const std::string& name, const std::string& value,
                           double& xmin, double& ymin, double& xmax, double& ymax, int mode) {
    // The box starts inverted, so the first real extent replaces all four limits. It stays
    // inverted if no matching object has an extent.
    xmin = ymin = DBL_MAX;
    xmax = ymax = -DBL_MAX;
    int16_t list[601];
    // A key list that cannot be converted is made empty, and the test of list[0] below then lets
    // no object match.
    if (SYStextToShortfield(keys.c_str(), list, 601) < 0) list[0] = 0;
    bool attribute = !name.empty() && name[0] == '$';
    int count = 0;
    DBObject* last = nullptr;
    for (DBObject* o = DBfirstObjectOfDB(ctx); o; o = DBnextObjectOfDB(o)) {
        if (!attribute) {
            DBInfo* info = DBinfoElementOfObjectByName(o, name.c_str());
            if (!info) continue;
            char* v = DBreturnAttributeValue(info, "$value");
            // A missing value is a null pointer and never matches, not even an empty search value.
            bool same = v && value == v;
            Free(v);
            if (!same) continue;
        }
        bool graphic = false;
        // An object needs at least one element of a type other than 12; one without elements is
        // passed over too.
        for (DBElement* e = DBfirstElementOfObject(o); e && !graphic; e = DBnextElementOfObject(e))
            graphic = DBreturnPointerTyp(e) != 12;
        if (!graphic) continue;
        int16_t own[10];
        // Goes in as the capacity of own and comes back as the number of keys; the loop below
        // checks both limits.
        int n = 10;
        if (DBreturnObjectKeys(o, &n, own) != 0) continue;
        bool keyed = false;
        for (int i = 0; i < n && i < 10 && !keyed; ++i)
            keyed = list[0] > 0 && SYSvalueIsInShortfield(own[i], list);
        if (!keyed) continue;
        if (attribute) {
            char* v = DBreturnAttributeValue(o, name.c_str());
            bool same = v && value == v;
            Free(v);
            if (!same) continue;
        }
        ObjectSettings os{};
        DBreturnObjectSettings(o, &os, 1);
        // An object with an inverted extent leaves the box alone but still counts as a match.
        if (os.xmax >= os.xmin) {
            xmin = std::min(xmin, os.xmin);
            ymin = std::min(ymin, os.ymin);
            xmax = std::max(xmax, os.xmax);
            ymax = std::max(ymax, os.ymax);
        }
        ++count;
        last = o;
    }
    // With exactly one match, last is that object. Several matches are neither opened nor
    // highlighted, whatever the mode.
    if (count == 1 && mode == 1) DBsetOpenObject(ctx, last);
    if (count == 1 && mode == 2) DBhighlight(last, 2);
    return count > 0 ? 1 : 0;
}

void ausk_fillKeyListbox(WorkFile* ctx, const std::string& keys, const std::string& attribute) {
    // Emptied before the check of the words, so a refused key list leaves an empty list instead of
    // old entries.
    IOdialogDeleteListboxEntries(DBgetIOpipes(ctx), 22, 101);
    // The key list and the attribute name are the configuration's; neither may end the query's words.
    for (const std::string* s : {&keys, &attribute})
        for (char c : *s)
            if (c == '(' || c == ')' || c == '"' || c == '\n' || c == '\r') return;
    std::string text = "io_fillListbox( 22 101 s_uniq(s_sort(DBquery( " + attribute + " from userDB object KEY " +
                       keys + " /NOQ))))";
    CommandResult r = SYSdispatchBefehl(ctx, text.c_str());
    if (CR_isText(r)) CR_free(r);
}

// Takes the words of the command objectSearch installs: key list, name, value, border and an
// optional mode, at argv[2] to argv[6]. The first four must be present.
CommandResult ausk_objectGroup(int argc, char** argv, WorkFile* ctx) {
    int mode = 1;
    if (argc > 6 && argv[6][0]) mode = std::atoi(argv[6]);
    double x0, y0, x1, y1;
    if (!ausk_objectGroupExtent(ctx, argv[2], argv[3], argv[4], x0, y0, x1, y1, mode)) return 0;
    // Objects matched, but none had an extent, so there is nothing to zoom to.
    if (x1 < x0) return 0;
    // Text that is not a number gives 0, which means no border.
    double margin = std::strtod(argv[5], nullptr);
    x0 -= margin;
    y0 -= margin;
    x1 += margin;
    y1 += margin;
    // The zoom takes half the size and the move takes the centre. A box from 100 to 300 with
    // border 50 becomes 50 to 350: half width 150, centre 200.
    DBzoomAbsolut(ctx, (x1 - x0) / 2, (y1 - y0) / 2, kMainView);
    DBmoveAbsolut(ctx, (x0 + x1) / 2, (y0 + y1) / 2, kMainView);
    return 0;
}

} // namespace ausk
