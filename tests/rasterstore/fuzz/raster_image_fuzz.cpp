// Fuzz target of the image decoders: any bytes are opened as a raster block (TIFF, GIF or PCX by their
// signature) and decoded whole, at full size and reduced, and a window of them enlarged. Bad files fail
// with a code; nothing may read or write outside its buffers, hang or allocate without bound.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "rasterstore.h"

using namespace tervalo::rasterstore;

namespace {

int g_fd = -1;
char g_path[64];

void decode(int w, int h, int c0, int r0, int c1, int r1, int ow, int oh) {
    RdbImageInfo* info = nullptr;
    int slot = rdb_openImageFile(g_path, &info);
    rdb_clearError();
    if (slot < 1) return;
    std::vector<unsigned char> out(static_cast<std::size_t>(ow) * oh, 0);
    rdb_setRasterWindow(slot, 1, c0, r1, c0, r0, c1, r0, c1, r1);
    rdb_setImageWindow(slot, ow, oh, 1, oh, 1, 1, ow, 1, ow, oh);
    rdb_setReduction(slot, (w + h) & 1);
    GetImage(slot, out.data());
    FreeImage(slot);
    rdb_clearError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (g_fd < 0) {
        // The decoders talk on the console: quiet for the run.
        std::freopen("/dev/null", "w", stdout);
        g_fd = memfd_create("raster", 0);
        std::snprintf(g_path, sizeof g_path, "/proc/self/fd/%d", g_fd);
    }
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
    RdbImageInfo* info = nullptr;
    int slot = rdb_openImageFile(g_path, &info);
    rdb_clearError();
    if (slot < 1) return 0;
    int w = std::clamp(info->images[1].columns, 1, 4096), h = std::clamp(info->images[1].rows, 1, 4096);
    FreeImage(slot);
    decode(w, h, 1, 1, w, h, std::min(w, 256), std::min(h, 256));
    decode(w, h, 1, 1, w, h, std::max(1, w / 3), std::max(1, h / 3));
    decode(w, h, w / 2 + 1, h / 2 + 1, w / 2 + 8, h / 2 + 8, 24, 24);
    return 0;
}
