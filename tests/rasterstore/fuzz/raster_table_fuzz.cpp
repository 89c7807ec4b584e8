// Fuzz target of the raster database: any bytes are taken as a description table whose blocks lie in a folder
// of one small group 4 sheet, and windows of its box are retrieved, plain and transformed. Bad tables fail
// with a code; no chain, grid or size may make a retrieval hang, read outside its buffers or allocate
// without bound.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../../common/temp_folder.h"
#include "rasterstore.h"

using namespace tervalo::rasterstore;

namespace {

std::string g_dir;

// An uncompressed bilevel block of 200 x 200 pixels (20 m at 1:1000 and 254 dpi) with a diagonal pattern.
void writeBlock(const std::string& path) {
    const int side = 200, rowBytes = side / 8;
    std::vector<unsigned char> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](unsigned v) { f.push_back(v & 0xFF), f.push_back((v >> 8) & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    const unsigned entries = 8, dataAt = 8 + 2 + entries * 12 + 4;
    u16(entries);
    const unsigned tags[8][3] = {{256, 3, side}, {257, 3, side},   {258, 3, 1},    {259, 3, 1},
                                 {262, 3, 0},    {273, 4, dataAt}, {278, 3, side}, {279, 4, rowBytes * side}};
    for (const auto& t : tags)
        u16(t[0]), u16(t[1]), u32(1), u32(t[2]);
    u32(0);
    for (int y = 0; y < side; ++y)
        for (int b = 0; b < rowBytes; ++b)
            f.push_back(static_cast<unsigned char>(((y + b * 8) % 24) < 3 ? 0xF0 : 0x01));
    if (std::FILE* o = std::fopen(path.c_str(), "wb")) {
        std::fwrite(f.data(), 1, f.size(), o);
        std::fclose(o);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (g_dir.empty()) {
        std::freopen("/dev/null", "w", stdout);
        // The sheet's folder, removed when the run ends.
        static tervalotest::TempFolder folder("raster-table-fuzz-");
        g_dir = folder.path() + "/";
        set_logical("RASTERDB_DIR", g_dir.c_str());
        set_logical("RASTERDATEN_DIR", g_dir.c_str());
        set_logical("DPX", "40");
        set_logical("DPY", "30");
        for (const char* name : {"KA000000.a00", "KA000001.a00", "KA000001.a01"})
            writeBlock(g_dir + name);
    }
    std::FILE* f = std::fopen((g_dir + "t.dbv").c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    RdbDescriptionTable* t = nullptr;
    int h = OpenRDBFile("t", &t);
    rdb_clearError();
    if (h < 1 || !t) return 0;
    double x0 = t->xLowerLeft, y0 = t->yLowerLeft, x1 = t->xUpperRight, y1 = t->yUpperRight;
    // A window of the box's lower left part, no larger than 64 blocks a side, so the walk stays bounded.
    x1 = std::min(x1, x0 + 64.0 * t->extentX), y1 = std::min(y1, y0 + 64.0 * t->extentY);
    std::vector<unsigned char> out(96 * 64, 0);
    SetRDBWindow(h, x0, y0, x0, y1, x1, y1, x1, y0);
    SetRDBImage(h, 96, 64, 1, 64, 1, 1, 96, 1, 96, 64);
    GetRDBImage(h, out.data(), 0, nullptr);
    rdb_clearError();
    double cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, r = std::max(x1 - x0, 1.0) / 3;
    SetRDBWindow(h, cx - r, cy, cx, cy + r, cx + r, cy, cx, cy - r);
    SetRDBImage(h, 96, 64, 1, 64, 1, 1, 96, 1, 96, 64);
    GetRDBTImage(h, out.data(), 0, nullptr);
    rdb_clearError();
    CloseRDB(h);
    rdb_clearError();
    return 0;
}
