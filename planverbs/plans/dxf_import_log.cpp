// DXFImportLogfileFromTable: the import log file of the DXF and MicroStation exchange built from the import
// mapping sheet: for blocks, line work, texts, points and layers of the source drawings (layers matched by
// regular expressions made from the sheet's file and level), the object key, DKY and DKA the imported element
// gets, or that it is left out. Row errors go to the error file beside the log.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "plans/dxf_logfiles.h"

using namespace tervalo::plans::dxflog;

namespace {

constexpr const char* SECTION = "DXFImportLogfileFromTable";
// Stands for a missing value in the log lines and is written without quotes. In `Row::layer` it
// also serves as the mark for "no layer".
constexpr const char* kNull = "<NULL>";
constexpr std::size_t kPatternRoom = 91; // characters of a layer pattern before its suffix

// The order is that of `kColumns` below, because row() fills `Row::v` by position: TYPE is 0,
// SYMBOL is 15. Change both together.
enum Column {
    TYPE,
    FILE_,
    LEVEL,
    SUFFIX,
    BLOCK,
    REFSYMBOL,
    LINETYPE,
    TEXTSTYLE,
    COLOUR,
    HEIGHT,
    SLANT,
    IMPORT,
    KEY,
    DKY,
    DKA,
    SYMBOL,
    COLUMNS
};
constexpr const char* kColumns =
    "[Typ], [Datei], [Ebene], [Ebenenzusatz], [Blockname], [Referenzsymbol], [Linientyp], [Textstil], [Farbe], "
    "[Texthöhe], [Textneigung], [Import ja/nein], [Objektschlüssel], [DKY], [DKA], [Symbol]";

// A text as a literal part of a regular expression.
std::string literalPattern(const std::string& text) {
    // File "a.b" becomes "a\.b", so the point matches a point and not just any character.
    std::string out;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
        out += c;
    }
    return out;
}

// Changes the 26 ASCII letters and leaves other bytes alone, so the bytes of an umlaut in UTF-8
// stay whole.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return text;
}

// The layer pattern of a file (lower-cased) and a level; empty when it cannot be built.
std::string imp_dxfLayerPattern(const std::string& file, const std::string& level, const std::string& suffix) {
    // File "abc" without a level gives "^abc.*$", which matches any layer beginning with "abc".
    // With level "5" it gives "^abc(best|p[0-9]{2}z)[0-9]{5}[VT]? - Ebene 5$", which matches
    // "abcbest12345 - Ebene 5".
    if (characters(file) < 3) return std::string();
    std::string f = literalPattern(file);
    std::string p = level.empty() ? "^" + f + ".*$" : "^" + f + "(best|p[0-9]{2}z)[0-9]{5}[VT]? - Ebene " + level + "$";
    // The length is taken after escaping, so special characters in the file name use up room
    // twice. The suffix is added afterwards and not counted; without a level it is dropped.
    if (characters(p) > kPatternRoom) return std::string();
    return level.empty() ? p : p + suffix;
}

// One cleaned sheet row on its way to the writers. They may fill empty cells of `v` with defaults,
// so a writer called later on the same row works with the changed values.
struct Row {
    std::string v[COLUMNS];
    std::string layer; // the layer pattern, quoted, or "<NULL>"
    bool imported = true;
    int number = 0;
};

class ImportRun {
  public:
    explicit ImportRun(WorkFile* ctx) : run_(ctx, SECTION) {}

    // The log is finished even when the rows failed; 0 is returned when both the rows and the
    // finish succeeded.
    CommandResult go(int argc, char** argv) {
        CommandResult result;
        if (!run_.start(argc, argv, {1, 2, 3, 4, 5, "MircoStationImportLogfileTemplate"}, result)) return result;
        run_.setErrorFileMessage(8);
        bool ok = imp_dxfImportRows();
        bool written = run_.finish(9, 10, 11, 5);
        return ok && written ? 0 : 1;
    }

  private:
    bool say(const std::string& text) { return run_.report(false, text); }

    bool imp_dxfImportRows() {
        std::vector<SheetRow> rows;
        if (!run_.query(kColumns, "", rows)) {
            SYSmessageEx(run_.ctx(), SECTION, 7, MSG_ERROR, nullptr);
            return false;
        }
        // An empty sheet is a failure here and makes the command return 1.
        if (rows.empty()) {
            SYSmessageEx(run_.ctx(), SECTION, 6, MSG_ERROR, nullptr);
            return false;
        }
        // Raised before use, so the first data row is reported as row 2.
        int number = 1;
        for (const SheetRow& raw : rows)
            if (!row(raw, ++number)) return false;
        return true;
    }

    // One row; false only when an error of the row's checks cannot be written.
    bool row(const SheetRow& raw, int n) {
        Row r;
        r.number = n;
        bool empty = true;
        for (int c = 0; c < COLUMNS; ++c) {
            std::string value = static_cast<std::size_t>(c) < raw.size() ? raw[static_cast<std::size_t>(c)] : "";
            // These columns hold free text. The others, among them type and import mark, pass
            // through the number cleaning.
            bool textOnly = c == FILE_ || c == SUFFIX || c == BLOCK || c == LINETYPE || c == TEXTSTYLE;
            r.v[c] = textOnly ? cleanText(value) : cleanNumber(value, false);
            if (!r.v[c].empty()) empty = false;
        }
        if (empty) return true;
        std::string* v = r.v;
        int errors = 0;
        // Counts the error and tells whether it was recorded. The checks continue after an error,
        // so one row may bring several messages before it is dropped.
        auto error = [&](const std::string& text) {
            ++errors;
            return say(text);
        };
        // A double quote or a line break cannot stand in a word of the log file.
        for (int c = 0; c < COLUMNS; ++c)
            if (v[c].find_first_of("\"\r\n") != std::string::npos &&
                !error(rowMessage(
                    "Fehler Zeile %d: Wert '%s' enthält ein Anführungszeichen oder einen Zeilenumbruch. "
                    "Zeile wird ignoriert.",
                    n, v[c])))
                return false;
        // Ties a column to its test and its message, whose %d and %s take the row number and the
        // value. A new check needs one more line in this table.
        struct Check {
            Column column;
            bool (*valid)(const std::string&);
            const char* text;
        } const checks[] = {
            {LEVEL, isWholeNumber, "Fehler Zeile %d: Ebene '%s' ungültig. Zeile wird ignoriert."},
            {KEY, isKeyList, "Fehler Zeile %d: Objektschlüssel '%s' ungültig. Zeile wird ignoriert."},
            {DKY, isWholeNumber, "Fehler Zeile %d: DKY '%s' ungültig. Zeile wird ignoriert."},
            {DKA, isWholeNumber, "Fehler Zeile %d: DKA '%s' ungültig. Zeile wird ignoriert."},
            {SYMBOL, isWholeNumber, "Fehler Zeile %d: Symbolnummer '%s' ungültig. Zeile wird ignoriert."},
            {COLOUR, isWholeNumber, "Fehler Zeile %d: Farbe '%s' ungültig. Zeile wird ignoriert."},
            {HEIGHT, isDecimal, "Fehler Zeile %d: Texthöhe '%s' ungültig. Zeile wird ignoriert."},
            {SLANT, isDecimal, "Fehler Zeile %d: Textneigung '%s' ungültig. Zeile wird ignoriert."},
        };
        for (const Check& c : checks)
            if (!c.valid(v[c.column]) && !error(rowMessage(c.text, n, v[c.column]))) return false;
        // A level means nothing without the file it belongs to. A row with neither is allowed so
        // far and may name its element by block.
        if (!v[LEVEL].empty() && v[FILE_].empty() &&
            !error(rowMessage("Fehler Zeile %d: Spalte 'Datei' ist leer. Zeile wird ignoriert.", n)))
            return false;
        r.layer = kNull;
        if (!v[FILE_].empty()) {
            // Lowered before the pattern is built, because the fixed part "best" that follows the
            // file name is lower-case too.
            v[FILE_] = lowerAscii(v[FILE_]);
            std::string pattern = imp_dxfLayerPattern(v[FILE_], v[LEVEL], v[SUFFIX]);
            if (!pattern.empty())
                r.layer = quoted(pattern);
            else if (!say(rowMessage("Fehler Zeile %d: Layername konnte nicht aus den Spalten 'Datei' und "
                                     "'Ebene' erstellt "
                                     "werden.",
                                     n)))
                return false;
        }
        // A pattern that could not be built was reported without raising `errors`. Such a row goes
        // on with "<NULL>" as its layer, and the writers for blocks, lines, texts and points still
        // accept it if it has a block name.
        if (errors) return true;
        r.imported = !isNotConverted(v[IMPORT]);

        // A writer that refuses its row goes on with the next one, also when its error could not be written.
        const std::string& type = v[TYPE];
        using Writer = int (ImportRun::*)(Row&);
        // The type must match exactly, including capitals: "Linie" is found, "linie" ends as an
        // unknown type.
        static const std::pair<const char*, Writer> writers[] = {
            {"Block", &ImportRun::imp_dxfWriteBlockRow}, {"Linie", &ImportRun::imp_dxfWriteLineRow},
            {"Text", &ImportRun::imp_dxfWriteTextRow},   {"Punkt", &ImportRun::imp_dxfWritePointRow},
            {"Layer", &ImportRun::imp_dxfWriteLayerRow},
        };
        for (const auto& [name, writer] : writers)
            if (type == name) {
                (this->*writer)(r);
                return true;
            }
        // The order of the four writers matters, since each fills gaps with "1". With just file
        // and level given, Block sets the key, Line sets DKY and DKA, and Point comes last and
        // sets the symbol. Were Point to run first, its symbol "1" would make Block write an SY
        // line as well. The chain stops at the first refusal.
        if (type.empty()) {
            if (r.imported)
                return say(rowMessage(
                    "Fehler Zeile %d: Spalte 'Typ' leer mit Import='ja'. Zeile wird ignoriert.", n));
            // A row left out of the import leaves out every kind of element on its layer.
            if (imp_dxfWriteBlockRow(r) == 0 && imp_dxfWriteLineRow(r) == 0 && imp_dxfWriteTextRow(r) == 0)
                imp_dxfWritePointRow(r);
            return true;
        }
        return say(rowMessage("Fehler Zeile %d: Unbekannter Typ %s. Zeile wird ignoriert.", n, type));
    }

    // A refused row (its error written when the error file can be).
    int refuse(const std::string& text) {
        say(text);
        return -1;
    }

    // The layer or the block name a row needs, and its required columns ("1" in a row left out).
    int require(Row& r, const char* type, std::initializer_list<std::pair<Column, const char*>> columns) {
        // A row must name its elements by layer, by block or by both; without either the line
        // would have nothing to match.
        if (r.layer == kNull && r.v[BLOCK].empty())
            return refuse(
                rowMessage("Fehler Zeile %d: Typ '%s': Layer ('Datei' + 'Ebene') und 'Blockname' leer. Zeile "
                           "wird ignoriert.",
                           r.number, type));
        // The first empty column ends the check for an imported row, so one message appears even
        // if several are missing.
        for (const auto& [column, name] : columns) {
            if (!r.v[column].empty()) continue;
            if (r.imported)
                return refuse(rowMessage("Fehler Zeile %d: Typ '%s': Spalte '%s' leer. Zeile wird ignoriert.",
                                         r.number, type, name));
            // The log line needs a word in this place even though the element is left out. The
            // value stays in the row for the writers that follow.
            r.v[column] = "1";
        }
        return 0;
    }

    // The quotes go around real values; "<NULL>" stays bare, so it differs from a quoted text.
    static std::string orNull(const std::string& value, bool quote) {
        return value.empty() ? kNull : quote ? quoted(value) : value;
    }
    static std::string skip(const Row& r) { return r.imported ? "0" : "1"; }
    // Block "TREE" gives "^TREE_[0-9]+$", which matches "TREE_1" and "TREE_27" but not "TREE"
    // itself. That is why withBlock() writes the plain name as well.
    static std::string blockPattern(const std::string& block) { return quoted("^" + literalPattern(block) + "_[0-9]+$"); }

    // A line, and its copy for the numbered copies of the row's block when it has one. `tail(block)` gives
    // the words after the fixed ones; the block word is the quoted name, then its pattern.
    template <class Tail> void withBlock(const Row& r, const std::string& head, Tail tail) {
        const std::string& block = r.v[BLOCK];
        // Without a block `tail` gets an empty text and decides itself what stands there: "<NULL>"
        // for blocks, nothing for lines, texts and points.
        run_.line(head + tail(block.empty() ? std::string() : quoted(block)));
        if (!block.empty()) run_.line(head + tail(blockPattern(block)));
    }

    // Needs a key or a symbol. The key gives AnoBlock lines, the symbol SY lines, and a row with
    // both gets both. A row that is left out and has neither takes key "1".
    int imp_dxfWriteBlockRow(Row& r) {
        int rc = require(r, "Block", {});
        if (rc) return rc;
        std::string* v = r.v;
        if (v[KEY].empty() && v[SYMBOL].empty()) {
            if (r.imported)
                return refuse(
                    rowMessage("Fehler Zeile %d, Typ '%s': 'Objektschlüssel' und 'Symbol' leer. Zeile wird "
                               "ignoriert.",
                               r.number, "Block"));
            v[KEY] = "1";
        }
        if (!v[KEY].empty()) {
            std::string head = "AnoBlock " + r.layer + " " + orNull(v[LINETYPE], true) + " " + orNull(v[COLOUR], false) +
                               " 0 0 " + v[KEY] + " " + skip(r) + " ";
            withBlock(r, head, [](const std::string& b) { return b.empty() ? std::string(kNull) : b; });
        }
        if (!v[SYMBOL].empty()) {
            withBlock(r, "SY ", [&](const std::string& b) {
                return (b.empty() ? std::string(kNull) : b) + " " + v[SYMBOL] + " " + r.layer;
            });
        } else if (!v[REFSYMBOL].empty() && !v[BLOCK].empty()) {
            // The reference symbol counts when the row has no symbol of its own and names a block.
            // One line is for the block itself, one for its numbered copies.
            run_.line("SYMBLOCK " + v[BLOCK] + " " + v[REFSYMBOL] + " " + r.layer + " ");
            run_.line("SYMBLOCK " + blockPattern(v[BLOCK]) + " " + v[REFSYMBOL] + " " + r.layer + " ");
        }
        return 0;
    }

    // Line work of one row covers six element kinds, since the sheet does not tell them apart.
    // That makes 6 lines without a block name and 12 with one.
    int imp_dxfWriteLineRow(Row& r) {
        int rc = require(r, "Linie", {{KEY, "Objektschlüssel"}, {DKY, "DKY"}, {DKA, "DKA"}});
        if (rc) return rc;
        std::string* v = r.v;
        std::string fields = r.layer + " " + orNull(v[LINETYPE], true) + " " + orNull(v[COLOUR], false) + " " + v[DKY] +
                             " " + v[DKA] + " " + v[KEY] + " " + skip(r) + " ";
        for (const char* kind : {"Line", "Polyline", "Circle", "Hatch", "Solid", "MPolygon"}) {
            // Polyline lines carry one more word than the other kinds, directly before the block
            // word.
            std::string head = std::string(kind) + " " + fields + (std::strcmp(kind, "Polyline") == 0 ? "<NULL> " : "");
            withBlock(r, head, [](const std::string& b) { return b; });
        }
        return 0;
    }

    // Colour, height, slant and text style may be empty and then show as "<NULL>"; key, DKY and
    // DKA are required of an imported row.
    int imp_dxfWriteTextRow(Row& r) {
        int rc = require(r, "Text", {{KEY, "Objektschlüssel"}, {DKY, "DKY"}, {DKA, "DKA"}});
        if (rc) return rc;
        std::string* v = r.v;
        std::string head = "Text " + r.layer + " <NULL> " + orNull(v[COLOUR], false) + " " + v[DKY] + " " + v[DKA] + " " +
                           v[KEY] + " " + skip(r) + " " + orNull(v[HEIGHT], false) + " " + orNull(v[SLANT], false) + " " +
                           orNull(v[TEXTSTYLE], true) + " 1 ";
        withBlock(r, head, [](const std::string& b) { return b; });
        return 0;
    }

    // Points need a symbol in place of DKY and DKA, so those two may stay empty here.
    int imp_dxfWritePointRow(Row& r) {
        int rc = require(r, "Punkt", {{KEY, "Objektschlüssel"}, {SYMBOL, "Symbol"}});
        if (rc) return rc;
        std::string* v = r.v;
        std::string head = "Point " + r.layer + " " + orNull(v[LINETYPE], true) + " " + orNull(v[COLOUR], false) + " " +
                           v[SYMBOL] + " " + v[KEY] + " " + skip(r) + " ";
        withBlock(r, head, [](const std::string& b) { return b; });
        return 0;
    }

    // Asks for a true layer and a key without going through require(). A block name cannot replace
    // the layer, and a row that is left out gets no default key.
    int imp_dxfWriteLayerRow(Row& r) {
        if (r.layer == kNull)
            return refuse(rowMessage("Fehler Zeile %d: Typ '%s': Spalte '%s' leer. Zeile wird ignoriert.",
                                     r.number, "Layer", "Layername"));
        if (r.v[KEY].empty())
            return refuse(rowMessage("Fehler Zeile %d: Typ '%s': Spalte '%s' leer. Zeile wird ignoriert.",
                                     r.number, "Layer", "Objektschlüssel"));
        run_.line("LN " + r.layer + " " + r.v[KEY] + " ");
        return 0;
    }

    LogRun run_;
};

} // namespace

// Memory running out anywhere in the run ends in message 12 and result 1; the run and its rows are
// gone by then.
TERVALO_EXPORT CommandResult DXFImportLogfileFromTable(int argc, char** argv, WorkFile* ctx) {
    try {
        ImportRun run(ctx);
        return run.go(argc, argv);
    } catch (const std::bad_alloc&) {
        SYSmessageEx(ctx, SECTION, 12, MSG_ERROR, nullptr);
        return 1;
    }
}
