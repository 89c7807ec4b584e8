// MoveKnot, MoveKnotSaveDB and MoveKnotSpecified: the points that lie together at a knot moved to a new
// position, optionally with whole elements or objects; a single knot's move recorded in an external table,
// and the recorded moves of a project replayed on the work file. The table is reached only through the SQL
// command (SQLquery) run by text: its name must be a plain identifier, and texts enter the statements as
// quoted literals with their quotes doubled. Each command is one undo step.
//
// Run by text, the knot and the new position are "#P x y" lines.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "editing/edit_common.h"
#include "editing/edit_transform.h"

namespace {
// This bounds the whole vector that collect fills, across repeated calls, not the hits of a single
// call.
constexpr int kCapacity = 10000;
constexpr double kKnot = 0.001;

// The knot points at (x, y) appended to `points` while there is room; false when the room is used up.
bool collect(WorkFile* ctx, double x, double y, double tol, std::vector<DBPoint*>& points) {
    // The result is false only when the vector is already full on entry. A call that takes the
    // last free place still returns true, and the next call is the one that reports the shortage.
    int room = kCapacity - static_cast<int>(points.size());
    if (room <= 0) return false;
    std::vector<DBPoint*> hits(static_cast<std::size_t>(room));
    int count = room;
    // count goes in as the size of the buffer and comes back as the number of hits, so only that
    // many entries are copied. A point already in the vector is appended again when a later call
    // finds it, which is why callers that collect repeatedly run unique afterwards.
    DBidentifyObjectUsingKnots(ctx, x, y, tol, &count, hits.data(), 63 | IDK_EVERY_POINT, nullptr);
    points.insert(points.end(), hits.begin(), hits.begin() + count);
    return true;
}

// Drops null pointers and later duplicates but keeps the order of first occurrence. MoveKnot
// depends on that order, because points.front() must remain a point of the chosen knot. The search
// is linear for each entry, so the cost grows with the square of the length.
template <class T> void unique(std::vector<T*>& v) {
    std::vector<T*> kept;
    for (T* p : v)
        if (p && std::find(kept.begin(), kept.end(), p) == kept.end()) kept.push_back(p);
    v.swap(kept);
}

// The present settings are read first and only the coordinates are written back. The shift is
// relative, so points that lie slightly apart within the tolerance keep their small distances.
bool shiftPoint(DBPoint* p, double dx, double dy) {
    PointSettings s{};
    if (DBreturnPointSettings(p, &s, 1) != 0) return false;
    s.x += dx;
    s.y += dy;
    return DBmodifyPointSettings(p, PM_COORDS, &s, 1) == 0;
}

// Tests only how the word begins: "-.5" and "12abc" pass, "." and "abc" do not. Looking at w[1] is
// within the string because w[0] is known to be a dot, so at worst it is the terminator.
bool numberWord(const char* w) {
    if (!w) return false;
    if (*w == '+' || *w == '-') ++w;
    return std::isdigit(static_cast<unsigned char>(*w)) || (*w == '.' && std::isdigit(static_cast<unsigned char>(w[1])));
}

// Returns 0 when the point has no owner or the settings cannot be read. Callers compare distances
// with "less than", so a resolution of 0 matches no distance at all, and the rounding then falls
// back to three decimals.
double planResolution(DBPoint* p) {
    DBObject* o = edit_objectOfPoint(p);
    PlanSettings s{};
    if (!o || DBreturnPlanSettings(DBplanOfObject(o), &s, 1) != 0) return 0;
    return s.resolution;
}

// Every object that holds one of the points: writable, and kept for undo.
bool prepareOwners(WorkFile* ctx, const std::vector<DBPoint*>& points) {
    // Two passes over the owners: all of them are tested before the first is kept, so a refusal
    // leaves nothing half prepared. Points without an owner give null, which unique removes. An
    // empty list of points succeeds.
    std::vector<DBObject*> owners;
    for (DBPoint* p : points)
        owners.push_back(edit_objectOfPoint(p));
    unique(owners);
    for (DBObject* o : owners)
        if (!edit_planWritable(ctx, o)) return false;
    for (DBObject* o : owners)
        DBtransactionKeepObject(ctx, o);
    return true;
}

// Null and empty text fail as well, so a missing table switch can be passed in directly.
bool plainIdentifier(const char* t) {
    if (!t || !*t) return false;
    for (const char* p = t; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
    return true;
}

// A text as an SQL literal: quoted, with its single quotes doubled.
std::string literal(const char* t) {
    // For example, a'b becomes 'a''b', and an empty text becomes ''.
    std::string s = "'";
    for (const char* p = t; *p; ++p) {
        if (*p == '\'') s += '\'';
        s += *p;
    }
    return s + "'";
}

// The pointers lead into the argv strings of the command and are not owned, so a Table must not
// outlive the call that filled it.
struct Table {
    const char* connection;
    const char* table;
    const char* project;
    const char* subproject;
};

// The value of "name/value" with the name given in full: "odbc/" is a leading abbreviation of "odbctable/",
// so the general reader would take the connection for the table.
const char* fullNameValue(int argc, char** argv, const char* name) {
    // The slash has to stand exactly at position n. With the name "odbc", n is 4 and "odbctable/x"
    // has a 't' there, so it is passed over. The first match wins, and "odbc/" with nothing after
    // it gives an empty text, not null.
    std::size_t n = std::strlen(name);
    for (int i = 0; i < argc; ++i)
        if (argv[i] && SYSstrncasecmp(argv[i], name, n) == 0 && argv[i][n] == '/') return argv[i] + n + 1;
    return nullptr;
}

// Reads the four database switches; false (error 108) when one is missing or refused.
bool tableSwitches(WorkFile* ctx, int argc, char** argv, Table& t) {
    t.connection = fullNameValue(argc, argv, "odbc");
    t.table = fullNameValue(argc, argv, "odbctable");
    t.project = fullNameValue(argc, argv, "project");
    t.subproject = fullNameValue(argc, argv, "subproject");
    // The table name enters the statements unquoted, hence the identifier test. The statement
    // itself travels inside double quotes on the command line, so a double quote in a value would
    // end it early, and a space in the connection would split that argument. Project and
    // subproject may be empty but must be given.
    bool ok = t.connection && *t.connection && plainIdentifier(t.table) && t.project && t.subproject &&
              !std::strchr(t.project, '"') && !std::strchr(t.subproject, '"') && !std::strchr(t.connection, '"') &&
              !std::strchr(t.connection, ' ');
    if (!ok) SYSerrorMessage(ctx, 108);
    return ok;
}

// Runs one statement through SQLquery; `answer` gets the result text. False when the command failed.
bool sql(WorkFile* ctx, const Table& t, const std::string& statement, bool select, std::string* answer) {
    std::string line = std::string("SQLquery ") + t.connection + " \"" + statement + "\"" + (select ? " /NOQ" : "");
    CommandResult r = SYSdispatchBefehl(ctx, line.c_str());
    // A text result counts as success and is copied before it is freed. A numeric result of 0 is
    // success with an empty answer, which the callers take as nothing found.
    if (CR_isText(r)) {
        if (answer) *answer = CR_text(r);
        CR_free(r);
        return true;
    }
    if (answer) answer->clear();
    return CR_number(r) == 0;
}

// Begins with a space and carries no WHERE or AND of its own, so the caller puts the fitting word
// directly in front.
std::string where(const Table& t) {
    return std::string(" Projekt = ") + literal(t.project) + " AND TeilProjekt = " + literal(t.subproject);
}

void edit_roundToResolution(double value, double resolution, char* text, std::size_t size, double* rounded) {
    // The number of decimals follows from the resolution: 0.001 gives log10(1000.1), a little over
    // 3, and so 3 decimals. The added 0.1 keeps a quotient that comes out slightly below a power
    // of ten from being cut down to one decimal fewer. Without a positive resolution, three
    // decimals are used.
    int n = resolution > 0 ? static_cast<int>(std::log10(1.0 / resolution + 0.1)) : 3;
    if (n < 0) n = 0;
    std::snprintf(text, size, "%.*f", n, value);
    if (rounded) *rounded = std::strtod(text, nullptr);
}

// Consecutive moves of one knot are joined into one record. If 10 to 12 is stored and the knot now
// goes from 12 to 15, the old row is deleted and 10 to 15 is inserted, so a replay starts from the
// original place. Returns 0 on success, 1 when the old row could not be replaced, and 2 when the
// insertion failed.
int edit_logKnotMove(WorkFile* ctx, const Table& t, double xf, double yf, double xt, double yt, double r) {
    char fx[64], fy[64], tx[64], ty[64], lx[64], hx[64], ly[64], hy[64];
    edit_roundToResolution(xf, r, fx, sizeof fx, nullptr);
    edit_roundToResolution(yf, r, fy, sizeof fy, nullptr);
    // The stored target is searched in a window of half a resolution step to either side, since
    // comparing decimals for equality could miss it. With r = 0.001 and xf = 5 the limits are
    // 4.9995 and 5.0005, which is why they are written with four decimals whatever the plan's
    // resolution.
    edit_roundToResolution(xf - r * 0.5, 0.0001, lx, sizeof lx, nullptr);
    edit_roundToResolution(xf + r * 0.5, 0.0001, hx, sizeof hx, nullptr);
    edit_roundToResolution(yf - r * 0.5, 0.0001, ly, sizeof ly, nullptr);
    edit_roundToResolution(yf + r * 0.5, 0.0001, hy, sizeof hy, nullptr);
    std::string from[2] = {fx, fy};
    std::string answer;
    std::string select = std::string("SELECT x_von, y_von, x_nach, y_nach FROM ") + t.table + " WHERE x_nach >= " + lx +
                         " AND x_nach <= " + hx + " AND y_nach >= " + ly + " AND y_nach <= " + hy + " AND" + where(t);
    if (sql(ctx, t, select, true, &answer) && !answer.empty()) {
        char a[64], b[64], c[64], d[64];
        if (std::sscanf(answer.c_str(), "%63s %63s %63s %63s", a, b, c, d) == 4) {
            // The text is only assembled here; it is run after the loop below has accepted all
            // four values. They are used exactly as the table returned them, so that the
            // comparison finds the same row.
            std::string del = std::string("DELETE FROM ") + t.table + " WHERE x_von = " + a + " AND y_von = " + b +
                              " AND x_nach = " + c + " AND y_nach = " + d + " AND" + where(t);
            // The values come back from the table as numbers; anything else is not put into a statement.
            for (const char* v : {a, b, c, d})
                if (std::strspn(v, "0123456789.-+eE") != std::strlen(v)) return 1;
            // The old row has to go before the new one is inserted. If the deletion fails, the
            // function leaves at once, so no second row for the same knot is added beside it.
            if (!sql(ctx, t, del, false, nullptr)) {
                if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s\nFehler beim Update !\n", del.c_str());
                return 1;
            }
            // The start of the older move replaces the present one as the start of the new record.
            from[0] = a;
            from[1] = b;
        }
    }
    edit_roundToResolution(xt, r, tx, sizeof tx, nullptr);
    edit_roundToResolution(yt, r, ty, sizeof ty, nullptr);
    std::string insert = std::string("INSERT INTO ") + t.table +
                         " (x_von, y_von, x_nach, y_nach, Projekt, TeilProjekt, Manuell) VALUES (" + from[0] + ", " +
                         from[1] + ", " + tx + ", " + ty + ", " + literal(t.project) + ", " + literal(t.subproject) + ", -1)";
    if (!sql(ctx, t, insert, false, nullptr)) {
        if (IOPipes* pipes = DBgetIOpipes(ctx)) IOwprintf(pipes, "%s\nFehler beim Update !\n", insert.c_str());
        return 2;
    }
    return 0;
}

bool edit_applyStoredKnotMove(WorkFile* ctx, double fx, double fy, double tx, double ty) {
    std::vector<DBPoint*> points;
    // The search radius is deliberately wider than the final test. Each hit is then measured
    // against the resolution of its own plan, so with a resolution of 0.001 a point 0.05 away is
    // found here but not moved.
    collect(ctx, fx, fy, 0.1, points);
    std::vector<DBPoint*> moving;
    for (DBPoint* p : points) {
        double x, y;
        if (edit_pointXY(p, x, y) && GEOdistance(x, y, fx, fy) < planResolution(p)) moving.push_back(p);
    }
    // Finding no point is not a failure: the empty list passes and the function returns true.
    // False means that an owner's plan may not be written, and then no point has been shifted.
    if (!prepareOwners(ctx, moving)) return false;
    for (DBPoint* p : moving)
        shiftPoint(p, tx - fx, ty - fy);
    return true;
}

// False stands for a failed query or a refused plan. A row that is absent or does not hold four
// numbers counts as nothing to do and returns true.
bool edit_applyStoredKnotMoveById(WorkFile* ctx, const Table& t, long id) {
    std::string answer;
    std::string select = std::string("SELECT x_von, y_von, x_nach, y_nach FROM ") + t.table + " WHERE id = " +
                         std::to_string(id);
    if (!sql(ctx, t, select, true, &answer)) return false;
    if (answer.empty()) return true;
    double a, b, c, d;
    if (std::sscanf(answer.c_str(), "%lf %lf %lf %lf", &a, &b, &c, &d) != 4) return true;
    return edit_applyStoredKnotMove(ctx, a, b, c, d);
}

int edit_applyStoredKnotMoves(WorkFile* ctx, const Table& t) {
    std::string answer;
    // The complete list of ids is fetched before the first move is replayed. Each replay queries
    // into its own answer, so the text being walked here stays unchanged.
    if (!sql(ctx, t, std::string("SELECT id FROM ") + t.table + " WHERE" + where(t), true, &answer)) return 1;
    int result = 0;
    // Each run of digits is taken as one id and everything else as a separator, so "12", a line
    // end and "15" give 12 and 15. A failed move sets the result to 1, but the remaining ids are
    // still replayed.
    for (const char* p = answer.c_str(); *p;) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) {
            ++p;
            continue;
        }
        long id = std::atol(p);
        while (std::isdigit(static_cast<unsigned char>(*p)))
            ++p;
        if (!edit_applyStoredKnotMoveById(ctx, t, id)) result = 1;
    }
    return result;
}

// The mark of the knot's old place shows while the new place is asked for; it goes with the command,
// whether the knot moved or not.
void dropMarker(DBPointElement* marker) {
    // What is deleted is the object that holds the marker element, not the element alone. A null
    // marker is accepted, so the commands can call this on paths where none was drawn.
    if (DBObject* holder = marker ? DBownerOfElement(marker) : nullptr) DBdeleteObjectReal(holder);
}

// The knot: picked (MKN 2) or as the two arguments; 0 no position, else the input status.
int pickKnot(WorkFile* ctx, double& x, double& y) {
    // Preset to 5, which the callers treat as a cancelled input, in case the call leaves it
    // untouched. The status, not the call's return value, decides how they go on.
    int status = 5;
    DBPoint* point = nullptr;
    int r = SYSidentifyCoordinate(ctx, &x, &y, &point, 0x200u | 0x08000000u, edit_text("MKN", 2), &status);
    (void)r;
    return status;
}
} // namespace

TERVALO_EXPORT CommandResult MoveKnot(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "MKN", 1);
        return 0;
    }
    bool multiObject = SYShasSwitch(argc, argv, "MULTIOBJECT") != 0;
    bool multiElement = SYShasSwitch(argc, argv, "MULTIELEMENT") != 0;
    bool byObject = SYShasSwitch(argc, argv, "OBJECT") != 0;
    bool byElement = SYShasSwitch(argc, argv, "ELEMENT") != 0;
    DBObject* openObject = DBgetOpenObject(ctx);
    DBElement* openElement = DBgetOpenElement(ctx);
    // These checks, like the one for the open point below, come before the transaction is started,
    // so they can return directly without ending one.
    if (multiObject && !openObject) {
        SYSerrorMessage(ctx, 104);
        return 1;
    }
    if (multiElement && !openElement) {
        SYSerrorMessage(ctx, 105);
        return 1;
    }
    double kx = 0, ky = 0;
    // Stands for an accepted position when the knot comes from the arguments or the open point;
    // only a pick overwrites it. The range test further down lets 1 to 4 through.
    int status = 3;
    DBPointElement* marker = nullptr;
    if (SYShasSwitch(argc, argv, "IDENTIFIED")) {
        if (!edit_pointXY(DBgetOpenPoint(ctx), kx, ky)) {
            SYSerrorMessage(ctx, 107);
            return 1;
        }
        DBtransactionStartNamed(ctx, "MoveKnot");
    } else {
        DBtransactionStartNamed(ctx, "MoveKnot");
        if (argc >= 2 && numberWord(argv[0]) && numberWord(argv[1])) {
            kx = std::atof(argv[0]);
            ky = std::atof(argv[1]);
        } else {
            status = pickKnot(ctx, kx, ky);
            // No marker exists yet and end is not defined at this point, so the transaction is
            // closed by hand.
            if (status == 5 || status == 0) {
                DBtransactionEnd(ctx);
                return 0;
            }
        }
        marker = DBnewDisplayMarker(ctx, kx, ky, 1);
    }
    // From here on, returns go through end, which removes the marker and closes the transaction.
    auto end = [&](CommandResult r) {
        dropMarker(marker);
        DBtransactionEnd(ctx);
        return r;
    };
    if (status < 1 || status > 4 || !std::isfinite(kx) || !std::isfinite(ky)) return end(1);
    std::vector<DBPoint*> points;
    collect(ctx, kx, ky, kKnot, points);
    if (points.empty()) {
        // Said, or a missed click would end the tool without a word and the next click do something else.
        SYSmessageEx(ctx, "MKN", 5, MSG_WARNING, nullptr, kx, ky);
        return end(0);
    }
    // Widens the set from the chosen knot to the knots at every point of the open object or
    // element, so that neighbours touching it anywhere move along.
    if (multiObject || multiElement) {
        std::vector<DBElement*> elements;
        if (multiObject)
            for (DBElement* e = DBfirstGraphicalElementOfObject(openObject); e; e = DBnextGraphicalElementOfObject(e))
                elements.push_back(e);
        else
            elements.push_back(openElement);
        for (DBElement* e : elements)
            for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p)) {
                double x, y;
                if (!edit_pointXY(p, x, y)) continue;
                // Points lying together are reported once for each of them, and these repeats use
                // up capacity until unique runs after the loops.
                if (!collect(ctx, x, y, kKnot, points)) {
                    SYSmessageShow(ctx, "MKN", 4);
                    return end(1);
                }
            }
        unique(points);
    }
    std::vector<DBElement*> elements;
    std::vector<DBObject*> objects;
    // OBJECT takes precedence when ELEMENT is given as well. Several points can share one owner,
    // and without unique that owner would be moved once for each of them.
    if (byObject) {
        for (DBPoint* p : points)
            objects.push_back(edit_objectOfPoint(p));
        unique(objects);
    } else if (byElement) {
        for (DBPoint* p : points)
            elements.push_back(DBownerOfPoint(p));
        unique(elements);
    }
    edit_print(ctx, "MKN", 3);
    RubberBand* band = nullptr;
    if (SYShasSwitch(argc, argv, "RUBBERBAND")) {
        std::vector<DBItem*> items;
        if (byObject) items.assign(objects.begin(), objects.end());
        else if (byElement) items.assign(elements.begin(), elements.end());
        else items.assign(points.begin(), points.end());
        band = DBrubberbandMoveStart(ctx, items.data(), static_cast<int>(items.size()), 3, kx, ky);
    }
    double tx = 0, ty = 0;
    int r = SYSgetCoordinate(ctx, &status, &tx, &ty, 0);
    // Stopped before the input is judged, so the band also disappears when the user cancels.
    if (band) DBrubberbandMoveStop(ctx, band, 1);
    if (!(r & 1) || status == 5 || !std::isfinite(tx) || !std::isfinite(ty)) return end(1);
    // Done only once the target is known, so a cancelled command keeps nothing for undo. The
    // owners of the points also cover the elements and objects moved below.
    if (!prepareOwners(ctx, points)) return end(1);
    if (byObject || byElement) {
        // Whole items are shifted by the distance from the first point's real position, so that
        // point lands exactly on the target: from 10.0004 to 12 the shift is 1.9996. It has to be
        // read before the loops, because its own owner is among the things moved.
        double fx, fy;
        if (!edit_pointXY(points.front(), fx, fy)) return end(1);
        if (byObject)
            for (DBObject* o : objects)
                edit_transformObject(o, 1, 1, 1, tx - fx, ty - fy, 0, 0);
        else
            for (DBElement* e : elements)
                DBmoveElement(e, 1, 1, 1, tx - fx, ty - fy, 0, 0);
    } else {
        // Here the shift is measured from the picked position, so every point receives the same
        // offset.
        for (DBPoint* p : points)
            shiftPoint(p, tx - kx, ty - ky);
    }
    return end(0);
}

TERVALO_EXPORT CommandResult MoveKnotSaveDB(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "MoveKnotSaveDB", 1);
        return 0;
    }
    Table t{};
    if (!tableSwitches(ctx, argc, argv, t)) return 1;
    DBtransactionStartNamed(ctx, nullptr);
    DBPointElement* marker = nullptr;
    auto end = [&](CommandResult r) {
        dropMarker(marker);
        DBtransactionEnd(ctx);
        return r;
    };
    double kx = 0, ky = 0;
    int status = pickKnot(ctx, kx, ky);
    if (status == 5 || status == 0) return end(0);
    marker = DBnewDisplayMarker(ctx, kx, ky, 1);
    if (status < 1 || status > 4) return end(1);
    std::vector<DBPoint*> points;
    collect(ctx, kx, ky, kKnot, points);
    edit_print(ctx, "MKN", 3);
    RubberBand* band = nullptr;
    if (SYShasSwitch(argc, argv, "RUBBERBAND")) {
        std::vector<DBItem*> items(points.begin(), points.end());
        band = DBrubberbandMoveStart(ctx, items.data(), static_cast<int>(items.size()), 3, kx, ky);
    }
    double tx = 0, ty = 0;
    int r = SYSgetCoordinate(ctx, &status, &tx, &ty, 0);
    if (band) DBrubberbandMoveStop(ctx, band, 1);
    // The test for an empty list has to precede points.front() below.
    if (!(r & 1) || status == 5 || points.empty()) return end(1);
    double res = planResolution(points.front());
    char text[64];
    // The target is rounded before the move, so the plan and the table receive the same value.
    // With a resolution of 0.01, 12.3456 becomes 12.35 in both.
    edit_roundToResolution(tx, res, text, sizeof text, &tx);
    edit_roundToResolution(ty, res, text, sizeof text, &ty);
    // A target less than one resolution step away is not treated as a move: nothing is shifted or
    // recorded, and the command returns 1.
    if (GEOdistance(kx, ky, tx, ty) < res) return end(1);
    if (!prepareOwners(ctx, points)) return end(1);
    for (DBPoint* p : points)
        shiftPoint(p, tx - kx, ty - ky);
    int logged = edit_logKnotMove(ctx, t, kx, ky, tx, ty, res);
    return end(logged != 0 ? 1 : 0);
}

TERVALO_EXPORT CommandResult MoveKnotSpecified(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "MoveKnotSpecified", 1);
        return 0;
    }
    Table t{};
    if (!tableSwitches(ctx, argc, argv, t)) return 1;
    DBtransactionStartNamed(ctx, nullptr);
    // All recorded moves run inside this one transaction. The result is 1 if the list could not be
    // read or at least one move failed.
    int failed = edit_applyStoredKnotMoves(ctx, t);
    DBtransactionEnd(ctx);
    return failed ? 1 : 0;
}
