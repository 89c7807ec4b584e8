#include "tables/dlt_reader.h"

#include <string>

#include "display_table.h"
#include "tables/table_loading.h"

namespace tervalo::tables {

int view_readDltFile(WorkFile* ctx, const char* name, bool clear) {
    std::string path, bytes;
    if (!readTableFile(ctx, "PLM$TABLES_DLT", 8, name, ".DLT", false, path, bytes)) return ERR_NO_PLAN;
    DisplayTable table;
    TableError error;
    if (!parseDisplayTable(path, bytes, table, error)) {
        reportTableError(ctx, error);
        return ERR_NO_SEGMENT;
    }
    for (int slot : {2, 3}) {
        if (clear) {
            DBsignaturSetTableName(ctx, slot, "");
            DBsignaturDeleteTable(ctx, slot);
        }
        table_appendSlotName(ctx, slot, name);
        for (const DisplayEntry& e : table.entries) {
            const double* p = e.pattern.empty() ? nullptr : e.pattern.data();
            int n = static_cast<int>(e.pattern.size());
            if (e.area)
                DBsignaturAddAreakeyEntry(ctx, slot, e.keyFrom, e.keyTo, e.from, e.to, e.colourNumber, 0, 0, 0, 0, 0,
                                          0, 0, 0, n, p, e.colourNumber, 0, 0);
            else
                DBsignaturAddDrawingkeyEntry(ctx, slot, e.keyFrom, e.keyTo, e.from, e.to, 0, 0, 0, 0, 0, 0, 0, n, p,
                                             e.colourNumber, 0, 0);
        }
    }
    return 0;
}

int table_loadDetailTable(WorkFile* ctx, const char* name, bool clear) {
    // Found as the other tables are: a name with a folder is that file, a plain one is looked for along
    // "PLM$TABLES_DETAIL"; the plan of the same table goes when the new one stands.
    std::string path, bytes;
    if (!readTableFile(ctx, "PLM$TABLES_DETAIL", 29, name, ".RUZ", false, path, bytes)) {
        SYSmessageEx(ctx, "TABLES", 7, MSG_REPORT, nullptr, name);
        return ERR_OPEN_INPUT;
    }
    return table_loadThroughRuz(ctx, path.c_str(), SEG_DETAIL_TABLES, table_planNameOf(name), clear);
}

} // namespace tervalo::tables
