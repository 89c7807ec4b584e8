// The sheet table <db>.blt: for every original map sheet scanned into a database, the map coordinates of its
// four corners, one record of a name and eight numbers each. Records are appended in a multi-line form and
// replaced in a one-line form; both read alike. Two slots hold open tables.
//
// The console dialogs read their answers line by line from standard input; the end of the input cancels a
// dialog instead of asking again.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

// One open table. A null file marks the slot as free, so opening fills both members and closing
// resets both. The path is kept because a replacement has to open the file again by name.
struct SheetSlot {
    std::FILE* file = nullptr;
    std::string path;
};
// Index 0 is never handed out: slots are 1 and 2, which leaves zero and negative results free to
// mean failure.
SheetSlot g_sheets[3];

bool validSheet(int slot) {
    return slot >= 1 && slot <= 2 && g_sheets[slot].file;
}

// Hands the code back unchanged, so a caller can report and return in one statement.
int report(int code) {
    rdb_reportError(code, "DBMAP");
    return code;
}

struct Sheet {
    std::string name;
    // Four x, y pairs in the order lower left, upper left, upper right, lower right; v[4] and v[5]
    // are the upper right corner.
    double v[8];
};

// Reads the next record; false at the end of the table or at a record that does not read.
bool readSheet(std::FILE* f, Sheet& s) {
    // The width 255 in the format leaves one byte for the terminator. Both formats skip line
    // breaks like blanks, which is why the two record layouts read alike.
    char name[256];
    if (std::fscanf(f, "%255s", name) != 1) return false;
    for (double& v : s.v)
        if (std::fscanf(f, "%lf", &v) != 1) return false;
    s.name = name;
    return true;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can have.
bool caseBlindEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Takes the lowest free slot and returns it, or a negative code when both are taken or the file
// does not open.
int openWith(const char* db, const char* mode) {
    int slot = !g_sheets[1].file ? 1 : !g_sheets[2].file ? 2 : 0;
    if (!slot) return report(-3025);
    std::string path = rdb_tablePath(db, ".blt", "DBMAP", false);
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f) {
        std::printf("%% c-open error DBMAP %%  %s\n", std::strerror(errno));
        return report(-3026);
    }
    g_sheets[slot].file = f;
    g_sheets[slot].path = path.substr(0, 255);
    return slot;
}

} // namespace

// Returns false only when the input ends before any character; an empty line gives true and an
// empty string. The limit is tested before reading, so with limit 20 a line of 25 characters
// leaves its last five for the next call.
bool rdb_readConsoleLine(std::string& line, int limit) {
    line.clear();
    std::fflush(stdout);
    int c = 0;
    while (static_cast<int>(line.size()) < limit && (c = std::getchar()) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

int rdb_openSheetTable(const char* db, const char* mode) {
    return openWith(db, mode);
}
int rdb_createSheetTable(const char* db) {
    return openWith(db, "w");
}

// Closing a free slot succeeds; only a number outside 1 to 2 is an error.
int rdb_closeSheetTable(int slot) {
    if (slot < 1 || slot > 2) return report(-3027);
    if (g_sheets[slot].file) std::fclose(g_sheets[slot].file);
    g_sheets[slot] = SheetSlot{};
    return 0;
}

// Returns the record's place counted from 1, so 0 can mean not found. The corners, if wanted, must
// have room for eight doubles and stay untouched when nothing matches.
int rdb_findSheet(int slot, const char* name, double* corners) {
    if (!validSheet(slot)) return report(-3027);
    std::FILE* f = g_sheets[slot].file;
    std::rewind(f);
    Sheet s;
    for (int n = 1; readSheet(f, s); ++n)
        if (caseBlindEqual(s.name, name)) {
            if (corners) std::memcpy(corners, s.v, sizeof s.v);
            return n;
        }
    return 0;
}

// The name must be a single word, since reading ends it at the first blank. Numbers keep six
// decimals: 0.1234567 is stored as 0.123457.
int rdb_appendSheet(int slot, const char* name, const double* c) {
    if (!validSheet(slot)) return report(-3027);
    std::FILE* f = g_sheets[slot].file;
    // The seek also makes the switch from reading to writing valid after a search on the same
    // stream.
    if (std::fseek(f, 0, SEEK_END) != 0 ||
        std::fprintf(f, "%s\n    %lf %lf\n    %lf %lf\n    %lf %lf\n    %lf %lf \n", name, c[0], c[1], c[2],
                     c[3], c[4], c[5], c[6], c[7]) < 0 ||
        std::fflush(f) != 0)
        return report(-3028);
    return 0;
}

int rdb_replaceSheet(int slot, const char* name, const double* c) {
    if (!validSheet(slot)) return report(-3027);
    std::FILE* f = g_sheets[slot].file;
    std::rewind(f);
    // The records are held in memory because reopening with w+ empties the file.
    std::vector<Sheet> all;
    Sheet s;
    bool found = false;
    while (readSheet(f, s)) {
        if (!found && s.name == name) {
            std::memcpy(s.v, c, sizeof s.v);
            found = true;
        }
        all.push_back(s);
    }
    if (!found) return 0;
    // The table is written again from its start: the replaced record in its place, the others unchanged.
    std::FILE* out = std::freopen(g_sheets[slot].path.c_str(), "w+", f);
    // Stored before the check: freopen closes the old stream even when it fails, and a slot still
    // holding it would close it twice.
    g_sheets[slot].file = out;
    if (!out) return report(-3028);
    for (const Sheet& r : all)
        if (std::fprintf(out, "%s %lf %lf %lf %lf %lf %lf %lf %lf\n", r.name.c_str(), r.v[0], r.v[1], r.v[2],
                         r.v[3], r.v[4], r.v[5], r.v[6], r.v[7]) < 0)
            return report(-3028);
    if (std::fflush(out) != 0) return report(-3028);
    return 0;
}

int rdb_printSheetTable(int slot) {
    if (!validSheet(slot)) return report(-3027);
    std::FILE* f = g_sheets[slot].file;
    std::rewind(f);
    std::printf("\n\nBlattabelle %s \n", g_sheets[slot].path.c_str());
    Sheet s;
    for (int n = 1; readSheet(f, s); ++n) {
        std::printf("\n\n lfd. Nummer %4d        Blatt: %15s", n, s.name.c_str());
        std::printf("\n  Koordinaten links unten:   %f %f", s.v[0], s.v[1]);
        std::printf("\n  Koordinaten links oben:    %f %f", s.v[2], s.v[3]);
        std::printf("\n  Koordinaten rechts oben:   %f %f", s.v[4], s.v[5]);
        std::printf("\n  Koordinaten rechts unten:  %f %f", s.v[6], s.v[7]);
    }
    return 0;
}

// An existing sheet is refused unless change is set; with change set, an unknown name is added as
// a new record. Cancelling returns 0 and writes nothing.
int rdb_enterSheetCoordinates(int slot, const char* name, int change) {
    if (slot < 1) return report(-3027);
    double v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // A match fills v, so the old corners appear as the prompts' current values; otherwise the
    // zeros remain.
    int found = rdb_findSheet(slot, name, v);
    if (found > 0 && !change) return report(-3029);
    std::printf("\n\nKoordinateneingabe Blatt %s \n", name);
    static const char* const prompts[8] = {
        "\n_gib Rechtswert links unten (%lf):  ", "\n_gib Hochwert links unten (%lf):    ",
        "\n_gib Rechtswert links oben (%lf):   ", "\n_gib Hochwert links oben (%lf):     ",
        "\n_gib Rechtswert rechts oben (%lf):  ", "\n_gib Hochwert rechts oben (%lf):    ",
        "\n_gib Rechtswert rechts unten (%lf): ", "\n_gib Hochwert rechts unten (%lf):   "};
    // The value a zero takes when its turn comes (none for the first two), and when a prompt repeats.
    static const int defaults[8] = {-1, -1, 0, 1, 2, 3, 4, 1};
    // Compares with corners already entered. Equal values pass, so an accepted default is never
    // rejected by the comparisons for 3, 4 and 6.
    auto invalid = [&](int k) {
        switch (k) {
        case 3:
            return v[3] < v[1];
        case 4:
            return v[4] < v[2];
        case 6:
            return v[6] < v[0];
        default:
            return v[k] < 0;
        }
    };
    std::string line;
    for (;;) {
        for (int k = 0; k < 8; ++k) {
            if (v[k] == 0 && defaults[k] >= 0) v[k] = v[defaults[k]];
            do {
                std::printf(prompts[k], v[k]);
                if (!rdb_readConsoleLine(line, 20)) return 0; // the end of the input cancels
                // An empty or unreadable answer leaves the shown value in place.
                if (!line.empty()) std::sscanf(line.c_str(), "%lf", &v[k]);
            } while (invalid(k));
        }
        std::printf("\n\nEingaben:  Blatt: %s", name);
        std::printf("\n  Koordinaten links unten:   %lf %lf", v[0], v[1]);
        std::printf("\n  Koordinaten links oben:    %lf %lf", v[2], v[3]);
        std::printf("\n  Koordinaten rechts oben:   %lf %lf", v[4], v[5]);
        std::printf("\n  Koordinaten rechts unten:  %lf %lf", v[6], v[7]);
        int choice = 0;
        do {
            std::printf("\n\n 1   Daten uebernehmen\n 2   Eingabedaten aendern\n 3   Abbruch\n\nEingabe: ");
            if (!rdb_readConsoleLine(line, 10)) return 0;
            choice = std::atoi(line.c_str());
        } while (choice < 1 || choice > 3);
        if (choice == 3) return 0;
        // The next round starts from the values just entered, not from zeros.
        if (choice == 2) continue;
        std::printf("\n\nDaten werden uebernommen...");
        int rc = found > 0 ? rdb_replaceSheet(slot, name, v) : rdb_appendSheet(slot, name, v);
        if (rc) return report(rc);
        std::printf("\n\nDaten eingetragen!\n\n");
        return 0;
    }
}

int rdb_insertSheet(const char* db, const char* name) {
    int slot = rdb_openSheetTable(db, "r+");
    if (slot < 1) {
        // The failed open has already reported its error, which is dropped here because the table
        // is created instead.
        rdb_clearError();
        slot = rdb_createSheetTable(db);
        if (slot < 1) return slot;
        rdb_reportError(3010, "DBMAP");
        rdb_flushError();
    }
    // New names are stored in upper case.
    std::string upper(name);
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    int rc = rdb_enterSheetCoordinates(slot, upper.c_str(), 0);
    // The table is closed whatever the dialog returned; the dialog's error takes precedence over
    // the close result.
    int closed = rdb_closeSheetTable(slot);
    if (rc) return report(rc);
    return closed;
}

int rdb_changeSheet(const char* db, const char* name) {
    int slot = rdb_openSheetTable(db, "r+");
    if (slot < 1) return -3026;
    int rc = rdb_enterSheetCoordinates(slot, name, 1);
    if (rc) rdb_flushError();
    // The result is that of closing; a dialog error goes only to the error report.
    return rdb_closeSheetTable(slot);
}

int rdb_listSheetTable(const char* db) {
    int slot = rdb_openSheetTable(db, "r");
    if (slot < 1) return -3026;
    int rc = rdb_printSheetTable(slot);
    int closed = rdb_closeSheetTable(slot);
    if (rc) return report(rc);
    return closed;
}

} // namespace tervalo::rasterstore
