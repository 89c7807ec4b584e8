// The position table of placed station texts: one row per text with its position before (x_von, y_von) and
// after placement (x_nach, y_nach) under a project and a subproject. STPos leaves a station alone whose first
// text stands at a recorded x_nach, y_nach, and records the positions it produces.
//
// The statements run through the command SQLquery on one of the session's named connections. The table name
// is taken only as a plain identifier; project and subproject reach the database as bound parameters
// ("PARAM/..."); coordinates are numbers this code formats itself, to as many decimals as the plan's
// resolution gives, the same for the check and for the row written, so that a position matches its row.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "stations/station_placement.h"

namespace spezial::stations {

namespace {
bool plainIdentifier(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_')) return false;
    return true;
}

// The value written with "%.*f" to the decimals the resolution gives, as the knot log writes coordinates.
std::string rounded(double value, double resolution) {
    int n = resolution > 0 ? static_cast<int>(std::log10(1.0 / resolution + 0.1)) : 3;
    if (n < 0) n = 0;
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", n, value);
    return b;
}

// Runs the statement with the project and subproject bound to its last two markers. Answers the result
// text, or false when the statement failed or could not be put into a command line.
bool runStatement(WorkFile* ctx, const PositionTable& t, const std::string& statement, bool verbose,
                  const char* label, std::string* result, std::string* commandText = nullptr) {
    char* conn = SYSquoteArg(t.connection.c_str());
    char* stmt = SYSquoteArg(statement.c_str());
    char* p1 = SYSquoteArg(("PARAM/" + t.project).c_str());
    char* p2 = SYSquoteArg(("PARAM/" + t.subproject).c_str());
    bool ok = conn && stmt && p1 && p2;
    std::string line =
        ok ? std::string("SQLquery ") + conn + " " + stmt + " " + p1 + " " + p2 : "SQLquery " + statement;
    if (commandText) *commandText = line;
    Free(conn);
    Free(stmt);
    Free(p1);
    Free(p2);
    if (verbose) IOwprintf(stx_console(ctx), "%s cmd: %s\n", label, line.c_str());
    if (!ok) return false;
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    if (!CR_isText(r)) return false;
    if (result) *result = CR_text(r);
    CR_free(r);
    return true;
}
} // namespace

int existvDB(WorkFile* ctx, const PositionTable& t, double x, double y, double resolution) {
    bool verbose = stx_state().verbose;
    IOPipes* out = stx_console(ctx);
    std::string fx = rounded(x, resolution), fy = rounded(y, resolution);
    if (verbose) IOwprintf(out, "existvDB Loc: %f %f   Res: %f\n", x, y, resolution);
    int exists = 0;
    if (plainIdentifier(t.table)) {
        std::string s = "SELECT id FROM " + t.table + " WHERE x_nach = " + fx + " AND y_nach = " + fy +
                        " AND Projekt = ? AND TeilProjekt = ?";
        std::string result;
        if (runStatement(ctx, t, s, verbose, "existvDB", &result) && !result.empty()) exists = 1;
    }
    if (verbose) IOwprintf(out, "existvDB exist: %d\n", exists);
    return exists;
}

int updateDB(WorkFile* ctx, const PositionTable& t, double xFrom, double yFrom, double xTo, double yTo,
             double resolution) {
    bool verbose = stx_state().verbose;
    IOPipes* out = stx_console(ctx);
    std::string fx = rounded(xFrom, resolution), fy = rounded(yFrom, resolution);
    std::string tx = rounded(xTo, resolution), ty = rounded(yTo, resolution);
    std::string del = "DELETE FROM " + t.table + " WHERE x_von = " + fx + " AND y_von = " + fy +
                      " AND Projekt = ? AND TeilProjekt = ?";
    std::string line = "SQLquery " + del;
    if (!plainIdentifier(t.table) || !runStatement(ctx, t, del, verbose, "updateDB", nullptr, &line)) {
        IOwprintf(out, "%s\n", line.c_str());
        IOwprintf(out, "Fehler beim Update !\n");
        return 1;
    }
    std::string ins = "INSERT INTO " + t.table +
                      " (x_von, y_von, x_nach, y_nach, Projekt, TeilProjekt, Manuell) "
                      "VALUES (" +
                      fx + ", " + fy + ", " + tx + ", " + ty + ", ?, ?, 0)";
    line = "SQLquery " + ins;
    if (!runStatement(ctx, t, ins, verbose, "updateDB", nullptr, &line)) {
        IOwprintf(out, "%s\n", line.c_str());
        IOwprintf(out, "Fehler beim Update !\n");
        return 2;
    }
    return 0;
}

int stpos_storedFlagOfStation(WorkFile*, DBObject* station, const std::vector<TextOriginRecord>& records) {
    DBText* first = station ? DBfirstTextElementOfObject(station) : nullptr;
    if (!first) return 0;
    for (const TextOriginRecord& r : records)
        if (r.text == first) return r.stored;
    return 0;
}

} // namespace spezial::stations
