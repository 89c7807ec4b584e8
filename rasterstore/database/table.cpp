// The description table <db>.dbv and its file slots.
//
// A table is 512 bytes of header, then either (version 3 and above) an index of N + 1 file positions with
// the 128-byte entries anywhere after it, or (below version 3) the entries of the N blocks one after the
// other, follow-on entries from slot N + 1 on. Three file slots hold open tables; a slot number is the
// handle of a table. Block i covers the grid cell (i mod columns, i / columns), rows from the bottom.
#include <cmath>
#include <cstring>
#include <string>

#include "rasterstore.h"

namespace tervalo::rasterstore {
namespace {

constexpr int kSlots = 3;
struct TableSlot {
    std::FILE* file = nullptr;
    std::string name;
    uint8_t version = 0;
};
TableSlot g_slots[kSlots + 1];

bool validSlot(int slot) {
    return slot >= 1 && slot <= kSlots && g_slots[slot].file;
}

int report(int code) {
    rdb_reportError(code, "DBADMIN");
    return code;
}

bool exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

int64_t ceilDiv(int64_t a, int64_t b) {
    return b > 0 ? (a + b - 1) / b : 0;
}

} // namespace

std::string rdb_tablePath(const char* name, const char* extension, const char* set, bool fallback) {
    const char* dir = rdb_logicalValue("RASTERDB_DIR");
    if (!dir) {
        rdb_reportError(3008, set);
        rdb_flushError();
        dir = "";
    }
    std::string path = std::string(dir) + name + extension;
    // An older layout keeps each database in a folder of its own name.
    if (fallback && !exists(path)) {
        std::string sub = std::string(dir) + name + "/" + name + extension;
        if (exists(sub)) return sub;
    }
    return path;
}

int rdb_openDatabaseFile(const char* name, const char* mode) {
    if (!name) return -3003;
    for (int s = 1; s <= kSlots; ++s)
        if (g_slots[s].file && g_slots[s].name == name) return s;
    int free = 0;
    for (int s = 1; s <= kSlots && !free; ++s)
        if (!g_slots[s].file) free = s;
    if (!free) return report(-3003);
    bool reads = std::strcmp(mode, "rb") == 0 || std::strcmp(mode, "rb+") == 0;
    std::string path = rdb_tablePath(name, ".dbv", "DBADMIN", reads);
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f) return report(-3003);
    g_slots[free].file = f;
    g_slots[free].name = std::string(name).substr(0, 255);
    g_slots[free].version = 0;
    return free;
}

int rdb_closeDatabaseFile(int slot) {
    if (slot < 1 || slot > kSlots) return report(3001);
    if (g_slots[slot].file) std::fclose(g_slots[slot].file);
    g_slots[slot] = TableSlot{};
    return 0;
}

std::FILE* rdb_slotFile(int slot) {
    return validSlot(slot) ? g_slots[slot].file : nullptr;
}

int rdb_readHeader(int slot, RdbDescriptionTable* table) {
    if (!validSlot(slot) || !table) return report(-3003);
    std::FILE* f = g_slots[slot].file;
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(table, 1, sizeof *table, f) != sizeof *table)
        return report(-3002);
    g_slots[slot].version = table->version;
    return 0;
}

int rdb_writeHeader(int slot, const RdbDescriptionTable* table) {
    if (!validSlot(slot) || !table) return report(-3003);
    std::FILE* f = g_slots[slot].file;
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fwrite(table, 1, sizeof *table, f) != sizeof *table ||
        std::fflush(f) != 0)
        return report(-3013);
    g_slots[slot].version = table->version;
    return 0;
}

int rdb_readEntryAt(int slot, int32_t position, RdbEntry* entry) {
    if (!validSlot(slot) || !entry) return report(-3003);
    std::FILE* f = g_slots[slot].file;
    if (position < 0 || std::fseek(f, position, SEEK_SET) != 0) return report(-3008);
    if (std::fread(entry, 1, sizeof *entry, f) != sizeof *entry) {
        if (rdb_state().dbTrace) {
            long size = rdb_fileSize(f);
            std::printf("\n feof: %d", std::feof(f) ? 1 : 0);
            std::printf("\n ferror: %d", std::ferror(f) ? 1 : 0);
            std::printf("\n Position (ftell): %d", static_cast<int>(std::ftell(f)));
            std::printf("\n file size: %d", static_cast<int>(size));
            std::printf("\n pointer: %d", position);
        }
        std::clearerr(f);
        rdb_reportError(-3007, "DBADMIN");
        return -3007;
    }
    entry->dataFile[sizeof entry->dataFile - 1] = 0;
    entry->sheet[sizeof entry->sheet - 1] = 0;
    return 0;
}

int rdb_readEntry(int slot, int index, RdbEntry* entry) {
    if (!validSlot(slot) || !entry || index < 0) return report(-3003);
    std::FILE* f = g_slots[slot].file;
    if (g_slots[slot].version >= 3) {
        int32_t position = 0;
        // An index entry that cannot be read gives an error, never the caller's earlier entry as if read.
        if (std::fseek(f, 512 + 4L * index, SEEK_SET) != 0 || std::fread(&position, 4, 1, f) != 1) {
            std::clearerr(f);
            rdb_reportError(-3007, "DBADMIN");
            return -3007;
        }
        if (position < 1) {
            std::memset(entry, 0, sizeof *entry);
            return 0;
        }
        return rdb_readEntryAt(slot, position, entry);
    }
    // Fixed-layout positions past what a file offset can hold are no entries.
    if (index > (INT32_MAX - 512) / 128) return report(-3008);
    return rdb_readEntryAt(slot, 512 + 128 * index, entry);
}

int64_t rdb_blockCapacity(int slot) {
    if (!validSlot(slot)) return 0;
    long size = rdb_fileSize(g_slots[slot].file);
    if (size < 512) return 0;
    // An index position is 4 bytes, a fixed-layout entry 128.
    return (size - 512) / (g_slots[slot].version >= 3 ? 4 : 128);
}

int rdb_writeEntryAt(int slot, int32_t position, const RdbEntry* entry) {
    if (!validSlot(slot) || !entry) return report(-3003);
    std::FILE* f = g_slots[slot].file;
    if (position < 0 || std::fseek(f, position, SEEK_SET) != 0) return report(-3008);
    if (std::fwrite(entry, 1, sizeof *entry, f) != sizeof *entry || std::fflush(f) != 0) return report(-3012);
    return 0;
}

int rdb_appendEntry(int slot, const RdbEntry* entry) {
    if (!validSlot(slot) || !entry) return report(-3003);
    std::FILE* f = g_slots[slot].file;
    if (std::fseek(f, 0, SEEK_END) != 0) return report(-3012);
    long position = std::ftell(f);
    if (position < 0 || position > INT32_MAX - 128 ||
        std::fwrite(entry, 1, sizeof *entry, f) != sizeof *entry || std::fflush(f) != 0)
        return report(-3012);
    return static_cast<int>(position);
}

int rdb_writeEntry(int slot, int index, const RdbEntry* entry) {
    if (!validSlot(slot) || !entry || index < 0) return report(-3003);
    if (g_slots[slot].version >= 3) {
        int position = rdb_appendEntry(slot, entry);
        if (position < 0) return position;
        std::FILE* f = g_slots[slot].file;
        int32_t p = position;
        if (std::fseek(f, 512 + 4L * index, SEEK_SET) != 0 || std::fwrite(&p, 4, 1, f) != 1 ||
            std::fflush(f) != 0)
            return report(-3012);
        return 0;
    }
    if (index > (INT32_MAX - 512) / 128) return report(-3008);
    return rdb_writeEntryAt(slot, 512 + 128 * index, entry);
}

int rdb_gridColumns(const RdbDescriptionTable* t) {
    return static_cast<int>(ceilDiv(int64_t{t->xUpperRight} - t->xLowerLeft, t->extentX));
}
int rdb_gridRows(const RdbDescriptionTable* t) {
    return static_cast<int>(ceilDiv(int64_t{t->yUpperRight} - t->yLowerLeft, t->extentY));
}

int rdb_blockIndex(double x, double y, const RdbDescriptionTable* t) {
    if (!t || t->extentX <= 0 || t->extentY <= 0 || !(x >= t->xLowerLeft) || !(x <= t->xUpperRight) ||
        !(y >= t->yLowerLeft) || !(y <= t->yUpperRight))
        return report(-3006);
    int columns = rdb_gridColumns(t), rows = rdb_gridRows(t);
    int64_t column = static_cast<int64_t>(std::floor((x - t->xLowerLeft) / t->extentX));
    int64_t row = static_cast<int64_t>(std::floor((y - t->yLowerLeft) / t->extentY));
    // A point on the right or upper border of the box belongs to the last block of its row or column, not
    // to the first block of the next row.
    if (column >= columns) column = columns - 1;
    if (row >= rows) row = rows - 1;
    int64_t index = row * columns + column;
    if (columns < 1 || rows < 1 || index < 0 || index > t->recordCount) return report(-3006);
    return static_cast<int>(index);
}

std::string rdb_blockFileName(const char* directory, const char* prefix, int32_t records, int index,
                              const char* suffix, int layer) {
    int digits = 1;
    for (uint32_t n = static_cast<uint32_t>(records); n >= 16; n /= 16)
        ++digits;
    int p = static_cast<int>(strnlen(prefix, 9));
    if (p > 8 - digits) p = 8 - digits;
    if (p < 0) p = 0;
    int w = 8 - p;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s%.*s%0*x%.9s%02d", directory ? directory : "", p, prefix, w,
                  static_cast<unsigned>(index), suffix, layer);
    return buf;
}

} // namespace tervalo::rasterstore
