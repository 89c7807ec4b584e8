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
        int length = DBsignaturGetTableName(ctx, slot, nullptr);
        std::string list(static_cast<std::size_t>(length) + 1, '\0');
        DBsignaturGetTableName(ctx, slot, BufferArg(list.data()), length + 1);
        list.resize(static_cast<std::size_t>(length));
        if (!list.empty()) list += ',';
        list += name;
        DBsignaturSetTableName(ctx, slot, list.c_str());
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
    char value[500];
    DBgetVariableText(ctx, "PLM$TABLES_DETAIL", value, "", 8, -1);
    char full[CORE_PATH_MAX];
    if (SYSfullPath("PLM$TABLES_DETAIL", "", name, ".RUZ", full, DBgetPath(29), value, 0) != 0) return ERR_OPEN_INPUT;
    const ConverterDescriptor* d = DBgetConvertProcedures(ctx, "RUZ");
    if (!d) return ERR_OPEN_INPUT;
    DBSegment* seg = DBsegmentFromID(ctx, SEG_DETAIL_TABLES);
    if (!seg) seg = DBaddSegment(ctx, SEG_DETAIL_TABLES);
    if (!seg) return ERR_NO_SEGMENT_CREATED;
    DBPlan* old = DBplanOfSegmentByName(seg, name);
    if (d->conv_onEvent) d->conv_onEvent(1, 0, 0, nullptr, d, ctx, nullptr);
    if (!d->conv_read) return 0;
    std::intptr_t r = d->conv_read(0, nullptr, d, full, "", 0, ctx, nullptr, seg, 0, 0, 0, 0);
    if (r <= 0xFFFF) return ERR_OPEN_INPUT;
    auto* plan = reinterpret_cast<DBPlan*>(r);
    if (clear)
        table_clearSegment(ctx, SEG_DETAIL_TABLES, false, plan);
    else if (old && old != plan)
        DBdeletePlan(old);
    return 0;
}

} // namespace tervalo::tables
