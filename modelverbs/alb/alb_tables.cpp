// The ALB register tables and their row writer.
#include "alb_tables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alb_file.h"

namespace alb {

// Knows the columns of the register tables and writes rows into them. ALBimport checks the
// database against this list before it writes. toMDB builds an INSERT from column names and texts,
// alb_selectFirst looks up a value and alb_runUpdate runs an UPDATE; writeEigentuemer2Table and
// alb_ensureBooking look first and insert only what they do not find. Nothing here begins or
// commits, so the transaction is the caller's. Failed writes are printed and not returned, so a
// bad row does not stop the caller.
const std::vector<RegisterTable>& albRegisterTables() {
    // Built at the first call and kept until the program ends, so the pointers from
    // albRegisterTable stay valid. Inserts and updates name their columns themselves; a column
    // used there but missing here is not checked beforehand.
    static const std::vector<RegisterTable> tables = {
        {"Grundbuecher", {"Bezirk", "Blatt", "Pruefzeichen", "AktualitaetsNr", "Zusatz_Eigentuemer", "Bestandsflaeche"}},
        {"g_Namen", {"Name1", "Name2", "Name3", "Name4", "EName", "Vorname", "lfd_Nr_Name"}},
        {"g_Eigentuemer", {"Bezirk", "Blatt", "NamensNr", "Eigentuemerart", "Anteilsverhaeltnis", "lfd_Nr_Name"}},
        {"g_Grundstuecke", {"Bezirk", "Blatt", "BVNR", "Buchungsart", "Anteil", "AuftPlanNr", "Sondereigentum"}},
        {"g_Buchungen", {"Bezirk", "Blatt", "BVNR", "FlurstKennz"}},
        {"Flurstuecke", {"FlurstKennz", "GemkgSchl", "FlurNr", "FlstNummer", "FlstFolge", "ALKObjName",
                         "Pruefzeichen", "Status", "Entsteh", "LetzFF", "Flaeche", "AktuNr", "Karte", "BauBlock",
                         "KoorRW", "KoorHW", "Forstamt", "Finanzamt", "Erbbau"}},
        {"f_Hinweise", {"FlurstKennz", "HinwZFlst"}},
        {"f_Adressen", {"FlurstKennz", "Gemeinde", "Strasse", "HausNr"}},
        {"f_Lage", {"FlurstKennz", "lfdNr", "Lagebezeichnung"}},
        {"f_Nutzungen", {"FlurstKennz", "Nutzungsart", "Flaeche"}},
        {"f_Klassifizierungen", {"FlurstKennz", "TabKenn", "Klass", "Flaeche", "Angaben"}},
        {"f_Texte", {"FlurstKennz", "lfdNr", "fText"}},
        {"f_Baulasten", {"FlurstKennz", "BlattNr"}},
        {"f_Verfahren", {"FlurstKennz", "AusfStelle", "VerfNr", "VerfBem"}},
        {"v_Gemarkungen", {"GemkgSchl", "Gemeinde", "GemkgName"}},
        {"v_GBBez", {"GemkgSchl", "Amtsgericht", "GB_Bezirksname"}},
        {"v_Kreise", {"Kreis", "Kreisname"}},
        {"v_Gemeinden", {"Gemeinde", "GemeindeName"}},
        {"v_Strassen", {"Gemeinde", "Strasse", "StrassenName"}},
        {"v_Amtsgerichte", {"Amtsgericht", "Name"}},
        {"v_EigentuemerArten", {"Eigentuemerart", "Bezeichnung"}},
        {"v_Buchungsarten", {"Buchungsart", "Bezeichnung"}},
        {"v_Forstaemter", {"Forstamt", "Name"}},
        {"v_Finanzaemter", {"Finanzamt", "Name"}},
        {"v_Hinweise", {"HinwZFlst", "Bezeichnung"}},
        {"v_Nutzungsarten", {"Nutzungsart", "Bez1", "Kurz1", "Bez2", "Kurz2", "Bez3", "Kurz3", "Bez4", "Kurz4"}},
        {"v_Klassifizierungen", {"TabKenn", "Klass", "Bez1", "Kurz1", "Bez2", "Kurz2", "Bez3", "Kurz3"}},
        {"v_AusfuehrendeStellen", {"AusfStelle", "Name"}},
        {"v_BemerkgZumVerfahren", {"VerfBem", "Bezeichnung"}},
    };
    return tables;
}

const RegisterTable* albRegisterTable(const std::string& name) {
    // The comparison ignores case.
    for (const RegisterTable& t : albRegisterTables())
        if (SYSstrcasecmp(t.name, name.c_str()) == 0) return &t;
    return nullptr;
}

namespace {

// The number a value's text gives; empty or blank gives 0.
std::string numberText(const std::string& value) {
    // strtod stops at the first character that does not fit: "0001250" gives 1250 and "12 m" gives
    // 12. The 15 significant digits bring whole numbers of up to 15 digits through unchanged.
    double d = std::strtod(value.c_str(), nullptr);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", d);
    return buffer;
}

} // namespace

void toMDB(RegisterDb& db, bool quiet, const char* table, const std::vector<std::string>& columns,
           const char* types, int count, const std::vector<std::string>& values) {
    IOPipes* out = db.out();
    // A count of 0 or more asks for exactly that many values; a negative one allows 1 up to its
    // absolute value.
    int most = count < 0 ? -count : count;
    int formats = static_cast<int>(std::strlen(types));
    // This test and the next concern the calling code, so they print even when quiet is set, and
    // nothing is inserted.
    if (most != formats || static_cast<int>(columns.size()) < most) {
        IOwprintf(out, "Fehler in toMDB %s: Anzahl Tabellenfelder: %d, Anzahl Formate: %d\n", table, most, formats);
        return;
    }
    int n = static_cast<int>(values.size());
    if ((count >= 0 && n != count) || (count < 0 && (n < 1 || n > most))) {
        IOwprintf(out, "Fehler in toMDB %s: Anzahl Tabellenfelder: %d, Anzahl Werte: %d\n", table, most, n);
        return;
    }
    std::string names, marks;
    std::vector<Param> params;
    // Only columns that have a value are named: 3 values for a count of -9 insert into the first
    // three columns and leave the other six out of the statement. Missing values can therefore
    // only be at the end.
    for (int i = 0; i < n; ++i) {
        // The same conversion as in alb_selectFirst; if the two differed, a lookup could miss a
        // row written here.
        std::string v = germanCharacters(values[static_cast<std::size_t>(i)]);
        if (i) {
            names += ", ";
            marks += ", ";
        }
        names += columns[static_cast<std::size_t>(i)];
        marks += "?";
        params.push_back(types[i] == 'n' ? numberParam(numberText(v)) : textParam(v));
    }
    std::string statement = std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + marks + ")";
    // The caller is not told of a failure; with quiet set, nobody is.
    if (db.run(statement, params, false) != 0 && !quiet) IOwprintf(out, "Fehler beim Update: %s\n", statement.c_str());
}

bool alb_selectFirst(RegisterDb& db, const std::string& lookup, const std::vector<Param>& params,
                     std::string& result) {
    std::vector<Param> converted = params;
    // Numbers are left as they are; only text is converted.
    for (Param& p : converted)
        if (!p.number) p.text = germanCharacters(p.text);
    return db.first(lookup, converted, result);
}

void alb_runUpdate(RegisterDb& db, const std::string& update, const std::vector<Param>& params) {
    // A failing UPDATE is printed with its statement, without the values, and the import goes on.
    if (db.run(update, params, true) != 0) IOwprintf(db.out(), "Fehler beim Update: %s\n", update.c_str());
}

namespace {

std::string bezirkOf(const std::string& key) {
    return key.substr(0, 6);
}
std::string blattOf(const std::string& key) {
    // The key is Bezirk, tab, Blatt: "012345", tab, "000678" gives "000678" from offset 7. The
    // length test keeps substr from throwing on a shorter key.
    return key.size() > 7 ? key.substr(7, 6) : std::string();
}

} // namespace

void writeEigentuemer2Table(RegisterDb& db, const std::string& sheetKey, AlbOwner& owner,
                            const std::string& namensNr) {
    // Quotes become blanks before both the lookup and the insert, so the same names are found
    // again next time.
    for (auto& n : owner.names)
        for (char& c : n)
            if (c == '\'') c = ' ';
    std::vector<Param> names;
    for (const auto& n : owner.names)
        names.push_back(textParam(n));
    const std::string lookup =
        "SELECT lfd_Nr_Name FROM g_Namen WHERE Name1 = ? AND Name2 = ? AND Name3 = ? AND Name4 = ?";
    std::string number;
    // The four names together identify a g_Namen row, so owners with equal names share one. The
    // insert leaves out lfd_Nr_Name, and the second lookup fetches the number the new row was
    // given.
    if (!alb_selectFirst(db, lookup, names, number)) {
        toMDB(db, false, "g_Namen", {"Name1", "Name2", "Name3", "Name4", "EName", "Vorname"}, "tttttt", 6,
              {owner.names[0], owner.names[1], owner.names[2], owner.names[3], " ", " "});
        alb_selectFirst(db, lookup, names, number);
    }
    // Without a number there is nothing to link to, so no g_Eigentuemer row is written.
    if (number.empty()) {
        IOwprintf(db.out(), "Fehler in writeEigentuemer2Table\n");
    } else {
        std::string bezirk = bezirkOf(sheetKey), blatt = blattOf(sheetKey), found;
        // An owner already stored for this sheet and NamensNr is kept as it is; a new share or art
        // does not change it.
        if (!alb_selectFirst(db, "SELECT NamensNr FROM g_Eigentuemer WHERE Bezirk = ? AND Blatt = ? AND NamensNr = ?",
                             {textParam(bezirk), textParam(blatt), textParam(namensNr)}, found))
            toMDB(db, false, "g_Eigentuemer",
                  {"Bezirk", "Blatt", "NamensNr", "Eigentuemerart", "Anteilsverhaeltnis", "lfd_Nr_Name"}, "tttttn", 6,
                  {bezirk, blatt, namensNr, owner.art, owner.share, number});
    }
    // Also done after a failure: the caller fills the same object for the next owner, who would
    // otherwise inherit names that his own lines do not replace.
    owner.clear();
}

void alb_ensureBooking(RegisterDb& db, const std::string& sheetKey, const std::string& bvnr,
                       const std::string& checkMark, const std::string& kind, const std::string& actuality,
                       const std::string& parcel) {
    std::string bezirk = bezirkOf(sheetKey), blatt = blattOf(sheetKey), found;
    // Sheet, plot and booking are made in this order, each only if missing. Existing rows are not
    // changed, so the first call for a sheet settles its Pruefzeichen and AktualitaetsNr.
    if (!alb_selectFirst(db, "SELECT Bezirk FROM Grundbuecher WHERE Bezirk = ? AND Blatt = ?",
                         {textParam(bezirk), textParam(blatt)}, found))
        toMDB(db, false, "Grundbuecher", {"Bezirk", "Blatt", "Pruefzeichen", "AktualitaetsNr"}, "tttt", 4,
              {bezirk, blatt, checkMark, actuality});
    if (!alb_selectFirst(db, "SELECT Bezirk FROM g_Grundstuecke WHERE Bezirk = ? AND Blatt = ? AND BVNR = ?",
                         {textParam(bezirk), textParam(blatt), textParam(bvnr)}, found))
        toMDB(db, false, "g_Grundstuecke", {"Bezirk", "Blatt", "BVNR", "Buchungsart"}, "tttt", 4,
              {bezirk, blatt, bvnr, kind});
    if (!alb_selectFirst(
            db, "SELECT Bezirk FROM g_Buchungen WHERE Bezirk = ? AND Blatt = ? AND BVNR = ? AND FlurstKennz = ?",
            {textParam(bezirk), textParam(blatt), textParam(bvnr), textParam(parcel)}, found))
        toMDB(db, true, "g_Buchungen", {"FlurstKennz", "Bezirk", "Blatt", "BVNR"}, "tttt", 4,
              {parcel, bezirk, blatt, bvnr});
}

} // namespace alb
