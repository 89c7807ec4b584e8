// XTCCheckLog and XTCLog2DB: the element lines of an XTC log (a ".LOG" file in "PLM$PARAMETER") held against
// the mapping table of an external database; the check reports the rows that are missing, the import inserts
// them. The table and column names come from switches and must be plain names.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "support/files.h"
#include "xtc/xtc_scan.h"
#include "xtc/xtc_tables.h"

namespace spezial::xtc {

namespace {

// A log is turned into records in memory, and each element record is then looked up in a database
// table, where a missing row is either counted or inserted. The file is read three times: once to
// check each line, once for the OK lines, which give a class its key, and once for the KO lines,
// which take that key over. Nothing reaches the database unless the whole log passed the first
// reading. In the record, -1 marks a number that the line did not give, and the tag has room for
// exactly two characters and the terminator.
struct XtcLogRecord {
    char tag[3] = " ";
    std::string klasse = " ";
    int key = -1;
    std::string element = "a";
    int type = -1;
    int loggedType = -1;
    int dky = -1, dka = -1, symbol = -1;
    int line = -1;
};

// The order of the members matters: they are filled by position from the list of switch names,
// starting at its second entry.
struct XtcLogSwitches {
    std::string odbc, table, klasse, key, element, type, dky, dka, symbol;
};

// Folds the even types 2, 4 and 6 onto 1, 3 and 5 and leaves other values as they are, so elements
// logged as 1 and 2 are compared and stored as the same type.
int xtc_baseElementType(int t) {
    return t == 2 ? 1 : t == 4 ? 3 : t == 6 ? 5 : t;
}

void xtc_printLogRecord(WorkFile* ctx, const XtcLogRecord& r) {
    xtc_print(ctx, "%s %s %d %s %d (Ori: %d) %d %d %d\n", r.tag, r.klasse.c_str(), r.key, r.element.c_str(),
              r.type, r.loggedType, r.dky, r.dka, r.symbol);
}

// The words of a log line (at most seven; the tag cut to 7 characters, the others to 79); -1 without any.
int logWords(const char* line, std::vector<std::string>& words) {
    words.clear();
    const char* p = line;
    // Seven words are enough to recognise a line that is too long, since the longest form with a
    // fixed count has six.
    while (*p && words.size() < 7) {
        // The cast keeps bytes above 127, such as umlauts, from becoming negative where char is
        // signed and so being taken for separators.
        while (*p && static_cast<unsigned char>(*p) <= 32)
            ++p;
        if (!*p) break;
        const char* s = p;
        while (*p && static_cast<unsigned char>(*p) > 32)
            ++p;
        std::string w(s, p);
        w.resize(std::min<std::size_t>(w.size(), words.empty() ? 7 : 79));
        words.push_back(w);
    }
    return words.empty() ? -1 : static_cast<int>(words.size());
}

// Whether a line is one the log may hold.
bool xtc_parseLogLine(const std::vector<std::string>& w, int count) {
    // An empty line gives -1 words and is refused, which makes the whole log faulty.
    if (count < 1) return false;
    // Only the first two characters decide, so a first word like "OK:" counts as OK.
    std::string tag = w[0].substr(0, 2);
    if (tag == "KL") return count == 3;
    if (tag == "OK") return count == 4;
    if (tag == "OI") return true;
    if (tag == "OA") return count == 5;
    if (tag == "KO") return count == 5 || count == 6;
    return false;
}

void storeOK(WorkFile* ctx, std::vector<XtcLogRecord>& records, int line, const std::vector<std::string>& w) {
    if (w.size() != 4) {
        xtc_print(ctx, "Fehler in storeOK\n");
        return;
    }
    XtcLogRecord r;
    std::strcpy(r.tag, "OK");
    r.klasse = w[2];
    r.key = xtc_atoi(w[3].c_str());
    r.line = line;
    // A repeated class is only reported and both records are kept. As storeKO also searches from
    // the end, the later line wins: with keys 12 and then 15 for one class, its elements get 15.
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (std::strcmp(it->tag, "OK") == 0 && it->klasse == r.klasse) {
            xtc_print(ctx, "\nAchtung: OK-Zeilen %d, %d der Logdatei sind unplausibel !\n", it->line, line);
            xtc_printLogRecord(ctx, *it);
            xtc_printLogRecord(ctx, r);
            xtc_print(ctx, "Klasse %s ist mehrfach definiert !\n", r.klasse.c_str());
            break;
        }
    records.push_back(r);
}

void storeKO(WorkFile* ctx, std::vector<XtcLogRecord>& records, int line, const std::vector<std::string>& w) {
    XtcLogRecord r;
    // The word count tells the two forms apart: five words end in a symbol number, six in a dky
    // and dka pair. The fields of the other form stay -1 and go into the lookup with that value.
    if (w.size() == 5) {
        r.symbol = xtc_atoi(w[4].c_str());
    } else if (w.size() == 6) {
        r.dky = xtc_atoi(w[4].c_str());
        r.dka = xtc_atoi(w[5].c_str());
    } else {
        xtc_print(ctx, "Fehler in storeKO\n");
        return;
    }
    std::strcpy(r.tag, "KO");
    r.klasse = w[1];
    r.element = w[2];
    r.loggedType = xtc_atoi(w[3].c_str());
    // The folded type is used for comparing and storing; the logged one is kept only for the "Ori"
    // value in messages.
    r.type = xtc_baseElementType(r.loggedType);
    r.line = line;
    // This points into the vector and must not be used after the push_back below, which may move
    // the records.
    const XtcLogRecord* ok = nullptr;
    for (auto it = records.rbegin(); it != records.rend() && !ok; ++it)
        if (std::strcmp(it->tag, "OK") == 0 && it->klasse == r.klasse) ok = &*it;
    if (ok) r.key = ok->key;
    // A class without a usable key is reported, but its record is stored all the same, with key -1
    // if no OK line was found.
    if (!ok || ok->key <= 0) {
        xtc_print(ctx, "\nAchtung: Zeile %d der Logdatei: Unplausible KO-Zeile !\n", line);
        xtc_printLogRecord(ctx, r);
        xtc_print(ctx, "Für Klasse %s kann kein Schlüssel ermittelt werden !\n", r.klasse.c_str());
    }
    // Records with dky 1101 or 2430 may repeat without a message; the table update passes over
    // them as well.
    if (r.dky != 1101 && r.dky != 2430)
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if (std::strcmp(it->tag, "KO") == 0 && it->klasse == r.klasse && it->element == r.element &&
                it->type == r.type) {
                xtc_print(ctx, "\nAchtung: KO-Zeilen %d, %d der Logdatei sind unplausibel !\n", it->line,
                          line);
                xtc_printLogRecord(ctx, *it);
                xtc_printLogRecord(ctx, r);
                xtc_print(ctx, "Klasse %s, ELName %s, ElArt %d ist nicht eindeutig !\n", r.klasse.c_str(),
                          r.element.c_str(), r.type);
                break;
            }
    records.push_back(r);
}

bool blank(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

// Mode 0 only counts the missing rows, any other mode inserts them. A failed lookup ends the run
// at once with -1, while a failed insert is counted and the remaining records are still tried,
// with -1 as the final result.
int xtc_updateMappingTable(WorkFile* ctx, bool trace, bool shownew, bool verbose, int mode,
                           const XtcLogSwitches& sw, const std::vector<XtcLogRecord>& records, int* counted,
                           int* failed) {
    *counted = 0;
    *failed = 0;
    int result = 0;
    for (const XtcLogRecord& r : records) {
        if (std::strcmp(r.tag, "KO") != 0) continue;
        std::string klasse = r.klasse, datastore = " ";
        std::size_t dot = klasse.find('.');
        // Splits at the first dot: "A.B.C" becomes class "A" and datastore "B.C". A name without a
        // dot, or with one only at its start, keeps the blank datastore and is skipped below, as
        // is "A." with nothing after the dot.
        if (dot != std::string::npos && dot > 0) {
            datastore = klasse.substr(dot + 1);
            klasse = klasse.substr(0, dot);
        }
        if (r.dky == 1101 || r.dky == 2430 || blank(datastore)) continue;
        // The texts are bound to the question marks in order, class first and then element, so the
        // order of the conditions must match the argument list. The datastore is not compared, so
        // a matching row of another datastore counts as present.
        std::string numbers = " AND " + sw.key + " = " + std::to_string(r.key) + " AND " + sw.element +
                              " = ? AND " + sw.type + " = " + std::to_string(r.type) + " AND " + sw.dky +
                              " = " + std::to_string(r.dky) + " AND " + sw.dka + " = " +
                              std::to_string(r.dka) + " AND " + sw.symbol + " = " + std::to_string(r.symbol);
        XtcAnswer a =
            xtc_sql(ctx, sw.odbc.c_str(),
                    "SELECT " + sw.klasse + " FROM " + sw.table + " WHERE " + sw.klasse + " = ?" + numbers,
                    {klasse, r.element}, true);
        if (trace) xtc_print(ctx, "%s\n", a.dispatched.c_str());
        if (!a.ran) {
            SYSerrorMessage(ctx, 121);
            return -1;
        }
        // An answer with text means that the row exists, so a second import of the same log does
        // not insert it again.
        if (!a.text.empty()) continue;
        if (verbose)
            xtc_print(ctx, "Fehlt in %s: %s=%s, %s=%d, %s=%s, %s=%d, %s=%d, %s=%d, %s=%d\n", sw.table.c_str(),
                      sw.klasse.c_str(), klasse.c_str(), sw.key.c_str(), r.key, sw.element.c_str(),
                      r.element.c_str(), sw.type.c_str(), r.type, sw.dky.c_str(), r.dky, sw.dka.c_str(),
                      r.dka, sw.symbol.c_str(), r.symbol);
        if (mode == 0) {
            ++*counted;
            continue;
        }
        // The four question marks take datastore, class, element and a blank for isa, in this
        // order; a new column with a bound value must be added at the same place in both lists.
        // The table is a parameter because SHOWNEW writes the same row to a second one.
        auto insert = [&](const std::string& table) {
            std::string st = "INSERT INTO " + table + " (datastore, " + sw.klasse + ", " + sw.key + ", " +
                             sw.element + ", " + sw.type + ", " + sw.dky + ", " + sw.dka + ", " + sw.symbol +
                             ", isa, GTtextexpansionFactor) VALUES (?, ?, " + std::to_string(r.key) +
                             ", ?, " + std::to_string(r.type) + ", " + std::to_string(r.dky) + ", " +
                             std::to_string(r.dka) + ", " + std::to_string(r.symbol) + ", ?, 74)";
            return xtc_sql(ctx, sw.odbc.c_str(), st, {datastore, klasse, r.element, " "}, false);
        };
        XtcAnswer ins = insert(sw.table);
        if (trace) xtc_print(ctx, "%s\n", ins.dispatched.c_str());
        if (!ins.ran) {
            xtc_print(ctx, "%s\n", ins.dispatched.c_str());
            xtc_print(ctx, "Fehler beim Update\n");
            ++*failed;
            result = -1;
            continue;
        }
        ++*counted;
        if (shownew) {
            // The row is already in the main table here, so a failure of this copy makes the
            // result -1 but does not count as a failed row.
            XtcAnswer n = insert("neu_xtctocgm");
            xtc_print(ctx, "Neu %s\n", n.dispatched.c_str());
            if (!n.ran) {
                xtc_print(ctx, "Fehler beim Update\n");
                result = -1;
            }
        }
    }
    return result;
}

// Answers the number of missing or inserted rows, or -1 on failure. 0 is thus a valid result and
// must not be read as an error.
int xtc_readLog(WorkFile* ctx, int argc, char** argv, int mode) {
    const char* names[] = {"LOGFILE", "ODBC",   "TAB",  "FKLASSE", "FKEY",
                           "FELNAME", "FELART", "FDKY", "FDKA",    "FSYM"};
    std::string v[10];
    for (int i = 0; i < 10; ++i) {
        const char* t = SYShasValueSwitchText(argc, argv, names[i]);
        if (!t) {
            SYSerrorMessage(ctx, 108);
            return -1;
        }
        v[i] = t;
        // Cutting comes before the name check, so that the checked name is exactly the one used
        // later. Table and column names must be plain because they are joined into the statement
        // text, where they cannot be bound like values.
        v[i].resize(std::min<std::size_t>(v[i].size(), i == 0 ? 199 : 79));
        if (i >= 2 && !xtc_isPlainName(v[i].c_str())) {
            SYSerrorMessage(ctx, 108);
            return -1;
        }
    }
    XtcLogSwitches sw{v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]};
    bool trace = SYShasSwitch(argc, argv, "TRACE") != 0;
    bool verbose = SYShasSwitch(argc, argv, "VERBOSE") != 0;
    bool shownew = SYShasSwitch(argc, argv, "SHOWNEW") != 0;

    char dir[2000] = "";
    DBgetVariableText(ctx, "PLM$PARAMETER", dir, "", 2, sizeof dir);
    char full[CORE_PATH_MAX] = "";
    // A path that cannot be built is emptied, so that it ends in the same message as a file that
    // cannot be opened.
    if (SYSfullPath("PLM$PARAMETER", "", v[0].c_str(), ".LOG", full, DBgetPath(2), DBgetPath(2, dir, 0), 0,
                    sizeof full) != 0)
        full[0] = 0;
    if (trace) xtc_print(ctx, "pathOpen %s\n", full);
    std::FILE* f = full[0] ? util_openOnSearchPath(full, "r", 0, nullptr) : nullptr;
    if (!f) {
        SYSerrorMessage(ctx, 415);
        return -1;
    }
    char line[kLineSize];
    std::vector<std::string> w;
    int lines = 0;
    bool faulty = false;
    while (std::fgets(line, sizeof line, f)) {
        ++lines;
        int n = logWords(line, w);
        // Reading goes on after a faulty line, so that one run reports all of them before it
        // stops.
        if (!xtc_parseLogLine(w, n)) {
            xtc_print(ctx, "\nFehler in Logdatei, Zeile: %d\n", lines);
            xtc_print(ctx, "Worte: %d\n", n);
            xtc_print(ctx, "%s\n", line);
            faulty = true;
        }
    }
    if (faulty) {
        xtc_print(ctx, "Fatalfehler, Abbruch !\n");
        std::fclose(f);
        return -1;
    }
    std::vector<XtcLogRecord> records;
    // A line gives at most one record, so the number of lines is an upper bound.
    records.reserve(static_cast<std::size_t>(lines));
    // The OK lines must be complete before the first KO line is stored, because storeKO looks up
    // the key among them; this way an element may stand before its class in the log. Lines with
    // other tags pass the check but give no record.
    for (const char* tag : {"OK", "KO"}) {
        std::rewind(f);
        int number = 0;
        while (std::fgets(line, sizeof line, f)) {
            ++number;
            logWords(line, w);
            if (w.empty() || w[0].compare(0, 2, tag) != 0) continue;
            // The first letter is enough to choose, as the loop runs over these two tags only.
            if (tag[0] == 'O')
                storeOK(ctx, records, number, w);
            else
                storeKO(ctx, records, number, w);
        }
    }
    std::fclose(f);
    if (trace) {
        xtc_print(ctx, "\nLOGFILE\n");
        for (const XtcLogRecord& r : records)
            xtc_printLogRecord(ctx, r);
    }
    int counted = 0, failed = 0;
    int rc = xtc_updateMappingTable(ctx, trace, shownew, verbose, mode, sw, records, &counted, &failed);
    if (mode == 1) {
        xtc_print(ctx, "\nNeue Einträge in die Tabelle %s: %d\n", sw.table.c_str(), counted);
    } else {
        xtc_print(ctx, "\nFehlende Einträge in die Tabelle %s:  %d\n", sw.table.c_str(), counted);
        xtc_print(ctx, "Konflikte beim Update der Tabelle %s: %d\n", sw.table.c_str(), failed);
    }
    if (rc == -1) {
        xtc_print(ctx, "\nDie Datenbank %s wurde nicht gültig aktualisiert !\n", sw.odbc.c_str());
        xtc_print(ctx, "Siehe Protokolldatei !!!\n");
        return -1;
    }
    return counted;
}

} // namespace

} // namespace spezial::xtc

// Gives 1 on failure and 0 otherwise; the number of inserted rows appears only on the console.
TERVALO_EXPORT CommandResult XTCLog2DB(int argc, char** argv, WorkFile* ctx) {
    // A failed import says so in its result, not only on the console.
    return spezial::xtc::xtc_readLog(ctx, argc, argv, 1) < 0 ? 1 : 0;
}

// The result is the number of missing rows itself: 0 when none is missing, -1 when the check could
// not be carried out.
TERVALO_EXPORT CommandResult XTCCheckLog(int argc, char** argv, WorkFile* ctx) {
    int n = spezial::xtc::xtc_readLog(ctx, argc, argv, 0);
    return CR_fromNumber(n);
}
