// The ALB register tables: the row writer, lookups and updates, and the writers that keep owners and bookings
// free of duplicates.
#pragma once

#include <string>
#include <vector>

#include "register_db.h"

namespace alb {

// The columns of a register table that the import writes or updates.
struct RegisterTable {
    const char* name;
    std::vector<std::string> columns;
};
const std::vector<RegisterTable>& albRegisterTables();
const RegisterTable* albRegisterTable(const std::string& name);

// One row: `count` is the exact number of values (positive) or, negative, the largest number; the first
// columns take the values present. Types: one 't' (text) or 'n' (number) per column.
void toMDB(RegisterDb& db, bool quiet, const char* table, const std::vector<std::string>& columns,
           const char* types, int count, const std::vector<std::string>& values);
// The first column of the lookup's first row; the values go through the German character map first.
bool alb_selectFirst(RegisterDb& db, const std::string& lookup, const std::vector<Param>& params,
                     std::string& result);
// An update; its values are taken as they stand.
void alb_runUpdate(RegisterDb& db, const std::string& update, const std::vector<Param>& params);

// The owner under construction (head line and up to four name lines).
struct AlbOwner {
    std::string mark1, mark2, art, share, actuality;
    std::string names[4];
    void clear() {
        mark1.clear();
        mark2.clear();
        art.clear();
        share.clear();
        actuality.clear();
        for (auto& n : names)
            n.clear();
    }
};

// Writes one owner: its name row (found or inserted) and its g_Eigentuemer row; then clears the owner.
// The sheet key is Bezirk, a separator and Blatt (6 + 1 + 6 characters).
void writeEigentuemer2Table(RegisterDb& db, const std::string& sheetKey, AlbOwner& owner,
                            const std::string& namensNr);
// Makes sure that the sheet, the booking and the link from the booking to the parcel exist.
void alb_ensureBooking(RegisterDb& db, const std::string& sheetKey, const std::string& bvnr,
                       const std::string& checkMark, const std::string& kind, const std::string& actuality,
                       const std::string& parcel);

} // namespace alb
