// ALBimport: an ALB file into the register tables, in three passes over the file so that catalogue rows exist
// before the rows that refer to them, and sheets and bookings before their later updates.
//
// The file is checked first, and every table the file's records need must exist with its columns; only then
// is anything written, all in one transaction: a failing row is reported and skipped, and the import either
// leaves all it wrote or, when the commit fails, nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "alb_file.h"
#include "alb_tables.h"
#include "core.h"

namespace {

using alb::AlbFileLine;
using alb::noZeros;
using alb::Param;
using alb::textParam;
using alb::trim;
using alb::trimRight;

// Turns the fixed-column lines of a register file into table rows, choosing the handler by
// Dateikennung and Satzart. ALBimport checks the lines and the tables, then one Import object
// reads the file three times, and passOfRecord decides which pass handles a line. Handlers that
// gather continuation lines read ahead and hold the first line that does not belong, which runPass
// takes up before it reads on. Owners and parcels spread over several lines collect in members and
// are written when a later line ends or completes them. Rows go out through toMDB, alb_runUpdate
// and two lookup helpers, inside one transaction.
constexpr const char* kSection = "ALBimport";

// Which pass handles a line (1 to 3).
int passOfRecord(const AlbFileLine& l) {
    // strchr also finds the terminating zero of its list, so a Satzart of zero must be ruled out
    // before each call or it would count as listed.
    char d = l.kind(), s = l.satzart();
    switch (d) {
    case '7':
        if (s && std::strchr("BCDE", s)) return 1;
        break;
    case '8':
        if (s && std::strchr("ABC", s)) return 1;
        break;
    case '9':
        if (s >= 'A' && s <= 'G') return 1;
        break;
    case '2':
        // Satzart 6 inserts its plot in this pass; runPass gives the same line to sheet() once
        // more in pass 3 for the booking.
        if (s && std::strchr("1456", s)) return 2;
        break;
    case '3':
    case '4':
        // P is not in the list, so it falls to pass 3 and is reported there once.
        if (s && std::strchr("BDFGHKMNRUVWXZ", s)) return 2;
        break;
    default:
        break;
    }
    // The rest waits for the last pass: the updates of Satzart 2 and 8, which need rows from pass
    // 2, and unknown kinds, which are thus reported once and not in each pass.
    return 3;
}

// The tables that a record kind writes.
std::vector<const char*> tablesOfRecord(char d, char s, bool sheets) {
    // Must agree with what the handlers write: a table left out here is not checked before the
    // transaction begins, and its absence would show only as failing rows. A kind that writes
    // nothing gives an empty list.
    switch (d) {
    case '2':
        switch (s) {
        case '1': return {"Grundbuecher", "g_Namen", "g_Eigentuemer"};
        case '2':
        case '4': return {"Grundbuecher"};
        case '5':
        case '8': return {"g_Grundstuecke"};
        // f_Hinweise is needed because hints() reads codes from the booking line.
        case '6': return {"g_Grundstuecke", "g_Buchungen", "f_Hinweise"};
        default: return {};
        }
    case '3':
    case '4':
        switch (s) {
        case 'B':
        case 'D': return {"Flurstuecke"};
        case 'F': return {"f_Hinweise"};
        case 'G': return {"f_Adressen"};
        case 'H': return {"f_Lage"};
        case 'K': return {"f_Nutzungen"};
        case 'M': return {"f_Klassifizierungen"};
        case 'N': return {"f_Texte"};
        case 'R': return {"f_Baulasten"};
        case 'U': return {"f_Verfahren"};
        case 'X':
            // X and Z lines write only when the file has no line of Dateikennung 2; this must stay
            // in step with the tests of sheetsSeen_ in parcel().
            if (sheets) return {};
            return {"Grundbuecher", "g_Grundstuecke", "g_Buchungen"};
        case 'Z':
            if (sheets) return {};
            return {"Grundbuecher", "g_Grundstuecke", "g_Buchungen", "g_Namen", "g_Eigentuemer"};
        default: return {};
        }
    case '7':
        switch (s) {
        case 'B': return {"v_Gemarkungen", "v_GBBez"};
        case 'C': return {"v_Kreise"};
        case 'D': return {"v_Gemeinden"};
        case 'E': return {"v_Strassen"};
        default: return {};
        }
    case '8':
        switch (s) {
        case 'A': return {"v_Amtsgerichte"};
        case 'B': return {"v_EigentuemerArten"};
        case 'C': return {"v_Buchungsarten"};
        default: return {};
        }
    case '9':
        switch (s) {
        case 'A': return {"v_Forstaemter"};
        case 'B': return {"v_Finanzaemter"};
        case 'C': return {"v_Hinweise"};
        case 'D': return {"v_Nutzungsarten"};
        case 'E': return {"v_Klassifizierungen"};
        case 'F': return {"v_AusfuehrendeStellen"};
        case 'G': return {"v_BemerkgZumVerfahren"};
        default: return {};
        }
    default: return {};
    }
}

// A catalogue of key texts over several lines (Dateikennung 8 and 9).
struct Catalogue {
    char kind, satzart;
    int keyFrom, keyTo; // the columns that identify a group
    // True for three texts of 30 columns, each followed by a short name of 4 columns; false for
    // three texts of 26 columns without short names.
    bool layout30;
    const char* separator;
    const char* table;
    std::vector<std::string> columns;
    // One letter per column for toMDB, 'n' for a number, otherwise text; the length must equal the
    // absolute value of count.
    const char* types;
    // A negative count lets a row have fewer values than columns: -9 accepts 1 to 9 values.
    int count;
    // The key values of the row: column ranges.
    std::vector<std::pair<int, int>> keys;
};

// Group columns and stored keys can differ: 9/D groups by columns 2 to 6 but stores only 4 to 6 as
// Nutzungsart, while 9/E splits the same range into TabKenn (2 to 3) and Klass (4 to 6).
const Catalogue kCatalogues[] = {
    {'8', 'A', 2, 5, false, ";", "v_Amtsgerichte", {"Amtsgericht", "Name"}, "tt", 2, {{2, 5}}},
    {'8', 'B', 2, 3, false, " ", "v_EigentuemerArten", {"Eigentuemerart", "Bezeichnung"}, "tt", 2, {{2, 3}}},
    {'9', 'A', 2, 5, false, ";", "v_Forstaemter", {"Forstamt", "Name"}, "nt", 2, {{2, 5}}},
    {'9', 'B', 2, 5, false, ";", "v_Finanzaemter", {"Finanzamt", "Name"}, "nt", 2, {{2, 5}}},
    {'9', 'C', 2, 3, false, ";", "v_Hinweise", {"HinwZFlst", "Bezeichnung"}, "tt", 2, {{2, 3}}},
    {'9', 'D', 2, 6, true, ";", "v_Nutzungsarten",
     {"Nutzungsart", "Bez1", "Kurz1", "Bez2", "Kurz2", "Bez3", "Kurz3", "Bez4", "Kurz4"}, "ttttttttt", -9,
     {{4, 6}}},
    {'9', 'E', 2, 6, true, ";", "v_Klassifizierungen",
     {"TabKenn", "Klass", "Bez1", "Kurz1", "Bez2", "Kurz2", "Bez3", "Kurz3"}, "tttttttt", -8, {{2, 3}, {4, 6}}},
    {'9', 'F', 2, 6, false, ";", "v_AusfuehrendeStellen", {"AusfStelle", "Name"}, "tt", 2, {{2, 6}}},
    {'9', 'G', 2, 3, false, ";", "v_BemerkgZumVerfahren", {"VerfBem", "Bezeichnung"}, "tt", 2, {{2, 3}}},
};

// Null means the Satzart has no catalogue; catalogue89 then reports the line.
const Catalogue* catalogueOf(char d, char s) {
    for (const Catalogue& c : kCatalogues)
        if (c.kind == d && c.satzart == s) return &c;
    return nullptr;
}

std::string digitAt(const AlbFileLine& l, int column) {
    // A column that reads as zero becomes a blank, so a message always gets a string of one
    // character.
    return std::string(1, l.at(column) ? l.at(column) : ' ');
}

// Holds the state of one import. The context, database, reader and file name are borrowed and must
// outlive the object. The passes must run in the order 1, 2, 3 on the same object, because
// sheetsSeen_ is settled only when pass 1 has read the whole file.
class Import {
  public:
    Import(WorkFile* ctx, alb::RegisterDb& db, alb::AlbReader& reader, const char* file)
        : ctx_(ctx), db_(db), reader_(reader), file_(file) {}

    void runPass(int pass);

  private:
    bool readLine(AlbFileLine& line);
    void message(int number, int a) { SYSmessageEx(ctx_, kSection, number, MSG_WARNING, nullptr, a); }
    void lineMessage(int number, const AlbFileLine& l, int c1, int c2) {
        SYSmessageEx(ctx_, kSection, number, MSG_WARNING, nullptr, lineNo_, digitAt(l, 1).c_str(),
                     digitAt(l, c1).c_str(), digitAt(l, c2).c_str());
    }
    void lineMessage(int number, const AlbFileLine& l, int c1) {
        SYSmessageEx(ctx_, kSection, number, MSG_WARNING, nullptr, lineNo_, digitAt(l, 1).c_str(),
                     digitAt(l, c1).c_str());
    }
    void writeOwner2();
    void writeOwnerZ();
    void writeOwners() {
        writeOwner2();
        writeOwnerZ();
    }
    void sheet(const AlbFileLine& l);
    void parcel(const AlbFileLine& l);
    void parcelZ(const AlbFileLine& l);
    void catalogue7(const AlbFileLine& l);
    void catalogue89(const AlbFileLine& l);
    // Gathers continuation lines: the texts of this line and of the following lines that `belongs` accepts,
    // numbered from 1 in columns [numFrom, numTo], joined by `separator`; the first line not belonging is held.
    template <class Belongs>
    std::string gather(const AlbFileLine& first, int numFrom, int textFrom, int textTo, const char* separator,
                       bool trimBoth, Belongs belongs);
    void hints(const std::string& parcel, const AlbFileLine& l);

    WorkFile* ctx_;
    alb::RegisterDb& db_;
    alb::AlbReader& reader_;
    const char* file_;

    int pass_ = 0;
    // Number of the last line read, counted from 1 in each pass. After a gather this is the number
    // of the held line, so messages about that line are still right when it is handled.
    int lineNo_ = 0;
    // One line of read-ahead. A single slot is enough because a handler starts with the slot empty
    // and gathers at most once.
    bool held_ = false;
    AlbFileLine heldLine_;
    bool sheetsSeen_ = false; // a line of Dateikennung 2 was read

    // The sheet as Bezirk, tab and Blatt. The owner writers use the value it has at the moment of
    // writing.
    std::string sheetKey_, previousKey_;
    // True only for the line that opened a sheet in this pass; an owner line inserts the
    // Grundbuecher row only then.
    bool firstOfSheet_ = false;
    std::string namensNr_;
    // Filled line by line: kind 0 brings marks, art and share, kinds 1 to 4 bring one name each.
    // The write empties it.
    alb::AlbOwner owner_;
    // An owner from Dateikennung 2 or from Z lines is waiting to be written. Both use owner_ and
    // namensNr_, so sheet() and parcel() write the other's owner before they collect their own.
    bool pending2_ = false, pendingZ_ = false;
    // Sheet and BVNR columns of the last Satzart 6 line, by which several parcels of one plot are
    // recognised.
    std::string last6_;
    // The Flurstuecke row that the last B started, until D completes it.
    std::vector<std::string> parcelRow_;
    std::string parcelKey_;
    bool parcelOpen_ = false;

  public:
    bool sheetsSeen() const { return sheetsSeen_; }
};

bool Import::readLine(AlbFileLine& line) {
    if (!reader_.next(line)) return false;
    // Cut in the same way as in checkFile, so that check and import see the same line.
    alb::cutAtControl(line.raw);
    ++lineNo_;
    // Set on reading, not on handling: pass 1 handles no sheet line but reads them all, so the
    // answer is final before pass 2 meets the first X or Z line.
    if (line.kind() == '2') sheetsSeen_ = true;
    return true;
}

void Import::runPass(int pass) {
    // All state that belongs to one reading is reset here. sheetsSeen_ is not, since what pass 1
    // found must hold in pass 2.
    pass_ = pass;
    sheetKey_.clear();
    previousKey_.clear();
    namensNr_.clear();
    owner_.clear();
    pending2_ = pendingZ_ = false;
    last6_.clear();
    parcelOpen_ = false;
    parcelKey_.clear();
    reader_.rewind();
    lineNo_ = 0;
    held_ = false;
    AlbFileLine line;
    for (;;) {
        // A held line comes before the next one from the file and goes through the same pass test,
        // so a line that ended a gather is still skipped when it belongs to another pass.
        if (held_) {
            line = heldLine_;
            held_ = false;
        } else if (!readLine(line)) {
            break;
        }
        // A booking line (Dateikennung 2, Satzart 6) has a second role in pass 3.
        bool second = pass == 3 && line.kind() == '2' && line.satzart() == '6';
        // A skipped line does not end a pending owner; only lines handled in this pass do.
        if (passOfRecord(line) != pass && !second) continue;
        switch (line.kind()) {
        case '1': break;
        case '2': sheet(line); break;
        case '3':
        case '4': parcel(line); break;
        case '5':
            writeOwner2();
            SYSmessageEx(ctx_, kSection, 9, MSG_WARNING, nullptr, " f. Dateikennung 5", lineNo_);
            break;
        case '7': catalogue7(line); break;
        case '8':
        case '9': catalogue89(line); break;
        default:
            writeOwnerZ();
            SYSmessageEx(ctx_, kSection, 10, MSG_WARNING, nullptr, digitAt(line, 1).c_str(), lineNo_);
            break;
        }
    }
    // No line follows the last owner to trigger its write, so the end of the pass has to, or that
    // owner would be lost.
    writeOwners();
}

void Import::writeOwner2() {
    // Does nothing without a waiting owner, so callers need not test before each new record.
    if (!pending2_) return;
    pending2_ = false;
    alb::writeEigentuemer2Table(db_, sheetKey_, owner_, namensNr_);
}

void Import::writeOwnerZ() {
    if (!pendingZ_) return;
    pendingZ_ = false;
    alb::writeEigentuemer2Table(db_, sheetKey_, owner_, namensNr_);
}

template <class Belongs>
std::string Import::gather(const AlbFileLine& first, int numFrom, int textFrom, int textTo, const char* separator,
                           bool trimBoth, Belongs belongs) {
    auto text = [&](const AlbFileLine& l) {
        std::string t = l.field(textFrom, textTo);
        return trimBoth ? trim(t) : trimRight(t);
    };
    auto number = [&](const AlbFileLine& l) { return std::atoi(l.bytes(numFrom, numFrom + 1).c_str()); };
    std::string joined = text(first);
    // Counts lines, not the numbers read, and a mismatch is only reported while the text is still
    // joined. With the numbers 1, 3, 4 both the 3 and the 4 are reported.
    int expected = 1;
    if (number(first) != expected) lineMessage(13, first, 27);
    AlbFileLine next;
    while (readLine(next)) {
        if (!belongs(next)) {
            // The line is already consumed from the reader, so it must be kept or runPass would
            // never handle it. At the end of the file nothing is held.
            heldLine_ = next;
            held_ = true;
            break;
        }
        ++expected;
        if (number(next) != expected) lineMessage(13, next, 27);
        joined += separator;
        joined += text(next);
    }
    return joined;
}

void Import::hints(const std::string& parcel, const AlbFileLine& l) {
    // Up to four codes of two columns, at 94, 96, 98 and 100. The first empty one ends the list,
    // so a code after a gap is not read.
    for (int c = 94; c <= 100; c += 2) {
        std::string code = trimRight(l.field(c, c + 1));
        if (code.empty()) break;
        alb::toMDB(db_, false, "f_Hinweise", {"FlurstKennz", "HinwZFlst"}, "tt", 2, {parcel, code});
    }
}

void Import::sheet(const AlbFileLine& l) {
    writeOwnerZ();
    // The tab puts Bezirk at offsets 0 to 5 and Blatt at 7 to 12, where bezirkOf and blattOf in
    // alb_tables.cpp cut them apart again.
    std::string key = l.field(2, 7) + "\t" + l.field(9, 14);
    // Only the sheet directly before is compared, so a sheet that returns after another one counts
    // as new again.
    if (!sheetKey_.empty() && sheetKey_ != key) {
        // Must come before sheetKey_ changes, or the last owner of the old sheet would be stored
        // under the new one.
        writeOwner2();
        previousKey_ = sheetKey_;
        sheetKey_ = key;
        namensNr_.clear();
        firstOfSheet_ = true;
    } else if (sheetKey_.empty()) {
        sheetKey_ = key;
        firstOfSheet_ = true;
    } else {
        firstOfSheet_ = false;
    }
    std::string bezirk = l.field(2, 7), blatt = l.field(9, 14), bvnr = l.field(16, 19);
    char s = l.satzart();
    // Further Satzart 1 lines may still add names to the waiting owner; a line of another Satzart
    // ends it.
    if (s != '1') writeOwner2();
    switch (s) {
    case '1': {
        char kind = l.at(48);
        if (kind < '0' || kind > '4') {
            pending2_ = true;
            lineMessage(12, l, 57, 77);
            break;
        }
        std::string nr = l.field(28, 43);
        // A different NamensNr starts the next owner. The write must come before namensNr_ is
        // overwritten because it stores that number; lines with the same number go on filling
        // owner_.
        if (!namensNr_.empty() && namensNr_ != nr) writeOwner2();
        namensNr_ = nr;
        pending2_ = true;
        if (kind == '0') {
            owner_.mark1 = l.field(45, 45);
            owner_.mark2 = l.field(46, 46);
            owner_.art = l.field(50, 51);
            owner_.share = l.field(53, 68);
            // A share that is empty or trims to one blank is stored as exactly one blank.
            if (trim(owner_.share) == " " || owner_.share.empty()) owner_.share = " ";
            owner_.actuality = l.field(95, 98);
            // Only the line that opened the sheet inserts its row, so the sheet's further owners
            // do not repeat it. Satzart 2 and 4 update this row.
            if (firstOfSheet_)
                alb::toMDB(db_, false, "Grundbuecher", {"Bezirk", "Blatt", "Pruefzeichen", "AktualitaetsNr"},
                           "tttt", 4, {bezirk, blatt, l.field(25, 25), owner_.actuality});
        } else {
            // Kinds '1' to '4' become the indexes 0 to 3; the range test above keeps other
            // characters away from this index.
            owner_.names[kind - '1'] = trimRight(l.field(49, 100));
        }
        break;
    }
    case '2': {
        std::string key = sheetKey_;
        // The text goes on only over directly following lines of the same Satzart and sheet. This
        // runs in pass 3, after pass 2 has inserted the sheets.
        std::string text = gather(l, 31, 34, 85, ";", false, [&](const AlbFileLine& n) {
            return n.kind() == '2' && n.satzart() == '2' && n.field(2, 7) + "\t" + n.field(9, 14) == key;
        });
        alb::alb_runUpdate(db_, "UPDATE Grundbuecher SET Zusatz_Eigentuemer = ? WHERE Bezirk = ? AND Blatt = ?",
                           {textParam(text), textParam(bezirk), textParam(blatt)});
        break;
    }
    case '4':
        // Runs in the same pass as the insert, so the sheet's row must come from an earlier line
        // or stand in the table already.
        alb::alb_runUpdate(db_, "UPDATE Grundbuecher SET Bestandsflaeche = ? WHERE Bezirk = ? AND Blatt = ?",
                           {textParam(noZeros(l.field(31, 39))), textParam(bezirk), textParam(blatt)});
        break;
    case '5':
        alb::alb_runUpdate(
            db_, "UPDATE g_Grundstuecke SET Anteil = ?, AuftPlanNr = ? WHERE Bezirk = ? AND Blatt = ? AND BVNR = ?",
            {textParam(trim(l.field(31, 54))), textParam(trim(l.field(56, 67))), textParam(bezirk),
             textParam(blatt), textParam(bvnr)});
        break;
    case '6': {
        // Columns 2 to 19 cover sheet and BVNR. Three successive lines with the same key and three
        // parcels give one g_Grundstuecke row in pass 2 and three g_Buchungen rows in pass 3.
        std::string key = l.bytes(2, 19);
        std::string parcel = l.field(31, 53);
        bool changed = key != last6_;
        if (changed) last6_ = key;
        if (pass_ == 2) {
            if (changed)
                alb::toMDB(db_, false, "g_Grundstuecke", {"Bezirk", "Blatt", "BVNR", "Buchungsart"}, "tttt", 4,
                           {bezirk, blatt, bvnr, l.field(26, 26)});
            hints(parcel, l);
        } else {
            // Written a pass later than plots and parcels, so that both can come from anywhere in
            // the file. The quiet flag means a refused row leaves no message.
            alb::toMDB(db_, true, "g_Buchungen", {"Bezirk", "Blatt", "BVNR", "FlurstKennz"}, "tttt", 4,
                       {bezirk, blatt, bvnr, parcel});
        }
        break;
    }
    case '8': {
        std::string key = sheetKey_, kind = l.field(26, 26);
        // Besides the sheet, BVNR and column 26 must agree, or texts of different plots would be
        // joined into one.
        std::string text = gather(l, 31, 34, 85, ";", false, [&](const AlbFileLine& n) {
            return n.kind() == '2' && n.satzart() == '8' && n.field(2, 7) + "\t" + n.field(9, 14) == key &&
                   n.field(16, 19) == bvnr && n.field(26, 26) == kind;
        });
        alb::alb_runUpdate(
            db_, "UPDATE g_Grundstuecke SET Sondereigentum = ? WHERE Bezirk = ? AND Blatt = ? AND BVNR = ?",
            {textParam(text), textParam(bezirk), textParam(blatt), textParam(bvnr)});
        break;
    }
    default: lineMessage(11, l, 27); break;
    }
}

// "FS" and the parcel key without '-', '/' and '.'.
std::string objectName(const std::string& key) {
    // For example "012345-001-00012/003.00" becomes "FS0123450010001200300".
    std::string s = "FS";
    for (char c : key)
        if (c != '-' && c != '/' && c != '.') s.push_back(c);
    return s;
}

void Import::parcel(const AlbFileLine& l) {
    writeOwner2();
    char s = l.satzart();
    // Z is not in this list because successive Z lines build up one owner; the kinds listed end
    // it.
    if (s && std::strchr("BDFGHKMNRUVWX", s)) writeOwnerZ();
    std::string key = l.field(2, 24);
    auto row = [&](const char* table, std::vector<std::string> columns, const char* types,
                   std::vector<std::string> values) {
        // The count comes from the values themselves, so what toMDB can still refuse is a format
        // string of another length or too short a column list.
        alb::toMDB(db_, false, table, columns, types, static_cast<int>(values.size()), values);
    };
    switch (s) {
    case 'B':
        // The row is held back because D brings its last seven columns. A B line without a
        // matching D writes nothing.
        parcelKey_ = key;
        parcelOpen_ = true;
        parcelRow_ = {key,
                      l.field(2, 7),
                      l.field(9, 11),
                      l.field(13, 21),
                      l.field(23, 24),
                      objectName(key),
                      l.field(25, 25),
                      l.field(32, 32),
                      l.field(34, 46),
                      l.field(48, 60),
                      l.field(84, 92),
                      l.field(95, 96)};
        break;
    case 'D': {
        // The D line must carry the key of the last B in this pass; otherwise it is reported with
        // file and line number and skipped.
        if (parcelKey_.empty() || key != parcelKey_) {
            SYSmessageEx(ctx_, kSection, 3, MSG_WARNING, nullptr, file_, lineNo_);
            break;
        }
        // A second D of the same parcel finds its row written already.
        if (!parcelOpen_) break;
        // The coordinate columns are numeric; a blank or empty field is given as "0.000".
        auto coordinate = [](std::string v) { return trim(v) == " " || v.empty() ? std::string("0.000") : v; };
        std::vector<std::string> values = parcelRow_;
        // Twelve values from B and seven from here fill the 19 columns in the order listed below,
        // so both parts must keep that order. The last one, Erbbau, is not read from the line but
        // set to a blank.
        values.insert(values.end(), {l.field(31, 44), trim(l.field(59, 70)), coordinate(l.field(72, 79)),
                                     coordinate(l.field(81, 88)), trim(l.field(90, 93)), trim(l.field(95, 98)), " "});
        alb::toMDB(db_, false, "Flurstuecke",
                   {"FlurstKennz", "GemkgSchl", "FlurNr", "FlstNummer", "FlstFolge", "ALKObjName", "Pruefzeichen",
                    "Status", "Entsteh", "LetzFF", "Flaeche", "AktuNr", "Karte", "BauBlock", "KoorRW", "KoorHW",
                    "Forstamt", "Finanzamt", "Erbbau"},
                   "ttttttttttnnttnnnnt", 19, values);
        parcelOpen_ = false;
        break;
    }
    case 'F': {
        std::string f = l.field(31, 89);
        row("f_Hinweise", {"FlurstKennz", "HinwZFlst"}, "tt", {key, f.substr(0, 2)});
        // Commas are expected at offsets 2, 5, 8 and so on, and the first other character ends the
        // list: "10,25,31" gives the rows 10, 25 and 31. The 59 columns have room for 20 codes.
        for (std::size_t o = 2; o < 59 && o < f.size() && f[o] == ','; o += 3)
            row("f_Hinweise", {"FlurstKennz", "HinwZFlst"}, "tt", {key, f.substr(o + 1, 2)});
        break;
    }
    case 'G': {
        std::string number = noZeros(trim(l.field(49, 52)));
        // A single blank stands for an empty field here and is removed before joining, so number
        // "12" and addition "a" give "12a", and a missing part leaves no blank in HausNr.
        if (number == " ") number.clear();
        std::string addition = trim(l.field(54, 56));
        if (addition == " ") addition.clear();
        row("f_Adressen", {"FlurstKennz", "Gemeinde", "Strasse", "HausNr"}, "tntt",
            {key, trim(l.field(31, 42)), trim(l.field(43, 47)), number + addition});
        break;
    }
    case 'H': {
        // The whole text becomes one row: its lfdNr is the number of the first line, and the
        // following H lines of the parcel only add their text.
        std::string first = l.field(31, 32);
        std::string text = gather(l, 31, 34, 63, " ", true, [&](const AlbFileLine& n) {
            return (n.kind() == '3' || n.kind() == '4') && n.satzart() == 'H' && n.field(2, 24) == key;
        });
        row("f_Lage", {"FlurstKennz", "lfdNr", "Lagebezeichnung"}, "ttt", {key, first, text});
        break;
    }
    case 'K':
        row("f_Nutzungen", {"FlurstKennz", "Nutzungsart", "Flaeche"}, "ttn", {key, l.field(37, 39), l.field(41, 47)});
        break;
    case 'M': {
        std::string tab = l.field(34, 35), details;
        // For "32" four separate fields are kept apart by three semicolons, which stand even when
        // a field is blank; otherwise columns 49 to 68 are one text.
        if (tab == "32")
            details = trim(l.field(49, 58)) + ";" + trim(l.field(60, 62)) + ";" + trim(l.field(64, 66)) + ";" +
                      trim(l.field(68, 71));
        else
            details = trim(l.field(49, 68));
        row("f_Klassifizierungen", {"FlurstKennz", "TabKenn", "Klass", "Flaeche", "Angaben"}, "tttnt",
            {key, tab, l.field(37, 39), l.field(41, 47), details});
        break;
    }
    case 'N':
        // Unlike H, each N line becomes a row of its own with its own lfdNr.
        row("f_Texte", {"FlurstKennz", "lfdNr", "fText"}, "ttt", {key, l.field(31, 32), trimRight(l.field(34, 85))});
        break;
    case 'P':
        SYSmessageEx(ctx_, kSection, 9, MSG_WARNING, nullptr, "Anliegervermerk (Dateikennung 3, Satzart P)", lineNo_);
        break;
    case 'R':
        // Five places of five columns, at 31, 38, 45, 52 and 59; the first blank one ends the
        // list.
        for (int c = 31; c <= 59; c += 7) {
            std::string sheetNo = l.field(c, c + 4);
            if (trim(sheetNo) == " " || sheetNo.empty()) break;
            row("f_Baulasten", {"FlurstKennz", "BlattNr"}, "tt", {key, sheetNo});
        }
        break;
    case 'U':
        row("f_Verfahren", {"FlurstKennz", "AusfStelle", "VerfNr", "VerfBem"}, "tttt",
            {key, trimRight(l.field(31, 35)), trimRight(l.field(37, 42)), trimRight(l.field(44, 45))});
        break;
    case 'V':
    // Known kinds without a row: they end a waiting Z owner above and are not reported as unknown.
    case 'W': break;
    case 'X':
        // Sheet lines bring the bookings themselves when the file has them. This line passes a
        // blank as actuality, and if it is the first to create the sheet, that blank stays, since
        // alb_ensureBooking changes no existing row.
        if (!sheetsSeen_)
            alb::alb_ensureBooking(db_, l.field(33, 38) + "\t" + l.field(40, 45), l.field(47, 50), l.field(55, 55),
                                   l.field(56, 56), " ", key);
        break;
    case 'Z':
        if (!sheetsSeen_) parcelZ(l);
        break;
    default: lineMessage(11, l, 27); break;
    }
}

void Import::parcelZ(const AlbFileLine& l) {
    char mark = l.at(57), kind = l.at(77);
    std::string key = l.field(2, 24);
    // Kind 0 opens a new owner, so the one before is written first, while sheetKey_ and namensNr_
    // still describe it.
    if (mark == '1' && kind == '0') writeOwnerZ();
    sheetKey_ = l.field(33, 38) + "\t" + l.field(40, 45);
    if (mark == '1') {
        if (kind < '0' || kind > '4') {
            lineMessage(12, l, 57, 77);
            return;
        }
        pendingZ_ = true;
        if (kind == '0') {
            // Creates sheet, plot and booking at once where they are missing. The owner row
            // follows only when a later line ends the owner, and by then its sheet has been dealt
            // with.
            alb::alb_ensureBooking(db_, sheetKey_, l.field(47, 50), l.field(55, 55), l.field(56, 56),
                                   l.field(99, 102), key);
            owner_.art = trimRight(l.field(79, 80));
            owner_.share = trimRight(l.field(82, 97));
            owner_.actuality = l.field(99, 102);
            owner_.mark1 = l.field(75, 75);
            owner_.mark2 = l.field(76, 76);
            namensNr_ = l.field(58, 73);
        } else {
            owner_.names[kind - '1'] = trimRight(l.field(78, 129));
        }
    } else if (mark == '2') {
        std::string bezirk = l.field(33, 38), blatt = l.field(40, 45);
        // Only directly following Dateikennung 4 lines with mark 2 and the same parcel continue
        // the text. The joined text replaces what the sheet had before.
        std::string text = gather(l, 61, 64, 115, ";", false, [&](const AlbFileLine& n) {
            return n.kind() == '4' && n.satzart() == 'Z' && n.at(57) == '2' && n.field(2, 24) == key;
        });
        alb::alb_runUpdate(db_, "UPDATE Grundbuecher SET Zusatz_Eigentuemer = ? WHERE Bezirk = ? AND Blatt = ?",
                           {textParam(text), textParam(bezirk), textParam(blatt)});
    }
}

void Import::catalogue7(const AlbFileLine& l) {
    writeOwners();
    switch (l.satzart()) {
    // Known but without a table, so it passes without the message for unknown kinds.
    case 'A': break;
    case 'B': {
        std::string name = trim(l.field(30, 55));
        // One line feeds two tables with the same key and name. Catalogue rows are written with
        // the quiet flag, so a row the database refuses leaves no message.
        alb::toMDB(db_, true, "v_Gemarkungen", {"GemkgSchl", "Gemeinde", "GemkgName"}, "tnt", 3,
                   {l.field(2, 7), trim(l.field(9, 20)), name});
        alb::toMDB(db_, true, "v_GBBez", {"GemkgSchl", "Amtsgericht", "GB_Bezirksname"}, "ttt", 3,
                   {l.field(2, 7), trim(l.field(22, 25)), name});
        break;
    }
    case 'C':
        alb::toMDB(db_, true, "v_Kreise", {"Kreis", "Kreisname"}, "tt", 2, {l.field(2, 6), trim(l.field(30, 55))});
        break;
    case 'D':
        alb::toMDB(db_, true, "v_Gemeinden", {"Gemeinde", "GemeindeName"}, "nt", 2,
                   {trim(l.field(2, 13)), trim(l.field(30, 55))});
        break;
    case 'E':
        alb::toMDB(db_, true, "v_Strassen", {"Gemeinde", "Strasse", "StrassenName"}, "ntt", 3,
                   {trim(l.field(2, 13)), trim(l.field(14, 18)), trim(l.field(30, 59))});
        break;
    default: lineMessage(11, l, 27); break;
    }
}

void Import::catalogue89(const AlbFileLine& l) {
    writeOwners();
    char d = l.kind(), s = l.satzart();
    // One line is one complete entry here, so it needs none of the grouping below.
    if (d == '8' && s == 'C') {
        alb::toMDB(db_, true, "v_Buchungsarten", {"Buchungsart", "Bezeichnung"}, "tt", 2,
                   {l.field(2, 2), trimRight(l.field(30, 89))});
        return;
    }
    if (d == '9' && s == 'Z') return;
    const Catalogue* cat = catalogueOf(d, s);
    if (!cat) {
        lineMessage(11, l, 27);
        return;
    }
    const int width = cat->layout30 ? 30 : 26;
    // Columns of the digit before each text, which itself starts one column later. Width 30 with a
    // gap of 5 gives 29, 64 and 99; width 26 with a gap of 1 gives 29, 56 and 83.
    const int numbers[3] = {29, 29 + width + (cat->layout30 ? 5 : 1), 29 + 2 * (width + (cat->layout30 ? 5 : 1))};
    const int minLength[3] = {0, cat->layout30 ? 65 : 56, cat->layout30 ? 99 : 83};
    const std::string groupKey = l.bytes(cat->keyFrom, cat->keyTo);
    std::vector<std::string> values;
    for (auto [a, b] : cat->keys)
        values.push_back(l.field(a, b));
    std::string text, shortName;
    bool closed = false, firstLine = true;
    int lineNumber = 0;
    AlbFileLine cur = l;
    for (;;) {
        int number = std::atoi(cur.bytes(28, 28).c_str());
        // Counting goes on from the number read, unlike in gather: 1, 3, 4 is reported once, at
        // the 3. The first line of a group is not tested.
        if (!firstLine && number != lineNumber + 1) lineMessage(14, cur, 27);
        lineNumber = number;
        std::string seg1 = trimRight(cur.field(30, 29 + width));
        if (firstLine)
            text = seg1;
        else
            text += cat->separator + seg1;
        // Column 29 numbers the first text, and the digits of the next two must go on from it; 9
        // is accepted in either place. A mismatch is reported, but the text is still joined.
        int previous = std::atoi(cur.bytes(29, 29).c_str());
        for (int k = 1; k < 3 && !closed; ++k) {
            int col = numbers[k];
            bool present = cur.length() >= minLength[k] && cur.at(col) != ' ';
            if (!present) {
                // The first missing text closes the entry: a following line with the same key is
                // then not joined but held, and starts a row of its own.
                closed = true;
                break;
            }
            int segment = std::atoi(cur.bytes(col, col).c_str());
            if (segment != previous + 1 && segment != 9) lineMessage(13, cur, 27);
            previous = segment;
            text += cat->separator + trimRight(cur.field(col + 1, col + width));
        }
        // The first short name found in the group is kept and later ones are ignored. Columns 60,
        // 95 and 130 directly follow the three texts.
        if (cat->layout30 && shortName.empty())
            for (int c : {60, 95, 130}) {
                std::string sn = trim(cur.field(c, c + 3));
                if (!sn.empty() && sn != " ") {
                    shortName = sn;
                    break;
                }
            }
        firstLine = false;
        AlbFileLine next;
        if (!readLine(next)) break;
        if (!closed && next.kind() == d && next.satzart() == s && next.bytes(cat->keyFrom, cat->keyTo) == groupKey) {
            cur = next;
            continue;
        }
        heldLine_ = next;
        held_ = true;
        break;
    }
    // The order must match the column list: keys, text, short name. For 9/D this fills
    // Nutzungsart, Bez1 and Kurz1, 3 of 9 columns, or 2 without a short name, which the negative
    // count allows.
    values.push_back(text);
    if (cat->layout30 && !shortName.empty()) values.push_back(shortName);
    alb::toMDB(db_, true, cat->table, cat->columns, cat->types, cat->count, values);
}

// Every line must begin with a known Dateikennung; at the first other one the file is refused. Collects the
// record kinds for the table check.
bool checkFile(WorkFile* ctx, alb::AlbReader& reader, const char* file, std::set<std::pair<char, char>>& kinds,
               bool& sheets) {
    AlbFileLine line;
    while (reader.next(line)) {
        alb::cutAtControl(line.raw);
        char d = line.kind();
        if (!d || !std::strchr("12345789", d)) {
            // The message names only the file, so the refused line itself is printed to show where
            // the check stopped.
            IOwprintf(DBgetIOpipes(ctx), "%s\n", alb::fromCp850(line.raw).c_str());
            SYSmessageEx(ctx, kSection, 19, MSG_WARNING, nullptr, file);
            return false;
        }
        // Is only ever set to true, so the caller must start with false.
        if (d == '2') sheets = true;
        kinds.insert({d, line.satzart()});
    }
    return true;
}

} // namespace

// Returns 0 for the help text and for a finished import, even if single rows failed, and 1 when
// the connection, file, checks, begin or commit fail.
TERVALO_EXPORT CommandResult ALBimport(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, kSection, 1, MSG_HELP_CONSOLE, nullptr);
        return 0;
    }
    ExtdbConnection* c = alb::registerConnection(ctx, argc, argv);
    if (!c) return 1;
    // A first argument that begins with "ODBC/", in upper or lower case, is not taken as the file
    // name.
    const char* file = argc > 0 && SYSstrncasecmp(argv[0], "ODBC/", 5) != 0 ? argv[0] : nullptr;
    if (!file || !*file) return 1;
    alb::AlbReader reader(file);
    if (!reader.ok()) {
        SYSmessageEx(ctx, kSection, 2, MSG_WARNING, nullptr, file);
        return 1;
    }
    std::set<std::pair<char, char>> kinds;
    bool sheets = false;
    if (!checkFile(ctx, reader, file, kinds, sheets)) return 1;
    alb::RegisterDb db(ctx, c);
    std::set<std::string> needed;
    // checkFile has read the whole file, so sheets is final here and X and Z lines ask for the
    // sheet tables only when they will write to them.
    for (auto [d, s] : kinds)
        for (const char* t : tablesOfRecord(d, s, sheets))
            needed.insert(t);
    // albRegisterTable gives null for an unknown name, so each name in tablesOfRecord must have
    // its entry in albRegisterTables.
    for (const std::string& t : needed)
        if (!db.check(t, alb::albRegisterTable(t)->columns)) return 1;
    SYSmessageEx(ctx, kSection, 17, MSG_REPORT, nullptr, file);
    // The checks that can refuse the file are done by now; from here on a failing row no longer
    // stops the import.
    if (!db.begin()) return 1;
    Import import(ctx, db, reader, file);
    for (int pass = 1; pass <= 3; ++pass)
        import.runPass(pass);
    if (!db.commit()) {
        SYSmessageEx(ctx, kSection, 22, MSG_WARNING, nullptr, file);
        return 1;
    }
    return 0;
}
