// ALKIS_ALBimport: attribute values, coordinates and technical data links of the selected ALKIS objects into
// the tables of a register database, as the control files prescribe.
//
// Every table and column that the import definition names is checked against the database's catalogue
// before anything is written; the rows are written in one transaction, and the flag attributes of the objects
// written go only once it is committed.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alkis_control.h"
#include "alkis_object.h"
#include "alkis_rows.h"
#include "alkis_import.h"
#include "register_db.h"

namespace alb {

namespace {

// Most words taken from a definition row. Keywords are looked for from the end of the words, so in
// a longer row the positions count from the cut, not from the true end.
constexpr std::size_t kMaxWords = 30;
constexpr std::size_t kValueRoom = 8192;
constexpr std::size_t kNameRoom = 256;

// Only the last three words are searched and the first match in this order wins; a row with none
// of the three keywords is text.
ColumnType typeOf(const std::vector<std::string>& w) {
    if (hasKeyword(w, "$ZAHL", 3)) return ColumnType::Number;
    if (hasKeyword(w, "$JANEIN", 3)) return ColumnType::YesNo;
    if (hasKeyword(w, "$DATUM", 3)) return ColumnType::Date;
    return ColumnType::Text;
}

// Whether a parameter row gives a value (rows that only check give none).
bool writesColumn(const std::vector<std::string>& w) {
    // The size test comes first and also lets callers use w[2] and w[3], the table and the column,
    // without a further check.
    return w.size() >= 4 && !hasKeyword(w, "$CHECKATTR", 2) && !hasKeyword(w, "$CHECKKOORD", 2);
}

std::string printedWords(const char* head, const std::vector<std::string>& w) {
    std::string s = head;
    for (const auto& x : w)
        s += " " + x;
    return s + "\n";
}

// Cuts a UTF-8 text to `n` characters (never inside a character).
void cutToCharacters(std::string& s, std::size_t n) {
    // Bytes of the form 10xxxxxx continue a character and are not counted. Example: "Grün" cut to
    // 3 characters has 5 bytes; the fourth character starts at byte index 4, so resize(4) leaves
    // "Grü". A shorter text stays as it is.
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (count == n) {
            s.resize(i);
            return;
        }
        ++count;
    }
}

// A "$SELECT" statement from a control file: its one parameter is "?", or "%s" (quoted or not) as in older
// control files, which becomes a bound parameter as well.
std::string boundLookup(std::string statement) {
    // The quoted forms must be tried first: with plain %s first, '%s' would become '?', a literal
    // question mark instead of a parameter. Only the first place found is replaced. Example: "...
    // WHERE a = '%s'" becomes "... WHERE a = ?".
    for (const char* form : {"'%s'", "\"%s\"", "%s"}) {
        std::size_t p = statement.find(form);
        if (p != std::string::npos) return statement.replace(p, std::strlen(form), "?");
    }
    return statement;
}

// Turns one object and one definition set into table rows. The public fields must be filled in
// before handle() is called; the database and both control files are held by reference and must
// outlive this object. Only north_ and linksEnabled change while objects are handled.
class AlkisImport {
  public:
    AlkisImport(WorkFile* ctx, RegisterDb& db, AlkisAlbControlFile& names, AlkisAlbControlFile& definition)
        : db_(db), names_(names), def_(definition), out_(DBgetIOpipes(ctx)) {}

    // The first two are attribute names already resolved through ATR_PAR, while flagAttr is used
    // just as the switch gives it. An empty flagAttr means that objects are handled without
    // looking for a flag.
    std::string kindAttr, idAttr, flagAttr;
    int dky = 0;
    bool debug = false;

    // Handles the object with one definition set; true when a table was written.
    bool handle(DBObject* object, const std::string& set, bool reportMissingSet);

  private:
    bool attribute(DBObject* o, const std::string& controlName, bool report, std::string& value,
                   const std::string& id);
    bool coordinate(DBObject* o, const std::string& id, std::string& east);
    bool linkValue(DBObject* o, const std::string& base, const std::string& pattern, const std::string& key,
                   std::string& value);

    RegisterDb& db_;
    AlkisAlbControlFile& names_;
    AlkisAlbControlFile& def_;
    IOPipes* out_;
    // The second coordinate of the current object, left by coordinate() for a later $OKOY row;
    // empty means not yet determined.
    std::string north_;

  public:
    // Once false it stays false for all further objects and sets, so a missing link definition is
    // reported once and not for each object.
    bool linksEnabled = true;
};

// An attribute named through ATR_PAR, with the report of parameter rows.
bool AlkisImport::attribute(DBObject* o, const std::string& controlName, bool report, std::string& value,
                            const std::string& id) {
    // Two lookups in turn, control name to attribute name and attribute name to value; either can
    // fail, and `value` is then not to be used. With `report` off both failures are silent, which
    // suits optional rows and conditions.
    value.clear();
    std::string name;
    if (!names_.attributeName(report, controlName.c_str(), name)) return false;
    if (objectAttribute(o, name, value, kValueRoom)) return true;
    if (report) {
        std::string kind, line = "Fehler im Objekt " + objectRef(o) + " (OID " + id;
        if (objectAttribute(o, kindAttr, kind, kNameRoom)) line += ", OArt " + kind;
        line += "): Attribut " + controlName + " (" + name + ") fehlt !\n";
        IOwprintf(out_, "%s", line.c_str());
    }
    return false;
}

bool AlkisImport::coordinate(DBObject* o, const std::string& id, std::string& east) {
    double x = 0, y = 0;
    if (!objectCoordinate(o, dky, x, y)) {
        // Both halves get "0.0", so a caller that ignores the result still has a value to write,
        // and a later $OKOY row finds north_ filled and does not repeat the message.
        east = "0.0";
        north_ = "0.0";
        IOwprintf(out_, "Fehler im Objekt %s (OID %s): ", objectRef(o).c_str(), id.c_str());
        IOwprintf(out_, "Objektkoordinate konnte nicht ermittelt werden !\n");
        return false;
    }
    char b[64];
    std::snprintf(b, sizeof b, "%f", x);
    east = b;
    std::snprintf(b, sizeof b, "%f", y);
    north_ = b;
    return true;
}

const char* skipBlanks(const char* s) {
    while (s && (*s == ' ' || *s == '\t'))
        ++s;
    return s;
}

// Tries the attributes base1 to base10. The first number missing ends the search, so the numbering
// must have no gaps, and the first value that matches the pattern decides: if it is malformed it
// is reported and later ones are not tried.
bool AlkisImport::linkValue(DBObject* o, const std::string& base, const std::string& pattern, const std::string& key,
                            std::string& value) {
    for (int k = 1; k <= 10; ++k) {
        std::string v;
        if (!objectAttribute(o, base + std::to_string(k), v, kValueRoom)) return false;
        if (!SYSmatch(pattern.c_str(), v.c_str())) continue;
        // Takes the text between the first and second comma. Example with key OID: "[A, OID=123]"
        // gives " OID=123]", split at '=' into "OID" and "123]", and the result is "123". With a
        // further part, as in "[A, OID=123, B]", the closing bracket is missing from this piece
        // and the link is reported as invalid.
        std::size_t c1 = v.find(',');
        std::string second = c1 == std::string::npos ? std::string() : v.substr(c1 + 1);
        std::size_t c2 = second.find(',');
        if (c2 != std::string::npos) second.resize(c2);
        std::size_t eq = second.find('=');
        if (c1 != std::string::npos && eq != std::string::npos) {
            // The temporary from substr lives until the end of this statement, long enough for the
            // copy into `name`. Only leading blanks go; a blank before '=' stays in the name and
            // prevents the match.
            std::string name = skipBlanks(second.substr(0, eq).c_str());
            std::string val = skipBlanks(second.c_str() + eq + 1);
            // At least two characters are needed, so an empty value such as "OID=]" is refused.
            if (name == key && val.size() >= 2 && val.back() == ']') {
                value = val.substr(0, val.size() - 1);
                return true;
            }
        }
        IOwprintf(out_, "Fehler im Objekt %s\n", objectRef(o).c_str());
        IOwprintf(out_, "Fachdatenverbindung ungültig: %s\n", v.c_str());
        return false;
    }
    return false;
}

// Walks the numbered rows of the set, gathers column values in `row` and writes it whenever the
// table changes and once at the end. Without an identifier, a required flag or the set's $NPARAMS
// entry it returns false before any row is built.
bool AlkisImport::handle(DBObject* o, const std::string& set, bool reportMissingSet) {
    std::string id;
    if (!objectAttribute(o, idAttr, id, kNameRoom)) {
        IOwprintf(out_, "Fehler im Objekt %s: Attribut %s fehlt !\n", objectRef(o).c_str(), idAttr.c_str());
        return false;
    }
    if (debug) IOwprintf(out_, "Obj %s %s\n", id.c_str(), set.c_str());
    std::string flag;
    // An object without the flag is passed over with no message.
    if (!flagAttr.empty() && !objectAttribute(o, flagAttr, flag, kNameRoom)) return false;
    std::string text;
    if (!def_.word3(set.c_str(), "$NPARAMS", reportMissingSet, text)) return false;
    int n = std::atoi(text.c_str());
    if (debug) IOwprintf(out_, "nparams %d\n", n);
    // Must be emptied for each call; otherwise a $OKOY row would take the coordinate of the object
    // handled before.
    north_.clear();
    TableRow row;
    bool wrote = false;
    // Writes the gathered columns, if there are any, and empties the list so that the next table
    // starts afresh.
    auto flush = [&]() {
        if (row.columns.empty()) return false;
        writeTableRow(db_, row, debug);
        row.columns.clear();
        return true;
    };
    for (int i = 1; i <= n; ++i) {
        // Rows are found by number, so their order in the file does not matter; a missing number
        // is reported and skipped, and the ones after it are still handled.
        std::vector<std::string> w = def_.rowWords(set.c_str(), std::to_string(i).c_str(), kMaxWords, true);
        if (w.empty()) continue;
        if (w.size() < 2) {
            IOwprintf(out_, "%s", printedWords("Fehler im Logfile:", w).c_str());
            continue;
        }
        if (debug) IOwprintf(out_, "%s", printedWords("Logfile:", w).c_str());
        const std::string table = w[2];
        // Neighbouring definition rows of one table make up one table row. Numbers 1 and 2 for
        // table A, 3 for B and 4 for A again therefore give two separate rows for A.
        if (table != row.table && !row.columns.empty()) flush();
        row.table = table;
        bool optional = hasKeyword(w, "$OPTIONAL", 2);
        if (optional && debug) IOwprintf(out_, "Optional\n");
        bool report = !optional;
        // Holds the control name or names of the attributes or, for $DEFAULT and $IF, the constant
        // itself.
        const std::string word5 = w.size() > 4 ? w[4] : std::string();
        std::string value;
        // `has` means there is a value to store; `stop` ends the set after this definition row,
        // but columns gathered up to then are still written by the last flush.
        bool has = false, stop = false;
        std::size_t link = 0;
        // Looks only at the third and second word from the end, so w[link + 1] always exists. With
        // 7 words these are indexes 4 and 5. Index 0 is the row's first word and can stand for "no
        // link".
        for (std::size_t k = w.size() >= 3 ? w.size() - 3 : 0; k + 1 < w.size(); ++k)
            if (w[k] == "$FACHDATENVERBINDUNG") {
                link = k;
                break;
            }
        if (link) {
            const std::string& linkName = w[link + 1];
            if (debug) IOwprintf(out_, "Fachdatenverbindung %s\n", linkName.c_str());
            if (linksEnabled) {
                std::string base;
                names_.attributeName(report, word5.c_str(), base);
                // Characters 3 and 4 of the identifier choose the link definition: "DENW1234"
                // gives "NW", and with link name X the row "FachdatenverbindungX NW" is looked up.
                std::string two = id.size() >= 4 ? id.substr(2, 2) : std::string();
                std::string keyword = "Fachdatenverbindung" + linkName;
                tervalo::converters::mapping::MappingRow* r = def_.row(keyword.c_str(), two.c_str());
                if (!r) {
                    IOwprintf(out_, "Fachdatenverbindungen werden nicht importiert !\n");
                    linksEnabled = false;
                } else if (r->wordCount < 4 || !r->words[2] || !*r->words[2] || !r->words[3] || !*r->words[3]) {
                    IOwprintf(out_, "Fehler: Keine 4 Worte im Logfileeintrag %s %s\n", keyword.c_str(), two.c_str());
                } else if (!base.empty()) {
                    // Word 3 of the link definition is the pattern the link must match, word 4 the
                    // key whose value is taken.
                    has = linkValue(o, base, r->words[2], r->words[3], value);
                }
            }
        } else if (hasKeyword(w, "$DEFAULT", 4)) {
            if (debug) IOwprintf(out_, "Default\n");
            value = word5;
            has = true;
        } else if (hasKeyword(w, "$IF", 4)) {
            if (debug) IOwprintf(out_, "If\n");
            std::string v;
            // Example: "K 4 tab col 1 $IF attr 9" stores 1 in col when attr has the value 9,
            // compared exactly. If the attribute is missing or differs, the column is left out
            // without a message.
            if (w.size() > 7 && attribute(o, w[6], false, v, id) && v == w[7]) {
                value = word5;
                has = true;
            }
        } else if (hasKeyword(w, "$SELECT", 2)) {
            if (debug) IOwprintf(out_, "istSelect\n");
            std::string v;
            // Counted from the end, the words are the statement, $SELECT and the control name. A
            // missing attribute only leaves this column out, whereas a lookup that finds nothing
            // stops the whole set.
            if (w.size() >= 3 && attribute(o, w.back(), false, v, id)) {
                if (selectMDBTab(db_, true, boundLookup(w[w.size() - 3]), {textParam(v)}, value, debug))
                    has = true;
                else
                    stop = true;
            }
        } else if (hasKeyword(w, "$CHECKATTR", 2)) {
            if (debug) IOwprintf(out_, "istCheckAttr\n");
            std::string name, v;
            // Stops only when the name is mapped and the object lacks the attribute; a control
            // name without an ATR_PAR entry stops nothing.
            if (names_.attributeName(false, w.back().c_str(), name) && !objectAttribute(o, name, v, kValueRoom))
                stop = true;
        } else if (hasKeyword(w, "$CHECKKOORD", 2)) {
            if (debug) IOwprintf(out_, "istCheckKoord\n");
            std::string east;
            // Tested only when a flag attribute is in use.
            if (!flagAttr.empty() && !coordinate(o, " ", east)) stop = true;
        } else {
            if (debug) IOwprintf(out_, "Normal\n");
            if (hasKeyword(w, "$OKOX", 4)) {
                // The result is ignored on purpose of the row: without a coordinate the column
                // receives "0.0".
                coordinate(o, id, value);
                has = true;
            } else if (hasKeyword(w, "$OKOY", 4)) {
                std::string east;
                // Determined only when no earlier row has done it, so $OKOX and $OKOY may stand in
                // either order.
                if (north_.empty()) coordinate(o, id, east);
                value = north_;
                has = true;
            } else {
                bool commas = word5.find(',') != std::string::npos;
                std::vector<std::string> controls;
                std::size_t pos = 0;
                // Splits word 5 at commas and blanks into at most four control names, skipping
                // empty pieces. A comma anywhere makes commas the joiner: values 12 and 3 give
                // "12,3" for "A,B" but "123" for "A B".
                while (pos <= word5.size() && controls.size() < 4) {
                    std::size_t e = word5.find_first_of(", ", pos);
                    if (e == std::string::npos) e = word5.size();
                    if (e > pos) controls.push_back(word5.substr(pos, e - pos));
                    pos = e + 1;
                }
                for (std::size_t k = 0; k < controls.size(); ++k) {
                    std::string v;
                    if (!attribute(o, controls[k], report, v, id)) {
                        // Without the first attribute there is no value at all; a later one that
                        // is missing is just left out of the joined text.
                        if (k == 0) break;
                        continue;
                    }
                    if (k == 0) {
                        value = v;
                        has = true;
                    } else {
                        if (commas) value += ",";
                        value += v;
                    }
                }
            }
        }
        if (has && w.size() >= 4) {
            // A column named twice keeps the type and marks of its first row and takes the value
            // of the last one. A $DEFAULT row can thus be followed by $IF rows that replace its
            // value.
            TableColumn* c = row.find(w[3]);
            if (!c) {
                TableColumn added;
                added.name = w[3];
                added.type = typeOf(w);
                added.key = hasKeyword(w, "$KEY", 4);
                added.search = hasKeyword(w, "$SEARCH", 4);
                added.id = hasKeyword(w, "$ID", 4);
                added.index = hasKeyword(w, "$IDX", 4);
                row.columns.push_back(added);
                // Taken after push_back, which may move the elements; the pointer is good only
                // until the next column is added.
                c = &row.columns.back();
            }
            // Done for values from each source, constants included: "O'Neil" is stored as "O
            // Neil".
            for (char& ch : value)
                if (ch == '\'') ch = ' ';
            // $STELLEN and its width must be the last two words. A negative width is ignored; 0,
            // or a word that is no number, empties the value.
            if (w.size() >= 5 && w[w.size() - 2] == "$STELLEN") {
                int width = std::atoi(w.back().c_str());
                if (debug) IOwprintf(out_, "Feldweite: %d\n", width);
                if (width >= 0) cutToCharacters(value, static_cast<std::size_t>(width));
            }
            c->value = value;
            if (debug)
                IOwprintf(out_, "Tab %d: %s %s   %d %d %d\n", static_cast<int>(c - row.columns.data()), c->name.c_str(),
                          c->value.c_str(), static_cast<int>(c->type), c->key ? 1 : 0, c->search ? 1 : 0);
        }
        if (stop) break;
    }
    // A change of table writes only the row before it, so the last one is written here, also after
    // a stop.
    wrote = flush();
    return wrote;
}

} // namespace

// Reads the same numbered rows as handle() but silently, since handle() reports missing ones
// itself. A set without $NPARAMS is passed over, and the first table or column that fails the
// check ends the test.
bool checkDefinitionTables(RegisterDb& db, AlkisAlbControlFile& def, const std::vector<std::string>& sets) {
    for (const std::string& set : sets) {
        std::string text;
        if (!def.word3(set.c_str(), "$NPARAMS", false, text)) continue;
        int n = std::atoi(text.c_str());
        for (int i = 1; i <= n; ++i) {
            std::vector<std::string> w = def.rowWords(set.c_str(), std::to_string(i).c_str(), kMaxWords, false);
            if (!writesColumn(w)) continue;
            if (!db.check(w[2], {w[3]})) return false;
        }
    }
    return true;
}

} // namespace alb

TERVALO_EXPORT CommandResult ALKIS_ALBimport(int argc, char** argv, WorkFile* ctx) {
    using namespace alb;
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "ALKIS_ALBimport", 1, MSG_HELP_CONSOLE, nullptr);
        return 0;
    }
    ExtdbConnection* c = registerConnection(ctx, argc, argv);
    if (!c) return 1;
    const char* oart = SYShasValueSwitchText(argc, argv, "OART");
    const char* oid = SYShasValueSwitchText(argc, argv, "OID");
    if (!oart || !oid) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    // Declared before the import object, which refers to both files and must be destroyed first.
    AlkisAlbControlFile names, def;
    if (!names.open(ctx, argc, argv, "LOGFILE1", "TAVEX_ALKIS")) return 1;
    if (!def.open(ctx, argc, argv, "LOGFILE2", "ALKIS_ALB")) return 1;
    IOPipes* out = DBgetIOpipes(ctx);
    RegisterDb db(ctx, c);
    AlkisImport imp(ctx, db, names, def);
    imp.debug = SYShasSwitch(argc, argv, "DEBUG") != 0;
    const char* flag = SYShasValueSwitchText(argc, argv, "FLAGATTR");
    if (flag) imp.flagAttr = flag;
    names.attributeName(true, oart, imp.kindAttr);
    names.attributeName(true, oid, imp.idAttr);
    std::string text;
    def.word3("KLASSE", "$NPARAMS", true, text);
    int kinds = std::atoi(text.c_str());
    // word3 empties `text` before it searches, so a missing row gives 0 here and not the number of
    // kinds read before; the test below then ends the command.
    def.word3("OBJKOO", "DKY", true, text);
    imp.dky = std::atoi(text.c_str());
    int selected = 1;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        ++selected;
    if (imp.debug) IOwprintf(out, "nklasse %d\ndkyobjkoo %d\nnobjlis %d\n", kinds, imp.dky, selected);
    if (kinds < 1 || imp.dky < 1 || imp.kindAttr.empty() || imp.idAttr.empty()) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 0;
    }
    std::vector<std::string> kindNames, sets;
    for (int i = 1; i <= kinds; ++i) {
        std::string kind;
        def.word3("KLASSE", std::to_string(i).c_str(), true, kind);
        kindNames.push_back(kind);
        if (kind.empty()) continue;
        sets.push_back(kind);
        // Each kind has a main set and a second one named with "2" appended, which may be absent.
        sets.push_back(kind + "2");
    }
    // Comes before begin(), so a wrong definition ends the command with no transaction open.
    if (!checkDefinitionTables(db, def, sets)) return 1;
    if (!db.begin()) return 1;
    std::vector<DBObject*> flagged;
    // The kinds lead and the selection is walked once for each, so rows are written in the order
    // of the KLASSE entries and not in that of the selection.
    for (const std::string& kind : kindNames) {
        if (kind.empty()) continue;
        for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
            std::string value;
            if (!objectAttribute(o, imp.kindAttr, value, 256) || SYSstrcasecmp(value.c_str(), kind.c_str()) != 0)
                continue;
            bool a = imp.handle(o, kind, true);
            bool b = imp.handle(o, kind + "2", false);
            // Objects are only collected here; they stay unchanged while the selection is still
            // being walked and the commit is pending.
            if (!imp.flagAttr.empty() && (a || b)) flagged.push_back(o);
        }
    }
    if (!db.commit()) {
        SYSmessageEx(ctx, "ALBimport", 22, MSG_WARNING, nullptr, def.path().c_str());
        return 1;
    }
    // The flags go once the rows are in: a failed run leaves the objects to be imported again.
    for (DBObject* o : flagged) {
        DBInfo* info = DBinfoElementOfObjectByName(o, imp.flagAttr.c_str());
        if (info)
            DBdeleteElement(info);
        else
            IOwprintf(out, "Fehler im Objekt %s: Attribut %s fehlt !\n", objectRef(o).c_str(), imp.flagAttr.c_str());
    }
    return 0;
}
