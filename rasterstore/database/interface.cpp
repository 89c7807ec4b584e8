// The interface state of the current raster database and the operations that only set or read it.
//
// One database is current at a time:
//
//   no database --OpenRDBFile--> current (window and image frame zero)
//     --SetRDBWindow / SetRDBImage--> frame set --GetRDBImage / GetRDBTImage (any number)--> ...
//     --CloseRDB--> no database
//
// Opening another database makes it current and closes the earlier one's table: its handle can no longer
// pass a handle check, so keeping its slot open would only use up the three slots. Every handle check
// compares with the current handle; with no database current only handle 0 passes, and the retrievals
// refuse to run without a table.
#include <cstring>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

RdbState g_state;

const uint16_t kDefaultPalette[16][3] = {{65535, 65535, 65535}, {0, 0, 0},
                                         {65535, 0, 0},         {0, 65535, 0},
                                         {0, 32768, 65535},     {65535, 65535, 0},
                                         {65535, 0, 65535},     {0, 0, 43690},
                                         {43690, 21845, 0},     {0, 43690, 0},
                                         {65535, 32768, 0},     {65535, 43690, 21845},
                                         {32768, 32768, 32768}, {52428, 52428, 52428},
                                         {32768, 65535, 32768}, {32768, 65535, 65535}};

int openTable(const char* name) {
    g_state.dbTrace = rdb_logicalValue("DBTRACE") != nullptr;
    g_state.timeTrace = rdb_logicalValue("TIMETRACE") != nullptr;
    for (int i = 0; i < 16; ++i) {
        g_state.palette.red[i] = kDefaultPalette[i][0];
        g_state.palette.green[i] = kDefaultPalette[i][1];
        g_state.palette.blue[i] = kDefaultPalette[i][2];
    }
    g_state.palette.count = 16;
    int slot = rdb_openDatabaseFile(name, "rb");
    if (slot < 1) {
        rdb_clearError();
        rdb_reportError(-3015, "DBIMAGE");
        return -3015;
    }
    RdbDescriptionTable table{};
    int rc = rdb_readHeader(slot, &table);
    // A table whose blocks have no extent cannot be walked: it is refused like a short one.
    if (rc == 0 && (table.extentX <= 0 || table.extentY <= 0 || table.xUpperRight < table.xLowerLeft ||
                    table.yUpperRight < table.yLowerLeft))
        rc = -3002;
    if (rc != 0) {
        rdb_closeDatabaseFile(slot);
        rdb_clearError();
        rdb_reportError(rc, "DBIMAGE");
        return rc;
    }
    if (g_state.handle > 0 && g_state.handle != slot) rdb_closeDatabaseFile(g_state.handle);
    g_state.table = table;
    g_state.window = RdbWindow{};
    g_state.reduction = 0;
    for (int i = 0; i < 256; ++i)
        g_state.colorMap.values[i] = static_cast<uint32_t>(i);
    g_state.colorMap.count = 256;
    g_state.handle = slot;
    return slot;
}

bool current(int handle) {
    return handle == g_state.handle;
}

} // namespace

RdbState& rdb_state() {
    return g_state;
}

float rdb_unitFactor(int unit) {
    if (unit == 1) return 39.370079f;
    if (unit == 2) return 0.3937008f;
    return 1.0f;
}

int OpenRDBFile(const char* name, RdbDescriptionTable** table) {
    int rc = openTable(name);
    if (rc > 0 && table) *table = &g_state.table;
    return rc;
}

int OpenRDBFileExtent(const char* name, double* xmin, double* ymin, double* xmax, double* ymax) {
    int rc = openTable(name);
    if (rc > 0) {
        if (xmin) *xmin = g_state.table.xLowerLeft;
        if (ymin) *ymin = g_state.table.yLowerLeft;
        if (xmax) *xmax = g_state.table.xUpperRight;
        if (ymax) *ymax = g_state.table.yUpperRight;
    }
    return rc;
}

int CloseRDB(int handle) {
    if (!current(handle) || handle == 0) {
        rdb_reportError(3001, "DBIMAGE");
        return 3001;
    }
    rdb_closeDatabaseFile(handle);
    g_state.handle = 0;
    return 0;
}

int SetRDBWindow(int handle, double lux, double luy, double lox, double loy, double rox, double roy,
                 double rux, double ruy) {
    if (!current(handle)) {
        rdb_reportError(-3003, "DBIMAGE");
        return -3003;
    }
    RdbWindow& w = g_state.window;
    w.lu.x = lux, w.lu.y = luy, w.lo.x = lox, w.lo.y = loy;
    w.ro.x = rox, w.ro.y = roy, w.ru.x = rux, w.ru.y = ruy;
    return 0;
}

int SetRDBImage(int handle, int width, int height, int luc, int lur, int loc, int lor, int roc, int ror,
                int ruc, int rur) {
    if (!current(handle)) {
        rdb_reportError(-3003, "DBIMAGE");
        return -3003;
    }
    RdbWindow& w = g_state.window;
    w.width = width, w.height = height;
    w.lu.column = luc, w.lu.row = lur, w.lo.column = loc, w.lo.row = lor;
    w.ro.column = roc, w.ro.row = ror, w.ru.column = ruc, w.ru.row = rur;
    return 0;
}

int GetRDBColorTable(int handle, uint16_t** red, uint16_t** green, uint16_t** blue) {
    if (!current(handle)) return -3003;
    if (red) *red = g_state.palette.red;
    if (green) *green = g_state.palette.green;
    if (blue) *blue = g_state.palette.blue;
    return g_state.palette.count;
}

int SetRDBColorTable(int handle, int count, const uint32_t* values) {
    if (!current(handle)) {
        rdb_reportError(-3003, "DBIMAGE");
        return -3003;
    }
    if (count < 1 || count > 256 || !values) {
        rdb_reportError(-3004, "DBIMAGE");
        return -3004;
    }
    std::memcpy(g_state.colorMap.values, values, sizeof(uint32_t) * static_cast<std::size_t>(count));
    g_state.colorMap.count = count;
    return 0;
}

int SetRDBReduction(int handle, int flag) {
    if (!current(handle)) {
        rdb_reportError(-3003, "DBIMAGE");
        return -3003;
    }
    g_state.reduction = flag;
    return 0;
}

} // namespace tervalo::rasterstore
