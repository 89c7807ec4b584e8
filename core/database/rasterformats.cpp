// The raster format list: one descriptor per loaded library that exports the raster interface, named "RDB"
// (a raster database of description table and block files). The list follows the loaded libraries: it is
// built again whenever libraries are loaded or unloaded.
#include <mutex>
#include <string>
#include <vector>

#include "basic.h"
#include "raster.h"
#include "system.h"
#include "internal/plugins.h"

namespace {

constexpr int kMax = 8;
const char* const kNames[9] = {"OpenRDBFile_dll", "SetRDBWindow_dll", "SetRDBImage_dll",
                               "GetRDBImage_dll", "GetRDBTImage_dll", "GetRDBColorTable_dll",
                               "CloseRDB_dll",    "get_logical_dll",  "set_logical_dll"};

struct RasterFormats {
    std::mutex lock;
    unsigned generation = ~0u;
    std::vector<RasterDescriptor> list;

    void collect() {
        unsigned g = tervalo::core::commandIndexGeneration();
        if (g == generation) return;
        generation = g;
        list.clear();
        void* entries[9][kMax] = {};
        int counts[9];
        for (int k = 0; k < 9; ++k)
            counts[k] = SYSfindExports(kNames[k], entries[k], kMax);
        // Libraries are searched in load order, so the n-th entry of every name is the n-th library's when
        // each library exports all nine.
        for (int k = 1; k < 9; ++k)
            if (counts[k] != counts[0]) counts[0] = 0;
        for (int i = 0; i < counts[0] && i < kMax; ++i) {
            RasterDescriptor d{};
            d.name = "RDB";
            d.open = reinterpret_cast<RdbOpenProc>(entries[0][i]);
            d.setWindow = reinterpret_cast<RdbWindowProc>(entries[1][i]);
            d.setImage = reinterpret_cast<RdbImageProc>(entries[2][i]);
            d.getImage = reinterpret_cast<RdbGetImageProc>(entries[3][i]);
            d.getTransformedImage = reinterpret_cast<RdbGetImageProc>(entries[4][i]);
            d.getColorTable = reinterpret_cast<RdbColorTableProc>(entries[5][i]);
            d.close = reinterpret_cast<RdbCloseProc>(entries[6][i]);
            d.getLogical = reinterpret_cast<RdbGetLogicalProc>(entries[7][i]);
            d.setLogical = reinterpret_cast<RdbSetLogicalProc>(entries[8][i]);
            list.push_back(d);
        }
        for (std::size_t i = 0; i + 1 < list.size(); ++i)
            list[i].next = &list[i + 1];
    }
};

RasterFormats& formats() {
    static auto* f = new RasterFormats();
    return *f;
}

} // namespace

const RasterDescriptor* DBgetRasterProcedures(const char* format) noexcept {
    try {
        RasterFormats& f = formats();
        std::lock_guard lock(f.lock);
        f.collect();
        if (!format) return f.list.empty() ? nullptr : &f.list.front();
        for (const RasterDescriptor& d : f.list)
            if (SYSstrcasecmp(d.name, format) == 0) return &d;
    } catch (...) {
    }
    return nullptr;
}
