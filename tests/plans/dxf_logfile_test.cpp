// DXFExportLogfileFromTable and DXFImportLogfileFromTable in a session: the mapping sheet is a table of a
// fresh SQLite file, made with SQLite's own library and reached through unixODBC and the SQL command, as a
// workbook is reached on the desk. The log files are read back with the mapping-table reader of the
// converters, the layer patterns with the standard library's regular expressions.
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "mapping_table.h"
#include "testdb.h"

using testdb::backend;
using testdb::takeOutput;
namespace fs = std::filesystem;
using namespace tervalo::converters::mapping;

namespace {

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new testdb::Environment);

CommandResult run(const std::string& line) {
    return SYSdispatchBefehl(testdb::ctx(), line.c_str());
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t e = text.find('\n', at);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(at, e - at));
        at = e + 1;
    }
    return out;
}

// A sheet: its columns and rows of texts; a null text is a NULL cell, a text that reads as a number is stored
// as a number (a REAL when it has a point, as a workbook gives "12.0").
struct Sheet {
    std::string name;
    std::vector<std::string> columns;
    std::vector<std::vector<const char*>> rows;
};

void makeSheet(const Sheet& s) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((backend().dir + "/test.sqlite").c_str(), &db), SQLITE_OK);
    std::string cols, marks;
    for (const auto& c : s.columns) {
        cols += (cols.empty() ? "\"" : ", \"") + c + "\"";
        marks += marks.empty() ? "?" : ", ?";
    }
    std::string drop = "DROP TABLE IF EXISTS \"" + s.name + "\"";
    ASSERT_EQ(sqlite3_exec(db, drop.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    std::string create = "CREATE TABLE \"" + s.name + "\" (" + cols + ")";
    ASSERT_EQ(sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    std::string insert = "INSERT INTO \"" + s.name + "\" (" + cols + ") VALUES (" + marks + ")";
    for (const auto& r : s.rows) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        for (std::size_t i = 0; i < s.columns.size(); ++i) {
            const char* v = i < r.size() ? r[i] : nullptr;
            char* end = nullptr;
            double d = v && *v ? std::strtod(v, &end) : 0;
            if (!v)
                sqlite3_bind_null(st, static_cast<int>(i + 1));
            else if (*v && end && *end == '\0' && std::strchr(v, ' ') == nullptr && std::strchr(v, '.'))
                sqlite3_bind_double(st, static_cast<int>(i + 1), d);
            else if (*v && end && *end == '\0' && std::strchr(v, ' ') == nullptr)
                sqlite3_bind_int64(st, static_cast<int>(i + 1), static_cast<sqlite3_int64>(d));
            else
                sqlite3_bind_text(st, static_cast<int>(i + 1), v, -1, SQLITE_TRANSIENT);
        }
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
}

// The rows of a log file as the mapping-table reader gives them: the words of each row, "<NULL>" for none.
std::vector<std::vector<std::string>> readLog(const fs::path& p) {
    MappingTable t{};
    maptab_open(&t, p.c_str(), testdb::ctx());
    std::vector<std::vector<std::string>> rows;
    for (MappingRow* r = t.firstRow; r; r = r->next) {
        std::vector<std::string> words;
        for (int i = 0; i < r->wordCount; ++i)
            words.push_back(r->words[i] ? r->words[i] : "<NULL>");
        rows.push_back(words);
    }
    maptab_close(&t);
    return rows;
}

const std::vector<std::string> kExportColumns = {"Objektschlüssel", "Art",    "DKY",      "DKA",
                                                 "Symbol",          "Umsetzung ja/nein", "Datei", "Ebene",
                                                 "Zellname",        "Linienname", "Texthöhe"};
const std::vector<std::string> kImportColumns = {
    "Typ",       "Datei", "Ebene",     "Ebenenzusatz", "Blockname",       "Referenzsymbol", "Linientyp", "Textstil",
    "Farbe",     "Texthöhe", "Textneigung", "Import ja/nein", "Objektschlüssel", "DKY",            "DKA",       "Symbol"};

class DxfLogfile : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        ASSERT_EQ(run("SQLconnect TervaloTest"), 0) << takeOutput();
        dir = fs::path(backend().dir) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
        DBsetVariableText(testdb::ctx(), "PLM$PARAMETER", (dir.string() + "/").c_str(), 8);
        takeOutput();
    }
    void TearDown() override {
        run("SQLdisconnect TervaloTest");
        takeOutput();
    }
};

} // namespace

TEST_F(DxfLogfile, ExportLogOfAMappingSheet) {
    // Row numbers as the error file names them: the heading is row 1.
    makeSheet({"Tabelle1$", kExportColumns,
               {
                   // 2: string and symbol kinds in small letters; the symbol 12.0 and the blanks of the level go
                   {"1001", "lin_str_sym", "5", nullptr, "12.0", "ja", "ABCD", " 7 ", "Baum", "Strich", nullptr},
                   // 3: a text with the height 2,5 and no DKY
                   {"1002", "X_TXT", nullptr, nullptr, nullptr, nullptr, "ABCD", "7", nullptr, nullptr, "2,5"},
                   // 4: a text height of 0
                   {"1003", "X_ATX", "3", nullptr, nullptr, nullptr, "ABCD", "7", nullptr, nullptr, "0"},
                   // 5: not converted, the key alone
                   {"2000", nullptr, nullptr, nullptr, nullptr, "nein", nullptr, nullptr, nullptr, nullptr, nullptr},
                   // 6: a block layer
                   {"3000", nullptr, nullptr, nullptr, nullptr, nullptr, "ABCD", "8", nullptr, nullptr, nullptr},
                   // 7: the cell Baum with a second symbol
                   {"1004", "_SYM", nullptr, nullptr, "13", nullptr, "ABCD", "7", "Baum", nullptr, nullptr},
                   // 8: an additional key with an ignored DKY
                   {"-55", nullptr, "4", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Zusatz", nullptr},
                   // 9: a file name too short for a layer
                   {"1005", "X_STR", nullptr, nullptr, nullptr, nullptr, "AB", "7", nullptr, "Strich", nullptr},
                   // 10: empty but for DKA
                   {nullptr, nullptr, nullptr, "9", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                   // 11: no key
                   {nullptr, "X_STR", nullptr, nullptr, nullptr, nullptr, "ABCD", "7", nullptr, "Strich", nullptr},
                   // 12: a key that is no key list
                   {"12a", "X_STR", nullptr, nullptr, nullptr, nullptr, "ABCD", "7", nullptr, "Strich", nullptr},
                   // 13: no element kind
                   {"1006", "FOO", nullptr, nullptr, nullptr, nullptr, "ABCD", "7", nullptr, nullptr, nullptr},
                   // 14: a string without a line name, not converted
                   {"1007", "A_STR", nullptr, nullptr, nullptr, "N", nullptr, nullptr, nullptr, nullptr, nullptr},
                   // 15: a symbol row for the whole class without its number
                   {"1008", "_SYM", nullptr, nullptr, nullptr, nullptr, "ABCD", "7", "Haus", nullptr, nullptr},
               }});
    EXPECT_EQ(run("DXFExportLogfileFromTable SOURCE/TervaloTest TABLE/Tabelle1 LOGFILE/export"), 0);
    std::string out = takeOutput();
    fs::path log = dir / "export.LOG", err = dir / "export.ERR";
    ASSERT_TRUE(fs::exists(log)) << out;
    std::vector<std::string> lines = linesOf(readFile(log));
    const std::string L7 = "\"ABCDBest%ANLAGE% - Ebene 7\"";
    std::vector<std::string> expected = {
        "Version 2",
        "Layername \"DummyLayer\" 7 LayerLT",
        "Linetype \"LayerLT\" -9 \"DummyLayer\" 7 0 2 1000.000 1.000",
    };
    // The layers of the distinct file and level pairs, in the order the sheet gives them.
    std::vector<std::string> layers(lines.begin() + 3, lines.begin() + 5);
    std::sort(layers.begin(), layers.end());
    EXPECT_EQ(layers, (std::vector<std::string>{"Layername " + L7 + " 7 LayerLT 370/0",
                                                 "Layername \"ABCDBest%ANLAGE% - Ebene 8\" 7 LayerLT 370/0"}))
        << readFile(log);
    std::vector<std::string> rows = {
        "Linetype \"Strich\" 5 " + L7 + " 7 0 0 1001",
        "Lineparam \"370/0\" 5 1001",
        "Symbol \"Baum\" 12 " + L7 + " 0 1001",
        "SymbolLinetype \"Strich\" 12 " + L7 + " 7 0 0 1001",
        "Texttype \"Standard\" -1 7 0 2.5 1.0 0.0 0 1.0 " + L7 + " \"\" \"\" 1002",
        "Texttype \"Standard\" 3 7 0 -1 1.0 0.0 0 1.0 " + L7 + " \"\" \"\" 1003",
        "Symbol \"Baum\" 13 " + L7 + " 0 1004",
        "AdditionalKey 55 \"Zusatz\" ",
        "Linetype \"NO_EXPORT\" -1 \"\" 7 0 0 1007",
        "Blocklayer \"NO_EXPORT\" 2000",
        "Blocklayer \"ABCDBest%ANLAGE% - Ebene 8\" 3000",
    };
    expected.insert(expected.end(), lines.begin() + 3, lines.begin() + 5);
    expected.insert(expected.end(), rows.begin(), rows.end());
    ASSERT_GE(lines.size(), expected.size()) << readFile(log);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(expected.size())), expected)
        << readFile(log);
    // Then every further valid key of the sheet with an empty layer.
    std::vector<std::string> further(lines.begin() + static_cast<long>(expected.size()), lines.end());
    std::sort(further.begin(), further.end());
    std::vector<std::string> keys;
    for (const char* k : {"1001", "1002", "1003", "1004", "1005", "1006", "1007", "1008"})
        keys.push_back(std::string("Blocklayer \"\" ") + k);
    EXPECT_EQ(further, keys) << readFile(log);

    // The reader of mapping tables takes every line as the row it was meant to be.
    auto read = readLog(log);
    ASSERT_EQ(read.size(), lines.size());
    EXPECT_EQ(read[3].size(), 5u);
    EXPECT_EQ(read[3][1].rfind("ABCDBest%ANLAGE% - Ebene ", 0), 0u);
    const auto& texttype = read[expected.size() - rows.size() + 4];
    EXPECT_EQ(texttype, (std::vector<std::string>{"Texttype", "Standard", "-1", "7", "0", "2.5", "1.0", "0.0", "0",
                                                  "1.0", "ABCDBest%ANLAGE% - Ebene 7", "", "", "1002"}));
    EXPECT_EQ(read[expected.size() - rows.size() + 7], (std::vector<std::string>{"AdditionalKey", "55", "Zusatz"}));

    // Row errors and warnings with their rows.
    std::string errors = readFile(err);
    for (const char* said : {
             "Fehler: Die Symbole 12 und 13 werden dem Zellnamen 'Baum' zugeordnet.",
             "Warnung Zeile 4: ungültige Texthöhe.",
             "Warnung Zeile 8: Eintrag in Spalte 'DKY' wird für Zusatzschlüssel 55 ignoriert.",
             "Fehler Zeile 9: Layername konnte nicht aus den Feldern 'Datei' und 'Ebene' erstellt werden.",
             "Warnung Zeile 11: Objektschlüssel nicht gesetzt. Zeile wird ignoriert.",
             "Fehler Zeile 12: Objektschlüssel '12a' ungültig.",
             "Fehler Zeile 13: Elementtyp (Spalte 'Art') muss gesetzt werden.",
             "Fehler Zeile 15: Symbolnummer fehlt.\n                 Ein Symbol Eintrag für die gesamte Objektklasse "
             "ist nicht erlaubt.",
         })
        EXPECT_NE(errors.find(said), std::string::npos) << said << "\n" << errors;
    EXPECT_EQ(errors.find("Zeile 10"), std::string::npos) << "an empty row is passed over";
    EXPECT_EQ(errors.find("Linienname muss"), std::string::npos) << "a row that does not convert needs none";
    EXPECT_NE(out.find(err.string() + ": 5 Fehler und 3 Warnungen"), std::string::npos) << out;
}

TEST_F(DxfLogfile, ExportWithoutErrorsLeavesNoErrorFileAndKeepsTheOldLog) {
    makeSheet({"Klein$", kExportColumns,
               {{"42", "A_STR", "1", nullptr, nullptr, nullptr, "Plan", "3", nullptr, "Voll", nullptr}}});
    DBsetVariableText(testdb::ctx(), "DXFExport.TextStyle", "Tervalo", 8);
    EXPECT_EQ(run("DXFExportLogfileFromTable SOURCE/TervaloTest TABLE/Klein"), 0);
    std::string out = takeOutput();
    EXPECT_NE(out.find("MircoStationExportLogfileTemplate"), std::string::npos) << "the default name is said";
    fs::path log = dir / "MircoStationExportLogfileTemplate.LOG";
    std::string first = readFile(log);
    EXPECT_NE(first.find("Linetype \"Voll\" 1 \"PlanBest%ANLAGE% - Ebene 3\" 7 0 0 42\n"), std::string::npos) << first;
    EXPECT_NE(first.find("Blocklayer \"\" 42\n"), std::string::npos) << first;
    EXPECT_FALSE(fs::exists(dir / "MircoStationExportLogfileTemplate.ERR"));
    EXPECT_EQ(out.find("Fehler"), std::string::npos) << out;
    // A second run keeps the first log as its backup generation.
    makeSheet({"Klein$", kExportColumns,
               {{"43", "A_TXT", "1", nullptr, nullptr, nullptr, "Plan", "3", nullptr, nullptr, "1"}}});
    EXPECT_EQ(run("DXFExportLogfileFromTable SOURCE/TervaloTest TABLE/Klein"), 0);
    takeOutput();
    EXPECT_NE(readFile(log).find("Texttype \"Tervalo\" 1 7 0 1 "), std::string::npos) << readFile(log);
    bool kept = false;
    for (const auto& e : fs::directory_iterator(dir))
        kept = kept || (e.path() != log && readFile(e.path()) == first);
    EXPECT_TRUE(kept) << "the earlier log is kept";
    DBsetVariableText(testdb::ctx(), "DXFExport.TextStyle", "", 8);
}

TEST_F(DxfLogfile, RefusedStarts) {
    makeSheet({"Blatt$", kExportColumns, {{"1", "A_STR", "1", nullptr, nullptr, nullptr, "Plan", "3", nullptr, "L", nullptr}}});
    makeSheet({"Leer$", kExportColumns, {}});
    struct Case {
        const char* line;
        CommandResult result;
        const char* said;    // a part of the console output
        bool logWritten;     // whether the log file is there afterwards
        const char* logged = nullptr; // a part of the log file
    } cases[] = {
        {"DXFExportLogfileFromTable HELP", 0, "SOURCE/<Verbindung>", false},
        {"DXFImportLogfileFromTable HELP", 0, "SOURCE/<Verbindung>", false},
        {"DXFExportLogfileFromTable TABLE/Blatt LOGFILE/a", 1, "SOURCE/<Verbindung> fehlt", false},
        {"DXFImportLogfileFromTable SOURCE/TervaloTest LOGFILE/a", 1, "TABLE/<Tabellenblatt> fehlt", false},
        {"DXFExportLogfileFromTable SOURCE/TervaloTest \"TABLE/Bl]att\" LOGFILE/a", 1, "TABLE/<Tabellenblatt> fehlt",
         false},
        {"DXFExportLogfileFromTable \"SOURCE/Tervalo Test\" TABLE/Blatt LOGFILE/a", 1, "SOURCE/<Verbindung> fehlt",
         false},
        // A connection that is not open, a sheet that does not exist, a sheet without rows.
        {"DXFExportLogfileFromTable SOURCE/Fehlt TABLE/Blatt LOGFILE/a", 1, "Die Abfrage der Tabelle ergab nichts",
         true},
        {"DXFExportLogfileFromTable SOURCE/TervaloTest TABLE/Nirgends LOGFILE/a", 1,
         "Die Abfrage der Tabelle ergab nichts", true},
        {"DXFImportLogfileFromTable SOURCE/TervaloTest TABLE/Nirgends LOGFILE/a", 1,
         "Die Abfrage der Zeilen ist fehlgeschlagen", true},
        {"DXFExportLogfileFromTable SOURCE/TervaloTest TABLE/Leer LOGFILE/a", 1, "Die Abfrage der Tabelle ergab nichts",
         true},
        // A log file in a folder that does not exist.
        {"DXFExportLogfileFromTable SOURCE/TervaloTest TABLE/Blatt LOGFILE/fehlt/a", 1, "kann nicht geschrieben werden",
         false},
        {"DXFImportLogfileFromTable SOURCE/TervaloTest TABLE/Blatt LOGFILE/fehlt/a", 1, "kann nicht geschrieben werden",
         false},
        {"DXFExportLogfileFromTable SOURCE/TervaloTest TABLE/Zellen LOGFILE/a", 1,
         "Die Fehlerdatei kann nicht geöffnet werden", true},
        {"DXFImportLogfileFromTable SOURCE/TervaloTest TABLE/Typen LOGFILE/a", 1,
         "Die Fehlerdatei kann nicht geöffnet werden", true},
        {"DXFImportLogfileFromTable SOURCE/TervaloTest TABLE/Schreiber LOGFILE/a", 1,
         "Die Fehlerdatei kann nicht geöffnet werden", true, "LN \"^abc.*$\" 9 \n"},
    };
    // An error file that cannot be made (a folder stands in its place) stops the run at the first row error.
    makeSheet({"Zellen$", kExportColumns,
               {{"1", "A_SYM", nullptr, nullptr, "3", nullptr, "Plan", "3", "Baum", nullptr, nullptr},
                {"2", "A_SYM", nullptr, nullptr, "4", nullptr, "Plan", "3", "Baum", nullptr, nullptr}}});
    std::vector<const char*> unknownType(kImportColumns.size(), nullptr);
    unknownType[0] = "block";
    makeSheet({"Typen$", kImportColumns, {unknownType}});
    // A row that its writer refuses, then a row that is written.
    std::vector<const char*> noDka(kImportColumns.size(), nullptr), layer(kImportColumns.size(), nullptr);
    noDka[0] = "Linie", noDka[1] = "Abc", noDka[12] = "1", noDka[13] = "2";
    layer[0] = "Layer", layer[1] = "Abc", layer[12] = "9";
    makeSheet({"Schreiber$", kImportColumns, {noDka, layer}});
    fs::create_directories(dir / "a.ERR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        fs::remove(dir / "a.LOG");
        EXPECT_EQ(run(c.line), c.result);
        std::string out = takeOutput();
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        EXPECT_EQ(fs::exists(dir / "a.LOG"), c.logWritten);
        if (c.logged) {
            EXPECT_NE(readFile(dir / "a.LOG").find(c.logged), std::string::npos) << readFile(dir / "a.LOG");
        }
    }
}

TEST_F(DxfLogfile, ImportLogOfAMappingSheet) {
    auto row = [](std::initializer_list<std::pair<const char*, const char*>> cells) {
        std::vector<const char*> r(kImportColumns.size(), nullptr);
        for (const auto& [column, value] : cells) {
            auto at = std::find(kImportColumns.begin(), kImportColumns.end(), column);
            r[static_cast<std::size_t>(at - kImportColumns.begin())] = value;
        }
        return r;
    };
    makeSheet({"Import$", kImportColumns,
               {
                   // 2: line work of a level, with a block name
                   row({{"Typ", "Linie"}, {"Datei", "Abc"}, {"Ebene", "5"}, {"Blockname", "B"},
                        {"Objektschlüssel", "7"}, {"DKY", "1"}, {"DKA", "2"}, {"Farbe", "3"}}),
                   // 3: no type, not imported: everything on the file's layers is left out
                   row({{"Datei", "Abc"}, {"Import ja/nein", "nein"}}),
                   // 4: a type in small letters
                   row({{"Typ", "block"}, {"Datei", "Abc"}, {"Objektschlüssel", "1"}}),
                   // 5: a level that is no whole number
                   row({{"Typ", "Layer"}, {"Datei", "Abc"}, {"Ebene", "5.0"}, {"Objektschlüssel", "1"}}),
                   // 6: only DKA, imported
                   row({{"DKA", "3"}}),
                   // 7: a layer row
                   row({{"Typ", "Layer"}, {"Datei", "Abc"}, {"Objektschlüssel", "9"}}),
                   // 8: a point
                   row({{"Typ", "Punkt"}, {"Datei", "xyz"}, {"Ebene", "1"}, {"Objektschlüssel", "4"}, {"Symbol", "33"},
                        {"Linientyp", "Voll"}}),
                   // 9: a text
                   row({{"Typ", "Text"}, {"Datei", "Qrs"}, {"Objektschlüssel", "1"}, {"DKY", "2"}, {"DKA", "3"},
                        {"Texthöhe", "2.5"}, {"Textstil", "Arial Fett"}}),
                   // 10: a block without key and symbol
                   row({{"Typ", "Block"}, {"Datei", "Abc"}}),
                   // 11: a block with key and symbol and a name that is no plain word
                   row({{"Typ", "Block"}, {"Blockname", "Haus.1"}, {"Objektschlüssel", "5"}, {"Symbol", "44"}}),
                   // 12: a text without DKA, imported
                   row({{"Typ", "Text"}, {"Datei", "Qrs"}, {"Objektschlüssel", "1"}, {"DKY", "2"}}),
                   // 13: a block with a reference symbol
                   row({{"Typ", "Block"}, {"Blockname", "Mast"}, {"Referenzsymbol", "8"}, {"Objektschlüssel", "6"}}),
               }});
    EXPECT_EQ(run("DXFImportLogfileFromTable SOURCE/TervaloTest TABLE/Import LOGFILE/import"), 0);
    std::string out = takeOutput();
    fs::path log = dir / "import.LOG";
    std::vector<std::string> lines = linesOf(readFile(log));
    const std::string P5 = "\"^abc(best|p[0-9]{2}z)[0-9]{5}[VT]? - Ebene 5$\"";
    const std::string ANY = "\"^abc.*$\"";
    std::vector<std::string> expected;
    for (const char* kind : {"Line", "Polyline", "Circle", "Hatch", "Solid", "MPolygon"}) {
        std::string head = std::string(kind) + " " + P5 + " <NULL> 3 1 2 7 0 " +
                           (std::string(kind) == "Polyline" ? "<NULL> " : "");
        expected.push_back(head + "\"B\"");
        expected.push_back(head + "\"^B_[0-9]+$\"");
    }
    expected.push_back("AnoBlock " + ANY + " <NULL> <NULL> 0 0 1 1 <NULL>");
    for (const char* kind : {"Line", "Polyline", "Circle", "Hatch", "Solid", "MPolygon"})
        expected.push_back(std::string(kind) + " " + ANY + " <NULL> <NULL> 1 1 1 1 " +
                           (std::string(kind) == "Polyline" ? "<NULL> " : ""));
    expected.push_back("Text " + ANY + " <NULL> <NULL> 1 1 1 1 <NULL> <NULL> <NULL> 1 ");
    expected.push_back("Point " + ANY + " <NULL> <NULL> 1 1 1 ");
    expected.push_back("LN " + ANY + " 9 ");
    expected.push_back("Point \"^xyz(best|p[0-9]{2}z)[0-9]{5}[VT]? - Ebene 1$\" \"Voll\" <NULL> 33 4 0 ");
    expected.push_back("Text \"^qrs.*$\" <NULL> <NULL> 2 3 1 0 2.5 <NULL> \"Arial Fett\" 1 ");
    expected.push_back("AnoBlock <NULL> <NULL> <NULL> 0 0 5 0 \"Haus.1\"");
    expected.push_back("AnoBlock <NULL> <NULL> <NULL> 0 0 5 0 \"^Haus\\.1_[0-9]+$\"");
    expected.push_back("SY \"Haus.1\" 44 <NULL>");
    expected.push_back("SY \"^Haus\\.1_[0-9]+$\" 44 <NULL>");
    expected.push_back("AnoBlock <NULL> <NULL> <NULL> 0 0 6 0 \"Mast\"");
    expected.push_back("AnoBlock <NULL> <NULL> <NULL> 0 0 6 0 \"^Mast_[0-9]+$\"");
    expected.push_back("SYMBLOCK Mast 8 <NULL> ");
    expected.push_back("SYMBLOCK \"^Mast_[0-9]+$\" 8 <NULL> ");
    EXPECT_EQ(lines, expected) << readFile(log);

    // The reader takes the rows word for word; the patterns match the layers and block copies they stand for.
    auto read = readLog(log);
    ASSERT_EQ(read.size(), expected.size());
    EXPECT_EQ(read[0], (std::vector<std::string>{"Line", P5.substr(1, P5.size() - 2), "<NULL>", "3", "1", "2", "7", "0",
                                                 "B"}));
    std::regex level(read[0][1]), any(read[14][1]), copies(read[1].back());
    for (const char* layer : {"abcbest12345V - Ebene 5", "abcp07z00001 - Ebene 5", "abcbest12345T - Ebene 5"})
        EXPECT_TRUE(std::regex_match(layer, level)) << layer;
    for (const char* layer : {"abcbest1234 - Ebene 5", "abcbest12345V - Ebene 50", "xabcbest12345 - Ebene 5"})
        EXPECT_FALSE(std::regex_match(layer, level)) << layer;
    EXPECT_TRUE(std::regex_match("abc irgendwas", any));
    EXPECT_TRUE(std::regex_match("B_12", copies));
    EXPECT_FALSE(std::regex_match("B_", copies));
    std::regex house(read[expected.size() - 5][1]);
    EXPECT_TRUE(std::regex_match("Haus.1_3", house));
    EXPECT_FALSE(std::regex_match("HausX1_3", house)) << "the point of the name is no wildcard";

    std::string errors = readFile(dir / "import.ERR");
    for (const char* said : {
             "Fehler Zeile 4: Unbekannter Typ block. Zeile wird ignoriert.",
             "Fehler Zeile 5: Ebene '5.0' ungültig. Zeile wird ignoriert.",
             "Fehler Zeile 6: Spalte 'Typ' leer mit Import='ja'. Zeile wird ignoriert.",
             "Fehler Zeile 10, Typ 'Block': 'Objektschlüssel' und 'Symbol' leer. Zeile wird ignoriert.",
             "Fehler Zeile 12: Typ 'Text': Spalte 'DKA' leer. Zeile wird ignoriert.",
         })
        EXPECT_NE(errors.find(said), std::string::npos) << said << "\n" << errors;
    EXPECT_EQ(linesOf(errors).size(), 5u) << errors;
    EXPECT_NE(out.find("import.ERR: 5 Fehler"), std::string::npos) << out;
}
