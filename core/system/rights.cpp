// The core-side rights query of the login's groups, kept in the table UserRights of the connection
// "AccessDB" (the tables that Login and CheckUser read). Without the connection everything is allowed; no row
// for the entry allows; a query that fails forbids. Every value is a bound parameter.
#include <cstdlib>

#include "basic.h"
#include "database.h"
#include "extdb.h"
#include "system.h"

int SYScheckRight(WorkFile* ctx, const char* number, const char* kind, const char* dialog) noexcept {
    ExtdbConnection* c = EXTDBgetConnection("AccessDB");
    if (!c) return 1;
    char login[200];
    DBgetLogin(ctx, login, sizeof login);
    const char* params[] = {kind ? kind : "", dialog ? dialog : "", number ? number : "", login};
    char*** rows = nullptr;
    int count = 0, columns = 0;
    if (EXTDBexternQueryString(
            nullptr, c,
            "SELECT \"HasRight\" FROM \"UserRights\" WHERE \"KindEntry\" = ? AND \"MenuName\" = ? "
            "AND \"MenuEntry\" = ? AND \"GroupName\" IN (SELECT \"GroupName\" FROM "
            "\"UserGroups\" WHERE UPPER(\"UserName\") = UPPER(?))",
            params, 4, &rows, &count, &columns) != 0)
        return 0;
    int right = count == 0 ? 1 : 0;
    for (int i = 0; i < count && columns > 0; ++i)
        if (rows[i][0] && std::strtol(rows[i][0], nullptr, 10) != 0) right = 1;
    EXTDBfreeResults(rows, count, columns);
    return right;
}
