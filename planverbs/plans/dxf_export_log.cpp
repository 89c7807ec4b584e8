// DXFExportLogfileFromTable: the export log file of the DXF and MicroStation exchange built from the mapping
// sheet that users keep in a workbook: which layer, line type, text type, cell and symbol each object key and
// element kind gets. Every row is checked; row errors and warnings go to the error file beside the log.
//
// The run: cell check (one symbol per cell name) -> layers (the distinct file and level pairs) -> rows ->
// block layers (the keys registered by the rows, then every further key of the sheet with an empty layer).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "plans/dxf_logfiles.h"

using namespace tervalo::plans::dxflog;

namespace {

constexpr const char* SECTION = "DXFExportLogfileFromTable";
constexpr std::size_t kLayerRoom = 83; // characters of a layer name

// The sheet's columns, in the order of the row query.
enum Column { KEY, KIND, DKY, DKA, SYMBOL, CONVERT, FILE_, LEVEL, CELL, LINE, HEIGHT, COLUMNS };
// The order must match the enum `Column`, since row() picks the cells by position: KEY is 0 for
// [Objektschlüssel], HEIGHT is 10 for [Texthöhe]. A column added in one place alone would shift
// all cells behind it.
constexpr const char* kColumns =
    "[Objektschlüssel], [Art], [DKY], [DKA], [Symbol], [Umsetzung ja/nein], [Datei], [Ebene], [Zellname], "
    "[Linienname], [Texthöhe]";

// The layer of a file and a level: "<file>Best%ANLAGE% - Ebene <level>"; empty when it cannot be built.
std::string imp_dxfLayerName(const std::string& file, const std::string& level) {
    // File "ABC" and level "5" give "ABCBest%ANLAGE% - Ebene 5". The fixed middle part takes 21
    // characters, so file and level together may have 62 before the limit of 83 is passed. The
    // percent signs are plain text here, as the name is joined and not formatted.
    if (characters(file) < 3 || level.empty()) return std::string();
    std::string name = file + "Best%ANLAGE% - Ebene " + level;
    return characters(name) > kLayerRoom ? std::string() : name;
}

// The block layer a sheet row fixes for a key, held back until all rows are written. `layer` is a
// layer name or the word "NO_EXPORT".
struct BlockLayer {
    std::string key, layer;
};

// Holds one export from start to finish. The rows read `textStyle_` and fill `blockLayers_`, so
// the style must be fetched before them and the block layers written after them.
class ExportRun {
  public:
    explicit ExportRun(WorkFile* ctx) : run_(ctx, SECTION) {}

    CommandResult go(int argc, char** argv) {
        CommandResult result;
        // When `start` declines, it has set `result` itself and there is nothing to finish.
        if (!run_.start(argc, argv, {1, 2, 3, 13, 4, "MircoStationExportLogfileTemplate"}, result)) return result;
        run_.setErrorFileMessage(8);
        char style[200] = "";
        DBgetVariableText(run_.ctx(), "DXFExport.TextStyle", style, "Standard", 8);
        // An empty variable also falls back to "Standard", so text lines of converted rows carry a
        // style name.
        textStyle_ = *style ? style : "Standard";
        run_.line("Version 2");
        // The steps depend on each other: when the cell check fails, no layers are written, and
        // without layers the rows are not tried.
        bool ok = imp_dxfCheckCells() && imp_dxfWriteLayers();
        if (ok) {
            // The rows come first because they register the block layers. Their result is kept in
            // `rows` and joined on the right of `&&`, so the block layers are written even when
            // the rows stopped early.
            bool rows = imp_dxfWriteRows();
            ok = imp_dxfWriteBlockLayers() && rows;
        }
        // `finish` runs after a failed step too. A row error that was recorded does not clear
        // `ok`; failed queries and errors that could not be recorded do.
        bool written = run_.finish(5, 6, 7, 4);
        return ok && written ? 0 : 1;
    }

  private:
    // One row error or warning; false when the error file cannot be opened.
    bool say(bool warning, const std::string& text) { return run_.report(warning, text); }

    // The sort order puts rows of one cell name next to each other, so comparing with the row
    // before is enough. Cell "A" with symbols 10, 10 and 12 gives one error, naming 10 and 12.
    // Such a conflict is recorded and the check still returns true; it fails on a failed query, an
    // empty sheet or an error that cannot be recorded.
    bool imp_dxfCheckCells() {
        std::vector<SheetRow> rows;
        if (!run_.query("[Zellname], [Symbol]", "ORDER BY [Zellname], [Symbol]", rows) || rows.empty()) {
            SYSmessageEx(run_.ctx(), SECTION, 10, MSG_ERROR, nullptr);
            return false;
        }
        std::string lastCell, lastSymbol;
        for (const SheetRow& r : rows) {
            std::string cell = cleanText(r.size() > 0 ? r[0] : "");
            std::string symbol = cleanNumber(r.size() > 1 ? r[1] : "", true);
            // Rows without a cell name or a symbol are no conflict. The empty start values keep
            // the first row from being compared with anything.
            if (!symbol.empty() && !lastSymbol.empty() && !cell.empty() && cell == lastCell && symbol != lastSymbol) {
                std::string text = "Fehler: Die Symbole " + lastSymbol + " und " + symbol + " werden dem Zellnamen '" +
                                   cell + "' zugeordnet.\n" +
                                   "        Einem Zellnamen darf nur eine Symbolnummer zugeordnet sein;\n" +
                                   "        die Zeilen dieses Zellnamens sind zu prüfen.";
                if (!say(false, text)) return false;
            }
            lastCell = cell;
            lastSymbol = symbol;
        }
        return true;
    }

    // Writes the fixed dummy layer and line type first, since the layer lines that follow name
    // LayerLT as their line type. Then comes one line for each distinct layer that can be built
    // from the sheet.
    bool imp_dxfWriteLayers() {
        run_.line("Layername " + quoted("DummyLayer") + " 7 LayerLT");
        run_.line("Linetype " + quoted("LayerLT") + " -9 " + quoted("DummyLayer") + " 7 0 2 1000.000 1.000");
        std::vector<SheetRow> rows;
        if (!run_.query("DISTINCT [Datei], [Ebene]", "", rows)) {
            SYSmessageEx(run_.ctx(), SECTION, 11, MSG_ERROR, nullptr);
            return false;
        }
        if (rows.empty()) {
            SYSmessageEx(run_.ctx(), SECTION, 10, MSG_ERROR, nullptr);
            return false;
        }
        std::vector<std::string> written;
        for (const SheetRow& r : rows) {
            std::string file = cleanText(r.size() > 0 ? r[0] : "");
            // The level as the rows clean it, so that every layer a row names is declared.
            std::string level = cleanNumber(r.size() > 1 ? r[1] : "", true);
            // Unusable levels are passed over in silence here, because row() reports them with
            // their row number for rows that need a layer.
            if (level.empty() || !isDecimal(level)) continue;
            std::string layer = imp_dxfLayerName(file, level);
            // A double quote would end the quoted word too early; row() reports the value and
            // drops the row.
            if (layer.empty() || layer.find('"') != std::string::npos) continue;
            // DISTINCT compares the raw cells, but the names are built from cleaned ones. Levels
            // "5" and "5.0" are two rows of the query and one layer.
            bool seen = false;
            for (const auto& w : written)
                seen = seen || w == layer;
            if (seen) continue;
            written.push_back(layer);
            run_.line("Layername " + quoted(layer) + " 7 LayerLT 370/0");
        }
        return true;
    }

    // The rows; false when the row query failed or a row error could not be recorded.
    bool imp_dxfWriteRows() {
        std::vector<SheetRow> rows;
        bool ok = run_.query(kColumns, "", rows);
        // A failed query gives message 12 and ends the step with false. An empty sheet gives
        // message 10 but returns true, as the query itself worked.
        if (!ok || rows.empty()) {
            SYSmessageEx(run_.ctx(), SECTION, ok ? 10 : 12, MSG_ERROR, nullptr);
            return ok;
        }
        // Counted up before use, so the first data row is called row 2, as in a sheet whose first
        // line holds the headings.
        int number = 1;
        for (const SheetRow& r : rows) {
            ++number;
            if (!row(r, number)) return false;
        }
        return true;
    }

    // One row; false only when its errors cannot be written.
    bool row(const SheetRow& raw, int n) {
        std::string v[COLUMNS];
        for (int c = 0; c < COLUMNS; ++c) {
            // A row may bring fewer cells than there are columns; the missing ones count as empty.
            std::string value = static_cast<std::size_t>(c) < raw.size() ? raw[static_cast<std::size_t>(c)] : "";
            // HEIGHT is cleaned as text although it holds a number; imp_dxfWriteTexttype turns its
            // comma into a point and checks it.
            bool number = c == KEY || c == DKY || c == DKA || c == SYMBOL || c == CONVERT || c == LEVEL;
            v[c] = number ? cleanNumber(value, true) : cleanText(value);
        }
        // DKA alone does not make a row: one with nothing else filled in is skipped without a
        // message.
        bool empty = true;
        for (int c = 0; c < COLUMNS; ++c)
            if (c != DKA && !v[c].empty()) empty = false;
        if (empty) return true;
        // A row may lack its key when it gives a symbol number and a `_SYM` kind; it then stands
        // for a whole class and keyWord() writes empty quotes. Other rows without a key get a
        // warning and are dropped, and the run goes on.
        if (v[KEY].empty() && !(!v[SYMBOL].empty() && v[KIND].find("_SYM") != std::string::npos))
            return say(
                true,
                rowMessage("Warnung Zeile %d: Objektschlüssel nicht gesetzt. Zeile wird ignoriert.", n));
        // A double quote or a line break cannot stand in a word of the log file.
        for (int c = 0; c < COLUMNS; ++c)
            if (v[c].find_first_of("\"\r\n") != std::string::npos)
                return say(false,
                           rowMessage("Fehler Zeile %d: Wert '%s' enthält ein Anführungszeichen oder einen "
                                      "Zeilenumbruch. Zeile wird ignoriert.",
                                      n, v[c]));
        bool converts = !isNotConverted(v[CONVERT]);
        // A leading minus marks an additional key: "-120" stands for the additional key 120 and
        // takes its own path below.
        bool additional = !v[KEY].empty() && v[KEY][0] == '-';
        int errors = 0;
        // Counts the error and passes on whether it could be recorded. The checks below thus go on
        // after a bad value, so that one run shows all of a row's faults, and leave the function
        // just when recording fails.
        auto error = [&](const std::string& text) {
            ++errors;
            return say(false, text);
        };
        if (!isKeyList(v[KEY]) &&
            !error(rowMessage("Fehler Zeile %d: Objektschlüssel '%s' ungültig.", n, v[KEY])))
            return false;
        if (!isDecimal(v[DKY]) && !error(rowMessage("Fehler Zeile %d: DKY '%s' ungültig.", n, v[DKY])))
            return false;
        if (!isDecimal(v[SYMBOL]) &&
            !error(rowMessage("Fehler Zeile %d: Symbolnummer '%s' ungültig.", n, v[SYMBOL])))
            return false;
        // Stays empty for rows that are not converted and for additional keys. The writers then
        // put empty quotes in the layer's place.
        std::string layer;
        if (converts && !additional) {
            // Cleared when file or level is already reported, so the same cause does not bring a
            // second error about the layer name.
            bool usable = true;
            if (v[FILE_].empty()) {
                usable = false;
                if (!error(rowMessage("Fehler Zeile %d: Feld 'Datei' ist leer.", n))) return false;
            }
            if (v[LEVEL].empty()) {
                usable = false;
                if (!error(rowMessage("Fehler Zeile %d: Feld 'Ebene' ist leer.", n))) return false;
            } else if (!isDecimal(v[LEVEL])) {
                usable = false;
                if (!error(rowMessage("Fehler Zeile %d: Ebene '%s' ungültig.", n, v[LEVEL]))) return false;
            }
            if (usable) {
                layer = imp_dxfLayerName(v[FILE_], v[LEVEL]);
                if (layer.empty() &&
                    !error(rowMessage(
                        "Fehler Zeile %d: Layername konnte nicht aus den Feldern 'Datei' und 'Ebene' "
                        "erstellt werden.",
                        n)))
                    return false;
            }
        }
        // The row's errors are on record, so it is dropped before a word of it reaches the log,
        // and the next row follows.
        if (errors) return true;

        if (additional) return imp_dxfWriteAdditionalKey(v, n);
        // Key, file and level with nothing else give the layer for the key's block: key 120, file
        // "ABC", level "5" become a Blocklayer line for 120. The pair is stored, as those lines
        // follow after all rows.
        if (converts && !v[KEY].empty() && !layer.empty() && v[KIND].empty() && v[DKY].empty() &&
            v[SYMBOL].empty() && v[CELL].empty() && v[LINE].empty() && v[HEIGHT].empty()) {
            blockLayers_.push_back({v[KEY], layer});
            return true;
        }
        // A key marked as not converted, without kind, DKY and symbol, leaves out the block of
        // that key. Cell name, line name and height are not looked at here.
        if (!converts && !v[KEY].empty() && v[KIND].empty() && v[DKY].empty() && v[SYMBOL].empty()) {
            blockLayers_.push_back({v[KEY], "NO_EXPORT"});
            return true;
        }
        bool any = false;
        // The shortest marker has four characters. The tests are separate because one kind may
        // hold several markers: "A_STR_TXT" writes a line type and a text type. The writers put
        // their defaults into `v`, so a later writer of the same row sees what an earlier one
        // filled in; keep this in mind when changing their order.
        if (characters(v[KIND]) >= 4) {
            std::string kind = upperAscii(v[KIND]);
            if (kind.find("_STR") != std::string::npos) {
                any = true;
                imp_dxfWriteLinetype(v, layer, converts, n);
            }
            if (kind.find("_TXT") != std::string::npos || kind.find("_ATX") != std::string::npos) {
                any = true;
                imp_dxfWriteTexttype(v, layer, converts, n);
            }
            if (kind.find("_SYM") != std::string::npos) {
                any = true;
                imp_dxfWriteSymbol(v, layer, converts, n);
            }
        }
        if (!any)
            return say(false,
                       rowMessage("Fehler Zeile %d: Elementtyp (Spalte 'Art') muss gesetzt werden.", n));
        return true;
    }

    // Writes the key without its minus sign, together with its line name, which is required. Other
    // filled columns listed below bring one warning apiece but do not stop the line.
    bool imp_dxfWriteAdditionalKey(std::string* v, int n) {
        std::string key = v[KEY].substr(1);
        if (v[LINE].empty())
            return say(
                false,
                rowMessage("Fehler Zeile %d: Linienname für Zusatzschlüssel %s nicht gesetzt. Zeile wird "
                           "ignoriert.",
                           n, key));
        struct Ignored {
            Column column;
            const char* text;
        } const ignored[] = {
            {KIND, "Warnung Zeile %d: Eintrag in der Spalte 'Art' wird für Zusatzschlüssel %s ignoriert."},
            {DKY, "Warnung Zeile %d: Eintrag in Spalte 'DKY' wird für Zusatzschlüssel %s ignoriert."},
            {SYMBOL, "Warnung Zeile %d: Eintrag in Spalte 'Symbol' wird für Zusatzschlüssel %s ignoriert."},
            {FILE_, "Warnung Zeile %d: Eintrag in Spalte 'Datei' wird für Zusatzschlüssel %s ignoriert."},
            {LEVEL, "Warnung Zeile %d: Eintrag in Spalte 'Ebene' wird für Zusatzschlüssel %s ignoriert."},
            {CELL, "Warnung Zeile %d: Eintrag in Spalte 'Zellname' wird für Zusatzschlüssel %s ignoriert."},
            {HEIGHT, "Warnung Zeile %d: Eintrag in Spalte 'Texthöhe' wird für Zusatzschlüssel %s ignoriert."},
        };
        // Each text takes the row number and then the key, so a new entry must hold %d and %s in
        // that order.
        for (const Ignored& i : ignored)
            if (!v[i.column].empty() && !say(true, rowMessage(i.text, n, key))) return false;
        run_.line("AdditionalKey " + key + " " + quoted(v[LINE]) + " ");
        return true;
    }

    // The object key as the last word: a row without one (a symbol for a whole class) writes empty quotes.
    static std::string keyWord(const std::string& key) { return key.empty() ? quoted("") : key; }

    void imp_dxfWriteLinetype(std::string* v, const std::string& layer, bool converts, int n) {
        if (v[DKY].empty()) v[DKY] = "-1";
        // Set before the test for an empty name, so a row that is not converted needs no line
        // name.
        if (!converts) v[LINE] = "NO_EXPORT";
        if (v[LINE].empty()) {
            say(false, rowMessage("Fehler Zeile %d: Linienname muss für Stringelemente gesetzt werden.", n));
            return;
        }
        run_.line("Linetype " + quoted(v[LINE]) + " " + v[DKY] + " " + quoted(layer) + " 7 0 0 " + keyWord(v[KEY]));
        if (converts) run_.line("Lineparam " + quoted("370/0") + " " + v[DKY] + " " + keyWord(v[KEY]));
    }

    // DKY and height fall back to "-1" when empty. A bad height costs a warning, not the line,
    // which is still written with "-1".
    void imp_dxfWriteTexttype(std::string* v, const std::string& layer, bool converts, int n) {
        if (v[DKY].empty()) v[DKY] = "-1";
        std::string style = converts ? textStyle_ : "NO_EXPORT";
        if (v[HEIGHT].empty()) {
            v[HEIGHT] = "-1";
        } else {
            std::string h = v[HEIGHT];
            // `strtod` expects a point in the C locale, while the sheet may hold a comma.
            for (char& c : h)
                if (c == ',') c = '.';
            double value = std::strtod(h.c_str(), nullptr);
            // `strtod` returns 0 for text it cannot read, so a true zero and a word such as "abc"
            // end in the same warning.
            if (value == 0) {
                say(true, rowMessage("Warnung Zeile %d: ungültige Texthöhe.", n));
                v[HEIGHT] = "-1";
            } else {
                char text[64];
                std::snprintf(text, sizeof text, "%f", value);
                std::string printed = text;
                // "%f" prints six decimals, and the cut to the length of the entry takes the added
                // ones off again: "2,5" becomes 2.500000 and then "2.5"; "3" becomes 3.000000 and
                // then "3".
                if (printed.size() > h.size()) printed.erase(h.size());
                v[HEIGHT] = printed;
            }
        }
        run_.line("Texttype " + quoted(style) + " " + v[DKY] + " 7 0 " + v[HEIGHT] + " 1.0 0.0 0 1.0 " +
                  quoted(layer) + " " + quoted("") + " " + quoted("") + " " + keyWord(v[KEY]));
    }

    // The symbol number is required even when the row is not converted, because the line names the
    // symbol that is left out. A line name adds a second line that gives the symbol its line type.
    void imp_dxfWriteSymbol(std::string* v, const std::string& layer, bool converts, int n) {
        if (v[SYMBOL].empty()) {
            say(false,
                rowMessage(
                    "Fehler Zeile %d: Symbolnummer fehlt.\n"
                    "                 Ein Symbol Eintrag für die gesamte Objektklasse ist nicht erlaubt.",
                    n));
            return;
        }
        if (!converts) v[CELL] = "NO_EXPORT";
        run_.line("Symbol " + quoted(v[CELL]) + " " + v[SYMBOL] + " " + quoted(layer) + " 0 " + keyWord(v[KEY]));
        if (!v[LINE].empty())
            run_.line("SymbolLinetype " + quoted(v[LINE]) + " " + v[SYMBOL] + " " + quoted(layer) + " 7 0 0 " +
                      keyWord(v[KEY]));
    }

    // Compares the whole key text, so a list of keys matches just the same list and not one of its
    // members.
    bool imp_dxfHasBlockLayer(const std::string& key) const {
        for (const BlockLayer& b : blockLayers_)
            if (b.key == key) return true;
        return false;
    }

    // Must run after the rows, which fill `blockLayers_`. The stored pairs are written as they
    // came, so a key registered by two rows gets two lines. Then the keys of the sheet without a
    // stored pair get an empty layer.
    bool imp_dxfWriteBlockLayers() {
        for (const BlockLayer& b : blockLayers_)
            run_.line("Blocklayer " + quoted(b.layer) + " " + b.key);
        std::vector<SheetRow> rows;
        if (!run_.query("DISTINCT [Objektschlüssel]", "", rows)) {
            SYSmessageEx(run_.ctx(), SECTION, 14, MSG_ERROR, nullptr);
            return false;
        }
        std::vector<std::string> written;
        for (const SheetRow& r : rows) {
            std::string key = cleanNumber(r.empty() ? "" : r[0], true);
            // Left out are empty keys, additional keys, which are not object keys, malformed keys,
            // and keys whose line was written above.
            if (key.empty() || key[0] == '-' || !isKeyList(key) || imp_dxfHasBlockLayer(key)) continue;
            // Keys that differ only in their cleaning ("12" and "12.0") are one key.
            bool seen = false;
            for (const auto& w : written)
                seen = seen || w == key;
            if (seen) continue;
            written.push_back(key);
            run_.line("Blocklayer " + quoted("") + " " + key);
        }
        return true;
    }

    LogRun run_;
    std::string textStyle_;
    std::vector<BlockLayer> blockLayers_;
};

} // namespace

// The run lives inside the `try`, so its rows and texts are released before message 15 is sent.
// Running out of memory thus ends in result 1 and does not leave the command as an exception.
TERVALO_EXPORT CommandResult DXFExportLogfileFromTable(int argc, char** argv, WorkFile* ctx) {
    try {
        ExportRun run(ctx);
        return run.go(argc, argv);
    } catch (const std::bad_alloc&) {
        SYSmessageEx(ctx, SECTION, 15, MSG_ERROR, nullptr);
        return 1;
    }
}
