// rasteradmin: the console administration of raster databases, for an operator or a script that feeds the
// dialogs' answers on standard input. The folders come from the logical names' environment (RASTERDB_DIR,
// RASTERDATEN_DIR); the result code is printed through the error log, and the exit status is 0 on success.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rasterstore.h"

namespace tervalo::rasterstore {
// The header declares none of these operations, so each signature here must be kept in step with
// its definition by hand; a changed parameter list shows up only when linking.
int rdb_createDatabase(const char* name);
int rdb_printDescription(int listing, const char* name);
int rdb_listEntries(int listing, const char* name);
int rdb_listSheets(int listing, const char* name);
int rdb_reinitBox(const char* name);
int rdb_expandDatabase(const char* name);
int rdb_convertToIndexed(const char* name);
int rdb_renameBlockFiles(const char* name);
int rdb_insertSheet(const char* db, const char* name);
int rdb_changeSheet(const char* db, const char* name);
int rdb_listSheetTable(const char* db);
int rdb_storeBlock(const char* name, const char* image, double x, double y, int layer, const char* sheet);
} // namespace tervalo::rasterstore

using namespace tervalo::rasterstore;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "rasteradmin create|print|list|list-sheets|reinit|expand|convert|rename|sheets <db> [-l]\n"
            "rasteradmin sheet-add|sheet-change <db> <sheet>\n"
            "rasteradmin store <db> <image> <x> <y> [<layer> [<sheet>]]\n");
        // Status 2 means that no operation was run, which a script can tell from 1, an operation
        // that failed.
        return 2;
    }
    std::string op = argv[1];
    const char* db = argv[2];
    // Only the argument right after the database counts, and only print, list and list-sheets read
    // the result.
    bool listing = argc > 3 && std::strcmp(argv[3], "-l") == 0;
    int rc;
    if (op == "create")
        rc = rdb_createDatabase(db);
    else if (op == "print")
        rc = rdb_printDescription(listing, db);
    else if (op == "list")
        rc = rdb_listEntries(listing, db);
    else if (op == "list-sheets")
        rc = rdb_listSheets(listing, db);
    else if (op == "reinit")
        rc = rdb_reinitBox(db);
    else if (op == "expand")
        rc = rdb_expandDatabase(db);
    else if (op == "convert")
        rc = rdb_convertToIndexed(db);
    else if (op == "rename")
        rc = rdb_renameBlockFiles(db);
    else if (op == "sheets")
        rc = rdb_listSheetTable(db);
    else if (op == "store" && argc > 5)
        rc = rdb_storeBlock(db, argv[3], std::atof(argv[4]), std::atof(argv[5]),
                            argc > 6 ? std::atoi(argv[6]) : 0, argc > 7 ? argv[7] : "");
    else if ((op == "sheet-add" || op == "sheet-change") && argc > 3)
        rc = op == "sheet-add" ? rdb_insertSheet(db, argv[3]) : rdb_changeSheet(db, argv[3]);
    else {
        // A known operation with too few arguments ends here too: "store db img 10" gives argc 5,
        // which fails the argc > 5 test.
        std::fprintf(stderr, "rasteradmin: unknown operation %s\n", op.c_str());
        return 2;
    }
    // A code already pending is kept as the more precise report; adding rc would print a second
    // one for the same failure. Warnings, being positive, are not added here.
    if (rc < 0 && rdb_pendingError() == 0) rdb_reportError(rc, "DBADMIN");
    // The log holds its latest code back until another arrives, so without this flush the last one
    // would never be printed.
    rdb_flushError();
    std::printf("\n");
    // Warnings count as success: rc 3 exits with 0, rc -3 with 1.
    return rc < 0 ? 1 : 0;
}
