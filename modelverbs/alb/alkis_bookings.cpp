// ALKIS_ALBimportFls: the parcel bookings of a register database. From a parcel's own booking place the
// references of tmp_Buchungsstelle are followed both ways; the parcel is recorded in tmp_Buchungen as booked on
// the places found, once per sheet. Places on sheets that book parcels themselves are not followed.
#include <algorithm>
#include <string>
#include <vector>

#include "alkis_object.h"
#include "alkis_rows.h"
#include "register_db.h"

namespace {

using alb::Param;
using alb::textParam;

// Limit for both lists of one parcel, the places followed and the sheets recorded. Entries beyond
// it are dropped without a message, so the search stays bounded.
constexpr std::size_t kMaxEntries = 2048;
constexpr std::size_t kIdRoom = 29;

// Handles one parcel per call of parcel() and keeps nothing between calls except the rows in the
// database. The database is held by reference and must outlive this object; the caller begins and
// commits the transaction around the calls.
class Bookings {
  public:
    Bookings(alb::RegisterDb& db, bool debug) : db_(db), debug_(debug), out_(db.out()) {}

    // Runs in two phases: the list of places grows from `r` until a full pass adds nothing, then
    // one row per sheet is written. Because the writes wait for the end of the search,
    // sheetBooksParcels, which reads tmp_Buchungen, does not meet rows that this same call has
    // written.
    void parcel(const std::string& p, const std::string& r) {
        if (debug_) IOwprintf(out_, "Flurstueck %s: istGebucht %s\n", p.c_str(), r.c_str());
        // The start place enters the list without the sheet check that the places found later must
        // pass.
        std::vector<std::string> places{r};
        bool added = true;
        while (added) {
            added = false;
            // The size is read anew in each round, so places appended below are followed in the
            // same pass. Example: `r` leads to A and A to B; the first pass grows the list from 1
            // to 3 entries, and a second pass that adds nothing ends the outer loop.
            for (std::size_t i = 0; i < places.size(); ++i) {
                // A copy, because push_back may move the vector's strings while `b` is still in
                // use.
                const std::string b = places[i];
                if (debug_) IOwprintf(out_, "Suche mit bstelle %s\n", b.c_str());
                auto follow = [&](const char* statement, bool forward) {
                    for (const std::string& c : db_.column(statement, {textParam(b)})) {
                        // Links are followed both ways, so a place found from `b` leads back to
                        // `b`; this test keeps the search from going round in circles.
                        if (std::find(places.begin(), places.end(), c) != places.end()) continue;
                        if (debug_) {
                            if (forward)
                                IOwprintf(out_, "found Buchungstelle An (%s) %s\n", b.c_str(), c.c_str());
                            else
                                IOwprintf(out_, "found Buchungstelle An %s (%s)\n", b.c_str(), c.c_str());
                        }
                        // A place refused here is neither recorded nor followed, so whatever can
                        // be reached only through it stays out too.
                        if (sheetBooksParcels(c)) continue;
                        // `added` is set only when the place really went in, so a full list cannot
                        // keep the outer loop running.
                        if (places.size() < kMaxEntries) {
                            places.push_back(c);
                            added = true;
                        }
                    }
                };
                follow("SELECT ALKIS_ID_An_Buchungsstelle FROM tmp_Buchungsstelle WHERE ALKIS_ID_Buchungsstelle = ?",
                       true);
                follow("SELECT ALKIS_ID_Buchungsstelle FROM tmp_Buchungsstelle WHERE ALKIS_ID_An_Buchungsstelle = ?",
                       false);
            }
        }
        if (debug_) IOwprintf(out_, "Ausgabe der Buchungsstellen\n");
        std::vector<std::string> sheets;
        // Places are taken in the order found, so the first one on a sheet stands for that sheet.
        // Example: r and A on sheet S1 and B on S2 give rows for r and B, none for A. A place
        // whose sheet cannot be looked up gets no row.
        for (const std::string& b : places) {
            std::string sheet;
            if (!alb::selectMDBTab(db_, true,
                                   "SELECT ALKIS_ID_Buchungsblatt FROM tmp_Buchungsstelle WHERE ALKIS_ID_Buchungsstelle = ?",
                                   {textParam(b)}, sheet, false))
                continue;
            if (std::find(sheets.begin(), sheets.end(), sheet) != sheets.end() || sheets.size() >= kMaxEntries)
                continue;
            sheets.push_back(sheet);
            if (debug_) IOwprintf(out_, "Buchungsstelle %s %s\n", b.c_str(), p.c_str());
            alb::TableRow row;
            row.table = "tmp_Buchungen";
            row.columns.push_back({"ALKIS_ID_Buchungsstelle", b, alb::ColumnType::Text});
            row.columns.push_back({"FlurstKennz", p, alb::ColumnType::Text});
            alb::writeTableRow(db_, row, false);
        }
    }

  private:
    // True when a booking place of the sheet of `c` books a parcel directly, or when its sheet is unknown.
    bool sheetBooksParcels(const std::string& c) {
        std::string sheet;
        if (!alb::selectMDBTab(db_, true,
                               "SELECT ALKIS_ID_Buchungsblatt FROM tmp_Buchungsstelle WHERE ALKIS_ID_Buchungsstelle = ?",
                               {textParam(c)}, sheet, false))
            return true;
        if (debug_) IOwprintf(out_, "check Blatt %s\n", sheet.c_str());
        const char* lookup = "SELECT FlurstKennz FROM tmp_Buchungen WHERE ALKIS_ID_Buchungsstelle = ?";
        // The sheet's places include `c` itself, so a parcel booked on `c` counts as well; the
        // first hit decides.
        for (const std::string& place :
             db_.column("SELECT ALKIS_ID_Buchungsstelle FROM tmp_Buchungsstelle WHERE ALKIS_ID_Buchungsblatt = ?",
                        {textParam(sheet)})) {
            if (debug_) IOwprintf(out_, "check Buchungsstelle %s\n%s\n", place.c_str(), lookup);
            std::string parcel;
            if (alb::selectMDBTab(db_, false, lookup, {textParam(place)}, parcel, false)) {
                if (debug_) IOwprintf(out_, "Bucht Flurstueck %s\n", parcel.c_str());
                return true;
            }
        }
        return false;
    }

    alb::RegisterDb& db_;
    bool debug_;
    IOPipes* out_;
};

} // namespace

// Arguments and tables are checked before the transaction begins, and the whole selection shares
// that one transaction. Objects that lack an attribute are reported and skipped without changing
// the return value; 1 stands for a missing connection, argument or table and for a failed begin or
// commit.
TERVALO_EXPORT CommandResult ALKIS_ALBimportFls(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "ALKIS_ALBimport", 1, MSG_HELP_CONSOLE, nullptr);
        return 0;
    }
    ExtdbConnection* c = alb::registerConnection(ctx, argc, argv);
    if (!c) return 1;
    const char* idAttr = SYShasValueSwitchText(argc, argv, "ALBID");
    const char* refAttr = SYShasValueSwitchText(argc, argv, "REF");
    if (!idAttr || !refAttr || !*idAttr || !*refAttr) {
        SYSerrorMessage(ctx, ERR_ARGUMENTS);
        return 1;
    }
    bool show = SYShasSwitch(argc, argv, "SHOW") != 0, debug = SYShasSwitch(argc, argv, "DEBUG") != 0;
    alb::RegisterDb db(ctx, c);
    db.setTrace(false);
    IOPipes* out = db.out();
    for (const char* table : {"tmp_Buchungsstelle", "tmp_Buchungen"})
        if (!db.check(table, std::string(table) == "tmp_Buchungen"
                                 ? std::vector<std::string>{"ALKIS_ID_Buchungsstelle", "FlurstKennz"}
                                 : std::vector<std::string>{"ALKIS_ID_Buchungsstelle", "ALKIS_ID_An_Buchungsstelle",
                                                            "ALKIS_ID_Buchungsblatt"}))
            return 1;
    int count = 0;
    // A counting pass of its own, since the progress line names the total from the first object
    // on.
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        ++count;
    if (!show) IOwprintf(out, "Import der Flurstücksbuchungen ...\n");
    if (!db.begin()) return 1;
    Bookings bookings(db, debug);
    int number = 0;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        ++number;
        if (show) IOwprintf(out, "Import der Buchung des Flurstücks %d von %d\n", number, count);
        std::string parcel, ref;
        // Both attributes are read before the decision, so an object that lacks both gets both
        // messages.
        bool a = alb::objectAttribute(o, idAttr, parcel, kIdRoom);
        if (!a) IOwprintf(out, "Fehler im Objekt %s: Attribut %s fehlt !\n", alb::objectRef(o).c_str(), idAttr);
        bool b = alb::objectAttribute(o, refAttr, ref, kIdRoom);
        if (!b) IOwprintf(out, "Fehler im Objekt %s: Attribut %s fehlt !\n", alb::objectRef(o).c_str(), refAttr);
        if (a && b) bookings.parcel(parcel, ref);
    }
    if (!db.commit()) {
        SYSmessageEx(ctx, "ALBimport", 22, MSG_WARNING, nullptr, "tmp_Buchungen");
        return 1;
    }
    return 0;
}
