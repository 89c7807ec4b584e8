// Administration of raster databases on the console: create a database, print its description table, list
// its entries and sheets, rename its block files to the naming rule and convert an older table to the index
// layout.
//
// Answers come line by line from standard input, so every dialog runs from a script; the end of the input
// cancels a dialog (-3016) rather than asking again. Files are replaced only by renames that never overwrite:
// a conversion leaves the old table as <db>.old and refuses to replace an earlier backup.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "rasterstore.h"

namespace tervalo::rasterstore {

// askInts takes a false return from the line reader as the end of the input, and rdb_listSheets
// takes a sheet table slot of 1 or more as open and a positive rdb_findSheet as found.
bool rdb_readConsoleLine(std::string& line, int limit);
int rdb_openSheetTable(const char* db, const char* mode);
int rdb_closeSheetTable(int slot);
int rdb_findSheet(int slot, const char* name, double* corners);

namespace {

// Indexed by an entry's flag; rdb_storeBlock writes 1. The texts go to the listings as they stand,
// so their order must follow the stored numbers.
const char* const kFlags[4] = {" ", "eingelagert", "geloescht", "ersetzt"};
// Indexed by the table's unit. The dialog accepts 1 to 3, and rdb_dumpDescription falls back to
// element 0 for a value outside the array.
const char* const kUnits[4] = {"nicht definiert", "[m]", "[cm]", "[inch]"};

// Hands the code back unchanged, so a failure can be logged and returned in one statement.
int report(int code) {
    rdb_reportError(code, "DBADMIN");
    return code;
}

// The flag comes from the database file, so it is checked against the array's range before it is
// used as an index.
const char* flagName(int f) {
    return f >= 0 && f <= 3 ? kFlags[f] : " ";
}

// The C library counts months from 0 and years from 1900, so tm_mon 0 and tm_year 124 become 1 and
// 2024. When the clock or the conversion fails, all three numbers are 0.
void today(int32_t* d, int32_t* m, int32_t* y) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (t == static_cast<std::time_t>(-1) || !localtime_r(&t, &tm)) {
        *d = *m = *y = 0;
        return;
    }
    *d = tm.tm_mday, *m = tm.tm_mon + 1, *y = tm.tm_year + 1900;
}

// Renames without replacing what is there: a rename onto an existing file fails.
bool renameNew(const std::string& from, const std::string& to) {
    // The kernel tests for the target and renames in one step, so no file can slip in between a
    // check and the rename. The call is Linux's own, and it also fails on a file system that does
    // not support the flag.
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

// A missing variable is logged but does not stop the caller: the empty string makes the path
// relative to the current directory. A set value is joined to the name without a separator, so it
// has to end in one.
std::string dirOrWarn() {
    const char* dir = rdb_logicalValue("RASTERDB_DIR");
    if (!dir) {
        rdb_reportError(3008, "DBADMIN");
        rdb_flushError();
        return "";
    }
    return dir;
}

// Closes its file on destruction when `own` is set, which leaves stdout open. A copy made while
// `own` is set would close the same file twice, so it is passed by reference.
struct Output {
    std::FILE* f = stdout;
    bool own = false;
    ~Output() {
        if (own && f) std::fclose(f);
    }
};

// Without a listing the output stays on stdout. With one, "<name>.lis" is created or emptied, so
// callers open it after the database has been read.
int openListing(bool listing, const char* name, Output& out) {
    if (!listing) return 0;
    std::string path = std::string(name) + ".lis";
    out.f = std::fopen(path.c_str(), "w");
    if (!out.f) {
        std::printf("%% c-open error DBADMIN %% %s\n", std::strerror(errno));
        // The failed fopen left a null pointer here; stdout goes back in so that the object stays
        // usable, and `own` is still false.
        out.f = stdout;
        return -3014;
    }
    out.own = true;
    return 0;
}

// A database's table opened for a listing, and where the listing goes.
struct TableListing {
    // Below 1 when no table is open; close() relies on that.
    int slot = 0;
    RdbDescriptionTable table{};
    Output out;
    // 0, or the code that ends the listing (the table is closed again then).
    int open(int listing, const char* name) {
        slot = rdb_openDatabaseFile(name, "rb");
        if (slot < 1) {
            rdb_clearError();
            return report(-3015);
        }
        // From here on a failure has to go through close(), because the struct has no destructor
        // that would release the slot.
        if (int rc = rdb_readHeader(slot, &table)) return close(rc);
        if (int l = openListing(listing, name, out)) return close(report(l));
        return 0;
    }
    // Setting the slot to 0 makes a second call harmless. A code passed in wins over the result of
    // closing, so the first failure is the one the caller sees.
    int close(int rc = 0) {
        int closed = slot >= 1 ? rdb_closeDatabaseFile(slot) : 0;
        slot = 0;
        return rc ? rc : closed;
    }
};

// Every entry with a data file, block by block, then its follow-on entries: visit(entry, block index,
// follow-on); a follow-on that cannot be read ends its chain with failed(code). A chain that loops back ends
// after as many links as the file can hold entries.
template <class Visit, class Fail>
void walkEntries(int slot, const RdbDescriptionTable& t, Visit visit, Fail failed) {
    // An entry takes 128 bytes, so the file size bounds the number of links: a file of 1280 bytes
    // allows 11 steps.
    const long limit = rdb_fileSize(rdb_slotFile(slot)) / 128 + 1;
    // Runs up to recordCount itself, matching the recordCount + 1 index positions that
    // rdb_createDatabase writes. An entry that cannot be read is skipped and its error cleared, so
    // one bad block does not end the listing.
    for (int i = 0; i <= t.recordCount; ++i) {
        RdbEntry e{};
        if (rdb_readEntry(slot, i, &e) != 0) {
            rdb_clearError();
            continue;
        }
        if (!e.dataFile[0]) continue;
        visit(e, i, false);
        // The chain is followed in a copy, which each read overwrites with the next link.
        RdbEntry f = e;
        for (long guard = 0; f.next > 0 && guard < limit; ++guard) {
            if (int rc = rdb_readEntryAt(slot, f.next, &f)) {
                rdb_clearError();
                failed(rc);
                break;
            }
            visit(f, i, true);
        }
    }
}

// A line of at most `limit` characters read into up to two numbers; the values stay when the line is
// empty or does not convert. False at the end of the input.
bool askInts(const char* limitText, int limit, int* a, int* b) {
    (void)limitText;
    std::string line;
    if (!rdb_readConsoleLine(line, limit)) return false;
    if (line.empty()) return true;
    int x = 0, y = 0;
    // Read into locals first, so a failed conversion leaves the caller's values alone. "12" sets
    // the first number, "12 34" both, and "abc" none; the result is true in all three cases, and
    // the caller's range check decides whether to ask again.
    int n = std::sscanf(line.c_str(), "%d %d", &x, &y);
    if (n >= 1) *a = x;
    if (n >= 2 && b) *b = y;
    return true;
}

} // namespace

// Prints to stdout when `out` is null, and returns 0 in every case. It needs no open database, so
// the dialogs also use it to show a table that is not yet saved.
int rdb_dumpDescription(const RdbDescriptionTable* t, std::FILE* out) {
    std::FILE* o = out ? out : stdout;
    std::fprintf(o, "\n\n           Datenbank Beschreibungstabelle %s\n", t->name);
    std::fprintf(o, "\nAngelegt:                %d-%d-%d", t->createdDay, t->createdMonth, t->createdYear);
    std::fprintf(o, "\nDatenbank Version:       %d", t->version);
    std::fprintf(o, "\nKoordinatenbox(lu/ro):   %d %d %d %d", t->xLowerLeft, t->yLowerLeft, t->xUpperRight,
                 t->yUpperRight);
    std::fprintf(o, "\nAusdehnung rechts:       %d", t->extentX);
    std::fprintf(o, "\nAusdehnung hoch:         %d", t->extentY);
    std::fprintf(o, "\nEinheit:                 %s",
                 t->unit >= 0 && t->unit <= 3 ? kUnits[t->unit] : kUnits[0]);
    std::fprintf(o, "\nMaszstabszahl:           %d", t->scaleNumber);
    std::fprintf(o, "\nAnzahl Eintraege:        %d", t->entryCount);
    std::fprintf(o, "\nAnzahl Datensaetze:      %d", t->recordCount);
    // A kind of 0 means the table was not changed since it was created. newTableFrom sets 1 and
    // rdb_convertToIndexed sets 2.
    if (t->changeKind != 0) {
        std::fprintf(o, "\nletzte DB Aenderung:     %d-%d-%d", t->changedDay, t->changedMonth,
                     t->changedYear);
        // The precision stops the print after 80 characters even if the field holds no terminating
        // zero by then.
        std::fprintf(o, "\n  %.80s", t->changeText);
    }
    if (t->lastEntryFlag)
        std::fprintf(o, "\nletzter Eintrag:         %d-%d-%d", t->lastEntryDay, t->lastEntryMonth,
                     t->lastEntryYear);
    std::fprintf(o, "\n");
    if (t->prefix[0]) std::fprintf(o, "\nRasterdaten Prefix:      %.9s", t->prefix);
    std::fprintf(o, "\n\nAufloesungen");
    std::fprintf(o, "\n höchste Auflösung    :          %d", t->resolution[0]);
    // The dialog stores the resolutions in descending order with zeros at the end, so a second
    // value of 0 means there is no third either.
    if (t->resolution[1] > 0) {
        std::fprintf(o, "\n weitere Auflösung    :          %d", t->resolution[1]);
        if (t->resolution[2] > 0) std::fprintf(o, "\n niedrigste Auflösung :          %d", t->resolution[2]);
    }
    return 0;
}

// Reads the table straight from the start of the file without taking a database slot. A file
// shorter than the table gives -3002 and may leave `t` partly overwritten.
int rdb_readDescription(const char* name, RdbDescriptionTable* t) {
    std::string path = dirOrWarn() + name + ".dbv";
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::printf("%% c-open error DBADMIN %% %s\n", std::strerror(errno));
        return report(-3015);
    }
    bool ok = std::fread(t, 1, sizeof *t, f) == sizeof *t;
    std::fclose(f);
    return ok ? 0 : report(-3002);
}

// The table is read before the listing is opened, so a database that cannot be read leaves an
// earlier .lis file untouched.
int rdb_printDescription(int listing, const char* name) {
    RdbDescriptionTable t{};
    int rc = rdb_readDescription(name, &t);
    if (rc) return rc;
    Output out;
    if (int l = openListing(listing, name, out)) return report(l);
    return rdb_dumpDescription(&t, out.f);
}

// Fills the table by dialog and writes nothing to disk; the caller has set the name and creation
// date before. It returns 0 solely for choice 1. Each question repeats until its value is in
// range, and an empty answer keeps the value shown in brackets.
int rdb_enterDescription(RdbDescriptionTable* t) {
    std::snprintf(t->prefix, sizeof t->prefix, "%s", "");
    std::snprintf(t->suffix, sizeof t->suffix, ".a");
    // The -1 makes an answer necessary: the question for the lower left repeats while a value is
    // negative, so an empty line does not get past it. The 0 in the upper right marks it as not
    // yet asked.
    t->xLowerLeft = -1, t->yLowerLeft = -1, t->xUpperRight = 0, t->yUpperRight = 0;
    t->extentX = 0, t->extentY = 0, t->scaleNumber = 0, t->unit = 1;
    t->resolutionCount = 0, t->resolution[0] = t->resolution[1] = t->resolution[2] = 0;
    t->recordCount = 0, t->version = 3;
    // Suggested resolutions. They live outside the loop, so a second round offers what was entered
    // in the first.
    int r1 = 400, r2 = 200, r3 = 20;
    std::string line;
    for (;;) {
        std::printf("\n\n_gib Rasterdatenfiles Kennung (%s): ", t->prefix);
        if (!rdb_readConsoleLine(line, 9)) return report(-3016);
        if (!line.empty()) std::snprintf(t->prefix, sizeof t->prefix, "%.9s", line.c_str());
        do {
            std::printf("\n\n_gib DB Koordinaten links unten (rechtswert(%d) hochwert(%d): ", t->xLowerLeft,
                        t->yLowerLeft);
            if (!askInts("30", 30, &t->xLowerLeft, &t->yLowerLeft)) return report(-3016);
        } while (t->xLowerLeft < 0 || t->yLowerLeft < 0);
        // The first time round the lower left serves as the lower bound shown. With 1000 2000 the
        // prompt reads >1000 and >2000, and since the loop wants strictly larger values, an empty
        // answer is refused.
        if (t->xUpperRight == 0) t->xUpperRight = t->xLowerLeft;
        if (t->yUpperRight == 0) t->yUpperRight = t->yLowerLeft;
        do {
            std::printf("\n_gib DB Koordinaten rechts oben (rechtswert(>%d) hochwert(>%d): ", t->xUpperRight,
                        t->yUpperRight);
            if (!askInts("30", 30, &t->xUpperRight, &t->yUpperRight)) return report(-3016);
        } while (t->xUpperRight <= t->xLowerLeft || t->yUpperRight <= t->yLowerLeft);
        do {
            std::printf("\n_gib Raster Ausdehnung (delta rechtswert(%d) delta hochwert(%d): ", t->extentX,
                        t->extentY);
            if (!askInts("30", 30, &t->extentX, &t->extentY)) return report(-3016);
        } while (t->extentX < 1 || t->extentY < 1);
        do {
            std::printf("\n_gib Maszstabszahl (%d): ", t->scaleNumber);
            if (!askInts("30", 30, &t->scaleNumber, nullptr)) return report(-3016);
        } while (t->scaleNumber < 1);
        do {
            std::printf("\n_gib Einheit der Koordinaten (1 - %s, 2 - %s, 3 - %s) (%d): ", kUnits[1],
                        kUnits[2], kUnits[3], t->unit);
            if (!askInts("30", 30, &t->unit, nullptr)) return report(-3016);
        } while (t->unit < 1 || t->unit > 3);
        do {
            std::printf("_gib höchste Auflösung %d (%d): ", 1, r1);
            if (!askInts("4", 4, &r1, nullptr)) return report(-3016);
        } while (r1 <= 0);
        do {
            std::printf("_gib weitere Auflösung %d (%d): ", 2, r2);
            if (!askInts("4", 4, &r2, nullptr)) return report(-3016);
        } while (r2 < 0);
        // A second resolution of 0 skips the third question. The suggested r3 must then stay out
        // of the table, which is why the flag is tested again below.
        bool third = r2 > 0;
        if (third) {
            do {
                std::printf("_gib niedrigste Auflösung %d (%d): ", 3, r3);
                if (!askInts("4", 4, &r3, nullptr)) return report(-3016);
            } while (r3 < 0);
        }
        // Stored in descending order, each value once.
        std::vector<int> res{r1};
        if (r2 > 0) res.push_back(r2);
        if (third && r3 > 0) res.push_back(r3);
        // std::unique drops equal neighbours only, so sorting has to come first. Answers of 200,
        // 400 and 200 become 400 and 200, the count is 2 and the third place is filled with 0.
        std::sort(res.begin(), res.end(), std::greater<int>());
        res.erase(std::unique(res.begin(), res.end()), res.end());
        t->resolutionCount = static_cast<int32_t>(res.size());
        for (int k = 0; k < 3; ++k)
            t->resolution[k] = k < static_cast<int>(res.size()) ? res[static_cast<std::size_t>(k)] : 0;
        rdb_dumpDescription(t, stdout);
        std::printf("\n\n 1   Daten uebernehmen und DB Initialisieren\n 2   Eingabedaten aendern\n 9   "
                    "Abbruch\n\nEingabe: ");
        if (!rdb_readConsoleLine(line, 20)) return report(-3016);
        // atoi gives 0 for an empty line or plain text, which goes the way of choice 2: the dialog
        // starts again with the values entered so far. Numbers from 3 up cancel.
        int choice = std::atoi(line.c_str());
        if (choice == 1) {
            std::printf("\n\nDatenbank wird initialisiert...");
            return 0;
        }
        if (choice == 2 || choice < 1) continue;
        return report(-3016);
    }
}

// The name is tested before the dialog, so nobody answers all the questions for a database that
// exists. The file consists of the description table followed by an index of 4-byte positions.
int rdb_createDatabase(const char* name) {
    const char* dirValue = rdb_logicalValue("RASTERDB_DIR");
    if (!dirValue) return report(-3009);
    std::string path = std::string(dirValue) + name + ".dbv";
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fclose(f);
        return report(-3010);
    }
    RdbDescriptionTable t{};
    std::snprintf(t.name, sizeof t.name, "%.39s", name);
    today(&t.createdDay, &t.createdMonth, &t.createdYear);
    if (int rc = rdb_enterDescription(&t)) return rc;
    // Created only now, and never over a table that appeared meanwhile.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
        std::printf("%% c-open error DBADMIN %% %s\n", std::strerror(errno));
        return report(-3011);
    }
    // Multiplied in 64 bits, because the product of two int counts can exceed 32 bits. More than
    // 16,777,216 blocks are refused, and the file just created is removed again so that the name
    // stays free.
    int64_t n = int64_t{rdb_gridColumns(&t)} * rdb_gridRows(&t);
    if (n > (1 << 24)) {
        std::fclose(f);
        std::remove(path.c_str());
        return report(-3011);
    }
    t.recordCount = static_cast<int32_t>(n);
    // A position of 0 means the block has no entry yet. There is one position more than blocks: a
    // grid of 10 by 5 gets 51 of them, 204 bytes.
    std::vector<int32_t> index(static_cast<std::size_t>(n) + 1, 0);
    bool ok = std::fwrite(&t, 1, sizeof t, f) == sizeof t;
    ok = ok && std::fwrite(index.data(), 4, index.size(), f) == index.size();
    // fclose writes out what is still buffered, so a full disk may show up no earlier than here.
    if (std::fclose(f) != 0) ok = false;
    return ok ? 0 : report(-3013);
}

// Prints the description and then the entries as walkEntries delivers them, follow-ons indented
// under their block.
int rdb_listEntries(int listing, const char* name) {
    TableListing l;
    if (int rc = l.open(listing, name)) return rc;
    std::FILE* o = l.out.f;
    rdb_dumpDescription(&l.table, o);
    // Counts the blocks listed, while `i` below is the block's index in the grid; empty blocks
    // make the two differ. Follow-ons are not counted.
    int running = 0;
    walkEntries(
        l.slot, l.table,
        [&](const RdbEntry& e, int i, bool follow) {
            const char* in = follow ? "    " : "  ";
            if (follow) {
                std::fprintf(o, "\n  Folgedatensatz ");
            } else {
                std::fprintf(o, "\n\nlaufender Eintrag %d", ++running);
                std::fprintf(o, "\n  Dateneintrag    %d", i);
            }
            std::fprintf(o, "\n%sOriginalblatt:  %s", in, e.sheet);
            std::fprintf(o, "\n%sLayer:          %d", in, e.layer);
            // walkEntries passes a block's own entry on only when it has a data file, but a
            // follow-on may lack one; its line is then left out.
            if (!follow || e.dataFile[0]) std::fprintf(o, "\n%sDatenfile:      %s", in, e.dataFile);
            std::fprintf(o, "\n%seingelagert am: %d-%d-%d", in, e.storedDay, e.storedMonth, e.storedYear);
            std::fprintf(o, "\n%sflag:           %s", in, flagName(e.flag));
            // A day of 0 stands for an entry that was not updated since it was stored.
            if (e.updatedDay > 0)
                std::fprintf(o, "\n%supdate am:      %d-%d-%d", in, e.updatedDay, e.updatedMonth,
                             e.updatedYear);
        },
        [&](int rc) { std::fprintf(o, "\n Fehler %d beim Lesen des Folgedatensatzes", rc); });
    return l.close();
}

// Lists each pair of sheet and layer once, however many blocks it covers. The dates and the flag
// shown are those of the first entry met for the pair.
int rdb_listSheets(int listing, const char* name) {
    TableListing l;
    if (int rc = l.open(listing, name)) return rc;
    std::FILE* o = l.out.f;
    // The sheet table is optional here: without it a warning is logged and the listing goes on
    // without corner coordinates.
    int sheets = rdb_openSheetTable(name, "r");
    if (sheets < 1) {
        rdb_clearError();
        rdb_reportError(3009, "DBADMIN");
        rdb_flushError();
    }
    rdb_dumpDescription(&l.table, o);
    std::vector<std::pair<std::string, int>> seen;
    int running = 0;
    walkEntries(
        l.slot, l.table,
        [&](const RdbEntry& e, int, bool) {
            // A linear search through the pairs met so far, so the time grows with entries times
            // distinct pairs.
            for (const auto& p : seen)
                if (p.first == e.sheet && p.second == e.layer) return;
            seen.emplace_back(e.sheet, e.layer);
            std::fprintf(o, "\n\nlaufender Eintrag %d", ++running);
            std::fprintf(o, "\n  Originalblatt:  %s", e.sheet);
            std::fprintf(o, "\n  Layer:          %d", e.layer);
            // Four corners as x and y pairs, running round the sheet: lower left, upper left,
            // upper right, lower right.
            double c[8];
            if (sheets >= 1 && rdb_findSheet(sheets, e.sheet, c) > 0) {
                std::fprintf(o, "\n  Koordinaten lu: %lf %lf", c[0], c[1]);
                std::fprintf(o, "\n  Koordinaten lo: %lf %lf", c[2], c[3]);
                std::fprintf(o, "\n  Koordinaten ro: %lf %lf", c[4], c[5]);
                std::fprintf(o, "\n  Koordinaten ru: %lf %lf", c[6], c[7]);
            }
            std::fprintf(o, "\n  eingelagert am: %d-%d-%d", e.storedDay, e.storedMonth, e.storedYear);
            std::fprintf(o, "\n  flag:           %s", flagName(e.flag));
            if (e.updatedDay > 0)
                std::fprintf(o, "\n  update am:      %d-%d-%d", e.updatedDay, e.updatedMonth, e.updatedYear);
        },
        [&](int rc) { std::fprintf(o, "\n Fehler %d beim Lesen des Datensatzes", rc); });
    if (sheets >= 1) rdb_closeSheetTable(sheets);
    return l.close();
}

// Appends an entry and its follow-ons to `target` and returns the position of the entry, or -3012.
// The recursion writes the end of the chain first, because an entry can store its link only when
// the next one has a position. With A, B, C and a target ending at 1000, C lands at 1000, B at
// 1128 and A at 1256, which is returned. The links in `entry` are changed on the way.
int rdb_copyEntryChain(RdbEntry* entry, std::FILE* source, std::FILE* target, int depth) {
    // The depth limit ends a chain that loops back and bounds the stack; the entry at the limit is
    // written without a successor.
    if (entry->next > 0 && depth < 4096) {
        RdbEntry follow{};
        if (std::fseek(source, entry->next, SEEK_SET) == 0 && std::fread(&follow, 1, 128, source) == 128) {
            int pos = rdb_copyEntryChain(&follow, source, target, depth + 1);
            entry->next = pos > 0 ? pos : 0;
        } else {
            // A follow-on that cannot be read cuts the chain here, and the entries before it are
            // still copied.
            entry->next = 0;
        }
    } else {
        entry->next = 0;
    }
    // Neighbour positions point into the source file and mean nothing in the target, so they are
    // cleared.
    entry->right = entry->left = entry->above = entry->below = 0;
    if (std::fseek(target, 0, SEEK_END) != 0) return -3012;
    long pos = std::ftell(target);
    // Links and index values are 32-bit, so an entry that would begin beyond INT32_MAX is refused
    // rather than stored with a cut-off position.
    if (pos < 0 || pos > INT32_MAX || std::fwrite(entry, 1, 128, target) != 128) return -3012;
    return static_cast<int>(pos);
}

// Reads a table with fixed 128-byte entries from offset 512 and builds the index layout beside it
// in a .tmp file: description, index, then the entry chains. The old table is opened for reading
// and gives up its name after the new file is complete.
int rdb_convertToIndexed(const char* name) {
    const char* dirValue = rdb_logicalValue("RASTERDB_DIR");
    if (!dirValue) return report(-3009);
    std::string base = std::string(dirValue) + name;
    std::FILE* in = std::fopen((base + ".dbv").c_str(), "rb");
    if (!in) {
        // Second place to look: for a database "map" first map.dbv in the directory, then
        // map/map.dbv. `base` keeps the place tried last, so the .tmp and .old files lie beside
        // the table.
        base = std::string(dirValue) + name + "/" + name;
        in = std::fopen((base + ".dbv").c_str(), "rb");
    }
    if (!in) return report(-3010);
    int fd = open((base + ".tmp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::FILE* out = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!out) {
        std::fclose(in);
        return report(-3010);
    }
    RdbDescriptionTable t{};
    int rc = 0;
    if (std::fread(&t, 1, sizeof t, in) != sizeof t) rc = -3002;
    if (!rc) {
        // Version 3 marks the index layout; entryPosition and rdb_expandDatabase tell the two
        // layouts apart by this number.
        t.version = 3;
        today(&t.changedDay, &t.changedMonth, &t.changedYear);
        t.changeKind = 2;
        int32_t zero = 0;
        // Writing one zero at the last index position stretches the file over the whole index, and
        // the gap reads as zeros, meaning no entry. With 50 blocks the zero goes to 712 and the
        // first appended entry to 716. The range of recordCount is tested before it is used in the
        // seek.
        if (std::fwrite(&t, 1, sizeof t, out) != sizeof t || t.recordCount < 0 || t.recordCount > (1 << 24) ||
            std::fseek(out, 512 + 4L * t.recordCount, SEEK_SET) != 0 || std::fwrite(&zero, 4, 1, out) != 1)
            rc = -3002;
    }
    for (int k = 0; !rc && k < t.recordCount; ++k) {
        RdbEntry e{};
        // An old file that ends early is no error: the blocks beyond its end keep index position
        // 0.
        if (std::fseek(in, 512 + 128L * k, SEEK_SET) != 0 || std::fread(&e, 1, 128, in) != 128) continue;
        // The name comes from the file and is used as a string below, so it is terminated here.
        e.dataFile[sizeof e.dataFile - 1] = 0;
        // A block whose own entry is empty keeps its follow-on layers too.
        if (!e.dataFile[0] && e.next <= 0) continue;
        int pos = rdb_copyEntryChain(&e, in, out, 0);
        int32_t p = pos;
        // Copying the chain left the file at its end, so index position k has to be sought again
        // before the entry's position is stored there.
        if (pos < 0 || std::fseek(out, 512 + 4L * k, SEEK_SET) != 0 || std::fwrite(&p, 4, 1, out) != 1)
            rc = -3012;
    }
    std::fclose(in);
    if (std::fclose(out) != 0 && !rc) rc = -3012;
    if (rc) {
        std::remove((base + ".tmp").c_str());
        return report(rc);
    }
    // The old table must move away first, and the rename fails if an .old file exists; the
    // database then stays as it was and the new table remains as .tmp. Between the two renames
    // there is no .dbv file.
    if (!renameNew(base + ".dbv", base + ".old")) return -1;
    if (std::rename((base + ".tmp").c_str(), (base + ".dbv").c_str()) != 0) return -1;
    return 0;
}

namespace {

// A database's table opened for update and read: its slot, or the code of the failure (the table closed).
int openForUpdate(const char* name, RdbDescriptionTable& t) {
    // A slot is 1 or more, so callers test the single result for below 1 to recognise a failure.
    int slot = rdb_openDatabaseFile(name, "rb+");
    if (slot < 1) {
        std::printf("%% c-open error DBADMIN %% %s\n", std::strerror(errno));
        rdb_clearError();
        return report(-3015);
    }
    if (int rc = rdb_readHeader(slot, &t)) {
        rdb_closeDatabaseFile(slot);
        return rc;
    }
    return slot;
}

} // namespace

// Brings the data files of the blocks to the names the naming rule gives them. An entry is
// rewritten after its file was moved, so a rename that fails leaves the entry naming the file that
// is still there; the message names both.
int rdb_renameBlockFiles(const char* name) {
    const char* dataDir = rdb_logicalValue("RASTERDATEN_DIR");
    if (!dataDir) return report(-3031);
    RdbDescriptionTable t{};
    int slot = openForUpdate(name, t);
    if (slot < 1) return slot;
    // The same suffix as in the names built below, so that the header written at the end agrees
    // with the files.
    std::snprintf(t.suffix, sizeof t.suffix, ".a");
    rdb_dumpDescription(&t, stdout);
    long limit = rdb_fileSize(rdb_slotFile(slot)) / 128 + 1;
    const std::string dir = dataDir;
    for (int i = 0; i <= t.recordCount; ++i) {
        RdbEntry e{};
        if (rdb_readEntry(slot, i, &e) != 0) {
            rdb_clearError();
            continue;
        }
        if (!e.dataFile[0]) continue;
        std::string old = e.dataFile;
        std::string fresh = rdb_blockFileName("", t.prefix, t.recordCount, i, ".a", e.layer);
        std::printf("\n\nRasterblock %d", i);
        std::printf("\n  alter Filename:  %s", (dir + old).c_str());
        std::printf("\n  neuer Filename:  %s", (dir + fresh).c_str());
        // A data file name with a folder in it is not ours to move.
        bool bare = old.find('/') == std::string::npos && old.find('\\') == std::string::npos;
        // Equal names need no rename, but the entry is still written back. After a failure the
        // `continue` leaves the block's entry and its follow-ons as they were.
        if (old != fresh && (!bare || !renameNew(dir + old, dir + fresh))) {
            std::printf("\n    File %s nicht umbenannt in File %s!", (dir + old).c_str(),
                        (dir + fresh).c_str());
            continue;
        }
        std::snprintf(e.dataFile, sizeof e.dataFile, "%s", fresh.c_str());
        rdb_writeEntry(slot, i, &e);
        RdbEntry f = e;
        for (long guard = 0; f.next > 0 && guard < limit; ++guard) {
            // Reading the follow-on replaces f.next, so its own position is kept for writing it
            // back.
            int32_t at = f.next;
            if (rdb_readEntryAt(slot, at, &f) != 0) {
                rdb_clearError();
                break;
            }
            if (!f.dataFile[0]) continue;
            std::string fOld = f.dataFile,
                        fNew = rdb_blockFileName("", t.prefix, t.recordCount, i, ".a", f.layer);
            std::printf("\n  Folgedatensatz ");
            std::printf("\n    alter Filename:  %s", (dir + fOld).c_str());
            std::printf("\n    neuer Filename:  %s", (dir + fNew).c_str());
            bool fBare = fOld.find('/') == std::string::npos && fOld.find('\\') == std::string::npos;
            if (fOld != old && fOld != fNew && (!fBare || !renameNew(dir + fOld, dir + fNew))) {
                std::printf("\n    File %s nicht umbenannt in File %s!", (dir + fOld).c_str(),
                            (dir + fNew).c_str());
                continue;
            }
            std::snprintf(f.dataFile, sizeof f.dataFile, "%s", fNew.c_str());
            rdb_writeEntryAt(slot, at, &f);
        }
    }
    // The header goes last, after the loop over the blocks; its result is what the caller gets,
    // since single failed renames were only printed.
    int rc = rdb_writeHeader(slot, &t);
    rdb_closeDatabaseFile(slot);
    return rc;
}

namespace {

// The block's entry of the old table at a map point, or an empty one.
RdbEntry oldEntryAt(int slot, const RdbDescriptionTable& old, double x, double y) {
    RdbEntry e{};
    // The box includes its left and lower edge and excludes the right and upper one. In a box from
    // 0 to 1000 the point 0 belongs to a block and 1000 to none, so new blocks beyond the old box
    // come back empty.
    if (x < old.xLowerLeft || x >= old.xUpperRight || y < old.yLowerLeft || y >= old.yUpperRight) return e;
    int i = rdb_blockIndex(x, y, &old);
    if (i < 0 || rdb_readEntry(slot, i, &e) != 0) {
        rdb_clearError();
        return RdbEntry{};
    }
    return e;
}

// The next grid line of the old grid at or below (left of) a value.
int32_t downToGrid(int32_t value, int32_t origin, int32_t extent) {
    // Rounds the distance to the origin up to whole extents. Origin 1000, extent 300 and value 350
    // give a distance of 650, 3 steps and the result 100; a value on the origin stays. The value
    // must not lie above the origin, which askBox checks first, and the extent must be positive.
    int64_t d = int64_t{origin} - value;
    int64_t steps = (d + extent - 1) / extent;
    return static_cast<int32_t>(origin - steps * extent);
}

// Within single quotes the shell takes each character literally except the quote itself, which has
// to close the string, stand escaped and open it again: a'b becomes 'a'\''b'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The new box of a re-initialisation or expansion, asked until it holds the old one. False when the input
// ends.
bool askBox(const RdbDescriptionTable& old, RdbDescriptionTable& t, bool snapToOldGrid) {
    for (;;) {
        std::printf("\n\n_gib DB Koordinaten links unten (rechtswert(%d) hochwert(%d): ", t.xLowerLeft,
                    t.yLowerLeft);
        if (!askInts("30", 30, &t.xLowerLeft, &t.yLowerLeft)) return false;
        // The new box must contain the old one, or stored blocks would fall outside. The old
        // corner is put back, so that the repeated prompt offers a valid value.
        if (t.xLowerLeft > old.xLowerLeft || t.yLowerLeft > old.yLowerLeft) {
            std::printf("\n\nungueltige Bereichsangabe! \n");
            std::printf("alt: %d %d  neu: %d %d", old.xLowerLeft, old.yLowerLeft, t.xLowerLeft, t.yLowerLeft);
            t.xLowerLeft = old.xLowerLeft, t.yLowerLeft = old.yLowerLeft;
            continue;
        }
        if (t.xLowerLeft < 0 || t.yLowerLeft < 0) continue;
        int32_t gx = snapToOldGrid ? downToGrid(t.xLowerLeft, old.xLowerLeft, old.extentX) : t.xLowerLeft;
        int32_t gy = snapToOldGrid ? downToGrid(t.yLowerLeft, old.yLowerLeft, old.extentY) : t.yLowerLeft;
        // A corner moved onto the grid is shown again instead of being taken silently. With an old
        // edge at 1000 and extent 300, the answer 350 comes back as 100 in the prompt, and an
        // empty line then accepts it.
        if (gx != t.xLowerLeft || gy != t.yLowerLeft) {
            t.xLowerLeft = gx, t.yLowerLeft = gy;
            continue;
        }
        break;
    }
    for (;;) {
        std::printf("\n_gib DB Koordinaten rechts oben (rechtswert(>=%d) hochwert(>=%d): ", t.xUpperRight,
                    t.yUpperRight);
        if (!askInts("30", 30, &t.xUpperRight, &t.yUpperRight)) return false;
        // Equal to the old corner is allowed, so the box can grow on the lower left side alone.
        if (t.xUpperRight < old.xUpperRight || t.yUpperRight < old.yUpperRight) {
            std::printf("\n\nungueltige Bereichsangabe! \n");
            std::printf("alt: %d %d  neu: %d %d\n\n", old.xUpperRight, old.yUpperRight, t.xUpperRight,
                        t.yUpperRight);
            t.xUpperRight = old.xUpperRight, t.yUpperRight = old.yUpperRight;
            continue;
        }
        if (t.xUpperRight > t.xLowerLeft && t.yUpperRight > t.yLowerLeft) return true;
    }
}

// Takes over everything from the old table, extents, scale and resolutions included, and marks the
// change. The block count is 0 until the caller has the new box and can work out the grid.
RdbDescriptionTable newTableFrom(const RdbDescriptionTable& old) {
    RdbDescriptionTable t = old;
    today(&t.changedDay, &t.changedMonth, &t.changedYear);
    t.changeKind = 1;
    // Cleared in full first, because the whole field goes to disk and a longer earlier text would
    // leave its tail behind.
    std::memset(t.changeText, 0, sizeof t.changeText);
    std::snprintf(t.changeText, sizeof t.changeText, "Neuinitialisierung der DB-Koordinatenbox");
    // Moves the suffix on by one letter, .a to .b. rdb_expandDatabase sets it back to .a before it
    // writes the table.
    if (t.suffix[1]) t.suffix[1] = static_cast<char>(t.suffix[1] + 1);
    t.recordCount = 0;
    return t;
}

} // namespace

// Closes a table's slot when the operation leaves, whichever way.
struct SlotGuard {
    int slot;
    ~SlotGuard() { close(); }
    // Can be called early, before the files are renamed; the slot becomes 0 and the destructor
    // then does nothing. A slot below 1 is ignored, so the object may also hold a failed open.
    void close() {
        if (slot >= 1) rdb_closeDatabaseFile(slot);
        slot = 0;
    }
};

// Enlarges the map box and writes a new table in the layout of fixed 128-byte entries. Old blocks
// find their new place through their map position. The new table grows in a .tmp file and takes
// the name after the old one is kept as .old.
int rdb_reinitBox(const char* name) {
    std::string base = dirOrWarn() + name;
    int slot = rdb_openDatabaseFile(name, "rb+");
    if (slot < 1) {
        rdb_clearError();
        std::printf("%% c-open error DBADMIN %% %s\n", std::strerror(errno));
        return report(-3018);
    }
    SlotGuard guard{slot};
    RdbDescriptionTable old{};
    if (int rc = rdb_readHeader(slot, &old)) return rc;
    RdbDescriptionTable t = newTableFrom(old);
    // A version below 3 means entries at computed positions, 512 + 128 * index, without an index;
    // the loop below writes exactly that.
    t.version = 2;
    std::string line;
    for (;;) {
        if (!askBox(old, t, true)) {
            return report(-3016);
        }
        rdb_dumpDescription(&t, stdout);
        std::printf("\n\n 1   Daten aendern\n 2   Daten uebernehmen und DB neu Initialisieren\n 9   "
                    "Abbruch\n\nEingabe: ");
        if (!rdb_readConsoleLine(line, 10)) {
            return report(-3016);
        }
        int choice = std::atoi(line.c_str());
        // Tested before the general case above 2, because 9 is a regular exit with 0 while other
        // numbers cancel with -3016. A choice of 1 or less asks for the box again.
        if (choice == 9) {
            return 0;
        }
        if (choice == 2) break;
        if (choice > 2) {
            return report(-3016);
        }
    }
    // An unchanged box ends here, before a file is written, with the positive code 3004.
    if (t.xLowerLeft == old.xLowerLeft && t.yLowerLeft == old.yLowerLeft &&
        t.xUpperRight == old.xUpperRight && t.yUpperRight == old.yUpperRight) {
        return report(3004);
    }
    std::printf("\n\nDatenbank wird neu initialisiert...");
    int fd = open((base + ".tmp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::FILE* out = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (!out) {
        guard.close();
        std::printf("%% c-open error DBADMIN %% %s\n", std::strerror(errno));
        return report(-3011);
    }
    const int cols = rdb_gridColumns(&t), rows = rdb_gridRows(&t);
    const int64_t n = int64_t{cols} * rows;
    int rc = 0;
    // At most 4,194,304 blocks: their entries end near 512 MiB, so the block positions fit the
    // 32-bit links. The code set here keeps the loop from starting, and the .tmp file is removed
    // below.
    if (n > (1 << 22)) rc = -3012;
    t.recordCount = static_cast<int32_t>(n);
    // Follow-on entries lie one after the other behind all blocks, over all blocks.
    int64_t followAt = 512 + 128 * (n + 1);
    long limit = rdb_fileSize(rdb_slotFile(slot)) / 128 + 1;
    for (int64_t k = 0; !rc && k < n; ++k) {
        // Blocks are numbered row by row from the lower left corner of the box.
        const int col = static_cast<int>(k % cols), row = static_cast<int>(k / cols);
        RdbEntry e{};
        // File positions of the four neighbours, 0 at the edge of the grid. In a grid 4 wide and 3
        // high, block 5 is column 1 of row 1: right 1280, left 1024, above 1664, below 640.
        e.right = col + 1 < cols ? static_cast<int32_t>(512 + 128 * (k + 1)) : 0;
        e.left = col > 0 ? static_cast<int32_t>(512 + 128 * (k - 1)) : 0;
        e.above = row + 1 < rows ? static_cast<int32_t>(512 + 128 * (k + cols)) : 0;
        e.below = row > 0 ? static_cast<int32_t>(512 + 128 * (k - cols)) : 0;
        // Looked up by the block's lower left corner. askBox put the new box on the old grid and
        // the extents are unchanged, so this is also the corner of an old block, if there was one.
        RdbEntry o = oldEntryAt(slot, old, t.xLowerLeft + double(col) * t.extentX,
                                t.yLowerLeft + double(row) * t.extentY);
        if (o.dataFile[0]) {
            // Taken over field by field, because the links of the old entry hold positions of the
            // old file.
            std::memcpy(e.dataFile, o.dataFile, sizeof e.dataFile);
            std::memcpy(e.sheet, o.sheet, sizeof e.sheet);
            e.layer = o.layer, e.flag = o.flag;
            e.storedDay = o.storedDay, e.storedMonth = o.storedMonth, e.storedYear = o.storedYear;
            e.updatedDay = o.updatedDay, e.updatedMonth = o.updatedMonth, e.updatedYear = o.updatedYear;
            RdbEntry f = o;
            int written = 0;
            for (long guard = 0; f.next > 0 && guard < limit; ++guard) {
                if (rdb_readEntryAt(slot, f.next, &f) != 0) {
                    rdb_clearError();
                    break;
                }
                // The copy gets the new links while `f` keeps the old ones, which the loop needs
                // to find the next follow-on.
                RdbEntry c = f;
                c.right = e.right, c.left = e.left, c.above = e.above, c.below = e.below;
                c.next = f.next > 0 ? static_cast<int32_t>(followAt + 128) : 0;
                // With 12 blocks the follow-ons start at 2176: the first block with a chain links
                // to 2176, and that entry to 2304 if another follows.
                if (written == 0) e.next = static_cast<int32_t>(followAt);
                if (std::fseek(out, static_cast<long>(followAt), SEEK_SET) != 0 ||
                    std::fwrite(&c, 1, 128, out) != 128) {
                    std::printf("\n Fehler %d beim abspeichern des %d.ten Folge-Datensatzes", -3012,
                                static_cast<int>(k));
                    rc = -3012;
                    break;
                }
                followAt += 128;
                ++written;
            }
        }
        // The writes jump between the blocks and the follow-ons behind them, so the position is
        // sought for each entry.
        if (!rc && (std::fseek(out, static_cast<long>(512 + 128 * k), SEEK_SET) != 0 ||
                    std::fwrite(&e, 1, 128, out) != 128)) {
            std::printf("\n Fehler %d beim abspeichern des %d.ten Datensatzes", -3012, static_cast<int>(k));
            rc = -3012;
        }
    }
    // The description goes in last, once the entries are written, at the start of the file that
    // the seeks above left free.
    if (!rc && (std::fseek(out, 0, SEEK_SET) != 0 || std::fwrite(&t, 1, 512, out) != 512)) {
        std::printf("\nInhalts Header nicht abgespeichert! Fehler: %d", -3013);
        rc = -3013;
    }
    if (std::fclose(out) != 0 && !rc) rc = -3013;
    // The old table is closed before it is renamed.
    guard.close();
    if (rc) {
        std::remove((base + ".tmp").c_str());
        return report(rc);
    }
    // If an .old file exists already, the database stays unchanged and the finished table is left
    // as .tmp, which the message tells the operator.
    if (!renameNew(base + ".dbv", base + ".old")) {
        std::printf("\n\nneu initialisierte Datenbank unter %s gesichert!\n\n", (base + ".tmp").c_str());
        return report(-3020);
    }
    std::printf("\nOriginalfile %s gesichert (%s)!", (base + ".dbv").c_str(), (base + ".old").c_str());
    if (!renameNew(base + ".tmp", base + ".dbv")) return report(-3020);
    std::printf("\nDatenbankfile %s neu initialisiert!", (base + ".dbv").c_str());
    return 0;
}

// Prepares a larger box for a table in the index layout but leaves the database itself untouched.
// It writes the new table as .new and a script, Expand.cmd, which does the swap and moves the
// block files. The files need new names because the naming rule uses the block index and block
// count, and both depend on the grid.
int rdb_expandDatabase(const char* name) {
    const char* dirValue = rdb_logicalValue("RASTERDB_DIR");
    if (!dirValue) return report(-3009);
    std::string dir = dirValue, base = dir + name;
    // Opened just to find out which of the two places holds the table; the new table and the
    // script go to the same folder. Reading is done through the slot below.
    std::FILE* in = std::fopen((base + ".dbv").c_str(), "rb");
    if (!in) {
        dir = dir + name + "/";
        base = dir + name;
        in = std::fopen((base + ".dbv").c_str(), "rb");
    }
    if (!in) return report(-3010);
    std::fclose(in);
    int slot = rdb_openDatabaseFile(name, "rb");
    SlotGuard guard{slot};
    RdbDescriptionTable old{};
    // The guard above may hold a failed slot, which it ignores; the test here comes before the
    // first read.
    if (slot < 1 || rdb_readHeader(slot, &old) != 0) {
        rdb_clearError();
        return report(-3002);
    }
    // The loop below stores entry positions in an index, so an older table has to pass through
    // rdb_convertToIndexed first.
    if (old.version < 3) {
        std::printf("\nAltes Datenbankformat! Zur Erweiterung ist die Datenbank auf das neuere Format "
                    "umzustellen! \n");
        guard.close();
        return -1;
    }
    RdbDescriptionTable t = newTableFrom(old);
    std::string line;
    for (;;) {
        // Without snapping, because the corners are rounded here, to multiples of the extent
        // counted from zero.
        if (!askBox(old, t, false)) {
            return report(-3016);
        }
        // The new corners on whole block extents: the lower left down, the upper right up.
        auto down = [](int32_t v, int32_t e) { return static_cast<int32_t>(v - ((v % e) + e) % e); };
        // With extent 300, 350 goes down to 300 and up to 600, and 600 stays where it is. The
        // double remainder in `down` also rounds negative values downward: -50 gives -300.
        auto up = [&](int32_t v, int32_t e) { return v % e == 0 ? v : down(v, e) + e; };
        t.xLowerLeft = down(t.xLowerLeft, old.extentX), t.yLowerLeft = down(t.yLowerLeft, old.extentY);
        t.xUpperRight = up(t.xUpperRight, old.extentX), t.yUpperRight = up(t.yUpperRight, old.extentY);
        // Computed before the table is shown, so that the operator sees the new number of blocks.
        // Any choice other than 1 or 9 asks for the box again.
        t.recordCount = static_cast<int32_t>(int64_t{rdb_gridColumns(&t)} * rdb_gridRows(&t));
        rdb_dumpDescription(&t, stdout);
        std::printf("\n\n 1   Daten uebernehmen und DB neu Initialisieren\n 9   Abbruch\n\nEingabe: ");
        if (!rdb_readConsoleLine(line, 10)) {
            return report(-3016);
        }
        int choice = std::atoi(line.c_str());
        if (choice == 9) {
            return 0;
        }
        if (choice == 1) break;
    }
    // Compared after rounding, so an answer that ends up on the old corners counts as unchanged.
    if (t.xLowerLeft == old.xLowerLeft && t.yLowerLeft == old.yLowerLeft &&
        t.xUpperRight == old.xUpperRight && t.yUpperRight == old.yUpperRight) {
        return report(3004);
    }
    std::printf("\n\nDatenbank wird neu initialisiert...");
    int fd = open((base + ".new").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::FILE* out = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    // The operator's command file: a shell script that moves the blocks under their new names into "expand"
    // and then replaces the table; every name is quoted.
    std::FILE* cmd = std::fopen((dir + "Expand.cmd").c_str(), "w");
    if (!out || !cmd || t.recordCount > (1 << 22)) {
        if (out) std::fclose(out);
        if (cmd) std::fclose(cmd);
        guard.close();
        return report(-3010);
    }
    std::fprintf(cmd, "mkdir expand\n");
    // The script swaps the tables before it moves the blocks, and the old table has to leave its
    // name first: mv -n does not overwrite, so in the other order the new table would stay where
    // it is. The folder expand is relative, which ties the script to the directory it is started
    // in.
    std::fprintf(cmd, "mv -n %s %s\n", quoted(base + ".dbv").c_str(), quoted(base + ".old").c_str());
    std::fprintf(cmd, "mv -n %s %s\n", quoted(base + ".new").c_str(), quoted(base + ".dbv").c_str());
    std::snprintf(t.suffix, sizeof t.suffix, ".a");
    int rc = 0;
    std::vector<int32_t> index(static_cast<std::size_t>(t.recordCount) + 1, 0);
    // The full index of zeros must be in the file before the first chain is copied, since
    // rdb_copyEntryChain appends at the end of the file.
    if (std::fwrite(&t, 1, 512, out) != 512 ||
        std::fwrite(index.data(), 4, index.size(), out) != index.size())
        rc = -3002;
    // rdb_copyEntryChain seeks in the file itself, so it needs the file behind the slot.
    std::FILE* src = rdb_slotFile(slot);
    const int oldCols = rdb_gridColumns(&old), oldRows = rdb_gridRows(&old);
    for (int row = 0; !rc && row < oldRows; ++row)
        for (int col = 0; !rc && col < oldCols; ++col) {
            double x = old.xLowerLeft + double(col) * old.extentX,
                   y = old.yLowerLeft + double(row) * old.extentY;
            // The same map point gives the block's index in both grids, which ties the old entry
            // to its new place.
            int oi = rdb_blockIndex(x, y, &old), ni = rdb_blockIndex(x, y, &t);
            RdbEntry e{};
            if (oi < 0 || ni < 0 || rdb_readEntry(slot, oi, &e) != 0 || !e.dataFile[0]) {
                rdb_clearError();
                continue;
            }
            std::string oldName = e.dataFile,
                        newName = rdb_blockFileName("", t.prefix, t.recordCount, ni, ".a", e.layer);
            std::snprintf(e.dataFile, sizeof e.dataFile, "%s", newName.c_str());
            int pos = rdb_copyEntryChain(&e, src, out, 0);
            int32_t p = pos;
            if (pos < 0 || std::fseek(out, 512 + 4L * ni, SEEK_SET) != 0 || std::fwrite(&p, 4, 1, out) != 1) {
                rc = -3012;
                break;
            }
            // Written after the entry and its index position are stored, so the script gets no
            // move for a block whose copy failed.
            std::fprintf(cmd, "mv -n %s %s\n", quoted(oldName).c_str(), quoted("expand/" + newName).c_str());
        }
    // The old table was needed as the source up to here.
    guard.close();
    if (std::fclose(out) != 0 && !rc) rc = -3012;
    if (std::fclose(cmd) != 0 && !rc) rc = -3012;
    return rc ? report(rc) : 0;
}

} // namespace tervalo::rasterstore

namespace tervalo::rasterstore {

namespace {

// Copies a file to a path that must not exist yet; false when it cannot be made whole.
bool copyNew(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    // O_EXCL makes the creation fail if the target exists, with no gap between a test and the
    // creation.
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    std::FILE* out = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!out) {
        // When fdopen fails, the descriptor still belongs to this function and has to be closed by
        // hand.
        if (fd >= 0) ::close(fd);
        std::fclose(in);
        return false;
    }
    char buf[65536];
    std::size_t n;
    bool ok = true;
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
        ok = std::fwrite(buf, 1, n, out) == n;
    // fread returns 0 both at the end and on an error, so the error state must be asked for while
    // the file is still open.
    ok = !std::ferror(in) && ok;
    std::fclose(in);
    // The close stands before `ok` so that it also runs after a failed copy; its result counts
    // because the last buffer is written there.
    ok = std::fclose(out) == 0 && ok;
    // A partial copy is removed, which frees the name for another attempt.
    if (!ok) std::remove(to.c_str());
    return ok;
}

// The file position of block i's own entry (0 when it has none).
int32_t entryPosition(int slot, const RdbDescriptionTable& t, int i) {
    std::FILE* f = rdb_slotFile(slot);
    if (!f) return 0;
    // The older layout has no index and the position is computed: block 5 lies at 1152. In the
    // index layout the position of block 5 is read from offset 532.
    if (t.version < 3) return 512 + 128 * i;
    int32_t at = 0;
    if (std::fseek(f, 512 + 4L * i, SEEK_SET) != 0 || std::fread(&at, 4, 1, f) != 1) return 0;
    return at;
}

} // namespace

// Stores an image file as the block of the database that holds the map point (x, y) (a sheet's lower-left
// corner), on a layer: the image is checked to decode and to have the block's pixel size, copied into
// RASTERDATEN_DIR under the block's name by the naming rule (never over an existing file), and entered
// with today's date, the flag "eingelagert" and the sheet's name; a further layer of a block that has one
// becomes a follow-on entry.
int rdb_storeBlock(const char* name, const char* image, double x, double y, int layer, const char* sheet) {
    const char* dataDir = rdb_logicalValue("RASTERDATEN_DIR");
    if (!dataDir) return report(-3031);
    RdbImageInfo* info = nullptr;
    // A null image name gets the code -2002 without a call to the decoder.
    int image_slot = image ? rdb_openImageFile(image, &info) : -2002;
    if (image_slot < 1) {
        std::printf("\nBilddatei %s kann nicht gelesen werden", image ? image : "");
        return image_slot;
    }
    const int columns = info->images[1].columns, rows = info->images[1].rows;
    // A sheet the decoders refuse would only ever print blank: it is decoded once, at a sixteenth of its
    // size, before it is stored.
    const int w = std::max(2, columns / 16), h = std::max(2, rows / 16);
    std::vector<unsigned char> probe(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    // The window covers the whole image, so the trial decode asks for the picture from the first
    // row to the last.
    rdb_setRasterWindow(image_slot, 1, 1, rows, 1, 1, columns, 1, columns, rows);
    rdb_setImageWindow(image_slot, w, h, 1, h, 1, 1, w, 1, w, h);
    int decoded = GetImage(image_slot, probe.data());
    // Released before the result is looked at, so both ways out leave no image open.
    FreeImage(image_slot);
    if (decoded != 0) {
        // The decoder's code waits in the error log; the store fails as for an image that does not fit.
        std::printf("\nBilddatei %s kann nicht dekodiert werden", image);
        return -3021;
    }
    RdbDescriptionTable t{};
    int slot = openForUpdate(name, t);
    if (slot < 1) return slot;
    // From here on each return goes through this, which closes the table and passes the code on.
    auto done = [&](int rc) {
        rdb_closeDatabaseFile(slot);
        return rc;
    };
    int i = rdb_blockIndex(x, y, &t);
    if (i < 0 || i >= t.recordCount) {
        std::printf("\nPunkt %f %f liegt ausserhalb der Datenbank", x, y);
        rdb_clearError();
        return done(report(-3006));
    }
    // A scale of 0 or less is replaced by 1, so the division below is defined.
    const double f = rdb_unitFactor(t.unit), scale = t.scaleNumber > 0 ? t.scaleNumber : 1;
    // Extent divided by scale is the size on paper in the table's unit; the highest resolution and
    // the unit factor turn it into pixels. Extent 1000, scale 5000 and resolution 400 give 80
    // times the unit factor, and a fraction is cut off. The image must match exactly.
    const int bw = static_cast<int>(std::trunc(t.extentX * double(t.resolution[0]) / scale * f));
    const int bh = static_cast<int>(std::trunc(t.extentY * double(t.resolution[0]) / scale * f));
    if (columns != bw || rows != bh) {
        std::printf("\nBild %d x %d Pixel passt nicht zum Rasterblock %d x %d Pixel", columns, rows, bw, bh);
        return done(report(-3021));
    }
    // The block's chain: refused when it already holds the layer; else its last entry is where a new one
    // hangs on.
    RdbEntry e{};
    if (int rc = rdb_readEntry(slot, i, &e)) return done(rc);
    // File position of the last entry in the chain; 0 means that the block is still empty.
    int32_t tail = 0;
    if (e.dataFile[0]) {
        tail = entryPosition(slot, t, i);
        const long limit = rdb_fileSize(rdb_slotFile(slot)) / 128 + 1;
        // Starts with the block's own entry. On leaving, `e` holds the last entry and `tail` its
        // position; both are needed to attach the new one.
        for (long guard = 0; guard < limit; ++guard) {
            if (e.layer == layer) {
                std::printf("\nRasterblock %d hat schon ein Datenfile %s zum Layer %d", i, e.dataFile, layer);
                return done(report(-3010));
            }
            if (e.next <= 0) break;
            tail = e.next;
            if (int rc = rdb_readEntryAt(slot, tail, &e)) return done(rc);
        }
    }
    const std::string file = rdb_blockFileName("", t.prefix, t.recordCount, i, t.suffix, layer);
    const std::string target = std::string(dataDir) + file;
    // The file is copied before the database is touched, so an entry is not written for a block
    // whose image did not arrive.
    if (!copyNew(image, target)) {
        std::printf("\nFile %s nicht kopiert nach %s!", image, target.c_str());
        return done(report(-3011));
    }
    // Zeroed, so the new entry starts with no follow-on and no neighbours.
    RdbEntry fresh{};
    std::snprintf(fresh.dataFile, sizeof fresh.dataFile, "%s", file.c_str());
    std::snprintf(fresh.sheet, sizeof fresh.sheet, "%s", sheet ? sheet : "");
    fresh.layer = layer;
    fresh.flag = 1;
    today(&fresh.storedDay, &fresh.storedMonth, &fresh.storedYear);
    int rc = 0;
    if (!tail) {
        rc = rdb_writeEntry(slot, i, &fresh);
    } else {
        // Appended first and linked afterwards: if appending fails, the existing chain has not
        // been changed.
        int32_t at = rdb_appendEntry(slot, &fresh);
        if (at < 0) {
            rc = at;
        } else {
            e.next = at;
            rc = rdb_writeEntryAt(slot, tail, &e);
        }
    }
    if (rc) {
        // Without an entry the copied file would be left over and, since copyNew does not
        // overwrite, would block the next attempt.
        std::remove(target.c_str());
        return done(report(rc));
    }
    // The header is updated after the entry is in place, so a store that failed earlier does not
    // raise the count.
    ++t.entryCount;
    today(&t.lastEntryDay, &t.lastEntryMonth, &t.lastEntryYear);
    t.lastEntryFlag = 1;
    rc = rdb_writeHeader(slot, &t);
    std::printf("\nRasterblock %d  Layer %d: %s eingelagert", i, layer, target.c_str());
    return done(rc ? report(rc) : 0);
}

} // namespace tervalo::rasterstore
